// The file catalogue on Linux: FSRef and FSSpec addresses, catalogue look-ups and changes,
// folder iteration, volumes, symbolic links as alias files, and the Launch Services item
// facts the rest of the system asks about.
//
// How the old catalogue maps onto a POSIX file system:
// - A process-wide node table, keyed by file identity (st_dev, st_ino and the birth time
//   where the file system keeps one), holds one record per item seen: kind, parent
//   record, name bytes, volume and node ID. Node IDs are per volume: the volume's root
//   folder is 2, its (imaginary) parent 1, every other item gets 16, 17, ... on first
//   sight, never reused while the process runs.
// - An FSRef holds a tag, the node ID, the volume and the identity; all other bytes are
//   zero, so the same item always gives the same 80 bytes. Using a reference checks the
//   identity: an item that is gone, or was replaced by another file under its name,
//   gives fnfErr (-43).
// - An FSSpec is packed (70 bytes): volume reference number, parent folder ID and a
//   Mac OS Roman name of at most 63 bytes. A name that does not fit (too long or with
//   characters Mac OS Roman lacks) is carried in mangled form, a prefix of the name,
//   "#", the node ID in hexadecimal and the extension (at most 31 bytes), which the
//   look-ups resolve back to the item.
// - Names are bytes; in their UTF-16 form (HFSUniStr255) ':' and '/' swap places.
//   Bytes that are not UTF-8 travel as the UTF-16 units U+DC80..U+DCFF and come back as
//   the same bytes. Look-ups are byte-exact: no case folding, no normalisation.
// - Catalogue reads never follow symbolic links; a link is reported as an alias file
//   (Finder flag 0x8000, type 'slnk', creator 'rhap'). Only the alias calls follow them.
// - Finder information is the 32-byte extended attribute user.com.apple.FinderInfo
//   (big-endian on disk, host order in the records here; absent means all zeros).
//   Locked means no write permission bit is set. Invisible (Launch Services) means the
//   name begins with "." or the invisible Finder flag 0x4000 is set.
// - A folder's items are ordered by their name bytes, so indexes and bulk reads are
//   reproducible.
// - Volumes come from /proc/self/mountinfo, pseudo file systems left out and "/" first.
//   Reference numbers -1, -2, ... are handed out on first sight and never reused.
//
// Every call returns a status (noErr or a negative platform code; an errno without a
// platform equivalent passes through as a positive number, see FSStatusFromErrno).
// Out-parameters given as NULL are not written. All calls are thread-safe.
#pragma once

#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------
// Basic types

typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str31[32];
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStr255Param;
typedef const unsigned char* ConstStr63Param;
typedef const unsigned char* ConstStr31Param;

typedef int16_t FSVolumeRefNum;
typedef uint32_t ItemCount;
typedef uint32_t FSCatalogInfoBitmap;
typedef uint32_t FSVolumeInfoBitmap;
typedef uint32_t FSIteratorFlags;
typedef uint32_t LSRequestedInfo;
typedef uint32_t LSItemInfoFlags;
typedef const struct __CFString* CFStringRef;

// Statuses this layer makes besides those in Status.h.
enum : int32_t {
    kFSURLNoRefErr = -2113, // a file URL that names no existing item
    pathTooLongErr = -2110, // the path does not fit the caller's buffer
};

// Folder IDs with a fixed meaning.
enum : uint32_t {
    fsRtParID = 1, // the parent of a volume's root folder
    fsRtDirID = 2, // a volume's root folder
    kFSFirstNodeID = 16,
};


// An opaque reference to an existing item.
struct FSRef {
    uint8_t hidden[80];
};
typedef FSRef* FSRefPtr;

// A file address: volume, parent folder, name (length-prefixed, at most 63 bytes).
// Packed to 70 bytes, so parID is not 4-byte aligned: read and write it by value (a copy),
// never through a pointer or reference to the member.
#pragma pack(push, 2)
struct FSSpec {
    FSVolumeRefNum vRefNum;
    int32_t parID;
    Str63 name;
};
#pragma pack(pop)
typedef FSSpec* FSSpecPtr;
static_assert(sizeof(FSSpec) == 70, "FSSpec records are 70 bytes");
static_assert(sizeof(FSRef) == 80, "FSRef records are 80 bytes");

// A Unicode name: a count of UTF-16 units and the units.
struct HFSUniStr255 {
    uint16_t length;
    UniChar unicode[255];
};
typedef const HFSUniStr255* ConstHFSUniStr255Param;

// Seconds since 1904-01-01 00:00 UTC (48 bits) and a fraction of 1/65536 second.
struct UTCDateTime {
    uint16_t highSeconds;
    uint32_t lowSeconds;
    uint16_t fraction;
};

// ---------------------------------------------------------------------------------------
// Finder information (host byte order here; the extended attribute holds it big-endian)

