// MP4 (ISO base media / QuickTime) files: the atom tree of the movie atom and the
// iTunes-style item atoms of moov.udta.meta.ilst.
//
// MP4FileOpen reads the top level of the file and everything inside `moov` into
// memory, except large sample tables, which stay in the file until a write needs them.
// The item functions edit that tree; MP4FileWrite puts `moov` back: in place when it keeps
// its size (a `free` atom directly after `ilst` absorbs a size change; then only `ilst` and
// that atom are written), otherwise by writing the file anew beside the old one with the
// chunk offsets corrected (tags/FileUpdate.h), so that no media data moves inside the file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tags/FileUpdate.h"
#include "utility/plat/Status.h"

namespace korvane
{
class WindowedReader;
}

// A four-character code from a literal such as "moov" ("\xA9nam" for (c)nam).
constexpr uint32_t MP4FourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
           uint32_t(uint8_t(code[3]));
}

// One node of the atom tree, owned by its parent or, at the top level, by the file.
struct MP4Atom {
    MP4Atom* next;   // next sibling
    MP4Atom* parent; // NULL at the top level
    MP4Atom* firstChild;
    uint8_t header[32]; // the header as it stands in the file (8 bytes, 24 for "uuid")
    uint64_t headerLength;
    uint8_t* data; // payload bytes kept in memory, or NULL
    uint64_t dataLength;
    uint32_t type;
    uint8_t* uuid;      // the extended type inside `header`, for "uuid" atoms
    uint64_t totalSize; // size found in the header when read
    uint64_t payloadSize;
    uint64_t fileOffset; // where the header starts in the file
    // Payload bytes after `data` still in the file only (large sample tables, which only a
    // write that moves them needs); read in before such a write.
    uint64_t unreadLength;
};

// The chunk-offset tables (stco, co64) whose entries follow the media data.
struct MP4ChunkOffsetEntry {
    MP4ChunkOffsetEntry* next;
    MP4Atom* atom;
};

// The item atoms the module knows; each slot of MP4File holds that item's `data` atom.
enum : int32_t {
    kMP4SlotNone = -1,
    kMP4SlotName = 0,    // (c)nam
    kMP4SlotArtist,      // (c)ART
    kMP4SlotWriter,      // (c)wrt
    kMP4SlotAlbum,       // (c)alb
    kMP4SlotAlbumArtist, // aART
    kMP4SlotDay,         // (c)day
    kMP4SlotTool,        // (c)too
    kMP4SlotComment,     // (c)cmt
    kMP4SlotGenreText,   // (c)gen
    kMP4SlotGrouping,    // (c)grp
    kMP4SlotLyrics,      // (c)lyr
    kMP4SlotTrack,       // trkn
    kMP4SlotDisk,        // disk
    kMP4SlotGenre,       // gnre
    kMP4SlotCompilation, // cpil
    kMP4SlotTempo,       // tmpo
    kMP4SlotCoverArt,    // covr
    kMP4SlotDescription, // desc
    kMP4SlotTVNetwork,   // tvnn
    kMP4SlotTVShow,      // tvsh
    kMP4SlotTVEpisode,   // tven
    kMP4SlotTVSeason,    // tvsn
    kMP4SlotVideoKind,   // stik
    kMP4SlotCount
};

// Flag bits of MP4File.flags.
enum : uint32_t {
    kMP4FileReadingMovie = 1u << 0, // inside moov: payloads are kept in memory
    kMP4FileFixedOffsets = 1u << 2, // holds absolute offsets the writer cannot correct
};

struct MP4File {
    // The file, open for reading only (an update writes through a descriptor of its own; -1 when
    // none): while the atoms are read, during an update, and between the two where the read was
    // kept for the update (`keptRead`).
    int fd;
    // The descriptor the read kept for the update (owned; NULL: none, the update opens the file).
    korvane::tags::KeptRead* keptRead;
    // Where MP4FileWriteAtom writes (a memory stream while atoms are serialized, else NULL).
    FILE* stream;
    int64_t fileSize;
    int64_t readPosition;
    // While the atoms are read at the open: the file read through a window, so that skipping a
    // payload costs no system call (NULL after the open).
    korvane::WindowedReader* reader;
    MP4Atom* firstAtom;
    uint32_t flags;
    MP4Atom* moov;
    MP4Atom* ilst;
    MP4ChunkOffsetEntry* chunkOffsetHead;
    MP4ChunkOffsetEntry* chunkOffsetTail;
    int32_t currentSlot;
    MP4Atom* slots[kMP4SlotCount];
    char* path;                     // the path the file was opened with (owned)
    korvane::tags::FileStamp stamp; // the file as it was read (or last written)
    uint32_t atomCount;             // atoms read so far
};

// Limits: files and atoms stay below 2^31 - 1 bytes; a file of more atoms than any
// player's movie holds is refused before it fills the memory.
enum : uint32_t {
    kMP4MaxFileSize = 0x7FFFFFFE,
    kMP4MaxAtomCount = 500000,
};

