#include "tests/support/privatecups.h"
#include "tests/support/readtexts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <cups/cups.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int startTimeoutMs = 20000;
constexpr int clientTimeoutMs = 30000;
constexpr int jobTimeoutMs = 20000;

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

// The far end of a socket device: a listener on 127.0.0.1 served by a thread of its own, one job
// per connection, complete when the backend closes its side. A dropping device closes its side
// after reading its share, leaving the rest unread, so the backend's next write fails.
class PrivateCups::Device {
public:
    explicit Device(int bytesBeforeDrop) : dropAfter_(bytesBeforeDrop)
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ >= 0 && bytesBeforeDrop >= 0) {
            // A small window and small segments, as a printer's buffer is. The segment size
            // matters as much: the sender's buffer grows with it (on loopback segments are 64 KB,
            // and a buffer of ten of them holds a whole receipt, which the backend then reports as
            // printed). So the sender cannot have handed over the whole job before the drop, and
            // the drop reaches it as a failed write.
            const int window = 2048;
            const int segment = 536;
            setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
            setsockopt(listener_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0
            || pipe2(wake_, O_CLOEXEC) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            closeAll();
            fail("Cannot listen on 127.0.0.1 for a printer device: " + why);
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~Device()
    {
        [[maybe_unused]] const ssize_t woken = write(wake_[1], "x", 1);
        thread_.join();
        closeAll();
    }

    quint16 port() const { return port_; }

    QList<QByteArray> jobs() const
    {
        const std::lock_guard lock(mutex_);
        return jobs_;
    }

private:
    // Waits for fd to be readable; false when the device is being stopped.
    bool waitFor(int fd) const
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (poll(fds, 2, -1) < 0)
            if (errno != EINTR)
                return false;
        return fds[1].revents == 0;
    }

    void serve()
    {
        while (waitFor(listener_)) {
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            QByteArray bytes;
            bool stopping = false;
            for (;;) {
                if (!waitFor(connection)) {
                    stopping = true;
                    break;
                }
                char buffer[65536];
                const qsizetype room = dropAfter_ < 0 ? qsizetype(sizeof buffer)
                                                      : std::min<qsizetype>(sizeof buffer, dropAfter_ - bytes.size());
                const ssize_t got = read(connection, buffer, size_t(room));
                if (got <= 0)
                    break;
                bytes.append(buffer, got);
                if (dropAfter_ >= 0 && bytes.size() >= dropAfter_)
                    break;
            }
            close(connection);
            if (stopping)
                return;
            const std::lock_guard lock(mutex_);
            jobs_.append(bytes);
        }
    }

    void closeAll()
    {
        for (int fd : {listener_, wake_[0], wake_[1]})
            if (fd >= 0)
                close(fd);
    }

    const int dropAfter_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    quint16 port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    QList<QByteArray> jobs_;
};

PrivateCups::PrivateCups()
{
    if (!dir_.isValid())
        fail("Cannot create a folder for cupsd: " + dir_.errorString());
    hadServer_ = qEnvironmentVariableIsSet("CUPS_SERVER");
    previousServer_ = qgetenv("CUPS_SERVER");
    // Child processes (lpadmin) read the variable; libcups in this process keeps the server it
    // read first, so it is told to read it again.
    qputenv("CUPS_SERVER", server().toUtf8());
    cupsSetServer(nullptr);

    startScheduler();
    try {
        for (const QString& name : {receiptPrinter, kitchen1, kitchen2})
            addQueue(name);
    } catch (...) {
        stopScheduler();
        throw;
    }
}

PrivateCups::~PrivateCups()
{
    stopScheduler();
    if (hadServer_)
        qputenv("CUPS_SERVER", previousServer_);
    else
        qunsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
}

QString PrivateCups::server() const
{
    return dir_.filePath(QStringLiteral("run/cups.sock"));
}

