// Storing, checking and deleting users against a real delivered database.

#include "app/data/pin.h"
#include "app/users/userstore.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"
#include "tests/support/delivereddb.h"
#include "tests/support/runsql.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using kova::StoreRefusal;
using kova::UserRecord;

// Every rights column of USERS.
const QStringList rightsColumns{"A",        "B",        "C",         "D",      "E",      "F",          "G",
                                "H",        "I",        "J",         "K",      "STAYDOWN", "ERRORCORRECT", "RETURN",
                                "DEBTSALE", "DEBTROC",  "DEBTSTATE", "TABLES", "NOSALE", "REPRINTINV", "ALLTABLES"};

// Each test works on USERS as delivered, with the one user MANAGER, who holds
// DeliveredDatabase::firstPin. The helpers reach the table by plain SQL, so a check does not lean
// on the store functions it is judging; only the PIN hash is shared with the application.
class UserStore : public ::testing::Test {
protected:
    // Bounds how long a statement waits for a row held by another transaction, which matters once
    // a second connection writes to USERS.
    void SetUp() override { d.db.setLockTimeout(1); }

    // The same PIN must give the same text each time within one database, because holders() finds
    // users by comparing hashes for equality.
    QString hash(const QString& pin) { return kova::PinHasher(d.db).hash(pin); }

    // Inserts a row directly, as a site's own database change would.
    void insertRow(const QString& name, const QString& pin, const QString& manager = "F")
    {
        // Only three columns are named, so rights and picture take whatever the table gives by
        // default. None of storeUser's checks run here.
        fb::Query q(d.db);
        q.setSql("insert into USERS (NAME, PIN, MANAGER) values (:NAME, :PIN, :MANAGER)");
        q.setParam("NAME", name);
        q.setParam("PIN", hash(pin));
        q.setParam("MANAGER", manager);
        q.exec();
        q.commit();
    }

    // The rows of a name, every column by its name.
    QList<QVariantMap> rows(const QString& name)
    {
        // Returns a list so that a test can tell a missing user (empty) from a duplicated one (two
        // entries).
        fb::Query q(d.db);
        q.setSql("select * from USERS where NAME=:NAME");
        q.setParam("NAME", name);
        q.open();
        QList<QVariantMap> result;
        for (; !q.eof(); q.next()) {
            QVariantMap row;
            for (int i = 0; i < q.fieldCount(); ++i)
                row.insert(q.fieldName(i), q.value(i));
            result.append(row);
        }
        // Ends the read here, so it does not stay open while the test goes on to write.
        q.commit();
        return result;
    }

    // The names whose PIN is pin: a logon needs exactly one.
    QStringList holders(const QString& pin)
    {
        // USERS holds hashes, so the typed PIN is hashed before the comparison. The ordering gives
        // the result a fixed sequence to compare with a list.
        return firstColumn(d.db, "select NAME from USERS where PIN=:PIN order by NAME", {{"PIN", hash(pin)}});
    }

    int userCount()
    {
        fb::Query q(d.db);
        q.setSql("select count(*) from USERS");
        q.open();
        // A count yields one row even for an empty table, so no eof check is needed.
        const int n = q.value(0).toInt();
        q.commit();
        return n;
    }

    DeliveredDatabase d;
};

TEST_F(UserStore, NewUserIsStoredWithHashedPinRightsAndPicture)
{
    // These bytes are no real bitmap, so the test passes only if storing keeps the picture as it
    // is, without decoding it.
    const QByteArray picture("BM-not-decoded-here");
    ASSERT_EQ(kova::storeUser(d.db, {"ANNA", "1357", picture, {"I", "D", "NOSALE", "RETURN"}}), StoreRefusal::None);
    const auto stored = rows("ANNA");
    ASSERT_EQ(stored.size(), 1);
    const QVariantMap& row = stored[0];
    EXPECT_EQ(row["PIN"].toString(), hash("1357"));
    // Without this line, a hash() that returned its input would satisfy the check above while the
    // PIN was stored readable.
    EXPECT_NE(row["PIN"].toString(), "1357");
    EXPECT_EQ(row["MANAGER"].toString(), "F");
    EXPECT_EQ(row["PIC"].toByteArray(), picture);
    for (const QString& column : rightsColumns) {
        // All 21 columns are compared, so the four granted rights must read "T" and the other 17
        // an explicit "F", not null.
        const bool granted = column == "I" || column == "D" || column == "NOSALE" || column == "RETURN";
        EXPECT_EQ(row[column].toString(), granted ? "T" : "F") << column.toStdString();
    }
    EXPECT_EQ(holders("1357"), QStringList("ANNA"));
}

