// ID3v1 blocks and the genre table.
#include "tags/mp3/ID3v1.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdio_ext.h>
#include <unistd.h>

#include "tags/FailureCause.h"
#include "tags/MediaFile.h"
#include "tags/mp3/MP3Fields.h"
#include "utility/Numbers.h"
#include "utility/StdioFiles.h"
#include "utility/Strings.h"
#include "utility/Unicode.h"

namespace
{

// The genre names; the two sort orders are computed from them at compile time (plain
// byte comparison).
constexpr const char* kNames[kMP3GenreTableSize] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "Acapella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Afro-Punk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary C",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "JPop",
    "SynthPop",
};

// A strcmp that can run at compile time. The bytes are compared as unsigned so that the order does
// not depend on the signedness of char. A name that is the start of another sorts before it: "Pop"
// against "Pop-Folk" gives 0 - 45.
constexpr int ByteCompare(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return int(uint8_t(*a)) - int(uint8_t(*b));
}

// Insertion sort over indexes; the names stay where they are. Entry i of the result is the table
// index of the i-th name in byte order: entry 0 is 123 ("Acapella"), entry 1 is 34 ("Acid"). The
// indexes fit in a uint8_t as long as the table has no more than 256 names.
constexpr std::array<uint8_t, kMP3GenreTableSize> SortedToUnsorted()
{
    std::array<uint8_t, kMP3GenreTableSize> order{};
    for (uint32_t i = 0; i < kMP3GenreTableSize; ++i)
        order[i] = uint8_t(i);
    for (uint32_t i = 1; i < kMP3GenreTableSize; ++i)
        for (uint32_t j = i; j > 0 && ByteCompare(kNames[order[j - 1]], kNames[order[j]]) > 0; --j) {
            uint8_t t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    return order;
}

// Inverts the order above: if sorted position 0 holds index 123, entry 123 here is 0. Each index
// occurs once in the sorted order, so each entry gets written.
constexpr std::array<uint8_t, kMP3GenreTableSize> UnsortedToSorted()
{
    std::array<uint8_t, kMP3GenreTableSize> sorted = SortedToUnsorted();
    std::array<uint8_t, kMP3GenreTableSize> inverse{};
    for (uint32_t i = 0; i < kMP3GenreTableSize; ++i)
        inverse[sorted[i]] = uint8_t(i);
    return inverse;
}

constexpr auto kSortedToUnsorted = SortedToUnsorted();
constexpr auto kUnsortedToSorted = UnsortedToSorted();

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// A plain array cannot be initialised from another array or a std::array, so the elements are
// spelled out. The list runs from 0 to 147 and has to be changed together with kMP3GenreTableSize:
// with a larger size the new entries would silently be null or zero.
#define EXPAND_TABLE(a)                                                                                                \
    a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16],       \
        a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25], a[26], a[27], a[28], a[29], a[30], a[31],       \
        a[32], a[33], a[34], a[35], a[36], a[37], a[38], a[39], a[40], a[41], a[42], a[43], a[44], a[45], a[46],       \
        a[47], a[48], a[49], a[50], a[51], a[52], a[53], a[54], a[55], a[56], a[57], a[58], a[59], a[60], a[61],       \
        a[62], a[63], a[64], a[65], a[66], a[67], a[68], a[69], a[70], a[71], a[72], a[73], a[74], a[75], a[76],       \
        a[77], a[78], a[79], a[80], a[81], a[82], a[83], a[84], a[85], a[86], a[87], a[88], a[89], a[90], a[91],       \
        a[92], a[93], a[94], a[95], a[96], a[97], a[98], a[99], a[100], a[101], a[102], a[103], a[104], a[105],        \
        a[106], a[107], a[108], a[109], a[110], a[111], a[112], a[113], a[114], a[115], a[116], a[117], a[118],        \
        a[119], a[120], a[121], a[122], a[123], a[124], a[125], a[126], a[127], a[128], a[129], a[130], a[131],        \
        a[132], a[133], a[134], a[135], a[136], a[137], a[138], a[139], a[140], a[141], a[142], a[143], a[144],        \
        a[145], a[146], a[147]

