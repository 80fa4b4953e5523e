/*
 * Runs Firebird backup and restore as service actions. Both entry points attach to the service
 * manager that the database path calls for, build a parameter block, and leave it to run() to
 * start the action and read its output line by line. The attached service is held by a guard
 * throughout and is detached only after the action has gone through.
 */
#include "platform/firebird/services.h"
#include "platform/firebird/api.h"

#include <ibase.h>
#include <QRegularExpression>
#include <QStringList>

namespace fb {

namespace {

// "host:path" and "host/port:path"; a local path starts with "/" or names no host.
QRegularExpressionMatch serverMatch(const QString& databasePath)
{
    // Group 1 is the server with its optional port, group 2 the file. The port must be digits, so
    // "data/x:y" has no server part.
    static const QRegularExpression server(QStringLiteral("^([^/:\\\\]+(?:/\\d+)?):(.+)$"));
    return server.match(databasePath);
}

using Service = detail::Ref<Firebird::IService>;

Service attachServiceManager(const QString& databasePath, const ServiceLogin& login)
{
    detail::prepareEmbeddedEngine();
    detail::Status st;
    detail::Ref<Firebird::IXpbBuilder> spb(
        detail::util()->getXpbBuilder(&st, Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0));
    spb->insertString(&st, isc_spb_user_name, login.user.toUtf8().constData());
    if (!login.password.isEmpty())
        spb->insertString(&st, isc_spb_password, login.password.toUtf8().constData());
    st.check(QStringLiteral("service parameters"));
    const QString server = serverOfDatabasePath(databasePath);
    // A local path gives "service_mgr"; "server/3051:/data/kova.fdb" gives
    // "server/3051:service_mgr".
    const QByteArray manager = (server.isEmpty() ? QStringLiteral("service_mgr") : server + QStringLiteral(":service_mgr")).toUtf8();
    detail::Ref<Firebird::IProvider> provider(detail::master()->getDispatcher());
    Service service(provider->attachServiceManager(&st, manager.constData(), spb->getBufferLength(&st), spb->getBuffer(&st)));
    if (st.failed()) {
        // Empties the guard before check() throws, so that nothing is released for an attach that
        // failed.
        service.take();
        st.check(QStringLiteral("Cannot reach the database service for ") + databasePath);
    }
    return service;
}

bool stillRunning(Firebird::IService* service, const QString& doing)
{
    detail::Status st;
    const unsigned char request[] = {isc_info_svc_running};
    unsigned char buffer[16] = {};
    service->query(&st, 0, nullptr, sizeof request, request, sizeof buffer, buffer);
    st.check(doing);
    // The answer is the request tag followed by the flag. The buffer starts zeroed, so an answer
    // left unwritten reads as not running.
    return buffer[0] == isc_info_svc_running && buffer[1] != 0;
}

// Starts the action and hands each verbose line to onLine until the output ends. The service
// fails in its own words: an error status on a query, lines that say "ERROR:", or still running
// with nothing more to say. A restore from a backup file cut short ends without an error at
// all, with a database of what it read so far; only its last verbose line, finalLine, tells a
// restore that went through (empty: no such check).
void run(Firebird::IService* service, Firebird::IXpbBuilder* action, const QString& doing, const ServiceLine& onLine,
         QLatin1String finalLine = {})
{
    bool finished = finalLine.isEmpty();
    detail::Status st;
    service->start(&st, action->getBufferLength(&st), action->getBuffer(&st));
    st.check(doing);
    const unsigned char request[] = {isc_info_svc_line};
    unsigned char buffer[16384];
    QStringList errors;
    for (;;) {
        service->query(&st, 0, nullptr, sizeof request, request, sizeof buffer, buffer);
        st.check(doing);
        const unsigned char* p = buffer;
        if (*p++ != isc_info_svc_line)
            continue; // not ready yet
        // The length is two bytes, low one first: 0x2C 0x01 is 44 + 256 = 300 bytes of text.
        const int length = p[0] | (p[1] << 8);
        p += 2;
        if (length == 0)
            break;
        const QString line = QString::fromUtf8(reinterpret_cast<const char*>(p), length);
        // Error lines are collected rather than thrown here, so the output is read to its end and
        // the exception carries them all.
        if (line.contains(QLatin1String("ERROR:")))
            errors << line.trimmed();
        finished = finished || line.contains(finalLine);
        if (onLine)
            onLine(line);
    }
    // The service's own error lines take precedence; the two checks below speak only when there
    // are none.
    if (!errors.isEmpty())
        throw Error(doing + QStringLiteral(" failed: ") + errors.join(u'\n'));
    if (stillRunning(service, doing))
        throw Error(doing + QStringLiteral(" failed: the service stopped, waiting for more of its file"));
    if (!finished)
        throw Error(doing + QStringLiteral(" did not finish: the backup file is incomplete or damaged"));
}

// The action tag goes in first: what follows is read as the arguments of that action.
detail::Ref<Firebird::IXpbBuilder> startParameters(detail::Status& st, unsigned char action)
{
    detail::Ref<Firebird::IXpbBuilder> spb(detail::util()->getXpbBuilder(&st, Firebird::IXpbBuilder::SPB_START, nullptr, 0));
    spb->insertTag(&st, action);
    return spb;
}

} // namespace

QString serverOfDatabasePath(const QString& databasePath)
{
    if (databasePath.startsWith(u'/'))
        return {};
    // Without a match the captured text is empty, which is how a path that names no server is
    // reported.
    return serverMatch(databasePath).captured(1);
}

QString fileOfDatabasePath(const QString& databasePath)
{
    return serverOfDatabasePath(databasePath).isEmpty() ? databasePath : serverMatch(databasePath).captured(2);
}

void backupDatabase(const QString& databasePath, const QString& backupFile, const ServiceLogin& login,
                    const ServiceLine& onLine)
{
    Service service = attachServiceManager(databasePath, login);
    detail::Status st;
    auto spb = startParameters(st, isc_action_svc_backup);
    spb->insertString(&st, isc_spb_dbname, fileOfDatabasePath(databasePath).toUtf8().constData());
    spb->insertString(&st, isc_spb_bkp_file, backupFile.toUtf8().constData());
    spb->insertTag(&st, isc_spb_verbose);
    st.check(QStringLiteral("backup parameters"));
    run(service.get(), spb.get(), QStringLiteral("Backup of %1 to %2").arg(databasePath, backupFile), onLine);
    // A successful detach releases the interface, so the guard must let go of it; after a failed
    // one the guard still releases it. That failure is not reported, since the backup itself is
    // already complete. If run() throws, detach is skipped and the guard alone cleans up.
    service->detach(&st);
    if (!st.failed())
        service.take();
}

void restoreDatabase(const QString& backupFile, const QString& databasePath, const ServiceLogin& login,
                     const ServiceLine& onLine)
{
    Service service = attachServiceManager(databasePath, login);
    detail::Status st;
    auto spb = startParameters(st, isc_action_svc_restore);
    spb->insertString(&st, isc_spb_bkp_file, backupFile.toUtf8().constData());
    spb->insertString(&st, isc_spb_dbname, fileOfDatabasePath(databasePath).toUtf8().constData());
    spb->insertTag(&st, isc_spb_verbose);
    spb->insertInt(&st, isc_spb_options, isc_spb_res_create);
    st.check(QStringLiteral("restore parameters"));
    // A restore must show this closing line; without it run() throws even if the service reported
    // no error.
    run(service.get(), spb.get(), QStringLiteral("Restore of %1 to %2").arg(backupFile, databasePath), onLine,
        QLatin1String("finishing, closing, and going home"));
    service->detach(&st);
    if (!st.failed())
        service.take();
}

} // namespace fb
