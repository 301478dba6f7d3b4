// The fixture of the tool-window tests that run real tools: the shell test's fresh defaults,
// recording results windows and workspace, a progress sheet without delays, a temporary folder
// for the media, and helpers to drop paths on a drop box and to run a window to its end.
#pragma once

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/toolwindows/ToolWindowFrame.h"
#include "app_shell/ShellTestSupport.h"
#include "toolwindows/ToolWindowTestSupport.h"
#include "desktop/LocalizedStrings.h"
#include "engine/StringRules.h"
#include "support/MediaMakers.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace korvane::test
{

// The shared set-up (defaults, libraries, immediate progress sheet, temporary folder) is
// ToolWindowTest's.
class WindowRunFixture : public ToolWindowTest
{
  protected:

    // A new empty file.
    QString PlainFile(const QString& name)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // A new folder of tagged MP3 files, one per entry: file name -> tags.
    QString MediaFolder(const QString& name, const QMap<QString, QMap<QString, QString>>& filesAndTags)
    {
        const QString folder = Folder(name);
        for (auto it = filesAndTags.begin(); it != filesAndTags.end(); ++it)
            EXPECT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, folder + "/" + it.key(), it.value())) << it.key();
        return folder;
    }

    // Drops the paths on a drop box as the desktop does.
    static void Drop(QWidget* box, const QStringList& paths)
    {
        std::unique_ptr<QMimeData> data(FileUrlMimeData(paths));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &drop);
    }

    // Starts a run with the status line emptied and waits for a new status (the end of the run
    // or a refusal).
    static bool Run(ToolWindowFrame& window)
    {
        window.statusField()->clear();
        window.processButtonClicked();
        return WaitUntil([&] { return !window.statusField()->text().isEmpty(); }, kToolRunEndMilliseconds);
    }
    static QString Completion(unsigned files, unsigned errors)
    {
        return LocalizedString("kProcessingFilesXCompleteShowErrorsKey").arg(files).arg(errors);
    }
    // The controls a window keeps under its nib name.
    static QStringList SavedKeys(const QString& nibName)
    {
        return NSUserDefaultsExtensions::dictionaryForKey(nibName).keys();
    }

};

} // namespace korvane::test
