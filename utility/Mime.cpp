/*
 * Locates fields in header text, turns date and length values into numbers, and separately maps
 * file extensions to MIME types and sorts IPv4 addresses into routable or not. FindMIMEHeaderField
 * does all the line scanning; the date and content-length readers call it and hand the value it
 * locates to the text parsers. That value is a pointer into the caller's own header plus a length,
 * so the header must stay alive while the value is in use. The extension and address functions
 * share no state with the header code.
 */
#include "utility/Mime.h"

#include <cstring>

#include "utility/Parsers.h"
#include "utility/Text.h"

// The lookup walks the rows in order and stops at the row with the empty extension, so that row
// has to stay last. Adding a row also means raising the array size here and in the header.
const ExtensionToMIMEEntry kExtensionToMIMETable[70] = {
    {"ai", "application/postscript"},
    {"au", "audio/basic"},
    {"bcpio", "application/x-bcpio"},
    {"bin", "application/x-javascript"},
    {"cer", "application/x-x509-ca-cert"},
    {"cert", "application/x-x509-ca-cert"},
    {"cgi", "text/plain"},
    {"class", "application/octet-stream"},
    {"cpio", "application/x-cpio"},
    {"csh", "application/x-csh"},
    {"doc", "application/msword"},
    {"dvi", "application/x-dvi"},
    {"eps", "application/postscript"},
    {"gif", "image/gif"},
    {"gtar", "application/x-gtar"},
    {"gz", "application/x-gzip"},
    {"hdf", "application/x-hdf"},
    {"hqx", "application/mac-binhex40"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"java", "application/java"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"latex", "application/x-latex"},
    {"moov", "video/quicktime"},
    {"mov", "video/quicktime"},
    {"movie", "video/x-sgi-movie"},
    {"mpe", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mpegv", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpv", "video/mpeg"},
    {"pbm", "image/x-portable-bitmap"},
    {"pdf", "application/pdf"},
    {"pgm", "image/x-portable-graymap"},
    {"pnm", "image/x-portable-anymap"},
    {"ppm", "application/x-portable-pixmap"},
    {"ppt", "application/x-powerpoint"},
    {"ps", "application/postscript"},
    {"qt", "video/quicktime"},
    {"ra", "audio/x-pn-realaudio"},
    {"ram", "audio/x-pn-realaudio"},
    {"ras", "image/x-cmu-raster"},
    {"rgb", "image/x-rgb"},
    {"rtf", "application/rtf"},
    {"sgm", "text/x-sgml"},
    {"sgml", "text/x-sgml"},
    {"sh", "application/x-sh"},
    {"shar", "application/x-shar"},
    {"shtml", "text/html"},
    {"snd", "audio/basic"},
    {"tar", "application/x-tar"},
    {"taz", "application/x-compress"},
    {"tcl", "application/x-tcl"},
    {"tex", "application/x-tex"},
    {"texi", "application/x-texinfo"},
    {"texinfo", "application/x-texinfo"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"txt", "text/plain"},
    {"vbs", "video/mpeg"},
    {"wav", "audio/x-wav"},
    {"xbm", "image/x-xbitmap"},
    {"xls", "application/x-excel"},
    {"xpm", "image/x-xpixmap"},
    {"xwd", "image/x-xwindowdump"},
    {"z", "application/x-compress"},
    {"zip", "application/zip"},
    {"", ""},
};

namespace
{

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Resolves the convention that a length of 0 means the text runs to its NUL. NULL text keeps the
// length it was given, so strlen never sees it.
uint32_t CountedLength(const char* text, uint32_t length)
{
    return length == 0 && text ? uint32_t(std::strlen(text)) : length;
}

} // namespace

