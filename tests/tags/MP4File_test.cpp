// MP4 atom tree and item atoms: reading, editing in memory and writing back in place; a
// fragmented file as ffmpeg writes it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "support/Fixtures.h"
#include "support/Peers.h"
#include "tags/MP4TestSupport.h"
#include "tags/MediaFile.h"
#include "tags/mp4/MP4File.h"

using namespace mp4test;
using korvane::test::TempDir;

namespace
{

// In the file the first byte of these types is the single byte A9, not UTF-8. The hex escape ends
// by itself here because n and g are not hex digits.
const std::string kNam = "\xA9nam";
const std::string kGen = "\xA9gen";

// A file written from a layout, opened; closed by the fixture.
class MP4FileTest : public ::testing::Test
{
  protected:
    // Runs after an ASSERT has left the test body as well, so a test need not close its file.
    void TearDown() override
    {
        if (file)
            MP4FileClose(file);
    }

    // Writes the file but does not open it. A handle from an earlier Make still describes the old
    // file until Open is called, and `original` is replaced, so comparisons with the earlier image
    // must come first.
    std::string Make(const Layout& layout, const std::string& name = "a.m4a")
    {
        path = (dir / name).string();
        original = BuildFile(layout);
        WriteFile(path, original);
        return path;
    }

    // Opens whatever `path` names, closing an earlier handle first. Tests call it again after a
    // write to read back from the disk and not from the tree in memory.
    OSStatus Open()
    {
        if (file)
            MP4FileClose(file);
        // Cleared before the open, so that a failed one cannot leave the closed handle for
        // TearDown to close a second time.
        file = nullptr;
        return MP4FileOpen(path.c_str(), &file);
    }

    std::string Text(int32_t slot)
    {
        char* text = nullptr;
        if (MP4FileCopyString(file, file->slots[slot], &text) != 0)
            return "<none>";
        std::string s(text);
        free(text);
        return s;
    }

    // The bytes of the mdat payload at its current place.
    Bytes MediaNow(const Bytes& image)
    {
        // Takes the first mdat and skips its 8-byte header. An image without an mdat gives an
        // empty result, so two such images would compare equal.
        for (const Found& f : WalkFile(image))
            if (f.type == "mdat")
                return Bytes(image.begin() + long(f.offset + 8), image.begin() + long(f.offset + f.size));
        return {};
    }

    TempDir dir;
    // Set by Make, or directly by tests that build their own bytes or name a file that does not
    // exist.
    std::string path;
    // What the file held before the library touched it; the baseline for sizes, chunk offsets and
    // media bytes.
    Bytes original;
    // Null whenever nothing is open; Open and TearDown rely on that to close each handle once.
    MP4File* file = nullptr;
};

std::string Repeat(char c, size_t n)
{
    return std::string(n, c);
}

} // namespace

