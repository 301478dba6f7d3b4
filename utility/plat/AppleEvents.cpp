// Apple-event descriptors as in-process data, their flattened form, coercions, the
// handler table, sending, user interaction and launching.
#include "utility/plat/AppleEvents.h"

#include "utility/plat/DBus.h"
#include "utility/plat/TextEncoding.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------------------
// Storage

struct AEItem {
    // List items have no key of their own and hold typeWildCard here; record items, parameters and
    // attributes are looked up by this value.
    AEKeyword keyword = 0;
    // The type sits beside the data and not inside the storage, just as AEDesc keeps
    // descriptorType next to dataHandle. An item can therefore be viewed as an AEDesc by pairing
    // the two.
    DescType type = typeNull;
    // Owns the item's value, nested containers included. It is null for a null descriptor, so code
    // that reads it has to test it first.
    std::unique_ptr<AEDescStorage> data;
    bool read = false; // an event parameter the receiver has read
};

// What an AEDesc's dataHandle points to. The form decides which members count: plain data uses
// bytes, lists and records use items, and events use items for parameters plus attributes. The
// form is independent of the descriptor's type: an object specifier, for instance, is
// typeObjectSpecifier with the record form.
struct AEDescStorage {
    // These values are written as the form byte of the flattened data and compared again by
    // ReadDesc, so renumbering them makes data that is already flattened unreadable.
    enum Form : uint8_t { kPlain = 0, kList = 1, kRecord = 2, kEvent = 3 };
    Form form = kPlain;
    std::vector<uint8_t> bytes;     // plain data
    std::vector<AEItem> items;      // list items, record items, event parameters
    std::vector<AEItem> attributes; // event attributes
};

namespace
{

using Storage = AEDescStorage;
using StoragePtr = std::unique_ptr<AEDescStorage>;

// Runs f and turns a failed allocation into memFullErr, so that the exception does not leave the
// public calls that work with vectors and strings. Other exception types pass through. f has to
// return an OSErr, which is why the lambdas spell out their return type.
template <class F> OSErr Guard(F&& f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
}

// Deep copy by recursion through items and attributes; a null storage gives null. The copied items
// start with read false, so a cloned event begins with no parameter counted as read, whatever
// happened to the source.
StoragePtr Clone(const Storage* s)
{
    if (!s)
        return nullptr;
    auto copy = std::make_unique<Storage>();
    copy->form = s->form;
    copy->bytes = s->bytes;
    copy->items.reserve(s->items.size());
    for (const AEItem& item : s->items)
        copy->items.push_back(AEItem{item.keyword, item.type, Clone(item.data.get()), false});
    copy->attributes.reserve(s->attributes.size());
    for (const AEItem& item : s->attributes)
        copy->attributes.push_back(AEItem{item.keyword, item.type, Clone(item.data.get()), false});
    return copy;
}

// Passes ownership from the unique_ptr to the raw dataHandle. From here on AEDisposeDesc has to
// free it, so each error path after this call must dispose the descriptor.
AEDesc MakeDesc(DescType type, StoragePtr data)
{
    AEDesc d;
    d.descriptorType = type;
    d.dataHandle = data.release();
    return d;
}

AEDesc NullDesc()
{
    return AEDesc{typeNull, nullptr};
}

// A plain storage holding bytes.
StoragePtr Plain(const void* data, size_t size)
{
    auto s = std::make_unique<Storage>();
    if (size)
        s->bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return s;
}

// A null storage is no container, so callers can pass a null descriptor's handle and get false.
bool IsContainer(const Storage* s)
{
    return s && s->form != Storage::kPlain;
}
// True for records and events, whose items have keywords. The Key calls test this, while the index
// calls accept any container.
bool IsKeyed(const Storage* s)
{
    return s && (s->form == Storage::kRecord || s->form == Storage::kEvent);
}
// Goes by the storage form and not by descriptorType: a descriptor merely labelled typeAppleEvent
// does not pass.
bool IsEvent(const AEDesc* d)
{
    return d && d->dataHandle && d->dataHandle->form == Storage::kEvent;
}

// Linear search that returns the first match or null. The pointer goes into the vector, so adding
// or erasing items makes it stale.
AEItem* FindItem(std::vector<AEItem>& items, AEKeyword key)
{
    for (AEItem& item : items)
        if (item.keyword == key)
            return &item;
    return nullptr;
}

// Keeps one item per keyword: an existing one is overwritten in its place, which leaves the item
// order as it was, and a new one goes to the end. The read flag is cleared on replacement because
// nobody has read the new value yet.
void PutItem(std::vector<AEItem>& items, AEKeyword key, DescType type, StoragePtr data)
{
    if (AEItem* existing = FindItem(items, key)) {
        existing->type = type;
        existing->data = std::move(data);
        existing->read = false;
        return;
    }
    items.push_back(AEItem{key, type, std::move(data), false});
}

// The 4-byte value of a plain descriptor.
bool GetU32(const Storage* s, uint32_t* value)
{
    // The size must be exactly 4, so a 2-byte integer is refused and not widened. The value comes
    // back in the machine's byte order, and *value stays unchanged on failure.
    if (!s || s->form != Storage::kPlain || s->bytes.size() != 4)
        return false;
    std::memcpy(value, s->bytes.data(), 4);
    return true;
}

// *value is left alone when the item is missing or is not 4 plain bytes, so callers set it to 0
// beforehand and then compare it without testing the result.
bool ItemU32(std::vector<AEItem>& items, AEKeyword key, uint32_t* value)
{
    const AEItem* item = FindItem(items, key);
    return item && GetU32(item->data.get(), value);
}

// ---------------------------------------------------------------------------------------
// Flattened form

constexpr uint8_t kFlatMagic[4] = {'K', 'v', 'A', 'E'};
// Unflatten accepts exactly this version. A higher number in the data gives errAENewerVersion, a
// lower one errAECorruptData.
constexpr uint32_t kFlatVersion = 1;
// Four bytes of magic and four of version. A flattened SInt32 is 21 bytes long: 8 for this header,
// 4 for the type, 1 for the form, 4 for the size and 4 of data.
constexpr size_t kFlatHeader = 8;
// The smallest flattened descriptor (type, form, size 0) and keyed item.
constexpr size_t kMinDesc = 9;
// kMinDesc plus the 4-byte keyword in front of it. ReadItems divides by these minimums to bound an
// item count.
constexpr size_t kMinKeyed = 13;

void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

uint32_t SwapBytes32(uint32_t v)
{
    return __builtin_bswap32(v);
}

constexpr bool kHostIsBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Numbers and codes are held in the machine's byte order in memory and travel big-endian
// in the flattened form. Data of another size than its type's is carried as it is.
void SwapScalarData(DescType type, std::vector<uint8_t>& bytes)
{
    // The swap is its own inverse, so FlattenDesc and ReadDesc both call this function, one on the
    // way out and one on the way in. On a big-endian machine memory already has the flattened
    // order.
    if (kHostIsBigEndian)
        return;
    auto swap16 = [&](size_t at) { std::swap(bytes[at], bytes[at + 1]); };
    // Goes through memcpy because the offset need not be a multiple of 4: the FSSpec case swaps at
    // offset 2.
    auto swap32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        v = SwapBytes32(v);
        std::memcpy(bytes.data() + at, &v, 4);
    };
    switch (type) {
    case typeType:
    case typeEnumerated:
    case typeKeyword:
    case typeProperty:
    case typeApplSignature:
    case typeSInt32:
        if (bytes.size() == 4)
            swap32(0);
        break;
    case typeSInt16:
        if (bytes.size() == 2)
            swap16(0);
        break;
    case typeProcessSerialNumber:
        // The two 32-bit halves are swapped one by one. Reversing all 8 bytes at once would also
        // exchange the halves.
        if (bytes.size() == 8) {
            swap32(0);
            swap32(4);
        }
        break;
    case typeFSS:
        // Only the 2-byte field at offset 0 and the 4-byte field at offset 2 depend on byte order
        // here; the bytes from offset 6 on are carried unchanged.
        if (bytes.size() == sizeof(FSSpec)) {
            swap16(0);
            swap32(2);
        }
        break;
    case typeUnicodeText:
        // Swaps whole 16-bit units. An odd last byte stays where it is: with 5 bytes the pairs 0-1
        // and 2-3 are swapped and byte 4 is untouched.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            swap16(i);
        break;
    default:
        break;
    }
}

// Declared ahead because FlattenDesc and FlattenItems call each other for nested containers.
void FlattenItems(const std::vector<AEItem>& items, bool keyed, std::vector<uint8_t>& out);

