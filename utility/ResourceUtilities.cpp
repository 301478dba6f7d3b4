/*
 * Reads, writes, copies and deletes Resource Manager resources, in the current file or in a file
 * given by an FSSpec. Readers look a resource up with loading switched off and copy its bytes into
 * an ordinary handle that the caller owns and that outlives the file. The FSSpec variants open the
 * file, run the current-file function and make the previous file current again. Loading and the
 * current file are process-wide settings, so the order of lookup, error check and restore matters
 * throughout.
 */
#include "utility/ResourceUtilities.h"

#include "utility/FileRefs.h"
#include "utility/Memory.h"
#include "utility/Printf.h"
#include "utility/Processes.h"
#include "utility/Versions.h"
#include "utility/plat/Forks.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr ResType kStringListType = 0x53545223;    // 'STR#'
constexpr ResType kTextType = 0x54455854;          // 'TEXT'
constexpr ResType kFileReferenceType = 0x46524546; // 'FREF'
constexpr ResType kStartupType = 0x494E4954;       // 'INIT'
constexpr OSType kApplicationType = 0x4150504C;    // 'APPL'
constexpr OSType kDefaultCreator = 0x4D505320;     // 'MPS '
constexpr OSType kDefaultFileType = 0x54455854;    // 'TEXT'

// Keeps the earliest error while later steps still run. Both arguments are evaluated, so
// FirstError(err, file.Close()) closes the file even when err already holds a failure.
OSErr FirstError(OSErr first, OSErr next)
{
    return first != noErr ? first : next;
}

// A look-up with loading off, switched on again at once.
template <typename LookUp> Handle Unloaded(LookUp lookUp, OSErr* err)
{
    // With loading off the look-up gives a handle whose data need not be in memory, which is
    // enough for asking size, name or attributes and for partial reads. Loading is on after this
    // call, whatever it was before.
    SetResLoad(false);
    Handle h = lookUp();
    *err = ResError();
    SetResLoad(true);
    // A look-up can return NULL without setting an error. Filling in resNotFound lets callers that
    // get noErr use the handle without a further test.
    if (!h && *err == noErr)
        *err = resNotFound;
    return h;
}

// Releases a map entry looked up here, unless someone loaded its data meanwhile.
void ReleaseIfUnloaded(Handle h)
{
    // A loaded resource may be in use elsewhere in the program, and releasing it would free the
    // data under its user.
    if (h && !ResourceHandleIsLoaded(h))
        ReleaseResource(h);
}

// Common body of the temporary readers. The look-up is passed in, so the caller decides between
// the Get1 functions, which search the current file alone, and the Get functions, which go on
// through the other open files.
template <typename LookUp> OSErr TempRead(LookUp lookUp, Handle* outHandle)
{
    if (!outHandle)
        return paramErr;
    OSErr err = noErr;
    Handle h = Unloaded(lookUp, &err);
    if (err != noErr)
        return err;
    return ReadTempResource(h, outHandle);
}

// Opens the file's resource fork for the call and makes the previously current file
// current again afterwards.
class OpenedResFile
{
  public:
    // The current file is noted before the opening, because FSpOpenResFile makes the file it opens
    // the current one.
    OpenedResFile(const FSSpec* spec, int8_t permission) : previous_(CurResFile())
    {
        refNum_ = FSpOpenResFile(spec, permission);
        err_ = ResError();
        // A reference number of -1 counts as failure even without an error code, so callers need
        // to test error() alone.
        if (refNum_ == -1 && err_ == noErr)
            err_ = kResourceNoFileReferenceErr;
    }
    ~OpenedResFile() { Close(); }
    // May be called twice: the numbers are set to -1, so the destructor does nothing after an
    // explicit call. The destructor drops the result; functions that write call Close themselves
    // to learn of errors from saving the file.
    OSErr Close()
    {
        OSErr err = noErr;
        if (refNum_ != -1) {
            CloseResFile(refNum_);
            err = ResError();
            refNum_ = -1;
        }
        if (previous_ != -1)
            UseResFile(previous_);
        previous_ = -1;
        return err;
    }
    OSErr error() const { return err_; }
    int16_t refNum() const { return refNum_; }

