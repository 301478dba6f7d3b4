// Data access through the media file handle on real MP3, Ogg Vorbis and FLAC files:
// the format columns, the descriptive texts, and updates read back by mutagen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/Fixtures.h"
#include "support/Peers.h"
#include "tags/MP4TestSupport.h"
#include "tags/MediaFile.h"
#include "tags/mp3/ID3Frames.h"

using namespace mp4test;
using korvane::test::CopyFixture;
using korvane::test::TempDir;

namespace
{

// Each test works on one handle, owned by the fixture. OpenCopy fills it from a private copy of a
// corpus file, Reopen replaces it, and TearDown closes whichever handle is left, so a test must
// not close ref itself.
class MediaFileFormatsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The library keeps its state per process, so whatever an earlier test left is dropped
        // before a fresh start.
        MediaFileUtilitiesFinalize();
        ASSERT_EQ(0, MediaFileUtilitiesInitialize());
    }
    void TearDown() override
    {
        // The handle goes before the library state, and dir outlives this method, so the copied
        // file still exists while it is closed.
        if (ref)
            MediaFileClose(ref);
        MediaFileUtilitiesFinalize();
    }

    // Copies a corpus file and opens it; false when it could not be.
    bool OpenCopy(const std::string& name)
    {
        // A test may call OpenCopy several times, so the handle of the previous file is closed
        // first.
        if (ref)
            MediaFileClose(ref);
        // Cleared before the early return below, otherwise TearDown would close the same handle a
        // second time.
        ref = nullptr;
        // The path stays in the member because Reopen and the mutagen checks need it after the
        // open.
        path = CopyFixture("peer-corpus/" + name, dir.path());
        if (path.empty())
            return false;
        OSStatus err = MediaFileOpen(path.c_str(), &ref);
        EXPECT_EQ(0, err) << name;
        return err == 0;
    }

    // Closes without updating, so edits that were not written are lost and later reads show what
    // the file holds.
    bool Reopen()
    {
        if (ref)
            MediaFileClose(ref);
        ref = nullptr;
        return MediaFileOpen(path.c_str(), &ref) == 0;
    }

    // Returns "<error>" for a failed read, so a test can compare the result and check the expected
    // status in one line.
    std::string Text(MediaFileDataID id, OSStatus expected = 0)
    {
        char* text = nullptr;
        OSStatus err = MediaFileCopyString(ref, id, &text);
        EXPECT_EQ(expected, err) << "data ID " << id;
        std::string s = err ? "<error>" : text;
        // The caller owns the copied text; after a failed read the pointer is normally still null,
        // which free accepts.
        free(text);
        return s;
    }

    int32_t Integer(MediaFileDataID id, OSStatus expected = 0)
    {
        // An unlikely start value exposes a getter that reports success without storing anything.
        int32_t value = -12345;
        EXPECT_EQ(expected, MediaFileGetInteger(ref, id, &value)) << "data ID " << id;
        return value;
    }

    // Takes the copy function as a parameter, so the kind, version, bit rate and sample rate texts
    // share one check of status and length.
    std::string Display(OSStatus (*copy)(MediaFileRef, char**, uint32_t*), OSStatus expected = 0)
    {
        char* text = nullptr;
        uint32_t length = 0;
        OSStatus err = copy(ref, &text, &length);
        EXPECT_EQ(expected, err);
        if (err)
            return "<error>";
        // The reported length counts the bytes without the terminating zero.
        EXPECT_EQ(strlen(text), length);
        std::string s = text;
        free(text);
        return s;
    }

    TempDir dir;
    std::string path;
    MediaFileRef ref = nullptr;
};

