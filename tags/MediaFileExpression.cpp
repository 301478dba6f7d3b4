// Naming expressions: the field record, its builders, the expansion of "%"
// codes, the in-memory example file, and filling tag fields from text and from
// folder names.

#include "tags/MediaFileExpression.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tags/mp3/MP3Tag.h"
#include "utility/Buffers.h"
#include "utility/Regex.h"
#include "utility/StdioFiles.h"
#include "utility/Strings.h"

namespace
{

// ---------------------------------------------------------------------------
// The record's fields

using FieldPointer = const char* MediaFileExpressionData::*;

// Every text field of the record, in record order (the replacement last).
constexpr FieldPointer kAllFields[] = {
    &MediaFileExpressionData::album,         &MediaFileExpressionData::artist,
    &MediaFileExpressionData::bitRate,       &MediaFileExpressionData::bpm,
    &MediaFileExpressionData::channels,      &MediaFileExpressionData::comment,
    &MediaFileExpressionData::composer,      &MediaFileExpressionData::date,
    &MediaFileExpressionData::diskNumber,    &MediaFileExpressionData::encoder,
    &MediaFileExpressionData::filePath,      &MediaFileExpressionData::filename,
    &MediaFileExpressionData::filenameClean, &MediaFileExpressionData::genre,
    &MediaFileExpressionData::grouping,      &MediaFileExpressionData::kind,
    &MediaFileExpressionData::title,         &MediaFileExpressionData::totalDisks,
    &MediaFileExpressionData::totalTracks,   &MediaFileExpressionData::trackNumber,
    &MediaFileExpressionData::sampleRate,    &MediaFileExpressionData::size,
    &MediaFileExpressionData::tagVersion,    &MediaFileExpressionData::time,
    &MediaFileExpressionData::year,          &MediaFileExpressionData::isrc,
    &MediaFileExpressionData::description,   &MediaFileExpressionData::albumArtist,
    &MediaFileExpressionData::replacement,
};
// A pointer added here needs its name at the same position in kFieldNames, because
// MediaFileExpressionDataInitNamed pairs the two arrays by index. MediaFileExpressionDataRelease
// frees through this list as well, so a text field left out of it would leak in a record that owns
// its texts.
static_assert(sizeof kAllFields / sizeof kAllFields[0] == 29);

// The display names of the fields, in record order.
constexpr const char* kFieldNames[] = {
    "Album",       "Artist",      "Bit Rate",     "BPM",          "Channels",       "Comment", "Composer",   "Date",
    "Disk Number", "Encoder",     "File Path",    "Filename",     "Filename Clean", "Genre",   "Grouping",   "Kind",
    "Title",       "Total Disks", "Total Tracks", "Track Number", "Sample Rate",    "Size",    "TagVersion", "Time",
    "Year",        "ISRC",        "Description",  "Album Artist", "Replacement",
};
// Checks only the number of names, not their order. Two swapped entries would still compile and
// show the wrong name in a preview.
static_assert(sizeof kFieldNames / sizeof kFieldNames[0] == 29);

// The example values of previews and of the example file.
#define EXAMPLE_ARTIST "The Example Band"
// These are macros rather than only arrays so that the compiler can join them as adjacent literals
// in kExampleFilePath, kExampleFilename and kExampleAlbumArtist.
#define EXAMPLE_ALBUM "Greatest Examples"
#define EXAMPLE_TITLE "An Example Song"
#define EXAMPLE_COMPOSER "Joan Q. Composer"

// The arrays have static storage, so example records point straight at them. Such records carry
// kMediaFileExpressionConstantStrings, which keeps the release function from passing these
// addresses to free.
constexpr const char kExampleArtist[] = EXAMPLE_ARTIST;
constexpr const char kExampleAlbum[] = EXAMPLE_ALBUM;
constexpr const char kExampleTitle[] = EXAMPLE_TITLE;
constexpr const char kExampleComposer[] = EXAMPLE_COMPOSER;
constexpr const char kExampleAlbumArtist[] = EXAMPLE_ARTIST " (Album Artist)";
constexpr const char kExampleFilePath[] = "/Volumes/Music/" EXAMPLE_ARTIST "/" EXAMPLE_ALBUM "/" EXAMPLE_TITLE ".mp3";
constexpr const char kExampleFilename[] = EXAMPLE_TITLE ".mp3";

// What a code letter stands for in an expansion.
enum class CodeKind { Unknown, Field, TrackNumber, TotalTracks, Parent, Percent };

// One row of the code table. Expansion uses kind, field, mask and articles; the populate functions
// use only dataID.
struct CodeInfo {
    CodeKind kind;
    FieldPointer field;     // Field, TrackNumber, TotalTracks
    // Stays 0 for parent folders and for the literal percent sign, so using those codes leaves no
    // trace in usedFields.
    uint32_t mask;          // the usedFields bit; 0 for none
    // MediaFileExpressionCharToID takes 0 as "cannot be written" and refuses the code.
    MediaFileDataID dataID; // written by the populate functions; 0 for none
    bool articles;          // the article options apply
};

// The single table behind both directions: expanding codes into text and naming the field that an
// assignment writes. Letters are case sensitive, so 'd' is the disk number and 'D' the total
// disks. A NUL byte falls through to Unknown, which is how a "%" at the end of an expression gets
// rejected.
CodeInfo LookUpCode(unsigned char code)
{
    using D = MediaFileExpressionData;
    // Shorthand for plain text fields. The articles argument defaults to false; artist, album and
    // title are the ones that pass true.
    auto field = [](FieldPointer f, uint32_t mask, MediaFileDataID id, bool articles = false) {
        return CodeInfo{CodeKind::Field, f, mask, id, articles};
    };
    // The digit selects a parent level, and the data IDs are taken as consecutive: '3' gives
    // kMediaFileDataIDParent1 + 2. '0' is no code and ends up as Unknown.
    if (code >= '1' && code <= '9')
        return CodeInfo{CodeKind::Parent, nullptr, 0, MediaFileDataID(kMediaFileDataIDParent1 + (code - '1')), false};
    switch (code) {
    case '#':
        return CodeInfo{CodeKind::TrackNumber, &D::trackNumber, kMediaFileExpressionFieldTrackNumber,
                        kMediaFileDataIDTrackNumber, false};
    case '$':
        return CodeInfo{CodeKind::TotalTracks, &D::totalTracks, kMediaFileExpressionFieldTotalTracks,
                        kMediaFileDataIDTotalTracks, false};
    case '%':
        // Has a kind but no data ID, so "%%" expands to a percent sign yet cannot be the target of
        // an assignment.
        return CodeInfo{CodeKind::Percent, nullptr, 0, 0, false};
    case '@':
        return field(&D::date, kMediaFileExpressionFieldDate, kMediaFileDataIDDate);
    case 'B':
        return field(&D::bitRate, kMediaFileExpressionFieldBitRate, kMediaFileDataIDBitRate);
    case 'C':
        return field(&D::channels, kMediaFileExpressionFieldChannels, kMediaFileDataIDChannels);
    case 'D':
        return field(&D::totalDisks, kMediaFileExpressionFieldTotalDisks, kMediaFileDataIDTotalDisks);
    case 'F':
        return field(&D::filenameClean, kMediaFileExpressionFieldFilenameClean, kMediaFileDataIDFilenameClean);
    case 'G':
        return field(&D::grouping, kMediaFileExpressionFieldGrouping, kMediaFileDataIDGrouping);
    case 'K':
        return field(&D::kind, kMediaFileExpressionFieldKind, kMediaFileDataIDKind);
    case 'P':
        return field(&D::description, kMediaFileExpressionFieldDescription, kMediaFileDataIDDescription);
    case 'S':
        return field(&D::sampleRate, kMediaFileExpressionFieldSampleRate, kMediaFileDataIDSampleRate);
    case 'T':
        return field(&D::time, kMediaFileExpressionFieldTime, kMediaFileDataIDTime);
    case 'V':
        return field(&D::tagVersion, kMediaFileExpressionFieldTagVersion, kMediaFileDataIDTagVersion);
    case 'Z':
        return field(&D::size, kMediaFileExpressionFieldSize, kMediaFileDataIDSize);
    case 'a':
        return field(&D::artist, kMediaFileExpressionFieldArtist, kMediaFileDataIDArtist, true);
    case 'b':
        return field(&D::bpm, kMediaFileExpressionFieldBPM, kMediaFileDataIDBPM);
    case 'c':
        return field(&D::composer, kMediaFileExpressionFieldComposer, kMediaFileDataIDComposer);
    case 'd':
        return field(&D::diskNumber, kMediaFileExpressionFieldDiskNumber, kMediaFileDataIDDiskNumber);
    case 'e':
        return field(&D::encoder, kMediaFileExpressionFieldEncoder, kMediaFileDataIDEncodedBy);
    case 'f':
        return field(&D::filename, kMediaFileExpressionFieldFilename, kMediaFileDataIDFilename);
    case 'g':
        return field(&D::genre, kMediaFileExpressionFieldGenre, kMediaFileDataIDGenre);
    case 'i':
        return field(&D::isrc, kMediaFileExpressionFieldISRC, kMediaFileDataIDISRC);
    case 'l':
        return field(&D::album, kMediaFileExpressionFieldAlbum, kMediaFileDataIDAlbum, true);
    case 'm':
        return field(&D::comment, kMediaFileExpressionFieldComment, kMediaFileDataIDComment);
    case 'o': // expands, but is not a field the populate functions write
        return field(&D::albumArtist, kMediaFileExpressionFieldAlbumArtist, 0);
    case 'p':
        return field(&D::filePath, kMediaFileExpressionFieldFilePath, kMediaFileDataIDFilePath);
    case 't':
        return field(&D::title, kMediaFileExpressionFieldTitle, kMediaFileDataIDTitle, true);
    case 'y':
        return field(&D::year, kMediaFileExpressionFieldYear, kMediaFileDataIDYear);
    default:
        return CodeInfo{CodeKind::Unknown, nullptr, 0, 0, false};
    }
}

// ---------------------------------------------------------------------------
// Small text helpers

char* CopyBytes(const char* bytes, size_t length)
{
    // The extra byte is for the terminator, which lets callers pass slices that have none. The
    // result is never NULL for an empty input, so NULL means only that memory ran out. The caller
    // frees the copy.
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy)
        return nullptr;
    // An empty slice may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length)
        memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}

