/*
 * Converts between text and raw values: IPv4 and MAC addresses, four-byte type codes, escaped
 * string literals, UTF-8 bytes and file references. The functions share no state and can be called
 * in any order. Parsing and encoding conversion go to the platform helpers, while the checks, byte
 * layout and buffer sizes are handled here. Where a conversion can fail, the result tells it: a
 * null QString, an empty QByteArray, false or an OSStatus, according to the return type.
 */
#include "engine/StringExtensions.h"

#include "engine/PathUtilities.h"
#include "utility/Numbers.h"
#include "utility/plat/TextEncoding.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Bytes that are valid UTF-8 are read as UTF-8, anything else byte by byte as ISO 8859-1.
QString BytesToString(const QByteArray& bytes)
{
    std::string units;
    // The converter fills a byte string, so two bytes make one QChar and the size is halved. One
    // invalid sequence sends the whole input to the Latin-1 reading, never just a part of it.
    if (TextEncodingConvertToString(kTextEncodingUTF8, kTextEncodingUTF16, bytes.constData(),
                                    static_cast<size_t>(bytes.size()), 0, &units) == noErr)
        return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size() / 2));
    return QString::fromLatin1(bytes);
}

enum class Language { C, Java };

// Works on bytes and decodes only at the end: the characters tested are ASCII, which never occur
// inside a multi-byte UTF-8 sequence, so such sequences pass through whole.
QString EscapedString(const QByteArray& data, Language language)
{
    QByteArray out;
    out.reserve(data.size() + 2);
    out.append('"');
    for (char byte : data) {
        switch (byte) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
        case '\r':
            // A line break also splits the literal over two source lines: C joins adjacent
            // literals across a backslash-newline, Java needs a +. CR and LF count separately, so
            // a CRLF pair gives two breaks.
            out.append(language == Language::C ? "\\n\"\t\\\n\"" : "\\n\" + \n\"");
            break;
        case '\t':
            out.append("    ");
            break;
        default:
            out.append(byte);
            break;
        }
    }
    out.append('"');
    return BytesToString(out);
}

QByteArray UnescapedData(const QString& string)
{
    const QByteArray bytes = string.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\') {
            // Stepping past the backslash here keeps the next byte from being read as an escape
            // itself, so two backslashes give one.
            if (++i >= bytes.size())
                break; // a backslash at the very end ends the data
        }
        out.append(bytes[i]);
    }
    return out;
}

// The longest string stringbyPaddingString makes (in UTF-16 units).
constexpr qsizetype kMaximumPaddedLength = qsizetype(1) << 26;

// The bytes are in the machine's own memory order, the same layout stringWithIPv4AddressData
// copies back; change both together.
QByteArray AddressBytes(uint32_t address)
{
    return QByteArray(reinterpret_cast<const char*>(&address), sizeof address);
}

} // namespace

namespace NSStringExtensions
{

QString stringWithIPv4Address(uint32_t address)
{
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
             address & 0xFF);
    return QString::fromLatin1(text);
}

QString stringWithIPv4AddressWithPort(uint32_t address, uint16_t port)
{
    char text[24];
    snprintf(text, sizeof text, "%u.%u.%u.%u:%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
             address & 0xFF, static_cast<unsigned>(port));
    return QString::fromLatin1(text);
}

// Bytes after the fourth are ignored. memcpy is used because the array's data need not be aligned
// for a uint32_t.
QString stringWithIPv4AddressData(const QByteArray& data)
{
    if (data.size() < 4)
        return QString();
    uint32_t address;
    memcpy(&address, data.constData(), sizeof address);
    return stringWithIPv4Address(address);
}

// On failure outAddress is left untouched; it may be null when only the validity of the text
// matters.
bool getIPv4Value(const QString& string, uint32_t* outAddress)
{
    const QByteArray text = string.toUtf8(); // NUL-terminated; parsing stops at a NUL
    // Every address form begins with a digit; the parser would read a word such as "none"
    // as the number 0.
    const char* start = text.constData();
    while (*start == ' ' || (*start >= '\t' && *start <= '\r'))
        ++start;
    if (*start < '0' || *start > '9')
        return false;
    uint32_t address = 0;
    if (TextToIPv4Address(text.constData(), UINT32_MAX, 0, &address, nullptr, nullptr, nullptr) != noErr)
        return false;
    if (outAddress)
        *outAddress = address;
    return true;
}