TEST_F(UserStore, NoPictureIsStoredAsNull)
{
    ASSERT_EQ(kova::storeUser(d.db, {"ANNA", "1357", {}, {}}), StoreRefusal::None);
    // A null column arrives as an invalid QVariant, which tells it apart from a picture of zero
    // bytes.
    EXPECT_FALSE(rows("ANNA")[0]["PIC"].isValid());
}

TEST_F(UserStore, StoringUnderAnExistingNameReplacesThatUser)
{
    const int before = userCount();
    ASSERT_EQ(kova::storeUser(d.db, {"MANAGER", "1111", {}, {"I"}}), StoreRefusal::None);
    const auto stored = rows("MANAGER");
    ASSERT_EQ(stored.size(), 1);
    // An unchanged count together with the old PIN having no holder shows a replacement, not a
    // second row. The rights are replaced too, not merged: A is missing from the new set {"I"} and
    // ends as "F".
    EXPECT_EQ(userCount(), before);
    EXPECT_TRUE(holders(DeliveredDatabase::firstPin).isEmpty());
    EXPECT_EQ(holders("1111"), QStringList("MANAGER"));
    EXPECT_EQ(stored[0]["A"].toString(), "F");
    EXPECT_EQ(stored[0]["I"].toString(), "T");
}

TEST_F(UserStore, StoringAManagerMakesItAnOrdinaryUser)
{
    // The starting "T" is asserted first, since the "F" at the end would otherwise prove no
    // change.
    ASSERT_EQ(rows("MANAGER")[0]["MANAGER"].toString(), "T");
    ASSERT_EQ(kova::storeUser(d.db, {"MANAGER", "", {}, {"A"}}), StoreRefusal::None);
    EXPECT_EQ(rows("MANAGER")[0]["MANAGER"].toString(), "F");
}

TEST_F(UserStore, EmptyPinKeepsTheStoredOne)
{
    ASSERT_EQ(kova::storeUser(d.db, {"MANAGER", "", {}, {"B"}}), StoreRefusal::None);
    EXPECT_EQ(holders(DeliveredDatabase::firstPin), QStringList("MANAGER"));
    // B was granted in the same call, so this shows that the update took place and only the PIN
    // was left alone.
    EXPECT_EQ(rows("MANAGER")[0]["B"].toString(), "T");
}

TEST_F(UserStore, RefusedUpdatesWriteNothing)
{
    // The cases need two PIN holders: ANNA with 1357 and MANAGER with the delivered PIN. 4444
    // belongs to nobody, so the name cases can be refused only for their name.
    insertRow("ANNA", "1357");
    const struct {
        const char* what;
        UserRecord user;
        StoreRefusal refusal;
    } cases[] = {
        {"empty name", {"", "4444", {}, {}}, StoreRefusal::NoName},
        {"blank name", {"   ", "4444", {}, {}}, StoreRefusal::NoName},
        {"the name warning itself", {kova::nameWarning, "4444", {}, {}}, StoreRefusal::NameExists},
        {"another user's PIN", {"BOB", "1357", {}, {}}, StoreRefusal::PinTaken},
        {"another user's PIN on an existing name", {"MANAGER", "1357", {}, {}}, StoreRefusal::PinTaken},
        {"the PIN warning itself", {"BOB", kova::pinWarning, {}, {}}, StoreRefusal::PinTaken},
        {"new user without a PIN", {"BOB", "", {}, {}}, StoreRefusal::NoPin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kova::storeUser(d.db, c.user), c.refusal);
    }
    // Checked once after all cases: the two users are MANAGER and ANNA, so a row written by any
    // refused case would show up here.
    EXPECT_EQ(userCount(), 2);
    EXPECT_TRUE(rows("BOB").isEmpty());
    EXPECT_EQ(holders(DeliveredDatabase::firstPin), QStringList("MANAGER"));
    // A successful store turns this flag to "F", so "T" shows that the refused change to MANAGER
    // did not touch the row.
    EXPECT_EQ(rows("MANAGER")[0]["MANAGER"].toString(), "T");
    EXPECT_EQ(holders("1357"), QStringList("ANNA"));
}

TEST_F(UserStore, AUserMayKeepTypingItsOwnPin)
{
    // The PIN is already in use, but by the very user being stored, so the check for a taken PIN
    // must leave that user out.
    insertRow("ANNA", "1357");
    ASSERT_EQ(kova::storeUser(d.db, {"ANNA", "1357", {}, {"I"}}), StoreRefusal::None);
    EXPECT_EQ(holders("1357"), QStringList("ANNA"));
}

