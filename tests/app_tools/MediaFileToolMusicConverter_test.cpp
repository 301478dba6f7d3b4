// The Music Converter's settings class, and the tool run end to end on tagged files.
#include "app/tools/MediaFileToolMusicConverter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/xattr.h>

#include "AudioTestSupport.h"
#include "app/tools/AudioConverter.h"
#include "app/tools/ItemTransfer.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/MediaFileWrapper.h"
#include "support/Fixtures.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "tags/FileUpdate.h"

namespace
{

using namespace korvane::test;
namespace fs = std::filesystem;

// Pins the values of a freshly made settings object. The round-trip test below sets every one of
// these fields to something else, so a key lost on the way would show up as one of these defaults.
TEST(MediaFileToolMusicConverterPrefsTest, DefaultsAndClass)
{
    auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
    EXPECT_EQ(prefs->className(), "MediaFileToolMusicConverterPrefs");
    EXPECT_EQ(prefs->outputFileType(), kAudioConverterTypeAIFF);
    EXPECT_FALSE(prefs->copyMetaDataIntoExportedFile());
    EXPECT_FALSE(prefs->adjustVolumes());
    EXPECT_FALSE(prefs->overwriteExisting());
    // isNull is stricter than isEmpty: a path that was set to an empty string would fail here, so
    // this proves that the folder starts out as not set at all.
    EXPECT_TRUE(prefs->outputFolderPath().isNull());
}

// The setter takes a whole unsigned number, but only its lowest eight bits decide the flag. 0x101
// ends in 0x01 and gives true, while 0x100 and 0xFFFFFF00 end in 0x00 and give false, although
// neither number is zero.
TEST(MediaFileToolMusicConverterPrefsTest, CopyFlagKeepsTheLowByteOnly)
{
    struct Case {
        unsigned value;
        bool copy;
    } cases[] = {{0, false},           {1, true},          {0xFF, true}, {0x100, false}, {0x101, true},
                 {0xFFFFFF00u, false}, {0xFFFFFFFFu, true}};
    auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
    // One settings object serves all the cases, and true and false cases are mixed, so the setter
    // must also be able to clear a flag that an earlier case had set.
    for (const Case& c : cases) {
        prefs->setCopyMetaDataIntoExportedFile(c.value);
        EXPECT_EQ(prefs->copyMetaDataIntoExportedFile(), c.copy) << std::hex << c.value;
        // The plain settings class sees the same flag.
        EXPECT_EQ(static_cast<MediaFileToolPreferences&>(*prefs).copyMetaDataIntoExportedFile(), c.copy);
    }
}

// The settings travel in the export under the plain class's keys, so the tool chain's plain
// preferences and the window's converter settings load each other's exports.
TEST(MediaFileToolMusicConverterPrefsTest, ExportRoundTripsWithThePlainClass)
{
    auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
    // Each field gets a value that differs from its default (AIFF, false, null path), so a field
    // that is not exported or not loaded cannot pass by accident.
    prefs->setOutputFileType(kAudioConverterTypeMPEG4);
    prefs->setCopyMetaDataIntoExportedFile(1u);
    prefs->setAdjustVolumes(true);
    prefs->setOverwriteExisting(true);
    prefs->setOutputFolderPath(QStringLiteral("/music/converted"));

    const QVariantMap exported = prefs->getDictionaryRepresentation();
    EXPECT_EQ(exported.value("_outputFileType").toUInt(), kAudioConverterTypeMPEG4);
    EXPECT_TRUE(exported.value("_copyMetaDataIntoExportedFile").toBool());
    EXPECT_TRUE(exported.value("_adjustVolumes").toBool());
    // The key has a longer name than its accessor: overwriteExisting() travels as
    // "_overwriteExistingFiles". Renaming a key breaks loading between the two classes even when
    // both still compile.
    EXPECT_TRUE(exported.value("_overwriteExistingFiles").toBool());
    EXPECT_EQ(exported.value("_outputFolderPath").toString(), "/music/converted");

    auto plain = MediaFileToolPreferences::mediaFileToolPreferences();
    ASSERT_EQ(plain->setValuesFromDictionaryRepresentation(exported), noErr);
    EXPECT_EQ(plain->outputFileType(), kAudioConverterTypeMPEG4);
    EXPECT_TRUE(plain->copyMetaDataIntoExportedFile());
    EXPECT_TRUE(plain->adjustVolumes());
    EXPECT_TRUE(plain->overwriteExisting());

    // Two fields change before the trip back, so the last checks prove that the second load took
    // these new values. The copy flag and the folder path are left alone and must survive both
    // trips.
    plain->setOutputFileType(kAudioConverterTypeAVI);
    plain->setAdjustVolumes(false);
    auto back = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
    ASSERT_EQ(back->setValuesFromDictionaryRepresentation(plain->getDictionaryRepresentation()), noErr);
    EXPECT_EQ(back->outputFileType(), kAudioConverterTypeAVI);
    EXPECT_FALSE(back->adjustVolumes());
    EXPECT_TRUE(back->copyMetaDataIntoExportedFile());
    EXPECT_EQ(back->outputFolderPath(), "/music/converted");
}

} // namespace

