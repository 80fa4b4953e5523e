// The I/O manager: device objects and their stacks, IRPs (allocation, passing down, completion,
// cancellation), MDLs, work items and device interfaces.

#include "platform/wdm/internal.h"

#include <atomic>
#include <new>

using namespace kova::wdmsim;
using namespace kova::wdmsim::detail;

namespace {

// Keeps device objects in stacks and carries IRPs down and back up through them. IoCallDriver
// steps an IRP to the next stack location and calls that device's dispatch routine;
// IoCompleteRequest walks back up through the completion routines to the sender. IRPs built here
// for a waiting caller are then finished: output copied, buffers and IRP freed, event set. MDLs,
// work items and device interfaces support the drivers around this path. One mutex guards the
// device links and reference counts, another the interface list, and a spin lock serialises
// cancellation.
constexpr ULONG tag(char a, char b, char c, char d)
{
    return static_cast<ULONG>(static_cast<UCHAR>(a)) | static_cast<ULONG>(static_cast<UCHAR>(b)) << 8 |
           static_cast<ULONG>(static_cast<UCHAR>(c)) << 16 | static_cast<ULONG>(static_cast<UCHAR>(d)) << 24;
}
// The first character lands in the lowest byte, so the tag reads in order in little-endian memory:
// 'I', 'r', 'p', ' ' gives 0x20707249.
constexpr ULONG TAG_IRP = tag('I', 'r', 'p', ' ');
constexpr ULONG TAG_MDL = tag('M', 'd', 'l', ' ');
constexpr ULONG TAG_WORK_ITEM = tag('I', 'o', 'W', 'k');
constexpr ULONG TAG_STRING = tag('S', 't', 'r', 'g');
constexpr ULONG TAG_BUFFER = tag('I', 'o', 'B', 'f');

constexpr CSHORT IO_TYPE_DEVICE = 3;
constexpr CSHORT IO_TYPE_IRP = 6;
constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;
constexpr CSHORT MDL_PARTIAL = 0x0010;
constexpr CSHORT MDL_PARTIAL_HAS_BEEN_MAPPED = 0x0020;

// IRPs sent and not yet back with their sender. Each IRP's inFlight flag keeps it from being
// counted twice, so allocated but unsent IRPs do not show up here.
std::atomic<std::size_t> outstanding{0};

// What the I/O manager keeps with an IRP, in the same pool block just before it.
struct IrpExtra {
    bool system = false;          // built by the I/O manager: finished and freed on completion
    bool inFlight = false;        // sent with IoCallDriver and not yet back with its sender
    void* copyBack = nullptr;     // a buffered request's output goes back here
    ULONG copyBackLength = 0;
};
// Rounded up to a multiple of 16 so that the IRP behind it keeps the pool block's 16-byte
// alignment. With 8-byte pointers the structure's 24 bytes become 32.
constexpr std::size_t EXTRA_SIZE = (sizeof(IrpExtra) + 15) & ~std::size_t{15};

IrpExtra* extra(PIRP irp) { return reinterpret_cast<IrpExtra*>(reinterpret_cast<char*>(irp) - EXTRA_SIZE); }
void* blockOf(PIRP irp) { return reinterpret_cast<char*>(irp) - EXTRA_SIZE; }

// Guards ReferenceCount, the deleted flag, the attachment links in both directions and the
// drivers' device lists. It is not recursive, so code holding it must not call referenceDevice,
// topOfStack or stackOf.
std::mutex deviceMutex;
// One lock for all IRPs, taken through IoAcquireCancelSpinLock.
KSPIN_LOCK cancelLock = 0;

void destroyDevice(DeviceRecord* device)
{
    delete[] device->extension;
    delete device;
}

// The top two bits of a status are its severity, and 3 means error. A warning such as 0x80000005
// gives 2 and fails NT_SUCCESS, yet is no error here, so its partial output is still copied back.
bool isError(NTSTATUS status) { return (static_cast<ULONG>(status) >> 30) == 3; }

// Output of a buffered request copied back to the caller on completion.
void setCopyBack(PIRP irp, void* userBuffer, ULONG length)
{
    extra(irp)->copyBack = userBuffer;
    extra(irp)->copyBackLength = length;
}

// The buffers and MDLs the I/O manager made for a request it built.
void releaseBuffers(PIRP irp)
{
    // IRP_BUFFERED_IO marks a system buffer that systemBuffer allocated. Without the flag the
    // pointer is cleared but not freed.
    if ((irp->Flags & IRP_BUFFERED_IO) != 0 && irp->AssociatedIrp.SystemBuffer != nullptr)
        ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, TAG_BUFFER);
    irp->AssociatedIrp.SystemBuffer = nullptr;
    for (PMDL mdl = irp->MdlAddress; mdl != nullptr;) {
        // The link is read first because IoFreeMdl frees the memory that holds it.
        PMDL next = mdl->Next;
        IoFreeMdl(mdl);
        mdl = next;
    }
    irp->MdlAddress = nullptr;
}

