/*
 * Runs the media file wrapper on temporary copies of fixture files and checks both what it holds
 * in memory and what ends up on disk. Most tests open a copy, set fields or apply an exported
 * dictionary, then read the values back through the same wrapper. The file itself is expected to
 * change only after update, and where mutagen is installed it gives a second opinion on the
 * written tags. The string tools, the artwork codec and the refresh hook are process-wide state,
 * so the fixture sets up the first two once and clears the hook after each test. Checks that need
 * a fixture file, ffmpeg or a Python library are skipped when it is absent.
 */
#include "engine/MediaFileWrapper.h"

#include "engine/ArtworkCodec.h"
#include "engine/ITunesRefresh.h"
#include "engine/images/ArtworkImages.h"
#include "engine/PropertyList.h"
#include "engine/StringRules.h"
#include "support/Environment.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "support/QtPaths.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace korvane::test;
namespace fs = std::filesystem;

namespace
{

// What mutagen reads from a file: the expression is evaluated with `f` = mutagen.File(path).
std::string Mutagen(const fs::path& file, const std::string& expression)
{
    // The expression sits inside a double-quoted shell word, so its Python strings must use single
    // quotes, and the path must hold no single quote itself. Several expressions separated by
    // commas print with a space between them, which the expected texts rely on. Standard error is
    // merged in, so a Python exception shows up in the failed comparison instead of an empty text.
    return RunCommand("/usr/bin/python3 -c \"import mutagen,sys; f=mutagen.File(sys.argv[1]); print(" + expression +
                      ")\" '" + file.string() + "' 2>&1");
}

// Returns null when the file cannot be opened, so callers assert on the result before using it.
// The status is copied out only when the caller passes a place for it.
std::shared_ptr<MediaFileWrapper> Open(const fs::path& path, OSStatus* status = nullptr)
{
    OSStatus err = 0;
    auto w = MediaFileWrapper::mediaFileWithFileAtPath(Q(path), false, &err);
    if (status)
        *status = err;
    return w;
}

bool IsJPEG(const QByteArray& b)
{
    // The length must exceed three, so the bare signature with nothing behind it does not count as
    // a picture.
    return b.size() > 3 && b.startsWith(QByteArray("\xFF\xD8\xFF", 3));
}

// A small PNG with some colour and transparency.
fs::path WritePNG(const fs::path& dir)
{
    // The sides differ so that a later size check would notice width and height being swapped.
    QImage image(16, 8, QImage::Format_ARGB32);
    image.fill(qRgba(200, 30, 30, 255));
    // The corner is transparent black on a fill whose red is 200. Dropping the alpha would give a
    // red near 0 and spreading the neighbours' colour about 200, while blending over white gives
    // about 255, so a test for more than 200 tells them apart.
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    fs::path file = dir / "cover.png";
    EXPECT_TRUE(image.save(Q(file), "PNG"));
    return file;
}

// GoogleTest builds a new fixture object for each test, so each one works in its own folder and
// may reuse names such as no-tags.mp3.
class MediaFileWrapperTest : public ::testing::Test
{
  protected:
    // Runs once before the first test of the suite, because what it sets up is global to the
    // process. The image codec must be installed here for the tests that turn a PNG into JPEG; the
    // last test of the file takes it out and has to put it back.
    static void SetUpTestSuite()
    {
        MediaFileUtilitiesInitialize();
        CFStringUtilitiesInitialize();
        ArtworkImagesInstall();
    }
    // The hook is global and outlives the test that set it. Clearing it here also covers a test
    // that left early through a failed ASSERT.
    void TearDown() override { ITunesSetRefreshTrackHook(nullptr); }
    TempDir dir;
};

// The order is part of the check: the saved property list must hold the two header keys, then
// these keys, then the number keys, in exactly this sequence. A new key must be added at the place
// where the writer puts it.
const char* const kStringKeys[] = {
    "kMediaFileDataIDAlbum",
    "kMediaFileDataIDArtist",
    "kMediaFileDataIDTitle",
    "kMediaFileDataIDComment",
    "kMediaFileDataIDComposer",
    "kMediaFileDataIDEncodedBy",
    "kMediaFileDataIDGenre",
    "kMediaFileDataIDInvolvedPeople",
    "kMediaFileDataIDLyrics",
    "kMediaFileDataIDSortOrder",
    "kMediaFileDataIDGrouping",
    "kMediaFileDataIDPublisher",
    "kMediaFileDataIDBandOrOrchestra",
    "kMediaFileDataIDISRC",
    "kMediaFileDataIDLocation",
    "kMediaFileDataIDContact",
    "kMediaFileDataIDDate",
    "kMediaFileDataIDOrganization",
    "kMediaFileDataIDPerformer",
    "kMediaFileDataIDCopyright",
    "kMediaFileDataIDDescription",
    "kMediaFileDataIDLicense",
    "kMediaFileDataIDEnsemble",
    "kMediaFileDataIDLyricist",
    "kMediaFileDataIDArranger",
    "kMediaFileDataIDBWFDescription",
    "kMediaFileDataIDBWFOriginator",
    "kMediaFileDataIDBWFOriginatorReference",
    "kMediaFileDataIDBWFOriginatorDate",
    "kMediaFileDataIDBWFOriginatorTime",
    "kMediaFileDataIDBWFUMID",
    "kMediaFileDataIDBWFCodingHistory",
    "kMediaFileDataIDMake",
    "kMediaFileDataIDModel",
    "kMediaFileDataIDFilename",
    "kMediaFileDataIDFilenameClean",
};
// These follow the string keys in the saved file, in this order. A field that the media file lacks
// is still exported, as the integer 0.
const char* const kNumberKeys[] = {
    "kMediaFileDataIDBPM",         "kMediaFileDataIDCompilation", "kMediaFileDataIDPodcast",
    "kMediaFileDataIDDiskNumber",  "kMediaFileDataIDPlayCount",   "kMediaFileDataIDTotalDisks",
    "kMediaFileDataIDTotalTracks", "kMediaFileDataIDTrackNumber", "kMediaFileDataIDVolume",
    "kMediaFileDataIDYear",
};

} // namespace

