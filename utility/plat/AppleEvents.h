// Apple-event descriptors, lists, records and events as plain in-process data, their
// flattened byte form, the coercions the library needs, the event-handler table, sending,
// user interaction and the launch call.
//
// Descriptors:
// - An AEDesc is a type code and a pointer to its storage (NULL only for the null
//   descriptor 'null'). Storage is either plain bytes, a list ('list'), a record (items
//   with keywords; 'reco', 'obj ' or any type a record was coerced to) or an event
//   ('aevt': attributes and parameters). Putting a descriptor copies it; getting one hands
//   out a copy the caller disposes with AEDisposeDesc.
// - AEGetDescDataSize and AEGetDescData of a list, record or event give its flattened form.
//
// Flattened form (big-endian): "KvAE", version 1, then one descriptor:
//   type (4) form (1) payload
//   form 0 plain:  size (4), bytes
//   form 1 list:   count (4), count descriptors
//   form 2 record: count (4), count times (keyword (4), descriptor)
//   form 3 event:  attribute count (4), attributes as record items, then parameter count
//                  (4), parameters as record items
// Unflattening checks every size and count against the bytes that remain and nests at
// most kAEMaxFlattenedDepth levels; anything else gives errAECorruptData (-1702).
//
// Sending (AESend) looks at the event's address attribute:
// - our own process ('psn ' {0, 2} or our serial number, 'sign' of our own signature):
//   the handler installed for the event's class and ID runs on the calling thread;
// - a signature that has a transport (AESetTransportForSignature; the utility layer
//   registers the Finder's 'MACS'), or the serial number of a process with that
//   signature: the transport carries the event;
// - another running process: 'aevt'/'odoc' starts the process's program again with the
//   documents (only for our own programs, which take documents as arguments; another
//   program could take a document for a script to run: errAEEventNotHandled), 'aevt'/'quit'
//   asks it to end (SIGTERM); nothing else has an equivalent (errAEEventNotHandled, -1708);
// - a signature that no running process has: procNotFound (-600).
//
// Statuses are the Apple Event Manager's: -1700 coercion failed, -1701 not found, -1702
// corrupt data, -1703 wrong data type, -1704 not a descriptor, -1705 bad list item, -1707
// not an Apple event, -1708 not handled, -1710 unknown send mode, -1713 no user
// interaction, -1716 unknown address type, -1717 handler not found, -1719 bad index;
// paramErr (-50) for missing arguments, memFullErr (-108). Out-parameters given as NULL
// are not written. The handler and transport tables are thread-safe; a descriptor
// belongs to one thread at a time.
#pragma once

#include "utility/plat/Events.h"
#include "utility/plat/Files.h"
#include "utility/plat/Handles.h"
#include "utility/plat/Processes.h"
#include "utility/plat/Status.h"

#include <cstddef>
#include <cstdint>

typedef uint32_t DescType;
typedef uint32_t AEKeyword;
typedef uint32_t AEEventClass;
typedef uint32_t AEEventID;
typedef int32_t AESendMode;
typedef int16_t AESendPriority;
typedef int16_t AEReturnID;
typedef int32_t AETransactionID;
typedef void* SRefCon;

struct AEDescStorage;
typedef AEDescStorage* AEDataStorage;

struct AEDesc {
    DescType descriptorType;
    AEDataStorage dataHandle;
};
typedef AEDesc AEDescList;
typedef AEDescList AERecord;
typedef AEDesc AEAddressDesc;
typedef AERecord AppleEvent;
typedef AppleEvent* AppleEventPtr;

