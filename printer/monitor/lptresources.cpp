// The resource-data walkers of the parallel-port settings.
#include "printer/monitor/lptresources.h"

#include <cstring>

namespace {

// Registry resource layouts: a full descriptor is interface type, bus number, then a partial
// list (version, revision, count) of 16-byte partial descriptors (type, share, flags, 12 bytes);
// a device-specific descriptor is followed by its data.
constexpr DWORD fullHeader = 8;
constexpr DWORD partialListHeader = 8;
constexpr DWORD partialSize = 16;
constexpr BYTE typeInterrupt = 2;
constexpr BYTE typeDma = 4;
constexpr BYTE typeDeviceSpecific = 5;

// The PnP BIOS structures.
constexpr DWORD pnpLengthOffset = 5;
constexpr DWORD nodeResourcesOffset = 12;
constexpr DWORD pnp0400 = 0x0004D041;  // compressed EISA ids of the parallel ports
constexpr DWORD pnp0401 = 0x0104D041;

DWORD dword(const BYTE* p)
{
    DWORD value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
WORD word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

DWORD lowestBit(DWORD mask)
{
    for (DWORD bit = 0; bit < 32; ++bit)
        if (mask & (1u << bit))
            return bit;
    return noResource;
}

// Calls visit(type, descriptor, device-specific data size) for each partial descriptor of the
// full descriptor at data[*offset], and moves *offset past it. False when the data end early.
template <typename Visit>
bool walkFullDescriptor(const BYTE* data, DWORD size, DWORD* offset, Visit visit)
{
    if (size - *offset < fullHeader + partialListHeader)
        return false;
    DWORD count = dword(data + *offset + fullHeader + 4);
    DWORD at = *offset + fullHeader + partialListHeader;
    for (DWORD i = 0; i < count; ++i) {
        if (size - at < partialSize)
            return false;
        const BYTE* partial = data + at;
        at += partialSize;
        DWORD extra = 0;
        if (partial[0] == typeDeviceSpecific) {
            extra = dword(partial + 4);
            if (size - at < extra)
                return false;
        }
        if (!visit(partial, extra == 0 ? nullptr : data + at, extra))
            break;
        at += extra;
    }
    *offset = at;
    return true;
}

struct NodeResources {
    DWORD irq = noResource;
    DWORD dma = noResource;
    DWORD base = noResource;
};

// Walks a node's allocated resources in ISA Plug and Play format up to the end tag.
NodeResources readNode(const BYTE* p, DWORD size)
{
    NodeResources found;
    DWORD at = 0;
    while (at < size) {
        BYTE tag = p[at];
        if (tag & 0x80) {  // a large item: tag byte, 16-bit length
            if (size - at < 3)
                break;
            DWORD length = word(p + at + 1);
            if (size - at - 3 < length)
                break;
            at += 3 + length;
            continue;
        }
        DWORD kind = (tag >> 3) & 0xF, length = tag & 7;
        if (kind == 0xF || size - at - 1 < length)
            break;
        const BYTE* item = p + at + 1;
        if (kind == 0x4 && length >= 2)
            found.irq = lowestBit(word(item));
        else if (kind == 0x5 && length >= 1)
            found.dma = lowestBit(item[0]);
        else if ((kind == 0x8 && length >= 3) || (kind == 0x9 && length >= 2)) {
            DWORD base = kind == 0x8 ? word(item + 1) : (word(item) & 0x3FF);
            if (base == 0x378 || base == 0x278 || base == 0x3BC)
                found.base = base;
        }
        at += 1 + length;
    }
    return found;
}

}  // namespace

bool ConfiguredAddress(const BYTE* data, DWORD size, DWORD* address)
{
    if (size < fullHeader + partialListHeader + partialSize || dword(data + fullHeader + 4) == 0)
        return false;
    *address = dword(data + fullHeader + partialListHeader + 4);
    return true;
}

bool FindBiosParallelPort(const BYTE* data, DWORD size, DWORD address, BiosPort* port)
{
    const BYTE* pnp = nullptr;
    DWORD pnpSize = 0;
    DWORD offset = 0;
    walkFullDescriptor(data, size, &offset, [&](const BYTE* partial, const BYTE* extra, DWORD extraSize) {
        if (partial[0] != typeDeviceSpecific || extraSize < 4 || std::memcmp(extra, "$PnP", 4) != 0)
            return true;
        pnp = extra;
        pnpSize = extraSize;
        return false;
    });
    if (!pnp || pnpSize <= pnpLengthOffset)
        return false;
    *port = BiosPort{false, noResource, noResource, false};
    bool parallelNode = false;
    for (DWORD at = pnp[pnpLengthOffset]; at < pnpSize;) {
        if (pnpSize - at < nodeResourcesOffset)
            break;
        DWORD nodeSize = word(pnp + at);
        if (nodeSize < nodeResourcesOffset || pnpSize - at < nodeSize)
            break;  // a node that cannot hold its own header ends the walk
        DWORD id = dword(pnp + at + 3);
        const BYTE* resources = pnp + at + nodeResourcesOffset;
        DWORD resourcesSize = nodeSize - nodeResourcesOffset;
        at += nodeSize;
        if ((id != pnp0400 && id != pnp0401) || (resourcesSize > 0 && (resources[0] & 0x80)))
            continue;
        parallelNode = true;
        NodeResources node = readNode(resources, resourcesSize);
        if (node.base != address)
            continue;
        port->irq = node.irq <= 15 ? node.irq : noResource;
        port->dmaAbove3 = node.dma != noResource && node.dma > 3;
        port->dma = port->dmaAbove3 ? noResource : node.dma;
        return true;
    }
    port->otherPort = parallelNode;
    return true;
}

WORD ResourceListConflicts(const BYTE* data, DWORD size, DWORD irq, DWORD dma)
{
    WORD conflicts = 0;
    WORD wanted = (irq != noResource ? conflictIrq : 0) | (dma != noResource ? conflictDma : 0);
    if (size < 4)
        return 0;
    DWORD count = dword(data);
    DWORD offset = 4;
    for (DWORD i = 0; i < count && conflicts != wanted; ++i) {
        bool whole = walkFullDescriptor(data, size, &offset, [&](const BYTE* partial, const BYTE*, DWORD) {
            if (partial[0] == typeInterrupt && irq != noResource && dword(partial + 4) == irq)
                conflicts |= conflictIrq;
            else if (partial[0] == typeDma && dma != noResource && dword(partial + 4) == dma)
                conflicts |= conflictDma;
            return conflicts != wanted;
        });
        if (!whole)
            break;
    }
    return conflicts;
}
