// The BIOS data and resource-list walkers of the parallel-port settings, on data built here in
// the registry's layouts, whole and cut short at every length.
#include "printer/monitor/lptresources.h"
#include "tests/printer/lptdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace lptdata;

TEST(BiosData, ParallelNodesGiveTheResourcesOfTheirAddress)
{
    struct Case {
        const char* name;
        Bytes data;
        DWORD address;
        bool found;
        BiosPort expected;
    };
    const Case cases[] = {
        {"IRQ 7 and DMA 3 at 0x378", biosData({node(pnp0400, parallelResources(0x378, 0x80, 0x08))}), 0x378, true,
         {false, 7, 3, false}},
        {"DMA channel 5", biosData({node(pnp0400, parallelResources(0x378, 0x80, 0x20))}), 0x378, true,
         {false, 7, noResource, true}},
        {"no IRQ, no DMA", biosData({node(pnp0400, parallelResources(0x378, 0, 0))}), 0x378, true,
         {false, noResource, noResource, false}},
        {"the port is elsewhere", biosData({node(pnp0400, parallelResources(0x278, 0x20, 0))}), 0x378, true,
         {true, noResource, noResource, false}},
        {"second node matches", biosData({node(pnp0400, parallelResources(0x278, 0x20, 0)),
                                         node(pnp0400, parallelResources(0x3BC, 0x80, 0x02))}), 0x3BC, true,
         {false, 7, 1, false}},
        {"only a serial node", biosData({node(pnp0500, parallelResources(0x378, 0x10, 0))}), 0x378, true,
         {false, noResource, noResource, false}},
        {"node starting with a large item", biosData({node(pnp0400, parallelResources(0x278, 0x20, 0, true))}),
         0x378, true, {false, noResource, noResource, false}},
        {"no $PnP structure", full(1, {partial(1, 0x378)}), 0x378, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BiosPort port{};
        ASSERT_EQ(FindBiosParallelPort(c.data.data(), static_cast<DWORD>(c.data.size()), c.address, &port), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(port.otherPort, c.expected.otherPort);
        EXPECT_EQ(port.irq, c.expected.irq);
        EXPECT_EQ(port.dma, c.expected.dma);
        EXPECT_EQ(port.dmaAbove3, c.expected.dmaAbove3);
    }
}

TEST(BiosData, DataCutShortAnywhereIsReadOnlyWithinItself)
{
    Bytes data = biosData({node(pnp0400, parallelResources(0x378, 0x80, 0x08))});
    for (std::size_t length = 0; length <= data.size(); ++length) {
        // A copy of exactly that length, so that the sanitizer sees any read past it.
        Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        BiosPort port{};
        bool found = FindBiosParallelPort(cut.data(), static_cast<DWORD>(cut.size()), 0x378, &port);
        EXPECT_EQ(found && port.irq == 7 && port.dma == 3, length == data.size()) << length;
    }
}

TEST(BiosData, ConfiguredAddressIsTheFirstPartialStart)
{
    Bytes data = full(1, {partial(1, 0x3BC)});
    DWORD address = 0;
    ASSERT_TRUE(ConfiguredAddress(data.data(), static_cast<DWORD>(data.size()), &address));
    EXPECT_EQ(address, 0x3BCu);
    EXPECT_FALSE(ConfiguredAddress(data.data(), static_cast<DWORD>(data.size() - 1), &address));
    Bytes none = full(0, {});
    EXPECT_FALSE(ConfiguredAddress(none.data(), static_cast<DWORD>(none.size()), &address));
}

TEST(ResourceList, ConflictsAreFoundPartialByPartial)
{
    Bytes list = resourceList();
    struct Case {
        DWORD irq, dma;
        WORD conflicts;
    };
    for (Case c : {Case{7, noResource, conflictIrq}, Case{noResource, 1, conflictDma}, Case{7, 1, conflictIrq | conflictDma},
                   Case{9, 3, 0}, Case{5, noResource, 0}, Case{noResource, noResource, 0}}) {
        EXPECT_EQ(ResourceListConflicts(list.data(), static_cast<DWORD>(list.size()), c.irq, c.dma), c.conflicts)
            << c.irq << " " << c.dma;
    }
    for (std::size_t length = 0; length < list.size(); ++length) {
        Bytes cut(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(ResourceListConflicts(cut.data(), static_cast<DWORD>(cut.size()), 7, noResource), 0) << length;
    }
}

}  // namespace
