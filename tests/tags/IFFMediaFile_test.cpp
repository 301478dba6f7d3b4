// AIFF and WAVE files through the media file handle: the peer corpus read and written,
// checked against mutagen, ffprobe and ffmpeg's audio hash; Broadcast-Wave files made by
// ffmpeg; and the handle's dispatch for the two types.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "IFFTestSupport.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "tags/MediaFile.h"

using namespace ifftest;
using korvane::test::CopyFixture;
using korvane::test::TempDir;

namespace
{

// Drives the media file handle over real files on disk and checks each written result from two
// sides: by opening the file again, and by outside programs or the raw chunk layout. The fixture
// holds one handle at a time, and its small readers turn statuses and allocated buffers into plain
// values the tests can compare. A typical test records the bytes or the audio hash, sets fields,
// calls Update, closes, and then reads again. That order matters, because the later checks must
// see what reached the disk and not what the handle still holds in memory.
class IFFMediaFileTest : public ::testing::Test
{
  protected:
    // Finalizing first makes each test start from its own initialization, whatever an earlier test
    // in the same process left behind. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        MediaFileUtilitiesFinalize();
        ASSERT_EQ(MediaFileUtilitiesInitialize(), 0);
    }
    void TearDown() override
    {
        // The handle goes before the library is finalized, so it is still closed by an initialized
        // library.
        Close();
        MediaFileUtilitiesFinalize();
    }
    void Close()
    {
        if (ref)
            MediaFileClose(ref);
        // Clearing the pointer lets Close run again with nothing open. TearDown does so after
        // tests that have already closed their file.
        ref = nullptr;
    }
    // Replaces the current handle. Tests use a second Open on the same path to drop the values
    // held in memory and read the file from disk.
    OSStatus Open(const fs::path& p)
    {
        Close();
        return MediaFileOpen(p.c_str(), &ref);
    }
    std::string Text(MediaFileDataID id, OSStatus* status = nullptr)
    {
        char* text = nullptr;
        OSStatus st = MediaFileCopyString(ref, id, &text);
        if (status)
            *status = st;
        std::string out = st == 0 && text ? text : "<none>";
        // The caller owns the returned buffer. It has been copied into `out` by now, and freeing a
        // null pointer is harmless.
        free(text);
        return out;
    }
    // Gives -1 on failure, so a missing field fails a comparison with the expected number without
    // a separate status check.
    int32_t Integer(MediaFileDataID id)
    {
        int32_t value = -1;
        return MediaFileGetInteger(ref, id, &value) == 0 ? value : -1;
    }
    // Finds the sound by chunk name and not by file type: first the WAVE name, then the AIFF one.
    // For AIFF the body includes the 8 bytes of offset and block size, so they are compared too.
    // The result is empty when the chunk walk fails, which is why the tests assert Walk on the new
    // file before they compare sound.
    static Bytes Sound(const Bytes& bytes)
    {
        Bytes data = ChunkBody(bytes, "data");
        return data.empty() ? ChunkBody(bytes, "SSND") : data;
    }
    static bool HaveOracles()
    {
        return korvane::test::HavePeers(korvane::test::kMutagen) && HaveProgram("/usr/bin/ffmpeg") &&
               HaveProgram("/usr/bin/ffprobe");
    }
    // Yields one "TAG:key=value" line per tag without section wrappers, which the tests search as
    // plain text. The program's error output is discarded, so `*status` is what tells a failed run
    // from a file without tags.
    static std::string ProbeTags(const fs::path& p, int* status)
    {
        return RunCommand("/usr/bin/ffprobe -v error -show_entries format_tags -of default=nw=1 " + Quote(p), status);
    }

    // Files are copied or created here, so writing tags does not touch the fixtures themselves.
    // GoogleTest builds a new fixture object per test, so tests share neither the directory nor
    // the handle.
    TempDir dir;
    MediaFileRef ref = nullptr;
};