enum : uint16_t {
    kIsOnDesk = 0x0001,
    kColor = 0x000E,
    kIsShared = 0x0040,
    kHasNoINITs = 0x0080,
    kHasBeenInited = 0x0100,
    kHasCustomIcon = 0x0400,
    kIsStationery = 0x0800,
    kNameLocked = 0x1000,
    kHasBundle = 0x2000,
    kIsInvisible = 0x4000,
    kIsAlias = 0x8000,
};

// The name of the extended attribute that holds the 32 bytes of Finder information.
#define kFinderInfoXattrName "user.com.apple.FinderInfo"

struct FInfo {
    OSType fdType;
    OSType fdCreator;
    uint16_t fdFlags;
    Point fdLocation;
    int16_t fdFldr;
};

struct FXInfo {
    int16_t fdIconID;
    int16_t fdReserved[3];
    int8_t fdScript;
    int8_t fdXFlags;
    int16_t fdComment;
    int32_t fdPutAway;
};

struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct DInfo {
    Rect frRect;
    uint16_t frFlags;
    Point frLocation;
    int16_t frView;
};

struct DXInfo {
    Point frScroll;
    int32_t frOpenChain;
    int8_t frScript;
    int8_t frXFlags;
    int16_t frComment;
    int32_t frPutAway;
};

// The FSCatalogInfo view of the same bytes.
struct FileInfo {
    OSType fileType;
    OSType fileCreator;
    uint16_t finderFlags;
    Point location;
    uint16_t reservedField;
};

struct FolderInfo {
    Rect windowBounds;
    uint16_t finderFlags;
    Point location;
    uint16_t reservedField;
};

static_assert(sizeof(FInfo) == 16 && sizeof(FXInfo) == 16 && sizeof(DInfo) == 16 && sizeof(DXInfo) == 16,
              "Finder information records are 16 bytes");
static_assert(sizeof(FileInfo) == 16 && sizeof(FolderInfo) == 16, "Finder information records are 16 bytes");

// ---------------------------------------------------------------------------------------
// Catalogue information

enum : uint32_t {
    kFSCatInfoNone = 0x00000000,
    kFSCatInfoTextEncoding = 0x00000001,
    kFSCatInfoNodeFlags = 0x00000002,
    kFSCatInfoVolume = 0x00000004,
    kFSCatInfoParentDirID = 0x00000008,
    kFSCatInfoNodeID = 0x00000010,
    kFSCatInfoCreateDate = 0x00000020,
    kFSCatInfoContentMod = 0x00000040,
    kFSCatInfoAttrMod = 0x00000080,
    kFSCatInfoAccessDate = 0x00000100,
    kFSCatInfoBackupDate = 0x00000200,
    kFSCatInfoPermissions = 0x00000400,
    kFSCatInfoFinderInfo = 0x00000800,
    kFSCatInfoFinderXInfo = 0x00001000,
    kFSCatInfoValence = 0x00002000,
    kFSCatInfoDataSizes = 0x00004000,
    kFSCatInfoRsrcSizes = 0x00008000,
    kFSCatInfoSharingFlags = 0x00010000,
    kFSCatInfoUserPrivs = 0x00020000,
    kFSCatInfoUserAccess = 0x00080000,
    kFSCatInfoAllDates = 0x000003E0,
    kFSCatInfoGettableInfo = 0x0003FFFF,
    kFSCatInfoSettableInfo = 0x00001FE3,
};

// Node flags.
enum : uint16_t {
    kFSNodeLockedMask = 0x0001,
    kFSNodeResOpenMask = 0x0004,
    kFSNodeDataOpenMask = 0x0008,
    kFSNodeIsDirectoryMask = 0x0010,
    kFSNodeCopyProtectMask = 0x0040,
    kFSNodeForkOpenMask = 0x0080,
    kFSNodeHardLinkMask = 0x0100,
};

// Classic attribute bits (ioFlAttrib).
enum : uint8_t {
    kioFlAttribLockedMask = 0x01,
    kioFlAttribResOpenMask = 0x04,
    kioFlAttribDataOpenMask = 0x08,
    kioFlAttribDirMask = 0x10,
    kioFlAttribFileOpenMask = 0x80,
};

// permissions[0] = owner uid, [1] = group gid, [2] = st_mode, [3] = 0.
struct FSCatalogInfo {
    uint16_t nodeFlags;
    FSVolumeRefNum volume;
    uint32_t parentDirID;
    uint32_t nodeID;
    uint8_t sharingFlags;
    uint8_t userPrivileges;
    uint8_t reserved1;
    uint8_t reserved2;
    UTCDateTime createDate;
    UTCDateTime contentModDate;
    UTCDateTime attributeModDate;
    UTCDateTime accessDate;
    UTCDateTime backupDate;
    uint32_t permissions[4];
    uint8_t finderInfo[16];    // FileInfo or FolderInfo, host order
    uint8_t extFinderInfo[16]; // FXInfo or DXInfo, host order
    uint64_t dataLogicalSize;
    uint64_t dataPhysicalSize;
    uint64_t rsrcLogicalSize; // the resource-fork attribute's size
    uint64_t rsrcPhysicalSize;
    uint32_t valence; // a folder's item count
    uint32_t textEncodingHint;
};
typedef FSCatalogInfo* FSCatalogInfoPtr;