TEST_F(MediaFileWrapperTest, OpeningAndTheObject)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.mp3");
    SKIP_WITHOUT_FIXTURE("exif/Canon_40D.jpg");
    fs::path mp3 = CopyFixture("peer-corpus/no-tags.mp3", dir.path());
    fs::path jpg = CopyFixture("exif/Canon_40D.jpg", dir.path());
    WriteFile(dir / "notes.txt", "just text");

    // The failing calls below leave a nonzero status behind, so the noErr check after the
    // successful open also proves that success writes the status.
    OSStatus err = 1;
    EXPECT_EQ(MediaFileWrapper::mediaFileWithFileAtPath(QString(), false, &err), nullptr);
    EXPECT_EQ(err, kParamErr);
    EXPECT_EQ(MediaFileWrapper::mediaFileWithFileAtPath(Q(dir / "missing.mp3"), false, &err), nullptr);
    EXPECT_NE(err, noErr);
    EXPECT_EQ(MediaFileWrapper::mediaFileWithFileAtPath(Q(dir / "notes.txt"), false, &err), nullptr);
    EXPECT_NE(err, noErr);
    // The same JPEG is refused by the audio opener and accepted by the general one just below, so
    // the refusal is about the kind of file and not about its content. The general call also shows
    // that the status pointer may be null.
    EXPECT_EQ(MediaFileWrapper::audioMediaFileWithFileAtPath(Q(jpg), false, &err), nullptr) << "no audio file";
    EXPECT_NE(err, noErr);
    EXPECT_NE(MediaFileWrapper::mediaFileWithFileAtPath(Q(jpg), false, nullptr), nullptr);

    auto w = MediaFileWrapper::audioMediaFileWithFileAtPath(Q(mp3), true, &err);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(err, noErr);
    EXPECT_EQ(w->className(), QStringLiteral("MediaFileWrapper"));
    EXPECT_EQ(w->pathString(), Q(mp3));
    EXPECT_STREQ(w->path(), mp3.c_str());
    EXPECT_EQ(w->type(), kMediaFileTypeMP3);
    EXPECT_NE(w->mediaFileRef(), nullptr);
}

TEST_F(MediaFileWrapperTest, ExportOfAnUntaggedFile)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.mp3");
    fs::path mp3 = CopyFixture("peer-corpus/no-tags.mp3", dir.path());
    auto w = Open(mp3);
    ASSERT_NE(w, nullptr);
    // Artwork is asked for here, yet the file has none, so the artwork key must be missing
    // altogether and not present with empty data.
    const QVariantMap d = w->getDictionaryRepresentation(true);

    EXPECT_EQ(d.value(kMediaFileDataExportKey).toString(), QStringLiteral("KORVANE MEDIA FILE DATA EXPORT"));
    EXPECT_FALSE(d.value(kKorvaneVersionKey).toString().isEmpty());
    // Two header keys, 36 string keys and 10 number keys make 48 entries. The exact count catches
    // an additional key that the loops below would never look at.
    EXPECT_EQ(d.size(), 2 + int(std::size(kStringKeys)) + int(std::size(kNumberKeys))) << "no artwork key";
    // Missing text is exported as an empty string, so each key is present whatever the file holds.
    // Only the two file name keys have a value here, and that comes from the path: no-tags.mp3,
    // and no-tags without its extension.
    for (const char* key : kStringKeys) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(d.contains(key));
        // The stored type is checked separately because toString would also turn a number into
        // text and hide a wrong type.
        EXPECT_EQ(d.value(key).metaType().id(), QMetaType::QString);
        if (std::strcmp(key, "kMediaFileDataIDFilename") == 0)
            EXPECT_EQ(d.value(key).toString(), QStringLiteral("no-tags.mp3"));
        else if (std::strcmp(key, "kMediaFileDataIDFilenameClean") == 0)
            EXPECT_EQ(d.value(key).toString(), QStringLiteral("no-tags"));
        else
            EXPECT_EQ(d.value(key).toString(), QStringLiteral(""));
    }
    // Presence and type are checked before the value, since toInt gives 0 for a missing or
    // unconvertible entry too.
    for (const char* key : kNumberKeys) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(d.contains(key));
        EXPECT_EQ(d.value(key).metaType().id(), QMetaType::Int);
        EXPECT_EQ(d.value(key).toInt(), 0);
    }

    // Saved beside the media file, in the writer's order, readable by an independent reader.
    ASSERT_EQ(w->saveDictionaryRepresentation(false, true), noErr);
    // The default export name is the media file's name with its extension replaced by plist, in
    // the same folder.
    fs::path plist = dir / "no-tags.plist";
    ASSERT_TRUE(fs::exists(plist));
    QVariant back;
    // A QVariantMap sorts its keys, so the order in which they stand in the file can be seen only
    // through this separate list.
    QStringList keys;
    ASSERT_EQ(PropertyListReadFile(Q(plist), kPropertyListImportMaxFileSize, &back, &keys), noErr);
    QStringList expected{kMediaFileDataExportKey, kKorvaneVersionKey};
    for (const char* key : kStringKeys)
        expected << key;
    for (const char* key : kNumberKeys)
        expected << key;
    EXPECT_EQ(keys, expected);
    if (HavePeers(kPlistlib)) {
        // Joining the dictionary yields its keys in file order, since a Python dict keeps
        // insertion order. The year and the quoted album follow, so the expected text ends in 0
        // and a pair of quotes.
        std::string keysByPython =
            Plistlib(plist, "','.join(d), d['kMediaFileDataIDYear'], repr(d['kMediaFileDataIDAlbum'])");
        EXPECT_EQ(keysByPython, expected.join(',').toStdString() + " 0 ''");
    }
}

