/*
 * Checks the demo data that the admin tool adds to a delivered database, along with its till keys,
 * document templates and pictures. The DemoDataTest cases query one database, built once for the
 * suite, through rows(), and recompute what the data should satisfy: check digits, profits,
 * running balances, rights. The key and template tests work on files in folders of their own. The
 * failure test builds a separate database, because it spoils it on purpose.
 */
#include "tools/kova-admin/demo.h"
#include "app/data/delivered.h"
#include "app/data/pin.h"
#include "platform/firebird/database.h"
#include "platform/firebird/error.h"
#include "platform/firebird/query.h"
#include "platform/report/pages.h"
#include "platform/report/report.h"
#include "platform/settings/settings.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <variant>
#include <memory>

namespace {

using Rows = std::vector<std::vector<QVariant>>;

// Runs a select and copies the whole result out, so the rows stay valid after the commit and after
// the query is gone. fetchAll() comes first because the row count is needed to size the result.
Rows select(fb::Database& db, const QString& sql, const QVariantHash& params = {})
{
    fb::Query q(db);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    q.fetchAll();
    Rows rows(q.rowCount());
    for (int r = 0; r < q.rowCount(); ++r)
        for (int c = 0; c < q.fieldCount(); ++c)
            rows[r].push_back(q.valueAt(r, c));
    q.commit();
    return rows;
}

// The EAN-13 check digit: the digits weigh 1 and 3 in turn from the left, and the check digit
// fills the sum up to a multiple of ten. For 205101000745 the sum is 53, which gives 7. The outer
// modulo turns a 10 into 0 when the sum is already a multiple of ten.
int eanCheckDigit(const QString& first12)
{
    int sum = 0;
    for (int i = 0; i < first12.size(); ++i)
        sum += first12.at(i).digitValue() * (i % 2 ? 3 : 1);
    return (10 - sum % 10) % 10;
}

// A scale label laid out by a VCODES pattern: the product code in the C places, the price in
// hundredths in the P places, 0 for the price check digit (the till skips it) and a valid
// overall check digit.
QString weighedLabel(const QString& layout, const QString& productCode, int cents)
{
    // Zeros on the left fill the P places: 745 in five places becomes 00745. A price with more
    // digits than places would lose its last digits in the loop below.
    const QString price = QString::number(cents).rightJustified(layout.count('P'), '0');
    QString label;
    int c = 0, p = 0;
    // Characters other than C, P, D and L are copied as they are, which carries the prefix over.
    // The L place is computed from the label built so far, so it has to come last, and productCode
    // needs at least as many characters as there are C places.
    for (const QChar ch : layout) {
        if (ch == 'C')
            label += productCode.at(c++);
        else if (ch == 'P')
            label += price.at(p++);
        else if (ch == 'D')
            label += '0';
        else if (ch == 'L')
            label += QString::number(eanCheckDigit(label));
        else
            label += ch;
    }
    return label;
}

// Builds a delivered database with the installation PIN 4321 and adds the demo data to it. Members
// are destroyed in reverse order, so the database object goes before the folder that holds its
// file is removed.
struct DemoSite {
    DemoSite()
    {
        kova::createDeliveredDatabase(db, dir.filePath(QStringLiteral("demo.fdb")), QStringLiteral("4321"));
        kova::addDemoData(db);
    }
    QTemporaryDir dir;
    fb::Database db;
};

// The checks only read, so they share one demo database.
class DemoDataTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, which saves building the database again for
    // each test.
    static void SetUpTestSuite() { site = std::make_unique<DemoSite>(); }
    static void TearDownTestSuite() { site.reset(); }
    static Rows rows(const QString& sql, const QVariantHash& params = {}) { return select(site->db, sql, params); }

    static std::unique_ptr<DemoSite> site;
};

std::unique_ptr<DemoSite> DemoDataTest::site;

