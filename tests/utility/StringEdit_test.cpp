/*
 * Checks in-place edits on two string layouts: Pascal strings, whose first byte is the length, and
 * NUL-terminated C strings. Many tests walk a table: each row is copied into a fresh buffer, the
 * function edits it, and the return value and the remaining text are compared with the row. The
 * fresh copy keeps one row's edit from reaching the next. Some rows drive the C and the Pascal
 * version with the same data, so the two must agree.
 */
#include "utility/StringEdit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Room for a length byte and 255 characters, the most that byte can count.
struct PStr {
    unsigned char b[256];
    operator unsigned char*() { return b; }
};

// Text is cut at 255 characters, and the copy uses the stored length, so the two agree: 300
// characters give length 255 and 255 copied bytes.
PStr P(const std::string& s)
{
    PStr p{};
    p.b[0] = static_cast<unsigned char>(s.size() > 255 ? 255 : s.size());
    memcpy(p.b + 1, s.data(), p.b[0]);
    return p;
}

std::string S(const unsigned char* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// ---------------------------------------------------------------------------
// Removing
// ---------------------------------------------------------------------------

TEST(StringEdit, RemoveCharsSetsAndStrings)
{
    // removed counts characters in the char and set tables but whole matches in the string table:
    // taking ab twice out of abXYabXY gives 2, not 4.
    struct Case {
        const char* name;
        const char* text;
        const char* arg;
        Boolean caseSensitive;
        Boolean all;
        const char* expected;
        uint32_t removed;
    };
    // Char: arg[0]; set / string: arg.
    const Case chars[] = {
        {"first", "banana", "a", 1, 0, "bnana", 1},   {"all", "banana", "a", 1, 1, "bnn", 3},
        {"folded", "bAnAna", "a", 0, 1, "bnn", 3},    {"exact", "bAnAna", "a", 1, 1, "bAnAn", 1},
        {"absent", "banana", "z", 1, 1, "banana", 0}, {"zero byte", "banana", "", 1, 1, "banana", 0},
    };
    for (const Case& c : chars) {
        std::string cs = c.text;
        // The edit leaves size() of the std::string stale, so the result is read up to its
        // terminator. An empty arg passes byte 0, which must not match that terminator.
        EXPECT_EQ(CStringRemoveChar(cs.data(), uint8_t(c.arg[0]), c.caseSensitive, c.all), c.removed) << c.name;
        EXPECT_STREQ(cs.c_str(), c.expected) << c.name;
        PStr ps = P(c.text);
        EXPECT_EQ(PascalStringRemoveChar(ps, uint8_t(c.arg[0]), c.caseSensitive, c.all), c.removed) << c.name;
        EXPECT_EQ(S(ps), c.expected) << c.name;
    }

    // With all off, c first turns abcabc into ababc, then a turns that into babc.
    const Case sets[] = {
        {"first of each", "abcabc", "ca", 1, 0, "babc", 2}, // RemoveChar once per set character
        {"all of each", "abcabc", "ca", 1, 1, "bb", 4},
        {"folded", "ABCabc", "ca", 0, 1, "Bb", 4},
        {"empty set", "abc", "", 1, 1, "abc", 0},
    };
    for (const Case& c : sets) {
        std::string cs = c.text;
        EXPECT_EQ(CStringRemoveSet(cs.data(), c.arg, c.caseSensitive, c.all), c.removed) << c.name;
        EXPECT_STREQ(cs.c_str(), c.expected) << c.name;
        PStr ps = P(c.text), set = P(c.arg);
        EXPECT_EQ(PascalStringRemoveSet(ps, set, c.caseSensitive, c.all), c.removed) << c.name;
        EXPECT_EQ(S(ps), c.expected) << c.name;
    }

    // The joined result is not searched again: taking the middle ab out of aabb brings a new ab
    // together, which stays.
    const Case strings[] = {
        {"first", "abXYabXY", "ab", 1, 0, "XYabXY", 1}, {"all", "abXYabXY", "ab", 1, 1, "XYXY", 2},
        {"non-overlapping", "aaaa", "aa", 1, 1, "", 2}, {"no new match across the seam", "aabb", "ab", 1, 1, "ab", 1},
        {"folded", "ABxab", "ab", 0, 1, "x", 2},        {"exact", "ABxab", "ab", 1, 1, "ABx", 1},
        {"empty pattern", "abc", "", 1, 1, "abc", 0},   {"empty string", "", "a", 1, 1, "", 0},
    };
    for (const Case& c : strings) {
        std::string cs = c.text;
        EXPECT_EQ(CStringRemoveString(cs.data(), c.arg, c.caseSensitive, c.all), c.removed) << c.name;
        EXPECT_STREQ(cs.c_str(), c.expected) << c.name;
        PStr ps = P(c.text), pattern = P(c.arg);
        EXPECT_EQ(PascalStringRemoveString(ps, pattern, c.caseSensitive, c.all), c.removed) << c.name;
        EXPECT_EQ(S(ps), c.expected) << c.name;
    }
}

TEST(StringEdit, RemoveNotSet)
{
    std::string cs = "a1b2C3";
    EXPECT_EQ(CStringRemoveNotSet(cs.data(), "0123456789", 1), 3u);
    EXPECT_STREQ(cs.c_str(), "123");
    // The set lists what to keep. Ignoring case, C survives and three digits go; exact case
    // removes C as well, which makes four.
    PStr ps = P("a1b2C3"), set = P("abc");
    EXPECT_EQ(PascalStringRemoveNotSet(ps, set, 0), 3u);
    EXPECT_EQ(S(ps), "abC");
    ps = P("a1b2C3");
    EXPECT_EQ(PascalStringRemoveNotSet(ps, set, 1), 4u);
    EXPECT_EQ(S(ps), "ab");
}

TEST(StringEdit, RemovePascalStringByRule)
{
    // Only the first match goes, so result is a yes or no. The wildcard (*) takes the shortest
    // span, (1), and leaves (2).
    struct Case {
        const char* text;
        const char* pattern;
        Boolean caseSensitive;
        Boolean wildcard;
        const char* expected;
        Boolean result;
    };
    const Case cases[] = {
        {"Track 01 - Song", " - ", 1, 0, "Track 01Song", 1},
        {"ABCabc", "abc", 1, 0, "ABC", 1},
        {"ABCabc", "abc", 0, 0, "abc", 1},
        {"x(1)y(2)", "(*)", 1, 1, "xy(2)", 1},
        {"X(A)", "(a)", 0, 1, "X", 1},
        {"X(A)", "(a)", 1, 1, "X(A)", 0},
        {"abc", "", 1, 0, "abc", 0},
        {"ab", "abc", 1, 0, "ab", 0},
    };
    for (const Case& c : cases) {
        PStr ps = P(c.text), pattern = P(c.pattern);
        EXPECT_EQ(RemovePascalString(ps, pattern, c.caseSensitive, c.wildcard), c.result) << c.text << c.pattern;
        EXPECT_EQ(S(ps), c.expected) << c.text << c.pattern;
    }
}

// ---------------------------------------------------------------------------
// Deleting by position
// ---------------------------------------------------------------------------

TEST(StringEdit, DeleteCharCount)
{
    struct Case {
        uint32_t count;
        Boolean fromStart;
        uint32_t offset;
        const char* expected;
        uint32_t deleted;
    };
    // offset skips characters from the chosen end. A count above the length is refused, so 7
    // deletes nothing, but one that overruns only because of the offset is clipped: 4 at offset 4
    // removes ef and reports 2.
    const Case cases[] = {
        {2, 0, 1, "abcf", 2},   {2, 1, 1, "adef", 2},   {7, 1, 0, "abcdef", 0},
        {2, 1, 6, "abcdef", 0}, {4, 1, 4, "abcd", 2}, // cut at the end
        {4, 0, 4, "cdef", 2},                         // cut at the start
        {6, 1, 0, "", 6},       {0, 1, 0, "abcdef", 0},
    };
    for (const Case& c : cases) {
        PStr ps = P("abcdef");
        EXPECT_EQ(PascalStringDeleteCharCount(ps, c.count, c.fromStart, c.offset), c.deleted)
            << c.count << c.fromStart << c.offset;
        EXPECT_EQ(S(ps), c.expected);
        std::string cs = "abcdef";
        EXPECT_EQ(CStringDeleteCharCount(cs.data(), c.count, c.fromStart, c.offset), c.deleted);
        EXPECT_STREQ(cs.c_str(), c.expected);
    }
    PStr empty = P("");
    EXPECT_EQ(PascalStringDeleteCharCount(empty, 0, 1, 0), 0u);
}

TEST(StringEdit, DeleteNumbers)
{
    // The calls build on one another: leading 12, trailing 56, then inner 34, after which a
    // further call must report 0.
    PStr ps = P("12ab34cd56");
    EXPECT_EQ(PascalStringDeleteLeadingNumbers(ps), 2u);
    EXPECT_EQ(S(ps), "ab34cd56");
    EXPECT_EQ(PascalStringDeleteTrailingNumbers(ps), 2u);
    EXPECT_EQ(S(ps), "ab34cd");
    EXPECT_EQ(PascalStringDeleteNumbers(ps), 2u);
    EXPECT_EQ(S(ps), "abcd");
    EXPECT_EQ(PascalStringDeleteNumbers(ps), 0u);
    EXPECT_EQ(S(ps), "abcd");
}

TEST(StringEdit, RemoveStringByPosition)
{
    // where selects the front (1), the end (2), an offset from the front (3) or an offset from the
    // end (4).
    struct Case {
        int32_t count;
        int32_t where;
        int32_t offset;
        const char* expected;
        Boolean result;
    };
    // With where 4 and offset 1, f is skipped and de removed. A negative offset counts as 0 for
    // where 3 but is refused for where 4.
    const Case cases[] = {
        {2, 4, 1, "abcf", 1},   {2, 1, 0, "cdef", 1},    {2, 2, 0, "abcd", 1},
        {2, 3, 1, "adef", 1},   {2, 3, -5, "cdef", 1},                           // a negative offset is the front
        {4, 3, 4, "abcd", 1},                                                    // cut at the end
        {2, 3, 6, "abcdef", 0}, {5, 4, 3, "def", 1},                             // cut at the front
        {2, 4, 6, "abcdef", 0}, {2, 4, -1, "abcdef", 0}, {6, 1, 0, "abcdef", 0}, // count >= length
        {0, 1, 0, "abcdef", 0}, {2, 5, 0, "abcdef", 0},
    };
    for (const Case& c : cases) {
        PStr ps = P("abcdef");
        // The third argument, 2, selects deletion by position, which needs no pattern, hence the
        // null.
        EXPECT_EQ(RemoveString(ps, nullptr, 2, c.count, c.where, c.offset, 1, 0, 0), c.result)
            << c.count << " " << c.where << " " << c.offset;
        EXPECT_EQ(S(ps), c.expected) << c.count << " " << c.where << " " << c.offset;
    }
    PStr ps = P("abcdef");
    EXPECT_EQ(RemoveString(ps, nullptr, 3, 2, 1, 0, 1, 0, 0), 0);
}

TEST(StringEdit, RemoveStringByPattern)
{
    PStr ps = P("a-b-c"), dash = P("-");
    // With 1 as third argument the pattern decides. Both dashes go in one call, so the repeat
    // finds none.
    EXPECT_EQ(RemoveString(ps, dash, 1, 0, 0, 0, 1, 1, 0), 1);
    EXPECT_EQ(S(ps), "abc");
    EXPECT_EQ(RemoveString(ps, dash, 1, 0, 0, 0, 1, 1, 0), 0);
}

// ---------------------------------------------------------------------------
// Replacing
// ---------------------------------------------------------------------------

TEST(StringEdit, SearchReplaceString)
{
    // start is zero-based, so 1 spares the first character; max limits the length of the result,
    // not the number of replacements.
    struct Case {
        const char* name;
        const char* text;
        const char* find;
        const char* replacement;
        int32_t start;
        Boolean caseSensitive;
        Boolean all;
        Boolean wildcard;
        int32_t max;
        const char* expected;
        Boolean result;
    };
    // The search resumes behind inserted text, so replacing a with aa ends after three steps. With
    // max 4, one step gives aaaa and the next would make five, so it stops, still returning 1.
    // Wildcards take the shortest match, hence X X rather than one X.
    const Case cases[] = {
        {"grows without looping", "aaa", "a", "aa", 0, 1, 1, 0, 255, "aaaaaa", 1},
        {"stops at the maximum", "aaa", "a", "aa", 0, 1, 1, 0, 4, "aaaa", 1},
        {"first only", "aaa", "a", "b", 0, 1, 0, 0, 255, "baa", 1},
        {"from start", "aaa", "a", "b", 1, 1, 1, 0, 255, "abb", 1},
        {"negative start", "aaa", "a", "b", -3, 1, 0, 0, 255, "baa", 1},
        {"start past length", "aaa", "a", "b", 4, 1, 1, 0, 255, "aaa", 0},
        {"start past maximum", "aaa", "a", "b", 2, 1, 1, 0, 1, "aaa", 0},
        {"exact", "Cat cat", "cat", "dog", 0, 1, 1, 0, 255, "Cat dog", 1},
        {"ignoring case", "Cat cat", "cat", "dog", 0, 0, 1, 0, 255, "dog dog", 1},
        {"accented letters ignore case", "CAF\x83", "caf\x8E", "x", 0, 0, 1, 0, 255, "x", 1},
        {"accents still count", "CAFE", "caf\x8E", "x", 0, 0, 1, 0, 255, "CAFE", 0},
        {"wildcard", "a1b a2b", "a*b", "X", 0, 1, 1, 1, 255, "X X", 1},
        {"wildcard folded", "A1B", "a*b", "X", 0, 0, 1, 1, 255, "X", 1},
        {"wildcard exact", "A1B", "a*b", "X", 0, 1, 1, 1, 255, "A1B", 0},
        {"shrinking", "one two one", "one", "1", 0, 1, 1, 0, 255, "1 two 1", 1},
        {"to nothing", "abab", "ab", "", 0, 1, 1, 0, 255, "", 1},
        {"no match", "abc", "x", "y", 0, 1, 1, 0, 255, "abc", 0},
        {"empty find", "abc", "", "y", 0, 1, 1, 0, 255, "abc", 0},
        {"empty string", "", "a", "y", 0, 1, 1, 0, 255, "", 0},
    };
    for (const Case& c : cases) {
        PStr ps = P(c.text), find = P(c.find), replacement = P(c.replacement);
        EXPECT_EQ(SearchReplaceString(ps, find, replacement, c.start, c.caseSensitive, c.all, c.wildcard, c.max),
                  c.result)
            << c.name;
        EXPECT_EQ(S(ps), c.expected) << c.name;
    }
}

TEST(StringEdit, SearchReplaceNeverPasses255)
{
    PStr ps = P(std::string(200, 'a')), find = P("a"), replacement = P("bb");
    // The length byte caps the limit of 1000 at 255. Each step adds one character, so 55 steps
    // take 200 to 255: 110 b's, then the 145 a's not reached.
    EXPECT_EQ(SearchReplaceString(ps, find, replacement, 0, 1, 1, 0, 1000), 1);
    EXPECT_LE(ps.b[0], 255);
    EXPECT_EQ(S(ps), std::string(110, 'b') + std::string(145, 'a'));
    // The string's own text may be the find text.
    PStr self = P("abcabc");
    // Find and target share a buffer, so editing must not destroy the find text before it has been
    // used.
    EXPECT_EQ(SearchReplaceString(self, self, P("x"), 0, 1, 1, 0, 255), 1);
    EXPECT_EQ(S(self), "x");
}

TEST(StringEdit, PlaceHoldersAndUnprintables)
{
    PStr ps = P("Copy ^1 to ^2"), a = P("a"), b = P("b");
    ReplaceStringPlaceHolders(ps, a, b, nullptr, nullptr);
    EXPECT_EQ(S(ps), "Copy a to b");
    // Each marker is replaced once, so the second ^1 stays. An empty replacement deletes its
    // marker, while a null one leaves ^4 alone.
    PStr repeated = P("^1^1^3^4"), x = P("x"), empty = P("");
    ReplaceStringPlaceHolders(repeated, x, x, empty, nullptr);
    EXPECT_EQ(S(repeated), "x^1^4");
    ReplaceStringPlaceHolders(nullptr, x, x, x, x);

    // The literal is split because a hex escape swallows following hex digits, and c is one.
    PStr odd = P("a\tb\x8E"
                 "c\x7F");
    ReplaceNonPrintableCharsInString(odd, '?');
    EXPECT_EQ(S(odd), "a?b?c?");
    PStr strip = P("\x01"
                   "a\tb\x8E"
                   "c ");
    EXPECT_EQ(StripNonPrintableCharsFromString(strip), strip.b);
    EXPECT_EQ(S(strip), "abc ");
}

// ---------------------------------------------------------------------------
// Names and articles
// ---------------------------------------------------------------------------

TEST(StringEdit, StripStringExtension)
{
    struct Case {
        const char* text;
        const char* extension;
        const char* expected;
        Boolean result;
    };
    // An empty extension cuts at the first dot past the leading character: a.b.c gives a, .a.b
    // gives .a. A given one must match the end, ignoring case.
    const Case cases[] = {
        {"a.b.c", "", "a", 1},           {"song.mp3", ".mp3", "song", 1},
        {"SONG.MP3", ".mp3", "SONG", 1}, {".hidden", "", ".hidden", 0},
        {".a.b", "", ".a", 1},           {"song.mp3", ".mp4", "song.mp3", 0},
        {"plain", "", "plain", 0},       {"", "", "", 0},
    };
    for (const Case& c : cases) {
        PStr ps = P(c.text), extension = P(c.extension);
        EXPECT_EQ(StripStringExtension(ps, extension), c.result) << c.text;
        EXPECT_EQ(S(ps), c.expected) << c.text;
    }
}

TEST(StringEdit, RearrangeArticle)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // An article moves only when whitespace and more text follow it; otherwise even outer blanks
    // stay. When it moves, outer blanks go and its capitals are kept.
    const Case cases[] = {
        {"The Quiet Rooms", "Quiet Rooms, The"},
        {"  an apple pie ", "apple pie, an"},
        {"A\tB", "B, A"},
        {"THE end", "end, THE"},
        {"Anthem", "Anthem"},
        {"Theory of it", "Theory of it"},
        {"The", "The"}, // an article alone stays
        {" the  ", " the  "},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[64];
        memset(out, 'Z', sizeof out);
        RearrangeArticle(c.text, out);
        EXPECT_STREQ(out, c.expected) << c.text;
        // In place.
        char buffer[64];
        strcpy(buffer, c.text);
        // The article must not be overwritten by the text that moves to the front before it has
        // been placed at the end.
        RearrangeArticle(buffer, buffer);
        EXPECT_STREQ(buffer, c.expected) << c.text;
    }
    // The result is one longer than the source; a sized destination clips.
    char small[10];
    // The size includes the terminator: the full result has ten characters, so 10 bytes lose the e
    // and 11 hold it whole.
    RearrangeArticle("The Quiet", small, sizeof small);
    EXPECT_STREQ(small, "Quiet, Th");
    char exact[11];
    RearrangeArticle("The Quiet", exact, sizeof exact);
    EXPECT_STREQ(exact, "Quiet, The");
}

