/*
 * Checks helpers for Pascal strings, which hold a length byte and up to 255 characters, along with
 * their counterparts for C strings, four-character codes and 16-bit text. Pascal strings are built
 * and read back through the wrapper P, whose buffer the helpers change in place. The insert and
 * append tests look at three things: the resulting text, the return value, whose meaning differs
 * between forms, and how text is cut at a limit. Buffers are often filled with a marker first, so
 * that a byte written too far or not at all becomes visible.
 */
#include "utility/PascalStrings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The code is unpacked from its top byte down: 0x54, 0x45, 0x58 and 0x54 are "TEXT". With the NUL
// that makes five bytes, so the marker in the sixth must survive.
TEST(PascalStringsOSType, ToCString)
{
    char buffer[6];
    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(OSTypeToCStringCompat(0x54455854, buffer), buffer);
    EXPECT_STREQ(buffer, "TEXT");
    EXPECT_EQ(buffer[5], 'Z'); // exactly five bytes written

    OSTypeToCStringCompat(0x4D503320, buffer);
    EXPECT_STREQ(buffer, "MP3 ");

    memset(buffer, 'Z', sizeof buffer);
    // A zero code is a case of its own: only the NUL is written, not four zero bytes, so the
    // marker at index 1 is still there.
    OSTypeToCStringCompat(0, buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(buffer[1], 'Z');

    OSTypeToCStringCompat(0xA9415254, buffer); // high bytes pass through
    // The literal is in two pieces because a hex escape takes in every hex digit that follows, and
    // the 'A' of "ART" is one. The length of 5 includes the closing NUL.
    EXPECT_EQ(memcmp(buffer,
                     "\xA9"
                     "ART",
                     5),
              0);
}

} // namespace