// Descriptor types.
enum : DescType {
    typeWildCard = 0x2A2A2A2A,            // '****'
    typeNull = 0x6E756C6C,                // 'null'
    typeBoolean = 0x626F6F6C,             // 'bool'
    typeTrue = 0x74727565,                // 'true'
    typeFalse = 0x66616C73,               // 'fals'
    typeSInt16 = 0x73686F72,              // 'shor'
    typeSInt32 = 0x6C6F6E67,              // 'long'
    typeChar = 0x54455854,                // 'TEXT' (Mac OS Roman)
    typeUnicodeText = 0x75747874,         // 'utxt' (UTF-16, host byte order, no terminator)
    typeType = 0x74797065,                // 'type'
    typeEnumerated = 0x656E756D,          // 'enum'
    typeKeyword = 0x6B657977,             // 'keyw'
    typeProperty = 0x70726F70,            // 'prop'
    typeAEList = 0x6C697374,              // 'list'
    typeAERecord = 0x7265636F,            // 'reco'
    typeAppleEvent = 0x61657674,          // 'aevt'
    typeObjectSpecifier = 0x6F626A20,     // 'obj '
    typeFSS = 0x66737320,                 // 'fss ' (a 70-byte FSSpec)
    typeFSRef = 0x66737266,               // 'fsrf' (an 80-byte FSRef)
    typeAlias = 0x616C6973,               // 'alis' (an alias record)
    typeProcessSerialNumber = 0x70736E20, // 'psn ' (8 bytes)
    typeApplSignature = 0x7369676E,       // 'sign' (4 bytes)
    typeAppParameters = 0x616D7574,       // 'amut' (AppParameters: an event handed to a launch)
};

// Keywords of parameters and attributes.
enum : AEKeyword {
    keyDirectObject = 0x2D2D2D2D,        // '----'
    keyErrorNumber = 0x6572726E,         // 'errn'
    keyErrorString = 0x65727273,         // 'errs'
    keyAEData = 0x64617461,              // 'data'
    keyAESaveOptions = 0x7361766F,       // 'savo'
    keyAEDesiredClass = 0x77616E74,      // 'want'
    keyAEContainer = 0x66726F6D,         // 'from' (object specifiers)
    keyAEKeyForm = 0x666F726D,           // 'form'
    keyAEKeyData = 0x73656C64,           // 'seld'
    keyEventClassAttr = 0x6576636C,      // 'evcl'
    keyEventIDAttr = 0x65766964,         // 'evid'
    keyAddressAttr = 0x61646472,         // 'addr'
    keyReturnIDAttr = 0x72746964,        // 'rtid'
    keyTransactionIDAttr = 0x7472616E,   // 'tran'
    keyOriginalAddressAttr = 0x66726F6D, // 'from' (the sender)
    keyMissedKeywordAttr = 0x6D697373,   // 'miss'
    keyOptionalKeywordAttr = 0x6F70746B, // 'optk' (a list of 'keyw' the handler may leave unread)
    keyTimeoutAttr = 0x74696D6F,         // 'timo'
    keyInteractLevelAttr = 0x696E7465,   // 'inte'
};

// Event classes and IDs the library uses.
enum : uint32_t {
    kCoreEventClass = 0x61657674,    // 'aevt'
    kAEOpenApplication = 0x6F617070, // 'oapp'
    kAEOpenDocuments = 0x6F646F63,   // 'odoc'
    kAEPrintDocuments = 0x70646F63,  // 'pdoc'
    kAEQuitApplication = 0x71756974, // 'quit'
    kAEAnswer = 0x616E7372,          // 'ansr'
    kAECoreSuite = 0x636F7265,       // 'core'
    kAEGetData = 0x67657464,         // 'getd'
    kAESetData = 0x73657464,         // 'setd'
    cProperty = 0x70726F70,          // 'prop'
    formPropertyID = 0x70726F70,     // 'prop'
    kAEYes = 0x79657320,             // 'yes '
    kAENo = 0x6E6F2020,              // 'no  '
    kAEAsk = 0x61736B20,             // 'ask '
};

// The extra documents parameter of an open-documents event.
enum : AEKeyword { keyAEOpenParameters = 0x70726D73 }; // 'prms'

