// Counted text: searching and comparing.
#include "utility/Text.h"

#include <cstring>

using namespace korvane::ascii;

namespace
{

// Unsigned bytes keep the ordering in the comparison functions independent of whether char is
// signed.
inline const uint8_t* Bytes(const void* p)
{
    return static_cast<const uint8_t*>(p);
}
inline char* Out(const uint8_t* p)
{
    return const_cast<char*>(reinterpret_cast<const char*>(p));
}

// Used where the order of two bytes matters and not just their equality. Ignoring case folds to
// lower, which decides where punctuation between 'Z' and 'a' sorts against letters.
inline uint8_t Fold(uint8_t c, Boolean caseSensitive)
{
    return caseSensitive ? c : ToLower(c);
}

inline bool SameByte(uint8_t a, uint8_t b, Boolean caseSensitive)
{
    return a == b || (!caseSensitive && ToLower(a) == ToLower(b));
}

inline bool InSet(uint8_t c, const uint8_t* set, uint32_t setCount, Boolean caseSensitive)
{
    for (uint32_t i = 0; i < setCount; ++i)
        if (SameByte(c, set[i], caseSensitive))
            return true;
    return false;
}

// Both ranges must hold at least count bytes; the callers check that. A count of 0 matches, which
// TextSearch needs for one-byte patterns.
inline bool Matches(const uint8_t* text, const uint8_t* pattern, uint32_t count, Boolean caseSensitive)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!SameByte(text[i], pattern[i], caseSensitive))
            return false;
    return true;
}

// A count of 0 means "NUL-terminated" for the skippers.
inline uint32_t MeasuredCount(const void* text, uint32_t count)
{
    if (count == 0 && text)
        return static_cast<uint32_t>(strlen(static_cast<const char*>(text)));
    return count;
}

// Folds to upper case by the fixed distance of 0x20 between the ASCII cases, so 'a' (0x61) becomes
// 'A' (0x41).
inline uint8_t UpperFold(uint8_t c)
{
    return IsLower(c) ? uint8_t(c - 0x20) : c;
}

} // namespace

// ---------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------

char* TextSearch(const void* text, uint32_t count, const void* pattern, uint32_t patternCount, Boolean caseSensitive)
{
    // An empty pattern is not found anywhere. Ruling out a pattern longer than the text also keeps
    // the subtraction below from wrapping.
    if (!text || !pattern || count == 0 || patternCount == 0 || patternCount > count)
        return nullptr;
    const uint8_t* t = Bytes(text);
    const uint8_t* p = Bytes(pattern);
    const uint32_t last = count - patternCount;
    // last is the final position where the whole pattern still fits, and it is included. Testing
    // the first byte separately avoids the longer comparison at most positions.
    for (uint32_t i = 0; i <= last; ++i) {
        if (SameByte(t[i], p[0], caseSensitive) && Matches(t + i + 1, p + 1, patternCount - 1, caseSensitive))
            return Out(t + i);
    }
    return nullptr;
}

char* TextBeginsWith(const void* text, uint32_t count, const void* pattern, uint32_t patternCount,
                     Boolean caseSensitive)
{
    if (!text || !pattern || count == 0 || patternCount == 0 || patternCount > count)
        return nullptr;
    return Matches(Bytes(text), Bytes(pattern), patternCount, caseSensitive) ? Out(Bytes(text)) : nullptr;
}

char* TextEndsWith(const void* text, uint32_t count, const void* pattern, uint32_t patternCount, Boolean caseSensitive)
{
    if (!text || !pattern || count == 0 || patternCount == 0 || patternCount > count)
        return nullptr;
    // Just one position can match, so the tail is compared directly instead of searching.
    const uint8_t* tail = Bytes(text) + (count - patternCount);
    return Matches(tail, Bytes(pattern), patternCount, caseSensitive) ? Out(tail) : nullptr;
}

