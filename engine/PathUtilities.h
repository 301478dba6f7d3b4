// File-reference, path and file-manager operations of the tool engine: item names as UTF-8
// and strings, unique names, trash tests, new files, folders and folder paths, alias files,
// revealing items in the file manager, and the bridges between POSIX path strings, file
// URLs, FSRefs and FSSpecs.
//
// Names. A name given or returned as text (UTF-8, a CF string, a QString) is the item's
// POSIX name: ':' is an ordinary character and '/' cannot occur. HFSUniStr255 records are the
// catalogue's Unicode form, in which ':' and '/' trade places (see utility/plat/Files.h), so
// they can be handed straight to the catalogue's Unicode calls. A name taken from a caller
// that is ".", ".." or holds '/' or a NUL is refused with bdNamErr (-37) before anything is
// looked up, so no name ever leads out of the folder it is meant for. Names are limited to
// 255 UTF-16 units and, as Linux counts them, 255 UTF-8 bytes (kSizeErr, -6743, beyond).
//
// Aliases are symbolic links. The trash of a volume is the freedesktop.org trash that
// FSFindTrashFolder (utility/FileOps.h) finds for it: the home trash $XDG_DATA_HOME/Trash
// (default ~/.local/share/Trash) on its own volume, else .Trash/<uid> or .Trash-<uid> at
// the volume's mount point.
//
// Statuses are 0, the system's own codes or the catalogue's codes passed through unchanged.
// Out-parameters given as NULL are not written.
#pragma once

#include "utility/plat/CoreFoundation.h"
#include "utility/plat/Files.h"
#include "utility/plat/Processes.h"
#include "utility/plat/Status.h"

#include <QString>
#include <QUrl>

#include <cstdint>

// Bytes a buffer for FSRefGetNameUTF8 must hold (1530 bytes of name and a NUL).
enum : uint32_t { kFSRefNameUTF8BufferSize = 1531 };

// ---------------------------------------------------------------------------------------
// Names

// kParamErr when ref or outName is NULL; else the item's name as a new mutable string that
// the caller releases (the catalogue read's failure returned; kNoMemoryErr when the string
// cannot be made).
OSStatus FSRefCopyName(const FSRef* ref, CFMutableStringRef* outName);
// kParamErr when ref or buffer is NULL; the name as NUL-terminated UTF-8 into buffer, which
// holds kFSRefNameUTF8BufferSize bytes; the byte count (without the NUL) to outLength.
OSStatus FSRefGetNameUTF8(const FSRef* ref, char* buffer, uint32_t* outLength);
// Renames the item to the UTF-8 name (length in bytes, or UINT32_MAX for NUL-terminated). The
// name is never cut: text that is not UTF-8 gives the conversion's status, an over-long name
// kSizeErr. dupFNErr (-48) when the folder already holds an item of that name (nothing is
// replaced). The new reference to outNewRef.
OSStatus FSRefSetNameUTF8(const FSRef* ref, const char* name, uint32_t length, FSRef* outNewRef);
// Looks the UTF-8 name up in the folder parentRef. outRef may be the same record as parentRef.
OSStatus FSRefMakeFSRefUTF8(const FSRef* parentRef, const char* name, uint32_t length, FSRef* outRef);
// kParamErr for a NULL ref or name; kSizeErr for a name of 256 units or bytes or more;
// renames the item (never replacing another: dupFNErr).
OSStatus FSRefSetName(const FSRef* ref, CFStringRef name, FSRef* outNewRef);

// A name that no item in ref's folder has yet: the proposed name (ref's own name when NULL)
// when it is free, else the base, "#", a counter from 2 up and the extension ("Song#2.mp3",
// "Notes#3"), cut at the end of the base (down to one unit) and then of the extension so that
// the name stays within 255 UTF-8 bytes. kParamErr for a NULL ref or out.
//
// The name is only known to be free at the moment of the look-up: create or rename onto it
// with the catalogue's calls, which never replace an existing item, and on dupFNErr (-48) ask
// again for the next free name (FSRefCreateFileWithUniqueName does that for new files).
OSStatus FSRefMakeUniqueName(const FSRef* ref, ConstHFSUniStr255Param proposedName, HFSUniStr255* outName);

// ---------------------------------------------------------------------------------------
// Creating

// A new empty file in the folder parentRef (kParamErr for a NULL parent or name, kSizeErr
// for an over-long name, dupFNErr when the name is taken). whichInfo/catalogInfo (may be
// 0/NULL) are applied to the new file. outRef may be the parent's record.
OSStatus FSRefCreateFile(const FSRef* parentRef, CFStringRef name, FSCatalogInfoBitmap whichInfo,
                         const FSCatalogInfo* catalogInfo, FSRef* outRef);
// The same for a folder; its folder ID to outFolderID.
OSStatus FSRefCreateFolder(const FSRef* parentRef, CFStringRef name, FSCatalogInfoBitmap whichInfo,
                           const FSCatalogInfo* catalogInfo, FSRef* outRef, uint32_t* outFolderID);
// Creates every missing folder of a "/"-separated path below parentRef (the root folder "/"
// when NULL) and gives the last one. kParamErr for a NULL path, kPathErr (-6704) for an empty
// one; one leading "/" is skipped and empty components are passed over ("/" alone gives the
// start folder). An existing component is resolved as an alias (its failure returned) and
// must be a folder (errFSNotAFolder, -1407, nothing more created); "." and ".." give bdNamErr.
OSStatus FSRefCreateFolderPath(const FSRef* parentRef, CFStringRef path, FSCatalogInfoBitmap whichInfo,
                               const FSCatalogInfo* catalogInfo, FSRef* outRef);
