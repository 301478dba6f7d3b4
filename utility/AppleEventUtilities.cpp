// Apple-event descriptor helpers, sends to ourselves, quit requests, global properties,
// user notification and the Finder's transport.
#include "utility/AppleEventUtilities.h"

#include "utility/FinderEvents.h"
#include "utility/Keyboard.h"
#include "utility/Processes.h"
#include "utility/ResourceUtilities.h"
#include "utility/Versions.h"
#include "utility/plat/Resources.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{

// Disposes a descriptor when the scope ends.
struct DescGuard {
    AEDesc desc;
    // The null descriptor set here can be disposed even if it was never filled, so a function may
    // declare its guards up front and leave at any step.
    DescGuard() { AEInitializeDesc(&desc); }
    ~DescGuard() { AEDisposeDesc(&desc); }
    // A copy would share the descriptor's data with the original, and both destructors would then
    // dispose it.
    DescGuard(const DescGuard&) = delete;
    DescGuard& operator=(const DescGuard&) = delete;
};

OSErr MakeSelfAddress(AEAddressDesc* address)
{
    // The pair {0, kCurrentProcess} stands for the calling process whatever its real serial number
    // is, so nothing has to be looked up.
    const ProcessSerialNumber self = {0, kCurrentProcess};
    return AECreateDesc(typeProcessSerialNumber, &self, sizeof self, address);
}

// The object specifier of property of the application: class 'prop', form 'prop', the
// property as 'type', no container.
OSErr MakePropertySpecifier(DescType property, AEDesc* specifier)
{
    // The container stays a null descriptor, which in an object specifier means the application
    // itself, so the property is one of the whole program.
    AEDesc container, keyData;
    AEInitializeDesc(&container);
    AEInitializeDesc(&keyData);
    OSErr err = AECreateDesc(typeType, &property, sizeof property, &keyData);
    if (err != noErr)
        return err;
    // The true argument makes CreateObjSpecifier dispose container and keyData, so they have no
    // guards here; disposing them again afterwards would be a double release. The caller owns the
    // finished specifier.
    return CreateObjSpecifier(cProperty, &container, formPropertyID, &keyData, true, specifier);
}

// Calls op on the FSSpec of each file in '----' (one descriptor or a list). The first
// failure is returned.
template <class Op> OSStatus ForEachDirectFile(const AppleEvent* event, Op op)
{
    DescGuard direct;
    // The wildcard fetches the parameter in whatever form it was sent, because its descriptor type
    // decides between the single-file and the list path below.
    OSErr err = AEGetParamDesc(event, keyDirectObject, typeWildCard, &direct.desc);
    if (err != noErr)
        return err;
    FSSpec spec;
    if (direct.desc.descriptorType != typeAEList) {
        // A lone item is read again from the event, this time coerced to an FSSpec, so an alias or
        // another coercible type works as well as a plain FSSpec.
        err = AEGetParamPtr(event, keyDirectObject, typeFSS, nullptr, &spec, sizeof spec, nullptr);
        return err != noErr ? static_cast<OSStatus>(err) : op(&spec);
    }
    // Descriptor lists count from 1. An empty list never enters the loop and gives noErr; after a
    // failure the remaining files are not passed to op, while those already handled stay handled.
    int32_t count = 0;
    err = AECountItems(&direct.desc, &count);
    for (int32_t i = 1; err == noErr && i <= count; ++i) {
        err = AEGetNthPtr(&direct.desc, i, typeFSS, nullptr, nullptr, &spec, sizeof spec, nullptr);
        if (err == noErr)
            err = static_cast<OSErr>(op(&spec));
    }
    return err;
}

