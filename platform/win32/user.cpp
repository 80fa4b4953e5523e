// Windows, dialogs, property sheets, the controls they hold, message boxes, message hooks, help,
// and the Ports applet, shown to the scripted user. A dialog runs on
// the caller's thread: WM_INITDIALOG, then the user's script (typing, clicks, selections, keys
// that pass the thread's message-filter hooks), posted messages delivered after each step,
// WM_DESTROY once EndDialog was called. A sheet does the same for each page it made.
#include "platform/win32/internal.h"

#include <unistd.h>

namespace kova::win32sim {
namespace {

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
// Starting limit for each window, and what EM_LIMITTEXT with a wParam of 0 goes back to.
// SimDialog::type is the one place that cuts text to it.
constexpr int defaultTextLimit = 30000;

// One record serves dialogs, pages, sheet frames, controls, owner windows and windows of
// registered classes. Which procedure is set tells them apart: proc for dialogs and pages,
// windowProc for class windows, neither for controls, sheet frames and owner windows.
struct Window {
    HWND parent = nullptr;  // the owner for a top-level window, the sheet for a page
    DWORD style = 0;
    DWORD thread = 0;
    int id = 0;
    std::string kind;  // a control's kind from its template; empty for dialogs and sheets
    std::u16string text;
    // Applies to what the user types; SetWindowTextW stores text of any length.
    int limit = defaultTextLimit;
    bool enabled = true;
    // The window's own flag. A control doesn't take its parent's state into account, and
    // CreateWindowExW starts class windows as false.
    bool visible = true;
    bool checked = false;
    std::vector<std::u16string> columns;           // list view
    // A list box or combo box row holds one string. A list view row grows as its cells are set, so
    // it can be shorter than columns.
    std::vector<std::vector<std::u16string>> rows;  // list box, combo box, list view
    int selection = -1;
    LONG_PTR userData = 0;
    // A page's answer to the sheet: SimSheet::notify clears it, the page procedure sets it through
    // SetWindowLongPtrW, and notify reads it back.
    LONG_PTR messageResult = 0;  // DWLP_MSGRESULT
    DLGPROC proc = nullptr;
    WNDPROC windowProc = nullptr;  // a window of a registered class
    // EndDialog only sets this and result. The window stays in the table until DialogBoxParamW or
    // PropertySheetW has read the result and sent WM_DESTROY.
    bool ended = false;
    INT_PTR result = 0;
    // The controls made from the template. The pages of a sheet name the sheet as parent but are
    // not listed here, so SimSheet::close destroys them one by one.
    std::vector<HWND> children;
    // Filled by PostMessageW in order. deliverPosted empties it for dialogs and pages, GetMessageW
    // for class windows, and takePosted hands it over in one go.
    std::deque<MSG> posted;
};

// Guards the window table and every Window in it. It is recursive because locked functions call
// each other, as SetDlgItemTextW calls GetDlgItem and SetWindowTextW. Window procedures are called
// after the guard's scope has ended, so that they don't block other threads. No function here
// holds this and stateMutex together; keep it so, or two threads could lock them in opposite
// orders.
std::recursive_mutex windowsMutex;
// The static inside the function is built on first use, so the table exists whatever the order of
// static initialization.
std::map<HWND, std::unique_ptr<Window>>& windows()
{
    static std::map<HWND, std::unique_ptr<Window>> table;
    return table;
}

// Looks the handle up as a key and doesn't dereference it, so a handle whose window is gone gives
// null. The pointer is good only while windowsMutex is held.
Window* findWindow(HWND handle)
{
    auto it = windows().find(handle);
    return it == windows().end() ? nullptr : it->second.get();
}

// For the API functions, which must leave an error code for a bad handle; internal lookups use
// findWindow and leave the last error as it is.
Window* windowOrError(HWND handle)
{
    Window* window = findWindow(handle);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// The address of the Window doubles as its handle, so it has to be read before the pointer moves
// into the table. The table owns the window from here on, and the unique_ptr keeps the address
// fixed as the map changes.
HWND makeWindow(std::unique_ptr<Window> window)
{
    auto handle = reinterpret_cast<HWND>(window.get());
    windows().emplace(handle, std::move(window));
    return handle;
}

// Returns the first match in template order, so of two controls with the same id the later one
// can't be reached by id. Null also stands for an unknown dialog.
HWND childWithId(HWND dialog, int id)
{
    Window* window = findWindow(dialog);
    if (window)
        for (HWND child : window->children)
            if (findWindow(child)->id == id)
                return child;
    return nullptr;
}

// A dialog or page window with the controls of its template; the caller holds windowsMutex.
HWND createFromTemplate(const DialogTemplate& dialogTemplate, HWND parent, DWORD style, DLGPROC proc)
{
    auto window = std::make_unique<Window>();
    window->parent = parent;
    window->style = style;
    window->thread = GetCurrentThreadId();
    window->text = dialogTemplate.title;
    window->proc = proc;
    // The dialog goes into the table before its controls are made, since each control stores the
    // dialog's handle as its parent.
    HWND dialog = makeWindow(std::move(window));
    for (const ControlTemplate& control : dialogTemplate.controls) {
        auto child = std::make_unique<Window>();
        child->parent = dialog;
        child->style = WS_CHILD;
        child->thread = GetCurrentThreadId();
        child->id = control.id;
        child->kind = control.kind;
        child->text = control.text;
        // The local pointer was moved into the table above, so the dialog is looked up again to
        // add the child.
        findWindow(dialog)->children.push_back(makeWindow(std::move(child)));
    }
    return dialog;
}

// Message parameters carry strings as integers; a null one reads as empty text.
std::u16string textOf(LPARAM text)
{
    auto* chars = reinterpret_cast<LPCWSTR>(text);
    return chars ? chars : u"";
}

// What a control does with a message sent to it; the caller holds windowsMutex.
LRESULT controlMessage(Window& control, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Taken before the switch changes anything, so the add-string cases can return it as the new
    // row's index: with three rows present, the added one is row 3.
    const auto rowCount = static_cast<int>(control.rows.size());
    switch (message) {
    case EM_LIMITTEXT:
        control.limit = wParam ? static_cast<int>(wParam) : defaultTextLimit;
        return 0;
    case EM_SETSEL:
        return 0;  // a selection only shows on a screen
    case BM_SETCHECK:
        // Any state other than BST_CHECKED is stored as unchecked.
        control.checked = wParam == BST_CHECKED;
        return 0;
    case BM_GETCHECK:
        return control.checked ? BST_CHECKED : BST_UNCHECKED;
    case LB_RESETCONTENT:
    case CB_RESETCONTENT:
    case LVM_DELETEALLITEMS:
        control.rows.clear();
        control.selection = -1;
        return TRUE;
    case LB_ADDSTRING:
    case CB_ADDSTRING:
        control.rows.push_back({textOf(lParam)});
        return rowCount;
    case CB_SETCURSEL:
        // The comparison is unsigned, so a wParam of -1 becomes a huge number and clears the
        // selection, as does any index past the end. With three rows, 2 selects the last one,
        // while 3 gives CB_ERR.
        control.selection = wParam < static_cast<WPARAM>(rowCount) ? static_cast<int>(wParam) : -1;
        return control.selection == -1 ? CB_ERR : control.selection;
    case CB_GETCURSEL:
        return control.selection;
    case LVM_INSERTCOLUMNW: {
        auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!column)
            return -1;
        // A position past the end appends: with two columns, a wParam of 5 inserts at 2, and 2 is
        // returned.
        auto at = std::min<std::size_t>(wParam, control.columns.size());
        control.columns.insert(control.columns.begin() + static_cast<std::ptrdiff_t>(at),
                               column->mask & LVCF_TEXT ? textOf(reinterpret_cast<LPARAM>(column->pszText)) : u"");
        return static_cast<LRESULT>(at);
    }
    case LVM_INSERTITEMW: {
        auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        // Inserting makes a whole row, so an item that names a sub-item is refused; the other
        // cells are filled by LVM_SETITEMTEXTW.
        if (!item || item->iSubItem != 0)
            return -1;
        int at = std::clamp(item->iItem, 0, rowCount);
        control.rows.insert(control.rows.begin() + at, {item->mask & LVIF_TEXT ? textOf(reinterpret_cast<LPARAM>(item->pszText)) : u""});
        // Keeps the same row selected when it moves down. With row 1 selected, an insert at 0
        // makes the selection 2, and an insert at 2 leaves it at 1. No selection (-1) is below any
        // position and stays.
        if (control.selection >= at)
            ++control.selection;
        return at;
    }
    case LVM_SETITEMTEXTW: {
        auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        // The max with 1 lets the first cell be set even in a list that has no columns yet.
        // Further cells need their column to exist.
        if (!item || wParam >= static_cast<WPARAM>(rowCount) || item->iSubItem < 0 ||
            item->iSubItem >= std::max<int>(1, static_cast<int>(control.columns.size())))
            return FALSE;
        auto& row = control.rows[wParam];
        // Grows the row just as far as needed and leaves skipped cells empty: a row of one cell
        // given text for sub-item 2 ends up with three cells, the middle one blank.
        if (row.size() <= static_cast<std::size_t>(item->iSubItem))
            row.resize(static_cast<std::size_t>(item->iSubItem) + 1);
        row[static_cast<std::size_t>(item->iSubItem)] = textOf(reinterpret_cast<LPARAM>(item->pszText));
        return TRUE;
    }
    case LVM_GETNEXTITEM:
        // Only the selected row is asked for here; it follows the start row (-1: from the top).
        if (!(lParam & LVNI_SELECTED))
            return -1;
        // The cast to a signed type turns a start of -1 back into -1, which is below every row.
        // With row 2 selected, a start of -1 finds 2 and a start of 2 finds -1, which ends a
        // caller's loop over the selected rows.
        return control.selection > static_cast<int>(static_cast<LONG_PTR>(wParam)) ? control.selection : -1;
    case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (!item || wParam >= static_cast<WPARAM>(rowCount))
            return FALSE;
        // One row at most is selected: selecting a row replaces the earlier choice, and
        // deselecting a row that isn't the selected one changes nothing. Without LVIS_SELECTED in
        // the mask the selection stays as it is.
        if (item->stateMask & LVIS_SELECTED) {
            if (item->state & LVIS_SELECTED)
                control.selection = static_cast<int>(wParam);
            else if (control.selection == static_cast<int>(wParam))
                control.selection = -1;
        }
        return TRUE;
    }
    }
    return 0;
}

struct Hook {
    HHOOK handle;
    HOOKPROC proc;
};
// Each thread sees its own hooks, so the list is used without a lock. pressKey calls the last
// entry, and CallNextHookEx walks towards the front.
thread_local std::vector<Hook> messageHooks;  // newest last
// Shared by all threads, so SetWindowsHookExW increments it under stateMutex. It starts at 1
// because a null handle means failure.
int nextHook = 1;

// Guards the process-wide state below, the user's recorded calls and nextHook. The thread-local
// variables don't need it.
std::mutex stateMutex;
ScriptedUser* user = nullptr;
int attached = 0;
bool administrator = true;
std::map<std::u16string, UINT> registeredMessages;
// Owner windows each take the next number as their thread id, so two of them don't report the same
// thread.
DWORD nextOwnerThread = 0x40000000;
std::map<std::u16string, WNDPROC> windowClasses;  // by upper-case name
// Set by PostQuitMessage and used up by GetMessageW on the same thread. It is a single slot: a
// second code posted before the first is read replaces it.
thread_local std::optional<int> quitCode;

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

// The next dialog script of the user, or nothing (with ERROR_NOT_SUPPORTED) when nobody is there.
std::optional<std::function<void(Dialog&)>> takeScript()
{
    std::lock_guard guard(stateMutex);
    if (!user || user->scripts.empty()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return std::nullopt;
    }
    auto script = std::move(user->scripts.front());
    user->scripts.pop_front();
    return script;
}

void recordShown(int templateId)
{
    std::lock_guard guard(stateMutex);
    if (user)
        user->dialogs.push_back(templateId);
}

// What a script gets to see and drive a dialog. Queries copy their answer under the lock and give
// empty text, 0, false or -1 for a control that doesn't exist. Actions change the control first
// and then tell its dialog. title() and ended() don't check handle_, so the window must stay in
// the table until the script has returned.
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
        const Window* window = controlWindow(control);
        return window ? window->text : u"";
    }
    int textLimit(int control) const override
    {
        std::lock_guard guard(windowsMutex);
        const Window* window = controlWindow(control);
        return window ? window->limit : 0;
    }
    bool enabled(int control) const override
    {
        std::lock_guard guard(windowsMutex);
        const Window* window = controlWindow(control);
        return window && window->enabled;
    }
    bool visible(int control) const override
    {
        std::lock_guard guard(windowsMutex);
        const Window* window = controlWindow(control);
        return window && window->visible;
    }
    bool checked(int control) const override
    {
        std::lock_guard guard(windowsMutex);
        const Window* window = controlWindow(control);
        return window && window->checked;
    }
    std::vector<std::vector<std::u16string>> rows(int control) const override
    {
        std::lock_guard guard(windowsMutex);
        const Window* window = controlWindow(control);
        return window ? window->rows : std::vector<std::vector<std::u16string>>{};
    }
    int selection(int control) const override
    {
        std::lock_guard guard(windowsMutex);
        const Window* window = controlWindow(control);
        return window ? window->selection : -1;
    }
    // Replaces the whole text instead of adding to it, cut to the control's limit: with a limit of
    // 3, typing "12345" stores "123". The dialog then hears EN_UPDATE, with the new text already
    // in place.
    void type(int control, const std::u16string& text) override
    {
        HWND child = inputControl(control);
        if (!child)
            return;
        {
            // The lock ends with this block, before the dialog procedure is called.
            std::lock_guard guard(windowsMutex);
            Window* window = findWindow(child);
            window->text = text.substr(0, static_cast<std::size_t>(window->limit));
        }
        toDialog(child, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control), EN_UPDATE), reinterpret_cast<LPARAM>(child));
    }
    void click(int control) override
    {
        HWND child = inputControl(control);
        if (!child)
            return;
        {
            std::lock_guard guard(windowsMutex);
            Window* window = findWindow(child);
            // The box changes before BN_CLICKED goes out, so a procedure that asks with
            // BM_GETCHECK reads the new state. Other kinds just send the click.
            if (window->kind == "checkbox")
                window->checked = !window->checked;
        }
        toDialog(child, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control), BN_CLICKED), reinterpret_cast<LPARAM>(child));
    }
    void select(int control, int row) override
    {
        HWND child = inputControl(control);
        if (!child)
            return;
        bool combo;
        {
            std::lock_guard guard(windowsMutex);
            Window* window = findWindow(child);
            // A row outside the list clears the selection: with three rows, 3 or -1 both give -1.
            window->selection = row >= 0 && row < static_cast<int>(window->rows.size()) ? row : -1;
            combo = window->kind == "combobox";
        }
        // A combo box reports the change; for other kinds the selection changes silently and the
        // dialog finds it when it asks.
        if (combo)
            toDialog(child, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control), CBN_SELCHANGE), reinterpret_cast<LPARAM>(child));
    }
    void doubleClick(int control, int row) override
    {
        select(control, row);
        // Checked again after select, whose notification can make the dialog close itself or
        // disable the control.
        HWND child = inputControl(control);
        if (!child)
            return;
        // Lives on this stack frame, so the dialog procedure can use it only during the call.
        NMHDR header{child, static_cast<UINT_PTR>(control), NM_DBLCLK};
        toDialog(child, WM_NOTIFY, static_cast<WPARAM>(control), reinterpret_cast<LPARAM>(&header));
    }
    void pressKey(int control, UINT key) override
    {
        if (ended())
            return;
        MSG message{};
        {
            std::lock_guard guard(windowsMutex);
            // Stays null when there is no such control; the hook still gets the key then, but F1
            // brings no WM_HELP.
            message.hwnd = findControl(control);
        }
        message.message = WM_KEYDOWN;
        message.wParam = key;
        // Only the newest hook is called; older ones see the key if it passes it on with
        // CallNextHookEx. A nonzero answer means the key was used up, so F1 doesn't turn into
        // WM_HELP.
        bool taken = !messageHooks.empty() && messageHooks.back().proc(MSGF_DIALOGBOX, 0, reinterpret_cast<LPARAM>(&message));
        if (!taken && key == VK_F1 && message.hwnd) {
            HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, control, message.hwnd, 0, {}};
            toDialog(message.hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        }
        // Picks up what the hook posted to the dialog, even when it took the key.
        deliverPosted(handle_);
    }
    bool ended() const override
    {
        std::lock_guard guard(windowsMutex);
        return findWindow(handle_)->ended;
    }
    std::vector<std::u16string> pages() const override { return {}; }
    void selectPage(int) override {}

