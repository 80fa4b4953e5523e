// The delivered database and the work tables, checked against the documented layout: every
// table and column in order, the types where they are fixed, generators, the debtor journal's
// numbering and the rows a site expects to find.

#include "app/data/delivered.h"
#include "app/data/dm.h"
#include "app/data/pin.h"
#include "platform/firebird/query.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/delivereddb.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Columns in stored order as "NAME TYPE".
QStringList columns(fb::Database& db, const QString& table)
{
    // Builds the list from Firebird's system tables: RDB$RELATION_FIELDS gives the table's columns
    // and their positions, and the join to RDB$FIELDS gives the type behind each one. Sorting by
    // position makes the result comparable with a layout column by column.
    fb::Query q(db);
    q.setSql(QStringLiteral(
        "select rf.RDB$FIELD_NAME, f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, f.RDB$FIELD_PRECISION, f.RDB$FIELD_SCALE,"
        " f.RDB$CHARACTER_LENGTH, f.RDB$SEGMENT_LENGTH"
        " from RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE"
        " where rf.RDB$RELATION_NAME = :T order by rf.RDB$FIELD_POSITION"));
    q.setParam("T", table);
    q.open();
    QStringList result;
    for (; !q.eof(); q.next()) {
        const int type = q.value(1).toInt();
        const int sub = q.value(2).toInt();
        const int precision = q.value(3).toInt();
        // Firebird stores the scale as a negative power of ten, so -2 becomes the 2 of
        // DECIMAL(12,2).
        const int scale = -q.value(4).toInt();
        QString text;
        // This test must come before the plain integer ones. Exact decimals are held as scaled
        // integers, so a DECIMAL(12,2) column has type 16 and would otherwise be reported as
        // BIGINT; only the sub-type tells them apart.
        if ((type == 7 || type == 8 || type == 16) && sub > 0)
            text = QStringLiteral("%1(%2,%3)").arg(sub == 1 ? "NUMERIC" : "DECIMAL").arg(precision).arg(scale);
        else if (type == 7)
            text = "SMALLINT";
        else if (type == 8)
            text = "INTEGER";
        else if (type == 16)
            text = "BIGINT";
        else if (type == 10)
            text = "FLOAT";
        else if (type == 27)
            text = "DOUBLE PRECISION";
        else if (type == 12)
            text = "DATE";
        else if (type == 13)
            text = "TIME";
        else if (type == 35)
            text = "TIMESTAMP";
        else if (type == 37)
            text = QStringLiteral("VARCHAR(%1)").arg(q.value(5).toInt());
        else if (type == 14)
            text = QStringLiteral("CHAR(%1)").arg(q.value(5).toInt());
        else if (type == 261)
            text = QStringLiteral("BLOB SUB_TYPE %1 SEGMENT SIZE %2").arg(sub).arg(q.value(6).toInt());
        else
            text = QStringLiteral("type %1").arg(type);
        // A type code without a branch above still yields text, "type N", so a mismatch shows the
        // number instead of passing silently.
        result.append(q.value(0).toString() + ' ' + text);
    }
    return result;
}

// Expected layout: "NAME TYPE; NAME; ..." where a name alone takes any type and a type ending
// in '*' is a prefix.
void expectLayout(const QStringList& actual, const QString& expected, const QString& table)
{
    // A count mismatch ends this helper before actual[i] can run past the end, but it does not end
    // the calling test, so the remaining tables are still compared.
    const QStringList want = expected.split(';', Qt::SkipEmptyParts);
    ASSERT_EQ(actual.size(), want.size()) << table.toStdString() << ": " << actual.join(", ").toStdString();
    for (qsizetype i = 0; i < want.size(); ++i) {
        // Layout strings may or may not have a space after the semicolon, so each piece is trimmed
        // before its name is cut off.
        const QString w = want[i].trimmed();
        const QString name = w.section(' ', 0, 0);
        // Everything after the first space is the type, which keeps types of several words whole,
        // such as BLOB SUB_TYPE 0 SEGMENT SIZE 160.
        const QString type = w.section(' ', 1);
        const QString gotName = actual[i].section(' ', 0, 0);
        const QString gotType = actual[i].section(' ', 1);
        EXPECT_EQ(gotName, name) << table.toStdString() << " column " << i;
        // A bare name still fixes the column's name and position; only its type is left open.
        if (type.isEmpty())
            continue;
        // The star is cut off before comparing, so NUMERIC(18* accepts NUMERIC(18,4) and any other
        // scale at that precision.
        if (type.endsWith('*'))
            EXPECT_TRUE(gotType.startsWith(type.chopped(1))) << table.toStdString() << "." << name.toStdString() << " is " << gotType.toStdString();
        else
            EXPECT_EQ(gotType, type) << table.toStdString() << "." << name.toStdString();
    }
}