// The names carry meaning: the ".wav" ending decides the expected type, "ID3v23.wav" marks files
// with known tags, and "with-id3.aif" is matched whole. A file added under any other name is
// expected to have no title.
const char* const kCorpus[] = {
    "11k-1ch-2s-silence.aif",
    "48k-2ch-s16-silence.aif",
    "8k-1ch-1s-silence.aif",
    "8k-1ch-3.5s-silence.aif",
    "8k-4ch-1s-silence.aif",
    "silence-2s-PCM-16000-08-ID3v23.wav",
    "silence-2s-PCM-16000-08-notags.wav",
    "silence-2s-PCM-44100-16-ID3v23.wav",
    "with-id3.aif",
};

// The data IDs whose text is a number.
bool IsNumber(MediaFileDataID id)
{
    // These IDs get "7" in the test that compares three formats, while the others get "v" and
    // their number. Text that is no number would be refused, as "seven" is for the year in the
    // dispatch test.
    return id == kMediaFileDataIDBPM || id == kMediaFileDataIDCompilation || id == kMediaFileDataIDDiskNumber ||
           id == kMediaFileDataIDTotalDisks || id == kMediaFileDataIDTotalTracks ||
           id == kMediaFileDataIDTrackNumber || id == kMediaFileDataIDYear || id == kMediaFileDataIDPodcast;
}

bool TaggedWave(const std::string& name)
{
    return name.find("ID3v23.wav") != std::string::npos;
}

// ---------------------------------------------------------------------------------------
// The peer corpus

TEST_F(IFFMediaFileTest, CorpusFilesOpenAndReadTheirTags)
{
    for (const char* name : kCorpus) {
        SCOPED_TRACE(name);
        const std::string relative = std::string("peer-corpus/") + name;
        SKIP_WITHOUT_FIXTURE(relative);
        fs::path p = CopyFixture(relative, dir.path());
        const Bytes before = ReadFile(p);
        ASSERT_EQ(Open(p), 0);
        MediaFileType type = 0;
        MediaFileGetType(ref, &type);
        EXPECT_EQ(type, std::string(name).ends_with(".wav") ? kMediaFileTypeWAVE : kMediaFileTypeAIFF);
        OSStatus st = 0;
        if (TaggedWave(name)) {
            // What mutagen reads from these chunks (one "ID3 ", one "id3 ").
            EXPECT_EQ(Text(kMediaFileDataIDTitle), "Silence");
            EXPECT_EQ(Text(kMediaFileDataIDArtist), "piman / jzig");
            EXPECT_EQ(Text(kMediaFileDataIDAlbum), "Quod Libet Test Data");
            EXPECT_EQ(Text(kMediaFileDataIDGenre), "Silence");
            EXPECT_EQ(Integer(kMediaFileDataIDYear), 2004);
            EXPECT_EQ(Integer(kMediaFileDataIDTrackNumber), 2);
            EXPECT_EQ(Integer(kMediaFileDataIDTotalTracks), 10);
            void* art = nullptr;
            uint32_t length = 0;
            ASSERT_EQ(MediaFileCopyData(ref, kMediaFileDataIDArtwork, &art, &length), 0);
            EXPECT_EQ(length, 150u);
            // Checked before the comparison below, which reads the first four of the 150 bytes
            // through this pointer.
            ASSERT_NE(art, nullptr);
            EXPECT_EQ(memcmp(art, "\x89PNG", 4), 0);
            free(art);
        } else if (std::string(name) == "with-id3.aif") {
            EXPECT_EQ(Text(kMediaFileDataIDTitle), "AIFF title");
        } else {
            Text(kMediaFileDataIDTitle, &st);
            EXPECT_EQ(st, kNotFoundErr);
        }
        Text(kMediaFileDataIDBWFDescription, &st);
        EXPECT_EQ(st, kNotFoundErr) << "no bext chunk in the corpus";
        // Closed before the bytes are compared, so a write made during closing would be noticed as
        // well.
        Close();
        EXPECT_EQ(ReadFile(p), before) << "reading changes nothing";
    }
}

