/*
 * Exercises the Apple Event helper functions: file lists, descriptor data, text keys, addresses,
 * sends to the own process, global properties, events to the Finder and user notifications. Scoped
 * wrappers own the descriptors and the installed handlers, so a failed assertion that leaves a
 * test early still cleans up. Handlers under test write what they saw into a struct passed as
 * their refcon, and the test checks that struct after the send returns. Tests that need a desktop
 * service start a private session bus and a fake service, then compare the log the service wrote.
 * The fake must own its bus name before the first event is sent.
 */
#include "utility/AppleEventUtilities.h"

#include "utility/Processes.h"
#include "utility/plat/CoreFoundation.h"
#include "utility/plat/Forks.h"
#include "utility/plat/Processes.h"
#include "utility/plat/Resources.h"

#include "support/Fixtures.h"
#include "support/SessionBus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using korvane::test::FakeBusService;
using korvane::test::NoSessionBus;
using korvane::test::PrivateSessionBus;
using korvane::test::TempDir;
namespace fs = std::filesystem;

namespace
{

// Packs four characters into one 32-bit code, the first in the highest byte: "name" becomes
// 0x6E616D65. The array reference of size 5 accepts only a literal of four characters and its
// terminator, so a code of the wrong length does not compile.
constexpr OSType Code(const char (&c)[5])
{
    // The cast through uint8_t comes first because char may be signed; a character above 0x7F
    // would otherwise sign-extend and overwrite the higher bytes.
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// Owns one descriptor for a scope. It starts as an initialized descriptor, so the destructor can
// dispose it even when no call ever filled it.
struct Desc {
    AEDesc d;
    Desc() { AEInitializeDesc(&d); }
    ~Desc() { AEDisposeDesc(&d); }
    // Replaces the built-in address-of, so "&desc" hands the wrapped AEDesc straight to the C
    // calls. The address of the wrapper itself is therefore not what & yields.
    AEDesc* operator&() { return &d; }
    AEDesc& operator*() { return d; }
};

// Keeps a handler installed for one scope. The refcon is passed on as a raw pointer, so the object
// behind it has to be declared before this one; destruction in reverse order then removes the
// handler first.
struct InstalledHandler {
    AEEventClass cls;
    AEEventID id;
    InstalledHandler(AEEventClass c, AEEventID i, AEEventHandlerUPP h, SRefCon refcon) : cls(c), id(i)
    {
        EXPECT_EQ(AEInstallEventHandler(c, i, h, refcon, false), noErr);
    }
    // Removal goes by class and ID with a null handler pointer, so it does not depend on which
    // function was installed.
    ~InstalledHandler() { AERemoveEventHandler(cls, id, nullptr, false); }
};

// Builds a counted string: a length byte, then the characters, with no terminator. "abc" gives 03
// 61 62 63. The length has one byte, so the input must not exceed 255 bytes.
std::vector<unsigned char> Pascal(const std::string& s)
{
    std::vector<unsigned char> p(s.size() + 1);
    p[0] = static_cast<unsigned char>(s.size());
    std::memcpy(p.data() + 1, s.data(), s.size());
    return p;
}

// Turns a full path into an FSSpec by passing it as the name with volume and directory 0. The path
// goes through Pascal, so its limit of 255 bytes holds here too. The item itself may be missing.
FSSpec SpecOf(const fs::path& path)
{
    const std::vector<unsigned char> name = Pascal(path.string());
    FSSpec spec = {};
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this function
    // has to return one.
    EXPECT_EQ(FSMakeFSSpec(0, 0, name.data(), &spec), noErr) << path;
    return spec;
}

// Creates the file, or truncates an existing one, with one byte of content. The unnamed stream is
// destroyed at the end of its statement, so the file is written and closed before the path is
// returned.
fs::path Touch(const fs::path& path)
{
    std::ofstream(path) << "x";
    return path;
}

// A list of the files: 'fss ' and 'alis' items alternating.
void MixedFileList(const std::vector<fs::path>& files, AEDesc* list)
{
    // A failed ASSERT leaves only this helper; the calling test runs on with the list as far as it
    // was built.
    ASSERT_EQ(AECreateList(nullptr, 0, false, list), noErr);
    for (size_t i = 0; i < files.size(); ++i) {
        const FSSpec spec = SpecOf(files[i]);
        // Even positions get the raw spec and odd ones an alias, so a list of three holds spec,
        // alias, spec. A test that needs an alias has to put its file at an odd position. Index 0
        // in the put calls appends to the list.
        if (i % 2 == 0) {
            ASSERT_EQ(AEPutPtr(list, 0, typeFSS, &spec, sizeof spec), noErr);
        } else {
            Desc alias;
            // An alias cannot be made for a missing item, so files at odd positions must exist
            // when the list is built.
            ASSERT_EQ(AECoercePtr(typeFSS, &spec, sizeof spec, typeAlias, &alias), noErr);
            ASSERT_EQ(AEPutDesc(list, 0, &alias), noErr);
        }
    }
}

std::string PathOf(const FSRef& ref)
{
    // The buffer is zero-filled, so a call that fails without writing gives an empty string, and
    // the comparison in the test then fails cleanly.
    std::vector<uint8_t> path(4097);
    EXPECT_EQ(FSRefMakePath(&ref, path.data(), static_cast<uint32_t>(path.size())), noErr);
    return reinterpret_cast<const char*>(path.data());
}

// Goes through an FSRef, so specs and refs are compared in the same form, as full path strings.
// Making the ref needs an existing file.
std::string PathOf(const FSSpec& spec)
{
    FSRef ref;
    EXPECT_EQ(FSpMakeFSRef(&spec, &ref), noErr);
    return PathOf(ref);
}

// A notification service on a private bus: answers Notify with the ID 7 and logs
// "<app name>\t<summary>" per call.
class FakeNotifications
{
  public:
    // Forks a child that runs the service and waits on a pipe until it reports ready. After
    // construction the service either owns its name and takes calls, or ok() is false.
    FakeNotifications(const std::string& address, fs::path log) : log_(std::move(log))
    {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            // _exit ends the child without running the destructors and exit handlers it inherited
            // from the test process.
            _exit(Serve(address, ready[1]));
        }
        // The parent has to drop its copy of the write end. If it kept it, a child that exits
        // before reporting would leave the read below waiting forever, since end of file comes
        // only when the last writer closes.
        close(ready[1]);
        char c = 0;
        // Only the ready byte makes the service count as started. A child that fails closes the
        // pipe by exiting, and read then returns 0.
        if (pid > 0 && read(ready[0], &c, 1) == 1 && c == '1')
            pid_ = pid;
        else if (pid > 0) {
            // A child that did not report ready is killed and reaped here because pid_ stays -1
            // and the destructor will not touch it.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(ready[0]);
    }
    ~FakeNotifications()
    {
        // The child loops until its bus connection fails, so it is ended by signal; waitpid then
        // collects it and leaves no zombie.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return pid_ > 0; }
    // Reads the log afresh on each call. Handle closes the file before it replies, so a
    // notification whose reply has arrived is already in it.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

  private:
    // Runs as a bus filter, so it sees other traffic as well as method calls. Returning 0 passes a
    // message on to the normal processing; for Notify it logs the call and sends the reply itself.
    // The userdata is the log path.
    static int Handle(sd_bus_message* m, void* userdata, sd_bus_error*)
    {
        const char* member = sd_bus_message_get_member(m);
        if (!member || std::string(member) != "Notify")
            return 0;
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        uint32_t replaces = 0;
        // Takes the first five Notify arguments: application, replaced ID, icon, summary and body.
        // The strings point into the message, so they are valid only while it is. Reading is
        // sequential, which leaves the cursor at the action list.
        if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body) < 0)
            return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.InvalidArgs", "bad arguments");
        // The icon: "image-data" (iiibiiay) among the hints, logged as its size, the byte
        // count and the first pixel.
        std::string iconText;
        // The actions have to be skipped before the hints can be entered, because the message can
        // only be read in order.
        if (sd_bus_message_skip(m, "as") >= 0 && sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                sd_bus_message_read(m, "s", &key);
                // Both the key and the type of the variant have to match. A hint with another key,
                // or an image of another type, goes to the skip branch.
                if (key && std::string(key) == "image-data" &&
                    sd_bus_message_enter_container(m, 'v', "(iiibiiay)") > 0) {
                    int32_t w = 0, h = 0, stride = 0, bits = 0, channels = 0;
                    int alpha = 0;
                    const void* data = nullptr;
                    size_t size = 0;
                    // The fields come in the order width, height, row stride, alpha flag, bits per
                    // sample, channels, pixels. At least 4 bytes of pixels are required because
                    // the first four are printed below.
                    if (sd_bus_message_enter_container(m, 'r', "iiibiiay") > 0 &&
                        sd_bus_message_read(m, "iiibii", &w, &h, &stride, &alpha, &bits, &channels) > 0 &&
                        sd_bus_message_read_array(m, 'y', &data, &size) >= 0 && size >= 4) {
                        const uint8_t* p = static_cast<const uint8_t*>(data);
                        char text[96];
                        // The text starts with a tab, so it forms a third column in the log. With
                        // no usable image iconText stays empty and the line has only two columns.
                        snprintf(text, sizeof text, "\t%dx%d/%d/%d/%d/%d %zu %02x%02x%02x%02x", w, h, stride, alpha,
                                 bits, channels, size, p[0], p[1], p[2], p[3]);
                        iconText = text;
                        sd_bus_message_exit_container(m);
                    }
                    sd_bus_message_exit_container(m);
                } else {
                    // The unread value must be skipped, or leaving the dictionary entry below
                    // would fail and the loop could not reach the next hint.
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
        }
        // The file is opened for append and closed for each call, which keeps earlier lines and
        // makes this one visible to the parent before the reply goes out.
        if (FILE* f = fopen(static_cast<const char*>(userdata), "a")) {
            fprintf(f, "%s\t%s%s\n", app, summary, iconText.c_str());
            fclose(f);
        }
        return sd_bus_reply_method_return(m, "u", 7u);
    }

    // The child's whole life: connect, take the name, add the filter, report ready, then process
    // messages. The ready byte comes last, so the parent cannot send before calls can be answered.
    // The return value becomes the child's exit status.
    int Serve(const std::string& address, int readyFd)
    {
        sd_bus* bus = nullptr;
        // The bus client flag makes sd-bus introduce itself to the bus daemon at start, which is
        // required before it can ask for a name.
        if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0 || sd_bus_request_name(bus, kNotificationsBusName, 0) < 0)
            return 2;
        // The filter keeps a bare pointer to these characters, so the string has to live as long
        // as the loop below.
        std::string log = log_.string();
        if (sd_bus_add_filter(bus, nullptr, Handle, log.data()) < 0 || write(readyFd, "1", 1) != 1)
            return 3;
        close(readyFd);
        for (;;) {
            // A positive result means a message was handled and more may be queued, so the loop
            // processes again at once. It waits, without a time limit, only when the result is 0.
            int r = sd_bus_process(bus, nullptr);
            if (r < 0)
                return 0;
            if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0)
                return 0;
        }
    }

