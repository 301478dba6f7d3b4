/*
 * Runs an artwork search in a window-modal sheet and hands the path of the picked image to the
 * caller. The sheet is its downloader's delegate: a received file may become a thumbnail, a click
 * on one fills the preview and enables OK, and OK passes the preview's path to the stored handler.
 * A use starts in beginSheet, which makes the object hold itself, and ends in finishUse, which
 * lets go. The downloader is released, its delegate cleared, before the sheet is hidden.
 */
#include "app/toolwindows/ArtworkSearchSheetWindowController.h"

#include "app/common/MediaFileImageView.h"
#include "app/toolwindows/ArtworkSearchThumbnails.h"
#include "desktop/AutoSave.h"
#include "desktop/ImageBrowserMatrix.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/ProgressIndicator.h"

#include "ui_ArtworkSearchSheetWindowController.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <exception>

std::shared_ptr<ArtworkSearchSheetWindowController> ArtworkSearchSheetWindowController::make()
{
    // beginSheet calls shared_from_this, which needs the object to be owned by a shared_ptr
    // already.
    return std::shared_ptr<ArtworkSearchSheetWindowController>(new ArtworkSearchSheetWindowController);
}

ArtworkSearchSheetWindowController::ArtworkSearchSheetWindowController() = default;

ArtworkSearchSheetWindowController::~ArtworkSearchSheetWindowController()
{
    // Something else may still hold the downloader; with its delegate left set it could report to
    // a destroyed sheet.
    releaseDownloader();
}

QWidget* ArtworkSearchSheetWindowController::makeWindow()
{
    auto* dialog = new QDialog;
    _ui = std::make_unique<Ui::ArtworkSearchSheetWindowController>();
    _ui->setupUi(dialog);
    _buttonOK = _ui->buttonOK;
    _buttonCancel = _ui->buttonCancel;
    _textFieldStatus = _ui->textFieldStatus;
    _artworkMatrix = _ui->artworkMatrix;
    _matrixView = _ui->matrixView;
    _progressIndicator = _ui->progressIndicator;
    _buttonSearch = _ui->buttonSearch;
    _popUpButtonSearchSite = _ui->popUpButtonSearchSite;
    _textFieldSearchTerms = _ui->textFieldSearchTerms;
    _imageView = _ui->imageView;
    return dialog;
}

