/*
 * Checks the C-string helpers with literals and small case tables, comparing results, out
 * parameters and changed buffers byte for byte. The calls cover bounded comparison, extensions,
 * removal by byte set, escapes, line endings and leading or trailing articles. Where a helper
 * comes in several forms, the same row runs through the sizing, copying and in-place ones, so a
 * difference between them shows up as a failure. Copies handed out by a helper belong to the test,
 * which releases them with free, mostly through TakeString.
 */
#include "utility/Strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using korvane::memrchr;
using korvane::stricmp;
using korvane::strnicmp;
using korvane::strnlen;

// Takes ownership of p and frees it after copying the bytes, so p must not be used again. A null p
// becomes an empty string and looks the same as an empty result, which is why callers assert noErr
// first.
std::string TakeString(char* p)
{
    std::string s(p ? p : "");
    free(p);
    return s;
}

TEST(StringsCompare, BoundedAndCaseInsensitive)
{
    EXPECT_EQ(strnlen("abc", 10), 3u);
    // The bound of 4 is reached before the NUL at index 6, so the answer is the bound.
    EXPECT_EQ(strnlen("abcdef", 4), 4u);
    EXPECT_EQ(strnlen("", 4), 0u);

    // The result is pinned to exactly -1, 0 or 1, not just to a sign or a byte difference.
    EXPECT_EQ(stricmp("abc", "ABD"), -1);
    EXPECT_EQ(stricmp("ABC", "abc"), 0);
    EXPECT_EQ(stricmp("abcd", "ABC"), 1);
    EXPECT_EQ(stricmp("", "a"), -1);
    // Only A-Z fold; high bytes compare unsigned and unfolded.
    EXPECT_EQ(stricmp("\xC4", "\xE4"), -1);
    EXPECT_EQ(stricmp("[", "a"), -1); // '[' (0x5B) is below 'a', not folded to it

    EXPECT_EQ(strnicmp("abcX", "ABCy", 3), 0);
    // Folded, the fourth bytes are 'x' (0x78) and 'y' (0x79), which gives -1; with a count of 3
    // they are not reached.
    EXPECT_EQ(strnicmp("abcX", "ABCy", 4), -1);
    EXPECT_EQ(strnicmp("x", "y", 0), 0);
    EXPECT_EQ(strnicmp("ab", "AB", 10), 0); // stops at the common NUL
}

TEST(StringsCompare, CountedAgainstCString)
{
    // The length n stands apart from text because one row holds a NUL inside its five counted
    // bytes, where strlen would stop at 2.
    struct Case {
        const char* text;
        size_t n;
        const char* cstring;
        int sensitive;
        int insensitive;
    } cases[] = {
        {"abc", 3, "abcd", -1, -1}, {"ab", 2, "ab", 0, 0},
        {"abcd", 4, "abc", 1, 1},   {"abX", 3, "abc", -1, 1},  // 'X' < 'c', but 'x' > 'c'
        {"ABC", 3, "abc", -1, 0},   {"ab\0cd", 5, "ab", 0, 0}, // a NUL in both at the same place
        {"\xFF", 1, "a", 1, 1},                                // unsigned bytes
        {"", 0, "", 0, 0},          {"", 0, "a", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.n) + " vs " + c.cstring);
        EXPECT_EQ(strncmpx(c.text, c.n, c.cstring), c.sensitive);
        EXPECT_EQ(strnicmpx(c.text, c.n, c.cstring), c.insensitive);
    }
}

TEST(StringsCompare, MemrchrFindsLastByte)
{
    const char path[] = "a/b/c";
    EXPECT_EQ(memrchr(path, '/', 5), path + 3);
    EXPECT_EQ(memrchr(path, 'a', 5), path);
    EXPECT_EQ(memrchr(path, 'x', 5), nullptr);
    EXPECT_EQ(memrchr(path, '/', 0), nullptr);
    EXPECT_EQ(memrchr(path, '/', 2), path + 1); // only the first n bytes count
    const unsigned char high[] = {0x01, 0xFF, 0x02};
    // A byte above 0x7F has to match whether plain char is signed or not; here it sits at index 1.
    EXPECT_EQ(memrchr(high, 0xFF, 3), high + 1);
}

TEST(StringsExtension, LastDotOfWholeString)
{
    // A digit or a blank straight after the last dot leaves no extension ("track.01", "take. 2"),
    // while digits further on do no harm ("MP3", "v2/track").
    struct Case {
        const char* text;
        const char* extension;
    } cases[] = {
        {"song.MP3", "MP3"},
        {"archive.tar.gz", "gz"},
        {"noext", ""},
        {"track.01", ""},
        {"take. 2", ""},
        {"name.", ""},
        {"/music/album.v2/track", "v2/track"}, // no path separator is considered
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* ext = StringFileExtension(c.text);
        EXPECT_STREQ(ext, c.extension);
        // The result always points into the text.
        EXPECT_GE(ext, c.text);
        // The upper limit includes the NUL: for "name." the empty extension can point there.
        EXPECT_LE(ext, c.text + strlen(c.text));
    }
}

