// Small reference-counted value types that the procedural layers pass through their
// interfaces: strings (UTF-16 text), data, arrays, dictionaries, numbers and booleans.
// They follow the usual ownership rules: whatever a Create or Copy call returns is
// released by the caller with CFRelease; Get calls return values the caller does not own.
#pragma once

#include "utility/plat/Status.h"
#include "utility/plat/TextEncoding.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

typedef const void* CFTypeRef;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef uint32_t CFStringEncoding;
typedef const void* CFAllocatorRef;  // only the default allocator exists
typedef double CFAbsoluteTime;       // seconds since 2001-01-01 00:00:00 UTC
typedef double CFTimeInterval;

#define kCFAllocatorDefault nullptr

struct CFRange {
    CFIndex location;
    CFIndex length;
};
inline CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }

enum : CFIndex { kCFNotFound = -1 };

typedef CFIndex CFComparisonResult;
enum : CFIndex { kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1 };

typedef uint32_t CFStringCompareFlags;
enum : uint32_t {
    kCFCompareCaseInsensitive = 1,
    kCFCompareBackwards = 4,
    kCFCompareAnchored = 8,
    kCFCompareNonliteral = 16,
    kCFCompareNumerically = 64,
};

enum : CFStringEncoding {
    kCFStringEncodingMacRoman = kTextEncodingMacRoman,
    kCFStringEncodingISOLatin1 = kTextEncodingISOLatin1,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = kTextEncodingUTF8,
    kCFStringEncodingUnicode = kTextEncodingUTF16,
    kCFStringEncodingUTF16 = kTextEncodingUTF16,
    kCFStringEncodingUTF16BE = kTextEncodingUTF16BE,
    kCFStringEncodingUTF16LE = kTextEncodingUTF16LE,
    kCFStringEncodingInvalidId = 0xFFFFFFFFu,
};

// The common part of every value. Other modules define their own reference-counted types by
// deriving from it with a type ID of their own (100 and up); CFRelease deletes through the
// virtual destructor.
struct __CFBase {
    explicit __CFBase(CFTypeID t) : type(t) {}
    virtual ~__CFBase() = default;
    // Value equality and hash of the types defined outside this file (CFEqual and CFHash
    // handle their own); `other` has the same type. By default an object equals only itself.
    virtual bool EqualTo(const __CFBase* other) const { return this == other; }
    virtual CFHashCode Hash() const { return reinterpret_cast<CFHashCode>(this); }
    CFTypeID type;
    std::atomic<CFIndex> refs{1};
    bool immortal = false;
};

struct __CFString;
struct __CFData;
struct __CFArray;
struct __CFDictionary;
struct __CFNumber;
struct __CFBoolean;
typedef const __CFString* CFStringRef;
typedef __CFString* CFMutableStringRef;
typedef const __CFData* CFDataRef;
typedef __CFData* CFMutableDataRef;
typedef const __CFArray* CFArrayRef;
typedef __CFArray* CFMutableArrayRef;
typedef const __CFDictionary* CFDictionaryRef;
typedef __CFDictionary* CFMutableDictionaryRef;
typedef const __CFNumber* CFNumberRef;
typedef const __CFBoolean* CFBooleanRef;

// ---- every type ----
CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
bool CFEqual(CFTypeRef a, CFTypeRef b);
CFHashCode CFHash(CFTypeRef cf);

CFTypeID CFStringGetTypeID();
CFTypeID CFDataGetTypeID();
CFTypeID CFArrayGetTypeID();
CFTypeID CFDictionaryGetTypeID();
CFTypeID CFNumberGetTypeID();
CFTypeID CFBooleanGetTypeID();

// ---- strings ----
// A constant string that is never freed (CFRelease on it does nothing).
CFStringRef __CFStringMakeConstantString(const char* utf8);
#define CFSTR(text) __CFStringMakeConstantString("" text "")

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex numChars);
// A UTF-16 source may start with a byte-order mark when the encoding is kCFStringEncodingUTF16.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const uint8_t* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, bool isExternalRepresentation);
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef str);
CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef str, CFRange range);
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength, CFStringRef str);
// printf-style, with the usual conversions of the C library ("%@" takes a CFStringRef).
CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, const void* formatOptions, CFStringRef format, ...);

