// Counted text: tokenizing, inserting, replacing, filtering, trimming,
// extensions, articles and hashing.
#include "utility/Text.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace korvane::ascii;

namespace
{

// Lets the code below index text as unsigned bytes, so values of 0x80 and above stay positive when
// they are compared, folded or hashed.
inline const uint8_t* Bytes(const void* p)
{
    return static_cast<const uint8_t*>(p);
}
// Overload for text that is edited in place. The constness of the argument picks between the two,
// so a function taking const void* cannot write by accident.
inline uint8_t* Bytes(void* p)
{
    return static_cast<uint8_t*>(p);
}
// Drops const so that a function taking const void* can hand back char*, much as strchr does. The
// result still points into the caller's text; when that text is really constant, it must not be
// written through.
inline char* Out(const uint8_t* p)
{
    return const_cast<char*>(reinterpret_cast<const char*>(p));
}

// Exact equality is tested first, so folding is done just for unequal bytes when case is to be
// ignored. Note the sense of the flag: nonzero means that case matters.
inline bool SameByte(uint8_t a, uint8_t b, Boolean caseSensitive)
{
    return a == b || (!caseSensitive && ToLower(a) == ToLower(b));
}

// Linear test for membership in a counted set of bytes.
inline bool InSet(uint8_t c, const void* set, uint32_t setCount, Boolean caseSensitive)
{
    // A null set matches nothing, whatever setCount says. TextCopyExcluding relies on this: with
    // no excluded set it becomes a plain bounded copy.
    if (!set)
        return false;
    const uint8_t* s = Bytes(set);
    for (uint32_t i = 0; i < setCount; ++i)
        if (SameByte(c, s[i], caseSensitive))
            return true;
    return false;
}

// Writes an optional result, skipping it when the caller passed null. Callers name T explicitly
// because a literal 0 or nullptr would otherwise deduce a type that conflicts with the pointer's.
template <typename T> inline void Set(T* out, T value)
{
    if (out)
        *out = value;
}

// Keeps the bytes for which keep() is true, in order; returns the new count.
template <typename Keep> uint32_t Compact(uint8_t* t, uint32_t count, Keep keep)
{
    // kept can't exceed i, so the write position never overtakes the read position and one pass in
    // place is enough. Bytes beyond the returned count keep their old values.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (keep(t[i]))
            t[kept++] = t[i];
    return kept;
}

} // namespace

// ---------------------------------------------------------------------------
// Tokenizing
// ---------------------------------------------------------------------------

char* TextTokenize(const void* text, uint32_t count, const void* delimiters, uint32_t delimiterCount,
                   Boolean caseSensitive, uint32_t* outTokenLength, char** outNext, uint32_t* outRemaining)
{
    // The results are cleared before the checks, so the early returns below leave zeros and null
    // rather than stale values from an earlier token.
    Set<uint32_t>(outTokenLength, 0);
    Set<char*>(outNext, nullptr);
    Set<uint32_t>(outRemaining, 0);
    if (!text || count == 0 || !delimiters || delimiterCount == 0)
        return nullptr;
    // The token runs from the start of the text to the first delimiter. With "a,,b" and the
    // delimiter "," it has length 1.
    const uint8_t* t = Bytes(text);
    uint32_t at = 0;
    while (at < count && !InSet(t[at], delimiters, delimiterCount, caseSensitive))
        ++at;
    // A token has to be ended by a delimiter. Text without one gives null with the results still
    // cleared, so a caller that wants the final piece must take it from the outNext and
    // outRemaining of the previous call.
    if (at == count)
        return nullptr;
    // A run of delimiters counts as one separator: for "a,,b" the next position is 3, leaving 1
    // byte. Text that begins with a delimiter still yields a token, of length 0 but with a
    // non-null pointer.
    uint32_t next = at;
    while (next < count && InSet(t[next], delimiters, delimiterCount, caseSensitive))
        ++next;
    Set<uint32_t>(outTokenLength, at);
    Set<char*>(outNext, Out(t + next));
    Set<uint32_t>(outRemaining, count - next);
    return Out(t);
}

namespace
{
// The scan in progress of TextMutableTokenize.
const char* gTokenizeNext = nullptr;
// Belongs to gTokenizeNext; the two are set and cleared together. Being globals they hold a single
// scan, so starting a second one abandons the first.
uint32_t gTokenizeRemaining = 0;
} // namespace