TEST(MP4AtomPath, ReversePathMatch)
{
    MP4Atom *moov = nullptr, *udta = nullptr, *meta = nullptr, *ilst = nullptr, *item = nullptr, *data = nullptr;
    ASSERT_EQ(0, MP4AtomCreate(MP4FourCC("udta"), nullptr, nullptr, 0, &moov));
    moov->type = MP4FourCC("moov"); // stand-in: moov itself may not be created
    ASSERT_EQ(0, MP4AtomCreate(MP4FourCC("udta"), moov, nullptr, 0, &udta));
    ASSERT_EQ(0, MP4AtomCreate(MP4FourCC("meta"), udta, nullptr, 0, &meta));
    ASSERT_EQ(0, MP4AtomCreate(MP4FourCC("ilst"), meta, nullptr, 0, &ilst));
    ASSERT_EQ(0, MP4AtomCreate(MP4FourCC("\xA9nam"), ilst, nullptr, 0, &item));
    ASSERT_EQ(0, MP4AtomCreate(MP4FourCC("data"), item, nullptr, 0, &data));

    // Paths are read from the parent outward. For the item, ".ilst.meta.udta.moov." names its four
    // ancestors, and the closing dot requires that nothing lies above moov. A lone "." therefore
    // matches an atom without a parent. An empty type between two dots steps over one parent
    // without naming it, which is how data gets past the item to ilst.
    struct Case {
        const MP4Atom* atom;
        const char* path;
        bool match;
    } cases[] = {
        {moov, ".", true},
        {udta, ".", false},
        {udta, ".moov.", true},
        {udta, ".moov", true}, // nothing more required after a type
        {meta, ".udta.moov.", true},
        {meta, ".udta.trak.", false},
        {item, ".ilst.meta.udta.moov.", true},
        {data, "..ilst.meta.udta.moov.", true},
        {data, ".ilst.meta.udta.moov.", false},
        {item, ".ils.meta.udta.moov.", false}, // a type must have four characters
        {moov, ".moov.", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, MP4AtomReversePathMatch(c.atom, c.path)) << c.path;

    // Each atom is freed by itself, its data first because the pointer to it lives in the atom.
    // The comma keeps both calls inside the loop body.
    for (MP4Atom* a : {data, item, ilst, meta, udta, moov})
        free(a->data), free(a);
}

TEST(MP4AtomCreate, KnownTypesOnly)
{
    MP4Atom* atom = nullptr;
    EXPECT_EQ(kUnsupportedErr, MP4AtomCreate(MP4FourCC("moov"), nullptr, nullptr, 0, &atom));
    EXPECT_EQ(kUnsupportedErr, MP4AtomCreate(MP4FourCC("mdat"), nullptr, nullptr, 0, &atom));
    ASSERT_EQ(0, MP4AtomCreate(MP4FourCC("meta"), nullptr, nullptr, 0, &atom));
    EXPECT_EQ(4u, atom->dataLength); // version and flags
    EXPECT_EQ(0u, mp4test::GetBE32(atom->data));
    EXPECT_EQ(8u, atom->headerLength);
    uint64_t size = 0;
    // Writes the size into the atom's own header and hands it back: 8 header bytes plus the 4 of
    // version and flags make 12.
    MP4AtomUpdateHeaders(atom, &size);
    EXPECT_EQ(12u, size);
    EXPECT_EQ(12u, mp4test::GetBE32(atom->header));
    MP4AtomRelease(atom);
}

TEST_F(MP4FileTest, ReadsItemsIntoSlots)
{
    Layout layout;
    // The pair is stored as big-endian 16-bit numbers, the track in bytes 2 and 3 and the total in
    // 4 and 5, so setting bytes 3 and 5 gives 3 of 12.
    Bytes trkn(8, 0);
    trkn[3] = 3, trkn[5] = 12;
    // The artist literal is split after the escape because A is a hex digit and would otherwise be
    // read as part of it. The free-form item has no slot checked here; it is present to show that
    // it does not stop the open.
    layout.items = {TextItem(kNam, "Title"),
                    TextItem("\xA9"
                             "ART",
                             "Artist"),
                    Box("trkn", {Data(0, trkn)}),
                    Box("covr", {Data(14, Str("first")), Data(13, Str("\xFF\xD8second"))}),
                    Box("----", {Leaf("mean", Str("com.apple.iTunes")), Data(1, Str("free form"))})};
    Make(layout);
    ASSERT_EQ(0, Open());
    EXPECT_EQ("Title", Text(kMP4SlotName));
    EXPECT_EQ("Artist", Text(kMP4SlotArtist));
    int32_t track = 0, total = 0;
    ASSERT_EQ(0, MP4FileGetTrackInfo(file, &track, &total));
    EXPECT_EQ(3, track);
    EXPECT_EQ(12, total);
    void* image = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(0, MP4FileCopyCoverArt(file, &image, &length)); // the last data child wins
    EXPECT_EQ("\xFF\xD8second", std::string(static_cast<char*>(image), length));
    free(image);
    // The slot is empty, and that is reported without writing through the null output.
    EXPECT_EQ(kNotFoundErr, MP4FileCopyString(file, file->slots[kMP4SlotAlbum], nullptr));
    EXPECT_EQ(kNotFoundErr, MP4FileGetDiskInfo(file, &track, &total));
}

TEST_F(MP4FileTest, GrowthAbsorbedByFreeAtomAfterIlst)
{
    Layout layout;
    layout.freeAfterIlst = 2048;
    layout.items = {TextItem(kNam, "0123456789")};
    Make(layout);
    ASSERT_EQ(0, Open());
    // The text grows from 10 to 110 bytes. The 100 extra bytes come out of the free atom's 2048,
    // leaving 1948, so nothing after it moves and the chunk offsets stay right as they are.
    ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), Repeat('x', 110).c_str()));
    ASSERT_EQ(0, MP4FileWrite(file));

    Bytes now = ReadFile(path);
    EXPECT_EQ(original.size(), now.size());
    EXPECT_EQ(ChunkOffsetsIn(original), ChunkOffsetsIn(now));
    EXPECT_EQ(MediaNow(original), MediaNow(now));
    auto pad = FindAtom(WalkFile(now), "moov.udta.meta.free");
    ASSERT_TRUE(pad);
    EXPECT_EQ(8u + 1948u, pad->size);

    ASSERT_EQ(0, Open());
    EXPECT_EQ(Repeat('x', 110), Text(kMP4SlotName));
}

TEST_F(MP4FileTest, ShrinkGrowsFreeAtomWithZeros)
{
    Layout layout;
    layout.freeAfterIlst = 16;
    layout.items = {TextItem(kNam, Repeat('y', 60))};
    Make(layout);
    ASSERT_EQ(0, Open());
    // The text shrinks from 60 to 5 bytes, and the 55 bytes gained go to the free atom, whose
    // payload becomes 16 + 55 = 71. The file keeps its length and the media its place.
    ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), "short"));
    ASSERT_EQ(0, MP4FileWrite(file));

    Bytes now = ReadFile(path);
    EXPECT_EQ(original.size(), now.size());
    auto pad = FindAtom(WalkFile(now), "moov.udta.meta.free");
    ASSERT_TRUE(pad);
    EXPECT_EQ(8u + 16u + 55u, pad->size);
    // The free atom now covers bytes that held the old items, so this shows that no remains of
    // them are left in the padding.
    for (uint64_t i = pad->offset + 8; i < pad->offset + pad->size; ++i)
        ASSERT_EQ(0, now[i]);
    EXPECT_EQ(ChunkOffsetsIn(original), ChunkOffsetsIn(now));
}

