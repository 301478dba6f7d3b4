/*
 * Checks how documents reach an application: as an open-documents Apple event sent to a running
 * program, or as arguments of a program that has to be started. Documents and programs are made in
 * a temporary folder, and the test program itself often plays the receiving application. Most
 * launch tests swap the real launch for a recorder and look at the copied launch block, while a
 * few start a shell script and read back the arguments it wrote. Handlers, signatures, application
 * folders and the launch hook are shared state, so small scope objects set them and undo them at
 * the end of each test.
 */
#include "utility/LaunchApplications.h"

#include "utility/AppleEventUtilities.h"
#include "utility/Processes.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using korvane::test::TempDir;
namespace fs = std::filesystem;

namespace
{

// Packs four characters with the first in the highest byte, so "LKSP" gives 0x4C4B5350. The cast
// to uint8_t keeps a character above 0x7F from spreading its sign bit over the others, and the
// array size accepts just a four-letter literal with its NUL.
constexpr OSType Code(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// Owns one descriptor and disposes of it at the end of the scope. The overloaded & yields the
// inner AEDesc pointer, so &desc can go straight into Apple event calls. Pass it by address and do
// not copy it, because both copies would dispose of the same data.
struct Desc {
    AEDesc d;
    Desc() { AEInitializeDesc(&d); }
    ~Desc() { AEDisposeDesc(&d); }
    AEDesc* operator&() { return &d; }
    AEDesc& operator*() { return d; }
};

// Builds a Pascal string by hand, with the length in byte 0 and the characters after it. One byte
// holds the length, so the path must be at most 255 bytes long. A failure is recorded against the
// test, and the spec is still returned.
FSSpec SpecOf(const fs::path& path)
{
    const std::string p = path.string();
    std::vector<unsigned char> name(p.size() + 1);
    name[0] = static_cast<unsigned char>(p.size());
    std::memcpy(name.data() + 1, p.data(), p.size());
    FSSpec spec = {};
    EXPECT_EQ(FSMakeFSSpec(0, 0, name.data(), &spec), noErr) << p;
    return spec;
}

// The temporary stream closes at the end of its statement, so the file is complete on disk before
// the path is handed on.
fs::path Touch(const fs::path& path)
{
    std::ofstream(path) << "x";
    return path;
}

// A program that writes its arguments, one a line, beside itself in "<name>.out".
fs::path MakeArgumentWriter(const fs::path& dir, const std::string& name)
{
    const fs::path program = dir / name;
    // The output goes to a ".tmp" name first and is then renamed, so WaitForFile cannot see a
    // half-written ".out". Without arguments the loop prints nothing, but the empty file still
    // appears and ends the wait.
    std::ofstream(program) << "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                              "mv \"$0.tmp\" \"$0.out\"\n";
    // A file made by a stream has no execute permission, and without it the script could not be
    // launched.
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

// Polls every 10 ms for up to 2000 rounds, at least 20 seconds in all. If the file does not turn
// up, the stream fails to open and the result is an empty string.
std::string WaitForFile(const fs::path& path)
{
    for (int i = 0; i < 2000 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The paths of the aliases in an open-documents event's '----', in order.
std::vector<std::string> DocumentPaths(const AppleEvent* event)
{
    std::vector<std::string> paths;
    Desc list;
    if (AEGetParamDesc(event, keyDirectObject, typeAEList, &list) != noErr)
        return paths;
    int32_t count = 0;
    AECountItems(&list, &count);
    // Apple event lists count from 1, so the last index is count itself.
    for (int32_t i = 1; i <= count; ++i) {
        DescType type = 0;
        AESizeOfNthItem(&list, i, &type, nullptr);
        EXPECT_EQ(type, typeAlias);
        FSRef ref;
        // An item that cannot be resolved is left out, which makes the result shorter than the
        // expected list and so fails the caller's comparison.
        if (AEGetNthFSRef(&list, i, &ref) != noErr)
            continue;
        std::vector<uint8_t> path(4097);
        FSRefMakePath(&ref, path.data(), static_cast<uint32_t>(path.size()));
        paths.emplace_back(reinterpret_cast<const char*>(path.data()));
    }
    return paths;
}

// What the open-documents handler saw.
struct Opened {
    int calls = 0;
    std::vector<std::string> paths;
    // Starts at 1, which is neither noErr nor errAEDescNotFound, so a handler that did not run
    // cannot look like either outcome.
    OSErr extraStatus = 1;
    OSType extra = 0;
    DescType directType = 0;
    FSSpec spec = {};
};

// Stores what arrived in the Opened given as refcon at installation. The direct object's type is
// asked for first because two forms come in: a single FSSpec from AESendOpenDocumentToSelf, or a
// list of aliases from the other senders. The call count adds up over events; the other fields
// describe the latest one, except that paths, spec and extra keep their old values when an event
// does not bring them.
OSErr OpenHandler(const AppleEvent* event, AppleEvent*, SRefCon refcon)
{
    Opened* o = static_cast<Opened*>(refcon);
    ++o->calls;
    AESizeOfParam(event, keyDirectObject, &o->directType, nullptr);
    if (o->directType == typeFSS)
        AEGetParamPtr(event, keyDirectObject, typeFSS, nullptr, &o->spec, sizeof o->spec, nullptr);
    else
        o->paths = DocumentPaths(event);
    o->extraStatus = AEGetParamPtr(event, keyAEOpenParameters, typeApplSignature, nullptr, &o->extra, 4, nullptr);
    return noErr;
}

// Keeps the handler installed for one scope. Declare the Opened before this object: locals are
// destroyed in reverse order, so the handler is then removed before the record it points to goes
// away.
struct OpenHandlerInstalled {
    explicit OpenHandlerInstalled(Opened* o)
    {
        EXPECT_EQ(AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, OpenHandler, o, false), noErr);
    }
    ~OpenHandlerInstalled() { AERemoveEventHandler(kCoreEventClass, kAEOpenDocuments, nullptr, false); }
};

// Gives our own program a signature for the test's length.
struct OwnSignature {
    std::string name;
    explicit OwnSignature(OSType creator)
    {
        // Byte 0 of the Pascal string is the length and the text starts at byte 1. The name is
        // kept as a member because the destructor needs it again to set the signature back to 0.
        Str31 n = {0};
        EXPECT_EQ(GetProcessName(nullptr, n), noErr);
        name.assign(reinterpret_cast<const char*>(n + 1), n[0]);
        SetProcessSignatureForName(name.c_str(), creator);
    }
    ~OwnSignature() { SetProcessSignatureForName(name.c_str(), 0); }
};

// Points the application folders at one folder for the test's length.
struct ApplicationFolder {
    explicit ApplicationFolder(const fs::path& dir)
    {
        const std::string s = dir.string();
        const char* folders[] = {s.c_str(), s.c_str()}; // listed twice: found once
        SetApplicationFolders(folders, 2);
    }
    ~ApplicationFolder() { SetApplicationFolders(nullptr, 0); }
};

// The launch hook is a plain function pointer with no context argument, so what it sees has to go
// into globals.
LaunchParamBlockRec gLaunch;
FSSpec gLaunchApp;
std::vector<uint8_t> gLaunchParameters;
int gLaunches = 0;
// Stands in for the real launch and reports success without starting anything. The spec and the
// parameters are copied out by value, since the block itself holds just pointers to them. Tests
// may compare the pointers left in gLaunch with null but should read the contents from the copies.
OSErr RecordingLaunch(LaunchPBPtr params)
{
    ++gLaunches;
    gLaunch = *params;
    gLaunchApp = *params->launchAppSpec;
    // Cleared first, so a launch without parameters does not show the bytes of the one before.
    gLaunchParameters.clear();
    if (const AppParameters* p = params->launchAppParameters) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p);
        // messageLength counts the message alone, so the header size is added to copy the whole
        // block.
        gLaunchParameters.assign(bytes, bytes + kAppParametersHeaderSize + p->messageLength);
    }
    return noErr;
}

// While one of these lives, launches end in RecordingLaunch. Only the counter is reset here; the
// other globals keep their last values until the next launch.
struct LaunchRecorder {
    LaunchRecorder()
    {
        gLaunches = 0;
        LaunchApplicationSetHookForTesting(RecordingLaunch);
    }
    ~LaunchRecorder() { LaunchApplicationSetHookForTesting(nullptr); }
};

} // namespace

TEST(OpenDocumentEvent, ListsTheAliasesInTheCallersOrder)
{
    TempDir dir;
    // The names are out of alphabetical order and one has a space, so sorting or splitting them
    // would show up in the comparison.
    const std::vector<fs::path> files = {Touch(dir / "z.mp3"), Touch(dir / "a.mp3"), Touch(dir / "m b.mp3")};
    std::vector<FSSpec> specs;
    for (const fs::path& f : files)
        specs.push_back(SpecOf(f));
    const ProcessSerialNumber target = {4321, 8765};

    Desc plain, custom;
    ASSERT_EQ(BuildOpenDocumentEvent(&target, specs.data(), 3, 0, &plain), noErr);
    AEEventClass cls = 0;
    AEEventID id = 0;
    // Starts at -1, so the 0 expected below must have come from the event.
    int32_t tran = -1;
    EXPECT_EQ(AEGetAttributePtr(&plain, keyEventClassAttr, typeType, nullptr, &cls, 4, nullptr), noErr);
    EXPECT_EQ(AEGetAttributePtr(&plain, keyEventIDAttr, typeType, nullptr, &id, 4, nullptr), noErr);
    EXPECT_EQ(AEGetAttributePtr(&plain, keyTransactionIDAttr, typeSInt32, nullptr, &tran, 4, nullptr), noErr);
    EXPECT_EQ(cls, kCoreEventClass);
    EXPECT_EQ(id, kAEOpenDocuments);
    EXPECT_EQ(tran, 0);
    ProcessSerialNumber address = {};
    DescType addressType = 0;
    // The wildcard type returns the address as it is stored, without coercion, and reports which
    // type that is.
    ASSERT_EQ(AEGetAttributePtr(&plain, keyAddressAttr, typeWildCard, &addressType, &address, sizeof address, nullptr),
              noErr);
    EXPECT_EQ(addressType, typeProcessSerialNumber);
    EXPECT_EQ(address.highLongOfPSN, 4321u);
    EXPECT_EQ(address.lowLongOfPSN, 8765u);
    const std::vector<std::string> expected = {files[0].string(), files[1].string(), files[2].string()};
    EXPECT_EQ(DocumentPaths(&plain), expected);
    // Extra value 0: no 'prms'.
    EXPECT_EQ(AESizeOfParam(&plain, keyAEOpenParameters, nullptr, nullptr), errAEDescNotFound);

    // Extra value 2: 'prms' of type 'sign' holding 00 00 00 02.
    ASSERT_EQ(BuildOpenDocumentEvent(&target, specs.data(), 3, 2, &custom), noErr);
    OSType extra = 0;
    DescType type = 0;
    Size size = 0;
    ASSERT_EQ(AEGetParamPtr(&custom, keyAEOpenParameters, typeWildCard, &type, &extra, 4, &size), noErr);
    EXPECT_EQ(type, typeApplSignature);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(extra, 2u);
    std::vector<uint8_t> flat(static_cast<size_t>(AESizeOfFlattenedDesc(&custom)));
    ASSERT_EQ(AEFlattenDesc(&custom, flat.data(), static_cast<Size>(flat.size()), nullptr), noErr);
    const std::vector<uint8_t> prms = {'p', 'r', 'm', 's', 's', 'i', 'g', 'n', 0, 0, 0, 0, 4, 0, 0, 0, 2};
    EXPECT_NE(std::search(flat.begin(), flat.end(), prms.begin(), prms.end()), flat.end());
}

TEST(OpenDocumentEvent, MissingArgumentsLeaveNothing)
{
    TempDir dir;
    const FSSpec spec = SpecOf(Touch(dir / "a"));
    const ProcessSerialNumber psn = {0, kCurrentProcess};
    // A marker value in the output shows whether a failed call wrote to it; the checks after the
    // calls expect it unchanged.
    AppleEvent event = {Code("mark"), nullptr};
    EXPECT_EQ(BuildOpenDocumentEvent(nullptr, &spec, 1, 0, &event), paramErr);
    EXPECT_EQ(BuildOpenDocumentEvent(&psn, nullptr, 1, 0, &event), paramErr);
    EXPECT_EQ(BuildOpenDocumentEvent(&psn, &spec, 0, 0, &event), paramErr);
    EXPECT_EQ(BuildOpenDocumentEvent(&psn, &spec, 1, 0, nullptr), paramErr);
    // A document that does not exist has no alias.
    FSSpec missing = spec;
    // name[0] is the length, so this changes the first letter: "a" becomes "q", and no such file
    // exists in the folder.
    missing.name[1] = 'q';
    EXPECT_EQ(BuildOpenDocumentEvent(&psn, &missing, 1, 0, &event), fnfErr);
    EXPECT_EQ(event.descriptorType, Code("mark"));
    EXPECT_EQ(event.dataHandle, nullptr);

    EXPECT_EQ(OpenDocumentsWithRunningApplication(nullptr, &spec, 1), paramErr);
    EXPECT_EQ(OpenDocumentsWithRunningApplication(&psn, nullptr, 1), paramErr);
    EXPECT_EQ(OpenDocumentsWithRunningApplicationCustom(&psn, &spec, 0, 2), paramErr);
    EXPECT_EQ(AESendOpenDocumentToSelf(nullptr), paramErr);
}

TEST(OpenDocuments, RunningApplicationsGetOneEvent)
{
    TempDir dir;
    const std::vector<fs::path> files = {Touch(dir / "2.mp3"), Touch(dir / "1.mp3")};
    const FSSpec specs[] = {SpecOf(files[0]), SpecOf(files[1])};
    Opened opened;
    OpenHandlerInstalled handler(&opened);
    const ProcessSerialNumber self = {0, kCurrentProcess};

    // The handler's record is checked right after the call, so the event has to be handled before
    // the send returns. The files go in as "2.mp3", "1.mp3" and must arrive in that order, in one
    // event.
    ASSERT_EQ(OpenDocumentsWithRunningApplication(&self, specs, 2), noErr);
    EXPECT_EQ(opened.calls, 1);
    EXPECT_EQ(opened.paths, (std::vector<std::string>{files[0].string(), files[1].string()}));
    EXPECT_EQ(opened.extraStatus, errAEDescNotFound);
    ASSERT_EQ(OpenDocumentsWithRunningApplicationCustom(&self, specs, 1, 7), noErr);
    EXPECT_EQ(opened.calls, 2);
    EXPECT_EQ(opened.extra, 7u);

    // This sender passes one FSSpec instead of an alias list, which takes the handler through its
    // other branch.
    ASSERT_EQ(AESendOpenDocumentToSelf(&specs[1]), noErr);
    EXPECT_EQ(opened.directType, typeFSS);
    EXPECT_EQ(std::memcmp(&opened.spec, &specs[1], sizeof(FSSpec)), 0);

    // Another user program is not ours: it does not get documents.
    const char* argv[] = {"/bin/sleep", "60", nullptr};
    ProcessSerialNumber child;
    ASSERT_EQ(SpawnProcess(argv, &child), noErr);
    EXPECT_EQ(OpenDocumentsWithRunningApplication(&child, specs, 2), errAEEventNotHandled);
    // The child would sleep for a minute, so the test ends it and waits for it to go.
    SendSignalToProcess(&child, SIGKILL);
    WaitForProcessExit(&child, 20000);
}

TEST(OpenByCreator, ARunningApplicationGetsTheEvent)
{
    TempDir dir;
    const std::vector<fs::path> files = {Touch(dir / "b.mp3"), Touch(dir / "a.mp3")};
    const FSSpec specs[] = {SpecOf(files[0]), SpecOf(files[1])};
    // With this signature the test program itself is the running application for 'Tq5x', so the
    // lookup by creator finds it and the documents come to the handler below.
    OwnSignature own(Code("Tq5x"));
    Opened opened;
    OpenHandlerInstalled handler(&opened);
    LaunchRecorder launches;

    ASSERT_EQ(OpenApplicationWithDocumentsByCreatorCustom(Code("Tq5x"), 2, specs, false, 2), noErr);
    EXPECT_EQ(opened.calls, 1);
    EXPECT_EQ(opened.paths, (std::vector<std::string>{files[0].string(), files[1].string()}));
    EXPECT_EQ(opened.extraStatus, noErr);
    EXPECT_EQ(opened.extra, 2u);
    // The other value of the flag still goes to the running program. Without the custom call's
    // extra value, the event has no 'prms' parameter.
    ASSERT_EQ(OpenApplicationWithFilesByCreator(Code("Tq5x"), 1, specs, true), noErr);
    EXPECT_EQ(opened.calls, 2);
    EXPECT_EQ(opened.extraStatus, errAEDescNotFound);
    EXPECT_EQ(OpenApplicationWithFilesByCreator(Code("Tq5x"), 0, specs, false), paramErr);
    EXPECT_EQ(OpenApplicationWithFilesByCreator(Code("Tq5x"), 1, nullptr, false), paramErr);
    EXPECT_EQ(gLaunches, 0);
}

TEST(OpenByCreator, UnknownCreatorsEndWithNoSuchVolume)
{
    TempDir dir;
    const FSSpec spec = SpecOf(Touch(dir / "a.mp3"));
    ApplicationFolder folder(dir.path()); // holds no program of ours
    // The recorder is there to catch a launch that should not happen; the count must still be 0 at
    // the end.
    LaunchRecorder launches;
    EXPECT_EQ(OpenApplicationWithFilesByCreator(Code("Zq9!"), 1, &spec, false), nsvErr);
    EXPECT_EQ(OpenApplicationWithFilesByCreator(0, 1, &spec, false), nsvErr);
    EXPECT_EQ(OpenApplicationWithFilesByCreator(kUnknownProcessCreator, 1, &spec, false), nsvErr);
    // One of our creators, but not installed here.
    EXPECT_EQ(OpenApplicationWithFilesByCreator(Code("LKSP"), 1, &spec, false), nsvErr);
    EXPECT_EQ(gLaunches, 0);
}

TEST(OpenByCreator, InstalledProgramsAreFoundInTheApplicationFolders)
{
    TempDir dir;
    MakeArgumentWriter(dir.path(), "Larkspin");
    // Written without execute permission, so the search for 'KRVN' must pass over it even though
    // the name fits.
    std::ofstream(dir / "Korvane") << "not executable";
    ApplicationFolder folder(dir.path());
    FSSpec app;
    ASSERT_EQ(GetIndexedApplicationForCreator(Code("LKSP"), 1, &app), noErr);
    FSRef ref;
    ASSERT_EQ(FSpMakeFSRef(&app, &ref), noErr);
    std::vector<uint8_t> path(4097);
    ASSERT_EQ(FSRefMakePath(&ref, path.data(), static_cast<uint32_t>(path.size())), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(path.data())), (dir / "Larkspin").string());
    // Indexes count from 1. Larkspin is index 1, and the second listing of the same folder does
    // not make it index 2; index 0 finds nothing either.
    EXPECT_EQ(GetIndexedApplicationForCreator(Code("LKSP"), 2, &app), nsvErr); // the folder is listed twice
    EXPECT_EQ(GetIndexedApplicationForCreator(Code("KRVN"), 1, &app), nsvErr);
    EXPECT_EQ(GetIndexedApplicationForCreator(Code("LKSP"), 0, &app), nsvErr);
    EXPECT_EQ(GetIndexedApplicationForCreator(Code("LKSP"), 1, nullptr), paramErr);
}