TEST_F(UserStore, FailedInsertLosesNobody)
{
    // The trigger makes every insert into USERS fail. If the old row is removed before the new one
    // goes in, that removal must be undone as well. The terminator is switched to ^ so that the
    // semicolons inside the trigger body do not end the statement early.
    d.db.executeScript("create exception NO_NEW_USERS 'inserts into USERS are switched off';\n"
                       "set term ^ ;\n"
                       "create trigger USERS_NO_INSERT for USERS before insert as\n"
                       "begin\n"
                       "  exception NO_NEW_USERS;\n"
                       "end^\n"
                       "set term ; ^\n");
    try {
        kova::storeUser(d.db, {"MANAGER", "1111", {}, {}});
        FAIL() << "the insert should have failed";
    } catch (const fb::Error& e) {
        // The text comes from the trigger's exception, so an unrelated database error does not
        // pass for the expected one.
        EXPECT_TRUE(e.message().contains("switched off")) << e.message().toStdString();
    }
    const auto stored = rows("MANAGER");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]["MANAGER"].toString(), "T");
    EXPECT_EQ(holders(DeliveredDatabase::firstPin), QStringList("MANAGER"));
}

TEST_F(UserStore, AConflictingWriterIsWaitedForAndTheStoreRetried)
{
    // Carries one of two outcomes to the test thread: the row is locked, or the writer failed
    // before it got that far.
    std::promise<void> locked;
    std::thread other([&] {
        try {
            // The writer needs a connection and transaction of its own, so that its uncommitted
            // update really conflicts with the store.
            fb::Database db2;
            db2.setPath(d.path());
            db2.connect();
            fb::Transaction tx(db2);
            fb::Query q(tx);
            q.setSql("update USERS set B='F' where NAME='MANAGER'");
            q.exec();
            // Signalled only after the update has run. Any earlier, and storeUser could finish
            // before there was a lock to meet.
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            tx.commit();
        } catch (...) {
            // An exception leaving a thread function ends the whole program, so everything is
            // caught. If the promise already has its value, set_exception throws future_error,
            // which must be caught too.
            try {
                locked.set_exception(std::current_exception());
            } catch (const std::future_error&) {
                // the lock was taken already; the store's result tells the rest
            }
        }
    });
    std::future<void> ready = locked.get_future();
    // wait() is used because get() would rethrow the writer's failure here, and leaving the test
    // with the thread not yet joined would terminate the program.
    ready.wait();
    // Starts as a refusal, so a store that throws cannot look like success further down.
    StoreRefusal refusal = StoreRefusal::NoName;
    EXPECT_NO_THROW(refusal = kova::storeUser(d.db, {"MANAGER", "", {}, {"C"}}));
    other.join();
    ready.get(); // the other writer's own failure, if any
    EXPECT_EQ(refusal, StoreRefusal::None);
    const auto stored = rows("MANAGER");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]["C"].toString(), "T");
    EXPECT_EQ(stored[0]["A"].toString(), "F");
}