PVOID systemBuffer(PIRP irp, ULONG size)
{
    irp->AssociatedIrp.SystemBuffer = ExAllocatePoolWithTag(NonPagedPool, size, TAG_BUFFER);
    // The flag is set only once the allocation succeeded, so releaseBuffers can run on a
    // half-prepared IRP.
    if (irp->AssociatedIrp.SystemBuffer != nullptr)
        irp->Flags |= IRP_BUFFERED_IO;
    return irp->AssociatedIrp.SystemBuffer;
}

// The request is back with its sender, which may resend or free it from its completion routine.
void backWithSender(PIRP irp)
{
    IrpExtra* x = extra(irp);
    if (x->inFlight) {
        x->inFlight = false;
        --outstanding;
    }
}

// The request has come back to its sender: the I/O manager finishes what it built.
void finishAtTop(PIRP irp)
{
    backWithSender(irp);
    IrpExtra* x = extra(irp);
    // An IRP the sender allocated itself stays the sender's to free; it gets its status block and
    // event where it set them.
    if (!x->system) {
        if (irp->UserIosb != nullptr)
            *irp->UserIosb = irp->IoStatus;
        if (irp->UserEvent != nullptr)
            KeSetEvent(irp->UserEvent, IO_NO_INCREMENT, FALSE);
        return;
    }
    if (x->copyBack != nullptr && !isError(irp->IoStatus.Status)) {
        // The driver's Information is capped by the caller's buffer: 100 bytes reported for a
        // 64-byte buffer copies 64.
        ULONG_PTR length = irp->IoStatus.Information < x->copyBackLength ? irp->IoStatus.Information : x->copyBackLength;
        RtlCopyMemory(x->copyBack, irp->AssociatedIrp.SystemBuffer, length);
    }
    releaseBuffers(irp);
    *irp->UserIosb = irp->IoStatus;
    // The event is taken out of the IRP before the IRP is freed, and set last. The waiter may
    // return as soon as it is set, and its status block and event may go with it, so the status
    // must be written by then.
    PKEVENT event = irp->UserEvent;
    IoFreeIrp(irp);
    KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

// Counts the pages touched, not just length divided by page size. With 4096-byte pages, 32 bytes
// starting at offset 4080 give (4080 + 32 + 4095) / 4096 = 2.
ULONG pagesSpanned(const void* address, ULONG length)
{
    ULONG_PTR offset = reinterpret_cast<ULONG_PTR>(address) & (PAGE_SIZE - 1);
    return static_cast<ULONG>((offset + length + PAGE_SIZE - 1) / PAGE_SIZE);
}

// Splits the address into page base and offset: with 4096-byte pages, 0x12345 becomes StartVa
// 0x12000 and ByteOffset 0x345.
void describe(PMDL mdl, PVOID address, ULONG length)
{
    auto va = reinterpret_cast<ULONG_PTR>(address);
    mdl->StartVa = reinterpret_cast<PVOID>(va & ~static_cast<ULONG_PTR>(PAGE_SIZE - 1));
    mdl->ByteOffset = static_cast<ULONG>(va & (PAGE_SIZE - 1));
    mdl->ByteCount = length;
}

// A registered interface, held under two names: link is what the driver gets and passes back to
// enable it, userPath is what user mode opens. It starts disabled.
struct Interface {
    std::u16string link;
    std::u16string userPath;
    GUID interfaceClass;
    PDEVICE_OBJECT pdo;
    bool enabled;
};
// Released before publishInterface or liveStacks is called, so this lock is not held while other
// parts of the layer run.
std::mutex interfaceMutex;
std::vector<Interface> interfaces;

// Fills exactly the given number of digits from the right, with leading zeros: 0x2F in four digits
// is 002F. Higher digits that do not fit are dropped.
std::u16string hex(ULONG value, int digits, bool upper)
{
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string text(static_cast<std::size_t>(digits), u'0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = static_cast<char16_t>(set[value & 0xF]);
    return text;
}

std::u16string guidText(const GUID& guid)
{
    std::u16string text = u"{" + hex(guid.Data1, 8, false) + u"-" + hex(guid.Data2, 4, false) + u"-" +
                          hex(guid.Data3, 4, false) + u"-" + hex(guid.Data4[0], 2, false) +
                          hex(guid.Data4[1], 2, false) + u"-";
    // The first two bytes of Data4 form the fourth group; the other six follow the last dash.
    for (int i = 2; i < 8; ++i)
        text += hex(guid.Data4[i], 2, false);
    return text + u"}";
}

std::u16string text(PCUNICODE_STRING string)
{
    if (string == nullptr || string->Buffer == nullptr)
        return {};
    // Length counts bytes, so 10 bytes are five characters. The string need not end in a zero.
    return std::u16string(string->Buffer, string->Length / sizeof(WCHAR));
}

}  // namespace

// The queued flag is true from IoQueueWorkItem until just before the routine runs; it catches an
// item queued twice or freed while waiting.
struct IO_WORKITEM {
    PDEVICE_OBJECT device;
    std::atomic<bool> queued;
};

// ---- Shared with the rest of the layer -----------------------------------------------------

namespace kova::wdmsim::detail {

DeviceRecord* record(PDEVICE_OBJECT device) { return reinterpret_cast<DeviceRecord*>(device); }

void referenceDevice(PDEVICE_OBJECT device)
{
    std::lock_guard lock(deviceMutex);
    ++device->ReferenceCount;
}

void dereferenceDevice(PDEVICE_OBJECT device)
{
    std::unique_lock lock(deviceMutex);
    // The decision is made under the same lock as in IoDeleteDevice, so just one side frees the
    // record: IoDeleteDevice if no reference is left, otherwise the last dereference after it.
    bool gone = --device->ReferenceCount == 0 && record(device)->deleted;
    lock.unlock();
    if (gone)
        destroyDevice(record(device));
}

PDEVICE_OBJECT topOfStack(PDEVICE_OBJECT device)
{
    std::lock_guard lock(deviceMutex);
    while (device->AttachedDevice != nullptr)
        device = device->AttachedDevice;
    return device;
}

// Drivers' devices have no node of their own, so the walk goes down the lower links to the bus's
// physical device object. A device detached from its stack has no lower link and yields null.
DeviceStack* stackOf(PDEVICE_OBJECT device)
{
    std::lock_guard lock(deviceMutex);
    while (device != nullptr && record(device)->stack == nullptr)
        device = record(device)->lower;
    return device != nullptr ? record(device)->stack : nullptr;
}

// Fills the unused entries of a driver's dispatch table and also serves major function codes
// beyond the table. The status is returned as a constant because the IRP may be freed once
// completed.
NTSTATUS invalidDeviceRequest(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// StackSize of the target gives the IRP one location for each device from there down. The event is
// initialised here and the IRP frees itself on completion, so after sending it the caller may use
// only the event and the status block.
PIRP allocateSystemIrp(PDEVICE_OBJECT target, PKEVENT event, PIO_STATUS_BLOCK status)
{
    PIRP irp = IoAllocateIrp(target->StackSize, FALSE);
    if (irp == nullptr)
        return nullptr;
    extra(irp)->system = true;
    KeInitializeEvent(event, NotificationEvent, FALSE);
    irp->UserEvent = event;
    irp->UserIosb = status;
    return irp;
}

bool prepareControl(PIRP irp, ULONG code, const void* input, ULONG inputLength, void* output, ULONG outputLength)
{
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    // The low two bits of a control code name its transfer method.
    switch (code & 3) {
    case METHOD_BUFFERED: {
        // Input and output share one system buffer, so it takes the larger size: 8 bytes in and 64
        // out need 64. The driver's output overwrites the input in place, and completion copies it
        // to the caller.
        ULONG size = inputLength > outputLength ? inputLength : outputLength;
        if (size != 0 && systemBuffer(irp, size) == nullptr)
            return false;
        if (input != nullptr && inputLength != 0)
            RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, input, inputLength);
        if (output != nullptr && outputLength != 0) {
            irp->Flags |= IRP_INPUT_OPERATION;
            setCopyBack(irp, output, outputLength);
        }
        irp->UserBuffer = output;
        return true;
    }
    case METHOD_IN_DIRECT:
    case METHOD_OUT_DIRECT:
        // Both direct methods copy the input into a system buffer, while the output buffer is
        // described by an MDL and reached in place, with nothing to copy back.
        if (input != nullptr && inputLength != 0) {
            if (systemBuffer(irp, inputLength) == nullptr)
                return false;
            RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, input, inputLength);
        }
        if (output != nullptr && outputLength != 0) {
            if (IoAllocateMdl(output, outputLength, FALSE, FALSE, irp) == nullptr)
                return false;
            MmBuildMdlForNonPagedPool(irp->MdlAddress);
        }
        return true;
    default:  // METHOD_NEITHER
        // The driver gets the caller's own pointers, with no copy and no MDL.
        next->Parameters.DeviceIoControl.Type3InputBuffer = const_cast<void*>(input);
        irp->UserBuffer = output;
        return true;
    }
}

bool prepareTransfer(PIRP irp, PDEVICE_OBJECT device, void* buffer, ULONG length, bool read)
{
    IoGetNextIrpStackLocation(irp)->Parameters.Read.Length = length;  // the same place as Write.Length
    // An empty transfer has neither buffer nor MDL, so drivers must look at the length first.
    if (length == 0)
        return true;
    // Direct I/O wins if a device sets both flags. The MDL gets its system address when a driver
    // first asks MmGetSystemAddressForMdlSafe for it.
    if ((device->Flags & DO_DIRECT_IO) != 0)
        return IoAllocateMdl(buffer, length, FALSE, FALSE, irp) != nullptr;
    if ((device->Flags & DO_BUFFERED_IO) != 0) {
        if (systemBuffer(irp, length) == nullptr)
            return false;
        if (read) {
            // A read has its data copied out on completion; a write has it copied in below, before
            // sending.
            irp->Flags |= IRP_INPUT_OPERATION;
            setCopyBack(irp, buffer, length);
        } else
            RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, buffer, length);
        return true;
    }
    irp->UserBuffer = buffer;
    return true;
}