  private:
    int16_t previous_;
    int16_t refNum_ = -1;
    OSErr err_ = noErr;
};

// Gives the formatter a copy that belongs to no resource file, or NULL on failure, as this
// signature has no room for an error code.
Handle TextResourceLookup(int16_t resourceID)
{
    Handle h = nullptr;
    return GetTempResource(kTextType, resourceID, &h) == noErr ? h : nullptr;
}

// Text resources reach the formatter once this module is part of the program.
[[maybe_unused]] const bool gTextLookupInstalled = (SetTextResourceLookup(TextResourceLookup), true);

} // namespace

// ---------------------------------------------------------------------------------------
// Reading

OSErr ReadTempResource(Handle resource, Handle* outHandle)
{
    // The handle may come without data in memory, so the size is asked from disk and the bytes are
    // read with a partial read. The result is not a resource: free it with DisposeHandle, not
    // ReleaseResource. outHandle is written only on success.
    if (!resource || !outHandle)
        return paramErr;
    const int32_t size = GetResourceSizeOnDisk(resource);
    OSErr err = ResError();
    if (err != noErr)
        return err;
    Handle h = nullptr;
    if (NewHandleTemp(size, &h) != noErr || !h)
        return memFullErr;
    ReadPartialResource(resource, 0, *h, size);
    err = ResError();
    if (err != noErr) {
        DisposeHandle(h);
        return err;
    }
    *outHandle = h;
    return noErr;
}

OSErr Get1TempResource(ResType type, ResID id, Handle* outHandle)
{
    return TempRead([&] { return Get1Resource(type, id); }, outHandle);
}

OSErr Get1IndexedTempResource(ResType type, int16_t index, Handle* outHandle)
{
    return TempRead([&] { return Get1IndResource(type, index); }, outHandle);
}

OSErr Get1NamedTempResource(ResType type, ConstStr255Param name, Handle* outHandle)
{
    return TempRead([&] { return Get1NamedResource(type, name); }, outHandle);
}

OSErr GetTempResource(ResType type, ResID id, Handle* outHandle)
{
    return TempRead([&] { return GetResource(type, id); }, outHandle);
}

OSErr GetIndexedTempResource(ResType type, int16_t index, Handle* outHandle)
{
    return TempRead([&] { return GetIndResource(type, index); }, outHandle);
}

OSErr GetNamedTempResource(ResType type, ConstStr255Param name, Handle* outHandle)
{
    return TempRead([&] { return GetNamedResource(type, name); }, outHandle);
}

// Reads one resource together with its ID, name and attributes, which is what copying it to
// another file needs. outID, outName and outAttributes may be NULL.
OSErr Get1IndexedTempResourceWithInfo(ResType type, int16_t index, Handle* outHandle, ResID* outID, StringPtr outName,
                                      ResAttributes* outAttributes)
{
    if (!outHandle)
        return paramErr;
    OSErr err = noErr;
    Handle h = Unloaded([&] { return Get1IndResource(type, index); }, &err);
    if (err != noErr)
        return err;
    ResID id = 0;
    ResType ignored = 0;
    GetResInfo(h, &id, &ignored, outName);
    err = ResError();
    const ResAttributes attributes = GetResAttrs(h);
    // ResError reports on the latest call alone, so it is read after GetResInfo and again after
    // GetResAttrs.
    err = FirstError(err, ResError());
    if (err == noErr)
        err = ReadTempResource(h, outHandle);
    if (err != noErr) {
        ReleaseIfUnloaded(h);
        return err;
    }
    // The ID and attributes are passed out only when the data was read too; outName may already
    // have been filled at an error.
    if (outID)
        *outID = id;
    if (outAttributes)
        *outAttributes = attributes;
    return noErr;
}

OSErr ReadResourceData(ResType type, ResID id, int32_t offset, int32_t count, void* buffer, int32_t* outCount)
{
    if (offset < 0 || count < 0 || (!buffer && count > 0))
        return paramErr;
    OSErr err = noErr;
    Handle h = Unloaded([&] { return Get1Resource(type, id); }, &err);
    if (err != noErr)
        return err;
    const int32_t size = GetResourceSizeOnDisk(h);
    // A range that runs past the end is shortened, not refused. With size 10, offset 8 and count 5
    // this gives 2 bytes; an offset of 10 or more gives 0 and no error.
    const int32_t available = offset < size ? std::min(count, size - offset) : 0;
    if (available > 0) {
        ReadPartialResource(h, offset, buffer, available);
        err = ResError();
    }
    if (err == noErr && outCount)
        *outCount = available;
    return err;
}

