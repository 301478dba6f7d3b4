// The media file handle: file types, the extension lists that decide them, opening,
// writing back and closing, and the descriptive texts of a handle.

#include "tags/MediaFile.h"
#include "tags/FailureCause.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>

#include "tags/exif/EXIFFile.h"
#include "tags/flac/FLACFile.h"
#include "tags/iff/IFFFile.h"
#include "tags/mp3/ID3v2.h"
#include "tags/mp3/MP3Tag.h"
#include "tags/mp3/MPEGHeader.h"
#include "tags/mp4/MP4File.h"
#include "tags/ogg/OggVorbis.h"
#include "tags/quicktime/QTMetaData.h"
#include "utility/Strings.h"
#include "utility/plat/Files.h"

namespace
{

// One extension of a list; the text is stored inside the node.
struct ExtensionNode {
    ExtensionNode* next;
    MediaFileType type;
    char text[1];
};

ExtensionNode* gMediaFileExtensionList = nullptr;        // installed by the user
ExtensionNode* gMediaFileExtensionListDefault = nullptr; // built once at start

const char* const kShortNames[] = {"Unsupported", "MP3",  "MP4",  "AIFF", "Ogg",
                                   "WMA",         "EXIF", "FLAC", "WAVE", "QuickTime"};

const char* DefaultExtensionText(MediaFileType type)
{
    switch (type) {
    case kMediaFileTypeMP3:
        return "mp3";
    case kMediaFileTypeMP4:
        return "m4a m4p mp4 m4b aac m4v";
    case kMediaFileTypeAIFF:
        return "aif aiff aifc";
    case kMediaFileTypeOgg:
        return "ogg";
    case kMediaFileTypeWMA:
        return "wma";
    case kMediaFileTypeEXIF:
        return "tif tiff jpg jpeg";
    case kMediaFileTypeFLAC:
        return "flac";
    case kMediaFileTypeWAVE:
        return "wav wave bwf";
    case kMediaFileTypeQuickTime:
        return "avi mov gif mpeg mpg swf";
    default:
        return nullptr;
    }
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void FreeList(ExtensionNode*& list)
{
    while (list) {
        ExtensionNode* next = list->next;
        free(list);
        list = next;
    }
}

OSStatus AppendNode(ExtensionNode*& list, MediaFileType type, const char* text, size_t length)
{
    auto* node = static_cast<ExtensionNode*>(malloc(sizeof(ExtensionNode) + length));
    if (!node)
        return kNoMemoryErr;
    node->next = nullptr;
    node->type = type;
    memcpy(node->text, text, length);
    node->text[length] = '\0';
    ExtensionNode** link = &list;
    while (*link)
        link = &(*link)->next;
    *link = node;
    return 0;
}

// Lists nodes as ".a, .b"; `skipMatchesOf` leaves out nodes whose text a node of that
// list has (ignoring case). The new text through outText.
OSStatus CopyListText(const ExtensionNode* const* lists, size_t listCount, bool byType, MediaFileType type,
                      const ExtensionNode* skipMatchesOf, char** outText)
{
    auto wanted = [&](const ExtensionNode* node, size_t listIndex) {
        if (byType && node->type != type)
            return false;
        if (listIndex > 0 && skipMatchesOf) {
            for (const ExtensionNode* other = skipMatchesOf; other; other = other->next)
                if (korvane::stricmp(other->text, node->text) == 0)
                    return false;
        }
        return true;
    };
    size_t length = 0;
    bool first = true;
    for (size_t i = 0; i < listCount; ++i)
        for (const ExtensionNode* node = lists[i]; node; node = node->next)
            if (wanted(node, i)) {
                length += (first ? 0 : 2) + 1 + strlen(node->text);
                first = false;
            }
    char* text = static_cast<char*>(malloc(length + 1));
    if (!text)
        return kNoMemoryErr;
    char* p = text;
    first = true;
    for (size_t i = 0; i < listCount; ++i)
        for (const ExtensionNode* node = lists[i]; node; node = node->next)
            if (wanted(node, i)) {
                if (!first) {
                    *p++ = ',';
                    *p++ = ' ';
                }
                *p++ = '.';
                size_t n = strlen(node->text);
                memcpy(p, node->text, n);
                p += n;
                first = false;
            }
    *p = '\0';
    if (outText)
        *outText = text;
    else
        free(text);
    return 0;
}

bool IsAudioType(MediaFileType type)
{
    switch (type) {
    case kMediaFileTypeMP3:
    case kMediaFileTypeMP4:
    case kMediaFileTypeAIFF:
    case kMediaFileTypeOgg:
    case kMediaFileTypeFLAC:
    case kMediaFileTypeWAVE:
        return true;
    default:
        return false;
    }
}

// The HFS file type from the file's Finder information.
OSStatus GetFinderFileType(const char* path, OSType* outType)
{
    FSRef ref;
    OSStatus err = FSPathMakeRef(reinterpret_cast<const uint8_t*>(path), &ref, nullptr);
    if (err)
        return err;
    FSCatalogInfo info;
    memset(&info, 0, sizeof info);
    err = FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
    if (err)
        return err;
    FInfo finderInfo;
    memcpy(&finderInfo, info.finderInfo, sizeof finderInfo);
    *outType = finderInfo.fdType;
    return 0;
}

constexpr OSType FourCC(const char (&s)[5])
{
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

// ---------------------------------------------------------------------------
// Format modules: one case per type.

// The open options the MP3 reader interprets.
constexpr MediaFileOpenOptions kMP3ReaderOptions =
    kMediaFileOpenSkipMPEGInfo | kMediaFileOpenRequireMPEGInfo | kMediaFileOpenAllowUntagged;

// Opens the format object of the handle's type.
OSStatus OpenFormatObject(MediaFileRef ref, MediaFileOpenOptions options)
{
    switch (ref->type) {
    case kMediaFileTypeMP3:
        return MP3GetTagFromPath(ref->path, options & kMP3ReaderOptions, &ref->mp3);
    case kMediaFileTypeMP4:
        return MP4FileOpen(ref->path, &ref->mp4);
    case kMediaFileTypeAIFF:
    case kMediaFileTypeWAVE:
        return IFFOpen(ref->path, &ref->iff);
    case kMediaFileTypeOgg:
        return OggVorbisFileOpen(ref->path, &ref->oggVorbis);
    case kMediaFileTypeFLAC:
        return FLACFileOpen(ref->path, &ref->flac);
    case kMediaFileTypeEXIF:
        if (options & kMediaFileOpenAudioOnly)
            return kUnsupportedErr;
        return EXIFOpen(ref->path, &ref->exif);
    case kMediaFileTypeQuickTime:
        // A movie whose user data cannot be read still opens: only the path-derived
        // data IDs answer then.
        if (options & kMediaFileOpenAudioOnly)
            return kUnsupportedErr;
        if (OSStatus err = QTMetaDataOpen(ref->path, &ref->qtMetaData); err != 0) {
            ref->qtMetaData = nullptr;
            // A named pipe, a device or a socket is no movie at all, and does not open.
            struct stat st;
            if (err == kOpenErr && stat(ref->path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
                return korvane::tags::kNotRegularFileErr;
        }
        return 0;
    default:
        return kUnsupportedErr;
    }
}

// Writes the handle's changes into its file. *outUnknownType tells a type without a
// writer from a writer's own refusal.
OSStatus WriteFormatObject(MediaFileRef ref, MediaFileUpdateOptions options, bool* outUnknownType)
{
    *outUnknownType = false;
    bool needsObject = ref->type == kMediaFileTypeMP3 || ref->type == kMediaFileTypeMP4 ||
                       ref->type == kMediaFileTypeOgg || ref->type == kMediaFileTypeFLAC ||
                       ref->type == kMediaFileTypeAIFF || ref->type == kMediaFileTypeWAVE;
    if (needsObject && !ref->object)
        return kParamErr;
    switch (ref->type) {
    case kMediaFileTypeMP3:
        return MP3SetTagFromPath(ref->path, options, ref->mp3);
    case kMediaFileTypeMP4:
        return MP4FileWrite(ref->mp4);
    case kMediaFileTypeAIFF:
    case kMediaFileTypeWAVE:
        return IFFUpdate(ref->iff);
    case kMediaFileTypeOgg:
        return OggVorbisFileSaveChanges(ref->oggVorbis);
    case kMediaFileTypeFLAC:
        return FLACFileUpdate(ref->flac);
    case kMediaFileTypeEXIF:
    case kMediaFileTypeQuickTime:
        return 0; // read-only types: nothing to write
    default:
        *outUnknownType = true;
        return kUnsupportedErr;
    }
}

// Releases the format object; the handle keeps it when that fails.
OSStatus CloseFormatObject(MediaFileRef ref)
{
    if (!ref->object)
        return 0;
    OSStatus err = 0;
    switch (ref->type) {
    case kMediaFileTypeMP3:
        err = MP3FreeTag(ref->mp3);
        break;
    case kMediaFileTypeMP4:
        err = MP4FileClose(ref->mp4);
        break;
    case kMediaFileTypeAIFF:
    case kMediaFileTypeWAVE:
        err = IFFClose(ref->iff);
        break;
    case kMediaFileTypeOgg:
        err = OggVorbisFileClose(ref->oggVorbis);
        break;
    case kMediaFileTypeFLAC:
        err = FLACFileClose(ref->flac);
        break;
    case kMediaFileTypeEXIF:
        err = EXIFClose(ref->exif);
        break;
    case kMediaFileTypeQuickTime:
        err = QTMetaDataClose(ref->qtMetaData);
        break;
    default:
        break;
    }
    if (!err)
        ref->object = nullptr;
    return err;
}

// The file's dates, kept across an update on request. The identity tells whether the
// path still names the same file afterwards (a rewritten Ogg file does not).
struct SavedDates {
    bool valid;
    dev_t device;
    ino_t inode;
    struct timespec times[2]; // access, modification
};

SavedDates SaveDates(const char* path)
{
    SavedDates saved{};
    struct stat st;
    if (path && stat(path, &st) == 0) {
        saved.valid = true;
        saved.device = st.st_dev;
        saved.inode = st.st_ino;
        saved.times[0] = st.st_atim;
        saved.times[1] = st.st_mtim;
    }
    return saved;
}

void RestoreDates(const char* path, const SavedDates& saved)
{
    struct stat st;
    if (!saved.valid || stat(path, &st) != 0 || st.st_dev != saved.device || st.st_ino != saved.inode)
        return;
    utimensat(AT_FDCWD, path, saved.times, 0);
}

// The stamp the handle's format record keeps of its file (NULL for the read-only types).
korvane::tags::FileStamp* FormatStamp(MediaFileRef ref)
{
    switch (ref->type) {
    case kMediaFileTypeMP3:
        return ref->mp3 ? &ref->mp3->fileStamp : nullptr;
    case kMediaFileTypeMP4:
        return ref->mp4 ? &ref->mp4->stamp : nullptr;
    case kMediaFileTypeAIFF:
    case kMediaFileTypeWAVE:
        return ref->iff ? &ref->iff->stamp : nullptr;
    case kMediaFileTypeFLAC:
        return ref->flac ? &ref->flac->stamp : nullptr;
    case kMediaFileTypeOgg:
        return ref->oggVorbis ? &ref->oggVorbis->stamp : nullptr;
    default:
        return nullptr;
    }
}

// Whether the file at the handle's path (`now`) is no longer the one the handle read (`known`), as
// far as its stamp tells: another file, another size or another modification time (the change time alone moves
// with its attributes). A handle that read the file while another program held it (a stamp by
// content) has no dates to compare: the same file of the same size is all that can be asked; its
// bytes decide at the update. False without a stamp.
bool ChangedSince(const korvane::tags::FileStamp& known, const korvane::tags::FileStamp& now)
{
    if (!known.valid)
        return false;
    return known.byContent ? !korvane::tags::SameFileAndSize(known, now) : !korvane::tags::SameContentStamp(known, now);
}

// The same, asked of the path now.
bool ChangedSinceRead(MediaFileRef ref)
{
    const korvane::tags::FileStamp* known = FormatStamp(ref);
    return known && known->valid && ChangedSince(*known, korvane::tags::FileStampOfPath(ref->path));
}

// After the handle's own update changed the file's dates (or put a new file in its place),
// its format record takes the file as it now is, so that the next update is not refused
// as if another program had changed it.
void RefreshFileRecord(MediaFileRef ref)
{
    using korvane::tags::FileStamp;
    using korvane::tags::FileStampOfPath;
    switch (ref->type) {
    case kMediaFileTypeMP3:
        if (ref->mp3 && ref->mp3->fileStamp.valid)
            ref->mp3->fileStamp = FileStampOfPath(ref->path);
        break;
    case kMediaFileTypeMP4:
    case kMediaFileTypeAIFF:
    case kMediaFileTypeWAVE:
    case kMediaFileTypeFLAC:
    case kMediaFileTypeOgg:
        // Handles that keep no descriptor of their file past its update: only the dates the update
        // itself put back, of the same file of the same size.
        if (FileStamp* known = FormatStamp(ref); known && known->valid) {
            FileStamp now = FileStampOfPath(ref->path);
            if (korvane::tags::SameFileAndSize(now, *known))
                *known = now;
        }
        break;
    default:
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Extension lists

OSStatus MediaFileSetFilenameExtensionList(MediaFileType type, const char* text)
{
    if (!text) {
        text = DefaultExtensionText(type);
        if (!text)
            return kUnsupportedErr;
    }
    for (ExtensionNode** link = &gMediaFileExtensionList; *link;) {
        if ((*link)->type == type) {
            ExtensionNode* gone = *link;
            *link = gone->next;
            free(gone);
        } else {
            link = &(*link)->next;
        }
    }
    const char* p = text;
    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (*p == '\0')
            return 0;
        if (*p == '.') {
            ++p;
            if (*p == '\0')
                return kSizeErr;
        }
        const char* start = p;
        while (*p && !IsBlank(*p) && *p != ',' && *p != '.')
            ++p;
        if (*p == '.')
            return kMalformedErr;
        if (p == start)
            return kSizeErr;
        OSStatus err = AppendNode(gMediaFileExtensionList, type, start, size_t(p - start));
        if (err)
            return err;
        if (*p)
            ++p;
    }
}

void MediaFileClearFilenameExtensionList(void)
{
    FreeList(gMediaFileExtensionList);
}

OSStatus MediaFileCopyFilenameExtensionList(MediaFileType type, char** outText)
{
    const ExtensionNode* list = gMediaFileExtensionList ? gMediaFileExtensionList : gMediaFileExtensionListDefault;
    return CopyListText(&list, 1, true, type, nullptr, outText);
}

OSStatus MediaFileCopyAcceptableFilenameExtensionList(char** outText)
{
    const ExtensionNode* lists[2] = {gMediaFileExtensionList, gMediaFileExtensionListDefault};
    return CopyListText(lists, 2, false, 0, gMediaFileExtensionList, outText);
}

namespace
{
std::atomic<MediaFileNoticeProc> gNoticeProc{nullptr};
}

void MediaFileSetNoticeProc(MediaFileNoticeProc proc)
{
    gNoticeProc.store(proc);
}

void MediaFileNotice(const char* path, const char* text)
{
    if (MediaFileNoticeProc proc = gNoticeProc.load())
        proc(path, text);
}

OSStatus MediaFileUtilitiesInitialize(void)
{
    // Built in an empty user list, which then becomes the default list; a user list
    // installed before stays the user list.
    ExtensionNode* userList = gMediaFileExtensionList;
    gMediaFileExtensionList = nullptr;
    FreeList(gMediaFileExtensionListDefault);
    static const MediaFileType kOrder[] = {kMediaFileTypeMP3,  kMediaFileTypeMP4,      kMediaFileTypeAIFF,
                                           kMediaFileTypeOgg,  kMediaFileTypeFLAC,     kMediaFileTypeWAVE,
                                           kMediaFileTypeEXIF, kMediaFileTypeQuickTime};
    OSStatus err = 0;
    for (MediaFileType type : kOrder) {
        err = MediaFileSetFilenameExtensionList(type, nullptr);
        if (err)
            break;
    }
    gMediaFileExtensionListDefault = gMediaFileExtensionList;
    gMediaFileExtensionList = userList;
    return err;
}

void MediaFileUtilitiesFinalize(void)
{
    FreeList(gMediaFileExtensionList);
    FreeList(gMediaFileExtensionListDefault);
}

// ---------------------------------------------------------------------------
// Type detection

OSStatus MediaFileDetermineType(const char* path, MediaFileType* outType)
{
    if (!path)
        return kParamErr;
    MediaFileType type = kMediaFileTypeUnsupported;
    const char* extension = StringFileExtension(path);
    if (*extension) {
        for (const ExtensionNode* list : {gMediaFileExtensionList, gMediaFileExtensionListDefault})
            for (const ExtensionNode* node = list; node; node = node->next)
                if (korvane::stricmp(extension, node->text) == 0) {
                    if (outType)
                        *outType = node->type;
                    return 0;
                }
    }
    OSType fileType = 0;
    OSStatus err = GetFinderFileType(path, &fileType);
    if (!err) {
        switch (fileType) {
        case FourCC("M4A "):
        case FourCC("M4P "):
            type = kMediaFileTypeMP4;
            break;
        case FourCC("MP3 "):
        case FourCC("MPEG"):
        case FourCC("MPG3"):
        case FourCC("Mp3 "):
        case FourCC("PLAY"):
        case FourCC("mp3 "):
            type = kMediaFileTypeMP3;
            break;
        default:
            break;
        }
    }
    if (outType)
        *outType = type;
    return err;
}

Boolean IsAudioMediaFile(const char* path)
{
    MediaFileType type = 0;
    if (MediaFileDetermineType(path, &type) != 0)
        return 0;
    return IsAudioType(type) ? 1 : 0;
}

Boolean IsMediaFile(const char* path, MediaFileOpenOptions options)
{
    MediaFileType type = 0;
    if (MediaFileDetermineType(path, &type) != 0)
        return 0;
    if (IsAudioType(type))
        return 1;
    if ((type == kMediaFileTypeEXIF || type == kMediaFileTypeQuickTime) && (options & ~kMediaFileOpenAudioOnly) != 0)
        return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Handles

OSStatus MediaFileOpenWithOptions(const char* path, MediaFileRef* outRef, MediaFileOpenOptions options)
{
    if (!path)
        return kParamErr;
    auto* ref = static_cast<MediaFile*>(calloc(1, sizeof(MediaFile)));
    if (!ref)
        return kNoMemoryErr;
    ref->path = strdup(path);
    if (!ref->path) {
        free(ref);
        return kNoMemoryErr;
    }
    korvane::tags::FailureCauseScope failure(path, true);
    OSStatus err = MediaFileDetermineType(path, &ref->type);
    if (!err)
        err = OpenFormatObject(ref, options);
    err = failure.end(err);
    if (err || !outRef) {
        // Opened only to see whether it opens, or a failure: nothing is handed out.
        CloseFormatObject(ref);
        free(ref->path);
        free(ref);
        return err;
    }
    *outRef = ref;
    return 0;
}

OSStatus MediaFileOpen(const char* path, MediaFileRef* outRef)
{
    return MediaFileOpenWithOptions(path, outRef, kMediaFileOpenAllowUntagged);
}

OSStatus MediaFileUpdate(MediaFileRef ref, MediaFileUpdateOptions options)
{
    if (!ref)
        return kParamErr;
    SavedDates saved{};
    if (options & kMediaFileUpdateKeepDates)
        saved = SaveDates(ref->path);
    bool unknownType = false;
    korvane::tags::FailureCauseScope failure(ref->path, false);
    // Another program changed the file since the handle read it: a writer that reads the file
    // again meets that program's file, whose failure says nothing of the one the user opened.
    // An MP3 update opens the file anew by its path before it does anything else (unless the
    // handle kept the descriptor it read through, whose file is the one it read), so that what
    // the first open found is the file as the update began: it is held against the handle's record
    // where the update failed (where it opened nothing, the path is asked then).
    const bool opensPathFirst = ref->type == kMediaFileTypeMP3 && ref->mp3;
    const korvane::tags::FileStamp known = opensPathFirst ? ref->mp3->fileStamp : korvane::tags::FileStamp{};
    if (!opensPathFirst && ChangedSinceRead(ref))
        failure.noteChangedSinceRead();
    OSStatus err = WriteFormatObject(ref, options, &unknownType);
    if (err && opensPathFirst && known.valid) {
        const korvane::tags::FileStamp* opened = failure.firstOpened();
        if (ChangedSince(known, opened ? *opened : korvane::tags::FileStampOfPath(ref->path)))
            failure.noteChangedSinceRead();
    }
    err = failure.end(err);
    if (err && !unknownType)
        return err; // the file is as the writer left it; its dates are not touched
    if ((options & kMediaFileUpdateKeepDates) && ref->type != kMediaFileTypeOgg && saved.valid) {
        // A file whose tag outgrew its room was written anew at the same path; unlike the
        // Ogg rewrite it keeps its dates on request like every format.
        struct stat st;
        if (stat(ref->path, &st) == 0) {
            saved.device = st.st_dev;
            saved.inode = st.st_ino;
        }
    }
    if (options & kMediaFileUpdateKeepDates) {
        // Another writer may have taken its turn since this update let go of the file: its
        // file keeps its own dates, and this handle's record stays that of its own write, so
        // that its next update is refused rather than written over the other's change.
        const korvane::tags::FileStamp* written = FormatStamp(ref);
        if (!written || !written->valid ||
            korvane::tags::SameStamp(*written, korvane::tags::FileStampOfPath(ref->path))) {
            RestoreDates(ref->path, saved);
            RefreshFileRecord(ref);
        }
    }
    return err;
}

OSStatus MediaFileTakeAttributeChange(MediaFileRef ref)
{
    if (!ref)
        return kParamErr;
    const korvane::tags::FileStamp* known = FormatStamp(ref);
    if (!known || !known->valid)
        return kNoErr;
    if (ChangedSinceRead(ref))
        return kMismatchErr;
    // A stamp by content keeps no dates to take anew: its bytes decide at the update.
    if (!known->byContent)
        RefreshFileRecord(ref);
    return kNoErr;
}

OSStatus MediaFileClose(MediaFileRef ref)
{
    if (!ref)
        return kParamErr;
    OSStatus err = CloseFormatObject(ref);
    if (err)
        return err;
    free(ref->path);
    free(ref);
    return 0;
}

const char* MediaFileGetPath(MediaFileRef ref)
{
    return ref ? ref->path : nullptr;
}

OSStatus MediaFileGetType(MediaFileRef ref, MediaFileType* outType)
{
    if (ref && outType)
        *outType = ref->type;
    return 0;
}

const char* MediaFileGetTypeShortString(MediaFileRef ref)
{
    if (!ref || ref->type > kMediaFileTypeQuickTime)
        return "?";
    return kShortNames[ref->type];
}

// ---------------------------------------------------------------------------
// Descriptive texts

OSStatus MediaFileCopyKindString(MediaFileRef ref, char** outText, uint32_t* outLength)
{
    if (!ref)
        return kParamErr;
    if (ref->type != kMediaFileTypeMP3)
        return kUnsupportedErr;
    if (!ref->mp3 || !outText)
        return kParamErr;
    char text[64] = "";
    uint32_t code = 0;
    if (MP3GetAudioVersion(ref->mp3, &code) == 0) {
        const char* version = code == 3 ? "MPEG-1" : code == 2 ? "MPEG-2" : code == 0 ? "MPEG-2.5" : "MPEG-?";
        snprintf(text, sizeof text, "%s", version);
    }
    if (MP3GetLayerDescription(ref->mp3, &code) == 0) {
        const char* layer = code == 3 ? "Layer I" : code == 2 ? "Layer II" : code == 1 ? "Layer III" : "Layer ?";
        size_t used = strlen(text);
        snprintf(text + used, sizeof text - used, "%s%s", used ? ", " : "", layer);
    }
    if (!text[0])
        return kUnsupportedDataErr;
    char* copy = strdup(text);
    if (!copy)
        return kNoMemoryErr;
    *outText = copy;
    if (outLength)
        *outLength = uint32_t(strlen(copy));
    return 0;
}

OSStatus MediaFileCopyDataVersionString(MediaFileRef ref, char** outText, uint32_t* outLength)
{
    if (!ref || !outText)
        return kParamErr;
    char text[64] = "";
    if (ref->type == kMediaFileTypeMP3 && ref->mp3) {
        uint32_t major = 0, minor = 0;
        if (MP3GetTagVersion(ref->mp3, 0, &major, &minor) == 0) {
            if (snprintf(text, sizeof text, "ID3v1.%u", minor) < 0)
                return kUnknownErr;
        }
        if (MP3GetTagVersion(ref->mp3, 1, &major, &minor) == 0) {
            size_t used = strlen(text);
            if (used)
                text[used++] = '/', text[used] = '\0';
            if (major >= 2 && major <= 4)
                snprintf(text + used, sizeof text - used, "ID3v2.%u", major);
        }
    }
    char* copy = strdup(text);
    if (!copy)
        return kNoMemoryErr;
    *outText = copy;
    if (outLength)
        *outLength = uint32_t(strlen(copy));
    return 0;
}