void discardIrp(PIRP irp)
{
    releaseBuffers(irp);
    IoFreeIrp(irp);
}

std::vector<std::u16string> enabledInterfaces(PDEVICE_OBJECT pdo)
{
    std::lock_guard lock(interfaceMutex);
    std::vector<std::u16string> paths;
    for (const Interface& entry : interfaces)
        if (entry.pdo == pdo && entry.enabled)
            paths.push_back(entry.userPath);
    return paths;
}

// The event and status must be the ones the IRP was built with. IoCallDriver's result can be
// ignored, since completion fills the status and sets the event whether the request finished at
// once or was left pending. The IRP is gone when the wait ends.
IO_STATUS_BLOCK callAndWait(PDEVICE_OBJECT top, PIRP irp, KEVENT& event, IO_STATUS_BLOCK& status)
{
    IoCallDriver(top, irp);
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    return status;
}

void forgetInterfaces(PDEVICE_OBJECT pdo)
{
    // The entries are copied out so that user mode can be told after the lock is released;
    // disabled ones were not listed there and need no notice.
    std::vector<Interface> gone;
    {
        std::lock_guard lock(interfaceMutex);
        std::erase_if(interfaces, [&](Interface& entry) {
            if (entry.pdo != pdo)
                return false;
            gone.push_back(entry);
            return true;
        });
    }
    for (const Interface& entry : gone)
        if (entry.enabled)
            publishInterface(entry.interfaceClass, entry.userPath, false);
}