// Writes type, form byte and then the body. A null storage goes out as plain data of size 0 under
// its own type. ReadDesc reads the same layout, so a change here needs the matching change there.
void FlattenDesc(DescType type, const Storage* s, std::vector<uint8_t>& out)
{
    PutBE32(out, type);
    const uint8_t form = s ? s->form : Storage::kPlain;
    out.push_back(form);
    switch (form) {
    case Storage::kPlain: {
        // Works on a copy because the swap is done in place and the descriptor in memory must keep
        // the machine's byte order.
        std::vector<uint8_t> bytes = s ? s->bytes : std::vector<uint8_t>();
        SwapScalarData(type, bytes);
        PutBE32(out, static_cast<uint32_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
        break;
    }
    case Storage::kList:
        FlattenItems(s->items, false, out);
        break;
    case Storage::kRecord:
        FlattenItems(s->items, true, out);
        break;
    case Storage::kEvent:
        // Attributes come before parameters, each with its own count. ReadDesc has to read the two
        // lists in this order, since nothing in the data tells them apart.
        FlattenItems(s->attributes, true, out);
        FlattenItems(s->items, true, out);
        break;
    }
}

// Writes the item count, then each item, with its keyword in front when keyed. The keyword of a
// list item is not stored; ReadItems puts typeWildCard back. The read flags are not carried
// either.
void FlattenItems(const std::vector<AEItem>& items, bool keyed, std::vector<uint8_t>& out)
{
    PutBE32(out, static_cast<uint32_t>(items.size()));
    for (const AEItem& item : items) {
        if (keyed)
            PutBE32(out, item.keyword);
        FlattenDesc(item.type, item.data.get(), out);
    }
}

// Only the outermost descriptor gets the magic and version; nested ones are written by FlattenDesc
// without a header.
std::vector<uint8_t> Flatten(DescType type, const Storage* s)
{
    std::vector<uint8_t> out(kFlatMagic, kFlatMagic + 4);
    PutBE32(out, kFlatVersion);
    FlattenDesc(type, s, out);
    return out;
}

// A cursor over flattened bytes that it does not own. p and left have to move together, since each
// bounds check relies on left alone. A read that fails consumes nothing.
struct Reader {
    const uint8_t* p;
    size_t left;

    bool U8(uint8_t* v)
    {
        if (left < 1)
            return false;
        *v = *p++;
        --left;
        return true;
    }
    bool U32(uint32_t* v)
    {
        if (left < 4)
            return false;
        *v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        p += 4;
        left -= 4;
        return true;
    }
};

// Declared ahead for the mutual recursion with ReadDesc.
bool ReadItems(Reader& r, unsigned depth, bool keyed, std::vector<AEItem>* items);

// One descriptor; false for anything malformed. A plain 'null' of no bytes is the null
// descriptor (no storage).
bool ReadDesc(Reader& r, unsigned depth, DescType* type, StoragePtr* out)
{
    // Bounds the recursion, so that deeply nested input cannot use up the stack. The outermost
    // descriptor is depth 0, and each container reads its items one level deeper.
    if (depth > kAEMaxFlattenedDepth)
        return false;
    uint8_t form = 0;
    if (!r.U32(type) || !r.U8(&form))
        return false;
    auto s = std::make_unique<Storage>();
    switch (form) {
    case Storage::kPlain: {
        uint32_t size = 0;
        // The size is compared with the bytes that are left before anything is copied, so a stated
        // size beyond the end fails without an allocation or a read past the buffer.
        if (!r.U32(&size) || size > r.left)
            return false;
        s->bytes.assign(r.p, r.p + size);
        r.p += size;
        r.left -= size;
        // Back to the machine's byte order, after which the numbers can be read with memcpy as in
        // GetU32.
        SwapScalarData(*type, s->bytes);
        // Gives a null descriptor the same shape as NullDesc, with no storage, after flattening
        // and reading back. An empty plain descriptor of another type keeps an empty storage.
        if (*type == typeNull && size == 0) {
            *out = nullptr;
            return true;
        }
        break;
    }
    case Storage::kList:
        s->form = Storage::kList;
        if (!ReadItems(r, depth + 1, false, &s->items))
            return false;
        break;
    case Storage::kRecord:
        s->form = Storage::kRecord;
        if (!ReadItems(r, depth + 1, true, &s->items))
            return false;
        break;
    case Storage::kEvent:
        s->form = Storage::kEvent;
        if (!ReadItems(r, depth + 1, true, &s->attributes) || !ReadItems(r, depth + 1, true, &s->items))
            return false;
        break;
    // An unknown form byte has no known length, so nothing after it could be read either.
    default:
        return false;
    }
    *out = std::move(s);
    return true;
}

bool ReadItems(Reader& r, unsigned depth, bool keyed, std::vector<AEItem>* items)
{
    uint32_t count = 0;
    // Checks the count against the bytes left before reserve uses it. With 100 bytes left, a keyed
    // list can hold at most 100 / 13 = 7 items, so a count of 8 or of four billion fails here and
    // not in a huge allocation.
    if (!r.U32(&count) || count > r.left / (keyed ? kMinKeyed : kMinDesc))
        return false;
    items->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        AEItem item;
        // The keyword AEPutDesc gives to an appended item, so lists look the same whether built or
        // read. For keyed items the next read overwrites it.
        item.keyword = typeWildCard;
        if (keyed && !r.U32(&item.keyword))
            return false;
        if (!ReadDesc(r, depth, &item.type, &item.data))
            return false;
        items->push_back(std::move(item));
    }
    return true;
}

// Checks the header, then reads exactly one descriptor. On success *out may still be null, for a
// null descriptor, so callers that need a container test it as well. Bad content gives
// errAECorruptData, except for a newer version.
OSErr Unflatten(const void* buffer, size_t size, DescType* type, StoragePtr* out)
{
    if (!buffer && size)
        return paramErr;
    Reader r{static_cast<const uint8_t*>(buffer), size};
    if (size < kFlatHeader || std::memcmp(r.p, kFlatMagic, 4) != 0)
        return errAECorruptData;
    r.p += 4;
    r.left -= 4;
    uint32_t version = 0;
    // The result needs no test: the size was checked to be at least 8 and only 4 bytes have been
    // consumed.
    r.U32(&version);
    if (version != kFlatVersion)
        return version > kFlatVersion ? errAENewerVersion : errAECorruptData;
    // Bytes after the descriptor count as corruption too. The reset drops a descriptor that was
    // read completely before such trailing bytes were noticed.
    if (!ReadDesc(r, 0, type, out) || r.left != 0) {
        out->reset();
        return errAECorruptData;
    }
    return noErr;
}

// The data of a descriptor as bytes: plain data, or the flattened form of a container.
std::vector<uint8_t> DataBytes(DescType type, const Storage* s)
{
    if (!s)
        return {};
    // Plain data comes back in the machine's byte order, whereas a container comes back flattened,
    // with its header and big-endian numbers. StorageFromData accepts both, so data copied out of
    // a list, record or event can be used to create it again.
    if (s->form == Storage::kPlain)
        return s->bytes;
    return Flatten(type, s);
}

// ---------------------------------------------------------------------------------------
// Coercion

bool IsCodeType(DescType t)
{
    // The types whose value is a 4-byte code. Coerce converts between any two of them by keeping
    // the 4 bytes and changing only the type.
    return t == typeType || t == typeEnumerated || t == typeKeyword || t == typeProperty || t == typeApplSignature;
}

constexpr uint32_t kTrueCode = 0x74727565;  // 'true'
constexpr uint32_t kFalseCode = 0x66616C73; // 'fals'

// Resolves any of the three file types to an FSRef, the common form FileCoerce and
// DocumentArguments work from. The size is checked before each memcpy, because a descriptor's
// bytes can have any length whatever its type says.
OSErr FileRefOf(DescType type, const std::vector<uint8_t>& bytes, FSRef* ref)
{
    if (type == typeFSRef) {
        if (bytes.size() != sizeof(FSRef))
            return errAECoercionFail;
        std::memcpy(ref, bytes.data(), sizeof(FSRef));
        // A reference must name an existing item.
        return FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr);
    }
    if (type == typeFSS) {
        if (bytes.size() != sizeof(FSSpec))
            return errAECoercionFail;
        FSSpec spec;
        std::memcpy(&spec, bytes.data(), sizeof spec);
        return FSpMakeFSRef(&spec, ref);
    }
    if (type == typeAlias) {
        // The alias record is resolved from a handle of its own; its sizes are checked by
        // the resolver.
        if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX))
            return errAECoercionFail;
        Handle h = NewHandle(static_cast<Size>(bytes.size()));
        if (!h)
            return memFullErr;
        std::memcpy(*h, bytes.data(), bytes.size());
        Boolean changed = false;
        OSErr err = FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(h), ref, &changed);
        // Disposed before the result is looked at, so success and failure both release the handle.
        DisposeHandle(h);
        // paramErr from the resolver is reported as a failed coercion, because here it concerns
        // the descriptor's data and not an argument of the caller. Other errors, such as a missing
        // file, pass through.
        return err == paramErr ? static_cast<OSErr>(errAECoercionFail) : err;
    }
    return errAECoercionFail;
}

// Each conversion goes through an FSRef, so three types need no separate code for every pair. The
// caller has checked both types with IsFileType; a toType that is neither typeFSRef nor typeFSS is
// therefore an alias.
OSErr FileCoerce(DescType fromType, const std::vector<uint8_t>& bytes, DescType toType, StoragePtr* out)
{
    FSRef ref;
    OSErr err = FileRefOf(fromType, bytes, &ref);
    if (err != noErr)
        return err;
    if (toType == typeFSRef) {
        *out = Plain(&ref, sizeof ref);
        return noErr;
    }
    if (toType == typeFSS) {
        FSSpec spec;
        err = FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr);
        if (err == noErr)
            *out = Plain(&spec, sizeof spec);
        return err;
    }
    AliasHandle alias = nullptr;
    err = FSNewAlias(nullptr, &ref, &alias);
    if (err != noErr)
        return err;
    Handle h = reinterpret_cast<Handle>(alias);
    *out = Plain(*h, static_cast<size_t>(GetHandleSize(h)));
    // The alias bytes have been copied into the storage, so the handle made by FSNewAlias is
    // released here.
    DisposeHandle(h);
    return noErr;
}

bool IsFileType(DescType t)
{
    return t == typeFSS || t == typeFSRef || t == typeAlias;
}

// The direction follows from fromType alone, as Coerce calls this just for typeChar and
// typeUnicodeText in either order. Only the way to Mac Roman asks for fallbacks: Unicode has many
// characters Mac Roman lacks, while each Mac Roman byte has a Unicode equivalent. Any converter
// error becomes errAECoercionFail.
OSErr TextCoerce(DescType fromType, const std::vector<uint8_t>& bytes, DescType toType, StoragePtr* out)
{
    std::string converted;
    OSStatus err;
    if (fromType == typeChar)
        err = TextEncodingConvertToString(kTextEncodingMacRoman, kTextEncodingUTF16, bytes.data(), bytes.size(), 0,
                                          &converted);
    else
        err = TextEncodingConvertToString(kTextEncodingUTF16, kTextEncodingMacRoman, bytes.data(), bytes.size(),
                                          kTextConvertUseFallbacks, &converted);
    if (err != noErr)
        return errAECoercionFail;
    (void)toType;
    *out = Plain(converted.data(), converted.size());
    return noErr;
}

// Builds an AppParameters block: the fixed header, then the flattened event.
// EventFromAppParameters takes it apart again.
OSErr AppParametersOf(DescType type, const Storage* s, StoragePtr* out)
{
    const std::vector<uint8_t> flat = Flatten(type, s);
    // Keeps header and event together within INT32_MAX, the largest length a Size can state. The
    // subtraction stands on the constant side so that the sum cannot overflow.
    if (flat.size() > static_cast<size_t>(INT32_MAX) - kAppParametersHeaderSize)
        return memFullErr;
    AppParameters header;
    std::memset(&header, 0, sizeof header);
    header.theMsgEvent.what = kHighLevelEvent;
    uint32_t cls = 0, id = 0;
    // The const_cast is needed because FindItem and ItemU32 take a non-const vector; nothing is
    // changed through it.
    auto& attributes = const_cast<Storage*>(s)->attributes;
    ItemU32(attributes, keyEventClassAttr, &cls);
    ItemU32(attributes, keyEventIDAttr, &id);
    // A high-level event record carries the event class in message and the event ID in the four
    // bytes of where. Either is 0 when the event lacks the attribute.
    header.theMsgEvent.message = cls;
    std::memcpy(&header.theMsgEvent.where, &id, sizeof id);
    header.messageLength = static_cast<uint32_t>(flat.size());
    auto result = std::make_unique<Storage>();
    result->bytes.resize(kAppParametersHeaderSize + flat.size());
    std::memcpy(result->bytes.data(), &header, kAppParametersHeaderSize);
    std::memcpy(result->bytes.data() + kAppParametersHeaderSize, flat.data(), flat.size());
    *out = std::move(result);
    return noErr;
}

