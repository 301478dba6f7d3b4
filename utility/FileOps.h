// Changing what a folder holds: creating files and folders (also chains and relative
// hierarchies of folders), renaming, deleting (recursively for folders, with an idle
// callback that can stop the work), moving to the Trash, and making the file manager
// notice a change in a folder.
//
// Every call returns noErr, paramErr for a bad parameter, dirNFErr when a folder was
// expected, or the catalogue's own status passed through. A failed step leaves what was
// done before it in place: folders already made stay, items already deleted are gone, a
// renamed item keeps its new name.
//
// On this platform:
// - Items are created exclusively (a file with O_CREAT|O_EXCL, a folder with mkdir) and
//   renamed or moved without replacing anything, so a name clash always gives dupFNErr
//   (-48) and never costs a file.
// - A symbolic link is deleted as a link; its target is never touched, and a recursive
//   delete never follows a link out of the folder it empties.
// - Locked means no write permission. A locked folder is unlocked before its contents are
//   deleted (a folder's write permission guards its contents here).
// - The Trash is the freedesktop.org Trash: the home trash ($XDG_DATA_HOME/Trash, by
//   default ~/.local/share/Trash) for items on its volume, else "<top>/.Trash/<uid>" (when
//   "<top>/.Trash" is a real folder with the sticky bit) or "<top>/.Trash-<uid>" at the
//   mount point of the item's volume. Items go into its "files" folder, and each gets an
//   "info/<name>.trashinfo" record (Path, DeletionDate), made exclusively before the move
//   and removed again when the move fails.
// - "Refreshing" a folder sets its modification time to now, or one second later when it
//   already is now, so that it always changes; folder ID 1 (the parent of a volume's root)
//   is never touched. Flushing is an fsync of the folder.
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

#include <cstdint>

// The idle callback of a recursive delete: called with its reference value before each
// item; a non-zero answer stops the deletion with that status.
typedef OSStatus (*FSDeleteIdleProcPtr)(void* refCon);

// ---------------------------------------------------------------------------------------
// Creating

// A new empty file. paramErr when whichInfo is given without catalogInfo. Through the
// Unicode calls: FSCreateFileUnicode in the folder with the bits and info. Through the
// classic calls: HCreate with the type and creator of catalogInfo's Finder information
// (when whichInfo has kFSCatInfoFinderInfo, else 0); newRef is then zeroed and newSpec made
// with FSMakeFSSpec. Outs may be NULL.
OSErr HCreateFile(int16_t vRefNum, int32_t dirID, ConstStr255Param name, FSCatalogInfoBitmap whichInfo,
                  const FSCatalogInfo* catalogInfo, FSRef* newRef, FSSpec* newSpec);
// FSCreateFileUnicode in the folder (volume, dirID).
OSErr FSCreateFile(FSVolumeRefNum volume, int32_t dirID, ConstHFSUniStr255Param name, FSCatalogInfoBitmap whichInfo,
                   const FSCatalogInfo* catalogInfo, FSRef* newRef, FSSpec* newSpec);

// A new folder. When a folder of that name exists the call succeeds and outFolderID (may be
// NULL) receives its ID; dupFNErr when the name belongs to an item that is no folder.
OSErr FSCreateFolder(int16_t vRefNum, int32_t parentDirID, ConstStr255Param name, int32_t* outFolderID);

// Creates (or finds) each named folder (count Pascal names follow) inside the previous
// one, starting in dirID; outDirID receives the last folder's ID (dirID itself for count
// 0). The first failure is returned and outDirID is then not written.
OSErr FSCreateSubFolders(int16_t vRefNum, int32_t dirID, int32_t* outDirID, uint32_t count, ...);

// Creates the folders of a relative path ("A:B:C") below the folder startDirID. Each ':' at
// the start climbs one level (never above the volume's root); "::" inside the path stays
// in the current folder. Existing folders are entered, missing ones made; a name held by
// an item that is no folder gives dupFNErr. outSpec (may be NULL) receives the last
// folder. paramErr for NULL text or length 0.
OSErr FSCreateFolderHierarchy(int16_t vRefNum, int32_t startDirID, const void* text, uint32_t length, FSSpec* outSpec);

