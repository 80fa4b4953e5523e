#pragma once
// rcptres: which per-language files of the printer support to use. Each function writes a file
// name (no path) into a buffer of at least 13 characters: the user's language when its file is
// in the system directory, else the English one. The result has no meaning for the callers.

#include "platform/win32/win32.h"

extern "C" {
DLLEXPORT BOOL WINAPI ZULGetLanguageDLLName(LPWSTR buffer);    // port monitor resource library
DLLEXPORT BOOL WINAPI ZULGetHelpFileName(LPWSTR buffer);       // port monitor help file
DLLEXPORT BOOL WINAPI ZULGetLanguageUXDLLName(LPWSTR buffer);  // uninstaller resource library
}

// The language resource library's path: the system directory, a backslash and the name that
// ZULGetLanguageDLLName gives (also left in name, for messages).
inline void LanguageLibraryPath(WCHAR (&name)[MAX_PATH], WCHAR (&path)[2 * MAX_PATH])
{
    name[0] = 0;
    ZULGetLanguageDLLName(name);
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length >= MAX_PATH)
        length = 0;
    path[length] = u'\\';
    for (int i = 0; (path[length + 1 + i] = name[i]) != 0; ++i) {
    }
}
