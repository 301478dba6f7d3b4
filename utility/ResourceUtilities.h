// Resource helpers over the Resource Manager of utility/plat/Resources.h: resource data
// read into detached temporary handles without loading it into the map, partial reads and
// writes, replacing, renaming, copying and deleting resources, the same by FSSpec or FSRef
// (opening and closing the file around the work), counting and finding resources, the
// string lists, and the calls that create and open resource files by FSRef.
//
// "Temp" reads look the resource up with loading switched off (switched back on at once),
// so only its map entry is touched, then read its data into a new temporary-memory handle
// of its size; the caller owns that handle. The calls with "1" in their names look in the
// current resource file only, the others in the whole chain.
//
// The calls that open a file by FSSpec close it on every path and make the resource file
// that was current before current again. A map entry they looked up unloaded is released
// again only while it holds no data, so a resource the caller loaded stays valid.
//
// Statuses made here: paramErr (-50), memFullErr (-108), resNotFound (-192), fLckdErr
// (-45), kResourceNoFileReferenceErr (-23), kResourceExistsErr (-10024); the others are
// the Resource Manager's and the file system's, passed through.
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Handles.h"
#include "utility/plat/Resources.h"
#include "utility/plat/Status.h"

#include <cstdint>

enum : OSErr {
    kResourceNoFileReferenceErr = -23, // opening gave no file reference
    kResourceExistsErr = -10024,       // the resource exists and replacing it was refused
};

// Option bit of FSpWriteResourceData: refuse to replace an existing resource.
enum : uint32_t { kResourceNoReplaceOption = 1u << 0 };

// ---------------------------------------------------------------------------------------
// Reading

// The resource's data (size on disk) in a new temporary handle; on a read error the new
// handle is disposed.
OSErr ReadTempResource(Handle resource, Handle* outHandle);

OSErr Get1TempResource(ResType type, ResID id, Handle* outHandle);
OSErr Get1IndexedTempResource(ResType type, int16_t index, Handle* outHandle);
OSErr Get1NamedTempResource(ResType type, ConstStr255Param name, Handle* outHandle);
OSErr GetTempResource(ResType type, ResID id, Handle* outHandle);
OSErr GetIndexedTempResource(ResType type, int16_t index, Handle* outHandle);
OSErr GetNamedTempResource(ResType type, ConstStr255Param name, Handle* outHandle);

// As Get1IndexedTempResource, also giving the resource's ID, name (256 bytes) and
// attributes (each may be NULL).
OSErr Get1IndexedTempResourceWithInfo(ResType type, int16_t index, Handle* outHandle, ResID* outID, StringPtr outName,
                                      ResAttributes* outAttributes);

// Up to count bytes from offset of the resource (current file, unloaded) into the buffer;
// outCount (may be NULL) receives the bytes copied, fewer when the resource ends first.
OSErr ReadResourceData(ResType type, ResID id, int32_t offset, int32_t count, void* buffer, int32_t* outCount);

// Whether the current file has the resource.
Boolean DoesResourceExist(ResType type, ResID id);

// The resource's name (256 bytes) from the current file or from the whole chain.
OSErr Get1ResourceName(ResType type, ResID id, StringPtr name);
OSErr GetResourceNameByTypeAndID(ResType type, ResID id, StringPtr name);

// The same reads on a file's resource fork, opened read-only for the call.
OSErr FSpGet1TempResource(const FSSpec* spec, ResType type, ResID id, Handle* outHandle);
OSErr FSpGet1IndTempResource(const FSSpec* spec, ResType type, int16_t index, Handle* outHandle);
// Copies min(size, bufferSize) bytes; outSize (may be NULL) receives the resource's size.
OSErr FSpReadResourceData(const FSSpec* spec, ResType type, ResID id, void* buffer, int32_t bufferSize,
                          int32_t* outSize);
Boolean FSpDoesResourceExist(const FSSpec* spec, ResType type, ResID id);
OSErr FSpCountResourceOfType(const FSSpec* spec, ResType type, int16_t* outCount);

// The ID of the first 'FREF' resource whose first four bytes are the file type.
OSErr FSpFindTypedIconResourceID(const FSSpec* spec, OSType fileType, ResID* outID);
// The same on the current program file for 'APPL'.
OSErr FindApplicationIconResourceID(ResID* outID);

// String number index (from 1) of the string-list resource ('STR#') listID, searched in
// the chain. theString (256 bytes) becomes empty when there is no such list or string
// (ResError resNotFound).
void GetIndString(StringPtr theString, int16_t strListID, int16_t index);

// ---------------------------------------------------------------------------------------
// Writing and changing (the current file unless a spec is given)

// Puts newHandle in place of the resource of that type and ID: the old one gets a free ID
// first and is removed only once the new one is in; a failed add gives it its ID back.
OSErr ReplaceResource(Handle newHandle, ResType type, ResID id, ConstStr255Param name);

// Makes the resource exactly offset + count bytes, with the data at offset (bytes before
// it zero for a new resource, kept for an existing one); a name (may be NULL) renames it.
OSErr WriteResourceData(ResType type, ResID id, ConstStr255Param name, int32_t offset, const void* data, int32_t count);

// Stores the data as the file's resource (making the file, or its resource map, when
// missing). An existing resource of that type and ID is replaced, or with
// kResourceNoReplaceOption refused with kResourceExistsErr and the file left unchanged.
OSErr FSpWriteResourceData(const FSSpec* spec, ResType type, ResID id, ConstStr255Param name, const void* data,
                           int32_t count, uint32_t options);

// Adds a copy of the handle's data to the file destinationRefNum (replacing a resource
// of that type and ID) with the attributes (a protected one stays protected).
OSErr Copy1FileResource(Handle handle, ResType type, ResID id, ConstStr255Param name, ResAttributes attributes,
                        int16_t destinationRefNum);
// Copies every resource of one open file into another. resNotFound when the source has
// none.
OSErr CopyFileResources(int16_t sourceRefNum, int16_t destinationRefNum);

// Gives a resource another type and ID (keeping its data and name).
OSErr FSpChangeResourceTypeAndID(const FSSpec* spec, ResType oldType, ResID oldID, ResType newType, ResID newID);

// Removes the resource (from the chain, or from the current file only) and updates its
// file.
OSErr RemoveResourceByTypeAndID(ResType type, ResID id);
OSErr Delete1Resource(ResType type, ResID id);
OSErr FSpDelete1Resource(const FSSpec* spec, ResType type, ResID id);

// Removes every resource of the type; a locked file is unlocked first with unlock, else
// fLckdErr. outCount (may be NULL) receives the number removed.
OSErr FSpDeleteAllResourcesOfType(const FSSpec* spec, ResType type, Boolean unlock, int16_t* outCount);

// Detaches every 'INIT' resource of the current file and locks it.
OSErr DetachINIT();

// Empties the resource fork.
OSErr FSRemoveResourceFork(const FSRef* ref);
OSErr FSpRemoveResourceFork(const FSSpec* spec);

// Creates a resource file by FSRef, through FSCreateResFile where the Resource Manager
// takes FSRefs, else FSCreateFileUnicode and HCreateResFile.
OSErr FSCreateResFileCompat(const FSRef* parentRef, uint32_t nameLength, const UniChar* name,
                            FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                            FSSpec* newSpec);
// Opens a resource file by FSRef.
OSErr FSOpenResFileCompat(const FSRef* ref, int8_t permission, int16_t* outRefNum);
