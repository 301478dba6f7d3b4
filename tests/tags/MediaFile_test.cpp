// The media file handle: extension lists, type detection, opening, updating and
// closing, and data access by data ID.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/Fixtures.h"
#include "tags/MP4TestSupport.h"
#include "tags/MediaFile.h"
#include "tags/mp4/MP4File.h"

using namespace mp4test;
using korvane::test::CopyFixture;
using korvane::test::TempDir;

namespace
{

// Every test starts from the built-in lists and an empty user list.
class MediaFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The user extension list is shared by the whole process, so entries from an earlier test
        // would change type detection here.
        MediaFileUtilitiesFinalize();
        ASSERT_EQ(0, MediaFileUtilitiesInitialize());
    }
    void TearDown() override
    {
        // Closes what a test left open, for instance after a failed assertion, and does so before
        // the library is finalized.
        for (MediaFileRef ref : opened)
            MediaFileClose(ref);
        MediaFileUtilitiesFinalize();
    }

    // Records the handle for TearDown. A failed open is reported here but still returns null, so
    // callers assert on the result before using it.
    MediaFileRef Open(const std::string& path)
    {
        MediaFileRef ref = nullptr;
        OSStatus err = MediaFileOpen(path.c_str(), &ref);
        EXPECT_EQ(0, err) << path;
        if (ref)
            opened.push_back(ref);
        return ref;
    }

    void Close(MediaFileRef ref)
    {
        // Taken off the list first, otherwise TearDown would close the handle a second time. Tests
        // that close early, to reopen or to look at the file, must use this method.
        std::erase(opened, ref);
        EXPECT_EQ(0, MediaFileClose(ref));
    }

    // A small MP4 file with the given items.
    std::string MakeMP4(const std::vector<Atom>& items, const std::string& name = "song.m4a")
    {
        Layout layout;
        layout.items = items;
        layout.freeAfterIlst = 512;
        std::string path = (dir / name).string();
        WriteFile(path, BuildFile(layout));
        return path;
    }

    TempDir dir;
    std::vector<MediaFileRef> opened;
};

// Takes ownership of a text from the library: it is copied, then freed. Null becomes "<null>",
// which a comparison can report instead of crashing.
std::string Take(char* text)
{
    std::string s = text ? text : "<null>";
    free(text);
    return s;
}

std::string CopyList(MediaFileType type)
{
    char* text = nullptr;
    EXPECT_EQ(0, MediaFileCopyFilenameExtensionList(type, &text));
    return Take(text);
}

std::string CopyAcceptable()
{
    char* text = nullptr;
    EXPECT_EQ(0, MediaFileCopyAcceptableFilenameExtensionList(&text));
    return Take(text);
}

MediaFileType Detect(const std::string& path, OSStatus expected = 0)
{
    // The start value 99 shows that the type is written even when the call fails: tests expecting
    // fnfErr also expect kMediaFileTypeUnsupported back.
    MediaFileType type = 99;
    EXPECT_EQ(expected, MediaFileDetermineType(path.c_str(), &type)) << path;
    return type;
}

// The text is only taken on success; a failed read gives "<error>" whatever the pointer holds.
std::string GetString(MediaFileRef ref, MediaFileDataID id, OSStatus expected = 0)
{
    char* text = nullptr;
    OSStatus err = MediaFileCopyString(ref, id, &text);
    EXPECT_EQ(expected, err) << "data ID " << id;
    return err ? "<error>" : Take(text);
}

int32_t GetInteger(MediaFileRef ref, MediaFileDataID id, OSStatus expected = 0)
{
    // A value no test expects, so a getter that returns 0 without storing a number is noticed.
    int32_t value = -12345;
    EXPECT_EQ(expected, MediaFileGetInteger(ref, id, &value)) << "data ID " << id;
    return value;
}

// Writes a Finder record with only the type code set. A failing assertion here leaves just this
// helper, and the calling test goes on.
void SetFinderType(const std::string& path, const char type[5])
{
    uint8_t info[32] = {};
    // Copies four characters without the terminator, so short codes need their trailing space, as
    // in "mp3 ".
    memcpy(info, type, 4);
    ASSERT_EQ(0, setxattr(path.c_str(), "user.com.apple.FinderInfo", info, sizeof info, 0));
}

// Builds the payload of a trkn item with big-endian numbers: track 3 of 12 becomes 0 0 0 3 0 12 0
// 0.
Bytes TrackBytes(uint16_t track, uint16_t total)
{
    return {0, 0, uint8_t(track >> 8), uint8_t(track), uint8_t(total >> 8), uint8_t(total), 0, 0};
}

} // namespace

// ---------------------------------------------------------------------------
// Extension lists

