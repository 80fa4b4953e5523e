// Variable-weight bar code patterns: stored and read through VCODESQR, and edited on their
// screen, against a delivered database.

#include "app/users/variablecodes.h"
#include "app/users/variablecodesscreen.h"
#include "platform/widgets/dialogs.h"
#include "tests/support/delivereddb.h"
#include "tests/support/testtdm.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Gives each test a data module connected to its own delivered database, plus scripted dialogs
// that record errors and opened screens for the test to inspect.
class VariableCodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = makeTestTdm(d.path(), dir.filePath("kova.conf"));
        dm->DataModuleCreate();
        // A fatal failure in SetUp skips the test body, so no test runs without a connection.
        ASSERT_TRUE(dm->db1.connected());
    }

    // The committed VCODES rows, each as its ten columns.
    QList<QStringList> committedRows()
    {
        fb::Query q(dm->db1);
        q.setSql(QStringLiteral("SELECT * FROM VCODES"));
        q.open();
        QList<QStringList> rows;
        for (; !q.eof(); q.next()) {
            QStringList row;
            // The columns are named by their prefix, so a pattern's index is its prefix minus 20:
            // index 3 is column "23".
            for (int prefix = 20; prefix <= 29; ++prefix) {
                const QVariant v = q.value(QString::number(prefix));
                // Null gets a visible marker, because toString() would make it look the same as an
                // empty pattern.
                row.append(v.isNull() ? QStringLiteral("<null>") : v.toString());
            }
            rows.append(row);
        }
        return rows;
    }

    // Members are destroyed in reverse order, so the data module goes first, while its database
    // and configuration folder still exist.
    DeliveredDatabase d;
    QTemporaryDir dir;
    kova::ScriptedDialogs dialogs;
    std::unique_ptr<kova::Tdm> dm;
};

// Indexed by prefix minus 20, so 20, 28 and 29 sit at 0, 8 and 9. Each pattern has 13 characters,
// as in 2 + 4 + 1 + 5 + 1 for the first.
const kova::VariableCodes delivered = {"20CCCCDPPPPPL", "", "", "", "", "", "", "", "28CCCCDPPPPPL", "29CCCCCDPPPPL"};

TEST_F(VariableCodes, DeliveredPatternsAreRead)
{
    EXPECT_EQ(kova::readVariableCodes(*dm), delivered);
}

TEST_F(VariableCodes, SavedPatternsAreCommittedAndReadBack)
{
    // Mixes full patterns, empty ones and the bare "25", which must come back without padding.
    const kova::VariableCodes codes = {"20CCCCDPPPPPL", "21CCCCCDPPPPL", "22CCCDPPPPPPL", "", "24CCCCDPPPPPL",
                                       "25", "26CCCCCCDPPPL", "27CCCCDPPPPPL", "", "29CCCCCDPPPPL"};
    ASSERT_NO_THROW(kova::saveVariableCodes(*dm, codes));
    // Saving changes the one existing row and does not add another.
    ASSERT_EQ(committedRows().size(), 1);
    // An emptied field stores an empty pattern, not a missing one.
    EXPECT_EQ(committedRows()[0][3], "");
    EXPECT_EQ(kova::readVariableCodes(*dm), codes);
}

TEST_F(VariableCodes, EmptyTableReadsEmptyAndSavingChangesNothing)
{
    fb::Query q(dm->db1);
    q.setSql(QStringLiteral("DELETE FROM VCODES"));
    q.exec();
    q.commit();
    EXPECT_EQ(kova::readVariableCodes(*dm), kova::VariableCodes{});
    // With no row to change, the save neither inserts one nor reports an error.
    EXPECT_NO_THROW(kova::saveVariableCodes(*dm, delivered));
    EXPECT_TRUE(committedRows().isEmpty());
}

TEST_F(VariableCodes, PatternTooLongForTheTableIsRefusedWhole)
{
    kova::VariableCodes codes = delivered;
    codes[1] = "21CCCCDPPPPPL";
    // This has 14 characters, one more than fits, while codes[1] is valid with 13. The good field
    // must not be stored when the bad one fails.
    codes[5] = "25CCCCDPPPPPLX";
    EXPECT_THROW(kova::saveVariableCodes(*dm, codes), fb::Error);
    EXPECT_EQ(committedRows()[0][1], "") << "no field of the failed save is stored";
    // Rolled back: the next save through the same statement goes through.
    codes[5].clear();
    ASSERT_NO_THROW(kova::saveVariableCodes(*dm, codes));
    EXPECT_EQ(committedRows()[0][1], "21CCCCDPPPPPL");
}

