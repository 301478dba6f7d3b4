// Searching, counting and membership tests on Pascal strings (length byte and
// up to 255 bytes) and NUL-terminated strings, a few memory-block searches, and
// the Mac Roman text comparison, case mapping and diacritic stripping that the
// string routines use.
//
// Case flags: nonzero compares bytes as they are, 0 folds both sides with the
// default POSIX locale's tolower (only A-Z and a-z change case; bytes 0x80 to
// 0xFF match only themselves). The Mac Roman routines in korvane::macroman are
// the exception: they know the accented letters of Mac OS Roman.
//
// Like strchr, the C-string searches take const text and hand back a plain
// pointer into it. Nothing here allocates or keeps state; a NULL argument is an
// empty string.
//
// The Pascal searches that "return the rest of the string" copy the tail from
// the found character to the end into out (which may be the searched string
// itself) and return out; when nothing is found out becomes empty and the
// result is NULL. With a NULL out nothing is copied and a hit gives a pointer
// to the found character inside pstr instead.
#pragma once

#include <cstdint>

#include "utility/plat/Status.h"

// ---------------------------------------------------------------------------
// Character, set and pattern searches
// ---------------------------------------------------------------------------

// The first / last occurrence of c; searching for 0 gives the terminator.
char* CStringCharSearch(const char* string, uint8_t c, Boolean caseSensitive);
char* CStringCharReverseSearch(const char* string, uint8_t c, Boolean caseSensitive);
// The tail from the first / last occurrence of c.
unsigned char* PascalStringCharSearch(const unsigned char* pstr, uint8_t c, Boolean caseSensitive, unsigned char* out);
unsigned char* PascalStringCharReverseSearch(const unsigned char* pstr, uint8_t c, Boolean caseSensitive,
                                             unsigned char* out);

// The first character that is in the set; NULL when either is empty or none is.
char* CStringSetSearch(const char* string, const char* set, Boolean caseSensitive);
unsigned char* PascalStringSetSearch(const unsigned char* pstr, const unsigned char* set, Boolean caseSensitive,
                                     unsigned char* out);

// The first occurrence of the whole pattern; an empty pattern gives the string
// itself (the Pascal form copies the whole string to out).
char* CStringStringSearch(const char* string, const char* pattern, Boolean caseSensitive);
unsigned char* PascalStringStringSearch(const unsigned char* pstr, const unsigned char* pattern, Boolean caseSensitive,
                                        unsigned char* out);

// ---------------------------------------------------------------------------
// Spans, counts and membership (0 when an argument is empty)
// ---------------------------------------------------------------------------

// Length of the leading run of characters in the set.
uint32_t CStringSetCountSearch(const char* string, const char* set, Boolean caseSensitive);
uint32_t PascalStringSetCountSearch(const unsigned char* pstr, const unsigned char* set, Boolean caseSensitive);
// Length of the leading run of characters not in the set (the whole length
// when none is).
uint32_t CStringNotSetCountSearch(const char* string, const char* set, Boolean caseSensitive);
uint32_t PascalStringNotSetCountSearch(const unsigned char* pstr, const unsigned char* set, Boolean caseSensitive);

// 1 when c is in the set.
Boolean CStringSetContainsChar(const char* set, uint8_t c, Boolean caseSensitive);
Boolean PascalStringSetContainsChar(const unsigned char* set, uint8_t c, Boolean caseSensitive);

// Number of occurrences of c (the Set*CharSearch names are second names).
uint32_t CStringCountChars(const char* string, uint8_t c, Boolean caseSensitive);
uint32_t PascalStringCountChars(const unsigned char* pstr, uint8_t c, Boolean caseSensitive);
uint32_t CStringSetCharSearch(const char* string, uint8_t c, Boolean caseSensitive);
uint32_t PascalStringSetCharSearch(const unsigned char* pstr, uint8_t c, Boolean caseSensitive);

// Length of the leading run of c.
uint32_t CStringCountConsecutiveChars(const char* string, uint8_t c, Boolean caseSensitive);
uint32_t PascalStringCountConsecutiveChars(const unsigned char* pstr, uint8_t c, Boolean caseSensitive);

// Non-overlapping occurrences, left to right, each search resuming just after
// the previous one; an empty pattern gives 0.
uint32_t CStringCountStrings(const char* string, const char* pattern, Boolean caseSensitive);
uint32_t PascalStringCountStrings(const unsigned char* pstr, const unsigned char* pattern, Boolean caseSensitive);

// ---------------------------------------------------------------------------
// Memory blocks. These names are reserved by the C library (some exist in
// glibc), so ours live in namespace korvane.
// ---------------------------------------------------------------------------

namespace korvane
{

// The first occurrence of the needle's bytes; NULL when the needle count is 0
// or exceeds the haystack count.
void* memmem(const void* haystack, uint32_t haystackCount, const void* needle, uint32_t needleCount);

// The last occurrence found by repeated strstr, each search resuming
// needle-length bytes after the previous hit (so "aa" in "aaa" is at 0). An
// empty or NULL needle gives NULL.
char* strrstr(const char* haystack, const char* needle);

// Case-insensitive strstr; a NULL or empty needle gives the haystack.
char* stristr(const char* haystack, const char* needle);

// Compares up to count bytes after tolower, as signed 8-bit values: -1, 0 or 1.
// Stops with 0 when both reach a NUL at the same place.
int memicmp(const void* a, const void* b, uint32_t count);

// 1 when the counts are equal and the bytes are equal after tolower.
Boolean memiequal(const void* a, uint32_t aCount, const void* b, uint32_t bCount);

} // namespace korvane

// ---------------------------------------------------------------------------
// Mac Roman text: case mapping, diacritics and comparison
// ---------------------------------------------------------------------------

namespace korvane::macroman
{

// Case mapping of the Mac OS Roman letters (A-Z and the accented letters that
// have a partner in the character set: e-acute and E-acute, ae and AE, ...).
uint8_t ToUpper(uint8_t c);
uint8_t ToLower(uint8_t c);
// The letter without its accent ("e" for e-acute, "A" for A-ring); other
// bytes unchanged.
uint8_t StripDiacritic(uint8_t c);
// A-Z, a-z, the accented letters, ae/oe ligatures, sharp s and dotless i.
bool IsLetter(uint8_t c);

void UppercaseText(void* text, uint32_t count);
void LowercaseText(void* text, uint32_t count);
void StripDiacritics(void* text, uint32_t count);

// Sorting order (-1, 0 or 1): letters first compare without case and accents;
// texts equal on that compare by their bytes, an unaccented letter before its
// accented forms. 0 only for identical texts.
int16_t CompareText(const void* a, const void* b, uint32_t aCount, uint32_t bCount);

// 0 when both texts are equal ignoring case (accents count), else 1.
int16_t IdenticalText(const void* a, const void* b, uint32_t aCount, uint32_t bCount);

} // namespace korvane::macroman

// ---------------------------------------------------------------------------
// Searches by text comparison
// ---------------------------------------------------------------------------

// The first offset from max(start, 0) at which the pattern fits and compares
// equal: with flag nonzero by CompareText (exact), with 0 by IdenticalText
// (ignoring case). -1 when there is none or when start is at or beyond count;
// an empty pattern matches at once.
int32_t SearchText(const void* text, uint16_t count, const void* pattern, uint16_t patternCount, int32_t start,
                   Boolean flag);

// 1 when pstr ends with the extension's bytes, compared by IdenticalText.
Boolean FindStringExtension(const unsigned char* pstr, const unsigned char* extension);