protected:
    // The control with this id; the caller holds windowsMutex.
    virtual HWND findControl(int id) const { return childWithId(handle_, id); }

    const Window* controlWindow(int id) const
    {
        HWND child = findControl(id);
        return child ? findWindow(child) : nullptr;
    }

    // A control that takes input: there, enabled and shown, in a dialog still open.
    HWND inputControl(int id) const
    {
        std::lock_guard guard(windowsMutex);
        HWND child = findControl(id);
        const Window* window = child ? findWindow(child) : nullptr;
        return !findWindow(handle_)->ended && window && window->enabled && window->visible ? child : nullptr;
    }

    // Hands a message to the procedure of the dialog that holds the control.
    static void toDialog(HWND child, UINT message, WPARAM wParam, LPARAM lParam)
    {
        HWND dialog;
        DLGPROC proc;
        {
            std::lock_guard guard(windowsMutex);
            dialog = findWindow(child)->parent;
            proc = findWindow(dialog)->proc;
        }
        if (!proc)
            return;
        proc(dialog, message, wParam, lParam);
        deliverPosted(dialog);
    }

    HWND handle_;

private:
    int templateId_;
};

// A property sheet: its own OK and Cancel, and the pages, each made when first shown.
class SimSheet : public SimDialog {
public:
    // windows_ is sized from the member pages_, not from the parameter, which is empty after the
    // move. This depends on pages_ being declared before windows_.
    SimSheet(HWND handle, std::vector<PROPSHEETPAGEW> pages, std::vector<const DialogTemplate*> templates)
        : SimDialog(handle, 0), pages_(std::move(pages)), templates_(std::move(templates)), windows_(pages_.size())
    {
    }
    // The template of the page now shown, so the answer changes as the script moves through the
    // sheet.
    int templateId() const override
    {
        return static_cast<int>(reinterpret_cast<ULONG_PTR>(pages_[static_cast<std::size_t>(current_)].pszTemplate));
    }
    std::vector<std::u16string> pages() const override
    {
        std::vector<std::u16string> titles;
        for (const PROPSHEETPAGEW& page : pages_)
            titles.push_back(page.dwFlags & PSP_USETITLE ? textOf(reinterpret_cast<LPARAM>(page.pszTitle)) : u"");
        return titles;
    }
    void selectPage(int index) override
    {
        if (ended() || index < 0 || index >= static_cast<int>(pages_.size()) || index == current_)
            return;
        // A nonzero answer from the page means that it refuses to be left, for instance because of
        // a value it won't accept, so the sheet stays where it is.
        if (notify(current_, PSN_KILLACTIVE))
            return;  // the page keeps the focus
        show(index);
    }
    void click(int control) override
    {
        if ((control != IDOK && control != IDCANCEL) || !inputControl(control)) {
            SimDialog::click(control);
            return;
        }
        // OK first asks the current page whether it can be left; a refusal keeps the sheet open
        // and no page hears PSN_APPLY. Cancel skips this question.
        if (control == IDOK && notify(current_, PSN_KILLACTIVE))
            return;
        // Pages that were never shown have no window and hear nothing, neither PSN_APPLY nor
        // PSN_RESET.
        for (int i = 0; i < static_cast<int>(windows_.size()); ++i)
            if (windows_[static_cast<std::size_t>(i)])
                notify(i, control == IDOK ? PSN_APPLY : PSN_RESET);
        // Becomes the result of PropertySheetW: 1 for OK, 0 for Cancel.
        EndDialog(handle_, control == IDOK ? 1 : 0);
    }