TEST_F(MediaFileWrapperTest, SavingTheExportRespectsExistingFiles)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.m4a");
    fs::path m4a = CopyFixture("peer-corpus/no-tags.m4a", dir.path());
    auto w = Open(m4a);
    ASSERT_NE(w, nullptr);
    fs::path plist = dir / "no-tags.plist";
    WriteFile(plist, "old");

    // Without leave to replace, the existing file must survive untouched, which is why its content
    // is compared as well as the status.
    EXPECT_EQ(w->saveDictionaryRepresentation(false, false), kAlreadyExistsErr);
    EXPECT_EQ(ReadFile(plist), "old");
    EXPECT_EQ(w->saveDictionaryRepresentation(true, false), noErr);
    EXPECT_NE(ReadFile(plist), "old");

    fs::create_directory(dir / "folder.plist");
    // Leave to replace covers files only: a folder with the wanted name is refused with the same
    // status as a null path. A missing parent folder is not created either, so the save below
    // fails.
    EXPECT_EQ(w->saveDictionaryRepresentationToFile(Q(dir / "folder.plist"), true, false), kPathErr);
    EXPECT_EQ(w->saveDictionaryRepresentationToFile(QString(), true, false), kPathErr);
    EXPECT_NE(w->saveDictionaryRepresentationToFile(Q(dir / "no" / "such" / "x.plist"), true, false), noErr);

    // The tilde is expanded through HOME, so HOME is pointed at a temporary folder and the user's
    // own stays untouched. The folder is declared before the variable's guard, so it is destroyed
    // after it.
    TempDir home;
    ScopedEnv env("HOME", home.path().string());
    EXPECT_EQ(w->saveDictionaryRepresentationToFile(QStringLiteral("~/tags.plist"), false, false), noErr);
    EXPECT_TRUE(fs::exists(home / "tags.plist"));
}

TEST_F(MediaFileWrapperTest, ApplyingAnExportWithAndWithoutOverwrite)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.mp3");
    fs::path source = CopyFixture("peer-corpus/no-tags.mp3", dir.path(), "source.mp3");
    fs::path target = CopyFixture("peer-corpus/no-tags.mp3", dir.path(), "target.mp3");
    // Declared outside the block so that the export outlives the source wrapper. The source is
    // never updated on disk, so the three values can come only from what the wrapper holds in
    // memory.
    QVariantMap exported;
    {
        auto w = Open(source);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->setMediaFileString(QStringLiteral("Exported Artist"), kMediaFileDataIDArtist, true), noErr);
        ASSERT_EQ(w->setMediaFileString(QStringLiteral("Exported Album"), kMediaFileDataIDAlbum, true), noErr);
        ASSERT_EQ(w->setMediaFileInteger(QVariant(7), kMediaFileDataIDTrackNumber, true), noErr);
        exported = w->getDictionaryRepresentation(false);
    }
    // The untagged source already exports a year of 0; writing it out makes plain that a zero
    // entry takes part in both passes below.
    exported.insert("kMediaFileDataIDYear", 0);

    auto w = Open(target);
    ASSERT_NE(w, nullptr);
    // The target starts with an artist and a year but no album or track, so one dictionary meets
    // both filled and empty fields.
    ASSERT_EQ(w->setMediaFileString(QStringLiteral("Kept Artist"), kMediaFileDataIDArtist, true), noErr);
    ASSERT_EQ(w->setMediaFileInteger(QVariant(1999), kMediaFileDataIDYear, true), noErr);

    // Without overwrite only empty fields are filled: the album and track 7 are taken, while the
    // artist and the year 1999 stay. The second pass, with overwrite, replaces the artist and
    // turns 1999 into 0.
    ASSERT_EQ(w->setMediaFileDataFromDictionaryRepresentation(exported, false), noErr);
    EXPECT_EQ(w->mediaFileStringForID(kMediaFileDataIDArtist), QStringLiteral("Kept Artist"));
    EXPECT_EQ(w->mediaFileStringForID(kMediaFileDataIDAlbum), QStringLiteral("Exported Album"));
    EXPECT_EQ(GetNSNumberFromMediaFileForDataID(kMediaFileDataIDTrackNumber, w->mediaFileRef()).toInt(), 7);
    EXPECT_EQ(GetNSNumberFromMediaFileForDataID(kMediaFileDataIDYear, w->mediaFileRef()).toInt(), 1999);

    ASSERT_EQ(w->setMediaFileDataFromDictionaryRepresentation(exported, true), noErr);
    EXPECT_EQ(w->mediaFileStringForID(kMediaFileDataIDArtist), QStringLiteral("Exported Artist"));
    EXPECT_EQ(GetNSNumberFromMediaFileForDataID(kMediaFileDataIDYear, w->mediaFileRef()).toInt(), 0)
        << "with overwrite a 0 entry writes 0";

    // Nothing reaches the file until update.
    if (HavePeers(kMutagen)) {
        // For a file without tags mutagen gives None instead of an empty tag object, so that case
        // must be tested before looking for the artist frame.
        EXPECT_EQ(Mutagen(target, "f.tags is None or 'TPE1' not in f.tags"), "True");
    }
    ASSERT_EQ(w->update(kMediaFileUpdateID3v23), noErr);
    if (HavePeers(kMutagen)) {
        // The track reads as a plain 7, because the exported total of 0 adds no part after a
        // slash.
        EXPECT_EQ(Mutagen(target, "f.tags['TPE1'].text[0], f.tags['TALB'].text[0], f.tags['TRCK'].text[0]"),
                  "Exported Artist Exported Album 7");
    }
}