TEST_F(DemoDataTest, HasAHundredItemsAndDepartmentsWithBitmapPictures)
{
    EXPECT_GE(rows(QStringLiteral("select count(*) from ITEMS"))[0][0].toInt(), 100);

    const Rows departments = rows(QStringLiteral("select NAME, PIC from DEPARTMENTS"));
    ASSERT_GE(departments.size(), 8u);
    for (const auto& d : departments) {
        // "BM" is the signature that opens a Windows bitmap file. Decoding the picture as well
        // catches a right signature on broken data.
        const QByteArray pic = d[1].toByteArray();
        EXPECT_TRUE(pic.startsWith("BM")) << d[0].toString().toStdString();
        EXPECT_FALSE(QImage::fromData(pic, "BMP").isNull()) << d[0].toString().toStdString();
    }
}

TEST_F(DemoDataTest, DocumentPicturesAreStoredAndWrittenBesideTheDatabase)
{
    const QByteArray top = rows(QStringLiteral("select PIC from PICS"))[0][0].toByteArray();
    const QByteArray bottom = rows(QStringLiteral("select PIC from BILLBOTTOM"))[0][0].toByteArray();
    EXPECT_FALSE(QImage::fromData(top, "BMP").isNull());
    EXPECT_FALSE(QImage::fromData(bottom, "BMP").isNull());

    // Writes into the shared site's folder but leaves its database alone, so the other tests are
    // not affected.
    kova::writeDemoPictures(site->dir.path());
    for (const char* name : {"logo.bmp", "RECEIPT.bmp", "BILLBOTTOM.bmp"})
        EXPECT_FALSE(QImage(site->dir.filePath(name)).isNull()) << name;
    QFile receipt(site->dir.filePath("RECEIPT.bmp"));
    ASSERT_TRUE(receipt.open(QIODevice::ReadOnly));
    // Compared byte for byte, so a picture that merely looks the same but is encoded differently
    // fails.
    EXPECT_EQ(receipt.readAll(), top) << "the file and the stored picture are the same";
}

TEST_F(DemoDataTest, EveryItemIsInAnExistingDepartmentWithExplicitFlags)
{
    // The till lists a department's items with "pop<>'T'", which a NULL POP would drop.
    const Rows orphans = rows(QStringLiteral(
        "select BARCODE from ITEMS i where not exists (select 1 from DEPARTMENTS d where d.NAME = i.DEPARTMENT)"));
    EXPECT_TRUE(orphans.empty()) << orphans.front()[0].toString().toStdString();
    // NULL is asked for separately because "NULL not in (...)" is unknown in SQL, not true, and
    // such a row would escape the check.
    const Rows badFlags = rows(QStringLiteral(
        "select BARCODE from ITEMS where POP is null or POP not in ('T', 'F') or OPENPRICE is null"
        " or OPENPRICE not in ('T', 'F')"));
    // The message after << is evaluated when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(badFlags.empty()) << badFlags.front()[0].toString().toStdString();
}

TEST_F(DemoDataTest, ProfitIsPriceLessCostAndVatIsOneOfTheThreeClasses)
{
    for (const auto& r : rows(QStringLiteral("select BARCODE, PRICE, COST, PROFFIT, VAT from ITEMS"))) {
        const std::string code = r[0].toString().toStdString();
        // The tolerance is half a unit of the fourth decimal, enough to absorb the rounding of
        // doubles but not a difference of 0.0001.
        EXPECT_NEAR(r[3].toDouble(), r[1].toDouble() - r[2].toDouble(), 0.00005) << code;
        EXPECT_TRUE(QStringList({"VAT RATE 1", "VAT RATE 2", "VAT RATE 3"}).contains(r[4].toString())) << code;
    }
}