// Creates a new empty file in the folder parentRef under the first free name that
// FSRefMakeUniqueName gives for name, taking the next free name whenever another process
// takes one first. The name used to outName (may be NULL).
OSStatus FSRefCreateFileWithUniqueName(const FSRef* parentRef, CFStringRef name, FSCatalogInfoBitmap whichInfo,
                                       const FSCatalogInfo* catalogInfo, FSRef* outRef, CFStringRef* outName);

// An alias file (symbolic link to the target's absolute path) named name in folderRef.
// kParamErr when an argument is missing; the target's catalogue read's failure; kSizeErr for
// an over-long name; dupFNErr when the name is taken. The link's reference to outRef.
OSStatus FSRefCreateFinderAliasFile(const FSRef* targetRef, const FSRef* folderRef, CFStringRef name, FSRef* outRef);
// kParamErr when a string is null; the folder and source paths become references as
// NSStringPathToFSRef makes them (an alias at the end of either resolved; paramErr when one
// names no item); then FSRefCreateFinderAliasFile.
OSStatus MakeFinderAliasAtPathFromSourcePath(const QString& aliasName, const QString& sourcePath,
                                             const QString& folderPath, FSRef* outRef);

// ---------------------------------------------------------------------------------------
// Tests

// kParamErr for a NULL out. Folder IDs 1 and 2 give false without a look-up. Otherwise true
// when the folder or one of its enclosing folders is the trash folder of the volume; fnfErr
// (-43) when the volume has no trash folder; catalogue failures returned.
OSStatus FSIsInTrash(FSVolumeRefNum volume, uint32_t folderID, bool* outInTrash);
// FSIsInTrash for the item's volume and parent folder (the item itself is not compared).
OSStatus FSRefIsInTrash(const FSRef* ref, bool* outInTrash);
// True when the path names a file (not a folder) whose Finder information holds a non-zero
// file type or creator; false for a null path or a missing item.
bool FileHasTypeAndCreator(const QString& path);
// True when the item has a resource fork with data in it; false for a null path or a missing
// item. outIsFolder (may be NULL) receives whether the item is a folder.
bool FileHasResourceFork(const QString& path, bool* outIsFolder);

// ---------------------------------------------------------------------------------------
// Paths and references

// Resolves ref in place when it is an alias file (chains followed; on failure it is left as
// it was), then gives its POSIX path; null for NULL or when the item has no path any more.
QString FSRefToNSStringPath(FSRef* ref);
// Null for NULL or when the FSSpec names no item; else as FSRefToNSStringPath.
QString FSSpecToNSStringPath(const FSSpec* spec);
// paramErr (-50) for a NULL out, a null or empty path, a path holding a NUL, or a path that
// names no existing item; else the item's reference, resolved in place when it is an alias
// file (chains followed; when that fails the alias's own reference is kept), and 0.
OSStatus NSStringPathToFSRef(const QString& path, FSRef* outRef);
// paramErr for NULL arguments; NSStringPathToFSRef's failure; then the reference's FSSpec.
OSStatus NSStringPathToFSSpec(const QString& path, FSSpec* outSpec);
// A file URL for the POSIX path (not marked as a folder); invalid for a null or empty path.
QUrl NSStringPathToCFURL(const QString& path);
// Null for null. Expands "~" and resolves symbolic links; when that path names no item it is
// returned; otherwise the alias chain is resolved, the reference turned back into a path
// (null when that fails), "~" expanded and links resolved once more.
QString NSStringPathResolveAliasesAndLinks(const QString& path);
// kNotFoundErr (-6727) when the path is NULL, empty, holds a NUL or names no item; else 0 and
// the item's own reference (an alias file is not resolved).
OSStatus FSPathCFStringToFSRef(CFStringRef path, FSRef* outRef);
// The FSSpec of the item (kParamErr for NULL arguments); the catalogue read's status.
OSStatus FSRefMakeFSSpecPriv(const FSRef* ref, FSSpec* outSpec);

// ---------------------------------------------------------------------------------------
// The file manager

// The file manager is whatever owns org.freedesktop.FileManager1 on the session bus; among
// the processes it carries the signature 'MACS' (see utility/plat/Processes.h).

// Walks the running processes in order and gives the first whose signature matches
// (outPSN may be NULL). procNotFound (-600), the walk's end status, when none does. A
// process that ends while it is being looked at is passed over.
OSStatus FindProcessBySignature(OSType signature, ProcessSerialNumber* outPSN);
// Finds the file manager ('MACS'; procNotFound without one) and asks for it to come to the
// front, which the desktop refuses for another program: errAEEventNotHandled (-1708).
OSStatus BringFinderToFront();
// Asks the file manager to show the item selected in its folder (ShowItems), which also
// brings its window to the front. procNotFound (-600) without a session bus or a file
// manager; the item's path failure (fnfErr when it is gone); the D-Bus client's status
// otherwise.
OSStatus FSRefRevealInFinder(const FSRef* ref);
// NSStringPathToFSRef (on failure the beep sounds and its status is returned), then
// FSRefRevealInFinder.
OSStatus RevealPathItemInFinder(const QString& path);
// The beep of RevealPathItemInFinder: the desktop applications set one that sounds the
// desktop's alert; without one (the command line) nothing sounds. NULL removes it.
typedef void (*PathUtilitiesBeepProc)();
void PathUtilitiesSetBeepProc(PathUtilitiesBeepProc proc);
// A file-manager event about the item of an alias record. paramErr (-50) for a NULL alias.
// 'fupd' (update the item's window) succeeds and does nothing: file managers watch their
// folders themselves. Every other event has no counterpart a file manager offers and gives
// errAEEventNotHandled (-1708).
OSStatus SendFinderAppleEvent(AliasHandle alias, OSType eventID);