TEST_F(MediaFileWrapperTest, ZeroEntriesCreateNoFieldsTheSourceDidNotHave)
{
    // This test makes its own audio files and judges them through mutagen alone, so without either
    // tool there is nothing left to check.
    if (!HavePeers(kMutagen) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "ffmpeg and python3 (mutagen) are needed";
    // The export of a file with a title and a track number only: every other number is 0.
    struct {
        const char* name;
        const char* format;
        // The doubled backslash leaves one for the shell, which keeps it before an x inside double
        // quotes. Python then reads the escape as the single character U+00A9 in front of day.
        const char* absentKeys; // a Python list of the keys mutagen must not find
        uint32_t updateOptions;
    } cases[] = {
        {"target.mp3", "-c:a libmp3lame -id3v2_version 3", "['TYER', 'TDRC', 'TBPM', 'TPOS', 'TCMP']",
         kMediaFileUpdateID3v23},
        {"target.m4a", "-c:a aac -f ipod", "['cpil', 'tmpo', 'disk', '\\xa9day', 'pcst']", 0},
    };
    for (auto& c : cases) {
        const fs::path source = dir / (std::string("source-") + c.name);
        const fs::path target = dir / c.name;
        // Source and target come from the same command, so both start with title T and track 3 and
        // neither has the listed keys.
        for (const fs::path& p : {source, target})
            RunCommand("/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=1 -metadata title=T "
                       "-metadata track=3 " +
                       std::string(c.format) + " '" + p.string() + "'");
        ASSERT_TRUE(fs::exists(source) && fs::exists(target)) << c.name;
        QVariantMap exported;
        {
            auto w = Open(source);
            ASSERT_NE(w, nullptr) << c.name;
            exported = w->getDictionaryRepresentation(false);
        }
        // Makes sure that the export really carries a zero entry; without one the check for absent
        // keys would prove nothing.
        ASSERT_EQ(exported.value("kMediaFileDataIDYear").toInt(), 0);
        // The second pass reopens the target that the first one has already saved, so fields
        // created by either pass would show in the end.
        for (bool overwrite : {false, true}) {
            auto w = Open(target);
            ASSERT_NE(w, nullptr) << c.name;
            ASSERT_EQ(w->setMediaFileDataFromDictionaryRepresentation(exported, overwrite), noErr);
            ASSERT_EQ(w->update(c.updateOptions), noErr) << c.name;
            // The expression lists the unwanted keys that were found, so a failure names them
            // instead of only saying that there were some.
            EXPECT_EQ(Mutagen(target, std::string("[k for k in ") + c.absentKeys + " if k in f.tags]"), "[]")
                << c.name << (overwrite ? " with overwrite" : "");
            // Counterpart to the zero entries: track 3 must survive both passes, so an apply that
            // simply emptied the tags would not pass.
            EXPECT_EQ(GetNSNumberFromMediaFileForDataID(kMediaFileDataIDTrackNumber, w->mediaFileRef()).toInt(), 3);
        }
    }
}

TEST_F(MediaFileWrapperTest, RefusedDictionariesAndTheirStatuses)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.mp3");
    fs::path mp3 = CopyFixture("peer-corpus/no-tags.mp3", dir.path());
    auto w = Open(mp3);
    ASSERT_NE(w, nullptr);

    QVariantMap foreign{{kMediaFileDataExportKey, "KORVANE MEDIA FILE TOOL PREFERENCES EXPORT"},
                        {"kMediaFileDataIDArtist", "X"}};
    // A header naming another kind of export rejects the whole dictionary, and the artist checked
    // next shows that no entry was applied before the refusal.
    EXPECT_EQ(w->setMediaFileDataFromDictionaryRepresentation(foreign, true), kFormatErr);
    EXPECT_TRUE(w->mediaFileStringForID(kMediaFileDataIDArtist).isEmpty());
    // A null value and a plain text are not dictionaries, which is reported as a bad parameter,
    // unlike the format error for a foreign header.
    EXPECT_EQ(w->setMediaFileDataFromDictionaryRepresentation(QVariant(), true), kParamErr);
    EXPECT_EQ(w->setMediaFileDataFromDictionaryRepresentation(QStringLiteral("text"), true), kParamErr);

    // No header and no version: accepted; entries of the wrong type are passed over.
    QVariantMap bare{{"kMediaFileDataIDArtist", "Bare"},
                     {"kMediaFileDataIDAlbum", 12},
                     {"kMediaFileDataIDTrackNumber", QStringLiteral("5")}};
    // Number entries are more lenient than text entries: the text 5 becomes track 5, while the
    // number 12 is not turned into an album name. Passing an entry over does not change the
    // result, which stays noErr.
    EXPECT_EQ(w->setMediaFileDataFromDictionaryRepresentation(bare, true), noErr);
    EXPECT_EQ(w->mediaFileStringForID(kMediaFileDataIDArtist), QStringLiteral("Bare"));
    EXPECT_TRUE(w->mediaFileStringForID(kMediaFileDataIDAlbum).isEmpty());
    EXPECT_EQ(GetNSNumberFromMediaFileForDataID(kMediaFileDataIDTrackNumber, w->mediaFileRef()).toInt(), 5);

    WriteFile(dir / "garbage.plist", "not a plist");
    // An unparsable file and a missing one give the same status here, so callers cannot tell them
    // apart by it.
    EXPECT_EQ(w->setMediaFileDataFromDictionaryRepresentationAtPath(Q(dir / "garbage.plist"), true), kParamErr);
    EXPECT_EQ(w->setMediaFileDataFromDictionaryRepresentationAtPath(Q(dir / "missing.plist"), true), kParamErr);
    EXPECT_EQ(w->setMediaFileDataFromArchiveAtPath(Q(dir / "garbage.plist"), true), kParamErr);

    // An implausibly large file is refused before it is parsed.
    {
        // The block closes the stream, so the whole file is on disk before it is read. The filler
        // alone is as long as the limit and the markup pushes the file past it. The document is
        // otherwise well formed, so only its size can be the reason for the refusal.
        std::ofstream big(dir / "big.plist", std::ios::binary);
        big << "<?xml version=\"1.0\"?><plist><dict><key>k</key><string>";
        big << std::string(static_cast<size_t>(kPropertyListImportMaxFileSize), 'x');
        big << "</string></dict></plist>";
    }
    EXPECT_EQ(w->setMediaFileDataFromDictionaryRepresentationAtPath(Q(dir / "big.plist"), true), kSizeErr);
    EXPECT_EQ(w->setMediaFileDataFromArchiveAtPath(Q(dir / "big.plist"), true), kSizeErr);
}

TEST_F(MediaFileWrapperTest, ArchivesAreLookedUpByCleanFileName)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.flac");
    fs::path flac = CopyFixture("peer-corpus/no-tags.flac", dir.path(), "Song One.flac");
    auto w = Open(flac);
    ASSERT_NE(w, nullptr);

    // An archive maps names to exports. The lookup key is the file name without its extension, so
    // Song One.flac finds the entry Song One.
    QVariantMap entry{{kMediaFileDataExportKey, kMediaFileDataExportValue}, {"kMediaFileDataIDTitle", "From Archive"}};
    QVariantMap other{{"Other Song", entry}};
    EXPECT_EQ(w->setMediaFileDataFromArchiveDictionary(other, true), kNotFoundErr);
    EXPECT_TRUE(w->mediaFileStringForID(kMediaFileDataIDTitle).isEmpty());
    // Anything without a matching entry counts as not found, even a null value, whereas applying a
    // null dictionary directly gives a parameter error.
    EXPECT_EQ(w->setMediaFileDataFromArchiveDictionary(QVariant(), true), kNotFoundErr);

    QVariantMap archive{{"Other Song", entry}, {"Song One", entry}};
    fs::path file = dir / "archive.plist";
    ASSERT_EQ(PropertyListWriteFile(Q(file), archive), noErr);
    EXPECT_EQ(w->setMediaFileDataFromArchiveAtPath(Q(file), false), noErr);
    EXPECT_EQ(w->mediaFileStringForID(kMediaFileDataIDTitle), QStringLiteral("From Archive"));
}