Boolean DoesResourceExist(ResType type, ResID id)
{
    // The error is ignored because the handle alone answers the question, and the data is not
    // loaded for it.
    OSErr err = noErr;
    Handle h = Unloaded([&] { return Get1Resource(type, id); }, &err);
    ReleaseIfUnloaded(h);
    return h != nullptr;
}

OSErr Get1ResourceName(ResType type, ResID id, StringPtr name)
{
    OSErr err = noErr;
    // Searches the current file alone, unlike GetResourceNameByTypeAndID.
    Handle h = Unloaded([&] { return Get1Resource(type, id); }, &err);
    if (err != noErr)
        return err;
    GetResInfo(h, nullptr, nullptr, name);
    err = ResError();
    ReleaseIfUnloaded(h);
    return err;
}

OSErr GetResourceNameByTypeAndID(ResType type, ResID id, StringPtr name)
{
    OSErr err = noErr;
    // GetResource starts at the current file and goes on through the others, so the name can come
    // from a different open file.
    Handle h = Unloaded([&] { return GetResource(type, id); }, &err);
    if (err != noErr)
        return err;
    GetResInfo(h, nullptr, nullptr, name);
    err = ResError();
    ReleaseIfUnloaded(h);
    return err;
}

OSErr FSpGet1TempResource(const FSSpec* spec, ResType type, ResID id, Handle* outHandle)
{
    if (!spec || !outHandle)
        return paramErr;
    OpenedResFile file(spec, fsRdPerm);
    if (file.error() != noErr)
        return file.error();
    // The copy is made while the file is open and stays valid after Close, since it is not tied to
    // the file's resource map.
    const OSErr err = Get1TempResource(type, id, outHandle);
    file.Close();
    return err;
}

OSErr FSpGet1IndTempResource(const FSSpec* spec, ResType type, int16_t index, Handle* outHandle)
{
    if (!spec || !outHandle)
        return paramErr;
    OpenedResFile file(spec, fsRdPerm);
    if (file.error() != noErr)
        return file.error();
    const OSErr err = Get1IndexedTempResource(type, index, outHandle);
    file.Close();
    return err;
}

OSErr FSpReadResourceData(const FSSpec* spec, ResType type, ResID id, void* buffer, int32_t bufferSize,
                          int32_t* outSize)
{
    if (!buffer && bufferSize > 0)
        return paramErr;
    Handle h = nullptr;
    const OSErr err = FSpGet1TempResource(spec, type, id, &h);
    if (err != noErr)
        return err;
    const Size size = GetHandleSize(h);
    // Copies what fits and reports the full size. A 100-byte resource with a 32-byte buffer gives
    // 32 bytes and outSize 100, so a caller can see that it was cut. A negative bufferSize counts
    // as 0.
    const Size copied = std::min<Size>(size, std::max<int32_t>(bufferSize, 0));
    if (copied > 0)
        std::memcpy(buffer, *h, static_cast<size_t>(copied));
    if (outSize)
        *outSize = size;
    DisposeHandle(h);
    return noErr;
}

Boolean FSpDoesResourceExist(const FSSpec* spec, ResType type, ResID id)
{
    if (!spec)
        return false;
    OpenedResFile file(spec, fsRdPerm);
    // The file is closed by the destructor after the answer has been worked out.
    return file.error() == noErr && DoesResourceExist(type, id);
}

OSErr FSpCountResourceOfType(const FSSpec* spec, ResType type, int16_t* outCount)
{
    if (!spec || !outCount)
        return paramErr;
    OpenedResFile file(spec, fsRdPerm);
    if (file.error() != noErr)
        return file.error();
    *outCount = Count1Resources(type);
    return file.Close();
}