// Works in the manner of strtok: pass the text on the first call and null on later ones to go on
// from the saved position. Unlike strtok it writes nothing into the text. The position is a
// pointer into the caller's memory, so that memory must stay valid until the scan ends.
char* TextMutableTokenize(const void* text, uint32_t count, const void* delimiters, uint32_t delimiterCount,
                          Boolean caseSensitive, uint32_t* outTokenLength)
{
    if (!text) {
        // No scan is in progress, either because none was started or because the last one ran out.
        if (!gTokenizeNext) {
            Set<uint32_t>(outTokenLength, 0);
            return nullptr;
        }
        // The caller's count is ignored when continuing. The delimiters are not saved, so they
        // must be passed again and may differ from call to call.
        text = gTokenizeNext;
        count = gTokenizeRemaining;
    }
    char* next = nullptr;
    uint32_t remaining = 0;
    char* token =
        TextTokenize(text, count, delimiters, delimiterCount, caseSensitive, outTokenLength, &next, &remaining);
    if (token) {
        // The saved rest may be empty, when the delimiters reached the end of the text. The next
        // call then finds no token and ends the scan.
        gTokenizeNext = next;
        gTokenizeRemaining = remaining;
    } else {
        // Ending the scan makes further calls with null text return null instead of searching the
        // same remainder again.
        gTokenizeNext = nullptr;
        gTokenizeRemaining = 0;
    }
    return token;
}

// ---------------------------------------------------------------------------
// Inserting and replacing
// ---------------------------------------------------------------------------

uint32_t TextInsert(void* buffer, uint32_t count, uint32_t offset, uint32_t bufferSize, const void* insertBytes,
                    uint32_t insertCount)
{
    // A result of 0 means that nothing was inserted and the buffer is untouched. offset may equal
    // count, which appends.
    if (!buffer || !insertBytes || bufferSize == 0 || insertCount == 0 || offset > count)
        return 0;
    // count is checked against bufferSize first so that the subtraction can't wrap. Comparing with
    // the free room also avoids the overflow that count + insertCount could suffer.
    if (count > bufferSize || insertCount > bufferSize - count)
        return 0;
    uint8_t* b = Bytes(buffer);
    // The tail has to move before the gap is filled, or the inserted bytes would overwrite it.
    // Inserting "cd" at offset 2 of "abef" moves "ef" to offset 4, fills offsets 2 and 3, and
    // returns 6.
    memmove(b + offset + insertCount, b + offset, count - offset);
    memmove(b + offset, insertBytes, insertCount);
    return count + insertCount;
}

