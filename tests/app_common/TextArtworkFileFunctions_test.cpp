// Case and trim rules, update options, artwork between image files, views and media files, the
// cover-art search start, the temporary-files folder, track counts, display texts, expression
// expansion and the text-view log, on real files checked with mutagen.
#include "app/common/TextArtworkFileFunctions.h"

#include "desktop/ImageView.h"
#include "desktop/LocalizedStrings.h"
#include "engine/CFStringBridge.h"
#include "engine/StringRules.h"
#include "engine/UserDefaults.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "tags/MediaFileExpression.h"
#include "utility/Numbers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane::test;

namespace
{

// Hands out the one process-wide defaults object, so a value stored by one test is still there for
// the next unless it is removed.
std::shared_ptr<UserDefaults> Defaults()
{
    return UserDefaults::standardUserDefaults();
}

// Builds a combo box whose items read "0" to items - 1. A selected value outside that range, such
// as -1, leaves the box with no current item, and the trim test relies on this.
QComboBox* PopUp(QObject* owner, int items, int selected)
{
    auto* box = new QComboBox();
    box->setParent(nullptr);
    // A plain QObject cannot be the parent of a widget, so the box is tied to its owner by signal
    // instead. deleteLater only queues the deletion, so the box must not be expected to vanish at
    // once.
    QObject::connect(owner, &QObject::destroyed, box, &QObject::deleteLater);
    for (int i = 0; i < items; ++i)
        box->addItem(QString::number(i));
    box->setCurrentIndex(selected);
    return box;
}

// Counts the entries in /proc/self/fd. The total includes ".", ".." and the descriptor that
// opendir itself holds, so it is 3 above the real number. That excess is the same on each call, so
// compare two results and don't read one alone.
int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// Gives each test a fresh temporary folder for its files and an owner for its pop-ups. The
// defaults are shared by the process, so SetUp clears them instead.
class TextArtworkFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        MediaFileUtilitiesInitialize();
        CFStringUtilitiesInitialize();
        // Tests rely on these keys being unset at the start, for instance to see the built-in tag
        // version or the automatic search start. Clearing them here also means a test that fails
        // halfway leaves nothing behind for the next one.
        for (const char* key : {kDefaultID3TagVersionStringKey, kDontChangeFileModificationDatesKey,
                                kTempFilesVolumeKey, kAutoStartSearchesInSheetsKey})
            Defaults()->removeObjectForKey(QString::fromLatin1(key));
    }

    // Returns the full path of the new file, or an empty string if the tools are missing or the
    // file could not be made. Callers check for the empty string and skip the test. The name may
    // contain a subfolder, which must already exist.
    QString Make(MediaKind kind, const QString& name, int channels = 2, double seconds = 1.0,
                 const QMap<QString, QString>& tags = DefaultMediaTags())
    {
        const QString path = dir_.filePath(name);
        if (!HaveMediaTools() || !MakeTaggedMediaFile(kind, path, tags, channels, seconds))
            return {};
        return path;
    }

    QTemporaryDir dir_;
    QObject owner_;
};

// Opens a media file for the length of a scope.
struct Opened {
    // Keeps the open status for the test to check, since a constructor cannot return it. Pass the
    // object by pointer or reference: a copy would close the same ref a second time.
    explicit Opened(const QString& path) { status = MediaFileOpen(path.toUtf8().constData(), &ref); }
    ~Opened()
    {
        // After a failed open the ref may still be null, and then there is nothing to close.
        if (ref)
            MediaFileClose(ref);
    }
    MediaFileRef ref = nullptr;
    OSStatus status = 0;
};

// Gives the expected text for the %T expression. If the file does not open, the ref stays null and
// the result is an empty string.
QString Duration(const QString& path)
{
    Opened file(path);
    return DurationStringForMediaFile(file.ref);
}

// Calls the engine's smart capitalization directly, so the case table checks which option bits a
// value is mapped to and not how the engine capitalizes. The text is copied into a QString before
// the CFString is released.
QString Smart(const QString& text, uint32_t bits)
{
    CFMutableStringRef s = CFStringCreateMutableWithQString(text);
    CFStringSmartCapitalize(s, bits);
    QString out = QStringFromCFString(s);
    CFRelease(s);
    return out;
}

