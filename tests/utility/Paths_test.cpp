/*
 * Checks the path routines by building files and folders under fake volumes, turning them into
 * FSSpecs or FSRefs, and comparing the text, status and output arguments that come back.
 * Colon-separated paths are checked in both directions, and the indented listing is checked both
 * whole and one line at a time. Tests of pure text or record parsing need no volumes. Handles
 * returned by the builders belong to the caller, so each successful build is followed by a
 * dispose. The switches for Unicode calls and failing allocations outlive the call that sets them,
 * so a test that flips one flips it back before it ends.
 */
#include "utility/Paths.h"

#include "utility/FileRefs.h"
#include "utility/plat/Handles.h"

#include "support/FileRefHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace korvane::test;

namespace
{

// Takes the length from the handle's size rather than looking for a NUL, so a stray terminator or
// leftover bytes at the end would show up as a mismatch.
std::string HandleText(Handle h)
{
    return std::string(*h, static_cast<size_t>(GetHandleSize(h)));
}

// Without a status pointer a failure is itself a test failure; with one, the caller judges the
// error. On error the result is empty and the handle is not touched. On success the text is copied
// out before the handle is disposed.
std::string FullPath(const FSSpec& spec, OSErr* status = nullptr)
{
    Handle h = nullptr;
    const OSErr err = FSpBuildFullPath(&spec, &h);
    if (status)
        *status = err;
    else
        EXPECT_EQ(err, noErr);
    if (err != noErr)
        return std::string();
    EXPECT_EQ(GetHandleOrigin(h), kHandleOriginTemporary);
    std::string text = HandleText(h);
    DisposeHandle(h);
    return text;
}

} // namespace

