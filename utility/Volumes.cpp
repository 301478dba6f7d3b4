// Volume questions over the platform's volume-information calls.
#include "utility/Volumes.h"

#include "utility/FileRefs.h"
#include "utility/PascalStrings.h"
#include "utility/Versions.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace
{

// Looks a volume up by reference number (index 0); its name goes to name when given.
OSErr VolumeInfo(int16_t vRefNum, HParamBlockRec* pb, StringPtr name)
{
    // The block lives on the caller's stack, so it is cleared first; fields not set here would
    // otherwise reach the call as leftover bytes.
    std::memset(pb, 0, sizeof *pb);
    pb->volumeParam.ioNamePtr = name;
    pb->volumeParam.ioVRefNum = vRefNum;
    pb->volumeParam.ioVolIndex = 0;
    return PBHGetVInfoSync(pb);
}

// A Pascal name with a ':' added when it has room and lacks one.
void NameWithColon(ConstStr255Param name, Str255 out)
{
    // The length byte travels with the text, hence the extra 1: a 4-character name copies 5 bytes,
    // and the longest one, 255 characters, copies 256 and just fills the Str255.
    std::memcpy(out, name, name[0] + 1u);
    // "Disk" (length 4) becomes "Disk:" (length 5). An empty name stays empty, and a name of 255
    // characters stays as it is because the length byte cannot count further.
    if (out[0] > 0 && out[0] < 255 && out[out[0]] != ':')
        out[++out[0]] = ':';
}

struct SpaceFigures {
    uint64_t freeBytes = 0;
    uint32_t blockSize = 0;
};

// Fills in free space and block size by one of two routes, so that callers need not know which
// volume call the system offers. On an error the figures are left untouched and the call's error
// is passed back.
OSErr ReadSpaceFigures(int16_t vRefNum, SpaceFigures* figures)
{
    if (HasLargeVolumeSupport()) {
        XVolumeParam pb;
        std::memset(&pb, 0, sizeof pb);
        pb.ioVRefNum = vRefNum;
        pb.ioVolIndex = 0;
        const OSErr err = PBXGetVolInfoSync(&pb);
        if (err != noErr)
            return err;
        // This route reports free space directly in bytes; the older one below has to work it out
        // from a block count.
        figures->freeBytes = pb.ioVFreeBytes;
        figures->blockSize = pb.ioVAlBlkSiz;
        return noErr;
    }
    HParamBlockRec pb;
    const OSErr err = VolumeInfo(vRefNum, &pb, nullptr);
    if (err != noErr)
        return err;
    // Widening the block count before multiplying keeps the product in 64 bits: 2,000,000 free
    // blocks of 4096 bytes are 8,192,000,000 bytes, which would not fit in 32.
    figures->freeBytes = uint64_t(pb.volumeParam.ioVFrBlk) * pb.volumeParam.ioVAlBlkSiz;
    figures->blockSize = pb.volumeParam.ioVAlBlkSiz;
    return noErr;
}

// The volume given by name (when there is one) or number.
OSErr ResolveVolume(ConstStr255Param name, int16_t vRefNum, int16_t* out)
{
    // A non-empty name takes precedence and vRefNum is then ignored. Without a name the number is
    // handed on unchecked, so a bad one only shows up as an error in the caller's next volume
    // call.
    if (name && name[0] > 0)
        return GetVolumeRefFromName(name, out);
    *out = vRefNum;
    return noErr;
}

} // namespace

namespace korvane::volumes
{

int32_t FreeBytes32(uint64_t freeBytes)
{
    // 4 GB and more would wrap around to a small figure; -1 means failure.
    const uint32_t clamped = freeBytes > 0xFFFFFFFEull ? 0xFFFFFFFEu : static_cast<uint32_t>(freeBytes);
    // The result carries an unsigned figure in a signed type: 3 GB (3221225472) reads as
    // -1073741824, and the clamp's 0xFFFFFFFE reads as -2. Only -1 means failure, so callers must
    // compare with -1, not test for a negative value.
    return static_cast<int32_t>(clamped);
}

int32_t FreeKiloBytes32(uint64_t freeBytes)
{
    const int32_t bytes = FreeBytes32(freeBytes);
    return bytes < 0 ? bytes : bytes / 1024;
}

// Returns 1 when the volume holds more than bytesNeeded after one allocation block is set aside,
// otherwise 0 with the missing amount. With 10000 bytes free and blocks of 4096, 5904 are
// available: a request for 5000 succeeds, one for 7000 falls short by 1096.
int32_t DiskSpaceAvailable(int64_t freeBytes, int64_t blockSize, int32_t bytesNeeded, int32_t* shortfall)
{
    // A negative argument stands for an unknown figure. When both are unknown they become the same
    // value and cancel out, leaving 0 bytes available.
    if (freeBytes < 0)
        freeBytes = 0xFFFFFFFF;
    if (blockSize < 0)
        blockSize = 0xFFFFFFFF;
    const int64_t available = freeBytes - blockSize;
    // The comparison is strict, so an exact fit is refused: needing 5904 with 5904 available
    // returns 0 with a shortfall of 0. Judge by the return value, not by the shortfall.
    if (available > bytesNeeded) {
        if (shortfall)
            *shortfall = 0;
        return 1;
    }
    const int64_t missing = int64_t(bytesNeeded) - available;
    if (shortfall)
        *shortfall = missing > INT32_MAX ? INT32_MAX : static_cast<int32_t>(missing);
    return 0;
}

} // namespace korvane::volumes

