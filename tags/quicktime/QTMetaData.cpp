// QuickTime user-data reader.
//
// Opening walks the top-level atoms to the movie atom and, inside it, to the user-data
// atoms of the movie, of each track and of each track's media; the items of those atoms
// are read into memory and the file is closed again. Every size read from the file is
// checked against the atom that holds it before anything is read or allocated, and the
// bytes kept in memory are limited, so a damaged or hostile file costs bounded memory.

#include "tags/quicktime/QTMetaData.h"

#include "tags/FailureCause.h"
#include "tags/FileUpdate.h"
#include "utility/StdioFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tags/mp4/MP4File.h"
#include "utility/plat/TextEncoding.h"

namespace
{

// Items larger than this are not text (an international-text entry holds at most 64 KB)
// and are not read.
constexpr uint64_t kMaxItemBytes = 1u << 20;
// The most item bytes one file may bring into memory, and the most items it may list;
// later items are passed over.
constexpr uint64_t kMaxUserDataBytes = 16u << 20;
constexpr size_t kMaxItemCount = 100000;

// One item of a user-data atom.
struct UserDataItem {
    uint32_t type;
    bool loaded; // false when the item was too large to read
    std::vector<uint8_t> bytes;
};

// The items of one user-data atom (or of several, when a container has more than one).
struct UserDataContainer {
    std::vector<UserDataItem> items;
};

} // namespace

struct QTMetaDataFile {
    // [0] the movie's user data; then two per track: the track's and its media's.
    std::vector<UserDataContainer> containers;
};

namespace
{

uint32_t ReadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t ReadBE16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

// An atom's place in the file.
struct AtomHeader {
    uint32_t type;
    int64_t offset;       // of the header
    int64_t headerLength; // 8, or 16 with a 64-bit size
    int64_t size;         // header included
};

enum class HeaderResult { kAtom, kEnd, kBroken };

struct MovieReader {
    int fd;
    int64_t fileSize;
    uint64_t bytesKept;
    size_t itemCount;
    QTMetaDataFile* file;
    korvane::ReadResult failure = {}; // the first read that failed, if one did

    bool ReadAt(int64_t offset, void* dest, size_t count)
    {
        const korvane::ReadResult read = korvane::ReadFully(fd, dest, count, offset);
        if (read.failed() && !failure.failed())
            failure = read;
        return bool(read);
    }

    // Reads the header of the atom at offset inside [offset, limit). A size of 0 means
    // "to the end of the file" at the top level and ends the list inside an atom; so do
    // fewer than 8 bytes left inside an atom (old files close user data with 4 zero bytes).
    HeaderResult ReadHeader(int64_t offset, int64_t limit, bool topLevel, AtomHeader* out)
    {
        int64_t room = limit - offset;
        if (room < 8)
            return topLevel && room > 0 ? HeaderResult::kBroken : HeaderResult::kEnd;
        uint8_t h[16];
        if (!ReadAt(offset, h, 8))
            return HeaderResult::kBroken;
        uint64_t size = ReadBE32(h);
        out->type = ReadBE32(h + 4);
        out->offset = offset;
        out->headerLength = 8;
        if (size == 1) {
            if (room < 16 || !ReadAt(offset + 8, h + 8, 8))
                return HeaderResult::kBroken;
            size = (uint64_t(ReadBE32(h + 8)) << 32) | ReadBE32(h + 12);
            out->headerLength = 16;
        } else if (size == 0) {
            if (!topLevel)
                return HeaderResult::kEnd;
            size = uint64_t(room);
        }
        if (size < uint64_t(out->headerLength) || size > uint64_t(room))
            return HeaderResult::kBroken;
        out->size = int64_t(size);
        return HeaderResult::kAtom;
    }

