// MP4 item atoms: the known items of moov.udta.meta.ilst, their `data` atoms and the
// genre kept either as a number (gnre) or as text ((c)gen).

#include "tags/mp4/MP4File.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "tags/mp3/ID3v1.h"
#include "utility/Buffers.h"
#include "utility/Strings.h"

namespace
{

// Reads and edits the iTunes-style item atoms of an open file's atom tree in memory. A slot number
// leads to an item's `data` atom through the file's slot array, and the table below gives the
// slot's type and path. Getters check that atom, step over its 8 leading bytes and unpack or copy
// the rest; setters all end in MP4AtomSetData, which builds a new payload, creates missing atoms
// on the way and then swaps the payload in. Nothing here writes to disk: changes stay in the tree
// until MP4FileWrite. Genre needs the most care, since two slots can hold it.
struct ItemInfo {
    uint32_t type;
    const char* path;
};

// The code must be a string literal: it is joined to the path prefix and also passed to MP4FourCC,
// which accepts exactly four characters plus the terminator. "trkn" gives 0x74726B6E and
// ".moov.udta.meta.ilst.+trkn". The entries split "\xA9" from the letters because a hex escape
// takes in every hex digit that follows, so "\xA9" "ART" written as one literal would swallow the
// A.
#define MP4_ITEM(code)                                                                                                 \
    {                                                                                                                  \
        MP4FourCC(code), ".moov.udta.meta.ilst.+" code                                                                 \
    }

// In slot order.
const ItemInfo kItems[kMP4SlotCount] = {
    MP4_ITEM("\xA9"
             "nam"),
    MP4_ITEM("\xA9"
             "ART"),
    MP4_ITEM("\xA9"
             "wrt"),
    MP4_ITEM("\xA9"
             "alb"),
    MP4_ITEM("aART"),
    MP4_ITEM("\xA9"
             "day"),
    MP4_ITEM("\xA9"
             "too"),
    MP4_ITEM("\xA9"
             "cmt"),
    MP4_ITEM("\xA9"
             "gen"),
    MP4_ITEM("\xA9"
             "grp"),
    MP4_ITEM("\xA9"
             "lyr"),
    MP4_ITEM("trkn"),
    MP4_ITEM("disk"),
    MP4_ITEM("gnre"),
    MP4_ITEM("cpil"),
    MP4_ITEM("tmpo"),
    MP4_ITEM("covr"),
    MP4_ITEM("desc"),
    MP4_ITEM("tvnn"),
    MP4_ITEM("tvsh"),
    MP4_ITEM("tven"),
    MP4_ITEM("tvsn"),
    MP4_ITEM("stik"),
};

#undef MP4_ITEM

// Type codes of `data` atoms.
enum : uint32_t {
    // Written for trkn, disk, gnre and tvsn, whose layout follows from the item type. The getters
    // here do not look at the type code; they rely on the slot alone.
    kDataTypeImplicit = 0,
    kDataTypeUTF8 = 1,
    kDataTypeJPEG = 13,
    kDataTypePNG = 14,
    // Written for tmpo (two bytes) and for cpil and stik (one byte each); the payload length tells
    // the width.
    kDataTypeInteger = 21,
    kDataTypeBMP = 27,
};

// The handler a metadata `meta` atom carries in front of `ilst`: version and flags,
// pre-defined 0, handler type 'mdir', manufacturer 'appl', two reserved words and an
// empty name.
const uint8_t kMetadataHandler[25] = {0, 0, 0, 0, 0, 0, 0, 0, 'm', 'd', 'i', 'r', 'a', 'p', 'p', 'l', 0};

// A null file, a slot out of range and an item the file lacks all give null, so the getters report
// kNotFoundErr for each of them.
MP4Atom* SlotAtom(MP4File* file, int32_t slot)
{
    if (!file || slot < 0 || slot >= kMP4SlotCount)
        return nullptr;
    return file->slots[slot];
}

// Links an atom as the last sibling, at the top level when parent is null. MP4AtomCreate records
// the parent but does not link, so a created atom belongs to no list until it passes through here.
// The atom must not be in a list already, because its next pointer is cleared.
void AppendChild(MP4File* file, MP4Atom* parent, MP4Atom* atom)
{
    MP4Atom** link = parent ? &parent->firstChild : &file->firstAtom;
    while (*link)
        link = &(*link)->next;
    *link = atom;
    atom->next = nullptr;
    atom->parent = parent;
}

// Walks an item path from the top level, creating what is missing; the last
// component's atom through outItem.
OSStatus FindOrCreatePath(MP4File* file, const char* path, MP4Atom** outItem)
{
    if (!path)
        return kParamErr;
    const char* p = path;
    if (*p == '.')
        ++p;
    MP4Atom* parent = nullptr;
    for (;;) {
        // The '+' in front of the item code is merely skipped: an existing item of that type is
        // reused, not doubled.
        if (*p == '+')
            ++p;
        size_t length = 0;
        while (p[length] && p[length] != '.')
            ++length;
        // Each component must be four bytes, the (c) sign counting as the single byte 0xA9. An
        // empty component, as from a doubled or trailing '.', has length 0 and ends here too.
        if (length != 4)
            return kSizeErr;
        uint32_t type = (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) |
                        (uint32_t(uint8_t(p[2])) << 8) | uint32_t(uint8_t(p[3]));
        // The first sibling of the type wins, so with duplicates the later ones are left alone.
        MP4Atom* found = parent ? parent->firstChild : file->firstAtom;
        while (found && found->type != type)
            found = found->next;
        if (!found) {
            OSStatus err = MP4AtomCreate(type, parent, nullptr, 0, &found);
            if (err)
                return err;
            AppendChild(file, parent, found);
            if (type == MP4FourCC("ilst")) {
                // The file keeps a direct pointer to the item list, which has to follow when the
                // list is created here.
                file->ilst = found;
            } else if (type == MP4FourCC("meta")) {
                // Players look for the metadata handler before they read the list.
                MP4Atom* handler = nullptr;
                // Added while `meta` is still empty: `ilst` is appended in the next round of the
                // loop, so the handler comes first among the children.
                err = MP4AtomCreate(MP4FourCC("hdlr"), found, kMetadataHandler, sizeof kMetadataHandler, &handler);
                if (err)
                    return err;
                AppendChild(file, found, handler);
            }
        }
        // Go one level down: the atom just found or created is where the next component is looked
        // up, and after the last component it is the result.
        parent = found;
        p += 4;
        if (*p == '\0')
            break;
        ++p; // the '.'
    }
    *outItem = parent;
    return 0;
}

// The value bytes of a slot's data atom (behind the 8-byte version/type/locale).
OSStatus SlotValue(MP4File* file, int32_t slot, const uint8_t** outValue, uint32_t* outLength)
{
    MP4Atom* atom = SlotAtom(file, slot);
    if (!atom)
        return kNotFoundErr;
    // Guarantees the 8 leading bytes, so callers may subtract 8 from the length. The pointer
    // handed out starts at the version byte, not behind it; each caller steps over those bytes
    // itself, with "n" and 8u or by adding 8. It points into the atom and goes stale once a setter
    // replaces the payload.
    if (!atom->data || atom->dataLength < 8)
        return kSizeErr;
    *outValue = atom->data;
    *outLength = uint32_t(atom->dataLength);
    return 0;
}

// Shared by trkn and disk; the caller's format must begin with "n" for the 8 leading bytes. The
// outputs are written only on success, and either may be null.
OSStatus GetPair(MP4File* file, int32_t slot, const char* format, int32_t* outFirst, int32_t* outSecond)
{
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    OSStatus err = SlotValue(file, slot, &value, &length);
    if (err)
        return err;
    // trkn holds a trailing 16-bit value after the pair ("nhhhh"), disk does not ("nhhh").
    uint16_t first = 0, second = 0;
    // The null pointers drop the 8 leading bytes, the unused 16-bit value before the pair and the
    // one after it. Value bytes 00 00 00 03 00 0C 00 00 give first 3 and second 12. With "nhhh"
    // the last argument has no format letter and is ignored.
    err = Unpack(value, length, format, 8u, static_cast<const uint8_t**>(nullptr), static_cast<uint16_t*>(nullptr),
                 &first, &second, static_cast<uint16_t*>(nullptr));
    if (err)
        return err;
    if (outFirst)
        *outFirst = first;
    if (outSecond)
        *outSecond = second;
    return 0;
}

// Here the format describes only the value, without the "n" that GetPair needs, because
// MP4AtomSetData puts the 8 leading bytes in front itself.
OSStatus SetPair(MP4File* file, int32_t slot, const char* format, int32_t first, int32_t second)
{
    // Both numbers are stored in 16 bits, so 65535 is the largest that fits. Negative numbers pass
    // this test because they mean "keep".
    if (first > 0xFFFF || second > 0xFFFF)
        return kRangeErr;
    if (first < 0 || second < 0) {
        int32_t presentFirst = 0, presentSecond = 0;
        // Any failure to read the old pair, a missing item included, counts as 0 and 0. With 2 of
        // 12 stored, a call with 3 and -1 writes 3 of 12; with nothing stored it writes 3 of 0.
        if (GetPair(file, slot, slot == kMP4SlotTrack ? "nhhhh" : "nhhh", &presentFirst, &presentSecond) != 0)
            presentFirst = presentSecond = 0;
        if (first < 0)
            first = presentFirst;
        if (second < 0)
            second = presentSecond;
    }
    // The argument count has to match the format: four values for "hhhh", three for "hhh". A
    // variadic call gets no help from the compiler here.
    if (slot == kMP4SlotTrack)
        return MP4AtomSetData(file, slot, kItems[slot].path, 0, kDataTypeImplicit, format, 0, first, second, 0);
    return MP4AtomSetData(file, slot, kItems[slot].path, 0, kDataTypeImplicit, format, 0, first, second);
}

// Releases a slot's whole item atom (the parent of its data atom) and clears the slot.
void RemoveItem(MP4File* file, int32_t slot)
{
    MP4Atom* data = file->slots[slot];
    if (!data)
        return;
    // Cleared before the release so that the slot does not point at freed memory. Releasing the
    // parent takes the item's other children along too; releasing only the `data` atom would leave
    // an empty item in the list.
    file->slots[slot] = nullptr;
    MP4AtomRelease(data->parent ? data->parent : data);
}

// Two parallel arrays: position i of both describes the same genre, once as its name and once as
// its index in the unsorted table.
struct GenreTables {
    const char* sorted[kMP4GenreCount];
    uint8_t sortedToUnsorted[kMP4GenreCount];
};

// Builds the sorted tables on the first call and keeps them. As a function-local static they are
// ready whenever an initializer asks for them, which the two global tables below do.
const GenreTables& Genres()
{
    static const GenreTables tables = [] {
        GenreTables t{};
        uint8_t order[kMP4GenreCount];
        for (uint32_t i = 0; i < kMP4GenreCount; ++i)
            order[i] = uint8_t(i);
        // Sorts indexes rather than names, so that the way back to the genre number is kept; 126
        // entries fit a byte. The comparison must stay the same as in MP4GenreCompare, or the
        // binary search in MP4FileSetGenre would miss names. Names that compare equal keep their
        // table order.
        std::stable_sort(order, order + kMP4GenreCount, [](uint8_t a, uint8_t b) {
            return korvane::stricmp(kMP3GenreTable[a], kMP3GenreTable[b]) < 0;
        });
        for (uint32_t i = 0; i < kMP4GenreCount; ++i) {
            t.sortedToUnsorted[i] = order[i];
            t.sorted[i] = kMP3GenreTable[order[i]];
        }
        return t;
    }();
    return tables;
}

} // namespace