// Returns the text itself on a match, so the result serves as a truth value. Two empty texts are
// not reported as equal, because a count of 0 is refused.
char* TextIsExactly(const void* text, uint32_t count, const void* pattern, uint32_t patternCount, Boolean caseSensitive)
{
    if (!text || !pattern || count == 0 || patternCount != count)
        return nullptr;
    return Matches(Bytes(text), Bytes(pattern), count, caseSensitive) ? Out(Bytes(text)) : nullptr;
}

char* SearchTextContains(const void* text, uint32_t count, const void* pattern, uint32_t patternCount,
                         Boolean caseSensitive)
{
    return TextSearch(text, count, pattern, patternCount, caseSensitive);
}

char* SearchTextBeginsWith(const void* text, uint32_t count, const void* pattern, uint32_t patternCount,
                           Boolean caseSensitive)
{
    return TextBeginsWith(text, count, pattern, patternCount, caseSensitive);
}

char* SearchTextEndsWith(const void* text, uint32_t count, const void* pattern, uint32_t patternCount,
                         Boolean caseSensitive)
{
    return TextEndsWith(text, count, pattern, patternCount, caseSensitive);
}

char* SearchTextIsExactly(const void* text, uint32_t count, const void* pattern, uint32_t patternCount,
                          Boolean caseSensitive)
{
    return TextIsExactly(text, count, pattern, patternCount, caseSensitive);
}

char* TextByteSearch(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive)
{
    if (!text)
        return nullptr;
    const uint8_t* t = Bytes(text);
    for (uint32_t i = 0; i < count; ++i)
        if (SameByte(t[i], byte, caseSensitive))
            return Out(t + i);
    return nullptr;
}

char* TextReverseByteSearch(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive)
{
    if (!text)
        return nullptr;
    const uint8_t* t = Bytes(text);
    // i is one more than the index examined. Counting down with the index itself would never end,
    // as an unsigned value can't go below 0.
    for (uint32_t i = count; i > 0; --i)
        if (SameByte(t[i - 1], byte, caseSensitive))
            return Out(t + i - 1);
    return nullptr;
}

// Finds the first text byte that occurs in the set, like strpbrk with counts.
char* TextSetSearch(const void* text, uint32_t count, const void* set, uint32_t setCount, Boolean caseSensitive)
{
    if (!text || !set || setCount == 0)
        return nullptr;
    const uint8_t* t = Bytes(text);
    for (uint32_t i = 0; i < count; ++i)
        if (InSet(t[i], Bytes(set), setCount, caseSensitive))
            return Out(t + i);
    return nullptr;
}

// Either count may be 0 to mean a C string, so an empty counted text must not be passed here
// unless a NUL follows.
char* SkipToToken(const void* text, uint32_t count, const void* token, uint32_t tokenCount, Boolean caseSensitive)
{
    return TextSearch(text, MeasuredCount(text, count), token, MeasuredCount(token, tokenCount), caseSensitive);
}

char* SkipPastToken(const void* text, uint32_t count, const void* token, uint32_t tokenCount, Boolean caseSensitive)
{
    // Measured before the search because the length is needed again to step past the match.
    tokenCount = MeasuredCount(token, tokenCount);
    char* found = TextSearch(text, MeasuredCount(text, count), token, tokenCount, caseSensitive);
    return found ? found + tokenCount : nullptr;
}

char* SkipToChar(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive)
{
    return TextByteSearch(text, MeasuredCount(text, count), byte, caseSensitive);
}

char* SkipPastChar(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive)
{
    char* found = TextByteSearch(text, MeasuredCount(text, count), byte, caseSensitive);
    // The result may point one past the end of the text, when the byte found was the last one.
    return found ? found + 1 : nullptr;
}

char* SkipToCharReverse(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive)
{
    return TextReverseByteSearch(text, MeasuredCount(text, count), byte, caseSensitive);
}