    // Copied into the child by the fork: the child appends to this path and the parent reads it
    // back.
    fs::path log_;
    // Positive only while a service that reported ready is running; ok() and the destructor both
    // rely on that.
    pid_t pid_ = -1;
};

// Converts the counted name to a std::string: byte 0 is the length and the characters start at
// byte 1.
std::string OwnProcessName()
{
    Str31 name = {0};
    EXPECT_EQ(GetProcessName(nullptr, name), noErr);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Reading descriptors

TEST(AEFileLists, EmptyListGivesAnEmptyArray)
{
    Desc list;
    ASSERT_EQ(AECreateList(nullptr, 0, false, &list), noErr);
    for (auto get : {AEGetFSSpecArray, AEGetFSRefArray}) {
        Handle h = nullptr;
        // Starts at a value the call would not produce, so the check for 0 shows that the count
        // was really written.
        uint32_t count = 99;
        ASSERT_EQ(get(&list, &h, &count), noErr);
        // An empty list still yields a handle, of size 0, and the caller has to dispose it as
        // usual.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetHandleSize(h), 0);
        EXPECT_EQ(count, 0u);
        DisposeHandle(h);
    }
}

TEST(AEFileLists, ArraysHoldTheItemsInOrder)
{
    TempDir dir;
    // The names are deliberately out of alphabetical order, so a result that was sorted would
    // fail. The second file becomes an alias, so both item types are converted.
    const std::vector<fs::path> files = {Touch(dir / "c.mp3"), Touch(dir / "a.mp3"), Touch(dir / "b.mp3")};
    Desc list;
    MixedFileList(files, &list);

    Handle specs = nullptr, refs = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(AEGetFSSpecArray(&list, &specs, &count), noErr);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(GetHandleSize(specs), static_cast<Size>(3 * sizeof(FSSpec)));
    EXPECT_EQ(GetHandleOrigin(specs), kHandleOriginTemporary);
    // The count is optional: the size of the handle already gives it.
    ASSERT_EQ(AEGetFSRefArray(&list, &refs, nullptr), noErr);
    ASSERT_EQ(GetHandleSize(refs), static_cast<Size>(3 * sizeof(FSRef)));
    for (size_t i = 0; i < files.size(); ++i) {
        FSSpec spec;
        FSRef ref;
        // A Handle points to a pointer to the data, so *specs is the start of the block. Entry i
        // begins i times the struct size further on and is copied out into a properly typed
        // variable.
        std::memcpy(&spec, *specs + i * sizeof(FSSpec), sizeof spec);
        std::memcpy(&ref, *refs + i * sizeof(FSRef), sizeof ref);
        EXPECT_EQ(PathOf(spec), files[i].string());
        EXPECT_EQ(PathOf(ref), files[i].string());
    }
    DisposeHandle(specs);
    DisposeHandle(refs);

    for (int32_t i = 1; i <= 3; ++i) {
        FSSpec spec;
        FSRef ref;
        ASSERT_EQ(AEGetNthFSSpec(&list, i, &spec), noErr);
        ASSERT_EQ(AEGetNthFSRef(&list, i, &ref), noErr);
        // List items count from 1 and the vector from 0, so item 1 is compared with files[0].
        EXPECT_EQ(PathOf(spec), files[static_cast<size_t>(i - 1)].string());
        EXPECT_EQ(PathOf(ref), files[static_cast<size_t>(i - 1)].string());
    }
}

TEST(AEFileLists, FailuresLeaveTheOutputsAlone)
{
    TempDir dir;
    Desc list;
    MixedFileList({Touch(dir / "a.mp3")}, &list);
    // The list now holds one item that converts and one that cannot; index 3 is past the end. The
    // three kinds of outcome are told apart below.
    ASSERT_EQ(AEPutPtr(&list, 0, typeChar, "not a file", 10), noErr);

    FSSpec spec;
    // The fill pattern makes any write visible, including one that merely clears the output before
    // failing.
    std::memset(&spec, 0xAB, sizeof spec);
    const FSSpec before = spec;
    EXPECT_EQ(AEGetNthFSSpec(&list, 2, &spec), errAECoercionFail);
    EXPECT_EQ(std::memcmp(&spec, &before, sizeof spec), 0);
    EXPECT_EQ(AEGetNthFSSpec(&list, 3, &spec), errAEIllegalIndex);
    EXPECT_EQ(std::memcmp(&spec, &before, sizeof spec), 0);
    FSRef ref;
    EXPECT_EQ(AEGetNthFSRef(&list, 2, &ref), errAECoercionFail);

    Handle h = nullptr;
    uint32_t count = 77;
    // The first item converts and the second fails, so this covers a failure halfway through. The
    // handle and count must still be untouched, with no partial array handed out.
    EXPECT_EQ(AEGetFSSpecArray(&list, &h, &count), errAECoercionFail);
    EXPECT_EQ(AEGetFSRefArray(&list, &h, &count), errAECoercionFail);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(count, 77u);

    // An alias whose file is gone (an FSSpec may name a missing item; an alias may not).
    Desc goneList;
    const fs::path gone = Touch(dir / "gone.mp3");
    // The doomed file comes second so that MixedFileList stores it as an alias. It is removed only
    // afterwards, since making the alias needs it to exist.
    MixedFileList({Touch(dir / "here.mp3"), gone}, &goneList);
    fs::remove(gone);
    EXPECT_EQ(AEGetFSSpecArray(&goneList, &h, &count), fnfErr);
    EXPECT_EQ(AEGetFSRefArray(&goneList, &h, &count), fnfErr);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(count, 77u);

    EXPECT_EQ(AEGetFSSpecArray(nullptr, &h, &count), paramErr);
    EXPECT_EQ(AEGetFSSpecArray(&list, nullptr, &count), paramErr);
    EXPECT_EQ(AEGetNthFSRef(nullptr, 1, &ref), paramErr);
    EXPECT_EQ(AEGetNthFSRef(&list, 1, nullptr), paramErr);
}

TEST(AEFileLists, BuildsListsOfSpecs)
{
    TempDir dir;
    const FSSpec specs[] = {SpecOf(Touch(dir / "one")), SpecOf(Touch(dir / "two"))};
    Desc list;
    ASSERT_EQ(AEBuildFSSpecListDesc(specs, 2, &list), noErr);
    int32_t count = 0;
    ASSERT_EQ(AECountItems(&list, &count), noErr);
    EXPECT_EQ(count, 2);
    DescType type = 0;
    EXPECT_EQ(AESizeOfNthItem(&list, 2, &type, nullptr), noErr);
    // The items keep the type they were given and are not turned into aliases, which is why the
    // bytes can be compared directly below.
    EXPECT_EQ(type, typeFSS);
    FSSpec second;
    ASSERT_EQ(AEGetNthFSSpec(&list, 2, &second), noErr);
    EXPECT_EQ(std::memcmp(&second, &specs[1], sizeof second), 0);
    Desc empty;
    // A null array is accepted only together with a count of 0; with a count of 1 it is a
    // parameter error.
    ASSERT_EQ(AEBuildFSSpecListDesc(nullptr, 0, &empty), noErr);
    EXPECT_EQ(AEBuildFSSpecListDesc(nullptr, 1, &empty), paramErr);
    EXPECT_EQ(AEBuildFSSpecListDesc(specs, 1, nullptr), paramErr);
}

TEST(AEDescriptorData, HandlesAndCompat)
{
    Desc d;
    ASSERT_EQ(AECreateDesc(typeChar, "abcdef", 6, &d), noErr);
    Handle h = nullptr;
    ASSERT_EQ(AEGetDescDataHandle(&d, &h), noErr);
    ASSERT_EQ(GetHandleSize(h), 6);
    EXPECT_EQ(std::memcmp(*h, "abcdef", 6), 0);
    DisposeHandle(h);
    char buffer[4] = {};
    // Copies at most 3 of the 6 bytes and still succeeds. The fourth byte of the zeroed buffer
    // stays 0 and ends the string, giving "abc".
    EXPECT_EQ(AEGetDescDataCompat(&d, buffer, 3), noErr);
    EXPECT_EQ(std::string(buffer), "abc");
    EXPECT_EQ(AEGetDescDataHandle(&d, nullptr), paramErr);

    MemorySetFailureForTesting(kHandleOriginHeap, true);
    h = nullptr;
    // EXPECT keeps the test going on a mismatch, so the reset that follows runs in either case and
    // the forced failure does not reach later tests.
    EXPECT_EQ(AEGetDescDataHandle(&d, &h), memFullErr);
    MemoryResetForTesting();
    EXPECT_EQ(h, nullptr);
}

TEST(AECFStrings, PutAsUnicodeText)
{
    struct Case {
        const char* utf8;
        std::u16string units;
    };
    // The last text has characters outside ASCII, one of them outside the 16-bit range. It takes
    // 11 bytes in UTF-8 but 8 UTF-16 units, because the note symbol needs a surrogate pair, so 16
    // bytes are expected.
    const Case cases[] = {{"", u""}, {"Abc", u"Abc"}, {"na\xC3\xAFve \xF0\x9F\x8E\xB5", u"na\u00EFve \U0001F3B5"}};
    for (const Case& c : cases) {
        Desc record;
        ASSERT_EQ(AECreateList(nullptr, 0, true, &record), noErr);
        CFStringRef s = CFStringCreateWithCString(nullptr, c.utf8, kCFStringEncodingUTF8);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(AEPutCFStringKey(&record, Code("name"), s), noErr);
        // Released before the record is read, so the record must have taken its own copy of the
        // text.
        CFRelease(s);
        DescType type = 0;
        Size size = -1;
        ASSERT_EQ(AESizeOfKeyDesc(&record, Code("name"), &type, &size), noErr);
        EXPECT_EQ(type, typeUnicodeText);
        // Exactly two bytes per unit: neither a byte order mark nor a terminator is stored. The
        // size starts at -1, so the 0 for the empty string is a real answer.
        ASSERT_EQ(size, static_cast<Size>(c.units.size() * 2));
        std::u16string got(c.units.size(), u'\0');
        EXPECT_EQ(AEGetKeyPtr(&record, Code("name"), typeUnicodeText, nullptr, got.data(), size, nullptr), noErr);
        EXPECT_EQ(got, c.units);
    }
    Desc record;
    ASSERT_EQ(AECreateList(nullptr, 0, true, &record), noErr);
    EXPECT_EQ(AEPutCFStringKey(nullptr, Code("name"), CFSTR("x")), paramErr);
    EXPECT_EQ(AEPutCFStringKey(&record, Code("name"), nullptr), paramErr);
}

TEST(AEAddresses, SelfProcessAndFinder)
{
    Desc self, other, finder;
    ASSERT_EQ(AEGetSelfAddress(&self), noErr);
    EXPECT_EQ((*self).descriptorType, typeProcessSerialNumber);
    ProcessSerialNumber psn = {};
    ASSERT_EQ(AEGetDescData(&self, &psn, sizeof psn), noErr);
    EXPECT_EQ(psn.highLongOfPSN, 0u);
    // The self address holds the constant for "current process", not the actual serial number of
    // this process.
    EXPECT_EQ(psn.lowLongOfPSN, kCurrentProcess);

    // Arbitrary numbers, which must come back unchanged in both halves.
    const ProcessSerialNumber some = {1234, 5678};
    ASSERT_EQ(AEGetProcessAddressDesc(&some, &other), noErr);
    ASSERT_EQ(AEGetDescData(&other, &psn, sizeof psn), noErr);
    EXPECT_EQ(psn.highLongOfPSN, 1234u);
    EXPECT_EQ(psn.lowLongOfPSN, 5678u);
    EXPECT_EQ(AEGetProcessAddressDesc(nullptr, &other), paramErr);

    ASSERT_EQ(AEGetFinderAddress(&finder), noErr);
    // The Finder is addressed by its application signature and not by a process number, so no
    // running process is needed to build the address.
    EXPECT_EQ((*finder).descriptorType, typeApplSignature);
    OSType sig = 0;
    ASSERT_EQ(AEGetDescData(&finder, &sig, 4), noErr);
    EXPECT_EQ(sig, Code("MACS"));
}

TEST(AEHandlerReplies, Statuses)
{
    EXPECT_EQ(AEReturnEventNotHandled(nullptr, nullptr, nullptr), errAEEventNotHandled);
    EXPECT_EQ(AEReturnUserCanceled(nullptr, nullptr, nullptr), -128);
    // The refcon itself carries the status to return. Widening through intptr_t keeps the sign,
    // and a null refcon reads as 0, which is noErr.
    EXPECT_EQ(AEReturnRefConError(nullptr, nullptr, reinterpret_cast<SRefCon>(intptr_t(-42))), -42);
    EXPECT_EQ(AEReturnRefConError(nullptr, nullptr, nullptr), noErr);

    // Installed as handlers, their statuses come back from a send.
    InstalledHandler h(Code("test"), Code("refc"), AEReturnRefConError, reinterpret_cast<SRefCon>(intptr_t(-1234)));
    EXPECT_EQ(AESendToSelf(Code("test"), Code("refc"), nullptr, nullptr, kAEWaitReply), -1234);
}

// ---------------------------------------------------------------------------------------
// Sending to ourselves

namespace
{

// What ReceivingHandler saw during a send. The two status fields start at 1, which is not noErr,
// so a handler that never ran cannot pass the checks. Clearing readDirect makes the handler leave
// the direct object unread.
struct Received {
    int calls = 0;
    bool readDirect = true;
    OSErr required = 1;
    OSErr sender = 1;
    ProcessSerialNumber from = {};
    std::string direct;
    OSType saveOption = 0;
};

// The order matters: parameters are read first, then the check for unread ones runs. Asking
// earlier would report the direct object as missed even when the handler goes on to read it.
OSErr ReceivingHandler(const AppleEvent* event, AppleEvent* reply, SRefCon refcon)
{
    Received* r = static_cast<Received*>(refcon);
    ++r->calls;
    if (r->readDirect) {
        char text[32] = {};
        Size size = 0;
        // One byte less than the buffer is offered, so the text stays terminated. The reported
        // size is that of the whole parameter and can exceed the buffer, hence the limit before
        // assign.
        if (AEGetParamPtr(event, keyDirectObject, typeChar, nullptr, text, sizeof text - 1, &size) == noErr)
            r->direct.assign(text, static_cast<size_t>(std::min<Size>(size, sizeof text - 1)));
    }
    AEGetParamPtr(event, kAESaveOption, typeEnumerated, nullptr, &r->saveOption, 4, nullptr);
    r->required = AEHasRequiredParameters(event);
    r->sender = AEGetSenderProcess(event, &r->from);
    // An answer is written only into a real reply event; a sender that asked for none leaves
    // nothing to put it in.
    if (reply->descriptorType == typeAppleEvent)
        AEPutParamPtr(reply, keyDirectObject, typeChar, "done", 4);
    return noErr;
}

} // namespace

TEST(AESendToSelf, ReachesTheHandlerAndDisposesTheDirectObject)
{
    Received r;
    InstalledHandler h(Code("test"), Code("snds"), ReceivingHandler, &r);
    Desc direct, reply;
    ASSERT_EQ(AECreateDesc(typeChar, "payload", 7, &direct), noErr);
    ASSERT_EQ(AESendToSelf(Code("test"), Code("snds"), &direct, &reply, kAEWaitReply), noErr);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.direct, "payload");
    // The send takes over the direct object and resets it to a null descriptor. That allows the
    // same variable to be filled again below without a leak, and makes the disposal in its
    // destructor harmless.
    EXPECT_EQ((*direct).dataHandle, nullptr);
    EXPECT_EQ((*direct).descriptorType, typeNull);
    EXPECT_EQ(r.required, noErr); // every parameter was read
    EXPECT_EQ(r.sender, noErr);
    ProcessSerialNumber self;
    ASSERT_EQ(GetCurrentProcess(&self), noErr);
    EXPECT_EQ(r.from.highLongOfPSN, self.highLongOfPSN);
    char text[5] = {};
    ASSERT_EQ(AEGetParamPtr(&reply, keyDirectObject, typeChar, nullptr, text, 4, nullptr), noErr);
    EXPECT_EQ(std::string(text), "done");

    // A handler that leaves the direct object unread.
    r.readDirect = false;
    ASSERT_EQ(AECreateDesc(typeChar, "payload", 7, &direct), noErr);
    // The send itself succeeds, since the handler returns noErr; the missed parameter shows only
    // in the status the handler recorded.
    ASSERT_EQ(AESendToSelf(Code("test"), Code("snds"), &direct, nullptr, kAENoReply), noErr);
    EXPECT_EQ(r.required, errAEParamMissed);

    // No handler: the direct object is disposed all the same.
    ASSERT_EQ(AECreateDesc(typeChar, "payload", 7, &direct), noErr);
    EXPECT_EQ(AESendToSelf(Code("test"), Code("none"), &direct, nullptr, kAENoReply), errAEEventNotHandled);
    EXPECT_EQ((*direct).dataHandle, nullptr);

    // An event that was never sent has no sender.
    Desc local;
    ASSERT_EQ(AECreateAppleEvent(Code("test"), Code("locl"), nullptr, kAutoGenerateReturnID, 0, &local), noErr);
    EXPECT_EQ(AEGetSenderProcess(&local, nullptr), errAEDescNotFound);
    // An event without parameters has none left unread, so the check succeeds.
    EXPECT_EQ(AEHasRequiredParameters(&local), noErr);
    EXPECT_EQ(AEHasRequiredParameters(nullptr), paramErr);
}

