/*
 * Checks searches over C strings, Pascal strings and counted memory blocks, plus Mac Roman case
 * folding and text comparison. Results come back as a pointer into the text, which At turns into
 * an offset, as a copy of the tail in an output Pascal string, or as a plain number. Case folding
 * is not uniform: the C character search and memiequal treat an accented letter and its capital as
 * different, while the Mac Roman text comparisons match them when ignoring case.
 */
#include "utility/StringSearch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

struct PStr {
    unsigned char b[256];
    operator unsigned char*() { return b; }
};

PStr P(const std::string& s)
{
    PStr p{};
    p.b[0] = static_cast<unsigned char>(s.size());
    memcpy(p.b + 1, s.data(), s.size());
    return p;
}

std::string S(const unsigned char* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// Turns a hit into an offset and a miss into -1. Both pointers must belong to the same text, so
// callers pass one variable for search and base: equal literals need not share an address.
long At(const void* p, const void* base)
{
    return p ? long(static_cast<const char*>(p) - static_cast<const char*>(base)) : -1;
}

// ---------------------------------------------------------------------------
// C-string searches
// ---------------------------------------------------------------------------

TEST(StringSearch, CStringCharSearches)
{
    using Fn = char* (*)(const char*, uint8_t, Boolean);
    struct Case {
        Fn fn;
        const char* text;
        uint8_t c;
        Boolean caseSensitive;
        long expected;
    };
    // Byte 0 finds the terminator, offset 3 in abc and 0 in an empty string. In hello the two
    // directions separate at the double l: 2 forward, 3 in reverse.
    const Case cases[] = {
        {CStringCharSearch, "abc", 0, 1, 3},     // the terminator
        {CStringCharReverseSearch, "", 0, 1, 0}, // the string itself
        {CStringCharSearch, "hello", 'l', 1, 2},
        {CStringCharReverseSearch, "hello", 'l', 1, 3},
        {CStringCharSearch, "hello", 'L', 1, -1},
        {CStringCharSearch, "hello", 'L', 0, 2},
        {CStringCharReverseSearch, "heLlo", 'l', 0, 3},
        {CStringCharSearch, "x\x8E", 0x83, 0, -1}, // accented letters only match themselves
        {CStringCharSearch, "x\x8E", 0x8E, 0, 1},
        {CStringCharSearch, "", 'a', 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(At(c.fn(c.text, c.c, c.caseSensitive), c.text), c.expected) << c.text << " " << int(c.c);
    EXPECT_EQ(CStringCharSearch(nullptr, 'a', 1), nullptr);
}

TEST(StringSearch, CStringSetAndPatternSearches)
{
    const char* text = "Hello, World";
    EXPECT_EQ(At(CStringSetSearch(text, ",W", 1), text), 5);
    EXPECT_EQ(At(CStringSetSearch(text, "w", 0), text), 7);
    EXPECT_EQ(CStringSetSearch(text, "w", 1), nullptr);
    // An empty set finds nothing, while the empty pattern below matches at offset 0.
    EXPECT_EQ(CStringSetSearch(text, "", 1), nullptr);
    EXPECT_EQ(CStringSetSearch("", "a", 1), nullptr);

    EXPECT_EQ(At(CStringStringSearch(text, "World", 1), text), 7);
    EXPECT_EQ(At(CStringStringSearch(text, "WORLD", 0), text), 7);
    EXPECT_EQ(CStringStringSearch(text, "WORLD", 1), nullptr);
    EXPECT_EQ(CStringStringSearch(text, "Worlds", 1), nullptr); // runs past the end
    EXPECT_EQ(At(CStringStringSearch(text, "", 1), text), 0);
    const char* aaab = "aaab";
    // The candidate at 0 fails on its third letter; the search must go back to offset 1, not on
    // past the letters already compared.
    EXPECT_EQ(At(CStringStringSearch(aaab, "aab", 1), aaab), 1); // after an overlapping candidate
}

// ---------------------------------------------------------------------------
// Pascal searches that copy the tail
// ---------------------------------------------------------------------------

TEST(StringSearch, PascalTailSearches)
{
    // A hit copies the tail into out and returns out; a miss returns null and empties out.
    // Starting with junk makes that clearing visible.
    PStr hello = P("hello"), out = P("junk");
    EXPECT_EQ(PascalStringCharSearch(hello, 'l', 1, out), out.b);
    EXPECT_EQ(S(out), "llo");
    EXPECT_EQ(PascalStringCharReverseSearch(hello, 'l', 1, out), out.b);
    EXPECT_EQ(S(out), "lo");
    EXPECT_EQ(PascalStringCharSearch(hello, 'L', 1, out), nullptr);
    EXPECT_EQ(S(out), "");
    EXPECT_EQ(PascalStringCharSearch(hello, 'L', 0, out), out.b);
    EXPECT_EQ(S(out), "llo");

    PStr set = P("ol");
    // The earliest position in the text wins, not the order of the set: l at the third place comes
    // before o, though o is listed first.
    EXPECT_EQ(PascalStringSetSearch(hello, set, 1, out), out.b);
    EXPECT_EQ(S(out), "llo");
    PStr none = P("xyz");
    out = P("junk");
    EXPECT_EQ(PascalStringSetSearch(hello, none, 1, out), nullptr);
    EXPECT_EQ(S(out), "");

    PStr text = P("xabcx"), abd = P("abd"), abc = P("abc"), empty = P("");
    out = P("junk");
    EXPECT_EQ(PascalStringStringSearch(text, abd, 1, out), nullptr);
    EXPECT_EQ(S(out), "");
    EXPECT_EQ(PascalStringStringSearch(text, abc, 1, out), out.b);
    EXPECT_EQ(S(out), "abcx");
    EXPECT_EQ(PascalStringStringSearch(text, empty, 1, out), out.b);
    EXPECT_EQ(S(out), "xabcx");
    PStr tail = P("xab"), ab = P("abc");
    EXPECT_EQ(PascalStringStringSearch(tail, ab, 1, out), nullptr); // a candidate cut off by the end
}

TEST(StringSearch, PascalTailIntoItselfOrNowhere)
{
    PStr s = P("path/to/file");
    // Source and output are the same string, so the tail moves down over the text in front of it:
    // /file lands at b + 1 and the length becomes 5.
    EXPECT_EQ(PascalStringCharReverseSearch(s, '/', 1, s), s.b);
    EXPECT_EQ(S(s), "/file");

    PStr t = P("hello");
    // Without an output string nothing is copied and the hit points into the source. It is b + 2
    // because e is the second character and b[0] is the length.
    unsigned char* hit = PascalStringCharSearch(t, 'e', 1, nullptr);
    EXPECT_EQ(hit, t.b + 2);
    EXPECT_EQ(S(t), "hello");
    EXPECT_EQ(PascalStringCharSearch(t, 'z', 1, nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Spans, counts and membership
// ---------------------------------------------------------------------------

TEST(StringSearch, SpansAndCounts)
{
    // c and p hold the results of the C and the Pascal version. Rows that run only the C version
    // put the expected number in p.
    struct Case {
        const char* name;
        uint32_t c;
        uint32_t p;
    };
    PStr banana = P("banana");
    PStr aab1a = P("aab1a"), ab = P("ab"), xyz1 = P("xyz1"), digits = P("0123456789"), empty = P("");
    PStr aaaa = P("aaaa"), aa = P("aa"), abababa = P("abababa"), aba = P("aba");
    // A run stops at the first character that breaks it, so aab1a gives 3 despite the later a.
    // Matches are counted without overlap: abababa holds aba at 0 and 4, which is 2, not 3. An
    // empty set gives 0 even for the not-set run.
    const Case cases[] = {
        {"set run", CStringSetCountSearch("aab1a", "ab", 1), PascalStringSetCountSearch(aab1a, ab, 1)},
        {"set run folded", CStringSetCountSearch("AAb1a", "ab", 0), 3},
        {"set run empty set", CStringSetCountSearch("aab", "", 1), PascalStringSetCountSearch(aab1a, empty, 1)},
        {"not-set run", CStringNotSetCountSearch("xyz1", "0123456789", 1),
         PascalStringNotSetCountSearch(xyz1, digits, 1)},
        {"not-set run covers all", CStringNotSetCountSearch("xyz", "0123456789", 1), 3},
        {"not-set run empty set", CStringNotSetCountSearch("xyz", "", 1), 0},
        {"count chars folded", CStringCountChars("banana", 'A', 0), PascalStringCountChars(banana, 'A', 0)},
        {"count chars exact", CStringCountChars("banana", 'A', 1), PascalStringCountChars(banana, 'A', 1)},
        {"second names", CStringSetCharSearch("banana", 'n', 1), PascalStringSetCharSearch(banana, 'n', 1)},
        {"leading run", CStringCountConsecutiveChars("aaAb", 'a', 0), 3},
        {"leading run exact", CStringCountConsecutiveChars("aaAb", 'a', 1), 2},
        {"count strings", CStringCountStrings("aaaa", "aa", 1), PascalStringCountStrings(aaaa, aa, 1)},
        {"count strings non-overlapping", CStringCountStrings("abababa", "aba", 1),
         PascalStringCountStrings(abababa, aba, 1)},
        {"count strings empty pattern", CStringCountStrings("aaaa", "", 1), PascalStringCountStrings(aaaa, empty, 1)},
        {"count strings folded", CStringCountStrings("AaAa", "aa", 0), 2},
    };
    // expected matches cases by position, so a new row needs an entry at the same index. The
    // assertion below catches a missing entry but not a swapped one.
    const uint32_t expected[] = {3, 3, 0, 3, 3, 0, 3, 0, 2, 3, 2, 2, 2, 0, 2};
    static_assert(sizeof expected / sizeof expected[0] == sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(cases[i].c, expected[i]) << cases[i].name;
        EXPECT_EQ(cases[i].p, expected[i]) << cases[i].name;
    }
    EXPECT_EQ(PascalStringCountConsecutiveChars(aaaa, 'a', 1), 4u);
    EXPECT_EQ(CStringCountChars(nullptr, 'a', 1), 0u);
}

TEST(StringSearch, SetMembership)
{
    PStr set = P("aeiou");
    EXPECT_EQ(CStringSetContainsChar("aeiou", 'E', 0), 1);
    EXPECT_EQ(CStringSetContainsChar("aeiou", 'E', 1), 0);
    EXPECT_EQ(PascalStringSetContainsChar(set, 'u', 1), 1);
    EXPECT_EQ(PascalStringSetContainsChar(set, 'y', 0), 0);
    EXPECT_EQ(CStringSetContainsChar("", 'a', 0), 0);
    EXPECT_EQ(CStringSetContainsChar(nullptr, 'a', 0), 0);
}

// ---------------------------------------------------------------------------
// Memory blocks
// ---------------------------------------------------------------------------

TEST(StringSearch, Memmem)
{
    // The counts are passed explicitly because a NUL would end a string scan: the bytes are a b 0
    // c a b 0 c d.
    const char hay[] = "ab\0cab\0cd"; // embedded NULs: 9 bytes
    EXPECT_EQ(At(korvane::memmem(hay, 9, "\0c", 2), hay), 2);
    EXPECT_EQ(At(korvane::memmem(hay, 9, "cd", 2), hay), 7); // at the very end
    EXPECT_EQ(At(korvane::memmem(hay, 9, "ab", 2), hay), 0);
    EXPECT_EQ(korvane::memmem(hay, 9, "ce", 2), nullptr);
    // An empty needle is a miss here, unlike in stristr below, which returns the text.
    EXPECT_EQ(korvane::memmem(hay, 9, "ab", 0), nullptr);
    EXPECT_EQ(korvane::memmem(hay, 1, "ab", 2), nullptr);
    EXPECT_EQ(korvane::memmem(hay, 8, "cd", 2), nullptr); // would run past the haystack count
}

TEST(StringSearch, ReverseAndCaseInsensitiveStrstr)
{
    const char* abab = "abab";
    EXPECT_EQ(At(korvane::strrstr(abab, "ab"), abab), 2);
    const char* aaa = "aaa";
    // Matches are stepped over without overlap from the left: aa is found at 0, one a is left, so
    // 0 is also the last match.
    EXPECT_EQ(At(korvane::strrstr(aaa, "aa"), aaa), 0);
    EXPECT_EQ(korvane::strrstr(abab, ""), nullptr);
    EXPECT_EQ(korvane::strrstr(abab, "x"), nullptr);

    const char* text = "Some MP3 File";
    EXPECT_EQ(At(korvane::stristr(text, "mp3 f"), text), 5);
    EXPECT_EQ(korvane::stristr(text, "mp4"), nullptr);
    EXPECT_EQ(korvane::stristr(text, ""), text);
    EXPECT_EQ(korvane::stristr(text, nullptr), text);
}

TEST(StringSearch, MemicmpAndMemiequal)
{
    // The result is a sign, and 0 means equal, whereas memiequal below returns 1 for equal.
    EXPECT_EQ(korvane::memicmp("ABC", "abd", 3), -1);
    EXPECT_EQ(korvane::memicmp("abd", "ABC", 3), 1);
    EXPECT_EQ(korvane::memicmp("ABC", "abc", 3), 0);
    // The shared NUL ends the comparison, so x and y behind it are not reached although the count
    // is 4.
    EXPECT_EQ(korvane::memicmp("ab\0x", "AB\0y", 4), 0); // both end together
    EXPECT_EQ(korvane::memicmp("\x80", "a", 1), -1);     // signed bytes: 0x80 is below 'a'
    EXPECT_EQ(korvane::memicmp("a", "b", 0), 0);

    EXPECT_EQ(korvane::memiequal("Abc", 3, "aBC", 3), 1);
    EXPECT_EQ(korvane::memiequal("Abc", 3, "aBC", 2), 0);
    EXPECT_EQ(korvane::memiequal("", 0, "", 0), 1);
    EXPECT_EQ(korvane::memiequal("\x8E", 1, "\x83", 1), 0);
}

// ---------------------------------------------------------------------------
// Mac Roman comparison and the searches built on it
// ---------------------------------------------------------------------------

TEST(StringSearch, MacRomanCaseAndAccents)
{
    using namespace korvane::macroman;
    // Mapping case keeps the accent, and a byte with no counterpart comes back unchanged.
    EXPECT_EQ(ToUpper('a'), 'A');
    EXPECT_EQ(ToUpper(0x8E), 0x83); // e-acute
    EXPECT_EQ(ToLower(0x83), 0x8E);
    EXPECT_EQ(ToUpper(0xBE), 0xAE); // ae
    EXPECT_EQ(ToUpper(0xD8), 0xD9); // y-diaeresis
    EXPECT_EQ(ToUpper(0xA7), 0xA7); // sharp s has no capital
    // Removing an accent keeps the case: 0x8E gives a small e and 0x81 a capital A.
    EXPECT_EQ(StripDiacritic(0x8E), 'e');
    EXPECT_EQ(StripDiacritic(0x81), 'A');
    EXPECT_EQ(StripDiacritic(0xAD), 0xAD); // not-equal sign is no letter
    EXPECT_TRUE(IsLetter(0x8E));
    EXPECT_FALSE(IsLetter(0xA5));
    for (int c = 0; c < 256; ++c) {
        // Every mapping is a round trip.
        if (ToUpper(uint8_t(c)) != c) {
            // This fails if two small letters share a capital, since the way back can lead to only
            // one of them.
            EXPECT_EQ(ToLower(ToUpper(uint8_t(c))), c) << c;
        }
        if (ToLower(uint8_t(c)) != c) {
            EXPECT_EQ(ToUpper(ToLower(uint8_t(c))), c) << c;
        }
    }
}

TEST(StringSearch, MacRomanCompareAndIdentical)
{
    using namespace korvane::macroman;
    // compare is an order of -1, 0 or 1; identical is 0 for a match ignoring case and 1 otherwise,
    // so 0 means a match in both.
    struct Case {
        const char* a;
        const char* b;
        int compare;
        int identical;
    };
    // Case only breaks a tie: abc and ABC are identical, yet compare puts the capitals first. An
    // accent breaks ties too, but still makes two texts not identical.
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "ABC", 1, 0}, // equal but for case: only equal ignoring it
        {"abc", "abd", -1, 1},
        {"ab", "abc", -1, 1},
        {"\x8E"
         "cole",
         "ecole", 1, 1}, // e-acute sorts with e, after the plain letter
        {"\x8E"
         "cole",
         "fcole", -1, 1}, // ... and before f
        {"\x8E"
         "T\x8E",
         "\x83t\x83", 1, 0}, // accented letters ignore case too
        {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareText(c.a, c.b, uint32_t(strlen(c.a)), uint32_t(strlen(c.b))), c.compare) << c.a << c.b;
        // Swapping the arguments must flip the sign, or the order would contradict itself when
        // used for sorting.
        EXPECT_EQ(CompareText(c.b, c.a, uint32_t(strlen(c.b)), uint32_t(strlen(c.a))), -c.compare) << c.a << c.b;
        EXPECT_EQ(IdenticalText(c.a, c.b, uint32_t(strlen(c.a)), uint32_t(strlen(c.b))), c.identical) << c.a << c.b;
    }
}

TEST(StringSearch, SearchText)
{
    const char* text = "One two TWO";
    const uint16_t n = uint16_t(strlen(text));
    EXPECT_EQ(SearchText(text, n, "TWO", 3, 0, 1), 8); // exact
    EXPECT_EQ(SearchText(text, n, "TWO", 3, 0, 0), 4); // ignoring case
    // The result counts from the beginning of the text, not from the start argument: starting at 5
    // still gives 8.
    EXPECT_EQ(SearchText(text, n, "TWO", 3, 5, 0), 8);
    EXPECT_EQ(SearchText(text, n, "TWO", 3, -7, 0), 4); // a negative start is 0
    EXPECT_EQ(SearchText(text, n, "TWO", 3, 9, 0), -1); // no longer fits
    EXPECT_EQ(SearchText(text, n, "TWO", 3, n, 0), -1);
    EXPECT_EQ(SearchText(text, n, "three", 5, 0, 0), -1);
    EXPECT_EQ(SearchText(text, n, "", 0, 2, 1), 2);
}

TEST(StringSearch, FindStringExtension)
{
    struct Case {
        const char* name;
        const char* extension;
        Boolean expected;
    };
    // The extension is compared with the end of the name and needs no dot: 0x8E matches the final
    // 0x83, its capital. A name shorter than the extension fails, and an empty extension matches.
    const Case cases[] = {
        {"song.mp3", ".mp3", 1}, {"SONG.MP3", ".mp3", 1}, {"song.mp3", ".mp4", 0},
        {"mp3", ".mp3", 0},      {"song.mp3", "", 1},     {"caf\x83", "\x8E", 1},
    };
    for (const Case& c : cases) {
        PStr name = P(c.name), extension = P(c.extension);
        EXPECT_EQ(FindStringExtension(name, extension), c.expected) << c.name << " " << c.extension;
    }
}

} // namespace