TEST_F(MP4FileTest, GrowthMovesMediaAndCorrectsEveryChunkOffsetTable)
{
    // No free atom, moov before mdat: 32-bit and 64-bit tables both follow the media.
    Layout layout;
    layout.items = {TextItem(kNam, "0123456789")};
    Make(layout);
    ASSERT_EQ(0, Open());
    ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), Repeat('x', 110).c_str()));
    ASSERT_EQ(0, MP4FileWrite(file));

    Bytes now = ReadFile(path);
    EXPECT_EQ(original.size() + 100, now.size());
    std::vector<uint64_t> before = ChunkOffsetsIn(original), after = ChunkOffsetsIn(now);
    ASSERT_EQ(10u, after.size()); // 5 in stco, 5 in co64
    // The text is 100 bytes longer and nothing absorbs it, so the media slides by 100 and each
    // entry must follow by exactly that much.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i] + 100, after[i]);
    // Every corrected offset still points at the same media bytes.
    Bytes media = MediaPayload(layout.mdatSize);
    // Both tables list the same five chunk positions, one table after the other, so i % 5 finds
    // the position for either. The bounds check must stop the test before memcmp reads past the
    // image.
    for (size_t i = 0; i < after.size(); ++i) {
        uint32_t position = ChunkPositions()[i % 5];
        ASSERT_LT(after[i] + 8, now.size());
        EXPECT_EQ(0, memcmp(&now[after[i]], &media[position], 8)) << "entry " << i;
    }
    EXPECT_EQ(MediaNow(original), MediaNow(now));
}

// The media lies before the atom that grows and stays where it is. The file gets 100 bytes longer,
// but adding 100 to the offsets here would point them at the wrong bytes.
TEST_F(MP4FileTest, GrowthWithMoovAfterMdatLeavesOffsets)
{
    Layout layout;
    layout.moovFirst = false;
    layout.items = {TextItem(kNam, "0123456789")};
    Make(layout);
    ASSERT_EQ(0, Open());
    ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), Repeat('x', 110).c_str()));
    ASSERT_EQ(0, MP4FileWrite(file));
    Bytes now = ReadFile(path);
    EXPECT_EQ(original.size() + 100, now.size());
    EXPECT_EQ(ChunkOffsetsIn(original), ChunkOffsetsIn(now));
    EXPECT_EQ(MediaNow(original), MediaNow(now));
}

TEST_F(MP4FileTest, SecondWriteMeasuresAgainstTheFirst)
{
    Layout layout;
    layout.items = {TextItem(kNam, "0123456789")};
    Make(layout);
    ASSERT_EQ(0, Open());
    ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), Repeat('x', 110).c_str()));
    ASSERT_EQ(0, MP4FileWrite(file));
    // The second write has to measure from the 110-byte text now on the disk: 4 - 110 = -106.
    // After the first write's +100 the offsets end at -6 from the original. Measured from the
    // 10-byte text at open, the step would be -6 and the offsets would end at +94.
    ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), "tiny"));
    ASSERT_EQ(0, MP4FileWrite(file));
    ASSERT_EQ(0, MP4FileWrite(file)); // nothing changed: nothing moves

    Bytes now = ReadFile(path);
    EXPECT_EQ(original.size() - 6, now.size());
    std::vector<uint64_t> before = ChunkOffsetsIn(original), after = ChunkOffsetsIn(now);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i] - 6, after[i]);
    EXPECT_EQ(MediaNow(original), MediaNow(now));
    ASSERT_EQ(0, Open());
    EXPECT_EQ("tiny", Text(kMP4SlotName));
}

TEST_F(MP4FileTest, TitleOnFileWithoutUdtaCreatesThePath)
{
    Layout layout;
    layout.withUdta = false;
    Make(layout);
    ASSERT_EQ(0, Open());
    EXPECT_EQ(nullptr, file->ilst);
    // Writing does not create the path; setting an item does. Until then there is nothing to
    // write.
    EXPECT_EQ(kNotFoundErr, MP4FileWrite(file)); // no ilst yet
    ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), "Hello"));
    ASSERT_EQ(0, MP4FileWrite(file));

    Bytes now = ReadFile(path);
    std::vector<Found> atoms = WalkFile(now);
    std::vector<std::string> udtaPaths;
    // rfind with position 0 looks only at the start of the string, so this is a prefix test.
    for (const Found& f : atoms)
        if (f.path.rfind("moov.udta", 0) == 0)
            udtaPaths.push_back(f.path);
    // The order counts as well as the names: the handler stands before ilst inside meta, and
    // nothing else is created.
    std::vector<std::string> expected = {"moov.udta",
                                         "moov.udta.meta",
                                         "moov.udta.meta.hdlr",
                                         "moov.udta.meta.ilst",
                                         "moov.udta.meta.ilst." + kNam,
                                         "moov.udta.meta.ilst." + kNam + ".data"};
    EXPECT_EQ(expected, udtaPaths);
    // udta is the last child of moov
    auto moov = FindAtom(atoms, "moov");
    auto udta = FindAtom(atoms, "moov.udta");
    // Equal ends mean that udta is the last thing in moov, so the atoms already there keep their
    // order.
    EXPECT_EQ(moov->offset + moov->size, udta->offset + udta->size);
    auto meta = FindAtom(atoms, "moov.udta.meta");
    // The four bytes after meta's header are its version and flags, which must be zero: the open
    // refuses a meta with flags set.
    EXPECT_EQ(0u, GetBE32(&now[meta->offset + 8]));
    auto hdlr = FindAtom(atoms, "moov.udta.meta.hdlr");
    // The handler type and the four characters after it begin 8 bytes into the payload, hence 16
    // from the start of the atom.
    EXPECT_EQ("mdirappl", std::string(reinterpret_cast<const char*>(&now[hdlr->offset + 16]), 8));
    auto data = FindAtom(atoms, "moov.udta.meta.ilst." + kNam + ".data");
    // The data atom's payload is the type (1 for UTF-8 text), a zero locale, then the text with no
    // terminating zero.
    Bytes expectedData = {0, 0, 0, 1, 0, 0, 0, 0, 'H', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(expectedData, Bytes(now.begin() + long(data->offset + 8), now.begin() + long(data->offset + data->size)));
    EXPECT_EQ(MediaNow(original), MediaNow(now));
}