    // Reads the items of one user-data atom into container.
    OSStatus ReadUserData(const AtomHeader& udta, UserDataContainer& container)
    {
        int64_t offset = udta.offset + udta.headerLength;
        int64_t end = udta.offset + udta.size;
        for (;;) {
            AtomHeader item;
            HeaderResult result = ReadHeader(offset, end, false, &item);
            if (result == HeaderResult::kEnd)
                return 0;
            if (result == HeaderResult::kBroken)
                return kMalformedErr;
            offset += item.size;
            if (itemCount >= kMaxItemCount)
                continue;
            ++itemCount;
            uint64_t payload = uint64_t(item.size - item.headerLength);
            UserDataItem entry{item.type, false, {}};
            if (payload <= kMaxItemBytes && bytesKept + payload <= kMaxUserDataBytes) {
                entry.bytes.resize(size_t(payload));
                if (payload > 0 && !ReadAt(item.offset + item.headerLength, entry.bytes.data(), size_t(payload)))
                    return kReadErr;
                entry.loaded = true;
                bytesKept += payload;
            }
            container.items.push_back(std::move(entry));
        }
    }

    // Calls visit for each child of parent; a damaged child makes the movie unusable.
    template <typename Visit> OSStatus ForEachChild(const AtomHeader& parent, Visit visit)
    {
        int64_t offset = parent.offset + parent.headerLength;
        int64_t end = parent.offset + parent.size;
        for (;;) {
            AtomHeader child;
            HeaderResult result = ReadHeader(offset, end, false, &child);
            if (result == HeaderResult::kEnd)
                return 0;
            if (result == HeaderResult::kBroken)
                return kMalformedErr;
            OSStatus err = visit(child);
            if (err)
                return err;
            offset += child.size;
        }
    }

    OSStatus ReadTrack(const AtomHeader& trak)
    {
        size_t trackIndex = file->containers.size();
        file->containers.resize(trackIndex + 2);
        return ForEachChild(trak, [&](const AtomHeader& child) -> OSStatus {
            if (child.type == MP4FourCC("udta"))
                return ReadUserData(child, file->containers[trackIndex]);
            if (child.type == MP4FourCC("mdia"))
                return ForEachChild(child, [&](const AtomHeader& grandchild) -> OSStatus {
                    if (grandchild.type == MP4FourCC("udta"))
                        return ReadUserData(grandchild, file->containers[trackIndex + 1]);
                    return 0;
                });
            return 0;
        });
    }

    OSStatus ReadMovie(const AtomHeader& moov)
    {
        file->containers.resize(1);
        return ForEachChild(moov, [&](const AtomHeader& child) -> OSStatus {
            if (child.type == MP4FourCC("udta"))
                return ReadUserData(child, file->containers[0]);
            if (child.type == MP4FourCC("trak"))
                return ReadTrack(child);
            return 0;
        });
    }

