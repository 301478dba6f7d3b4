// Pascal and C string searches and counts, memory-block searches and Mac Roman
// text comparison.
#include "utility/StringSearch.h"

#include <cstring>

#include "utility/Text.h"

namespace
{

// Unsigned bytes keep values from 0x80 up positive when they are compared or used as a table
// index.
inline const uint8_t* Bytes(const void* p)
{
    return static_cast<const uint8_t*>(p);
}

// Drops const so that the searches can hand back a plain pointer into text they took as const.
inline char* Out(const void* p)
{
    return const_cast<char*>(static_cast<const char*>(p));
}

// The raw test comes first, so equal bytes match in either mode and folding matters just for a
// differing pair when caseSensitive is 0: 'A' and 'a' then match because both become 'a'.
inline bool SameByte(uint8_t a, uint8_t b, Boolean caseSensitive)
{
    return a == b || (!caseSensitive && korvane::ascii::ToLower(a) == korvane::ascii::ToLower(b));
}

// A setCount of 0 gives false without reading set, so a NULL set with a zero length may be passed.
inline bool InSet(uint8_t c, const uint8_t* set, uint32_t setCount, Boolean caseSensitive)
{
    for (uint32_t i = 0; i < setCount; ++i)
        if (SameByte(c, set[i], caseSensitive))
            return true;
    return false;
}

// A count of 0 gives true, which is how an empty pattern matches at once in FindPattern. Both
// blocks must hold count bytes.
inline bool Matches(const uint8_t* text, const uint8_t* pattern, uint32_t count, Boolean caseSensitive)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!SameByte(text[i], pattern[i], caseSensitive))
            return false;
    return true;
}

// NULL becomes length 0, and the scans above read nothing for a zero length, so callers can pass a
// NULL string on without a test of their own.
inline uint32_t CLength(const char* s)
{
    return s ? static_cast<uint32_t>(strlen(s)) : 0;
}

inline uint32_t PLength(const unsigned char* p)
{
    return p ? p[0] : 0;
}

// The pointer must not be NULL, so callers test it, or a nonzero PLength, before they use the
// text.
inline const uint8_t* PText(const unsigned char* p)
{
    return p + 1;
}

// Copies pstr's bytes from index on into out as a Pascal string (out may be
// pstr) and returns out; NULL out gives a pointer to the byte inside pstr.
unsigned char* Tail(const unsigned char* pstr, uint32_t index, unsigned char* out)
{
    if (!out)
        return const_cast<unsigned char*>(pstr + 1 + index);
    // index counts from the first text byte and must not exceed the length, or n would wrap. With
    // "hello" and index 2, n is 5 - 2 = 3 and out becomes length 3 with "llo".
    const uint32_t n = pstr[0] - index;
    // memmove, because source and destination overlap when out is pstr. The new length byte is
    // stored only after n has been worked out from the old one.
    memmove(out + 1, pstr + 1 + index, n);
    out[0] = static_cast<unsigned char>(n);
    return out;
}

// Shared miss path of the Pascal searches: it empties out and gives the NULL result in one step.
// When out is the searched string itself, a miss leaves that string empty.
unsigned char* NotFound(unsigned char* out)
{
    if (out)
        out[0] = 0;
    return nullptr;
}

// Index of the first occurrence of the pattern at or after from, or -1.
int64_t FindPattern(const uint8_t* text, uint32_t count, const uint8_t* pattern, uint32_t patternCount, uint32_t from,
                    Boolean caseSensitive)
{
    // Must come before the loop: count - patternCount is unsigned and would wrap to a huge bound
    // for a pattern longer than the text.
    if (patternCount > count)
        return -1;
    // The bound is the last start at which the pattern fits: 5 bytes of text and a pattern of 2
    // allow starts 0 to 3. A from beyond that bound skips the loop and gives -1.
    for (uint32_t i = from; i <= count - patternCount; ++i)
        if (Matches(text + i, pattern, patternCount, caseSensitive))
            return i;
    return -1;
}