TEST_F(DemoDataTest, EveryPopUpGroupHasOptions)
{
    const Rows withPops = rows(QStringLiteral("select NAME, POPS from ITEMS where POPS is not null"));
    ASSERT_FALSE(withPops.empty());
    bool severalGroups = false;
    for (const auto& item : withPops) {
        // POPS holds one group name per line, and an item may name several.
        const QStringList groups = item[1].toString().split('\n');
        severalGroups = severalGroups || groups.size() > 1;
        for (const QString& group : groups) {
            // An option is an item flagged POP = 'T' whose CALLGROUP is the group's name. A group
            // without options would offer the cashier nothing to choose.
            const int options = rows(QStringLiteral("select count(*) from ITEMS where CALLGROUP = :CG and POP = 'T'"),
                                     {{"CG", group}})[0][0].toInt();
            EXPECT_GT(options, 0) << item[0].toString().toStdString() << " offers " << group.toStdString();
        }
    }
    // At least one item has to name more than one group, so that the demo shows that case too. The
    // next check is the reverse: an option without a group could not be reached through a POPS
    // list.
    EXPECT_TRUE(severalGroups);
    EXPECT_TRUE(rows(QStringLiteral("select BARCODE from ITEMS where POP = 'T' and CALLGROUP is null")).empty());
}

TEST_F(DemoDataTest, OpenPriceItemsCarryNoPriceOfTheirOwn)
{
    const Rows open = rows(QStringLiteral("select BARCODE, PRICE from ITEMS where OPENPRICE = 'T'"));
    // Guards the loop below, which would pass without checking anything if the demo had no
    // open-price items.
    ASSERT_FALSE(open.empty());
    for (const auto& r : open)
        EXPECT_EQ(r[1].toDouble(), 0.0) << r[0].toString().toStdString();
}

TEST_F(DemoDataTest, WeighedLabelsRingUpDeliItems)
{
    // The column is named 20, and SQL accepts a name that starts with a digit only in double
    // quotes.
    const QString layout = rows(QStringLiteral("select \"20\" from VCODES"))[0][0].toString();
    // As the till decodes: the first D after the prefix ends the product code.
    const int d = int(layout.indexOf('D', 1));
    // The product code begins after the two-character prefix, so d has to be above 2 to leave room
    // for it. This also stops the test when the pattern has no D and indexOf gave -1.
    ASSERT_GT(d, 2) << layout.toStdString();
    const int codeLength = d - 2;

    // Items whose barcode is exactly as long as the pattern's product code; a code of another
    // length could not be cut out of a label again.
    const Rows deli = rows(QStringLiteral("select BARCODE, NAME from ITEMS where DEPARTMENT = 'Deli'"
                                          " and char_length(BARCODE) = :LEN and POP = 'F'"),
                           {{"LEN", codeLength}});
    ASSERT_GE(deli.size(), 3u);
    for (const auto& item : deli) {
        // 745 hundredths, a price of 7.45.
        const QString label = weighedLabel(layout, item[0].toString(), 745);
        ASSERT_EQ(label.size(), 13) << label.toStdString();
        // Cuts the code out of the finished label by position and looks it up, so the pattern and
        // the barcodes are tested together.
        const Rows found = rows(QStringLiteral("select NAME from ITEMS where BARCODE = :BARCODE"),
                                {{"BARCODE", label.mid(2, codeLength)}});
        ASSERT_EQ(found.size(), 1u) << label.toStdString();
        EXPECT_EQ(found[0][0].toString(), item[1].toString());
        // The price runs from behind the D up to the overall check digit at index 12, which is 11
        // - d characters. With d at 7 these are the four at 8 to 11, and "0745" reads as 745.
        EXPECT_EQ(label.mid(d + 1, 11 - d).toInt(), 745) << label.toStdString();
    }

    // The label quoted in the demo data's notes: half a kilo of cheddar.
    const QString example = QStringLiteral("2051010007457");
    EXPECT_EQ(eanCheckDigit(example.left(12)), example.right(1).toInt());
    const Rows cheddar = rows(QStringLiteral("select NAME, PRICE from ITEMS where BARCODE = :BARCODE"),
                              {{"BARCODE", example.mid(2, codeLength)}});
    ASSERT_EQ(cheddar.size(), 1u);
    EXPECT_EQ(cheddar[0][0].toString(), QStringLiteral("Mature Cheddar"));
    // The label's price divided by the price per kilo gives the weight: 7.45 is half a kilo when
    // the cheddar costs 14.90.
    EXPECT_NEAR(example.mid(d + 1, 11 - d).toDouble() / 100 / cheddar[0][1].toDouble(), 0.5, 1e-9);
}

