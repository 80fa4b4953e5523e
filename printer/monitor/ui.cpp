// The language resource library, numbered messages, and the Port Name and Print to File dialogs
// with their F1 help.
#include "printer/monitor/rcptmon.h"
#include "printer/monitor/rcptres.h"

namespace {

// Each dialog entry point takes a use of the language library, runs a modal dialog from its
// resources and gives the use back. The dialog procedure gets the address of the entry point's
// result variable with WM_INITDIALOG, keeps it in the window's user data and writes through it on
// OK. Message boxes take a use of their own, so they work both over a dialog and alone. The
// library handle, its use count and the help file name are in shared and change under the language
// semaphore; the help hook and help message number are in process.
constexpr int portNameDialog = 200;
constexpr int portNameHelpButton = 201;
constexpr int portNameField = 202;
constexpr int portNameLabel = 203;
constexpr int printToFileDialog = 400;
constexpr int printToFileField = 401;
constexpr int printToFileHelpButton = 402;
constexpr int printToFileLabel = 403;
constexpr ULONG_PTR portNameHelpContext = 8805136;
constexpr ULONG_PTR printToFileHelpContext = 8810218;
constexpr const WCHAR* helpFile = u"WINDOWS.HLP>proc4";
constexpr int nameChars = MAX_PATH;

// Numbered texts of the language library.
constexpr UINT textCancel = 31;
constexpr UINT textCaption = 32;
constexpr UINT textPortNameTitle = 45;
constexpr UINT textPortNameLabel = 46;
constexpr UINT textPrintToFileTitle = 47;
constexpr UINT textPrintToFileLabel = 48;
constexpr UINT textHelp = 49;
constexpr UINT textInvalidPortName = 52;
constexpr UINT textOutputFileFailed = 55;
constexpr UINT textOutputFileExists = 57;

// A text of the library is a format for wvsprintfW: it may use as many %s as the message has
// arguments and nothing else, or the formatting would read arguments that are not there.
bool fitsArguments(LPCWSTR format, int arguments)
{
    int used = 0;
    for (LPCWSTR p = format; *p; ++p) {
        if (*p != u'%')
            continue;
        // "%%" prints a percent sign and takes no argument, so both characters are skipped.
        if (p[1] == u'%') {
            ++p;
            continue;
        }
        // Steps over a minus sign and a width, so "%-20s" counts as a plain %s. A precision as in
        // "%.5s" is refused, because the point is not an s.
        ++p;
        while (*p == u'-' || (*p >= u'0' && *p <= u'9'))
            ++p;
        // With one argument, "%s in %s" fails when used reaches 2. A lone percent sign at the end
        // fails too: p is then on the terminator, and returning here keeps the loop from stepping
        // past it.
        if (*p != u's' || ++used > arguments)
            return false;
    }
    return true;
}

// Reads the library handle without the semaphore, which holds because the entry point keeps its
// use until the dialog has ended. When the text cannot be loaded, the control keeps the wording of
// the dialog template.
void setText(HWND dialog, int control, UINT id)
{
    WCHAR text[256];
    if (LoadStringW(shared.languageLibrary, id, text, 256))
        SetDlgItemTextW(dialog, control, text);
}

void setTitle(HWND dialog, UINT id)
{
    WCHAR text[256];
    if (LoadStringW(shared.languageLibrary, id, text, 256))
        SetWindowTextW(dialog, text);
}

// F1 in a dialog: the hook posts the help message to the dialog the key was pressed in.
LRESULT CALLBACK helpHook(int code, WPARAM wParam, LPARAM lParam)
{
    // Windows requires a hook to pass negative codes on without acting on them.
    if (code < 0)
        return CallNextHookEx(process.helpHook, code, wParam, lParam);
    auto* message = reinterpret_cast<MSG*>(lParam);
    if (code != MSGF_DIALOGBOX || message->message != WM_KEYDOWN || message->wParam != VK_F1)
        return FALSE;
    // The key message is addressed to the control that has the focus. Climbing past the WS_CHILD
    // windows reaches the dialog itself, whose procedure looks for the posted message through
    // isHelpRequest.
    HWND top = message->hwnd;
    while (top && (GetWindowLongW(top, GWL_STYLE) & WS_CHILD))
        top = GetParent(top);
    PostMessageW(top, process.helpMessage, reinterpret_cast<WPARAM>(message->hwnd), 0);
    // TRUE tells the dialog's message loop that the key has been dealt with, so the control does
    // not get it as well.
    return TRUE;
}

void startHelp()
{
    if (!process.helpMessage)
        process.helpMessage = RegisterWindowMessageW(u"Print Manager Help Message");
    // The hook covers the calling thread alone, which is the one that runs the modal loop. Each
    // startHelp needs its endHelp, or the hook would outlive the dialog.
    process.helpHook = SetWindowsHookExW(WH_MSGFILTER, helpHook, process.module, GetCurrentThreadId());
}

// Called from WM_DESTROY, so it runs whether the dialog ended with OK or Cancel.
void endHelp(HWND dialog)
{
    if (process.helpHook)
        UnhookWindowsHookEx(process.helpHook);
    process.helpHook = nullptr;
    WinHelpW(dialog, helpFile, HELP_QUIT, 0);
}

bool isHelpRequest(UINT message, WPARAM wParam, int helpButton)
{
    // If the registration failed, helpMessage is 0, which is also the number of WM_NULL; the first
    // test keeps such a message from opening help.
    return (process.helpMessage && message == process.helpMessage) ||
           (message == WM_COMMAND && LOWORD(wParam) == helpButton);
}

// A name the Port Name dialog accepts: a serial or parallel port, "FILE:", or a file that can be
// written (it is made if missing).
bool acceptablePortName(LPCWSTR name)
{
    if (IsSerialPortName(name) || IsParallelPortName(name) || IsFilePortName(name))
        return true;
    // The name is tested by really opening it for writing. Share mode 0 also refuses a file that
    // another program holds open.
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

INT_PTR CALLBACK portNameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (isHelpRequest(message, wParam, portNameHelpButton)) {
        WinHelpW(dialog, helpFile, HELP_CONTEXT, portNameHelpContext);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        // Must be stored before the user can press OK, since the IDOK branch writes the result
        // through this address.
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        setTitle(dialog, textPortNameTitle);
        setText(dialog, portNameLabel, textPortNameLabel);
        setText(dialog, IDCANCEL, textCancel);
        setText(dialog, portNameHelpButton, textHelp);
        SetForegroundWindow(dialog);
        // The limit of 260 characters goes with the 261 places of the buffer read at IDOK: the
        // longest entry still fits with its terminator.
        SendDlgItemMessageW(dialog, portNameField, EM_LIMITTEXT, nameChars, 0);
        startHelp();
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            WCHAR name[nameChars + 1];
            GetDlgItemTextW(dialog, portNameField, name, nameChars + 1);
            if (!acceptablePortName(name)) {
                ShowMessage(dialog, textInvalidPortName, MB_ICONERROR, name);
                return TRUE;
            }
            // The name buffer ends with this call, so the result has to be a heap copy.
            // PortNameDialog passes it on, or frees it with LocalFree when the dialog did not end
            // with IDOK.
            LPWSTR copy = CopyString(name);
            if (!copy)
                return TRUE;  // no memory for the name: the dialog stays for another try
            *reinterpret_cast<LPWSTR*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)) = copy;
            EndDialog(dialog, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
        }
        return TRUE;
    case WM_DESTROY:
        endHelp(dialog);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK printToFileProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (isHelpRequest(message, wParam, printToFileHelpButton)) {
        WinHelpW(dialog, helpFile, HELP_CONTEXT, printToFileHelpContext);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        setTitle(dialog, textPrintToFileTitle);
        setText(dialog, printToFileLabel, textPrintToFileLabel);
        setText(dialog, IDCANCEL, textCancel);
        setText(dialog, printToFileHelpButton, textHelp);
        BringWindowToTop(dialog);
        SetFocus(GetDlgItem(dialog, printToFileField));
        SendDlgItemMessageW(dialog, printToFileField, EM_LIMITTEXT, nameChars, 0);
        startHelp();
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            WCHAR name[nameChars + 1];
            GetDlgItemTextW(dialog, printToFileField, name, nameChars + 1);
            WIN32_FIND_DATAW found;
            HANDLE search = FindFirstFileW(name, &found);
            if (search != INVALID_HANDLE_VALUE) {
                FindClose(search);
                // Any answer but OK keeps the dialog open. ShowMessage gives 0 when it cannot show
                // the question, so an existing file is not opened without consent.
                if (ShowMessage(dialog, textOutputFileExists, MB_ICONWARNING | MB_OKCANCEL, nullptr) != IDOK)
                    return TRUE;
            }
            // Opened while the dialog is still up, so that after a failure the user can try
            // another name. The dialog's result is the open handle, not the name.
            HANDLE file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                // Read at once, before the calls below can change it.
                DWORD error = GetLastError();
                WCHAR reason[256];
                // System texts may hold inserts such as %1, for which there are no arguments here,
                // so they are left as they are. If there is no text for the error, the box appears
                // with an empty reason.
                if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason,
                                    256, nullptr))
                    reason[0] = 0;
                ShowMessage(dialog, textOutputFileFailed, error == ERROR_ACCESS_DENIED ? MB_ICONINFORMATION : MB_ICONERROR,
                            reason);
                return TRUE;
            }
            *reinterpret_cast<HANDLE*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)) = file;
            EndDialog(dialog, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
        }
        return TRUE;
    case WM_DESTROY:
        endHelp(dialog);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// Adds one use and loads the library for the first user. A null result means that no use was
