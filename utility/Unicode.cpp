// Character encodings and Unicode text functions over the platform text-encoding converter.
#include "utility/Unicode.h"

#include "utility/plat/TextEncoding.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{

// Checks, measures and converts text held as UTF-8, Latin-1, UTF-16 or Mac OS Roman, and splits
// UTF-16 file names. The functions that return new blocks run the converter twice: once without a
// buffer to learn the size, then into a block of that size plus a terminator, which is handed over
// only after success. The functions that write to a caller's buffer use one of four shared
// converters instead, and report what was written along with the converter's status. UTF-16 is
// compared with the host's byte order, known at compile time, and units are swapped only where the
// two differ.
constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

// Null text with the measuring length counts as empty. Null with an explicit length keeps that
// length, which is how callers can still tell a missing buffer from an empty one and return
// kParamErr.
uint32_t MeasureBytes(const void* text, uint32_t length)
{
    if (length != kUnicodeLengthMeasure)
        return length;
    return text ? uint32_t(std::strlen(static_cast<const char*>(text))) : 0;
}

uint32_t MeasureUnits(const UniChar* text, uint32_t length)
{
    if (length != kUnicodeLengthMeasure)
        return length;
    return text ? UTF16strlen(text) : 0;
}

UniChar SwapUnit(UniChar u)
{
    // The shift left is done in int, so the cast back to 16 bits drops the old high byte: 0x1234
    // gives 0x12 | 0x123400, cut to 0x3412.
    return UniChar((u >> 8) | (u << 8));
}

// True when the option word asks for UTF-16 in the order opposite to the host's.
bool OrderIsSwapped(uint32_t options)
{
    uint32_t order = options & kUnicodeOrderMask;
    if (order == kUnicodeOrderBigEndian)
        return !kHostBigEndian;
    if (order == kUnicodeOrderLittleEndian)
        return kHostBigEndian;
    // The marked order ends here too: a writer puts mark and text in host order, and UTF16toUTF8
    // replaces this answer once it has read the mark.
    return false;
}

// A platform converter made on first use and kept for the rest of the process. A failed
// creation is retried on the next call.
class CachedConverter
{
  public:
    CachedConverter(TextEncoding from, TextEncoding to) : from_(from), to_(to) {}

    // Writes the out-parameter only on success. After the first successful call the lock is no
    // longer taken; a single atomic load finds the converter.
    OSStatus Get(TextConverterRef* converter)
    {
        // Acquire pairs with the release store below, so a thread that sees the pointer also sees
        // the finished converter behind it.
        TextConverterRef made = converter_.load(std::memory_order_acquire);
        if (!made) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Another thread may have stored a converter while this one waited for the lock.
            // Without this second look both would create one and the first would be lost. Relaxed
            // is enough because the mutex already orders the two threads.
            made = converter_.load(std::memory_order_relaxed);
            if (!made) {
                OSStatus status = TextConverterCreate(from_, to_, 0, &made);
                if (status != noErr)
                    return status;
                converter_.store(made, std::memory_order_release);
            }
        }
        *converter = made;
        return noErr;
    }

  private:
    TextEncoding from_, to_;
    std::atomic<TextConverterRef> converter_{nullptr};
    std::mutex mutex_;
};

// Constructing these only records the encodings; the platform is first called from Get, so nothing
// depends on it during static initialisation.
CachedConverter gMacRomanToUnicode(kTextEncodingMacRoman, kTextEncodingUTF16);
CachedConverter gUnicodeToMacRoman(kTextEncodingUTF16, kTextEncodingMacRoman);
CachedConverter gUnicodeToUTF8(kTextEncodingUTF16, kTextEncodingUTF8);
CachedConverter gUTF8ToUnicode(kTextEncodingUTF8, kTextEncodingUTF16);

// Length in bytes of the UTF-8 sequence a lead byte starts, 0 for a byte that starts none.
int UTF8SequenceLength(uint8_t b)
{
    // The limits follow the number of leading one bits: 0xxxxxxx stands alone, 10xxxxxx is a
    // continuation byte, 110xxxxx starts two bytes, and so on to 1111110x for six. C0 and C1 come
    // out as 2 here and are refused by UTF8Valid.
    if (b < 0x80)
        return 1;
    if (b < 0xC0)
        return 0;
    if (b < 0xE0)
        return 2;
    if (b < 0xF0)
        return 3;
    if (b < 0xF8)
        return 4;
    if (b < 0xFC)
        return 5;
    if (b < 0xFE)
        return 6;
    return 0;
}