void PrivateCups::startScheduler()
{
    const QString output = dir_.filePath(QStringLiteral("cupsd.out"));
    cupsd_.setProgram(QStringLiteral(KOVA_PRIVATE_CUPSD));
    cupsd_.setArguments({QStringLiteral("run"), dir_.path()});
    cupsd_.setStandardOutputFile(output);
    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    cupsd_.setStandardInputFile(QProcess::nullDevice());
    // The script execs cupsd, so this reaches cupsd itself: it ends with the test process even
    // when that crashes or is killed, and no scheduler outlives a test run.
    cupsd_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    cupsd_.start();
    if (!cupsd_.waitForStarted())
        fail("Cannot run " KOVA_PRIVATE_CUPSD ": " + cupsd_.errorString());

    const auto whatCupsdSaid = [&] { return readTexts({output, dir_.filePath(QStringLiteral("log/error_log"))}); };

    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        if (cupsd_.waitForFinished(100))
            fail("cupsd stopped at start: " + whatCupsdSaid());
        QLocalSocket probe;
        probe.connectToServer(server());
        if (probe.waitForConnected(100))
            return;
    }
    stopScheduler();
    fail(QStringLiteral("cupsd did not answer on %1 within %2 s: %3").arg(server()).arg(startTimeoutMs / 1000).arg(whatCupsdSaid()));
}

void PrivateCups::stopScheduler()
{
    if (cupsd_.state() == QProcess::NotRunning)
        return;
    cupsd_.terminate();
    if (!cupsd_.waitForFinished(10000)) {
        cupsd_.kill();
        cupsd_.waitForFinished();
    }
}

void PrivateCups::runClient(const QString& program, const QStringList& arguments)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(program, arguments);
    const QString command = program + ' ' + arguments.join(' ');
    if (!client.waitForFinished(clientTimeoutMs)) {
        client.kill();
        client.waitForFinished();
        fail(command + " did not finish: " + client.errorString());
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        fail(command + " failed: " + QString::fromLocal8Bit(client.readAll()).trimmed());
}

void PrivateCups::addQueue(const QString& name, int bytesBeforeDrop, const QStringList& extra)
{
    auto device = std::make_shared<Device>(bytesBeforeDrop);
    devices_.insert(name, device);
    runClient(QStringLiteral("lpadmin"),
              QStringList{"-p", name, "-v", QStringLiteral("socket://127.0.0.1:%1").arg(device->port()), "-E"} + extra);
}

void PrivateCups::addPdfQueue(const QString& name)
{
    // The smallest driver: a PPD whose one filter passes PDF to the device as it is.
    const QString ppd = dir_.filePath(QStringLiteral("pdf-printer.ppd"));
    QFile file(ppd);
    if (!file.open(QIODevice::WriteOnly))
        fail("Cannot write " + ppd + ": " + file.errorString());
    file.write("*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
               "*LanguageEncoding: ISOLatin1\n*PCFileName: \"KOVAPDF.PPD\"\n*Manufacturer: \"KOVA\"\n"
               "*Product: \"(Office PDF printer)\"\n*ModelName: \"Office PDF printer\"\n"
               "*ShortNickName: \"Office PDF printer\"\n*NickName: \"Office PDF printer\"\n"
               "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n"
               "*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n*TTRasterizer: Type42\n"
               "*cupsFilter: \"application/pdf 0 -\"\n*cupsSNMPSupplies: False\n"
               "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: A4\n"
               "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
               "*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: A4\n"
               "*PageRegion A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageRegion\n"
               "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"0 0 595 842\"\n"
               "*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595 842\"\n"
               // Any paper size, as a roll or a report of its own size asks.
               "*HWMargins: 0 0 0 0\n*VariablePaperSize: True\n*MaxMediaWidth: \"5000\"\n*MaxMediaHeight: \"5000\"\n"
               "*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice\"\n"
               "*ParamCustomPageSize Width: 1 points 36 5000\n*ParamCustomPageSize Height: 2 points 36 5000\n"
               "*ParamCustomPageSize WidthOffset: 3 points 0 0\n*ParamCustomPageSize HeightOffset: 4 points 0 0\n"
               "*ParamCustomPageSize Orientation: 5 int 0 0\n");
    file.close();
    addQueue(name, -1, {QStringLiteral("-P"), ppd});
}

void PrivateCups::addDroppingQueue(const QString& name, int bytesBeforeDrop)
{
    addQueue(name, bytesBeforeDrop);
}

QList<QByteArray> PrivateCups::jobs(const QString& queue) const
{
    const auto device = devices_.value(queue);
    if (!device)
        fail("No such queue in the private cupsd: " + queue);
    return device->jobs();
}

bool PrivateCups::waitForJobs(const QString& queue, int count)
{
    return QTest::qWaitFor([&] { return jobs(queue).size() >= count; }, jobTimeoutMs);
}

void PrivateCups::rejectJobs(const QString& queue)
{
    runClient(QStringLiteral("cupsreject"), {queue});
}

void PrivateCups::removeQueue(const QString& queue)
{
    runClient(QStringLiteral("lpadmin"), {"-x", queue});
}
