#pragma once
// Resource data in the registry's layouts, for the tests of the parallel-port settings: full and
// partial resource descriptors, PnP BIOS nodes and resource lists, and a machine's hardware
// description and resource map made of them.

#include "platform/win32/win32.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lptdata {

using Bytes = std::vector<BYTE>;

inline void put(Bytes& bytes, DWORD value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
}

inline Bytes partial(BYTE type, DWORD first, DWORD dataSize = 0)
{
    Bytes bytes{type, 0};
    put(bytes, 0, 2);
    put(bytes, first, 4);
    put(bytes, 0, 4);
    put(bytes, 0, 4);
    if (type == 5)
        std::memcpy(bytes.data() + 4, &dataSize, 4);  // a device-specific descriptor's data size
    return bytes;
}

// A full resource descriptor: interface, bus, version, revision, count, partial descriptors
// (each possibly followed by its device-specific data).
inline Bytes full(DWORD count, const std::vector<Bytes>& parts)
{
    Bytes bytes;
    put(bytes, 1, 4);
    put(bytes, 0, 4);
    put(bytes, 1, 2);
    put(bytes, 1, 2);
    put(bytes, count, 4);
    for (const Bytes& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

constexpr DWORD pnp0400 = 0x0004D041, pnp0500 = 0x0005D041;

// A PnP BIOS node: size, number, id, type code, attributes, then ISA resource items.
inline Bytes node(DWORD id, const Bytes& resources)
{
    Bytes bytes;
    put(bytes, static_cast<DWORD>(12 + resources.size()), 2);
    bytes.push_back(1);
    put(bytes, id, 4);
    put(bytes, 0x070100, 3);
    put(bytes, 0, 2);
    bytes.insert(bytes.end(), resources.begin(), resources.end());
    return bytes;
}

inline Bytes parallelResources(WORD base, WORD irqMask, BYTE dmaMask, bool large = false)
{
    Bytes bytes;
    if (large)
        bytes.insert(bytes.end(), {0x81, 0x01, 0x00, 0x00});
    bytes.insert(bytes.end(), {0x47, 0x01});
    put(bytes, base, 2);
    put(bytes, base, 2);
    bytes.insert(bytes.end(), {0x01, 0x03, 0x22});
    put(bytes, irqMask, 2);
    bytes.insert(bytes.end(), {0x2A, dmaMask, 0x79, 0x00});
    return bytes;
}

// "Configuration Data" of the PnP BIOS adapter holding the given nodes.
inline Bytes biosData(const std::vector<Bytes>& nodes)
{
    Bytes pnp{'$', 'P', 'n', 'P', 0x10, 0x21};
    pnp.resize(0x21, 0);
    for (const Bytes& n : nodes)
        pnp.insert(pnp.end(), n.begin(), n.end());
    Bytes part = partial(5, 0, static_cast<DWORD>(pnp.size()));
    part.insert(part.end(), pnp.begin(), pnp.end());
    return full(1, {part});
}

// Two full descriptors, the first with three partial descriptors (one device-specific, whose
// data look like an interrupt descriptor), the second with interrupt 7.
inline Bytes resourceList()
{
    Bytes decoy = partial(2, 9);
    Bytes specific = partial(5, 0, static_cast<DWORD>(decoy.size()));
    specific.insert(specific.end(), decoy.begin(), decoy.end());
    Bytes first = full(3, {partial(1, 0x378), specific, partial(4, 1)});
    Bytes second = full(1, {partial(2, 7)});
    Bytes list;
    put(list, 2, 4);
    list.insert(list.end(), first.begin(), first.end());
    list.insert(list.end(), second.begin(), second.end());
    return list;
}

inline void setValue(const char16_t* path, const char16_t* name, DWORD type, const Bytes& data)
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
}

inline void setDword(const char16_t* path, const char16_t* name, DWORD value)
{
    Bytes data;
    put(data, value, 4);
    setValue(path, name, REG_DWORD, data);
}

inline std::optional<DWORD> readDword(const char16_t* path, const char16_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD value = 0, size = sizeof value;
    LONG result = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::optional<DWORD>(value) : std::nullopt;
}

inline Bytes text(const std::u16string& value)
{
    Bytes bytes(reinterpret_cast<const BYTE*>(value.c_str()), reinterpret_cast<const BYTE*>(value.c_str() + value.size() + 1));
    return bytes;
}

inline constexpr const char16_t* adapters = u"HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter";

// A machine whose hardware description names parallel ports (port index, I/O address), whose
// PnP BIOS adapter holds the given data (none when empty), and whose resource map holds one
// driver's resource list as ".Raw" beside a ".Translated" decoy that claims everything.
inline void describeMachine(const std::vector<std::pair<int, DWORD>>& ports, const Bytes& bios, const Bytes& resources)
{
    std::u16string base = adapters;
    setValue((base + u"\\0").c_str(), u"Identifier", REG_SZ, text(u"ISA"));
    for (auto [index, address] : ports) {
        std::u16string path = base + u"\\0\\ParallelController\\" + static_cast<char16_t>(u'0' + index);
        setValue(path.c_str(), u"Configuration Data", REG_FULL_RESOURCE_DESCRIPTOR, full(1, {partial(1, address)}));
    }
    if (!bios.empty()) {
        setValue((base + u"\\1").c_str(), u"Identifier", REG_SZ, text(u"pnp bios"));
        setValue((base + u"\\1").c_str(), u"Configuration Data", REG_FULL_RESOURCE_DESCRIPTOR, bios);
    }
    const char16_t* map = u"HARDWARE\\RESOURCEMAP\\OtherDrivers\\Video";
    setValue(map, u"\\Device\\Video0.Raw", REG_RESOURCE_LIST, resources);
    Bytes everything;
    put(everything, 1, 4);
    Bytes all = full(4, {partial(2, 5), partial(2, 7), partial(2, 12), partial(4, 3)});
    everything.insert(everything.end(), all.begin(), all.end());
    setValue(map, u"\\Device\\Video0.Translated", REG_RESOURCE_LIST, everything);
}

}  // namespace lptdata
