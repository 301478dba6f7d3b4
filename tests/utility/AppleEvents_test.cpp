/*
 * Exercises the Apple event functions from raw descriptors up to real processes: building,
 * coercing and flattening descriptors, reading and sending events, showing a notification and
 * launching programs. Small helpers build events and read back their bytes, and wrappers dispose
 * descriptors and remove handlers when a scope ends. A sent event reaches a recording handler or
 * transport, whose findings land in a struct or counter that the test then compares. Handlers,
 * signature transports and the launch hook are registered process-wide, so a test has to undo what
 * it registers or later tests would meet it. The launch and quit tests start real programs, and
 * the notification test needs a private session bus or is skipped.
 */
#include "utility/plat/AppleEvents.h"

#include "support/Fixtures.h"
#include "support/SessionBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using korvane::test::FakeBusService;
using korvane::test::NoSessionBus;
using korvane::test::PrivateSessionBus;
using korvane::test::TempDir;
namespace fs = std::filesystem;

namespace
{

// Packs a four-letter literal into an integer with the first letter in the top byte, so
// Code("abcd") is 0x61626364 on a host of either byte order. The array reference of length 5
// counts the terminator, so a literal of another length does not compile; short codes need
// padding, as in "one ".
constexpr OSType Code(const char (&c)[5])
{
    // Each character goes through uint8_t first. Where char is signed, a value of 0x80 or more
    // would otherwise sign-extend and set the bits of the letters above it.
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// Disposes a descriptor at the end of a test.
struct Desc {
    // A copied Desc would hold the same dataHandle and dispose it a second time, so hand these
    // around by pointer or reference.
    AEDesc d;
    // Starting as the null descriptor lets the destructor run even when the test stops before
    // anything was stored here.
    Desc() { AEInitializeDesc(&d); }
    ~Desc() { AEDisposeDesc(&d); }
    // Lets a Desc be passed straight to functions that take an AEDesc pointer. The address of the
    // wrapper itself is therefore not available through a plain &.
    AEDesc* operator&() { return &d; }
    // Gives the AEDesc by reference for reading its fields or calling DataOf and FlattenOf.
    AEDesc& operator*() { return d; }
};

// Turns a path into an FSSpec through a length-prefixed name. The item has to exist, because a
// missing one gives fnfErr and fails the expectation, and the path may have at most 255 bytes, as
// its length sits in one byte. EXPECT is used since a fatal ASSERT cannot return from a function
// with a result.
FSSpec SpecOf(const fs::path& path)
{
    std::string p = path.string();
    std::vector<unsigned char> name(p.size() + 1);
    // The first byte is the length and the text follows without a terminator, which is why the
    // buffer is one byte longer than the path.
    name[0] = static_cast<unsigned char>(p.size());
    std::memcpy(name.data() + 1, p.data(), p.size());
    FSSpec spec = {};
    EXPECT_EQ(FSMakeFSSpec(0, 0, name.data(), &spec), noErr) << p;
    return spec;
}

// Asks for the size first and then copies exactly that many bytes. For an empty descriptor the
// buffer has no bytes and its pointer may be null; the read is still expected to give noErr. For
// lists, records and events the result is the flattened form.
std::vector<uint8_t> DataOf(const AEDesc& d)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(AEGetDescDataSize(&d)));
    EXPECT_EQ(AEGetDescData(&d, bytes.data(), static_cast<Size>(bytes.size())), noErr);
    return bytes;
}

// Checks on the way that the size announced by AESizeOfFlattenedDesc is the size AEFlattenDesc
// really writes. Tests compare two descriptors by comparing these bytes.
std::vector<uint8_t> FlattenOf(const AEDesc& d)
{
    std::vector<uint8_t> flat(static_cast<size_t>(AESizeOfFlattenedDesc(&d)));
    Size actual = 0;
    EXPECT_EQ(AEFlattenDesc(&d, flat.data(), static_cast<Size>(flat.size()), &actual), noErr);
    EXPECT_EQ(static_cast<size_t>(actual), flat.size());
    return flat;
}