std::shared_ptr<DeviceStack> findInterface(const std::u16string& path, std::u16string& fileName)
{
    std::u16string wanted = lowerCase(path);
    PDEVICE_OBJECT pdo = nullptr;
    {
        std::lock_guard lock(interfaceMutex);
        for (const Interface& entry : interfaces) {
            std::size_t n = entry.userPath.size();
            // The interface path must match without regard to case and end there or at a
            // backslash. With a path ending in "}", "}\pipe0" matches and leaves "\pipe0" as the
            // file name, while "}x" does not match.
            if (!entry.enabled || wanted.size() < n || wanted.compare(0, n, lowerCase(entry.userPath)) != 0 ||
                (wanted.size() > n && wanted[n] != u'\\'))
                continue;
            fileName = path.substr(n);
            pdo = entry.pdo;
            break;
        }
    }
    if (pdo == nullptr)
        return nullptr;
    // The interface may outlast its place among the live stacks, in which case the result is null
    // although fileName has been set.
    for (std::shared_ptr<DeviceStack>& stack : liveStacks())
        if (stack->pdo == pdo)
            return stack;
    return nullptr;
}

}  // namespace kova::wdmsim::detail

std::size_t kova::wdmsim::Machine::irpsOutstanding() { return outstanding; }

// ---- Device objects ------------------------------------------------------------------------

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device)
{
    // The braces zero the record, so a new device starts with no references, no attachment and no
    // node. The name parameter is not used.
    auto* created = new (std::nothrow) DeviceRecord{};
    if (created == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    created->extension = extensionSize != 0 ? new (std::nothrow) std::byte[extensionSize]() : nullptr;
    if (extensionSize != 0 && created->extension == nullptr) {
        delete created;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    DEVICE_OBJECT& object = created->object;
    object.Type = IO_TYPE_DEVICE;
    object.Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + extensionSize);
    object.DriverObject = driver;
    object.Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
    object.Characteristics = characteristics;
    object.DeviceExtension = created->extension;
    object.DeviceType = type;
    // A lone device needs one stack location; attaching raises this.
    object.StackSize = 1;
    {
        std::lock_guard lock(deviceMutex);
        object.NextDevice = driver->DeviceObject;
        driver->DeviceObject = &object;
    }
    *device = &object;
    return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT device)
{
    std::unique_lock lock(deviceMutex);
    DeviceRecord* r = record(device);
    if (r->deleted)
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1001, reinterpret_cast<ULONG_PTR>(device), 0, 0);
    // The device leaves its driver's list at once, which is what Driver::unload checks, but its
    // memory stays while references remain, for instance from a queued work item.
    r->deleted = true;
    for (PDEVICE_OBJECT* link = &device->DriverObject->DeviceObject; *link != nullptr; link = &(*link)->NextDevice)
        if (*link == device) {
            *link = device->NextDevice;
            break;
        }
    bool freeNow = device->ReferenceCount == 0;
    lock.unlock();
    if (freeNow)
        destroyDevice(r);
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target)
{
    std::lock_guard lock(deviceMutex);
    PDEVICE_OBJECT top = target;
    while (top->AttachedDevice != nullptr)
        top = top->AttachedDevice;
    if (record(top)->deleted)
        return nullptr;
    // The source goes on top of the whole stack, not directly on the target, and gets the device
    // it landed on as its result, the one to pass IRPs to. Its StackSize is one more than that
    // device's: above a bus device with 1, a function driver's has 2 and a filter's 3.
    top->AttachedDevice = source;
    record(source)->lower = top;
    source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    if (top->AlignmentRequirement > source->AlignmentRequirement)
        source->AlignmentRequirement = top->AlignmentRequirement;
    return top;
}

