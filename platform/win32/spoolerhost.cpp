// The spooler host and the router calls it answers.
#include "platform/win32/spoolerhost.h"
#include "platform/win32/internal.h"

#include <set>

namespace kova::win32sim {
namespace {

// Runs a port monitor library inside the process as a print spooler would, and answers the printer
// and impersonation calls that such a monitor makes back to its host. A SpoolerHost loads the
// library and keeps its function table, and printJob then drives one job through that table, so a
// monitor must be loaded first. The free functions share the file-level state under hostMutex.
// Opening a printer, listing ports and reverting also need activeHost, which the constructor sets
// and the destructor clears. The mutex is not held while monitor code runs, because that code may
// call back into these functions.
struct Printer {
    std::u16string name;
};

// Holds no data: its type alone lets findObject<Token> tell a revert token from other kinds of
// handle.
class Token : public Object {};

std::mutex hostMutex;
SpoolerHost* activeHost = nullptr;
std::set<std::u16string> printerNames;  // upper-case
// The key is the address of the Printer that the entry owns, so a handle stays good until its
// entry is erased, however the map grows.
std::map<HANDLE, std::unique_ptr<Printer>> openPrinterTable;
std::vector<SpoolerHost::SetJobCall> setJobs;
int revertedCount = 0;

BOOL routerEnumPorts(LPWSTR name, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned)
{
    return EnumPortsW(name, level, ports, size, needed, returned);
}

}  // namespace

SpoolerHost::SpoolerHost()
{
    {
        // This state outlives a host, so a second host in the same process has to start without
        // the first one's printers, handles and recorded calls.
        std::lock_guard guard(hostMutex);
        activeHost = this;
        printerNames.clear();
        openPrinterTable.clear();
        setJobs.clear();
        revertedCount = 0;
    }
    registerBuiltinLibrary(u"SPOOLSS.DLL", {{"EnumPortsW", reinterpret_cast<FARPROC>(&routerEnumPorts)}});
}

SpoolerHost::~SpoolerHost()
{
    unregisterBuiltinLibrary(u"SPOOLSS.DLL");
    // The library goes while activeHost is still set, so router calls from its unload code are
    // still answered, and outside hostMutex, which those calls lock and which is not recursive.
    if (library_)
        FreeLibrary(library_);
    std::lock_guard guard(hostMutex);
    activeHost = nullptr;
}

bool SpoolerHost::loadMonitor(const std::u16string& library)
{
    // A monitor loaded before is unloaded first, so that the new one starts from its own attach.
    if (library_)
        FreeLibrary(library_);
    // Cleared before the new load, so that a failure below leaves no table pointing into the freed
    // library.
    library_ = nullptr;
    monitor_ = nullptr;
    HMODULE module = LoadLibraryW(library.c_str());
    if (!module)
        return false;
    auto initialize = reinterpret_cast<INITIALIZEPRINTMONITOR>(GetProcAddress(module, "InitializePrintMonitor"));
    if (!initialize) {
        // Kept aside because FreeLibrary may change the last error before the caller reads it.
        DWORD error = GetLastError();
        FreeLibrary(module);
        SetLastError(error);
        return false;
    }
    WCHAR root[] = u"System\\CurrentControlSet\\Control\\Print\\Monitors\\Local Port";
    const MONITOREX* table = initialize(root);
    if (!table) {
        DWORD error = GetLastError();
        FreeLibrary(module);
        // A monitor may return no table without setting an error; the substitute keeps the failure
        // from being reported as code 0.
        SetLastError(error ? error : ERROR_INVALID_FUNCTION);
        return false;
    }
    library_ = module;
    monitor_ = table;
    return true;
}

void SpoolerHost::addPrinter(const std::u16string& name)
{
    std::lock_guard guard(hostMutex);
    printerNames.insert(upper(name));
}

int SpoolerHost::openPrinters() const
{
    std::lock_guard guard(hostMutex);
    return static_cast<int>(openPrinterTable.size());
}

std::vector<SpoolerHost::SetJobCall> SpoolerHost::setJobCalls() const
{
    std::lock_guard guard(hostMutex);
    return setJobs;
}

int SpoolerHost::reverted() const
{
    std::lock_guard guard(hostMutex);
    return revertedCount;
}

bool SpoolerHost::printJob(const std::u16string& printer, const std::u16string& port, DWORD jobId, const std::string& bytes,
                           const std::u16string& outputFile, DWORD chunk)
{
    if (!monitor_) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    const MONITOR& m = monitor_->Monitor;
    std::u16string portName = port, printerName = printer, output = outputFile, document = u"job";
    HANDLE handle = nullptr;
    if (!m.pfnOpenPort(portName.data(), &handle))
        return false;
    DOC_INFO_1W info{document.data(), output.empty() ? nullptr : output.data(), nullptr};
    bool ok = m.pfnStartDocPort(handle, printerName.data(), jobId, 1, reinterpret_cast<LPBYTE>(&info));
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (ok) {
        // Progress follows the count the port reports, so a short write is continued from the
        // first byte not taken. With whole writes, 10000 bytes in chunks of 4096 go as 4096, 4096
        // and 1808; an empty job writes nothing but is still started and ended.
        for (std::size_t done = 0; ok && done < bytes.size();) {
            DWORD piece = static_cast<DWORD>(std::min<std::size_t>(chunk, bytes.size() - done));
            DWORD written = 0;
            auto* data = reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data() + done));
            if (!m.pfnWritePort(handle, data, piece, &written)) {
                ok = false;
                error = GetLastError();
            } else if (written == 0) {
                ok = false;  // a port that takes nothing would keep the job here for ever
                error = ERROR_WRITE_FAULT;
            }
            done += written;
        }
        // A started document is ended even after a failed write, but an error from here counts
        // only when no earlier step failed.
        if (!m.pfnEndDocPort(handle) && ok) {
            ok = false;
            error = GetLastError();
        }
    }
    m.pfnClosePort(handle);
    // Set after ClosePort, so that closing cannot hide the error of the step that failed.
    SetLastError(error);
    return ok;
}

}  // namespace kova::win32sim

