// QuickTime user-data reader: the text items of a movie file's user data, read only.
//
// A movie file is a sequence of atoms; its movie atom `moov` holds user data (`udta`)
// for the movie, and each track (`trak`) may hold user data of its own and of its media
// (`trak.udta`, `trak.mdia.udta`). A text item of user data, such as (c)nam, is a run of
// international-text entries, each a 16-bit byte count, a 16-bit language code and the
// text bytes. The reader lists these texts as name/value pairs.
#pragma once

#include <cstdint>

#include "utility/plat/Status.h"

// An open movie: the user-data items read from its movie atom (opaque).
struct QTMetaDataFile;

// One text of the user-data list.
struct QTMetaDataNameValueList {
    QTMetaDataNameValueList* next;
    char* name;  // the item type's name ("Full Name"), UTF-8
    char* value; // the item's text bytes as the file holds them, not converted, with a NUL added
};

// Reads the movie structure of the file at path. fnfErr when the file does not exist,
// permErr or kOpenErr when it cannot be read, kUnsupportedErr when it has no movie
// atom, kMalformedErr when the movie atom is damaged.
OSStatus QTMetaDataOpen(const char* path, QTMetaDataFile** outFile);
// Frees the object; NULL is allowed. Returns 0.
OSStatus QTMetaDataClose(QTMetaDataFile* file);

// The texts of the movie's user data, then for each track those of the track and of its
// media. Within one user-data atom the items come type by type, in the order each type
// first appears, and within a type in file order. Of an item's entries the one in
// language code 0 is taken, else the first one; items that are not international text
// are passed over. *outList is NULL when there are none; outList may be NULL (status
// only). Free with QTMetaDataNameValueListFree.
OSStatus QTMetaDataNameValueListCopy(QTMetaDataFile* file, QTMetaDataNameValueList** outList);
// Frees every node and its texts; NULL is allowed. Returns 0.
OSStatus QTMetaDataNameValueListFree(QTMetaDataNameValueList* list);

// The display name of a user-data type ("Full Name" for (c)nam); other types are named by
// their four characters (Mac Roman, a zero byte shown as a blank). A new text the caller
// frees; NULL when memory is short.
char* QTMetaDataCopyTypeName(uint32_t type);
