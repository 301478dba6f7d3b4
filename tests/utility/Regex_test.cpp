/*
 * Checks the regex record through its whole life: compile, match, read the groups, then build or
 * replace text from a template. A match leaves its result in the record, and the group queries and
 * template expansion read it from there, so their answers depend on the last call. The tests
 * therefore also cover a record that has not been matched, found nothing, failed to compile or has
 * just done a replacement. Text that is handed out belongs to the caller, who releases it with
 * free.
 */
#include "utility/Regex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

struct RegexDeleter {
    void operator()(Regex* r) const { RegexRelease(r); }
};
using RegexPtr = std::unique_ptr<Regex, RegexDeleter>;

RegexPtr Make(const char* pattern, uint32_t options = 0)
{
    Regex* r = nullptr;
    EXPECT_EQ(RegexCreate(pattern, options, &r), noErr) << pattern;
    return RegexPtr(r);
}

// Takes ownership of p and frees it after copying. A null pointer becomes "(null)", so a missing
// result shows up as a failed comparison and not as a crash.
std::string Take(char* p)
{
    std::string s(p ? p : "(null)");
    free(p);
    return s;
}

TEST(RegexTemplate, ExpandsAgainstLastMatch)
{
    RegexPtr re = Make("(\\w+) - (\\w+)");
    int32_t count = 0;
    // UINT32_MAX as the length means that the subject runs to its terminating zero. The count is 3
    // because the whole match is counted along with the two groups.
    ASSERT_EQ(RegexMatch(re.get(), "Artist - Title", UINT32_MAX, 0, &count), noErr);
    ASSERT_EQ(count, 3);

    // $$ gives one dollar sign, so "$$5" is the text "$5" and not group 5. A backslash before a
    // digit names a group, and before q or $ it yields that character itself. $+ is the last
    // group, $& the match and $_ the whole subject. The match covers the subject from end to end,
    // so $` and $' are empty.
    struct Case {
        const char* replaceTemplate;
        const char* expected;
    } cases[] = {
        {"$2 by $1", "Title by Artist"},
        {"\\2", "Title"},
        {"${unknown}", ""},
        {"$+", "Title"},
        {"$&", "Artist - Title"},
        {"$`", ""},
        {"$'", ""},
        {"$$5", "$5"},
        {"$_!", "Artist - Title!"},
        {"$9", ""}, // beyond the count
        {"\\q\\$", "q$"},
        {"$0", "Artist - Title"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replaceTemplate);
        char* text = nullptr;
        // Starts at a value that no case expects, so the call must write the length, including 0
        // for an empty result.
        uint32_t length = 99;
        ASSERT_EQ(RegexBuildReplaceString(re.get(), c.replaceTemplate, &text, &length), noErr);
        EXPECT_EQ(length, strlen(c.expected));
        EXPECT_EQ(Take(text), c.expected);
    }
}

TEST(RegexTemplate, SurroundingTextAndNamedGroups)
{
    // The match is "07" at offset 6, with "track " before it and " of 12" after it.
    RegexPtr re = Make("(?<num>\\d+)(x)?");
    ASSERT_EQ(RegexMatch(re.get(), "track 07 of 12", UINT32_MAX, 0, nullptr), noErr);
    struct Case {
        const char* replaceTemplate;
        const char* expected;
    } cases[] = {
        {"[$`]", "[track ]"},
        {"[$']", "[ of 12]"},
        {"${num}", "07"},
        {"$1$2|", "07|"}, // group 2 did not take part and is beyond the count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replaceTemplate);
        char* text = nullptr;
        ASSERT_EQ(RegexBuildReplaceString(re.get(), c.replaceTemplate, &text, nullptr), noErr);
        EXPECT_EQ(Take(text), c.expected);
    }
}