// Send modes.
enum : AESendMode {
    kAENoReply = 0x00000001,
    kAEQueueReply = 0x00000002,
    kAEWaitReply = 0x00000003,
    kAEDontReconnect = 0x00000080,
    kAEWantReceipt = 0x00000200,
    kAENeverInteract = 0x00000010,
    kAECanInteract = 0x00000020,
    kAEAlwaysInteract = 0x00000030,
    kAECanSwitchLayer = 0x00000040,
    kAEDontRecord = 0x00001000,
    kAEDontExecute = 0x00002000,
    kAEProcessNonReplyEvents = 0x00008000,
};

enum : AESendPriority { kAENormalPriority = 0, kAEHighPriority = 1 };

// Time-outs in ticks.
enum : int32_t { kAEDefaultTimeout = -1, kNoTimeOut = -2 };

enum : AEReturnID { kAutoGenerateReturnID = -1 };
enum : AETransactionID { kAnyTransactionID = 0 };

// The deepest nesting a flattened descriptor may have.
enum : uint32_t { kAEMaxFlattenedDepth = 64 };

// ---------------------------------------------------------------------------------------
// Descriptors

void AEInitializeDesc(AEDesc* desc);
// A plain descriptor of dataSize bytes (dataPtr may be NULL only when dataSize is 0).
// typeAEList, typeAERecord and typeAppleEvent data is read as a flattened descriptor.
// typeNull makes the null descriptor.
OSErr AECreateDesc(DescType typeCode, const void* dataPtr, Size dataSize, AEDesc* result);
// Frees the storage and leaves the null descriptor. NULL is ignored.
OSErr AEDisposeDesc(AEDesc* theAEDesc);
OSErr AEDuplicateDesc(const AEDesc* theAEDesc, AEDesc* result);

// The size and bytes of a descriptor's data (the flattened form of a list, record or
// event). AEGetDescData copies at most maximumSize bytes.
Size AEGetDescDataSize(const AEDesc* theAEDesc);
OSErr AEGetDescData(const AEDesc* theAEDesc, void* dataPtr, Size maximumSize);
// Replaces a plain descriptor's type and bytes.
OSErr AEReplaceDescData(DescType typeCode, const void* dataPtr, Size dataSize, AEDesc* theAEDesc);

// Coercion to toType (typeWildCard or the same type: a copy):
//   'type', 'enum', 'keyw', 'prop', 'sign' among each other (4 bytes);
//   'bool' from 'true', 'fals', 'shor', 'long' (0 or 1), 'enum' 'true'/'fals'; 'bool' to
//   'shor' and 'long'; 'shor' and 'long' to each other (in range);
//   'TEXT' (Mac OS Roman) and 'utxt' both ways;
//   'fss ', 'fsrf' and 'alis' among each other (the item must exist; an alias is resolved);
//   'aevt' to 'amut' (an AppParameters block) and back;
//   a record to any type but 'list' (the items stay, the type changes), a record of
//   another type to 'reco';
//   a plain descriptor to 'list' (a list of that one item).
// Anything else, and data of the wrong size: errAECoercionFail (-1700).
// result may be theAEDesc itself: it is replaced on success and kept on failure.
OSErr AECoerceDesc(const AEDesc* theAEDesc, DescType toType, AEDesc* result);
OSErr AECoercePtr(DescType typeCode, const void* dataPtr, Size dataSize, DescType toType, AEDesc* result);

// ---------------------------------------------------------------------------------------
// Lists and records (an event is a record of its parameters)

// factoringPtr must be NULL (no factored lists). isRecord makes an empty 'reco'.
OSErr AECreateList(const void* factoringPtr, Size factoredSize, Boolean isRecord, AEDescList* resultList);
OSErr AECountItems(const AEDescList* theAEDescList, int32_t* theCount);

// index 1..count replaces that item; 0 or count + 1 appends; anything else
// errAEIllegalIndex (-1719). On a record the item keeps its keyword (appended: '****').
OSErr AEPutPtr(AEDescList* theAEDescList, int32_t index, DescType typeCode, const void* dataPtr, Size dataSize);
OSErr AEPutDesc(AEDescList* theAEDescList, int32_t index, const AEDesc* theAEDesc);

