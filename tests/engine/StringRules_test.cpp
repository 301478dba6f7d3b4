/*
 * Runs the text rules on CFStrings and compares the resulting text as UTF-8. Inside the fixture,
 * SetUp initializes the string utilities before a test and TearDown finalizes them after it,
 * because the rules and the character sets depend on that shared state. Most cases go through
 * Apply, which checks the returned status as well as the text, so a refused call can also be shown
 * to leave its input unchanged. The last test stays outside the fixture because it needs that
 * state to be gone.
 */
#include "engine/StringRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// CFStringGetCString returns false when the text and its terminator do not fit. The "<fail>" text
// then makes the caller's comparison fail visibly instead of reading an unfilled buffer.
std::string UTF8(CFStringRef s)
{
    char buffer[2048];
    return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "<fail>";
}

class StringRules : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no rule runs on utilities that
    // did not start.
    void SetUp() override { ASSERT_EQ(CFStringUtilitiesInitialize(), noErr); }
    void TearDown() override { CFStringUtilitiesFinalize(); }

    // Applies fn to a mutable copy of text and returns the result.
    template <typename Fn> std::string Apply(const std::string& text, Fn fn, OSStatus expected = noErr)
    {
        CFStringRef source = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
        CFMutableStringRef m = CFStringCreateMutableCopy(nullptr, 0, source);
        // The mutable copy holds its own reference to the text, so the source can go before fn
        // runs.
        CFRelease(source);
        // EXPECT lets the function continue after a wrong status, so m is still released and the
        // caller still compares the text.
        EXPECT_EQ(fn(m), expected) << text;
        std::string result = UTF8(m);
        CFRelease(m);
        return result;
    }
};

