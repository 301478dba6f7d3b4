/*
 * Checks fork input and output from open references up to whole-file copies: a test writes a file,
 * calls through an FSSpec, FSRef or open reference, and compares the stored bytes afterwards. Data
 * forks are compared through the file itself, resource forks through the extended attribute that
 * holds them. Several tests switch on process-wide hooks, such as failing allocations, a read
 * limit, a false clock or a time-giving callback; ForkTest's TearDown puts these back, so one test
 * does not affect the next. Changes to a resource fork reach the file only at a flush or at the
 * writer's close, so the order of those calls matters.
 */
#include "utility/ForkIO.h"

#include "utility/FileRefs.h"
#include "utility/plat/Forks.h"

#include "support/FileRefHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace korvane::test;

namespace
{

class ForkTest : public ::testing::Test
{
  protected:
    // These settings belong to the process, not the fixture, and some tests end with them still
    // set, such as the 50-byte read limit. TearDown runs even after a failed ASSERT.
    void TearDown() override
    {
        MemoryResetForTesting();
        FSSetWholeReadLimit(0);
        FSSetTickSourceForTesting(nullptr);
        gFSGiveTimeProc = nullptr;
        gFSGiveTimeContextPtr = nullptr;
    }
    // Called again with the same name, it starts the next case from known contents: loops use this
    // for "pad" and "shift".
    fs::path Make(const std::string& name, const std::string& bytes)
    {
        const fs::path path = dir_.path() / name;
        WriteFile(path, bytes);
        return path;
    }
    TempDir dir_;
};

// The length comes from the handle, so zero bytes inside the data are kept; h must not be null.
std::string HandleBytes(Handle h)
{
    return std::string(*h, static_cast<size_t>(GetHandleSize(h)));
}

// Byte i is the digit i % 10, so a wrong offset shows in the text: Digits(12) is 012345678901.
std::string Digits(size_t count)
{
    std::string s;
    for (size_t i = 0; i < count; ++i)
        s += static_cast<char>('0' + i % 10);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The fork table

TEST_F(ForkTest, DataForkMovesBytesAtTheMarkAndReportsTheEnd)
{
    const fs::path path = Make("data", "0123456789");
    const FSSpec spec = SpecOf(path);
    int16_t ref = 0;
    ASSERT_EQ(FSpOpenDF(&spec, fsRdWrPerm, &ref), noErr);
    EXPECT_GE(ref, 3);

    char buffer[16] = {};
    // Goes in as the bytes wanted and comes out as the bytes moved.
    int32_t count = 4;
    EXPECT_EQ(FSRead(ref, &count, buffer), noErr);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    int32_t mark = 0;
    EXPECT_EQ(GetFPos(ref, &mark), noErr);
    EXPECT_EQ(mark, 4);

    count = 10; // only 6 are left
    EXPECT_EQ(FSRead(ref, &count, buffer), eofErr);
    EXPECT_EQ(count, 6);

    // The mark is pinned to the end, 10, although the call reports eofErr.
    EXPECT_EQ(SetFPos(ref, fsFromStart, 20), eofErr);
    EXPECT_EQ(GetFPos(ref, &mark), noErr);
    EXPECT_EQ(mark, 10);
    // A target before the start is refused with posErr instead of being pinned.
    EXPECT_EQ(SetFPos(ref, fsFromStart, -1), posErr);
    // Three before the end is 7, so "abc" replaces bytes 7 to 9 and leaves the mark at 10; "de"
    // then takes the size to 12.
    EXPECT_EQ(SetFPos(ref, fsFromLEOF, -3), noErr);
    count = 3;
    EXPECT_EQ(FSWrite(ref, &count, "abc"), noErr);
    count = 2;
    EXPECT_EQ(FSWrite(ref, &count, "de"), noErr); // grows the fork
    int32_t eof = 0;
    EXPECT_EQ(GetEOF(ref, &eof), noErr);
    EXPECT_EQ(eof, 12);
    EXPECT_EQ(SetEOF(ref, 5), noErr);
    EXPECT_EQ(GetFPos(ref, &mark), noErr);
    EXPECT_EQ(mark, 5) << "a mark past the new end moves to it";
    EXPECT_EQ(FSClose(ref), noErr);
    // The reference ended with the first close, so a second one finds no open fork.
    EXPECT_EQ(FSClose(ref), rfNumErr);
    EXPECT_EQ(ReadFile(path), "01234");

    ASSERT_EQ(FSpOpenDF(&spec, fsRdPerm, &ref), noErr);
    count = 1;
    EXPECT_EQ(FSWrite(ref, &count, "x"), wrPermErr);
    EXPECT_EQ(SetEOF(ref, 0), wrPermErr);
    EXPECT_EQ(FSClose(ref), noErr);
    EXPECT_EQ(ReadFile(path), "01234");
}

TEST_F(ForkTest, ResourceForkIsTheAttributeWrittenWholeOnFlushAndClose)
{
    const fs::path path = Make("rsrc", "data");
    const FSSpec spec = SpecOf(path);
    int16_t a = 0, b = 0;
    ASSERT_EQ(FSpOpenRF(&spec, fsRdWrPerm, &a), noErr);
    ASSERT_EQ(FSpOpenRF(&spec, fsRdPerm, &b), noErr);
    int32_t count = 5;
    EXPECT_EQ(FSWrite(a, &count, "hello"), noErr);
    EXPECT_FALSE(ResourceFork(path).has_value()) << "nothing is stored before a flush";

    // Both references see the one memory copy.
    char buffer[8] = {};
    count = 5;
    EXPECT_EQ(FSRead(b, &count, buffer), noErr);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    EXPECT_EQ(FSFlushFork(a), noErr);
    EXPECT_EQ(ResourceFork(path).value_or("-"), "hello");
    // Shortens the memory copy only: the attribute still reads "hello" until the writer closes,
    // when it becomes "he".
    EXPECT_EQ(SetEOF(a, 2), noErr);
    EXPECT_EQ(FSClose(b), noErr); // a reader's close writes nothing
    EXPECT_EQ(ResourceFork(path).value_or("-"), "hello");
    EXPECT_EQ(FSClose(a), noErr);
    EXPECT_EQ(ResourceFork(path).value_or("-"), "he");
    EXPECT_EQ(ReadFile(path), "data");

    ASSERT_EQ(FSpOpenRF(&spec, fsRdWrPerm, &a), noErr);
    EXPECT_EQ(SetEOF(a, 0), noErr);
    EXPECT_EQ(FSClose(a), noErr);
    EXPECT_FALSE(ResourceFork(path).has_value()) << "an empty fork is no attribute";
}

TEST_F(ForkTest, ResourceForkTooLargeForTheFileSystemFailsAndKeepsTheStoredFork)
{
    const fs::path path = Make("big", "data");
    // Stored before the fork is opened, so the memory copy begins as these 8 bytes.
    SetResourceFork(path, "old fork");
    const FSSpec spec = SpecOf(path);
    int16_t ref = 0;
    ASSERT_EQ(FSpOpenRF(&spec, fsRdWrPerm, &ref), noErr);
    // Just below the limit, so the write to memory succeeds and the file system is the one to
    // refuse at the flush.
    const std::string big = Bytes(kFSMaxResourceForkSize - 16);
    ByteCount written = 0;
    ASSERT_EQ(FSWriteFork(ref, fsFromStart, 0, static_cast<ByteCount>(big.size()), big.data(), &written), noErr);
    EXPECT_EQ(FSWriteFork(ref, fsFromStart, 0, 100000, Bytes(100000).data(), nullptr), dskFulErr)
        << "past the largest attribute Linux allows";
    const OSErr flushed = FSFlushFork(ref);
    // Whether the flush works depends on the file system. Where it does there is no failure to
    // look at, so the fork is closed and the test skips.
    if (flushed == noErr) {
        FSClose(ref);
        GTEST_SKIP() << "this file system stores 64 KB attributes";
    }
    EXPECT_EQ(flushed, dskFulErr);
    EXPECT_EQ(ResourceFork(path).value_or("-"), "old fork");
    // The memory copy is the stored fork again, so closing writes nothing more.
    int64_t size = 0;
    EXPECT_EQ(FSGetForkSize(ref, &size), noErr);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(FSClose(ref), noErr);
    EXPECT_EQ(ResourceFork(path).value_or("-"), "old fork");
    EXPECT_EQ(ReadFile(path), "data");
}

TEST_F(ForkTest, OnlyRegularFilesHaveForks)
{
    fs::create_directory(dir_.path() / "folder");
    const fs::path target = Make("target", "x");
    // Points to a regular file, so notAFileErr shows that the link itself is judged, not its
    // target.
    fs::create_symlink(target, dir_.path() / "link");
    // A blocking open of a pipe for reading waits for a writer, so a call that tried one here
    // would hang.
    ASSERT_EQ(mkfifo((dir_.path() / "fifo").c_str(), 0600), 0);
    int16_t ref = 0;
    struct Case {
        const char* name;
        OSErr expected;
    };
    for (const Case& c :
         {Case{"folder", notAFileErr}, Case{"link", notAFileErr}, Case{"fifo", notAFileErr}, Case{"missing", fnfErr}}) {
        const FSSpec spec = SpecOf(dir_.path() / c.name);
        EXPECT_EQ(FSpOpenDF(&spec, fsRdPerm, &ref), c.expected) << c.name;
        EXPECT_EQ(FSpOpenRF(&spec, fsRdPerm, &ref), c.expected) << c.name;
    }
    const FSRef fileRef = RefOf(target);
    // A file has just the data and the resource fork; another name such as "x" finds none.
    const UniChar other[] = {u'x'};
    EXPECT_EQ(FSOpenFork(&fileRef, 1, other, fsRdPerm, &ref), errFSForkNotFound);
    HFSUniStr255 name;
    ASSERT_EQ(FSGetResourceForkName(&name), noErr);
    ASSERT_EQ(FSOpenFork(&fileRef, name.length, name.unicode, fsRdPerm, &ref), noErr);
    Boolean isResource = false;
    EXPECT_EQ(FSGetForkRefInfo(ref, &isResource, nullptr, nullptr, nullptr), noErr);
    EXPECT_TRUE(isResource);
    EXPECT_EQ(FSCloseFork(ref), noErr);
}

TEST_F(ForkTest, OpenForksMakeTheFileBusyAndPermissionsAreKept)
{
    const fs::path path = Make("busy", "x");
    const FSSpec spec = SpecOf(path);
    Boolean busy = true;
    EXPECT_EQ(FSpIsBusy(&spec, &busy), noErr);
    EXPECT_FALSE(busy);
    int16_t ref = 0;
    ASSERT_EQ(FSpOpenRF(&spec, fsRdPerm, &ref), noErr);
    EXPECT_EQ(FSpIsBusy(&spec, &busy), noErr);
    EXPECT_TRUE(busy);
    EXPECT_EQ(FSClose(ref), noErr);
    EXPECT_EQ(FSpIsBusy(&spec, &busy), noErr);
    EXPECT_FALSE(busy);

    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: write permission is never refused";
    // Read-only for its owner: asking for write access fails, while fsCurPerm takes what is
    // allowed and reports fsRdPerm.
    chmod(path.c_str(), 0444);
    EXPECT_EQ(FSpOpenDF(&spec, fsRdWrPerm, &ref), permErr);
    ASSERT_EQ(FSpOpenDF(&spec, fsCurPerm, &ref), noErr);
    int8_t permission = 0;
    EXPECT_EQ(FSGetForkRefInfo(ref, nullptr, &permission, nullptr, nullptr), noErr);
    EXPECT_EQ(permission, fsRdPerm);
    EXPECT_EQ(FSClose(ref), noErr);
}

// ---------------------------------------------------------------------------------------
// Whole forks

TEST_F(ForkTest, WholeForkReadsCountTheLimitFromTheStart)
{
    const std::string bytes = Digits(100);
    const fs::path path = Make("hundred", bytes);
    SetResourceFork(path, bytes);
    const FSRef ref = RefOf(path);
    const FSSpec spec = SpecOf(path);
    // limit counts from the start of the fork, not from offset, and 0 means none. Offset 10 with
    // limit 20 gives the 10 bytes 10 to 19; a limit of 200 stops at 100; offset 30 with limit 20,
    // or offset 100, gives an empty handle; offset 101 is eofErr.
    struct Case {
        int32_t offset;
        int32_t limit;
        OSErr expected;
        size_t from;
        size_t length;
    };
    const Case cases[] = {
        {0, 0, noErr, 0, 100},  {10, 20, noErr, 10, 10}, {10, 0, noErr, 10, 90}, {0, 200, noErr, 0, 100},
        {30, 20, noErr, 30, 0}, {100, 0, noErr, 100, 0}, {101, 0, eofErr, 0, 0},
    };
    for (const Case& c : cases) {
        Handle h = nullptr;
        EXPECT_EQ(FSReadDataFork(&ref, c.offset, c.limit, &h), c.expected) << c.offset << "/" << c.limit;
        if (c.expected == noErr && h) {
            EXPECT_EQ(HandleBytes(h), bytes.substr(c.from, c.length));
            EXPECT_EQ(GetHandleOrigin(h), kHandleOriginTemporary);
            DisposeHandle(h);
        }
        Handle p = nullptr;
        EXPECT_EQ(FSpReadDataFork(&spec, c.offset, c.limit, &p), c.expected);
        if (p) {
            EXPECT_EQ(HandleBytes(p), bytes.substr(c.from, c.length));
            DisposeHandle(p);
        }
        Handle r = nullptr;
        EXPECT_EQ(FSpReadResourceFork(&spec, c.offset, c.limit, &r), c.expected);
        if (r) {
            EXPECT_EQ(HandleBytes(r), bytes.substr(c.from, c.length));
            DisposeHandle(r);
        }
    }
    Handle h = nullptr;
    EXPECT_EQ(FSReadDataFork(nullptr, 0, 0, &h), paramErr);
    EXPECT_EQ(FSReadDataFork(&ref, 0, 0, nullptr), paramErr);

    // The whole-read limit refuses a read that would take more.
    FSSetWholeReadLimit(50);
    EXPECT_EQ(FSReadDataFork(&ref, 0, 0, &h), memFullErr);
    ASSERT_EQ(FSReadDataFork(&ref, 0, 50, &h), noErr);
    DisposeHandle(h);
    // Temporary memory alone is made to fail, and that is enough: the read does not turn to
    // another sort of memory.
    MemorySetFailureForTesting(kHandleOriginTemporary, true);
    EXPECT_EQ(FSReadDataFork(&ref, 0, 10, &h), memFullErr);
}

TEST_F(ForkTest, WritingByReferenceCutsTheForkAndBySpecKeepsIt)
{
    const std::string bytes = Digits(100);
    const fs::path cut = Make("cut", bytes);
    const fs::path kept = Make("kept", bytes);
    const FSRef cutRef = RefOf(cut);
    EXPECT_EQ(FSWriteDataFork(&cutRef, 0, "abcde", 5), noErr);
    EXPECT_EQ(ReadFile(cut), "abcde");
    // Offset 50 becomes 5, the end, so no gap of zeros appears.
    EXPECT_EQ(FSWriteDataFork(&cutRef, 50, "fg", 2), noErr) << "past the end: written at the end";
    EXPECT_EQ(ReadFile(cut), "abcdefg");

    const FSSpec keptSpec = SpecOf(kept);
    EXPECT_EQ(FSpWriteDataFork(&keptSpec, 0, "abcde", 5), noErr);
    EXPECT_EQ(ReadFile(kept), "abcde" + bytes.substr(5));
    EXPECT_EQ(FSpWriteDataFork(&keptSpec, 500, "!", 1), noErr);
    EXPECT_EQ(ReadFile(kept).size(), 101u);

    // Missing files are made: a text file, or a resource file for the resource fork.
    const FSSpec fresh = SpecOf(dir_.path() / "fresh");
    EXPECT_EQ(FSpWriteDataFork(&fresh, 10, "new", 3), noErr);
    EXPECT_EQ(ReadFile(dir_.path() / "fresh"), "new");
    OSType type = 0, creator = 0;
    EXPECT_EQ(FSpGetTypeAndCreator(&fresh, &type, &creator), noErr);
    EXPECT_EQ(type, FourCC("TEXT"));
    EXPECT_EQ(creator, FourCC("MPS "));
    const FSSpec freshRsrc = SpecOf(dir_.path() / "freshRsrc");
    // The new file first gets an empty resource map, so offset 1000 becomes 286 and the size 286 +
    // 4 = 290.
    EXPECT_EQ(FSpWriteResourceFork(&freshRsrc, 1000, "tail", 4), noErr);
    const std::string fork = ResourceFork(dir_.path() / "freshRsrc").value_or("");
    ASSERT_EQ(fork.size(), 290u) << "an empty map of 286 bytes, then the bytes at its end";
    EXPECT_EQ(fork.substr(286), "tail");

    struct Bad {
        const FSSpec* spec;
        const void* buffer;
        int32_t count;
    };
    for (const Bad& b : {Bad{nullptr, "x", 1}, Bad{&keptSpec, nullptr, 1}, Bad{&keptSpec, "x", 0}}) {
        EXPECT_EQ(FSpWriteDataFork(b.spec, 0, b.buffer, b.count), paramErr);
        EXPECT_EQ(FSpWriteResourceFork(b.spec, 0, b.buffer, b.count), paramErr);
    }
    EXPECT_EQ(FSWriteDataFork(nullptr, 0, "x", 1), paramErr);
}

TEST_F(ForkTest, PictureFilesAreAHeaderAndThePictureOnly)
{
    Handle picture = nullptr;
    // The handle stays the test's own; the picture calls only read it, and it is disposed of at
    // the end.
    ASSERT_EQ(PtrToHand("PICTDATA", &picture, 8), noErr);
    const FSSpec fresh = SpecOf(dir_.path() / "new.pict");
    EXPECT_EQ(FSpWritePictureFile(&fresh, picture), noErr);
    std::string expected(512, '\0');
    expected.append("PICTDATA", 8);
    EXPECT_EQ(ReadFile(dir_.path() / "new.pict"), expected);
    OSType type = 0, creator = 0;
    EXPECT_EQ(FSpGetTypeAndCreator(&fresh, &type, &creator), noErr);
    EXPECT_EQ(type, FourCC("PICT"));
    EXPECT_EQ(creator, FourCC("ttxt"));
    EXPECT_EQ(HGetState(picture) & kHandleLockedMask, 0);

    // 2000 bytes against the 520 to be written, so a file that was not cut would show.
    const fs::path old = Make("old.pict", Bytes(2000));
    const FSSpec oldSpec = SpecOf(old);
    HLock(picture);
    EXPECT_EQ(FSpWritePictureFile(&oldSpec, picture), noErr);
    EXPECT_EQ(ReadFile(old), expected) << "no tail of the older file remains";
    EXPECT_NE(HGetState(picture) & kHandleLockedMask, 0) << "the lock state is restored";
    DisposeHandle(picture);
}

TEST_F(ForkTest, AppendingAndCopyingForks)
{
    const fs::path a = Make("a", "first");
    const fs::path b = Make("b", "second");
    const FSSpec aSpec = SpecOf(a), bSpec = SpecOf(b);
    EXPECT_EQ(FSpAppendFileDataFork(&aSpec, &bSpec), noErr);
    EXPECT_EQ(ReadFile(a), "firstsecond");
    // Source and target are one file: the length must be settled beforehand, or the copy would
    // chase its own output. Six bytes become twelve.
    EXPECT_EQ(FSpAppendFileDataFork(&bSpec, &bSpec), noErr) << "a file appended to itself doubles once";
    EXPECT_EQ(ReadFile(b), "secondsecond");

    // A big source goes through a bounded buffer.
    const std::string big = Bytes(300000);
    const fs::path source = Make("source", big);
    SetResourceFork(source, "resources");
    FInfo info{};
    // Set on the source, so the new copy can be seen to take over type and creator.
    info.fdType = FourCC("MP3 ");
    info.fdCreator = FourCC("KRVN");
    const FSSpec sourceSpec = SpecOf(source);
    ASSERT_EQ(FSpSetFInfo(&sourceSpec, &info), noErr);

    const FSSpec copy = SpecOf(dir_.path() / "copy");
    EXPECT_EQ(FSpCopyFileDataFork(&sourceSpec, &copy), noErr);
    EXPECT_EQ(ReadFile(dir_.path() / "copy"), big);
    OSType type = 0, creator = 0;
    EXPECT_EQ(FSpGetTypeAndCreator(&copy, &type, &creator), noErr);
    EXPECT_EQ(type, FourCC("MP3 "));
    EXPECT_EQ(creator, FourCC("KRVN"));

    const fs::path longer = Make("longer", Bytes(400000, 7));
    const FSSpec longerSpec = SpecOf(longer);
    EXPECT_EQ(FSpCopyFileDataFork(&sourceSpec, &longerSpec), noErr);
    EXPECT_EQ(ReadFile(longer), big) << "a longer destination ends with the source";
    EXPECT_EQ(FSpCopyFileResourceFork(&sourceSpec, &longerSpec), noErr);
    EXPECT_EQ(ResourceFork(longer).value_or("-"), "resources");

    fs::create_directory(dir_.path() / "folder");
    const FSSpec folder = SpecOf(dir_.path() / "folder");
    // A folder as a source counts as no file found, unlike in FSpOpenDF, which answers
    // notAFileErr.
    EXPECT_EQ(FSpCopyFileDataFork(&folder, &copy), fnfErr);
    EXPECT_EQ(FSpCopyFileResourceAndDataFork(&folder, &copy), fnfErr);

    // Both forks into a new file; an existing destination is refused and left alone.
    const FSSpec both = SpecOf(dir_.path() / "both");
    EXPECT_EQ(FSpCopyFileResourceAndDataFork(&sourceSpec, &both), noErr);
    EXPECT_EQ(ReadFile(dir_.path() / "both"), big);
    EXPECT_EQ(ResourceFork(dir_.path() / "both").value_or("-"), "resources");
    // The source here holds "first", so an overwritten destination would no longer match big.
    EXPECT_EQ(FSpCopyFileResourceAndDataFork(&aSpec, &both), dupFNErr);
    EXPECT_EQ(ReadFile(dir_.path() / "both"), big);
}

TEST_F(ForkTest, PaddingLineEndingsAndSizes)
{
    // Sizes are rounded up to a multiple of block: 1000 becomes 2 * 512 = 1024, 1024 stays and 0
    // stays 0. Blocks of 3 and 0 are refused and the file is left as it was.
    struct Case {
        size_t size;
        uint32_t block;
        OSErr expected;
        size_t after;
    };
    for (const Case& c : {Case{1000, 512, noErr, 1024}, Case{1024, 512, noErr, 1024}, Case{1, 4096, noErr, 4096},
                          Case{0, 512, noErr, 0}, Case{10, 3, paramErr, 10}, Case{10, 0, paramErr, 10}}) {
        const fs::path path = Make("pad", std::string(c.size, 'x'));
        const FSSpec spec = SpecOf(path);
        EXPECT_EQ(FSpPadFileDataFork(&spec, c.block), c.expected) << c.size << "/" << c.block;
        const std::string after = ReadFile(path);
        EXPECT_EQ(after.size(), c.after);
        EXPECT_EQ(after.find_first_not_of('\0', c.size), std::string::npos) << "the padding is zeros";
    }

    struct Lines {
        int32_t mode;
        const char* expected;
    };
    // The input has one ending of each sort. "\r\n" must count as one, or mode 3 would give
    // "a\n\nb".
    for (const Lines& l : {Lines{3, "a\nb\nc\n"}, Lines{2, "a\r\nb\r\nc\r\n"}, Lines{1, "a\rb\rc\r"}}) {
        const fs::path path = Make("lines", "a\r\nb\rc\n");
        const FSSpec spec = SpecOf(path);
        EXPECT_EQ(FSpChangeLineEndings(&spec, l.mode), noErr);
        EXPECT_EQ(ReadFile(path), l.expected) << l.mode;
    }

    const fs::path sized = Make("sized", "12345");
    SetResourceFork(sized, "abc");
    const FSSpec spec = SpecOf(sized);
    int64_t data = -1, rsrc = -1;
    EXPECT_EQ(FSpGetFileForkSize(&spec, &data, &rsrc), noErr);
    EXPECT_EQ(data, 5);
    EXPECT_EQ(rsrc, 3);
}

TEST_F(ForkTest, SearchFindsMatchesAcrossChunksWhateverTheBuffer)
{
    // "needle" starts 3 bytes before the end of the first 16-byte chunk.
    const std::string text = "0123456789abcneedle-rest-of-the-file-NEEDLE";
    const fs::path path = Make("haystack", text);
    const FSSpec spec = SpecOf(path);
    struct Case {
        const char* pattern;
        uint32_t bufferSize; // 0: no caller buffer
        Boolean caseSensitive;
        OSErr expected;
        int64_t offset;
    };
    // The text has 43 bytes, "needle" at 13 and "NEEDLE" at 37. Buffers of 2 and 4 bytes are
    // shorter than their patterns, so a match has to be pieced together across reads. Without case
    // the earlier "needle" wins, and a failed search sets offset to 0.
    const Case cases[] = {
        {"needle", 0, true, noErr, 13},      {"needle", 16, true, noErr, 13},  {"needle", 2, true, noErr, 13},
        {"NEEDLE", 16, true, noErr, 37},     {"NEEDLE", 16, false, noErr, 13}, {"absent", 16, true, fnfErr, 0},
        {"file-NEEDLE", 4, true, noErr, 32}, {"0", 1, true, noErr, 0},
        // Matches that end exactly at the end of the file, in a last chunk of one byte and
        // in a buffer that holds the whole file.
        {"NEEDLE", 2, true, noErr, 37},      {"NEEDLE", 43, true, noErr, 37},
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(c.bufferSize);
        int64_t offset = -1;
        EXPECT_EQ(FSpSearchFileContents(&spec, c.pattern, static_cast<uint32_t>(std::strlen(c.pattern)),
                                        c.bufferSize ? buffer.data() : nullptr, c.bufferSize, c.caseSensitive, &offset),
                  c.expected)
            << c.pattern << " " << c.bufferSize;
        EXPECT_EQ(offset, c.offset) << c.pattern << " " << c.bufferSize;
    }

    // A partial match right before the seam must not hide the real one ("aab" in "aaab").
    const fs::path repeat = Make("repeat", "xaaab");
    const FSSpec repeatSpec = SpecOf(repeat);
    char small[3];
    int64_t offset = -1;
    // Read as "xaa" and "ab": the try that began at 1 fails on the first byte after the seam, and
    // the search has to go back to 2, inside the earlier chunk.
    EXPECT_EQ(FSpSearchFileContents(&repeatSpec, "aab", 3, small, sizeof small, true, &offset), noErr);
    EXPECT_EQ(offset, 2);

    // Without memory for a handle the search runs through 4 bytes at a time.
    MemorySetFailureForTesting(kHandleOriginTemporary, true);
    // Temporary and heap memory both fail, so no handle can be had from either.
    MemorySetFailureForTesting(kHandleOriginHeap, true);
    offset = -1;
    EXPECT_EQ(FSpSearchFileContents(&spec, "file-NEEDLE", 11, nullptr, 0, true, &offset), noErr);
    EXPECT_EQ(offset, 32);
    MemoryResetForTesting();

    EXPECT_EQ(FSpSearchFileContents(&spec, "x", 0, nullptr, 0, true, &offset), paramErr);
    EXPECT_EQ(FSpSearchFileContents(&spec, nullptr, 1, nullptr, 0, true, &offset), paramErr);
    EXPECT_EQ(FSpSearchFileContents(&spec, "x", 1, nullptr, 0, true, nullptr), paramErr);
}

// ---------------------------------------------------------------------------------------
// Open files

TEST_F(ForkTest, RecordsEndAtADelimiterOrAfterAText)
{
    const fs::path path = Make("records", "abc\rdef");
    const FSSpec spec = SpecOf(path);
    int16_t ref = 0;
    ASSERT_EQ(FSpOpenDF(&spec, fsRdPerm, &ref), noErr);
    char buffer[16];
    int32_t count = 16;
    Boolean found = false;
    // 13 is the carriage return. It is left out of the count, 3, but the mark passes it and stands
    // at 4.
    EXPECT_EQ(FSReadUntilDelimiter(ref, buffer, &count, 13, &found), noErr);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(found);
    int32_t mark = 0;
    GetFPos(ref, &mark);
    EXPECT_EQ(mark, 4);
    count = 16;
    found = false;
    // "def" has no delimiter before the end: count comes back 0 although the mark has moved on to
    // 7.
    EXPECT_EQ(FSReadUntilDelimiter(ref, buffer, &count, 13, &found), eofErr);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(found);
    GetFPos(ref, &mark);
    EXPECT_EQ(mark, 7);
    FSClose(ref);

    WriteFile(path, "abcdefgh");
    ASSERT_EQ(FSpOpenDF(&spec, fsRdPerm, &ref), noErr);
    SetFPos(ref, fsFromStart, 1);
    int32_t chunk = 3; // chunks "bcd" "efg" "h"
    found = false;
    // From 1 the chunks are "bcd" and "efg"; the second holds "fg" and the mark ends after it, at
    // 7.
    EXPECT_EQ(FSReadUntilText(ref, buffer, &chunk, "fg", 2, &found), noErr);
    EXPECT_TRUE(found);
    GetFPos(ref, &mark);
    EXPECT_EQ(mark, 7);

    SetFPos(ref, fsFromStart, 1);
    chunk = 3;
    found = false;
    EXPECT_EQ(FSReadUntilText(ref, buffer, &chunk, "de", 2, &found), eofErr) << "each chunk is searched alone";
    EXPECT_FALSE(found);
    EXPECT_EQ(chunk, 0);
    GetFPos(ref, &mark);
    EXPECT_EQ(mark, 1) << "the mark returns to where it was";
    FSClose(ref);
}

TEST_F(ForkTest, ShiftingMovesTheTailInBothDirections)
{
    const std::string twenty = Digits(20);
    // The bytes from offset to the end move by delta. With 10 and 4 they land at 14, bytes 10 to
    // 13 keep their old values and the size is 24; with 10 and -4 they land at 6 and the size is
    // 16. A tail of no bytes changes nothing, and a target below 0 is refused.
    struct Case {
        int64_t offset;
        int64_t delta;
        OSErr expected;
        std::string after;
    };
    const Case cases[] = {
        {10, 4, noErr, twenty.substr(0, 14) + twenty.substr(10)},
        {10, -4, noErr, twenty.substr(0, 6) + twenty.substr(10)},
        {20, 4, noErr, twenty},
        {0, 0, noErr, twenty},
        {2, -3, paramErr, twenty},
    };
    for (const Case& c : cases) {
        const fs::path path = Make("shift", twenty);
        const FSSpec spec = SpecOf(path);
        int16_t ref = 0;
        ASSERT_EQ(FSpOpenDF(&spec, fsRdWrPerm, &ref), noErr);
        EXPECT_EQ(FSShiftData(nullptr, ref, c.offset, c.delta), c.expected) << c.offset << " " << c.delta;
        FSClose(ref);
        EXPECT_EQ(ReadFile(path), c.after) << c.offset << " " << c.delta;
    }

    // More than one chunk each way.
    const std::string big = Bytes(3 * kFSYieldChunkSize + 17);
    // Source and target overlap here. Moving up has to begin with the last chunk and moving down
    // with the first, or bytes would be overwritten before they are read.
    for (int64_t delta : {int64_t(100001), int64_t(-99999)}) {
        const fs::path path = Make("bigshift", big);
        const FSSpec spec = SpecOf(path);
        int16_t ref = 0;
        ASSERT_EQ(FSpOpenDF(&spec, fsRdWrPerm, &ref), noErr);
        EXPECT_EQ(FSShiftData(nullptr, ref, 100000, delta), noErr);
        FSClose(ref);
        const std::string after = ReadFile(path);
        ASSERT_EQ(after.size(), big.size() + delta);
        EXPECT_EQ(after.substr(100000 + delta), big.substr(100000)) << delta;
        // What lies below both offset and target stays: 100000 bytes going up, but just 100000 -
        // 99999 = 1 going down.
        EXPECT_EQ(after.substr(0, std::min<int64_t>(100000, 100000 + delta)),
                  big.substr(0, std::min<int64_t>(100000, 100000 + delta)));
    }
}

TEST_F(ForkTest, CopiesSkipsBuffersAndFormattedWrites)
{
    const fs::path from = Make("from", "0123456789");
    const fs::path to = Make("to", "");
    const FSSpec fromSpec = SpecOf(from), toSpec = SpecOf(to);
    int16_t src = 0, dst = 0;
    ASSERT_EQ(FSpOpenDF(&fromSpec, fsRdPerm, &src), noErr);
    ASSERT_EQ(FSpOpenDF(&toSpec, fsRdWrPerm, &dst), noErr);
    char buffer[3];
    // Copying nothing needs no buffer; the next call wants 5 bytes and gives a buffer of size 0.
    EXPECT_EQ(FSCopyForkData(src, dst, 0, nullptr, 0), noErr);
    EXPECT_EQ(FSCopyForkData(src, dst, 5, buffer, 0), paramErr);
    SetFPos(src, fsFromStart, 2);
    // From 2, seven bytes pass through the 3-byte buffer as 3, 3 and 1.
    EXPECT_EQ(FSCopyForkData(src, dst, 7, buffer, sizeof buffer), noErr);
    // The last byte, 9, is still copied before eofErr, as the final text shows.
    EXPECT_EQ(FSCopyForkData(src, dst, 7, buffer, sizeof buffer), eofErr) << "only one byte was left";

    uint32_t actual = 0;
    char four[4];
    // Only 4 of the 6 bytes fit in the buffer; the mark still moves the full 6, from 1 to 7.
    EXPECT_EQ(FSReadForkSkip(src, fsFromStart, 1, 6, sizeof four, four, &actual), noErr);
    EXPECT_EQ(actual, 4u);
    EXPECT_EQ(std::string(four, 4), "1234");
    int64_t mark = 0;
    FSGetForkPosition(src, &mark);
    EXPECT_EQ(mark, 7);

    EXPECT_EQ(FSPrintF(dst, "<%d %s>", 42, "x"), noErr);
    const std::string wide(600, 'w');
    // Output is cut to 511 characters, though the call still returns noErr.
    EXPECT_EQ(FSPrintF(dst, "%s", wide.c_str()), noErr);
    EXPECT_EQ(FSPrintF(-1, "x"), -1);
    EXPECT_EQ(FSPrintF(dst, nullptr), -1);
    FSClose(src);
    FSClose(dst);
    EXPECT_EQ(ReadFile(to), "23456789"
                            "<42 x>" +
                                std::string(511, 'w'));

    FILE* stream = std::fopen((dir_.path() / "stream").c_str(), "w+");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FWrite(stream, 3, "abc"), noErr);
    // C requires a repositioning between writing and reading the same stream.
    std::rewind(stream);
    char three[4] = {};
    EXPECT_EQ(FRead(stream, 3, three), noErr);
    EXPECT_EQ(FRead(stream, 1, three), -1);
    std::fclose(stream);
}

TEST_F(ForkTest, FileBuffersPreferHandlesOfTheRoundedSize)
{
    // Sizes round up, 100 to 4096 and 5000 to 8192, and stop at 16 MB, as the 40 MB case shows.
    // The caller's buffer is used when it is as large as the rounded size, or when no handle can
    // be had: 1024 bytes then serve for the 5000 wanted.
    struct Case {
        uint32_t wanted;
        uint32_t callerSize;
        bool failTemporary;
        OSErr expected;
        bool callers;
        uint32_t size;
    };
    const Case cases[] = {
        {100, 0, false, noErr, false, 4096},
        {5000, 0, false, noErr, false, 8192},
        {40u << 20, 0, false, noErr, false, 16u << 20},
        {5000, 8192, false, noErr, true, 8192},
        {5000, 1024, true, noErr, true, 1024},
        {5000, 0, true, memFullErr, false, 0},
    };
    static char caller[8192];
    for (const Case& c : cases) {
        // Set for each case, so a failure switched on for one does not last into the next.
        MemorySetFailureForTesting(kHandleOriginTemporary, c.failTemporary);
        Handle h = nullptr;
        void* buffer = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(FSCreateFileBuffer(c.wanted, 0, c.callerSize ? caller : nullptr, c.callerSize, &h, &buffer, &size),
                  c.expected)
            << c.wanted;
        if (c.expected != noErr)
            continue;
        EXPECT_EQ(size, c.size) << c.wanted;
        if (c.callers) {
            // A marker and not a real handle: it tells that the buffer is the caller's, and
            // FSDeleteFileBuffer takes it too.
            EXPECT_EQ(h, kFSCallerBufferHandle);
            EXPECT_EQ(buffer, caller);
        } else {
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(buffer, *h);
            // Locked, because buffer is a copy of *h and a moving block would leave it stale.
            EXPECT_NE(HGetState(h) & kHandleLockedMask, 0);
        }
        FSDeleteFileBuffer(h);
    }
    FSDeleteFileBuffer(nullptr);
}

namespace
{
uint32_t gFakeTicks = 0;
// Takes the place of the clock, so chunks seem slow and the transfer yields without real waiting.
uint32_t FakeTicks()
{
    return gFakeTicks += 10; // every look at the clock finds 10 ticks gone
}
int gIdleCalls = 0;
// The counter's own address is passed as refCon, which checks that the pointer arrives unchanged.
void CountIdle(void* refCon)
{
    ++gIdleCalls;
    EXPECT_EQ(refCon, &gIdleCalls);
}
int gGiveTimeCalls = 0;
// Called by way of gFSGiveTimeProc while a write is under way; ioResult must read 1 then, and
// context be the pointer set beside the procedure.
void GiveTime(HParmBlkPtr block, void* context)
{
    ++gGiveTimeCalls;
    EXPECT_EQ(block->ioParam.ioResult, 1);
    EXPECT_EQ(context, &gGiveTimeCalls);
}
} // namespace

TEST_F(ForkTest, YieldingTransfersGiveTimeBetweenChunks)
{
    const std::string bytes = Bytes(3 * kFSYieldChunkSize);
    const fs::path path = Make("yield", bytes);
    const FSSpec spec = SpecOf(path);
    int16_t ref = 0;
    ASSERT_EQ(FSpOpenDF(&spec, fsRdWrPerm, &ref), noErr);
    FSSetTickSourceForTesting(FakeTicks);

    std::vector<char> buffer(bytes.size());
    int32_t actual = 0;
    gIdleCalls = 0;
    // Three chunks leave two gaps, and the idle procedure runs in those, not after the last chunk.
    EXPECT_EQ(FSReadYield(ref, fsFromStart, 0, static_cast<int32_t>(bytes.size()), &actual, kFSOptionYieldThreads,
                          buffer.data(), CountIdle, &gIdleCalls),
              noErr);
    EXPECT_EQ(actual, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), bytes);
    EXPECT_EQ(gIdleCalls, 2) << "between the three chunks";

