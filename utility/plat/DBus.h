// The one D-Bus client of the system: method calls on the user's session bus, built on
// sd-bus. Every layer that talks to a desktop service (the file manager's
// org.freedesktop.FileManager1, org.freedesktop.Notifications, MPRIS2 music players) goes
// through these few calls; nothing else opens a bus connection.
//
// Each thread keeps one connection to the session bus, opened on first use and opened
// again when the bus address in the environment (DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus) changes, when the process has forked, or when the bus went away.
// All calls are thread-safe.
//
// Statuses:
//   noErr                    the call was answered (or, without a reply, sent)
//   procNotFound (-600)      no session bus, or nobody owns (and the bus cannot start) the
//                            destination name
//   errAETimeout (-1712)     no answer within the time-out
//   paramErr (-50)           a missing or malformed argument (bad name, path or value), or
//                            the service refused the arguments (InvalidArgs)
//   errAEEventNotHandled (-1708)  the service answered with any other error (unknown
//                            method, interface or object, failure, access denied)
//   memFullErr (-108)        out of memory
//   a positive errno         any other failure of the connection
#pragma once

#include "utility/plat/Status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane
{

// One argument or result value, typed as D-Bus types it.
struct DBusValue {
    enum Type : char {
        kByte = 'y',
        kBoolean = 'b',
        kInt16 = 'n',
        kUInt16 = 'q',
        kInt32 = 'i',
        kUInt32 = 'u',
        kInt64 = 'x',
        kUInt64 = 't',
        kDouble = 'd',
        kString = 's',
        kObjectPath = 'o',
        kSignature = 'g',
        kArray = 'a',   // items, all of elementSignature
        kDict = 'e',    // keys[i] -> items[i]; sent as a{sv}, each value wrapped in a variant
        kStruct = 'r',  // items in order
        kVariant = 'v', // items[0]
    };

    Type type = kString;
    std::string text;   // strings, object paths, signatures
    int64_t number = 0; // every integer type and booleans (kUInt64 holds the bits)
    double real = 0;    // kDouble
    std::vector<DBusValue> items;
    std::vector<std::string> keys; // kDict
    std::string elementSignature;  // kArray: the element type, needed for an empty array

    static DBusValue String(std::string s);
    static DBusValue ObjectPath(std::string path);
    static DBusValue Boolean(bool b);
    static DBusValue Byte(uint8_t v);
    static DBusValue Int32(int32_t v);
    static DBusValue UInt32(uint32_t v);
    static DBusValue Int64(int64_t v);
    static DBusValue UInt64(uint64_t v);
    static DBusValue Double(double v);
    static DBusValue StringArray(const std::vector<std::string>& strings);
    // An array of values of one type: elementSignature is their D-Bus signature ("s", "o",
    // "a{sv}", ...).
    static DBusValue Array(std::string elementSignature, std::vector<DBusValue> elements);
    // A string-keyed dictionary sent as a{sv}. Values of any type; keys and values pair up.
    static DBusValue Dict(std::vector<std::string> keys, std::vector<DBusValue> values);
    static DBusValue Struct(std::vector<DBusValue> fields);
    static DBusValue Variant(DBusValue content);

    // The value's D-Bus signature ("s", "as", "a{sv}", "(ox)", ...).
    std::string Signature() const;
    // A variant's content (through any depth of variants); other values themselves.
    const DBusValue& Unwrapped() const;
    // A dictionary's value for key, or NULL.
    const DBusValue* Find(const std::string& key) const;
    // The strings of an array of strings or object paths (other values give none).
    std::vector<std::string> Strings() const;
};

struct DBusCallOptions {
    // Time-out for the answer; 0 or less means the bus default (25 seconds).
    int32_t timeoutMilliseconds = 0;
    // Send without asking for an answer: success means the message left; errors of the
    // service are not seen.
    bool noReply = false;
    // Let the bus start an activatable service that owns no connection yet.
    bool autoStart = true;
};

// Calls interfaceName.member on objectPath of the service destination with args.
// reply (may be NULL) receives the values of the answer; errorName (may be NULL) the
// D-Bus error name when the call fails (empty otherwise), errorMessage its text.
OSStatus DBusCallMethod(const char* destination, const char* objectPath, const char* interfaceName, const char* member,
                        const std::vector<DBusValue>& args, const DBusCallOptions& options,
                        std::vector<DBusValue>* reply, std::string* errorName = nullptr,
                        std::string* errorMessage = nullptr);

// Whether a connection owns the bus name now (no activation). procNotFound without a bus.
OSStatus DBusNameHasOwner(const char* name, bool* hasOwner);

// The process ID of the connection that owns name: procNotFound without a bus or without
// an owner.
OSStatus DBusGetNameOwnerProcessID(const char* name, int32_t* pid);

// True when a session bus can be reached.
bool DBusSessionBusAvailable();

// Closes this thread's connection (the next call opens a new one).
void DBusCloseThreadConnection();

// A watch on one signal of the system bus, on a connection of its own (the system services'
// notices, such as logind's sleep and wake). The owner waits for Fd() to become readable, then
// calls Process(), which hands the arguments of each matching signal to the callback on the
// caller's thread.
class DBusSignalWatch
{
  public:
    using Callback = std::function<void(const std::vector<DBusValue>& arguments)>;

    // Null, with the status in *status (procNotFound without a system bus), when the watch cannot
    // be set up. sender, objectPath and interfaceName may be NULL (any).
    static std::unique_ptr<DBusSignalWatch> OpenSystemBus(const char* sender, const char* objectPath,
                                                          const char* interfaceName, const char* member,
                                                          Callback callback, OSStatus* status);
    ~DBusSignalWatch();
    DBusSignalWatch(const DBusSignalWatch&) = delete;
    DBusSignalWatch& operator=(const DBusSignalWatch&) = delete;

    int Fd() const;
    // Handles every message waiting on the connection.
    void Process();

  private:
    struct State;
    explicit DBusSignalWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace korvane
