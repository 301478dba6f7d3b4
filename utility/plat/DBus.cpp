// The session-bus client over sd-bus.
#include "utility/plat/DBus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

// libsystemd is loaded when the first bus call needs it, not when the program starts: most runs
// of the command line never speak to a bus, and its start-up would otherwise pay for loading and
// relocating libsystemd and the libraries it brings. The calls below go through these pointers.
#define KORVANE_SD_BUS_FUNCTIONS(X)                                                                                    \
    X(sd_bus_call)                                                                                                     \
    X(sd_bus_error_free)                                                                                               \
    X(sd_bus_flush)                                                                                                    \
    X(sd_bus_flush_close_unref)                                                                                        \
    X(sd_bus_get_fd)                                                                                                   \
    X(sd_bus_interface_name_is_valid)                                                                                  \
    X(sd_bus_is_open)                                                                                                  \
    X(sd_bus_match_signal)                                                                                             \
    X(sd_bus_member_name_is_valid)                                                                                     \
    X(sd_bus_message_append_basic)                                                                                     \
    X(sd_bus_message_at_end)                                                                                           \
    X(sd_bus_message_close_container)                                                                                  \
    X(sd_bus_message_enter_container)                                                                                  \
    X(sd_bus_message_exit_container)                                                                                   \
    X(sd_bus_message_new_method_call)                                                                                  \
    X(sd_bus_message_open_container)                                                                                   \
    X(sd_bus_message_peek_type)                                                                                        \
    X(sd_bus_message_read_basic)                                                                                       \
    X(sd_bus_message_set_auto_start)                                                                                   \
    X(sd_bus_message_set_expect_reply)                                                                                 \
    X(sd_bus_message_unref)                                                                                            \
    X(sd_bus_object_path_is_valid)                                                                                     \
    X(sd_bus_open_system)                                                                                              \
    X(sd_bus_open_user)                                                                                                \
    X(sd_bus_process)                                                                                                  \
    X(sd_bus_send)                                                                                                     \
    X(sd_bus_service_name_is_valid)                                                                                    \
    X(sd_bus_slot_unref)                                                                                               \
    X(sd_bus_unref)

namespace
{

// One pointer per name in the list, each with the type sd-bus.h declares for it. decltype does not
// evaluate its operand, so the structure takes the signatures from the header without making the
// program refer to the library's symbols. A name in the list that the header does not declare
// fails to compile.
struct SdBusFunctions {
#define KORVANE_SD_BUS_POINTER(name) decltype(&::name) name = nullptr;
    KORVANE_SD_BUS_FUNCTIONS(KORVANE_SD_BUS_POINTER)
#undef KORVANE_SD_BUS_POINTER
};

// The functions, or null when the library or one of them cannot be loaded (then no bus can be
// reached). Loaded once, by whichever thread asks first.
const SdBusFunctions* LoadSdBus()
{
    // The static is set once, with a null result kept as well: after a failed load, later calls
    // get null again without another dlopen.
    static const SdBusFunctions* const functions = []() -> const SdBusFunctions* {
        // RTLD_NOW resolves the library's own symbols here, so an unresolvable one shows up as a
        // null handle instead of in the middle of a later call. The handle is not closed after a
        // successful load, because the stored pointers lead into the library for the rest of the
        // run.
        void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        // Static because its address is handed out and must outlive the lambda. It may be partly
        // filled when a symbol is missing, but then null is returned and nobody sees it.
        static SdBusFunctions loaded;
#define KORVANE_SD_BUS_LOAD(name)                                                                                      \
    loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                          \
    if (!loaded.name)                                                                                                  \
        return nullptr;
        KORVANE_SD_BUS_FUNCTIONS(KORVANE_SD_BUS_LOAD)
#undef KORVANE_SD_BUS_LOAD
        return &loaded;
    }();
    return functions;
}

// Only called once LoadSdBus has succeeded: every entry point below checks it first.
const SdBusFunctions& SdBus()
{
    return *LoadSdBus();
}

} // namespace