TEST_F(IFFMediaFileTest, CorpusFilesTakeNewTagsThatOtherReadersSee)
{
    if (!HaveOracles())
        GTEST_SKIP() << "needs /usr/bin/python3 with mutagen, ffmpeg and ffprobe (scripts/install-deps)";
    for (const char* name : kCorpus) {
        SCOPED_TRACE(name);
        const std::string relative = std::string("peer-corpus/") + name;
        SKIP_WITHOUT_FIXTURE(relative);
        fs::path p = CopyFixture(relative, dir.path());
        const Bytes before = ReadFile(p);
        const std::string audio = AudioMD5(p);
        // AudioMD5 returns an empty string on failure. Without this check, two failed runs would
        // compare equal later and pass as unchanged audio.
        ASSERT_FALSE(audio.empty());

        ASSERT_EQ(Open(p), 0);
        // The title mixes two-byte and three-byte UTF-8 characters. The literal is split because a
        // hex escape takes every hex digit that follows it: "\x9F" directly before "e" would be
        // read as one longer escape.
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle,
                                     "Gr\xC3\xBC\xC3\x9F"
                                     "e \xE2\x98\x83"),
                  0);
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDArtist, "Artist"), 0);
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDAlbum, "Album"), 0);
        ASSERT_EQ(MediaFileSetInteger(ref, kMediaFileDataIDYear, 2021), 0);
        ASSERT_EQ(MediaFileSetInteger(ref, kMediaFileDataIDTrackNumber, 4), 0);
        // Number and total are set separately but share one frame, which mutagen shows below as
        // "TRCK=4/12".
        ASSERT_EQ(MediaFileSetInteger(ref, kMediaFileDataIDTotalTracks, 12), 0);
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDComment, "note"), 0);
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDBWFDescription, "Field take"), 0);
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDBWFOriginator, "Recorder"), 0);
        ASSERT_EQ(MediaFileUpdate(ref, 0), 0);
        Close();

        const Bytes after = ReadFile(p);
        std::vector<FoundChunk> chunks;
        uint32_t containerSize = 0;
        ASSERT_TRUE(Walk(after, &chunks, &containerSize));
        // The container size leaves out its own 8-byte header but counts the 4-byte form name. A
        // file of 12 + n bytes must therefore declare n + 4.
        EXPECT_EQ(containerSize, after.size() - 8);
        EXPECT_EQ(Sound(after), Sound(before));
        // Equal sound bytes are not enough: decoding also depends on the format chunk, so the hash
        // catches damage there.
        EXPECT_EQ(AudioMD5(p), audio);

        ASSERT_EQ(Open(p), 0);
        EXPECT_EQ(Text(kMediaFileDataIDTitle), "Gr\xC3\xBC\xC3\x9F"
                                               "e \xE2\x98\x83");
        EXPECT_EQ(Text(kMediaFileDataIDArtist), "Artist");
        EXPECT_EQ(Integer(kMediaFileDataIDYear), 2021);
        EXPECT_EQ(Integer(kMediaFileDataIDTrackNumber), 4);
        EXPECT_EQ(Text(kMediaFileDataIDComment), "note");
        EXPECT_EQ(Text(kMediaFileDataIDBWFDescription), "Field take");
        if (TaggedWave(name)) {
            EXPECT_EQ(Text(kMediaFileDataIDGenre), "Silence") << "untouched fields stay";
            // With both output pointers null the call hands out nothing, and its status alone says
            // whether a cover is present.
            EXPECT_EQ(MediaFileCopyData(ref, kMediaFileDataIDArtwork, nullptr, nullptr), 0) << "the cover stays";
        }
        Close();

        const std::string frames = MutagenFrames(p, "TIT2,TPE1,TALB,TDRC,TRCK");
        // The line break in the search text pins the end of the value, so a longer title with the
        // same start would not match. The year below is searched without it and so accepts a
        // fuller date that begins with 2021.
        EXPECT_NE(frames.find("TIT2=Gr\xC3\xBC\xC3\x9F"
                              "e \xE2\x98\x83\n"),
                  std::string::npos)
            << frames;
        EXPECT_NE(frames.find("TPE1=Artist\n"), std::string::npos) << frames;
        EXPECT_NE(frames.find("TALB=Album\n"), std::string::npos) << frames;
        EXPECT_NE(frames.find("TDRC=2021"), std::string::npos) << frames;
        EXPECT_NE(frames.find("TRCK=4/12\n"), std::string::npos) << frames;
        int status = 0;
        const std::string probed = ProbeTags(p, &status);
        EXPECT_EQ(status, 0);
        // For the AIFF files the Broadcast-Wave text is checked only through the handle, above.
        if (std::string(name).ends_with(".wav")) {
            // ffmpeg's WAVE reader shows the bext description as "comment".
            EXPECT_NE(probed.find("TAG:comment=Field take"), std::string::npos) << probed;
            EXPECT_NE(probed.find("TAG:encoded_by=Recorder"), std::string::npos) << probed;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Broadcast-Wave files made by ffmpeg, and a moved sound chunk

TEST_F(IFFMediaFileTest, BroadcastWaveFromFFmpegReadsAndRewrites)
{
    if (!HaveOracles())
        GTEST_SKIP() << "needs ffmpeg and ffprobe (scripts/install-deps)";
    fs::path p = dir / "bwf.wav";
    int status = 0;
    // Half a second at 8000 Hz gives 4000 samples. Each metadata key has a value of its own, so a
    // field read from the wrong place shows up below.
    RunCommand("/usr/bin/ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.5 -c:a pcm_s16le "
               "-write_bext 1 -metadata description='Desc here' -metadata originator=Orig "
               "-metadata originator_reference=REF1 -metadata origination_date=2024-01-02 "
               "-metadata origination_time=10:11:12 -metadata coding_history='A=PCM,F=8000' " +
                   Quote(p),
               &status);
    ASSERT_EQ(status, 0);
    const std::string audio = AudioMD5(p);

    ASSERT_EQ(Open(p), 0);
    EXPECT_EQ(Text(kMediaFileDataIDBWFDescription), "Desc here");
    EXPECT_EQ(Text(kMediaFileDataIDBWFOriginator), "Orig");
    EXPECT_EQ(Text(kMediaFileDataIDBWFOriginatorReference), "REF1");
    EXPECT_EQ(Text(kMediaFileDataIDBWFOriginatorDate), "2024-01-02");
    EXPECT_EQ(Text(kMediaFileDataIDBWFOriginatorTime), "10:11:12");
    EXPECT_EQ(Text(kMediaFileDataIDBWFCodingHistory), "A=PCM,F=8000");

    // Only the description and the history change. The originator and date are left alone and must
    // still reach ffprobe below.
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDBWFDescription, "New description"), 0);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDBWFCodingHistory, "A=PCM,F=8000\nA=PCM,F=8000,T=edit"), 0);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "Sine"), 0);
    ASSERT_EQ(MediaFileUpdate(ref, 0), 0);
    Close();

    EXPECT_EQ(AudioMD5(p), audio);
    const std::string probed = ProbeTags(p, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(probed.find("TAG:comment=New description"), std::string::npos) << probed;
    EXPECT_NE(probed.find("TAG:encoded_by=Orig"), std::string::npos) << probed;
    EXPECT_NE(probed.find("TAG:date=2024-01-02"), std::string::npos) << probed;
    ASSERT_EQ(Open(p), 0);
    // Each line feed that was set comes back as CR LF, and the last line gains one too. The
    // history ffmpeg wrote was returned above without any line end, so the ending comes from
    // setting the text.
    EXPECT_EQ(Text(kMediaFileDataIDBWFCodingHistory), "A=PCM,F=8000\r\nA=PCM,F=8000,T=edit\r\n");
    EXPECT_EQ(Text(kMediaFileDataIDTitle), "Sine");
}

