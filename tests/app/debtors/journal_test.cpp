/*
 * Posts to debtor accounts inside explicit transactions and checks the balance that each posting
 * returns and stores. The fixture gives every test a delivered database with two debtors, and
 * posting() fills in a line of which only the account and the amount vary. The tests cover the
 * running balance, the refusal of an unknown account, and two connections posting to one account,
 * where the second must fail and start over.
 */
#include "app/data/refusal.h"
#include "app/debtors/journal.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"
#include "tests/support/delivereddb.h"
#include "tests/support/runsql.h"

#include <gtest/gtest.h>

namespace {

kova::DebtorPosting posting(qint64 debtor, qint64 cents)
{
    kova::DebtorPosting p;
    p.debtorNo = debtor;
    p.name = QStringLiteral("Harbour Cafe");
    p.user = QStringLiteral("MANAGER");
    p.lineCents = cents;
    p.items = QStringLiteral("Posting");
    p.endOfSale = QStringLiteral("T");
    return p;
}

class DebtorJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int no : {1001, 1002})
            runSql(d.db, "insert into DEBTORS (DEBTORNO, NAME1) values (:D, 'Harbour Cafe')", {{"D", no}});
    }
    DeliveredDatabase d;
};

TEST_F(DebtorJournal, RunningBalanceStartsAtZeroAndAddsEachPosting)
{
    fb::Transaction tx(d.db);
    EXPECT_EQ(kova::debtorBalance(tx, 1001), 0);

    EXPECT_EQ(kova::postDebtorJournal(tx, posting(1001, 25000)), 25000);
    // The posting to 1002 sits between those to 1001 to show that each account has its own chain:
    // 1001 goes 25000, 15000, 15011 without the 999.
    EXPECT_EQ(kova::postDebtorJournal(tx, posting(1002, 999)), 999);
    EXPECT_EQ(kova::postDebtorJournal(tx, posting(1001, -10000)), 15000);
    EXPECT_EQ(kova::postDebtorJournal(tx, posting(1001, 11)), 15011);
    tx.commit();

    EXPECT_EQ(firstColumn(d.db, "select LINEVALUE || '/' || TOTAL from DEBTORJNL where DEBTORNO=1001 order by SEQNO"),
              QStringList({"250.00/250.00", "-100.00/150.00", "0.11/150.11"}));
    EXPECT_EQ(kova::debtorBalance(d.db, 1001), 15011);
    EXPECT_EQ(kova::debtorBalance(d.db, 1002), 999);
}

TEST_F(DebtorJournal, AnAccountWithoutARecordIsRefusedAndNothingIsWritten)
{
    fb::Transaction tx(d.db);
    try {
        kova::postDebtorJournal(tx, posting(4242, 500));
        FAIL() << "posted to a debtor that does not exist";
    } catch (const kova::Refusal& r) {
        EXPECT_EQ(r.message(), "There is no debtor with the number 4242; nothing was posted.");
    }
    // Committing, not rolling back, is what gives the count below its meaning: a row written
    // before the refusal would now show.
    tx.commit();
    EXPECT_EQ(firstColumn(d.db, "select count(*) from DEBTORJNL"), QStringList({"0"}));
}

TEST_F(DebtorJournal, ConcurrentPostingToOneAccountIsAConflictNotALostBalance)
{
    fb::Database other;
    other.setPath(d.path());
    // The blocked posting waits on a transaction that this same thread commits only later, so
    // without a limit on the wait the test would hang.
    other.setLockTimeout(1);
    other.connect();

    fb::Transaction mine(d.db);
    kova::postDebtorJournal(mine, posting(1001, 1000));
    fb::Transaction theirs(other);
    try {
        kova::postDebtorJournal(theirs, posting(1001, 500));
        FAIL() << "second till posted on a stale balance";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.isUpdateConflict()) << e.what();
    }
    mine.commit();
    // The failed transaction is ended before the retry, which then sees the committed 1000 and
    // adds its 500.
    theirs.rollback();
    EXPECT_EQ(kova::postDebtorJournal(theirs, posting(1001, 500)), 1500); // the retry
    theirs.commit();
}

} // namespace
