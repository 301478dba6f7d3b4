// The Quick Edit format panels on real files inside a real document: change tracking and what a
// save writes (read back by our reader and by mutagen, ffprobe or exiftool), the field tools, the
// import, the artwork actions, and each format's own parts.
#include "app/common/ControlFunctions.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/quickedit/DataDump.h"
#include "app/quickedit/QuickEditDocument.h"
#include "app/quickedit/QuickEditDocumentSubView.h"
#include "app/quickedit/SubViewEXIFFile.h"
#include "app/quickedit/SubViewIFFFile.h"
#include "app/quickedit/SubViewMP3File.h"
#include "app/quickedit/SubViewMP4File.h"
#include "app/quickedit/SubViewOggVorbisFile.h"
#include "app/quickedit/SubViewQuickTimeFile.h"
#include "app/shell/MainMenu.h"
#include "app/shell/WindowOpeners.h"
#include "engine/NativePaths.h"

#include "app_quickedit/QuickEditTestSupport.h"
#include "desktop/AlternatingTableView.h"
#include "desktop/Beep.h"
#include "desktop/ControlValues.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/MovieView.h"
#include "desktop/ObjectTableDataSource.h"
#include "engine/EventLog.h"
#include "engine/ExtendedAttributes.h"
#include "engine/MediaFileWrapper.h"
#include "engine/StatusNames.h"
#include "engine/StringRules.h"
#include "engine/UserDefaults.h"
#include "support/FakePlayerBackend.h"
#include "support/Fixtures.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "support/SaveRefusals.h"
#include "tags/exif/EXIFFile.h"

#include "ui_QuickEditDocument.h"

#include <gtest/gtest.h>

#include <iostream>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane::test;

namespace
{

// Replaces the whole file and reports success only if the write took every byte, so callers can
// wrap it in ASSERT_TRUE. The QFile closes as the function returns, which flushes the bytes before
// the next reader opens the path.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Lowercase hex, the same form as the "md5" value that ReadTagsWithMutagen gives for a picture, so
// the two strings can be compared directly.
QString Md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Runs python3 with mutagen on the file (the script gets the path as sys.argv[1]).
bool RunMutagen(const QString& script, const QString& path)
{
    // Starts at a value other than 0, so the script counts as passed only when RunProgram has
    // stored an exit status of 0.
    int status = -1;
    RunProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path}, &status);
    return status == 0;
}

// Shared ground for the panel tests. A test makes or copies a media file into dir_, opens it as a
// document, drives the panel through its controls, saves, and then reads the file back from disk
// with Read or an outside tool. Checking the file and not the panel is what proves that a save
// wrote something.
class QuickEditPanelsTest : public QuickEditTestBase
{
  protected:
    // Registers the string, tag and document services and the panel kinds before a test opens its
    // first document, because opening picks a panel from what is installed here. An ASSERT that
    // fails in SetUp makes googletest skip the test body, so no test runs without a valid
    // temporary folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        MediaFileUtilitiesInitialize();
        MetaDataInitialize();
        CFStringUtilitiesInitialize();
        InstallQuickEditDocuments();
        InstallQuickEditPanels();
        QuickEditDocument::setHooks(TestHooks());
        // Stored tabs and settings outlive a document, so one left over from an earlier test would
        // change what the next panel shows. TabsAreRememberedPerKindOfPanel, for one, expects a
        // WAV file to start on tab 0.
        for (const char* key : {kMP3InfoTabViewKey, kIFFInfoTabViewKey, kTabViewArtworkLyricsKey,
                                kTabViewMP4InformationKey, kRefreshiTunesKey, kDontHighlightDirtyControlsKey})
            NSUserDefaultsExtensions::removeObjectForKey(QString::fromLatin1(key));
    }

    // Hands out a copy in the temporary folder, so a test may write to it without changing the
    // shared fixture. A missing fixture gives an empty string, which callers must check for: they
    // skip the test or the table row.
    QString Fixture(const char* relative)
    {
        if (!HasFixture(relative))
            return {};
        return QString::fromStdString(CopyFixture(relative, dir_.path().toStdString()).string());
    }

    // Gives null for a null document, for a document without a panel and for a panel of another
    // type, so one ASSERT_TRUE(panel) covers a failed open as well as a wrong choice of panel. The
    // pointer is borrowed from the document, so fetch it again after opening another one.
    template <typename Panel> static Panel* PanelOf(const std::shared_ptr<QuickEditDocument>& document)
    {
        return document ? dynamic_cast<Panel*>(document->currentSubView()) : nullptr;
    }

    // Opens the file anew from disk, apart from the wrapper an open document holds, so a check
    // sees what was saved and not what a panel remembers. The status is dropped; a test that cares
    // about a failed open has to look at the returned pointer.
    static std::shared_ptr<MediaFileWrapper> Read(const QString& path)
    {
        OSStatus status = noErr;
        return MediaFileWrapper::mediaFileWithFileAtPath(path, true, &status);
    }

    // Sends real key events, because QLineEdit reports textEdited for a user's input but not for
    // setText, and change tracking is what these tests are after. The object name must belong to a
    // QLineEdit. A failed ASSERT leaves only this helper, not the calling test.
    static void Type(QWidget* panel, const char* name, const QString& text)
    {
        auto* field = panel->findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_TRUE(field) << name;
        // With everything selected, the first key replaces the old text; without this the new text
        // would be added to it.
        field->selectAll();
        // keyClicks with an empty string sends no key at all, so clearing a field takes a
        // Backspace on the selection.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }

    // Looks the control up as a plain QWidget and leaves the kind to ControlStringValue, so it is
    // not tied to line edits as Type is.
    static QString Text(QWidget* panel, const char* name)
    {
        return ControlStringValue(panel->findChild<QWidget*>(QLatin1String(name)));
    }

    // Compares with the colour the panels use for a changed control. It relies on SetUp having
    // removed kDontHighlightDirtyControlsKey, so that a stored preference cannot decide the
    // result.
    static bool Highlighted(QWidget* panel, const char* name)
    {
        return ControlBackgroundColor(panel->findChild<QWidget*>(QLatin1String(name))) == DirtyControlColor();
    }
};

// ---- the shared base ----

TEST_F(QuickEditPanelsTest, TypingMarksTheDocumentUntilTheLoadedTextIsBack)
{
    const QString ogg = Make(MediaKind::Ogg, "track.ogg");
    if (ogg.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    auto document = Open(ogg);
    auto* panel = PanelOf<SubViewOggVorbisFile>(document);
    ASSERT_TRUE(panel);
    // expandedTo takes the larger value in each direction, so the panel grows to its size hint
    // where it is smaller and shrinks nowhere before the picture is taken.
    panel->resize(panel->sizeHint().expandedTo(panel->size()));
    SaveScreenshot(document->window(), QStringLiteral("SubViewOggVorbisFile"));
    EXPECT_EQ(Text(panel, "textFieldTitle"), DefaultMediaTags().value("title"));
    EXPECT_FALSE(document->isDocumentEdited());

    // The file has no location, so the loaded text is empty. Typing "Hall" differs from it and
    // marks the document; deleting the text matches it again and clears both the mark and the
    // highlight. The comparison is with the loaded value, not with whether a key was pressed.
    Type(panel, "textFieldLocation", QStringLiteral("Hall"));
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(Highlighted(panel, "textFieldLocation"));
    Type(panel, "textFieldLocation", QString());
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(Highlighted(panel, "textFieldLocation"));

    // The title still differs when the artist is typed back.
    const QString artist = Text(panel, "textFieldArtist");
    Type(panel, "textFieldTitle", QStringLiteral("Other"));
    Type(panel, "textFieldArtist", QStringLiteral("Someone"));
    Type(panel, "textFieldArtist", artist);
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(Highlighted(panel, "textFieldTitle"));
    EXPECT_FALSE(Highlighted(panel, "textFieldArtist"));
}

TEST_F(QuickEditPanelsTest, LyricsOfAFileWithoutThemAreWrittenWhenTyped)
{
    const QString mp3 = Make(MediaKind::MP3v23, "lyrics.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    auto document = Open(mp3);
    auto* panel = PanelOf<SubViewMP3File>(document);
    ASSERT_TRUE(panel);
    // In Qt a null string is also empty, so two checks are needed: the loaded lyrics must be a
    // real string of length 0, not a missing one.
    EXPECT_FALSE(panel->lastContentsLyrics().isNull());
    EXPECT_TRUE(panel->lastContentsLyrics().isEmpty());
    auto* lyrics = panel->findChild<QPlainTextEdit*>(QStringLiteral("textViewLyrics"));
    QTest::keyClicks(lyrics, QStringLiteral("la la"));
    EXPECT_TRUE(panel->lyricsDirty());
    EXPECT_TRUE(document->isDocumentEdited());
    // Has to be taken before the save, which rewrites this same file; the comparison at the end
    // shows that only tag data changed and the audio still decodes to the same samples.
    const QString before = DecodedAudioMD5(mp3);
    document->saveDocument(nullptr);
    EXPECT_FALSE(document->isDocumentEdited());
    // The wrapper that Read returns is a temporary, which C++ keeps until the end of the full
    // expression. The media file reference is therefore good for this call, but must not be stored
    // and used on a later line without keeping the wrapper too.
    EXPECT_EQ(NSStringMediaFileExtensions::stringFromMediaFileRef(Read(mp3)->mediaFileRef(), kMediaFileDataIDLyrics),
              QStringLiteral("la la"));
    // A second reader that shares no code with the writer: mutagen must find the text in a USLT
    // frame, the ID3v2 frame for unsynchronised lyrics. print adds a newline, hence the trimmed()
    // below.
    int status = -1;
    const QByteArray uslt = RunProgram(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys\nfrom mutagen.id3 import ID3\nprint(ID3(sys.argv[1]).getall('USLT')[0].text)"),
         mp3},
        &status);
    EXPECT_EQ(uslt.trimmed(), QByteArray("la la"));
    EXPECT_EQ(MutagenText(ReadTagsWithMutagen(mp3), QStringLiteral("TIT2")), DefaultMediaTags().value("title"));
    EXPECT_EQ(DecodedAudioMD5(mp3), before);
}

// Checks both directions between the slider, -100 to 100, and the stored number. Fifty steps stand
// for 32768, so -50 is written as -32768, while 100 gives 65535 and not 65536. Small moves are
// written as no change: 7 steps would be about 4587 on that scale, yet 0 is expected.
TEST_F(QuickEditPanelsTest, RelativeVolumeSliderTranslatesTheChange)
{
    const QString mp3 = Make(MediaKind::MP3v23, "volume.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // Reads the right front value back from disk. The record's own address is passed with its
    // size, and the call fills it in place. A failure comes back as -1, a value that no row of the
    // table expects, so a missing record cannot pass for a stored 0.
    const auto storedChange = [&mp3]() {
        MP3RelativeVolumeAdjustment record{};
        uint32_t length = sizeof record;
        const OSStatus err = MediaFileCopyData(Read(mp3)->mediaFileRef(), kMediaFileDataIDVolume,
                                               reinterpret_cast<void**>(&record), &length);
        return err == noErr ? record.rightFrontVolumeChange : -1;
    };
    const struct {
        int slider;
        int32_t written;
    } cases[] = {{-7, 0}, {7, 0}, {5, 0}, {100, 65535}, {-50, -32768}};
    // The rows run on one file, each starting from what the row before it saved. A row's slider
    // value must therefore differ from the loaded position, or setValue would change nothing and
    // the check for an edited document would fail. That matters when adding or reordering rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider);
        auto document = Open(mp3);
        auto* panel = PanelOf<SubViewMP3File>(document);
        ASSERT_TRUE(panel);
        auto* slider = panel->findChild<QSlider*>(QStringLiteral("sliderRelativeVolume"));
        ASSERT_EQ(slider->minimum(), -100);
        slider->setValue(c.slider);
        ASSERT_TRUE(document->isDocumentEdited());
        document->saveDocument(nullptr);
        EXPECT_EQ(storedChange(), c.written);
        document->close();
    }
    // A stored change of 32768 shows as 50 on a slider of -100 to 100 (truncated).
    {
        // The record is set on a wrapper and reaches the file only with update. The enclosing
        // block lets go of the wrapper before the document opens the file.
        auto wrapper = Read(mp3);
        MP3RelativeVolumeAdjustment record{};
        record.selectorBits = 1;
        record.rightFrontVolumeChange = record.leftFrontVolumeChange = 32768;
        ASSERT_EQ(MediaFileSetData(wrapper->mediaFileRef(), kMediaFileDataIDVolume, &record, sizeof record), noErr);
        ASSERT_EQ(wrapper->update(kMediaFileUpdateID3v23), noErr);
    }
    auto document = Open(mp3);
    auto* panel = PanelOf<SubViewMP3File>(document);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->findChild<QSlider*>(QStringLiteral("sliderRelativeVolume"))->value(), 50);
    EXPECT_EQ(panel->lastContentsRelativeVolume(), 50);
}

