#pragma once
// The simulated machine behind our kernel declarations (wdm.h, usb.h): the kernel's threads, the
// pool's accounting, driver loading, the Plug and Play and power managers, a USB bus with
// scripted devices, and user-mode access to device interfaces. Hosts and tests use this; driver
// code never does.

#include "platform/wdm/usb.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kova::wdmsim {

// The kernel's threads (DPCs at DISPATCH_LEVEL, timers, work items at PASSIVE_LEVEL, the USB
// host controller). One machine at a time; its end waits for the work in hand and fails loudly
// when a driver left a DPC, timer or work item queued.
class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Requests sent with IoCallDriver that have not completed yet.
    static std::size_t irpsOutstanding();
    // Every system power state change goes to each device stack as a set-power IRP.
    void setSystemPowerState(SYSTEM_POWER_STATE state);
};

// Pool blocks not yet freed, by tag.
struct PoolUse {
    ULONG tag;
    std::size_t blocks;
    std::size_t bytes;
};
std::vector<PoolUse> poolInUse();
std::string tagText(ULONG tag);  // "Wdm "

// What DbgPrint wrote since the last clear.
std::vector<std::string> debugLog();
void clearDebugLog();

// A driver image, loaded as the kernel loads one: the shared module's DriverEntry runs with a
// driver object and the service's registry path.
class Driver {
public:
    // Throws std::runtime_error naming the module and the status when loading or DriverEntry fails.
    static std::unique_ptr<Driver> load(const std::filesystem::path& module, const std::u16string& serviceName);
    ~Driver();  // unloads if not yet unloaded
    DRIVER_OBJECT* object() const;
    // Calls DriverUnload (every device must be gone) and returns the pool blocks still
    // allocated, by tag: empty when nothing leaked.
    std::vector<PoolUse> unload();

private:
    struct Impl;
    explicit Driver(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A USB printer on the simulated bus. By default a receipt printer: device descriptor with
// manufacturer, product and serial strings (language 0x0409), one configuration with one
// interface of four bulk endpoints in this order: OUT 0x01 and IN 0x82 (the printer), OUT 0x03
// and IN 0x84 (the second function), 64-byte packets; VID 0x0FE6, PID 0x811E, strings "KOVA
// Printers", "Receipt Printer" and serial "RC0001". Every control request is logged, the standard
// ones the bus makes for URBs too (GET_DESCRIPTOR 0x80/6 with the length asked for,
// SET_CONFIGURATION 0x00/9, GET_STATUS 0x80/0); vendor and class IN requests are answered from
// the table (0x0000 for a request with no answer set).
class ScriptedUsbPrinter {
public:
    struct ControlRequest {
        UCHAR requestType;  // 0xC1 vendor IN to the interface, 0x41 vendor OUT, 0x80 standard IN to the device...
        UCHAR request;
        USHORT value;
        USHORT index;
        USHORT length;
        std::vector<UCHAR> data;  // what an OUT request carried
    };

    ScriptedUsbPrinter();
    ~ScriptedUsbPrinter();

    // Descriptors as the device sends them; any bytes, so malformed ones can be tried.
    void setDeviceDescriptor(std::vector<UCHAR> bytes);
    void setConfigurationDescriptor(std::vector<UCHAR> bytes);
    void setString(UCHAR index, const std::u16string& text);  // index 0 holds the language ids

    void answerVendorIn(UCHAR request, std::vector<UCHAR> answer);
    // The next `times` vendor or class requests with this number fail with the status (a stall:
    // USBD_STATUS_STALL_PID).
    void failControl(UCHAR request, USBD_STATUS status, int times = 1);
    std::vector<ControlRequest> controlRequests() const;
    void clearLog();

    // Bulk OUT: the bytes each endpoint took, and the length of each transfer (zero-length ones too).
    std::string received(UCHAR endpoint) const;
    std::vector<ULONG> outTransfers(UCHAR endpoint) const;
    // Bulk IN: each answer is sent as the device would: a transfer takes up to its length from
    // the first answer (the rest stays for the next transfer) and ends there. A transfer with
    // no answer waiting stays pending until one is queued or the transfer is cancelled.
    void queueIn(UCHAR endpoint, const std::string& answer);
    std::vector<ULONG> inTransfers(UCHAR endpoint) const;  // the lengths asked for
    // The next transfer on the endpoint ends with a stall.
    void stallNext(UCHAR endpoint);
    // While held, OUT transfers on the endpoint stay pending (a printer that takes nothing) until
    // released or cancelled.
    void hold(UCHAR endpoint, bool held);
    // Resets and aborts the driver sent for the endpoint.
    int resets(UCHAR endpoint) const;
    int aborts(UCHAR endpoint) const;
    USHORT deviceStatus() const;  // GET_STATUS answer
    void setDeviceStatus(USHORT status);
    UCHAR configuration() const;  // the selected configuration value, 0 for none
    bool plugged() const;

private:
    friend class UsbBus;
    struct State;
    std::shared_ptr<State> state_;
};

// A device's node in the Plug and Play tree: the physical device object the bus made and the
// stack the driver built on it.
class DeviceNode {
public:
    ~DeviceNode();  // removes the device if it is still there
    // Query stop then stop; start again. Statuses as the driver's stack returned them.
    NTSTATUS stop();
    NTSTATUS start();
    NTSTATUS queryStop();
    NTSTATUS cancelStop();
    NTSTATUS queryRemove();
    NTSTATUS cancelRemove();
    // Query remove then remove: the device's stack is gone afterwards.
    NTSTATUS remove();
    // The device is pulled out: transfers fail as the device is gone, the stack gets the
    // surprise-removal IRP, and the remove IRP follows once the last open file is closed.
    void surpriseRemove();
    NTSTATUS startStatus() const;  // of the last start IRP
    bool removed() const;  // the remove IRP has been sent and completed
    DEVICE_POWER_STATE devicePowerState() const;  // as the driver last reported it
    // The enabled device interfaces' user-mode paths ("\\?\USB#VID_...#{...}").
    std::vector<std::u16string> interfacePaths() const;

private:
    friend class UsbBus;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The USB bus driver with its root hub: plugging a device makes its physical device object,
// calls the driver's AddDevice and starts the stack.
class UsbBus {
public:
    explicit UsbBus(Machine& machine);
    ~UsbBus();
    // Returns once the start IRP completed; the node tells its status (startStatus). A failed
    // start leaves the node in place with the stack built, as Windows does until the remove.
    std::unique_ptr<DeviceNode> plug(Driver& driver, std::shared_ptr<ScriptedUsbPrinter> device);
};

// User-mode access with the native API's results: each request's final status and information.
// Paths are device interface paths with the file name after them ("\\?\USB#...#{...}\XA").
class UserFile {
public:
    static NTSTATUS open(const std::u16string& path, std::unique_ptr<UserFile>& file);
    ~UserFile();  // cleanup and close
    IO_STATUS_BLOCK read(void* buffer, ULONG length);
    IO_STATUS_BLOCK write(const void* data, ULONG length);
    IO_STATUS_BLOCK control(ULONG code, const void* input, ULONG inputLength, void* output, ULONG outputLength);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The Win32 error a status becomes (ReadFile, WriteFile, DeviceIoControl and CreateFile on
// device interface paths report it through GetLastError).
ULONG RtlNtStatusToDosError(NTSTATUS status);

}  // namespace kova::wdmsim