TEST(OpenByCreator, AStoppedApplicationIsStartedWithTheDocuments)
{
    // The test needs a real start. If a program with this creator were already running, it would
    // get the event and the script would not run, so the test is skipped then.
    Boolean running = true;
    ASSERT_EQ(IsTypeCreatorProcessRunning(0, Code("LKSP"), &running), noErr);
    if (running)
        GTEST_SKIP() << "a program with the creator 'LKSP' is running";
    TempDir dir;
    const fs::path program = MakeArgumentWriter(dir.path(), "Larkspin");
    const std::vector<fs::path> files = {Touch(dir / "second one.mp3"), Touch(dir / "first.mp3")};
    const FSSpec specs[] = {SpecOf(files[0]), SpecOf(files[1])};
    ApplicationFolder folder(dir.path());

    // No recorder here: the script really runs. The extra value 2 arrives as the first argument in
    // eight hex digits, then the paths in the caller's order. "second one.mp3" has to stay on one
    // output line, which shows that the space did not split it.
    ASSERT_EQ(OpenApplicationWithDocumentsByCreatorCustom(Code("LKSP"), 2, specs, false, 2), noErr);
    EXPECT_EQ(WaitForFile(dir / "Larkspin.out"),
              "--open-parameters=00000002\n" + files[0].string() + "\n" + files[1].string() + "\n");
}