TEST(AEQuit, ToSelfCarriesTheSaveOption)
{
    Received r;
    // With this handler in place the quit event is only recorded, and the test process keeps
    // running.
    InstalledHandler h(kCoreEventClass, kAEQuitApplication, ReceivingHandler, &r);
    ASSERT_EQ(AESendQuitApplicationToSelf(kAENo), noErr);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.saveOption, kAENo);
    EXPECT_EQ(AESendQuitApplicationToProcess(nullptr, kAEYes), paramErr);
}

TEST(AEQuit, AnotherProcessIsAskedToEnd)
{
    const char* argv[] = {"/bin/sleep", "60", nullptr};
    ProcessSerialNumber child;
    ASSERT_EQ(SpawnProcess(argv, &child), noErr);
    ASSERT_EQ(AESendQuitApplicationToProcess(&child, kAEAsk), noErr);
    // Waiting for the exit is also what makes the next check valid: the second request has to find
    // the process gone.
    EXPECT_EQ(WaitForProcessExit(&child, 20000), noErr);
    EXPECT_EQ(AESendQuitApplicationToProcess(&child, kAEAsk), procNotFound);
}

// ---------------------------------------------------------------------------------------
// Global properties

namespace
{

// Shared by the two handlers below through their refcon: one value, plus what the last request
// looked like and how often each handler ran.
struct PropertyStore {
    DescType property = 0;
    std::string value = "initial value";
    int gets = 0;
    int sets = 0;
    bool specifierOK = false;
};

// Takes apart the object specifier in the direct object. A global property is expected as class
// "property", form "property ID" and a null container, meaning the application itself. The
// property code is stored even when the shape is wrong; without a specifier the store is left
// alone.
bool ReadSpecifier(const AppleEvent* event, PropertyStore* store)
{
    Desc spec;
    if (AEGetParamDesc(event, keyDirectObject, typeObjectSpecifier, &spec) != noErr)
        return false;
    DescType want = 0, form = 0, seld = 0, fromType = 0;
    AEGetKeyPtr(&spec, keyAEDesiredClass, typeType, nullptr, &want, 4, nullptr);
    AEGetKeyPtr(&spec, keyAEKeyForm, typeEnumerated, nullptr, &form, 4, nullptr);
    AEGetKeyPtr(&spec, keyAEKeyData, typeType, nullptr, &seld, 4, nullptr);
    // Only the type of the container matters, so its contents are not read.
    AESizeOfKeyDesc(&spec, keyAEContainer, &fromType, nullptr);
    store->property = seld;
    return want == cProperty && form == formPropertyID && fromType == typeNull;
}

// Answers with the stored text whatever property or type was asked for, so any conversion happens
// after the reply, on the requesting side.
OSErr GetDataHandler(const AppleEvent* event, AppleEvent* reply, SRefCon refcon)
{
    PropertyStore* store = static_cast<PropertyStore*>(refcon);
    ++store->gets;
    store->specifierOK = ReadSpecifier(event, store);
    return AEPutParamPtr(reply, keyDirectObject, typeChar, store->value.data(), static_cast<Size>(store->value.size()));
}

OSErr SetDataHandler(const AppleEvent* event, AppleEvent*, SRefCon refcon)
{
    PropertyStore* store = static_cast<PropertyStore*>(refcon);
    ++store->sets;
    store->specifierOK = ReadSpecifier(event, store);
    char text[64] = {};
    Size size = 0;
    // The whole buffer is offered because the text is taken by length and needs no terminator.
    // Longer data is cut to the 64 bytes that were received.
    OSErr err = AEGetParamPtr(event, keyAEData, typeChar, nullptr, text, sizeof text, &size);
    if (err == noErr)
        store->value.assign(text, static_cast<size_t>(std::min<Size>(size, sizeof text)));
    return err;
}

} // namespace

