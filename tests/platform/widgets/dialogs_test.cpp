#include "platform/widgets/dialogs.h"

#include <gtest/gtest.h>

namespace {

using kova::Dialogs;
using kova::FileRequest;

TEST(ScriptedDialogs, FileDialogsAnswerFromTheQueueAndRecordTheRequests)
{
    kova::ScriptedDialogs scripted;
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

} // namespace
