// Pascal and C string basics and four-character codes.
#include "utility/PascalStrings.h"

#include <cstring>

#include "utility/ResourceUtilities.h"
#include "utility/Text.h"
#include "utility/Unicode.h"

using namespace korvane::ascii;

namespace
{

// Copies, inserts, compares, truncates and converts Pascal strings and C strings, mostly in the
// caller's own buffers and without keeping state between calls. Pascal inserts and appends funnel
// into one helper that clips at 255, while the C forms go through a helper that trusts the caller
// for room, reached either directly or through layers that first cut the count to a buffer size or
// a maximum. Lengths are measured before bytes move, and a Pascal length byte is written after the
// text, which lets several conversions work within a single buffer. Four-character codes and 8-bit
// or 16-bit text are handled by value with shifts, so the processor's byte order does not matter.
constexpr uint32_t kMaxPascal = 255;

inline uint32_t Min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// Bytes of a C string before its NUL, looking at no more than max bytes.
inline uint32_t BoundedLength(const char* s, uint32_t max)
{
    uint32_t n = 0;
    // The count is tested before the byte is read, so text without a NUL is never read past max
    // bytes.
    while (n < max && s[n])
        ++n;
    return n;
}

// Inserts n bytes at min(offset, L), clipped to the room left below 255. The
// bytes may lie inside the destination itself. Returns the count inserted.
uint32_t PascalInsertBytes(unsigned char* dst, const void* bytes, uint32_t n, uint32_t offset)
{
    const uint32_t length = dst[0];
    // The length byte is at most 255, so this subtraction cannot wrap. With 250 characters present
    // and n = 10, 5 go in.
    n = Min(n, kMaxPascal - length);
    if (n == 0)
        return 0;
    // An offset past the end turns into an append, which also keeps length - offset below from
    // wrapping.
    offset = Min(offset, length);
    unsigned char copy[256];
    // The source is saved first because opening the gap could shift or overwrite it when it lies
    // inside dst. After the clipping above, n always fits the local buffer.
    memcpy(copy, bytes, n);
    memmove(dst + 1 + offset + n, dst + 1 + offset, length - offset);
    memcpy(dst + 1 + offset, copy, n);
    dst[0] = static_cast<unsigned char>(length + n);
    return n;
}

// Inserts n bytes at min(offset, strlen(dst)) of a C string.
void CInsertBytes(char* dst, const char* bytes, uint32_t n, uint32_t offset)
{
    const size_t length = strlen(dst);
    const size_t at = offset < length ? offset : length;
    // The tail moves before the new bytes land, and the + 1 carries the NUL with it. Inserting
    // "XY" at 1 in "abcd" moves "bcd" and its NUL to index 3, giving "aXYbcd". The buffer must
    // hold length + n + 1 bytes.
    memmove(dst + at + n, dst + at, length - at + 1);
    memmove(dst + at, bytes, n);
}

// Shared truncation of counted text; returns the new length.
uint32_t TruncateText(uint8_t* t, uint32_t length, uint32_t max, int32_t mode)
{
    if (length <= max)
        return length;
    if (mode == kTruncateEnd) {
        // With max 0 there is no last position to overwrite, and with max 1 the single character
        // is kept instead of the ellipsis.
        if (max > 1)
            t[max - 1] = kPascalStringEllipsis;
    } else if (mode == kTruncateMiddle && max > 1) {
        const uint32_t head = max / 2;
        // The ellipsis takes one of the max places. For max = 8, head is 4 and tail is 3; for max
        // = 2, head is 1 and tail is 0.
        const uint32_t tail = max - head - 1;
        // The tail is moved before the ellipsis is written, and memmove is needed because both
        // ranges lie in the same text and may overlap.
        memmove(t + head + 1, t + length - tail, tail);
        t[head] = kPascalStringEllipsis;
    }
    return max;
}

} // namespace

// ---------------------------------------------------------------------------
// Copying and converting
// ---------------------------------------------------------------------------

void CopyPascalString(const unsigned char* src, unsigned char* dst)
{
    // The extra byte is the length itself, so an empty string still copies one byte.
    memmove(dst, src, size_t(src[0]) + 1);
}

void CopyPascalStringCount(const unsigned char* src, unsigned char* dst, uint16_t max)
{
    // Only n + 1 bytes of dst are written, so a destination smaller than 256 bytes works when max
    // is chosen to match.
    const uint32_t n = Min(src[0], max);
    memmove(dst + 1, src + 1, n);
    dst[0] = static_cast<unsigned char>(n);
}