TEST(Paths, FullPathsOfVolumesFoldersFilesAndItemsNotYetMade)
{
    FakeVolumes vols(true);
    fs::create_directories(vols.media() / "Music" / "Album");
    Touch(vols.media() / "Music" / "Album" / "Song.mp3");
    // The ID has to be read after the folder exists. It lets the table name items by parent ID
    // alone, including New.mp3, which is not on disk.
    const int32_t album = IDOf(vols.media() / "Music" / "Album");

    struct Case {
        const char* what;
        FSSpec spec;
        const char* path;
    };
    // Parent ID 1 with a name, or with none, means the volume itself, and ID 2 is its root folder.
    // An empty name stands for the folder whose ID is given, so ID 2 with "" gives "Media:" while
    // ID 2 with "Music" gives "Media:Music:". Folders and volumes end in a colon; files, made or
    // not, do not.
    const Case cases[] = {
        {"volume", MakeSpec(FakeVolumes::kMedia, 1, "Media"), "Media:"},
        {"volume without a name", MakeSpec(FakeVolumes::kMedia, 1, ""), "Media:"},
        {"folder", MakeSpec(FakeVolumes::kMedia, 2, "Music"), "Media:Music:"},
        {"file", SpecOf(vols.media() / "Music" / "Album" / "Song.mp3"), "Media:Music:Album:Song.mp3"},
        {"file not yet created", MakeSpec(FakeVolumes::kMedia, album, "New.mp3"), "Media:Music:Album:New.mp3"},
        {"folder named by its own ID", MakeSpec(FakeVolumes::kMedia, album, ""), "Media:Music:Album:"},
        {"root folder named by its own ID", MakeSpec(FakeVolumes::kMedia, 2, ""), "Media:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FullPath(c.spec), c.path);
    }

    // Only the status without an out; a missing folder is an error.
    FSSpec file = cases[3].spec;
    EXPECT_EQ(FSpBuildFullPath(&file, nullptr), noErr);
    OSErr err = noErr;
    // Passing &err keeps the helper from reporting the expected failure as one of its own.
    FullPath(MakeSpec(FakeVolumes::kMedia, 0x7FFF0000, "x"), &err);
    EXPECT_EQ(err, dirNFErr);
    EXPECT_EQ(FSpBuildFullPath(nullptr, nullptr), paramErr);
}

TEST(Paths, LongNamesAppearWholeWithUnicodeCallsAndAsFileNamesWithout)
{
    FakeVolumes vols(true);
    // An FSSpec name holds at most 63 characters, so this folder's name does not fit in one. The
    // spec below still works because it carries the folder as a parent ID and spells out just
    // Track.mp3.
    const std::string longName(100, 'L');
    fs::create_directories(vols.media() / longName);
    Touch(vols.media() / longName / "Track.mp3");
    const FSSpec spec = SpecOf(vols.media() / longName / "Track.mp3");
    EXPECT_EQ(FullPath(spec), "Media:" + longName + ":Track.mp3");

    FileRefsSetUnicodeCallsForTesting(0);
    const std::string classic = FullPath(spec);
    // Turned back on before the checks, so later calls see the Unicode names again whatever the
    // checks find.
    FileRefsSetUnicodeCallsForTesting(1);
    EXPECT_LT(classic.size(), 60u) << classic; // the folder's short FSSpec name
    // None of the real names contain '#', so finding one shows that the folder's name was replaced
    // by a shortened form and not just cut.
    EXPECT_NE(classic.find('#'), std::string::npos) << classic;
    EXPECT_EQ(classic.rfind("Media:", 0), 0u);
    EXPECT_NE(classic.find(":Track.mp3"), std::string::npos);
}

TEST(Paths, FullPathTextAndStringAreCut)
{
    FakeVolumes vols(true);
    fs::path deep = vols.media();
    std::string expected = "Media:";
    // Each folder adds 61 characters with its colon, so the whole path is 6 + 6 * 61 + 7 = 379
    // characters: past the 255 of a Pascal string, yet within the 1000-byte buffer used below. A
    // different letter per level makes a swapped or lost folder visible.
    for (int i = 0; i < 6; ++i) {
        const std::string name = std::string(60, static_cast<char>('a' + i));
        deep /= name;
        expected += name + ":";
    }
    fs::create_directories(deep);
    Touch(deep / "end.mp3");
    expected += "end.mp3";
    const FSSpec spec = SpecOf(deep / "end.mp3");
    ASSERT_GT(expected.size(), 255u);
    EXPECT_EQ(FullPath(spec), expected);

    char buffer[16];
    // Starts at a value that is not a possible answer for a 16-byte buffer, so the check proves
    // the length was written.
    uint32_t length = 99;
    ASSERT_EQ(FSpBuildFullPathText(&spec, sizeof buffer, buffer, &length), noErr);
    EXPECT_EQ(length, sizeof buffer);
    // The cut text fills all 16 bytes and leaves no room for a NUL, so it must be read by its
    // length: "Media:" and ten of the first folder's letters.
    EXPECT_EQ(std::string(buffer, length), expected.substr(0, sizeof buffer));
    std::vector<char> big(1000);
    ASSERT_EQ(FSpBuildFullPathText(&spec, static_cast<uint32_t>(big.size()), big.data(), &length), noErr);
    EXPECT_EQ(std::string(big.data(), length), expected);
    EXPECT_EQ(FSpBuildFullPathText(&spec, 10, nullptr, &length), paramErr);

    Str255 text;
    ASSERT_EQ(FSpBuildFullPathString(&spec, text), noErr);
    EXPECT_EQ(Pascal(text), expected.substr(0, 255));
}

TEST(Paths, FormattedPathOfLocalAndNetworkVolumes)
{
    FakeVolumes vols(true);
    fs::create_directories(vols.media() / "Music");
    Touch(vols.media() / "Music" / "Song.mp3");
    fs::create_directories(vols.share() / "Music");
    Touch(vols.share() / "Music" / "Song.mp3");

    struct Case {
        const char* what;
        fs::path item;
        std::string lines;
    };
    // Each level indents by four spaces, and a tag starts at column 42 whatever the indent: "*
    // Media" is 7 characters plus 35 spaces, "    * share" is 11 plus 31. On a network volume the
    // server takes the first line and pushes everything else one level in.
    const Case cases[] = {
        {"local", vols.media() / "Music" / "Song.mp3",
         "* Media" + std::string(35, ' ') + "(volume)\r" + "    * Music\r" + "        * Song.mp3\r"},
        {"network", vols.share() / "Music" / "Song.mp3",
         "* server" + std::string(34, ' ') + "(server)\r" + "    * share" + std::string(31, ' ') + "(volume)\r" +
             "        * Music\r" + "            * Song.mp3\r"},
        {"local folder", vols.media() / "Music", "* Media" + std::string(35, ' ') + "(volume)\r" + "    * Music\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FSSpec spec = SpecOf(c.item);
        Handle h = nullptr;
        ASSERT_EQ(FSpBuildFormattedPath(&spec, 0, &h), noErr);
        EXPECT_EQ(GetHandleOrigin(h), kHandleOriginTemporary);
        EXPECT_EQ(HandleText(h), c.lines);
        DisposeHandle(h);
        Str255 text;
        ASSERT_EQ(FSpBuildFormattedPathString(&spec, 0, text), noErr);
        // The longest listing here, the network one, is 141 bytes, so nothing is cut yet; the
        // substr matters once a case grows past 255.
        EXPECT_EQ(Pascal(text), c.lines.substr(0, 255));
    }

    const FSSpec spec = SpecOf(vols.media() / "Music" / "Song.mp3");
    Handle h = nullptr;
    EXPECT_EQ(FSpBuildFormattedPath(nullptr, 0, &h), paramErr);
    EXPECT_EQ(FSpBuildFormattedPath(&spec, 0, nullptr), paramErr);
    // The listing is built in temporary memory, so this is the origin that has to fail. The output
    // handle must stay null after the failure as well as after the bad-argument call above.
    MemorySetFailureForTesting(kHandleOriginTemporary, true);
    EXPECT_EQ(FSpBuildFormattedPath(&spec, 0, &h), memFullErr);
    MemorySetFailureForTesting(kHandleOriginTemporary, false);
    EXPECT_EQ(h, nullptr);
}

TEST(Paths, FormattedPathSegments)
{
    struct Case {
        const char* what;
        uint32_t level;
        std::string text;
        OSType tag;
        std::string line;
    };
    // The last three cases sit around column 42. With 39 letters the text ends at 41 and one space
    // fits; with 40 it ends at 42 and the tag follows directly; at level 9 it ends at 48 and the
    // tag is still added, with no space. A zero or unknown tag adds neither padding nor label.
    const Case cases[] = {
        {"zone", 0, "Zone", kFormattedPathZoneTag, "* Zone" + std::string(36, ' ') + "(zone)\r"},
        {"server one level in", 1, "Srv", kFormattedPathServerTag, "    * Srv" + std::string(33, ' ') + "(server)\r"},
        {"untagged", 3, "Song.mp3", 0, "            * Song.mp3\r"},
        {"unknown tag", 0, "x", 0x41424344, "* x\r"},
        {"one column short of the tag", 0, std::string(39, 'n'), kFormattedPathVolumeTag,
         "* " + std::string(39, 'n') + " (volume)\r"},
        {"exactly at the tag column", 0, std::string(40, 'n'), kFormattedPathVolumeTag,
         "* " + std::string(40, 'n') + "(volume)\r"},
        {"wider than the tag column", 9, std::string(10, 'n'), kFormattedPathVolumeTag,
         std::string(36, ' ') + "* " + std::string(10, 'n') + "(volume)\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with three bytes in the handle to show that a segment is appended and what was
        // there survives.
        Handle h = NewHandle(3);
        std::memcpy(*h, "abc", 3);
        ASSERT_EQ(
            FSAppendFormattedPathSegment(0, c.level, c.text.data(), static_cast<uint32_t>(c.text.size()), c.tag, h),
            noErr);
        EXPECT_EQ(HandleText(h), "abc" + c.line);
        DisposeHandle(h);
    }

    Handle h = NewHandle(0);
    EXPECT_EQ(FSAppendFormattedPathSegment(0, 0, "x", 0, 0, h), paramErr); // an empty segment ("::")
    EXPECT_EQ(FSAppendFormattedPathSegment(0, 0, nullptr, 1, 0, h), paramErr);
    EXPECT_EQ(FSAppendFormattedPathSegment(0, 0, "x", 1, 0, nullptr), paramErr);
    EXPECT_EQ(GetHandleSize(h), 0);
    // This handle comes from NewHandle, so it is heap allocation that must fail when it grows. The
    // size check afterwards shows that no part of the line was left behind.
    MemorySetFailureForTesting(kHandleOriginHeap, true);
    EXPECT_EQ(FSAppendFormattedPathSegment(0, 0, "x", 1, 0, h), memFullErr);
    MemorySetFailureForTesting(kHandleOriginHeap, false);
    EXPECT_EQ(GetHandleSize(h), 0);
    DisposeHandle(h);
}

TEST(Paths, ServerPathInfoFromMountRecords)
{
    // length, 'afpm', then zone/server/volume offsets and the names.
    const auto record = [](uint16_t zoneOffset, uint32_t media, uint16_t length) {
        // The buffer is larger than the record length written into it, so a name can overrun the
        // record while its bytes still lie inside the buffer.
        std::vector<uint8_t> r(64, 0);
        std::memcpy(&r[0], &length, 2);
        std::memcpy(&r[2], &media, 4);
        // Each name takes a length byte plus its text: the zone fills 20 to 25, the server 26 to
        // 32 and the volume 33 to 36. That makes 37 the shortest length that holds them all.
        const uint16_t server = 26, volume = 33;
        std::memcpy(&r[12], &zoneOffset, 2);
        std::memcpy(&r[14], &server, 2);
        std::memcpy(&r[16], &volume, 2);
        std::memcpy(&r[20], "\005Zone1", 6);
        std::memcpy(&r[26], "\006Server", 7);
        std::memcpy(&r[33], "\003Vol", 4);
        return r;
    };
    const uint32_t afpm = 0x6166706D;
    Str255 zone, server, volume;
    std::memcpy(zone, "\003old", 4);
    auto r = record(20, afpm, 37);
    ASSERT_EQ(FSExtractServerPathInfo(r.data(), zone, server, volume), noErr);
    EXPECT_EQ(Pascal(zone), "Zone1");
    EXPECT_EQ(Pascal(server), "Server");
    EXPECT_EQ(Pascal(volume), "Vol");

    std::memcpy(zone, "\003old", 4);
    r = record(0, afpm, 37);
    // A null output is accepted and means that name is not wanted.
    ASSERT_EQ(FSExtractServerPathInfo(r.data(), zone, nullptr, volume), noErr);
    EXPECT_EQ(Pascal(zone), "old"); // no zone: left alone

    EXPECT_EQ(FSExtractServerPathInfo(nullptr, zone, server, volume), paramErr);
    r = record(20, 0x6E667320, 37);
    EXPECT_EQ(FSExtractServerPathInfo(r.data(), zone, server, volume), paramErr);
    r = record(20, afpm, 36); // the volume name runs past the record's end
    // The server name is valid in this record, so finding "old" afterwards shows that all names
    // are checked before one is copied out.
    std::memcpy(server, "\003old", 4);
    EXPECT_EQ(FSExtractServerPathInfo(r.data(), zone, server, volume), paramErr);
    EXPECT_EQ(Pascal(server), "old");
    r = record(200, afpm, 37);
    EXPECT_EQ(FSExtractServerPathInfo(r.data(), zone, server, volume), paramErr);
}

TEST(Paths, FullPathsBackToFSSpecs)
{
    FakeVolumes vols(true);
    const std::string longName(120, 'q');
    fs::create_directories(vols.media() / "Music" / longName / longName);
    Touch(vols.media() / "Music" / longName / longName / (longName + ".mp3"));
    Touch(vols.media() / "Music" / "Song.mp3");

    const fs::path items[] = {
        vols.media() / "Music" / "Song.mp3",
        vols.media() / "Music",
        vols.media(),
        vols.media() / "Music" / longName / longName / (longName + ".mp3"),
    };
    for (const fs::path& item : items) {
        SCOPED_TRACE(item.string());
        const FSSpec spec = SpecOf(item);
        const std::string path = FullPath(spec);
        FSSpec back{};
        ASSERT_EQ(MakeFSSpecFromFullPath(static_cast<uint32_t>(path.size()), path.data(), &back), noErr) << path;
        // Compares the whole struct, so the bytes after the end of the name have to agree too, not
        // just the volume, parent and name.
        EXPECT_EQ(std::memcmp(&back, &spec, sizeof spec), 0);
    }

    const FSSpec song = SpecOf(vols.media() / "Music" / "Song.mp3");
    struct Case {
        std::string path;
        OSErr status;
    };
    // A missing last item gives fnfErr, while a missing folder, or a file used as one, gives
    // dirNFErr. A path must begin with a volume name, so a bare name and a leading colon are both
    // refused.
    const Case cases[] = {
        {"media:Music:Song.mp3", noErr},                   // volume names ignore case
        {"Media:Music:" + longName + "::Song.mp3", noErr}, // "::" climbs a folder
        {"Media:Music:Missing.mp3", fnfErr},
        {"Media:Missing:Song.mp3", dirNFErr},
        {"Media:Music:Song.mp3:x", dirNFErr},
        {"NoSuchVolume:Song.mp3", nsvErr},
        {"Song.mp3", paramErr},
        {":Music:Song.mp3", paramErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FSSpec out = MakeSpec(0, 0, "untouched");
        EXPECT_EQ(MakeFSSpecFromFullPath(static_cast<uint32_t>(c.path.size()), c.path.data(), &out), c.status);
        // The output is written on success alone; even fnfErr leaves it as it was, unlike
        // ANSIFilenameToFSSpec below, which fills in the FSSpec of a file not yet made.
        if (c.status == noErr)
            EXPECT_EQ(std::memcmp(&out, &song, sizeof song), 0);
        else
            EXPECT_EQ(Pascal(out.name), "untouched");
    }
}

TEST(Paths, ANSIFileNames)
{
    FakeVolumes vols(true);
    Touch(vols.media() / "Song.mp3");
    const FSSpec song = SpecOf(vols.media() / "Song.mp3");
    FSSpec out{};
    ASSERT_EQ(ANSIFilenameToFSSpec((vols.media() / "Song.mp3").c_str(), &out), noErr);
    EXPECT_EQ(std::memcmp(&out, &song, sizeof song), 0);
    // Cleared so the colon path cannot pass on what the POSIX path left behind.
    out = {};
    ASSERT_EQ(ANSIFilenameToFSSpec("Media:Song.mp3", &out), noErr);
    EXPECT_EQ(std::memcmp(&out, &song, sizeof song), 0);
    // Not created yet: the FSSpec still names it.
    ASSERT_EQ(ANSIFilenameToFSSpec("Media:New.mp3", &out), fnfErr);
    EXPECT_EQ(Pascal(out.name), "New.mp3");
    const int32_t parID = out.parID; // a packed member: read by value
    EXPECT_EQ(parID, 2);
    // Too long for a Pascal string: refused, not cut down to another name.
    const std::string tooLong = (vols.media() / std::string(300, 'x')).string();
    EXPECT_EQ(ANSIFilenameToFSSpec(tooLong.c_str(), &out), paramErr);
    EXPECT_EQ(ANSIFilenameToFSSpec(nullptr, &out), paramErr);
}

TEST(Paths, FileNamesFromPathNames)
{
    struct Case {
        const char* path;
        OSErr status;
        const char* name;
    };
    // One trailing colon is dropped before the last part is taken, so "Vol:Folder:" yields
    // "Folder". A volume by itself, or a path with no name in it, is not a file.
    const Case cases[] = {
        {"Vol:Folder:File", noErr, "File"},
        {"Vol:Folder:", noErr, "Folder"},
        {"File", noErr, "File"},
        {":File", noErr, "File"},
        {"Vol:", notAFileErr, ""},
        {"Vol::", notAFileErr, ""},
        {":", notAFileErr, ""},
        {"", notAFileErr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Str255 name;
        // Preset so the failing cases prove that the name is emptied, not left alone.
        std::memcpy(name, "\003old", 4);
        EXPECT_EQ(ExtractFilenameFromPathname(P(c.path).data(), name), c.status);
        EXPECT_EQ(Pascal(name), c.name);
    }
    Str255 name;
    EXPECT_EQ(ExtractFilenameFromPathname(nullptr, name), notAFileErr);
    EXPECT_EQ(ExtractFilenameFromPathname(P("a:b").data(), nullptr), noErr);
}

TEST(Paths, POSIXPathsVolumeNamesAndStreams)
{
    FakeVolumes vols(true);
    // Deeper than the first 1024-byte try.
    fs::path deep = vols.media();
    for (int i = 0; i < 12; ++i)
        deep /= std::string(100, static_cast<char>('a' + i));
    fs::create_directories(deep);
    Touch(deep / "song.mp3", "hello");
    // Taken while the file exists; the same reference is used again after the removal to show that
    // a stale one gives fnfErr and no path.
    const FSRef ref = RefOf(deep / "song.mp3");
    char* path = nullptr;
    ASSERT_EQ(FSRefMakePathCopy(&ref, &path), noErr);
    EXPECT_EQ(std::string(path), (deep / "song.mp3").string());
    // The copy belongs to the caller and is released with free.
    std::free(path);
    fs::remove(deep / "song.mp3");
    path = nullptr;
    EXPECT_EQ(FSRefMakePathCopy(&ref, &path), fnfErr);
    EXPECT_EQ(path, nullptr);

    CFStringRef volumeName = nullptr;
    ASSERT_EQ(FSPathGetParentVolumeName(deep.c_str(), &volumeName), noErr);
    char text[64];
    ASSERT_TRUE(CFStringGetCString(volumeName, text, sizeof text, kCFStringEncodingUTF8));
    EXPECT_STREQ(text, "Media");
    CFRelease(volumeName);
    EXPECT_EQ(FSPathGetParentVolumeName((deep / "gone").c_str(), &volumeName), fnfErr);

    Touch(vols.media() / "read.txt", "contents");
    const FSSpec spec = SpecOf(vols.media() / "read.txt");
    FILE* f = FSp_fopen_compat(&spec, "rb");
    ASSERT_NE(f, nullptr);
    // Zeroed and larger than the 8 bytes in the file, so the text is terminated for the string
    // comparison.
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 8u);
    std::fclose(f);
    EXPECT_STREQ(buf, "contents");
    const FSSpec missing = MakeSpec(FakeVolumes::kMedia, 2, "missing.txt");
    EXPECT_EQ(FSp_fopen_compat(&missing, "rb"), nullptr);
}

TEST(Paths, FileNameCleanupAndDeviceNodes)
{
    char text[] = "a:b::c";
    // Only the first four characters are in range, so the colons at 1 and 3 become dashes and the
    // one at 4 stays. The call with length 0 must leave that colon too: zero means no text, not
    // the whole string.
    FSCleanupFilenameText(text, 4);
    EXPECT_STREQ(text, "a-b-:c");
    FSCleanupFilenameText(text, 0);
    EXPECT_STREQ(text, "a-b-:c");

    FakeVolumes vols(true);
    char node[32];
    ASSERT_EQ(FSGetVolumeUnixDevNode(FakeVolumes::kMedia, node, sizeof node), noErr);
    EXPECT_STREQ(node, "/dev/sdz1");
    std::memcpy(node, "old", 4);
    // "/dev/sdz1" is 9 characters and needs 10 bytes with its NUL. One byte short is refused with
    // the buffer untouched, since a cut name could point to another device.
    EXPECT_EQ(FSGetVolumeUnixDevNode(FakeVolumes::kMedia, node, 9), paramErr);
    EXPECT_STREQ(node, "old");
    EXPECT_EQ(FSGetVolumeUnixDevNode(-99, node, sizeof node), nsvErr);
}
