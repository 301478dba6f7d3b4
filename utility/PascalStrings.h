// Pascal and C string basics and four-character codes.
//
// A Pascal string is one length byte L (0 to 255) followed by L bytes of Mac
// Roman text, in a 256-byte buffer; every operation on one clips silently at
// 255 and never writes past byte 255. A C string is NUL-terminated.
//
// Offsets are 0-based character positions: inserting at k puts the new text
// after the first k characters. Case folding and character classes are those
// of the default POSIX locale (only A-Z and a-z change case), whatever the
// process locale is.
//
// The C-string inserts and appends (InsertCString ... InsertCharIntoCString)
// without a buffer size trust the caller to provide the room; code that cannot
// guarantee it uses their forms with a buffer size, or the bounded forms
// InsertMaximumCString and InsertMaximumCStringCount.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utility/plat/Status.h"

// The one-byte Mac Roman ellipsis.
enum : uint8_t { kPascalStringEllipsis = 0xC9 };

// Truncation modes.
enum : int32_t { kTruncateEnd = 0, kTruncateMiddle = 0x4000 };

// ---------------------------------------------------------------------------
// Copying and converting
// ---------------------------------------------------------------------------

void CopyPascalString(const unsigned char* src, unsigned char* dst);
// Copies min(L, max) characters.
void CopyPascalStringCount(const unsigned char* src, unsigned char* dst, uint16_t max);
// Copies up to and including the NUL; returns noErr.
OSStatus CopyCString(const char* src, char* dst);
// Copies at most max characters and a NUL; returns a pointer to that NUL.
char* CopyCStringCount(const char* src, char* dst, uint32_t max);
// At most 255 characters; returns pstr.
unsigned char* CopyCToPascalString(const char* cstr, unsigned char* pstr);
// L characters and a NUL; returns cstr.
char* CopyPascalToCString(const unsigned char* pstr, char* cstr);
char* PStringToCString(const unsigned char* pstr, char* cstr);
unsigned char* CStringToPString(const char* cstr, unsigned char* pstr);
// In place: the text moves down one byte and ends with a NUL. NULL stays NULL.
char* ConvertPascalToCString(unsigned char* str);
// In place: the text (at most 255 characters) moves up one byte behind its
// length. NULL stays NULL.
unsigned char* ConvertCToPascalString(char* str);
// pstr becomes the first min(length, max, 255) bytes of text; returns pstr.
unsigned char* TextToPascalString(const void* text, uint32_t length, uint32_t max, unsigned char* pstr);
// String number index (from 1) of the string-list resource listID, as a C
// string; cstr must hold 256 bytes. A missing list or string gives an empty
// string and resNotFound.
OSStatus GetIndCString(int16_t listID, int16_t index, char* cstr);

// ---------------------------------------------------------------------------
// Inserting and appending into Pascal strings. The count added is at most
// 255 - L of the destination; each returns that count unless noted.
// ---------------------------------------------------------------------------

uint32_t InsertPascalString(unsigned char* dst, const unsigned char* src, uint32_t offset);
uint32_t InsertPascalStringCount(unsigned char* dst, const unsigned char* src, uint32_t offset, uint32_t count);
uint32_t AppendPascalString(unsigned char* dst, const unsigned char* src);
uint32_t AppendPascalStringCount(unsigned char* dst, const unsigned char* src, uint32_t count);
void AppendPascalStringToPascalString(const unsigned char* src, unsigned char* dst);
// Appends until the NUL or until pstr holds 255; returns the new length.
uint32_t AppendCStringToPascalString(const char* cstr, unsigned char* pstr);
uint32_t PStringAppendText(const void* text, uint32_t length, unsigned char* pstr);
// Appends c unless pstr holds 255 already; returns the length before the call.
uint32_t AppendCharToPascalString(uint8_t c, unsigned char* pstr);
// Inserts c at min(offset, L); nothing when L is 255.
void InsertCharIntoPascalString(unsigned char* pstr, uint8_t c, uint32_t offset);