using namespace kova::win32sim;

BOOL OpenPrinterW(LPWSTR printerName, HANDLE* printer, PRINTER_DEFAULTSW*)
{
    std::lock_guard guard(hostMutex);
    if (!activeHost) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    if (!printer || !printerName || !printerNames.contains(upper(printerName))) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    auto entry = std::make_unique<Printer>(Printer{printerName});
    *printer = entry.get();
    openPrinterTable.emplace(*printer, std::move(entry));
    return TRUE;
}

BOOL ClosePrinter(HANDLE printer)
{
    std::lock_guard guard(hostMutex);
    if (!openPrinterTable.erase(printer)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE, DWORD command)
{
    std::lock_guard guard(hostMutex);
    auto it = openPrinterTable.find(printer);
    if (it == openPrinterTable.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    setJobs.push_back(SpoolerHost::SetJobCall{it->second->name, jobId, level, command});
    return TRUE;
}

BOOL EnumPortsW(LPWSTR name, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned)
{
    const MONITOREX* monitor;
    {
        std::lock_guard guard(hostMutex);
        if (!activeHost) {
            SetLastError(RPC_S_SERVER_UNAVAILABLE);
            return FALSE;
        }
        // Only the pointer is fetched under the lock; the monitor's own function runs after its
        // release.
        monitor = activeHost->monitor();
    }
    if (!monitor) {
        *needed = 0;
        *returned = 0;
        return TRUE;
    }
    return monitor->Monitor.pfnEnumPorts(name, level, ports, size, needed, returned);
}

HANDLE RevertToPrinterSelf()
{
    std::lock_guard guard(hostMutex);
    if (!activeHost) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    ++revertedCount;
    return addObject(std::make_unique<Token>());
}

BOOL ImpersonatePrinterClient(HANDLE token)
{
    if (!findObject<Token>(token)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    closeObject(token);
    std::lock_guard guard(hostMutex);
    // Only giving a token back here lowers the count; a token that is never returned stays visible
    // in reverted().
    --revertedCount;
    return TRUE;
}
