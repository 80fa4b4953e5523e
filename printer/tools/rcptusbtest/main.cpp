// rcptusbtest: exercises a USB receipt printer through the rcptusb driver's device interface.
// There is no USB bus here, so the program starts the simulated machine itself: the kernel layer,
// the driver loaded as Windows loads it, and a scripted printer plugged in. The Win32 calls of the
// application part (SetupDi, CreateFileW on the interface path, ReadFile, WriteFile,
// DeviceIoControl) are served in memory, so no machine folder is needed.
#include "platform/wdm/sim.h"
#include "printer/tools/rcptusbtest/app.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace {

using namespace kova::wdmsim;

struct OutEndpoint {
    UCHAR address;
    const char* name;
};
// The addresses the host writes to, one for each pair; they serve to ask the printer what arrived.
constexpr OutEndpoint kOutEndpoints[] = {{0x01, "endpoint 0x01 (XA)"}, {0x03, "endpoint 0x03 (XB)"}};
// Bit 0x80 marks the direction towards the host, so these are the endpoints that reads are
// answered from.
constexpr UCHAR kInEndpoints[] = {0x82, 0x84};
constexpr const char* kAnswer = "READY";

constexpr const char* kHelp =
    "usage: rcptusbtest [--driver PATH] [--pipe XA|XB|PIPEn] [--info] [--write FILE] [--read N]\n"
    "                   [--timeouts R,W]\n"
    "\n"
    "Exercises a USB receipt printer through the rcptusb driver, as a Windows program of the\n"
    "driver does: finds the first printer by the driver's interface class and opens one pipe of it.\n"
    "The printer is simulated: the program loads the driver into our simulated Windows kernel and\n"
    "plugs in a scripted receipt printer (KOVA Printers, Receipt Printer, serial RC0001) that is\n"
    "ready, takes everything written and answers the first read of each pair with \"READY\".\n"
    "Afterwards it tells what the printer received, removes it, unloads the driver and reports any\n"
    "pool memory the driver left allocated.\n"
    "\n"
    "  --driver PATH     the driver module (default: rcptusb.so of the installed printer support)\n"
    "  --pipe NAME       XA (pair 0, the default), XB (pair 1) or PIPEn (single pipe n)\n"
    "  --info            driver version, device mode, the pair's status word, the printer's ids\n"
    "                    and strings (the step when no other is asked for)\n"
    "  --timeouts R,W    sets the pair's constant read and write time-outs in milliseconds\n"
    "  --write FILE      writes the file's bytes; on a pair a write that runs out of time fails\n"
    "                    (the driver's time-out status is set to I/O time-out for it)\n"
    "  --read N          reads up to N bytes and shows them in hex\n"
    "\n"
    "The steps run in the order info, time-outs, write, read; the first failure ends the run.\n"
    "Exit status: 0 when everything succeeded, 1 when a step failed or the driver leaked, 2 for a\n"
    "wrong command line.\n";

// The installed driver: beside the printer support's other libraries, found from this program's place.
std::filesystem::path installedDriver()
{
    // The link gives the program's real place, so the driver is found from any working directory.
    // If it cannot be read, the exception ends up in main.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / RCPTUSBTEST_DRIVER_DIR / "rcptusb.so";
}

// Loads the driver, plugs the printer in, runs the steps and takes everything down again. A
// failure on the way sets the status to 1 and nothing sets it back, so a clean removal does not
// hide a failed step.
int runOnSimulatedPrinter(const rcptusbtest::Options& options)
{
    Machine machine;
    const std::unique_ptr<Driver> driver =
        Driver::load(options.driver.empty() ? installedDriver() : std::filesystem::path(options.driver), u"rcptusb");
    UsbBus bus(machine);
    auto printer = std::make_shared<ScriptedUsbPrinter>();
    // The answers are queued before the printer is plugged in, so they are waiting whenever the
    // first read comes.
    for (UCHAR endpoint : kInEndpoints)
        printer->queueIn(endpoint, kAnswer);
    std::unique_ptr<DeviceNode> node = bus.plug(*driver, printer);
    int status = 0;
    // If the driver did not start the device, there is nothing to run, but the removal and the
    // pool report below still take place.
    if (node->startStatus() != STATUS_SUCCESS) {
        std::cerr << "rcptusbtest: the driver did not start the printer (status 0x" << std::hex
                  << static_cast<ULONG>(node->startStatus()) << std::dec << ")\n";
        status = 1;
    } else {
        status = rcptusbtest::run(options, std::cout, std::cerr);
    }

    // Told after failed runs too, when it shows how much got through. The program kept its own
    // reference to the printer, so it can still be asked.
    for (const OutEndpoint& endpoint : kOutEndpoints)
        std::cout << "the printer received " << printer->received(endpoint.address).size() << " bytes on "
                  << endpoint.name << '\n';
    // The removal must come before the unload, while the driver is still there to handle it.
    if (const NTSTATUS removed = node->remove(); removed != STATUS_SUCCESS) {
        // The stream keeps its number format, so without std::dec the block and byte counts below
        // would come out in hex.
        std::cerr << "rcptusbtest: removing the printer failed (status 0x" << std::hex << static_cast<ULONG>(removed)
                  << std::dec << ")\n";
        status = 1;
    }
    // The node is let go before the driver is unloaded, so that nothing here still holds the
    // device when the pool is counted.
    node.reset();
    // Each entry is memory with one tag that the driver did not free; a single one is enough for
    // exit status 1.
    for (const PoolUse& use : driver->unload()) {
        std::cerr << "rcptusbtest: the driver left pool allocated: tag \"" << tagText(use.tag) << "\", " << use.blocks
                  << " blocks, " << use.bytes << " bytes\n";
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<rcptusbtest::Options> options = rcptusbtest::parseOptions(argc, argv, error);
    if (!options) {
        std::cerr << "rcptusbtest: " << error << "\ntry rcptusbtest --help\n";
        return 2;
    }
    // Help is shown only for a command line without mistakes, and before any driver is loaded.
    if (options->help) {
        std::cout << kHelp;
        return 0;
    }
    // Standard exceptions from the set-up, the steps or the removal end here as a message and
    // status 1; status 2 is kept for the command line.
    try {
        return runOnSimulatedPrinter(*options);
    } catch (const std::exception& e) {
        std::cerr << "rcptusbtest: " << e.what() << '\n';
        return 1;
    }
}