TEST_F(DemoDataTest, BarcodesAreUniqueAndTypeableAtTheTill)
{
    EXPECT_TRUE(rows(QStringLiteral("select BARCODE from ITEMS group by BARCODE having count(*) > 1")).empty());
    for (const auto& r : rows(QStringLiteral("select BARCODE from ITEMS"))) {
        // The round trip through a number below catches more than leading zeros: text that is not
        // a number converts to 0 and no longer matches.
        const QString code = r[0].toString();
        const std::string shown = code.toStdString();
        // Codes are entered as numbers: a leading zero would be lost.
        EXPECT_EQ(QString::number(code.toLongLong()), code);
        // Thirteen digits make an EAN-13 code, which has to carry a right check digit. Shorter
        // codes are the shop's own and have none to check.
        if (code.size() == 13) {
            EXPECT_EQ(eanCheckDigit(code.left(12)), code.back().digitValue()) << shown;
            EXPECT_FALSE(code.startsWith('2')) << shown << " would be read as a weighed label";
        }
    }
}

TEST_F(DemoDataTest, DemoUsersLogOnByPinWithTheirRights)
{
    // The PIN column holds hashes, so a user is found by hashing the typed PIN with the hasher of
    // the same database and comparing the results.
    const kova::PinHasher hasher(site->db);
    const QStringList menuColumns = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"};
    const QStringList tillColumns = {"STAYDOWN", "ERRORCORRECT", "RETURN", "DEBTSALE", "DEBTROC",
                                     "DEBTSTATE", "TABLES", "NOSALE", "REPRINTINV", "ALLTABLES"};
    for (const kova::DemoUser& u : kova::demoUsers) {
        SCOPED_TRACE(u.role);
        fb::Query q(site->db);
        q.setSql(QStringLiteral("select * from USERS where PIN = :PIN"));
        q.setParam(QStringLiteral("PIN"), hasher.hash(QString::fromUtf8(u.pin)));
        q.open();
        q.fetchAll();
        // Exactly one row: none would mean that the PIN does not log on, two that users share it.
        ASSERT_EQ(q.rowCount(), 1);
        EXPECT_EQ(q.value("NAME").toString(), QString::fromUtf8(u.name));
        EXPECT_EQ(q.value("MANAGER").toString(), u.manager ? "T" : "F");
        EXPECT_FALSE(QImage::fromData(q.value("PIC").toByteArray(), "BMP").isNull());
        const QString menu = QString::fromUtf8(u.menuRights);
        // Split into whole words, because a plain text search for TABLES would also find it inside
        // ALLTABLES. The menu rights are single letters, so there a text search is enough.
        const QStringList till = QString::fromUtf8(u.tillRights).split(' ');
        for (const QString& c : menuColumns)
            EXPECT_EQ(q.value(c).toString(), menu.contains(c) ? "T" : "F") << c.toStdString();
        // Compares the columns in both directions: a listed right has to be T and an unlisted one
        // F, so a right granted by mistake fails as well.
        for (const QString& c : tillColumns)
            EXPECT_EQ(q.value(c).toString(), till.contains(c) ? "T" : "F") << c.toStdString();
        for (const QString& c : till) // a misspelt right would grant nothing
            EXPECT_TRUE(tillColumns.contains(c)) << c.toStdString();
        q.commit();
    }

    // What each role is for, independent of the table above.
    struct Expectation {
        const char* role;
        const char* column;
        const char* value;
    };
    // Written out by hand, so a wrong entry in demoUsers is caught here even though the loop
    // above, which compares the database with that same table, would accept it.
    const Expectation expectations[] = {
        {"Cashier", "STAYDOWN", "F"}, {"Cashier", "TABLES", "F"},    {"Cashier", "A", "F"},
        {"Cashier", "I", "T"},        {"Waiter", "TABLES", "T"},     {"Waiter", "STAYDOWN", "T"},
        {"Waiter", "ALLTABLES", "F"}, {"Supervisor", "MANAGER", "T"}, {"Supervisor", "ALLTABLES", "T"},
        {"Supervisor", "J", "T"},     {"Supervisor", "A", "F"},
    };
    for (const Expectation& e : expectations) {
        // qstrcmp compares the characters; comparing the two pointers would not tell whether the
        // roles are equal.
        const auto user = std::ranges::find_if(
            kova::demoUsers, [&](const kova::DemoUser& u) { return qstrcmp(u.role, e.role) == 0; });
        // Stops before user is dereferenced below when no demo user has the role.
        ASSERT_NE(user, kova::demoUsers.end()) << e.role;
        const Rows r = rows(QStringLiteral("select \"%1\" from USERS where PIN = :PIN").arg(e.column),
                            {{"PIN", hasher.hash(QString::fromUtf8(user->pin))}});
        ASSERT_EQ(r.size(), 1u) << e.role;
        EXPECT_EQ(r[0][0].toString(), e.value) << e.role << " " << e.column;
    }

    // The delivered first user still logs on with the installation PIN.
    const Rows first = rows(QStringLiteral("select NAME from USERS where PIN = :PIN"), {{"PIN", hasher.hash("4321")}});
    // Adding the demo users must neither replace this user nor give one of them the same PIN.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0][0].toString(), kova::firstUserName);
}