TEST_F(MediaFileTest, DefaultListsInOrder)
{
    EXPECT_EQ(".mp3, .m4a, .m4p, .mp4, .m4b, .aac, .m4v, .aif, .aiff, .aifc, .ogg, .flac, .wav, .wave, .bwf, .tif, "
              ".tiff, .jpg, .jpeg, .avi, .mov, .gif, .mpeg, .mpg, .swf",
              CopyAcceptable());
    EXPECT_EQ(".m4a, .m4p, .mp4, .m4b, .aac, .m4v", CopyList(kMediaFileTypeMP4));
    // WMA is a known type without a default extension in use, so its list is empty and the call
    // still succeeds.
    EXPECT_EQ("", CopyList(kMediaFileTypeWMA));
}

TEST_F(MediaFileTest, UserListAddsAndReassignsButNeverRemoves)
{
    ASSERT_EQ(0, MediaFileSetFilenameExtensionList(kMediaFileTypeMP3, "mp3 MP2"));
    // The list keeps the spelling it was given, while the lookups below match "mp2" and "Mp2"
    // against the same entry.
    EXPECT_EQ(".mp3, .MP2", CopyList(kMediaFileTypeMP3));
    EXPECT_EQ("", CopyList(kMediaFileTypeAIFF)); // only the user list is consulted now
    EXPECT_EQ(kMediaFileTypeMP3, Detect("/x/song.mp2"));
    EXPECT_EQ(kMediaFileTypeMP3, Detect("/x/SONG.Mp2"));
    // User entries come first, followed by the defaults. The default mp3 is left out because the
    // user list has it, so .m4a comes next.
    EXPECT_TRUE(CopyAcceptable().rfind(".mp3, .MP2, .m4a,", 0) == 0) << CopyAcceptable();

    // Another type for a default extension; the MP3 list without "mp3" keeps its default.
    ASSERT_EQ(0, MediaFileSetFilenameExtensionList(kMediaFileTypeMP4, "mp3"));
    ASSERT_EQ(0, MediaFileSetFilenameExtensionList(kMediaFileTypeMP3, "mp2"));
    // The user entry wins over the built-in one, so mp3 now belongs to MP4.
    EXPECT_EQ(kMediaFileTypeMP4, Detect("/x/a.mp3"));
    // Setting a list replaces the earlier one for that type. MP4 loses its mp3 entry, and the
    // built-in assignment to MP3 applies again.
    ASSERT_EQ(0, MediaFileSetFilenameExtensionList(kMediaFileTypeMP4, "m4a"));
    EXPECT_EQ(kMediaFileTypeMP3, Detect("/x/a.mp3"));

    MediaFileClearFilenameExtensionList();
    EXPECT_EQ(".mp3", CopyList(kMediaFileTypeMP3));
    // With the user list gone, mp2 is no known extension. Detection falls back to the Finder type,
    // and the file does not exist.
    EXPECT_EQ(kMediaFileTypeUnsupported, Detect((dir / "a.mp2").string(), fnfErr));
}

TEST_F(MediaFileTest, ExtensionListSyntax)
{
    // The two errors differ in what they leave behind. A malformed text installs nothing, not even
    // the good entry in "tar.gz". An empty entry stops the reading with kSizeErr but keeps what
    // came before it: "mp3,,aac" leaves .mp3. One trailing comma is accepted.
    struct Case {
        const char* text;
        OSStatus status;
        const char* installed; // the MP4 user list afterwards
    } cases[] = {
        {"m4a, .m4b", 0, ".m4a, .m4b"},
        {"mp3,aac", 0, ".mp3, .aac"},
        {".mp3 .aac", 0, ".mp3, .aac"},
        {"\tm4a\n", 0, ".m4a"},
        {"m4a,", 0, ".m4a"},
        {"", 0, ""},
        {"m4a..m4b", kMalformedErr, ""},
        {"tar.gz", kMalformedErr, ""},
        {"..mp3", kMalformedErr, ""},
        {"m4a ,m4b", kSizeErr, ".m4a"},
        {"mp3,,aac", kSizeErr, ".mp3"},
        {" ,mp3", kSizeErr, ""},
        {".", kSizeErr, ""},
    };
    for (const Case& c : cases) {
        // Each case starts clean, so entries from the case before cannot pass for its result.
        MediaFileClearFilenameExtensionList();
        // Another type's entry keeps the user list from being empty, so that it is the one listed.
        ASSERT_EQ(0, MediaFileSetFilenameExtensionList(kMediaFileTypeOgg, "ogg"));
        EXPECT_EQ(c.status, MediaFileSetFilenameExtensionList(kMediaFileTypeMP4, c.text)) << c.text;
        EXPECT_EQ(c.installed, CopyList(kMediaFileTypeMP4)) << c.text;
    }
    // NULL installs the type's default text, also for WMA, and nothing for an unknown type.
    MediaFileClearFilenameExtensionList();
    EXPECT_EQ(0, MediaFileSetFilenameExtensionList(kMediaFileTypeWMA, nullptr));
    // The default text for WMA exists although the built-in list above does not use it; installing
    // it is what makes .wma known.
    EXPECT_EQ(".wma", CopyList(kMediaFileTypeWMA));
    EXPECT_EQ(kUnsupportedErr, MediaFileSetFilenameExtensionList(12, nullptr));
}