// added: call ReleaseLanguageLibrary once for each handle received, and not after null.
HMODULE AcquireLanguageLibrary(bool forDialog, bool reportFailure)
{
    if (WaitForSingleObject(shared.languageSemaphore, INFINITE) != WAIT_OBJECT_0)
        return nullptr;
    ++shared.languageUsers;
    if (!shared.languageLibrary) {
        WCHAR name[MAX_PATH], path[2 * MAX_PATH];
        LanguageLibraryPath(name, path);
        shared.languageLibrary = LoadLibraryW(path);
        if (!shared.languageLibrary) {
            DWORD error = GetLastError();
            // Takes back the use counted above, so the next caller finds the count unchanged and
            // tries the load again.
            --shared.languageUsers;
            // Released before the box comes up, so that nobody waits on the semaphore until the
            // user answers. Error 126 is shown as "Error=0000:007E".
            ReleaseSemaphore(shared.languageSemaphore, 1, nullptr);
            if (reportFailure) {
                WCHAR text[MAX_PATH + 64];
                wsprintfW(text, u"Error=%04X:%04X\nLoadLibrary\n(%s)", HIWORD(error), LOWORD(error), name);
                MessageBoxW(nullptr, text, u"ORVEL PrinterPort", MB_ICONWARNING);
            }
            // The semaphore and message box calls may have changed the error that the caller is to
            // see.
            SetLastError(error);
            return nullptr;
        }
    }
    // The help name comes with the first dialog, also when a message loaded the library.
    if (forDialog && !shared.helpFile[0])
        ZULGetHelpFileName(shared.helpFile);
    HMODULE library = shared.languageLibrary;
    ReleaseSemaphore(shared.languageSemaphore, 1, nullptr);
    return library;
}

