// Whole numbers to text and back.
#include "utility/IntegerText.h"

#include <cstring>

#include "utility/PascalStrings.h"
#include "utility/Text.h"

using namespace korvane::ascii;

namespace
{

inline const uint8_t* Bytes(const void* p)
{
    return static_cast<const uint8_t*>(p);
}

// Returns -1 for a byte that is no digit, so the result must stay signed and be tested before it
// is shifted into a number. For example, 'b' gives 98 - 97 + 10 = 11.
inline int32_t HexValue(uint8_t c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Digits of value in base (2 to 36), most significant first, into buffer (at
// least 64 bytes); returns the digit count.
uint32_t FormatDigits(uint64_t value, uint64_t base, char* buffer)
{
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // 64 characters hold the longest case, a 64-bit value in base 2. The base must already be in
    // range: 0 would divide by zero and 1 would never reach the end of the loop.
    char reversed[64];
    uint32_t n = 0;
    // Testing after the first pass makes zero come out as "0" instead of as no digits.
    do {
        reversed[n++] = kDigits[value % base];
        value /= base;
    } while (value);
    // Division yields the lowest digit first, so the digits are turned round here. 26 in base 16
    // is collected as 'A', '1' and written as "1A". No terminator is added.
    for (uint32_t i = 0; i < n; ++i)
        buffer[i] = reversed[n - 1 - i];
    return n;
}

// Signed decimal text; returns its length (at most 11).
uint32_t FormatDecimal(int32_t value, char* buffer)
{
    uint32_t n = 0;
    uint32_t magnitude = uint32_t(value);
    if (value < 0) {
        buffer[n++] = '-';
        // Negating as unsigned also covers the lowest int32_t: 0x80000000 stays 2147483648, whose
        // signed negation would overflow.
        magnitude = 0u - magnitude;
    }
    // A 32-bit magnitude has at most ten decimal digits and only those are written, so the 16-byte
    // buffers passed in here are large enough.
    return n + FormatDigits(magnitude, 10, buffer + n);
}

void AppendText(const char* text, uint32_t length, unsigned char* pstr)
{
    PStringAppendText(text, length, pstr);
}

void AppendInBase(uint32_t value, uint32_t base, unsigned char* pstr)
{
    char digits[64];
    // The digits are in place before AppendText runs, because its length argument has to be
    // evaluated first.
    AppendText(digits, FormatDigits(value, base, digits), pstr);
}

} // namespace

// ---------------------------------------------------------------------------
// Readers of counted text
// ---------------------------------------------------------------------------

int32_t DecimalTextToNumber(const void* text, uint32_t count)
{
    // The count test must come before the sign test, which reads the first byte.
    if (!text || count == 0)
        return 0;
    const uint8_t* t = Bytes(text);
    uint32_t i = 0;
    const bool negative = t[0] == '-';
    if (negative)
        ++i;
    uint32_t value = 0;
    // Unsigned arithmetic wraps by definition: "4294967297" gives 1. A lone '-' never enters the
    // loop's body and gives 0, and "-12x" stops at the 'x' with -12.
    for (; i < count && IsDigit(t[i]); ++i)
        value = value * 10u + uint32_t(t[i] - '0');
    return int32_t(negative ? 0u - value : value);
}

uint32_t HexTextToNumber(const void* text, uint32_t count)
{
    if (!text)
        return 0;
    const uint8_t* t = Bytes(text);
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t digit = HexValue(t[i]);
        if (digit < 0)
            break;
        // Each digit pushes the older ones up four bits, so of more than eight digits only the
        // last eight remain: "123456789" gives 0x23456789.
        value = (value << 4) | uint32_t(digit);
    }
    return value;
}

uint32_t ConvertHexTextToNumber(const void* text, uint32_t count)
{
    if (!text)
        return 0;
    const uint8_t* t = Bytes(text);
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t digit = HexValue(t[i]);
        // Skipping instead of stopping is the difference from HexTextToNumber: "1G2" gives 0x12
        // here and 1 there.
        if (digit >= 0)
            value = (value << 4) | uint32_t(digit);
    }
    return value;
}

uint32_t BinaryTextToNumber(const void* text, uint32_t count)
{
    if (!text)
        return 0;
    const uint8_t* t = Bytes(text);
    uint32_t value = 0;
    // "102" stops at the '2' and gives binary 10, which is 2.
    for (uint32_t i = 0; i < count && (t[i] == '0' || t[i] == '1'); ++i)
        value = (value << 1) | uint32_t(t[i] - '0');
    return value;
}

