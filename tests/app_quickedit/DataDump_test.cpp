// The text dump of an in-memory ID3 tag and the hex dump of frame bodies, against golden texts.
#include "app/quickedit/DataDump.h"

#include "tags/mp3/MP3Tag.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstring>
#include <vector>

namespace
{

// One frame as the test writes it down. MakeTag points into body without copying it, so the specs
// have to outlive the tag.
struct FrameSpec {
    const char* id4;
    const char* id3;
    uint32_t fromFile, kind, code;
    uint16_t flags;
    std::vector<uint8_t> body;
};

// A tag record with its frames linked in order; the frames live in `frames`.
MP3Tag MakeTag(uint8_t version, uint8_t v1, uint64_t size, uint64_t start, uint64_t audio,
               std::vector<FrameSpec>& specs, std::vector<ID3Frame>& frames)
{
    MP3Tag tag{};
    tag.id3v2MajorVersion = version;
    tag.id3v2Flags = version ? 0x40 : 0;
    tag.id3v1Version = v1;
    tag.id3v2TagSize = size;
    tag.audioOffset = start;
    tag.audioSize = audio;
    // Sized once before any address is taken: the links and the tag point at elements of this
    // vector, and growing it later would leave them dangling.
    frames.resize(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        ID3Frame& frame = frames[i];
        frame = ID3Frame{};
        // Up to four bytes, with the terminator when there is room: "TST" brings its zero byte,
        // "TIT2" fills the four without one.
        std::memcpy(frame.id4, specs[i].id4, std::min<size_t>(4, std::strlen(specs[i].id4) + 1));
        std::memcpy(frame.id3, specs[i].id3, std::min<size_t>(3, std::strlen(specs[i].id3) + 1));
        frame.fromFile = specs[i].fromFile;
        frame.kind = specs[i].kind;
        frame.code = specs[i].code;
        frame.flags = specs[i].flags;
        frame.size = static_cast<uint32_t>(specs[i].body.size());
        frame.data = specs[i].body.empty() ? nullptr : specs[i].body.data();
        frame.prev = i ? &frames[i - 1] : nullptr;
        frame.next = i + 1 < specs.size() ? &frames[i + 1] : nullptr;
    }
    tag.firstFrame = frames.empty() ? nullptr : &frames.front();
    tag.lastFrame = frames.empty() ? nullptr : &frames.back();
    tag.frameCount = static_cast<uint32_t>(frames.size());
    return tag;
}

TEST(DataDump, GoldenTexts)
{
    // Three of the eight bytes have no printable character, 0x00, 0x0A and 0xFF; the golden text
    // shows each as ^ and fills the missing half of the row with backticks.
    std::vector<uint8_t> title{0x00, 'H', 'e', 'l', 'l', 'o', 0x0A, 0xFF};
    // The second frame's ID text is TST but its code is that of TSOT: the kind line follows the
    // code, 0x54534F54, and the ID line follows the text.
    std::vector<FrameSpec> specs{
        {"TIT2", "TT2", 1, kID3FrameKindText, MP3FrameCode("TIT2"), 0x0000, title},
        {"TST", "", 0, 0, MP3FrameCode("TSOT"), 0x4000, {}},
    };
    std::vector<ID3Frame> frames;
    // The audio size needs more than 32 bits, so a dump that narrowed it would print another
    // number.
    const MP3Tag tag = MakeTag(3, 0x11, 4096, 4096, 123456789012ULL, specs, frames);
    // One space goes before the dump of a body: the row of frame 1 starts with that space and the
    // three of its indent, and the empty body of frame 2 leaves a line with the space alone.
    const QString expected = QStringLiteral("-- MP3Tag --\n\n"
                                            "    originalVersion   = 0x03\n"
                                            "    originalRevision  = 0x00\n"
                                            "    originalFlags     = 0x40\n"
                                            "    v1Version         = 0x11\n"
                                            "    originalSize      = 4096\n"
                                            "    musicDataStart    = 4096\n"
                                            "    musicDataSize     = 123456789012\n"
                                            "    frameCount        = 2\n\n"
                                            "    -- frame 1 --\n"
                                            "        flags         = 0x00000001\n"
                                            "        category      = 0x74657874\n"
                                            "        kind          = 0x54495432\n"
                                            "        v3ID          = TIT2\n"
                                            "        v2ID          = TT2\n"
                                            "        originalFlags = 0x00000000\n"
                                            "        dataSize      = 8\n"
                                            "        dataPtr       =\n"
                                            "    0000: 0048656C 6C6F0AFF                   |^Hello^^````````|\n"
                                            "    -- frame 2 --\n"
                                            "        flags         = 0x00000000\n"
                                            "        category      = 0x00000000\n"
                                            "        kind          = 0x54534F54\n"
                                            "        v3ID          = TST\n"
                                            "        v2ID          = \n"
                                            "        originalFlags = 0x00004000\n"
                                            "        dataSize      = 0\n"
                                            "        dataPtr       =\n"
                                            " \n"
                                            "--\n");
    EXPECT_EQ(DumpMP3TagToString(&tag).toStdString(), expected.toStdString());

    // No ID3v2 tag and no frames.
    std::vector<FrameSpec> none;
    std::vector<ID3Frame> noFrames;
    // Version 0 also clears the flags in MakeTag, and with no frames the text goes from the count
    // straight to the closing line.
    const MP3Tag bare = MakeTag(0, 0, 0, 0, 1000, none, noFrames);
    EXPECT_EQ(DumpMP3TagToString(&bare).toStdString(), "-- MP3Tag --\n\n"
                                                       "    originalVersion   = 0x00\n"
                                                       "    originalRevision  = 0x00\n"
                                                       "    originalFlags     = 0x00\n"
                                                       "    v1Version         = 0x00\n"
                                                       "    originalSize      = 0\n"
                                                       "    musicDataStart    = 0\n"
                                                       "    musicDataSize     = 1000\n"
                                                       "    frameCount        = 0\n\n"
                                                       "--\n");
    EXPECT_TRUE(DumpMP3TagToString(nullptr).isEmpty());
}

TEST(DataDump, LargeBodiesAreCutAt511Characters)
{
    std::vector<uint8_t> picture(5000);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i);
    const QString dump = HexDumpToString(picture.data(), picture.size(), 3);
    // The first line has 63 characters: 3 of indent, 6 of offset, 36 of hex and 18 of text. With
    // its line break that is 64; six lines of 64 with theirs add 390, and 57 characters of the
    // eighth make 511.
    ASSERT_EQ(dump.size(), 511);
    const QStringList lines = dump.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("   0000: 00010203 04050607 08090A0B 0C0D0E0F |^^^^^^^^^^^^^^^^|"));
    EXPECT_EQ(lines[2], QStringLiteral("    0020: 20212223 24252627 28292A2B 2C2D2E2F | !\"#$%&'()*+,-./|"));
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(lines[i].size(), 64) << i;
    // The eighth line is cut inside its text column: 46 characters come before the bar, the bar is
    // one, and ten of the sixteen characters remain.
    EXPECT_EQ(lines[7], QStringLiteral("    0070: 70717273 74757677 78797A7B 7C7D7E7F |pqrstuvwxyz{|}~^|").left(57));

    // The MP4 panel's indent of one.
    const uint8_t two[] = {'f', 't'};
    // Missing bytes are blanks in the hex columns and backticks in the text, so the row keeps its
    // full width.
    EXPECT_EQ(HexDumpToString(two, sizeof two, 1),
              QStringLiteral(" 0000: 6674                                |ft``````````````|"));
    EXPECT_TRUE(HexDumpToString(two, 0, 3).isEmpty());
}

} // namespace