namespace
{

// Shared loop of TextReplace and TextReplaceAlone; alone != nullptr limits the
// replacements to matches that stand alone.
struct AloneRule {
    // Passed on to TextIsAlone. With a null or empty set, white space on both sides is the one way
    // for a match to stand alone.
    const void* delimiters;
    uint32_t delimiterCount;
};

// Searches forward from startOffset and edits the block one match at a time, resizing it whenever
// the two lengths differ. Returns a Memory Manager error or noErr; finding no match is noErr as
// well. If a resize fails midway, the replacements already made remain.
OSStatus ReplaceInHandle(Handle h, const void* find, uint32_t findCount, const void* replacement,
                         uint32_t replacementCount, uint32_t startOffset, Boolean caseSensitive, Boolean all,
                         const AloneRule* alone)
{
    if (!h)
        return nilHandleErr;
    Size size = GetHandleSize(h);
    // GetHandleSize reports failure through MemError, which has to be read before another Memory
    // Manager call replaces it.
    OSStatus err = MemError();
    if (err != noErr)
        return err;
    // Text shorter than the pattern, or a start beyond the end, simply holds no match, so this
    // isn't an error.
    if (size < 0 || uint32_t(size) < findCount || uint32_t(size) < startOffset)
        return noErr;
    // An empty pattern is refused here. A null replacement is accepted when its count is 0, which
    // deletes the matches.
    if (findCount == 0 || !find || (replacementCount && !replacement))
        return noErr;

    // Bytes taken from the handle's own block would move or change under the
    // edits: work on copies of them.
    auto inside = [&](const void* p, uint32_t n) {
        // Addresses are compared as integers because ordering pointers into unrelated objects is
        // unspecified in C++. The test looks at the first byte of the range, and an empty range is
        // never inside.
        const uintptr_t block = reinterpret_cast<uintptr_t>(*h);
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        return n && at >= block && at < block + uintptr_t(size);
    };
    // free is the deleter since the copies come from malloc. Both are released on every return
    // path, and stay null when no copy was needed.
    std::unique_ptr<void, decltype(&free)> findCopy(nullptr, free), replacementCopy(nullptr, free);
    if (inside(find, findCount)) {
        findCopy.reset(malloc(findCount));
        if (!findCopy)
            return memFullErr;
        find = memcpy(findCopy.get(), find, findCount);
    }
    if (inside(replacement, replacementCount)) {
        replacementCopy.reset(malloc(replacementCount));
        if (!replacementCopy)
            return memFullErr;
        replacement = memcpy(replacementCopy.get(), replacement, replacementCount);
    }

    // The caller may have had the handle locked already. Its state is saved here and put back at
    // the end, rather than leaving the handle simply unlocked.
    const SignedByte savedState = HGetState(h);
    if ((err = MemError()) != noErr)
        return err;
    HLock(h);
    if ((err = MemError()) != noErr)
        return err;

    // Signed 64-bit arithmetic, because the counts are unsigned and a shorter replacement would
    // otherwise wrap to a huge growth.
    const int64_t delta = int64_t(replacementCount) - int64_t(findCount);
    uint32_t offset = startOffset;
    err = noErr;
    while (offset < uint32_t(size)) {
        // Fetched again for each search, since the resize in the previous round may have moved the
        // block.
        const char* base = *h;
        const char* match = TextSearch(base + offset, uint32_t(size) - offset, find, findCount, caseSensitive);
        if (!match)
            break;
        const uint32_t at = uint32_t(match - base);
        // The whole text is passed, not just the part after offset, so a neighbour lying before
        // startOffset still counts.
        if (alone && !TextIsAlone(base, uint32_t(size), match, findCount, alone->delimiters, alone->delimiterCount)) {
            // A rejected match is skipped as a whole, so a match overlapping it isn't considered.
            offset = at + findCount;
            continue;
        }
        // Worked example: in "abcabc", replacing "b" by "XY" gives at = 1, tailStart = 2,
        // tailCount = 4 and delta = 1. The block grows to 7, the tail moves to offset 3, and
        // offsets 1 and 2 are filled.
        const uint32_t tailStart = at + findCount;
        const uint32_t tailCount = uint32_t(size) - tailStart;
        if (delta > 0) {
            // Size is signed, so the new size is tested in 64 bits before it is narrowed.
            if (int64_t(size) + delta > INT32_MAX) {
                err = memFullErr;
                break;
            }
            // The block must be unlocked while it is resized, or the Memory Manager could not move
            // it to find room. base and match may be stale after this, so the code below goes
            // through *h and offsets.
            HUnlock(h);
            SetHandleSize(h, Size(size + delta));
            // Read before HLock, which would set MemError again.
            err = MemError();
            HLock(h);
            if (err != noErr)
                break;
            // When growing, the block is enlarged first and the tail moved second, since the tail
            // needs the new room. A failed resize leaves the loop before a byte of this match has
            // changed.
            size = Size(size + delta);
            memmove(*h + at + replacementCount, *h + tailStart, tailCount);
        } else if (delta < 0) {
            // When shrinking, the order is reversed: the tail is pulled forward first, because
            // SetHandleSize cuts off the end of the block.
            memmove(*h + at + replacementCount, *h + tailStart, tailCount);
            size = Size(size + delta);
            HUnlock(h);
            SetHandleSize(h, size);
            err = MemError();
            HLock(h);
            if (err != noErr) {
                // Shrinking a block cannot fail here; should it, put the text back.
                memmove(*h + tailStart, *h + at + replacementCount, tailCount);
                memmove(*h + at, find, findCount);
                break;
            }
        }
        if (replacementCount)
            memmove(*h + at, replacement, replacementCount);
        // Continues behind the inserted bytes, so they are not searched again. Replacing "a" by
        // "aa" would otherwise never finish.
        offset = at + replacementCount;
        if (!all)
            break;
    }
    // Reached from each way out of the loop, including the failures, so the handle gets back the
    // lock state it came with.
    HSetState(h, savedState);
    return err;
}

} // namespace

OSStatus TextReplace(Handle h, const void* find, uint32_t findCount, const void* replacement, uint32_t replacementCount,
                     uint32_t startOffset, Boolean caseSensitive, Boolean allOccurrences)
{
    return ReplaceInHandle(h, find, findCount, replacement, replacementCount, startOffset, caseSensitive,
                           allOccurrences, nullptr);
}

