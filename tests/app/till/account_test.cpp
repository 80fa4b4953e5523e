// Account business through the completion with the till's debtor posting: a sale on account
// raises the balance line by line, a payment lowers it in one row, and a posting that fails
// leaves the sale on the till with nothing posted.

#include "app/data/money.h"
#include "app/debtors/journal.h"
#include "app/till/completion.h"
#include "app/till/sale.h"
#include "tests/support/testtill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using Outcome = kova::Completion::Outcome;

// Runs sales on account and a payment through the real completion and debtor posting, then reads
// JOURNAL and DEBTORJNL back. The fixture starts a till with two items and one debtor, and its
// tender carries a callback that the completion calls with its own transaction, so the debtor rows
// stand or fall with the rest of the sale. The payment in the first test depends on the balance
// that the sale before it left.
class AccountSales : public TillTest {
protected:
    void SetUp() override
    {
        startTill(6);
        ASSERT_TRUE(dm->db1.connected()) << dialogs.errors.join('\n').toStdString();
        for (const auto& [barcode, name, price] : {std::tuple{"1", "Hamper", 10.0}, std::tuple{"2", "Flowers", 5.0}})
            run("insert into ITEMS (BARCODE, NAME, DEPARTMENT, PRICE, COST, PROFFIT, VAT, PACKSIZE, SOLD, ITEMCOUNT)"
                " values (:B, :N, 'Gifts', :P, 1, 0, 'VAT RATE 1', 1, 0, 10)",
                {{"B", barcode}, {"N", name}, {"P", price}});
        run("insert into DEBTORS (DEBTORNO, NAME1) values (7, 'Pier Kiosk')");
        run("set generator ZNO to 3");
    }

    // The payment flag is used twice, for the completion and for the posting inside the callback,
    // and both must agree. The callback captures the fixture, so the tender must not outlive it.
    kova::Tender tender(const char* type, qint64 cents, bool payment)
    {
        return {.type = type, .amountCents = cents, .payOnAccount = payment, .debtor = kiosk,
                .postToDebtor = [this, payment](fb::Transaction& tx, const kova::DebtorPosting& p) {
                    kova::postWorkTableToDebtor(*dm, tx, p, payment);
                }};
    }

    QStringList rows(const QByteArray& sql) { return firstColumn(dm->db1, sql.constData()); }

    const kova::Debtor kiosk{7, QStringLiteral("Pier Kiosk")};
};

TEST_F(AccountSales, ASaleOnAccountAndAPaymentInCashMoveTheBalance)
{
    ASSERT_EQ(sale->ringUpBarcode(QStringLiteral("1")), kova::RingUp::Rung);
    ASSERT_EQ(sale->ringUpBarcode(QStringLiteral("2")), kova::RingUp::Rung);
    // The amount is 0 because a sale on account is not checked against money handed over.
    const kova::Completion sold = kova::completeSale(*sale, tender("ACCOUNT", 0, false));
    ASSERT_EQ(sold.outcome, Outcome::Completed) << sold.errors.join(", ").toStdString();
    const QString invoice = QString::number(sold.invoiceNo);
    // TOTAL is the running balance: 10.00 after the hamper, 15.00 after the flowers, and unchanged
    // by the closing row, whose value is 0.00. QTY and ENDOFSALE are wrapped in coalesce because
    // joining a NULL with || makes the whole row NULL.
    EXPECT_THAT(rows("select DEBTORNO || '|' || NAME || '|' || USERS || '|' || INVOICENO || '|' || ZNO || '|' || coalesce(QTY, '')"
                     " || '|' || LINEVALUE || '|' || TOTAL || '|' || ITEMS || '|' || coalesce(ENDOFSALE, '') from DEBTORJNL"
                     " order by SEQNO"),
                ElementsAre("7|Pier Kiosk|MANAGER|" + invoice + "|3|1.00|10.00|10.00|Hamper|",
                            "7|Pier Kiosk|MANAGER|" + invoice + "|3|1.00|5.00|15.00|Flowers|",
                            "7|Pier Kiosk|MANAGER|" + invoice + "|3||0.00|15.00|   ## INVOICE  ##" + invoice
                                + " 15.00|T"));

    const kova::Completion paid = kova::completeSale(*sale, tender("CASH", 1500, true));
    ASSERT_EQ(paid.outcome, Outcome::Completed) << paid.errors.join(", ").toStdString();
    EXPECT_THAT(rows("select TTYPE || '|' || cast(TOTAL as numeric(12,2)) || '|' || cast(ACCOUNTNO as integer) || '|' || ACCOUNTNAME1"
                     " from JOURNAL where"
                     " INVOICENO = " + QByteArray::number(paid.invoiceNo)),
                ElementsAre("CASH|15.00|7|Pier Kiosk"));
    // The payment is one row with a negative value, which takes the balance from 15.00 to 0.00.
    EXPECT_THAT(rows("select LINEVALUE || '|' || TOTAL || '|' || ITEMS || '|' || ENDOFSALE from DEBTORJNL where INVOICENO = "
                     + QByteArray::number(paid.invoiceNo)),
                ElementsAre("-15.00|0.00| ## PAYMENT ##Pier Kiosk 15.00|T"));
    EXPECT_EQ(kova::debtorBalance(dm->db1, 7), 0);
}

// The debtor went away between choosing and tendering: nothing of the sale is posted anywhere
// and it is still on the till.
TEST_F(AccountSales, ADebtorPostingThatFailsPostsNothing)
{
    ASSERT_EQ(sale->ringUpBarcode(QStringLiteral("1")), kova::RingUp::Rung);
    // The sale's tender still holds the debtor's number and name, but the posting no longer finds
    // a row for it.
    run("delete from DEBTORS");
    const kova::Completion c = kova::completeSale(*sale, tender("ACCOUNT", 0, false));
    EXPECT_EQ(c.outcome, Outcome::NotPosted);
    EXPECT_THAT(c.errors, ElementsAre("DEBTOR POST ERROR"));
    EXPECT_THAT(rows("select count(*) from JOURNAL"), ElementsAre("0"));
    EXPECT_THAT(rows("select count(*) from DEBTORJNL"), ElementsAre("0"));
    // The stock movement belongs to the same transaction as the debtor posting and is undone with
    // it.
    EXPECT_THAT(rows("select cast(SOLD as integer) from ITEMS where BARCODE = '1'"), ElementsAre("0"));
    EXPECT_EQ(sale->totalCents(), 1000) << "the sale is still on the till";
}

} // namespace