// ---------------------------------------------------------------------------
// Inserting and appending into C strings (the caller provides the room)
// ---------------------------------------------------------------------------

// Inserts src at min(offset, strlen(dst)); returns dst.
char* InsertCString(char* dst, const char* src, uint32_t offset);
// Inserts at most count characters of src; returns dst advanced by the count inserted.
char* InsertCStringCount(char* dst, const char* src, uint32_t offset, uint32_t count);
// Appends src; returns dst.
char* AppendCString(char* dst, const char* src);
// Appends at most count characters and a NUL; returns dst advanced by the count appended.
char* AppendCStringCount(char* dst, const char* src, uint32_t count);
// Appends c and a NUL; returns cstr.
char* AppendCharToCString(char* cstr, uint8_t c);
// Inserts c at min(offset, strlen); returns cstr.
char* InsertCharIntoCString(char* cstr, uint8_t c, uint32_t offset);

// The same six with the size of the destination buffer (NUL included) as the
// last argument: they clip as the Pascal forms do, so the string never grows
// past bufferSize - 1 characters, and leave a buffer without a NUL alone.
char* InsertCString(char* dst, const char* src, uint32_t offset, size_t bufferSize);
char* InsertCStringCount(char* dst, const char* src, uint32_t offset, uint32_t count, size_t bufferSize);
char* AppendCString(char* dst, const char* src, size_t bufferSize);
char* AppendCStringCount(char* dst, const char* src, uint32_t count, size_t bufferSize);
char* AppendCharToCString(char* cstr, uint8_t c, size_t bufferSize);
char* InsertCharIntoCString(char* cstr, uint8_t c, uint32_t offset, size_t bufferSize);

// ---------------------------------------------------------------------------
// Bounded inserts: the result is at most max characters long (and, for the
// Pascal forms, at most 255). When the whole source does not fit, its first
// max - L characters go in; when the destination already holds max, nothing
// changes. A C-string destination must hold max + 1 bytes. Each returns the
// count inserted.
// ---------------------------------------------------------------------------

uint32_t InsertMaximumPascalString(unsigned char* dst, const unsigned char* src, uint32_t offset, uint32_t max);
uint32_t InsertMaximumPascalStringCount(unsigned char* dst, const unsigned char* src, uint32_t offset, uint32_t count,
                                        uint32_t max);
uint32_t InsertMaximumCString(char* dst, const char* src, uint32_t offset, uint32_t max);
uint32_t InsertMaximumCStringCount(char* dst, const char* src, uint32_t offset, uint32_t count, uint32_t max);

// Placement modes of InsertAppendString.
enum : int32_t {
    kInsertAppendAtEnd = 1,
    kInsertAppendAtFront = 2,
    kInsertAppendAfterOffset = 3,
    kInsertAppendBeforeLastOffset = 4,
};

// Places src into dst by mode (see the constants above), within a limit of max
// (1 to 255; anything else means 255). A negative offset counts as 0; an offset
// past the destination gives 0. When dst + offset + src exceeds the limit, the
// destination is shortened (truncateDestination) or else the source is
// shortened in place (truncateSource); with neither, or when no room can be
// made, the result is 0 and nothing changes. Returns 1 when placed (also for an
// unknown mode, which places nothing).
int32_t InsertAppendString(unsigned char* dst, unsigned char* src, int32_t mode, Boolean truncateDestination,
                           Boolean truncateSource, int32_t offset, int32_t max);

// ---------------------------------------------------------------------------
// Measuring and comparing
// ---------------------------------------------------------------------------

uint32_t PascalStringLength(const unsigned char* pstr);
uint32_t CStringLength(const char* cstr);
// The length, at most max; 0 when max is 0 or the string is empty.
uint32_t CStringLengthMax(const char* cstr, uint32_t max);
uint32_t CStringNSize(const char* cstr, uint32_t max);