TEST_F(TextArtworkFileTest, CaseTypesAndTheCasePopUp)
{
    // The upper-case word tells "raise the first letter" (value 4, keeps QUICK) from "lower the
    // rest as well" (value 5, gives quick).
    const QString input = QStringLiteral("the QUICK brown fox of iii");
    // One number is tried both as a case type and as a pop-up item, because the two numberings are
    // not the same throughout.
    struct Case {
        int value;
        QString byType;  // StringWithChangedCase
        QString byPopUp; // ApplyChangeCasePopUpToString; null: kParamErr and no change
    };
    // Both functions agree from 0 to 5 and part at 6. Type 6 uses smart bits 2 and type 7 uses
    // bits 3, but pop-up item 6 already uses bits 3. Type 8 returns the text unchanged, while the
    // pop-up refuses items 7 and 8.
    const Case cases[] = {
        {0, QStringLiteral("THE QUICK BROWN FOX OF III"), QStringLiteral("THE QUICK BROWN FOX OF III")},
        {1, QStringLiteral("the quick brown fox of iii"), QStringLiteral("the quick brown fox of iii")},
        {2, Smart(input, 0), Smart(input, 0)},
        {3, Smart(input, 1), Smart(input, 1)},
        {4, QStringLiteral("The QUICK brown fox of iii"), QStringLiteral("The QUICK brown fox of iii")},
        {5, QStringLiteral("The quick brown fox of iii"), QStringLiteral("The quick brown fox of iii")},
        {6, Smart(input, 2), Smart(input, 3)},
        {7, Smart(input, 3), QString()},
        {8, input, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.byType, StringWithChangedCase(input.toUtf8().constData(), c.value)) << c.value;
        QString text = input;
        // The box has 9 items so that 7 and 8 are real selections. The error then comes from the
        // function's own range check and not from a box without a current item.
        const OSStatus status = ApplyChangeCasePopUpToString(PopUp(&owner_, 9, c.value), &text);
        if (c.byPopUp.isNull()) {
            EXPECT_EQ(kParamErr, status) << c.value;
            EXPECT_EQ(input, text) << c.value;
        } else {
            EXPECT_EQ(noErr, status) << c.value;
            EXPECT_EQ(c.byPopUp, text) << c.value;
        }
    }
    // The smart forms really differ from plain lower case, so the table above proves the mapping.
    EXPECT_NE(Smart(input, 1), Smart(input, 0));
    // Null input is told apart from empty input: the result is a null string, not just an empty
    // one.
    EXPECT_TRUE(StringWithChangedCase(nullptr, 0).isNull());
    QString text = input;
    EXPECT_EQ(kParamErr, ApplyChangeCasePopUpToString(nullptr, &text));
    EXPECT_EQ(kParamErr, ApplyChangeCasePopUpToString(PopUp(&owner_, 3, 0), nullptr));
    EXPECT_EQ(QStringLiteral("Beatles, The"), StringWithRearrangedArticle(QStringLiteral("The Beatles")));
    EXPECT_TRUE(StringWithRearrangedArticle(QString()).isNull());
    EXPECT_FALSE(StringWithAcceptableFilenameExtensions().isEmpty());
}

TEST_F(TextArtworkFileTest, TrimPopUp)
{
    // Holds one pop-up item, the status it must return and the text that must remain.
    struct Case {
        int item;
        OSStatus status;
        QString result;
    };
    // Both ends carry mixed white space, so trimming has to take tabs and line breaks as well as
    // spaces. Item 0 trims the front, item 1 the back and item 2 both.
    const QString input = QStringLiteral(" \t Song \n ");
    const Case cases[] = {
        {0, noErr, QStringLiteral("Song \n ")},
        {1, noErr, QStringLiteral(" \t Song")},
        {2, noErr, QStringLiteral("Song")},
        {3, kParamErr, input},
        {-1, kParamErr, input},
    };
    for (const Case& c : cases) {
        QString text = input;
        // Item 3 exists in this box of 4 and is still refused, as is -1, where nothing is
        // selected. In both cases the text must stay as it was.
        EXPECT_EQ(c.status, ApplyTrimPopUpToString(PopUp(&owner_, 4, c.item), &text)) << c.item;
        EXPECT_EQ(c.result, text) << c.item;
    }
    QString text = input;
    EXPECT_EQ(kParamErr, ApplyTrimPopUpToString(nullptr, &text));
    EXPECT_EQ(kParamErr, ApplyTrimPopUpToString(PopUp(&owner_, 3, 0), nullptr));
}