// The item type of a slot ("\xA9nam", "trkn", ...) and the slot of an item type
// (kMP4SlotNone when unknown).
uint32_t MP4SlotItemType(int32_t slot);
int32_t MP4ItemTypeSlot(uint32_t type);
// The atom path of a slot's item, ".moov.udta.meta.ilst.+(c)nam"; NULL for a bad slot.
const char* MP4SlotItemPath(int32_t slot);

// ---------------------------------------------------------------------------
// Atom tree

OSStatus MP4FileOpen(const char* path, MP4File** outFile);
OSStatus MP4FileClose(MP4File* file);
OSStatus MP4FileWrite(MP4File* file);

// A new unlinked atom of a type the module may create (parent recorded, not linked).
// type 0 makes a blank atom without a header.
OSStatus MP4AtomCreate(uint32_t type, MP4Atom* parent, const void* data, uint64_t size, MP4Atom** outAtom);
// Unlinks the atom from its parent (top-level atoms stay in the file's list), releases
// its children, its data and itself.
OSStatus MP4AtomRelease(MP4Atom* atom);
// Sets the size fields of the atom and its subtree; the new size through outSize.
OSStatus MP4AtomUpdateHeaders(MP4Atom* atom, uint64_t* outSize);
// Writes header, data and children at the current stream position.
OSStatus MP4FileWriteAtom(MP4File* file, MP4Atom* atom);
// Tests an atom's place: "." a top-level atom, ".moov." a child of a top-level moov,
// ".ilst.meta.udta.moov." a child of that ilst, "..ilst..." a grandchild.
bool MP4AtomReversePathMatch(const MP4Atom* atom, const char* path);

// Reads one level of atoms: the top level (parent NULL) or the children of parent.
OSStatus MP4FileReadAtoms(MP4File* file, MP4Atom* parent);

// ---------------------------------------------------------------------------
// Item atoms

// The MP4 genre names: the first 126 names of the ID3 genre table ("Blues" to "Dance
// Hall"); a stored `gnre` number is the index + 1.
enum : uint32_t { kMP4GenreCount = 126 };
extern const char* const kMP4GenreTable[kMP4GenreCount];
// The same names sorted ignoring case, and for each sorted position the name's index
// in kMP4GenreTable.
extern const char* const kMP4GenreTableSorted[kMP4GenreCount];
extern const uint8_t kMP4GenreTableSortedToUnsortedIndexes[kMP4GenreCount];

// Compares two genre-name pointers (const char* const*) ignoring case.
int MP4GenreCompare(const void* a, const void* b);

OSStatus MP4FileCopyString(MP4File* file, MP4Atom* dataAtom, char** outText);
OSStatus MP4FileGetTrackInfo(MP4File* file, int32_t* outTrack, int32_t* outTotal);
OSStatus MP4FileGetDiskInfo(MP4File* file, int32_t* outDisk, int32_t* outTotal);
OSStatus MP4FileGetGenreIndex(MP4File* file, int32_t* outValue);
OSStatus MP4FileGetTempo(MP4File* file, int32_t* outValue);
OSStatus MP4FileGetCompilation(MP4File* file, uint8_t* outFlag);
OSStatus MP4FileGetVideoKind(MP4File* file, uint8_t* outKind);
OSStatus MP4FileGetTVSeason(MP4File* file, uint32_t* outSeason);
OSStatus MP4FileCopyCoverArt(MP4File* file, void** outImage, uint32_t* outLength);
OSStatus MP4FileCopyLyrics(MP4File* file, int32_t lineEndingType, char** outText);
OSStatus MP4FileCopyGenre(MP4File* file, char** outText);

// The one writer behind every setter: packs the values of `format` (see Pack) behind
// the version, the 24-bit type code and four 0 bytes into the slot's `data` atom,
// creating the item's path when needed.
OSStatus MP4AtomSetData(MP4File* file, int32_t slot, const char* path, uint8_t version, uint32_t typeCode,
                        const char* format, ...);

OSStatus MP4FileSetString(MP4File* file, int32_t slot, const char* path, const char* text);
OSStatus MP4FileSetLyrics(MP4File* file, const char* text);
// A negative argument keeps the value the file has (0 when it has none).
OSStatus MP4FileSetTrackInfo(MP4File* file, int32_t track, int32_t total);
OSStatus MP4FileSetDiskInfo(MP4File* file, int32_t disk, int32_t total);
OSStatus MP4FileSetGenreIndex(MP4File* file, int32_t value);
OSStatus MP4FileSetTempo(MP4File* file, int32_t value);
OSStatus MP4FileSetCompilation(MP4File* file, uint8_t flag);
OSStatus MP4FileSetVideoKind(MP4File* file, uint8_t kind);
OSStatus MP4FileSetTVSeason(MP4File* file, uint32_t value);
OSStatus MP4FileSetCoverArt(MP4File* file, const void* image, uint32_t length);
// A name of the genre table becomes `gnre`, any other name (c)gen; the other is removed.
OSStatus MP4FileSetGenre(MP4File* file, const char* name);
