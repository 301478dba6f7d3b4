// Alias files and alias records, special folders, version resources and files built from
// resources.
//
// On this platform:
// - An alias file is a symbolic link to the absolute path of its final target (an alias
//   of an alias points at the item the chain ends in). The catalogue reports a link as an
//   alias file (Finder flag 0x8000, type 'slnk', creator 'rhap'); a link holds no
//   Finder information or resource fork of its own, so the target's type and creator
//   are not copied onto it.
// - An alias record is the catalogue's (FSNewAlias in utility/plat/Files.h): the item's
//   reference and its absolute path; it is resolved by reference first, then by path.
//   Resolving never asks the user anything and never mounts a volume.
// - Special folders (FindFolder): kTemporaryFolderType and kTrashFolderType are the
//   per-user temporary folder and the freedesktop.org Trash of utility/UniqueNames.h and
//   utility/FileOps.h, looked up per volume (kOnSystemDisk: the volume of $TMPDIR, else
//   /tmp, for 'temp'; of $XDG_DATA_HOME for 'trsh'). The desktop, documents, music,
//   pictures, movies and downloads folders are the XDG user directories
//   ($XDG_CONFIG_HOME/user-dirs.dirs; an entry that is missing gives $HOME/Desktop for the
//   desktop and $HOME for the others); preferences are $XDG_CONFIG_HOME, application
//   support $XDG_DATA_HOME and caches $XDG_CACHE_HOME (defaults $HOME/.config,
//   $HOME/.local/share and $HOME/.cache; relative values are ignored). These folders are
//   the same on every volume. Folders made here get mode 0700. Any other folder type
//   gives fnfErr.
#pragma once

#include "utility/Versions.h"
#include "utility/plat/Files.h"
#include "utility/plat/Processes.h"
#include "utility/plat/Resources.h"
#include "utility/plat/Status.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------
// Special folders

enum : int16_t {
    kOnSystemDisk = -32768,
    kUserDomain = -32763,
};

enum : Boolean {
    kDontCreateFolder = 0,
    kCreateFolder = 1,
};

enum : OSType {
    kDesktopFolderType = 0x6465736B,            // 'desk'
    kDocumentsFolderType = 0x646F6373,          // 'docs'
    kMusicDocumentsFolderType = 0xB5646F63,     // 'µdoc' (Mac OS Roman)
    kPictureDocumentsFolderType = 0x70646F63,   // 'pdoc'
    kMovieDocumentsFolderType = 0x6D646F63,     // 'mdoc'
    kDownloadsFolderType = 0x646F776E,          // 'down'
    kPreferencesFolderType = 0x70726566,        // 'pref'
    kApplicationSupportFolderType = 0x61737570, // 'asup'
    kCachedDataFolderType = 0x63616368,         // 'cach'
};

// The special folder of that type (see above). fnfErr when it is missing and not to be
// made (or the type is unknown), dirNFErr when its path names something that is no
// folder. Outs may be NULL.
OSErr FindFolder(int16_t vRefNum, OSType folderType, Boolean createFolder, int16_t* foundVRefNum, int32_t* foundDirID);
OSErr FSFindFolder(int16_t vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef);

// The first item of the special folder (on the system volume, not made when missing)
// whose file type and creator equal the given ones (0: any); folders only match when
// both are 0. outSpec names the folder (empty name) and, on success, the item. fnfErr
// when no item matches.
OSErr FindSpecialFolderFile(OSType folderType, OSType fileType, OSType creator, FSSpec* outSpec);

// ---------------------------------------------------------------------------------------
// Alias files and records

// Makes the alias file: a symbolic link to the target's final item, which replaces an
// item at the alias file's place in one step (a folder there is never replaced: the
// status of the refused rename). paramErr when the alias file's place is the target
// itself; fnfErr for a missing target.
OSErr FSpCreateFinderAliasFile(const FSSpec* aliasFile, const FSSpec* target);