const char* const kMP3GenreTable[kMP3GenreTableSize] = {EXPAND_TABLE(kNames)};
const uint8_t kMP3SortedToUnsortedGenreIndexTable[kMP3GenreTableSize] = {EXPAND_TABLE(kSortedToUnsorted)};
const uint8_t kMP3UnsortedToSortedGenreIndexTable[kMP3GenreTableSize] = {EXPAND_TABLE(kUnsortedToSorted)};

#undef EXPAND_TABLE

// The output is optional here and in the two conversions below, so a call without it just checks
// the range.
OSStatus MP3GenreIndexToString(uint32_t index, const char** outName)
{
    if (index >= kMP3GenreTableSize)
        return kRangeErr;
    if (outName)
        *outName = kMP3GenreTable[index];
    return kNoErr;
}

// Turns a position in the sorted list into a table index, for example 0 into 123.
// MP3GenreUnsortedToSortedIndex is its inverse.
OSStatus MP3GenreSortedToUnsortedIndex(uint32_t index, uint32_t* outIndex)
{
    if (index >= kMP3GenreTableSize)
        return kRangeErr;
    if (outIndex)
        *outIndex = kMP3SortedToUnsortedGenreIndexTable[index];
    return kNoErr;
}

OSStatus MP3GenreUnsortedToSortedIndex(uint32_t index, uint32_t* outIndex)
{
    if (index >= kMP3GenreTableSize)
        return kRangeErr;
    if (outIndex)
        *outIndex = kMP3UnsortedToSortedGenreIndexTable[index];
    return kNoErr;
}

// Recognises a reference in parentheses or a table name in any case. The outcome is told by the
// index alone: a table index, kMP3GenreIndexEmpty for null or blank text, or
// kMP3GenreIndexNotTable. The return value is kNoErr throughout.
OSStatus MP3GenreStringToIndex(const char* text, int32_t* outIndex)
{
    int32_t index = kMP3GenreIndexNotTable;
    const char* p = text ? text : "";
    while (IsWhite(*p))
        ++p;
    if (!*p) {
        index = kMP3GenreIndexEmpty;
    } else {
        // Only the digits behind "(" count, so "(17)" and "(17)Rock" both give 17. A parenthesis
        // without a digit goes on to the comparison of names.
        if (p[0] == '(' && p[1] >= '0' && p[1] <= '9') {
            uint32_t n = 0;
            // Stopping once n has left the table keeps a long run of digits from overflowing:
            // "(99999)" ends at 999. Such a number is not taken, and the text is then compared
            // with the names.
            for (const char* d = p + 1; *d >= '0' && *d <= '9' && n < kMP3GenreTableSize; ++d)
                n = n * 10 + uint32_t(*d - '0');
            if (n < kMP3GenreTableSize)
                index = int32_t(n);
        }
        if (index == kMP3GenreIndexNotTable) {
            for (uint32_t i = 0; i < kMP3GenreTableSize; ++i)
                if (korvane::stricmp(text, kMP3GenreTable[i]) == 0) {
                    index = int32_t(i);
                    break;
                }
        }
    }
    if (outIndex)
        *outIndex = index;
    return kNoErr;
}

