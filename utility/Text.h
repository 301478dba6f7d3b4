// Counted text: searching, comparing and editing byte text given as a pointer
// and a 32-bit byte count.
//
// The text is not terminated and NUL bytes are ordinary bytes. A NULL pointer
// or a count of 0 is an empty text; only the six token and character skippers
// and TextByteReplace take a count of 0 to mean "runs up to its NUL".
//
// Case flags: nonzero compares bytes as they are, 0 folds both sides. Folding
// and character classes are those of the default POSIX locale whatever the
// process locale is: only A-Z and a-z change case; white space is blank, tab,
// LF, VT, FF and CR; bytes 0x80 to 0xFF belong to no class. TextByteReplace is
// the one routine whose flag means "ignore case".
//
// Like the C library's strchr, the searches take const text and hand back a
// plain pointer into it. Out-parameters may be NULL.
#pragma once

#include <cstdint>

#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

// Character classes and case folding of the default POSIX locale, independent
// of the process locale.
namespace korvane::ascii
{
inline bool IsUpper(uint8_t c)
{
    return c >= 'A' && c <= 'Z';
}
inline bool IsLower(uint8_t c)
{
    return c >= 'a' && c <= 'z';
}
inline bool IsAlpha(uint8_t c)
{
    return IsUpper(c) || IsLower(c);
}
inline bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}
inline bool IsAlnum(uint8_t c)
{
    return IsAlpha(c) || IsDigit(c);
}
inline bool IsSpace(uint8_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool IsPrint(uint8_t c)
{
    return c >= 0x20 && c <= 0x7E;
}
inline uint8_t ToLower(uint8_t c)
{
    return IsUpper(c) ? uint8_t(c + 0x20) : c;
}
inline uint8_t ToUpper(uint8_t c)
{
    return IsLower(c) ? uint8_t(c - 0x20) : c;
}
} // namespace korvane::ascii

// ---------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------

// The first place where the whole pattern occurs; NULL when there is none or
// when either side is empty or longer than the text.
char* TextSearch(const void* text, uint32_t count, const void* pattern, uint32_t patternCount, Boolean caseSensitive);
// The text itself when it starts with the pattern.
char* TextBeginsWith(const void* text, uint32_t count, const void* pattern, uint32_t patternCount,
                     Boolean caseSensitive);
// The start of the last patternCount bytes when the text ends with the pattern.
char* TextEndsWith(const void* text, uint32_t count, const void* pattern, uint32_t patternCount, Boolean caseSensitive);
// The text itself when both counts are equal and the bytes match.
char* TextIsExactly(const void* text, uint32_t count, const void* pattern, uint32_t patternCount,
                    Boolean caseSensitive);

// Second names of the four routines above.
char* SearchTextContains(const void* text, uint32_t count, const void* pattern, uint32_t patternCount,
                         Boolean caseSensitive);
char* SearchTextBeginsWith(const void* text, uint32_t count, const void* pattern, uint32_t patternCount,
                           Boolean caseSensitive);
char* SearchTextEndsWith(const void* text, uint32_t count, const void* pattern, uint32_t patternCount,
                         Boolean caseSensitive);
char* SearchTextIsExactly(const void* text, uint32_t count, const void* pattern, uint32_t patternCount,
                          Boolean caseSensitive);

// The first / last occurrence of the byte.
char* TextByteSearch(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive);
char* TextReverseByteSearch(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive);
// The first byte that is one of the setCount bytes of set.
char* TextSetSearch(const void* text, uint32_t count, const void* set, uint32_t setCount, Boolean caseSensitive);

// Token and character skippers. A count of 0 (text or token) means the text or
// token is NUL-terminated. SkipTo* give the occurrence, SkipPast* the byte just
// after it; the Reverse forms use the last occurrence.
char* SkipToToken(const void* text, uint32_t count, const void* token, uint32_t tokenCount, Boolean caseSensitive);
char* SkipPastToken(const void* text, uint32_t count, const void* token, uint32_t tokenCount, Boolean caseSensitive);
char* SkipToChar(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive);
char* SkipPastChar(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive);
char* SkipToCharReverse(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive);
char* SkipPastCharReverse(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive);

