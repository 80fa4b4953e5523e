// Files, DOS device names, devices and serial communications.
#include "platform/win32/internal.h"

#include <cerrno>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kova::win32sim {
namespace {

// Both kinds of open file: a Linux file descriptor or a device's file.
class File : public Object {
public:
    // Takes over the descriptor and closes it on destruction.
    explicit File(int fd) : fd_(fd) {}
    // Leaves fd_ at -1, so the destructor closes no descriptor and the device's file cleans up
    // after itself.
    explicit File(std::unique_ptr<DeviceFile> device) : device_(std::move(device)) {}
    ~File() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }
    // Null for a plain file. The calls below branch on this before they touch fd().
    DeviceFile* device() const { return device_.get(); }

private:
    int fd_ = -1;
    std::unique_ptr<DeviceFile> device_;
};

// A running search. The matches are collected at the start, so files added to the folder later do
// not disturb it.
class Find : public Object {
public:
    std::vector<std::filesystem::path> matches;
    // Index of the match to report next; the ones before it have been dealt with.
    std::size_t next = 0;
};

// Guards everything in tables(). It is not recursive, so code that may come back to these
// functions, such as a device's open, must run after it is released.
std::mutex devicesMutex;
struct DeviceInterface {
    GUID interfaceClass;
    std::u16string path;
};
// Opening by DOS name takes two steps: dosNames gives a target, and devices gives the device of
// that target. Both keys go through upper, so lookups ignore the case of ASCII letters.
struct DeviceTables {
    std::map<std::u16string, std::vector<std::u16string>> dosNames;  // upper-case name -> targets, newest first
    std::map<std::u16string, std::shared_ptr<Device>> devices;       // upper-case NT name -> device
    // Opens paths that start with interfacePathPrefix; empty until one is set.
    DevicePathOpener devicePathOpener;
    std::vector<DeviceInterface> interfaces;  // in the order registered
};
DeviceTables& tables()
{
    static DeviceTables instance;
    return instance;
}

constexpr std::u16string_view devicePrefix = u"\\\\.\\";
// DefineDosDeviceW puts this before an ordinary path, and openDevice takes it off again to open
// that path as a file.
constexpr std::u16string_view dosPathPrefix = u"\\??\\";
constexpr std::u16string_view interfacePathPrefix = u"\\\\?\\";

