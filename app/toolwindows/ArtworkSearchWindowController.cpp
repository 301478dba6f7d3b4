/*
 * Runs a web search for cover art, shows the pictures found as a grid of thumbnails and can write
 * a chosen one into the media files of a folder. The start button creates a downloader with this
 * window as its delegate; each received picture is stored in the temporary artwork folder and
 * becomes a cell, and the completion report resets the button and drops the downloader. Clicking a
 * cell loads its file into the preview and changer drawers, and the changer drawer's image is what
 * the add-to-files run uses. The widgets must be made and wired before a search can start.
 */
#include "app/toolwindows/ArtworkSearchWindowController.h"

#include "app/common/MediaFileImageView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/toolwindows/ArtworkSearchThumbnails.h"
#include "desktop/ImageBrowserMatrix.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/ProgressIndicator.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/UserDefaults.h"

#include "ui_ArtworkSearchWindowController.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

std::shared_ptr<ArtworkSearchWindowController> ArtworkSearchWindowController::make()
{
    // The plain new lets the constructor stay non-public, which std::make_shared could not call.
    return std::shared_ptr<ArtworkSearchWindowController>(new ArtworkSearchWindowController);
}

ArtworkSearchWindowController::ArtworkSearchWindowController() = default;

ArtworkSearchWindowController::~ArtworkSearchWindowController()
{
    // Clears the downloader's delegate, so that a downloader still held elsewhere cannot call into
    // the destroyed window.
    releaseDownloader();
}

QWidget* ArtworkSearchWindowController::makeWindow()
{
    // The drawers are dock widgets, so the window must be a QMainWindow. The outlets copied below
    // point at widgets that belong to this window and are valid only as long as it lives.
    auto* window = new QMainWindow;
    _ui = std::make_unique<Ui::ArtworkSearchWindowController>();
    _ui->setupUi(window);
    _buttonStart = _ui->buttonStart;
    _popUpButtonSearchCriteria = _ui->popUpButtonSearchCriteria;
    _popUpButtonSearchWebTarget = _ui->popUpButtonSearchWebTarget;
    _progressIndicator = _ui->progressIndicator;
    _checkboxClearArtworkOnNewSearches = _ui->checkboxClearArtworkOnNewSearches;
    _comboBoxSearch = _ui->comboBoxSearch;
    _textFieldStatus = _ui->textFieldStatus;
    _artworkChangerDrawer = _ui->artworkChangerDrawer;
    _artworkPreviewDrawer = _ui->artworkPreviewDrawer;
    _artworkChangedDrawer_imageView = _ui->artworkChangedDrawer_imageView;
    _artworkPreviewDrawer_imageView = _ui->artworkPreviewDrawer_imageView;
    _artworkChangedDrawer_textFieldStatus = _ui->artworkChangedDrawer_textFieldStatus;
    _artworkMatrix = _ui->artworkMatrix;
    _matrixView = _ui->matrixView;
    _textFieldSourceFolderPath = _ui->textFieldSourceFolderPath;
    _checkBoxFilterImages = _ui->checkBoxFilterImages;
    _textFieldFilterImagesHeight = _ui->textFieldFilterImagesHeight;
    _textFieldFilterImagesWidth = _ui->textFieldFilterImagesWidth;
    // The add-to-files run reports in the changer drawer's status line.
    setFrameOutlets(_textFieldSourceFolderPath, _ui->dragAndDropBoxSourceFolder, _artworkChangedDrawer_textFieldStatus);
    return window;
}