TEST_F(MediaFileTest, AcceptableListSkipsDefaultsTheUserListHas)
{
    ASSERT_EQ(0, MediaFileSetFilenameExtensionList(kMediaFileTypeOgg, "OGA OGG"));
    std::string list = CopyAcceptable();
    // Both user spellings lead the list, in the order given.
    EXPECT_EQ(0u, list.rfind(".OGA, .OGG, .mp3,", 0)) << list;
    // The search is case-sensitive, so it does not hit the user's .OGG. It would hit the built-in
    // .ogg, which has to be left out as a duplicate.
    EXPECT_EQ(std::string::npos, list.find(".ogg")) << list;
}

// ---------------------------------------------------------------------------
// Type detection

TEST_F(MediaFileTest, ExtensionIsTakenFromTheWholePath)
{
    // The extension alone settles the type, in any mix of case, and the file need not exist.
    EXPECT_EQ(kMediaFileTypeMP4, Detect("/Music/a.M4B"));
    EXPECT_EQ(kMediaFileTypeQuickTime, Detect("/Music/clip.mov"));
    // No extension: the Finder type decides, and these files do not exist.
    for (const char* name : {"track.5", "name. x", "My.Album/song"}) {
        // None of these has a usable extension: a dot before a digit or a space does not start
        // one, and a dot in a directory name does not count.
        std::string path = (dir / name).string();
        EXPECT_EQ(kMediaFileTypeUnsupported, Detect(path, fnfErr)) << name;
    }
}

TEST_F(MediaFileTest, FinderTypeDecidesWithoutExtension)
{
    // The name has no extension on purpose, since a known one would decide before the Finder type
    // is looked at.
    std::string path = (dir / "song").string();
    WriteFile(path, Str("not really audio"));
    struct Case {
        const char* type;
        MediaFileType expected;
    } cases[] = {{"MPG3", kMediaFileTypeMP3},        {"MPEG", kMediaFileTypeMP3}, {"mp3 ", kMediaFileTypeMP3},
                 {"PLAY", kMediaFileTypeMP3},        {"M4A ", kMediaFileTypeMP4}, {"M4P ", kMediaFileTypeMP4},
                 {"TEXT", kMediaFileTypeUnsupported}};
    for (const Case& c : cases) {
        SetFinderType(path, c.type);
        EXPECT_EQ(c.expected, Detect(path)) << c.type;
    }
    MediaFileRef ref = nullptr;
    // The file still has the type TEXT from the last case. Detection reports success with an
    // unsupported type, and opening turns that into an error.
    EXPECT_EQ(kUnsupportedErr, MediaFileOpen(path.c_str(), &ref));
    EXPECT_EQ(nullptr, ref);
    // The wider option does not help, because no type was recognised.
    EXPECT_EQ(0, IsMediaFile(path.c_str(), 0x10));

    // Missing file without a known extension: the catalogue's status.
    EXPECT_EQ(fnfErr, MediaFileOpen((dir / "missing").c_str(), &ref));
    EXPECT_EQ(0, IsAudioMediaFile((dir / "missing").c_str()));
}

TEST_F(MediaFileTest, FinderTypedMP3OpensAsMP3)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    // The copy is renamed to "song", so only the Finder type set below can identify it as MP3.
    auto path = CopyFixture("peer-corpus/silence-44-s.mp3", dir.path(), "song");
    SetFinderType(path, "MPG3");
    MediaFileRef ref = Open(path);
    ASSERT_NE(nullptr, ref);
    EXPECT_EQ(kMediaFileTypeMP3, ref->type);
    EXPECT_STREQ("MP3", MediaFileGetTypeShortString(ref));
    EXPECT_EQ("Silence", GetString(ref, kMediaFileDataIDTitle));
}

TEST_F(MediaFileTest, MissingFileWithKnownExtensionGivesTheReadersStatus)
{
    MediaFileRef ref = nullptr;
    // A known extension gives the type without touching the disk. The missing file is first
    // noticed by the format's reader, hence kOpenErr and not fnfErr.
    EXPECT_EQ(kOpenErr, MediaFileOpen((dir / "song.mp3").c_str(), &ref));
    EXPECT_EQ(kOpenErr, MediaFileOpen((dir / "song.m4a").c_str(), &ref));
    EXPECT_EQ(nullptr, ref);
    EXPECT_EQ(1, IsAudioMediaFile((dir / "song.mp3").c_str())); // detection alone needs no file
}

