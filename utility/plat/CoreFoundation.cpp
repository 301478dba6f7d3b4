/*
 * Implements a small reference-counted object model: strings, byte data, arrays, dictionaries,
 * numbers and booleans, each a struct derived from __CFBase that carries a type number and a
 * count. Strings hold UTF-16 units; text in another encoding passes through Decode on the way in
 * and Encode on the way out, and formatting runs in UTF-8 between the two. Containers retain what
 * is put in and release it on removal or destruction, so getters hand out borrowed pointers.
 * CFEqual drives dictionary lookup. Counts are atomic, but contents have no lock, so an object
 * being changed must not be used from another thread.
 */
#include "utility/plat/CoreFoundation.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// These numbers tag each object, and CFEqual, CFHash and FormatV pick their static_cast by them,
// so a struct must pass its own number to __CFBase. None may be 0, which CFGetTypeID returns for
// NULL.
enum TypeID : CFTypeID {
    kTypeString = 7,
    kTypeData = 20,
    kTypeArray = 19,
    kTypeDictionary = 18,
    kTypeNumber = 22,
    kTypeBoolean = 21,
};

}  // namespace

struct __CFString : __CFBase {
    __CFString() : __CFBase(kTypeString) {}
    // Lengths, indexes and ranges in the string functions count these 16-bit units, so a character
    // outside the basic plane counts as two.
    std::u16string text;
};

struct __CFData : __CFBase {
    __CFData() : __CFBase(kTypeData) {}
    std::vector<uint8_t> bytes;
};

struct __CFArray : __CFBase {
    __CFArray() : __CFBase(kTypeArray) {}
    // Gives back the reference taken when each value was added. CFRelease ignores NULL, so stored
    // NULLs do no harm here.
    ~__CFArray() override
    {
        for (const void* v : values)
            CFRelease(v);
    }
    std::vector<const void*> values;
};

struct __CFDictionary : __CFBase {
    __CFDictionary() : __CFBase(kTypeDictionary) {}
    ~__CFDictionary() override
    {
        for (auto& [k, v] : entries) {
            CFRelease(k);
            CFRelease(v);
        }
    }
    // Pairs in insertion order, searched from the front with CFEqual, so a lookup costs time
    // proportional to the count and needs no hash. CFDictionarySetValue keeps equal keys from
    // appearing twice.
    std::vector<std::pair<const void*, const void*>> entries;
};

struct __CFNumber : __CFBase {
    __CFNumber() : __CFBase(kTypeNumber) {}
    // Tells which of i and d holds the value as given. CFNumberCreate fills both: a double 2.75
    // gives d = 2.75 and i = 2, an integer 3 gives i = 3 and d = 3.0.
    bool isFloat = false;
    int64_t i = 0;
    double d = 0;
};

struct __CFBoolean : __CFBase {
    // Immortal because the two instances are static objects: a release that reached zero would
    // otherwise delete memory that new did not allocate.
    explicit __CFBoolean(bool v) : __CFBase(kTypeBoolean), value(v) { immortal = true; }
    bool value;
};

