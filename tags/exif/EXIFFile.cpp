// EXIF reader over libexif.
//
// The data is loaded without libexif's standard-conformance fix-ups, which would
// add default entries the file does not hold and change others, so that what is listed
// is what the file holds. JPEG files (and bare EXIF blocks) go through libexif's loader;
// a TIFF file is itself an EXIF block without the "Exif" header, so its first bytes are
// handed to libexif behind that header.

#include "tags/exif/EXIFFile.h"
#include "tags/FailureCause.h"

#include "tags/FileUpdate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libexif/exif-data.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-loader.h>
#include <libexif/exif-tag.h>

#include "tags/MediaFile.h"
#include "utility/StdioFiles.h"

namespace
{

// Size of the text buffer a value is formatted into.
constexpr size_t kValueBufferSize = 4096;

// How much of a TIFF file is handed to libexif. The directories of a TIFF file sit near
// its start in practice; entries pointing beyond this are dropped by libexif's own
// bounds checks.
constexpr size_t kMaxTIFFBytes = 16u * 1024 * 1024;

const unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

bool IsTIFFHeader(const unsigned char* p, size_t length)
{
    return length >= 4 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                           (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42));
}

// A new ExifData that keeps what the file holds.
ExifData* NewPlainExifData()
{
    ExifData* data = exif_data_new();
    if (data)
        exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    return data;
}

// Feeds the file to libexif's loader until it has what it wants or the file ends, and loads
// what it found into *outData (NULL when it found nothing).
OSStatus LoadThroughLoader(int fd, ExifData** outData)
{
    *outData = nullptr;
    ExifLoader* loader = exif_loader_new();
    if (!loader)
        return kNoMemoryErr;
    unsigned char chunk[4096];
    OSStatus err = 0;
    for (int64_t at = 0;;) {
        const korvane::ReadResult read = korvane::ReadFully(fd, chunk, sizeof chunk, at);
        if (read.failed()) {
            // What the file holds there is not known.
            err = korvane::tags::NoteReadFailure(read, kReadErr);
            break;
        }
        const int64_t got = int64_t(read.count());
        if (got == 0)
            break;
        at += got;
        if (!exif_loader_write(loader, chunk, unsigned(got)))
            break; // the loader has what it wants, or gave up on the file
    }
    const unsigned char* buffer = nullptr;
    unsigned int size = 0;
    exif_loader_get_buf(loader, &buffer, &size);
    if (!err && buffer && size > 0) {
        ExifData* data = NewPlainExifData();
        if (data) {
            exif_data_load_data(data, buffer, size);
            *outData = data;
        } else {
            err = kNoMemoryErr;
        }
    }
    exif_loader_unref(loader);
    return err;
}

// Loads the EXIF block that a TIFF file is.
OSStatus LoadTIFF(int fd, int64_t fileSize, ExifData** outData)
{
    *outData = nullptr;
    size_t count = fileSize > int64_t(kMaxTIFFBytes) ? kMaxTIFFBytes : size_t(fileSize);
    auto* block = static_cast<unsigned char*>(malloc(sizeof kExifHeader + count));
    if (!block)
        return kNoMemoryErr;
    memcpy(block, kExifHeader, sizeof kExifHeader);
    const korvane::ReadResult read = korvane::ReadFully(fd, block + sizeof kExifHeader, count, 0);
    if (read.failed()) {
        free(block);
        return korvane::tags::NoteReadFailure(read, kReadErr);
    }
    const size_t got = read.count();
    ExifData* data = NewPlainExifData();
    if (!data) {
        free(block);
        return kNoMemoryErr;
    }
    exif_data_load_data(data, block, unsigned(sizeof kExifHeader + got));
    free(block);
    *outData = data;
    return 0;
}

bool HasEntries(ExifData* data)
{
    for (int i = 0; i < EXIF_IFD_COUNT; ++i)
        if (data->ifd[i] && data->ifd[i]->count > 0)
            return true;
    return false;
}

// The directory and tag of a data ID; false for IDs the reader does not answer.
bool EntryForDataID(uint32_t dataID, ExifIfd* outIfd, ExifTag* outTag)
{
    switch (dataID) {
    case kMediaFileDataIDDate:
        *outIfd = EXIF_IFD_EXIF;
        *outTag = EXIF_TAG_DATE_TIME_ORIGINAL;
        return true;
    case kMediaFileDataIDCopyright:
        *outIfd = EXIF_IFD_0;
        *outTag = EXIF_TAG_COPYRIGHT;
        return true;
    case kMediaFileDataIDMake:
        *outIfd = EXIF_IFD_0;
        *outTag = EXIF_TAG_MAKE;
        return true;
    case kMediaFileDataIDModel:
        *outIfd = EXIF_IFD_0;
        *outTag = EXIF_TAG_MODEL;
        return true;
    default:
        return false;
    }
}

// The walk's state: the list built so far and the first failure.
struct ListBuilder {
    EXIFNameValueList* head;
    EXIFNameValueList* tail;
    OSStatus status;
};

} // namespace