OSErr FSpFindTypedIconResourceID(const FSSpec* spec, OSType fileType, ResID* outID)
{
    if (!spec)
        return paramErr;
    OpenedResFile file(spec, fsRdPerm);
    if (file.error() != noErr)
        return file.error();
    const int16_t count = Count1Resources(kFileReferenceType);
    // Resource indexes start at 1. An entry that cannot be read is passed over, so one bad 'FREF'
    // does not end the search.
    for (int16_t index = 1; index <= count; ++index) {
        Handle h = nullptr;
        ResID id = 0;
        if (Get1IndexedTempResourceWithInfo(kFileReferenceType, index, &h, &id, nullptr, nullptr) != noErr)
            continue;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*h);
        // The first four bytes hold the file type with the high byte first and are put together by
        // hand, so the result does not depend on the machine's byte order: 41 50 50 4C gives
        // 'APPL'. The size is tested before the bytes are read.
        const bool match = GetHandleSize(h) >= 4 && (uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                                                     uint32_t(bytes[2]) << 8 | bytes[3]) == fileType;
        DisposeHandle(h);
        if (match) {
            if (outID)
                *outID = id;
            return noErr;
        }
    }
    return resNotFound;
}

OSErr FindApplicationIconResourceID(ResID* outID)
{
    FSSpec program;
    const OSErr err = static_cast<OSErr>(GetProcessFile(nullptr, &program));
    if (err != noErr)
        return err;
    // Searches the file that GetProcessFile reported for the first 'FREF' entry of type 'APPL'.
    return FSpFindTypedIconResourceID(&program, kApplicationType, outID);
}

void GetIndString(StringPtr theString, int16_t strListID, int16_t index)
{
    // The result starts as the empty string, so a caller that ignores errors still has a valid
    // Pascal string.
    if (theString)
        theString[0] = 0;
    Handle list = nullptr;
    if (GetTempResource(kStringListType, strListID, &list) != noErr)
        return; // ResError tells
    // A count, then Pascal strings; every length is checked against the resource.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(*list);
    const size_t size = static_cast<size_t>(GetHandleSize(list));
    bool found = false;
    if (size >= 2 && index >= 1 && index <= (data[0] << 8 | data[1])) {
        // Steps over index - 1 strings, each a length byte and its text. For bytes 00 02 02 61 62
        // 01 63 and index 2, at goes from 2 to 5, and 5 + 1 + 1 = 7 just fits the size.
        size_t at = 2;
        for (int16_t i = 1; i < index && at < size; ++i)
            at += 1 + data[at];
        // The walk can end beyond the data when a length is too large, so the start is checked
        // before the length byte is read, then the end before the text is copied.
        if (at < size && at + 1 + data[at] <= size) {
            if (theString)
                std::memcpy(theString, data + at, 1 + data[at]);
            found = true;
        }
    }
    DisposeHandle(list);
    if (!found) {
        // Leave the Resource Manager's error saying what happened.
        SetResLoad(false);
        Get1IndResource(0, 0);
        SetResLoad(true);
    }
}

// ---------------------------------------------------------------------------------------
// Writing and changing

OSErr ReplaceResource(Handle newHandle, ResType type, ResID id, ConstStr255Param name)
{
    if (!newHandle)
        return paramErr;
    OSErr err = noErr;
    // The old resource is first moved to a free ID and removed only once the new one is in the
    // map. If adding fails, the old one gets its ID back and the caller still owns newHandle.
    Handle old = Unloaded([&] { return Get1Resource(type, id); }, &err);
    if (err == resNotFound) {
        AddResource(newHandle, type, id, name);
        return ResError();
    }
    if (err != noErr)
        return err;
    const ResID freeID = Unique1ID(type);
    if ((err = ResError()) != noErr)
        return err;
    SetResInfo(old, freeID, nullptr);
    if ((err = ResError()) != noErr)
        return err;
    AddResource(newHandle, type, id, name);
    if ((err = ResError()) != noErr) {
        SetResInfo(old, id, nullptr);
        return err;
    }
    RemoveResource(old);
    err = ResError();
    // A removed resource is an ordinary handle that nothing else will free, so it is disposed
    // here. This function changes the map and does not itself write the file.
    if (err == noErr)
        DisposeHandle(old);
    return err;
}