// Used for TABLEDATA, which has these columns after its TABLENO. The literals are joined with
// nothing between them, so each line but the last must end in a semicolon or two columns would
// merge into one.
const QString temprLayout = QStringLiteral(
    "BARCODE VARCHAR(100); PIC BLOB SUB_TYPE 0 SEGMENT SIZE 160; NAME VARCHAR(50); QTY DECIMAL(12,2);"
    "USERS VARCHAR(50); COST DECIMAL(12,2); PROFIT DECIMAL(12,2); PRICE DECIMAL(12,2); TENDER DECIMAL(12,2);"
    "CHANGE DECIMAL(12,2); VATRATE VARCHAR(10); VATAMOUNT DECIMAL(12,2); TOTAL DECIMAL(12,2); PLACED VARCHAR(1);"
    "POP VARCHAR(1); KP INTEGER; ACCOUNTNO FLOAT; ACCOUNTNAME1 VARCHAR(60); ENDOFSALE VARCHAR(1);"
    "AUTOMANUFACTURE VARCHAR(1); REPORTTO VARCHAR(50); PACKSIZE DECIMAL(12,4); DATE_ DATE; TIME_ TIME; RND FLOAT;"
    "STOCKTAKECAT VARCHAR(25); DEPARTMENT VARCHAR(50)");

// Counts whole columns, since the commas inside types such as DECIMAL(12,2) do not split. Asking
// for 20 of the journal layout stops after TTYPE.
QString firstColumns(const QString& layout, int n)
{
    return layout.split(';').mid(0, n).join(';');
}

// JOURNAL has all of these columns and VOIDJOURNAL only the first 20, so inserting a column among
// those changes what is expected of both tables.
const QString journalLayout = QStringLiteral(
    "NAME VARCHAR(50); PRICE DECIMAL(12,2); QTY DECIMAL(12,2); USERS VARCHAR(50); DATE_ DATE; TIME_ TIME;"
    "ZNO INTEGER; VOID VARCHAR(1); ALLVOID VARCHAR(1); REFUND VARCHAR(1); COST DECIMAL(12,2); PROFIT DECIMAL(12,2);"
    "VATRATE VARCHAR(10); VATAMOUNT DECIMAL(12,2); BARCODE VARCHAR(100); INVOICENO INTEGER; TENDER DECIMAL(12,2);"
    "CHANGE DECIMAL(12,2); TOTAL DECIMAL(12,2); TTYPE VARCHAR(10); ACCOUNTNO FLOAT; ACCOUNTNAME1 VARCHAR(60);"
    "ENDOFSALE VARCHAR(1); STOCKTAKECAT VARCHAR(25); DEPARTMENT VARCHAR(50)");

// GoogleTest constructs the fixture anew for each test, so each one works on its own
// DeliveredDatabase object.
class DeliveredSchema : public ::testing::Test {
protected:
    DeliveredDatabase d;
};

