// String comparison, extensions, character sets, escapes, line endings and articles.
#include "utility/Strings.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "utility/Buffers.h"

namespace
{

// Folding and white space of the default POSIX locale, independent of the
// process's current locale.
inline unsigned char FoldByte(unsigned char c)
{
    // Bytes from 0x80 up fall outside the range and come back unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline bool IsSpaceByte(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// UINT32_MAX as a length means that the text is NUL-terminated and is to be measured here; NULL
// then counts as empty. The line-ending functions call this first, so their loops see a real
// length.
inline uint32_t ResolveLength(const void* text, uint32_t length)
{
    if (length == UINT32_MAX)
        return text ? static_cast<uint32_t>(strlen(static_cast<const char*>(text))) : 0;
    return length;
}

// StringRearrangeArticles keeps the article in a four-byte array, so a longer word added here
// needs a larger array there.
const char* const kArticles[] = {"the", "a", "an"};

// True when the bytes [word, word + length) equal one of the articles, ignoring case.
bool IsArticle(const char* word, size_t length)
{
    for (const char* article : kArticles) {
        // The lengths must agree first, because strnicmp looks at only length bytes and would let
        // "th" pass for "the".
        if (strlen(article) == length && korvane::strnicmp(word, article, length) == 0)
            return true;
    }
    return false;
}

// The three counts do not overlap: a CR LF adds one to pairs and nothing to the lone counts, which
// the size calculation relies on.
struct LineEndingCounts {
    uint32_t pairs = 0;  // CR LF
    uint32_t loneCR = 0; // CR not followed by LF
    uint32_t loneLF = 0; // LF not preceded by CR
};

LineEndingCounts CountLineEndings(const unsigned char* p, uint32_t length)
{
    LineEndingCounts counts;
    for (uint32_t i = 0; i < length; ++i) {
        if (p[i] == '\r') {
            // The bounds test keeps the look-ahead inside the text, so a CR in the last byte
            // counts as lone. "a\r\nb\r" gives one pair and one lone CR.
            if (i + 1 < length && p[i + 1] == '\n') {
                ++counts.pairs;
                // Steps over the LF, which would otherwise be counted again as a lone one.
                ++i;
            } else {
                ++counts.loneCR;
            }
        } else if (p[i] == '\n') {
            ++counts.loneLF;
        }
    }
    return counts;
}

const char* LineEndingBytes(int32_t type)
{
    switch (type) {
    case kLineEndingCR:
        return "\r";
    case kLineEndingCRLF:
        return "\r\n";
    case kLineEndingLF:
        return "\n";
    default:
        // Tells ChangeLineEndings that the type asks for no conversion.
        return nullptr;
    }
}

} // namespace

namespace korvane
{

size_t strnlen(const char* text, size_t max)
{
    size_t n = 0;
    // max is tested first, so text[max] is not read and the block need not hold a NUL.
    while (n < max && text[n] != '\0')
        ++n;
    return n;
}

int stricmp(const char* a, const char* b)
{
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
    for (;; ++pa, ++pb) {
        // Unsigned bytes place values from 0x80 up after ASCII. If one string ends first, its NUL
        // is the smaller byte, so "ab" comes before "abc".
        unsigned char ca = FoldByte(*pa), cb = FoldByte(*pb);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == '\0')
            return 0;
    }
}

int strnicmp(const char* a, const char* b, size_t n)
{
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = FoldByte(pa[i]), cb = FoldByte(pb[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Equal NULs end both strings, so nothing after them is read even when n is larger. An n
        // of 0 reads nothing and gives 0.
        if (ca == '\0')
            return 0;
    }
    return 0;
}

const void* memrchr(const void* block, int byte, size_t n)
{
    const unsigned char* p = static_cast<const unsigned char*>(block);
    const unsigned char target = static_cast<unsigned char>(byte);
    while (n > 0) {
        // Counting down before the read makes the first byte tested the last of the block, and the
        // unsigned n ends at 0 without wrapping.
        --n;
        if (p[n] == target)
            return p + n;
    }
    return nullptr;
}

void* memrchr(void* block, int byte, size_t n)
{
    // The cast to const void* selects the const overload; without it this function would call
    // itself.
    return const_cast<void*>(memrchr(static_cast<const void*>(block), byte, n));
}

} // namespace korvane

// Compares n counted bytes with the whole of a C string, so equality needs the C string to end
// just where the count does. fold selects the case-insensitive form; strncmpx and strnicmpx differ
// in nothing else.
static int CompareCountedWithCString(const char* text, size_t n, const char* cstring, bool fold)
{
    const unsigned char* pt = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* pc = reinterpret_cast<const unsigned char*>(cstring);
    for (size_t i = 0; i < n; ++i) {
        unsigned char t = pt[i], c = pc[i];
        if (fold) {
            t = FoldByte(t);
            c = FoldByte(c);
        }
        // If cstring ends first, c is 0 here and a nonzero t gives 1, so the loop does not read
        // past its terminator.
        if (t != c)
            return t < c ? -1 : 1;
        if (c == '\0')
            return 0; // both end here
    }
    // Reached only after n equal, nonzero bytes, so pc[n] is still within the C string or is its
    // terminator. "ab" with n of 2 gives 0 against "ab" and -1 against "abc".
    return pc[n] == '\0' ? 0 : -1;
}

int strncmpx(const char* text, size_t n, const char* cstring)
{
    return CompareCountedWithCString(text, n, cstring, false);
}

int strnicmpx(const char* text, size_t n, const char* cstring)
{
    return CompareCountedWithCString(text, n, cstring, true);
}

const char* StringFileExtension(const char* text)
{
    // Without an extension the result points at the terminator, so callers get an empty string and
    // not NULL.
    const char* end = text + strlen(text);
    const char* dot = strrchr(text, '.');
    if (!dot)
        return end;
    // A digit or a space after the last dot means that the dot belongs to the name: "Track 1.5"
    // and "Mr. Smith" have no extension. dot[1] can be read in any case, as it is at worst the
    // NUL.
    unsigned char next = static_cast<unsigned char>(dot[1]);
    if ((next >= '0' && next <= '9') || next == ' ')
        return end;
    return dot + 1;
}

char* StringFileExtension(char* text)
{
    return const_cast<char*>(StringFileExtension(static_cast<const char*>(text)));
}

const char* StringFileExtensionMatch(const char* text, const char* extension)
{
    const char* dot = strrchr(text, '.');
    if (!dot || !extension)
        return nullptr;
    // The digit rule of StringFileExtension does not apply here: "clip.3gp" matches "3gp".
    return korvane::stricmp(dot + 1, extension) == 0 ? dot + 1 : nullptr;
}

char* StringFileExtensionMatch(char* text, const char* extension)
{
    return const_cast<char*>(StringFileExtensionMatch(static_cast<const char*>(text), extension));
}

const char* StringFileExtensionMatchList(const char* text, ...)
{
    const char* result = nullptr;
    va_list args;
    va_start(args, text);
    // The argument list must end with a null const char*, as nothing else stops the loop.
    // Extensions are tried in the order given, and the first match ends the search.
    for (const char* extension = va_arg(args, const char*); extension; extension = va_arg(args, const char*)) {
        result = StringFileExtensionMatch(text, extension);
        if (result)
            break;
    }
    va_end(args);
    return result;
}

// Filters in place: out never gets ahead of in, so no unread byte is overwritten. "a-b-c" with the
// set "-" becomes "abc" and gives 2 when members are removed, or "--" and 3 when they are kept.
static uint32_t RemoveBytes(char* text, const char* set, bool removeMembers)
{
    char* out = text;
    uint32_t removed = 0;
    for (const char* in = text; *in; ++in) {
        // strchr also finds the terminator of set, but *in is nonzero inside this loop, so a hit
        // is a real member.
        bool member = strchr(set, *in) != nullptr;
        if (member == removeMembers)
            ++removed;
        else
            *out++ = *in;
    }
    *out = '\0';
    return removed;
}

uint32_t StringRemoveSet(char* text, const char* set)
{
    return RemoveBytes(text, set, true);
}

uint32_t StringRemoveNotSet(char* text, const char* set)
{
    return RemoveBytes(text, set, false);
}

OSStatus EscapeStringCopy(const char* text, char** outCopy)
{
    if (!text)
        return kParamErr;
    DataBuffer* buffer = nullptr;
    OSStatus status = DataBufferCreate(nullptr, 0, &buffer);
    if (status != noErr)
        return status;

    // Plain bytes are gathered into a run and appended together when an escape or the end is
    // reached. In ab\tc the run "ab" goes out first, then a tab, and the next run starts at "c".
    const char* run = text; // start of the bytes not yet appended
    const char* p = text;
    while (*p && status == noErr) {
        if (*p != '\\') {
            ++p;
            continue;
        }
        char replacement;
        switch (p[1]) {
        case '\0':
            // A backslash with nothing after it is an error. continue goes back to the loop
            // condition, which ends the loop because status is no longer noErr.
            status = kUnderrunErr;
            continue;
        case 'r':
            replacement = '\r';
            break;
        case 't':
            replacement = '\t';
            break;
        case 'n':
            replacement = '\n';
            break;
        case '\\':
            replacement = '\\';
            break;
        default:
            // run is not moved, so the backslash and its letter go out unchanged with the next
            // append.
            p += 2; // the pair stays as written
            continue;
        }
        status = DataBufferAppendData(buffer, run, static_cast<uint32_t>(p - run));
        if (status == noErr)
            status = DataBufferAppendData(buffer, &replacement, 1);
        p += 2;
        run = p;
    }
    // The bytes after the last escape are still waiting here, or the whole text if it had none.
    // The NUL that follows makes the result a C string.
    if (status == noErr)
        status = DataBufferAppendData(buffer, run, static_cast<uint32_t>(p - run));
    if (status == noErr)
        status = DataBufferAppendData(buffer, "", 1);
    // On failure the buffer is released and *outCopy is left untouched.
    if (status != noErr) {
        DataBufferRelease(buffer);
        return status;
    }
    void* data = nullptr;
    // Without an outCopy no place for the data pointer is passed, and the call serves just to
    // check the escapes.
    DataBufferReleaseContainer(buffer, outCopy ? &data : nullptr, nullptr);
    if (outCopy)
        *outCopy = static_cast<char*>(data);
    return noErr;
}

int32_t GetLineEndingType(const void* text, uint32_t length)
{
    length = ResolveLength(text, length);
    LineEndingCounts counts = CountLineEndings(static_cast<const unsigned char*>(text), length);
    // Each comparison adds 0 or 1, so kinds is the number of different styles present, however
    // often each occurs. Beyond this test at most one of the counts is nonzero.
    int kinds = (counts.pairs != 0) + (counts.loneCR != 0) + (counts.loneLF != 0);
    if (kinds > 1)
        return kLineEndingMixed;
    if (counts.loneCR)
        return kLineEndingCR;
    if (counts.pairs)
        return kLineEndingCRLF;
    if (counts.loneLF)
        return kLineEndingLF;
    return kLineEndingNone;
}

// The converted size without 32-bit wrap-around.
static uint64_t ChangedLineEndingsSize64(const void* text, uint32_t length, int32_t type)
{
    LineEndingCounts counts = CountLineEndings(static_cast<const unsigned char*>(text), length);
    switch (type) {
    case kLineEndingCR:
    case kLineEndingLF:
        // Each pair loses one byte and a lone ending keeps its size: "a\r\nb\n" goes from 5 bytes
        // to 4.
        return uint64_t(length) - counts.pairs;
    case kLineEndingCRLF:
        // Each lone ending gains one byte and pairs stay: "a\r\nb\n" goes from 5 bytes to 6.
        return uint64_t(length) + counts.loneCR + counts.loneLF;
    default:
        return length;
    }
}

uint32_t GetChangedLineEndingsSize(const void* text, uint32_t length, int32_t type)
{
    length = ResolveLength(text, length);
    uint64_t size = ChangedLineEndingsSize64(text, length, type);
    // The result is capped, so UINT32_MAX can mean that the converted text is too large for a
    // 32-bit size.
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

// dest must have room for the size that GetChangedLineEndingsSize gives for the same arguments. No
// NUL is added; outWritten, which may be NULL, tells where the text ends.
void ChangeLineEndings(const void* text, uint32_t length, int32_t type, void* dest, uint32_t* outWritten)
{
    length = ResolveLength(text, length);
    const unsigned char* in = static_cast<const unsigned char*>(text);
    unsigned char* out = static_cast<unsigned char*>(dest);
    const char* ending = LineEndingBytes(type);
    if (!ending) {
        // Unknown types change nothing: the text is copied as it is.
        if (length)
            memmove(out, in, length);
        if (outWritten)
            *outWritten = length;
        return;
    }
    size_t endingLength = strlen(ending);
    uint32_t written = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (in[i] == '\r' || in[i] == '\n') {
            // Takes a CR LF as one ending; otherwise its LF would produce a second one.
            if (in[i] == '\r' && i + 1 < length && in[i + 1] == '\n')
                ++i;
            memcpy(out + written, ending, endingLength);
            written += static_cast<uint32_t>(endingLength);
        } else {
            out[written++] = in[i];
        }
    }
    if (outWritten)
        *outWritten = written;
}

// For CR LF the buffer behind text must have room for the longer result, which this function
// cannot check. Unknown types, and a result beyond 32 bits, leave the text and its length as they
// were. No NUL is written at the new end.
uint32_t ChangeLineEndingsInPlace(void* text, uint32_t length, int32_t type, uint32_t* outNewLength)
{
    length = ResolveLength(text, length);
    unsigned char* p = static_cast<unsigned char*>(text);
    uint32_t newLength = length;
    if (type == kLineEndingCR || type == kLineEndingLF) {
        // Shrinks or keeps the size: a forward pass never overtakes its reading position.
        const unsigned char ending = type == kLineEndingCR ? '\r' : '\n';
        uint32_t out = 0;
        for (uint32_t i = 0; i < length; ++i) {
            if (p[i] == '\r' || p[i] == '\n') {
                if (p[i] == '\r' && i + 1 < length && p[i + 1] == '\n')
                    ++i;
                p[out++] = ending;
            } else {
                p[out++] = p[i];
            }
        }
        newLength = out;
    } else if (type == kLineEndingCRLF && ChangedLineEndingsSize64(text, length, type) <= UINT32_MAX) {
        // Grows: fill from the back so that no unread byte is overwritten.
        newLength = static_cast<uint32_t>(ChangedLineEndingsSize64(text, length, type));
        // For "a\nb" newLength is 4: 'b' goes to index 3, the LF and CR to 2 and 1, and 'a' stays
        // at 0. The gap between out and i equals the number of lone endings still to be read, so
        // it closes just as the start is reached.
        uint32_t out = newLength;
        uint32_t i = length;
        while (i > 0) {
            --i;
            unsigned char c = p[i];
            if (c == '\n') {
                // Reading backwards meets the LF of a pair first, so its CR is consumed here and a
                // CR met in the branch below is a lone one.
                if (i > 0 && p[i - 1] == '\r')
                    --i;
                p[--out] = '\n';
                p[--out] = '\r';
            } else if (c == '\r') {
                p[--out] = '\n';
                p[--out] = '\r';
            } else {
                p[--out] = c;
            }
        }
    }
    if (outNewLength)
        *outNewLength = newLength;
    return newLength;
}

OSStatus ChangeLineEndingsCopy(const void* text, uint32_t length, int32_t type, char** outCopy, uint32_t* outCopyLength)
{
    length = ResolveLength(text, length);
    // The copy and its NUL must stay within 32-bit lengths.
    uint64_t size = ChangedLineEndingsSize64(text, length, type);
    // A size of UINT32_MAX itself is refused too, since the NUL would bring the block to 2^32
    // bytes.
    if (size >= UINT32_MAX)
        return kSizeErr;
    char* copy = static_cast<char*>(malloc(size_t(size) + 1));
    if (!copy)
        return kNoMemoryErr;
    uint32_t written = 0;
    ChangeLineEndings(text, length, type, copy, &written);
    copy[written] = '\0';
    if (outCopyLength)
        *outCopyLength = written;
    // The caller owns the malloc block and must free it. Without an outCopy the block is dropped
    // here, and outCopyLength still reports the length.
    if (outCopy)
        *outCopy = copy;
    else
        free(copy);
    return noErr;
}

// Works in place and can only shorten the text. The trailing article goes first, then a leading
// one, so "The Pines, A" loses both and becomes "Pines".
void StringRemoveArticles(char* text)
{
    if (!text)
        return;
    size_t length = strlen(text);

    // Trailing article: "Pines, The" and "Pines ,The" become "Pines".
    size_t end = length;
    while (end > 0 && IsSpaceByte(static_cast<unsigned char>(text[end - 1])))
        --end;
    size_t start = end;
    // The word also ends at a comma, so "Pines,The" is recognised without a space.
    while (start > 0 && !IsSpaceByte(static_cast<unsigned char>(text[start - 1])) && text[start - 1] != ',')
        --start;
    if (start < end && IsArticle(text + start, end - start)) {
        size_t p = start;
        while (p > 0 && IsSpaceByte(static_cast<unsigned char>(text[p - 1])))
            --p;
        // At least one byte must stand before the comma, so ", The" is left alone. For "Pines,
        // The" start is 7 and p is 6, the comma is at 5, and the cut there leaves "Pines".
        if (p >= 2 && text[p - 1] == ',') {
            size_t cut = p - 1;
            while (cut > 0 && IsSpaceByte(static_cast<unsigned char>(text[cut - 1])))
                --cut;
            text[cut] = '\0';
            // The second half must work with the shortened text: "The, The" is now "The", which
            // has no following word and stays.
            length = cut;
        }
    }

    // Leading article, when another word follows it.
    size_t first = 0;
    while (first < length && IsSpaceByte(static_cast<unsigned char>(text[first])))
        ++first;
    size_t wordEnd = first;
    while (wordEnd < length && !IsSpaceByte(static_cast<unsigned char>(text[wordEnd])))
        ++wordEnd;
    size_t rest = wordEnd;
    while (rest < length && IsSpaceByte(static_cast<unsigned char>(text[rest])))
        ++rest;
    // A text that is a single word, such as "The", is kept so that it does not become empty.
    if (rest >= length)
        return;
    // The move overlaps, hence memmove, and its extra byte carries the NUL along.
    if (IsArticle(text + first, wordEnd - first))
        memmove(text, text + rest, length - rest + 1);
}

OSStatus StringRemoveArticlesCopy(const char* text, char** outCopy)
{
    if (!text)
        return kParamErr;
    size_t length = strlen(text);
    // Room for the text and its NUL is enough, because removing articles never makes the text
    // longer.
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy)
        return kNoMemoryErr;
    memcpy(copy, text, length + 1);
    StringRemoveArticles(copy);
    if (outCopy)
        *outCopy = copy;
    else
        free(copy);
    return noErr;
}