TEST_F(IFFMediaFileTest, GrowingAnID3ChunkInFrontMovesBextAndSoundIntact)
{
    if (!HaveOracles())
        GTEST_SKIP() << "needs ffmpeg and ffprobe (scripts/install-deps)";
    for (bool wave : {true, false}) {
        SCOPED_TRACE(wave ? "WAVE" : "AIFF");
        // All zero except for ten bytes at the front, which are read back at the end as the
        // description "in between".
        Bytes bext(604, 0);
        memcpy(bext.data(), "in between", 10);
        // The tag chunk stands before the other two on purpose: when it grows, both must move. For
        // AIFF the format chunk arrives empty and BuildFile fills it from the sound chunk: (8008 -
        // 8) / 2 = 4000 frames.
        const Bytes before = BuildFile(
            wave, {FormatChunk(wave), {"ID3 ", ID3Block(3, {{"TIT2", "x"}})}, {"bext", bext}, SoundChunk(wave, 8000)});
        fs::path p = dir / (wave ? "front.wav" : "front.aif");
        WriteFile(p, before);
        const std::string audio = AudioMD5(p);
        ASSERT_FALSE(audio.empty());

        ASSERT_EQ(Open(p), 0);
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDLyrics, std::string(20000, 'l').c_str()), 0);
        ASSERT_EQ(MediaFileUpdate(ref, 0), 0);
        Close();
        const Bytes after = ReadFile(p);
        // A loose lower bound under the 20000 bytes of lyrics. It proves the file really grew,
        // without fixing the exact overhead.
        EXPECT_GT(after.size(), before.size() + 19000);
        std::vector<FoundChunk> chunks;
        ASSERT_TRUE(Walk(after, &chunks));
        // Still four chunks, so the tag was replaced and not added a second time. This also guards
        // the index below, where format is 0, the tag 1, bext 2 and sound 3.
        ASSERT_EQ(chunks.size(), 4u);
        EXPECT_EQ(chunks[2].id, "bext");
        EXPECT_EQ(Sound(after), Sound(before));
        EXPECT_EQ(AudioMD5(p), audio);
        ASSERT_EQ(Open(p), 0);
        EXPECT_EQ(Text(kMediaFileDataIDBWFDescription), "in between");
        EXPECT_EQ(Text(kMediaFileDataIDLyrics).size(), 20000u);
    }
}

