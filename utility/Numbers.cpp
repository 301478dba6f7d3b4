// Numbers, byte counts, addresses and version records to and from text.
#include "utility/Numbers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Fixed ASCII tests keep parsing independent of the current locale.
inline bool IsSpaceByte(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for a non-digit, so callers must test the sign before converting the result to
// unsigned.
inline int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A counted view of the caller's text with a read position.
struct Cursor {
    const unsigned char* p;
    uint32_t length;
    uint32_t pos = 0;

    // A count of UINT32_MAX means the text runs to its NUL, and NULL text becomes an empty view.
    Cursor(const char* text, uint32_t count)
        : p(reinterpret_cast<const unsigned char*>(text)),
          length(!text                 ? 0
                 : count == UINT32_MAX ? static_cast<uint32_t>(strlen(text))
                                       : count)
    {
    }
    bool AtEnd() const { return pos >= length; }
    uint32_t Remaining() const { return pos < length ? length - pos : 0; }
    // Returns 0 past the end. A NUL inside the text looks the same, so AtEnd is what settles
    // whether input remains.
    unsigned char Peek(uint32_t ahead = 0) const { return pos + ahead < length ? p[pos + ahead] : 0; }
    void SkipSpace()
    {
        while (pos < length && IsSpaceByte(p[pos]))
            ++pos;
    }
    // Reads decimal digits; values above `cap` are kept at cap + 1 so that
    // range checks see them without overflow. Returns the digit count.
    uint32_t ReadDecimal(uint32_t cap, uint32_t* outValue)
    {
        uint32_t value = 0, digits = 0;
        while (pos < length && IsDigit(p[pos])) {
            uint32_t next = value * 10 + (p[pos] - '0');
            // Once above the cap the value sticks at cap + 1. With cap 255, "2560" goes 2, 25,
            // 256, 256, however many digits follow.
            value = (value > cap || next > cap) ? cap + 1 : next;
            ++pos;
            ++digits;
        }
        *outValue = value;
        // The count lets callers tell a missing number from a written 0.
        return digits;
    }
};

// Digits of magnitude with "," every three from the right, after an optional sign.
char* FormatSeparated(uint64_t magnitude, bool negative, char* dest)
{
    char reversed[32];
    int n = 0, digits = 0;
    // Testing at the bottom makes zero produce one digit.
    do {
        if (digits > 0 && digits % 3 == 0)
            reversed[n++] = ',';
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude != 0);
    char* out = dest;
    if (negative)
        *out++ = '-';
    while (n > 0)
        *out++ = reversed[--n];
    *out = '\0';
    return dest;
}

// Reads digits of the given radix (2, 8 or 16) up to the first other character;
// the value wraps in 32 bits. No valid first digit gives 0.
uint32_t ReadRadix(Cursor& c, unsigned radix)
{
    uint32_t value = 0;
    for (; !c.AtEnd(); ++c.pos) {
        int digit = HexValue(c.Peek());
        // One digit reader serves each radix, so a digit too large for the radix ends the number:
        // "12" in radix 2 gives 1.
        if (digit < 0 || static_cast<unsigned>(digit) >= radix)
            break;
        value = value * radix + static_cast<uint32_t>(digit);
    }
    return value;
}

uint32_t ReadSignedDecimalWithCommas(Cursor& c)
{
    bool negative = false;
    if (c.Peek() == '-' || c.Peek() == '+') {
        negative = c.Peek() == '-';
        if (!c.AtEnd())
            ++c.pos;
    }
    uint32_t value = 0;
    for (; !c.AtEnd(); ++c.pos) {
        unsigned char ch = c.Peek();
        // Commas are skipped wherever they stand, without checking that they fall every three
        // digits.
        if (ch == ',')
            continue;
        if (!IsDigit(ch))
            break;
        value = value * 10 + (ch - '0');
    }
    // Negation happens in unsigned arithmetic, so "-5" becomes 0xFFFFFFFB, which is -5 once cast
    // to int32_t.
    return negative ? 0u - value : value;
}

// TextToInt32 on a cursor, from its current position.
uint32_t ReadInteger(Cursor& c, int32_t base)
{
    c.SkipSpace();
    if (c.Remaining() >= 2 && c.Peek() == '0') {
        unsigned char x = c.Peek(1);
        if (x == 'x' || x == 'X') {
            c.pos += 2;
            return ReadRadix(c, 16);
        }
        if (x == 'b' || x == 'B') {
            c.pos += 2;
            return ReadRadix(c, 2);
        }
    }
    switch (base) {
    case 0:
        // With base 0, a leading zero followed by an octal digit selects octal: "017" gives 15,
        // while "09" is read as decimal 9.
        if (c.Remaining() >= 2 && c.Peek() == '0' && c.Peek(1) >= '0' && c.Peek(1) <= '7')
            return ReadRadix(c, 8);
        return ReadSignedDecimalWithCommas(c);
    case 2:
        return ReadRadix(c, 2);
    case 8:
        return ReadRadix(c, 8);
    case 10:
        return ReadSignedDecimalWithCommas(c);
    case 16:
        return ReadRadix(c, 16);
    default:
        return 0;
    }
}

} // namespace

