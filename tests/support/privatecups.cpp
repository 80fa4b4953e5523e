#include "tests/support/privatecups.h"
#include "tests/support/readtexts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <cups/cups.h>
#include <signal.h>
#include <stdexcept>
#include <sys/prctl.h>

namespace {

constexpr int startTimeoutMs = 20000;
constexpr int clientTimeoutMs = 30000;
constexpr int jobTimeoutMs = 20000;

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

// The far end of a socket device: one listener on 127.0.0.1, one job per connection, complete when
// the backend closes its side.
struct PrivateCups::Device {
    QTcpServer server;
    QList<QByteArray> jobs;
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

void PrivateCups::addQueue(const QString& name)
{
    auto device = std::make_shared<Device>();
    if (!device->server.listen(QHostAddress::LocalHost, 0))
        fail("Cannot listen on 127.0.0.1 for " + name + ": " + device->server.errorString());
    Device* d = device.get();
    QObject::connect(&d->server, &QTcpServer::newConnection, &d->server, [d] {
        while (QTcpSocket* socket = d->server.nextPendingConnection()) {
            auto bytes = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, bytes] { *bytes += socket->readAll(); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [d, socket, bytes] {
                *bytes += socket->readAll();
                d->jobs.append(*bytes);
                socket->deleteLater();
            });
        }
    });
    devices_.insert(name, device);
    runClient(QStringLiteral("lpadmin"),
              {"-p", name, "-v", QStringLiteral("socket://127.0.0.1:%1").arg(d->server.serverPort()), "-E"});
}

QList<QByteArray> PrivateCups::jobs(const QString& queue) const
{
    const auto device = devices_.value(queue);
    if (!device)
        fail("No such queue in the private cupsd: " + queue);
    return device->jobs;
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