namespace {

__CFBase* Base(CFTypeRef cf) { return const_cast<__CFBase*>(static_cast<const __CFBase*>(cf)); }

// Converts bytes to UTF-16 units. On failure ok is false and the result is empty; an empty source
// is a success, so callers must look at ok and not at the length.
std::u16string Decode(const void* bytes, size_t count, CFStringEncoding encoding, bool* ok)
{
    *ok = true;
    if (count == 0)
        return {};
    // ASCII is converted as ISO Latin-1, which agrees with it below 0x80. The loop that follows
    // rejects higher bytes, which Latin-1 would otherwise accept as letters.
    TextEncoding from = encoding == kCFStringEncodingASCII ? kTextEncodingISOLatin1 : encoding;
    if (encoding == kCFStringEncodingASCII) {
        for (size_t i = 0; i < count; ++i)
            if (static_cast<const uint8_t*>(bytes)[i] >= 0x80) {
                *ok = false;
                return {};
            }
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // A byte-order mark decides the order of an unmarked UTF-16 source.
    if (encoding == kCFStringEncodingUTF16 && count >= 2) {
        // The mark is skipped as well as read, so it does not become a character of the string. FE
        // FF 00 41 is converted as big-endian and yields just "A". Sources named explicitly as
        // UTF16BE or UTF16LE do not come through here.
        if (p[0] == 0xFE && p[1] == 0xFF) {
            from = kTextEncodingUTF16BE;
            p += 2;
            count -= 2;
        } else if (p[0] == 0xFF && p[1] == 0xFE) {
            from = kTextEncodingUTF16LE;
            p += 2;
            count -= 2;
        }
    }
    std::string out;
    OSStatus err = TextEncodingConvertToString(from, kTextEncodingUTF16, p, count, 0, &out);
    if (err != noErr) {
        *ok = false;
        return {};
    }
    // The converter returns raw bytes, two for each UTF-16 unit, hence the division.
    return std::u16string(reinterpret_cast<const char16_t*>(out.data()), out.size() / 2);
}

// Converts units to bytes in out, which is cleared first. With lossByte 0 a character that does
// not fit makes it return false; out may then hold a partial result.
bool Encode(const std::u16string& text, CFStringEncoding encoding, uint8_t lossByte, std::string* out)
{
    out->clear();
    if (text.empty())
        return true;
    // Works unit by unit, so a surrogate pair becomes two loss bytes. ASCII is the one encoding
    // where the value of lossByte itself is written.
    if (encoding == kCFStringEncodingASCII) {
        for (char16_t c : text) {
            if (c < 0x80)
                out->push_back(static_cast<char>(c));
            else if (lossByte)
                out->push_back(static_cast<char>(lossByte));
            else
                return false;
        }
        return true;
    }
    // Here lossByte acts as a switch: any non-zero value asks the converter for its own fallbacks.
    OSStatus err = TextEncodingConvertToString(kTextEncodingUTF16, encoding, text.data(), text.size() * 2,
                                               lossByte ? kTextConvertUseFallbacks : 0, out);
    return err == noErr;
}

std::string ToUTF8(CFStringRef s)
{
    std::string out;
    if (s)
        Encode(s->text, kCFStringEncodingUTF8, '?', &out);
    return out;
}

// Lower-cases A to Z and the Latin-1 capitals 0xC0 to 0xDE, whose small forms lie 32 higher: 0xC9
// (É) becomes 0xE9 (é). The multiplication sign 0xD7 sits inside that range but is no letter.
// Other scripts pass unchanged. CFStringLowercase uses this too, so a change here alters both
// comparison and conversion.
char16_t FoldCase(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 32);
    return c;
}

// The reverse of FoldCase, leaving out the division sign 0xF7. 0xDF (ß) and 0xFF (ÿ) lie outside
// the range and stay, as they have no capital within Latin-1.
char16_t UpperCase(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<char16_t>(c - 32);
    return c;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Orders two runs of units by code value, not by the rules of a language. When one is a prefix of
// the other, the shorter comes first.
CFComparisonResult CompareUnits(const char16_t* a, size_t na, const char16_t* b, size_t nb,
                                CFStringCompareFlags options)
{
    bool fold = options & kCFCompareCaseInsensitive;
    bool numeric = options & kCFCompareNumerically;
    size_t i = 0, j = 0;
    while (i < na && j < nb) {
        // Digit runs compare by value without being converted, so their length cannot overflow.
        // Once leading zeros are skipped, the run with more digits is larger: "file10" against
        // "file9" has 2 digits against 1 and is greater. Runs of equal length are decided by their
        // first differing digit. "007" and "7" count as equal and the comparison goes on after
        // them.
        if (numeric && IsDigit(a[i]) && IsDigit(b[j])) {
            size_t si = i, sj = j;
            while (si < na && a[si] == u'0')
                ++si;
            while (sj < nb && b[sj] == u'0')
                ++sj;
            size_t ei = si, ej = sj;
            while (ei < na && IsDigit(a[ei]))
                ++ei;
            while (ej < nb && IsDigit(b[ej]))
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? kCFCompareLessThan : kCFCompareGreaterThan;
            for (size_t k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? kCFCompareLessThan : kCFCompareGreaterThan;
            i = ei;
            j = ej;
            continue;
        }
        char16_t ca = fold ? FoldCase(a[i]) : a[i];
        char16_t cb = fold ? FoldCase(b[j]) : b[j];
        if (ca != cb)
            return ca < cb ? kCFCompareLessThan : kCFCompareGreaterThan;
        ++i;
        ++j;
    }
    if (i < na)
        return kCFCompareGreaterThan;
    if (j < nb)
        return kCFCompareLessThan;
    return kCFCompareEqualTo;
}

// Both pointers must have n units available; callers check the bounds first.
bool UnitsEqual(const char16_t* a, const char16_t* b, size_t n, bool fold)
{
    for (size_t k = 0; k < n; ++k) {
        char16_t ca = fold ? FoldCase(a[k]) : a[k];
        char16_t cb = fold ? FoldCase(b[k]) : b[k];
        if (ca != cb)
            return false;
    }
    return true;
}

// Expands a printf-style format with "%@" for CF objects.
std::string FormatV(const std::string& format, va_list args)
{
    std::string out;
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        std::string spec = "%";
        // Values for '*' as width and precision. They stand before the converted value in the
        // argument list, so they have to be read while the specification is parsed and are kept
        // here until emit.
        int starArgs[2];
        int stars = 0;
        while (i < format.size() && std::strchr("-+ #0'", format[i]))
            spec.push_back(format[i++]);
        auto readNumber = [&]() {
            if (i < format.size() && format[i] == '*') {
                if (stars < 2)
                    starArgs[stars++] = va_arg(args, int);
                spec.push_back('*');
                ++i;
                return;
            }
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                spec.push_back(format[i++]);
        };
        readNumber();
        if (i < format.size() && format[i] == '.') {
            spec.push_back(format[i++]);
            readNumber();
        }
        std::string length;
        while (i < format.size() && std::strchr("hlqLjzt", format[i]))
            length.push_back(format[i++]);
        // The format ended inside a conversion. The unfinished text is copied as it stands, so
        // "50%" gives "50%".
        if (i >= format.size()) {
            out.append(format, start, std::string::npos);
            break;
        }
        char conv = format[i++];
        char buffer[512];
        // Formats one value with the collected flags, width, precision and length. The value's
        // type must fit the length and conversion letter, which is why the switch below chooses
        // the va_arg type from the same length.
        auto emit = [&](auto value) {
            std::string full = spec + (length == "q" ? std::string("ll") : length) + conv;
            int n;
            if (stars == 2)
                n = std::snprintf(buffer, sizeof buffer, full.c_str(), starArgs[0], starArgs[1], value);
            else if (stars == 1)
                n = std::snprintf(buffer, sizeof buffer, full.c_str(), starArgs[0], value);
            else
                n = std::snprintf(buffer, sizeof buffer, full.c_str(), value);
            // snprintf returns the full length even when it cuts the output. A result of 512 or
            // more bytes does not fit together with its terminator, so it is formatted again into
            // a buffer of exactly n + 1 bytes.
            if (n >= static_cast<int>(sizeof buffer)) {
                std::vector<char> big(static_cast<size_t>(n) + 1);
                if (stars == 2)
                    std::snprintf(big.data(), big.size(), full.c_str(), starArgs[0], starArgs[1], value);
                else if (stars == 1)
                    std::snprintf(big.data(), big.size(), full.c_str(), starArgs[0], value);
                else
                    std::snprintf(big.data(), big.size(), full.c_str(), value);
                out.append(big.data());
            } else if (n > 0) {
                out.append(buffer, static_cast<size_t>(n));
            }
        };
        switch (conv) {
        case '@': {
            CFTypeRef obj = va_arg(args, CFTypeRef);
            std::string text;
            // A string gives its text and a number its value through std::to_string, so 1.5 reads
            // "1.500000". Other types, booleans included, give a fixed placeholder.
            if (!obj)
                text = "(null)";
            else if (CFGetTypeID(obj) == kTypeString)
                text = ToUTF8(static_cast<CFStringRef>(obj));
            else if (CFGetTypeID(obj) == kTypeNumber) {
                auto* num = static_cast<const __CFNumber*>(obj);
                text = num->isFloat ? std::to_string(num->d) : std::to_string(num->i);
            } else
                text = "<CFType>";
            // From here the object is an ordinary %s, so width and flags work on it: "%5@" with
            // "ab" gives three spaces and "ab". The length is dropped because it could turn %s
            // into a wide-string conversion. Width and precision count UTF-8 bytes.
            conv = 's';
            length.clear();
            emit(text.c_str());
            break;
        }
        case 'd':
        case 'i':
            // Variadic calls promote char and short to int, so "h" and "hh" take the int branch;
            // the letters stay in the specification and snprintf narrows the value.
            if (length == "ll" || length == "q" || length == "j")
                emit(va_arg(args, long long));
            else if (length == "l" || length == "z" || length == "t")
                emit(va_arg(args, long));
            else
                emit(va_arg(args, int));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'c':
            if (length == "ll" || length == "q" || length == "j")
                emit(va_arg(args, unsigned long long));
            else if (length == "l" || length == "z" || length == "t")
                emit(va_arg(args, unsigned long));
            else
                emit(va_arg(args, unsigned int));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (length == "L")
                emit(va_arg(args, long double));
            else
                emit(va_arg(args, double));
            break;
        case 's':
            emit(va_arg(args, const char*));
            break;
        case 'p':
            emit(va_arg(args, void*));
            break;
        default:
            // An unknown conversion is copied literally and takes no value argument, though any
            // '*' in it has already used its int.
            out.append(format, start, i - start);
            break;
        }
    }
    return out;
}

CFStringRef MakeString(std::u16string text)
{
    auto* s = new __CFString();
    s->text = std::move(text);
    return s;
}

// Bytes that are not valid UTF-8 are read again as ISO Latin-1, where each byte stands for one
// character, so the text is kept in some form instead of being lost.
std::u16string FromUTF8(const std::string& text)
{
    bool ok = false;
    std::u16string out = Decode(text.data(), text.size(), kCFStringEncodingUTF8, &ok);
    if (!ok)
        out = Decode(text.data(), text.size(), kCFStringEncodingISOLatin1, &ok);
    return out;
}

}  // namespace

// ---- every type ----

CFTypeRef CFRetain(CFTypeRef cf)
{
    // Relaxed order is enough because the caller already holds a reference, so the object cannot
    // go away during the call. Immortal objects are left unwritten.
    if (cf && !Base(cf)->immortal)
        Base(cf)->refs.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

void CFRelease(CFTypeRef cf)
{
    if (!cf)
        return;
    __CFBase* base = Base(cf);
    if (base->immortal)
        return;
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes writes by other threads that released earlier visible before
    // the delete. The destructor is virtual, so containers release their contents here.
    if (base->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete base;
}

CFIndex CFGetRetainCount(CFTypeRef cf) { return cf ? Base(cf)->refs.load() : 0; }

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? Base(cf)->type : 0; }

// Compares by content. NULL equals only NULL, and objects of different types are unequal.
bool CFEqual(CFTypeRef a, CFTypeRef b)
{
    if (a == b)
        return true;
    if (!a || !b || CFGetTypeID(a) != CFGetTypeID(b))
        return false;
    switch (CFGetTypeID(a)) {
    case kTypeString:
        return static_cast<CFStringRef>(a)->text == static_cast<CFStringRef>(b)->text;
    case kTypeData:
        return static_cast<CFDataRef>(a)->bytes == static_cast<CFDataRef>(b)->bytes;
    case kTypeNumber: {
        auto* x = static_cast<CFNumberRef>(a);
        auto* y = static_cast<CFNumberRef>(b);
        // An integer and a float compare as doubles, so 2 equals 2.0. Two integers are compared
        // exactly, since a double cannot tell all large 64-bit values apart.
        if (x->isFloat || y->isFloat)
            return (x->isFloat ? x->d : static_cast<double>(x->i)) == (y->isFloat ? y->d : static_cast<double>(y->i));
        return x->i == y->i;
    }
    case kTypeBoolean:
        return static_cast<CFBooleanRef>(a)->value == static_cast<CFBooleanRef>(b)->value;
    case kTypeArray: {
        auto* x = static_cast<CFArrayRef>(a);
        auto* y = static_cast<CFArrayRef>(b);
        if (x->values.size() != y->values.size())
            return false;
        for (size_t i = 0; i < x->values.size(); ++i)
            if (!CFEqual(x->values[i], y->values[i]))
                return false;
        return true;
    }
    case kTypeDictionary: {
        auto* x = static_cast<CFDictionaryRef>(a);
        auto* y = static_cast<CFDictionaryRef>(b);
        if (x->entries.size() != y->entries.size())
            return false;
        // Entry order does not matter, because each key of x is looked up in y. A key missing from
        // y gives NULL, which differs from any stored object. With equal counts and no duplicate
        // keys, one direction is enough.
        for (auto& [k, v] : x->entries)
            if (!CFEqual(v, CFDictionaryGetValue(y, k)))
                return false;
        return true;
    }
    }
    // Types without a case above are compared by their EqualTo.
    return Base(a)->EqualTo(Base(b));
}

CFHashCode CFHash(CFTypeRef cf)
{
    if (!cf)
        return 0;
    if (CFGetTypeID(cf) == kTypeString)
        return std::hash<std::u16string>()(static_cast<CFStringRef>(cf)->text);
    // Uses the integer part for floats too, so that 2 and 2.0, which CFEqual calls equal, hash
    // alike. 2 and 2.75 then share a hash as well, which a hash permits.
    if (CFGetTypeID(cf) == kTypeNumber)
        return static_cast<CFHashCode>(static_cast<CFNumberRef>(cf)->i);
    return Base(cf)->Hash();
}

CFTypeID CFStringGetTypeID() { return kTypeString; }
CFTypeID CFDataGetTypeID() { return kTypeData; }
CFTypeID CFArrayGetTypeID() { return kTypeArray; }
CFTypeID CFDictionaryGetTypeID() { return kTypeDictionary; }
CFTypeID CFNumberGetTypeID() { return kTypeNumber; }
CFTypeID CFBooleanGetTypeID() { return kTypeBoolean; }

// ---- strings ----

CFStringRef __CFStringMakeConstantString(const char* utf8)
{
    static std::mutex lock;
    // Allocated and never freed, so constant strings remain usable by code that runs during static
    // destruction at exit.
    static auto* table = new std::unordered_map<std::string, __CFString*>();
    std::lock_guard<std::mutex> guard(lock);
    auto it = table->find(utf8);
    if (it != table->end())
        return it->second;
    auto* s = new __CFString();
    s->text = FromUTF8(utf8);
    s->immortal = true;
    table->emplace(utf8, s);
    return s;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding)
{
    if (!cStr)
        return nullptr;
    bool ok = false;
    // The text ends at the first zero byte, so UTF-16 data needs CFStringCreateWithBytes, which
    // takes a length.
    std::u16string text = Decode(cStr, std::strlen(cStr), encoding, &ok);
    return ok ? MakeString(std::move(text)) : nullptr;
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars)
{
    if (numChars < 0 || (!chars && numChars))
        return nullptr;
    // NULL with a count of 0 is allowed and gives an empty string; the literal stands in because a
    // std::u16string must not be built from a null pointer.
    return MakeString(std::u16string(chars ? chars : u"", static_cast<size_t>(numChars)));
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const uint8_t* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    bool)
{
    // NULL bytes are accepted only with a length of 0. The unnamed flag has no effect: a
    // byte-order mark in UTF-16 input is used and removed whatever it says.
    if (numBytes < 0 || (!bytes && numBytes))
        return nullptr;
    bool ok = false;
    std::u16string text = Decode(bytes, static_cast<size_t>(numBytes), encoding, &ok);
    return ok ? MakeString(std::move(text)) : nullptr;
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef str) { return str ? MakeString(str->text) : nullptr; }

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range)
{
    // A range that starts at the very end with length 0 is valid and gives an empty string; one
    // that reaches past the end gives NULL.
    if (!str || range.location < 0 || range.length < 0 ||
        static_cast<size_t>(range.location + range.length) > str->text.size())
        return nullptr;
    return MakeString(str->text.substr(static_cast<size_t>(range.location), static_cast<size_t>(range.length)));
}

// The capacity argument is ignored; strings grow as needed.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) { return new __CFString(); }

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef str)
{
    auto* s = new __CFString();
    // A NULL source gives an empty mutable string, unlike CFStringCreateCopy, which returns NULL.
    if (str)
        s->text = str->text;
    return s;
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef, const void*, CFStringRef format, ...)
{
    if (!format)
        return nullptr;
    va_list args;
    va_start(args, format);
    std::string text = FormatV(ToUTF8(format), args);
    va_end(args);
    return MakeString(FromUTF8(text));
}