namespace
{

// Paths reach the tools as QString, while the tests build them with std::filesystem. Going through
// the same conversion on both sides lets a path be compared directly with the entries of
// processedPaths.
QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// A tool run that also keeps every file's status, in processing order.
class RecordingRun : public ToolRun
{
  public:
    int toolProcessFile(MediaFileTool* tool) override
    {
        // The status is noted before the base class handles the file, and the base result is
        // passed on unchanged, so recording does not alter the run.
        statuses.push_back({tool->currentFilepath().toStdString(), tool->status()});
        return ToolRun::toolProcessFile(tool);
    }
    // Pairs of path and status. The tests below rely on the path being the converted file after a
    // success (it ends in ".wav") and the source file after a refusal.
    std::vector<std::pair<std::string, int>> statuses;
};

// One source format: the file name, the encoder arguments handed to MakeTone, and whether a cover
// can be stored. The stem of the name also becomes the stem of the converted file.
struct SourceMaker {
    const char* name;
    std::vector<std::string> encodeArgs;
    bool cover; // the tag library keeps no artwork in Ogg Vorbis comments
};

// Tests pick entries by position (0 is the MP3, 2 the FLAC, 4 the WAV, 5 the AIFF), so add new
// rows at the end. The stems must stay different, because all the sources are converted into one
// folder with one extension: "song-mp3.mp3" and "song-wav.wav" become "song-mp3.aiff" and
// "song-wav.aiff".
const SourceMaker kTaggedSources[] = {
    {"song-mp3.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, true},
    {"song-m4a.m4a", {"-c:a", "aac", "-b:a", "128k"}, true},
    {"song-flac.flac", {"-c:a", "flac"}, true},
    {"song-ogg.ogg", {"-c:a", "libvorbis"}, false},
    {"song-wav.wav", {"-c:a", "pcm_s16le"}, true},
    {"song-aiff.aiff", {"-c:a", "pcm_s16be"}, true},
};

// The cover every tagged source carries: a small JPEG.
QByteArray CoverJPEG()
{
    // The picture is built anew on each call, and the tests compare the hash of one call with the
    // bytes embedded by another. Size, colour and quality must therefore stay fixed values.
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

std::string MD5Hex(const QByteArray& bytes)
{
    // An empty array hashes to a fixed value too, which the tag test uses as the expected result
    // for a source without a cover.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

// Shared ground for the conversion tests: a source and an output folder inside a temporary folder,
// a log of its own, and helpers that make a tagged source, build settings and run the tool to its
// end. Tests read the results from the returned run, from the output folder and from the log.
class MusicConverterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        MediaFileUtilitiesInitialize();
        log_ = EventLogWindowController::eventLogWithName(QStringLiteral("test"), 0);
        // The accessor is global and captures this fixture, so TearDown has to clear it. Otherwise
        // later logging would call into a fixture that no longer exists.
        SetGlobalEventLogAccessor([this] { return log_; });
        fs::create_directories(src_);
        fs::create_directories(out_);
    }
    void TearDown() override { SetGlobalEventLogAccessor(nullptr); }

    // A two-second tone tagged with every field of the test and the cover.
    fs::path MakeTaggedSource(const SourceMaker& maker, const fs::path& folder)
    {
        const fs::path file = folder / maker.name;
        EXPECT_TRUE(MakeTone(file, 2.0, 44100, 2, maker.encodeArgs)) << maker.name;
        OSStatus status = noErr;
        auto wrapper = MediaFileWrapper::mediaFileWithFileAtPath(Q(file), false, &status);
        // The ASSERT macros of GoogleTest only work in functions that return void. This helper
        // returns a path, so it records the failure with EXPECT and then leaves by hand before the
        // null wrapper is used.
        EXPECT_TRUE(wrapper) << maker.name << " " << status;
        if (!wrapper)
            return file;
        wrapper->setMediaFileString(QStringLiteral("Tone Title"), kMediaFileDataIDTitle, true);
        wrapper->setMediaFileString(QStringLiteral("Tone Artist"), kMediaFileDataIDArtist, true);
        wrapper->setMediaFileString(QStringLiteral("Tone Album"), kMediaFileDataIDAlbum, true);
        wrapper->setMediaFileString(QStringLiteral("Acoustic"), kMediaFileDataIDGenre, true);
        wrapper->setMediaFileString(QStringLiteral("A comment"), kMediaFileDataIDComment, true);
        wrapper->setMediaFileInteger(1999, kMediaFileDataIDYear, true);
        wrapper->setMediaFileInteger(3, kMediaFileDataIDTrackNumber, true);
        wrapper->setMediaFileInteger(12, kMediaFileDataIDTotalTracks, true);
        // Only sources that can hold artwork get the cover. The Ogg source goes without, and the
        // tag test then expects its conversion to have none either.
        if (maker.cover) {
            EXPECT_EQ(wrapper->setMediaFileData(CoverJPEG(), kMediaFileDataIDArtwork), noErr);
        }
        // This comes after all the setters and its result is checked, because a source whose tags
        // were not written would make the later comparisons fail for the wrong reason.
        EXPECT_EQ(wrapper->update(kMediaFileUpdateID3v24), noErr) << maker.name;
        return file;
    }

    // Builds the converter's settings but returns them as the plain base class, the type that Run
    // and the tool take. Overwriting is off unless a test asks for it, so a name that already
    // exists is an error by default.
    std::shared_ptr<MediaFileToolPreferences> Prefs(OSType type, const fs::path& outFolder, bool copyTags,
                                                    bool overwrite = false)
    {
        auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
        prefs->setOutputFileType(type);
        prefs->setOutputFolderPath(Q(outFolder));
        // The setter takes a number and looks at its low byte, so the bool is turned into a plain
        // 1 or 0.
        prefs->setCopyMetaDataIntoExportedFile(copyTags ? 1u : 0u);
        prefs->setOverwriteExisting(overwrite);
        return prefs;
    }

    // Runs a converter over `source` (file or folder) to its end.
    RecordingRun Run(const std::shared_ptr<MediaFileToolPreferences>& prefs, const fs::path& source,
                     bool threaded = false)
    {
        // The run object is returned by value, so its error count, processed paths and recorded
        // statuses outlive the tool, which goes away at the end of this helper.
        RecordingRun run;
        auto tool = MediaFileToolMusicConverter::mediaFileToolWithPreferences(prefs, nullptr);
        tool->addSourcePath(Q(source));
        EXPECT_TRUE(run.run(tool, threaded));
        return run;
    }

    std::string LogText() const { return log_->text().toStdString(); }

    // No hidden temporary file is left in the folder.
    static void ExpectNoLeftovers(const fs::path& folder)
    {
        // Temporary files have names that start with a dot, so any such name after a run is a
        // leftover. This needs FolderNames to list hidden files, which the stop test relies on as
        // well.
        for (const std::string& name : FolderNames(folder))
            EXPECT_NE(name.front(), '.') << "left behind: " << name;
    }

    std::shared_ptr<EventLogWindowController> log_;
    // Members are initialized in the order of declaration, and src_ and out_ are built from dir_,
    // so dir_ must stay above them.
    TempDir dir_;
    fs::path src_ = dir_ / "src";
    fs::path out_ = dir_ / "out";
};

// The output types whose files the tag library opens as audio.
struct TaggedTarget {
    // One output type for the tag test. The extension includes its dot, so code that needs the
    // bare word uses extension + 1 (".aiff" becomes "aiff"). The mp4 flag selects which tag names
    // are looked up: MP4 atoms or ID3 frames.
    OSType type;
    const char* extension;
    bool mp4;
};

// GoogleTest finds this function by the type of its argument and uses it to print the parameter.
// Without it, messages would show the raw bytes of the struct.
void PrintTo(const TaggedTarget& target, std::ostream* os)
{
    *os << target.extension;
}

class MusicConverterTagsTest : public MusicConverterTest, public ::testing::WithParamInterface<TaggedTarget>
{
};

// Converts all the tagged sources in a single run over their folder, then reads every result with
// two readers. The project's own reader alone could hide a mistake that it shares with the
// project's writer; mutagen does not share that code.
TEST_P(MusicConverterTagsTest, EveryFieldAndTheCoverCarriedOver)
{
    for (const SourceMaker& maker : kTaggedSources)
        MakeTaggedSource(maker, src_);
    const std::string coverMD5 = MD5Hex(CoverJPEG());
    {
        const TaggedTarget& target = GetParam();
        // Each output type gets its own subfolder, such as out/aiff, so the leftover check covers
        // just this run.
        const fs::path folder = out_ / (target.extension + 1);
        fs::create_directories(folder);
        RecordingRun run = Run(Prefs(target.type, folder, true), src_);
        EXPECT_EQ(run.errors, 0);
        // The count is checked as well as the names, so an extra entry in the list would also
        // fail. It has to match before the files are looked at one by one.
        ASSERT_EQ(size_t(run.processedPaths.size()), std::size(kTaggedSources));
        for (const SourceMaker& maker : kTaggedSources) {
            const fs::path converted = folder / (fs::path(maker.name).stem().string() + target.extension);
            SCOPED_TRACE(converted.string());
            EXPECT_TRUE(run.processedPaths.contains(Q(converted))) << "the engine lists the converted file";

            // The project's reader.
            OSStatus status = noErr;
            auto read = MediaFileWrapper::audioMediaFileWithFileAtPath(Q(converted), false, &status);
            ASSERT_TRUE(read) << status;
            EXPECT_EQ(read->mediaFileStringForID(kMediaFileDataIDTitle), "Tone Title");
            EXPECT_EQ(read->mediaFileStringForID(kMediaFileDataIDArtist), "Tone Artist");
            EXPECT_EQ(read->mediaFileStringForID(kMediaFileDataIDAlbum), "Tone Album");
            EXPECT_EQ(read->mediaFileStringForID(kMediaFileDataIDGenre), "Acoustic");
            EXPECT_EQ(read->mediaFileStringForID(kMediaFileDataIDComment), "A comment");
            EXPECT_EQ(GetNSNumberFromMediaFileForDataID(kMediaFileDataIDYear, read->mediaFileRef()).toInt(), 1999);
            EXPECT_EQ(GetNSNumberFromMediaFileForDataID(kMediaFileDataIDTrackNumber, read->mediaFileRef()).toInt(), 3);
            EXPECT_EQ(GetNSNumberFromMediaFileForDataID(kMediaFileDataIDTotalTracks, read->mediaFileRef()).toInt(), 12);
            // For the Ogg source the hash of an empty array is expected, so a cover that appears
            // from nowhere fails just as a lost one does.
            const std::string expectedCover = maker.cover ? coverMD5 : MD5Hex(QByteArray());
            EXPECT_EQ(MD5Hex(read->mediaFileDataForID(kMediaFileDataIDArtwork)), expectedCover);

            // mutagen.
            const QVariantMap tags = ReadTagsWithMutagen(Q(converted));
            // Stop here if mutagen finds no tags, since every lookup below would then fail and
            // bury the real cause.
            ASSERT_FALSE(tags.isEmpty());
            if (target.mp4) {
                EXPECT_EQ(MutagenText(tags, QStringLiteral("\u00A9nam")), "Tone Title");
                EXPECT_EQ(MutagenText(tags, QStringLiteral("\u00A9ART")), "Tone Artist");
                EXPECT_EQ(MutagenText(tags, QStringLiteral("\u00A9alb")), "Tone Album");
                EXPECT_EQ(MutagenText(tags, QStringLiteral("\u00A9gen")), "Acoustic");
                EXPECT_EQ(MutagenText(tags, QStringLiteral("\u00A9cmt")), "A comment");
                // Only the first four characters are compared, so a fuller date that starts with
                // the year, such as 1999-01-01, would pass too.
                EXPECT_EQ(MutagenText(tags, QStringLiteral("\u00A9day")).left(4), "1999");
                EXPECT_EQ(MutagenText(tags, QStringLiteral("trkn")), "3/12");
            } else {
                EXPECT_EQ(MutagenText(tags, QStringLiteral("TIT2")), "Tone Title");
                EXPECT_EQ(MutagenText(tags, QStringLiteral("TPE1")), "Tone Artist");
                EXPECT_EQ(MutagenText(tags, QStringLiteral("TALB")), "Tone Album");
                EXPECT_EQ(MutagenText(tags, QStringLiteral("TCON")), "Acoustic");
                EXPECT_EQ(MutagenText(tags, QStringLiteral("COMM")), "A comment");
                EXPECT_EQ(MutagenText(tags, QStringLiteral("TDRC")), "1999");
                // The track number and the total were set as two separate integers, 3 and 12, but
                // are read back as one text, "3/12". Losing the total would leave just "3".
                EXPECT_EQ(MutagenText(tags, QStringLiteral("TRCK")), "3/12");
            }
            const QVariantList pictures = tags.value(QStringLiteral("pictures")).toList();
            // This must stop the test on a mismatch, because the next check reads pictures[0] and
            // an empty list has no such element.
            ASSERT_EQ(pictures.size(), maker.cover ? 1 : 0);
            if (maker.cover) {
                EXPECT_EQ(pictures[0].toMap().value(QStringLiteral("md5")).toString().toStdString(), coverMD5);
            }
        }
        ExpectNoLeftovers(folder);
    }
    // "has failed" ends the warning about a failed tag copy, which the last but one test matches
    // in full. Its absence shows that the tags were written without complaint.
    EXPECT_EQ(LogText().find("has failed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Outputs, MusicConverterTagsTest,
                         ::testing::Values(TaggedTarget{kAudioConverterTypeAIFF, ".aiff", false},
                                           TaggedTarget{kAudioConverterTypeWAVE, ".wav", false},
                                           TaggedTarget{kAudioConverterTypeMPEG4, ".mp4", true}),
                         [](const ::testing::TestParamInfo<TaggedTarget>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // name suffixes, so the dot is skipped. The tests end in /aiff, /wav
                             // and /mp4.
                             return std::string(info.param.extension + 1);
                         });

// Tag copying is switched on here, yet these types must come out without a title, without an error
// and without a warning: the copy is passed over quietly.
TEST_F(MusicConverterTest, MovieAviAndMuLawConvertWithoutTagsOrWarning)
{
    const fs::path source = MakeTaggedSource(kTaggedSources[0], src_);
    for (OSType type : {kAudioConverterTypeMovie, kAudioConverterTypeAVI, kAudioConverterTypeULAW}) {
        // All three conversions share one source stem and one folder with overwriting off, so they
        // can only succeed if each type has its own extension.
        const fs::path converted = out_ / ("song-mp3" + std::string(AudioConverterExtensionForType(type)));
        SCOPED_TRACE(converted.string());
        RecordingRun run = Run(Prefs(type, out_, true), source);
        EXPECT_EQ(run.errors, 0);
        ASSERT_EQ(run.processedPaths, QStringList{Q(converted)});
        EXPECT_FALSE(Probe(converted).empty());
        const std::string title = RunProgram({kFFprobe, "-v", "error", "-show_entries", "format_tags=title", "-of",
                                              "default=nw=1:nk=1", converted.string()});
        // The ffprobe options print the bare value with no key or section around it, so a file
        // without a title tag yields an empty text.
        EXPECT_EQ(title, "");
    }
    EXPECT_EQ(LogText().find("has failed"), std::string::npos);
    ExpectNoLeftovers(out_);
}

TEST_F(MusicConverterTest, NamesExistingFilesAndNonAudioFiles)
{
    // An MP3 named with its extension, one without (known by its Finder type), an image and a
    // text file.
    const fs::path named = MakeTaggedSource(kTaggedSources[0], src_);
    const fs::path bare = src_ / "Bare Song";
    fs::copy_file(named, bare);
    // The first four bytes of Finder info hold the file type, and the remaining 28 are set to zero
    // by the initializer. The file has no extension, so this attribute is what marks it as an MP3.
    char finderInfo[32] = {'M', 'P', 'G', '3'};
    ASSERT_EQ(setxattr(bare.c_str(), "user.com.apple.FinderInfo", finderInfo, sizeof finderInfo, 0), 0);
    QImage(8, 8, QImage::Format_RGB32).save(Q(src_ / "cover.jpg"), "JPEG");
    WriteBytes(src_ / "notes.txt", "some notes\n");

    // The image and the text file are failures, not passed over.
    auto prefs = Prefs(kAudioConverterTypeWAVE, out_, false);
    // With this off, files that are not media count as errors with a status of their own. That is
    // where the two errors expected below come from: cover.jpg and notes.txt.
    prefs->setIgnoreNonMediaFiles(false);
    RecordingRun first = Run(prefs, src_);
    EXPECT_EQ(FolderNames(out_), (std::vector<std::string>{"Bare Song.wav", "song-mp3.wav"}));
    EXPECT_EQ(first.errors, 2);
    for (const auto& [path, status] : first.statuses) {
        const bool audio = path.ends_with(".wav");
        EXPECT_EQ(status, audio ? int(noErr) : int(kTypeErr)) << path;
    }
    EXPECT_TRUE(first.processedPaths.contains(Q(out_ / "Bare Song.wav")));
    EXPECT_TRUE(first.processedPaths.contains(Q(out_ / "song-mp3.wav")));
    EXPECT_EQ(Probe(out_ / "Bare Song.wav").at("stream.codec_name"), "pcm_s16le");

    // A second run with overwriting off refuses every file and changes none.
    const FileSnapshot bareOut = Snapshot(out_ / "Bare Song.wav");
    const FileSnapshot namedOut = Snapshot(out_ / "song-mp3.wav");
    prefs = Prefs(kAudioConverterTypeWAVE, out_, false);
    prefs->setIgnoreNonMediaFiles(false);
    RecordingRun second = Run(prefs, src_);
    for (const auto& [path, status] : second.statuses) {
        // Refused files are recorded under their source path, so audio is recognized here by
        // ".mp3" or by the bare name, not by ".wav" as in the first run.
        const bool audio = path.find(".mp3") != std::string::npos || path.ends_with("Bare Song");
        EXPECT_EQ(status, audio ? int(kAlreadyExistsErr) : int(kTypeErr)) << path;
    }
    EXPECT_TRUE(second.processedPaths.isEmpty());
    EXPECT_TRUE(Snapshot(out_ / "Bare Song.wav") == bareOut);
    EXPECT_TRUE(Snapshot(out_ / "song-mp3.wav") == namedOut);
    ExpectNoLeftovers(out_);
}

TEST_F(MusicConverterTest, LongNamesUseACutTemporaryName)
{
    // A converted name of 252 bytes still converts (its hidden temporary name is cut to fit);
    // one that would pass the 255-byte limit is refused before any work.
    const fs::path source = MakeTaggedSource(kTaggedSources[0], src_);
    // 248 characters and ".aiff" make 253 bytes, which is within the limit of 255, but leaves only
    // two bytes for anything a temporary name adds.
    const std::string fits(248, 'n');
    // With ".mp3" this is exactly 255 bytes, so the source itself can still be created. With
    // ".aiff" it would be 256, one too many.
    const std::string tooLong(251, 'l');
    fs::copy_file(source, src_ / (fits + ".mp3"));
    fs::copy_file(source, src_ / (tooLong + ".mp3"));
    // The short-named original has done its work as a template. It is removed so that the run
    // meets exactly the two long names.
    fs::remove(source);

    RecordingRun run = Run(Prefs(kAudioConverterTypeAIFF, out_, true), src_);
    ASSERT_EQ(run.statuses.size(), 2u);
    for (const auto& [path, status] : run.statuses) {
        if (path.find(tooLong) != std::string::npos)
            EXPECT_EQ(status, FSStatusFromErrno(ENAMETOOLONG)) << path;
        else
            EXPECT_EQ(status, noErr) << path;
    }
    // The whole listing is compared, so this also proves that no temporary file and no output for
    // the refused name remain.
    EXPECT_EQ(FolderNames(out_), std::vector<std::string>{fits + ".aiff"});
    EXPECT_FALSE(Probe(out_ / (fits + ".aiff")).empty());
}

TEST_F(MusicConverterTest, NeverWritesOverItsSource)
{
    // An AIFF converted to AIFF keeps its name, which makes the output path in the source's own
    // folder the source itself.
    const fs::path source = MakeTaggedSource(kTaggedSources[5], src_); // song-aiff.aiff
    const FileSnapshot before = Snapshot(source);
    const fs::path viaSymlink = dir_ / "symlinked";
    const fs::path viaHardLink = dir_ / "hardlinked";
    fs::create_directories(viaSymlink);
    fs::create_directories(viaHardLink);
    fs::create_symlink(source, viaSymlink / "song-aiff.aiff");
    fs::create_hard_link(source, viaHardLink / "song-aiff.aiff");

    // The same file is reached in three ways: by its own path, through a symbolic link and through
    // a hard link. In the last two the output path differs from the source path, so comparing path
    // texts would not be enough. Overwriting is on, so the refusal must come from recognizing the
    // file, hence kInUseErr and not kAlreadyExistsErr.
    for (const fs::path& folder : {src_, viaSymlink, viaHardLink}) {
        SCOPED_TRACE(folder.string());
        RecordingRun run = Run(Prefs(kAudioConverterTypeAIFF, folder, true, true), source);
        ASSERT_EQ(run.statuses.size(), 1u);
        EXPECT_EQ(run.statuses[0].second, kInUseErr);
        EXPECT_TRUE(Snapshot(source) == before);
        ExpectNoLeftovers(folder);
    }
    // An output moved into place over the link would leave the source unchanged, yet replace the
    // link with a regular file. The snapshot of the source alone would not show that.
    EXPECT_TRUE(fs::is_symlink(viaSymlink / "song-aiff.aiff"));
}

// Runs several kinds of failure one after the other. Overwriting is on and an older file already
// has the output name, so a converter that cleared or opened its target too early would damage it.
TEST_F(MusicConverterTest, FailuresLeaveNothingBehind)
{
    const fs::path source = MakeTaggedSource(kTaggedSources[2], src_); // song-flac.flac
    const FileSnapshot sourceBefore = Snapshot(source);
    const fs::path existing = out_ / "song-flac.wav";
    WriteBytes(existing, "an older file of that name");
    const FileSnapshot existingBefore = Snapshot(existing);

    {
        SCOPED_TRACE("write fails after 10000 bytes");
        // The file-size limit makes every write past it fail with EFBIG (the signal ignored).
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default this signal ends the process, so it has to be ignored before the limit is
        // set. Only then does a write past the limit come back as an ordinary EFBIG error.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, which lets the process
        // raise the soft one again without special rights. Two seconds of 16-bit stereo at 44100
        // Hz take 352,800 bytes, far more than 10,000.
        limited.rlim_cur = 10000;
        setrlimit(RLIMIT_FSIZE, &limited);
        RecordingRun run = Run(Prefs(kAudioConverterTypeWAVE, out_, true, true), source);
        // The limit holds for the whole process, so it is lifted before any ASSERT, which could
        // return early and leave later tests with it.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_EQ(run.statuses.size(), 1u);
        EXPECT_EQ(run.statuses[0].second, FSStatusFromErrno(EFBIG));
        EXPECT_TRUE(Snapshot(existing) == existingBefore);
    }
    {
        SCOPED_TRACE("missing output folder");
        RecordingRun run = Run(Prefs(kAudioConverterTypeWAVE, dir_ / "no-such-folder", true, true), source);
        ASSERT_EQ(run.statuses.size(), 1u);
        EXPECT_EQ(run.statuses[0].second, dirNFErr);
        EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
    }
    {
        SCOPED_TRACE("truncated source");
        const fs::path cut = dir_ / "cut" / "song-flac.flac";
        fs::create_directories(cut.parent_path());
        const std::string bytes = FileBytes(source);
        // The metadata blocks (tags and cover) and a few bytes of the first audio frame.
        size_t audio = 4;
        // Walks the FLAC metadata blocks, starting after the four-byte marker "fLaC". Each block
        // has a four-byte header: the top bit of the first byte marks the last block, and the
        // other three bytes give the length, highest byte first. A first block of 34 bytes moves
        // the offset from 4 to 4 + 4 + 34 = 42.
        for (bool last = false; !last && audio + 4 <= bytes.size();) {
            last = (uint8_t(bytes[audio]) & 0x80) != 0;
            audio += 4 + ((size_t(uint8_t(bytes[audio + 1])) << 16) | (size_t(uint8_t(bytes[audio + 2])) << 8) |
                          size_t(uint8_t(bytes[audio + 3])));
        }
        ASSERT_LT(audio + 6, bytes.size());
        // All the metadata is kept, plus six bytes of sound. The tags are therefore complete and
        // the failure comes from the audio, which is why kMalformedErr is expected and not
        // kTypeErr.
        WriteBytes(cut, bytes.substr(0, audio + 6));
        RecordingRun run = Run(Prefs(kAudioConverterTypeWAVE, out_, true, true), cut);
        ASSERT_EQ(run.statuses.size(), 1u);
        EXPECT_EQ(run.statuses[0].second, kMalformedErr);
        EXPECT_TRUE(Snapshot(existing) == existingBefore);
    }
    {
        SCOPED_TRACE("hostile sources");
        const fs::path hostile = dir_ / "hostile";
        fs::create_directories(hostile);
        // The first two files are lists that name a real song but carry an audio extension. A
        // decoder that followed them would succeed and write list.wav or joined.wav, so both names
        // are checked below.
        WriteBytes(hostile / "list.mp3", "#EXTM3U\n#EXTINF:2,\n" + source.string() + "\n#EXT-X-ENDLIST\n");
        WriteBytes(hostile / "joined.mp3", "ffconcat version 1.0\nfile '" + source.string() + "'\n");
        WriteBytes(hostile / "words.flac", "These are words, not sound.\n");
        RecordingRun run = Run(Prefs(kAudioConverterTypeWAVE, out_, true, true), hostile);
        ASSERT_EQ(run.statuses.size(), 3u);
        // Only failure is required, not one particular code, since the three files may be turned
        // down at different stages.
        for (const auto& [path, status] : run.statuses)
            EXPECT_NE(status, noErr) << path;
        EXPECT_FALSE(fs::exists(out_ / "list.wav"));
        EXPECT_FALSE(fs::exists(out_ / "words.wav"));
        EXPECT_FALSE(fs::exists(out_ / "joined.wav"));
    }
    EXPECT_TRUE(Snapshot(source) == sourceBefore);
    ExpectNoLeftovers(out_);
}

// Songs that end early on a disk that reads (a download cut at 70 %; bytes after the last atom),
// which the tag library does not open: each is the converter's kTypeErr, as every source it does
// not open, and its words say it is cut short or damaged, never that the disk failed a read.
TEST_F(MusicConverterTest, ASongCutShortIsKTypeErrToldAsCutShort)
{
    // An ID3v1 block as taggers append it: "TAG", title, artist, album, year, comment, genre.
    std::string id3v1 = "TAG" + std::string("Appended Title").append(16, '\0');
    // The title field is 30 bytes: 14 letters and 16 zeros. With "TAG" that makes 33, and resizing
    // to 128 fills the remaining fields with zeros. The genre is the last byte, at index 127.
    id3v1.resize(128, '\0');
    id3v1[127] = char(12);
    // The two AAC rows that are cut differ in where the movie header sits. Normally it comes last
    // and is lost with the cut; with +faststart it comes first and survives, but describes sound
    // that is no longer there. The last two rows keep the whole song and add bytes after it.
    const struct Row {
        const char* name;
        std::vector<std::string> encodeArgs;
        double keep;          // the part of the song kept
        std::string appended; // bytes after it
    } rows[] = {
        {"aac.m4a", {"-c:a", "aac", "-b:a", "128k"}, 0.7, ""},
        {"movie-header-first.m4a", {"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"}, 0.7, ""},
        {"alac.m4a", {"-c:a", "alac"}, 0.7, ""},
        {"bytes-after.m4a", {"-c:a", "aac", "-b:a", "128k"}, 1.0, std::string(25, 'x')},
        {"id3v1-after.m4a", {"-c:a", "aac", "-b:a", "128k"}, 1.0, id3v1},
    };
    // The texts are looked up by key, so the test follows any change in their wording.
    const QString cutShort = LocalizedString("kStatusCauseUnreadableKey");
    const QString diskFailed = LocalizedString("kStatusCauseReadFailedKey");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path whole = dir_ / "whole" / row.name;
        fs::create_directories(whole.parent_path());
        ASSERT_TRUE(MakeTone(whole, 4.0, 44100, 2, row.encodeArgs));
        const std::string bytes = FileBytes(whole);
        const fs::path song = src_ / row.name;
        // The size to keep is rounded down to whole bytes: 65,001 bytes at 0.7 give 45,500. A row
        // with 1.0 keeps everything and gets only the appended bytes.
        WriteBytes(song, bytes.substr(0, size_t(double(bytes.size()) * row.keep)) + row.appended);
        const std::string before = FileBytes(song);

        // The log keeps growing from row to row. Remembering its length lets the checks see only
        // what this song added, so an earlier message cannot satisfy or spoil them.
        const qsizetype logBefore = log_->text().size();
        RecordingRun run = Run(Prefs(kAudioConverterTypeWAVE, out_, true), song);
        const QString log = log_->text().mid(logBefore);
        ASSERT_EQ(run.statuses.size(), 1u);
        EXPECT_EQ(run.statuses[0].second, kTypeErr);
        EXPECT_TRUE(
            log.contains(QStringLiteral("[MediaFileToolMusicConverter] Error (kTypeErr) processing: %1").arg(Q(song))))
            << log.toStdString();
        EXPECT_TRUE(
            log.contains(QStringLiteral("[MediaFileToolMusicConverter] Why %1 failed: %2").arg(Q(song), cutShort)))
            << log.toStdString();
        EXPECT_FALSE(log.contains(diskFailed)) << log.toStdString();
        EXPECT_EQ(FileBytes(song), before);
        // Each song is removed after its row, so src_ never holds more than the one being tested.
        fs::remove(song);
    }
    EXPECT_TRUE(FolderNames(out_).empty());
    ExpectNoLeftovers(out_);
}

TEST_F(MusicConverterTest, StopDuringALongConversion)
{
    // Three minutes of tone into AAC take long enough to be stopped part-way.
    const fs::path source = src_ / "long.flac";
    ASSERT_TRUE(MakeTone(source, 180.0, 44100, 2, {"-c:a", "flac"}));
    const FileSnapshot before = Snapshot(source);
    // The tool is made here and not through Run, because the timer below needs it in hand to
    // cancel it while it is working.
    auto tool = MediaFileToolMusicConverter::mediaFileToolWithPreferences(Prefs(kAudioConverterTypeMPEG4, out_, false),
                                                                          nullptr);
    tool->addSourcePath(Q(source));
    // Once the hidden output exists the conversion is under way: cancel as the sheet does.
    QTimer watch;
    bool aborted = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The flag is set only when abort() returns true, so a refused request is tried again on
        // the next tick, and an accepted one is not repeated.
        if (!aborted && !FolderNames(out_).empty()) {
            aborted = tool->abort();
        }
    });
    watch.start(2);
    RecordingRun run;
    // The threaded mode is needed here: the timer belongs to this thread and can only fire while
    // this thread handles events, not while it is busy converting.
    ASSERT_TRUE(run.run(tool, true));
    watch.stop();
    EXPECT_TRUE(aborted);
    ASSERT_EQ(run.statuses.size(), 1u);
    EXPECT_EQ(run.statuses[0].second, kCanceledErr);
    // The hidden output was there when the timer cancelled, so an empty folder proves that it was
    // removed and not just left unnamed.
    EXPECT_TRUE(FolderNames(out_).empty());
    EXPECT_TRUE(Snapshot(source) == before);
}

TEST_F(MusicConverterTest, FailedTagCopyKeepsTheOutputAndWarns)
{
    const fs::path source = MakeTaggedSource(kTaggedSources[4], src_); // song-wav.wav
    // Learn the size of the untagged output, then allow only a little more than that, so the
    // conversion fits and the tags (with their cover) do not.
    const fs::path probeFolder = dir_ / "probe";
    fs::create_directories(probeFolder);
    // This run is made only for its file size and must use the same type and source as the real
    // one. Tag copying is off, so the size covers the sound without tags.
    Run(Prefs(kAudioConverterTypeAIFF, probeFolder, false), source);
    const auto plainSize = fs::file_size(probeFolder / "song-wav.aiff");

    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // The 64 spare bytes let the plain conversion through, while the tags need far more than that
    // for the cover alone. The write fails in the tagging step and not before.
    limited.rlim_cur = plainSize + 64;
    setrlimit(RLIMIT_FSIZE, &limited);
    RecordingRun run = Run(Prefs(kAudioConverterTypeAIFF, out_, true), source);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    const fs::path converted = out_ / "song-wav.aiff";
    ASSERT_EQ(run.statuses.size(), 1u);
    // A failed tag copy does not count as a failed conversion: the status is noErr and the file is
    // listed, and only the log tells of the problem.
    EXPECT_EQ(run.statuses[0].second, noErr);
    EXPECT_EQ(run.processedPaths, QStringList{Q(converted)});
    // Comparing decoded sound and not file bytes is what makes this possible: both files hold the
    // same samples, but in different containers and byte orders.
    EXPECT_EQ(DecodedMD5(converted), DecodedMD5(source));
    const std::string warning = "[MediaFileToolMusicConverter] Attempt to copy metadata from:\n\t" + source.string() +
                                "into converted file\n\t" + converted.string() + " has failed.";
    EXPECT_NE(LogText().find(warning), std::string::npos) << LogText();
    ExpectNoLeftovers(out_);
}

// While the tag library writes the tags into a conversion's temporary (which it locks itself, so
// the conversion lets go of its own lock), another run into the same folder clears the temporaries
// killed runs left there: the one being tagged (here just given the new file the tag library wrote,
// which it no longer locks) is not among them.
TEST_F(MusicConverterTest, ASecondRunIntoTheFolderLeavesATemporaryBeingTaggedAlone)
{
    const fs::path source = MakeTaggedSource(kTaggedSources[4], src_); // song-wav.wav
    // The hook is a plain function pointer, so its lambda cannot capture anything. What it needs
    // travels through the data pointer instead, and this object must live until the hook is taken
    // out.
    struct Context {
        fs::path folder;
        bool cleared = false;
    } context{out_};
    korvane::tags::SetFileUpdateStepHook(
        [](const char* step, void* data) {
            auto* c = static_cast<Context*>(data);
            // Acts once, at the first "renamed" step, when the tag library has put its new file in
            // place of the temporary. That is the moment when the file is no longer locked by the
            // library.
            if (c->cleared || strcmp(step, "renamed") != 0)
                return;
            c->cleared = true;
            const int folder = open(c->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // Does the clearing that a second run would do, on the same folder, while the first
            // run is still in its tagging step. The folder is passed as an open descriptor, which
            // stays owned by this lambda and is closed right after.
            ItemTransfer::removeStaleTemporaries(folder, ".", ".aiff", "user.org.korvane.converter-temp");
            close(folder);
        },
        &context);
    RecordingRun run = Run(Prefs(kAudioConverterTypeAIFF, out_, true), source);
    // The hook is global and holds the address of a local variable, so it is removed before the
    // checks, where an ASSERT could leave the function early.
    korvane::tags::SetFileUpdateStepHook(nullptr, nullptr);

    const fs::path converted = out_ / "song-wav.aiff";
    // Without this check the test could pass without testing anything, since a hook that never ran
    // would have cleared nothing.
    EXPECT_TRUE(context.cleared) << "the tags were not written anew";
    ASSERT_EQ(run.statuses.size(), 1u);
    EXPECT_EQ(run.statuses[0].second, noErr);
    ASSERT_TRUE(fs::exists(converted));
    EXPECT_EQ(DecodedMD5(converted), DecodedMD5(source));
    const QVariantMap tags = ReadTagsWithMutagen(Q(converted));
    // A surviving file is not enough. The title shows that it is the tagged version that reached
    // the final name, and not an untagged conversion.
    EXPECT_EQ(MutagenText(tags, QStringLiteral("TIT2")), "Tone Title");
    ExpectNoLeftovers(out_);
}

} // namespace
