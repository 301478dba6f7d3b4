/*
 * Presents Qt's clipboard as typed flavours and moves its content to and from a flat byte buffer
 * and a tagged collection. Reads go through ScrapFlavors, which copies the recognised formats into
 * a list, so a walk runs over a snapshot. A write replaces the clipboard's whole QMimeData, so
 * PutScrap first carries the present formats over and ZeroScrap installs an empty object.
 * Flattening and collecting are callbacks given to DoForEachScrapItem; the way back clears the
 * scrap, then puts the records one by one.
 */
#include "plugin/toolkit/Scrap.h"

#include "utility/Memory.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cstring>

namespace
{

QString MimeForFlavor(ScrapFlavorType type)
{
    if (type == kScrapFlavorTypeText)
        return QStringLiteral("text/plain");
    // The type is padded with zeros to eight digits, so 0x4142 ends in 00004142.
    return QString::fromLatin1(kScrapMimePrefix) + QStringLiteral("%1").arg(type, 8, 16, QLatin1Char('0'));
}

bool FlavorForMime(const QString& mime, ScrapFlavorType* type)
{
    if (mime == QLatin1String("text/plain")) {
        *type = kScrapFlavorTypeText;
        return true;
    }
    if (!mime.startsWith(QLatin1String(kScrapMimePrefix)))
        return false;
    bool ok = false;
    // A suffix that is empty, not hexadecimal or over 32 bits clears ok and leaves the type 0, so
    // callers must test the result before using the type.
    uint value = mime.mid(int(strlen(kScrapMimePrefix))).toUInt(&ok, 16);
    *type = value;
    return ok;
}

QClipboard* Clipboard()
{
    return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

// The flavour types on the scrap, in its order, with their data.
std::vector<std::pair<ScrapFlavorType, QByteArray>> ScrapFlavors()
{
    std::vector<std::pair<ScrapFlavorType, QByteArray>> out;
    QClipboard* clip = Clipboard();
    const QMimeData* mime = clip ? clip->mimeData() : nullptr;
    if (!mime)
        return out;
    for (const QString& format : mime->formats()) {
        ScrapFlavorType type;
        // Formats such as text/html fail the mapping and are left out, so the flat form and the
        // collection do not carry them.
        if (FlavorForMime(format, &type))
            out.emplace_back(type, mime->data(format));
    }
    return out;
}

} // namespace

int32_t GetScrap(Handle destination, ScrapFlavorType flavorType, int32_t* offset)
{
    if (offset)
        *offset = 0;
    for (auto& [type, bytes] : ScrapFlavors()) {
        if (type != flavorType)
            continue;
        // A null destination asks for the size alone, as ScrapContains does.
        if (destination) {
            // A locked block cannot move to grow: unlock it for the resize, then lock it again.
            SignedByte state = HGetState(destination);
            HUnlock(destination);
            SetHandleSize(destination, Size(bytes.size()));
            if (OSErr err = MemError()) {
                HSetState(destination, state);
                return err;
            }
            // The master pointer is read after the resize, because growing may have moved the
            // block.
            std::memcpy(*destination, bytes.constData(), size_t(bytes.size()));
            HSetState(destination, state);
        }
        return int32_t(bytes.size());
    }
    return noTypeErr;
}

Boolean ScrapContains(ScrapFlavorType flavorType)
{
    // An absent flavour gives a negative error and an empty one gives 0, so a flavour without data
    // does not count as contained.
    return GetScrap(nullptr, flavorType, nullptr) > 0;
}

OSStatus PutScrap(int32_t length, ScrapFlavorType flavorType, const void* data)
{
    QClipboard* clip = Clipboard();
    if (!clip)
        return kNotInitializedErr;
    if (length < 0 || (length > 0 && !data))
        return paramErr;
    // Setting MIME data replaces everything on the clipboard, so the present formats, flavours or
    // not, are copied first; the new flavour then overwrites one of the same name.
    auto* copy = new QMimeData;
    if (const QMimeData* current = clip->mimeData())
        for (const QString& format : current->formats())
            copy->setData(format, current->data(format));
    copy->setData(MimeForFlavor(flavorType), QByteArray(static_cast<const char*>(data), length));
    // The clipboard takes ownership of the object, so it is not deleted here.
    clip->setMimeData(copy);
    return noErr;
}

OSStatus ZeroScrap()
{
    QClipboard* clip = Clipboard();
    if (!clip)
        return kNotInitializedErr;
    clip->setMimeData(new QMimeData);
    return noErr;
}

OSStatus DoForEachScrapItem(ScrapItemProcPtr proc, void* refCon)
{
    if (!proc)
        return paramErr;
    // ScrapFlavors gives an empty list both for no clipboard and for an empty one; this test tells
    // them apart.
    if (!Clipboard())
        return kNotInitializedErr;
    for (auto& [type, bytes] : ScrapFlavors()) {
        Ptr buffer = NewPtr(Size(bytes.size()));
        if (!buffer)
            return memFullErr;
        std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
        // The buffer is released right after the call, so the procedure must copy what it wants to
        // keep.
        OSStatus err = proc(type, int32_t(bytes.size()), buffer, refCon);
        DisposePtr(buffer);
        if (err != noErr)
            return err;
    }
    return noErr;
}

OSStatus FlattenScrapToHandleProc(ScrapFlavorType flavorType, int32_t size, const void* data, void* refCon)
{
    Handle h = static_cast<Handle>(refCon);
    Size oldSize = 0;
    // The new record starts at the handle's old end: a 5-byte flavour after 20 bytes begins at
    // offset 20 and ends at 33.
    OSStatus err = AdjustHandleSize(h, 8 + size, false, &oldSize);
    if (err != noErr)
        return err;
    char* at = *h + oldSize;
    uint32_t length = uint32_t(size);
    std::memcpy(at, &flavorType, 4);
    std::memcpy(at + 4, &length, 4);
    if (size > 0)
        std::memcpy(at + 8, data, size_t(size));
    return noErr;
}

OSStatus FlattenScrapToHandle(Handle h)
{
    if (!h)
        return paramErr;
    return DoForEachScrapItem(FlattenScrapToHandleProc, h);
}

OSStatus UnflattenDataToScrap(int32_t count, const void* data)
{
    // The scrap is cleared before the data is looked at, so a count under 8 leaves it empty and
    // still returns noErr.
    OSStatus err = ZeroScrap();
    if (err != noErr)
        return err;
    const char* p = static_cast<const char*>(data);
    int64_t left = count;
    while (left >= 8) {
        ScrapFlavorType type;
        uint32_t length;
        std::memcpy(&type, p, 4);
        std::memcpy(&length, p + 4, 4);
        // A record that runs past the data is no whole record: the walk ends.
        if (int64_t(length) > left - 8)
            break;
        // The check above keeps the length below count, so the cast to int32_t cannot turn
        // negative.
        if ((err = PutScrap(int32_t(length), type, p + 8)) != noErr)
            return err;
        p += 8 + length;
        left -= 8 + int64_t(length);
    }
    return noErr;
}

Collection NewCollection()
{
    return new OpaqueCollection;
}
void DisposeCollection(Collection c)
{
    delete c;
}
int32_t CountCollectionItems(Collection c)
{
    return c ? int32_t(c->items.size()) : 0;
}
OSErr AddCollectionItem(Collection c, uint32_t tag, int32_t id, int32_t size, const void* data)
{
    if (!c || size < 0 || (size > 0 && !data))
        return paramErr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copying before the search lets data point into the very item that is about to be replaced.
    std::vector<uint8_t> copy(bytes, bytes + size);
    for (auto& item : c->items)
        if (item.tag == tag && item.id == id) {
            item.data = std::move(copy);
            return noErr;
        }
    c->items.push_back({tag, id, std::move(copy)});
    return noErr;
}
OSErr GetIndexedCollectionItemInfo(Collection c, int32_t index, uint32_t* tag, int32_t* id, int32_t* size)
{
    if (!c || index < 1 || index > CountCollectionItems(c))
        return collectionIndexRangeErr;
    const CollectionItem& item = c->items[size_t(index - 1)];
    if (tag)
        *tag = item.tag;
    if (id)
        *id = item.id;
    if (size)
        *size = int32_t(item.data.size());
    return noErr;
}
OSErr GetIndexedCollectionItem(Collection c, int32_t index, int32_t* size, void* data)
{
    if (!c || index < 1 || index > CountCollectionItems(c))
        return collectionIndexRangeErr;
    const CollectionItem& item = c->items[size_t(index - 1)];
    // On entry *size is the room in data, a negative value counting as 0: with room for 4 and an
    // item of 10, 4 bytes are copied and 10 is reported.
    if (data && size)
        std::memcpy(data, item.data.data(), std::min<size_t>(size_t(std::max(*size, 0)), item.data.size()));
    if (size)
        *size = int32_t(item.data.size());
    return noErr;
}

OSStatus AppendScrapToCollectionProc(ScrapFlavorType flavorType, int32_t size, const void* data, void* refCon)
{
    return AddCollectionItem(static_cast<Collection>(refCon), flavorType, 1, size, data);
}

OSStatus AppendScrapToCollection(Collection c)
{
    if (!c)
        return paramErr;
    return DoForEachScrapItem(AppendScrapToCollectionProc, c);
}

OSStatus ScrapToCollection(Collection* out)
{
    if (!out)
        return paramErr;
    *out = nullptr;
    Collection c = NewCollection();
    if (!c)
        return memFullErr;
    OSStatus err = AppendScrapToCollection(c);
    if (err != noErr) {
        DisposeCollection(c);
        return err;
    }
    *out = c;
    return noErr;
}

OSStatus CollectionToScrap(Collection c)
{
    if (!c)
        return paramErr;
    OSStatus err = ZeroScrap();
    // Item IDs are dropped, so of two items with the same tag the later one ends up on the scrap.
    for (int32_t i = 1; err == noErr && i <= CountCollectionItems(c); ++i) {
        uint32_t tag = 0;
        int32_t size = 0;
        if ((err = GetIndexedCollectionItemInfo(c, i, &tag, nullptr, &size)) != noErr)
            break;
        Handle data = nullptr;
        if (NewHandleTemp(size, &data) != noErr || !data)
            return memFullErr;
        err = GetIndexedCollectionItem(c, i, &size, *data);
        if (err == noErr)
            err = PutScrap(size, tag, *data);
        DisposeHandle(data);
    }
    return err;
}
