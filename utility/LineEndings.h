// Line endings of counted text (in a buffer or a handle) and stepping from line
// to line; Soundex-style sound codes and a search for a word that sounds like
// another; a test for offensive words; upper-casing Roman numerals.
//
// Counted text is a pointer and a byte count; a count of 0 is an empty text.
// Character classes are those of the default POSIX locale (bytes 0x80 to 0xFF
// are neither letters nor white space). Only the handle form allocates.
//
// The conversions themselves are those of utility/Strings.h (GetChangedLineEndingsSize,
// ChangeLineEndingsInPlace); this module gives them their counted-text and handle forms.
#pragma once

#include <cstdint>

#include "utility/Strings.h"
#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

// Line-ending modes (the same numbers as Strings.h's kLineEndingCR ...): 1 CR,
// 2 CR LF, 3 LF. Any other mode leaves the text as it is. A line break in the
// input is CR LF, a lone CR or a lone LF.

// The count the text will have after conversion to mode.
uint32_t TextCalcChangedLineEndingSize(uint32_t count, const void* text, int32_t mode);

// Converts in place and returns the new count. For mode 2 the buffer must hold
// the count TextCalcChangedLineEndingSize reports.
uint32_t TextChangeLineEndings(uint32_t count, void* text, int32_t mode);

// Converts the whole block of a handle, resizing it. nilHandleErr for a NULL
// handle; the memory error of a failed grow, with the text unchanged.
OSStatus TextHandleChangeLineEndings(Handle h, int32_t mode);

// The start of the next line: just past the first CR LF, CR or LF; the end
// (with 0 remaining) when there is no line break. *outRemaining counts the
// bytes from the result on.
char* SkipLine(const void* text, uint32_t count, uint32_t* outRemaining);

// The first CR or LF, or the end.
char* SkipToLineEnd(const void* text, uint32_t count, uint32_t* outRemaining);

// The sound code of the first word: its first alphanumeric byte upper-cased,
// then three digits '1' to '6' filled up with '0' ("R163" for "Robert", "0000"
// for a text without letters or digits). The four bytes are returned in
// memory order as one 32-bit value, so codes compare as integers.
uint32_t TextToSoundex(const void* text, uint32_t count);

// The first word of the text (a run of non-white-space bytes) whose sound code
// equals that of word, or NULL. White space at the end counts as an empty last
// word (pointing at the end of the text) with the code "0000".
char* TextSearchSoundex(const void* text, uint32_t count, const void* word, uint32_t wordCount);

// The hit of the first word of the built-in list of offensive words that
// occurs in the text (case-insensitively, also inside longer words), or NULL.
char* TextContainsObscenities(const void* text, uint32_t count);

// That list: 32 lower-case words of 3 to 7 letters, searched in this order.
extern const char* const kTextObscenityWords[32];

// Upper-cases, in place, every word made only of the letters i v x l c d m
// (either case). A word is a run of letters, digits and apostrophes, so "xiv"
// and "mix" are raised and "xiv's" is not.
void TextUppercaseRomanNumerals(uint32_t count, void* text);