// Like TextReplace, but a match counts just when TextIsAlone accepts its neighbours. The rule
// lives on this stack frame, which lasts as long as the call using it.
OSStatus TextReplaceAlone(Handle h, const void* find, uint32_t findCount, const void* replacement,
                          uint32_t replacementCount, const void* delimiters, uint32_t delimiterCount,
                          uint32_t startOffset, Boolean caseSensitive, Boolean allOccurrences)
{
    const AloneRule rule{delimiters, delimiterCount};
    return ReplaceInHandle(h, find, findCount, replacement, replacementCount, startOffset, caseSensitive,
                           allOccurrences, &rule);
}

// Tells whether a match has a separator on both sides. match must point into text.
Boolean TextIsAlone(const void* text, uint32_t count, const void* match, uint32_t matchCount, const void* delimiters,
                    uint32_t delimiterCount)
{
    // The smallest text that can qualify has one match byte with a neighbour on each side.
    if (!text || !match || count < 3)
        return 0;
    const uint8_t* t = Bytes(text);
    const uint8_t* m = Bytes(match);
    // Both neighbours must exist inside the text, so a match at its very start or end is not
    // alone. This check also keeps the two reads below within bounds.
    if (m <= t || m >= t + count || matchCount >= uint32_t((t + count) - m))
        return 0;
    const uint8_t before = m[-1];
    const uint8_t after = m[matchCount];
    // The two sides must be of one kind. In " cat," with the delimiter set "," there is white
    // space before and a delimiter after, which fails; with both characters in the set it passes.
    if (IsSpace(before) && IsSpace(after))
        return 1;
    if (delimiters && delimiterCount && InSet(before, delimiters, delimiterCount, 0) &&
        InSet(after, delimiters, delimiterCount, 0))
        return 1;
    return 0;
}

// Replaces the first or all occurrences of a byte in place and returns how many were changed. The
// last changed index is reported as 0 both for no match and for a match at index 0, so the return
// value has to tell them apart.
uint32_t TextByteReplace(void* text, uint32_t count, uint8_t find, uint8_t replacement, Boolean allOccurrences,
                         Boolean ignoreCase, uint32_t* outLastIndex)
{
    Set<uint32_t>(outLastIndex, 0);
    if (!text)
        return 0;
    // A count of 0 means that the text is NUL-terminated, so an empty counted text can't be passed
    // as such.
    if (count == 0)
        count = uint32_t(strlen(static_cast<const char*>(text)));
    uint8_t* t = Bytes(text);
    uint32_t replaced = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // This function takes ignoreCase where SameByte takes caseSensitive, hence the negation.
        if (SameByte(t[i], find, !ignoreCase)) {
            t[i] = replacement;
            ++replaced;
            Set<uint32_t>(outLastIndex, i);
            if (!allOccurrences)
                break;
        }
    }
    return replaced;
}

// ---------------------------------------------------------------------------
// Filtering
// ---------------------------------------------------------------------------

const char kDOSFilenameCharacterList[] = "abcdefghijklmnopqrstuvwxyz"
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789"
                                         "_$%'`-@^!&[]()#~ .";

// Copies in order, leaving out excluded bytes, until the source ends or the destination is full.
// No terminator is added, and a full destination doesn't show whether bytes were left over.
uint32_t TextCopyExcluding(const void* source, uint32_t sourceCount, void* destination, uint32_t destinationRoom,
                           const void* excluded, uint32_t excludedCount, Boolean caseSensitive)
{
    if (!source || !destination || sourceCount == 0 || destinationRoom == 0)
        return 0;
    const uint8_t* s = Bytes(source);
    uint8_t* d = Bytes(destination);
    uint32_t written = 0;
    for (uint32_t i = 0; i < sourceCount && written < destinationRoom; ++i)
        if (!InSet(s[i], excluded, excludedCount, caseSensitive))
            d[written++] = s[i];
    return written;
}