// The index-th item (from 1) coerced to desiredType. theAEKeyword receives the item's
// keyword ('****' in a list). AEGetNthPtr copies at most maximumSize bytes and reports the
// whole size in actualSize.
OSErr AEGetNthPtr(const AEDescList* theAEDescList, int32_t index, DescType desiredType, AEKeyword* theAEKeyword,
                  DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize);
OSErr AEGetNthDesc(const AEDescList* theAEDescList, int32_t index, DescType desiredType, AEKeyword* theAEKeyword,
                   AEDesc* result);
OSErr AESizeOfNthItem(const AEDescList* theAEDescList, int32_t index, DescType* typeCode, Size* dataSize);
OSErr AEDeleteItem(AEDescList* theAEDescList, int32_t index);

// Record items by keyword (a keyword appears at most once: putting replaces).
OSErr AEPutKeyPtr(AERecord* theAERecord, AEKeyword theAEKeyword, DescType typeCode, const void* dataPtr, Size dataSize);
OSErr AEPutKeyDesc(AERecord* theAERecord, AEKeyword theAEKeyword, const AEDesc* theAEDesc);
OSErr AEGetKeyPtr(const AERecord* theAERecord, AEKeyword theAEKeyword, DescType desiredType, DescType* typeCode,
                  void* dataPtr, Size maximumSize, Size* actualSize);
OSErr AEGetKeyDesc(const AERecord* theAERecord, AEKeyword theAEKeyword, DescType desiredType, AEDesc* result);
OSErr AESizeOfKeyDesc(const AERecord* theAERecord, AEKeyword theAEKeyword, DescType* typeCode, Size* dataSize);
OSErr AEDeleteKeyDesc(AERecord* theAERecord, AEKeyword theAEKeyword);
Boolean AECheckIsRecord(const AEDesc* theDesc);

// ---------------------------------------------------------------------------------------
// Events

// A new event with the attributes 'evcl', 'evid' ('type'), 'addr' (a copy of target, may
// be NULL), 'rtid' ('shor'; kAutoGenerateReturnID takes the next number) and 'tran'
// ('long').
OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID, const AEAddressDesc* target,
                         AEReturnID returnID, AETransactionID transactionID, AppleEvent* result);

// Parameters. Reading one marks it as read for the missed-keyword attribute.
OSErr AEPutParamPtr(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType typeCode, const void* dataPtr,
                    Size dataSize);
OSErr AEPutParamDesc(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, const AEDesc* theAEDesc);
OSErr AEGetParamPtr(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType, DescType* typeCode,
                    void* dataPtr, Size maximumSize, Size* actualSize);
OSErr AEGetParamDesc(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType, AEDesc* result);
OSErr AESizeOfParam(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType* typeCode, Size* dataSize);
OSErr AEDeleteParam(AppleEvent* theAppleEvent, AEKeyword theAEKeyword);

// Attributes. 'miss' is worked out when asked for: the first parameter not yet read that
// 'optk' does not list ('keyw'), else errAEDescNotFound. 'from' exists on an event that a
// handler received. 'miss' cannot be put.
OSErr AEPutAttributePtr(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType typeCode, const void* dataPtr,
                        Size dataSize);
OSErr AEPutAttributeDesc(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, const AEDesc* theAEDesc);
OSErr AEGetAttributePtr(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                        DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize);
OSErr AEGetAttributeDesc(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType, AEDesc* result);
OSErr AESizeOfAttribute(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType* typeCode, Size* dataSize);

// An object specifier ('obj ': 'want' 'type', 'form' 'enum', 'seld', 'from'). With
// disposeInputs, theContainer and keyData are disposed on every path.
OSErr CreateObjSpecifier(DescType desiredClass, AEDesc* theContainer, DescType keyForm, AEDesc* keyData,
                         Boolean disposeInputs, AEDesc* objSpecifier);