TEST(StringEdit, PStringRearrangeArticle)
{
    PStr ps = P("The Who");
    EXPECT_EQ(PStringRearrangeArticle(ps), 8u);
    EXPECT_EQ(S(ps), "Who, The");
    // A full string grows by one and keeps 255 characters.
    const std::string name = "The " + std::string(251, 'x');
    // The result would need 256 characters. The 251 x's stay and four of the five suffix
    // characters fit.
    PStr full = P(name);
    EXPECT_EQ(PStringRearrangeArticle(full), 255u);
    std::string clipped(251, 'x');
    clipped += ", Th";
    EXPECT_EQ(S(full), clipped);
}

TEST(StringEdit, TruncateString)
{
    // Mode 1 builds a name of up to eight characters plus an extension of up to three, and max, 0
    // in those rows, does not shorten it. Mode 2 cuts to max; mode 3 changes nothing. Vowels go
    // before the cut: Hello World becomes Hll Wrld, then Hll W.
    struct Case {
        const char* text;
        int32_t mode;
        Boolean vowels;
        uint32_t max;
        const char* expected;
        Boolean result;
    };
    // Without a dot, blanks go, at most eleven characters are kept and the last three become the
    // extension: Readme gives Rea.dme, and the sixteen-letter row ends in ijk, not nop.
    const Case cases[] = {
        {"My Song Title.mpeg", 1, 0, 0, "MySongTi.mpe", 1},
        {"Read me", 1, 0, 0, "Rea.dme", 1},
        {"Read me.txt", 1, 1, 0, "Rdm.txt", 1},
        {"abc", 1, 0, 0, "abc", 0},
        {"a b", 1, 0, 0, "ab", 1},
        {"abc.", 1, 0, 0, "abc", 1}, // a trailing dot goes, no extension
        {"abcdefghijklmnop", 1, 0, 0, "abcdefgh.ijk", 1},
        {"abcd.e", 1, 0, 0, "abcd.e", 1},    // unchanged, but built with a dot
        {"x.tar.gz", 1, 0, 0, "xtar.gz", 1}, // the last dot starts the extension
        {".profile", 1, 0, 0, ".pro", 1},
        {"Hello World", 2, 0, 5, "Hello", 1},
        {"Hello World", 2, 1, 5, "Hll W", 1},
        {"Hi", 2, 0, 5, "Hi", 0},
        {"Hi", 3, 0, 1, "Hi", 0},
    };
    for (const Case& c : cases) {
        PStr ps = P(c.text);
        EXPECT_EQ(TruncateString(ps, c.mode, c.vowels, c.max), c.result) << c.text;
        EXPECT_EQ(S(ps), c.expected) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Case styles
// ---------------------------------------------------------------------------

TEST(StringEdit, ChangeStringCase)
{
    // Style 5 raises the first letter and leaves the rest, while 6 also lowers the rest. Style 8
    // alternates, starting small.
    struct Case {
        int32_t style;
        const char* text;
        const char* expected;
    };
    // Style 10 capitalizes words made only of Roman numeral letters, so civil becomes CIVIL just
    // like xiv. An apostrophe starts no new word, but a hyphen does in style 9.
    const Case cases[] = {
        {6, "hELLO wORLD", "Hello world"},
        {1, "abc caf\x8E", "ABC CAF\x83"},
        {2, "ABC CAF\x83", "abc caf\x8E"},
        {3, "the END of (it) don't stop", "The End Of (It) Don't Stop"},
        {3,
         "\x8E"
         "cole caf\x8E",
         "\x83"
         "cole Caf\x8E"},
        {3, "3rd time", "3rd Time"},
        {5, "hELLO", "HELLO"},
        {8, "hello", "hElLo"},
        {8, "HELLO", "hElLo"},
        {9, "the end of it", "The End Of It"},
        {9, "don't STOP-me now", "Don't Stop-Me Now"},
        {9,
         "caf\x8E"
         "s \x8E"
         "t\x8E",
         "Caf\x8E"
         "s \x83"
         "t\x8E"}, // accented letters are letters
        {10, "louis xiv and civil", "Louis XIV And CIVIL"},
        {0, "hELLO", "hELLO"},
        {4, "hELLO", "hELLO"},
        {7, "hELLO", "hELLO"},
        {11, "hELLO", "hELLO"},
    };
    for (const Case& c : cases) {
        PStr ps = P(c.text);
        ChangeStringCase(ps, c.style);
        EXPECT_EQ(S(ps), c.expected) << "style " << c.style << ": " << c.text;
    }
    PStr empty = P("");
    ChangeStringCase(empty, 6);
    EXPECT_EQ(S(empty), "");
}

} // namespace
