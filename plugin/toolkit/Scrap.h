// The scrap (the clipboard) in terms of flavours: get, put, clear and contains, a walk over
// every flavour, and copying the whole scrap to and from a flat byte form and a collection.
//
// The scrap is Qt's clipboard: 'TEXT' is "text/plain"; any other flavour is the MIME type
// "application/x-korvane-scrap-" followed by the flavour type as eight hexadecimal digits.
// Other MIME types on the clipboard are not flavours of the scrap. An absent flavour gives
// noTypeErr (-102).
//
// Flat form (FlattenScrapToHandle, UnflattenDataToScrap): one record per flavour in the
// scrap's order: type (4 bytes), length n (4 bytes), both in the machine's byte order, and n
// bytes of data. A record whose length runs past the end of the data ends the walk.
#pragma once

#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

#include <cstdint>
#include <vector>

typedef uint32_t ScrapFlavorType;
enum : ScrapFlavorType { kScrapFlavorTypeText = 0x54455854 }; // 'TEXT'
enum : OSStatus { noTypeErr = -102 };
inline constexpr const char* kScrapMimePrefix = "application/x-korvane-scrap-";

// The size of the flavour's data (a handle given is resized and filled, its lock state kept),
// or noTypeErr. The offset is set to 0.
int32_t GetScrap(Handle destination, ScrapFlavorType flavorType, int32_t* offset);
Boolean ScrapContains(ScrapFlavorType flavorType);
OSStatus PutScrap(int32_t length, ScrapFlavorType flavorType, const void* data);
OSStatus ZeroScrap();

typedef OSStatus (*ScrapItemProcPtr)(ScrapFlavorType flavorType, int32_t size, const void* data, void* refCon);
// Calls the procedure for each flavour in order; the first non-zero result ends the walk and
// is returned.
OSStatus DoForEachScrapItem(ScrapItemProcPtr proc, void* refCon);
OSStatus FlattenScrapToHandle(Handle h);
OSStatus FlattenScrapToHandleProc(ScrapFlavorType flavorType, int32_t size, const void* data, void* refCon);
OSStatus UnflattenDataToScrap(int32_t count, const void* data);

// Collections: items with a tag, an ID and data.
struct CollectionItem {
    uint32_t tag;
    int32_t id;
    std::vector<uint8_t> data;
};
struct OpaqueCollection {
    std::vector<CollectionItem> items;
};
typedef OpaqueCollection* Collection;
Collection NewCollection();
void DisposeCollection(Collection c);
int32_t CountCollectionItems(Collection c);
// Adds an item, or replaces the one with the same tag and ID.
OSErr AddCollectionItem(Collection c, uint32_t tag, int32_t id, int32_t size, const void* data);
OSErr GetIndexedCollectionItemInfo(Collection c, int32_t index, uint32_t* tag, int32_t* id, int32_t* size);
// At most *size bytes are copied; *size receives the item's size.
OSErr GetIndexedCollectionItem(Collection c, int32_t index, int32_t* size, void* data);
enum : OSErr { collectionIndexRangeErr = -5752 };

OSStatus AppendScrapToCollection(Collection c);
OSStatus AppendScrapToCollectionProc(ScrapFlavorType flavorType, int32_t size, const void* data, void* refCon);
OSStatus ScrapToCollection(Collection* out);
OSStatus CollectionToScrap(Collection c);
