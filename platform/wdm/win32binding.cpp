// The binding to the Win32 layer: while a machine lives, CreateFileW on a device interface path
// ("\\?\USB#...") opens it through the I/O manager, and SetupDi lists the enabled interfaces.
// Statuses become Win32 errors as the native calls underneath ReadFile and friends report them.

#include "platform/wdm/internal.h"
#include "platform/win32/sim.h"

using namespace kova::wdmsim;

namespace {

bool isError(NTSTATUS status) { return (static_cast<ULONG>(status) >> 30) == 3; }

// Bytes moved: a warning (such as a buffer overflow) still moved them, an error moved none.
DWORD result(const IO_STATUS_BLOCK& status, DWORD& transferred)
{
    transferred = isError(status.Status) ? 0 : static_cast<DWORD>(status.Information);
    return NT_SUCCESS(status.Status) ? ERROR_SUCCESS : RtlNtStatusToDosError(status.Status);
}

class InterfaceFile : public kova::win32sim::DeviceFile {
public:
    explicit InterfaceFile(std::unique_ptr<UserFile> file) : file_(std::move(file)) {}

    DWORD write(const BYTE* data, DWORD size, DWORD& written) override
    {
        return result(file_->write(data, size), written);
    }

    DWORD read(BYTE* buffer, DWORD size, DWORD& read) override { return result(file_->read(buffer, size), read); }

    DWORD control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned) override
    {
        return result(file_->control(code, in, inSize, out, outSize), returned);
    }

private:
    std::unique_ptr<UserFile> file_;
};

std::unique_ptr<kova::win32sim::DeviceFile> openInterface(const std::u16string& path, DWORD, DWORD& error)
{
    std::unique_ptr<UserFile> file;
    NTSTATUS status = UserFile::open(path, file);
    if (!NT_SUCCESS(status)) {
        error = RtlNtStatusToDosError(status);
        return nullptr;
    }
    error = ERROR_SUCCESS;
    return std::make_unique<InterfaceFile>(std::move(file));
}

}  // namespace

namespace kova::wdmsim::detail {

void bindUserMode(bool machineLives)
{
    kova::win32sim::setDevicePathOpener(machineLives ? kova::win32sim::DevicePathOpener(openInterface)
                                                     : kova::win32sim::DevicePathOpener());
}

void publishInterface(const GUID& interfaceClass, const std::u16string& userPath, bool enabled)
{
    if (enabled)
        kova::win32sim::registerDeviceInterface(interfaceClass, userPath);
    else
        kova::win32sim::unregisterDeviceInterface(userPath);
}

}  // namespace kova::wdmsim::detail
