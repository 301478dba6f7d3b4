/*
 * Checks the CoreFoundation calls the program uses: strings and their encodings, searching and
 * changing text, formatting, and collections. Strings are turned into UTF-8 for comparison, and
 * CFSTR constants serve as arguments that need no release. Objects made by Create calls are
 * released in the test, and retain counts show when a collection holds its values.
 */
#include "utility/plat/CoreFoundation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A failed conversion gives a text that matches none of the expected ones, so it shows up as a
// failed comparison in the calling test.
std::string UTF8(CFStringRef s)
{
    char buffer[1024];
    return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "<fail>";
}

TEST(CoreFoundation, StringsAndEncodings)
{
    CFStringRef s = CFStringCreateWithCString(nullptr, "Caf\xC3\xA9 \xE2\x82\xAC", kCFStringEncodingUTF8);
    ASSERT_NE(s, nullptr);
    // Counts characters, not bytes: the 9 bytes of UTF-8 hold 6 characters.
    EXPECT_EQ(CFStringGetLength(s), 6);
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, 3), 0xE9);
    char latin[16];
    EXPECT_FALSE(CFStringGetCString(s, latin, sizeof latin, kCFStringEncodingISOLatin1));  // no euro in Latin-1
    char roman[16];
    EXPECT_TRUE(CFStringGetCString(s, roman, sizeof roman, kCFStringEncodingMacRoman));
    EXPECT_EQ(static_cast<uint8_t>(roman[3]), 0x8E);
    EXPECT_EQ(static_cast<uint8_t>(roman[5]), 0xDB);
    char small[4];
    // The UTF-8 form needs 10 bytes with its terminating zero, so 4 are too few and the call fails
    // rather than cutting the text.
    EXPECT_FALSE(CFStringGetCString(s, small, sizeof small, kCFStringEncodingUTF8));
    CFIndex used = 0;
    // With a null buffer the call only measures. The accented letter and the euro sign each count
    // as one '?', so 6 characters need 6 bytes.
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 6), kCFStringEncodingASCII, '?', false, nullptr, 0, &used), 6);
    EXPECT_EQ(used, 6);
    CFRelease(s);

    // The mark FF FE says that the low byte comes first. It is used up in reading and is not part
    // of the resulting two characters.
    const uint8_t bom[] = {0xFF, 0xFE, 'h', 0, 'i', 0};
    CFStringRef u = CFStringCreateWithBytes(nullptr, bom, 6, kCFStringEncodingUTF16, true);
    EXPECT_EQ(UTF8(u), "hi");
    CFRelease(u);
    // 0xC3 opens a two-byte sequence that never ends, so no string is made.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xC3", kCFStringEncodingUTF8), nullptr);
}

TEST(CoreFoundation, MutationSearchCompare)
{
    CFMutableStringRef m = CFStringCreateMutableCopy(nullptr, 0, CFSTR("The Samples"));
    EXPECT_TRUE(CFStringHasPrefix(m, CFSTR("The ")));
    EXPECT_TRUE(CFStringHasSuffix(m, CFSTR("les")));
    CFRange r = CFStringFind(m, CFSTR("samples"), kCFCompareCaseInsensitive);
    EXPECT_EQ(r.location, 4);
    EXPECT_EQ(CFStringFind(m, CFSTR("samples"), 0).location, kCFNotFound);
    CFStringDelete(m, CFRangeMake(0, 4));
    CFStringAppend(m, CFSTR(", The"));
    EXPECT_EQ(UTF8(m), "Samples, The");
    // Finds the two lower-case letters of "Samples, The". The inserted "EE" differs in case from
    // the search text and would not match again.
    EXPECT_EQ(CFStringFindAndReplace(m, CFSTR("e"), CFSTR("EE"), CFRangeMake(0, CFStringGetLength(m)), 0), 2);
    EXPECT_EQ(UTF8(m), "SamplEEs, ThEE");
    CFStringUppercase(m, nullptr);
    EXPECT_EQ(UTF8(m), "SAMPLEES, THEE");
    CFRelease(m);

    EXPECT_EQ(CFStringCompare(CFSTR("abc"), CFSTR("ABD"), kCFCompareCaseInsensitive), kCFCompareLessThan);
    // Compared as numbers, 10 is greater than 9. Without the option, the next line compares '1'
    // with '9' and the order turns round.
    EXPECT_EQ(CFStringCompare(CFSTR("a10"), CFSTR("a9"), kCFCompareNumerically), kCFCompareGreaterThan);
    EXPECT_EQ(CFStringCompare(CFSTR("a10"), CFSTR("a9"), 0), kCFCompareLessThan);
    EXPECT_TRUE(CFEqual(CFSTR("x"), CFSTR("x")));

    // The field %5.2f pads 2.50 to five places, which explains the two blanks after "of" in the
    // result.
    CFStringRef f = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("[%@] %d of %5.2f %s %%"), CFSTR("Tool"), 3,
                                             2.5, "files");
    EXPECT_EQ(UTF8(f), "[Tool] 3 of  2.50 files %");
    CFRelease(f);
}

TEST(CoreFoundation, CollectionsRetainTheirValues)
{
    CFStringRef key = CFStringCreateWithCString(nullptr, "key", kCFStringEncodingUTF8);
    int32_t n = 42;
    CFNumberRef num = CFNumberCreate(nullptr, kCFNumberSInt32Type, &n);
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(d, key, num);
    // One reference belongs to this test and one to the dictionary.
    EXPECT_EQ(CFGetRetainCount(num), 2);
    int64_t out = 0;
    // The key is another object with equal text, so keys are matched by value. The number was
    // stored with 32 bits and is read back with 64.
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(d, CFSTR("key"))),
                                 kCFNumberSInt64Type, &out));
    EXPECT_EQ(out, 42);
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(a, num);
    CFArrayAppendValue(a, kCFBooleanTrue);
    EXPECT_EQ(CFArrayGetCount(a), 2);
    EXPECT_TRUE(CFBooleanGetValue(static_cast<CFBooleanRef>(CFArrayGetValueAtIndex(a, 1))));
    CFRelease(d);
    CFRelease(a);
    // Releasing the dictionary and the array gave back their references, and only the one of this
    // test is left.
    EXPECT_EQ(CFGetRetainCount(num), 1);
    CFRelease(num);
    CFRelease(key);

    CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
    CFDataAppendBytes(data, reinterpret_cast<const uint8_t*>("abc"), 3);
    // Growing from 3 to 5 bytes fills the new ones with zero.
    CFDataSetLength(data, 5);
    EXPECT_EQ(CFDataGetLength(data), 5);
    EXPECT_EQ(CFDataGetBytePtr(data)[4], 0);
    CFRelease(data);
}

}  // namespace
