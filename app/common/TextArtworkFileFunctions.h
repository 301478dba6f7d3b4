// Shared functions of the windows, the Quick Edit panels and the tool classes: case and article
// changes, the accepted file-name extensions, artwork between media files, image views and image
// files (stored as JPEG), the trim and case pop-ups, the start of the shared cover-art search, the
// temporary-files folder, the track count of a file or folder, the update option bits of every
// save, short display texts of a file, the expansion of a naming expression for one file and
// appending to a text view.
//
// Pop-ups are non-editable QComboBoxes (the item index is what counts); image views are ImageView.
// ExpandExpressionForFile, GetTotalTracksForPath, GetMediaFileUpdateOptions with no pop-ups and the
// display texts touch no widget and may run on a tool's worker thread; the rest runs on the GUI
// thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/MediaFileWrapper.h"
#include "tags/MediaFile.h"
#include "tags/MediaFileExpression.h"
#include "utility/plat/Status.h"

class ImageView;
class QAbstractScrollArea;
class QComboBox;
class QObject;
class QTextEdit;
class QWidget;

// User defaults read here.
inline constexpr char kDefaultID3TagVersionStringKey[] = "kDefaultID3TagVersionStringKey"; // integer, default 0x80
inline constexpr char kDontChangeFileModificationDatesKey[] = "kDontChangeFileModificationDatesKey"; // bool
inline constexpr char kTempFilesVolumeKey[] = "kTempFilesVolumeKey"; // path of a volume; unset: TMPDIR's
inline constexpr char kAutoStartSearchesInSheetsKey[] = "kAutoStartSearchesInSheetsKey"; // bool, default YES

// ---- text ----

// The string with a leading article moved to its end; null for a null string or when the string
// rules are not initialised.
QString StringWithRearrangedArticle(const QString& string);
// Case types: 0 upper, 1 lower, 2/3 smart capitalisation with option bits 0/1, 4 first character
// upper, 5 lower then first character upper, 6/7 smart capitalisation with option bits 2/3; any
// other type leaves the text as it is. Null for NULL.
QString StringWithChangedCase(const char* utf8Text, int caseType);
// The tag library's accepted extensions as text; null when there is none.
QString StringWithAcceptableFilenameExtensions();

// The selected item of the trim pop-up: 0 leading, 1 trailing, 2 both (leading first); kParamErr
// for another item, no pop-up or no string.
OSStatus ApplyTrimPopUpToString(QComboBox* popUp, QString* string);
// The selected item of the case pop-up: as StringWithChangedCase for 0 to 5, 6 smart
// capitalisation with option bits 3; kParamErr (string unchanged) for another item, no pop-up or
// no string; else the case function's status.
OSStatus ApplyChangeCasePopUpToString(QComboBox* popUp, QString* string);

// ---- artwork ----

// The artwork of data ID 100, 151 or 152 into the view (may be nullptr). kParamErr for no file or
// another data ID; the read's status; kValueErr for no or empty data or data that makes no image.
// The outs (may be NULL) get the data's length (0 when nothing was read) and the image's size
// (empty on failure).
OSStatus LoadImageViewFromMediaFileArtwork(MediaFileRef file, MediaFileDataID dataID, ImageView* view,
                                           uint32_t* outByteCount, QSize* outImageSize);
// A new image of the same size with `image` drawn into it.
QImage RedrawImage(const QImage& image);
// The image encoded in the file type (JPEG at quality 100): empty data for a null image, a null
// QByteArray when it cannot be encoded.
QByteArray JPEGDataFromImage(const QImage& image, BitmapImageFileType fileType);
QByteArray JPEGDataFromImageView(const ImageView* view, BitmapImageFileType fileType);
// The view's image as JPEG into the data ID (a view without an image removes the artwork); 0 and
// nothing for no view; kValueErr and nothing set when the image cannot be encoded; kParamErr for
// no file; else MediaFileSetData's status. Written when the file is updated.
OSStatus SaveImageViewArtworkToMediaFile(MediaFileRef file, MediaFileDataID dataID, const ImageView* view);
// An image file (a regular file only) as JPEG into the data ID. 0 for no file or path. A file that
// is no image removes the artwork when `removeWhenUnreadable`, else nothing and 0. A file whose read
// failed, or ended before its size, sets and removes nothing: the read's status (ReadFailureStatus),
// and `outReadError` (may be NULL) the system's number for it (0 otherwise).
OSStatus SaveImageFileArtworkToMediaFile(MediaFileRef file, MediaFileDataID dataID, const QString& imagePath,
                                         bool removeWhenUnreadable, int* outReadError = nullptr);

// ---- the cover-art search ----

// What a search in the sheet ends with: on OK, the path of the chosen image file (null when no
// image was ever chosen). Cancel calls nothing.
using ArtworkSearchDidEndHandler = std::function<void(const QString& imagePath)>;

