/*
 * Implements reading, writing, exporting and importing the tags of one open media file through the
 * C-style tag library, whose strings and data arrive as malloc'd buffers that are freed here after
 * copying. Opening yields a wrapper around a library reference; the setters change tags through
 * it, and update() must follow for those changes to reach the file. An export collects tag values
 * into a dictionary under fixed keys and writes it as a property list; an import runs the same key
 * tables backwards through the guarded setters. Artwork is checked as an image before it is stored
 * or written out.
 */
#include "engine/MediaFileWrapper.h"

#include "engine/ArtworkCodec.h"
#include "engine/CFStringBridge.h"
#include "engine/ITunesRefresh.h"
#include "engine/NativePaths.h"
#include "engine/PropertyList.h"
#include "engine/SmallFiles.h"
#include "engine/StringRules.h"
#include "tags/mp3/ID3Frames.h"
#include "utility/StdioFiles.h"
#include "utility/plat/CoreFoundation.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// An image file larger than this is not read as artwork.
constexpr qint64 kMaxImageFileSize = 64 * 1024 * 1024;

// One entry of the tag-data export: its key and data ID.
struct ExportField {
    // The text written as the dictionary key, so changing one makes existing exports lose that
    // entry on import.
    const char* key;
    MediaFileDataID dataID;
};

// The string entries in the writer's order; the last two are written but never read back.
constexpr ExportField kStringFields[] = {
    {"kMediaFileDataIDAlbum", kMediaFileDataIDAlbum},
    {"kMediaFileDataIDArtist", kMediaFileDataIDArtist},
    {"kMediaFileDataIDTitle", kMediaFileDataIDTitle},
    {"kMediaFileDataIDComment", kMediaFileDataIDComment},
    {"kMediaFileDataIDComposer", kMediaFileDataIDComposer},
    {"kMediaFileDataIDEncodedBy", kMediaFileDataIDEncodedBy},
    {"kMediaFileDataIDGenre", kMediaFileDataIDGenre},
    {"kMediaFileDataIDInvolvedPeople", kMediaFileDataIDInvolvedPeople},
    {"kMediaFileDataIDLyrics", kMediaFileDataIDLyrics},
    {"kMediaFileDataIDSortOrder", kMediaFileDataIDSortOrder},
    {"kMediaFileDataIDGrouping", kMediaFileDataIDGrouping},
    {"kMediaFileDataIDPublisher", kMediaFileDataIDPublisher},
    {"kMediaFileDataIDBandOrOrchestra", kMediaFileDataIDBandOrOrchestra},
    {"kMediaFileDataIDISRC", kMediaFileDataIDISRC},
    {"kMediaFileDataIDLocation", kMediaFileDataIDLocation},
    {"kMediaFileDataIDContact", kMediaFileDataIDContact},
    {"kMediaFileDataIDDate", kMediaFileDataIDDate},
    {"kMediaFileDataIDOrganization", kMediaFileDataIDOrganization},
    {"kMediaFileDataIDPerformer", kMediaFileDataIDPerformer},
    {"kMediaFileDataIDCopyright", kMediaFileDataIDCopyright},
    {"kMediaFileDataIDDescription", kMediaFileDataIDDescription},
    {"kMediaFileDataIDLicense", kMediaFileDataIDLicense},
    {"kMediaFileDataIDEnsemble", kMediaFileDataIDEnsemble},
    {"kMediaFileDataIDLyricist", kMediaFileDataIDLyricist},
    {"kMediaFileDataIDArranger", kMediaFileDataIDArranger},
    {"kMediaFileDataIDBWFDescription", kMediaFileDataIDBWFDescription},
    {"kMediaFileDataIDBWFOriginator", kMediaFileDataIDBWFOriginator},
    {"kMediaFileDataIDBWFOriginatorReference", kMediaFileDataIDBWFOriginatorReference},
    {"kMediaFileDataIDBWFOriginatorDate", kMediaFileDataIDBWFOriginatorDate},
    {"kMediaFileDataIDBWFOriginatorTime", kMediaFileDataIDBWFOriginatorTime},
    {"kMediaFileDataIDBWFUMID", kMediaFileDataIDBWFUMID},
    {"kMediaFileDataIDBWFCodingHistory", kMediaFileDataIDBWFCodingHistory},
    {"kMediaFileDataIDMake", kMediaFileDataIDMake},
    {"kMediaFileDataIDModel", kMediaFileDataIDModel},
    {"kMediaFileDataIDFilename", kMediaFileDataIDFilename},
    {"kMediaFileDataIDFilenameClean", kMediaFileDataIDFilenameClean},
};
// Depends on the two file name entries staying last in the table. A new readable field must go
// before them, otherwise it is exported but skipped on import, and a file name entry slips into
// the range that is applied.
constexpr size_t kReadStringFieldCount = std::size(kStringFields) - 2;

