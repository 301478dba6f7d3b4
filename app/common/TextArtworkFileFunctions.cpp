/*
 * Carries texts, artwork and options between the application's controls and the media file
 * interface. Texts pass through string rules, artwork is decoded into a view or encoded as JPEG
 * for storing, pop-up choices become option bits, and an expression is expanded from a record
 * filled for one file. Buffers handed out by the media file calls are freed here. State is kept
 * only for the artwork search and the file opener: their hooks are set ahead of use, each group
 * under its own mutex, and without a hook the search does nothing while opening falls back to the
 * desktop.
 */
#include "app/common/TextArtworkFileFunctions.h"

#include "desktop/ImageView.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/TemporaryFiles.h"
#include "engine/CFStringBridge.h"
#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"
#include "engine/StatusNames.h"
#include "engine/StringRules.h"
#include "engine/UserDefaults.h"
#include "tags/MediaFileExpression.h"
#include "utility/FileRefs.h"
#include "utility/Numbers.h"
#include "utility/UniqueNames.h"
#include "utility/plat/Files.h"

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QImageReader>
#include <QMetaObject>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Runs a string rule over a mutable copy of the text; the rule's status goes to *outStatus.
QString ApplyRule(const QString& text, const std::function<OSStatus(CFMutableStringRef)>& rule, OSStatus* outStatus)
{
    CFMutableStringRef mutableString = CFStringCreateMutableWithQString(text);
    if (!mutableString) {
        // The text comes back unchanged here, so only the status tells this case from a rule that
        // had nothing to change.
        if (outStatus)
            *outStatus = kNoMemoryErr;
        return text;
    }
    const OSStatus err = rule(mutableString);
    QString result = QStringFromCFString(mutableString);
    CFRelease(mutableString);
    if (outStatus)
        *outStatus = err;
    return result;
}

// Case changes shared by the function and the pop-up; false for a type neither knows.
bool ChangeCase(QString* text, int caseType, bool popUpTable, OSStatus* outStatus)
{
    std::function<OSStatus(CFMutableStringRef)> rule;
    auto smart = [](uint32_t bits) {
        return [bits](CFMutableStringRef s) { return CFStringSmartCapitalize(s, bits); };
    };
    switch (caseType) {
    case 0:
        rule = [](CFMutableStringRef s) { return CFStringChangeCase(s, kCFStringChangeCaseUpper, 0); };
        break;
    case 1:
        rule = [](CFMutableStringRef s) { return CFStringChangeCase(s, kCFStringChangeCaseLower, 0); };
        break;
    case 2:
        rule = smart(0);
        break;
    case 3:
        rule = smart(1);
        break;
    case 4:
        rule = [](CFMutableStringRef s) { return CFStringChangeCase(s, kCFStringChangeCaseFirstUpper, 0); };
        break;
    case 5:
        rule = [](CFMutableStringRef s) { return CFStringChangeCase(s, kCFStringChangeCaseSentence, 0); };
        break;
    case 6:
        // The two tables part here: type 6 smart-capitalizes with bits 3 for the pop-up but bits 2
        // for the function, which has bits 3 as type 7. The pop-up has no type 7.
        rule = smart(popUpTable ? 3 : 2);
        break;
    case 7:
        if (popUpTable)
            return false;
        rule = smart(3);
        break;
    default:
        return false;
    }
    OSStatus err = noErr;
    const QString changed = ApplyRule(*text, rule, &err);
    // Replaced only on success, so a failed rule leaves the caller's string as it was even when
    // the working copy was partly changed.
    if (err == noErr)
        *text = changed;
    if (outStatus)
        *outStatus = err;
    return true;
}

} // namespace

// ---- text ----

QString StringWithRearrangedArticle(const QString& string)
{
    if (string.isNull())
        return {};
    OSStatus err = noErr;
    const QString result = ApplyRule(string, CFStringRearrangeArticle, &err);
    return err == noErr ? result : QString();
}