// Finds the last occurrence and returns what follows it, such as the file name behind the final
// separator of a path.
char* SkipPastCharReverse(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive)
{
    char* found = TextReverseByteSearch(text, MeasuredCount(text, count), byte, caseSensitive);
    return found ? found + 1 : nullptr;
}

// ---------------------------------------------------------------------------
// Counting
// ---------------------------------------------------------------------------

uint32_t TextSetCountSearch(const void* text, uint32_t count, const void* set, uint32_t setCount, Boolean caseSensitive)
{
    // A missing or empty set gives 0, the same as when the first byte is not in the set.
    if (!text || !set || setCount == 0)
        return 0;
    const uint8_t* t = Bytes(text);
    uint32_t i = 0;
    while (i < count && InSet(t[i], Bytes(set), setCount, caseSensitive))
        ++i;
    return i;
}

// Counterpart of TextSetCountSearch: the length of the leading part free of set bytes, or count
// when none occurs. A missing or empty set gives 0 here too, not count.
uint32_t TextNotSetCountSearch(const void* text, uint32_t count, const void* set, uint32_t setCount,
                               Boolean caseSensitive)
{
    if (!text || !set || setCount == 0)
        return 0;
    const uint8_t* t = Bytes(text);
    uint32_t i = 0;
    while (i < count && !InSet(t[i], Bytes(set), setCount, caseSensitive))
        ++i;
    return i;
}

// Counts matches throughout the text, whereas TextCountConsecutiveMatchingBytes stops at the first
// byte that differs.
uint32_t TextCountMatchingBytes(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive)
{
    if (!text)
        return 0;
    const uint8_t* t = Bytes(text);
    uint32_t found = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (SameByte(t[i], byte, caseSensitive))
            ++found;
    return found;
}

uint32_t TextCountConsecutiveMatchingBytes(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive)
{
    if (!text)
        return 0;
    const uint8_t* t = Bytes(text);
    uint32_t i = 0;
    while (i < count && SameByte(t[i], byte, caseSensitive))
        ++i;
    return i;
}

// ---------------------------------------------------------------------------
// Comparing
// ---------------------------------------------------------------------------

int32_t TextCompare(const void* a, uint32_t aCount, const void* b, uint32_t bCount, Boolean caseSensitive)
{
    // Null on either side gives 0, the same value as equality.
    if (!a || !b)
        return 0;
    const uint8_t* x = Bytes(a);
    const uint8_t* y = Bytes(b);
    const uint32_t common = aCount < bCount ? aCount : bCount;
    for (uint32_t i = 0; i < common; ++i) {
        // Widened to signed 32 bits so that the difference of two bytes keeps its sign.
        const int32_t cx = Fold(x[i], caseSensitive);
        const int32_t cy = Fold(y[i], caseSensitive);
        if (cx != cy)
            return cx - cy;
    }
    if (aCount == bCount)
        return 0;
    // The longer text is treated as if the shorter one had a zero byte at that place: "ab" against
    // "abc" gives -99, the negated code of 'c'.
    if (aCount < bCount)
        return -int32_t(Fold(y[common], caseSensitive));
    return int32_t(Fold(x[common], caseSensitive));
}