TEST_F(MediaFileTest, MediaFileTests)
{
    // Columns three and four are the expected answers. A movie or picture counts as media only
    // when the options admit its type, whereas IsAudioMediaFile takes no options and depends on
    // the path alone. None of the paths has to exist.
    struct Case {
        const char* path;
        MediaFileOpenOptions options;
        Boolean media;
        Boolean audio;
    } cases[] = {
        {"/x/clip.mov", 0, 0, 0},    {"/x/clip.mov", kMediaFileOpenAudioOnly, 0, 0},
        {"/x/clip.mov", 0x10, 1, 0}, {"/x/photo.JPG", 0x2000, 1, 0},
        {"/x/a.flac", 0, 1, 1},      {"/x/a.wav", kMediaFileOpenAudioOnly, 1, 1},
        {"/x/a.wma", 0x10, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.media, IsMediaFile(c.path, c.options)) << c.path << " " << c.options;
        EXPECT_EQ(c.audio, IsAudioMediaFile(c.path)) << c.path;
    }
}

// ---------------------------------------------------------------------------
// Handles

TEST_F(MediaFileTest, HandleBasics)
{
    std::string path = MakeMP4({TextItem("\xA9nam", "T")});
    MediaFileRef ref = Open(path);
    ASSERT_NE(nullptr, ref);
    EXPECT_STREQ(path.c_str(), MediaFileGetPath(ref));
    // The handle keeps its own copy of the path, so the caller's string may go away while the
    // handle is open.
    EXPECT_NE(path.c_str(), MediaFileGetPath(ref));
    MediaFileType type = 0;
    EXPECT_EQ(0, MediaFileGetType(ref, &type));
    EXPECT_EQ(kMediaFileTypeMP4, type);
    EXPECT_STREQ("MP4", MediaFileGetTypeShortString(ref));
    char* text = nullptr;
    // Starts at a wrong value, so the 0 expected below must have been stored by the call.
    uint32_t length = 99;
    EXPECT_EQ(0, MediaFileCopyDataVersionString(ref, &text, &length));
    EXPECT_EQ("", Take(text));
    EXPECT_EQ(0u, length);
    // The length pointer is optional. MP4 has no kind text, unlike MP3.
    EXPECT_EQ(kUnsupportedErr, MediaFileCopyKindString(ref, &text, nullptr));
    EXPECT_EQ(kParamErr, MediaFileCopyKindString(nullptr, &text, nullptr));
    Close(ref);

    // A record built by hand is enough here, as the short name depends only on the type. It was
    // never opened, so it is not closed either.
    MediaFile odd{};
    odd.type = 12;
    EXPECT_STREQ("?", MediaFileGetTypeShortString(&odd));
    odd.type = kMediaFileTypeWMA;
    EXPECT_STREQ("WMA", MediaFileGetTypeShortString(&odd));

    // Open without a handle: only whether it opens.
    EXPECT_EQ(0, MediaFileOpenWithOptions(path.c_str(), nullptr, 0));
    // The options are checked as in a normal open, so a movie is refused before the missing file
    // matters.
    EXPECT_EQ(kUnsupportedErr, MediaFileOpenWithOptions("/x/clip.mov", nullptr, kMediaFileOpenAudioOnly));
    EXPECT_EQ(fnfErr, MediaFileOpenWithOptions("/x/a.wma", nullptr, 0)); // no list has wma: the Finder type decides
}

TEST_F(MediaFileTest, KeepDatesRestoresTheModificationTime)
{
    std::string path = MakeMP4({TextItem("\xA9nam", "T")});
    // The first entry is the access time and the second the modification time. Their nanoseconds
    // differ, so restoring the wrong one would show.
    struct timespec old[2] = {{1000000000, 123456789}, {1000000000, 987654321}};
    // The second round is the control: without the flag the time has to change, which proves that
    // the first round tested something.
    for (bool keep : {true, false}) {
        ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old, 0));
        MediaFileRef ref = Open(path);
        ASSERT_NE(nullptr, ref);
        ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDTitle, keep ? "Kept" : "Changed"));
        ASSERT_EQ(0, MediaFileUpdate(ref, keep ? kMediaFileUpdateKeepDates : 0));
        // Closed before the stat, so a date changed by closing would be noticed too.
        Close(ref);
        struct stat st;
        ASSERT_EQ(0, stat(path.c_str(), &st));
        if (keep) {
            EXPECT_EQ(old[1].tv_sec, st.st_mtim.tv_sec);
            // Comparing the nanoseconds as well catches a restore that only keeps whole seconds.
            EXPECT_EQ(old[1].tv_nsec, st.st_mtim.tv_nsec);
        } else {
            EXPECT_NE(old[1].tv_sec, st.st_mtim.tv_sec);
        }
    }
}