QString StringWithChangedCase(const char* utf8Text, int caseType)
{
    if (!utf8Text)
        return {};
    QString text = QString::fromUtf8(utf8Text);
    ChangeCase(&text, caseType, false, nullptr);
    return text;
}

QString StringWithAcceptableFilenameExtensions()
{
    char* list = nullptr;
    if (MediaFileCopyAcceptableFilenameExtensionList(&list) != noErr || !list) {
        free(list);
        return {};
    }
    QString text = QString::fromUtf8(list);
    free(list);
    return text;
}

// Item 0 trims the start, 1 the end and 2 both; inner spaces stay. With item 2, "  a b " loses two
// characters in front and one behind and becomes "a b". A text of spaces alone is emptied by the
// first loop, and the second then stops at 0. A pop-up without a selection gives -1 and is refused
// with the string untouched.
OSStatus ApplyTrimPopUpToString(QComboBox* popUp, QString* string)
{
    if (!popUp || !string)
        return kParamErr;
    const int item = popUp->currentIndex();
    if (item < 0 || item > 2)
        return kParamErr;
    if (item == 0 || item == 2) {
        qsizetype start = 0;
        while (start < string->size() && string->at(start).isSpace())
            ++start;
        string->remove(0, start);
    }
    if (item == 1 || item == 2) {
        qsizetype end = string->size();
        while (end > 0 && string->at(end - 1).isSpace())
            --end;
        string->truncate(end);
    }
    return noErr;
}

OSStatus ApplyChangeCasePopUpToString(QComboBox* popUp, QString* string)
{
    if (!popUp || !string)
        return kParamErr;
    OSStatus err = noErr;
    if (!ChangeCase(string, popUp->currentIndex(), true, &err))
        return kParamErr;
    return err;
}

// ---- artwork ----

OSStatus LoadImageViewFromMediaFileArtwork(MediaFileRef file, MediaFileDataID dataID, ImageView* view,
                                           uint32_t* outByteCount, QSize* outImageSize)
{
    if (outByteCount)
        *outByteCount = 0;
    if (outImageSize)
        *outImageSize = QSize(0, 0);
    if (!file || (dataID != kMediaFileDataIDArtwork && dataID != kMediaFileDataIDArtworkBack &&
                  dataID != kMediaFileDataIDArtworkMisc))
        return kParamErr;
    void* data = nullptr;
    uint32_t length = 0;
    const OSStatus err = MediaFileCopyData(file, dataID, &data, &length);
    if (err != noErr) {
        free(data);
        return err;
    }
    // Set before decoding: artwork that is stored but cannot be decoded returns kValueErr with its
    // real length, while a file without data reports 0.
    if (outByteCount)
        *outByteCount = data ? length : 0;
    if (!data || length == 0) {
        free(data);
        return kValueErr;
    }
    QImage image;
    const bool made = image.loadFromData(static_cast<const uchar*>(data), static_cast<int>(length));
    free(data);
    if (!made || image.isNull())
        return kValueErr;
    // The view changes only here, so a failed load keeps the picture it showed. A null view lets a
    // caller ask for the sizes alone.
    if (view)
        view->setImage(image);
    if (outImageSize)
        *outImageSize = image.size();
    return noErr;
}

// Paints the image onto a fresh canvas of the same pixel size, so the result has one known format,
// premultiplied 32-bit ARGB, whatever the source had. The fill is needed because a new QImage
// holds undefined pixels, which would show through the transparent parts of the picture.
QImage RedrawImage(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage redrawn(image.size(), QImage::Format_ARGB32_Premultiplied);
    redrawn.fill(Qt::transparent);
    QPainter painter(&redrawn);
    painter.drawImage(0, 0, image);
    painter.end();
    return redrawn;
}