    gIdleCalls = 0;
    // Twenty bytes fit in one chunk, so there is no gap to idle in.
    EXPECT_EQ(FSReadYield(ref, fsFromStart, 10, 20, &actual, 0, buffer.data(), CountIdle, &gIdleCalls), noErr);
    EXPECT_EQ(gIdleCalls, 0);
    EXPECT_EQ(FSReadYield(ref, fsFromLEOF, -5, 20, &actual, 0, buffer.data(), nullptr, nullptr), eofErr);
    EXPECT_EQ(actual, 5);

    const std::string other = Bytes(2 * kFSYieldChunkSize + 1, 9);
    EXPECT_EQ(
        FSWriteYield(ref, fsFromStart, 0, static_cast<int32_t>(other.size()), 0, other.data(), CountIdle, &gIdleCalls),
        noErr);

    gFSGiveTimeProc = GiveTime;
    gFSGiveTimeContextPtr = &gGiveTimeCalls;
    gGiveTimeCalls = 0;
    // FSWriteWithOptions takes no position and writes at the mark, so the mark has to be set back
    // first.
    SetFPos(ref, fsFromStart, 0);
    EXPECT_EQ(FSWriteWithOptions(0, ref, other.data(), static_cast<int32_t>(other.size()), &actual), noErr);
    EXPECT_EQ(actual, static_cast<int32_t>(other.size()));
    // Three chunks, the last of one byte, give three calls here, one more than the gaps between
    // them.
    EXPECT_EQ(gGiveTimeCalls, 3);
    gGiveTimeCalls = 0;
    // The synchronous option gives no time away. The "x" lands at the mark, right after other.
    EXPECT_EQ(FSWriteWithOptions(kFSOptionSynchronous, ref, "x", 1, nullptr), noErr);
    EXPECT_EQ(gGiveTimeCalls, 0);
    FSClose(ref);
    EXPECT_EQ(ReadFile(path), other + "x" + bytes.substr(other.size() + 1));
}