TEST_F(DemoDataTest, DebtorBalancesRunFromTheirPostings)
{
    int withSeveralPostings = 0, withoutPostings = 0;
    for (const auto& debtor : rows(QStringLiteral("select DEBTORNO, NAME1 from DEBTORS"))) {
        SCOPED_TRACE(debtor[0].toInt());
        // Read in SEQNO order, as each TOTAL builds on the posting before it.
        const Rows postings = rows(QStringLiteral("select LINEVALUE, TOTAL, NAME, ENDOFSALE from DEBTORJNL"
                                                  " where DEBTORNO = :NO order by SEQNO"),
                                   {{"NO", debtor[0]}});
        double previous = 0, sum = 0;
        for (const auto& p : postings) {
            // A TOTAL is the one before it plus the line's value: postings of 50 and -20 carry
            // totals of 50 and 30. The tolerance is half a cent.
            EXPECT_NEAR(p[1].toDouble(), previous + p[0].toDouble(), 0.005);
            EXPECT_EQ(p[2].toString(), debtor[1].toString());
            EXPECT_EQ(p[3].toString(), "T");
            previous = p[1].toDouble();
            sum += p[0].toDouble();
        }
        // The balance as the till reads it: TOTAL of the latest row, 0 without rows.
        const Rows latest = rows(QStringLiteral("select first 1 TOTAL from DEBTORJNL where DEBTORNO = :NO"
                                                " order by SEQNO desc"),
                                 {{"NO", debtor[0]}});
        const double balance = latest.empty() ? 0 : latest[0][0].toDouble();
        // The latest total has to equal the sum of the postings, so the balance can be read from
        // one row without adding them up.
        EXPECT_NEAR(balance, sum, 0.005);
        withSeveralPostings += postings.size() > 1;
        withoutPostings += postings.empty();
    }
    // The demo should show both kinds of debtor, and without them the loop would not have tested a
    // running total or an empty account.
    EXPECT_GT(withSeveralPostings, 0);
    EXPECT_GT(withoutPostings, 0);
}

