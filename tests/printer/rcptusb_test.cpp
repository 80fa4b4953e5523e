// The USB receipt printer driver, loaded into the simulated kernel as Windows loads it, with a
// scripted printer on the simulated bus. The tests reach the printer only as an application does:
// through the driver's device interface.

#include "platform/wdm/sim.h"
#include "platform/win32/setupapi.h"
#include "platform/win32/win32.h"
#include "printer/usb/rcptusbioctl.h"
#include "tests/platform/win32/testmachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kova::wdmsim;
using Bytes = std::vector<UCHAR>;
using namespace std::chrono_literals;

constexpr UCHAR kOut0 = 0x01;  // pipe 0, written by pair "\XA"
constexpr UCHAR kIn0 = 0x82;   // pipe 1, read by pair "\XA"
constexpr UCHAR kOut1 = 0x03;  // pipe 2, written by pair "\XB"
// Request types as USB lays them out: bit 7 is the direction, bits 5 and 6 the type (2 is vendor)
// and the low bits the recipient (1 is the interface). 0xC1 reads from the device, 0x41 writes to
// it.
constexpr UCHAR kVendorIn = 0xC1;
constexpr UCHAR kVendorOut = 0x41;
// Long enough that only a hang reaches it.
constexpr auto kHang = 20s;

// In an address, bit 7 marks an IN endpoint and the low four bits are its number: 0x82 is IN
// endpoint 2.
struct Endpoint {
    UCHAR address;
    UCHAR attributes;  // 2 bulk, 3 interrupt
};

// A configuration descriptor with one interface and the given endpoints.
Bytes configurationWith(const std::vector<Endpoint>& endpoints)
{
    // Nine bytes of configuration header, then nine of interface descriptor with the endpoint
    // count at offset 13. Endpoint descriptors follow from offset 18, seven bytes apiece, with a
    // packet size of 64. MalformedDescriptorsFailTheStart damages bytes by these offsets, so the
    // layout must not shift.
    Bytes bytes = {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, static_cast<UCHAR>(endpoints.size()), 7, 1, 2, 0};
    for (const Endpoint& e : endpoints)
        bytes.insert(bytes.end(), {7, 5, e.address, e.attributes, 64, 0, 0});
    // The total length is known only once the endpoints are in, and is stored low byte first. Four
    // endpoints give 18 + 4 * 7 = 46.
    bytes[2] = static_cast<UCHAR>(bytes.size());
    bytes[3] = static_cast<UCHAR>(bytes.size() >> 8);
    return bytes;
}

// The order sets the pipe numbers: the first two endpoints are pipes 0 and 1 of pair "\XA", the
// next two are pipes 2 and 3 of pair "\XB".
const std::vector<Endpoint> kPrinterEndpoints = {{0x01, 2}, {0x82, 2}, {0x03, 2}, {0x84, 2}};
// A device descriptor with string indexes 1, 2 and 3.
const Bytes kDevice = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0xE6, 0x0F, 0x1E, 0x81, 0x00, 0x01, 1, 2, 3, 1};
// The last two endpoints become pipes 4 and 5, outside both pairs, and are opened as "\PIPE4" and
// "\PIPE5".
const std::vector<Endpoint> kSixEndpoints = {{0x01, 2}, {0x82, 2}, {0x03, 2}, {0x84, 2}, {0x05, 2}, {0x86, 3}};

// USB sends words low byte first: 0x1234 becomes {0x34, 0x12}.
Bytes le16(USHORT value) { return {static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8)}; }

// Copies at most four bytes and leaves the rest 0, so a two-byte answer widens correctly on a
// little-endian machine, and a failed request, which has no output, reads as 0.
ULONG asUlong(const Bytes& bytes)
{
    ULONG value = 0;
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof(value)));
    return value;
}

// Polls every 5 ms for a state that another thread brings about. It returns as soon as the
// condition holds, so the long limit costs time only when a test fails.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The alphabet shifts by one letter every 26 bytes: byte 0 is 'A', byte 26 is 'B'. The text
// repeats after 26 * 7 = 182 bytes, so a lost, doubled or swapped 64-byte packet changes the
// result.
std::string pattern(size_t length)
{
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>('A' + i % 26 + (i / 26) % 7);
    return text;
}

struct ControlResult {
    NTSTATUS status;
    Bytes output;  // Information bytes
};

// Sends one control code and returns its status with exactly the bytes reported. Empty buffers go
// down as null pointers, which lets a test show what a code does without input or without room for
// output.
ControlResult control(UserFile& file, ULONG code, const Bytes& input = {}, ULONG outputSize = 0)
{
    Bytes output(outputSize);
    const IO_STATUS_BLOCK result = file.control(code, input.empty() ? nullptr : input.data(),
                                                static_cast<ULONG>(input.size()),
                                                output.empty() ? nullptr : output.data(), outputSize);
    // After a failure the output is emptied, so leftover buffer content cannot pass for an answer.
    // The cap keeps resize from growing the vector if the driver reports more than the buffer
    // holds.
    output.resize(NT_SUCCESS(result.Status) ? std::min<size_t>(result.Information, outputSize) : 0);
    return {result.Status, output};
}

IO_STATUS_BLOCK write(UserFile& file, const std::string& data)
{
    return file.write(data.data(), static_cast<ULONG>(data.size()));
}

// Cuts the buffer to the byte count reported, whatever the status, so a read that ends with
// Information 0 gives an empty string.
std::pair<IO_STATUS_BLOCK, std::string> read(UserFile& file, ULONG length)
{
    std::string buffer(length, '\0');
    const IO_STATUS_BLOCK result = file.read(buffer.data(), length);
    buffer.resize(std::min<size_t>(result.Information, length));
    return {result, buffer};
}

Bytes bytesOf(const RCPTUSB_TIMEOUTS& timeouts)
{
    Bytes bytes(sizeof(timeouts));
    std::memcpy(bytes.data(), &timeouts, sizeof(timeouts));
    return bytes;
}

// Missing bytes leave their fields 0, so a failed query gives an all-zero record, which differs
// from each record the tests expect.
RCPTUSB_TIMEOUTS timeoutsOf(const Bytes& bytes)
{
    RCPTUSB_TIMEOUTS timeouts{};
    std::memcpy(&timeouts, bytes.data(), std::min(bytes.size(), sizeof(timeouts)));
    return timeouts;
}