// The same by (volume, folder, name), without replacing anything: dupFNErr when the alias
// name is taken. Names over 31 bytes need the Unicode catalogue calls (errFSNameTooLong,
// -1410, without them).
OSErr HCreateFinderAliasFile(int16_t targetVRefNum, int32_t targetDirID, ConstStr255Param targetName,
                             int16_t aliasVRefNum, int32_t aliasDirID, ConstStr255Param aliasName);

// An alias record by FSSpecs (fromFile may be NULL).
OSErr NewAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle* alias);
// An alias record by FSRefs: FSNewAlias where the Alias Manager takes FSRefs, else through
// FSSpecs and NewAlias. paramErr for a NULL target or out.
OSErr FSNewAliasCompat(const FSRef* fromFile, const FSRef* target, AliasHandle* alias);

// Resolves the item (following a chain of alias files) and gives the final item's
// volume, parent folder and name (64 bytes), whether it is a folder and whether the item
// was an alias file. Each out may be NULL.
OSErr HResolveAliasFile(int16_t vRefNum, int32_t dirID, ConstStr255Param name, uint32_t mountFlags, int16_t* outVRefNum,
                        int32_t* outDirID, StringPtr outName, Boolean* outIsFolder, Boolean* outWasAliased);

// Finds the record's target without any interaction and brings the record up to date
// with it; wasChanged (may be NULL) tells whether the record changed. fnfErr when the
// target is gone.
OSErr ResolveAliasQuietly(const FSSpec* fromFile, AliasHandle alias, FSSpec* target, Boolean* wasChanged);

// ---------------------------------------------------------------------------------------
// Version resources ('vers': numeric version, region code, short and long version as
// Pascal strings)

// The 'vers' resource with that ID, or with ID 0 the first 'vers' of the file (by index),
// from the file's resource fork (opened read-only for the call) or, with a NULL spec,
// from the current resource file. resNotFound when there is none, mapReadErr for one too
// short for its fields. Each out may be NULL (the strings are 256 bytes).
OSErr FSpGetVersion(const FSSpec* spec, ResID resID, NumVersion* numVersion, int16_t* regionCode,
                    StringPtr shortVersion, StringPtr longVersion);

// Stores a 518-byte 'vers' record (the bytes after the long version zero) under that ID
// and name (FSpWriteResourceData). The strings may be NULL (empty).
OSErr FSpSetVersion(const FSSpec* spec, ResID resID, NumVersion numVersion, int16_t regionCode,
                    ConstStr255Param shortVersion, ConstStr255Param longVersion, ConstStr255Param resourceName);

// The numeric version of the process's program file ('vers' ID 1).
OSErr GetProcessVersion(const ProcessSerialNumber* psn, NumVersion* numVersion);

// ---------------------------------------------------------------------------------------
// Files built from resources of the current resource file

// Makes the file (type and creator given; an existing file is used as it is) and writes
// the resource rsrcType/rsrcID as its whole resource fork and dataType/dataID as its
// whole data fork (a type of 0 skips that fork); the resources are read before the file
// is touched. Then the file's folder is refreshed (failures there ignored). options has
// no effect.
OSErr FSpBuildFileFromResources(ResType rsrcType, ResID rsrcID, ResType dataType, ResID dataID, uint32_t options,
                                OSType fileType, OSType creator, const FSSpec* spec);

// Option bits of BuildFileFromResourcesInSpecialFolder.
enum : uint32_t {
    kBuildFileReplaceOption = 1u << 0,   // delete an existing file first
    kBuildFileOverwriteOption = 1u << 1, // write over an existing file
};

// The same in the special folder (made when missing), under name or, when NULL, the name
// of the resource-fork resource (else of the data-fork resource; resNotFound with
// neither type, bdNamErr when the resource has no name). An existing file gives dupFNErr
// unless an option says otherwise.
OSErr BuildFileFromResourcesInSpecialFolder(ResType rsrcType, ResID rsrcID, ResType dataType, ResID dataID,
                                            uint32_t options, OSType fileType, OSType creator, int16_t vRefNum,
                                            OSType folderType, ConstStr255Param name);
