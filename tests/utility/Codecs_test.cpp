/*
 * Checks packing and encoding routines by known results and by round trips: PackBits, LZSS,
 * Base64, a UU form, Base85 and zlib. Most of them write into a Handle that grows as needed, and a
 * guard disposes of it when the test leaves its scope. Some routines replace what the handle holds
 * and others append to it, and the tests depend on that difference. The mixed input comes from
 * generators with fixed seeds, so each run sees the same bytes.
 */
#include "utility/Codecs.h"

#include "utility/Memory.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Takes the length from the handle, as the data has no terminating zero and may contain zeros. The
// copy stays valid after the handle is resized.
std::string Contents(Handle h) { return std::string(*h, static_cast<size_t>(GetHandleSize(h))); }

// Disposes of the handle even when a failed ASSERT leaves the test early. It must not be copied,
// or both copies would dispose of the same handle.
struct HandleGuard {
    Handle h = NewHandle(0);
    ~HandleGuard() { DisposeHandle(h); }
};

TEST(Codecs, PackBitsRoundTrip)
{
    // The bound adds one byte for each started group of 127: 127 bytes need 128, while 128 bytes
    // start a second group and need 130.
    EXPECT_EQ(GetMaxPackBitsExpandedSize(0), 0u);
    EXPECT_EQ(GetMaxPackBitsExpandedSize(1), 2u);
    EXPECT_EQ(GetMaxPackBitsExpandedSize(127), 128u);
    EXPECT_EQ(GetMaxPackBitsExpandedSize(128), 130u);

    std::vector<uint8_t> same(64000, 0xAB);
    std::vector<uint8_t> packed(GetMaxPackBitsExpandedSize(64000));
    // Carries the unpacked size in and the packed size out, so it has to be set again before each
    // call.
    uint32_t length = 64000;
    BigPackBits(same.data(), packed.data(), &length);
    // Two pieces of 32000 bytes, each 250 runs of 128: 500 bytes each.
    EXPECT_EQ(length, 1000u);
    std::vector<uint8_t> back(64000);
    BigUnpackBits(packed.data(), back.data(), 64000, length);
    EXPECT_EQ(back, same);

    std::mt19937 rng(7);
    std::vector<uint8_t> mixed(70001);
    // Blocks of 50 bytes, one in three constant and the others random, make the packer switch
    // between runs and literal stretches.
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = (i / 50) % 3 == 0 ? 7 : static_cast<uint8_t>(rng());
    packed.assign(GetMaxPackBitsExpandedSize(70001), 0);
    length = 70001;
    BigPackBits(mixed.data(), packed.data(), &length);
    EXPECT_LE(length, GetMaxPackBitsExpandedSize(70001));
    back.assign(70001, 0);
    BigUnpackBits(packed.data(), back.data(), 70001, length);
    EXPECT_EQ(back, mixed);

    // A truncated packed stream never reads past what it was given.
    back.assign(70001, 0);
    BigUnpackBits(packed.data(), back.data(), 70001, 10);
}

TEST(Codecs, LZSS)
{
    HandleGuard packed, expanded;
    std::string blanks(100, ' ');
    ASSERT_EQ(LZSSCompress(blanks.data(), 100, packed.h), noErr);
    EXPECT_LT(GetHandleSize(packed.h), 20);
    ASSERT_EQ(LZSSExpand(*packed.h, static_cast<uint32_t>(GetHandleSize(packed.h)), expanded.h), noErr);
    EXPECT_EQ(Contents(expanded.h), blanks);

    std::mt19937 rng(3);
    std::string text;
    // The literal has exactly 20 characters, so each index is valid. The letters are in random
    // order and the long run of 'x' follows, giving both poor and good matches.
    for (int i = 0; i < 20000; ++i)
        text += "the quick brown fox "[rng() % 20];
    text += std::string(5000, 'x');
    ASSERT_EQ(LZSSCompress(text.data(), static_cast<uint32_t>(text.size()), packed.h), noErr);
    EXPECT_LT(GetHandleSize(packed.h), static_cast<Size>(text.size()));
    uint32_t size = 0;
    EXPECT_EQ(LZSSGetExpandedSize(*packed.h, static_cast<uint32_t>(GetHandleSize(packed.h)), &size), noErr);
    EXPECT_EQ(size, text.size());
    // The handle still holds the blanks from the first round, yet it must equal the text alone:
    // LZSSExpand replaces the contents.
    ASSERT_EQ(LZSSExpand(*packed.h, static_cast<uint32_t>(GetHandleSize(packed.h)), expanded.h), noErr);
    EXPECT_EQ(Contents(expanded.h), text);
    // A cut stream decodes what it holds and stops.
    EXPECT_EQ(LZSSExpand(*packed.h, 7, expanded.h), noErr);
    // Empty input succeeds and also clears what the handle held before.
    EXPECT_EQ(LZSSCompress("", 0, packed.h), noErr);
    EXPECT_EQ(GetHandleSize(packed.h), 0);
}