// Comparing raw memory is valid because the record is eight four-byte fields, 32 bytes with no
// padding between them.
bool sameTimeouts(const RCPTUSB_TIMEOUTS& a, const RCPTUSB_TIMEOUTS& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Sets up the driver, a bus and a printer but plugs nothing in. A test first scripts its printer
// where the start depends on it, then calls plug() and opens files through path(), open() or
// openStatus(). TearDown turns leaked pool memory and unfinished IRPs into failures, so each test
// also checks the driver's clean-up.
class RcptUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = Driver::load(RCPTUSB_PATH, u"rcptusb");
        bus = std::make_unique<UsbBus>(machine);
        printer = std::make_shared<ScriptedUsbPrinter>();
    }

    // The order matters: the device is removed and its node dropped before the driver is unloaded,
    // since the unload reports what the driver still holds. Files opened in a test body are local
    // there and have closed by now.
    void TearDown() override
    {
        // Some tests remove the device themselves; a second removal must not be sent.
        if (node != nullptr && !node->removed()) {
            EXPECT_EQ(node->remove(), STATUS_SUCCESS);
        }
        node.reset();
        const std::vector<PoolUse> left = driver->unload();
        for (const PoolUse& use : left)
            ADD_FAILURE() << "pool left: " << tagText(use.tag) << " " << use.blocks << " blocks, " << use.bytes
                          << " bytes";
        EXPECT_EQ(Machine::irpsOutstanding(), 0u);
    }

    // Start status and interface are asserted here, but a failed ASSERT leaves only this function;
    // the calling test continues.
    void plug()
    {
        node = bus->plug(*driver, printer);
        ASSERT_EQ(node->startStatus(), STATUS_SUCCESS);
        ASSERT_EQ(node->interfacePaths().size(), 1u);
    }

    // Removes the device and plugs a fresh printer, for tables of cases.
    void replug(const std::function<void(ScriptedUsbPrinter&)>& script)
    {
        // The first case of a table may run before anything was plugged in, so the old node is
        // optional.
        if (node != nullptr && !node->removed()) {
            EXPECT_EQ(node->remove(), STATUS_SUCCESS);
        }
        node.reset();
        // A new printer starts with empty logs and reset counts. It is scripted before plug()
        // because the driver already sends requests during the start.
        printer = std::make_shared<ScriptedUsbPrinter>();
        script(*printer);
        plug();
    }

    // The interface path exists only while the interface is enabled; at(0) throws after a surprise
    // removal or a pending remove query. A test that needs the name then must build it beforehand.
    std::u16string path(const std::u16string& name) const { return node->interfacePaths().at(0) + name; }

    // The file closes on return, so a successful probe does not keep the pipe or pair.
    NTSTATUS openStatus(const std::u16string& name)
    {
        std::unique_ptr<UserFile> file;
        return UserFile::open(path(name), file);
    }

    // For opens that must succeed. The pipe or pair stays held until the returned pointer is
    // released.
    std::unique_ptr<UserFile> open(const std::u16string& name)
    {
        std::unique_ptr<UserFile> file;
        const NTSTATUS status = UserFile::open(path(name), file);
        EXPECT_EQ(status, STATUS_SUCCESS) << "opening " << std::string(name.begin(), name.end());
        return file;
    }

    void setTimeouts(UserFile& file, const RCPTUSB_TIMEOUTS& timeouts)
    {
        ASSERT_EQ(control(file, IOCTL_RCPTUSB_SET_TIMEOUTS, bytesOf(timeouts)).status, STATUS_SUCCESS);
    }

    void setByte(UserFile& file, ULONG code, UCHAR value)
    {
        ASSERT_EQ(control(file, code, {value}).status, STATUS_SUCCESS);
    }

    // A write on pair 0 with no time limit that the printer holds: it has passed the status check
    // and its data wait at the OUT endpoint when this returns.
    std::future<IO_STATUS_BLOCK> heldWrite(UserFile& file, const std::string& data)
    {
        // An all-zero record means no time limit, so the write ends only when the printer is
        // released or the device goes away.
        setTimeouts(file, RCPTUSB_TIMEOUTS{});
        printer->hold(kOut0, true);
        // Clearing the log makes the count below cover this write alone: the status word request
        // and the one that clears the last transfer.
        printer->clearLog();
        // The data are copied into the task but the file is captured by reference and must outlive
        // it. The destructor of a future from std::async waits for the task, so a test that
        // forgets to release the printer hangs at its end.
        auto writing = std::async(std::launch::async, [&file, data] { return write(file, data); });
        EXPECT_TRUE(eventually([&] { return printer->controlRequests().size() == 2; }));
        return writing;
    }

    // The Win32 machine comes first: it clears the device paths the kernel layer then serves.
    kova::win32sim::TestMachine win32;
    // Members are destroyed in reverse order: the node, printer, bus and driver go before the
    // machine they run on.
    Machine machine;
    std::unique_ptr<Driver> driver;
    std::unique_ptr<UsbBus> bus;
    std::shared_ptr<ScriptedUsbPrinter> printer;
    std::unique_ptr<DeviceNode> node;
};

// ---- Opening --------------------------------------------------------------------------------

TEST_F(RcptUsb, OpensPipesAndPairsByTheirWholeName)
{
    printer->setConfigurationDescriptor(configurationWith(kSixEndpoints));
    plug();
    struct Case {
        std::u16string name;
        NTSTATUS status;
    };
    // Pipes 0 to 3 belong to the pairs, so "\PIPE0" and "\PIPE2" are refused although those pipes
    // exist. "\PIPE6" lies past the last pipe, and "\PIPE40" shows that a valid beginning is not
    // enough. Case does not matter.
    const Case cases[] = {
        {u"\\XA", STATUS_SUCCESS},
        {u"\\xa", STATUS_SUCCESS},
        {u"\\XB", STATUS_SUCCESS},
        {u"\\PIPE4", STATUS_SUCCESS},
        {u"\\pipe5", STATUS_SUCCESS},
        {u"\\X", STATUS_INSUFFICIENT_RESOURCES},
        {u"\\XAB", STATUS_INSUFFICIENT_RESOURCES},
        {u"\\XC", STATUS_INSUFFICIENT_RESOURCES},
        {u"\\PIPE", STATUS_INSUFFICIENT_RESOURCES},
        {u"\\PIPE0", STATUS_INSUFFICIENT_RESOURCES},
        {u"\\PIPE2", STATUS_INSUFFICIENT_RESOURCES},
        {u"\\PIPE6", STATUS_INSUFFICIENT_RESOURCES},
        {u"\\PIPE40", STATUS_INSUFFICIENT_RESOURCES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openStatus(c.name), c.status) << std::string(c.name.begin(), c.name.end());
}

TEST_F(RcptUsb, APairOrPipeIsHeldByOneFileAndResetWhenOpened)
{
    printer->setConfigurationDescriptor(configurationWith(kSixEndpoints));
    plug();
    {
        auto first = open(u"\\XA");
        // Opening "\XA" resets both of its pipes once and leaves the other pair alone.
        EXPECT_EQ(printer->resets(kOut0), 1);
        EXPECT_EQ(printer->resets(kIn0), 1);
        EXPECT_EQ(printer->resets(kOut1), 0);
        EXPECT_EQ(openStatus(u"\\XA"), STATUS_INSUFFICIENT_RESOURCES);
        // The hold belongs to the pair and not to the spelling, so the name in another case is
        // refused too.
        EXPECT_EQ(openStatus(u"\\xA"), STATUS_INSUFFICIENT_RESOURCES);
        auto other = open(u"\\XB");
        auto single = open(u"\\PIPE4");
        EXPECT_EQ(printer->resets(0x05), 1);
        EXPECT_EQ(openStatus(u"\\PIPE4"), STATUS_INSUFFICIENT_RESOURCES);
    }
    // Closing gives them back.
    auto again = open(u"\\XA");
    auto single = open(u"\\PIPE4");
    // One reset came from the first open and one from this one; closing added none.
    EXPECT_EQ(printer->resets(kOut0), 2);
}

TEST_F(RcptUsb, AFileWithoutPipeTakesControlRequestsOnly)
{
    plug();
    auto file = open(u"");
    // The empty name opens the device itself. Reads and writes fail for want of a pipe, as do
    // codes that concern a pair, while the version needs neither.
    EXPECT_EQ(write(*file, "data").Status, STATUS_INVALID_HANDLE);
    EXPECT_EQ(read(*file, 10).first.Status, STATUS_INVALID_HANDLE);
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_GET_VERSION, {}, 4).status, STATUS_SUCCESS);
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_GET_STATUS_WORD, {}, 4).status, STATUS_INVALID_HANDLE);
    EXPECT_EQ(printer->received(kOut0), "");
    // It holds no pipe.
    auto pair = open(u"\\XA");
}

// ---- Writing --------------------------------------------------------------------------------

TEST_F(RcptUsb, AWriteChecksThePrinterThenSendsTheData)
{
    plug();
    auto file = open(u"\\XA");
    // Drops the requests sent while starting and opening, so exactly the two that belong to the
    // write remain.
    printer->clearLog();
    // ESC, '@' and five letters make 7 bytes. The hexadecimal escape ends at '@', which is not a
    // hexadecimal digit.
    const IO_STATUS_BLOCK result = write(*file, "\x1b@Hello");
    EXPECT_EQ(result.Status, STATUS_SUCCESS);
    EXPECT_EQ(result.Information, 7u);
    EXPECT_EQ(printer->received(kOut0), "\x1b@Hello");
    const auto requests = printer->controlRequests();
    ASSERT_EQ(requests.size(), 2u);
    // Request 1 reads the status word before any data go out; request 17 is the one that
    // IOCTL_RCPTUSB_CLEAR_LAST_TRANSFER also sends.
    EXPECT_EQ(requests[0].requestType, kVendorIn);
    EXPECT_EQ(requests[0].request, 1);
    EXPECT_EQ(requests[1].requestType, kVendorOut);
    EXPECT_EQ(requests[1].request, 17);
    // The driver keeps its own count of the last transfer, which the request to the printer does
    // not reset.
    EXPECT_EQ(asUlong(control(*file, IOCTL_RCPTUSB_GET_LAST_TRANSFER, {}, 4).output), 7u);

    // The second pair asks with its own request numbers and writes its own pipe.
    auto second = open(u"\\XB");
    printer->clearLog();
    EXPECT_EQ(write(*second, "two").Status, STATUS_SUCCESS);
    EXPECT_EQ(printer->received(kOut1), "two");
    const auto secondRequests = printer->controlRequests();
    ASSERT_EQ(secondRequests.size(), 2u);
    // Pair "\XB" uses 3 and 19 where pair "\XA" uses 1 and 17.
    EXPECT_EQ(secondRequests[0].request, 3);
    EXPECT_EQ(secondRequests[1].request, 19);
    EXPECT_EQ(write(*file, "").Status, STATUS_SUCCESS);
}