void ArtworkSearchSheetWindowController::awakeFromNib()
{
    WindowController::awakeFromNib();
    try
    {
        NSUserDefaultsAutoSave::restoreAutoSaveObjectsForName(windowNibName());
    }
    catch (const std::exception&)
    {
        NSUserDefaultsAutoSave::restoreAutoSaveObjectsForName(windowNibName());
    }
    PrepareArtworkGrid(_artworkMatrix, kGridColumns);
    _buttonSearch->setText(LocalizedString("kStartButtonTitle"));
    // No empty bar beside the status line while no search runs.
    ProgressIndicatorSetDisplayedWhenStopped(_progressIndicator, false);
    _searchType = 1;

    QObject::connect(_buttonSearch, &QPushButton::clicked, this, [this] { searchButtonClicked(); });
    // Return does nothing while a downloader is held, because startSearch takes a call during a
    // busy search as a request to stop.
    QObject::connect(_textFieldSearchTerms, &QLineEdit::returnPressed, this, [this] {
        if (!_artworkDownloader)
            searchButtonClicked();
    });
    QObject::connect(_buttonOK, &QPushButton::clicked, this, [this] { okButtonClicked(); });
    QObject::connect(_buttonCancel, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
    // Escape and the close button cancel.
    QObject::connect(static_cast<QDialog*>(window()), &QDialog::rejected, this, [this] {
        if (isInUse())
            cancelButtonClicked();
    });
}

void ArtworkSearchSheetWindowController::windowWillClose()
{
    if (isInUse())
        cancelButtonClicked();
}

// ---- beginning and ending ----

void ArtworkSearchSheetWindowController::beginSheetModalForWindow(QWidget* window, const QString& searchString,
                                                                  QObject* modalDelegate, const char* didEndSelector)
{
    if (!window)
        return;
    const QByteArray selector = didEndSelector ? QByteArray(didEndSelector) : QByteArray();
    _modalDelegate = modalDelegate;
    // Kept apart from the pointer so that okButtonClicked can tell a use without a delegate from
    // one whose delegate has gone.
    _hasModalDelegate = modalDelegate != nullptr;
    _didEnd = nullptr;
    if (modalDelegate && !selector.isEmpty()) {
        _didEnd = [this, selector](const QString& imagePath) {
            QObject* delegate = _modalDelegate;
            if (!delegate)
                return;
            QObject* sheet = this;
            // A delegate without the method hears nothing.
            const QMetaObject* meta = delegate->metaObject();
            // The selector is a bare name: "picked" is looked up as picked(QObject*,QString) first
            // and as picked(QString) next. Only methods known to Qt's meta-object system are
            // found, such as slots. The direct connection runs the method before invokeMethod
            // returns.
            if (meta->indexOfMethod(selector + "(QObject*,QString)") >= 0)
                QMetaObject::invokeMethod(delegate, selector.constData(), Qt::DirectConnection,
                                          Q_ARG(QObject*, sheet), Q_ARG(QString, imagePath));
            else if (meta->indexOfMethod(selector + "(QString)") >= 0)
                QMetaObject::invokeMethod(delegate, selector.constData(), Qt::DirectConnection,
                                          Q_ARG(QString, imagePath));
        };
    }
    beginSheet(window, searchString);
}

void ArtworkSearchSheetWindowController::beginSheetModalForWindowWithHandler(QWidget* window,
                                                                             const QString& searchString,
                                                                             QObject* context,
                                                                             ArtworkSearchDidEndHandler didEnd)
{
    if (!window)
        return;
    _modalDelegate = context;
    _hasModalDelegate = context != nullptr;
    // An empty handler is allowed: OK then just closes the sheet. With a null context the handler
    // runs without a check that its caller still exists.
    _didEnd = std::move(didEnd);
    beginSheet(window, searchString);
}

void ArtworkSearchSheetWindowController::beginSheet(QWidget* window, const QString& searchString)
{
    loadWindow();
    // A null string keeps the words already in the field, while an empty one clears them.
    if (!searchString.isNull())
        setSearchString(searchString);
    auto* dialog = static_cast<QDialog*>(this->window());
    // Passing the flags keeps the dialog a window of its own; setParent without them would embed
    // it in the parent. Reparenting also hides a widget, so open has to come after.
    dialog->setParent(window->window(), dialog->windowFlags());
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    // open returns at once, so the sheet holds itself until finishUse, even if the caller drops
    // its own pointer.
    _self = shared_from_this();
}

void ArtworkSearchSheetWindowController::endSheet()
{
    if (!isWindowLoaded())
        return;
    QWidget* dialog = window();
    dialog->hide();
    // The sheet outlives the windows it is shown on.
    dialog->setParent(nullptr, dialog->windowFlags());
}

// Ends the use without calling the handler, so the caller is not told of a cancel.
void ArtworkSearchSheetWindowController::cancelButtonClicked()
{
    stopUI();
    endSheet();
    finishUse();
}

void ArtworkSearchSheetWindowController::okButtonClicked()
{
    stopUI();
    endSheet();
    const QString imagePath = _imageView->representedFilePath();
    // Taken out of the member before the call, so it runs at most once. The sheet still holds
    // itself at this point, so the handler may drop the caller's pointer to it.
    ArtworkSearchDidEndHandler didEnd = std::exchange(_didEnd, nullptr);
    // A caller that went away in the meantime hears nothing.
    if (didEnd && (!_hasModalDelegate || _modalDelegate))
        didEnd(imagePath);
    finishUse();
}

// Dropping the last pointer straight away could destroy the sheet inside its own button handler.
// The pointer therefore moves into a zero timer, which the event loop runs later.
void ArtworkSearchSheetWindowController::finishUse()
{
    _modalDelegate = nullptr;
    _hasModalDelegate = false;
    _didEnd = nullptr;
    // Let go of this use once the call (and whoever made it) has returned.
    if (_self)
        QTimer::singleShot(0, QCoreApplication::instance(), [keep = std::move(_self)]() {});
    _self.reset();
}

// ---- searching ----

void ArtworkSearchSheetWindowController::setupTemporaryImageLocation()
{
    _tmpArtworkStorageLocationString = ArtworkSearchTemporaryFolder();
}

void ArtworkSearchSheetWindowController::setStatus(const QString& text)
{
    if (_textFieldStatus)
        _textFieldStatus->setText(text);
}

void ArtworkSearchSheetWindowController::releaseDownloader()
{
    // The member is emptied first, and the local pointer keeps the downloader alive for the last
    // call on it.
    if (std::shared_ptr<ArtworkDownloader> downloader = std::exchange(_artworkDownloader, nullptr))
        downloader->setDelegate(nullptr);
}

void ArtworkSearchSheetWindowController::startSearch()
{
    if (!isInUse())
        return;
    // A call during a running search means stop. The local pointer keeps the downloader alive in
    // case stopping reports completion at once and stopUI empties the member; the comparison then
    // shows that the cleanup is already done.
    if (_artworkDownloader && _artworkDownloader->isBusy()) {
        const std::shared_ptr<ArtworkDownloader> stopping = _artworkDownloader;
        if (StopArtworkSearch(*stopping) && _artworkDownloader == stopping)
            stopUI();
        return;
    }
    _totalImages = 0;
    setupTemporaryImageLocation();
    const QString words = getFinalEncodedSearchString();
    if (words.isEmpty()) {
        _buttonSearch->setText(LocalizedString("kStartButtonTitle"));
        setStatus(LocalizedString("kArtworkSearchNoStringErrorKey"));
        return;
    }
    // The older downloader loses its delegate before the new one exists, so its late files cannot
    // land among the new results.
    releaseDownloader();
    _artworkDownloader = ArtworkDownloader::artworkDownloader(this);
    _artworkDownloader->setSearchString(words);
    _artworkDownloader->setSearchType(_searchType);
    // With nothing selected the index is -1, which max turns into 0; a plain cast would give
    // 4294967295.
    _artworkDownloader->setSearchSite(static_cast<uint32_t>(std::max(0, _popUpButtonSearchSite->currentIndex())));
    // The grid is emptied after this call, so a failed start leaves the older thumbnails in place,
    // and files are expected to arrive only later.
    const OSStatus status = _artworkDownloader->startSearch();
    if (status != noErr) {
        _buttonSearch->setText(LocalizedString("kStartButtonTitle"));
        setStatus(ArtworkSearchStartErrorText(*_artworkDownloader, status));
        return;
    }
    // The previous search's thumbnails go only now that a new one runs.
    PrepareArtworkGrid(_artworkMatrix, kGridColumns);
    _buttonSearch->setText(LocalizedString("kStopButtonTitle"));
    setStatus(LocalizedString("kArtworkSearchStartedKey"));
    ProgressIndicatorStartAnimation(_progressIndicator);
}

void ArtworkSearchSheetWindowController::stopUI()
{
    if (!isWindowLoaded())
        return;
    setStatus(ArtworkSearchCompleteText(uint32_t(_totalURLs), uint32_t(_totalImages), uint32_t(_errorCount),
                                        _lastErrorStatus));
    ProgressIndicatorStopAnimation(_progressIndicator);
    releaseDownloader();
    _buttonSearch->setText(LocalizedString("kStartButtonTitle"));
}

void ArtworkSearchSheetWindowController::artworkDownloadComplete(ArtworkDownloader* downloader, int32_t,
                                                                 uint32_t totalURLs, uint32_t, uint32_t errorCount)
{
    // The figures and the last error are stored before stopUI, which puts them in the status line
    // and then releases the downloader.
    _errorCount = static_cast<int>(errorCount);
    _totalURLs = static_cast<int>(totalURLs);
    _lastErrorStatus = downloader ? downloader->lastErrorStatus() : noErr;
    stopUI();
}

void ArtworkSearchSheetWindowController::artworkDownloadFileReceived(ArtworkDownloader*, const QByteArray& fileData,
                                                                     const QString& fileURL)
{
    addArtItem(fileData, fileURL);
}

void ArtworkSearchSheetWindowController::artworkDownloadProgress(ArtworkDownloader*, uint32_t,
                                                                 uint32_t searchURLsProcessed, uint32_t errorCount)
{
    setStatus(LocalizedString("kArtworkSearchStatusKey").arg(searchURLsProcessed).arg(_totalImages).arg(errorCount));
}

void ArtworkSearchSheetWindowController::addArtItem(const QByteArray& data, const QString& url)
{
    // Only data accepted as a thumbnail is counted, so the total can be lower than the number of
    // files received.
    if (AddArtworkThumbnail(_artworkMatrix, data, url, _tmpArtworkStorageLocationString, ArtworkSizeFilter(),
                            [this](QWidget*) { imageButtonClicked(); }))
        ++_totalImages;
}

void ArtworkSearchSheetWindowController::imageButtonClicked()
{
    const ImageBrowserButtonCell* cell = _artworkMatrix->selectedCell();
    if (!cell)
        return;
    _imageView->setImageForFileAtPath(cell->getFilePath());
    _buttonOK->setEnabled(true);
}

// ---- the words ----

QString ArtworkSearchSheetWindowController::removeSubstringFromString(const QString& string, int start,
                                                                      const QString& open, const QString& close,
                                                                      std::pair<int, int>* outRange)
{
    // "Song (Live) x" with ( and ) gives from 5 and to 10, so 6 characters go, both spaces stay
    // and outRange becomes {5, 6}. An empty open marker starts at 0 whatever start says; an empty
    // close marker runs to the end. If a marker is not found, the string comes back unchanged and
    // outRange is not written.
    if (string.isEmpty())
        return string;
    qsizetype from = 0;
    if (!open.isEmpty()) {
        from = string.indexOf(open, std::max(0, start));
        if (from < 0)
            return string;
    }
    qsizetype to = string.size() - 1;
    if (!close.isEmpty()) {
        to = string.indexOf(close, from);
        if (to < 0)
            return string;
    }
    if (to <= from)
        return string;
    QString result = string;
    result.remove(from, to - from + 1);
    if (outRange)
        *outRange = {static_cast<int>(from), static_cast<int>(to - from + 1)};
    return result;
}

void ArtworkSearchSheetWindowController::setSearchString(const QString& words)
{
    QString cleaned = words;
    // One pass cuts the first group of each kind, so two passes cut at most two round and two
    // square ones. "Album (Deluxe) [2CD] (Live)" loses its first two groups in pass one and (Live)
    // in pass two; the spaces between them stay.
    for (int pass = 0; pass < 2; ++pass) {
        cleaned = removeSubstringFromString(cleaned, 0, QStringLiteral("("), QStringLiteral(")"), nullptr);
        cleaned = removeSubstringFromString(cleaned, 0, QStringLiteral("["), QStringLiteral("]"), nullptr);
    }
    loadWindow();
    _textFieldSearchTerms->setText(cleaned);
}

QString ArtworkSearchSheetWindowController::getFinalEncodedSearchString() const
{
    QString words = _textFieldSearchTerms ? _textFieldSearchTerms->text() : QString();
    // Only these characters are replaced; spaces and the rest stay as typed. "A & B (Live)"
    // becomes "A and B %28Live%29". No replacement contains a character that another entry looks
    // for, so the order of the entries does not matter.
    const std::pair<const char*, const char*> replacements[] = {{"(", "%28"}, {")", "%29"}, {"[", "%5B"},
                                                                {"]", "%5D"}, {"'", "%27"}, {"\"", "%22"},
                                                                {"&", "and"}};
    for (const auto& [from, to] : replacements)
        words.replace(QLatin1String(from), QLatin1String(to));
    return words;
}