TEST(AEGlobalProperties, GetAndSetThroughOurOwnHandlers)
{
    PropertyStore store;
    InstalledHandler getd(kAECoreSuite, kAEGetData, GetDataHandler, &store);
    InstalledHandler setd(kAECoreSuite, kAESetData, SetDataHandler, &store);

    char buffer[64] = {};
    Size actual = 0;
    // A null target means our own process, so the request comes back to GetDataHandler and needs
    // no other application.
    ASSERT_EQ(AEGetGlobalProperty(nullptr, Code("pnam"), typeChar, kAEDefaultTimeout, sizeof buffer, buffer, &actual),
              noErr);
    EXPECT_TRUE(store.specifierOK);
    EXPECT_EQ(store.property, Code("pnam"));
    EXPECT_EQ(std::string(buffer, actual), "initial value");

    ASSERT_EQ(AESetProcessGlobalProperty(nullptr, Code("pnam"), typeChar, 9, "new value"), noErr);
    EXPECT_TRUE(store.specifierOK);
    EXPECT_EQ(store.value, "new value");

    // A small buffer receives what fits; the size reported is the whole.
    char small[4] = {};
    // Offers 3 of the 4 bytes, so the last zero ends the string: "new" arrives while the size says
    // 9, the length of "new value".
    ASSERT_EQ(AEGetProcessGlobalProperty(nullptr, Code("pnam"), typeChar, kAEDefaultTimeout, 3, small, &actual), noErr);
    EXPECT_EQ(std::string(small), "new");
    EXPECT_EQ(actual, 9);
    // A type the value cannot become.
    EXPECT_EQ(AEGetGlobalProperty(nullptr, Code("pnam"), typeFSS, kAEDefaultTimeout, sizeof buffer, buffer, &actual),
              errAECoercionFail);
    // The failed request counts too: the handler ran and replied, and only the conversion of its
    // answer failed. That makes two successful reads and one failed one.
    EXPECT_EQ(store.gets, 3);
    EXPECT_EQ(store.sets, 1);
}