// A negative replacement deletes the bytes that are not allowed; otherwise its low 8 bits
// overwrite them. The return value counts deleted bytes, so it is 0 in overwrite mode however many
// were changed.
uint32_t TextReplaceCharacterSet(void* text, uint32_t count, const char* allowed, int32_t replacement,
                                 uint32_t* outNewCount)
{
    Set<uint32_t>(outNewCount, text ? count : 0);
    if (!text || !allowed)
        return 0;
    const size_t allowedCount = strlen(allowed);
    // memchr over the measured length keeps the list's terminator out of the search, so a NUL byte
    // in the text is not taken as allowed.
    auto isAllowed = [&](uint8_t c) { return memchr(allowed, c, allowedCount) != nullptr; };
    uint8_t* t = Bytes(text);
    uint32_t newCount = count;
    if (replacement < 0) {
        newCount = Compact(t, count, isAllowed);
    } else {
        for (uint32_t i = 0; i < count; ++i)
            if (!isAllowed(t[i]))
                t[i] = uint8_t(replacement);
    }
    Set<uint32_t>(outNewCount, newCount);
    return count - newCount;
}

// Keeps letters, digits, space, hyphen and period, closing the gaps in place, and returns the
// number of bytes removed.
uint32_t TextDeleteNonStandardChars(void* text, uint32_t count, uint32_t* outNewCount)
{
    if (!text)
        count = 0;
    const uint32_t newCount =
        text ? Compact(Bytes(text), count, [](uint8_t c) { return IsAlnum(c) || c == ' ' || c == '-' || c == '.'; })
             : 0;
    Set<uint32_t>(outNewCount, newCount);
    return count - newCount;
}

// Exchanges the two path separators in place. Running it twice gives back the original text.
void TextSwapSlashAndColon(void* text, uint32_t count)
{
    if (!text)
        return;
    uint8_t* t = Bytes(text);
    for (uint32_t i = 0; i < count; ++i) {
        // The else matters: two separate tests would turn a fresh ':' straight back into '/'.
        if (t[i] == '/')
            t[i] = ':';
        else if (t[i] == ':')
            t[i] = '/';
    }
}

namespace
{
// Folds to upper case and keeps letters, digits and underscore. Periods are dropped too, so
// callers that want one must put it in again.
uint32_t FilterISO9660(uint8_t* t, uint32_t count)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t c = ToUpper(t[i]);
        if (IsUpper(c) || IsDigit(c) || c == '_')
            t[kept++] = c;
    }
    return kept;
}
} // namespace

// Returns the new length, not the number of bytes removed. Up to 12 characters are reported;
// further filtered bytes may still stand in the buffer behind them.
uint32_t TextRestrictToISO9660Directory(void* text, uint32_t count, uint32_t* outNewCount)
{
    const uint32_t kept = text ? FilterISO9660(Bytes(text), count) : 0;
    const uint32_t reported = kept < 12 ? kept : 12;
    Set<uint32_t>(outNewCount, reported);
    return reported;
}

// Takes the text's own length as the buffer size. A period can thus be inserted into a short name
// just when filtering has freed at least one byte.
uint32_t TextRestrictToISO9660(void* text, uint32_t count, uint32_t* outNewCount)
{
    return TextRestrictToISO9660(text, count, count, outNewCount);
}

uint32_t TextRestrictToISO9660(void* text, uint32_t count, uint32_t bufferSize, uint32_t* outNewCount)
{
    if (!text) {
        Set<uint32_t>(outNewCount, 0);
        return 0;
    }
    // Limits the scan to what the buffer holds.
    if (bufferSize < count)
        count = bufferSize;
    uint8_t* t = Bytes(text);
    uint32_t n = FilterISO9660(t, count);
    // "longfilename.txt" filters to the 15 characters "LONGFILENAMETXT" and becomes
    // "LONGFILE.TXT". At least 12 bytes were kept, so the 12-byte result fits.
    if (n > 11) {
        // NNNNNNNN.EEE: the first eight and the last three characters.
        memmove(t + 9, t + n - 3, 3);
        t[8] = '.';
        n = 12;
    } else if (n >= 3 && n < bufferSize) {
        // The last three characters move up by one to make room for the period: "readme.txt"
        // filters to "READMETXT" and becomes "README.TXT". When there is no spare byte, or fewer
        // than three characters, the name stays without a period.
        memmove(t + n - 2, t + n - 3, 3);
        t[n - 3] = '.';
        ++n;
    }
    Set<uint32_t>(outNewCount, n);
    return n;
}

// ---------------------------------------------------------------------------
// Zeros and digits
// ---------------------------------------------------------------------------