// Orders text with embedded numbers by their value, so "file2" comes before "file10". Returns -1,
// 0 or 1.
int32_t TextCompareNatural(const void* a, uint32_t aCount, const void* b, uint32_t bCount, Boolean caseSensitive)
{
    const uint8_t* x = Bytes(a);
    const uint8_t* y = Bytes(b);
    // A null text is treated as empty and so sorts before any non-empty one.
    if (!x)
        aCount = 0;
    if (!y)
        bCount = 0;
    uint32_t i = 0, j = 0;
    for (;;) {
        // Each round starts here, after a stretch of text or a number. A side that has run out
        // first is the smaller one, and both at their end are equal.
        if (i >= aCount && j >= bCount)
            return 0;
        if (i >= aCount)
            return -1;
        if (j >= bCount)
            return 1;

        // Text: byte by byte until both sides stand at a digit.
        bool ranOut = false;
        // Both indexes are known to be in range on entry and are checked again after each step. A
        // digit facing a non-digit is compared as an ordinary byte.
        while (!(IsDigit(x[i]) && IsDigit(y[j]))) {
            const uint8_t cx = Fold(x[i], caseSensitive);
            const uint8_t cy = Fold(y[j], caseSensitive);
            if (cx < cy)
                return -1;
            if (cx > cy)
                return 1;
            ++i;
            ++j;
            if (i >= aCount || j >= bCount) {
                ranOut = true;
                break;
            }
        }
        // Returns to the end checks at the top, which decide by which side is exhausted.
        if (ranOut)
            continue;

        // Numbers: leading zeros count only as a tie-breaker; the last digit of
        // a run is always kept.
        int32_t zeroBalance = 0;
        // A zero is skipped just while another digit follows it, so "000" still leaves one digit
        // to compare.
        while (x[i] == '0' && i + 1 < aCount && IsDigit(x[i + 1])) {
            ++i;
            ++zeroBalance;
        }
        while (y[j] == '0' && j + 1 < bCount && IsDigit(y[j + 1])) {
            ++j;
            --zeroBalance;
        }

        // With leading zeros gone, the longer digit run is the larger number. No value is
        // computed, so numbers of any length compare without overflow.
        uint32_t length = 0;
        for (;;) {
            const bool digitA = i + length < aCount && IsDigit(x[i + length]);
            const bool digitB = j + length < bCount && IsDigit(y[j + length]);
            if (digitA && !digitB)
                return 1;
            if (!digitA && digitB)
                return -1;
            if (!digitA)
                break;
            ++length;
        }
        // For runs of equal length the first differing digit decides, just as it would
        // numerically.
        for (uint32_t k = 0; k < length; ++k) {
            if (x[i + k] < y[j + k])
                return -1;
            if (x[i + k] > y[j + k])
                return 1;
        }
        // Equal values with different zero padding are settled at once, before the text behind
        // them is looked at. The side with fewer zeros comes first, so "a1" sorts before "a01".
        if (zeroBalance < 0)
            return -1;
        if (zeroBalance > 0)
            return 1;
        i += length;
        j += length;
    }
}

// ---------------------------------------------------------------------------
// Block searches
// ---------------------------------------------------------------------------

Boolean CompareTextBlock(const void* text, const void* pattern, uint32_t count)
{
    // Returns before memcmp, so the pointers don't matter for an empty block. Note that the result
    // is 1 for equal blocks, the opposite sense of memcmp's 0.
    if (count == 0)
        return 1;
    return memcmp(text, pattern, count) == 0 ? 1 : 0;
}

// Shares its parameters and result with the other block comparers, so one can stand in for another
// in SearchTextBlock. Both blocks must hold count bytes.
Boolean CompareIgnoreCaseTextBlock(const void* text, const void* pattern, uint32_t count)
{
    const uint8_t* t = Bytes(text);
    const uint8_t* p = Bytes(pattern);
    for (uint32_t i = 0; i < count; ++i)
        if (t[i] != p[i] && UpperFold(t[i]) != UpperFold(p[i]))
            return 0;
    return 1;
}

// A '*' in the pattern stands for exactly one arbitrary byte here: "a*c" matches "abc" but can't
// stretch over "abbc". CompareWildcardBlock gives '*' the wider meaning. A '*' in the text has no
// special role.
Boolean CompareWildcardTextBlock(const void* text, const void* pattern, uint32_t count)
{
    const uint8_t* t = Bytes(text);
    const uint8_t* p = Bytes(pattern);
    for (uint32_t i = 0; i < count; ++i)
        if (p[i] != '*' && t[i] != p[i])
            return 0;
    return 1;
}

