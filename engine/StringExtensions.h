// String helpers of the tool engine: network addresses, four-character codes, escaped
// literals and UTF-8 bytes to and from strings (NSStringExtensions), and POSIX path strings
// to file URLs and file references (MoreNSStringPathExtensions).
//
// Each helper is a free function in a namespace named after its group; the ones that work
// on a string take it as their first argument. "nil" results are null values
// (QString::isNull(), QByteArray::isNull(), an invalid QUrl).
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>

namespace NSStringExtensions
{

// "%u.%u.%u.%u", the four bytes of address from the most significant.
QString stringWithIPv4Address(uint32_t address);
// "%u.%u.%u.%u:%u".
QString stringWithIPv4AddressWithPort(uint32_t address, uint16_t port);
// The first four bytes of data read as a 32-bit address in this machine's byte order, then
// as stringWithIPv4Address; null when data holds fewer than 4 bytes.
QString stringWithIPv4AddressData(const QByteArray& data);

// True when the string parses as an IPv4 address (no default port): a dotted quad or a
// number form, after white space beginning with a digit (so a word is no address). The
// address (first part most significant) is then stored in *outAddress when it is not NULL.
bool getIPv4Value(const QString& string, uint32_t* outAddress);
// The parsed address as 4 bytes in this machine's byte order; null when it does not parse.
QByteArray dataWithIPv4String(const QString& string);
// The same, but the default address (as 4 bytes) when the string does not parse.
QByteArray dataWithIPv4StringWithDefault(const QString& string, uint32_t defaultAddress);

// "%02X:%02X:%02X:%02X:%02X:%02X" of six bytes; null for NULL.
QString stringWithMACAddress(const uint8_t* sixBytes);
// The six bytes of a MAC address text; null when the text is none.
QByteArray dataWithMACString(const QString& string);

// The bytes as a double-quoted string literal for C or Java sources: '"' and '\' are
// escaped with a backslash, a tab becomes four blanks, a line feed or carriage return ends
// the line with \n and continues the literal on the next line (C: \n" tab \ LF ";
// Java: \n" + LF "). Other bytes stand as themselves (read as UTF-8 when the result is
// valid UTF-8, else as ISO 8859-1).
QString cEscapedString(const QByteArray& data);
QString javaEscapedString(const QByteArray& data);
// The string's UTF-8 bytes with every backslash removed and the byte after it kept as it is
// (no mapping of letters such as n); a backslash at the very end is dropped.
QByteArray cUnescapedData(const QString& string);
QByteArray javaUnescapedData(const QString& string);

// The four bytes of code, most significant first, as text; null when a byte is not ASCII.
QString stringWithOSType(OSType code);
// The low bytes of the first four characters packed most significant first (fewer
// characters fill fewer low bytes).
OSType osType(const QString& string);

// The bytes decoded as UTF-8, a leading byte-order mark kept as a character; null when they
// are not valid UTF-8 (or NULL with a non-zero length).
QString stringWithUTF8Bytes(const void* bytes, uint32_t length);

// The string padded on the left to minimumDigits characters: padString is inserted at the
// front once for every missing character. A string at least that long comes back unchanged,
// and so does any string when padString is empty; null when the result would be longer
// than 2^26 units.
QString stringbyPaddingString(const QString& string, const QString& padString, uint32_t minimumDigits);

} // namespace NSStringExtensions

namespace MoreNSStringPathExtensions
{

// A file URL for the string as a POSIX path (not marked as a folder); invalid for a null or
// empty string.
QUrl getCFURL(const QString& path);
// 0 when the path names an existing item, its reference then in *outRef; paramErr (-50)
// otherwise, also for a NULL out or a path holding a NUL character. A symbolic link (alias
// file) at the end of the path is resolved in place, chains followed; when that fails the
// reference of the link itself is kept.
OSStatus getFSRef(const QString& path, FSRef* outRef);
// paramErr without out; getFSRef's failure; else the item's FSSpec and the status of the
// catalogue read.
OSStatus getFSSpec(const QString& path, FSSpec* outSpec);

} // namespace MoreNSStringPathExtensions
