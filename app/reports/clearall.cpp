/*
 * Empties the ticked groups of tables in one transaction and logs who did it. One table of groups
 * drives both the captions in the log and the delete statements, so the two cannot drift apart.
 * The log is opened before the database is touched, the deletes run next, the sequences are reset
 * after them, and the log line is written once the commit has succeeded.
 */
#include "app/reports/clearall.h"
#include "app/data/refusal.h"
#include "platform/firebird/database.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"
#include "platform/settings/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace kova {

namespace {

struct Group {
    bool ClearGroups::*chosen;
    const char* caption;
    QStringList statements;
};

// A new group needs a field in ClearGroups and an entry here, plus a check box in Tclearall with
// its lines in ticked and setTicked.
const std::vector<Group>& groupsInOrder()
{
    static const std::vector<Group> groups = {
        {&ClearGroups::items, "Clear Item File", {"DELETE FROM ITEMS"}},
        {&ClearGroups::users, "Clear User File", {"DELETE FROM USERS"}},
        {&ClearGroups::departments, "Clear Department File", {"DELETE FROM DEPARTMENTS"}},
        {&ClearGroups::debtors, "Clear All debtors and debtor Jnl", {"DELETE FROM DEBTORS", "DELETE FROM DEBTORJNL"}},
        {&ClearGroups::tables, "Clear Tables", {"DELETE FROM CURTABLE", "DELETE FROM TABLEDATA"}},
        {&ClearGroups::journals, "Clear Journals reset Seq nos", {"DELETE FROM JOURNAL", "DELETE FROM STOCKTAKEHIST"}},
    };
    return groups;
}

void execute(fb::Transaction& tx, const QString& sql)
{
    fb::Query q(tx);
    q.setSql(sql);
    q.exec();
}

// Runs in the clearing transaction and so sees its deletes: with a highest SEQNO of 5230 it
// returns 5230, but if the debtors group was cleared in the same click the table is empty and it
// returns 1.
qint64 highestDebtorJournalRow(fb::Transaction& tx)
{
    fb::Query q(tx);
    q.setSql(QStringLiteral("select coalesce(max(SEQNO), 1) from DEBTORJNL"));
    q.open();
    return q.value(0).toLongLong();
}

} // namespace

QString clearLogPath()
{
    return QDir(kovaDir()).filePath(QStringLiteral("clearall.log"));
}

void clearAll(fb::Database& db, const ClearGroups& groups, const QString& userName)
{
    QStringList cleared;
    for (const Group& g : groupsInOrder())
        if (groups.*g.chosen)
            cleared << QString::fromLatin1(g.caption);
    // With nothing ticked, neither the log file nor a transaction is opened.
    if (cleared.isEmpty())
        return;

    QDir().mkpath(kovaDir());
    QFile log(clearLogPath());
    if (!log.open(QIODevice::Append | QIODevice::Text))
        throw Refusal(QStringLiteral("Nothing was cleared: the clear log \"%1\" cannot be written (%2).")
                          .arg(log.fileName(), log.errorString()));

    fb::Transaction tx(db);
    for (const Group& g : groupsInOrder())
        if (groups.*g.chosen)
            for (const QString& sql : g.statements)
                execute(tx, sql);
    // Sequences move outside transactions, so they are set last, once every delete has gone
    // through.
    if (groups.journals) {
        // These restart only with the journals group; clearing users alone, for instance, leaves
        // USERNO where it was.
        for (const char* generator : {"INVNOGEN", "STOCKTAKEGEN", "TABLEORDER", "USERNO", "ZNO"})
            execute(tx, QStringLiteral("SET GENERATOR %1 TO 1").arg(QLatin1String(generator)));
        execute(tx, QStringLiteral("SET GENERATOR LNOG TO %1").arg(highestDebtorJournalRow(tx)));
    }
    tx.commit();

    // A clear that throws never gets here, so it adds no line to the log.
    log.write(QStringLiteral("%1 %2 cleared: %3\n")
                  .arg(QDateTime::currentDateTime().toString(Qt::ISODate), userName, cleared.join(QStringLiteral(", ")))
                  .toUtf8());
}

} // namespace kova