// ---------------------------------------------------------------------------------------
// The handle's rules for the two types

TEST_F(IFFMediaFileTest, HandleDispatchForAIFFAndWAVE)
{
    fs::path p = dir / "Song.Name.bwf";
    WriteFile(p, PlainFile(true));
    // Old dates, set before the file is opened: a file touched after that counts as changed.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    // Sets both access and modification time; only the latter is checked after the update.
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
    ASSERT_EQ(Open(p), 0);
    MediaFileType type = 0;
    MediaFileGetType(ref, &type);
    EXPECT_EQ(type, kMediaFileTypeWAVE);
    EXPECT_STREQ(MediaFileGetTypeShortString(ref), "WAVE");
    // Only the last extension is removed, so the dot inside the name stays.
    EXPECT_EQ(Text(kMediaFileDataIDFilenameClean), "Song.Name");
    EXPECT_EQ(Text(kMediaFileDataIDFilename), "Song.Name.bwf");

    int32_t value = 0;
    EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDYear, &value), kNotFoundErr) << "no ID3 chunk";
    EXPECT_EQ(MediaFileSetInteger(ref, kMediaFileDataIDBitRate, 128), kUnsupportedErr) << "read only";
    EXPECT_EQ(MediaFileRemoveData(ref, kMediaFileDataIDTitle), kUnsupportedErr);
    EXPECT_EQ(MediaFileSetString(ref, kMediaFileDataIDYear, "seven"), kFormatErr);
    EXPECT_EQ(MediaFileSetString(ref, kMediaFileDataIDYear, "1987"), 0);
    EXPECT_EQ(Text(kMediaFileDataIDYear), "1987");
    EXPECT_EQ(MediaFileSetFloat(ref, kMediaFileDataIDBPM, 127.9), 0);
    double bpm = 0;
    EXPECT_EQ(MediaFileGetFloat(ref, kMediaFileDataIDBPM, &bpm), 0);
    // The fraction is cut off, not rounded: 127.9 becomes 127.
    EXPECT_EQ(bpm, 127.0);
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 0xFF, 0xD9};
    EXPECT_EQ(MediaFileSetData(ref, kMediaFileDataIDArtwork, jpeg, sizeof jpeg), 0);
    EXPECT_EQ(MediaFileMergeText(ref, kMediaFileDataIDBWFDescription, 0, "first", -1), 0);
    // Merging into a filled field returns 0 as well, so the status does not say whether the text
    // was taken.
    EXPECT_EQ(MediaFileMergeText(ref, kMediaFileDataIDBWFDescription, 0, "second", -1), 0);
    EXPECT_EQ(Text(kMediaFileDataIDBWFDescription), "first") << "a filled field is kept";
    char* version = nullptr;
    ASSERT_EQ(MediaFileCopyDataVersionString(ref, &version, nullptr), 0);
    // Still empty although fields have been set, since Update has not run yet. The call succeeds
    // and hands out a string that must be freed.
    EXPECT_STREQ(version, "");
    free(version);

    // Kept dates across the update.
    ASSERT_EQ(MediaFileUpdate(ref, kMediaFileUpdateKeepDates), 0);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

    ASSERT_EQ(Open(p), 0);
    EXPECT_EQ(Text(kMediaFileDataIDYear), "1987");
    void* art = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(MediaFileCopyData(ref, kMediaFileDataIDArtwork, &art, &length), 0);
    EXPECT_EQ(length, sizeof jpeg);
    free(art);
    EXPECT_EQ(Text(kMediaFileDataIDBWFDescription), "first");

    // A refused open hands nothing out.
    fs::path bad = dir / "bad.aif";
    // A three-byte body without its pad byte. The file is 12 + 26 + 4016 + 11 = 4065 bytes long,
    // while the padded chunk would end at 4066, one byte past the end.
    WriteFile(bad, PlainFile(false, {{"APPL", Str("abc"), -1, false}}));
    // The direct call below writes into `ref`, so the old handle has to be released first or it
    // would be lost.
    Close();
    EXPECT_EQ(MediaFileOpen(bad.c_str(), &ref), kOverrunErr);
    EXPECT_EQ(ref, nullptr);
}