TEST_F(MP4FileTest, TrackAndDiskPairsKeepTheOtherHalf)
{
    Layout layout;
    Bytes trkn(8, 0);
    trkn[3] = 3, trkn[5] = 12;
    layout.items = {Box("trkn", {Data(0, trkn)})};
    Make(layout);
    ASSERT_EQ(0, Open());
    int32_t a = 0, b = 0;
    // -1 leaves that half alone, so the stored total of 12 survives a new track number.
    ASSERT_EQ(0, MP4FileSetTrackInfo(file, 5, -1));
    ASSERT_EQ(0, MP4FileGetTrackInfo(file, &a, &b));
    EXPECT_EQ(5, a);
    EXPECT_EQ(12, b);
    ASSERT_EQ(0, MP4FileSetDiskInfo(file, 5, -1)); // no disk item: the total becomes 0
    ASSERT_EQ(0, MP4FileGetDiskInfo(file, &a, &b));
    EXPECT_EQ(5, a);
    EXPECT_EQ(0, b);
    // Both lengths include 8 bytes of type and locale. A new disk item gets a 6-byte value, while
    // the track item keeps the 8 bytes it was read with.
    EXPECT_EQ(8u + 6u, file->slots[kMP4SlotDisk]->dataLength);
    EXPECT_EQ(8u + 8u, file->slots[kMP4SlotTrack]->dataLength);
    // Each half is stored in 16 bits, so 70000 is above the largest value, 65535, and is refused
    // rather than cut.
    EXPECT_EQ(kRangeErr, MP4FileSetTrackInfo(file, 70000, -1));
}

TEST_F(MP4FileTest, GenreIsNumberOrText)
{
    Layout layout;
    layout.items = {TextItem(kGen, "Something")};
    Make(layout);
    ASSERT_EQ(0, Open());

    // The name is looked up without regard to case and stored as a number counted from 1. The text
    // item must go at the same time, because it would win over the number when read.
    ASSERT_EQ(0, MP4FileSetGenre(file, "rock"));
    int32_t number = 0;
    ASSERT_EQ(0, MP4FileGetGenreIndex(file, &number));
    EXPECT_EQ(18, number);
    EXPECT_EQ(nullptr, file->slots[kMP4SlotGenreText]);
    char* text = nullptr;
    ASSERT_EQ(0, MP4FileCopyGenre(file, &text));
    EXPECT_STREQ("Rock", text);
    free(text);

    // A name that is not in the table is stored as text, and this time the number item is removed.
    ASSERT_EQ(0, MP4FileSetGenre(file, "Chiptune"));
    EXPECT_EQ(nullptr, file->slots[kMP4SlotGenre]);
    ASSERT_EQ(0, MP4FileCopyGenre(file, &text));
    EXPECT_STREQ("Chiptune", text);
    free(text);
    ASSERT_EQ(0, MP4FileWrite(file));

    std::vector<Found> atoms = WalkFile(ReadFile(path));
    // The same holds on the disk: the text item is written and the number item is gone.
    EXPECT_TRUE(FindAtom(atoms, "moov.udta.meta.ilst." + kGen));
    EXPECT_FALSE(FindAtom(atoms, "moov.udta.meta.ilst.gnre"));
}