// The event inside an AppParameters block of size bytes.
OSErr EventFromAppParameters(const uint8_t* data, size_t size, StoragePtr* out)
{
    if (size < kAppParametersHeaderSize)
        return errAECorruptData;
    AppParameters header;
    std::memcpy(&header, data, kAppParametersHeaderSize);
    // The stated length must fit in what follows the header. The subtraction cannot wrap because
    // the size was checked just above. Bytes beyond messageLength are ignored, so the block may be
    // larger than its content.
    if (header.messageLength > size - kAppParametersHeaderSize)
        return errAECorruptData;
    DescType type = 0;
    StoragePtr event;
    OSErr err = Unflatten(data + kAppParametersHeaderSize, header.messageLength, &type, &event);
    if (err != noErr)
        return err;
    // Flattened data of another kind can be well formed and still be no event, so type and form
    // are both checked before callers read the attributes.
    if (type != typeAppleEvent || !event || event->form != Storage::kEvent)
        return errAECorruptData;
    *out = std::move(event);
    return noErr;
}

// The order of the tests matters: the same type or a wild card first, then wrapping in a list,
// then records, events and lists, and last the plain conversions. *result is written only on
// success and then owns its data; the source is never changed. A null descriptor reaches the plain
// conversions as zero bytes.
OSErr Coerce(DescType fromType, const Storage* s, DescType toType, AEDesc* result)
{
    if (toType == typeWildCard || toType == fromType) {
        *result = MakeDesc(fromType, Clone(s));
        return noErr;
    }
    // Any single value becomes a list of one item that keeps its own type. Records and events are
    // refused; a list asked for as a list was already answered above.
    if (toType == typeAEList) {
        if (IsContainer(s))
            return errAECoercionFail;
        auto list = std::make_unique<Storage>();
        list->form = Storage::kList;
        list->items.push_back(AEItem{typeWildCard, fromType, Clone(s), false});
        *result = MakeDesc(typeAEList, std::move(list));
        return noErr;
    }
    // A record takes any other type by relabelling: the copy keeps the record form and its items,
    // so the keyed calls still work on it.
    if (s && s->form == Storage::kRecord) {
        *result = MakeDesc(toType, Clone(s));
        return noErr;
    }
    if (s && s->form == Storage::kEvent) {
        if (toType != typeAppParameters)
            return errAECoercionFail;
        StoragePtr out;
        OSErr err = AppParametersOf(fromType, s, &out);
        if (err == noErr)
            *result = MakeDesc(toType, std::move(out));
        return err;
    }
    // Only lists are left at this point, and they convert to nothing but themselves. The code
    // below may then treat s as plain bytes.
    if (IsContainer(s))
        return errAECoercionFail;
    static const std::vector<uint8_t> kNoBytes;
    const std::vector<uint8_t>& bytes = s ? s->bytes : kNoBytes;
    StoragePtr out;
    // Each branch has to set err to noErr itself. An unknown pair of types or a wrong data size
    // falls through with the coercion failure.
    OSErr err = errAECoercionFail;
    if (IsCodeType(fromType) && IsCodeType(toType)) {
        if (bytes.size() == 4) {
            out = Plain(bytes.data(), 4);
            err = noErr;
        }
    } else if (toType == typeBoolean) {
        // -1 stands for no answer. Integers convert only when they are exactly 0 or 1, so an
        // SInt32 of 2 fails and does not count as true. typeTrue and typeFalse decide by the type
        // alone, whatever bytes they hold.
        int value = -1;
        uint32_t code = 0;
        if (fromType == typeTrue)
            value = 1;
        else if (fromType == typeFalse)
            value = 0;
        else if (fromType == typeSInt16 && bytes.size() == 2) {
            int16_t v;
            std::memcpy(&v, bytes.data(), 2);
            value = v == 0 || v == 1 ? v : -1;
        } else if (fromType == typeSInt32 && bytes.size() == 4) {
            int32_t v;
            std::memcpy(&v, bytes.data(), 4);
            value = v == 0 || v == 1 ? v : -1;
        } else if (fromType == typeEnumerated && bytes.size() == 4) {
            std::memcpy(&code, bytes.data(), 4);
            value = code == kTrueCode ? 1 : code == kFalseCode ? 0 : -1;
        }
        if (value >= 0) {
            const uint8_t b = static_cast<uint8_t>(value);
            out = Plain(&b, 1);
            err = noErr;
        }
    } else if (fromType == typeBoolean && (toType == typeSInt16 || toType == typeSInt32)) {
        // A byte above 1 is no Boolean value and is refused, in line with the strict 0 or 1 of the
        // opposite direction.
        if (bytes.size() == 1 && bytes[0] <= 1) {
            const int16_t v16 = bytes[0];
            const int32_t v32 = bytes[0];
            out = toType == typeSInt16 ? Plain(&v16, 2) : Plain(&v32, 4);
            err = noErr;
        }
    } else if (fromType == typeSInt16 && toType == typeSInt32 && bytes.size() == 2) {
        int16_t v;
        std::memcpy(&v, bytes.data(), 2);
        // The conversion keeps the sign: -5 stays -5.
        const int32_t v32 = v;
        out = Plain(&v32, 4);
        err = noErr;
    } else if (fromType == typeSInt32 && toType == typeSInt16 && bytes.size() == 4) {
        int32_t v;
        std::memcpy(&v, bytes.data(), 4);
        // Values out of range fail and are not cut: 40000 gives errAECoercionFail, where a plain
        // cast would give -25536.
        if (v >= INT16_MIN && v <= INT16_MAX) {
            const int16_t v16 = static_cast<int16_t>(v);
            out = Plain(&v16, 2);
            err = noErr;
        }
    } else if ((fromType == typeChar && toType == typeUnicodeText) ||
               (fromType == typeUnicodeText && toType == typeChar)) {
        err = TextCoerce(fromType, bytes, toType, &out);
    } else if (IsFileType(fromType) && IsFileType(toType)) {
        err = FileCoerce(fromType, bytes, toType, &out);
    } else if (fromType == typeAppParameters && toType == typeAppleEvent) {
        err = EventFromAppParameters(bytes.data(), bytes.size(), &out);
    }
    if (err == noErr)
        *result = MakeDesc(toType, std::move(out));
    return err;
}

// Copies a descriptor's data out the way the Ptr calls do.
void CopyOut(const AEDesc& d, DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize)
{
    const std::vector<uint8_t> bytes = DataBytes(d.descriptorType, d.dataHandle);
    if (typeCode)
        *typeCode = d.descriptorType;
    if (dataPtr && maximumSize > 0)
        std::memcpy(dataPtr, bytes.data(), std::min(bytes.size(), static_cast<size_t>(maximumSize)));
    if (actualSize)
        *actualSize = static_cast<Size>(std::min<size_t>(bytes.size(), INT32_MAX));
}

// Leaves *result untouched on failure. The result is a copy, so changing or disposing it does not
// affect the container.
OSErr GetItemAs(const AEItem& item, DescType desiredType, AEDesc* result)
{
    AEDesc out = NullDesc();
    OSErr err = Coerce(item.type, item.data.get(), desiredType, &out);
    if (err == noErr)
        *result = out;
    return err;
}

OSErr CheckData(const void* dataPtr, Size dataSize)
{
    if (dataSize < 0 || (!dataPtr && dataSize > 0))
        return paramErr;
    return noErr;
}

// A plain descriptor's storage from caller data (list, record and event types are read as
// flattened data).
OSErr StorageFromData(DescType type, const void* dataPtr, Size dataSize, StoragePtr* out)
{
    OSErr err = CheckData(dataPtr, dataSize);
    if (err != noErr)
        return err;
    // A null descriptor has no storage at all; NullDesc and ReadDesc follow the same rule.
    if (type == typeNull && dataSize == 0) {
        *out = nullptr;
        return noErr;
    }
    if (type == typeAEList || type == typeAERecord || type == typeAppleEvent) {
        auto s = std::make_unique<Storage>();
        s->form = type == typeAEList ? Storage::kList : type == typeAERecord ? Storage::kRecord : Storage::kEvent;
        // No data gives an empty container of the wanted form, not an error.
        if (dataSize == 0) {
            *out = std::move(s);
            return noErr;
        }
        DescType flatType = 0;
        StoragePtr parsed;
        err = Unflatten(dataPtr, static_cast<size_t>(dataSize), &flatType, &parsed);
        if (err != noErr)
            return err;
        // The form has to match the requested type, but the type stored in the flattened data is
        // not compared. A flattened object specifier can be read as typeAERecord, for instance,
        // and the caller's type is the one that labels the result.
        if (!parsed || parsed->form != s->form)
            return errAECorruptData;
        *out = std::move(parsed);
        return noErr;
    }
    *out = Plain(dataPtr, static_cast<size_t>(dataSize));
    return noErr;
}

// ---------------------------------------------------------------------------------------
// Event helpers

std::atomic<int32_t> gNextReturnID{1};

// Narrowing the counter makes it run through the 16-bit IDs again and again, so IDs repeat after a
// long run. 0 is skipped because MakeReply uses it for an event without a return ID, and
// kAutoGenerateReturnID because it asks for a new ID.
AEReturnID NewReturnID()
{
    for (;;) {
        const int32_t n = gNextReturnID.fetch_add(1);
        const AEReturnID id = static_cast<AEReturnID>(n);
        if (id != 0 && id != kAutoGenerateReturnID)
            return id;
    }
}