void ReleaseLanguageLibrary(bool forDialog)
{
    // Kept across the calls below, so that a release during cleanup does not hide an earlier
    // error.
    DWORD error = GetLastError();
    if (WaitForSingleObject(shared.languageSemaphore, INFINITE) != WAIT_OBJECT_0)
        return;
    // With a message box over a dialog the count goes from 2 to 1, and the library stays loaded
    // for the dialog. The last release frees it.
    if (shared.languageUsers > 0 && --shared.languageUsers == 0) {
        FreeLibrary(shared.languageLibrary);
        shared.languageLibrary = nullptr;
        if (forDialog)
            shared.helpFile[0] = 0;
    }
    ReleaseSemaphore(shared.languageSemaphore, 1, nullptr);
    SetLastError(error);
}

// Gives the button pressed, or 0 when the library, a text or a matching format is lacking. A
// caller that asks a question must not take 0 as consent.
int ShowMessage(HWND owner, UINT id, UINT style, LPCWSTR argument)
{
    HMODULE library = AcquireLanguageLibrary(false, true);
    if (!library)
        return 0;
    WCHAR format[257], caption[41];
    int result = 0;
    if (LoadStringW(library, id, format, 257) && LoadStringW(library, textCaption, caption, 41) &&
        fitsArguments(format, argument ? 1 : 0)) {
        WCHAR text[1024];
        // wsprintfW writes at most 1024 characters with the terminator, so a long argument is cut
        // to the size of text.
        wsprintfW(text, format, argument);
        result = MessageBoxW(owner, text, caption, style);
    }
    ReleaseLanguageLibrary(false);
    return result;
}

LPWSTR PortNameDialog(HWND owner)
{
    HMODULE library = AcquireLanguageLibrary(true, true);
    if (!library)
        return nullptr;
    LPWSTR name = nullptr;
    INT_PTR result = DialogBoxParamW(library, MAKEINTRESOURCEW(portNameDialog), owner, portNameProc,
                                     reinterpret_cast<LPARAM>(&name));
    ReleaseLanguageLibrary(true);
    // Covers Cancel, which ends the dialog with 0, and a dialog that could not be created, which
    // gives -1.
    if (result != IDOK) {
        LocalFree(name);
        return nullptr;
    }
    return name;
}

// Gives IDOK with the open file in *file, 0 for Cancel, or -1 when the library or the dialog could
// not be had. Unless the result is IDOK, *file is left untouched; after IDOK the caller owns the
// handle.
INT_PTR PrintToFileDialog(HANDLE* file)
{
    HMODULE library = AcquireLanguageLibrary(true, false);
    if (!library)
        return -1;
    HANDLE opened = INVALID_HANDLE_VALUE;
    INT_PTR result = DialogBoxParamW(library, MAKEINTRESOURCEW(printToFileDialog), nullptr, printToFileProc,
                                     reinterpret_cast<LPARAM>(&opened));
    ReleaseLanguageLibrary(true);
    if (result == IDOK)
        *file = opened;
    else if (opened != INVALID_HANDLE_VALUE)
        CloseHandle(opened);
    return result;
}