namespace
{

// Pascal string helpers for the tests.
struct P {
    // The length is in s[0] and the text in s[1] to s[255], so 256 bytes hold the longest possible
    // string. Zeroing makes a default P the empty string.
    unsigned char s[256] = {};
    P() = default;
    // The text may have at most 255 characters, since its length must fit the one byte s[0] and
    // the copy must fit behind it.
    explicit P(const std::string& text)
    {
        s[0] = static_cast<unsigned char>(text.size());
        memcpy(s + 1, text.data(), text.size());
    }
    // Reads exactly s[0] characters, so bytes left over from a longer earlier text do not appear,
    // and neither a NUL nor a high byte ends the text.
    std::string str() const { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }
    // Lets a P be passed where a helper takes an unsigned char pointer. The helper then works on s
    // itself, so changes show in the next str().
    operator unsigned char*() { return s; }
};

TEST(PascalStringsCopy, CopyAndConvert)
{
    // dst starts out longer than src, so it reads as "hello" only if its length byte is replaced
    // along with the text.
    P src("hello"), dst("xxxxxxxx");
    CopyPascalString(src, dst);
    EXPECT_EQ(dst.str(), "hello");
    CopyPascalStringCount(src, dst, 3);
    EXPECT_EQ(dst.str(), "hel");
    // The count is an upper limit, so 300 copies just the five characters there are.
    CopyPascalStringCount(src, dst, 300);
    EXPECT_EQ(dst.str(), "hello");

    char c[300];
    EXPECT_EQ(CopyCString("abc", c), noErr);
    EXPECT_STREQ(c, "abc");
    // The return value points at the new NUL, behind the characters copied: c + 4 when the count
    // ends the copy, c + 2 below, where the source ends first.
    char* end = CopyCStringCount("abcdef", c, 4);
    EXPECT_STREQ(c, "abcd");
    EXPECT_EQ(end, c + 4);
    end = CopyCStringCount("ab", c, 4);
    EXPECT_EQ(end, c + 2);

    EXPECT_EQ(CopyCToPascalString("text", dst), dst.s);
    EXPECT_EQ(dst.str(), "text");
    EXPECT_EQ(CopyPascalToCString(src, c), c);
    EXPECT_STREQ(c, "hello");
    PStringToCString(dst, c);
    EXPECT_STREQ(c, "text");
    CStringToPString("other", dst);
    EXPECT_EQ(dst.str(), "other");

    // The length is clipped to 255. Merely storing 300 in the length byte would leave 300 - 256 =
    // 44.
    const std::string longText(300, 'q');
    CopyCToPascalString(longText.c_str(), dst);
    EXPECT_EQ(dst.s[0], 255);

    // In place both ways.
    P inPlace("abc");
    // Both forms of "abc" take four bytes, either a length and three characters or three
    // characters and a NUL. The text can therefore shift by one place within the same buffer.
    char* asC = ConvertPascalToCString(inPlace);
    EXPECT_STREQ(asC, "abc");
    unsigned char* asP = ConvertCToPascalString(asC);
    EXPECT_EQ(asP[0], 3);
    EXPECT_EQ(memcmp(asP + 1, "abc", 3), 0);
    EXPECT_EQ(ConvertPascalToCString(nullptr), nullptr);
    EXPECT_EQ(ConvertCToPascalString(nullptr), nullptr);

    // The conversion writes into the buffer it is given. The added NUL belongs to the string's own
    // content, so all 301 bytes may be changed.
    std::string big(300, 'z');
    big.push_back('\0');
    unsigned char* clipped = ConvertCToPascalString(big.data());
    EXPECT_EQ(clipped[0], 255);
    EXPECT_EQ(clipped[255], 'z');

    // The smallest of text length, maximum and 255 decides: 4 of 6 characters here, and 255 for
    // the long text despite a maximum of 1000.
    TextToPascalString("abcdef", 6, 4, dst);
    EXPECT_EQ(dst.str(), "abcd");
    TextToPascalString(longText.data(), 300, 1000, dst);
    EXPECT_EQ(dst.s[0], 255);

    // There are no string-list resources: an empty string and resNotFound.
    strcpy(c, "stale");
    // The call must clear the buffer even though it reports an error, which the stale text brings
    // out.
    EXPECT_EQ(GetIndCString(128, 1, c), resNotFound);
    EXPECT_STREQ(c, "");
}

// 250 characters leave room for five more, so only "01234" goes in. The inserted text is cut, not
// the destination: 10 + 5 + 240 = 255.
TEST(PascalStringsInsert, ClipsAt255)
{
    P dst(std::string(250, 'd'));
    P ten("0123456789");
    EXPECT_EQ(InsertPascalString(dst, ten, 10), 5u);
    EXPECT_EQ(dst.s[0], 255);
    const std::string s = dst.str();
    EXPECT_EQ(s.substr(0, 10), std::string(10, 'd'));
    EXPECT_EQ(s.substr(10, 5), "01234");
    EXPECT_EQ(s.substr(15), std::string(240, 'd')); // the rest still follows

    // On a full string the return values show two conventions. AppendPascalString and
    // PStringAppendText return the characters added, here 0, while the char and C string forms
    // return the resulting length, here 255.
    EXPECT_EQ(AppendPascalString(dst, ten), 0u);
    EXPECT_EQ(AppendCharToPascalString('x', dst), 255u);
    EXPECT_EQ(dst.s[0], 255);
    InsertCharIntoPascalString(dst, 'x', 0);
    EXPECT_EQ(dst.str()[0], 'd');
    EXPECT_EQ(AppendCStringToPascalString("more", dst), 255u);
    EXPECT_EQ(PStringAppendText("more", 4, dst), 0u);
}

// The Pascal insert forms take the destination first and return how many characters went in. The
// offset counts the characters before the insertion point, so 1 puts "bc" between 'a' and 'd'.
TEST(PascalStringsInsert, InsertAndAppendForms)
{
    P s("ad");
    P bc("bc");
    EXPECT_EQ(InsertPascalString(s, bc, 1), 2u);
    EXPECT_EQ(s.str(), "abcd");
    EXPECT_EQ(InsertPascalString(s, bc, 99), 2u); // offset beyond the end appends
    EXPECT_EQ(s.str(), "abcdbc");
    P xyz("xyz");
    // The offset comes before the count: two characters of "xyz" go in at 0.
    EXPECT_EQ(InsertPascalStringCount(s, xyz, 0, 2), 2u);
    EXPECT_EQ(s.str(), "xyabcdbc");
    EXPECT_EQ(AppendPascalStringCount(s, xyz, 1), 1u);
    EXPECT_EQ(s.str(), "xyabcdbcx");
    // A count above the source length takes the whole source, so 9 adds three characters.
    EXPECT_EQ(AppendPascalStringCount(s, xyz, 9), 3u);
    EXPECT_EQ(s.str(), "xyabcdbcxxyz");

    P a("ab");
    AppendPascalStringToPascalString(xyz, a); // source first
    EXPECT_EQ(a.str(), "abxyz");
    // 6 is the new length of "abxyz!", while the 2 on the next line is the number of characters
    // added.
    EXPECT_EQ(AppendCStringToPascalString("!", a), 6u);
    EXPECT_EQ(PStringAppendText("12", 2, a), 2u);
    EXPECT_EQ(a.str(), "abxyz!12");
    EXPECT_EQ(AppendCharToPascalString('.', a), 8u);
    InsertCharIntoPascalString(a, '^', 0);
    EXPECT_EQ(a.str(), "^abxyz!12.");

    // A string inserted into itself.
    P self("ab");
    // The source is also the buffer being shifted. A byte-by-byte copy made after the shift would
    // read back its own output and give "aaab" instead of "aabb".
    EXPECT_EQ(InsertPascalString(self, self, 1), 2u);
    EXPECT_EQ(self.str(), "aabb");
}

// These forms take no buffer size, so the caller has to provide room for the result and its NUL.
// The plain forms return the start of the destination.
TEST(PascalStringsInsert, CStringForms)
{
    char c[64] = "ad";
    EXPECT_EQ(InsertCString(c, "bc", 1), c);
    EXPECT_STREQ(c, "abcd");
    // The count forms return the destination plus the number of characters placed. c + 2 says that
    // two went in; it is not the end of the text, which is at c + 6.
    EXPECT_EQ(InsertCStringCount(c, "xyz", 99, 2), c + 2);
    EXPECT_STREQ(c, "abcdxy");
    EXPECT_EQ(AppendCString(c, "!"), c);
    EXPECT_STREQ(c, "abcdxy!");
    EXPECT_EQ(AppendCStringCount(c, "123", 2), c + 2);
    EXPECT_STREQ(c, "abcdxy!12");
    AppendCharToCString(c, '.');
    InsertCharIntoCString(c, '^', 0);
    EXPECT_STREQ(c, "^abcdxy!12.");
}

TEST(PascalStringsInsert, CStringFormsWithBufferSize)
{
    // Each call gets an 8-byte buffer followed by a guard byte that must survive.
    struct Guarded {
        char buffer[9];
        // The text may have at most seven characters, because an eighth would put its NUL on the
        // guard byte.
        explicit Guarded(const char* text)
        {
            memset(buffer, 'G', sizeof buffer);
            strcpy(buffer, text);
        }
        bool intact() const { return buffer[8] == 'G'; }
    };
    {
        Guarded g("ad");
        EXPECT_EQ(InsertCString(g.buffer, "bc", 1, 8), g.buffer);
        EXPECT_STREQ(g.buffer, "abcd");
        // The size of 8 includes the NUL, so the text may reach seven characters. Four are there
        // already, which leaves room for "123", and the tail "cd" is kept.
        InsertCString(g.buffer, "123456", 2, 8); // only three fit
        EXPECT_STREQ(g.buffer, "ab123cd");
        EXPECT_TRUE(g.intact());
    }
    {
        Guarded g("abc");
        // The smallest limit wins: the count allows nine, the source has five, and the room is 7 -
        // 3 = 4.
        EXPECT_EQ(InsertCStringCount(g.buffer, "12345", 0, 9, 8), g.buffer + 4);
        EXPECT_STREQ(g.buffer, "1234abc");
        // With no room left nothing is placed, so the return value is the unmoved start of the
        // buffer.
        EXPECT_EQ(InsertCStringCount(g.buffer, "x", 0, 1, 8), g.buffer); // full
        EXPECT_TRUE(g.intact());
    }
    {
        Guarded g("abcde");
        EXPECT_STREQ(AppendCString(g.buffer, "xyz", 8), "abcdexy");
        EXPECT_TRUE(g.intact());
        Guarded h("ab");
        EXPECT_EQ(AppendCStringCount(h.buffer, "xyz", 2, 8), h.buffer + 2);
        EXPECT_STREQ(h.buffer, "abxy");
        // Room for three is left after "abxy", and the offset returned is again the number placed,
        // not the new length of 7.
        EXPECT_EQ(AppendCStringCount(h.buffer, "123456", 9, 8), h.buffer + 3);
        EXPECT_STREQ(h.buffer, "abxy123");
        EXPECT_TRUE(h.intact());
    }
    {
        Guarded g("abcdefg");
        // Seven characters and the NUL fill the buffer, so both single-character forms must leave
        // the text as it is.
        AppendCharToCString(g.buffer, 'h', 8);
        InsertCharIntoCString(g.buffer, 'h', 0, 8);
        EXPECT_STREQ(g.buffer, "abcdefg");
        EXPECT_TRUE(g.intact());
        Guarded h("ac");
        InsertCharIntoCString(h.buffer, 'b', 1, 8);
        AppendCharToCString(h.buffer, 'd', 8);
        EXPECT_STREQ(h.buffer, "abcd");
    }
    {
        // No NUL inside the stated size: left alone.
        char raw[4] = {'a', 'b', 'c', 'd'};
        AppendCString(raw, "x", 4);
        // The comparison goes by length because raw has no NUL at which a string comparison could
        // stop.
        EXPECT_EQ(memcmp(raw, "abcd", 4), 0);
    }
}

// The maximum limits the length of the result, not the number of characters inserted. What fits is
// the maximum minus the present length, and the return value is the number placed.
TEST(PascalStringsInsert, BoundedForms)
{
    P dst("abcd");
    P src("123456");
    // Fits entirely.
    EXPECT_EQ(InsertMaximumPascalString(dst, src, 2, 20), 6u);
    EXPECT_EQ(dst.str(), "ab123456cd");
    // Only part fits: the result is exactly max long.
    P d2("abcd");
    // Four characters under a maximum of 7 leave room for three of the six.
    EXPECT_EQ(InsertMaximumPascalString(d2, src, 2, 7), 3u);
    EXPECT_EQ(d2.str(), "ab123cd");
    // Already at max: nothing.
    EXPECT_EQ(InsertMaximumPascalString(d2, src, 0, 7), 0u);
    EXPECT_EQ(d2.str(), "ab123cd");
    // The count limits the source first; the Pascal forms still stop at 255.
    P d3("ab");
    // The arguments are offset 1, count 2 and maximum 10. The count cuts the source to "12" before
    // the maximum is applied, and there is ample room for both.
    EXPECT_EQ(InsertMaximumPascalStringCount(d3, src, 1, 2, 10), 2u);
    EXPECT_EQ(d3.str(), "a12b");
    P d4(std::string(254, 'x'));
    // A maximum of 1000 does not lift the limit of the length byte: 254 characters take just one
    // more.
    EXPECT_EQ(InsertMaximumPascalString(d4, src, 0, 1000), 1u);
    EXPECT_EQ(d4.s[0], 255);

    char c[16] = "abcd";
    // In this C form the maximum leaves out the NUL, so 7 allows seven characters. The forms with
    // a buffer size need 8 for the same result.
    EXPECT_EQ(InsertMaximumCString(c, "123456", 2, 7), 3u);
    EXPECT_STREQ(c, "ab123cd");
    EXPECT_EQ(InsertMaximumCString(c, "x", 0, 7), 0u);
    EXPECT_STREQ(c, "ab123cd");
    char c2[16] = "ab";
    // The offset of 9 lies beyond the end and so appends. The count then lets three characters
    // through.
    EXPECT_EQ(InsertMaximumCStringCount(c2, "123456", 9, 3, 15), 3u);
    EXPECT_STREQ(c2, "ab123");
    // A buffer of max + 1 bytes is never overrun.
    char exact[6] = "abc";
    // The 'Z' lies behind the old NUL at index 3, so it is not part of the text. The result fills
    // indexes 0 to 4 with "a12bc" and has its NUL at 5, the last byte.
    exact[4] = 'Z';
    EXPECT_EQ(InsertMaximumCString(exact, "12345", 1, 5), 2u);
    EXPECT_STREQ(exact, "a12bc");
}

// Mode 1 appends, 2 puts the source in front, 3 inserts at the offset, and 4 counts the offset
// back from the end, so offset 1 lands before 'd'. The result is 1 or 0, not a number of
// characters.
TEST(PascalStringsInsert, InsertAppendStringModes)
{
    struct Case {
        const char* dst;
        const char* src;
        int32_t mode;
        // These choose what may be shortened when the result would be too long: the end of the
        // destination or the end of the source. With neither set, the call gives 0 and changes
        // nothing.
        Boolean truncDst, truncSrc;
        int32_t offset, max;
        int32_t result;
        const char* expectedDst;
        const char* expectedSrc;
    };
    // The test adds both lengths and the offset, even when appending. For "aXYb" that is 4 + 2 + 1
    // = 7 against a limit of 5, so two characters are cut from "abcd" although the result is then
    // only four long. For "abXcd" it is 4 + 3 + 2 = 9 against 7, so the source shrinks to "X". If
    // the excess is larger than the string to be cut, the call gives 0.
    const Case cases[] = {
        {"abcd", "XY", 1, 0, 0, 0, 0, 1, "abcdXY", "XY"},
        {"abcd", "XY", 2, 0, 0, 0, 0, 1, "XYabcd", "XY"},
        {"abcd", "XY", 3, 0, 0, 1, 0, 1, "aXYbcd", "XY"},
        {"abcd", "XY", 3, 0, 0, 4, 0, 1, "abcdXY", "XY"},
        {"abcd", "XY", 4, 0, 0, 1, 0, 1, "abcXYd", "XY"},
        {"abcd", "XY", 9, 0, 0, 1, 0, 1, "abcd", "XY"}, // unknown mode: placed nothing, still 1
        {"abcd", "XY", 3, 0, 0, -3, 0, 1, "XYabcd", "XY"},
        {"abcd", "XY", 3, 0, 0, 5, 0, 0, "abcd", "XY"}, // offset past the destination
        // Over the limit: the offset counts in the test.
        {"abcd", "XY", 1, 0, 0, 0, 5, 0, "abcd", "XY"},
        {"abcd", "XY", 1, 1, 0, 0, 5, 1, "abcXY", "XY"},
        {"abcd", "XYZ", 1, 0, 1, 0, 5, 1, "abcdX", "X"},
        {"abcd", "XY", 3, 1, 0, 1, 5, 1, "aXYb", "XY"},
        {"abcd", "XYZ", 3, 0, 1, 2, 7, 1, "abXcd", "X"},
        // No room can be made: nothing changes.
        {"abcd", "XYZ", 1, 1, 0, 3, 5, 0, "abcd", "XYZ"},
        {"abcdefgh", "XY", 1, 0, 1, 0, 5, 0, "abcdefgh", "XY"},
    };
    for (const Case& c : cases) {
        // Each case needs fresh strings, because the call changes the destination and may shorten
        // the source in place too.
        P dst(c.dst), src(c.src);
        EXPECT_EQ(InsertAppendString(dst, src, c.mode, c.truncDst, c.truncSrc, c.offset, c.max), c.result)
            << c.dst << " " << c.src << " mode " << c.mode;
        EXPECT_EQ(dst.str(), c.expectedDst) << c.dst << " " << c.src << " mode " << c.mode;
        EXPECT_EQ(src.str(), c.expectedSrc) << c.dst << " " << c.src << " mode " << c.mode;
    }
    // A limit outside 1 to 255 means 255.
    P big(std::string(254, 'x')), two("12");
    // 254 + 2 is one more than 255, and neither string may be cut, so the call fails and big stays
    // as it was. The next call may cut the source to "1", which just fits.
    EXPECT_EQ(InsertAppendString(big, two, 1, 0, 0, 0, 1000), 0);
    EXPECT_EQ(InsertAppendString(big, two, 1, 0, 1, 0, -1), 1);
    EXPECT_EQ(big.s[0], 255);
}

// The result is the difference of the first two characters that differ, and the last argument
// turns case sensitivity on. With it off, both sides are compared in lower case, so 'c' against
// 'D' gives 'c' - 'd'.
TEST(PascalStringsCompare, Ordering)
{
    P abc("abc"), ABD("ABD"), ab("ab"), empty, x("x"), accented("\xE9"), a("a");
    EXPECT_EQ(PascalStringCompare(abc, ABD, 0), 'c' - 'd');
    EXPECT_EQ(PascalStringCompare(abc, ABD, 1), 'a' - 'A');
    // A string that ends first compares as if a zero followed it: 0 - 'c' here, and the reverse on
    // the next line.
    EXPECT_EQ(PascalStringCompare(ab, abc, 1), -'c');
    EXPECT_EQ(PascalStringCompare(abc, ab, 1), 'c');
    EXPECT_EQ(PascalStringCompare(empty, empty, 1), 0);
    EXPECT_EQ(PascalStringCompare(empty, x, 1), -'x');
    // Signed characters: 0xE9 orders before 'a' here, after it in C strings.
    EXPECT_LT(PascalStringCompare(accented, a, 1), 0);
    // As a signed character 0xE9 is -23, below 'a' (97); as an unsigned one it is 233, above it.
    EXPECT_GT(CStringCompare("\xE9", "a", 1), 0);
    EXPECT_EQ(CStringCompare("abc", "ABC", 0), 0);
    EXPECT_GT(CStringCompare("abc", "ABC", 1), 0);
    EXPECT_EQ(CStringCompare("ab", "abc", 1), -'c');
    EXPECT_EQ(CStringCompare("", "", 1), 0);

    EXPECT_EQ(PascalStringLength(abc), 3u);
    EXPECT_EQ(CStringLength("abcd"), 4u);
    EXPECT_EQ(CStringLengthMax("abcd", 2), 2u);
    EXPECT_EQ(CStringLengthMax("abcd", 10), 4u);
    EXPECT_EQ(CStringLengthMax("abcd", 0), 0u);
    EXPECT_EQ(CStringNSize("", 5), 0u);
    // Reads no further than max bytes.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(CStringLengthMax(unterminated, 3), 3u);

    // qsort over Str255 entries, case-insensitive.
    unsigned char list[4][256] = {};
    // No two names are equal when case is ignored. That matters because qsort promises no order
    // for equal entries. "alp" comes before "Alpha" and "beta" before "BETA2" because a string
    // sorts before its own extensions.
    const char* names[] = {"beta", "Alpha", "alp", "BETA2"};
    for (int i = 0; i < 4; ++i)
        CopyCToPascalString(names[i], list[i]);
    // The element size is a whole 256-byte row, so each length byte moves together with its text.
    qsort(list, 4, sizeof list[0], QSortPStringCompare);
    char out[256];
    const char* expected[] = {"alp", "Alpha", "beta", "BETA2"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(CopyPascalToCString(list[i], out), expected[i]);
}

// Only the ASCII letters change. 0xC9 and 0xE9 are a case pair in Latin-1, so a conversion that
// followed that character set would turn one into the other. The work is done in place, and the
// Pascal lower-case form returns its own argument.
TEST(PascalStringsCompare, CaseConversion)
{
    P s("MiXeD \xC9");
    EXPECT_EQ(ConvertPascalStringToLowercase(s), s.s);
    EXPECT_EQ(s.str(), "mixed \xC9");
    ConvertPascalStringToUppercase(s);
    EXPECT_EQ(s.str(), "MIXED \xC9");
    char c[] = "MiXeD \xE9";
    ConvertCStringToLowercase(c);
    EXPECT_STREQ(c, "mixed \xE9");
    ConvertCStringToUppercase(c);
    EXPECT_STREQ(c, "MIXED \xE9");
}

// The first character becomes the top byte. Text shorter than four characters leaves the low bytes
// zero, so "ab" gives 0x61620000, and anything after the fourth character is ignored. In the other
// direction a zero code gives the empty string.
TEST(PascalStringsOSType, Conversions)
{
    P out;
    OSTypeToPascalString(0x54455854, out);
    EXPECT_EQ(out.str(), "TEXT");
    OSTypeToPascalString(0, out);
    EXPECT_EQ(out.str(), "");
    P text("TEXTfile"), two("ab");
    EXPECT_EQ(PascalStringToOSType(text), 0x54455854u);
    EXPECT_EQ(PascalStringToOSType(two), 0x61620000u);
    EXPECT_EQ(CStringToOSType("ab"), 0x61620000u);
    EXPECT_EQ(CStringToOSType("MP3 x"), 0x4D503320u);
    EXPECT_EQ(CStringToOSType(""), 0u);
}

// The mark 0xC9 is the ellipsis in Mac Roman and counts towards the maximum, so five characters
// cut at the end are four plus the mark. The Pascal and C forms must agree on every row.
TEST(PascalStringsTruncate, ModesAndFilenames)
{
    struct Case {
        const char* text;
        uint32_t max;
        int32_t mode;
        const char* expected;
    };
    // A cut in the middle keeps two characters on each side for a maximum of 5, and an extra one
    // goes to the front for 6. An unknown mode cuts without a mark, and so does a maximum of 1,
    // which has room for just one character. Text that already fits is left alone.
    const Case cases[] = {
        {"abcdefghij", 5, kTruncateEnd, "abcd\xC9"},
        {"abcdefghij", 5, kTruncateMiddle, "ab\xC9ij"},
        {"abcdefghij", 6, kTruncateMiddle, "abc\xC9ij"},
        {"abcdefghij", 5, 7, "abcde"},
        {"abcdefghij", 1, kTruncateEnd, "a"},
        {"abcdefghij", 1, kTruncateMiddle, "a"},
        {"abcdefghij", 0, kTruncateEnd, ""},
        {"abc", 5, kTruncateEnd, "abc"},
        {"abcde", 5, kTruncateMiddle, "abcde"},
    };
    for (const Case& c : cases) {
        P p(c.text);
        TruncatePascalString(p, c.max, c.mode);
        EXPECT_EQ(p.str(), c.expected) << c.text << " " << c.max << " " << c.mode;
        char cs[32];
        strcpy(cs, c.text);
        TruncateCString(cs, c.max, c.mode);
        EXPECT_STREQ(cs, c.expected) << c.text << " " << c.max << " " << c.mode;
    }

    struct NameCase {
        const char* name;
        uint32_t max;
        const char* expected;
    };
    // The cut comes out of the stem so that the extension survives: "longfilename.txt" is six too
    // long, and "longfi" plus ".txt" makes 10. Without a usable extension the end is simply cut
    // off. A closing dot counts as an extension, so "abcd." keeps it.
    const NameCase names[] = {
        {"longfilename.txt", 10, "longfi.txt"}, {"nameonly12345", 10, "nameonly12"},
        {"ab.longextension", 10, "ab.longext"}, // stem too short to absorb the cut
        {"take 5.1 mix", 8, "take 5.1"},        // '.1' is no extension
        {"short.mp3", 20, "short.mp3"},         {"abcdefghijkl.", 5, "abcd."},
    };
    for (const NameCase& c : names) {
        P p(c.name);
        PStringTruncateFilename(p, c.max);
        EXPECT_EQ(p.str(), c.expected) << c.name;
    }
}

// PadPascalString pads in front and returns the number of characters added, but returns the pad
// character itself when the string is already long enough. PadPascalStringToEnd returns the
// resulting length, so its first call gives 5 and not 3. Both stop at 255.
TEST(PascalStringsPad, PaddingAndWhiteSpace)
{
    P p("42");
    EXPECT_EQ(PadPascalString(p, 5, '0'), 3u);
    EXPECT_EQ(p.str(), "00042");
    P q("42");
    EXPECT_EQ(PadPascalString(q, 2, '0'), uint32_t('0'));
    EXPECT_EQ(q.str(), "42");
    P wide("x");
    EXPECT_EQ(PadPascalString(wide, 400, ' '), 254u);
    EXPECT_EQ(wide.s[0], 255);
    EXPECT_EQ(wide.s[255], 'x');

    P e("ab");
    EXPECT_EQ(PadPascalStringToEnd(e, 5, '.'), 5u);
    EXPECT_EQ(e.str(), "ab...");
    EXPECT_EQ(PadPascalStringToEnd(e, 3, '.'), 5u);
    EXPECT_EQ(PadPascalStringToEnd(e, 999, '.'), 255u);

    // The nine characters are three blanks or tabs, "a b", and three of white space behind. lead
    // and trail are copied before w is stripped. Each strip returns the new length, and the blank
    // inside "a b" stays.
    P w(" \t a b \r\n");
    P lead(w.str()), trail(w.str());
    EXPECT_EQ(PStringStripLeadingWhiteSpace(lead), 6u);
    EXPECT_EQ(lead.str(), "a b \r\n");
    EXPECT_EQ(PStringStripTrailingWhiteSpace(trail), 6u);
    EXPECT_EQ(trail.str(), " \t a b");
    EXPECT_EQ(PStringStripLeadingAndTrailingWhiteSpace(w), 3u);
    EXPECT_EQ(w.str(), "a b");
    P allWhite("   ");
    EXPECT_EQ(PStringStripLeadingAndTrailingWhiteSpace(allWhite), 0u);
}

// The last argument says which half of a unit holds the character: the low byte for 1, the high
// byte for 0, so 'A' becomes 0x41 or 0x4100. In the other direction the other half is dropped, and
// 0x1241 gives 'A'.
TEST(PascalStringsUnicode, EightAndSixteenBit)
{
    UniChar units[3];
    ASCIIToUnicode("AB\xE9", 3, units, 1);
    EXPECT_EQ(units[0], 0x41);
    EXPECT_EQ(units[2], 0xE9);
    ASCIIToUnicode("AB\xE9", 3, units, 0);
    EXPECT_EQ(units[0], 0x4100);
    EXPECT_EQ(units[2], 0xE900);
    char bytes[3];
    UnicodeToASCII(units, 3, bytes, 0);
    EXPECT_EQ(memcmp(bytes, "AB\xE9", 3), 0);
    const UniChar low[] = {0x1241, 0x0042};
    UnicodeToASCII(low, 2, bytes, 1);
    EXPECT_EQ(memcmp(bytes, "AB", 2), 0);

    // Three of the four units have a zero high byte, which is more than half, so the answer is 1.
    // Among the swapped units only 0x0001 has one. With no units at all the answer is 0.
    const UniChar text[] = {u'a', u'b', u'c', 0x0100};
    EXPECT_EQ(IsUnicodeBigEndian(4, text), 1);
    const UniChar swapped[] = {0x6100, 0x6200, 0x6300, 0x0001};
    EXPECT_EQ(IsUnicodeBigEndian(4, swapped), 0);
    const UniChar half[] = {u'a', u'b', 0x0100, 0x0200};
    EXPECT_EQ(IsUnicodeBigEndian(4, half), 0); // 2 is not more than 4 / 2
    EXPECT_EQ(IsUnicodeBigEndian(0, text), 0);
}

// Unlike UnicodeToASCII, this conversion maps characters and does not just drop a byte. It also
// decides for itself whether the units need swapping, and it returns the number of characters
// written.
TEST(PascalStringsUnicode, SmartConversion)
{
    char out[256];
    const UniChar native[] = {u'S', u'o', u'n', u'g', 0x00E9};
    // Flags 1: the units look like text, so no swap; é becomes Mac Roman 0x8E.
    EXPECT_EQ(SmartUnicodeToASCII(native, 5, 1, out), 5u);
    EXPECT_EQ(memcmp(out, "Song\x8E", 5), 0);

    // Swapped units fail the test, bit 0 is cleared and they are swapped back.
    const UniChar swapped[] = {0x5300, 0x6F00, 0x6E00, 0x6700};
    EXPECT_EQ(SmartUnicodeToASCII(swapped, 4, 1, out), 4u);
    EXPECT_EQ(memcmp(out, "Song", 4), 0);
    // Flags 0: always swapped.
    EXPECT_EQ(SmartUnicodeToASCII(swapped, 4, 0, out), 4u);
    EXPECT_EQ(memcmp(out, "Song", 4), 0);

    // At most 255 units.
    std::vector<UniChar> many(300, u'x');
    // The result is the number converted, not the 300 units offered, and it stays within the 256
    // bytes of out.
    EXPECT_EQ(SmartUnicodeToASCII(many.data(), 300, 1, out), 255u);
}

} // namespace