TEST_F(MediaFileTest, UpdateThroughSymbolicLinkWritesTheTarget)
{
    std::string target = MakeMP4({TextItem("\xA9nam", "Before")}, "real.m4a");
    std::string link = (dir / "link.m4a").string();
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    MediaFileRef ref = Open(link);
    ASSERT_NE(nullptr, ref);
    // Longer than the title it replaces, so the item has to grow in the file.
    ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDTitle, "After a long while"));
    ASSERT_EQ(0, MediaFileUpdate(ref, kMediaFileUpdateKeepDates));
    Close(ref);
    struct stat st;
    // lstat looks at the link itself. Had the update put a new file in place of the path, the link
    // would be gone and this would be a regular file.
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Opened by its real path, to show that the new title reached the target.
    ref = Open(target);
    ASSERT_NE(nullptr, ref);
    EXPECT_EQ("After a long while", GetString(ref, kMediaFileDataIDTitle));
}

// ---------------------------------------------------------------------------
// Names and path-derived data

TEST(MediaFileDataIDs, DisplayNamesAndExportKeys)
{
    // A data ID can have an export key and no display name, as 156 does. IDs 43 and 999 have
    // neither, and their key is a null pointer.
    struct Case {
        MediaFileDataID id;
        const char* name;
        const char* key;
    } cases[] = {
        {0, "None", "kMediaFileDataIDNone"},
        {1, "Album", "kMediaFileDataIDAlbum"},
        {10, "Encoder", "kMediaFileDataIDEncodedBy"},
        {23, "Disks", "kMediaFileDataIDTotalDisks"},
        {36, "Parent3", "kMediaFileDataIDParent3"},
        {100, "Cover Art", "kMediaFileDataIDArtwork"},
        {155, "Album Artist", "kMediaFileDataIDBandOrOrchestra"},
        {156, "(unidentified)", "kMediaFileDataIDPodcast"},
        {165, "Sort Show", "kMediaFileDataIDSortShow"},
        {206, "Copoyright", "kMediaFileDataIDCopyright"},
        {302, "BWF Originater Reference", "kMediaFileDataIDBWFOriginatorReference"},
        {400, "Filename Clean", "kMediaFileDataIDFilenameClean"},
        {502, "Model", "kMediaFileDataIDModel"},
        {43, "(unidentified)", nullptr},
        {999, "(unidentified)", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.name, MediaFileGetGenericNameForDataID(c.id)) << c.id;
        // EXPECT_STREQ accepts null on both sides, which the rows without a key rely on.
        EXPECT_STREQ(c.key, MediaFileGetExportKeyForDataID(c.id)) << c.id;
        if (c.key) {
            // Keys must map back to the same ID, so no two IDs may share one.
            EXPECT_EQ(c.id, MediaFileGetDataIDForExportKey(c.key));
        }
    }
    // An unknown key gives the same answer as the key for ID 0, so callers cannot tell the two
    // apart by the result.
    EXPECT_EQ(kMediaFileDataIDNone, MediaFileGetDataIDForExportKey("kMediaFileDataIDNothing"));
}

TEST(MediaFileDataIDs, PathDerivedTexts)
{
    // ID 400 strips only a recognised extension: "Song.Title.mp3" loses .mp3, while "track.5"
    // stays whole. IDs 34 to 36 climb the directories: for /M/a/Song.mp3 they give "a", then "M",
    // then an empty text once the root is reached. ID 37 finds nothing, and 33 is refused.
    struct Case {
        const char* path;
        MediaFileDataID id;
        OSStatus status;
        const char* text;
    } cases[] = {
        {"/M/a/Song.Title.mp3", 400, 0, "Song.Title"},
        {"/M/a/README", 400, 0, "README"},
        {"/M/a/track.5", 400, 0, "track.5"},
        {"/M/a/Song.mp3", 12, 0, "Song.mp3"},
        {"/M/a/Song.mp3", 13, 0, "/M/a/Song.mp3"},
        {"/M/a/Song.mp3", 34, 0, "a"},
        {"/M/a/Song.mp3", 35, 0, "M"},
        {"/M/a/Song.mp3", 36, 0, ""},
        {"/M/a/Song.mp3", 37, kNotFoundErr, nullptr},
        {"/M/a/Song.mp3", 33, kUnsupportedErr, nullptr},
    };
    for (MediaFileType type : {+kMediaFileTypeMP3, +kMediaFileTypeMP4, +kMediaFileTypeEXIF, +kMediaFileTypeQuickTime}) {
        for (const Case& c : cases) {
            // These texts come from the path alone, so a record with a type and a path is enough,
            // and the result must be the same for all four types.
            MediaFile record{};
            record.type = type;
            record.path = const_cast<char*>(c.path);
            char* text = nullptr;
            EXPECT_EQ(c.status, MediaFileCopyString(&record, c.id, &text)) << c.path << " " << c.id;
            if (c.text) {
                EXPECT_EQ(c.text, Take(text)) << c.path << " " << c.id;
            }
            // Without a place for the text the call still gives the same status, so it can be used
            // to ask whether a value exists.
            EXPECT_EQ(c.status, MediaFileCopyString(&record, c.id, nullptr));
        }
    }
    MediaFile noPath{};
    noPath.type = kMediaFileTypeMP3;
    // A handle without a path has no value for a path-derived ID, which is reported as not found.
    EXPECT_EQ(kNotFoundErr, MediaFileCopyString(&noPath, 12, nullptr));
    EXPECT_EQ(kBadReferenceErr, MediaFileCopyString(nullptr, 12, nullptr));
}