// Compares each listed table with its layout, then ties the stock-take history to the item file.
// Tables that are not listed are not looked at, so a new shared table needs its own entry here.
TEST_F(DeliveredSchema, SharedTablesHaveEveryColumn)
{
    const struct {
        const char* table;
        QString layout;
    } tables[] = {
        {"ITEMS", "NAME VARCHAR(50); DEPARTMENT VARCHAR(50); ITEMCOUNT; OPENPRICE VARCHAR(1); COST NUMERIC(18,4);"
                  "PROFFIT NUMERIC(18,4); BARCODE VARCHAR(100); PIC BLOB SUB_TYPE 0*; VAT VARCHAR(10); OPEN; PURCHASE;"
                  "CLOSE; SOLD; PRESENT; VARIENCE; PRICE NUMERIC(18,4); CALLGROUP VARCHAR(40); POPS BLOB SUB_TYPE 1*;"
                  "POP VARCHAR(1); KITCHENPRINTER INTEGER; YIELD NUMERIC(18*; AUTOMANUFACTURE VARCHAR(1);"
                  "PACKSIZE NUMERIC(18*; REPORTTO VARCHAR(50); STOCKTAKECAT VARCHAR(25); IDEAL NUMERIC(18*;"
                  "MINLEVEL NUMERIC(18*; COLOUR INTEGER; FONT VARCHAR(50); FONTSIZE INTEGER; SHOWCOUNT VARCHAR(1);"
                  "VKKEY VARCHAR(50)"},
        {"DEPARTMENTS", "NAME VARCHAR(50); COLOUR INTEGER; DEPTFONT VARCHAR(50); FONTSIZE INTEGER; PIC BLOB SUB_TYPE 0*"},
        {"USERS", "NAME; PIN; MANAGER; PIC BLOB SUB_TYPE 0*; A; B; C; D; E; F; G; H; I; J; K; STAYDOWN; ERRORCORRECT;"
                  "RETURN; DEBTSALE; DEBTROC; DEBTSTATE; TABLES; NOSALE; REPRINTINV; ALLTABLES"},
        {"JOURNAL", journalLayout},
        {"VOIDJOURNAL", firstColumns(journalLayout, 20)},
        {"DEBTORS", "DEBTORNO INTEGER; NAME1; NAME2; PIC BLOB SUB_TYPE 0*; CREDITLIMIT"},
        {"DEBTORJNL", "INVOICENO; DEBTORNO INTEGER; NAME VARCHAR(50); USERS VARCHAR(50); DATE_ DATE; TIME_ TIME; ZNO;"
                      "QTY; LINEVALUE; TOTAL; SEQNO INTEGER; ITEMS VARCHAR(60); ENDOFSALE VARCHAR(1); REF VARCHAR(256)"},
        {"CURTABLE", "TABLENO; USERNAME; DATECREATE; TIMECREATE"},
        {"TABLEDATA", "TABLENO;" + temprLayout},
        {"VCODES", "20 VARCHAR(13); 21 VARCHAR(13); 22 VARCHAR(13); 23 VARCHAR(13); 24 VARCHAR(13); 25 VARCHAR(13);"
                   "26 VARCHAR(13); 27 VARCHAR(13); 28 VARCHAR(13); 29 VARCHAR(13)"},
        {"PICS", "PIC BLOB SUB_TYPE 0*; REF"},
        {"BILLBOTTOM", "PIC BLOB SUB_TYPE 0*; REF"},
        {"BOQ", "BOQCODE; BOQNAME; LASTDATE; AMOUNT; BARCODE; NAME; QTY; UNITCOST; LINETOT"},
        {"STOCKTAKEHIST", "NAME; DEPARTMENT; COST; PROFFIT; BARCODE; VAT; OPEN; PURCHASE; CLOSE; SOLD; PRICE; PRESENT;"
                          "VARIENCE; DATE_ DATE; TIME_ TIME; SEQNO; ZEND INTEGER; STOCKTAKECAT"},
        {"COS", "NAME; OPENC; PURCHC; CLOSEC; TOVER; PCOS"},
        {"GRVJOURNAL", "BARCODE; NAME; GRVQTY; COST; DATE_ DATE; TIME_ TIME"},
    };
    for (const auto& t : tables)
        expectLayout(columns(d.db, t.table), t.layout, t.table);

    // The stock-take history keeps item figures in the item file's own types.
    const QStringList items = columns(d.db, "ITEMS");
    // Only names found in both tables are compared; DATE_ or SEQNO has no partner in ITEMS and is
    // passed over. Both strings hold name and type, so with equal names a difference can only be
    // in the type. This covers columns such as OPEN and SOLD, whose types the layouts above leave
    // open.
    for (const QString& c : columns(d.db, "STOCKTAKEHIST")) {
        const QString name = c.section(' ', 0, 0);
        for (const QString& i : items) {
            if (i.section(' ', 0, 0) == name) {
                EXPECT_EQ(c, i);
            }
        }
    }
}

TEST_F(DeliveredSchema, GeneratorsStartAtOneAndDeliveredRowsArePresent)
{
    // Stepping a generator by 0 returns its current value without using up a number.
    for (const char* g : {"INVNOGEN", "ZNO", "STOCKTAKEGEN", "LNOG", "TABLEORDER", "USERNO"})
        EXPECT_EQ(d.db.genId(g, 0), 1) << g;

    fb::Query q(d.db);
    for (const char* table : {"VCODES", "PICS", "BILLBOTTOM", "PINSALT"}) {
        // A table name cannot be a query parameter, so it is put into the statement text. Each of
        // these tables must hold exactly one row.
        q.setSql(QStringLiteral("select count(*) from %1").arg(table));
        q.open();
        EXPECT_EQ(q.value(0).toInt(), 1) << table;
    }
    // Quoted identifiers in both directions, as the variable-weight screen writes them.
    q.setSql(QStringLiteral("UPDATE VCODES SET \"21\"=:21, \"22\"=:22"));
    // The column names are digits, which SQL accepts only in double quotes, while the parameters
    // carry the same digits without quotes.
    q.setParam("21", QStringLiteral("21CCCCDPPPPPL"));
    // A null string goes in here, and the check below expects it to read back as empty text.
    q.setParam("22", QString());
    q.exec();
    q.setSql(QStringLiteral("select \"20\", \"21\", \"22\" from VCODES"));
    q.open();
    // Column 20 was not part of the update, so this is the delivered template, unchanged by its
    // neighbours being written.
    EXPECT_EQ(q.value(0).toString(), "20CCCCDPPPPPL");
    EXPECT_EQ(q.value(1).toString(), "21CCCCDPPPPPL");
    EXPECT_EQ(q.value(2).toString(), "");
    // The update was read back inside its own transaction and is now undone, so the delivered
    // codes stay as they were.
    q.rollback();

    // OPEN and CLOSE are reserved words in Firebird and work as column names only when quoted. The
    // test is that the statement opens; its rows do not matter.
    q.setSql(QStringLiteral("select \"OPEN\", \"CLOSE\" from ITEMS"));
    EXPECT_NO_THROW(q.open());
}

