// Text rules applied in place to mutable strings: case changes with a smart title
// capitalisation, leading and ending articles, white space, ISO 9660 and Windows file-name
// restrictions, the application's version string and grouped number text.
#pragma once

#include "utility/Versions.h"
#include "utility/plat/CoreFoundation.h"
#include "utility/plat/Status.h"

#include <cstdint>

enum : uint32_t {
    kCFStringChangeCaseUpper = 1,
    kCFStringChangeCaseLower = 2,
    kCFStringChangeCaseSmart = 3,
    kCFStringChangeCaseFirstUpper = 4,
    kCFStringChangeCaseSentence = 5,
};

enum : uint32_t {
    kCFStringSmartCapitalizeRomanNumerals = 1,
    kCFStringSmartCapitalizeProperCaps = 2,
};

enum : uint32_t {
    kISO9660DropExtension = 0x01,
    kISO9660ReplaceInvalid = 0x02,
    kISO9660ReplaceBlanks = 0x04,
    kISO9660MustBeginWithLetter = 0x08,
    kISO9660UpperCase = 0x10,
};

enum : uint32_t { kWindowsFilenameDropExtension = 0x01 };

// The process-wide character sets and word lists of the rules below. A character set is a
// membership test, NULL until CFStringUtilitiesInitialize has run; the word lists compare
// ignoring case, and their empty entries never match.
typedef bool (*CFCharacterSetTest)(UniChar character);
extern CFCharacterSetTest kCFWhiteSpaceCharSet;  // white space and line ends
extern CFCharacterSetTest kCFLetterCharSet;
extern const char* const kCFArticles[3];                 // "a", "an", "the"
extern const char* const kCFProperCaps[28];              // words that stay lower case inside a title
extern const char* const kCFProperCapsExclusionList[55]; // words that become all upper case

OSStatus CFStringUtilitiesInitialize();
OSStatus CFStringUtilitiesFinalize();

OSStatus CFStringChangeCase(CFMutableStringRef string, uint32_t type, uint32_t flags);
OSStatus CFStringSmartCapitalize(CFMutableStringRef string, uint32_t flags);
OSStatus CFStringUppercaseRange(CFMutableStringRef string, CFIndex location, CFIndex length);
OSStatus CFStringCreateMutableWithSubstring(CFAllocatorRef allocator, CFStringRef string, CFIndex location,
                                            CFIndex length, CFMutableStringRef* outString);

OSStatus CFStringRearrangeArticle(CFMutableStringRef string);
OSStatus CFStringRemoveArticles(CFMutableStringRef string);
OSStatus CFStringCopyEndingArticle(CFStringRef string, CFStringRef* outArticle);

OSStatus CFStringTrimLeadingWhiteSpace(CFMutableStringRef string);
OSStatus CFStringTrimTrailingWhiteSpace(CFMutableStringRef string);
OSStatus CFStringSpacesToUnderscores(CFMutableStringRef string);
OSStatus CFStringRestrictFilenameToISO9600(CFMutableStringRef string, uint32_t flags);
OSStatus CFStringRestrictFilenameToWindows(CFMutableStringRef string, uint32_t flags);

// The application's short version string (not retained for the caller).
OSStatus CFBundleGetShortVersionString(CFStringRef* outString);
OSStatus CFBundleGetShortVersion(NumVersion* outVersion);
OSStatus CFStringToNumVersion(CFStringRef string, NumVersion* outVersion);

// Decimal digits grouped by the thousands separator; the buffer holds at least 27 units.
uint32_t UInt64ToFormattedUString(uint64_t value, UniChar* buffer);
void UInt64ToFormattedCFString(uint64_t value, CFMutableStringRef string);
void SInt64ToFormattedCFString(int64_t value, CFMutableStringRef string);
