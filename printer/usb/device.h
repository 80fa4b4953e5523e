#pragma once
// The driver's per-device state (the device extension), the per-request transfer context and
// the helpers the dispatch routines share.

#include "platform/wdm/usb.h"
#include "platform/wdm/wdm.h"
#include "printer/usb/rcptusbioctl.h"

namespace rcptusb {

// Every block the driver allocates carries this tag; memory shows "Wdm ".
constexpr ULONG kPoolTag = 0x206D6457;

// A USB interface has at most 30 endpoints besides the default one; a descriptor claiming more
// is malformed, which lets the pipe table live in the extension and survive stop and start.
constexpr ULONG kMaxPipes = 30;
constexpr ULONG kPairCount = 2;
constexpr ULONG kNoPipe = ~0u;

constexpr ULONG kBounceSize = 64;         // reads shorter than this go through the bounce buffer
constexpr ULONG kMaxChunk = 4096;         // the largest bulk transfer the driver starts
constexpr ULONG kMaxTransferSize = 65536; // asked of the bus for every pipe
constexpr ULONG kModeReadConstantFloorMs = 60000;
constexpr ULONG kMaxExtraUs = 999;

// Vendor requests with one number per pipe pair.
constexpr UCHAR kStatusWordRequest[kPairCount] = {1, 3};      // the printer's status word
constexpr UCHAR kDataStartRequest[kPairCount] = {17, 19};     // data follow; clears the pair's count
constexpr UCHAR kExtendedStatusRequest[kPairCount] = {18, 20};  // the status word after a failure

struct PipeSlot {
    PUSBD_PIPE_INFORMATION info;  // into DeviceExtension::interfaceInfo; null while unconfigured
    bool inUse;                   // held by an open file (kept across stop and start)
    WCHAR nameBuffer[12];
    UNICODE_STRING name;          // empty: the pipe cannot be opened by itself
};

struct PairState {
    RCPTUSB_TIMEOUTS timeouts;
    UCHAR residual[kBounceSize];  // bytes a bounce-buffer read received beyond what was asked
    ULONG residualCount;
    NTSTATUS residualStatus;      // of the transfer that filled the residual store
    ULONG lastTransfer;           // bytes of the last completed write (or its time-out value)
};

struct DeviceExtension {
    PDEVICE_OBJECT self;
    PDEVICE_OBJECT lower;
    PDEVICE_OBJECT physical;

    UNICODE_STRING interfaceName;
    bool interfaceEnabled;

    // Guards the state flags, the outstanding-I/O count, the pipe flags and the pair state.
    KSPIN_LOCK lock;
    LONG ioCount;      // 1 for the device itself plus one per accepted request
    KEVENT oneLeft;    // set while only the device's own count remains
    KEVENT noneLeft;   // set once the device's own count is gone too (remove)
    bool started;
    bool removed;
    bool removePending;
    bool stopPending;

    PUSB_DEVICE_DESCRIPTOR deviceDescriptor;
    PUSB_CONFIGURATION_DESCRIPTOR configuration;  // wTotalLength bytes, checked at start
    PUSBD_INTERFACE_INFORMATION interfaceInfo;    // a copy of the selected interface
    ULONG pipeCount;
    ULONG pipesOpen;
    PipeSlot pipes[kMaxPipes];

    UCHAR deviceMode;          // 0, 1 or 2
    bool vendorFlag;           // status bit 1 at start: a busy printer still takes data
    NTSTATUS timeoutStatus;    // what a timed-out write completes with
    bool optionFlag;           // set by IOCTL_RCPTUSB_SET_OPTION, kept for the device
    PairState pairs[kPairCount];

    volatile LONG powerState;  // DEVICE_POWER_STATE
    PULONG idleCounter;        // null when idle detection gave none