// ---------------------------------------------------------------------------------------
// Classic parameter blocks

typedef void* IOCompletionUPP;

// Natural alignment; the file and folder views of a catalogue block share the offsets of
// every field they have in common (checked below).
#define KORVANE_PARAM_BLOCK_HEADER                                                                                     \
    void* qLink;                                                                                                       \
    int16_t qType;                                                                                                     \
    int16_t ioTrap;                                                                                                    \
    void* ioCmdAddr;                                                                                                   \
    IOCompletionUPP ioCompletion;                                                                                      \
    OSErr ioResult;                                                                                                    \
    StringPtr ioNamePtr;                                                                                               \
    int16_t ioVRefNum;

// Dates in these records are seconds since 1904-01-01 in local time.
struct HFileInfo {
    KORVANE_PARAM_BLOCK_HEADER
    int16_t ioFRefNum;
    int8_t ioFVersNum;
    int8_t filler1;
    int16_t ioFDirIndex; // 0 by name, -1 the folder ioDirID, n > 0 the n-th item of ioDirID
    int8_t ioFlAttrib;
    int8_t ioACUser;
    FInfo ioFlFndrInfo;
    int32_t ioDirID; // in: the folder; out: the file's own node ID
    uint16_t ioFlStBlk;
    int32_t ioFlLgLen;
    int32_t ioFlPyLen;
    uint16_t ioFlRStBlk;
    int32_t ioFlRLgLen;
    int32_t ioFlRPyLen;
    uint32_t ioFlCrDat;
    uint32_t ioFlMdDat;
    uint32_t ioFlBkDat;
    FXInfo ioFlXFndrInfo;
    int32_t ioFlParID;
    int32_t ioFlClpSiz;
};

struct DirInfo {
    KORVANE_PARAM_BLOCK_HEADER
    int16_t ioFRefNum;
    int8_t ioFVersNum;
    int8_t filler1;
    int16_t ioFDirIndex;
    int8_t ioFlAttrib;
    int8_t ioACUser;
    alignas(4) DInfo ioDrUsrWds;
    int32_t ioDrDirID; // in: the folder; out: the folder's own ID
    uint16_t ioDrNmFls;
    int16_t filler3[11];
    uint32_t ioDrCrDat;
    uint32_t ioDrMdDat;
    uint32_t ioDrBkDat;
    DXInfo ioDrFndrInfo;
    int32_t ioDrParID;
};

union CInfoPBRec {
    HFileInfo hFileInfo;
    DirInfo dirInfo;
};
typedef CInfoPBRec* CInfoPBPtr;

struct HIOParam {
    KORVANE_PARAM_BLOCK_HEADER
    int16_t ioRefNum;
    int8_t ioVersNum;
    int8_t ioPermssn;
    void* ioMisc;
    char* ioBuffer;
    int32_t ioReqCount;
    int32_t ioActCount;
    int16_t ioPosMode;
    int32_t ioPosOffset;
};

struct HVolumeParam {
    KORVANE_PARAM_BLOCK_HEADER
    int32_t filler2;
    int16_t ioVolIndex; // > 0 the n-th volume, 0 by ioVRefNum, -1 by name and ioVRefNum
    uint32_t ioVCrDate;
    uint32_t ioVLsMod;
    int16_t ioVAtrb; // 0x0080 locked (read-only mount), 0x8000 software lock
    uint16_t ioVNmFls;
    uint16_t ioVBitMap;
    uint16_t ioAllocPtr;
    uint16_t ioVNmAlBlks;
    uint32_t ioVAlBlkSiz;
    uint32_t ioVClpSiz;
    uint16_t ioAlBlSt;
    uint32_t ioVNxtCNID;
    uint16_t ioVFrBlk;
    uint16_t ioVSigWord;
    int16_t ioVDrvInfo;
    int16_t ioVDRefNum; // 0: on line
    int16_t ioVFSID;
    uint32_t ioVBkUp;
    int16_t ioVSeqNum;
    uint32_t ioVWrCnt;
    uint32_t ioVFilCnt;
    uint32_t ioVDirCnt;
    int32_t ioVFndrInfo[8];
};