TEST_F(VariableCodes, ScreenShowsThePatternsWithTheirRows)
{
    kova::TVariablecodes screen(*dm);
    screen.show();
    EXPECT_EQ(screen.windowTitle(), "Variablecodes");
    EXPECT_EQ(screen.minimumSize(), screen.maximumSize()) << "a fixed-size window";
    const QList<QLabel*> labels = screen.findChildren<QLabel*>();
    for (int i = 0; i < kova::variablePrefixCount; ++i) {
        EXPECT_EQ(screen.field(i)->text(), delivered[size_t(i)]) << i;
        // Finds each label through its buddy, so the test ties the caption to its field whatever
        // the layout. Index 8, for example, must read "Type 28xxxxxxxxx".
        const auto label = std::find_if(labels.begin(), labels.end(),
                                        [&](QLabel* l) { return l->buddy() == screen.field(i); });
        ASSERT_NE(label, labels.end()) << i;
        EXPECT_EQ((*label)->text(), QStringLiteral("Type %1xxxxxxxxx").arg(20 + i));
    }
    const QString guidance = screen.findChild<QLabel*>("guidance")->text();
    for (const char* line : {"DUZUR recomends 20,28 and 29 type codes", "20CCCCDPPPPPL , 28CCCCDPPPPPL , 29CCCCCDPPPPL",
                             "C = PLU CODE", "D = PRICE CHECK DIGIT", "P = PRICE", "L = OVERALL CHECK DIGIT"})
        EXPECT_TRUE(guidance.contains(QLatin1String(line))) << line;
}

TEST_F(VariableCodes, FieldsTurnLettersUpperAndStopAtThirteen)
{
    kova::TVariablecodes screen(*dm);
    screen.show();
    struct Case {
        int field;
        const char* typed;
        const char* shown;
    };
    // The second case types 16 characters and must keep the first 13. "24c" shows that a short
    // pattern is accepted and only turned to upper case.
    const Case cases[] = {
        {1, "21ccccdppppPl", "21CCCCDPPPPPL"},
        {3, "23CCCCDPPPPPLXYZ", "23CCCCDPPPPPL"}, // three too many
        {4, "24c", "24C"},
        {8, "", ""}, // emptied
    };
    for (const Case& c : cases) {
        QLineEdit* field = screen.field(c.field);
        // Clears the delivered text by key, as a user would; for field 8, where nothing is typed
        // afterwards, this is the whole edit.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field->text(), c.shown) << c.typed;
    }
    screen.SaveClick();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // Fields 0 and 9 were not touched and keep their delivered patterns, while 8 is now stored as
    // empty.
    EXPECT_EQ(committedRows(), (QList<QStringList>{{"20CCCCDPPPPPL", "21CCCCDPPPPPL", "", "23CCCCDPPPPPL", "24C", "",
                                                     "", "", "", "29CCCCCDPPPPL"}}));
}

TEST_F(VariableCodes, DatabaseErrorIsShownAndTheFieldsKeepTheirText)
{
    kova::TVariablecodes screen(*dm);
    screen.show();
    QTest::keyClicks(screen.field(2), "22ccc");
    // Another till is in the middle of changing the row.
    fb::Query other(d.db);
    // Left uncommitted on a separate connection, this update holds the only row of VCODES, so the
    // save that follows runs into it.
    other.setSql(QStringLiteral("UPDATE VCODES SET \"21\"='21CCCCDPPPPPL'"));
    other.exec();
    screen.SaveClick();
    // The failure must arrive as one error dialog, not as an exception out of SaveClick.
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(screen.field(2)->text(), "22CCC");
    // Releases the row. Column "22" must then still be empty, since the typed 22CCC was never
    // stored.
    other.rollback();
    EXPECT_EQ(committedRows()[0][2], "");

    // Activation without a connection reports it and leaves the fields alone.
    dialogs.errors.clear();
    dm->db1.disconnect();
    // Called directly to repeat the activation. Without a connection it must not reload, so both
    // the unsaved 22CCC and the delivered text in field 0 remain.
    screen.FormActivate();
    EXPECT_EQ(dialogs.errors, QStringList("The database is not connected"));
    EXPECT_EQ(screen.field(2)->text(), "22CCC");
    EXPECT_EQ(screen.field(0)->text(), "20CCCCDPPPPPL");
}

TEST_F(VariableCodes, OpenerShowsTheScreenModally)
{
    // The scripted dialogs record the title of the modal screen, so the call returns without a
    // user closing it.
    kova::openVariableCodesScreen(*dm);
    EXPECT_EQ(dialogs.screens, QStringList("Variablecodes"));
}

} // namespace
