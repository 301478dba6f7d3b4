// Full paths, formatted paths, POSIX paths and path-text helpers.
#include "utility/Paths.h"

#include "utility/FileRefs.h"
#include "utility/Memory.h"
#include "utility/Unicode.h"
#include "utility/Volumes.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Matched against the four bytes at offset 2 of a mount record, which are read with memcpy and so
// in host byte order.
constexpr OSType kAppleShareMediaType = 0x6166706D; // 'afpm'
// Beyond any real folder depth; stops a damaged parent chain from looping.
constexpr int kMaxPathDepth = 65536;
constexpr uint32_t kFormattedTagColumn = 40; // the tag starts 2 columns later ("* " comes first)

// Refuses text over 255 bytes, since a Pascal string keeps its length in one byte; out is then
// left untouched. out must have room for text.size() + 1 bytes.
bool ToPString(const std::string& text, StringPtr out)
{
    if (text.size() > 255)
        return false;
    out[0] = static_cast<uint8_t>(text.size());
    std::memcpy(out + 1, text.data(), text.size());
    return true;
}

std::string FromPString(ConstStr255Param p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// The item's whole Unicode name as Mac OS Roman, when it has one.
bool UnicodeNameForPath(const FSSpec& spec, std::string* out)
{
    FSRef ref;
    HFSUniStr255 unicodeName;
    Str255 text;
    if (!FileRefsUseUnicodeCalls() || FSpMakeFSRef(&spec, &ref) != noErr ||
        FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &unicodeName, nullptr, nullptr) != noErr ||
        ConvertUnicodeToPString(unicodeName.unicode, unicodeName.length, text) != noErr)
        return false;
    *out = FromPString(text);
    return true;
}

// The name of the volume for a volume FSSpec (parent ID 1).
std::string VolumeNameForPath(const FSSpec& spec)
{
    std::string unicodeName;
    if (UnicodeNameForPath(spec, &unicodeName))
        return unicodeName;
    if (spec.name[0] > 0)
        return FromPString(spec.name);
    Str255 name;
    if (GetVolumeName(spec.vRefNum, name) == noErr)
        return FromPString(name);
    return std::string();
}

// Collects names from the item upwards and joins them in reverse. For File in Docs on Disk the
// segments are "File", "Docs:", "Disk:", and the path becomes "Disk:Docs:File". Folders carry
// their ':' inside their segment, so joining needs no separator logic. *path is assigned only on
// success. It must not be null, unlike specIn, which is checked here.
OSErr BuildFullPath(const FSSpec* specIn, std::string* path)
{
    if (!specIn)
        return paramErr;
    FSSpec spec = *specIn;
    // The name field of an FSSpec is a Str63, so a larger length byte would make later reads run
    // past the field.
    if (spec.name[0] > 63)
        return bdNamErr;
    // An empty name names the folder parID itself: describe that folder by its own name,
    // so that it appears once and the path gets no empty segment.
    if (spec.name[0] == 0 && spec.parID != static_cast<int32_t>(fsRtParID)) {
        const OSErr err = FSMakeFolderFSSpec(spec.vRefNum, spec.parID, &spec);
        if (err != noErr)
            return err;
    }
    // A parent of fsRtParID means the spec is the volume itself. There is no chain to climb, so
    // the name and its ':' are the whole path.
    if (spec.parID == static_cast<int32_t>(fsRtParID)) {
        *path = VolumeNameForPath(spec) + ':';
        return noErr;
    }

    Boolean isFolder = false;
    OSErr err = FSGetFolderID(spec.vRefNum, spec.parID, spec.name, nullptr, &isFolder);
    if (err == fnfErr)
        isFolder = false; // not created yet: the path names it all the same
    else if (err != noErr)
        return err;

    std::vector<std::string> segments;
    std::string leaf;
    // err is still fnfErr here for an item not yet created. Such an item has no catalogue entry to
    // ask, so the name in the spec is used as it stands.
    if (err != noErr || !UnicodeNameForPath(spec, &leaf))
        leaf = FromPString(spec.name);
    segments.push_back(leaf + (isFolder ? ":" : ""));
    int32_t dirID = spec.parID;
    for (int depth = 0;; ++depth) {
        if (depth >= kMaxPathDepth)
            return dirNFErr;
        Str255 name;
        name[0] = 0;
        CInfoPBRec pb;
        std::memset(&pb, 0, sizeof pb);
        pb.dirInfo.ioNamePtr = name;
        pb.dirInfo.ioVRefNum = spec.vRefNum;
        // Index -1 asks for the folder whose ID is in ioDrDirID and makes ioNamePtr an output. The
        // block is refilled on each pass because the call writes its results into it.
        pb.dirInfo.ioFDirIndex = -1;
        pb.dirInfo.ioDrDirID = dirID;
        err = PBGetCatInfoSync(&pb);
        if (err != noErr)
            return err;
        // An empty name with parID set to dirID stands for the folder itself. That lets
        // UnicodeNameForPath fetch its long name; the name returned by PBGetCatInfoSync is the
        // fallback.
        const FSSpec folder = [&] {
            FSSpec f;
            std::memset(&f, 0, sizeof f);
            f.vRefNum = spec.vRefNum;
            f.parID = dirID;
            return f;
        }();
        std::string folderName;
        if (!UnicodeNameForPath(folder, &folderName))
            folderName = FromPString(name);
        segments.push_back(folderName + ':');
        // Tested after the push, so the root folder is included. Its name is the volume's name and
        // becomes the first segment of the path.
        if (dirID == static_cast<int32_t>(fsRtDirID) || pb.dirInfo.ioDrParID == static_cast<int32_t>(fsRtParID))
            break;
        dirID = pb.dirInfo.ioDrParID;
    }
    path->clear();
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        *path += *it;
    return noErr;
}