// Takes the lower device of the pair, the one IoAttachDeviceToDeviceStack returned. Clearing both
// directions keeps topOfStack and stackOf from reaching across the cut.
void IoDetachDevice(PDEVICE_OBJECT lower)
{
    std::lock_guard lock(deviceMutex);
    if (lower->AttachedDevice != nullptr)
        record(lower->AttachedDevice)->lower = nullptr;
    lower->AttachedDevice = nullptr;
}

// ---- IRPs ----------------------------------------------------------------------------------

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN)
{
    if (stackSize < 1)
        return nullptr;
    // The stack locations follow the IRP directly in the same block; IoReuseIrp finds them at irp
    // + 1.
    std::size_t irpBytes = sizeof(IRP) + static_cast<std::size_t>(stackSize) * sizeof(IO_STACK_LOCATION);
    void* block = ExAllocatePoolWithTag(NonPagedPool, EXTRA_SIZE + irpBytes, TAG_IRP);
    if (block == nullptr)
        return nullptr;
    new (block) IrpExtra;
    auto* irp = reinterpret_cast<PIRP>(static_cast<char*>(block) + EXTRA_SIZE);
    RtlZeroMemory(irp, irpBytes);
    irp->Type = IO_TYPE_IRP;
    irp->Size = static_cast<USHORT>(irpBytes);
    irp->StackCount = stackSize;
    IoReuseIrp(irp, STATUS_SUCCESS);
    return irp;
}

void IoFreeIrp(PIRP irp)
{
    // The pool is asked first, because Type may be read only while the block is live. This turns a
    // double free into a bug check.
    if (!poolBlockLive(blockOf(irp)) || irp->Type != IO_TYPE_IRP)
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1002, reinterpret_cast<ULONG_PTR>(irp), 0, 0);
    irp->Type = 0;
    extra(irp)->~IrpExtra();
    ExFreePoolWithTag(blockOf(irp), TAG_IRP);
}

