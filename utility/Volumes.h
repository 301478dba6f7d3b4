// Volumes: reference numbers (by index, by name, from an open file), names, free space,
// allocation block size, state (off line, locked, on a network, long-name file system),
// the list of mounted volumes, the search by name and creation date, and the mount
// information of network volumes.
//
// Volumes are the mounted file systems of the catalogue (see utility/plat/Files.h); index
// order is the catalogue's ("/" first). Open-file reference numbers are file descriptors.
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

#include <cstdint>

// The reference number of the index-th mounted volume (from 1); nsvErr past the last.
OSErr GetIndexedVolumeReference(int16_t index, int16_t* vRefNum);
// The volume's name as a Pascal string (256 bytes).
OSErr GetVolumeName(int16_t vRefNum, StringPtr name);
// The volume named (":" added when missing); *vRefNum is written in every case (0 when
// none is found).
OSErr GetVolumeRefFromName(ConstStr255Param name, int16_t* vRefNum);
// The real reference number of a volume given by number, or by name and number; *realVRefNum
// is written in every case.
OSErr GetTrueVolumeReference(ConstStr255Param name, int16_t vRefNum, int16_t* realVRefNum);

// The volume of an open file; 0 on failure or for -1.
int16_t FindVolumeReferenceNumber(int16_t refNum);
// The same as a status: paramErr for -1, the look-up's error.
OSErr FileRefToVolumeRef(int16_t refNum, int16_t* vRefNum);

// The mounted volumes' reference numbers in index order, at most *count (the capacity);
// *count becomes the number stored (0 for a negative capacity).
OSErr GetVolumeReferenceList(int16_t* vRefNums, int32_t* count);

// The volume whose name equals name ignoring case and whose creation date (seconds since
// 1904, local time) is creationDate (0: any date). Without an exact match, the last volume
// with that name, else the last volume with that date; nsvErr when there is none, and
// always without a name. vRefNum may be NULL.
OSErr FindNamedDatedVolume(ConstStr255Param name, uint32_t creationDate, int16_t* vRefNum);

// Free bytes as a 32-bit value (a volume with 2 GB or more gives a negative number,
// 4 GB or more 0xFFFFFFFE); -1 on failure.
int32_t GetVolumeFreeSpaceBytes(int16_t vRefNum);
// The same divided by 1024, except that a negative value is returned as it is; -1 on
// failure.
int32_t GetVolumeFreeSpaceKiloBytes(int16_t vRefNum);
// Free bytes as a 64-bit count; paramErr for a NULL out.
OSErr FSGetVolumeFreeSpaceBytes(int16_t vRefNum, uint64_t* freeBytes);
OSErr FSGetVolumeFreeSpaceKiloBytes(int16_t vRefNum, uint64_t* freeKiloBytes);
// 1 when more than bytesNeeded bytes are free beyond one allocation block (shortfall 0);
// else 0 and shortfall = how many bytes are missing. shortfall may be NULL.
int32_t IsDiskSpaceAvailable(int16_t vRefNum, int32_t bytesNeeded, int32_t* shortfall);
// The allocation block size; -1 on failure.
int32_t GetVolumeAllocationBlockSize(int16_t vRefNum);

// True when the volume is off line; false on failure.
Boolean IsVolumeEjected(int16_t vRefNum);
// Locked by hardware (read-only mount) or software; paramErr for a NULL out.
OSErr IsVolumeLocked(int16_t vRefNum, Boolean* isLocked);
OSErr IsNetworkVolume(int16_t vRefNum, Boolean* isNetwork);
// True for a volume of long Unicode names (the HFS Plus signature).
OSErr FSIsHFSPlusVolume(int16_t vRefNum, Boolean* isHFSPlus);

// The size of the volume's mount information, and the record itself into buffer
// (bufferSize bytes; paramErr when it does not fit). Local volumes have none
// (errFSOperationNotSupported). The volume is given by name (with or without ':') or,
// when name is NULL or empty, by number.
OSErr FSGetVolMountInfoSize(ConstStr255Param name, int16_t vRefNum, int16_t* size);
OSErr FSGetVolMountInfo(ConstStr255Param name, int16_t vRefNum, void* buffer, uint32_t bufferSize);

// The arithmetic behind the free-space calls, for callers that already hold the figures.
namespace korvane::volumes
{
// The 32-bit free-space figure of a 64-bit byte count (clamped at 0xFFFFFFFE).
int32_t FreeBytes32(uint64_t freeBytes);
// FreeBytes32 / 1024, a negative figure returned as it is.
int32_t FreeKiloBytes32(uint64_t freeBytes);
// IsDiskSpaceAvailable's answer for the figures (either given as -1 when unknown).
int32_t DiskSpaceAvailable(int64_t freeBytes, int64_t blockSize, int32_t bytesNeeded, int32_t* shortfall);
} // namespace korvane::volumes