TEST_F(RcptUsb, APrinterReportingAnErrorTakesNoData)
{
    struct Case {
        const char* what;
        USHORT flagsAtStart;  // vendor request 0: bit 1 the vendor flag, bit 3 device mode 2
        USHORT statusWord;    // vendor request 1
        NTSTATUS status;
    };
    // Bit 0 of the status word means an error and bit 2 busy, and busy counts only in device mode
    // 2. Bit 1 overrides both, but only if the vendor flag was set at the start. Flags 0x000A set
    // the vendor flag and mode 2, so status 0x0006, busy with bit 1, still lets the data through.
    const Case cases[] = {
        {"ready", 0x0000, 0x0000, STATUS_SUCCESS},
        {"error bit", 0x0000, 0x0001, STATUS_DEVICE_OFF_LINE},
        {"error bit, bit 1 without the vendor flag", 0x0000, 0x0003, STATUS_DEVICE_OFF_LINE},
        {"error bit, bit 1 with the vendor flag", 0x0002, 0x0003, STATUS_SUCCESS},
        {"busy bit in device mode 0", 0x0000, 0x0004, STATUS_SUCCESS},
        {"busy bit in device mode 2", 0x0008, 0x0004, STATUS_DEVICE_OFF_LINE},
        {"busy bit in device mode 2 with the vendor flag", 0x000A, 0x0006, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flags are read when the device starts, so each case needs a new device and not just
        // a new answer.
        replug([&](ScriptedUsbPrinter& p) {
            p.answerVendorIn(0, le16(c.flagsAtStart));
            p.answerVendorIn(1, le16(c.statusWord));
        });
        auto file = open(u"\\XA");
        printer->clearLog();
        const IO_STATUS_BLOCK result = write(*file, "receipt");
        EXPECT_EQ(result.Status, c.status);
        const bool sent = c.status == STATUS_SUCCESS;
        EXPECT_EQ(printer->received(kOut0), sent ? "receipt" : "");
        // A refused write stops after the status word; an accepted one sends the second request as
        // well.
        EXPECT_EQ(printer->controlRequests().size(), sent ? 2u : 1u);
    }
}

TEST_F(RcptUsb, AStatusWordThatFailsIsAskedThreeTimes)
{
    plug();
    auto file = open(u"\\XA");
    printer->clearLog();
    // Two failures leave the third attempt to succeed; the three set up further down use up all
    // attempts, and that write sends no data.
    printer->failControl(1, USBD_STATUS_STALL_PID, 2);
    EXPECT_EQ(write(*file, "ok").Status, STATUS_SUCCESS);
    printer->failControl(1, USBD_STATUS_STALL_PID, 3);
    EXPECT_NE(write(*file, "no").Status, STATUS_SUCCESS);
    EXPECT_EQ(printer->received(kOut0), "ok");
}

TEST_F(RcptUsb, DeviceMode1EndsTheDataWithTwoZeroLengthTransfers)
{
    plug();
    auto file = open(u"\\XA");
    setByte(*file, IOCTL_RCPTUSB_SET_DEVICE_MODE, 1);
    EXPECT_EQ(write(*file, "abc").Status, STATUS_SUCCESS);
    // One transfer carries the three bytes, followed by two empty ones.
    EXPECT_EQ(printer->outTransfers(kOut0), (std::vector<ULONG>{3, 0, 0}));
    setByte(*file, IOCTL_RCPTUSB_SET_DEVICE_MODE, 0);
    EXPECT_EQ(write(*file, "de").Status, STATUS_SUCCESS);
    // The log was not cleared, so it still begins with the first write; mode 0 adds the single
    // transfer of 2.
    EXPECT_EQ(printer->outTransfers(kOut0), (std::vector<ULONG>{3, 0, 0, 2}));
}

TEST_F(RcptUsb, ALongWriteIsSentInPagesFromTheCallersFirstPageBoundary)
{
    plug();
    auto file = open(u"\\XA");
    constexpr size_t kPage = 4096;
    // The transfer split depends on the buffer's address, so the test needs page-aligned memory.
    // Four pages are 16384 bytes; the data end at 3996 + 10000 = 13996.
    auto* pages = static_cast<char*>(std::aligned_alloc(kPage, 4 * kPage));
    ASSERT_NE(pages, nullptr);
    const std::string data = pattern(10000);
    // Starts 100 bytes before the second page, so the first piece is short.
    char* start = pages + kPage - 100;
    std::memcpy(start, data.data(), data.size());
    const IO_STATUS_BLOCK result = file->write(start, 10000);
    std::free(pages);
    EXPECT_EQ(result.Status, STATUS_SUCCESS);
    EXPECT_EQ(result.Information, 10000u);
    // 100 bytes reach the page boundary, two full pages follow, and 10000 - 100 - 2 * 4096 = 1708
    // remain.
    EXPECT_EQ(printer->outTransfers(kOut0), (std::vector<ULONG>{100, 4096, 4096, 1708}));
    EXPECT_EQ(printer->received(kOut0), data);
}

// ---- Reading --------------------------------------------------------------------------------

TEST_F(RcptUsb, BytesBeyondAShortReadAreKeptForTheNext)
{
    plug();
    auto file = open(u"\\XA");
    const std::string answer = pattern(64);
    printer->queueIn(kIn0, answer);
    auto [first, firstData] = read(*file, 10);
    EXPECT_EQ(first.Status, STATUS_SUCCESS);
    EXPECT_EQ(firstData, answer.substr(0, 10));
    auto [second, secondData] = read(*file, 54);
    EXPECT_EQ(second.Status, STATUS_SUCCESS);
    EXPECT_EQ(secondData, answer.substr(10));
    // The first read asked the printer for a whole 64-byte packet though the caller wanted 10; the
    // other 54 were kept, so the second read needed no transfer.
    EXPECT_EQ(printer->inTransfers(kIn0), (std::vector<ULONG>{64}));
}

TEST_F(RcptUsb, ALongReadTakesWholePacketsThenTheRestThroughTheBounceBuffer)
{
    plug();
    auto file = open(u"\\XA");
    const std::string answer = pattern(200);
    printer->queueIn(kIn0, answer);
    auto [result, data] = read(*file, 200);
    EXPECT_EQ(result.Status, STATUS_SUCCESS);
    EXPECT_EQ(data, answer);
    // 200 bytes hold three whole packets, 3 * 64 = 192. The last 8 are asked for as a full packet
    // of 64, since a device may send more than the 8 wanted.
    EXPECT_EQ(printer->inTransfers(kIn0), (std::vector<ULONG>{192, 64}));
}

TEST_F(RcptUsb, ShortReadsLoseNothing)
{
    plug();
    auto file = open(u"\\XA");
    const std::string answer = pattern(150);
    // The answers are 100 and 50 bytes long. Neither is a multiple of 64, so short packets fall
    // between the small reads.
    printer->queueIn(kIn0, answer.substr(0, 100));
    printer->queueIn(kIn0, answer.substr(100));
    // Reads of 5 bytes end together with the answers, so none waits for bytes that never come.
    std::string got;
    // Thirty reads of 5 are enough for 150 bytes; the limit of 100 stops the loop if reads keep
    // succeeding with no data.
    for (int i = 0; i < 100 && got.size() < answer.size(); ++i) {
        auto [result, data] = read(*file, 5);
        ASSERT_EQ(result.Status, STATUS_SUCCESS) << got.size() << " bytes read";
        got += data;
    }
    EXPECT_EQ(got, answer);
}

TEST_F(RcptUsb, AReadEndsWithAShortTransfer)
{
    plug();
    auto file = open(u"\\XA");
    printer->queueIn(kIn0, pattern(70));
    // 300 bytes are asked as 4 * 64 = 256 first. Since 70 arrive, the read ends there and never
    // asks for the remaining 44.
    auto [result, data] = read(*file, 300);
    EXPECT_EQ(result.Status, STATUS_SUCCESS);
    EXPECT_EQ(data, pattern(70));
    // 256 asked; the 70 bytes came in a short transfer.
    EXPECT_EQ(printer->inTransfers(kIn0), (std::vector<ULONG>{256}));
}

TEST_F(RcptUsb, DeviceModes1And2AskTwiceMoreAfterAnEmptyAnswer)
{
    plug();
    struct Case {
        UCHAR mode;
        int emptyAnswers;
        std::string read;
        size_t transfers;
    };
    // In mode 0 one empty answer ends the read. Modes 1 and 2 ask up to three times in all: after
    // two empty answers the third transfer brings "abc", while three empty ones end the read with
    // nothing.
    const Case cases[] = {
        {0, 1, "", 1},
        {1, 2, "abc", 3},
        {2, 1, "abc", 2},
        {1, 3, "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << ", " << c.emptyAnswers << " empty answers");
        // The file closes at the end of each round, which frees the pair for the next open.
        auto file = open(u"\\XA");
        setByte(*file, IOCTL_RCPTUSB_SET_DEVICE_MODE, c.mode);
        printer->clearLog();
        for (int i = 0; i < c.emptyAnswers; ++i)
            printer->queueIn(kIn0, "");
        printer->queueIn(kIn0, "abc");
        auto [result, data] = read(*file, 3);
        EXPECT_EQ(result.Status, STATUS_SUCCESS);
        EXPECT_EQ(data, c.read);
        EXPECT_EQ(printer->inTransfers(kIn0).size(), c.transfers);
        // Whatever is still queued goes before the next case.
        if (data.empty()) {
            // An empty result means "abc" is still queued; reading it here keeps it out of the
            // next case's count.
            EXPECT_EQ(read(*file, 3).second, "abc");
        }
    }
}

TEST_F(RcptUsb, SinglePipesCarryPlainTransfers)
{
    std::vector<Endpoint> endpoints = kSixEndpoints;
    // As the seventh endpoint it becomes pipe 6. Opening it succeeds; the write below is what
    // fails.
    endpoints.push_back({0x07, 1});  // isochronous: named, but it carries no data
    printer->setConfigurationDescriptor(configurationWith(endpoints));
    plug();
    auto isochronous = open(u"\\PIPE6");
    EXPECT_EQ(write(*isochronous, "no").Status, STATUS_DEVICE_DATA_ERROR);
    auto out = open(u"\\PIPE4");
    auto in = open(u"\\PIPE5");
    printer->clearLog();
    EXPECT_EQ(write(*out, "plain").Status, STATUS_SUCCESS);
    EXPECT_EQ(printer->received(0x05), "plain");
    // A write on a single pipe sends no status request first, unlike a write on a pair.
    EXPECT_TRUE(printer->controlRequests().empty());
    printer->queueIn(0x86, "abc");
    auto [result, data] = read(*in, 3);
    EXPECT_EQ(result.Status, STATUS_SUCCESS);
    EXPECT_EQ(data, "abc");
    // The transfer asks for exactly the caller's 3 bytes; on a pair it would be rounded up to a
    // packet.
    EXPECT_EQ(printer->inTransfers(0x86), (std::vector<ULONG>{3}));
}

// ---- Time-outs ------------------------------------------------------------------------------

TEST_F(RcptUsb, AHeldWriteTimesOutWithTheSelectedStatus)
{
    plug();
    struct Case {
        UCHAR selector;
        NTSTATUS status;
    };
    // An unknown selector such as 7 falls back to STATUS_TIMEOUT. That is a success code to
    // NT_SUCCESS, so callers have to compare the status itself to notice the time-out.
    const Case cases[] = {
        {RCPTUSB_TIMEOUT_STATUS_TIMEOUT, STATUS_TIMEOUT},
        {RCPTUSB_TIMEOUT_STATUS_IO_TIMEOUT, STATUS_IO_TIMEOUT},
        {RCPTUSB_TIMEOUT_STATUS_DEVICE_BUSY, STATUS_DEVICE_BUSY},
        {7, STATUS_TIMEOUT},
    };
    // Request 18 supplies the extended status word that a timed-out write on this pair reports in
    // its byte count.
    printer->answerVendorIn(18, le16(0x1234));
    printer->hold(kOut0, true);
    auto file = open(u"\\XA");
    RCPTUSB_TIMEOUTS timeouts{};
    timeouts.WriteConstantMs = 30;
    setTimeouts(*file, timeouts);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        setByte(*file, IOCTL_RCPTUSB_SET_TIMEOUT_STATUS, c.selector);
        const int resetsBefore = printer->resets(kOut0);
        const IO_STATUS_BLOCK result = write(*file, "stuck");
        EXPECT_EQ(result.Status, c.status);
        // Nothing was written: 0 × 65536 + the extended status word.
        EXPECT_EQ(result.Information, 0x1234u);
        // The combined value is also kept as the last transfer, so an application can fetch it
        // after the write has returned.
        EXPECT_EQ(asUlong(control(*file, IOCTL_RCPTUSB_GET_LAST_TRANSFER, {}, 4).output), 0x1234u);
        // Each time-out resets the OUT pipe once; that clears the stuck transfer before the next
        // write.
        EXPECT_EQ(printer->resets(kOut0), resetsBefore + 1);
    }
    printer->hold(kOut0, false);
    EXPECT_EQ(write(*file, "free").Status, STATUS_SUCCESS);
    // None of the "stuck" data may arrive after the release.
    EXPECT_EQ(printer->received(kOut0), "free");
}

TEST_F(RcptUsb, AStalledWriteIsFinishedAsATimeOut)
{
    plug();
    auto file = open(u"\\XA");
    setByte(*file, IOCTL_RCPTUSB_SET_TIMEOUT_STATUS, RCPTUSB_TIMEOUT_STATUS_IO_TIMEOUT);
    printer->answerVendorIn(18, le16(0x0042));
    // A stall fails the transfer at once, without any time limit running out. It still takes the
    // selected time-out status and the extended status word, as a real time-out does.
    printer->stallNext(kOut0);
    const IO_STATUS_BLOCK result = write(*file, "stalled");
    EXPECT_EQ(result.Status, STATUS_IO_TIMEOUT);
    EXPECT_EQ(result.Information, 0x42u);
    // One reset from opening the pair and one from the stall.
    EXPECT_EQ(printer->resets(kOut0), 2);
}

TEST_F(RcptUsb, AFailedOrTimedOutReadResetsItsPipe)
{
    plug();
    auto file = open(u"\\XA");
    RCPTUSB_TIMEOUTS timeouts{};
    timeouts.ReadConstantMs = 30;
    setTimeouts(*file, timeouts);
    auto [result, data] = read(*file, 10);
    // No time-out status was selected here: this read ends with STATUS_IO_TIMEOUT, whereas for
    // writes the selector decides.
    EXPECT_EQ(result.Status, STATUS_IO_TIMEOUT);
    EXPECT_EQ(result.Information, 0u);
    // Opening made the first reset and the time-out the second; the stall below adds a third.
    EXPECT_EQ(printer->resets(kIn0), 2);
    printer->stallNext(kIn0);
    EXPECT_FALSE(NT_SUCCESS(read(*file, 10).first.Status));
    EXPECT_EQ(printer->resets(kIn0), 3);
    // The pipe works afterwards.
    printer->queueIn(kIn0, "late");
    auto [after, afterData] = read(*file, 4);
    EXPECT_EQ(after.Status, STATUS_SUCCESS);
    EXPECT_EQ(afterData, "late");
}

TEST_F(RcptUsb, TimeOutsRacingCompletionsFinishEachReadOnce)
{
    plug();
    auto file = open(u"\\XA");
    // A limit of 1 µs fires about when the printer answers, so the time-out and the completion
    // race; either may win, and each read must finish once (a second completion stops the
    // machine, a lost one hangs the test). Device mode 1 finishes a timed-out read without the
    // recovery delay; the record set in mode 0 stays.
    RCPTUSB_TIMEOUTS timeouts{};
    timeouts.ReadConstantExtraUs = 1;
    setTimeouts(*file, timeouts);
    setByte(*file, IOCTL_RCPTUSB_SET_DEVICE_MODE, 1);
    int succeeded = 0;
    int timedOut = 0;
    for (int i = 0; i < 300; ++i) {
        // One answer is queued per read. A read that timed out may leave its answer behind, so the
        // test counts results and does not compare data.
        printer->queueIn(kIn0, "x");
        const NTSTATUS status = read(*file, 1).first.Status;
        succeeded += status == STATUS_SUCCESS;
        timedOut += status == STATUS_IO_TIMEOUT;
    }
    // Any status other than these two makes the sum fall short of 300. How the reads divide
    // between them depends on timing and is not checked.
    EXPECT_EQ(succeeded + timedOut, 300) << succeeded << " succeeded, " << timedOut << " timed out";
}

TEST_F(RcptUsb, ZeroTimesMeanNoLimit)
{
    plug();
    auto file = open(u"\\XA");
    setTimeouts(*file, RCPTUSB_TIMEOUTS{});
    // The read blocks its thread, so it runs in a task while this one waits, checks that it is
    // still pending and then supplies the answer.
    auto pending = std::async(std::launch::async, [&] { return read(*file, 4); });
    EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
    printer->queueIn(kIn0, "done");
    ASSERT_EQ(pending.wait_for(kHang), std::future_status::ready);
    auto [result, data] = pending.get();
    EXPECT_EQ(result.Status, STATUS_SUCCESS);
    EXPECT_EQ(data, "done");
}

TEST_F(RcptUsb, TimeOutRecordsAreKeptWithinTheirLimits)
{
    plug();
    auto file = open(u"\\XA");
    // These are the limits a newly opened pair has in device mode 0.
    RCPTUSB_TIMEOUTS defaults{1, 1000, 1, 1000, 0, 0, 0, 0};
    EXPECT_TRUE(sameTimeouts(timeoutsOf(control(*file, IOCTL_RCPTUSB_GET_TIMEOUTS, {}, 32).output), defaults));

    // The fifth to seventh fields may not exceed 999: 5000 and 1000 are cut, 999 stays. The eighth
    // is small enough to pass unchanged.
    RCPTUSB_TIMEOUTS set{3, 500, 4, 600, 5000, 999, 1000, 7};
    setTimeouts(*file, set);
    RCPTUSB_TIMEOUTS kept{3, 500, 4, 600, 999, 999, 999, 7};
    EXPECT_TRUE(sameTimeouts(timeoutsOf(control(*file, IOCTL_RCPTUSB_GET_TIMEOUTS, {}, 32).output), kept));

    // Fields left out are 0.
    const Bytes all = bytesOf(set);
    // Eight bytes cover the first two fields, 3 and 500; the other six become 0 instead of keeping
    // their earlier values.
    const Bytes eight(all.begin(), all.begin() + 8);
    ASSERT_EQ(control(*file, IOCTL_RCPTUSB_SET_TIMEOUTS, eight).status, STATUS_SUCCESS);
    RCPTUSB_TIMEOUTS partial{3, 500, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(sameTimeouts(timeoutsOf(control(*file, IOCTL_RCPTUSB_GET_TIMEOUTS, {}, 32).output), partial));

    // Device mode 1 reads wait at least a minute.
    setByte(*file, IOCTL_RCPTUSB_SET_DEVICE_MODE, 1);
    setTimeouts(*file, set);
    // The first two fields, 3 and 500, turn into 0 and 60000, while the write fields are stored as
    // given.
    RCPTUSB_TIMEOUTS floored{0, 60000, 4, 600, 999, 999, 999, 7};
    EXPECT_TRUE(sameTimeouts(timeoutsOf(control(*file, IOCTL_RCPTUSB_GET_TIMEOUTS, {}, 32).output), floored));

    // A record cannot be set without input, and 31 bytes of output are one short of the record,
    // which is refused and not cut.
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_SET_TIMEOUTS).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_GET_TIMEOUTS, {}, 31).status, STATUS_INVALID_PARAMETER);

    // A pair opened in device mode 1 starts with that mode's defaults.
    auto second = open(u"\\XB");
    RCPTUSB_TIMEOUTS modeDefaults{0, 60000, 1, 1000, 0, 0, 0, 0};
    EXPECT_TRUE(sameTimeouts(timeoutsOf(control(*second, IOCTL_RCPTUSB_GET_TIMEOUTS, {}, 32).output), modeDefaults));
}