// Counting (0 for a NULL or empty argument).
// Length of the leading run of bytes in the set (count when all are).
uint32_t TextSetCountSearch(const void* text, uint32_t count, const void* set, uint32_t setCount,
                            Boolean caseSensitive);
// Length of the leading run of bytes not in the set (count when none is).
uint32_t TextNotSetCountSearch(const void* text, uint32_t count, const void* set, uint32_t setCount,
                               Boolean caseSensitive);
uint32_t TextCountMatchingBytes(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive);
uint32_t TextCountConsecutiveMatchingBytes(const void* text, uint32_t count, uint8_t byte, Boolean caseSensitive);

// ---------------------------------------------------------------------------
// Comparing
// ---------------------------------------------------------------------------

// Byte-wise comparison as unsigned values; the difference of the first unequal
// pair, or, for a common prefix, the next byte of the longer text (negated when
// it is b's). A NULL pointer on either side gives 0.
int32_t TextCompare(const void* a, uint32_t aCount, const void* b, uint32_t bCount, Boolean caseSensitive);

// Natural order (-1, 0 or 1): embedded decimal numbers compare by value, and of
// two equal numbers the one with fewer leading zeros sorts first.
int32_t TextCompareNatural(const void* a, uint32_t aCount, const void* b, uint32_t bCount, Boolean caseSensitive);

// ---------------------------------------------------------------------------
// Block searches
// ---------------------------------------------------------------------------

// Whether count bytes at text match the pattern (1) or not (0); every rule
// answers 1 for a count of 0. In the wildcard rules a '*' in the pattern
// matches exactly one byte of any value.
typedef Boolean (*TextBlockCompareProc)(const void* text, const void* pattern, uint32_t count);

Boolean CompareTextBlock(const void* text, const void* pattern, uint32_t count);
Boolean CompareIgnoreCaseTextBlock(const void* text, const void* pattern, uint32_t count);
Boolean CompareWildcardTextBlock(const void* text, const void* pattern, uint32_t count);
Boolean CompareWildcardIgnoreCaseTextBlock(const void* text, const void* pattern, uint32_t count);

// The first offset from startOffset on at which compare reports a match, or -1.
// Also -1 when the pattern is longer than the text, startOffset is not below
// textCount, the text is empty or compare is NULL.
int64_t SearchTextBlock(const void* text, uint32_t textCount, const void* pattern, uint32_t patternCount,
                        uint32_t startOffset, TextBlockCompareProc compare);

// CompareWildcardTextBlock (nonzero flag) or CompareWildcardIgnoreCaseTextBlock.
Boolean CompareWildcardText(const void* text, const void* pattern, uint32_t count, Boolean caseSensitive);
// SearchTextBlock with CompareWildcardText; startOffset for an empty pattern.
int64_t SearchWildcardText(const void* text, uint32_t textCount, const void* pattern, uint32_t patternCount,
                           uint32_t startOffset, Boolean caseSensitive);
// Whether the whole text matches a pattern in which '*' stands for any run of
// bytes (the empty run included); 0 when either count is 0. Case-sensitive.
Boolean CompareWildcardBlock(const void* text, uint32_t textCount, const void* pattern, uint32_t patternCount);

// Searches a stream that arrives in blocks. *ioCarry is the number of pattern
// bytes already matched at the end of the previous block (0 before the first).
// A match that spans blocks is reported as the start of the block in which it
// completes, with *ioCarry then the number of its bytes in the earlier blocks; NULL
// for a NULL ioCarry. A match that ends exactly at a block's end is reported with the
// next block (*ioCarry equals the pattern count until then).
char* TextPartialSearch(const void* block, uint32_t blockCount, const void* pattern, uint32_t patternCount,
                        Boolean caseSensitive, uint32_t* ioCarry);

// ---------------------------------------------------------------------------
// Tokenizing
// ---------------------------------------------------------------------------

// The token before the first delimiter byte: returns text with *outTokenLength
// its length; *outNext points past the run of delimiters that follows and
// *outRemaining counts the bytes from there. When the text holds no delimiter
// (or is empty) the result is NULL and the outs are 0 / NULL, so the text after
// the last delimiter is never returned as a token.
char* TextTokenize(const void* text, uint32_t count, const void* delimiters, uint32_t delimiterCount,
                   Boolean caseSensitive, uint32_t* outTokenLength, char** outNext, uint32_t* outRemaining);