// The result can be one byte longer than the text, so the buffer must hold strlen(text) + 2 bytes.
// Text without a leading article followed by another word is left unchanged.
void StringRearrangeArticles(char* text)
{
    if (!text)
        return;
    size_t length = strlen(text);
    size_t first = 0;
    while (first < length && IsSpaceByte(static_cast<unsigned char>(text[first])))
        ++first;
    size_t wordEnd = first;
    while (wordEnd < length && !IsSpaceByte(static_cast<unsigned char>(text[wordEnd])))
        ++wordEnd;
    size_t rest = wordEnd;
    while (rest < length && IsSpaceByte(static_cast<unsigned char>(text[rest])))
        ++rest;
    if (rest >= length)
        return;
    size_t wordLength = wordEnd - first;
    if (!IsArticle(text + first, wordLength))
        return;

    char article[4]; // the longest article has three letters
    // Saved before the rest of the text is moved over it. The copy keeps its case and has no NUL,
    // so wordLength is needed to write it back.
    memcpy(article, text + first, wordLength);
    // Trailing white space is dropped so that the comma directly follows the last word.
    size_t restEnd = length;
    while (restEnd > rest && IsSpaceByte(static_cast<unsigned char>(text[restEnd - 1])))
        --restEnd;
    size_t restLength = restEnd - rest;
    memmove(text, text + rest, restLength);
    memcpy(text + restLength, ", ", 2);
    // For "The Pines" wordLength is 3 and restLength is 5: "Pines" moves to 0, the comma and space
    // go to 5 and 6, the article to 7 through 9 and the NUL to 10.
    memcpy(text + restLength + 2, article, wordLength);
    text[restLength + 2 + wordLength] = '\0';
}

OSStatus StringRearrangeArticlesCopy(const char* text, char** outCopy)
{
    if (!text)
        return kParamErr;
    size_t length = strlen(text);
    // One byte is for the NUL and one for growth: the article and at least one space give way to
    // the article and two bytes, so "The Pines" with 9 bytes becomes "Pines, The" with 10.
    char* copy = static_cast<char*>(malloc(length + 2));
    if (!copy)
        return kNoMemoryErr;
    memcpy(copy, text, length + 1);
    StringRearrangeArticles(copy);
    if (outCopy)
        *outCopy = copy;
    else
        free(copy);
    return noErr;
}