// Read and written as integers. An import treats a 0 here specially, because the export writes 0
// for absent values too.
constexpr ExportField kNumberFields[] = {
    {"kMediaFileDataIDBPM", kMediaFileDataIDBPM},
    {"kMediaFileDataIDCompilation", kMediaFileDataIDCompilation},
    {"kMediaFileDataIDPodcast", kMediaFileDataIDPodcast},
    {"kMediaFileDataIDDiskNumber", kMediaFileDataIDDiskNumber},
    {"kMediaFileDataIDPlayCount", kMediaFileDataIDPlayCount},
    {"kMediaFileDataIDTotalDisks", kMediaFileDataIDTotalDisks},
    {"kMediaFileDataIDTotalTracks", kMediaFileDataIDTotalTracks},
    {"kMediaFileDataIDTrackNumber", kMediaFileDataIDTrackNumber},
    {"kMediaFileDataIDVolume", kMediaFileDataIDVolume},
    {"kMediaFileDataIDYear", kMediaFileDataIDYear},
};

// Kept out of both tables because its value is raw bytes: it is added only on request and imported
// under stricter rules than strings and numbers.
constexpr char kArtworkKey[] = "kMediaFileDataIDArtwork";

// Qt tells a null QString from an empty one. This turns null into empty, for callers that use null
// to mean that there is no value at all.
QString NonNull(const QString& s)
{
    return s.isNull() ? QString(QLatin1String("")) : s;
}

// A leading "~" or "~user" replaced by that home folder; a null QString when it cannot be.
QString ExpandTilde(const QString& path)
{
    // A tilde anywhere but at the start is an ordinary character, so such a path is returned
    // unchanged.
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    qsizetype slash = path.indexOf(QLatin1Char('/'));
    // For "~bob/x" the slash is at 4, so the user is the 3 characters "bob" and the rest is "/x".
    // For "~/x" the length is 0 and the user is empty, meaning the current user. Without a slash,
    // -1 takes everything after the tilde.
    QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    QString rest = slash < 0 ? QString() : path.mid(slash);
    QByteArray home;
    if (user.isEmpty()) {
        // HOME wins over the account database; an unset or empty HOME falls through to the entry
        // of the real user ID.
        const char* env = std::getenv("HOME");
        if (env && *env) {
            home = env;
        } else {
            struct passwd pw, *found = nullptr;
            char buffer[4096];
            if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
                home = found->pw_dir;
        }
    } else {
        struct passwd pw, *found = nullptr;
        char buffer[4096];
        QByteArray name = NativePathBytes(user);
        // getpwnam_r returns 0 even when no such user exists and reports that by a null result, so
        // both are tested. The folder text points into the local buffer and must be copied into
        // home before this block ends.
        if (getpwnam_r(name.constData(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (home.isEmpty())
        return QString();
    QString result = PathFromNativeBytes(home);
    // Avoids a doubled slash: "/home/u/" plus "/x" gives "/home/u/x". The size test keeps a home
    // of "/" from becoming empty.
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result + rest;
}

// Checks the bytes before converting them, so a caller gets the check's own status for data that
// is not an image and outJPEG is not touched in that case.
OSStatus ArtworkBytes(const QByteArray& bytes, QByteArray* outJPEG)
{
    OSStatus err = ArtworkCheckImage(bytes);
    if (err)
        return err;
    return ArtworkConvertToJPEG(bytes, outJPEG);
}

// Reads a whole file of at most maxSize bytes (ReadSmallFile), its outcome as a status.
OSStatus ReadWholeFile(const QString& path, qint64 maxSize, QByteArray* out)
{
    // Only a complete read moves bytes into *out; on the other outcomes the caller's buffer keeps
    // what it held.
    SmallFileRead read = ReadSmallFile(path, maxSize);
    switch (read.outcome) {
    case SmallFileRead::Outcome::kRead:
        *out = std::move(read.bytes);
        return noErr;
    case SmallFileRead::Outcome::kNotOpened:
        return read.missing() ? OSStatus(fnfErr) : OSStatus(ioErr);
    case SmallFileRead::Outcome::kNotRegularFile:
        return kFormatErr;
    case SmallFileRead::Outcome::kTooLarge:
        return kSizeErr;
    case SmallFileRead::Outcome::kReadFailed:
        break;
    }
    return ioErr;
}

// Writes bytes to a file through a temporary file in the same folder, so that an existing file
// is replaced in one step.
OSStatus WriteFileReplacing(const QString& path, const QByteArray& bytes)
{
    const std::string target = NativePathBytes(path).toStdString();
    size_t slash = target.find_last_of('/');
    // The temporary file has to share the target's folder because rename cannot move a file
    // between file systems. A path without a slash puts it in the current folder. mkostemp
    // overwrites the six X characters in place, so the string must be writable.
    std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".artwork-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The umask can only be read by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process: files created by another thread between the two calls would get the
    // wider mode.
    mode_t mask = umask(0);
    umask(mask);
    OSStatus err = noErr;
    // mkostemp creates the file readable by its owner alone. This gives it the mode of an
    // ordinarily created file: with a umask of 022, 0666 becomes 0644.
    if (fchmod(fd, 0666 & ~mask) != 0)
        err = errno;
    if (!err)
        err = korvane::WriteAll(fd, bytes.constData(), size_t(bytes.size()));
    // The descriptor is closed on every path, but its error counts only if nothing failed earlier,
    // so the first cause is the one reported. Some file systems report a failed write only at
    // close.
    if (close(fd) != 0 && !err)
        err = errno;
    // Runs only after the bytes are written and the file is closed, so the old target stays whole
    // on any earlier failure. If the target is a symbolic link, the link itself is replaced, not
    // the file it points to.
    if (!err && rename(temp.c_str(), target.c_str()) != 0)
        err = errno;
    // A failed step, the rename included, leaves the temporary file behind, so it is removed here.
    if (err)
        unlink(temp.c_str());
    return err;
}

// The int value of an object in the manner of intValue: numbers (booleans included) and strings
// that begin with a number. False for anything else.
bool IntValueOf(const QVariant& value, int32_t* out)
{
    // Dispatches on the stored type rather than on what Qt could convert, so byte arrays, lists,
    // maps and an invalid QVariant are refused.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        *out = value.toBool() ? 1 : 0;
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        *out = static_cast<int32_t>(value.toLongLong());
        return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        double d = value.toDouble();
        // Converting an out-of-range double to int32_t is undefined behaviour, so it is limited
        // first. The bounds are exclusive and one wider than the type because the cast truncates:
        // -2147483648.5 still becomes -2147483648. The negated test also catches NaN, which ends
        // up as the minimum.
        if (!(d > -2147483649.0 && d < 2147483648.0))
            d = d > 0 ? 2147483647.0 : -2147483648.0;
        *out = static_cast<int32_t>(d);
        return true;
    }
    // Text without digits at that point gives 0 and still counts as a value. "12/30" gives 12,
    // because the slash ends the number.
    case QMetaType::QString: {
        // Leading white space, an optional sign, then digits; anything else ends the number.
        const QString text = value.toString();
        qsizetype i = 0;
        while (i < text.size() && text[i].isSpace())
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
            negative = text[i++] == QLatin1Char('-');
        int64_t n = 0;
        while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
            n = n * 10 + (text[i].unicode() - '0');
            // Capping after each digit keeps n far from the limits of int64_t however long the
            // text is. The cap is one above INT32_MAX so that "-2147483648" survives negation,
            // while "2147483648" is clamped to 2147483647 at the end.
            if (n > 2147483648LL)
                n = 2147483648LL;
            ++i;
        }
        if (negative)
            n = -n;
        *out = static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
        return true;
    }
    default:
        return false;
    }
}

// The media file's path with its extension replaced by "plist".
QString ExportPathFor(const QString& mediaPath)
{
    qsizetype slash = mediaPath.lastIndexOf(QLatin1Char('/'));
    qsizetype dot = mediaPath.lastIndexOf(QLatin1Char('.'));
    QString base = mediaPath;
    // The dot must lie in the last path component and not be its first character. "/m/a.flac" has
    // its slash at 2 and its dot at 4, giving "/m/a.plist". "/m/.flac" has its dot at 3, which is
    // not above 3, so it becomes "/m/.flac.plist". In "/m.d/a" the dot comes before the slash and
    // stays.
    if (dot > slash + 1)
        base = mediaPath.left(dot);
    return base + QStringLiteral(".plist");
}

} // namespace

