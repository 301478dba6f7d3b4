// The text-encoding converter: decode one character from the source encoding, encode it
// into the target encoding, until the source is used up or something stops it.
#include "utility/plat/TextEncoding.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <new>

namespace
{

// Unicode characters of the Mac OS Roman bytes 0x80-0xFF (0x00-0x7F are ASCII).
const char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Characters that are the same letter as a table entry under another code point.
struct Alias {
    // A character outside the table, tried by UnicodeToMacRoman only after the table search has
    // failed.
    char32_t ch;
    // The Mac OS Roman byte to give for it. The mapping is one way: U+2126 encodes as 0xBD, and
    // 0xBD decodes as U+03A9, so a round trip changes the code point.
    uint8_t byte;
};
const Alias kMacRomanAliases[] = {
    {0x2126, 0xBD}, // OHM SIGN -> Omega
    {0x03BC, 0xB5}, // GREEK SMALL MU -> micro sign
    {0x0394, 0xC6}, // GREEK CAPITAL DELTA -> increment
    {0x00A4, 0xDB}, // CURRENCY SIGN, the byte's meaning before the euro
};

// The encodings with byte order settled, so Decode and Encode never have to ask for the host's
// order. Unknown stands for every number KindOf does not list.
enum class Kind { MacRoman, Latin1, UTF8, UTF16BE, UTF16LE, Unknown };

Kind KindOf(TextEncoding encoding)
{
    switch (encoding) {
    case kTextEncodingMacRoman:
        return Kind::MacRoman;
    case kTextEncodingISOLatin1:
        return Kind::Latin1;
    case kTextEncodingUTF8:
        return Kind::UTF8;
    case kTextEncodingUTF16BE:
        return Kind::UTF16BE;
    case kTextEncodingUTF16LE:
        return Kind::UTF16LE;
    case kTextEncodingUTF16:
        // Plain UTF-16 becomes the host's own order here. No byte-order mark is looked for, so one
        // in the source is converted like any other character.
        return std::endian::native == std::endian::big ? Kind::UTF16BE : Kind::UTF16LE;
    default:
        return Kind::Unknown;
    }
}

// Decodes one character at p (n > 0 bytes available). On success sets *ch and *used.
OSStatus Decode(Kind kind, const uint8_t* p, size_t n, char32_t* ch, size_t* used)
{
    switch (kind) {
    case Kind::MacRoman:
        *ch = p[0] < 0x80 ? p[0] : kMacRomanHigh[p[0] - 0x80];
        *used = 1;
        return noErr;
    case Kind::Latin1:
        *ch = p[0];
        *used = 1;
        return noErr;
    case Kind::UTF8: {
        uint8_t b = p[0];
        if (b < 0x80) {
            *ch = b;
            *used = 1;
            return noErr;
        }
        // len is the whole sequence length, value collects the payload bits starting with those of
        // the lead byte, and minimum is the smallest character that needs this length.
        size_t len;
        char32_t value, minimum;
        // 0xC0 and 0xC1 are left out because they could only start an overlong form of a character
        // below 0x80.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            value = b & 0x1F;
            minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            value = b & 0x0F;
            minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // Lead bytes above 0xF4 would encode values past U+10FFFF, so they fall through to the
            // malformed case, as do stray continuation bytes.
            len = 4;
            value = b & 0x07;
            minimum = 0x10000;
        } else {
            return kTextMalformedInputErr;
        }
        // This must come before the loop, which reads up to p[len - 1]. A sequence cut off by the
        // end of the source counts as malformed, not as partial, so a caller that feeds text in
        // pieces has to split it between characters.
        if (n < len)
            return kTextMalformedInputErr;
        for (size_t i = 1; i < len; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return kTextMalformedInputErr;
            // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x02 to 0x82
            // to 0x20AC, the euro sign.
            value = (value << 6) | (p[i] & 0x3F);
        }
        // Catches what the lead byte alone cannot show: E0 80 AF gives 0x2F, below the minimum
        // 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return kTextMalformedInputErr;
        *ch = value;
        *used = len;
        return noErr;
    }
    case Kind::UTF16BE:
    case Kind::UTF16LE: {
        // Only a single leftover byte is reported as partial; a high surrogate whose partner is
        // cut off is reported as malformed further down.
        if (n < 2)
            return kTECPartialCharErr;
        bool big = kind == Kind::UTF16BE;
        // i is a byte offset, not a unit index, so the second unit of a pair is at 2.
        auto unitAt = [&](size_t i) -> char32_t {
            return big ? char32_t(p[i] << 8 | p[i + 1]) : char32_t(p[i + 1] << 8 | p[i]);
        };
        char32_t u = unitAt(0);
        // A low surrogate here has no high one before it, since a proper pair is consumed as a
        // whole.
        if (u >= 0xDC00 && u <= 0xDFFF)
            return kTextMalformedInputErr;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (n < 4)
                return kTextMalformedInputErr;
            // Each half carries ten bits above 0x10000. D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            char32_t low = unitAt(2);
            if (low < 0xDC00 || low > 0xDFFF)
                return kTextMalformedInputErr;
            *ch = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            *used = 4;
            return noErr;
        }
        *ch = u;
        *used = 2;
        return noErr;
    }
    case Kind::Unknown:
        break;
    }
    return kTextUnsupportedEncodingErr;
}