// From here on a plain call such as sd_bus_flush(bus) becomes SdBus().sd_bus_flush(bus). The name
// inside the expansion is not expanded again, since a macro does not recurse into itself. A newly
// used sd-bus function needs both an entry in the list above and a line here; with no line here
// the call would refer to the library directly and need it at link time.
#define sd_bus_call(...) SdBus().sd_bus_call(__VA_ARGS__)
#define sd_bus_error_free(...) SdBus().sd_bus_error_free(__VA_ARGS__)
#define sd_bus_flush(...) SdBus().sd_bus_flush(__VA_ARGS__)
#define sd_bus_flush_close_unref(...) SdBus().sd_bus_flush_close_unref(__VA_ARGS__)
#define sd_bus_get_fd(...) SdBus().sd_bus_get_fd(__VA_ARGS__)
#define sd_bus_interface_name_is_valid(...) SdBus().sd_bus_interface_name_is_valid(__VA_ARGS__)
#define sd_bus_is_open(...) SdBus().sd_bus_is_open(__VA_ARGS__)
#define sd_bus_match_signal(...) SdBus().sd_bus_match_signal(__VA_ARGS__)
#define sd_bus_member_name_is_valid(...) SdBus().sd_bus_member_name_is_valid(__VA_ARGS__)
#define sd_bus_message_append_basic(...) SdBus().sd_bus_message_append_basic(__VA_ARGS__)
#define sd_bus_message_at_end(...) SdBus().sd_bus_message_at_end(__VA_ARGS__)
#define sd_bus_message_close_container(...) SdBus().sd_bus_message_close_container(__VA_ARGS__)
#define sd_bus_message_enter_container(...) SdBus().sd_bus_message_enter_container(__VA_ARGS__)
#define sd_bus_message_exit_container(...) SdBus().sd_bus_message_exit_container(__VA_ARGS__)
#define sd_bus_message_new_method_call(...) SdBus().sd_bus_message_new_method_call(__VA_ARGS__)
#define sd_bus_message_open_container(...) SdBus().sd_bus_message_open_container(__VA_ARGS__)
#define sd_bus_message_peek_type(...) SdBus().sd_bus_message_peek_type(__VA_ARGS__)
#define sd_bus_message_read_basic(...) SdBus().sd_bus_message_read_basic(__VA_ARGS__)
#define sd_bus_message_set_auto_start(...) SdBus().sd_bus_message_set_auto_start(__VA_ARGS__)
#define sd_bus_message_set_expect_reply(...) SdBus().sd_bus_message_set_expect_reply(__VA_ARGS__)
#define sd_bus_message_unref(...) SdBus().sd_bus_message_unref(__VA_ARGS__)
#define sd_bus_object_path_is_valid(...) SdBus().sd_bus_object_path_is_valid(__VA_ARGS__)
#define sd_bus_open_system(...) SdBus().sd_bus_open_system(__VA_ARGS__)
#define sd_bus_open_user(...) SdBus().sd_bus_open_user(__VA_ARGS__)
#define sd_bus_process(...) SdBus().sd_bus_process(__VA_ARGS__)
#define sd_bus_send(...) SdBus().sd_bus_send(__VA_ARGS__)
#define sd_bus_service_name_is_valid(...) SdBus().sd_bus_service_name_is_valid(__VA_ARGS__)
#define sd_bus_slot_unref(...) SdBus().sd_bus_slot_unref(__VA_ARGS__)
#define sd_bus_unref(...) SdBus().sd_bus_unref(__VA_ARGS__)

