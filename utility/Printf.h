// Formatted printing and scanning: the library's own small printf-style
// formatter (ExpandFormat, SPrintF, NumberToString) and wrappers around the C
// library's printing and scanning for Pascal strings, string-list strings and
// text resources.
//
// The formatter's conversions, after '%':
//   '%', 'l', 'L'  ignored, the conversion goes on ("%%d" prints a number; there
//                  is no literal percent sign). 'l' and 'L' make d/u/o/x/X read
//                  a long argument, printed in full.
//   '-'            left-justify, for c, s and P only (numbers are always padded
//                  on the left)
//   '0' digits     width, padded with '0' (a '0' without digits drops the
//                  conversion with the byte after it)
//   digits         width, padded with blanks
//   '.' precision  '*' takes an int argument; else optional blanks, tabs and
//                  line feeds, an optional '-', then digits
//   d D            signed decimal      u U   unsigned decimal     o O  octal
//   x X            hexadecimal (lower / upper case digits)
//   c              the low byte of an int; a width puts width - 1 blanks before
//                  it (after it with '-')
//   s              a NUL-terminated string      P   a Pascal string
// Any other byte ends the conversion and prints nothing, taking no argument
// ("%y"); a '%' whose conversion runs into the end of the format ends the
// output there. For numbers a nonzero precision replaces the width and pads
// with '0' ("%8.3d" of 5 is "005"); a '-' sign goes in front of the padding
// and is not counted in the width ("%05d" of -42 is "-00042"). For strings a
// positive precision limits the length and a negative one prints nothing.
//
// Each conversion reads its argument by the type it names (int, long with 'l',
// a pointer for s and P), as with printf.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

// The widest number field NumberToString builds (digits and padding, without
// the sign); wider widths are clipped to it.
enum : int32_t { kNumberToStringMaxField = 64 };

// Writes one number and a NUL to destination and returns a pointer to that
// NUL. Bases: -10 signed decimal, 10 unsigned decimal, 16, 8, 2 and any other
// from 3 to 16 (unsigned); other bases write an empty string. A pad character
// of 0 means no padding; a nonzero precision replaces the width and makes the
// pad character '0'. destination must hold kNumberToStringMaxField + 2 bytes.
char* NumberToString(int32_t value, int32_t base, char pad, int32_t width, int32_t precision, Boolean upperCase,
                     char* destination);

// Formats into destination, which the caller makes large enough, and ends the
// text with a NUL.
void ExpandFormat(char* destination, const char* format, va_list args);
// The same within destinationSize bytes (NUL included): the text is cut to
// fit. Returns the length written.
size_t ExpandFormat(char* destination, size_t destinationSize, const char* format, va_list args);

// ExpandFormat over the variable arguments; returns the length of the text, or
// -1 when destination or format is NULL.
int32_t SPrintF(char* destination, const char* format, ...);
// The same within destinationSize bytes (NUL included).
int32_t SPrintF(char* destination, size_t destinationSize, const char* format, ...);

// The C library's printf into the text of a Pascal string, cut at 253
// characters; the length byte and the result are the count written.
int32_t PStringPrintF(unsigned char* pstr, const char* format, ...) __attribute__((format(printf, 2, 3)));

// String number index (from 1) of the string-list resource listID is the
// printf format; the result, cut at 255 characters, goes into pstr's text (the
// length byte set) or into cstr (256 bytes with its NUL). Each returns the
// count written. A missing list or string is an empty format.
int32_t GetIndStringFormatted(int16_t listID, int16_t index, unsigned char* pstr, ...);
int32_t GetIndCStringFormatted(int16_t listID, int16_t index, char* cstr, ...);

// The C library's vsscanf over the Pascal string's text; its result (EOF, -1,
// for a NULL string or format).
int32_t PStringScanF(const unsigned char* pstr, const char* format, ...) __attribute__((format(scanf, 2, 3)));

// Formats with the text resource ('TEXT') resourceID as the printf format into
// a new handle in temporary memory of the resource's size plus extraBytes,
// which *outHandle receives and the caller disposes of. The format ends at its
// first NUL or at the end of the resource; the output is cut to the handle.
// resNotFound when there is no such resource, paramErr for a NULL outHandle or
// a negative extraBytes, or the memory error of the allocation.
OSStatus GetTextFormatted(int16_t resourceID, Size extraBytes, Handle* outHandle, ...);

// Where GetTextFormatted finds text resources: a lookup that gives a new
// handle holding the resource's bytes (GetTextFormatted disposes of it), or
// NULL. The resource layer installs its lookup here; with none installed (the
// default) every resource is missing. Returns the previous lookup.
typedef Handle (*TextResourceLookupProc)(int16_t resourceID);
TextResourceLookupProc SetTextResourceLookup(TextResourceLookupProc lookup);
