#include "utility/Printf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "utility/Memory.h"

namespace
{

// The formatter's result, checked against the sized form on the way.
std::string F(const char* format, ...)
{
    char unbounded[1024];
    memset(unbounded, 'Z', sizeof unbounded);
    char bounded[1024];
    va_list args, copy;
    va_start(args, format);
    va_copy(copy, args);
    ExpandFormat(unbounded, format, args);
    const size_t length = ExpandFormat(bounded, sizeof bounded, format, copy);
    va_end(copy);
    va_end(args);
    EXPECT_EQ(std::string(bounded), std::string(unbounded)) << format;
    EXPECT_EQ(length, strlen(unbounded)) << format;
    return unbounded;
}

std::string S(const unsigned char* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

TEST(Printf, SPrintF)
{
    char d[64];
    EXPECT_EQ(SPrintF(d, "n=%d", -42), 5);
    EXPECT_STREQ(d, "n=-42");
    EXPECT_EQ(SPrintF(nullptr, "x"), -1);
    EXPECT_EQ(SPrintF(d, static_cast<const char*>(nullptr)), -1);
}

TEST(Printf, Conversions)
{
    const unsigned char xyz[] = {3, 'x', 'y', 'z'};
    struct Case {
        std::string got;
        const char* expected;
    };
    const Case cases[] = {
        {F("x=%04x", 255), "x=00ff"},
        {F("%X", 0xBEEF), "BEEF"},
        {F("%5d", 42), "   42"},
        {F("%-5d", 42), "   42"}, // numbers are always padded on the left
        {F("%-5s|", "ab"), "ab   |"},
        {F("%5s", "ab"), "   ab"},
        {F("%.2s", "abcdef"), "ab"},
        {F("%P", xyz), "xyz"},
        {F("%-5P|", xyz), "xyz  |"},
        {F("%.*s", 3, "abcdef"), "abc"},
        {F("%.-1s|", "abc"), "|"},     // a negative precision prints none of it
        {F("%. \t\n2s", "abc"), "ab"}, // blanks before precision digits
        {F("%c%c", 'O', 'K'), "OK"},
        {F("%3c", 'a'), "  a"},
        {F("%-3c|", 'a'), "a  |"},
        {F("%u", -1), "4294967295"},
        {F("%o", 8), "10"},
        {F("%d", 0), "0"},
        {F("%d", INT_MIN), "-2147483648"},
        {F("%.3d", 5), "005"},
        {F("%8.3d", 5), "005"},     // a precision replaces the width
        {F("%05d", -42), "-00042"}, // the sign is not counted in the width
        {F("%5d", -42), "-   42"},
        {F("%y%d", 3), "3"}, // %y prints nothing and takes no argument
        {F("%%d", 7), "7"},  // no escape for a percent sign
        {F("50%"), "50"},    // a format ending in % ends there
        {F("a%5"), "a"},
        {F("a%0d|"), "a|"}, // '0' without width digits drops the conversion
        {F("%lD %lU %lO %lX", 1L, 2L, 8L, 255L), "1 2 10 FF"},
        {F("%D %U %O", -1, 3, 9), "-1 3 11"},
        {F("%s", static_cast<const char*>(nullptr)), ""},
        {F("plain text"), "plain text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(Printf, ArgumentsKeepTheirTypes)
{
    // Longs and pointers are read whole, so the arguments after them stay in step.
    EXPECT_EQ(F("%ld %s %d", 5000000000L, "mid", 7), "5000000000 mid 7");
    EXPECT_EQ(F("%lx|%lu", 0x123456789ABL, static_cast<unsigned long>(-1L)), "123456789ab|18446744073709551615");
    EXPECT_EQ(F("%ld", LONG_MIN), "-9223372036854775808");
    EXPECT_EQ(F("%s=%d, %P", "key", -3, "\x02hi"), "key=-3, hi");
}

TEST(Printf, BoundedFormattingNeverOverruns)
{
    char d[8];
    memset(d, 'Z', sizeof d);
    EXPECT_EQ(SPrintF(d, 6, "%s-%d", "abcdef", 12345), 5);
    EXPECT_STREQ(d, "abcde");
    EXPECT_EQ(d[6], 'Z');
    EXPECT_EQ(SPrintF(d, 6, "%20d", 1), 5);
    EXPECT_STREQ(d, "     ");
    EXPECT_EQ(SPrintF(d, 1, "abc"), 0);
    EXPECT_STREQ(d, "");
    EXPECT_EQ(SPrintF(d, size_t(0), "abc"), -1);
}

TEST(Printf, NumberToString)
{
    struct Case {
        int32_t value;
        int32_t base;
        char pad;
        int32_t width;
        int32_t precision;
        Boolean upper;
        const char* expected;
    };
    const Case cases[] = {
        {-42, -10, '0', 5, 0, 0, "-00042"},
        {-42, 10, 0, 0, 0, 0, "4294967254"},
        {255, 16, 0, 0, 0, 1, "FF"},
        {255, 16, 0, 0, 0, 0, "ff"},
        {5, 2, '0', 8, 0, 0, "00000101"},
        {-1, 2, 0, 0, 0, 0, "11111111111111111111111111111111"},
        {8, 8, 0, 0, 0, 0, "10"},
        {35, 3, 0, 0, 0, 0, "1022"},
        {-1, 16, 0, 0, 0, 0, "ffffffff"},
        {INT_MIN, -10, 0, 0, 0, 0, "-2147483648"},
        {INT_MIN, -10, ' ', 13, 0, 0, "-   2147483648"},
        {7, -10, ' ', 3, 0, 0, "  7"},
        {7, -10, 0, 3, 0, 0, "7"},  // no pad character, no padding
        {7, -10, 0, 0, 2, 0, "07"}, // a precision pads with '0'
        {0, 10, 0, 0, 0, 0, "0"},
        {5, 1, 0, 0, 0, 0, ""}, // no such base
        {5, 17, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        char d[kNumberToStringMaxField + 2];
        char* end = NumberToString(c.value, c.base, c.pad, c.width, c.precision, c.upper, d);
        EXPECT_STREQ(d, c.expected) << c.value << " base " << c.base;
        EXPECT_EQ(end, d + strlen(c.expected));
    }
    // Wider fields are clipped to the buffer the header promises.
    char d[kNumberToStringMaxField + 2 + 8];
    memset(d, 'Z', sizeof d);
    char* end = NumberToString(-1, -10, '0', 1000, 0, 0, d);
    EXPECT_EQ(end - d, kNumberToStringMaxField + 1);
    EXPECT_EQ(std::string(d), "-" + std::string(kNumberToStringMaxField - 1, '0') + "1");
    EXPECT_EQ(d[kNumberToStringMaxField + 2], 'Z');
    // Through the formatter too.
    EXPECT_EQ(F("%0200d", 1).size(), size_t(kNumberToStringMaxField));
}

TEST(Printf, PStringPrintF)
{
    unsigned char p[256];
    memset(p, 0xEE, sizeof p);
    EXPECT_EQ(PStringPrintF(p, "%s-%03d", "take", 7), 8);
    EXPECT_EQ(S(p), "take-007");

    memset(p, 0xEE, sizeof p);
    const std::string longText(300, 'x');
    EXPECT_EQ(PStringPrintF(p, "%s", longText.c_str()), 253);
    EXPECT_EQ(p[0], 253);
    EXPECT_EQ(S(p), std::string(253, 'x'));
    EXPECT_EQ(p[255], 0xEE); // nothing written past the bound
    EXPECT_EQ(PStringPrintF(nullptr, "x"), -1);
}

TEST(Printf, PStringScanF)
{
    const unsigned char text[] = {9, '1', '2', ' ', 'a', 'b', 'c', ' ', '-', '5'};
    int a = 0, b = 0;
    char word[8] = {};
    EXPECT_EQ(PStringScanF(text, "%d %7s %d", &a, word, &b), 3);
    EXPECT_EQ(a, 12);
    EXPECT_STREQ(word, "abc");
    EXPECT_EQ(b, -5);
    // The length byte ends the text, whatever follows it.
    const unsigned char shortText[] = {1, '4', '2'};
    EXPECT_EQ(PStringScanF(shortText, "%d", &a), 1);
    EXPECT_EQ(a, 4);
}

TEST(Printf, StringListFormatsWithoutResources)
{
    // No string list exists, so the format is empty and nothing is printed.
    unsigned char p[256] = {5, 'j', 'u', 'n', 'k', '!'};
    EXPECT_EQ(GetIndStringFormatted(128, 1, p, 42), 0);
    EXPECT_EQ(p[0], 0);
    char c[256] = "junk";
    EXPECT_EQ(GetIndCStringFormatted(128, 1, c, 42), 0);
    EXPECT_STREQ(c, "");
}

// Text resources for the tests: id 1 has a NUL-terminated format, id 2 a
// format without a NUL, id 3 an empty resource.
Handle HeapHandle(const char* bytes, Size size)
{
    Handle h = NewHandle(size);
    if (h && size)
        memcpy(*h, bytes, size_t(size));
    return h;
}

Handle TestLookup(int16_t id)
{
    switch (id) {
    case 1:
        return HeapHandle("Hello %s, %d!", 14);
    case 2:
        return HeapHandle("No NUL %d", 9);
    case 3:
        return HeapHandle("", 0);
    default:
        return nullptr;
    }
}

std::string HandleString(Handle h)
{
    return std::string(*h, strnlen(*h, size_t(GetHandleSize(h))));
}

TEST(Printf, GetTextFormatted)
{
    Handle h = nullptr;
    EXPECT_EQ(GetTextFormatted(1, 10, &h, "you", 7), resNotFound);
    EXPECT_EQ(h, nullptr);

    const TextResourceLookupProc previous = SetTextResourceLookup(TestLookup);
    EXPECT_EQ(GetTextFormatted(1, 10, &h, "you", 7), noErr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 24);
    EXPECT_EQ(HandleString(h), "Hello you, 7!");
    EXPECT_EQ(HGetState(h) & kHandleLockedMask, 0); // the state is restored
    DisposeHandle(h);

    // Too few extra bytes: the text is cut at the handle's end.
    EXPECT_EQ(GetTextFormatted(1, 0, &h, "everybody out there", 12345), noErr);
    EXPECT_EQ(GetHandleSize(h), 14);
    EXPECT_EQ(HandleString(h), "Hello everybo");
    DisposeHandle(h);

    // The format ends with the resource when it holds no NUL.
    EXPECT_EQ(GetTextFormatted(2, 8, &h, 12), noErr);
    EXPECT_EQ(HandleString(h), "No NUL 12");
    DisposeHandle(h);

    EXPECT_EQ(GetTextFormatted(3, 0, &h), noErr);
    EXPECT_EQ(GetHandleSize(h), 0);
    DisposeHandle(h);

    EXPECT_EQ(GetTextFormatted(9, 10, &h), resNotFound);
    EXPECT_EQ(GetTextFormatted(1, 10, nullptr), paramErr);
    EXPECT_EQ(GetTextFormatted(1, -1, &h), paramErr);

    // A failed allocation passes the memory error through (the resource,
    // from the heap, is still released: the leak checker sees to that).
    MemoryResetForTesting();
    MemorySetFailureForTesting(kHandleOriginTemporary, true);
    h = nullptr;
    EXPECT_EQ(GetTextFormatted(1, 10, &h, "you", 7), memFullErr);
    EXPECT_EQ(h, nullptr);
    MemoryResetForTesting();

    SetTextResourceLookup(previous);
}

} // namespace
