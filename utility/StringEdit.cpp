// In-place editing of Pascal and C strings.
#include "utility/StringEdit.h"

#include <cstring>

#include "utility/LineEndings.h"
#include "utility/StringSearch.h"
#include "utility/Text.h"

namespace
{

namespace ascii = korvane::ascii;
namespace macroman = korvane::macroman;

// The largest count a Pascal length byte can hold. It caps maxLength in SearchReplaceString and
// sizes the result buffer in PStringRearrangeArticle.
constexpr uint32_t kMaxPascal = 255;

inline bool SameByte(uint8_t a, uint8_t b, Boolean caseSensitive)
{
    return a == b || (!caseSensitive && ascii::ToLower(a) == ascii::ToLower(b));
}

// Linear scan of the set. With setCount 0 the pointer is never read and the answer is false, so a
// NULL set with a zero count is valid input here.
inline bool InSet(uint8_t c, const uint8_t* set, uint32_t setCount, Boolean caseSensitive)
{
    for (uint32_t i = 0; i < setCount; ++i)
        if (SameByte(c, set[i], caseSensitive))
            return true;
    return false;
}

// Counts NULL as an empty string, so a NULL set or pattern needs no test of its own before its
// length is taken.
inline uint32_t CLength(const char* s)
{
    return s ? static_cast<uint32_t>(strlen(s)) : 0;
}

// Folds NULL and empty into 0, which lets callers turn both away with one test.
inline uint32_t PLength(const unsigned char* p)
{
    return p ? p[0] : 0;
}

// Deletes n bytes at index from a text of *length bytes.
inline void Delete(uint8_t* text, uint32_t* length, uint32_t index, uint32_t n)
{
    // Needs index + n <= *length: the lengths are unsigned, so a larger range would wrap the byte
    // count. Only the bytes and the working length change; the caller still has to write the
    // terminator or the length byte.
    memmove(text + index, text + index + n, *length - index - n);
    *length -= n;
}

// Removes the first (or every) c from text; returns the count removed.
uint32_t RemoveChar(uint8_t* text, uint32_t* length, uint8_t c, Boolean caseSensitive, Boolean all)
{
    // A Pascal string may hold zero bytes as ordinary characters, and this test keeps them.
    if (c == 0)
        return 0;
    uint32_t kept = 0, removed = 0;
    // Compacts in place: kept never runs ahead of i, so no byte is overwritten before it was read.
    // Without all, the first hit makes removed 1, and from then on every byte is kept.
    for (uint32_t i = 0; i < *length; ++i) {
        if ((all || removed == 0) && SameByte(text[i], c, caseSensitive))
            ++removed;
        else
            text[kept++] = text[i];
    }
    *length = kept;
    return removed;
}

// Compacts like RemoveChar with the test turned round: a byte stays only when the set has it. An
// empty set therefore removes the whole text.
uint32_t RemoveNotSet(uint8_t* text, uint32_t* length, const uint8_t* set, uint32_t setCount, Boolean caseSensitive)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < *length; ++i)
        if (InSet(text[i], set, setCount, caseSensitive))
            text[kept++] = text[i];
    const uint32_t removed = *length - kept;
    *length = kept;
    return removed;
}

// Deletes count characters by position (see PascalStringDeleteCharCount).
uint32_t DeleteCount(uint8_t* text, uint32_t* length, uint32_t count, Boolean fromStart, uint32_t offset)
{
    const uint32_t n = *length;
    // Ensures n - offset below is at least 1, so the unsigned subtractions can't wrap. A count
    // above n is refused outright, while one that merely reaches past an edge because of the
    // offset is cut.
    if (n == 0 || count > n || offset >= n)
        return 0;
    uint32_t start, deleted;
    // With n = 10, count = 4 and offset = 2, the front form deletes indexes 2 to 5, and the end
    // form starts at 10 - 2 - 4 = 4 and deletes 4 to 7. With count = 9 only n - offset = 8 bytes
    // go, and the end form then starts at 0. Comparing count with n - offset also avoids an offset
    // + count that could overflow.
    if (fromStart) {
        start = offset;
        deleted = count < n - offset ? count : n - offset;
    } else {
        deleted = count < n - offset ? count : n - offset;
        start = n - offset - deleted;
    }
    Delete(text, length, start, deleted);
    return deleted;
}