OSStatus CopyCString(const char* src, char* dst)
{
    memmove(dst, src, strlen(src) + 1);
    return noErr;
}

// The destination must hold max + 1 bytes, since the NUL comes on top of the max characters. The
// returned pointer can serve as the start of a following copy.
char* CopyCStringCount(const char* src, char* dst, uint32_t max)
{
    const uint32_t n = BoundedLength(src, max);
    memmove(dst, src, n);
    dst[n] = '\0';
    return dst + n;
}

unsigned char* CopyCToPascalString(const char* cstr, unsigned char* pstr)
{
    const uint32_t n = BoundedLength(cstr, kMaxPascal);
    // Text goes first and the length second: if both arguments name the same buffer, writing the
    // length first would destroy the first character.
    memmove(pstr + 1, cstr, n);
    pstr[0] = static_cast<unsigned char>(n);
    return pstr;
}

// A full Pascal string puts its NUL at index 255, so cstr may need 256 bytes.
char* CopyPascalToCString(const unsigned char* pstr, char* cstr)
{
    const uint32_t n = pstr[0];
    memmove(cstr, pstr + 1, n);
    cstr[n] = '\0';
    return cstr;
}

char* PStringToCString(const unsigned char* pstr, char* cstr)
{
    return CopyPascalToCString(pstr, cstr);
}

unsigned char* CStringToPString(const char* cstr, unsigned char* pstr)
{
    return CopyCToPascalString(cstr, pstr);
}

char* ConvertPascalToCString(unsigned char* str)
{
    if (!str)
        return nullptr;
    // The length must be read before the move, because the first character lands on top of the
    // length byte.
    const uint32_t n = str[0];
    memmove(str, str + 1, n);
    str[n] = '\0';
    return reinterpret_cast<char*>(str);
}

unsigned char* ConvertCToPascalString(char* str)
{
    if (!str)
        return nullptr;
    const uint32_t n = BoundedLength(str, kMaxPascal);
    // The result needs no more room than the C string had: the text moves onto the NUL's place and
    // frees byte 0 for the length. Text beyond 255 characters is dropped from the result.
    memmove(str + 1, str, n);
    unsigned char* pstr = reinterpret_cast<unsigned char*>(str);
    pstr[0] = static_cast<unsigned char>(n);
    return pstr;
}

unsigned char* TextToPascalString(const void* text, uint32_t length, uint32_t max, unsigned char* pstr)
{
    const uint32_t n = text ? Min(Min(length, max), kMaxPascal) : 0;
    // With no text, n is 0 and pstr merely stands in as a valid pointer for a move of zero bytes.
    // The length byte is set afterwards, so text may overlap pstr.
    memmove(pstr + 1, text ? text : pstr, n);
    pstr[0] = static_cast<unsigned char>(n);
    return pstr;
}

OSStatus GetIndCString(int16_t listID, int16_t index, char* cstr)
{
    Str255 text;
    GetIndString(text, listID, index);
    // The resource error is fetched straight after the lookup, before another resource call could
    // replace it. It decides below whether the text is used at all.
    const OSErr err = ResError();
    // A NULL cstr skips the copy but still returns the lookup's result.
    if (cstr) {
        const uint32_t length = err == noErr ? text[0] : 0;
        std::memcpy(cstr, text + 1, length);
        cstr[length] = '\0';
    }
    return err;
}

// ---------------------------------------------------------------------------
// Inserting and appending into Pascal strings
// ---------------------------------------------------------------------------

uint32_t InsertPascalString(unsigned char* dst, const unsigned char* src, uint32_t offset)
{
    return PascalInsertBytes(dst, src + 1, src[0], offset);
}

uint32_t InsertPascalStringCount(unsigned char* dst, const unsigned char* src, uint32_t offset, uint32_t count)
{
    // Two limits apply in turn: the source's own length and count here, then the room left in dst
    // inside the helper.
    return PascalInsertBytes(dst, src + 1, Min(src[0], count), offset);
}

uint32_t AppendPascalString(unsigned char* dst, const unsigned char* src)
{
    return PascalInsertBytes(dst, src + 1, src[0], dst[0]);
}

