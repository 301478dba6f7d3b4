/*
 * Checks the conversions of NumberText.h between numbers and text: versions, ordinals, Roman
 * numerals, amounts in words, network addresses and floating-point values. Results arrive as
 * NUL-terminated strings, as counted text or as Pascal strings with the length in the first byte.
 * Two helpers turn the counted and Pascal forms into std::string for comparison.
 */
#include "utility/NumberText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A length byte can say at most 255, so the 256-byte buffers used with it hold any result.
std::string P(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

std::string Literal(double amount, uint32_t max = 200)
{
    char buffer[256];
    uint32_t count = 99;
    NumberToLiteral(amount, max, buffer, &count);
    // The smaller of the count and the limit is used, so the string never includes bytes beyond
    // the limit. A caller must keep max within the 256-byte buffer.
    return std::string(buffer, count < max ? count : max);
}

TEST(NumberText, VersionsOrdinalsRoman)
{
    unsigned char p[256];
    EXPECT_EQ(P(NumVersionToPascalString(MakeNumVersion(1, 2, 3, 0x80, 4), p)), "1.2.3f4");
    // A third part of 0 is left out, and so is the suffix of a final version whose last number is
    // 0.
    EXPECT_EQ(P(NumVersionToPascalString(MakeNumVersion(1, 2, 0, 0x80, 0), p)), "1.2");
    EXPECT_EQ(P(NumVersionToPascalString(MakeNumVersion(10, 4, 0, 0x60, 1), p)), "10.4b1");
    EXPECT_EQ(P(NumVersionToPascalString(MakeNumVersion(2, 0, 1, 0x20, 7), p)), "2.0.1d7");

    // 11, 12, 13 and 111 take "th" in spite of their last digit, while 121 goes back to "st".
    const std::pair<uint32_t, const char*> ordinals[] = {{1, "st"},  {2, "nd"},  {3, "rd"},   {4, "th"},  {11, "th"},
                                                         {12, "th"}, {13, "th"}, {111, "th"}, {121, "st"}, {22, "nd"},
                                                         {103, "rd"}};
    for (auto [n, suffix] : ordinals)
        EXPECT_STREQ(NumberToOrdinalCString(n), suffix) << n;

    char roman[32];
    uint32_t count = 0;
    IntegerToRomanNumberal(1994, 20, roman, &count);
    EXPECT_EQ(std::string(roman, count), "MCMXCIV");
    IntegerToRomanNumberal(1994, 3, roman, &count);
    // The limit of 3 cuts "MCMXCIV", and the count reports what was written.
    EXPECT_EQ(std::string(roman, count), "MCM");
    IntegerToRomanNumberal(0, 20, roman, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(RomanNumeralToInteger("mmxxiv", 6), 2024u);
    // One invalid letter voids the whole numeral instead of ending it at 11.
    EXPECT_EQ(RomanNumeralToInteger("XIZ", 3), 0u);
    EXPECT_EQ(RomanNumeralToInteger("MCMXCIX", 7), 1999u);
    EXPECT_EQ(RomanNumeralToInteger("IIX", 3), 10u);
    EXPECT_EQ(RomanNumeralToInteger("XIV", 0), 0u);
}

TEST(NumberText, AmountsInWords)
{
    EXPECT_EQ(Literal(1234.56), "One Thousand Two Hundred Thirty-Four & 56/100");
    EXPECT_EQ(Literal(1000000), "One Million & 00/100");
    EXPECT_EQ(Literal(0.5), "Zero & 50/100");
    EXPECT_EQ(Literal(20), "Twenty & 00/100");
    // The sign is dropped, so a caller has to show it separately.
    EXPECT_EQ(Literal(-12.5), "Twelve & 50/100");
    // Rounding to cents carries into the words: 12.999 becomes 13.00.
    EXPECT_EQ(Literal(12.999), "Thirteen & 00/100");
    // The leading group may exceed 999 at the trillions, where 1999 is read in hundreds.
    EXPECT_EQ(Literal(1999000000000000.0), "Nineteen Hundred Ninety-Nine Trillion & 00/100");
    uint32_t count = 7;
    // This amount is too large to put into words, so the count becomes 0 and the null buffer is
    // left alone.
    NumberToLiteral(2e15, 10, nullptr, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Literal(1000000, 5), "One M");
}

TEST(NumberText, AddressesAndFloats)
{
    char text[32];
    EXPECT_STREQ(IPAddressToCString(0xC0A80001, text), "192.168.0.1");
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE};
    EXPECT_STREQ(MACAddressToCString(mac, text), "00:1A:2B:3C:4D:FE");
    uint32_t count = 0;
    // Six pairs and five colons fill 17 bytes exactly, so there is no room for a NUL.
    char raw[17];
    MACAddressToText(mac, raw, &count);
    EXPECT_EQ(count, 17u);
    EXPECT_EQ(std::string(raw, 17), "00:1A:2B:3C:4D:FE");
    unsigned char p[256] = {11, '1', '0', '.', '0', '.', '0', '.', '1', ':', '8', '0'};
    uint32_t address = 0;
    uint16_t port = 0;
    EXPECT_TRUE(StringToIPAddress(p, &address, &port));
    EXPECT_EQ(address, 0x0A000001u);
    EXPECT_EQ(port, 80);

    unsigned char out[256];
    EXPECT_EQ(P(ConvertDoubleToString(3.25, 2, out)), "3.25");
    // The second argument is a maximum: zeros at the end are dropped, and the point with them.
    EXPECT_EQ(P(ConvertDoubleToString(3.0, 2, out)), "3");
    EXPECT_EQ(P(ConvertDoubleToString(-0.126, 2, out)), "-0.13");
    unsigned char number[] = {7, '1', ',', '2', '3', '4', '.', '5'};
    EXPECT_DOUBLE_EQ(ConvertStringToDouble(number, 2), 1234.5);
    double value = 0;
    unsigned char bad[] = {3, 'a', 'b', 'c'};
    EXPECT_EQ(StringToFloatingPointValue(bad, &value, nullptr), paramErr);
    EXPECT_EQ(StringToFloatingPointValue(number, &value, nullptr), noErr);
    unsigned char format[] = {8, '#', ',', '#', '#', '0', '.', '0', '0'};
    EXPECT_EQ(FloatingPointValueToString(1234567.5, out, format), noErr);
    // The two zeros after the point in the format force both decimals, and its comma groups the
    // digits.
    EXPECT_EQ(P(out), "1,234,567.50");

    char random[32];
    GenerateRandomText(32, random);
    // The count fills the whole array, so the text has no NUL and is read by length.
    EXPECT_NE(std::string(random, 32), std::string(32, 'a'));
    for (char c : random)
        EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
}

}  // namespace