// Characters compare as signed 8-bit values (bytes 0x80 to 0xFF before 0x00 to
// 0x7F); a - b of the first unequal pair, else the next character of the
// longer string (negated when it is b's), else 0.
int32_t PascalStringCompare(const unsigned char* a, const unsigned char* b, Boolean caseSensitive);
// Bytes compare as unsigned values up to and including the first NUL.
int32_t CStringCompare(const char* a, const char* b, Boolean caseSensitive);
// qsort comparator over an array of Str255 (a and b point at the strings):
// PascalStringCompare(a, b, 0) narrowed to 16 bits.
int QSortPStringCompare(const void* a, const void* b);

// In place; each returns its argument.
unsigned char* ConvertPascalStringToLowercase(unsigned char* pstr);
unsigned char* ConvertPascalStringToUppercase(unsigned char* pstr);
char* ConvertCStringToLowercase(char* cstr);
char* ConvertCStringToUppercase(char* cstr);

// ---------------------------------------------------------------------------
// Four-character codes (most significant byte first on every processor)
// ---------------------------------------------------------------------------

// Four characters; code 0 gives the empty string. Returns pstr.
unsigned char* OSTypeToPascalString(OSType code, unsigned char* pstr);
// Writes the four characters of code (most significant first) and a NUL into
// cstr (five bytes); code 0 gives an empty string. Returns cstr.
char* OSTypeToCStringCompat(OSType code, char* cstr);
// The code of the first up to four characters; missing low bytes are 0.
OSType PascalStringToOSType(const unsigned char* pstr);
OSType CStringToOSType(const char* cstr);

// ---------------------------------------------------------------------------
// Truncating and padding
// ---------------------------------------------------------------------------

// Nothing when the text is at most max long. kTruncateEnd keeps the first max
// characters, the last of them replaced by the ellipsis when max > 1;
// kTruncateMiddle (max > 1) keeps the first max/2 characters, the ellipsis and
// the last max - max/2 - 1; any other mode cuts plainly.
void TruncatePascalString(unsigned char* pstr, uint32_t max, int32_t mode);
void TruncateCString(char* cstr, uint32_t max, int32_t mode);
// Shortens a file name to max characters, keeping its extension when it can.
void PStringTruncateFilename(unsigned char* pstr, uint32_t max);
// Right-justifies in a field of width (at most 255) filled with pad; returns
// the number of characters added, or pad when nothing was added.
uint32_t PadPascalString(unsigned char* pstr, uint32_t width, uint8_t pad);
// Appends pad until the length is width (at most 255); returns the new length.
uint32_t PadPascalStringToEnd(unsigned char* pstr, uint32_t width, uint8_t pad);
// Remove white space in place; each returns the new length.
uint32_t PStringStripLeadingWhiteSpace(unsigned char* pstr);
uint32_t PStringStripTrailingWhiteSpace(unsigned char* pstr);
uint32_t PStringStripLeadingAndTrailingWhiteSpace(unsigned char* pstr);

// ---------------------------------------------------------------------------
// 8-bit and 16-bit text (unit values, independent of memory order)
// ---------------------------------------------------------------------------

// Byte b becomes the unit b << 8 (flag 0) or b (flag nonzero).
void ASCIIToUnicode(const void* bytes, uint32_t count, UniChar* units, Boolean flag);
// Unit u becomes u >> 8 (flag 0) or u & 0xFF (flag nonzero).
void UnicodeToASCII(const UniChar* units, uint32_t count, void* bytes, Boolean flag);
// 1 when more than count / 2 units are printable ASCII values (0x20 to 0x7E).
Boolean IsUnicodeBigEndian(uint32_t count, const UniChar* units);
// Converts up to 255 units to Mac Roman bytes (no length byte, no NUL) in out,
// which must hold 255 bytes. When flags & 3, the IsUnicodeBigEndian test
// decides bit 0; while bit 0 is clear the units are byte-swapped first.
// Returns the number of bytes written.
uint32_t SmartUnicodeToASCII(const UniChar* units, uint32_t count, uint32_t flags, void* out);
