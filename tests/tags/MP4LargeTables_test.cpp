// MP4 files whose sample tables are large enough to stay in the file while the movie atom is
// read: a change that fits the free atom after ilst rewrites only that region, a change that
// does not fit carries the tables along intact, also across several writes of one handle.

#include <gtest/gtest.h>

#include "MP4TestSupport.h"
#include "support/Fixtures.h"
#include "tags/MediaFile.h"
#include "tags/mp4/MP4File.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace mp4test;
using korvane::test::TempDir;

namespace
{

// A sample-size table of `entries` sizes, each position telling itself apart.
Bytes SampleSizes(uint32_t entries)
{
    Bytes p;
    PutBE32(p, 0); // version and flags
    PutBE32(p, 0); // no common size
    PutBE32(p, entries);
    for (uint32_t i = 0; i < entries; ++i)
        PutBE32(p, 0x10000 + i * 3);
    return p;
}

struct Shape {
    bool moovFirst;
    int freeAfterIlst; // payload bytes of a free atom after ilst; -1: none
};

const uint32_t kSampleEntries = 10000; // about 40 KB: well above the size left unread
const uint32_t kMediaSize = 8192;

Bytes BuildLargeTableFile(const Shape& shape)
{
    Atom ftyp = Leaf("ftyp", Str(std::string("M4A \0\0\0\0M4A mp42isom", 20)));
    Bytes ftypBytes = ftyp.Serialize();
    auto moovFor = [&](uint64_t mediaStart) {
        std::vector<uint64_t> offsets;
        for (uint32_t p : ChunkPositions())
            offsets.push_back(mediaStart + p);
        Atom stbl = Box("stbl", {Leaf("stsd", Bytes(8, 0)), Leaf("stsz", SampleSizes(kSampleEntries)),
                                 ChunkOffsets(false, offsets)});
        Atom trak =
            Box("trak", {Leaf("tkhd", Bytes(84, 0)), Box("mdia", {Leaf("mdhd", Bytes(24, 0)), Box("minf", {stbl})})});
        std::vector<Atom> metaChildren = {MetadataHandler(), Box("ilst", {TextItem("\xA9nam", "Short")})};
        if (shape.freeAfterIlst >= 0)
            metaChildren.push_back(Leaf("free", Bytes(size_t(shape.freeAfterIlst), 0)));
        return Box("moov", {Leaf("mvhd", Bytes(100, 0)), trak, Box("udta", {Box("meta", metaChildren, Bytes(4, 0))})});
    };
    Bytes mdat = Leaf("mdat", MediaPayload(kMediaSize)).Serialize();
    Bytes out = ftypBytes;
    if (shape.moovFirst) {
        uint64_t moovSize = moovFor(0).Serialize().size();
        Bytes moov = moovFor(ftypBytes.size() + moovSize + 8).Serialize();
        out.insert(out.end(), moov.begin(), moov.end());
        out.insert(out.end(), mdat.begin(), mdat.end());
    } else {
        out.insert(out.end(), mdat.begin(), mdat.end());
        Bytes moov = moovFor(ftypBytes.size() + 8).Serialize();
        out.insert(out.end(), moov.begin(), moov.end());
    }
    return out;
}

Bytes PayloadOf(const Bytes& file, const std::string& path)
{
    std::optional<Found> f = FindAtom(WalkFile(file), path);
    if (!f)
        return {};
    return Bytes(file.begin() + long(f->offset + 8), file.begin() + long(f->offset + f->size));
}

// Bytes this process has handed to write calls so far; -1 when the kernel does not say.
long long WrittenBytes()
{
    FILE* f = fopen("/proc/self/io", "r");
    if (!f)
        return -1;
    long long value = -1;
    char name[32];
    long long number;
    while (fscanf(f, "%31[^:]: %lld\n", name, &number) == 2)
        if (std::string(name) == "wchar")
            value = number;
    fclose(f);
    return value;
}

std::string Title(const std::string& path)
{
    MediaFileRef ref = nullptr;
    if (MediaFileOpen(path.c_str(), &ref) != noErr)
        return "<not opened>";
    char* text = nullptr;
    std::string title = MediaFileCopyString(ref, kMediaFileDataIDTitle, &text) == noErr && text ? text : "<none>";
    free(text);
    MediaFileClose(ref);
    return title;
}

class MP4LargeTables : public ::testing::Test
{
  protected:
    void SetUp() override { MediaFileUtilitiesInitialize(); }
    TempDir dir;
};

TEST_F(MP4LargeTables, FittingChangesRewriteOnlyTheItemsAndTheirPadding)
{
    for (bool moovFirst : {true, false}) {
        SCOPED_TRACE(moovFirst ? "moov first" : "moov last");
        const std::string path = dir / (moovFirst ? "first.m4a" : "last.m4a");
        const Bytes original = BuildLargeTableFile({moovFirst, 512});
        WriteFile(path, original);
        const Found ilst = *FindAtom(WalkFile(original), "moov.udta.meta.ilst");
        const Found pad = *FindAtom(WalkFile(original), "moov.udta.meta.free");
        ASSERT_EQ(pad.offset, ilst.offset + ilst.size);

        MediaFileRef ref = nullptr;
        ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), noErr);
        ASSERT_EQ(ref->mp4->ilst->fileOffset, ilst.offset);
        // Two writes through one handle: the second measures against the first.
        for (const char* title : {"A longer title than before", "Mid"}) {
            ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, title), noErr);
            const long long before = WrittenBytes();
            ASSERT_EQ(MediaFileUpdate(ref, 0), noErr);
            if (before >= 0) {
                EXPECT_LE(WrittenBytes() - before, (long long)(ilst.size + pad.size))
                    << "more than ilst and free written";
            }
            const Bytes now = ReadFile(path);
            ASSERT_EQ(now.size(), original.size());
            EXPECT_TRUE(std::equal(original.begin(), original.begin() + long(ilst.offset), now.begin()))
                << "bytes before ilst changed";
            const uint64_t regionEnd = pad.offset + pad.size;
            EXPECT_TRUE(std::equal(original.begin() + long(regionEnd), original.end(), now.begin() + long(regionEnd)))
                << "bytes after the padding changed";
            EXPECT_EQ(Title(path), title);
        }
        MediaFileClose(ref);
    }
}

