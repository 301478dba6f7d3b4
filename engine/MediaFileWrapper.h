// MediaFileWrapper: the object form of one open media file. It owns a MediaFileRef (closed when
// the wrapper dies) and offers typed reading and writing by data ID with an optional rule against
// overwriting existing values, artwork import from an image or an image file, the artwork written
// out as an image file, and the tag-data export: a property-list dictionary of the file's tags,
// saved beside the media file (same name, extension "plist") and applied to another file, also out
// of a per-folder archive keyed by clean file names.
//
// Beside it: display texts of a MediaFileRef (NSStringMediaFileExtensions) and plain functions for
// names (article handling of a data ID, name clean-up by options) and artwork encoding.
//
// Changes made through the setters stay in memory until update() writes them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>

#include "tags/MediaFile.h"
#include "utility/plat/Status.h"

class QImage;

// Header entries of the tag-data export (and, for the version, of the tool-preferences export).
inline constexpr char kMediaFileDataExportKey[] = "kMediaFileDataExportKey";
inline constexpr char kMediaFileDataExportValue[] = "KORVANE MEDIA FILE DATA EXPORT";
inline constexpr char kKorvaneVersionKey[] = "kKorvaneVersionKey";

// The version string written under kKorvaneVersionKey: the program's own version.
QString GetKorvaneVersionString();

// Image file types of GetNSDataFromArtworkImage.
enum BitmapImageFileType : uint32_t {
    kBitmapImageFileTypeTIFF = 0,
    kBitmapImageFileTypeBMP = 1,
    kBitmapImageFileTypeGIF = 2,
    kBitmapImageFileTypeJPEG = 3,
    kBitmapImageFileTypePNG = 4,
};

// Actions of ModifyArticlesForMediaFileRef.
enum : uint32_t {
    kMediaFileArticlesNone = 0,
    kMediaFileArticlesMoveEndingToFront = 1, // "Beatles, The" -> "The Beatles"
    kMediaFileArticlesRearrange = 2,         // "The Beatles" -> "Beatles, The"
    kMediaFileArticlesRemove = 3,            // "The Beatles" -> "Beatles"
};

// Name rules of ModifyStringWithOptions (the tool settings' filename compatibility type).
enum : uint32_t {
    kFilenameCompatibilityMac = 0,
    kFilenameCompatibilityWindows = 1,
    kFilenameCompatibilityISO9660 = 2,
};

class MediaFileWrapper
{
  public:
    // A wrapper of any supported media file, or nullptr; the status goes to *error (may be NULL).
    static std::shared_ptr<MediaFileWrapper> mediaFileWithFileAtPath(const QString& path, bool readMPEGInfo,
                                                                     OSStatus* error);
    // The same, only audio media files accepted.
    static std::shared_ptr<MediaFileWrapper> audioMediaFileWithFileAtPath(const QString& path, bool readMPEGInfo,
                                                                          OSStatus* error);
    // kParamErr for an empty (nil) path; otherwise opens the file, untagged files allowed, audio
    // only when asked, the MPEG audio scan skipped unless asked. nullptr unless it opened.
    static std::shared_ptr<MediaFileWrapper> initWithFileAtPath(const QString& path, bool audioFilesOnly,
                                                                bool readMPEGInfo, OSStatus* error);

    virtual ~MediaFileWrapper();
    virtual QString className() const { return QStringLiteral("MediaFileWrapper"); }

    MediaFileWrapper(const MediaFileWrapper&) = delete;
    MediaFileWrapper& operator=(const MediaFileWrapper&) = delete;

    // The path as UTF-8 text owned by the reference (NULL when it has none), and as a string.
    const char* path() const;
    QString pathString() const;
    MediaFileType type() const;
    // The owned reference; the caller must not close it.
    MediaFileRef mediaFileRef() const { return mediaFileRef_; }

    void setUpdateiTunesOnSave(bool refresh) { refreshiTunesOnSave_ = refresh; }
    bool updateiTunesOnSave() const { return refreshiTunesOnSave_; }
    // Writes the changes with the given update options; returns MediaFileUpdate's status.
    OSStatus update(uint32_t options);
    // The status of the last update (0 before the first), for a caller that learns only that a
    // save failed: kMismatchErr when another program changed the file after it was read.
    OSStatus lastUpdateStatus() const { return lastUpdateStatus_; }

    // ---- typed data ----

    // `value` is a number or a string holding one. kParamErr without a value; without overwrite,
    // kParamErr when the field's current integer is not 0.
    OSStatus setMediaFileInteger(const QVariant& value, MediaFileDataID dataID, bool overwriteExistingData);
    // kParamErr for a null or empty string; without overwrite, kParamErr when the field already
    // holds a non-empty string.
    OSStatus setMediaFileString(const QString& string, MediaFileDataID dataID, bool overwriteExistingData);
    // The string value; a null QString when absent or unreadable.
    QString mediaFileStringForID(MediaFileDataID dataID) const;
    // Stores the bytes; empty data removes the value.
    OSStatus setMediaFileData(const QByteArray& data, MediaFileDataID dataID);
    // The bytes; a null QByteArray when absent, unreadable or empty.
    QByteArray mediaFileDataForID(MediaFileDataID dataID) const;

    // ---- artwork ----

