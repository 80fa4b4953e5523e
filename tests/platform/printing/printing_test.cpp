// Printing through a private cupsd: raw jobs reach the device byte for byte, failures come back
// to the caller, and the default printer switch only takes installed names.

#include "platform/printing/printing.h"
#include "tests/support/privatecups.h"

#include <QSignalSpy>
#include <cups/cups.h>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::UnorderedElementsAre;

// Points libcups at a socket where no scheduler listens, for as long as it lives.
class NoServer {
public:
    NoServer()
    {
        qputenv("CUPS_SERVER", dir.filePath("cups.sock").toUtf8());
        // libcups keeps the server name it has looked up; passing null makes it drop that and read
        // CUPS_SERVER again. Without this the change would go unnoticed.
        cupsSetServer(nullptr);
    }
    // A variable that was unset before is removed, not set to an empty value, and libcups is made
    // to read the environment once more.
    ~NoServer()
    {
        if (hadServer)
            qputenv("CUPS_SERVER", previous);
        else
            qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }

private:
    // Members are initialised before the constructor body runs, so this and previous hold the
    // environment as it was before CUPS_SERVER is replaced.
    const bool hadServer = qEnvironmentVariableIsSet("CUPS_SERVER");
    const QByteArray previous = qgetenv("CUPS_SERVER");
    QTemporaryDir dir;
};

class Printing : public ::testing::Test {
protected:
    PrivateCups cups;
};

TEST_F(Printing, RawJobArrivesByteForByte)
{
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    // Between them the payloads would show up a spooler that filters control bytes, converts text
    // or cuts long jobs.
    const QByteArray cases[] = {everyByte, QByteArray("\x1b@hello\n\x1dV\x00", 10), QByteArray(100000, '\xfa')};
    for (const QByteArray& bytes : cases)
        kova::rawPrintJob(PrivateCups::kitchen1, bytes);

    // Spooling may go on after the call returns, so the test waits for three jobs before it reads
    // them; they are compared in the order sent.
    ASSERT_TRUE(cups.waitForJobs(PrivateCups::kitchen1, 3));
    const QList<QByteArray> jobs = cups.jobs(PrivateCups::kitchen1);
    ASSERT_EQ(jobs.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(jobs[i], cases[i]) << "job " << i;
    EXPECT_TRUE(cups.jobs(PrivateCups::receiptPrinter).isEmpty());
}

TEST_F(Printing, MissingPrinterIsNotFound)
{
    for (const QString& name : {QString(), QStringLiteral("no_such_printer")}) {
        try {
            kova::rawPrintJob(name, "\x1b@");
            ADD_FAILURE() << "no error for '" << name.toStdString() << "'";
        } catch (const kova::PrinterError& e) {
            EXPECT_EQ(e.message(), "Printer not found") << name.toStdString();
        }
    }
}

TEST_F(Printing, RefusedJobReportsTheSpoolersWords)
{
    cups.rejectJobs(PrivateCups::kitchen2);
    try {
        kova::rawPrintJob(PrivateCups::kitchen2, "\x1b@");
        FAIL() << "a queue that rejects jobs took one";
    } catch (const kova::PrinterError& e) {
        EXPECT_FALSE(e.message().isEmpty());
        // cupsLastErrorString() reports the latest status only, so it is read before another CUPS
        // call can replace it.
        EXPECT_EQ(e.message(), QString::fromUtf8(cupsLastErrorString()));
        EXPECT_NE(e.message(), "Printer not found");
    }
}

TEST_F(Printing, InstalledPrintersAreTheServersQueues)
{
    EXPECT_THAT(kova::installedPrinters(),
                UnorderedElementsAre(PrivateCups::receiptPrinter, PrivateCups::kitchen1, PrivateCups::kitchen2));
}

TEST_F(Printing, DefaultPrinterTakesOnlyAnExactlyInstalledName)
{
    // Has to exist before the first switch, or that signal would be missed.
    QSignalSpy switched(&kova::DefaultPrinter::instance(), &kova::DefaultPrinter::switched);
    kova::setDefaultPrinter(PrivateCups::kitchen1);
    EXPECT_EQ(kova::defaultPrinter(), PrivateCups::kitchen1);

    // An unknown name, one in the wrong case, the mere beginning of an installed one and an empty
    // one: matching is exact, so kitchen1 stays the default.
    const QString others[] = {"no_such_printer", "KITCHEN_1", "kitchen_", ""};
    for (const QString& name : others) {
        kova::setDefaultPrinter(name);
        EXPECT_EQ(kova::defaultPrinter(), PrivateCups::kitchen1) << name.toStdString();
    }

    // The status field shows every name asked for, installed or not.
    ASSERT_EQ(switched.size(), 5);
    // Entry 0 is the switch to kitchen1, so others[i] is found at i + 1, and 1 + 4 gives the 5
    // signals.
    EXPECT_EQ(switched[0][0].toString(), PrivateCups::kitchen1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(switched[i + 1][0].toString(), others[i]);

    kova::setDefaultPrinter(PrivateCups::receiptPrinter);
    EXPECT_EQ(kova::defaultPrinter(), PrivateCups::receiptPrinter);
}

TEST_F(Printing, SwitchWhileTheServerIsUnreachableChangesNothing)
{
    kova::setDefaultPrinter(PrivateCups::kitchen1);
    {
        // The inner scope puts the server address back before defaultPrinter() is asked below.
        // Inside it the switch fails without throwing.
        NoServer none;
        EXPECT_NO_THROW(kova::setDefaultPrinter(PrivateCups::receiptPrinter));
    }
    EXPECT_EQ(kova::defaultPrinter(), PrivateCups::kitchen1);
}

TEST(UnreachableServer, PrintingCallsSaySo)
{
    NoServer none;
    // With no server the queue cannot be looked up, so rawPrintJob must report the connection and
    // not a missing printer.
    const std::function<void()> calls[] = {
        [] { kova::installedPrinters(); },
        [] { kova::rawPrintJob(QStringLiteral("receipt_printer"), "\x1b@"); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no error without a print server";
        } catch (const kova::PrinterError& e) {
            EXPECT_THAT(e.message().toStdString(), ::testing::StartsWith("Cannot reach the print server"));
        }
    }
}

TEST(UnreachableServer, SwitchStillShowsTheName)
{
    NoServer none;
    QSignalSpy switched(&kova::DefaultPrinter::instance(), &kova::DefaultPrinter::switched);
    EXPECT_NO_THROW(kova::setDefaultPrinter(QStringLiteral("receipt_printer")));
    // The signal goes out once even though no server could confirm the name.
    ASSERT_EQ(switched.size(), 1);
    EXPECT_EQ(switched[0][0].toString(), "receipt_printer");
}

} // namespace