namespace
{
// Length of the run at the start of the text whose bytes satisfy pred; equal to count when they
// all do.
uint32_t LeadingRun(const uint8_t* t, uint32_t count, bool (*pred)(uint8_t))
{
    uint32_t i = 0;
    while (i < count && pred(t[i]))
        ++i;
    return i;
}
uint32_t TrailingRun(const uint8_t* t, uint32_t count, bool (*pred)(uint8_t))
{
    uint32_t i = 0;
    // i < count is tested first, so the index can't drop below zero, even for an empty text.
    while (i < count && pred(t[count - 1 - i]))
        ++i;
    return i;
}
bool IsZero(uint8_t c)
{
    return c == '0';
}
// Gives IsDigit the exact signature that LeadingRun and TrailingRun take as a pointer. IsWhite
// does the same for IsSpace.
bool IsDigitByte(uint8_t c)
{
    return IsDigit(c);
}
bool IsWhite(uint8_t c)
{
    return IsSpace(c);
}
} // namespace

// Returns a pointer past the zeros without changing the text. For text made up of zeros that is
// its end, with a new count of 0; null is returned just for null or empty input.
char* TextSkipLeadingZeroes(const void* text, uint32_t count, uint32_t* outNewCount)
{
    if (!text || count == 0) {
        Set<uint32_t>(outNewCount, 0);
        return nullptr;
    }
    const uint32_t zeros = LeadingRun(Bytes(text), count, IsZero);
    Set<uint32_t>(outNewCount, count - zeros);
    return Out(Bytes(text) + zeros);
}

// The start doesn't change, so the answer lies in the count: "1200" gives 2. A null text comes
// back as null with count 0.
char* TextSkipTrailingZeroes(const void* text, uint32_t count, uint32_t* outNewCount)
{
    const uint32_t zeros = text ? TrailingRun(Bytes(text), count, IsZero) : 0;
    Set<uint32_t>(outNewCount, text ? count - zeros : 0);
    return Out(Bytes(text));
}

// Closes the gap in the buffer and returns the number of zeros removed. No terminator is written,
// so the new count has to be used: "007" leaves "7" followed by two old bytes.
uint32_t TextDeleteLeadingZeroes(void* text, uint32_t count, uint32_t* outNewCount)
{
    if (!text) {
        Set<uint32_t>(outNewCount, 0);
        return 0;
    }
    const uint32_t zeros = LeadingRun(Bytes(text), count, IsZero);
    if (zeros)
        memmove(text, Bytes(text) + zeros, count - zeros);
    Set<uint32_t>(outNewCount, count - zeros);
    return zeros;
}

// Removing from the end needs no write. The shorter count is the whole effect, which is why the
// text can be const.
uint32_t TextDeleteTrailingZeroes(const void* text, uint32_t count, uint32_t* outNewCount)
{
    const uint32_t zeros = text ? TrailingRun(Bytes(text), count, IsZero) : 0;
    Set<uint32_t>(outNewCount, text ? count - zeros : 0);
    return zeros;
}

char* TextFindLeadingNumbers(const void* text, uint32_t count, uint32_t* outDigitCount)
{
    const uint32_t digits = text ? LeadingRun(Bytes(text), count, IsDigitByte) : 0;
    Set<uint32_t>(outDigitCount, digits);
    return digits ? Out(Bytes(text)) : nullptr;
}

// Returns the start of the digit run that ends the text: for "track12" it points at the "1" with a
// count of 2. No digits gives null.
char* TextFindTrailingNumbers(const void* text, uint32_t count, uint32_t* outDigitCount)
{
    const uint32_t digits = text ? TrailingRun(Bytes(text), count, IsDigitByte) : 0;
    Set<uint32_t>(outDigitCount, digits);
    return digits ? Out(Bytes(text) + count - digits) : nullptr;
}

// Removes digits wherever they stand, unlike the leading and trailing variants: "a1b2" becomes
// "ab" and 2 is returned.
uint32_t TextDeleteNumbers(void* text, uint32_t count, uint32_t* outNewCount)
{
    if (!text)
        count = 0;
    const uint32_t newCount = text ? Compact(Bytes(text), count, [](uint8_t c) { return !IsDigit(c); }) : 0;
    Set<uint32_t>(outNewCount, newCount);
    return count - newCount;
}

// The text moves down over the digits; memmove is needed because source and target can overlap.
uint32_t TextDeleteLeadingNumbers(void* text, uint32_t count, uint32_t* outNewCount)
{
    if (!text) {
        Set<uint32_t>(outNewCount, 0);
        return 0;
    }
    const uint32_t digits = LeadingRun(Bytes(text), count, IsDigitByte);
    if (digits)
        memmove(text, Bytes(text) + digits, count - digits);
    Set<uint32_t>(outNewCount, count - digits);
    return digits;
}