TEST_F(TextArtworkFileTest, UpdateOptionsFromDefaultsAndPopUps)
{
    // One row gives the caller's bits, the stored defaults and the options that must come out when
    // no pop-ups are passed.
    struct Case {
        uint32_t base;
        qint64 storedDefault; // -1: unset
        bool keepDates;
        uint32_t expected;
    };
    // The stored value, or 0x80 if none is stored, is added only when the base has no version bit
    // yet. So 0x20 with 0x0A stored gives 0x2A, but 0x80 with 0x08 stored keeps its 0x80. Keeping
    // file dates adds 0x10000 on top, which makes that last result 0x10080. Other base bits, such
    // as 0x1000, pass through.
    const Case cases[] = {
        {0x0, -1, false, 0x80},    {0x1000, -1, false, 0x1080}, {0x28, -1, false, 0x28},
        {0x02, -1, false, 0x02},   {0x0, -1, true, 0x10080},    {0x0, 0x08, false, 0x08},
        {0x20, 0x0A, false, 0x2A}, {0x80, 0x08, true, 0x10080}, {0x4000, -1, false, 0x4080},
    };
    for (const Case& c : cases) {
        // Unset has to mean a removed key, not a stored number. The last row follows one that
        // stored 0x08, and without the removal it would give 0x4008 in place of 0x4080.
        if (c.storedDefault < 0)
            Defaults()->removeObjectForKey(QString::fromLatin1(kDefaultID3TagVersionStringKey));
        else
            Defaults()->setInteger(c.storedDefault, QString::fromLatin1(kDefaultID3TagVersionStringKey));
        Defaults()->setBool(c.keepDates, QString::fromLatin1(kDontChangeFileModificationDatesKey));
        EXPECT_EQ(c.expected, GetMediaFileUpdateOptions(nullptr, nullptr, c.base)) << std::hex << c.base;
    }
    Defaults()->setBool(false, QString::fromLatin1(kDontChangeFileModificationDatesKey));
    // With 0x80 stored, a default that leaked into the pop-up cases would show. The row with both
    // pop-ups at item 0 would then give 0xA0 and not 0x20.
    Defaults()->setInteger(0x80, QString::fromLatin1(kDefaultID3TagVersionStringKey));

    // Pop-ups: both directions agree, and the stored default no longer counts.
    struct PopUpCase {
        int v1, v2;
        uint32_t bits;
    };
    // Items 1 and 2 of the first pop-up stand for 0x01 and 0x02. Items 1, 2 and 3 of the second
    // stand for 0x04, 0x08 and 0x80, and item 0 adds nothing in either. For example, items 1 and 2
    // give 0x01 | 0x08 = 0x09.
    const PopUpCase popUps[] = {{0, 0, 0x0},  {1, 0, 0x01}, {2, 0, 0x02}, {0, 1, 0x04},
                                {0, 2, 0x08}, {0, 3, 0x80}, {2, 3, 0x82}, {1, 2, 0x09}};
    for (const PopUpCase& c : popUps) {
        QComboBox* v1 = PopUp(&owner_, 3, c.v1);
        QComboBox* v2 = PopUp(&owner_, 4, c.v2);
        // The base bit 0x20 must survive beside the bits from the pop-ups.
        EXPECT_EQ(c.bits | 0x20, GetMediaFileUpdateOptions(v1, v2, 0x20)) << c.v1 << c.v2;
        EXPECT_EQ(c.bits, GetMediaFileUpdateOptionsFromPopUps(v1, v2, 0));
        QComboBox* back1 = PopUp(&owner_, 3, 0);
        QComboBox* back2 = PopUp(&owner_, 4, 0);
        // The way back: the bits must select the same items they were made from, so a dialog can
        // show stored options and read them again without loss.
        SelectMediaFileUpdateOptionsInPopUps(c.bits, back1, back2);
        EXPECT_EQ(c.v1, back1->currentIndex()) << std::hex << c.bits;
        EXPECT_EQ(c.v2, back2->currentIndex()) << std::hex << c.bits;
    }
    // One pop-up alone; a nil one adds nothing.
    EXPECT_EQ(0x08u, GetMediaFileUpdateOptions(nullptr, PopUp(&owner_, 4, 2), 0));
    // Where several bits are set, the first in the pop-up's order wins.
    QComboBox* v1 = PopUp(&owner_, 3, 0);
    QComboBox* v2 = PopUp(&owner_, 4, 0);
    // The value is 0x8B. The first pop-up finds 0x01 before 0x02 and takes item 1. The second
    // finds no 0x04, then finds 0x08 before 0x80 and takes item 2.
    SelectMediaFileUpdateOptionsInPopUps(0x03 | 0x88, v1, v2);
    EXPECT_EQ(1, v1->currentIndex());
    EXPECT_EQ(2, v2->currentIndex());
}