QByteArray JPEGDataFromImage(const QImage& image, BitmapImageFileType fileType)
{
    return GetNSDataFromArtworkImage(image, fileType);
}

QByteArray JPEGDataFromImageView(const ImageView* view, BitmapImageFileType fileType)
{
    return JPEGDataFromImage(view ? view->image() : QImage(), fileType);
}

// Makes the file's artwork follow the view: a view without a picture stores a null buffer of
// length 0, and a picture is stored as JPEG. The view is tested before the file, so a missing view
// is noErr even when there is no file.
OSStatus SaveImageViewArtworkToMediaFile(MediaFileRef file, MediaFileDataID dataID, const ImageView* view)
{
    if (!view)
        return noErr;
    if (!file)
        return kParamErr;
    if (!view->hasImage())
        return MediaFileSetData(file, dataID, nullptr, 0);
    const QByteArray jpeg = JPEGDataFromImageView(view, kBitmapImageFileTypeJPEG);
    // An image that cannot be encoded must not cost the file its artwork.
    if (jpeg.isEmpty())
        return kValueErr;
    return MediaFileSetData(file, dataID, jpeg.constData(), static_cast<uint32_t>(jpeg.size()));
}

OSStatus SaveImageFileArtworkToMediaFile(MediaFileRef file, MediaFileDataID dataID, const QString& imagePath,
                                         bool removeWhenUnreadable, int* outReadError)
{
    if (outReadError)
        *outReadError = 0;
    if (!file || imagePath.isEmpty())
        return noErr;
    // Decoded from the whole file's bytes: a decoder that met a failed read could give part of the
    // picture. A file whose read failed stores nothing and removes nothing: its status is returned.
    SmallFileRead read = ReadSmallFile(imagePath, kPictureFileReadLimit);
    if (read.failed()) {
        if (outReadError)
            *outReadError = read.error;
        return ReadFailureStatus(read.error);
    }
    QImage image;
    if (read.read()) {
        QBuffer buffer(&read.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The stored orientation is not applied, so the pixels are encoded as they lie in the
        // file.
        reader.setAutoTransform(false);
        image = reader.read();
    }
    QByteArray jpeg;
    if (!image.isNull())
        jpeg = JPEGDataFromImage(image, kBitmapImageFileTypeJPEG);
    // Covers a file that gave no picture and a picture that could not be encoded. The flag chooses
    // between clearing the artwork and leaving it with noErr, so noErr does not prove that a
    // picture was stored.
    if (jpeg.isEmpty())
        return removeWhenUnreadable ? MediaFileSetData(file, dataID, nullptr, 0) : noErr;
    return MediaFileSetData(file, dataID, jpeg.constData(), static_cast<uint32_t>(jpeg.size()));
}

// ---- the cover-art search ----

namespace
{

// Guards the three objects below. The window opener is copied out and called after unlocking, but
// the factory runs with the lock held, so it must not call the two setters or begin a search
// itself: one thread cannot lock a std::mutex twice.
std::mutex gSearchMutex;
std::function<std::shared_ptr<ArtworkSearchSheet>()> gSheetFactory;
std::function<void(QObject*)> gWindowOpener;
// Made by the factory at the first search that needs it, then shared by later searches until
// another factory is set.
std::shared_ptr<ArtworkSearchSheet> gSheet;

} // namespace

void SetArtworkSearchSheetFactory(std::function<std::shared_ptr<ArtworkSearchSheet>()> factory)
{
    std::lock_guard<std::mutex> lock(gSearchMutex);
    gSheetFactory = std::move(factory);
    gSheet.reset(); // the next search uses a sheet of the new factory
}

void SetArtworkSearchWindowOpener(std::function<void(QObject* sender)> opener)
{
    std::lock_guard<std::mutex> lock(gSearchMutex);
    gWindowOpener = std::move(opener);
}

// Puts a space in only when both sides have text: "A" and "B" give "A B", while an empty first
// text gives "B" without a leading space. A null first text counts as empty, so the result is not
// null.
QString ArtworkSearchString(const QString& first, const QString& second)
{
    QString search = first.isNull() ? QStringLiteral("") : first;
    if (!second.isEmpty()) {
        if (!search.isEmpty())
            search += QLatin1Char(' ');
        search += second;
    }
    return search;
}

namespace
{

// The search window for two null texts; otherwise `begin` on the shared sheet, then its search
// unless searches in sheets do not start by themselves.
void BeginSharedArtworkSearch(QObject* sender, const QString& firstText, const QString& secondText,
                              const std::function<void(ArtworkSearchSheet& sheet, const QString& words)>& begin)
{
    // Only null counts as no text here: two texts that are empty but not null still go to the
    // sheet, with empty search words.
    if (firstText.isNull() && secondText.isNull()) {
        std::function<void(QObject*)> opener;
        {
            std::lock_guard<std::mutex> lock(gSearchMutex);
            opener = gWindowOpener;
        }
        if (opener)
            opener(sender);
        return;
    }
    std::shared_ptr<ArtworkSearchSheet> sheet;
    {
        std::lock_guard<std::mutex> lock(gSearchMutex);
        if (!gSheet && gSheetFactory)
            gSheet = gSheetFactory();
        // The copied pointer keeps the sheet alive for this call even if another thread sets a new
        // factory meanwhile.
        sheet = gSheet;
    }
    if (!sheet)
        return;
    begin(*sheet, ArtworkSearchString(firstText, secondText));
    if (NSUserDefaultsExtensions::boolForKeyWithDefault(QString::fromLatin1(kAutoStartSearchesInSheetsKey), true))
        sheet->startSearch();
}

} // namespace

void BeginArtworkSearchSheet(QWidget* window, QObject* modalDelegate, const char* didEndSelector,
                             const QString& firstText, const QString& secondText)
{
    BeginSharedArtworkSearch(modalDelegate, firstText, secondText, [&](ArtworkSearchSheet& sheet, const QString& words) {
        sheet.beginSheetModalForWindow(window, words, modalDelegate, didEndSelector);
    });
}

void BeginArtworkSearchSheetWithHandler(QWidget* window, QObject* context, ArtworkSearchDidEndHandler didEnd,
                                        const QString& firstText, const QString& secondText)
{
    BeginSharedArtworkSearch(context, firstText, secondText, [&](ArtworkSearchSheet& sheet, const QString& words) {
        // The handler may be moved out because the shared routine calls this lambda at most once.
        sheet.beginSheetModalForWindowWithHandler(window, words, context, std::move(didEnd));
    });
}

// ---- files ----

namespace
{

// The per-user temporary folder of the volume that holds kTempFilesVolumeKey's path (unset:
// TMPDIR's), made when `create`; empty when there is none.
std::string PerUserTemporaryFolder(bool create)
{
    const QString volumePath = NSUserDefaultsExtensions::stringForKey(QString::fromLatin1(kTempFilesVolumeKey));
    return NativePathBytes(::PerUserTemporaryFolder(volumePath, create)).toStdString();
}

constexpr char kTempFilesFolderName[] = "Korvane";

} // namespace

QString CreateTempFilesFolder()
{
    const std::string parent = PerUserTemporaryFolder(true);
    if (parent.empty())
        return {};
    return MakePrivateSubfolder(PathFromNativeBytes(QByteArray::fromStdString(parent)),
                                QString::fromLatin1(kTempFilesFolderName));
}

// A null folder means the default one, looked up without creating its parent; a folder that is
// empty but not null removes nothing. The whole tree goes, and a failure stays in the error code
// without being reported.
void RemoveTempFilesFolder(const QString& folder)
{
    std::string path;
    if (folder.isNull()) {
        const std::string parent = PerUserTemporaryFolder(false);
        // Without this return the path would become "/Korvane", at the root of the file system.
        if (parent.empty())
            return;
        path = parent + "/" + kTempFilesFolderName;
    } else {
        path = NativePathBytes(folder).toStdString();
    }
    if (path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// A folder answers with how many of its listed names are audio files, a file with the total its
// own tag states: a file tagged 12 gives 12 even when it lies alone in its folder. A file that
// cannot be opened and a total that cannot be read both give 0.
int GetTotalTracksForPath(const QString& path)
{
    if (path.isEmpty())
        return 0;
    const QByteArray utf8 = NativePathBytes(path);
    struct stat st {
    };
    if (stat(utf8.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        int count = 0;
        for (const QByteArray& name : FolderNameBytes(path)) {
            const QByteArray child = utf8 + '/' + name;
            if (IsAudioMediaFile(child.constData()))
                ++count;
        }
        return count;
    }
    MediaFileRef file = nullptr;
    if (MediaFileOpen(utf8.constData(), &file) != noErr || !file)
        return 0;
    int32_t total = 0;
    if (MediaFileGetInteger(file, kMediaFileDataIDTotalTracks, &total) != noErr)
        total = 0;
    MediaFileClose(file);
    return total;
}

// ---- update options ----

void SelectMediaFileUpdateOptionsInPopUps(uint32_t options, QComboBox* id3v1PopUp, QComboBox* id3v2PopUp)
{
    // In both chains the first matching bit wins: with the bits for ID3v2.2 and ID3v2.4 set
    // together, the second pop-up shows item 1. No matching bit shows item 0. The item numbers
    // must stay in step with GetMediaFileUpdateOptionsFromPopUps, which turns them back into bits.
    if (id3v1PopUp)
        id3v1PopUp->setCurrentIndex((options & kMediaFileUpdateID3v1) ? 1 : (options & kMediaFileUpdateID3v11) ? 2 : 0);
    if (id3v2PopUp)
        id3v2PopUp->setCurrentIndex((options & kMediaFileUpdateID3v22)   ? 1
                                    : (options & kMediaFileUpdateID3v23) ? 2
                                    : (options & kMediaFileUpdateID3v24) ? 3
                                                                         : 0);
}

// Bits are only added to baseOptions, never taken away: with item 0 or a null pop-up, a tag kind
// already in baseOptions stays. Item 2 in both pop-ups adds ID3v1.1 and ID3v2.3.
uint32_t GetMediaFileUpdateOptionsFromPopUps(QComboBox* id3v1PopUp, QComboBox* id3v2PopUp, uint32_t baseOptions)
{
    uint32_t options = baseOptions;
    if (id3v1PopUp) {
        switch (id3v1PopUp->currentIndex()) {
        case 1:
            options |= kMediaFileUpdateID3v1;
            break;
        case 2:
            options |= kMediaFileUpdateID3v11;
            break;
        default:
            break;
        }
    }
    if (id3v2PopUp) {
        switch (id3v2PopUp->currentIndex()) {
        case 1:
            options |= kMediaFileUpdateID3v22;
            break;
        case 2:
            options |= kMediaFileUpdateID3v23;
            break;
        case 3:
            options |= kMediaFileUpdateID3v24;
            break;
        default:
            break;
        }
    }
    return options;
}

uint32_t GetMediaFileUpdateOptions(QComboBox* id3v1PopUp, QComboBox* id3v2PopUp, uint32_t baseOptions)
{
    uint32_t options = baseOptions;
    // One pop-up is enough to take the other branch, where the preferred version is not consulted;
    // pop-ups showing item 0 then add no tag kind.
    if (!id3v1PopUp && !id3v2PopUp) {
        // A tag kind the caller chose stands; the preferred version fills in only when none is named.
        constexpr uint32_t kTagKinds = kMediaFileUpdateID3v1 | kMediaFileUpdateID3v11 | kMediaFileUpdateID3v22 |
                                       kMediaFileUpdateID3v23 | kMediaFileUpdateID3v24;
        if (!(options & kTagKinds)) {
            options |= static_cast<uint32_t>(NSUserDefaultsExtensions::integerForKeyWithDefault(
                QString::fromLatin1(kDefaultID3TagVersionStringKey), kMediaFileUpdateID3v24));
        }
    } else {
        options = GetMediaFileUpdateOptionsFromPopUps(id3v1PopUp, id3v2PopUp, baseOptions);
    }
    // Stands after both branches so that the preference holds with and without pop-ups. It can
    // only add the bit: a caller's own kMediaFileUpdateKeepDates stays when the preference is off.
    if (NSUserDefaultsExtensions::boolForKey(QString::fromLatin1(kDontChangeFileModificationDatesKey)))
        options |= kMediaFileUpdateKeepDates;
    return options;
}

// ---- display texts ----

QString StringForMPEGChannelMode(MediaFileRef file)
{
    int32_t mode = 0;
    // An unreadable value gives an empty text, while a value that was read but lies outside 0 to 3
    // gets the unknown label.
    if (!file || MediaFileGetInteger(file, kMediaFileDataIDChannels, &mode) != noErr)
        return QStringLiteral("");
    switch (mode) {
    case 0:
        return LocalizedString("kStereoKey");
    case 1:
        return LocalizedString("kJointStereoKey");
    case 2:
        return LocalizedString("kDualChannelKey");
    case 3:
        return LocalizedString("kMonoKey");
    default:
        return LocalizedString("kUnknownKey");
    }
}

int64_t GetMediaFileSize(MediaFileRef file)
{
    const char* path = file ? MediaFileGetPath(file) : nullptr;
    struct stat st {
    };
    if (!path || stat(path, &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_size);
}

namespace
{

QString FormattedSize(int64_t size)
{
    char buffer[32];
    SizeToFormattedString(static_cast<uint64_t>(size), buffer);
    return QString::fromUtf8(buffer);
}

} // namespace

QString FileSizeStringForMediaFile(MediaFileRef file)
{
    // GetMediaFileSize gives 0 both for an empty file and for one it cannot reach, so either shows
    // as "-".
    const int64_t size = file ? GetMediaFileSize(file) : 0;
    return size > 0 ? FormattedSize(size) : QStringLiteral("-");
}

QString MetaDataSizeStringForMediaFile(MediaFileRef file)
{
    int32_t size = 0;
    if (!file || MediaFileGetInteger(file, kMediaFileDataIDMetaDataSize, &size) != noErr)
        size = 0;
    return size > 0 ? FormattedSize(size) : QStringLiteral("-");
}

QString DurationStringForMediaFile(MediaFileRef file)
{
    int32_t seconds = 0;
    if (!file || MediaFileGetInteger(file, kMediaFileDataIDPlayTime, &seconds) != noErr || seconds < 0)
        return QStringLiteral("");
    char buffer[32];
    // Minutes are not carried into hours: 65 seconds give "1:05" and 3725 give "62:05".
    snprintf(buffer, sizeof buffer, "%d:%02d", seconds / 60, seconds % 60);
    return QString::fromLatin1(buffer);
}

// ---- expressions ----

namespace
{

// Replaces a field the record owns by a copy of the text.
void SetOwnedField(const char** field, const std::string& text)
{
    // The field must be null or hold malloc memory, since whatever it points to goes to free; a
    // literal or a borrowed pointer must not be replaced this way.
    free(const_cast<char*>(*field));
    *field = strdup(text.c_str());
}

} // namespace

OSStatus FilterExpressionDataFields(MediaFileExpressionData* data, const ExpressionFieldFilter& filter)
{
    if (!data || !filter)
        return noErr;
    // With this bit the record does not own its texts, and the loop below would free memory that
    // belongs to someone else.
    if (data->options & kMediaFileExpressionConstantStrings)
        return kParamErr;
    // size and replacement are left out because ExpandExpressionForFile lends them to the record:
    // one is a local array, the other belongs to a QByteArray, and neither may be freed.
    const char** fields[] = {
        &data->album,       &data->artist,      &data->bitRate,     &data->bpm,        &data->channels,
        &data->comment,     &data->composer,    &data->date,        &data->diskNumber, &data->encoder,
        &data->filePath,    &data->filename,    &data->filenameClean, &data->genre,    &data->grouping,
        &data->kind,        &data->title,       &data->totalDisks,  &data->totalTracks, &data->trackNumber,
        &data->sampleRate,  &data->tagVersion,  &data->time,        &data->year,       &data->isrc,
        &data->description, &data->albumArtist,
    };
    for (const char** field : fields) {
        if (!*field)
            continue;
        const std::string filtered = filter(*field);
        // Copied before the old text is freed, so a failed allocation leaves this field valid.
        // Fields earlier in the list stay filtered.
        char* copy = strdup(filtered.c_str());
        if (!copy)
            return kNoMemoryErr;
        free(const_cast<char*>(*field));
        *field = copy;
    }
    return noErr;
}

QByteArray ExpandExpressionForFile(const QString& path, const QString& expression, const QString& replacement,
                                   uint32_t expressionOptions, bool acceptUnsupportedFiles, OSStatus* outStatus)
{
    return ExpandExpressionForFile(path, expression, replacement, expressionOptions, acceptUnsupportedFiles, outStatus,
                                   ExpressionFieldFilter());
}

QByteArray ExpandExpressionForFile(const QString& path, const QString& expression, const QString& replacement,
                                   uint32_t expressionOptions, bool acceptUnsupportedFiles, OSStatus* outStatus,
                                   const ExpressionFieldFilter& filter)
{
    OSStatus status = noErr;
    QByteArray result;
    auto finish = [&]() {
        if (outStatus)
            *outStatus = status;
        return result;
    };
    if (expression.isNull()) {
        status = kParamErr;
        return finish();
    }
    const QByteArray pathUtf8 = NativePathBytes(path);
    MediaFileRef file = nullptr;
    MediaFileExpressionData data;
    MediaFileExpressionDataInit(&data);
    status = MediaFileOpen(pathUtf8.constData(), &file);
    // An unsupported file can still be expanded when the caller allows it: the record then has
    // what MediaFileExpressionDataInit set plus the path, name and size filled in below, and no
    // file is left to close.
    if (status == kUnsupportedErr && acceptUnsupportedFiles) {
        status = noErr;
        file = nullptr;
    } else if (status != noErr) {
        if (file)
            MediaFileClose(file);
        return finish();
    } else {
        status = MediaFileExpressionDataInitForFile(&data, file);
        if (status != noErr) {
            MediaFileExpressionDataRelease(&data);
            MediaFileClose(file);
            return finish();
        }
    }

    // The record keeps owning its texts, whatever the caller's bits say.
    data.options |= expressionOptions & ~uint32_t(kMediaFileExpressionConstantStrings);
    // The replacement and the size are the caller's texts; the record gives them back before it
    // is released.
    const QByteArray replacementUtf8 = replacement.toUtf8();
    // The record only borrows this pointer, so replacementUtf8 must outlive the parse. A null
    // replacement stays a null pointer, which keeps it apart from an empty one.
    data.replacement = replacement.isNull() ? nullptr : replacementUtf8.constData();
    // The path and name become text (of a tag, a list): each byte that is not UTF-8 is U+FFFD.
    const std::string fullPath = PathDisplayText(path).toStdString();
    // "/Music/a.mp3" has its last slash at 6, so the name starts at 7 and is "a.mp3"; without a
    // slash the whole path is the name.
    const size_t slash = fullPath.rfind('/');
    SetOwnedField(&data.filePath, fullPath);
    SetOwnedField(&data.filename, slash == std::string::npos ? fullPath : fullPath.substr(slash + 1));
    if (data.filenameClean)
        SetOwnedField(&data.filenameClean,
                      PathDisplayText(PathFromNativeBytes(QByteArray(data.filenameClean))).toStdString());
    const QString duration = DurationStringForMediaFile(file);
    if (!duration.isEmpty())
        SetOwnedField(&data.time, duration.toStdString());
    // Runs after path, name and time are in place, so the filter sees their final texts, and
    // before the local size text is lent to the record.
    if (filter) {
        status = FilterExpressionDataFields(&data, filter);
        if (status != noErr) {
            data.replacement = nullptr;
            MediaFileExpressionDataRelease(&data);
            if (file)
                MediaFileClose(file);
            return finish();
        }
    }

    struct stat st {
    };
    char sizeText[32];
    if (stat(pathUtf8.constData(), &st) != 0) {
        status = noErr;
    } else {
        SizeToFormattedString(static_cast<uint64_t>(st.st_size), sizeText);
        // The record's own size text is freed before the local array takes its place. The pointer
        // is set to null after the parse because the release must not be handed an array on the
        // stack.
        free(const_cast<char*>(data.size));
        data.size = sizeText;
        char* expanded = nullptr;
        status = MediaFileExpressionParse(expression.toUtf8().constData(), &data, &expanded);
        // An empty expansion leaves the result null with noErr, as a failed stat does, so the
        // status alone does not tell whether there is any text.
        if (status == noErr && expanded && expanded[0])
            result = QByteArray(expanded);
        free(expanded);
        data.size = nullptr;
    }
    data.replacement = nullptr;
    MediaFileExpressionDataRelease(&data);
    if (file)
        MediaFileClose(file);
    return finish();
}

// ---- opening files ----

namespace
{
std::mutex gOpenerMutex;
std::function<void(const QString&)> gOpener;
} // namespace

void SetDefaultApplicationOpener(std::function<void(const QString& path)> opener)
{
    std::lock_guard<std::mutex> lock(gOpenerMutex);
    gOpener = std::move(opener);
}

void OpenFileWithDefaultApplication(const QString& path)
{
    if (path.isEmpty())
        return;
    QString expanded = path;
    // Only the user's own home is expanded: "~/a" becomes the home path plus "/a", while "~b/a" is
    // taken as it stands.
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    std::function<void(const QString&)> opener;
    {
        // Copied under the lock and called after it is released, so an opener may itself set
        // another one or open a further file.
        std::lock_guard<std::mutex> lock(gOpenerMutex);
        opener = gOpener;
    }
    // The fallback percent-encodes the native bytes except "/", so "/a b#1" becomes "/a%20b%231"
    // behind the scheme. Left as it is, the "#" would begin a fragment and cut the path short.
    if (opener)
        opener(expanded);
    else
        QDesktopServices::openUrl(QUrl::fromEncoded("file://" + NativePathBytes(expanded).toPercentEncoding("/")));
}

// ---- text views ----

void AppendTextToTextView(const QString& text, QTextEdit* view, QAbstractScrollArea* scrollView)
{
    if (text.isNull() || !view)
        return;
    bool atEnd = false;
    if (scrollView) {
        QScrollBar* bar = scrollView->verticalScrollBar();
        // Measured before the insertion, which can raise the maximum. Text that fits the view has
        // value and maximum both at 0 and counts as being at the end. A selection turns the
        // following off, so the text the user marked does not scroll away.
        atEnd = bar && bar->value() == bar->maximum() && !view->textCursor().hasSelection();
    }
    // A separate cursor adds the text at the end of the document wherever the view's own cursor
    // stands.
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    if (atEnd) {
        // atEnd is true only when the scroll area and its bar exist, so neither is tested again.
        QScrollBar* bar = scrollView->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}
