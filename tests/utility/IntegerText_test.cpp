/*
 * Checks conversions between integers and text in both directions, for Pascal strings, C strings
 * and counted text. The reading tests come first and separate readers that stop at the first
 * foreign character from those that skip it. The writing tests then cover replacing against
 * appending, padding, digit grouping and what happens when space runs out. Several writing tests
 * reuse one buffer from step to step, so an expected string can include what an earlier call left
 * there, and reordering the calls changes the results.
 */
#include "utility/IntegerText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "utility/PascalStrings.h"

namespace
{

uint32_t Len(const char* s)
{
    return uint32_t(strlen(s));
}

std::string Str(const unsigned char* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// Writes the length byte and the characters, leaving the rest of the buffer as it was. Text is
// limited to 255 bytes, the most that the length byte can express.
void SetP(unsigned char* p, const std::string& text)
{
    p[0] = static_cast<unsigned char>(text.size());
    memcpy(p + 1, text.data(), text.size());
}

// Runs one table over five readers. Each row gives the count separately from the text, so "12"
// with a count of 1 must read as 1.
TEST(IntegerTextRead, CountedReaders)
{
    struct Case {
        const char* name;
        int64_t (*read)(const char*, uint32_t);
        const char* text;
        uint32_t count;
        int64_t expected;
    };
    // The lambdas give readers with different result types one signature. Widening to int64_t
    // keeps signed and unsigned results apart: -42 stays negative, while hex FFFFFFFF stays
    // 4294967295.
    auto dec = [](const char* t, uint32_t n) -> int64_t { return DecimalTextToNumber(t, n); };
    auto hex = [](const char* t, uint32_t n) -> int64_t { return HexTextToNumber(t, n); };
    auto hexAll = [](const char* t, uint32_t n) -> int64_t { return ConvertHexTextToNumber(t, n); };
    auto bin = [](const char* t, uint32_t n) -> int64_t { return BinaryTextToNumber(t, n); };
    auto oct = [](const char* t, uint32_t n) -> int64_t { return OctalTextToNumber(t, n); };
    // The decimal reader wraps at 32 bits: 4294967297 is 2^32 + 1 and gives 1. The octal reader
    // does not check its digits, so "8" gives 8, while "17" gives 1 * 8 + 7 = 15. "1-f" reads as
    // 1f, or 31, with the reader that skips.
    const Case cases[] = {
        {"decimal stops", dec, "-42x", 4, -42},
        {"decimal empty", dec, "", 0, 0},
        {"decimal count limits", dec, "12", 1, 1},
        {"decimal only minus", dec, "-", 1, 0},
        {"decimal minus later is an end", dec, "4-2", 3, 4},
        {"decimal wraps", dec, "4294967297", 10, 1},
        {"decimal most negative", dec, "-2147483648", 11, INT32_MIN},
        {"hex stops", hex, "1fG", 3, 31},
        {"hex upper", hex, "FFFFFFFF", 8, 0xFFFFFFFF},
        {"hex skips", hexAll, "1-f", 3, 31},
        {"hex skips all", hexAll, "zz", 2, 0},
        {"binary", bin, "1012", 4, 5},
        {"binary first not a digit", bin, "x101", 4, 0},
        {"octal", oct, "17", 2, 15},
        {"octal no test", oct, "8", 1, 8},
        {"octal empty", oct, "", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.read(c.text, c.count), c.expected) << c.name;
    // Null text gives 0 even though the count is not zero.
    EXPECT_EQ(DecimalTextToNumber(nullptr, 3), 0);
}

TEST(IntegerTextRead, FormattedText)
{
    struct Case {
        const char* text;
        int32_t base;
        int32_t expected;
    };
    // The base is a fallback that a prefix overrides: "0XfF" with base 2 is still 255, and "010"
    // with base 10 is octal 8. '#' selects decimal and may stand before the minus sign. Base 7 is
    // not supported, so "42" gives 0 and not 30.
    const Case cases[] = {
        {"  0x1A", 10, 26}, {"010", 10, 8},   {"#-5", 16, -5},    {"$ff", 10, 255}, {"7", 16, 7},
        {"0b101", 10, 5},   {"0XfF", 2, 255}, {"\t\n42", 10, 42}, {"ff", 16, 255},  {"101", 2, 5},
        {"17", 8, 15},      {"42", 7, 0},     {"0", 10, 0},       {"-12", 10, -12}, {"   ", 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormattedTextToNumber(c.text, Len(c.text), c.base), c.expected) << c.text << " base " << c.base;
}

TEST(IntegerTextRead, StringToNumber)
{
    const char* s = "  -12ab";
    char* end = nullptr;
    EXPECT_EQ(StringToNumber(s, &end, 10), -12);
    // Offset 5 is the 'a': two spaces, the minus sign and two digits were consumed.
    EXPECT_EQ(end, s + 5);
    EXPECT_EQ(StringToNumber(s, &end, 8), 0);
    // With base 8 nothing is converted, and the end pointer goes back to the start, before the
    // spaces.
    EXPECT_EQ(end, s);
    EXPECT_EQ(StringToNumber(s, &end, 16), -0x12ab);
    // In base 16 'a' and 'b' are digits too, so the end is the terminator at offset 7.
    EXPECT_EQ(end, s + 7);
    const char* cr = "\r5";
    EXPECT_EQ(StringToNumber(cr, &end, 10), 0); // carriage returns are not skipped
    EXPECT_EQ(end, cr);
    const char* plus = "+5";
    // A leading plus sign is not accepted.
    EXPECT_EQ(StringToNumber(plus, &end, 10), 0);
    // The end pointer is optional, and tabs and line feeds are skipped.
    EXPECT_EQ(StringToNumber("\t\n7", nullptr, 10), 7);
}

TEST(IntegerTextRead, PascalStringsAndCharacters)
{
    unsigned char p[256];
    SetP(p, "-1a2b3");
    // Letters between the digits are skipped, so 1, 2 and 3 join up as 123 with the leading minus
    // applied.
    EXPECT_EQ(ConvertStringToNumber(p), -123);
    SetP(p, "1-2");
    // A minus after the first digit is skipped like any other character and does not negate.
    EXPECT_EQ(ConvertStringToNumber(p), 12);
    SetP(p, "");
    EXPECT_EQ(ConvertStringToNumber(p), 0);
    SetP(p, "0x1F:zz");
    EXPECT_EQ(ConvertHexStringToNumber(p), 0x1Fu); // the '0' counts, 'x' and 'z' do not
    SetP(p, "1 0 1 x2");
    // Spaces, 'x' and '2' drop out, leaving 101, which is 5.
    EXPECT_EQ(ConvertBinaryStringToNumber(p), 5u);

    EXPECT_EQ(ConvertCharToNumber('7'), 7);
    // -1 marks a character that is no digit in the given base; 0 could not, being a valid digit
    // value.
    EXPECT_EQ(ConvertCharToNumber('a'), -1);
    EXPECT_EQ(ConvertHexCharToNumber('f'), 15);
    EXPECT_EQ(ConvertHexCharToNumber('F'), 15);
    EXPECT_EQ(ConvertHexCharToNumber('g'), -1);
    EXPECT_EQ(ConvertBinaryCharToNumber('1'), 1);
    EXPECT_EQ(ConvertBinaryCharToNumber('2'), -1);
    EXPECT_EQ(ConvertCharToNumber(0xB9), -1); // superscript one in Latin-1 is no digit
}

TEST(IntegerTextWrite, PascalStrings)
{
    unsigned char p[256];
    // The lowest value has no positive 32-bit counterpart, so negating it as a signed integer
    // would not work.
    ConvertNumberToString(INT32_MIN, p);
    EXPECT_EQ(Str(p), "-2147483648");
    ConvertNumberToString(0, p);
    EXPECT_EQ(Str(p), "0");
    SetP(p, "n=");
    AppendNumberToString(0, p);
    EXPECT_EQ(Str(p), "n=0");
    AppendNumberToString(-7, p);
    EXPECT_EQ(Str(p), "n=0-7");

    // Digits that do not fit are dropped from the least significant end.
    SetP(p, std::string(253, 'x'));
    // 253 characters leave room for two more of the 255, so 12345 is cut to "12".
    AppendNumberToString(12345, p);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(Str(p).substr(253), "12");

    struct Grouped {
        int32_t value;
        uint8_t separator;
        const char* expected;
    };
    // Groups are counted from the right and the sign is not part of one, so 100000 gets no leading
    // separator and -1000 becomes "-1.000".
    const Grouped grouped[] = {
        {1234, ',', "1,234"},
        {999, ',', "999"},
        {-1000, '.', "-1.000"},
        {-1234567, ',', "-1,234,567"},
        {0, ',', "0"},
        {100000, ',', "100,000"},
        {INT32_MIN, ',', "-2,147,483,648"},
    };
    for (const Grouped& g : grouped) {
        ConvertNumberToFormattedStringWithSeperator(g.value, g.separator, p);
        EXPECT_EQ(Str(p), g.expected) << g.value;
    }
    // The text is written with commas even when the call returns resNotFound, so that result
    // doesn't mean the buffer is unchanged.
    EXPECT_EQ(ConvertNumberToFormattedString(1234567, p), resNotFound);
    EXPECT_EQ(Str(p), "1,234,567");

    ConvertNumberToBinaryString(5, p);
    EXPECT_EQ(Str(p), "101");
    ConvertNumberToBinaryString(0, p);
    EXPECT_EQ(Str(p), "0");
    ConvertNumberToBinaryStringPadded(5, 8, p);
    EXPECT_EQ(Str(p), "00000101");
    ConvertNumberToBinaryString(0xFFFFFFFF, p);
    EXPECT_EQ(Str(p), std::string(32, '1'));
    ConvertNumberToOctalString(8, p);
    EXPECT_EQ(Str(p), "10");
    // Appends to the "10" already there. 32 one-bits make eleven octal digits, the first being 3
    // because it covers just two bits.
    AppendNumberToOctalString(0xFFFFFFFF, p);
    EXPECT_EQ(Str(p), "1037777777777");
    ConvertNumberToHexString(0xBEEF, p);
    EXPECT_EQ(Str(p), "BEEF");
    AppendNumberToHexString(0, p);
    EXPECT_EQ(Str(p), "BEEF0");
    // Continues from "BEEF0", so the added "10" gives "BEEF010".
    AppendNumberToBinaryString(2, p);
    EXPECT_EQ(Str(p), "BEEF010");
    ConvertNumberToHexStringPadded(0xABC, 6, p);
    EXPECT_EQ(Str(p), "000ABC");
    // The width is a minimum: six digits stay whole at width 2.
    ConvertNumberToHexStringPadded(0xABCDEF, 2, p);
    EXPECT_EQ(Str(p), "ABCDEF");

    char hex[8];
    // The filler shows where writing ends. This form adds neither a length byte nor a terminator,
    // so the '#' after the digits must survive.
    memset(hex, '#', sizeof hex);
    ConvertNumberToHexText(0x1F, hex, 4);
    EXPECT_EQ(std::string(hex, 5), "001F#");
    // All five digits are written despite the width of 2, so the buffer has to be sized for the
    // value, not the width.
    ConvertNumberToHexText(0x12345, hex, 2);
    EXPECT_EQ(std::string(hex, 6), "12345#");
}

TEST(IntegerTextWrite, CStrings)
{
    // Must start as an empty string, since even the Convert call adds to the existing text.
    char c[32] = "";
    ConvertNumberToCString(-45, c);
    EXPECT_STREQ(c, "-45");
    // Neither form empties the string first.
    ConvertNumberToCString(6, c);
    EXPECT_STREQ(c, "-456");
    AppendNumberToCString(INT32_MIN, c);
    EXPECT_STREQ(c, "-456-2147483648");
}

TEST(IntegerTextWrite, CountedText)
{
    char out[80];
    uint32_t count = 0;
    // The same bits are read as signed or unsigned depending on the second argument: -255 gives
    // "-FF" here and "FFFFFF01" further down.
    NumberToText(uint32_t(-255), 1, 16, 10, out, &count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(out, 3), "-FF");
    // The limit of 2 includes the sign and keeps the leading characters, so "-FF" becomes "-F".
    NumberToText(uint32_t(-255), 1, 16, 2, out, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(out, 2), "-F");
    NumberToText(uint32_t(-255), 0, 16, 10, out, &count); // unsigned
    EXPECT_EQ(std::string(out, count), "FFFFFF01");
    NumberToText(35, 0, 36, 10, out, &count);
    EXPECT_EQ(std::string(out, count), "Z");
    NumberToText(0, 1, 2, 10, nullptr, &count); // no destination: just the count
    EXPECT_EQ(count, 1u);
    // Base 1 cannot represent a number, so the count comes back as 0.
    NumberToText(10, 0, 1, 10, out, &count);
    EXPECT_EQ(count, 0u);

    NumberToText64(uint64_t(INT64_MIN), 1, 10, 80, out, &count);
    EXPECT_EQ(std::string(out, count), "-9223372036854775808");
    // Base 2 is the longest case, 64 digits, and sets the size that the buffer needs.
    NumberToText64(UINT64_MAX, 0, 2, 80, out, &count);
    EXPECT_EQ(std::string(out, count), std::string(64, '1'));
    NumberToText64(0x123456789ABULL, 0, 16, 80, out, &count);
    EXPECT_EQ(std::string(out, count), "123456789AB");

    char text[8] = "42";
    // Moves the text to the right end of the field and fills in front of it. A field narrower than
    // the text, as in the next call, changes nothing.
    PadText(2, text, 5, ' ');
    EXPECT_EQ(std::string(text, 5), "   42");
    PadText(5, text, 3, '0');
    EXPECT_EQ(std::string(text, 5), "   42");

    const uint8_t data[] = {0x01, 0xAB};
    char hex[8] = {};
    // The limit counts hex characters, not bytes, so 3 cuts the second byte in half and leaves
    // "01A".
    DataToHexEncodedText(2, data, 3, hex, &count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(hex, 3), "01A");
    DataToHexEncodedText(2, data, 100, hex, &count);
    EXPECT_EQ(std::string(hex, count), "01AB");
    // Unlike NumberToText, a null destination here gives a count of 0, not the length needed.
    DataToHexEncodedText(2, data, 100, nullptr, &count);
    EXPECT_EQ(count, 0u);
}

TEST(IntegerTextWrite, NumberString)
{
    unsigned char p[256];
    SetP(p, "Track ");
    // The fourth argument picks the place: 1 puts the number after the text, 2 before it and 3
    // inside it. With 100 as the third argument, 7 is padded to three digits.
    EXPECT_EQ(NumberString(p, 7, 100, 1, 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(Str(p), "Track 007");
    SetP(p, " - song");
    // 9 has one digit, yet the result is "07": the seventh argument asks for at least two.
    EXPECT_EQ(NumberString(p, 7, 9, 2, 0, 1, 2, 0, 0), 1);
    EXPECT_EQ(Str(p), "07 - song");
    SetP(p, "ab");
    // The fifth argument is the insert position, here after one character.
    EXPECT_EQ(NumberString(p, 12, 0, 3, 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(Str(p), "a12b");
    SetP(p, "x");
    // The sign is not counted in the padded width, so -3 gives "-003".
    EXPECT_EQ(NumberString(p, -3, 100, 1, 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(Str(p), "x-003");
    // Over the limit: refused, or the destination gives way; the number never does.
    SetP(p, "abcdef");
    // Six characters and three digits make 9, over the limit of 8, so the call returns 0 and
    // leaves the string alone.
    EXPECT_EQ(NumberString(p, 123, 0, 1, 0, 0, 0, 0, 8), 0);
    EXPECT_EQ(Str(p), "abcdef");
    // With the eighth argument set, the text is shortened to 8 - 3 = 5 characters to make room for
    // the number.
    EXPECT_EQ(NumberString(p, 123, 0, 1, 0, 0, 0, 1, 8), 1);
    EXPECT_EQ(Str(p), "abcde123");
}

} // namespace