Boolean CompareWildcardIgnoreCaseTextBlock(const void* text, const void* pattern, uint32_t count)
{
    const uint8_t* t = Bytes(text);
    const uint8_t* p = Bytes(pattern);
    for (uint32_t i = 0; i < count; ++i)
        if (p[i] != '*' && UpperFold(t[i]) != UpperFold(p[i]))
            return 0;
    return 1;
}

// Tries the comparer at each offset from startOffset on and returns the first that it accepts, or
// -1. The result is 64-bit so that an unsigned 32-bit offset and -1 both fit.
int64_t SearchTextBlock(const void* text, uint32_t textCount, const void* pattern, uint32_t patternCount,
                        uint32_t startOffset, TextBlockCompareProc compare)
{
    if (!text || !compare || textCount == 0 || patternCount > textCount || startOffset >= textCount)
        return -1;
    // A null pattern is allowed just with a count of 0; the comparer then receives that null.
    if (patternCount && !pattern)
        return -1;
    const uint8_t* t = Bytes(text);
    const uint32_t last = textCount - patternCount;
    // offset goes no further than last, so the comparer isn't handed a range that runs past the
    // text.
    for (uint32_t offset = startOffset; offset <= last; ++offset)
        if (compare(t + offset, pattern, patternCount))
            return offset;
    return -1;
}

Boolean CompareWildcardText(const void* text, const void* pattern, uint32_t count, Boolean caseSensitive)
{
    return caseSensitive ? CompareWildcardTextBlock(text, pattern, count)
                         : CompareWildcardIgnoreCaseTextBlock(text, pattern, count);
}

namespace
{
// SearchTextBlock's callback has no argument for case, so this function and the next each fix one
// setting.
Boolean WildcardCaseSensitive(const void* text, const void* pattern, uint32_t count)
{
    return CompareWildcardText(text, pattern, count, 1);
}
Boolean WildcardIgnoreCase(const void* text, const void* pattern, uint32_t count)
{
    return CompareWildcardText(text, pattern, count, 0);
}
} // namespace

// Finds a pattern whose '*' bytes each stand for one byte, so the match is as long as the pattern.
int64_t SearchWildcardText(const void* text, uint32_t textCount, const void* pattern, uint32_t patternCount,
                           uint32_t startOffset, Boolean caseSensitive)
{
    if (!text || textCount == 0 || patternCount > textCount || startOffset >= textCount)
        return -1;
    // An empty pattern matches where the search begins.
    if (patternCount == 0)
        return startOffset;
    return SearchTextBlock(text, textCount, pattern, patternCount, startOffset,
                           caseSensitive ? WildcardCaseSensitive : WildcardIgnoreCase);
}