uint32_t OctalTextToNumber(const void* text, uint32_t count)
{
    if (!text)
        return 0;
    const uint8_t* t = Bytes(text);
    uint32_t value = 0;
    // Bytes are taken as they come: "17" gives 1 * 8 + 7 = 15, and "19" gives 1 * 8 + 9 = 17.
    for (uint32_t i = 0; i < count; ++i)
        value = value * 8u + uint32_t(t[i]) - uint32_t('0');
    return value;
}

int32_t FormattedTextToNumber(const void* text, uint32_t count, int32_t defaultBase)
{
    if (!text)
        return 0;
    uint32_t remaining = 0;
    const uint8_t* t = Bytes(SkipLeadingWhiteSpace(text, count, &remaining));
    // A prefix needs a byte after it, so a single remaining character goes straight to the default
    // base.
    if (remaining >= 2) {
        if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
            return int32_t(HexTextToNumber(t + 2, remaining - 2));
        // This test comes before the default base is considered, so "0b1" is binary 1 even when
        // the default is 16. Hexadecimal text that may begin this way needs its own prefix.
        if (t[0] == '0' && (t[1] == 'b' || t[1] == 'B'))
            return int32_t(BinaryTextToNumber(t + 2, remaining - 2));
        // A leading zero overrides a decimal default: "010" gives 8, not 10.
        if (t[0] == '0' && IsDigit(t[1]))
            return int32_t(OctalTextToNumber(t + 1, remaining - 1));
        if (t[0] == '$')
            return int32_t(HexTextToNumber(t + 1, remaining - 1));
        if (t[0] == '#')
            return DecimalTextToNumber(t + 1, remaining - 1);
    }
    // A sign is understood only by the decimal reader. "-5" gives -5 with base 10 but 0 with base
    // 16, and "-0x10" with base 10 stops at the 'x' and gives 0.
    switch (defaultBase) {
    case 10:
        return DecimalTextToNumber(t, remaining);
    case 16:
        return int32_t(HexTextToNumber(t, remaining));
    case 2:
        return int32_t(BinaryTextToNumber(t, remaining));
    case 8:
        return int32_t(OctalTextToNumber(t, remaining));
    default:
        return 0;
    }
}

int32_t StringToNumber(const char* cstr, char** outEnd, int32_t base)
{
    // The cast is needed only because outEnd hands back a char*; the text is never written to.
    char* p = const_cast<char*>(cstr);
    if (!cstr || (base != 10 && base != 16)) {
        if (outEnd)
            *outEnd = p;
        return 0;
    }
    while (*p == ' ' || *p == '\t' || *p == '\n')
        ++p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint32_t value = 0;
    // No length is needed: the terminating zero byte is not a digit in either base, so it ends the
    // loop.
    for (;; ++p) {
        const uint8_t c = uint8_t(*p);
        const int32_t digit = base == 16 ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
        if (digit < 0)
            break;
        value = value * uint32_t(base) + uint32_t(digit);
    }
    // Blanks and a '-' count as used even when no digit follows: for " -x" the end is at the 'x'
    // and the result is 0.
    if (outEnd)
        *outEnd = p;
    return int32_t(negative ? 0u - value : value);
}

// ---------------------------------------------------------------------------
// Readers of Pascal strings
// ---------------------------------------------------------------------------

int32_t ConvertStringToNumber(const unsigned char* pstr)
{
    uint32_t value = 0;
    // Byte 0 holds the length, so the characters run from 1 up to and including pstr[0].
    for (uint32_t i = 1; i <= pstr[0]; ++i)
        if (IsDigit(pstr[i]))
            value = value * 10u + uint32_t(pstr[i] - '0');
    // The length is tested first because an empty string has no first character. Only a '-' in
    // that place negates: "-1,234" gives -1234, while "1-2" gives 12.
    return int32_t(pstr[0] && pstr[1] == '-' ? 0u - value : value);
}

uint32_t ConvertHexStringToNumber(const unsigned char* pstr)
{
    return ConvertHexTextToNumber(pstr + 1, pstr[0]);
}

uint32_t ConvertBinaryStringToNumber(const unsigned char* pstr)
{
    uint32_t value = 0;
    for (uint32_t i = 1; i <= pstr[0]; ++i)
        if (pstr[i] == '0' || pstr[i] == '1')
            value = (value << 1) | uint32_t(pstr[i] - '0');
    return value;
}

int32_t ConvertCharToNumber(uint8_t c)
{
    return IsDigit(c) ? c - '0' : -1;
}

int32_t ConvertHexCharToNumber(uint8_t c)
{
    return HexValue(c);
}