struct XVolumeParam {
    KORVANE_PARAM_BLOCK_HEADER
    uint32_t ioXVersion;
    int16_t ioVolIndex;
    uint32_t ioVCrDate;
    uint32_t ioVLsMod;
    int16_t ioVAtrb;
    uint16_t ioVNmFls;
    uint16_t ioVBitMap;
    uint16_t ioAllocPtr;
    uint16_t ioVNmAlBlks;
    uint32_t ioVAlBlkSiz;
    uint32_t ioVClpSiz;
    uint16_t ioAlBlSt;
    uint32_t ioVNxtCNID;
    uint16_t ioVFrBlk;
    uint16_t ioVSigWord;
    int16_t ioVDrvInfo;
    int16_t ioVDRefNum;
    int16_t ioVFSID;
    uint32_t ioVBkUp;
    uint16_t ioVSeqNum;
    uint32_t ioVWrCnt;
    uint32_t ioVFilCnt;
    uint32_t ioVDirCnt;
    int32_t ioVFndrInfo[8];
    uint64_t ioVTotalBytes;
    uint64_t ioVFreeBytes;
};
#undef KORVANE_PARAM_BLOCK_HEADER

union HParamBlockRec {
    HIOParam ioParam;
    HVolumeParam volumeParam;
};
typedef HParamBlockRec* HParmBlkPtr;
typedef XVolumeParam* XVolumeParamPtr;

static_assert(offsetof(HFileInfo, ioFlFndrInfo) == offsetof(DirInfo, ioDrUsrWds) &&
                  offsetof(HFileInfo, ioDirID) == offsetof(DirInfo, ioDrDirID) &&
                  offsetof(HFileInfo, ioFlCrDat) == offsetof(DirInfo, ioDrCrDat) &&
                  offsetof(HFileInfo, ioFlMdDat) == offsetof(DirInfo, ioDrMdDat) &&
                  offsetof(HFileInfo, ioFlBkDat) == offsetof(DirInfo, ioDrBkDat) &&
                  offsetof(HFileInfo, ioFlXFndrInfo) == offsetof(DirInfo, ioDrFndrInfo) &&
                  offsetof(HFileInfo, ioFlParID) == offsetof(DirInfo, ioDrParID),
              "the file and folder views of a catalogue block overlap field by field");

// Volume attribute bits (ioVAtrb, FSVolumeInfo.flags).
enum : uint16_t {
    kHFSVolumeHardwareLockMask = 0x0080,
    kHFSVolumeSoftwareLockMask = 0x8000,
    kFSVolFlagDefaultVolumeMask = 0x0020,
    kFSVolFlagFilesOpenMask = 0x0040,
    kFSVolFlagHardwareLockedMask = 0x0080,
    kFSVolFlagSoftwareLockedMask = 0x8000,
};

// Volume signatures.
enum : uint16_t {
    kHFSSigWord = 0x4244,
    kHFSPlusSigWord = 0x482B,
};

// The volume-parameters record that PBHGetVolParmsSync fills. On this platform it is
// sizeof(GetVolParmsInfoBuffer) bytes long (the pointer fields are 64-bit); ask for that
// size to get the version-4 record.
struct GetVolParmsInfoBuffer {
    int16_t vMVersion;       // 4
    int32_t vMAttrib;        // capability bits (bLimitFCBs and friends): 0 here
    Handle vMLocalHand;      // NULL
    int32_t vMServerAdr;     // non-zero on a network volume
    int32_t vMVolumeGrade;   // 0
    int16_t vMForeignPrivID; // 0
    int32_t vMExtendedAttributes;
    void* vMDeviceID; // NUL-terminated device name without "/dev/" ("sda1"); valid for the process's life
};

// The volume facts of FSGetVolumeInfo.
struct FSVolumeInfo {
    UTCDateTime createDate;
    UTCDateTime modifyDate;
    UTCDateTime backupDate;
    UTCDateTime checkedDate;
    uint32_t fileCount;
    uint32_t folderCount;
    uint64_t totalBytes;
    uint64_t freeBytes;
    uint32_t blockSize;
    uint32_t totalBlocks;
    uint32_t freeBlocks;
    uint32_t nextAllocation;
    uint32_t rsrcClumpSize;
    uint32_t dataClumpSize;
    uint32_t nextCatalogID;
    uint8_t finderInfo[32];
    uint16_t flags;
    uint16_t filesystemID;
    uint16_t signature;
    uint16_t driveNumber;
    int16_t driverRefNum;
};