OSErr GetIndexedVolumeReference(int16_t index, int16_t* vRefNum)
{
    // Only positive indexes count through the mounted volumes. Zero and negative values would
    // switch the call to lookup by number or by name, as used elsewhere here.
    if (index < 1)
        return paramErr;
    HParamBlockRec pb;
    std::memset(&pb, 0, sizeof pb);
    pb.volumeParam.ioVolIndex = index;
    const OSErr err = PBHGetVInfoSync(&pb);
    if (err == noErr && vRefNum)
        *vRefNum = pb.volumeParam.ioVRefNum;
    return err;
}

OSErr GetVolumeName(int16_t vRefNum, StringPtr name)
{
    if (!name)
        return paramErr;
    // The name is received in a local buffer, so the caller's is changed only on success. It needs
    // room for the length byte and the whole name, up to 256 bytes.
    Str255 text;
    text[0] = 0;
    HParamBlockRec pb;
    const OSErr err = VolumeInfo(vRefNum, &pb, text);
    if (err == noErr)
        std::memcpy(name, text, text[0] + 1u);
    return err;
}

OSErr GetVolumeRefFromName(ConstStr255Param name, int16_t* vRefNum)
{
    if (!name || name[0] == 0) {
        if (vRefNum)
            *vRefNum = 0;
        return paramErr; // an empty name would mean the current volume
    }
    Str255 volumeName;
    // The trailing colon makes the text a volume name in path form; without it a bare name could
    // be taken as a file name relative to some directory.
    NameWithColon(name, volumeName);
    HParamBlockRec pb;
    std::memset(&pb, 0, sizeof pb);
    pb.volumeParam.ioNamePtr = volumeName;
    pb.volumeParam.ioVRefNum = 0;
    // A negative index tells the call to find the volume by the name in ioNamePtr.
    pb.volumeParam.ioVolIndex = -1;
    const OSErr err = PBHGetVInfoSync(&pb);
    // This is written on failure too, and then holds whatever the block contains, so callers must
    // check the error before using it.
    if (vRefNum)
        *vRefNum = pb.volumeParam.ioVRefNum;
    return err;
}

OSErr GetTrueVolumeReference(ConstStr255Param name, int16_t vRefNum, int16_t* realVRefNum)
{
    Str255 volumeName;
    HParamBlockRec pb;
    std::memset(&pb, 0, sizeof pb);
    // With no name, the index stays 0 from the clearing and the volume is looked up by this number
    // alone.
    pb.volumeParam.ioVRefNum = vRefNum;
    if (name && name[0] > 0) {
        std::memcpy(volumeName, name, name[0] + 1u);
        pb.volumeParam.ioNamePtr = volumeName;
        pb.volumeParam.ioVolIndex = -1;
    }
    const OSErr err = PBHGetVInfoSync(&pb);
    if (realVRefNum)
        *realVRefNum = pb.volumeParam.ioVRefNum;
    return err;
}

int16_t FindVolumeReferenceNumber(int16_t refNum)
{
    // Every failure comes back as 0, so callers cannot tell the reason; FileRefToVolumeRef gives
    // the error itself.
    int16_t vRefNum = 0;
    if (refNum == -1 || FileRefToVolumeRef(refNum, &vRefNum) != noErr)
        return 0;
    return vRefNum;
}

OSErr FileRefToVolumeRef(int16_t refNum, int16_t* vRefNum)
{
    if (refNum == -1)
        return paramErr;
    FSSpec spec;
    const OSErr err = FileReferenceToFSSpec(refNum, &spec);
    if (err == noErr && vRefNum)
        *vRefNum = spec.vRefNum;
    return err;
}