// Whether the parameter keyword is listed in the event's 'optk' attribute.
bool IsOptional(Storage* event, AEKeyword key)
{
    const AEItem* optional = FindItem(event->attributes, keyOptionalKeywordAttr);
    if (!optional || !optional->data)
        return false;
    const Storage* s = optional->data.get();
    // The attribute may be a list of keywords or a single one. List entries that are not 4 plain
    // bytes are passed over.
    if (s->form == Storage::kList) {
        for (const AEItem& item : s->items) {
            uint32_t code = 0;
            if (GetU32(item.data.get(), &code) && code == key)
                return true;
        }
        return false;
    }
    uint32_t code = 0;
    return GetU32(s, &code) && code == key;
}

// The computed 'miss' attribute.
OSErr MissedKeyword(Storage* event, AEDesc* result)
{
    // Finds the first parameter, in stored order, that was neither read nor listed as optional. A
    // handler can ask for it after fetching the parameters it knows and so learn whether the
    // sender required one it does not understand. errAEDescNotFound is the good answer: nothing
    // was missed.
    for (const AEItem& item : event->items)
        if (!item.read && !IsOptional(event, item.keyword)) {
            *result = MakeDesc(typeKeyword, Plain(&item.keyword, 4));
            return noErr;
        }
    return errAEDescNotFound;
}

OSErr GetAttribute(const AppleEvent* event, AEKeyword key, DescType desiredType, AEDesc* result)
{
    if (!event || !result)
        return paramErr;
    if (!IsEvent(event))
        return errAENotAppleEvent;
    Storage* s = event->dataHandle;
    // This attribute is worked out at each request from the read flags and is never stored, so it
    // has to be caught before the search of the attributes.
    if (key == keyMissedKeywordAttr) {
        AEDesc missed = NullDesc();
        OSErr err = MissedKeyword(s, &missed);
        if (err != noErr)
            return err;
        err = Coerce(missed.descriptorType, missed.dataHandle, desiredType, result);
        AEDisposeDesc(&missed);
        return err;
    }
    const AEItem* item = FindItem(s->attributes, key);
    if (!item)
        return errAEDescNotFound;
    // Unlike a parameter, an attribute is not marked as read, since MissedKeyword looks at
    // parameters only.
    return GetItemAs(*item, desiredType, result);
}

// ---------------------------------------------------------------------------------------
// Handler and transport tables

struct HandlerEntry {
    AEEventClass eventClass;
    AEEventID eventID;
    AEEventHandlerUPP handler;
    // Kept as given and passed back to the handler with each event.
    SRefCon refcon;
};

// Guards gHandlers and gTransports. It is not recursive, so the look-ups copy their answer and
// release it before a handler or transport runs; a handler may then install handlers or send
// events itself.
std::mutex gTableMutex;
// The order is part of the dispatch rule: FindHandler goes through index 0 before index 1, and the
// install, remove and get calls choose the index from isSysHandler.
std::vector<HandlerEntry> gHandlers[2]; // application, system
std::vector<std::pair<OSType, AETransportProcPtr>> gTransports;
// Atomic and outside the mutex, because LaunchApplication reads just this one pointer.
std::atomic<LaunchApplicationHookProcPtr> gLaunchHook{nullptr};

// Searches the application table completely before the system table, and in each goes from exact
// to general: class and ID, any ID, any class, both wild. An application handler for everything
// therefore wins over a system handler for the exact event. *found is a copy that stays usable
// after the lock is released.
bool FindHandler(AEEventClass cls, AEEventID id, HandlerEntry* found)
{
    std::lock_guard<std::mutex> lock(gTableMutex);
    const std::pair<AEEventClass, AEEventID> order[] = {
        {cls, id}, {cls, typeWildCard}, {typeWildCard, id}, {typeWildCard, typeWildCard}};
    for (const auto& table : gHandlers)
        for (const auto& [c, i] : order)
            for (const HandlerEntry& e : table)
                if (e.eventClass == c && e.eventID == i) {
                    *found = e;
                    return true;
                }
    return false;
}

AETransportProcPtr TransportFor(OSType signature)
{
    std::lock_guard<std::mutex> lock(gTableMutex);
    for (const auto& [sig, proc] : gTransports)
        if (sig == signature)
            return proc;
    return nullptr;
}

// The reply event of a send that waits: 'aevt'/'ansr' with the event's return ID.
OSErr MakeReply(const AppleEvent* event, AppleEvent* reply)
{
    // Stays 0 when the event has no return ID, as the result of the call is not tested. The ID
    // lets the sender match the reply to its event.
    int16_t returnID = 0;
    AEGetAttributePtr(event, keyReturnIDAttr, typeSInt16, nullptr, &returnID, sizeof returnID, nullptr);
    // The reply is addressed to this process, which sent the event and waits for the answer.
    const ProcessSerialNumber self = {0, kCurrentProcess};
    AEDesc address = MakeDesc(typeProcessSerialNumber, Plain(&self, sizeof self));
    OSErr err = AECreateAppleEvent(kCoreEventClass, kAEAnswer, &address, returnID, kAnyTransactionID, reply);
    AEDisposeDesc(&address);
    return err;
}

// Delivers an event within the process by calling the handler directly, so the handler has
// finished when the send returns. The handler's status becomes the result of the send. The reply
// is handed over even when the handler failed, which lets the caller read the error from it.
OSErr SendToSelf(const AppleEvent* event, AppleEvent* reply, bool wantReply)
{
    uint32_t cls = 0, id = 0;
    ItemU32(event->dataHandle->attributes, keyEventClassAttr, &cls);
    ItemU32(event->dataHandle->attributes, keyEventIDAttr, &id);
    HandlerEntry entry;
    if (!FindHandler(cls, id, &entry))
        return errAEEventNotHandled;

    // The handler works on its own copy, which tells who sent it and tracks what it reads.
    AppleEvent received = MakeDesc(typeAppleEvent, Clone(event->dataHandle));
    // The real serial number is used as the sender when it can be had, else the current-process
    // constant, which means the same inside this process.
    ProcessSerialNumber self;
    if (GetCurrentProcess(&self) != noErr)
        self = ProcessSerialNumber{0, kCurrentProcess};
    // PutItem replaces a sender's address the event may already carry, so the handler sees the
    // actual sender.
    PutItem(received.dataHandle->attributes, keyOriginalAddressAttr, typeProcessSerialNumber,
            Plain(&self, sizeof self));

    // Stays a null descriptor when no reply is wanted. The handler still gets a valid pointer and
    // can tell the cases apart by the type.
    AppleEvent replyEvent = NullDesc();
    if (wantReply) {
        OSErr err = MakeReply(event, &replyEvent);
        if (err != noErr) {
            AEDisposeDesc(&received);
            return err;
        }
    }
    const OSErr status = entry.handler(&received, &replyEvent, entry.refcon);
    AEDisposeDesc(&received);
    // Records a failure in the reply unless the handler put in an error number of its own, which
    // is kept. The IsEvent test covers the null reply and a handler that replaced it.
    if (status != noErr && IsEvent(&replyEvent) && !FindItem(replyEvent.dataHandle->items, keyErrorNumber)) {
        const int32_t code = status;
        PutItem(replyEvent.dataHandle->items, keyErrorNumber, typeSInt32, Plain(&code, 4));
    }
    if (reply && wantReply)
        *reply = replyEvent;
    else
        AEDisposeDesc(&replyEvent);
    return status;
}

// The transport gets a prepared reply to fill in, or null when the sender does not wait. Unlike in
// SendToSelf, a failed send gives the caller no reply: it is disposed and *reply stays as AESend
// set it.
OSErr SendThroughTransport(AETransportProcPtr transport, const AppleEvent* event, AppleEvent* reply,
                           AESendMode sendMode, int32_t timeout, bool wantReply)
{
    AppleEvent replyEvent = NullDesc();
    if (wantReply) {
        OSErr err = MakeReply(event, &replyEvent);
        if (err != noErr)
            return err;
    }
    const OSErr status = static_cast<OSErr>(transport(event, wantReply ? &replyEvent : nullptr, sendMode, timeout));
    if (status == noErr && reply && wantReply)
        *reply = replyEvent;
    else
        AEDisposeDesc(&replyEvent);
    return status;
}

constexpr size_t kPathCapacity = 4096 + 1;

// The absolute paths of the documents of an open-documents event ('----': a list of file
// descriptors, or one) and the argument that carries its 'prms' value. A missing '----'
// gives no documents.
OSErr DocumentArguments(const AppleEvent* event, std::vector<std::string>* arguments)
{
    AEDesc direct = NullDesc();
    // The wild card takes the value in whatever type it has; the types are checked item by item
    // below. Fetching it also marks the parameter as read in the event.
    OSErr err = AEGetParamDesc(event, keyDirectObject, typeWildCard, &direct);
    std::vector<std::string> paths;
    if (err == noErr) {
        const Storage* s = direct.dataHandle;
        std::vector<const AEItem*> items;
        // Gives a lone descriptor the shape of a list item, so that one loop handles both. It has
        // to outlive the loop, because items holds its address.
        AEItem single{keyDirectObject, direct.descriptorType, nullptr, false};
        if (s && s->form == Storage::kList) {
            for (const AEItem& item : s->items)
                items.push_back(&item);
        } else {
            single.data = Clone(s);
            items.push_back(&single);
        }
        std::vector<uint8_t> path(kPathCapacity);
        for (const AEItem* item : items) {
            // One unsuitable item fails the whole request, so the program is not started with part
            // of the documents. A null value or a record as the direct parameter fails here too,
            // whereas an empty list just gives no documents.
            if (IsContainer(item->data.get()) || !IsFileType(item->type)) {
                err = errAECoercionFail;
                break;
            }
            FSRef ref;
            err = FileRefOf(item->type, item->data ? item->data->bytes : std::vector<uint8_t>(), &ref);
            if (err == noErr)
                err = FSRefMakePath(&ref, path.data(), static_cast<uint32_t>(path.size()));
            if (err != noErr)
                break;
            paths.emplace_back(reinterpret_cast<const char*>(path.data()));
        }
        AEDisposeDesc(&direct);
        if (err != noErr)
            return err;
    } else if (err != errAEDescNotFound) {
        return err;
    }
    // Cleared only after the paths have been resolved, so a failure leaves the caller's list as it
    // was.
    arguments->clear();
    uint32_t extra = 0;
    Size size = 0;
    // Both conditions are needed: CopyOut clips longer data to the 4 bytes of extra and would
    // leave shorter data partly filled, so only an actual size of 4 makes the number valid.
    if (AEGetParamPtr(event, keyAEOpenParameters, typeWildCard, nullptr, &extra, sizeof extra, &size) == noErr &&
        size == 4) {
        char text[40];
        // Always 8 hexadecimal digits: a value of 42 gives --open-parameters=0000002A.
        std::snprintf(text, sizeof text, "--open-parameters=%08X", extra);
        arguments->emplace_back(text);
    }
    // The option stands before the document paths in the argument list.
    arguments->insert(arguments->end(), paths.begin(), paths.end());
    return noErr;
}