// A null result tells FSAppendFormattedPathSegment to write neither padding nor tag.
const char* TagText(OSType tag)
{
    switch (tag) {
    case kFormattedPathZoneTag:
        return "(zone)";
    case kFormattedPathServerTag:
        return "(server)";
    case kFormattedPathVolumeTag:
        return "(volume)";
    default:
        return nullptr;
    }
}

// The zone and server names of the volume when it is an AppleShare-style network volume.
void ServerNamesOf(int16_t vRefNum, Str255 zone, Str255 server)
{
    zone[0] = 0;
    server[0] = 0;
    int16_t size = 0;
    // 18 bytes is the fixed part of the record that FSExtractServerPathInfo reads, ending with the
    // name offset at 16.
    if (FSGetVolMountInfoSize(nullptr, vRefNum, &size) != noErr || size < 18)
        return;
    std::vector<uint8_t> record(static_cast<size_t>(size));
    if (FSGetVolMountInfo(nullptr, vRefNum, record.data(), static_cast<uint32_t>(record.size())) != noErr)
        return;
    Str255 z, s;
    // These must be emptied first, because FSExtractServerPathInfo leaves an output unwritten when
    // the record has no such name.
    z[0] = 0;
    s[0] = 0;
    if (FSExtractServerPathInfo(record.data(), z, s, nullptr) != noErr)
        return;
    std::memcpy(zone, z, z[0] + 1u);
    std::memcpy(server, s, s[0] + 1u);
}

} // namespace

// The handle is made even when fullPath is null, and then disposed, so the returned status also
// covers running out of memory.
OSErr FSpBuildFullPath(const FSSpec* spec, Handle* fullPath)
{
    std::string path;
    const OSErr err = BuildFullPath(spec, &path);
    if (err != noErr)
        return err;
    Handle h = nullptr;
    const OSStatus memErr = PtrToTempHand(path.data(), &h, static_cast<Size>(path.size()));
    if (memErr != noErr)
        return static_cast<OSErr>(memErr);
    if (fullPath)
        *fullPath = h;
    else
        DisposeHandle(h);
    return noErr;
}