// ---- Control requests -----------------------------------------------------------------------

TEST_F(RcptUsb, VendorControlCodesReachThePrinter)
{
    plug();
    // The answers differ from each other, so a reply taken from the wrong request shows up in the
    // output.
    printer->answerVendorIn(18, le16(0x1118));
    printer->answerVendorIn(20, le16(0x2220));
    printer->answerVendorIn(0, le16(0x0010));
    printer->answerVendorIn(1, le16(0x0101));
    printer->answerVendorIn(3, le16(0x0303));
    printer->answerVendorIn(0x62, le16(0x6262));
    printer->answerVendorIn(0x64, le16(0x6464));
    printer->answerVendorIn(0x71, {0x71});
    auto pair0 = open(u"\\XA");
    auto pair1 = open(u"\\XB");

    struct Case {
        ULONG code;
        bool secondPair;
        Bytes input;
        ULONG outputSize;
        UCHAR requestType;
        UCHAR request;
        USHORT value;
        Bytes output;
    };
    // Input words arrive low byte first: {0x34, 0x12} is sent as value 0x1234. Output words fill
    // four bytes if there is room and otherwise two, so 8 bytes of room give 4 and 3 give 2. For
    // codes that belong to a pair, the file used decides the request number, such as 18 for "\XA"
    // and 20 for "\XB".
    const Case cases[] = {
        {IOCTL_RCPTUSB_GET_EXTENDED_STATUS, false, {}, 4, kVendorIn, 18, 0, {0x18, 0x11, 0, 0}},
        {IOCTL_RCPTUSB_GET_EXTENDED_STATUS, true, {}, 2, kVendorIn, 20, 0, {0x20, 0x22}},
        {IOCTL_RCPTUSB_GET_PRINTER_FLAGS, false, {}, 3, kVendorIn, 0, 0, {0x10, 0}},
        {IOCTL_RCPTUSB_GET_STATUS_WORD, false, {}, 8, kVendorIn, 1, 0, {1, 1, 0, 0}},
        {IOCTL_RCPTUSB_GET_STATUS_WORD, true, {}, 4, kVendorIn, 3, 0, {3, 3, 0, 0}},
        {IOCTL_RCPTUSB_SET_PAIR_VALUE, false, {0x34, 0x12}, 0, kVendorOut, 2, 0x1234, {}},
        {IOCTL_RCPTUSB_SET_PAIR_VALUE, true, {0x78, 0x56}, 0, kVendorOut, 4, 0x5678, {}},
        {IOCTL_RCPTUSB_CLEAR_LAST_TRANSFER, false, {}, 0, kVendorOut, 17, 0, {}},
        {IOCTL_RCPTUSB_CLEAR_LAST_TRANSFER, true, {}, 0, kVendorOut, 19, 0, {}},
        {IOCTL_RCPTUSB_VENDOR_OUT_60, false, {0x01, 0x60}, 0, kVendorOut, 0x60, 0x6001, {}},
        {IOCTL_RCPTUSB_VENDOR_OUT_61, false, {0x02, 0x61}, 0, kVendorOut, 0x61, 0x6102, {}},
        {IOCTL_RCPTUSB_VENDOR_IN_62, false, {}, 4, kVendorIn, 0x62, 0, {0x62, 0x62}},
        {IOCTL_RCPTUSB_VENDOR_OUT_63, false, {0x03, 0x63}, 0, kVendorOut, 0x63, 0x6303, {}},
        {IOCTL_RCPTUSB_VENDOR_IN_64, false, {}, 2, kVendorIn, 0x64, 0, {0x64, 0x64}},
        {IOCTL_RCPTUSB_VENDOR_OUT_65, false, {}, 0, kVendorOut, 0x65, 0, {}},
        {IOCTL_RCPTUSB_VENDOR_OUT_70, false, {0x04, 0x70}, 0, kVendorOut, 0x70, 0x7004, {}},
        {IOCTL_RCPTUSB_VENDOR_IN_71, false, {}, 4, kVendorIn, 0x71, 0, {0x71}},
        {IOCTL_RCPTUSB_VENDOR_OUT_72, false, {0x05}, 0, kVendorOut, 0x72, 0x0005, {}},
        {IOCTL_RCPTUSB_VENDOR_OUT_7F, false, {}, 0, kVendorOut, 0x7F, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << (c.secondPair ? " on \\XB" : " on \\XA"));
        printer->clearLog();
        const ControlResult result = control(c.secondPair ? *pair1 : *pair0, c.code, c.input, c.outputSize);
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(result.output, c.output);
        const auto requests = printer->controlRequests();
        // Exactly one request must reach the printer per code, with index 0 and the value taken
        // from the input.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].requestType, c.requestType);
        EXPECT_EQ(requests[0].request, c.request);
        EXPECT_EQ(requests[0].value, c.value);
        EXPECT_EQ(requests[0].index, 0);
    }
}