enum : uint32_t {
    kFSVolInfoNone = 0x0000,
    kFSVolInfoCreateDate = 0x0001,
    kFSVolInfoModDate = 0x0002,
    kFSVolInfoBackupDate = 0x0004,
    kFSVolInfoCheckedDate = 0x0008,
    kFSVolInfoFileCount = 0x0010,
    kFSVolInfoDirCount = 0x0020,
    kFSVolInfoSizes = 0x0040,
    kFSVolInfoBlocks = 0x0080,
    kFSVolInfoNextAlloc = 0x0100,
    kFSVolInfoRsrcClump = 0x0200,
    kFSVolInfoDataClump = 0x0400,
    kFSVolInfoNextID = 0x0800,
    kFSVolInfoFinderInfo = 0x1000,
    kFSVolInfoFlags = 0x2000,
    kFSVolInfoFSInfo = 0x4000,
    kFSVolInfoDriveInfo = 0x8000,
    kFSVolInfoGettableInfo = 0xFFFF,
};

enum : FSVolumeRefNum { kFSInvalidVolumeRefNum = 0 };

// ---------------------------------------------------------------------------------------
// Conversions between the addressing forms and paths

// The FSRef of (vRefNum, parID, name). parID 1 with the volume's name (or an empty name)
// is the volume's root folder; an empty name names the folder parID itself.
OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef);

// Fills spec for (vRefNum, dirID, fileName). fileName may be NULL or empty (the folder
// dirID), a name, a partial path beginning with ':' or a full path "Volume:Folder:Item".
// vRefNum 0 with dirID 0 is the current directory; a volume with dirID 0 its root.
// With vRefNum 0 and dirID 0, a name beginning with '/' is a POSIX path (UTF-8).
// fnfErr when the folder exists but the item does not (spec is then still filled, so it
// can be used to create the item); dirNFErr when the folder does not exist.
OSErr FSMakeFSSpec(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, FSSpec* spec);

// The FSRef of the item named (UTF-16, ':' for '/') inside the folder parentRef.
// textEncodingHint is ignored. errFSMissingName for an empty name, bdNamErr for one that
// is no valid name (NUL, longer than 255 bytes), errFSNotAFolder when parentRef is a file.
OSErr FSMakeFSRefUnicode(const FSRef* parentRef, uint32_t nameLength, const UniChar* name, uint32_t textEncodingHint,
                         FSRef* newRef);

// The FSRef of a POSIX path (UTF-8, absolute or relative to the current directory).
// Symbolic links are followed in the folders of the path but not in its last component.
OSStatus FSPathMakeRef(const uint8_t* path, FSRef* ref, Boolean* isDirectory);

// The item's absolute POSIX path, NUL-terminated. pathTooLongErr when it does not fit
// maxPathSize bytes.
OSStatus FSRefMakePath(const FSRef* ref, uint8_t* path, uint32_t maxPathSize);

// The path an item had when the catalogue last looked at it (a listing or a resolution), without
// looking again: for an item the caller has just had listed, such as a folder walk's current
// item. A path made this way may name nothing by the time it is used; FSRefMakePath checks.
OSStatus FSRefMakeListedPath(const FSRef* ref, uint8_t* path, uint32_t maxPathSize);

// FSRefMakeListedPath that also gives what that look found: the item's type (S_IFREG,
// S_IFDIR, S_IFLNK, or 0 for any other) and its device and inode numbers, by which a caller
// that opens the path checks that it opened this item.
OSStatus FSRefMakeListedPathAndIdentity(const FSRef* ref, uint8_t* path, uint32_t maxPathSize, uint32_t* outType,
                                        uint64_t* outDevice, uint64_t* outInode);

// Whether the folder the catalogue last listed the item in (that of FSRefMakeListedPath) is no
// longer there as that folder: nothing, or no folder, is at the folder's listed path, or another
// item is (another device or inode: a share unmounted leaves the folder it was mounted on). False
// where the folder is there as listed or cannot be looked at, for an item without a folder ("/"),
// and for a reference the catalogue does not know.
bool FSRefListedFolderIsGone(const FSRef* ref);

// FSRefMakePath that also gives the item's POSIX mode (type and permissions, as lstat gives
// them: a symbolic link is a link) from the same look at the item.
OSStatus FSRefMakePathAndMode(const FSRef* ref, uint8_t* path, uint32_t maxPathSize, uint32_t* outMode);

// The file URL of an item ("file:///path", percent-escaped, a folder ending in "/"),
// NUL-terminated into url. pathTooLongErr when it does not fit maxSize bytes.
OSStatus FSRefMakeFileURL(const FSRef* ref, char* url, uint32_t maxSize);

// The FSRef of a file URL (the CFURLGetFSRef role): "file:" URLs with an empty or
// "localhost" host. kFSURLNoRefErr (-2113) when the URL names no existing item or is no
// file URL; paramErr for NULL arguments.
OSStatus FSFileURLMakeRef(const char* url, FSRef* ref, Boolean* isDirectory);

// errFSRefsDifferent unless both references name the same item.
OSErr FSCompareFSRefs(const FSRef* ref1, const FSRef* ref2);

// ---------------------------------------------------------------------------------------
// Catalogue information

