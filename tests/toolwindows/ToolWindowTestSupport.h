// The fixture of the tool-window tests: the shell's fresh defaults and recording windows, the tag
// library and string rules ready, the progress sheet's delay run at once, and a temporary folder
// for the files a test makes.
#pragma once

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app_shell/ShellTestSupport.h"
#include "engine/StringRules.h"
#include "support/MediaMakers.h"
#include "tags/MediaFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

namespace korvane::test
{

class ToolWindowTest : public ShellTest
{
  protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        MediaFileUtilitiesInitialize();
        CFStringUtilitiesInitialize();
        MediaFileToolSheetWindowController::setDelayScheduler(
            [](int, std::function<void()> work) { QTimer::singleShot(0, std::move(work)); });
        ASSERT_TRUE(files.isValid());
    }
    void TearDown() override
    {
        MediaFileToolSheetWindowController::setDelayScheduler({});
        ShellTest::TearDown();
    }

    // A new folder of that name in the temporary folder.
    QString Folder(const QString& name)
    {
        const QString path = files.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // Tagged MP3 files (the default tags) in a new folder.
    QString MediaFolder(const QString& name, const QStringList& fileNames = {"a.mp3", "b.mp3"})
    {
        const QString folder = Folder(name);
        for (const QString& file : fileNames)
            EXPECT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, folder + "/" + file));
        return folder;
    }

    QTemporaryDir files;
};

} // namespace korvane::test