    // Makes the page on its first visit and reuses it afterwards, so its controls keep their
    // contents and WM_INITDIALOG comes once. The order is WM_INITDIALOG, posted messages, the swap
    // of visibility, then PSN_SETACTIVE on every visit.
    void show(int index)
    {
        auto at = static_cast<std::size_t>(index);
        if (!windows_[at]) {
            {
                std::lock_guard guard(windowsMutex);
                windows_[at] = createFromTemplate(*templates_[at], handle_, WS_CHILD, pages_[at].pfnDlgProc);
            }
            // Logged only when the page is made; coming back to it adds no second entry.
            recordShown(static_cast<int>(reinterpret_cast<ULONG_PTR>(pages_[at].pszTemplate)));
            // The page procedure gets the address of the sheet's own copy of the page record,
            // through which it reaches its lParam. The address holds as long as pages_ isn't
            // resized.
            pages_[at].pfnDlgProc(windows_[at], WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&pages_[at]));
            deliverPosted(windows_[at]);
        }
        {
            std::lock_guard guard(windowsMutex);
            // On the first call there is no earlier page to hide.
            if (current_ >= 0)
                findWindow(windows_[static_cast<std::size_t>(current_)])->visible = false;
            findWindow(windows_[at])->visible = true;
        }
        current_ = index;
        notify(index, PSN_SETACTIVE);
    }

    // WM_DESTROY to every page made, then the windows go.
    void close()
    {
        for (std::size_t i = 0; i < windows_.size(); ++i)
            if (windows_[i]) {
                // Sent while the page and its controls are still in the table, so the procedure
                // can read them one last time.
                pages_[i].pfnDlgProc(windows_[i], WM_DESTROY, 0, 0);
                destroyWindow(windows_[i]);
            }
        destroyWindow(handle_);
    }