// TextTokenize with a remembered position: a non-NULL text starts a scan, NULL
// continues it. One scan for the whole process; not for two threads.
char* TextMutableTokenize(const void* text, uint32_t count, const void* delimiters, uint32_t delimiterCount,
                          Boolean caseSensitive, uint32_t* outTokenLength);

// ---------------------------------------------------------------------------
// Inserting and replacing
// ---------------------------------------------------------------------------

// Inserts insertCount bytes at offset (at most count) into a buffer of
// bufferSize bytes holding count bytes. Returns the new count, or 0 (nothing
// done) for a NULL pointer, a zero buffer size or insert count, an offset past
// the text, or when the result would not fit.
uint32_t TextInsert(void* buffer, uint32_t count, uint32_t offset, uint32_t bufferSize, const void* insertBytes,
                    uint32_t insertCount);

// Replaces the first (or, with allOccurrences, every) occurrence of find from
// startOffset on inside the handle's block, resizing the handle. A replacement
// is never searched again. noErr, nilHandleErr for a NULL handle, or the memory
// error of a failing resize (earlier replacements stay). The handle's state is
// restored on return. The find and replacement bytes may come from the
// handle's own block.
OSStatus TextReplace(Handle h, const void* find, uint32_t findCount, const void* replacement, uint32_t replacementCount,
                     uint32_t startOffset, Boolean caseSensitive, Boolean allOccurrences);

// TextReplace for the matches that TextIsAlone accepts; others are passed over.
OSStatus TextReplaceAlone(Handle h, const void* find, uint32_t findCount, const void* replacement,
                          uint32_t replacementCount, const void* delimiters, uint32_t delimiterCount,
                          uint32_t startOffset, Boolean caseSensitive, Boolean allOccurrences);

// 1 when the match (inside the text) has a byte on each side and both are white
// space, or both occur in the delimiter list (compared after folding).
Boolean TextIsAlone(const void* text, uint32_t count, const void* match, uint32_t matchCount, const void* delimiters,
                    uint32_t delimiterCount);

// Replaces the first (or every) occurrence of find by replacement; count 0 means
// NUL-terminated. A nonzero ignoreCase folds both bytes. Returns the number
// replaced; *outLastIndex is the index of the last replacement (0 for none).
uint32_t TextByteReplace(void* text, uint32_t count, uint8_t find, uint8_t replacement, Boolean allOccurrences,
                         Boolean ignoreCase, uint32_t* outLastIndex);

// ---------------------------------------------------------------------------
// Filtering
// ---------------------------------------------------------------------------

// The characters allowed in DOS file names.
extern const char kDOSFilenameCharacterList[];

// Copies the source bytes that are not in the set, at most destinationRoom of
// them; returns the count written.
uint32_t TextCopyExcluding(const void* source, uint32_t sourceCount, void* destination, uint32_t destinationRoom,
                           const void* excluded, uint32_t excludedCount, Boolean caseSensitive);

// Bytes not in the NUL-terminated allowed set become replacement, or are
// deleted when replacement is negative. Returns the number deleted.
uint32_t TextReplaceCharacterSet(void* text, uint32_t count, const char* allowed, int32_t replacement,
                                 uint32_t* outNewCount);

// Keeps letters, digits, blank, '-' and '.'; returns the number deleted.
uint32_t TextDeleteNonStandardChars(void* text, uint32_t count, uint32_t* outNewCount);

// Exchanges '/' and ':'.
void TextSwapSlashAndColon(void* text, uint32_t count);

// ISO 9660 names: letters upper-cased, everything but A-Z, 0-9 and '_' deleted.
// The directory form reports the length left, limited to 12.
uint32_t TextRestrictToISO9660Directory(void* text, uint32_t count, uint32_t* outNewCount);
// The file form also deletes the name's own '.', then makes "NNNNNNNN.EEE" of
// a longer result and puts a '.' before the last three characters of a result
// of 3 to 11. That '.' can need one byte more than count: the three-argument
// form never writes past count (the '.' is left out when there is no room);
// the four-argument form may use up to bufferSize bytes.
uint32_t TextRestrictToISO9660(void* text, uint32_t count, uint32_t* outNewCount);
uint32_t TextRestrictToISO9660(void* text, uint32_t count, uint32_t bufferSize, uint32_t* outNewCount);

