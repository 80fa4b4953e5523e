#pragma once
// A simulated NT machine ready for the printer-support set: the hardware identifier, the
// spooler's "Local Port" monitor with the system's own driver, and the installation folder
// C:\SETUP with every file the installer takes (the monitor and its language library as built,
// model lists made by the scrambler). Shared by the installer and uninstaller tests.
#include "platform/win32/sim.h"
#include "tests/platform/win32/testmachine.h"

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

namespace installation {

inline constexpr const char16_t* systemMonitor = u"localmon.dll";

void prepareMachine(const kova::win32sim::TestMachine& machine);
void setString(const char16_t* key, const char16_t* name, const std::u16string& text);
std::u16string readString(const char16_t* key, const char16_t* name);
bool keyExists(const char16_t* key);
std::filesystem::path setupFolder(const kova::win32sim::TestMachine& machine);
// A file's last-write time moved by hours.
void age(const std::filesystem::path& file, int hours);

// What a test compares: the registry as stored and every file of drive C: with its bytes.
struct Snapshot {
    std::string registry;
    std::map<std::string, std::string> files;
    bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const kova::win32sim::TestMachine& machine);
void PrintTo(const Snapshot& snapshot, std::ostream* out);
std::string readFile(const std::filesystem::path& path);

}  // namespace installation
