// Changing catalogue facts over the file catalogue.
#include "utility/CatalogFacts.h"

#include "utility/FileOps.h"
#include "utility/FileRefs.h"
#include "utility/Paths.h"
#include "utility/plat/TextEncoding.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/xattr.h>

namespace
{

constexpr char kCommentXattrName[] = "user.xdg.comment";
constexpr OSType kLinkType = 0x736C6E6B;    // 'slnk'
constexpr OSType kLinkCreator = 0x72686170; // 'rhap'

bool IsFolderRecord(const CInfoPBRec& pb)
{
    // The file view of the block is used for folders too, so callers can test any record that
    // ReadRecord filled before they know its kind.
    return (static_cast<uint8_t>(pb.hFileInfo.ioFlAttrib) & kioFlAttribDirMask) != 0;
}

// The catalogue reports a symbolic link as an alias file of this type and creator; a link
// has no Finder information of its own to change.
bool IsLinkRecord(const CInfoPBRec& pb)
{
    const FInfo& fi = pb.hFileInfo.ioFlFndrInfo;
    // Type and creator alone are not enough: an ordinary file that carries the same two codes but
    // lacks the alias flag stays changeable.
    return !IsFolderRecord(pb) && fi.fdType == kLinkType && fi.fdCreator == kLinkCreator && (fi.fdFlags & kIsAlias);
}

// Reads the record of (vRefNum, dirID, name); name is copied into nameBuffer, which the
// block points at.
OSErr ReadRecord(int16_t vRefNum, int32_t dirID, ConstStr255Param name, StringPtr nameBuffer, CInfoPBRec* pb)
{
    // A null name becomes the empty string. Otherwise the length byte and the characters are
    // copied, so a 5-character name takes 6 bytes. The buffer must live as long as pb, because
    // WriteRecord hands the same block back with its name pointer.
    nameBuffer[0] = 0;
    if (name)
        std::memcpy(nameBuffer, name, name[0] + 1u);
    return FSGetCatInfo(vRefNum, dirID, nameBuffer, pb);
}

OSErr ReadSpecRecord(const FSSpec* spec, StringPtr nameBuffer, CInfoPBRec* pb)
{
    // The null check happens here, so callers may use spec->parID once this has returned noErr.
    if (!spec)
        return paramErr;
    const FSSpec copy = *spec;
    return ReadRecord(copy.vRefNum, copy.parID, copy.name, nameBuffer, pb);
}

// Writes back a record read by ReadRecord: the look-up left the item's own ID in the
// folder field, so the folder it was read from is put back first.
OSErr WriteRecord(CInfoPBRec* pb, int32_t dirID)
{
    pb->hFileInfo.ioDirID = dirID;
    pb->hFileInfo.ioFDirIndex = 0;
    return PBSetCatInfoSync(pb);
}

// Changes the Finder information of the item in pb (read just before from dirID) and
// writes the record back.
template <typename Change> OSErr ChangeFinderInfo(CInfoPBRec* pb, int32_t dirID, Change change)
{
    // A link is refused before the change runs, so neither the record in memory nor the item is
    // touched.
    if (IsLinkRecord(*pb))
        return errFSOperationNotSupported;
    change(pb->hFileInfo.ioFlFndrInfo);
    return WriteRecord(pb, dirID);
}

// Encodes each character in one, two or three UTF-8 bytes; three suffice because a char16_t ends
// at 0xFFFF. For U+00E9 the middle branch gives C3 A9, and for U+2122 the last one gives E2 84 A2.
std::string MacRomanToUTF8(const unsigned char* text, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        const char16_t u = MacRomanToUnicode(text[i]);
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | u >> 6));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | u >> 12));
            out.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

} // namespace

OSErr FSpChangeDate(const FSSpec* spec, uint32_t creationDate, uint32_t modificationDate, Boolean refresh)
{
    Str255 name;
    CInfoPBRec pb;
    OSErr err = ReadSpecRecord(spec, name, &pb);
    if (err != noErr)
        return err;
    // A creation date is only compared, never stored. Zero skips the test, and a differing date
    // ends the call before the modification date is touched.
    if (creationDate != 0 && creationDate != pb.hFileInfo.ioFlCrDat)
        return errFSOperationNotSupported;
    if (modificationDate != 0)
        pb.hFileInfo.ioFlMdDat = modificationDate; // the same field of a folder's record
    // This goes straight to WriteRecord, without the link test of ChangeFinderInfo, since no
    // Finder information changes here.
    err = WriteRecord(&pb, spec->parID);
    if (err == noErr && refresh)
        (void)FSpRefreshFinderDisplay(spec, false);
    return err;
}

OSErr FSpChangeLockState(const FSSpec* spec, Boolean lock, Boolean refresh)
{
    // No record is read on this path, so the null check that ReadSpecRecord makes elsewhere is
    // needed here.
    if (!spec)
        return paramErr;
    const OSErr err = lock ? FSpSetFLock(spec) : FSpRstFLock(spec);
    if (err == noErr && refresh)
        (void)FSpRefreshFinderDisplay(spec, false);
    return err;
}