TEST_F(RcptUsb, ControlCodesCheckTheirBuffersAndTheFile)
{
    printer->setConfigurationDescriptor(configurationWith(kSixEndpoints));
    plug();
    auto pair = open(u"\\XA");
    auto noPipe = open(u"");
    auto single = open(u"\\PIPE4");

    // The 2-or-4-byte rule.
    EXPECT_EQ(control(*pair, IOCTL_RCPTUSB_GET_VERSION, {}, 4).output, (Bytes{0x75, 0x01, 0, 0}));
    // Three bytes have room for the word but not for its four-byte form, so two are filled. Less
    // than two is refused.
    EXPECT_EQ(control(*pair, IOCTL_RCPTUSB_GET_VERSION, {}, 3).output, (Bytes{0x75, 0x01}));
    EXPECT_EQ(control(*pair, IOCTL_RCPTUSB_GET_VERSION, {}, 1).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(control(*pair, IOCTL_RCPTUSB_GET_VERSION).status, STATUS_INVALID_PARAMETER);

    printer->clearLog();
    struct Case {
        const char* what;
        UserFile* file;
        ULONG code;
        Bytes input;
        ULONG outputSize;
        NTSTATUS status;
    };
    // Each row breaks one rule: input too short, output too small, an unknown code, or a file
    // without the pair the code needs. The 17 bytes for the device descriptor are one less than
    // its 18.
    const Case cases[] = {
        {"value missing", pair.get(), IOCTL_RCPTUSB_SET_PAIR_VALUE, {}, 0, STATUS_INVALID_PARAMETER},
        {"value too short", pair.get(), IOCTL_RCPTUSB_VENDOR_OUT_60, {1}, 0, STATUS_INVALID_PARAMETER},
        {"mode missing", pair.get(), IOCTL_RCPTUSB_SET_DEVICE_MODE, {}, 0, STATUS_INVALID_PARAMETER},
        {"no room for a word", pair.get(), IOCTL_RCPTUSB_VENDOR_IN_62, {}, 1, STATUS_INVALID_PARAMETER},
        {"no room for a byte", pair.get(), IOCTL_RCPTUSB_VENDOR_IN_71, {}, 0, STATUS_INVALID_PARAMETER},
        {"no room for a counter", pair.get(), IOCTL_RCPTUSB_GET_ALLOCATIONS, {}, 3, STATUS_INVALID_PARAMETER},
        {"no room for the device descriptor", pair.get(), IOCTL_RCPTUSB_GET_DEVICE_DESCRIPTOR, {}, 17,
         STATUS_INVALID_PARAMETER},
        {"unknown code", pair.get(), 0x222004, {}, 4, STATUS_INVALID_PARAMETER},
        {"pair request without a pipe", noPipe.get(), IOCTL_RCPTUSB_GET_STATUS_WORD, {}, 4, STATUS_INVALID_HANDLE},
        {"pair request on a single pipe", single.get(), IOCTL_RCPTUSB_SET_PAIR_VALUE, {1, 2}, 0,
         STATUS_INVALID_HANDLE},
        {"time-outs without a pair", noPipe.get(), IOCTL_RCPTUSB_GET_TIMEOUTS, {}, 32, STATUS_INVALID_HANDLE},
        {"last transfer without a pair", single.get(), IOCTL_RCPTUSB_CLEAR_LAST_TRANSFER, {}, 0,
         STATUS_INVALID_HANDLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(control(*c.file, c.code, c.input, c.outputSize).status, c.status) << c.what;
    // The refusals come before anything is sent, so a bad call does not disturb the printer.
    EXPECT_TRUE(printer->controlRequests().empty());

    // Request 0x7F succeeds whatever the printer answers; other requests report the failure.
    printer->failControl(0x7F, USBD_STATUS_STALL_PID);
    EXPECT_EQ(control(*noPipe, IOCTL_RCPTUSB_VENDOR_OUT_7F).status, STATUS_SUCCESS);
    printer->failControl(0x65, USBD_STATUS_STALL_PID);
    EXPECT_FALSE(NT_SUCCESS(control(*noPipe, IOCTL_RCPTUSB_VENDOR_OUT_65).status));
}

TEST_F(RcptUsb, SettingsAndCounters)
{
    plug();
    auto file = open(u"\\XA");
    setByte(*file, IOCTL_RCPTUSB_SET_DEVICE_MODE, 2);
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_GET_DEVICE_MODE, {}, 2).output, (Bytes{2, 0}));
    // An unknown mode is accepted but stored as 0.
    setByte(*file, IOCTL_RCPTUSB_SET_DEVICE_MODE, 7);
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_GET_DEVICE_MODE, {}, 4).output, (Bytes{0, 0, 0, 0}));
    setByte(*file, IOCTL_RCPTUSB_SET_OPTION, 1);

    printer->setDeviceStatus(0x0003);
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_GET_DEVICE_STATUS, {}, 4).output, (Bytes{3, 0, 0, 0}));

    const int resets = printer->resets(kOut0);
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_RESET_PIPE).status, STATUS_SUCCESS);
    // Resets are counted from the value read just before, since opening the pair already made one.
    EXPECT_EQ(printer->resets(kOut0), resets + 1);

    // A write allocates one block and one partial MDL and gives both back; what stays allocated
    // is the configuration: device and configuration descriptors and the interface.
    const ULONG allocated = asUlong(control(*file, IOCTL_RCPTUSB_GET_ALLOCATIONS, {}, 4).output);
    const ULONG freed = asUlong(control(*file, IOCTL_RCPTUSB_GET_FREES, {}, 4).output);
    // The halves of a counter count separately: blocks in the low 16 bits, MDLs in the high ones.
    // A difference of 3 therefore means three blocks and no MDL, and one write adds 0x10001 to
    // both counters.
    EXPECT_EQ(allocated - freed, 3u);
    EXPECT_EQ(write(*file, "counted").Status, STATUS_SUCCESS);
    EXPECT_EQ(asUlong(control(*file, IOCTL_RCPTUSB_GET_ALLOCATIONS, {}, 4).output), allocated + 0x10001);
    EXPECT_EQ(asUlong(control(*file, IOCTL_RCPTUSB_GET_FREES, {}, 4).output), freed + 0x10001);

    // "counted" is 7 bytes; the clear request sets the driver's own value to 0 as well.
    EXPECT_EQ(asUlong(control(*file, IOCTL_RCPTUSB_GET_LAST_TRANSFER, {}, 4).output), 7u);
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_CLEAR_LAST_TRANSFER).status, STATUS_SUCCESS);
    EXPECT_EQ(asUlong(control(*file, IOCTL_RCPTUSB_GET_LAST_TRANSFER, {}, 4).output), 0u);
}