void ArtworkSearchWindowController::awakeFromNib()
{
    ToolWindowFrame::awakeFromNib();
    setUpAutoSaveControls({_comboBoxSearch, _checkboxClearArtworkOnNewSearches, _popUpButtonSearchCriteria,
                           _popUpButtonSearchWebTarget, _artworkChangedDrawer_imageView,
                           _artworkPreviewDrawer_imageView, _textFieldSourceFolderPath, _checkBoxFilterImages,
                           _textFieldFilterImagesHeight, _textFieldFilterImagesWidth});
    PrepareArtworkGrid(_artworkMatrix, kGridColumns);
    _buttonStart->setText(LocalizedString("kStartButtonTitle"));
    // No empty bar beside the status line while no search runs.
    ProgressIndicatorSetDisplayedWhenStopped(_progressIndicator, false);

    QObject::connect(_buttonStart, &QPushButton::clicked, this, [this] { startButtonClicked(_buttonStart); });
    // lineEdit() is null for a combo box that is not editable, so the form must keep this one
    // editable. Return must not act as a stop button, which the shared handler would make of it
    // during a search; it is therefore ignored while a downloader is held.
    QObject::connect(_comboBoxSearch->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (!_artworkDownloader)
            startButtonClicked(_comboBoxSearch);
    });
    QObject::connect(_ui->buttonChangeSourceFolder, &QPushButton::clicked, this,
                     [this] { changeSourceFolderButtonClicked(); });
    QObject::connect(_ui->buttonAddArtworkToFiles, &QPushButton::clicked, this,
                     [this] { addArtworkToFilesButtonClicked(); });
    // The drawer buttons open and close the drawers, and follow them when they close themselves.
    const std::pair<QPushButton*, QDockWidget*> drawers[] = {{_ui->buttonTogglePreviewDrawer, _artworkPreviewDrawer},
                                                             {_ui->buttonToggleChangerDrawer, _artworkChangerDrawer}};
    for (const auto& [button, drawer] : drawers) {
        // Both are put in the closed state before they are connected, so button and drawer start
        // out agreeing and no handler runs yet.
        drawer->hide();
        button->setChecked(false);
        QObject::connect(button, &QPushButton::toggled, drawer, &QDockWidget::setVisible);
        // A drawer can also be closed by its own close button. The blocker keeps the button's
        // toggled signal from calling setVisible on the drawer that has just reported its change.
        QObject::connect(drawer->toggleViewAction(), &QAction::toggled, button, [button = button](bool open) {
            const QSignalBlocker blocker(button);
            button->setChecked(open);
        });
    }
}

bool ArtworkSearchWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Only watches: the event still goes to the base class, whose answer decides whether it is
    // consumed.
    if (watched == window() && event->type() == QEvent::WindowActivate)
        windowDidBecomeKey();
    return ToolWindowFrame::eventFilter(watched, event);
}

void ArtworkSearchWindowController::setupTemporaryImageLocation()
{
    _tmpArtworkStorageLocationString = ArtworkSearchTemporaryFolder();
}

void ArtworkSearchWindowController::setStatus(const QString& text)
{
    if (_textFieldStatus)
        _textFieldStatus->setText(text);
}

void ArtworkSearchWindowController::releaseDownloader()
{
    // The member is emptied before the delegate is cleared, so code reached from here already sees
    // that no search is held. The local pointer keeps the downloader alive until its delegate is
    // null. Calling this without a downloader does nothing.
    if (std::shared_ptr<ArtworkDownloader> downloader = std::exchange(_artworkDownloader, nullptr))
        downloader->setDelegate(nullptr);
}

// ---- searching ----

void ArtworkSearchWindowController::startButtonClicked(QObject*)
{
    if (_artworkDownloader && _artworkDownloader->isBusy()) {
        // The completion report of the stopped downloads enables the button again.
        _buttonStart->setEnabled(false);
        // A completion report during the stop would release the member; this copy keeps the
        // downloader alive for the calls below.
        const std::shared_ptr<ArtworkDownloader> stopping = _artworkDownloader;
        // With no download running, nobody else reports the end, so it is reported here with the
        // counts reached so far. The comparison skips this when the stop itself has already led to
        // a completion report and the member was released, which would otherwise end the search
        // twice.
        if (StopArtworkSearch(*stopping) && _artworkDownloader == stopping)
            artworkDownloadComplete(stopping.get(), noErr, stopping->searchResultURLsProcessed(),
                                    stopping->artworkURLsProcessed(), stopping->errorCount());
        return;
    }
    // Count and grid are reset together, since the count stands for the cells shown. With the box
    // unchecked both carry on: 12 pictures from one search and 5 from the next are reported as 17.
    if (_checkboxClearArtworkOnNewSearches->isChecked()) {
        _totalImages = 0;
        PrepareArtworkGrid(_artworkMatrix, kGridColumns);
    }
    setupTemporaryImageLocation();
    // The previous downloader is detached first, so a late report from it cannot be taken for one
    // of the new search.
    releaseDownloader();
    _artworkDownloader = ArtworkDownloader::artworkDownloader(this);

    const QString words = _comboBoxSearch->currentText();
    if (words.isEmpty()) {
        setStatus(LocalizedString("kArtworkSearchNoStringErrorKey"));
        return;
    }
    _artworkDownloader->setSearchString(words);
    // A pop-up without a selection has index -1, which the cast would turn into 4294967295; it is
    // raised to 0, the first entry.
    _artworkDownloader->setSearchType(static_cast<uint32_t>(std::max(0, _popUpButtonSearchCriteria->currentIndex())));
    _artworkDownloader->setSearchSite(static_cast<uint32_t>(std::max(0, _popUpButtonSearchWebTarget->currentIndex())));
    const OSStatus status = _artworkDownloader->startSearch();
    if (status != noErr) {
        setStatus(ArtworkSearchStartErrorText(*_artworkDownloader, status));
        return;
    }
    // The window switches to its running state, and the words enter the history, only once the
    // start has succeeded; after a failure the button still offers a start.
    _buttonStart->setText(LocalizedString("kStopButtonTitle"));
    setStatus(LocalizedString("kArtworkSearchStartedKey"));
    ProgressIndicatorStartAnimation(_progressIndicator);
    addSearchToHistory();
}