CFIndex CFStringGetLength(CFStringRef str) { return str ? static_cast<CFIndex>(str->text.size()) : 0; }

UniChar CFStringGetCharacterAtIndex(CFStringRef str, CFIndex idx)
{
    if (!str || idx < 0 || static_cast<size_t>(idx) >= str->text.size())
        return 0;
    return str->text[static_cast<size_t>(idx)];
}

void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar* buffer)
{
    if (!str || !buffer || range.location < 0 || range.length <= 0 ||
        static_cast<size_t>(range.location + range.length) > str->text.size())
        return;
    std::memcpy(buffer, str->text.data() + range.location, static_cast<size_t>(range.length) * sizeof(UniChar));
}

// Points into the string's own storage, followed by a zero unit. It is valid until the string is
// changed or released.
const UniChar* CFStringGetCharactersPtr(CFStringRef str) { return str ? str->text.c_str() : nullptr; }

bool CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    if (!str || !buffer || bufferSize <= 0)
        return false;
    std::string out;
    // Loss byte 0 makes a character the encoding lacks a failure instead of a substitute. The
    // terminator needs its own byte: "hello" takes a buffer of 6. On failure the buffer holds an
    // empty string and no partial text.
    if (!Encode(str->text, encoding, 0, &out) || static_cast<CFIndex>(out.size()) + 1 > bufferSize) {
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = 0;
    return true;
}