bool IsPosixPrintOrSpace(uint8_t b)
{
    return (b >= 0x20 && b <= 0x7E) || (b >= 0x09 && b <= 0x0D);
}

} // namespace

// Well-formedness and UTF-16 text ---------------------------------------------------------

OSStatus UTF8Valid(const void* bytes, uint32_t length)
{
    // Walks sequence by sequence: the lead byte gives the length, the following bytes are checked
    // against it, and the index then jumps to the next lead.
    length = MeasureBytes(bytes, length);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t i = 0;
    while (i < length) {
        uint8_t lead = p[i];
        int len = UTF8SequenceLength(lead);
        // This must return before the index is advanced, since a step of 0 would loop forever.
        if (len == 0)
            return kUnderrunErr;
        // These two leads carry at most the value bit 0x40, so they could only encode U+0000 to
        // U+007F, which belong in one byte.
        if (lead == 0xC0 || lead == 0xC1)
            return kRangeErr;
        // Leads whose value bits are all zero need a bit in the first continuation byte,
        // else the sequence is an over-long form.
        uint8_t flagMask = 0;
        // Each mask covers the continuation bits that must not all be zero. For E0 it is 0x20: E0
        // 80 80 has 0x80 & 0x20 = 0 and is refused, while E0 A0 80 (U+0800, the first character
        // that needs three bytes) passes.
        switch (lead) {
        case 0xE0:
            flagMask = 0x20;
            break;
        case 0xF0:
            flagMask = 0x30;
            break;
        case 0xF8:
            flagMask = 0x38;
            break;
        case 0xFC:
            flagMask = 0x3C;
            break;
        }
        for (int k = 1; k < len; ++k) {
            // The end is tested before the byte is read, so a sequence cut short at the end of the
            // data is reported without reading past it.
            if (i + k >= length)
                return kMalformedErr;
            uint8_t c = p[i + k];
            // Tested before the continuation form, so E0 41 gives kFlagErr rather than kValueErr:
            // 0x41 has neither the 0x20 bit nor the 10xxxxxx form.
            if (k == 1 && flagMask && !(c & flagMask))
                return kFlagErr;
            if ((c & 0xC0) != 0x80)
                return kValueErr;
        }
        i += uint32_t(len);
    }
    return kNoErr;
}

Boolean IsText(const void* bytes, uint32_t length)
{
    length = MeasureBytes(bytes, length);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The length test comes first, so empty or all-zero data stops at 0 without reading in front
    // of the buffer. Zero bytes that have other data after them stay in and are judged with the
    // rest.
    while (length > 0 && p[length - 1] == 0)
        --length;
    if (length == 0)
        return true;
    if (UTF8Valid(p, length) == kNoErr)
        return true;
    for (uint32_t i = 0; i < length; ++i)
        if (!IsPosixPrintOrSpace(p[i]))
            return false;
    return true;
}