uint32_t AppendPascalStringCount(unsigned char* dst, const unsigned char* src, uint32_t count)
{
    return PascalInsertBytes(dst, src + 1, Min(src[0], count), dst[0]);
}

void AppendPascalStringToPascalString(const unsigned char* src, unsigned char* dst)
{
    AppendPascalString(dst, src);
}

uint32_t AppendCStringToPascalString(const char* cstr, unsigned char* pstr)
{
    // The scan stops at the room left, so a long source is not measured to its end. With 250
    // characters in pstr at most 5 bytes are examined.
    const uint32_t n = BoundedLength(cstr, kMaxPascal - pstr[0]);
    PascalInsertBytes(pstr, cstr, n, pstr[0]);
    return pstr[0];
}

uint32_t PStringAppendText(const void* text, uint32_t length, unsigned char* pstr)
{
    if (!text)
        return 0;
    return PascalInsertBytes(pstr, text, length, pstr[0]);
}

uint32_t AppendCharToPascalString(uint8_t c, unsigned char* pstr)
{
    const uint32_t before = pstr[0];
    PascalInsertBytes(pstr, &c, 1, before);
    // A result of 255 tells the caller that c was dropped, while 254 means that c took the last
    // free place.
    return before;
}

void InsertCharIntoPascalString(unsigned char* pstr, uint8_t c, uint32_t offset)
{
    PascalInsertBytes(pstr, &c, 1, offset);
}

// ---------------------------------------------------------------------------
// Inserting and appending into C strings
// ---------------------------------------------------------------------------

char* InsertCString(char* dst, const char* src, uint32_t offset)
{
    CInsertBytes(dst, src, uint32_t(strlen(src)), offset);
    return dst;
}

char* InsertCStringCount(char* dst, const char* src, uint32_t offset, uint32_t count)
{
    const uint32_t n = BoundedLength(src, count);
    CInsertBytes(dst, src, n, offset);
    return dst + n;
}

char* AppendCString(char* dst, const char* src)
{
    // Copying strlen(src) + 1 bytes brings the source's NUL along, so no separate terminator is
    // needed.
    memmove(dst + strlen(dst), src, strlen(src) + 1);
    return dst;
}

char* AppendCStringCount(char* dst, const char* src, uint32_t count)
{
    const uint32_t n = BoundedLength(src, count);
    char* end = dst + strlen(dst);
    memmove(end, src, n);
    // The n bytes copied never include a NUL, so it has to be written here.
    end[n] = '\0';
    // This is dst plus the count, not the end of the string: appending 3 characters to "abcde"
    // returns dst + 3, while the NUL is at dst + 8. Subtracting dst gives the count.
    return dst + n;
}

char* AppendCharToCString(char* cstr, uint8_t c)
{
    const size_t length = strlen(cstr);
    cstr[length] = static_cast<char>(c);
    cstr[length + 1] = '\0';
    return cstr;
}

char* InsertCharIntoCString(char* cstr, uint8_t c, uint32_t offset)
{
    // The helper takes a pointer to bytes, so the character needs an address of its own. Its count
    // of 1 means no NUL is required after it.
    const char byte = static_cast<char>(c);
    CInsertBytes(cstr, &byte, 1, offset);
    return cstr;
}

namespace
{
// Inserts at most n bytes so that the string stays below bufferSize; returns
// the count inserted. A buffer holding no NUL is left alone.
uint32_t CInsertSized(char* dst, const char* bytes, uint32_t n, uint32_t offset, size_t bufferSize)
{
    if (!dst || bufferSize == 0)
        return 0;
    // The search for the NUL is bounded by the buffer. A result equal to bufferSize means there is
    // none, and stopping then keeps the strlen in CInsertBytes from running past the buffer.
    const size_t length = strnlen(dst, bufferSize);
    if (length >= bufferSize)
        return 0;
    // One byte is reserved for the NUL. A buffer of 8 holding "abcde" has room for 2 more
    // characters.
    const size_t room = bufferSize - 1 - length;
    if (n > room)
        n = uint32_t(room);
    if (n)
        CInsertBytes(dst, bytes, n, offset);
    return n;
}
} // namespace

char* InsertCString(char* dst, const char* src, uint32_t offset, size_t bufferSize)
{
    CInsertSized(dst, src, BoundedLength(src, UINT32_MAX), offset, bufferSize);
    return dst;
}

