/*
 * Checks text helpers that take a pointer and a length: converting line breaks in a buffer or a
 * handle, stepping over lines, sound codes and the search by them, a word filter, and upper-casing
 * Roman numerals. The tests run tables of cases, and one conversion table serves both the buffer
 * and the handle version, so the two must agree. One test also forces memory failures, which it
 * resets before it ends.
 */
#include "utility/LineEndings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "utility/Memory.h"

namespace
{

uint32_t Len(const std::string& s)
{
    return uint32_t(s.size());
}

// The four characters of a code lie in memory order inside the integer, so its bytes can be read
// directly as text such as "R163".
std::string Code(uint32_t soundex)
{
    return std::string(reinterpret_cast<const char*>(&soundex), 4);
}

std::string Soundex(const std::string& s)
{
    return Code(TextToSoundex(s.data(), Len(s)));
}

// Copies the text without a NUL into a new handle, which the caller must dispose of.
Handle MakeHandle(const std::string& s)
{
    Handle h = nullptr;
    EXPECT_EQ(PtrToAnyHand(s.data(), &h, Size(s.size())), noErr);
    return h;
}

std::string HandleText(Handle h)
{
    return std::string(*h, size_t(GetHandleSize(h)));
}

// ---------------------------------------------------------------------------
// Line endings
// ---------------------------------------------------------------------------

struct ConversionCase {
    const char* text;
    // 1 makes every break a CR, 2 a CR LF and 3 an LF; the table shows 0 and 4 leaving the text as
    // it is.
    int32_t mode;
    const char* expected;
};

// CR LF counts as one break, but LF CR as two. "\n\r\r\n\n" therefore splits into LF, CR, CR LF
// and LF: four breaks, which take 4 bytes in modes 1 and 3 and 8 bytes in mode 2.
const ConversionCase kConversions[] = {
    {"a\r\nb\rc", 3, "a\nb\nc"},   {"a\nb", 2, "a\r\nb"},
    {"a\r\n", 1, "a\r"},           {"x\r", 2, "x\r\n"}, // a CR as the last byte is lone
    {"\n\r\r\n\n", 1, "\r\r\r\r"}, {"\n\r\r\n\n", 2, "\r\n\r\n\r\n\r\n"},
    {"\n\r\r\n\n", 3, "\n\n\n\n"}, {"\r\n\r\n", 2, "\r\n\r\n"}, // already CR LF
    {"a\r\nb", 4, "a\r\nb"},                                    // unknown modes change nothing
    {"a\r\nb", 0, "a\r\nb"},       {"no breaks", 2, "no breaks"},
};

TEST(LineEndings, ConvertInBuffer)
{
    for (const ConversionCase& c : kConversions) {
        const std::string text = c.text;
        const uint32_t size = TextCalcChangedLineEndingSize(Len(text), text.data(), c.mode);
        EXPECT_EQ(size, strlen(c.expected)) << text << " mode " << c.mode;
        std::string buffer = text;
        // The conversion works in place, so the buffer must hold the longer of the two texts.
        // "a\nb" grows from 3 to 4 bytes in mode 2, while "a\r\n" shrinks, and the returned count
        // then says where the result ends.
        buffer.resize(std::max<size_t>(size, text.size()));
        const uint32_t count = TextChangeLineEndings(Len(text), buffer.data(), c.mode);
        EXPECT_EQ(buffer.substr(0, count), c.expected) << text << " mode " << c.mode;
    }
    EXPECT_EQ(TextChangeLineEndings(0, nullptr, 2), 0u);
    char empty[1] = {'x'};
    EXPECT_EQ(TextChangeLineEndings(0, empty, 2), 0u);
    EXPECT_EQ(empty[0], 'x');
}

TEST(LineEndings, ConvertInHandle)
{
    for (const ConversionCase& c : kConversions) {
        Handle h = MakeHandle(c.text);
        EXPECT_EQ(TextHandleChangeLineEndings(h, c.mode), noErr);
        EXPECT_EQ(HandleText(h), c.expected) << c.text << " mode " << c.mode;
        DisposeHandle(h);
    }
    EXPECT_EQ(TextHandleChangeLineEndings(nullptr, 2), nilHandleErr);
}

TEST(LineEndings, FailedGrowLeavesTheHandleAlone)
{
    // Mode 2 needs 10 bytes for these 8, so the block would have to grow. Mode 1 swaps one byte
    // for one and fits.
    Handle h = MakeHandle("one\ntwo\n");
    HLock(h); // a locked block cannot grow
    EXPECT_EQ(TextHandleChangeLineEndings(h, 2), memFullErr);
    EXPECT_EQ(HandleText(h), "one\ntwo\n");
    // Shrinking needs no move.
    EXPECT_EQ(TextHandleChangeLineEndings(h, 1), noErr);
    EXPECT_EQ(HandleText(h), "one\rtwo\r");
    HUnlock(h);
    DisposeHandle(h);

    MemoryResetForTesting();
    Handle t = MakeHandle("a\nb");
    // This handle is not locked; the failure is forced for blocks with its origin. The reset
    // further down lifts that again before other tests allocate.
    MemorySetFailureForTesting(GetHandleOrigin(t), true);
    EXPECT_EQ(TextHandleChangeLineEndings(t, 2), memFullErr);
    EXPECT_EQ(HandleText(t), "a\nb");
    MemoryResetForTesting();
    DisposeHandle(t);
}

TEST(LineEndings, SkipLineAndSkipToLineEnd)
{
    // SkipLine lands behind the break and SkipToLineEnd in front of it. For "ab\r\ncd" that is 4
    // and 2; without a break both reach the end. The remaining count must match the offset in both
    // cases.
    struct Case {
        const char* text;
        long next;    // SkipLine offset
        long lineEnd; // SkipToLineEnd offset
    };
    const Case cases[] = {
        {"ab\r\ncd", 4, 2}, {"abc", 3, 3}, {"ab\rcd", 3, 2}, {"ab\ncd", 3, 2},
        {"\n\nx", 1, 0},    {"\r", 1, 0},  {"ab\n\r", 3, 2},
    };
    for (const Case& c : cases) {
        const uint32_t n = uint32_t(strlen(c.text));
        uint32_t remaining = 99;
        EXPECT_EQ(SkipLine(c.text, n, &remaining) - c.text, c.next) << c.text;
        EXPECT_EQ(remaining, n - uint32_t(c.next)) << c.text;
        EXPECT_EQ(SkipToLineEnd(c.text, n, &remaining) - c.text, c.lineEnd) << c.text;
        EXPECT_EQ(remaining, n - uint32_t(c.lineEnd)) << c.text;
    }
    const char* text = "abc";
    uint32_t remaining = 99;
    EXPECT_EQ(SkipLine(text, 0, &remaining), text);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(SkipLine(text, 3, nullptr), text + 3);
}

// ---------------------------------------------------------------------------
// Sound codes
// ---------------------------------------------------------------------------

TEST(LineEndings, SoundexCodes)
{
    struct Case {
        const char* text;
        const char* code;
    };
    // Neighbouring letters with the same digit each count, so c, k and s make "Jackson" J222, but
    // a doubled letter does not, so "Lloyd" is L300. Vowels give no digit, short codes are filled
    // with zeros, and a word may start with a digit, as in "2pac".
    const Case cases[] = {
        {"Robert", "R163"}, {"  Rupert", "R163"}, {"Tymczak", "T522"},   {"", "0000"},
        {"--", "0000"},     {"Ashcraft", "A226"}, {"Lloyd", "L300"},     {"Lee", "L000"},
        {"lee", "L000"},    {"Pfister", "P123"},  {"Jackson", "J222"},   {"Washington", "W252"},
        {"O'Hara", "O600"}, {"2pac", "2120"},     {"Lee Smith", "L000"}, // the first word only
    };
    for (const Case& c : cases)
        EXPECT_EQ(Soundex(c.text), c.code) << c.text;
    // Codes compare as integers.
    EXPECT_EQ(TextToSoundex("Robert", 6), TextToSoundex("Rupert", 6));
}

TEST(LineEndings, SoundexSearch)
{
    const std::string text = "my friend Rupert";
    char* hit = TextSearchSoundex(text.data(), Len(text), "Robert", 6);
    ASSERT_NE(hit, nullptr);
    // "my friend " is 10 bytes long, and Rupert has the same code as Robert.
    EXPECT_EQ(hit - text.data(), 10);
    EXPECT_EQ(TextSearchSoundex(text.data(), Len(text), "Ashcraft", 8), nullptr);

    // Trailing white space is an empty last word coded "0000".
    const std::string spaced = "alpha  ";
    // The empty last word starts at the end of the text, so the hit points one past the last byte.
    // "alpha" without the spaces has no such word and gives null.
    EXPECT_EQ(TextSearchSoundex(spaced.data(), Len(spaced), "--", 2), spaced.data() + spaced.size());
    EXPECT_EQ(TextSearchSoundex("alpha", 5, "--", 2), nullptr);
    EXPECT_EQ(TextSearchSoundex("", 0, "", 0), nullptr);
}

// ---------------------------------------------------------------------------
// Word tests
// ---------------------------------------------------------------------------

TEST(LineEndings, ObscenityList)
{
    for (const char* word : kTextObscenityWords) {
        const size_t n = strlen(word);
        EXPECT_GE(n, 3u) << word;
        EXPECT_LE(n, 7u) << word;
        for (size_t i = 0; i < n; ++i)
            EXPECT_TRUE(islower(static_cast<unsigned char>(word[i]))) << word;

        // Every listed word is found, in any case, inside other text.
        std::string upper = word;
        for (char& c : upper)
            c = char(toupper(static_cast<unsigned char>(c)));
        // "well " takes 5 bytes, so the listed word starts at offset 5 in the text.
        const std::string text = "well " + upper + "ish";
        const char* hit = TextContainsObscenities(text.data(), Len(text));
        ASSERT_NE(hit, nullptr) << word;
        EXPECT_GE(hit, text.data() + 5) << word; // an earlier listed word may sit inside this one
        EXPECT_LT(hit, text.data() + 5 + n) << word;
    }
}

TEST(LineEndings, ObscenitySearch)
{
    EXPECT_EQ(TextContainsObscenities("", 0), nullptr);
    EXPECT_EQ(TextContainsObscenities(nullptr, 5), nullptr);
    const std::string clean = "a perfectly pleasant sentence";
    EXPECT_EQ(TextContainsObscenities(clean.data(), Len(clean)), nullptr);
    // The hit of the first listed word that occurs, not the first hit in the text.
    const std::string two = std::string(kTextObscenityWords[1]) + " " + kTextObscenityWords[0];
    EXPECT_EQ(TextContainsObscenities(two.data(), Len(two)), two.data() + strlen(kTextObscenityWords[1]) + 1);
    // The count limits the search.
    EXPECT_EQ(TextContainsObscenities(two.data(), 2), nullptr);
}

TEST(LineEndings, RomanNumerals)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // A word changes when all its letters are Roman digits; whether it forms a proper number does
    // not matter, so "civil" and "mix" change too. Commas and full stops end a word, but an
    // apostrophe or a digit belongs to it, so "xiv's" and "x1" stay as they are.
    const Case cases[] = {
        {"louis xiv and civil", "louis XIV and CIVIL"},
        {"mix xiv's", "MIX xiv's"},
        {"henry viii, part ii.", "henry VIII, part II."},
        {"x1 mcmxcix", "x1 MCMXCIX"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        TextUppercaseRomanNumerals(Len(text), text.data());
        EXPECT_EQ(text, c.expected);
    }
    std::string part = "xiv xiv";
    // The count covers the first word alone, so the second must stay in lower case.
    TextUppercaseRomanNumerals(3, part.data());
    EXPECT_EQ(part, "XIV xiv");
}

} // namespace