// 'core'/'setd' of the visible property of a process named by name.
OSStatus SetProcessVisibility(const AppleEvent* event)
{
    // The direct object is a nested specifier: the visible property, whose container is a process
    // chosen by name. Both levels are checked from the outside in, and any other shape gives
    // errAEEventNotHandled, so the sender can tell an unsupported request from a failed one.
    DescGuard specifier;
    OSErr err = AEGetParamDesc(event, keyDirectObject, typeObjectSpecifier, &specifier.desc);
    if (err != noErr)
        return err;
    DescType want = 0, form = 0, property = 0;
    if (AEGetKeyPtr(&specifier.desc, keyAEDesiredClass, typeType, nullptr, &want, 4, nullptr) != noErr ||
        AEGetKeyPtr(&specifier.desc, keyAEKeyForm, typeEnumerated, nullptr, &form, 4, nullptr) != noErr ||
        AEGetKeyPtr(&specifier.desc, keyAEKeyData, typeType, nullptr, &property, 4, nullptr) != noErr ||
        want != cProperty || form != formPropertyID || property != pVisible)
        return errAEEventNotHandled;
    DescGuard process;
    err = AEGetKeyDesc(&specifier.desc, keyAEContainer, typeObjectSpecifier, &process.desc);
    if (err != noErr)
        return errAEEventNotHandled;
    // want and form are reused for the inner specifier. Their outer values have already been
    // checked and are overwritten here.
    if (AEGetKeyPtr(&process.desc, keyAEDesiredClass, typeType, nullptr, &want, 4, nullptr) != noErr ||
        AEGetKeyPtr(&process.desc, keyAEKeyForm, typeEnumerated, nullptr, &form, 4, nullptr) != noErr ||
        want != cProcess || form != formName)
        return errAEEventNotHandled;
    Str255 name;
    Size length = 0;
    // The characters go in behind the length byte, which is filled in below once the length is
    // known. For a six-letter name, name[1] to name[6] receive the text and name[0] becomes 6.
    err = AEGetKeyPtr(&process.desc, keyAEKeyData, typeChar, nullptr, name + 1, 255, &length);
    if (err != noErr)
        return err;
    // The reported length is that of the whole data, which can exceed the 255 bytes offered. Such
    // a name was cut off and would not fit the length byte either: 256 would be stored as 0.
    if (length > 255)
        return paramErr;
    name[0] = static_cast<unsigned char>(length);
    Boolean visible = true;
    err = AEGetParamPtr(event, keyAEData, typeBoolean, nullptr, &visible, 1, nullptr);
    if (err != noErr)
        return err;
    // Our own process wins when it carries the name: other copies of this program share it.
    ProcessSerialNumber self{};
    if (GetCurrentProcess(&self) == noErr) {
        Str255 selfName;
        selfName[0] = 0;
        // The record length must be set before the call, and processName must point at a buffer to
        // receive the name. Fields left at zero by the initializer ask for nothing more.
        ProcessInfoRec info{};
        info.processInfoLength = sizeof info;
        info.processName = selfName;
        // The length bytes are compared first, so memcmp runs over name[0] characters that both
        // strings have. The match is exact, including case.
        if (GetProcessInformation(&self, &info) == noErr && selfName[0] == name[0] &&
            std::memcmp(selfName + 1, name + 1, name[0]) == 0)
            return ShowHideProcess(&self, visible);
    }
    ProcessSerialNumber psn;
    OSStatus status = FindNamedProcess(name, true, true, &psn);
    if (status != noErr)
        return status;
    return ShowHideProcess(&psn, visible);
}

// Carries out events addressed to the Finder signature by calling the matching AEFinder function
// directly. The reply, send mode and timeout are ignored: no reply is filled in, and the outcome
// is the returned status. An event class or ID without a case here gives errAEEventNotHandled.
OSStatus FinderTransport(const AppleEvent* event, AppleEvent*, AESendMode, int32_t)
{
    AEEventClass eventClass = 0;
    AEEventID eventID = 0;
    OSErr err = AEGetAttributePtr(event, keyEventClassAttr, typeType, nullptr, &eventClass, 4, nullptr);
    if (err == noErr)
        err = AEGetAttributePtr(event, keyEventIDAttr, typeType, nullptr, &eventID, 4, nullptr);
    if (err != noErr)
        return err;
    if (eventClass == kAEFinderEvents) {
        switch (eventID) {
        // Update, open and reveal requests carry files and go through ForEachDirectFile, one call
        // for each file. The shutdown, restart, sleep and quit-all cases take no parameters, so
        // the event's contents are not looked at further.
        case kAEUpdate:
            return ForEachDirectFile(event, AEFinderUpdateItem);
        case kAEShutDown:
            return AEFinderShutDown();
        case kAERestart:
            return AEFinderRestart();
        case kAESleep:
            return AEFinderSleep();
        case kAEQuitAll:
            return AEFinderQuitAll();
        default:
            return errAEEventNotHandled;
        }
    }
    if (eventClass == kCoreEventClass && eventID == kAEOpenDocuments)
        return ForEachDirectFile(event, AEFinderOpenFSSpec);
    if (eventClass == kAEMiscStandards && eventID == kAEMakeObjectsVisible)
        return ForEachDirectFile(event, AEFinderRevealSelection);
    if (eventClass == kAECoreSuite && eventID == kAESetData)
        return SetProcessVisibility(event);
    return errAEEventNotHandled;
}