TEST_F(TextArtworkFileTest, CoverArtFromAnImageFileAsOtherReadersSeeIt)
{
    const QString mp3 = Make(MediaKind::MP3v24, QStringLiteral("a.mp3"));
    const QString m4a = Make(MediaKind::M4A, QStringLiteral("a.m4a"));
    const QString flac = Make(MediaKind::FLAC, QStringLiteral("a.flac"));
    if (mp3.isEmpty() || m4a.isEmpty() || flac.isEmpty())
        GTEST_SKIP() << "ffmpeg or python3 missing";
    // Unequal sides make a swap of width and height visible in the size checks below.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    // The source is a PNG on purpose: the tags must hold image/jpeg in the end, which proves that
    // the image was converted and not copied as it was.
    const QString imagePath = dir_.filePath(QStringLiteral("cover.png"));
    ASSERT_TRUE(picture.save(imagePath));

    for (const QString& path : {mp3, m4a, flac}) {
        SCOPED_TRACE(path.toStdString());
        // Taken before the first write and compared at the end of the loop, to prove that writing
        // tags leaves the decoded sound untouched.
        const QString audioBefore = DecodedAudioMD5(path);
        uint32_t stored = 0;
        {
            // This scope closes the file before the next block opens it again, so the image
            // checked there comes from the disk and not from data still held by the first ref.
            Opened file(path);
            ASSERT_EQ(noErr, file.status);
            ASSERT_EQ(noErr, SaveImageFileArtworkToMediaFile(file.ref, kMediaFileDataIDArtwork, imagePath, false));
            ASSERT_EQ(noErr, MediaFileUpdate(file.ref, GetMediaFileUpdateOptions(nullptr, nullptr, 0)));
        }
        {
            Opened file(path);
            ImageView view;
            QSize size;
            EXPECT_EQ(noErr,
                      LoadImageViewFromMediaFileArtwork(file.ref, kMediaFileDataIDArtwork, &view, &stored, &size));
            EXPECT_EQ(QSize(64, 48), size);
            EXPECT_EQ(QSize(64, 48), view.image().size());
            // Guards the size comparisons below, which would mean little if next to nothing had
            // been stored.
            EXPECT_GT(stored, 100u);
        }
        const QVariantMap read = ReadTagsWithMutagen(path);
        const QVariantList pictures = read.value(QStringLiteral("pictures")).toList();
        const QVariantList applications = read.value(QStringLiteral("applications")).toList();
        // FLAC artwork is kept in an application block with the id ESCN, not in a picture block,
        // so it has to be looked up in another list.
        if (path == flac) {
            ASSERT_EQ(1, applications.size());
            const QVariantMap block = applications.first().toMap();
            EXPECT_EQ(QStringLiteral("ESCN"), block.value(QStringLiteral("id")).toString());
            EXPECT_EQ(QStringLiteral("PIC1"), block.value(QStringLiteral("head")).toString());
            // The block's data starts with the four bytes PIC1 before the image, hence the 4. An
            // image of 900 bytes makes a block of 904.
            EXPECT_EQ(qint64(stored) + 4, block.value(QStringLiteral("size")).toLongLong());
        } else {
            ASSERT_EQ(1, pictures.size());
            const QVariantMap p = pictures.first().toMap();
            // Picture type 3 is the front cover in ID3.
            EXPECT_EQ(3, p.value(QStringLiteral("type")).toInt());
            EXPECT_EQ(QStringLiteral("image/jpeg"), p.value(QStringLiteral("mime")).toString());
            EXPECT_EQ(qint64(stored), p.value(QStringLiteral("size")).toLongLong());
        }
        EXPECT_EQ(audioBefore, DecodedAudioMD5(path));
    }

    // An empty view removes the artwork again.
    {
        Opened file(mp3);
        // A view that was never given an image means "no artwork", so saving from it deletes what
        // the file has.
        ImageView empty;
        EXPECT_EQ(noErr, SaveImageViewArtworkToMediaFile(file.ref, kMediaFileDataIDArtwork, &empty));
        ASSERT_EQ(noErr, MediaFileUpdate(file.ref, kMediaFileUpdateID3v24));
    }
    EXPECT_TRUE(ReadTagsWithMutagen(mp3).value(QStringLiteral("pictures")).toList().isEmpty());
}

