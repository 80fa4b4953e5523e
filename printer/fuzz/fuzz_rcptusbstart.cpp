// Fuzz target: a USB printer that sends any bytes as its configuration descriptor, started under
// the USB printer driver on the kernel layer. The driver either starts and offers its interface or
// refuses the start, reading nothing past what the printer sent (the address sanitizer watches);
// either way the device is removed again with no pool left and no request outstanding.
#include "platform/wdm/sim.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace kova::wdmsim;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// One machine and one loaded driver for the whole run, as a plugged-in printer meets them.
struct Host {
    Machine machine;
    std::unique_ptr<Driver> driver = Driver::load(RCPTUSB_PATH, u"rcptusb");
    UsbBus bus{machine};
};

Host& host()
{
    static Host instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Host& h = host();
    auto printer = std::make_shared<ScriptedUsbPrinter>();
    printer->setConfigurationDescriptor(std::vector<UCHAR>(data, data + size));
    {
        std::unique_ptr<DeviceNode> node = h.bus.plug(*h.driver, printer);
        if (NT_SUCCESS(node->startStatus()))
            require(node->interfacePaths().size() == 1);
        require(NT_SUCCESS(node->remove()));
        require(node->removed());
    }
    require(Machine::irpsOutstanding() == 0);
    require(poolInUse().empty());
    return 0;
}
