// The Track Numberer: places among a folder's audio files in name or creation order, only what is
// missing, offsets, statuses, every audio format, and the ID3 versions a save keeps or chooses.
#include "app/tools/MediaFileToolTrackNumberer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "TagToolTestSupport.h"
#include "desktop/LocalizedStrings.h"
#include "support/Fixtures.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "support/PicturesAndMovies.h"
#include "tags/MediaFile.h"
#include "tags/ogg/OggVorbis.h"

namespace
{

using namespace korvane::test;
using Numberer = MediaFileToolTrackNumberer;

// A file of a case: an audio file of a kind with a track value ("5", "2/9", "" for none), an MP3
// whose only tag is an APE tag (holding the track value), a JPEG image with or without EXIF data,
// or a file of no known kind.
struct File {
    const char* name;
    enum Kind { Audio, APETagOnly, JPEG, PlainJPEG, Unknown } kind = Audio;
    MediaKind media = MediaKind::MP3v24;
    const char* track = "";
};

File Audio(const char* name, const char* track = "", MediaKind media = MediaKind::MP3v24)
{
    return File{name, File::Audio, media, track};
}

struct Case {
    const char* label;
    std::vector<File> files; // made in this order (their creation order)
    int32_t type;
    int32_t offset = 0;
    bool onlyIfMissing = false;
    std::vector<const char*> sources = {}; // names in the case folder; none: the folder itself
    // Per file: "t/n" as read back ("-" for a value the file lacks), or "=" for byte-identical.
    std::map<QString, QString> expected = {};
    std::map<QString, int> statuses = {}; // statuses other than 0 that files report
    bool independent = false;             // also read back by mutagen, and the audio compared
    // For each file that fails, the key of the sentence its Why line tells it with.
    std::map<QString, const char*> why = {};
};

std::vector<Case> Cases()
{
    const int32_t byName = Numberer::kTrackNumbererByFileName;
    const int32_t byDate = Numberer::kTrackNumbererByCreationDate;
    const int32_t offset = Numberer::kTrackNumbererAddOffset;
    return {
        {"natural-order",
         {Audio("Track 10.mp3"), Audio("Track 2.mp3", "7/7"), File{"cover.jpg", File::JPEG}, Audio("Track 1.mp3"),
          File{"folder.jpg", File::PlainJPEG}},
         byName,
         0,
         false,
         {},
         {{"Track 1.mp3", "1/3"},
          {"Track 2.mp3", "2/3"},
          {"Track 10.mp3", "3/3"},
          {"cover.jpg", "="},
          {"folder.jpg", "="}},
         // A picture is no track and is never written: told so, never done.
         {{"cover.jpg", kReadOnlyKindErr}, {"folder.jpg", kTypeErr}},
         true,
         {{"cover.jpg", "kStatusCauseReadOnlyKindKey"}, {"folder.jpg", "kStatusCauseNoPictureDataKey"}}},
        {"creation-order",
         {Audio("c.mp3"), Audio("a.mp3"), Audio("b.mp3")},
         byDate,
         0,
         false,
         {},
         {{"c.mp3", "1/3"}, {"a.mp3", "2/3"}, {"b.mp3", "3/3"}}},
        {"unknown-type-numbers-by-name",
         {Audio("b.mp3"), Audio("a.mp3")},
         7,
         0,
         false,
         {},
         {{"a.mp3", "1/2"}, {"b.mp3", "2/2"}}},
        {"only-if-missing",
         {Audio("a.mp3", "5"), Audio("b.mp3", "2/9"), Audio("c.mp3", "0/0")},
         byName,
         0,
         true,
         {},
         {{"a.mp3", "5/3"}, {"b.mp3", "="}, {"c.mp3", "3/3"}}},
        {"offset",
         {Audio("a.mp3", "1/3"), Audio("b.mp3", "2/3"), Audio("c.mp3", "3/3")},
         offset,
         10,
         false,
         {},
         {{"a.mp3", "11/3"}, {"b.mp3", "12/3"}, {"c.mp3", "13/3"}},
         {},
         true},
        {"offset-without-track",
         {Audio("a.mp3"), Audio("b.ogg", "", MediaKind::Ogg), Audio("c.mp3", "1/5")},
         offset,
         10,
         false,
         {},
         {{"a.mp3", "="}, {"b.ogg", "="}, {"c.mp3", "11/5"}},
         {{"a.mp3", kNotFoundErr}, {"b.ogg", kOggVorbisNoCommentErr}},
         false,
         // A track number that is not there is told so, never as a file damaged.
         {{"a.mp3", "kStatusCauseNotThereKey"}, {"b.ogg", "kStatusCauseNoSuchCommentKey"}}},
        {"offset-with-only-an-ape-tag",
         {File{"a.mp3", File::APETagOnly, MediaKind::MP3v24, "4"}, Audio("b.mp3", "1/5")},
         offset,
         10,
         false,
         {},
         {{"a.mp3", "="}, {"b.mp3", "11/5"}},
         {{"a.mp3", kNotFoundErr}},
         false,
         {{"a.mp3", "kStatusCauseNotThereKey"}}},
        {"one-of-ten",
         {Audio("01.mp3"), Audio("02.mp3"), Audio("03.mp3"), Audio("04.mp3"), Audio("05.mp3"), Audio("06.mp3"),
          Audio("07.mp3"), Audio("08.mp3"), Audio("09.mp3"), Audio("10.mp3")},
         byName,
         0,
         false,
         {"07.mp3"},
         {{"07.mp3", "7/10"}, {"01.mp3", "="}, {"10.mp3", "="}}},
        {"folders-met-alternately",
         {Audio("A/a1.mp3"), Audio("A/a2.mp3"), Audio("B/b1.mp3")},
         byName,
         0,
         false,
         {"A/a1.mp3", "B/b1.mp3", "A/a2.mp3"},
         {{"A/a1.mp3", "1/2"}, {"B/b1.mp3", "1/1"}, {"A/a2.mp3", "2/2"}}},
        {"every-audio-format",
         {Audio("z.flac", "", MediaKind::FLAC), Audio("y.m4a", "", MediaKind::M4A), Audio("x.mp3"),
          Audio("w.ogg", "", MediaKind::Ogg), Audio("v.aif", "", MediaKind::AIFF), Audio("u.wav", "", MediaKind::WAV)},
         byName,
         0,
         false,
         {},
         {{"u.wav", "1/6"}, {"v.aif", "2/6"}, {"w.ogg", "3/6"}, {"x.mp3", "4/6"}, {"y.m4a", "5/6"}, {"z.flac", "6/6"}},
         {},
         true},
        {"unknown-file",
         {Audio("a.mp3"), File{"notes.xyz", File::Unknown}},
         byName,
         0,
         false,
         {},
         {{"a.mp3", "1/1"}, {"notes.xyz", "="}},
         {{"notes.xyz", kUnsupportedErr}},
         false,
         {{"notes.xyz", "kStatusCauseNotMediaFileKey"}}},
    };
}

// "t/n" as the tag library reads it, "-" for a value that cannot be read.
QString TrackText(const QString& path)
{
    int32_t track = 0, total = 0;
    const bool hasTrack = ReadInteger(path, kMediaFileDataIDTrackNumber, &track) == noErr;
    const bool hasTotal = ReadInteger(path, kMediaFileDataIDTotalTracks, &total) == noErr;
    return (hasTrack ? QString::number(track) : QStringLiteral("-")) + QLatin1Char('/') +
           (hasTotal ? QString::number(total) : QStringLiteral("-"));
}

// "t/n" as mutagen reads it: ID3 TRCK, MP4 trkn, or the Vorbis comments of the number and total.
QString MutagenTrack(const QString& path)
{
    const QVariantMap read = ReadTagsWithMutagen(path);
    for (const char* key : {"TRCK", "trkn"}) {
        const QString text = MutagenText(read, QString::fromLatin1(key));
        if (!text.isNull())
            return text;
    }
    QString number = MutagenText(read, QStringLiteral("TRACKNUMBER"));
    if (number.contains(QLatin1Char('/')))
        return number;
    QString total = MutagenText(read, QStringLiteral("TRACKTOTAL"));
    if (total.isNull())
        total = MutagenText(read, QStringLiteral("TOTALTRACKS"));
    return number + QLatin1Char('/') + total;
}

// Makes one file; its track value is written through the tag library.
bool MakeFile(const QString& folder, const File& file)
{
    const QString path = folder + QLatin1Char('/') + QString::fromUtf8(file.name);
    QDir().mkpath(QFileInfo(path).path());
    switch (file.kind) {
    case File::JPEG:
    case File::PlainJPEG: {
        // A camera-style JPEG (the tag library opens JPEG files by their EXIF data), or a picture
        // saved without any, as image editors write covers.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        if (!image.save(path, "JPEG"))
            return false;
        if (file.kind == File::PlainJPEG)
            return true;
        int status = 0;
        RunProgram(QStringLiteral("/usr/bin/exiftool"),
                   {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-Make=Test"), path},
                   &status);
        return status == 0;
    }
    case File::Unknown: {
        QFile text(path);
        return text.open(QIODevice::WriteOnly) && text.write("no media here\n") > 0;
    }
    case File::APETagOnly: {
        // mutagen takes the ID3 tags away and writes the APE tag.
        if (!CopyTemplate(MediaKind::MP3v24, path))
            return false;
        int status = 0;
        RunProgram(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"),
                    QStringLiteral("import sys\nfrom mutagen.id3 import delete\nfrom mutagen.apev2 import APEv2\n"
                                   "delete(sys.argv[1])\nt = APEv2()\nt['Track'] = sys.argv[2]\nt.save(sys.argv[1])\n"),
                    path, QString::fromUtf8(file.track)},
                   &status);
        return status == 0;
    }
    case File::Audio:
        break;
    }
    if (!CopyTemplate(file.media, path))
        return false;
    const QString track = QString::fromUtf8(file.track);
    if (track.isEmpty())
        return true;
    TagValues values;
    values.integers[kMediaFileDataIDTrackNumber] = track.section(QLatin1Char('/'), 0, 0).toInt();
    if (track.contains(QLatin1Char('/')))
        values.integers[kMediaFileDataIDTotalTracks] = track.section(QLatin1Char('/'), 1, 1).toInt();
    return SetTags(path, values) == noErr;
}

class TrackNumbererTest : public TagToolTest
{
  protected:
    void SetUp() override
    {
        TagToolTest::SetUp();
        if (!IsSkipped() && !QFile::exists(QStringLiteral("/usr/bin/exiftool")))
            GTEST_SKIP() << "no /usr/bin/exiftool";
    }
};

TEST_F(TrackNumbererTest, EdgeCases)
{
    int round = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        // Every case runs once threaded and once not, alternating which goes first.
        for (bool threaded : {round % 2 == 0, round % 2 != 0}) {
            SCOPED_TRACE(threaded ? "threaded" : "synchronous");
            const QString folder = folderFor(std::string(c.label) + (threaded ? "-t" : "-s"));
            for (const File& file : c.files) {
                ASSERT_TRUE(MakeFile(folder, file)) << file.name;
                // Creation dates a clock tick apart, so that their order is the making order.
                if (c.type == Numberer::kTrackNumbererByCreationDate)
                    std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            std::map<QString, QByteArray> before;
            std::map<QString, MediaKind> kinds;
            for (const File& file : c.files) {
                const QString path = folder + QLatin1Char('/') + QString::fromUtf8(file.name);
                before[QString::fromUtf8(file.name)] = FileDigest(path);
                kinds[QString::fromUtf8(file.name)] = file.media;
            }

            const QString first = c.sources.empty() ? folder : folder + QLatin1Char('/') + c.sources[0];
            std::shared_ptr<Numberer> tool = Numberer::mediaFileToolTrackNumberer(
                first, c.type, 0, c.offset, c.onlyIfMissing, false, 0, nullptr);
            ASSERT_TRUE(tool);
            for (size_t i = 1; i < c.sources.size(); ++i)
                ASSERT_EQ(tool->addSourcePath(folder + QLatin1Char('/') + c.sources[i]), noErr);
            CapturedEventLog log;
            StatusRun run;
            ASSERT_TRUE(run.run(tool, threaded));

            int failures = 0;
            const QString logText = log.text();
            for (const auto& [name, status] : c.statuses) {
                EXPECT_EQ(run.statuses[QFileInfo(name).fileName()], status) << name.toStdString();
                ++failures;
                // Each failure is told by what happened to that file.
                const auto why = c.why.find(name);
                ASSERT_NE(why, c.why.end()) << name.toStdString();
                EXPECT_TRUE(logText.contains(
                    QStringLiteral("] Why %1/%2 failed: %3").arg(folder, name, LocalizedString(why->second))))
                    << logText.toStdString();
            }
            EXPECT_EQ(run.errors, failures);
            EXPECT_EQ(log.errors(), uint32_t(failures));
            EXPECT_EQ(log.warnings(), 0u);

            for (const auto& [name, want] : c.expected) {
                SCOPED_TRACE(name.toStdString());
                const QString path = folder + QLatin1Char('/') + name;
                if (want == QLatin1String("=")) {
                    EXPECT_EQ(FileDigest(path), before[name]);
                    continue;
                }
                EXPECT_EQ(TrackText(path).toStdString(), want.toStdString());
                // The independent reader and the audio are checked in the synchronous round.
                if (c.independent && !threaded) {
                    EXPECT_EQ(MutagenTrack(path).toStdString(), want.toStdString());
                    EXPECT_EQ(DecodedAudioMD5(path), TemplateAudioMD5(kinds[name]));
                }
            }
        }
        ++round;
    }
}

// Pictures and movies (and text files under their names) beside a song, numbered by name and by an
// offset: the song is numbered; no picture or movie is done, each is told as not written and
// keeps every byte.
TEST_F(TrackNumbererTest, PicturesAndMoviesAreNeverDone)
{
    for (const int32_t type : {Numberer::kTrackNumbererByFileName, Numberer::kTrackNumbererAddOffset}) {
        SCOPED_TRACE(type);
        const QString folder = folderFor("pictures-" + std::to_string(type));
        ASSERT_TRUE(MakePicturesAndMovies(Native(folder).toStdString()));
        ASSERT_TRUE(MakeFile(folder, Audio("song.mp3", "2/4")));
        std::vector<std::string> pictures = PictureAndMovieNames();
        pictures.push_back(kPlainPictureName);
        std::map<std::string, QByteArray> before;
        for (const std::string& name : pictures)
            before[name] = FileDigest(folder + QLatin1Char('/') + QString::fromStdString(name));

        std::shared_ptr<Numberer> tool =
            Numberer::mediaFileToolTrackNumberer(folder, type, 0, 5, false, false, 0, nullptr);
        ASSERT_TRUE(tool);
        CapturedEventLog log;
        StatusRun run;
        ASSERT_TRUE(run.run(tool, false));

        EXPECT_EQ(run.statuses[QStringLiteral("song.mp3")], noErr);
        EXPECT_EQ(TrackText(folder + QStringLiteral("/song.mp3")).toStdString(),
                  type == Numberer::kTrackNumbererAddOffset ? "7/4" : "1/1");
        for (const std::string& name : pictures) {
            SCOPED_TRACE(name);
            const QString path = folder + QLatin1Char('/') + QString::fromStdString(name);
            EXPECT_EQ(run.statuses[QString::fromStdString(name)],
                      name == kPlainPictureName ? kTypeErr : kReadOnlyKindErr);
            EXPECT_EQ(FileDigest(path), before[name]);
        }
        EXPECT_EQ(run.errors, int(pictures.size()));
    }
}

TEST_F(TrackNumbererTest, FactoryAndSettings)
{
    EXPECT_FALSE(Numberer::mediaFileToolTrackNumberer(QString(), 1, 0, 0, false, false, 0x1000, nullptr));
    const QString folder = folderFor("factory");
    std::shared_ptr<Numberer> tool = Numberer::mediaFileToolTrackNumberer(folder, 2, 0x55, -3, true, true, 0x2A, nullptr);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->trackNumbererOperationType(), 2);
    EXPECT_EQ(tool->fileMergeFlags(), 0x55u);
    EXPECT_EQ(tool->addOffsetToTrackNumber(), -3);
    EXPECT_TRUE(tool->onlyAddIfTrackInfoMissing());
    EXPECT_TRUE(tool->changeID3TagVersion());
    EXPECT_EQ(tool->ID3TagVersionOption(), 0x2Au);
    EXPECT_FALSE(tool->friendlyName().isEmpty());