OSErr WriteResourceData(ResType type, ResID id, ConstStr255Param name, int32_t offset, const void* data, int32_t count)
{
    // The sum is taken in 64 bits, because offset + count could overflow 32 bits before it was
    // compared.
    if (offset < 0 || count < 0 || (!data && count > 0) || int64_t(offset) + count > INT32_MAX)
        return paramErr;
    Handle h = Get1Resource(type, id);
    OSErr err = ResError();
    if (h) {
        if (err != noErr)
            return err;
        // The resource ends up exactly offset + count bytes long, so old data after the written
        // part is cut off. With 10 bytes, offset 2 and count 3, delta is -5 and 5 bytes remain.
        const int32_t delta = offset + count - GetHandleSize(h);
        if (delta != 0 && (err = static_cast<OSErr>(AdjustHandleSize(h, delta, true, nullptr))) != noErr) {
            ReleaseIfUnloaded(h);
            return err;
        }
        // The handle is dereferenced again after the resize, since resizing can move the block.
        if (count > 0)
            std::memcpy(*h + offset, data, static_cast<size_t>(count));
        // WriteResource writes only resources marked as changed, so the mark must be set before it
        // runs.
        ChangedResource(h);
        err = ResError();
        // A NULL name leaves the present name of an existing resource alone; a new resource gets
        // an empty name.
        if (err == noErr && name) {
            SetResInfo(h, id, name);
            err = ResError();
        }
    } else {
        if (err != resNotFound && err != noErr)
            return err;
        if (NewHandleTemp(offset + count, &h) != noErr || !h)
            return memFullErr;
        // For a new resource the bytes in front of offset have no earlier content, so they are set
        // to zero.
        std::memset(*h, 0, static_cast<size_t>(offset));
        if (count > 0)
            std::memcpy(*h + offset, data, static_cast<size_t>(count));
        static const unsigned char kNoName[1] = {0};
        AddResource(h, type, id, name ? name : kNoName);
        err = ResError();
        if (err != noErr) {
            DisposeHandle(h);
            return err;
        }
    }
    // An earlier error does not stop the write or the release, but it is the one returned.
    WriteResource(h);
    err = FirstError(err, ResError());
    ReleaseResource(h);
    return FirstError(err, ResError());
}

OSErr FSpWriteResourceData(const FSSpec* spec, ResType type, ResID id, ConstStr255Param name, const void* data,
                           int32_t count, uint32_t options)
{
    if (!spec || count < 0 || (!data && count > 0))
        return paramErr;
    // Noted before the opening changes the current file; the end of the function puts it back.
    const int16_t previous = CurResFile();
    int16_t refNum = FSpOpenResFile(spec, fsRdWrPerm);
    if (refNum == -1) {
        // No resource map yet: give the file one (a missing file is made as a text file).
        FInfo info{};
        // Keeps the type and creator of a file that already has them, so giving it a resource fork
        // does not change what kind of file it is.
        const bool known = FSpGetFInfo(spec, &info) == noErr && (info.fdType || info.fdCreator);
        FSpCreateResFile(spec, known ? info.fdCreator : kDefaultCreator, known ? info.fdType : kDefaultFileType, 0);
        OSErr err = ResError();
        if (err != noErr)
            return err;
        refNum = FSpOpenResFile(spec, fsRdWrPerm);
        err = ResError();
        if (refNum == -1)
            return err != noErr ? err : OSErr(kResourceNoFileReferenceErr);
    }
    Handle h = nullptr;
    OSErr err = noErr;
    // The new data is copied before the old resource is touched, so running out of memory leaves
    // the old one in place.
    if (PtrToTempHand(data, &h, count) != noErr || !h)
        err = memFullErr;
    if (err == noErr) {
        OSErr lookUp = noErr;
        Handle existing = Unloaded([&] { return Get1Resource(type, id); }, &lookUp);
        if (existing) {
            // The no-replace option stops here with the file's resource unchanged; the prepared
            // copy is disposed below.
            if (options & kResourceNoReplaceOption) {
                err = kResourceExistsErr;
            } else {
                RemoveResource(existing);
                err = ResError();
                if (err == noErr)
                    DisposeHandle(existing);
            }
        }
    }
    if (err == noErr) {
        static const unsigned char kNoName[1] = {0};
        AddResource(h, type, id, name ? name : kNoName);
        err = ResError();
        if (err == noErr)
            ReleaseResource(h); // a changed resource stays in the map until the file is written
    }
    // Reached with an error only while h is still an ordinary handle: once AddResource has
    // succeeded, the handle goes to ReleaseResource instead.
    if (err != noErr && h)
        DisposeHandle(h);
    CloseResFile(refNum);
    // Closing writes the map and data, so its error counts when the steps before it went well.
    err = FirstError(err, ResError());
    if (previous != -1)
        UseResFile(previous);
    return err;
}