// ---------------------------------------------------------------------------
// Data access on MP4 handles

TEST_F(MediaFileTest, MP4TextAndNumberFields)
{
    // The literal for the day item is split after \xA9 because "d" and "a" are hex digits and
    // would become part of the escape; "n" is not, so \xA9nam can stay whole.
    std::string path = MakeMP4({TextItem("\xA9nam", "Title"),
                                TextItem("\xA9"
                                         "day",
                                         "2004-05-01"),
                                Box("trkn", {Data(0, TrackBytes(3, 12))})});
    MediaFileRef ref = Open(path);
    ASSERT_NE(nullptr, ref);
    EXPECT_EQ("Title", GetString(ref, kMediaFileDataIDTitle));
    // The year is the leading number of the stored date. Reading it as text also gives "2004", not
    // the full "2004-05-01".
    EXPECT_EQ(2004, GetInteger(ref, kMediaFileDataIDYear));
    EXPECT_EQ("2004", GetString(ref, kMediaFileDataIDYear));
    EXPECT_EQ("12", GetString(ref, kMediaFileDataIDTotalTracks));

    // Text of the form number/total sets both halves at once.
    ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDTrackNumber, "7/12"));
    EXPECT_EQ(7, GetInteger(ref, kMediaFileDataIDTrackNumber));
    EXPECT_EQ(12, GetInteger(ref, kMediaFileDataIDTotalTracks));
    EXPECT_EQ(kFormatErr, MediaFileSetString(ref, kMediaFileDataIDTrackNumber, "seven"));
    // Leading blanks are skipped and the words after the number are ignored, so this stores 4,
    // while "seven" above has no number and is refused.
    ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDTotalDisks, "  4 disks"));
    EXPECT_EQ(4, GetInteger(ref, kMediaFileDataIDTotalDisks));

    ASSERT_EQ(0, MediaFileSetFloat(ref, kMediaFileDataIDBPM, 127.9));
    double bpm = 0;
    ASSERT_EQ(0, MediaFileGetFloat(ref, kMediaFileDataIDBPM, &bpm));
    // MP4 keeps a whole number, so 127.9 comes back as 127. MP3 would keep the fraction.
    EXPECT_EQ(127.0, bpm);

    ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDGenre, "rock"));
    // A known genre comes back in its standard spelling, not as it was typed.
    EXPECT_EQ("Rock", GetString(ref, kMediaFileDataIDGenre));
    ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDLyrics, "a\nb"));
    EXPECT_EQ("a\nb", GetString(ref, kMediaFileDataIDLyrics));
    // The length limits the text to its first four bytes.
    ASSERT_EQ(0, MediaFileSetText(ref, kMediaFileDataIDBandOrOrchestra, "Band and more", 4));
    EXPECT_EQ("Band", GetString(ref, kMediaFileDataIDBandOrOrchestra));
    ASSERT_EQ(0, MediaFileSetInteger(ref, kMediaFileDataIDTVSeason, 3));
    ASSERT_EQ(0, MediaFileSetInteger(ref, kMediaFileDataIDCompilation, 5));
    // Compilation is a yes/no item on MP4, so 5 reads back as 1.
    EXPECT_EQ(1, GetInteger(ref, kMediaFileDataIDCompilation));

    // What MP4 does not hold, and what is read only.
    EXPECT_EQ("<error>", GetString(ref, kMediaFileDataIDPublisher, kUnsupportedErr));
    // Composer is a field MP4 supports, so its absence is "not found"; Publisher above has no
    // place in MP4 at all.
    EXPECT_EQ("<error>", GetString(ref, kMediaFileDataIDComposer, kNotFoundErr));
    // The result is not needed, as the helper itself checks the status.
    GetInteger(ref, kMediaFileDataIDBitRate, kUnsupportedErr);
    GetInteger(ref, kMediaFileDataIDTitle, kUnsupportedErr);
    EXPECT_EQ(kUnsupportedErr, MediaFileSetInteger(ref, kMediaFileDataIDSampleRate, 1));
    EXPECT_EQ(kUnsupportedErr, MediaFileSetString(ref, 300, "x"));
    EXPECT_EQ(kUnsupportedErr, MediaFileRemoveData(ref, kMediaFileDataIDAlbum));
    EXPECT_EQ(kUnsupportedErr, MediaFileSetData(ref, kMediaFileDataIDVolume, "x", 1));

    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 9, 9, 9};
    ASSERT_EQ(0, MediaFileSetData(ref, kMediaFileDataIDArtwork, jpeg.data(), uint32_t(jpeg.size())));
    ASSERT_EQ(0, MediaFileUpdate(ref, 0));
    Close(ref);

    // A fresh handle reads from the file, so the checks below cover what the update wrote and not
    // values held in memory.
    ref = Open(path);
    ASSERT_NE(nullptr, ref);
    EXPECT_EQ(7, GetInteger(ref, kMediaFileDataIDTrackNumber));
    EXPECT_EQ(127, GetInteger(ref, kMediaFileDataIDBPM));
    EXPECT_EQ(3, GetInteger(ref, kMediaFileDataIDTVSeason));
    void* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(0, MediaFileCopyData(ref, kMediaFileDataIDArtwork, &data, &length));
    // Compares length and content together, so a truncated or padded cover fails.
    EXPECT_EQ(jpeg, Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length));
    free(data);
}