TEST(StringsExtension, MatchAndMatchList)
{
    const char* song = "song.MP3";
    EXPECT_EQ(StringFileExtensionMatch(song, "mp3"), song + 5);
    // The whole extension has to match; "mp" is just the front of "MP3".
    EXPECT_EQ(StringFileExtensionMatch(song, "mp"), nullptr);
    EXPECT_EQ(StringFileExtensionMatch("noext", ""), nullptr);
    const char* track = "track.01"; // the digit rule does not apply to matching
    EXPECT_EQ(StringFileExtensionMatch(track, "01"), track + 6);

    // The nullptr ends the variable argument list. "Mp3" matches as the third entry, and the
    // result points past the dot of song, not into the list.
    EXPECT_EQ(StringFileExtensionMatchList(song, "aac", "m4a", "Mp3", nullptr), song + 5);
    EXPECT_EQ(StringFileExtensionMatchList(song, "aac", "m4a", nullptr), nullptr);
    EXPECT_EQ(StringFileExtensionMatchList(song, nullptr), nullptr);

    char writable[] = "x.ogg";
    // Writable text gives back a writable pointer, so no cast is needed to edit the extension.
    char* ext = StringFileExtension(writable);
    EXPECT_EQ(ext, writable + 2);
}

TEST(StringsSets, RemoveSetAndNotSet)
{
    char a[] = "a-b-c";
    // The return value counts the bytes removed, not those left: five bytes lose two and three
    // stay.
    EXPECT_EQ(StringRemoveSet(a, "-"), 2u);
    EXPECT_STREQ(a, "abc");

    char b[] = "a1b2";
    EXPECT_EQ(StringRemoveNotSet(b, "0123456789"), 2u);
    EXPECT_STREQ(b, "12");

    char c[] = "track 07 of 12";
    EXPECT_EQ(StringRemoveSet(c, "0123456789"), 4u);
    // Both blanks around the removed "07" stay, hence the double blank.
    EXPECT_STREQ(c, "track  of ");

    char d[] = "abc";
    // With an empty set no byte is a member: the first call removes nothing, and its complement
    // then removes all three bytes of the same buffer.
    EXPECT_EQ(StringRemoveSet(d, ""), 0u);
    EXPECT_STREQ(d, "abc");
    EXPECT_EQ(StringRemoveNotSet(d, ""), 3u);
    EXPECT_STREQ(d, "");
}

TEST(StringsEscape, Table)
{
    // The C++ literals are escaped once themselves. The last row holds three backslashes and an
    // 'n': the first pair becomes one backslash, the rest a line feed, so two bytes come out. An
    // unknown escape such as \q keeps both bytes.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a\\tb", "a\tb"},  {"\\r\\n", "\r\n"}, {"a\\\\b", "a\\b"},  {"\\q", "\\q"},
        {"plain", "plain"}, {"", ""},           {"\\\\\\n", "\\\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char* copy = nullptr;
        ASSERT_EQ(EscapeStringCopy(c.text, &copy), noErr);
        EXPECT_EQ(TakeString(copy), c.expected);
    }
}

TEST(StringsEscape, Errors)
{
    // A marker address that is compared but not dereferenced; it would change if a failing call
    // wrote to the out parameter.
    char* copy = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(EscapeStringCopy("abc\\", &copy), kUnderrunErr);
    EXPECT_EQ(copy, reinterpret_cast<char*>(0x1)); // nothing handed out
    // The first two backslashes form a pair and the third has nothing after it to escape.
    EXPECT_EQ(EscapeStringCopy("\\\\\\", &copy), kUnderrunErr);
    EXPECT_EQ(EscapeStringCopy(nullptr, &copy), kParamErr);
}

TEST(StringsLineEndings, Type)
{
    struct Case {
        std::string text;
        int32_t type;
    } cases[] = {
        {"a\rb\r", kLineEndingCR},      {"a\r\nb", kLineEndingCRLF}, {"a\n", kLineEndingLF},
        {"abc", kLineEndingNone},       {"", kLineEndingNone},       {"a\rb\n", kLineEndingMixed},
        {"a\r\nb\n", kLineEndingMixed}, {"abc\r", kLineEndingCR}, // a CR at the very end is a lone CR
        {"\n\r", kLineEndingMixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GetLineEndingType(c.text.data(), static_cast<uint32_t>(c.text.size())), c.type);
    }
    // With UINT32_MAX as the length the scan has to end at the NUL, as the literal has four
    // characters before it.
    EXPECT_EQ(GetLineEndingType("a\r\nb", UINT32_MAX), kLineEndingCRLF);
    // The length bounds the scan: the CR's LF lies beyond it.
    EXPECT_EQ(GetLineEndingType("a\r\n", 2), kLineEndingCR);
}

