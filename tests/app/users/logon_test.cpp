/*
 * Logs users on by PIN against a delivered database and checks which user matches and which menu
 * letters that user gets. Each test starts from its own fixture: SetUp connects, the test stores
 * users with hashed PINs, and runLogon then searches for the typed text. A successful logon leaves
 * the user's row in dm->logonusers, so the name and the granted letters are read only after one.
 */
#include "app/users/logon.h"
#include "app/data/pin.h"
#include "tests/support/delivereddb.h"
#include "tests/support/testtdm.h"

#include <gtest/gtest.h>

namespace {

class Logon : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = makeTestTdm(d.path(), dir.filePath("kova.conf"));
        dm->db1.setPath(d.path());
        dm->db1.connect();
    }

    void addUser(const QString& name, const QString& pin, const QString& rights)
    {
        fb::Query q(dm->db1);
        q.setSql(QStringLiteral("insert into USERS (NAME, PIN, A, B, C, D, E, F, G, H, I, J, K) values "
                                "(:NAME, :PIN, :A, :B, :C, :D, :E, :F, :G, :H, :I, :J, :K)"));
        q.setParam("NAME", name);
        // The column holds the hash, so a test row matches only if runLogon treats the typed PIN
        // the same way.
        q.setParam("PIN", kova::PinHasher(dm->db1).hash(pin));
        for (char c = 'A'; c <= 'K'; ++c)
            q.setParam(QString(QChar(c)), rights.contains(QChar(c)) ? QStringLiteral("T") : QStringLiteral("F"));
        q.exec();
        q.commit();
    }

    DeliveredDatabase d;
    QTemporaryDir dir;
    std::unique_ptr<kova::Tdm> dm;
};

TEST_F(Logon, ExactlyOneMatchingUserLogsOn)
{
    addUser("ANNA", "1111", "I");
    addUser("BEN", "2222", "IB");
    addUser("TWIN1", "5555", "A");
    addUser("TWIN2", "5555", "A");
    addUser("KEYS", "ab 12", "CD");

    const struct {
        const char* pin;
        bool loggedOn;
        const char* user;
        const char* letters;
    } cases[] = {
        {"1111", true, "ANNA", "I"},
        {"2222", true, "BEN", "BI"},
        {"2468", true, "MANAGER", "ABCDEFGHIJK"},
        {"ab 12", true, "KEYS", "CD"}, // typed on the keyboard: any text
        {"5555", false, nullptr, nullptr}, // shared by two users: neither
        {"9999", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
        {"1111 ", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kova::runLogon(*dm, c.pin), c.loggedOn) << c.pin;
        if (c.loggedOn) {
            EXPECT_EQ(dm->logonusers.value("NAME").toString(), c.user);
            // Letters come back in column order, not in the order they were granted: BEN is added
            // with "IB" and gets "BI".
            EXPECT_EQ(kova::grantedMenuLetters(*dm), c.letters) << c.pin;
        }
    }
}

TEST_F(Logon, RightsOtherThanTGrantNothing)
{
    fb::Query q(dm->db1);
    // Lower-case 't', another letter and null each stand for a value that is not exactly "T". The
    // PIN still logs on, so only the rights are in question.
    q.setSql(QStringLiteral("insert into USERS (NAME, PIN, A, B, C) values ('ODD', :PIN, 't', 'Y', null)"));
    q.setParam("PIN", kova::PinHasher(dm->db1).hash("7777"));
    q.exec();
    q.commit();
    ASSERT_TRUE(kova::runLogon(*dm, "7777"));
    EXPECT_EQ(kova::grantedMenuLetters(*dm), "");
}

TEST_F(Logon, InitialPinIsShownOnlyWhileTheFirstUserStillHasIt)
{
    EXPECT_EQ(kova::initialPinStillInUse(*dm), "") << "no setting, nothing to show";
    dm->reg1.writeString("INITIALPIN", DeliveredDatabase::firstPin);
    EXPECT_EQ(kova::initialPinStillInUse(*dm), DeliveredDatabase::firstPin);

    // Changing the stored PIN while INITIALPIN stays set shows that the setting alone is not
    // enough: it has to match the first user's present PIN.
    fb::Query q(dm->db1);
    q.setSql(QStringLiteral("update USERS set PIN=:PIN where NAME='MANAGER'"));
    q.setParam("PIN", kova::PinHasher(dm->db1).hash("8642"));
    q.exec();
    q.commit();
    EXPECT_EQ(kova::initialPinStillInUse(*dm), "");
}

} // namespace