TEST_F(StringRules, SmartCapitalize)
{
    // With flag 2, "in" stays small inside a text but becomes "IN" as its first word, and "of" is
    // raised after an opening bracket or quote. With flag 1, "ii" becomes "II", and so does
    // "civic" become "CIVIC", being spelled with Roman numeral letters alone.
    struct Case {
        const char* in;
        uint32_t flags;
        const char* out;
    } cases[] = {
        {"the best of the rest", 2, "The Best of the Rest"},
        {"live in the lp lounge", 2, "Live in the LP Lounge"},
        {"in the mood", 2, "IN the Mood"},
        {"it's ok, ok", 2, "It's OK, OK"},
        {"de la me mi or", 2, "De La Me Mi or"},
        {"rocky ii", 1, "Rocky II"},
        {"honda civic", 1, "Honda CIVIC"},
        {"songs (of the) \"of\" [the]", 2, "Songs (Of the) \"Of\" [The]"},
        {"THE BEST OF", 0, "The Best Of"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Apply(c.in, [&](CFMutableStringRef m) { return CFStringSmartCapitalize(m, c.flags); }), c.out);
    EXPECT_EQ(Apply("x", [](CFMutableStringRef m) { return CFStringSmartCapitalize(m, 4); }, kFlagErr), "x");
}

TEST_F(StringRules, SetsAndWordLists)
{
    // The sets are called through pointers below, so a null one has to end the test here.
    ASSERT_NE(kCFWhiteSpaceCharSet, nullptr);
    ASSERT_NE(kCFLetterCharSet, nullptr);
    EXPECT_TRUE(kCFWhiteSpaceCharSet(u'\n'));
    EXPECT_TRUE(kCFWhiteSpaceCharSet(u'\u00a0'));
    EXPECT_FALSE(kCFWhiteSpaceCharSet(u'x'));
    EXPECT_TRUE(kCFLetterCharSet(u'\u00e9'));
    EXPECT_FALSE(kCFLetterCharSet(u'7'));
    // Fixed indexes pin the order of the lists: an entry inserted ahead of one of them makes these
    // checks fail.
    EXPECT_STREQ(kCFArticles[2], "the");
    // "for" stands twice among the proper caps; "in" is also an exclusion, and the
    // exclusion list has empty entries that never match.
    EXPECT_STREQ(kCFProperCaps[6], "for");
    EXPECT_STREQ(kCFProperCaps[18], "for");
    EXPECT_STREQ(kCFProperCaps[27], "upon");
    EXPECT_STREQ(kCFProperCapsExclusionList[12], "");
    EXPECT_STREQ(kCFProperCapsExclusionList[18], "in");
    EXPECT_STREQ(kCFProperCapsExclusionList[54], "WY");
    EXPECT_EQ(Apply("", [](CFMutableStringRef m) { return CFStringSmartCapitalize(m, 2); }), "");
}

TEST_F(StringRules, ChangeCase)
{
    auto change = [&](const char* text, uint32_t type, OSStatus expected = noErr) {
        return Apply(text, [&](CFMutableStringRef m) { return CFStringChangeCase(m, type, 0); }, expected);
    };
    // The text grows from 9 to 10 characters because ß becomes SS, so the change cannot be made
    // character for character in place.
    EXPECT_EQ(change("straße Ab", 1), "STRASSE AB");
    EXPECT_EQ(change("ABC dEf", 2), "abc def");
    EXPECT_EQ(change("ab cd", 4), "Ab cd");
    EXPECT_EQ(change("", 4), "");
    // Type 5 raises the first letter of the whole text, not of each word, and lowers the rest.
    EXPECT_EQ(change("hELLO wORLD", 5), "Hello world");
    EXPECT_EQ(change("x", 6, kTypeErr), "x");
    EXPECT_EQ(CFStringChangeCase(nullptr, 1, 0), kParamErr);
    // The range runs past the three characters. It is refused as a whole, not clipped to "bc".
    EXPECT_EQ(Apply("abc", [](CFMutableStringRef m) { return CFStringUppercaseRange(m, 1, 5); }, kParamErr), "abc");
    EXPECT_EQ(Apply("abc", [](CFMutableStringRef m) { return CFStringUppercaseRange(m, 1, 1); }), "aBc");
}

TEST_F(StringRules, Articles)
{
    auto rearrange = [&](const char* t) { return Apply(t, CFStringRearrangeArticle); };
    auto remove = [&](const char* t) { return Apply(t, CFStringRemoveArticles); };
    EXPECT_EQ(rearrange("The Samples"), "Samples, The");
    // The article keeps its own case when it moves behind the comma, and the outer and doubled
    // spaces go.
    EXPECT_EQ(rearrange("  a  Night at the Opera  "), "Night at the Opera, a");
    // An article alone stays, as nothing would be left to put in front of the comma.
    EXPECT_EQ(rearrange("The"), "The");
    EXPECT_EQ(rearrange("Samples"), "Samples");
    EXPECT_EQ(rearrange("Theory"), "Theory");
    EXPECT_EQ(remove("Samples, The"), "Samples");
    EXPECT_EQ(remove("The Samples"), "Samples");
    EXPECT_EQ(remove("The"), "The");
    EXPECT_EQ(remove("Samples ,  the  "), "Samples");

    CFStringRef article = nullptr;
    EXPECT_EQ(CFStringCopyEndingArticle(CFSTR("Samples, An"), &article), noErr);
    EXPECT_EQ(UTF8(article), "An");
    // The Copy call hands over ownership, so the caller releases the article.
    CFRelease(article);
    // The variable still holds the released pointer here, so the null check that follows shows
    // that a failed search clears it.
    EXPECT_EQ(CFStringCopyEndingArticle(CFSTR("Samples"), &article), kNotFoundErr);
    EXPECT_EQ(article, nullptr);
    EXPECT_EQ(CFStringCopyEndingArticle(CFSTR(""), &article), kNotFoundErr);
}

TEST_F(StringRules, FileNames)
{
    auto iso = [&](const char* t, uint32_t flags) {
        return Apply(t, [&](CFMutableStringRef m) { return CFStringRestrictFilenameToISO9600(m, flags); });
    };
    EXPECT_EQ(iso("My Song.mp3", 0), "mysong.mp3");
    EXPECT_EQ(iso("My Song.mp3", 4), "my_song.mp3");
    EXPECT_EQ(iso("My Song.mp3", 0x10), "MYSONG.MP3");
    // Flag 1 drops the dot too, and the 9 characters of "mysongmp3" are cut to 8.
    EXPECT_EQ(iso("My Song.mp3", 1), "mysongmp");
    // Digits after the dot are not taken as an extension, so the dot goes and the digits join the
    // name.
    EXPECT_EQ(iso("Track.123", 0), "track123");
    // The leading "12 " is dropped, è and the space after "Très" become underscores, the name is
    // cut to 8 characters and the extension to 3.
    EXPECT_EQ(iso("12 Très long name.flac", 8 | 2), "tr_s_lon.fla");
    EXPECT_EQ(Apply("x", [](CFMutableStringRef m) { return CFStringRestrictFilenameToISO9600(m, 32); }, kFlagErr),
              "x");

    auto windows = [&](const std::string& t, uint32_t flags) {
        return Apply(t, [&](CFMutableStringRef m) { return CFStringRestrictFilenameToWindows(m, flags); });
    };
    EXPECT_EQ(windows("What: now?.txt", 0), "What now.txt");
    EXPECT_EQ(windows(std::string(300, 'n'), 0), std::string(250, 'n'));
    // The limit of 250 includes the extension: 246 letters and the 4 characters of ".txt" remain,
    // so a long name keeps its type.
    std::string longName(300, 'n'), cutName(246, 'n');
    longName += ".txt";
    cutName += ".txt";
    EXPECT_EQ(windows(longName, 0), cutName);
    EXPECT_EQ(windows("a*b.txt", 1), "ab.txt");
    EXPECT_EQ(Apply("Two  words ", CFStringSpacesToUnderscores), "Two__words_");
    EXPECT_EQ(Apply(" \t x \n", CFStringTrimLeadingWhiteSpace), "x \n");
    EXPECT_EQ(Apply(" \t x \n", CFStringTrimTrailingWhiteSpace), " \t x");
}

TEST_F(StringRules, NumbersAndVersions)
{
    UniChar buffer[32];
    EXPECT_EQ(UInt64ToFormattedUString(1234567, buffer), 9u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer)), u"1,234,567");
    EXPECT_EQ(UInt64ToFormattedUString(0, buffer), 1u);
    // The largest value has 20 digits and 6 commas, 26 in all, which leaves room for the
    // terminator in the 32 units.
    EXPECT_EQ(UInt64ToFormattedUString(UINT64_MAX, buffer), 26u);
    CFMutableStringRef m = CFStringCreateMutable(nullptr, 0);
    SInt64ToFormattedCFString(-1000, m);
    EXPECT_EQ(UTF8(m), "-1,000");
    // The magnitude of INT64_MIN does not fit in a signed 64-bit integer, so plain negation would
    // overflow. Reusing m also shows that the old text is replaced, not appended to.
    SInt64ToFormattedCFString(INT64_MIN, m);
    EXPECT_EQ(UTF8(m), "-9,223,372,036,854,775,808");
    CFRelease(m);

    NumVersion version = 0;
    EXPECT_EQ(CFStringToNumVersion(CFSTR("1.2.3"), &version), noErr);
    // The major number sits in the top byte.
    EXPECT_EQ(version >> 24, 1u);
    EXPECT_EQ(CFStringToNumVersion(CFSTR("1.2.3 \u00e9"), &version), kFormatErr);
    EXPECT_EQ(CFBundleGetShortVersion(&version), noErr);
}

TEST(StringRulesUninitialized, RefuseWithoutTables)
{
    // After a fixture test this is a second finalize in a row, so the call has to tolerate being
    // repeated.
    CFStringUtilitiesFinalize();
    CFMutableStringRef m = CFStringCreateMutableCopy(nullptr, 0, CFSTR("abc"));
    EXPECT_EQ(CFStringSmartCapitalize(m, 0), kParamErr);
    EXPECT_EQ(CFStringRestrictFilenameToISO9600(m, 0), kParamErr);
    CFRelease(m);
}

}  // namespace