char* UInt32ToSeparatedString(uint32_t value, char* dest)
{
    return FormatSeparated(value, false, dest);
}

char* SInt32ToSeparatedString(int32_t value, char* dest)
{
    // Widening before negating makes the most negative value work: -2147483648 yields the
    // magnitude 2147483648, which int32_t cannot hold.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value)) : uint64_t(value);
    return FormatSeparated(magnitude, value < 0, dest);
}

char* UInt64ToSeparatedString(uint64_t value, char* dest)
{
    return FormatSeparated(value, false, dest);
}

char* SInt64ToSeparatedString(int64_t value, char* dest)
{
    // Negating as unsigned avoids signed overflow for the most negative 64-bit value.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return FormatSeparated(magnitude, value < 0, dest);
}

// dest needs room for 11 units, ten digits and the terminator. The count leaves the terminator
// out.
UniChar* UInt32ToUTF16String(uint32_t value, UniChar* dest, uint32_t* outCount)
{
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%u", value);
    for (int i = 0; i < n; ++i)
        dest[i] = static_cast<UniChar>(digits[i]);
    dest[n] = 0;
    if (outCount)
        *outCount = static_cast<uint32_t>(n);
    return dest;
}

// Picks the unit by powers of 1024, formats two decimals and trims what is not needed: 1536 gives
// "1.5 KB". The unit is chosen before rounding, so 1048575 prints as "1024 KB".
char* SizeToFormattedString(uint64_t size, char* dest)
{
    const char* unit;
    uint64_t divisor;
    if (size < 1024ull) {
        unit = "Bytes";
        divisor = 1;
    } else if (size < 1048576ull) {
        unit = "KB";
        divisor = 1024ull;
    } else if (size < 1073741824ull) {
        unit = "MB";
        divisor = 1048576ull;
    } else if (size >= (1ull << 40)) {
        unit = "TB";
        divisor = 1ull << 40;
    } else {
        unit = "GB";
        divisor = 1ull << 30;
    }
    float quotient = static_cast<float>(size) / static_cast<float>(divisor);
    char number[64];
    snprintf(number, sizeof number, "%.2f", static_cast<double>(quotient));
    size_t n = strlen(number);
    // Trimming is limited to text with a point, and the zeros stop at that point, so "100.00"
    // becomes "100" and not "1".
    if (memchr(number, '.', n)) {
        while (n > 0 && number[n - 1] == '0')
            --n;
        if (n > 0 && number[n - 1] == '.')
            --n;
    }
    number[n] = '\0';
    sprintf(dest, "%s %s", number, unit);
    return dest;
}