// Puts a copy of the handle's data into the destination file and replaces a resource of the same
// type and ID. The source handle must have its data in memory and remains the caller's. The
// current file is restored at the end.
OSErr Copy1FileResource(Handle handle, ResType type, ResID id, ConstStr255Param name, ResAttributes attributes,
                        int16_t destinationRefNum)
{
    if (!handle)
        return paramErr;
    const int16_t previous = CurResFile();
    UseResFile(destinationRefNum);
    OSErr err = ResError();
    if (err != noErr)
        return err;
    Handle copy = nullptr;
    if (PtrToTempHand(*handle, &copy, GetHandleSize(handle)) != noErr || !copy)
        err = memFullErr;
    if (err == noErr) {
        OSErr lookUp = noErr;
        if (Handle existing = Unloaded([&] { return Get1Resource(type, id); }, &lookUp)) {
            RemoveResource(existing);
            err = ResError();
            if (err == noErr)
                DisposeHandle(existing);
        }
    }
    if (err == noErr) {
        AddResource(copy, type, id, name);
        err = ResError();
        if (err != noErr) {
            DisposeHandle(copy);
        } else {
            // The protected bit is held back because the Resource Manager will not mark or write a
            // protected resource. The full attributes, with that bit, are set once the data has
            // been written.
            SetResAttrs(copy, static_cast<ResAttributes>(attributes & ~resProtected));
            err = ResError();
            ChangedResource(copy);
            err = FirstError(err, ResError());
            WriteResource(copy);
            err = FirstError(err, ResError());
            if (attributes & resProtected) {
                SetResAttrs(copy, attributes);
                err = FirstError(err, ResError());
            }
            ReleaseResource(copy);
        }
    } else if (copy) {
        DisposeHandle(copy);
    }
    if (previous != -1)
        UseResFile(previous);
    return err;
}

OSErr CopyFileResources(int16_t sourceRefNum, int16_t destinationRefNum)
{
    if (sourceRefNum == destinationRefNum)
        return noErr; // a file holds its own resources already
    const int16_t previous = CurResFile();
    UseResFile(sourceRefNum);
    OSErr err = ResError();
    if (err != noErr)
        return err;
    const int16_t typeCount = Count1Types();
    // A source without resource types is reported as resNotFound, not as an empty success.
    if (typeCount == 0)
        err = resNotFound;
    for (int16_t t = 1; err == noErr && t <= typeCount; ++t) {
        UseResFile(sourceRefNum);
        ResType type = 0;
        Get1IndType(&type, t);
        const int16_t count = Count1Resources(type);
        if (count == 0)
            err = resNotFound;
        for (int16_t i = 1; err == noErr && i <= count; ++i) {
            // The source must be current before each indexed look-up, because the index counts in
            // the current file and the copy step works in the destination.
            UseResFile(sourceRefNum);
            Handle h = nullptr;
            ResID id = 0;
            Str255 name;
            ResAttributes attributes = 0;
            err = Get1IndexedTempResourceWithInfo(type, i, &h, &id, name, &attributes);
            if (err == noErr) {
                // Resources copied before an error stay in the destination; the loops stop at the
                // first failure.
                err = Copy1FileResource(h, type, id, name, attributes, destinationRefNum);
                DisposeHandle(h);
            }
        }
    }
    if (previous != -1)
        UseResFile(previous);
    return err;
}

