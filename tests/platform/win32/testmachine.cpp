/*
 * Gives a test its own temporary folder as the simulated machine, named to the simulation through
 * an environment variable, with devices cleared at both ends so that tests do not see each
 * other's.
 */
#include "tests/platform/win32/testmachine.h"

#include "platform/win32/sim.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kova::win32sim {

TestMachine::TestMachine()
{
    // mkdtemp replaces the X characters in place, so it needs this writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kova-win32-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a machine folder");
    root_ = pattern;
    ::setenv("KOVA_WIN32_ROOT", root_.c_str(), 1);
    std::filesystem::create_directories(systemDirectory() / "Drivers");
    clearDevices();
}

TestMachine::~TestMachine()
{
    clearDevices();
    ::unsetenv("KOVA_WIN32_ROOT");
    // A failed removal is ignored, so the destructor does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TestMachine::systemDirectory() const { return root_ / "drive_c" / "WINNT" / "system32"; }

void TestMachine::writeProfile(const std::string& text) const
{
    std::ofstream(root_ / "win.ini", std::ios::binary) << text;
}

}  // namespace kova::win32sim
