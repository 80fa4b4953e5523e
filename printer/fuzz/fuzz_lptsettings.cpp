// Fuzz target: the registry as the parallel-port settings read it, with values of any bytes: the
// PnP BIOS adapter's identifier and data, the ports' configuration data, a resource-map list and
// pending and effective values of any size. The settings are read, merged, checked and saved
// with nobody to show the sheet to; the values in effect must come out untouched.
//
// Input: fields in the order of `fields`, each a 16-bit little-endian length and its bytes; a
// field the input does not reach is absent.
#include "platform/win32/sim.h"
#include "printer/monitor/lptsheet.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Field {
    const char16_t* key;
    const char16_t* name;
    DWORD type;
};

constexpr const char16_t* adapter = u"HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter\\0";
constexpr const char16_t* controller = u"HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter\\0\\ParallelController\\";
const std::u16string port0 = std::u16string(controller) + u"0";
const std::u16string port2 = std::u16string(controller) + u"2";

const Field fields[] = {
    {adapter, u"Identifier", REG_SZ},
    {adapter, u"Configuration Data", REG_FULL_RESOURCE_DESCRIPTOR},
    {port0.c_str(), u"Configuration Data", REG_FULL_RESOURCE_DESCRIPTOR},
    {port2.c_str(), u"Configuration Data", REG_FULL_RESOURCE_DESCRIPTOR},
    {u"HARDWARE\\RESOURCEMAP\\Drivers\\One", u"\\Device\\One.Raw", REG_RESOURCE_LIST},
    {settingsKey, u"CHG1_IRQ", REG_DWORD},
    {settingsKey, u"CHG1_FLAGS", REG_DWORD},
    {settingsKey, u"LPT1_DMA", REG_DWORD},
};
constexpr int effectiveField = 7;

std::filesystem::path root;
HMODULE library;

void setValue(const Field& field, const std::uint8_t* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, field.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        std::abort();
    RegSetValueExW(key, field.name, 0, field.type, data, size);
    RegCloseKey(key);
}

std::vector<BYTE> readValue(const Field& field)
{
    HKEY key = nullptr;
    std::vector<BYTE> data(1 << 16);
    DWORD size = static_cast<DWORD>(data.size());
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, field.key, 0, KEY_READ, &key) != ERROR_SUCCESS ||
        RegQueryValueExW(key, field.name, nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
        size = 0;
    RegCloseKey(key);
    data.resize(size);
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    root = std::filesystem::temp_directory_path() / ("kova-fuzz-lptsettings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    ::setenv("KOVA_WIN32_ROOT", root.c_str(), 1);
    std::ofstream(root / "texts.res") << "KOVA-RESOURCES 1\nstring 32 Printer Port\n";
    library = LoadLibraryW(kova::win32sim::widen((root / "texts.res").string()).c_str());
    return library ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::filesystem::remove(root / "registry");
    std::vector<BYTE> effective;
    std::size_t at = 0;
    for (int i = 0; i < static_cast<int>(std::size(fields)) && size - at >= 2; ++i) {
        std::size_t length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
        setValue(fields[i], data + at + 2, static_cast<DWORD>(length));
        if (i == effectiveField)
            effective.assign(data + at + 2, data + at + 2 + length);
        at += 2 + length;
    }
    auto* sheet = static_cast<LptSheet*>(LocalAlloc(LPTR, sizeof(LptSheet)));
    sheet->library = library;
    sheet->fallbackCaption = u"ORVEL Printer Port";
    sheet->offerTimeout = TRUE;
    RunParallelSettings(sheet);
    LocalFree(sheet);
    if (readValue(fields[effectiveField]) != effective)
        std::abort();  // the values in effect are only read
    return 0;
}