TEST_F(MediaFileWrapperTest, TypedSettersAndTheOverwriteRule)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.m4a");
    fs::path m4a = CopyFixture("peer-corpus/no-tags.m4a", dir.path());
    auto w = Open(m4a);
    ASSERT_NE(w, nullptr);

    // Null and empty texts are refused even with overwrite, so this setter cannot be used to clear
    // a field.
    EXPECT_EQ(w->setMediaFileString(QString(), kMediaFileDataIDTitle, true), kParamErr);
    EXPECT_EQ(w->setMediaFileString(QStringLiteral(""), kMediaFileDataIDTitle, true), kParamErr);
    // A null string marks an absent value here. GetNSStringFromMediaFileForDataID differs: it
    // gives a string that is not null for an absent field, as the display test checks.
    EXPECT_TRUE(w->mediaFileStringForID(kMediaFileDataIDTitle).isNull()) << "absent value";
    EXPECT_EQ(w->setMediaFileString(QStringLiteral("Ünïcode"), kMediaFileDataIDTitle, false), noErr);
    // A filled field without overwrite is reported as an error and not passed over silently, and
    // the old title must remain.
    EXPECT_EQ(w->setMediaFileString(QStringLiteral("Other"), kMediaFileDataIDTitle, false), kParamErr);
    EXPECT_EQ(w->mediaFileStringForID(kMediaFileDataIDTitle), QStringLiteral("Ünïcode"));
    EXPECT_EQ(w->setMediaFileString(QStringLiteral("Other"), kMediaFileDataIDTitle, true), noErr);
    EXPECT_EQ(w->mediaFileStringForID(kMediaFileDataIDTitle), QStringLiteral("Other"));

    struct Case {
        QVariant value;
        OSStatus status;
        // Compared only for rows that succeed; the zeros in the refused rows are never looked at.
        int stored;
    } cases[] = {
        {QVariant(), kParamErr, 0},
        {QVariant(QByteArray("12")), kParamErr, 0},
        {QStringLiteral(" 12 bpm"), noErr, 12},
        {QVariant(99.7), noErr, 99},
    };
    // Bytes are refused although they spell a number. Text is read from its leading blanks and
    // digits, so " 12 bpm" gives 12, and 99.7 is cut to 99, not rounded to 100. The last row must
    // stay last, because the check after the loop relies on the field holding 99.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(w->setMediaFileInteger(c.value, kMediaFileDataIDBPM, true), c.status);
        if (c.status == noErr) {
            EXPECT_EQ(GetNSNumberFromMediaFileForDataID(kMediaFileDataIDBPM, w->mediaFileRef()).toInt(), c.stored);
        }
    }
    EXPECT_EQ(w->setMediaFileInteger(QVariant(5), kMediaFileDataIDBPM, false), kParamErr) << "the field holds 99";
    // The disk number is still empty, so the same call that failed for the filled field succeeds
    // without overwrite.
    EXPECT_EQ(w->setMediaFileInteger(QVariant(5), kMediaFileDataIDDiskNumber, false), noErr);
}

TEST_F(MediaFileWrapperTest, ArtworkFromImageFiles)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.mp3");
    SKIP_WITHOUT_FIXTURE("peer-corpus/image.jpg");
    fs::path mp3 = CopyFixture("peer-corpus/no-tags.mp3", dir.path());
    fs::path jpg = CopyFixture("peer-corpus/image.jpg", dir.path());
    fs::path png = WritePNG(dir.path());
    // The signature is right but no image follows, so the file can be refused only by really
    // decoding it.
    WriteFile(dir / "broken.png", "\x89PNG\r\n\x1a\nnot really");
    auto w = Open(mp3);
    ASSERT_NE(w, nullptr);

    // A PNG is stored as JPEG.
    ASSERT_EQ(w->setMediaFileArtworkFromImageFile(Q(png), kMediaFileDataIDArtwork, false), noErr);
    QByteArray stored = w->mediaFileDataForID(kMediaFileDataIDArtwork);
    ASSERT_TRUE(IsJPEG(stored));
    QImage decoded = QImage::fromData(stored);
    EXPECT_EQ(decoded.size(), QSize(16, 8));
    QRgb corner = decoded.pixel(0, 0);
    EXPECT_GT(qRed(corner), 200) << "transparency becomes white";

    // JPEG bytes are stored as they are.
    ASSERT_EQ(w->setMediaFileArtworkFromImageFile(Q(jpg), kMediaFileDataIDArtwork, false), noErr);
    // Comparing all bytes shows that a JPEG is not encoded a second time, which would lose
    // quality.
    EXPECT_EQ(w->mediaFileDataForID(kMediaFileDataIDArtwork).toStdString(), ReadFile(jpg));

    // Unreadable images: keep or remove the existing artwork.
    struct Case {
        fs::path path;
        // Also the expected outcome: after each row the artwork must be gone exactly when this is
        // true, whatever status the call returned. The removing row stands last because the others
        // need artwork to keep.
        bool remove;
        OSStatus status;
    } cases[] = {
        {dir / "broken.png", false, kFormatErr},
        {dir / "missing.png", false, fnfErr},
        {fs::path(), false, noErr},
        {dir / "broken.png", true, kFormatErr},
    };
    // A failed read does not prevent the removal: the broken file with remove set returns the
    // format error and still leaves no artwork. An empty path is no failure and gives noErr.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string() + (c.remove ? " remove" : " keep"));
        EXPECT_EQ(w->setMediaFileArtworkFromImageFile(Q(c.path), kMediaFileDataIDArtwork, c.remove), c.status);
        EXPECT_EQ(w->mediaFileDataForID(kMediaFileDataIDArtwork).isEmpty(), c.remove);
    }
    // The last row of the loop removed the artwork, so it is put back to let the next call show
    // that a null path with remove really clears it.
    ASSERT_EQ(w->setMediaFileArtworkFromImageFile(Q(jpg), kMediaFileDataIDArtwork, false), noErr);
    EXPECT_EQ(w->setMediaFileArtworkFromImageFile(QString(), kMediaFileDataIDArtwork, true), noErr);
    EXPECT_TRUE(w->mediaFileDataForID(kMediaFileDataIDArtwork).isEmpty());

    // Written to the file, an independent reader finds a JPEG picture.
    ASSERT_EQ(w->setMediaFileArtworkFromImageFile(Q(png), kMediaFileDataIDArtwork, false), noErr);
    ASSERT_EQ(w->update(kMediaFileUpdateID3v23), noErr);
    if (HavePeers(kMutagen)) {
        // The first three bytes in hexadecimal show that the stored picture is a JPEG, and the
        // type beside it must say the same.
        EXPECT_EQ(Mutagen(mp3, "f.tags.getall('APIC')[0].data[:3].hex(), f.tags.getall('APIC')[0].mime"),
                  "ffd8ff image/jpeg");
    }
}