char* InsertCStringCount(char* dst, const char* src, uint32_t offset, uint32_t count, size_t bufferSize)
{
    return dst + CInsertSized(dst, src, BoundedLength(src, count), offset, bufferSize);
}

char* AppendCString(char* dst, const char* src, size_t bufferSize)
{
    // UINT32_MAX as the offset means the end, because CInsertBytes lowers an offset to the
    // string's length. The other sized appends use it the same way.
    CInsertSized(dst, src, BoundedLength(src, UINT32_MAX), UINT32_MAX, bufferSize);
    return dst;
}

char* AppendCStringCount(char* dst, const char* src, uint32_t count, size_t bufferSize)
{
    return dst + CInsertSized(dst, src, BoundedLength(src, count), UINT32_MAX, bufferSize);
}

char* AppendCharToCString(char* cstr, uint8_t c, size_t bufferSize)
{
    const char byte = static_cast<char>(c);
    CInsertSized(cstr, &byte, 1, UINT32_MAX, bufferSize);
    return cstr;
}

char* InsertCharIntoCString(char* cstr, uint8_t c, uint32_t offset, size_t bufferSize)
{
    const char byte = static_cast<char>(c);
    CInsertSized(cstr, &byte, 1, offset, bufferSize);
    return cstr;
}

// ---------------------------------------------------------------------------
// Bounded inserts
// ---------------------------------------------------------------------------

namespace
{
// How many of n source characters go into a destination of length L under max.
inline uint32_t BoundedCount(uint32_t length, uint32_t n, uint32_t max)
{
    if (length + n <= max)
        return n;
    // Only what still fits is allowed: with 7 characters present, 5 offered and a max of 10, the
    // result is 3. The test avoids a wrapped subtraction when the destination is already longer
    // than max.
    return length < max ? max - length : 0;
}
} // namespace

uint32_t InsertMaximumPascalString(unsigned char* dst, const unsigned char* src, uint32_t offset, uint32_t max)
{
    return InsertMaximumPascalStringCount(dst, src, offset, src[0], max);
}

uint32_t InsertMaximumPascalStringCount(unsigned char* dst, const unsigned char* src, uint32_t offset, uint32_t count,
                                        uint32_t max)
{
    // Capping max at 255 first makes this count agree with the helper's own limit, so n is exactly
    // what gets inserted and returned.
    const uint32_t n = BoundedCount(dst[0], Min(src[0], count), Min(max, kMaxPascal));
    return PascalInsertBytes(dst, src + 1, n, offset);
}

uint32_t InsertMaximumCString(char* dst, const char* src, uint32_t offset, uint32_t max)
{
    // A count of UINT32_MAX leaves the source's NUL and max as the effective limits.
    return InsertMaximumCStringCount(dst, src, offset, UINT32_MAX, max);
}

uint32_t InsertMaximumCStringCount(char* dst, const char* src, uint32_t offset, uint32_t count, uint32_t max)
{
    const size_t length = strlen(dst);
    // Past this test the length is below a 32-bit max, so the narrowing cast that follows loses
    // nothing.
    if (length >= max)
        return 0;
    const uint32_t n = BoundedCount(uint32_t(length), BoundedLength(src, count), max);
    if (n)
        CInsertBytes(dst, src, n, offset);
    return n;
}