// Works on a temporary handle that is disposed before returning. A null buffer is accepted with
// bufferSize 0, in which case outLength receives 0. A path cut short is not an error: outLength
// equal to bufferSize may mean there was more.
OSErr FSpBuildFullPathText(const FSSpec* spec, uint32_t bufferSize, void* buffer, uint32_t* outLength)
{
    if (!buffer && bufferSize > 0)
        return paramErr;
    Handle h = nullptr;
    const OSErr err = FSpBuildFullPath(spec, &h);
    if (err != noErr)
        return err;
    const uint32_t size = static_cast<uint32_t>(GetHandleSize(h));
    const uint32_t n = size < bufferSize ? size : bufferSize;
    if (n)
        std::memcpy(buffer, *h, n);
    DisposeHandle(h);
    if (outLength)
        *outLength = n;
    return noErr;
}

OSErr FSpBuildFullPathString(const FSSpec* spec, StringPtr path)
{
    if (!path)
        return paramErr;
    uint32_t length = 0;
    // 255 leaves the first byte of a Str255 for the length, which is set to 0 on failure so that
    // the caller gets an empty string.
    const OSErr err = FSpBuildFullPathText(spec, 255, path + 1, &length);
    path[0] = static_cast<uint8_t>(err == noErr ? length : 0);
    return err;
}

OSErr FSAppendFormattedPathSegment(uint32_t, uint32_t level, const void* text, uint32_t length, OSType tag,
                                   Handle formattedPath)
{
    if (!text || length == 0 || !formattedPath)
        return paramErr;
    const char* tagText = TagText(tag);
    // The sizes are computed in 64 bits because level * 4 can exceed 32 bits; the sum is checked
    // against the signed 32-bit limit before the handle grows.
    const uint64_t indent = uint64_t(level) * 4;
    uint64_t padding = 0;
    if (tagText && indent + length < kFormattedTagColumn)
        padding = kFormattedTagColumn - indent - length;
    // Adds indent, "* ", name, padding, tag and the carriage return. The volume "Disk" at level 0
    // has 36 spaces of padding, so 0 + 2 + 4 + 36 + 8 + 1 = 51 bytes, with the tag at column 42.
    // An untagged "File" at level 2 takes 8 + 2 + 4 + 1 = 15.
    const uint64_t lineSize = indent + 2 + length + (tagText ? padding + std::strlen(tagText) : 0) + 1;
    const Size oldSize = GetHandleSize(formattedPath);
    if (oldSize < 0 || lineSize > uint64_t(INT32_MAX) - uint64_t(oldSize))
        return memFullErr;
    SetHandleSize(formattedPath, oldSize + static_cast<Size>(lineSize));
    const OSErr err = MemError();
    if (err != noErr)
        return err;
    // Dereferenced only after SetHandleSize, because growing a handle may move its block and leave
    // an older pointer stale.
    char* p = *formattedPath + oldSize;
    std::memset(p, ' ', indent);
    p += indent;
    *p++ = '*';
    *p++ = ' ';
    std::memcpy(p, text, length);
    p += length;
    if (tagText) {
        std::memset(p, ' ', padding);
        p += padding;
        std::memcpy(p, tagText, std::strlen(tagText));
        p += std::strlen(tagText);
    }
    *p = '\r';
    return noErr;
}

