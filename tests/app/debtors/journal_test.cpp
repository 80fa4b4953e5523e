#include "app/debtors/journal.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"
#include "tests/support/delivereddb.h"

#include <gtest/gtest.h>

namespace {

kova::DebtorPosting posting(int debtor, double value)
{
    kova::DebtorPosting p;
    p.debtorNo = debtor;
    p.name = QStringLiteral("Harbour Cafe");
    p.user = QStringLiteral("MANAGER");
    p.lineValue = value;
    p.items = QStringLiteral("Posting");
    p.endOfSale = QStringLiteral("T");
    return p;
}

TEST(DebtorJournal, RunningBalanceStartsAtZeroAndAddsEachPosting)
{
    DeliveredDatabase d;
    fb::Transaction tx(d.db);
    EXPECT_EQ(kova::debtorBalance(tx, 1001), 0.0);

    EXPECT_DOUBLE_EQ(kova::postDebtorJournal(tx, posting(1001, 250.0)), 250.0);
    EXPECT_DOUBLE_EQ(kova::postDebtorJournal(tx, posting(1002, 9.99)), 9.99);
    EXPECT_DOUBLE_EQ(kova::postDebtorJournal(tx, posting(1001, -100.0)), 150.0);
    EXPECT_DOUBLE_EQ(kova::postDebtorJournal(tx, posting(1001, 0.105)), 150.11);
    tx.commit();

    fb::Query q(d.db);
    q.setSql(QStringLiteral("select LINEVALUE, TOTAL from DEBTORJNL where DEBTORNO=:D order by SEQNO"));
    q.setParam("D", 1001);
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_DOUBLE_EQ(q.value("TOTAL").toDouble(), q.value("LINEVALUE").toDouble()) << "first posting";
    fb::Transaction read(d.db);
    EXPECT_DOUBLE_EQ(kova::debtorBalance(read, 1001), 150.11);
    EXPECT_DOUBLE_EQ(kova::debtorBalance(read, 1002), 9.99);
}

TEST(DebtorJournal, ConcurrentPostingToOneAccountIsAConflictNotALostBalance)
{
    DeliveredDatabase d;
    fb::Query seed(d.db);
    seed.setSql(QStringLiteral("insert into DEBTORS (DEBTORNO, NAME1) values (1001, 'Harbour Cafe')"));
    seed.exec();
    seed.commit();

    fb::Database other;
    other.setPath(d.path());
    other.setLockTimeout(1);
    other.connect();

    fb::Transaction mine(d.db);
    kova::postDebtorJournal(mine, posting(1001, 10.0));
    fb::Transaction theirs(other);
    try {
        kova::postDebtorJournal(theirs, posting(1001, 5.0));
        FAIL() << "second till posted on a stale balance";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.isUpdateConflict()) << e.what();
    }
    mine.commit();
    theirs.rollback();
    EXPECT_DOUBLE_EQ(kova::postDebtorJournal(theirs, posting(1001, 5.0)), 15.0); // the retry
    theirs.commit();
}

} // namespace
