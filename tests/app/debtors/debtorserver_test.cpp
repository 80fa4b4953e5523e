// One account hammered on a Firebird server: two tills selling on account and taking payments,
// and the office posting journal debits, all at once. Every posting waits its turn on the
// account, so the chain of balances stays exact.

#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/data/money.h"
#include "app/debtors/debtors.h"
#include "app/till/completion.h"
#include "app/till/sale.h"
#include "app/till/tillprint.h"
#include "platform/firebird/query.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/privatefirebird.h"
#include "tests/support/runsql.h"
#include "tests/support/testtill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace {

// Each of the three writers does this many rounds, and the row count and balance expected at the
// end are worked out from it, so it can be changed without touching the checks.
constexpr int roundsPerWriter = 20;
const kova::Debtor account{7, QStringLiteral("Pier Kiosk")};

// A till that sells a lager (3.50) on the account, then takes 2.00 on it, round after round.
struct AccountTill : TestTill {
    using TestTill::TestTill;

    // The same payment flag marks the tender and is handed on to the posting, so the two cannot
    // disagree. The callback captures this, so a tender must not outlive its till.
    kova::Tender tender(const char* type, qint64 cents, bool payment)
    {
        return {.type = type, .amountCents = cents, .payOnAccount = payment, .debtor = account,
                .postToDebtor = [this, payment](fb::Transaction& tx, const kova::DebtorPosting& p) {
                    kova::postWorkTableToDebtor(*dm, tx, p, payment);
                }};
    }

    void work()
    {
        for (int i = 0; i < roundsPerWriter; ++i) {
            // A failed ring-up ends this till's work, since the tenders after it would have no
            // lager to complete.
            if (sale.ringUpBarcode(QStringLiteral("10")) != kova::RingUp::Rung) {
                problems.append(QStringLiteral("ring-up failed"));
                return;
            }
            // One ring-up serves two completions in this order: the account sale takes the lager,
            // then the payment runs with nothing rung up for it.
            for (const kova::Tender& t : {tender("ACCOUNT", 0, false), tender("CASH", 200, true)}) {
                const kova::Completion c = kova::completeSale(sale, t);
                if (c.outcome != kova::Completion::Outcome::Completed || !c.errors.isEmpty())
                    problems.append(QStringLiteral("round %1 %2: %3").arg(i).arg(t.type, c.errors.join(", ")));
            }
        }
    }

    QStringList problems;
};

TEST(DebtorServer, TillsAndTheOfficePostingToOneAccountKeepItsBalanceExact)
{
    PrivateFirebird server;
    fb::Database db;
    kova::createDeliveredDatabase(db, server.filePath(QStringLiteral("kova.fdb")), QStringLiteral("2468"));
    // The database is created by its file path, then closed and opened again through the server,
    // the way the tills and the office reach it.
    db.disconnect();
    const QString path = server.databasePath(QStringLiteral("kova.fdb"));
    db.setPath(path);
    server.setCredentials(db);
    db.connect();
    runSql(db, "insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, PACKSIZE, SOLD, ITEMCOUNT)"
               " values ('10', 'Lager', 'Bar', 3.50, 1, 0, 'VAT RATE 1', 1, 0, 1000)");
    // The debtor needs a record before the writers start, as a posting to a number without one is
    // refused.
    runSql(db, "insert into DEBTORS (DEBTORNO, NAME1) values (7, 'Pier Kiosk')");

    kova::ScriptedDialogs dialogs;
    QTemporaryDir settings;
    AccountTill till1(path, settings.filePath(QStringLiteral("till1.conf")), 1);
    AccountTill till2(path, settings.filePath(QStringLiteral("till2.conf")), 2);
    // This has to be checked before the threads exist: an ASSERT returns from the test, and
    // destroying a thread that was not joined ends the whole process.
    ASSERT_TRUE(till1.dm->db1.connected() && till2.dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
    // Templates are copied into place on first use; the two tills share one process here.
    kova::printKitchenOrders(*till1.dm, 0, 0);
    kova::consolidate(*till1.dm);
    kova::printReceipt(*till1.dm, 0, 0);

    // The office gets a connection of its own, so no two writers share one.
    fb::Database office;
    office.setPath(path);
    server.setCredentials(office);
    office.connect();
    QStringList officeProblems;

    // The count matches the three threads, and none passes until all have arrived, which makes the
    // postings overlap. With a higher count than threads the test would hang.
    std::latch start(3);
    std::thread t1([&] { start.arrive_and_wait(); till1.work(); });
    std::thread t2([&] { start.arrive_and_wait(); till2.work(); });
    std::thread t3([&] {
        start.arrive_and_wait();
        // The try sits inside the loop, so one failed debit is noted and the rest still run. An
        // exception leaving the thread's function would end the process.
        for (int i = 0; i < roundsPerWriter; ++i)
            try {
                kova::postToDebtor(office, account, QStringLiteral("Journal Debit"), QStringLiteral("1.25"),
                                   QStringLiteral("Ref."), QStringLiteral("MANAGER"));
            } catch (const std::exception& e) {
                officeProblems.append(QString::fromUtf8(e.what()));
            }
    });
    // The problem lists have no lock; each is filled by its own thread and may be read only after
    // that thread is joined.
    t1.join();
    t2.join();
    t3.join();
    EXPECT_THAT(till1.problems, ::testing::IsEmpty());
    EXPECT_THAT(till2.problems, ::testing::IsEmpty());
    EXPECT_THAT(officeProblems, ::testing::IsEmpty());

    fb::Query q(db);
    q.setSql(QStringLiteral("select LINEVALUE, TOTAL, SEQNO from DEBTORJNL where DEBTORNO = 7 order by SEQNO"));
    q.open();
    q.fetchAll();
    // Per round: a till's sale line and its closing row, its payment; the office's debit.
    EXPECT_EQ(q.rowCount(), 2 * roundsPerWriter * 3 + roundsPerWriter);
    // The rows are walked in SEQNO order. From an empty account, a lager gives 350, its closing
    // row leaves 350, the payment of 200 gives 150 and an office debit of 125 gives 275.
    qint64 sum = 0;
    qint64 previous = 0;
    int broken = 0;
    for (; !q.eof(); q.next()) {
        const qint64 line = kova::toCents(q.value(0).toDouble());
        const qint64 total = kova::toCents(q.value(1).toDouble());
        sum += line;
        if (total != previous + line)
            ++broken;
        // The stored total is carried on even after a broken row, so one bad link counts once and
        // not for every row after it.
        previous = total;
    }
    q.commit();
    EXPECT_EQ(broken, 0) << "rows whose TOTAL is not the previous TOTAL plus their LINEVALUE";
    EXPECT_EQ(previous, sum) << "the balance is the sum of all line values";
    // With 20 rounds this is 2 * 20 * 150 + 20 * 125 = 8500 cents, whatever order the writers took
    // their turns in.
    const qint64 expected = 2 * roundsPerWriter * (350 - 200) + roundsPerWriter * 125;
    EXPECT_EQ(sum, expected);
    EXPECT_EQ(kova::debtorBalance(db, 7), expected);
}

} // namespace