CFIndex CFStringGetLength(CFStringRef str);
UniChar CFStringGetCharacterAtIndex(CFStringRef str, CFIndex idx);
void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar* buffer);
// The UTF-16 units of the whole string (valid until the string changes or dies).
const UniChar* CFStringGetCharactersPtr(CFStringRef str);
// Writes the string and a NUL; false when it does not fit or cannot be converted.
bool CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
// Converts characters in range into buffer (NULL to measure); lossByte non-zero replaces
// unconvertible characters. Returns the number of characters converted.
CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding encoding, uint8_t lossByte,
                         bool isExternalRepresentation, uint8_t* buffer, CFIndex maxBufLen, CFIndex* usedBufLen);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);
CFComparisonResult CFStringCompareWithOptions(CFStringRef a, CFStringRef b, CFRange rangeToCompare,
                                              CFStringCompareFlags options);
CFRange CFStringFind(CFStringRef str, CFStringRef find, CFStringCompareFlags options);
bool CFStringFindWithOptions(CFStringRef str, CFStringRef find, CFRange range, CFStringCompareFlags options,
                             CFRange* result);
bool CFStringHasPrefix(CFStringRef str, CFStringRef prefix);
bool CFStringHasSuffix(CFStringRef str, CFStringRef suffix);
int32_t CFStringGetIntValue(CFStringRef str);

void CFStringAppend(CFMutableStringRef str, CFStringRef appended);
void CFStringAppendCString(CFMutableStringRef str, const char* cStr, CFStringEncoding encoding);
void CFStringAppendCharacters(CFMutableStringRef str, const UniChar* chars, CFIndex numChars);
void CFStringAppendFormat(CFMutableStringRef str, const void* formatOptions, CFStringRef format, ...);
void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef inserted);
void CFStringDelete(CFMutableStringRef str, CFRange range);
void CFStringReplace(CFMutableStringRef str, CFRange range, CFStringRef replacement);
void CFStringReplaceAll(CFMutableStringRef str, CFStringRef replacement);
CFIndex CFStringFindAndReplace(CFMutableStringRef str, CFStringRef find, CFStringRef replace, CFRange range,
                               CFStringCompareFlags options);
void CFStringSetLength(CFMutableStringRef str, CFIndex length);
// Case mapping of the ASCII letters and of the Latin-1 letters (the locale argument is ignored).
void CFStringUppercase(CFMutableStringRef str, const void* locale);
void CFStringLowercase(CFMutableStringRef str, const void* locale);
void CFStringTrimWhitespace(CFMutableStringRef str);

// ---- data ----
CFDataRef CFDataCreate(CFAllocatorRef alloc, const uint8_t* bytes, CFIndex length);
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);
CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity, CFDataRef data);
CFIndex CFDataGetLength(CFDataRef data);
const uint8_t* CFDataGetBytePtr(CFDataRef data);
uint8_t* CFDataGetMutableBytePtr(CFMutableDataRef data);
void CFDataAppendBytes(CFMutableDataRef data, const uint8_t* bytes, CFIndex length);
void CFDataSetLength(CFMutableDataRef data, CFIndex length);

// ---- arrays (values are retained CF objects) ----
CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex numValues, const void* callBacks);
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity, const void* callBacks);
CFIndex CFArrayGetCount(CFArrayRef array);
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx);
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex idx);
void CFArrayRemoveAllValues(CFMutableArrayRef array);
extern const int kCFTypeArrayCallBacks;

// ---- dictionaries (keys and values are retained CF objects, compared with CFEqual; insertion order kept) ----
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity, const void* keyCallBacks,
                                                 const void* valueCallBacks);
CFIndex CFDictionaryGetCount(CFDictionaryRef dict);
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key);
bool CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value);
void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key);
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values);
extern const int kCFTypeDictionaryKeyCallBacks;
extern const int kCFTypeDictionaryValueCallBacks;

// ---- numbers and booleans ----
typedef int CFNumberType;
enum : int {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
};
CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* valuePtr);
bool CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);
bool CFNumberIsFloatType(CFNumberRef number);

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
bool CFBooleanGetValue(CFBooleanRef boolean);

// ---- time ----
CFAbsoluteTime CFAbsoluteTimeGetCurrent();
enum : long { kCFAbsoluteTimeIntervalSince1970 = 978307200L };