QString GetKorvaneVersionString()
{
#ifdef KORVANE_VERSION
    // QStringLiteral needs a literal, so the build must define the macro as a quoted string.
    return QStringLiteral(KORVANE_VERSION);
#else
    return QStringLiteral("0");
#endif
}

// ---- the wrapper ----

std::shared_ptr<MediaFileWrapper> MediaFileWrapper::mediaFileWithFileAtPath(const QString& path, bool readMPEGInfo,
                                                                            OSStatus* error)
{
    return initWithFileAtPath(path, false, readMPEGInfo, error);
}

std::shared_ptr<MediaFileWrapper> MediaFileWrapper::audioMediaFileWithFileAtPath(const QString& path, bool readMPEGInfo,
                                                                                 OSStatus* error)
{
    return initWithFileAtPath(path, true, readMPEGInfo, error);
}

std::shared_ptr<MediaFileWrapper> MediaFileWrapper::initWithFileAtPath(const QString& path, bool audioFilesOnly,
                                                                       bool readMPEGInfo, OSStatus* error)
{
    if (path.isEmpty()) {
        if (error)
            *error = kParamErr;
        return nullptr;
    }
    // Untagged files are accepted on every open; the two tests below only add restrictions to that
    // base.
    MediaFileOpenOptions options = kMediaFileOpenAllowUntagged;
    if (audioFilesOnly)
        options |= kMediaFileOpenAudioOnly;
    if (!readMPEGInfo)
        options |= kMediaFileOpenSkipMPEGInfo;
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileOpenWithOptions(NativePathBytes(path).constData(), &ref, options);
    // The status is stored before the pointer is judged. Success without a reference still returns
    // nullptr, so callers should test the returned pointer and not the status alone.
    if (error)
        *error = err;
    if (err != noErr || !ref) {
        if (ref)
            MediaFileClose(ref);
        return nullptr;
    }
    // The constructor is protected, which std::make_shared cannot reach, so the object is created
    // with new. From here the wrapper owns the reference and its destructor closes it.
    return std::shared_ptr<MediaFileWrapper>(new MediaFileWrapper(ref));
}

