// Regular expressions on PCRE2 (8-bit) and the replacement-template expander.
#include "utility/Regex.h"

// pcre2.h needs the code unit width before it is included; 8 makes the unsuffixed names mean the
// functions that work on bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdlib>
#include <cstring>

#include "utility/Buffers.h"

namespace
{

// Pairs in the match data: the whole match and groups 1 to 16. A match that
// would set a higher group reports no pairs, which counts as no match.
constexpr uint32_t kMatchPairs = 17;

// Limits that keep a user's pattern from hanging the program on a hostile subject.
constexpr uint32_t kMatchLimit = 10000000;
// Reaching a limit makes pcre2_match return a negative code, which RegexMatch passes to its
// caller.
constexpr uint32_t kDepthLimit = 100000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

// PCRE2_MATCH_INVALID_UTF lets a subject with malformed UTF-8 be searched: the bad bytes match
// nothing, but the match call does not fail because of them.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;

} // namespace

// A pattern together with the state of its last match. The subject is borrowed, not copied, so its
// text must stay alive and unchanged while groups are read or a template is expanded. A new match
// overwrites the pairs of the one before.
struct Regex {
    pcre2_code* code;       // compiled pattern, or NULL
    void* study;            // PCRE2 has no separate study data; always NULL
    int emptyPattern;       // 1 when the pattern text is empty
    // Useful after a failed RegexCompile; a failed RegexCreate frees the whole object and the
    // message with it.
    char errorText[256];    // the compiler's message
    int32_t errorOffset;    // where the compiler stopped
    const char* subject;    // last subject (the caller's text), or NULL
    uint32_t subjectLength; // its length in bytes
    // Created once with room for kMatchPairs pairs and kept when the pattern is compiled anew.
    pcre2_match_data* matchData;
    pcre2_match_context* matchContext;
    int32_t count; // pairs the last match set; 0 after no match
};

namespace
{

// With UINT32_MAX the text must end in a NUL. Another length is taken as given, so the text may
// then contain NUL bytes.
inline uint32_t ResolveLength(const char* text, uint32_t length)
{
    return length == UINT32_MAX ? static_cast<uint32_t>(strlen(text)) : length;
}

// Clearing the pointer makes a second release harmless, as when RegexRelease follows a
// RegexCompile that was given NULL.
void ReleaseCode(Regex* regex)
{
    if (regex->code) {
        pcre2_code_free(regex->code);
        regex->code = nullptr;
    }
    regex->study = nullptr;
}

// The caller frees the returned code with pcre2_code_free. The error outputs may be NULL for
// callers that want only a yes or no; they are written when pcre2_compile refuses the pattern.
pcre2_code* CompilePattern(const char* pattern, uint32_t options, char* errorText, size_t errorTextSize,
                           int32_t* errorOffset)
{
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context)
        return nullptr;
    // An unknown escape stays a literal character instead of being an error.
    pcre2_set_compile_extra_options(context, PCRE2_EXTRA_BAD_ESCAPE_IS_LITERAL);
    uint32_t pcreOptions = kCompileOptions;
    if (options & kRegexOptionCaseless)
        pcreOptions |= PCRE2_CASELESS;
    int errorCode = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, pcreOptions,
                                     &errorCode, &offset, context);
    pcre2_compile_context_free(context);
    if (!code) {
        if (errorText && errorTextSize)
            pcre2_get_error_message(errorCode, reinterpret_cast<PCRE2_UCHAR*>(errorText), errorTextSize);
        if (errorOffset)
            *errorOffset = static_cast<int32_t>(offset);
    }
    return code;
}

// Overwrites the code pointer, so old code must have been released before. After a failure the
// pointer is NULL and RegexMatch answers kNotReadyErr until a later compile succeeds.
OSStatus CompileInto(Regex* regex, const char* pattern, uint32_t options)
{
    regex->emptyPattern = pattern[0] == '\0';
    regex->errorText[0] = '\0';
    regex->errorOffset = 0;
    regex->code = CompilePattern(pattern, options, regex->errorText, sizeof regex->errorText, &regex->errorOffset);
    if (!regex->code)
        return kFormatErr;
    // Option bit 1 asked for a study step; PCRE2 optimises while compiling.
    return noErr;
}