// Builds the listing in its own handle: zone and server lines first, if there are any, then the
// full path split at each ':'. *formattedPath is set only at the end, so every error exit disposes
// what was built and leaves the caller's variable alone.
OSErr FSpBuildFormattedPath(const FSSpec* spec, uint32_t reserved, Handle* formattedPath)
{
    if (!spec || !formattedPath)
        return paramErr;
    Handle lines = nullptr;
    if (NewHandleTemp(0, &lines) != noErr)
        return memFullErr;
    uint32_t level = 0;
    Str255 zone, server;
    ServerNamesOf(spec->vRefNum, zone, server);
    OSErr err = noErr;
    // level advances only when a line is really added. With both zone and server the volume lands
    // on level 2, with one of them on level 1, and on a local volume on level 0.
    if (zone[0] > 0 && (err = FSAppendFormattedPathSegment(reserved, level++, zone + 1, zone[0], kFormattedPathZoneTag,
                                                           lines)) != noErr) {
        DisposeHandle(lines);
        return err;
    }
    if (server[0] > 0 && (err = FSAppendFormattedPathSegment(reserved, level++, server + 1, server[0],
                                                             kFormattedPathServerTag, lines)) != noErr) {
        DisposeHandle(lines);
        return err;
    }
    Handle path = nullptr;
    err = FSpBuildFullPath(spec, &path);
    if (err != noErr) {
        DisposeHandle(lines);
        return err;
    }
    const Size size = GetHandleSize(path);
    Size start = 0;
    bool first = true;
    // Runs one step past the last byte so that a final name without ':' is also written.
    // "Disk:Docs:File" is 14 bytes and yields lines at i = 4, 9 and 14. For "Disk:Docs:" start is
    // already 10 when i reaches 10, so no empty line is attempted.
    for (Size i = 0; i <= size && err == noErr; ++i) {
        const bool end = i == size;
        if (!end && (*path)[i] != ':')
            continue;
        if (end && start == size)
            break; // the path ended with ':'
        err = FSAppendFormattedPathSegment(reserved, level++, *path + start, static_cast<uint32_t>(i - start),
                                           first ? OSType(kFormattedPathVolumeTag) : OSType(0), lines);
        first = false;
        start = i + 1;
    }
    DisposeHandle(path);
    if (err != noErr) {
        DisposeHandle(lines);
        return err;
    }
    *formattedPath = lines;
    return noErr;
}

OSErr FSpBuildFormattedPathString(const FSSpec* spec, uint32_t reserved, StringPtr path)
{
    if (!path)
        return paramErr;
    Handle h = nullptr;
    const OSErr err = FSpBuildFormattedPath(spec, reserved, &h);
    if (err != noErr)
        return err;
    const Size size = GetHandleSize(h);
    // Clamped before the cast, since a size of 256 would otherwise wrap to 0.
    const uint8_t n = static_cast<uint8_t>(size > 255 ? 255 : size);
    std::memcpy(path + 1, *h, n);
    path[0] = n;
    DisposeHandle(h);
    return noErr;
}

// Checks all three names before copying any, so an error leaves every output untouched. Each
// output may be null if the caller does not want that name; otherwise it needs room for a full
// Str255.
OSErr FSExtractServerPathInfo(const void* mountInfo, StringPtr zone, StringPtr server, StringPtr volume)
{
    if (!mountInfo)
        return paramErr;
    const uint8_t* record = static_cast<const uint8_t*>(mountInfo);
    uint16_t length = 0;
    std::memcpy(&length, record, 2);
    if (length < 18)
        return paramErr;
    uint32_t media = 0;
    std::memcpy(&media, record + 2, 4);
    if (media != kAppleShareMediaType)
        return paramErr;
    const size_t fieldOffsets[3] = {12, 14, 16};
    StringPtr outs[3] = {zone, server, volume};
    uint16_t offsets[3];
    for (int i = 0; i < 3; ++i) {
        std::memcpy(&offsets[i], record + fieldOffsets[i], 2);
        // The name's length byte and its text must both end within the record. With length 30 and
        // offset 20, a 9-byte name just fits (20 + 1 + 9 = 30) and a 10-byte name is refused. The
        // offset test comes first, so the length byte is read only from inside the record.
        if (offsets[i] != 0 && (offsets[i] >= length || offsets[i] + 1u + record[offsets[i]] > length))
            return paramErr; // a name outside the record
    }
    for (int i = 0; i < 3; ++i)
        if (offsets[i] != 0 && outs[i])
            std::memcpy(outs[i], record + offsets[i], record[offsets[i]] + 1u);
    return noErr;
}

