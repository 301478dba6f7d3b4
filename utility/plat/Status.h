// Status codes shared by every layer: the OSStatus type, the platform codes our
// stand-ins return, and the system's own CommonErrorCode values.
#pragma once

#include <cstdint>

typedef int32_t OSStatus;
typedef int16_t OSErr;
typedef uint32_t OSType;
typedef char16_t UniChar;
typedef unsigned char Boolean;

// A point in the old platform's coordinates (vertical first).
struct Point {
    int16_t v;
    int16_t h;
};

// Platform codes (the numbering the old file, memory and event managers used).
enum : int32_t {
    noErr = 0,
    wrErr = -20,
    dirFulErr = -33,
    dskFulErr = -34,
    nsvErr = -35,
    ioErr = -36,
    bdNamErr = -37,
    fnOpnErr = -38,
    eofErr = -39,
    posErr = -40,
    tmfoErr = -42,
    fnfErr = -43,
    wPrErr = -44,
    fLckdErr = -45,
    vLckdErr = -46,
    fBsyErr = -47,
    dupFNErr = -48,
    opWrErr = -49,
    paramErr = -50,
    rfNumErr = -51,
    permErr = -54,
    nsDrvErr = -56,
    wrPermErr = -61,
    dirNFErr = -120,
    tmwdoErr = -121,
    badMovErr = -122,
    wrgVolTypErr = -123,
    memFullErr = -108,
    nilHandleErr = -109,
    memWZErr = -111,
    memPurErr = -112,
    memAdrErr = -110,
    memLockedErr = -117,
    resNotFound = -192,
    resFNotFound = -193,
    addResFailed = -194,
    rmvResFailed = -196,
    resAttrErr = -198,
    mapReadErr = -199,
    procNotFound = -600,
    notAFileErr = -1302,
    diffVolErr = -1303,
    fileBoundsErr = -1309,
    errFSBadFSRef = -1401,
    errFSBadForkName = -1402,
    errFSBadBuffer = -1403,
    errFSBadForkRef = -1404,
    errFSBadInfoBitmap = -1405,
    errFSMissingCatInfo = -1406,
    errFSNotAFolder = -1407,
    errFSForkNotFound = -1409,
    errFSNameTooLong = -1410,
    errFSMissingName = -1411,
    errFSBadPosMode = -1412,
    errFSBadAllocFlags = -1413,
    errFSNoMoreItems = -1417,
    errFSBadItemCount = -1418,
    errFSBadSearchParams = -1419,
    errFSRefsDifferent = -1420,
    errFSForkExists = -1421,
    errFSBadIteratorFlags = -1422,
    errFSIteratorNotFound = -1423,
    errFSIteratorNotSupported = -1424,
    errFSOperationNotSupported = -1426,
    errAECoercionFail = -1700,
    errAEDescNotFound = -1701,
    errAECorruptData = -1702,
    errAEWrongDataType = -1703,
    errAENotAEDesc = -1704,
    errAEBadListItem = -1705,
    errAENewerVersion = -1706,
    errAENotAppleEvent = -1707,
    errAEEventNotHandled = -1708,
    errAEReplyNotValid = -1709,
    errAEUnknownSendMode = -1710,
    errAEWaitCanceled = -1711,
    errAETimeout = -1712,
    errAENoUserInteraction = -1713,
    errAENotASpecialFunction = -1714,
    errAEParamMissed = -1715,
    errAEUnknownAddressType = -1716,
    errAEHandlerNotFound = -1717,
    errAEReplyNotArrived = -1718,
    errAEIllegalIndex = -1719,
    afpAccessDenied = -5000,
    afpObjectTypeErr = -5025,
    gestaltUndefSelectorErr = -5551,
    // Text-encoding converter codes.
    kTextUnsupportedEncodingErr = -8738,
    kTextMalformedInputErr = -8739,
    kTextUndefinedElementErr = -8740,
    kTECPartialCharErr = -8753,
    unicodeBufErr = -8764,
    kTECUsedFallbacksStatus = -8783,
    kTECOutputBufferFullStatus = -8785,
};

