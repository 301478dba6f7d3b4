/*
 * Checks the UTF-8, UTF-16, Latin-1 and Mac Roman conversions, the file name helpers and the text
 * converter through their results alone: status codes, output counts and exact bytes. Table-driven
 * tests build a row's input, make the call inside a scoped trace that identifies the row, then
 * compare. Byte-order tests go through the byte helpers so that they compare memory, not unit
 * values. Where a conversion hands back a new buffer, the test owns it and releases it with free.
 * Tests share constants only, so they can run in any order.
 */
#include "utility/Unicode.h"
#include "utility/plat/TextEncoding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Expected bytes for host-order and marked output depend on this, which lets the same tables hold
// on both kinds of machine.
constexpr bool kLittleHost = std::endian::native == std::endian::little;

// Takes ints so that rows can list values such as 0xFF without a cast; the loop narrows them to
// bytes.
Bytes B(std::initializer_list<int> list)
{
    Bytes out;
    for (int v : list)
        out.push_back(uint8_t(v));
    return out;
}

// The raw bytes of a block of units, in memory order.
Bytes UnitBytes(const UniChar* units, uint32_t count)
{
    // Reading through a byte pointer keeps the stored order visible: the unit 0x0041 gives 41 00
    // on a little-endian host and 00 41 on a big-endian one.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(units);
    return Bytes(p, p + size_t(count) * 2);
}

// Units whose memory holds exactly the given bytes.
std::vector<UniChar> FromBytes(const Bytes& bytes)
{
    // The extra unit gives empty input a real address and leaves room for an odd last byte: 3
    // bytes get 3 / 2 + 1 = 2 units, or 4 bytes. With even input it also acts as a zero
    // terminator.
    std::vector<UniChar> units(bytes.size() / 2 + 1, 0);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(units.data(), bytes.data(), bytes.size());
    return units;
}

const char kEuroUTF8[] = "\xE2\x82\xAC";

// ---------------------------------------------------------------------------------------

