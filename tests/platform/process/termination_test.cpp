// SIGTERM and SIGINT end the program through its event loop: a piece of work in hand (a
// posting) finishes first, and the embedded database engine never sees the signal, so the
// connection still works until the program closes it.

#include "platform/firebird/database.h"
#include "platform/firebird/query.h"
#include "platform/firebird/transaction.h"
#include "platform/process/termination.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class Termination : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        db.setPath(dir.filePath(QStringLiteral("t.fdb")));
        db.create();
        db.executeScript(QStringLiteral("create table SALES (ID integer);"));
    }

    int count()
    {
        fb::Query q(db, fb::Access::ReadOnly);
        q.setSql(QStringLiteral("select count(*) from SALES"));
        q.open();
        return q.value(0).toInt();
    }

    QTemporaryDir dir;
    fb::Database db;
};

TEST_P(Termination, WorkInHandFinishesThenTheEventLoopEndsAndTheConnectionStillWorks)
{
    const int signal = GetParam();
    bool posted = false;
    // A posting that the signal arrives in the middle of.
    QTimer::singleShot(0, [&] {
        fb::Transaction tx(db);
        fb::Query q(tx);
        q.setSql(QStringLiteral("insert into SALES (ID) values (1)"));
        q.exec();
        ::kill(::getpid(), signal);
        // Long enough for the waiting thread to have taken the signal and asked to quit.
        ::usleep(200 * 1000);
        q.setSql(QStringLiteral("insert into SALES (ID) values (2)"));
        q.exec();
        tx.commit();
        posted = true;
    });
    // Should the signal be lost, the loop would run on; this ends it and fails the test.
    bool timedOut = false;
    QTimer::singleShot(10000, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(timedOut) << "the signal did not end the event loop";
    EXPECT_TRUE(posted);
    EXPECT_EQ(count(), 2) << "the posting is whole";
}

INSTANTIATE_TEST_SUITE_P(Signals, Termination, ::testing::Values(SIGTERM, SIGINT));

// Start-up may run an event loop of its own before the main one (a message box): a signal that
// ends it also keeps the main loop from starting.
TEST(TerminationAtStartUp, SignalInAnEarlierLoopKeepsTheMainLoopFromStarting)
{
    QEventLoop startUp;
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    QTimer::singleShot(10000, &startUp, &QEventLoop::quit);
    startUp.exec();
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(kova::execUntilTerminated(), 0);
    EXPECT_FALSE(ran) << "the main loop ran after the signal";
}

} // namespace

int main(int argc, char** argv)
{
    kova::quitOnTerminationSignals(); // before any thread starts
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
