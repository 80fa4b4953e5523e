// Fuzz target: win.ini as any bytes, read the way InitializePrintMonitor reads [ports], then
// listed at both EnumPorts levels with the exact size asked for.
#include "platform/win32/sim.h"
#include "printer/monitor/rcptmon.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

extern "C" const char KovaResourceScript[];
BOOL RcptEnumPorts(LPWSTR name, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned);

namespace {

std::filesystem::path root;

// Asks for the size first, with no buffer, then lists into a buffer of exactly that many bytes, so
// a write past the reported size lands outside the vector.
void listAndCheck(DWORD level)
{
    DWORD needed = 0, count = 0;
    if (RcptEnumPorts(nullptr, level, nullptr, 0, &needed, &count)) {
        if (process.ports)
            std::abort();  // entries need room
        return;
    }
    std::vector<BYTE> buffer(needed);
    // The second call must succeed and report the same size as the first.
    if (!RcptEnumPorts(nullptr, level, buffer.data(), needed, &needed, &count) || needed != buffer.size())
        std::abort();
    for (DWORD i = 0; i < count; ++i) {
        LPCWSTR name = level == 1 ? reinterpret_cast<PORT_INFO_1W*>(buffer.data())[i].pName
                                  : reinterpret_cast<PORT_INFO_2W*>(buffer.data())[i].pPortName;
        // Whatever win.ini held, neither an empty name nor a network port name may be listed.
        if (IsNetworkPortName(name) || !*name)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The process id keeps fuzzers that run side by side out of one another's win.ini.
    root = std::filesystem::temp_directory_path() / ("kova-fuzz-ports-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    ::setenv("KOVA_WIN32_ROOT", root.c_str(), 1);
    std::ofstream(root / "strings.res") << KovaResourceScript;
    InitializeCriticalSection(&process.lock);
    process.module = LoadLibraryW(kova::win32sim::widen((root / "strings.res").string()).c_str());
    return process.module ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The temporary stream is destroyed at the end of this statement, so the file is written out
    // and closed before ReadPortList opens it.
    std::ofstream(root / "win.ini", std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    if (ReadPortList()) {
        listAndCheck(1);
        listAndCheck(2);
    }
    // Runs even when the read failed, so entries from one input do not carry over to the next.
    FreePortList();
    return 0;
}
