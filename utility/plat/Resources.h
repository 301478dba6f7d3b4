// The Resource Manager: typed, numbered and named resources in a file's resource fork
// (utility/plat/Forks.h), in the classic resource-fork byte format:
// - a 16-byte header (offsets and lengths of the data and the map, big-endian), 240
//   bytes kept for the system and the application, the data (each resource a 4-byte
//   length and its bytes) and the map (a copy of the header, 6 reserved bytes, the file
//   attributes, the offsets of the type list and the name list, the type list with a
//   reference list per type, and the names as Pascal strings).
// Every offset and length read from a fork is checked against the fork before it is
// used; a map that does not hold together opens as mapReadErr and nothing is read from
// it.
//
// Open resource files form a chain, newest first. The current resource file (UseResFile,
// CurResFile) is where the calls with "1" in their names look, and where the others start
// before going on to the older files. There is no application or system resource file on
// this platform: with no file open, nothing is found. The chain, the current file and the
// loading switch (SetResLoad) are process state; every call takes one lock, so calls
// from several threads do not corrupt it, but they share the one current file.
//
// Opening a file that is open already gives the same reference number again and counts
// the open (unless it is open read-only and writing is asked for: the file is then opened
// a second time, for writing, and the read-only copy does not see what is written);
// CloseResFile writes the file when its map changed and only closes it when the last
// open is closed. A file opened read-only refuses changes with wrPermErr.
//
// Resource handles belong to their file's map (HGetState shows the resource bit): the
// caller must not dispose of them, but release them (ReleaseResource), detach them into
// ordinary handles (DetachResource) or remove them (RemoveResource). With loading
// switched off a resource's handle is made empty (size 0) and filled by LoadResource.
// Closing a file disposes of the handles its map still holds.
//
// Changes stay in memory until the file is updated (UpdateResFile, CloseResFile); the
// whole fork is then written in one step, so the stored fork is always either the old or
// the new one. A changed resource (resChanged) is not released by ReleaseResource
// (resAttrErr), so that its bytes still reach the file.
//
// ResError() gives the status of the last call on this thread.
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

#include <cstdint>

typedef uint32_t ResType;
typedef int16_t ResID;
typedef int16_t ResAttributes;
typedef int16_t ResFileRefNum;
typedef int16_t ResFileAttributes;

// Resource attributes.
enum : int16_t {
    resSysHeap = 64,
    resPurgeable = 32,
    resLocked = 16,
    resProtected = 8,
    resPreload = 4,
    resChanged = 2,
};

// Resource-file (map) attributes.
enum : int16_t {
    mapReadOnly = 128,
    mapCompact = 64,
    mapChanged = 32,
};

// The smallest fork that holds an empty map (header, reserved bytes and a 30-byte map).
enum : uint32_t { kResourceForkEmptySize = 286 };

// A resource ID that is free in a file is at least this (Unique1ID, UniqueID).
enum : int16_t { kResourceUniqueIDFirst = 128 };

OSErr ResError();
void SetResLoad(Boolean load);
Boolean GetResLoad();

// ---------------------------------------------------------------------------------------
// Resource files

// Opens the file's resource fork as a resource file and makes it current. -1 on failure
// (ResError: fnfErr, notAFileErr, eofErr for a file without a resource map, mapReadErr for
// a map that does not hold together, permErr, ...).
ResFileRefNum FSpOpenResFile(const FSSpec* spec, int8_t permission);
ResFileRefNum HOpenResFile(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, int8_t permission);
ResFileRefNum FSOpenResFile(const FSRef* ref, int8_t permission);

// Gives the file an empty resource map, creating the file (with that creator and type)
// when it is missing. dupFNErr when the file has a resource map already.
void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, int16_t scriptTag);
// The same for (vRefNum, dirID, name); a file made here has no type or creator.
void HCreateResFile(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName);
// Creates the file (FSCreateFileUnicode with the bits and info) and gives it an empty map.
void FSCreateResFile(const FSRef* parentRef, uint32_t nameLength, const UniChar* name, FSCatalogInfoBitmap whichInfo,
                     const FSCatalogInfo* catalogInfo, FSRef* newRef, FSSpec* newSpec);

// Closes one open of the file; see above.
void CloseResFile(ResFileRefNum refNum);
// Writes the map and the changed resources when anything changed.
void UpdateResFile(ResFileRefNum refNum);

// The current file, or -1 when no file is open.
ResFileRefNum CurResFile();
// Makes the file current; resFNotFound (and no change) for one that is not open.
void UseResFile(ResFileRefNum refNum);
ResFileAttributes GetResFileAttrs(ResFileRefNum refNum);
void SetResFileAttrs(ResFileRefNum refNum, ResFileAttributes attrs);
// The file whose map holds the resource, -1 (resNotFound) for a handle that is no
// resource.
ResFileRefNum HomeResFile(Handle resource);

// ---------------------------------------------------------------------------------------
// Finding resources (NULL and resNotFound when there is none)

Handle GetResource(ResType type, ResID id);
Handle Get1Resource(ResType type, ResID id);
// By index from 1 within the type.
Handle GetIndResource(ResType type, int16_t index);
Handle Get1IndResource(ResType type, int16_t index);
Handle GetNamedResource(ResType type, ConstStr255Param name);
Handle Get1NamedResource(ResType type, ConstStr255Param name);

int16_t CountResources(ResType type);
int16_t Count1Resources(ResType type);
int16_t CountTypes();
int16_t Count1Types();
// The type number index (from 1); 0 past the last.
void GetIndType(ResType* type, int16_t index);
void Get1IndType(ResType* type, int16_t index);

// An ID of the type that no open file (UniqueID) or the current file (Unique1ID) uses.
ResID UniqueID(ResType type);
ResID Unique1ID(ResType type);

// ---------------------------------------------------------------------------------------
// Resource handles

void LoadResource(Handle resource);
// Whether the handle holds the resource's data (false for one made with loading off and
// not loaded since, and for a handle that is no resource).
Boolean ResourceHandleIsLoaded(Handle resource);
void ReleaseResource(Handle resource);
void DetachResource(Handle resource);

// name (256 bytes) may be NULL, as may the other outs.
void GetResInfo(Handle resource, ResID* id, ResType* type, StringPtr name);
// name NULL keeps the name. resAttrErr for a protected resource.
void SetResInfo(Handle resource, ResID id, ConstStr255Param name);
ResAttributes GetResAttrs(Handle resource);
void SetResAttrs(Handle resource, ResAttributes attrs);

// The resource's data size (the handle's when it holds unwritten changes).
int32_t GetResourceSizeOnDisk(Handle resource);
int32_t GetMaxResourceSize(Handle resource);
// count bytes from offset of the resource's data (the handle's when it holds unwritten
// changes). eofErr when the range runs past the end of the data (nothing is copied),
// paramErr for a negative offset or count or a NULL buffer.
void ReadPartialResource(Handle resource, int32_t offset, void* buffer, int32_t count);

// Makes the ordinary handle a resource of the current file (marked changed). addResFailed
// for a NULL handle or one that is a resource already.
void AddResource(Handle data, ResType type, ResID id, ConstStr255Param name);
// Takes the resource out of its map; the handle becomes an ordinary one that the caller
// disposes. rmvResFailed for a protected resource.
void RemoveResource(Handle resource);
// Marks the resource's data as changed (resAttrErr for a protected resource).
void ChangedResource(Handle resource);
// Takes the data of a changed resource into the file's image; the file itself is written
// by UpdateResFile or CloseResFile.
void WriteResource(Handle resource);
