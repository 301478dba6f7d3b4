// Paths: the colon-separated full path of an item ("Volume:Folder:Item", a folder and a
// volume ending with ':'), an indented formatted listing of a path, POSIX paths of
// references, the reverse conversions, and small path-text helpers.
//
// Full and formatted paths are plain bytes (Mac OS Roman names, no length prefix, no
// terminator) in handles in temporary memory, which the caller disposes. Names come from
// the catalogue's Unicode names where that is possible, so long names appear whole.
#pragma once

#include "utility/plat/CoreFoundation.h"
#include "utility/plat/Files.h"
#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

#include <cstdint>
#include <cstdio>

// Tags of formatted path lines.
enum : OSType {
    kFormattedPathZoneTag = 0x7A6F6E65,   // 'zone' -> "(zone)"
    kFormattedPathServerTag = 0x73657276, // 'serv' -> "(server)"
    kFormattedPathVolumeTag = 0x766F6C75, // 'volu' -> "(volume)"
};

// The full path of the item. An item that does not exist yet still gets its path when its
// folder exists. With a NULL out only the status is returned. An FSSpec with an empty name
// names the folder parID itself and gets that folder's path.
OSErr FSpBuildFullPath(const FSSpec* spec, Handle* fullPath);
// The first min(path length, bufferSize) bytes of the full path, no terminator; outLength
// receives the count copied.
OSErr FSpBuildFullPathText(const FSSpec* spec, uint32_t bufferSize, void* buffer, uint32_t* outLength);
// The full path cut to 255 bytes, as a Pascal string.
OSErr FSpBuildFullPathString(const FSSpec* spec, StringPtr path);

// One line per path level, each ended by a carriage return: 4 spaces per level, "* ", the
// name; the zone (network volumes), server (network volumes) and volume lines are tagged,
// the tag starting 42 columns from the line's start. paramErr for a NULL spec or out,
// memFullErr when no handle can be had. reserved has no effect.
OSErr FSpBuildFormattedPath(const FSSpec* spec, uint32_t reserved, Handle* formattedPath);
// The formatted path cut to 255 bytes, as a Pascal string.
OSErr FSpBuildFormattedPathString(const FSSpec* spec, uint32_t reserved, StringPtr path);

// Appends one formatted line at the level: tag kFormattedPathZoneTag, ...ServerTag or
// ...VolumeTag, any other code none. paramErr for missing text or handle or a length of
// 0; the memory status when the handle cannot grow. The handle grows by exactly the line.
OSErr FSAppendFormattedPathSegment(uint32_t reserved, uint32_t level, const void* text, uint32_t length, OSType tag,
                                   Handle formattedPath);

// The zone, server and volume names of an AppleShare mount record (record length at 0,
// 'afpm' at 2, name offsets at 12, 14, 16; host byte order). paramErr for a NULL record,
// another media type, or offsets or names that lie outside the record. An absent name
// (offset 0) leaves its out unwritten.
OSErr FSExtractServerPathInfo(const void* mountInfo, StringPtr zone, StringPtr server, StringPtr volume);

// The FSSpec of the item a full path ("Volume:Folder:Item", any length) names. The out is
// written only on success. paramErr for text that is no full path.
OSErr MakeFSSpecFromFullPath(uint32_t length, const void* fullPath, FSSpec* spec);

// FSMakeFSSpec(0, 0, name) of a NUL-terminated name, partial path, full path or absolute
// POSIX path (fnfErr with the FSSpec filled for an item that does not exist yet). paramErr
// for a name longer than 255 bytes.
OSErr ANSIFilenameToFSSpec(const char* name, FSSpec* spec);

// The last component of a path ("Vol:Folder:File" -> "File", "Vol:Folder:" -> "Folder").
// notAFileErr (-1302), with an empty name, for an empty path, a bare volume ("Vol:") or a
// path ending in "::".
OSErr ExtractFilenameFromPathname(ConstStr255Param path, StringPtr name);

// The item's POSIX path (UTF-8, NUL-terminated) in a block the caller frees with free().
// memFullErr when memory runs out.
OSStatus FSRefMakePathCopy(const FSRef* ref, char** path);

// The name of the volume that holds the POSIX path, as a new string the caller releases.
OSStatus FSPathGetParentVolumeName(const char* path, CFStringRef* volumeName);

// Replaces every ':' with '-' in place.
void FSCleanupFilenameText(void* text, uint32_t length);

// "/dev/" and the volume's device name, NUL-terminated into deviceNode (size bytes).
// ioErr when the volume-parameters reply is short, paramErr when the text does not fit.
OSErr FSGetVolumeUnixDevNode(int16_t vRefNum, char* deviceNode, uint32_t size);

// fopen of the item's POSIX path; NULL when the item does not exist or cannot be opened.
FILE* FSp_fopen_compat(const FSSpec* spec, const char* mode);