// Copies every item of a list, coerced to type, into a new temporary handle of
// recordSize-byte records.
template <class Get>
OSErr GetRecordArray(const AEDescList* list, Size recordSize, Handle* out, uint32_t* outCount, Get get)
{
    if (!list || !out)
        return paramErr;
    int32_t count = 0;
    OSErr err = AECountItems(list, &count);
    if (err != noErr)
        return err;
    // Dividing instead of multiplying keeps the test itself from overflowing. With 80-byte
    // records, for example, up to 26843545 items pass, and count * recordSize then still fits 32
    // bits.
    if (count < 0 || count > INT32_MAX / recordSize)
        return memFullErr;
    OSErr memErr = noErr;
    // Temporary memory is tried first and the ordinary heap second; memFullErr is returned when
    // both fail. An empty list still yields a handle, of size 0, which the caller has to dispose.
    Handle h = TempNewHandle(count * recordSize, &memErr);
    if (!h)
        h = NewHandle(count * recordSize);
    if (!h)
        return memFullErr;
    for (int32_t i = 1; i <= count; ++i) {
        // List items count from 1 and records from 0: with 80-byte records, item 3 goes to offset
        // 160.
        err = get(list, i, *h + static_cast<size_t>(i - 1) * static_cast<size_t>(recordSize));
        // One item that cannot be coerced fails the whole call. The partly filled handle is
        // released, and out and outCount keep their earlier values, since they are set after the
        // loop.
        if (err != noErr) {
            DisposeHandle(h);
            return err;
        }
    }
    *out = h;
    if (outCount)
        *outCount = static_cast<uint32_t>(count);
    return noErr;
}

constexpr ResType kSmallIconType = 0x69637323; // 'ics#'

// The small icon of the ID ('ics#') from the open resource files, in a handle of its own;
// NULL when there is none. ID 0 means the application's own icon.
Handle LoadSmallIcon(ResID id)
{
    // The lookup replaces id with the ID it finds, which GetResource then uses. When it fails
    // there is no icon, which AENotifyUser accepts.
    if (id == 0 && FindApplicationIconResourceID(&id) != noErr)
        return nullptr;
    // The resource stays with its file's map, as the loaded icons of a suite do.
    Handle resource = GetResource(kSmallIconType, id);
    if (!resource || !*resource)
        return nullptr;
    Handle copy = nullptr;
    // Copying the bytes gives the caller a plain handle that it can dispose; the resource handle
    // belongs to the Resource Manager and must not go through DisposeHandle.
    if (PtrToHand(*resource, &copy, GetHandleSize(resource)) != noErr)
        return nullptr;
    return copy;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Reading descriptors

OSErr AEGetNthFSSpec(const AEDescList* list, int32_t index, FSSpec* spec)
{
    if (!list || !spec)
        return paramErr;
    // Read into a copy, so that a failure leaves the caller's record alone.
    FSSpec found;
    OSErr err = AEGetNthPtr(list, index, typeFSS, nullptr, nullptr, &found, sizeof found, nullptr);
    if (err == noErr)
        *spec = found;
    return err;
}

OSErr AEGetNthFSRef(const AEDescList* list, int32_t index, FSRef* ref)
{
    if (!list || !ref)
        return paramErr;
    // An FSRef is reached by way of an alias: the item is coerced to typeAlias, its bytes are
    // copied into a handle, and that handle is resolved as an alias record. Items that cannot
    // become an alias therefore fail at the first step.
    DescGuard alias;
    OSErr err = AEGetNthDesc(list, index, typeAlias, nullptr, &alias.desc);
    if (err != noErr)
        return err;
    Handle h = nullptr;
    err = AEGetDescDataHandle(&alias.desc, &h);
    if (err != noErr)
        return err;
    FSRef found;
    Boolean changed = false;
    // Resolving may update the record, but that affects just the temporary handle, so the changed
    // flag is not passed on. The handle is released before the result is examined, which covers
    // success and failure alike.
    err = FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(h), &found, &changed);
    DisposeHandle(h);
    if (err == noErr)
        *ref = found;
    return err;
}

