// rcptusbtest, the USB printer driver's test program: the built program with the built driver on
// its own simulated printer, and its application part against scripted printers the program
// does not offer (off line, holding the data, odd strings), with the real driver underneath.

#include "platform/wdm/sim.h"
#include "printer/tools/rcptusbtest/app.h"
#include "tests/platform/win32/testmachine.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kova::wdmsim;

// What one run of the program left behind. Both texts are empty when it could not be started at
// all; after a time-out they hold what it had written by then.
struct ProgramRun {
    int exitCode;  // -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, because the stream iterator then starts at
// its end.
std::string contents(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Started with posix_spawn rather than QProcess, whose way of starting a process ThreadSanitizer
// does not follow.
ProgramRun runProgram(const QStringList& arguments)
{
    // The folder goes when this function returns, so the output is read into strings before that.
    QTemporaryDir folder;
    const QString out = folder.filePath("out");
    const QString err = folder.filePath("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The output goes to files, not pipes: nobody reads while the loop below waits, and a full
    // pipe would block the program.
    posix_spawn_file_actions_addopen(&actions, 1, out.toStdString().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.toStdString().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words = {RCPTUSBTEST_PATH};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    // posix_spawn takes writable char pointers, so these point into words. That list must be
    // complete first, since growing it could move the strings.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, RCPTUSBTEST_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // EXPECT and a return of its own, because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(spawned, 0);
    if (spawned != 0)
        return {-1, "", ""};
    // A program that hangs is ended after a generous while, so the test fails instead of waiting.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // With WNOHANG, waitpid gives 0 while the program still runs. Once it has ended, the call
    // fills status and the loop stops.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Waiting again after the kill collects the dead process, so no zombie stays and the
            // output files are no longer being written when they are read.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "rcptusbtest did not end";
            return {-1, contents(out), contents(err)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // WEXITSTATUS means something only after a normal exit; a program ended by a signal is told as
    // -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(out), contents(err)};
}

TEST(RcptUsbTestProgram, RunsEveryStepOnItsSimulatedPrinter)
{
    QTemporaryDir folder;
    const QString data = folder.filePath("receipt.bin");
    // Ten bytes: ESC, @, the seven letters and the line feed, which is the count expected below.
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program opens it.
    std::ofstream(data.toStdString(), std::ios::binary) << "\x1b@Receipt\n";

    const ProgramRun run = runProgram({"--driver", RCPTUSB_PATH, "--info", "--timeouts", "500,2000", "--write", data, "--read", "16"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The lines are looked up one by one, so their order and any further output are not checked.
    // The read asks for 16 bytes and is content with the 5 that come.
    for (const char* line : {"driver version: 373\n", "status word: 0x0000\n", "vendor id: 0x0FE6, product id: 0x811E\n",
                             "manufacturer: \"KOVA Printers\"\n", "product: \"Receipt Printer\"\n",
                             "serial number: \"RC0001\"\n",
                             "time-outs: read 500 ms + 1 ms a byte, write 2000 ms + 1 ms a byte\n",
                             "wrote 10 of 10 bytes\n", "read 5 bytes: 52 45 41 44 59\n",
                             "the printer received 10 bytes on endpoint 0x01 (XA)\n",
                             "the printer received 0 bytes on endpoint 0x03 (XB)\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " is not in:\n" << run.out;
}

TEST(RcptUsbTestProgram, FailuresAreToldWithANonZeroExit)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        std::string message;
    };
    // Exit code 1 goes with a step that fails while it is carried out, 2 with arguments that are
    // refused.
    const Case cases[] = {
        {{"--write", "/nonexistent/receipt.bin"}, 1, "rcptusbtest: cannot read /nonexistent/receipt.bin\n"},
        {{"--pipe", "PIPE4"}, 1, "PIPE4: pipe in use or not on this printer (1450)\n"},
        {{"--bogus"}, 2, "rcptusbtest: unknown option --bogus\n"},
        {{"--pipe", "PIPE4", "--timeouts", "1,2"}, 2, "rcptusbtest: --timeouts needs a pipe pair (XA or XB)\n"},
        {{"--read", "0"}, 2, "rcptusbtest: --read takes a byte count from 1 to 65536, not 0\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runProgram(QStringList{"--driver", RCPTUSB_PATH} << c.arguments);
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// The application part on the driver with a printer scripted for the case.
class RcptUsbTestApp : public ::testing::Test {
protected:
    // The bus is built on the machine, and the data file lies under the root folder of the
    // simulated Win32 machine.
    void SetUp() override
    {
        driver = Driver::load(RCPTUSB_PATH, u"rcptusb");
        bus = std::make_unique<UsbBus>(machine);
        dataFile = (win32.root() / "receipt.bin").string();
        std::ofstream(dataFile, std::ios::binary) << "receipt";
    }

    // Also runs after a failed ASSERT. The device has to be removed before the driver is unloaded;
    // unload then tells the pool blocks that were not freed, and any such block fails the test.
    void TearDown() override
    {
        if (node != nullptr) {
            EXPECT_EQ(node->remove(), STATUS_SUCCESS);
        }
        node.reset();
        for (const PoolUse& use : driver->unload())
            ADD_FAILURE() << "pool left: " << tagText(use.tag) << " " << use.blocks << " blocks";
    }

    // The Win32 machine comes first: it clears the device paths the kernel layer then serves.
    kova::win32sim::TestMachine win32;
    // Members are destroyed in reverse order, so the bus goes before the machine it was built on,
    // and win32 goes last.
    Machine machine;
    std::unique_ptr<Driver> driver;
    std::unique_ptr<UsbBus> bus;
    std::unique_ptr<DeviceNode> node;
    std::string dataFile;
};

TEST_F(RcptUsbTestApp, TellsWhatThePrinterDid)
{
    // The script sets up the printer before it is plugged in. out needs only to occur somewhere in
    // the output, while err is the whole error text and must match exactly; empty means that no
    // error may be told.
    struct Case {
        const char* what;
        std::function<void(ScriptedUsbPrinter&)> script;
        std::vector<std::string> arguments;  // "FILE" is the data file
        int exitCode;
        std::string out;  // a line it holds
        std::string err;
    };
    const std::vector<UCHAR> serialAtIndex5 = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0xE6, 0x0F, 0x1E, 0x81, 0x00, 0x01, 1, 2, 5, 1};
    const Case cases[] = {
        {"an off-line printer takes no data", [](ScriptedUsbPrinter& p) { p.answerVendorIn(1, {0x01, 0x00}); },
         {"--write", "FILE"}, 1, "printer: ", "rcptusbtest: writing FILE failed: printer off line (21)\n"},
        {"a printer that takes nothing lets the write time out, and the driver tells how far it got",
         [](ScriptedUsbPrinter& p) {
             // The endpoint takes nothing, so the write runs into the limit of 100 ms set by the
             // arguments.
             p.hold(0x01, true);
             // The low byte comes first: 0x34 and 0x12 make the 0x1234 expected in the message.
             p.answerVendorIn(18, {0x34, 0x12});
         },
         {"--timeouts", "1000,100", "--write", "FILE"}, 1, "write 100 ms",
         "rcptusbtest: writing FILE failed: timed out (121)\nrcptusbtest: before the time-out the printer took 0 bytes "
         "(counted modulo 65536); extended status word 0x1234\n"},
        {"strings beyond ASCII", [](ScriptedUsbPrinter& p) { p.setString(2, u"Caisse \u00e0 re\u00e7us \U0001F5A8"); },
         {"--info"}, 0, "product: \"Caisse \xc3\xa0 re\xc3\xa7us \xf0\x9f\x96\xa8\"\n", ""},
        {"strings the printer does not all give cannot be placed",
         [&](ScriptedUsbPrinter& p) { p.setDeviceDescriptor(serialAtIndex5); }, {"--info", "--pipe", "XB"}, 0,
         "strings: 4 of the 6 string descriptors arrived, so they cannot be matched to their indexes\n", ""},
    };
    // The cases share one driver and bus. The device of the case before is removed first, and the
    // last one is left to TearDown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (node != nullptr) {
            EXPECT_EQ(node->remove(), STATUS_SUCCESS);
        }
        // Shared with the device, so the test can still ask the printer what it received after the
        // run.
        auto printer = std::make_shared<ScriptedUsbPrinter>();
        c.script(*printer);
        node = bus->plug(*driver, printer);
        ASSERT_EQ(node->startStatus(), STATUS_SUCCESS);

        // parseOptions takes a count and an array as main does, so the program name comes first.
        std::vector<std::string> arguments = {"rcptusbtest"};
        for (const std::string& argument : c.arguments)
            arguments.push_back(argument == "FILE" ? dataFile : argument);
        // The pointers belong to the strings in arguments, which must not change until the options
        // are parsed.
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        std::string error;
        const auto options = rcptusbtest::parseOptions(static_cast<int>(argv.size()), argv.data(), error);
        // ASSERT, because options is dereferenced below.
        ASSERT_TRUE(options) << error;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(rcptusbtest::run(*options, out, err), c.exitCode);
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
        // The path of the data file is known only at run time. One replacement is enough, as no
        // expected text names FILE twice.
        std::string expectedErr = c.err;
        if (const auto at = expectedErr.find("FILE"); at != std::string::npos)
            expectedErr.replace(at, 4, dataFile);
        EXPECT_EQ(err.str(), expectedErr);
        // Holds for all the cases: two writes fail before the printer takes a byte, and the others
        // only ask for information.
        EXPECT_EQ(printer->received(0x01), "");
    }
}

}  // namespace
