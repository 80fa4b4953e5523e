// rcptres: the language file locator. No state; the entry point only reports success.
#include "printer/monitor/rcptres.h"

namespace {

constexpr WORD primaryLanguage(LANGID language) { return language & 0x3FF; }
constexpr WORD subLanguage(LANGID language) { return language >> 10; }

// The letter of the user's language; 'E' (English) for every language without files of its own.
WCHAR languageLetter(LANGID language)
{
    constexpr WORD anySub = 0xFFFF;
    struct Row {
        WORD primary;
        WORD sub;
        WCHAR letter;
    };
    static const Row rows[] = {
        {0x04, 3, u'H'},      {0x04, 2, u'C'},      {0x04, 4, u'N'},      {0x04, 1, u'T'},
        {0x07, anySub, u'G'}, {0x0A, anySub, u'S'}, {0x0C, anySub, u'F'}, {0x10, anySub, u'I'},
        {0x11, 1, u'J'},      {0x12, 1, u'K'},      {0x16, anySub, u'P'}, {0x19, 1, u'R'},
        {0x1E, 1, u'Y'},
    };
    for (const Row& row : rows)
        if (row.primary == primaryLanguage(language) && (row.sub == anySub || row.sub == subLanguage(language)))
            return row.letter;
    return u'E';
}

void copyName(LPWSTR buffer, LPCWSTR name)
{
    while ((*buffer++ = *name++) != 0) {
    }
}

// Writes prefix + letter + suffix; a letter other than E is kept only when its file is in the
// system directory. The English file is never looked for.
BOOL pickFile(LPWSTR buffer, LPCWSTR prefix, LPCWSTR suffix)
{
    WCHAR letter = languageLetter(GetUserDefaultLangID());
    WCHAR name[16];
    copyName(name, prefix);
    int length = lstrlenW(name);
    name[length] = letter;
    copyName(name + length + 1, suffix);
    copyName(buffer, name);
    if (letter == u'E')
        return TRUE;

    WCHAR path[MAX_PATH + 16];
    UINT directory = GetSystemDirectoryW(path, MAX_PATH);
    if (directory > 0 && directory < MAX_PATH) {
        path[directory] = u'\\';
        copyName(path + directory + 1, name);
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(path, &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            return TRUE;
        }
    }
    buffer[length] = u'E';
    return TRUE;
}

}  // namespace

extern "C" {

DLLEXPORT BOOL WINAPI DllEntryPoint(HINSTANCE, DWORD, LPVOID) { return TRUE; }

DLLEXPORT BOOL WINAPI ZULGetLanguageDLLName(LPWSTR buffer) { return pickFile(buffer, u"RCPTS", u"00.DLL"); }
DLLEXPORT BOOL WINAPI ZULGetHelpFileName(LPWSTR buffer) { return pickFile(buffer, u"RCPTH", u".HLP"); }
DLLEXPORT BOOL WINAPI ZULGetLanguageUXDLLName(LPWSTR buffer) { return pickFile(buffer, u"RCPUU", u"00.DLL"); }

}