OSErr SpawnWithArguments(const std::string& program, const std::vector<std::string>& arguments,
                         ProcessSerialNumber* psn)
{
    // The array only borrows the strings' characters, so program and arguments must not change
    // until SpawnProcess returns. The closing null pointer marks the end of the array. psn may be
    // null when the caller has no use for the new process's number.
    std::vector<const char*> argv;
    argv.push_back(program.c_str());
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return static_cast<OSErr>(SpawnProcess(argv.data(), psn));
}

// Events to another process of our user. Only our own programs get documents: they take
// them as arguments, where another program might run a document as a script.
OSErr SendToOtherProcess(const ProcessSerialNumber* psn, const ProcessInfoRec& info, const AppleEvent* event,
                         AppleEvent* reply, bool wantReply)
{
    uint32_t cls = 0, id = 0;
    ItemU32(event->dataHandle->attributes, keyEventClassAttr, &cls);
    ItemU32(event->dataHandle->attributes, keyEventIDAttr, &id);
    // The answer for each event other than open documents and quit: no other kind can be delivered
    // to a process without a transport.
    OSErr err = errAEEventNotHandled;
    if (cls == kCoreEventClass && id == kAEOpenDocuments) {
        // A program counts as ours when it is an application with a known, non-zero signature.
        const bool ours = info.processType == kApplicationProcessType &&
                          info.processSignature != kUnknownProcessCreator && info.processSignature != 0;
        if (!ours)
            return errAEEventNotHandled;
        FSSpec appSpec;
        // The caller's info was fetched without a place for the file specification, so the process
        // is asked again, this time with processAppSpec set. appSpec has to live until the path
        // has been made from it.
        ProcessInfoRec again = {};
        again.processInfoLength = sizeof again;
        again.processAppSpec = &appSpec;
        err = GetProcessInformation(psn, &again);
        if (err != noErr)
            return err;
        std::vector<char> path(kPathCapacity);
        err = static_cast<OSErr>(FSpGetPOSIXPath(&appSpec, path.data(), static_cast<uint32_t>(path.size())));
        if (err != noErr)
            return err;
        std::vector<std::string> arguments;
        err = DocumentArguments(event, &arguments);
        // The documents are not handed to the running process; its program is started once more
        // with them as arguments. Success therefore means that the new process was started, not
        // that the documents are open.
        if (err == noErr)
            err = SpawnWithArguments(path.data(), arguments, nullptr);
    } else if (cls == kCoreEventClass && id == kAEQuitApplication) {
        // Quit is sent as SIGTERM, which the process may handle or ignore. Success says that the
        // signal was sent, not that the process has ended.
        err = static_cast<OSErr>(SendSignalToProcess(psn, SIGTERM));
    }
    // No answer comes back from the other process, so a waiting sender gets an empty reply that
    // only carries the return ID.
    if (err == noErr && wantReply && reply)
        err = MakeReply(event, reply);
    return err;
}

// Our own signature, or 0 when our program has none.
OSType OwnSignature()
{
    const ProcessSerialNumber self = {0, kCurrentProcess};
    ProcessInfoRec info = {};
    info.processInfoLength = sizeof info;
    // A failed look-up and an unknown creator both give 0, and AESend does not compare a signature
    // of 0 with ours.
    if (GetProcessInformation(&self, &info) != noErr || info.processSignature == kUnknownProcessCreator)
        return 0;
    return info.processSignature;
}

// A running process other than ours with the signature.
bool FindProcessWithSignature(OSType signature, ProcessSerialNumber* found, ProcessInfoRec* info)
{
    // kNoProcess starts the enumeration, and each GetNextProcess moves psn on to the next process.
    // The first match in that order wins when several processes share the signature.
    ProcessSerialNumber psn = {0, kNoProcess};
    const ProcessSerialNumber self = {0, kCurrentProcess};
    while (GetNextProcess(&psn) == noErr) {
        ProcessInfoRec rec = {};
        rec.processInfoLength = sizeof rec;
        // A process whose information cannot be read, for example because it has just ended, is
        // passed over and does not end the search.
        if (GetProcessInformation(&psn, &rec) != noErr || rec.processSignature != signature)
            continue;
        Boolean same = false;
        if (SameProcess(&psn, &self, &same) == noErr && same)
            continue;
        *found = psn;
        *info = rec;
        return true;
    }
    return false;
}

// The notification hint of a small black-and-white icon: 'ics#' data (16 rows of 16 bits,
// then the mask the same way) as 16 x 16 RGBA, black where a bit is set, white elsewhere,
// transparent outside the mask.
bool IconImageHint(Handle icon, korvane::DBusValue* hint)
{
    constexpr int kSide = 16;
    // 2 x 16 x 16 / 8 = 64 bytes: 32 of image, then 32 of mask. A handle of another size is
    // refused, so the loop below cannot read past its end.
    constexpr Size kBytes = 2 * kSide * kSide / 8;
    if (!icon || !*icon || GetHandleSize(icon) != kBytes)
        return false;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(*icon);
    const uint8_t* mask = bits + kBytes / 2;
    using korvane::DBusValue;
    std::vector<DBusValue> pixels;
    pixels.reserve(kSide * kSide * 4);
    for (int i = 0; i < kSide * kSide; ++i) {
        // The highest bit is the leftmost pixel. Pixel 9 is the second of the second byte: index 9
        // / 8 = 1 and bit 0x80 >> 1 = 0x40.
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (i % 8));
        const uint8_t value = (bits[i / 8] & bit) ? 0 : 255;
        // The same value for red, green and blue gives black or white; the mask bit then supplies
        // the alpha byte.
        for (int c = 0; c < 3; ++c)
            pixels.push_back(DBusValue::Byte(value));
        pixels.push_back(DBusValue::Byte((mask[i / 8] & bit) ? 255 : 0));
    }
    *hint = DBusValue::Struct({DBusValue::Int32(kSide), DBusValue::Int32(kSide), DBusValue::Int32(kSide * 4),
                               DBusValue::Boolean(true), DBusValue::Int32(8), DBusValue::Int32(4),
                               DBusValue::Array("y", std::move(pixels))});
    return true;
}