// The leading base-10 number of a text, as "%d" reads it (leading white space,
// an optional sign, digits); 0 when there is none. Clamped to the int range.
int ReadLeadingInteger(const char* text)
{
    // Reading stops at the first character that is not a digit, so "3/12" gives 3.
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        // Once the value has passed INT_MAX, further digits are skipped without being added. The
        // largest value reached is 2147483647 * 10 + 9, which fits a long long, so a text of any
        // length cannot overflow it. The clamp below then brings it into the int range.
        if (value <= INT_MAX)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

// A new text holding value in decimal, zero-padded to at least `width`
// characters as "%0*d" does.
char* FormatPadded(int value, size_t width)
{
    // The longest int, "-2147483648", needs 11 characters and the terminator.
    char digits[16];
    int length = snprintf(digits, sizeof digits, "%d", value);
    if (length < 0)
        return nullptr;
    size_t count = size_t(length);
    // The width is a minimum: a longer number is kept whole, and width 0 gives the plain decimal
    // text.
    size_t total = count > width ? count : width;
    char* text = static_cast<char*>(malloc(total + 1));
    if (!text)
        return nullptr;
    size_t out = 0;
    const char* source = digits;
    // The sign goes out before the zeros and counts towards the width. For -5 and width 3, total
    // is 3; "-" is written, one zero fills up, then "5" is copied, giving "-05".
    if (*source == '-') {
        text[out++] = '-';
        ++source;
        --count;
    }
    while (out + count < total)
        text[out++] = '0';
    memcpy(text + out, source, count);
    text[total] = '\0';
    return text;
}

// Keeps only the digits of text (keepDigits) or removes them, in place.
void FilterDigits(char* text, bool keepDigits)
{
    // The write position never gets ahead of the read position, so no second buffer is needed.
    // "Track 07" becomes "07" when digits are kept and "Track " when they are removed; the result
    // may be empty.
    char* out = text;
    for (const char* p = text; *p; ++p) {
        bool digit = *p >= '0' && *p <= '9';
        if (digit == keepDigits)
            *out++ = *p;
    }
    *out = '\0';
}

// Characters that may be left dangling before a dropped field. Opening brackets belong here
// because their content is what vanished; the closing ones are skipped in the expression by
// ExpandExpression.
bool IsTrailingSeparator(uint8_t c)
{
    return c == ' ' || c == '(' || c == '[' || c == '-' || c == '.' || c == '/';
}

// Returns false for the terminator, so the loop that skips separators with it stops at the end of
// the expression.
bool IsLeadingSeparator(char c)
{
    return c == ' ' || c == '-' || c == '.' || c == '/';
}

// ---------------------------------------------------------------------------
// Expansion of one code

// The text of a code before the per-field options: a new text through
// *outText, or NULL when the field is absent.
OSStatus CodeText(const CodeInfo& info, unsigned char code, const MediaFileExpressionData* data, char** outText)
{
    *outText = nullptr;
    // Non-zero when either padding option is set. Where both are set, the code below lets
    // kMediaFileExpressionTrackPadToTotal decide.
    const uint32_t padding = data->options & (kMediaFileExpressionTrackTwoDigits | kMediaFileExpressionTrackPadToTotal);
    const bool padToTotal = data->options & kMediaFileExpressionTrackPadToTotal;
    const char* source = nullptr;

    switch (info.kind) {
    case CodeKind::Percent:
        source = "%";
        break;
    // A missing path or a failing lookup ends the whole expansion with an error. That differs from
    // an absent text field, which is reported as NULL with success and can be dropped or replaced.
    case CodeKind::Parent: {
        if (!data->filePath)
            return kNotFoundErr;
        const char* name = nullptr;
        uint32_t length = 0;
        // The code character itself carries the level: '2' - '0' asks for level 2. The name is
        // handled with its length, hence CopyBytes instead of a string copy.
        OSStatus err = FilePathGetNthParentName(data->filePath, int32_t(code - '0'), &name, &length);
        if (err)
            return err;
        *outText = CopyBytes(name, length);
        return *outText ? 0 : kNoMemoryErr;
    }
    case CodeKind::TrackNumber: {
        source = data->trackNumber;
        // Leaving the switch here goes to the common copy below, so an unpadded number keeps its
        // exact text and a missing one yields NULL.
        if (!source || !*source || !padding)
            break;
        int number = ReadLeadingInteger(source);
        // The width is the number of characters in totalTracks, not its value. Track "1" of "120"
        // becomes "001", and of "11" it becomes "01".
        size_t width = data->totalTracks ? strlen(data->totalTracks) : 0;
        // Padding to the total leaves the track alone when the total is missing or a single
        // character. The two-digit option instead raises the width to 2, though a longer total
        // still widens it further.
        if (padToTotal) {
            if (width <= 1)
                break; // left as it is
        } else if (width < 2) {
            width = 2;
        }
        *outText = FormatPadded(number, width);
        return *outText ? 0 : kNoMemoryErr;
    }
    case CodeKind::TotalTracks: {
        source = data->totalTracks;
        if (!source || !*source || !padding)
            break;
        int number = ReadLeadingInteger(source);
        // Under padding to the total, a total of "9" stays "9", matching the unpadded track
        // numbers beside it. With the two-digit option alone it becomes "09".
        if (number <= 9 && padToTotal)
            break; // left as it is
        *outText = FormatPadded(number, 2);
        return *outText ? 0 : kNoMemoryErr;
    }
    case CodeKind::Field:
        source = data->*info.field;
        break;
    case CodeKind::Unknown:
        // ExpandExpression turns unknown codes away before it calls this function; the case keeps
        // the switch complete.
        return kFormatErr;
    }
    // NULL together with success means that the field is absent, which leaves the decision about
    // it to the caller.
    if (!source)
        return 0;
    *outText = CopyBytes(source, strlen(source));
    return *outText ? 0 : kNoMemoryErr;
}

// Applies the article and digit options to a field's non-empty text. The text
// may be replaced by a new one.
OSStatus ApplyFieldOptions(const CodeInfo& info, MediaFileExpressionOptions options, char** text)
{
    // Only codes marked in LookUpCode get here, and removing articles wins over moving them when
    // both options are set.
    if (info.articles && (options & (kMediaFileExpressionRemoveArticles | kMediaFileExpressionMoveArticles))) {
        char* changed = nullptr;
        OSStatus err = (options & kMediaFileExpressionRemoveArticles) ? StringRemoveArticlesCopy(*text, &changed)
                                                                      : StringRearrangeArticlesCopy(*text, &changed);
        if (err)
            return err;
        // The old text is freed only after the new one exists. On an error *text is therefore
        // still valid and still belongs to the caller, who frees it in either case.
        free(*text);
        *text = changed;
    }
    // The literal "%" is not a field: the digit options leave it alone.
    if (info.kind != CodeKind::Percent) {
        // Keeping digits takes precedence when both digit options are set. Parent folder names and
        // track numbers are filtered too, as only the percent sign is exempt.
        if (options & kMediaFileExpressionDigitsOnly)
            FilterDigits(*text, true);
        else if (options & kMediaFileExpressionNoDigits)
            FilterDigits(*text, false);
    }
    return 0;
}

// Removes the separators that end the text built so far.
OSStatus TrimTrailingSeparators(DataBuffer* buffer)
{
    // Counts back on a local length first, so the buffer is resized at most once. "Album (" loses
    // both the bracket and the space and ends as "Album".
    uint32_t length = buffer->length;
    while (length > 0 && IsTrailingSeparator(buffer->data[length - 1]))
        --length;
    if (length == buffer->length)
        return 0;
    // The size change is relative, so removing bytes takes a negative amount.
    return DataBufferAdjustSize(buffer, nullptr, -int32_t(buffer->length - length));
}

// A NULL buffer stands for mask-only mode: the call succeeds and writes nothing, so the expansion
// loop needs no separate path for literal text.
OSStatus AppendText(DataBuffer* buffer, const char* text, size_t length)
{
    if (!buffer || length == 0)
        return 0;
    // DataBufferAppendData is given a 32-bit length; a longer text is refused rather than cut by
    // the cast.
    if (length > UINT32_MAX)
        return kRangeErr;
    return DataBufferAppendData(buffer, text, uint32_t(length));
}

// Walks the expression once, appending literal bytes, escapes and the text of each code to buffer,
// which is NULL in mask-only mode. It returns at the first error and leaves what was built so far
// in the buffer for the caller to release. The only member of data it changes is usedFields.
OSStatus ExpandExpression(const char* expression, MediaFileExpressionData* data, DataBuffer* buffer)
{
    const MediaFileExpressionOptions options = data->options;
    const char* p = expression;
    // Literals are copied byte by byte without being interpreted, so multi-byte UTF-8 characters
    // pass through unchanged.
    while (*p) {
        char c = *p++;
        if (c == '\\') {
            char escaped;
            // Only these four escapes exist. A lone backslash is an error, even at the end of the
            // expression, where *p is the terminator.
            switch (*p) {
            case 'n':
                escaped = '\n';
                break;
            case 'r':
                escaped = '\r';
                break;
            case 't':
                escaped = '\t';
                break;
            case '\\':
                escaped = '\\';
                break;
            default: // another character, or the end of the text
                return kFormatErr;
            }
            ++p;
            OSStatus err = AppendText(buffer, &escaped, 1);
            if (err)
                return err;
            continue;
        }
        if (c != '%') {
            OSStatus err = AppendText(buffer, &c, 1);
            if (err)
                return err;
            continue;
        }

        // A code. The end of the text is not a code either.
        unsigned char code = static_cast<unsigned char>(*p);
        // The lookup comes before p moves on. At the end of the expression it sees the terminator,
        // finds no code and returns, so p never steps past the end.
        CodeInfo info = LookUpCode(code);
        if (info.kind == CodeKind::Unknown)
            return kFormatErr;
        ++p;
        // Recorded before the value is known, so absent fields count as used as well. Bits are
        // only added: a record used for several expressions collects the bits of all of them, on
        // top of those its initializer set.
        data->usedFields |= info.mask;

        char* text = nullptr;
        OSStatus err = CodeText(info, code, data, &text);
        if (err)
            return err;
        // The text was still fetched, so an unknown code or a failing parent lookup is reported in
        // this mode too. Absent fields are not, because the check for a replacement comes later.
        if (options & kMediaFileExpressionMaskOnly) {
            free(text);
            continue;
        }

        if (!text || !*text) {
            free(text);
            // With an empty year, "%a (%y) - %t" first builds "Artist (", which is trimmed to
            // "Artist". The ")" is then skipped in the expression, and " - " stays because the
            // buffer is not empty. The result is "Artist - Title".
            if (options & kMediaFileExpressionDropEmptyFields) {
                // The field disappears with the separators around it.
                if (buffer) {
                    err = TrimTrailingSeparators(buffer);
                    if (err)
                        return err;
                }
                while (*p == ')' || *p == ']')
                    ++p;
                // With nothing before the dropped field, the separators after it would open the
                // result. For an empty track number, "%# - %t" skips " - " and starts with the
                // title.
                if (!buffer || buffer->length == 0) {
                    while (IsLeadingSeparator(*p))
                        ++p;
                }
                continue;
            }
            // A NULL replacement makes an absent field an error, while an empty one lets it expand
            // to nothing.
            if (!data->replacement)
                return kNotHandledErr;
            // The replacement goes in as it is; the article and digit options do not touch it.
            err = AppendText(buffer, data->replacement, strlen(data->replacement));
            if (err)
                return err;
            continue;
        }

        // Emptiness was tested before the options ran. A field without any digits thus adds
        // nothing under the digits-only option, and neither the replacement nor the dropping of
        // separators takes effect.
        err = ApplyFieldOptions(info, options, &text);
        if (!err)
            err = AppendText(buffer, text, strlen(text));
        free(text);
        if (err)
            return err;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Filling a record from a file

// Stores a copy of a text in a record field and sets its bit.
OSStatus SetOwnedField(MediaFileExpressionData* data, FieldPointer field, uint32_t mask, char* text)
{
    // Callers pass the result of CopyBytes or FormatPadded without checking it, so NULL is taken
    // as a failed allocation here.
    if (!text)
        return kNoMemoryErr;
    // The record takes over text and frees the value it replaces. This works only for records that
    // own their fields, not for those filled with constant strings.
    free(const_cast<char*>(data->*field));
    data->*field = text;
    data->usedFields |= mask;
    return 0;
}

// A value that cannot be read is not an error: the field stays NULL, its bit stays clear, and
// filling goes on. Only storing the value can fail.
OSStatus FillText(MediaFileExpressionData* data, MediaFileRef ref, MediaFileDataID dataID, FieldPointer field,
                  uint32_t mask)
{
    char* text = nullptr;
    if (MediaFileCopyString(ref, dataID, &text) != 0 || !text)
        return 0;
    return SetOwnedField(data, field, mask, text);
}

// An integer field as decimal text, when it reads at least `minimum`.
OSStatus FillInteger(MediaFileExpressionData* data, MediaFileRef ref, MediaFileDataID dataID, FieldPointer field,
                     uint32_t mask, int32_t minimum)
{
    // Values below the minimum are treated as unset. With a minimum of 1, a track number of 0
    // leaves the field absent instead of producing "0".
    int32_t value = 0;
    if (MediaFileGetInteger(ref, dataID, &value) != 0 || value < minimum)
        return 0;
    return SetOwnedField(data, field, mask, FormatPadded(value, 0));
}

// Fills the record field by field and stops at the first failed allocation it checks. The fields
// stored by then stay in the record, so the caller has to release it after an error as well.
OSStatus FillFromFile(MediaFileExpressionData* data, MediaFileRef ref)
{
    using D = MediaFileExpressionData;
    struct TextField {
        MediaFileDataID id;
        FieldPointer field;
        uint32_t mask;
    };
    static const TextField kTexts[] = {
        {kMediaFileDataIDAlbum, &D::album, kMediaFileExpressionFieldAlbum},
        {kMediaFileDataIDArtist, &D::artist, kMediaFileExpressionFieldArtist},
    };
    static const TextField kMoreTexts[] = {
        {kMediaFileDataIDComment, &D::comment, kMediaFileExpressionFieldComment},
        {kMediaFileDataIDComposer, &D::composer, kMediaFileExpressionFieldComposer},
        {kMediaFileDataIDISRC, &D::isrc, kMediaFileExpressionFieldISRC},
        {kMediaFileDataIDDescription, &D::description, kMediaFileExpressionFieldDescription},
        {kMediaFileDataIDBandOrOrchestra, &D::albumArtist, kMediaFileExpressionFieldAlbumArtist},
        {kMediaFileDataIDEncodedBy, &D::encoder, kMediaFileExpressionFieldEncoder},
        {kMediaFileDataIDFilename, &D::filename, kMediaFileExpressionFieldFilename},
        {kMediaFileDataIDFilenameClean, &D::filenameClean, kMediaFileExpressionFieldFilenameClean},
    };
    static const TextField kLaterTexts[] = {
        {kMediaFileDataIDGenre, &D::genre, kMediaFileExpressionFieldGenre},
        {kMediaFileDataIDGrouping, &D::grouping, kMediaFileExpressionFieldGrouping},
        {kMediaFileDataIDTitle, &D::title, kMediaFileExpressionFieldTitle},
    };
    static const TextField kNumbers[] = {
        {kMediaFileDataIDTrackNumber, &D::trackNumber, kMediaFileExpressionFieldTrackNumber},
        {kMediaFileDataIDTotalTracks, &D::totalTracks, kMediaFileExpressionFieldTotalTracks},
        {kMediaFileDataIDBPM, &D::bpm, kMediaFileExpressionFieldBPM},
        {kMediaFileDataIDDiskNumber, &D::diskNumber, kMediaFileExpressionFieldDiskNumber},
        {kMediaFileDataIDTotalDisks, &D::totalDisks, kMediaFileExpressionFieldTotalDisks},
    };

    OSStatus err = 0;
    for (const TextField& f : kTexts)
        if ((err = FillText(data, ref, f.id, f.field, f.mask)))
            return err;
    // INT32_MIN as the minimum accepts every value that can be read.
    if ((err = FillInteger(data, ref, kMediaFileDataIDChannels, &D::channels, kMediaFileExpressionFieldChannels,
                           INT32_MIN)))
        return err;
    for (const TextField& f : kMoreTexts)
        if ((err = FillText(data, ref, f.id, f.field, f.mask)))
            return err;
    // The path is copied because the record frees all its fields on release and must not free a
    // text that belongs to the file.
    if (const char* path = MediaFileGetPath(ref)) {
        if ((err = SetOwnedField(data, &D::filePath, kMediaFileExpressionFieldFilePath, CopyBytes(path, strlen(path)))))
            return err;
    }
    for (const TextField& f : kLaterTexts)
        if ((err = FillText(data, ref, f.id, f.field, f.mask)))
            return err;
    for (const TextField& f : kNumbers)
        if ((err = FillInteger(data, ref, f.id, f.field, f.mask, 1)))
            return err;

    char* text = nullptr;
    // The new text is handed over without another copy. The result can be ignored because storing
    // fails only for NULL, which was just ruled out.
    if (MediaFileCopyKindString(ref, &text, nullptr) == 0 && text)
        SetOwnedField(data, &D::kind, kMediaFileExpressionFieldKind, text);

    int32_t sampleRate = 0;
    if (MediaFileGetInteger(ref, kMediaFileDataIDSampleRate, &sampleRate) == 0) {
        char buffer[64];
        // Dividing by 1000.0 keeps the fraction: 44100 gives "44.1 kHz" and 48000 gives "48.0
        // kHz".
        int length = snprintf(buffer, sizeof buffer, "%.1f kHz", sampleRate / 1000.0);
        // snprintf returns the length it wanted to write, so this test also excludes a cut-off
        // text.
        if (length > 0 && size_t(length) < sizeof buffer) {
            if ((err = SetOwnedField(data, &D::sampleRate, kMediaFileExpressionFieldSampleRate,
                                     CopyBytes(buffer, size_t(length)))))
                return err;
        }
    }

    // The previous pointer now belongs to the record. Clearing it ensures that a call which sets
    // nothing cannot store the same text in a second field, where it would be freed twice.
    text = nullptr;
    if (MediaFileCopyBitRateString(ref, &text, nullptr) == 0 && text)
        SetOwnedField(data, &D::bitRate, kMediaFileExpressionFieldBitRate, text);
    text = nullptr;
    if (MediaFileCopyDataVersionString(ref, &text, nullptr) == 0 && text)
        SetOwnedField(data, &D::tagVersion, kMediaFileExpressionFieldTagVersion, text);

    if ((err = FillText(data, ref, kMediaFileDataIDDate, &D::date, kMediaFileExpressionFieldDate)))
        return err;
    return FillInteger(data, ref, kMediaFileDataIDYear, &D::year, kMediaFileExpressionFieldYear, 1);
}

// ---------------------------------------------------------------------------
// Populating

// One assignment of a populate template.
struct Assignment {
    MediaFileDataID dataID;
    // Points into the template, so it is valid only as long as the template is.
    const char* value; // not NUL-terminated
    size_t valueLength;
};

// Reads the assignment that starts at the "%" at *cursor and moves *cursor
// behind it.
OSStatus ReadAssignment(const char** cursor, Assignment* out)
{
    // Accepts two forms. In %a=X %t="Y Z" the first value is X, ended by the space, and the second
    // is Y Z, ended by the quote. *cursor moves only on success.
    const char* p = *cursor + 1; // behind the "%"
    // For a "%" at the end this passes the terminator, which is refused as a code, so nothing
    // behind it is read.
    OSStatus err = MediaFileExpressionCharToID(*p, &out->dataID);
    if (err)
        return err;
    ++p;
    if (*p != '=')
        return kFormatErr;
    ++p;
    // An unquoted value may not be missing at the end of the template; an empty value there is
    // written as a pair of quotes.
    if (*p == '\0')
        return kFormatErr;
    if (*p == '"') {
        const char* start = p + 1;
        // Quotes let a value contain spaces. There is no escape for a quote inside, so the next
        // one always ends the value.
        const char* close = strchr(start, '"');
        if (!close)
            return kFormatErr;
        out->value = start;
        out->valueLength = size_t(close - start);
        p = close + 1;
        // One character is skipped whatever it is, so quoted assignments must be followed by a
        // separator before the next "%".
        if (*p) // the character that separates it from the next assignment
            ++p;
    } else {
        // Only a space ends an unquoted value; percent signs and other punctuation become part of
        // it.
        const char* end = strchr(p, ' ');
        if (!end)
            end = p + strlen(p);
        out->value = p;
        out->valueLength = size_t(end - p);
        p = *end ? end + 1 : end;
    }
    *cursor = p;
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Expansion

OSStatus MediaFileExpressionParse(const char* expression, MediaFileExpressionData* data, char** outText)
{
    // The record must have been initialized, since its options and fields are read. outText may be
    // NULL, which checks the expression and collects usedFields without returning a text.
    if (!expression || !data)
        return kParamErr;
    DataBuffer* buffer = nullptr;
    // In mask-only mode no buffer is created, and the NULL pointer tells the helpers to write
    // nothing.
    if (!(data->options & kMediaFileExpressionMaskOnly)) {
        OSStatus err = DataBufferCreate(nullptr, 0, &buffer);
        if (err)
            return err;
    }
    OSStatus err = ExpandExpression(expression, data, buffer);
    // Appends the terminating NUL as a byte of its own, because AppendText ignores lengths of zero
    // and the buffer holds only what was appended.
    if (!err && buffer)
        err = DataBufferAppendData(buffer, "", 1);
    // Covers errors, mask-only mode and a caller who wants no text. *outText becomes NULL after a
    // successful mask-only call and is not touched after an error.
    if (err || !buffer || !outText) {
        DataBufferRelease(buffer);
        if (!err && !buffer && outText)
            *outText = nullptr;
        return err;
    }
    void* bytes = nullptr;
    // Gives up the buffer object but keeps its bytes, which now belong to the caller.
    DataBufferReleaseContainer(buffer, &bytes, nullptr);
    *outText = static_cast<char*>(bytes);
    return 0;
}

// ---------------------------------------------------------------------------
// Records

MediaFileExpressionData* MediaFileExpressionDataInit(MediaFileExpressionData* data)
{
    // All fields become NULL and no option is set, so the record counts as one that owns its
    // texts. Whatever is stored in it later must be memory that free accepts, unless the
    // constant-strings option is added.
    if (data)
        memset(data, 0, sizeof *data);
    return data;
}

// Makes a record whose values are the field names, so "%a - %t" expands to "Artist - Title".
MediaFileExpressionData* MediaFileExpressionDataInitNamed(MediaFileExpressionData* data)
{
    if (!data)
        return data;
    memset(data, 0, sizeof *data);
    // Further options must be added to this one with a bitwise or. Overwriting it would make
    // MediaFileExpressionDataRelease free string literals.
    data->options = kMediaFileExpressionConstantStrings;
    data->usedFields = 0xFFFFFFFF;
    // Both arrays are asserted to have 29 entries, so one index serves for both.
    for (size_t i = 0; i < sizeof kAllFields / sizeof kAllFields[0]; ++i)
        data->*kAllFields[i] = kFieldNames[i];
    return data;
}

// Gives every field a fixed sample value for previews. "%# %t" yields "1 An Example Song", or "01
// An Example Song" with the two-digit option, as the total "11" is two characters wide.
MediaFileExpressionData* MediaFileExpressionDataInitExamples(MediaFileExpressionData* data)
{
    if (!data)
        return data;
    memset(data, 0, sizeof *data);
    data->options = kMediaFileExpressionConstantStrings;
    data->usedFields = 0xFFFFFFFF;
    data->album = kExampleAlbum;
    data->artist = kExampleArtist;
    data->bitRate = "192 kbps";
    data->bpm = "120";
    data->channels = "Joint Stereo";
    data->comment = "#1 on the Charts";
    data->composer = kExampleComposer;
    data->date = "2000:11:08 20:14:38";
    data->diskNumber = "1";
    data->encoder = "iTunes v4.0.1";
    data->filePath = kExampleFilePath;
    data->filename = kExampleFilename;
    data->filenameClean = kExampleTitle;
    data->genre = "Metal";
    data->grouping = "My favorite metal";
    data->kind = "MPEG-1, Layer III";
    data->title = kExampleTitle;
    data->totalDisks = "2";
    data->totalTracks = "11";
    data->trackNumber = "1";
    data->sampleRate = "44.1 kHz";
    data->size = "5.5 MB";
    data->tagVersion = "ID3v2.3";
    data->time = "3:58";
    data->year = "1992";
    data->isrc = "An ISRC";
    data->description = "An rokkin podcast!";
    data->albumArtist = kExampleAlbumArtist;
    // All other fields have text, so this shows up only after the caller clears one of them.
    data->replacement = "<empty>";
    return data;
}

OSStatus MediaFileExpressionDataInitForFile(MediaFileExpressionData* data, MediaFileRef ref)
{
    if (!data)
        return kParamErr;
    // Clearing comes before the check of ref, so the record can be released whatever this function
    // returns. Earlier contents are overwritten without being freed; a record in use must be
    // released first.
    memset(data, 0, sizeof *data);
    if (!ref)
        return kParamErr;
    // Leaves options at 0 and replacement at NULL. Set them before parsing if absent fields should
    // not end in kNotHandledErr; a replacement stored here is freed with the record and so must be
    // allocated.
    return FillFromFile(data, ref);
}

void MediaFileExpressionDataRelease(MediaFileExpressionData* data)
{
    if (!data)
        return;
    // The option decides ownership for the record as a whole, so constant and allocated texts must
    // not be mixed in one record.
    if (!(data->options & kMediaFileExpressionConstantStrings)) {
        for (FieldPointer field : kAllFields)
            free(const_cast<char*>(data->*field));
    }
    // Clears the pointers just freed, so a second release finds only NULL fields, which free
    // ignores.
    memset(data, 0, sizeof *data);
}

// ---------------------------------------------------------------------------
// The example file

OSStatus MediaFileCreateExample(MediaFileRef* outRef)
{
    if (!outRef)
        return kParamErr;
    // Zeroed memory leaves every member not set below at zero or NULL.
    auto* ref = static_cast<MediaFile*>(calloc(1, sizeof(MediaFile)));
    if (!ref)
        return kNoMemoryErr;
    // The file owns its path and frees it, so it needs a heap copy of the constant.
    ref->path = strdup(kExampleFilePath);
    if (!ref->path) {
        free(ref);
        return kNoMemoryErr;
    }
    ref->type = kMediaFileTypeMP3;
    OSStatus err = MP3NewTag(0, &ref->mp3);
    // Until the tag exists, the parts are freed by hand; later failures go through MediaFileClose.
    if (err) {
        free(ref->path);
        free(ref);
        return err;
    }
    // The texts match those of MediaFileExpressionDataInitExamples, so a change there has to be
    // repeated here. Numbers are given as text too, since all values go through
    // MediaFileSetString.
    static const struct {
        MediaFileDataID id;
        const char* text;
    } kValues[] = {
        {kMediaFileDataIDAlbum, kExampleAlbum},
        {kMediaFileDataIDArtist, kExampleArtist},
        {kMediaFileDataIDBPM, "120"},
        {kMediaFileDataIDComment, "#1 on the Charts"},
        {kMediaFileDataIDComposer, kExampleComposer},
        {kMediaFileDataIDDiskNumber, "1"},
        {kMediaFileDataIDEncodedBy, "iTunes v4.0.1"},
        {kMediaFileDataIDGenre, "Metal"},
        {kMediaFileDataIDGrouping, "My favorite metal"},
        {kMediaFileDataIDTitle, kExampleTitle},
        {kMediaFileDataIDTotalDisks, "2"},
        {kMediaFileDataIDTotalTracks, "11"},
        {kMediaFileDataIDTrackNumber, "1"},
        {kMediaFileDataIDYear, "1992"},
        {kMediaFileDataIDISRC, "An ISRC"},
        {kMediaFileDataIDDescription, "An rokkin podcast!"},
        {kMediaFileDataIDBandOrOrchestra, kExampleAlbumArtist},
    };
    for (const auto& value : kValues) {
        err = MediaFileSetString(ref, value.id, value.text);
        if (err) {
            // The caller never sees a half-filled file: this one is closed, and *outRef is written
            // only after all values are set.
            MediaFileClose(ref);
            return err;
        }
    }
    *outRef = ref;
    return 0;
}

// ---------------------------------------------------------------------------
// Populating

OSStatus MediaFileExpressionCharToID(char code, MediaFileDataID* outDataID)
{
    // Converted first so that bytes from 0x80 up compare as large values, above 'y', on platforms
    // where char is signed as well.
    unsigned char c = static_cast<unsigned char>(code);
    if (c < '#' || c > 'y')
        return kParamErr;
    CodeInfo info = LookUpCode(c);
    // Refuses unknown characters and also codes that expand but cannot be written, such as 'o' and
    // '%'.
    if (info.dataID == 0)
        return kParamErr;
    // The pointer may be NULL when the caller only wants to know whether the code can be written.
    if (outDataID)
        *outDataID = info.dataID;
    return 0;
}

// Takes the assignments of the template one at a time: the value is built into a text by the regex
// and then merged into the field. Since each is applied at once, an error in a later assignment
// leaves the earlier fields changed.
OSStatus MediaFilePopulateFromText(MediaFileRef ref, const char* text, int32_t textLength, Regex* regex,
                                   const char* templateText, MediaFileMergeOptions mergeOptions)
{
    if (!ref || !text || !regex || !templateText)
        return kParamErr;
    // -1 asks for the length to be measured. The limit given to strnlen keeps the result within
    // int32_t; any other negative length is refused.
    if (textLength == -1)
        textLength = int32_t(strnlen(text, INT32_MAX));
    if (textLength < 0)
        return kParamErr;

    const char* cursor = templateText;
    while (*cursor) {
        // Text between assignments has no meaning and is passed over up to the next "%".
        if (*cursor != '%') {
            ++cursor;
            continue;
        }
        Assignment assignment{};
        OSStatus err = ReadAssignment(&cursor, &assignment);
        if (err)
            return err;
        // The value is a slice of the template, so it is copied to get a terminator before
        // RegexBuild reads it.
        char* value = CopyBytes(assignment.value, assignment.valueLength);
        if (!value)
            return kNoMemoryErr;
        char* result = nullptr;
        err = RegexBuild(regex, text, uint32_t(textLength), value, &result);
        free(value);
        if (err)
            return err;
        err = MediaFileMergeText(ref, assignment.dataID, mergeOptions, result, -1);
        free(result);
        if (err)
            return err;
    }
    return 0;
}

OSStatus MediaFilePopulateFromTextSimple(MediaFileRef ref, const char* text, int32_t textLength, const char* pattern,
                                         uint32_t regexOptions, const char* templateText,
                                         MediaFileMergeOptions mergeOptions)
{
    // The remaining arguments are checked by MediaFilePopulateFromText, after the pattern has been
    // compiled.
    if (!pattern)
        return kParamErr;
    Regex* regex = nullptr;
    OSStatus err = RegexCreate(pattern, regexOptions, &regex);
    if (err)
        return err;
    err = MediaFilePopulateFromText(ref, text, textLength, regex, templateText, mergeOptions);
    // The regex lives for this one call and is released whether or not populating worked.
    RegexRelease(regex);
    return err;
}

// Each character of codes stands for one folder level, counted from 1, and "-" skips a level.
// "l-a" writes the name at level 1 to the album and the one at level 3 to the artist.
OSStatus MediaFilePopulateFromParentFolders(MediaFileRef ref, MediaFileMergeOptions mergeOptions, const char* codes)
{
    if (!ref || !codes)
        return kParamErr;
    // Overwriting is the only merge option accepted; any other bit is refused before a field is
    // touched.
    if (mergeOptions & ~kMediaFileMergeOverwrite)
        return kFlagErr;
    const char* path = MediaFileGetPath(ref);
    if (!path)
        return kPathErr;
    int32_t level = 1;
    // The level advances in the loop header, so it also counts the levels skipped with "-".
    for (const char* p = codes; *p; ++p, ++level) {
        if (*p == '-')
            continue;
        MediaFileDataID dataID = 0;
        OSStatus err = MediaFileExpressionCharToID(*p, &dataID);
        if (err)
            return err;
        const char* name = nullptr;
        uint32_t length = 0;
        err = FilePathGetNthParentName(path, level, &name, &length);
        // Also ends the loop when the lookup fails for a level. Fields written for earlier levels
        // keep their new values.
        if (err)
            return err;
        err = MediaFileMergeText(ref, dataID, mergeOptions, name, int32_t(length));
        if (err)
            return err;
    }
    return 0;
}