// Converts as much of the range as fits and returns the number of UTF-16 units converted, with the
// bytes in usedBufLen. With a NULL buffer it measures, and maxBufLen is ignored.
CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding encoding, uint8_t lossByte, bool,
                         uint8_t* buffer, CFIndex maxBufLen, CFIndex* usedBufLen)
{
    if (usedBufLen)
        *usedBufLen = 0;
    if (!str || range.location < 0 || range.length < 0 ||
        static_cast<size_t>(range.location + range.length) > str->text.size())
        return 0;
    CFIndex converted = 0;
    CFIndex used = 0;
    std::string piece;
    // One character is converted at a time so that output stops at a character boundary. "aé" as
    // UTF-8 with room for 2 bytes writes "a", then finds that 1 + 2 exceeds 2, and returns 1 with
    // 1 byte used.
    for (CFIndex k = 0; k < range.length; ++k) {
        size_t at = static_cast<size_t>(range.location + k);
        size_t units = 1;
        char16_t c = str->text[at];
        // A high surrogate is converted together with the unit after it, since neither half can be
        // encoded alone. At the end of the range it goes by itself.
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < range.length)
            units = 2;
        if (!Encode(str->text.substr(at, units), encoding, lossByte, &piece))
            break;
        if (buffer && used + static_cast<CFIndex>(piece.size()) > maxBufLen)
            break;
        if (buffer)
            std::memcpy(buffer + used, piece.data(), piece.size());
        used += static_cast<CFIndex>(piece.size());
        converted += static_cast<CFIndex>(units);
        // The loop adds 1 itself, so this step adds just the second unit of a pair.
        k += static_cast<CFIndex>(units) - 1;
    }
    if (usedBufLen)
        *usedBufLen = used;
    return converted;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
        // Three bytes is the most a single unit needs; a surrogate pair takes four bytes for its
        // two units. The result leaves no room for a terminator, which CFStringGetCString needs on
        // top.
        return length * 3;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
        return length * 2;
    default:
        return length;
    }
}

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options)
{
    // NULL compares as an empty string, so it comes before any text and equals "".
    const std::u16string empty;
    const std::u16string& x = a ? a->text : empty;
    const std::u16string& y = b ? b->text : empty;
    return CompareUnits(x.data(), x.size(), y.data(), y.size(), options);
}

