// The user-mode side of the I/O manager: opening a device interface path, reads, writes and
// control requests as IRPs to the top of the device's stack, cleanup and close; and the Win32
// error each status becomes.

#include "platform/wdm/internal.h"

using namespace kova::wdmsim;
using namespace kova::wdmsim::detail;

namespace {

constexpr CSHORT IO_TYPE_FILE = 5;

}  // namespace

struct kova::wdmsim::UserFile::Impl {
    std::shared_ptr<DeviceStack> stack;
    PDEVICE_OBJECT device = nullptr;  // the top of the stack when opened; referenced while open
    std::u16string fileName;
    FILE_OBJECT file{};

    bool removed()
    {
        std::lock_guard lock(stack->mutex);
        return stack->removeSent;
    }

    // A request to the device; `prepare` sets up the next stack location's parameters and buffers.
    template <typename Prepare>
    IO_STATUS_BLOCK send(UCHAR major, Prepare prepare)
    {
        if (removed())
            return {{STATUS_DEVICE_REMOVED}, 0};
        KEVENT event;
        IO_STATUS_BLOCK status{};
        PIRP irp = allocateSystemIrp(device, &event, &status);
        if (irp == nullptr)
            return {{STATUS_INSUFFICIENT_RESOURCES}, 0};
        irp->RequestorMode = UserMode;
        irp->Tail.Overlay.OriginalFileObject = &file;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = major;
        next->FileObject = &file;
        if (!prepare(irp)) {
            discardIrp(irp);
            return {{STATUS_INSUFFICIENT_RESOURCES}, 0};
        }
        return callAndWait(device, irp, event, status);
    }
};

namespace kova::wdmsim {

NTSTATUS UserFile::open(const std::u16string& path, std::unique_ptr<UserFile>& file)
{
    auto impl = std::make_unique<Impl>();
    impl->stack = findInterface(path, impl->fileName);
    if (impl->stack == nullptr)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    if (impl->removed())
        return STATUS_NO_SUCH_DEVICE;
    PDEVICE_OBJECT pdo = impl->stack->pdo;
    impl->device = topOfStack(pdo);
    // A device still being set up takes no open, as on Windows.
    if ((impl->device->Flags & DO_DEVICE_INITIALIZING) != 0)
        return STATUS_NO_SUCH_DEVICE;
    impl->file.Type = IO_TYPE_FILE;
    impl->file.Size = sizeof(FILE_OBJECT);
    impl->file.DeviceObject = pdo;
    impl->file.FileName.Buffer = impl->fileName.data();
    impl->file.FileName.Length = static_cast<USHORT>(impl->fileName.size() * sizeof(WCHAR));
    impl->file.FileName.MaximumLength = impl->file.FileName.Length;
    referenceDevice(impl->device);
    NTSTATUS status = impl->send(IRP_MJ_CREATE, [](PIRP) { return true; }).Status;
    if (!NT_SUCCESS(status)) {
        dereferenceDevice(impl->device);
        return status;
    }
    {
        std::lock_guard lock(impl->stack->mutex);
        ++impl->stack->openFiles;
    }
    file.reset(new UserFile);
    file->impl_ = std::move(impl);
    return status;
}

UserFile::~UserFile()
{
    auto noBuffers = [](PIRP) { return true; };
    impl_->send(IRP_MJ_CLEANUP, noBuffers);
    impl_->send(IRP_MJ_CLOSE, noBuffers);
    dereferenceDevice(impl_->device);
    {
        std::lock_guard lock(impl_->stack->mutex);
        --impl_->stack->openFiles;
    }
    impl_->stack->removeIfUnused();
}

IO_STATUS_BLOCK UserFile::read(void* buffer, ULONG length)
{
    return impl_->send(IRP_MJ_READ,
                       [&](PIRP irp) { return prepareTransfer(irp, impl_->device, buffer, length, true); });
}

IO_STATUS_BLOCK UserFile::write(const void* data, ULONG length)
{
    return impl_->send(IRP_MJ_WRITE, [&](PIRP irp) {
        return prepareTransfer(irp, impl_->device, const_cast<void*>(data), length, false);
    });
}

IO_STATUS_BLOCK UserFile::control(ULONG code, const void* input, ULONG inputLength, void* output, ULONG outputLength)
{
    return impl_->send(IRP_MJ_DEVICE_CONTROL, [&](PIRP irp) {
        return prepareControl(irp, code, input, inputLength, output, outputLength);
    });
}

ULONG RtlNtStatusToDosError(NTSTATUS status)
{
    struct Mapping {
        NTSTATUS status;
        ULONG error;
    };
    static constexpr Mapping table[] = {
        {STATUS_SUCCESS, 0},
        {STATUS_TIMEOUT, 0},  // a success: the call itself succeeded
        {STATUS_PENDING, 997},                     // ERROR_IO_PENDING
        {STATUS_BUFFER_OVERFLOW, 234},             // ERROR_MORE_DATA
        {STATUS_DEVICE_OFF_LINE, 21},              // ERROR_NOT_READY
        {STATUS_DEVICE_BUSY, 170},                 // ERROR_BUSY
        {STATUS_UNSUCCESSFUL, 31},                 // ERROR_GEN_FAILURE
        {STATUS_NOT_IMPLEMENTED, 1},               // ERROR_INVALID_FUNCTION
        {STATUS_INVALID_HANDLE, 6},                // ERROR_INVALID_HANDLE
        {STATUS_INVALID_PARAMETER, 87},            // ERROR_INVALID_PARAMETER
        {STATUS_NO_SUCH_DEVICE, 2},                // ERROR_FILE_NOT_FOUND
        {STATUS_INVALID_DEVICE_REQUEST, 1},        // ERROR_INVALID_FUNCTION
        {STATUS_MORE_PROCESSING_REQUIRED, 234},    // ERROR_MORE_DATA
        {STATUS_BUFFER_TOO_SMALL, 122},            // ERROR_INSUFFICIENT_BUFFER
        {STATUS_OBJECT_NAME_NOT_FOUND, 2},         // ERROR_FILE_NOT_FOUND
        {STATUS_DELETE_PENDING, 5},                // ERROR_ACCESS_DENIED
        {STATUS_INSUFFICIENT_RESOURCES, 1450},     // ERROR_NO_SYSTEM_RESOURCES
        {STATUS_DEVICE_DATA_ERROR, 23},            // ERROR_CRC
        {STATUS_DEVICE_NOT_CONNECTED, 1167},       // ERROR_DEVICE_NOT_CONNECTED
        {STATUS_IO_TIMEOUT, 121},                  // ERROR_SEM_TIMEOUT
        {STATUS_NOT_SUPPORTED, 50},                // ERROR_NOT_SUPPORTED
        {STATUS_CANCELLED, 995},                   // ERROR_OPERATION_ABORTED
        {STATUS_INVALID_DEVICE_STATE, 22},         // ERROR_BAD_COMMAND
        {STATUS_DEVICE_REMOVED, 1617},             // ERROR_DEVICE_REMOVED
    };
    for (const Mapping& mapping : table)
        if (mapping.status == status)
            return mapping.error;
    return 317;  // ERROR_MR_MID_NOT_FOUND: no Win32 error for the status
}

}  // namespace kova::wdmsim