// ---------------------------------------------------------------------------
// Zeros and digits
// ---------------------------------------------------------------------------

// Past the leading '0' bytes (the end when all are); NULL for an empty text.
char* TextSkipLeadingZeroes(const void* text, uint32_t count, uint32_t* outNewCount);
// The text, with the trailing '0' bytes counted off.
char* TextSkipTrailingZeroes(const void* text, uint32_t count, uint32_t* outNewCount);
// Moves the text down over its leading '0' bytes; the number removed.
uint32_t TextDeleteLeadingZeroes(void* text, uint32_t count, uint32_t* outNewCount);
// Drops the trailing '0' bytes from the count; the number dropped.
uint32_t TextDeleteTrailingZeroes(const void* text, uint32_t count, uint32_t* outNewCount);
// The text when it starts with a digit (NULL otherwise); *outDigitCount is the
// length of the leading digit run.
char* TextFindLeadingNumbers(const void* text, uint32_t count, uint32_t* outDigitCount);
// The first digit of the trailing digit run, or NULL; *outDigitCount its length.
char* TextFindTrailingNumbers(const void* text, uint32_t count, uint32_t* outDigitCount);
// Deletes every digit / the leading digits / the trailing digits; each returns
// the number removed.
uint32_t TextDeleteNumbers(void* text, uint32_t count, uint32_t* outNewCount);
uint32_t TextDeleteLeadingNumbers(void* text, uint32_t count, uint32_t* outNewCount);
uint32_t TextDeleteTrailingNumbers(const void* text, uint32_t count, uint32_t* outNewCount);

// ---------------------------------------------------------------------------
// White space
// ---------------------------------------------------------------------------

// The first byte that is not white space; *outRemaining counts from there.
char* SkipLeadingWhiteSpace(const void* text, uint32_t count, uint32_t* outRemaining);
// The count without trailing white space (also the result).
uint32_t SkipTrailingWhiteSpace(const void* text, uint32_t count, uint32_t* outNewCount);
// As SkipTrailingWhiteSpace; returns the text.
char* RemoveTrailingWhiteSpace(const void* text, uint32_t count, uint32_t* outNewCount);
// The first non-white byte, with the length up to the last non-white byte; an
// all-white text gives its end and 0.
char* StripLeadingAndTrailingWhiteSpace(const void* text, uint32_t count, uint32_t* outNewCount);

// ---------------------------------------------------------------------------
// Extensions and articles
// ---------------------------------------------------------------------------

// Just after the last '.', with the count of bytes after it; NULL and 0 when
// there is no dot or the byte after it is not a letter ("take 5.1"). A trailing
// dot gives the end and 0.
char* TextFindExtension(const void* text, uint32_t count, uint32_t* outExtensionCount);
// The count up to the last '.'; unchanged when there is no dot or the text
// after it holds white space. Returns the new count.
uint32_t TextDeleteFilenameExtension(const void* text, uint32_t count, uint32_t* outNewCount);
// Removes the articles "a", "an" and "the": leading and trailing ones move the
// bounds, inner ones (unless keepInner) collapse to one blank, or to nothing
// when hyphen-joined. A text that is nothing but an article is kept. Returns
// the number of bytes removed.
uint32_t TextDeleteArticles(void* text, uint32_t count, Boolean keepInner, char** outNewStart, uint32_t* outNewCount);

// ---------------------------------------------------------------------------
// Other
// ---------------------------------------------------------------------------

// Reads one NUL-terminated string from the front of counted text: returns the
// text; *outLength is the byte count before the first NUL (count when none),
// *outNext is just after that NUL (or the end), *outRemaining counts from there.
char* ParseCString(const void* text, uint32_t count, uint32_t* outLength, char** outNext, uint32_t* outRemaining);

// h = h * 37 + byte over the unsigned bytes (32-bit wrap), then h mod modulus.
// A modulus of 0 gives h itself.
uint32_t ASCIIHashText(const void* text, uint32_t count, uint32_t modulus);
uint32_t ASCIIHashCString(const char* text, uint32_t modulus);
