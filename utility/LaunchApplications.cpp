// Opening documents in running applications and starting applications with documents.
#include "utility/LaunchApplications.h"

#include "utility/AppleEventUtilities.h"
#include "utility/FileRefs.h"
#include "utility/Processes.h"

#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Our programs that take documents on their command line. Their creators come from the
// process table's names (GetProcessSignatureForName).
const char* const kDocumentPrograms[] = {"Korvane", "Larkspin"};

// Changed only by SetApplicationFolders. Once it holds a folder, the defaults are not searched at
// all.
std::vector<std::string> gFolders; // empty: the defaults

constexpr OSType kApplicationType = 0x4150504C; // 'APPL'

std::vector<std::string> ApplicationFolders()
{
    if (!gFolders.empty())
        return gFolders;
    std::vector<std::string> folders;
    std::vector<char> exe(PATH_MAX + 1);
    // readlink adds no terminator, so the path is built from the returned length. On failure the
    // program's own folder is simply left out.
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n > 0) {
        std::string path(exe.data(), static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        // A slash at position 0 would leave an empty folder name, so a program directly in the
        // root adds nothing.
        if (slash != std::string::npos && slash > 0)
            folders.push_back(path.substr(0, slash));
    }
    // Order matters: GetIndexedApplicationForCreator numbers its finds in this order, so a program
    // beside the running one comes before an installed copy.
    folders.push_back("/usr/local/bin");
    folders.push_back("/usr/bin");
    return folders;
}

bool IsKnownCreator(OSType creator)
{
    // Both values mean that there is no usable signature, so neither may serve to match a program.
    return creator != 0 && creator != kUnknownProcessCreator;
}

// Disposes a descriptor when the scope ends.
struct DescGuard {
    AEDesc desc;
    // Starting from an empty descriptor lets the destructor run even when an early error meant
    // that nothing was ever stored.
    DescGuard() { AEInitializeDesc(&desc); }
    ~DescGuard() { AEDisposeDesc(&desc); }
    // A copy would dispose the same data a second time.
    DescGuard(const DescGuard&) = delete;
    DescGuard& operator=(const DescGuard&) = delete;
};

// Adds the alias record of the document (no reference point) to the list.
OSErr PutDocumentAlias(AEDescList* list, const FSSpec* document)
{
    FSRef ref;
    OSErr err = FSpMakeFSRef(document, &ref);
    if (err != noErr)
        return err;
    AliasHandle alias = nullptr;
    err = FSNewAlias(nullptr, &ref, &alias);
    if (err != noErr)
        return err;
    Handle h = reinterpret_cast<Handle>(alias);
    // Locked because *h is passed as a plain pointer, which must stay valid during the call.
    HLock(h);
    // Index 0 appends to the end of the list, which keeps the documents in the caller's order. The
    // list takes its own copy of the bytes, so the handle is disposed below whether or not this
    // succeeds.
    err = AEPutPtr(list, 0, typeAlias, *h, GetHandleSize(h));
    DisposeHandle(h);
    return err;
}

OSErr SendOpenDocuments(const ProcessSerialNumber* psn, const FSSpec* documents, uint32_t count, OSType extraValue)
{
    AEInstallFinderTransport();
    DescGuard event;
    OSErr err = BuildOpenDocumentEvent(psn, documents, count, extraValue, &event.desc);
    // No reply is requested, so noErr means the event was sent, not that the documents were
    // opened.
    if (err == noErr)
        err = AESend(&event.desc, nullptr, kAENoReply, kAENormalPriority, kNoTimeOut, nullptr, nullptr);
    return err;
}

// The desktop may refuse to raise another program's window; the documents are open all
// the same, so that refusal is not the caller's failure.
void BringToFront(const ProcessSerialNumber* psn)
{
    (void)SetFrontProcess(psn);
}

// Starts the application with the open-documents event (addressed to us, as the old
// launch parameters were) as its application parameters.
OSErr LaunchWithDocuments(const FSSpec* application, const FSSpec* documents, uint32_t count, Boolean bringToFront,
                          OSType extraValue)
{
    const ProcessSerialNumber self = {0, kCurrentProcess};
    DescGuard event, parameters;
    OSErr err = BuildOpenDocumentEvent(&self, documents, count, extraValue, &event.desc);
    if (err == noErr)
        err = AECoerceDesc(&event.desc, typeAppParameters, &parameters.desc);
    Handle h = nullptr;
    if (err == noErr)
        err = AEGetDescDataHandle(&parameters.desc, &h);
    if (err != noErr)
        return err;
    // The launch block receives a raw pointer into this handle, so it stays locked until
    // LaunchApplication returns and is disposed only after that.
    HLock(h);
    FSSpec app = *application;
    LaunchParamBlockRec launch;
    // Clears the fields that are not set below, so that none carries stray stack contents into the
    // launch.
    std::memset(&launch, 0, sizeof launch);
    launch.launchBlockID = extendedBlock;
    launch.launchEPBLength = extendedBlockLen;
    launch.launchFileFlags = 0;
    // launchContinue keeps this program running after the launch; launchDontSwitch leaves the new
    // one in the background.
    launch.launchControlFlags = launchContinue | launchNoFileFlags | (bringToFront ? 0 : launchDontSwitch);
    // The block wants a non-const FSSpec pointer, hence the local copy.
    launch.launchAppSpec = &app;
    launch.launchAppParameters = reinterpret_cast<AppParametersPtr>(*h);
    err = LaunchApplication(&launch);
    DisposeHandle(h);
    return err;
}

} // namespace

