// Unique names and temporary files: finding a name that is free in a folder (and, when
// asked, in a second folder too), renaming an item to such a name, creating files under
// free names, and creating and cleaning up temporary files.
//
// Two naming rules live side by side, and each call keeps its own:
// - Short-name rule (FSpMakeNameUnique, FSpMakeNameUniqueWithOptions, MakeFilenameUnique,
//   FSpRenameUniquely): "#" and a counter go at the very end of the whole name, and the
//   name is cut so that it never exceeds 31 bytes (Track.mp3, Track.mp3#1, Track.mp3#2).
// - Extension rule (HMakeUniqueName, FSMakeUniqueName and the create calls built on them):
//   the suffix goes between the base name and its extension, and the name never exceeds a
//   maximum length, 255 by default (Track.mp3, Track#1.mp3, Track#2.mp3).
// The first candidate is always the given name itself; the counter starts at 1. A name is
// taken when an item of that name exists in the item's own folder or in the second folder;
// a look-up that fails with fnfErr means free, any other failure ends the search with its
// status. The searches have no upper bound and end at the first free name.
//
// Temporary files live in the per-user temporary-items folder of a volume ('temp'): on the
// volume that holds $TMPDIR (else /tmp) it is "$TMPDIR/korvane-temp-<uid>", on any other
// volume "<mount point>/.korvane-temp-<uid>". It is made on first use with mode 0700, never
// through a symbolic link, and one that belongs to another user is refused. Temporary
// files are always created exclusively: a name that exists counts as taken, so a file
// planted by someone else is never opened.
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

#include <cstdint>

// Special-folder types understood by the special-folder calls here.
enum : OSType {
    kTemporaryFolderType = 0x74656D70, // 'temp'
    kTrashFolderType = 0x74727368,     // 'trsh'
};

// The file type of the files CreateTempFileOnVolume makes ('Temp').
enum : OSType { kTemporaryFileType = 0x54656D70 };

// ---------------------------------------------------------------------------------------
// Unique names

// Replaces spec's name by the first free candidate of the short-name rule. secondFolder
// (may be NULL) names a folder whose items also count as taken: dirNFErr when it is no
// folder, its look-up error as it comes. paramErr for a NULL spec.
OSErr FSpMakeNameUnique(FSSpec* spec, const FSSpec* secondFolder);

// As FSpMakeNameUnique; with skipOwnFolder the item's own folder is not consulted (only
// the second folder decides), and the second folder is then required (paramErr without).
OSErr FSpMakeNameUniqueWithOptions(FSSpec* spec, const FSSpec* secondFolder, Boolean skipOwnFolder);

// The short-name rule in the item's own folder only; a free name is left unchanged.
OSErr MakeFilenameUnique(FSSpec* spec);

// Takes newName (or, when NULL, the item's current name), makes it unique with
// FSpMakeNameUnique and, when the result differs from the current name (byte for byte),
// renames the item and stores the new name in spec. Since the item itself holds its
// current name, a call without a new name always renames it to the first free suffixed
// name. paramErr for a NULL spec.
OSErr FSpRenameUniquely(FSSpec* spec, const FSSpec* secondFolder, ConstStr255Param newName);

// The extension rule on a Pascal name in the folder (vRefNum, dirID). A second folder is
// given when secondDirID is not 0. With skipOwnFolder only the second folder decides;
// paramErr when it is then incomplete (volume or folder 0). maxLength 0 or above 255
// counts as 255; a name longer than maxLength is cut to it first (the extension is still
// taken from the whole name). outName (256 bytes) may equal name.
OSErr HMakeUniqueName(int16_t vRefNum, int32_t dirID, ConstStr255Param name, int16_t secondVRefNum, int32_t secondDirID,
                      Boolean skipOwnFolder, uint32_t maxLength, StringPtr outName);

// The extension rule on a Unicode name, at most 255 units. A missing own folder counts as
// the name being free there. outName may equal name.
OSErr FSMakeUniqueName(FSVolumeRefNum volume, int32_t dirID, ConstHFSUniStr255Param name, FSVolumeRefNum secondVolume,
                       int32_t secondDirID, Boolean skipOwnFolder, HFSUniStr255* outName);

// HMakeUniqueName (maximum 255), then HCreateFile under the free name. Should another
// process take the free name first, the search runs again; nothing is ever replaced.
OSErr HCreateUniqueFile(int16_t vRefNum, int32_t dirID, ConstStr255Param name, FSCatalogInfoBitmap whichInfo,
                        const FSCatalogInfo* catalogInfo, FSRef* newRef, FSSpec* newSpec);

// HCreateUniqueFile inside the special folder of that type on the volume (made when
// missing): kTemporaryFolderType or kTrashFolderType; fnfErr for any other type.
OSErr HCreateUniqueSpecialFolderFile(int16_t vRefNum, OSType folderType, ConstStr255Param name,
                                     FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                                     FSSpec* newSpec);

// FSMakeUniqueName, then FSCreateFileUnicode of the free name in the folder.
OSErr FSCreateUniqueFile(FSVolumeRefNum volume, int32_t dirID, ConstHFSUniStr255Param name,
                         FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                         FSSpec* newSpec);
OSErr FSCreateUniqueSpecialFolderFile(FSVolumeRefNum volume, OSType folderType, ConstHFSUniStr255Param name,
                                      FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                                      FSSpec* newSpec);

// ---------------------------------------------------------------------------------------
// Temporary files

// The temporary-items folder of the volume (0: the current directory's), made when missing
// and createFolder is true. fnfErr when it is missing and not to be made; afpAccessDenied
// when the folder (or a link in its place) belongs to another user. Outs may be NULL.
OSErr FSFindTemporaryFolder(int16_t vRefNum, Boolean createFolder, int16_t* foundVRefNum, int32_t* foundDirID);

// Creates an empty file named [prefix "-"] "temp-" and the tick count in decimal
// (MyApp-temp-123456, temp-123456) in the volume's temporary-items folder, else the one
// of the volume that holds $TMPDIR, else the folder (vRefNum, dirID). A taken name moves
// the number on by one. prefix may be NULL. paramErr when option bit 0 is set or an out
// is NULL. outName is 256 bytes.
OSErr HCreateTempFile(int16_t vRefNum, int32_t dirID, ConstStr255Param prefix, uint32_t options, int16_t* outVRefNum,
                      int32_t* outDirID, StringPtr outName);
OSErr FSpCreateTempFile(int16_t vRefNum, int32_t dirID, ConstStr255Param prefix, uint32_t options, FSSpec* spec);
OSErr FSCreateTempFile(int16_t vRefNum, int32_t dirID, ConstStr255Param prefix, uint32_t options, FSRef* ref);

// Creates "<creator>-Temp-<8 upper-case hex digits of the clock seconds>" (type 'Temp',
// that creator; creator 0 is the current process's) in the volume's temporary-items
// folder; a taken name moves the seconds on by one. The folder's error is returned.
OSErr CreateTempFileOnVolume(int16_t vRefNum, OSType creator, FSSpec* spec);

// Deletes the files (not folders) of the volume's temporary-items folder whose names are
// longer than 3 bytes and begin with the creator's four bytes (creator 0: the current
// process's). The folder is looked up but never made: without one there is nothing to
// delete and the result is noErr, as it always is once the folder is found.
OSErr DeleteAllTempFilesOnVolume(int16_t vRefNum, OSType creator);

// For tests: the tick count and clock seconds the temporary names are made from (NULL
// restores TickCount and GetDateTime).
void UniqueNamesSetClocksForTesting(uint32_t (*ticks)(), uint32_t (*seconds)());