OSErr AEGetFSSpecArray(const AEDescList* list, Handle* specs, uint32_t* count)
{
    // The callback reads into a properly typed local and copies the bytes, because the destination
    // is a bare char pointer into the handle.
    return GetRecordArray(list, sizeof(FSSpec), specs, count, [](const AEDescList* l, int32_t i, char* at) {
        FSSpec spec;
        OSErr err = AEGetNthPtr(l, i, typeFSS, nullptr, nullptr, &spec, sizeof spec, nullptr);
        if (err == noErr)
            std::memcpy(at, &spec, sizeof spec);
        return err;
    });
}

OSErr AEGetFSRefArray(const AEDescList* list, Handle* refs, uint32_t* count)
{
    // Each item goes through AEGetNthFSRef and so has its alias resolved. One file that can no
    // longer be found makes the whole array fail.
    return GetRecordArray(list, sizeof(FSRef), refs, count, [](const AEDescList* l, int32_t i, char* at) {
        FSRef ref;
        OSErr err = AEGetNthFSRef(l, i, &ref);
        if (err == noErr)
            std::memcpy(at, &ref, sizeof ref);
        return err;
    });
}

OSErr AEGetDescDataHandle(const AEDesc* desc, Handle* data)
{
    if (!desc || !data)
        return paramErr;
    // The handle is made exactly as large as the data, so GetHandleSize later gives the data size.
    // On success it belongs to the caller, independent of the descriptor.
    const Size size = AEGetDescDataSize(desc);
    Handle h = NewHandle(size);
    if (!h)
        return memFullErr;
    OSErr err = AEGetDescData(desc, *h, size);
    if (err != noErr) {
        DisposeHandle(h);
        return err;
    }
    *data = h;
    return noErr;
}

OSErr AEGetDescDataCompat(const AEDesc* desc, void* buffer, Size size)
{
    return AEGetDescData(desc, buffer, size);
}

OSErr AEGetSenderProcess(const AppleEvent* event, ProcessSerialNumber* psn)
{
    // The address is read into a local so that psn stays untouched on failure. With a NULL psn the
    // call just tells whether the event has a sender address that can be given as a process serial
    // number.
    ProcessSerialNumber sender;
    OSErr err = AEGetAttributePtr(event, keyOriginalAddressAttr, typeProcessSerialNumber, nullptr, &sender,
                                  sizeof sender, nullptr);
    if (err == noErr && psn)
        *psn = sender;
    return err;
}

OSErr AEHasRequiredParameters(const AppleEvent* event)
{
    // The result is inverted on purpose. The missed-keyword attribute exists while a required
    // parameter has not been read, so finding it is the error and errAEDescNotFound is the good
    // case. A handler must therefore call this after extracting its own parameters.
    AEKeyword missed = 0;
    OSErr err = AEGetAttributePtr(event, keyMissedKeywordAttr, typeWildCard, nullptr, &missed, sizeof missed, nullptr);
    if (err == noErr)
        return errAEParamMissed;
    if (err == errAEDescNotFound)
        return noErr;
    return err;
}

// ---------------------------------------------------------------------------------------
// Building descriptors