OSErr FSpChangeResourceTypeAndID(const FSSpec* spec, ResType oldType, ResID oldID, ResType newType, ResID newID)
{
    if (!spec)
        return paramErr;
    OpenedResFile file(spec, fsRdWrPerm);
    if (file.error() != noErr)
        return file.error();
    // Loading is on here, unlike in most look-ups of this file, because the data is copied from
    // memory below.
    Handle old = Get1Resource(oldType, oldID);
    OSErr err = ResError();
    if (!old)
        return err != noErr ? err : OSErr(resNotFound);
    Str255 name;
    GetResInfo(old, nullptr, nullptr, name);
    Handle copy = nullptr;
    if (PtrToTempHand(*old, &copy, GetHandleSize(old)) != noErr || !copy)
        return memFullErr;
    // The copy enters the map before the old resource is removed, so a failure to add it leaves
    // the original as it was.
    AddResource(copy, newType, newID, name);
    if ((err = ResError()) != noErr) {
        DisposeHandle(copy);
        return err;
    }
    // The old one goes first (it comes first in the map); should it refuse, the copy goes.
    RemoveResource(old);
    if ((err = ResError()) != noErr) {
        RemoveResource(copy);
        DisposeHandle(copy);
        return err;
    }
    // After RemoveResource the old handle belongs to no file and must be disposed, while the copy
    // is now a resource and is released.
    DisposeHandle(old);
    WriteResource(copy);
    err = ResError();
    ReleaseResource(copy);
    return FirstError(err, file.Close());
}

namespace
{

OSErr RemoveFound(Handle h, OSErr lookUp)
{
    if (lookUp != noErr)
        return lookUp;
    // The owning file must be asked for before the removal, since the handle no longer belongs to
    // a file afterwards.
    const int16_t home = HomeResFile(h);
    RemoveResource(h);
    OSErr err = ResError();
    if (err != noErr) {
        ReleaseIfUnloaded(h);
        return err;
    }
    // Writes the changed map at once, so the deletion reaches the disk even if the file stays
    // open.
    UpdateResFile(home);
    err = ResError();
    DisposeHandle(h);
    return err;
}

} // namespace

OSErr RemoveResourceByTypeAndID(ResType type, ResID id)
{
    OSErr err = noErr;
    // This look-up goes through the open files, so the resource may be removed from a file other
    // than the current one. Delete1Resource keeps to the current file.
    Handle h = Unloaded([&] { return GetResource(type, id); }, &err);
    return RemoveFound(h, err);
}

OSErr Delete1Resource(ResType type, ResID id)
{
    OSErr err = noErr;
    Handle h = Unloaded([&] { return Get1Resource(type, id); }, &err);
    return RemoveFound(h, err);
}

OSErr FSpDelete1Resource(const FSSpec* spec, ResType type, ResID id)
{
    if (!spec)
        return paramErr;
    OpenedResFile file(spec, fsRdWrPerm);
    if (file.error() != noErr)
        return file.error();
    const OSErr err = Delete1Resource(type, id);
    return FirstError(err, file.Close());
}

OSErr FSpDeleteAllResourcesOfType(const FSSpec* spec, ResType type, Boolean unlock, int16_t* outCount)
{
    if (!spec)
        return paramErr;
    // Set before the first step that can fail, so a caller can read the count after later errors
    // too.
    if (outCount)
        *outCount = 0;
    Boolean locked = false;
    OSErr err = FSpIsLocked(spec, &locked);
    if (err != noErr)
        return err;
    if (locked) {
        // A locked file is refused unless the caller allowed unlocking.
        if (!unlock)
            return fLckdErr;
        if ((err = FSpRstFLock(spec)) != noErr)
            return err;
    }
    OpenedResFile file(spec, fsRdWrPerm);
    if (file.error() != noErr)
        return file.error();
    int16_t removed = 0;
    SetResLoad(false);
    const int16_t count = Count1Resources(type);
    // Counts down because a removal moves the later resources to lower indexes; counting up would
    // skip one after each removal.
    for (int16_t index = count; err == noErr && index >= 1; --index) {
        Handle h = Get1IndResource(type, index);
        if (!h) {
            err = ResError() != noErr ? ResError() : OSErr(resNotFound);
            break;
        }
        // Clearing the attributes takes away the protected bit, which would make RemoveResource
        // refuse.
        SetResAttrs(h, 0);
        UpdateResFile(file.refNum());
        // Loads the data although automatic loading is off, because LoadResource ignores that
        // setting.
        LoadResource(h);
        RemoveResource(h);
        err = ResError();
        if (err == noErr) {
            DisposeHandle(h);
            ++removed;
        }
    }
    // Reached from the break as well, so loading is switched on again after an error. The count
    // then covers the removals made so far.
    SetResLoad(true);
    if (outCount)
        *outCount = removed;
    return FirstError(err, file.Close());
}