namespace korvane
{

// ---------------------------------------------------------------------------------------
// Values

DBusValue DBusValue::String(std::string s)
{
    // The text is taken as it is. A NUL inside it is refused later, when AppendValue writes the
    // value into a message.
    DBusValue v;
    v.type = kString;
    v.text = std::move(s);
    return v;
}

DBusValue DBusValue::ObjectPath(std::string path)
{
    // The path's syntax is not checked here; AppendValue tests it and turns a malformed one into
    // -EINVAL, which the caller of DBusCallMethod sees as paramErr.
    DBusValue v;
    v.type = kObjectPath;
    v.text = std::move(path);
    return v;
}

DBusValue DBusValue::Boolean(bool b)
{
    DBusValue v;
    v.type = kBoolean;
    v.number = b ? 1 : 0;
    return v;
}

DBusValue DBusValue::Byte(uint8_t b)
{
    DBusValue v;
    v.type = kByte;
    v.number = b;
    return v;
}

DBusValue DBusValue::Int32(int32_t n)
{
    DBusValue v;
    v.type = kInt32;
    v.number = n;
    return v;
}

DBusValue DBusValue::UInt32(uint32_t n)
{
    DBusValue v;
    v.type = kUInt32;
    v.number = n;
    return v;
}

DBusValue DBusValue::Int64(int64_t n)
{
    DBusValue v;
    v.type = kInt64;
    v.number = n;
    return v;
}

DBusValue DBusValue::UInt64(uint64_t n)
{
    // Integers share one signed 64-bit field, so the upper half of the range is stored as negative
    // numbers: 18446744073709551615 is kept as -1. The type says how to read it, and AppendValue
    // casts it back to unsigned before writing. Code that reads number directly must do the same
    // cast.
    DBusValue v;
    v.type = kUInt64;
    v.number = static_cast<int64_t>(n);
    return v;
}

DBusValue DBusValue::Double(double d)
{
    DBusValue v;
    v.type = kDouble;
    v.real = d;
    return v;
}

DBusValue DBusValue::StringArray(const std::vector<std::string>& strings)
{
    // The element signature is set apart from the items, so an empty list still goes out as a
    // well-formed "as".
    DBusValue v;
    v.type = kArray;
    v.elementSignature = "s";
    v.items.reserve(strings.size());
    for (const std::string& s : strings)
        v.items.push_back(String(s));
    return v;
}

DBusValue DBusValue::Array(std::string elementSignature, std::vector<DBusValue> elements)
{
    // Each element's Signature() has to equal elementSignature. The match is checked when the
    // array is written, not here, so a wrong element surfaces as a failed call.
    DBusValue v;
    v.type = kArray;
    v.elementSignature = std::move(elementSignature);
    v.items = std::move(elements);
    return v;
}

DBusValue DBusValue::Dict(std::vector<std::string> keys, std::vector<DBusValue> values)
{
    // Keys and values are parallel: keys[i] names items[i]. Different lengths are accepted here
    // and refused by AppendValue. Values are given bare, because writing puts each one in a
    // variant; passing a Variant here sends a variant inside a variant. Duplicate keys are kept,
    // and Find returns the first.
    DBusValue v;
    v.type = kDict;
    v.keys = std::move(keys);
    v.items = std::move(values);
    return v;
}

DBusValue DBusValue::Struct(std::vector<DBusValue> fields)
{
    // A structure with no fields can be built but not sent: AppendValue returns -EINVAL for it.
    DBusValue v;
    v.type = kStruct;
    v.items = std::move(fields);
    return v;
}

DBusValue DBusValue::Variant(DBusValue content)
{
    // The content is the single element of items. AppendValue refuses a variant with any other
    // number of elements.
    DBusValue v;
    v.type = kVariant;
    v.items.push_back(std::move(content));
    return v;
}

// Builds the D-Bus type string from the value's type and contents. A structure joins the
// signatures of its fields, so one holding a string and an Int32 gives "(si)". An array relies on
// its stored element signature and does not look at its items. A dictionary is "a{sv}" whatever
// its keys and values were when it was read.
std::string DBusValue::Signature() const
{
    switch (type) {
    case kArray:
        return "a" + elementSignature;
    case kDict:
        return "a{sv}";
    case kStruct: {
        std::string s = "(";
        for (const DBusValue& item : items)
            s += item.Signature();
        return s + ")";
    }
    default:
        // The enumerators double as D-Bus type codes, so the cast gives the letter itself.
        // ReadValue uses the same equality in the other direction for strings, paths and
        // signatures; changing an enumerator's value would break both.
        return std::string(1, static_cast<char>(type));
    }
}

// Follows variants inside variants down to the first value that is not one. A variant without
// content is returned itself, so the result may still have the type kVariant. The reference points
// into this value and lives no longer than it does.
const DBusValue& DBusValue::Unwrapped() const
{
    const DBusValue* v = this;
    while (v->type == kVariant && !v->items.empty())
        v = &v->items[0];
    return *v;
}

// Gives a pointer into items, or null when the key is absent or this is not a dictionary. A
// variant around a dictionary is not opened here, so call Unwrapped first. Values read from an
// "a{sv}" reply are themselves variants and need Unwrapped too.
const DBusValue* DBusValue::Find(const std::string& key) const
{
    if (type != kDict)
        return nullptr;
    // Checking both lengths keeps a dictionary built with too few values from being read past its
    // end.
    for (size_t i = 0; i < keys.size() && i < items.size(); ++i)
        if (keys[i] == key)
            return &items[i];
    return nullptr;
}

// Collects the texts of an array, looking through variants, so both "as" and "av" work. Elements
// that are neither strings nor object paths are left out: the result can be shorter than the
// array, and its indexes need not match those of items.
std::vector<std::string> DBusValue::Strings() const
{
    std::vector<std::string> out;
    if (type != kArray)
        return out;
    for (const DBusValue& item : items) {
        const DBusValue& v = item.Unwrapped();
        if (v.type == kString || v.type == kObjectPath)
            out.push_back(v.text);
    }
    return out;
}

namespace
{

// ---------------------------------------------------------------------------------------
// Writing and reading message bodies

bool HasNul(const std::string& s)
{
    // sd-bus receives texts as C strings and would stop at the first NUL, so "ab\0cd" would go out
    // as "ab". AppendValue uses this check to refuse such a text instead of shortening it.
    return s.find('\0') != std::string::npos;
}

// Writes one value at the end of the message, calling itself for contents. It returns a negative
// errno on failure and may then leave containers open, so a message that failed once must be
// thrown away, as CallOnce does.
int AppendValue(sd_bus_message* m, const DBusValue& v, int depth)
{
    // The arguments of a call start at depth 0 and each level of nesting adds one; a value at
    // depth 33 is refused.
    if (depth > 32)
        return -EINVAL;
    switch (v.type) {
    case DBusValue::kByte: {
        // sd_bus_message_append_basic takes an untyped pointer and reads as many bytes as the type
        // letter implies. Each case therefore copies the number into a variable of exactly that
        // width first. The narrowing drops high bits without an error: a kUInt16 value holding
        // 70000 is sent as 4464.
        uint8_t b = static_cast<uint8_t>(v.number);
        return sd_bus_message_append_basic(m, 'y', &b);
    }
    case DBusValue::kBoolean: {
        // sd-bus reads a boolean through a pointer to int, so a C++ bool here would be read past
        // its end.
        int b = v.number != 0;
        return sd_bus_message_append_basic(m, 'b', &b);
    }
    case DBusValue::kInt16: {
        int16_t n = static_cast<int16_t>(v.number);
        return sd_bus_message_append_basic(m, 'n', &n);
    }
    case DBusValue::kUInt16: {
        uint16_t n = static_cast<uint16_t>(v.number);
        return sd_bus_message_append_basic(m, 'q', &n);
    }
    case DBusValue::kInt32: {
        int32_t n = static_cast<int32_t>(v.number);
        return sd_bus_message_append_basic(m, 'i', &n);
    }
    case DBusValue::kUInt32: {
        uint32_t n = static_cast<uint32_t>(v.number);
        return sd_bus_message_append_basic(m, 'u', &n);
    }
    case DBusValue::kInt64: {
        int64_t n = v.number;
        return sd_bus_message_append_basic(m, 'x', &n);
    }
    case DBusValue::kUInt64: {
        uint64_t n = static_cast<uint64_t>(v.number);
        return sd_bus_message_append_basic(m, 't', &n);
    }
    case DBusValue::kDouble: {
        double d = v.real;
        return sd_bus_message_append_basic(m, 'd', &d);
    }
    case DBusValue::kString:
    case DBusValue::kObjectPath:
    case DBusValue::kSignature:
        // The NUL check comes before the path check, which sees just the C string and would accept
        // a path whose valid part ends at a NUL.
        if (HasNul(v.text))
            return -EINVAL;
        if (v.type == DBusValue::kObjectPath && !sd_bus_object_path_is_valid(v.text.c_str()))
            return -EINVAL;
        // For the text types the pointer to the characters is passed itself, not the address of a
        // variable as in the numeric cases.
        return sd_bus_message_append_basic(m, static_cast<char>(v.type), v.text.c_str());
    case DBusValue::kArray: {
        // An array announces its element type even when it has no elements, so an empty signature
        // cannot be written.
        if (v.elementSignature.empty())
            return -EINVAL;
        int r = sd_bus_message_open_container(m, 'a', v.elementSignature.c_str());
        for (size_t i = 0; r >= 0 && i < v.items.size(); ++i) {
            // Elements have to match the announced type: an Int32 ("i") in an array of "s" ends
            // the call with -EINVAL before that element is written.
            if (v.items[i].Signature() != v.elementSignature)
                return -EINVAL;
            r = AppendValue(m, v.items[i], depth + 1);
        }
        return r < 0 ? r : sd_bus_message_close_container(m);
    }
    case DBusValue::kDict: {
        if (v.keys.size() != v.items.size())
            return -EINVAL;
        int r = sd_bus_message_open_container(m, 'a', "{sv}");
        for (size_t i = 0; r >= 0 && i < v.items.size(); ++i) {
            if (HasNul(v.keys[i]))
                return -EINVAL;
            // Each entry nests two containers, the entry 'e' and a variant 'v' around the value.
            // For the key "x" with an Int32 the order is: open e, write "x", open v with "i",
            // write the number, close v, close e. As soon as a step fails, r stays negative and
            // the remaining steps are skipped.
            r = sd_bus_message_open_container(m, 'e', "sv");
            if (r >= 0)
                r = sd_bus_message_append_basic(m, 's', v.keys[i].c_str());
            if (r >= 0)
                r = sd_bus_message_open_container(m, 'v', v.items[i].Signature().c_str());
            if (r >= 0)
                r = AppendValue(m, v.items[i], depth + 1);
            // The first close ends the variant, the second the entry. sd-bus closes the innermost
            // open container, so there have to be exactly as many closes as opens.
            if (r >= 0)
                r = sd_bus_message_close_container(m);
            if (r >= 0)
                r = sd_bus_message_close_container(m);
        }
        return r < 0 ? r : sd_bus_message_close_container(m);
    }
    case DBusValue::kStruct: {
        if (v.items.empty())
            return -EINVAL;
        std::string inner = v.Signature();
        // sd-bus wants the field types without the parentheses: "(si)" becomes "si", taking size -
        // 2 = 2 characters from position 1. The check for empty items above keeps this from being
        // an empty string.
        inner = inner.substr(1, inner.size() - 2);
        int r = sd_bus_message_open_container(m, 'r', inner.c_str());
        for (size_t i = 0; r >= 0 && i < v.items.size(); ++i)
            r = AppendValue(m, v.items[i], depth + 1);
        return r < 0 ? r : sd_bus_message_close_container(m);
    }
    case DBusValue::kVariant: {
        if (v.items.size() != 1)
            return -EINVAL;
        int r = sd_bus_message_open_container(m, 'v', v.items[0].Signature().c_str());
        if (r >= 0)
            r = AppendValue(m, v.items[0], depth + 1);
        return r < 0 ? r : sd_bus_message_close_container(m);
    }
    }
    return -EINVAL;
}

// Declared early because ReadItems and ReadValue call each other: containers hold values, and
// values may be containers.
int ReadValue(sd_bus_message* m, DBusValue* out);

// Reads values until the current container ends.
int ReadItems(sd_bus_message* m, std::vector<DBusValue>* items)
{
    for (;;) {
        // The 0 asks about the current container and not the whole message. At the top level, the
        // message body plays the part of the container, which is how CallOnce and OnWatchedSignal
        // read all arguments.
        int r = sd_bus_message_at_end(m, 0);
        if (r < 0)
            return r;
        if (r > 0)
            return 0;
        DBusValue item;
        r = ReadValue(m, &item);
        if (r < 0)
            return r;
        // The container was not at its end, yet no value was found, so the message does not hold
        // together. Values read before the failure stay in items.
        if (r == 0)
            return -EBADMSG;
        items->push_back(std::move(item));
    }
}

// 1 when a value was read, 0 at the end of the container, negative errno on failure.
int ReadValue(sd_bus_message* m, DBusValue* out)
{
    char type = 0;
    const char* contentsPtr = nullptr;
    // Peeking gives the type letter without moving on, and for a container also the signature of
    // its contents; a result of 0 means the current container has ended.
    int r = sd_bus_message_peek_type(m, &type, &contentsPtr);
    if (r <= 0)
        return r;
    // Copied because the string belongs to the message, which the calls below move through.
    std::string contents = contentsPtr ? contentsPtr : "";
    *out = DBusValue();
    switch (type) {
    case 'y': {
        uint8_t b = 0;
        r = sd_bus_message_read_basic(m, type, &b);
        out->type = DBusValue::kByte;
        out->number = b;
        break;
    }
    case 'b': {
        // As in writing, sd-bus stores a boolean through a pointer to int, four bytes and not one.
        int b = 0;
        r = sd_bus_message_read_basic(m, type, &b);
        out->type = DBusValue::kBoolean;
        out->number = b != 0;
        break;
    }
    case 'n': {
        int16_t n = 0;
        r = sd_bus_message_read_basic(m, type, &n);
        out->type = DBusValue::kInt16;
        out->number = n;
        break;
    }
    case 'q': {
        uint16_t n = 0;
        r = sd_bus_message_read_basic(m, type, &n);
        out->type = DBusValue::kUInt16;
        out->number = n;
        break;
    }
    case 'i':
    case 'h': { // a passed file descriptor reads as its number
        int32_t n = 0;
        r = sd_bus_message_read_basic(m, type, &n);
        out->type = DBusValue::kInt32;
        out->number = n;
        break;
    }
    case 'u': {
        uint32_t n = 0;
        r = sd_bus_message_read_basic(m, type, &n);
        out->type = DBusValue::kUInt32;
        out->number = n;
        break;
    }
    case 'x': {
        int64_t n = 0;
        r = sd_bus_message_read_basic(m, type, &n);
        out->type = DBusValue::kInt64;
        out->number = n;
        break;
    }
    case 't': {
        uint64_t n = 0;
        r = sd_bus_message_read_basic(m, type, &n);
        out->type = DBusValue::kUInt64;
        // The same storage as DBusValue::UInt64: values from 2^63 up appear negative in number
        // until they are cast back.
        out->number = static_cast<int64_t>(n);
        break;
    }
    case 'd': {
        double d = 0;
        r = sd_bus_message_read_basic(m, type, &d);
        out->type = DBusValue::kDouble;
        out->real = d;
        break;
    }
    case 's':
    case 'o':
    case 'g': {
        // sd-bus returns a pointer into the message, so the text is copied and the value stays
        // usable after CallOnce releases the reply.
        const char* s = nullptr;
        r = sd_bus_message_read_basic(m, type, &s);
        out->type = static_cast<DBusValue::Type>(type);
        out->text = s ? s : "";
        break;
    }
    case 'v':
        out->type = DBusValue::kVariant;
        // Enter, read to the end, exit: the exit moves the position past the variant, and sd-bus
        // expects the contents to have been read by then. A variant carries one value, so items
        // receives one element.
        r = sd_bus_message_enter_container(m, 'v', contents.c_str());
        if (r >= 0)
            r = ReadItems(m, &out->items);
        if (r >= 0)
            r = sd_bus_message_exit_container(m);
        break;
    case 'r':
        out->type = DBusValue::kStruct;
        r = sd_bus_message_enter_container(m, 'r', contents.c_str());
        if (r >= 0)
            r = ReadItems(m, &out->items);
        if (r >= 0)
            r = sd_bus_message_exit_container(m);
        break;
    case 'a':
        r = sd_bus_message_enter_container(m, 'a', contents.c_str());
        if (r < 0)
            break;
        // The shortest dictionary signature is four characters, "{sv}"; cutting off the braces
        // leaves "sv", the form in which an entry is entered. Other arrays go to the branch below.
        if (contents.size() >= 4 && contents.front() == '{') {
            // A dictionary: keys of any basic type, read as text.
            out->type = DBusValue::kDict;
            std::string entry = contents.substr(1, contents.size() - 2);
            // Entering gives 0 once there are no more entries. That ends the loop with r at 0,
            // which counts as success for the exit from the array further down.
            while ((r = sd_bus_message_enter_container(m, 'e', entry.c_str())) > 0) {
                DBusValue key, value;
                r = ReadValue(m, &key);
                if (r > 0)
                    r = ReadValue(m, &value);
                // An entry without its key or value is an error. Left at 0, it would look like the
                // normal end of the array.
                if (r == 0)
                    r = -EBADMSG;
                if (r < 0)
                    break;
                r = sd_bus_message_exit_container(m);
                if (r < 0)
                    break;
                // Keys become text whatever their type was: a UInt32 5 turns into "5", true into
                // "1", and a double 1.5 into "1.500000". The unsigned cast for kUInt64 undoes the
                // signed storage, which would otherwise print large keys as negative. Key and
                // value are added together, so the two vectors keep equal lengths.
                if (key.type == DBusValue::kString || key.type == DBusValue::kObjectPath ||
                    key.type == DBusValue::kSignature)
                    out->keys.push_back(key.text);
                else if (key.type == DBusValue::kDouble)
                    out->keys.push_back(std::to_string(key.real));
                else if (key.type == DBusValue::kUInt64)
                    out->keys.push_back(std::to_string(static_cast<uint64_t>(key.number)));
                else
                    out->keys.push_back(std::to_string(key.number));
                out->items.push_back(std::move(value));
            }
        } else {
            out->type = DBusValue::kArray;
            // Kept so that an empty array still knows its element type.
            out->elementSignature = contents;
            r = ReadItems(m, &out->items);
        }
        if (r >= 0)
            r = sd_bus_message_exit_container(m);
        break;
    default:
        return -EBADMSG;
    }
    // Successful sd-bus calls return various non-negative numbers. They are made 1 here, because
    // callers take 0 as the end of the container.
    return r < 0 ? r : 1;
}

// ---------------------------------------------------------------------------------------
// Connections: one per thread, tied to the bus address it was opened for.

std::string BusKey()
{
    // These are the variables from which sd-bus finds the user's bus: the address itself, or else
    // a socket below the runtime directory. The newline keeps the two parts apart. With no address
    // and the directory /run/user/1000 the key is "\n/run/user/1000"; an unset variable and an
    // empty one give the same key.
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string key = address ? address : "";
    key += '\n';
    key += runtime ? runtime : "";
    return key;
}

// Owns one sd-bus connection, which must not be used from several threads at once. key and pid
// record the environment and process it was opened in and mean something just while bus is set. A
// thread's end runs the destructor and so releases the connection.
struct ThreadConnection {
    sd_bus* bus = nullptr;
    std::string key;
    pid_t pid = 0;