TEST_F(MP4FileTest, GenreNumberLimits)
{
    struct Case {
        uint16_t number;
        OSStatus status;
        const char* name;
    } cases[] = {{1, 0, "Blues"}, {126, 0, "Dance Hall"}, {0, kRangeErr, nullptr}, {127, kRangeErr, nullptr}};
    for (const Case& c : cases) {
        Layout layout;
        // The stored number is big-endian and one more than the table index: 1 is entry 0 and 126
        // is entry 125. 0 and 127 fall just outside the range and are refused when read, though
        // the file itself opens.
        layout.items = {Box("gnre", {Data(0, {uint8_t(c.number >> 8), uint8_t(c.number)})})};
        Make(layout);
        ASSERT_EQ(0, Open());
        char* text = nullptr;
        EXPECT_EQ(c.status, MP4FileCopyGenre(file, &text)) << c.number;
        if (c.name) {
            EXPECT_STREQ(c.name, text);
            free(text);
        }
    }
    // With both items the text wins.
    Layout layout;
    layout.items = {Box("gnre", {Data(0, {0, 1})}), TextItem(kGen, "Own")};
    Make(layout);
    ASSERT_EQ(0, Open());
    char* text = nullptr;
    ASSERT_EQ(0, MP4FileCopyGenre(file, &text));
    EXPECT_STREQ("Own", text);
    free(text);
}

TEST(MP4Genres, SortedTableAndIndexes)
{
    const char* const* sorted = kMP4GenreTableSorted;
    const uint8_t* indexes = kMP4GenreTableSortedToUnsortedIndexes;
    // Checks the order with the library's own comparison, which takes pointers to the entries as a
    // bsearch comparator does. A new genre must go into its sorted place. The i + 1 keeps the last
    // comparison inside the table.
    for (uint32_t i = 0; i + 1 < kMP4GenreCount; ++i)
        EXPECT_LE(MP4GenreCompare(&sorted[i], &sorted[i + 1]), 0) << sorted[i];
    // The index table leads from a sorted position back to the unsorted one, where the stored
    // numbers come from, so both must change together.
    for (uint32_t i = 0; i < kMP4GenreCount; ++i)
        EXPECT_STREQ(sorted[i], kMP4GenreTable[indexes[i]]);
    EXPECT_STREQ("Blues", kMP4GenreTable[0]);
    EXPECT_STREQ("Dance Hall", kMP4GenreTable[125]);
    // "Alternative" sorts before "AlternRock" when case is ignored.
    int alternative = -1, alternRock = -1;
    // The names differ first at "a" against "R". As plain bytes R (0x52) comes before a (0x61), so
    // a case-sensitive sort would put them the other way round.
    for (int i = 0; i < int(kMP4GenreCount); ++i) {
        if (strcmp(sorted[i], "Alternative") == 0)
            alternative = i;
        if (strcmp(sorted[i], "AlternRock") == 0)
            alternRock = i;
    }
    EXPECT_LT(alternative, alternRock);
}

TEST_F(MP4FileTest, CoverArtTypeFollowsTheImage)
{
    Layout layout;
    Make(layout);
    ASSERT_EQ(0, Open());
    // The leading bytes are the signatures of the two formats; the rest is filler, so the type can
    // come only from the signature and not from decoding an image.
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2};
    ASSERT_EQ(0, MP4FileSetCoverArt(file, png.data(), uint32_t(png.size())));
    EXPECT_EQ(14u, GetBE32(file->slots[kMP4SlotCoverArt]->data));
    // Replacing the picture must replace the type code as well, from 14 for PNG to 13 for JPEG;
    // the old code would mislabel the new bytes.
    ASSERT_EQ(0, MP4FileSetCoverArt(file, jpeg.data(), uint32_t(jpeg.size())));
    EXPECT_EQ(13u, GetBE32(file->slots[kMP4SlotCoverArt]->data));
    void* image = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(0, MP4FileCopyCoverArt(file, &image, &length));
    EXPECT_EQ(jpeg, Bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + length));
    free(image);

    Layout empty;
    empty.items = {Box("covr", {Data(13, {})})};
    Make(empty);
    ASSERT_EQ(0, Open());
    // The item exists but holds no image bytes, which is a different error from the kNotFoundErr
    // of a missing item.
    EXPECT_EQ(kSizeErr, MP4FileCopyCoverArt(file, &image, &length));
}

TEST_F(MP4FileTest, LyricsAreStoredWithCR)
{
    Layout layout;
    Make(layout);
    ASSERT_EQ(0, Open());
    ASSERT_EQ(0, MP4FileSetLyrics(file, "one\ntwo\n"));
    MP4Atom* data = file->slots[kMP4SlotLyrics];
    // The text starts after the 8 bytes of type and locale and has no terminator, so its length
    // comes from the atom.
    EXPECT_EQ("one\rtwo\r", std::string(reinterpret_cast<char*>(data->data + 8), size_t(data->dataLength - 8)));
    char* text = nullptr;
    // Line-ending mode 2 turns each stored CR into CR LF; neither the stored form nor the one
    // passed in comes back.
    ASSERT_EQ(0, MP4FileCopyLyrics(file, 2, &text));
    EXPECT_STREQ("one\r\ntwo\r\n", text);
    free(text);
}