// nameAccepted is given no database, so it cannot tell a new name from a used one and accepts
// both. The match with the warning is exact: one added space makes the text acceptable.
TEST(NameCheck, OnlyTheWarningTextIsRefused)
{
    const struct {
        QString name;
        bool accepted;
    } cases[] = {
        {"NEWCOMER", true},      // nobody has it
        {"MANAGER", true},       // one user has it: replaced on Update
        {"", true},              // nothing typed yet; Update refuses it
        {kova::nameWarning, false},
        {kova::nameWarning + " ", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kova::nameAccepted(c.name), c.accepted) << c.name.toStdString();
}

TEST_F(UserStore, PinCheckAcceptsAPinOnlyForItsOwnUser)
{
    insertRow("ANNA", "1357");
    const struct {
        const char* pin;
        const char* name;
        bool accepted;
    } cases[] = {
        {"9999", "BOB", true},      // nobody's
        {"1357", "ANNA", true},     // her own
        {"1357", "BOB", false},     // Anna's: both would be locked out
        {"1357", "", false},        // no name yet: still Anna's
        {"2468", "ANNA", false},    // the manager's
        {"", "BOB", true},          // empty keeps the stored PIN
        {"1357 ", "BOB", true},     // compared as typed
    };
    // For example, "1357 " with its trailing space is a different PIN from Anna's "1357", so BOB
    // may have it.
    for (const auto& c : cases)
        EXPECT_EQ(kova::pinAccepted(d.db, c.pin, c.name), c.accepted) << c.pin << " for " << c.name;
    // Refused although no user holds it, so the warning text left in the field can never become
    // someone's PIN.
    EXPECT_FALSE(kova::pinAccepted(d.db, kova::pinWarning, "BOB"));
}

TEST_F(UserStore, DeleteRemovesExactlyTheNamedUser)
{
    // ANN is the start of ANNA, and ANNA the start of ANNABEL, so a delete that matched by prefix
    // would take a neighbour along.
    insertRow("ANN", "7001");
    insertRow("ANNA", "7002");
    insertRow("ANNABEL", "7003");
    kova::deleteUser(d.db, "ANNA");
    EXPECT_TRUE(rows("ANNA").isEmpty());
    EXPECT_EQ(rows("ANN").size(), 1);
    EXPECT_EQ(rows("ANNABEL").size(), 1);
    kova::deleteUser(d.db, "NOBODY"); // nothing to delete is not an error
    // The three left are MANAGER, ANN and ANNABEL.
    EXPECT_EQ(userCount(), 3);
}

TEST_F(UserStore, ListIsByNameWithTheManagerLine)
{
    // Inserted out of order, so that the sorted result cannot come from the order of insertion.
    insertRow("ZED", "7001");
    insertRow("ANNA", "7002", "T");
    fb::Query q(d.db);
    q.setSql("insert into USERS (NAME) values ('BOB')"); // MANAGER null
    q.exec();
    q.commit();

    fb::Query list(d.db);
    kova::openUserList(list);
    // Loads all rows first, so that the loop can address them by number up to rowCount().
    list.fetchAll();
    QStringList seen;
    for (int row = 0; row < list.rowCount(); ++row)
        seen.append(list.valueAt(row, list.fieldIndex("NAME")).toString() + "|"
                    + list.valueAt(row, list.fieldIndex("MANAGERTEXT")).toString());
    // BOB's null MANAGER must still give the text "Manager ", where plain SQL concatenation with
    // null would make the whole line null.
    EXPECT_EQ(seen, QStringList({"ANNA|Manager T", "BOB|Manager ", "MANAGER|Manager T", "ZED|Manager F"}));
    EXPECT_GE(list.fieldIndex("PIC"), 0);
}

TEST_F(UserStore, OnlyTGrantsARight)
{
    // Values a site's own changes may leave behind: only "T" grants, empty and null withhold.
    fb::Query q(d.db);
    q.setSql("insert into USERS (NAME, I, NOSALE, ERRORCORRECT, TABLES, \"RETURN\", DEBTSALE, STAYDOWN)"
             " values ('ODD', 'T', '', null, 'T', 't', 'Y', '')");
    q.exec();
    q.commit();

    fb::Query row(d.db);
    row.setSql("select * from USERS where NAME='ODD'");
    row.open();
    EXPECT_EQ(kova::grantedRights(row), (QSet<QString>{"I", "TABLES"}));

    // With no row to read, the result must be an empty set, not an error.
    row.setSql("select * from USERS where NAME='NOBODY'");
    row.open();
    EXPECT_TRUE(kova::grantedRights(row).isEmpty());
}

class PictureBytes : public ::testing::Test {
protected:
    // Removed with the fixture, along with any scratch file a test leaves in it.
    QTemporaryDir dir;
};

TEST_F(PictureBytes, PictureGoesThroughTheScratchFileAsBmp)
{
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // One pixel differs from the fill, so reading it back proves the content survived, not just
    // size and background.
    picture.setPixel(3, 2, qRgb(250, 10, 20));
    // The folder "sub" does not exist yet, so bmpBytes has to create it.
    const QString scratch = dir.filePath("sub/userpic.bmp");
    const QByteArray bytes = kova::bmpBytes(picture, scratch);
    EXPECT_TRUE(bytes.startsWith("BM"));
    QFile file(scratch);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file stays behind after the call and holds the same bytes that were returned.
    EXPECT_EQ(file.readAll(), bytes);
    const QImage back = QImage::fromData(bytes, "BMP");
    ASSERT_EQ(back.size(), picture.size());
    EXPECT_EQ(back.pixel(3, 2), qRgb(250, 10, 20));
    EXPECT_EQ(back.pixel(0, 0), QColor(Qt::darkCyan).rgb());
}

TEST_F(PictureBytes, NoPictureIsNoBytesAndNoFile)
{
    EXPECT_TRUE(kova::bmpBytes(QImage(), dir.filePath("userpic.bmp")).isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("userpic.bmp")));
}

TEST_F(PictureBytes, UnwritableScratchFileIsReportedByName)
{
    // A plain file stands where the folder would have to be, so creating the scratch file fails
    // whatever rights the test runs with.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString scratch = dir.filePath("file/userpic.bmp"); // its folder is a file
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::white);
    try {
        kova::bmpBytes(picture, scratch);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(dir.filePath("file"))) << e.what();
    }
}

} // namespace
