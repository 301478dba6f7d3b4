// Helpers of the tool-window tests: a fixture with fresh defaults, recording results windows
// and a progress sheet that moves on at once, folders of tagged files, drops on a drop box, and a
// run of a window's start button to its end.
#pragma once

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/toolwindows/PopUpButtonItemManager.h"
#include "app_shell/ShellTestSupport.h"
#include "desktop/DragAndDropBox.h"
#include "desktop/LocalizedStrings.h"
#include "engine/StringRules.h"
#include "support/MediaMakers.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPalette>
#include <QTimer>

#include <memory>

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

    template <class Window> std::shared_ptr<Window> Open()
    {
        auto window = Window::make();
        window->showWindow(nullptr);
        return window;
    }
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
    // An MP3 file (ID3v2.4) with the default tags, changed by `tags` (an empty value drops the tag).
    static bool MakeMP3(const QString& path, const QMap<QString, QString>& tags = {})
    {
        QMap<QString, QString> all = DefaultMediaTags();
        for (auto it = tags.begin(); it != tags.end(); ++it)
            if (it.value().isEmpty())
                all.remove(it.key());
            else
                all[it.key()] = it.value();
        return MakeTaggedMediaFile(MediaKind::MP3v24, path, all);
    }
    // Drops the paths on the box, as a drag from the file manager does.
    static void Drop(DragAndDropBox* box, const QStringList& paths)
    {
        std::unique_ptr<QMimeData> data(FileUrlMimeData(paths));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(box, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(box, &drop);
    }
    // Clicks Start and waits until the status line shows the end of the run (or a failure).
    template <class Window> static void Run(Window& window)
    {
        window.statusField()->setText(QStringLiteral("running"));
        window.processButtonClicked();
        EXPECT_TRUE(WaitUntil(
            [&] {
                const QString status = window.statusField()->text();
                return !status.isEmpty() && status != QStringLiteral("running") && !window.mediaTool();
            },
            kToolRunEndMilliseconds));
    }
    static RecordingWindow* Results(const KorvaneToolWindowController& window)
    {
        return dynamic_cast<RecordingWindow*>(window.completedFilesResultsWindow().get());
    }
    static bool ResultsWindowShown()
    {
        return WindowCalls().contains(QStringLiteral("MediaListWindowController:show"));
    }
    static QColor TextColor(const QWidget* field) { return field->palette().color(QPalette::Text); }
    static QString Completion(int files, int errors)
    {
        return LocalizedString("kProcessingFilesXCompleteShowErrorsKey").arg(files).arg(errors);
    }
    static QString Mutagen(const QString& path, const QString& key)
    {
        return MutagenText(ReadTagsWithMutagen(path), key);
    }

    // The folders stored under a favourites key.
    static QStringList FavoritePaths(const QString& key)
    {
        QStringList paths;
        for (const QVariant& item : NSUserDefaultsExtensions::objectForKey(key).toList())
            paths += item.toMap().value(QLatin1String(kMetaData1Key)).toString();
        return paths;
    }

    QTemporaryDir files;
};

// The same fixture under the name some tests use.
using ToolWindowShellTest = ToolWindowTest;

} // namespace korvane::test