OSErr FSpChangeFinderFlags(const FSSpec* spec, Boolean setFlags, uint16_t flags, Boolean refresh)
{
    Str255 name;
    CInfoPBRec pb;
    OSErr err = ReadSpecRecord(spec, name, &pb);
    if (err != noErr)
        return err;
    err = ChangeFinderInfo(&pb, spec->parID, [&](FInfo& fi) {
        // With fdFlags 0x0104 and flags 0x0100, setting leaves 0x0104 and clearing gives 0x0004;
        // bits outside flags keep their value. The casts bring the int results back to 16 bits.
        fi.fdFlags = setFlags ? static_cast<uint16_t>(fi.fdFlags | flags) : static_cast<uint16_t>(fi.fdFlags & ~flags);
    });
    // The record is already written at this point, so an error from the refresh does not mean that
    // the flags are unchanged.
    if (err == noErr && refresh)
        err = FSpRefreshFinderDisplay(spec, false);
    return err;
}

OSErr FSpChangeTypeCreator(const FSSpec* spec, OSType fileType, OSType creator, Boolean refresh)
{
    Str255 name;
    CInfoPBRec pb;
    OSErr err = ReadSpecRecord(spec, name, &pb);
    if (err != noErr)
        return err;
    // The folder test comes before the test for nothing to do, so a folder gives notAFileErr even
    // when both codes are 0.
    if (IsFolderRecord(pb))
        return notAFileErr;
    // Returns without writing the record and without the refresh, even if one was asked for.
    if (fileType == 0 && creator == 0)
        return noErr;
    err = ChangeFinderInfo(&pb, spec->parID, [&](FInfo& fi) {
        if (fileType != 0)
            fi.fdType = fileType;
        if (creator != 0)
            fi.fdCreator = creator;
    });
    if (err == noErr && refresh)
        err = FSpRefreshFinderDisplay(spec, false);
    return err;
}

OSErr FSChangeFinderInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param name, uint32_t options,
                         const FInfo* finderInfo, uint32_t creationDate, uint32_t modificationDate,
                         ConstStr255Param comment)
{
    if (!finderInfo)
        return paramErr;
    Str255 nameBuffer;
    CInfoPBRec pb;
    OSErr err = ReadRecord(vRefNum, dirID, name, nameBuffer, &pb);
    if (err != noErr)
        return err;
    const bool setDates = !(options & kFSChangeFinderInfoKeepDates);
    // Nothing is changed when the creation date cannot be given its new value.
    if (setDates && creationDate != pb.hFileInfo.ioFlCrDat)
        return errFSOperationNotSupported;
    const FInfo record = *finderInfo;
    // The date goes into the block before ChangeFinderInfo, so a single write carries both dates
    // and Finder information. If that call refuses a link, the new date is dropped with the local
    // block.
    if (setDates)
        pb.hFileInfo.ioFlMdDat = modificationDate;
    err = ChangeFinderInfo(&pb, dirID, [&](FInfo& fi) {
        fi.fdType = record.fdType;
        fi.fdCreator = record.fdCreator;
        // The flags are replaced as a whole, not merged with those on disk. Fields not assigned in
        // this lambda keep the values just read.
        fi.fdFlags = (options & kFSChangeFinderInfoKeepInited)
                         ? record.fdFlags
                         : static_cast<uint16_t>(record.fdFlags & ~kHasBeenInited);
        if (options & kFSChangeFinderInfoSetLocation)
            fi.fdLocation = record.fdLocation;
    });
    if (err != noErr)
        return err;
    // The Finder information is already written, so a comment error reports a partly done change.
    // The refresh below still runs, and its status does not replace this one.
    if (comment && comment[0] > 0)
        err = DTSetComment(vRefNum, dirID, name, comment);
    if (dirID != static_cast<int32_t>(fsRtParID))
        (void)FSRefreshFinderDisplay(vRefNum, dirID, 0, true);
    return err;
}

OSErr FSpChangeFinderInfo(const FSSpec* spec, uint32_t options, const FInfo* finderInfo, uint32_t creationDate,
                          uint32_t modificationDate, ConstStr255Param comment)
{
    if (!spec)
        return paramErr;
    const FSSpec copy = *spec;
    return FSChangeFinderInfo(copy.vRefNum, copy.parID, copy.name, options, finderInfo, creationDate, modificationDate,
                              comment);
}

OSErr DTSetComment(int16_t vRefNum, int32_t dirID, ConstStr255Param name, ConstStr255Param comment)
{
    if (!comment)
        return paramErr;
    FSRef ref;
    // The item is turned into a path because the attribute calls below work on paths.
    OSErr err = HMakeFSRef(vRefNum, dirID, name, &ref);
    if (err != noErr)
        return err;
    char* path = nullptr;
    err = static_cast<OSErr>(FSRefMakePathCopy(&ref, &path));
    if (err != noErr)
        return err;
    int rc;
    if (comment[0] == 0) {
        // The l-variants of the attribute calls act on a symbolic link itself and not on its
        // target. Removing a comment that is not there (ENODATA) counts as success.
        rc = lremovexattr(path, kCommentXattrName);
        if (rc != 0 && errno == ENODATA)
            rc = 0;
    } else {
        const std::string value = MacRomanToUTF8(comment + 1, comment[0]);
        rc = lsetxattr(path, kCommentXattrName, value.data(), value.size(), 0);
    }
    // errno is saved before free, which may change it. The saved value is used only when rc
    // reports a failure.
    const int e = errno;
    std::free(path);
    return rc == 0 ? OSErr(noErr) : static_cast<OSErr>(FSStatusFromErrno(e));
}

Boolean HasLSSetExtensionHiddenForRef()
{
    // File managers here show every name with its extension; there is no such routine.
    return false;
}

OSStatus LSSetExtensionHiddenForRefCompat(const FSRef*, Boolean)
{
    // Both arguments are ignored; the status is the same for any item.
    return kLSSetExtensionHiddenUnavailableErr;
}