// The file stays open for the whole test and MediaFileUpdate is not called, so the checks see the
// data held by the ref and nothing is written back. The steps build on each other: later ones need
// the artwork that earlier ones set or removed.
TEST_F(TextArtworkFileTest, ArtworkFailuresLeaveTheFileAlone)
{
    const QString mp3 = Make(MediaKind::MP3v24, QStringLiteral("b.mp3"));
    const QString ogg = Make(MediaKind::Ogg, QStringLiteral("b.ogg"));
    if (mp3.isEmpty() || ogg.isEmpty())
        GTEST_SKIP() << "ffmpeg or python3 missing";
    Opened file(mp3);
    ASSERT_EQ(noErr, file.status);
    ImageView view;
    // The odd starting values show that the function really resets its outputs. Zeros here would
    // let the two checks after the failed loads pass by themselves.
    uint32_t bytes = 99;
    QSize size(5, 5);
    EXPECT_EQ(kParamErr, LoadImageViewFromMediaFileArtwork(file.ref, 99, &view, &bytes, &size));
    EXPECT_EQ(kParamErr, LoadImageViewFromMediaFileArtwork(nullptr, kMediaFileDataIDArtwork, &view, &bytes, &size));
    // A valid request on a file without artwork gets its own status, so callers can tell "none
    // there" from a wrong argument.
    EXPECT_EQ(kNotFoundErr, LoadImageViewFromMediaFileArtwork(file.ref, kMediaFileDataIDArtwork, &view, &bytes, &size));
    EXPECT_EQ(0u, bytes);
    EXPECT_EQ(QSize(0, 0), size);

    ASSERT_EQ(noErr, MediaFileSetData(file.ref, kMediaFileDataIDArtwork, "not an image", 12));
    // The data is found but cannot be decoded. The byte count is still reported, 12 for the text
    // "not an image", while the view stays empty.
    EXPECT_EQ(kValueErr, LoadImageViewFromMediaFileArtwork(file.ref, kMediaFileDataIDArtwork, &view, &bytes, &size));
    EXPECT_EQ(12u, bytes);
    EXPECT_FALSE(view.hasImage());

    // An unreadable image file: nothing, or removal when asked.
    const QString notImage = dir_.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(notImage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plain text");
    }
    // With the last argument false, an unreadable image is no error and the 12 bytes set above
    // must still be there.
    EXPECT_EQ(noErr, SaveImageFileArtworkToMediaFile(file.ref, kMediaFileDataIDArtwork, notImage, false));
    void* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(noErr, MediaFileCopyData(file.ref, kMediaFileDataIDArtwork, &data, &length));
    // The copy belongs to the caller and must be released with free.
    free(data);
    EXPECT_EQ(12u, length);
    // A folder given as the image path is treated like an unreadable file.
    EXPECT_EQ(noErr, SaveImageFileArtworkToMediaFile(file.ref, kMediaFileDataIDArtwork, dir_.path(), false));
    // With the last argument true, the same unreadable file removes the artwork, which the next
    // check confirms.
    EXPECT_EQ(noErr, SaveImageFileArtworkToMediaFile(file.ref, kMediaFileDataIDArtwork, notImage, true));
    EXPECT_EQ(kNotFoundErr, MediaFileCopyData(file.ref, kMediaFileDataIDArtwork, &data, &length));
    // Saving accepts a null ref or an empty path without an error, whereas loading from a null ref
    // returns kParamErr.
    EXPECT_EQ(noErr, SaveImageFileArtworkToMediaFile(nullptr, kMediaFileDataIDArtwork, notImage, true));
    EXPECT_EQ(noErr, SaveImageFileArtworkToMediaFile(file.ref, kMediaFileDataIDArtwork, QString(), true));

    // An image that JPEG cannot hold sets nothing.
    ASSERT_EQ(noErr, MediaFileSetData(file.ref, kMediaFileDataIDArtwork, "keep", 4));
    ImageView wide;
    // JPEG stores each side in 16 bits, so 65535 is the limit and a width of 70000 cannot be
    // encoded.
    QImage tooWide(70000, 1, QImage::Format_RGB32);
    tooWide.fill(Qt::black);
    wide.setImage(tooWide);
    EXPECT_TRUE(JPEGDataFromImageView(&wide, kBitmapImageFileTypeJPEG).isNull());
    // The failed encoding must stop the save before it touches the artwork, so the 4 bytes of
    // "keep" are still found below.
    EXPECT_EQ(kValueErr, SaveImageViewArtworkToMediaFile(file.ref, kMediaFileDataIDArtwork, &wide));
    EXPECT_EQ(noErr, MediaFileCopyData(file.ref, kMediaFileDataIDArtwork, &data, &length));
    free(data);
    EXPECT_EQ(4u, length);
    EXPECT_EQ(noErr, SaveImageViewArtworkToMediaFile(file.ref, kMediaFileDataIDArtwork, nullptr));
    EXPECT_TRUE(JPEGDataFromImage(QImage(), kBitmapImageFileTypeJPEG).isEmpty());
    // Empty and null mean different things here. No image gives empty data that is not null, while
    // a failed encoding gives null. The save needs this difference to choose between removing the
    // artwork and reporting an error.
    EXPECT_FALSE(JPEGDataFromImage(QImage(), kBitmapImageFileTypeJPEG).isNull());
    EXPECT_EQ(QSize(3, 2), RedrawImage(QImage(3, 2, QImage::Format_RGB32)).size());

    Opened oggFile(ogg);
    ASSERT_EQ(noErr, oggFile.status);
    // For this Ogg file the request itself is refused, so the status is not kNotFoundErr although
    // there is no artwork either.
    EXPECT_EQ(kUnsupportedErr,
              LoadImageViewFromMediaFileArtwork(oggFile.ref, kMediaFileDataIDArtwork, &view, &bytes, &size));
}