// The int64_t result can hold every uint32_t index and still leaves -1 free to mean a miss.
int64_t FindChar(const uint8_t* text, uint32_t count, uint8_t c, Boolean caseSensitive)
{
    for (uint32_t i = 0; i < count; ++i)
        if (SameByte(text[i], c, caseSensitive))
            return i;
    return -1;
}

// i stays one ahead of the byte it tests, so the unsigned counter ends at 0 without wrapping. For
// a count of 3 it tests indexes 2, 1 and 0.
int64_t FindCharReverse(const uint8_t* text, uint32_t count, uint8_t c, Boolean caseSensitive)
{
    for (uint32_t i = count; i > 0; --i)
        if (SameByte(text[i - 1], c, caseSensitive))
            return i - 1;
    return -1;
}

// The outer loop runs over the text, so the earliest text position wins whatever the order of the
// bytes in the set.
int64_t FindInSet(const uint8_t* text, uint32_t count, const uint8_t* set, uint32_t setCount, Boolean caseSensitive)
{
    for (uint32_t i = 0; i < count; ++i)
        if (InSet(text[i], set, setCount, caseSensitive))
            return i;
    return -1;
}

// One loop serves both kinds of span by going on while membership equals inSet. For "aab1" and the
// set "ab", true gives 3 and false gives 0.
uint32_t SetRun(const uint8_t* text, uint32_t count, const uint8_t* set, uint32_t setCount, Boolean caseSensitive,
                bool inSet)
{
    // An empty set gives 0 for both kinds of span. Without this test the not-in-set form would run
    // through the whole text, as no byte is in an empty set.
    if (!count || !setCount)
        return 0;
    uint32_t n = 0;
    while (n < count && InSet(text[n], set, setCount, caseSensitive) == inSet)
        ++n;
    return n;
}

uint32_t CountChar(const uint8_t* text, uint32_t count, uint8_t c, Boolean caseSensitive)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (SameByte(text[i], c, caseSensitive))
            ++n;
    return n;
}

// Stops at the first mismatch: "aaba" with 'a' gives 2, where CountChar gives 3.
uint32_t CharRun(const uint8_t* text, uint32_t count, uint8_t c, Boolean caseSensitive)
{
    uint32_t n = 0;
    while (n < count && SameByte(text[n], c, caseSensitive))
        ++n;
    return n;
}

} // namespace

// ---------------------------------------------------------------------------
// Character, set and pattern searches
// ---------------------------------------------------------------------------

char* CStringCharSearch(const char* string, uint8_t c, Boolean caseSensitive)
{
    if (!string)
        return nullptr;
    const uint32_t length = CLength(string);
    // CLength leaves the NUL out of the length, so FindChar could not reach it and the terminator
    // is returned directly.
    if (c == 0)
        return Out(string + length);
    int64_t i = FindChar(Bytes(string), length, c, caseSensitive);
    return i < 0 ? nullptr : Out(string + i);
}

char* CStringCharReverseSearch(const char* string, uint8_t c, Boolean caseSensitive)
{
    if (!string)
        return nullptr;
    const uint32_t length = CLength(string);
    // A C string has one terminator, so the reverse search gives the same place as the forward
    // one.
    if (c == 0)
        return Out(string + length);
    int64_t i = FindCharReverse(Bytes(string), length, c, caseSensitive);
    return i < 0 ? nullptr : Out(string + i);
}

// A c of 0 needs no special case here: the length byte bounds the string, so 0 is an ordinary byte
// that FindChar can find.
unsigned char* PascalStringCharSearch(const unsigned char* pstr, uint8_t c, Boolean caseSensitive, unsigned char* out)
{
    if (!pstr)
        return NotFound(out);
    int64_t i = FindChar(PText(pstr), PLength(pstr), c, caseSensitive);
    return i < 0 ? NotFound(out) : Tail(pstr, uint32_t(i), out);
}

unsigned char* PascalStringCharReverseSearch(const unsigned char* pstr, uint8_t c, Boolean caseSensitive,
                                             unsigned char* out)
{
    if (!pstr)
        return NotFound(out);
    int64_t i = FindCharReverse(PText(pstr), PLength(pstr), c, caseSensitive);
    // For "a.b.c" and '.', the index is 3 and the tail is ".c".
    return i < 0 ? NotFound(out) : Tail(pstr, uint32_t(i), out);
}

