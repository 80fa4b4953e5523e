#pragma once
// rcptusbtest's application part: finds the first USB receipt printer by the rcptusb driver's
// device interface class and exercises it through one pipe, as a Windows program of the driver
// does (SetupDi, CreateFileW, WriteFile, ReadFile, DeviceIoControl). It knows nothing of the
// machine it runs on.

#include "platform/win32/win32.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace rcptusbtest {

struct ConstantTimeouts {
    DWORD readMs;
    DWORD writeMs;
};

struct Options {
    bool help = false;
    std::string driver;              // the driver module for the host to load; "" for the installed one
    std::u16string pipe = u"\\XA";   // the file name under the interface path
    bool info = false;
    std::optional<ConstantTimeouts> timeouts;
    std::optional<std::string> writeFile;
    std::optional<DWORD> readLength;
};

// Reads the command line (argv[0] is the program's name). Without any step, --info is the step.
// On a mistake returns nothing and says what is wrong in `error`.
std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error);

// Opens the printer's pipe and runs the steps asked, in this order: --info, --timeouts, --write,
// --read. What each step found goes to `out` as readable lines; the first failure stops the run
// with a message on `err`. Returns 0 when every step succeeded, else 1. Every handle is closed
// on return.
int run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace rcptusbtest
