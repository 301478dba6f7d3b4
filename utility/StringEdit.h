// In-place editing of Pascal strings (length byte and up to 255 bytes, in a
// 256-byte buffer) and NUL-terminated strings: removing characters, sets and
// substrings, deleting by position, search and replace with placeholders, case
// styles, short DOS-style names, moving a leading article behind the name, and
// unprintable characters.
//
// Case flags: nonzero compares bytes as they are, 0 ignores case. The byte-level
// routines fold with the default POSIX locale (only A-Z and a-z); the search and
// replace and the case styles work on Mac Roman text (korvane::macroman in
// StringSearch.h), so accented letters change case there too. Words for the
// case styles are ASCII words. Nothing here allocates or keeps state; a NULL
// string is left alone and gives 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utility/plat/Status.h"

// ---------------------------------------------------------------------------
// Removing characters and substrings (each returns the number of removals)
// ---------------------------------------------------------------------------

// The first occurrence of c, or every one with all; the zero byte is never
// removed.
uint32_t CStringRemoveChar(char* string, uint8_t c, Boolean caseSensitive, Boolean all);
uint32_t PascalStringRemoveChar(unsigned char* pstr, uint8_t c, Boolean caseSensitive, Boolean all);

// The *RemoveChar call once for each set character in turn.
uint32_t CStringRemoveSet(char* string, const char* set, Boolean caseSensitive, Boolean all);
uint32_t PascalStringRemoveSet(unsigned char* pstr, const unsigned char* set, Boolean caseSensitive, Boolean all);

// Keeps only the characters that are in the set.
uint32_t CStringRemoveNotSet(char* string, const char* set, Boolean caseSensitive);
uint32_t PascalStringRemoveNotSet(unsigned char* pstr, const unsigned char* set, Boolean caseSensitive);

// The first occurrence of the pattern, or every non-overlapping one; 0 for an
// empty string or pattern.
uint32_t CStringRemoveString(char* string, const char* pattern, Boolean caseSensitive, Boolean all);
uint32_t PascalStringRemoveString(unsigned char* pstr, const unsigned char* pattern, Boolean caseSensitive,
                                  Boolean all);

// Removes the first match of the block search (Text.h's SearchTextBlock) with
// the compare rule chosen by the flags: CompareWildcardTextBlock,
// CompareWildcardIgnoreCaseTextBlock, CompareTextBlock or
// CompareIgnoreCaseTextBlock. 1 when it removed something, else 0 (also for an
// empty pattern).
Boolean RemovePascalString(unsigned char* pstr, const unsigned char* pattern, Boolean caseSensitive, Boolean wildcard);

// ---------------------------------------------------------------------------
// Deleting by position
// ---------------------------------------------------------------------------

// Deletes count characters: from the start, beginning at offset (cut at the
// end); from the end, the ones that end offset characters before the end (cut
// at the start). Nothing (0) unless the string is non-empty, count <= length
// and offset < length. Returns the number deleted.
uint32_t PascalStringDeleteCharCount(unsigned char* pstr, uint32_t count, Boolean fromStart, uint32_t offset);
uint32_t CStringDeleteCharCount(char* string, uint32_t count, Boolean fromStart, uint32_t offset);

// Every digit / the leading digits / the trailing digits; each returns the
// number removed.
uint32_t PascalStringDeleteNumbers(unsigned char* pstr);
uint32_t PascalStringDeleteLeadingNumbers(unsigned char* pstr);
uint32_t PascalStringDeleteTrailingNumbers(unsigned char* pstr);

// RemoveString modes and places.
enum : int32_t {
    kRemoveStringByPattern = 1,  // SearchReplaceString with an empty replacement
    kRemoveStringByPosition = 2, // count characters at a place:
    kRemoveStringFirst = 1,      //   the first count
    kRemoveStringLast = 2,       //   the last count
    kRemoveStringAtOffset = 3,   //   from offset (negative: the front), cut at the end
    kRemoveStringBeforeEnd = 4,  //   ending offset characters before the end, cut at the front
};