// Appends one entry to the list being built (a libexif per-entry callback).
static void EXIFNameValueListForEachCallBack(ExifEntry* entry, void* context)
{
    auto* builder = static_cast<ListBuilder*>(context);
    if (builder->status != 0 || !entry)
        return;
    // The title is looked up in the entry's own directory: GPS tags share their numbers
    // with the Interoperability tags.
    const char* title = exif_tag_get_title_in_ifd(entry->tag, exif_entry_get_ifd(entry));
    char buffer[kValueBufferSize];
    buffer[0] = '\0';
    const char* value = exif_entry_get_value(entry, buffer, sizeof buffer);
    if (!title || !value)
        return;
    auto* node = static_cast<EXIFNameValueList*>(calloc(1, sizeof(EXIFNameValueList)));
    if (node) {
        node->name = strdup(title);
        node->value = strdup(value);
    }
    if (!node || !node->name || !node->value) {
        if (node) {
            free(node->name);
            free(node->value);
            free(node);
        }
        builder->status = kNoMemoryErr;
        return;
    }
    if (builder->tail)
        builder->tail->next = node;
    else
        builder->head = node;
    builder->tail = node;
}

OSStatus EXIFOpen(const char* path, EXIFFile** outFile)
{
    if (!path)
        return kParamErr;
    auto* file = static_cast<EXIFFile*>(calloc(1, sizeof(EXIFFile)));
    if (!file)
        return kNoMemoryErr;
    // Only a regular file, opened without waiting (a FIFO given as a path never hangs it).
    struct stat st;
    OSStatus openErr = 0;
    int fd = korvane::tags::OpenRegularFile(path, false, &st, &openErr);
    if (fd < 0) {
        free(file);
        return korvane::tags::OpenRefusalStatus(openErr, false);
    }
    unsigned char head[4] = {0, 0, 0, 0};
    const korvane::ReadResult headRead = korvane::ReadFully(fd, head, sizeof head, 0);
    const size_t headLength = headRead.failed() ? 0 : headRead.count();
    OSStatus err = 0;
    ExifData* data = nullptr;
    if (headRead.failed())
        err = korvane::tags::NoteReadFailure(headRead, kReadErr);
    else if (IsTIFFHeader(head, headLength))
        err = LoadTIFF(fd, int64_t(st.st_size), &data);
    else
        err = LoadThroughLoader(fd, &data);
    close(fd);
    if (!err && (!data || !HasEntries(data)))
        err = kTypeErr;
    // A picture this module reads begins as a JPEG (FF D8) or a TIFF file: one that does not is
    // of another kind, whatever its name says.
    if (err && headLength > 0 && !IsTIFFHeader(head, headLength) &&
        !(headLength >= 2 && head[0] == 0xFF && head[1] == 0xD8))
        korvane::tags::NoteFailureCause(korvane::tags::FailureKind::kOtherKind);
    if (err) {
        if (data)
            exif_data_unref(data);
        free(file);
        return err;
    }
    file->data = data;
    if (outFile)
        *outFile = file;
    else
        EXIFClose(file);
    return 0;
}

OSStatus EXIFClose(EXIFFile* file)
{
    if (!file)
        return 0;
    if (file->data)
        exif_data_unref(file->data);
    free(file);
    return 0;
}

OSStatus EXIFCopyString(EXIFFile* file, uint32_t dataID, char** outText)
{
    ExifIfd ifd = EXIF_IFD_0;
    ExifTag tag = ExifTag(0);
    if (!EntryForDataID(dataID, &ifd, &tag))
        return kUnsupportedErr;
    if (!file || !file->data)
        return kParamErr;
    ExifEntry* entry = exif_content_get_entry(file->data->ifd[ifd], tag);
    if (!entry)
        return kNotFoundErr;
    char buffer[kValueBufferSize];
    buffer[0] = '\0';
    const char* value = exif_entry_get_value(entry, buffer, sizeof buffer);
    if (!value)
        return kFormatErr;
    // Cameras pad their text fields with blanks to a fixed width; the padding is not
    // part of the name.
    size_t length = strlen(value);
    while (length > 0 && (value[length - 1] == ' ' || value[length - 1] == '\t'))
        --length;
    if (!outText)
        return 0;
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy)
        return kNoMemoryErr;
    memcpy(copy, value, length);
    copy[length] = '\0';
    *outText = copy;
    return 0;
}

OSStatus EXIFNameValueListCopy(EXIFFile* file, EXIFNameValueList** outList)
{
    if (!file || !file->data || !outList)
        return kParamErr;
    ListBuilder builder{nullptr, nullptr, 0};
    static const ExifIfd kOrder[] = {EXIF_IFD_0, EXIF_IFD_1, EXIF_IFD_EXIF, EXIF_IFD_GPS, EXIF_IFD_INTEROPERABILITY};
    for (ExifIfd ifd : kOrder)
        if (file->data->ifd[ifd])
            exif_content_foreach_entry(file->data->ifd[ifd], EXIFNameValueListForEachCallBack, &builder);
    if (builder.status != 0) {
        EXIFNameValueListFree(builder.head);
        return builder.status;
    }
    *outList = builder.head;
    return 0;
}

OSStatus EXIFNameValueListFree(EXIFNameValueList* list)
{
    while (list) {
        EXIFNameValueList* next = list->next;
        free(list->name);
        free(list->value);
        free(list);
        list = next;
    }
    return 0;
}
