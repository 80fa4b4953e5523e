/*
 * Exercises a USB receipt printer through its Windows driver, as the command line asks.
 * parseOptions fills an Options and run carries it out: it finds the printer's interface path,
 * appends the pipe's name, opens the result and hands the handle to a Pipe. The step functions
 * send their requests through that Pipe, print what they find on one stream and their failures on
 * the other, and return false to keep later steps from running. The last Win32 error is read
 * before any other Win32 call can replace it.
 */
#include "printer/tools/rcptusbtest/app.h"

#include "platform/win32/setupapi.h"
#include "printer/usb/rcptusbioctl.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <vector>

namespace rcptusbtest {
namespace {

constexpr const char* kName = "rcptusbtest: ";
// The upper limit of --read, and so of the buffer that readBytes allocates.
constexpr DWORD kLongestRead = 65536;

// Win32 errors the driver's statuses become that win32.h does not name.
constexpr DWORD kErrorBadCommand = 22;
constexpr DWORD kErrorCrc = 23;
constexpr DWORD kErrorSemTimeout = 121;
constexpr DWORD kErrorOperationAborted = 995;
constexpr DWORD kErrorDeviceNotConnected = 1167;
constexpr DWORD kErrorNoSystemResources = 1450;
constexpr DWORD kErrorDeviceRemoved = 1617;

// What an error means for a request to this driver, followed by its number.
std::string failure(DWORD error)
{
    struct Meaning {
        DWORD error;
        const char* text;
    };
    static constexpr Meaning meanings[] = {
        {ERROR_INVALID_FUNCTION, "request not supported"},
        {ERROR_FILE_NOT_FOUND, "device not found"},
        {ERROR_ACCESS_DENIED, "device being removed"},
        {ERROR_INVALID_HANDLE, "not possible on this pipe"},
        {ERROR_NOT_READY, "printer off line"},
        {kErrorBadCommand, "device not started"},
        {kErrorCrc, "device data error"},
        {ERROR_GEN_FAILURE, "transfer failed"},
        {ERROR_NOT_SUPPORTED, "not supported"},
        {ERROR_INVALID_PARAMETER, "request refused by the driver"},
        {kErrorSemTimeout, "timed out"},
        {ERROR_INSUFFICIENT_BUFFER, "buffer too small"},
        {ERROR_BUSY, "printer busy"},
        {ERROR_MORE_DATA, "more data than the buffer holds"},
        {kErrorOperationAborted, "cancelled"},
        {kErrorDeviceNotConnected, "printer not connected"},
        {kErrorNoSystemResources, "pipe in use or not on this printer"},
        {kErrorDeviceRemoved, "printer removed"},
    };
    // Stays for an error missing from the table, so the number at the end is then the only clue. A
    // listed one reads, for example, "device data error (23)".
    const char* text = "Win32 error";
    for (const Meaning& meaning : meanings)
        if (meaning.error == error)
            text = meaning.text;
    return std::string(text) + " (" + std::to_string(error) + ")";
}

// The width is a minimum: 0x1F with 4 digits gives 0x001F, and a longer value is shown whole.
std::string hex(DWORD value, int digits)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << std::setw(digits) << std::setfill('0') << value;
    return text.str();
}

// UTF-16 as the printer and the driver give it, as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate counts only with a low one right after it, and the pair takes two units
        // of the text. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The bound on i + 1
        // comes first, so a high surrogate at the very end falls through to the replacement
        // character.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A decimal number from `lowest` to `highest`, digits only.
std::optional<DWORD> number(const std::string& text, DWORD lowest, DWORD highest)
{
    // Ten digits are enough for 4294967295 and cannot overflow stoull, so it does not throw. Signs
    // and blanks, which stoull would accept, are refused here; a value such as 9999999999 gets
    // past this line and fails the range test.
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const unsigned long long value = std::stoull(text);
    if (value < lowest || value > highest)
        return std::nullopt;
    return static_cast<DWORD>(value);
}

// "XA", "XB" or "PIPE" and a decimal number, in any case, as the file name to open.
std::optional<std::u16string> pipeName(std::string text)
{
    // The characters go through unsigned char because toupper is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The length test refuses a bare "PIPE". The number itself has no limit here, so whether such
    // a pipe exists shows only when it is opened.
    const bool single = text.size() > 4 && text.starts_with("PIPE") &&
                        std::all_of(text.begin() + 4, text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (text != "XA" && text != "XB" && !single)
        return std::nullopt;
    // Only ASCII is left at this point, so each char widens to one UTF-16 unit. "xb" becomes \XB.
    return u"\\" + std::u16string(text.begin(), text.end());
}

// Status word, time-outs and time-out status are used only on a pair, and this test decides that
// for parseOptions and run alike. It compares exactly, which works because pipeName has already
// put the name in upper case.
bool onPair(const Options& options)
{
    return options.pipe == RCPTUSB_PAIR0_NAME || options.pipe == RCPTUSB_PAIR1_NAME;
}

// Owns a device information set, so that each early return of firstPrinterPath releases it. It
// cannot be copied, as two owners would destroy the set twice.
class DeviceList {
public:
    explicit DeviceList(HDEVINFO set) : set_(set) {}
    ~DeviceList()
    {
        if (set_ != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(set_);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    HDEVINFO get() const { return set_; }

private:
    HDEVINFO set_;
};

// The interface path of the first printer of the driver's class.
std::optional<std::u16string> firstPrinterPath(std::ostream& err)
{
    const DeviceList list(
        SetupDiGetClassDevsW(&GUID_DEVINTERFACE_RCPTUSB, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (list.get() == INVALID_HANDLE_VALUE) {
        err << kName << "listing the printers failed: " << failure(GetLastError()) << '\n';
        return std::nullopt;
    }
    SP_DEVICE_INTERFACE_DATA data{};
    // SetupDi tells the record's version by cbSize and refuses the call when it is not set.
    data.cbSize = sizeof(data);
    // Index 0 asks for the first interface only. Running out of items at once means that no
    // printer is there, which gets its own message.
    if (!SetupDiEnumDeviceInterfaces(list.get(), nullptr, &GUID_DEVINTERFACE_RCPTUSB, 0, &data)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NO_MORE_ITEMS)
            err << kName << "no USB receipt printer is present\n";
        else
            err << kName << "listing the printers failed: " << failure(error) << '\n';
        return std::nullopt;
    }
    DWORD size = 0;
    // The call with no buffer is meant to fail with ERROR_INSUFFICIENT_BUFFER and give the size
    // needed; any other outcome is an error. The size must also cover the fixed record, since
    // cbSize is written into the buffer below.
    if (SetupDiGetDeviceInterfaceDetailW(list.get(), &data, nullptr, 0, &size, nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        err << kName << "asking the printer's path length failed: " << failure(GetLastError()) << '\n';
        return std::nullopt;
    }
    // DWORDs, so that the detail record in it is aligned.
    std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
    // This is the size of the fixed record, not of the buffer, whose size is passed as an
    // argument.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(list.get(), &data, detail, size, nullptr, nullptr)) {
        err << kName << "asking the printer's path failed: " << failure(GetLastError()) << '\n';
        return std::nullopt;
    }
    // The path ends at its NUL or at the end of the buffer, whichever comes first.
    const std::size_t room = (size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(WCHAR);
    return std::u16string(detail->DevicePath, std::find(detail->DevicePath, detail->DevicePath + room, u'\0'));
}

// The pipe opened, with its requests; failures are told on `err` under what was being done.
class Pipe {
public:
    // Takes ownership of an open handle and closes it at the end, so the caller must neither close
    // it nor pass INVALID_HANDLE_VALUE. The stream is only referred to and must outlive the Pipe.
    Pipe(HANDLE file, std::ostream& err) : file_(file), err_(err) {}
    ~Pipe() { CloseHandle(file_); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    HANDLE file() const { return file_; }

    // Sends one request and waits for it, as no OVERLAPPED is given. `what` begins the message
    // "... failed", so it is worded as an activity. `returned` is the number of bytes that came
    // back; callers that expect a record of fixed size compare it themselves.
    bool control(const char* what, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned)
    {
        returned = 0;
        // DeviceIoControl takes its input through a pointer to non-const, hence the cast.
        if (DeviceIoControl(file_, code, const_cast<void*>(in), inSize, out, outSize, &returned, nullptr))
            return true;
        err_ << kName << what << " failed: " << failure(GetLastError()) << '\n';
        return false;
    }

    // A 16-bit answer, which the driver gives zero-extended into the 4 bytes offered.
    bool word(const char* what, DWORD code, DWORD& value)
    {
        // Cleared first, so that bytes the driver does not fill read as zero.
        value = 0;
        DWORD returned = 0;
        return control(what, code, nullptr, 0, &value, sizeof(value), returned);
    }

    // The record always comes whole; anything else is told as a failure.
    bool timeouts(const char* what, RCPTUSB_TIMEOUTS& timeouts)
    {
        timeouts = RCPTUSB_TIMEOUTS{};
        DWORD returned = 0;
        if (!control(what, IOCTL_RCPTUSB_GET_TIMEOUTS, nullptr, 0, &timeouts, sizeof(timeouts), returned))
            return false;
        if (returned == sizeof(timeouts))
            return true;
        err_ << kName << what << " gave " << returned << " bytes of the " << sizeof(timeouts) << "-byte record\n";
        return false;
    }

    std::ostream& err() const { return err_; }

private:
    HANDLE file_;
    std::ostream& err_;
};

// The string descriptors of IOCTL_RCPTUSB_GET_STRING_DESCRIPTORS, one after the other: each is its
// length, type 3 and UTF-16LE text. Nothing when a length does not fit what arrived; `bad` is
// then the offset of the descriptor that does not.
std::optional<std::vector<std::u16string>> splitStrings(const BYTE* bytes, DWORD size, DWORD& bad)
{
    std::vector<std::u16string> texts;
    // The step is the descriptor's own length. The test below lets no length under 2 through, so
    // the loop always moves forward.
    for (DWORD at = 0; at < size; at += bytes[at]) {
        const DWORD length = bytes[at];
        // The order matters: the type byte is read only once the length is known to be at least 2
        // and to fit in what is left. For 04 03 41 00 06 03 42 00 43 00 the offsets are 0 and 4,
        // and the texts "A" and "BC".
        if (length < 2 || length % 2 != 0 || length > size - at || bytes[at + 1] != 3) {
            bad = at;
            return std::nullopt;
        }
        std::u16string text;
        // The length is even, so bytes[i + 1] still belongs to this descriptor.
        for (DWORD i = at + 2; i < length + at; i += 2)
            text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        texts.push_back(text);
    }
    return texts;
}

// The manufacturer, product and serial strings the device descriptor names. The driver leaves out
// descriptors the printer did not give, so positions match indexes only when all arrived. Strings
// that cannot be read or placed are told as such and the step goes on: the printer gave them so.
bool showStrings(Pipe& pipe, const BYTE (&device)[18], std::ostream& out)
{
    struct Field {
        const char* label;
        BYTE index;
    };
    const Field fields[] = {{"manufacturer", device[14]}, {"product", device[15]}, {"serial number", device[16]}};
    // Index 0 means that the printer has no such string. When all three are 0, nothing is asked,
    // and the empty `texts` is not touched below.
    const BYTE highest = std::max({device[14], device[15], device[16]});
    std::vector<std::u16string> texts;
    if (highest != 0) {
        BYTE bytes[1024];
        DWORD returned = 0;
        if (!pipe.control("asking the string descriptors", IOCTL_RCPTUSB_GET_STRING_DESCRIPTORS, nullptr, 0, bytes,
                          sizeof(bytes), returned))
            return false;
        DWORD bad = 0;
        // The count is held to the buffer's size, so the split cannot run past the array whatever
        // the driver reports.
        auto split = splitStrings(bytes, std::min<DWORD>(returned, sizeof(bytes)), bad);
        if (!split) {
            out << "strings: malformed string descriptor at byte " << bad << '\n';
            return true;
        }
        // Descriptor 0, the list of languages, counts too: indexes 1, 2 and 3 need four
        // descriptors. With exactly that many, a string's index is its position in the list, and
        // the lookups below stay in range.
        if (split->size() != highest + 1u) {
            out << "strings: " << split->size() << " of the " << highest + 1
                << " string descriptors arrived, so they cannot be matched to their indexes\n";
            return true;
        }
        texts = *split;
    }
    for (const Field& field : fields)
        out << field.label << ": " << (field.index == 0 ? "(none)" : '"' + utf8(texts[field.index]) + '"') << '\n';
    return true;
}

// Asks one thing after the other and stops at the first request that fails; what was printed
// before stays. The status word belongs to a pair, so a single pipe is not asked for it.
bool showInfo(Pipe& pipe, bool pair, std::ostream& out)
{
    DWORD value = 0;
    if (!pipe.word("asking the driver's version", IOCTL_RCPTUSB_GET_VERSION, value))
        return false;
    out << "driver version: " << value << '\n';
    if (!pipe.word("asking the device mode", IOCTL_RCPTUSB_GET_DEVICE_MODE, value))
        return false;
    out << "device mode: " << value << '\n';
    if (pair) {
        if (!pipe.word("asking the status word", IOCTL_RCPTUSB_GET_STATUS_WORD, value))
            return false;
        out << "status word: " << hex(value, 4) << '\n';
    }
    BYTE device[18] = {};
    DWORD returned = 0;
    if (!pipe.control("asking the device descriptor", IOCTL_RCPTUSB_GET_DEVICE_DESCRIPTOR, nullptr, 0, device,
                      sizeof(device), returned))
        return false;
    // A USB device descriptor is 18 bytes long, says so in its first byte and has type 1 in its
    // second. The fields below are read only when all three agree. The unary plus prints the bytes
    // as numbers instead of characters.
    if (returned != sizeof(device) || device[0] != sizeof(device) || device[1] != 1) {
        pipe.err() << kName << "the device descriptor is malformed (" << returned << " bytes, length " << +device[0]
                   << ", type " << +device[1] << ")\n";
        return false;
    }
    // Both ids are stored low byte first: 34 12 is shown as 0x1234.
    out << "vendor id: " << hex(device[8] | device[9] << 8, 4) << ", product id: " << hex(device[10] | device[11] << 8, 4)
        << '\n';
    return showStrings(pipe, device, out);
}

// Sets the constant parts of the pair's time-outs, keeping the per-byte parts, and shows what the
// driver made of them.
bool setTimeouts(Pipe& pipe, const ConstantTimeouts& constants, std::ostream& out)
{
    RCPTUSB_TIMEOUTS timeouts{};
    // The driver takes the record as a whole, so the current one is read first; otherwise the
    // per-byte parts would be sent as zeros.
    if (!pipe.timeouts("reading the time-outs", timeouts))
        return false;
    timeouts.ReadConstantMs = constants.readMs;
    timeouts.WriteConstantMs = constants.writeMs;
    DWORD returned = 0;
    if (!pipe.control("setting the time-outs", IOCTL_RCPTUSB_SET_TIMEOUTS, &timeouts, sizeof(timeouts), nullptr, 0,
                      returned))
        return false;
    // The same record is filled again, so the line below shows the driver's values and not the
    // ones that were asked for.
    if (!pipe.timeouts("reading the time-outs back", timeouts))
        return false;
    out << "time-outs: read " << timeouts.ReadConstantMs << " ms + " << timeouts.ReadPerByteMs << " ms a byte, write "
        << timeouts.WriteConstantMs << " ms + " << timeouts.WritePerByteMs << " ms a byte\n";
    return true;
}

// Sends the whole file in one WriteFile call and succeeds only when the printer took every byte.
// The file is read into memory completely before anything is sent, so an unreadable one leaves the
// printer untouched.
bool writeFile(Pipe& pipe, const std::string& path, bool pair, std::ostream& out)
{
    std::error_code sizeError;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
    // WriteFile counts in a DWORD, so a larger size would be cut off by the cast below.
    if (!sizeError && fileSize > 0xFFFFFFFF) {
        pipe.err() << kName << path << " is too large for one write\n";
        return false;
    }
    // After an error file_size gives the largest possible value, which must not be used as a
    // length; the error itself is reported below.
    std::string data(sizeError ? 0 : fileSize, '\0');
    std::ifstream in(path, std::ios::binary);
    if (sizeError || !in.read(data.data(), static_cast<std::streamsize>(data.size()))) {
        pipe.err() << kName << "cannot read " << path << '\n';
        return false;
    }
    const auto size = static_cast<DWORD>(data.size());
    DWORD returned = 0;
    // A pair's write that runs out of time would otherwise end as a success whose count holds
    // the time-out's account; as a failure it is told as one.
    const BYTE timeoutStatus = RCPTUSB_TIMEOUT_STATUS_IO_TIMEOUT;
    if (pair && !pipe.control("choosing the time-out status", IOCTL_RCPTUSB_SET_TIMEOUT_STATUS, &timeoutStatus,
                              sizeof(timeoutStatus), nullptr, 0, returned))
        return false;
    DWORD written = 0;
    if (!WriteFile(pipe.file(), data.data(), size, &written, nullptr)) {
        // Kept now, because the output and the request below may change the last error, and the
        // value is needed for both.
        const DWORD error = GetLastError();
        pipe.err() << kName << "writing " << path << " failed: " << failure(error) << '\n';
        // A value of 0x02000018 means 512 bytes and status word 0x0018. The count wraps, so 70000
        // bytes would show as 4464. This request only adds detail: the write has failed whether or
        // not it is answered.
        DWORD last = 0;
        // The driver keeps how far a timed-out write got (bytes in the high 16 bits) and the
        // printer's extended status word (the low 16 bits).
        if (pair && error == kErrorSemTimeout &&
            pipe.control("asking the last transfer", IOCTL_RCPTUSB_GET_LAST_TRANSFER, nullptr, 0, &last, sizeof(last),
                         returned))
            pipe.err() << kName << "before the time-out the printer took " << (last >> 16)
                       << " bytes (counted modulo 65536); extended status word " << hex(last & 0xFFFF, 4) << '\n';
        return false;
    }
    out << "wrote " << written << " of " << size << " bytes\n";
    // WriteFile can succeed with a smaller count; that is a failed step here.
    if (written != size) {
        pipe.err() << kName << "the printer took only " << written << " of the " << size << " bytes\n";
        return false;
    }
    return true;
}

// Asks once for up to `length` bytes. A shorter answer is a success, and so is an empty one, which
// prints just "read 0 bytes".
bool readBytes(Pipe& pipe, DWORD length, std::ostream& out)
{
    std::vector<BYTE> buffer(length);
    DWORD received = 0;
    if (!ReadFile(pipe.file(), buffer.data(), length, &received, nullptr)) {
        pipe.err() << kName << "reading failed: " << failure(GetLastError()) << '\n';
        return false;
    }
    // The hex format is set on a stream of its own, so `out` keeps printing decimal numbers.
    std::ostringstream bytes;
    bytes << std::hex << std::uppercase << std::setfill('0');
    // The width applies to one output only and is set again for each byte. The answer READY shows
    // as "read 5 bytes: 52 45 41 44 59".
    for (DWORD i = 0; i < std::min(received, length); ++i)
        bytes << (i == 0 ? ": " : " ") << std::setw(2) << +buffer[i];
    out << "read " << received << " bytes" << bytes.str() << '\n';
    return true;
}

}  // namespace

// Reads the arguments from left to right; when an option with a value is repeated, the last one
// counts. --help does not end the reading, so a mistake after it is still an error.
std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (option == "--info") {
            options.info = true;
            continue;
        }
        // Unknown names are refused before a value is looked for, so a misspelt last option is not
        // reported as lacking one.
        if (option != "--driver" && option != "--pipe" && option != "--write" && option != "--read" &&
            option != "--timeouts") {
            error = "unknown option " + option;
            return std::nullopt;
        }
        if (i + 1 == argc) {
            error = option + " needs a value";
            return std::nullopt;
        }
        // The next argument is taken as the value even if it looks like an option: "--write
        // --info" names a file called --info.
        const std::string value = argv[++i];
        if (option == "--driver") {
            options.driver = value;
        } else if (option == "--write") {
            options.writeFile = value;
        } else if (option == "--pipe") {
            auto name = pipeName(value);
            if (!name) {
                error = "--pipe takes XA, XB or PIPEn, not " + value;
                return std::nullopt;
            }
            options.pipe = *name;
        } else if (option == "--read") {
            options.readLength = number(value, 1, kLongestRead);
            if (!options.readLength) {
                error = "--read takes a byte count from 1 to " + std::to_string(kLongestRead) + ", not " + value;
                return std::nullopt;
            }
        } else {
            // "500,2000" splits at 3 into 500 and 2000. A missing comma leaves both numbers unset,
            // and an empty side fails in number(), so every malformed value ends in the same
            // message.
            const std::size_t comma = value.find(',');
            std::optional<DWORD> readMs;
            std::optional<DWORD> writeMs;
            if (comma != std::string::npos) {
                readMs = number(value.substr(0, comma), 0, 0xFFFFFFFF);
                writeMs = number(value.substr(comma + 1), 0, 0xFFFFFFFF);
            }
            if (!readMs || !writeMs) {
                error = "--timeouts takes R,W in milliseconds, not " + value;
                return std::nullopt;
            }
            options.timeouts = ConstantTimeouts{*readMs, *writeMs};
        }
    }
    // Tested after the loop, so --pipe may come before or after --timeouts.
    if (options.timeouts && !onPair(options)) {
        error = "--timeouts needs a pipe pair (XA or XB)";
        return std::nullopt;
    }
    // --driver and --pipe only choose what to work with and are no steps, so --info is added when
    // they stand alone.
    if (!options.timeouts && !options.writeFile && !options.readLength)
        options.info = true;
    return options;
}

int run(const Options& options, std::ostream& out, std::ostream& err)
{
    const std::optional<std::u16string> path = firstPrinterPath(err);
    if (!path)
        return 1;
    // The driver sees the part behind the interface path as the file name, which selects the pipe.
    const std::u16string name = *path + options.pipe;
    // Share mode 0 asks for sole use of the pipe. Without FILE_FLAG_OVERLAPPED every read, write
    // and request waits for its end, which Pipe and the steps rely on.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        err << kName << "cannot open " << utf8(name) << ": " << failure(GetLastError()) << '\n';
        return 1;
    }
    Pipe pipe(file, err);
    out << "printer: " << utf8(name) << '\n';
    const bool pair = onPair(options);
    // The && chain is the order of the steps: one that was not asked for counts as done, and the
    // first that returns false keeps the rest from running.
    const bool done = (!options.info || showInfo(pipe, pair, out)) &&
                      (!options.timeouts || setTimeouts(pipe, *options.timeouts, out)) &&
                      (!options.writeFile || writeFile(pipe, *options.writeFile, pair, out)) &&
                      (!options.readLength || readBytes(pipe, *options.readLength, out));
    return done ? 0 : 1;
}

}  // namespace rcptusbtest