char* CStringSetSearch(const char* string, const char* set, Boolean caseSensitive)
{
    // No NULL tests are needed: a NULL argument gets length 0, FindInSet then gives -1, and the
    // pointer sum below is not reached.
    int64_t i = FindInSet(Bytes(string), CLength(string), Bytes(set), CLength(set), caseSensitive);
    return i < 0 ? nullptr : Out(string + i);
}

unsigned char* PascalStringSetSearch(const unsigned char* pstr, const unsigned char* set, Boolean caseSensitive,
                                     unsigned char* out)
{
    // Both are tested here because PText must not be given NULL.
    if (!pstr || !set)
        return NotFound(out);
    int64_t i = FindInSet(PText(pstr), PLength(pstr), PText(set), PLength(set), caseSensitive);
    return i < 0 ? NotFound(out) : Tail(pstr, uint32_t(i), out);
}

char* CStringStringSearch(const char* string, const char* pattern, Boolean caseSensitive)
{
    if (!string)
        return nullptr;
    // An empty or NULL pattern has length 0 and matches at index 0, even in an empty string, so
    // string itself comes back.
    int64_t i = FindPattern(Bytes(string), CLength(string), Bytes(pattern), CLength(pattern), 0, caseSensitive);
    return i < 0 ? nullptr : Out(string + i);
}

unsigned char* PascalStringStringSearch(const unsigned char* pstr, const unsigned char* pattern, Boolean caseSensitive,
                                        unsigned char* out)
{
    if (!pstr)
        return NotFound(out);
    // Decided before PText(pattern) is used, since pattern may be NULL here. Index 0 makes Tail
    // take the whole string.
    if (PLength(pattern) == 0)
        return Tail(pstr, 0, out);
    int64_t i = FindPattern(PText(pstr), PLength(pstr), PText(pattern), PLength(pattern), 0, caseSensitive);
    return i < 0 ? NotFound(out) : Tail(pstr, uint32_t(i), out);
}

// ---------------------------------------------------------------------------
// Spans, counts and membership
// ---------------------------------------------------------------------------

uint32_t CStringSetCountSearch(const char* string, const char* set, Boolean caseSensitive)
{
    return SetRun(Bytes(string), CLength(string), Bytes(set), CLength(set), caseSensitive, true);
}

uint32_t PascalStringSetCountSearch(const unsigned char* pstr, const unsigned char* set, Boolean caseSensitive)
{
    if (!pstr || !set)
        return 0;
    return SetRun(PText(pstr), PLength(pstr), PText(set), PLength(set), caseSensitive, true);
}

uint32_t CStringNotSetCountSearch(const char* string, const char* set, Boolean caseSensitive)
{
    // Differs from strcspn for an empty set: SetRun's early return gives 0, not the full length.
    return SetRun(Bytes(string), CLength(string), Bytes(set), CLength(set), caseSensitive, false);
}

uint32_t PascalStringNotSetCountSearch(const unsigned char* pstr, const unsigned char* set, Boolean caseSensitive)
{
    if (!pstr || !set)
        return 0;
    return SetRun(PText(pstr), PLength(pstr), PText(set), PLength(set), caseSensitive, false);
}

Boolean CStringSetContainsChar(const char* set, uint8_t c, Boolean caseSensitive)
{
    // A c of 0 is not a member, because CLength stops before the terminator; strchr would find it.
    return InSet(c, Bytes(set), CLength(set), caseSensitive) ? 1 : 0;
}

Boolean PascalStringSetContainsChar(const unsigned char* set, uint8_t c, Boolean caseSensitive)
{
    // A 0 byte can be a member here, as the length byte sets the extent. The NULL test must stay
    // on the left so that PText is not evaluated for a NULL set.
    return set && InSet(c, PText(set), PLength(set), caseSensitive) ? 1 : 0;
}

uint32_t CStringCountChars(const char* string, uint8_t c, Boolean caseSensitive)
{
    return CountChar(Bytes(string), CLength(string), c, caseSensitive);
}