TEST_F(MP4FileTest, NumbersAndFlags)
{
    Layout layout;
    Make(layout);
    ASSERT_EQ(0, Open());
    ASSERT_EQ(0, MP4FileSetTempo(file, 128));
    // Any nonzero value is stored as 1, whereas the video kind below keeps its 9.
    ASSERT_EQ(0, MP4FileSetCompilation(file, 7));
    ASSERT_EQ(0, MP4FileSetVideoKind(file, 9));
    // A value above 65535 shows that the season is stored wider than the 16-bit track and disk
    // numbers.
    ASSERT_EQ(0, MP4FileSetTVSeason(file, 70000));
    ASSERT_EQ(0, MP4FileWrite(file));
    // Opened again so that the values below come from the file and not from the atoms just set.
    ASSERT_EQ(0, Open());
    int32_t tempo = 0;
    uint8_t flag = 0, kind = 0;
    uint32_t season = 0;
    ASSERT_EQ(0, MP4FileGetTempo(file, &tempo));
    ASSERT_EQ(0, MP4FileGetCompilation(file, &flag));
    ASSERT_EQ(0, MP4FileGetVideoKind(file, &kind));
    ASSERT_EQ(0, MP4FileGetTVSeason(file, &season));
    EXPECT_EQ(128, tempo);
    EXPECT_EQ(1, flag);
    EXPECT_EQ(9, kind);
    EXPECT_EQ(70000u, season);
    // The type codes differ between number items: the tempo is marked 21, a signed integer, while
    // the season is left at 0.
    EXPECT_EQ(21u, GetBE32(file->slots[kMP4SlotTempo]->data));
    EXPECT_EQ(0u, GetBE32(file->slots[kMP4SlotTVSeason]->data));
}

TEST_F(MP4FileTest, BadItemPathCreatesNothing)
{
    Layout layout;
    layout.withUdta = false;
    Make(layout);
    ASSERT_EQ(0, Open());
    // The types have three, zero, one and five characters where four are needed. Some of these
    // paths begin with valid parts, so the whole path has to be checked before the first atom is
    // created, or a stray udta would stay in moov.
    for (const char* bad : {".moov.udt.meta", ".moov.", ".moov.+", ".moov.udtaa"})
        EXPECT_EQ(kSizeErr, MP4FileSetString(file, kMP4SlotName, bad, "x")) << bad;
    for (MP4Atom* child = file->moov->firstChild; child; child = child->next)
        EXPECT_NE(MP4FourCC("udta"), child->type);
    // The path is only walked to create a missing item: with no moov there is none to take tags.
    path = (dir / "b.m4a").string();
    WriteFile(path, Leaf("ftyp", Str("M4A ")).Serialize());
    ASSERT_EQ(0, Open());
    EXPECT_EQ(kUnsupportedErr, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), "x"));
}