MediaFileWrapper::~MediaFileWrapper()
{
    if (mediaFileRef_)
        MediaFileClose(mediaFileRef_);
}

const char* MediaFileWrapper::path() const
{
    return mediaFileRef_ ? MediaFileGetPath(mediaFileRef_) : nullptr;
}

// The text from path() belongs to the reference, so it is converted into an independent string
// that may outlive the wrapper.
QString MediaFileWrapper::pathString() const
{
    const char* p = path();
    return p ? PathFromNativeBytes(p, qsizetype(strlen(p))) : QString();
}

MediaFileType MediaFileWrapper::type() const
{
    // The starting value is the answer when there is no reference, and the library's status is not
    // looked at.
    MediaFileType t = kMediaFileTypeUnsupported;
    if (mediaFileRef_)
        MediaFileGetType(mediaFileRef_, &t);
    return t;
}

OSStatus MediaFileWrapper::update(uint32_t options)
{
    OSStatus err = MediaFileUpdate(mediaFileRef_, options);
    // Stored before the refresh, so lastUpdateStatus() reflects the write alone. The refresh
    // depends only on its flag and on a non-empty path, not on this status.
    lastUpdateStatus_ = err;
    if (refreshiTunesOnSave_) {
        const char* p = path();
        if (p && *p)
            ITunesRefreshTrackAtPath(p);
    }
    return err;
}

// ---- typed data ----

OSStatus MediaFileWrapper::setMediaFileInteger(const QVariant& value, MediaFileDataID dataID,
                                               bool overwriteExistingData)
{
    int32_t number = 0;
    if (!mediaFileRef_ || !IntValueOf(value, &number))
        return kParamErr;
    if (!overwriteExistingData) {
        int32_t current = 0;
        // A field that cannot be read, or that reads as 0, counts as free and is filled even
        // without overwrite. A current value of 5 makes the call return kParamErr and leaves the
        // field alone.
        if (MediaFileGetInteger(mediaFileRef_, dataID, &current) == noErr && current != 0)
            return kParamErr;
    }
    return MediaFileSetInteger(mediaFileRef_, dataID, number);
}

OSStatus MediaFileWrapper::setMediaFileString(const QString& string, MediaFileDataID dataID, bool overwriteExistingData)
{
    if (!mediaFileRef_ || string.isEmpty())
        return kParamErr;
    // The lookup gives a null string for an absent field and an empty one for a field without
    // text. Both count as free here.
    if (!overwriteExistingData) {
        QString current = mediaFileStringForID(dataID);
        if (!current.isEmpty())
            return kParamErr;
    }
    // The temporary UTF-8 array lives until the end of this statement, which covers the call.
    return MediaFileSetString(mediaFileRef_, dataID, string.toUtf8().constData());
}

QString MediaFileWrapper::mediaFileStringForID(MediaFileDataID dataID) const
{
    if (!mediaFileRef_)
        return QString();
    char* text = nullptr;
    OSStatus err = MediaFileCopyString(mediaFileRef_, dataID, &text);
    // free accepts null, so one cleanup serves a failed call and a successful one without text.
    if (err != noErr || !text) {
        free(text);
        return QString();
    }
    // A present but empty value must come back as an empty string, since null is this method's
    // sign for absent or unreadable.
    QString result = NonNull(QString::fromUtf8(text));
    free(text);
    return result;
}

OSStatus MediaFileWrapper::setMediaFileData(const QByteArray& data, MediaFileDataID dataID)
{
    if (!mediaFileRef_)
        return kParamErr;
    // The library takes a 32-bit length. Without this check the cast below would silently cut a
    // larger size and store only part of the data.
    if (data.size() > static_cast<qsizetype>(UINT32_MAX))
        return kSizeErr;
    // An explicit null pointer with length 0 asks for removal. Callers that only want to leave a
    // value alone must therefore not pass empty data.
    if (data.isEmpty())
        return MediaFileSetData(mediaFileRef_, dataID, nullptr, 0);
    return MediaFileSetData(mediaFileRef_, dataID, data.constData(), static_cast<uint32_t>(data.size()));
}