// Puts the IRP back in its unsent state, one past the last location: with two locations
// CurrentLocation is 3 and the pointer is first + 2. Sending moves both down by one, so the first
// device called gets the last location in the array. Buffers and MDLs still attached are
// forgotten, not freed.
void IoReuseIrp(PIRP irp, NTSTATUS status)
{
    std::size_t locations = static_cast<std::size_t>(irp->StackCount);
    auto* first = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
    RtlZeroMemory(first, locations * sizeof(IO_STACK_LOCATION));
    irp->MdlAddress = nullptr;
    irp->Flags = 0;
    irp->AssociatedIrp.SystemBuffer = nullptr;
    InitializeListHead(&irp->ThreadListEntry);
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    irp->PendingReturned = FALSE;
    irp->CurrentLocation = static_cast<CHAR>(irp->StackCount + 1);
    setCancelFlag(irp, FALSE);
    IoSetCancelRoutine(irp, nullptr);
    irp->UserBuffer = nullptr;
    irp->Tail = {};
    irp->Tail.Overlay.CurrentStackLocation = first + locations;
}

PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG inputLength, PVOID output,
                                   ULONG outputLength, BOOLEAN internal, PKEVENT event, PIO_STATUS_BLOCK status)
{
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (irp == nullptr)
        return nullptr;
    // As with allocateSystemIrp, completion frees the IRP and its buffers. The event is the
    // caller's to initialise, unlike there.
    extra(irp)->system = true;
    irp->UserEvent = event;
    irp->UserIosb = status;
    irp->RequestorMode = KernelMode;
    IoGetNextIrpStackLocation(irp)->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    if (!prepareControl(irp, code, input, inputLength, output, outputLength)) {
        discardIrp(irp);
        return nullptr;
    }
    return irp;
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp)
{
    IrpExtra* x = extra(irp);
    // Only the sender's call counts the IRP; drivers passing it further down find the flag set.
    if (!x->inFlight) {
        x->inFlight = true;
        ++outstanding;
    }
    IoSetNextIrpStackLocation(irp);
    // Location 1 is the lowest. An IRP with two locations may be passed down twice, 3 to 2 to 1; a
    // third call would reach 0, outside the array.
    if (irp->CurrentLocation <= 0)
        KeBugCheckEx(NO_MORE_IRP_STACK_LOCATIONS, reinterpret_cast<ULONG_PTR>(irp), 0, 0, 0);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    stack->DeviceObject = device;
    if (stack->MajorFunction > IRP_MJ_MAXIMUM_FUNCTION)
        return invalidDeviceRequest(device, irp);
    return device->DriverObject->MajorFunction[stack->MajorFunction](device, irp);
}

void IoCompleteRequest(PIRP irp, CCHAR)
{
    // Only a driver holding one of its stack locations completes an IRP.
    if (!poolBlockLive(blockOf(irp)) || irp->Type != IO_TYPE_IRP || irp->CurrentLocation > irp->StackCount)
        KeBugCheckEx(MULTIPLE_IRP_COMPLETE_REQUESTS, reinterpret_cast<ULONG_PTR>(irp), 0, 0, 0);
    if (PDRIVER_CANCEL routine = cancelRoutineOf(irp); routine != nullptr)
        KeBugCheckEx(CANCEL_STATE_IN_COMPLETED_IRP, reinterpret_cast<ULONG_PTR>(irp),
                     reinterpret_cast<ULONG_PTR>(routine), 0, 0);
    // Walk up from the location of the driver completing it, as the Windows I/O manager does.
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // The IRP now points one location above the one in stack. A completion routine is stored in
    // the location below the driver that set it, so that driver sees its own location as current
    // when its routine runs.
    ++irp->CurrentLocation;
    ++irp->Tail.Overlay.CurrentStackLocation;
    for (; irp->CurrentLocation <= irp->StackCount + 1;
         ++stack, ++irp->CurrentLocation, ++irp->Tail.Overlay.CurrentStackLocation) {
        irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
        // Read anew on every pass, since a completion routine may change the status and so decide
        // which routines above it run.
        NTSTATUS status = irp->IoStatus.Status;
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        bool invoke = routine != nullptr && ((NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_SUCCESS) != 0) ||
                                             (!NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_ERROR) != 0) ||
                                             (cancelFlag(irp) && (stack->Control & SL_INVOKE_ON_CANCEL) != 0));
        // The location is wiped before the routine is called because the routine may free or
        // resend the IRP; what is needed was copied out above.
        stack->Control = 0;
        stack->CompletionRoutine = nullptr;
        stack->Context = nullptr;
        bool atSender = irp->CurrentLocation == irp->StackCount + 1;
        if (invoke) {
            // The sender has no stack location of its own, so its routine gets no device object.
            PDEVICE_OBJECT device = atSender ? nullptr : IoGetCurrentIrpStackLocation(irp)->DeviceObject;
            if (atSender)
                backWithSender(irp);
            // The routine has taken the IRP back and may already have freed it, so nothing may
            // touch it after this. A driver that kept it calls IoCompleteRequest again later, and
            // the walk resumes from that driver's location.
            if (routine(device, irp, context) == STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (irp->PendingReturned && !atSender) {
            // Without a routine at this level, the pending mark is carried to the location above,
            // where the next pass reads it. A routine that does run must carry it on itself.
            IoMarkIrpPending(irp);
        }
    }
    finishAtTop(irp);
}