TEST(RegexTemplate, MalformedTemplates)
{
    // An unknown letter, a backslash with nothing after it, a lone dollar sign, an unclosed brace,
    // and a dollar sign at the end of other text.
    const char* bad[] = {"$x", "abc\\", "$", "${name", "a$"};
    RegexPtr re = Make("(a)");
    ASSERT_EQ(RegexMatch(re.get(), "a", UINT32_MAX, 0, nullptr), noErr);
    for (const char* t : bad) {
        SCOPED_TRACE(t);
        EXPECT_EQ(RegexVerifyReplaceString(t), kMalformedErr);
        // A marker that is compared but never dereferenced; it shows that a failed call leaves the
        // caller's pointer alone.
        char* text = reinterpret_cast<char*>(0x1);
        EXPECT_EQ(RegexBuildReplaceString(re.get(), t, &text, nullptr), kMalformedErr);
        EXPECT_EQ(text, reinterpret_cast<char*>(0x1)); // no text handed out
    }
    // Verifying looks at syntax alone, without a pattern, so an unknown name or a group number
    // that may not exist is accepted here.
    const char* good[] = {"$$", "${anything}", "\\\\", "$&$`$'$+$_$0$9", "\\9", ""};
    for (const char* t : good)
        EXPECT_EQ(RegexVerifyReplaceString(t), noErr) << t;
}

TEST(RegexMatching, StatusesAndMatchInfo)
{
    RegexPtr re = Make("b(c)?");
    int32_t count = -1;
    EXPECT_EQ(RegexGetMatchInfo(re.get(), 0, nullptr, nullptr, nullptr, nullptr), kNotReadyErr);
    // Offset 4 lies past the 3 counted bytes. An offset equal to the length is still allowed, as
    // the last search in this test shows.
    EXPECT_EQ(RegexMatch(re.get(), "abc", 3, 4, &count), kRangeErr);
    EXPECT_EQ(RegexMatch(re.get(), "xyz", UINT32_MAX, 0, &count), noErr);
    EXPECT_EQ(count, 0);
    // A search that found nothing counts as done, so the answer changes from kNotReadyErr to
    // kRangeErr: there is no group 0 to report.
    EXPECT_EQ(RegexGetMatchInfo(re.get(), 0, nullptr, nullptr, nullptr, nullptr), kRangeErr);

    const char* subject = "abcab";
    ASSERT_EQ(RegexMatch(re.get(), subject, 5, 0, &count), noErr);
    EXPECT_EQ(count, 2);
    int32_t offset = 0;
    const char* text = nullptr;
    uint32_t length = 0;
    int32_t infoCount = 0;
    ASSERT_EQ(RegexGetMatchInfo(re.get(), 1, &infoCount, &offset, &text, &length), noErr);
    EXPECT_EQ(infoCount, 2);
    // "bc" matches at offset 1, which puts group 1, the "c", at offset 2.
    EXPECT_EQ(offset, 2);
    // The pointer leads into the caller's own subject and not to a copy, so the subject must
    // outlive the use of match information.
    EXPECT_EQ(text, subject + 2);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(RegexGetMatchInfo(re.get(), -1, nullptr, nullptr, nullptr, nullptr), kRangeErr);
    EXPECT_EQ(RegexGetMatchInfo(re.get(), 2, nullptr, nullptr, nullptr, nullptr), kRangeErr);

    // From offset 3 the second "b" matches without its group.
    ASSERT_EQ(RegexMatch(re.get(), subject, 5, 3, &count), noErr);
    // The count ends at the last group that took part. Group 1 did not, so just the whole match is
    // left.
    EXPECT_EQ(count, 1);
    ASSERT_EQ(RegexGetMatchInfo(re.get(), 0, nullptr, &offset, &text, &length), noErr);
    EXPECT_EQ(offset, 4);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(RegexMatch(re.get(), subject, 5, 5, &count), noErr); // offset equal to the length is allowed
    EXPECT_EQ(count, 0);
}