TEST_F(MediaFileWrapperTest, ArtworkFromImageObjects)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.m4a");
    fs::path m4a = CopyFixture("peer-corpus/no-tags.m4a", dir.path());
    auto w = Open(m4a);
    ASSERT_NE(w, nullptr);
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 10));

    EXPECT_EQ(w->setMediaFileArtworkImage(image, kMediaFileDataIDArtwork, false), noErr);
    EXPECT_TRUE(IsJPEG(w->mediaFileDataForID(kMediaFileDataIDArtwork)));
    // A null image means no new picture, so the call succeeds either way and only the last
    // argument decides whether the present artwork stays.
    EXPECT_EQ(w->setMediaFileArtworkImage(QImage(), kMediaFileDataIDArtwork, false), noErr);
    EXPECT_FALSE(w->mediaFileDataForID(kMediaFileDataIDArtwork).isEmpty()) << "a null image without delete keeps";
    EXPECT_EQ(w->setMediaFileArtworkImage(QImage(), kMediaFileDataIDArtwork, true), noErr);
    EXPECT_TRUE(w->mediaFileDataForID(kMediaFileDataIDArtwork).isEmpty());

    EXPECT_EQ(GetNSDataFromArtworkImage(QImage(), kBitmapImageFileTypeJPEG), QByteArray(""));
    // The type argument selects the encoding here, while the artwork setter above stores JPEG.
    QByteArray png = GetNSDataFromArtworkImage(image, kBitmapImageFileTypePNG);
    EXPECT_TRUE(png.startsWith("\x89PNG"));
}

TEST_F(MediaFileWrapperTest, ArtworkWrittenOutAsAnImageFile)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.mp3");
    SKIP_WITHOUT_FIXTURE("peer-corpus/image.jpg");
    fs::path mp3 = CopyFixture("peer-corpus/no-tags.mp3", dir.path());
    fs::path jpg = CopyFixture("peer-corpus/image.jpg", dir.path());
    auto w = Open(mp3);
    ASSERT_NE(w, nullptr);
    fs::path out = dir / "cover.jpg";

    // No artwork is set yet, so the path error shows that the path is judged before the artwork.
    // With a usable path the missing artwork gives kValueErr, and the temporary file variant
    // reports it through a null string.
    EXPECT_EQ(w->createSeparateArtworkFileForMediaFileAtFullPath(QString()), kPathErr);
    EXPECT_EQ(w->createSeparateArtworkFileForMediaFileAtFullPath(Q(out)), kValueErr);
    EXPECT_TRUE(w->createTempFileOfArtworkAtFolderPath(Q(dir.path()), QStringLiteral("a.jpg")).isNull());

    // The raw setter takes bytes without checking them. The check comes when the picture is
    // written out, and it must fail before any output file is created.
    ASSERT_EQ(w->setMediaFileData(QByteArray("no image at all"), kMediaFileDataIDArtwork), noErr);
    EXPECT_EQ(w->createSeparateArtworkFileForMediaFileAtFullPath(Q(out)), kIntegrityErr);
    EXPECT_FALSE(fs::exists(out));

    ASSERT_EQ(w->setMediaFileArtworkFromImageFile(Q(jpg), kMediaFileDataIDArtwork, false), noErr);
    // Unlike saving an export, writing out artwork replaces an existing file without being asked
    // to.
    WriteFile(out, "old file");
    EXPECT_EQ(w->createSeparateArtworkFileForMediaFileAtFullPath(Q(out)), noErr);
    EXPECT_EQ(ReadFile(out), ReadFile(jpg));

    QString temp = w->createTempFileOfArtworkAtFolderPath(Q(dir.path()), QStringLiteral("tmp.jpg"));
    EXPECT_EQ(temp, Q(dir / "tmp.jpg"));
    EXPECT_EQ(ReadFile(dir / "tmp.jpg"), ReadFile(jpg));
    // The parent folder exists, so this refusal is due to the name leading out of the given
    // folder. The next call covers the other case, a folder that is missing and is not created.
    EXPECT_TRUE(w->createTempFileOfArtworkAtFolderPath(Q(dir.path()), QStringLiteral("../x.jpg")).isNull());
    EXPECT_TRUE(w->createTempFileOfArtworkAtFolderPath(Q(dir / "missing"), QStringLiteral("x.jpg")).isNull());
}

