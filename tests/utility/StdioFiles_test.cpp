/*
 * Checks the stdio helpers for shifting data inside a file, sizes, whole-file copies and reads,
 * windowed reads, path names and zlib. Most tests write a small file with known bytes, run one
 * helper on it and read the file back through a separate stream, so the result on disk is compared
 * and not what the helper's own stream has buffered. The shift tests share a process-wide chunk
 * size and a peak allocation counter; ChunkSizeGuard puts the first back and the large-file test
 * resets the second before it measures.
 */
#include "utility/StdioFiles.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace
{

using korvane::test::TempDir;
using Bytes = std::vector<uint8_t>;

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads until fread gives nothing. A file that cannot be opened gives the same empty result as an
// empty file, so a comparison with empty contents does not prove that the file exists.
Bytes ReadFile(const std::string& path)
{
    Bytes bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return bytes;
}

// Both ends are included, so Seq(0, 9) has ten bytes, each equal to its own offset. After a shift
// a byte's value therefore tells where it came from.
Bytes Seq(int from, int to)
{
    Bytes b;
    for (int i = from; i <= to; ++i)
        b.push_back(uint8_t(i));
    return b;
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Restores fshiftdata's chunk size when a test ends.
struct ChunkSizeGuard {
    // SetChunkSize hands back the size it replaces. The destructor restores that size even when a
    // failed ASSERT leaves the test early.
    explicit ChunkSizeGuard(size_t bytes) : previous(korvane::shiftdata::SetChunkSize(bytes)) {}
    ~ChunkSizeGuard() { korvane::shiftdata::SetChunkSize(previous); }
    size_t previous;
};

// fshiftdata -----------------------------------------------------------------------------

TEST(StdioFilesShift, CasesOnTenBytes)
{
    const Bytes original = Seq(0, 9);
    // Bytes from offset onward move by delta. A positive delta opens a gap, and a negative one
    // overwrites the bytes before offset and shortens the file: offset 4 with delta -2 leaves 0 1
    // 4 5 6 7 8 9. Offset -1 means the end of the file, where the shift only extends with zeros or
    // cuts. An offset past the end, or a delta that would move data below 0 such as 2 with -3,
    // gives kRangeErr and leaves the file unchanged.
    struct Case {
        int64_t offset, delta;
        OSStatus status;
        Bytes result;
    } cases[] = {
        {4, 3, kNoErr, Cat(Seq(0, 6), Seq(4, 9))}, // gap still holds 4 5 6
        {4, -2, kNoErr, Cat(Seq(0, 1), Seq(4, 9))},
        {-1, 5, kNoErr, Cat(Seq(0, 9), Bytes(5, 0))},
        {-1, -3, kNoErr, Seq(0, 6)},
        {2, -3, kRangeErr, original},
        {11, 1, kRangeErr, original},
        {11, -1, kRangeErr, original},
        {4, 0, kNoErr, original},
        {0, 2, kNoErr, Cat(Seq(0, 1), Seq(0, 9))},
        {10, 2, kNoErr, Cat(Seq(0, 9), Bytes(2, 0))},
        {10, -10, kNoErr, Bytes()},
        {-1, -11, kRangeErr, original},
        {9, -9, kNoErr, Bytes{9}},
        {1, 20, kNoErr, Cat(Cat(Bytes{0}, Seq(1, 9)), Cat(Bytes(11, 0), Seq(1, 9)))},
    };
    TempDir dir;
    std::string path = dir / "ten.bin";
    // Chunk sizes smaller than, equal to and larger than the moves.
    for (size_t chunk : {size_t(1), size_t(3), size_t(0)}) {
        ChunkSizeGuard guard(chunk);
        for (const Case& c : cases) {
            SCOPED_TRACE("offset " + std::to_string(c.offset) + " delta " + std::to_string(c.delta) + " chunk " +
                         std::to_string(chunk));
            // The file is written anew for each case, since the shift changes it in place.
            WriteFile(path, original);
            FILE* f = fopen(path.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(fshiftdata(f, c.offset, c.delta), c.status);
            fclose(f);
            Bytes after = ReadFile(path);
            // For a gap in the middle only the parts before and after it are compared. Growth at
            // the end, given as -1 or as 10, goes through the full comparison because its new
            // bytes must be zero.
            if (c.delta > 0 && c.offset != -1 && c.offset != 10 && c.status == kNoErr) {
                // The gap's content is left to the caller; only the bytes around it count.
                ASSERT_EQ(after.size(), c.result.size());
                int64_t gapEnd = c.offset + c.delta;
                EXPECT_EQ(Bytes(after.begin(), after.begin() + c.offset),
                          Bytes(c.result.begin(), c.result.begin() + c.offset));
                EXPECT_EQ(Bytes(after.begin() + gapEnd, after.end()), Bytes(c.result.begin() + gapEnd, c.result.end()));
            } else {
                EXPECT_EQ(after, c.result);
            }
        }
    }
}

// Pins down the content of the gap for a small shift: bytes 4 to 9 move to 7 to 12, and positions
// 4 to 6 keep their old values, which makes 13 bytes.
TEST(StdioFilesShift, GapKeepsOldBytes)
{
    TempDir dir;
    std::string path = dir / "gap.bin";
    WriteFile(path, Seq(0, 9));
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_EQ(fshiftdata(f, 4, 3), kNoErr);
    fclose(f);
    EXPECT_EQ(ReadFile(path), (Bytes{0, 1, 2, 3, 4, 5, 6, 4, 5, 6, 7, 8, 9}));
}

uint32_t Crc(const Bytes& b)
{
    return uint32_t(crc32(0, b.data(), uInt(b.size())));
}

TEST(StdioFilesShift, LargeFileRoundTripInBoundedMemory)
{
    TempDir dir;
    std::string path = dir / "big.bin";
    const size_t size = 64u * 1024 * 1024;
    Bytes original(size);
    // The starting value must not be zero, because the shifts and xors below would then give zero
    // for ever. The file size is a multiple of 8, so the last 8-byte copy ends exactly at the end
    // of the buffer.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&original[i], &x, 8);
    }
    WriteFile(path, original);
    const uint32_t originalCrc = Crc(original);

    korvane::shiftdata::ResetPeakAllocation();
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fshiftdata(f, 1000, 4097), kNoErr);
    int64_t grown = 0;
    ASSERT_EQ(fgetsize(f, &grown), kNoErr);
    EXPECT_EQ(grown, int64_t(size + 4097));
    // Undoes the first shift: the data that began at 1000 now begins at 5097 and moves back by
    // 4097. The gap's bytes are overwritten on the way, so the original file must come back.
    ASSERT_EQ(fshiftdata(f, 1000 + 4097, -4097), kNoErr);
    fclose(f);

    // One buffer of the chunk size moved everything.
    EXPECT_LE(korvane::shiftdata::PeakAllocation(), korvane::shiftdata::ChunkSize());
    EXPECT_LE(korvane::shiftdata::ChunkSize(), size_t(4) << 20);
    EXPECT_GT(korvane::shiftdata::PeakAllocation(), 0u);

    Bytes after = ReadFile(path);
    ASSERT_EQ(after.size(), size);
    EXPECT_EQ(Crc(after), originalCrc);
    EXPECT_TRUE(after == original);
}

TEST(StdioFilesShift, SeesBufferedWritesAndLeavesNoStaleReads)
{
    TempDir dir;
    std::string path = dir / "buffered.bin";
    WriteFile(path, Seq(0, 9));
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // Fill the stream's read buffer, then leave an unflushed write behind.
    uint8_t scratch[4];
    ASSERT_EQ(fread(scratch, 1, 4, f), 4u);
    // Standard C requires a positioning call between reading and writing on the same stream.
    ASSERT_EQ(fseek(f, 0, SEEK_END), 0);
    ASSERT_EQ(fwrite("\x0A\x0B", 1, 2, f), 2u);
    // The shift must count the two bytes that may still sit in the stream's buffer: 12 bytes plus
    // a gap of 1 give the 13 read below. The read also fails if the stream still serves what it
    // buffered before the shift.
    ASSERT_EQ(fshiftdata(f, 2, 1), kNoErr);
    ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);
    uint8_t all[16] = {};
    ASSERT_EQ(fread(all, 1, sizeof all, f), 13u);
    fclose(f);
    EXPECT_EQ(Bytes(all, all + 13), (Bytes{0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// A stream opened for appending puts its writes at the end of the file wherever it is positioned,
// so moving data through it unchanged would add bytes instead of shifting them. The first shift
// leaves 0 1 2 3 8 9, and the second opens a gap of two in front, which keeps the old 0 1.
TEST(StdioFilesShift, AppendModeStreamStillShiftsInPlace)
{
    TempDir dir;
    std::string path = dir / "append.bin";
    WriteFile(path, Seq(0, 9));
    FILE* f = fopen(path.c_str(), "a+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fshiftdata(f, 8, -4), kNoErr);
    EXPECT_EQ(fshiftdata(f, 0, 2), kNoErr);
    fclose(f);
    EXPECT_EQ(ReadFile(path), (Bytes{0, 1, 0, 1, 2, 3, 8, 9}));
}

TEST(StdioFilesShift, FailuresReportAndLeaveTheFile)
{
    TempDir dir;
    std::string path = dir / "ro.bin";
    WriteFile(path, Seq(0, 9));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(fshiftdata(f, 4, 3), kNoErr);
    EXPECT_NE(fshiftdata(f, 4, -2), kNoErr);
    fclose(f);
    EXPECT_EQ(ReadFile(path), Seq(0, 9));
    EXPECT_EQ(fshiftdata(nullptr, 0, 1), kParamErr);
}

TEST(StdioFilesShift, GrowthBeyondTheFileSizeLimitFailsBeforeMovingData)
{
    TempDir dir;
    std::string path = dir / "limit.bin";
    Bytes original = Seq(0, 199);
    WriteFile(path, original);
    // The limit applies to a whole process, and a lowered hard limit cannot normally be raised
    // again, so it is set in a child and the test runner keeps its own.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process. When it is ignored, the write past the limit
        // fails with an error that fshiftdata can report.
        signal(SIGXFSZ, SIG_IGN);
        // The 200 bytes fit under 250, but the shift by 100 needs 300. With chunks of 16 bytes the
        // move takes many writes, so a late failure would leave part of the data displaced.
        struct rlimit limit = {250, 250};
        setrlimit(RLIMIT_FSIZE, &limit);
        korvane::shiftdata::SetChunkSize(16);
        FILE* f = fopen(path.c_str(), "r+b");
        OSStatus status = f ? fshiftdata(f, 10, 100) : kOpenErr;
        if (f)
            fclose(f);
        // _exit skips the exit handlers and buffered output inherited from the parent. The exit
        // code is 0 when the shift reported an error, which is the outcome the parent expects.
        _exit(status == kNoErr ? 1 : 0);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "fshiftdata reported success past the size limit";
    EXPECT_EQ(ReadFile(path), original);
}

// Size --------------------------------------------------------------------------------------

TEST(StdioFilesSize, GetAndSet)
{
    TempDir dir;
    std::string path = dir / "size.bin";
    WriteFile(path, Seq(0, 9));
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, 3, SEEK_SET), 0);
    int64_t size = -1;
    EXPECT_EQ(fgetsize(f, &size), kNoErr);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(ftell(f), 3); // position kept
    EXPECT_EQ(fgetsize(f, nullptr), kNoErr);

    // Setting the size moves the stream to the start, whereas asking for it kept position 3.
    EXPECT_EQ(fsetsize(f, 4), kNoErr);
    EXPECT_EQ(ftell(f), 0);
    EXPECT_EQ(fgetsize(f, &size), kNoErr);
    EXPECT_EQ(size, 4);
    // Growing from 4 to 7 must give zeros. The bytes 4 5 6 that were cut off before may not come
    // back.
    EXPECT_EQ(fsetsize(f, 7), kNoErr);
    EXPECT_EQ(fsetsize(f, -1), kRangeErr);
    fclose(f);
    EXPECT_EQ(ReadFile(path), (Bytes{0, 1, 2, 3, 0, 0, 0}));

    FILE* ro = fopen(path.c_str(), "rb");
    EXPECT_NE(fsetsize(ro, 2), kNoErr);
    fclose(ro);
    EXPECT_EQ(ReadFile(path).size(), 7u);
}

// Whole files -------------------------------------------------------------------------------

TEST(StdioFilesWhole, CopyFile)
{
    TempDir dir;
    std::string source = dir / "source.bin", dest = dir / "dest.bin";
    Bytes content(300000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = uint8_t(i * 7);
    WriteFile(source, content);
    // The target starts out longer than the source, so leftover bytes would show if the copy only
    // wrote over its beginning.
    WriteFile(dest, Bytes(1000000, 1)); // truncated by the copy
    EXPECT_EQ(fcopy(source.c_str(), dest.c_str()), kNoErr);
    EXPECT_EQ(ReadFile(dest), content);

    WriteFile(source, Bytes());
    EXPECT_EQ(fcopy(source.c_str(), dest.c_str()), kNoErr);
    EXPECT_TRUE(ReadFile(dest).empty());

    EXPECT_EQ(fcopy((dir / "missing").c_str(), dest.c_str()), kOpenErr);
    WriteFile(source, content);
    EXPECT_EQ(fcopy(source.c_str(), (dir / "no/such/dir").c_str()), kOpenErr);
    // Copying a file onto itself must not truncate it.
    EXPECT_EQ(fcopy(source.c_str(), source.c_str()), kParamErr);
    EXPECT_EQ(ReadFile(source), content);
}

TEST(StdioFilesWhole, ReadFile)
{
    TempDir dir;
    std::string path = dir / "read.bin";
    WriteFile(path, Bytes());
    char* data = nullptr;
    int64_t size = -1;
    // An empty file still gives a buffer with one zero byte that the caller must free. The result
    // can thus be used as a C string in this case too.
    ASSERT_EQ(freadfile(path.c_str(), &data, &size), kNoErr);
    EXPECT_EQ(size, 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 0);
    std::free(data);

    WriteFile(path, Bytes{'a', 0, 'b'});
    ASSERT_EQ(freadfile(path.c_str(), &data, &size), kNoErr);
    EXPECT_EQ(size, 3);
    // Four bytes are compared although the size is 3: the fourth is the terminator, which is not
    // counted in the size.
    EXPECT_EQ(std::memcmp(data, "a\0b\0", 4), 0);
    std::free(data);

    size = 0;
    EXPECT_EQ(freadfile(path.c_str(), nullptr, &size), kNoErr);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(freadfile((dir / "missing").c_str(), &data, &size), kOpenErr);
}

// Reads through a window: every read gives the file's own bytes, a read past the size the
// reader was given stops there, and reads the window holds make no system call.
TEST(StdioFilesWhole, WindowedReaderReadsTheFileAsItIs)
{
    TempDir dir;
    const std::string path = dir / "window.bin";
    // The second term of the pattern breaks the repeat that i * 7 alone would have after 256
    // bytes: position 0 holds 0 and position 256 holds 1. A read from a place that is off by 256
    // is therefore noticed.
    std::string content(10000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + i / 251);
    WriteFile(path, Bytes(content.begin(), content.end()));
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    korvane::WindowedReader reader(fd, 9000, 1024); // the last 1000 bytes lie beyond its size
    struct Read {
        int64_t pos;
        size_t count;
        int64_t expected; // bytes it gives
    };
    // The entries cover reads inside the window, across its edge (1023 for 2 bytes) and larger
    // than it (4000). At 8990 only 9000 - 8990 = 10 bytes are left, and at or past 9000 the answer
    // is 0 and not an error.
    const Read reads[] = {
        {0, 10, 10},      {10, 100, 100},  {500, 600, 600},  {1500, 4000, 4000}, {8990, 100, 10},
        {9000, 10, 0},    {9500, 10, 0},   {100, 0, 0},      {1023, 2, 2},       {7000, 1023, 1023},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.pos);
        std::string out(r.count, 'x');
        ASSERT_EQ(reader.readAt(r.pos, out.data(), r.count), r.expected);
        EXPECT_EQ(out.substr(0, size_t(r.expected)), content.substr(size_t(r.pos), size_t(r.expected)));
    }
    // Reads one after the other, from the reader's own position.
    korvane::WindowedReader sequence(fd, 9000, 1024);
    std::string first(10, 'x'), last(100, 'x');
    ASSERT_EQ(sequence.read(first.data(), 10), 10u);
    EXPECT_EQ(first, content.substr(0, 10));
    EXPECT_EQ(sequence.position(), 10);
    sequence.seek(8990);
    ASSERT_EQ(sequence.read(last.data(), 100), 10u) << "the reader's size ends the file";
    EXPECT_EQ(last.substr(0, 10), content.substr(8990, 10));
    // A read at the end gives 0, just as a failed read does, so failed() is what tells the two
    // apart.
    EXPECT_EQ(sequence.read(last.data(), 100), 0u);
    EXPECT_FALSE(sequence.failed());
    // A read aside takes what the window holds from it and leaves the window as it is; the window
    // may be the caller's.
    uint8_t window[256];
    korvane::WindowedReader kept(fd, 9000, window, sizeof window);
    std::string start(10, 'x'), end(128, 'x'), again(10, 'x');
    // This read fills the 256-byte window from position 0, although only 10 bytes are asked for.
    // The checks after the close depend on it.
    ASSERT_EQ(kept.readAt(0, start.data(), 10), 10);
    ASSERT_TRUE(kept.readAside(9000 - 128, end.data(), 128));
    EXPECT_EQ(end, content.substr(9000 - 128, 128));
    // Once the descriptor is closed, any read that needs the system must fail. Success at 100 thus
    // shows that the bytes came from the window, and that the read near the end did not displace
    // them; 300 lies outside the 256 bytes and fails.
    close(fd);
    ASSERT_TRUE(kept.readAside(100, again.data(), 10)) << "from the window, without a read";
    EXPECT_EQ(again, content.substr(100, 10));
    EXPECT_FALSE(kept.readAside(300, again.data(), 10)) << "beyond the window, from the closed descriptor";
    std::string out(10, 'x');
    EXPECT_EQ(korvane::WindowedReader(fd, 9000, 1024).readAt(0, out.data(), 10), -1) << "a closed descriptor";
    korvane::WindowedReader broken(fd, 9000, 1024);
    EXPECT_EQ(broken.read(out.data(), 10), 0u);
    EXPECT_TRUE(broken.failed());
}

// Paths -----------------------------------------------------------------------------------

TEST(StdioFilesPaths, GetName)
{
    // One trailing slash is dropped, and the name is what follows the last slash left: "/a/b/"
    // gives "b", while "a//" becomes "a/" and gives an empty name.
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/a/b/c.mp3", "c.mp3"}, {"/a/b/", "b"}, {"name", "name"}, {"/", ""}, {"", ""}, {"a//", ""}, {"/x", "x"},
        {"dir/", "dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const char* name = nullptr;
        uint32_t length = 99;
        EXPECT_EQ(FilePathGetName(c.path, &name, &length), kNoErr);
        EXPECT_EQ(std::string(name, length), c.name);
        // The name is a stretch of the caller's own string, not a copy. It has no terminator of
        // its own and is valid only as long as the path is, so it must be used with its length.
        EXPECT_GE(name, c.path);
        EXPECT_LE(name + length, c.path + std::strlen(c.path));
    }
}

TEST(StdioFilesPaths, NthParentName)
{
    // n = 1 is the folder that holds the last component, and larger values go further up. One
    // trailing slash does not count, but an empty component between two slashes does: for "/a//b"
    // the parents are "", "a" and "". A leading slash adds an empty name at the top, which a
    // relative path does not have, so "Album/song.mp3" ends at 1 while the absolute path reaches
    // 4.
    struct Case {
        const char* path;
        int32_t n;
        OSStatus status;
        const char* name;
    } cases[] = {
        {"/Music/Artist/Album/song.mp3", 1, kNoErr, "Album"},
        {"/Music/Artist/Album/song.mp3", 2, kNoErr, "Artist"},
        {"/Music/Artist/Album/song.mp3", 3, kNoErr, "Music"},
        {"/Music/Artist/Album/song.mp3", 4, kNoErr, ""},
        {"/Music/Artist/Album/song.mp3", 5, kNotFoundErr, nullptr},
        {"/Music/Artist/Album/song.mp3", 0, kNotFoundErr, nullptr},
        {"/Music/Artist/Album/song.mp3", -1, kNotFoundErr, nullptr},
        {"Album/song.mp3", 1, kNoErr, "Album"},
        {"Album/song.mp3", 2, kNotFoundErr, nullptr},
        {"song.mp3", 1, kNotFoundErr, nullptr},
        {"/a/b/", 1, kNoErr, "a"},
        {"/a//b", 1, kNoErr, ""},
        {"/a//b", 2, kNoErr, "a"},
        {"/a//b", 3, kNoErr, ""},
        {"/a//b", 4, kNotFoundErr, nullptr},
        {"", 1, kNotFoundErr, nullptr},
        {"/", 1, kNotFoundErr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " n=" + std::to_string(c.n));
        const char* name = nullptr;
        uint32_t length = 99;
        EXPECT_EQ(FilePathGetNthParentName(c.path, c.n, &name, &length), c.status);
        if (c.status == kNoErr) {
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(std::string(name, length), c.name);
        }
    }
}

// zlib --------------------------------------------------------------------------------------

TEST(StdioFilesZLib, RoundTripAndFailures)
{
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "Korvane tag frame text " + std::to_string(i % 7) + "\n";
    uint8_t* packed = nullptr;
    uint32_t packedLength = 0;
    // On success the caller owns the buffer and releases it with std::free; the same holds for
    // ZLibExpand.
    ASSERT_EQ(ZLibCompress(text.data(), uint32_t(text.size()), &packed, &packedLength), Z_OK);
    EXPECT_LT(packedLength, text.size());

    uint8_t* unpacked = nullptr;
    uint32_t unpackedLength = 0;
    ASSERT_EQ(ZLibExpand(packed, packedLength, uint32_t(text.size()), &unpacked, &unpackedLength), Z_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(unpacked), unpackedLength), text);
    std::free(unpacked);

    // A larger expected size is fine; the actual length comes back.
    ASSERT_EQ(ZLibExpand(packed, packedLength, uint32_t(text.size()) + 100, &unpacked, &unpackedLength), Z_OK);
    EXPECT_EQ(unpackedLength, text.size());
    std::free(unpacked);

    // Too small: zlib's buffer error and nothing handed out.
    unpacked = reinterpret_cast<uint8_t*>(0x1);
    unpackedLength = 77;
    EXPECT_EQ(ZLibExpand(packed, packedLength, uint32_t(text.size()) - 1, &unpacked, &unpackedLength), Z_BUF_ERROR);
    EXPECT_EQ(unpacked, reinterpret_cast<uint8_t*>(0x1));
    EXPECT_EQ(unpackedLength, 77u);

    // An expected size from a hostile file is refused before any allocation.
    EXPECT_EQ(ZLibExpand(packed, packedLength, kZLibExpandMaxSize + 1, &unpacked, &unpackedLength), kSizeErr);
    EXPECT_EQ(ZLibExpand(packed, packedLength, 0xFFFFFFFFu, &unpacked, &unpackedLength), kSizeErr);
    EXPECT_EQ(unpacked, reinterpret_cast<uint8_t*>(0x1));

    // Damaged data.
    packed[packedLength / 2] ^= 0xFF;
    packed[2] ^= 0xFF;
    EXPECT_NE(ZLibExpand(packed, packedLength, uint32_t(text.size()), &unpacked, &unpackedLength), Z_OK);
    std::free(packed);

    // Empty and incompressible input.
    ASSERT_EQ(ZLibCompress("", 0, &packed, &packedLength), Z_OK);
    ASSERT_EQ(ZLibExpand(packed, packedLength, 0, &unpacked, &unpackedLength), Z_OK);
    EXPECT_EQ(unpackedLength, 0u);
    std::free(unpacked);
    std::free(packed);
    // Data without a pattern can come out longer than it went in, so the output buffer must have
    // room for more than the input length. The very short lengths matter most, as zlib's fixed
    // overhead is then large compared with the data.
    for (uint32_t n : {1u, 9u, 10u, 1000u}) {
        Bytes noise(n);
        for (uint32_t i = 0; i < n; ++i)
            noise[i] = uint8_t((i * 2654435761u) >> 13);
        ASSERT_EQ(ZLibCompress(noise.data(), n, &packed, &packedLength), Z_OK) << n;
        ASSERT_EQ(ZLibExpand(packed, packedLength, n, &unpacked, &unpackedLength), Z_OK) << n;
        EXPECT_EQ(Bytes(unpacked, unpacked + unpackedLength), noise);
        std::free(unpacked);
        std::free(packed);
    }
    uint32_t measured = 0;
    // A null output pointer asks only for the compressed length, so nothing has to be freed here.
    EXPECT_EQ(ZLibCompress(text.data(), uint32_t(text.size()), nullptr, &measured), Z_OK);
    EXPECT_GT(measured, 0u);
}

} // namespace