// Sets the last error itself, so callers just return FALSE on null.
File* findFile(HANDLE handle)
{
    auto* file = findObject<File>(handle);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// Turns an error code into the Windows result pair of BOOL and last error. Success leaves the last
// error untouched.
BOOL report(DWORD error)
{
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// Runs a communications call on the handle's device; plain files have none.
template <typename Call>
BOOL onDevice(HANDLE handle, Call call)
{
    // A bad handle has already been reported by findFile. Otherwise the code returned by the call
    // decides the result.
    File* file = findFile(handle);
    if (!file)
        return FALSE;
    if (!file->device())
        return report(ERROR_INVALID_FUNCTION);
    return report(call(*file->device()));
}

// A device's open file as a handle; a device that refuses the open without a reason fails it
// as a general failure.
HANDLE deviceFileHandle(std::unique_ptr<DeviceFile> file, DWORD error)
{
    if (!file) {
        SetLastError(error ? error : ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    // A successful open clears the last error, as CreateFileW does for an ordinary file that it
    // opens.
    SetLastError(ERROR_SUCCESS);
    return addObject(std::make_unique<File>(std::move(file)));
}

// Opens the newest target of a DOS name. A registered device is tried first, then a target that is
// a file path; any other target is not found.
HANDLE openDevice(const std::u16string& dosName, DWORD access)
{
    // A shared copy keeps the device alive through its open call, even if another thread
    // unregisters it after the lock is released.
    std::shared_ptr<Device> device;
    std::u16string target;
    {
        std::lock_guard guard(devicesMutex);
        auto name = tables().dosNames.find(upper(dosName));
        if (name == tables().dosNames.end() || name->second.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        target = name->second.front();
        auto found = tables().devices.find(upper(target));
        if (found != tables().devices.end())
            device = found->second;
    }
    // Runs without the lock, because CreateFileW may lead back into openDevice. With COM1 defined
    // as C:\out.txt, that file is opened; OPEN_EXISTING means it must already be there.
    if (!device && target.starts_with(dosPathPrefix))  // a DOS name defined over a file path
        return CreateFileW(target.substr(dosPathPrefix.size()).c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (!device) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    std::unique_ptr<DeviceFile> file = device->open(access, error);
    return deviceFileHandle(std::move(file), error);
}

// The opener is called without the lock, so that it may register or remove interfaces.
HANDLE openDevicePath(const std::u16string& path, DWORD access)
{
    DevicePathOpener opener;
    {
        std::lock_guard guard(devicesMutex);
        // Copied, so that the opener may be replaced or cleared while it runs.
        opener = tables().devicePathOpener;
    }
    if (!opener) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    std::unique_ptr<DeviceFile> file = opener(path, access, error);
    return deviceFileHandle(std::move(file), error);
}

// Shifts the Unix epoch to 1601 and splits the 64-bit count into two halves. The start of 1970
// gives 116444736000000000. Times before 1970 work too: the unsigned sum wraps back into range.
FILETIME fileTime(const timespec& time)
{
    // 100-nanosecond steps since 1601-01-01.
    std::uint64_t ticks = (static_cast<std::uint64_t>(time.tv_sec) + 11644473600ULL) * 10000000ULL + time.tv_nsec / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Returns false and leaves data untouched when the path cannot be examined. stat follows links, so
// a link is described by what it points to, and one that points nowhere fails.
bool fillFindData(const std::filesystem::path& path, WIN32_FIND_DATAW* data)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    *data = WIN32_FIND_DATAW{};
    data->dwFileAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // stat has no creation time, so the time of the last status change is given.
    data->ftCreationTime = fileTime(info.st_ctim);
    data->ftLastAccessTime = fileTime(info.st_atim);
    data->ftLastWriteTime = fileTime(info.st_mtim);
    // A size of 5368709120 bytes splits into high 1 and low 1073741824.
    data->nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(info.st_size) >> 32);
    data->nFileSizeLow = static_cast<DWORD>(info.st_size);
    // Cut to leave room for the terminator, which is already there because the structure was
    // zeroed above.
    std::u16string name = widen(path.filename().string()).substr(0, MAX_PATH - 1);
    std::copy(name.begin(), name.end(), data->cFileName);
    return true;
}

// The transfer speeds that the short "96,n,8,1" form of a mode string abbreviates.
DWORD baudRate(const std::u16string& text)
{
    static const std::map<std::u16string, DWORD> abbreviated{{u"11", 110},  {u"15", 150},  {u"30", 300},
                                                              {u"60", 600},  {u"12", 1200}, {u"24", 2400},
                                                              {u"48", 4800}, {u"96", 9600}, {u"19", 19200}};
    // Abbreviations come first: "96" means 9600, while the full "9600" is not in the table and is
    // read as digits below.
    if (auto it = abbreviated.find(text); it != abbreviated.end())
        return it->second;
    // Seven digits give at most 9999999, which cannot overflow. 0 stands for a text that is not a
    // speed.
    if (text.empty() || text.size() > 7)
        return 0;
    DWORD value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Removes spaces only, not tabs. A text of nothing but spaces becomes empty; after that test the
// last non-space is sure to exist.
std::u16string trimmed(const std::u16string& text)
{
    std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

}  // namespace

// Registering the same name again, in whatever case, replaces the device. A DOS name is still
// needed for openDevice to reach it.
void registerDevice(const std::u16string& ntName, std::shared_ptr<Device> device)
{
    std::lock_guard guard(devicesMutex);
    tables().devices[upper(ntName)] = std::move(device);
}

// DOS names that point to the device stay defined; opening one then fails as not found until a
// device is registered there again.
void unregisterDevice(const std::u16string& ntName)
{
    std::lock_guard guard(devicesMutex);
    tables().devices.erase(upper(ntName));
}

// Drops the DOS names, the path opener and the interfaces as well as the devices. Handles already
// open stay in the object table.
void clearDevices()
{
    std::lock_guard guard(devicesMutex);
    tables() = DeviceTables{};
}

void setDevicePathOpener(DevicePathOpener opener)
{
    std::lock_guard guard(devicesMutex);
    tables().devicePathOpener = std::move(opener);
}

// A path registered again (an interface enabled anew) keeps its one entry.
void registerDeviceInterface(const GUID& interfaceClass, const std::u16string& path)
{
    std::lock_guard guard(devicesMutex);
    std::vector<DeviceInterface>& interfaces = tables().interfaces;
    // Paths are compared without case. A known path keeps its place in the order and takes the new
    // class.
    auto known = std::find_if(interfaces.begin(), interfaces.end(), [&](const DeviceInterface& i) { return equalNoCase(i.path, path); });
    if (known != interfaces.end())
        known->interfaceClass = interfaceClass;
    else
        interfaces.push_back({interfaceClass, path});
}

// An unknown path is no error; nothing is removed.
void unregisterDeviceInterface(const std::u16string& path)
{
    std::lock_guard guard(devicesMutex);
    std::erase_if(tables().interfaces, [&](const DeviceInterface& i) { return equalNoCase(i.path, path); });
}

// Returns copies in registration order, so the caller can walk them without the lock while
// interfaces come and go.
std::vector<std::u16string> deviceInterfaces(const GUID& interfaceClass)
{
    std::lock_guard guard(devicesMutex);
    std::vector<std::u16string> paths;
    for (const DeviceInterface& i : tables().interfaces)
        if (sameGuid(i.interfaceClass, interfaceClass))
            paths.push_back(i.path);
    return paths;
}

// The scripted port's open file: every call goes to the port's shared state.
class ScriptedPortFile : public DeviceFile {
public:
    // Holds a plain reference, so the port must outlive its open files; even the destructor still
    // uses it.
    explicit ScriptedPortFile(ScriptedPort& port) : port_(port) {}
    ~ScriptedPortFile() override
    {
        // Balances the count that ScriptedPort::open raised.
        std::lock_guard guard(port_.mutex_);
        --port_.openFiles_;
    }
    DWORD write(const BYTE* data, DWORD size, DWORD& written) override
    {
        written = 0;
        // takeFailure locks mutex_ itself, so it must come before the guard below. A scripted
        // failure records no bytes and leaves written at 0.
        if (DWORD error = port_.takeFailure("write"))
            return error;
        std::lock_guard guard(port_.mutex_);
        port_.written_.append(reinterpret_cast<const char*>(data), size);
        written = size;
        return ERROR_SUCCESS;
    }
    DWORD read(BYTE* buffer, DWORD size, DWORD& read) override
    {
        read = 0;
        if (DWORD error = port_.takeFailure("read"))
            return error;
        std::lock_guard guard(port_.mutex_);
        // Hands out at most what is queued. With "hello" queued and size 3, the caller gets "hel"
        // and "lo" remains; an empty queue is a success with 0 bytes.
        read = static_cast<DWORD>(std::min<std::size_t>(size, port_.toRead_.size()));
        std::copy_n(port_.toRead_.begin(), read, buffer);
        port_.toRead_.erase(0, read);
        return ERROR_SUCCESS;
    }
    DWORD getState(DCB& dcb) override
    {
        // Port settings exist on a serial port only; the time-out calls further down have no such
        // test.
        if (!port_.serial_)
            return ERROR_INVALID_FUNCTION;
        std::lock_guard guard(port_.mutex_);
        dcb = port_.dcb_;
        return ERROR_SUCCESS;
    }
    DWORD setState(const DCB& dcb) override
    {
        if (!port_.serial_)
            return ERROR_INVALID_FUNCTION;
        // A scripted failure leaves the previous settings in place.
        if (DWORD error = port_.takeFailure("setState"))
            return error;
        std::lock_guard guard(port_.mutex_);
        port_.dcb_ = dcb;
        return ERROR_SUCCESS;
    }
    DWORD getTimeouts(COMMTIMEOUTS& timeouts) override
    {
        if (DWORD error = port_.takeFailure("getTimeouts"))
            return error;
        std::lock_guard guard(port_.mutex_);
        timeouts = port_.timeouts_;
        return ERROR_SUCCESS;
    }
    DWORD setTimeouts(const COMMTIMEOUTS& timeouts) override
    {
        if (DWORD error = port_.takeFailure("setTimeouts"))
            return error;
        std::lock_guard guard(port_.mutex_);
        port_.timeouts_ = timeouts;
        return ERROR_SUCCESS;
    }
    // The sizes are just recorded, for inQueue and outQueue to report; they do not limit what is
    // written or read.
    DWORD setQueues(DWORD in, DWORD out) override
    {
        if (!port_.serial_)
            return ERROR_INVALID_FUNCTION;
        std::lock_guard guard(port_.mutex_);
        port_.inQueue_ = in;
        port_.outQueue_ = out;
        return ERROR_SUCCESS;
    }
    DWORD clearErrors(DWORD& errors) override
    {
        if (!port_.serial_)
            return ERROR_INVALID_FUNCTION;
        errors = 0;
        return ERROR_SUCCESS;
    }

private:
    ScriptedPort& port_;
};

// Every open file shares the port's one set of buffers and settings, and the requested access is
// not looked at. error is set on success too.
std::unique_ptr<DeviceFile> ScriptedPort::open(DWORD, DWORD& error)
{
    if ((error = takeFailure("open")) != ERROR_SUCCESS)
        return nullptr;
    std::lock_guard guard(mutex_);
    ++openFiles_;
    return std::make_unique<ScriptedPortFile>(*this);
}

// Each queued failure is used once, in the order queued for its operation. After failNext for two
// writes, the first two writes fail, each with its own error, and the third succeeds. Failures
// queued for other operations stay.
DWORD ScriptedPort::takeFailure(const std::string& operation)
{
    std::lock_guard guard(mutex_);
    for (auto it = failures_.begin(); it != failures_.end(); ++it)
        if (it->first == operation) {
            DWORD error = it->second;
            failures_.erase(it);
            return error;
        }
    return ERROR_SUCCESS;
}

// This and the getters below return copies made under the lock, so a test can look while another
// thread uses the port.
std::string ScriptedPort::written() const { std::lock_guard guard(mutex_); return written_; }
DCB ScriptedPort::state() const { std::lock_guard guard(mutex_); return dcb_; }
COMMTIMEOUTS ScriptedPort::timeouts() const { std::lock_guard guard(mutex_); return timeouts_; }
DWORD ScriptedPort::inQueue() const { std::lock_guard guard(mutex_); return inQueue_; }
DWORD ScriptedPort::outQueue() const { std::lock_guard guard(mutex_); return outQueue_; }
int ScriptedPort::openFiles() const { std::lock_guard guard(mutex_); return openFiles_; }
// Adds to the bytes not read yet rather than replacing them.
void ScriptedPort::queueRead(const std::string& bytes) { std::lock_guard guard(mutex_); toRead_ += bytes; }
// Sets the time-outs directly, without using up a failure queued for "setTimeouts".
void ScriptedPort::setDeviceTimeouts(const COMMTIMEOUTS& timeouts) { std::lock_guard guard(mutex_); timeouts_ = timeouts; }
// The operation must be spelled as the calls above pass it, for example "write" or "getTimeouts";
// another name matches nothing and stays queued.
void ScriptedPort::failNext(const std::string& operation, DWORD error)
{
    std::lock_guard guard(mutex_);
    failures_.emplace_back(operation, error);
}

namespace {

// A terminal as a serial port. Time-outs are kept for GetCommTimeouts; reads wait at most the
// read total constant (termios counts in tenths of a second).
class TtyFile : public DeviceFile {
public:
    // Takes over the open descriptor; the destructor closes it.
    explicit TtyFile(int fd) : fd_(fd) {}
    ~TtyFile() override { ::close(fd_); }
    DWORD write(const BYTE* data, DWORD size, DWORD& written) override
    {
        written = 0;
        // A terminal may accept only part of the data, so the rest is offered again. written grows
        // with each piece and is therefore right even when a later piece fails.
        while (written < size) {
            ssize_t n = ::write(fd_, data + written, size - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errorFromErrno(errno);
            written += static_cast<DWORD>(n);
        }
        return ERROR_SUCCESS;
    }
    DWORD read(BYTE* buffer, DWORD size, DWORD& read) override
    {
        ssize_t n;
        do
            n = ::read(fd_, buffer, size);
        while (n < 0 && errno == EINTR);
        // A read that ends without data is a success with 0 bytes; only a negative result is an
        // error.
        read = n > 0 ? static_cast<DWORD>(n) : 0;
        return n < 0 ? errorFromErrno(errno) : ERROR_SUCCESS;
    }
    // Waits until the queued output has been sent.
    DWORD flush() override { return ::tcdrain(fd_) == 0 ? ERROR_SUCCESS : errorFromErrno(errno); }
    // Returns the settings last accepted by setState, all zero before that; the terminal itself is
    // not asked.
    DWORD getState(DCB& dcb) override
    {
        dcb = dcb_;
        return ERROR_SUCCESS;
    }
    // Checks the request first, then reads the terminal's settings, changes them and writes them
    // back, so that a refused request leaves the terminal alone.
    DWORD setState(const DCB& dcb) override
    {
        static const std::map<DWORD, speed_t> speeds{{110, B110},   {300, B300},   {600, B600},     {1200, B1200},
                                                     {2400, B2400}, {4800, B4800}, {9600, B9600},   {19200, B19200},
                                                     {38400, B38400}, {57600, B57600}, {115200, B115200}};
        // Only speeds with a termios constant are accepted; another number is an invalid
        // parameter, even if BuildCommDCBW let it through.
        auto speed = speeds.find(dcb.BaudRate);
        if (speed == speeds.end() || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY)
            return ERROR_INVALID_PARAMETER;
        termios settings{};
        if (::tcgetattr(fd_, &settings) != 0)
            return errorFromErrno(errno);
        ::cfmakeraw(&settings);
        ::cfsetispeed(&settings, speed->second);
        ::cfsetospeed(&settings, speed->second);
        static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        // The old bits are cleared first, because the size is a field and not a flag. ByteSize 8
        // picks index 3, CS8. CLOCAL ignores the modem lines, and CREAD turns the receiver on.
        settings.c_cflag = (settings.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS)) | sizes[dcb.ByteSize - 5] | CLOCAL | CREAD;
        if (dcb.Parity == ODDPARITY || dcb.Parity == EVENPARITY)
            settings.c_cflag |= PARENB | (dcb.Parity == ODDPARITY ? PARODD : 0);
        if (dcb.StopBits == TWOSTOPBITS)
            settings.c_cflag |= CSTOPB;
        // termios has a single flag for both directions, so a request for either one turns it on.
        if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
            settings.c_cflag |= CRTSCTS;
        // cfmakeraw does not clear IXOFF, so an earlier setting would survive without this. IXON
        // obeys stop characters from the other side, IXOFF sends them.
        settings.c_iflag &= ~(IXON | IXOFF);
        if (dcb.fOutX)
            settings.c_iflag |= IXON;
        if (dcb.fInX)
            settings.c_iflag |= IXOFF;
        if (::tcsetattr(fd_, TCSANOW, &settings) != 0)
            return errorFromErrno(errno);
        // Stored only once the terminal has taken the settings, so getState does not report a
        // refused request.
        dcb_ = dcb;
        return ERROR_SUCCESS;
    }
    DWORD getTimeouts(COMMTIMEOUTS& timeouts) override
    {
        timeouts = timeouts_;
        return ERROR_SUCCESS;
    }
    DWORD setTimeouts(const COMMTIMEOUTS& timeouts) override
    {
        termios settings{};
        if (::tcgetattr(fd_, &settings) != 0)
            return errorFromErrno(errno);
        // With a minimum of 0, a read returns as soon as a byte arrives or when the VTIME timer
        // runs out.
        settings.c_cc[VMIN] = 0;
        // Milliseconds become tenths of a second: 2500 gives 25. The field is one byte, so 60000,
        // which would be 600, is held at 255, or 25.5 seconds.
        settings.c_cc[VTIME] = static_cast<cc_t>(std::min<DWORD>(255, timeouts.ReadTotalTimeoutConstant / 100));
        if (::tcsetattr(fd_, TCSANOW, &settings) != 0)
            return errorFromErrno(errno);
        timeouts_ = timeouts;
        return ERROR_SUCCESS;
    }
    DWORD setQueues(DWORD, DWORD) override { return ERROR_SUCCESS; }  // the tty driver sizes its own queues
    DWORD clearErrors(DWORD& errors) override
    {
        errors = 0;
        return ERROR_SUCCESS;
    }

private:
    int fd_;
    DCB dcb_{};
    COMMTIMEOUTS timeouts_{};
};

}  // namespace

// Opens for reading and writing whatever access was asked for. error is written on failure only.
std::unique_ptr<DeviceFile> TtyPort::open(DWORD, DWORD& error)
{
    // O_NOCTTY keeps the port from becoming the controlling terminal of the process.
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errorFromErrno(errno);
        return nullptr;
    }
    // The settings calls need a terminal, so a path that leads to something else is refused here.
    if (!::isatty(fd)) {
        ::close(fd);
        error = ERROR_INVALID_FUNCTION;
        return nullptr;
    }
    return std::make_unique<TtyFile>(fd);
}

}  // namespace kova::win32sim

using namespace kova::win32sim;

// Sorts names by prefix: DOS devices, interface paths, and the rest as files on the host. It
// returns INVALID_HANDLE_VALUE, not null, on failure.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE)
{
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string text = name;
    if (text.starts_with(devicePrefix))
        return openDevice(text.substr(devicePrefix.size()), access);
    // The opener receives the whole path with its prefix, unlike openDevice, which gets the bare
    // name.
    if (text.starts_with(interfacePathPrefix))
        return openDevicePath(text, access);

    int flags = O_CLOEXEC;
    bool reading = access & GENERIC_READ, writing = access & GENERIC_WRITE;
    // Without either access bit the file is opened for reading.
    flags |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    // O_EXCL makes the open fail if the file exists, which is then reported as ERROR_FILE_EXISTS.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    // Without O_CREAT, so a missing file stays an error.
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    std::filesystem::path path = hostPath(text);
    std::error_code ignored;
    // Asked before the open, which may itself create the file.
    bool existed = std::filesystem::exists(path, ignored);
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        // Saved at once, since the folder check below can change errno.
        int error = errno;
        // Linux gives ENOENT both for a missing file and for a missing folder, while Windows tells
        // them apart. For C:\a\b.txt the answer is path not found if folder a is missing, and file
        // not found if only b.txt is.
        bool folderMissing = error == ENOENT && !std::filesystem::is_directory(path.parent_path().empty() ? "." : path.parent_path(), ignored);
        SetLastError(folderMissing ? ERROR_PATH_NOT_FOUND : errorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info{};
    // Linux lets a folder be opened for reading, so it has to be turned away after the open.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // These two dispositions succeed on an existing file but tell the caller so through the last
    // error.
    bool reportExisting = existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return addObject(std::make_unique<File>(fd));
}

// written is cleared before the handle is checked and set again at the end, so it is valid after a
// failure too and then holds the bytes that got through.
BOOL WriteFile(HANDLE handle, LPCVOID data, DWORD bytes, LPDWORD written, OVERLAPPED*)
{
    if (written)
        *written = 0;
    File* file = findFile(handle);
    if (!file)
        return FALSE;
    DWORD done = 0;
    DWORD error = ERROR_SUCCESS;
    if (file->device()) {
        error = file->device()->write(static_cast<const BYTE*>(data), bytes, done);
    } else {
        // write may take only part of the data; the loop goes on from there until all is written
        // or an error comes.
        while (done < bytes) {
            ssize_t n = ::write(file->fd(), static_cast<const BYTE*>(data) + done, bytes - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errorFromErrno(errno);
                break;
            }
            done += static_cast<DWORD>(n);
        }
    }
    if (written)
        *written = done;
    return report(error);
}

// One read is made, so fewer bytes than asked for may come back. End of file is a success with 0
// bytes.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytes, LPDWORD read, OVERLAPPED*)
{
    if (read)
        *read = 0;
    File* file = findFile(handle);
    if (!file)
        return FALSE;
    DWORD done = 0;
    DWORD error = ERROR_SUCCESS;
    if (file->device()) {
        error = file->device()->read(static_cast<BYTE*>(buffer), bytes, done);
    } else {
        ssize_t n;
        do
            n = ::read(file->fd(), buffer, bytes);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            error = errorFromErrno(errno);
        else
            done = static_cast<DWORD>(n);
    }
    if (read)
        *read = done;
    return report(error);
}

BOOL SetEndOfFile(HANDLE handle)
{
    File* file = findFile(handle);
    if (!file)
        return FALSE;
    if (file->device())
        return report(file->device()->setEndOfFile());
    // Moves nothing and just asks for the position, which becomes the new length. A position
    // beyond the end makes the file longer, filled with zeros.
    off_t position = ::lseek(file->fd(), 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(file->fd(), position) != 0)
        return report(errorFromErrno(errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle)
{
    File* file = findFile(handle);
    if (!file)
        return FALSE;
    // What flushing means is up to the device; a plain file is forced to disk with fsync.
    if (file->device())
        return report(file->device()->flush());
    return ::fsync(file->fd()) == 0 ? TRUE : report(errorFromErrno(errno));
}

BOOL DeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, OVERLAPPED*)
{
    DWORD count = 0;
    File* file = findFile(handle);
    BOOL result = FALSE;
    // The device sets count through the reference. It is passed on below even when the call fails,
    // and is 0 for a bad handle or a plain file.
    if (file)
        result = report(file->device() ? file->device()->control(code, in, inSize, out, outSize, count) : ERROR_INVALID_FUNCTION);
    if (returned)
        *returned = count;
    return result;
}

// Collects all matches at once, fills data from the first and keeps the list behind the handle for
// FindNextFileW. FindClose or CloseHandle must free it.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data)
{
    std::filesystem::path path = hostPath(pattern ? pattern : u"");
    std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    // Wildcards work in the last part of the path only; the folder is taken literally.
    std::string wanted = path.filename().string();
    auto find = std::make_unique<Find>();
    std::error_code error;
    // A pattern that ends in a slash has no last part and finds nothing. Names starting with a dot
    // match only if the pattern starts with a dot too.
    if (!wanted.empty()) {
        // Windows names match without regard to case.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (::fnmatch(wanted.c_str(), it->path().filename().c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0)
                find->matches.push_back(it->path());
    }
    if (find->matches.empty() || !fillFindData(find->matches.front(), data)) {
        SetLastError(error && error != std::errc::no_such_file_or_directory ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The first match has just been given out.
    find->next = 1;
    return addObject(std::move(find));
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* data)
{
    auto* find = findObject<Find>(handle);
    if (!find)
        return report(ERROR_INVALID_HANDLE);
    // An entry that can no longer be examined, such as a file deleted since the search began, is
    // skipped. data is not changed when the list runs out.
    while (find->next < find->matches.size())
        if (fillFindData(find->matches[find->next++], data))
            return TRUE;
    return report(ERROR_NO_MORE_ITEMS);
}

BOOL FindClose(HANDLE handle)
{
    // Checked before closing, so that a handle which is not a search is refused and stays open.
    if (!findObject<Find>(handle))
        return report(ERROR_INVALID_HANDLE);
    closeObject(handle);
    return TRUE;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    static constexpr std::u16string_view system = u"C:\\WINNT\\system32";
    // The result has two meanings: the length without the terminator on success, or the size
    // needed including it. The path has 17 characters, so a buffer of 17 returns 18 and is left
    // untouched.
    if (!buffer || size <= system.size())
        return static_cast<UINT>(system.size() + 1);
    std::copy(system.begin(), system.end(), buffer);
    buffer[system.size()] = 0;
    return static_cast<UINT>(system.size());
}

// With a name, lists its targets, newest first; with null, lists the defined names in sorted
// order.
DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD maxChars)
{
    std::u16string list;
    {
        std::lock_guard guard(devicesMutex);
        if (deviceName) {
            auto it = tables().dosNames.find(upper(deviceName));
            // A name whose definitions were all removed keeps an empty entry, which counts as
            // undefined.
            if (it == tables().dosNames.end() || it->second.empty()) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return 0;
            }
            for (const std::u16string& target : it->second)
                list += target + u'\0';
        } else {
            for (const auto& [name, targets] : tables().dosNames)
                if (!targets.empty())
                    list += name + u'\0';
        }
    }
    // Each string ends in a null, and one more ends the list. COM1 and LPT1 take 5 + 5 + 1 = 11
    // characters, which is also the value returned.
    list += u'\0';
    if (!targetPath || list.size() > maxChars) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(list.begin(), list.end(), targetPath);
    return static_cast<DWORD>(list.size());
}

// Definitions of one name form a stack: a new one hides the older ones, and removing it brings
// them back.
BOOL DefineDosDeviceW(DWORD flags, LPCWSTR deviceName, LPCWSTR targetPath)
{
    if (!deviceName || !*deviceName)
        return report(ERROR_INVALID_PARAMETER);
    std::u16string target = targetPath ? targetPath : u"";
    // Also applied on removal, so the arguments that defined a name match its stored target again.
    if (!target.empty() && !(flags & DDD_RAW_TARGET_PATH))
        target = std::u16string(dosPathPrefix) + target;
    std::lock_guard guard(devicesMutex);
    // Creates an empty entry for a new name even if the call then fails, which is why lookups test
    // for an empty list.
    std::vector<std::u16string>& targets = tables().dosNames[upper(deviceName)];
    if (flags & DDD_REMOVE_DEFINITION) {
        // Without a target or the exact-match flag, the newest definition goes. In an empty list
        // this equals end() and is reported below.
        auto doomed = targets.begin();
        if ((flags & DDD_EXACT_MATCH_ON_REMOVE) || !target.empty())
            doomed = std::find_if(targets.begin(), targets.end(), [&](const std::u16string& t) { return equalNoCase(t, target); });
        if (doomed == targets.end())
            return report(ERROR_FILE_NOT_FOUND);
        targets.erase(doomed);
        return TRUE;
    }
    if (target.empty())
        return report(ERROR_INVALID_PARAMETER);
    // The front is the place that openDevice reads.
    targets.insert(targets.begin(), target);
    return TRUE;
}

BOOL BuildCommDCBW(LPCWSTR definition, DCB* dcb)
{
    // "baud,parity,data,stop[,handshake]", the form that [ports] values use.
    std::vector<std::u16string> fields(1);
    // Commas always start a new field, so "96,,8,1" still has four, the second one empty and
    // refused later. A null definition gives one empty field and fails the count.
    for (const char16_t* p = definition ? definition : u""; *p; ++p) {
        if (*p == u',')
            fields.emplace_back();
        else
            fields.back() += *p;
    }
    for (std::u16string& field : fields)
        field = upper(trimmed(field));
    if (fields.size() < 4 || fields.size() > 5)
        return report(ERROR_INVALID_PARAMETER);
    DWORD baud = baudRate(fields[0]);
    static const std::map<std::u16string, BYTE> parities{
        {u"N", NOPARITY}, {u"O", ODDPARITY}, {u"E", EVENPARITY}, {u"M", MARKPARITY}, {u"S", SPACEPARITY}};
    static const std::map<std::u16string, BYTE> stops{{u"1", ONESTOPBIT}, {u"1.5", ONE5STOPBITS}, {u"2", TWOSTOPBITS}};
    auto parity = parities.find(fields[1]);
    auto stop = stops.find(fields[3]);
    bool sizeOk = fields[2].size() == 1 && fields[2][0] >= u'5' && fields[2][0] <= u'8';
    std::u16string handshake = fields.size() == 5 ? fields[4] : u"";
    bool handshakeOk = handshake.empty() || handshake == u"X" || handshake == u"P";
    // All fields are judged before dcb is touched, so a bad text leaves it unchanged.
    if (!baud || parity == parities.end() || stop == stops.end() || !sizeOk || !handshakeOk)
        return report(ERROR_INVALID_PARAMETER);
    // "96,n,8,1" sets 9600, no parity, 8 data bits and one stop bit. Members not named below keep
    // the caller's values.
    dcb->BaudRate = baud;
    dcb->Parity = parity->second;
    dcb->fParity = parity->second != NOPARITY;
    dcb->ByteSize = static_cast<BYTE>(fields[2][0] - u'0');
    dcb->StopBits = stop->second;
    dcb->fBinary = TRUE;
    // X turns on flow control by characters both ways, and P by the hardware lines. Without
    // either, DTR and RTS are simply held on.
    bool xon = handshake == u"X", hardware = handshake == u"P";
    dcb->fOutX = xon;
    dcb->fInX = xon;
    dcb->fOutxCtsFlow = hardware;
    dcb->fOutxDsrFlow = hardware;
    dcb->fDtrControl = hardware ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    dcb->fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    return TRUE;
}

// This and the calls below differ only in the device method they pass on; onDevice deals with bad
// handles and plain files. The structure pointers must not be null.
BOOL GetCommState(HANDLE file, DCB* dcb) { return onDevice(file, [&](DeviceFile& d) { return d.getState(*dcb); }); }
BOOL SetCommState(HANDLE file, DCB* dcb) { return onDevice(file, [&](DeviceFile& d) { return d.setState(*dcb); }); }
BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS t) { return onDevice(file, [&](DeviceFile& d) { return d.getTimeouts(*t); }); }
BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS t) { return onDevice(file, [&](DeviceFile& d) { return d.setTimeouts(*t); }); }
BOOL SetupComm(HANDLE file, DWORD in, DWORD out) { return onDevice(file, [&](DeviceFile& d) { return d.setQueues(in, out); }); }

BOOL ClearCommError(HANDLE file, LPDWORD errors, COMSTAT* status)
{
    // errors and status are filled in even if the device refuses the call, but stay untouched when
    // the handle has no device.
    return onDevice(file, [&](DeviceFile& d) {
        DWORD found = 0;
        DWORD result = d.clearErrors(found);
        if (errors)
            *errors = found;
        if (status)
            *status = COMSTAT{};
        return result;
    });
}

// Uses the same lookup as a search, so both report the same attributes. Any failure is given as
// file not found.
DWORD GetFileAttributesW(LPCWSTR name)
{
    WIN32_FIND_DATAW data;
    if (!name || !fillFindData(hostPath(name), &data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return data.dwFileAttributes;
}

BOOL DeleteFileW(LPCWSTR name)
{
    // For a null name unlink is never called, so errno means nothing and a fixed error is
    // reported.
    if (!name || ::unlink(hostPath(name).c_str()) != 0)
        return report(name ? errorFromErrno(errno) : ERROR_INVALID_PARAMETER);
    return TRUE;
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists)
{
    if (!existing || !target)
        return report(ERROR_INVALID_PARAMETER);
    std::filesystem::path from = hostPath(existing), to = hostPath(target);
    std::error_code error;
    // A folder as source is refused here as well and reported as file not found.
    if (!std::filesystem::is_regular_file(from, error))
        return report(ERROR_FILE_NOT_FOUND);
    if (std::filesystem::exists(to, error) && failIfExists)
        return report(ERROR_FILE_EXISTS);
    // Overwriting can be allowed, since the caller who forbids it has already been answered.
    auto options = std::filesystem::copy_options::overwrite_existing;
    // The source was just seen to exist, so ENOENT here points to a missing target folder.
    if (!std::filesystem::copy_file(from, to, options, error))
        return report(error.value() == ENOENT ? ERROR_PATH_NOT_FOUND : errorFromErrno(error.value()));
    // The copy takes over the source's modification time. Failing to set it does not fail the
    // copy.
    std::filesystem::last_write_time(to, std::filesystem::last_write_time(from, error), error);
    return TRUE;
}

// Moves at once, or with the delay flag just records the move. A null target is allowed only with
// that flag and asks for deletion.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags)
{
    if (!existing || (!target && !(flags & MOVEFILE_DELAY_UNTIL_REBOOT)))
        return report(ERROR_INVALID_PARAMETER);
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        if (!isAdministrator())
            return report(ERROR_ACCESS_DENIED);
        // An entry is a pair of null-ended strings, source and target. An exclamation mark before
        // the target allows replacing, and an empty target means delete. The Windows names are
        // kept, not host paths.
        std::u16string entry = u"\\??\\" + std::u16string(existing) + u'\0';
        if (target)
            entry += std::u16string(flags & MOVEFILE_REPLACE_EXISTING ? u"!" : u"") + u"\\??\\" + target;
        entry += u'\0';
        return addPendingMove(entry) ? TRUE : report(ERROR_ACCESS_DENIED);
    }
    std::filesystem::path from = hostPath(existing), to = hostPath(target);
    std::error_code error;
    if (!std::filesystem::exists(from, error))
        return report(ERROR_FILE_NOT_FOUND);
    // rename would replace an existing target without asking, so the flag has to be checked first.
    if (std::filesystem::exists(to, error) && !(flags & MOVEFILE_REPLACE_EXISTING))
        return report(ERROR_ALREADY_EXISTS);
    if (::rename(from.c_str(), to.c_str()) != 0)
        return report(errorFromErrno(errno));
    return TRUE;
}