TEST_F(MediaFileWrapperTest, ArtworkTravelsThroughTheExportOnlyWithOverwrite)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.flac");
    SKIP_WITHOUT_FIXTURE("peer-corpus/image.jpg");
    fs::path source = CopyFixture("peer-corpus/no-tags.flac", dir.path(), "source.flac");
    fs::path target = CopyFixture("peer-corpus/no-tags.flac", dir.path(), "target.flac");
    fs::path jpg = CopyFixture("peer-corpus/image.jpg", dir.path());
    QVariantMap exported;
    {
        auto w = Open(source);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->setMediaFileArtworkFromImageFile(Q(jpg), kMediaFileDataIDArtwork, false), noErr);
        // The argument decides whether artwork is exported; when left out, its key is missing
        // rather than empty.
        EXPECT_FALSE(w->getDictionaryRepresentation(false).contains("kMediaFileDataIDArtwork"));
        exported = w->getDictionaryRepresentation(true);
        ASSERT_EQ(exported.value("kMediaFileDataIDArtwork").toByteArray().toStdString(), ReadFile(jpg));
        ASSERT_EQ(w->saveDictionaryRepresentation(false, true), noErr);
    }
    auto w = Open(target);
    ASSERT_NE(w, nullptr);
    // The target has no artwork at all, yet without overwrite none is taken. This differs from
    // text and numbers, which do fill empty fields in that mode.
    ASSERT_EQ(w->setMediaFileDataFromDictionaryRepresentationAtPath(Q(dir / "source.plist"), false), noErr);
    EXPECT_TRUE(w->mediaFileDataForID(kMediaFileDataIDArtwork).isEmpty());
    ASSERT_EQ(w->setMediaFileDataFromDictionaryRepresentationAtPath(Q(dir / "source.plist"), true), noErr);
    EXPECT_EQ(w->mediaFileDataForID(kMediaFileDataIDArtwork).toStdString(), ReadFile(jpg));

    // A PNG in an export is stored as JPEG; bytes that are no image change nothing.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    exported.insert("kMediaFileDataIDArtwork", GetNSDataFromArtworkImage(image, kBitmapImageFileTypePNG));
    ASSERT_EQ(w->setMediaFileDataFromDictionaryRepresentation(exported, true), noErr);
    EXPECT_TRUE(IsJPEG(w->mediaFileDataForID(kMediaFileDataIDArtwork)));
    // Kept for comparison, because garbage bytes are skipped without an error: the call returns
    // noErr, so only unchanged artwork shows that they were not stored.
    QByteArray before = w->mediaFileDataForID(kMediaFileDataIDArtwork);
    exported.insert("kMediaFileDataIDArtwork", QByteArray("garbage"));
    ASSERT_EQ(w->setMediaFileDataFromDictionaryRepresentation(exported, true), noErr);
    EXPECT_EQ(w->mediaFileDataForID(kMediaFileDataIDArtwork), before);
}

TEST_F(MediaFileWrapperTest, UpdateCallsTheRefreshHookOnlyWhenAsked)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.mp3");
    fs::path mp3 = CopyFixture("peer-corpus/no-tags.mp3", dir.path());
    // The hook captures nothing, so it can reach the list only if that has static storage. A
    // static list also survives a repeated run in the same process, hence the clearing.
    static std::vector<std::string> refreshed;
    refreshed.clear();
    ITunesSetRefreshTrackHook([](const char* path) { refreshed.push_back(path); });

    auto w = Open(mp3);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->setMediaFileString(QStringLiteral("T"), kMediaFileDataIDTitle, true), noErr);
    EXPECT_EQ(w->update(kMediaFileUpdateKeepTagVersions), noErr);
    EXPECT_TRUE(refreshed.empty());
    // Refreshing is off until switched on for the wrapper, as the empty list after the first
    // update shows. From here each successful update would report the path once.
    w->setUpdateiTunesOnSave(true);
    EXPECT_EQ(w->update(kMediaFileUpdateKeepTagVersions), noErr);
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(refreshed[0], mp3.string());

    // Without a hook (the command-line tool) the refresh does nothing.
    ITunesSetRefreshTrackHook(nullptr);
    EXPECT_EQ(w->update(kMediaFileUpdateKeepTagVersions), noErr);
    EXPECT_EQ(refreshed.size(), 1u);
    ITunesRefreshTrackAtPath(mp3.c_str());
    EXPECT_EQ(refreshed.size(), 1u);

    // An empty or missing path never reaches the hook.
    ITunesSetRefreshTrackHook([](const char* path) { refreshed.push_back(path); });
    // A hook is installed again before these calls, so the unchanged count is due to the empty and
    // null paths and not to a missing hook.
    ITunesRefreshTrackAtPath("");
    ITunesRefreshTrackAtPath(nullptr);
    EXPECT_EQ(refreshed.size(), 1u);
}

TEST_F(MediaFileWrapperTest, DisplayTexts)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.mp3");
    fs::path mp3 = CopyFixture("peer-corpus/no-tags.mp3", dir.path());
    auto w = Open(mp3);
    ASSERT_NE(w, nullptr);
    MediaFileRef ref = w->mediaFileRef();

    struct Case {
        int track, total;
        const char* text;
    } cases[] = {{3, 12, "3 / 12"}, {3, 0, "3"}, {0, 12, ""}};
    // Both numbers are set in each row, so the total of 12 from the first row does not leak into
    // the second. A total of 0 drops the slash part, and a track of 0 gives an empty text even
    // with a total.
    for (const Case& c : cases) {
        MediaFileSetInteger(ref, kMediaFileDataIDTrackNumber, c.track);
        MediaFileSetInteger(ref, kMediaFileDataIDTotalTracks, c.total);
        EXPECT_EQ(NSStringMediaFileExtensions::stringRepresentationOfTrackNumberForMediaFile(ref),
                  QString::fromLatin1(c.text));
    }
    // A null reference yields an empty text or 0, so display code can ask without a file.
    EXPECT_EQ(NSStringMediaFileExtensions::stringRepresentationOfTrackNumberForMediaFile(nullptr), QStringLiteral(""));
    EXPECT_EQ(NSStringMediaFileExtensions::stringRepresentationOfTimeForMediaFile(nullptr), QStringLiteral(""));
    EXPECT_EQ(GetNSStringFromMediaFileForDataID(kMediaFileDataIDArtist, nullptr), QStringLiteral(""));
    EXPECT_FALSE(GetNSStringFromMediaFileForDataID(kMediaFileDataIDArtist, ref).isNull());
    EXPECT_EQ(GetNSNumberFromMediaFileForDataID(kMediaFileDataIDYear, nullptr).toInt(), 0);
    // The negative number is set directly on the media file; reading it through the number
    // function gives 0 instead of -5.
    MediaFileSetInteger(ref, kMediaFileDataIDYear, -5);
    EXPECT_EQ(GetNSNumberFromMediaFileForDataID(kMediaFileDataIDYear, ref).toInt(), 0);

    // 128 seconds of 32 kbit/s audio without a header frame: the time comes from the size.
    if (access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/ffmpeg not installed";
    // At 32 kbit/s, 128 seconds take about 128 × 32000 / 8 = 512000 bytes. Dividing the size by
    // the bit rate leads back to 128 seconds, shown as 2:08.
    fs::path longer = dir / "long.mp3";
    RunCommand("/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i anullsrc=r=44100:cl=mono -t 128 "
               "-c:a libmp3lame -b:a 32k -write_xing 0 '" +
               longer.string() + "' 2>&1");
    if (!fs::exists(longer))
        GTEST_SKIP() << "ffmpeg could not make an MP3 file";
    auto l = MediaFileWrapper::mediaFileWithFileAtPath(Q(longer), true, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(NSStringMediaFileExtensions::stringRepresentationOfTimeForMediaFile(l->mediaFileRef()),
              QStringLiteral("2:08"));
}

TEST_F(MediaFileWrapperTest, ArticlesOfADataID)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.mp3");
    fs::path mp3 = CopyFixture("peer-corpus/no-tags.mp3", dir.path());
    auto w = Open(mp3);
    ASSERT_NE(w, nullptr);
    MediaFileRef ref = w->mediaFileRef();

    struct Case {
        const char* before;
        uint32_t action;
        const char* after;
    } cases[] = {
        {"Beatles, The", kMediaFileArticlesMoveEndingToFront, "The Beatles"},
        {"Beatles", kMediaFileArticlesMoveEndingToFront, "Beatles"},
        {"The Beatles", kMediaFileArticlesRearrange, "Beatles, The"},
        {"The Beatles", kMediaFileArticlesRemove, "Beatles"},
        {"Beatles, The", kMediaFileArticlesRemove, "Beatles"},
        {"The Beatles", kMediaFileArticlesNone, "The Beatles"},
        {"The Beatles", 9, "The Beatles"},
    };
    // Each row writes its own starting text, so the rows do not depend on each other. Removing
    // works for an article at either end, a name without an article stays as it is, and the action
    // 9, which no named row uses, changes nothing and still returns noErr.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " / " + std::to_string(c.action));
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDArtist, c.before), noErr);
        EXPECT_EQ(ModifyArticlesForMediaFileRef(ref, kMediaFileDataIDArtist, c.action), noErr);
        EXPECT_EQ(w->mediaFileStringForID(kMediaFileDataIDArtist), QString::fromUtf8(c.after));
    }
    EXPECT_NE(ModifyArticlesForMediaFileRef(ref, kMediaFileDataIDComposer, kMediaFileArticlesRemove), noErr)
        << "no value: the read failure is returned";
    // With no action to perform even a null reference gives noErr, whereas the line above shows
    // that a removal must first read the value.
    EXPECT_EQ(ModifyArticlesForMediaFileRef(nullptr, kMediaFileDataIDArtist, kMediaFileArticlesNone), noErr);
}

