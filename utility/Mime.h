// MIME header fields of HTTP and mail header blocks, a file-name extension to
// MIME type map, and a test of whether an IPv4 address is publicly routable.
//
// A header block is counted text (a length of 0 means it runs to its NUL) of
// lines "Name: value" separated by CR, LF or CR LF.
#pragma once

#include <cstdint>

#include "utility/Dates.h"
#include "utility/plat/Status.h"

// The value of a named field. The name (nameLength 0: it runs to its NUL) is
// looked up, ignoring letter case, at the start of the header's lines; the first
// line that starts with it decides: it must continue with ':' and one blank,
// otherwise the result is false. The value starts after the blank and runs to
// the first CR or LF or the end (an empty value has length 0). Text that merely
// contains the name ("X-Last-Modified", or the name inside another field's
// value) is not a match.
Boolean FindMIMEHeaderField(const char* header, uint32_t headerLength, const char* name, uint32_t nameLength,
                            char** outValue, uint32_t* outValueLength);

// The clock seconds (UTC on the 1904 scale) of the first of "Last-Modified",
// "Expires" and "Date" that is present, read with RFC822TextToDateTime; 0 when
// none is present or the value of the one found is not a date (the next field
// is then not tried). outDate (may be NULL) receives the same moment.
uint32_t FindMIMEHeaderBestDate(const char* header, uint32_t headerLength, DateTimeRec* outDate);

// True when a "Content-Length" field is present; *outLength (may be NULL)
// receives the decimal value of its value text (an optional '-', digits; an
// empty value gives 0), in 64 bits so that lengths over 4 GB survive.
Boolean FindMIMEHeaderContentLength(const char* header, uint32_t headerLength, int64_t* outLength);

struct ExtensionToMIMEEntry {
    const char* extension; // without the dot
    const char* mimeType;
};
// 69 rows sorted by extension, then a row of two empty texts.
extern const ExtensionToMIMEEntry kExtensionToMIMETable[70];

// True when the extension (without the dot) equals a table entry, ignoring
// letter case; the type is copied into outType, at most capacity bytes and no
// NUL, and the count copied goes to *outTypeLength (may be NULL). No match
// gives false and writes nothing.
Boolean MapFilenameExtensionToMIMEType(uint32_t extensionLength, const char* extension, uint32_t capacity,
                                       uint32_t* outTypeLength, char* outType);

// False for first octets 0, 10, 64 to 127 and above 223, for 172.16.0.0/12 and
// for 192.168.0.0/16; true otherwise. The first octet is the top byte.
Boolean IsIPRoutable(uint32_t address);