TEST(AEGlobalProperties, UnknownApplicationsAreNotRunning)
{
    const OSType nobody = Code("Zq9!");
    Desc target;
    ASSERT_EQ(AECreateDesc(typeApplSignature, &nobody, 4, &target), noErr);
    char buffer[8];
    EXPECT_EQ(AEGetGlobalProperty(&target, Code("pnam"), typeChar, 60, sizeof buffer, buffer, nullptr), procNotFound);
    EXPECT_EQ(AESetGlobalProperty(&target, Code("pnam"), typeChar, 1, "x"), procNotFound);
    // Our own process without a get-data handler.
    EXPECT_EQ(AEGetGlobalProperty(nullptr, Code("pnam"), typeChar, 60, sizeof buffer, buffer, nullptr),
              errAEEventNotHandled);
}

// ---------------------------------------------------------------------------------------
// The Finder

namespace
{

// Builds an event for the Finder and sends it, stopping at the first error; a null direct object
// leaves that parameter out. No reply is requested, yet the status of the send still tells whether
// the event was accepted.
OSErr SendToFinder(AEEventClass cls, AEEventID id, const AEDesc* direct)
{
    Desc finder, event;
    OSErr err = AEGetFinderAddress(&finder);
    if (err == noErr)
        err = AECreateAppleEvent(cls, id, &finder, kAutoGenerateReturnID, kAnyTransactionID, &event);
    if (err == noErr && direct)
        err = AEPutParamDesc(&event, keyDirectObject, direct);
    if (err == noErr)
        err = AESend(&event, nullptr, kAENoReply | kAEAlwaysInteract | kAECanSwitchLayer, kAENormalPriority,
                     kAEDefaultTimeout, nullptr, nullptr);
    return err;
}

} // namespace