// The system's own status codes.
enum CommonErrorCode : int32_t {
    kNoErr = 0,
    kUnknownErr = -6700,
    kOptionErr = -6701,
    kSelectorErr = -6702,
    kExecutionStateErr = -6703,
    kPathErr = -6704,
    kParamErr = -6705,
    kParamCountErr = -6706,
    kCommandErr = -6707,
    kIDErr = -6708,
    kStateErr = -6709,
    kRangeErr = -6710,
    kRequestErr = -6711,
    kResponseErr = -6712,
    kChecksumErr = -6713,
    kNotHandledErr = -6714,
    kVersionErr = -6715,
    kSignatureErr = -6716,
    kFormatErr = -6717,
    kNotInitializedErr = -6718,
    kAlreadyInitializedErr = -6719,
    kNotInUseErr = -6720,
    kInUseErr = -6721,
    kTimeoutErr = -6722,
    kCanceledErr = -6723,
    kAlreadyCanceledErr = -6724,
    kCannotCancelErr = -6725,
    kDeletedErr = -6726,
    kNotFoundErr = -6727,
    kNoMemoryErr = -6728,
    kNoResourcesErr = -6729,
    kDuplicateErr = -6730,
    kImmutableErr = -6731,
    kUnsupportedDataErr = -6732,
    kIntegrityErr = -6733,
    kIncompatibleErr = -6734,
    kUnsupportedErr = -6735,
    kUnexpectedErr = -6736,
    kValueErr = -6737,
    kNotReadableErr = -6738,
    kNotWritableErr = -6739,
    kBadReferenceErr = -6740,
    kFlagErr = -6741,
    kMalformedErr = -6742,
    kSizeErr = -6743,
    kNameErr = -6744,
    kNotReadyErr = -6745,
    kReadErr = -6746,
    kWriteErr = -6747,
    kMismatchErr = -6748,
    kDateErr = -6749,
    kUnderrunErr = -6750,
    kOverrunErr = -6751,
    kEndingErr = -6752,
    kConnectionErr = -6753,
    kAuthenticationErr = -6754,
    kOpenErr = -6755,
    kTypeErr = -6756,
    kSkipErr = -6757,
    kNoAckErr = -6758,
    kCollisionErr = -6759,
    kBackoffErr = -6760,
    kNoAddressAckErr = -6761,
    kBusyErr = -6762,
    kNoSpaceErr = -6763,
    kCountErr = -6764,
    kEndOfDataErr = -6765,
    kWouldBlockErr = -6766,
    kLookErr = -6767,
    kSecurityRequiredErr = -6768,
    kOrderErr = -6769,
    kAlreadyExistsErr = -6771,
    // A file another program has open for writing (a song still being made): not written.
    kBeingWrittenErr = -6772,
    // An empty file: no song, not written.
    kEmptyFileErr = -6773,
    // A change that needs a new copy of the file, which cannot be given the file's owner and
    // group (a file of another user that the caller may write): not written.
    kOwnerNotKeptErr = -6774,
    // The same where the copy can be given the file's owner but not its group (the user is not a
    // member of the file's group).
    kGroupNotKeptErr = -6776,
    // Causes that messages tell a failed read or write by, beside the status the reader or writer
    // returned (the tag library's FailureCause): a file larger than its kind's reader takes, a
    // change that would make it larger than its writer writes, a file whose sizes are of a form
    // the reader does not read, and a file another program changed while it was read.
    kFileTooLargeErr = -6777,
    kChangeTooLargeErr = -6778,
    kSizeFormNotReadErr = -6779,
    kChangedWhileReadErr = -6780,
    // A picture or a movie, kinds of file whose tags are read but never written: not written.
    kReadOnlyKindErr = -6775,
    // A change written in place, whose last step (the close of its descriptor) the disk, or the
    // connection to it, failed: the file holds it, but it is not known to be kept.
    kWriteUnconfirmedErr = -6781,
    // A write the disk failed midway, after which the file could not be put back as it was: it is
    // left part-written.
    kPartWrittenErr = -6782,
    // A read of the file that the system failed with a number that is not the disk's (a share's
    // EPERM, EACCES or ECONNABORTED): told with the system's own words for that number.
    kSystemReadErr = -6783,
    // A file the run listed that is no longer there because the folder holding it went away with
    // it: the folder is gone, or another is at its path (a share unmounted leaves the folder it was
    // mounted on). Not a file another program moved away while its folder stays.
    kFolderGoneErr = -6784,
};