bool Contains(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Removes a handler when the test ends.
struct InstalledHandler {
    // Class, ID and table are kept because together they name the entry the destructor has to
    // remove.
    AEEventClass cls;
    AEEventID id;
    bool sys;
    InstalledHandler(AEEventClass c, AEEventID i, AEEventHandlerUPP h, SRefCon refcon, bool system = false)
        : cls(c), id(i), sys(system)
    {
        // A non-fatal check, since ASSERT cannot be used in a constructor.
        EXPECT_EQ(AEInstallEventHandler(c, i, h, refcon, sys), noErr);
    }
    // The null handler removes whichever handler is installed for this class and ID. The status is
    // ignored on purpose, so a test may remove the entry itself before the scope ends.
    ~InstalledHandler() { AERemoveEventHandler(cls, id, nullptr, sys); }
};

// What the recording handler saw.
struct Seen {
    // Counts over the whole life of the struct, while the fields below hold what the latest call
    // stored.
    int calls = 0;
    AEEventClass cls = 0;
    AEEventID id = 0;
    int32_t direct = 0;
    ProcessSerialNumber from = {0, 0};
    OSErr fromStatus = 0;
    DescType replyType = 0;
    // The one field the test sets for the handler: the status RecordingHandler returns.
    OSErr result = noErr;
};

// Expects the refcon given at installation to point to a Seen that outlives the installation. It
// notes the event's class, ID, direct object and sender, then answers with twice the direct
// object, so 21 comes back as 42.
OSErr RecordingHandler(const AppleEvent* event, AppleEvent* reply, SRefCon refcon)
{
    Seen* seen = static_cast<Seen*>(refcon);
    ++seen->calls;
    AEGetAttributePtr(event, keyEventClassAttr, typeType, nullptr, &seen->cls, 4, nullptr);
    AEGetAttributePtr(event, keyEventIDAttr, typeType, nullptr, &seen->id, 4, nullptr);
    AEGetParamPtr(event, keyDirectObject, typeSInt32, nullptr, &seen->direct, 4, nullptr);
    seen->fromStatus = AEGetAttributePtr(event, keyOriginalAddressAttr, typeProcessSerialNumber, nullptr, &seen->from,
                                         sizeof seen->from, nullptr);
    // Stored before anything is put in the reply, so a test can tell an event reply from the null
    // descriptor.
    seen->replyType = reply->descriptorType;
    // The reply is the null descriptor when the sender wants none, and a parameter can be put only
    // into a real event.
    if (reply->descriptorType == typeAppleEvent) {
        const int32_t answer = seen->direct * 2;
        AEPutParamPtr(reply, keyDirectObject, typeSInt32, &answer, 4);
    }
    // Lets a test play a failing handler. The answer above has been put by then, so the reply can
    // carry both the answer and an error.
    return seen->result;
}

// Wraps the raw address in a descriptor and builds the event around it, returning the first error.
// The address descriptor is disposed on return, so the tests rely on the event keeping its own
// copy. The address is not checked here, which lets a test build an event with a malformed one.
OSErr MakeEvent(AEEventClass cls, AEEventID id, DescType addressType, const void* address, Size size, AEDesc* event)
{
    Desc target;
    OSErr err = AECreateDesc(addressType, address, size, &target);
    if (err == noErr)
        err = AECreateAppleEvent(cls, id, &target, kAutoGenerateReturnID, kAnyTransactionID, event);
    return err;
}

OSErr MakeSelfEvent(AEEventClass cls, AEEventID id, AEDesc* event)
{
    // A high half of zero with kCurrentProcess in the low half means the calling process, whatever
    // its real serial number is.
    const ProcessSerialNumber self = {0, kCurrentProcess};
    return MakeEvent(cls, id, typeProcessSerialNumber, &self, sizeof self, event);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Descriptors

TEST(AEDescriptors, CreateDuplicateDisposeAndData)
{
    // The copy outlives the original in this test, which is how it shows that the two do not share
    // a handle.
    Desc d, copy;
    const char text[] = "hello";
    ASSERT_EQ(AECreateDesc(typeChar, text, 5, &d), noErr);
    EXPECT_EQ((*d).descriptorType, typeChar);
    EXPECT_EQ(AEGetDescDataSize(&d), 5);
    char buffer[8] = {};
    // The buffer has 8 zeroed bytes and only 3 are asked for, so the text stays terminated and
    // reads as "hel".
    EXPECT_EQ(AEGetDescData(&d, buffer, 3), noErr); // copies at most the buffer's size
    EXPECT_EQ(std::string(buffer), "hel");

    ASSERT_EQ(AEDuplicateDesc(&d, &copy), noErr);
    // The destructor disposes d once more at the end. That works because the first disposal leaves
    // a null descriptor, as the next two checks confirm.
    AEDisposeDesc(&d);
    EXPECT_EQ((*d).descriptorType, typeNull);
    EXPECT_EQ((*d).dataHandle, nullptr);
    EXPECT_EQ(DataOf(*copy), std::vector<uint8_t>(text, text + 5)); // the copy is independent

    // Swaps type and data together in the existing descriptor: five bytes of text become two bytes
    // of typeSInt16.
    ASSERT_EQ(AEReplaceDescData(typeSInt16, "\x01\x00", 2, &copy), noErr);
    EXPECT_EQ((*copy).descriptorType, typeSInt16);
    EXPECT_EQ(AEGetDescDataSize(&copy), 2);

    Desc empty;
    // A null pointer is accepted when the size is zero, and the descriptor keeps its type although
    // it has no data.
    ASSERT_EQ(AECreateDesc(typeUnicodeText, nullptr, 0, &empty), noErr);
    EXPECT_EQ((*empty).descriptorType, typeUnicodeText);
    EXPECT_EQ(AEGetDescDataSize(&empty), 0);
}

// Null data is refused as soon as the size is not zero, and so are a negative size and a missing
// result pointer. Disposing or measuring a null pointer, on the other hand, counts as harmless.
TEST(AEDescriptors, RefusesBadArguments)
{
    Desc d;
    EXPECT_EQ(AECreateDesc(typeChar, nullptr, 4, &d), paramErr);
    EXPECT_EQ(AECreateDesc(typeChar, "x", -1, &d), paramErr);
    EXPECT_EQ(AECreateDesc(typeChar, "x", 1, nullptr), paramErr);
    EXPECT_EQ(AEDisposeDesc(nullptr), noErr);
    EXPECT_EQ(AEGetDescDataSize(nullptr), 0);
    // List data given to AECreateDesc must be a flattened list.
    EXPECT_EQ(AECreateDesc(typeAEList, "garbage!", 8, &d), errAECorruptData);
    // A refused creation leaves no handle behind for the caller to dispose.
    EXPECT_EQ((*d).dataHandle, nullptr);
}

// Items are numbered from 1. For writing, 0 means append, an index up to the count replaces, count
// + 1 appends, and anything further would leave a gap and is refused.
TEST(AEDescriptors, ListsKeepOrderAndCheckIndexes)
{
    Desc list;
    ASSERT_EQ(AECreateList(nullptr, 0, false, &list), noErr);
    EXPECT_EQ((*list).descriptorType, typeAEList);
    for (int32_t v : {10, 20, 30})
        ASSERT_EQ(AEPutPtr(&list, 0, typeSInt32, &v, 4), noErr);
    // After 10, 20, 30 the list has three items: 40 goes in at index 4, then 25 takes the place of
    // 20 at index 2.
    const int32_t four = 40, replaced = 25;
    EXPECT_EQ(AEPutPtr(&list, 4, typeSInt32, &four, 4), noErr); // count + 1 appends
    EXPECT_EQ(AEPutPtr(&list, 2, typeSInt32, &replaced, 4), noErr);
    // The count is 4 by now, so 5 would be the last index that can be written and 6 is one too
    // far.
    EXPECT_EQ(AEPutPtr(&list, 6, typeSInt32, &four, 4), errAEIllegalIndex);
    EXPECT_EQ(AEPutPtr(&list, -1, typeSInt32, &four, 4), errAEIllegalIndex);

    int32_t count = 0;
    ASSERT_EQ(AECountItems(&list, &count), noErr);
    EXPECT_EQ(count, 4);
    const int32_t expected[] = {10, 25, 30, 40};
    for (int32_t i = 1; i <= count; ++i) {
        // Fresh variables in each round, so a value left from the item before cannot pass for a
        // result.
        int32_t value = 0;
        AEKeyword key = 0;
        DescType type = 0;
        Size size = 0;
        // The wild card asks for the item in the type it was stored with. Plain list items have no
        // keyword, so the key comes back as typeWildCard.
        ASSERT_EQ(AEGetNthPtr(&list, i, typeWildCard, &key, &type, &value, 4, &size), noErr);
        EXPECT_EQ(value, expected[i - 1]);
        EXPECT_EQ(key, typeWildCard);
        EXPECT_EQ(type, typeSInt32);
        EXPECT_EQ(size, 4);
    }
    int32_t value = 0;
    // Index 0 appends when putting but names no item when getting, so it is refused like the index
    // past the end.
    EXPECT_EQ(AEGetNthPtr(&list, 0, typeWildCard, nullptr, nullptr, &value, 4, nullptr), errAEIllegalIndex);
    EXPECT_EQ(AEGetNthPtr(&list, 5, typeWildCard, nullptr, nullptr, &value, 4, nullptr), errAEIllegalIndex);

    DescType type = 0;
    Size size = 0;
    EXPECT_EQ(AESizeOfNthItem(&list, 3, &type, &size), noErr);
    EXPECT_EQ(type, typeSInt32);
    EXPECT_EQ(size, 4);
    // Removing 10 moves the later items down by one, so 25, which was second, is now read at index
    // 1.
    EXPECT_EQ(AEDeleteItem(&list, 1), noErr);
    ASSERT_EQ(AEGetNthPtr(&list, 1, typeSInt32, nullptr, nullptr, &value, 4, nullptr), noErr);
    EXPECT_EQ(value, 25);

    Desc plain;
    ASSERT_EQ(AECreateDesc(typeChar, "a", 1, &plain), noErr);
    // Counting and putting work on containers only; a plain text descriptor is not turned into a
    // list on the way.
    EXPECT_EQ(AECountItems(&plain, &count), errAEWrongDataType);
    EXPECT_EQ(AEPutPtr(&plain, 0, typeChar, "b", 1), errAEWrongDataType);
    // Keywords belong to records, so a keyed put into a list is refused although the list itself
    // is a container.
    EXPECT_EQ(AEPutKeyPtr(&list, Code("abcd"), typeChar, "b", 1), errAEWrongDataType);
}

TEST(AEDescriptors, RecordsByKeyword)
{
    Desc record;
    // The third argument makes the difference: true creates a record, false a list.
    ASSERT_EQ(AECreateList(nullptr, 0, true, &record), noErr);
    EXPECT_EQ((*record).descriptorType, typeAERecord);
    EXPECT_TRUE(AECheckIsRecord(&record));
    ASSERT_EQ(AEPutKeyPtr(&record, Code("one "), typeChar, "1", 1), noErr);
    ASSERT_EQ(AEPutKeyPtr(&record, Code("two "), typeChar, "2", 1), noErr);
    // A keyword occurs once in a record, so this put changes the first item instead of adding a
    // third, and the count below stays 2.
    ASSERT_EQ(AEPutKeyPtr(&record, Code("one "), typeChar, "uno", 3), noErr); // replaces
    int32_t count = 0;
    ASSERT_EQ(AECountItems(&record, &count), noErr);
    EXPECT_EQ(count, 2);

    char text[8] = {};
    Size size = 0;
    ASSERT_EQ(AEGetKeyPtr(&record, Code("one "), typeChar, nullptr, text, sizeof text, &size), noErr);
    // The text has no terminator in the descriptor, so the string is built from the returned size.
    EXPECT_EQ(std::string(text, size), "uno");
    AEKeyword key = 0;
    // Records can be walked by index as well. The second item is still "two ", so replacing "one "
    // did not move it to the end.
    ASSERT_EQ(AEGetNthPtr(&record, 2, typeWildCard, &key, nullptr, text, sizeof text, &size), noErr);
    EXPECT_EQ(key, Code("two "));
    EXPECT_EQ(AEGetKeyPtr(&record, Code("none"), typeChar, nullptr, text, sizeof text, &size), errAEDescNotFound);
    EXPECT_EQ(AEDeleteKeyDesc(&record, Code("two ")), noErr);
    // The first deletion took the item, so the same keyword is now unknown.
    EXPECT_EQ(AEDeleteKeyDesc(&record, Code("two ")), errAEDescNotFound);

    // A record coerced to another type keeps its items.
    Desc retyped;
    // The result goes to a separate descriptor, so the source stays a typeAERecord and is used
    // again below.
    ASSERT_EQ(AECoerceDesc(&record, typeObjectSpecifier, &retyped), noErr);
    EXPECT_EQ((*retyped).descriptorType, typeObjectSpecifier);
    EXPECT_TRUE(AECheckIsRecord(&retyped));
    EXPECT_EQ(AEGetKeyPtr(&retyped, Code("one "), typeChar, nullptr, text, sizeof text, &size), noErr);
    Desc back, refused;
    EXPECT_EQ(AECoerceDesc(&retyped, typeAERecord, &back), noErr);
    // Dropping the keywords to make a list is not offered as a coercion, although the way back to
    // typeAERecord is.
    EXPECT_EQ(AECoerceDesc(&record, typeAEList, &refused), errAECoercionFail);
}

TEST(AEDescriptors, CoercionsOfScalarsAndText)
{
    // One row of the table: input type and bytes, wanted type, wanted status and, where the status
    // is noErr, the wanted bytes. The expected bytes of a failing row are not looked at.
    struct Case {
        DescType from;
        std::vector<uint8_t> data;
        DescType to;
        OSErr status;
        std::vector<uint8_t> expected;
    };
    // Copies the number in the byte order of the host, which is how descriptors hold it in memory.
    // Big-endian order belongs to the flattened form alone.
    auto u32 = [](uint32_t v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto i16 = [](int16_t v) {
        std::vector<uint8_t> b(2);
        std::memcpy(b.data(), &v, 2);
        return b;
    };
    // Two bytes for each UTF-16 unit in host order, with no terminator.
    auto utf16 = [](std::u16string s) {
        std::vector<uint8_t> b(s.size() * 2);
        std::memcpy(b.data(), s.data(), b.size());
        return b;
    };
    // Only 0 and 1 become booleans, so 7 is refused, as is any enumerated code here but 'true' and
    // 'fals'. Widening keeps the sign: -5 goes from FFFB to FFFFFFFB. Narrowing checks the range:
    // 40000 is above 32767. Text is Mac Roman, where 8E is the accented e, U+00E9. Data of the
    // wrong length gives errAECoercionFail, except for application parameters, which report
    // errAECorruptData.
    const Case cases[] = {
        {typeType, u32(Code("abcd")), typeEnumerated, noErr, u32(Code("abcd"))},
        {typeEnumerated, u32(Code("abcd")), typeApplSignature, noErr, u32(Code("abcd"))},
        {typeApplSignature, u32(Code("MACS")), typeKeyword, noErr, u32(Code("MACS"))},
        {typeType, {1, 2, 3}, typeEnumerated, errAECoercionFail, {}},
        {typeTrue, {}, typeBoolean, noErr, {1}},
        {typeFalse, {}, typeBoolean, noErr, {0}},
        {typeEnumerated, u32(Code("true")), typeBoolean, noErr, {1}},
        {typeEnumerated, u32(Code("fals")), typeBoolean, noErr, {0}},
        {typeEnumerated, u32(Code("yes ")), typeBoolean, errAECoercionFail, {}},
        {typeSInt32, u32(1), typeBoolean, noErr, {1}},
        {typeSInt16, i16(0), typeBoolean, noErr, {0}},
        {typeSInt16, i16(7), typeBoolean, errAECoercionFail, {}},
        {typeBoolean, {1}, typeSInt16, noErr, i16(1)},
        {typeSInt16, i16(-5), typeSInt32, noErr, u32(static_cast<uint32_t>(-5))},
        {typeSInt32, u32(40000), typeSInt16, errAECoercionFail, {}},
        {typeChar, {'C', 'a', 'f', 0x8E}, typeUnicodeText, noErr, utf16(u"Caf\u00E9")},
        {typeUnicodeText, utf16(u"Caf\u00E9"), typeChar, noErr, {'C', 'a', 'f', 0x8E}},
        {typeChar, {}, typeUnicodeText, noErr, {}},
        {typeNull, {}, typeChar, errAECoercionFail, {}},
        {typeChar, {'x'}, typeProcessSerialNumber, errAECoercionFail, {}},
        {typeFSS, {1, 2}, typeAlias, errAECoercionFail, {}},
        {typeAlias, {1, 2, 3}, typeFSRef, errAECoercionFail, {}},
        {typeAppParameters, {1, 2, 3}, typeAppleEvent, errAECorruptData, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.from << " -> " << c.to);
        Desc out;
        // Rows without data may pass a null pointer here, together with size 0.
        OSErr err = AECoercePtr(c.from, c.data.data(), static_cast<Size>(c.data.size()), c.to, &out);
        EXPECT_EQ(err, c.status);
        if (err == noErr) {
            EXPECT_EQ((*out).descriptorType, c.to);
            EXPECT_EQ(DataOf(*out), c.expected);
        } else {
            // A failed coercion must not hand back a handle.
            EXPECT_EQ((*out).dataHandle, nullptr);
        }
    }
    // Coercing in place replaces the descriptor; a failure keeps it.
    Desc inPlace;
    const OSType code = Code("abcd");
    ASSERT_EQ(AECreateDesc(typeType, &code, 4, &inPlace), noErr);
    // Source and result are the same descriptor, so the old data may be released only after the
    // new data has been made from it.
    ASSERT_EQ(AECoerceDesc(&inPlace, typeEnumerated, &inPlace), noErr);
    EXPECT_EQ((*inPlace).descriptorType, typeEnumerated);
    EXPECT_EQ(AECoerceDesc(&inPlace, typeFSS, &inPlace), errAECoercionFail);
    EXPECT_EQ((*inPlace).descriptorType, typeEnumerated);
    // Duplicating onto itself has the same hazard: clearing the target first would lose the four
    // bytes checked next.
    EXPECT_EQ(AEDuplicateDesc(&inPlace, &inPlace), noErr);
    EXPECT_EQ(AEGetDescDataSize(&inPlace), 4);

    // Identity and the wild card copy; a plain descriptor becomes a one-item list.
    Desc same, list;
    const ProcessSerialNumber psn = {5, 6};
    ASSERT_EQ(AECoercePtr(typeProcessSerialNumber, &psn, sizeof psn, typeProcessSerialNumber, &same), noErr);
    // The two 32-bit halves of the serial number, copied unchanged.
    EXPECT_EQ(AEGetDescDataSize(&same), 8);
    ASSERT_EQ(AECoercePtr(typeChar, "a", 1, typeAEList, &list), noErr);
    int32_t count = 0;
    EXPECT_EQ(AECountItems(&list, &count), noErr);
    EXPECT_EQ(count, 1);
}

TEST(AEDescriptors, FileCoercionsRoundTrip)
{
    TempDir dir;
    const fs::path file = dir / "song.mp3";
    std::ofstream(file) << "x";
    const FSSpec spec = SpecOf(file);
    FSRef ref;
    // This reference, taken directly from the file system, is what the one resolved through the
    // alias is compared with below.
    ASSERT_EQ(FSpMakeFSRef(&spec, &ref), noErr);

    Desc alias, fromAlias, specBack, fromRef;
    ASSERT_EQ(AECoercePtr(typeFSS, &spec, sizeof spec, typeAlias, &alias), noErr);
    EXPECT_GT(AEGetDescDataSize(&alias), 0);
    // An alias has to be resolved to the file again, so this step needs the file to exist still.
    ASSERT_EQ(AECoerceDesc(&alias, typeFSRef, &fromAlias), noErr);
    FSRef resolved;
    ASSERT_EQ(AEGetDescData(&fromAlias, &resolved, sizeof resolved), noErr);
    EXPECT_EQ(FSCompareFSRefs(&ref, &resolved), noErr);
    ASSERT_EQ(AECoerceDesc(&alias, typeFSS, &specBack), noErr);
    FSSpec back;
    ASSERT_EQ(AEGetDescData(&specBack, &back, sizeof back), noErr);
    // Every byte has to match, not just the name. SpecOf starts from a zeroed FSSpec, so no stray
    // bytes take part in the comparison.
    EXPECT_EQ(std::memcmp(&back, &spec, sizeof spec), 0);
    ASSERT_EQ(AECoercePtr(typeFSRef, &ref, sizeof ref, typeAlias, &fromRef), noErr);

    // The item is gone: coercing to a reference reports it.
    fs::remove(file);
    Desc gone;
    // The spec was made while the file existed and is still well formed, so the failure comes from
    // the missing file and not from bad data. For the alias below, any error will do.
    EXPECT_EQ(AECoercePtr(typeFSS, &spec, sizeof spec, typeFSRef, &gone), fnfErr);
    EXPECT_NE(AECoerceDesc(&alias, typeFSS, &gone), noErr);
}

// ---------------------------------------------------------------------------------------
// Events

TEST(AEEvents, AttributesAndParameters)
{
    Desc event;
    const OSType sig = Code("KRVN");
    // An address by signature is enough to build the event, as nothing is sent in this test.
    ASSERT_EQ(MakeEvent(Code("abcd"), Code("efgh"), typeApplSignature, &sig, 4, &event), noErr);
    EXPECT_EQ((*event).descriptorType, typeAppleEvent);
    AEEventClass cls = 0;
    AEEventID id = 0;
    EXPECT_EQ(AEGetAttributePtr(&event, keyEventClassAttr, typeType, nullptr, &cls, 4, nullptr), noErr);
    EXPECT_EQ(AEGetAttributePtr(&event, keyEventIDAttr, typeType, nullptr, &id, 4, nullptr), noErr);
    EXPECT_EQ(cls, Code("abcd"));
    EXPECT_EQ(id, Code("efgh"));
    Desc address;
    ASSERT_EQ(AEGetAttributeDesc(&event, keyAddressAttr, typeWildCard, &address), noErr);
    EXPECT_EQ((*address).descriptorType, typeApplSignature);
    int16_t rtid = 0;
    // Starts at -1 so that reading 0 proves the attribute was found and copied.
    int32_t tran = -1;
    EXPECT_EQ(AEGetAttributePtr(&event, keyReturnIDAttr, typeSInt16, nullptr, &rtid, 2, nullptr), noErr);
    EXPECT_EQ(AEGetAttributePtr(&event, keyTransactionIDAttr, typeSInt32, nullptr, &tran, 4, nullptr), noErr);
    // The generated return ID has to differ both from 0 and from the constant that asked for
    // generating one.
    EXPECT_NE(rtid, 0);
    EXPECT_NE(rtid, kAutoGenerateReturnID);
    EXPECT_EQ(tran, 0);
    // The sender's address is absent from an event that was only built. The handler tests find it
    // once the event has been sent.
    EXPECT_EQ(AEGetAttributePtr(&event, keyOriginalAddressAttr, typeWildCard, nullptr, nullptr, 0, nullptr),
              errAEDescNotFound);

    Desc second;
    ASSERT_EQ(MakeEvent(Code("abcd"), Code("efgh"), typeApplSignature, &sig, 4, &second), noErr);
    int16_t rtid2 = 0;
    AEGetAttributePtr(&second, keyReturnIDAttr, typeSInt16, nullptr, &rtid2, 2, nullptr);
    // Two events with the same class, ID and address still get different return IDs, so replies
    // could be told apart.
    EXPECT_NE(rtid, rtid2);

    ASSERT_EQ(AEPutParamPtr(&event, keyDirectObject, typeChar, "abc", 3), noErr);
    Size size = 0;
    DescType type = 0;
    EXPECT_EQ(AESizeOfParam(&event, keyDirectObject, &type, &size), noErr);
    EXPECT_EQ(type, typeChar);
    EXPECT_EQ(size, 3);
    int32_t count = 0;
    // Only parameters are counted; the class, ID, address and other attributes do not show up
    // here.
    EXPECT_EQ(AECountItems(&event, &count), noErr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(AEDeleteParam(&event, keyDirectObject), noErr);
    EXPECT_EQ(AEGetParamPtr(&event, keyDirectObject, typeChar, nullptr, nullptr, 0, nullptr), errAEDescNotFound);

    Desc record;
    ASSERT_EQ(AECreateList(nullptr, 0, true, &record), noErr);
    // A record looks much like an event but has no attributes, so both putting and getting one are
    // refused.
    EXPECT_EQ(AEPutAttributePtr(&record, keyTimeoutAttr, typeSInt32, &tran, 4), errAENotAppleEvent);
    EXPECT_EQ(AEGetAttributePtr(&record, keyEventClassAttr, typeType, nullptr, &cls, 4, nullptr), errAENotAppleEvent);
    // This attribute is worked out from which parameters were read, as the next test shows, so it
    // cannot be put.
    EXPECT_EQ(AEPutAttributePtr(&event, keyMissedKeywordAttr, typeKeyword, &cls, 4), paramErr);
}

TEST(AEEvents, MissedKeywordTracksWhatWasRead)
{
    Desc event;
    ASSERT_EQ(MakeSelfEvent(Code("test"), Code("miss"), &event), noErr);
    // An event without parameters has nothing that could be missed.
    EXPECT_EQ(AEGetAttributePtr(&event, keyMissedKeywordAttr, typeWildCard, nullptr, nullptr, 0, nullptr),
              errAEDescNotFound);
    ASSERT_EQ(AEPutParamPtr(&event, keyDirectObject, typeChar, "a", 1), noErr);
    ASSERT_EQ(AEPutParamPtr(&event, Code("extr"), typeChar, "b", 1), noErr);
    AEKeyword missed = 0;
    DescType type = 0;
    // Both parameters are unread at this point, and the one that was put first is reported.
    ASSERT_EQ(AEGetAttributePtr(&event, keyMissedKeywordAttr, typeWildCard, &type, &missed, 4, nullptr), noErr);
    EXPECT_EQ(type, typeKeyword);
    EXPECT_EQ(missed, keyDirectObject);
    char c;
    // A successful read is what marks the parameter, so the next question names 'extr' instead.
    ASSERT_EQ(AEGetParamPtr(&event, keyDirectObject, typeChar, nullptr, &c, 1, nullptr), noErr);
    ASSERT_EQ(AEGetAttributePtr(&event, keyMissedKeywordAttr, typeWildCard, nullptr, &missed, 4, nullptr), noErr);
    EXPECT_EQ(missed, Code("extr"));
    // Listing the parameter as optional excuses it.
    const AEKeyword optional = Code("extr");
    // The optional keywords travel as a list of typeKeyword items stored in one attribute.
    Desc list;
    ASSERT_EQ(AECreateList(nullptr, 0, false, &list), noErr);
    ASSERT_EQ(AEPutPtr(&list, 0, typeKeyword, &optional, 4), noErr);
    ASSERT_EQ(AEPutAttributeDesc(&event, keyOptionalKeywordAttr, &list), noErr);
    EXPECT_EQ(AEGetAttributePtr(&event, keyMissedKeywordAttr, typeWildCard, nullptr, &missed, 4, nullptr),
              errAEDescNotFound);
    // Putting a parameter again makes it unread.
    ASSERT_EQ(AEPutParamPtr(&event, keyDirectObject, typeChar, "z", 1), noErr);
    // 'extr' has not been read either but is still excused by the list, so the direct object is
    // the keyword reported.
    ASSERT_EQ(AEGetAttributePtr(&event, keyMissedKeywordAttr, typeWildCard, nullptr, &missed, 4, nullptr), noErr);
    EXPECT_EQ(missed, keyDirectObject);
}

TEST(AEEvents, ObjectSpecifierDisposesInputsWhenAsked)
{
    // The container stays a null descriptor, which places the property directly in the
    // application.
    Desc container, keyData, spec;
    const DescType property = Code("pvis");
    ASSERT_EQ(AECreateDesc(typeType, &property, 4, &keyData), noErr);
    // The true argument passes ownership of the container and the key data to the call. The
    // specifier has to hold its own copy, because keyData is empty afterwards.
    ASSERT_EQ(CreateObjSpecifier(cProperty, &container, formPropertyID, &keyData, true, &spec), noErr);
    EXPECT_EQ((*keyData).dataHandle, nullptr);
    EXPECT_EQ((*spec).descriptorType, typeObjectSpecifier);
    DescType want = 0, form = 0, seld = 0;
    EXPECT_EQ(AEGetKeyPtr(&spec, keyAEDesiredClass, typeType, nullptr, &want, 4, nullptr), noErr);
    EXPECT_EQ(AEGetKeyPtr(&spec, keyAEKeyForm, typeEnumerated, nullptr, &form, 4, nullptr), noErr);
    EXPECT_EQ(AEGetKeyPtr(&spec, keyAEKeyData, typeType, nullptr, &seld, 4, nullptr), noErr);
    DescType fromType = 0;
    // A null container is stored as an item of type typeNull and not left out, so its key is
    // found.
    EXPECT_EQ(AESizeOfKeyDesc(&spec, keyAEContainer, &fromType, nullptr), noErr);
    EXPECT_EQ(want, cProperty);
    EXPECT_EQ(form, formPropertyID);
    EXPECT_EQ(seld, property);
    EXPECT_EQ(fromType, typeNull);

    // Missing output: the inputs are still disposed.
    Desc k2, c2;
    ASSERT_EQ(AECreateDesc(typeType, &property, 4, &k2), noErr);
    // With the flag set the caller does not clean up after a failure either, so the inputs have to
    // go even on paramErr.
    EXPECT_EQ(CreateObjSpecifier(cProperty, &c2, formPropertyID, &k2, true, nullptr), paramErr);
    EXPECT_EQ((*k2).dataHandle, nullptr);
}

// ---------------------------------------------------------------------------------------
// Flattened form

namespace
{

// An event with nested lists and records and the common scalar types.
void BuildNestedEvent(AEDesc* event)
{
    // ASSERT returns from this helper only, so after a failure the calling test goes on with
    // whatever has been built. The descriptors made here are disposed on return, while the event
    // keeps what was put into it.
    ASSERT_EQ(MakeSelfEvent(Code("test"), Code("flat"), event), noErr);
    Desc inner, record;
    ASSERT_EQ(AECreateList(nullptr, 0, false, &inner), noErr);
    // -2 checks that the sign survives, and 70000 does not fit in 16 bits, so a shortened number
    // would show.
    for (int32_t v : {1, -2, 70000})
        ASSERT_EQ(AEPutPtr(&inner, 0, typeSInt32, &v, 4), noErr);
    ASSERT_EQ(AECreateList(nullptr, 0, true, &record), noErr);
    ASSERT_EQ(AEPutKeyDesc(&record, Code("list"), &inner), noErr);
    const std::u16string text = u"na\u00EFve";
    // Sizes are in bytes, twice the number of UTF-16 units.
    ASSERT_EQ(AEPutKeyPtr(&record, Code("text"), typeUnicodeText, text.data(), static_cast<Size>(text.size() * 2)),
              noErr);
    ASSERT_EQ(AEPutParamDesc(event, keyDirectObject, &record), noErr);
    const OSType extra = 2;
    ASSERT_EQ(AEPutParamPtr(event, keyAEOpenParameters, typeApplSignature, &extra, 4), noErr);
    // A parameter without data has to survive flattening as well, so one of type typeNull goes in.
    ASSERT_EQ(AEPutParamPtr(event, Code("null"), typeNull, nullptr, 0), noErr);
}

} // namespace

TEST(AEFlattened, RoundTripKeepsEverything)
{
    // Compares flattened bytes rather than descriptors, since equal events hold different handles.
    Desc event, back;
    BuildNestedEvent(&event);
    // In the bytes, a parameter is its keyword, its type, a form byte (0 for plain data), a
    // four-byte length and the data. The pattern searched for below is thus 'prms', 'sign', 0,
    // length 4 and the value 2.
    const std::vector<uint8_t> flat = FlattenOf(*event);
    ASSERT_EQ(AEUnflattenDesc(flat.data(), static_cast<Size>(flat.size()), &back), noErr);
    EXPECT_EQ((*back).descriptorType, typeAppleEvent);
    EXPECT_EQ(FlattenOf(*back), flat);

    // Codes and numbers travel big-endian: 'prms' as 'sign' holds 00 00 00 02.
    EXPECT_TRUE(Contains(flat, {'p', 'r', 'm', 's', 's', 'i', 'g', 'n', 0, 0, 0, 0, 4, 0, 0, 0, 2}));
    // Reading back turns the big-endian bytes into a host number again, so 2 comes out on either
    // byte order.
    OSType extra = 0;
    ASSERT_EQ(AEGetParamPtr(&back, keyAEOpenParameters, typeApplSignature, nullptr, &extra, 4, nullptr), noErr);
    EXPECT_EQ(extra, 2u);
    Desc record, inner;
    ASSERT_EQ(AEGetParamDesc(&back, keyDirectObject, typeAERecord, &record), noErr);
    ASSERT_EQ(AEGetKeyDesc(&record, Code("list"), typeAEList, &inner), noErr);
    int32_t value = 0;
    ASSERT_EQ(AEGetNthPtr(&inner, 3, typeSInt32, nullptr, nullptr, &value, 4, nullptr), noErr);
    EXPECT_EQ(value, 70000);
    char16_t text[8] = {};
    Size size = 0;
    ASSERT_EQ(AEGetKeyPtr(&record, Code("text"), typeUnicodeText, nullptr, text, sizeof text, &size), noErr);
    // The size is returned in bytes, so half of it is the number of units.
    EXPECT_EQ(std::u16string(text, size / 2), u"na\u00EFve");

    // The data of a container is its flattened form, and AECreateDesc reads it back.
    EXPECT_EQ(DataOf(*event), flat);
    Desc fromData;
    ASSERT_EQ(AECreateDesc(typeAppleEvent, flat.data(), static_cast<Size>(flat.size()), &fromData), noErr);
    EXPECT_EQ(FlattenOf(*fromData), flat);
    // The flattened bytes carry their own type, and it has to agree with the one asked for: an
    // event is not accepted as a list.
    EXPECT_EQ(AECreateDesc(typeAEList, flat.data(), static_cast<Size>(flat.size()), &fromData), errAECorruptData);

    Size needed = 0;
    // A call without a buffer fails, but still reports the length needed, so a caller can use it
    // to size the buffer.
    EXPECT_EQ(AEFlattenDesc(&event, nullptr, 0, &needed), paramErr);
    EXPECT_EQ(static_cast<size_t>(needed), flat.size());
}

TEST(AEFlattened, MalformedInputIsRefusedWithoutCrashing)
{
    Desc event;
    BuildNestedEvent(&event);
    const std::vector<uint8_t> flat = FlattenOf(*event);
    // Every truncation.
    for (size_t n = 0; n < flat.size(); ++n) {
        Desc out;
        // The lengths run from 0 to one byte short of the whole, so a cut falls inside every field
        // once, and none of the shortened forms may pass for a complete one.
        EXPECT_EQ(AEUnflattenDesc(flat.data(), static_cast<Size>(n), &out), errAECorruptData) << n;
        EXPECT_EQ((*out).dataHandle, nullptr);
    }
    // Every single byte changed: refused or read, never past the buffer (the sanitizer
    // build watches the reads).
    for (size_t i = 0; i < flat.size(); ++i)
        for (uint8_t x : {0x01, 0x80, 0xFF}) {
            // Starts again from the good bytes, so exactly one byte differs in each try.
            std::vector<uint8_t> bad = flat;
            // The three masks flip the lowest bit, the highest bit or all eight. None of them is
            // zero, so the byte really changes.
            bad[i] ^= x;
            Desc out;
            const OSStatus err = AEUnflattenDesc(bad.data(), static_cast<Size>(bad.size()), &out);
            // Success is allowed, because a changed byte inside a text or number just gives
            // another valid event. What matters is that no other status and no crash comes out.
            EXPECT_TRUE(err == noErr || err == errAECorruptData || err == errAENewerVersion) << i << " " << err;
        }
    // Trailing bytes, a wrong mark, a newer version.
    std::vector<uint8_t> longer = flat;
    // The extra byte follows a complete event, so the reader also has to check that it used up the
    // whole input.
    longer.push_back(0);
    Desc out;
    EXPECT_EQ(AEUnflattenDesc(longer.data(), static_cast<Size>(longer.size()), &out), errAECorruptData);
    std::vector<uint8_t> newer = flat;
    // Bytes 4 to 7 are the big-endian version after the four-byte mark, so this changes version 1
    // into 2.
    newer[7] = 2;
    EXPECT_EQ(AEUnflattenDesc(newer.data(), static_cast<Size>(newer.size()), &out), errAENewerVersion);
    // A null pointer and a negative size are wrong arguments and give paramErr, unlike bad
    // contents.
    EXPECT_EQ(AEUnflattenDesc(nullptr, 10, &out), paramErr);
    EXPECT_EQ(AEUnflattenDesc(flat.data(), -1, &out), paramErr);
}

// Builds flattened bytes by hand to reach sizes and depths that AEFlattenDesc would hardly
// produce. After the header, each item is a type, a form byte and a 32-bit number: the data length
// for form 0, the item count for form 1.
TEST(AEFlattened, CountsAndNestingAreBounded)
{
    // The four-byte mark followed by the version, 1, in big-endian order.
    auto header = [] { return std::vector<uint8_t>{'K', 'v', 'A', 'E', 0, 0, 0, 1}; };
    // Appends the highest byte first with shifts of 24, 16, 8 and 0, so 0x7FFFFFFF becomes 7F FF
    // FF FF.
    auto be32 = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<uint8_t>(v >> s));
    };
    // A list that claims four billion items in a few bytes.
    std::vector<uint8_t> huge = header();
    be32(huge, typeAEList);
    huge.push_back(1);
    // No item follows, so the count must be held against the bytes that are left before memory is
    // set aside for it.
    be32(huge, 0xFFFFFFFF);
    Desc out;
    EXPECT_EQ(AEUnflattenDesc(huge.data(), static_cast<Size>(huge.size()), &out), errAECorruptData);
    // A plain item whose size runs past the end.
    std::vector<uint8_t> longData = header();
    be32(longData, typeChar);
    longData.push_back(0);
    // One data byte follows. The length is the largest signed 32-bit number, so adding it to a
    // 32-bit position would overflow; the check has to allow for that.
    be32(longData, 0x7FFFFFFF);
    longData.push_back('x');
    EXPECT_EQ(AEUnflattenDesc(longData.data(), static_cast<Size>(longData.size()), &out), errAECorruptData);
    // An unknown form byte.
    std::vector<uint8_t> form = header();
    be32(form, typeChar);
    form.push_back(9);
    // The length is valid and there is no data, which leaves the form byte 9 as the only thing
    // wrong.
    be32(form, 0);
    EXPECT_EQ(AEUnflattenDesc(form.data(), static_cast<Size>(form.size()), &out), errAECorruptData);

    // Lists nested as deep as allowed read; one level more is refused.
    auto nested = [&](uint32_t levels) {
        // Each level is a list with one item, and the innermost item is an empty text. A level
        // takes 9 bytes and so does the text, so two levels give 8 + 18 + 9 = 35 bytes.
        std::vector<uint8_t> b = header();
        for (uint32_t i = 0; i < levels; ++i) {
            be32(b, typeAEList);
            b.push_back(1);
            be32(b, 1);
        }
        be32(b, typeChar);
        b.push_back(0);
        be32(b, 0);
        return b;
    };
    const std::vector<uint8_t> deepest = nested(kAEMaxFlattenedDepth);
    EXPECT_EQ(AEUnflattenDesc(deepest.data(), static_cast<Size>(deepest.size()), &out), noErr);
    // The result is used again for the calls below, so the tree that was read has to be released
    // first.
    AEDisposeDesc(&out);
    const std::vector<uint8_t> tooDeep = nested(kAEMaxFlattenedDepth + 1);
    EXPECT_EQ(AEUnflattenDesc(tooDeep.data(), static_cast<Size>(tooDeep.size()), &out), errAECorruptData);
    // About 900,000 bytes of well-formed nesting. The reader has to stop at the limit, since
    // recursing through all levels could exhaust the stack.
    const std::vector<uint8_t> wayTooDeep = nested(100000);
    EXPECT_EQ(AEUnflattenDesc(wayTooDeep.data(), static_cast<Size>(wayTooDeep.size()), &out), errAECorruptData);
}

TEST(AEFlattened, ApplicationParametersCarryTheEvent)
{
    Desc event, params, back;
    BuildNestedEvent(&event);
    ASSERT_EQ(AECoerceDesc(&event, typeAppParameters, &params), noErr);
    const std::vector<uint8_t> data = DataOf(*params);
    ASSERT_GT(data.size(), kAppParametersHeaderSize);
    AppParameters header;
    // Copied out because the bytes of the vector need not be aligned for the struct.
    std::memcpy(&header, data.data(), kAppParametersHeaderSize);
    EXPECT_EQ(header.theMsgEvent.what, kHighLevelEvent);
    // The message field of the event record carries the class of the Apple event.
    EXPECT_EQ(header.theMsgEvent.message, Code("test"));
    // The length covers only the bytes behind the header, not the header itself.
    EXPECT_EQ(header.messageLength, data.size() - kAppParametersHeaderSize);

    ASSERT_EQ(AECoerceDesc(&params, typeAppleEvent, &back), noErr);
    EXPECT_EQ(FlattenOf(*back), FlattenOf(*event));

    // A message length beyond the block is refused.
    std::vector<uint8_t> bad = data;
    // One byte more than the block holds, with everything else left valid, so only the length
    // check can refuse it.
    header.messageLength += 1;
    std::memcpy(bad.data(), &header, kAppParametersHeaderSize);
    Desc refused;
    EXPECT_EQ(AECoercePtr(typeAppParameters, bad.data(), static_cast<Size>(bad.size()), typeAppleEvent, &refused),
              errAECorruptData);
    // Plain descriptors do not become application parameters.
    EXPECT_EQ(AECoercePtr(typeChar, "a", 1, typeAppParameters, &refused), errAECoercionFail);
}

// ---------------------------------------------------------------------------------------
// Handlers and sending

TEST(AEHandlers, InstallGetRemoveAndWildCards)
{
    // Declared outside the block because the handlers keep pointers to them. The handlers are
    // removed at the closing brace, while these are still alive.
    Seen exact, anyID, anyClass;
    {
        // Three entries that overlap: one exact, one for any ID of class 'test' and one for any
        // class with ID 'othr'.
        InstalledHandler h1(Code("test"), Code("exac"), RecordingHandler, &exact);
        InstalledHandler h2(Code("test"), typeWildCard, RecordingHandler, &anyID);
        InstalledHandler h3(typeWildCard, Code("othr"), RecordingHandler, &anyClass);

        AEEventHandlerUPP handler = nullptr;
        SRefCon refcon = nullptr;
        ASSERT_EQ(AEGetEventHandler(Code("test"), Code("exac"), &handler, &refcon, false), noErr);
        EXPECT_EQ(handler, RecordingHandler);
        EXPECT_EQ(refcon, &exact);
        // The two tables are separate, so an entry of the application does not show when the
        // system table is asked.
        EXPECT_EQ(AEGetEventHandler(Code("test"), Code("exac"), &handler, &refcon, true), errAEHandlerNotFound);

        // 'exac' has to go to the exact entry although the wild card for the class fits as well.
        // Had it gone to both, the count for anyID would be 2 after the second round.
        for (auto [id, seen] : {std::pair{Code("exac"), &exact}, {Code("else"), &anyID}}) {
            Desc event;
            ASSERT_EQ(MakeSelfEvent(Code("test"), id, &event), noErr);
            EXPECT_EQ(AESend(&event, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
                      noErr);
            EXPECT_EQ(seen->calls, 1);
        }
        Desc event;
        // No entry exists for class 'oops', so the ID alone finds the handler with the wild-card
        // class.
        ASSERT_EQ(MakeSelfEvent(Code("oops"), Code("othr"), &event), noErr);
        EXPECT_EQ(AESend(&event, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), noErr);
        EXPECT_EQ(anyClass.calls, 1);
        // Null stands for whatever handler is installed. The destructor of h1 later tries to
        // remove the entry again and ignores the failure.
        EXPECT_EQ(AERemoveEventHandler(Code("test"), Code("exac"), AEEventHandlerUPP(nullptr), false), noErr);
        EXPECT_EQ(AERemoveEventHandler(Code("test"), Code("exac"), RecordingHandler, false), errAEHandlerNotFound);
    }
    // The system table is searched after the application's.
    Seen sys;
    // The last argument puts the entry in the system table. None of the application's entries fits
    // this event, so the search goes on to it.
    InstalledHandler h(Code("test"), Code("sysh"), RecordingHandler, &sys, true);
    Desc event;
    ASSERT_EQ(MakeSelfEvent(Code("test"), Code("sysh"), &event), noErr);
    EXPECT_EQ(AESend(&event, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), noErr);
    EXPECT_EQ(sys.calls, 1);
    EXPECT_EQ(AEInstallEventHandler(Code("test"), Code("null"), nullptr, nullptr, false), paramErr);
}

TEST(AESending, ToSelfRunsTheHandlerWithAReply)
{
    Seen seen;
    InstalledHandler h(Code("test"), Code("self"), RecordingHandler, &seen);
    // The real serial number is needed because the handler sees that one as the sender, even when
    // the event was addressed with kCurrentProcess.
    ProcessSerialNumber self;
    ASSERT_EQ(GetCurrentProcess(&self), noErr);

    // Addressed by {0, 2} and by our own serial number.
    for (const ProcessSerialNumber& psn : {ProcessSerialNumber{0, kCurrentProcess}, self}) {
        Desc event, reply;
        ASSERT_EQ(MakeEvent(Code("test"), Code("self"), typeProcessSerialNumber, &psn, sizeof psn, &event), noErr);
        const int32_t value = 21;
        ASSERT_EQ(AEPutParamPtr(&event, keyDirectObject, typeSInt32, &value, 4), noErr);
        // Waiting for a reply is what makes the handler receive a real event to put its answer in.
        ASSERT_EQ(AESend(&event, &reply, kAEWaitReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), noErr);
        EXPECT_EQ(seen.direct, 21);
        EXPECT_EQ(seen.fromStatus, noErr);
        EXPECT_EQ(seen.from.highLongOfPSN, self.highLongOfPSN);
        EXPECT_EQ(seen.from.lowLongOfPSN, self.lowLongOfPSN);
        EXPECT_EQ(seen.replyType, typeAppleEvent);
        int32_t answer = 0;
        // The handler doubles 21, and the 42 travels back in the direct object of the reply.
        ASSERT_EQ(AEGetParamPtr(&reply, keyDirectObject, typeSInt32, nullptr, &answer, 4, nullptr), noErr);
        EXPECT_EQ(answer, 42);
        AEEventID id = 0;
        EXPECT_EQ(AEGetAttributePtr(&reply, keyEventIDAttr, typeType, nullptr, &id, 4, nullptr), noErr);
        EXPECT_EQ(id, kAEAnswer);
        // The sender's event is not marked as read by the handler.
        EXPECT_EQ(AEGetAttributePtr(&event, keyMissedKeywordAttr, typeWildCard, nullptr, nullptr, 0, nullptr), noErr);
    }
    // One call for each of the two addresses, so neither event was delivered twice.
    EXPECT_EQ(seen.calls, 2);

    // Without a reply the handler sees the null descriptor.
    Desc event, reply;
    ASSERT_EQ(MakeSelfEvent(Code("test"), Code("self"), &event), noErr);
    // The descriptor is passed for the reply, but the send mode decides, so it stays null.
    ASSERT_EQ(AESend(&event, &reply, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), noErr);
    EXPECT_EQ(seen.replyType, typeNull);
    EXPECT_EQ((*reply).descriptorType, typeNull);

    // A failing handler: its status comes back and is in the reply.
    seen.result = -5555;
    // The same event is sent again; the earlier send neither used it up nor disposed it.
    ASSERT_EQ(AESend(&event, &reply, kAEWaitReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), -5555);
    int32_t errn = 0;
    // RecordingHandler writes only the direct object, so the error number was added on the sending
    // side.
    ASSERT_EQ(AEGetParamPtr(&reply, keyErrorNumber, typeSInt32, nullptr, &errn, 4, nullptr), noErr);
    EXPECT_EQ(errn, -5555);
}

namespace
{

// A plain counter because a transport, unlike a handler, gets no refcon. Tests reset it before
// use.
int gTransportCalls = 0;
// Stands in for an application reached by signature. It echoes the first three bytes of the direct
// object and fails for "bad", after it has already written to the reply, so a test can see what
// becomes of that reply.
OSStatus RecordingTransport(const AppleEvent* event, AppleEvent* reply, AESendMode, int32_t)
{
    ++gTransportCalls;
    // Four zeroed bytes with at most three filled, so the text stays terminated.
    char text[4] = {};
    AEGetParamPtr(event, keyDirectObject, typeChar, nullptr, text, 3, nullptr);
    // The pointer is tested because a transport may be called without a reply.
    if (reply)
        AEPutParamPtr(reply, keyDirectObject, typeChar, text, 3);
    return std::string(text) == "bad" ? errAEEventNotHandled : noErr;
}

} // namespace

TEST(AESending, AddressesThatReachNobody)
{
    // Separates three kinds of failure: an address that makes no sense gives
    // errAEUnknownAddressType, a valid one without a process gives procNotFound, and our own
    // process without a handler gives errAEEventNotHandled.
    Desc event;
    // No address at all, a null address, a malformed one.
    ASSERT_EQ(AECreateAppleEvent(Code("test"), Code("none"), nullptr, kAutoGenerateReturnID, 0, &event), noErr);
    EXPECT_EQ(AESend(&event, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
              errAEUnknownAddressType);
    Desc nullAddress, nullEvent, shortPsn;
    ASSERT_EQ(AECreateDesc(typeNull, nullptr, 0, &nullAddress), noErr);
    ASSERT_EQ(AECreateAppleEvent(Code("test"), Code("none"), &nullAddress, kAutoGenerateReturnID, 0, &nullEvent),
              noErr);
    EXPECT_EQ(AESend(&nullEvent, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
              errAEUnknownAddressType);
    // Four bytes where a process serial number has eight. Building the event works, and the
    // address is judged when sending.
    ASSERT_EQ(MakeEvent(Code("test"), Code("none"), typeProcessSerialNumber, "1234", 4, &shortPsn), noErr);
    EXPECT_EQ(AESend(&shortPsn, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
              errAEUnknownAddressType);

    // A signature nobody runs, a serial number of no process, no handler for our own event.
    const OSType nobody = Code("Zq9!");
    Desc toNobody, toGone, unhandled;
    ASSERT_EQ(MakeEvent(Code("test"), Code("none"), typeApplSignature, &nobody, 4, &toNobody), noErr);
    EXPECT_EQ(AESend(&toNobody, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
              procNotFound);
    const ProcessSerialNumber gone = {0x7FFFFFF0, 1};
    ASSERT_EQ(MakeEvent(Code("test"), Code("none"), typeProcessSerialNumber, &gone, sizeof gone, &toGone), noErr);
    EXPECT_EQ(AESend(&toGone, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
              procNotFound);
    // No handler is left for this class and ID, because the wrappers of the other tests removed
    // theirs, wild cards included.
    ASSERT_EQ(MakeSelfEvent(Code("test"), Code("unhd"), &unhandled), noErr);
    EXPECT_EQ(AESend(&unhandled, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
              errAEEventNotHandled);

    // Bad send modes and non-events.
    EXPECT_EQ(AESend(&unhandled, nullptr, 0, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
              errAEUnknownSendMode);
    EXPECT_EQ(AESend(&nullAddress, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
              errAENotAppleEvent);
    EXPECT_EQ(AESend(nullptr, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), paramErr);
}

TEST(AESending, SignatureTransportsCarryTheirEvents)
{
    const OSType sig = Code("Tq7#");
    // The signature needs no running program as long as a transport is registered for it.
    AESetTransportForSignature(sig, RecordingTransport);
    gTransportCalls = 0;
    Desc event, reply;
    ASSERT_EQ(MakeEvent(Code("test"), Code("trsp"), typeApplSignature, &sig, 4, &event), noErr);
    ASSERT_EQ(AEPutParamPtr(&event, keyDirectObject, typeChar, "abc", 3), noErr);
    ASSERT_EQ(AESend(&event, &reply, kAEWaitReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), noErr);
    char text[4] = {};
    ASSERT_EQ(AEGetParamPtr(&reply, keyDirectObject, typeChar, nullptr, text, 3, nullptr), noErr);
    EXPECT_EQ(std::string(text), "abc");
    // Replaces the direct object in the same event, so the second send differs only in its text.
    ASSERT_EQ(AEPutParamPtr(&event, keyDirectObject, typeChar, "bad", 3), noErr);
    // Releases the first reply, since the variable is about to take a second result.
    AEDisposeDesc(&reply);
    EXPECT_EQ(AESend(&event, &reply, kAEWaitReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
              errAEEventNotHandled);
    // The transport had put its text in the reply before it failed, yet the sender gets none of
    // it.
    EXPECT_EQ((*reply).descriptorType, typeNull);
    EXPECT_EQ(gTransportCalls, 2);
    // Null takes the transport away again. The signature is then looked up among running programs
    // and nobody is found, and the count of 2 shows the transport was not called.
    AESetTransportForSignature(sig, nullptr);
    EXPECT_EQ(AESend(&event, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
              procNotFound);
    EXPECT_EQ(gTransportCalls, 2);
}

TEST(AESending, OtherProcessesGetQuitButNoDocuments)
{
    TempDir dir;
    const fs::path doc = dir / "doc.txt";
    std::ofstream(doc) << "x";
    // A program that knows nothing of Apple events and keeps running long enough to be sent three
    // of them. The list ends with a null pointer.
    const char* argv[] = {"/bin/sleep", "60", nullptr};
    ProcessSerialNumber child;
    ASSERT_EQ(SpawnProcess(argv, &child), noErr);

    // A program that is not ours does not get documents (it might run them).
    Desc odoc, quit;
    ASSERT_EQ(MakeEvent(kCoreEventClass, kAEOpenDocuments, typeProcessSerialNumber, &child, sizeof child, &odoc),
              noErr);
    const FSSpec spec = SpecOf(doc);
    ASSERT_EQ(AEPutParamPtr(&odoc, keyDirectObject, typeFSS, &spec, sizeof spec), noErr);
    // The refusal must leave the child running, because two more events are sent to it.
    EXPECT_EQ(AESend(&odoc, nullptr, kAENoReply, kAENormalPriority, kNoTimeOut, nullptr, nullptr),
              errAEEventNotHandled);
    // Other events have no equivalent; quit ends it.
    Desc other;
    ASSERT_EQ(MakeEvent(kAECoreSuite, kAEGetData, typeProcessSerialNumber, &child, sizeof child, &other), noErr);
    EXPECT_EQ(AESend(&other, nullptr, kAENoReply, kAENormalPriority, kNoTimeOut, nullptr, nullptr),
              errAEEventNotHandled);
    ASSERT_EQ(MakeEvent(kCoreEventClass, kAEQuitApplication, typeProcessSerialNumber, &child, sizeof child, &quit),
              noErr);
    // Quit is carried out even though the child has no handler for it, and the wait below confirms
    // that the process is gone.
    EXPECT_EQ(AESend(&quit, nullptr, kAENoReply, kAENormalPriority, kNoTimeOut, nullptr, nullptr), noErr);
    EXPECT_EQ(WaitForProcessExit(&child, 20000), noErr);
}

// ---------------------------------------------------------------------------------------
// User interaction

TEST(AEInteraction, NotificationNeedsAService)
{
    // The first byte is the length, 5, followed by the letters.
    Str255 message = {5, 'H', 'e', 'l', 'l', 'o'};
    NMRec request = {};
    request.nmMark = 1;
    request.nmStr = message;
    {
        // Lives only in this block, so its effect ends before the private bus is set up.
        NoSessionBus noBus;
        EXPECT_EQ(AEInteractWithUser(kNoTimeOut, &request, nullptr), errAENoUserInteraction);
    }
    // Declared ahead of the service, so it is destroyed after it and the bus outlasts its client.
    PrivateSessionBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "dbus-run-session is not available";
    // A bus without a notification service.
    EXPECT_EQ(AEInteractWithUser(kNoTimeOut, &request, nullptr), errAENoUserInteraction);
    // A service that takes the call (and answers with an error: Notify is unknown to it).
    TempDir dir;
    // Owns the name of the notification service, so the call now has a receiver. What it receives
    // is written to the log read below.
    FakeBusService service(bus.address(), kNotificationsBusName, dir / "log");
    ASSERT_TRUE(service.ok());
    // An answering service that fails gives errAEEventNotHandled, which keeps it apart from the
    // case without any service.
    EXPECT_EQ(AEInteractWithUser(600, &request, nullptr), errAEEventNotHandled);
    const auto lines = service.LogLines();
    ASSERT_FALSE(lines.empty());
    // The method name followed by its D-Bus signature: text, unsigned number, three texts, an
    // array of texts, a dictionary and a signed number. Notification servers expect exactly these
    // argument types.
    EXPECT_EQ(lines[0], "org.freedesktop.Notifications.Notify susssasa{sv}i");
}

// ---------------------------------------------------------------------------------------
// Launching

namespace
{

LaunchParamBlockRec gLaunched;
std::vector<uint8_t> gLaunchedParameters;
// Keeps a copy of the block a launch was asked for and reports success. Pointers inside the copy
// still belong to the caller, so the parameter bytes are copied separately while they can be read.
OSErr RecordingLaunch(LaunchPBPtr params)
{
    gLaunched = *params;
    // Emptied first, so a launch without parameters does not show those of an earlier one.
    gLaunchedParameters.clear();
    if (params->launchAppParameters) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(params->launchAppParameters);
        // The message length leaves the header out, so both are added to get the full size.
        gLaunchedParameters.assign(p, p + kAppParametersHeaderSize + params->launchAppParameters->messageLength);
    }
    return noErr;
}

// Waits for a file a started program writes (it renames it into place when complete).
std::string WaitForFile(const fs::path& path)
{
    // At most 2000 waits of 10 ms, about 20 seconds. If the file does not appear, the open below
    // fails and an empty string is returned, which the caller's comparison reports.
    for (int i = 0; i < 2000 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program that writes its arguments, one a line, beside itself in "<name>.out".
fs::path MakeArgumentWriter(const fs::path& dir, const std::string& name)
{
    const fs::path program = dir / name;
    // The output goes to a temporary name and is then moved, so whoever waits for "<name>.out"
    // cannot read half of it. Quoting "$@" keeps an argument with spaces on one line.
    std::ofstream(program) << "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                              "mv \"$0.tmp\" \"$0.out\"\n";
    // A new file is not executable by default, so without this the launch would be refused.
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

} // namespace

TEST(AELaunch, StartsTheProgramWithTheDocumentsOfTheEvent)
{
    TempDir dir;
    const fs::path program = MakeArgumentWriter(dir.path(), "writer");
    // The space in the first name shows that a path stays one argument, and putting "b side"
    // before "a" shows that the order of the event is kept and not sorted.
    const fs::path docA = dir / "b side.mp3", docB = dir / "a.mp3";
    std::ofstream(docA) << "x";
    std::ofstream(docB) << "y";
    const FSSpec app = SpecOf(program);

    // An open-documents event with two aliases and 'prms', as application parameters.
    Desc event, list, params;
    // The event is never sent. It only carries the documents and the extra value to the launch, so
    // its address does not matter.
    ASSERT_EQ(MakeSelfEvent(kCoreEventClass, kAEOpenDocuments, &event), noErr);
    ASSERT_EQ(AECreateList(nullptr, 0, false, &list), noErr);
    for (const fs::path& doc : {docA, docB}) {
        const FSSpec spec = SpecOf(doc);
        Desc alias;
        ASSERT_EQ(AECoercePtr(typeFSS, &spec, sizeof spec, typeAlias, &alias), noErr);
        ASSERT_EQ(AEPutDesc(&list, 0, &alias), noErr);
    }
    ASSERT_EQ(AEPutParamDesc(&event, keyDirectObject, &list), noErr);
    // Arrives as eight upper-case hexadecimal digits with leading zeros:
    // --open-parameters=0000002A.
    const OSType extra = 0x0000002A;
    ASSERT_EQ(AEPutParamPtr(&event, keyAEOpenParameters, typeApplSignature, &extra, 4), noErr);
    ASSERT_EQ(AECoerceDesc(&event, typeAppParameters, &params), noErr);
    Handle h = NewHandle(AEGetDescDataSize(&params));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(AEGetDescData(&params, *h, GetHandleSize(h)), noErr);

    // A copy that is not const, because the launch block takes a plain pointer to the spec.
    FSSpec appSpec = app;
    LaunchParamBlockRec launch = {};
    launch.launchBlockID = extendedBlock;
    launch.launchEPBLength = extendedBlockLen;
    launch.launchControlFlags = launchContinue | launchNoFileFlags | launchDontSwitch;
    launch.launchAppSpec = &appSpec;
    // Points straight into the handle's block, so the handle must be neither resized nor disposed
    // while this launch block is in use.
    launch.launchAppParameters = reinterpret_cast<AppParametersPtr>(*h);
    ASSERT_EQ(LaunchApplication(&launch), noErr);
    // The launch fills in the serial number of the new process, which was zero before.
    EXPECT_NE(launch.launchProcessSN.highLongOfPSN, 0u);
    // The extra value comes first, followed by the documents in list order, one on each line.
    EXPECT_EQ(WaitForFile(dir / "writer.out"),
              "--open-parameters=0000002A\n" + docA.string() + "\n" + docB.string() + "\n");

    // A block whose message claims more than the handle holds is refused.
    AppParameters header;
    std::memcpy(&header, *h, kAppParametersHeaderSize);
    // Raises only the length and leaves the block as it is, so the message seems to run 16 bytes
    // past the end of the handle.
    header.messageLength += 16;
    std::memcpy(*h, &header, kAppParametersHeaderSize);
    EXPECT_EQ(LaunchApplication(&launch), errAECorruptData);
    DisposeHandle(h);
}

TEST(AELaunch, RefusesWhatCannotBeStarted)
{
    TempDir dir;
    const fs::path plain = dir / "plain";
    std::ofstream(plain) << "data";
    // The execute permission is left out, so this is an ordinary document and not a program.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        OSErr status;
    };
    // Both items exist, so their status is paramErr and not the fnfErr of a missing file.
    for (const Case& c : {Case{plain, paramErr}, Case{dir / "folder", paramErr}}) {
        FSSpec spec = SpecOf(c.path);
        LaunchParamBlockRec launch = {};
        launch.launchAppSpec = &spec;
        EXPECT_EQ(LaunchApplication(&launch), c.status) << c.path;
    }
    // A program file that does not exist.
    const std::string missingPath = (dir / "nothing-here").string();
    // SpecOf cannot be used here, since it expects the item to exist.
    std::vector<unsigned char> name(missingPath.size() + 1);
    name[0] = static_cast<unsigned char>(missingPath.size());
    std::memcpy(name.data() + 1, missingPath.data(), missingPath.size());
    FSSpec missing = {};
    // The status reports the missing file, yet the spec is filled in and can be given to the
    // launch, which has to find out by itself.
    ASSERT_EQ(FSMakeFSSpec(0, 0, name.data(), &missing), fnfErr);
    LaunchParamBlockRec launch = {};
    launch.launchAppSpec = &missing;
    EXPECT_EQ(LaunchApplication(&launch), fnfErr);
    EXPECT_EQ(LaunchApplication(nullptr), paramErr);

    // The test hook sees the block instead of a start.
    LaunchApplicationSetHookForTesting(RecordingLaunch);
    // The block still names the missing program, so the noErr below can only come from the hook.
    launch.launchControlFlags = launchDontSwitch;
    EXPECT_EQ(LaunchApplication(&launch), noErr);
    EXPECT_EQ(gLaunched.launchControlFlags, launchDontSwitch);
    // Null brings back real launches. A hook left in place would swallow those of later tests.
    LaunchApplicationSetHookForTesting(nullptr);
}
