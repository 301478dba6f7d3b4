// The media list window's inspector and quick-change sheet: what they enable by file type, and
// what they write into the selected files.
#include "BrowsersTestSupport.h"

#include "app/browsers/MediaListPanels.h"
#include "app/shell/AppDelegate.h"
#include "desktop/GenreComboBox.h"
#include "desktop/ImageView.h"
#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "support/PassThroughMount.h"
#include "support/SaveRefusals.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

using namespace korvane::test;

namespace
{

// The tests drive the inspector and the quick-change sheet through the window: they select rows,
// put text into the controls and call the window's handlers as the controls would. What was
// written is then read from the files with Mutagen and compared with the table cells. Bytes reads
// a whole file, or gives an empty array if it cannot be opened, and serves to show that a file did
// not change. The last test lists its song through a FUSE mount whose disk can be made to fail,
// while it checks the same file in the folder underneath.
QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MediaListPanelsTest : public MediaListTest
{
  protected:
    // Rows follow the order of the paths, so a test can use one index for the row and for its
    // file.
    std::shared_ptr<MediaListWindowController> openOn(const QStringList& files)
    {
        auto window = open();
        for (const QString& file : files)
            window->addFileResultToTableWithPath(file, true, true);
        return window;
    }
};

TEST_F(MediaListPanelsTest, TheInspectorEnablesItsControlsByFileTypeAndEmptiesWithoutSelection)
{
    const QString ogg = make(MediaKind::Ogg, QStringLiteral("song.ogg"));
    const QString mp3 = make(MediaKind::MP3v24, QStringLiteral("song.mp3"));
    const QString mp4 = make(MediaKind::M4A, QStringLiteral("song.m4a"));
    if (ogg.isEmpty() || mp3.isEmpty() || mp4.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOn({ogg, mp3, mp4});
    MediaListInspector* inspector = window->inspector();
    // Encoded By is grouped with the picture controls because it switches together with them: off
    // for the Ogg file in row 0, on for the MP3 in row 1.
    auto artworkControls = [&] {
        return QList<QWidget*>{inspector->field(kMediaFileDataIDEncodedBy),
                               inspector->imageView(),
                               inspector->findArtwork(),
                               inspector->updateArtwork(),
                               inspector->addArtwork(),
                               inspector->clearArtwork()};
    };
    window->selectRows({0});
    EXPECT_EQ(QStringLiteral("Test Artist"), inspector->field(kMediaFileDataIDArtist)->text());
    for (QWidget* control : artworkControls())
        EXPECT_FALSE(control->isEnabled()) << control->objectName();
    EXPECT_TRUE(inspector->compilation()->isEnabled());

    window->selectRows({1});
    for (QWidget* control : artworkControls())
        EXPECT_TRUE(control->isEnabled()) << control->objectName();
    // The TV season follows the file type the other way: off for the MP3, on for the M4A selected
    // next.
    EXPECT_FALSE(inspector->field(kMediaFileDataIDTVSeason)->isEnabled());
    EXPECT_EQ(QStringLiteral("12"), inspector->field(kMediaFileDataIDTotalTracks)->text());
    EXPECT_EQ(QStringLiteral("Rock"), inspector->genre()->currentText());

    window->selectRows({2});
    EXPECT_TRUE(inspector->field(kMediaFileDataIDTVSeason)->isEnabled());
    // Puts a value into a field just before the selection is cleared, so the loop below has
    // something there that must be emptied.
    inspector->field(kMediaFileDataIDTotalDisks)->setText(QStringLiteral("2"));

    window->selectRows({});
    for (QLineEdit* field : inspector->fields())
        EXPECT_TRUE(field->text().isEmpty()) << field->objectName();
    EXPECT_TRUE(inspector->genre()->currentText().isEmpty());
    EXPECT_FALSE(inspector->imageView()->hasImage());

    // Selects the MP3 again so the inspector is filled when the screenshot is taken.
    window->selectRows({1});
    window->showInspector();
    EXPECT_FALSE(SaveScreenshot(inspector, QStringLiteral("MediaListInspector")).isEmpty());
}

TEST_F(MediaListPanelsTest, InspectorEditsAreWrittenInThePreferredVersionAndArtworkOnlyOnUpdate)
{
    // The value 0 stands for no stored preference and 0x08 for ID3v2.3. The songs start as v2.3,
    // so without a preference the write has to turn the tag into v2.4, and with 0x08 it has to
    // stay v2.3.
    for (int preferred : {0, 0x08}) {
        const QString mp3 = make(MediaKind::MP3v23, QStringLiteral("song%1.mp3").arg(preferred));
        if (mp3.isEmpty())
            GTEST_SKIP() << "ffmpeg is needed";
        if (preferred)
            NSUserDefaultsExtensions::setInteger(preferred, QStringLiteral("kDefaultID3TagVersionStringKey"));
        else
            NSUserDefaultsExtensions::removeObjectForKey(QStringLiteral("kDefaultID3TagVersionStringKey"));
        auto window = openOn({mp3});
        window->selectRows({0});
        MediaListInspector* inspector = window->inspector();
        // Unchanged text is written too.
        window->controlTextDidEndEditing(inspector->field(kMediaFileDataIDTotalTracks));
        QVariantMap read = ReadTagsWithMutagen(mp3);
        EXPECT_EQ((QVariantList{2, preferred ? 3 : 4, 0}), read.value(QStringLiteral("id3version")).toList());
        // The inspector field holds only the total, while TRCK holds both numbers. Ending the edit
        // has to keep track 3: 3/12 stays as it is, and after typing 15 it becomes 3/15.
        EXPECT_EQ(QStringLiteral("3/12"), MutagenText(read, QStringLiteral("TRCK")));
        inspector->field(kMediaFileDataIDTotalTracks)->setText(QStringLiteral("15"));
        window->controlTextDidEndEditing(inspector->field(kMediaFileDataIDTotalTracks));
        EXPECT_EQ(QStringLiteral("3/15"), MutagenText(ReadTagsWithMutagen(mp3), QStringLiteral("TRCK")));
        EXPECT_EQ(15.0, cell(window.get(), 0, "total_tracks").toDouble());
        window->close();
    }

    const QString mp3 = make(MediaKind::MP3v24, QStringLiteral("art.mp3"));
    const QString m4a = make(MediaKind::M4A, QStringLiteral("art.m4a"));
    const QString picture = path(QStringLiteral("cover.png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picture));
    auto window = openOn({mp3, m4a});
    ScriptedFileChooser chooser;
    // Row 0 is the MP3 and row 1 the M4A, so both tag formats go through the same two steps.
    // Adding only shows the picture in the inspector, and the file has none until the update.
    for (int row : {0, 1}) {
        window->selectRows({row});
        // Queued before the click, which asks the chooser for a file.
        chooser.addFilesAnswer({picture});
        window->inspectorAddArtworkClicked();
        EXPECT_TRUE(window->inspector()->imageView()->hasImage());
        const QString file = row == 0 ? mp3 : m4a;
        EXPECT_TRUE(ReadTagsWithMutagen(file).value(QStringLiteral("pictures")).toList().isEmpty());
        window->inspectorUpdateArtworkClicked();
        const QVariantList pictures = ReadTagsWithMutagen(file).value(QStringLiteral("pictures")).toList();
        ASSERT_EQ(1, pictures.size()) << file;
        // Type 3 is the front cover in an ID3 picture frame. MP4 cover art carries no such type,
        // so only the MP3 is checked for it.
        if (row == 0) {
            EXPECT_EQ(3, pictures.first().toMap().value(QStringLiteral("type")).toInt());
        }
        // After the update the cell holds the image itself, so the table has followed the file.
        EXPECT_EQ(QMetaType::QImage, cell(window.get(), row, "image").typeId());
    }
}

TEST_F(MediaListPanelsTest, QuickChangeWritesOnlyTheSelectedRowsEvenInHiddenColumns)
{
    // Set before the window opens, so the list comes up without its genre column. The genre change
    // at the end then has to work on a column that is not shown.
    NSUserDefaultsExtensions::setBool(true, QStringLiteral("kDontShowColumnGenreKey"));
    QStringList files;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        files << make(MediaKind::MP3v24, QLatin1String(name));
    if (files.contains(QString()))
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOn(files);
    MediaListQuickChangeSheet* sheet = window->quickChangePanel();

    // With nothing selected the sheet has no song to take a value from, and its text field opens
    // empty.
    window->selectRows({});
    window->doQuickChangeButtonClicked();
    EXPECT_TRUE(sheet->textField()->text().isEmpty());
    window->quickChangePanelCancelClicked();

    // The whole content of the unselected middle file is kept, so a change to its audio or padding
    // would show as well as a changed tag.
    const QByteArray untouched = Bytes(files[1]);
    window->selectRows({0, 2});
    // The item is found by its data, not its position, so the order of the menu does not matter.
    // 10010 is the year here: the sheet offers 2001 and the new value arrives in TDRC.
    sheet->popUp()->setCurrentIndex(sheet->popUp()->findData(10010));
    // Called after the item is chosen, because opening the sheet is what fills the text field with
    // the current value of that item.
    window->doQuickChangeButtonClicked();
    EXPECT_EQ(QStringLiteral("2001"), sheet->textField()->text());
    sheet->textField()->setText(QStringLiteral("1999"));
    EXPECT_FALSE(SaveScreenshot(sheet, QStringLiteral("MediaListQuickChange")).isEmpty());
    window->quickChangePanelChangeFilesClicked();
    for (int row : {0, 2}) {
        EXPECT_EQ(QStringLiteral("1999"), MutagenText(ReadTagsWithMutagen(files[row]), QStringLiteral("TDRC")));
        EXPECT_EQ(1999.0, cell(window.get(), row, "year").toDouble());
    }
    EXPECT_EQ(untouched, Bytes(files[1]));

    // All three rows this time, with 10006 for the genre. The column is hidden, so the result is
    // checked in the files and not in cells.
    window->selectRows({0, 1, 2});
    sheet->popUp()->setCurrentIndex(sheet->popUp()->findData(10006));
    window->doQuickChangeButtonClicked();
    sheet->textField()->setText(QStringLiteral("Jazz"));
    window->quickChangePanelChangeFilesClicked();
    for (const QString& file : files)
        EXPECT_EQ(QStringLiteral("Jazz"), MutagenText(ReadTagsWithMutagen(file), QStringLiteral("TCON")));
}

// A Quick Change over a song that is there but does not read now (the disk fails every read of it,
// a copy of it cut short was put in its place after the listing: a FLAC after its first block, an
// M4A at 70 %, or the disk went away as the change was written into a new copy): nothing is
// written, the log says why (a song cut short as such, never as the disk's failure), and the row
// shows the song as it was listed, never as missing.
TEST_F(MediaListPanelsTest, QuickChangeOverASongThatNoLongerReadsKeepsItsRow)
{
    enum class Arm { kReadsFail, kReplaced, kDiskGoesAsTheCopyIsWritten };
    // A case without a kind uses FLAC. causeKey names the message the log has to contain for that
    // failure.
    const struct {
        const char* what;
        Arm arm;
        const char* causeKey;
        MediaKind kind = MediaKind::FLAC;
    } cases[] = {
        {"reads fail", Arm::kReadsFail, "kStatusCauseReadFailedKey"},
        {"replaced", Arm::kReplaced, "kStatusCauseUnreadableKey"},
        {"replaced by an M4A cut short", Arm::kReplaced, "kStatusCauseUnreadableKey", MediaKind::M4A},
        {"disk gone", Arm::kDiskGoesAsTheCopyIsWritten, "kStatusCauseWriteFailedKey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder = NativePathBytes(path(QLatin1String(c.what))).toStdString();
        std::filesystem::create_directories(folder);
        const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(folder);
        const QString song = QStringLiteral("song.") + MediaKindExtension(c.kind);
        // The path under root, below the mount. The window sees the song only through the mount
        // point, while the test reads and replaces it here, where the simulated failures do not
        // reach.
        const QString held = make(c.kind, QStringLiteral("%1/root/%2").arg(QLatin1String(c.what), song),
                                  {{"artist", "Listed Artist"}, {"title", "Listed"}});
        if (held.isEmpty())
            GTEST_SKIP() << "ffmpeg is needed";
        // The disk fails only while this file exists, so the song can be listed normally first. It
        // lies beside root and not inside it, outside the mounted tree.
        const std::filesystem::path marker = folder / "disk-failing";
        passthroughfs::Options options;
        // A limit of 0 fails from the first byte and -1 switches that kind of failure off. In the
        // replaced cases both are -1: the disk works and only the content is bad.
        options.failReadsPast = c.arm == Arm::kReadsFail ? 0 : -1;
        options.failWritesPast = c.arm == Arm::kDiskGoesAsTheCopyIsWritten ? 0 : -1;
        options.goneAfterFailure = c.arm == Arm::kDiskGoesAsTheCopyIsWritten;
        options.failing = [marker](const std::string&) { return std::filesystem::exists(marker); };
        passthroughfs::PassThroughMount mount(folder / "root", mountPoint, options);
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
        auto window = openOn({QString::fromStdString((mountPoint / song.toStdString()).string())});
        ASSERT_EQ(1, window->getNumberOfEntries());
        ASSERT_EQ(QStringLiteral("Listed"), cell(window.get(), 0, "title").toString());
        // The complete row as first listed, to be compared field by field after the failed change.
        const QVariantMap listed = window->tableStorage()->data()[0];

        if (c.arm != Arm::kReplaced) {
            // Opening for writing creates the empty marker, and the temporary QFile closes it at
            // the end of the statement. From here on the mount's failures are in force.
            QFile(QString::fromStdString(marker.string())).open(QIODevice::WriteOnly);
        } else {
            // The short copy is written under another name and renamed over the song, so the path
            // changes in one step from the whole file to the short one and never shows a
            // half-written state.
            QFile cut(held + QStringLiteral(".new"));
            ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
            const QByteArray whole = Bytes(held);
            // An M4A of 10000 bytes keeps its first 7000. Multiplying before dividing avoids
            // losing the remainder early.
            cut.write(whole.left(c.kind == MediaKind::FLAC ? qsizetype(kFLACCutLength) : whole.size() * 7 / 10));
            cut.close();
            ASSERT_EQ(0, std::rename(NativePathBytes(cut.fileName()).constData(), NativePathBytes(held).constData()));
        }
        // Taken after the replacement, so for a song cut short the comparison is with the short
        // file and not with the one that was listed.
        const QByteArray bytes = Bytes(held);
        // A fresh log for each case; otherwise a cause logged in an earlier round could satisfy
        // this round's check.
        ResetApplicationEventLogForTesting();
        InstallApplicationEventLog();
        MediaListQuickChangeSheet* sheet = window->quickChangePanel();
        window->selectRows({0});
        // 10007 is the title. The row was listed with the title Listed, so a new title showing up
        // in it would be noticed.
        sheet->popUp()->setCurrentIndex(sheet->popUp()->findData(10007));
        window->doQuickChangeButtonClicked();
        // A title longer than the song's padding is written into a new copy of it.
        sheet->textField()->setText(c.arm == Arm::kDiskGoesAsTheCopyIsWritten ? QString(9000, QLatin1Char('n'))
                                                                              : QStringLiteral("Never Written"));
        window->quickChangePanelChangeFilesClicked();

        EXPECT_EQ(listed, window->tableStorage()->data()[0]) << "the row shows the song as listed";
        EXPECT_EQ(bytes, Bytes(held)) << "nothing is written";
        const auto log = GetGlobalEventLog();
        ASSERT_TRUE(log);
        EXPECT_TRUE(log->text().contains(LocalizedString(c.causeKey))) << log->text();
        // A short file on a working disk must not be reported as a failed read, so the absence of
        // that message is checked too.
        if (c.arm == Arm::kReplaced) {
            EXPECT_FALSE(log->text().contains(LocalizedString("kStatusCauseReadFailedKey"))) << log->text();
        }
        ResetApplicationEventLogForTesting();
        // Takes out the accessor as well as the log, so nothing of this round's logging is left
        // for the next one.
        SetGlobalEventLogAccessor({});
        if (c.arm == Arm::kReadsFail)
            SaveScreenshot(window->window(), QStringLiteral("MediaListQuickChangeOverAnUnreadSong"));
        window.reset(); // lets go of the song before the mount goes
    }
}

} // namespace