// Encodes one character into out (at most 4 bytes).
OSStatus Encode(Kind kind, char32_t ch, uint8_t* out, size_t* len)
{
    switch (kind) {
    case Kind::MacRoman: {
        int b = UnicodeToMacRoman(ch);
        // The test is for a negative value because U+0000 properly maps to byte 0.
        if (b < 0)
            return kTextUndefinedElementErr;
        out[0] = uint8_t(b);
        *len = 1;
        return noErr;
    }
    case Kind::Latin1:
        if (ch > 0xFF)
            return kTextUndefinedElementErr;
        out[0] = uint8_t(ch);
        *len = 1;
        return noErr;
    // No surrogate or range check is made here or in the UTF-16 case: ch has to be a scalar value
    // already, which Decode ensures for the characters Convert passes on.
    case Kind::UTF8:
        if (ch < 0x80) {
            out[0] = uint8_t(ch);
            *len = 1;
        } else if (ch < 0x800) {
            out[0] = uint8_t(0xC0 | (ch >> 6));
            out[1] = uint8_t(0x80 | (ch & 0x3F));
            *len = 2;
        } else if (ch < 0x10000) {
            out[0] = uint8_t(0xE0 | (ch >> 12));
            out[1] = uint8_t(0x80 | ((ch >> 6) & 0x3F));
            out[2] = uint8_t(0x80 | (ch & 0x3F));
            *len = 3;
        } else {
            out[0] = uint8_t(0xF0 | (ch >> 18));
            out[1] = uint8_t(0x80 | ((ch >> 12) & 0x3F));
            out[2] = uint8_t(0x80 | ((ch >> 6) & 0x3F));
            out[3] = uint8_t(0x80 | (ch & 0x3F));
            *len = 4;
        }
        return noErr;
    case Kind::UTF16BE:
    case Kind::UTF16LE: {
        bool big = kind == Kind::UTF16BE;
        auto put = [&](uint8_t* at, char32_t unit) {
            at[big ? 0 : 1] = uint8_t(unit >> 8);
            at[big ? 1 : 0] = uint8_t(unit & 0xFF);
        };
        if (ch < 0x10000) {
            put(out, ch);
            *len = 2;
        } else {
            // The reverse of the pairing in Decode: 0x1F600 leaves 0xF600, whose top bits 0x3D
            // give D83D and whose low ten bits 0x200 give DE00.
            char32_t v = ch - 0x10000;
            put(out, 0xD800 + (v >> 10));
            put(out + 2, 0xDC00 + (v & 0x3FF));
            *len = 4;
        }
        return noErr;
    }
    case Kind::Unknown:
        break;
    }
    return kTextUnsupportedEncodingErr;
}

// The conversion loop. sink(bytes, count) stores one encoded character and returns false
// when there is no room for it.
template <typename Sink>
OSStatus Convert(TextEncoding from, TextEncoding to, const void* src, size_t srcBytes, uint32_t flags,
                 size_t* srcBytesRead, bool* usedFallbacks, Sink&& sink)
{
    // Counts only source bytes whose encoded form the sink has accepted, so after a failure it is
    // the offset of the character that stopped the loop, and a caller can resume from there.
    size_t pos = 0;
    OSStatus status = noErr;
    Kind inKind = KindOf(from), outKind = KindOf(to);
    if (inKind == Kind::Unknown || outKind == Kind::Unknown) {
        // Unsupported encodings are reported ahead of a NULL source. A NULL source with a zero
        // count is an empty text and gives noErr.
        status = kTextUnsupportedEncodingErr;
    } else if (!src && srcBytes) {
        status = paramErr;
    } else {
        const uint8_t* p = static_cast<const uint8_t*>(src);
        while (pos < srcBytes) {
            char32_t ch;
            size_t used;
            status = Decode(inKind, p + pos, srcBytes - pos, &ch, &used);
            if (status != noErr)
                break;
            uint8_t out[4];
            size_t len;
            status = Encode(outKind, ch, out, &len);
            // Fallbacks cover only characters the target lacks; malformed input still stops the
            // conversion. The second Encode replaces status, and it succeeds because "?" is ASCII
            // and exists in every supported encoding.
            if (status == kTextUndefinedElementErr && (flags & kTextConvertUseFallbacks)) {
                status = Encode(outKind, U'?', out, &len);
                // The flag is only ever set here, never cleared, so the caller must start it at
                // false.
                if (usedFallbacks)
                    *usedFallbacks = true;
            }
            if (status != noErr)
                break;
            // The sink gets a whole character or nothing, which keeps a multi-byte sequence from
            // being split at the end of a buffer.
            if (!sink(out, len)) {
                status = kTECOutputBufferFullStatus;
                break;
            }
            pos += used;
        }
    }
    if (srcBytesRead)
        *srcBytesRead = pos;
    return status;
}

