// URL text: percent-encoding and decoding, schemes and their type codes, the parts of a URL,
// relating one URL to another, and "file" URLs to and from file specifications. Texts are
// counted bytes; where stated, a length of 0 means the text runs to its NUL.
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

#include <cstdint>

// Each code packs four ASCII characters into 32 bits with the first in the top byte: 'f' 0x66, 'i'
// 0x69, 'l' 0x6C and 'e' 0x65 make 0x66696C65. The codes are plain integers, so comparing two of
// them is exact and case-sensitive.
enum : OSType {
    kURLSchemeUnknown = 0x756E6B6E,  // 'unkn'
    kURLSchemeFile = 0x66696C65,     // 'file'
    // Three letters are padded with a trailing space (0x20) to fill the four bytes; a code built
    // without it would not compare equal.
    kURLSchemeFTP = 0x66747020,      // 'ftp '
    kURLSchemeHTTP = 0x68747470,     // 'http'
    // Five letters do not fit in four bytes, and cutting the word after four would give the same
    // code as kURLSchemeHTTP, so the secure scheme has a spelling of its own.
    kURLSchemeHTTPS = 0x73687474,    // 'shtt'
    kURLSchemeMailto = 0x6D61696C,   // 'mail'
};

// A single bit, 0x4, for a flags argument. This set and the one below are numbered separately, so
// a value from one has no meaning in a call that takes the other.
enum : uint32_t { kTokenizeURLGuessScheme = 4 };
enum : uint32_t { kFileURLToFSSpecNoSpec = 1 };

uint32_t URLEncodedSize(const void* bytes, uint32_t length);
// No capacity is passed, so the caller must provide enough room beforehand. A percent-escaped byte
// grows from one byte to three (0x20 becomes %20), so the text can reach three times its length.
uint32_t URLEncode(const void* bytes, uint32_t length, void* outBuffer);
OSStatus URLEncodeCopy(const void* bytes, uint32_t length, char** outBuffer, uint32_t* outLength);
// Signed, where URLEncodedSize is unsigned: a negative result converted to uint32_t would turn
// into a huge size, so test the sign before using it as one.
int32_t URLDecodedSize(const void* text, uint32_t length);
int32_t URLDecode(const void* text, uint32_t length, void* outBuffer);
OSStatus URLDecodeCopy(const void* text, uint32_t length, char** outBuffer, uint32_t* outLength);
uint32_t GetEncodedURLLength(const char* text, uint32_t length);
// Unlike URLEncode, this form is told the capacity of outBuffer, and the length comes back through
// outLength because the return value is a pointer.
char* EncodeURL(const char* text, uint32_t length, uint32_t capacity, char* outBuffer, uint32_t* outLength);
char* DecodeURL(const char* text, uint32_t length, uint32_t capacity, char* outBuffer, uint32_t* outLength);

bool IsMailURL(const char* text, uint32_t length);
bool IsFTPURL(const char* text, uint32_t length);
bool IsFileURL(const char* text, uint32_t length);
bool IsSecureHTTPURL(const char* text, uint32_t length);
bool IsHTTPURL(const char* text, uint32_t length);
// The scheme codes above include none for news, so a caller that switches on OSType has no
// constant for such a URL.
bool IsNewsURL(const char* text, uint32_t length);
OSType GetURLSchemeType(const char* text, uint32_t length);
OSType GuessURLSchemeType(const char* text, uint32_t length);
const char* GetURLSchemeFromType(OSType type, uint32_t* outLength);
int32_t GetDefaultPortFromURLSchemeType(OSType type);
bool IsKnownFormatURL(const char* text, uint32_t length);
bool GetURLScheme(const char* text, uint32_t length, bool guess, OSType* outType, const char** outScheme,
                  uint32_t* outSchemeLength, const char** outRest, uint32_t* outRestLength);
bool IsAbsoluteURL(const char* text, uint32_t length);
const char* SkipURLScheme(const char* text, uint32_t length, uint32_t* outRestLength);

// A counted run with no promise of a NUL after it, so read exactly length bytes. Test start for
// NULL to learn that a part is absent; a length of 0 alone would also fit a part that is present
// but empty.
struct URLPart {
    const char* start;
    uint32_t length;
};
// Each out may be NULL. A part that is absent gets start NULL and length 0.
void TokenizeURL(const char* text, uint32_t length, uint32_t flags, URLPart* scheme, URLPart* host, URLPart* path,
                 URLPart* user, URLPart* password, URLPart* anchor, URLPart* query, OSType* outType,
                 int32_t* outPort);
void GetURLFilename(const char* text, uint32_t length, void* unused, const char** outName, uint32_t* outNameLength);
uint32_t GetURLDirectory(const char* text, uint32_t length, const char** outStart, uint32_t* outLength);
const char* GetURLResourceName(const char* text, uint32_t length, uint32_t* outLength);
uint32_t StripURLAnchor(const char* text, uint32_t length, uint32_t* outLength);
const char* RelativizeURL(const char* base, uint32_t baseLength, const char* target, uint32_t targetLength,
                          uint32_t* outRestLength, uint32_t* outLevels);

OSStatus FSSpecToFileURL(const FSSpec* spec, bool escape, Handle* outHandle);
OSStatus FSSpecToFileURLText(const FSSpec* spec, bool escape, uint32_t capacity, char* outBuffer,
                             uint32_t* outLength);
OSStatus FileURLtoFSSpec(const char* text, uint32_t length, uint32_t flags, FSSpec* outSpec);
OSStatus CreateFolderHierarchyFromURL(const char* text, uint32_t length, const FSSpec* parent, FSSpec* outSpec);