    volatile LONG mdlAllocations;
    volatile LONG mdlFrees;
    volatile LONG poolAllocations;
    volatile LONG poolFrees;
};

inline DeviceExtension* extensionOf(PDEVICE_OBJECT device)
{
    return static_cast<DeviceExtension*>(device->DeviceExtension);
}

// What a file opened: the first pipe it holds (kNoPipe for none); a pair (pipes below 4) holds
// that pipe and the next. FILE_OBJECT::FsContext keeps the pipe number plus 1, so that nothing is
// allocated for a file (a file closed after its device was removed gives nothing back).
struct OpenFile {
    ULONG pipe;
    bool pair;
};
OpenFile openFileOf(PFILE_OBJECT file);
void keepOpenFile(PFILE_OBJECT file, ULONG pipe);
// The pair index of a file, or kPairCount when it holds no pair.
ULONG pairOf(const OpenFile& file);

// ---- Pool and MDLs, counted for IOCTL_RCPTUSB_GET_ALLOCATIONS / _GET_FREES -------------------
PVOID allocatePool(DeviceExtension* ext, SIZE_T bytes);
void freePool(DeviceExtension* ext, PVOID block);
PMDL allocatePartialMdl(DeviceExtension* ext, PVOID address, ULONG length);
void freePartialMdl(DeviceExtension* ext, PMDL mdl);

// ---- Accepting requests ------------------------------------------------------------------------
// Whether the device takes requests: started, neither removed nor being removed or stopped.
bool acceptsIo(DeviceExtension* ext);
// Counts a request as outstanding when the device takes requests; false, counting nothing, when
// it does not.
bool acquireIo(DeviceExtension* ext);
void releaseIo(DeviceExtension* ext);
// acquireIo, then brings the device to D0 and marks it busy; a failure releases the count.
NTSTATUS beginRequest(DeviceExtension* ext);
// Whether the device still answers (for recovery after failures and time-outs).
bool devicePresent(DeviceExtension* ext);
NTSTATUS completeRequest(PIRP irp, NTSTATUS status, ULONG_PTR information);

// ---- USB requests (usb.cpp); synchronous ones run at PASSIVE_LEVEL -----------------------------
NTSTATUS submitUrb(DeviceExtension* ext, PURB urb);
NTSTATUS vendorIn(DeviceExtension* ext, UCHAR request, USHORT value, PVOID buffer, ULONG length, ULONG* received);
NTSTATUS vendorOut(DeviceExtension* ext, UCHAR request, USHORT value);
// Vendor IN of a 16-bit word (a shorter answer leaves the high byte 0). It and the OUT request
// below are tried up to three times while they answer STATUS_UNSUCCESSFUL and `retryWhile` holds.
NTSTATUS readWord(DeviceExtension* ext, UCHAR request, USHORT* word, bool (*retryWhile)(DeviceExtension*));
NTSTATUS vendorOutRetried(DeviceExtension* ext, UCHAR request, bool (*retryWhile)(DeviceExtension*));
NTSTATUS getDescriptor(DeviceExtension* ext, UCHAR type, UCHAR index, USHORT language, PVOID buffer, ULONG length,
                       ULONG* received);
NTSTATUS getDeviceStatus(DeviceExtension* ext, USHORT* status);
NTSTATUS resetPipe(DeviceExtension* ext, ULONG pipe);
// Resets up to three times while the bus answers STATUS_UNSUCCESSFUL.
NTSTATUS resetPipeRetried(DeviceExtension* ext, ULONG pipe);
void abortOpenPipes(DeviceExtension* ext);
// Reads and checks the descriptors, selects the first interface and names its pipes; on failure
// nothing stays allocated.
NTSTATUS configureDevice(DeviceExtension* ext);
NTSTATUS deconfigureDevice(DeviceExtension* ext);
void releaseConfiguration(DeviceExtension* ext);

// ---- Power (power.cpp) ---------------------------------------------------------------------------
NTSTATUS setDevicePowerState(DeviceExtension* ext, DEVICE_POWER_STATE state);
void recordPowerState(DeviceExtension* ext, DEVICE_POWER_STATE state);

// ---- Interface ---------------------------------------------------------------------------------
void setInterfaceState(DeviceExtension* ext, bool enable);

// ---- Dispatch routines ---------------------------------------------------------------------------
NTSTATUS dispatchCreate(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS dispatchClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS dispatchRead(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS dispatchWrite(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS dispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS dispatchPower(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS dispatchPnp(PDEVICE_OBJECT device, PIRP irp);

// The default time-out record of a freshly opened pair in the current device mode.
RCPTUSB_TIMEOUTS defaultTimeouts(UCHAR deviceMode);

}  // namespace rcptusb
