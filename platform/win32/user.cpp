// Windows, dialogs, message boxes, message hooks, help and the Ports applet, shown to the
// scripted user. A dialog runs on the caller's thread: WM_INITDIALOG, then the user's script
// (typing, clicks, keys that pass the thread's message-filter hooks), posted messages delivered
// after each step, WM_DESTROY once EndDialog was called.
#include "platform/win32/internal.h"

#include <unistd.h>

namespace kova::win32sim {
namespace {

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
constexpr int defaultTextLimit = 30000;

struct Window {
    HWND parent = nullptr;  // the owner for a top-level window
    DWORD style = 0;
    DWORD thread = 0;
    int id = 0;
    std::u16string text;
    int limit = defaultTextLimit;
    LONG_PTR userData = 0;
    DLGPROC proc = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    std::vector<HWND> children;
    std::deque<MSG> posted;
};

std::recursive_mutex windowsMutex;
std::map<HWND, std::unique_ptr<Window>>& windows()
{
    static std::map<HWND, std::unique_ptr<Window>> table;
    return table;
}

Window* findWindow(HWND handle)
{
    auto it = windows().find(handle);
    return it == windows().end() ? nullptr : it->second.get();
}

Window* windowOrError(HWND handle)
{
    Window* window = findWindow(handle);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

HWND makeWindow(std::unique_ptr<Window> window)
{
    auto handle = reinterpret_cast<HWND>(window.get());
    windows().emplace(handle, std::move(window));
    return handle;
}

HWND childWithId(HWND dialog, int id)
{
    Window* window = findWindow(dialog);
    if (window)
        for (HWND child : window->children)
            if (findWindow(child)->id == id)
                return child;
    return nullptr;
}

struct Hook {
    HHOOK handle;
    HOOKPROC proc;
};
thread_local std::vector<Hook> messageHooks;  // newest last
int nextHook = 1;

std::mutex stateMutex;
ScriptedUser* user = nullptr;
int attached = 0;
std::map<std::u16string, UINT> registeredMessages;
DWORD nextOwnerThread = 0x40000000;

// Delivers what was posted to the dialog while its procedure or a hook ran.
void deliverPosted(HWND dialog)
{
    for (;;) {
        MSG message;
        DLGPROC proc;
        {
            std::lock_guard guard(windowsMutex);
            Window* window = findWindow(dialog);
            if (!window || window->posted.empty())
                return;
            message = window->posted.front();
            window->posted.pop_front();
            proc = window->proc;
        }
        proc(dialog, message.message, message.wParam, message.lParam);
    }
}

class SimDialog : public Dialog {
public:
    SimDialog(HWND handle, int templateId) : handle_(handle), templateId_(templateId) {}
    int templateId() const override { return templateId_; }
    std::u16string title() const override
    {
        std::lock_guard guard(windowsMutex);
        return findWindow(handle_)->text;
    }
    std::u16string text(int control) const override
    {
        std::lock_guard guard(windowsMutex);
        HWND child = childWithId(handle_, control);
        return child ? findWindow(child)->text : u"";
    }
    int textLimit(int control) const override
    {
        std::lock_guard guard(windowsMutex);
        HWND child = childWithId(handle_, control);
        return child ? findWindow(child)->limit : 0;
    }
    void type(int control, const std::u16string& text) override
    {
        std::lock_guard guard(windowsMutex);
        if (HWND child = childWithId(handle_, control))
            findWindow(child)->text = text.substr(0, static_cast<std::size_t>(findWindow(child)->limit));
    }
    void click(int control) override
    {
        if (ended())
            return;
        HWND child;
        DLGPROC proc;
        {
            std::lock_guard guard(windowsMutex);
            child = childWithId(handle_, control);
            proc = findWindow(handle_)->proc;
        }
        proc(handle_, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control), BN_CLICKED), reinterpret_cast<LPARAM>(child));
        deliverPosted(handle_);
    }
    void pressKey(int control, UINT key) override
    {
        if (ended())
            return;
        MSG message{};
        {
            std::lock_guard guard(windowsMutex);
            message.hwnd = childWithId(handle_, control);
        }
        message.message = WM_KEYDOWN;
        message.wParam = key;
        if (!messageHooks.empty())
            messageHooks.back().proc(MSGF_DIALOGBOX, 0, reinterpret_cast<LPARAM>(&message));
        deliverPosted(handle_);
    }
    bool ended() const override
    {
        std::lock_guard guard(windowsMutex);
        return findWindow(handle_)->ended;
    }

private:
    HWND handle_;
    int templateId_;
};

void destroy(HWND handle)
{
    std::lock_guard guard(windowsMutex);
    if (Window* window = findWindow(handle))
        for (HWND child : window->children)
            windows().erase(child);
    windows().erase(handle);
}

LONG portsApplet(HWND, UINT message, LPARAM, LPARAM)
{
    std::lock_guard guard(stateMutex);
    if (!user)
        return 0;  // nobody to show the Ports settings to
    user->appletCalls.push_back(message);
    return message == CPL_INIT ? 1 : 0;
}

const bool portsAppletInstalled = [] {
    registerBuiltinLibrary(u"ports.cpl", {{"CPlApplet", reinterpret_cast<FARPROC>(&portsApplet)}});
    return true;
}();

}  // namespace