TEST(Codecs, Base64AndUU)
{
    struct Case {
        std::string in;
        uint32_t line;
        std::string out;
    } cases[] = {{"abc", 0, "YWJj"}, {"a", 0, "YQ=="}, {"ab", 0, "YWI="}, {"abcdef", 4, "YWJj\nZGVm\n"}};
    for (const Case& c : cases) {
        HandleGuard h;
        ASSERT_EQ(Base64Encode(c.in.data(), static_cast<int32_t>(c.in.size()), c.line, h.h), noErr);
        EXPECT_EQ(Contents(h.h), c.out);
    }
    HandleGuard decoded;
    // Blanks and newlines inside the text are skipped.
    ASSERT_EQ(Base64Decode("YW Jj\n", 6, decoded.h), noErr);
    EXPECT_EQ(Contents(decoded.h), "abc");
    ASSERT_EQ(Base64Decode("YQ==", 4, decoded.h), noErr);  // appends
    EXPECT_EQ(Contents(decoded.h), "abca");

    std::string data(49, '\x5A');
    HandleGuard uu;
    ASSERT_EQ(UUEncode(data.data(), 48, uu.h), noErr);
    // 48 bytes become 64 characters, and CR LF makes 66. One byte more starts a second line of 4
    // characters and CR LF, which gives 72.
    EXPECT_EQ(GetHandleSize(uu.h), 66);
    HandleGuard uu49;
    ASSERT_EQ(UUEncode(data.data(), 49, uu49.h), noErr);
    EXPECT_EQ(GetHandleSize(uu49.h), 72);
    EXPECT_EQ(Contents(uu49.h).substr(66), "Wg==\r\n");
    HandleGuard back;
    // Leading blanks and empty lines at the end must not disturb decoding.
    std::string text = "  " + Contents(uu49.h) + "\r\n\r\n";
    ASSERT_EQ(UUDecode(text.data(), static_cast<uint32_t>(text.size()), back.h), noErr);
    EXPECT_EQ(Contents(back.h), data);
}

TEST(Codecs, Base85)
{
    // Filled with 1 so that words decoded as 0 are seen to have been written.
    uint32_t words[4] = {1, 1, 1, 1};
    uint32_t bytes = 0;
    Base85Decode("z", 1, words, &bytes);
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(words[0], 0u);
    // Five '!' give a zero word, "s8W-!" gives all ones, and the single 'y' stands for another
    // full word: 11 characters become 12 bytes.
    Base85Decode("!!!!!s8W-!y", 11, words, &bytes);
    EXPECT_EQ(bytes, 12u);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0xFFFFFFFFu);
    EXPECT_EQ(words[2], 0xFFFFFFFFu);
    EXPECT_EQ(CalcBase85DecodedLength("!!!!!zs8W-!", 11), 12u);
    EXPECT_EQ(CalcBase85DecodedLength(nullptr, 5), 0u);
    // A short final group is not read past.
    Base85Decode("z!!", 3, words, &bytes);
    EXPECT_EQ(bytes, 4u);
}

TEST(Codecs, ZLibHandles)
{
    std::string text(10000, 'q');
    HandleGuard packed;
    // ZLibCompressHandle appends, so the three bytes put here stay in front. The expansion below
    // has to skip them in both pointer and length.
    ASSERT_EQ(PtrAndHand("hdr", packed.h, 3), noErr);
    ASSERT_EQ(ZLibCompressHandle(text.data(), 10000, packed.h), noErr);
    EXPECT_EQ(Contents(packed.h).substr(0, 3), "hdr");
    HandleGuard expanded;
    EXPECT_EQ(ZLibExpandHandle(*packed.h + 3, static_cast<uint32_t>(GetHandleSize(packed.h) - 3), 10000, expanded.h),
              0);
    EXPECT_EQ(Contents(expanded.h), text);
    EXPECT_NE(ZLibExpandHandle("garbage", 7, 100, expanded.h), 0);
}

}  // namespace