int32_t InsertAppendString(unsigned char* dst, unsigned char* src, int32_t mode, Boolean truncateDestination,
                           Boolean truncateSource, int32_t offset, int32_t max)
{
    const int32_t limit = (max >= 1 && max <= 255) ? max : 255;
    if (offset < 0)
        offset = 0;
    int32_t dstLength = dst[0];
    int32_t srcLength = src[0];
    // This test uses the destination's original length; an offset equal to it is still accepted.
    // Nothing has been changed at this point.
    if (offset > dstLength)
        return 0;
    // The offset counts toward the limit in every mode, even those that do not use it for
    // placement. With a limit of 10, 8 + 3 + 4 is 15, so something has to be shortened.
    if (dstLength + offset + srcLength > limit) {
        if (truncateDestination) {
            // For a limit of 10, an offset of 3 and a source of 4, the destination keeps 3
            // characters. The negative case returns before dst[0] is touched. This branch wins
            // when both truncation flags are set.
            const int32_t kept = limit - offset - srcLength;
            if (kept < 0)
                return 0;
            dstLength = kept;
            dst[0] = static_cast<unsigned char>(kept);
        } else if (truncateSource) {
            const int32_t kept = limit - offset - dstLength;
            if (kept < 0)
                return 0;
            srcLength = kept;
            // The caller's source string itself is shortened, not just the part inserted. A kept
            // count of 0 empties it, and the call still returns 1.
            src[0] = static_cast<unsigned char>(kept);
        } else {
            return 0;
        }
    }
    // Shortening may have left the destination shorter than the offset. With a limit of 10,
    // lengths 8 and 4 and an offset of 5, dst keeps 1 character and the offset drops to 1.
    const int32_t clamped = offset < dstLength ? offset : dstLength;
    switch (mode) {
    case kInsertAppendAtEnd:
        PascalInsertBytes(dst, src + 1, uint32_t(srcLength), uint32_t(dstLength));
        break;
    case kInsertAppendAtFront:
        PascalInsertBytes(dst, src + 1, uint32_t(srcLength), 0);
        break;
    case kInsertAppendAfterOffset:
        PascalInsertBytes(dst, src + 1, uint32_t(srcLength), uint32_t(clamped));
        break;
    case kInsertAppendBeforeLastOffset:
        // The offset counts back from the end: for "abcdef" and an offset of 2 the source goes in
        // at 4, between "d" and "e". The clamp above keeps the difference from going negative.
        PascalInsertBytes(dst, src + 1, uint32_t(srcLength), uint32_t(dstLength - clamped));
        break;
    default:
        break;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Measuring and comparing
// ---------------------------------------------------------------------------

uint32_t PascalStringLength(const unsigned char* pstr)
{
    return pstr[0];
}

uint32_t CStringLength(const char* cstr)
{
    return uint32_t(strlen(cstr));
}

uint32_t CStringLengthMax(const char* cstr, uint32_t max)
{
    return max == 0 ? 0 : BoundedLength(cstr, max);
}

uint32_t CStringNSize(const char* cstr, uint32_t max)
{
    return CStringLengthMax(cstr, max);
}

// Folds each character when case is ignored, then reads it as a signed byte, so 0x80 counts as
// -128 and sorts before 0x7F. Only the common length is compared pairwise; unequal lengths are
// settled by one further character.
int32_t PascalStringCompare(const unsigned char* a, const unsigned char* b, Boolean caseSensitive)
{
    auto character = [caseSensitive](unsigned char c) -> int32_t {
        return static_cast<int8_t>(caseSensitive ? c : ToLower(c));
    };
    const uint32_t la = a[0], lb = b[0];
    const uint32_t common = Min(la, lb);
    for (uint32_t i = 1; i <= common; ++i) {
        const int32_t ca = character(a[i]);
        const int32_t cb = character(b[i]);
        if (ca != cb)
            return ca - cb;
    }
    if (la == lb)
        return 0;
    // Comparing "ab" with "abc" gives -99, the negated value of "c"; with the arguments swapped
    // the result is 99.
    return la < lb ? -character(b[common + 1]) : character(a[common + 1]);
}

int32_t CStringCompare(const char* a, const char* b, Boolean caseSensitive)
{
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    for (;; ++x, ++y) {
        const int32_t cx = caseSensitive ? *x : ToLower(*x);
        const int32_t cy = caseSensitive ? *y : ToLower(*y);
        if (cx != cy)
            return cx - cy;
        // Equal bytes that are NUL end both strings at once. If only one string ends, its 0
        // differs from the other byte and the test above returns, so neither is read past its NUL.
        if (cx == 0)
            return 0;
    }
}

int QSortPStringCompare(const void* a, const void* b)
{
    // Differences of signed bytes lie between -255 and 255, so narrowing to 16 bits keeps the
    // value and its sign.
    return static_cast<int16_t>(
        PascalStringCompare(static_cast<const unsigned char*>(a), static_cast<const unsigned char*>(b), 0));
}

unsigned char* ConvertPascalStringToLowercase(unsigned char* pstr)
{
    // The index is wider than a byte on purpose: with a length of 255, an 8-bit index would wrap
    // to 0 and the loop would not end.
    for (uint32_t i = 1; i <= pstr[0]; ++i)
        pstr[i] = ToLower(pstr[i]);
    return pstr;
}

unsigned char* ConvertPascalStringToUppercase(unsigned char* pstr)
{
    for (uint32_t i = 1; i <= pstr[0]; ++i)
        pstr[i] = ToUpper(pstr[i]);
    return pstr;
}

char* ConvertCStringToLowercase(char* cstr)
{
    // The cast to uint8_t keeps bytes from 0x80 up from being passed as negative values where char
    // is signed.
    for (char* p = cstr; *p; ++p)
        *p = static_cast<char>(ToLower(static_cast<uint8_t>(*p)));
    return cstr;
}

char* ConvertCStringToUppercase(char* cstr)
{
    for (char* p = cstr; *p; ++p)
        *p = static_cast<char>(ToUpper(static_cast<uint8_t>(*p)));
    return cstr;
}

// ---------------------------------------------------------------------------
// Four-character codes
// ---------------------------------------------------------------------------

unsigned char* OSTypeToPascalString(OSType code, unsigned char* pstr)
{
    if (code == 0) {
        pstr[0] = 0;
        return pstr;
    }
    pstr[0] = 4;
    // Shifting the value puts the high byte first on any processor: 0x54455854 gives "TEXT".
    pstr[1] = static_cast<unsigned char>(code >> 24);
    pstr[2] = static_cast<unsigned char>(code >> 16);
    pstr[3] = static_cast<unsigned char>(code >> 8);
    pstr[4] = static_cast<unsigned char>(code);
    return pstr;
}

char* OSTypeToCStringCompat(OSType code, char* cstr)
{
    if (code == 0) {
        cstr[0] = '\0';
        return cstr;
    }
    // A code with zero low bytes reads as a shorter C string: 0x41420000 gives "AB", which
    // CStringToOSType turns back into the same code.
    cstr[0] = static_cast<char>((code >> 24) & 0xFF);
    cstr[1] = static_cast<char>((code >> 16) & 0xFF);
    cstr[2] = static_cast<char>((code >> 8) & 0xFF);
    cstr[3] = static_cast<char>(code & 0xFF);
    cstr[4] = '\0';
    return cstr;
}

namespace
{
// Builds the code from the high byte down and fills with zeros once n bytes are used. It always
// shifts four times, so "AB" becomes 0x41420000 rather than 0x4142, and n = 0 gives 0.
OSType CodeFromBytes(const unsigned char* bytes, uint32_t n)
{
    OSType code = 0;
    for (uint32_t i = 0; i < 4; ++i)
        code = (code << 8) | (i < n ? bytes[i] : 0u);
    return code;
}
} // namespace

OSType PascalStringToOSType(const unsigned char* pstr)
{
    return CodeFromBytes(pstr + 1, Min(pstr[0], 4));
}

OSType CStringToOSType(const char* cstr)
{
    return CodeFromBytes(reinterpret_cast<const unsigned char*>(cstr), BoundedLength(cstr, 4));
}

// ---------------------------------------------------------------------------
// Truncating and padding
// ---------------------------------------------------------------------------

void TruncatePascalString(unsigned char* pstr, uint32_t max, int32_t mode)
{
    pstr[0] = static_cast<unsigned char>(TruncateText(pstr + 1, pstr[0], max, mode));
}

void TruncateCString(char* cstr, uint32_t max, int32_t mode)
{
    const uint32_t length = uint32_t(strlen(cstr));
    // The helper changes only the bytes and reports the new length; the caller must store it, here
    // as a NUL and for a Pascal string as the length byte.
    const uint32_t kept = TruncateText(reinterpret_cast<uint8_t*>(cstr), length, max, mode);
    cstr[kept] = '\0';
}

void PStringTruncateFilename(unsigned char* pstr, uint32_t max)
{
    const uint32_t length = pstr[0];
    if (length <= max)
        return;
    const uint32_t remove = length - max;
    uint32_t extensionCount = 0;
    const char* extension = TextFindExtension(pstr + 1, length, &extensionCount);
    if (extension) {
        // The extension pointer lies just after the dot, so the - 1 leaves the dot out of the
        // stem.
        const uint32_t stem = uint32_t(reinterpret_cast<const unsigned char*>(extension) - (pstr + 1)) - 1;
        // At least one stem character must survive; otherwise the plain cut at the end applies.
        // "document.txt" cut to 8 has a stem of 8 and 4 to remove, giving "docu.txt".
        if (stem > remove) {
            // The dot and extension move down over the removed end of the stem.
            memmove(pstr + 1 + stem - remove, pstr + 1 + stem, extensionCount + 1);
            pstr[0] = static_cast<unsigned char>(max);
            return;
        }
    }
    pstr[0] = static_cast<unsigned char>(max);
}

uint32_t PadPascalString(unsigned char* pstr, uint32_t width, uint8_t pad)
{
    width = Min(width, kMaxPascal);
    const uint32_t length = pstr[0];
    if (width <= length)
        return pad;
    const uint32_t added = width - length;
    // The text has to move right before the padding is written over its old place. "42" padded
    // with "0" to a width of 5 moves by 3 and becomes "00042".
    memmove(pstr + 1 + added, pstr + 1, length);
    memset(pstr + 1, pad, added);
    pstr[0] = static_cast<unsigned char>(width);
    return added;
}

uint32_t PadPascalStringToEnd(unsigned char* pstr, uint32_t width, uint8_t pad)
{
    width = Min(width, kMaxPascal);
    const uint32_t length = pstr[0];
    if (length >= width)
        return length;
    memset(pstr + 1 + length, pad, width - length);
    pstr[0] = static_cast<unsigned char>(width);
    return width;
}

uint32_t PStringStripLeadingWhiteSpace(unsigned char* pstr)
{
    uint32_t remaining = 0;
    const char* start = SkipLeadingWhiteSpace(pstr + 1, pstr[0], &remaining);
    // The stripped text starts inside the same buffer, so the move may overlap. The length byte is
    // replaced only after it has served as input to the scan.
    memmove(pstr + 1, start, remaining);
    pstr[0] = static_cast<unsigned char>(remaining);
    return remaining;
}

uint32_t PStringStripTrailingWhiteSpace(unsigned char* pstr)
{
    // Trailing white space needs no bytes moved; shortening the length is enough.
    pstr[0] = static_cast<unsigned char>(SkipTrailingWhiteSpace(pstr + 1, pstr[0], nullptr));
    return pstr[0];
}

uint32_t PStringStripLeadingAndTrailingWhiteSpace(unsigned char* pstr)
{
    uint32_t length = 0;
    const char* start = StripLeadingAndTrailingWhiteSpace(pstr + 1, pstr[0], &length);
    memmove(pstr + 1, start, length);
    pstr[0] = static_cast<unsigned char>(length);
    return length;
}

// ---------------------------------------------------------------------------
// 8-bit and 16-bit text
// ---------------------------------------------------------------------------

void ASCIIToUnicode(const void* bytes, uint32_t count, UniChar* units, Boolean flag)
{
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i)
        units[i] = flag ? UniChar(b[i]) : UniChar(b[i] << 8);
}

void UnicodeToASCII(const UniChar* units, uint32_t count, void* bytes, Boolean flag)
{
    uint8_t* b = static_cast<uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i)
        b[i] = flag ? uint8_t(units[i] & 0xFF) : uint8_t(units[i] >> 8);
}

