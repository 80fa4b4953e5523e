/*
 * Runs fb::Query and its companions against a real Firebird database, made anew for each test with
 * a table T and a generator G. A test sets the statement text, binds values by name, then calls
 * exec for a write or open for a result whose current row value() reads. A query built on a
 * Database is committed or rolled back through the query; one built on a fb::Transaction leaves
 * that to the transaction's owner. The locking tests open a second connection to the same file.
 */
#include "platform/firebird/query.h"
#include "platform/firebird/querymodel.h"
#include "platform/firebird/row.h"
#include "platform/firebird/transaction.h"
#include "tests/support/tempdb.h"

#include <ibase.h>
#include <QDateTime>
#include <gtest/gtest.h>
#include <memory>

namespace {

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // OPEN is a reserved word in Firebird, so the column must be quoted here and in each
        // statement that names it; the parameter :OPEN needs no quotes.
        t.db.executeScript(QStringLiteral(
            "create table T (ID integer not null, NAME varchar(50), PRICE numeric(18,4), QTY decimal(12,2),"
            " F double precision, D date, TM time, TS timestamp, PIC blob sub_type 0, NOTES blob sub_type text,"
            " \"OPEN\" double precision, FLAG varchar(1), constraint T_PK primary key (ID));"
            "create generator G;"));
    }

    // Rows 1 to count: ID, NAME "item <ID>", QTY ID / 4.
    void insertItems(int count)
    {
        // The rows go in under one transaction; leaving without commit would roll them back. The
        // statement text is set once and only the values change from row to row.
        fb::Transaction tx(t.db);
        fb::Query ins(tx);
        ins.setSql(QStringLiteral("insert into T (ID, NAME, QTY) values (:ID, :NAME, :QTY)"));
        for (int i = 1; i <= count; ++i) {
            ins.setParam("ID", i);
            ins.setParam("NAME", QStringLiteral("item %1").arg(i));
            ins.setParam("QTY", i / 4.0);
            ins.exec();
        }
        tx.commit();
    }

    TempDatabase t;
};