// The range applies to a; b is compared whole. A bad range gives "less than", which cannot be told
// from a real result.
CFComparisonResult CFStringCompareWithOptions(CFStringRef a, CFStringRef b, CFRange range, CFStringCompareFlags options)
{
    if (!a || range.location < 0 || range.length < 0 ||
        static_cast<size_t>(range.location + range.length) > a->text.size())
        return kCFCompareLessThan;
    const std::u16string empty;
    const std::u16string& y = b ? b->text : empty;
    return CompareUnits(a->text.data() + range.location, static_cast<size_t>(range.length), y.data(), y.size(),
                        options);
}

// Searches within the range for a match that lies wholly inside it. An empty search string is
// never found. result is written only on success.
bool CFStringFindWithOptions(CFStringRef str, CFStringRef find, CFRange range, CFStringCompareFlags options,
                             CFRange* result)
{
    if (!str || !find || find->text.empty() || range.location < 0 || range.length < 0 ||
        static_cast<size_t>(range.location + range.length) > str->text.size())
        return false;
    size_t n = find->text.size();
    if (n > static_cast<size_t>(range.length))
        return false;
    bool fold = options & kCFCompareCaseInsensitive;
    size_t first = static_cast<size_t>(range.location);
    // The last position where the text still fits: range 0 to 5 with 2 units gives 3. The length
    // check above keeps this unsigned subtraction from wrapping.
    size_t last = static_cast<size_t>(range.location + range.length) - n;
    auto matchAt = [&](size_t at) { return UnitsEqual(str->text.data() + at, find->text.data(), n, fold); };
    // Anchored means a single try, at the start of the range, or at its end when searching
    // backwards.
    if (options & kCFCompareAnchored) {
        size_t at = (options & kCFCompareBackwards) ? last : first;
        if (!matchAt(at))
            return false;
        if (result)
            *result = CFRangeMake(static_cast<CFIndex>(at), static_cast<CFIndex>(n));
        return true;
    }
    if (options & kCFCompareBackwards) {
        // The decrement happens inside the test, so the loop visits last down to first inclusive
        // and still ends when first is 0, where an unsigned "at >= first" would always hold.
        for (size_t at = last + 1; at-- > first;)
            if (matchAt(at)) {
                if (result)
                    *result = CFRangeMake(static_cast<CFIndex>(at), static_cast<CFIndex>(n));
                return true;
            }
        return false;
    }
    for (size_t at = first; at <= last; ++at)
        if (matchAt(at)) {
            if (result)
                *result = CFRangeMake(static_cast<CFIndex>(at), static_cast<CFIndex>(n));
            return true;
        }
    return false;
}