OSErr BuildOpenDocumentEvent(const ProcessSerialNumber* psn, const FSSpec* documents, uint32_t count, OSType extraValue,
                             AppleEvent* event)
{
    if (!psn || !documents || count == 0 || !event)
        return paramErr;
    DescGuard address, list, made;
    OSErr err = AEGetProcessAddressDesc(psn, &address.desc);
    if (err == noErr)
        err = AECreateList(nullptr, 0, false, &list.desc);
    // The first document that fails ends the loop, and no event is built for the others.
    for (uint32_t i = 0; i < count && err == noErr; ++i)
        err = PutDocumentAlias(&list.desc, &documents[i]);
    if (err == noErr)
        err = AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, &address.desc, kAutoGenerateReturnID,
                                 kAnyTransactionID, &made.desc);
    if (err == noErr)
        err = AEPutParamDesc(&made.desc, keyDirectObject, &list.desc);
    // An extraValue of 0 means none: the parameter is left out, so a receiver cannot be sent an
    // explicit zero.
    if (err == noErr && extraValue != 0)
        err = AEPutParamPtr(&made.desc, keyAEOpenParameters, typeApplSignature, &extraValue, sizeof extraValue);
    if (err != noErr)
        return err;
    *event = made.desc;
    // Ownership has passed to the caller, who must dispose the event. Emptying made keeps its
    // destructor from disposing the same data; on the error paths above *event is left untouched.
    AEInitializeDesc(&made.desc);
    return noErr;
}

OSErr OpenDocumentsWithRunningApplicationCustom(const ProcessSerialNumber* psn, const FSSpec* documents, uint32_t count,
                                                OSType extraValue)
{
    if (!psn || !documents || count == 0)
        return paramErr;
    return SendOpenDocuments(psn, documents, count, extraValue);
}

OSErr OpenDocumentsWithRunningApplication(const ProcessSerialNumber* psn, const FSSpec* documents, uint32_t count)
{
    return OpenDocumentsWithRunningApplicationCustom(psn, documents, count, 0);
}

OSErr AESendOpenDocumentToSelf(const FSSpec* document)
{
    if (!document)
        return paramErr;
    AEInstallFinderTransport();
    const ProcessSerialNumber self = {0, kCurrentProcess};
    DescGuard address, event;
    OSErr err = AEGetProcessAddressDesc(&self, &address.desc);
    if (err == noErr)
        err = AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, &address.desc, kAutoGenerateReturnID,
                                 kAnyTransactionID, &event.desc);
    // The direct object is a single typeFSS record, not a list of aliases as in
    // BuildOpenDocumentEvent, so a handler that asks for a list depends on coercion.
    if (err == noErr)
        err = AEPutParamPtr(&event.desc, keyDirectObject, typeFSS, document, sizeof *document);
    if (err == noErr)
        err = AESend(&event.desc, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
    return err;
}

OSErr SimpleLaunchApplication(const FSSpec* application, Boolean bringToFront)
{
    if (!application)
        return paramErr;
    FSSpec app = *application;
    LaunchParamBlockRec launch;
    std::memset(&launch, 0, sizeof launch);
    launch.launchBlockID = extendedBlock;
    launch.launchEPBLength = extendedBlockLen;
    launch.launchControlFlags = launchContinue | launchNoFileFlags | (bringToFront ? 0 : launchDontSwitch);
    launch.launchAppSpec = &app;
    // With no parameters the application starts without an open-documents event from here.
    launch.launchAppParameters = nullptr;
    return LaunchApplication(&launch);
}

// The running process of that type (0: any) and creator. Our own process comes first: other
// copies of this program carry the same signature.
static OSErr FindRunningApplication(OSType fileType, OSType creator, ProcessSerialNumber* psn)
{
    ProcessSerialNumber self{};
    ProcessInfoRec info{};
    // The length has to be set before the call, which uses it to tell the size of the record. The
    // name and file pointers stay null, so those items are not requested.
    info.processInfoLength = sizeof info;
    if (GetCurrentProcess(&self) == noErr && GetProcessInformation(&self, &info) == noErr &&
        info.processSignature == creator && (fileType == 0 || info.processType == fileType)) {
        *psn = self;
        return noErr;
    }
    // Reached when this process does not match or cannot be queried.
    return FindTypeCreatorProcess(fileType, creator, psn);
}