TEST(SimpleLaunch, TheLaunchBlockAsked)
{
    TempDir dir;
    const fs::path program = MakeArgumentWriter(dir.path(), "writer");
    const FSSpec app = SpecOf(program);
    const std::vector<fs::path> files = {Touch(dir / "x.mp3"), Touch(dir / "y.mp3")};
    const FSSpec specs[] = {SpecOf(files[0]), SpecOf(files[1])};
    LaunchRecorder launches;

    // Both values are tried because a launch that should stay in the back carries the additional
    // flag launchDontSwitch, and one that should come to the front must not.
    for (Boolean front : {Boolean(false), Boolean(true)}) {
        ASSERT_EQ(SimpleLaunchApplicationWithDocuments(&app, specs, 2, front), noErr);
        EXPECT_EQ(gLaunch.launchBlockID, extendedBlock);
        EXPECT_EQ(gLaunch.launchEPBLength, extendedBlockLen);
        const uint16_t flags = launchContinue | launchNoFileFlags;
        EXPECT_EQ(gLaunch.launchControlFlags, front ? flags : uint16_t(flags | launchDontSwitch));
        EXPECT_EQ(std::memcmp(&gLaunchApp, &app, sizeof app), 0);
        // The parameters hold the open-documents event, addressed to us.
        Desc event;
        // The recorded bytes are coerced back into an Apple event, so the same attribute and
        // document checks work as for an event that was sent.
        ASSERT_EQ(AECoercePtr(typeAppParameters, gLaunchParameters.data(), static_cast<Size>(gLaunchParameters.size()),
                              typeAppleEvent, &event),
                  noErr);
        AEEventID id = 0;
        EXPECT_EQ(AEGetAttributePtr(&event, keyEventIDAttr, typeType, nullptr, &id, 4, nullptr), noErr);
        EXPECT_EQ(id, kAEOpenDocuments);
        ProcessSerialNumber address = {};
        EXPECT_EQ(AEGetAttributePtr(&event, keyAddressAttr, typeProcessSerialNumber, nullptr, &address, sizeof address,
                                    nullptr),
                  noErr);
        EXPECT_EQ(address.lowLongOfPSN, kCurrentProcess);
        EXPECT_EQ(DocumentPaths(&event), (std::vector<std::string>{files[0].string(), files[1].string()}));
    }
    ASSERT_EQ(SimpleLaunchApplication(&app, false), noErr);
    EXPECT_EQ(gLaunch.launchAppParameters, nullptr);
    EXPECT_EQ(gLaunch.launchControlFlags, launchContinue | launchNoFileFlags | launchDontSwitch);
    // Two launches from the loop and one without documents.
    EXPECT_EQ(gLaunches, 3);
}