QByteArray dataWithIPv4String(const QString& string)
{
    uint32_t address = 0;
    if (!getIPv4Value(string, &address))
        return QByteArray();
    return AddressBytes(address);
}

// The choice rests on whether parsing succeeded, not on the value, so a parsed address of 0 is
// kept. The result always has four bytes.
QByteArray dataWithIPv4StringWithDefault(const QString& string, uint32_t defaultAddress)
{
    uint32_t address = 0;
    return AddressBytes(getIPv4Value(string, &address) ? address : defaultAddress);
}

QString stringWithMACAddress(const uint8_t* sixBytes)
{
    if (!sixBytes)
        return QString();
    char text[18];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", sixBytes[0], sixBytes[1], sixBytes[2], sixBytes[3],
             sixBytes[4], sixBytes[5]);
    return QString::fromLatin1(text);
}

QByteArray dataWithMACString(const QString& string)
{
    const QByteArray text = string.toUtf8();
    uint8_t bytes[6];
    if (TextToMACAddress(text.constData(), UINT32_MAX, bytes) != noErr)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

QString cEscapedString(const QByteArray& data)
{
    return EscapedString(data, Language::C);
}

QString javaEscapedString(const QByteArray& data)
{
    return EscapedString(data, Language::Java);
}

QByteArray cUnescapedData(const QString& string)
{
    return UnescapedData(string);
}

QByteArray javaUnescapedData(const QString& string)
{
    return UnescapedData(string);
}

// Reads from the high byte down: 0x54455854 gives "TEXT". A byte above 0x7F makes the whole result
// null.
QString stringWithOSType(OSType code)
{
    QString text;
    text.reserve(4);
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint32_t byte = (code >> shift) & 0xFF;
        if (byte > 0x7F)
            return QString();
        text.append(QChar(static_cast<char16_t>(byte)));
    }
    return text;
}

// Takes at most four characters and keeps the low 8 bits of each. A shorter string is not padded,
// so its characters end up in the low bytes: "ab" gives 0x6162.
OSType osType(const QString& string)
{
    OSType code = 0;
    const qsizetype count = string.size() < 4 ? string.size() : 4;
    for (qsizetype i = 0; i < count; ++i)
        code = (code << 8) | (string.at(i).unicode() & 0xFF);
    return code;
}

// Length is tested before the pointer, so a null pointer with length 0 does not count as a
// failure.
QString stringWithUTF8Bytes(const void* bytes, uint32_t length)
{
    if (length == 0)
        return QString(QLatin1String(""));
    if (!bytes)
        return QString();
    // The platform converter is strict (shortest forms, no encoded surrogates, nothing cut
    // short) and passes a byte-order mark through as a character.
    std::string units;
    if (TextEncodingConvertToString(kTextEncodingUTF8, kTextEncodingUTF16, bytes, length, 0, &units) != noErr)
        return QString();
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size() / 2));
}

// Puts one whole padString in front for each missing character, so a longer pad overshoots the
// minimum: "7" padded with "ab" to 3 gives "abab7".
QString stringbyPaddingString(const QString& string, const QString& padString, uint32_t minimumDigits)
{
    const qsizetype length = string.size();
    if (padString.isEmpty() || length >= static_cast<qsizetype>(minimumDigits))
        return string;
    const qsizetype missing = static_cast<qsizetype>(minimumDigits) - length;
    // The division comes first so that the product in the second test cannot overflow.
    if (missing > kMaximumPaddedLength / padString.size() || missing * padString.size() > kMaximumPaddedLength - length)
        return QString();
    QString padded;
    padded.reserve(missing * padString.size() + length);
    for (qsizetype i = 0; i < missing; ++i)
        padded.append(padString);
    padded.append(string);
    return padded;
}

} // namespace NSStringExtensions

namespace MoreNSStringPathExtensions
{

QUrl getCFURL(const QString& path)
{
    return NSStringPathToCFURL(path);
}

OSStatus getFSRef(const QString& path, FSRef* outRef)
{
    return NSStringPathToFSRef(path, outRef);
}

// Goes by way of an FSRef, so a path that getFSRef refuses returns that status and outSpec is not
// written.
OSStatus getFSSpec(const QString& path, FSSpec* outSpec)
{
    if (!outSpec)
        return paramErr;
    FSRef ref;
    OSStatus status = getFSRef(path, &ref);
    if (status != noErr)
        return status;
    return FSRefMakeFSSpecPriv(&ref, outSpec);
}

} // namespace MoreNSStringPathExtensions