ScriptedUser* currentUser()
{
    std::lock_guard guard(stateMutex);
    return user;
}

ScriptedUser::ScriptedUser()
{
    std::lock_guard guard(stateMutex);
    user = this;
}

ScriptedUser::~ScriptedUser()
{
    std::lock_guard guard(stateMutex);
    if (user == this)
        user = nullptr;
}

void ScriptedUser::onDialog(std::function<void(Dialog&)> script) { scripts.push_back(std::move(script)); }
void ScriptedUser::answer(int result) { answers.push_back(result); }

HWND createOwnerWindow()
{
    auto window = std::make_unique<Window>();
    window->style = WS_POPUP;
    {
        std::lock_guard guard(stateMutex);
        window->thread = nextOwnerThread++;
    }
    std::lock_guard guard(windowsMutex);
    return makeWindow(std::move(window));
}

void destroyWindow(HWND window) { destroy(window); }

int attachedInputs()
{
    std::lock_guard guard(stateMutex);
    return attached;
}

}  // namespace kova::win32sim

using namespace kova::win32sim;

INT_PTR DialogBoxParamW(HINSTANCE module, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param)
{
    int templateId = static_cast<int>(reinterpret_cast<ULONG_PTR>(templateName));
    const Resources* resources = moduleResources(module);
    if (!resources || !proc || templateId > 0xFFFF) {
        SetLastError(resources ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return -1;
    }
    auto found = resources->dialogs.find(templateId);
    if (found == resources->dialogs.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    std::function<void(Dialog&)> script;
    {
        std::lock_guard guard(stateMutex);
        if (!user || user->scripts.empty()) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return -1;
        }
        user->dialogs.push_back(templateId);
        script = std::move(user->scripts.front());
        user->scripts.pop_front();
    }

    HWND dialog;
    {
        std::lock_guard guard(windowsMutex);
        auto window = std::make_unique<Window>();
        window->parent = owner;
        window->style = WS_POPUP;
        window->thread = GetCurrentThreadId();
        window->text = found->second.title;
        window->proc = proc;
        dialog = makeWindow(std::move(window));
        for (const ControlTemplate& control : found->second.controls) {
            auto child = std::make_unique<Window>();
            child->parent = dialog;
            child->style = WS_CHILD;
            child->thread = GetCurrentThreadId();
            child->id = control.id;
            child->text = control.text;
            findWindow(dialog)->children.push_back(makeWindow(std::move(child)));
        }
    }
    proc(dialog, WM_INITDIALOG, 0, param);
    deliverPosted(dialog);
    SimDialog driver(dialog, templateId);
    if (!driver.ended())
        script(driver);
    INT_PTR result;
    {
        std::lock_guard guard(windowsMutex);
        Window* window = findWindow(dialog);
        result = window->ended ? window->result : -1;
    }
    proc(dialog, WM_DESTROY, 0, 0);
    destroy(dialog);
    if (result == -1)
        SetLastError(ERROR_CANCELLED);  // the script walked away from an open dialog
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(dialog);
    if (!window)
        return FALSE;
    window->ended = true;
    window->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    std::lock_guard guard(windowsMutex);
    HWND child = childWithId(dialog, id);
    if (!child)
        SetLastError(findWindow(dialog) ? ERROR_CONTROL_ID_NOT_FOUND : ERROR_INVALID_WINDOW_HANDLE);
    return child;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size)
{
    std::lock_guard guard(windowsMutex);
    HWND child = GetDlgItem(dialog, id);
    if (!child || !buffer || size <= 0)
        return 0;
    const std::u16string& text = findWindow(child)->text;
    int length = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::copy_n(text.begin(), length, buffer);
    buffer[length] = 0;
    return static_cast<UINT>(length);
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    std::lock_guard guard(windowsMutex);
    HWND child = GetDlgItem(dialog, id);
    return child ? SetWindowTextW(child, text) : FALSE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM)
{
    std::lock_guard guard(windowsMutex);
    HWND child = GetDlgItem(dialog, id);
    if (!child)
        return 0;
    if (message == EM_LIMITTEXT)
        findWindow(child)->limit = wParam ? static_cast<int>(wParam) : defaultTextLimit;
    return 0;
}

BOOL SetWindowTextW(HWND handle, LPCWSTR text)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    if (!window)
        return FALSE;
    window->text = text ? text : u"";
    return TRUE;
}