uint32_t UTF16strlen(const UniChar* text)
{
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

uint32_t UTF16strnlen(const UniChar* text, uint32_t max)
{
    uint32_t n = 0;
    // The bound is tested before the unit is read, so text[max] is not touched and the text needs
    // no terminator within max units.
    while (n < max && text[n])
        ++n;
    return n;
}

UniChar* UTF16strrchr(const UniChar* text, uint32_t length, UniChar unit)
{
    // The search itself takes its count literally, so the measuring length has to be resolved
    // here. A measured length leaves out the terminator, so searching for unit 0 then finds
    // nothing.
    length = MeasureUnits(text, length);
    return UnicodeReverseCharSearch(text, length, unit);
}

// Conversions ---------------------------------------------------------------------------

OSStatus UTF8toLatin1(const void* utf8, uint32_t length, uint32_t options, char** latin1, uint32_t* byteCount)
{
    length = MeasureBytes(utf8, length);
    if (!utf8 && length)
        return kParamErr;
    const uint8_t* src = static_cast<const uint8_t*>(utf8);
    bool lossy = (options & kUnicodeAllowLoss) != 0;

    // The whole input must be UTF-8 before anything is converted.
    OSStatus status =
        TextEncodingConvert(kTextEncodingUTF8, kTextEncodingUTF16, src, length, nullptr, 0, 0, nullptr, nullptr);
    // This pass runs without the fallback flag, so malformed input is refused even when the caller
    // allows loss; replacement is meant for valid characters that Latin-1 lacks.
    if (status != noErr)
        return kUnsupportedDataErr;

    // First pass: measure. Each UTF-8 character gives one Latin-1 byte, so the measure is
    // the number of characters, provided every one of them converts.
    size_t read = 0, needed = 0;
    status = TextEncodingConvert(kTextEncodingUTF8, kTextEncodingISOLatin1, src, length, nullptr, 0,
                                 lossy ? kTextConvertUseFallbacks : 0u, &read, &needed);
    // The count of bytes read tells the two failures apart. In strict mode "€" fails with nothing
    // read and gives kUnsupportedDataErr, while "é€" fails after the two bytes of "é" and gives
    // kUnderrunErr.
    if (status != noErr)
        return read == 0 ? kUnsupportedDataErr : kUnderrunErr;

    // Second pass: fill.
    char* block = static_cast<char*>(std::malloc(needed + 1));
    if (!block)
        return kNoMemoryErr;
    size_t used = 0;
    // The flags must match those of the measuring pass, or the size found there would not fit this
    // output.
    status = TextEncodingConvert(kTextEncodingUTF8, kTextEncodingISOLatin1, src, length, block, needed,
                                 lossy ? kTextConvertUseFallbacks : 0u, nullptr, &used);
    if (status != noErr || used != needed) {
        std::free(block);
        return kUnsupportedDataErr;
    }
    block[used] = 0;
    // Out-parameters are set only from here on, when nothing can fail any more. The count leaves
    // out the terminator.
    if (byteCount)
        *byteCount = uint32_t(used);
    if (latin1)
        *latin1 = block;
    else
        std::free(block);
    return kNoErr;
}

OSStatus Latin1toUTF8(const void* latin1, uint32_t length, char** utf8, uint32_t* byteCount)
{
    length = MeasureBytes(latin1, length);
    if (!latin1 && length)
        return kParamErr;
    // Output can be up to twice the input, since bytes from 0x80 up take two: 0xE9 becomes C3 A9.
    size_t needed = 0;
    if (TextEncodingConvert(kTextEncodingISOLatin1, kTextEncodingUTF8, latin1, length, nullptr, 0, 0, nullptr,
                            &needed) != noErr)
        return kUnsupportedDataErr;
    // Keeps the length within 32 bits and also below kUnicodeLengthMeasure, so a reported length
    // can be passed back in without being taken for a request to measure.
    if (needed > UINT32_MAX - 1)
        return kSizeErr;
    char* block = static_cast<char*>(std::malloc(needed + 1));
    if (!block)
        return kNoMemoryErr;
    size_t used = 0;
    if (TextEncodingConvert(kTextEncodingISOLatin1, kTextEncodingUTF8, latin1, length, block, needed, 0, nullptr,
                            &used) != noErr) {
        std::free(block);
        return kUnsupportedDataErr;
    }
    block[used] = 0;
    if (byteCount)
        *byteCount = uint32_t(used);
    if (utf8)
        *utf8 = block;
    else
        std::free(block);
    return kNoErr;
}

OSStatus UTF8toUTF16(const void* utf8, uint32_t length, uint32_t options, UniChar** utf16, uint32_t* unitCount)
{
    length = MeasureBytes(utf8, length);
    if (!utf8 && length)
        return kParamErr;
    // Decode into host-order units, after a mark when one is asked for.
    size_t needed = 0;
    if (TextEncodingConvert(kTextEncodingUTF8, kTextEncodingUTF16, utf8, length, nullptr, 0, 0, nullptr, &needed) !=
        noErr)
        return kUnsupportedDataErr;
    // The converter counts bytes while the caller is given units, hence the halving here and the
    // doubling in the allocation.
    size_t units = needed / 2;
    size_t mark = (options & kUnicodeOrderMask) == kUnicodeOrderMarked ? 1 : 0;
    if (units + mark > UINT32_MAX - 1)
        return kSizeErr;
    // Room for the mark, the text and one zero unit. For "A" in the marked order that is (1 + 1) *
    // 2 + 2 = 6 bytes, and the reported count is 2.
    UniChar* block = static_cast<UniChar*>(std::malloc((units + mark) * 2 + 2));
    if (!block)
        return kNoMemoryErr;
    if (mark)
        block[0] = 0xFEFF;
    size_t used = 0;
    // The text goes in behind the mark, but the capacity stays at the text's own size because the
    // mark is not part of what the converter writes.
    if (TextEncodingConvert(kTextEncodingUTF8, kTextEncodingUTF16, utf8, length, block + mark, needed, 0, nullptr,
                            &used) != noErr ||
        used != needed) {
        std::free(block);
        return kUnsupportedDataErr;
    }
    // Swapping is asked for only with the two explicit orders, which have no mark, so the text
    // starts at block[0] and needs no offset.
    if (OrderIsSwapped(options))
        for (size_t i = 0; i < units; ++i)
            block[i] = SwapUnit(block[i]);
    block[units + mark] = 0;
    if (unitCount)
        *unitCount = uint32_t(units + mark);
    if (utf16)
        *utf16 = block;
    else
        std::free(block);
    return kNoErr;
}

// Settles the byte order and drops a leading mark, makes a swapped copy if the order is not the
// host's, then measures and converts. The caller's text is left unchanged.
OSStatus UTF16toUTF8(const UniChar* utf16, uint32_t unitCount, uint32_t options, char** utf8, uint32_t* byteCount)
{
    unitCount = MeasureUnits(utf16, unitCount);
    if (!utf16 && unitCount)
        return kParamErr;
    const UniChar* units = utf16;
    bool swapped = OrderIsSwapped(options);
    // Empty input skips this branch, so in the marked order it gives an empty result instead of
    // kMalformedErr.
    if ((options & kUnicodeOrderMask) == kUnicodeOrderMarked && unitCount > 0) {
        // The mark's first byte is its high half: FE FF is big-endian, FF FE little-endian.
        const uint8_t* b = reinterpret_cast<const uint8_t*>(utf16);
        // Read as bytes rather than as a unit, so the comparison means the same on hosts of either
        // byte order.
        uint16_t mark = uint16_t(b[0] << 8 | b[1]);
        if (mark == 0xFEFF)
            swapped = !kHostBigEndian;
        else if (mark == 0xFFFE)
            swapped = kHostBigEndian;
        else
            return kMalformedErr;
        ++units;
        // On a little-endian host with the big-endian option, the bytes FE FF load as 0xFFFE and
        // swap to 0xFEFF, so the mark is skipped. Only one mark is removed; a second stays in the
        // text.
        --unitCount;
    } else if (unitCount > 0 && (swapped ? SwapUnit(units[0]) : units[0]) == 0xFEFF) {
        // A leading mark in the order already chosen is not part of the text.
        ++units;
        --unitCount;
    }

    UniChar* scratch = nullptr;
    // The converter expects host-order units. When no swap is needed, units keeps pointing into
    // the caller's text and scratch stays null.
    if (swapped && unitCount > 0) {
        scratch = static_cast<UniChar*>(std::malloc(size_t(unitCount) * 2));
        if (!scratch)
            return kNoMemoryErr;
        for (uint32_t i = 0; i < unitCount; ++i)
            scratch[i] = SwapUnit(units[i]);
        units = scratch;
    }

    OSStatus result = kNoErr;
    char* block = nullptr;
    size_t needed = 0, used = 0;
    // Widened before doubling, since 0x80000000 units or more would overflow 32 bits.
    size_t srcBytes = size_t(unitCount) * 2;
    if (TextEncodingConvert(kTextEncodingUTF16, kTextEncodingUTF8, units, srcBytes, nullptr, 0, 0, nullptr, &needed) !=
        noErr)
        result = kUnsupportedDataErr;
    else if (needed > UINT32_MAX - 1)
        result = kSizeErr;
    else if (!(block = static_cast<char*>(std::malloc(needed + 1))))
        result = kNoMemoryErr;
    else if (TextEncodingConvert(kTextEncodingUTF16, kTextEncodingUTF8, units, srcBytes, block, needed, 0, nullptr,
                                 &used) != noErr ||
             used != needed)
        result = kUnsupportedDataErr;
    // The chain above records its outcome instead of returning, so that scratch is released here
    // on every outcome. Both scratch and block may still be null, which free accepts.
    std::free(scratch);
    if (result != kNoErr) {
        std::free(block);
        return result;
    }
    block[used] = 0;
    if (byteCount)
        *byteCount = uint32_t(used);
    if (utf8)
        *utf8 = block;
    else
        std::free(block);
    return kNoErr;
}

// File names in UTF-16 ------------------------------------------------------------------

void UTF16ParseFilename(const UniChar* name, uint32_t length, const UniChar** base, uint32_t* baseCount,
                        const UniChar** extension, uint32_t* extensionCount)
{
    length = MeasureUnits(name, length);
    // A dot position equal to the length stands for "no dot".
    uint32_t dot = length;
    for (uint32_t i = length; i > 0; --i) {
        if (name[i - 1] == u'.') {
            dot = i - 1;
            break;
        }
    }
    bool hasExtension = dot < length;
    // Only the last dot is considered: "v1.2" has no extension, and "a.tar.7z" does not fall back
    // to "tar". A dot in the last position skips this test, so "abc." gives a base of 3 units and
    // an empty extension.
    if (hasExtension && dot + 1 < length) {
        UniChar next = name[dot + 1];
        if ((next >= u'0' && next <= u'9') || next == u' ')
            hasExtension = false;
    }
    if (base)
        *base = name;
    if (hasExtension) {
        // The dot belongs to neither part: "notes.txt" has its dot at 5, giving a base count of 5
        // and an extension count of 9 - 5 - 1 = 3. Both pointers refer into the caller's name, so
        // they last only as long as it does.
        if (baseCount)
            *baseCount = dot;
        if (extension)
            *extension = name + dot + 1;
        if (extensionCount)
            *extensionCount = length - dot - 1;
    } else {
        if (baseCount)
            *baseCount = length;
        if (extension)
            *extension = name + length;
        if (extensionCount)
            *extensionCount = 0;
    }
}

UniChar* UnicodeFindFilenameExtension(const UniChar* name, uint32_t unitCount, uint32_t* extensionCount)
{
    unitCount = MeasureUnits(name, unitCount);
    // Cleared first, so that both null returns below leave a count of 0.
    if (extensionCount)
        *extensionCount = 0;
    const UniChar* dot = UnicodeReverseCharSearch(name, unitCount, u'.');
    if (!dot)
        return nullptr;
    const UniChar* ext = dot + 1;
    uint32_t count = uint32_t(name + unitCount - ext);
    // Stricter than UTF16ParseFilename, which turns away only digits and blanks: for "a._x" that
    // function reports "_x", while this one returns null. The count is tested first so that a
    // final dot does not cause a read past the name.
    if (count > 0 && !UnicodeIsAlpha(*ext))
        return nullptr;
    if (extensionCount)
        *extensionCount = count;
    return const_cast<UniChar*>(ext);
}

// Other Unicode functions ---------------------------------------------------------------

Boolean UnicodeIsAlpha(UniChar unit)
{
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

Boolean UnicodeIsPrint(UniChar unit)
{
    return unit >= 0x21 && unit <= 0x7F;
}

void UnicodeAppend(const UniChar* source, uint32_t sourceCount, uint32_t capacity, UniChar* dest, uint32_t destCount,
                   uint32_t* newCount)
{
    // A destination already at or over capacity gets no room; a plain subtraction would wrap to a
    // huge value. With capacity 10, 8 units present and 5 offered, 2 are copied and the new count
    // is 10.
    uint32_t room = destCount < capacity ? capacity - destCount : 0;
    uint32_t n = sourceCount < room ? sourceCount : room;
    // memmove allows the source to overlap the destination. No terminator is added.
    if (n)
        std::memmove(dest + destCount, source, size_t(n) * sizeof(UniChar));
    if (newCount)
        *newCount = destCount + n;
}

UniChar* UnicodeReverseCharSearch(const UniChar* text, uint32_t unitCount, UniChar unit)
{
    // The index runs one above the unit examined, so the unsigned counter can stop at 0 without
    // wrapping. The count is used as given: kUnicodeLengthMeasure is not resolved here, and
    // callers must measure first.
    for (uint32_t i = unitCount; i > 0; --i)
        if (text[i - 1] == unit)
            return const_cast<UniChar*>(text + i - 1);
    return nullptr;
}

void PStringToUnicodeSimple(const unsigned char* pstring, uint32_t maxUnits, UniChar* dest, uint32_t* count)
{
    // Byte 0 of a Pascal string is its length, and the text starts at byte 1.
    uint32_t n = pstring[0] < maxUnits ? pstring[0] : maxUnits;
    // No encoding table is applied, so only ASCII comes out the same as in
    // ConvertPStringToUnicode: Mac OS Roman 0x8E ("é") becomes U+008E here, not U+00E9.
    for (uint32_t i = 0; i < n; ++i)
        dest[i] = pstring[1 + i];
    if (count)
        *count = n;
}

OSStatus ConvertPStringToUnicode(const unsigned char* pstring, uint32_t maxUnits, uint32_t* unitCount, UniChar* dest)
{
    TextConverterRef converter;
    // The converter is fetched before the arguments are checked, so a failed creation is reported
    // ahead of paramErr.
    OSStatus status = gMacRomanToUnicode.Get(&converter);
    if (status != noErr)
        return status;
    if (!pstring || (!dest && maxUnits))
        return paramErr;
    size_t used = 0;
    status = TextConverterConvert(converter, pstring + 1, pstring[0], dest, size_t(maxUnits) * 2, nullptr, &used);
    // Written even when the conversion fails, so after an error the caller must go by the status
    // and not by the count alone.
    if (unitCount)
        *unitCount = uint32_t(used / 2);
    return status;
}

OSStatus ConvertUnicodeToPString(const UniChar* unicode, uint32_t unitCount, unsigned char* pstringOut)
{
    TextConverterRef converter;
    OSStatus status = gUnicodeToMacRoman.Get(&converter);
    if (status != noErr)
        return status;
    if (!pstringOut || (!unicode && unitCount))
        return paramErr;
    size_t used = 0;
    // The limit of 255 bytes leaves byte 0 free for the length and keeps that length within one
    // byte.
    status = TextConverterConvert(converter, unicode, size_t(unitCount) * 2, pstringOut + 1, 255, nullptr, &used);
    // Set whatever the status, so output that was cut off is still a well-formed Pascal string
    // holding the part that fitted.
    pstringOut[0] = uint8_t(used);
    return status;
}

namespace {

// A whole conversion through a cached converter into the caller's buffer.
OSStatus ConvertInto(CachedConverter& cache, const void* source, uint32_t sourceByteCount, uint32_t destCapacity,
                     void* dest, uint32_t* destByteCount)
{
    // Here the arguments are checked before the converter is fetched. A null pointer is refused
    // even with a count of 0, and the source count is passed on as given, with no measuring.
    if (!source)
        return paramErr;
    if (!dest)
        return unicodeBufErr;
    TextConverterRef converter;
    OSStatus status = cache.Get(&converter);
    if (status != noErr)
        return status;
    size_t used = 0;
    // Both sizes are in bytes, for UTF-16 as well, and no terminator is added; a caller that wants
    // one must keep room for it and write it.
    status = TextConverterConvert(converter, source, sourceByteCount, dest, destCapacity, nullptr, &used);
    if (destByteCount)
        *destByteCount = uint32_t(used);
    return status;
}

} // namespace

OSStatus UnicodeToUTF8(const UniChar* source, uint32_t sourceByteCount, uint32_t destCapacity, char* dest,
                       uint32_t* destByteCount)
{
    return ConvertInto(gUnicodeToUTF8, source, sourceByteCount, destCapacity, dest, destByteCount);
}

OSStatus UTF8ToUnicode(const char* source, uint32_t sourceByteCount, uint32_t destCapacity, UniChar* dest,
                       uint32_t* destByteCount)
{
    // The capacity is in bytes although dest points to units: a buffer of 100 units is passed as
    // 200, unlike maxUnits in ConvertPStringToUnicode.
    return ConvertInto(gUTF8ToUnicode, source, sourceByteCount, destCapacity, dest, destByteCount);
}
