/*
 * Exercises D-Bus method calls, value conversion, name-owner queries and signal watching, and
 * checks the status, error name and values that come back. Call fixes the service, path and
 * interface, so a test gives just a member, arguments and options. Tests that need a fake service
 * start a private bus first and then the service on its address. The service logs the calls it
 * receives, and some tests read that log to learn what was really sent. Locals are destroyed in
 * reverse order, so the service goes before its bus.
 */
#include "utility/plat/DBus.h"

#include "support/Fixtures.h"
#include "support/SessionBus.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using korvane::DBusCallMethod;
using korvane::DBusCallOptions;
using korvane::DBusValue;
using korvane::test::FakeBusService;
using korvane::test::NoSessionBus;
using korvane::test::PrivateSessionBus;
using korvane::test::TempDir;

namespace
{

const char* kService = "org.korvane.TestService";
const char* kPath = "/org/korvane/Test";
const char* kInterface = "org.korvane.Test";

// GTEST_SKIP returns from the enclosing function, so this has to be expanded directly in a test
// body, where it ends the whole test even from an inner block. It also declares the bus variable
// in the caller's scope, and the caller's semicolon closes the skip message.
#define START_PRIVATE_BUS(bus)                                                                                         \
    PrivateSessionBus bus;                                                                                             \
    if (!bus.ok())                                                                                                     \
    GTEST_SKIP() << "dbus-run-session is not available"

OSStatus Call(const char* member, const std::vector<DBusValue>& args, std::vector<DBusValue>* reply,
              std::string* errorName = nullptr, DBusCallOptions options = DBusCallOptions())
{
    return DBusCallMethod(kService, kPath, kInterface, member, args, options, reply, errorName);
}

} // namespace