TEST_F(DeliveredSchema, FirstUserHasEveryRightAndAHashedPin)
{
    // The hasher takes the database because the hash depends on it: the same PIN hashes
    // differently in another database. Within one database it must repeat exactly, or the lookup
    // by equality below would find nobody.
    const QString hash = kova::PinHasher(d.db).hash(DeliveredDatabase::firstPin);
    EXPECT_NE(hash, DeliveredDatabase::firstPin);
    EXPECT_EQ(hash.size(), 64);

    fb::Query q(d.db);
    q.setSql(QStringLiteral("select * from users where pin=:pin"));
    q.setParam("pin", hash);
    q.open();
    // Stops the test here if no row matched, since the checks that follow read from the current
    // row.
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.value("NAME").toString(), kova::firstUserName);
    for (const char* right : {"MANAGER", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "STAYDOWN",
                              "ERRORCORRECT", "RETURN", "DEBTSALE", "DEBTROC", "DEBTSTATE", "TABLES", "NOSALE",
                              "REPRINTINV", "ALLTABLES"})
        EXPECT_EQ(q.value(right).toString(), "T") << right;
    // Moving on must reach the end, which shows that exactly one user has this PIN.
    q.next();
    EXPECT_TRUE(q.eof());

    // The PIN as typed is not what is stored.
    q.setParam("pin", DeliveredDatabase::firstPin);
    q.open();
    EXPECT_TRUE(q.eof());
}

// The insert names no SEQNO, so the database itself has to supply it, and the returning clause
// hands it back. Debtors 5, 6 and 5 again show that the numbers run across all accounts instead of
// restarting for each one.
TEST_F(DeliveredSchema, DebtorJournalNumbersPostingsInOrder)
{
    fb::Query q(d.db);
    q.setSql(QStringLiteral("insert into DEBTORJNL (DEBTORNO, LINEVALUE, TOTAL) values (:D, 1, 1) returning SEQNO"));
    qint64 last = 0;
    for (int debtor : {5, 6, 5}) {
        q.setParam("D", debtor);
        q.exec();
        // After exec, the first value is the returned SEQNO. It only has to be greater than the
        // one before, so gaps are allowed, but a repeat or a step back fails. Starting from 0 also
        // requires the first number to be positive.
        const qint64 seq = q.value(0).toLongLong();
        EXPECT_GT(seq, last);
        last = seq;
    }
}

// Covers three reasons for refusal: a PIN that is not 1 to 12 digits, a folder that does not exist
// and a file already in place. In each case the arguments have to be checked before anything is
// written to disk.
TEST(DeliveredDatabaseCreation, BadArgumentsLeaveNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kova.fdb");
    fb::Database db;
    // The PINs are empty, contain a letter, have 13 digits and start with a space. They share one
    // path, so the single check after the loop covers all four.
    for (const char* pin : {"", "12a4", "1234567890123", " 1234"})
        EXPECT_THROW(kova::createDeliveredDatabase(db, path, pin), std::invalid_argument) << pin;
    EXPECT_FALSE(QFile::exists(path));
    // The PIN is valid here, so only the absent folder can cause the refusal.
    EXPECT_THROW(kova::createDeliveredDatabase(db, dir.filePath("missing/kova.fdb"), "1234"), std::invalid_argument);

    // An existing file must keep its contents; creating over it would destroy a site's data.
    // Reading the bytes back shows it was neither truncated nor replaced.
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    EXPECT_THROW(kova::createDeliveredDatabase(db, path, "1234"), std::invalid_argument);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "keep me");
}

// The same PIN must hash differently in two databases, so a stored hash from one site matches
// nothing at another.
TEST(DeliveredDatabaseCreation, EveryDatabaseGetsItsOwnSalt)
{
    DeliveredDatabase a, b;
    EXPECT_NE(kova::PinHasher(a.db).hash("2468"), kova::PinHasher(b.db).hash("2468"));
}

} // namespace