TEST_F(RcptUsb, CountedDataNeverReportsMoreThanArrived)
{
    plug();
    auto file = open(u"");
    struct Case {
        Bytes answer;
        ULONG outputSize;
        size_t reported;
    };
    // The result is the smallest of the length claimed, the bytes that arrived and the room in the
    // output. The claimed length includes its own byte: 5 gives back the 5 and the four letters
    // 'a' to 'd'.
    const Case cases[] = {
        {{5, 'a', 'b', 'c', 'd', 'e', 'f'}, 16, 5},  // the first byte tells the length
        {{40, 'x', 'y'}, 16, 3},                     // claims more than arrived
        {{9, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 4, 4},  // more than the output holds
        {{}, 8, 0},
    };
    for (const Case& c : cases) {
        printer->answerVendorIn(5, c.answer);
        printer->clearLog();
        const ControlResult result = control(*file, IOCTL_RCPTUSB_GET_COUNTED_DATA, {}, c.outputSize);
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        // The length byte is part of the output, so the comparison starts at the beginning of the
        // answer.
        EXPECT_EQ(result.output, Bytes(c.answer.begin(), c.answer.begin() + c.reported));
        ASSERT_EQ(printer->controlRequests().size(), 1u);
        EXPECT_EQ(printer->controlRequests()[0].request, 5);
        EXPECT_EQ(printer->controlRequests()[0].length, c.outputSize);
    }
}

// The first byte counts the two header bytes too: "Maker" gives 2 + 2 * 5 = 12. It is a single
// byte, so text longer than 126 characters would wrap.
Bytes stringDescriptor(const std::u16string& text)
{
    Bytes bytes = {static_cast<UCHAR>(2 + 2 * text.size()), 3};
    for (char16_t ch : text) {
        bytes.push_back(static_cast<UCHAR>(ch));
        bytes.push_back(static_cast<UCHAR>(ch >> 8));
    }
    return bytes;
}

TEST_F(RcptUsb, DescriptorsAsTheDeviceSentThem)
{
    const Bytes& device = kDevice;
    const Bytes configuration = configurationWith(kPrinterEndpoints);
    printer->setDeviceDescriptor(device);
    printer->setConfigurationDescriptor(configuration);
    printer->setString(1, u"Maker");
    printer->setString(2, u"Receipts");
    printer->setString(3, u"SN42");
    plug();
    auto file = open(u"");

    // The room offered exceeds the descriptors, so their own lengths must come back, not the
    // buffer sizes. A smaller buffer cuts the configuration descriptor short, where the device
    // descriptor would be refused.
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_GET_DEVICE_DESCRIPTOR, {}, 64).output, device);
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_GET_CONFIGURATION_DESCRIPTOR, {}, 512).output, configuration);
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_GET_CONFIGURATION_DESCRIPTOR, {}, 5).output,
              Bytes(configuration.begin(), configuration.begin() + 5));

    // Descriptor 0 comes first: length 4, type 3 and the language 0x0409, low byte first. The
    // three texts follow in index order.
    Bytes strings = {4, 3, 0x09, 0x04};
    for (const char16_t* text : {u"Maker", u"Receipts", u"SN42"}) {
        const Bytes one = stringDescriptor(text);
        strings.insert(strings.end(), one.begin(), one.end());
    }
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_GET_STRING_DESCRIPTORS, {}, 1024).output, strings);
    // Each string descriptor goes whole or not at all, and the list stops at the first that does not fit.
    const size_t firstTwo = 4 + stringDescriptor(u"Maker").size();
    // The room is 4 + 12 + 5 = 21 bytes. "Receipts" needs 18 where 5 are left, so the list ends
    // after "Maker".
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_GET_STRING_DESCRIPTORS, {}, static_cast<ULONG>(firstTwo + 5)).output,
              Bytes(strings.begin(), strings.begin() + static_cast<std::ptrdiff_t>(firstTwo)));
    // The language asked for the strings is the first the printer lists.
    for (const auto& request : printer->controlRequests())
        if (request.requestType == 0x80 && (request.value >> 8) == 3 && (request.value & 0xFF) != 0) {
            // Picks the standard requests for string descriptors (type 3) other than index 0; for
            // those, the index field carries the language.
            EXPECT_EQ(request.index, 0x0409);
        }
}

