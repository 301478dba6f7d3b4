// The text-encoding converter: Mac OS Roman, ISO 8859-1 (Latin-1), UTF-8 and UTF-16 in
// the host's, big-endian and little-endian byte orders. It stands in for the platform's
// converter under the Unicode functions, the file catalogue's short names and the
// CoreFoundation string stand-ins.
//
// Decoding is strict: UTF-8 must be the shortest form of a scalar value up to U+10FFFF
// (no encoded surrogates, no 5- or 6-byte forms), UTF-16 surrogates must be paired.
// Text that breaks those rules gives kTextMalformedInputErr; a character the target
// encoding lacks gives kTextUndefinedElementErr unless fallbacks are allowed, when it
// becomes "?". A conversion stops at the first such character; the counts report how
// far it got.
#pragma once

#include "utility/plat/Status.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Encoding numbers (the CoreFoundation string-encoding values, so the CF stand-ins can
// pass theirs straight through).
typedef uint32_t TextEncoding;
inline constexpr TextEncoding kTextEncodingMacRoman = 0;
inline constexpr TextEncoding kTextEncodingISOLatin1 = 0x0201;
inline constexpr TextEncoding kTextEncodingUTF8 = 0x08000100;
inline constexpr TextEncoding kTextEncodingUTF16 = 0x0100; // host byte order, no byte-order mark
inline constexpr TextEncoding kTextEncodingUTF16BE = 0x10000100;
inline constexpr TextEncoding kTextEncodingUTF16LE = 0x14000100;

// Conversion flags.
inline constexpr uint32_t kTextConvertUseFallbacks = 0x0001; // unmappable characters become "?" instead of failing

// True for the encodings above.
bool TextEncodingIsSupported(TextEncoding encoding);

// Converts srcBytes bytes of text from one encoding to another into dst (dstCapacity
// bytes). dst may be NULL to measure only: then nothing is written and dstBytesUsed
// reports the bytes the whole result needs. Returns noErr when everything was converted;
// kTECOutputBufferFullStatus when dst filled up (the counts tell how far it got; a
// character is never split); kTextMalformedInputErr, kTextUndefinedElementErr,
// kTextUnsupportedEncodingErr, paramErr (NULL source with a non-zero count).
// srcBytesRead and dstBytesUsed (each may be NULL) report the bytes consumed and written.
// A UTF-16 source with an odd byte count leaves the last byte unread and gives
// kTECPartialCharErr.
OSStatus TextEncodingConvert(TextEncoding from, TextEncoding to, const void* src, size_t srcBytes, void* dst,
                             size_t dstCapacity, uint32_t flags, size_t* srcBytesRead, size_t* dstBytesUsed);

// Converts the whole text into *out (replacing its content). On failure *out holds the
// part converted before the failing character.
OSStatus TextEncodingConvertToString(TextEncoding from, TextEncoding to, const void* src, size_t srcBytes,
                                     uint32_t flags, std::string* out);

// A converter object for one direction, kept by callers that convert often. It holds the
// last conversion's outcome so a caller can ask whether fallbacks were used.
struct TextConverter;
typedef TextConverter* TextConverterRef;

// Makes a converter; kTextUnsupportedEncodingErr for an encoding not listed above,
// paramErr for a NULL out-pointer, memFullErr when memory is short.
OSStatus TextConverterCreate(TextEncoding from, TextEncoding to, uint32_t flags, TextConverterRef* outConverter);
void TextConverterDispose(TextConverterRef converter);
// TextEncodingConvert with the converter's encodings and flags.
OSStatus TextConverterConvert(TextConverterRef converter, const void* src, size_t srcBytes, void* dst,
                              size_t dstCapacity, size_t* srcBytesRead, size_t* dstBytesUsed);
// True when the converter's last conversion replaced a character by "?".
bool TextConverterUsedFallbacks(TextConverterRef converter);

// Single-character helpers of the Mac OS Roman table.
// The Unicode character of a Mac OS Roman byte (every byte has one).
char16_t MacRomanToUnicode(uint8_t byte);
// The Mac OS Roman byte of a character, or -1 when it has none.
int UnicodeToMacRoman(char32_t ch);
