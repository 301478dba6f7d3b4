/*
 * Reads integers, tokens, name and value fields, addresses, versions and track numbers out of
 * counted text. The work runs through a Cursor, a bounded read position that small helpers such as
 * ReadDigits and SkipWhite move forward. Nothing is allocated and no state is kept between calls:
 * text results are pointers into the caller's buffer with a separate length, without a NUL of
 * their own, and last as long as that buffer. Functions with outNext and outRemaining hand back
 * the place where reading stopped, so a caller can pass both into the next call and walk through a
 * buffer piece by piece.
 */
#include "utility/Parsers.h"

#include "utility/IntegerText.h"
#include "utility/Text.h"

namespace
{

using namespace korvane::ascii;

// A read position inside counted text.
struct Cursor {
    const uint8_t* base;
    uint32_t length;
    // Stays at or below length; Left() subtracts unsigned values and would wrap to a huge count if
    // this ever passed the end.
    uint32_t at;

    // Null text gets length 0 whatever count says, so the AtEnd and Left tests made before reading
    // also keep a null base from being dereferenced.
    Cursor(const void* text, uint32_t count) : base(static_cast<const uint8_t*>(text)), length(text ? count : 0), at(0)
    {
    }
    bool AtEnd() const { return at >= length; }
    uint32_t Left() const { return length - at; }
    // Has no bounds check of its own. Test AtEnd() before Peek(), and Left() >= 2 before Peek(1).
    uint8_t Peek(uint32_t ahead = 0) const { return base[at + ahead]; }
    void SkipWhite()
    {
        while (at < length && IsSpace(base[at]))
            ++at;
    }
    // Drops const because the public functions return char*. The result points into the caller's
    // own text, so whether it may be written to depends on that buffer.
    char* Pointer(uint32_t offset) const { return const_cast<char*>(reinterpret_cast<const char*>(base)) + offset; }
    // Gives the unread rest as pointer and count. Null text yields a null pointer and 0, and
    // either out-parameter may be null.
    void Report(char** outNext, uint32_t* outRemaining) const
    {
        if (outNext)
            *outNext = base ? Pointer(at) : nullptr;
        if (outRemaining)
            *outRemaining = length - at;
    }
};

// Gives 0 to 15 for a hexadecimal digit of either case and -1 for other bytes. ReadDigits uses it
// for smaller bases too, by rejecting values that reach the base.
int HexValue(uint8_t c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsHexDigit(uint8_t c)
{
    return HexValue(c) >= 0;
}

// Digits of a base up to 16 (no sign); advances past them.
uint64_t ReadDigits(Cursor& c, unsigned base, uint32_t* outDigitCount = nullptr)
{
    uint64_t value = 0;
    uint32_t digits = 0;
    while (!c.AtEnd()) {
        int v = HexValue(c.Peek());
        // In base 10 an 'a' has the value 10 and ends the number, just as '8' does in base 8. The
        // stopping byte is left unread for the caller.
        if (v < 0 || unsigned(v) >= base)
            break;
        // There is no overflow test: the unsigned value wraps modulo 2^64 while the digits are
        // still consumed. No digits at all gives 0, which is why callers that must tell "0" from
        // nothing ask for outDigitCount.
        value = value * base + unsigned(v);
        ++c.at;
        ++digits;
    }
    if (outDigitCount)
        *outDigitCount = digits;
    return value;
}

// An optional '-' and decimal digits.
int64_t ReadSignedDecimal(Cursor& c)
{
    bool negative = false;
    if (!c.AtEnd() && c.Peek() == '-') {
        negative = true;
        // A '-' is consumed even if no digit follows; the result is then 0.
        ++c.at;
    }
    uint64_t value = ReadDigits(c, 10);
    // The negation is done on the unsigned value, where wrapping is defined, and converted
    // afterwards: "-5" becomes 2^64 - 5, which converts to -5. Negating as int64_t would overflow
    // for a magnitude of 2^63.
    return negative ? int64_t(0 - value) : int64_t(value);
}

// Reads the formatted form; false for an unknown default base that decides.
bool ReadFormatted(Cursor& c, int32_t defaultBase, uint64_t* outValue)
{
    c.SkipWhite();
    // Two bytes are needed because Peek(1) is read below. A single '0', '$' or '#' therefore goes
    // to the default base.
    if (c.Left() >= 2) {
        uint8_t first = c.Peek(), second = c.Peek(1);
        if (first == '0' && (second == 'x' || second == 'X')) {
            // A prefix wins over defaultBase, even where its letter is itself a digit: "0b1" with
            // base 16 reads as binary 1, not as 0xB1. White space between prefix and digits is
            // accepted.
            c.at += 2;
            c.SkipWhite();
            *outValue = ReadDigits(c, 16);
            return true;
        }
        if (first == '0' && (second == 'b' || second == 'B')) {
            c.at += 2;
            c.SkipWhite();
            *outValue = ReadDigits(c, 2);
            return true;
        }
        if (first == '$') {
            c.at += 1;
            c.SkipWhite();
            *outValue = ReadDigits(c, 16);
            return true;
        }
        // '#' marks decimal whatever the default base is, and with plain base 10 it is the form
        // that takes a '-' sign.
        if (first == '#') {
            c.at += 1;
            c.SkipWhite();
            *outValue = uint64_t(ReadSignedDecimal(c));
            return true;
        }
    }
    // Reached when no prefix matched. Base 10 accepts a sign; bases 16, 2 and 8 do not, so a '-'
    // there stops at once with the value 0.
    switch (defaultBase) {
    case 10:
        *outValue = uint64_t(ReadSignedDecimal(c));
        return true;
    case 16:
    case 2:
    case 8:
        *outValue = ReadDigits(c, unsigned(defaultBase));
        return true;
    default:
        return false;
    }
}

// Shared by the hexadecimal, binary and octal functions. It knows no prefixes: "0x10" read in base
// 16 gives 0 and stops at the 'x'. Use the formatted functions for prefixed text.
template <typename T>
T ParseUnsigned(const void* text, uint32_t length, unsigned base, char** outNext, uint32_t* outRemaining)
{
    Cursor c(text, length);
    c.SkipWhite();
    // Narrowing to T keeps the low bits, so hexadecimal "123456789" read as uint32_t gives
    // 0x23456789.
    T value = T(ReadDigits(c, base));
    c.Report(outNext, outRemaining);
    return value;
}

// Turns the offsets start and end into a pointer and a length. An empty token still gets a
// non-null pointer when text is not null, so test the length to detect one.
char* TokenResult(const Cursor& c, uint32_t start, uint32_t end, uint32_t* outLength)
{
    if (outLength)
        *outLength = end - start;
    return c.base ? c.Pointer(start) : nullptr;
}

bool IsLineEnd(uint8_t b)
{
    return b == '\r' || b == '\n';
}

// The last occurrence of byte in [from, to), or -1.
int64_t LastIndexOf(const Cursor& c, uint32_t from, uint32_t to, uint8_t byte)
{
    // i is one past the byte being examined, so the loop can end at from == 0 without the unsigned
    // index wrapping. The int64_t result leaves room for -1 beside every 32-bit offset.
    for (uint32_t i = to; i > from; --i)
        if (c.base[i - 1] == byte)
            return int64_t(i - 1);
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Integers
// ---------------------------------------------------------------------------

int32_t ParseDecimalInteger(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining)
{
    // Reads 64 bits and keeps the low 32, so "4294967295" comes back as -1 instead of being
    // clamped.
    return int32_t(ParseDecimalInteger64(text, length, outNext, outRemaining));
}

int64_t ParseDecimalInteger64(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining)
{
    Cursor c(text, length);
    c.SkipWhite();
    int64_t value = ReadSignedDecimal(c);
    c.Report(outNext, outRemaining);
    return value;
}

uint32_t ParseHexInteger(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining)
{
    return ParseUnsigned<uint32_t>(text, length, 16, outNext, outRemaining);
}

uint64_t ParseHexInteger64(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining)
{
    return ParseUnsigned<uint64_t>(text, length, 16, outNext, outRemaining);
}

uint32_t ParseBinaryInteger(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining)
{
    return ParseUnsigned<uint32_t>(text, length, 2, outNext, outRemaining);
}

uint64_t ParseBinaryInteger64(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining)
{
    return ParseUnsigned<uint64_t>(text, length, 2, outNext, outRemaining);
}

uint32_t ParseOctalInteger(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining)
{
    return ParseUnsigned<uint32_t>(text, length, 8, outNext, outRemaining);
}

uint64_t ParseOctalInteger64(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining)
{
    return ParseUnsigned<uint64_t>(text, length, 8, outNext, outRemaining);
}

int32_t ParseFormattedInteger(const void* text, uint32_t length, int32_t defaultBase, char** outNext,
                              uint32_t* outRemaining)
{
    return int32_t(ParseFormattedInteger64(text, length, defaultBase, outNext, outRemaining));
}

int64_t ParseFormattedInteger64(const void* text, uint32_t length, int32_t defaultBase, char** outNext,
                                uint32_t* outRemaining)
{
    Cursor c(text, length);
    uint64_t value = 0;
    // With a base other than 2, 8, 10 or 16 and no prefix, the result is 0 and outNext and
    // outRemaining are left unwritten. Callers that pass such a base should set them beforehand.
    if (!ReadFormatted(c, defaultBase, &value))
        return 0;
    c.Report(outNext, outRemaining);
    return int64_t(value);
}

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

char* ParseWord(const void* text, uint32_t length, uint32_t* outLength, char** outNext, uint32_t* outRemaining)
{
    Cursor c(text, length);
    c.SkipWhite();
    uint32_t start = c.at;
    while (!c.AtEnd() && !IsSpace(c.Peek()))
        ++c.at;
    // The rest begins at the white space that ended the word. Repeated calls still advance because
    // each skips leading white space; at the end of the text the word has length 0.
    c.Report(outNext, outRemaining);
    return TokenResult(c, start, c.at, outLength);
}

char* ParseQuotedWord(const void* text, uint32_t length, uint32_t* outLength, char** outNext, uint32_t* outRemaining)
{
    Cursor c(text, length);
    c.SkipWhite();
    // Without an opening quote the original text is parsed again as a plain word, so nothing
    // consumed here has to be undone.
    if (c.AtEnd() || (c.Peek() != '"' && c.Peek() != '\''))
        return ParseWord(text, length, outLength, outNext, outRemaining);
    uint8_t quote = c.Peek();
    uint32_t start = ++c.at;
    // Only the kind of quote that opened the word closes it, so "it's" inside double quotes stays
    // whole. There are no escapes, and a missing closing quote makes the word run to the end of
    // the text.
    while (!c.AtEnd() && c.Peek() != quote)
        ++c.at;
    uint32_t end = c.at;
    if (!c.AtEnd())
        ++c.at; // the closing quote
    c.Report(outNext, outRemaining);
    return TokenResult(c, start, end, outLength);
}

char* ParseLine(const void* text, uint32_t length, uint32_t* outLength, char** outNext, uint32_t* outRemaining)
{
    Cursor c(text, length);
    c.SkipWhite();
    uint32_t start = c.at;
    while (!c.AtEnd() && !IsLineEnd(c.Peek()))
        ++c.at;
    uint32_t end = c.at;
    // Of a "\r\n" pair only the '\r' is consumed here; the '\n' stays as the first byte of the
    // reported rest.
    if (!c.AtEnd())
        ++c.at; // one line-end byte
    c.Report(outNext, outRemaining);
    return TokenResult(c, start, end, outLength);
}

char* ParsePhrase(const void* text, uint32_t length, uint8_t delimiter, uint32_t* outLength, char** outNext,
                  uint32_t* outRemaining)
{
    Cursor c(text, length);
    c.SkipWhite();
    uint32_t start = c.at;
    while (!c.AtEnd() && c.Peek() != delimiter)
        ++c.at;
    // The end is taken before the delimiter is stepped over, so the delimiter belongs neither to
    // the phrase nor to the rest. White space just before it stays in the phrase.
    uint32_t end = c.at;
    if (!c.AtEnd())
        ++c.at; // the delimiter
    c.Report(outNext, outRemaining);
    return TokenResult(c, start, end, outLength);
}

Boolean ParseNameDataField(const void* text, uint32_t length, char** outName, uint32_t* outNameLength, char** outData,
                           uint32_t* outDataLength, char** outNext, uint32_t* outRemaining)
{
    Cursor c(text, length);
    c.SkipWhite();
    uint32_t nameStart = c.at;
    while (!c.AtEnd() && c.Peek() != ':')
        ++c.at;
    uint32_t nameEnd = c.at;
    // Without a colon these stay equal: the whole rest is the name, the data is an empty range at
    // its end and the function returns false.
    uint32_t dataStart = c.at, dataEnd = c.at;
    if (!c.AtEnd()) {
        ++c.at; // the colon
        // Only blanks and tabs: a line end here means the value is empty, and
        // the next line is another field, not this one's data.
        while (!c.AtEnd() && (c.Peek() == ' ' || c.Peek() == '\t'))
            ++c.at;
        dataStart = c.at;
        while (!c.AtEnd() && !IsLineEnd(c.Peek()))
            ++c.at;
        dataEnd = c.at;
        // Moves past the line end and following white space, so the reported rest starts at the
        // next field's name.
        c.SkipWhite();
    }
    // Called for its length output; the pointer is stored separately below because outName may be
    // null.
    TokenResult(c, nameStart, nameEnd, outNameLength);
    if (outName)
        *outName = c.base ? c.Pointer(nameStart) : nullptr;
    if (outData)
        *outData = c.base ? c.Pointer(dataStart) : nullptr;
    if (outDataLength)
        *outDataLength = dataEnd - dataStart;
    c.Report(outNext, outRemaining);
    // True means that the value is not empty. A field such as "Name:" returns false although its
    // name and the rest are reported as usual.
    return dataEnd > dataStart;
}

char* ParseServer(const void* text, uint32_t length, char** outHost, uint32_t* outHostLength, uint16_t* outPort,
                  char** outNext, uint32_t* outRemaining)
{
    Cursor c(text, length);
    c.SkipWhite();
    uint32_t start = c.at;
    while (!c.AtEnd() && c.Peek() != ':')
        ++c.at;
    char* host = TokenResult(c, start, c.at, outHostLength);
    if (outHost)
        *outHost = host;
    if (outPort) {
        // The loop above stopped at the end or at a ':', so two bytes left mean a colon with
        // something after it. "host:80" gives 80, while "host" and "host:" give 0xFFFF for no
        // port.
        if (c.Left() >= 2) {
            ++c.at; // the colon
            c.SkipWhite();
            *outPort = uint16_t(ReadSignedDecimal(c));
        } else {
            *outPort = 0xFFFF;
        }
    }
    // When outPort is null or no port was read, the colon is not consumed, and the rest starts
    // with it if there was one.
    c.Report(outNext, outRemaining);
    return host;
}

// ---------------------------------------------------------------------------
// Structured values
// ---------------------------------------------------------------------------

void ParseNumVersion(const void* text, uint32_t length, NumVersion* outVersion, char** outNext, uint32_t* outRemaining)
{
    Cursor c(text, length);
    c.SkipWhite();
    uint64_t major = ReadDigits(c, 10), minor = 0, bugFix = 0, nonRelease = 0;
    uint8_t stage = finalStage;
    // Stage and non-release number are looked for only after a first '.'. "3b2" therefore gives
    // major 3, final, non-release 0, and leaves "b2" unread.
    if (!c.AtEnd() && c.Peek() == '.') {
        ++c.at;
        minor = ReadDigits(c, 10);
        c.SkipWhite();
        if (!c.AtEnd() && c.Peek() == '.') {
            ++c.at;
            bugFix = ReadDigits(c, 10);
        }
        c.SkipWhite();
        if (!c.AtEnd()) {
            switch (ToLower(c.Peek())) {
            case 'd':
                stage = developStage;
                break;
            case 'a':
                stage = alphaStage;
                break;
            case 'b':
                stage = betaStage;
                break;
            case 'f':
                stage = finalStage;
                break;
            default:
                stage = 0; // any other character: final, non-release 0
                break;
            }
            // The stage letter is consumed, and so is a character that is no stage letter; the
            // temporary stage 0 keeps digits from being read after the latter.
            ++c.at;
            if (stage != 0) {
                nonRelease = ReadDigits(c, 10);
            } else {
                stage = finalStage;
            }
        }
    }
    if (outVersion)
        *outVersion = (NumVersion(major & 0xFF) << 24) | (NumVersion((minor * 16) | bugFix) & 0xFF) << 16 |
                      (NumVersion(stage) << 8) | NumVersion(nonRelease & 0xFF);
    c.Report(outNext, outRemaining);
}

Boolean ParseHexEncodedData(const void* text, uint32_t length, uint32_t capacity, void* outBytes, uint32_t* outCount,
                            char** outNext, uint32_t* outRemaining)
{
    Cursor c(text, length);
    c.SkipWhite();
    uint8_t* bytes = static_cast<uint8_t*>(outBytes);
    uint32_t stored = 0;
    // Stays true for empty text and turns false at the first byte that is no hexadecimal digit or
    // at an odd final digit. "ABC" stores 0xAB and returns false.
    bool complete = true;
    while (!c.AtEnd()) {
        int high = HexValue(c.Peek());
        if (high < 0) {
            complete = false;
            break;
        }
        ++c.at;
        if (c.AtEnd()) {
            complete = false;
            break;
        }
        int low = HexValue(c.Peek());
        if (low < 0) {
            complete = false;
            break;
        }
        ++c.at;
        // Pairs beyond capacity are still read and checked but not stored, so true does not mean
        // that everything fitted. outCount tells the bytes written and stays 0 when outBytes is
        // null.
        if (bytes && stored < capacity)
            bytes[stored++] = uint8_t(high << 4 | low);
    }
    if (outCount)
        *outCount = stored;
    c.Report(outNext, outRemaining);
    return complete;
}

Boolean ParseIEEE802Address(const void* text, uint32_t length, uint8_t* outSixBytes, char** outNext,
                            uint32_t* outRemaining)
{
    Cursor c(text, length);
    c.SkipWhite();
    uint8_t digits[12];
    uint32_t count = 0;
    // Separators are skipped wherever they occur and are optional; what counts is twelve digits.
    // Reading stops right after the twelfth, so text that follows is left for the caller.
    while (!c.AtEnd() && count < 12) {
        uint8_t b = c.Peek();
        if (IsHexDigit(b)) {
            digits[count++] = uint8_t(HexValue(b));
        } else if (b != ':' && b != '-' && b != ' ') {
            break;
        }
        ++c.at;
    }
    c.Report(outNext, outRemaining);
    // The rest has already been reported, so it is valid on failure too, whereas outSixBytes is
    // written only when all twelve digits were found.
    if (count < 12)
        return false;
    if (outSixBytes)
        for (int i = 0; i < 6; ++i)
            outSixBytes[i] = uint8_t(digits[2 * i] << 4 | digits[2 * i + 1]);
    return true;
}

Boolean TextToIPv4Info(const void* text, uint32_t length, uint32_t* outAddress, uint16_t* outPort, uint32_t* outMask,
                       uint32_t* outGateway)
{
    Cursor c(text, length);
    c.SkipWhite();
    const uint32_t rest = c.at;

    // The port follows the last ':'.
    uint16_t port = 0;
    // Cut back to the colon when there is one, so that the address parser cannot run into the
    // port. Without a colon the port stays 0.
    uint32_t addressEnd = c.length;
    int64_t colon = LastIndexOf(c, rest, c.length, ':');
    if (colon >= 0) {
        addressEnd = uint32_t(colon);
        port = uint16_t(DecimalTextToNumber(c.base + colon + 1, c.length - uint32_t(colon) - 1));
    }

    // Shares the base of c, so its offsets can be used in c as well; the prefix search below
    // relies on that by starting at part.at.
    Cursor part(c.base, addressEnd);
    part.at = rest;
    uint32_t address = 0;
    bool numberForm = false;
    // A single byte is too short for a prefix test and falls through to the dotted form, which
    // rejects it for want of four parts.
    if (part.Left() >= 2) {
        uint8_t first = part.Peek(), second = part.Peek(1);
        unsigned base = 0;
        uint32_t skip = 0;
        if (first == '0' && (second == 'x' || second == 'X')) {
            base = 16, skip = 2;
        } else if (first == '0' && (second == 'b' || second == 'B')) {
            base = 2, skip = 2;
        } else if (first == '$') {
            base = 16, skip = 1;
        } else if (first == '#') {
            // Plain text without a '.' is taken as one decimal number: "2130706433" and
            // "0x7F000001" both mean 127.0.0.1. The search covers the whole rest, and a leading
            // '.' goes to the dotted form, where the empty first part fails.
            base = 10, skip = 1;
        } else if (first != '.' && !TextByteSearch(c.base + rest, c.length - rest, '.', 1)) {
            base = 10;
        }
        if (base != 0) {
            numberForm = true;
            part.at += skip;
            bool negative = false;
            if (base == 10 && !part.AtEnd() && part.Peek() == '-') {
                negative = true;
                ++part.at;
            }
            uint32_t digits = 0;
            uint64_t value = ReadDigits(part, base, &digits);
            // A number form without a single digit ("localhost") is no address.
            if (digits == 0)
                return false;
            // Keeps the low 32 bits; a negative decimal wraps, so "#-1" gives 0xFFFFFFFF.
            address = uint32_t(negative ? 0 - value : value);
        }
    }
    if (!numberForm) {
        for (int group = 0; group < 4; ++group) {
            if (group > 0) {
                // Requires the dot and at least one more byte, so "1.2.3." fails here before an
                // empty part is read.
                if (part.Left() < 2 || part.Peek() != '.')
                    return false;
                ++part.at;
            }
            uint32_t digits = 0;
            uint64_t value = 0;
            while (!part.AtEnd() && IsDigit(part.Peek())) {
                // Accumulation stops once the value passes 255, so it never exceeds 2559 and a
                // long run of digits cannot wrap back into range. The digits are still consumed.
                if (value <= 255)
                    value = value * 10 + (part.Peek() - '0');
                ++part.at;
                ++digits;
            }
            if (digits == 0 || value > 255)
                return false;
            address = address << 8 | uint32_t(value);
        }
    }

    // The network prefix follows the last '/' after the address.
    uint32_t mask = 0, gateway = 0;
    // Searches to the end of the whole text, not just to addressEnd, so a slash is found on either
    // side of the port's colon.
    int64_t slash = LastIndexOf(c, part.at, c.length, '/');
    if (slash >= 0) {
        Cursor p(c.base, c.length);
        p.at = uint32_t(slash) + 1;
        uint32_t digits = 0;
        uint64_t prefix = 0;
        while (!p.AtEnd() && IsDigit(p.Peek())) {
            // Same guard as for the address parts: the value stops growing above 32, at 329 at
            // most.
            if (prefix <= 32)
                prefix = prefix * 10 + (p.Peek() - '0');
            ++p.at;
            ++digits;
        }
        // A prefix above 32 is no prefix (not the first digits of it).
        if (digits > 0 && prefix <= 32) {
            // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. For 24
            // the shift is 8 and the mask 0xFFFFFF00.
            mask = prefix == 0 ? 0 : uint32_t(0xFFFFFFFFu << (32 - prefix));
            gateway = (address & mask) | 1;
        }
    }

    // Outputs are written only from here on, after the last failing return, so a rejected text
    // leaves the caller's variables unchanged.
    if (outAddress)
        *outAddress = address;
    if (outPort)
        *outPort = port;
    if (outMask)
        *outMask = mask;
    if (outGateway)
        *outGateway = gateway;
    return true;
}

Boolean TextToIPAddress(const void* text, uint32_t length, uint32_t* outAddress, uint16_t* outPort)
{
    // Accepts the same forms as TextToIPv4Info, including a "/prefix", whose mask and gateway are
    // simply dropped.
    return TextToIPv4Info(text, length, outAddress, outPort, nullptr, nullptr);
}

Boolean ParseSongTrackInfo(const void* text, uint32_t length, int32_t* outTrack, int32_t* outTotal, char** outTitle,
                           uint32_t* outTitleLength)
{
    Cursor c(text, length);
    while (!c.AtEnd() && (IsSpace(c.Peek()) || c.Peek() == '_'))
        ++c.at;
    const uint32_t start = c.at;

    // A digit at the start decides for the leading form, and the trailing form is then never
    // tried: "7 Days 3" is track 7 with the title "Days 3".
    if (!c.AtEnd() && IsDigit(c.Peek())) {
        // Leading form: "03 Title", "03/12 Title", "01 - Title".
        int32_t track = int32_t(ReadSignedDecimal(c));
        // -1 stands for no total.
        int32_t total = -1;
        uint32_t titleStart = c.length, titleEnd = c.length;
        // If the text ends right after the number, as in "07", the title is the empty range at the
        // end.
        if (!c.AtEnd()) {
            c.SkipWhite();
            if (!c.AtEnd() && (c.Peek() == '/' || c.Peek() == '-')) {
                ++c.at;
                c.SkipWhite();
                uint32_t numberStart = c.at;
                // The look-ahead runs on a copy, so c stays in front of the number until it is
                // decided whether that is a total or the title.
                Cursor n = c;
                n.SkipWhite();
                if (!n.AtEnd() && n.Peek() == '-')
                    ++n.at;
                uint32_t digits = 0;
                ReadDigits(n, 10, &digits);
                if (digits > 0 && n.AtEnd()) {
                    // "01-2": what follows is the title, not a total.
                    c.at = numberStart;
                } else {
                    total = int32_t(ReadSignedDecimal(c));
                }
            }
            // Skips what separates number and title, so "03. Title" and "03_Title" both give
            // "Title". White space at the end of the title is kept in this form.
            while (!c.AtEnd() && (IsSpace(c.Peek()) || c.Peek() == '.' || c.Peek() == '_'))
                ++c.at;
            titleStart = c.at;
        }
        if (outTrack)
            *outTrack = track;
        if (outTotal)
            *outTotal = total;
        if (outTitle)
            *outTitle = c.base ? c.Pointer(titleStart) : nullptr;
        if (outTitleLength)
            *outTitleLength = titleEnd - titleStart;
        return true;
    }

    // Trailing form: "Title 7", "Title 7/12".
    uint32_t end = c.length;
    while (end > start && IsSpace(c.base[end - 1]))
        --end;
    // Without a number at either end track and total become -1, but the title outputs are left
    // unwritten. This is also the way out for null or blank text, before its bytes are read.
    if (end == start || !IsDigit(c.base[end - 1])) {
        if (outTrack)
            *outTrack = -1;
        if (outTotal)
            *outTotal = -1;
        return false;
    }
    // The final number (digits, with a '-' just before them as sign).
    auto numberBefore = [&](uint32_t stop, uint32_t* outStart) -> int32_t {
        uint32_t i = stop;
        while (i > start && IsDigit(c.base[i - 1]))
            --i;
        // Limiting the cursor to stop keeps ReadDigits from running past the number being
        // examined. The caller must make sure that a digit stands just before stop.
        Cursor n(c.base, stop);
        n.at = i;
        int64_t value = int64_t(ReadDigits(n, 10));
        if (i > start && c.base[i - 1] == '-') {
            --i;
            value = -value;
        }
        *outStart = i;
        return int32_t(value);
    };
    uint32_t lastStart = 0;
    int32_t last = numberBefore(end, &lastStart);
    int32_t track = last, total = -1;
    uint32_t firstStart = lastStart;

    uint32_t i = lastStart;
    while (i > start && IsSpace(c.base[i - 1]))
        --i;
    // Only a '/' with a digit before it, blanks aside, makes a pair. In "Title 7/12" the final 12
    // becomes the total and 7 the track; in "Title /12" 12 stays the track and the slash stays in
    // the title.
    if (i > start && c.base[i - 1] == '/') {
        uint32_t j = i - 1;
        while (j > start && IsSpace(c.base[j - 1]))
            --j;
        if (j > start && IsDigit(c.base[j - 1])) {
            uint32_t earlierStart = 0;
            track = numberBefore(j, &earlierStart);
            total = last;
            firstStart = earlierStart;
        }
    }
    // The title ends before the earliest number taken, less the blanks between them: "Title 7/12"
    // gives "Title". The length may be 0 when nothing precedes the number.
    uint32_t titleEnd = firstStart;
    while (titleEnd > start && IsSpace(c.base[titleEnd - 1]))
        --titleEnd;
    if (outTrack)
        *outTrack = track;
    if (outTotal)
        *outTotal = total;
    if (outTitle)
        *outTitle = c.base ? c.Pointer(start) : nullptr;
    if (outTitleLength)
        *outTitleLength = titleEnd - start;
    return true;
}