// ---------------------------------------------------------------------------------------
// Flattened form

Size AESizeOfFlattenedDesc(const AEDesc* theAEDesc);
// Writes the flattened form; paramErr when bufferSize is too small (actualSize still
// reports the size needed).
OSStatus AEFlattenDesc(const AEDesc* theAEDesc, void* buffer, Size bufferSize, Size* actualSize);
// Reads bufferSize bytes of flattened form. Every size is checked; errAECorruptData for
// anything malformed (result is then the null descriptor).
OSStatus AEUnflattenDesc(const void* buffer, Size bufferSize, AEDesc* result);

// ---------------------------------------------------------------------------------------
// Handlers and sending

typedef OSErr (*AEEventHandlerProcPtr)(const AppleEvent* theAppleEvent, AppleEvent* reply, SRefCon handlerRefcon);
typedef AEEventHandlerProcPtr AEEventHandlerUPP;
inline AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr proc)
{
    return proc;
}
inline void DisposeAEEventHandlerUPP(AEEventHandlerUPP) {}

typedef struct OpaqueRgnHandle** RgnHandle;
typedef Boolean (*AEIdleProcPtr)(EventRecord* theEvent, int32_t* sleepTime, RgnHandle* mouseRgn);
typedef AEIdleProcPtr AEIdleUPP;
inline AEIdleUPP NewAEIdleUPP(AEIdleProcPtr proc)
{
    return proc;
}
inline void DisposeAEIdleUPP(AEIdleUPP) {}
typedef Boolean (*AEFilterProcPtr)(EventRecord* theEvent, int32_t returnID, AETransactionID transactionID,
                                   const AEAddressDesc* sender);
typedef AEFilterProcPtr AEFilterUPP;

// One handler per (class, ID); installing again replaces it. typeWildCard matches any
// class or ID (an exact entry wins, then class with any ID, then any class with the ID,
// then both wild). isSysHandler selects a second table that is searched after the
// application's.
OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                            SRefCon handlerRefcon, Boolean isSysHandler);
// handler NULL removes whatever is installed for (class, ID); otherwise it must match.
// errAEHandlerNotFound (-1717) when nothing is removed.
OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                           Boolean isSysHandler);
OSErr AEGetEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP* handler,
                        SRefCon* handlerRefcon, Boolean isSysHandler);

// Sends the event as the header describes. The reply mode is sendMode & 3 (0:
// errAEUnknownSendMode). With kAEWaitReply, reply (may be NULL) receives the reply event
// ('aevt'/'ansr'); otherwise the null descriptor. A handler in this process receives a
// copy of the event with the 'from' attribute set, and a reply event when one is wanted;
// its non-zero status is put into the reply as 'errn' and returned. idleProc and
// filterProc are not called: nothing is waited for.
OSErr AESend(const AppleEvent* theAppleEvent, AppleEvent* reply, AESendMode sendMode, AESendPriority sendPriority,
             int32_t timeOutInTicks, AEIdleUPP idleProc, AEFilterUPP filterProc);

// Carries events addressed to an application signature, or to a process that has it, to
// something other than a process of ours (the Finder: the desktop's file manager).
// reply is NULL unless the sender waits for one. NULL removes the transport.
typedef OSStatus (*AETransportProcPtr)(const AppleEvent* theAppleEvent, AppleEvent* reply, AESendMode sendMode,
                                       int32_t timeOutInTicks);
void AESetTransportForSignature(OSType signature, AETransportProcPtr transport);

// ---------------------------------------------------------------------------------------
// User interaction