uint32_t PascalStringCountChars(const unsigned char* pstr, uint8_t c, Boolean caseSensitive)
{
    return pstr ? CountChar(PText(pstr), PLength(pstr), c, caseSensitive) : 0;
}

uint32_t CStringSetCharSearch(const char* string, uint8_t c, Boolean caseSensitive)
{
    // Despite the name, c is a single character to count and no set is involved.
    return CStringCountChars(string, c, caseSensitive);
}

uint32_t PascalStringSetCharSearch(const unsigned char* pstr, uint8_t c, Boolean caseSensitive)
{
    return PascalStringCountChars(pstr, c, caseSensitive);
}

uint32_t CStringCountConsecutiveChars(const char* string, uint8_t c, Boolean caseSensitive)
{
    return CharRun(Bytes(string), CLength(string), c, caseSensitive);
}

uint32_t PascalStringCountConsecutiveChars(const unsigned char* pstr, uint8_t c, Boolean caseSensitive)
{
    return pstr ? CharRun(PText(pstr), PLength(pstr), c, caseSensitive) : 0;
}

uint32_t CStringCountStrings(const char* string, const char* pattern, Boolean caseSensitive)
{
    const uint32_t length = CLength(string), patternLength = CLength(pattern);
    // A zero-length pattern must not reach the loop: it would match at every start while at moved
    // forward by 0, and the loop would not end.
    if (!length || !patternLength)
        return 0;
    uint32_t n = 0;
    int64_t at = 0;
    // at is both the last hit and the next start. For "aaaa" and "aa" the hits are 0 and 2, then
    // at is 4, past the last fitting start of 2, so FindPattern gives -1 and n is 2.
    while ((at = FindPattern(Bytes(string), length, Bytes(pattern), patternLength, uint32_t(at), caseSensitive)) >= 0) {
        ++n;
        at += patternLength;
    }
    return n;
}

uint32_t PascalStringCountStrings(const unsigned char* pstr, const unsigned char* pattern, Boolean caseSensitive)
{
    // PLength also covers NULL, so PText below gets real strings, and a nonzero pattern length
    // makes p advance after each hit.
    if (!PLength(pstr) || !PLength(pattern))
        return 0;
    const char* text = reinterpret_cast<const char*>(PText(pstr));
    const char* end = text + PLength(pstr);
    uint32_t n = 0;
    for (const char* p = text; p < end;) {
        // The size shrinks with p, so each search covers just the bytes between the end of the
        // previous hit and the end of the string.
        const char* hit = TextSearch(p, uint32_t(end - p), PText(pattern), PLength(pattern), caseSensitive);
        if (!hit)
            break;
        ++n;
        p = hit + PLength(pattern);
    }
    return n;
}

// ---------------------------------------------------------------------------
// Memory blocks
// ---------------------------------------------------------------------------