QByteArray MediaFileWrapper::mediaFileDataForID(MediaFileDataID dataID) const
{
    if (!mediaFileRef_)
        return QByteArray();
    if (dataID == kMediaFileDataIDVolume) {
        // The volume adjustment is a record filled in place rather than new bytes.
        MP3RelativeVolumeAdjustment record;
        // Clears the record first, so that a member the library does not fill reads as zero
        // instead of stack contents.
        std::memset(&record, 0, sizeof record);
        uint32_t length = 0;
        if (MediaFileCopyData(mediaFileRef_, dataID, reinterpret_cast<void**>(&record), &length) != noErr)
            return QByteArray();
        // The result is a copy of the whole record, with the size of the struct and not the
        // reported length. Nothing is freed because the library allocated nothing for the caller
        // here.
        return QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
    }
    void* bytes = nullptr;
    uint32_t length = 0;
    OSStatus err = MediaFileCopyData(mediaFileRef_, dataID, &bytes, &length);
    if (err != noErr || !bytes || length == 0) {
        free(bytes);
        return QByteArray();
    }
    QByteArray result(static_cast<const char*>(bytes), static_cast<qsizetype>(length));
    free(bytes);
    return result;
}

// ---- artwork ----

OSStatus MediaFileWrapper::setMediaFileArtworkFromImageFile(const QString& imagePath, MediaFileDataID dataID,
                                                            bool deleteExistingIfCantOpenImage)
{
    OSStatus readErr = noErr;
    QByteArray bytes;
    // For an empty path kPathErr only steers control into the branch without an image below, where
    // it is turned back into noErr before anything is returned.
    if (imagePath.isEmpty())
        readErr = kPathErr;
    else
        readErr = ReadWholeFile(imagePath, kMaxImageFileSize, &bytes);
    if (readErr == noErr)
        readErr = ArtworkCheckImage(bytes);
    if (readErr != noErr) {
        // No image: with delete the value goes; the caller learns why the image was not read.
        OSStatus reported = imagePath.isEmpty() ? noErr : readErr;
        // When the read failed, that failure is returned and the result of the removal is dropped.
        // The removal status is seen only for an empty path.
        if (deleteExistingIfCantOpenImage) {
            OSStatus removeErr = setMediaFileData(QByteArray(), dataID);
            return reported ? reported : removeErr;
        }
        return reported;
    }
    QByteArray jpeg;
    OSStatus convertErr = ArtworkConvertToJPEG(bytes, &jpeg);
    if (convertErr != noErr)
        return convertErr; // the existing value stays
    // Passing empty data on would remove the existing artwork, so an empty conversion ends here
    // and leaves the value in place.
    if (jpeg.isEmpty())
        return noErr;
    return setMediaFileData(jpeg, dataID);
}

OSStatus MediaFileWrapper::createSeparateArtworkFileForMediaFileAtFullPath(const QString& path)
{
    if (path.isEmpty())
        return kPathErr;
    if (!mediaFileRef_)
        return kParamErr;
    void* bytes = nullptr;
    uint32_t length = 0;
    OSStatus err = MediaFileCopyData(mediaFileRef_, kMediaFileDataIDArtwork, &bytes, &length);
    if (err == kNotFoundErr) // the tag library's way of saying there is no artwork
        err = kValueErr;
    if (err != noErr) {
        free(bytes);
        return err;
    }
    if (!bytes || length == 0) {
        free(bytes);
        return kValueErr;
    }
    QByteArray artwork(static_cast<const char*>(bytes), static_cast<qsizetype>(length));
    free(bytes);
    // Checked before the target is touched, so stored bytes that are no image never replace an
    // existing file.
    if (ArtworkCheckImage(artwork) != noErr)
        return kIntegrityErr;
    return WriteFileReplacing(path, artwork);
}

QString MediaFileWrapper::createTempFileOfArtworkAtFolderPath(const QString& folderPath, const QString& name)
{
    // The name must stay a name in that folder.
    if (!mediaFileRef_ || folderPath.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) ||
        name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    // Exactly one slash joins the two parts whether or not the folder was given with one. A name
    // containing a slash was refused above, as it would lead into another folder.
    QString path = folderPath;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += name;
    if (createSeparateArtworkFileForMediaFileAtFullPath(path) != noErr)
        return QString();
    return path;
}

// ---- tag-data export ----

QStringList MediaFileWrapper::dataExportKeyOrder()
{
    // QVariantMap sorts its entries by key, so the dictionary cannot carry the writer's order.
    // This list gives it to the property-list writer separately and has to cover every key that
    // getDictionaryRepresentation() inserts.
    QStringList keys;
    keys << QString::fromLatin1(kMediaFileDataExportKey) << QString::fromLatin1(kKorvaneVersionKey);
    for (const ExportField& field : kStringFields)
        keys << QString::fromLatin1(field.key);
    for (const ExportField& field : kNumberFields)
        keys << QString::fromLatin1(field.key);
    keys << QString::fromLatin1(kArtworkKey);
    return keys;
}

