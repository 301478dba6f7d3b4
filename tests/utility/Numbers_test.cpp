/*
 * Checks Numbers.h in both directions: integers, sizes, addresses and versions to text, and text
 * back to integers, IPv4 and MAC addresses and versions. Most tests run a table of cases in a
 * loop, often with SCOPED_TRACE naming the row that failed. The parsers take a length bound next
 * to the text, and UINT32_MAX leaves the NUL to end it. The final test joins the directions by
 * parsing a version and writing it back.
 */
#include "utility/Numbers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

TEST(NumbersToText, SeparatedDecimal)
{
    // The longest results here have 26 characters, as in "-9,223,372,036,854,775,808", so 32 bytes
    // leave room for the NUL.
    char buffer[32];
    struct U32 {
        uint32_t value;
        const char* text;
    } u32[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {4294967295u, "4,294,967,295"}, {100000, "100,000"}};
    for (const U32& c : u32)
        EXPECT_STREQ(UInt32ToSeparatedString(c.value, buffer), c.text);

    // INT32_MIN is the hard row: its magnitude does not fit in an int32_t, so plain negation would
    // overflow.
    struct S32 {
        int32_t value;
        const char* text;
    } s32[] = {{-1234567, "-1,234,567"}, {INT32_MIN, "-2,147,483,648"}, {-999, "-999"}, {42, "42"}};
    for (const S32& c : s32)
        EXPECT_STREQ(SInt32ToSeparatedString(c.value, buffer), c.text);

    EXPECT_STREQ(UInt64ToSeparatedString(UINT64_MAX, buffer), "18,446,744,073,709,551,615");
    EXPECT_STREQ(SInt64ToSeparatedString(INT64_MIN, buffer), "-9,223,372,036,854,775,808");
    EXPECT_STREQ(SInt64ToSeparatedString(1000, buffer), "1,000");
    // The caller's own buffer is returned, which lets a call stand inside an expression, but the
    // next call with that buffer overwrites the text.
    EXPECT_EQ(SInt32ToSeparatedString(5, buffer), buffer);
}

TEST(NumbersToText, UTF16Digits)
{
    UniChar units[16];
    uint32_t count = 0;
    EXPECT_EQ(UInt32ToUTF16String(4294967295u, units, &count), units);
    // The count leaves out the terminating zero unit, which the comparison below relies on to find
    // the end.
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(std::u16string(units), u"4294967295");
    UInt32ToUTF16String(0, units, nullptr);
    EXPECT_EQ(std::u16string(units), u"0");
}

TEST(NumbersToText, FormattedSize)
{
    // Units step by 1024, with at most two decimals and no zeros at the end: 1100 / 1024 is 1.074
    // and prints as 1.07. TB is the largest unit, so UINT64_MAX comes out as 2^64 / 2^40 =
    // 16777216 TB after rounding.
    struct Case {
        uint64_t size;
        const char* text;
    } cases[] = {
        {0, "0 Bytes"},         {1023, "1023 Bytes"},        {1024, "1 KB"},       {1536, "1.5 KB"},
        {1048576, "1 MB"},      {1ull << 40, "1 TB"},        {5ull << 30, "5 GB"}, {1100, "1.07 KB"},
        {10ull << 20, "10 MB"}, {UINT64_MAX, "16777216 TB"},
    };
    char buffer[64];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_STREQ(SizeToFormattedString(c.size, buffer), c.text);
    }
}

TEST(NumbersToText, AddressesAndVersions)
{
    char buffer[32];
    // The writer expects network byte order. TextToIPv4Address below produces host order, so its
    // result needs htonl before it is passed here.
    uint32_t networkOrder = htonl(0xC0A80114);
    EXPECT_STREQ(IPv4AddressToString(networkOrder, buffer), "192.168.1.20");

    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0xC3, 0x04, 0xFF};
    EXPECT_STREQ(MACAddressToString(mac, buffer), "00:1A:2B:C3:04:FF");

    // The top byte is the major number in plain binary, so 0x0A is 10. The next two hex digits are
    // the second and third parts, then come a stage byte and a build byte. A third part of 0 is
    // left out, and a final stage (0x80) with build 0 adds nothing, while an alpha with build 0
    // still prints "a0".
    struct Case {
        NumVersion version;
        const char* text;
    } cases[] = {
        {0x01236004, "1.2.3b4"}, {0x0A408000, "10.4"},  {0x02008001, "2.0f1"},
        {0x01002005, "1.0d5"},   {0x01004000, "1.0a0"}, {0x01001005, "1.0"}, // unknown stage adds nothing
    };
    for (const Case& c : cases)
        EXPECT_STREQ(NumVersionToString(c.version, buffer), c.text);
}