// One capture pair of the last match: true with start and end when the group
// is within the count and took part.
bool GroupSpan(const Regex* regex, int32_t group, PCRE2_SIZE* start, PCRE2_SIZE* end)
{
    // The count is 0 after a failed match, so this test keeps stale pairs from being read.
    if (!regex->subject || group < 0 || group >= regex->count)
        return false;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(regex->matchData);
    PCRE2_SIZE s = ovector[2 * group], e = ovector[2 * group + 1];
    // A group that took no part has unset ends. A start beyond the end is refused because the
    // unsigned length end - start would wrap.
    if (s == PCRE2_UNSET || e == PCRE2_UNSET || s > e || e > regex->subjectLength)
        return false;
    *start = s;
    *end = e;
    return true;
}

// Expands the template against the last match of regex into out. With a NULL
// regex only the form is checked (out may then be NULL too).
OSStatus ExpandTemplate(const Regex* regex, const char* replaceTemplate, DataBuffer* out)
{
    // Without an output buffer appending succeeds and writes nothing, so checking a template runs
    // the same parser as expanding it.
    auto append = [out](const void* bytes, size_t count) -> OSStatus {
        if (!out || count == 0)
            return noErr;
        return DataBufferAppendData(out, bytes, static_cast<uint32_t>(count));
    };
    auto appendGroup = [&](int32_t group) -> OSStatus {
        PCRE2_SIZE start, end;
        // A group that is out of range or took no part expands to nothing; it is not an error.
        if (!regex || !GroupSpan(regex, group, &start, &end))
            return noErr;
        return append(regex->subject + start, end - start);
    };

    const char* p = replaceTemplate;
    const char* run = p; // literal bytes not yet appended
    OSStatus status = noErr;
    while (*p) {
        if (*p != '$' && *p != '\\') {
            ++p;
            continue;
        }
        // Flush the literal text in front of the introducer. For "ab$1cd" this appends "ab", then
        // comes the group, and the final append outside the loop adds "cd".
        if ((status = append(run, p - run)) != noErr)
            return status;
        const char introducer = *p;
        const char c = p[1];
        if (c == '\0')
            return kMalformedErr;
        // One character after the introducer is consumed, so "$12" is group 1 followed by a
        // literal 2.
        p += 2;
        run = p;
        // After a backslash a non-digit is copied as it is. If it begins a multi-byte UTF-8
        // character, its first byte is appended here and the others follow as literal text.
        if (introducer == '\\') {
            if (c >= '0' && c <= '9')
                status = appendGroup(c - '0');
            else
                status = append(&c, 1);
        } else {
            switch (c) {
            case '$':
                status = append("$", 1);
                break;
            case '&':
                status = appendGroup(0);
                break;
            case '`': {
                PCRE2_SIZE start, end;
                if (regex && GroupSpan(regex, 0, &start, &end))
                    status = append(regex->subject, start);
                break;
            }
            case '\'': {
                PCRE2_SIZE start, end;
                if (regex && GroupSpan(regex, 0, &start, &end))
                    status = append(regex->subject + end, regex->subjectLength - end);
                break;
            }
            case '+':
                // The count is one more than the highest group that was set, so count - 1 is that
                // group. A count of 1 means the whole match alone, and nothing is added.
                if (regex && regex->count > 1)
                    status = appendGroup(regex->count - 1);
                break;
            case '_':
                if (regex && regex->subject)
                    status = append(regex->subject, regex->subjectLength);
                break;
            case '{': {
                // The brace is looked for even when no regex is given, so a form check reports an
                // unclosed name.
                const char* close = strchr(p, '}');
                if (!close)
                    return kMalformedErr;
                if (regex && regex->code && regex->subject) {
                    size_t nameLength = static_cast<size_t>(close - p);
                    char stackName[64];
                    // The look-up needs a NUL-terminated name. Up to 63 bytes fit on the stack; a
                    // longer name gets a heap copy that is freed straight after the look-up.
                    char* name = nameLength < sizeof stackName ? stackName : static_cast<char*>(malloc(nameLength + 1));
                    if (!name)
                        return kNoMemoryErr;
                    memcpy(name, p, nameLength);
                    name[nameLength] = '\0';
                    int group = pcre2_substring_number_from_name(regex->code, reinterpret_cast<PCRE2_SPTR>(name));
                    if (name != stackName)
                        free(name);
                    // A negative result, for a name the pattern does not have or one shared by
                    // several groups, expands to nothing.
                    if (group > 0)
                        status = appendGroup(group);
                }
                p = close + 1;
                run = p;
                break;
            }
            default:
                if (c >= '0' && c <= '9')
                    status = appendGroup(c - '0');
                else
                    return kMalformedErr;
                break;
            }
        }
        if (status != noErr)
            return status;
    }
    return append(run, p - run);
}