// The words go to the top of the history; the oldest item goes first when the history is full.
void ArtworkSearchWindowController::addSearchToHistory()
{
    // Read before the list changes, because removing the current item of an editable combo box
    // also replaces its text.
    const QString words = _comboBoxSearch->currentText();
    const QSignalBlocker blocker(_comboBoxSearch);
    // The check comes before the insertion, so the list grows to kMaximumHistoryItems + 1 entries
    // and then keeps that length.
    if (_comboBoxSearch->count() > kMaximumHistoryItems)
        _comboBoxSearch->removeItem(_comboBoxSearch->count() - 1);
    _comboBoxSearch->insertItem(0, words);
    _comboBoxSearch->setCurrentIndex(0);
    _comboBoxSearch->setEditText(words);
}

void ArtworkSearchWindowController::artworkDownloadProgress(ArtworkDownloader*, uint32_t, uint32_t searchURLsProcessed,
                                                            uint32_t errorCount)
{
    // The image number is this window's count of cells added, not the downloader's count, so
    // pictures refused for their size or format are not in it.
    setStatus(LocalizedString("kArtworkSearchStatusKey").arg(searchURLsProcessed).arg(_totalImages).arg(errorCount));
}

void ArtworkSearchWindowController::artworkDownloadFileReceived(ArtworkDownloader*, const QByteArray& fileData,
                                                                const QString& fileURL)
{
    addArtItem(fileData, fileURL);
}

void ArtworkSearchWindowController::artworkDownloadComplete(ArtworkDownloader* downloader, int32_t, uint32_t totalURLs,
                                                            uint32_t, uint32_t errorCount)
{
    // The last error has to be read before releaseDownloader() below, which may drop the last
    // reference to the downloader. The status passed in and the downloader's own image total are
    // not used.
    setStatus(ArtworkSearchCompleteText(totalURLs, _totalImages, errorCount,
                                        downloader ? downloader->lastErrorStatus() : noErr));
    _buttonStart->setText(LocalizedString("kStartButtonTitle"));
    ProgressIndicatorStopAnimation(_progressIndicator);
    _buttonStart->setEnabled(true);
    releaseDownloader();
}

void ArtworkSearchWindowController::addArtItem(const QByteArray& data, const QString& url)
{
    // The filter is read afresh for each picture, so a change during a search applies to the
    // pictures that arrive afterwards. A picture must exceed both limits: with 300 and 300, one of
    // 300 x 500 is refused and one of 301 x 301 is kept.
    ArtworkSizeFilter filter;
    filter.active = _checkBoxFilterImages->isChecked();
    filter.minimumHeight = controlIntValue(_textFieldFilterImagesHeight);
    filter.minimumWidth = controlIntValue(_textFieldFilterImagesWidth);
    if (AddArtworkThumbnail(_artworkMatrix, data, url, _tmpArtworkStorageLocationString, filter,
                            [this](QWidget*) { imageButtonClicked(); }))
        ++_totalImages;
}

void ArtworkSearchWindowController::imageButtonClicked()
{
    const ImageBrowserButtonCell* cell = _artworkMatrix->selectedCell();
    if (!cell)
        return;
    // With Alt held, the click opens the picture's web address and leaves both drawers as they
    // are.
    if (_artworkMatrix->clickModifiers() & Qt::AltModifier) {
        cell->openURL();
        return;
    }
    const QString path = cell->getFilePath();
    // A file whose read failed is told once, and changes neither view.
    if (_artworkPreviewDrawer_imageView->setImageForFileAtPath(path))
        _artworkChangedDrawer_imageView->setImageForFileAtPath(path);
}

// ---- the openers ----