TEST(DBusValue, SignaturesAndAccessors)
{
    // Containers nest: an array of a{sv} gives aa{sv}, and the dict reports a{sv} although its
    // value was passed as a plain Int32.
    struct Case {
        DBusValue value;
        const char* signature;
    } cases[] = {
        {DBusValue::String("x"), "s"},
        {DBusValue::ObjectPath("/a"), "o"},
        {DBusValue::Boolean(true), "b"},
        {DBusValue::Byte(1), "y"},
        {DBusValue::Int32(-1), "i"},
        {DBusValue::UInt32(1), "u"},
        {DBusValue::Int64(-1), "x"},
        {DBusValue::UInt64(1), "t"},
        {DBusValue::Double(0.5), "d"},
        {DBusValue::StringArray({}), "as"},
        {DBusValue::Array("a{sv}", {}), "aa{sv}"},
        {DBusValue::Dict({"k"}, {DBusValue::Int32(1)}), "a{sv}"},
        {DBusValue::Struct({DBusValue::ObjectPath("/t"), DBusValue::Int64(5)}), "(ox)"},
        {DBusValue::Variant(DBusValue::String("v")), "v"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.Signature(), c.signature);

    // One value is already a variant and the other is plain. Unwrapped has to reach the inner
    // value in both.
    DBusValue dict = DBusValue::Dict({"a", "b"}, {DBusValue::Variant(DBusValue::String("one")), DBusValue::Int32(2)});
    ASSERT_NE(dict.Find("a"), nullptr);
    EXPECT_EQ(dict.Find("a")->Unwrapped().text, "one");
    EXPECT_EQ(dict.Find("b")->Unwrapped().number, 2);
    EXPECT_EQ(dict.Find("c"), nullptr);
    EXPECT_EQ(DBusValue::String("s").Find("s"), nullptr);
    EXPECT_EQ(DBusValue::StringArray({"x", "y"}).Strings(), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(DBusValue::String("x").Strings().empty());
}

TEST(DBus, WithoutSessionBusEveryCallGivesProcNotFound)
{
    NoSessionBus noBus;
    std::vector<DBusValue> reply;
    std::string errorName;
    EXPECT_EQ(Call("Echo", {DBusValue::String("x")}, &reply, &errorName), procNotFound);
    EXPECT_TRUE(reply.empty());
    // Both outputs start with values a failed call must not leave: true has to become false, and
    // the 1 below has to become 0. A caller that ignores the status then sees no owner and no
    // process.
    bool owner = true;
    EXPECT_EQ(korvane::DBusNameHasOwner(kService, &owner), procNotFound);
    EXPECT_FALSE(owner);
    int32_t pid = 1;
    EXPECT_EQ(korvane::DBusGetNameOwnerProcessID(kService, &pid), procNotFound);
    EXPECT_EQ(pid, 0);
    EXPECT_FALSE(korvane::DBusSessionBusAvailable());
}

TEST(DBus, MalformedNamesAreRefusedBeforeAnythingIsSent)
{
    NoSessionBus noBus; // paramErr, not procNotFound: the names are checked first
    DBusCallOptions options;
    // Each row has one bad part and is otherwise well formed, so a wrong status can be traced to
    // that part: no dot in a bus or interface name, a missing leading slash or an extra trailing
    // one in a path, a dot in a member, or a null pointer.
    struct Case {
        const char* destination;
        const char* path;
        const char* interface;
        const char* member;
    } cases[] = {
        {nullptr, kPath, kInterface, "Echo"},       {"no dots", kPath, kInterface, "Echo"},
        {kService, "relative", kInterface, "Echo"}, {kService, "/trailing/", kInterface, "Echo"},
        {kService, kPath, "nodots", "Echo"},        {kService, kPath, kInterface, "Bad.Member"},
        {kService, kPath, kInterface, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DBusCallMethod(c.destination, c.path, c.interface, c.member, {}, options, nullptr), paramErr)
            << (c.destination ? c.destination : "(null)") << " " << c.path;
    bool owner = false;
    EXPECT_EQ(korvane::DBusNameHasOwner("no dots", &owner), paramErr);
    EXPECT_EQ(korvane::DBusNameHasOwner(kService, nullptr), paramErr);
}

TEST(DBus, ValuesTravelToTheServiceAndBack)
{
    START_PRIVATE_BUS(bus);
    TempDir dir;
    FakeBusService service(bus.address(), kService, dir / "log");
    ASSERT_TRUE(service.ok());

    const uint64_t big = std::numeric_limits<uint64_t>::max();
    std::vector<DBusValue> args = {
        DBusValue::String("h\xC3\xA9llo"),
        DBusValue::StringArray({"a", "", "c"}),
        DBusValue::UInt32(0xFFFFFFFFu),
        DBusValue::Int32(-3),
        DBusValue::Boolean(true),
        DBusValue::Int64(std::numeric_limits<int64_t>::min()),
        DBusValue::UInt64(big),
        DBusValue::Double(2.5),
        DBusValue::Byte(0xFE),
        DBusValue::ObjectPath("/x/y"),
        DBusValue::Dict({"k", "n", "list"},
                        {DBusValue::String("v"), DBusValue::Int32(4), DBusValue::StringArray({"q"})}),
        DBusValue::Struct({DBusValue::Int32(7), DBusValue::String("seven")}),
        DBusValue::Array("a{sv}", {}),
        DBusValue::Variant(DBusValue::UInt32(9)),
    };
    std::vector<DBusValue> reply;
    std::string errorName;
    ASSERT_EQ(Call("Echo", args, &reply, &errorName), noErr) << errorName;
    EXPECT_TRUE(errorName.empty());
    ASSERT_EQ(reply.size(), args.size());
    for (size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(reply[i].Signature(), args[i].Signature()) << i;
    EXPECT_EQ(reply[0].text, "h\xC3\xA9llo");
    EXPECT_EQ(reply[1].Strings(), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(reply[2].number, 0xFFFFFFFFll);
    EXPECT_EQ(reply[3].number, -3);
    EXPECT_EQ(reply[4].number, 1);
    EXPECT_EQ(reply[5].number, std::numeric_limits<int64_t>::min());
    // The number field also holds signed values such as the Int64 minimum above, so the largest
    // UInt64 is compared after a cast back to unsigned, which restores all 64 bits.
    EXPECT_EQ(static_cast<uint64_t>(reply[6].number), big);
    EXPECT_EQ(reply[7].real, 2.5);
    EXPECT_EQ(reply[8].number, 0xFE);
    EXPECT_EQ(reply[9].text, "/x/y");
    ASSERT_NE(reply[10].Find("k"), nullptr);
    EXPECT_EQ(reply[10].Find("k")->Unwrapped().text, "v");
    EXPECT_EQ(reply[10].Find("n")->Unwrapped().number, 4);
    EXPECT_EQ(reply[10].Find("list")->Unwrapped().Strings(), (std::vector<std::string>{"q"}));
    ASSERT_EQ(reply[11].items.size(), 2u);
    EXPECT_EQ(reply[11].items[1].text, "seven");
    EXPECT_TRUE(reply[12].items.empty());
    // With no elements to inspect, the element type can come just from the signature that
    // travelled with the array.
    EXPECT_EQ(reply[12].elementSignature, "a{sv}");
    EXPECT_EQ(reply[13].Unwrapped().number, 9);
}

TEST(DBus, BadValuesAreRefusedAndNothingIsSent)
{
    START_PRIVATE_BUS(bus);
    TempDir dir;
    FakeBusService service(bus.address(), kService, dir / "log");
    ASSERT_TRUE(service.ok());
    DBusValue emptyVariant;
    emptyVariant.type = DBusValue::kVariant;
    // The explicit length of 10 keeps the NUL inside the string (3 + 1 + 6 characters). Without it
    // the string would end at "nul" and be a valid argument.
    std::vector<std::vector<DBusValue>> cases = {
        {DBusValue::String(std::string("nul\0inside", 10))},
        {DBusValue::ObjectPath("not/a/path")},
        {DBusValue::Array("s", {DBusValue::Int32(1)})}, // element of the wrong type
        {DBusValue::Array("", {})},
        {DBusValue::Dict({"a", "b"}, {DBusValue::Int32(1)})}, // keys and values do not pair up
        {DBusValue::Struct({})},
        {DBusValue::String("fine"), emptyVariant}, // a bad value after a good one
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<DBusValue> reply;
        EXPECT_EQ(Call("Echo", cases[i], &reply), paramErr) << i;
    }
    // A refused call must leave no trace, even where a good argument came before the bad one: the
    // whole message is dropped, not cut short.
    EXPECT_TRUE(service.LogLines().empty());
}

TEST(DBus, ServiceErrorsTimeOutsAndMissingServices)
{
    START_PRIVATE_BUS(bus);
    TempDir dir;
    FakeBusService service(bus.address(), kService, dir / "log");
    ASSERT_TRUE(service.ok());

    std::vector<DBusValue> reply;
    std::string errorName;
    EXPECT_EQ(Call("Fail", {}, &reply, &errorName), errAEEventNotHandled);
    EXPECT_EQ(errorName, "org.korvane.Test.Failed");

    EXPECT_EQ(Call("NoSuchMethod", {}, &reply, &errorName), errAEEventNotHandled);
    // Matches just the start of the name, since D-Bus has several errors that begin this way, such
    // as UnknownMethod and UnknownObject.
    EXPECT_NE(errorName.find("org.freedesktop.DBus.Error.Unknown"), std::string::npos) << errorName;

    DBusCallOptions shortWait;
    shortWait.timeoutMilliseconds = 50;
    EXPECT_EQ(Call("Hang", {}, &reply, &errorName, shortWait), errAETimeout);

    // Bypasses Call, which is tied to kService. This error comes from the bus and not from a
    // service, so the status is procNotFound instead of errAEEventNotHandled.
    EXPECT_EQ(
        DBusCallMethod("org.korvane.Nobody", kPath, kInterface, "Echo", {}, DBusCallOptions(), &reply, &errorName),
        procNotFound);
    EXPECT_EQ(errorName, "org.freedesktop.DBus.Error.ServiceUnknown");

    // The service still answers after all that.
    EXPECT_EQ(Call("Echo", {DBusValue::Int32(1)}, &reply), noErr);
    ASSERT_EQ(reply.size(), 1u);
}

TEST(DBus, NoReplyCallsAreSentInOrder)
{
    START_PRIVATE_BUS(bus);
    TempDir dir;
    FakeBusService service(bus.address(), kService, dir / "log");
    ASSERT_TRUE(service.ok());
    DBusCallOptions noReply;
    noReply.noReply = true;
    EXPECT_EQ(Call("Fail", {}, nullptr, nullptr, noReply), noErr); // the service's error is not seen
    EXPECT_EQ(Call("Echo", {DBusValue::String("first")}, nullptr, nullptr, noReply), noErr);
    std::vector<DBusValue> reply;
    // This call waits for its reply. The bus keeps the order of messages from one connection, so
    // once the reply is here the two earlier calls have reached the service and the log can be
    // read.
    ASSERT_EQ(Call("Echo", {DBusValue::String("second")}, &reply), noErr);
    std::vector<std::string> lines = service.LogLines();
    // A log line is interface, dot, member, blank and argument signature, so the call without
    // arguments ends in a blank.
    EXPECT_EQ(lines, (std::vector<std::string>{"org.korvane.Test.Fail ", "org.korvane.Test.Echo s",
                                               "org.korvane.Test.Echo s"}));
}

TEST(DBus, NameOwnersAndTheirProcesses)
{
    START_PRIVATE_BUS(bus);
    TempDir dir;
    FakeBusService service(bus.address(), kService, dir / "log");
    ASSERT_TRUE(service.ok());
    EXPECT_TRUE(korvane::DBusSessionBusAvailable());
    bool owner = false;
    EXPECT_EQ(korvane::DBusNameHasOwner(kService, &owner), noErr);
    EXPECT_TRUE(owner);
    // A name without an owner is a normal answer here, noErr with false, whereas the process
    // lookup below gives procNotFound because there is no process to return.
    EXPECT_EQ(korvane::DBusNameHasOwner("org.korvane.Nobody", &owner), noErr);
    EXPECT_FALSE(owner);
    int32_t pid = 0;
    EXPECT_EQ(korvane::DBusGetNameOwnerProcessID(kService, &pid), noErr);
    EXPECT_EQ(pid, service.pid());
    EXPECT_EQ(korvane::DBusGetNameOwnerProcessID("org.korvane.Nobody", &pid), procNotFound);
}

TEST(DBus, ConnectionsFollowTheBusAndEachThreadHasItsOwn)
{
    TempDir dir;
    {
        START_PRIVATE_BUS(first);
        FakeBusService service(first.address(), kService, dir / "log1");
        ASSERT_TRUE(service.ok());
        std::vector<DBusValue> reply;
        ASSERT_EQ(Call("Echo", {DBusValue::Int32(1)}, &reply), noErr);

        // Calls from other threads, at the same time as this one.
        std::vector<std::thread> threads;
        // Sized before the threads start, and each thread writes its own element, so no lock is
        // needed. The -1 makes a slot that was never filled fail the check.
        std::vector<OSStatus> results(4, -1);
        for (size_t t = 0; t < results.size(); ++t)
            threads.emplace_back([&results, t] {
                std::vector<DBusValue> r;
                results[t] = Call("Echo", {DBusValue::UInt32(static_cast<uint32_t>(t))}, &r);
                // Each thread sends its own index, so a reply meant for another thread shows up.
                // -2 tells a wrong reply from a failed call.
                if (results[t] == noErr && (r.size() != 1 || r[0].number != static_cast<int64_t>(t)))
                    results[t] = -2;
            });
        ASSERT_EQ(Call("Echo", {DBusValue::Int32(2)}, &reply), noErr);
        for (std::thread& t : threads)
            t.join();
        for (OSStatus s : results)
            EXPECT_EQ(s, noErr);

        // The bus goes away under the open connection: a clear status, then a new bus works.
        service.Stop();
        first.Stop();
        EXPECT_EQ(Call("Echo", {DBusValue::Int32(3)}, &reply), procNotFound);
    }
    START_PRIVATE_BUS(second);
    FakeBusService service(second.address(), kService, dir / "log2");
    ASSERT_TRUE(service.ok());
    std::vector<DBusValue> reply;
    // This thread has already used a connection to the first bus, which is gone, so the call
    // passes only if it connects to the new address.
    EXPECT_EQ(Call("Echo", {DBusValue::Int32(4)}, &reply), noErr);
}

TEST(DBus, SignalWatchOnTheSystemBusSeesOnlyItsSignal)
{
    {
        korvane::test::ScopedEnv noSystemBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/korvane-bus");
        OSStatus status = noErr;
        EXPECT_EQ(korvane::DBusSignalWatch::OpenSystemBus(nullptr, nullptr, nullptr, "Any", {}, &status), nullptr);
        EXPECT_EQ(status, procNotFound);
    }
    START_PRIVATE_BUS(bus);
    // The private bus plays the system bus. The variable has to be set before the watch is opened,
    // and it keeps the machine's own system bus out of the test.
    korvane::test::ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    std::vector<int64_t> seen;
    OSStatus status = -1;
    auto watch = korvane::DBusSignalWatch::OpenSystemBus(
        "org.korvane.Power", "/org/korvane/Power", "org.korvane.Power", "PrepareForSleep",
        [&](const std::vector<DBusValue>& arguments) {
            ASSERT_EQ(arguments.size(), 1u);
            seen.push_back(arguments[0].number);
        },
        &status);
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(status, noErr);

    // A service that owns the name sends the signal, another member and the signal again.
    sd_bus* sender = nullptr;
    // The address and the bus-client flag have to be set before sd_bus_start. The flag makes the
    // connection register with the bus, without which it could not request a name.
    ASSERT_GE(sd_bus_new(&sender), 0);
    ASSERT_GE(sd_bus_set_address(sender, bus.address().c_str()), 0);
    ASSERT_GE(sd_bus_set_bus_client(sender, 1), 0);
    ASSERT_GE(sd_bus_start(sender), 0);
    ASSERT_GE(sd_bus_request_name(sender, "org.korvane.Power", 0), 0);
    EXPECT_GE(sd_bus_emit_signal(sender, "/org/korvane/Power", "org.korvane.Power", "PrepareForSleep", "b", 1), 0);
    // Sent between the two wanted signals with the value 1: if it got through, seen would hold 1,
    // 1 and not 1, 0.
    EXPECT_GE(sd_bus_emit_signal(sender, "/org/korvane/Power", "org.korvane.Power", "Other", "b", 1), 0);
    EXPECT_GE(sd_bus_emit_signal(sender, "/org/korvane/Power", "org.korvane.Power", "PrepareForSleep", "b", 0), 0);
    sd_bus_flush(sender);

    // Waits about two seconds at most (200 rounds of 10 ms) and leaves as soon as two signals are
    // in.
    for (int i = 0; i < 200 && seen.size() < 2; ++i) {
        pollfd fd = {watch->Fd(), POLLIN, 0};
        poll(&fd, 1, 10);
        watch->Process();
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 0}));
    sd_bus_flush_close_unref(sender);
}
