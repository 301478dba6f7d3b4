// Line endings, sound codes and word tests on counted text.
#include "utility/LineEndings.h"

#include <cstring>

#include "utility/Text.h"

using namespace korvane::ascii;

namespace
{

inline const uint8_t* Bytes(const void* p)
{
    return static_cast<const uint8_t*>(p);
}

// Drops const so the searches, which take const text, can return a pointer into the caller's own
// buffer.
inline char* Out(const void* p)
{
    return const_cast<char*>(static_cast<const char*>(p));
}

inline bool KnownMode(int32_t mode)
{
    return mode == kLineEndingCR || mode == kLineEndingCRLF || mode == kLineEndingLF;
}

// The Strings.h conversions read a length of UINT32_MAX as "up to the NUL". No
// counted text here can be that long and still be converted (the CR LF form
// would not fit in 32 bits, the handle forms are smaller), so such a count is
// left alone rather than reinterpreted.
inline bool Convertible(const void* text, uint32_t count, int32_t mode)
{
    return text && count && count != UINT32_MAX && KnownMode(mode);
}

// The digit of a letter in the sound-code table, '0' for the uncoded ones.
char SoundexDigit(uint8_t upper)
{
    // Indexed by the letter's distance from 'A', so the string must keep 26 entries; 'R' is entry
    // 17 and gives '6'.
    static const char kDigits[] = "01230120022455012623010202"; // A to Z
    return IsUpper(upper) ? kDigits[upper - 'A'] : '0';
}

// Tests letter membership only, not whether a word is a well-formed numeral.
inline bool IsRomanLetter(uint8_t c)
{
    switch (ToLower(c)) {
    case 'i':
    case 'v':
    case 'x':
    case 'l':
    case 'c':
    case 'd':
    case 'm':
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Line endings
// ---------------------------------------------------------------------------

uint32_t TextCalcChangedLineEndingSize(uint32_t count, const void* text, int32_t mode)
{
    // Text that would not be converted reports its own count, the same answer
    // TextChangeLineEndings gives, so a buffer sized from here agrees with the conversion.
    if (!Convertible(text, count, mode))
        return text ? count : 0;
    return GetChangedLineEndingsSize(text, count, mode);
}

uint32_t TextChangeLineEndings(uint32_t count, void* text, int32_t mode)
{
    if (!Convertible(text, count, mode))
        return text ? count : 0;
    return ChangeLineEndingsInPlace(text, count, mode, nullptr);
}

// Measures first, then grows, converts and trims, in that order. "a\nb" to CR LF needs 4 bytes, so
// the block must be enlarged before the text can spread in place. "a\r\nb" to LF shrinks from 4
// bytes to 3, so the block is cut only after conversion.
OSStatus TextHandleChangeLineEndings(Handle h, int32_t mode)
{
    if (!h)
        return nilHandleErr;
    const Size size = GetHandleSize(h);
    if (size <= 0 || !*h || !KnownMode(mode))
        return noErr;
    const uint32_t count = static_cast<uint32_t>(size);
    const uint32_t newCount = GetChangedLineEndingsSize(*h, count, mode);
    if (newCount > uint32_t(INT32_MAX))
        return memFullErr; // the grown block would not have a handle size
    if (newCount > count) {
        SetHandleSize(h, static_cast<Size>(newCount));
        const OSErr err = MemError();
        if (err != noErr)
            return err;
    }
    // Passes the old count, since only those bytes are text even after the block has grown. *h is
    // read again here because resizing a handle may move its block.
    const uint32_t converted = ChangeLineEndingsInPlace(*h, count, mode, nullptr);
    if (converted != count) {
        SetHandleSize(h, static_cast<Size>(converted));
        return MemError();
    }
    return noErr;
}

char* SkipLine(const void* text, uint32_t count, uint32_t* outRemaining)
{
    const uint8_t* p = Bytes(text);
    uint32_t i = 0;
    if (p) {
        while (i < count && p[i] != '\r' && p[i] != '\n')
            ++i;
        if (i < count) {
            // CR LF is one break, so "ab\r\ncd" goes on at 'c' with 2 bytes remaining. The bound
            // check comes before the look at p[i + 1]: a CR as the last counted byte is a complete
            // break, and an LF following it in a later piece would count as another one.
            if (p[i] == '\r' && i + 1 < count && p[i + 1] == '\n')
                ++i;
            ++i;
        }
    } else {
        count = 0;
    }
    if (outRemaining)
        *outRemaining = count - i;
    return p ? Out(p + i) : nullptr;
}

// Stops on the break without consuming it, so a second call from the result returns the same
// place; SkipLine is what moves past it.
char* SkipToLineEnd(const void* text, uint32_t count, uint32_t* outRemaining)
{
    const uint8_t* p = Bytes(text);
    uint32_t i = 0;
    if (p) {
        while (i < count && p[i] != '\r' && p[i] != '\n')
            ++i;
    } else {
        count = 0;
    }
    if (outRemaining)
        *outRemaining = count - i;
    return p ? Out(p + i) : nullptr;
}

// ---------------------------------------------------------------------------
// Sound codes
// ---------------------------------------------------------------------------

uint32_t TextToSoundex(const void* text, uint32_t count)
{
    char code[4] = {'0', '0', '0', '0'};
    const uint8_t* p = Bytes(text);
    if (!p)
        count = 0;
    uint32_t i = 0;
    // Leading punctuation is passed over, so "(Robert" has the same code as "Robert".
    while (i < count && !IsAlnum(p[i]))
        ++i;
    if (i < count) {
        uint8_t before = ToUpper(p[i]);
        code[0] = static_cast<char>(before);
        uint32_t digits = 0;
        // The word ends at white space; inside it every byte, letter or not,
        // becomes the byte before the next one.
        for (++i; i < count && !IsSpace(p[i]); ++i) {
            const uint8_t c = ToUpper(p[i]);
            // Only a direct repeat of the same letter is dropped; neighbours that merely share a
            // digit both count. "Lloyd" gives L300, while "Jack" gives J220 because C and K each
            // add a 2. Since before starts as the first letter, a doubled initial adds nothing.
            if (IsUpper(c) && c != before) {
                const char digit = SoundexDigit(c);
                // After three digits the rest of the word is still read but changes nothing.
                if (digit != '0' && digits < 3)
                    code[1 + digits++] = digit;
            }
            before = c;
        }
    }
    uint32_t value;
    // The integer depends on the machine's byte order, so it serves for equality tests within one
    // program, not as a portable stored value.
    memcpy(&value, code, sizeof value);
    return value;
}

char* TextSearchSoundex(const void* text, uint32_t count, const void* word, uint32_t wordCount)
{
    const uint8_t* p = Bytes(text);
    if (!p)
        return nullptr;
    // Only the first word of the pattern matters. A missing pattern is coded as empty text,
    // "0000", and so matches a run such as "--" that has no letter or digit.
    const uint32_t wanted = TextToSoundex(word, word ? wordCount : 0);
    uint32_t i = 0;
    while (i < count) {
        while (i < count && IsSpace(p[i]))
            ++i;
        const uint32_t start = i;
        while (i < count && !IsSpace(p[i]))
            ++i;
        // The code is taken from the run alone, and the result points at the run's first byte,
        // including any punctuation before the letters.
        if (TextToSoundex(p + start, i - start) == wanted)
            return Out(p + start);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Word tests
// ---------------------------------------------------------------------------

const char* const kTextObscenityWords[32] = {
    "fuck",  "shit",  "cunt",  "bitch", "bastard", "asshole", "wanker",  "wank",   "twat",    "prick", "cock",
    "dick",  "pussy", "whore", "slut",  "piss",    "crap",    "bollock", "bugger", "arse",    "ass",   "damn",
    "dildo", "jizz",  "tits",  "turd",  "blowjob", "handjob", "skank",   "douche", "goddamn", "boner",
};

char* TextContainsObscenities(const void* text, uint32_t count)
{
    if (!text || !count)
        return nullptr;
    // List order decides, not position in the text: each word is searched over the whole text
    // before the next is tried, so the hit returned need not be the earliest one.
    for (const char* word : kTextObscenityWords) {
        char* hit = TextSearch(text, count, word, static_cast<uint32_t>(strlen(word)), 0);
        if (hit)
            return hit;
    }
    return nullptr;
}

void TextUppercaseRomanNumerals(uint32_t count, void* text)
{
    uint8_t* p = static_cast<uint8_t*>(text);
    if (!p)
        return;
    auto inWord = [](uint8_t c) { return IsAlnum(c) || c == '\''; };
    uint32_t i = 0;
    while (i < count) {
        while (i < count && !inWord(p[i]))
            ++i;
        const uint32_t start = i;
        // Starts true, so an empty run at the end of the text passes the test, but then start
        // equals i and nothing is written. Any word made of the right letters is raised: "civil"
        // becomes "CIVIL".
        bool roman = true;
        while (i < count && inWord(p[i])) {
            roman = roman && IsRomanLetter(p[i]);
            ++i;
        }
        if (roman)
            for (uint32_t k = start; k < i; ++k)
                p[k] = ToUpper(p[k]);
    }
}