TEST_F(RcptUsb, StringDescriptorsStopAtTheOutputLimit)
{
    Bytes device = kDevice;
    device[16] = 5;  // serial number string 5: strings 0 to 5 are asked for
    printer->setDeviceDescriptor(device);
    // 126 characters give 2 + 2 * 126 = 254 bytes, the longest string descriptor whose length fits
    // in one byte.
    for (UCHAR index = 1; index <= 5; ++index)
        printer->setString(index, std::u16string(126, static_cast<char16_t>(u'a' + index)));
    plug();
    auto file = open(u"");
    // Four strings of 254 bytes after descriptor 0 fill 1020 of the 1024 bytes; the fifth stays out.
    const ControlResult all = control(*file, IOCTL_RCPTUSB_GET_STRING_DESCRIPTORS, {}, 4096);
    EXPECT_EQ(all.status, STATUS_SUCCESS);
    // A fifth string would need 1274 bytes. The driver's limit of 1024 stops it although the
    // caller offers 4096.
    EXPECT_EQ(all.output.size(), 4u + 4 * 254);
    const ControlResult two = control(*file, IOCTL_RCPTUSB_GET_STRING_DESCRIPTORS, {}, 600);
    // Two strings take 512 bytes; a third would need 766, more than the 600 offered.
    EXPECT_EQ(two.output.size(), 4u + 2 * 254);
}

// ---- Plug and Play and power ----------------------------------------------------------------

TEST_F(RcptUsb, SurpriseRemovalEndsAHeldWriteAndRemovesAfterTheClose)
{
    plug();
    auto file = open(u"\\XA");
    auto pending = heldWrite(*file, "never printed");
    EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);

    // The printer still holds the data, so the removal itself has to end the write; without that
    // the wait below would fail.
    node->surpriseRemove();
    ASSERT_EQ(pending.wait_for(kHang), std::future_status::ready);
    EXPECT_FALSE(NT_SUCCESS(pending.get().Status));
    // The open file keeps the device object in place after the hardware is gone, yet the interface
    // has already disappeared and new writes fail.
    EXPECT_FALSE(node->removed());
    EXPECT_TRUE(node->interfacePaths().empty());
    EXPECT_FALSE(NT_SUCCESS(write(*file, "after").Status));
    file.reset();
    // The removal may finish shortly after the close, hence the polling.
    EXPECT_TRUE(eventually([&] { return node->removed(); }));
}