OSErr SimpleLaunchApplicationWithDocumentsCustom(const FSSpec* application, const FSSpec* documents, uint32_t count,
                                                 Boolean bringToFront, OSType extraValue)
{
    if (!application || !documents || count == 0)
        return paramErr;
    OSType fileType = 0, creator = 0;
    OSErr err = FSpGetTypeAndCreator(application, &fileType, &creator);
    if (err != noErr)
        return err;
    // Only when both are zero is the file name consulted; one nonzero value is taken as real
    // Finder information.
    if (fileType == 0 && creator == 0) {
        // A program without Finder information: an application, known by its file name.
        std::vector<char> path(PATH_MAX + 1);
        err = static_cast<OSErr>(FSpGetPOSIXPath(application, path.data(), static_cast<uint32_t>(path.size())));
        if (err != noErr)
            return err;
        const char* slash = std::strrchr(path.data(), '/');
        fileType = kApplicationType;
        // The signature lookup wants the bare file name, so everything up to the last slash is
        // dropped.
        creator = GetProcessSignatureForName(slash ? slash + 1 : path.data());
    }
    ProcessSerialNumber psn;
    // A running copy gets an event; otherwise a new one is started with the documents. A creator
    // that is not known skips the search and goes directly to the launch.
    if (IsKnownCreator(creator) && FindRunningApplication(fileType, creator, &psn) == noErr) {
        err = SendOpenDocuments(&psn, documents, count, extraValue);
        if (err == noErr && bringToFront)
            BringToFront(&psn);
        // A failed send is returned as it is, without falling through to start a second copy.
        return err;
    }
    return LaunchWithDocuments(application, documents, count, bringToFront, extraValue);
}

OSErr SimpleLaunchApplicationWithDocuments(const FSSpec* application, const FSSpec* documents, uint32_t count,
                                           Boolean bringToFront)
{
    return SimpleLaunchApplicationWithDocumentsCustom(application, documents, count, bringToFront, 0);
}

OSErr OpenApplicationWithDocumentsByCreatorCustom(OSType creator, uint32_t count, const FSSpec* documents,
                                                  Boolean bringToFront, OSType extraValue)
{
    ProcessSerialNumber psn;
    // The 0 accepts any file type, since only the creator is given here.
    if (IsKnownCreator(creator) && FindRunningApplication(0, creator, &psn) == noErr) {
        if (!documents || count == 0)
            return paramErr;
        OSErr err = SendOpenDocuments(&psn, documents, count, extraValue);
        if (err == noErr && bringToFront)
            BringToFront(&psn);
        return err;
    }
    // Candidates are tried in turn until one takes the documents. The loop ends when the lookup
    // runs out, so if each launch fails the caller gets the lookup's error, typically nsvErr, and
    // not the launch error.
    for (uint32_t index = 1;; ++index) {
        FSSpec application;
        OSErr err = GetIndexedApplicationForCreator(creator, index, &application);
        if (err != noErr)
            return err;
        if (SimpleLaunchApplicationWithDocumentsCustom(&application, documents, count, bringToFront, extraValue) ==
            noErr)
            return noErr;
    }
}

OSErr OpenApplicationWithFilesByCreator(OSType creator, uint32_t count, const FSSpec* documents, Boolean bringToFront)
{
    return OpenApplicationWithDocumentsByCreatorCustom(creator, count, documents, bringToFront, 0);
}

OSErr GetIndexedApplicationForCreator(OSType creator, uint32_t index, FSSpec* application)
{
    if (!application)
        return paramErr;
    // Indexes start at 1.
    if (!IsKnownCreator(creator) || index == 0)
        return nsvErr;
    // Device and inode identify a file whatever its path, so a program reachable through two
    // folders, for instance by a symbolic link, is counted once.
    std::vector<std::pair<dev_t, ino_t>> seen;
    uint32_t found = 0;
    for (const std::string& folder : ApplicationFolders()) {
        for (const char* name : kDocumentPrograms) {
            if (GetProcessSignatureForName(name) != creator)
                continue;
            const std::string path = folder + "/" + name;
            struct stat st;
            // stat follows links, so a link to an executable regular file qualifies, while a
            // folder of the same name does not.
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
                continue;
            bool duplicate = false;
            for (const auto& [dev, ino] : seen)
                duplicate = duplicate || (dev == st.st_dev && ino == st.st_ino);
            if (duplicate)
                continue;
            seen.emplace_back(st.st_dev, st.st_ino);
            // Only distinct matches are counted. The search is repeated from the start on each
            // call, so an index keeps its meaning only while the folders and their contents stay
            // the same.
            if (++found != index)
                continue;
            FSRef ref;
            OSErr err =
                static_cast<OSErr>(FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr));
            // No catalog fields are requested; the call serves only to turn the reference into the
            // FSSpec.
            if (err == noErr)
                err = FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, application, nullptr);
            return err;
        }
    }
    return nsvErr;
}

void SetApplicationFolders(const char* const* folders, uint32_t count)
{
    // Clearing first makes each call replace the earlier list. Null folders, a count of 0 or
    // nothing but null entries therefore bring the defaults back.
    gFolders.clear();
    for (uint32_t i = 0; folders && i < count; ++i)
        if (folders[i])
            gFolders.emplace_back(folders[i]);
}