OSErr DetachINIT()
{
    const int16_t count = Count1Resources(kStartupType);
    for (int16_t index = 1; index <= count; ++index) {
        Handle h = Get1IndResource(kStartupType, index);
        if (!h)
            return resNotFound;
        // Detaching makes the handle an ordinary one that outlives the file, but the resource
        // stays in the map, so the indexes do not shift and the loop counts up. HLock then keeps
        // the block from moving.
        DetachResource(h);
        HLock(h);
    }
    return noErr;
}

OSErr FSRemoveResourceFork(const FSRef* ref)
{
    if (!ref)
        return paramErr;
    HFSUniStr255 forkName;
    FSGetResourceForkName(&forkName);
    int16_t refNum = 0;
    OSErr err = FSOpenFork(ref, forkName.length, forkName.unicode, fsRdWrPerm, &refNum);
    if (err != noErr)
        return err;
    // The fork is cut to length 0 through an open fork. The close runs even if that fails, and the
    // first error is returned.
    err = FSSetForkSize(refNum, fsFromStart, 0);
    return FirstError(err, FSCloseFork(refNum));
}

OSErr FSpRemoveResourceFork(const FSSpec* spec)
{
    if (!spec)
        return paramErr;
    int16_t refNum = 0;
    OSErr err = FSpOpenRF(spec, fsRdWrPerm, &refNum);
    if (err != noErr)
        return err;
    // The same steps as in FSRemoveResourceFork, for callers that have an FSSpec.
    err = FSSetForkSize(refNum, fsFromStart, 0);
    return FirstError(err, FSClose(refNum));
}

OSErr FSCreateResFileCompat(const FSRef* parentRef, uint32_t nameLength, const UniChar* name,
                            FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                            FSSpec* newSpec)
{
    // With HFS Plus support in the Resource Manager one call does the work; otherwise the file is
    // created first and its resource map added by the older FSSpec-style call.
    if (HasResourceManagerHFSPlusSupport()) {
        FSCreateResFile(parentRef, nameLength, name, whichInfo, catalogInfo, newRef, newSpec);
        return ResError();
    }
    FSRef made;
    FSSpec madeSpec;
    OSErr err = FSCreateFileUnicode(parentRef, nameLength, name, whichInfo, catalogInfo, &made, &madeSpec);
    if (err != noErr)
        return err;
    HCreateResFile(madeSpec.vRefNum, madeSpec.parID, madeSpec.name);
    err = ResError();
    if (err != noErr) {
        // The file was made a moment ago by this function, so it is deleted when it cannot get a
        // resource map. newRef and newSpec are written only after both steps succeed.
        FSDeleteObject(&made);
        return err;
    }
    if (newRef)
        *newRef = made;
    if (newSpec)
        *newSpec = madeSpec;
    return noErr;
}

OSErr FSOpenResFileCompat(const FSRef* ref, int8_t permission, int16_t* outRefNum)
{
    if (!ref || !outRefNum)
        return paramErr;
    int16_t refNum;
    if (HasResourceManagerHFSPlusSupport()) {
        refNum = FSOpenResFile(ref, permission);
    } else {
        FSSpec spec;
        // The older open call takes an FSSpec, so the reference is converted first; a failed
        // conversion returns before a file is opened.
        const OSErr err = FSRefMakeFSSpec(ref, &spec);
        if (err != noErr)
            return err;
        refNum = FSpOpenResFile(&spec, permission);
    }
    const OSErr err = ResError();
    // As in OpenedResFile, -1 without an error code becomes an error of its own, and outRefNum
    // keeps its old value.
    if (refNum == -1)
        return err != noErr ? err : OSErr(kResourceNoFileReferenceErr);
    *outRefNum = refNum;
    return noErr;
}