// Each demo key is a key a keyboard has and serves one function; a site's own binding stays and
// the table-service keys stay free.
TEST(DemoTillKeys, EachKeyServesOneFunctionAndTheSitesOwnBindingsStay)
{
    // The names of Return, Escape and F1 to F12 as keyText() writes them. A demo key spelt
    // differently is not in the list and fails below.
    QStringList pressable;
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)})
        pressable.append(kova::keyText(key, Qt::NoModifier));
    for (int key = Qt::Key_F1; key <= Qt::Key_F12; ++key)
        pressable.append(kova::keyText(key, Qt::NoModifier));
    // Collects the keys seen so far, so the second use of a key is reported with its name.
    QStringList used;
    for (const kova::DemoTillKey& k : kova::demoTillKeys) {
        EXPECT_TRUE(pressable.contains(QLatin1String(k.key))) << k.key;
        EXPECT_FALSE(used.contains(QLatin1String(k.key))) << k.key << " serves two functions";
        used.append(QLatin1String(k.key));
    }

    QTemporaryDir dir;
    kova::Settings settings(dir.filePath("kova.conf"));
    // Stands for a binding the site made itself. It is written before bindDemoTillKeys runs and
    // has to come through unchanged.
    settings.writeString("LOOKUPKEY", "Ctrl+L");
    kova::bindDemoTillKeys(settings);
    const struct {
        const char* setting;
        const char* key;
    } expected[] = {
        {"PRODUCTKEY", "Enter"}, {"CASHKEY", "F5"},   {"CLEARKEY", "F4"},  {"MULTIPLY", "F3"},
        {"LOOKUPKEY", "Ctrl+L"}, {"EXITKEY", "Esc"}, {"NEWTABKEY", ""},   {"PLACEORDERKEY", ""},
    };
    // A second Settings object on the same file shows that the bindings reached the file and are
    // not just held by the first object.
    const kova::Settings saved(dir.filePath("kova.conf"));
    for (const auto& e : expected)
        EXPECT_EQ(saved.readString(QLatin1String(e.setting)), QLatin1String(e.key)) << e.setting;
}

// The demo's receipts and bills name the demo shop, under its own emblem, and nothing of the
// lines a site fills in is left.
TEST(DemoTemplates, ReceiptsAndBillsCarryTheDemoShopsOwnLines)
{
    QTemporaryDir dir;
    kova::writeDemoTemplates(dir.path());
    for (const char* name : {"receipt.frf", "bill.frf"}) {
        SCOPED_TRACE(name);
        kova::Report report;
        report.loadFromFile(dir.filePath(QLatin1String(name)));
        // Lays the report out as a sample, so the test sees the texts as they land on the page and
        // not the template's source.
        report.prepareSample();
        QStringList texts;
        // A page item is a variant of several kinds; get_if gives null for those that are not
        // text, and they are skipped.
        for (const kova::report::PageItem& item : report.prepared().pages.at(0).items)
            if (const auto* text = std::get_if<kova::report::TextItem>(&item))
                texts.append(text->text);
        // A shop line has to be the whole text of an item, whereas a placeholder is searched for
        // in the joined texts, so it is also found inside a longer line.
        for (const char* line : {"Harbour Cafe & Deli", "12 Quay Street, Harbour Town", "Tel. 555 0142"})
            EXPECT_TRUE(texts.contains(QLatin1String(line))) << line;
        for (const char* placeholder : {"Your Shop Name", "High Street", "000 000", "Thank you for your custom"})
            EXPECT_FALSE(texts.join('\n').contains(QLatin1String(placeholder))) << placeholder;
    }
}

TEST(DemoData, FailureLeavesNothingWritten)
{
    // A database of its own, since the clashing user added below would disturb the tests that
    // share one.
    QTemporaryDir dir;
    fb::Database db;
    kova::createDeliveredDatabase(db, dir.filePath(QStringLiteral("demo.fdb")), QStringLiteral("4321"));
    // A user of the same name as the last demo user makes the users' insert fail after the
    // departments and items have gone in.
    fb::Query q(db);
    q.setSql(QStringLiteral("insert into USERS (NAME) values (:NAME)"));
    q.setParam(QStringLiteral("NAME"), QString::fromUtf8(kova::demoUsers.back().name));
    q.exec();
    q.commit();

    // The users' insert fails on the duplicate name, and the error has to reach the caller.
    EXPECT_THROW(kova::addDemoData(db), fb::Error);
    for (const char* table : {"DEPARTMENTS", "ITEMS", "DEBTORS", "DEBTORJNL"})
        EXPECT_EQ(select(db, QStringLiteral("select count(*) from %1").arg(table))[0][0].toInt(), 0) << table;
    // The two are the delivered first user and the one inserted above. A higher count would mean
    // that demo users added before the clash had stayed.
    EXPECT_EQ(select(db, QStringLiteral("select count(*) from USERS"))[0][0].toInt(), 2);
}

} // namespace
