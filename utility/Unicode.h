// Character encodings and Unicode text: UTF-8 well-formedness, conversions between UTF-8,
// ISO 8859-1 (Latin-1) and UTF-16 in either byte order, NUL-terminated UTF-16 text, UTF-16
// file-name splitting, and the Mac OS Roman Pascal-string conversions of the file layer.
//
// Text lengths: a length of kUnicodeLengthMeasure (-1, all bits set) means the text runs up
// to its terminator (a 0 byte for 8-bit text, a 0 unit for UTF-16). Every other length is
// taken as given. UTF-8 and Latin-1 lengths count bytes, UTF-16 lengths count units.
//
// Converted results are new blocks the caller frees with free(); each carries one
// terminator after the reported length. A NULL result pointer still converts and reports
// the length, then frees the block. On failure no out-parameter is written.
#pragma once

#include "utility/plat/Status.h"

#include <cstdint>

inline constexpr uint32_t kUnicodeLengthMeasure = 0xFFFFFFFFu;

// The low four bits of a conversion's option word choose the UTF-16 byte order:
//   2  big-endian, no mark
//   3  little-endian, no mark
//   4  writing: the mark U+FEFF first, text and mark in the host's order;
//      reading: the first unit must be a mark, FE FF selects big-endian, FF FE little-endian
//   other values: the host's order, no mark
// Bit 0x10000 lets UTF8toLatin1 replace characters Latin-1 lacks with "?".
inline constexpr uint32_t kUnicodeOrderMask = 0x0000000Fu;
inline constexpr uint32_t kUnicodeOrderHost = 0;
inline constexpr uint32_t kUnicodeOrderBigEndian = 2;
inline constexpr uint32_t kUnicodeOrderLittleEndian = 3;
inline constexpr uint32_t kUnicodeOrderMarked = 4;
inline constexpr uint32_t kUnicodeAllowLoss = 0x00010000u;

// Well-formedness and UTF-16 text ---------------------------------------------------------

// 0 when the bytes are well-formed UTF-8 (leads of up to six bytes accepted); else the
// first violation: kUnderrunErr (stray continuation byte, FE, FF), kRangeErr (lead C0/C1),
// kFlagErr (overlong lead E0/F0/F8/FC), kValueErr (bad continuation byte), kMalformedErr
// (text ends inside a sequence).
OSStatus UTF8Valid(const void* bytes, uint32_t length);

// True when the data is text: trailing 0 bytes ignored, empty data is text, well-formed
// UTF-8 is text, and otherwise every byte must be printable or white space (POSIX locale).
Boolean IsText(const void* bytes, uint32_t length);

// Units before the first 0 unit (at most max for the second form).
uint32_t UTF16strlen(const UniChar* text);
uint32_t UTF16strnlen(const UniChar* text, uint32_t max);

// The last occurrence of unit within the first length units, or NULL.
UniChar* UTF16strrchr(const UniChar* text, uint32_t length, UniChar unit);

// Conversions ---------------------------------------------------------------------------

// UTF-8 to Latin-1. Without kUnicodeAllowLoss, kUnsupportedDataErr when the first
// character has no Latin-1 form, kUnderrunErr when only a part converts. Not UTF-8:
// kUnsupportedDataErr. kNoMemoryErr when memory is short.
OSStatus UTF8toLatin1(const void* utf8, uint32_t length, uint32_t options, char** latin1, uint32_t* byteCount);

// Latin-1 to UTF-8: every byte is the code point of the same value.
OSStatus Latin1toUTF8(const void* latin1, uint32_t length, char** utf8, uint32_t* byteCount);

// UTF-8 to UTF-16 in the order the options choose; with the marked order the mark is the
// first unit and counted. Not UTF-8: kUnsupportedDataErr.
OSStatus UTF8toUTF16(const void* utf8, uint32_t length, uint32_t options, UniChar** utf16, uint32_t* unitCount);

// UTF-16 (units in the order the options choose) to UTF-8. With the marked order a first
// unit that is not a mark gives kMalformedErr; the mark alone gives an empty result.
// A failed conversion (for example an unpaired surrogate) gives kUnsupportedDataErr.
OSStatus UTF16toUTF8(const UniChar* utf16, uint32_t unitCount, uint32_t options, char** utf8, uint32_t* byteCount);

// File names in UTF-16 ------------------------------------------------------------------

// Splits a name at its last ".". No dot, or a dot followed by a digit or a blank: no
// extension (the base is the whole name; the extension points at its end, count 0).
void UTF16ParseFilename(const UniChar* name, uint32_t length, const UniChar** base, uint32_t* baseCount,
                        const UniChar** extension, uint32_t* extensionCount);

// A pointer just past the last ".", or NULL when there is none or the unit after it is
// not an ASCII letter; a dot in the last position gives the end and a count of 0.
UniChar* UnicodeFindFilenameExtension(const UniChar* name, uint32_t unitCount, uint32_t* extensionCount);

// Other Unicode functions ---------------------------------------------------------------

// A-Z and a-z only.
Boolean UnicodeIsAlpha(UniChar unit);
// U+0021 to U+007F.
Boolean UnicodeIsPrint(UniChar unit);

// Appends as many of the source units as fit below capacity to dest (which holds
// destCount units); the new count goes to newCount.
void UnicodeAppend(const UniChar* source, uint32_t sourceCount, uint32_t capacity, UniChar* dest, uint32_t destCount,
                   uint32_t* newCount);

// The last occurrence of unit among the first unitCount units, or NULL.
UniChar* UnicodeReverseCharSearch(const UniChar* text, uint32_t unitCount, UniChar unit);

// Widens each byte of a Pascal string to one unit of the same value (at most maxUnits).
void PStringToUnicodeSimple(const unsigned char* pstring, uint32_t maxUnits, UniChar* dest, uint32_t* count);

// Pascal string in Mac OS Roman to UTF-16, at most maxUnits units; the converter's status.
OSStatus ConvertPStringToUnicode(const unsigned char* pstring, uint32_t maxUnits, uint32_t* unitCount, UniChar* dest);

// UTF-16 to a Pascal string (256-byte buffer) in Mac OS Roman; the converter's status.
// A name too long for 255 bytes keeps the characters that fit and gives
// kTECOutputBufferFullStatus.
OSStatus ConvertUnicodeToPString(const UniChar* unicode, uint32_t unitCount, unsigned char* pstringOut);

// UTF-16 (sourceByteCount bytes, host order) to UTF-8 in dest (destCapacity bytes), and the
// other way. paramErr for a NULL source, unicodeBufErr (-8764) for a NULL destination,
// else the converter's status; the bytes written go to destByteCount.
OSStatus UnicodeToUTF8(const UniChar* source, uint32_t sourceByteCount, uint32_t destCapacity, char* dest,
                       uint32_t* destByteCount);
OSStatus UTF8ToUnicode(const char* source, uint32_t sourceByteCount, uint32_t destCapacity, UniChar* dest,
                       uint32_t* destByteCount);