    QString none;
    EXPECT_EQ(tool->processFile(nullptr), kPathErr);
    EXPECT_EQ(tool->processFile(&none), kPathErr);
}

// Makes an MP3 file that has only an ID3v1.1 tag (title "Old", track 9): the ID3v2 tag of a copy
// is replaced by an ID3v1.1 block.
bool MakeID3v1OnlyFile(const QString& path)
{
    if (!CopyTemplate(MediaKind::MP3v24, path))
        return false;
    TagValues values;
    values.strings[kMediaFileDataIDTitle] = QStringLiteral("Old");
    values.integers[kMediaFileDataIDTrackNumber] = 9;
    return SetTags(path, values, kMediaFileUpdateID3v11 | kMediaFileUpdateRemoveUnwritten) == noErr;
}

bool StartsWithID3v2(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(3) == "ID3";
}

// The last 128 bytes: "TAG" and, for ID3v1.1, a 0 byte before the track byte.
QByteArray ID3v1Block(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 128 || !file.seek(file.size() - 128))
        return {};
    const QByteArray block = file.read(128);
    return block.startsWith("TAG") ? block : QByteArray();
}

TEST_F(TrackNumbererTest, TagVersions)
{
    struct VersionCase {
        const char* label;
        QVariant defaultVersion; // invalid: unset
        bool change;
        uint32_t option;
        enum Start { V23, V24, V1Only } start;
        QString v2After; // "" for no ID3v2 tag
        int v1TrackAfter; // the ID3v1.1 track byte; 0 for no ID3v1 block
    };
    const VersionCase cases[] = {
        {"no-choice-keeps-2.3", 0, false, 0, VersionCase::V23, "2.3", 0},
        // ID3v1 holds no total: the file keeps its ID3v1 block and gains an ID3v2.3 tag for the total.
        {"no-choice-keeps-v1-and-adds-2.3-for-the-total", 0, false, 0, VersionCase::V1Only, "2.3", 1},
        {"unset-default-writes-2.4", QVariant(), false, 0, VersionCase::V23, "2.4", 0},
        {"chosen-2.3-and-v1.1", 0, true, 0x08 | 0x02 | 0x20, VersionCase::V24, "2.3", 1},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.label);
        SetDefaultID3Version(c.defaultVersion);
        const QString folder = folderFor(c.label);
        const QString path = folder + QStringLiteral("/a.mp3");
        QString audio;
        switch (c.start) {
        case VersionCase::V23:
            ASSERT_TRUE(CopyTemplate(MediaKind::MP3v23, path, DefaultMediaTags()));
            audio = TemplateAudioMD5(MediaKind::MP3v23, DefaultMediaTags());
            break;
        case VersionCase::V24:
            ASSERT_TRUE(CopyTemplate(MediaKind::MP3v24, path, DefaultMediaTags()));
            audio = TemplateAudioMD5(MediaKind::MP3v24, DefaultMediaTags());
            break;
        case VersionCase::V1Only:
            ASSERT_TRUE(MakeID3v1OnlyFile(path));
            ASSERT_FALSE(StartsWithID3v2(path));
            ASSERT_EQ(ID3v1Block(path).size(), 128);
            audio = TemplateAudioMD5(MediaKind::MP3v24);
            break;
        }
        std::shared_ptr<Numberer> tool = Numberer::mediaFileToolTrackNumberer(
            folder, Numberer::kTrackNumbererByFileName, 0, 0, false, c.change, c.option, nullptr);
        ToolRun run;
        ASSERT_TRUE(run.run(tool, false));
        EXPECT_EQ(run.errors, 0);
        EXPECT_EQ(run.processedPaths.size(), 1);

        const QVariantMap read = ReadTagsWithMutagen(path);
        if (c.v2After.isEmpty()) {
            EXPECT_FALSE(StartsWithID3v2(path));
            // mutagen reads the ID3v1 block alone.
            EXPECT_EQ(MutagenText(read, QStringLiteral("TRCK")).toStdString(), "1");
            EXPECT_EQ(MutagenText(read, QStringLiteral("TIT2")).toStdString(), "Old");
        } else {
            EXPECT_TRUE(StartsWithID3v2(path));
            EXPECT_EQ(MutagenID3Version(path).toStdString(), c.v2After.toStdString());
            EXPECT_EQ(MutagenText(read, QStringLiteral("TRCK")).toStdString(), "1/1");
            EXPECT_EQ(MutagenText(read, QStringLiteral("TIT2")).toStdString(),
                      c.start == VersionCase::V1Only ? "Old" : "Test Title");
        }
        const QByteArray v1 = ID3v1Block(path);
        if (c.v1TrackAfter) {
            ASSERT_EQ(v1.size(), 128);
            EXPECT_EQ(v1[125], '\0');
            EXPECT_EQ(int(uint8_t(v1[126])), c.v1TrackAfter);
        } else {
            EXPECT_TRUE(v1.isEmpty());
        }
        EXPECT_EQ(DecodedAudioMD5(path), audio);
    }
}

} // namespace