Boolean IsUnicodeBigEndian(uint32_t count, const UniChar* units)
{
    if (count == 0 || !units)
        return 0;
    uint32_t printable = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (units[i] < 256 && IsPrint(uint8_t(units[i])))
            ++printable;
    // Exactly half is not enough: both 4 and 5 units need 3 printable ones.
    return printable > count / 2 ? 1 : 0;
}

uint32_t SmartUnicodeToASCII(const UniChar* units, uint32_t count, uint32_t flags, void* out)
{
    if (!units || !out)
        return 0;
    // The clip keeps count within both the scratch array and the Pascal string used for the
    // conversion.
    count = Min(count, kMaxPascal);
    if ((flags & 3) && !IsUnicodeBigEndian(count, units))
        flags &= ~1u;
    UniChar scratch[kMaxPascal];
    const UniChar* source = units;
    // Swapping goes into a local copy, so the caller's units stay unchanged.
    if (!(flags & 1)) {
        for (uint32_t i = 0; i < count; ++i)
            scratch[i] = UniChar((units[i] >> 8) | (units[i] << 8));
        source = scratch;
    }
    unsigned char pstr[256];
    pstr[0] = 0;
    // The conversion produces a Pascal string, so it needs a local buffer; only the text after the
    // length byte is then copied to out.
    ConvertUnicodeToPString(source, count, pstr);
    memcpy(out, pstr + 1, pstr[0]);
    return pstr[0];
}