TEST_F(TextArtworkFileTest, DisplayTexts)
{
    // The lengths cover a text with a minute part and one of less than a second. The channel
    // counts cover mono and a layout that has no name.
    const QString minute = Make(MediaKind::MP3v24, QStringLiteral("long.mp3"), 2, 75.2);
    const QString blink = Make(MediaKind::MP3v24, QStringLiteral("short.mp3"), 2, 0.4);
    const QString mono = Make(MediaKind::MP3v24, QStringLiteral("mono.mp3"), 1);
    const QString seven = Make(MediaKind::FLAC, QStringLiteral("seven.flac"), 7, 0.2);
    if (minute.isEmpty() || blink.isEmpty() || mono.isEmpty() || seven.isEmpty())
        GTEST_SKIP() << "ffmpeg or python3 missing";
    Opened longFile(minute), shortFile(blink), monoFile(mono), sevenFile(seven);
    ASSERT_EQ(noErr, longFile.status);
    // The text is the tag library's play time in minutes and seconds ("1:15" for 75 seconds).
    for (const Opened* file : {&longFile, &shortFile}) {
        int32_t seconds = -1;
        ASSERT_EQ(noErr, MediaFileGetInteger(file->ref, kMediaFileDataIDPlayTime, &seconds));
        // The seconds are padded to two digits, so 5 seconds would read 0:05.
        EXPECT_EQ(QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')),
                  DurationStringForMediaFile(file->ref));
    }
    EXPECT_EQ(QString(), DurationStringForMediaFile(nullptr));
    // A scratch buffer for SizeToFormattedString. QString::fromUtf8 copies each result before the
    // next call uses the buffer again.
    char expected[32];
    EXPECT_EQ(LocalizedString("kMonoKey"), StringForMPEGChannelMode(monoFile.ref));
    // Comparing with the literal word as well shows that the key was really translated. The check
    // above would also pass if both sides returned the bare key.
    EXPECT_EQ(QStringLiteral("Mono"), StringForMPEGChannelMode(monoFile.ref));
    EXPECT_EQ(LocalizedString("kUnknownKey"), StringForMPEGChannelMode(sevenFile.ref));
    EXPECT_TRUE(StringForMPEGChannelMode(nullptr).isEmpty());

    const int64_t size = GetMediaFileSize(longFile.ref);
    EXPECT_EQ(QFileInfo(minute).size(), size);
    EXPECT_EQ(QString::fromUtf8(SizeToFormattedString(uint64_t(size), expected)),
              FileSizeStringForMediaFile(longFile.ref));
    EXPECT_EQ(QStringLiteral("-"), FileSizeStringForMediaFile(nullptr));
    int32_t tagSize = 0;
    // The tag size may be unknown or zero for a file, and then a dash must be shown. The test asks
    // the library first and expects the matching form.
    if (MediaFileGetInteger(monoFile.ref, kMediaFileDataIDMetaDataSize, &tagSize) == noErr && tagSize > 0)
        EXPECT_EQ(QString::fromUtf8(SizeToFormattedString(uint64_t(tagSize), expected)),
                  MetaDataSizeStringForMediaFile(monoFile.ref));
    else
        EXPECT_EQ(QStringLiteral("-"), MetaDataSizeStringForMediaFile(monoFile.ref));
    EXPECT_EQ(QStringLiteral("-"), MetaDataSizeStringForMediaFile(nullptr));

    // A file past 2 GB shows its true size (the file grows sparse after it was opened).
    ASSERT_EQ(0, truncate(blink.toUtf8().constData(), 3LL << 30));
    // 3 << 30 is 3221225472, above the 2147483647 that a signed 32-bit number can hold. The file
    // grew while it was open, so the size must also be read at the time of the call and not
    // remembered from the opening.
    EXPECT_EQ(3LL << 30, GetMediaFileSize(shortFile.ref));
    EXPECT_EQ(QString::fromUtf8(SizeToFormattedString(3ULL << 30, expected)),
              FileSizeStringForMediaFile(shortFile.ref));
    EXPECT_TRUE(FileSizeStringForMediaFile(shortFile.ref).startsWith(QLatin1Char('3')));
}

TEST_F(TextArtworkFileTest, ExpressionsExpandedForOneFile)
{
    const QString mp3 = Make(MediaKind::MP3v24, QStringLiteral("Expand Me.mp3"));
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg or python3 missing";
    // A file that exists but is not a media file, for the cases that depend on acceptUnsupported.
    const QString text = dir_.filePath(QStringLiteral("readme.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello");
    }
    // Holds the arguments of one expansion with the status and text it must give.
    struct Case {
        QString path;
        QString expression;
        QString replacement;
        bool acceptUnsupported;
        OSStatus status;
        QString result; // null: no data
    };
    // A null expression is an error, but an empty one succeeds with no data. A field without a
    // value, here %c, gives kNotHandledErr unless a replacement is supplied. An accepted text file
    // can still fill in its name with %f but not the artist with %a. A missing file fails to open
    // even when unsupported files are accepted.
    const Case cases[] = {
        {mp3, QString(), QString(), false, kParamErr, QString()},
        {mp3, QStringLiteral("%a - %t"), QString(), false, noErr, QStringLiteral("Test Artist - Test Title")},
        {mp3, QStringLiteral("%p"), QString(), false, noErr, mp3},
        {mp3, QStringLiteral("%f"), QString(), false, noErr, QStringLiteral("Expand Me.mp3")},
        {mp3, QStringLiteral("%T"), QString(), false, noErr, Duration(mp3)},
        {mp3, QStringLiteral("%c"), QString(), false, kNotHandledErr, QString()},
        {mp3, QStringLiteral("%c"), QStringLiteral("none"), false, noErr, QStringLiteral("none")},
        {mp3, QStringLiteral(""), QString(), false, noErr, QString()},
        {text, QStringLiteral("%f"), QString(), false, kUnsupportedErr, QString()},
        {text, QStringLiteral("%f"), QString(), true, noErr, QStringLiteral("readme.txt")},
        {text, QStringLiteral("%a"), QString(), true, kNotHandledErr, QString()},
        {dir_.filePath(QStringLiteral("missing.mp3")), QStringLiteral("%f"), QString(), true, kOpenErr, QString()},
    };
    // The file catalogue keeps the mount table open once it has read it: count after a first run.
    for (const Case& c : cases)
        ExpandExpressionForFile(c.path, c.expression, c.replacement, 0, c.acceptUnsupported, nullptr);
    const int descriptors = OpenDescriptors();
    for (const Case& c : cases) {
        // A value the function would not return by itself, so a status that was never written
        // fails the comparison.
        OSStatus status = 12345;
        const QByteArray data =
            ExpandExpressionForFile(c.path, c.expression, c.replacement, 0, c.acceptUnsupported, &status);
        EXPECT_EQ(c.status, status) << c.expression << " " << c.path;
        if (c.result.isNull())
            EXPECT_TRUE(data.isNull()) << c.expression;
        else
            EXPECT_EQ(c.result, QString::fromUtf8(data)) << c.expression;
    }
    // The size field, and option bits from the caller.
    OSStatus status = 1;
    EXPECT_FALSE(ExpandExpressionForFile(mp3, QStringLiteral("%Z"), {}, 0, false, &status).isEmpty());
    // The caller's option bit reaches the expansion: track number 3 comes out as 03. A null status
    // pointer is allowed.
    EXPECT_EQ(QByteArray("03"), ExpandExpressionForFile(mp3, QStringLiteral("%#"), {},
                                                        kMediaFileExpressionTrackTwoDigits, false, nullptr));
    // The runs since the first count include refused and missing files, so this also proves that
    // the failing paths close what they opened.
    EXPECT_EQ(descriptors, OpenDescriptors());
}