// Reads the facts asked for by whichInfo, the item's Unicode name, its FSSpec and the
// reference of its parent folder (all zeros for a volume's root). Each out may be NULL.
OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef);

// Changes the settable facts: node flags (the lock bit: write permission removed or
// given back to the owner), content-modification and access dates, permissions (mode,
// owner, group), Finder information and extended Finder information. The creation,
// attribute-modification and backup dates cannot be set on Linux and are ignored.
OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo);

// The classic look-up in a parameter block: ioVRefNum, ioDirID and ioFDirIndex select the
// item (index 0: by ioNamePtr, or the folder ioDirID itself when the name is NULL or
// empty; -1: the folder ioDirID; n > 0: the n-th item of the folder ioDirID, fnfErr past
// the last). The item's name is written to ioNamePtr (at most 63 bytes) for index
// look-ups. ioCompletion is ignored; ioResult receives the status.
OSErr PBGetCatInfoSync(CInfoPBPtr paramBlock);

// Writes back the Finder information, extended Finder information and modification date
// of a block filled by PBGetCatInfoSync (index 0, by name).
OSErr PBSetCatInfoSync(CInfoPBPtr paramBlock);

// The Finder information of a file (fnfErr for a folder, as on the old platform).
OSErr HGetFInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, FInfo* fndrInfo);
OSErr HSetFInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, const FInfo* fndrInfo);
OSErr FSpGetFInfo(const FSSpec* spec, FInfo* fndrInfo);
OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* fndrInfo);

// Locking: a locked item has no write permission bit.
OSErr HSetFLock(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName);
OSErr HRstFLock(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName);
OSErr FSpSetFLock(const FSSpec* spec);
OSErr FSpRstFLock(const FSSpec* spec);

// ---------------------------------------------------------------------------------------
// Creating, renaming, moving and deleting

// New empty file with the given creator and type (no Finder information is written when
// both are 0). dupFNErr when the name is taken.
OSErr HCreate(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, OSType creator, OSType fileType);
OSErr FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, int16_t scriptTag);
OSErr DirCreate(int16_t vRefNum, int32_t parentDirID, ConstStr255Param directoryName, int32_t* createdDirID);
OSErr FSpDirCreate(const FSSpec* spec, int16_t scriptTag, int32_t* createdDirID);
// whichInfo/catalogInfo (may be 0/NULL) are applied to the new item as FSSetCatalogInfo does.
OSErr FSCreateFileUnicode(const FSRef* parentRef, uint32_t nameLength, const UniChar* name,
                          FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                          FSSpec* newSpec);
OSErr FSCreateDirectoryUnicode(const FSRef* parentRef, uint32_t nameLength, const UniChar* name,
                               FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                               FSSpec* newSpec, uint32_t* newDirID);

// Renames in place; dupFNErr when the new name is taken, fLckdErr for a locked item.
// References to the item stay valid.
OSErr HRename(int16_t vRefNum, int32_t dirID, ConstStr255Param oldName, ConstStr255Param newName);
OSErr FSpRename(const FSSpec* spec, ConstStr255Param newName);
OSErr FSRenameUnicode(const FSRef* ref, uint32_t nameLength, const UniChar* name, uint32_t textEncodingHint,
                      FSRef* newRef);

// Moves an item into another folder of the same volume (diffVolErr across volumes);
// dupFNErr when the folder holds an item of that name. References stay valid.
OSErr CatMove(int16_t vRefNum, int32_t dirID, ConstStr255Param oldName, int32_t newDirID, ConstStr255Param newName);
OSErr FSpCatMove(const FSSpec* source, const FSSpec* dest);
OSErr FSMoveObject(const FSRef* ref, const FSRef* destDirectory, FSRef* newRef);
// Moves an item into another folder of the same volume and gives it the POSIX name `name`
// (UTF-8, NUL-terminated; ':' is an ordinary character) in one rename that never replaces:
// dupFNErr when the folder holds that name, diffVolErr across volumes, badMovErr for a folder
// moved into itself, bdNamErr for "", ".", "..", a name holding '/' or one over 255 bytes.
// References to the item stay valid and follow it.
OSErr FSMoveRenameObjectUTF8(const FSRef* ref, const FSRef* destDirectory, const char* name, FSRef* newRef);
// The same between two folders held open: the item `name` of the folder open at `fromFolder`
// becomes `newName` (POSIX name bytes) in the folder open at `toFolder`, in one rename relative
// to the two descriptors, so that no path is looked up again (a folder swapped for a link in
// the meantime is never followed). The catalogue's record of the item, when it has one, follows
// it: its references name it in its new place.
OSErr FSMoveRenameObjectAt(int fromFolder, const char* name, int toFolder, const char* newName);
// Renames the item `from` of the folder open at `fromFolder` (AT_FDCWD: the current folder) to
// `to` in the folder open at `toFolder`, never replacing an item of that name (EEXIST). Where the
// file system refuses RENAME_NOREPLACE, a file or link is linked under its new name and then
// unlinked from its old one; a folder, or where links are refused too, the new name is checked to
// be free and the item renamed (an item that takes the name between the two would be replaced).
// 0 or an errno value; the catalogue's records are not updated (FSMoveRenameObjectAt does that).
int RenameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to);