OSErr AEBuildFSSpecListDesc(const FSSpec* specs, uint32_t count, AEDescList* list)
{
    // NULL specs are accepted together with a count of 0, which gives an empty list.
    if (!list || (!specs && count > 0))
        return paramErr;
    AEDescList made;
    OSErr err = AECreateList(nullptr, 0, false, &made);
    if (err != noErr)
        return err;
    // Index 0 appends, so the list keeps the order of the array. The list is built in a local
    // descriptor and handed over at the end, so the caller never receives a partial one.
    for (uint32_t i = 0; i < count && err == noErr; ++i)
        err = AEPutPtr(&made, 0, typeFSS, &specs[i], sizeof(FSSpec));
    if (err != noErr) {
        AEDisposeDesc(&made);
        return err;
    }
    *list = made;
    return noErr;
}

OSStatus AEPutCFStringKey(AERecord* target, AEKeyword keyword, CFStringRef string)
{
    if (!target || !string)
        return paramErr;
    const CFIndex length = CFStringGetLength(string);
    // The limit keeps the byte count within 32 bits: the longest accepted string, 1073741823
    // characters, takes 2147483646 bytes.
    if (length < 0 || length > INT32_MAX / 2)
        return paramErr;
    // The direct pointer is an optional shortcut that CFString may refuse by returning NULL, even
    // for a valid string. The characters are then copied into a temporary buffer.
    const UniChar* characters = CFStringGetCharactersPtr(string);
    UniChar* copy = nullptr;
    if (!characters && length > 0) {
        copy = static_cast<UniChar*>(std::malloc(static_cast<size_t>(length) * sizeof(UniChar)));
        if (!copy)
            return memFullErr;
        CFStringGetCharacters(string, CFRangeMake(0, length), copy);
        characters = copy;
    }
    // An empty string is stored as a Unicode text parameter of 0 bytes, so the key is still
    // present. The event takes its own copy of the text, which is why the buffer can be freed
    // right after.
    OSErr err = AEPutKeyPtr(target, keyword, typeUnicodeText, length > 0 ? characters : nullptr,
                            static_cast<Size>(length * static_cast<CFIndex>(sizeof(UniChar))));
    std::free(copy);
    return err;
}

OSErr AEGetSelfAddress(AEAddressDesc* address)
{
    if (!address)
        return paramErr;
    return MakeSelfAddress(address);
}

OSErr AEGetProcessAddressDesc(const ProcessSerialNumber* psn, AEAddressDesc* address)
{
    if (!psn || !address)
        return paramErr;
    // The serial number is wrapped as it is. Whether such a process is running is not checked here
    // and shows when something is sent to the address.
    return AECreateDesc(typeProcessSerialNumber, psn, sizeof *psn, address);
}

void AEInstallFinderTransport()
{
    // The functions that send, and the one that makes a Finder address, call this each time. The
    // once flag makes repeated and concurrent calls register the transport a single time.
    static std::once_flag once;
    std::call_once(once, [] { AESetTransportForSignature(kFinderSignature, FinderTransport); });
}

OSErr AEGetFinderAddress(AEAddressDesc* address)
{
    if (!address)
        return paramErr;
    // The address names the Finder by signature, which is what the transport is registered under,
    // so registration comes before the caller can send to it.
    AEInstallFinderTransport();
    const OSType finder = kFinderSignature;
    return AECreateDesc(typeApplSignature, &finder, sizeof finder, address);
}

// ---------------------------------------------------------------------------------------
// Replies in event handlers

OSErr AEReturnEventNotHandled(const AppleEvent*, AppleEvent*, SRefCon)
{
    return errAEEventNotHandled;
}

OSErr AEReturnUserCanceled(const AppleEvent*, AppleEvent*, SRefCon)
{
    return userCanceledErr;
}

OSErr AEReturnRefConError(const AppleEvent*, AppleEvent*, SRefCon refcon)
{
    // The reference constant carries the error code itself, so one handler can be installed for
    // several events with different results. A refcon of -128, for example, makes it return -128.
    return static_cast<OSErr>(reinterpret_cast<intptr_t>(refcon));
}

// ---------------------------------------------------------------------------------------
// Sending

