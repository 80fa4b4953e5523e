#pragma once
// What the parts of the kernel simulation share: the dispatcher lock, the kernel's threads, the
// I/O manager's bookkeeping of device objects and IRPs, and the device stacks the Plug and Play
// manager keeps.

#include "platform/wdm/sim.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kova::wdmsim::detail {

// Bug check codes the layer raises (the Windows numbers).
constexpr ULONG IRQL_NOT_LESS_OR_EQUAL = 0x0A;
constexpr ULONG SPIN_LOCK_ALREADY_OWNED = 0x0F;
constexpr ULONG SPIN_LOCK_NOT_OWNED = 0x10;
constexpr ULONG IRQL_NOT_GREATER_OR_EQUAL = 0x09;
constexpr ULONG NO_MORE_IRP_STACK_LOCATIONS = 0x35;
constexpr ULONG TARGET_MDL_TOO_SMALL = 0x40;
constexpr ULONG MULTIPLE_IRP_COMPLETE_REQUESTS = 0x44;
constexpr ULONG CANCEL_STATE_IN_COMPLETED_IRP = 0x48;
constexpr ULONG BAD_POOL_CALLER = 0xC2;
constexpr ULONG DRIVER_VERIFIER_DETECTED_VIOLATION = 0xC4;
constexpr ULONG WORKER_INVALID = 0xE4;

// IoCancelIrp may run on one processor while another completes, reuses or queues the same IRP
// (the cancel spin lock does not cover those): the cancel flag and routine are read and written
// whole on every side.
inline BOOLEAN cancelFlag(const IRP* irp) { return __atomic_load_n(&irp->Cancel, __ATOMIC_ACQUIRE); }
inline void setCancelFlag(PIRP irp, BOOLEAN value) { __atomic_store_n(&irp->Cancel, value, __ATOMIC_RELEASE); }
inline PDRIVER_CANCEL cancelRoutineOf(const IRP* irp) { return __atomic_load_n(&irp->CancelRoutine, __ATOMIC_ACQUIRE); }

// The kernel's threads, which a Machine starts and stops.
void startKernelThreads();
// Returns when no DPC or work item is queued or running.
void drainKernelQueues();
void stopKernelThreads();  // after draining; fails loudly on timers still set
// Runs the job on a worker thread at PASSIVE_LEVEL.
void queueWork(std::function<void()> job);

// The USB host controller's thread (bus.cpp). It stops once idle, and fails loudly on transfers
// left pending.
void startHostController();
void stopHostController();

// The user-mode binding (win32binding.cpp): device interface paths reach CreateFileW while a
// machine lives, and SetupDi lists the enabled interfaces.
void bindUserMode(bool machineLives);
void publishInterface(const GUID& interfaceClass, const std::u16string& userPath, bool enabled);

struct DeviceStack;
struct UsbDevice;

bool poolBlockLive(const void* block);

// The dispatch routine of every function a driver does not serve, as on Windows.
NTSTATUS invalidDeviceRequest(PDEVICE_OBJECT device, PIRP irp);

// A device object with what the I/O manager keeps about it. The DEVICE_OBJECT comes first, so a
// PDEVICE_OBJECT converts to its record.
struct DeviceRecord {
    DEVICE_OBJECT object;
    DEVICE_OBJECT* lower;   // the device it is attached to
    std::byte* extension;
    bool deleted;           // IoDeleteDevice was called; freed on the last reference
    DeviceStack* stack;     // physical device objects the bus made: their node
};
DeviceRecord* record(PDEVICE_OBJECT device);
void referenceDevice(PDEVICE_OBJECT device);
void dereferenceDevice(PDEVICE_OBJECT device);
PDEVICE_OBJECT topOfStack(PDEVICE_OBJECT device);
// The stack a device object belongs to (through its physical device object), or null.
DeviceStack* stackOf(PDEVICE_OBJECT device);

// An IRP the I/O manager builds for a request of its own (user mode, Plug and Play, power):
// it waits on the event, finishes the buffers and frees the IRP when it completes.
PIRP allocateSystemIrp(PDEVICE_OBJECT target, PKEVENT event, PIO_STATUS_BLOCK status);
// Buffers of a request the I/O manager builds, for the IRP's next stack location: a control
// request's by the code's method, a read's or write's as the device asks (DO_DIRECT_IO,
// DO_BUFFERED_IO or neither). False when memory ran out; discardIrp then frees what was made.
bool prepareControl(PIRP irp, ULONG code, const void* input, ULONG inputLength, void* output, ULONG outputLength);
bool prepareTransfer(PIRP irp, PDEVICE_OBJECT device, void* buffer, ULONG length, bool read);
void discardIrp(PIRP irp);
// Sends the IRP to the top of the stack at PASSIVE_LEVEL and waits for the final status.
IO_STATUS_BLOCK callAndWait(PDEVICE_OBJECT top, PIRP irp, KEVENT& event, IO_STATUS_BLOCK& status);

// A device's node in the Plug and Play tree (shared by DeviceNode, the open files and the bus).
struct DeviceStack {
    std::mutex mutex;
    PDEVICE_OBJECT pdo = nullptr;
    std::shared_ptr<UsbDevice> device;
    USHORT vendorId = 0;
    USHORT productId = 0;
    std::u16string instance;       // serial number, or a made-up instance id
    ULONG port = 0;
    NTSTATUS startStatus = STATUS_NOT_SUPPORTED;
    bool started = false;
    bool surpriseRemoved = false;
    bool removeSent = false;
    bool removed = false;
    int openFiles = 0;
    DEVICE_POWER_STATE devicePower = PowerDeviceUnspecified;
    SYSTEM_POWER_STATE systemPower = PowerSystemWorking;
    // Idle detection.
    ULONG idleCounter = 0;
    ULONG idleTime = 0;  // seconds; 0: never idled
    DEVICE_POWER_STATE idleState = PowerDeviceUnspecified;

    bool surpriseDone = false;  // the surprise-removal IRP completed

    // Plug and Play IRP with its status; the PnP manager sends them at PASSIVE_LEVEL.
    NTSTATUS sendPnp(UCHAR minor);
    // The remove IRP, then the physical device object goes.
    NTSTATUS sendRemove();
    // After a surprise removal: the remove IRP once no file is open.
    void removeIfUnused();
};
// The plugged devices' stacks, until their remove.
void addStack(const std::shared_ptr<DeviceStack>& stack);
void dropStack(const DeviceStack* stack);
std::vector<std::shared_ptr<DeviceStack>> liveStacks();
// Interfaces of a physical device object go with it.
void forgetInterfaces(PDEVICE_OBJECT pdo);
std::vector<std::u16string> enabledInterfaces(PDEVICE_OBJECT pdo);
// The device stack of the enabled interface the path names, and the rest of the path.
std::shared_ptr<DeviceStack> findInterface(const std::u16string& path, std::u16string& fileName);
// Marks the device gone: its transfers fail from now on (bus.cpp).
void unplugDevice(DeviceStack& stack);

// One second of idle time for every stack with idle detection.
void countIdleSecond();

std::u16string lowerCase(std::u16string text);

}  // namespace kova::wdmsim::detail

namespace kova::wdmsim {
struct DeviceNode::Impl {
    std::shared_ptr<detail::DeviceStack> stack;
};
}  // namespace kova::wdmsim