// Empty cover data takes the cover away: the ID3 and MP4 writers drop the picture (a picture of
// no bytes reads as a broken image elsewhere); FLAC keeps its artwork block, holding no image.
TEST_F(MediaFileTest, EmptyCoverDataRemovesTheCover)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.flac");
    const struct {
        const char* file;
        OSStatus afterRemoval; // of reading the cover
    } cases[] = {
        {"silence-44-s.mp3", kNotFoundErr},
        {"has-tags.m4a", kNotFoundErr},
        {"with-id3.aif", kNotFoundErr},
        {"silence-2s-PCM-44100-16-ID3v23.wav", kNotFoundErr},
        {"silence-44-s.flac", noErr},
    };
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4};
    // Gives empty bytes both for a missing cover and for one without data. That is enough to
    // compare a written cover, but the check after removal needs the status and calls the library
    // directly.
    auto cover = [](MediaFileRef ref) {
        void* data = nullptr;
        uint32_t length = 0;
        const OSStatus err = MediaFileCopyData(ref, kMediaFileDataIDArtwork, &data, &length);
        Bytes bytes = err == 0 && data ? Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length)
                                       : Bytes();
        free(data);
        return bytes;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = CopyFixture(std::string("peer-corpus/") + c.file, dir.path()).string();
        MediaFileRef ref = Open(path);
        ASSERT_NE(nullptr, ref);
        ASSERT_EQ(0, MediaFileSetData(ref, kMediaFileDataIDArtwork, jpeg.data(), uint32_t(jpeg.size())));
        ASSERT_EQ(0, MediaFileUpdate(ref, kMediaFileUpdateID3v24));
        Close(ref);
        ref = Open(path);
        ASSERT_NE(nullptr, ref);
        // Proves that a cover was really stored, otherwise the removal below could pass without
        // doing anything.
        EXPECT_EQ(jpeg, cover(ref));
        // The pointer is valid and only the length is 0, so it is the length that requests the
        // removal.
        ASSERT_EQ(0, MediaFileSetData(ref, kMediaFileDataIDArtwork, "", 0));
        ASSERT_EQ(0, MediaFileUpdate(ref, kMediaFileUpdateID3v24));
        Close(ref);
        ref = Open(path);
        ASSERT_NE(nullptr, ref);
        uint32_t length = 0;
        EXPECT_EQ(c.afterRemoval, MediaFileCopyData(ref, kMediaFileDataIDArtwork, nullptr, &length));
        // The length is 0 in both outcomes; only the status tells a missing cover from the empty
        // FLAC block.
        EXPECT_EQ(0u, length);
        Close(ref);
    }
}

