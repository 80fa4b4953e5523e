// Last error, time, heap, critical sections, handles, the machine folder and strings.
#include "platform/win32/internal.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

namespace kova::win32sim {

namespace {
// Gives Windows-style programs on Linux their basic calls: last error, handles, time, memory,
// locks, error texts and text formatting. Open objects live in one table: addObject takes
// ownership and returns a handle, findAnyObject looks it up, and CloseHandle ends in closeObject,
// which destroys the object. Names arrive as UTF-16; hostPath turns drive paths into folders below
// machineRoot, with help from narrow, widen and equalNoCase. A failing call leaves its reason in
// lastError, which is separate for each thread, so the caller must read it before another call on
// that thread replaces it.
thread_local DWORD lastError = 0;

// Guards the table returned by objects(); hold it around each use of that table.
std::mutex objectsMutex;
// The table owns the open objects. As a local static it is built on first use, so it does not
// depend on the order in which globals are initialised.
std::unordered_map<HANDLE, std::unique_ptr<Object>>& objects()
{
    static std::unordered_map<HANDLE, std::unique_ptr<Object>> table;
    return table;
}
}  // namespace

// A handle is the address of its object, so it is unique among open objects, but its value may
// come back for a later object once it is closed.
HANDLE addObject(std::unique_ptr<Object> object)
{
    std::lock_guard guard(objectsMutex);
    // Taken before the move below, which leaves object empty.
    HANDLE handle = object.get();
    objects().emplace(handle, std::move(object));
    return handle;
}

// Returns false for a handle that is not in the table, which includes one closed before. Lookup
// and removal share one lock, so two threads closing the same handle cannot both succeed.
bool closeObject(HANDLE handle)
{
    // Declared outside the locked block so that it is destroyed after the guard.
    std::unique_ptr<Object> doomed;
    {
        std::lock_guard guard(objectsMutex);
        auto it = objects().find(handle);
        if (it == objects().end())
            return false;
        doomed = std::move(it->second);
        objects().erase(it);
    }
    return true;  // destroyed outside the table lock: a destructor may take other locks
}

// The pointer is borrowed: the table keeps ownership, the lock is released on return, and closing
// the handle ends the object's life.
Object* findAnyObject(HANDLE handle)
{
    std::lock_guard guard(objectsMutex);
    auto it = objects().find(handle);
    return it == objects().end() ? nullptr : it->second.get();
}

// The first variable that is set and not empty decides, and the fallback is the user's data
// folder, or the current folder without HOME. With XDG_DATA_HOME=/data the result is
// /data/kova-win32. Nothing is created here.
std::filesystem::path machineRoot()
{
    if (const char* root = std::getenv("KOVA_WIN32_ROOT"); root && *root)
        return root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::filesystem::path(data) / "kova-win32";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".local/share/kova-win32";
}

// Maps "C:\Temp\a.txt" to drive_c/Temp/a.txt below machineRoot. A name without a drive letter only
// has its backslashes turned and is otherwise used as a host path.
std::filesystem::path hostPath(const std::u16string& name)
{
    std::string path = narrow(name);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        std::string drive = "drive_";
        drive += static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
        // Windows names do not depend on case: each part that does not exist as spelled takes the
        // spelling of an existing entry that differs only in case.
        std::filesystem::path resolved = machineRoot() / drive;
        std::error_code error;
        // relative_path drops the leading slash; joined with it, the part would count as absolute
        // and replace the drive folder.
        for (const auto& part : std::filesystem::path(path.substr(2)).relative_path()) {
            std::filesystem::path next = resolved / part;
            if (!std::filesystem::exists(next, error))
                for (std::filesystem::directory_iterator it(resolved, error), end; !error && it != end; it.increment(error))
                    if (equalNoCase(widen(it->path().filename().string()), widen(part.string()))) {
                        // An exact spelling was tried first, so this scan decides only when that
                        // does not exist.
                        next = it->path();
                        break;
                    }
            // When nothing matches, the part stays as spelled, so that a file about to be created
            // gets the name asked for.
            resolved = next;
        }
        return resolved;
    }
    return path;
}

