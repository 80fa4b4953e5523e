#pragma once
// A fresh simulated machine per test: its own folder (registry, win.ini, named objects, drive C:
// with the system directory and its "Drivers" folder), no devices, no DOS device names.

#include <filesystem>
#include <string>

namespace kova::win32sim {

class TestMachine {
public:
    TestMachine();
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // <root>/drive_c/WINNT/system32, which GetSystemDirectoryW names.
    std::filesystem::path systemDirectory() const;
    void writeProfile(const std::string& text) const;

private:
    std::filesystem::path root_;
};

}  // namespace kova::win32sim