// ---------------------------------------------------------------------------

uint32_t MP4SlotItemType(int32_t slot)
{
    return slot >= 0 && slot < kMP4SlotCount ? kItems[slot].type : 0;
}

// Compares against each slot's type in turn; the types in the table are all different, so at most
// one slot matches.
int32_t MP4ItemTypeSlot(uint32_t type)
{
    for (int32_t slot = 0; slot < kMP4SlotCount; ++slot)
        if (kItems[slot].type == type)
            return slot;
    return kMP4SlotNone;
}

const char* MP4SlotItemPath(int32_t slot)
{
    return slot >= 0 && slot < kMP4SlotCount ? kItems[slot].path : nullptr;
}

// The tables are filled before main() from the ID3 genre table, which is a constant.
#define EXPAND_GENRES(a)                                                                                               \
    a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15],              \
        a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25], a[26], a[27], a[28], a[29],              \
        a[30], a[31], a[32], a[33], a[34], a[35], a[36], a[37], a[38], a[39], a[40], a[41], a[42], a[43],              \
        a[44], a[45], a[46], a[47], a[48], a[49], a[50], a[51], a[52], a[53], a[54], a[55], a[56], a[57],              \
        a[58], a[59], a[60], a[61], a[62], a[63], a[64], a[65], a[66], a[67], a[68], a[69], a[70], a[71],              \
        a[72], a[73], a[74], a[75], a[76], a[77], a[78], a[79], a[80], a[81], a[82], a[83], a[84], a[85],              \
        a[86], a[87], a[88], a[89], a[90], a[91], a[92], a[93], a[94], a[95], a[96], a[97], a[98], a[99],              \
        a[100], a[101], a[102], a[103], a[104], a[105], a[106], a[107], a[108], a[109], a[110], a[111], a[112],        \
        a[113], a[114], a[115], a[116], a[117], a[118], a[119], a[120], a[121], a[122], a[123], a[124], a[125]