TEST_F(QueryTest, ValuesRoundTripThroughParametersAndFields)
{
    // The length is given because the data holds a zero byte; without it the array would end after
    // BM.
    QByteArray picture("BM\0\x01\xff", 5);
    picture.append(QByteArray(100000, 'x')); // several blob segments
    const QString notes = QStringLiteral("line one\nline two ünïcode");

    fb::Query q(t.db);
    q.setSql(QStringLiteral("insert into T (ID, NAME, PRICE, QTY, F, D, TM, TS, PIC, NOTES, \"OPEN\", FLAG) values "
                            "(:ID, :NAME, :PRICE, :QTY, :F, :D, :TM, :TS, :PIC, :NOTES, :OPEN, :FLAG)"));
    // Parameter names match without regard to case: id fills :ID, just as value("name") below
    // finds NAME.
    q.setParam("id", 1);
    q.setParam("NAME", QStringLiteral("Crème brûlée"));
    q.setParam("PRICE", 12.3456);
    q.setParam("QTY", -2.5);
    q.setParam("F", 0.1);
    q.setParam("D", QDate(2026, 12, 14));
    q.setParam("TM", QTime(13, 45, 7, 120));
    q.setParam("TS", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    q.setParam("PIC", picture);
    q.setParam("NOTES", notes);
    q.setParam("OPEN", 4);
    q.setParam("FLAG", QVariant()); // null
    q.exec();
    q.commit();

    fb::Query r(t.db);
    r.setSql(QStringLiteral("select * from T"));
    r.open();
    ASSERT_FALSE(r.eof());
    EXPECT_EQ(r.value("ID").toLongLong(), 1);
    EXPECT_EQ(r.value("name").toString(), QStringLiteral("Crème brûlée"));
    EXPECT_DOUBLE_EQ(r.value("PRICE").toDouble(), 12.3456);
    EXPECT_DOUBLE_EQ(r.value("QTY").toDouble(), -2.5);
    EXPECT_DOUBLE_EQ(r.value("F").toDouble(), 0.1);
    EXPECT_EQ(r.value("D").toDate(), QDate(2026, 12, 14));
    EXPECT_EQ(r.value("TM").toTime(), QTime(13, 45, 7, 120));
    EXPECT_EQ(r.value("TS").toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(r.value("PIC").toByteArray(), picture);
    EXPECT_EQ(r.value("NOTES").toString(), notes);
    EXPECT_DOUBLE_EQ(r.value("OPEN").toDouble(), 4.0);
    EXPECT_TRUE(r.value("FLAG").isNull());
    r.next();
    EXPECT_TRUE(r.eof());
}

TEST_F(QueryTest, RowsAreWrittenFromColumnValuePairs)
{
    EXPECT_EQ(fb::insertSql("T", {{"ID", 1}, {"NAME", "x"}}), "INSERT INTO T(ID,NAME) VALUES(:ID,:NAME)");
    {
        fb::Transaction tx(t.db);
        // An empty QVariant writes null; in the next row the columns left out, such as NAME, come
        // out null as well.
        fb::insertRow(tx, "T", {{"ID", 1}, {"NAME", QStringLiteral("one")}, {"QTY", -2.5}, {"FLAG", QVariant()}});
        fb::insertRow(tx, "T", {{"ID", 2}, {"D", QDate(2026, 12, 14)}});
        // A failing row leaves the transaction to its owner: nothing of it is written.
        EXPECT_THROW(fb::insertRow(tx, "T", {{"ID", 1}}), fb::Error);
        tx.commit();
    }
    fb::Query r(t.db, fb::Access::ReadOnly);
    r.setSql(QStringLiteral("select ID, NAME, QTY, FLAG, D from T order by ID"));
    r.open();
    // rowCount() counts the rows fetched so far, so the rest are fetched before it is compared.
    // The current row stays the first one, which the reads below rely on.
    r.fetchAll();
    ASSERT_EQ(r.rowCount(), 2);
    EXPECT_EQ(r.value("NAME").toString(), "one");
    EXPECT_DOUBLE_EQ(r.value("QTY").toDouble(), -2.5);
    EXPECT_TRUE(r.value("FLAG").isNull());
    r.next();
    EXPECT_TRUE(r.value("NAME").isNull());
    EXPECT_EQ(r.value("D").toDate(), QDate(2026, 12, 14));
}

TEST_F(QueryTest, RepeatedNameBindsEveryOccurrence)
{
    fb::Query q(t.db);
    q.setSql(QStringLiteral("insert into T (ID, NAME, FLAG) values (:N, :TEXT, :TEXT)"));
    q.setParam("N", 7);
    // Set once, the value fills both :TEXT markers, though NAME is varchar(50) and FLAG
    // varchar(1).
    q.setParam("TEXT", QStringLiteral("T"));
    q.exec();
    q.setSql(QStringLiteral("select NAME, FLAG from T where ID = :N and (NAME = :V or FLAG = :V)"));
    q.setParam("N", 7);
    q.setParam("V", QStringLiteral("T"));
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.value("NAME").toString(), "T");
    EXPECT_EQ(q.value("FLAG").toString(), "T");
}

TEST_F(QueryTest, UnknownOrUnboundParameterFailsBeforeExecution)
{
    fb::Query q(t.db);
    q.setSql(QStringLiteral("insert into T (ID, NAME) values (:ID, :NAME)"));
    EXPECT_THROW(q.setParam("NOPE", 1), fb::Error);
    q.setParam("ID", 1);
    try {
        q.exec();
        FAIL() << "an unbound parameter must stop the statement";
    } catch (const fb::Error& e) {
        // Having no codes marks an error raised on the client side, before the engine was asked to
        // run the statement.
        EXPECT_TRUE(e.codes().empty());
        EXPECT_TRUE(e.message().contains(":NAME"));
    }
    q.rollback();
    q.setSql(QStringLiteral("select count(*) from T"));
    q.open();
    EXPECT_EQ(q.value(0).toLongLong(), 0);
}

TEST_F(QueryTest, DatabaseErrorsCarryCodesAndSqlState)
{
    fb::Query q(t.db);
    q.setSql(QStringLiteral("insert into T (ID) values (:ID)"));
    q.setParam("ID", 1);
    q.exec();
    try {
        q.exec();
        FAIL() << "duplicate key accepted";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.has(isc_unique_key_violation));
        EXPECT_EQ(e.sqlState(), "23000");
        // A duplicate key is no conflict: a retry would fail again, so callers that retry on
        // isUpdateConflict() must not see it as one.
        EXPECT_FALSE(e.isUpdateConflict());
        EXPECT_TRUE(e.message().contains("T_PK"));
    }
    q.setSql(QStringLiteral("select * from NO_SUCH_TABLE"));
    EXPECT_THROW(q.open(), fb::Error);
}