uint32_t TextDeleteTrailingNumbers(const void* text, uint32_t count, uint32_t* outNewCount)
{
    const uint32_t digits = text ? TrailingRun(Bytes(text), count, IsDigitByte) : 0;
    Set<uint32_t>(outNewCount, text ? count - digits : 0);
    return digits;
}

// ---------------------------------------------------------------------------
// White space
// ---------------------------------------------------------------------------

char* SkipLeadingWhiteSpace(const void* text, uint32_t count, uint32_t* outRemaining)
{
    if (!text) {
        Set<uint32_t>(outRemaining, 0);
        return nullptr;
    }
    // Text made up of white space gives a pointer to its end and 0 remaining, which is still a
    // non-null result.
    const uint32_t white = LeadingRun(Bytes(text), count, IsWhite);
    Set<uint32_t>(outRemaining, count - white);
    return Out(Bytes(text) + white);
}

// Returns the new length itself, whereas the functions that delete zeros and numbers return how
// many bytes went.
uint32_t SkipTrailingWhiteSpace(const void* text, uint32_t count, uint32_t* outNewCount)
{
    const uint32_t newCount = text ? count - TrailingRun(Bytes(text), count, IsWhite) : 0;
    Set<uint32_t>(outNewCount, newCount);
    return newCount;
}

char* RemoveTrailingWhiteSpace(const void* text, uint32_t count, uint32_t* outNewCount)
{
    SkipTrailingWhiteSpace(text, count, outNewCount);
    return Out(Bytes(text));
}

// The second step works on what the first one left, so white space throughout is counted once and
// gives length 0. Null passes through both steps. The text isn't changed.
char* StripLeadingAndTrailingWhiteSpace(const void* text, uint32_t count, uint32_t* outNewCount)
{
    uint32_t remaining = 0;
    char* start = SkipLeadingWhiteSpace(text, count, &remaining);
    SkipTrailingWhiteSpace(start, remaining, outNewCount);
    return start;
}

// ---------------------------------------------------------------------------
// Extensions and articles
// ---------------------------------------------------------------------------

char* TextFindExtension(const void* text, uint32_t count, uint32_t* outExtensionCount)
{
    Set<uint32_t>(outExtensionCount, 0);
    // The last period counts: for "a.tar.gz" the extension is "gz".
    const char* dot = TextReverseByteSearch(text, count, '.', 1);
    if (!dot)
        return nullptr;
    const uint8_t* after = Bytes(dot) + 1;
    const uint8_t* end = Bytes(text) + count;
    // An extension has to begin with a letter, so "v1.25" has none. A period at the very end
    // passes, giving a non-null pointer and a count of 0.
    if (after < end && !IsAlpha(*after))
        return nullptr;
    Set<uint32_t>(outExtensionCount, uint32_t(end - after));
    return Out(after);
}

// Returns the length without the extension and leaves the text alone. Its test differs from that
// of TextFindExtension: what follows the last period may start with a digit but must hold no white
// space. "notes.7z" gives 5, while "Mr. Smith" keeps its full length.
uint32_t TextDeleteFilenameExtension(const void* text, uint32_t count, uint32_t* outNewCount)
{
    uint32_t newCount = text ? count : 0;
    const char* dot = TextReverseByteSearch(text, count, '.', 1);
    if (dot) {
        const uint8_t* after = Bytes(dot) + 1;
        const uint32_t extension = uint32_t(Bytes(text) + count - after);
        if (LeadingRun(after, extension, [](uint8_t c) { return !IsSpace(c); }) == extension)
            newCount = uint32_t(Bytes(dot) - Bytes(text));
    }
    Set<uint32_t>(outNewCount, newCount);
    return newCount;
}

namespace
{

// These are the bytes removed together with an article. A hyphen is not among them and is handled
// separately.
bool IsArticleSeparator(uint8_t c)
{
    return IsSpace(c) || c == ',' || c == '_';
}

// Compares without regard to case and needs the whole word to match, so "Then" is not an article.
bool IsArticle(const uint8_t* word, uint32_t length)
{
    static const char* const kArticles[] = {"a", "an", "the"};
    for (const char* article : kArticles)
        if (strlen(article) == length && TextIsExactly(word, length, article, length, 0))
            return true;
    return false;
}

} // namespace