QVariantMap MediaFileWrapper::getDictionaryRepresentation(bool withArtwork) const
{
    QVariantMap dict;
    if (!mediaFileRef_)
        return dict;
    // The header goes in whenever there is a reference, so an empty dictionary means there was
    // none. saveDictionaryRepresentationToFile() relies on that for kExecutionStateErr.
    dict.insert(QString::fromLatin1(kMediaFileDataExportKey), QString::fromLatin1(kMediaFileDataExportValue));
    dict.insert(QString::fromLatin1(kKorvaneVersionKey), GetKorvaneVersionString());
    // Absent strings are exported as "" and absent numbers as 0, so these keys are present in
    // every export. Only the artwork key can be missing.
    for (const ExportField& field : kStringFields)
        dict.insert(QString::fromLatin1(field.key), GetNSStringFromMediaFileForDataID(field.dataID, mediaFileRef_));
    for (const ExportField& field : kNumberFields)
        dict.insert(QString::fromLatin1(field.key), GetNSNumberFromMediaFileForDataID(field.dataID, mediaFileRef_));
    if (withArtwork) {
        QByteArray artwork = mediaFileDataForID(kMediaFileDataIDArtwork);
        if (!artwork.isEmpty())
            dict.insert(QString::fromLatin1(kArtworkKey), artwork);
    }
    return dict;
}

QString MediaFileWrapper::dictionaryRepresentationPath() const
{
    const QString mediaPath = pathString();
    return mediaPath.isEmpty() ? QString() : ExportPathFor(mediaPath);
}

OSStatus MediaFileWrapper::saveDictionaryRepresentation(bool overwrite, bool saveArtwork)
{
    const QString path = dictionaryRepresentationPath();
    if (path.isEmpty())
        return kPathErr;
    return saveDictionaryRepresentationToFile(path, overwrite, saveArtwork);
}

OSStatus MediaFileWrapper::saveDictionaryRepresentationToFile(const QString& path, bool overwriteIfExists,
                                                              bool saveArtwork)
{
    QString target = ExpandTilde(path);
    if (target.isEmpty())
        return kPathErr;
    struct stat st;
    const QByteArray native = NativePathBytes(target);
    // stat follows symbolic links, so a link to a folder is refused like the folder itself. When
    // stat fails for whatever reason, the path goes on to the writer, which reports its own error.
    if (stat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return kPathErr;
        if (!overwriteIfExists)
            return kAlreadyExistsErr;
    }
    QVariantMap dict = getDictionaryRepresentation(saveArtwork);
    if (dict.isEmpty())
        return kExecutionStateErr;
    return PropertyListWriteFile(target, dict, dataExportKeyOrder());
}

OSStatus MediaFileWrapper::setMediaFileDataFromDictionaryRepresentationAtPath(const QString& path,
                                                                              bool overwriteExistingData,
                                                                              OSStatus* outReadStatus,
                                                                              int* outReadError)
{
    // Both outputs are cleared up front, so they hold 0 on each return other than the unreadable
    // case below.
    if (outReadStatus)
        *outReadStatus = noErr;
    if (outReadError)
        *outReadError = 0;
    // The property list beside a media file is read only as the file it is: a link put in its
    // place is not followed. A file nested too deep is refused before it is parsed.
    QVariantMap dict;
    bool tooDeep = false;
    int readError = 0;
    OSStatus err = PropertyListReadDictionaryFile(path, kPropertyListImportMaxFileSize, &dict, nullptr,
                                                  kPropertyListReadNoFollow, &tooDeep, &readError);
    // Size and depth have statuses of their own and are tested before the general failure, which
    // would otherwise fold them into kParamErr. The same order is used for archives.
    if (err == kSizeErr)
        return kSizeErr;
    if (tooDeep)
        return kMalformedErr;
    if (err != noErr) {
        if (outReadStatus)
            *outReadStatus = err;
        if (outReadError)
            *outReadError = readError;
        return kParamErr;
    }
    return setMediaFileDataFromDictionaryRepresentation(dict, overwriteExistingData);
}

OSStatus MediaFileWrapper::setMediaFileDataFromArchiveAtPath(const QString& path, bool overwriteExistingData)
{
    QVariantMap archive;
    bool tooDeep = false;
    // The flags are 0 here, so unlike the single export a link to a shared archive is followed.
    OSStatus err = PropertyListReadDictionaryFile(path, kPropertyListImportMaxFileSize, &archive, nullptr, 0, &tooDeep);
    if (err == kSizeErr)
        return kSizeErr;
    if (tooDeep)
        return kMalformedErr;
    if (err != noErr)
        return kParamErr;
    return setMediaFileDataFromArchiveDictionary(archive, overwriteExistingData);
}

OSStatus MediaFileWrapper::setMediaFileDataFromArchiveDictionary(const QVariant& archive, bool overwriteExistingData)
{
    if (archive.metaType().id() != QMetaType::QVariantMap)
        return kNotFoundErr;
    const QVariantMap map = archive.toMap();
    // The key is this file's clean name as the tag library reports it. Lookup is by exact,
    // case-sensitive match, so an archive made under another file name has no entry for it.
    QString cleanName = NonNull(mediaFileStringForID(kMediaFileDataIDFilenameClean));
    auto it = map.constFind(cleanName);
    if (it == map.cend())
        return kNotFoundErr;
    // The entry is passed on unchecked, since the callee refuses a value that is not a dictionary
    // with kParamErr.
    return setMediaFileDataFromDictionaryRepresentation(it.value(), overwriteExistingData);
}