CFRange CFStringFind(CFStringRef str, CFStringRef find, CFStringCompareFlags options)
{
    // Preset because CFStringFindWithOptions leaves the result alone when nothing is found.
    CFRange result = CFRangeMake(kCFNotFound, 0);
    if (str)
        CFStringFindWithOptions(str, find, CFRangeMake(0, CFStringGetLength(str)), options, &result);
    return result;
}

bool CFStringHasPrefix(CFStringRef str, CFStringRef prefix)
{
    // An empty prefix gives false, and CFStringHasSuffix treats an empty suffix the same way.
    return str && prefix && !prefix->text.empty() && str->text.compare(0, prefix->text.size(), prefix->text) == 0 &&
           str->text.size() >= prefix->text.size();
}

bool CFStringHasSuffix(CFStringRef str, CFStringRef suffix)
{
    // The length check has to come before the subtraction below, which would wrap for a suffix
    // longer than the string.
    if (!str || !suffix || suffix->text.empty() || suffix->text.size() > str->text.size())
        return false;
    return str->text.compare(str->text.size() - suffix->text.size(), suffix->text.size(), suffix->text) == 0;
}

int32_t CFStringGetIntValue(CFStringRef str)
{
    std::string text = ToUTF8(str);
    // Parsing stops at the first character that is not part of the number: "12px" gives 12, while
    // "abc", "" and NULL give 0.
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

static __CFString* Mutable(CFMutableStringRef str) { return str; }

void CFStringAppend(CFMutableStringRef str, CFStringRef appended)
{
    if (str && appended)
        Mutable(str)->text += std::u16string(appended->text);
}

void CFStringAppendCString(CFMutableStringRef str, const char* cStr, CFStringEncoding encoding)
{
    if (!str || !cStr)
        return;
    bool ok = false;
    std::u16string text = Decode(cStr, std::strlen(cStr), encoding, &ok);
    // Text that cannot be decoded leaves the string as it was.
    if (ok)
        str->text += text;
}

void CFStringAppendCharacters(CFMutableStringRef str, const UniChar* chars, CFIndex numChars)
{
    if (str && chars && numChars > 0)
        str->text.append(chars, static_cast<size_t>(numChars));
}

void CFStringAppendFormat(CFMutableStringRef str, const void*, CFStringRef format, ...)
{
    if (!str || !format)
        return;
    va_list args;
    va_start(args, format);
    // The text is finished before str changes, so str may itself be one of the arguments.
    std::string text = FormatV(ToUTF8(format), args);
    va_end(args);
    str->text += FromUTF8(text);
}

void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef inserted)
{
    if (!str || !inserted || idx < 0 || static_cast<size_t>(idx) > str->text.size())
        return;
    // An index equal to the length appends. The copy keeps the inserted text stable when a string
    // is inserted into itself.
    str->text.insert(static_cast<size_t>(idx), std::u16string(inserted->text));
}

void CFStringDelete(CFMutableStringRef str, CFRange range)
{
    if (!str || range.location < 0 || range.length < 0 ||
        static_cast<size_t>(range.location + range.length) > str->text.size())
        return;
    str->text.erase(static_cast<size_t>(range.location), static_cast<size_t>(range.length));
}

void CFStringReplace(CFMutableStringRef str, CFRange range, CFStringRef replacement)
{
    if (!str || range.location < 0 || range.length < 0 ||
        static_cast<size_t>(range.location + range.length) > str->text.size())
        return;
    // A NULL replacement deletes the range. The text is copied first because replacement may be
    // str itself.
    std::u16string with = replacement ? replacement->text : std::u16string();
    str->text.replace(static_cast<size_t>(range.location), static_cast<size_t>(range.length), with);
}

void CFStringReplaceAll(CFMutableStringRef str, CFStringRef replacement)
{
    if (str)
        str->text = replacement ? std::u16string(replacement->text) : std::u16string();
}