BOOLEAN IoCancelIrp(PIRP irp)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    setCancelFlag(irp, TRUE);
    // Taking the routine out as it is read lets either this call or the driver that clears it win,
    // not both. With none set, the flag stays true for whoever looks at it later.
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // The routine releases the cancel spin lock.
    irp->CancelIrql = irql;
    // Before sending, and once back at the sender, the current location lies past the array and
    // has no device to read.
    bool sent = irp->CurrentLocation <= irp->StackCount;
    routine(sent ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr, irp);
    return TRUE;
}

void IoAcquireCancelSpinLock(PKIRQL irql) { KeAcquireSpinLock(&cancelLock, irql); }

void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&cancelLock, irql); }

// ---- MDLs ----------------------------------------------------------------------------------

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN, PIRP irp)
{
    std::size_t size = sizeof(MDL) + std::size_t{pagesSpanned(virtualAddress, length)} * sizeof(ULONG_PTR);
    // Size is a 16-bit field, and IoBuildPartialMdl reads it back as unsigned, so 0xFFFF is the
    // largest that survives.
    if (size > 0xFFFF)
        return nullptr;
    auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, size, TAG_MDL));
    if (mdl == nullptr)
        return nullptr;
    RtlZeroMemory(mdl, size);
    mdl->Size = static_cast<CSHORT>(size);
    describe(mdl, virtualAddress, length);
    if (irp != nullptr) {
        // A primary buffer replaces the IRP's MDL pointer without freeing what was there; a
        // secondary one goes at the end of the chain and needs a first MDL in place.
        if (!secondaryBuffer)
            irp->MdlAddress = mdl;
        else {
            PMDL last = irp->MdlAddress;
            while (last->Next != nullptr)
                last = last->Next;
            last->Next = mdl;
        }
    }
    return mdl;
}

void IoFreeMdl(PMDL mdl) { ExFreePoolWithTag(mdl, TAG_MDL); }

void IoBuildPartialMdl(PMDL source, PMDL target, PVOID virtualAddress, ULONG length)
{
    auto* start = static_cast<char*>(MmGetMdlVirtualAddress(source));
    auto* address = static_cast<char*>(virtualAddress);
    if (address < start || address > start + source->ByteCount)
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1003, reinterpret_cast<ULONG_PTR>(source),
                     reinterpret_cast<ULONG_PTR>(virtualAddress), length);
    auto offset = static_cast<ULONG>(address - start);
    // Zero means the rest of the source: from offset 40 of 100 bytes, 60. The range check above
    // keeps the subtraction from wrapping.
    if (length == 0)
        length = source->ByteCount - offset;
    if (length > source->ByteCount - offset)
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1003, reinterpret_cast<ULONG_PTR>(source),
                     reinterpret_cast<ULONG_PTR>(virtualAddress), length);
    ULONG pages = pagesSpanned(virtualAddress, length);
    // The target's capacity comes from the size it was allocated with, not the range it describes
    // now, so one MDL can be reused for successive pieces that touch no more pages.
    ULONG room = static_cast<ULONG>((static_cast<USHORT>(target->Size) - sizeof(MDL)) / sizeof(ULONG_PTR));
    if (pages > room)
        KeBugCheckEx(TARGET_MDL_TOO_SMALL, reinterpret_cast<ULONG_PTR>(source), reinterpret_cast<ULONG_PTR>(target),
                     pages, room);
    describe(target, virtualAddress, length);
    target->MdlFlags = MDL_PARTIAL;
    target->MappedSystemVa = nullptr;
    // A source with a system address passes it on to the part. Otherwise MappedSystemVa stays null
    // and MmGetSystemAddressForMdlSafe fills it on demand.
    if ((source->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0) {
        target->MdlFlags |= MDL_PARTIAL_HAS_BEEN_MAPPED;
        target->MappedSystemVa = virtualAddress;
    }
}