TEST(SimpleLaunch, StartsTheProgram)
{
    TempDir dir;
    const FSSpec app = SpecOf(MakeArgumentWriter(dir.path(), "writer"));
    ASSERT_EQ(SimpleLaunchApplication(&app, true), noErr);
    EXPECT_EQ(WaitForFile(dir / "writer.out"), "");
    // The first run's output has to go, or the next wait would end at once with the old file.
    fs::remove(dir / "writer.out");
    const FSSpec doc = SpecOf(Touch(dir / "doc.mp3"));
    // 0x41424344 must come out as the digits 41424344, not as the letters those bytes spell.
    ASSERT_EQ(SimpleLaunchApplicationWithDocumentsCustom(&app, &doc, 1, false, 0x41424344), noErr);
    EXPECT_EQ(WaitForFile(dir / "writer.out"), "--open-parameters=41424344\n" + (dir / "doc.mp3").string() + "\n");
}

TEST(SimpleLaunch, RefusesMissingArgumentsAndFolders)
{
    TempDir dir;
    fs::create_directory(dir / "folder");
    const FSSpec folder = SpecOf(dir / "folder");
    const FSSpec doc = SpecOf(Touch(dir / "doc"));
    LaunchRecorder launches;
    // The folder exists, but a folder cannot be launched, so it gets the same error as a missing
    // file. Null pointers and a zero count give paramErr instead.
    EXPECT_EQ(SimpleLaunchApplicationWithDocuments(&folder, &doc, 1, false), fnfErr);
    EXPECT_EQ(SimpleLaunchApplicationWithDocuments(nullptr, &doc, 1, false), paramErr);
    EXPECT_EQ(SimpleLaunchApplicationWithDocuments(&doc, nullptr, 1, false), paramErr);
    EXPECT_EQ(SimpleLaunchApplicationWithDocuments(&doc, &doc, 0, false), paramErr);
    EXPECT_EQ(SimpleLaunchApplication(nullptr, false), paramErr);
    EXPECT_EQ(gLaunches, 0);
}