char* IPv4AddressToString(uint32_t address, char* dest)
{
    unsigned char b[4];
    // Prints the bytes in memory order, so the octet stored first appears first whatever the
    // machine's byte order.
    memcpy(b, &address, 4);
    sprintf(dest, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return dest;
}

char* MACAddressToString(const uint8_t* sixBytes, char* dest)
{
    sprintf(dest, "%02X:%02X:%02X:%02X:%02X:%02X", sixBytes[0], sixBytes[1], sixBytes[2], sixBytes[3], sixBytes[4],
            sixBytes[5]);
    return dest;
}

char* NumVersionToString(NumVersion version, char* dest)
{
    unsigned major = (version >> 24) & 0xFF;
    unsigned minor = (version >> 20) & 0x0F;
    unsigned bugFix = (version >> 16) & 0x0F;
    unsigned stage = (version >> 8) & 0xFF;
    unsigned nonRelease = version & 0xFF;
    char* out = dest;
    out += sprintf(out, "%u.%u", major, minor);
    // out moves forward only when a bug fix is written, so the stage suffix lands directly after
    // the last number.
    if (bugFix)
        out += sprintf(out, ".%u", bugFix);
    switch (stage) {
    case developStage:
        sprintf(out, "d%u", nonRelease);
        break;
    case alphaStage:
        sprintf(out, "a%u", nonRelease);
        break;
    case betaStage:
        sprintf(out, "b%u", nonRelease);
        break;
    case finalStage:
        // A final version shows its release number only when it is not zero; the other known
        // stages always show theirs.
        if (nonRelease)
            sprintf(out, "f%u", nonRelease);
        break;
    default:
        break;
    }
    return dest;
}

// The copy comes from malloc and belongs to the caller, who releases it with free. On failure
// neither output is written.
OSStatus SInt32ToStringCopy(int32_t value, char** outText, uint32_t* outLength)
{
    if (!outText)
        return kParamErr;
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%d", value);
    if (n <= 0)
        return kUnknownErr;
    char* text = static_cast<char*>(malloc(size_t(n) + 1));
    if (!text)
        return kNoMemoryErr;
    memcpy(text, digits, size_t(n) + 1);
    *outText = text;
    if (outLength)
        *outLength = static_cast<uint32_t>(n);
    return noErr;
}

// Reads the leading number and ignores what follows it. There is no error result: text without a
// usable number gives 0.
int32_t TextToInt32(const char* text, uint32_t length, int32_t base)
{
    Cursor c(text, length);
    return static_cast<int32_t>(ReadInteger(c, base));
}

OSStatus TextToIPv4Address(const char* text, uint32_t length, uint16_t defaultPort, uint32_t* outAddress,
                           uint16_t* outPort, uint32_t* outMask, uint32_t* outRouter)
{
    Cursor c(text, length);
    c.SkipSpace();
    if (c.AtEnd())
        return kMalformedErr;
    const uint32_t begin = c.pos;
    const unsigned char* rest = c.p + begin;
    const uint32_t restLength = c.length - begin;

    uint16_t port = defaultPort;
    if (const void* colon = memchr(rest, ':', restLength)) {
        // A separate cursor reads the port, leaving the main position at the address.
        Cursor portCursor(text, length);
        portCursor.pos = static_cast<uint32_t>(static_cast<const unsigned char*>(colon) - c.p) + 1;
        port = static_cast<uint16_t>(ReadInteger(portCursor, 10));
    }

    uint32_t address = 0;
    uint32_t prefixSearchFrom = begin; // number forms: the whole text is searched
    unsigned char second = c.Peek(1);
    bool numberForm = false;
    if (c.Remaining() >= 2 && c.Peek() == '0' && (second == 'x' || second == 'X' || second == 'b' || second == 'B')) {
        address = ReadInteger(c, 0);
        numberForm = true;
    } else if (c.Remaining() >= 2 && !memchr(rest, '.', restLength)) {
        address = ReadInteger(c, 10);
        numberForm = true;
    }
    if (!numberForm) {
        for (int part = 0; part < 4; ++part) {
            if (part > 0) {
                if (c.Peek() != '.' || c.AtEnd())
                    return kMalformedErr;
                ++c.pos;
            }
            uint32_t value = 0;
            if (c.ReadDecimal(255, &value) == 0)
                return kMalformedErr;
            // ReadDecimal reports anything above 255 as 256, so an oversized octet gets the range
            // error and not the malformed one.
            if (value > 255)
                return kRangeErr;
            // Shifting earlier octets up leaves the first one in the top byte.
            address = (address << 8) | value;
        }
        prefixSearchFrom = c.pos;
    }

    uint32_t mask = 0, router = 0;
    const unsigned char* searchStart = c.p + prefixSearchFrom;
    if (const void* slash = memchr(searchStart, '/', c.length - prefixSearchFrom)) {
        Cursor prefixCursor(text, length);
        prefixCursor.pos = static_cast<uint32_t>(static_cast<const unsigned char*>(slash) - c.p) + 1;
        uint32_t prefix = 0;
        if (prefixCursor.ReadDecimal(32, &prefix) > 0 && prefix <= 32) {
            // Prefix 0 needs its own case because shifting a 32-bit value by 32 is undefined in
            // C++.
            mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
            // The router is taken to be the first host of the network. A missing or out-of-range
            // prefix leaves mask and router at 0 without an error.
            router = (address & mask) | 1;
        }
    }

    if (outAddress)
        *outAddress = address;
    if (outPort)
        *outPort = port;
    if (outMask)
        *outMask = mask;
    if (outRouter)
        *outRouter = router;
    return noErr;
}

// Reads six hexadecimal groups separated by ':', '-' or a single space; one digit is enough for a
// group. Bytes are stored as they are read, so a failure can leave the earlier ones written. Text
// after the sixth group is ignored.
OSStatus TextToMACAddress(const char* text, uint32_t length, uint8_t* outSixBytes)
{
    Cursor c(text, length);
    c.SkipSpace();
    for (int group = 0; group < 6; ++group) {
        if (group > 0) {
            unsigned char separator = c.Peek();
            if (c.AtEnd() || (separator != ':' && separator != '-' && separator != ' '))
                return kMalformedErr;
            ++c.pos;
        }
        uint32_t value = 0, digits = 0;
        while (!c.AtEnd() && HexValue(c.Peek()) >= 0) {
            // Accumulation stops once the value passes 255, so long groups cannot overflow and
            // return to range: "1FF" reaches 511 and is rejected below.
            if (value <= 255)
                value = value * 16 + static_cast<uint32_t>(HexValue(c.Peek()));
            ++c.pos;
            ++digits;
        }
        if (digits == 0)
            return kMalformedErr;
        if (value > 255)
            return kRangeErr;
        if (outSixBytes)
            outSixBytes[group] = static_cast<uint8_t>(value);
    }
    return noErr;
}

// Reads major, minor, an optional bug fix and an optional stage letter with its number. "1.2.3b4"
// gives 1, 2, 3, beta, 4, and "1.2b4" skips the bug fix. Plain "1" is a final version with the
// remaining numbers at 0.
OSStatus TextToNumVersion(const char* text, uint32_t length, NumVersion* outVersion)
{
    Cursor c(text, length);
    c.SkipSpace();
    if (c.AtEnd())
        return kMalformedErr;

    uint32_t major = 0;
    if (c.ReadDecimal(255, &major) == 0)
        return kMalformedErr;
    if (major > 255)
        return kRangeErr;

    if (!c.AtEnd())
        ++c.pos; // the separator, normally "."
    uint32_t minor = 0;
    // Minor and bug fix are capped at 15 because each occupies four bits of the packed version.
    uint32_t minorDigits = c.ReadDecimal(15, &minor);
    if (minor > 15)
        return kRangeErr;

    uint32_t bugFix = 0, nonRelease = 0;
    uint8_t stage = finalStage;
    if (minorDigits > 0 && !c.AtEnd()) {
        bool haveStageLetter = true;
        if (c.Peek() == '.') {
            ++c.pos;
            c.ReadDecimal(15, &bugFix);
            if (bugFix > 15)
                return kRangeErr;
            // After a bug fix the text may end, and then there is no letter to consume.
            haveStageLetter = !c.AtEnd();
        }
        if (haveStageLetter) {
            unsigned char letter = c.Peek();
            ++c.pos;
            // Any other character, such as 'f', is consumed as well and leaves the stage at final.
            if (letter == 'd' || letter == 'D')
                stage = developStage;
            else if (letter == 'a' || letter == 'A')
                stage = alphaStage;
            else if (letter == 'b' || letter == 'B')
                stage = betaStage;
            c.ReadDecimal(255, &nonRelease);
            if (nonRelease > 255)
                return kRangeErr;
        }
    }
    if (outVersion)
        *outVersion = MakeNumVersion(static_cast<uint8_t>(major), static_cast<uint8_t>(minor),
                                     static_cast<uint8_t>(bugFix), stage, static_cast<uint8_t>(nonRelease));
    return noErr;
}
