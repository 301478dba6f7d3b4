// The media list window's file actions: paths to the clipboard, the Trash, the export of the list
// and the menu rules.
#include "BrowsersTestSupport.h"

#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

using namespace korvane::test;

namespace
{

class MediaListFileActionsTest : public MediaListTest
{
  protected:
    QStringList makeThree()
    {
        QStringList files;
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            files << make(MediaKind::MP3v24, QLatin1String(name));
        return files.contains(QString()) ? QStringList() : files;
    }
    std::shared_ptr<MediaListWindowController> openOn(const QStringList& files)
    {
        auto window = open();
        for (const QString& file : files)
            window->addFileResultToTableWithPath(file, true, true);
        return window;
    }
};

TEST_F(MediaListFileActionsTest, CopyMenuRulesAndTheActionsWithoutSelection)
{
    const QStringList files = makeThree();
    if (files.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = open();
    EXPECT_FALSE(window->validateMenuItem(QString(), 103));
    for (const QString& file : files)
        window->addFileResultToTableWithPath(file, true, true);
    EXPECT_TRUE(window->validateMenuItem(QString(), 103));
    EXPECT_FALSE(window->validateMenuItem(QString(), 100));
    EXPECT_FALSE(window->validateMenuItem(QString(), 201));
    EXPECT_TRUE(window->validateMenuItem(QString(), 10005));
    EXPECT_FALSE(window->validateMenuItem(QString(), 7));

    window->openInQuickEditButtonClicked();
    EXPECT_EQ(LocalizedString("kNoFilesSelectedToView"), window->statusText());
    const int beeps = BeepCount();
    window->makePlaylistButtonClicked();
    EXPECT_EQ(beeps + 1, BeepCount());

    window->selectRows({0, 2});
    EXPECT_TRUE(window->validateMenuItem(QString(), 100));
    EXPECT_TRUE(window->validateMenuItem(QString(), 201));
    window->copy();
    EXPECT_EQ(files[0] + QLatin1Char('\r') + files[2] + QLatin1Char('\r'), QGuiApplication::clipboard()->text());
}

TEST_F(MediaListFileActionsTest, TheTrashTakesTheSelectedFilesOnlyAfterOK)
{
    const QStringList files = makeThree();
    if (files.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOn(files);
    ScriptedPrompter prompter({0, 1});
    window->selectRows({0, 1, 2});
    window->moveToTrashButtonClicked(); // Cancel
    EXPECT_EQ(3, window->getNumberOfEntries());
    for (const QString& file : files)
        EXPECT_TRUE(QFile::exists(file));

    ASSERT_TRUE(QFile::remove(files[1])); // vanished meanwhile
    window->selectRows({0, 1, 2});
    window->moveToTrashButtonClicked(); // OK
    ASSERT_EQ(1, window->getNumberOfEntries());
    EXPECT_EQ(files[1], cell(window.get(), 0, "filename").toString());
    EXPECT_EQ(1, cell(window.get(), 0, "number").toInt());
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    for (int index : {0, 2}) {
        EXPECT_FALSE(QFile::exists(files[index]));
        const QString name = QFileInfo(files[index]).fileName();
        EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/files/") + name)) << name;
        EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"))) << name;
    }
    EXPECT_EQ(2, prompter.questions().size());
}

TEST_F(MediaListFileActionsTest, TheExportWritesEveryRowAsATabSeparatedLine)
{
    const QStringList files = makeThree();
    if (files.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOn(files);
    window->setWindowTitle(QStringLiteral("Results"));
    window->selectRows({1});
    window->tableViewDidClickTableColumn(QStringLiteral("filename"));
    const QString output = path(QStringLiteral("Results.txt"));
    {
        QFile old(output);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents that are longer than nothing at all");
    }
    ScriptedFileChooser chooser;
    chooser.addSaveAnswer(output);
    window->exportListButtonClicked();
    ASSERT_TRUE(WaitUntil([&] { return window->statusText().contains(QLatin1String("3")); }, 20000))
        << window->statusText();
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains('\n'));
    QList<QByteArray> lines = text.split('\r');
    ASSERT_EQ(5, lines.size()) << text.toStdString(); // header, three files, the end
    EXPECT_TRUE(lines.last().isEmpty());
    for (int line = 1; line <= 3; ++line) {
        const QList<QByteArray> fields = lines[line].split('\t');
        ASSERT_EQ(13, fields.size()) << lines[line].toStdString();
        EXPECT_EQ("Test Artist", fields[0]);
        EXPECT_EQ("-", fields[5]); // no disk number
        EXPECT_EQ(files[line - 1].toUtf8(), fields[12]);
    }
}

} // namespace