TEST_F(RcptUsb, StopWaitsForTheRequestInFlightAndStartServesTheOpenFileAgain)
{
    plug();
    auto file = open(u"\\XA");
    auto writing = heldWrite(*file, "in flight");

    // The stop blocks until the write ends, so it needs its own thread; this one must stay free to
    // release the printer.
    auto stopping = std::async(std::launch::async, [&] { return node->stop(); });
    // Still waiting after 300 ms shows that the stop does not cut off a write under way.
    EXPECT_EQ(stopping.wait_for(300ms), std::future_status::timeout);
    printer->hold(kOut0, false);
    ASSERT_EQ(writing.wait_for(kHang), std::future_status::ready);
    const IO_STATUS_BLOCK written = writing.get();
    EXPECT_EQ(written.Status, STATUS_SUCCESS);
    EXPECT_EQ(written.Information, 9u);
    ASSERT_EQ(stopping.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(stopping.get(), STATUS_SUCCESS);
    // Configuration 0 is the unconfigured state, so the driver deselected its configuration while
    // stopping.
    EXPECT_EQ(printer->configuration(), 0);

    // A stopped device refuses requests at once and does not queue them; "stopped" is therefore
    // absent from the data received below.
    EXPECT_EQ(write(*file, "stopped").Status, STATUS_DELETE_PENDING);
    EXPECT_EQ(node->start(), STATUS_SUCCESS);
    // The same file works after the restart, so its pair must be bound to the pipes of the new
    // configuration.
    EXPECT_EQ(write(*file, " again").Status, STATUS_SUCCESS);
    EXPECT_EQ(printer->received(kOut0), "in flight again");
    // The open file still holds its pair.
    EXPECT_EQ(openStatus(u"\\XA"), STATUS_INSUFFICIENT_RESOURCES);
}

TEST_F(RcptUsb, RemovalWaitsForTheRequestInFlight)
{
    plug();
    auto file = open(u"\\XA");
    auto writing = heldWrite(*file, "last words");

    auto removing = std::async(std::launch::async, [&] { return node->remove(); });
    // An orderly removal waits for the write, where a surprise removal ends it with an error.
    EXPECT_EQ(removing.wait_for(300ms), std::future_status::timeout);
    printer->hold(kOut0, false);
    ASSERT_EQ(writing.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(writing.get().Status, STATUS_SUCCESS);
    ASSERT_EQ(removing.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(removing.get(), STATUS_SUCCESS);
    EXPECT_TRUE(node->removed());
    EXPECT_EQ(printer->received(kOut0), "last words");
    // The file handle outlives the device, and a write on it must fail cleanly instead of reaching
    // freed state.
    EXPECT_FALSE(NT_SUCCESS(write(*file, "too late").Status));
}

TEST_F(RcptUsb, QueriesRefuseNewRequestsUntilCancelled)
{
    plug();
    auto file = open(u"\\XA");

    EXPECT_EQ(node->queryStop(), STATUS_SUCCESS);
    // A stop query leaves the interface in place, so the open reaches the driver and is refused
    // there.
    EXPECT_EQ(openStatus(u"\\XB"), STATUS_DELETE_PENDING);
    EXPECT_EQ(write(*file, "x").Status, STATUS_DELETE_PENDING);
    EXPECT_EQ(node->cancelStop(), STATUS_SUCCESS);
    EXPECT_EQ(write(*file, "a").Status, STATUS_SUCCESS);

    // Built now because the remove query below empties the interface list that path() reads.
    const std::u16string secondPath = path(u"\\XB");
    EXPECT_EQ(node->queryRemove(), STATUS_SUCCESS);
    EXPECT_TRUE(node->interfacePaths().empty());
    std::unique_ptr<UserFile> refused;
    // With the interface disabled the name no longer resolves, which gives a different error from
    // the refused open during the stop query.
    EXPECT_EQ(UserFile::open(secondPath, refused), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(write(*file, "x").Status, STATUS_DELETE_PENDING);
    // Even the version, which needs nothing from the printer, is refused while a removal is
    // pending.
    EXPECT_EQ(control(*file, IOCTL_RCPTUSB_GET_VERSION, {}, 4).status, STATUS_DELETE_PENDING);
    EXPECT_EQ(node->cancelRemove(), STATUS_SUCCESS);
    // Cancelling brings the interface back, and the file opened earlier keeps working.
    ASSERT_EQ(node->interfacePaths().size(), 1u);
    EXPECT_EQ(write(*file, "b").Status, STATUS_SUCCESS);
    auto second = open(u"\\XB");
    EXPECT_EQ(printer->received(kOut0), "ab");
}

TEST_F(RcptUsb, SleepTurnsTheDeviceOffAndARequestTurnsItOn)
{
    plug();
    EXPECT_EQ(node->devicePowerState(), PowerDeviceD0);
    auto file = open(u"\\XA");
    machine.setSystemPowerState(PowerSystemSleeping3);
    EXPECT_EQ(node->devicePowerState(), PowerDeviceD3);
    machine.setSystemPowerState(PowerSystemWorking);
    // Waking the system turns the device on without any request.
    EXPECT_EQ(node->devicePowerState(), PowerDeviceD0);
    EXPECT_EQ(write(*file, "awake").Status, STATUS_SUCCESS);

    machine.setSystemPowerState(PowerSystemSleeping3);
    EXPECT_EQ(node->devicePowerState(), PowerDeviceD3);
    // The system state is still asleep here, so it is the write that powers the device up.
    EXPECT_EQ(write(*file, " again").Status, STATUS_SUCCESS);
    EXPECT_EQ(node->devicePowerState(), PowerDeviceD0);
    EXPECT_EQ(printer->received(kOut0), "awake again");
    // Puts the machine back to work before TearDown removes the device.
    machine.setSystemPowerState(PowerSystemWorking);
}

TEST_F(RcptUsb, MalformedDescriptorsFailTheStart)
{
    const Bytes good = configurationWith(kPrinterEndpoints);
    // Takes a copy and overwrites just the total length, so the contents no longer match the
    // length claimed.
    auto withTotal = [](Bytes bytes, USHORT total) {
        bytes[2] = static_cast<UCHAR>(total);
        bytes[3] = static_cast<UCHAR>(total >> 8);
        return bytes;
    };
    // Cuts the descriptor and corrects the total length to match. The fault is then the descriptor
    // that runs over the end, not the total.
    auto truncated = [&](size_t length) {
        return withTotal(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)),
                         static_cast<USHORT>(length));
    };
    auto changed = [&](size_t offset, UCHAR value) {
        Bytes bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    // A complete header with total length 9 and nothing after it.
    const Bytes noInterface = {9, 2, 9, 0, 1, 1, 0, 0x80, 50};
    Bytes shortLength = kDevice;
    shortLength[0] = 8;
    // An interface can have at most 15 IN and 15 OUT endpoints besides endpoint 0, so 31 is one
    // too many. The length is consistent: 18 + 31 * 7 = 235.
    Bytes manyPipes = configurationWith(std::vector<Endpoint>(31, Endpoint{0x01, 2}));
    struct Case {
        const char* what;
        Bytes device;  // empty: the default device descriptor
        Bytes configuration;
    };
    // Offsets 0 and 1 are the header's length and type, 13 the endpoint count, 18 the first
    // endpoint descriptor's length and 25 the second's. A length of 0 matters most: a parser that
    // steps by it would never move on.
    const Case cases[] = {
        {"configuration shorter than its header", {}, {9, 2, 5, 0, 1, 1, 0, 0x80}},
        {"total length below the header", {}, withTotal(good, 5)},
        {"header length too short", {}, changed(0, 4)},
        {"not a configuration descriptor", {}, changed(1, 4)},
        {"total length beyond what the device sends", {}, withTotal(good, static_cast<USHORT>(good.size() + 20))},
        {"interface running past the end", {}, truncated(9 + 5)},
        {"endpoint running past the end", {}, truncated(good.size() - 3)},
        {"no interface", {}, noInterface},
        {"more pipes than endpoint descriptors", {}, changed(13, 6)},
        {"endpoint descriptor too short", {}, changed(18, 3)},
        {"descriptor of length 0", {}, changed(25, 0)},
        {"more pipes than an interface has", {}, manyPipes},
        {"device descriptor too short", {18, 1, 0, 2, 0, 0, 0, 64}, good},
        {"device descriptor with a short length", shortLength, good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // replug() cannot be used because plug() asserts a successful start. A device that failed
        // to start must still be removable, and TearDown finds memory left behind by any of these
        // failures.
        if (node != nullptr) {
            EXPECT_EQ(node->remove(), STATUS_SUCCESS);
        }
        node.reset();
        printer = std::make_shared<ScriptedUsbPrinter>();
        if (!c.device.empty())
            printer->setDeviceDescriptor(c.device);
        printer->setConfigurationDescriptor(c.configuration);
        node = bus->plug(*driver, printer);
        EXPECT_EQ(node->startStatus(), STATUS_DEVICE_DATA_ERROR);
    }
}

// ---- The application's way in ---------------------------------------------------------------

TEST_F(RcptUsb, AnApplicationFindsThePrinterByItsInterfaceClass)
{
    plug();
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_RCPTUSB, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    // The setup API checks cbSize, so it has to be set before the structure is passed.
    data.cbSize = sizeof(data);
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_RCPTUSB, 0, &data));
    DWORD size = 0;
    // The first call has no buffer and fails on purpose; it reports the size that the second call
    // needs.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(size);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
    // This is the size of the fixed structure, not of the buffer that also holds the path.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr));
    const std::u16string devicePath = detail->DevicePath;
    // Index 1 must not exist, as one printer offers one interface.
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_RCPTUSB, 1, &data));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));

    // The pair name is appended to the interface path to pick the pipes, as path() does for the
    // other tests.
    const std::u16string name = devicePath + RCPTUSB_PAIR0_NAME;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD count = 0;
    EXPECT_TRUE(WriteFile(file, "\x1b@Hi", 4, &count, nullptr));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(printer->received(kOut0), "\x1b@Hi");

    DWORD version = 0;
    EXPECT_TRUE(
        DeviceIoControl(file, IOCTL_RCPTUSB_GET_VERSION, nullptr, 0, &version, sizeof(version), &count, nullptr));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(version, RCPTUSB_VERSION);

    // Four bytes, two of them control characters, arrive unchanged; the second escape ends before
    // 'o', which is not a hexadecimal digit.
    printer->queueIn(kIn0, "\x10\x04ok");
    char answer[4] = {};
    EXPECT_TRUE(ReadFile(file, answer, sizeof(answer), &count, nullptr));
    EXPECT_EQ(std::string(answer, count), "\x10\x04ok");

    // Bit 0 of the status word is the error bit. The application sees the driver's
    // STATUS_DEVICE_OFF_LINE as the matching Win32 error code.
    printer->answerVendorIn(1, le16(0x0001));
    EXPECT_FALSE(WriteFile(file, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), RtlNtStatusToDosError(STATUS_DEVICE_OFF_LINE));
    EXPECT_TRUE(CloseHandle(file));
}

}  // namespace
