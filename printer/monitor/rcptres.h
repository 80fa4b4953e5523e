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
