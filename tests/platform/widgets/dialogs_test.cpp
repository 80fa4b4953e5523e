/*
 * Checks the scripted replacement for the application's dialogs and the guard that turns an
 * exception into an error box. A ScriptedDialogs becomes what Dialogs::current() returns as soon
 * as it is constructed and stops being so when it is destroyed. The tested code therefore reaches
 * it through the static accessor, while the test reads the recorded requests and errors from the
 * object itself. Its scope has to enclose the calls that would open a dialog.
 */
#include "platform/firebird/error.h"
#include "platform/widgets/dialogs.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using kova::Dialogs;
using kova::FileRequest;

TEST(ScriptedDialogs, FileDialogsAnswerFromTheQueueAndRecordTheRequests)
{
    kova::ScriptedDialogs scripted;
    // Open and save share this queue: the first open takes soup.bmp, the save after it z12.kpr,
    // and the two later calls get an empty string.
    scripted.files = {"/pictures/soup.bmp", "/reports/z12.kpr"};
    const FileRequest picture{"Load picture", "/pictures", "", "Pictures (*.bmp *.jpg);;All files (*)"};
    const FileRequest report{"Save report", "/reports", "z12.kpr", "Prepared reports (*.kpr)"};

    const struct {
        bool save;
        FileRequest request;
        const char* answer;
    } steps[] = {
        {false, picture, "/pictures/soup.bmp"},
        {true, report, "/reports/z12.kpr"},
        {false, picture, ""}, // nothing queued: cancelled
        {true, report, ""},
    };
    for (const auto& s : steps) {
        Dialogs& d = Dialogs::current();
        EXPECT_EQ(s.save ? d.saveFile(s.request) : d.openFile(s.request), QString::fromLatin1(s.answer));
    }
    // A cancelled request is recorded too, hence two entries of each kind for two answers.
    EXPECT_EQ(scripted.openRequests, (QList<FileRequest>{picture, picture}));
    EXPECT_EQ(scripted.saveRequests, (QList<FileRequest>{report, report}));
    EXPECT_TRUE(scripted.errors.isEmpty());
    EXPECT_TRUE(scripted.questions.isEmpty());
}

TEST(ScriptedDialogs, InstalledForItsLifetime)
{
    Dialogs* before = &Dialogs::current();
    {
        kova::ScriptedDialogs scripted;
        EXPECT_EQ(&Dialogs::current(), &scripted);
    }
    EXPECT_EQ(&Dialogs::current(), before);
    EXPECT_NE(dynamic_cast<kova::WidgetDialogs*>(before), nullptr);
}

TEST(RunGuarded, ShowsWhatTheActionThrowsOnceAndSaysWhetherItWorked)
{
    const struct {
        const char* name;
        std::function<void()> fault; // nothing: the action works
        const char* shown;           // nullptr: no box
    } cases[] = {
        {"works", {}, nullptr},
        {"database error", [] { throw fb::Error(QStringLiteral("lock conflict on no wait transaction")); },
         "lock conflict on no wait transaction"},
        {"runtime error", [] { throw std::runtime_error("Cannot create file \"/kova/x.bmp\""); },
         "Cannot create file \"/kova/x.bmp\""},
        {"text beyond ASCII", [] { throw std::runtime_error("Caf\xc3\xa9 is locked"); }, "Caf\u00e9 is locked"},
    };
    for (const auto& c : cases) {
        // A new instance for each case, so an error shown in one cannot appear in the next.
        kova::ScriptedDialogs scripted;
        int runs = 0;
        const bool worked = kova::runGuarded([&] {
            ++runs;
            // Calling an empty std::function would itself throw, and the "works" case would then
            // fail.
            if (c.fault)
                c.fault();
        });
        EXPECT_EQ(runs, 1) << c.name;
        EXPECT_EQ(worked, c.shown == nullptr) << c.name;
        EXPECT_EQ(scripted.errors, c.shown ? QStringList(QString::fromUtf8(c.shown)) : QStringList()) << c.name;
        EXPECT_TRUE(scripted.informations.isEmpty()) << c.name;
    }
}

} // namespace