protected:
    HWND findControl(int id) const override
    {
        // The current page comes first, then the frame. OK and Cancel are normally found on the
        // frame; a page control with the same id would hide them.
        HWND child = current_ >= 0 ? childWithId(windows_[static_cast<std::size_t>(current_)], id) : nullptr;
        return child ? child : childWithId(handle_, id);
    }

private:
    // The page's answer (DWLP_MSGRESULT) to a notification from the sheet.
    LONG_PTR notify(int index, UINT code)
    {
        HWND page = windows_[static_cast<std::size_t>(index)];
        {
            std::lock_guard guard(windowsMutex);
            // Cleared first, so that a page that sets no answer counts as 0, not as its answer to
            // the notification before.
            findWindow(page)->messageResult = 0;
        }
        NMHDR header{handle_, 0, code};
        pages_[static_cast<std::size_t>(index)].pfnDlgProc(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
        deliverPosted(page);
        std::lock_guard guard(windowsMutex);
        // Read after the posted messages have run, so an answer set while handling one of them
        // counts too. The procedure's return value isn't used.
        return findWindow(page)->messageResult;
    }

    std::vector<PROPSHEETPAGEW> pages_;
    std::vector<const DialogTemplate*> templates_;
    // One slot for each page, null until show() makes its window.
    std::vector<HWND> windows_;
    int current_ = -1;
};