// On entry count holds the room in vRefNums, on return the number stored. With room for 10 and
// three volumes mounted, index 4 gives nsvErr, count becomes 3 and the result is noErr.
OSErr GetVolumeReferenceList(int16_t* vRefNums, int32_t* count)
{
    if (!count)
        return paramErr;
    const int32_t capacity = *count;
    if (capacity <= 0) {
        *count = 0;
        return noErr;
    }
    if (!vRefNums)
        return paramErr;
    int32_t stored = 0;
    OSErr err = noErr;
    // The INT16_MAX bound keeps stored + 1 within the 16-bit index passed below.
    while (stored < capacity && stored < INT16_MAX) {
        int16_t vRefNum = 0;
        err = GetIndexedVolumeReference(static_cast<int16_t>(stored + 1), &vRefNum);
        if (err != noErr)
            break;
        vRefNums[stored++] = vRefNum;
    }
    *count = stored;
    // Running out of volumes is the normal end of the list. Any other error is returned, with
    // count still covering the entries stored before it. A full array also returns noErr, even if
    // more volumes are mounted.
    return err == nsvErr ? OSErr(noErr) : err;
}

OSErr FindNamedDatedVolume(ConstStr255Param name, uint32_t creationDate, int16_t* vRefNum)
{
    const bool haveName = name && name[0] > 0;
    bool haveNameMatch = false, haveDateMatch = false;
    int16_t nameMatch = 0, dateMatch = 0;
    OSErr err = noErr;
    for (int16_t index = 1; index > 0; ++index) {
        Str255 volumeName;
        volumeName[0] = 0;
        HParamBlockRec pb;
        std::memset(&pb, 0, sizeof pb);
        pb.volumeParam.ioNamePtr = volumeName;
        pb.volumeParam.ioVolIndex = index;
        err = PBHGetVInfoSync(&pb);
        if (err != noErr)
            break;
        const int16_t found = pb.volumeParam.ioVRefNum;
        // A creation date of 0 matches every volume, which makes the search one by name alone.
        const bool dateMatches = creationDate == 0 || creationDate == pb.volumeParam.ioVCrDate;
        // Name and date together end the search at once. A volume matching only one of them is
        // remembered, a later one replacing an earlier, in case no full match turns up.
        if (haveName && PascalStringCompare(volumeName, name, false) == 0) {
            if (dateMatches) {
                if (vRefNum)
                    *vRefNum = found;
                return noErr;
            }
            nameMatch = found;
            haveNameMatch = true;
        } else if (dateMatches) {
            dateMatch = found;
            haveDateMatch = true;
        }
    }
    // Only nsvErr means that all volumes were examined; after any other error the partial matches
    // are not used.
    if (err != nsvErr)
        return err;
    if (!haveName)
        return nsvErr;
    // A name match outranks a date match: if one volume has the right name but another date, and a
    // second has the right date but another name, the first is returned.
    if (haveNameMatch || haveDateMatch) {
        if (vRefNum)
            *vRefNum = haveNameMatch ? nameMatch : dateMatch;
        return noErr;
    }
    return nsvErr;
}

int32_t GetVolumeFreeSpaceBytes(int16_t vRefNum)
{
    SpaceFigures figures;
    if (ReadSpaceFigures(vRefNum, &figures) != noErr)
        return -1;
    return korvane::volumes::FreeBytes32(figures.freeBytes);
}

int32_t GetVolumeFreeSpaceKiloBytes(int16_t vRefNum)
{
    SpaceFigures figures;
    if (ReadSpaceFigures(vRefNum, &figures) != noErr)
        return -1;
    return korvane::volumes::FreeKiloBytes32(figures.freeBytes);
}

OSErr FSGetVolumeFreeSpaceBytes(int16_t vRefNum, uint64_t* freeBytes)
{
    if (!freeBytes)
        return paramErr;
    SpaceFigures figures;
    const OSErr err = ReadSpaceFigures(vRefNum, &figures);
    if (err == noErr)
        *freeBytes = figures.freeBytes;
    return err;
}

OSErr FSGetVolumeFreeSpaceKiloBytes(int16_t vRefNum, uint64_t* freeKiloBytes)
{
    if (!freeKiloBytes)
        return paramErr;
    uint64_t bytes = 0;
    const OSErr err = FSGetVolumeFreeSpaceBytes(vRefNum, &bytes);
    // The shift divides by 1024 and rounds down, so 10000 bytes give 9.
    if (err == noErr)
        *freeKiloBytes = bytes >> 10;
    return err;
}