TEST(NumbersToText, SInt32Copy)
{
    char* text = nullptr;
    uint32_t length = 0;
    // The minimum is written as a subtraction because 2147483648 does not fit in an int, so the
    // literal would take a wider type.
    ASSERT_EQ(SInt32ToStringCopy(-2147483647 - 1, &text, &length), noErr);
    EXPECT_STREQ(text, "-2147483648");
    EXPECT_EQ(length, 11u);
    // The copy belongs to the caller and is released with free.
    free(text);
    ASSERT_EQ(SInt32ToStringCopy(7, &text, nullptr), noErr);
    EXPECT_STREQ(text, "7");
    free(text);
    EXPECT_EQ(SInt32ToStringCopy(7, nullptr, &length), kParamErr);
}

TEST(NumbersFromText, TextToInt32)
{
    // Parsing skips leading blanks and commas between digits and stops at the first character that
    // is no digit of the base, so "102" in base 2 gives 2. Base 0 picks the base from the text:
    // "017" is octal 15, while "08" is read as decimal because 8 is no octal digit. An unsupported
    // base such as 7 gives 0 unless a prefix decides.
    struct Case {
        const char* text;
        int32_t base;
        int32_t value;
    } cases[] = {
        {" 42", 10, 42},  {"-1,000", 10, -1000}, {"12abc", 10, 12},
        {"0x1F", 10, 31}, {"0b101", 10, 5},      {"017", 0, 15},
        {"08", 0, 8},     {"5", 7, 0},           {"ff", 16, 255},
        {"0X1f", 7, 31},                                      // the prefix wins over any base
        {"+17", 10, 17},  {"777", 8, 511},       {"9", 8, 0}, // octal needs a valid first digit
        {"102", 2, 2},    {"", 10, 0},           {"   ", 10, 0},
        {"-", 10, 0},     {"0x", 16, 0},         {"4294967295", 10, -1}, // wraps in 32 bits
        {"0", 0, 0},      {"\t\n-7", 0, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        EXPECT_EQ(TextToInt32(c.text, UINT32_MAX, c.base), c.value);
        // The same text is parsed once up to its NUL and once up to its exact length, and both
        // must agree.
        EXPECT_EQ(TextToInt32(c.text, static_cast<uint32_t>(strlen(c.text)), c.base), c.value);
    }
    // The length bounds the read: no byte past it is looked at.
    EXPECT_EQ(TextToInt32("1234", 2, 10), 12);
    EXPECT_EQ(TextToInt32("0x1F", 1, 10), 0);
    // Three characters leave "0x1". With one character, as above, the x is out of reach and the 0
    // stands alone.
    EXPECT_EQ(TextToInt32("0x1F", 3, 10), 1);
}

TEST(NumbersFromText, IPv4Address)
{
    struct Case {
        const char* text;
        OSStatus status;
        uint32_t address;
        uint16_t port;
        uint32_t mask;
        uint32_t router;
    } cases[] = {
        {"192.168.1.20/24:8080", noErr, 0xC0A80114, 8080, 0xFFFFFF00, 0xC0A80101},
        {"10.0.0.1", noErr, 0x0A000001, 99, 0, 0},
        {"  10.0.0.1:21", noErr, 0x0A000001, 21, 0, 0},
        {"256.1.1.1", kRangeErr, 0, 0, 0, 0},
        {"1.2.3", kMalformedErr, 0, 0, 0, 0},
        {"1.2..4", kMalformedErr, 0, 0, 0, 0},
        {"7", kMalformedErr, 0, 0, 0, 0},
        {"", kMalformedErr, 0, 0, 0, 0},
        {"   ", kMalformedErr, 0, 0, 0, 0},
        {"4294967295", noErr, 0xFFFFFFFF, 99, 0, 0},
        {"10.0.0.0/33", noErr, 0x0A000000, 99, 0, 0},
        {"10.1.2.3/0", noErr, 0x0A010203, 99, 0, 1},
        {"10.1.2.3/32", noErr, 0x0A010203, 99, 0xFFFFFFFF, 0x0A010203},
        {"0x0A000001/8", noErr, 0x0A000001, 99, 0xFF000000, 0x0A000001},
        {"0b11", noErr, 3, 99, 0, 0},
        {"1.2.3.4xyz", noErr, 0x01020304, 99, 0, 0},
        {"1.2.3.4:70000", noErr, 0x01020304, 70000 & 0xFFFF, 0, 0},
        {"99999999999999999999.1.1.1", kRangeErr, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t address = 0xDEADBEEF, mask = 0xDEADBEEF, router = 0xDEADBEEF;
        uint16_t port = 0xBEEF;
        // The 99 is the default port, stored when the text names none. A port in the text is cut
        // to 16 bits, so 70000 becomes 4464.
        OSStatus status = TextToIPv4Address(c.text, UINT32_MAX, 99, &address, &port, &mask, &router);
        EXPECT_EQ(status, c.status);
        if (c.status == noErr) {
            EXPECT_EQ(address, c.address);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(mask, c.mask);
            EXPECT_EQ(router, c.router);
        } else {
            // Nothing is written on failure.
            EXPECT_EQ(address, 0xDEADBEEF);
            EXPECT_EQ(port, 0xBEEF);
            EXPECT_EQ(mask, 0xDEADBEEF);
            EXPECT_EQ(router, 0xDEADBEEF);
        }
    }
    // Every output may be null, so the call can serve as a pure syntax check.
    EXPECT_EQ(TextToIPv4Address("1.2.3.4", UINT32_MAX, 0, nullptr, nullptr, nullptr, nullptr), noErr);
    // A counted text stops at its length, even when more digits follow in memory.
    uint32_t address = 0;
    EXPECT_EQ(TextToIPv4Address("1.2.3.45", 7, 0, &address, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(address, 0x01020304u);
}

TEST(NumbersFromText, MACAddress)
{
    // Each group is one or two hex digits, and colon, dash and blank may be mixed as separators.
    // Leading blanks and text after the sixth group are ignored. A group above 0xFF is a range
    // error, and the row with twelve F digits makes sure that a long group is not wrapped into
    // range.
    struct Case {
        const char* text;
        OSStatus status;
        uint8_t bytes[6];
    } cases[] = {
        {"00:1A:2b:3C:4d:5E", noErr, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"0-1-2-3-4-5", noErr, {0, 1, 2, 3, 4, 5}},
        {"a b c d e f", noErr, {0xA, 0xB, 0xC, 0xD, 0xE, 0xF}},
        {" 1:2:3:4:5:6 trailing", noErr, {1, 2, 3, 4, 5, 6}},
        {"1:2:3:4:5", kMalformedErr, {}},
        {"1:2:3:4:5:", kMalformedErr, {}},
        {"100:2:3:4:5:6", kRangeErr, {}},
        {"1:2:3:4:5:FFFFFFFFFFFF", kRangeErr, {}},
        {"1::2:3:4:5", kMalformedErr, {}},
        {"1.2.3.4.5.6", kMalformedErr, {}},
        {"1:2-3 4:5:6", noErr, {1, 2, 3, 4, 5, 6}},
        {"", kMalformedErr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t bytes[6] = {};
        EXPECT_EQ(TextToMACAddress(c.text, UINT32_MAX, bytes), c.status);
        // The bytes are compared only on success; nothing is asserted about them after an error.
        if (c.status == noErr) {
            EXPECT_EQ(memcmp(bytes, c.bytes, 6), 0);
        }
        EXPECT_EQ(TextToMACAddress(c.text, UINT32_MAX, nullptr), c.status);
    }
}

TEST(NumbersFromText, NumVersion)
{
    // The second and third parts have four bits each, so 15 is their limit and 16 is a range
    // error, while the major and build numbers go up to 255. "10.4.11" packs as 0x0A, 0x4B, 0x80,
    // 0x00: parts left out count as 0, and no stage letter means final.
    struct Case {
        const char* text;
        OSStatus status;
        NumVersion version;
    } cases[] = {
        {"1.2.3b4", noErr, 0x01236004},
        {"1.2", noErr, 0x01208000},
        {"2", noErr, 0x02008000},
        {"1.0a1", noErr, 0x01004001},
        {"3.16", kRangeErr, 0},
        {"x", kMalformedErr, 0},
        {"", kMalformedErr, 0},
        {"  10.4.11", noErr, 0x0A4B8000},
        {"1.2.16", kRangeErr, 0},
        {"10.4.9", noErr, 0x0A498000},
        {"1.0d12", noErr, 0x0100200C},
        {"1.0fc3", noErr, 0x01008000}, // unknown stage letters mean final; no digits follow
        {"1.0f3", noErr, 0x01008003},
        {"1.0B2", noErr, 0x01006002},
        {"256", kRangeErr, 0},
        {"255.15.15b255", noErr, 0xFFFF60FF},
        {"1.0b256", kRangeErr, 0},
        {"1.", noErr, 0x01008000},
        {"1.2.", noErr, 0x01208000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NumVersion version = 0xDEADBEEF;
        EXPECT_EQ(TextToNumVersion(c.text, UINT32_MAX, &version), c.status);
        // A failed parse must leave the preset value in place.
        EXPECT_EQ(version, c.status == noErr ? c.version : 0xDEADBEEF);
    }
}

TEST(NumbersFromText, VersionTextRoundTrip)
{
    // Only texts already in the form the writer produces can survive the trip. "2" parses as well,
    // but it would come back as "2.0".
    const char* texts[] = {"1.2.3b4", "10.4", "2.0f1", "1.0d5", "0.9a2", "255.15.15"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        NumVersion version = 0;
        ASSERT_EQ(TextToNumVersion(text, UINT32_MAX, &version), noErr);
        char buffer[32];
        EXPECT_STREQ(NumVersionToString(version, buffer), text);
    }
}

} // namespace