// The notification request record.
struct NMRec {
    void* qLink;
    int16_t qType;
    int16_t nmFlags;
    int32_t nmPrivate;
    int16_t nmReserved;
    int16_t nmMark;  // the menu item to mark (1: the application)
    Handle nmIcon;   // NULL, or a small icon: 'ics#' data (16 × 16 bits, then the mask; 64 bytes)
    Handle nmSound;  // a sound or NULL
    StringPtr nmStr; // the message (Pascal string, Mac OS Roman) or NULL
    void* nmResp;    // response routine (not called)
    SRefCon nmRefCon;
};
typedef NMRec* NMRecPtr;

// The name the desktop's notification service is reached by.
#define kNotificationsBusName "org.freedesktop.Notifications"

// With a notification record: the message (else our program's name) is posted through
// org.freedesktop.Notifications.Notify under our program file's name; noErr once the service has
// taken it (the user is not waited for). No notification service or no session bus:
// errAENoUserInteraction (-1713); the service's own errors pass through. The icon goes
// along as the "image-data" hint; the sound is not carried (the service plays its own).
// The idle routine is not called: nothing is waited for. timeOutInTicks > 0 bounds the
// wait for the service's answer. Without a record: our process is brought to
// the front (SetFrontProcess).
OSErr AEInteractWithUser(int32_t timeOutInTicks, NMRecPtr nmReqPtr, AEIdleUPP idleProc);

// ---------------------------------------------------------------------------------------
// Launching

// The application parameters a launch hands to the program: an event coerced to 'amut'.
// messageLength bytes of flattened event follow the header.
struct AppParameters {
    EventRecord theMsgEvent; // what 23 (high-level event), message = event class, where = event ID
    uint32_t eventRefCon;
    uint32_t messageLength;
    uint8_t messageBuffer[1];
};
typedef AppParameters* AppParametersPtr;
enum : uint16_t { kHighLevelEvent = 23 };
// The bytes in front of messageBuffer.
inline constexpr size_t kAppParametersHeaderSize = offsetof(AppParameters, messageBuffer);

enum : uint16_t {
    launchContinue = 0x4000,
    launchNoFileFlags = 0x0800,
    launchUseMinimum = 0x0400,
    launchDontSwitch = 0x0200,
    launchAllow24Bit = 0x0100,
    launchInhibitDaemon = 0x0080,
};
enum : uint16_t { extendedBlock = 0x4C43 }; // 'LC'
enum : uint32_t { extendedBlockLen = 32 };

struct LaunchParamBlockRec {
    uint32_t reserved1;
    uint16_t reserved2;
    uint16_t launchBlockID;   // extendedBlock
    uint32_t launchEPBLength; // extendedBlockLen
    uint16_t launchFileFlags;
    uint16_t launchControlFlags;
    FSSpecPtr launchAppSpec;
    ProcessSerialNumber launchProcessSN; // out
    uint32_t launchPreferredSize;
    uint32_t launchMinimumSize;
    uint32_t launchAvailableSize;
    AppParametersPtr launchAppParameters; // NULL, or an 'amut' block (see below)
};
typedef LaunchParamBlockRec* LaunchPBPtr;

// Starts the program file launchAppSpec names (an executable regular file; fnfErr when it
// is missing, paramErr for a folder or a file nobody may run) without a shell, by its
// absolute path, and does not wait for it. With application parameters holding an
// open-documents event, the program gets the documents' absolute paths as its arguments,
// in the event's order, after "--open-parameters=XXXXXXXX" (eight hexadecimal digits)
// when the event has a 'prms' parameter. When launchAppParameters is the block of a
// handle, its messageLength is checked against the handle's size. Which window comes
// forward is the desktop's choice: launchDontSwitch and its absence start the program the
// same way. launchProcessSN receives the new process.
OSErr LaunchApplication(LaunchPBPtr launchParams);

// For tests: a hook that LaunchApplication calls instead of starting anything (NULL: start
// programs). The hook sees the parameter block as the caller filled it.
typedef OSErr (*LaunchApplicationHookProcPtr)(LaunchPBPtr launchParams);
void LaunchApplicationSetHookForTesting(LaunchApplicationHookProcPtr hook);