int32_t IsDiskSpaceAvailable(int16_t vRefNum, int32_t bytesNeeded, int32_t* shortfall)
{
    SpaceFigures figures;
    // Passing -1 for both figures makes a failed lookup count as 0 bytes available: a request for
    // 5000 returns 0 with a shortfall of 5000.
    if (ReadSpaceFigures(vRefNum, &figures) != noErr)
        return korvane::volumes::DiskSpaceAvailable(-1, -1, bytesNeeded, shortfall);
    return korvane::volumes::DiskSpaceAvailable(static_cast<int64_t>(figures.freeBytes), figures.blockSize, bytesNeeded,
                                                shortfall);
}

int32_t GetVolumeAllocationBlockSize(int16_t vRefNum)
{
    SpaceFigures figures;
    if (ReadSpaceFigures(vRefNum, &figures) != noErr)
        return -1;
    return static_cast<int32_t>(figures.blockSize);
}

Boolean IsVolumeEjected(int16_t vRefNum)
{
    HParamBlockRec pb;
    // A failed lookup also answers false, so false does not prove that the volume is present.
    if (VolumeInfo(vRefNum, &pb, nullptr) != noErr)
        return false;
    // Driver reference numbers are negative; a positive value here is the drive number kept for a
    // volume that has been ejected.
    return pb.volumeParam.ioVDRefNum > 0;
}

OSErr IsVolumeLocked(int16_t vRefNum, Boolean* isLocked)
{
    if (!isLocked)
        return paramErr;
    HParamBlockRec pb;
    const OSErr err = VolumeInfo(vRefNum, &pb, nullptr);
    // Either lock is enough. The attributes go through uint16_t so that a set top bit is not
    // sign-extended when widened.
    if (err == noErr)
        *isLocked = (static_cast<uint16_t>(pb.volumeParam.ioVAtrb) &
                     (kHFSVolumeHardwareLockMask | kHFSVolumeSoftwareLockMask)) != 0;
    return err;
}

OSErr IsNetworkVolume(int16_t vRefNum, Boolean* isNetwork)
{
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
    // The call may return a shorter record than was asked for. The server address counts only if
    // ioActCount reaches past its last byte; otherwise the volume is reported as not a network
    // one.
    const int32_t needed = static_cast<int32_t>(offsetof(GetVolParmsInfoBuffer, vMServerAdr) + sizeof info.vMServerAdr);
    if (isNetwork)
        *isNetwork = pb.ioParam.ioActCount >= needed && info.vMServerAdr != 0;
    return noErr;
}

OSErr FSIsHFSPlusVolume(int16_t vRefNum, Boolean* isHFSPlus)
{
    HParamBlockRec pb;
    const OSErr err = VolumeInfo(vRefNum, &pb, nullptr);
    if (err == noErr && isHFSPlus)
        *isHFSPlus = pb.volumeParam.ioVSigWord == kHFSPlusSigWord;
    return err;
}

OSErr FSGetVolMountInfoSize(ConstStr255Param name, int16_t vRefNum, int16_t* size)
{
    if (!size)
        return paramErr;
    int16_t volume = 0;
    OSErr err = ResolveVolume(name, vRefNum, &volume);
    if (err != noErr)
        return err;
    int16_t result = 0;
    HParamBlockRec pb;
    std::memset(&pb, 0, sizeof pb);
    pb.ioParam.ioVRefNum = volume;
    // The call delivers the size through ioBuffer, so it points at a local 16-bit value that is
    // passed on only on success.
    pb.ioParam.ioBuffer = reinterpret_cast<char*>(&result);
    err = PBGetVolMountInfoSize(&pb);
    if (err == noErr)
        *size = result;
    return err;
}

OSErr FSGetVolMountInfo(ConstStr255Param name, int16_t vRefNum, void* buffer, uint32_t bufferSize)
{
    if (!buffer)
        return paramErr;
    int16_t volume = 0;
    OSErr err = ResolveVolume(name, vRefNum, &volume);
    if (err != noErr)
        return err;
    // Room for any record (its length is a 16-bit count), so that a record that changed
    // since its size was asked cannot overrun.
    std::vector<uint8_t> record(0x10000);
    HParamBlockRec pb;
    std::memset(&pb, 0, sizeof pb);
    pb.ioParam.ioVRefNum = volume;
    pb.ioParam.ioBuffer = reinterpret_cast<char*>(record.data());
    err = PBGetVolMountInfo(&pb);
    if (err != noErr)
        return err;
    // The record begins with its own 16-bit length, which counts from the record's start. It is
    // copied out with memcpy because the byte buffer holds no uint16_t object to read.
    uint16_t length = 0;
    std::memcpy(&length, record.data(), sizeof length);
    // A record that does not fit is refused whole, leaving the caller's buffer untouched.
    if (length > bufferSize)
        return paramErr;
    std::memcpy(buffer, record.data(), length);
    return noErr;
}
