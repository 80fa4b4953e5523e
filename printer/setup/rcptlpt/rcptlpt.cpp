// rcptlpt: loads the language library, checks that the user may administer the machine, and
// shows the settings sheet with its state in one allocated record.
#include "printer/setup/rcptlpt/rcptlpt.h"
#include "printer/monitor/lptsheet.h"
#include "printer/monitor/rcptres.h"

namespace {

constexpr const WCHAR* programCaption = u"ORVEL QX PrinterPort";
constexpr UINT textNotAdministrator = 62;
constexpr UINT textCaption = 32;

// The system's text for the error, in the user's language, in a box without owner.
void reportError(DWORD error)
{
    WCHAR text[512];
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                        GetUserDefaultLangID(), text, 512, nullptr))
        text[0] = 0;
    MessageBoxW(nullptr, text, programCaption, MB_ICONWARNING);
}

}  // namespace

int RunRcptLpt()
{
    WCHAR name[MAX_PATH], path[2 * MAX_PATH];
    LanguageLibraryPath(name, path);
    HMODULE library = LoadLibraryW(path);
    if (!library) {
        reportError(GetLastError());
        return 1;
    }
    auto* sheet = static_cast<LptSheet*>(LocalAlloc(LPTR, sizeof(LptSheet)));
    if (!sheet) {
        reportError(GetLastError());
        FreeLibrary(library);
        return 1;
    }
    sheet->library = library;
    sheet->fallbackCaption = programCaption;
    ZULGetHelpFileName(sheet->helpFile);
    // Only an administrator may change what the driver uses; nothing is read before that is known.
    if (SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
        CloseServiceHandle(manager);
        RunParallelSettings(sheet);
    } else {
        SheetMessage(*sheet, nullptr, textNotAdministrator, textCaption, MB_ICONERROR);
    }
    LocalFree(sheet);
    FreeLibrary(library);
    return 0;
}