// Replaces matches from left to right within the range and returns how many there were. A NULL
// replacement deletes them.
CFIndex CFStringFindAndReplace(CFMutableStringRef str, CFStringRef find, CFStringRef replace, CFRange range,
                               CFStringCompareFlags options)
{
    if (!str || !find || find->text.empty())
        return 0;
    // Both texts are copied because either may be str, which changes inside the loop.
    std::u16string with = replace ? replace->text : std::u16string();
    std::u16string needle = find->text;
    bool fold = options & kCFCompareCaseInsensitive;
    if (range.location < 0 || range.length < 0 || static_cast<size_t>(range.location + range.length) > str->text.size())
        return 0;
    size_t at = static_cast<size_t>(range.location);
    size_t end = static_cast<size_t>(range.location + range.length);
    CFIndex count = 0;
    while (at + needle.size() <= end) {
        if (UnitsEqual(str->text.data() + at, needle.data(), needle.size(), fold)) {
            str->text.replace(at, needle.size(), with);
            // The end moves with the change in length, and at skips the inserted text so that it
            // is not searched again. Replacing "a" by "aa" in "aba": end goes from 3 to 4 and at
            // to 2; the second "a" is found at 3, and the result is "aabaa" with count 2.
            end = end - needle.size() + with.size();
            at += with.size();
            ++count;
        } else {
            ++at;
        }
    }
    return count;
}

void CFStringSetLength(CFMutableStringRef str, CFIndex length)
{
    // Shortening cuts the text; lengthening pads it with spaces.
    if (str && length >= 0)
        str->text.resize(static_cast<size_t>(length), u' ');
}

void CFStringUppercase(CFMutableStringRef str, const void*)
{
    if (str)
        for (char16_t& c : str->text)
            c = UpperCase(c);
}

void CFStringLowercase(CFMutableStringRef str, const void*)
{
    if (str)
        for (char16_t& c : str->text)
            c = FoldCase(c);
}

void CFStringTrimWhitespace(CFMutableStringRef str)
{
    if (!str)
        return;
    // 0xA0 is the no-break space.
    auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0; };
    size_t b = 0, e = str->text.size();
    while (b < e && space(str->text[b]))
        ++b;
    // Stopping at b makes a string of nothing but blanks come out empty.
    while (e > b && space(str->text[e - 1]))
        --e;
    str->text = str->text.substr(b, e - b);
}

// ---- data ----

CFDataRef CFDataCreate(CFAllocatorRef, const uint8_t* bytes, CFIndex length)
{
    if (length < 0 || (!bytes && length))
        return nullptr;
    auto* d = new __CFData();
    d->bytes.assign(bytes, bytes + length);
    return d;
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex) { return new __CFData(); }

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef data)
{
    auto* d = new __CFData();
    if (data)
        d->bytes = data->bytes;
    return d;
}

CFIndex CFDataGetLength(CFDataRef data) { return data ? static_cast<CFIndex>(data->bytes.size()) : 0; }

// The pointer, like the mutable one below, is valid until the data is resized, appended to or
// released.
const uint8_t* CFDataGetBytePtr(CFDataRef data) { return data ? data->bytes.data() : nullptr; }

uint8_t* CFDataGetMutableBytePtr(CFMutableDataRef data) { return data ? data->bytes.data() : nullptr; }

void CFDataAppendBytes(CFMutableDataRef data, const uint8_t* bytes, CFIndex length)
{
    // bytes must not point into this same data: the insertion may move the storage it reads from.
    if (data && bytes && length > 0)
        data->bytes.insert(data->bytes.end(), bytes, bytes + length);
}

void CFDataSetLength(CFMutableDataRef data, CFIndex length)
{
    // Added bytes are zero.
    if (data && length >= 0)
        data->bytes.resize(static_cast<size_t>(length), 0);
}

// ---- arrays ----

const int kCFTypeArrayCallBacks = 0;
// The callback arguments of the create functions are ignored. Containers here retain, release and
// compare their contents as CF objects in all cases, so a plain pointer must not be stored in
// them.
const int kCFTypeDictionaryKeyCallBacks = 0;
const int kCFTypeDictionaryValueCallBacks = 0;

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const void*)
{
    auto* a = new __CFArray();
    // CFRetain returns its argument, so this takes the array's own reference while storing the
    // value. A NULL values pointer gives an empty array.
    for (CFIndex i = 0; i < numValues && values; ++i)
        a->values.push_back(CFRetain(values[i]));
    return a;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const void*) { return new __CFArray(); }

CFIndex CFArrayGetCount(CFArrayRef array) { return array ? static_cast<CFIndex>(array->values.size()) : 0; }

// The caller gets no reference of its own and must retain the value if it is to outlive its place
// in the array.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx)
{
    if (!array || idx < 0 || static_cast<size_t>(idx) >= array->values.size())
        return nullptr;
    return array->values[static_cast<size_t>(idx)];
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value)
{
    if (array)
        array->values.push_back(CFRetain(value));
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex idx)
{
    if (!array || idx < 0 || static_cast<size_t>(idx) >= array->values.size())
        return;
    CFRelease(array->values[static_cast<size_t>(idx)]);
    array->values.erase(array->values.begin() + idx);
}