// Reads one tag with an independent reader. Several values come back joined by "|", a missing key
// gives an empty string, and a script that fails gives "ERROR".
std::string Mutagen(const std::string& path, const std::string& key)
{
    // The easy mode lets the same key, such as "title", work for MP3, Ogg and FLAC. A file without
    // tags falls back to an empty dictionary.
    static const char* const kScript = "import sys, mutagen\n"
                                       "f = mutagen.File(sys.argv[1], easy=True)\n"
                                       "v = (f.tags or {}).get(sys.argv[2])\n"
                                       "print('|'.join(v) if v else '')\n";
    std::string out;
    if (Run({"/usr/bin/python3", "-c", kScript, path, key}, &out) != 0)
        return "ERROR";
    // Python's print ends the output with a newline, which would spoil the exact comparison.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace

TEST_F(MediaFileFormatsTest, MP3FieldsAndTexts)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    ASSERT_TRUE(OpenCopy("silence-44-s.mp3"));
    EXPECT_STREQ("MP3", MediaFileGetTypeShortString(ref));
    EXPECT_EQ("Silence", Text(kMediaFileDataIDTitle));
    EXPECT_EQ("Quod Libet Test Data", Text(kMediaFileDataIDAlbum));
    // The number is read without its total: the file holds track 2 of 10, and the 10 has its own
    // data ID.
    EXPECT_EQ("2", Text(kMediaFileDataIDTrackNumber));
    EXPECT_EQ(10, Integer(kMediaFileDataIDTotalTracks));
    EXPECT_EQ(2004, Integer(kMediaFileDataIDYear));
    EXPECT_EQ(44100, Integer(kMediaFileDataIDSampleRate));
    EXPECT_EQ(32, Integer(kMediaFileDataIDBitRate));
    EXPECT_EQ("MPEG-1, Layer III", Display(MediaFileCopyKindString));
    EXPECT_EQ("ID3v1.1/ID3v2.3", Display(MediaFileCopyDataVersionString));
    EXPECT_EQ("32 Kbps", Display(MediaFileCopyBitRateString));
    EXPECT_EQ("44.1 kHz", Display(MediaFileCopySampleRateString));
    EXPECT_GT(Integer(kMediaFileDataIDTagFrameCount), 0);
    // The bit rate is a property of the audio stream, so it can be read but not set.
    EXPECT_EQ(kUnsupportedErr, MediaFileSetInteger(ref, kMediaFileDataIDBitRate, 1));
    EXPECT_EQ("<error>", Text(kMediaFileDataIDTVShow, kUnsupportedErr));

    // The BPM keeps its fraction on MP3.
    ASSERT_EQ(0, MediaFileSetFloat(ref, kMediaFileDataIDBPM, 127.9));
    double bpm = 0;
    ASSERT_EQ(0, MediaFileGetFloat(ref, kMediaFileDataIDBPM, &bpm));
    EXPECT_DOUBLE_EQ(127.9, bpm);
    // The integer getter cuts the fraction off and does not round: 127.9 gives 127, not 128.
    EXPECT_EQ(127, Integer(kMediaFileDataIDBPM));

    // The volume record has one size.
    MP3RelativeVolumeAdjustment volume{};
    EXPECT_EQ(kSizeErr, MediaFileSetData(ref, kMediaFileDataIDVolume, &volume, 48));
    EXPECT_EQ(0, MediaFileSetData(ref, kMediaFileDataIDVolume, &volume, sizeof volume));

    // Removal by data ID, by frame code, and of nothing.
    EXPECT_EQ(0, MediaFileRemoveData(ref, kMediaFileDataIDNone));
    ASSERT_EQ(0, MediaFileSetInteger(ref, kMediaFileDataIDYear, 2001)); // TDRC and TYER
    EXPECT_EQ(0, MediaFileRemoveData(ref, MP3FrameCode("TYER")));
    EXPECT_EQ(0, MediaFileRemoveData(ref, kMediaFileDataIDYear)); // TDRC only: the second removal decides
    // Both year frames are gone by now, so the same call that has just succeeded finds nothing.
    EXPECT_EQ(kNotFoundErr, MediaFileRemoveData(ref, kMediaFileDataIDYear));
    Integer(kMediaFileDataIDYear, kNotFoundErr);
    // This relies on the fixture having a TIT1 frame; the repeat shows that the first call really
    // removed it.
    EXPECT_EQ(0, MediaFileRemoveData(ref, MP3FrameCode("TIT1")));
    EXPECT_EQ(kNotFoundErr, MediaFileRemoveData(ref, MP3FrameCode("TIT1")));
}

TEST_F(MediaFileFormatsTest, MP3VariableBitRateAndBothTagKinds)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/lame.mp3");
    ASSERT_TRUE(OpenCopy("lame.mp3")); // a Xing header in the first frame
    EXPECT_EQ("VBR (159 Kbps)", Display(MediaFileCopyBitRateString));
    // A file without a tag gives an empty text and status 0, not an error.
    EXPECT_EQ("", Display(MediaFileCopyDataVersionString));
    std::string text;

    ASSERT_TRUE(OpenCopy("id3v1v2-combined.mp3"));
    text = Display(MediaFileCopyDataVersionString);
    EXPECT_TRUE(text == "ID3v1.0/ID3v2.4" || text == "ID3v1.1/ID3v2.4") << text;
    int32_t size = 0;
    ASSERT_EQ(0, MediaFileGetInteger(ref, kMediaFileDataIDMetaDataSize, &size));
    // An ID3v1 tag is exactly 128 bytes, so a larger size shows that the ID3v2 tag is counted too.
    EXPECT_GT(size, 128);
}

TEST_F(MediaFileFormatsTest, MP3UpdateReadBackByMutagen)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    if (!korvane::test::HavePeers(korvane::test::kMutagen))
        GTEST_SKIP() << "/usr/bin/python3 with mutagen missing";
    ASSERT_TRUE(OpenCopy("silence-44-s.mp3"));
    // The bytes C3 A4 are one non-ASCII letter in UTF-8, so the test also covers the text encoding
    // of the written frame.
    ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDTitle, "Neuer Titel \xC3\xA4"));
    ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDTrackNumber, "5"));
    ASSERT_EQ(0, MediaFileUpdate(ref, kMediaFileUpdateID3v23));
    EXPECT_EQ("Neuer Titel \xC3\xA4", Mutagen(path, "title"));
    // Only the number was set. The total of 10 already in the file is kept, which makes "5/10".
    EXPECT_EQ("5/10", Mutagen(path, "tracknumber"));
    ASSERT_TRUE(Reopen());
    EXPECT_EQ("Neuer Titel \xC3\xA4", Text(kMediaFileDataIDTitle));
}