// Removes the window and its direct children without sending anything; callers that owe a
// WM_DESTROY send it first. The window itself is erased last, because the loop reads its list of
// children. An unknown handle does nothing.
void destroy(HWND handle)
{
    std::lock_guard guard(windowsMutex);
    if (Window* window = findWindow(handle))
        for (HWND child : window->children)
            windows().erase(child);
    windows().erase(handle);
}

// Notes every message the applet gets in the user's list. The 1 for CPL_INIT tells the caller that
// the applet is ready; 0 makes it give up.
LONG portsApplet(HWND, UINT message, LPARAM, LPARAM)
{
    std::lock_guard guard(stateMutex);
    if (!user)
        return 0;  // nobody to show the Ports settings to
    user->appletCalls.push_back(message);
    return message == CPL_INIT ? 1 : 0;
}

// The constant is there for its initializer, which registers the applet during static
// initialization, before anything asks for the library.
const bool portsAppletInstalled = [] {
    registerBuiltinLibrary(u"ports.cpl", {{"CPlApplet", reinterpret_cast<FARPROC>(&portsApplet)}});
    return true;
}();

}  // namespace

// The lock covers reading the pointer, not its later use, so the caller relies on the user staying
// alive.
ScriptedUser* currentUser()
{
    std::lock_guard guard(stateMutex);
    return user;
}