TEST(ModifyStringWithOptions, StepsInOrder)
{
    // This test does not use the fixture, so it must set up the string tools itself and may run
    // alone.
    ASSERT_EQ(CFStringUtilitiesInitialize(), noErr);
    struct Case {
        const char* name;
        // Underscores come before the article step: with both set, The Band becomes The_Band, and
        // the article followed by a space is no longer there to be moved. With the article step
        // alone the result is Band, The.
        bool underscores, article, strip;
        // Stripping needs both the flag and a nonempty set; with either one missing, a!b?c stays
        // whole.
        const char* stripSet;
        // Governs only the slash. With it off, AC/DC: Live keeps its slash while the colon still
        // becomes a dash.
        bool slash;
        // With 0 a colon turns into a dash. With 1 the colon, star and question mark are removed,
        // leaving two spaces where the star stood. With 2 Long File Name is lowercased, loses its
        // spaces and is cut to eight characters, giving longfile.mp3. With 7 the name is left
        // alone, colon included.
        uint32_t compatibility;
        const char* expected;
    } cases[] = {
        {"AC/DC: Live at Wembley", false, false, false, "", true, 0, "AC-DC- Live at Wembley"},
        {"AC/DC: Live", true, false, false, "", true, 0, "AC-DC-_Live"},
        {"AC/DC: Live", false, false, false, "", false, 0, "AC/DC- Live"},
        {"The Band", false, true, false, "", false, 0, "Band, The"},
        {"The Band", true, true, false, "", false, 0, "The_Band"},
        {"a!b?c", false, false, true, "!?", false, 0, "abc"},
        {"a!b?c", false, false, false, "!?", false, 0, "a!b?c"},
        {"a!b?c", false, false, true, "", false, 0, "a!b?c"},
        {"what: is * this?.mp3", false, false, false, "", false, 1, "what is  this.mp3"},
        {"Long File Name.mp3", false, false, false, "", false, 2, "longfile.mp3"},
        {"a:b", false, false, false, "", false, 7, "a:b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModifyStringWithOptions(QString::fromUtf8(c.name), c.underscores, c.article, c.strip,
                                          QString::fromUtf8(c.stripSet), c.slash, c.compatibility),
                  QString::fromUtf8(c.expected));
    }
    // Null stays null and empty stays empty but not null, so callers can still tell a missing name
    // from a blank one.
    EXPECT_TRUE(ModifyStringWithOptions(QString(), true, true, true, QStringLiteral("x"), true, 0).isNull());
    EXPECT_FALSE(ModifyStringWithOptions(QStringLiteral(""), false, false, false, QString(), false, 0).isNull());
}

TEST(ArtworkCodec, WithoutTheImageLibraryOnlySignaturesAndJPEGPassThrough)
{
    // Removes the global image codec for this test. The checks use EXPECT, which does not leave
    // the test on failure, so the codec is installed again at the end for whatever runs
    // afterwards.
    ArtworkCodecInstall(nullptr);
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 rest", 9);
    const QByteArray png("\x89PNG\r\n\x1a\n rest", 13);
    QByteArray out;
    // Without a decoder only the leading bytes are judged, so a signature followed by plain text
    // passes as an image.
    EXPECT_EQ(ArtworkCheckImage(jpeg), noErr);
    EXPECT_EQ(ArtworkCheckImage(png), noErr);
    EXPECT_EQ(ArtworkCheckImage(QByteArray("text")), kFormatErr);
    EXPECT_EQ(ArtworkCheckImage(QByteArray()), kFormatErr);
    EXPECT_EQ(ArtworkConvertToJPEG(jpeg, &out), noErr);
    EXPECT_EQ(out, jpeg);
    // A JPEG can be handed through unchanged, but a PNG would have to be decoded first, so its
    // conversion is unsupported here.
    EXPECT_EQ(ArtworkConvertToJPEG(png, &out), kUnsupportedErr);

    // With the image library the same PNG signature alone is no image.
    ArtworkImagesInstall();
    EXPECT_EQ(ArtworkCheckImage(png), kFormatErr);
}
