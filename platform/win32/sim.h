#pragma once
// The simulated machine behind our Win32 declarations: where its files live, the devices that
// "\\.\NAME" opens reach, and the user who answers dialogs and message boxes. Hosts (the spooler
// host, tests) use this; the printer-support code never does.

#include "platform/win32/rcptpar.h"
#include "platform/win32/winuser.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kova::win32sim {

// The machine's folder: KOVA_WIN32_ROOT, default $XDG_DATA_HOME/kova-win32 (~/.local/share). It
// holds the registry, win.ini, the named kernel objects and the drives ("C:\" is drive_c/).
std::filesystem::path machineRoot();

// The Linux path of a machine path: "X:\a\b" is <root>/drive_x/a/b, any other name is taken as a
// Linux path with backslashes read as slashes.
std::filesystem::path hostPath(const std::u16string& name);

std::u16string widen(const std::string& utf8);
std::string narrow(const std::u16string& utf16);

// A device behind an NT device name ("\Device\Serial0"). Each open of "\\.\NAME" asks the device
// for a file; results are Win32 error codes (0 for success).
class DeviceFile {
public:
    virtual ~DeviceFile() = default;
    virtual DWORD write(const BYTE* data, DWORD size, DWORD& written) = 0;
    virtual DWORD read(BYTE* buffer, DWORD size, DWORD& read) = 0;
    virtual DWORD control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned);
    virtual DWORD flush() { return ERROR_SUCCESS; }
    virtual DWORD setEndOfFile() { return ERROR_SUCCESS; }
    // Communications state; a device that has none answers ERROR_INVALID_FUNCTION.
    virtual DWORD getState(DCB& dcb);
    virtual DWORD setState(const DCB& dcb);
    virtual DWORD getTimeouts(COMMTIMEOUTS& timeouts);
    virtual DWORD setTimeouts(const COMMTIMEOUTS& timeouts);
    virtual DWORD setQueues(DWORD in, DWORD out);
    virtual DWORD clearErrors(DWORD& errors);
};

class Device {
public:
    virtual ~Device() = default;
    virtual std::unique_ptr<DeviceFile> open(DWORD access, DWORD& error) = 0;
};

void registerDevice(const std::u16string& ntName, std::shared_ptr<Device> device);
void unregisterDevice(const std::u16string& ntName);
// Forgets every device, DOS device name and device interface of this process, and the opener.
void clearDevices();

// Paths under "\\?\" that a kernel layer serves: CreateFileW hands each such path, whole, to the opener.
using DevicePathOpener = std::function<std::unique_ptr<DeviceFile>(const std::u16string& path, DWORD access, DWORD& error)>;
void setDevicePathOpener(DevicePathOpener opener);  // an empty function removes it
// Device interfaces the SetupDi functions list (user-mode paths "\\?\...").
void registerDeviceInterface(const GUID& interfaceClass, const std::u16string& path);
void unregisterDeviceInterface(const std::u16string& path);

// A serial or parallel port that speaks a script: it keeps what was written and what the port
// was set to, answers reads from a queue, and fails an operation when told to.
class ScriptedPort : public Device {
public:
    explicit ScriptedPort(bool serial) : serial_(serial) {}
    std::unique_ptr<DeviceFile> open(DWORD access, DWORD& error) override;

    std::string written() const;
    DCB state() const;
    COMMTIMEOUTS timeouts() const;
    DWORD inQueue() const;
    DWORD outQueue() const;
    int openFiles() const;
    void queueRead(const std::string& bytes);
    void setDeviceTimeouts(const COMMTIMEOUTS& timeouts);
    // The next call of the named kind ("open", "write", "read", "setState", "setTimeouts",
    // "getTimeouts") fails with this error.
    void failNext(const std::string& operation, DWORD error);

private:
    friend class ScriptedPortFile;
    DWORD takeFailure(const std::string& operation);

    const bool serial_;
    mutable std::mutex mutex_;
    std::string written_;
    std::string toRead_;
    DCB dcb_{};
    COMMTIMEOUTS timeouts_{};
    DWORD inQueue_ = 0;
    DWORD outQueue_ = 0;
    int openFiles_ = 0;
    std::vector<std::pair<std::string, DWORD>> failures_;
};

// The parallel-port driver rcptpar (platform/win32/rcptpar.h) with a scripted printer on each of
// its three ports. It answers the driver's control codes over the request block: claims (one
// holder per port; data requests need the claim), device IDs with their length header, transfer
// modes a printer refuses, time-outs handed to it, and the printer's conditions.
class ScriptedParallelDriver : public Device {
public:
    struct Printer {
        std::string deviceId{};              // IEEE 1284 ID; "" answers read device ID with 270
        ULONG_PTR state = 0x1000;            // query printer state's answer (0x1004 confirms a model)
        BYTE statusRegister = 0xD8;          // the printer status byte: selected, not busy
        std::vector<DWORD> refusedModes{};   // transfer modes that data requests get 261 for
        DWORD fault = 0;                     // a status every write gets, taking no byte (268, 270)
        int busyWrites = 0;                  // the next writes get 259 and take no byte
        DWORD bytesPerSecond = 0;            // a slow printer: writes time out past the handed time-outs
        std::string toRead{};                // what the printer sends back
        bool refuseDeviceIdLength = false;   // read device ID reports more bytes than it was given room for
    };