TEST_F(TextArtworkFileTest, TotalTracksOfFilesAndFolders)
{
    // Both folders must exist before the loop below creates files in them.
    QDir(dir_.path()).mkdir(QStringLiteral("album"));
    QDir(dir_.path()).mkdir(QStringLiteral("album/more"));
    for (const char* name : {"album/1.mp3", "album/2.mp3", "album/3.mp3", "album/more/4.mp3", "album/more/5.mp3"})
        if (Make(MediaKind::MP3v23, QString::fromLatin1(name)).isEmpty())
            GTEST_SKIP() << "ffmpeg or python3 missing";
    QFile notes(dir_.filePath(QStringLiteral("album/notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    // Only media files directly in the folder count. The two in "more" and the text file are left
    // out, so the result is 3 and not 5 or 6.
    EXPECT_EQ(3, GetTotalTracksForPath(dir_.filePath(QStringLiteral("album"))));
    // For a single file the number comes from its own tag. It cannot be a count of the folder,
    // which holds three media files.
    EXPECT_EQ(12, GetTotalTracksForPath(dir_.filePath(QStringLiteral("album/1.mp3"))));
    // Without a usable media file the answer is 0, whether the path is another kind of file,
    // missing or empty.
    EXPECT_EQ(0, GetTotalTracksForPath(dir_.filePath(QStringLiteral("album/notes.txt"))));
    EXPECT_EQ(0, GetTotalTracksForPath(dir_.filePath(QStringLiteral("album/none.mp3"))));
    EXPECT_EQ(0, GetTotalTracksForPath(QString()));
}

TEST_F(TextArtworkFileTest, TemporaryFilesFolderIsPrivate)
{
    const QString folder = CreateTempFilesFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Korvane")));
    EXPECT_TRUE(folder.startsWith(PrivateRoot())) << folder; // on TMPDIR's volume, inside it
    struct stat st {
    };
    // lstat does not follow links, so a link in the folder's place would fail the directory check
    // even if it led to a real folder.
    ASSERT_EQ(0, lstat(folder.toUtf8().constData(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Owner only: nobody else may list, read or add files.
    EXPECT_EQ(0700u, st.st_mode & 0777);
    EXPECT_EQ(folder, CreateTempFilesFolder()); // an existing folder is no error

    // The volume of the preference: the same volume here, so the same folder.
    Defaults()->setObject(dir_.path(), QString::fromLatin1(kTempFilesVolumeKey));
    EXPECT_EQ(folder, CreateTempFilesFolder());
    Defaults()->removeObjectForKey(QString::fromLatin1(kTempFilesVolumeKey));

    // With a file inside, a plain rmdir would fail, so the removal has to clear the contents too.
    QFile scratch(folder + QStringLiteral("/scratch.jpg"));
    ASSERT_TRUE(scratch.open(QIODevice::WriteOnly));
    scratch.close();
    RemoveTempFilesFolder(QString());
    EXPECT_FALSE(QFileInfo::exists(folder));

    // A link planted in the folder's place is refused, and not followed on removal.
    const QString elsewhere = dir_.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    // This works only because the folder was removed above; symlink fails if the name is taken.
    ASSERT_EQ(0, symlink(elsewhere.toUtf8().constData(), folder.toUtf8().constData()));
    EXPECT_TRUE(CreateTempFilesFolder().isNull());
    RemoveTempFilesFolder(QString());
    // Removal must take away the link itself and leave the folder it points to.
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
}

TEST_F(TextArtworkFileTest, AppendedTextFollowsOnlyAtTheEnd)
{
    QTextEdit view;
    // The view is kept small so that 60 lines cannot fit and a scroll range appears.
    view.resize(300, 120);
    view.show();
    for (int i = 0; i < 60; ++i)
        AppendTextToTextView(QStringLiteral("line %1\n").arg(i), &view, &view);
    // Lets the pending layout and scroll events run, so that the bar's range and position are up
    // to date before they are read.
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    // Without a scroll range, value and maximum would both be 0 and the next check would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->maximum(), bar->value());
    EXPECT_TRUE(view.toPlainText().endsWith(QStringLiteral("line 59\n")));

    // Scrolled back: the view stays where the user left it.
    bar->setValue(0);
    AppendTextToTextView(QStringLiteral("more\n"), &view, &view);
    QApplication::processEvents();
    EXPECT_EQ(0, bar->value());
    // Without a scroll view it never follows.
    bar->setValue(bar->maximum());
    // Remembers the old end. After the quiet lines the range must have grown while the position
    // still equals this value.
    const int before = bar->maximum();
    for (int i = 0; i < 20; ++i)
        AppendTextToTextView(QStringLiteral("quiet %1\n").arg(i), &view, nullptr);
    QApplication::processEvents();
    EXPECT_GT(bar->maximum(), before);
    EXPECT_EQ(before, bar->value());
    // A null text and a null view must both be accepted without effect.
    AppendTextToTextView(QString(), &view, &view);
    AppendTextToTextView(QStringLiteral("x"), nullptr, nullptr);
    SaveScreenshot(&view, QStringLiteral("AppendTextToTextView"));
}

// Stands in for the real sheet and records what it is asked to do, so the test can check texts,
// selector and starts without opening a window.
class FakeSheet : public ArtworkSearchSheet
{
  public:
    void beginSheetModalForWindow(QWidget*, const QString& searchString, QObject*, const char* selector) override
    {
        searches << searchString;
        // Assigning a null pointer to a std::string is undefined, so a missing selector is stored
        // as an empty string.
        lastSelector = selector ? selector : "";
    }
    void startSearch() override { ++starts; }
    QStringList searches;
    std::string lastSelector;
    int starts = 0;
};

TEST_F(TextArtworkFileTest, ArtworkSearchSheetTextsAndStart)
{
    // Without factories nothing happens.
    BeginArtworkSearchSheet(nullptr, nullptr, nullptr, QStringLiteral("A"), QStringLiteral("B"));

    // Set up after the first call, which has to run while no factory is installed. The test keeps
    // its own pointer to read the records.
    auto sheet = std::make_shared<FakeSheet>();
    int made = 0;
    SetArtworkSearchSheetFactory([&] {
        ++made;
        return sheet;
    });
    QList<QObject*> windowsOpened;
    SetArtworkSearchWindowOpener([&](QObject* sender) { windowsOpened << sender; });

    struct Case {
        QString first, second, search;
    };
    // The two texts are joined with one space only if both have content. A null or empty text
    // beside a real one is dropped without leaving a stray space.
    const Case cases[] = {
        {QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("Artist Album")},
        {QStringLiteral("Artist"), QStringLiteral(""), QStringLiteral("Artist")},
        {QStringLiteral(""), QStringLiteral("Album"), QStringLiteral("Album")},
        {QString(), QStringLiteral("Album"), QStringLiteral("Album")},
        {QStringLiteral("Artist"), QString(), QStringLiteral("Artist")},
    };
    QObject delegate;
    for (const Case& c : cases)
        BeginArtworkSearchSheet(nullptr, &delegate, "searchEnded", c.first, c.second);
    QStringList expected;
    for (const Case& c : cases)
        expected << c.search;
    EXPECT_EQ(expected, sheet->searches);
    EXPECT_EQ(1, made); // one sheet per process
    // One start for each of the five cases, because SetUp removed the setting and an unset key
    // counts as on.
    EXPECT_EQ(5, sheet->starts);
    EXPECT_EQ("searchEnded", sheet->lastSelector);

    Defaults()->setBool(false, QString::fromLatin1(kAutoStartSearchesInSheetsKey));
    BeginArtworkSearchSheet(nullptr, &delegate, "searchEnded", QStringLiteral("X"), QString());
    // With the setting off the sheet still opens with its text, which makes six searches, but the
    // search waits for the user, so the starts stay at five.
    EXPECT_EQ(5, sheet->starts);
    EXPECT_EQ(6, sheet->searches.size());

    // Both texts nil: the search window instead.
    BeginArtworkSearchSheet(nullptr, &delegate, "searchEnded", QString(), QString());
    // The opener receives the delegate as the sender, and the sheet must not be opened as well.
    EXPECT_EQ(QList<QObject*>{&delegate}, windowsOpened);
    EXPECT_EQ(6, sheet->searches.size());
    // The opener refers to the local list windowsOpened, so it must be taken out before that list
    // goes out of scope.
    SetArtworkSearchWindowOpener(nullptr);
}

} // namespace