// Hands the buffer's bytes, NUL-terminated, to the caller.
OSStatus FinishText(DataBuffer* buffer, char** outText, uint32_t* outLength)
{
    // Taken before the NUL is appended, so the reported length leaves it out.
    uint32_t length = buffer->length;
    OSStatus status = DataBufferAppendData(buffer, "", 1);
    // The buffer is used up on success and on failure alike, so callers must not touch it after
    // this function.
    if (status != noErr) {
        DataBufferRelease(buffer);
        return status;
    }
    void* data = nullptr;
    DataBufferReleaseContainer(buffer, outText ? &data : nullptr, nullptr);
    if (outText)
        *outText = static_cast<char*>(data);
    if (outLength)
        *outLength = length;
    return noErr;
}

// Bytes of the UTF-8 character that begins with lead (1 for a stray byte).
uint32_t UTF8CharLength(unsigned char lead)
{
    // 0xE2 gives 3 and 0xC3 gives 2. Continuation bytes and leads that UTF-8 does not allow, such
    // as 0x80 or 0xFF, count as 1 so that the caller still moves forward.
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

} // namespace

// Allocates the match objects and sets the limits before compiling. Zeroed memory lets
// RegexRelease clear up a half-built object. A NULL pattern gives a regex that RegexCompile can
// fill later, and outRegex is written only on success.
OSStatus RegexCreate(const char* pattern, uint32_t options, Regex** outRegex)
{
    if (!outRegex)
        return kParamErr;
    Regex* regex = static_cast<Regex*>(calloc(1, sizeof(Regex)));
    if (!regex)
        return kNoMemoryErr;
    regex->matchData = pcre2_match_data_create(kMatchPairs, nullptr);
    regex->matchContext = pcre2_match_context_create(nullptr);
    if (!regex->matchData || !regex->matchContext) {
        RegexRelease(regex);
        return kNoMemoryErr;
    }
    pcre2_set_match_limit(regex->matchContext, kMatchLimit);
    pcre2_set_depth_limit(regex->matchContext, kDepthLimit);
    pcre2_set_heap_limit(regex->matchContext, kHeapLimitKiB);
    if (pattern) {
        OSStatus status = CompileInto(regex, pattern, options);
        if (status != noErr) {
            RegexRelease(regex);
            return status;
        }
    }
    *outRegex = regex;
    return noErr;
}

// Changes the pattern but keeps the match objects and limits. The old code goes first, so a failed
// compile leaves no pattern at all, not the previous one. A NULL pattern just clears it.
OSStatus RegexCompile(Regex* regex, const char* pattern, uint32_t options)
{
    if (!regex)
        return kParamErr;
    ReleaseCode(regex);
    if (!pattern) {
        regex->emptyPattern = 0;
        return noErr;
    }
    return CompileInto(regex, pattern, options);
}

OSStatus RegexRelease(Regex* regex)
{
    if (!regex)
        return noErr;
    ReleaseCode(regex);
    // PCRE2's free functions ignore NULL, which they get here when RegexCreate could not allocate
    // one of the objects.
    pcre2_match_data_free(regex->matchData);
    pcre2_match_context_free(regex->matchContext);
    free(regex);
    return noErr;
}

OSStatus RegexMatch(Regex* regex, const char* subject, uint32_t length, uint32_t startOffset, int32_t* outCount)
{
    if (!regex || !subject)
        return kParamErr;
    if (!regex->code)
        return kNotReadyErr;
    length = ResolveLength(subject, length);
    // A start offset equal to the length is allowed, so an empty match at the very end can be
    // found.
    if (length < startOffset)
        return kRangeErr;
    regex->subject = subject;
    regex->subjectLength = length;
    // Cleared before matching, so an error leaves no groups from an earlier match. On such an
    // error outCount is not written.
    regex->count = 0;
    // The result is the highest group set plus one. For (a)|(b) the subject "a" gives 2, which
    // leaves group 2 outside the count; "b" gives 3, with group 1 inside it but unset.
    int rc = pcre2_match(regex->code, reinterpret_cast<PCRE2_SPTR>(subject), length, startOffset, 0, regex->matchData,
                         regex->matchContext);
    if (rc == PCRE2_ERROR_NOMATCH || rc == 0)
        rc = 0; // no match, or more groups set than the vector holds
    else if (rc < 0)
        return rc;
    regex->count = rc;
    if (outCount)
        *outCount = rc;
    return noErr;
}