// Matches the whole text against the whole pattern, with '*' standing for a run of any length,
// including none. Case matters, and empty text or an empty pattern gives 0.
Boolean CompareWildcardBlock(const void* text, uint32_t textCount, const void* pattern, uint32_t patternCount)
{
    if (!text || !pattern || textCount == 0 || patternCount == 0)
        return 0;
    const uint8_t* t = Bytes(text);
    const uint8_t* p = Bytes(pattern);
    // Iterative matching with one backtrack point: the most recent '*' and the
    // text position it is currently taken to end at. Linear in practice,
    // O(text * pattern) at worst, no recursion.
    uint32_t ti = 0, pi = 0;
    // UINT32_MAX marks that no '*' has been met yet, so a mismatch before the first one is final.
    uint32_t starPattern = UINT32_MAX, starText = 0;
    while (ti < textCount) {
        // Tested before literal equality, so that a '*' in the pattern acts as a wildcard even
        // when the text also has one there. It starts out matching nothing.
        if (pi < patternCount && p[pi] == '*') {
            starPattern = pi++;
            starText = ti;
        } else if (pi < patternCount && p[pi] == t[ti]) {
            ++pi;
            ++ti;
        } else if (starPattern != UINT32_MAX) {
            // On a mismatch the last '*' takes in one more byte and the rest of the pattern is
            // tried again. For "a*b" against "axbb" it first takes "x", then "xb", after which the
            // final "b" ends both.
            pi = starPattern + 1;
            ti = ++starText;
        } else {
            return 0;
        }
    }
    // The text is used up, and trailing stars can match nothing. Other pattern bytes left over
    // mean failure.
    while (pi < patternCount && p[pi] == '*')
        ++pi;
    return pi == patternCount ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Streaming search
// ---------------------------------------------------------------------------

char* TextPartialSearch(const void* block, uint32_t blockCount, const void* pattern, uint32_t patternCount,
                        Boolean caseSensitive, uint32_t* ioCarry)
{
    // The carry is the number of pattern bytes matched at the end of the previous block. It has to
    // be 0 for the first block and be passed back unchanged between blocks. When a match is
    // returned, it starts *ioCarry bytes before the returned pointer.
    if (!ioCarry)
        return nullptr;
    // An empty block also resets the carry, so passing one in mid-stream loses a match in
    // progress.
    if (!block || !pattern || blockCount == 0 || patternCount == 0) {
        *ioCarry = 0;
        return nullptr;
    }
    const uint8_t* b = Bytes(block);
    const uint8_t* p = Bytes(pattern);

    const uint32_t carried = *ioCarry;
    if (carried > 0) {
        // A carry longer than the pattern can't come from this pattern, so the call gives up and
        // resets it.
        if (carried > patternCount) {
            *ioCarry = 0;
            return nullptr;
        }
        // The match was complete exactly at the end of the previous block. The carry stays at
        // patternCount, which places the start that far before this block.
        if (carried == patternCount)
            return Out(b);
        // The previous blocks ended with the first `carried` pattern bytes. When the match
        // does not go on here, a shorter one may: one that starts inside the carried part,
        // where a tail of the carried bytes is also a head of the pattern ("aab" over the
        // blocks "aa" and "ab"). Those heads are tried longest first, so that the earliest
        // match is the one found.
        for (uint32_t k = carried; k > 0; --k) {
            // The earlier block is no longer at hand, but its last bytes matched the pattern's
            // head, so the pattern can be compared with itself in their place.
            if (k < carried && !Matches(p, p + (carried - k), k, caseSensitive))
                continue;
            // rest is what the pattern still needs. A block shorter than that is compared as far
            // as it goes.
            const uint32_t rest = patternCount - k;
            const uint32_t compared = rest < blockCount ? rest : blockCount;
            if (!Matches(b, p + k, compared, caseSensitive))
                continue;
            if (rest < blockCount) {
                *ioCarry = k; // completes inside this block, k bytes before its start
                // The start lies in an earlier block, so the beginning of this one is returned and
                // the carry supplies the distance.
                return Out(b);
            }
            *ioCarry = k + compared;
            // The block is used up, even if it completed the pattern. For "aab" over "aa" and "ab"
            // the carry becomes 1 + 2 = 3 and the match is reported by the next call; after the
            // last block the caller has to compare the carry with patternCount.
            return nullptr;
        }
        // No carried part goes on: scan this block afresh.
    }

    // A match lying wholly inside the block is looked for here.
    for (uint32_t at = 0; at < blockCount; ++at) {
        if (!SameByte(b[at], p[0], caseSensitive))
            continue;
        // Counts how far the pattern agrees, stopping at a difference, at the pattern's end or at
        // the block's end.
        uint32_t matched = 1;
        while (matched < patternCount && at + matched < blockCount &&
               SameByte(b[at + matched], p[matched], caseSensitive))
            ++matched;
        if (at + matched == blockCount) {
            // The block ended with every byte so far matching.
            *ioCarry = matched;
            return nullptr;
        }
        // Tested after the block-end case, so a match returned here has at least one block byte
        // behind it. The carry of 0 says that it starts at the returned pointer.
        if (matched == patternCount) {
            *ioCarry = 0;
            return Out(b + at);
        }
    }
    *ioCarry = 0;
    return nullptr;
}