// Compares the name with the start of each line and measures the value in place. With "Date: Mon"
// and the name "Date", the name ends at offset 4, the value starts at 6 and ends at 9, which gives
// length 3.
Boolean FindMIMEHeaderField(const char* header, uint32_t headerLength, const char* name, uint32_t nameLength,
                            char** outValue, uint32_t* outValueLength)
{
    if (!header || !name)
        return false;
    headerLength = CountedLength(header, headerLength);
    nameLength = CountedLength(name, nameLength);
    // An empty name would match at the start of the first line, so it is refused here.
    if (nameLength == 0)
        return false;

    for (uint32_t line = 0; line < headerLength;) {
        if (headerLength - line >= nameLength && TextCompare(header + line, nameLength, name, nameLength, 0) == 0) {
            uint32_t at = line + nameLength;
            // The name comparison guarantees that at is no greater than headerLength, so this
            // unsigned subtraction cannot wrap. It also proves that both bytes tested next exist.
            if (headerLength - at < 2 || header[at] != ':' || header[at + 1] != ' ')
                return false;
            at += 2;
            uint32_t end = at;
            while (end < headerLength && !IsLineEnd(header[end]))
                ++end;
            if (outValue)
                *outValue = const_cast<char*>(header + at);
            if (outValueLength)
                *outValueLength = end - at;
            return true;
        }
        // On to the next line.
        while (line < headerLength && !IsLineEnd(header[line]))
            ++line;
        // Skipping the whole run of line ends makes CR LF count as one break. Blank lines are
        // passed over too and do not end the search.
        while (line < headerLength && IsLineEnd(header[line]))
            ++line;
    }
    return false;
}

uint32_t FindMIMEHeaderBestDate(const char* header, uint32_t headerLength, DateTimeRec* outDate)
{
    // The order is the priority: a later name is tried only when the earlier ones are absent from
    // the header.
    static const char* const kDateFields[] = {"Last-Modified", "Expires", "Date"};
    for (const char* field : kDateFields) {
        char* value = nullptr;
        uint32_t valueLength = 0;
        if (FindMIMEHeaderField(header, headerLength, field, 0, &value, &valueLength)) {
            // An empty value must not read as "runs to its NUL".
            if (valueLength == 0)
                return 0;
            return RFC822TextToDateTime(value, valueLength, outDate);
        }
    }
    return 0;
}

Boolean FindMIMEHeaderContentLength(const char* header, uint32_t headerLength, int64_t* outLength)
{
    char* value = nullptr;
    uint32_t valueLength = 0;
    if (!FindMIMEHeaderField(header, headerLength, "Content-Length", 0, &value, &valueLength))
        return false;
    if (outLength)
        *outLength = ParseDecimalInteger64(value, valueLength, nullptr, nullptr);
    return true;
}

Boolean MapFilenameExtensionToMIMEType(uint32_t extensionLength, const char* extension, uint32_t capacity,
                                       uint32_t* outTypeLength, char* outType)
{
    if (!extension || extensionLength == 0)
        return false;
    // A linear search, so the first row with an equal extension wins.
    for (const ExtensionToMIMEEntry& entry : kExtensionToMIMETable) {
        const uint32_t entryLength = uint32_t(std::strlen(entry.extension));
        if (entryLength == 0)
            break;
        // Comparing lengths first rules out prefix matches: "htm" does not stop at "html" or the
        // reverse.
        if (entryLength != extensionLength || TextCompare(extension, extensionLength, entry.extension, entryLength, 0))
            continue;
        const uint32_t typeLength = uint32_t(std::strlen(entry.mimeType));
        // A type longer than capacity is cut, not refused. With a capacity of 5, "image/gif"
        // yields "image" and a count of 5; a NULL outType gives a count of 0.
        uint32_t copied = outType ? (typeLength < capacity ? typeLength : capacity) : 0;
        if (copied)
            std::memcpy(outType, entry.mimeType, copied);
        if (outTypeLength)
            *outTypeLength = copied;
        return true;
    }
    return false;
}

Boolean IsIPRoutable(uint32_t address)
{
    const uint32_t first = address >> 24;
    // The 64 to 127 range also takes in loopback (127), and everything above 223 is multicast or
    // reserved space.
    if (first == 0 || first == 10 || (first >= 64 && first <= 127) || first > 223)
        return false;
    if ((address & 0xFFF00000u) == 0xAC100000u) // 172.16.0.0 - 172.31.255.255
        return false;
    if ((address & 0xFFFF0000u) == 0xC0A80000u) // 192.168.0.0 - 192.168.255.255
        return false;
    return true;
}