    std::unique_ptr<DeviceFile> open(DWORD access, DWORD& error) override;

    void attach(int port, Printer printer);
    void setExtended(bool extended);  // query driver reports the extended mode word
    // The next request with this code fails as a call (DeviceIoControl returns FALSE).
    void failNext(DWORD code);

    std::string received(int port) const;
    // The command words of the requests with this code sent for the port, in order.
    std::vector<DWORD> commands(int port, DWORD code) const;
    bool claimed(int port) const;
    int openFiles() const;
    COMMTIMEOUTS timeouts(int port) const;

private:
    friend class ParallelDriverFile;
    struct Port {
        Printer printer;
        const void* holder = nullptr;  // the open file that claimed the port
        COMMTIMEOUTS timeouts{};
        std::string received;
        std::vector<std::pair<DWORD, DWORD>> requests;  // code, command
    };
    DWORD handle(const void* file, DWORD code, ParRequest& block, DWORD& transferred);
    DWORD transfer(Port& port, DWORD code, ParRequest& block, DWORD& transferred);

    mutable std::mutex mutex_;
    Port ports_[3];
    bool extended_ = false;
    std::vector<DWORD> failures_;
    int openFiles_ = 0;
};

// A real terminal device ("/dev/ttyUSB0") as a serial port: the DCB's speed, size, parity,
// stop bits and flow control go to termios.
class TtyPort : public Device {
public:
    explicit TtyPort(std::filesystem::path path) : path_(std::move(path)) {}
    std::unique_ptr<DeviceFile> open(DWORD access, DWORD& error) override;

private:
    std::filesystem::path path_;
};

// The user in front of the simulated machine. Dialog scripts run in the order the dialogs and
// property sheets appear; each drives its dialog until the dialog ends. Message boxes take
// answers in order; a box with only an OK button needs none.
//
// On a property sheet the controls are those of the page shown, and OK and Cancel those of the
// sheet; the title is the sheet's caption. A disabled or hidden control takes no input.
class Dialog {
public:
    virtual ~Dialog() = default;
    virtual int templateId() const = 0;  // of the page shown, on a sheet
    virtual std::u16string title() const = 0;
    virtual std::u16string text(int control) const = 0;
    virtual int textLimit(int control) const = 0;
    virtual bool enabled(int control) const = 0;
    virtual bool visible(int control) const = 0;
    virtual bool checked(int control) const = 0;
    // The entries of a list box or combo box, or the rows of a list view with their column texts.
    virtual std::vector<std::vector<std::u16string>> rows(int control) const = 0;
    virtual int selection(int control) const = 0;  // -1 for none
    virtual void type(int control, const std::u16string& text) = 0;  // replaces the field's text (EN_UPDATE)
    virtual void click(int control) = 0;  // a check box toggles first
    virtual void select(int control, int row) = 0;  // combo box: CBN_SELCHANGE; list view: selects
    virtual void doubleClick(int control, int row) = 0;  // list view: selects, then NM_DBLCLK
    // A key pressed in a control: the thread's message-filter hooks see it first; F1 that no hook
    // took becomes WM_HELP for the control's dialog.
    virtual void pressKey(int control, UINT key) = 0;
    virtual bool ended() const = 0;
    // Property sheets: the page titles, and switching pages as the tabs do.
    virtual std::vector<std::u16string> pages() const = 0;
    virtual void selectPage(int index) = 0;
};

struct ShownMessage {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT style;
};
struct HelpCall {
    std::u16string file;
    UINT command;
    ULONG_PTR data;
};

class ScriptedUser {
public:
    ScriptedUser();
    ~ScriptedUser();
    void onDialog(std::function<void(Dialog&)> script);
    void answer(int result);

    std::vector<ShownMessage> messages;
    std::vector<int> dialogs;  // template ids in the order shown
    std::vector<HelpCall> help;
    std::vector<UINT> appletCalls;  // CPL messages that the "ports.cpl" applet received

    std::deque<std::function<void(Dialog&)>> scripts;
    std::deque<int> answers;
};

// A top-level window of another thread, to own dialogs the way a caller's window does.
HWND createOwnerWindow();
void destroyWindow(HWND window);
// Pairs of AttachThreadInput calls still attached.
int attachedInputs();

// Whether the user of this process is an administrator (the default): without the rights the
// service control manager refuses full access.
void setAdministrator(bool administrator);

// Registry writes (new keys, values set or deleted, keys deleted) under this key path ("HKLM\...")
// are refused with ERROR_ACCESS_DENIED, as a key's access list would; "" allows them all again.
void refuseRegistryWrites(const std::u16string& keyPath);

// The path that GetModuleFileNameW(nullptr) names ("C:\SETUP\rcptinst.EXE"); by default the
// Linux path of the running program.
void setProgramPath(const std::u16string& path);

// Restarts the machine: the pending file moves are done in order and forgotten, services marked
// for deletion go, and the others are stopped, then those with an automatic start (or boot or
// system start) run again.
void restartMachine();

// The messages posted to a window (one of createOwnerWindow's), taken off its queue in order.
std::vector<MSG> takePosted(HWND window);

}  // namespace kova::win32sim