void CFArrayRemoveAllValues(CFMutableArrayRef array)
{
    if (!array)
        return;
    for (const void* v : array->values)
        CFRelease(v);
    array->values.clear();
}

// ---- dictionaries ----

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const void*, const void*)
{
    return new __CFDictionary();
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) { return dict ? static_cast<CFIndex>(dict->entries.size()) : 0; }

// NULL means the key is absent or its value is NULL; CFDictionaryGetValueIfPresent tells the two
// apart.
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key)
{
    const void* value = nullptr;
    CFDictionaryGetValueIfPresent(dict, key, &value);
    return value;
}

bool CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value)
{
    if (!dict)
        return false;
    for (auto& [k, v] : dict->entries)
        if (CFEqual(k, key)) {
            if (value)
                *value = v;
            return true;
        }
    return false;
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value)
{
    if (!dict || !key)
        return;
    for (auto& [k, v] : dict->entries)
        if (CFEqual(k, key)) {
            // Retain comes before release because value may be the object already stored, with the
            // dictionary holding its last reference; the other order would free it first. The
            // stored key stays, and the equal key passed in is not retained.
            CFRetain(value);
            CFRelease(v);
            v = value;
            return;
        }
    dict->entries.emplace_back(CFRetain(key), CFRetain(value));
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key)
{
    if (!dict)
        return;
    for (auto it = dict->entries.begin(); it != dict->entries.end(); ++it)
        if (CFEqual(it->first, key)) {
            CFRelease(it->first);
            CFRelease(it->second);
            dict->entries.erase(it);
            // The erase has invalidated the iterator, so the loop must end here. Keys are unique,
            // so nothing is left to find.
            return;
        }
}

// Both arrays need room for CFDictionaryGetCount entries, and either may be NULL. Equal indexes
// belong together, and the pointers are borrowed.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values)
{
    if (!dict)
        return;
    for (size_t i = 0; i < dict->entries.size(); ++i) {
        if (keys)
            keys[i] = dict->entries[i].first;
        if (values)
            values[i] = dict->entries[i].second;
    }
}

// ---- numbers and booleans ----

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr)
{
    if (!valuePtr)
        return nullptr;
    auto* n = new __CFNumber();
    switch (type) {
    case kCFNumberSInt8Type:
        n->i = *static_cast<const int8_t*>(valuePtr);
        break;
    case kCFNumberSInt16Type:
        n->i = *static_cast<const int16_t*>(valuePtr);
        break;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        n->i = *static_cast<const int32_t*>(valuePtr);
        break;
    case kCFNumberSInt64Type:
    // Reads 8 bytes for all three types, so a caller passing a long relies on it being 64 bits
    // wide.
    case kCFNumberLongType:
    case kCFNumberLongLongType:
        n->i = *static_cast<const int64_t*>(valuePtr);
        break;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        n->isFloat = true;
        n->d = *static_cast<const float*>(valuePtr);
        break;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        n->isFloat = true;
        n->d = *static_cast<const double*>(valuePtr);
        break;
    default:
        delete n;
        return nullptr;
    }
    // Fills the other representation, so that CFNumberGetValue can read i or d without asking
    // which one was given.
    if (n->isFloat)
        n->i = static_cast<int64_t>(n->d);
    else
        n->d = static_cast<double>(n->i);
    return n;
}

// Writes the value in the requested type and returns whether an integer fitted. 300 read as SInt8
// stores 44 and returns false. The fraction of a float is dropped without changing the result:
// 2.75 read as SInt32 gives 2 and true.
bool CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr)
{
    if (!number || !valuePtr)
        return false;
    switch (type) {
    case kCFNumberSInt8Type:
        *static_cast<int8_t*>(valuePtr) = static_cast<int8_t>(number->i);
        return number->i == static_cast<int8_t>(number->i);
    case kCFNumberSInt16Type:
        *static_cast<int16_t*>(valuePtr) = static_cast<int16_t>(number->i);
        return number->i == static_cast<int16_t>(number->i);
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        *static_cast<int32_t*>(valuePtr) = static_cast<int32_t>(number->i);
        return number->i == static_cast<int32_t>(number->i);
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
        *static_cast<int64_t*>(valuePtr) = number->i;
        return true;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        *static_cast<float*>(valuePtr) = static_cast<float>(number->d);
        return true;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        *static_cast<double*>(valuePtr) = number->d;
        return true;
    }
    return false;
}

bool CFNumberIsFloatType(CFNumberRef number) { return number && number->isFloat; }

// The two boolean objects of the program. They are const, so their counts must never be written;
// the immortal flag makes CFRetain and CFRelease return before touching them.
static const __CFBoolean gTrue(true);
static const __CFBoolean gFalse(false);
const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;

bool CFBooleanGetValue(CFBooleanRef boolean) { return boolean && boolean->value; }

CFAbsoluteTime CFAbsoluteTimeGetCurrent()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Moves the Unix time to the CF epoch, the start of 2001 GMT, with microseconds as the
    // fraction. This is the wall clock, so it can jump when the system time is set.
    return static_cast<double>(tv.tv_sec) - static_cast<double>(kCFAbsoluteTimeIntervalSince1970) + tv.tv_usec / 1e6;
}