TEST_F(MP4LargeTables, GrowthPastThePaddingCarriesTheTablesAlong)
{
    struct Case {
        const char* name;
        Shape shape;
    };
    for (const Case& c : {Case{"first-nofree.m4a", {true, -1}}, Case{"first-smallfree.m4a", {true, 4}},
                          Case{"last-nofree.m4a", {false, -1}}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        const Bytes original = BuildLargeTableFile(c.shape);
        WriteFile(path, original);
        const Bytes sizes = PayloadOf(original, "moov.trak.mdia.minf.stbl.stsz");
        ASSERT_EQ(sizes.size(), 12u + 4u * kSampleEntries);

        MediaFileRef ref = nullptr;
        ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), noErr);
        const std::string longTitle(300, 'x');
        // Growth, then a fitting change and a shrink through the same handle.
        for (const std::string& title : {longTitle, std::string(290, 'y'), std::string("Back to short")}) {
            ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, title.c_str()), noErr);
            ASSERT_EQ(MediaFileUpdate(ref, 0), noErr);
            const Bytes now = ReadFile(path);
            EXPECT_EQ(PayloadOf(now, "moov.trak.mdia.minf.stbl.stsz"), sizes);
            EXPECT_EQ(PayloadOf(now, "mdat"), MediaPayload(kMediaSize));
            // Every chunk offset still points at its place in the media data.
            const Found mdat = *FindAtom(WalkFile(now), "mdat");
            std::vector<uint64_t> expected;
            for (uint32_t p : ChunkPositions())
                expected.push_back(mdat.offset + 8 + p);
            EXPECT_EQ(ChunkOffsetsIn(now), expected);
            EXPECT_EQ(Title(path), title);
        }
        MediaFileClose(ref);
    }
}

// A handle opened while another program holds the file's lock reads the movie atom without the
// tables left in the file; its update that outgrows the atom writes them back. A change the other
// program makes to a table before it lets go must be in the file afterwards: the tables are read
// once the update has its turn (or the update is refused), not before.
TEST_F(MP4LargeTables, AnUpdateAfterAnotherProgramsTurnKeepsItsChangeToATable)
{
    const std::string path = dir / "held.m4a";
    const Bytes original = BuildLargeTableFile({false, -1});
    WriteFile(path, original);
    const Found table = *FindAtom(WalkFile(original), "moov.trak.mdia.minf.stbl.stsz");
    // The low byte of a size in the middle of the table, far from any byte the open read.
    const size_t entry = 12 + 4 * (kSampleEntries / 2) + 3;
    const off_t inTable = off_t(table.offset + 8 + entry);

    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), noErr);
    OSStatus result = -1;
    std::thread update([&] {
        OSStatus err = MediaFileSetString(ref, kMediaFileDataIDTitle, std::string(300, 'x').c_str());
        if (!err)
            err = MediaFileUpdate(ref, 0);
        result = err;
    });
    // The update is under way, waiting for its turn, when the other program changes the table.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint8_t changed = original[size_t(inTable)] ^ 0x01;
    ASSERT_EQ(pwrite(fd, &changed, 1, inTable), 1);
    ASSERT_EQ(fsync(fd), 0);
    // The other program is done with the file: closing it lets go of the lock (a file still open
    // for writing is not written at all).
    close(fd);
    update.join();
    MediaFileClose(ref);

    const Bytes sizes = PayloadOf(ReadFile(path), "moov.trak.mdia.minf.stbl.stsz");
    ASSERT_EQ(sizes.size(), 12u + 4u * kSampleEntries);
    EXPECT_EQ(sizes[entry], changed) << "the other program's change to the table was lost";
    if (result != noErr) {
        EXPECT_EQ(result, kMismatchErr);
    }
}

} // namespace