// Only the title is edited, yet the saved file must hold cpil and stik, which are written whether
// or not they were touched. The other tags must read back with the values they had before the
// save.
TEST_F(QuickEditPanelsTest, FlagsAreWrittenAtEverySaveTextsOnlyWhenChanged)
{
    const QString m4a = Make(MediaKind::M4A, "flags.m4a");
    if (m4a.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QVariantMap before = ReadTagsWithMutagen(m4a);
    auto document = Open(m4a);
    auto* panel = PanelOf<SubViewMP4File>(document);
    ASSERT_TRUE(panel);
    panel->resize(panel->size());
    SaveScreenshot(document->window(), QStringLiteral("SubViewMP4File"));
    // The window may grow in height.
    EXPECT_EQ(document->ui()->subPanelContent->maximumHeight(), 5000);
    Type(panel, "textFieldTitle", QStringLiteral("New Title"));
    document->saveDocument(nullptr);
    const QVariantMap after = ReadTagsWithMutagen(m4a);
    const QVariantMap tagsBefore = before.value("tags").toMap();
    QVariantMap tagsAfter = after.value("tags").toMap();
    EXPECT_EQ(MutagenText(after, QStringLiteral("\xa9nam")), QStringLiteral("New Title"));
    for (const char* flag : {"cpil", "stik"})
        EXPECT_TRUE(tagsAfter.contains(QLatin1String(flag))) << flag;
    for (auto it = tagsBefore.cbegin(); it != tagsBefore.cend(); ++it) {
        // The new title is checked above, and no demand is made on the second key, which may
        // change with a save. In both literals the hex escape ends before n or t, as neither is a
        // hex digit, so the first character is U+00A9.
        if (it.key() != QStringLiteral("\xa9nam") && it.key() != QStringLiteral("\xa9too")) {
            EXPECT_EQ(tagsAfter.value(it.key()), it.value()) << it.key().toStdString();
        }
    }
}

// The pop-up positions matter here: for ID3v1, 0 is none and 2 is version 1.1; for ID3v2, 0 is
// none, 2 is version 2.3 and 3 is version 2.4. With only an ID3v1 tag chosen the compilation box
// is disabled, and choosing an ID3v2 version enables it again.
TEST_F(QuickEditPanelsTest, TagVersionChoiceEnablesTheCompilationBox)
{
    const QString mp3 = Make(MediaKind::MP3v23, "choice.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    auto document = Open(mp3);
    auto* panel = PanelOf<SubViewMP3File>(document);
    ASSERT_TRUE(panel);
    QComboBox* v1 = panel->popupButtonIDv1();
    QComboBox* v2 = panel->popupButtonIDv2();
    auto* compilation = panel->findChild<QCheckBox*>(QStringLiteral("checkBoxCompilation"));
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user. The
    // signal is emitted by hand so that a panel slot connected to it runs.
    const auto choose = [](QComboBox* popUp, int index) {
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
    };
    EXPECT_TRUE(compilation->isEnabled());
    choose(v2, 0);
    choose(v1, 2);
    EXPECT_FALSE(compilation->isEnabled());
    EXPECT_TRUE(panel->miscControlDirty());
    choose(v2, 3);
    EXPECT_TRUE(compilation->isEnabled());
    // 2 and 0 are the positions the panel loaded for this file, which has an ID3v2.3 tag and no
    // ID3v1 tag. The dirty flag must drop once the choices match again, even though they went
    // through other values on the way.
    choose(v2, 2);
    choose(v1, 0);
    // Every control is back as loaded: nothing is left to save.
    EXPECT_FALSE(panel->miscControlDirty());
    // The slider moved and a box clicked off and on again keeps the change of the slider.
    panel->findChild<QSlider*>(QStringLiteral("sliderRelativeVolume"))->setValue(40);
    // Two clicks put the box back as loaded, but the slider stands at 40. The flag must come from
    // a look at the other controls as well; judging by the last one clicked alone would lose the
    // slider's change.
    compilation->click();
    compilation->click();
    EXPECT_TRUE(panel->miscControlDirty());
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(QuickEditPanelsTest, ImportTakesOnlyItsOwnExports)
{
    const QString mp3 = Make(MediaKind::MP3v23, "import.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    auto document = Open(mp3);
    auto* panel = PanelOf<SubViewMP3File>(document);
    ASSERT_TRUE(panel);
    auto* compilation = panel->findChild<QCheckBox*>(QStringLiteral("checkBoxCompilation"));
    // Puts the box in a state that differs from the file. It must survive the refused import and
    // be cleared by the accepted one, whose dictionary has no compilation entry.
    compilation->click();
    // A dictionary whose export key holds another value is refused as a whole: neither the title
    // nor the box changes. One without the key, like the next one, is accepted.
    QVariantMap foreign{{kMediaFileDataExportKey, QStringLiteral("SOMETHING ELSE")},
                        {QStringLiteral("kMediaFileDataIDTitle"), QStringLiteral("Imported")}};
    panel->setDataFromDictionary(foreign);
    EXPECT_EQ(Text(panel, "textFieldTitle"), DefaultMediaTags().value("title"));
    EXPECT_TRUE(compilation->isChecked());

    QImage cover(24, 24, QImage::Format_RGB32);
    cover.fill(Qt::blue);
    const QByteArray jpeg = JPEGDataFromImage(cover, kBitmapImageFileTypeJPEG);
    // Each entry shows one rule: the number 7 appears as text, a year of 0 counts as no year and
    // leaves the loaded one, and the artwork bytes are kept as they are. The saved picture is
    // compared with this same array, so encoding it again would fail the test.
    const QVariantMap bare{{QStringLiteral("kMediaFileDataIDTitle"), QStringLiteral("Imported")},
                           {QStringLiteral("kMediaFileDataIDTrackNumber"), 7},
                           {QStringLiteral("kMediaFileDataIDYear"), 0},
                           {QStringLiteral("kMediaFileDataIDArtwork"), jpeg}};
    panel->setDataFromDictionary(bare);
    EXPECT_EQ(Text(panel, "textFieldTitle"), QStringLiteral("Imported"));
    EXPECT_EQ(Text(panel, "textFieldTrackNumber"), QStringLiteral("7"));
    EXPECT_EQ(Text(panel, "textFieldYear"), DefaultMediaTags().value("date"));
    EXPECT_FALSE(compilation->isChecked());
    EXPECT_TRUE(panel->artwork1IsDirty());
    EXPECT_TRUE(document->isDocumentEdited());
    document->saveDocument(nullptr);
    EXPECT_EQ(Read(mp3)->mediaFileDataForID(kMediaFileDataIDArtwork), jpeg);
    EXPECT_EQ(MutagenText(ReadTagsWithMutagen(mp3), QStringLiteral("TIT2")), QStringLiteral("Imported"));
}

TEST_F(QuickEditPanelsTest, FieldToolsSwapCaseAndArticles)
{
    // The odd capitals in the title and the leading article in the artist are the input for the
    // case and article checks further down, so they cannot be changed freely.
    const QString mp3 = Make(MediaKind::MP3v23, "tools.mp3",
                             {{"title", "tITLE text"},
                              {"artist", "The Samples"},
                              {"album", "Album"},
                              {"composer", "Writer"},
                              {"album_artist", "Band"},
                              {"track", "3"}});
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    auto document = Open(mp3);
    auto* panel = PanelOf<SubViewMP3File>(document);
    ASSERT_TRUE(panel);
    SaveScreenshot(document->window(), QStringLiteral("SubViewMP3File"));
    struct Fields {
        QString title, artist, album, composer, orchestra;
    };
    const auto fields = [panel]() {
        return Fields{Text(panel, "textFieldTitle"), Text(panel, "textFieldArtist"), Text(panel, "textFieldAlbum"),
                      Text(panel, "textFieldComposer"), Text(panel, "textFieldOrchestra")};
    };
    const Fields loaded = fields();
    // 0 and 6 lie just outside the swap types 1 to 5. They must leave the artist and the
    // document's state alone.
    for (int type : {0, 6}) {
        panel->swapFieldsWithType(type);
        EXPECT_EQ(fields().artist, loaded.artist);
        EXPECT_FALSE(document->isDocumentEdited());
    }
    // Each row gives a swap type and the two fields it exchanges. The loop checks the exchange
    // from both sides, so a copy in one direction would fail.
    const struct {
        int type;
        const char *first, *second;
    } swaps[] = {{1, "textFieldArtist", "textFieldAlbum"},
                 {2, "textFieldArtist", "textFieldTitle"},
                 {3, "textFieldComposer", "textFieldArtist"},
                 {4, "textFieldOrchestra", "textFieldArtist"},
                 {5, "textFieldAlbum", "textFieldTitle"}};
    for (const auto& swap : swaps) {
        SCOPED_TRACE(swap.type);
        const QString first = Text(panel, swap.first), second = Text(panel, swap.second);
        panel->swapFieldsWithType(swap.type);
        EXPECT_EQ(Text(panel, swap.first), second);
        EXPECT_EQ(Text(panel, swap.second), first);
        // The second swap puts both texts back, so the next row starts from the loaded values. The
        // document is expected to count as edited even so.
        panel->swapFieldsWithType(swap.type);
        EXPECT_TRUE(document->isDocumentEdited());
    }
    // Types 0, 1, 4 and 5 have their result spelled out: upper case, lower case, first letter
    // raised, and first letter raised with the rest lowered. For a null entry the wanted text
    // comes from StringWithChangedCase, so those rows check that the panel applies that function,
    // not what it returns.
    const char* expected[] = {"TITLE TEXT", "title text", nullptr, nullptr,
                              "TITLE text", "Title text", nullptr, nullptr};
    for (int type = 0; type < 8; ++type) {
        SCOPED_TRACE(type);
        panel->changeCaseForAllFieldsWithType(type);
        const QString want =
            expected[type] ? QString::fromLatin1(expected[type]) : StringWithChangedCase("TITLE text", type);
        EXPECT_EQ(Text(panel, "textFieldTitle"), want);
        EXPECT_EQ(Text(panel, "textFieldTrackNumber"), QStringLiteral("3"));
        // Puts the title back to a known mixed form, so that each type works on the same input and
        // not on the result of the type before. Type 5, for example, has to turn "TITLE text" into
        // "Title text".
        Type(panel, "textFieldTitle", QStringLiteral("TITLE text"));
    }
    // The case changes above also altered the artist. Typing the loaded value back gives the
    // article step a known start and leaves the field unmarked, so the highlight checked
    // afterwards comes from the rearranging.
    Type(panel, "textFieldArtist", QStringLiteral("The Samples"));
    panel->rearrangeArticlesForAllFields();
    EXPECT_EQ(Text(panel, "textFieldArtist"), QStringLiteral("Samples, The"));
    EXPECT_TRUE(Highlighted(panel, "textFieldArtist"));
}

TEST_F(QuickEditPanelsTest, ChosenArtworkIsWrittenAsItsBytes)
{
    const QString mp3 = Make(MediaKind::MP3v23, "cover.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QString png = dir_.filePath("cover.png");
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png));
    const QString notAnImage = dir_.filePath("notes.txt");
    ASSERT_TRUE(WriteBytes(notAnImage, "plain text"));

    auto document = Open(mp3);
    auto* panel = PanelOf<SubViewMP3File>(document);
    ASSERT_TRUE(panel);
    // A chosen file that is no image beeps and changes nothing.
    ScriptedFileChooser chooser;
    chooser.addFilesAnswer({notAnImage});
    // The count keeps running across tests, so only the difference to this value means anything.
    const int beeps = BeepCount();
    panel->changeImage(nullptr);
    EXPECT_EQ(BeepCount(), beeps + 1);
    EXPECT_FALSE(panel->artwork1IsDirty());
    EXPECT_FALSE(panel->imageViewArtwork1()->hasImage());

    // The search sheet's end.
    panel->artworkSelectionDidEndSelector(nullptr, png);
    EXPECT_TRUE(panel->artwork1IsDirty());
    EXPECT_TRUE(document->isDocumentEdited());
    // The bytes held by the image view are the reference for the rest of the test. The save must
    // write exactly these, which is checked once with our reader and once through the MD5 that
    // mutagen reports; a picture encoded anew on the way would differ.
    const QByteArray shown = panel->imageViewArtwork1()->representedRawImageData();
    ASSERT_FALSE(shown.isEmpty());
    const QString audio = DecodedAudioMD5(mp3);
    document->saveDocument(nullptr);
    EXPECT_EQ(Read(mp3)->mediaFileDataForID(kMediaFileDataIDArtwork), shown);
    const QVariantList pictures = ReadTagsWithMutagen(mp3).value("pictures").toList();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures.first().toMap().value("md5").toString(), Md5(shown));
    EXPECT_EQ(DecodedAudioMD5(mp3), audio);

    // Deleting it removes it.
    panel->deleteArtwork(nullptr);
    document->saveDocument(nullptr);
    EXPECT_TRUE(Read(mp3)->mediaFileDataForID(kMediaFileDataIDArtwork).isEmpty());
}

TEST_F(QuickEditPanelsTest, RefusedUpdateIsLoggedAndShown)
{
    const QString mp3 = Make(MediaKind::MP3v23, "refused.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    auto document = Open(mp3);
    auto* panel = PanelOf<SubViewMP3File>(document);
    ASSERT_TRUE(panel);
    // The edit comes first, so that the save has something to write and gets as far as the update
    // that is meant to fail.
    Type(panel, "textFieldTitle", QStringLiteral("Changed"));
    // The file is replaced behind the document's back by bytes that are no MP3 stream.
    QByteArray garbage = ReadBytes(mp3);
    // Keeps nothing of the old content: each byte becomes 0xFF, and only the first 100 are written
    // back.
    std::memset(garbage.data(), 0xFF, static_cast<size_t>(garbage.size()));
    ASSERT_TRUE(WriteBytes(mp3, garbage.left(100)));
    ScriptedPrompter prompter;
    document->saveDocument(nullptr);
    // The title is checked on the last question, which leaves room for others before it. The list
    // must not be empty, because last() on an empty list is undefined.
    ASSERT_FALSE(prompter.questions().isEmpty());
    EXPECT_EQ(prompter.questions().last().title, LocalizedString("kSavingFileChangesErrorTitleKey"));
    // The log line is checked in two pieces because the error number stands between them. The
    // first ties the message to this panel class, the second to the file's name.
    EXPECT_TRUE(log_->text().contains(QStringLiteral("[SubViewMP3File] An error (")));
    EXPECT_TRUE(log_->text().contains(QStringLiteral(") occurred updating media file named 'refused.mp3'")))
        << log_->text();
}

// ---- MP3 ----

TEST_F(QuickEditPanelsTest, TagVersionPopUpsFollowTheFile)
{
    QString v11v23;
    if (const QString made = Make(MediaKind::MP3v23, "v11.mp3"); !made.isEmpty()) {
        // Rewrites the made file with both tag kinds, ID3v1.1 and ID3v2.3, which gives the first
        // table row its expected positions 2 and 2.
        auto wrapper = Read(made);
        ASSERT_EQ(wrapper->update(kMediaFileUpdateID3v11 | kMediaFileUpdateID3v23), noErr);
        v11v23 = made;
    }
    QString v23Revision1;
    if (const QString v23 = Make(MediaKind::MP3v23, "rev.mp3"); !v23.isEmpty()) {
        QByteArray bytes = ReadBytes(v23);
        // An ID3v2 header is "ID3", then a byte for the major version and one for the revision.
        // Setting offset 4 turns version 2.3.0 into 2.3.1, and the pop-up must still show the
        // entry for 2.3.
        bytes[4] = 1;
        ASSERT_TRUE(WriteBytes(v23, bytes));
        v23Revision1 = v23;
    }
    // The expected positions of the two pop-ups for each file. In the ID3v2 list, 1 stands for
    // version 2.2, 2 for 2.3 and 3 for 2.4; 0 means in both lists that the file has no such tag.
    const struct {
        QString path;
        int v1, v2;
    } cases[] = {
        {v11v23, 2, 2},
        {Fixture("peer-corpus/id3v1v2-combined.mp3"), 2, 3},
        {v23Revision1, 0, 2},
        {Fixture("peer-corpus/id3v22-test.mp3"), 0, 1},
        {Make(MediaKind::MP3v24, "v24.mp3"), 0, 3},
        {Fixture("peer-corpus/no-tags.mp3"), 0, 0},
    };
    for (const auto& c : cases) {
        // An empty path means that the file could not be made or the fixture is absent. Only that
        // row is passed over, so the others still run.
        if (c.path.isEmpty())
            continue;
        SCOPED_TRACE(c.path.toStdString());
        auto document = Open(c.path);
        auto* panel = PanelOf<SubViewMP3File>(document);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->popupButtonIDv1()->currentIndex(), c.v1);
        EXPECT_EQ(panel->popupButtonIDv2()->currentIndex(), c.v2);
        document->close();
    }
}

TEST_F(QuickEditPanelsTest, SaveCheckAsksWhenTheChosenTagsCannotHoldTheFields)
{
    const QString mp3 = Make(MediaKind::MP3v23, "check.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    auto document = Open(mp3);
    auto* panel = PanelOf<SubViewMP3File>(document);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(Text(panel, "textFieldTagInfoFrames").isEmpty());
    EXPECT_NE(Text(panel, "textFieldTagInfoFrames"), QStringLiteral("-"));
    EXPECT_EQ(Text(panel, "textFieldTagInfoKind"), QStringLiteral("MPEG-1, Layer III"));
    auto* lyrics = panel->findChild<QPlainTextEdit*>(QStringLiteral("textViewLyrics"));
    // The question follows from what a tag can hold. ID3v2 (second row) takes everything. ID3v1
    // has no place for lyrics or artwork. Version 1.1 (v1 at 2) holds track 5 but not the total in
    // 5 of 12, and version 1.0 (v1 at 1) holds no track number. With neither tag chosen the panel
    // asks even when the fields are empty.
    const struct {
        int v1, v2;
        const char *lyrics, *track, *total;
        bool artwork;
        const char* question; // nullptr: none
    } cases[] = {
        {0, 0, "", "", "", false, "kMsgTitleNoTagsSpecifiedKey"},
        {2, 2, "words", "5", "12", true, nullptr},
        {1, 0, "words", "", "", false, "kMsgTitleLyricsNotSupportedKey"},
        {2, 0, "", "", "", true, "kMsgTitleLyricsNotSupportedKey"},
        {2, 0, "", "5", "", false, nullptr},
        {2, 0, "", "5", "12", false, "kMsgTitleTrackNotSupportedKey"},
        {1, 0, "", "5", "", false, "kMsgTitleTrackNotSupportedKey"},
        {1, 0, "", "", "", false, nullptr},
    };
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v1 << " " << c.v2 << " " << c.lyrics << " " << c.track);
        // No activated signal is sent here, unlike in the tests with a choose helper: OKToSaveFile
        // has to go by what the controls hold when it is called.
        panel->popupButtonIDv1()->setCurrentIndex(c.v1);
        panel->popupButtonIDv2()->setCurrentIndex(c.v2);
        lyrics->setPlainText(QString::fromLatin1(c.lyrics));
        SetControlStringValue(panel->findChild<QLineEdit*>(QStringLiteral("textFieldTrackNumber")), c.track);
        SetControlStringValue(panel->findChild<QLineEdit*>(QStringLiteral("textFieldTotalTracks")), c.total);
        panel->imageViewArtwork1()->setImage(c.artwork ? image : QImage());
        // Runs each row with both answers: 1 is Continue and lets the save go on, 0 is Change
        // Setup and stops it. A row without a question must return true both times and use up
        // neither answer.
        for (int answer : {1, 0}) {
            ScriptedPrompter prompter({answer});
            EXPECT_EQ(panel->OKToSaveFile(), !c.question || answer == 1);
            // Fatal on purpose, since first() below must not be called on an empty list.
            ASSERT_EQ(prompter.questions().size(), c.question ? 1 : 0);
            if (c.question) {
                EXPECT_EQ(prompter.questions().first().title, LocalizedString(c.question));
                EXPECT_EQ(prompter.questions().first().defaultButton, LocalizedString("kContinueKey"));
                EXPECT_EQ(prompter.questions().first().alternateButton, LocalizedString("kChangeSetupKey"));
            }
        }
    }
}

// Typed lyrics together with an ID3v1-only choice bring up the question. Change Setup must leave
// the file as it was, byte for byte; Continue writes the ID3v1 tag and drops the ID3v2 one.
TEST_F(QuickEditPanelsTest, ContinueWithID3v1OnlyRemovesTheID3v2Tag)
{
    const QString mp3 = Make(MediaKind::MP3v23, "v1only.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QByteArray original = ReadBytes(mp3);
    auto document = Open(mp3);
    auto* panel = PanelOf<SubViewMP3File>(document);
    ASSERT_TRUE(panel);
    QTest::keyClicks(panel->findChild<QPlainTextEdit*>(QStringLiteral("textViewLyrics")), QStringLiteral("words"));
    const auto choose = [](QComboBox* popUp, int index) {
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
    };
    choose(panel->popupButtonIDv2(), 0);
    choose(panel->popupButtonIDv1(), 2);
    {
        ScriptedPrompter changeSetup({0});
        document->saveDocument(nullptr);
        EXPECT_EQ(changeSetup.questions().size(), 1);
        EXPECT_EQ(ReadBytes(mp3), original);
    }
    const QString audio = DecodedAudioMD5(mp3);
    // No list of answers this time, only the value 1, Continue, to reply with.
    ScriptedPrompter proceed({}, 1);
    document->saveDocument(nullptr);
    // mutagen falls back to the ID3v1 tag when there is no ID3v2 tag.
    const QVariantMap read = ReadTagsWithMutagen(mp3);
    EXPECT_EQ(read.value("id3version").toList().value(0).toInt(), 1);
    // ID3v1 has just 30 bytes for a title, so this comparison needs a default title that fits.
    EXPECT_EQ(MutagenText(read, QStringLiteral("TIT2")), DefaultMediaTags().value("title"));
    // An ID3v2 tag at the front starts with "ID3", and an ID3v1 tag is the last 128 bytes of the
    // file, starting with "TAG". Looking at the raw bytes shows the change without relying on any
    // tag reader.
    EXPECT_NE(ReadBytes(mp3).left(3), QByteArray("ID3"));
    EXPECT_EQ(ReadBytes(mp3).right(128).left(3), QByteArray("TAG"));
    EXPECT_EQ(DecodedAudioMD5(mp3), audio);
}

TEST_F(QuickEditPanelsTest, TabsAreRememberedPerKindOfPanel)
{
    const QString mp3 = Make(MediaKind::MP3v23, "tabs.mp3");
    const QString wav = Make(MediaKind::WAV, "tabs.wav");
    if (mp3.isEmpty() || wav.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    {
        auto document = Open(mp3);
        auto* tabs = PanelOf<SubViewMP3File>(document)->findChild<QTabWidget*>(QStringLiteral("mp3InfoTabView"));
        tabs->setCurrentIndex(2);
        document->close();
    }
    {
        auto document = Open(wav);
        // Both panels name their tab widget mp3InfoTabView but store the choice under different
        // preference keys. The WAV panel must therefore open on tab 0 although the MP3 panel was
        // just left on tab 2, and its own change must not move the MP3 panel's tab.
        auto* tabs = PanelOf<SubViewIFFFile>(document)->findChild<QTabWidget*>(QStringLiteral("mp3InfoTabView"));
        EXPECT_EQ(tabs->currentIndex(), 0);
        tabs->setCurrentIndex(1);
        document->close();
    }
    auto document = Open(mp3);
    EXPECT_EQ(
        PanelOf<SubViewMP3File>(document)->findChild<QTabWidget*>(QStringLiteral("mp3InfoTabView"))->currentIndex(), 2);
    // The preference holds the object name of the tab, not its index, so reordering tabs keeps a
    // stored choice valid while renaming one loses it.
    EXPECT_EQ(NSUserDefaultsExtensions::stringForKey(QString::fromLatin1(kIFFInfoTabViewKey)),
              QStringLiteral("broadcastTab"));
    // A stored name that no tab has is skipped.
    document->close();
    // Set only after the document is closed, so that nothing the open panel stores can replace it.
    NSUserDefaultsExtensions::setObject(QStringLiteral("gone"), QString::fromLatin1(kMP3InfoTabViewKey));
    document = Open(mp3);
    EXPECT_EQ(
        PanelOf<SubViewMP3File>(document)->findChild<QTabWidget*>(QStringLiteral("mp3InfoTabView"))->currentIndex(), 0);
}

// ---- MP4 ----

TEST_F(QuickEditPanelsTest, AtomDumpListsEveryAtomOnce)
{
    const QString m4a = Make(MediaKind::M4A, "dump.m4a");
    if (m4a.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QByteArray bytes = ReadBytes(m4a);
    // An MP4 atom starts with a four-byte big-endian size followed by its four-letter type, which
    // is why the name stands at offset 4 and the size is read from offset 0.
    ASSERT_EQ(bytes.mid(4, 4), QByteArray("ftyp"));
    const int ftypSize = static_cast<int>(qFromBigEndian<quint32>(bytes.constData()));
    auto wrapper = Read(m4a);
    const QString dump = DumpMP4AtomsToString(wrapper->mediaFileRef()->mp4);
    const QStringList lines = dump.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("-- MP4 Atoms --"));
    EXPECT_EQ(lines[1], QString());
    // The stored size counts the eight bytes of size and type, so the content is eight less. An
    // ftyp atom of 28 bytes would be listed as 28/20, at offset +0 because it is the first in the
    // file.
    EXPECT_EQ(lines[2], QStringLiteral("ftyp, +0, %1/%2 total/content bytes").arg(ftypSize).arg(ftypSize - 8));
    // The first row of the hex listing starts with the content, so it is compared with the bytes
    // from offset 8, after the atom's header. Four bytes make one group of eight capital digits.
    EXPECT_TRUE(
        lines[3].startsWith(QStringLiteral("  0000: ") + QString::fromLatin1(bytes.mid(8, 4).toHex().toUpper())))
        << lines[3].toStdString();
    const int moov = static_cast<int>(lines.indexOf(QRegularExpression(QStringLiteral("^moov, .*"))));
    ASSERT_GT(moov, 0);
    // moov only contains other atoms, so it has no hex rows of its own and its first child must
    // follow on the very next line.
    EXPECT_TRUE(lines[moov + 1].startsWith(QStringLiteral("mvhd, "))) << lines[moov + 1].toStdString();
    // The panel's method needs no open document, just a wrapper, and must return the same text as
    // the dump function.
    EXPECT_EQ(SubViewMP4File().getStringRepresentationOfMediaFileData(wrapper.get()), dump);
}

TEST_F(QuickEditPanelsTest, MP4TabsAndDivider)
{
    const QString m4a = Make(MediaKind::M4A, "tabs.m4a");
    if (m4a.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // One unknown name affects both tab widgets: although "fileTab" is a valid choice, the second
    // widget is expected on tab 0 as well. Once the key with the unknown name is removed, the same
    // "fileTab" is applied.
    NSUserDefaultsExtensions::setObject(QStringLiteral("gone"), QString::fromLatin1(kTabViewArtworkLyricsKey));
    NSUserDefaultsExtensions::setObject(QStringLiteral("fileTab"), QString::fromLatin1(kTabViewMP4InformationKey));
    auto document = Open(m4a);
    auto* panel = PanelOf<SubViewMP4File>(document);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->findChild<QTabWidget*>(QStringLiteral("tabViewArtworkLyrics"))->currentIndex(), 0);
    EXPECT_EQ(panel->findChild<QTabWidget*>(QStringLiteral("tabViewMP4Information"))->currentIndex(), 0);
    document->close();
    NSUserDefaultsExtensions::removeObjectForKey(QString::fromLatin1(kTabViewArtworkLyricsKey));
    // Set again because a document was open since the first time and may have stored its own tab
    // under this key.
    NSUserDefaultsExtensions::setObject(QStringLiteral("fileTab"), QString::fromLatin1(kTabViewMP4InformationKey));
    document = Open(m4a);
    panel = PanelOf<SubViewMP4File>(document);
    EXPECT_EQ(panel->findChild<QTabWidget*>(QStringLiteral("tabViewMP4Information"))->currentWidget()->objectName(),
              QStringLiteral("fileTab"));

    // The left side keeps at least 125 and the right side 150, whatever position is proposed: 10
    // is raised to 125, and on a panel 700 wide the upper limit would be 550. The same limits must
    // then hold when the splitter itself is given extreme sizes.
    EXPECT_EQ(panel->splitViewConstrainMinCoordinate(10, 0), 125.0);
    EXPECT_EQ(panel->splitViewConstrainMaxCoordinate(900, 0), panel->width() - 150.0);
    QSplitter* split = panel->splitView();
    split->setSizes({10, split->width()});
    EXPECT_EQ(split->sizes().first(), 125);
    split->setSizes({split->width(), 10});
    EXPECT_EQ(split->sizes().first(), panel->width() - 150);
}

// ---- Ogg Vorbis and FLAC ----

TEST_F(QuickEditPanelsTest, OggDumpListsTheCommentsAsStored)
{
    const QString ogg = Make(MediaKind::Ogg, "dump.ogg");
    if (ogg.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // Removes what the encoder wrote and stores two known comments, so that the number of lines
    // and their order in the dump are fixed.
    ASSERT_TRUE(RunMutagen(QStringLiteral("import sys\nfrom mutagen.oggvorbis import OggVorbis\nf = "
                                          "OggVorbis(sys.argv[1])\nf.delete()\nf['ARTIST'] = 'Band'\nf['TITLE'] = "
                                          "'Song'\nf.save()\n"),
                           ogg));
    SubViewOggVorbisFile panel;
    auto wrapper = Read(ogg);
    const QStringList lines = panel.getStringRepresentationOfMediaFileData(wrapper.get()).split(QLatin1Char('\n'));
    // One leading line, the two comments, and an empty string that split leaves after the final
    // newline. The leading line is only required to have some text.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_FALSE(lines[0].isEmpty());
    EXPECT_EQ(lines[1], QStringLiteral("ARTIST=Band"));
    EXPECT_EQ(lines[2], QStringLiteral("TITLE=Song"));
    EXPECT_EQ(lines[3], QString());

    // Saving no comments at all makes the dump fall back to the standard message. The file is read
    // anew afterwards, since the wrapper above was made before this change.
    ASSERT_TRUE(RunMutagen(
        QStringLiteral("import sys\nfrom mutagen.oggvorbis import OggVorbis\nf = OggVorbis(sys.argv[1])\nf.delete()\n"),
        ogg));
    EXPECT_EQ(panel.getStringRepresentationOfMediaFileData(Read(ogg).get()),
              LocalizedString(kNoDataDumpForFileTypeKey));
}

TEST_F(QuickEditPanelsTest, FLACCoverRemovedKeepsThePanelUntilRevert)
{
    const QString flac = Make(MediaKind::FLAC, "cover.flac");
    if (flac.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    {
        auto document = Open(flac);
        // A FLAC file without a cover gets the same panel as Ogg Vorbis. The artwork panel is
        // chosen at load time, when the file holds a picture.
        EXPECT_EQ(document->currentSubView()->className(), QStringLiteral("SubViewOggVorbisFile"));
        EXPECT_EQ(document->ui()->textViewDataDump->toPlainText(), LocalizedString(kNoDataDumpForFileTypeKey));
        document->close();
    }
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    {
        auto wrapper = Read(flac);
        // The cover is put into the file behind the panels, through a wrapper of its own, so the
        // next open finds a file that already has artwork.
        ASSERT_EQ(wrapper->setMediaFileArtworkImage(image, kMediaFileDataIDArtwork, false), noErr);
        ASSERT_EQ(wrapper->update(0), noErr);
    }
    const QString audio = DecodedAudioMD5(flac);
    auto document = Open(flac);
    ASSERT_EQ(document->currentSubView()->className(), QStringLiteral("SubViewFLACArtworkFile"));
    SaveScreenshot(document->window(), QStringLiteral("SubViewFLACArtworkFile"));
    EXPECT_TRUE(document->currentSubView()->imageViewArtwork1()->hasImage());
    document->currentSubView()->deleteArtwork(nullptr);
    EXPECT_TRUE(document->isDocumentEdited());
    document->saveDocument(nullptr);
    EXPECT_TRUE(Read(flac)->mediaFileDataForID(kMediaFileDataIDArtwork).isEmpty());
    EXPECT_EQ(DecodedAudioMD5(flac), audio);
    // The save removed the cover, but the panel on screen stays until the file is loaded again;
    // only Revert makes the choice anew. currentSubView() is asked for each time, because a panel
    // pointer kept from before the Revert would belong to the replaced panel.
    EXPECT_EQ(document->currentSubView()->className(), QStringLiteral("SubViewFLACArtworkFile"));
    document->revertButtonClicked();
    // The panel changes only after the deferred work has run, so the check that follows depends on
    // this call.
    RunDeferred();
    EXPECT_EQ(document->currentSubView()->className(), QStringLiteral("SubViewOggVorbisFile"));
}

// ---- IFF ----

TEST_F(QuickEditPanelsTest, BroadcastWaveFieldsShowAndSaveApart)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg missing";
    const QString wav = dir_.filePath("bext.wav");
    int status = -1;
    // ffmpeg writes the broadcast chunk only with write_bext switched on, and fills it from the
    // metadata given here. The values come back in the field checks below, so both places must be
    // changed together.
    RunProgram(QStringLiteral("/usr/bin/ffmpeg"),
               {"-nostdin",
                "-loglevel",
                "error",
                "-y",
                "-f",
                "lavfi",
                "-i",
                "sine=duration=0.5",
                "-c:a",
                "pcm_s16le",
                "-write_bext",
                "1",
                "-metadata",
                "description=Take one",
                "-metadata",
                "originator=Desk",
                "-metadata",
                "originator_reference=REF42",
                "-metadata",
                "origination_date=2020-01-02",
                "-metadata",
                "origination_time=10:11:12",
                "-metadata",
                "coding_history=A=PCM",
                wav},
               &status);
    ASSERT_EQ(status, 0);
    // Registers length and size with the fake player, as this file did not come from Make.
    players_.addMedia(wav, {.durationMs = 500, .size = QSize()});
    auto document = Open(wav);
    auto* panel = PanelOf<SubViewIFFFile>(document);
    ASSERT_TRUE(panel);
    panel->findChild<QTabWidget*>(QStringLiteral("mp3InfoTabView"))->setCurrentIndex(1);
    SaveScreenshot(document->window(), QStringLiteral("SubViewIFFFile"));
    EXPECT_EQ(Text(panel, "textFieldBWFDescription"), QStringLiteral("Take one"));
    EXPECT_EQ(Text(panel, "textFieldBWFOriginator"), QStringLiteral("Desk"));
    EXPECT_EQ(Text(panel, "textFieldBWFOriginatorRef"), QStringLiteral("REF42"));
    EXPECT_EQ(Text(panel, "textFieldBWFOriginatorDate"), QStringLiteral("2020-01-02"));
    EXPECT_EQ(Text(panel, "textFieldBWFOriginatorTime"), QStringLiteral("10:11:12"));
    EXPECT_TRUE(Text(panel, "textFieldBWFCodingHistory").startsWith(QStringLiteral("A=PCM")));
    // Lists the file's tags as ffprobe sees them, once before and once after the save, as an
    // independent view of the broadcast fields.
    const auto probe = [&wav]() {
        int probeStatus = -1;
        return QString::fromUtf8(RunProgram(QStringLiteral("/usr/bin/ffprobe"),
                                            {"-v", "error", "-show_entries", "format_tags", "-of", "default", wav},
                                            &probeStatus));
    };
    const QString before = probe();
    const QString audio = DecodedAudioMD5(wav);
    Type(panel, "textFieldBWFDescription", QStringLiteral("Take two"));
    document->saveDocument(nullptr);
    QString after = probe();
    // ffprobe names the description "comment".
    EXPECT_TRUE(after.contains(QStringLiteral("TAG:comment=Take two"))) << after.toStdString();
    // Undoes the one intended change in the text, so that the two listings can be compared as a
    // whole. Any other field the save had altered, lost or added would show as a difference.
    after.replace(QStringLiteral("Take two"), QStringLiteral("Take one"));
    EXPECT_EQ(after, before);
    EXPECT_EQ(DecodedAudioMD5(wav), audio);
}

// ---- EXIF ----

TEST_F(QuickEditPanelsTest, EXIFRowsSortAndCopy)
{
    const QString photo = Fixture("exif/Canon_40D.jpg");
    if (photo.isEmpty())
        GTEST_SKIP() << "fixtures missing";
    auto document = Open(photo);
    auto* panel = PanelOf<SubViewEXIFFile>(document);
    ASSERT_TRUE(panel);
    SaveScreenshot(document->window(), QStringLiteral("SubViewEXIFFile"));
    // The panel never agrees to a save: photo data is shown, not edited.
    EXPECT_FALSE(panel->OKToSaveFile());
    EXPECT_TRUE(panel->imageViewArtwork1()->hasImage());
    ObjectTableDataSource* rows = panel->objectTableDataSourceEXIF();

    QStringList expected;
    EXIFNameValueList* list = nullptr;
    // The list outlives the temporary wrapper it was copied from. It belongs to the caller, so it
    // has to be freed below, after its strings have been copied into expected.
    ASSERT_EQ(EXIFNameValueListCopy(Read(photo)->mediaFileRef()->exif, &list), noErr);
    for (const EXIFNameValueList* entry = list; entry; entry = entry->next)
        expected << QString::fromUtf8(entry->name) + QLatin1Char('=') + QString::fromUtf8(entry->value);
    EXIFNameValueListFree(list);
    QStringList shown;
    for (int row = 0; row < rows->count(); ++row)
        shown << rows->itemObject(row, "tag").toString() + QLatin1Char('=') + rows->itemObject(row, "data").toString();
    EXPECT_EQ(shown, expected);
    int status = -1;
    // With -s3 exiftool prints bare values, one to a line, so each line can be looked up in the
    // data column. This checks the rows against a reader other than our own.
    const QString exiftool =
        QString::fromUtf8(RunProgram(QStringLiteral("/usr/bin/exiftool"), {"-s3", "-Make", "-Model", photo}, &status));
    for (const QString& value : exiftool.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_GE(rows->findItemObjectRow(value.trimmed(), "data"), 0) << value.toStdString();

    // Three rows selected from the bottom up copy in row order.
    AlternatingTableView* table = panel->tableViewEXIFData();
    // Select adds to the selection instead of replacing it, so all three rows stay chosen.
    for (int row : {4, 0, 2})
        table->selectionModel()->select(rows->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    panel->copy(nullptr);
    QString lines;
    for (int row : {0, 2, 4})
        lines += rows->itemObject(row, "tag").toString() + ": " + rows->itemObject(row, "data").toString() + "\n";
    EXPECT_EQ(QApplication::clipboard()->text(), lines);

    // A click on the data header sorts by value.
    emit table->horizontalHeader()->sectionClicked(1);
    QStringList values;
    for (int row = 0; row < rows->count(); ++row)
        values << rows->itemObject(row, "data").toString();
    // is_sorted fails only where a value is less than the one before it, so equal neighbours are
    // fine. The order expected is QString's plain, case-sensitive one, in which "10" comes before
    // "9".
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end(),
                               [](const QString& a, const QString& b) { return a.compare(b) < 0; }));
}

TEST_F(QuickEditPanelsTest, EXIFWithoutEntriesShowsThePictureSize)
{
    const QString jpeg = dir_.filePath("plain.jpg");
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    ASSERT_TRUE(photo.save(jpeg, "JPEG"));
    // The tag library opens no photo whose EXIF block has no entries, so the rows are asked for
    // directly.
    SubViewEXIFFile panel;
    // A null path must be accepted and add no rows: the count of exactly 2 after the next call
    // would show any that it had left behind.
    panel.loadExtraQuickTimeDataForFileAtPath(nullptr);
    panel.loadExtraQuickTimeDataForFileAtPath(NativePathBytes(jpeg).constData());
    ObjectTableDataSource* rows = panel.objectTableDataSourceEXIF();
    ASSERT_EQ(rows->count(), 2);
    EXPECT_EQ(rows->itemObject(0, "tag").toString(), LocalizedString("kWidthKey"));
    EXPECT_EQ(rows->itemObject(0, "data").toString(), QStringLiteral("64"));
    EXPECT_EQ(rows->itemObject(1, "tag").toString(), LocalizedString("kHeightKey"));
    EXPECT_EQ(rows->itemObject(1, "data").toString(), QStringLiteral("48"));
}

// ---- saving: the file changed on disk, other failures ----

// The three roads to a save: the Save button, Save in the close question, Save in the quit
// question. Each answers whether the window closed, or the quit went on.
enum class SaveRoad { kSaveButton, kCloseQuestion, kQuitQuestion };

// Takes one of the three roads and returns once its questions are answered. The close and quit
// roads first ask whether to save, so their scripts need an extra 1, Save, in front of the answers
// meant for later questions.
bool SaveBy(SaveRoad road, QuickEditDocument* document)
{
    switch (road) {
    case SaveRoad::kSaveButton:
        document->ui()->buttonSave->click();
        RunDeferred();
        // The button saves and leaves the window open, so there is no closing to report.
        return false;
    case SaveRoad::kCloseQuestion:
        document->window()->close();
        return document->isClosed();
    case SaveRoad::kQuitQuestion:
        return DocumentOpener::sharedDocumentOpener()->reviewUnsavedDocumentsBeforeQuit();
    }
    return false;
}

// Titles in the order in which they were asked, so a test can compare the whole run of questions
// at once or count a single one.
QStringList TitlesAsked(const ScriptedPrompter& prompter)
{
    QStringList titles;
    for (const ScriptedPrompter::Question& question : prompter.questions())
        titles << question.title;
    return titles;
}

// After the file was touched (its times set, as another program's write sets them), every road
// to a save asks first; Save Anyway writes, Revert shows the file, Cancel keeps window and edit.
TEST_F(QuickEditPanelsTest, ASaveOfAFileTouchedOnDiskAsksFirstOnEveryRoad)
{
    const QString made = Make(MediaKind::MP3v23, "made.mp3");
    if (made.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QString original = DefaultMediaTags().value("title");
    int number = 0;
    for (const SaveRoad road : {SaveRoad::kSaveButton, SaveRoad::kCloseQuestion, SaveRoad::kQuitQuestion}) {
        // The answers to the changed-on-disk question. Each pairing with a road gets its own copy
        // of the file, so no earlier save, time stamp or open document can affect it.
        for (const int answer : {1, 0, -1}) { // Save Anyway, Revert, Cancel
            SCOPED_TRACE(testing::Message() << "road " << int(road) << ", answer " << answer);
            const QString mp3 = dir_.filePath(QStringLiteral("touched%1.mp3").arg(number++));
            ASSERT_TRUE(QFile::copy(made, mp3));
            auto document = Open(mp3);
            auto* panel = PanelOf<SubViewMP3File>(document);
            ASSERT_TRUE(panel);
            document->showWindows();
            Type(panel, "textFieldTitle", QStringLiteral("Mine"));
            // Access and write time are both set to a fixed moment that differs from the fresh
            // copy's. The content stays as it is, so it is the times alone that make the document
            // ask.
            const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(0, utimensat(AT_FDCWD, NativePathBytes(mp3).constData(), times, 0));

            // On the button road the changed-on-disk question is the first one. On the other two
            // roads the save question comes before it and is answered with 1, Save.
            ScriptedPrompter prompter(road == SaveRoad::kSaveButton ? std::deque<int>{answer}
                                                                    : std::deque<int>{1, answer});
            const bool ended = SaveBy(road, document.get());
            const QStringList titles = TitlesAsked(prompter);
            EXPECT_EQ(1, titles.count(LocalizedString("kFileChangedOnDiskTitleKey").arg(QFileInfo(mp3).fileName())))
                << titles.join('\n').toStdString();
            EXPECT_FALSE(titles.contains(LocalizedString("kSavingFileChangesErrorTitleKey")))
                << prompter.questions().last().text.toStdString();
            EXPECT_EQ(answer == 1 ? QStringLiteral("Mine") : original,
                      MutagenText(ReadTagsWithMutagen(mp3), QStringLiteral("TIT2")));
            // Save Anyway stored the edit and Revert dropped it; after Cancel it is still open.
            EXPECT_EQ(answer == -1, document->isDocumentEdited());
            // Only Save Anyway lets the window close or the quit go on. Revert stops both, so the
            // user sees the file's own values first.
            EXPECT_EQ(road != SaveRoad::kSaveButton && answer == 1, ended);
            // The field is read only while the document is open, since the panel goes with it.
            // Revert must show the original title; Save Anyway and Cancel leave "Mine".
            if (!document->isClosed()) {
                EXPECT_EQ(answer == 0 ? original : QStringLiteral("Mine"), Text(panel, "textFieldTitle"));
            }
            document->close();
        }
    }
}

// Revert in that question keeps the document on its file: its title stays, the next save writes as
// any save does, and a later change on disk asks again.
TEST_F(QuickEditPanelsTest, RevertKeepsTheDocumentOnItsFileForTheNextSaves)
{
    const QString mp3 = Make(MediaKind::MP3v23, "reverted.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    auto document = Open(mp3);
    auto* panel = PanelOf<SubViewMP3File>(document);
    ASSERT_TRUE(panel);
    document->showWindows();
    const QString name = QFileInfo(mp3).fileName();
    const QString asked = LocalizedString("kFileChangedOnDiskTitleKey").arg(name);
    // Gives the file a new write time without changing its content. Each call in this test needs
    // another number of seconds, or the second change could not be told from the first.
    auto touch = [&](time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        return utimensat(AT_FDCWD, NativePathBytes(mp3).constData(), times, 0) == 0;
    };
    Type(panel, "textFieldTitle", QStringLiteral("Dropped"));
    ASSERT_TRUE(touch(1000000000));
    {
        ScriptedPrompter prompter({0}); // Revert
        document->saveDocument(nullptr);
        EXPECT_EQ(QStringList{asked}, TitlesAsked(prompter));
    }
    EXPECT_EQ(mp3, document->currentFilePath());
    EXPECT_EQ(name, document->window()->windowTitle());
    EXPECT_EQ(DefaultMediaTags().value("title"), Text(panel, "textFieldTitle"));
    EXPECT_FALSE(document->isDocumentEdited());

    // A plain save, then one over another change on disk (asked again; Save Anyway).
    for (const bool changedAgain : {false, true}) {
        SCOPED_TRACE(changedAgain ? "changed again" : "plain save");
        const QString title = changedAgain ? QStringLiteral("Second") : QStringLiteral("First");
        Type(panel, "textFieldTitle", title);
        if (changedAgain) {
            ASSERT_TRUE(touch(1100000000));
        }
        // In the plain round the answer stays unused, and the empty list of titles below confirms
        // that nothing was asked.
        ScriptedPrompter prompter({1});
        document->saveDocument(nullptr);
        EXPECT_EQ(changedAgain ? QStringList{asked} : QStringList{}, TitlesAsked(prompter));
        EXPECT_EQ(title, MutagenText(ReadTagsWithMutagen(mp3), QStringLiteral("TIT2")));
        EXPECT_FALSE(document->isDocumentEdited());
        EXPECT_EQ(name, document->window()->windowTitle());
    }
    SaveScreenshot(document->window(), QStringLiteral("QuickEditDocument-AfterRevert"));
    document->close();
}

// Revert, by the window's button and by the menu's Revert Tags to Saved, asks to confirm when the
// file has edits, never to save them. Revert reads the file again: the field shows the file's
// value, the file is as it was, the document is clean and closes without a question. Cancel keeps
// the edit. A file that is gone says so, and the edit stays.
TEST_F(QuickEditPanelsTest, RevertAsksToConfirmAndReadsTheFileAgain)
{
    const QString made = Make(MediaKind::MP3v23, "revert.mp3");
    if (made.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QString original = DefaultMediaTags().value("title");
    // One way to call Revert: from where, with which answer, and whether the file has been deleted
    // since it was opened.
    struct Case {
        const char* what;
        bool byMenu;
        int answer; // 1 Revert, 0 Cancel
        bool fileGone;
    };
    const Case cases[] = {
        {"button, Revert", false, 1, false},
        {"button, Cancel", false, 0, false},
        {"menu, Revert", true, 1, false},
        {"menu, Cancel", true, 0, false},
        {"button, Revert, file gone", false, 1, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString mp3 = dir_.filePath(QStringLiteral("revert%1.mp3").arg(number++));
        ASSERT_TRUE(QFile::copy(made, mp3));
        // Kept to show at the end that neither Revert nor Cancel writes to the file, compared byte
        // for byte.
        const QByteArray before = ReadBytes(mp3);
        auto document = Open(mp3);
        auto* panel = PanelOf<SubViewMP3File>(document);
        ASSERT_TRUE(panel);
        document->showWindows();
        Type(panel, "textFieldTitle", QStringLiteral("Mine"));
        ASSERT_TRUE(document->isDocumentEdited());
        if (c.fileGone) {
            ASSERT_TRUE(QFile::remove(mp3));
        }
        {
            ScriptedPrompter prompter({c.answer});
            if (c.byMenu) {
                QAction* revert = MainMenu::findAction(document->window()->findChild<QMenuBar*>(),
                                                       QStringLiteral("kMenuRevertTagsKey"));
                ASSERT_TRUE(revert);
                revert->trigger();
            } else {
                QTest::mouseClick(document->ui()->buttonRevert, Qt::LeftButton);
            }
            // Lets the work that the click or menu action put off finish before the questions are
            // counted.
            RunDeferred();
            // A missing file does not change the first question. The failure to open comes up as a
            // second one, after Revert has been confirmed.
            QStringList asked{LocalizedString("kRevertChangesTitleKey")};
            if (c.fileGone)
                asked << LocalizedString("kOpeningFileErrorTitleKey");
            EXPECT_EQ(asked, TitlesAsked(prompter));
            ASSERT_FALSE(prompter.questions().isEmpty());
            const ScriptedPrompter::Question& question = prompter.questions().first();
            EXPECT_EQ(LocalizedString("kRevertChangesExplanationKey"), question.text);
            EXPECT_EQ(LocalizedString("kRevertKey"), question.defaultButton);
            EXPECT_EQ(LocalizedString("kCancelKey"), question.alternateButton);
            // No third button: the user can revert or cancel, and is not offered a save here.
            EXPECT_TRUE(question.otherButton.isEmpty());
        }
        // Only a confirmed Revert with the file still there counts. Confirming with the file gone
        // must end like Cancel: the field keeps "Mine" and the document stays edited.
        const bool reverted = c.answer == 1 && !c.fileGone;
        EXPECT_EQ(reverted ? original : QStringLiteral("Mine"), Text(panel, "textFieldTitle"));
        EXPECT_EQ(!reverted, document->isDocumentEdited());
        if (reverted && !c.byMenu)
            SaveScreenshot(document->window(), QStringLiteral("QuickEditDocument-Reverted"));
        // Closing: nothing is asked of a reverted document; an edited one asks to save (Cancel).
        ScriptedPrompter closing({-1});
        document->window()->close();
        EXPECT_EQ(reverted, document->isClosed());
        EXPECT_EQ(reverted ? QStringList() : QStringList{LocalizedString("kSaveChangesTitleKey")},
                  TitlesAsked(closing));
        if (!c.fileGone) {
            EXPECT_EQ(before, ReadBytes(mp3)) << "the file is as it was";
        }
        document->close();
    }
}

// A save refused for another reason says so with its cause on every road, and keeps the window
// and the edit; a quit stops.
TEST_F(QuickEditPanelsTest, ASaveRefusedForAnotherReasonNamesItsCause)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg missing";
    // One reason for a refusal: how to bring it about in a freshly made file, and the sentence the
    // message must then contain.
    struct Case {
        const char* what;
        bool needsUser;                            // a permission that root passes by
        std::function<bool(const QString&)> spoil; // makes the made file one the save is refused for
        const char* causeKey;                      // the cause in words the message must hold
    };
    const Case cases[] = {
        {"read-only file", true, [](const QString& file) { return QFile::setPermissions(file, QFile::ReadOwner); },
         "kStatusCauseNoPermissionKey"},
        // An ID3v2.3 title frame that claims more bytes than the tag holds: the writer will not
        // rewrite a tag it could not read whole.
        {"tag that cannot be rewritten", false,
         [](const QString& file) {
             // A 16-byte frame: the name TIT2, the size 0x000003E8, which claims 1000 bytes, two
             // flag bytes, then only six bytes of content, an encoding byte and "Title". The
             // explicit lengths are needed because the literals hold zero bytes, at which a
             // QByteArray made from a plain C string would stop.
             const QByteArray frame = QByteArray("TIT2\x00\x00\x03\xe8\x00\x00", 10) + QByteArray("\x00Title", 6);
             const int size = int(frame.size());
             // An ID3v2 tag stores its size in four bytes of seven bits each, with the top bit
             // left clear. The 16 bytes of the frame become 0, 0, 0, 16, so the tag itself ends
             // correctly and only the frame inside it claims too much.
             const QByteArray header = QByteArray("ID3\x03\x00\x00", 6) + char((size >> 21) & 127) +
                                       char((size >> 14) & 127) + char((size >> 7) & 127) + char(size & 127);
             const QByteArray audio = ReadBytes(file);
             // Skips the tag the file already has: ten bytes of header plus the size, put back
             // together from seven bits per byte. Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so
             // the audio starts at 267. Without a tag it starts at 0.
             const int audioStart =
                 audio.startsWith("ID3")
                     ? 10 + ((audio[6] & 127) << 21 | (audio[7] & 127) << 14 | (audio[8] & 127) << 7 | (audio[9] & 127))
                     : 0;
             return WriteBytes(file, header + frame + audio.mid(audioStart));
         },
         "kStatusCauseTagNotRewritableKey"},
    };
    int number = 0;
    for (const Case& c : cases) {
        // Root is not held back by file permissions, so the save would succeed and the row would
        // fail for no good reason.
        if (c.needsUser && geteuid() == 0)
            continue; // root writes a read-only file
        for (const SaveRoad road : {SaveRoad::kSaveButton, SaveRoad::kCloseQuestion, SaveRoad::kQuitQuestion}) {
            SCOPED_TRACE(testing::Message() << c.what << ", road " << int(road));
            // Each pairing of cause and road gets a newly made file, since spoil changes it for
            // good.
            const QString mp3 = Make(MediaKind::MP3v23, QStringLiteral("refused%1.mp3").arg(number++));
            ASSERT_FALSE(mp3.isEmpty());
            ASSERT_TRUE(c.spoil(mp3));
            auto document = Open(mp3);
            auto* panel = PanelOf<SubViewMP3File>(document);
            ASSERT_TRUE(panel);
            document->showWindows();
            Type(panel, "textFieldArtist", QStringLiteral("Mine"));
            // On the close and quit roads the first 1 answers Save and the second dismisses the
            // error message. The button road goes straight to the error.
            ScriptedPrompter prompter({1, 1});
            EXPECT_FALSE(SaveBy(road, document.get()));
            // The status kept by the document is the source for the checks below: the message must
            // be the one built from exactly this status and this path.
            const OSStatus cause = document->lastSaveStatus();
            EXPECT_NE(noErr, cause);
            ASSERT_FALSE(prompter.questions().isEmpty());
            const ScriptedPrompter::Question& shown = prompter.questions().last();
            EXPECT_EQ(LocalizedString("kSavingFileChangesErrorTitleKey"), shown.title);
            EXPECT_EQ(SavingFileChangesErrorText(cause, mp3), shown.text);
            // One neutral sentence, then the cause: no guess at it in between.
            const QString neutral = LocalizedString("kSavingFileChangesErrorExplanationKey");
            EXPECT_EQ(1, neutral.count(QLatin1Char('.'))) << neutral;
            EXPECT_TRUE(shown.text.startsWith(neutral + QStringLiteral("\n\n") +
                                              LocalizedString("kSavingFileChangesErrorCauseKey")
                                                  .arg(QString::fromStdString(StatusNameForMessage(cause)))))
                << shown.text;
            EXPECT_TRUE(shown.text.contains(QString::fromStdString(StatusNameForMessage(cause)))) << shown.text;
            // The cause in words, as the string table has it.
            EXPECT_TRUE(shown.text.contains(LocalizedString(c.causeKey))) << shown.text;
            EXPECT_FALSE(TitlesAsked(prompter).contains(
                LocalizedString("kFileChangedOnDiskTitleKey").arg(QFileInfo(mp3).fileName())));
            EXPECT_FALSE(document->isClosed());
            EXPECT_TRUE(document->isDocumentEdited());
            EXPECT_EQ(QStringLiteral("Mine"), Text(panel, "textFieldArtist"));
            document->close();
        }
    }
}

// A save of a file removed since it was opened names its status (not "Unknown error -43") and says
// in words that the file is gone; the window and the edit stay.
TEST_F(QuickEditPanelsTest, ASaveOfARemovedFileSaysTheFileIsGone)
{
    const QString mp3 = Make(MediaKind::MP3v23, "removed.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    auto document = Open(mp3);
    auto* panel = PanelOf<SubViewMP3File>(document);
    ASSERT_TRUE(panel);
    document->showWindows();
    Type(panel, "textFieldArtist", QStringLiteral("Mine"));
    ASSERT_TRUE(QFile::remove(mp3));
    ScriptedPrompter prompter({1});
    document->saveDocument(nullptr);
    // Exactly one question: a missing file must be reported as gone and not as changed on disk,
    // which would ask first.
    ASSERT_EQ(1, prompter.questions().size());
    const ScriptedPrompter::Question& shown = prompter.questions().last();
    EXPECT_EQ(LocalizedString("kSavingFileChangesErrorTitleKey"), shown.title);
    EXPECT_EQ(fnfErr, document->lastSaveStatus());
    // The message carries the status by name, and the sentence in words must be the last thing in
    // it.
    EXPECT_TRUE(shown.text.contains(LocalizedString("kSavingFileChangesErrorCauseKey").arg(QStringLiteral("fnfErr"))))
        << shown.text;
    EXPECT_TRUE(shown.text.endsWith(LocalizedString("kStatusCauseFileGoneKey"))) << shown.text;
    EXPECT_FALSE(shown.text.contains(QStringLiteral("Unknown error"))) << shown.text;
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_FALSE(QFile::exists(mp3)) << "nothing is written in the removed file's place";
    SaveScreenshot(document->window(), QStringLiteral("QuickEditDocument-RemovedFile"));
    document->close();
}

// A save refused for each cause the file shows (no permission, a file that cannot be read, a
// read-only file system, an immutable file, an Ogg file removed, a folder that takes no new file
// for a grown tag in MP3, MP4, FLAC and Ogg files; FLAC files among them) says that cause in words,
// never a system error's text, and so does the event log's line; the window and the edit stay.
TEST_F(QuickEditPanelsTest, ASaveRefusedSaysItsCauseInWords)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg missing";
    // The cases come from a shared list, and each one supplies its folder, file name, format, text
    // to type and way of causing the refusal. A new cause belongs in that list; this loop should
    // not need a branch for it unless the outcome differs.
    for (const SaveRefusalCase& c : SaveRefusalCases()) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(dir_.path()).mkpath(c.folder));
        const QString path = Make(c.ogg()    ? MediaKind::Ogg
                                  : c.mp4()  ? MediaKind::M4A
                                  : c.flac() ? MediaKind::FLAC
                                             : MediaKind::MP3v23,
                                  QString::fromStdString(c.fileName()));
        ASSERT_FALSE(path.isEmpty());
        // ready returns an empty string when the file could be prepared. Otherwise the text says
        // why, and EXPECT-style output prints it.
        ASSERT_EQ("", c.ready(NativePathBytes(path).toStdString()));
        // Taken after ready, so that changes made in preparing the file are part of the starting
        // state.
        const QByteArray before = ReadBytes(path);
        auto document = Open(path);
        ASSERT_TRUE(document && document->currentSubView());
        document->showWindows();
        // Longer than the artist it replaces: a file without padding is written anew.
        const QString typed = QString::fromStdString(c.typed("Mine, and longer"));
        Type(document->currentSubView(), "textFieldArtist", typed);
        ScriptedPrompter prompter({1});
        {
            // The scene covers just the save. It is destroyed at the end of the block, before the
            // file is read back and compared.
            SaveRefusalScene scene(dir_.path().toStdString(), path.toStdString());
            // Some causes cannot be produced on every machine or by every user. arm then returns
            // the reason, and only this case is left out; GTEST_SKIP here would end the whole test
            // and lose the cases after it.
            if (const std::string why = scene.arm(c.kind); !why.empty()) {
                std::cout << "[  SKIPPED ] " << c.what << ": " << why << std::endl;
                document->close();
                continue;
            }
            document->saveDocument(nullptr);
        }
        ASSERT_EQ(1, prompter.questions().size());
        const QString shown = prompter.questions().last().text;
        // The expected sentence is built by the shared helper, which gets the string lookup passed
        // in. The same sentence must end the message and appear in the log.
        const QString cause =
            CauseSentence(c, NativePathBytes(path).toStdString(), [](const char* key) { return LocalizedString(key); });
        EXPECT_TRUE(shown.endsWith(QLatin1Char(' ') + cause)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1String("Unknown error"))) << shown.toStdString();
        if (c.flac()) {
            EXPECT_EQ("", ChainStatusReadAsSystemError(shown.toStdString())) << shown.toStdString();
        }
        // The event log's line says the same.
        EXPECT_TRUE(log_->text().contains(QLatin1Char(' ') + cause)) << log_->text().toStdString();
        EXPECT_TRUE(document->isDocumentEdited());
        EXPECT_EQ(typed, Text(document->currentSubView(), "textFieldArtist"));
        // A refused save must not leave a half-written file behind. The comparison is with
        // armed(before) and not with before itself, so that what the scene does to the content is
        // allowed for. A removed file has nothing to compare and must simply not come back.
        if (c.kind != SaveRefusalKind::kFileGone)
            EXPECT_EQ(c.armed(before), ReadBytes(path)) << "the file is as it was";
        else
            EXPECT_FALSE(QFile::exists(path)) << "nothing is written in the removed file's place";
        if (c.kind == SaveRefusalKind::kImmutableFile)
            SaveScreenshot(document->window(), QStringLiteral("QuickEditDocument-ImmutableFile"));
        document->close();
    }
}

// ---- QuickTime ----

class QuickTimePanelTest : public QuickEditPanelsTest
{
  protected:
    // A movie with user data, 640 by 480, two seconds.
    QString MakeMovie(const QString& name)
    {
        // Made directly with ffmpeg, without Make, so it also has to register itself with the fake
        // player. An empty result means that ffmpeg failed, and callers must check for it.
        const QString movie = dir_.filePath(name);
        int status = -1;
        RunProgram(QStringLiteral("/usr/bin/ffmpeg"),
                   {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=640x480:d=2:r=5",
                    "-metadata", "title=Clip Title", "-metadata", "comment=Made here", "-c:v", "mjpeg", movie},
                   &status);
        if (status != 0)
            return {};
        players_.addMedia(movie, {.durationMs = 2000, .size = QSize(640, 480)});
        return movie;
    }

    // Patches the first track's size (16.16) and the movie's time scale and duration.
    static bool Patch(const QString& path, quint32 width, quint32 height, quint32 timeScale, quint32 duration)
    {
        QByteArray bytes = ReadBytes(path);
        // Finds the first place where the atom's name occurs in the raw bytes. The content follows
        // four bytes later and starts with a version byte, which is what the check below reads.
        const qsizetype tkhd = bytes.indexOf("tkhd");
        const qsizetype mvhd = bytes.indexOf("mvhd");
        // Only version 0 is handled, as version 1 stores longer times and so moves the fields
        // patched below.
        if (tkhd < 0 || mvhd < 0 || bytes[tkhd + 4] != 0 || bytes[mvhd + 4] != 0)
            return false;
        // Counted from the start of the content in version 0, the track header has the width at 76
        // and the height at 80, and the movie header has the time scale at 12 and the duration at
        // 16. All four are 32-bit big-endian numbers written over the old ones, so no atom changes
        // its size.
        qToBigEndian<quint32>(width, bytes.data() + tkhd + 4 + 76);
        qToBigEndian<quint32>(height, bytes.data() + tkhd + 4 + 80);
        qToBigEndian<quint32>(timeScale, bytes.data() + mvhd + 4 + 12);
        qToBigEndian<quint32>(duration, bytes.data() + mvhd + 4 + 16);
        return WriteBytes(path, bytes);
    }

    // Flattens the table to "attribute=data" strings in row order, so that a test can compare
    // several rows in one go.
    static QStringList Rows(SubViewQuickTimeFile* panel)
    {
        QStringList rows;
        ObjectTableDataSource* source = panel->objectTableDataSourceAttribute();
        for (int row = 0; row < source->count(); ++row)
            rows << source->itemObject(row, "attribute").toString() + QLatin1Char('=') +
                        source->itemObject(row, "data").toString();
        return rows;
    }
};

TEST_F(QuickTimePanelTest, ListsUserDataThenSizeAndDuration)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg missing";
    const QString movie = MakeMovie("clip.mov");
    ASSERT_FALSE(movie.isEmpty());
    auto document = Open(movie);
    auto* panel = PanelOf<SubViewQuickTimeFile>(document);
    ASSERT_TRUE(panel);
    SaveScreenshot(document->window(), QStringLiteral("SubViewQuickTimeFile"));
    EXPECT_FALSE(panel->OKToSaveFile());
    const QStringList rows = Rows(panel);
    ASSERT_GE(rows.size(), 4);
    EXPECT_TRUE(rows.filter(QStringLiteral("=Clip Title")).size() == 1) << rows.join(" | ").toStdString();
    const QString width = LocalizedString("kWidthKey"), height = LocalizedString("kHeightKey");
    const QString duration = LocalizedString("kDurationKey");
    // Width, height and duration come last, after a number of user data rows that depends on the
    // file. Counting from the end keeps the check independent of how many there are.
    EXPECT_EQ(rows.mid(rows.size() - 3),
              (QStringList{width + "=640", height + "=480",
                           duration + "=" + LocalizedString("kFormattedTimeKey").arg(0).arg("00").arg("02")}));
    EXPECT_EQ(panel->movieView()->movie(), movie);

    // Sizes are rounded, the duration is cut to whole seconds.
    const struct {
        // Sizes are 16.16 fixed point: 0x02808000 is 640.5 and rounds to 641, and 0x01E04000 is
        // 480.25 and rounds to 480. Durations are divided by the time scale: 3725000 / 1000 is
        // 3725 seconds, or 1:02:05, and 5990 / 100 is 59.9, cut to 59.
        quint32 width, height, timeScale, duration;
        const char *shownWidth, *shownHeight;
        // An h of -1 marks the row with time scale 0, for which no duration can be worked out and
        // the panel shows "-".
        int h, m, s;
    } cases[] = {{0x02808000, 0x01E04000, 1000, 3725000, "641", "480", 1, 2, 5},
                 {0x02800000, 0x01E00000, 100, 5990, "640", "480", 0, 0, 59},
                 {0x02800000, 0x01E00000, 0, 5990, "640", "480", -1, 0, 0}};
    panel->movieView()->setVolume(0.3f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        // The time scale doubles as the file's number, so it must differ from row to row;
        // QFile::copy does not overwrite an existing file.
        const QString copy = dir_.filePath(QStringLiteral("patched%1.mov").arg(c.timeScale));
        ASSERT_TRUE(QFile::copy(movie, copy));
        ASSERT_TRUE(Patch(copy, c.width, c.height, c.timeScale, c.duration));
        players_.addMedia(copy, {.durationMs = 2000, .size = QSize(640, 480)});
        auto wrapper = Read(copy);
        ASSERT_TRUE(wrapper);
        // Loads the copy into the panel that is already showing a movie. The earlier rows must
        // give way to the new ones, and the movie view must switch to the new path while its
        // volume stays at 0.3.
        ASSERT_TRUE(panel->loadFile(wrapper.get()));
        const QStringList patched = Rows(panel);
        const QString time = c.h < 0 ? QStringLiteral("-")
                                     : LocalizedString("kFormattedTimeKey")
                                           .arg(c.h)
                                           .arg(c.m, 2, 10, QLatin1Char('0'))
                                           .arg(c.s, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(patched.mid(patched.size() - 3),
                  (QStringList{width + "=" + c.shownWidth, height + "=" + c.shownHeight, duration + "=" + time}));
        // The volume chosen for the movie before stays.
        EXPECT_FLOAT_EQ(panel->movieView()->volume(), 0.3f);
        EXPECT_EQ(panel->movieView()->movie(), copy);
    }
}

} // namespace
