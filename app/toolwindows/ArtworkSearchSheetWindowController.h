// The one artwork search sheet of the process, through which the tag editors let the user pick
// cover art from the web: shown window-modally on the editor's window with the editor's words
// (cleaned of parenthesised and bracketed parts), it searches with the artwork downloader, shows
// the images in a two-column grid and the clicked one large, and on OK hands the path of that
// image's file (in the temporary artwork folder) back to the editor. Cancel hands back nothing.
//
// Use, through the shared functions of TextArtworkFileFunctions.h (the sheet is registered as
// their sheet at start-up):
//   BeginArtworkSearchSheetWithHandler(window, this, [this](const QString& imagePath) { ... },
//                                      artist, album);
// or, with an invokable method (a slot or Q_INVOKABLE) of the delegate,
//   BeginArtworkSearchSheet(window, this, "artworkSelectionDidEnd", artist, album);
// which is called as artworkSelectionDidEnd(QObject* sheet, const QString& imagePath), or, when the
// delegate has no such method, as artworkSelectionDidEnd(const QString& imagePath).
//
// The sheet keeps its grid, words and chosen image between uses; the next search that starts
// empties the grid.
#pragma once

#include "app/common/TextArtworkFileFunctions.h"
#include "app/online/ArtworkDownloader.h"
#include "desktop/WindowController.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>

class ImageBrowserMatrix;
class MediaFileImageView;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace Ui
{
class ArtworkSearchSheetWindowController;
}

class ArtworkSearchSheetWindowController : public WindowController,
                                           public ArtworkSearchSheet,
                                           public ArtworkDownloaderDelegateProtocol
{
  public:
    static constexpr int kGridColumns = 2;

    static std::shared_ptr<ArtworkSearchSheetWindowController> make();
    ~ArtworkSearchSheetWindowController() override;
    QString className() const override { return QStringLiteral("ArtworkSearchSheetWindowController"); }
    QString windowNibName() const override { return QStringLiteral("ArtworkSearchSheetWindowController"); }

    // ArtworkSearchSheet. Nothing happens without a window; the delegate or context is not owned.
    void beginSheetModalForWindow(QWidget* window, const QString& searchString, QObject* modalDelegate,
                                  const char* didEndSelector) override;
    void beginSheetModalForWindowWithHandler(QWidget* window, const QString& searchString, QObject* context,
                                             ArtworkSearchDidEndHandler didEnd) override;
    // Starts a search of the words in the field, or stops the running one; nothing while the sheet
    // is not shown.
    void startSearch() override;

    void setupTemporaryImageLocation();
    // Adds one downloaded image to the grid (see AddArtworkThumbnail; no size filter).
    void addArtItem(const QByteArray& data, const QString& url);
    // Shows the counts of the last completed search and lets go of the downloader.
    void stopUI();

    // ArtworkDownloaderDelegateProtocol
    void artworkDownloadComplete(ArtworkDownloader* downloader, int32_t status, uint32_t totalURLs,
                                 uint32_t totalImages, uint32_t errorCount) override;
    void artworkDownloadFileReceived(ArtworkDownloader* downloader, const QByteArray& fileData,
                                     const QString& fileURL) override;
    void artworkDownloadProgress(ArtworkDownloader* downloader, uint32_t artURLsProcessed,
                                 uint32_t searchURLsProcessed, uint32_t errorCount) override;

    void cancelButtonClicked();
    void okButtonClicked();
    // The grid's action: the selected cell's image file into the image view; OK enabled.
    void imageButtonClicked();
    void searchButtonClicked() { startSearch(); }

    void setSearchType(uint32_t type) { _searchType = type; }
    // Cleans the words (the first part in parentheses, the first in brackets, then once more each)
    // and puts them into the search field.
    void setSearchString(const QString& words);
    // Never set: null.
    QString searchString() const { return _searchString; }
    // The field's text with "(", ")", "[", "]", apostrophe and double quote percent-encoded and
    // "&" written "and".
    QString getFinalEncodedSearchString() const;
    // A copy of `string` without its first part that runs from `open` (searched from `start`; an
    // empty `open` starts at 0) through the first `close` after it (one character; an empty
    // `close` runs to the end). Unchanged when either is missing or the close is not after the
    // open. `outRange` (may be null) gets the removed (start, length).
    static QString removeSubstringFromString(const QString& string, int start, const QString& open,
                                             const QString& close, std::pair<int, int>* outRange);

    // Whether the sheet is shown for a caller (from begin until OK or Cancel).
    bool isInUse() const { return _self != nullptr; }

    // Outlets (tests, screenshots).
    QPushButton* okButton() const { return _buttonOK; }
    QPushButton* cancelButton() const { return _buttonCancel; }
    QPushButton* searchButton() const { return _buttonSearch; }
    QLabel* statusField() const { return _textFieldStatus; }
    QLineEdit* searchTermsField() const { return _textFieldSearchTerms; }
    QComboBox* searchSitePopUp() const { return _popUpButtonSearchSite; }
    QProgressBar* progressIndicator() const { return _progressIndicator; }
    ImageBrowserMatrix* artworkMatrix() const { return _artworkMatrix; }
    MediaFileImageView* imageView() const { return _imageView; }
    int totalImages() const { return _totalImages; }
    std::shared_ptr<ArtworkDownloader> artworkDownloader() const { return _artworkDownloader; }

  protected:
    ArtworkSearchSheetWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    void windowWillClose() override;

  private:
    // Shows the sheet on the window with the words, the end already stored.
    void beginSheet(QWidget* window, const QString& searchString);
    // Closes the sheet and detaches it from the caller's window.
    void endSheet();
    // Forgets the caller and the end of this use.
    void finishUse();
    void releaseDownloader();
    void setStatus(const QString& text);

    std::unique_ptr<Ui::ArtworkSearchSheetWindowController> _ui;
    QPushButton* _buttonOK = nullptr;
    QPushButton* _buttonCancel = nullptr;
    QLabel* _textFieldStatus = nullptr;
    ImageBrowserMatrix* _artworkMatrix = nullptr;
    QScrollArea* _matrixView = nullptr;
    QProgressBar* _progressIndicator = nullptr;
    QPushButton* _buttonSearch = nullptr;
    QComboBox* _popUpButtonSearchSite = nullptr;
    QLineEdit* _textFieldSearchTerms = nullptr;
    MediaFileImageView* _imageView = nullptr;
    int _errorCount = 0;
    int32_t _lastErrorStatus = 0; // of the last failed download, for its cause in words
    int _totalImages = 0;
    int _totalURLs = 0;
    std::shared_ptr<ArtworkDownloader> _artworkDownloader;
    QString _tmpArtworkStorageLocationString;
    QString _searchString;
    uint32_t _searchType = 1;
    // The caller: its delegate or context, and what OK hands the image path to.
    QPointer<QObject> _modalDelegate;
    bool _hasModalDelegate = false;
    ArtworkSearchDidEndHandler _didEnd;
    std::shared_ptr<WindowController> _self;
};