OSErr AESendToSelf(AEEventClass eventClass, AEEventID eventID, AEDesc* directObject, AppleEvent* reply,
                   AESendMode sendMode)
{
    AEInstallFinderTransport();
    // localReply receives the answer when the caller passes no reply and is disposed with the
    // other guards on return. A reply supplied by the caller is the caller's to dispose.
    DescGuard address, event, localReply;
    OSErr err = MakeSelfAddress(&address.desc);
    if (err == noErr)
        err = AECreateAppleEvent(eventClass, eventID, &address.desc, kAutoGenerateReturnID, kAnyTransactionID,
                                 &event.desc);
    if (err == noErr && directObject)
        err = AEPutParamDesc(&event.desc, keyDirectObject, directObject);
    // The call takes over directObject and disposes it even when an earlier step failed, so
    // callers must not use or dispose its contents afterwards. Doing this before the send is fine
    // because the event already holds a copy.
    if (directObject)
        AEDisposeDesc(directObject);
    if (err == noErr)
        err = AESend(&event.desc, reply ? reply : &localReply.desc, sendMode, kAENormalPriority, kAEDefaultTimeout,
                     nullptr, nullptr);
    return err;
}

OSErr AESendQuitApplicationToProcess(const ProcessSerialNumber* psn, OSType saveOption)
{
    if (!psn)
        return paramErr;
    AEInstallFinderTransport();
    DescGuard address, event;
    OSErr err = AEGetProcessAddressDesc(psn, &address.desc);
    if (err == noErr)
        err = AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, &address.desc, kAutoGenerateReturnID,
                                 kAnyTransactionID, &event.desc);
    if (err == noErr)
        err = AEPutParamPtr(&event.desc, kAESaveOption, typeEnumerated, &saveOption, sizeof saveOption);
    // No reply is requested, so noErr does not mean that the process has quit. kAEAlwaysInteract
    // lets the target put questions to the user, such as whether to save changes.
    if (err == noErr)
        err = AESend(&event.desc, nullptr, kAENoReply | kAEAlwaysInteract, kAENormalPriority, kAEDefaultTimeout,
                     nullptr, nullptr);
    return err;
}

OSErr AESendQuitApplicationToSelf(OSType saveOption)
{
    const ProcessSerialNumber self = {0, kCurrentProcess};
    return AESendQuitApplicationToProcess(&self, saveOption);
}

OSErr AEGetGlobalProperty(const AEAddressDesc* target, DescType property, DescType desiredType, int32_t timeout,
                          Size bufferSize, void* buffer, Size* actualSize)
{
    AEInstallFinderTransport();
    // self must live as long as the function, because target points at it when the caller gave no
    // address. The guards release whatever was built, at whichever step the chain stops.
    DescGuard self, specifier, event, reply;
    OSErr err = noErr;
    if (!target) {
        err = MakeSelfAddress(&self.desc);
        target = &self.desc;
    }
    if (err == noErr)
        err = MakePropertySpecifier(property, &specifier.desc);
    if (err == noErr)
        err =
            AECreateAppleEvent(kAECoreSuite, kAEGetData, target, kAutoGenerateReturnID, kAnyTransactionID, &event.desc);
    if (err == noErr)
        err = AEPutParamDesc(&event.desc, keyDirectObject, &specifier.desc);
    // This waits for the answer for up to timeout, since the value arrives as the direct object of
    // the reply. It is then coerced to desiredType.
    if (err == noErr)
        err = AESend(&event.desc, &reply.desc, kAEWaitReply, kAENormalPriority, timeout, nullptr, nullptr);
    // actualSize can be larger than bufferSize; the buffer then holds just the first bufferSize
    // bytes, so callers reading data of variable length should compare the two.
    if (err == noErr)
        err = AEGetParamPtr(&reply.desc, keyDirectObject, desiredType, nullptr, buffer, bufferSize, actualSize);
    return err;
}

