// Changing the catalogue facts of one item: dates, lock, Finder flags, type and creator,
// the whole Finder information with the Finder comment; optionally the folder that holds
// the item is refreshed afterwards (FSRefreshFinderDisplay, utility/FileOps.h).
//
// On this platform:
// - Finder information is read, changed and written back whole (the 32-byte extended
//   attribute), so the bytes a call does not change are kept.
// - Dates are seconds since 1904 in local time. The modification date is the file's
//   modification time. A creation date cannot be set: a call that would have to change it
//   fails with errFSOperationNotSupported (-1426) before anything is changed; one that
//   passes the creation date the item already has goes through.
// - Locked means no write permission.
// - The Finder comment is the user.xdg.comment extended attribute (UTF-8).
// - Hiding a name's extension through Launch Services does not exist here.
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

#include <cstdint>

// FSChangeFinderInfo options.
enum : uint32_t {
    kFSChangeFinderInfoKeepInited = 1,  // keep kHasBeenInited as the record has it (else cleared)
    kFSChangeFinderInfoSetLocation = 2, // take the location from the record (else unchanged)
    kFSChangeFinderInfoKeepDates = 4,   // leave both dates (else set to the values passed, 0 included)
};

// The status of LSSetExtensionHiddenForRefCompat when the routine does not exist.
enum : int32_t { kLSSetExtensionHiddenUnavailableErr = -1858 };

// Sets the non-zero dates; both 0 writes the record back unchanged. With refresh the
// item's folder is refreshed (not flushed); refresh failures are ignored.
OSErr FSpChangeDate(const FSSpec* spec, uint32_t creationDate, uint32_t modificationDate, Boolean refresh);

// Locks or unlocks the item; on success and with refresh its folder is refreshed (failures
// ignored). The lock call's status is returned.
OSErr FSpChangeLockState(const FSSpec* spec, Boolean lock, Boolean refresh);

// Sets (setFlags true) or clears the given Finder flag bits; with refresh the item's
// folder is refreshed and a failure there is returned.
OSErr FSpChangeFinderFlags(const FSSpec* spec, Boolean setFlags, uint16_t flags, Boolean refresh);

// Sets the non-zero ones of type and creator; both 0 changes nothing. notAFileErr (-1302)
// for a folder. With refresh the folder is refreshed and a failure there returned.
OSErr FSpChangeTypeCreator(const FSSpec* spec, OSType fileType, OSType creator, Boolean refresh);

// Reads the item's record; takes type, creator and Finder flags from finderInfo (the
// has-been-inited flag cleared unless kFSChangeFinderInfoKeepInited), the location when
// kFSChangeFinderInfoSetLocation, both dates from the arguments unless
// kFSChangeFinderInfoKeepDates; writes the record back. A non-empty comment (Pascal, Mac
// OS Roman) is then stored as the Finder comment and its status becomes the result. Unless
// dirID is 1 the folder dirID is refreshed and, when that worked, flushed; refresh failures
// are ignored. paramErr for a NULL finderInfo.
OSErr FSChangeFinderInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param name, uint32_t options,
                         const FInfo* finderInfo, uint32_t creationDate, uint32_t modificationDate,
                         ConstStr255Param comment);
OSErr FSpChangeFinderInfo(const FSSpec* spec, uint32_t options, const FInfo* finderInfo, uint32_t creationDate,
                          uint32_t modificationDate, ConstStr255Param comment);

// Stores comment (Pascal, Mac OS Roman) as the item's Finder comment; an empty comment
// removes it.
OSErr DTSetComment(int16_t vRefNum, int32_t dirID, ConstStr255Param name, ConstStr255Param comment);

// Whether the system offers the routine that hides a name's extension: never here.
Boolean HasLSSetExtensionHiddenForRef();
// kLSSetExtensionHiddenUnavailableErr: the routine is not available.
OSStatus LSSetExtensionHiddenForRefCompat(const FSRef* ref, Boolean hide);