// Finds the volume from the text before the first ':', then walks the remaining parts down from
// the root folder, holding the current folder in dirID. Working part by part is what lets the
// whole path exceed 255 bytes, though each part must still fit a Pascal string. Every item named
// must exist, including the last.
OSErr MakeFSSpecFromFullPath(uint32_t length, const void* fullPath, FSSpec* spec)
{
    if (!fullPath || !spec || length == 0)
        return paramErr;
    const std::string text(static_cast<const char*>(fullPath), length);
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || text.find('\0') != std::string::npos)
        return paramErr;
    Str255 volumeName;
    // The ':' stays in the text passed on, so "Disk:Docs" looks up "Disk:".
    if (!ToPString(text.substr(0, colon + 1), volumeName))
        return bdNamErr;
    int16_t vRefNum = 0;
    OSErr err = GetVolumeRefFromName(volumeName, &vRefNum);
    if (err != noErr)
        return err;

    // Splits what follows the volume. "Disk:A::B" gives "A", "", "B", and "Disk:A:" gives "A", "".
    // "Disk:" gives a single empty part, so the loop below stops at once and the root folder is
    // the result.
    std::vector<std::string> parts;
    for (size_t pos = colon + 1;;) {
        const size_t next = text.find(':', pos);
        parts.push_back(text.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    int32_t dirID = fsRtDirID;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (parts[i].empty()) {
            if (last)
                break;                                      // a trailing ':' names the folder itself
            // At the root there is nothing to climb to, so the extra ':' is ignored and dirID
            // stays valid.
            if (dirID != static_cast<int32_t>(fsRtDirID)) { // "::" climbs one folder
                Str255 ignored;
                CInfoPBRec pb;
                std::memset(&pb, 0, sizeof pb);
                pb.dirInfo.ioNamePtr = ignored;
                pb.dirInfo.ioVRefNum = vRefNum;
                pb.dirInfo.ioFDirIndex = -1;
                pb.dirInfo.ioDrDirID = dirID;
                err = PBGetCatInfoSync(&pb);
                if (err != noErr)
                    return err;
                dirID = pb.dirInfo.ioDrParID;
            }
            continue;
        }
        Str255 name;
        if (!ToPString(parts[i], name))
            return bdNamErr;
        FSRef ref;
        err = HMakeFSRef(vRefNum, dirID, name, &ref);
        // The last part may be a file or a folder, so it is resolved here without the directory
        // check that the parts before it must pass.
        if (last) {
            if (err != noErr)
                return err;
            FSSpec result;
            err = FSRefMakeFSSpec(&ref, &result);
            if (err == noErr)
                *spec = result;
            return err;
        }
        // A missing folder in the middle is reported as dirNFErr, which lets the caller tell it
        // from a missing final item (fnfErr).
        if (err != noErr)
            return err == fnfErr ? OSErr(dirNFErr) : err;
        FSCatalogInfo info{};
        err = FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
        if (err != noErr)
            return err;
        // Only a folder can hold the next part. This also refuses a file followed by ':', as the
        // empty part after it makes the file a middle part.
        if (!(info.nodeFlags & kFSNodeIsDirectoryMask))
            return dirNFErr;
        dirID = static_cast<int32_t>(info.nodeID);
    }
    // Reached when the path ended with ':'. dirID is then the named folder, or the root folder for
    // a bare volume.
    FSSpec result;
    err = FSMakeFolderFSSpec(vRefNum, dirID, &result);
    if (err == noErr)
        *spec = result;
    return err;
}

OSErr ANSIFilenameToFSSpec(const char* name, FSSpec* spec)
{
    if (!name || !spec)
        return paramErr;
    Str255 pname;
    if (!ToPString(name, pname))
        return paramErr; // cutting it would name another item
    return FSMakeFSSpec(0, 0, pname, spec);
}

// Scans backwards for the ':' before the name. In "Vol:Folder:" end moves from 11 to 10 and start
// stops at 4, giving the 6 bytes of "Folder". Text without any ':' is returned whole. name is
// emptied before path is read, so the two must not share a buffer; a null name just tests the
// path.
OSErr ExtractFilenameFromPathname(ConstStr255Param path, StringPtr name)
{
    if (name)
        name[0] = 0;
    if (!path || path[0] == 0)
        return notAFileErr;
    uint32_t end = path[0]; // 1-based index of the last character of the name
    const bool endedWithColon = path[end] == ':';
    if (endedWithColon) {
        --end;
        if (end == 0 || path[end] == ':')
            return notAFileErr;
    }
    uint32_t start = end;
    while (start > 0 && path[start] != ':')
        --start;
    // With no earlier ':' the trailing one marks a volume, as in "Vol:". Without the trailing ':'
    // the same text would count as a plain file name.
    if (start == 0 && endedWithColon)
        return notAFileErr; // a bare volume name
    if (name) {
        name[0] = static_cast<uint8_t>(end - start);
        std::memcpy(name + 1, path + start + 1, end - start);
    }
    return noErr;
}