namespace korvane
{

void* memmem(const void* haystack, uint32_t haystackCount, const void* needle, uint32_t needleCount)
{
    // A needle count of 0 is refused because n[0] is read below, and a needle longer than the
    // haystack because the subtraction for last would wrap.
    if (!haystack || !needle || needleCount == 0 || needleCount > haystackCount)
        return nullptr;
    const uint8_t* h = Bytes(haystack);
    const uint8_t* n = Bytes(needle);
    const uint8_t* last = h + (haystackCount - needleCount); // the last place the needle fits
    for (const uint8_t* p = h; p <= last;) {
        // memchr jumps to the next byte that could start a match. Its size stops at last, so
        // memcmp stays inside the haystack: with 5 bytes and a needle of 2, last is h + 3 and the
        // first call looks at 4 bytes.
        p = static_cast<const uint8_t*>(memchr(p, n[0], size_t(last - p) + 1));
        if (!p)
            return nullptr;
        if (memcmp(p, n, needleCount) == 0)
            return const_cast<uint8_t*>(p);
        ++p;
    }
    return nullptr;
}

char* strrstr(const char* haystack, const char* needle)
{
    // An empty needle would match everywhere with a step of 0, and the loop below would not end.
    if (!haystack || !needle || !*needle)
        return nullptr;
    const size_t step = strlen(needle);
    const char* found = nullptr;
    for (const char* p = strstr(haystack, needle); p; p = strstr(p + step, needle))
        found = p;
    return const_cast<char*>(found);
}

char* stristr(const char* haystack, const char* needle)
{
    if (!haystack)
        return nullptr;
    if (!needle || !*needle)
        return const_cast<char*>(haystack);
    // The last two arguments are the start offset 0 and caseSensitive 0.
    int64_t i = FindPattern(Bytes(haystack), CLength(haystack), Bytes(needle), CLength(needle), 0, 0);
    return i < 0 ? nullptr : Out(haystack + i);
}

int memicmp(const void* a, const void* b, uint32_t count)
{
    // A NULL block gives 0, the same result as equal blocks, whatever the count.
    if (!count || !a || !b)
        return 0;
    const uint8_t* pa = Bytes(a);
    const uint8_t* pb = Bytes(b);
    for (uint32_t i = 0; i < count; ++i) {
        // As signed values, bytes from 0x80 up sort before ASCII: 0xE9 becomes -23, which is less
        // than 'a' at 97. korvane::stricmp compares unsigned bytes and orders that pair the other
        // way round.
        const int8_t ca = static_cast<int8_t>(ascii::ToLower(pa[i]));
        const int8_t cb = static_cast<int8_t>(ascii::ToLower(pb[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

Boolean memiequal(const void* a, uint32_t aCount, const void* b, uint32_t bCount)
{
    if (aCount != bCount)
        return 0;
    // The order of the tests decides the NULL cases: two zero counts are equal even for NULL
    // blocks, while NULL with a nonzero count is unequal.
    if (aCount == 0)
        return 1;
    if (!a || !b)
        return 0;
    // Covers all aCount bytes; unlike memicmp it does not stop at a NUL that both blocks share.
    return Matches(Bytes(a), Bytes(b), aCount, 0) ? 1 : 0;
}

} // namespace korvane

// ---------------------------------------------------------------------------
// Mac Roman text
// ---------------------------------------------------------------------------

namespace korvane::macroman
{
namespace
{

// Lower- and upper-case partners above 0x7F.
constexpr uint8_t kCasePairs[][2] = {
    {0x87, 0xE7}, {0x88, 0xCB}, {0x89, 0xE5}, {0x8A, 0x80}, {0x8B, 0xCC}, {0x8C, 0x81}, {0x8D, 0x82}, {0x8E, 0x83},
    {0x8F, 0xE9}, {0x90, 0xE6}, {0x91, 0xE8}, {0x92, 0xEA}, {0x93, 0xED}, {0x94, 0xEB}, {0x95, 0xEC}, {0x96, 0x84},
    {0x97, 0xEE}, {0x98, 0xF1}, {0x99, 0xEF}, {0x9A, 0x85}, {0x9B, 0xCD}, {0x9C, 0xF2}, {0x9D, 0xF4}, {0x9E, 0xF3},
    {0x9F, 0x86}, {0xBE, 0xAE}, {0xBF, 0xAF}, {0xCF, 0xCE}, {0xD8, 0xD9},
};

// Accented letters and the letter they carry the accent on.
constexpr uint8_t kDiacritics[][2] = {
    {0x80, 'A'}, {0x81, 'A'}, {0x82, 'C'}, {0x83, 'E'}, {0x84, 'N'}, {0x85, 'O'}, {0x86, 'U'}, {0x87, 'a'}, {0x88, 'a'},
    {0x89, 'a'}, {0x8A, 'a'}, {0x8B, 'a'}, {0x8C, 'a'}, {0x8D, 'c'}, {0x8E, 'e'}, {0x8F, 'e'}, {0x90, 'e'}, {0x91, 'e'},
    {0x92, 'i'}, {0x93, 'i'}, {0x94, 'i'}, {0x95, 'i'}, {0x96, 'n'}, {0x97, 'o'}, {0x98, 'o'}, {0x99, 'o'}, {0x9A, 'o'},
    {0x9B, 'o'}, {0x9C, 'u'}, {0x9D, 'u'}, {0x9E, 'u'}, {0x9F, 'u'}, {0xCB, 'A'}, {0xCC, 'A'}, {0xCD, 'O'}, {0xD8, 'y'},
    {0xD9, 'Y'}, {0xE5, 'A'}, {0xE6, 'E'}, {0xE7, 'A'}, {0xE8, 'E'}, {0xE9, 'E'}, {0xEA, 'I'}, {0xEB, 'I'}, {0xEC, 'I'},
    {0xED, 'I'}, {0xEE, 'O'}, {0xEF, 'O'}, {0xF1, 'O'}, {0xF2, 'U'}, {0xF3, 'U'}, {0xF4, 'U'},
};

// Four maps with one entry per byte value, so a uint8_t index needs no range check. The constexpr
// constructor fills them from the two pair lists, and kTables is a compile-time constant that
// needs no set-up call.
struct Tables {
    uint8_t upper[256];
    uint8_t lower[256];
    uint8_t strip[256];
    bool letter[256];

    constexpr Tables() : upper(), lower(), strip(), letter()
    {
        // Start from the identity, so a byte without a case partner or accent maps to itself.
        for (int c = 0; c < 256; ++c) {
            upper[c] = lower[c] = strip[c] = static_cast<uint8_t>(c);
            letter[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        }
        for (int c = 'a'; c <= 'z'; ++c) {
            upper[c] = static_cast<uint8_t>(c - 0x20);
            lower[c - 0x20] = static_cast<uint8_t>(c);
        }
        // Each row is lower case first, upper case second, and fills both directions: 0x8E goes up
        // to 0x83 and 0x83 goes down to 0x8E. A row in the wrong order would reverse its mapping.
        for (const auto& pair : kCasePairs) {
            upper[pair[0]] = pair[1];
            lower[pair[1]] = pair[0];
            letter[pair[0]] = letter[pair[1]] = true;
        }
        // The case is kept: 0x8E gives 'e' and 0x83 gives 'E'. Nothing is marked as a letter here
        // because each byte in this list is also in kCasePairs and was marked above; a new row
        // without a case partner would need its own mark.
        for (const auto& pair : kDiacritics)
            strip[pair[0]] = pair[1];
        // These two bytes have no row in kCasePairs, so they are marked by hand, and both case
        // maps leave them unchanged.
        letter[0xA7] = true; // sharp s
        letter[0xF5] = true; // dotless i
    }
};

constexpr Tables kTables;

// The primary sorting key of a byte: no case, no accent.
inline uint8_t Primary(uint8_t c)
{
    // 0x8E strips to 'e' and then becomes 'E', the same key as 0x83. 0xBE has a case partner but
    // no accent row, so its key is 0xAE.
    return kTables.upper[kTables.strip[c]];
}

} // namespace

uint8_t ToUpper(uint8_t c)
{
    return kTables.upper[c];
}

uint8_t ToLower(uint8_t c)
{
    return kTables.lower[c];
}

uint8_t StripDiacritic(uint8_t c)
{
    return kTables.strip[c];
}

bool IsLetter(uint8_t c)
{
    return kTables.letter[c];
}

void UppercaseText(void* text, uint32_t count)
{
    uint8_t* p = static_cast<uint8_t*>(text);
    // Testing p in the condition makes a NULL text a no-op whatever the count. Each byte is
    // replaced by one byte, so the length stays the same.
    for (uint32_t i = 0; p && i < count; ++i)
        p[i] = kTables.upper[p[i]];
}

void LowercaseText(void* text, uint32_t count)
{
    uint8_t* p = static_cast<uint8_t*>(text);
    for (uint32_t i = 0; p && i < count; ++i)
        p[i] = kTables.lower[p[i]];
}

void StripDiacritics(void* text, uint32_t count)
{
    uint8_t* p = static_cast<uint8_t*>(text);
    for (uint32_t i = 0; p && i < count; ++i)
        p[i] = kTables.strip[p[i]];
}

// Two passes: letters and then length decide first, and only texts that tie on both reach the
// second pass. An accent or capital early in the text therefore cannot outweigh a different letter
// later on.
int16_t CompareText(const void* a, const void* b, uint32_t aCount, uint32_t bCount)
{
    const uint8_t* pa = a ? Bytes(a) : nullptr;
    const uint8_t* pb = b ? Bytes(b) : nullptr;
    if (!pa)
        aCount = 0;
    if (!pb)
        bCount = 0;
    const uint32_t common = aCount < bCount ? aCount : bCount;

    // Primary order: letters without case and accents.
    for (uint32_t i = 0; i < common; ++i) {
        const uint8_t ka = Primary(pa[i]), kb = Primary(pb[i]);
        if (ka != kb)
            return ka < kb ? -1 : 1;
    }
    // A text whose keys are a prefix of the other's comes first, even when its own letters carry
    // accents. Past this point the counts are equal, so common spans both texts completely.
    if (aCount != bCount)
        return aCount < bCount ? -1 : 1;

    // Secondary order at the first differing byte: the unaccented letter
    // first, then by byte value (upper case before lower case in ASCII).
    for (uint32_t i = 0; i < common; ++i) {
        if (pa[i] == pb[i])
            continue;
        // strip changes a byte only if it is listed in kDiacritics. 'e' against 0x8E gives -1
        // because only the second is accented; 'E' against 'e' has no accent on either side, and
        // 0x45 < 0x65 gives -1.
        const bool accentedA = kTables.strip[pa[i]] != pa[i];
        const bool accentedB = kTables.strip[pb[i]] != pb[i];
        if (accentedA != accentedB)
            return accentedA ? 1 : -1;
        return pa[i] < pb[i] ? -1 : 1;
    }
    return 0;
}

int16_t IdenticalText(const void* a, const void* b, uint32_t aCount, uint32_t bCount)
{
    // NULL counts as an empty text, so NULL equals NULL or a zero count, and the loop below then
    // reads nothing.
    if (!a)
        aCount = 0;
    if (!b)
        bCount = 0;
    if (aCount != bCount)
        return 1;
    const uint8_t* pa = Bytes(a);
    const uint8_t* pb = Bytes(b);
    // Folding goes through lower alone, so accents still count: 0x8E equals 0x83 but not 'e'. A
    // result of 1 says just that the texts differ, not which comes first.
    for (uint32_t i = 0; i < aCount; ++i)
        if (pa[i] != pb[i] && kTables.lower[pa[i]] != kTables.lower[pb[i]])
            return 1;
    return 0;
}

} // namespace korvane::macroman

// ---------------------------------------------------------------------------
// Searches by text comparison
// ---------------------------------------------------------------------------

int32_t SearchText(const void* text, uint16_t count, const void* pattern, uint16_t patternCount, int32_t start,
                   Boolean flag)
{
    if (!text || start >= int32_t(count))
        return -1;
    if (start < 0)
        start = 0;
    if (!pattern)
        patternCount = 0;
    const uint8_t* t = Bytes(text);
    // The counts are 16-bit, so the 32-bit sum cannot overflow, and a pattern longer than the text
    // gets no round at all. With a count of 10 and a pattern of 3, the last offset tried is 7.
    for (int32_t i = start; i + int32_t(patternCount) <= int32_t(count); ++i) {
        // patternCount is passed for both sides, so the lengths tie and the bytes alone decide;
        // both functions use 0 for a match.
        const int16_t result = flag ? korvane::macroman::CompareText(t + i, pattern, patternCount, patternCount)
                                    : korvane::macroman::IdenticalText(t + i, pattern, patternCount, patternCount);
        if (result == 0)
            return i;
    }
    return -1;
}

Boolean FindStringExtension(const unsigned char* pstr, const unsigned char* extension)
{
    if (!pstr || !extension)
        return 0;
    const uint32_t length = PLength(pstr), extensionLength = PLength(extension);
    // Keeps length - extensionLength below from wrapping.
    if (extensionLength > length)
        return 0;
    // With a length of 8 and an extension of 4, the bytes from offset 4 on are compared. No dot is
    // looked for, so "txt" matches the end of "mytxt", and an empty extension gives 1.
    return korvane::macroman::IdenticalText(PText(pstr) + length - extensionLength, PText(extension), extensionLength,
                                            extensionLength) == 0
               ? 1
               : 0;
}