// Deletes a file or an empty folder; fBsyErr for a folder that is not empty, fLckdErr
// for a locked item.
OSErr HDelete(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName);
OSErr FSpDelete(const FSSpec* spec);
OSErr FSDeleteObject(const FSRef* ref);

// Flushes a volume's file system to disk (syncfs).
OSErr FlushVol(ConstStr63Param volName, int16_t vRefNum);

// ---------------------------------------------------------------------------------------
// Folder iteration: a flat listing of one folder in name order, read in batches.

typedef struct OpaqueFSIterator* FSIterator;
enum : uint32_t {
    kFSIterateFlat = 0,
    kFSIterateSubtree = 1, // not supported (errFSBadIteratorFlags)
    kFSIterateDelete = 2,
    kFSIterateReserved = 0xFFFFFFFC,
};

OSErr FSOpenIterator(const FSRef* container, FSIteratorFlags iteratorFlags, FSIterator* iterator);
OSErr FSCloseIterator(FSIterator iterator);
// Up to maximumObjects items in name order; errFSNoMoreItems when the folder runs out
// (actualObjects then counts the items of this last batch, possibly 0). Each of the
// arrays may be NULL. containerChanged is always false.
OSErr FSGetCatalogInfoBulk(FSIterator iterator, ItemCount maximumObjects, ItemCount* actualObjects,
                           Boolean* containerChanged, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfos,
                           FSRef* refs, FSSpec* specs, HFSUniStr255* names);

// ---------------------------------------------------------------------------------------
// Volumes

// ioVolIndex > 0: the n-th volume (nsvErr past the last); 0: the volume ioVRefNum (0 the
// current directory's); -1: the volume named by ioNamePtr ("Name:" or "Name"), else
// ioVRefNum. The volume's name is written to ioNamePtr when it is not NULL (and the
// look-up was not by name).
OSErr PBHGetVInfoSync(HParmBlkPtr paramBlock);
OSErr PBXGetVolInfoSync(XVolumeParamPtr paramBlock);
// Fills ioParam.ioBuffer (ioReqCount bytes of a GetVolParmsInfoBuffer) for ioVRefNum;
// ioActCount = the bytes written.
OSErr PBHGetVolParmsSync(HParmBlkPtr paramBlock);
// volumeIndex > 0: the n-th volume, else the volume given. Outs may be NULL.
OSErr FSGetVolumeInfo(FSVolumeRefNum volume, ItemCount volumeIndex, FSVolumeRefNum* actualVolume,
                      FSVolumeInfoBitmap whichInfo, FSVolumeInfo* info, HFSUniStr255* volumeName, FSRef* rootDirectory);

// The mount information of a network volume, in the AppleShare record layout (host byte
// order): record length at 0, media type 'afpm' at 2, offsets of the zone name (0: none),
// server name and volume name at 12, 14 and 16, each a length-prefixed name. The server
// is the host part of the mount source. Local volumes have none: errFSOperationNotSupported.
// PBGetVolMountInfoSize writes the size as an int16_t to ioParam.ioBuffer; PBGetVolMountInfo
// writes the record there (the buffer must hold that size).
OSErr PBGetVolMountInfoSize(HParmBlkPtr paramBlock);
OSErr PBGetVolMountInfo(HParmBlkPtr paramBlock);

// The mount point (POSIX path) of a volume, NUL-terminated; nsvErr for an unknown one.
OSStatus FSGetVolumeMountPoint(FSVolumeRefNum volume, char* path, uint32_t maxPathSize);

// ---------------------------------------------------------------------------------------
// Aliases: symbolic links are the alias files; alias records remember an item by its
// reference and its path.

typedef struct AliasRecord* AliasPtr;
typedef AliasPtr* AliasHandle; // a Handle (Handles.h): dispose with DisposeHandle

enum : uint32_t {
    kResolveAliasFileNoUI = 0x00000001,
    kResolveAliasTryFileIDFirst = 0x00000002,
};

// The most links a chain may hold before resolution gives up with ELOOP (40).
enum { kFSAliasChainLimit = 32 };

