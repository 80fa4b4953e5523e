// File expansion. An "SZDD" file: the 8-byte signature, the algorithm 'A', the name's replaced
// last character, the expanded size (32 bits, little-endian), then LZSS data: a flag byte whose
// bits (lowest first) say whether the next item is a literal byte (1) or a two-byte reference
// (0: 12-bit window position, 4-bit length - 3) into a 4096-byte window of spaces that starts
// filling at position 4080.
#include "platform/win32/internal.h"

#include <fstream>

namespace kova::win32sim {
namespace {

// Held as char, like the elements of a std::string, so the bytes above 0x7F compare equal whether
// or not char is signed.
constexpr char signature[] = {'S', 'Z', 'D', 'D', '\x88', '\xF0', '\x27', '\x33'};
// 8 signature bytes + algorithm + replaced character + 4 size bytes.
constexpr std::size_t headerSize = 14;

// What a handle stands for: a path and a direction. No file stays open between calls; LZCopy opens
// both by path.
struct LzFile {
    std::filesystem::path path;
    bool writing;
};
// Guards both lzFiles and nextLzHandle.
std::mutex lzMutex;
std::map<INT, LzFile> lzFiles;
// Counts up from 1 and is not reused after LZClose, so a handle differs from the negative LZERROR
// codes.
INT nextLzHandle = 1;

// Also guarantees a complete header, which lets callers index bytes 8 to 13 unchecked. Anything
// else counts as a plain file.
bool compressed(const std::string& bytes)
{
    return bytes.size() >= headerSize && std::equal(std::begin(signature), std::end(signature), bytes.begin());
}

// Needs input that passed compressed(). Sets error only when it returns nullopt.
std::optional<std::string> expand(const std::string& bytes, INT& error)
{
    if (bytes[8] != 'A') {
        error = LZERROR_UNKNOWNALG;
        return std::nullopt;
    }
    std::uint32_t size = 0;
    // Starts at the highest byte: 00 10 00 00 gives 0x1000, 4096 bytes. The cast stops bytes above
    // 0x7F from being sign-extended.
    for (int i = 3; i >= 0; --i)
        size = size << 8 | static_cast<unsigned char>(bytes[10 + i]);
    std::string window(4096, ' ');
    std::size_t position = 4080;
    std::string out;
    std::size_t in = headerSize;
    // Every output byte also enters the window, where later references can find it; the mask wraps
    // 4095 to 0.
    auto put = [&](char c) {
        out += c;
        window[position] = c;
        position = (position + 1) & 4095;
    };
    // Both loops test the size because the last flag byte may have bits left over once the output
    // is complete.
    while (in < bytes.size() && out.size() < size) {
        auto flags = static_cast<unsigned char>(bytes[in++]);
        for (int bit = 0; bit < 8 && in < bytes.size() && out.size() < size; ++bit) {
            if (flags & (1 << bit)) {
                put(bytes[in++]);
                continue;
            }
            // Half a reference yields no output, so the size check below fails.
            if (in + 1 >= bytes.size())
                break;
            auto low = static_cast<unsigned char>(bytes[in]), high = static_cast<unsigned char>(bytes[in + 1]);
            in += 2;
            // Bytes F0 F1 give position 0x0F0 | 0xF00 = 4080 and length 1 + 3 = 4.
            std::size_t from = low | (high & 0xF0) << 4;
            // Must go byte by byte, since a reference may overlap its own output: after a first
            // literal "a" at 4080, four bytes from 4080 read back "aaaa".
            for (int n = 0; n < (high & 0x0F) + 3; ++n)
                put(window[(from + n) & 4095]);
        }
    }
    // A last reference that runs past the size is refused here too.
    if (out.size() != size) {
        error = LZERROR_READ;  // the data ends before the size it promised
        return std::nullopt;
    }
    return out;
}

// Copies text into a caller's buffer of *size characters with its NUL; false when it does not fit.
bool copyOut(const std::u16string& text, LPWSTR buffer, PUINT size)
{
    // Strictly less, to leave room for the NUL.
    bool fits = buffer && size && text.size() < *size;
    if (fits)
        std::copy(text.begin(), text.end(), buffer)[0] = 0;
    // Set even on failure, so the caller learns the needed length: "abc" reports 4.
    if (size)
        *size = static_cast<UINT>(text.size() + 1);
    return fits;
}

// Adds a backslash only where one is missing; a null or empty folder leaves the bare name.
std::u16string inFolder(LPCWSTR folder, LPCWSTR name)
{
    std::u16string path = folder ? folder : u"";
    if (!path.empty() && path.back() != u'\\')
        path += u'\\';
    return path + (name ? name : u"");
}

bool exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Returns a copy, so the lock is not held while files are read and written.
std::optional<LzFile> lzFile(INT handle)
{
    std::lock_guard guard(lzMutex);
    auto found = lzFiles.find(handle);
    return found == lzFiles.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace
}  // namespace kova::win32sim

using namespace kova::win32sim;

INT LZOpenFileW(LPWSTR name, OFSTRUCT* reOpen, WORD style)
{
    if (!name || !reOpen || (style != OF_READ && style != OF_CREATE))
        return LZERROR_BADVALUE;
    // Opening proves that the file is readable, or creates or empties the target; only its path is
    // kept afterwards.
    HANDLE file = CreateFileW(name, style == OF_READ ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              style == OF_READ ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    *reOpen = OFSTRUCT{sizeof(OFSTRUCT), 1, 0, 0, 0, {}};
    if (file == INVALID_HANDLE_VALUE) {
        reOpen->nErrCode = static_cast<WORD>(GetLastError());
        return style == OF_READ ? LZERROR_BADINHANDLE : LZERROR_BADOUTHANDLE;
    }
    CloseHandle(file);
    std::lock_guard guard(lzMutex);
    lzFiles[nextLzHandle] = LzFile{hostPath(name), style == OF_CREATE};
    return nextLzHandle++;
}

LONG LZCopy(INT source, INT target)
{
    auto from = lzFile(source);
    if (!from || from->writing)
        return LZERROR_BADINHANDLE;
    auto to = lzFile(target);
    if (!to || !to->writing)
        return LZERROR_BADOUTHANDLE;
    std::string bytes = readMachineFile(from->path);
    INT error = 0;
    auto expanded = compressed(bytes) ? expand(bytes, error) : std::optional(bytes);
    if (!expanded)
        return error;
    std::ofstream out(to->path, std::ios::binary | std::ios::trunc);
    // The flush brings out write errors still hidden in the stream's buffer.
    if (!out.write(expanded->data(), static_cast<std::streamsize>(expanded->size())) || !out.flush())
        return LZERROR_WRITE;
    // Closed before the time is set, so no later write can change it again. Failing to carry the
    // time over does not fail the copy.
    out.close();
    std::error_code ignored;
    std::filesystem::last_write_time(to->path, std::filesystem::last_write_time(from->path, ignored), ignored);
    return static_cast<LONG>(expanded->size());
}

void LZClose(INT file)
{
    std::lock_guard guard(lzMutex);
    lzFiles.erase(file);
}

// Returns 1 for plain files too, with the name unchanged. The buffer must hold the source name and
// its NUL.
INT GetExpandedNameW(LPWSTR source, LPWSTR buffer)
{
    if (!source || !buffer)
        return LZERROR_BADVALUE;
    std::u16string name = source;
    std::string bytes = readMachineFile(hostPath(name));
    // With "E" in byte 9, "SETUP.EX_" becomes "SETUP.EXE".
    if (compressed(bytes) && !name.empty() && name.back() == u'_' && bytes[9] != 0)
        name.back() = static_cast<char16_t>(static_cast<unsigned char>(bytes[9]));
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    return 1;
}

DWORD VerFindFileW(DWORD flags, LPCWSTR fileName, LPCWSTR, LPCWSTR appDir, LPWSTR curDir, PUINT curDirLen, LPWSTR destDir,
                   PUINT destDirLen)
{
    WCHAR system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::u16string destination = flags & VFFF_ISSHAREDFILE ? system : (appDir ? appDir : u"");
    std::u16string current;
    // The application's folder wins over the system directory when both hold the file.
    for (LPCWSTR folder : {appDir, static_cast<LPCWSTR>(system)})
        if (folder && *folder && exists(inFolder(folder, fileName))) {
            current = folder;
            break;
        }
    bool fits = copyOut(current, curDir, curDirLen);
    // copyOut stands first so that it runs, and reports its length, even when the first buffer was
    // too small.
    fits = copyOut(destination, destDir, destDirLen) && fits;
    DWORD result = !current.empty() && !equalNoCase(current, destination) ? VFF_CURNEDEST : 0;
    return fits ? result : result | VFF_BUFFTOOSMALL;
}

// Expands into a temporary file in the destination folder, compares versions there, and only then
// touches the installed file.
DWORD VerInstallFileW(DWORD flags, LPCWSTR srcFileName, LPCWSTR destFileName, LPCWSTR srcDir, LPCWSTR destDir,
                      LPCWSTR curDir, LPWSTR tmpFile, PUINT tmpFileLen)
{
    std::string bytes = readMachineFile(hostPath(inFolder(srcDir, srcFileName)));
    INT error = 0;
    // The existence test tells a missing source from an empty one, as both read as "".
    auto data = exists(inFolder(srcDir, srcFileName)) ? (compressed(bytes) ? expand(bytes, error) : std::optional(bytes)) : std::nullopt;
    if (!data)
        return VIF_CANNOTREADSRC;
    std::u16string temporary;
    // Tries VIF0.TMP, VIF1.TMP and so on until a name is free.
    for (int n = 0; temporary.empty() || exists(inFolder(destDir, temporary.c_str())); ++n)
        temporary = u"VIF" + widen(std::to_string(n)) + u".TMP";
    std::u16string temporaryPath = inFolder(destDir, temporary.c_str());
    if (!writeMachineFile(hostPath(temporaryPath), *data))
        return VIF_CANNOTCREATE;
    std::error_code ignored;
    std::filesystem::last_write_time(hostPath(temporaryPath), std::filesystem::last_write_time(hostPath(inFolder(srcDir, srcFileName)), ignored), ignored);

    std::u16string currentPath = curDir && *curDir ? inFolder(curDir, destFileName) : u"";
    if (!currentPath.empty() && exists(currentPath) && !(flags & VIFF_FORCEINSTALL)) {
        auto fresh = fileVersionOf(temporaryPath.c_str()), installed = fileVersionOf(currentPath.c_str());
        if (fresh && installed && *fresh < *installed)
            return VIF_TEMPFILE | VIF_SRCOLD | (copyOut(temporary, tmpFile, tmpFileLen) ? 0 : VIF_BUFFTOOSMALL);
    }
    std::u16string target = inFolder(destDir, destFileName);
    // An old copy at the target itself is not deleted, because the move replaces it.
    bool elsewhere = !currentPath.empty() && !equalNoCase(currentPath, target);
    if (elsewhere && exists(currentPath) && !(flags & VIFF_DONTDELETEOLD) && !DeleteFileW(currentPath.c_str()))
        return VIF_CANNOTDELETE;
    if (!MoveFileExW(temporaryPath.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temporaryPath.c_str());
        return VIF_CANNOTRENAME;
    }
    return 0;
}
