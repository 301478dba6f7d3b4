// The cover-art search window: the user types search words (with a history of earlier searches),
// picks what they name and the site to ask, and starts a search; every image the downloader
// brings back becomes a thumbnail in a four-column grid. A click on a thumbnail shows the image in
// the two drawers (a click with Alt opens the image's address in the browser instead); from the
// changer drawer the shown image is written, as cover art, into every media file of a folder by
// the Data Changer, run under the progress sheet with the files listed in a results window.
//
// The drawers are dock widgets; their open state is stored at closing and the drawers that were
// open are opened again the first time the window becomes active. Downloaded images are files in
// the per-user temporary folder (ArtworkSearchTemporaryFolder).
#pragma once

#include "app/online/ArtworkDownloader.h"
#include "app/shell/WindowFactories.h"
#include "app/toolwindows/ToolWindowFrame.h"
#include "desktop/DragAndDropBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

class ImageBrowserMatrix;
class MediaFileImageView;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace Ui
{
class ArtworkSearchWindowController;
}

// User defaults: the drawers' states at the last closing (2 open, 0 closed).
inline constexpr char kArtworkSearchPreviewDrawerStateKey[] = "kArtworkSearchPreviewDrawerStateKey";
inline constexpr char kArtworkSearchFileChangerDrawerStateKey[] = "kArtworkSearchFileChangerDrawerStateKey";
inline constexpr int kArtworkSearchDrawerOpenState = 2;
inline constexpr int kArtworkSearchDrawerClosedState = 0;

class ArtworkSearchWindowController : public ToolWindowFrame,
                                      public ArtworkSearchWindow,
                                      public ArtworkDownloaderDelegateProtocol
{
  public:
    static constexpr int kGridColumns = 4;
    // The search history keeps at most this many items before a search adds its words.
    static constexpr int kMaximumHistoryItems = 10;

    static std::shared_ptr<ArtworkSearchWindowController> make();
    ~ArtworkSearchWindowController() override;
    QString className() const override { return QStringLiteral("ArtworkSearchWindowController"); }
    QString windowNibName() const override { return QStringLiteral("ArtworkSearchWindowController"); }

    // Makes the temporary image folder (null when it cannot be made).
    void setupTemporaryImageLocation();
    // Adds one downloaded image to the grid (see AddArtworkThumbnail), with the size filter when
    // its box is on.
    void addArtItem(const QByteArray& data, const QString& url);

    // ArtworkDownloaderDelegateProtocol
    void artworkDownloadComplete(ArtworkDownloader* downloader, int32_t status, uint32_t totalURLs,
                                 uint32_t totalImages, uint32_t errorCount) override;
    void artworkDownloadFileReceived(ArtworkDownloader* downloader, const QByteArray& fileData,
                                     const QString& fileURL) override;
    void artworkDownloadProgress(ArtworkDownloader* downloader, uint32_t artURLsProcessed,
                                 uint32_t searchURLsProcessed, uint32_t errorCount) override;

    // Writes the changer drawer's image into every media file of the folder field's folder.
    void addArtworkToFilesButtonClicked();
    // Does nothing: the music player's current file is not written from here.
    void addArtworkToPlayingiTunesFileButtonClicked() {}
    // The grid's action: shows the selected cell's image in both drawers, or with Alt held opens
    // its address.
    void imageButtonClicked();
    // Starts a search, or stops the running one.
    void startButtonClicked(QObject* sender) override;

    // ArtworkSearchWindow (the openers)
    void setSearchType(int type) override;
    void setSearchString(const QString& text) override;
    void setTargetFolder(const QString& path) override;

    // Opens the drawers that were open at the last closing, once per window.
    void windowDidBecomeKey();
    void windowWillClose() override;

    // Outlets (tests, screenshots).
    QPushButton* startButton() const { return _buttonStart; }
    QComboBox* searchComboBox() const { return _comboBoxSearch; }
    QComboBox* searchCriteriaPopUp() const { return _popUpButtonSearchCriteria; }
    QComboBox* searchWebTargetPopUp() const { return _popUpButtonSearchWebTarget; }
    QCheckBox* clearArtworkOnNewSearchesCheckBox() const { return _checkboxClearArtworkOnNewSearches; }
    QCheckBox* filterImagesCheckBox() const { return _checkBoxFilterImages; }
    QLineEdit* filterImagesHeightField() const { return _textFieldFilterImagesHeight; }
    QLineEdit* filterImagesWidthField() const { return _textFieldFilterImagesWidth; }
    QLabel* searchStatusField() const { return _textFieldStatus; }
    QLabel* changerStatusField() const { return _artworkChangedDrawer_textFieldStatus; }
    QProgressBar* progressIndicator() const { return _progressIndicator; }
    ImageBrowserMatrix* artworkMatrix() const { return _artworkMatrix; }
    MediaFileImageView* changerImageView() const { return _artworkChangedDrawer_imageView; }
    MediaFileImageView* previewImageView() const { return _artworkPreviewDrawer_imageView; }
    QDockWidget* previewDrawer() const { return _artworkPreviewDrawer; }
    QDockWidget* changerDrawer() const { return _artworkChangerDrawer; }
    int totalImages() const { return _totalImages; }
    QString temporaryImageFolder() const { return _tmpArtworkStorageLocationString; }
    // The running search, null when none.
    std::shared_ptr<ArtworkDownloader> artworkDownloader() const { return _artworkDownloader; }

  protected:
    ArtworkSearchWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool resultsWindowWanted() const override { return true; }
    QString resultsWindowTitle() const override;
    std::shared_ptr<MediaFileTool> makeTool() override;

  private:
    void releaseDownloader();
    void setStatus(const QString& text);
    void addSearchToHistory();
    static int drawerState(const QDockWidget* drawer);

    std::unique_ptr<Ui::ArtworkSearchWindowController> _ui;
    QPushButton* _buttonStart = nullptr;
    QComboBox* _popUpButtonSearchCriteria = nullptr;
    QComboBox* _popUpButtonSearchWebTarget = nullptr;
    QProgressBar* _progressIndicator = nullptr;
    QCheckBox* _checkboxClearArtworkOnNewSearches = nullptr;
    QComboBox* _comboBoxSearch = nullptr;
    QLabel* _textFieldStatus = nullptr;
    QDockWidget* _artworkChangerDrawer = nullptr;
    QDockWidget* _artworkPreviewDrawer = nullptr;
    MediaFileImageView* _artworkChangedDrawer_imageView = nullptr;
    MediaFileImageView* _artworkPreviewDrawer_imageView = nullptr;
    QLabel* _artworkChangedDrawer_textFieldStatus = nullptr;
    ImageBrowserMatrix* _artworkMatrix = nullptr;
    QScrollArea* _matrixView = nullptr;
    QLineEdit* _textFieldSourceFolderPath = nullptr;
    QCheckBox* _checkBoxFilterImages = nullptr;
    QLineEdit* _textFieldFilterImagesHeight = nullptr;
    QLineEdit* _textFieldFilterImagesWidth = nullptr;
    int _totalImages = 0;
    std::shared_ptr<ArtworkDownloader> _artworkDownloader;
    QString _tmpArtworkStorageLocationString;
    bool _previewDrawerOpenedOnce = false;
    bool _changerDrawerOpenedOnce = false;
};