// When theRef is a symbolic link, replaces it with the link's target (following a chain
// of links when resolveAliasChains is true, else one link). wasAliased tells whether
// theRef was a link, targetIsFolder whether the final item is a folder. fnfErr when a
// target is missing, ELOOP (40) for a loop or a chain longer than kFSAliasChainLimit.
// mountFlags are ignored. theRef is unchanged on failure.
OSErr FSResolveAliasFileWithMountFlags(FSRef* theRef, Boolean resolveAliasChains, Boolean* targetIsFolder,
                                       Boolean* wasAliased, uint32_t mountFlags);
OSErr FSResolveAliasFile(FSRef* theRef, Boolean resolveAliasChains, Boolean* targetIsFolder, Boolean* wasAliased);

// An alias record for target (fromFile, the reference point, is recorded but not needed
// to resolve).
OSErr FSNewAlias(const FSRef* fromFile, const FSRef* target, AliasHandle* inAlias);
// Finds the alias's target: first by its reference, then by the path it had. wasChanged
// is true when the target was found by path (the record is then brought up to date).
OSErr FSResolveAliasWithMountFlags(const FSRef* fromFile, AliasHandle inAlias, FSRef* target, Boolean* wasChanged,
                                   uint32_t mountFlags);
OSErr FSResolveAlias(const FSRef* fromFile, AliasHandle alias, FSRef* target, Boolean* wasChanged);

// ---------------------------------------------------------------------------------------
// Launch Services item facts

enum : uint32_t {
    kLSRequestExtension = 0x00000001,
    kLSRequestTypeCreator = 0x00000002,
    kLSRequestBasicFlagsOnly = 0x00000004,
    kLSRequestAppTypeFlags = 0x00000008,
    kLSRequestAllFlags = 0x00000010,
    kLSRequestIconAndKind = 0x00000020,
    kLSRequestExtensionFlagsOnly = 0x00000040,
    kLSRequestAllInfo = 0xFFFFFFFF,
};

enum : uint32_t {
    kLSItemInfoIsPlainFile = 0x00000001,
    kLSItemInfoIsPackage = 0x00000002,
    kLSItemInfoIsApplication = 0x00000004,
    kLSItemInfoIsContainer = 0x00000008,
    kLSItemInfoIsAliasFile = 0x00000010,
    kLSItemInfoIsSymlink = 0x00000020,
    kLSItemInfoIsInvisible = 0x00000040,
    kLSItemInfoIsNativeApp = 0x00000080,
    kLSItemInfoIsClassicApp = 0x00000100,
    kLSItemInfoAppPrefersNative = 0x00000200,
    kLSItemInfoAppPrefersClassic = 0x00000400,
    kLSItemInfoAppIsScriptable = 0x00000800,
    kLSItemInfoIsVolume = 0x00001000,
    kLSItemInfoExtensionIsHidden = 0x00100000,
};

struct LSItemInfoRecord {
    LSItemInfoFlags flags;
    OSType filetype;
    OSType creator;
    CFStringRef extension; // always NULL here: ask the path for its extension
    CFStringRef iconFileName;
    uint32_t kindID;
};

// Flags (plain file, container, alias file and symlink for a link, invisible, volume for
// a root folder, application for a file of type 'APPL'), type and creator.
OSStatus LSCopyItemInfoForRef(const FSRef* inItemRef, LSRequestedInfo inWhichInfo, LSItemInfoRecord* outItemInfo);

// ---------------------------------------------------------------------------------------
// Status mapping and hooks

// errno to status: ENOENT -43, ENOTDIR -120, EEXIST -48, EACCES/EPERM -5000, EROFS -44,
// ENOSPC/EDQUOT -34, ENOTEMPTY/EBUSY -47, EXDEV -1303, ENAMETOOLONG -37, EIO -36,
// ENOMEM -108, EINVAL -50, ENOTSUP -1426, 0 noErr; any other errno as a positive number.
OSStatus FSStatusFromErrno(int err);
// The same for opening a fork: EACCES/EPERM give permErr (-54).
OSStatus FSForkStatusFromErrno(int err);

// The open-fork table tells the catalogue which items are open (busy): the probe answers
// for (st_dev, st_ino) whether the data fork and resource fork are open. NULL removes it.
// Returns the probe it replaces.
typedef void (*FSOpenForkProbe)(uint64_t dev, uint64_t ino, bool* dataOpen, bool* rsrcOpen);
FSOpenForkProbe FSSetOpenForkProbe(FSOpenForkProbe probe);

// The POSIX path of an FSSpec's item, or of the place where it would be created
// (folder path + name). fnfErr (with the path still written) when the item is missing.
OSStatus FSpGetPOSIXPath(const FSSpec* spec, char* path, uint32_t maxPathSize);

// For tests: read volumes from another mountinfo-format file (NULL: /proc/self/mountinfo)
// and labels from another folder of label links (NULL: /dev/disk/by-label). Forgets every
// node and volume seen so far; references made before no longer resolve.
void FSCatalogSetMountTableSourceForTesting(const char* mountInfoPath, const char* labelDirectory);