int32_t ConvertBinaryCharToNumber(uint8_t c)
{
    return (c == '0' || c == '1') ? c - '0' : -1;
}

// ---------------------------------------------------------------------------
// Writers to Pascal strings
// ---------------------------------------------------------------------------

void AppendNumberToString(int32_t value, unsigned char* pstr)
{
    char text[16];
    AppendText(text, FormatDecimal(value, text), pstr);
}

void ConvertNumberToString(int32_t value, unsigned char* pstr)
{
    pstr[0] = 0;
    AppendNumberToString(value, pstr);
}

void ConvertNumberToFormattedStringWithSeperator(int32_t value, uint8_t separator, unsigned char* pstr)
{
    char plain[16];
    const uint32_t length = FormatDecimal(value, plain);
    const uint32_t sign = value < 0 ? 1 : 0;
    const uint32_t digits = length - sign;
    // Subtracting one keeps a separator from appearing in front of a full group. 1234567 has 7
    // digits, so 6 / 3 = 2 separators and 1 digit before the first; 123456 has 5 / 3 = 1 separator
    // and 3 digits before it.
    const uint32_t separators = (digits - 1) / 3;
    uint32_t groupStart = digits - 3 * separators; // digits before the first separator

    char grouped[32];
    uint32_t n = 0;
    if (sign)
        grouped[n++] = '-';
    for (uint32_t i = 0; i < digits; ++i) {
        // groupStart counts digits, not output positions, so the separators already written do not
        // disturb it.
        if (i == groupStart && i < digits) {
            grouped[n++] = char(separator);
            groupStart += 3;
        }
        grouped[n++] = plain[sign + i];
    }
    pstr[0] = 0;
    AppendText(grouped, n, pstr);
}

OSStatus ConvertNumberToFormattedString(int32_t value, unsigned char* pstr)
{
    // The thousands separator would come from the international number-format
    // resource; there are no resources here, so the fallback applies.
    ConvertNumberToFormattedStringWithSeperator(value, ',', pstr);
    return resNotFound;
}

void AppendNumberToBinaryString(uint32_t value, unsigned char* pstr)
{
    AppendInBase(value, 2, pstr);
}

void ConvertNumberToBinaryString(uint32_t value, unsigned char* pstr)
{
    pstr[0] = 0;
    AppendInBase(value, 2, pstr);
}

void ConvertNumberToBinaryStringPadded(uint32_t value, uint32_t width, unsigned char* pstr)
{
    ConvertNumberToBinaryString(value, pstr);
    PadPascalString(pstr, width, '0');
}

void AppendNumberToOctalString(uint32_t value, unsigned char* pstr)
{
    AppendInBase(value, 8, pstr);
}

void ConvertNumberToOctalString(uint32_t value, unsigned char* pstr)
{
    pstr[0] = 0;
    AppendInBase(value, 8, pstr);
}

void AppendNumberToHexString(uint32_t value, unsigned char* pstr)
{
    AppendInBase(value, 16, pstr);
}

void ConvertNumberToHexString(uint32_t value, unsigned char* pstr)
{
    pstr[0] = 0;
    AppendInBase(value, 16, pstr);
}

void ConvertNumberToHexStringPadded(uint32_t value, uint32_t width, unsigned char* pstr)
{
    ConvertNumberToHexString(value, pstr);
    PadPascalString(pstr, width, '0');
}

void ConvertNumberToHexText(uint32_t value, void* dest, uint32_t width)
{
    if (!dest)
        return;
    char digits[64];
    const uint32_t n = FormatDigits(value, 16, digits);
    uint8_t* d = static_cast<uint8_t*>(dest);
    // The comparison keeps the unsigned subtraction from wrapping. 0xABC with width 8 becomes
    // "00000ABC"; with width 2 all three digits are still written, so dest needs room for the
    // larger of the two.
    const uint32_t pad = width > n ? width - n : 0;
    memset(d, '0', pad);
    memcpy(d + pad, digits, n);
}

// ---------------------------------------------------------------------------
// Writers to C strings
// ---------------------------------------------------------------------------

char* AppendNumberToCString(int32_t value, char* cstr)
{
    // cstr must already be terminated, even if empty, and have room for up to 12 more bytes, the
    // terminator included.
    char* end = cstr + strlen(cstr);
    end[FormatDecimal(value, end)] = '\0';
    return cstr;
}

char* ConvertNumberToCString(int32_t value, char* cstr)
{
    return AppendNumberToCString(value, cstr);
}

// ---------------------------------------------------------------------------
// Writers to counted text
// ---------------------------------------------------------------------------

