#pragma once
// The spooler of the simulated machine: it loads a port monitor library, takes its function
// table from InitializePrintMonitor, answers the router calls that a monitor imports
// (OpenPrinterW, SetJobW, ClosePrinter, EnumPortsW, RevertToPrinterSelf,
// ImpersonatePrinterClient) and sends jobs to ports the way the spooler's port thread does.
// One host at a time serves the process.

#include "platform/win32/winspool.h"

#include <string>
#include <vector>

namespace kova::win32sim {

class SpoolerHost {
public:
    SpoolerHost();
    ~SpoolerHost();
    SpoolerHost(const SpoolerHost&) = delete;
    SpoolerHost& operator=(const SpoolerHost&) = delete;

    // Unloads the monitor loaded before, if any, loads the monitor library (a machine path or a
    // Linux path) and calls its
    // InitializePrintMonitor with the "Local Port" monitor key. False with the last error set
    // when the library does not load, lacks the function or returns no table.
    bool loadMonitor(const std::u16string& library);
    const MONITOREX* monitor() const { return monitor_; }

    void addPrinter(const std::u16string& name);
    int openPrinters() const;

    struct SetJobCall {
        std::u16string printer;
        DWORD jobId;
        DWORD level;
        DWORD command;
    };
    std::vector<SetJobCall> setJobCalls() const;
    // RevertToPrinterSelf calls whose token was not yet given back.
    int reverted() const;

    // OpenPort, StartDocPort (DOC_INFO_1 with the output file, if any), WritePort in pieces of
    // at most chunk bytes, EndDocPort, ClosePort. False with the last error of the failed step;
    // a port that was opened is closed again in every case.
    bool printJob(const std::u16string& printer, const std::u16string& port, DWORD jobId, const std::string& bytes,
                  const std::u16string& outputFile = u"", DWORD chunk = 4096);

private:
    HMODULE library_ = nullptr;
    const MONITOREX* monitor_ = nullptr;
};

}  // namespace kova::win32sim