// Leading articles are dropped by advancing the start and trailing ones by lowering the end; just
// those in between move bytes. The caller must therefore use outNewStart along with the count.
// Returns the number of bytes removed.
uint32_t TextDeleteArticles(void* text, uint32_t count, Boolean keepInner, char** outNewStart, uint32_t* outNewCount)
{
    if (!text) {
        Set<char*>(outNewStart, nullptr);
        Set<uint32_t>(outNewCount, 0);
        return 0;
    }
    uint8_t* t = Bytes(text);
    // start and end bound the text still kept. Both are offsets into the original buffer.
    uint32_t start = 0, end = count;
    uint32_t pos = 0;
    while (pos < end) {
        while (pos < end && !IsAlnum(t[pos]))
            ++pos;
        if (pos >= end)
            break;
        const uint32_t wordStart = pos;
        while (pos < end && IsAlnum(t[pos]))
            ++pos;
        const uint32_t wordEnd = pos;
        if (!IsArticle(t + wordStart, wordEnd - wordStart))
            continue;

        // The separators on both sides go with the article. In "Beatles, The" this backs up from 9
        // to 7, so the comma and the space disappear too.
        uint32_t before = wordStart;
        while (before > start && IsArticleSeparator(t[before - 1]))
            --before;
        uint32_t after = wordEnd;
        while (after < end && IsArticleSeparator(t[after]))
            ++after;
        const bool atStart = before == start;
        const bool atEnd = after == end;
        const bool hyphenJoined = (before > start && t[before - 1] == '-') || (after < end && t[after] == '-');

        if (atStart && atEnd)
            break; // the whole text is an article: keep it rather than leave nothing
        // "The Beatles" moves start to 4. A following article then stands at the start in its
        // turn, so "The A Team" is reduced to "Team".
        if (atStart) {
            start = after;
            pos = after;
        } else if (atEnd) {
            // Just separators followed this article, so there is nothing left to scan.
            end = before;
            break;
        } else if (!keepInner) {
            // An inner article with its separators shrinks to one space, or to nothing beside a
            // hyphen. In "Man in the Moon", before is 6 and after is 11: offset 6 becomes a space,
            // "Moon" moves to 7, and end drops from 15 to 11.
            const uint32_t filler = hyphenJoined ? 0 : 1;
            if (filler)
                t[before] = ' ';
            memmove(t + before + filler, t + after, end - after);
            end -= (after - before) - filler;
            // Goes on at the text just moved down, so that two articles in a row are both found.
            pos = before + filler;
        }
    }
    Set<char*>(outNewStart, Out(t + start));
    Set<uint32_t>(outNewCount, end - start);
    return count - (end - start);
}

// ---------------------------------------------------------------------------
// Other
// ---------------------------------------------------------------------------

char* ParseCString(const void* text, uint32_t count, uint32_t* outLength, char** outNext, uint32_t* outRemaining)
{
    if (!text)
        count = 0;
    const uint8_t* t = Bytes(text);
    // memchr stays within count, so the text needs no terminator.
    const void* nul = text ? memchr(text, 0, count) : nullptr;
    const uint32_t length = nul ? uint32_t(Bytes(nul) - t) : count;
    // Steps over the NUL so that strings stored back to back can be read in turn: "ab", NUL, "cd"
    // gives length 2, next at 3 and 2 remaining. Without a NUL the whole rest is the string and
    // nothing remains.
    const uint32_t next = nul ? length + 1 : count;
    Set<uint32_t>(outLength, length);
    Set<char*>(outNext, Out(t ? t + next : nullptr));
    Set<uint32_t>(outRemaining, count - next);
    return Out(t);
}

// Polynomial hash over the bytes, case-sensitive. Null and empty text both hash to 0.
uint32_t ASCIIHashText(const void* text, uint32_t count, uint32_t modulus)
{
    uint32_t h = 0;
    if (text) {
        const uint8_t* t = Bytes(text);
        // Unsigned arithmetic wraps modulo 2^32 by definition. "ab" gives 97 * 37 + 98 = 3687.
        for (uint32_t i = 0; i < count; ++i)
            h = h * 37u + t[i];
    }
    // A nonzero modulus brings the result into 0 to modulus - 1, fit for a table index; 0 asks for
    // the full 32-bit value.
    return modulus ? h % modulus : h;
}

// Hashes without the terminator, so a C string and the same counted text get equal values.
uint32_t ASCIIHashCString(const char* text, uint32_t modulus)
{
    return ASCIIHashText(text, text ? uint32_t(strlen(text)) : 0, modulus);
}