TEST_F(QueryTest, ConcurrentUpdateIsRecognisedAsConflict)
{
    fb::Query seed(t.db);
    seed.setSql(QStringLiteral("insert into T (ID, F) values (1, 0)"));
    seed.exec();
    seed.commit();

    fb::Database other;
    other.setPath(t.path());
    // mine commits further down in this same thread, so theirs must give up after a short wait;
    // waiting without limit would hang the test.
    other.setLockTimeout(1);
    other.connect();
    fb::Query mine(t.db);
    fb::Query theirs(other);
    mine.setSql(QStringLiteral("update T set F = F + 1 where ID = 1"));
    theirs.setSql(QStringLiteral("update T set F = F + 1 where ID = 1"));
    mine.exec(); // holds the row until commit
    try {
        theirs.exec();
        FAIL() << "second writer was not stopped";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.isUpdateConflict()) << e.what();
    }
    mine.commit();
    theirs.rollback();
    theirs.exec(); // a retry in a new transaction succeeds
    theirs.commit();
    seed.setSql(QStringLiteral("select F from T"));
    seed.open();
    // F starts at 0 and gains one from mine and one from the retry: 1 would mean a lost update, 3
    // that the failed attempt counted.
    EXPECT_DOUBLE_EQ(seed.value(0).toDouble(), 2.0);
}

TEST_F(QueryTest, TransactionGuardRollsBackUncommittedWork)
{
    {
        // Goes out of scope without commit(), so its destructor rolls the insert back. q is
        // declared later and is therefore destroyed before the transaction it uses.
        fb::Transaction tx(t.db);
        fb::Query q(tx);
        q.setSql(QStringLiteral("insert into T (ID) values (1)"));
        q.exec();
    }
    {
        fb::Transaction tx(t.db);
        fb::Query q(tx);
        q.setSql(QStringLiteral("insert into T (ID) values (2)"));
        q.exec();
        tx.commit();
    }
    fb::Query r(t.db);
    r.setSql(QStringLiteral("select list(ID) from T"));
    r.open();
    EXPECT_EQ(r.value(0).toString(), "2");
}

TEST_F(QueryTest, GeneratorsAdvanceAndRead)
{
    // genId adds the step and returns the new value, so a step of 0 reads without advancing: 0, 0
    // + 1 = 1, 1 + 5 = 6, then 6 again under the lower-case name.
    EXPECT_EQ(t.db.genId("G", 0), 0);
    EXPECT_EQ(t.db.genId("G", 1), 1);
    EXPECT_EQ(t.db.genId("G", 5), 6);
    EXPECT_EQ(t.db.genId("g", 0), 6);
    EXPECT_THROW(t.db.genId("G; drop table T", 1), fb::Error);
}

TEST_F(QueryTest, ModelFollowsQueryAndFetchesOnDemand)
{
    insertItems(600);

    fb::Query q(t.db);
    // Attached before the query has any text; from here on the model has to follow setSql, open
    // and close by itself.
    fb::QueryModel model(q);
    EXPECT_EQ(model.rowCount(), 0);
    q.setSql(QStringLiteral("select ID, NAME, QTY from T order by ID"));
    q.open();
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "NAME");
    EXPECT_EQ(model.rowCount(), 1);
    while (model.canFetchMore({}))
        model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 600);
    EXPECT_EQ(model.data(model.index(599, 1)).toString(), "item 600");
    // Row index 2 is ID 3, whose QTY is 3 / 4 = 0.75.
    EXPECT_EQ(model.data(model.index(2, 2)).toString(), "0.75");

    q.setSql(QStringLiteral("select ID from T where ID > :ID"));
    q.setParam("ID", 598);
    q.open();
    q.fetchAll();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 1);
    q.close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(QueryTest, OpenQueriesSurviveReconnectAsClosed)
{
    fb::Query q(t.db);
    q.setSql(QStringLiteral("select ID from T"));
    q.open();
    // Ends the connection under an open result. The query keeps its text, so the later open()
    // needs no new setSql; eof follows at once because T is empty.
    t.db.disconnect();
    t.db.connect();
    q.open(); // prepared again on the new connection
    EXPECT_TRUE(q.eof());
}