// Decodes UTF-8 by hand into UTF-16. The lead byte gives the number of bytes that follow, and each
// of those adds six bits.
std::u16string widen(const std::string& utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        // Tests the top bits of the lead byte: 110 means one more byte, 1110 two, 11110 three.
        // Anything else from 0x80 up gives -1 and becomes the replacement character.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        char32_t code = 0xFFFD;  // a stray or cut-off byte reads as a replacement character
        if (extra >= 0 && i + extra < utf8.size()) {
            // The mask keeps the payload of the lead byte. For C3 A9, extra is 1 and the mask
            // 0x1F, so 3 shifted by six plus 0x29 gives 0xE9.
            code = extra == 0 ? c : c & (0x3F >> extra);
            for (int k = 1; k <= extra; ++k)
                code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            i += extra + 1;
        } else {
            // Steps over one byte only, so that decoding resumes at the next possible character.
            ++i;
        }
        if (code >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed: 0x1F600 leaves 0xF600, which splits into
            // D83D and DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

// The reverse of widen. A surrogate pair is joined into one code before encoding; an unpaired
// surrogate takes the three-byte branch, and widen turns it back into the same unit.
std::string narrow(const std::u16string& utf16)
{
    std::string out;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t code = utf16[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// Waits until no other holder has the named lock file, then keeps it until destruction. The folder
// is made first, because open creates the file but not its parents.
MachineLock::MachineLock(const std::string& name)
{
    std::filesystem::create_directories(machineRoot());
    // O_CLOEXEC keeps a started program from inheriting the descriptor and, with it, the lock.
    fd_ = ::open((machineRoot() / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
}

MachineLock::~MachineLock()
{
    // Closing the descriptor also releases the flock; the file itself stays for the next holder.
    if (fd_ >= 0)
        ::close(fd_);
}

// A file that is missing or cannot be opened reads as an empty string, just like an empty file.
std::string readMachineFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes a neighbouring ".new" file and renames it over the target, so a reader sees either the
// old text or the new, not a half-written one. On failure the old file is left as it was.
bool writeMachineFile(const std::filesystem::path& path, const std::string& text)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::filesystem::path temporary = path;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Forces buffered bytes out, so that a full disk shows in the test below. A folder that
        // could not be created also ends there, since the open has then failed.
        out.flush();
        if (!out)
            return false;
    }
    // The stream is closed by now, and rename sets error afresh, so the result does not depend on
    // create_directories.
    std::filesystem::rename(temporary, path, error);
    return !error;
}

// Never returns ERROR_SUCCESS, even for 0 or an unlisted value, so a failed system call cannot
// pass for a success.
DWORD errorFromErrno(int error)
{
    switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EBUSY: return ERROR_BUSY;
    case EIO: return ERROR_GEN_FAILURE;
    default: return ERROR_GEN_FAILURE;
    }
}

// Changes only a to z and keeps the length. An accented letter stays as it is, so two names
// differing in its case count as different, here and wherever upper makes a table key.
std::u16string upper(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

bool equalNoCase(const std::u16string& a, const std::u16string& b)
{
    return upper(a) == upper(b);
}

// Defaults for a device that does not override them: the request is refused, and returned is
// cleared because the caller may pass it on.
DWORD DeviceFile::control(DWORD, const void*, DWORD, void*, DWORD, DWORD& returned)
{
    returned = 0;
    return ERROR_INVALID_FUNCTION;
}
DWORD DeviceFile::getState(DCB&) { return ERROR_INVALID_FUNCTION; }
DWORD DeviceFile::setState(const DCB&) { return ERROR_INVALID_FUNCTION; }
DWORD DeviceFile::getTimeouts(COMMTIMEOUTS&) { return ERROR_INVALID_FUNCTION; }
DWORD DeviceFile::setTimeouts(const COMMTIMEOUTS&) { return ERROR_INVALID_FUNCTION; }
DWORD DeviceFile::setQueues(DWORD, DWORD) { return ERROR_INVALID_FUNCTION; }
DWORD DeviceFile::clearErrors(DWORD&) { return ERROR_INVALID_FUNCTION; }

}  // namespace kova::win32sim

using namespace kova::win32sim;

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

// Milliseconds cut to 32 bits, so the count wraps to 0 after about 49.7 days. Unsigned subtraction
// of two readings still gives the right interval across one wrap.
DWORD GetTickCount()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The kernel's thread number, which differs between processes too, unlike a pthread_t.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

HLOCAL LocalAlloc(UINT flags, std::size_t bytes)
{
    // A request for 0 bytes gets one, so that a null result can only mean that memory ran out.
    void* memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!memory)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

// Null is accepted, and the null result is the Windows sign of success.
HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

// Recursive, since a Windows critical section may be entered again by the thread that owns it;
// each entry needs its own leave. The mutex is on the heap until DeleteCriticalSection.
void InitializeCriticalSection(CRITICAL_SECTION* section) { section->lock = new std::recursive_mutex; }
void EnterCriticalSection(CRITICAL_SECTION* section) { static_cast<std::recursive_mutex*>(section->lock)->lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { static_cast<std::recursive_mutex*>(section->lock)->unlock(); }
void DeleteCriticalSection(CRITICAL_SECTION* section)
{
    delete static_cast<std::recursive_mutex*>(section->lock);
    section->lock = nullptr;
}

BOOL InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* descriptor, DWORD revision)
{
    if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *descriptor = SECURITY_DESCRIPTOR{static_cast<BYTE>(revision), FALSE, nullptr};
    return TRUE;
}

// Keeps the pointer without copying the list, so the list must live as long as the descriptor is
// used. The revision test rejects a descriptor that was not initialised to the expected revision.
BOOL SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* descriptor, BOOL present, void* dacl, BOOL)
{
    if (!descriptor || descriptor->revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    descriptor->daclPresent = present;
    descriptor->dacl = dacl;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    if (!closeObject(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

int lstrlenW(LPCWSTR text) { return text ? static_cast<int>(std::u16string_view(text).size()) : 0; }

// Null compares as empty. Letters are compared as capitals, by code unit, so an underscore (0x5F)
// sorts after Z (0x5A).
int lstrcmpiW(LPCWSTR a, LPCWSTR b)
{
    std::u16string x = upper(a ? a : u""), y = upper(b ? b : u"");
    return x < y ? -1 : x == y ? 0 : 1;
}

namespace {
// Our wording of the system's texts for the errors these programs meet.
const std::map<DWORD, std::u16string>& systemTexts()
{
    static const std::map<DWORD, std::u16string> texts{
        {ERROR_FILE_NOT_FOUND, u"The file cannot be found.\r\n"},
        {ERROR_PATH_NOT_FOUND, u"The path cannot be found.\r\n"},
        {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
        {ERROR_INVALID_HANDLE, u"The handle is not valid.\r\n"},
        {ERROR_NOT_ENOUGH_MEMORY, u"There is not enough memory for this command.\r\n"},
        {ERROR_NOT_READY, u"The device is not ready.\r\n"},
        {ERROR_MOD_NOT_FOUND, u"The module cannot be found.\r\n"},
        {ERROR_OUT_OF_PAPER, u"The printer is out of paper.\r\n"},
        {ERROR_WRITE_FAULT, u"The device cannot be written to.\r\n"},
        {ERROR_READ_FAULT, u"The device cannot be read from.\r\n"},
        {ERROR_GEN_FAILURE, u"A device attached to the system is not working.\r\n"},
        {ERROR_SHARING_VIOLATION, u"The file is in use by another process.\r\n"},
        {ERROR_PRINT_CANCELLED, u"The print job was cancelled.\r\n"},
        {ERROR_FILE_EXISTS, u"The file exists.\r\n"},
        {ERROR_INVALID_PARAMETER, u"The parameter is not valid.\r\n"},
        {ERROR_DISK_FULL, u"There is not enough space on the disk.\r\n"},
        {ERROR_INVALID_NAME, u"The file name or folder name is not valid.\r\n"},
        {ERROR_BUSY, u"The resource is in use.\r\n"},
    };
    return texts;
}

// Writes digits from the last to the first, then pads to width; a longer number is not cut. 255 in
// base 16 with capitals, width 4 and pad 0 gives 00FF.
void appendNumber(std::u16string& out, unsigned long long value, int base, bool capitals, bool negative,
                  std::size_t width, char16_t pad, bool left)
{
    std::u16string digits;
    // A do loop, so that zero still yields one digit.
    do {
        int digit = static_cast<int>(value % base);
        digits.insert(digits.begin(), static_cast<char16_t>(digit < 10 ? u'0' + digit : (capitals ? u'A' : u'a') + digit - 10));
        value /= base;
    } while (value);
    if (negative)
        digits.insert(digits.begin(), u'-');
    // Padding on the right is always spaces, since zeros there would change the number.
    std::u16string padding(digits.size() < width ? width - digits.size() : 0, left ? u' ' : pad);
    out += left ? digits + padding : padding + digits;
}
}  // namespace

// Returns the length without the terminator, or 0 with the last error set. "Access is denied."
// with its line end has 19 characters, so size must be at least 20.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*)
{
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto it = systemTexts().find(messageId);
    if (it == systemTexts().end()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    if (it->second.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(it->second.begin(), it->second.end(), buffer);
    buffer[it->second.size()] = 0;
    return static_cast<DWORD>(it->second.size());
}

// Formats into a string first and cuts the result to 1023 units plus terminator. The caller's
// buffer must have room for that or for the longest text the format can give.
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list arguments)
{
    constexpr std::size_t limit = 1024;
    std::u16string out;
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        ++p;
        bool left = false;
        char16_t pad = u' ';
        if (*p == u'-') {
            left = true;
            ++p;
        }
        // Tested before the width, whose loop would otherwise take the zero as a plain digit.
        // "%04x" with 255 gives 00ff.
        if (*p == u'0') {
            pad = u'0';
            ++p;
        }
        std::size_t width = 0;
        while (*p >= u'0' && *p <= u'9')
            width = width * 10 + (*p++ - u'0');
        bool longArgument = false;
        if (*p == u'l') {
            longArgument = true;
            ++p;
        }
        switch (*p) {
        case u's': {
            const char16_t* text = va_arg(arguments, const char16_t*);
            std::u16string value = text ? text : u"(null)";
            std::u16string padding(value.size() < width ? width - value.size() : 0, u' ');
            out += left ? value + padding : padding + value;
            break;
        }
        // Variadic calls pass a character as int, so it must be read as one.
        case u'c': out += static_cast<char16_t>(va_arg(arguments, int)); break;
        case u'd':
        case u'i': {
            long long value = longArgument ? va_arg(arguments, long) : va_arg(arguments, int);
            // Converted to unsigned before the minus, so that the most negative value does not
            // overflow.
            appendNumber(out, value < 0 ? -static_cast<unsigned long long>(value) : value, 10, false, value < 0, width, pad, left);
            break;
        }
        case u'u':
        case u'x':
        case u'X': {
            unsigned long long value = longArgument ? va_arg(arguments, unsigned long) : va_arg(arguments, unsigned);
            appendNumber(out, value, *p == u'u' ? 10 : 16, *p == u'X', false, width, pad, left);
            break;
        }
        case u'%': out += u'%'; break;
        // Steps back so that the loop's own ++p lands on the terminator again rather than beyond
        // it.
        case 0: --p; break;  // a lone % at the end is dropped
        // An unknown letter is copied without its percent sign and takes no argument.
        default: out += *p; break;
        }
    }
    if (out.size() >= limit)
        out.resize(limit - 1);
    std::copy(out.begin(), out.end(), buffer);
    buffer[out.size()] = 0;
    return static_cast<int>(out.size());
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = wvsprintfW(buffer, format, arguments);
    va_end(arguments);
    return length;
}