namespace
{
void WriteCounted(const char* text, uint32_t length, uint32_t maxCount, void* dest, uint32_t* outCount)
{
    // Cutting keeps the front: "12345" with a maxCount of 3 becomes "123". The count is limited
    // even without dest, so it does not reveal the full length.
    const uint32_t n = length < maxCount ? length : maxCount;
    if (dest)
        memcpy(dest, text, n);
    if (outCount)
        *outCount = n;
}
} // namespace

void NumberToText(uint32_t value, Boolean isSigned, uint32_t base, uint32_t maxCount, void* dest, uint32_t* outCount)
{
    // Protects FormatDigits, which divides by the base and indexes a table of 36 digits with the
    // remainder.
    if (base < 2 || base > 36) {
        if (outCount)
            *outCount = 0;
        return;
    }
    char text[72];
    uint32_t n = 0;
    // The same bits read differently by isSigned: 0xFFFFFF01 in base 16 becomes "-FF" when signed
    // and "FFFFFF01" when not.
    if (isSigned && int32_t(value) < 0) {
        text[n++] = '-';
        value = 0u - value;
    }
    n += FormatDigits(value, base, text + n);
    WriteCounted(text, n, maxCount, dest, outCount);
}

void NumberToText64(uint64_t value, Boolean isSigned, uint64_t base, uint32_t maxCount, void* dest, uint32_t* outCount)
{
    if (base < 2 || base > 36) {
        if (outCount)
            *outCount = 0;
        return;
    }
    // Room for 64 binary digits and a sign.
    char text[72];
    uint32_t n = 0;
    if (isSigned && int64_t(value) < 0) {
        text[n++] = '-';
        value = 0u - value;
    }
    n += FormatDigits(value, base, text + n);
    WriteCounted(text, n, maxCount, dest, outCount);
}

void PadText(uint32_t count, void* text, uint32_t width, uint8_t pad)
{
    if (!text || width <= count)
        return;
    uint8_t* t = static_cast<uint8_t*>(text);
    // Source and target can overlap, hence memmove, and the move must precede the fill. "123" in
    // width 5 moves up two bytes, then two pad bytes go in front. The buffer must hold width
    // bytes.
    memmove(t + (width - count), t, count);
    memset(t, pad, width - count);
}

void DataToHexEncodedText(uint32_t dataCount, const void* data, uint32_t maxChars, void* dest, uint32_t* outCount)
{
    static const char kHex[] = "0123456789ABCDEF";
    uint32_t written = 0;
    if (dest && data) {
        const uint8_t* in = Bytes(data);
        uint8_t* out = static_cast<uint8_t*>(dest);
        for (uint32_t i = 0; i < dataCount && written < maxChars; ++i) {
            out[written++] = uint8_t(kHex[in[i] >> 4]);
            // The limit is tested again between the two digits, so an odd maxChars ends on a high
            // nibble: bytes 3F A0 with a limit of 3 give "3FA".
            if (written < maxChars)
                out[written++] = uint8_t(kHex[in[i] & 0xF]);
        }
    }
    if (outCount)
        *outCount = written;
}

int32_t NumberString(unsigned char* pstr, int32_t value, int32_t largest, int32_t mode, int32_t offset,
                     Boolean padToLargest, uint32_t minimumDigits, Boolean truncate, int32_t limit)
{
    unsigned char number[256];
    ConvertNumberToString(value, number);
    if (padToLargest) {
        char largestText[16];
        const uint32_t largestLength = FormatDecimal(largest, largestText);
        // Width counts digits only, so the sign of largest is left out: -100 asks for 3.
        uint32_t width = largestLength - (largest < 0 ? 1 : 0);
        if (minimumDigits > width)
            width = minimumDigits;
        // Zeros go between the sign and the digits.
        const uint32_t sign = value < 0 ? 1 : 0;
        // Leaves room for the sign, since a Pascal string's length byte cannot exceed 255.
        if (width > 255 - sign)
            width = 255 - sign;
        const uint32_t digits = number[0] - sign;
        // Zeros are only ever added; a value longer than the width keeps all its digits. With
        // value -7 and width 3, two zeros go in after the sign, giving "-007" and a length of 4.
        if (width > digits) {
            const uint32_t add = width - digits;
            memmove(number + 1 + sign + add, number + 1 + sign, digits);
            memset(number + 1 + sign, '0', add);
            number[0] = static_cast<unsigned char>(sign + width);
        }
    }
    return InsertAppendString(pstr, number, mode, truncate, 0, offset, limit);
}