// The newest user takes over from any earlier one.
ScriptedUser::ScriptedUser()
{
    std::lock_guard guard(stateMutex);
    user = this;
}

ScriptedUser::~ScriptedUser()
{
    std::lock_guard guard(stateMutex);
    // A user that has been replaced must not clear its successor. The one it replaced in turn
    // isn't brought back.
    if (user == this)
        user = nullptr;
}

// Each dialog or sheet that opens takes one script, oldest first.
void ScriptedUser::onDialog(std::function<void(Dialog&)> script) { scripts.push_back(std::move(script)); }
// Each message box takes one answer, oldest first, even a box with just an OK button.
void ScriptedUser::answer(int result) { answers.push_back(result); }

// A window without a procedure: what is posted to it waits until takePosted collects it. The two
// locks are taken one after the other, not nested.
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

// Unlike DestroyWindow, this sends no WM_DESTROY.
void destroyWindow(HWND window) { destroy(window); }

// Empties the queue as it reads, so a second call returns only what was posted since. An unknown
// handle gives an empty list.
std::vector<MSG> takePosted(HWND handle)
{
    std::lock_guard guard(windowsMutex);
    Window* window = findWindow(handle);
    if (!window)
        return {};
    std::vector<MSG> taken(window->posted.begin(), window->posted.end());
    window->posted.clear();
    return taken;
}

// Attachments minus detachments; 0 means that each AttachThreadInput was undone.
int attachedInputs()
{
    std::lock_guard guard(stateMutex);
    return attached;
}

bool isAdministrator()
{
    std::lock_guard guard(stateMutex);
    return administrator;
}

void setAdministrator(bool isAdministrator)
{
    std::lock_guard guard(stateMutex);
    administrator = isAdministrator;
}

}  // namespace kova::win32sim

using namespace kova::win32sim;

// Runs the whole life of the dialog before it returns. Templates are named by number, so a name
// above 0xFFFF, which would be a string pointer, is refused.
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
    // Taken after the arguments and the template are checked, so a call that fails on those
    // doesn't use up a script.
    auto script = takeScript();
    if (!script)
        return -1;
    recordShown(templateId);
    HWND dialog;
    {
        std::lock_guard guard(windowsMutex);
        dialog = createFromTemplate(found->second, owner, WS_POPUP, proc);
    }
    proc(dialog, WM_INITDIALOG, 0, param);
    deliverPosted(dialog);
    SimDialog driver(dialog, templateId);
    // A procedure may end the dialog during WM_INITDIALOG. The script isn't run then, though it
    // has been taken from the queue.
    if (!driver.ended())
        (*script)(driver);
    INT_PTR result;
    {
        std::lock_guard guard(windowsMutex);
        Window* window = findWindow(dialog);
        result = window->ended ? window->result : -1;
    }
    // The result is read before this, so an EndDialog call made while handling WM_DESTROY no
    // longer changes it. The window goes only after the procedure has returned.
    proc(dialog, WM_DESTROY, 0, 0);
    destroy(dialog);
    // Set last, so that calls made by the procedure during WM_DESTROY can't overwrite the error
    // code.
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
    // Only marks the dialog, so the calling procedure can go on using its controls. From here on
    // inputControl refuses input, and a second call replaces the result.
    window->ended = true;
    window->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    std::lock_guard guard(windowsMutex);
    HWND child = childWithId(dialog, id);
    // Tells an unknown dialog apart from a dialog that has no such control.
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
    // The size includes the terminating zero: "12345" read into a buffer of 4 gives "123" and
    // returns 3. On failure the buffer is left untouched.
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

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    // No lock is held across the two calls, since SendMessageW may run a dialog procedure. A 0 can
    // be a control's real answer as well as a missing control, which only the last error tells
    // apart.
    HWND child = GetDlgItem(dialog, id);
    return child ? SendMessageW(child, message, wParam, lParam) : 0;
}

LRESULT SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    DLGPROC proc;
    {
        std::lock_guard guard(windowsMutex);
        Window* window = windowOrError(handle);
        if (!window)
            return 0;
        // Windows without a dialog procedure are handled here under the lock; a dialog's procedure
        // is called after it is released.
        if (!window->proc)
            return controlMessage(*window, message, wParam, lParam);
        proc = window->proc;
    }
    return proc(handle, message, wParam, lParam);
}

BOOL EnableWindow(HWND handle, BOOL enable)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    if (!window)
        return FALSE;
    // The answer tells whether the window was disabled before the call, not whether the call
    // worked: enabling a disabled window returns TRUE, enabling it again FALSE.
    bool wasDisabled = !window->enabled;
    window->enabled = enable != FALSE;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND handle)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    return window && window->enabled;
}

BOOL ShowWindow(HWND handle, int command)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    if (!window)
        return FALSE;
    // As with EnableWindow, the return value is the earlier state. Every command except SW_HIDE
    // counts as showing.
    bool wasVisible = window->visible;
    window->visible = command != SW_HIDE;
    return wasVisible;
}

