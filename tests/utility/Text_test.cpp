/*
 * Checks the counted-text routines: searching, comparing, tokenizing, replacing, filtering and
 * trimming bytes given by pointer and length. Most tests run a table of literals and compare the
 * returned pointer as an offset, together with the counts written through out parameters, which
 * are often preset to 99 so that a missing write shows. Two routines carry state from call to
 * call: the partial search through the caller's carry, and the mutable tokenizer without the
 * caller's help, so the order of their calls matters. The replace tests work on handles whose
 * blocks may move or fail to grow, and dispose of them afterwards.
 */
#include "utility/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "utility/Memory.h"

namespace
{

// Counts up to the first NUL, so texts with a NUL inside pass their count by hand instead.
uint32_t Len(const char* s)
{
    return uint32_t(strlen(s));
}

// Offset of p in text, or -1 for NULL.
long At(const char* p, const char* text)
{
    // Turning pointers into offsets lets one table column hold both hits and misses; -1 can't be
    // mistaken for a hit, as those start at 0.
    return p ? long(p - text) : -1;
}

// Reads by the handle's size, since the bytes carry no NUL. The block address is fetched anew on
// each use, because a replacement may have moved the block.
std::string HandleText(Handle h)
{
    return std::string(*h, size_t(GetHandleSize(h)));
}

// Copies the bytes without a NUL into a new handle, which the caller must give to DisposeHandle.
// It uses EXPECT because ASSERT returns without a value and does not compile in a function that
// has to return one.
Handle MakeHandle(const std::string& s)
{
    Handle h = nullptr;
    EXPECT_EQ(PtrToAnyHand(s.data(), &h, Size(s.size())), noErr);
    return h;
}

// ---------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------

TEST(TextSearch, PatternSearchesTable)
{
    using Fn = char* (*)(const void*, uint32_t, const void*, uint32_t, Boolean);
    // One signature fits all these searches, so a row can name the function it runs. The flag
    // turns case folding off when it is 1.
    struct Case {
        const char* name;
        Fn fn;
        const char* text;
        const char* pattern;
        Boolean caseSensitive;
        long expected;
    };
    const Case cases[] = {
        {"search miss", TextSearch, "xxabx", "abc", 1, -1},
        {"search hit", TextSearch, "xxabcx", "abc", 1, 2},
        {"pattern longer than text", TextSearch, "ab", "abc", 1, -1},
        {"overlapping candidate", TextSearch, "aaab", "aab", 1, 1},
        {"case-insensitive", TextSearch, "file:///", "FILE", 0, 0},
        {"case-sensitive refuses", TextSearch, "file:///", "FILE", 1, -1},
        {"0xC9 folds to itself", TextSearch, "a\xC9", "\xC9", 0, 1},
        {"0xE9 is not 0xC9", TextSearch, "a\xE9", "\xC9", 0, -1},
        {"empty pattern", TextSearch, "abc", "", 1, -1},
        {"begins", TextBeginsWith, "file://x", "file:", 1, 0},
        {"begins miss", TextBeginsWith, "xfile:", "file:", 1, -1},
        {"ends ci", TextEndsWith, "a.mp3", ".MP3", 0, 1},
        {"ends cs miss", TextEndsWith, "a.mp3", ".MP3", 1, -1},
        {"exactly", TextIsExactly, "Date", "date", 0, 0},
        {"exactly differing counts", TextIsExactly, "Dates", "date", 0, -1},
        {"second name contains", SearchTextContains, "xxabcx", "abc", 1, 2},
        {"second name begins", SearchTextBeginsWith, "file://x", "file:", 1, 0},
        {"second name ends", SearchTextEndsWith, "a.mp3", ".MP3", 0, 1},
        {"second name exactly", SearchTextIsExactly, "abc", "abc", 1, 0},
        {"set search", TextSetSearch, "path/to:x", ":/", 1, 4},
        {"set search ci", TextSetSearch, "xyzA", "a", 0, 3},
        {"set search miss", TextSetSearch, "abc", "xyz", 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(At(c.fn(c.text, Len(c.text), c.pattern, Len(c.pattern), c.caseSensitive), c.text), c.expected)
            << c.name;
    }
    // A null text, a count of 0 and a null pattern each give a null result.
    EXPECT_EQ(TextSearch(nullptr, 3, "a", 1, 1), nullptr);
    EXPECT_EQ(TextSearch("abc", 0, "a", 1, 1), nullptr);
    EXPECT_EQ(TextSearch("abc", 3, nullptr, 1, 1), nullptr);
}

TEST(TextSearch, NulBytesAreOrdinary)
{
    const char text[] = {'a', 0, 'b', 0, 'c'};
    const char pattern[] = {0, 'c'};
    // The NUL at index 1 is followed by 'b' and is passed over; the one at index 3 is followed by
    // 'c' and matches.
    EXPECT_EQ(At(TextSearch(text, 5, pattern, 2, 1), text), 3);
    EXPECT_EQ(TextCountMatchingBytes(text, 5, 0, 1), 2u);
}

TEST(TextSearch, ByteSearchesAndSkippers)
{
    const char* t = "a/b/c";
    EXPECT_EQ(At(TextByteSearch(t, 5, '/', 1), t), 1);
    EXPECT_EQ(At(TextReverseByteSearch(t, 5, '/', 1), t), 3);
    EXPECT_EQ(At(TextByteSearch(t, 5, 'B', 0), t), 2);
    EXPECT_EQ(TextByteSearch(t, 5, 'B', 1), nullptr);
    EXPECT_EQ(TextReverseByteSearch(t, 0, 'a', 1), nullptr);

    // Count 0 means NUL-terminated for the six skippers only.
    const char* h = "Subject: x\r\nDate: today";
    // "Subject: x" and its CR LF take 12 bytes, so "Date" starts at 12 and ends before 16. The
    // token count of 0 has the token measured as well, which the next call shows by passing 4.
    EXPECT_EQ(At(SkipPastToken(h, 0, "Date", 0, 1), h), 16);
    EXPECT_EQ(At(SkipPastToken(h, 0, "Date", 4, 1), h), 16);
    EXPECT_EQ(At(SkipPastToken(h, Len(h), "date", 0, 0), h), 16);
    EXPECT_EQ(At(SkipToToken(h, 0, "Date", 0, 1), h), 12);
    EXPECT_EQ(SkipToToken(h, 0, "Missing", 0, 1), nullptr);
    // An empty token measures as 0 bytes and is not found, rather than found at the start.
    EXPECT_EQ(SkipToToken(h, 0, "", 0, 1), nullptr);
    EXPECT_EQ(At(SkipToChar(t, 0, '/', 1), t), 1);
    EXPECT_EQ(At(SkipPastChar(t, 0, '/', 1), t), 2);
    EXPECT_EQ(At(SkipToCharReverse(t, 0, '/', 1), t), 3);
    // The reverse form looks for the last slash, at 3, but still answers the byte after it in the
    // text, 4.
    EXPECT_EQ(At(SkipPastCharReverse(t, 0, '/', 1), t), 4);
    EXPECT_EQ(SkipPastChar(t, 0, ':', 1), nullptr);
    // An explicit count limits the skippers.
    EXPECT_EQ(SkipToChar(t, 1, '/', 1), nullptr);
    EXPECT_EQ(TextByteSearch(t, 0, 'a', 1), nullptr); // not a skipper: 0 is empty
}

TEST(TextSearch, Counting)
{
    // Counts the run at the start: two blanks and a tab, then 'x' ends it, so a blank further on
    // would not add to the 3.
    EXPECT_EQ(TextSetCountSearch("  \tx ", 5, " \t", 2, 1), 3u);
    EXPECT_EQ(TextSetCountSearch("aaa", 3, "a", 1, 1), 3u);
    EXPECT_EQ(TextSetCountSearch("AAb", 3, "a", 1, 0), 2u);
    EXPECT_EQ(TextNotSetCountSearch("name.ext", 8, ".", 1, 1), 4u);
    // Without a delimiter the run reaches the end and the whole count comes back, so a result
    // equal to the count means none was found.
    EXPECT_EQ(TextNotSetCountSearch("name", 4, ".", 1, 1), 4u);
    EXPECT_EQ(TextCountMatchingBytes("banana", 6, 'a', 1), 3u);
    EXPECT_EQ(TextCountMatchingBytes("bAnana", 6, 'a', 0), 3u);
    // The run ends at '1', so the zero at the end is left out; TextCountMatchingBytes would answer
    // 4 here.
    EXPECT_EQ(TextCountConsecutiveMatchingBytes("000120", 6, '0', 1), 3u);
    EXPECT_EQ(TextCountConsecutiveMatchingBytes("000", 3, '0', 1), 3u);
    EXPECT_EQ(TextSetCountSearch(nullptr, 3, "a", 1, 1), 0u);
    EXPECT_EQ(TextSetCountSearch("aaa", 3, "a", 0, 1), 0u);
}

// ---------------------------------------------------------------------------
// Comparing
// ---------------------------------------------------------------------------

TEST(TextCompare, ByteOrderAndLengths)
{
    // The result is the difference of the first bytes that differ, and a text that has ended
    // counts as 0: 0 - 'c'.
    EXPECT_EQ(TextCompare("ab", 2, "abc", 3, 1), -'c');
    EXPECT_EQ(TextCompare("abc", 3, "ab", 2, 1), 'c');
    EXPECT_EQ(TextCompare("abc", 3, "ABD", 3, 0), 'c' - 'd');
    EXPECT_EQ(TextCompare("ab", 2, "AB", 2, 0), 0);
    EXPECT_EQ(TextCompare("ab", 2, "AbC", 3, 0), -'c'); // the next byte is folded too
    EXPECT_GT(TextCompare("\xE9", 1, "a", 1, 1), 0);    // unsigned bytes
    EXPECT_EQ(TextCompare("", 0, "x", 1, 1), -'x');
    EXPECT_EQ(TextCompare("", 0, "", 0, 1), 0);
    // A null text gives 0 against "x", whereas the empty text above gives -'x'. A result of 0
    // therefore proves equality just for texts that are not null.
    EXPECT_EQ(TextCompare(nullptr, 0, "x", 1, 1), 0);
}

TEST(TextCompare, NaturalOrderTable)
{
    // Digit runs compare as numbers: 2 comes before 10 although the byte '2' is above '1'. Runs of
    // equal value are ordered by their leading zeros, fewer first, so x9, x09 and x009 stand in
    // that order. The result is exactly -1, 0 or 1, unlike the byte difference of TextCompare.
    struct Case {
        const char* a;
        const char* b;
        Boolean caseSensitive;
        int32_t expected;
    };
    const Case cases[] = {
        {"track2", "track10", 1, -1},
        {"track10", "track2", 1, 1},
        {"x9", "x09", 1, -1},
        {"x09", "x009", 1, -1},
        {"x09", "x9", 1, 1},
        {"x09a", "x9b", 1, 1}, // leading zeros decide before the letters
        {"abc", "ABD", 0, -1},
        {"abc", "ABC", 0, 0},
        {"abc", "ABC", 1, 1},
        {"a", "a1", 1, -1},
        {"a1", "a", 1, 1},
        {"", "", 1, 0},
        {"", "a", 1, -1},
        {"file0", "file00", 1, -1}, // a run of zeros keeps its last digit
        {"x0", "x0", 1, 0},
        {"v1.10", "v1.9", 1, 1},
        {"a2b3", "a2b03", 1, -1},
        {"a2b10", "a2b9", 1, 1},
        {"12", "12", 1, 0},
        {"1a", "a", 1, -1}, // '1' < 'a' as bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextCompareNatural(c.a, Len(c.a), c.b, Len(c.b), c.caseSensitive), c.expected)
            << c.a << " vs " << c.b;
}

// ---------------------------------------------------------------------------
// Block searches
// ---------------------------------------------------------------------------

TEST(TextBlockSearch, CompareRulesAndSearch)
{
    // The comparison is passed in as a function that answers 1 for a match. In these wildcard
    // rules a '*' in the pattern stands for exactly one byte, so pattern and candidate have the
    // same length.
    EXPECT_EQ(SearchTextBlock("abc", 3, "a*c", 3, 0, CompareWildcardTextBlock), 0);
    EXPECT_EQ(SearchTextBlock("axc", 3, "a*c", 3, 0, CompareWildcardTextBlock), 0);
    EXPECT_EQ(SearchTextBlock("zzaxc", 5, "a*c", 3, 0, CompareWildcardTextBlock), 2);
    EXPECT_EQ(SearchTextBlock("a*c", 3, "abc", 3, 0, CompareWildcardTextBlock), -1); // '*' only in the pattern
    EXPECT_EQ(SearchTextBlock("xxABC", 5, "abc", 3, 0, CompareIgnoreCaseTextBlock), 2);
    EXPECT_EQ(SearchTextBlock("xxABC", 5, "abc", 3, 0, CompareTextBlock), -1);
    // The search starts at 1 and so misses the "ab" at 0. The answer 2 counts from the start of
    // the text, not from the starting offset.
    EXPECT_EQ(SearchTextBlock("abab", 4, "ab", 2, 1, CompareTextBlock), 2);
    EXPECT_EQ(SearchTextBlock("xAyC", 4, "a*c", 3, 0, CompareWildcardIgnoreCaseTextBlock), 1);

    // The -1 conditions.
    EXPECT_EQ(SearchTextBlock("ab", 2, "abc", 3, 0, CompareTextBlock), -1);
    // A start equal to the count leaves nothing to search, even though the pattern would fit the
    // text.
    EXPECT_EQ(SearchTextBlock("abc", 3, "c", 1, 3, CompareTextBlock), -1);
    EXPECT_EQ(SearchTextBlock("", 0, "", 0, 0, CompareTextBlock), -1);
    EXPECT_EQ(SearchTextBlock("abc", 3, "a", 1, 0, nullptr), -1);

    // Comparing zero bytes is a match whatever the pointers hold. The search above still answers
    // -1 for an empty pattern in an empty text.
    EXPECT_EQ(CompareTextBlock("x", "y", 0), 1);
    EXPECT_EQ(CompareIgnoreCaseTextBlock("x", "y", 0), 1);
    EXPECT_EQ(CompareIgnoreCaseTextBlock("\xE9", "\xC9", 1), 0); // only ASCII letters fold

    // 1 means a match, the reverse of strcmp's 0. The last argument is the case flag: with 1, 'A'
    // no longer matches 'a'.
    EXPECT_EQ(CompareWildcardText("aBc", "A*C", 3, 0), 1);
    EXPECT_EQ(CompareWildcardText("aBc", "A*C", 3, 1), 0);
    EXPECT_EQ(SearchWildcardText("xxAbC", 5, "a*c", 3, 0, 0), 2);
    EXPECT_EQ(SearchWildcardText("xxAbC", 5, "a*c", 3, 0, 1), -1);
    // Unlike SearchTextBlock with its empty text, an empty pattern matches here at the starting
    // offset, as long as that offset lies inside the text: 2 of 3 does, 3 doesn't.
    EXPECT_EQ(SearchWildcardText("abc", 3, "", 0, 2, 1), 2);
    EXPECT_EQ(SearchWildcardText("abc", 3, "", 0, 3, 1), -1);
}

TEST(TextBlockSearch, WildcardBlockMatchesWholeBlock)
{
    // Here '*' stands for a run of bytes of any length, none included, and the pattern has to
    // cover the whole block. "a*a*a" matches "aaa" with both stars empty but needs three letters,
    // so "aa" fails. For "*abd" the "abc" at 0 has to be given up for the "abd" at 3.
    struct Case {
        const char* text;
        const char* pattern;
        Boolean expected;
    };
    const Case cases[] = {
        {"song.mp3", "*.mp3", 1}, {"song.mp3", "song*", 1}, {"song.mp3", "s*g.*3", 1}, {"song.mp3", "*", 1},
        {"song.mp3", "*.aac", 0}, {"song.mp3", "song", 0},  {"aaa", "a*a*a", 1},       {"aa", "a*a*a", 0},
        {"abcabd", "*abd", 1},    {"abcabd", "a*b*d", 1},   {"x", "x**", 1},           {"ab", "ab", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareWildcardBlock(c.text, Len(c.text), c.pattern, Len(c.pattern)), c.expected)
            << c.text << " ~ " << c.pattern;
    // An empty block does not match even "*", and an empty pattern matches nothing.
    EXPECT_EQ(CompareWildcardBlock("", 0, "*", 1), 0);
    EXPECT_EQ(CompareWildcardBlock("a", 1, "", 0), 0);
}

TEST(TextBlockSearch, PartialSearchAcrossBlocks)
{
    // Number of pattern bytes already matched at the end of the blocks seen so far. It must start
    // at 0 and be handed on unchanged from one block to the next.
    uint32_t carry = 0;
    const char* b1 = "xxab";
    const char* b2 = "cdyy";
    // The block ends in "ab", the first two bytes of the pattern, so nothing is reported yet and
    // the carry becomes 2.
    EXPECT_EQ(TextPartialSearch(b1, 4, "abcd", 4, 1, &carry), nullptr);
    EXPECT_EQ(carry, 2u);
    // "cd" completes the match. The pointer is the start of this block and the carry stays 2, so
    // the match began two bytes before it, in the earlier block.
    EXPECT_EQ(TextPartialSearch(b2, 4, "abcd", 4, 1, &carry), b2);
    EXPECT_EQ(carry, 2u);

    // A one-byte pattern before the last byte is a whole match.
    carry = 0;
    const char* q = "aqz";
    EXPECT_EQ(TextPartialSearch(q, 3, "q", 1, 1, &carry), q + 1);
    // A carry of 0 beside a hit says that the match lies wholly in this block and the pointer is
    // its true start.
    EXPECT_EQ(carry, 0u);

    // A whole match ending exactly at the block end is reported with the next block.
    carry = 0;
    const char* e1 = "xabc";
    const char* e2 = "zzzz";
    EXPECT_EQ(TextPartialSearch(e1, 4, "abc", 3, 1, &carry), nullptr);
    // A carry equal to the pattern length marks a whole match that has been held back. The next
    // call reports it whatever its block holds, here "zzzz".
    EXPECT_EQ(carry, 3u);
    EXPECT_EQ(TextPartialSearch(e2, 4, "abc", 3, 1, &carry), e2);

    // A match spread over three blocks; the middle one is all pattern.
    carry = 0;
    EXPECT_EQ(TextPartialSearch("..ab", 4, "abcdefg", 7, 1, &carry), nullptr);
    EXPECT_EQ(carry, 2u);
    EXPECT_EQ(TextPartialSearch("cd", 2, "abcdefg", 7, 1, &carry), nullptr);
    EXPECT_EQ(carry, 4u);
    const char* last = "efgh";
    // "ab" and "cd" leave a carry of 4, and "efg" completes the seven bytes; the 'h' is not part
    // of the match.
    EXPECT_EQ(TextPartialSearch(last, 4, "abcdefg", 7, 1, &carry), last);

    // A broken carry falls back to a fresh scan of the block.
    carry = 2;
    const char* fresh = "xabcdz";
    // The carried "ab" would need 'c' next, but the block starts with 'x'. The search drops the
    // carry and finds the full "abcd" at 1.
    EXPECT_EQ(TextPartialSearch(fresh, 6, "abcd", 4, 1, &carry), fresh + 1);
    EXPECT_EQ(carry, 0u);

    // Case-insensitive, and the edge inputs.
    carry = 0;
    const char* ci = "xABCDx";
    EXPECT_EQ(TextPartialSearch(ci, 6, "abcd", 4, 0, &carry), ci + 1);
    carry = 9;
    // A carry of 9 can't belong to a four-byte pattern. The call reports nothing and clears it;
    // starting from 0, the same block would have left a carry of 4.
    EXPECT_EQ(TextPartialSearch("abcd", 4, "abcd", 4, 1, &carry), nullptr);
    EXPECT_EQ(carry, 0u);
    carry = 3;
    // An empty block also clears the carry, so a stream reader that passes one in mid-match loses
    // the partial match.
    EXPECT_EQ(TextPartialSearch("", 0, "abcd", 4, 1, &carry), nullptr);
    EXPECT_EQ(carry, 0u);
    // The carry is required; a null pointer gives no result even with a matching block.
    EXPECT_EQ(TextPartialSearch("abcd", 4, "abcd", 4, 1, nullptr), nullptr);
    carry = 0;
    EXPECT_EQ(TextPartialSearch("nothing", 7, "abcd", 4, 1, &carry), nullptr);
    EXPECT_EQ(carry, 0u);
}

// Feeds a stream cut into blocks to TextPartialSearch; answers the stream offset of the
// first match (the block start of the completing block less the carry), or -1.
int64_t StreamMatch(const std::vector<std::string>& blocks, const char* pattern, Boolean caseSensitive = 1)
{
    // Both values belong to one stream: carry goes through the calls, and start is the stream
    // offset of the current block.
    uint32_t carry = 0;
    int64_t start = 0;
    for (const std::string& block : blocks) {
        // The hit may have begun in an earlier block, so the carry is taken off. For "abab" then
        // "abc" with pattern "ababc", the second block starts at 4, the hit is at its first byte
        // and the carry is 2: 4 + 0 - 2 = 2.
        if (const char* hit = TextPartialSearch(block.data(), static_cast<uint32_t>(block.size()), pattern,
                                                Len(pattern), caseSensitive, &carry))
            return start + (hit - block.data()) - carry;
        start += static_cast<int64_t>(block.size());
    }
    // A match held back at the end of the last block has no further call to report it, so a full
    // carry is looked for here. With the single block "xabc" and pattern "abc", start is 4 and the
    // carry 3, giving 1.
    return carry == Len(pattern) ? start - carry : -1;
}

TEST(TextBlockSearch, PartialSearchFindsMatchesThatStartInsideAnEarlierPartialMatch)
{
    struct Case {
        std::vector<std::string> blocks;
        const char* pattern;
        int64_t offset;
        // Rows that leave this out compare exactly; just the row that ignores case sets it to 0.
        Boolean caseSensitive = 1;
    };
    const Case cases[] = {
        {{"aa", "ab"}, "aab", 1},               // the match starts inside the carried "aa"
        {{"xaa", "aab"}, "aaab", 2},            // two carried bytes, one of them reused
        {{"abab", "abc"}, "ababc", 2},          // the carry "abab" falls back to "ab"
        {{"ab", "ab", "ac"}, "abac", 2},        // over three blocks
        {{"aaaa", "aaaa", "b"}, "aaaaab", 3},   // a long run of a repeated byte
        {{"abcab", "cabd"}, "abcabd", 3},       // the carry "abcab" falls back to "ab"
        {{"abcab", "cabx"}, "abcabd", -1},      // close, but never there
        {{"abcab", "cabcabd"}, "abcabd", 6},
        {{"a", "a", "a", "b"}, "aab", 1},       // blocks of one byte
        {{"xab", "c"}, "abc", 1},               // ends exactly at the stream's end
        {{"aa", "a"}, "aaa", 0},                // the same, from the first byte
        {{"AA", "aB"}, "aab", 1, 0},            // ignoring case
    };
    for (const Case& c : cases) {
        // Serves the failure message alone: the blocks joined with '|' show where the stream was
        // cut.
        std::string joined;
        for (const std::string& b : c.blocks)
            joined += b + "|";
        EXPECT_EQ(StreamMatch(c.blocks, c.pattern, c.caseSensitive), c.offset) << c.pattern << " over " << joined;
    }
}

// ---------------------------------------------------------------------------
// Tokenizing
// ---------------------------------------------------------------------------

TEST(TextTokenize, TokensAndRemainder)
{
    const char* t = "ab,,cd";
    // Preset to 99 so that a call that fails to write them is noticed.
    uint32_t length = 99, remaining = 99;
    char* next = nullptr;
    EXPECT_EQ(TextTokenize(t, 6, ",", 1, 1, &length, &next, &remaining), t);
    EXPECT_EQ(length, 2u);
    // The whole run of two commas is skipped, so the rest starts at "cd", 4 bytes in, and has 2
    // bytes.
    EXPECT_EQ(next, t + 4);
    EXPECT_EQ(remaining, 2u);
    // No delimiter in 'cd': NULL and cleared outs.
    EXPECT_EQ(TextTokenize(next, remaining, ",", 1, 1, &length, &next, &remaining), nullptr);
    // Text after the last delimiter is not handed out as a token, and the outs are cleared. As
    // next and remaining were also the inputs, "cd" can't be reached through them any more; a
    // caller who wants the tail must keep its own copy.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(remaining, 0u);

    // Delimiters running to the end; several delimiter bytes; case folding.
    const char* u = "key=;; ";
    // '=', two ';' and the blank form one run of delimiters reaching the end. The token still
    // counts because a delimiter follows it; next lands one past the text with 0 remaining.
    EXPECT_EQ(TextTokenize(u, 7, ";= ", 3, 1, &length, &next, &remaining), u);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(next, u + 7);
    EXPECT_EQ(remaining, 0u);
    const char* v = "oneXtwo";
    // The outs for the rest may be null when a caller wants just the first token.
    EXPECT_EQ(TextTokenize(v, 7, "x", 1, 0, &length, nullptr, nullptr), v);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(TextTokenize(v, 7, "x", 1, 1, &length, nullptr, nullptr), nullptr);
    EXPECT_EQ(TextTokenize(v, 0, "x", 1, 0, &length, nullptr, nullptr), nullptr);
    // A leading delimiter gives an empty token.
    EXPECT_EQ(TextTokenize(",a,", 3, ",", 1, 1, &length, nullptr, nullptr) != nullptr, true);
    // The pointer is not null though the token has no bytes, so the end of the tokens must be told
    // by the pointer and not by the length.
    EXPECT_EQ(length, 0u);
}

TEST(TextTokenize, MutableScan)
{
    const char* t = "a;b;c";
    uint32_t length = 0;
    // The first call hands over the text and starts the scan; the calls with a null text go on
    // from the remembered place. The text must therefore stay alive until the scan is over.
    EXPECT_EQ(TextMutableTokenize(t, 5, ";", 1, 1, &length), t);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(TextMutableTokenize(nullptr, 0, ";", 1, 1, &length), t + 2);
    EXPECT_EQ(length, 1u);
    // The final 'c' has no delimiter after it, so it is not returned and the scan ends here.
    EXPECT_EQ(TextMutableTokenize(nullptr, 0, ";", 1, 1, &length), nullptr);
    // The scan is over: continuing gives NULL at once.
    EXPECT_EQ(TextMutableTokenize(nullptr, 0, ";", 1, 1, &length), nullptr);

    // A new text replaces a scan in progress.
    const char* u = "x,y,";
    const char* w = "p|q|";
    EXPECT_EQ(TextMutableTokenize(u, 4, ",", 1, 1, &length), u);
    EXPECT_EQ(TextMutableTokenize(w, 4, "|", 1, 1, &length), w);
    // The tokens now come from w. The "y" left over from u is gone, as just one scan is remembered
    // at a time.
    EXPECT_EQ(TextMutableTokenize(nullptr, 0, "|", 1, 1, &length), w + 2);
    EXPECT_EQ(TextMutableTokenize(nullptr, 0, "|", 1, 1, &length), nullptr);
}

// ---------------------------------------------------------------------------
// Inserting and replacing
// ---------------------------------------------------------------------------

TEST(TextInsert, InsertsWhenItFits)
{
    char buffer[10] = "abef";
    // The arguments after the buffer are the text length, the offset and the capacity. "ef" moves
    // up by two to open the gap, and the new length comes back.
    EXPECT_EQ(TextInsert(buffer, 4, 2, sizeof buffer, "cd", 2), 6u);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    // An offset equal to the length appends. The text now fills all 10 bytes with no NUL, so it
    // must be read by its count.
    EXPECT_EQ(TextInsert(buffer, 6, 6, sizeof buffer, "ghij", 4), 10u);
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    // Full: nothing happens.
    EXPECT_EQ(TextInsert(buffer, 10, 0, sizeof buffer, "x", 1), 0u);
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    // Refusals.
    EXPECT_EQ(TextInsert(buffer, 3, 4, sizeof buffer, "x", 1), 0u); // offset past the text
    EXPECT_EQ(TextInsert(buffer, 3, 0, 0, "x", 1), 0u);
    EXPECT_EQ(TextInsert(buffer, 3, 0, sizeof buffer, "x", 0), 0u);
    EXPECT_EQ(TextInsert(nullptr, 3, 0, sizeof buffer, "x", 1), 0u);
    EXPECT_EQ(TextInsert(buffer, 3, 0, sizeof buffer, nullptr, 1), 0u);
    EXPECT_EQ(TextInsert(buffer, 0, 0, 4, "xyz", UINT32_MAX), 0u); // no wrap-around
    // A text length of 0 makes the old bytes count as free room: "xyz" is written over them and
    // the new length is 3.
    EXPECT_EQ(TextInsert(buffer, 0, 0, sizeof buffer, "xyz", 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
}

TEST(TextReplace, ReplacesInsideHandle)
{
    // The start is a byte offset into the text: in "abab" from 1, just the "ab" at 2 is replaced.
    // After a replacement the search goes on behind it, so "aaaa" with "aa" to "a" gives "aa" and
    // not "a".
    struct Case {
        const char* text;
        const char* find;
        const char* replacement;
        uint32_t start;
        Boolean caseSensitive;
        Boolean all;
        const char* expected;
    };
    const Case cases[] = {
        {"abab", "ab", "xyz", 0, 1, 1, "xyzxyz"},
        {"abab", "ab", "xyz", 0, 1, 0, "xyzab"},
        {"abab", "ab", "", 0, 1, 1, ""},
        {"a-b-c", "-", "--", 0, 1, 1, "a--b--c"}, // a replacement is never searched again
        {"aaaa", "aa", "a", 0, 1, 1, "aa"},
        {"abab", "ab", "x", 1, 1, 1, "abx"},
        {"ABab", "ab", "x", 0, 0, 1, "xx"},
        {"ABab", "ab", "x", 0, 1, 1, "ABx"},
        {"abc", "zz", "y", 0, 1, 1, "abc"},
        {"ab", "abc", "y", 0, 1, 1, "ab"}, // handle smaller than find: untouched
        {"abc", "c", "y", 4, 1, 1, "abc"}, // start past the end: untouched
    };
    for (const Case& c : cases) {
        Handle h = MakeHandle(c.text);
        // Finding nothing is no error: noErr comes back for the untouched rows too, so a caller
        // can't tell from it whether the text changed.
        EXPECT_EQ(
            TextReplace(h, c.find, Len(c.find), c.replacement, Len(c.replacement), c.start, c.caseSensitive, c.all),
            noErr)
            << c.text;
        EXPECT_EQ(HandleText(h), c.expected) << c.text << " / " << c.find;
        DisposeHandle(h);
    }
    EXPECT_EQ(TextReplace(nullptr, "a", 1, "b", 1, 0, 1, 1), nilHandleErr);
}

TEST(TextReplace, RestoresStateAndStopsOnFailedGrow)
{
    // The memory limit used further down is state outside the handle. It is reset here and again
    // straight after the limited call, since leaving it set could make later allocations fail.
    MemoryResetForTesting();
    Handle h = MakeHandle("abab");
    // A locked handle stays locked, and may still grow.
    HLock(h);
    EXPECT_EQ(TextReplace(h, "ab", 2, "xyz", 3, 0, 1, 1), noErr);
    EXPECT_EQ(HandleText(h), "xyzxyz");
    EXPECT_TRUE(HGetState(h) & kHandleLockedMask);
    HUnlock(h);
    DisposeHandle(h);

    // Room for one grow only: the first replacement stays, the second fails and
    // leaves its text alone; the handle comes back unlocked as it was given.
    h = MakeHandle("abab");
    // The first replacement takes the text from 4 to 5 bytes and the second would need 6, so with
    // 5 set just the first goes through.
    MemorySetAvailableForTesting(5);
    EXPECT_EQ(TextReplace(h, "ab", 2, "xyz", 3, 0, 1, 1), memFullErr);
    MemoryResetForTesting();
    // An error does not undo earlier work: after memFullErr a caller has to expect a text that is
    // partly replaced.
    EXPECT_EQ(HandleText(h), "xyzab");
    EXPECT_FALSE(HGetState(h) & kHandleLockedMask);
    DisposeHandle(h);
}

TEST(TextReplace, PatternFromTheHandleItself)
{
    // Growing moves the block: the find and replacement bytes must not move with it.
    Handle h = MakeHandle("ab-ab-ab");
    // After the first replacement the handle starts with "-a", so find bytes read from it afresh
    // would search for "-a" instead of "ab". The expected text needs both patterns as they were
    // before the call.
    EXPECT_EQ(TextReplace(h, *h, 2, *h + 2, 2, 0, 1, 1), noErr); // "ab" by "-a"
    EXPECT_EQ(HandleText(h), "-a--a--a");
    DisposeHandle(h);

    h = MakeHandle("xy|");
    // The text grows from 3 to 5 bytes, so the block may move while both arguments still point
    // into the old one.
    EXPECT_EQ(TextReplace(h, *h + 2, 1, *h, 3, 0, 1, 1), noErr); // "|" by "xy|"
    EXPECT_EQ(HandleText(h), "xyxy|");
    DisposeHandle(h);
}

TEST(TextReplace, AloneOnly)
{
    Handle h = MakeHandle("cat concat cat,x (cat)");
    EXPECT_EQ(TextReplaceAlone(h, "cat", 3, "dog", 3, "(),", 3, 0, 1, 1), noErr);
    // The first 'cat' has no byte before it; 'concat' does not stand alone;
    // ' cat,' mixes white space and a delimiter; '(cat)' stands between delimiters.
    EXPECT_EQ(HandleText(h), "cat concat cat,x (dog)");
    DisposeHandle(h);

    h = MakeHandle("a cat b cat c");
    // Without delimiters white space alone sets a word apart. Each hit grows by one byte, 13 to 15
    // in all, and case is ignored by the flag before the last.
    EXPECT_EQ(TextReplaceAlone(h, "CAT", 3, "lion", 4, nullptr, 0, 0, 0, 1), noErr);
    EXPECT_EQ(HandleText(h), "a lion b lion c");
    DisposeHandle(h);

    h = MakeHandle("a cat b cat c");
    // The last flag is 0, so the work stops after the first word that stands alone.
    EXPECT_EQ(TextReplaceAlone(h, "cat", 3, "x", 1, nullptr, 0, 0, 1, 0), noErr);
    EXPECT_EQ(HandleText(h), "a x b cat c");
    DisposeHandle(h);
}

TEST(TextReplace, IsAlone)
{
    const char* t1 = "a cat b";
    // The word is given as a pointer into the text and a count, because the bytes on both sides of
    // it decide the answer.
    EXPECT_EQ(TextIsAlone(t1, 7, t1 + 2, 3, nullptr, 0), 1);
    const char* t2 = "concat x";
    EXPECT_EQ(TextIsAlone(t2, 8, t2 + 3, 3, nullptr, 0), 0);
    const char* t3 = "cat b";
    EXPECT_EQ(TextIsAlone(t3, 5, t3, 3, nullptr, 0), 0);
    const char* t4 = "a cat";
    EXPECT_EQ(TextIsAlone(t4, 5, t4 + 2, 3, nullptr, 0), 0); // needs a byte after
    const char* t5 = "/CAT:";
    EXPECT_EQ(TextIsAlone(t5, 5, t5 + 1, 3, ":/", 2), 1);
    // Both neighbours must qualify: '/' is in the set, but the ':' after the word no longer is.
    EXPECT_EQ(TextIsAlone(t5, 5, t5 + 1, 3, "/", 1), 0);
    const char* t6 = "XcatY";
    EXPECT_EQ(TextIsAlone(t6, 5, t6 + 1, 3, "xy", 2), 1); // delimiters compared folded
    EXPECT_EQ(TextIsAlone("ab", 2, "ab" + 1, 0, nullptr, 0), 0);
}

TEST(TextReplace, ByteReplace)
{
    char text[] = "a/b/c";
    uint32_t last = 99;
    // A count of 0 means NUL-terminated here, as with the skippers, and last receives the offset
    // of the last byte replaced, 3.
    EXPECT_EQ(TextByteReplace(text, 0, '/', ':', 1, 0, &last), 2u);
    EXPECT_STREQ(text, "a:b:c");
    EXPECT_EQ(last, 3u);

    char one[] = "a/b/c";
    // With the fifth argument 0 the first hit is replaced and the rest stay.
    EXPECT_EQ(TextByteReplace(one, 5, '/', ':', 0, 0, &last), 1u);
    EXPECT_STREQ(one, "a:b/c");
    EXPECT_EQ(last, 1u);

    // Here a nonzero sixth argument means: ignore case.
    char mixed[] = "xAxa";
    EXPECT_EQ(TextByteReplace(mixed, 4, 'a', '_', 1, 1, &last), 2u);
    EXPECT_STREQ(mixed, "x_x_");
    char exact[] = "xAxa";
    EXPECT_EQ(TextByteReplace(exact, 4, 'a', '_', 1, 0, &last), 1u);
    EXPECT_STREQ(exact, "xAx_");

    char none[] = "abc";
    EXPECT_EQ(TextByteReplace(none, 3, 'z', 'y', 1, 0, &last), 0u);
    // 0 is also what a replacement at the first byte would give, so the returned count has to be
    // looked at before last.
    EXPECT_EQ(last, 0u);
}

// ---------------------------------------------------------------------------
// Filtering
// ---------------------------------------------------------------------------

TEST(TextFilter, CopyExcludingAndCharacterSets)
{
    char out[16] = {};
    EXPECT_EQ(TextCopyExcluding("a-b_c", 5, out, sizeof out, "-_", 2, 1), 3u);
    EXPECT_EQ(std::string(out, 3), "abc");
    // Room for 2 bytes: 'a' is copied, 'X' is dropped by folding without using up room, 'b' fills
    // it, and 'c' no longer fits.
    EXPECT_EQ(TextCopyExcluding("aXbxc", 5, out, 2, "x", 1, 0), 2u); // room limits
    EXPECT_EQ(std::string(out, 2), "ab");
    EXPECT_EQ(TextCopyExcluding("abc", 0, out, 4, "x", 1, 0), 0u);
    EXPECT_EQ(TextCopyExcluding("abc", 3, out, 0, "x", 1, 0), 0u);

    char name[] = "my:file?.mp3";
    uint32_t count = 0;
    // The set lists the bytes to keep, and what is not in it is replaced. The return value counts
    // deleted bytes, hence 0 here, while count receives the resulting length.
    EXPECT_EQ(TextReplaceCharacterSet(name, 12, kDOSFilenameCharacterList, '_', &count), 0u);
    EXPECT_EQ(count, 12u);
    EXPECT_STREQ(name, "my_file_.mp3");
    char deleted[] = "my:file?.mp3";
    // -1 in place of a replacement byte deletes: ':' and '?' go, and 12 bytes become 10.
    EXPECT_EQ(TextReplaceCharacterSet(deleted, 12, kDOSFilenameCharacterList, -1, &count), 2u);
    EXPECT_EQ(std::string(deleted, count), "myfile.mp3");
    // A NUL byte inside the text is never in a NUL-terminated set.
    char withNul[] = {'a', 0, 'b'};
    EXPECT_EQ(TextReplaceCharacterSet(withNul, 3, "ab", -1, &count), 1u);
    EXPECT_EQ(std::string(withNul, count), "ab");

    char odd[] = "Track #1 (live)!.mp3";
    // '#', both parentheses and '!' go, while blanks and the dot stay: 20 bytes become 16.
    EXPECT_EQ(TextDeleteNonStandardChars(odd, Len(odd), &count), 4u);
    EXPECT_EQ(std::string(odd, count), "Track 1 live.mp3");

    char path[] = "a/b:c";
    // The two bytes must be swapped in one pass. Replacing '/' by ':' and then ':' by '/' would
    // turn "a/b:c" into "a/b/c".
    TextSwapSlashAndColon(path, 5);
    EXPECT_STREQ(path, "a:b/c");

    // Pins the list byte for byte, since the calls above use it as the bytes to keep: one missing
    // here would be replaced or deleted in file names.
    EXPECT_EQ(std::string(kDOSFilenameCharacterList),
              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$%'`-@^!&[]()#~ .");
}

TEST(TextFilter, ISO9660Names)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    // Other bytes and the old dots are dropped and letters raised. Then the last three become the
    // extension and at most eight from the front the name. "my file name.aiff" leaves 14 letters,
    // of which the first eight give MYFILENA and the last three IFF. With just two left, as in
    // "a.b", no dot is set.
    const Case cases[] = {
        {"my file name.aiff", "MYFILENA.IFF"},
        {"song.mp3", "SONG.MP3"},
        {"ab", "AB"},
        {"a.b", "AB"},
        {"x.y.zz", "X.YZZ"},
    };
    for (const Case& c : cases) {
        // Holds the name without a NUL or spare byte, so the new dot has to fit where a dropped
        // byte was.
        std::vector<char> buffer(c.name, c.name + strlen(c.name));
        uint32_t count = 0;
        EXPECT_EQ(TextRestrictToISO9660(buffer.data(), Len(c.name), &count), Len(c.expected)) << c.name;
        EXPECT_EQ(count, Len(c.expected));
        EXPECT_EQ(std::string(buffer.data(), count), c.expected) << c.name;
    }

    // With no byte to spare the '.' is left out rather than written past the text.
    char exact[4] = {'a', 'b', 'c', 'Z'};
    uint32_t count = 0;
    EXPECT_EQ(TextRestrictToISO9660(exact, 3, &count), 3u);
    EXPECT_EQ(std::string(exact, 3), "ABC");
    EXPECT_EQ(exact[3], 'Z');
    // Given the extra byte, it goes in.
    EXPECT_EQ(TextRestrictToISO9660(exact, 3, 4, &count), 4u);
    // With three letters all of them go to the extension, which leaves the name in front of the
    // dot empty.
    EXPECT_EQ(std::string(exact, 4), ".ABC");
    char eleven[12] = "abcdefghijk";
    // The dot needs a twelfth byte, and the one that held the literal's NUL supplies it; the
    // result fills the array and is not terminated.
    EXPECT_EQ(TextRestrictToISO9660(eleven, 11, 12, &count), 12u);
    EXPECT_EQ(std::string(eleven, 12), "ABCDEFGH.IJK");
    char twelve[] = "abcdefghijkl";
    // No extra room is needed here: 'i' falls between the first eight and the last three, and the
    // dot takes its byte.
    EXPECT_EQ(TextRestrictToISO9660(twelve, 12, &count), 12u);
    EXPECT_EQ(std::string(twelve, 12), "ABCDEFGH.JKL");

    char dir[] = "My Music_Folder-2024";
    // Directory names get no extension: the blank and the hyphen go, the underscore stays, and the
    // rest is cut at 12 bytes.
    EXPECT_EQ(TextRestrictToISO9660Directory(dir, Len(dir), &count), 12u);
    EXPECT_EQ(std::string(dir, 12), "MYMUSIC_FOLD");
    char shortDir[] = "a.b";
    EXPECT_EQ(TextRestrictToISO9660Directory(shortDir, 3, &count), 2u);
    EXPECT_EQ(std::string(shortDir, 2), "AB");
}

// ---------------------------------------------------------------------------
// Zeros, digits and white space
// ---------------------------------------------------------------------------

TEST(TextTrim, ZerosAndDigits)
{
    uint32_t n = 99;
    const char* z = "0012";
    EXPECT_EQ(TextSkipLeadingZeroes(z, 4, &n), z + 2);
    EXPECT_EQ(n, 2u);
    const char* zeros = "000";
    // When all bytes are zeros the pointer is one past the text and the count 0, so it must not be
    // read. An empty text gives null instead.
    EXPECT_EQ(TextSkipLeadingZeroes(zeros, 3, &n), zeros + 3);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(TextSkipLeadingZeroes(zeros, 0, &n), nullptr);

    const char* t = "1200";
    EXPECT_EQ(TextSkipTrailingZeroes(t, 4, &n), t);
    EXPECT_EQ(n, 2u);
    // The literal can't be written to; shortening at the end happens through the count alone. The
    // return value is the number of bytes cut.
    EXPECT_EQ(TextDeleteTrailingZeroes(t, 4, &n), 2u);
    EXPECT_EQ(n, 2u);

    char all[] = "000";
    EXPECT_EQ(TextDeleteLeadingZeroes(all, 3, &n), 3u);
    EXPECT_EQ(n, 0u);
    char some[] = "007x";
    // The remaining text is moved to the front of the buffer, where the next line reads it;
    // deleting at the start therefore needs writable text.
    EXPECT_EQ(TextDeleteLeadingZeroes(some, 4, &n), 2u);
    EXPECT_EQ(std::string(some, n), "7x");

    const char* lead = "42abc7";
    // Only a run at the very start counts, so the '7' at the end is passed over.
    EXPECT_EQ(TextFindLeadingNumbers(lead, 6, &n), lead);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(TextFindLeadingNumbers("abc", 3, &n), nullptr);
    EXPECT_EQ(n, 0u);
    const char* trail = "track 07";
    EXPECT_EQ(TextFindTrailingNumbers(trail, 8, &n), trail + 6);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(TextFindTrailingNumbers("07 track", 8, &n), nullptr);

    char mixed[] = "a1b22c";
    // Takes digits from anywhere in the text and closes the gaps: three of six bytes go and three
    // remain.
    EXPECT_EQ(TextDeleteNumbers(mixed, 6, &n), 3u);
    EXPECT_EQ(std::string(mixed, n), "abc");
    char leading[] = "01 Intro";
    EXPECT_EQ(TextDeleteLeadingNumbers(leading, 8, &n), 2u);
    // Just the digits go; the blank that separated the number from the title stays.
    EXPECT_EQ(std::string(leading, n), " Intro");
    EXPECT_EQ(TextDeleteTrailingNumbers("Intro 2", 7, &n), 1u);
    EXPECT_EQ(n, 6u);
}

TEST(TextTrim, WhiteSpace)
{
    uint32_t n = 99;
    const char* t = "  a b \r\n";
    char* start = StripLeadingAndTrailingWhiteSpace(t, 8, &n);
    // The blank between the letters is kept. Two bytes go at the front and three at the end,
    // leaving 3 of 8.
    EXPECT_EQ(start, t + 2);
    EXPECT_EQ(n, 3u);
    const char* white = " \t\v\f\r\n";
    EXPECT_EQ(StripLeadingAndTrailingWhiteSpace(white, 6, &n), white + 6);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(SkipLeadingWhiteSpace(t, 8, &n), t + 2);
    EXPECT_EQ(n, 6u);
    // An empty text gives back the pointer it was given, not null as TextSkipLeadingZeroes does.
    EXPECT_EQ(SkipLeadingWhiteSpace(t, 0, &n), t);
    EXPECT_EQ(n, 0u);
    // Returns the new length and writes it to n as well, while RemoveTrailingWhiteSpace below
    // returns the text pointer.
    EXPECT_EQ(SkipTrailingWhiteSpace(t, 8, &n), 5u);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(RemoveTrailingWhiteSpace(t, 8, &n), t);
    EXPECT_EQ(n, 5u);
    // 0xA0 (a non-breaking space in Latin-1) is no white space here.
    EXPECT_EQ(SkipTrailingWhiteSpace("a\xA0", 2, &n), 2u);
}

// ---------------------------------------------------------------------------
// Extensions and articles
// ---------------------------------------------------------------------------

TEST(TextNames, Extensions)
{
    // "name." has an extension of zero bytes at 5, whereas -1 means there is none; the count is 0
    // in both cases, so the pointer decides. A digit or a blank after the last dot, as in "ver1.0"
    // and "a. b", gives none.
    struct Case {
        const char* name;
        long offset; // of the extension, -1 for none
        uint32_t count;
    };
    const Case cases[] = {
        {"song.mp3", 5, 3}, {"ver1.0", -1, 0}, {"name.", 5, 0},    {"take 5.1", -1, 0},
        {"a. b", -1, 0},    {"noext", -1, 0},  {"a.b.flac", 4, 4}, {".hidden", 1, 6},
    };
    for (const Case& c : cases) {
        uint32_t count = 99;
        EXPECT_EQ(At(TextFindExtension(c.name, Len(c.name), &count), c.name), c.offset) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }

    struct DeleteCase {
        const char* name;
        uint32_t expected;
    };
    // Deleting does not follow the finder in every case: "track.1" is cut from 7 to 5 bytes
    // although a digit follows its dot. A blank still keeps the name whole, and a bare dot at the
    // end is removed.
    const DeleteCase deletes[] = {
        {"song.mp3", 4}, {"track.1", 5}, {"noext", 5}, {"a. b", 4}, {"my.file name", 12}, {"name.", 4},
    };
    for (const DeleteCase& c : deletes) {
        uint32_t count = 0;
        EXPECT_EQ(TextDeleteFilenameExtension(c.name, Len(c.name), &count), c.expected) << c.name;
        EXPECT_EQ(count, c.expected) << c.name;
    }
}

TEST(TextNames, Articles)
{
    // The flag keeps articles inside the text and affects just the middle ones in these rows:
    // "Song of the Day" loses "the" with 0 and keeps it with 1. Commas beside a removed article go
    // with it.
    struct Case {
        const char* text;
        Boolean keepInner;
        const char* expected;
    };
    const Case cases[] = {
        {"The Quiet Rooms", 0, "Quiet Rooms"},
        {"Quiet Rooms, The", 0, "Quiet Rooms"},
        {"Song of the Day", 0, "Song of Day"},
        {"Song of the Day", 1, "Song of the Day"},
        {"A Day, an Hour, the End", 0, "Day Hour End"},
        {"Theatre Anthem", 0, "Theatre Anthem"}, // whole words only
        {"the_best_of", 0, "best_of"},
        {"Rock-the-Vote", 0, "Rock--Vote"}, // hyphen-joined: removed without a blank
        {"The", 0, "The"},                  // nothing but an article stays
        {"", 0, ""},
        {"An Apple A Day", 0, "Apple Day"},
    };
    for (const Case& c : cases) {
        // A fresh writable copy for each row, as the text is changed in place.
        std::string buffer(c.text);
        char* start = nullptr;
        uint32_t count = 0;
        const uint32_t removed = TextDeleteArticles(buffer.data(), Len(c.text), c.keepInner, &start, &count);
        // Stops the case before a null start is used to build a string below.
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(std::string(start, count), c.expected) << c.text;
        // The return value counts separators as well: "The Quiet Rooms" goes from 15 to 11 bytes,
        // three for the article and one for its blank.
        EXPECT_EQ(removed, Len(c.text) - count) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Other
// ---------------------------------------------------------------------------

TEST(TextOther, ParseCStringWalksList)
{
    // Strings lie one after another, parted by NULs, and the last one ends at the count without a
    // NUL.
    const char list[] = {'a', 'b', 0, 0, 'c', 'd', 'e'};
    uint32_t length = 0, remaining = 0;
    char* next = nullptr;
    EXPECT_EQ(ParseCString(list, 7, &length, &next, &remaining), list);
    EXPECT_EQ(length, 2u);
    // next points behind the NUL, so 3 of the 7 bytes are used up and 4 remain.
    EXPECT_EQ(next, list + 3);
    EXPECT_EQ(remaining, 4u);
    EXPECT_EQ(ParseCString(next, remaining, &length, &next, &remaining), list + 3);
    // Two NULs in a row give an empty string, which is not the end of the list; the end is a
    // remaining count of 0.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(remaining, 3u);
    EXPECT_EQ(ParseCString(next, remaining, &length, &next, &remaining), list + 4);
    EXPECT_EQ(length, 3u); // no NUL: the rest
    // One past the last byte, to be compared but not read.
    EXPECT_EQ(next, list + 7);
    EXPECT_EQ(remaining, 0u);
}

TEST(TextOther, Hash)
{
    // The hash multiplies by 37 and adds the next byte: 97 * 37 + 98 = 3687, and modulo 1000 that
    // leaves 687.
    EXPECT_EQ(ASCIIHashText("ab", 2, 1000), 687u);
    EXPECT_EQ(ASCIIHashCString("ab", 1000), 687u);
    EXPECT_EQ(ASCIIHashText("", 0, 7), 0u);
    EXPECT_EQ(ASCIIHashText("\xFF", 1, 1000), 255u); // unsigned bytes
    // 32-bit wrap-around: compute the reference the long way.
    const char* longText = "the quick brown fox jumps over the lazy dog";
    // uint32_t wraps by definition, which gives the reference the same 32-bit overflow the hash is
    // expected to have.
    uint32_t h = 0;
    for (const char* p = longText; *p; ++p)
        h = h * 37u + uint8_t(*p);
    // The modulus is taken once, at the end. Reducing after each byte would avoid the wrap-around
    // and could give another value.
    EXPECT_EQ(ASCIIHashCString(longText, 101), h % 101);
    // A modulus of 0 returns the unreduced hash, 3687.
    EXPECT_EQ(ASCIIHashText("ab", 2, 0), 97u * 37u + 98u); // no division by zero
}

} // namespace