TEST(StringsLineEndings, SizeAndConversion)
{
    // Five bytes long, which is the 5 written out in the calls below; a change here must change
    // those too.
    const std::string text = "a\r\nb\n";
    struct Case {
        int32_t type;
        std::string expected;
    } cases[] = {
        {kLineEndingCR, "a\rb\r"},
        {kLineEndingCRLF, "a\r\nb\r\n"},
        {kLineEndingLF, "a\nb\n"},
        {7, text}, // unknown types copy unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        uint32_t size = GetChangedLineEndingsSize(text.data(), 5, c.type);
        EXPECT_EQ(size, c.expected.size());

        // The longest expected result is 6 bytes, so dest[written] stays inside the 16 and still
        // shows the filler.
        std::vector<char> dest(16, 'Z');
        uint32_t written = 0;
        ChangeLineEndings(text.data(), 5, c.type, dest.data(), &written);
        EXPECT_EQ(std::string(dest.data(), written), c.expected);
        EXPECT_EQ(dest[written], 'Z'); // no terminator written

        // In-place conversion needs room for growth: to CRLF the 5 bytes become 6.
        char buffer[16] = {};
        memcpy(buffer, text.data(), text.size());
        uint32_t newLength = 0;
        EXPECT_EQ(ChangeLineEndingsInPlace(buffer, 5, c.type, &newLength), c.expected.size());
        EXPECT_EQ(newLength, c.expected.size());
        EXPECT_EQ(std::string(buffer, newLength), c.expected);

        char* copy = nullptr;
        uint32_t copyLength = 0;
        ASSERT_EQ(ChangeLineEndingsCopy(text.data(), 5, c.type, &copy, &copyLength), noErr);
        EXPECT_EQ(copyLength, c.expected.size());
        // The copying form adds a NUL beyond the reported length, unlike ChangeLineEndings above.
        EXPECT_EQ(copy[copyLength], '\0');
        EXPECT_EQ(std::string(copy, copyLength), c.expected);
        free(copy);
    }
}

TEST(StringsLineEndings, InPlaceGrowthWithMixedEndings)
{
    // Lone CRs, lone LFs and pairs together, starting and ending with breaks.
    const std::string text = "\rx\n\r\ny\r";
    uint32_t size = GetChangedLineEndingsSize(text.data(), static_cast<uint32_t>(text.size()), kLineEndingCRLF);
    // Seven bytes hold three lone breaks, which gain a byte each, and one pair, which keeps its
    // two: 7 + 3 = 10.
    ASSERT_EQ(size, text.size() + 3);
    // The buffer has no slack. Growing from the front would write the first LF over 'x' before 'x'
    // had been read.
    std::vector<char> buffer(size);
    memcpy(buffer.data(), text.data(), text.size());
    // The new length is also the return value, so its out parameter may be null.
    EXPECT_EQ(ChangeLineEndingsInPlace(buffer.data(), static_cast<uint32_t>(text.size()), kLineEndingCRLF, nullptr),
              size);
    EXPECT_EQ(std::string(buffer.data(), size), "\r\nx\r\n\r\ny\r\n");
}

TEST(StringsArticles, Remove)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"The Pines", "Pines"},
        {"Pines, The", "Pines"},
        {"Pines ,The", "Pines"},
        {"The Pines, The", "Pines"},
        {"the", "the"},
        {"Theatre", "Theatre"},
        {"A", "A"},
        {"An Ode", "Ode"},
        {"  The   Who", "Who"},
        {"Pines The", "Pines The"},  // no comma: nothing cut at the end
        {", The", ", The"},          // nothing before the comma
        {"Pines  , the  ", "Pines"}, // trailing white space skipped
        {"Hello World", "Hello World"},
        {"", ""},
        {"The ", "The "}, // only white space follows the article
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char* copy = nullptr;
        ASSERT_EQ(StringRemoveArticlesCopy(c.text, &copy), noErr);
        EXPECT_EQ(TakeString(copy), c.expected);

        // Removing an article doesn't lengthen these texts, so a buffer of the text and its NUL is
        // enough.
        std::vector<char> buffer(c.text, c.text + strlen(c.text) + 1);
        StringRemoveArticles(buffer.data());
        EXPECT_STREQ(buffer.data(), c.expected);
    }
}

TEST(StringsArticles, Rearrange)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"The Who", "Who, The"},
        {"Who", "Who"},
        {"THE END", "END, THE"},
        {"The  Pines  ", "Pines, The"},
        {"A Tribe", "Tribe, A"},
        {" an  apple", "apple, an"},
        {"The", "The"},
        {"The   ", "The   "},
        {"Theory of Everything", "Theory of Everything"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char* copy = nullptr;
        ASSERT_EQ(StringRearrangeArticlesCopy(c.text, &copy), noErr);
        EXPECT_EQ(TakeString(copy), c.expected);

        // In place needs exactly one byte beyond the text and its NUL.
        size_t length = strlen(c.text);
        // "The Who" has 7 bytes and "Who, The" has 8: one blank goes, a comma and a blank come.
        // With the NUL that makes 9, which is length + 2.
        char* buffer = static_cast<char*>(malloc(length + 2));
        memcpy(buffer, c.text, length + 1);
        StringRearrangeArticles(buffer);
        EXPECT_STREQ(buffer, c.expected);
        free(buffer);
    }
}

} // namespace