// The same table of data IDs written and read back on an MP3 file made by an encoder, an AIFF
// and a WAVE copy gives the same statuses and values: the three share one column of MP3 fields.
TEST_F(IFFMediaFileTest, MP3AIFFAndWAVEAnswerTheSameDataIDs)
{
    if (!HaveProgram("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed for the MP3 file";
    const fs::path encoded = dir / "encoded.mp3";
    int made = -1;
    // Version 0 makes ffmpeg leave out the ID3v2 tag, so the MP3 starts without one, like the two
    // built files.
    RunCommand("/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=1 -c:a libmp3lame -id3v2_version 0 " +
                   Quote(encoded),
               &made);
    ASSERT_EQ(made, 0);
    // The order matters: index 0 is the MP3 in the conditions inside the loop and in the final
    // comparisons.
    const std::pair<const char*, Bytes> files[] = {
        {"t.mp3", ReadFile(encoded)}, {"t.aif", PlainFile(false)}, {"t.wav", PlainFile(true)}};
    std::vector<MediaFileDataID> ids;
    // Bit rate, play time and the like depend on the file itself and would make the answers
    // differ. The ranges 11 to 14 and 27 to 42 are left out with both ends included.
    for (MediaFileDataID id = 1; id <= 212; ++id)
        if (id != kMediaFileDataIDBitRate && id != kMediaFileDataIDChannels && id != kMediaFileDataIDSampleRate &&
            id != kMediaFileDataIDPlayTime && id != kMediaFileDataIDMetaDataSize && (id < 11 || id > 14) &&
            id != kMediaFileDataIDKind && id != kMediaFileDataIDFileKind && (id < 27 || id > 42) &&
            id != kMediaFileDataIDTagFrameCount)
            ids.push_back(id);
    // One text log per file. Comparing whole logs covers statuses and values together, and the ID
    // in each line shows where two files part.
    std::string answers[3];
    std::string audioBefore;
    for (int k = 0; k < 3; ++k) {
        const fs::path p = dir / files[k].first;
        WriteFile(p, files[k].second);
        if (k == 0)
            audioBefore = AudioMD5(p);
        ASSERT_EQ(Open(p), 0) << p;
        std::string& out = answers[k];
        for (MediaFileDataID id : ids) {
            // The ID is part of the value, so text stored under the wrong ID is noticed: ID 22
            // gets "v22", which mutagen must then find in TIT2.
            const std::string value = IsNumber(id) ? "7" : "v" + std::to_string(id);
            // The status is logged and not asserted. An ID may be refused, as long as all three
            // files refuse it alike.
            out += std::to_string(id) + " set " + std::to_string(MediaFileSetString(ref, id, value.c_str())) + "\n";
        }
        int32_t n = 0;
        // Overwrites the "7" from the loop, this time through the integer setter.
        out += "set podcast " + std::to_string(MediaFileSetInteger(ref, kMediaFileDataIDPodcast, 1)) + "\n";
        // Only the MP3 is written with the v2.3 flag; the answers read back must agree all the
        // same.
        ASSERT_EQ(MediaFileUpdate(ref, k == 0 ? kMediaFileUpdateID3v23 : 0), 0);
        ASSERT_EQ(Open(p), 0);
        for (MediaFileDataID id : ids) {
            std::string& read = out;
            OSStatus status = 0;
            const std::string text = Text(id, &status);
            read += std::to_string(id) + " reads " + std::to_string(status) + " " + text + "\n";
            // Reset for each ID, so no number from the previous one is carried over. It is logged
            // only on success.
            n = -1;
            status = MediaFileGetInteger(ref, id, &n);
            read += std::to_string(id) + " integer " + std::to_string(status) +
                    (status == 0 ? " " + std::to_string(n) : std::string()) + "\n";
            read += std::to_string(id) + " data " + std::to_string(MediaFileCopyData(ref, id, nullptr, nullptr)) + "\n";
        }
        Close();
        if (k == 0 && !audioBefore.empty()) {
            EXPECT_EQ(AudioMD5(p), audioBefore) << "the MP3 audio is unchanged";
        }
        // Mutagen is optional here: without it the comparison of the three logs still runs.
        if (korvane::test::HavePeers(korvane::test::kMutagen)) {
            const std::string frames = MutagenFrames(p, "TIT2,TSOT,TSOA,TSOP,TSOC,TSO2,TSRC,TIT3,TPUB");
            EXPECT_NE(frames.find("TIT2=v22\n"), std::string::npos) << p << frames;
            EXPECT_NE(frames.find("TSOA=v161\n"), std::string::npos) << p << frames;
            EXPECT_NE(frames.find("TSRC=v200\n"), std::string::npos) << p << frames;
        }
    }
    EXPECT_EQ(answers[1], answers[0]) << "AIFF";
    // Compared with the AIFF log, which was compared with the MP3 log above, so the two checks
    // together cover all three.
    EXPECT_EQ(answers[2], answers[1]) << "WAVE";
}

} // namespace
