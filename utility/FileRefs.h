// File references and catalogue facts: conversions between the addressing forms
// (FSSpec, FSRef, volume/folder/name triples, Unicode names), existence and kind tests,
// parents and folder IDs, and the catalogue facts of one item (Finder information,
// dates, flags, item counts, the Finder comment).
//
// Every call returns a status (noErr, or a platform code passed through unchanged) and
// delivers its results through out-parameters; an out-parameter given as NULL is not
// written. On failure the outs are left alone unless a call says otherwise.
//
// Long names: a name longer than 31 bytes is looked up through the Unicode catalogue
// calls (converted from Mac OS Roman with ConvertPStringToUnicode) when HasHFSPlusAPIs()
// says they exist; shorter names, and every name without them, go through the classic
// calls. Names up to 255 bytes work either way.
//
// Open-file reference numbers are file descriptors of this process.
#pragma once

#include "utility/Dates.h"
#include "utility/plat/CoreFoundation.h"
#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------
// Conversion and look-up

// The reference of (volume, dirID) itself, or with a name, of the item of that Unicode
// name inside it. newRef may be NULL (an existence test).
OSErr FSMakeFSRef(FSVolumeRefNum volume, int32_t dirID, ConstHFSUniStr255Param name, FSRef* newRef);

// The reference of (vRefNum, dirID, name); a NULL or empty name gives the folder itself.
// newRef may be NULL (an existence test).
OSErr HMakeFSRef(int16_t vRefNum, int32_t dirID, ConstStr255Param name, FSRef* newRef);

// HMakeFSRef, then FSGetCatalogInfo with the same bits and outs.
OSErr HGetCatalogInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param name, FSCatalogInfoBitmap whichInfo,
                      FSCatalogInfo* catalogInfo, HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef);

OSErr FSRefMakeFSSpec(const FSRef* ref, FSSpec* spec);

// The FSSpec of a folder given by its ID: (volume, the folder's parent ID, its name).
// paramErr for a NULL out.
OSErr FSMakeFolderFSSpec(int16_t vRefNum, int32_t dirID, FSSpec* spec);

// The FSSpec of the file open under a reference number (a file descriptor). rfNumErr for
// a number that is not open; fnfErr when the file has no name any more.
OSErr FileReferenceToFSSpec(int16_t refNum, FSSpec* spec);

// The application's own resource-file reference number. There is no such file on this
// platform: always -1 (no file).
int16_t GetApplicationFileReference();

// A folder's own ID, or for a file the ID of the folder that holds it; a NULL or empty
// name gives the folder dirID itself. isFolder tells which it was.
OSErr FSGetFolderID(int16_t vRefNum, int32_t dirID, ConstStr255Param name, int32_t* folderID, Boolean* isFolder);
OSErr FSpGetFolderID(const FSSpec* spec, int32_t* folderID, Boolean* isFolder);

// Fills the block (no completion routine, index 0, the name, volume and folder) and runs
// PBGetCatInfoSync in it; the caller reads the block. The name is not written: the block's
// name pointer points at the caller's name (for FSpGetCatInfo, into the caller's FSSpec).
OSErr FSGetCatInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param name, CInfoPBRec* pb);
OSErr FSpGetCatInfo(const FSSpec* spec, CInfoPBRec* pb);

// ---------------------------------------------------------------------------------------
// Parents and names

OSErr FSRefGetParentFolder(const FSRef* ref, FSRef* parentRef);
// The FSSpec of the folder that holds the item; dirNFErr when that is not a folder.
OSErr FSpGetParentFolder(const FSSpec* spec, FSSpec* parentSpec);
// (the FSSpec's volume, 1, the volume's name).
OSErr FSpGetParentVolume(const FSSpec* spec, FSSpec* volumeSpec);
// The item's whole name (from its Unicode name where it can be had, else the FSSpec's own
// name) into a 256-byte Pascal string. Always noErr.
OSErr FSpGetName(const FSSpec* spec, StringPtr name);
// The name of the item's volume as a new string the caller releases; memFullErr when the
// string cannot be made, paramErr for a NULL out.
OSStatus FSRefGetParentVolumeName(const FSRef* ref, CFStringRef* volumeName);

// ---------------------------------------------------------------------------------------
// Existence and kind

OSErr FSpExists(const FSSpec* spec);
OSErr HExists(int16_t vRefNum, int32_t dirID, ConstStr255Param name);
OSErr FSExists(FSVolumeRefNum volume, int32_t dirID, ConstHFSUniStr255Param name);

// Parent ID 1. No file-system call.
Boolean FSpIsVolume(const FSSpec* spec);
// Same volume and parent, names equal ignoring case (A-Z only) but not diacritical marks.
Boolean FSpIsEqual(const FSSpec* a, const FSSpec* b);

OSErr FSRefIsFolder(const FSRef* ref, Boolean* isFolder);
// Parent ID 1 answers true without a file-system call.
OSErr FSpIsFolder(const FSSpec* spec, Boolean* isFolder);
// The file is open.
OSErr FSpIsBusy(const FSSpec* spec, Boolean* isBusy);
OSErr FSpIsLocked(const FSSpec* spec, Boolean* isLocked);
// A file (not a folder) of type 'APPL'.
OSErr FSpIsApplication(const FSSpec* spec, Boolean* isApplication);
// False when the invisible Finder flag is set or Launch Services calls the item
// invisible. On failure the flag is written as far as it was decided.
OSErr FSpIsVisible(const FSSpec* spec, Boolean* isVisible);

// ---------------------------------------------------------------------------------------
// Catalogue facts

// fnfErr for a folder.
OSErr FSpGetTypeAndCreator(const FSSpec* spec, OSType* fileType, OSType* creator);

// The 16 bytes of Finder information (FInfo; for a folder its DInfo bytes), the creation
// and modification dates (seconds since 1904, local time) and the Finder comment (a
// 256-byte Pascal string, empty when there is none). With none of the first three outs
// only the comment is read.
OSErr FSpGetFinderInfo(const FSSpec* spec, FInfo* finderInfo, uint32_t* creationDate, uint32_t* modificationDate,
                       StringPtr comment);
OSErr FSpGetDate(const FSSpec* spec, DateTimeRec* creationDate, DateTimeRec* modificationDate);
OSErr FSpGetDateSeconds(const FSSpec* spec, uint32_t* creationSeconds, uint32_t* modificationSeconds);
// The number of items in a folder; dirNFErr for a file.
OSErr FSpCountItems(const FSSpec* spec, uint32_t* count);

OSStatus LSCopyItemInfoForFSSpecCompat(const FSSpec* spec, LSRequestedInfo whichInfo, LSItemInfoRecord* info);
OSStatus LSCopyItemInfoForRefCompat(const FSRef* ref, LSRequestedInfo whichInfo, LSItemInfoRecord* info);

// The item's Finder comment (the user.xdg.comment extended attribute, UTF-8 on disk) as a
// Mac OS Roman Pascal string of at most 255 bytes (characters without a Mac OS Roman form
// become '?'). An item without a comment gives an empty string and noErr.
OSErr FSpDTGetComment(const FSSpec* spec, StringPtr comment);

// For tests: 1 uses the Unicode catalogue calls for long names, 0 the classic calls only,
// -1 (the default) asks HasHFSPlusAPIs().
void FileRefsSetUnicodeCallsForTesting(int mode);
// Whether long names go through the Unicode catalogue calls.
Boolean FileRefsUseUnicodeCalls();
