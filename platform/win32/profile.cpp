// The system profile: <root>/win.ini, sections of "key=value" lines, names without regard to case.
#include "platform/win32/internal.h"

namespace kova::win32sim {
namespace {

// Reads and writes profile files by turning the whole text into a list of sections and searching
// that. Reads load the file afresh on each call and keep nothing between calls.
// WriteProfileStringW loads, edits and saves the complete profile under the "win.ini.lock" lock,
// which GetProfileStringW also takes while loading. Integers are read as strings first and then
// converted by profileInt.
struct Section {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> entries;  // in file order
};
using Profile = std::vector<Section>;

std::filesystem::path profileFile() { return machineRoot() / "win.ini"; }

// Keeps section headers and "key=value" lines that follow one; other lines are dropped and so are
// gone after the next save. Nothing is trimmed, and the first equals sign splits the line: "a=b=c"
// is key "a" with value "b=c".
Profile load(const std::filesystem::path& file)
{
    Profile profile;
    std::u16string text = widen(readMachineFile(file));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos)
            end = text.size();
        std::u16string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        if (line.starts_with(u"[") && line.find(u']') != std::u16string::npos) {
            profile.push_back(Section{line.substr(1, line.find(u']') - 1), {}});
        } else if (std::size_t equals = line.find(u'='); equals != std::u16string::npos && !profile.empty()) {
            profile.back().entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return profile;
}

bool save(const Profile& profile)
{
    std::u16string text;
    for (const Section& section : profile) {
        text += u"[" + section.name + u"]\n";
        for (const auto& [key, value] : section.entries)
            text += key + u"=" + value + u"\n";
    }
    return writeMachineFile(profileFile(), narrow(text));
}

// Returns the first section of that name, or null. The pointer leads into the vector, so adding or
// erasing sections makes it invalid.
Section* findSection(Profile& profile, const std::u16string& name)
{
    for (Section& section : profile)
        if (equalNoCase(section.name, name))
            return &section;
    return nullptr;
}

// Copies text into a caller's buffer of size characters, cut to fit with its NUL.
DWORD copyOut(const std::u16string& text, LPWSTR buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    DWORD length = std::min<DWORD>(static_cast<DWORD>(text.size()), size - 1);
    std::copy_n(text.begin(), length, buffer);
    buffer[length] = 0;
    return length;
}

// The value of a key, or nothing.
std::optional<std::u16string> entry(Profile& profile, LPCWSTR section, LPCWSTR key)
{
    if (Section* found = findSection(profile, section))
        for (const auto& [name, value] : found->entries)
            if (equalNoCase(name, key))
                return value;
    return std::nullopt;
}

// Leading digits count, as on Windows; "45s" is 45, "x" is 0.
UINT profileInt(const std::u16string& text)
{
    const WCHAR* p = text.c_str();
    while (*p == u' ')
        ++p;
    bool negative = *p == u'-';
    if (negative)
        ++p;
    long long value = 0;
    // Stops once the value reaches 2^32, so a long run of digits can't overflow the 64-bit value.
    while (*p >= u'0' && *p <= u'9' && value < 0x100000000LL)
        value = value * 10 + (*p++ - u'0');
    // Negative numbers wrap into the unsigned result: "-5" gives 0xFFFFFFFB, which a caller can
    // cast back to int.
    return static_cast<UINT>(negative ? -value : value);
}

}  // namespace
}  // namespace kova::win32sim

using namespace kova::win32sim;

DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size)
{
    if (!section || !buffer || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Profile profile;
    {
        // The lock is needed only while loading; the search then works on a private copy.
        MachineLock lock("win.ini.lock");
        profile = load(profileFile());
    }
    // The default stands in for a missing key only; a key with an empty value returns an empty
    // string.
    if (key)
        return copyOut(entry(profile, section, key).value_or(defaultValue ? defaultValue : u""), buffer, size);
    Section* found = findSection(profile, section);
    // All key names, each with its NUL, and one more NUL at the end. When they do not fit, the
    // list is cut and the result is size - 2, as on Windows.
    std::u16string list;
    if (found)
        for (const auto& entry : found->entries)
            list += entry.first + u'\0';
    // Keys "a" and "bc" make a list of 5 characters. A size of 6 holds it with the last NUL and
    // returns 5; a size of 5 gets "a", NUL, "b" and two NULs, and returns 3.
    if (list.size() + 1 <= size) {
        std::copy(list.begin(), list.end(), buffer);
        buffer[list.size()] = 0;
        // An empty list also ends in two NULs, so a caller walking the names stops at once.
        if (list.empty() && size > 1)
            buffer[1] = 0;
        return static_cast<DWORD>(list.size());
    }
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    std::copy_n(list.begin(), size - 2, buffer);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, int defaultValue)
{
    WCHAR text[32];
    // A length of 0 covers both a missing key and an empty value, and either gives the default.
    if (GetProfileStringW(section, key, u"", text, 32) == 0)
        return static_cast<UINT>(defaultValue);
    return profileInt(text);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, int defaultValue, LPCWSTR file)
{
    if (!section || !key || !file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<UINT>(defaultValue);
    }
    Profile profile = load(hostPath(file));
    auto value = entry(profile, section, key);
    // Cut to 31 characters to match the 32-character buffer in GetProfileIntW, so both read the
    // same text alike.
    return value && !value->empty() ? profileInt(value->substr(0, 31)) : static_cast<UINT>(defaultValue);
}

BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value)
{
    if (!section || !*section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Held from the load to the save. Otherwise two writers could load the same text, and the
    // later save would undo the earlier change.
    MachineLock lock("win.ini.lock");
    Profile profile = load(profileFile());
    Section* found = findSection(profile, section);
    // A null key removes every section of that name, and a null value removes one key. Removing
    // something that isn't there still saves and succeeds.
    if (!key) {
        std::erase_if(profile, [&](const Section& s) { return equalNoCase(s.name, section); });
    } else {
        // A section is created only when there is a value to put in it. found is taken again after
        // push_back, since it was null until then.
        if (!found && value) {
            profile.push_back(Section{section, {}});
            found = &profile.back();
        }
        if (found) {
            auto& entries = found->entries;
            auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return equalNoCase(e.first, key); });
            if (!value) {
                if (entry != entries.end())
                    entries.erase(entry);
            } else if (entry != entries.end()) {
                // Replacing in place keeps the key's position and its original spelling in the
                // file.
                entry->second = value;
            } else {
                entries.emplace_back(key, value);
            }
        }
    }
    if (!save(profile)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
