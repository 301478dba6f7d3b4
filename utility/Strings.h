// String comparison, file-name extensions, character sets, backslash escapes,
// line endings and English articles over NUL-terminated and counted byte text.
//
// Case folding is that of the default POSIX locale: only A-Z and a-z fold.
// White space is blank, tab, LF, VT, FF and CR. A counted length of
// UINT32_MAX ((uint32_t)-1) means that the text runs up to its NUL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utility/plat/Status.h"

// Line-ending types. GetLineEndingType also answers kLineEndingNone (-1) and
// kLineEndingMixed (-2).
enum : int32_t {
    kLineEndingCR = 1,
    kLineEndingCRLF = 2,
    kLineEndingLF = 3,
    kLineEndingNone = -1,
    kLineEndingMixed = -2,
};

// These names exist in (or are reserved by) the C library, so ours live in
// namespace korvane.
namespace korvane
{

// Number of bytes before the NUL, at most max.
size_t strnlen(const char* text, size_t max);

// Case-insensitive comparison of two NUL-terminated strings; -1, 0 or 1.
int stricmp(const char* a, const char* b);

// As stricmp over at most n bytes; n = 0 gives 0.
int strnicmp(const char* a, const char* b, size_t n);

// Pointer to the last byte of the block equal to byte, or NULL.
const void* memrchr(const void* block, int byte, size_t n);
void* memrchr(void* block, int byte, size_t n);

} // namespace korvane

// Compares the counted text (n bytes) with a NUL-terminated string as unsigned
// bytes: -1, 0 or 1. When all n bytes are equal, the string must end there too.
int strncmpx(const char* text, size_t n, const char* cstring);

// As strncmpx with case folding; n = 0 gives 0 for an empty string, else -1.
int strnicmpx(const char* text, size_t n, const char* cstring);

// The extension: just past the last '.' of the whole string (no path separator
// is considered); an empty string when there is no dot or when a digit or a
// blank follows it.
const char* StringFileExtension(const char* text);
char* StringFileExtension(char* text);

// Just past the last '.' when the rest equals extension ignoring case, else NULL.
const char* StringFileExtensionMatch(const char* text, const char* extension);
char* StringFileExtensionMatch(char* text, const char* extension);

// As StringFileExtensionMatch for the first extension of a NULL-terminated list
// that matches.
const char* StringFileExtensionMatchList(const char* text, ...);

// Delete, in place, every byte that occurs (StringRemoveSet) or does not occur
// (StringRemoveNotSet) in set; both return the number of bytes deleted.
uint32_t StringRemoveSet(char* text, const char* set);
uint32_t StringRemoveNotSet(char* text, const char* set);

// New NUL-terminated copy (free with free) with \r \t \n and \\ turned into
// CR, TAB, LF and a backslash; any other backslash pair stays. A trailing single
// backslash gives kUnderrunErr, a NULL text kParamErr.
OSStatus EscapeStringCopy(const char* text, char** outCopy);

// 1 (CR), 2 (CRLF), 3 (LF), -1 (none) or -2 (mixed).
int32_t GetLineEndingType(const void* text, uint32_t length);

// The byte count that converting to type gives.
uint32_t GetChangedLineEndingsSize(const void* text, uint32_t length, int32_t type);

// Writes the converted text to dest (no terminator); outWritten may be NULL.
void ChangeLineEndings(const void* text, uint32_t length, int32_t type, void* dest, uint32_t* outWritten);

// Converts inside the buffer and returns the new length (also via outNewLength).
// For type 2 the buffer must hold GetChangedLineEndingsSize bytes.
uint32_t ChangeLineEndingsInPlace(void* text, uint32_t length, int32_t type, uint32_t* outNewLength);

// New NUL-terminated block (free with free) of the converted text; outCopyLength
// excludes the NUL.
OSStatus ChangeLineEndingsCopy(const void* text, uint32_t length, int32_t type, char** outCopy,
                               uint32_t* outCopyLength);

// Removes a trailing ", The" style article and then a leading one, in place.
void StringRemoveArticles(char* text);
OSStatus StringRemoveArticlesCopy(const char* text, char** outCopy);

// Moves a leading article to the end ("The Who" -> "Who, The") in place; the
// buffer must hold one byte more than the text and its NUL.
void StringRearrangeArticles(char* text);
OSStatus StringRearrangeArticlesCopy(const char* text, char** outCopy);