void ArtworkSearchWindowController::setSearchType(int type)
{
    // The type is the position in the pop-up. With three entries, 0 to 2 are accepted, while -1 or
    // 3 leaves the selection unchanged.
    if (type >= 0 && type < _popUpButtonSearchCriteria->count())
        _popUpButtonSearchCriteria->setCurrentIndex(type);
}

void ArtworkSearchWindowController::setSearchString(const QString& text)
{
    // Replaces only the text in the field; no search starts, and the history gets the words when
    // one does.
    _comboBoxSearch->setEditText(text);
}

void ArtworkSearchWindowController::setTargetFolder(const QString& path)
{
    _textFieldSourceFolderPath->setText(path);
}

// ---- adding the artwork to files ----

QString ArtworkSearchWindowController::resultsWindowTitle() const
{
    return LocalizedString("kArtworkChangerResultsTitleKey");
}

void ArtworkSearchWindowController::addArtworkToFilesButtonClicked()
{
    // Without an image the run would take the cover art out of every file.
    if (!_artworkChangedDrawer_imageView->hasImage()) {
        showProcessingFailed();
        return;
    }
    // The results window is prepared and the tool of an earlier run released before the new tool
    // is made. The status line is cleared because the run reports there.
    manageResultsWindowForProcessingStart(resultsWindowWanted(), resultsWindowTitle());
    releaseMediaTool();
    _artworkChangedDrawer_textFieldStatus->clear();
    beginRun(makeTool());
}

std::shared_ptr<MediaFileTool> ArtworkSearchWindowController::makeTool()
{
    // The picture is taken from the changer drawer's image view rather than from the stored
    // download, and is handed on as JPEG data. When no data comes out, the result is null and no
    // tool is made.
    const QByteArray jpeg = JPEGDataFromImageView(_artworkChangedDrawer_imageView, kBitmapImageFileTypeJPEG);
    if (jpeg.isEmpty())
        return nullptr;
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    preferences->setSourceFolderPath(_textFieldSourceFolderPath->text());
    // Tags of kinds that are not written are removed; the kinds written are the default ones.
    preferences->setMP3TagVersion(true, GetMediaFileUpdateOptions(nullptr, nullptr, 0x20));
    preferences->addDataPropertyToChange(jpeg, kMediaFileDataIDArtwork);
    return MediaFileToolDataChanger::mediaFileToolWithPreferences(preferences, nullptr);
}

// ---- the drawers and closing ----

int ArtworkSearchWindowController::drawerState(const QDockWidget* drawer)
{
    // isHidden() tells whether the drawer itself was closed. isVisible() would also be false for
    // an open drawer whose window is not on screen, and the wrong state would be saved at closing.
    // A null drawer counts as closed.
    return drawer && !drawer->isHidden() ? kArtworkSearchDrawerOpenState : kArtworkSearchDrawerClosedState;
}

void ArtworkSearchWindowController::windowDidBecomeKey()
{
    // The entries point at the member flags, so setting one through the table is remembered by the
    // controller.
    const struct {
        const char* key;
        bool* openedOnce;
        QDockWidget* drawer;
    } drawers[] = {{kArtworkSearchPreviewDrawerStateKey, &_previewDrawerOpenedOnce, _artworkPreviewDrawer},
                   {kArtworkSearchFileChangerDrawerStateKey, &_changerDrawerOpenedOnce, _artworkChangerDrawer}};
    for (const auto& entry : drawers) {
        if (*entry.openedOnce)
            continue;
        *entry.openedOnce = true;
        // Reached once per drawer, as its flag is already set: a drawer the user closes later
        // stays closed when the window is activated again. Showing it waits for the next pass of
        // the event loop, after the activation is handled, and is dropped if the drawer is
        // destroyed before then.
        if (NSUserDefaultsExtensions::integerForKey(QLatin1String(entry.key)) == kArtworkSearchDrawerOpenState)
            QTimer::singleShot(0, entry.drawer, [drawer = entry.drawer] { drawer->show(); });
    }
}

void ArtworkSearchWindowController::windowWillClose()
{
    // The states saved here are the ones windowDidBecomeKey() reads to reopen the drawers.
    NSUserDefaultsExtensions::setInteger(drawerState(_artworkPreviewDrawer),
                                         QLatin1String(kArtworkSearchPreviewDrawerStateKey));
    NSUserDefaultsExtensions::setInteger(drawerState(_artworkChangerDrawer),
                                         QLatin1String(kArtworkSearchFileChangerDrawerStateKey));
    // From here on no download can report to the closing window.
    releaseDownloader();
    ProgressIndicatorStopAnimation(_progressIndicator);
    ToolWindowFrame::windowWillClose();
}
