// Fuzz target: the PnP BIOS walker on "Configuration Data" of any bytes, for each address the
// settings look up. What it reports must be a possible answer.
#include "printer/monitor/lptresources.h"

#include <cstdlib>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DWORD address = 0;
    ConfiguredAddress(data, static_cast<DWORD>(size), &address);
    for (DWORD wanted : {0x378u, 0x278u, 0x3BCu, address}) {
        BiosPort port{};
        if (!FindBiosParallelPort(data, static_cast<DWORD>(size), wanted, &port))
            continue;
        if ((port.irq != noResource && port.irq > 15) || (port.dma != noResource && port.dma > 3) ||
            (port.dmaAbove3 && port.dma != noResource) ||
            (port.otherPort && (port.irq != noResource || port.dma != noResource)))
            std::abort();
    }
    return 0;
}