TEST(AEFinderTransport, EventsReachTheFileManager)
{
    TempDir dir;
    const fs::path file = Touch(dir / "song.mp3");
    const FSSpec spec = SpecOf(file);
    Desc fss, alias;
    ASSERT_EQ(AECreateDesc(typeFSS, &spec, sizeof spec, &fss), noErr);
    ASSERT_EQ(AECoerceDesc(&fss, typeAlias, &alias), noErr);

    struct Case {
        AEEventClass cls;
        AEEventID id;
        const AEDesc* direct;
        OSErr status;
    };
    // These cases run before the test sets up a bus of its own. An update needs a file and fails
    // without one, while the requests to shut down, restart, sleep or quit everything are refused
    // as not handled.
    const Case cases[] = {
        {kAEFinderEvents, kAEUpdate, &fss, noErr},
        {kAEFinderEvents, kAEShutDown, nullptr, errAEEventNotHandled},
        {kAEFinderEvents, kAERestart, nullptr, errAEEventNotHandled},
        {kAEFinderEvents, kAESleep, nullptr, errAEEventNotHandled},
        {kAEFinderEvents, kAEQuitAll, nullptr, errAEEventNotHandled},
        {kAEFinderEvents, Code("what"), nullptr, errAEEventNotHandled},
        {kAEFinderEvents, kAEUpdate, nullptr, errAEDescNotFound},
        {Code("fndr"), Code("what"), &alias, errAEEventNotHandled},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendToFinder(c.cls, c.id, c.direct), c.status) << std::hex << c.cls << " " << c.id;

    {
        // The inner scope ends this state before the private bus is created, so the two do not
        // overlap.
        NoSessionBus noBus;
        EXPECT_EQ(SendToFinder(kAEMiscStandards, kAEMakeObjectsVisible, &alias), procNotFound);
    }
    PrivateSessionBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "dbus-run-session is not available";
    FakeBusService fileManager(bus.address(), "org.freedesktop.FileManager1", dir / "log");
    ASSERT_TRUE(fileManager.ok());
    ASSERT_EQ(SendToFinder(kAEMiscStandards, kAEMakeObjectsVisible, &alias), noErr);
    // A list reveals each item.
    Desc list;
    ASSERT_EQ(AECreateList(nullptr, 0, false, &list), noErr);
    ASSERT_EQ(AEPutDesc(&list, 0, &alias), noErr);
    ASSERT_EQ(AEPutDesc(&list, 0, &fss), noErr);
    ASSERT_EQ(SendToFinder(kAEMiscStandards, kAEMakeObjectsVisible, &list), noErr);
    const auto lines = fileManager.ShowItemsLines();
    // One line from the single alias and two from the list. Both list items name the same file, so
    // the three lines are equal although one item is a spec and the other an alias.
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
        EXPECT_EQ(line, "ShowItems\t\tfile://" + file.string());
}