// Removes by pattern (mode 1: search and replace with "" from offset 0 within
// 255) or by position (mode 2; 0 when count >= length, or when the place or
// the cut leaves nothing to remove). 1 when it removed something, else 0.
Boolean RemoveString(unsigned char* pstr, const unsigned char* pattern, int32_t mode, int32_t count, int32_t where,
                     int32_t offset, Boolean caseSensitive, Boolean all, Boolean wildcard);

// ---------------------------------------------------------------------------
// Replacing
// ---------------------------------------------------------------------------

// Replaces the match of find at or after start by replacement, and with all
// every further one; a replacement is never searched again. Matches compare
// exactly (caseSensitive) or ignoring case (Mac Roman); with wildcard a '*' in
// find matches any one byte and other bytes compare exactly or upper-folded.
// The string never grows past maxLength (at most 255): replacing stops before
// a replacement that would pass it. 1 when at least one replacement was made;
// 0 for an empty string or find, or a start past maxLength or the length.
Boolean SearchReplaceString(unsigned char* pstr, const unsigned char* find, const unsigned char* replacement,
                            int32_t start, Boolean caseSensitive, Boolean all, Boolean wildcard, int32_t maxLength);

// Replaces the first "^1" by r1, then the first "^2" by r2, "^3" by r3 and "^4"
// by r4; a NULL replacement leaves its placeholder alone.
void ReplaceStringPlaceHolders(unsigned char* pstr, const unsigned char* r1, const unsigned char* r2,
                               const unsigned char* r3, const unsigned char* r4);

// Unprintable: any byte outside 0x20 to 0x7E.
void ReplaceNonPrintableCharsInString(unsigned char* pstr, uint8_t c);
unsigned char* StripNonPrintableCharsFromString(unsigned char* pstr);

// ---------------------------------------------------------------------------
// Names and articles
// ---------------------------------------------------------------------------

// With an empty extension, cuts the string before its first '.' (not counting
// a '.' as the first character); otherwise removes the extension when the
// string ends with it (ignoring case). 1 when the string got shorter.
Boolean StripStringExtension(unsigned char* pstr, const unsigned char* extension);

// Moves a leading "a", "an" or "the" (any case, a whole word) behind the name:
// "The Quiet Rooms" becomes "Quiet Rooms, The" (leading and trailing white
// space and the white space after the article dropped). Other strings, and an
// article with nothing after it, are copied unchanged. destination may be
// source. The result can be one byte longer than the source, so destination
// must hold strlen(source) + 2 bytes; the form with destinationSize clips the
// result to destinationSize - 1 characters.
void RearrangeArticle(const char* source, char* destination);
void RearrangeArticle(const char* source, char* destination, size_t destinationSize);
// The same on a Pascal string, kept to 255 characters; returns the new length.
uint32_t PStringRearrangeArticle(unsigned char* pstr);

// TruncateString modes.
enum : int32_t {
    kTruncateStringDOSName = 1, // an 8.3 name: "My Song Title.mpeg" -> "MySongTi.mpe"
    kTruncateStringCut = 2,     // (vowels deleted first, then) cut to maxLength
};
// Makes a short name by mode; deleteVowels drops a e i o u (either case) from
// the name (not from a DOS extension). 1 when the string changed (mode 1: also
// whenever it built a name with a dot), else 0; other modes give 0.
Boolean TruncateString(unsigned char* pstr, int32_t mode, Boolean deleteVowels, uint32_t maxLength);

// ---------------------------------------------------------------------------
// Case styles
// ---------------------------------------------------------------------------

enum : int32_t {
    kCaseStyleUpper = 1,               // whole string upper case
    kCaseStyleLower = 2,               // whole string lower case
    kCaseStyleWords = 3,               // lower case, the first character of every word upper case
    kCaseStyleFirstUpper = 5,          // first character upper case, the rest unchanged
    kCaseStyleSentence = 6,            // first character upper case, the rest lower case
    kCaseStyleAlternating = 8,         // "hElLo": odd positions lower, even positions upper
    kCaseStyleTitle = 9,               // "The End Of It", an apostrophe inside a word starts no new word
    kCaseStyleTitleRomanNumerals = 10, // style 9, then Roman numerals upper case ("Louis XIV")
};
// Other styles (0, 4, 7 and above 10) change nothing.
void ChangeStringCase(unsigned char* pstr, int32_t style);