OSStatus MediaFileWrapper::setMediaFileDataFromDictionaryRepresentation(const QVariant& dictionary,
                                                                        bool overwriteExistingData)
{
    if (dictionary.metaType().id() != QMetaType::QVariantMap)
        return kParamErr;
    const QVariantMap dict = dictionary.toMap();
    auto header = dict.constFind(QString::fromLatin1(kMediaFileDataExportKey));
    // A dictionary without a header is accepted; only a header that is present with another type
    // or text is refused. This happens before any tag is changed.
    if (header != dict.cend() && (header.value().metaType().id() != QMetaType::QString ||
                                  header.value().toString() != QLatin1String(kMediaFileDataExportValue)))
        return kFormatErr;

    // Strings: only string entries are used; the setter refuses missing and empty ones.
    for (size_t i = 0; i < kReadStringFieldCount; ++i) {
        // A missing key gives an invalid QVariant, whose type is not QString, so it is skipped in
        // the same way as an entry of the wrong type.
        QVariant entry = dict.value(QString::fromLatin1(kStringFields[i].key));
        if (entry.metaType().id() == QMetaType::QString)
            setMediaFileString(entry.toString(), kStringFields[i].dataID, overwriteExistingData);
    }
    // The export holds 0 for a number the source did not have: such an entry creates no field
    // (no YEAR=0 or disk 0/0) in a file that lacks it.
    for (const ExportField& field : kNumberFields) {
        auto entry = dict.constFind(QString::fromLatin1(field.key));
        if (entry == dict.cend())
            continue;
        int32_t number = 0, current = 0;
        // Skips only when the entry is 0 and the field cannot be read. An entry of 0 over an
        // existing 5 goes on to the setter, which stores 0 with overwrite and refuses without it.
        // An entry of 7 for a missing field is stored either way.
        if (IntValueOf(entry.value(), &number) && number == 0 &&
            MediaFileGetInteger(mediaFileRef_, field.dataID, &current) != noErr)
            continue;
        setMediaFileInteger(entry.value(), field.dataID, overwriteExistingData);
    }
    // Artwork changes only with overwrite, and only to an image that can be read.
    if (overwriteExistingData) {
        QVariant entry = dict.value(QString::fromLatin1(kArtworkKey));
        if (entry.metaType().id() == QMetaType::QByteArray) {
            QByteArray jpeg;
            // Bytes that fail the check or the conversion leave the current artwork as it is, and
            // the import still returns noErr.
            if (ArtworkBytes(entry.toByteArray(), &jpeg) == noErr && !jpeg.isEmpty())
                setMediaFileData(jpeg, kMediaFileDataIDArtwork);
        }
    }
    return noErr;
}

// ---- display texts ----

QString NSStringMediaFileExtensions::stringFromMediaFileRef(MediaFileRef ref, MediaFileDataID dataID)
{
    // Unlike mediaFileStringForID(), failure gives an empty string and not null, so display code
    // and the export need not handle null.
    QString empty(QLatin1String(""));
    if (!ref)
        return empty;
    char* text = nullptr;
    OSStatus err = MediaFileCopyString(ref, dataID, &text);
    if (err != noErr || !text) {
        free(text);
        return empty;
    }
    QString result = NonNull(QString::fromUtf8(text));
    free(text);
    return result;
}

QString NSStringMediaFileExtensions::stringRepresentationOfTrackNumberForMediaFile(MediaFileRef ref)
{
    int32_t track = 0, total = 0;
    if (!ref || MediaFileGetInteger(ref, kMediaFileDataIDTrackNumber, &track) != noErr || track <= 0)
        return QString(QLatin1String(""));
    // The total is shown only when it can be read and is above 0; otherwise the track number
    // stands alone.
    if (MediaFileGetInteger(ref, kMediaFileDataIDTotalTracks, &total) == noErr && total > 0)
        return QStringLiteral("%1 / %2").arg(track).arg(total);
    return QString::number(track);
}

QString NSStringMediaFileExtensions::stringRepresentationOfTimeForMediaFile(MediaFileRef ref)
{
    int32_t seconds = 0;
    if (!ref || MediaFileGetInteger(ref, kMediaFileDataIDPlayTime, &seconds) != noErr)
        return QString(QLatin1String(""));
    char text[32];
    // Seconds are padded to two digits and minutes are not split into hours: 245 gives "4:05" and
    // 3725 gives "62:05".
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return QString::fromLatin1(text);
}

QString GetNSStringFromMediaFileForDataID(MediaFileDataID dataID, MediaFileRef ref)
{
    return NSStringMediaFileExtensions::stringFromMediaFileRef(ref, dataID);
}