TEST_F(MP4FileTest, MalformedFilesAreRefusedAtOpen)
{
    // Joins top-level atoms into one file image.
    auto withTop = [](std::vector<Atom> atoms) {
        Bytes out;
        for (const Atom& a : atoms) {
            Bytes b = a.Serialize();
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    };
    Bytes ftyp = Leaf("ftyp", Str("M4A ")).Serialize();

    struct Case {
        const char* name;
        Bytes image;
        OSStatus status;
    };
    std::vector<Case> cases;
    {
        Bytes b = ftyp;
        // The size of 24 is correct (4 + 4 + 8 and 8 bytes of payload), so the refusal is for the
        // 64-bit form itself and not for a wrong length.
        PutBE32(b, 1); // 64-bit size
        b.insert(b.end(), {'m', 'd', 'a', 't'});
        PutBE64(b, 24);
        PutBE64(b, 0);
        cases.push_back({"64-bit size", b, kRangeErr});
    }
    {
        Bytes b = ftyp;
        PutBE32(b, 4); // smaller than its header
        b.insert(b.end(), {'f', 'r', 'e', 'e'});
        cases.push_back({"size below header", b, kMalformedErr});
    }
    {
        Bytes b = ftyp;
        PutBE32(b, 4000); // runs past the end
        b.insert(b.end(), {'m', 'd', 'a', 't', 1, 2, 3});
        cases.push_back({"top level past end", b, kReadErr});
    }
    {
        Bytes b = ftyp;
        b.insert(b.end(), {0, 0, 0});
        cases.push_back({"trailing bytes", b, kReadErr});
    }
    {
        // A child larger than the room left in its parent.
        Atom udta = Box("udta", {Leaf("free", Bytes(16, 0))});
        Bytes moov = Box("moov", {udta}).Serialize();
        // Past the headers of moov and udta, this is the low byte of the free atom's size. The
        // true size of 24 fills udta exactly; 40 runs over its end.
        moov[8 + 8 + 3] = 40; // free claims 40 bytes
        Bytes b = ftyp;
        b.insert(b.end(), moov.begin(), moov.end());
        cases.push_back({"child overruns parent", b, kOverrunErr});
    }
    {
        Atom moov = Box(
            "moov",
            {Box("udta", {Box("meta", {Box("ilst", {Box(kNam, {Leaf("data", Bytes{1, 0, 0, 1, 0, 0, 0, 0, 'x'})})})},
                              Bytes(4, 0))})});
        // Only the first byte of the data atom, its version, differs from a valid text item.
        cases.push_back({"data version 1", withTop({Leaf("ftyp", Str("M4A ")), moov}), kUnsupportedErr});
    }
    {
        Atom moov = Box(
            "moov",
            {Box("udta", {Box("meta", {Box("ilst", {Box(kNam, {Leaf("data", Bytes{0, 0, 0, 1, 0, 0, 0, 2, 'x'})})})},
                              Bytes(4, 0))})});
        // Here the locale, the second group of four bytes, is nonzero.
        cases.push_back({"data locale", withTop({Leaf("ftyp", Str("M4A ")), moov}), kUnsupportedErr});
    }
    {
        Atom moov =
            Box("moov",
                {Box("udta", {Box("meta", {Box("ilst", {Box(kNam, {Leaf("data", Bytes{0, 0, 0})})})}, Bytes(4, 0))})});
        // Three bytes cannot hold the 8 of type and locale that every data atom must begin with.
        cases.push_back({"short data", withTop({Leaf("ftyp", Str("M4A ")), moov}), kSizeErr});
    }
    {
        Atom moov = Box("moov", {Box("udta", {Box("meta", {}, Bytes{0, 0, 0, 1})})});
        // The last of the four bytes after meta's header makes its flags nonzero.
        cases.push_back({"meta flags", withTop({Leaf("ftyp", Str("M4A ")), moov}), kUnsupportedErr});
    }
    {
        // A size of 0 inside a container reaches to the end of the file, past its parent.
        Atom moov = Box("moov", {Box("udta", {Leaf("free", Bytes(8, 0))}, Bytes{0, 0, 0, 0})});
        // The four zero bytes in front of the free atom are read as the size of the child. The
        // extra free atom at the end matters: without it the end of the file would also be the end
        // of udta, and the child would fit.
        Bytes b = withTop({Leaf("ftyp", Str("M4A ")), moov, Leaf("free", Bytes(8, 0))});
        cases.push_back({"zero size inside a container", b, kOverrunErr});
    }
    {
        // Four bytes of room are left, less than the 8 of an atom header.
        Atom moov = Box("moov", {Box("udta", {}, Bytes{0, 0, 0, 9})});
        cases.push_back({"room below a header", withTop({Leaf("ftyp", Str("M4A ")), moov}), kSizeErr});
    }
    {
        Atom moov = Box("moov", {Leaf("mvhd", Bytes(8, 0))});
        // Each movie atom would do alone; having two leaves no single place for the tags.
        cases.push_back({"two movie atoms", withTop({moov, moov}), kMalformedErr});
    }

    for (const Case& c : cases) {
        path = (dir / "bad.m4a").string();
        WriteFile(path, c.image);
        EXPECT_EQ(c.status, Open()) << c.name;
        // A refused open must leave no handle, and the next line shows that it has not written to
        // the file either.
        EXPECT_EQ(nullptr, file) << c.name;
        EXPECT_EQ(c.image, ReadFile(path)) << c.name;
    }
}

TEST_F(MP4FileTest, EmptyAndMissingFiles)
{
    path = (dir / "empty.m4a").string();
    WriteFile(path, {});
    // A file of no bytes is a valid, empty list of atoms, so it opens; what fails is the write,
    // for want of an ilst.
    ASSERT_EQ(0, Open());
    EXPECT_EQ(nullptr, file->firstAtom);
    EXPECT_EQ(kNotFoundErr, MP4FileWrite(file));
    path = (dir / "missing.m4a").string();
    EXPECT_EQ(kOpenErr, Open());
}

TEST_F(MP4FileTest, AtomRunningToEndOfFile)
{
    Bytes b = Leaf("ftyp", Str("M4A ")).Serialize();
    Bytes moov =
        Box("moov", {Box("udta", {Box("meta", {MetadataHandler(), Box("ilst", {TextItem(kNam, "T")})}, Bytes(4, 0))})})
            .Serialize();
    b.insert(b.end(), moov.begin(), moov.end());
    // At the top level a size of 0 is valid and means that the atom reaches to the end of the
    // file, unlike inside a container.
    PutBE32(b, 0); // mdat to the end of the file
    b.insert(b.end(), {'m', 'd', 'a', 't', 9, 9, 9, 9});
    path = (dir / "zero.m4a").string();
    WriteFile(path, b);
    ASSERT_EQ(0, Open());
    EXPECT_EQ("T", Text(kMP4SlotName));
    ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), "Longer"));
    ASSERT_EQ(0, MP4FileWrite(file));
    Bytes now = ReadFile(path);
    // The title grows from 1 to 6 bytes with no padding to absorb it, so the mdat moves by 5. Its
    // size field must stay 0, since it still runs to the end.
    EXPECT_EQ(b.size() + 5, now.size());
    EXPECT_EQ(Bytes({0, 0, 0, 0, 'm', 'd', 'a', 't', 9, 9, 9, 9}), Bytes(now.end() - 12, now.end()));
}