    void Drop()
    {
        // Makes repeated calls harmless; the retry in DBusCallMethod, DBusCloseThreadConnection
        // and the destructor can all come here with nothing open.
        if (!bus)
            return;
        if (pid == getpid())
            sd_bus_flush_close_unref(bus);
        else
            sd_bus_unref(bus); // the parent's connection: never write to it from here
        // Marks the connection as gone, so the next Connection call opens a new one and the
        // destructor does not release this one twice.
        bus = nullptr;
    }
    ~ThreadConnection() { Drop(); }
};

thread_local ThreadConnection tConnection;

// The thread's connection, opened (again) when needed; fresh tells whether it was just
// opened. Negative errno when no bus can be reached.
int Connection(sd_bus** out, bool* fresh)
{
    std::string key = BusKey();
    ThreadConnection& c = tConnection;
    // A kept connection is given up when the environment names another bus, when this process is a
    // fork of the one that opened it, or when sd-bus no longer reports it open. The process check
    // stands before sd_bus_is_open, so a connection inherited over a fork is not queried.
    if (c.bus && (c.key != key || c.pid != getpid() || sd_bus_is_open(c.bus) <= 0))
        c.Drop();
    *fresh = false;
    if (!c.bus) {
        // Opened into a local variable, so a failure leaves the thread's entry empty and the next
        // call tries again.
        sd_bus* bus = nullptr;
        int r = sd_bus_open_user(&bus);
        if (r < 0)
            return r;
        c.bus = bus;
        c.key = key;
        c.pid = getpid();
        *fresh = true;
    }
    *out = c.bus;
    return 0;
}

bool IsConnectionLoss(int r)
{
    // -ECHILD belongs here because sd-bus returns it for a connection used in a forked child. The
    // codes are negative, as sd-bus returns them, while StatusFromErrno takes positive ones.
    return r == -ECONNRESET || r == -ENOTCONN || r == -EPIPE || r == -ESHUTDOWN || r == -ECHILD;
}

// Takes a positive errno. The ways of not reaching a bus or service fold into procNotFound. A code
// not listed is returned as the number it is, so EACCES comes back as 13; a negative argument
// gives ioErr.
OSStatus StatusFromErrno(int err)
{
    switch (err) {
    case 0:
        return noErr;
    case ETIMEDOUT:
        return errAETimeout;
    case ENOMEM:
        return memFullErr;
    case EINVAL:
    case EBADMSG:
    case ENXIO:
        return paramErr;
    case ENOENT:
    case ENOMEDIUM:
    case ECONNREFUSED:
    case ECONNRESET:
    case ENOTCONN:
    case EPIPE:
    case ESHUTDOWN:
    case EHOSTDOWN:
    case ECHILD:
        return procNotFound;
    default:
        return err > 0 ? err : ioErr;
    }
}

OSStatus StatusFromError(const sd_bus_error* error, int r)
{
    // A D-Bus error name takes precedence over r, since it says more about what went wrong; r
    // decides when there is no name. Names are compared whole, so an error of a service's own
    // domain does not match the table.
    const char* name = error ? error->name : nullptr;
    if (name) {
        static const struct {
            const char* name;
            OSStatus status;
        } kNames[] = {
            {"org.freedesktop.DBus.Error.ServiceUnknown", procNotFound},
            {"org.freedesktop.DBus.Error.NameHasNoOwner", procNotFound},
            {"org.freedesktop.DBus.Error.Disconnected", procNotFound},
            {"org.freedesktop.DBus.Error.NoServer", procNotFound},
            {"org.freedesktop.DBus.Error.NoReply", errAETimeout},
            {"org.freedesktop.DBus.Error.Timeout", errAETimeout},
            {"org.freedesktop.DBus.Error.TimedOut", errAETimeout},
            {"org.freedesktop.DBus.Error.InvalidArgs", paramErr},
            {"org.freedesktop.DBus.Error.InvalidSignature", paramErr},
            {"org.freedesktop.DBus.Error.NoMemory", memFullErr},
        };
        for (const auto& n : kNames)
            if (strcmp(n.name, name) == 0)
                return n.status;
        // Any other answer with an error: the service did not do what was asked.
        return errAEEventNotHandled;
    }
    return StatusFromErrno(-r);
}

// Builds, sends and decodes one call on the given connection, without retrying. rawResult is the
// result of sending: it stays 0 when the message could not be built and keeps its success value
// when the reply cannot be decoded. DBusCallMethod therefore does not repeat a call for either
// reason.
OSStatus CallOnce(sd_bus* bus, const char* destination, const char* objectPath, const char* interfaceName,
                  const char* member, const std::vector<DBusValue>& args, const DBusCallOptions& options,
                  std::vector<DBusValue>* reply, std::string* errorName, std::string* errorMessage, int* rawResult)
{
    sd_bus_message* m = nullptr;
    sd_bus_message* answer = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    *rawResult = 0;
    int r = sd_bus_message_new_method_call(bus, &m, destination, objectPath, interfaceName, member);
    if (r >= 0 && !options.autoStart)
        r = sd_bus_message_set_auto_start(m, 0);
    // The first argument that cannot be written stops the loop, and the half-built message is
    // dropped below.
    for (size_t i = 0; r >= 0 && i < args.size(); ++i)
        r = AppendValue(m, args[i], 0);
    if (r < 0) {
        // Building the message failed: a bad value, nothing was sent.
        sd_bus_message_unref(m);
        return r == -ENOMEM ? memFullErr : paramErr;
    }
    if (options.noReply) {
        // Without a reply, noErr says that the message was sent, not that the service accepted it;
        // errorName and errorMessage stay empty. Sending may merely queue the message, and no
        // event loop runs here, so the flush is what gets it written out.
        r = sd_bus_message_set_expect_reply(m, 0);
        if (r >= 0)
            r = sd_bus_send(bus, m, nullptr);
        if (r >= 0)
            r = sd_bus_flush(bus);
    } else {
        // sd-bus counts in microseconds: 2500 ms become 2500000. Zero or a negative value becomes
        // 0, for which sd-bus applies its own default timeout. The cast comes before the
        // multiplication so that the product is computed in 64 bits.
        uint64_t usec = options.timeoutMilliseconds > 0 ? static_cast<uint64_t>(options.timeoutMilliseconds) * 1000 : 0;
        r = sd_bus_call(bus, m, usec, &error, &answer);
    }
    // The reference is given back on success and failure alike; the answer is a message of its
    // own.
    sd_bus_message_unref(m);
    *rawResult = r;
    OSStatus status = noErr;
    if (r < 0) {
        status = StatusFromError(&error, r);
        // Name and text are copied here because sd_bus_error_free below releases the originals.
        if (errorName && error.name)
            *errorName = error.name;
        if (errorMessage && error.message)
            *errorMessage = error.message;
    } else if (answer && reply) {
        // If decoding fails midway, reply keeps the values read so far, so callers must look at
        // the status before using it.
        r = ReadItems(answer, reply);
        if (r < 0)
            status = StatusFromErrno(-r);
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(answer);
    return status;
}

} // namespace

// Checks the arguments, gets the thread's connection and lets CallOnce do the work, at most twice.
// The three outputs may be null and are emptied before anything can fail, so no early return
// leaves old contents in them.
OSStatus DBusCallMethod(const char* destination, const char* objectPath, const char* interfaceName, const char* member,
                        const std::vector<DBusValue>& args, const DBusCallOptions& options,
                        std::vector<DBusValue>* reply, std::string* errorName, std::string* errorMessage)
{
    if (errorName)
        errorName->clear();
    if (errorMessage)
        errorMessage->clear();
    if (reply)
        reply->clear();
    // Has to come before the checks below: the sd-bus validators are themselves called through the
    // loaded pointers. Without the library even bad arguments therefore give procNotFound.
    if (!LoadSdBus())
        return procNotFound;
    // interfaceName may be null, as D-Bus lets a method call leave the interface out; the other
    // three are required.
    if (!destination || !objectPath || !member || !sd_bus_service_name_is_valid(destination) ||
        !sd_bus_object_path_is_valid(objectPath) || !sd_bus_member_name_is_valid(member) ||
        (interfaceName && !sd_bus_interface_name_is_valid(interfaceName)))
        return paramErr;

    for (int attempt = 0;; ++attempt) {
        sd_bus* bus = nullptr;
        bool fresh = false;
        int r = Connection(&bus, &fresh);
        // The names were checked above, so a paramErr from opening the bus would wrongly blame the
        // caller's arguments; it is reported as no bus found.
        if (r < 0)
            return StatusFromErrno(-r) == paramErr ? procNotFound : StatusFromErrno(-r);
        int raw = 0;
        OSStatus status = CallOnce(bus, destination, objectPath, interfaceName, member, args, options, reply, errorName,
                                   errorMessage, &raw);
        if (raw < 0 && IsConnectionLoss(raw)) {
            // The bus went away under an old connection: try once more on a new one.
            tConnection.Drop();
            // The connection is dropped in either case, but the call is repeated just when it was
            // an older one, which may have died unnoticed since its last use. Losing one opened a
            // moment ago is returned as an error. The outputs are emptied again because the first
            // attempt may have filled them.
            if (!fresh && attempt == 0) {
                if (reply)
                    reply->clear();
                if (errorName)
                    errorName->clear();
                if (errorMessage)
                    errorMessage->clear();
                continue;
            }
        }
        return status;
    }
}

// Puts the question to the bus itself, whose own name is org.freedesktop.DBus. hasOwner is false
// on each failure, so the status is what separates "no owner" from "could not ask".
OSStatus DBusNameHasOwner(const char* name, bool* hasOwner)
{
    if (hasOwner)
        *hasOwner = false;
    if (!LoadSdBus())
        return procNotFound;
    if (!name || !hasOwner || !sd_bus_service_name_is_valid(name))
        return paramErr;
    std::vector<DBusValue> reply;
    OSStatus status = DBusCallMethod("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NameHasOwner", {DBusValue::String(name)}, DBusCallOptions(), &reply);
    if (status != noErr)
        return status;
    // A reply of another shape is reported as paramErr and leaves hasOwner false.
    if (reply.size() != 1 || reply[0].type != DBusValue::kBoolean)
        return paramErr;
    *hasOwner = reply[0].number != 0;
    return noErr;
}

// The bus answers with the process behind the connection that owns the name. A name without an
// owner comes back as a D-Bus error, NameHasNoOwner, which StatusFromError turns into
// procNotFound. pid is 0 whenever the status is not noErr.
OSStatus DBusGetNameOwnerProcessID(const char* name, int32_t* pid)
{
    if (pid)
        *pid = 0;
    if (!LoadSdBus())
        return procNotFound;
    if (!name || !pid || !sd_bus_service_name_is_valid(name))
        return paramErr;
    std::vector<DBusValue> reply;
    OSStatus status =
        DBusCallMethod("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "GetConnectionUnixProcessID", {DBusValue::String(name)}, DBusCallOptions(), &reply);
    if (status != noErr)
        return status;
    if (reply.size() != 1 || reply[0].type != DBusValue::kUInt32)
        return paramErr;
    *pid = static_cast<int32_t>(reply[0].number);
    return noErr;
}

// The bus owns its own name, so a true answer shows that a message went there and back. It may
// open the thread's connection, which then stays open for later calls. False covers a missing
// library as well as a missing bus.
bool DBusSessionBusAvailable()
{
    bool owner = false;
    return DBusNameHasOwner("org.freedesktop.DBus", &owner) == noErr && owner;
}

void DBusCloseThreadConnection()
{
    // Affects just the calling thread. A later call from it opens a new connection.
    tConnection.Drop();
}

// ---------------------------------------------------------------------------------------
// Signal watches on the system bus

struct DBusSignalWatch::State {
    // Each watch has a connection of its own, apart from the thread's session connection. State
    // has no destructor that releases the two handles, so ~DBusSignalWatch and the failure path of
    // OpenSystemBus do it.
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    // sd-bus keeps the address of this member as its user data, so a State must stay where it is
    // while the match exists. Moving the unique_ptr that holds it does not move the State.
    Callback callback;
};

namespace
{

// Called by sd-bus during Process, on the thread that called it. The arguments are decoded in full
// before the callback runs; a signal whose body cannot be read is dropped, and 0 is returned so
// that it does not count as a handler failure.
int OnWatchedSignal(sd_bus_message* m, void* userdata, sd_bus_error*)
{
    auto* callback = static_cast<DBusSignalWatch::Callback*>(userdata);
    std::vector<DBusValue> arguments;
    if (ReadItems(m, &arguments) >= 0 && *callback)
        (*callback)(arguments);
    return 0;
}

} // namespace

DBusSignalWatch::DBusSignalWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

DBusSignalWatch::~DBusSignalWatch()
{
    // The slot goes first, which removes the match and with it the use of the callback's address,
    // then the connection. The State holding the callback is freed after this body, when sd-bus
    // can no longer call it.
    if (!state_)
        return;
    sd_bus_slot_unref(state_->slot);
    sd_bus_flush_close_unref(state_->bus);
}

// Connects to the system bus and subscribes to one signal. Null for sender, objectPath or
// interfaceName leaves that part unfiltered, while member is required. The result is null on
// failure, with the reason in status if the caller passed one.
std::unique_ptr<DBusSignalWatch> DBusSignalWatch::OpenSystemBus(const char* sender, const char* objectPath,
                                                                const char* interfaceName, const char* member,
                                                                Callback callback, OSStatus* status)
{
    // Gives the code below a place to write when the caller does not want the status.
    OSStatus ignored = noErr;
    if (!status)
        status = &ignored;
    if (!member || !*member) {
        *status = paramErr;
        return nullptr;
    }
    if (!LoadSdBus()) {
        *status = procNotFound;
        return nullptr;
    }
    auto state = std::make_unique<State>();
    // Stored before the match is made, since the match receives this member's address.
    state->callback = std::move(callback);
    int r = sd_bus_open_system(&state->bus);
    // A refused permission counts as no bus found here, whereas StatusFromErrno alone would pass
    // EACCES on as its number.
    if (r < 0) {
        state->bus = nullptr;
        *status = (r == -ENOENT || r == -ECONNREFUSED || r == -EACCES) ? procNotFound : StatusFromErrno(-r);
        return nullptr;
    }
    r = sd_bus_match_signal(state->bus, &state->slot, sender, objectPath, interfaceName, member, &OnWatchedSignal,
                            &state->callback);
    // No watch exists yet whose destructor could close the connection, so it is closed by hand.
    if (r < 0) {
        sd_bus_flush_close_unref(state->bus);
        state->bus = nullptr;
        *status = IsConnectionLoss(r) ? procNotFound : StatusFromErrno(-r);
        return nullptr;
    }
    *status = noErr;
    return std::unique_ptr<DBusSignalWatch>(new DBusSignalWatch(std::move(state)));
}

// The descriptor is for waiting, for example with poll, before calling Process. It belongs to the
// connection: the caller must not close it or use it after the watch is gone.
int DBusSignalWatch::Fd() const
{
    return sd_bus_get_fd(state_->bus);
}

// Runs the callback for signals that have arrived, without waiting for more. One call handles at
// most 64 messages, so a steady stream cannot hold the caller here. It also stops at 0, when
// nothing is left, and at a negative result, which is not passed on.
void DBusSignalWatch::Process()
{
    // sd_bus_process handles one message a call: 1 while there may be more.
    for (int i = 0; i < 64 && sd_bus_process(state_->bus, nullptr) > 0; ++i) {
    }
}

} // namespace korvane