    // Finds the first top-level movie atom and reads it.
    OSStatus Read()
    {
        int64_t offset = 0;
        for (;;) {
            AtomHeader atom;
            HeaderResult result = ReadHeader(offset, fileSize, true, &atom);
            if (result != HeaderResult::kAtom) {
                // A top-level size that does not fit is either not a movie file at all
                // or a movie atom cut short.
                uint8_t h[8];
                if (result == HeaderResult::kBroken && fileSize - offset >= 8 && ReadAt(offset, h, 8) &&
                    ReadBE32(h + 4) == MP4FourCC("moov"))
                    return kMalformedErr;
                return kUnsupportedErr;
            }
            if (atom.type == MP4FourCC("moov"))
                return ReadMovie(atom);
            offset += atom.size;
        }
    }
};

// The names of the user-data types QuickTime defines.
struct TypeName {
    uint32_t type;
    const char* name;
};

const TypeName kTypeNames[] = {
    {MP4FourCC("name"), "Name"},
    {MP4FourCC("\xA9"
               "ART"),
     "Artist"},
    {MP4FourCC("\xA9"
               "PRD"),
     "Product"},
    {MP4FourCC("\xA9"
               "alb"),
     "Album"},
    {MP4FourCC("\xA9"
               "aut"),
     "Author"},
    {MP4FourCC("\xA9"
               "chp"),
     "Chapter"},
    {MP4FourCC("\xA9"
               "cmt"),
     "Comment"},
    {MP4FourCC("\xA9"
               "com"),
     "Composer"},
    {MP4FourCC("\xA9"
               "cpy"),
     "Copyright"},
    {MP4FourCC("\xA9"
               "day"),
     "Creation Date"},
    {MP4FourCC("\xA9"
               "des"),
     "Description"},
    {MP4FourCC("\xA9"
               "dir"),
     "Director"},
    {MP4FourCC("\xA9"
               "dis"),
     "Disclaimer"},
    {MP4FourCC("\xA9"
               "ed1"),
     "Edit Date 1"},
    {MP4FourCC("\xA9"
               "enc"),
     "Encoded By"},
    {MP4FourCC("\xA9"
               "fmt"),
     "Original Format"},
    {MP4FourCC("\xA9"
               "gen"),
     "Genre"},
    {MP4FourCC("\xA9"
               "hst"),
     "Host Computer"},
    {MP4FourCC("\xA9"
               "inf"),
     "Information"},
    {MP4FourCC("\xA9"
               "key"),
     "Keywords"},
    {MP4FourCC("\xA9"
               "mak"),
     "Make"},
    {MP4FourCC("\xA9"
               "mod"),
     "Model"},
    {MP4FourCC("\xA9"
               "nam"),
     "Full Name"},
    {MP4FourCC("\xA9"
               "ope"),
     "Original Artist"},
    {MP4FourCC("\xA9"
               "prd"),
     "Producer"},
    {MP4FourCC("\xA9"
               "prf"),
     "Performers"},
    {MP4FourCC("\xA9"
               "req"),
     "Special Playback Requirements"},
    {MP4FourCC("\xA9"
               "src"),
     "Original Source"},
    {MP4FourCC("\xA9"
               "swr"),
     "Software"},
    {MP4FourCC("\xA9"
               "trk"),
     "Track"},
    {MP4FourCC("\xA9"
               "url"),
     "URL Link"},
    {MP4FourCC("\xA9"
               "wrn"),
     "Warning"},
    {MP4FourCC("\xA9"
               "wrt"),
     "Writer"},
};

// The text of an item: its entries must fill it exactly; the entry in language 0 is
// taken, else the first. False when the item is not international text.
bool ItemText(const UserDataItem& item, const uint8_t** outText, size_t* outLength)
{
    if (!item.loaded)
        return false;
    const uint8_t* p = item.bytes.data();
    size_t length = item.bytes.size();
    const uint8_t* chosen = nullptr;
    size_t chosenLength = 0;
    bool chosenIsLanguage0 = false;
    size_t position = 0;
    if (length < 4)
        return false;
    while (position < length) {
        if (length - position < 4)
            return false;
        size_t textLength = ReadBE16(p + position);
        uint16_t language = ReadBE16(p + position + 2);
        if (length - position - 4 < textLength)
            return false;
        if (!chosen || (language == 0 && !chosenIsLanguage0)) {
            chosen = p + position + 4;
            chosenLength = textLength;
            chosenIsLanguage0 = language == 0;
        }
        position += 4 + textLength;
    }
    *outText = chosen;
    *outLength = chosenLength;
    return true;
}

OSStatus AppendNode(QTMetaDataNameValueList** head, QTMetaDataNameValueList** tail, uint32_t type, const uint8_t* text,
                    size_t length)
{
    auto* node = static_cast<QTMetaDataNameValueList*>(calloc(1, sizeof(QTMetaDataNameValueList)));
    if (!node)
        return kNoMemoryErr;
    node->name = QTMetaDataCopyTypeName(type);
    node->value = static_cast<char*>(malloc(length + 1));
    if (!node->name || !node->value) {
        free(node->name);
        free(node->value);
        free(node);
        return kNoMemoryErr;
    }
    if (length)
        memcpy(node->value, text, length);
    node->value[length] = '\0';
    if (*tail)
        (*tail)->next = node;
    else
        *head = node;
    *tail = node;
    return 0;
}

} // namespace