TEST_F(MP4FileTest, RefusedMovesLeaveTheFileUntouched)
{
    struct Case {
        const char* name;
        Layout layout;
        // Changes the image after it is built, for faults that a Layout cannot express; null means
        // the file is used as built.
        std::function<void(Bytes&)> damage;
        OSStatus status;
    };
    Layout fragmented;
    fragmented.fragmented = true;
    fragmented.items = {TextItem(kNam, "0123456789")};
    Layout badTable;
    badTable.withCo64 = false;
    badTable.items = {TextItem(kNam, "0123456789")};
    auto breakCount = [](Bytes& image) {
        // The entry count follows the 8-byte header and the 4 of version and flags, so its low
        // byte is at 15.
        for (const Found& f : WalkFile(image))
            if (f.type == "stco")
                image[f.offset + 15] = 6; // count 6, room for 5
    };
    std::vector<Case> cases = {{"fragmented", fragmented, nullptr, kUnsupportedErr},
                               {"stco count", badTable, breakCount, kSizeErr}};
    for (const Case& c : cases) {
        Make(c.layout);
        if (c.damage) {
            // Applied to `original` and then written out, so that the later comparisons expect the
            // damaged bytes.
            c.damage(original);
            WriteFile(path, original);
        }
        ASSERT_EQ(0, Open()) << c.name;
        // The 100 extra bytes would move the media, which is what brings the chunk tables and
        // fragments into play. The open above accepts both files.
        ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), Repeat('x', 110).c_str()));
        EXPECT_EQ(c.status, MP4FileWrite(file)) << c.name;
        EXPECT_EQ(original, ReadFile(path)) << c.name;
        // A change that fits in place is still written.
        ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), "abcdefghij"));
        // The handle is still usable after a refusal. The ten-letter title is as long as the one
        // on the disk, so nothing moves, even though the refused title was longer.
        EXPECT_EQ(0, MP4FileWrite(file)) << c.name;
        EXPECT_EQ(original.size(), ReadFile(path).size());
    }
}

TEST_F(MP4FileTest, ReadOnlyFileFailsAtWrite)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: a read-only file can still be opened for writing";
    Layout layout;
    layout.items = {TextItem(kNam, "T")};
    Make(layout);
    chmod(path.c_str(), 0444);
    // Opening needs read access only; the missing write permission shows up at the write.
    ASSERT_EQ(0, Open());
    ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), "U"));
    EXPECT_EQ(kWriteErr, MP4FileWrite(file));
    EXPECT_EQ(original, ReadFile(path));
}

// A fragmented file as ffmpeg writes it (an empty moov holding mvex, then moof and mdat pairs
// whose offsets this module does not correct). A longer title would move the fragments: the
// update is refused with kUnsupportedErr and the file is byte for byte as it was. A title of the
// same length is written in place: that one byte differs, and mutagen reads the new title.
TEST(MP4Fragmented, AChangeThatWouldMoveTheFragmentsIsRefusedAndOneInPlaceIsWritten)
{
    if (!HaveProgram("/usr/bin/ffmpeg") || !korvane::test::HavePeers(korvane::test::kMutagen))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and /usr/bin/python3 with mutagen (scripts/install-deps)";
    TempDir dir;
    const std::string path = (dir.path() / "fragmented.m4a").string();
    const std::string sample = std::string(KORVANE_SOURCE_DIR) + "/samples/02 Second Wind.m4a";
    // The streams are copied, not encoded again. The one-letter title lets the second half of the
    // test replace it by changing a single byte.
    ASSERT_EQ(0, mp4test::Run({"/usr/bin/ffmpeg", "-v", "error", "-i", sample, "-c", "copy", "-metadata", "title=T",
                               "-movflags", "frag_keyframe+empty_moov", path}));
    const Bytes original = ReadFile(path);
    const std::vector<Found> atoms = WalkFile(original);
    // Without this check an ordinary file would be tested in place of a fragmented one.
    ASSERT_TRUE(FindAtom(atoms, "moov.mvex") && FindAtom(atoms, "moof")) << "ffmpeg wrote no fragmented file";
    ASSERT_EQ(0, MediaFileUtilitiesInitialize());

    MediaFileRef ref = nullptr;
    ASSERT_EQ(0, MediaFileOpen(path.c_str(), &ref));
    ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDTitle, "A longer title"));
    EXPECT_EQ(kUnsupportedErr, MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions));
    MediaFileClose(ref);
    EXPECT_EQ(original, ReadFile(path));

    // Opened anew, so the second update starts from the file's own title and not from the refused
    // one.
    ASSERT_EQ(0, MediaFileOpen(path.c_str(), &ref));
    ASSERT_EQ(0, MediaFileSetString(ref, kMediaFileDataIDTitle, "U"));
    EXPECT_EQ(0, MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions));
    MediaFileClose(ref);
    // Located in the original image; a title of the same length leaves the atom at the same place
    // in the updated file.
    const std::optional<Found> title = FindAtom(WalkFile(original), "moov.udta.meta.ilst.\xA9nam");
    ASSERT_TRUE(title);
    Bytes expected = original;
    ASSERT_EQ('T', expected[title->offset + title->size - 1]); // the text ends the item's data atom
    expected[title->offset + title->size - 1] = 'U';
    EXPECT_EQ(expected, ReadFile(path));
    // The A9 byte of the atom type comes back from mutagen as the character U+00A9, which is C2 A9
    // in UTF-8.
    EXPECT_NE(std::string::npos, MutagenTags(path).find("\xC2\xA9nam=U\n"));
    MediaFileUtilitiesFinalize();
}