OSStatus RegexGetMatchInfo(Regex* regex, int32_t index, int32_t* outCount, int32_t* outOffset, const char** outText,
                           uint32_t* outLength)
{
    if (!regex)
        return kParamErr;
    if (!regex->subject)
        return kNotReadyErr;
    // Index 0 is the whole match. After a search without a match the count is 0, so index 0 gives
    // kRangeErr as well.
    if (index < 0 || index >= regex->count)
        return kRangeErr;
    PCRE2_SIZE start, end;
    bool took = GroupSpan(regex, index, &start, &end);
    if (outCount)
        *outCount = regex->count;
    if (outOffset)
        *outOffset = took ? static_cast<int32_t>(start) : -1;
    if (outText)
        *outText = took ? regex->subject + start : nullptr;
    if (outLength)
        *outLength = took ? static_cast<uint32_t>(end - start) : 0;
    return noErr;
}

OSStatus RegexGetNamedMatchInfo(Regex* regex, const char* name, uint32_t nameLength, int32_t* outCount,
                                int32_t* outGroup, int32_t* outOffset, const char** outText, uint32_t* outLength)
{
    if (!regex || !name)
        return kParamErr;
    nameLength = ResolveLength(name, nameLength);
    // A name given with a length need not end in a NUL, but the look-up needs one, hence the copy.
    char* copy = static_cast<char*>(malloc(size_t(nameLength) + 1));
    if (!copy)
        return kNoMemoryErr;
    memcpy(copy, name, nameLength);
    copy[nameLength] = '\0';
    int group = regex->code ? pcre2_substring_number_from_name(regex->code, reinterpret_cast<PCRE2_SPTR>(copy))
                            : PCRE2_ERROR_NOSUBSTRING;
    free(copy);
    // Tested before the subject, so an unknown name gives kNotFoundErr even when nothing has been
    // matched yet. A regex without code ends here too.
    if (group <= 0)
        return kNotFoundErr;
    if (!regex->subject)
        return kNotReadyErr;
    if (group >= regex->count)
        return kRangeErr;
    if (outGroup)
        *outGroup = group;
    return RegexGetMatchInfo(regex, group, outCount, outOffset, outText, outLength);
}

OSStatus RegexVerifySearchString(const char* pattern)
{
    if (!pattern)
        return kParamErr;
    pcre2_code* code = CompilePattern(pattern, 0, nullptr, 0, nullptr);
    if (!code)
        return kFormatErr;
    pcre2_code_free(code);
    return noErr;
}

OSStatus RegexVerifyReplaceString(const char* replaceTemplate)
{
    if (!replaceTemplate)
        return kParamErr;
    // Only the form is judged: a group number or name that a pattern lacks goes unreported, as no
    // pattern is at hand.
    return ExpandTemplate(nullptr, replaceTemplate, nullptr);
}

OSStatus RegexBuildReplaceString(Regex* regex, const char* replaceTemplate, char** outText, uint32_t* outLength)
{
    if (!regex || !replaceTemplate)
        return kParamErr;
    DataBuffer* buffer = nullptr;
    OSStatus status = DataBufferCreate(nullptr, 0, &buffer);
    if (status != noErr)
        return status;
    status = ExpandTemplate(regex, replaceTemplate, buffer);
    if (status != noErr) {
        DataBufferRelease(buffer);
        return status;
    }
    return FinishText(buffer, outText, outLength);
}

OSStatus RegexBuild(Regex* regex, const char* subject, uint32_t length, const char* replaceTemplate, char** outText)
{
    if (!regex || !subject || !replaceTemplate)
        return kParamErr;
    // Finding nothing is not an error. The template is still expanded, with empty groups, while $_
    // gives the whole subject.
    OSStatus status = RegexMatch(regex, subject, length, 0, nullptr);
    if (status != noErr)
        return status;
    return RegexBuildReplaceString(regex, replaceTemplate, outText, nullptr);
}