TEST_F(MediaFileTest, MergeRules)
{
    // The items set up the cases of a merge: a year of 0, a track without a total, a filled album
    // and an empty artist. Title and BPM are left out to stand for absent items.
    std::string path = MakeMP4({TextItem("\xA9"
                                         "day",
                                         "0"),
                                Box("trkn", {Data(0, TrackBytes(3, 0))}),
                                TextItem("\xA9"
                                         "alb",
                                         "Kept"),
                                TextItem("\xA9"
                                         "ART",
                                         "")});
    MediaFileRef ref = Open(path);
    ASSERT_NE(nullptr, ref);
    // Unknown options are refused before anything is written: the year is still empty for the next
    // merge, and the album still reads "Kept" further down.
    EXPECT_EQ(kFlagErr, MediaFileMergeInteger(ref, kMediaFileDataIDYear, 2, 1999));
    EXPECT_EQ(kFlagErr, MediaFileMergeText(ref, kMediaFileDataIDAlbum, 3, "x", -1));

    EXPECT_EQ(0, MediaFileMergeInteger(ref, kMediaFileDataIDYear, 0, 1999)); // a year of 0 is empty
    EXPECT_EQ(1999, GetInteger(ref, kMediaFileDataIDYear));
    EXPECT_EQ(0, MediaFileMergeInteger(ref, kMediaFileDataIDTotalTracks, 0, 10)); // a total of 0 is filled
    // The call returned 0, but the total still reads 0. Only the overwrite further down brings it
    // to 10.
    EXPECT_EQ(0, GetInteger(ref, kMediaFileDataIDTotalTracks));
    EXPECT_EQ(0, MediaFileMergeInteger(ref, kMediaFileDataIDBPM, 0, 90)); // absent: written
    EXPECT_EQ(90, GetInteger(ref, kMediaFileDataIDBPM));
    // Keeping an existing value counts as success, so the status does not tell whether 100 was
    // written; the read below shows that 90 stayed.
    EXPECT_EQ(0, MediaFileMergeInteger(ref, kMediaFileDataIDBPM, 0, 100));
    EXPECT_EQ(90, GetInteger(ref, kMediaFileDataIDBPM));
    EXPECT_EQ(0, MediaFileMergeInteger(ref, kMediaFileDataIDTotalTracks, kMediaFileMergeOverwrite, 10));
    EXPECT_EQ(10, GetInteger(ref, kMediaFileDataIDTotalTracks));

    // A length of -1 takes the text up to its terminator.
    EXPECT_EQ(0, MediaFileMergeText(ref, kMediaFileDataIDAlbum, 0, "New", -1));
    EXPECT_EQ("Kept", GetString(ref, kMediaFileDataIDAlbum));
    EXPECT_EQ(0, MediaFileMergeText(ref, kMediaFileDataIDArtist, 0, "Filled", -1)); // empty
    EXPECT_EQ("Filled", GetString(ref, kMediaFileDataIDArtist));
    EXPECT_EQ(0, MediaFileMergeText(ref, kMediaFileDataIDTitle, 0, "Absent and more", 6)); // absent
    // The length applies to merged text as well: the first six bytes of "Absent and more" are
    // stored.
    EXPECT_EQ("Absent", GetString(ref, kMediaFileDataIDTitle));
    EXPECT_EQ(0, MediaFileMergeText(ref, kMediaFileDataIDAlbum, kMediaFileMergeOverwrite, "New", -1));
    EXPECT_EQ("New", GetString(ref, kMediaFileDataIDAlbum));
}

TEST_F(MediaFileTest, MovieOpensWithoutReadableUserData)
{
    std::string path = (dir / "clip.mov").string();
    // The content is no movie at all. The extension decides the type, and the open succeeds even
    // though there is nothing to read.
    WriteFile(path, Str("not a movie"));
    MediaFileRef ref = nullptr;
    EXPECT_EQ(kUnsupportedErr, MediaFileOpenWithOptions(path.c_str(), &ref, kMediaFileOpenAudioOnly));
    EXPECT_EQ(nullptr, ref);
    ref = Open(path);
    ASSERT_NE(nullptr, ref);
    EXPECT_STREQ("QuickTime", MediaFileGetTypeShortString(ref));
    // Derived from the path, so it works although the file has no readable data. The title below
    // would have to come from the file and is refused.
    EXPECT_EQ("clip", GetString(ref, kMediaFileDataIDFilenameClean));
    EXPECT_EQ("<error>", GetString(ref, kMediaFileDataIDTitle, kUnsupportedErr));
    GetInteger(ref, kMediaFileDataIDYear, kUnsupportedErr);
    EXPECT_EQ(kUnsupportedErr, MediaFileSetString(ref, kMediaFileDataIDTitle, "x"));
    EXPECT_EQ(kUnsupportedErr, MediaFileCopyData(ref, kMediaFileDataIDArtwork, nullptr, nullptr));

    // Nothing to write; the dates are still set back.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old, 0));
    // An update without changes is a success, not an error.
    EXPECT_EQ(0, MediaFileUpdate(ref, kMediaFileUpdateKeepDates));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(1000000000, st.st_mtim.tv_sec);
    // The update must not have altered a byte of the file.
    EXPECT_EQ(Str("not a movie"), ReadFile(path));
}
