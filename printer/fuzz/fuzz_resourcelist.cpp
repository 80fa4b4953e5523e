// Fuzz target: the resource-list walker on a "...Raw" value of any bytes. The input's first two
// bytes are the IRQ and DMA channel asked about; only bits asked for may come back.
#include "printer/monitor/lptresources.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    DWORD irq = data[0] < 16 ? data[0] : noResource;
    DWORD dma = data[1] < 8 ? data[1] : noResource;
    WORD conflicts = ResourceListConflicts(data + 2, static_cast<DWORD>(size - 2), irq, dma);
    if ((conflicts & ~(conflictIrq | conflictDma)) || ((conflicts & conflictIrq) && irq == noResource) ||
        ((conflicts & conflictDma) && dma == noResource))
        std::abort();
    return 0;
}