void MmBuildMdlForNonPagedPool(PMDL mdl)
{
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
}

PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY)
{
    // One address space: the system address of the pages is the buffer's own.
    if (mdl->MappedSystemVa == nullptr) {
        mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
        mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    }
    return mdl->MappedSystemVa;
}

// ---- Work items ----------------------------------------------------------------------------

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT device)
{
    void* block = ExAllocatePoolWithTag(NonPagedPool, sizeof(IO_WORKITEM), TAG_WORK_ITEM);
    if (block == nullptr)
        return nullptr;
    return new (block) IO_WORKITEM{device, false};
}

void IoFreeWorkItem(PIO_WORKITEM item)
{
    if (item->queued)
        KeBugCheckEx(WORKER_INVALID, 0x1, reinterpret_cast<ULONG_PTR>(item), 0, 0);
    item->~IO_WORKITEM();
    ExFreePoolWithTag(item, TAG_WORK_ITEM);
}

void IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE, PVOID context)
{
    if (item->queued.exchange(true))
        KeBugCheckEx(WORKER_INVALID, 0x2, reinterpret_cast<ULONG_PTR>(item), 0, 0);
    PDEVICE_OBJECT device = item->device;
    // The reference keeps the device's memory until the routine has returned, even if the device
    // is deleted meanwhile. The device pointer is captured by itself because the item may be freed
    // by then.
    referenceDevice(device);
    queueWork([item, device, routine, context] {
        // The routine may queue the item again or free it.
        item->queued = false;
        routine(device, context);
        dereferenceDevice(device);
    });
}

// ---- Device interfaces ---------------------------------------------------------------------

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT physicalDevice, const GUID* interfaceClass,
                                   PUNICODE_STRING referenceString, PUNICODE_STRING symbolicLinkName)
{
    // Only a physical device object made by the bus carries a node; a device attached above it is
    // refused.
    DeviceStack* stack = record(physicalDevice)->stack;
    if (stack == nullptr)
        return STATUS_INVALID_DEVICE_REQUEST;
    std::u16string name = u"USB#VID_" + hex(stack->vendorId, 4, true) + u"&PID_" + hex(stack->productId, 4, true) +
                          u"#" + stack->instance + u"#" + guidText(*interfaceClass);
    std::u16string reference = text(referenceString);
    if (!reference.empty())
        name += u"\\" + reference;
    // The link and the user path differ just in their prefix. Vendor 0x1234, product 0xABCD and
    // instance 0001 give USB#VID_1234&PID_ABCD#0001# followed by the class GUID in braces.
    std::u16string link = u"\\??\\" + name;
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, (link.size() + 1) * sizeof(WCHAR), TAG_STRING));
    if (buffer == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::copy(link.begin(), link.end(), buffer);
    buffer[link.size()] = 0;
    // The string is a pool block handed to the caller. Length leaves out the terminating zero and
    // MaximumLength includes it.
    symbolicLinkName->Buffer = buffer;
    symbolicLinkName->Length = static_cast<USHORT>(link.size() * sizeof(WCHAR));
    symbolicLinkName->MaximumLength = static_cast<USHORT>(symbolicLinkName->Length + sizeof(WCHAR));
    std::lock_guard lock(interfaceMutex);
    // Registering the same link again succeeds with a fresh string and leaves the existing entry
    // and its enabled state alone.
    for (const Interface& entry : interfaces)
        if (lowerCase(entry.link) == lowerCase(link))
            return STATUS_SUCCESS;
    interfaces.push_back(Interface{link, u"\\\\?\\" + name, *interfaceClass, physicalDevice, false});
    return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING symbolicLinkName, BOOLEAN enable)
{
    std::u16string link = lowerCase(text(symbolicLinkName));
    std::unique_lock lock(interfaceMutex);
    for (Interface& entry : interfaces) {
        if (lowerCase(entry.link) != link)
            continue;
        bool changed = entry.enabled != (enable != FALSE);
        entry.enabled = enable != FALSE;
        // Copied because the entry may move or vanish once the lock is released.
        GUID interfaceClass = entry.interfaceClass;
        std::u16string userPath = entry.userPath;
        lock.unlock();
        // Setting the state it already has succeeds without telling user mode again.
        if (changed)
            publishInterface(interfaceClass, userPath, enable != FALSE);
        return STATUS_SUCCESS;
    }
    return STATUS_OBJECT_NAME_NOT_FOUND;
}