// The shared search sheet of the process, as the cover-art search provides it.
class ArtworkSearchSheet
{
  public:
    virtual ~ArtworkSearchSheet() = default;
    // Shows the sheet on `window` with the search words; when it ends, `didEndSelector` (a slot or
    // invokable method name) is called on `modalDelegate`.
    virtual void beginSheetModalForWindow(QWidget* window, const QString& searchString, QObject* modalDelegate,
                                          const char* didEndSelector) = 0;
    // The same with a handler, called only while `context` (may be null) still exists.
    virtual void beginSheetModalForWindowWithHandler(QWidget* /*window*/, const QString& /*searchString*/,
                                                     QObject* /*context*/, ArtworkSearchDidEndHandler /*didEnd*/)
    {
    }
    virtual void startSearch() = 0;
};
// Makes the one sheet of the process (called once, on first use); a new factory lets go of the
// sheet made by the last one.
void SetArtworkSearchSheetFactory(std::function<std::shared_ptr<ArtworkSearchSheet>()> factory);
// Opens the artwork search window with the sender, no target folder, an empty search text and
// search type 1, and starts its search.
void SetArtworkSearchWindowOpener(std::function<void(QObject* sender)> opener);
// The search text of two texts: the first, then the second after one space when the first is
// not empty; null texts count as empty.
QString ArtworkSearchString(const QString& first, const QString& second);
// With both texts null: the artwork search window. Otherwise the shared sheet begins on the window
// with ArtworkSearchString and starts searching unless kAutoStartSearchesInSheetsKey is off.
// Without the factory or opener set, nothing happens.
void BeginArtworkSearchSheet(QWidget* window, QObject* modalDelegate, const char* didEndSelector,
                             const QString& firstText, const QString& secondText);
// The same with a handler (see ArtworkSearchDidEndHandler), called only while `context` (may be
// null) still exists; with both texts null the window opens with `context` as its sender.
void BeginArtworkSearchSheetWithHandler(QWidget* window, QObject* context, ArtworkSearchDidEndHandler didEnd,
                                        const QString& firstText, const QString& secondText);

// ---- files ----

// The private folder "Korvane" (mode 0700, inside the per-user temporary folder of the volume that
// holds kTempFilesVolumeKey's path, unset: TMPDIR's), made when missing; null when it cannot be
// made or another user's folder or a link stands in its place.
QString CreateTempFilesFolder();
// Removes the folder with everything in it (links are removed, not followed); null: the folder of
// CreateTempFilesFolder, when it exists.
void RemoveTempFilesFolder(const QString& folder);
// A file's Total Tracks value; for a folder, the number of its direct entries that are audio media
// files. 0 for a null path or when neither can be had.
int GetTotalTracksForPath(const QString& path);

// ---- update options ----

void SelectMediaFileUpdateOptionsInPopUps(uint32_t options, QComboBox* id3v1PopUp, QComboBox* id3v2PopUp);
// The base bits plus 0x01/0x02 for ID3v1 items 1/2 and 0x04/0x08/0x80 for ID3v2 items 1/2/3.
uint32_t GetMediaFileUpdateOptionsFromPopUps(QComboBox* id3v1PopUp, QComboBox* id3v2PopUp, uint32_t baseOptions);
// With no pop-ups: the base bits, plus kDefaultID3TagVersionStringKey (0x80 when unset) when the
// base bits name no tag kind (none of 0x01, 0x02, 0x04, 0x08, 0x80). With a pop-up:
// GetMediaFileUpdateOptionsFromPopUps. Then 0x10000 when kDontChangeFileModificationDatesKey is set.
uint32_t GetMediaFileUpdateOptions(QComboBox* id3v1PopUp, QComboBox* id3v2PopUp, uint32_t baseOptions);

// ---- display texts ----

// The Channels value as an MPEG channel mode (stereo, joint stereo, dual channel, mono, unknown);
// empty for no file or no value.
QString StringForMPEGChannelMode(MediaFileRef file);
// The size of the file at the file's path (links followed); 0 when it cannot be read.
int64_t GetMediaFileSize(MediaFileRef file);
// The size formatted ("3 MB"); "-" for no file or size 0.
QString FileSizeStringForMediaFile(MediaFileRef file);
// The tag data's size formatted; "-" when there is none.
QString MetaDataSizeStringForMediaFile(MediaFileRef file);
// The play time as "m:ss"; empty for no file or no value.
QString DurationStringForMediaFile(MediaFileRef file);

// ---- expressions ----

// The naming expression expanded for the file at `path`, as UTF-8 bytes; null with *outStatus:
// kParamErr for no expression; kUnsupportedErr for a file of no supported kind unless such files
// are accepted (then only the path-derived fields are filled); the open's or the expansion's
// error; 0 when the file's attributes cannot be read or the expansion gives no text.
QByteArray ExpandExpressionForFile(const QString& path, const QString& expression, const QString& replacement,
                                   uint32_t expressionOptions, bool acceptUnsupportedFiles, OSStatus* outStatus);
// A filter of field texts: takes one field's UTF-8 text and gives the text to use in its place.
using ExpressionFieldFilter = std::function<std::string(const char* text)>;
// As above, with every field text of the record (the tags, the file path and the file name)
// passed through `filter` before the expansion; the expression and the replacement stay as given.
QByteArray ExpandExpressionForFile(const QString& path, const QString& expression, const QString& replacement,
                                   uint32_t expressionOptions, bool acceptUnsupportedFiles, OSStatus* outStatus,
                                   const ExpressionFieldFilter& filter);
// Passes every owned field text of a filled record through `filter` (the replacement and the size
// are left alone). kNoMemoryErr when a filtered copy cannot be made (the field keeps its text).
OSStatus FilterExpressionDataFields(MediaFileExpressionData* data, const ExpressionFieldFilter& filter);

// ---- opening files ----

// Opens the file with its default application (QDesktopServices::openUrl unless an opener is set);
// a leading "~" is expanded first. Runs on the GUI thread.
void OpenFileWithDefaultApplication(const QString& path);
// Replaces the way files are opened (tests record the paths); an empty function restores the
// default.
void SetDefaultApplicationOpener(std::function<void(const QString& path)> opener);

// ---- text views ----

// Appends the text at the end of the view; when the view was scrolled to its end (the scroll
// area's vertical bar at its maximum) and has no selection, it keeps showing the end.
void AppendTextToTextView(const QString& text, QTextEdit* view, QAbstractScrollArea* scrollView);