QVariant GetNSNumberFromMediaFileForDataID(MediaFileDataID dataID, MediaFileRef ref)
{
    int32_t value = 0;
    // Negative values are reported as 0 as well, so a caller cannot tell them from an absent
    // field.
    if (!ref || MediaFileGetInteger(ref, dataID, &value) != noErr || value <= 0)
        value = 0;
    return QVariant(static_cast<int>(value));
}

// ---- names ----

OSStatus ModifyArticlesForMediaFileRef(MediaFileRef ref, MediaFileDataID dataID, uint32_t action)
{
    if (action == kMediaFileArticlesNone)
        return noErr;
    char* text = nullptr;
    OSStatus err = MediaFileCopyString(ref, dataID, &text);
    if (err != noErr) {
        free(text);
        return err;
    }
    if (!text)
        return noErr;
    // Creation fails when the text is not valid UTF-8. The value is then left untouched and the
    // call counts as done.
    CFStringRef original = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    free(text);
    if (!original)
        return noErr;
    // The article functions edit in place and need a mutable copy. The capacity of 0 sets no
    // length limit, so text can be inserted later.
    CFMutableStringRef string = CFStringCreateMutableCopy(nullptr, 0, original);
    if (!string) {
        CFRelease(original);
        return noErr;
    }

    switch (action) {
    case kMediaFileArticlesMoveEndingToFront: {
        CFStringRef article = nullptr;
        // The article is copied out before it is removed from the string, because afterwards it
        // could not be recovered. Finding none is not an error: the function returns early and
        // does not rewrite the value.
        err = CFStringCopyEndingArticle(string, &article);
        if (err == kNotFoundErr || (err == noErr && !article)) {
            CFRelease(string);
            CFRelease(original);
            return noErr;
        }
        if (err == noErr) {
            err = CFStringRemoveArticles(string);
            if (err == noErr) {
                // Both inserts go to position 0, so the space goes first and the article lands in
                // front of it. "Beatles, The" is cut to "Beatles", becomes " Beatles" and then
                // "The Beatles".
                CFStringInsert(string, 0, CFSTR(" "));
                CFStringInsert(string, 0, article);
            }
        }
        if (article)
            CFRelease(article);
        break;
    }
    case kMediaFileArticlesRearrange:
        err = CFStringRearrangeArticle(string);
        break;
    case kMediaFileArticlesRemove:
        err = CFStringRemoveArticles(string);
        break;
    // An unknown action changes nothing in the string, which is then written back as it was.
    default:
        break;
    }

    if (err == noErr) {
        CFIndex length = CFStringGetLength(string);
        // The maximum size does not count the terminating null, so the extra bytes make room for
        // it.
        CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 2;
        char* buffer = static_cast<char*>(malloc(static_cast<size_t>(size)));
        if (!buffer) {
            err = kNoMemoryErr;
        } else {
            if (CFStringGetCString(string, buffer, size, kCFStringEncodingUTF8))
                err = MediaFileSetString(ref, dataID, buffer);
            else
                err = kFormatErr;
            free(buffer);
        }
    }
    CFRelease(string);
    CFRelease(original);
    return err;
}

// Each step works on the result of the one before. With underscores, the Mac rule and slashToDash
// on, "A/B: C" becomes "A/B:_C", then "A/B-_C", then "A-B-_C". Stripping comes first, so it does
// not see characters put in by later steps.
QString ModifyStringWithOptions(const QString& name, bool spacesToUnderscores, bool rearrangeArticle, bool strip,
                                const QString& stripSet, bool slashToDash, uint32_t compatibilityType)
{
    if (name.isNull())
        return QString();
    QString result = name;
    if (strip && !stripSet.isEmpty()) {
        QString kept;
        kept.reserve(result.size());
        for (QChar c : result)
            if (!stripSet.contains(c))
                kept.append(c);
        result = kept;
    }
    if (spacesToUnderscores)
        result.replace(QLatin1Char(' '), QLatin1Char('_'));
    // The Core Foundation round trip is made only for the rules that need it. If the string cannot
    // be created, the result so far is kept and these rules are skipped.
    if (rearrangeArticle || compatibilityType == kFilenameCompatibilityWindows ||
        compatibilityType == kFilenameCompatibilityISO9660) {
        CFMutableStringRef string = CFStringCreateMutableWithQString(result);
        if (string) {
            if (rearrangeArticle)
                CFStringRearrangeArticle(string);
            if (compatibilityType == kFilenameCompatibilityISO9660)
                CFStringRestrictFilenameToISO9600(string, 0);
            else if (compatibilityType == kFilenameCompatibilityWindows)
                CFStringRestrictFilenameToWindows(string, 0);
            result = QStringFromCFString(string);
            CFRelease(string);
        }
    }
    // The Mac type has the value 0, so a caller that passes 0 gets this replacement and not an
    // unchanged name.
    if (compatibilityType == kFilenameCompatibilityMac)
        result.replace(QLatin1Char(':'), QLatin1Char('-'));
    // Comes last so that it also covers a slash still present after the compatibility rules.
    if (slashToDash)
        result.replace(QLatin1Char('/'), QLatin1Char('-'));
    return NonNull(result);
}