TEST(AEFinderTransport, HidesAProcessByName)
{
    // 'core'/'setd' of the visible property of the process named like us: our own windows
    // are hidden through the front hook (none here: nothing to do).
    Desc finder, event, nameKey, nullContainer, process, propKey, spec;
    ASSERT_EQ(AEGetFinderAddress(&finder), noErr);
    ASSERT_EQ(AECreateAppleEvent(kAECoreSuite, kAESetData, &finder, kAutoGenerateReturnID, 0, &event), noErr);
    const std::string name = OwnProcessName();
    ASSERT_EQ(AECreateDesc(typeChar, name.data(), static_cast<Size>(name.size()), &nameKey), noErr);
    // The specifiers are nested from the outside in: first the process with this name in the null
    // container, then its visible property. Passing true lets the call dispose its inputs, so the
    // second half of the test builds its own set.
    ASSERT_EQ(CreateObjSpecifier(cProcess, &nullContainer, formName, &nameKey, true, &process), noErr);
    const DescType visible = pVisible;
    ASSERT_EQ(AECreateDesc(typeType, &visible, 4, &propKey), noErr);
    ASSERT_EQ(CreateObjSpecifier(cProperty, &process, formPropertyID, &propKey, true, &spec), noErr);
    ASSERT_EQ(AEPutParamDesc(&event, keyDirectObject, &spec), noErr);
    const Boolean no = false;
    // The data of the set event is false, which asks for the process to become invisible.
    ASSERT_EQ(AEPutParamPtr(&event, keyAEData, typeBoolean, &no, 1), noErr);
    EXPECT_EQ(AESend(&event, nullptr, 0x51, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), noErr);

    // A process nobody runs.
    Desc other, otherName, otherProcess, otherKey, otherSpec, none;
    ASSERT_EQ(AECreateAppleEvent(kAECoreSuite, kAESetData, &finder, kAutoGenerateReturnID, 0, &other), noErr);
    ASSERT_EQ(AECreateDesc(typeChar, "no-such-program-zq", 18, &otherName), noErr);
    ASSERT_EQ(CreateObjSpecifier(cProcess, &none, formName, &otherName, true, &otherProcess), noErr);
    ASSERT_EQ(AECreateDesc(typeType, &visible, 4, &otherKey), noErr);
    ASSERT_EQ(CreateObjSpecifier(cProperty, &otherProcess, formPropertyID, &otherKey, true, &otherSpec), noErr);
    ASSERT_EQ(AEPutParamDesc(&other, keyDirectObject, &otherSpec), noErr);
    ASSERT_EQ(AEPutParamPtr(&other, keyAEData, typeBoolean, &no, 1), noErr);
    // The event has the same shape as the first one, so the different status comes from the name
    // alone.
    EXPECT_EQ(AESend(&other, nullptr, 0x51, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), procNotFound);
}