// EXPAND_GENRES lists the elements 0 to 125 one by one, since an array cannot be initialized from
// another array. It has to change together with kMP4GenreCount: with too few elements the tail
// would be null pointers or zeros, with too many the build fails.
const char* const kMP4GenreTable[kMP4GenreCount] = {EXPAND_GENRES(kMP3GenreTable)};
const char* const kMP4GenreTableSorted[kMP4GenreCount] = {EXPAND_GENRES(Genres().sorted)};
const uint8_t kMP4GenreTableSortedToUnsortedIndexes[kMP4GenreCount] = {EXPAND_GENRES(Genres().sortedToUnsorted)};

#undef EXPAND_GENRES

// The arguments point at the name pointers, not at the characters, as bsearch passes them for an
// array of strings. The key therefore has to be handed over as the address of a pointer.
int MP4GenreCompare(const void* a, const void* b)
{
    return korvane::stricmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

// ---------------------------------------------------------------------------
// Readers

OSStatus MP4FileCopyString(MP4File* file, MP4Atom* dataAtom, char** outText)
{
    (void)file;
    if (!dataAtom)
        return kNotFoundErr;
    if (!dataAtom->data || dataAtom->dataLength < 8)
        return kSizeErr;
    // Without outText the call only tells whether the item is there and long enough.
    if (!outText)
        return 0;
    // The stored text has no terminator, so one byte is added for it. A payload of exactly 8 bytes
    // gives an empty string, not an error. The caller releases the copy with free.
    size_t length = size_t(dataAtom->dataLength - 8);
    char* text = static_cast<char*>(malloc(length + 1));
    if (!text)
        return kNoMemoryErr;
    memcpy(text, dataAtom->data + 8, length);
    text[length] = '\0';
    *outText = text;
    return 0;
}

OSStatus MP4FileGetTrackInfo(MP4File* file, int32_t* outTrack, int32_t* outTotal)
{
    return GetPair(file, kMP4SlotTrack, "nhhhh", outTrack, outTotal);
}

OSStatus MP4FileGetDiskInfo(MP4File* file, int32_t* outDisk, int32_t* outTotal)
{
    return GetPair(file, kMP4SlotDisk, "nhhh", outDisk, outTotal);
}

// Reads an unsigned 16-bit value behind the 8 leading bytes, for gnre and tmpo. The output stays
// untouched on failure.
static OSStatus GetShort(MP4File* file, int32_t slot, int32_t* outValue)
{
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    OSStatus err = SlotValue(file, slot, &value, &length);
    if (err)
        return err;
    uint16_t number = 0;
    err = Unpack(value, length, "nh", 8u, static_cast<const uint8_t**>(nullptr), &number);
    if (!err && outValue)
        *outValue = number;
    return err;
}

static OSStatus GetByte(MP4File* file, int32_t slot, uint8_t* outValue)
{
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    OSStatus err = SlotValue(file, slot, &value, &length);
    if (err)
        return err;
    uint8_t byte = 0;
    err = Unpack(value, length, "nb", 8u, static_cast<const uint8_t**>(nullptr), &byte);
    if (!err && outValue)
        *outValue = byte;
    return err;
}

OSStatus MP4FileGetGenreIndex(MP4File* file, int32_t* outValue)
{
    return GetShort(file, kMP4SlotGenre, outValue);
}

OSStatus MP4FileGetTempo(MP4File* file, int32_t* outValue)
{
    return GetShort(file, kMP4SlotTempo, outValue);
}

OSStatus MP4FileGetCompilation(MP4File* file, uint8_t* outFlag)
{
    uint8_t byte = 0;
    OSStatus err = GetByte(file, kMP4SlotCompilation, &byte);
    // Any nonzero byte counts as set, so callers get 0 or 1 whatever the file holds.
    if (!err && outFlag)
        *outFlag = byte != 0 ? 1 : 0;
    return err;
}

OSStatus MP4FileGetVideoKind(MP4File* file, uint8_t* outKind)
{
    return GetByte(file, kMP4SlotVideoKind, outKind);
}

OSStatus MP4FileGetTVSeason(MP4File* file, uint32_t* outSeason)
{
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    OSStatus err = SlotValue(file, kMP4SlotTVSeason, &value, &length);
    if (err)
        return err;
    uint32_t season = 0;
    // The season is a 32-bit value, unlike the 16-bit track and disk numbers, so it has a format
    // of its own.
    err = Unpack(value, length, "nw", 8u, static_cast<const uint8_t**>(nullptr), &season);
    if (!err && outSeason)
        *outSeason = season;
    return err;
}

OSStatus MP4FileCopyCoverArt(MP4File* file, void** outImage, uint32_t* outLength)
{
    MP4Atom* atom = SlotAtom(file, kMP4SlotCoverArt);
    if (!atom)
        return kNotFoundErr;
    if (!atom->data)
        return kUnsupportedDataErr;
    // Exactly 8 bytes means no picture, which is an error here although an empty string is not. It
    // also keeps the length below at 1 or more.
    if (atom->dataLength <= 8)
        return kSizeErr;
    uint32_t length = uint32_t(atom->dataLength - 8);
    // With a null outImage the caller can ask for the length alone, without a copy. Otherwise the
    // image belongs to the caller, who releases it with free.
    if (outImage) {
        void* image = malloc(length);
        if (!image)
            return kNoMemoryErr;
        memcpy(image, atom->data + 8, length);
        *outImage = image;
    }
    if (outLength)
        *outLength = length;
    return 0;
}

OSStatus MP4FileCopyLyrics(MP4File* file, int32_t lineEndingType, char** outText)
{
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    OSStatus err = SlotValue(file, kMP4SlotLyrics, &value, &length);
    if (err || !outText)
        return err;
    // Lyrics are stored with CR line endings by MP4FileSetLyrics, so the text is converted to the
    // caller's choice on the way out. SlotValue has ensured at least 8 bytes, so the subtraction
    // cannot wrap.
    return ChangeLineEndingsCopy(value + 8, length - 8, lineEndingType, outText, nullptr);
}

OSStatus MP4FileCopyGenre(MP4File* file, char** outText)
{
    // Text wins over the number when a file has both. Any failure here, not just a missing item,
    // leads on to the number.
    if (MP4FileCopyString(file, SlotAtom(file, kMP4SlotGenreText), outText) == 0)
        return 0;
    int32_t number = 0;
    OSStatus err = MP4FileGetGenreIndex(file, &number);
    if (err)
        return err;
    // Stored numbers start at 1: 1 is "Blues" at index 0 and 126 is "Dance Hall" at index 125. The
    // check keeps 0 and larger numbers from reading outside the table.
    if (number < 1 || number > int32_t(kMP4GenreCount))
        return kRangeErr;
    if (!outText)
        return 0;
    char* text = strdup(kMP4GenreTable[number - 1]);
    if (!text)
        return kNoMemoryErr;
    *outText = text;
    return 0;
}

// ---------------------------------------------------------------------------
// Writers

OSStatus MP4AtomSetData(MP4File* file, int32_t slot, const char* path, uint8_t version, uint32_t typeCode,
                        const char* format, ...)
{
    if (!file || slot < 0 || slot >= kMP4SlotCount || !format)
        return kParamErr;
    va_list args;
    va_start(args, format);
    uint32_t packedSize = 0;
    va_list sizing;
    // Measuring uses up an argument list, so it runs on a copy and `args` stays fresh for the
    // packing. Each way out of the function must still end `args`.
    va_copy(sizing, args);
    OSStatus err = PackedSizeVAList(&packedSize, format, sizing);
    va_end(sizing);
    // Keeps the whole payload within kMP4MaxFileSize, so that adding the 8 leading bytes cannot
    // overflow.
    if (!err && packedSize > kMP4MaxFileSize - 8)
        err = kSizeErr;
    if (err) {
        va_end(args);
        return err;
    }

    // The new payload is built aside, so that a failure keeps the old value.
    uint32_t payloadSize = packedSize + 8;
    uint8_t* payload = static_cast<uint8_t*>(malloc(payloadSize));
    if (!payload) {
        va_end(args);
        return kNoMemoryErr;
    }
    // One version byte, the type code in its low 24 bits with the high byte first, then four zero
    // bytes. A tempo of 120 starts 0, 0, 0, 21, 0, 0, 0, 0 and its 16-bit value follows, 10 bytes
    // in all.
    payload[0] = version;
    payload[1] = uint8_t(typeCode >> 16);
    payload[2] = uint8_t(typeCode >> 8);
    payload[3] = uint8_t(typeCode);
    memset(payload + 4, 0, 4);
    err = PackVAList(payload + 8, packedSize, nullptr, format, args);
    va_end(args);
    if (err) {
        free(payload);
        return err;
    }

    // An empty slot means the item or its `data` atom is missing. An item that exists without
    // `data` is found by the path walk and gets one.
    MP4Atom* data = file->slots[slot];
    if (!data) {
        MP4Atom* item = nullptr;
        err = FindOrCreatePath(file, path, &item);
        if (!err)
            err = MP4AtomCreate(MP4FourCC("data"), item, nullptr, 0, &data);
        if (err) {
            free(payload);
            return err;
        }
        AppendChild(file, item, data);
        file->slots[slot] = data;
    }
    // From here nothing can fail. The atom takes ownership of the payload, and pointers into the
    // old one become invalid. The size fields in the headers still show the old size until
    // MP4AtomUpdateHeaders runs.
    free(data->data);
    data->data = payload;
    data->dataLength = payloadSize;
    return 0;
}

OSStatus MP4FileSetString(MP4File* file, int32_t slot, const char* path, const char* text)
{
    if (!text)
        return kParamErr;
    size_t length = strlen(text);
    // Checked before the cast to 32 bits, which could otherwise cut the length; MP4AtomSetData
    // applies the exact limit with the 8 leading bytes. An empty text is allowed and leaves an
    // item with an 8-byte payload instead of removing it.
    if (length > kMP4MaxFileSize)
        return kSizeErr;
    return MP4AtomSetData(file, slot, path, 0, kDataTypeUTF8, "n", uint32_t(length), text);
}

OSStatus MP4FileSetLyrics(MP4File* file, const char* text)
{
    if (!text)
        return kParamErr;
    size_t length = strlen(text);
    if (length > kMP4MaxFileSize)
        return kSizeErr;
    char* converted = nullptr;
    uint32_t convertedLength = 0;
    OSStatus err = ChangeLineEndingsCopy(text, uint32_t(length), kLineEndingCR, &converted, &convertedLength);
    if (err)
        return err;
    err = MP4AtomSetData(file, kMP4SlotLyrics, kItems[kMP4SlotLyrics].path, 0, kDataTypeUTF8, "n", convertedLength,
                         converted);
    // The payload holds its own copy of the bytes by now, so the converted text is released on
    // success and failure alike.
    free(converted);
    return err;
}

OSStatus MP4FileSetTrackInfo(MP4File* file, int32_t track, int32_t total)
{
    return SetPair(file, kMP4SlotTrack, "hhhh", track, total);
}

OSStatus MP4FileSetDiskInfo(MP4File* file, int32_t disk, int32_t total)
{
    return SetPair(file, kMP4SlotDisk, "hhh", disk, total);
}

// Takes the stored number, index + 1, and leaves a (c)gen item in place. MP4FileCopyGenre would go
// on returning that text, so MP4FileSetGenre is the call that keeps the two apart.
OSStatus MP4FileSetGenreIndex(MP4File* file, int32_t value)
{
    return MP4AtomSetData(file, kMP4SlotGenre, kItems[kMP4SlotGenre].path, 0, kDataTypeImplicit, "h", value);
}

OSStatus MP4FileSetTempo(MP4File* file, int32_t value)
{
    return MP4AtomSetData(file, kMP4SlotTempo, kItems[kMP4SlotTempo].path, 0, kDataTypeInteger, "h", value);
}

OSStatus MP4FileSetCompilation(MP4File* file, uint8_t flag)
{
    return MP4AtomSetData(file, kMP4SlotCompilation, kItems[kMP4SlotCompilation].path, 0, kDataTypeInteger, "b",
                          int(flag));
}

OSStatus MP4FileSetVideoKind(MP4File* file, uint8_t kind)
{
    return MP4AtomSetData(file, kMP4SlotVideoKind, kItems[kMP4SlotVideoKind].path, 0, kDataTypeInteger, "b", int(kind));
}

OSStatus MP4FileSetTVSeason(MP4File* file, uint32_t value)
{
    return MP4AtomSetData(file, kMP4SlotTVSeason, kItems[kMP4SlotTVSeason].path, 0, kDataTypeImplicit, "w", value);
}

OSStatus MP4FileSetCoverArt(MP4File* file, const void* image, uint32_t length)
{
    if (!image && length > 0)
        return kParamErr;
    // No picture removes the item: an empty cover atom would read as a broken picture.
    if (length == 0) {
        RemoveItem(file, kMP4SlotCoverArt);
        return 0;
    }
    // The type code names the image format, so that players decode it.
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    // JPEG is the fallback for anything that is not recognized. The length tests come first so
    // that a very short image is not read past its end.
    uint32_t typeCode = kDataTypeJPEG;
    if (length >= 8 && memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0)
        typeCode = kDataTypePNG;
    else if (length >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        typeCode = kDataTypeBMP;
    return MP4AtomSetData(file, kMP4SlotCoverArt, kItems[kMP4SlotCoverArt].path, 0, typeCode, "n", length, image);
}

OSStatus MP4FileSetGenre(MP4File* file, const char* name)
{
    if (!file || !name)
        return kParamErr;
    // The key is the address of `name`, so that it has the same shape as a table element for
    // MP4GenreCompare. Case is ignored: "blues" is found, stored as 1 and read back as "Blues".
    const void* hit = bsearch(&name, kMP4GenreTableSorted, kMP4GenreCount, sizeof(const char*), MP4GenreCompare);
    if (hit) {
        size_t position = static_cast<const char* const*>(hit) - kMP4GenreTableSorted;
        // The position in the sorted table is not the genre number: it is mapped back to the
        // original index first, and the stored number is one higher.
        int32_t number = kMP4GenreTableSortedToUnsortedIndexes[position] + 1;
        OSStatus err = MP4FileSetGenreIndex(file, number);
        if (err)
            return err;
        // The text goes only after the number is stored, so a failed write keeps the old genre. If
        // it stayed, MP4FileCopyGenre would return it instead of the new number.
        RemoveItem(file, kMP4SlotGenreText);
        return 0;
    }
    OSStatus err = MP4FileSetString(file, kMP4SlotGenreText, kItems[kMP4SlotGenreText].path, name);
    if (err)
        return err;
    // Same order as above: the old number is dropped once the text is in place, so the file does
    // not end up with two different genres.
    RemoveItem(file, kMP4SlotGenre);
    return 0;
}