OSStatus FSRefMakePathCopy(const FSRef* ref, char** path)
{
    if (!path)
        return paramErr;
    // Asks for no information at all, only whether the reference resolves, so a bad one returns
    // its own error before any memory is allocated.
    OSStatus err = FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr);
    if (err != noErr)
        return err;
    // The needed size is not known beforehand, so the buffer doubles from 1024 bytes for as long
    // as the call reports pathTooLongErr. The 64 MB cap ends the loop and keeps size from
    // overflowing. Each failed buffer is freed before the next try, and *path is set only on
    // success.
    for (uint32_t size = 1024;; size *= 2) {
        if (size > (1u << 26))
            return memFullErr;
        char* buffer = static_cast<char*>(std::malloc(size));
        if (!buffer)
            return memFullErr;
        err = FSRefMakePath(ref, reinterpret_cast<uint8_t*>(buffer), size);
        if (err == noErr) {
            *path = buffer;
            return noErr;
        }
        std::free(buffer);
        if (err != pathTooLongErr)
            return err;
    }
}

// The path must name an existing item, because it is turned into an FSRef before the volume is
// looked up.
OSStatus FSPathGetParentVolumeName(const char* path, CFStringRef* volumeName)
{
    if (!path || !volumeName)
        return paramErr;
    FSRef ref;
    const OSStatus err = FSPathMakeRef(reinterpret_cast<const uint8_t*>(path), &ref, nullptr);
    if (err != noErr)
        return err;
    return FSRefGetParentVolumeName(&ref, volumeName);
}

// Works on length bytes and looks for no terminator. ':' separates the parts of a full path, so a
// name containing one would be split in two.
void FSCleanupFilenameText(void* text, uint32_t length)
{
    if (!text)
        return;
    char* p = static_cast<char*>(text);
    for (uint32_t i = 0; i < length; ++i)
        if (p[i] == ':')
            p[i] = '-';
}

OSErr FSGetVolumeUnixDevNode(int16_t vRefNum, char* deviceNode, uint32_t size)
{
    if (!deviceNode)
        return paramErr;
    GetVolParmsInfoBuffer info;
    std::memset(&info, 0, sizeof info);
    HParamBlockRec pb;
    std::memset(&pb, 0, sizeof pb);
    pb.ioParam.ioVRefNum = vRefNum;
    pb.ioParam.ioBuffer = reinterpret_cast<char*>(&info);
    pb.ioParam.ioReqCount = static_cast<int32_t>(sizeof info);
    const OSErr err = PBHGetVolParmsSync(&pb);
    if (err != noErr)
        return err;
    // vMDeviceID is used only if the reply is complete, is of version 4 or later, which is where
    // that field appears, and holds a non-null pointer.
    if (pb.ioParam.ioActCount < static_cast<int32_t>(sizeof info) || info.vMVersion < 4 || !info.vMDeviceID)
        return ioErr;
    const std::string node = std::string("/dev/") + static_cast<const char*>(info.vMDeviceID);
    // The + 1 counts the terminator: "/dev/disk0" is 10 characters and needs a size of at least
    // 11. Nothing is written when it does not fit.
    if (node.size() + 1 > size)
        return paramErr;
    std::memcpy(deviceNode, node.c_str(), node.size() + 1);
    return noErr;
}

// The item must already exist, since an FSRef cannot be made for a missing one. Even mode "w"
// therefore truncates an existing file and never creates a new one. The caller closes the returned
// stream.
FILE* FSp_fopen_compat(const FSSpec* spec, const char* mode)
{
    if (!spec || !mode)
        return nullptr;
    FSRef ref;
    if (FSpMakeFSRef(spec, &ref) != noErr)
        return nullptr;
    char* path = nullptr;
    if (FSRefMakePathCopy(&ref, &path) != noErr)
        return nullptr;
    FILE* file = std::fopen(path, mode);
    std::free(path);
    return file;
}