    // A null image: with deleteExisting the value is removed (that status), else 0. Otherwise the
    // image is stored as JPEG (quality 100).
    // Defined in engine_images (engine/images/ArtworkImages.h): a caller links that library.
    OSStatus setMediaFileArtworkImage(const QImage& image, MediaFileDataID dataID, bool deleteExistingIfCantOpenImage);
    // Reads an image file: JPEG bytes are stored as they are, any other image is stored as JPEG.
    // An unreadable image (fnfErr, ioErr, kSizeErr above 64 MiB, kFormatErr for no image): the
    // value stays, or is removed with deleteExisting, and the read failure is returned. An empty
    // path: 0 and the value stays, or with deleteExisting the status of removing it.
    OSStatus setMediaFileArtworkFromImageFile(const QString& imagePath, MediaFileDataID dataID,
                                              bool deleteExistingIfCantOpenImage);
    // Writes the artwork (data ID 100) as it is stored to a file at `path` (an existing file is
    // replaced): kPathErr for an empty path, the tag library's status when reading fails, kValueErr
    // when there is no artwork, kIntegrityErr when the bytes are no image, else 0.
    OSStatus createSeparateArtworkFileForMediaFileAtFullPath(const QString& path);
    // folder/name when the artwork was written there; a null QString otherwise.
    QString createTempFileOfArtworkAtFolderPath(const QString& folderPath, const QString& name);

    // ---- tag-data export ----

    // The export dictionary (header, version, every string and number key, the artwork when asked
    // for and present); empty when none can be made.
    QVariantMap getDictionaryRepresentation(bool withArtwork) const;
    // The keys of the export in the order the writer adds them (artwork last).
    static QStringList dataExportKeyOrder();
    // Saves the export beside the media file, at dictionaryRepresentationPath().
    OSStatus saveDictionaryRepresentation(bool overwrite, bool saveArtwork);
    // The path of that export: the media file's with its extension replaced by "plist"; empty
    // without a path.
    QString dictionaryRepresentationPath() const;
    // "~" expanded (kPathErr when that fails); kPathErr for an existing folder; kAlreadyExistsErr
    // for an existing file without overwrite; kExecutionStateErr when no dictionary is made; else
    // the dictionary written atomically as a property list.
    OSStatus saveDictionaryRepresentationToFile(const QString& path, bool overwriteIfExists, bool saveArtwork);

    // Reads an export from a property-list file (kParamErr when unreadable or a symbolic link,
    // kSizeErr when the file is implausibly large, kMalformedErr when it nests too deep) and
    // applies it. For a file that could not be read (kParamErr), outReadStatus (may be NULL) takes the
    // read's own status (fnfErr for none there, kMalformedErr for one that is no property list of
    // a dictionary, ELOOP for a link, another system number) and outReadError the system's number
    // of a read that failed, or ended before the file's size (PropertyListReadFile); both 0
    // otherwise.
    OSStatus setMediaFileDataFromDictionaryRepresentationAtPath(const QString& path, bool overwriteExistingData,
                                                                OSStatus* outReadStatus = nullptr,
                                                                int* outReadError = nullptr);
    // Reads an archive (a dictionary of exports keyed by clean file names) and applies the entry
    // of this file; the statuses of a file that cannot be read are those above (a link is
    // followed here).
    OSStatus setMediaFileDataFromArchiveAtPath(const QString& path, bool overwriteExistingData);
    // kNotFoundErr when the archive has no entry for this file's clean name.
    OSStatus setMediaFileDataFromArchiveDictionary(const QVariant& archive, bool overwriteExistingData);
    // Applies an export to the tags in memory: kParamErr for no dictionary, kFormatErr for a
    // foreign header; per-field results are not collected. Artwork changes only with overwrite.
    OSStatus setMediaFileDataFromDictionaryRepresentation(const QVariant& dictionary, bool overwriteExistingData);

  protected:
    explicit MediaFileWrapper(MediaFileRef ref) : mediaFileRef_(ref) {}

  private:
    MediaFileRef mediaFileRef_ = nullptr;
    bool refreshiTunesOnSave_ = false;
    OSStatus lastUpdateStatus_ = noErr;
};

// Display texts of a MediaFileRef.
class NSStringMediaFileExtensions
{
  public:
    // The string value; "" when absent or unreadable.
    static QString stringFromMediaFileRef(MediaFileRef ref, MediaFileDataID dataID);
    // "3 / 12", "3" without a total, "" without a track number.
    static QString stringRepresentationOfTrackNumberForMediaFile(MediaFileRef ref);
    // The duration as "m:ss"; "" for no reference or an unreadable duration.
    static QString stringRepresentationOfTimeForMediaFile(MediaFileRef ref);
};

// As NSStringMediaFileExtensions::stringFromMediaFileRef; never null.
QString GetNSStringFromMediaFileForDataID(MediaFileDataID dataID, MediaFileRef ref);
// An int number holding the value when it is readable and above 0, else 0.
QVariant GetNSNumberFromMediaFileForDataID(MediaFileDataID dataID, MediaFileRef ref);

// Rewrites the string value of a data ID by an article action (kMediaFileArticles...), in memory.
OSStatus ModifyArticlesForMediaFileRef(MediaFileRef ref, MediaFileDataID dataID, uint32_t action);

// Name clean-up, in this order: strip the characters of `stripSet`, spaces to underscores, a
// leading article to the end, the compatibility rules (kFilenameCompatibility...: Mac turns ":"
// into "-"), "/" to "-". A null QString for a null name.
QString ModifyStringWithOptions(const QString& name, bool spacesToUnderscores, bool rearrangeArticle, bool strip,
                                const QString& stripSet, bool slashToDash, uint32_t compatibilityType);

// The image encoded in the given file type (JPEG at quality 100); empty data for a null image,
// a null QByteArray when it cannot be encoded. Defined in engine_images, as the artwork-image
// methods above; the artwork functions that take image bytes decode them through
// engine/ArtworkCodec.h, which needs ArtworkImagesInstall() to convert images to JPEG.
QByteArray GetNSDataFromArtworkImage(const QImage& image, BitmapImageFileType fileType);