// Gives the genre as index, as text or both. Fails only where the frame cannot be read or memory
// runs out; a text that is no table genre is a success with kMP3GenreIndexNotTable. Called without
// outputs, it tests for the frame, as ReadID3v1 does.
OSStatus MP3CopyGenre(const MP3Tag* tag, uint32_t options, int32_t* outIndex, char** outText)
{
    char* text = nullptr;
    OSStatus err = MP3CopyString(tag, MP3FrameCode("TCON"), &text);
    if (err)
        return err;
    int32_t index = kMP3GenreIndexNotTable;
    MP3GenreStringToIndex(text, &index);
    if (index == kMP3GenreIndexNotTable) {
        // ID3v2.4 refers to a table genre by its bare number ("17").
        const char* p = text;
        while (IsWhite(*p))
            ++p;
        uint32_t n = 0, digits = 0;
        for (; *p >= '0' && *p <= '9' && n < kMP3GenreTableSize; ++p, ++digits)
            n = n * 10 + uint32_t(*p - '0');
        while (IsWhite(*p))
            ++p;
        // The whole text must be the number, apart from blanks around it. "17" becomes index 17,
        // but "80s" stays a text of its own instead of turning into genre 80.
        if (digits && !*p && n < kMP3GenreTableSize)
            index = int32_t(n);
    }
    if (outText) {
        // A table genre comes back under its table name, so "(17)" reads as "Rock", unless the
        // option asks for the text of the frame. The caller gets an allocated copy either way and
        // frees it.
        if (index >= 0 && !(options & kMP3GenreOptionFrameText)) {
            char* name = strdup(kMP3GenreTable[index]);
            if (!name) {
                free(text);
                return kNoMemoryErr;
            }
            free(text);
            text = name;
        }
        *outText = text;
    } else {
        free(text);
    }
    if (outIndex)
        *outIndex = index;
    return kNoErr;
}

// The index decides what is written: kMP3GenreIndexEmpty removes the frame, kMP3GenreIndexNotTable
// takes the text, and a table index is written as a reference unless kMP3GenreOptionTextAsGiven
// asks for plain text.
OSStatus MP3SetGenre(MP3Tag* tag, uint32_t options, int32_t index, const char* text)
{
    if (!tag)
        return kParamErr;
    const OSType kTCON = MP3FrameCode("TCON");
    char numbered[16];
    const char* value = nullptr;
    if (index == kMP3GenreIndexEmpty) {
        MP3RemoveTagFrame(tag, kTCON);
        return kNoErr;
    }
    if (index == kMP3GenreIndexNotTable) {
        if (!text)
            return kParamErr;
        int32_t found = kMP3GenreIndexNotTable;
        // A text that names a table genre is stored as its reference: "rock" becomes "(17)", the
        // form MP3GenreStringToIndex reads back. Blank text yields a negative index as well and is
        // passed on as it is.
        MP3GenreStringToIndex(text, &found);
        if (found >= 0) {
            snprintf(numbered, sizeof numbered, "(%d)", int(found));
            value = numbered;
        } else {
            value = text;
        }
    } else if (!(options & kMP3GenreOptionTextAsGiven)) {
        if (index < 0 || uint32_t(index) >= kMP3GenreTableSize)
            return kParamErr;
        snprintf(numbered, sizeof numbered, "(%d)", int(index));
        value = numbered;
    } else if (text) {
        // With kMP3GenreOptionTextAsGiven the text wins and the index is not checked; the index
        // counts only when there is no text, and then gives the table name.
        value = text;
    } else {
        if (index < 0 || uint32_t(index) >= kMP3GenreTableSize)
            return kRangeErr;
        value = kMP3GenreTable[index];
    }
    return MP3SetString(tag, kTCON, value, -1);
}

// ---------------------------------------------------------------------------------------
// The ID3v1 block