// ---------------------------------------------------------------------------------------
// Renaming (dupFNErr when the new name is taken; both items stay as they were)

// Through the Unicode calls when either name is 32 bytes or longer (outs from the renamed
// item); otherwise HRename, outSpec from FSMakeFSSpec with the new name and outRef zeroed.
OSErr HRenameObject(int16_t vRefNum, int32_t dirID, ConstStr255Param oldName, ConstStr255Param newName, FSSpec* outSpec,
                    FSRef* outRef);
// Renames; with refresh the folder dirID is refreshed and flushed (failures ignored).
OSErr HChangeName(int16_t vRefNum, int32_t dirID, ConstStr255Param oldName, ConstStr255Param newName, Boolean refresh);
// Renames the item; outSpec (may be NULL) names it afterwards. With refresh its folder is
// refreshed and flushed (failures ignored).
OSErr FSpChangeName(const FSSpec* spec, ConstStr255Param newName, Boolean refresh, FSSpec* outSpec);

// ---------------------------------------------------------------------------------------
// Deleting and the Trash

// Deletes a file, link or empty folder (through the Unicode calls for names over 31 bytes).
OSErr HDeleteObject(int16_t vRefNum, int32_t dirID, ConstStr255Param name);

// Deletes everything inside the folder and keeps the folder (dirNFErr for a file). The
// idle callback (may be NULL) is called before each item; a locked item is unlocked and
// deleted.
OSErr FSpDeleteFolderContents(const FSSpec* folder, FSDeleteIdleProcPtr idleProc, void* refCon);
// As FSpDeleteFolderContents, then unlocks and deletes the folder itself.
OSErr FSpDeleteFolder(const FSSpec* folder, FSDeleteIdleProcPtr idleProc, void* refCon);

// Deletes the item at once (a file is unlocked and deleted, a folder deleted with
// FSpDeleteFolder); only when that fails with a status other than fnfErr is the item
// moved to the Trash instead, and the move's status returned.
OSErr FSpTrashItem(const FSSpec* spec);
OSErr FSpTrashItemWithIdle(const FSSpec* spec, FSDeleteIdleProcPtr idleProc, void* refCon);

// Moves the item into the Trash for its volume (made when missing). When the Trash holds
// an item of that name already, the item is first renamed where it stands to a name free
// in both places ("#" and a counter at the end of the name, as FSpRenameUniquely) and
// moved under that name; it keeps the new name even when that second move fails. The
// trash record keeps the path the item had when the call began.
OSErr FSpMoveToTrash(const FSSpec* spec);
// Moves the item into the Trash for its volume; a name clash is returned (dupFNErr).
// newRef (may be NULL) receives the moved item.
OSErr FSMoveToTrash(const FSRef* ref, FSRef* newRef);

// The folder that takes trashed items ("files" of the Trash) for items on the volume (0:
// the current directory's), with its "info" sibling; made when missing and createFolder is
// true, else fnfErr when missing. A trash folder that is a symbolic link or belongs to
// another user is never used. Outs may be NULL. (Shared with the tool engine.)
OSErr FSFindTrashFolder(int16_t vRefNum, Boolean createFolder, int16_t* foundVRefNum, int32_t* foundDirID);
// The same as POSIX paths (each NUL-terminated, pathSize bytes; any may be NULL): the
// "files" folder, the "info" folder and the folder a record's relative Path is relative
// to (empty for the home trash, whose records hold absolute paths).
OSErr FSFindTrashPaths(int16_t vRefNum, Boolean createFolder, char* filesPath, char* infoPath, char* topPath,
                       uint32_t pathSize);

// ---------------------------------------------------------------------------------------
// Refreshing a folder

// Refreshes the folder (volume, folderID); with flush the folder is then flushed and that
// status returned. Folder ID 1 returns noErr at once. reserved has no effect.
OSErr FSRefreshFinderDisplay(int16_t vRefNum, int32_t folderID, uint32_t reserved, Boolean flush);
// The same for the folder that holds the item.
OSErr FSpRefreshFinderDisplay(const FSSpec* spec, Boolean flush);

// For tests: the clock (Unix seconds) the refresh reads; NULL restores time().
void FileOpsSetClockForTesting(int64_t (*now)());