// Appends the texts of one user-data container: type by type in the order the types
// first appear, and within a type in file order.
static OSStatus QTMetaDataNameValueListAppendUserData(const UserDataContainer& container,
                                                      QTMetaDataNameValueList** head, QTMetaDataNameValueList** tail)
{
    const std::vector<UserDataItem>& items = container.items;
    std::map<uint32_t, size_t> firstSeen;
    for (size_t i = 0; i < items.size(); ++i)
        firstSeen.emplace(items[i].type, i);
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return firstSeen[items[a].type] < firstSeen[items[b].type]; });
    for (size_t i : order) {
        const uint8_t* text = nullptr;
        size_t length = 0;
        if (!ItemText(items[i], &text, &length))
            continue;
        OSStatus err = AppendNode(head, tail, items[i].type, text, length);
        if (err)
            return err;
    }
    return 0;
}

char* QTMetaDataCopyTypeName(uint32_t type)
{
    for (const TypeName& entry : kTypeNames)
        if (entry.type == type)
            return strdup(entry.name);
    uint8_t code[4];
    for (int i = 0; i < 4; ++i) {
        code[i] = uint8_t(type >> (24 - 8 * i));
        if (code[i] == 0)
            code[i] = ' ';
    }
    std::string name;
    try {
        if (TextEncodingConvertToString(kTextEncodingMacRoman, kTextEncodingUTF8, code, sizeof code, 0, &name) != 0 ||
            name.size() > 31)
            name = "<unknown>";
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return strdup(name.c_str());
}

OSStatus QTMetaDataOpen(const char* path, QTMetaDataFile** outFile)
{
    if (!path)
        return kParamErr;
    // Only a regular file, opened without waiting (a FIFO given as a path never hangs it).
    struct stat st;
    OSStatus openErr = 0;
    int fd = korvane::tags::OpenRegularFile(path, false, &st, &openErr);
    if (fd < 0)
        return korvane::tags::OpenRefusalStatus(openErr, false);
    auto* file = new (std::nothrow) QTMetaDataFile;
    if (!file) {
        close(fd);
        return kNoMemoryErr;
    }
    MovieReader reader{fd, int64_t(st.st_size), 0, 0, file};
    OSStatus err = 0;
    try {
        err = reader.Read();
        // A failed read says nothing of what the file holds: never a damaged file, or one of
        // another kind.
        if (err)
            err = korvane::tags::NoteReadFailure(reader.failure, err);
    } catch (const std::bad_alloc&) {
        err = kNoMemoryErr;
    }
    close(fd);
    if (err) {
        delete file;
        return err;
    }
    if (outFile)
        *outFile = file;
    else
        delete file;
    return 0;
}

OSStatus QTMetaDataClose(QTMetaDataFile* file)
{
    delete file;
    return 0;
}

OSStatus QTMetaDataNameValueListCopy(QTMetaDataFile* file, QTMetaDataNameValueList** outList)
{
    if (!file)
        return kParamErr;
    QTMetaDataNameValueList* head = nullptr;
    QTMetaDataNameValueList* tail = nullptr;
    OSStatus err = 0;
    try {
        for (const UserDataContainer& container : file->containers) {
            err = QTMetaDataNameValueListAppendUserData(container, &head, &tail);
            if (err)
                break;
        }
    } catch (const std::bad_alloc&) {
        err = kNoMemoryErr;
    }
    if (err || !outList) {
        QTMetaDataNameValueListFree(head);
        return err;
    }
    *outList = head;
    return 0;
}

OSStatus QTMetaDataNameValueListFree(QTMetaDataNameValueList* list)
{
    while (list) {
        QTMetaDataNameValueList* next = list->next;
        free(list->name);
        free(list->value);
        free(list);
        list = next;
    }
    return 0;
}