TEST(UnicodeUTF8Valid, StatusTable)
{
    // The status tells which rule broke. C0 and C1 can only begin overlong forms and give
    // kRangeErr; an overlong form that shows only in the second byte, such as E0 80 80, gives
    // kFlagErr, while E0 A0 80 (U+0800) is the smallest legal one. A wrong continuation byte gives
    // kValueErr, a byte that cannot lead gives kUnderrunErr, and a sequence cut short gives
    // kMalformedErr. Five- and six-byte forms still pass here.
    struct Case {
        Bytes bytes;
        OSStatus expected;
    } cases[] = {
        {B({}), kNoErr},
        {B({0x41, 0x42}), kNoErr},
        {B({0xC3, 0xA9}), kNoErr},
        {B({0xC0, 0x80}), kRangeErr},
        {B({0xC1, 0xBF}), kRangeErr},
        {B({0xE0, 0x80, 0x80}), kFlagErr},
        {B({0xE0, 0xA0, 0x80}), kNoErr},
        {B({0xF0, 0x8F, 0x80, 0x80}), kFlagErr},
        {B({0xF0, 0x90, 0x80, 0x80}), kNoErr},
        {B({0xC3, 0x41}), kValueErr},
        {B({0xE2, 0x82, 0x41}), kValueErr},
        {B({0x80}), kUnderrunErr},
        {B({0x41, 0xBF}), kUnderrunErr},
        {B({0xFE}), kUnderrunErr},
        {B({0xFF}), kUnderrunErr},
        {B({0xC3}), kMalformedErr},
        {B({0xE2, 0x82}), kMalformedErr},
        {B({0xF8, 0x88, 0x80, 0x80, 0x80}), kNoErr},
        {B({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), kNoErr},
        {B({0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}), kFlagErr},
        {B({0x41, 0x00, 0x42}), kNoErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(UTF8Valid(c.bytes.data(), uint32_t(c.bytes.size())), c.expected);
    }
    // Measured length stops at the NUL.
    EXPECT_EQ(UTF8Valid("abc\0\xFF", kUnicodeLengthMeasure), kNoErr);
}

// Valid UTF-8 counts as text even with NULs or control bytes. The false rows all fail as UTF-8
// first: a lead byte cut off at the end, or a stray 0x80.
TEST(UnicodeIsText, Table)
{
    struct Case {
        Bytes bytes;
        bool text;
    } cases[] = {
        {B({}), true},
        {B({0x41, 0x42, 0x00, 0x00}), true},
        {B({0x41, 0xC3}), false},
        {B({0xC3, 0xA9, 0x0A}), true},
        {B({0x00, 0x00}), true},
        {B({0x41, 0x01, 0x42}), true},  // valid UTF-8, control bytes and all
        {B({0x41, 0x09, 0x80}), false}, // not UTF-8, 0x80 not printable
        {B({0x41, 0x00, 0x80}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        // The cast reduces the result to zero or nonzero, so the test does not depend on which
        // nonzero value means true.
        EXPECT_EQ(bool(IsText(c.bytes.data(), uint32_t(c.bytes.size()))), c.text);
    }
}

TEST(UnicodeUTF16Text, LengthsAndSearch)
{
    // The dots sit at indexes 1 and 3. A count of 5 therefore finds index 3, while a count of 3
    // looks at indexes 0 to 2 only and finds index 1.
    const UniChar text[] = u"a.b.c";
    EXPECT_EQ(UTF16strlen(text), 5u);
    EXPECT_EQ(UTF16strlen(u""), 0u);
    EXPECT_EQ(UTF16strnlen(text, 3), 3u);
    // The limit goes past the end of the array, so the scan has to stop at the terminator and not
    // read 99 units.
    EXPECT_EQ(UTF16strnlen(text, 99), 5u);
    EXPECT_EQ(UTF16strrchr(text, 5, u'.'), text + 3);
    EXPECT_EQ(UTF16strrchr(text, 3, u'.'), text + 1);
    EXPECT_EQ(UTF16strrchr(text, kUnicodeLengthMeasure, u'c'), text + 4);
    EXPECT_EQ(UTF16strrchr(text, 5, u'x'), nullptr);
    // A zero count must look at nothing, even though the first unit matches. The next check makes
    // sure that a backward scan does reach index 0.
    EXPECT_EQ(UnicodeReverseCharSearch(text, 0, u'a'), nullptr);
    EXPECT_EQ(UnicodeReverseCharSearch(text, 5, u'a'), text);
}

// Conversions ---------------------------------------------------------------------------

TEST(UnicodeUTF8toLatin1, Outcomes)
{
    // A character outside Latin-1 gives kUnsupportedDataErr when it comes first but kUnderrunErr
    // after something has converted, as the two euro rows without options show. kUnicodeAllowLoss
    // turns such a character into '?', yet does not excuse malformed input: "A\xFF" still fails.
    struct Case {
        std::string utf8;
        uint32_t options;
        OSStatus status;
        std::string latin1;
    } cases[] = {
        {"", 0, kNoErr, ""},
        {"Abc", 0, kNoErr, "Abc"},
        {"\xC3\xA9", 0, kNoErr, "\xE9"},
        {"caf\xC3\xA9 \xC3\xBF", 0, kNoErr, "caf\xE9 \xFF"},
        {kEuroUTF8, 0, kUnsupportedDataErr, ""},
        {kEuroUTF8, kUnicodeAllowLoss, kNoErr, "?"},
        {std::string("A") + kEuroUTF8, 0, kUnderrunErr, ""},
        {std::string("A") + kEuroUTF8 + "\xC3\xA9", kUnicodeAllowLoss, kNoErr, "A?\xE9"},
        {"\xC3", 0, kUnsupportedDataErr, ""},
        {"A\xFF", kUnicodeAllowLoss, kUnsupportedDataErr, ""}, // not UTF-8 at all
        {std::string("a\0b", 3), 0, kNoErr, std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.utf8));
        // A recognisable bogus address and count show whether a failing call wrote to its outputs.
        // The pointer is only compared, never followed, in that case.
        char* out = reinterpret_cast<char*>(0x1);
        uint32_t count = 0xDEAD;
        EXPECT_EQ(UTF8toLatin1(c.utf8.data(), uint32_t(c.utf8.size()), c.options, &out, &count), c.status);
        if (c.status == kNoErr) {
            // Must be an ASSERT: if the call failed unexpectedly, count would still be 0xDEAD, and
            // the lines below would read from the bogus address.
            ASSERT_EQ(count, c.latin1.size());
            EXPECT_EQ(std::string(out, count), c.latin1);
            EXPECT_EQ(out[count], 0);
            std::free(out);
        } else {
            EXPECT_EQ(out, reinterpret_cast<char*>(0x1)); // untouched on failure
            EXPECT_EQ(count, 0xDEADu);
        }
    }
}

TEST(UnicodeUTF8toLatin1, NullResultMeasuresAndMeasuredLength)
{
    uint32_t count = 0;
    // Six bytes go in and five characters come out, since C3 AF becomes one. With a null result
    // pointer the call still reports the count, which leaves out the terminator.
    EXPECT_EQ(UTF8toLatin1("na\xC3\xAFve", kUnicodeLengthMeasure, 0, nullptr, &count), kNoErr);
    EXPECT_EQ(count, 5u);
    // Both outputs may be null, which makes the call a pure test of whether the text fits Latin-1.
    EXPECT_EQ(UTF8toLatin1(kEuroUTF8, kUnicodeLengthMeasure, 0, nullptr, nullptr), kUnsupportedDataErr);
}

TEST(UnicodeLatin1toUTF8, EveryByteIsItsCodePoint)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(char(b));
    char* out = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(Latin1toUTF8(all.data(), uint32_t(all.size()), &out, &count), kNoErr);
    // Bytes 0x01 to 0x7F stay single, 127 in all, and the 128 bytes from 0x80 up take two each, so
    // 383 bytes are expected.
    EXPECT_EQ(count, 127u + 2 * 128u);
    EXPECT_EQ(out[count], 0);
    // Back again without loss.
    char* back = nullptr;
    uint32_t backCount = 0;
    ASSERT_EQ(UTF8toLatin1(out, count, 0, &back, &backCount), kNoErr);
    EXPECT_EQ(std::string(back, backCount), all);
    // Both buffers are released before out is used again below; the next call overwrites the
    // pointer.
    std::free(out);
    std::free(back);

    ASSERT_EQ(Latin1toUTF8("\xE9t\xE9", kUnicodeLengthMeasure, &out, &count), kNoErr);
    EXPECT_EQ(std::string(out, count), "\xC3\xA9t\xC3\xA9");
    std::free(out);
    // Empty input still succeeds with a terminated buffer that has to be freed, so callers need no
    // special case for it.
    ASSERT_EQ(Latin1toUTF8("", 0, &out, &count), kNoErr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(out[0], 0);
    std::free(out);
}

TEST(UnicodeUTF8toUTF16, ByteOrders)
{
    // The mark is U+FEFF stored in the host's order, so its bytes show a reader which order the
    // units after it use.
    Bytes markHost = kLittleHost ? B({0xFF, 0xFE}) : B({0xFE, 0xFF});
    Bytes aHost = kLittleHost ? B({0x41, 0x00}) : B({0x00, 0x41});
    // Above U+FFFF a pair is expected: U+1F3B5 less 0x10000 is 0xF3B5, whose top ten bits 0x3C
    // give D83C and low ten bits 0x3B5 give DFB5. The order applies within each unit, never to the
    // pair, so the little-endian row still has the high half first.
    struct Case {
        std::string utf8;
        uint32_t options;
        Bytes bytes;
    } cases[] = {
        {"A", kUnicodeOrderBigEndian, B({0x00, 0x41})},
        {"A", kUnicodeOrderLittleEndian, B({0x41, 0x00})},
        {"A", kUnicodeOrderHost, aHost},
        {"A", 7, aHost}, // other nibbles: host order
        {"A", kUnicodeOrderMarked,
         [&] {
             // Marked output is the mark followed by host-order units, so "A" comes to two units.
             // For empty text the mark alone remains.
             Bytes b = markHost;
             b.insert(b.end(), aHost.begin(), aHost.end());
             return b;
         }()},
        {"\xC3\xA9\xE2\x82\xAC", kUnicodeOrderBigEndian, B({0x00, 0xE9, 0x20, 0xAC})},
        {"\xC3\xA9\xE2\x82\xAC", kUnicodeOrderLittleEndian, B({0xE9, 0x00, 0xAC, 0x20})},
        {"\xF0\x9F\x8E\xB5", kUnicodeOrderBigEndian, B({0xD8, 0x3C, 0xDF, 0xB5})}, // U+1F3B5
        {"\xF0\x9F\x8E\xB5", kUnicodeOrderLittleEndian, B({0x3C, 0xD8, 0xB5, 0xDF})},
        {"", kUnicodeOrderBigEndian, B({})},
        {"", kUnicodeOrderMarked, markHost},
        {"A", kUnicodeOrderBigEndian | kUnicodeAllowLoss, B({0x00, 0x41})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8 + " options " + std::to_string(c.options));
        UniChar* out = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(UTF8toUTF16(c.utf8.data(), uint32_t(c.utf8.size()), c.options, &out, &count), kNoErr);
        ASSERT_EQ(count, c.bytes.size() / 2);
        // Compares memory, since output in the foreign order holds swapped units whose numeric
        // values would look wrong on this host.
        EXPECT_EQ(UnitBytes(out, count), c.bytes);
        EXPECT_EQ(out[count], 0);
        std::free(out);
    }
}

TEST(UnicodeUTF8toUTF16, RefusesNonUTF8)
{
    // The five-byte form is refused here although UTF8Valid accepts the same bytes, so a kNoErr
    // from that check does not guarantee that this conversion succeeds.
    const char* bad[] = {"\xC3", "\xC0\x80", "\xED\xA0\x80" /* encoded surrogate */, "\xF8\x88\x80\x80\x80"};
    for (const char* text : bad) {
        UniChar* out = reinterpret_cast<UniChar*>(0x2);
        EXPECT_EQ(UTF8toUTF16(text, kUnicodeLengthMeasure, 0, &out, nullptr), kUnsupportedDataErr);
        EXPECT_EQ(out, reinterpret_cast<UniChar*>(0x2));
    }
    uint32_t count = 0;
    EXPECT_EQ(UTF8toUTF16("abc", kUnicodeLengthMeasure, kUnicodeOrderMarked, nullptr, &count), kNoErr);
    // Three letters and the mark: the count covers the mark even when only measuring.
    EXPECT_EQ(count, 4u);
}

TEST(UnicodeUTF16toUTF8, ByteOrdersAndMarks)
{
    // With kUnicodeOrderMarked the mark selects the order and is dropped; text without one is
    // kMalformedErr, but empty text is fine. An explicit order also drops a leading mark. Half a
    // surrogate pair is refused, whether a high half followed by 'A' or a low half alone.
    struct Case {
        Bytes bytes;
        uint32_t options;
        OSStatus status;
        std::string utf8;
    } cases[] = {
        {B({0xFE, 0xFF, 0x00, 0x41}), kUnicodeOrderMarked, kNoErr, "A"},
        {B({0xFF, 0xFE, 0x41, 0x00}), kUnicodeOrderMarked, kNoErr, "A"},
        {B({0x00, 0x41}), kUnicodeOrderMarked, kMalformedErr, ""},
        {B({0xFE, 0xFF}), kUnicodeOrderMarked, kNoErr, ""},
        {B({0xFF, 0xFE}), kUnicodeOrderMarked, kNoErr, ""},
        {B({}), kUnicodeOrderMarked, kNoErr, ""},
        {B({0x00, 0x41, 0x00, 0xE9}), kUnicodeOrderBigEndian, kNoErr, "A\xC3\xA9"},
        {B({0x41, 0x00, 0xE9, 0x00}), kUnicodeOrderLittleEndian, kNoErr, "A\xC3\xA9"},
        {B({0x20, 0xAC}), kUnicodeOrderBigEndian, kNoErr, kEuroUTF8},
        {B({0xD8, 0x3C, 0xDF, 0xB5}), kUnicodeOrderBigEndian, kNoErr, "\xF0\x9F\x8E\xB5"},
        {B({0xFE, 0xFF, 0x00, 0x42}), kUnicodeOrderBigEndian, kNoErr, "B"}, // leading mark dropped
        {B({0xD8, 0x3C, 0x00, 0x41}), kUnicodeOrderBigEndian, kUnsupportedDataErr, ""},
        {B({0xDC, 0x00}), kUnicodeOrderBigEndian, kUnsupportedDataErr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes) + " options " + std::to_string(c.options));
        std::vector<UniChar> units = FromBytes(c.bytes);
        char* out = reinterpret_cast<char*>(0x3);
        uint32_t count = 0xBEEF;
        // The length is in units, not bytes, hence the halving.
        EXPECT_EQ(UTF16toUTF8(units.data(), uint32_t(c.bytes.size() / 2), c.options, &out, &count), c.status);
        if (c.status == kNoErr) {
            EXPECT_EQ(std::string(out, count), c.utf8);
            EXPECT_EQ(out[count], 0);
            std::free(out);
        } else {
            EXPECT_EQ(out, reinterpret_cast<char*>(0x3));
            EXPECT_EQ(count, 0xBEEFu);
        }
    }
}

TEST(UnicodeUTF16toUTF8, MeasuredLengthAndRoundTrip)
{
    const UniChar text[] = u"Caf\u00e9 \u266b";
    char* out = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(UTF16toUTF8(text, kUnicodeLengthMeasure, 0, &out, &count), kNoErr);
    EXPECT_EQ(std::string(out, count), "Caf\xC3\xA9 \xE2\x99\xAB");
    // The same order goes to both calls. In the marked case the first writes a mark and the second
    // consumes it, so the text has to come back without one.
    for (uint32_t order : {kUnicodeOrderBigEndian, kUnicodeOrderLittleEndian, kUnicodeOrderMarked, 0u}) {
        UniChar* units = nullptr;
        uint32_t unitCount = 0;
        ASSERT_EQ(UTF8toUTF16(out, count, order, &units, &unitCount), kNoErr);
        char* back = nullptr;
        uint32_t backCount = 0;
        ASSERT_EQ(UTF16toUTF8(units, unitCount, order, &back, &backCount), kNoErr) << order;
        EXPECT_EQ(std::string(back, backCount), std::string(out, count)) << order;
        std::free(units);
        std::free(back);
    }
    std::free(out);
}

// File names ----------------------------------------------------------------------------

TEST(UnicodeFilenames, ParseFilename)
{
    // The last dot splits the name, as "a.b.flac" shows, and belongs to neither part. When a digit
    // or a space follows it, as in "track.01" and "take. 2", the whole name stays the base.
    // "name." loses its dot and has an empty extension.
    struct Case {
        std::u16string name;
        std::u16string base;
        std::u16string extension;
    } cases[] = {
        {u"song.mp3", u"song", u"mp3"}, {u"track.01", u"track.01", u""},
        {u"take. 2", u"take. 2", u""},  {u"name.", u"name", u""},
        {u".mp3", u"", u"mp3"},         {u"noext", u"noext", u""},
        {u"a.b.flac", u"a.b", u"flac"}, {u"", u"", u""},
    };
    for (const Case& c : cases) {
        // Copying units into chars one by one works for this message because the names in the
        // table are plain ASCII.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        const UniChar *base = nullptr, *ext = nullptr;
        uint32_t baseCount = 99, extCount = 99;
        UTF16ParseFilename(c.name.c_str(), uint32_t(c.name.size()), &base, &baseCount, &ext, &extCount);
        EXPECT_EQ(base, c.name.c_str());
        EXPECT_EQ(std::u16string(base, baseCount), c.base);
        EXPECT_EQ(std::u16string(ext, extCount), c.extension);
        // With no split, the extension must point at the end of the name and not be null, so a
        // caller can use pointer and count together. "name." is left out because its base is
        // shorter than the name.
        if (c.extension.empty() && c.base == c.name) {
            EXPECT_EQ(ext, c.name.c_str() + c.name.size());
        }
        // The measured form agrees.
        uint32_t measuredBase = 0;
        // Outputs the caller does not need may be null.
        UTF16ParseFilename(c.name.c_str(), kUnicodeLengthMeasure, nullptr, &measuredBase, nullptr, nullptr);
        EXPECT_EQ(measuredBase, baseCount);
    }
}

TEST(UnicodeFilenames, FindFilenameExtension)
{
    // A trailing dot and no dot differ here: "a." is found with length 0, while "abc" gives null.
    // "a.3gp" counts as having no extension because a digit follows the dot.
    struct Case {
        std::u16string name;
        bool found;
        std::u16string extension;
    } cases[] = {
        {u"a.mp3", true, u"mp3"}, {u"a.3gp", false, u""}, {u"a.", true, u""},         {u"abc", false, u""},
        {u".m", true, u"m"},      {u"x. y", false, u""},  {u"a.b.Ogg", true, u"Ogg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        uint32_t count = 99;
        UniChar* ext = UnicodeFindFilenameExtension(c.name.c_str(), uint32_t(c.name.size()), &count);
        if (!c.found) {
            EXPECT_EQ(ext, nullptr);
            // The count starts at 99, so this shows that a miss writes zero and does not leave the
            // old value.
            EXPECT_EQ(count, 0u);
        } else {
            ASSERT_NE(ext, nullptr);
            EXPECT_EQ(std::u16string(ext, count), c.extension);
            EXPECT_EQ(ext + count, c.name.c_str() + c.name.size());
        }
    }
}

// Other functions -----------------------------------------------------------------------

TEST(UnicodeSmallFunctions, Classes)
{
    EXPECT_TRUE(UnicodeIsAlpha(u'a'));
    EXPECT_TRUE(UnicodeIsAlpha(u'Z'));
    EXPECT_FALSE(UnicodeIsAlpha(u'0'));
    // Only ASCII letters are expected to count: é is a letter in Unicode but not here.
    EXPECT_FALSE(UnicodeIsAlpha(0x00E9));
    // The edges differ from the C library's isprint in the "C" locale: space is out and 0x7F is
    // in.
    EXPECT_FALSE(UnicodeIsPrint(0x20));
    EXPECT_TRUE(UnicodeIsPrint(0x21));
    EXPECT_TRUE(UnicodeIsPrint(0x7F));
    EXPECT_FALSE(UnicodeIsPrint(0x80));
}

TEST(UnicodeSmallFunctions, Append)
{
    // Larger than the capacity of 255 passed below, so a write beyond that limit would land on an
    // 'x' and be noticed.
    std::vector<UniChar> dest(260, u'x');
    std::u16string source = u"0123456789";
    uint32_t newCount = 0;
    // Only 255 - 250 = 5 of the ten units fit; the rest are dropped and the new count stops at the
    // capacity.
    UnicodeAppend(source.data(), 10, 255, dest.data(), 250, &newCount);
    EXPECT_EQ(newCount, 255u);
    EXPECT_EQ(std::u16string(dest.data() + 250, 5), u"01234");
    EXPECT_EQ(dest[255], u'x'); // nothing past the capacity

    UnicodeAppend(source.data(), 10, 255, dest.data(), 255, &newCount);
    EXPECT_EQ(newCount, 255u);
    UnicodeAppend(source.data(), 3, 255, dest.data(), 10, &newCount);
    EXPECT_EQ(newCount, 13u);
    EXPECT_EQ(std::u16string(dest.data() + 10, 3), u"012");
}

TEST(UnicodeSmallFunctions, PascalStrings)
{
    unsigned char pstring[256];
    pstring[0] = 40;
    for (int i = 1; i <= 40; ++i)
        pstring[i] = uint8_t(0x80 + i);
    UniChar dest[64] = {};
    uint32_t count = 0;
    // The length byte says 40 but the limit of 32 wins. Bytes widen by value, 0x81 to U+0081, with
    // no Mac Roman mapping, unlike ConvertPStringToUnicode below. As dest began zeroed, a 0 at
    // index 32 shows that the 33rd character was not written.
    PStringToUnicodeSimple(pstring, 32, dest, &count);
    EXPECT_EQ(count, 32u);
    EXPECT_EQ(dest[0], 0x81);
    EXPECT_EQ(dest[31], 0x80 + 32);
    EXPECT_EQ(dest[32], 0);

    // Mac OS Roman: 0x8E is e-acute, 0xDB the euro sign, 0xA5 the bullet.
    const unsigned char roman[] = {5, 'C', 'a', 'f', 0x8E, 0xDB};
    ASSERT_EQ(ConvertPStringToUnicode(roman, 64, &count, dest), noErr);
    EXPECT_EQ(std::u16string(dest, count), u"Caf\u00e9\u20ac");
    // Too little room: the units that fit and the converter's status.
    EXPECT_EQ(ConvertPStringToUnicode(roman, 3, &count, dest), kTECOutputBufferFullStatus);
    EXPECT_EQ(count, 3u);

    unsigned char back[256];
    ASSERT_EQ(ConvertUnicodeToPString(u"Caf\u00e9\u20ac\u2022", 6, back), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back + 1), back[0]), "Caf\x8E\xDB\xA5");
    // U+4E00 has no Mac Roman form, so conversion stops there, and the length byte still describes
    // the one character already stored.
    EXPECT_EQ(ConvertUnicodeToPString(u"a\u4e00", 2, back), kTextUndefinedElementErr);
    EXPECT_EQ(back[0], 1);

    std::u16string longName(300, u'n');
    EXPECT_EQ(ConvertUnicodeToPString(longName.data(), 300, back), kTECOutputBufferFullStatus);
    // The length is a single byte, so 255 characters is the most a Pascal string can hold; the
    // other 45 are cut off and the status reports it.
    EXPECT_EQ(back[0], 255);
}

TEST(UnicodeSmallFunctions, MacRomanTableRoundTrips)
{
    for (int b = 0; b < 256; ++b) {
        char16_t ch = MacRomanToUnicode(uint8_t(b));
        // Passes for every byte only if no two bytes map to the same character. The result must be
        // wider than a byte, so that -1 for "no mapping" stays distinct from 255.
        EXPECT_EQ(UnicodeToMacRoman(ch), b) << b;
    }
    EXPECT_EQ(UnicodeToMacRoman(0x4E00), -1);
}

TEST(UnicodeSmallFunctions, ConverterWrappers)
{
    const UniChar text[] = u"\u00e9t\u00e9";
    char utf8[16] = {};
    uint32_t bytes = 0;
    // Sizes in these wrappers are in bytes on both sides: 6 is three units, and the output is 2 +
    // 1 + 2 = 5 bytes.
    EXPECT_EQ(UnicodeToUTF8(text, 6, sizeof utf8, utf8, &bytes), noErr);
    EXPECT_EQ(std::string(utf8, bytes), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(UnicodeToUTF8(nullptr, 6, sizeof utf8, utf8, &bytes), paramErr);
    EXPECT_EQ(UnicodeToUTF8(text, 6, sizeof utf8, nullptr, &bytes), -8764);
    // Room for three bytes takes é and t exactly; the second é needs two more and is left out
    // whole.
    EXPECT_EQ(UnicodeToUTF8(text, 6, 3, utf8, &bytes), kTECOutputBufferFullStatus);
    EXPECT_EQ(bytes, 3u); // never a split character

    UniChar units[8] = {};
    EXPECT_EQ(UTF8ToUnicode("\xC3\xA9t", 3, sizeof units, units, &bytes), noErr);
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(std::u16string(units, 2), u"\u00e9t");
    EXPECT_EQ(UTF8ToUnicode(nullptr, 3, sizeof units, units, &bytes), paramErr);
    EXPECT_EQ(UTF8ToUnicode("x", 1, sizeof units, nullptr, &bytes), -8764);
    EXPECT_EQ(UTF8ToUnicode("a\xC3", 2, sizeof units, units, &bytes), kTextMalformedInputErr);
    // On malformed input the count still covers what converted before the error: one unit, or two
    // bytes.
    EXPECT_EQ(bytes, 2u);
}

TEST(TextEncodingConverter, DirectConversions)
{
    std::string out;
    EXPECT_EQ(TextEncodingConvertToString(kTextEncodingUTF8, kTextEncodingMacRoman, "\xC3\xA9\xE2\x84\xA2", 5, 0, &out),
              noErr);
    EXPECT_EQ(out, "\x8E\xAA");
    EXPECT_EQ(TextEncodingConvertToString(kTextEncodingUTF8, kTextEncodingISOLatin1, "a\xE4\xB8\x80z", 5,
                                          kTextConvertUseFallbacks, &out),
              noErr);
    EXPECT_EQ(out, "a?z");
    // Without fallbacks the same input stops at the character Latin-1 lacks, but the output keeps
    // the part before it. Callers must check the status and not just look for an empty string.
    EXPECT_EQ(TextEncodingConvertToString(kTextEncodingUTF8, kTextEncodingISOLatin1, "a\xE4\xB8\x80z", 5, 0, &out),
              kTextUndefinedElementErr);
    EXPECT_EQ(out, "a");
    // Three bytes hold one whole unit and half of another. The whole one is swapped and delivered,
    // and the leftover byte gives the partial-character status.
    EXPECT_EQ(TextEncodingConvertToString(kTextEncodingUTF16BE, kTextEncodingUTF16LE, "\x00\x41\x00", 3, 0, &out),
              kTECPartialCharErr);
    EXPECT_EQ(out, std::string("\x41\x00", 2));
    EXPECT_EQ(TextEncodingConvertToString(12345, kTextEncodingUTF8, "a", 1, 0, &out), kTextUnsupportedEncodingErr);

    TextConverterRef converter = nullptr;
    ASSERT_EQ(TextConverterCreate(kTextEncodingUTF8, kTextEncodingMacRoman, kTextConvertUseFallbacks, &converter),
              noErr);
    char buffer[8];
    size_t read = 0, used = 0;
    EXPECT_EQ(TextConverterConvert(converter, "x\xE4\xB8\x80", 4, buffer, sizeof buffer, &read, &used), noErr);
    EXPECT_EQ(std::string(buffer, used), "x?");
    // The counts are separate: four bytes read, two written, because the three-byte character
    // became a single '?'.
    EXPECT_EQ(read, 4u);
    EXPECT_TRUE(TextConverterUsedFallbacks(converter));
    EXPECT_EQ(TextConverterConvert(converter, "xy", 2, buffer, sizeof buffer, &read, &used), noErr);
    // The flag describes the latest conversion only; a clean run on the same converter clears it.
    EXPECT_FALSE(TextConverterUsedFallbacks(converter));
    TextConverterDispose(converter);
    EXPECT_EQ(TextConverterCreate(kTextEncodingUTF8, 999, 0, &converter), kTextUnsupportedEncodingErr);
}

} // namespace