// ---------------------------------------------------------------------------------------
// User attention

TEST(AENotify, PostsTheMessageOrSaysNoInteraction)
{
    // 0x8E is the letter e with an acute accent in Mac Roman. The log must show it as the UTF-8
    // bytes C3 A9, so the test also covers the conversion of the message.
    const std::vector<unsigned char> message = Pascal("Caf\x8E is done");
    {
        NoSessionBus noBus;
        EXPECT_EQ(AENotifyUser(0, nullptr, message.data(), nullptr), errAENoUserInteraction);
    }
    PrivateSessionBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "dbus-run-session is not available";
    // The bus now exists but no service owns the notification name, and the result is the same as
    // with no bus at all.
    EXPECT_EQ(AENotifyUser(0, nullptr, message.data(), nullptr), errAENoUserInteraction);
    TempDir dir;
    FakeNotifications service(bus.address(), dir / "log");
    ASSERT_TRUE(service.ok());
    // A missing icon does not stop the message; its log line simply has no icon column.
    ASSERT_EQ(AENotifyUser(128, nullptr, message.data(), nullptr), noErr); // no such icon
    ASSERT_EQ(AENotifyUser(0, nullptr, nullptr, nullptr), noErr);

    // A resource file with the small icon 128: a set first bit, an opaque first pixel.
    const fs::path iconFile = Touch(dir / "icons.rsrc");
    const FSSpec iconSpec = SpecOf(iconFile);
    FSpCreateResFile(&iconSpec, 0, 0, 0);
    ASSERT_EQ(ResError(), noErr);
    const ResFileRefNum refNum = FSpOpenResFile(&iconSpec, fsRdWrPerm);
    ASSERT_NE(refNum, -1);
    // The resource is a 16 by 16 icon with one bit per pixel, 32 bytes, followed by a mask of the
    // same size. Byte 0 is therefore the start of the image and byte 32 the start of the mask.
    Handle icon = NewHandleClear(64);
    (*icon)[0] = static_cast<char>(0x80);
    (*icon)[32] = static_cast<char>(0xC0);
    const unsigned char noName[1] = {0};
    // From here the resource file owns the handle, so the test does not dispose it; closing the
    // file does.
    AddResource(icon, 0x69637323, 128, noName); // 'ics#'
    ASSERT_EQ(ResError(), noErr);
    ASSERT_EQ(AENotifyUser(0x7FFF0080, nullptr, message.data(), nullptr), noErr); // low 16 bits: 128
    // Closed only after the notification, because the icon is looked up in the open resource file.
    CloseResFile(refNum);

    const auto lines = service.Lines();
    // The two calls that ended in errAENoUserInteraction reached no service, so only the three
    // successful ones are logged.
    ASSERT_EQ(lines.size(), 3u);
    const std::string name = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(lines[0], name + "\tCaf\xC3\xA9 is done");
    EXPECT_EQ(lines[1], name + "\t" + name); // no message: the application's name
    // A row is 16 pixels of 4 bytes, 64 bytes, and 16 rows make 1024. The first pixel is black
    // from the set image bit and opaque from the mask, hence 000000ff.
    EXPECT_EQ(lines[2], name + "\tCaf\xC3\xA9 is done\t16x16/64/1/8/4 1024 000000ff");
}

// Checks which events make the idle procedure return true and so end the wait. In a key event the
// low byte of the message is the character and the next byte the key code: 0x2F2E is character
// 0x2E, a period. The period cancels only with the Command key, Escape without it.
TEST(AENotify, IdleProcStopsOnCancel)
{
    struct Case {
        uint16_t what;
        uint32_t message;
        uint16_t modifiers;
        bool stop;
    };
    const Case cases[] = {
        {keyDown, 0x351B, 0, true},      // Escape
        {keyDown, 0x2F2E, cmdKey, true}, // Command-period
        {keyDown, 0x2F2E, 0, false},     // a plain period
        {nullEvent, 0, 0, false},
    };
    for (const Case& c : cases) {
        EventRecord event = {};
        event.what = c.what;
        event.message = c.message;
        event.modifiers = c.modifiers;
        int32_t sleep = 0;
        EXPECT_EQ(StandardAEInteractionIdleProc(&event, &sleep, nullptr), c.stop) << std::hex << c.message;
    }
}