OSStatus RegexReplace(Regex* regex, const char* subject, uint32_t length, const char* replaceTemplate, char** outText,
                      uint32_t* outReplacements)
{
    if (!regex || !subject || !replaceTemplate)
        return kParamErr;
    length = ResolveLength(subject, length);
    DataBuffer* buffer = nullptr;
    // The edits are made in this copy, so the caller's subject stays as it was.
    OSStatus status = DataBufferCreate(subject, length, &buffer);
    if (status != noErr)
        return status;
    DataBuffer* expansion = nullptr;
    status = DataBufferCreate(nullptr, 0, &expansion);
    if (status != noErr) {
        DataBufferRelease(buffer);
        return status;
    }

    uint32_t replacements = 0;
    // With an empty pattern the loop is skipped: the result is the unchanged text and 0
    // replacements.
    if (!regex->emptyPattern) {
        // Later matches see the text as already replaced before the offset.
        uint32_t offset = 0;
        for (;;) {
            int32_t count = 0;
            // The buffer's data pointer is read again in each round because a replacement can move
            // the bytes.
            status = RegexMatch(regex, reinterpret_cast<const char*>(buffer->data), buffer->length, offset, &count);
            if (status != noErr || count == 0)
                break;
            PCRE2_SIZE start, end;
            // A match that starts before the offset would reach into text that has already been
            // replaced.
            if (!GroupSpan(regex, 0, &start, &end) || start < offset) {
                status = kUnexpectedErr;
                break;
            }
            // The template must be expanded before the buffer is edited, because the groups point
            // into the buffer's bytes.
            status = DataBufferResize(expansion, nullptr, 0);
            if (status == noErr)
                status = ExpandTemplate(regex, replaceTemplate, expansion);
            if (status == noErr)
                status = DataBufferReplaceData(buffer, static_cast<uint32_t>(start), static_cast<uint32_t>(end - start),
                                               expansion->data, expansion->length);
            if (status != noErr)
                break;
            ++replacements;
            // Continue behind the inserted text so that it is not searched itself. Replacing "a"
            // with "oo" in "cat" gives start 1, offset 3 and the text "coot".
            offset = static_cast<uint32_t>(start) + expansion->length;
            // With pattern x* and template "-" on "ab", the first empty match makes "-ab" and the
            // offset goes from 1 to 2. The second makes "-a-b", the offset reaches 4 and the loop
            // ends.
            if (start == end && offset < buffer->length) {
                // An empty match would be found again at the same place: step
                // over one character of the subject.
                offset += UTF8CharLength(buffer->data[offset]);
                if (offset > buffer->length)
                    offset = buffer->length;
            }
            if (offset >= buffer->length)
                break;
        }
    }
    DataBufferRelease(expansion);

    // The remembered subject pointed into the buffer, which is about to be
    // handed out or freed.
    regex->subject = nullptr;
    regex->subjectLength = 0;
    regex->count = 0;

    if (status != noErr) {
        DataBufferRelease(buffer);
        return status;
    }
    status = FinishText(buffer, outText, nullptr);
    if (status == noErr && outReplacements)
        *outReplacements = replacements;
    return status;
}

OSStatus RegexReplaceSimple(const char* subject, uint32_t length, const char* pattern, const char* replaceTemplate,
                            uint32_t options, char** outText, uint32_t* outReplacements)
{
    if (!pattern)
        return kParamErr;
    Regex* regex = nullptr;
    OSStatus status = RegexCreate(pattern, options, &regex);
    if (status != noErr)
        return status;
    // RegexReplace checks the subject and template itself, so the temporary regex is released
    // after its errors as well as after success.
    status = RegexReplace(regex, subject, length, replaceTemplate, outText, outReplacements);
    RegexRelease(regex);
    return status;
}

OSStatus RegexBuildSimple(const char* subject, uint32_t length, const char* pattern, const char* replaceTemplate,
                          uint32_t options, char** outText)
{
    if (!pattern)
        return kParamErr;
    Regex* regex = nullptr;
    OSStatus status = RegexCreate(pattern, options, &regex);
    if (status != noErr)
        return status;
    // The built text is separate from the regex, which can therefore be released before the caller
    // uses it.
    status = RegexBuild(regex, subject, length, replaceTemplate, outText);
    RegexRelease(regex);
    return status;
}