// The first byte of a Pascal string is its length and the text follows it. A null pointer gives an
// empty string, and the result of the conversion is not reported.
std::string MacRomanPascalToUTF8(const unsigned char* p)
{
    std::string out;
    if (!p)
        return out;
    TextEncodingConvertToString(kTextEncodingMacRoman, kTextEncodingUTF8, p + 1, p[0], 0, &out);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Descriptors

void AEInitializeDesc(AEDesc* desc)
{
    // Overwrites the descriptor without freeing anything, as the memory may not be initialised
    // yet. A descriptor that owns data needs AEDisposeDesc instead.
    if (desc)
        *desc = NullDesc();
}

// *result is written only on success and whatever it held is not freed, so it should not own data
// when passed in. The caller has to dispose the new descriptor.
OSErr AECreateDesc(DescType typeCode, const void* dataPtr, Size dataSize, AEDesc* result)
{
    if (!result)
        return paramErr;
    return Guard([&]() -> OSErr {
        StoragePtr s;
        OSErr err = StorageFromData(typeCode, dataPtr, dataSize, &s);
        if (err != noErr)
            return err;
        *result = MakeDesc(typeCode, std::move(s));
        return noErr;
    });
}

OSErr AEDisposeDesc(AEDesc* theAEDesc)
{
    if (!theAEDesc)
        return noErr;
    // Deletes nested items as well, through their unique_ptrs. Setting the descriptor to null
    // afterwards turns a second dispose of the same variable into a no-op; bitwise copies of it
    // are left with a dangling handle.
    delete theAEDesc->dataHandle;
    *theAEDesc = NullDesc();
    return noErr;
}

OSErr AEDuplicateDesc(const AEDesc* theAEDesc, AEDesc* result)
{
    if (!theAEDesc || !result)
        return paramErr;
    // Duplicating a descriptor onto itself would overwrite the only pointer to its storage, so it
    // is left as it is.
    if (result == theAEDesc)
        return noErr;
    return Guard([&]() -> OSErr {
        *result = MakeDesc(theAEDesc->descriptorType, Clone(theAEDesc->dataHandle));
        return noErr;
    });
}

Size AEGetDescDataSize(const AEDesc* theAEDesc)
{
    if (!theAEDesc || !theAEDesc->dataHandle)
        return 0;
    try {
        const Storage* s = theAEDesc->dataHandle;
        // For a container this is the length of the flattened form, which is built just to be
        // measured, so the call costs as much as flattening. It matches what CopyOut copies.
        const size_t size = s->form == Storage::kPlain ? s->bytes.size() : Flatten(theAEDesc->descriptorType, s).size();
        return static_cast<Size>(std::min<size_t>(size, INT32_MAX));
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

OSErr AEGetDescData(const AEDesc* theAEDesc, void* dataPtr, Size maximumSize)
{
    if (!theAEDesc || (!dataPtr && maximumSize > 0))
        return paramErr;
    return Guard([&]() -> OSErr {
        // Data beyond maximumSize is cut off without an error; callers compare with
        // AEGetDescDataSize first when they need all of it.
        CopyOut(*theAEDesc, nullptr, dataPtr, maximumSize, nullptr);
        return noErr;
    });
}

OSErr AEReplaceDescData(DescType typeCode, const void* dataPtr, Size dataSize, AEDesc* theAEDesc)
{
    if (!theAEDesc)
        return paramErr;
    return Guard([&]() -> OSErr {
        StoragePtr s;
        OSErr err = StorageFromData(typeCode, dataPtr, dataSize, &s);
        if (err != noErr)
            return err;
        // The old data is freed only after the new storage exists, so a failure leaves the
        // descriptor unchanged.
        AEDisposeDesc(theAEDesc);
        *theAEDesc = MakeDesc(typeCode, std::move(s));
        return noErr;
    });
}

OSErr AECoerceDesc(const AEDesc* theAEDesc, DescType toType, AEDesc* result)
{
    if (!theAEDesc || !result)
        return paramErr;
    return Guard([&]() -> OSErr {
        AEDesc out = NullDesc();
        OSErr err = Coerce(theAEDesc->descriptorType, theAEDesc->dataHandle, toType, &out);
        if (result == theAEDesc) {
            // Coerced in place: the new descriptor replaces the old one, a failure keeps it.
            if (err == noErr) {
                AEDisposeDesc(result);
                *result = out;
            }
        } else {
            *result = err == noErr ? out : NullDesc();
        }
        return err;
    });
}

OSErr AECoercePtr(DescType typeCode, const void* dataPtr, Size dataSize, DescType toType, AEDesc* result)
{
    if (!result)
        return paramErr;
    AEDesc temp = NullDesc();
    OSErr err = AECreateDesc(typeCode, dataPtr, dataSize, &temp);
    // On this path *result is not written, whereas a failure of the coercion itself sets it to a
    // null descriptor.
    if (err != noErr)
        return err;
    err = AECoerceDesc(&temp, toType, result);
    AEDisposeDesc(&temp);
    return err;
}

// ---------------------------------------------------------------------------------------
// Lists and records

OSErr AECreateList(const void* factoringPtr, Size factoredSize, Boolean isRecord, AEDescList* resultList)
{
    // Lists with a common data prefix are not supported, so any factoring argument is refused.
    if (!resultList || factoringPtr || factoredSize != 0)
        return paramErr;
    return Guard([&]() -> OSErr {
        auto s = std::make_unique<Storage>();
        s->form = isRecord ? Storage::kRecord : Storage::kList;
        *resultList = MakeDesc(isRecord ? typeAERecord : typeAEList, std::move(s));
        return noErr;
    });
}

OSErr AECountItems(const AEDescList* theAEDescList, int32_t* theCount)
{
    if (!theAEDescList || !theCount)
        return paramErr;
    if (!IsContainer(theAEDescList->dataHandle))
        return errAEWrongDataType;
    *theCount = static_cast<int32_t>(theAEDescList->dataHandle->items.size());
    return noErr;
}

OSErr AEPutDesc(AEDescList* theAEDescList, int32_t index, const AEDesc* theAEDesc)
{
    if (!theAEDescList || !theAEDesc)
        return paramErr;
    Storage* s = theAEDescList->dataHandle;
    if (!IsContainer(s))
        return errAEWrongDataType;
    return Guard([&]() -> OSErr {
        const int32_t count = static_cast<int32_t>(s->items.size());
        // 0 and count + 1 both append, and 1 to count replaces. With 3 items, 0 and 4 append, 2
        // replaces the second item and 5 is an illegal index.
        if (index < 0 || index > count + 1)
            return errAEIllegalIndex;
        // Copied before the list is touched, so a failed allocation leaves the list unchanged and
        // a list can even be put into itself.
        StoragePtr copy = Clone(theAEDesc->dataHandle);
        if (index == 0 || index == count + 1) {
            s->items.push_back(AEItem{typeWildCard, theAEDesc->descriptorType, std::move(copy), false});
        } else {
            // The keyword is not assigned, so an item replaced by index in a record or event keeps
            // its key.
            AEItem& item = s->items[static_cast<size_t>(index - 1)];
            item.type = theAEDesc->descriptorType;
            item.data = std::move(copy);
            item.read = false;
        }
        return noErr;
    });
}

// Wraps the data in a temporary descriptor and lets AEPutDesc store a copy, so the temporary is
// disposed on success and failure alike. AEPutKeyPtr and AEPutAttributePtr work the same way.
OSErr AEPutPtr(AEDescList* theAEDescList, int32_t index, DescType typeCode, const void* dataPtr, Size dataSize)
{
    if (!theAEDescList)
        return paramErr;
    AEDesc temp = NullDesc();
    OSErr err = AECreateDesc(typeCode, dataPtr, dataSize, &temp);
    if (err != noErr)
        return err;
    err = AEPutDesc(theAEDescList, index, &temp);
    AEDisposeDesc(&temp);
    return err;
}

OSErr AEGetNthDesc(const AEDescList* theAEDescList, int32_t index, DescType desiredType, AEKeyword* theAEKeyword,
                   AEDesc* result)
{
    if (!theAEDescList || !result)
        return paramErr;
    // The descriptor is const but its storage is not, which allows the read flag to be set below.
    Storage* s = theAEDescList->dataHandle;
    if (!IsContainer(s))
        return errAEWrongDataType;
    if (index < 1 || static_cast<size_t>(index) > s->items.size())
        return errAEIllegalIndex;
    return Guard([&]() -> OSErr {
        AEItem& item = s->items[static_cast<size_t>(index - 1)];
        OSErr err = GetItemAs(item, desiredType, result);
        if (err != noErr)
            return err;
        // Set only after the coercion succeeded: a parameter that could not be delivered in the
        // wanted type still counts as missed.
        item.read = true;
        if (theAEKeyword)
            *theAEKeyword = item.keyword;
        return noErr;
    });
}

OSErr AEGetNthPtr(const AEDescList* theAEDescList, int32_t index, DescType desiredType, AEKeyword* theAEKeyword,
                  DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize)
{
    if (!dataPtr && maximumSize > 0)
        return paramErr;
    AEDesc item = NullDesc();
    OSErr err = AEGetNthDesc(theAEDescList, index, desiredType, theAEKeyword, &item);
    if (err != noErr)
        return err;
    err = Guard([&]() -> OSErr {
        // The type and size reported are those after the coercion, and an item longer than the
        // buffer is clipped as CopyOut describes.
        CopyOut(item, typeCode, dataPtr, maximumSize, actualSize);
        return noErr;
    });
    AEDisposeDesc(&item);
    return err;
}

OSErr AESizeOfNthItem(const AEDescList* theAEDescList, int32_t index, DescType* typeCode, Size* dataSize)
{
    if (!theAEDescList)
        return paramErr;
    const Storage* s = theAEDescList->dataHandle;
    if (!IsContainer(s))
        return errAEWrongDataType;
    if (index < 1 || static_cast<size_t>(index) > s->items.size())
        return errAEIllegalIndex;
    const AEItem& item = s->items[static_cast<size_t>(index - 1)];
    // Borrows the item's storage without a copy. It must not be disposed, because the list still
    // owns the data.
    AEDesc view = {item.type, item.data.get()};
    if (typeCode)
        *typeCode = item.type;
    if (dataSize)
        *dataSize = AEGetDescDataSize(&view);
    return noErr;
}

OSErr AEDeleteItem(AEDescList* theAEDescList, int32_t index)
{
    if (!theAEDescList)
        return paramErr;
    Storage* s = theAEDescList->dataHandle;
    if (!IsContainer(s))
        return errAEWrongDataType;
    if (index < 1 || static_cast<size_t>(index) > s->items.size())
        return errAEIllegalIndex;
    // Later items move down by one index, so a loop that deletes several should run from the end
    // to the front.
    s->items.erase(s->items.begin() + (index - 1));
    return noErr;
}

OSErr AEPutKeyDesc(AERecord* theAERecord, AEKeyword theAEKeyword, const AEDesc* theAEDesc)
{
    if (!theAERecord || !theAEDesc)
        return paramErr;
    Storage* s = theAERecord->dataHandle;
    // A list has no keywords and is refused. For an event the value becomes a parameter, which is
    // how AEPutParamDesc works.
    if (!IsKeyed(s))
        return errAEWrongDataType;
    return Guard([&]() -> OSErr {
        PutItem(s->items, theAEKeyword, theAEDesc->descriptorType, Clone(theAEDesc->dataHandle));
        return noErr;
    });
}

OSErr AEPutKeyPtr(AERecord* theAERecord, AEKeyword theAEKeyword, DescType typeCode, const void* dataPtr, Size dataSize)
{
    if (!theAERecord)
        return paramErr;
    AEDesc temp = NullDesc();
    OSErr err = AECreateDesc(typeCode, dataPtr, dataSize, &temp);
    if (err != noErr)
        return err;
    err = AEPutKeyDesc(theAERecord, theAEKeyword, &temp);
    AEDisposeDesc(&temp);
    return err;
}

OSErr AEGetKeyDesc(const AERecord* theAERecord, AEKeyword theAEKeyword, DescType desiredType, AEDesc* result)
{
    if (!theAERecord || !result)
        return paramErr;
    Storage* s = theAERecord->dataHandle;
    if (!IsKeyed(s))
        return errAEWrongDataType;
    AEItem* item = FindItem(s->items, theAEKeyword);
    if (!item)
        return errAEDescNotFound;
    return Guard([&]() -> OSErr {
        OSErr err = GetItemAs(*item, desiredType, result);
        // Only the item in this container is marked. The descriptor returned is a copy, so reading
        // items of a nested record marks them in the copy alone.
        if (err == noErr)
            item->read = true;
        return err;
    });
}

OSErr AEGetKeyPtr(const AERecord* theAERecord, AEKeyword theAEKeyword, DescType desiredType, DescType* typeCode,
                  void* dataPtr, Size maximumSize, Size* actualSize)
{
    if (!dataPtr && maximumSize > 0)
        return paramErr;
    AEDesc item = NullDesc();
    OSErr err = AEGetKeyDesc(theAERecord, theAEKeyword, desiredType, &item);
    if (err != noErr)
        return err;
    err = Guard([&]() -> OSErr {
        CopyOut(item, typeCode, dataPtr, maximumSize, actualSize);
        return noErr;
    });
    AEDisposeDesc(&item);
    return err;
}

OSErr AESizeOfKeyDesc(const AERecord* theAERecord, AEKeyword theAEKeyword, DescType* typeCode, Size* dataSize)
{
    if (!theAERecord)
        return paramErr;
    Storage* s = theAERecord->dataHandle;
    if (!IsKeyed(s))
        return errAEWrongDataType;
    const AEItem* item = FindItem(s->items, theAEKeyword);
    if (!item)
        return errAEDescNotFound;
    // A borrowed view as in AESizeOfNthItem, not to be disposed. Asking for the size does not mark
    // the item as read.
    AEDesc view = {item->type, item->data.get()};
    if (typeCode)
        *typeCode = item->type;
    if (dataSize)
        *dataSize = AEGetDescDataSize(&view);
    return noErr;
}

OSErr AEDeleteKeyDesc(AERecord* theAERecord, AEKeyword theAEKeyword)
{
    if (!theAERecord)
        return paramErr;
    Storage* s = theAERecord->dataHandle;
    if (!IsKeyed(s))
        return errAEWrongDataType;
    auto it = std::find_if(s->items.begin(), s->items.end(),
                           [&](const AEItem& item) { return item.keyword == theAEKeyword; });
    if (it == s->items.end())
        return errAEDescNotFound;
    s->items.erase(it);
    return noErr;
}

Boolean AECheckIsRecord(const AEDesc* theDesc)
{
    // Looks at the storage form, so events and records under another type, such as object
    // specifiers, count as records too.
    return theDesc && IsKeyed(theDesc->dataHandle);
}

// ---------------------------------------------------------------------------------------
// Events

OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID, const AEAddressDesc* target,
                         AEReturnID returnID, AETransactionID transactionID, AppleEvent* result)
{
    if (!result)
        return paramErr;
    return Guard([&]() -> OSErr {
        auto s = std::make_unique<Storage>();
        s->form = Storage::kEvent;
        // Only kAutoGenerateReturnID draws a new number; any other value, including 0, is used as
        // given. MakeReply relies on this to repeat the ID of the event it answers.
        const int16_t rtid = returnID == kAutoGenerateReturnID ? NewReturnID() : returnID;
        const int32_t tran = transactionID;
        s->attributes.push_back(AEItem{keyEventClassAttr, typeType, Plain(&theAEEventClass, 4), false});
        s->attributes.push_back(AEItem{keyEventIDAttr, typeType, Plain(&theAEEventID, 4), false});
        // An event may be made without a target, for instance as a container to flatten, but
        // AESend then refuses it with errAEUnknownAddressType.
        if (target)
            s->attributes.push_back(AEItem{keyAddressAttr, target->descriptorType, Clone(target->dataHandle), false});
        s->attributes.push_back(AEItem{keyReturnIDAttr, typeSInt16, Plain(&rtid, 2), false});
        s->attributes.push_back(AEItem{keyTransactionIDAttr, typeSInt32, Plain(&tran, 4), false});
        *result = MakeDesc(typeAppleEvent, std::move(s));
        return noErr;
    });
}

OSErr AEPutParamPtr(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType typeCode, const void* dataPtr,
                    Size dataSize)
{
    // Parameters are the keyed items of the event, so the parameter calls simply pass on to the
    // record calls. These test for a keyed container, which means they accept a plain record as
    // well as an event.
    return AEPutKeyPtr(theAppleEvent, theAEKeyword, typeCode, dataPtr, dataSize);
}

OSErr AEPutParamDesc(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, const AEDesc* theAEDesc)
{
    return AEPutKeyDesc(theAppleEvent, theAEKeyword, theAEDesc);
}

OSErr AEGetParamPtr(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType, DescType* typeCode,
                    void* dataPtr, Size maximumSize, Size* actualSize)
{
    return AEGetKeyPtr(theAppleEvent, theAEKeyword, desiredType, typeCode, dataPtr, maximumSize, actualSize);
}

OSErr AEGetParamDesc(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType, AEDesc* result)
{
    return AEGetKeyDesc(theAppleEvent, theAEKeyword, desiredType, result);
}

OSErr AESizeOfParam(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType* typeCode, Size* dataSize)
{
    return AESizeOfKeyDesc(theAppleEvent, theAEKeyword, typeCode, dataSize);
}

OSErr AEDeleteParam(AppleEvent* theAppleEvent, AEKeyword theAEKeyword)
{
    return AEDeleteKeyDesc(theAppleEvent, theAEKeyword);
}

OSErr AEPutAttributeDesc(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, const AEDesc* theAEDesc)
{
    if (!theAppleEvent || !theAEDesc)
        return paramErr;
    if (!IsEvent(theAppleEvent))
        return errAENotAppleEvent;
    // This attribute is computed from the read flags in GetAttribute, so a stored value would
    // never be seen.
    if (theAEKeyword == keyMissedKeywordAttr)
        return paramErr;
    return Guard([&]() -> OSErr {
        PutItem(theAppleEvent->dataHandle->attributes, theAEKeyword, theAEDesc->descriptorType,
                Clone(theAEDesc->dataHandle));
        return noErr;
    });
}

OSErr AEPutAttributePtr(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType typeCode, const void* dataPtr,
                        Size dataSize)
{
    if (!theAppleEvent)
        return paramErr;
    AEDesc temp = NullDesc();
    OSErr err = AECreateDesc(typeCode, dataPtr, dataSize, &temp);
    if (err != noErr)
        return err;
    err = AEPutAttributeDesc(theAppleEvent, theAEKeyword, &temp);
    AEDisposeDesc(&temp);
    return err;
}

OSErr AEGetAttributeDesc(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType, AEDesc* result)
{
    return Guard([&]() -> OSErr { return GetAttribute(theAppleEvent, theAEKeyword, desiredType, result); });
}

OSErr AEGetAttributePtr(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                        DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize)
{
    if (!dataPtr && maximumSize > 0)
        return paramErr;
    AEDesc item = NullDesc();
    OSErr err = AEGetAttributeDesc(theAppleEvent, theAEKeyword, desiredType, &item);
    if (err != noErr)
        return err;
    err = Guard([&]() -> OSErr {
        CopyOut(item, typeCode, dataPtr, maximumSize, actualSize);
        return noErr;
    });
    AEDisposeDesc(&item);
    return err;
}

OSErr AESizeOfAttribute(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType* typeCode, Size* dataSize)
{
    AEDesc item = NullDesc();
    // Fetches a copy and does not look at the stored item, because the missed-keyword attribute
    // exists only as a computed result. The copy is disposed at the end.
    OSErr err = AEGetAttributeDesc(theAppleEvent, theAEKeyword, typeWildCard, &item);
    if (err != noErr)
        return err;
    if (typeCode)
        *typeCode = item.descriptorType;
    if (dataSize)
        *dataSize = AEGetDescDataSize(&item);
    AEDisposeDesc(&item);
    return noErr;
}

OSErr CreateObjSpecifier(DescType desiredClass, AEDesc* theContainer, DescType keyForm, AEDesc* keyData,
                         Boolean disposeInputs, AEDesc* objSpecifier)
{
    OSErr err = noErr;
    if (!theContainer || !keyData || !objSpecifier)
        err = paramErr;
    if (err == noErr) {
        err = Guard([&]() -> OSErr {
            auto s = std::make_unique<Storage>();
            // The specifier is a record of four items under the type typeObjectSpecifier, so the
            // keyed calls can read it and the container item can itself be another specifier.
            s->form = Storage::kRecord;
            s->items.push_back(AEItem{keyAEDesiredClass, typeType, Plain(&desiredClass, 4), false});
            s->items.push_back(AEItem{keyAEContainer, theContainer->descriptorType, Clone(theContainer->dataHandle)});
            s->items.push_back(AEItem{keyAEKeyForm, typeEnumerated, Plain(&keyForm, 4), false});
            s->items.push_back(AEItem{keyAEKeyData, keyData->descriptorType, Clone(keyData->dataHandle), false});
            *objSpecifier = MakeDesc(typeObjectSpecifier, std::move(s));
            return noErr;
        });
    }
    // The inputs are disposed on failure too, including a null argument, which AEDisposeDesc
    // accepts. Callers that pass true must not use them again in any case. objSpecifier has to be
    // a variable of its own, since the inputs are disposed after it is written.
    if (disposeInputs) {
        AEDisposeDesc(theContainer);
        AEDisposeDesc(keyData);
    }
    return err;
}

// ---------------------------------------------------------------------------------------
// Flattened form

Size AESizeOfFlattenedDesc(const AEDesc* theAEDesc)
{
    if (!theAEDesc)
        return 0;
    try {
        const size_t size = Flatten(theAEDesc->descriptorType, theAEDesc->dataHandle).size();
        return static_cast<Size>(std::min<size_t>(size, INT32_MAX));
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

OSStatus AEFlattenDesc(const AEDesc* theAEDesc, void* buffer, Size bufferSize, Size* actualSize)
{
    if (!theAEDesc || (!buffer && bufferSize > 0) || bufferSize < 0)
        return paramErr;
    return Guard([&]() -> OSErr {
        const std::vector<uint8_t> flat = Flatten(theAEDesc->descriptorType, theAEDesc->dataHandle);
        if (flat.size() > static_cast<size_t>(INT32_MAX))
            return memFullErr;
        // Set before the room is checked, so a call with a null buffer and size 0 returns paramErr
        // but still tells how many bytes are needed.
        if (actualSize)
            *actualSize = static_cast<Size>(flat.size());
        if (flat.size() > static_cast<size_t>(bufferSize))
            return paramErr;
        std::memcpy(buffer, flat.data(), flat.size());
        return noErr;
    });
}

OSStatus AEUnflattenDesc(const void* buffer, Size bufferSize, AEDesc* result)
{
    // On any failure after this test the result is a null descriptor, so it can be disposed
    // without looking at the status.
    if (!result || bufferSize < 0)
        return paramErr;
    *result = NullDesc();
    return Guard([&]() -> OSErr {
        DescType type = 0;
        StoragePtr s;
        OSErr err = Unflatten(buffer, static_cast<size_t>(bufferSize), &type, &s);
        if (err == noErr)
            *result = MakeDesc(type, std::move(s));
        return err;
    });
}

// ---------------------------------------------------------------------------------------
// Handlers and sending

OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                            SRefCon handlerRefcon, Boolean isSysHandler)
{
    if (!handler)
        return paramErr;
    return Guard([&]() -> OSErr {
        std::lock_guard<std::mutex> lock(gTableMutex);
        auto& table = gHandlers[isSysHandler ? 1 : 0];
        // One entry per class and ID in each table: installing again replaces the handler and its
        // refcon. A wild card is compared as an ordinary value here, so it forms an entry of its
        // own beside the exact ones.
        for (HandlerEntry& e : table)
            if (e.eventClass == theAEEventClass && e.eventID == theAEEventID) {
                e.handler = handler;
                e.refcon = handlerRefcon;
                return noErr;
            }
        table.push_back(HandlerEntry{theAEEventClass, theAEEventID, handler, handlerRefcon});
        return noErr;
    });
}

OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                           Boolean isSysHandler)
{
    std::lock_guard<std::mutex> lock(gTableMutex);
    auto& table = gHandlers[isSysHandler ? 1 : 0];
    auto it = std::find_if(table.begin(), table.end(), [&](const HandlerEntry& e) {
        // A null handler removes whatever is installed for the pair; otherwise the handler has to
        // match too, so code cannot remove one that has meanwhile replaced its own. Wild cards
        // match only entries installed with them.
        return e.eventClass == theAEEventClass && e.eventID == theAEEventID && (!handler || e.handler == handler);
    });
    if (it == table.end())
        return errAEHandlerNotFound;
    table.erase(it);
    return noErr;
}

OSErr AEGetEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP* handler,
                        SRefCon* handlerRefcon, Boolean isSysHandler)
{
    std::lock_guard<std::mutex> lock(gTableMutex);
    // Looks for the literal pair in one table only. It does not fall back to wild cards or the
    // other table as FindHandler does, so it may report no handler for an event that would still
    // be handled.
    for (const HandlerEntry& e : gHandlers[isSysHandler ? 1 : 0])
        if (e.eventClass == theAEEventClass && e.eventID == theAEEventID) {
            if (handler)
                *handler = e.handler;
            if (handlerRefcon)
                *handlerRefcon = e.refcon;
            return noErr;
        }
    return errAEHandlerNotFound;
}

void AESetTransportForSignature(OSType signature, AETransportProcPtr transport)
{
    std::lock_guard<std::mutex> lock(gTableMutex);
    auto it = std::find_if(gTransports.begin(), gTransports.end(), [&](const auto& e) { return e.first == signature; });
    // A null transport removes the entry. Otherwise each signature has one transport, and a later
    // call replaces the earlier one.
    if (!transport) {
        if (it != gTransports.end())
            gTransports.erase(it);
    } else if (it != gTransports.end()) {
        it->second = transport;
    } else {
        gTransports.emplace_back(signature, transport);
    }
}

OSErr AESend(const AppleEvent* theAppleEvent, AppleEvent* reply, AESendMode sendMode, AESendPriority,
             int32_t timeOutInTicks, AEIdleUPP, AEFilterUPP)
{
    // Cleared before any check, so after each error return the caller holds a null reply or one
    // that was really filled in.
    if (reply)
        *reply = NullDesc();
    if (!theAppleEvent)
        return paramErr;
    if (!IsEvent(theAppleEvent))
        return errAENotAppleEvent;
    // The low two bits hold the reply mode. The other flags are masked off for this test only; a
    // transport still receives the whole sendMode.
    const int replyMode = sendMode & 3;
    if (replyMode == 0)
        return errAEUnknownSendMode;
    const bool wantReply = replyMode == kAEWaitReply;
    return Guard([&]() -> OSErr {
        const AEItem* address = FindItem(theAppleEvent->dataHandle->attributes, keyAddressAttr);
        // A container has no plain bytes, and the code below reads the address from them directly.
        if (!address || IsContainer(address->data.get()))
            return errAEUnknownAddressType;
        static const std::vector<uint8_t> kNoBytes;
        const std::vector<uint8_t>& bytes = address->data ? address->data->bytes : kNoBytes;

        if (address->type == typeProcessSerialNumber) {
            if (bytes.size() != sizeof(ProcessSerialNumber))
                return errAEUnknownAddressType;
            ProcessSerialNumber psn;
            std::memcpy(&psn, bytes.data(), sizeof psn);
            const ProcessSerialNumber self = {0, kCurrentProcess};
            Boolean same = false;
            // The current-process constant is recognised without a look-up; a real serial number
            // that happens to be ours is found by SameProcess next.
            if (psn.highLongOfPSN == 0 && psn.lowLongOfPSN == kCurrentProcess)
                return SendToSelf(theAppleEvent, reply, wantReply);
            if (SameProcess(&psn, &self, &same) == noErr && same)
                return SendToSelf(theAppleEvent, reply, wantReply);
            ProcessInfoRec info = {};
            info.processInfoLength = sizeof info;
            OSErr err = GetProcessInformation(&psn, &info);
            if (err != noErr)
                return err;
            // With a serial number as the address, our own process was dealt with above, so a
            // transport registered for our signature does not catch these events. With a signature
            // as the address the transport is asked first.
            if (AETransportProcPtr transport = TransportFor(info.processSignature))
                return SendThroughTransport(transport, theAppleEvent, reply, sendMode, timeOutInTicks, wantReply);
            return SendToOtherProcess(&psn, info, theAppleEvent, reply, wantReply);
        }
        if (address->type == typeApplSignature) {
            if (bytes.size() != 4)
                return errAEUnknownAddressType;
            OSType signature;
            std::memcpy(&signature, bytes.data(), 4);
            if (AETransportProcPtr transport = TransportFor(signature))
                return SendThroughTransport(transport, theAppleEvent, reply, sendMode, timeOutInTicks, wantReply);
            // Reached only when no transport is registered for the signature. The test for 0 is
            // needed because OwnSignature returns 0 for a program that has none.
            if (signature != 0 && signature == OwnSignature())
                return SendToSelf(theAppleEvent, reply, wantReply);
            ProcessSerialNumber psn;
            ProcessInfoRec info;
            if (!FindProcessWithSignature(signature, &psn, &info))
                return procNotFound;
            return SendToOtherProcess(&psn, info, theAppleEvent, reply, wantReply);
        }
        return errAEUnknownAddressType;
    });
}

// ---------------------------------------------------------------------------------------
// User interaction

OSErr AEInteractWithUser(int32_t timeOutInTicks, NMRecPtr nmReqPtr, AEIdleUPP)
{
    const ProcessSerialNumber self = {0, kCurrentProcess};
    // Without a notification request the program is simply brought to the front; with one, the
    // user is told through the desktop's notification service.
    if (!nmReqPtr)
        return SetFrontProcess(&self);
    return Guard([&]() -> OSErr {
        // The program file's name (not clipped as a process name is).
        std::string appName;
        std::vector<char> exe(kPathCapacity);
        // readlink does not end the text with a null byte, so the length it returns is used. On
        // failure the name stays empty.
        const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
        if (n > 0) {
            appName.assign(exe.data(), static_cast<size_t>(n));
            // Leaves the last path component: in /usr/bin/foo the last slash is at 8, so 9
            // characters go. Without a slash rfind gives npos, and npos + 1 is 0, so nothing is
            // removed.
            appName.erase(0, appName.rfind('/') + 1);
        }
        std::string message = MacRomanPascalToUTF8(nmReqPtr->nmStr);
        if (message.empty())
            message = appName;
        using korvane::DBusValue;
        DBusValue image;
        const bool hasIcon = IconImageHint(nmReqPtr->nmIcon, &image);
        // The arguments in the order Notify expects: application name, ID of a notification to
        // replace (0 for none), icon name, summary, body, actions, hints and expiry. The message
        // travels as the summary with an empty body, and an expiry of -1 leaves the duration to
        // the notification server.
        const std::vector<DBusValue> args = {
            DBusValue::String(appName), DBusValue::UInt32(0),
            DBusValue::String(""), // no icon name: the icon travels as image data
            DBusValue::String(message), DBusValue::String(""),
            DBusValue::StringArray({}), hasIcon ? DBusValue::Dict({"image-data"}, {image}) : DBusValue::Dict({}, {}),
            DBusValue::Int32(-1),
        };
        korvane::DBusCallOptions options;
        // A tick is a sixtieth of a second: 120 ticks give 120 * 1000 / 60 + 1 = 2001 ms. The
        // added 1 makes up for the division rounding down. The 64-bit product cannot overflow, and
        // the result is clamped to the 32-bit field. Zero or negative ticks keep the default
        // timeout.
        if (timeOutInTicks > 0)
            options.timeoutMilliseconds = static_cast<int32_t>(
                std::min<int64_t>(static_cast<int64_t>(timeOutInTicks) * 1000 / 60 + 1, INT32_MAX));
        OSStatus err = korvane::DBusCallMethod(kNotificationsBusName, "/org/freedesktop/Notifications",
                                               "org.freedesktop.Notifications", "Notify", args, options, nullptr);
        if (err == procNotFound)
            return errAENoUserInteraction;
        return static_cast<OSErr>(err);
    });
}

// ---------------------------------------------------------------------------------------
// Launching

void LaunchApplicationSetHookForTesting(LaunchApplicationHookProcPtr hook)
{
    gLaunchHook.store(hook);
}

OSErr LaunchApplication(LaunchPBPtr launchParams)
{
    if (!launchParams || !launchParams->launchAppSpec)
        return paramErr;
    // Asked after the parameter check and before the file is looked at, so a hook replaces the
    // whole launch, including the filling in of launchProcessSN.
    if (LaunchApplicationHookProcPtr hook = gLaunchHook.load())
        return hook(launchParams);
    return Guard([&]() -> OSErr {
        std::vector<char> path(kPathCapacity);
        OSErr err = static_cast<OSErr>(
            FSpGetPOSIXPath(launchParams->launchAppSpec, path.data(), static_cast<uint32_t>(path.size())));
        if (err != noErr)
            return err;
        struct stat st;
        if (stat(path.data(), &st) != 0)
            return static_cast<OSErr>(FSStatusFromErrno(errno));
        // Only a regular file with at least one execute bit is started. A directory has execute
        // bits as well, so the file type is tested too.
        if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
            return paramErr;

        std::vector<std::string> arguments;
        if (const AppParameters* params = launchParams->launchAppParameters) {
            // The block's size: the handle's when it is one, else what its header says.
            const uint8_t* data = reinterpret_cast<const uint8_t*>(params);
            size_t size = kAppParametersHeaderSize + params->messageLength;
            // When the block is a handle's data, the handle's real size bounds the parsing and
            // EventFromAppParameters checks messageLength against it.
            if (Handle h = RecoverHandle(reinterpret_cast<Ptr>(const_cast<AppParameters*>(params))))
                size = static_cast<size_t>(GetHandleSize(h));
            StoragePtr event;
            err = EventFromAppParameters(data, size, &event);
            if (err != noErr)
                return err;
            // Borrows the event for the look-up of its parameters. event still owns the storage,
            // so the view must not be disposed.
            AppleEvent view = {typeAppleEvent, event.get()};
            uint32_t cls = 0, id = 0;
            ItemU32(event->attributes, keyEventClassAttr, &cls);
            ItemU32(event->attributes, keyEventIDAttr, &id);
            // Only an open-documents event adds arguments. Another event still has to be well
            // formed, or the launch fails above, but the program is then started without
            // arguments.
            if (cls == kCoreEventClass && id == kAEOpenDocuments) {
                err = DocumentArguments(&view, &arguments);
                if (err != noErr)
                    return err;
            }
        }
        ProcessSerialNumber psn = {0, kNoProcess};
        err = SpawnWithArguments(path.data(), arguments, &psn);
        // The new process's number is stored only on success; after a failure the field keeps the
        // caller's value.
        if (err == noErr)
            launchParams->launchProcessSN = psn;
        return err;
    });
}