OSStatus ConvertToBuffer(TextEncoding from, TextEncoding to, const void* src, size_t srcBytes, void* dst,
                         size_t dstCapacity, uint32_t flags, size_t* srcBytesRead, size_t* dstBytesUsed,
                         bool* usedFallbacks)
{
    size_t written = 0;
    uint8_t* out = static_cast<uint8_t*>(dst);
    OSStatus status =
        Convert(from, to, src, srcBytes, flags, srcBytesRead, usedFallbacks, [&](const uint8_t* bytes, size_t n) {
            // With a NULL dst the capacity is ignored and the bytes are only counted, so measuring
            // cannot end in a full buffer.
            if (out) {
                // written never exceeds dstCapacity when there is a buffer, so this subtraction
                // cannot wrap around, whereas written + n compared with the capacity could.
                if (dstCapacity - written < n)
                    return false;
                std::memcpy(out + written, bytes, n);
            }
            written += n;
            return true;
        });
    if (dstBytesUsed)
        *dstBytesUsed = written;
    return status;
}

} // namespace

struct TextConverter {
    TextEncoding from;
    TextEncoding to;
    // Set with the encodings at creation and not changed afterwards by the functions here.
    uint32_t flags;
    // Atomic so that one converter can be used from several threads; the value is then that of
    // whichever conversion stored its result last.
    std::atomic<bool> usedFallbacks;
};

bool TextEncodingIsSupported(TextEncoding encoding)
{
    return KindOf(encoding) != Kind::Unknown;
}

OSStatus TextEncodingConvert(TextEncoding from, TextEncoding to, const void* src, size_t srcBytes, void* dst,
                             size_t dstCapacity, uint32_t flags, size_t* srcBytesRead, size_t* dstBytesUsed)
{
    return ConvertToBuffer(from, to, src, srcBytes, dst, dstCapacity, flags, srcBytesRead, dstBytesUsed, nullptr);
}

OSStatus TextEncodingConvertToString(TextEncoding from, TextEncoding to, const void* src, size_t srcBytes,
                                     uint32_t flags, std::string* out)
{
    // The text is built apart from *out and moved in at the end, so src may point into *out, and
    // running out of memory leaves *out as it was.
    std::string result;
    OSStatus status;
    try {
        // Only a first guess at the size: Mac OS Roman byte 0xDB, for instance, grows to three
        // bytes in UTF-8.
        result.reserve(srcBytes);
        status = Convert(from, to, src, srcBytes, flags, nullptr, nullptr, [&](const uint8_t* bytes, size_t n) {
            result.append(reinterpret_cast<const char*>(bytes), n);
            return true;
        });
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    // This runs for failed conversions too, handing over the part converted before the stop.
    if (out)
        *out = std::move(result);
    return status;
}

OSStatus TextConverterCreate(TextEncoding from, TextEncoding to, uint32_t flags, TextConverterRef* outConverter)
{
    if (!outConverter)
        return paramErr;
    // Checking here means a converter that exists always has usable encodings. On each failure
    // path *outConverter is left unwritten.
    if (!TextEncodingIsSupported(from) || !TextEncodingIsSupported(to))
        return kTextUnsupportedEncodingErr;
    auto* converter = new (std::nothrow) TextConverter{from, to, flags, false};
    if (!converter)
        return memFullErr;
    *outConverter = converter;
    return noErr;
}

void TextConverterDispose(TextConverterRef converter)
{
    // Deleting NULL does nothing, so a NULL converter is accepted.
    delete converter;
}

OSStatus TextConverterConvert(TextConverterRef converter, const void* src, size_t srcBytes, void* dst,
                              size_t dstCapacity, size_t* srcBytesRead, size_t* dstBytesUsed)
{
    // Returns before either count is written, so the caller's variables keep their old values.
    if (!converter)
        return paramErr;
    // Starts afresh on each call, so the stored flag describes this conversion alone and not
    // earlier ones.
    bool usedFallbacks = false;
    OSStatus status = ConvertToBuffer(converter->from, converter->to, src, srcBytes, dst, dstCapacity, converter->flags,
                                      srcBytesRead, dstBytesUsed, &usedFallbacks);
    // Relaxed order is enough because the flag stands alone and no other data is published through
    // it.
    converter->usedFallbacks.store(usedFallbacks, std::memory_order_relaxed);
    return status;
}

bool TextConverterUsedFallbacks(TextConverterRef converter)
{
    return converter && converter->usedFallbacks.load(std::memory_order_relaxed);
}

char16_t MacRomanToUnicode(uint8_t byte)
{
    return byte < 0x80 ? char16_t(byte) : kMacRomanHigh[byte - 0x80];
}

int UnicodeToMacRoman(char32_t ch)
{
    if (ch < 0x80)
        return int(ch);
    // A linear search, up to 128 comparisons and then the aliases, for each character outside
    // ASCII. The table goes first so that an exact match wins over an alias.
    for (int i = 0; i < 128; ++i)
        if (kMacRomanHigh[i] == ch)
            return 0x80 + i;
    for (const Alias& alias : kMacRomanAliases)
        if (alias.ch == ch)
            return alias.byte;
    return -1;
}