namespace korvane::mp3
{

namespace
{

// A field's text: up to its first zero byte, trailing blanks removed, as UTF-8.
OSStatus FieldText(const uint8_t* field, uint32_t size, char** outText)
{
    // A field filled to its end has no zero byte, so the scan is bounded by size. Blanks are
    // trimmed after that, as some writers pad with them: "Abc" and 27 blanks gives "Abc".
    uint32_t n = 0;
    while (n < size && field[n])
        ++n;
    while (n > 0 && field[n - 1] == ' ')
        --n;
    return Latin1toUTF8(field, n, outText, nullptr);
}

// The leading decimal number of a text, -1 when it has none.
int32_t LeadingNumber(const char* text)
{
    if (!text)
        return -1;
    const char* p = text;
    while (IsWhite(*p))
        ++p;
    // A sign is allowed as long as a digit follows, so "-12" gives -12. "2004-05-01" gives 2004,
    // which is how BuildID3v1 gets the year out of a TDRC timestamp.
    if (*p == '-' || *p == '+')
        ++p;
    if (*p < '0' || *p > '9')
        return -1;
    return int32_t(strtol(text, nullptr, 10));
}

} // namespace

bool FileHasID3v1(FILE* file, int64_t* outFileSize)
{
    korvane::mp3::MP3Input input(file);
    return FileHasID3v1(input, outFileSize);
}

bool FileHasID3v1(korvane::mp3::MP3Input& input, int64_t* outFileSize)
{
    // A read-only stream is read beside its buffer; an update stream seeks and reads through
    // stdio, which orders its reads and writes.
    int64_t size = 0;
    if (input.size(&size) != kNoErr)
        return false;
    // The size is reported before the mark is looked at, so a caller gets it for a file without a
    // block too.
    if (outFileSize)
        *outFileSize = size;
    if (size < 128)
        return false;
    // The whole block is read, not its mark alone: the writer replaces it, and a block the disk
    // does not give whole is not one to write over (the input keeps the failure).
    char block[128];
    if (!input.readAt(size - 128, block, sizeof block))
        return false;
    return memcmp(block, "TAG", 3) == 0;
}

// Merges an ID3v1 block into the tag, taken from the end of the file or, without one, from the
// last 128 bytes of the block given. kMismatchErr means that the 128 bytes were read but do not
// start with "TAG"; the tag is unchanged then.
OSStatus ReadID3v1(MP3Tag* tag, korvane::mp3::MP3Input* file, const uint8_t* block, uint64_t blockSize,
                   ID3v1MergeMode mode)
{
    uint8_t v1[128];
    if (file) {
        // A read-only input is the one the tag was just opened from: the stamp's fstat of
        // it gives its size.
        int64_t size = tag->fileStamp.size;
        OSStatus err = tag->fileStamp.valid && file->readOnly() ? kNoErr : file->size(&size);
        if (err)
            return err;
        if (size < 128)
            return kReadErr;
        if (!file->readAt(size - 128, v1, sizeof v1))
            return kReadErr;
    } else {
        if (!block || blockSize < 128)
            return kReadErr;
        memcpy(v1, block + blockSize - 128, 128);
    }
    if (memcmp(v1, "TAG", 3) != 0)
        return kMismatchErr;

    // These start out null so that the frees below hold wherever the chain of conversions stops.
    // Each step runs only if the one before it succeeded, and the texts are looked at only when
    // all four are there.
    char* title = nullptr;
    char* artist = nullptr;
    char* album = nullptr;
    char* comment = nullptr;
    OSStatus err = FieldText(v1 + 3, 30, &title);
    if (!err)
        err = FieldText(v1 + 33, 30, &artist);
    if (!err)
        err = FieldText(v1 + 63, 30, &album);
    // Only 28 bytes are taken as comment, because the last two of its 30 may hold the track
    // number.
    if (!err)
        err = FieldText(v1 + 97, 28, &comment);
    const int32_t year = TextToInt32(reinterpret_cast<const char*>(v1 + 93), 4, 10);
    // ID3v1.1 is told by a zero in byte 125 followed by a non-zero track in byte 126. With a zero
    // track the block counts as ID3v1.0.
    const bool v11 = v1[125] == 0 && v1[126] != 0;
    const int32_t track = v11 ? v1[126] : 0;
    const uint32_t genre = v1[127];

    const bool overwrite = mode == kID3v1Overwrite;
    // The pattern for the fields below: an empty field in the block never replaces anything, and
    // unless the mode is overwrite a field is set only if its getter fails, meaning the tag has no
    // such value. The getters are called without outputs purely for that test.
    if (!err && title[0] && (overwrite || MP3CopyString(tag, MP3FrameCode("TIT2"), nullptr) != kNoErr))
        err = MP3SetString(tag, MP3FrameCode("TIT2"), title, -1);
    if (!err && artist[0] && (overwrite || MP3CopyArtist(tag, nullptr) != kNoErr))
        err = MP3SetString(tag, MP3FrameCode("TPE1"), artist, -1);
    if (!err && album[0] && (overwrite || !FindFrame(tag, MP3FrameCode("TALB"))))
        err = MP3SetString(tag, MP3FrameCode("TALB"), album, -1);
    // A year field with a sign ("-123") is no year an ID3v2 tag can hold: it is not taken.
    if (!err && year > 0 && (overwrite || MP3GetYear(tag, nullptr) != kNoErr))
        err = MP3SetYear(tag, year);
    if (!err && comment[0] && (overwrite || MP3CopyComment(tag, nullptr) != kNoErr))
        err = MP3SetComment(tag, comment);
    if (!err && track != 0 && (overwrite || MP3GetTrackInfo(tag, nullptr, nullptr) != kNoErr))
        err = MP3SetTrackInfo(tag, track, -1);
    // Genre bytes beyond the table are passed over, which includes the 253 to 255 that GenreByte
    // writes for genres it cannot express.
    if (!err && genre < kMP3GenreTableSize && (overwrite || MP3CopyGenre(tag, 0, nullptr, nullptr) != kNoErr))
        err = MP3SetGenre(tag, 0, int32_t(genre), nullptr);
    free(title);
    free(artist);
    free(album);
    free(comment);
    if (err)
        return err;
    // Recorded only after the whole merge has succeeded: 0x11 for a block with a track number,
    // 0x10 for one without.
    tag->id3v1Version = v11 ? 0x11 : 0x10;
    return kNoErr;
}

namespace
{

// Has a name because ID3v1FieldsFit tests for it: this value means a genre text is lost in the
// block, whereas 253 and 255 stand for no genre at all.
constexpr uint8_t kGenreByteNotTable = 254;

// The genre byte: the table index of the TCON frame's text; 255 for an empty text, 254 for a
// text that is no table genre, 253 without a TCON frame.
uint8_t GenreByte(const MP3Tag* tag)
{
    int32_t genre = 0;
    if (MP3CopyGenre(tag, 0, &genre, nullptr) != kNoErr)
        return 253;
    if (genre == kMP3GenreIndexEmpty)
        return 255;
    if (genre == kMP3GenreIndexNotTable)
        return kGenreByteNotTable;
    // What is left is a table index of at most 147, so it cannot be mistaken for one of the three
    // special values.
    return uint8_t(genre);
}

} // namespace

// Fills the block from the tag's frames and reports no error: whatever is missing or cannot be
// converted stays zero. Characters outside Latin-1 and text beyond a field's width are lost;
// ID3v1FieldsFit tells beforehand whether that would happen.
void BuildID3v1(const MP3Tag* tag, uint32_t options, uint8_t out[128])
{
    memset(out, 0, 128);
    memcpy(out, "TAG", 3);

    // Takes over the text and frees it, also when the conversion fails. A text that fills the
    // field is stored without a terminating zero, which FieldText allows for when reading.
    auto put = [](uint8_t* field, uint32_t size, char* text) {
        if (!text)
            return;
        char* latin1 = nullptr;
        uint32_t length = 0;
        if (UTF8toLatin1(text, kUnicodeLengthMeasure, kUnicodeAllowLoss, &latin1, &length) == kNoErr) {
            memcpy(field, latin1, length < size ? length : size);
            free(latin1);
        }
        free(text);
    };
    char* text = nullptr;
    if (MP3CopyString(tag, MP3FrameCode("TIT2"), &text) == kNoErr)
        put(out + 3, 30, text);
    text = nullptr;
    if (MP3CopyArtist(tag, &text) == kNoErr)
        put(out + 33, 30, text);
    text = nullptr;
    if (MP3CopyString(tag, MP3FrameCode("TALB"), &text) == kNoErr)
        put(out + 63, 30, text);
    text = nullptr;
    // Stops at 28 bytes, so the comment ends before byte 125. That byte stays zero, as the ID3v1.1
    // track number behind it requires.
    if (MP3CopyComment(tag, &text) == kNoErr)
        put(out + 97, 28, text);

    // TDRC is asked first, and TYER only if that gave no number. The -1 stands for none, since
    // LeadingNumber returns the same for a text without digits.
    int32_t year = -1;
    text = nullptr;
    if (MP3CopyString(tag, MP3FrameCode("TDRC"), &text) == kNoErr)
        year = LeadingNumber(text);
    free(text);
    text = nullptr;
    if (year < 0 && MP3CopyString(tag, MP3FrameCode("TYER"), &text) == kNoErr)
        year = LeadingNumber(text);
    free(text);
    // Without a year the four bytes stay zero: readers take a "0" there for the year 0.
    if (year > 0) {
        char digits[16];
        int n = snprintf(digits, sizeof digits, "%d", int(year));
        // No more than the four bytes of the field are copied, without the terminator of snprintf.
        // A shorter year such as 800 leaves the last byte zero.
        memcpy(out + 93, digits, n < 4 ? size_t(n) : 4);
    }

    // Byte 126 holds tracks 1 to 255; any other number would read as another track.
    int32_t track = 0;
    if ((options & kMediaFileUpdateID3v11) && MP3GetTrackInfo(tag, &track, nullptr) == kNoErr && track >= 1 &&
        track <= 255)
        out[126] = uint8_t(track);

    out[127] = GenreByte(tag);
}

// Tells whether title, artist, album, comment and genre survive in an ID3v1 block without loss. A
// missing frame fits; year and track are not looked at.
bool ID3v1FieldsFit(const MP3Tag* tag)
{
    if (GenreByte(tag) == kGenreByteNotTable)
        return false;
    auto fits = [](char* text, uint32_t size) {
        if (!text)
            return true;
        char* latin1 = nullptr;
        uint32_t length = 0;
        // Unlike BuildID3v1 this converts without kUnicodeAllowLoss, so a character outside
        // Latin-1 makes the text unfit. The length is measured after the conversion, in Latin-1
        // bytes and not in UTF-8 bytes.
        const bool ok = UTF8toLatin1(text, kUnicodeLengthMeasure, 0, &latin1, &length) == kNoErr && length <= size;
        free(latin1);
        free(text);
        return ok;
    };
    char* text = nullptr;
    bool ok = MP3CopyString(tag, MP3FrameCode("TIT2"), &text) != kNoErr || fits(text, 30);
    text = nullptr;
    // The check stands left of "&& ok" so that it runs even after an earlier field has failed:
    // `fits` also frees the text it is given, and skipping it would leak that text.
    ok = (MP3CopyArtist(tag, &text) != kNoErr || fits(text, 30)) && ok;
    text = nullptr;
    ok = (MP3CopyString(tag, MP3FrameCode("TALB"), &text) != kNoErr || fits(text, 30)) && ok;
    text = nullptr;
    ok = (MP3CopyComment(tag, &text) != kNoErr || fits(text, 28)) && ok;
    return ok;
}

// Replaces the block at the end of the file or appends one. The file must be open for reading as
// well as writing, because the existing block is looked for first.
OSStatus WriteID3v1(const MP3Tag* tag, FILE* file, uint32_t options)
{
    uint8_t block[128];
    BuildID3v1(tag, options, block);
    int64_t size = 0;
    korvane::mp3::MP3Input input(file);
    const bool has = FileHasID3v1(input, &size);
    // A block the disk failed to read may be one: another is never appended behind it.
    if (input.failed())
        return korvane::tags::NoteReadFailure(input.readFailure(), kReadErr);
    if (!has) {
        // The answer "no block" may also come from a size that could not be determined, which
        // leaves `size` at 0. Asking again here makes sure that the append position is the real
        // end of the file.
        OSStatus err = fgetsize(file, &size);
        if (err)
            return err;
    }
    // In a file of 1000 bytes an existing block is overwritten at 872 and the size stays the same;
    // without one the block goes to 1000 and the file grows to 1128. The seek is also what stdio
    // demands between reading and writing on one stream.
    if (fseeko(file, has ? size - 128 : size, SEEK_SET) != 0)
        return -1;
    // Flushed right away so that a full disk shows up as kWriteErr here and not at some later call
    // on the stream.
    if (fwrite(block, 1, 128, file) != 128 || fflush(file) != 0)
        return kWriteErr;
    return kNoErr;
}

} // namespace korvane::mp3
