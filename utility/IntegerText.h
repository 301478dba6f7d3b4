// Whole numbers to text and back: bases 2, 8, 10 and 16 for Pascal and C
// strings, any base from 2 to 36 for counted text.
//
// Digits above 9 are upper-case letters; only ASCII bytes are digits. The
// readers never fail: what they cannot read ends the number or is skipped, and
// arithmetic wraps at 32 bits. Pascal-string writers stop at length 255,
// dropping the least significant digits that do not fit.
#pragma once

#include <cstdint>

#include "utility/plat/Status.h"

// ---------------------------------------------------------------------------
// Readers of counted text
// ---------------------------------------------------------------------------

// An optional leading '-', then decimal digits up to the first other byte.
int32_t DecimalTextToNumber(const void* text, uint32_t count);
// Hexadecimal digits (either case) up to the first other byte.
uint32_t HexTextToNumber(const void* text, uint32_t count);
// Every hexadecimal digit; other bytes are skipped.
uint32_t ConvertHexTextToNumber(const void* text, uint32_t count);
// '0' and '1' up to the first other byte; 0 when the first byte is neither.
uint32_t BinaryTextToNumber(const void* text, uint32_t count);
// Every byte b adds b - '0' as the next octal digit, without any test.
uint32_t OctalTextToNumber(const void* text, uint32_t count);

// After leading white space, a prefix names the base ("0x", "0b", "0" and a
// digit for octal, "$" hexadecimal, "#" decimal with an optional '-');
// without one the default base (2, 8, 10 or 16; anything else gives 0) decides.
int32_t FormattedTextToNumber(const void* text, uint32_t count, int32_t defaultBase);

// Base 10 or 16 only (else 0, with *outEnd at the start): leading blanks, tabs
// and line feeds, an optional '-', then digits. *outEnd is the first byte not used.
int32_t StringToNumber(const char* cstr, char** outEnd, int32_t base);

// ---------------------------------------------------------------------------
// Readers of Pascal strings: every digit anywhere in the string counts, the
// rest is skipped.
// ---------------------------------------------------------------------------

// Negated when the first character is '-'.
int32_t ConvertStringToNumber(const unsigned char* pstr);
uint32_t ConvertHexStringToNumber(const unsigned char* pstr);
uint32_t ConvertBinaryStringToNumber(const unsigned char* pstr);

// The value of one digit, or -1.
int32_t ConvertCharToNumber(uint8_t c);
int32_t ConvertHexCharToNumber(uint8_t c);
int32_t ConvertBinaryCharToNumber(uint8_t c);

// ---------------------------------------------------------------------------
// Writers to Pascal strings (Convert* empty the string first, Append* add)
// ---------------------------------------------------------------------------

void AppendNumberToString(int32_t value, unsigned char* pstr);
void ConvertNumberToString(int32_t value, unsigned char* pstr);
// Decimal text with separator between groups of three digits ("-1,234,567").
void ConvertNumberToFormattedStringWithSeperator(int32_t value, uint8_t separator, unsigned char* pstr);
// As above with the system's thousands separator. No number-format resource
// exists here, so the separator is ',' and the result resNotFound.
OSStatus ConvertNumberToFormattedString(int32_t value, unsigned char* pstr);

void AppendNumberToBinaryString(uint32_t value, unsigned char* pstr);
void ConvertNumberToBinaryString(uint32_t value, unsigned char* pstr);
// Zero-filled on the left to width (at most 255).
void ConvertNumberToBinaryStringPadded(uint32_t value, uint32_t width, unsigned char* pstr);
void AppendNumberToOctalString(uint32_t value, unsigned char* pstr);
void ConvertNumberToOctalString(uint32_t value, unsigned char* pstr);
void AppendNumberToHexString(uint32_t value, unsigned char* pstr);
void ConvertNumberToHexString(uint32_t value, unsigned char* pstr);
void ConvertNumberToHexStringPadded(uint32_t value, uint32_t width, unsigned char* pstr);
// Zero-filled upper-case hexadecimal digits, max(width, digits) of them, with
// no length byte or terminator.
void ConvertNumberToHexText(uint32_t value, void* dest, uint32_t width);

// ---------------------------------------------------------------------------
// Writers to C strings: both append the decimal text to what cstr holds.
// ---------------------------------------------------------------------------

char* AppendNumberToCString(int32_t value, char* cstr);
char* ConvertNumberToCString(int32_t value, char* cstr);

// ---------------------------------------------------------------------------
// Writers to counted text
// ---------------------------------------------------------------------------

// The value in base (2 to 36), with a leading '-' for a negative value when
// isSigned. *outCount is min(length, maxCount); that many bytes from the front
// of the text go to dest when it is given (no terminator). Another base gives
// a count of 0.
void NumberToText(uint32_t value, Boolean isSigned, uint32_t base, uint32_t maxCount, void* dest, uint32_t* outCount);
void NumberToText64(uint64_t value, Boolean isSigned, uint64_t base, uint32_t maxCount, void* dest, uint32_t* outCount);
// Right-justifies count bytes in a field of width bytes filled with pad.
void PadText(uint32_t count, void* text, uint32_t width, uint8_t pad);
// Two upper-case hexadecimal digits a byte, high nibble first, at most maxChars
// characters. *outCount is the number written (0 without dest).
void DataToHexEncodedText(uint32_t dataCount, const void* data, uint32_t maxChars, void* dest, uint32_t* outCount);

// Places value as decimal text into pstr with InsertAppendString (mode, offset,
// truncate as its truncate-destination flag, limit). With padToLargest the
// digits are zero-filled to those of largest, or to minimumDigits when more.
// Returns 1 when placed, else 0.
int32_t NumberString(unsigned char* pstr, int32_t value, int32_t largest, int32_t mode, int32_t offset,
                     Boolean padToLargest, uint32_t minimumDigits, Boolean truncate, int32_t limit);