BOOL IsWindowVisible(HWND handle)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    return window && window->visible;
}

INT_PTR PropertySheetW(const PROPSHEETHEADERW* header)
{
    // PSH_PROPSHEETPAGE says that ppsp points to an array of page records; a sheet given as page
    // handles isn't handled.
    if (!header || !header->ppsp || header->nPages == 0 || !(header->dwFlags & PSH_PROPSHEETPAGE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // SimSheet has OK and Cancel but no Apply button, so callers have to ask for a sheet without
    // one.
    if (!(header->dwFlags & PSH_NOAPPLYNOW)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    std::vector<PROPSHEETPAGEW> pages(header->ppsp, header->ppsp + header->nPages);
    std::vector<const DialogTemplate*> templates;
    // All pages are checked before a script is taken or a window made, so a bad last page fails
    // the call with nothing to undo.
    for (const PROPSHEETPAGEW& page : pages) {
        const Resources* resources = moduleResources(page.hInstance);
        if (!resources || !page.pfnDlgProc) {
            SetLastError(resources ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
            return -1;
        }
        auto found = resources->dialogs.find(static_cast<int>(reinterpret_cast<ULONG_PTR>(page.pszTemplate)));
        if (found == resources->dialogs.end()) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return -1;
        }
        // Points into the module's resources, which must stay in place while the sheet is open.
        templates.push_back(&found->second);
    }
    auto script = takeScript();
    if (!script)
        return -1;
    HWND handle;
    {
        std::lock_guard guard(windowsMutex);
        DialogTemplate frame{textOf(reinterpret_cast<LPARAM>(header->pszCaption)),
                             {{IDOK, "button", u"OK"}, {IDCANCEL, "button", u"Cancel"}}};
        handle = createFromTemplate(frame, header->hwndParent, WS_POPUP, nullptr);
    }
    SimSheet sheet(handle, std::move(pages), std::move(templates));
    // A start page out of range falls back to the first: with three pages, 2 opens the last and 3
    // opens page 0.
    sheet.show(header->nStartPage < header->nPages ? static_cast<int>(header->nStartPage) : 0);
    if (!sheet.ended())
        (*script)(sheet);
    INT_PTR result;
    {
        std::lock_guard guard(windowsMutex);
        Window* window = findWindow(handle);
        result = window->ended ? window->result : -1;
    }
    // Comes after the result is read, as it removes the frame window too.
    sheet.close();
    if (result == -1)
        SetLastError(ERROR_CANCELLED);  // the script walked away from an open sheet
    return result;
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
    if (index == DWLP_MSGRESULT)
        return window->messageResult;
    // Other indexes go to the 32-bit version, which knows GWL_STYLE and reports the rest as
    // invalid. It locks windowsMutex again, which the recursive mutex allows.
    return GetWindowLongW(handle, index);
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    if (!window)
        return 0;
    if (index != GWLP_USERDATA && index != DWLP_MSGRESULT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // DWLP_MSGRESULT is how a page procedure answers a notification from its sheet, for example to
    // refuse PSN_KILLACTIVE.
    LONG_PTR& slot = index == GWLP_USERDATA ? window->userData : window->messageResult;
    LONG_PTR previous = slot;
    slot = value;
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
    // Called just to set the error code for a bad handle.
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
    // Attachments are counted, not remembered as pairs, so a detach is refused only when none is
    // left or the ids are zero or equal.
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
    // Names are compared in upper case. The size is taken before the insert, so the first name
    // gets 0xC000 and the second 0xC001. A known name keeps its number, since try_emplace leaves
    // an existing entry alone.
    auto [it, added] = registeredMessages.try_emplace(upper(name), 0xC000 + static_cast<UINT>(registeredMessages.size()));
    return it->second;
}

BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard guard(windowsMutex);
    Window* window = windowOrError(handle);
    if (!window)
        return FALSE;
    // Only queues the message; the procedure runs later, when deliverPosted or a message loop gets
    // to it.
    window->posted.push_back(MSG{handle, message, wParam, lParam, GetTickCount(), {}});
    return TRUE;
}

HHOOK SetWindowsHookExW(int kind, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    // Accepts message-filter hooks for the calling thread alone, which fits the thread-local list.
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
    // Searches this thread's hooks, so a hook set on another thread isn't found and the call
    // fails.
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
    // An unknown hook or the oldest one has nothing after it, and 0 says the key wasn't taken.
    // With hooks A and then B set, pressKey calls B, and B's call here reaches A.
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
    // Recorded before an answer is looked for, so a box without an answer still shows up in the
    // user's list.
    user->messages.push_back(ShownMessage{owner, text ? text : u"", caption ? caption : u"", style});
    if (!user->answers.empty()) {
        int answer = user->answers.front();
        user->answers.pop_front();
        return answer;
    }
    // The low four bits hold the set of buttons. A plain OK box needs no scripted answer, while
    // MB_YESNO (4) without one fails below.
    if ((style & 0xF) == MB_OK)
        return IDOK;
    SetLastError(ERROR_CANCELLED);  // a question that the script gave no answer to
    return 0;
}

BOOL WinHelpW(HWND window, LPCWSTR helpFile, UINT command, ULONG_PTR data)
{
    // HELP_WM_HELP shows the topic that the pairs give the control's id (0: none does).
    if (command == HELP_WM_HELP) {
        int id;
        {
            std::lock_guard guard(windowsMutex);
            Window* control = findWindow(window);
            id = control ? control->id : 0;
        }
        const auto* pairs = reinterpret_cast<const DWORD*>(data);
        data = 0;
        // The list ends at a pair of two zeros, and the first match wins. For a control with id
        // 11, the pairs {10, 500}, {11, 501}, {0, 0} turn data into 501.
        for (; pairs && (pairs[0] || pairs[1]); pairs += 2)
            if (static_cast<int>(pairs[0]) == id) {
                data = pairs[1];
                break;
            }
    }
    std::lock_guard guard(stateMutex);
    if (!user) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    user->help.push_back(HelpCall{helpFile ? helpFile : u"", command, data});
    return TRUE;
}

void InitCommonControls() {}


ATOM RegisterClassW(const WNDCLASSW* windowClass)
{
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName || !*windowClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard guard(stateMutex);
    // Of the class only the procedure is kept, under its upper-case name. Registering a name again
    // fails and leaves the first procedure in place.
    auto [it, added] = windowClasses.try_emplace(upper(windowClass->lpszClassName), windowClass->lpfnWndProc);
    if (!added) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Counted after the insert, so the first class gets 0xC001.
    return static_cast<ATOM>(0xC000 + windowClasses.size());
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, void* menu, HINSTANCE instance, LPVOID param)
{
    WNDPROC proc = nullptr;
    {
        std::lock_guard guard(stateMutex);
        if (auto found = windowClasses.find(upper(className ? className : u"")); found != windowClasses.end())
            proc = found->second;
    }
    if (!proc) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    auto window = std::make_unique<Window>();
    window->parent = parent;
    window->style = style;
    window->thread = GetCurrentThreadId();
    window->text = windowName ? windowName : u"";
    window->windowProc = proc;
    // Hidden until ShowWindow is called.
    window->visible = false;
    HWND handle;
    {
        std::lock_guard guard(windowsMutex);
        handle = makeWindow(std::move(window));
    }
    // Position, size, menu and extended style aren't stored in the Window; the procedure sees them
    // here, and param with them, during WM_CREATE.
    CREATESTRUCTW create{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName, className, exStyle};
    // The handle is already in the table, so the procedure can store its data with
    // SetWindowLongPtrW. An answer of -1 refuses the window, which then gets WM_DESTROY on its way
    // out.
    if (proc(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        // Set after DestroyWindow, whose procedure call could change the last error.
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    return handle;
}

BOOL DestroyWindow(HWND handle)
{
    WNDPROC proc;
    {
        std::lock_guard guard(windowsMutex);
        Window* window = windowOrError(handle);
        if (!window)
            return FALSE;
        proc = window->windowProc;
    }
    // Runs without the lock and before the window is removed, so the procedure can still read its
    // user data. Windows without a class procedure are removed silently.
    if (proc)
        proc(handle, WM_DESTROY, 0, 0);
    destroy(handle);
    return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM)
{
    // Closing leads to WM_DESTROY, where a procedure may call PostQuitMessage to end its loop. The
    // 0 for other messages also lets WM_CREATE succeed.
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

void PostQuitMessage(int exitCode) { quitCode = exitCode; }

// Doesn't wait: with nothing queued it returns -1, so a loop should test for a result above 0. The
// window and range filters are ignored.
BOOL GetMessageW(MSG* message, HWND, UINT, UINT)
{
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // A waiting quit comes ahead of any messages still queued.
    if (quitCode) {
        *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(*quitCode), 0, GetTickCount(), {}};
        // Cleared so that a later message loop on this thread doesn't end at once.
        quitCode.reset();
        return 0;
    }
    std::lock_guard guard(windowsMutex);
    // Looks at this thread's class windows; dialogs get their messages from deliverPosted. Order
    // is kept within one window, but between windows it follows their handles, not the time of
    // posting.
    for (auto& [handle, window] : windows())
        if (window->thread == GetCurrentThreadId() && window->windowProc && !window->posted.empty()) {
            *message = window->posted.front();
            window->posted.pop_front();
            return TRUE;
        }
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
}

LRESULT DispatchMessageW(const MSG* message)
{
    WNDPROC proc = nullptr;
    {
        std::lock_guard guard(windowsMutex);
        // A null message or a window destroyed since the message was fetched leaves proc null, and
        // the message is dropped with 0.
        if (Window* window = message ? findWindow(message->hwnd) : nullptr)
            proc = window->windowProc;
    }
    return proc ? proc(message->hwnd, message->message, message->wParam, message->lParam) : 0;
}