TEST(RegexMatching, GroupInsideCountThatTookNoPart)
{
    RegexPtr re = Make("(x)?(y)");
    const char* subject = "y";
    int32_t count = 0;
    ASSERT_EQ(RegexMatch(re.get(), subject, UINT32_MAX, 0, &count), noErr);
    // Group 2 took part, so the count reaches past group 1 although that one is unset. Such a
    // group is reported without an error, as offset -1, a null pointer and length 0, and it
    // expands to nothing.
    ASSERT_EQ(count, 3);
    int32_t offset = 0;
    const char* text = subject;
    uint32_t length = 9;
    ASSERT_EQ(RegexGetMatchInfo(re.get(), 1, nullptr, &offset, &text, &length), noErr);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
    char* built = nullptr;
    ASSERT_EQ(RegexBuildReplaceString(re.get(), "[$1][$2]", &built, nullptr), noErr);
    EXPECT_EQ(Take(built), "[][y]");
}

TEST(RegexMatching, NamedGroups)
{
    RegexPtr re = Make("(?<artist>\\w+)-(?<title>\\w+)|(?<other>z)");
    EXPECT_EQ(RegexGetNamedMatchInfo(re.get(), "title", UINT32_MAX, nullptr, nullptr, nullptr, nullptr, nullptr),
              kNotReadyErr);
    ASSERT_EQ(RegexMatch(re.get(), "ab-cd", UINT32_MAX, 0, nullptr), noErr);
    int32_t count = 0, group = 0, offset = 0;
    const char* text = nullptr;
    uint32_t length = 0;
    // The name is counted: 5 characters of "titleXYZ" are "title". That is group 2, whose text
    // "cd" starts at offset 3, after "ab-".
    ASSERT_EQ(RegexGetNamedMatchInfo(re.get(), "titleXYZ", 5, &count, &group, &offset, &text, &length), noErr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(group, 2);
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(std::string(text, length), "cd");
    EXPECT_EQ(RegexGetNamedMatchInfo(re.get(), "nope", UINT32_MAX, nullptr, nullptr, nullptr, nullptr, nullptr),
              kNotFoundErr);
    // The name exists in the pattern, as group 3, but its branch was not taken and the count is 3.
    // This differs from a name that the pattern lacks, which gives kNotFoundErr.
    EXPECT_EQ(RegexGetNamedMatchInfo(re.get(), "other", UINT32_MAX, nullptr, nullptr, nullptr, nullptr, nullptr),
              kRangeErr);
}

TEST(RegexMatching, OptionsAndCompilation)
{
    RegexPtr caseless = Make("ARTIST", kRegexOptionCaseless | kRegexOptionStudy);
    int32_t count = 0;
    ASSERT_EQ(RegexMatch(caseless.get(), "artist", UINT32_MAX, 0, &count), noErr);
    EXPECT_EQ(count, 1);
    RegexPtr exact = Make("ARTIST");
    ASSERT_EQ(RegexMatch(exact.get(), "artist", UINT32_MAX, 0, &count), noErr);
    EXPECT_EQ(count, 0);

    Regex* r = reinterpret_cast<Regex*>(0x1);
    EXPECT_EQ(RegexCreate("(", 0, &r), kFormatErr);
    EXPECT_EQ(r, reinterpret_cast<Regex*>(0x1));
    EXPECT_EQ(RegexVerifySearchString("("), kFormatErr);
    EXPECT_EQ(RegexVerifySearchString("a(b)c"), noErr);
    // Unknown escapes are literal characters.
    EXPECT_EQ(RegexVerifySearchString("\\y"), noErr);
    RegexPtr literal = Make("\\y");
    ASSERT_EQ(RegexMatch(literal.get(), "xyz", UINT32_MAX, 0, &count), noErr);
    EXPECT_EQ(count, 1);

    // A record without a pattern, then compiled, then recompiled after a failure.
    RegexPtr empty = Make(nullptr);
    EXPECT_EQ(RegexMatch(empty.get(), "a", UINT32_MAX, 0, &count), kNotReadyErr);
    ASSERT_EQ(RegexCompile(empty.get(), "a+", 0), noErr);
    ASSERT_EQ(RegexMatch(empty.get(), "baa", UINT32_MAX, 0, &count), noErr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(RegexCompile(empty.get(), "[", 0), kFormatErr);
    // The failed compilation also dropped the earlier "a+", so the record must be compiled again
    // before it can match.
    EXPECT_EQ(RegexMatch(empty.get(), "a", UINT32_MAX, 0, &count), kNotReadyErr);
    ASSERT_EQ(RegexCompile(empty.get(), "A", kRegexOptionCaseless), noErr);
    ASSERT_EQ(RegexMatch(empty.get(), "a", UINT32_MAX, 0, &count), noErr);
    EXPECT_EQ(count, 1);
}

// The limit is 16 groups plus the whole match, 17 entries in all. With 17 groups the text does
// match, yet the call returns noErr with a count of 0, just as if nothing had been found.
TEST(RegexMatching, MoreThanSixteenGroupsCountAsNoMatch)
{
    std::string pattern;
    for (int i = 0; i < 17; ++i)
        pattern += "(a)";
    RegexPtr re = Make(pattern.c_str());
    int32_t count = -1;
    ASSERT_EQ(RegexMatch(re.get(), std::string(17, 'a').c_str(), UINT32_MAX, 0, &count), noErr);
    EXPECT_EQ(count, 0);

    // Each "(a)" is 3 characters, so the first 48 characters hold exactly 16 groups.
    RegexPtr sixteen = Make(std::string(pattern, 0, 16 * 3).c_str());
    ASSERT_EQ(RegexMatch(sixteen.get(), std::string(16, 'a').c_str(), UINT32_MAX, 0, &count), noErr);
    EXPECT_EQ(count, 17);
}

TEST(RegexMatching, InvalidUTF8AndRunawayPatterns)
{
    RegexPtr re = Make("b.");
    // The literal is split because a hex escape takes in all the hex digits that follow, and "b"
    // and "c" would otherwise become part of \xFE. The 6 bytes are a, FF, FE, b, c, C3, so "bc"
    // starts at offset 3.
    const char subject[] = "a\xFF\xFE"
                           "bc\xC3";
    int32_t count = 0;
    ASSERT_EQ(RegexMatch(re.get(), subject, sizeof subject - 1, 0, &count), noErr);
    EXPECT_EQ(count, 1);
    int32_t offset = 0;
    ASSERT_EQ(RegexGetMatchInfo(re.get(), 0, nullptr, &offset, nullptr, nullptr), noErr);
    EXPECT_EQ(offset, 3);
    // A start offset inside the invalid bytes is still a defined search.
    EXPECT_EQ(RegexMatch(re.get(), subject, sizeof subject - 1, 2, &count), noErr);
    EXPECT_EQ(count, 1);

    char* text = nullptr;
    uint32_t replacements = 0;
    ASSERT_EQ(RegexReplaceSimple(subject, sizeof subject - 1, ".", "-", 0, &text, &replacements), noErr);
    // The dot matches a, b and c but none of the invalid bytes, which pass through unchanged:
    // three replacements.
    EXPECT_EQ(Take(text), "-\xFF\xFE--\xC3");
    EXPECT_EQ(replacements, 3u);

    // Catastrophic backtracking stops at the match limit with PCRE2's code.
    RegexPtr runaway = Make("^(a+)+$");
    std::string hostile(64, 'a');
    hostile += '!';
    OSStatus status = RegexMatch(runaway.get(), hostile.c_str(), UINT32_MAX, 0, &count);
    // Any negative status other than kFormatErr will do, so the test does not pin the exact code.
    EXPECT_LT(status, 0);
    EXPECT_NE(status, kFormatErr);
}

TEST(RegexReplacing, ReplaceAll)
{
    // Inserted text is not searched again: "aa" for "a" in "banana" still makes 3 replacements. A
    // pattern that can match nothing, such as x*, inserts before each character but not at the
    // end, so "abc" gets 3; an empty subject still gets one. The é takes two bytes but is one
    // step, which makes 5 replacements in "héllo" and keeps its bytes together.
    struct Case {
        const char* subject;
        const char* pattern;
        const char* replaceTemplate;
        const char* expected;
        uint32_t replacements;
    } cases[] = {
        {"banana", "a", "X", "bXnXnX", 3},
        {"banana", "a", "aa", "baanaanaa", 3},
        {"banana", "", "X", "banana", 0}, // empty pattern: unchanged
        {"abc", "^", "-", "-abc", 1},
        {"abc", "x*", "-", "-a-b-c", 3},
        {"", "x*", "-", "-", 1},
        {"h\xC3\xA9llo", "x*", ".", ".h.\xC3\xA9.l.l.o", 5}, // steps whole characters
        {"Artist - Title", "(\\w+) - (\\w+)", "$2 ($1)", "Title (Artist)", 1},
        {"aaa", "a", "", "", 3},
        {"one two", "(\\w+)", "<$&>", "<one> <two>", 2},
        {"no match", "z", "Y", "no match", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subject) + " /" + c.pattern + "/" + c.replaceTemplate);
        char* text = nullptr;
        uint32_t replacements = 99;
        ASSERT_EQ(RegexReplaceSimple(c.subject, UINT32_MAX, c.pattern, c.replaceTemplate, 0, &text, &replacements),
                  noErr);
        EXPECT_EQ(Take(text), c.expected);
        EXPECT_EQ(replacements, c.replacements);
    }
}

TEST(RegexReplacing, ForgetsTheBufferItHandedOut)
{
    RegexPtr re = Make("a");
    char* text = nullptr;
    ASSERT_EQ(RegexReplace(re.get(), "banana", UINT32_MAX, "X", &text, nullptr), noErr);
    free(text);
    // The text now belongs to the caller and has been freed, so the record must not keep a match
    // that refers to it. Expansion still succeeds, with $_ and $& both empty.
    EXPECT_EQ(RegexGetMatchInfo(re.get(), 0, nullptr, nullptr, nullptr, nullptr), kNotReadyErr);
    char* built = nullptr;
    ASSERT_EQ(RegexBuildReplaceString(re.get(), "[$_$&]", &built, nullptr), noErr);
    EXPECT_EQ(Take(built), "[]");

    // A failed replace leaves nothing behind either.
    text = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(RegexReplace(re.get(), "banana", UINT32_MAX, "$x", &text, nullptr), kMalformedErr);
    EXPECT_EQ(text, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(RegexGetMatchInfo(re.get(), 0, nullptr, nullptr, nullptr, nullptr), kNotReadyErr);
}

TEST(RegexBuilding, BuildAndSimpleForms)
{
    char* text = nullptr;
    ASSERT_EQ(RegexBuildSimple("Artist - Title", UINT32_MAX, "(\\w+) - (\\w+)", "$2 by $1", 0, &text), noErr);
    EXPECT_EQ(Take(text), "Title by Artist");

    // No match: only the match-free parts of the template produce text.
    ASSERT_EQ(RegexBuildSimple("nothing", UINT32_MAX, "(\\d+)", "Track $1 of $_", 0, &text), noErr);
    EXPECT_EQ(Take(text), "Track  of nothing");
    ASSERT_EQ(RegexBuildSimple("nothing", UINT32_MAX, "(\\d+)", "plain", 0, &text), noErr);
    EXPECT_EQ(Take(text), "plain");

    // A counted subject stops at its length.
    ASSERT_EQ(RegexBuildSimple("12345", 2, "\\d+", "$&", 0, &text), noErr);
    EXPECT_EQ(Take(text), "12");

    EXPECT_EQ(RegexBuildSimple("x", UINT32_MAX, "(", "$&", 0, &text), kFormatErr);
    EXPECT_EQ(RegexReplaceSimple("x", UINT32_MAX, "(", "$&", 0, &text, nullptr), kFormatErr);
    ASSERT_EQ(RegexBuildSimple("ARTIST", UINT32_MAX, "artist", "[$&]", kRegexOptionCaseless, &text), noErr);
    EXPECT_EQ(Take(text), "[ARTIST]");
}

} // namespace
