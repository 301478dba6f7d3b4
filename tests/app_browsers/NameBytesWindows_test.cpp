// The windows on a file whose name is not UTF-8, in a folder whose name is not UTF-8, beside the
// files a wrong conversion of the name would reach ("?" for the byte, or U+FFFD's three bytes):
// each edit lands in the file itself, the decoys stay byte for byte as they were, and the name
// is shown with its byte marked.
#include "AlbumRolodexTestSupport.h"

#include "app/browsers/AlbumRolodexWindowController.h"
#include "app/browsers/FileSystemOutline.h"
#include "app/browsers/MediaListPanels.h"
#include "app/browsers/MultipleFileQuickEditWindowController.h"
#include "app/common/MediaFileListingTableView.h"
#include "engine/NativePaths.h"

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::test
{
namespace
{

const QByteArray kFolder = "d\xe9";
const QByteArray kDecoyFolders[] = {"d?", "d\xef\xbf\xbd"};
const QByteArray kName = "f\xff.mp3";
const QByteArray kDecoyNames[] = {"f?.mp3", "f\xef\xbf\xbd.mp3"};

// The bytes of a file named by its bytes; null when it cannot be read.
QByteArray BytesAt(const QByteArray& path)
{
    QFile file;
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    return file.readAll();
}

class NameBytesWindowsTest : public AlbumRolodexTest
{
  protected:
    void SetUp() override
    {
        AlbumRolodexTest::SetUp();
        // No pins kept from another window of the program.
        NSUserDefaultsExtensions::removeObjectForKey(QStringLiteral("MultipleFileQuickEditWindowController"));
        NSUserDefaultsExtensions::removeObjectForKey(QString::fromLatin1(kMultipleQuickEditDontRememberPinStates));
    }
    // The trees go by their bytes (QTemporaryDir would look for the names' U+FFFD forms).
    void TearDown() override
    {
        AlbumRolodexTest::TearDown();
        for (const QByteArray& tree : trees) {
            std::error_code ignored;
            std::filesystem::remove_all(tree.toStdString(), ignored);
        }
    }

    // root/d\xe9 holding the file and its decoys, and each decoy folder holding a file of the
    // file's own name; every file titled by what it is.
    bool makeTree(int index)
    {
        root = NativePathBytes(path(QStringLiteral("case%1").arg(index)));
        trees << root;
        if (mkdir(root.constData(), 0755) != 0)
            return false;
        for (const QByteArray& name : {kFolder, kDecoyFolders[0], kDecoyFolders[1]})
            if (mkdir((root + '/' + name).constData(), 0755) != 0)
                return false;
        // Each kind of file is made once and copied.
        auto place = [&](const QByteArray& target, const char* title) {
            const QString made = path(QLatin1String(title) + QStringLiteral(".mp3"));
            if (!QFileInfo::exists(made) &&
                make(MediaKind::MP3v24, QFileInfo(made).fileName(),
                     {{"title", QLatin1String(title)}, {"artist", "Painter"}, {"album", "Colours"}})
                    .isEmpty())
                return false;
            const QString copy = path(QStringLiteral("copy.mp3"));
            return QFile::copy(made, copy) && rename(NativePathBytes(copy).constData(), target.constData()) == 0;
        };
        bool made = place(root + '/' + kFolder + '/' + kName, "BAD-BYTES");
        for (const QByteArray& decoy : kDecoyNames)
            made = made && place(root + '/' + kFolder + '/' + decoy, "DECOY");
        for (const QByteArray& decoy : kDecoyFolders)
            made = made && place(root + '/' + decoy + '/' + kName, "DECOY-FOLDER");
        file = PathFromNativeBytes(root + '/' + kFolder + '/' + kName);
        return made;
    }
    QList<QByteArray> decoys() const
    {
        QList<QByteArray> bytes;
        for (const QByteArray& decoy : kDecoyNames)
            bytes << BytesAt(root + '/' + kFolder + '/' + decoy);
        for (const QByteArray& decoy : kDecoyFolders)
            bytes << BytesAt(root + '/' + decoy + '/' + kName);
        return bytes;
    }
    QString title(const QString& at) const { return MutagenText(ReadTagsWithMutagen(at), QStringLiteral("TIT2")); }

    QByteArray root;
    QString file;
    QList<QByteArray> trees;
};

TEST_F(NameBytesWindowsTest, EachEditLandsInItsOwnFile)
{
    using Multi = MultipleFileQuickEditWindowController;
    // The multi-file editor on the file, its row loaded.
    auto openMulti = [this] {
        auto window = Multi::make();
        window->loadWindow();
        window->addFilesArray({file});
        window->showWindow(nullptr);
        window->fileListTable()->selectRowsFromArray({0});
        window->loadSelectedFile();
        return window;
    };
    struct Case {
        const char* what;
        // Edits the file through the window; gives the path the file has afterwards.
        std::function<QString()> edit;
        const char* title; // the file's title afterwards
    };
    const Case cases[] = {
        {"media list: a cell edit",
         [this] {
             auto window = open();
             window->addFileResultToTableWithPath(file, true, true);
             EXPECT_EQ(cell(window.get(), 0, "filenameonly").toString(), PathDisplayText(PathFromNativeBytes(kName)));
             edit(window.get(), 0, "title", QStringLiteral("CELL"));
             return file;
         },
         "CELL"},
        {"media list: an inspector edit",
         [this] {
             auto window = open();
             window->addFileResultToTableWithPath(file, true, true);
             window->selectRows({0});
             QLineEdit* field = window->inspector()->field(kMediaFileDataIDTitle);
             field->setText(QStringLiteral("INSPECTOR"));
             window->controlTextDidEndEditing(field);
             return file;
         },
         "INSPECTOR"},
        {"multi-file editor: a save",
         [this, openMulti] {
             auto window = openMulti();
             auto* name = window->outlet<QLineEdit>("textFieldFileName");
             EXPECT_EQ(name->text(), PathDisplayText(PathFromNativeBytes(kName)));
             auto* title = window->outlet<QLineEdit>("textFieldTitle");
             EXPECT_EQ(title->text(), QStringLiteral("BAD-BYTES"));
             EXPECT_FALSE(SaveScreenshot(window->window(), QStringLiteral("NameBytesMultipleFileQuickEdit")).isEmpty());
             title->setText(QStringLiteral("MULTI"));
             emit title->textEdited(title->text());
             window->outlet<QAbstractButton>("buttonSave")->click();
             return file;
         },
         "MULTI"},
        {"multi-file editor: a rename with a save",
         [this, openMulti] {
             auto window = openMulti();
             for (auto [field, text] :
                  {std::pair{"textFieldFileName", "renamed.mp3"}, std::pair{"textFieldTitle", "RENAMED"}}) {
                 auto* line = window->outlet<QLineEdit>(field);
                 line->setText(QLatin1String(text));
                 emit line->textEdited(line->text());
             }
             window->outlet<QAbstractButton>("buttonSave")->click();
             EXPECT_FALSE(PathExists(file));
             return PathFromNativeBytes(root + '/' + kFolder + "/renamed.mp3");
         },
         "RENAMED"},
        {"album browser: a cover added to the listed track",
         [this] {
             QImage image(32, 32, QImage::Format_RGB32);
             image.fill(Qt::blue);
             const QString jpeg = path(QStringLiteral("cover.jpg"));
             EXPECT_TRUE(image.save(jpeg, "JPEG"));
             auto window = openRolodex();
             EXPECT_TRUE(scan(window.get(), {file}));
             EXPECT_EQ(window->fileList()->itemCount(), 1);
             ScriptedFileChooser chooser;
             chooser.addFilesAnswer({jpeg});
             const int runs = window->artworkRunsEnded();
             window->addArtworkClicked();
             EXPECT_TRUE(WaitUntil([&] { return window->artworkRunsEnded() > runs; }, kToolRunEndMilliseconds));
             EXPECT_EQ(ReadTagsWithMutagen(file).value("pictures").toList().size(), 1);
             return file;
         },
         "BAD-BYTES"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!makeTree(++index))
            GTEST_SKIP() << "ffmpeg is needed";
        const QList<QByteArray> before = decoys();
        const QString after = c.edit();
        EXPECT_EQ(title(after), QString::fromLatin1(c.title));
        EXPECT_EQ(decoys(), before);
        QApplication::closeAllWindows();
        WaitUntil([] { return KorvaneWindowController::openControllerCount() == 0; }, 2000);
    }
}

// The file-system outline lists a folder whose name is not UTF-8 by its entries' own bytes and
// shows each name with the byte marked.
TEST_F(NameBytesWindowsTest, TheOutlineListsEntriesByTheirOwnBytes)
{
    if (!makeTree(1))
        GTEST_SKIP() << "ffmpeg is needed";
    FileSystemItem folder(PathFromNativeBytes(root + '/' + kFolder), nullptr);
    QList<QByteArray> listed;
    for (int i = 0; i < folder.numberOfChildren(); ++i)
        listed << NativePathBytes(folder.childAtIndex(i)->fullPath());
    const QByteArray base = root + '/' + kFolder + '/';
    EXPECT_EQ(listed, (QList<QByteArray>{base + kDecoyNames[0], base + kDecoyNames[1], base + kName}));

    OutlineViewFileSystemDataSource::setDefaultRootPathForTesting(PathFromNativeBytes(root + '/' + kFolder));
    OutlineViewFileSystemDataSource source;
    QStringList shown;
    // The one row is the folder itself, its rows the entries.
    const QModelIndex top = source.index(0, 0);
    shown << source.data(top, Qt::DisplayRole).toString();
    for (int row = 0; row < source.rowCount(top); ++row)
        shown << source.data(source.index(row, 0, top), Qt::DisplayRole).toString();
    OutlineViewFileSystemDataSource::setDefaultRootPathForTesting(QString());
    const QString marked = PathDisplayText(PathFromNativeBytes(kName));
    EXPECT_EQ(shown,
              (QStringList{PathDisplayText(PathFromNativeBytes(kFolder)), QStringLiteral("f?.mp3"), marked, marked}));
    EXPECT_FALSE(shown.join(QString()).contains(QChar(0xDCFF)));
}

} // namespace
} // namespace korvane::test
