// EXIF reader: the EXIF data of a JPEG or TIFF image, loaded through libexif and read
// only. Four data IDs are answered from it (date taken, copyright, camera make and
// model), and every entry can be listed as a name/value pair.
#pragma once

#include <cstdint>

#include "utility/plat/Status.h"

typedef struct _ExifData ExifData;

// An open image: the libexif data as the file holds it (owned).
struct EXIFFile {
    ExifData* data;
};

// One entry of the EXIF list: libexif's title of the tag and the text of its value.
struct EXIFNameValueList {
    char* name;
    char* value;
    EXIFNameValueList* next;
};

// Loads the EXIF data of the image at path. kTypeErr when the file holds none,
// fnfErr when the file does not exist, permErr or kOpenErr when it cannot be read,
// kReadErr when a read of it fails (noted as the disk's failure where the system says so).
OSStatus EXIFOpen(const char* path, EXIFFile** outFile);
// Releases the data and the object; NULL is allowed. Returns 0.
OSStatus EXIFClose(EXIFFile* file);

// One of the data IDs 203 (date taken), 206 (copyright), 501 (make) and 502 (model) as
// a new text the caller frees; outText may be NULL (status only). kUnsupportedErr for
// any other ID, kNotFoundErr when the image lacks the entry, kFormatErr when libexif
// gives no text for it.
OSStatus EXIFCopyString(EXIFFile* file, uint32_t dataID, char** outText);

// Every entry of the directories IFD0, IFD1, EXIF, GPS and Interoperability, in that
// order; *outList is NULL for an image without entries. Free with EXIFNameValueListFree.
OSStatus EXIFNameValueListCopy(EXIFFile* file, EXIFNameValueList** outList);
// Frees every node and its texts; NULL is allowed. Returns 0.
OSStatus EXIFNameValueListFree(EXIFNameValueList* list);