// Pascal string helpers: the text and its length as a working pair.
struct PascalText {
    unsigned char* pstr;
    uint32_t length;
    // Reads the length byte at once, so p must not be NULL. Edits then change only length, and the
    // string itself keeps its old length until store() is called.
    explicit PascalText(unsigned char* p) : pstr(p), length(p[0]) {}
    uint8_t* text() { return pstr + 1; }
    // The cast loses nothing as long as the edits only shrink the text, as those made through this
    // struct here do.
    void store() { pstr[0] = static_cast<unsigned char>(length); }
};

// Folds ASCII case only, so an accented vowel in Mac Roman doesn't count as a vowel.
inline bool IsVowel(uint8_t c)
{
    switch (ascii::ToLower(c)) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
        return true;
    default:
        return false;
    }
}

inline bool IsApostrophe(uint8_t c)
{
    return c == '\'' || c == 0xD5; // the typewriter and the Mac Roman right single quote
}

// A character that words are made of: ASCII letters and digits and the Mac
// Roman letters.
inline bool IsWordChar(uint8_t c)
{
    return ascii::IsAlnum(c) || macroman::IsLetter(c);
}

// The word is given by length because it lies inside a longer text with no terminator after it.
// Comparing lengths first keeps "then" from matching "the" and bounds the bytes memicmp reads.
bool IsArticle(const char* word, size_t length)
{
    static const char* const kArticles[] = {"a", "an", "the"};
    for (const char* article : kArticles)
        if (strlen(article) == length && korvane::memicmp(word, article, uint32_t(length)) == 0)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Removing characters and substrings
// ---------------------------------------------------------------------------

uint32_t CStringRemoveChar(char* string, uint8_t c, Boolean caseSensitive, Boolean all)
{
    if (!string)
        return 0;
    uint32_t length = CLength(string);
    const uint32_t removed = RemoveChar(reinterpret_cast<uint8_t*>(string), &length, c, caseSensitive, all);
    // Ends the string at its new length; when nothing was removed this rewrites the terminator
    // already there.
    string[length] = '\0';
    return removed;
}

uint32_t PascalStringRemoveChar(unsigned char* pstr, uint8_t c, Boolean caseSensitive, Boolean all)
{
    if (!pstr)
        return 0;
    PascalText p(pstr);
    const uint32_t removed = RemoveChar(p.text(), &p.length, c, caseSensitive, all);
    p.store();
    return removed;
}

uint32_t CStringRemoveSet(char* string, const char* set, Boolean caseSensitive, Boolean all)
{
    if (!string || !set)
        return 0;
    uint32_t removed = 0;
    // Each set character gets its own pass, so without all up to one occurrence goes per set
    // character: "banana" with the set "an" becomes "bnana", then "bana", and 2 is returned. A
    // character listed twice in the set can remove two occurrences.
    for (const char* s = set; *s; ++s)
        removed += CStringRemoveChar(string, uint8_t(*s), caseSensitive, all);
    return removed;
}

uint32_t PascalStringRemoveSet(unsigned char* pstr, const unsigned char* set, Boolean caseSensitive, Boolean all)
{
    if (!pstr || !set)
        return 0;
    unsigned char copy[256]; // the set may be the string itself
    // Length byte and text together are at most 256 bytes, so the copy fits any Pascal string.
    memcpy(copy, set, size_t(set[0]) + 1);
    uint32_t removed = 0;
    for (uint32_t i = 1; i <= copy[0]; ++i)
        removed += PascalStringRemoveChar(pstr, copy[i], caseSensitive, all);
    return removed;
}

uint32_t CStringRemoveNotSet(char* string, const char* set, Boolean caseSensitive)
{
    if (!string)
        return 0;
    // A NULL set has length 0 and so empties the string, the same as an empty set.
    uint32_t length = CLength(string);
    const uint32_t removed = RemoveNotSet(reinterpret_cast<uint8_t*>(string), &length,
                                          reinterpret_cast<const uint8_t*>(set), CLength(set), caseSensitive);
    string[length] = '\0';
    return removed;
}

uint32_t PascalStringRemoveNotSet(unsigned char* pstr, const unsigned char* set, Boolean caseSensitive)
{
    if (!pstr)
        return 0;
    // The zeroed length byte makes a NULL set act as an empty one, which empties the string. The
    // copy also keeps the set stable while the string is compacted, should the two overlap.
    unsigned char copy[256] = {0};
    if (set)
        memcpy(copy, set, size_t(set[0]) + 1);
    PascalText p(pstr);
    const uint32_t removed = RemoveNotSet(p.text(), &p.length, copy + 1, copy[0], caseSensitive);
    p.store();
    return removed;
}

uint32_t CStringRemoveString(char* string, const char* pattern, Boolean caseSensitive, Boolean all)
{
    const uint32_t patternLength = CLength(pattern);
    if (!string || !*string || patternLength == 0)
        return 0;
    uint32_t removed = 0;
    char* at = string;
    // The search goes on from the gap, not from the start, so a match that forms across the gap
    // from an earlier byte stays: removing "ab" from "aabb" leaves "ab" and returns 1. Each round
    // shortens the string by a nonzero patternLength, so the loop ends.
    while ((at = CStringStringSearch(at, pattern, caseSensitive)) != nullptr) {
        // The + 1 moves the terminator along with the tail, so the string is properly ended before
        // the next search.
        memmove(at, at + patternLength, strlen(at + patternLength) + 1);
        ++removed;
        if (!all)
            break;
    }
    return removed;
}

uint32_t PascalStringRemoveString(unsigned char* pstr, const unsigned char* pattern, Boolean caseSensitive, Boolean all)
{
    if (!PLength(pstr) || !PLength(pattern))
        return 0;
    // The pattern may lie inside the string, where the first Delete would shift its bytes; later
    // rounds search with this copy.
    unsigned char copy[256];
    memcpy(copy, pattern, size_t(pattern[0]) + 1);
    PascalText p(pstr);
    uint32_t removed = 0, from = 0;
    // from is where the last removal closed up, and bytes before it aren't searched again. Once a
    // removal reaches the end of the text, from equals the length and the loop stops without
    // searching an empty rest.
    while (from < p.length) {
        char* hit = TextSearch(p.text() + from, p.length - from, copy + 1, copy[0], caseSensitive);
        if (!hit)
            break;
        from = uint32_t(reinterpret_cast<uint8_t*>(hit) - p.text());
        Delete(p.text(), &p.length, from, copy[0]);
        ++removed;
        if (!all)
            break;
    }
    p.store();
    return removed;
}

Boolean RemovePascalString(unsigned char* pstr, const unsigned char* pattern, Boolean caseSensitive, Boolean wildcard)
{
    if (!PLength(pstr) || !PLength(pattern))
        return 0;
    // The four rules share one signature, so the two flags only pick a function and the search
    // below is the same for all of them.
    TextBlockCompareProc compare = wildcard
                                       ? (caseSensitive ? CompareWildcardTextBlock : CompareWildcardIgnoreCaseTextBlock)
                                       : (caseSensitive ? CompareTextBlock : CompareIgnoreCaseTextBlock);
    // Taken before the deletion, as is the last use of the pattern's text, so no copy of the
    // pattern is needed. A wildcard stands for one byte, so a match is as long as the pattern in
    // every mode.
    const uint32_t patternLength = pattern[0];
    const int64_t at = SearchTextBlock(pstr + 1, pstr[0], pattern + 1, patternLength, 0, compare);
    if (at < 0)
        return 0;
    PascalText p(pstr);
    Delete(p.text(), &p.length, uint32_t(at), patternLength);
    p.store();
    return 1;
}

// ---------------------------------------------------------------------------
// Deleting by position
// ---------------------------------------------------------------------------

uint32_t PascalStringDeleteCharCount(unsigned char* pstr, uint32_t count, Boolean fromStart, uint32_t offset)
{
    if (!pstr)
        return 0;
    PascalText p(pstr);
    const uint32_t deleted = DeleteCount(p.text(), &p.length, count, fromStart, offset);
    p.store();
    return deleted;
}

uint32_t CStringDeleteCharCount(char* string, uint32_t count, Boolean fromStart, uint32_t offset)
{
    if (!string)
        return 0;
    uint32_t length = CLength(string);
    const uint32_t deleted = DeleteCount(reinterpret_cast<uint8_t*>(string), &length, count, fromStart, offset);
    string[length] = '\0';
    return deleted;
}

namespace
{

// Runs one of the digit deleters on the text after the length byte. newCount starts at the present
// length and is stored only when something was removed, so a run without removals leaves the
// length byte alone.
uint32_t DeleteDigits(unsigned char* pstr, uint32_t (*deleter)(void*, uint32_t, uint32_t*))
{
    if (!pstr)
        return 0;
    uint32_t newCount = pstr[0];
    const uint32_t removed = deleter(pstr + 1, pstr[0], &newCount);
    if (removed)
        pstr[0] = static_cast<unsigned char>(newCount);
    return removed;
}

// Gives TextDeleteTrailingNumbers the exact signature that DeleteDigits takes for its deleter.
uint32_t DeleteTrailingDigits(void* text, uint32_t count, uint32_t* outNewCount)
{
    return TextDeleteTrailingNumbers(text, count, outNewCount);
}

} // namespace

uint32_t PascalStringDeleteNumbers(unsigned char* pstr)
{
    return DeleteDigits(pstr, TextDeleteNumbers);
}

uint32_t PascalStringDeleteLeadingNumbers(unsigned char* pstr)
{
    return DeleteDigits(pstr, TextDeleteLeadingNumbers);
}

uint32_t PascalStringDeleteTrailingNumbers(unsigned char* pstr)
{
    return DeleteDigits(pstr, DeleteTrailingDigits);
}

Boolean RemoveString(unsigned char* pstr, const unsigned char* pattern, int32_t mode, int32_t count, int32_t where,
                     int32_t offset, Boolean caseSensitive, Boolean all, Boolean wildcard)
{
    if (!pstr)
        return 0;
    // Pattern mode ignores count, where and offset; position mode below ignores pattern and the
    // three flags.
    if (mode == kRemoveStringByPattern) {
        static const unsigned char kEmpty[1] = {0};
        return SearchReplaceString(pstr, pattern, kEmpty, 0, caseSensitive, all, wildcard, 255);
    }
    if (mode != kRemoveStringByPosition)
        return 0;

    const int32_t length = pstr[0];
    // Unlike PascalStringDeleteCharCount, a count equal to the length is refused, so this mode
    // can't empty a string by count.
    if (count <= 0 || count >= length)
        return 0;
    int32_t start = 0, end = 0; // the range [start, end) to remove
    // For length 10, count 4 and offset 2 the ranges are: first [0, 4), last [6, 10), at offset
    // [2, 6), before the end [4, 8).
    switch (where) {
    case kRemoveStringFirst:
        start = 0;
        end = count;
        break;
    case kRemoveStringLast:
        start = length - count;
        end = length;
        break;
    case kRemoveStringAtOffset:
        if (offset < 0)
            offset = 0;
        if (offset >= length)
            return 0;
        start = offset;
        // Comparing count with length - offset means offset + count is formed only when it stays
        // below length, so a huge count can't overflow.
        end = count < length - offset ? offset + count : length;
        break;
    case kRemoveStringBeforeEnd:
        // A negative offset is refused here, whereas the case above takes it as the front.
        if (offset < 0 || offset >= length)
            return 0;
        end = length - offset;
        start = end - count > 0 ? end - count : 0;
        break;
    default:
        return 0;
    }
    if (end <= start)
        return 0;
    PascalText p(pstr);
    Delete(p.text(), &p.length, uint32_t(start), uint32_t(end - start));
    p.store();
    return 1;
}

// ---------------------------------------------------------------------------
// Replacing
// ---------------------------------------------------------------------------

Boolean SearchReplaceString(unsigned char* pstr, const unsigned char* find, const unsigned char* replacement,
                            int32_t start, Boolean caseSensitive, Boolean all, Boolean wildcard, int32_t maxLength)
{
    if (!PLength(pstr) || !PLength(find))
        return 0;
    if (maxLength > int32_t(kMaxPascal))
        maxLength = kMaxPascal;
    if (start < 0)
        start = 0;
    // start is at least 0 by now, so this also turns away a negative maxLength. A start equal to
    // the length passes but finds no match, as find is not empty.
    if (start > maxLength || start > int32_t(pstr[0]))
        return 0;

    // Copies, so that find and replacement may lie inside the string.
    unsigned char findCopy[256], replacementCopy[256] = {0};
    memcpy(findCopy, find, size_t(find[0]) + 1);
    if (replacement)
        memcpy(replacementCopy, replacement, size_t(replacement[0]) + 1);
    const int32_t findLength = findCopy[0], replacementLength = replacementCopy[0];
    const uint8_t* findText = findCopy + 1;

    int32_t length = pstr[0];
    uint8_t* text = pstr + 1;
    Boolean replaced = 0;
    // Tests the length the next replacement would give before searching for it. A string of 240
    // with a 1-byte find and a 6-byte replacement grows to 245, 250 and 255, then stops since 260
    // is too long. The replacements already made stay, and the result is still 1.
    while (length - findLength + replacementLength <= maxLength) {
        int32_t at = -1;
        for (int32_t i = start; i + findLength <= length; ++i) {
            bool equal;
            // The wildcard compare answers nonzero for a match, while the two Mac Roman compares
            // answer 0 for equal texts, hence the opposite tests.
            if (wildcard)
                equal = CompareWildcardText(text + i, findText, uint32_t(findLength), caseSensitive) != 0;
            else if (caseSensitive)
                equal = macroman::CompareText(text + i, findText, uint32_t(findLength), uint32_t(findLength)) == 0;
            else
                equal = macroman::IdenticalText(text + i, findText, uint32_t(findLength), uint32_t(findLength)) == 0;
            if (equal) {
                at = i;
                break;
            }
        }
        if (at < 0)
            break;
        // The tail moves first, since a longer replacement would otherwise overwrite its front.
        // memmove is needed because the old and new places overlap; the loop condition has already
        // made sure that the new length fits.
        memmove(text + at + replacementLength, text + at + findLength, size_t(length - at - findLength));
        memcpy(text + at, replacementCopy + 1, size_t(replacementLength));
        length += replacementLength - findLength;
        pstr[0] = static_cast<unsigned char>(length);
        replaced = 1;
        // Going on behind the inserted text is what ends the loop when the replacement contains
        // find, as in "a" replaced by "aa".
        start = at + replacementLength;
        if (!all)
            break;
    }
    return replaced;
}

void ReplaceStringPlaceHolders(unsigned char* pstr, const unsigned char* r1, const unsigned char* r2,
                               const unsigned char* r3, const unsigned char* r4)
{
    if (!pstr)
        return;
    static const unsigned char kHolders[4][3] = {{2, '^', '1'}, {2, '^', '2'}, {2, '^', '3'}, {2, '^', '4'}};
    // The order matters: each pass searches from the front again, so a "^2" that came in with r1
    // can be the one r2 fills. A replacement that would pass 255 characters is not made, and its
    // placeholder stays.
    const unsigned char* replacements[4] = {r1, r2, r3, r4};
    for (int i = 0; i < 4; ++i)
        if (replacements[i])
            SearchReplaceString(pstr, kHolders[i], replacements[i], 0, 1, 0, 0, 255);
}

void ReplaceNonPrintableCharsInString(unsigned char* pstr, uint8_t c)
{
    if (!pstr)
        return;
    // One byte for one byte, so the length stays as it is; c is written without a check that it is
    // printable.
    for (uint32_t i = 1; i <= pstr[0]; ++i)
        if (!ascii::IsPrint(pstr[i]))
            pstr[i] = c;
}

unsigned char* StripNonPrintableCharsFromString(unsigned char* pstr)
{
    if (!pstr)
        return pstr;
    // The length byte is the loop's bound, so the new count goes into it only after the loop. The
    // pointer returned is the argument itself, NULL included.
    uint32_t kept = 0;
    for (uint32_t i = 1; i <= pstr[0]; ++i)
        if (ascii::IsPrint(pstr[i]))
            pstr[1 + kept++] = pstr[i];
    pstr[0] = static_cast<unsigned char>(kept);
    return pstr;
}

// ---------------------------------------------------------------------------
// Names and articles
// ---------------------------------------------------------------------------

Boolean StripStringExtension(unsigned char* pstr, const unsigned char* extension)
{
    if (!PLength(pstr))
        return 0;
    const uint32_t extensionLength = PLength(extension);
    if (extensionLength == 0) {
        // i counts the characters before pstr[1 + i], so it is the new length when that one is a
        // dot. Starting at 1 passes over a leading dot: "a.tar.gz" becomes "a", ".a.b" becomes
        // ".a", and ".profile" is left alone.
        for (uint32_t i = 1; i < pstr[0]; ++i) {
            if (pstr[1 + i] == '.') {
                pstr[0] = static_cast<unsigned char>(i);
                return 1;
            }
        }
        return 0;
    }
    if (!FindStringExtension(pstr, extension))
        return 0;
    // Exactly the extension's length comes off, so the dot goes too only when the extension passed
    // in contains it.
    pstr[0] = static_cast<unsigned char>(pstr[0] - extensionLength);
    return 1;
}

void RearrangeArticle(const char* source, char* destination, size_t destinationSize)
{
    if (!source || !destination || destinationSize == 0)
        return;
    const size_t length = strlen(source);
    const size_t room = destinationSize - 1;

    // Finds the first word and the rest by index without writing anything. For "The Quiet Rooms"
    // the word is [0, 3) and the rest [4, 15).
    size_t wordStart = 0;
    while (wordStart < length && ascii::IsSpace(uint8_t(source[wordStart])))
        ++wordStart;
    size_t wordEnd = wordStart;
    while (wordEnd < length && !ascii::IsSpace(uint8_t(source[wordEnd])))
        ++wordEnd;
    size_t restStart = wordEnd;
    while (restStart < length && ascii::IsSpace(uint8_t(source[restStart])))
        ++restStart;
    size_t restEnd = length;
    while (restEnd > restStart && ascii::IsSpace(uint8_t(source[restEnd - 1])))
        --restEnd;

    const size_t articleLength = wordEnd - wordStart;
    // In this case the source is copied with its outer white space, clipped to room; memmove
    // allows for destination being the source.
    if (!IsArticle(source + wordStart, articleLength) || restEnd == restStart) {
        const size_t n = length < room ? length : room;
        memmove(destination, source, n);
        destination[n] = '\0';
        return;
    }

    // The article is saved before the rest moves, so that destination may be
    // the source itself.
    char article[4];
    // IsArticle has limited articleLength to 3, so the word fits article, and with ", " in front
    // it fits tail.
    memcpy(article, source + wordStart, articleLength);
    char tail[2 + sizeof article] = {',', ' '};
    memcpy(tail + 2, article, articleLength);
    const size_t tailLength = 2 + articleLength;

    const size_t restLength = restEnd - restStart;
    const size_t restCopied = restLength < room ? restLength : room;
    memmove(destination, source + restStart, restCopied);
    // The rest takes the room first and the tail gets what is left. With destinationSize 14, room
    // is 13: "Quiet Rooms" takes 11, and only ", " of the tail still fits.
    const size_t tailCopied = tailLength < room - restCopied ? tailLength : room - restCopied;
    memcpy(destination + restCopied, tail, tailCopied);
    destination[restCopied + tailCopied] = '\0';
}

void RearrangeArticle(const char* source, char* destination)
{
    // SIZE_MAX makes room larger than any string, so nothing is clipped and the caller's buffer
    // must be big enough.
    RearrangeArticle(source, destination, SIZE_MAX);
}

uint32_t PStringRearrangeArticle(unsigned char* pstr)
{
    if (!pstr)
        return 0;
    // Works on a NUL-terminated copy, so a zero byte inside the Pascal string ends the text there.
    char source[256];
    memcpy(source, pstr + 1, pstr[0]);
    source[pstr[0]] = '\0';
    // Holds 255 characters and the terminator, so the length always fits the length byte. A
    // 255-character name whose article has one space after it would grow to 256 and loses its last
    // character.
    char result[kMaxPascal + 1];
    RearrangeArticle(source, result, sizeof result);
    const uint32_t length = CLength(result);
    memcpy(pstr + 1, result, length);
    pstr[0] = static_cast<unsigned char>(length);
    return length;
}

Boolean TruncateString(unsigned char* pstr, int32_t mode, Boolean deleteVowels, uint32_t maxLength)
{
    if (!pstr || (mode != kTruncateStringDOSName && mode != kTruncateStringCut))
        return 0;
    // Serves as the source for the DOS name while pstr is overwritten, and as the reference for
    // telling whether the string changed.
    unsigned char original[256];
    memcpy(original, pstr, size_t(pstr[0]) + 1);

    if (mode == kTruncateStringCut) {
        uint32_t length = pstr[0];
        if (deleteVowels) {
            uint32_t kept = 0;
            for (uint32_t i = 1; i <= length; ++i)
                if (!IsVowel(pstr[i]))
                    pstr[1 + kept++] = pstr[i];
            length = kept;
        }
        if (length > maxLength)
            length = maxLength;
        pstr[0] = static_cast<unsigned char>(length);
        // The comparison starts with the length byte, so any shortening shows at once.
        return memcmp(original, pstr, size_t(original[0]) + 1) != 0 ? 1 : 0;
    }

    // An 8.3 name: the extension after the last '.' is set aside (a trailing
    // '.' is simply dropped), the stem keeps its letters and digits.
    uint32_t stemLength = pstr[0];
    const uint8_t* extension = nullptr;
    uint32_t extensionLength = 0;
    // "name." gives the stem "name" and no extension. The scan for an earlier dot is skipped, so
    // other dots fall out with the non-alphanumeric characters: "a.b." has the stem "ab".
    if (stemLength > 0 && original[stemLength] == '.') {
        --stemLength;
    } else {
        // Scans back to the last dot. For "My Song Title.mpeg" it is at i = 14, so the extension
        // has 18 - 14 = 4 bytes and the stem 13.
        for (uint32_t i = stemLength; i > 0; --i) {
            if (original[i] == '.') {
                extension = original + i + 1;
                extensionLength = stemLength - i;
                stemLength = i - 1;
                break;
            }
        }
    }
    uint8_t stem[256];
    uint32_t kept = 0;
    for (uint32_t i = 1; i <= stemLength; ++i) {
        const uint8_t c = original[i];
        // Only ASCII letters and digits pass, so spaces, punctuation and accented letters drop
        // out. The extension isn't filtered this way.
        if (ascii::IsAlnum(c) && !(deleteVowels && IsVowel(c)))
            stem[kept++] = c;
    }

    bool dotted = false;
    uint32_t length = 0;
    if (extensionLength > 0) {
        // "MySongTitle" is cut to "MySongTi" and "mpeg" to "mpe", 8 + 1 + 3 = 12 characters in
        // all. maxLength plays no part in this mode.
        const uint32_t stemKept = kept < 8 ? kept : 8;
        memcpy(pstr + 1, stem, stemKept);
        length = stemKept;
        pstr[1 + length++] = '.';
        const uint32_t extensionKept = extensionLength < 3 ? extensionLength : 3;
        memcpy(pstr + 1 + length, extension, extensionKept);
        length += extensionKept;
        dotted = true;
    } else {
        // Without an extension the last three kept characters become one. Limiting kept to 11
        // leaves 8 for the stem, so "MySongTitle" becomes "MySongTi.tle" and "READ" becomes
        // "R.EAD".
        if (kept >= 12)
            kept = 11;
        // Three characters or fewer would leave no stem before the dot, so they are stored without
        // one.
        if (kept < 4) {
            memcpy(pstr + 1, stem, kept);
            length = kept;
        } else {
            memcpy(pstr + 1, stem, kept - 3);
            pstr[1 + kept - 3] = '.';
            memcpy(pstr + 1 + kept - 2, stem + kept - 3, 3);
            length = kept + 1;
            dotted = true;
        }
    }
    pstr[0] = static_cast<unsigned char>(length);
    if (dotted)
        return 1;
    return memcmp(original, pstr, size_t(original[0]) + 1) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Case styles
// ---------------------------------------------------------------------------

void ChangeStringCase(unsigned char* pstr, int32_t style)
{
    if (!pstr || pstr[0] == 0)
        return;
    uint8_t* text = pstr + 1;
    const uint32_t length = pstr[0];
    switch (style) {
    case kCaseStyleUpper:
        macroman::UppercaseText(text, length);
        break;
    case kCaseStyleLower:
        macroman::LowercaseText(text, length);
        break;
    case kCaseStyleWords:
        // Words are runs of word characters; an apostrophe between two of them
        // belongs to the word ("don't").
        macroman::LowercaseText(text, length);
        for (uint32_t i = 0; i < length; ++i) {
            if (!IsWordChar(text[i]))
                continue;
            // An apostrophe joins only when a word character stands before it as well: the t of
            // "don't" continues its word, while "rock 'n' roll" becomes "Rock 'N' Roll". Digits
            // are word characters, so "3rd" keeps its small r. Letters already raised by this loop
            // still count as word characters.
            const bool continues =
                i > 0 && (IsWordChar(text[i - 1]) || (i > 1 && IsApostrophe(text[i - 1]) && IsWordChar(text[i - 2])));
            if (!continues)
                text[i] = macroman::ToUpper(text[i]);
        }
        break;
    case kCaseStyleFirstUpper:
        text[0] = macroman::ToUpper(text[0]);
        break;
    case kCaseStyleSentence:
        macroman::LowercaseText(text, length);
        text[0] = macroman::ToUpper(text[0]);
        break;
    case kCaseStyleAlternating:
        for (uint32_t i = 0; i < length; ++i)
            text[i] = (i % 2 == 0) ? macroman::ToLower(text[i]) : macroman::ToUpper(text[i]);
        break;
    case kCaseStyleTitle:
    case kCaseStyleTitleRomanNumerals: {
        // Characters are classified on a copy without accents.
        uint8_t scratch[256];
        // The copy keeps the accents in the string itself, since StripDiacritics changes its
        // buffer. At most 255 bytes are copied, so scratch is large enough.
        memcpy(scratch, text, length);
        macroman::StripDiacritics(scratch, length);
        macroman::LowercaseText(text, length);
        text[0] = macroman::ToUpper(text[0]);
        for (uint32_t i = 1; i < length; ++i) {
            const uint8_t before = scratch[i - 1];
            // Here any apostrophe before a character keeps it small, even one that opens a word:
            // "rock 'n' roll" becomes "Rock 'n' Roll", unlike in kCaseStyleWords.
            if (!IsWordChar(before) && !IsApostrophe(before))
                text[i] = macroman::ToUpper(text[i]);
        }
        // Has to come last, because the lowercasing above would undo the capitals of the numerals.
        if (style == kCaseStyleTitleRomanNumerals)
            TextUppercaseRomanNumerals(length, text);
        break;
    }
    default:
        break;
    }
}