TEST_F(MediaFileFormatsTest, OggFields)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/multipage-setup.ogg");
    ASSERT_TRUE(OpenCopy("multipage-setup.ogg"));
    EXPECT_EQ("Burst", Text(kMediaFileDataIDTitle));
    EXPECT_EQ("UVERworld", Text(kMediaFileDataIDArtist));
    EXPECT_EQ(7, Integer(kMediaFileDataIDTrackNumber));
    EXPECT_FALSE(Text(kMediaFileDataIDEncodedBy).empty()); // the vendor string
    EXPECT_EQ(kUnsupportedErr, MediaFileSetString(ref, kMediaFileDataIDEncodedBy, "me"));
    EXPECT_EQ(kUnsupportedErr, MediaFileCopyData(ref, kMediaFileDataIDArtwork, nullptr, nullptr));
    // The title is present, as read above, so this status means that Ogg has no removal, not that
    // the item is missing.
    EXPECT_EQ(kUnsupportedErr, MediaFileRemoveData(ref, kMediaFileDataIDTitle));
    EXPECT_GT(Integer(kMediaFileDataIDSampleRate), 0);

    ASSERT_EQ(0, MediaFileSetInteger(ref, kMediaFileDataIDTotalTracks, 12));
    ASSERT_EQ(0, MediaFileSetInteger(ref, kMediaFileDataIDCompilation, 1));
    ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDLicense, "CC"));
    ASSERT_EQ(0, MediaFileUpdate(ref, 0));
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(12, Integer(kMediaFileDataIDTotalTracks));
    EXPECT_EQ(1, Integer(kMediaFileDataIDCompilation));
    EXPECT_EQ("CC", Text(kMediaFileDataIDLicense));
    // Only this comparison needs mutagen; the checks above run without it.
    if (korvane::test::HavePeers(korvane::test::kMutagen)) {
        EXPECT_EQ("Burst", Mutagen(path, "title"));
    }
}

TEST_F(MediaFileFormatsTest, FLACFields)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.flac");
    ASSERT_TRUE(OpenCopy("silence-44-s.flac"));
    EXPECT_EQ("Silence", Text(kMediaFileDataIDTitle));
    EXPECT_EQ("Quod Libet Test Data", Text(kMediaFileDataIDAlbum));
    EXPECT_EQ(44100, Integer(kMediaFileDataIDSampleRate));
    ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDTitle, "Stille"));
    ASSERT_EQ(0, MediaFileSetInteger(ref, kMediaFileDataIDCompilation, 5)); // a plain number on FLAC
    // Unlike on Ogg, where setting this ID is refused, FLAC accepts it and keeps the text.
    ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDEncodedBy, "encoder"));
    ASSERT_EQ(0, MediaFileUpdate(ref, 0));
    ASSERT_TRUE(Reopen());
    EXPECT_EQ("Stille", Text(kMediaFileDataIDTitle));
    EXPECT_EQ(5, Integer(kMediaFileDataIDCompilation));
    EXPECT_EQ("encoder", Text(kMediaFileDataIDEncodedBy));
    if (korvane::test::HavePeers(korvane::test::kMutagen)) {
        EXPECT_EQ("Stille", Mutagen(path, "title"));
    }
}

TEST_F(MediaFileFormatsTest, CommonFieldsAgreeWithThePeerReader)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/peer-readings.tsv");
    // The expected texts are written out here. The readings file only decides whether the test
    // runs, so each file named below must be in the corpus too.
    struct Case {
        const char* name;
        const char* title;
        const char* album;
    } cases[] = {
        {"bad-xing.mp3", "09-28-2001", "Patlabor CD Box Deluxe Disc 3"},
        {"id3v22-test.mp3", "cosmic american", "Hymns for the Exiled"},
        {"vbri.mp3", "I Can Walk On Water I Can Fly", "I Can Walk On Water I Can Fly"},
        {"flac_application.flac", "I Want the World to Stop", "Belle and Sebastian Write About Love"},
        {"variable-block.flac", "DIVE FOR YOU", "Appleseed Original Soundtrack"},
        {"nero-chapters.m4b", "The Land: Predators: A LitRPG Saga: Chaos Seeds, Book 7 (Unabridged)",
         "The Land: Predators: A LitRPG Saga (Unabridged)"},
    };
    for (const Case& c : cases) {
        // A file that does not open ends the whole test, because the reads below need a valid
        // handle.
        ASSERT_TRUE(OpenCopy(c.name)) << c.name;
        EXPECT_EQ(c.title, Text(kMediaFileDataIDTitle)) << c.name;
        EXPECT_EQ(c.album, Text(kMediaFileDataIDAlbum)) << c.name;
    }
}
