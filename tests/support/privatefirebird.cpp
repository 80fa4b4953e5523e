/*
 * Runs a Firebird server as a child process and returns from the constructor once its loopback
 * port accepts a connection; databasePath() and setCredentials() then tell clients how to reach
 * it. The constructor sets ISC_PASSWORD before the start because the child inherits the
 * environment. stop() ends the process and puts the variable back. Failures after the start call
 * it before throwing, since the destructor does not run for an object whose constructor threw.
 */
#include "tests/support/privatefirebird.h"
#include "tests/support/readtexts.h"
#include "platform/firebird/database.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>

namespace {

constexpr int startTimeoutMs = 30000;

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

int freeLoopbackPort()
{
    // Port 0 lets the system pick a free port. The probe closes on return, which releases the port
    // for the server to bind.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        fail("No free loopback port: " + probe.errorString());
    return probe.serverPort();
}

QString generatedPassword()
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    // sizeof counts the closing zero byte, hence the minus one, and bounded() excludes its upper
    // limit. The alphabet leaves out l, o, I, O, 0 and 1, which are easily misread.
    for (int i = 0; i < 20; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return password;
}

} // namespace

PrivateFirebird::PrivateFirebird()
{
    if (!dir_.isValid())
        fail("Cannot make a folder for the server: " + dir_.errorString());
    // qgetenv gives an empty array for an unset variable as well as an empty one, so whether it
    // was set is kept separately for stop().
    hadPassword_ = qEnvironmentVariableIsSet("ISC_PASSWORD");
    previousPassword_ = qgetenv("ISC_PASSWORD");
    // A variable that is set but empty counts as no password: one is generated, and stop() later
    // restores the empty value.
    password_ = hadPassword_ && !previousPassword_.isEmpty() ? QString::fromLocal8Bit(previousPassword_)
                                                              : generatedPassword();
    qputenv("ISC_PASSWORD", password_.toLocal8Bit());

    port_ = freeLoopbackPort();
    const QString output = dir_.filePath(QStringLiteral("firebird.out"));
    server_.setProgram(QStringLiteral(KOVA_PRIVATE_FIREBIRD));
    server_.setArguments({QStringLiteral("run"), dir_.filePath(QStringLiteral("server")), QString::number(port_)});
    server_.setStandardOutputFile(output);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.setStandardInputFile(QProcess::nullDevice());
    // The script execs the server, so this reaches the server itself: no server outlives a test run.
    server_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server_.start();
    if (!server_.waitForStarted()) {
        stop();
        fail("Cannot run " KOVA_PRIVATE_FIREBIRD ": " + server_.errorString());
    }

    const auto whatTheServerSaid = [&] {
        return readTexts({output, dir_.filePath(QStringLiteral("server/root/firebird.log"))});
    };
    const QDeadlineTimer deadline(startTimeoutMs);
    // A round waits up to 100 ms for an early exit and then up to 200 ms for a connection, so a
    // server that dies is reported with its own words instead of after the full 30 s.
    while (!deadline.hasExpired()) {
        if (server_.waitForFinished(100)) {
            const QString said = whatTheServerSaid();
            stop();
            fail("The Firebird server stopped at start: " + said);
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port_));
        if (probe.waitForConnected(200))
            return;
    }
    // Read before stop(), so the message shows the state during the wait and not the shutdown that
    // follows.
    const QString said = whatTheServerSaid();
    stop();
    fail(QStringLiteral("The Firebird server did not answer on port %1 within %2 s: %3")
             .arg(port_)
             .arg(startTimeoutMs / 1000)
             .arg(said));
}

PrivateFirebird::~PrivateFirebird()
{
    stop();
}

// Also works when the process never started: it then just restores the environment. A running
// server gets 10 s to end by itself before it is killed.
void PrivateFirebird::stop()
{
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }
    if (hadPassword_)
        qputenv("ISC_PASSWORD", previousPassword_);
    else
        qunsetenv("ISC_PASSWORD");
}

QString PrivateFirebird::databasePath(const QString& fileName) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(port_).arg(filePath(fileName));
}

void PrivateFirebird::setCredentials(fb::Database& db) const
{
    db.setCredentials(QStringLiteral("SYSDBA"), password_);
}