OSErr AEGetProcessGlobalProperty(const ProcessSerialNumber* psn, DescType property, DescType desiredType,
                                 int32_t timeout, Size bufferSize, void* buffer, Size* actualSize)
{
    const ProcessSerialNumber self = {0, kCurrentProcess};
    DescGuard address;
    // A NULL psn selects this process, in line with a NULL target in AEGetGlobalProperty.
    OSErr err = AEGetProcessAddressDesc(psn ? psn : &self, &address.desc);
    if (err == noErr)
        err = AEGetGlobalProperty(&address.desc, property, desiredType, timeout, bufferSize, buffer, actualSize);
    return err;
}

OSErr AESetGlobalProperty(const AEAddressDesc* target, DescType property, DescType dataType, Size dataSize,
                          const void* data)
{
    AEInstallFinderTransport();
    DescGuard self, specifier, event;
    OSErr err = noErr;
    if (!target) {
        err = MakeSelfAddress(&self.desc);
        target = &self.desc;
    }
    if (err == noErr)
        err = MakePropertySpecifier(property, &specifier.desc);
    if (err == noErr)
        err =
            AECreateAppleEvent(kAECoreSuite, kAESetData, target, kAutoGenerateReturnID, kAnyTransactionID, &event.desc);
    if (err == noErr)
        err = AEPutParamDesc(&event.desc, keyDirectObject, &specifier.desc);
    // The new value travels as a second parameter beside the specifier, in the layout that
    // SetProcessVisibility also reads: what to change in the direct object, the value under
    // keyAEData.
    if (err == noErr)
        err = AEPutParamPtr(&event.desc, keyAEData, dataType, data, dataSize);
    // No reply is requested, so noErr on its own does not show that the target accepted the value.
    if (err == noErr)
        err = AESend(&event.desc, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
    return err;
}

OSErr AESetProcessGlobalProperty(const ProcessSerialNumber* psn, DescType property, DescType dataType, Size dataSize,
                                 const void* data)
{
    const ProcessSerialNumber self = {0, kCurrentProcess};
    DescGuard address;
    OSErr err = AEGetProcessAddressDesc(psn ? psn : &self, &address.desc);
    if (err == noErr)
        err = AESetGlobalProperty(&address.desc, property, dataType, dataSize, data);
    return err;
}

// ---------------------------------------------------------------------------------------
// User attention

OSErr AENotifyUser(int32_t iconID, Handle sound, ConstStr255Param message, AEIdleUPP idleProc)
{
    // The low 16 bits of iconID are the resource ID: 0x10080 gives 128, and 0x10000 gives 0, which
    // selects the application's own icon. A missing icon leaves the handle NULL and the
    // notification goes ahead without one.
    Handle icon = LoadSmallIcon(static_cast<ResID>(iconID & 0xFFFF));
    Str255 text = {0};
    // The extra byte is the length byte, so the longest message copies 256 bytes, exactly the size
    // of text. Without a message, text stays an empty Pascal string.
    if (message)
        std::memcpy(text, message, static_cast<size_t>(message[0]) + 1);
    NMRec request;
    std::memset(&request, 0, sizeof request);
    // A mark of 1 flags the calling application's own entry in the menu.
    request.nmMark = 1;
    request.nmIcon = icon;
    request.nmSound = sound;
    request.nmStr = text;
    request.nmResp = nullptr;
    AEIdleUPP idle = NewAEIdleUPP(idleProc ? idleProc : StandardAEInteractionIdleProc);
    // The request points at text and at the icon, both of which must outlast this call; the icon
    // is therefore disposed afterwards. The sound handle is not released here and stays with the
    // caller.
    OSErr err = AEInteractWithUser(kNoTimeOut, &request, idle);
    DisposeAEIdleUPP(idle);
    if (icon)
        DisposeHandle(icon);
    return err;
}

Boolean StandardAEInteractionIdleProc(EventRecord* event, int32_t*, RgnHandle*)
{
    // Returning true ends the wait early, so a cancel event stops the interaction; false keeps
    // waiting. The sleep and mouse region arguments are left as they are.
    if (IsCancelEvent(event))
        return true;
    // Yielding gives other threads a chance to run while the wait keeps calling this procedure.
    if (IsThreadManagerAvailable())
        std::this_thread::yield();
    return false;
}