LONG GetWindowLongW(HWND handle, int index)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    if (!window)
        return 0;
    if (index == GWL_STYLE)
        return static_cast<LONG>(window->style);
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

LONG_PTR GetWindowLongPtrW(HWND handle, int index)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    if (!window)
        return 0;
    if (index == GWLP_USERDATA)
        return window->userData;
    return GetWindowLongW(handle, index);
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    if (!window)
        return 0;
    if (index != GWLP_USERDATA) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LONG_PTR previous = window->userData;
    window->userData = value;
    return previous;
}

HWND GetParent(HWND handle)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    return window ? window->parent : nullptr;
}

BOOL SetForegroundWindow(HWND handle)
{
    std::lock_guard guard(windowsMutex);
    return windowOrError(handle) ? TRUE : FALSE;
}

BOOL BringWindowToTop(HWND handle) { return SetForegroundWindow(handle); }

HWND SetFocus(HWND handle)
{
    std::lock_guard guard(windowsMutex);
    windowOrError(handle);
    return nullptr;  // no window of this thread had the focus before
}

DWORD GetWindowThreadProcessId(HWND handle, LPDWORD processId)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    if (processId)
        *processId = window ? static_cast<DWORD>(::getpid()) : 0;
    return window ? window->thread : 0;
}

BOOL AttachThreadInput(DWORD attachThread, DWORD toThread, BOOL attach)
{
    std::lock_guard guard(stateMutex);
    if (!attachThread || !toThread || attachThread == toThread || (!attach && attached == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    attached += attach ? 1 : -1;
    return TRUE;
}

UINT RegisterWindowMessageW(LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard guard(stateMutex);
    auto [it, added] = registeredMessages.try_emplace(upper(name), 0xC000 + static_cast<UINT>(registeredMessages.size()));
    return it->second;
}

BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    if (!window)
        return FALSE;
    window->posted.push_back(MSG{handle, message, wParam, lParam, GetTickCount(), {}});
    return TRUE;
}

HHOOK SetWindowsHookExW(int kind, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    if (kind != WH_MSGFILTER || !proc || threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard guard(stateMutex);
    auto handle = reinterpret_cast<HHOOK>(static_cast<ULONG_PTR>(nextHook++));
    messageHooks.push_back(Hook{handle, proc});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    auto it = std::find_if(messageHooks.begin(), messageHooks.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == messageHooks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    messageHooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    auto it = std::find_if(messageHooks.begin(), messageHooks.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == messageHooks.end() || it == messageHooks.begin())
        return 0;
    return std::prev(it)->proc(code, wParam, lParam);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style)
{
    std::lock_guard guard(stateMutex);
    if (!user) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    user->messages.push_back(ShownMessage{owner, text ? text : u"", caption ? caption : u"", style});
    if (!user->answers.empty()) {
        int answer = user->answers.front();
        user->answers.pop_front();
        return answer;
    }
    if ((style & 0xF) == MB_OK)
        return IDOK;
    SetLastError(ERROR_CANCELLED);  // a question that the script gave no answer to
    return 0;
}

BOOL WinHelpW(HWND, LPCWSTR helpFile, UINT command, ULONG_PTR data)
{
    std::lock_guard guard(stateMutex);
    if (!user) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    user->help.push_back(HelpCall{helpFile ? helpFile : u"", command, data});
    return TRUE;
}

void InitCommonControls() {}