TEST_F(QueryTest, ReadOnlyResultsOutliveTheirCommitAndReadWriteOnesAreFetchedFirst)
{
    insertItems(600);

    fb::Query grid(t.db, fb::Access::ReadOnly);
    grid.setSql(QStringLiteral("select ID from T order by ID"));
    grid.open();
    grid.commit();
    // The commit neither closes the result nor fetches the rest: there is still the one row from
    // open(), and fetchAll() then reaches all 600.
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_FALSE(grid.allFetched()) << "the grid may go on reading";
    grid.fetchAll();
    EXPECT_EQ(grid.rowCount(), 600);
    grid.setSql(QStringLiteral("delete from T"));
    EXPECT_THROW(grid.exec(), fb::Error) << "a read-only statement wrote";

    fb::Query misc(t.db);
    misc.setSql(QStringLiteral("select ID from T order by ID"));
    misc.open();
    // On a read-write query commit() first fetches the remaining rows and then ends the
    // transaction, so the result stays readable without holding it open.
    misc.commit();
    EXPECT_FALSE(misc.transaction().active()) << "a write transaction was kept open";
    ASSERT_EQ(misc.rowCount(), 600);
    EXPECT_EQ(misc.valueAt(599, 0).toInt(), 600);
}

TEST_F(QueryTest, StatementsKeptForReuseGiveWayToDataDefinition)
{
    fb::Query q(t.db);
    for (const char* sql : {"select * from T", "select NAME from T where ID = :ID"}) {
        q.setSql(QString::fromLatin1(sql));
        if (q.paramNames().contains("ID"))
            q.setParam("ID", 1);
        q.open();
    }
    q.setSql(QStringLiteral("drop table T")); // both statements on T are kept now
    // Firebird refuses to drop a table that prepared statements still use, so the kept ones must
    // be released before this can succeed.
    q.exec();
    q.commit();
    // Same table name, other shape: NAME turns from text to integer and the column count from
    // twelve to three, so a stale statement would give itself away below.
    t.db.executeScript(QStringLiteral("create table T (ID integer, NAME integer, EXTRA varchar(5));"
                                      "insert into T values (1, 42, 'x');"));

    q.setSql(QStringLiteral("select * from T"));
    q.open();
    EXPECT_EQ(q.fieldCount(), 3) << "a statement prepared on the old table was reused";
    q.setSql(QStringLiteral("select NAME from T where ID = :ID"));
    q.setParam("ID", 1);
    q.open();
    EXPECT_EQ(q.value(0).typeId(), QMetaType::LongLong);
    EXPECT_EQ(q.value(0).toInt(), 42);
}

} // namespace

// Writers that reserve a table for shared write go together; a protected-write reservation
// waits for them and holds them off while it lasts, without any row in common.
TEST_F(QueryTest, ProtectedWriteReservationExcludesSharedWriters)
{
    fb::Database other;
    other.setPath(t.path());
    other.connect();
    other.setLockTimeout(1);
    // reserve() only notes the request; the reservation is taken, and can fail, when the
    // transaction starts at handle() or at its first statement. It therefore has to come before
    // either.
    const auto sharedWriter = [](fb::Database& db) {
        auto tx = std::make_unique<fb::Transaction>(db);
        tx->reserve(QStringLiteral("T"), fb::Reservation::SharedWrite);
        return tx;
    };
    const auto startProtected = [&other] {
        fb::Transaction tx(other);
        tx.reserve(QStringLiteral("T"), fb::Reservation::ProtectedWrite);
        tx.handle();
        tx.rollback();
    };

    auto writer = sharedWriter(t.db);
    fb::Query ins(*writer);
    ins.setSql(QStringLiteral("insert into T (ID) values (1)"));
    ins.exec();
    auto second = sharedWriter(other);
    EXPECT_NO_THROW(second->handle()) << "shared writers go together";
    second->rollback();

    try {
        startProtected();
        ADD_FAILURE() << "a protected reservation started beside a running writer";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.isUpdateConflict()) << e.what();
    }
    writer->commit();
    EXPECT_NO_THROW(startProtected());

    fb::Transaction holder(other);
    holder.reserve(QStringLiteral("T"), fb::Reservation::ProtectedWrite);
    holder.handle();
    // holder lives to the end of the test in this same thread, so the blocked start has to time
    // out instead of waiting for it.
    t.db.setLockTimeout(1);
    auto blocked = sharedWriter(t.db);
    EXPECT_THROW(blocked->handle(), fb::Error) << "a writer started while the table is protected";
    fb::Query read(t.db, fb::Access::ReadOnly);
    read.setSql(QStringLiteral("select count(*) from T"));
    EXPECT_NO_THROW(read.open()) << "readers are never held off";
    EXPECT_EQ(read.value(0).toInt(), 1);
}
