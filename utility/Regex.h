// Regular expressions (PCRE2, UTF-8) with captures and the system's own
// replacement-template syntax:
//   $$ a dollar     $& the match     $` before it     $' after it
//   $+ highest group that took part  $0-$9 groups     $_ the whole subject
//   ${name} a named group            \0-\9 groups     \c the character c
// A '$' before anything else or at the end, a "${" without "}", and a trailing
// '\' give kMalformedErr.
#pragma once

#include <cstdint>

#include "utility/plat/Status.h"

struct Regex;

// Option bits of RegexCreate and RegexCompile.
enum : uint32_t {
    kRegexOptionCaseless = 1, // match without regard to case
    kRegexOptionStudy = 2,    // accepted; PCRE2 needs no separate study step
};

// Subject and template lengths of UINT32_MAX ((uint32_t)-1) mean up to the NUL.

OSStatus RegexCreate(const char* pattern, uint32_t options, Regex** outRegex);
OSStatus RegexCompile(Regex* regex, const char* pattern, uint32_t options);
OSStatus RegexRelease(Regex* regex);

// One match from startOffset. No match gives 0 with count 0; PCRE2's own
// negative codes pass through.
OSStatus RegexMatch(Regex* regex, const char* subject, uint32_t length, uint32_t startOffset, int32_t* outCount);

// Capture pair index of the last match. A group inside the count that took no
// part gives offset -1, length 0 and text NULL.
OSStatus RegexGetMatchInfo(Regex* regex, int32_t index, int32_t* outCount, int32_t* outOffset, const char** outText,
                           uint32_t* outLength);
OSStatus RegexGetNamedMatchInfo(Regex* regex, const char* name, uint32_t nameLength, int32_t* outCount,
                                int32_t* outGroup, int32_t* outOffset, const char** outText, uint32_t* outLength);

OSStatus RegexVerifySearchString(const char* pattern);
OSStatus RegexVerifyReplaceString(const char* replaceTemplate);

// Expands the template against the last match into a new NUL-terminated text
// (free with free); outLength excludes the NUL.
OSStatus RegexBuildReplaceString(Regex* regex, const char* replaceTemplate, char** outText, uint32_t* outLength);

// Matches once from offset 0, then expands the template.
OSStatus RegexBuild(Regex* regex, const char* subject, uint32_t length, const char* replaceTemplate, char** outText);

// Replaces every match in a copy of the subject.
OSStatus RegexReplace(Regex* regex, const char* subject, uint32_t length, const char* replaceTemplate, char** outText,
                      uint32_t* outReplacements);

OSStatus RegexReplaceSimple(const char* subject, uint32_t length, const char* pattern, const char* replaceTemplate,
                            uint32_t options, char** outText, uint32_t* outReplacements);
OSStatus RegexBuildSimple(const char* subject, uint32_t length, const char* pattern, const char* replaceTemplate,
                          uint32_t options, char** outText);
