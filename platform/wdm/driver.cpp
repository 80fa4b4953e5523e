// Driver images: the module is loaded and its DriverEntry called with a driver object, as the
// kernel loads a driver service.

#include "platform/wdm/internal.h"

#include <dlfcn.h>

#include <cstdio>
#include <stdexcept>

using namespace kova::wdmsim;
using namespace kova::wdmsim::detail;

// Loads a driver module, gives it a driver object to initialise, and later runs its unload routine
// and closes the module. Driver::load fills the structure below, calls DriverEntry and wraps the
// result in a Driver; unload, called directly or from the destructor, ends it. The driver object
// holds pointers into this structure (its extension and the text of its names), so the structure
// stays at one heap address while the module is in use. Unloading requires that the driver has
// deleted its devices first.
struct kova::wdmsim::Driver::Impl {
    std::filesystem::path module;
    void* library = nullptr;
    DRIVER_OBJECT object{};
    DRIVER_EXTENSION extension{};
    std::u16string serviceName;
    std::u16string driverName;
    std::u16string registryPath;
    bool unloaded = false;
};

namespace {

// The UNICODE_STRING borrows the text, which must outlive it and not be resized. Lengths are in
// bytes without a terminator: three characters give 6.
void setString(UNICODE_STRING& string, std::u16string& text)
{
    string.Buffer = text.data();
    string.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    string.MaximumLength = string.Length;
}

}  // namespace

namespace kova::wdmsim {

std::unique_ptr<Driver> Driver::load(const std::filesystem::path& module, const std::u16string& serviceName)
{
    auto impl = std::make_unique<Impl>();
    impl->module = module;
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a driver call;
    // RTLD_LOCAL keeps one driver's symbols from resolving another's.
    impl->library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (impl->library == nullptr)
        throw std::runtime_error("cannot load the driver " + module.string() + ": " + dlerror());
    auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(impl->library, "DriverEntry"));
    if (entry == nullptr) {
        dlclose(impl->library);
        throw std::runtime_error("the driver " + module.string() + " has no DriverEntry");
    }
    impl->serviceName = serviceName;
    impl->driverName = u"\\Driver\\" + serviceName;
    impl->registryPath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + serviceName;
    DRIVER_OBJECT& object = impl->object;
    object.Type = 4;  // IO_TYPE_DRIVER
    object.Size = sizeof(DRIVER_OBJECT);
    object.DriverStart = reinterpret_cast<PVOID>(entry);
    object.DriverExtension = &impl->extension;
    impl->extension.DriverObject = &object;
    setString(impl->extension.ServiceKeyName, impl->serviceName);
    setString(object.DriverName, impl->driverName);
    // The table is filled before DriverEntry runs, so the driver overwrites just the functions it
    // serves.
    for (PDRIVER_DISPATCH& dispatch : object.MajorFunction)
        dispatch = invalidDeviceRequest;
    UNICODE_STRING registryPath;
    setString(registryPath, impl->registryPath);
    NTSTATUS status = entry(&object, &registryPath);
    if (!NT_SUCCESS(status)) {
        dlclose(impl->library);
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
        throw std::runtime_error("DriverEntry of " + module.string() + " failed with " + code);
    }
    return std::unique_ptr<Driver>(new Driver(std::move(impl)));
}

Driver::Driver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Driver::~Driver()
{
    // A driver with devices left cannot be unloaded; its module then stays loaded.
    if (!impl_->unloaded && impl_->object.DeviceObject == nullptr)
        unload();
}

DRIVER_OBJECT* Driver::object() const { return &impl_->object; }

// DeviceObject heads the driver's device list, which IoDeleteDevice empties. DriverUnload is
// optional and must run before dlclose, since its code lies in the module.
std::vector<PoolUse> Driver::unload()
{
    if (impl_->unloaded)
        throw std::logic_error("the driver " + impl_->module.string() + " is already unloaded");
    if (impl_->object.DeviceObject != nullptr)
        throw std::logic_error("the driver " + impl_->module.string() + " still has devices and cannot unload");
    if (impl_->object.DriverUnload != nullptr)
        impl_->object.DriverUnload(&impl_->object);
    impl_->unloaded = true;
    dlclose(impl_->library);
    return poolInUse();
}

}  // namespace kova::wdmsim
