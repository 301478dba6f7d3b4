/*
 * Drives one Quick Edit window: it opens a media file, shows the editing panel for its type, saves
 * the edits and reads the file back. A path from readFromFile or a drop reaches deferredFileLoad,
 * which sorts out folders, property lists and unsaved edits before loadMediaFileForDocument swaps
 * the file wrapper and the panel. Saving goes through saveChangesToCurrentDocument and
 * writeAndReload, which leave their outcome in lastSaveStatus_ and saveDeclined_ for the caller to
 * report. InstallQuickEditDocuments ties the class to the shell with a document factory, an opener
 * and hooks.
 */
#include "app/quickedit/QuickEditDocument.h"

#include "app/common/ControlFunctions.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/quickedit/QuickEditDocumentSubView.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/Beep.h"
#include "desktop/FileChooser.h"
#include "desktop/FilesDroppedDelegate.h"
#include "desktop/Geometry.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/NotificationCenter.h"
#include "desktop/ObjectTableDataSource.h"
#include "desktop/Prompter.h"
#include "engine/EventLog.h"
#include "engine/ExtendedAttributes.h"
#include "engine/ITunesRefresh.h"
#include "engine/MediaFileWrapper.h"
#include "engine/NativePaths.h"
#include "engine/PathUtilities.h"
#include "engine/PropertyList.h"
#include "engine/StatusNames.h"
#include "engine/UserDefaults.h"
#include "utility/FileOps.h"

#include "ui_QuickEditDocument.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QMimeData>
#include <QProgressDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace
{
// The status the FLAC reader gives a file without the FLAC signature (no other reader gives it).
constexpr OSStatus kMissingFLACSignatureStatus = kSignatureErr;
// Import files above this size are not property lists of tag data.
constexpr int64_t kMaximumImportFileSize = 64LL * 1024 * 1024;
// The wait before a dropped file is loaded or a revert reads its file again, so that the event
// that asked for it has ended first.
constexpr int kDeferredLoadMilliseconds = 150;
// The largest content size, in pixels, in a direction the panel allows to grow; in a fixed
// direction the panel's own size is the limit.
constexpr int kPanelSizeLimit = 5000;

// One set of hooks serves every document. As a function-local static it is built on first use, and
// a hook nobody has set is empty, which is why callers test it before the call.
QuickEditDocumentHooks& Hooks()
{
    static QuickEditDocumentHooks hooks;
    return hooks;
}

// The entry names the status and then, where the file shows it, the cause in words (a read the
// system failed, a file cut short, one of no kind this program reads).
void LogOpeningError(const QString& className, OSStatus status, const QString& path)
{
    // GetErrorString is given this buffer to work in, so it has to stay in scope for as long as
    // name is used.
    char buffer[128];
    const char* name = status == kMissingFLACSignatureStatus ? "Missing FLAC file signature"
                                                             : GetErrorString(status, buffer, sizeof buffer);
    const QString line = MessageWithSaveRefusalCause(
        QStringLiteral("[%1] An error (%2) occurred opening file named '%3'")
            .arg(className, QString::fromUtf8(name), PathDisplayText(QFileInfo(path).fileName())),
        status, path);
    // The line goes in as an argument and not as the format, since a file name may contain a
    // percent sign.
    AddErrorLogEntry(nullptr, "%s", line.toUtf8().constData());
}

// Reads a tag-data property list to import. A file refused for its nesting before it was
// parsed (a hostile one) gets an error entry; any other unreadable file is passed over quietly.
bool ReadImportDictionary(const QString& className, const QString& path, QVariantMap* dictionary)
{
    bool tooDeep = false;
    const OSStatus status =
        PropertyListReadDictionaryFile(path, kMaximumImportFileSize, dictionary, nullptr, 0, &tooDeep);
    if (tooDeep) {
        char buffer[128];
        AddErrorLogEntry(nullptr, "[%s] An error (%s) occurred importing file named '%s'",
                         className.toUtf8().constData(), GetErrorString(status, buffer, sizeof buffer),
                         PathDisplayText(QFileInfo(path).fileName()).toUtf8().constData());
    }
    return status == noErr;
}

// The code tells loadSubPanel whether the panel already shown can stay; the class name is the key
// for QuickEditPanelRegistry and is null when no panel fits the file.
struct PanelChoice {
    int code;
    const char* className;
};

// Chooses by file type, except that FLAC depends on content too: a FLAC file with artwork data
// gets the artwork panel, one without shares the Ogg Vorbis panel and its code. Moving from such a
// FLAC file to an Ogg file therefore keeps the same panel object.
PanelChoice PanelForFile(const MediaFileWrapper* wrapper)
{
    switch (wrapper->type()) {
    case kMediaFileTypeMP3:
        return {kQuickEditPanelMP3, "SubViewMP3File"};
    case kMediaFileTypeMP4:
        return {kQuickEditPanelMP4, "SubViewMP4File"};
    case kMediaFileTypeFLAC:
        if (!wrapper->mediaFileDataForID(kMediaFileDataIDArtwork).isEmpty())
            return {kQuickEditPanelFLACArtwork, "SubViewFLACArtworkFile"};
        return {kQuickEditPanelOggVorbis, "SubViewOggVorbisFile"};
    case kMediaFileTypeOgg:
        return {kQuickEditPanelOggVorbis, "SubViewOggVorbisFile"};
    case kMediaFileTypeAIFF:
    case kMediaFileTypeWAVE:
        return {kQuickEditPanelIFF, "SubViewIFFFile"};
    case kMediaFileTypeEXIF:
        return {kQuickEditPanelEXIF, "SubViewEXIFFile"};
    case kMediaFileTypeQuickTime:
        return {kQuickEditPanelQuickTime, "SubViewQuickTimeFile"};
    default:
        return {kQuickEditPanelNone, nullptr};
    }
}
} // namespace

void QuickEditDocument::setHooks(QuickEditDocumentHooks hooks)
{
    // Replaces the whole set, so a hook left empty in the new set is gone even if it was set
    // before.
    Hooks() = std::move(hooks);
}

const QuickEditDocumentHooks& QuickEditDocument::hooks()
{
    return Hooks();
}

std::shared_ptr<QuickEditDocument> QuickEditDocument::create()
{
    return std::shared_ptr<QuickEditDocument>(new QuickEditDocument);
}

QuickEditDocument::QuickEditDocument() = default;

QuickEditDocument::~QuickEditDocument()
{
    closeMediaFileForDocument();
}

// Runs work later, through the hook when there is one and else through a timer. The timer has this
// document as its context object, so work still waiting when the document is destroyed is dropped
// and its captured this is not used.
void QuickEditDocument::schedule(int milliseconds, std::function<void()> work)
{
    if (Hooks().schedule)
        Hooks().schedule(milliseconds, this, std::move(work));
    else
        QTimer::singleShot(milliseconds, this, std::move(work));
}

// ---- document ----

bool QuickEditDocument::readFromFile(const QString& path, const QString&)
{
    // Only notes the path. The file itself is read in windowControllerDidLoadNib, because
    // loadSubPanel needs the window's controls and fails without them.
    if (!PathExists(path))
        return false;
    if (PathIsFolder(path)) {
        // A folder goes to the multi-file editor; this document then closes itself.
        if (Hooks().openMultipleFileQuickEditWindow)
            Hooks().openMultipleFileQuickEditWindow({path});
        return true;
    }
    deferredArray_ = QStringList{path};
    return true;
}

// Both arguments are ignored: the save goes to currentFilePath_. When the user declined in the
// changed-on-disk question, false is returned without an error message, since the user already
// knows.
bool QuickEditDocument::writeToFile(const QString&, const QString&)
{
    // The close and quit questions' save: a failure says why, so that the window stays (or the
    // quit stops) with a message, never quietly.
    const bool saved = saveChangesToCurrentDocument();
    if (!saved && !saveDeclined_)
        presentSavingError();
    return saved;
}

// Returns true before anything is read. The path is copied because a load clears currentFilePath_
// on its way. While reverting_ is set, deferredFileLoad leaves out the save question, and both
// flags are put back afterwards so that later loads behave as before.
bool QuickEditDocument::revertToSavedFromFile(const QString&, const QString&)
{
    // The edits were given up when the revert was asked for: the file is read again without the
    // save question, and a read that fails says so (the edits then stay).
    const QString path = currentFilePath_;
    schedule(kDeferredLoadMilliseconds, [this, path]() {
        const bool showSheetOnFailure = showSheetOnFailure_;
        reverting_ = true;
        showSheetOnFailure_ = true;
        deferredFileLoad({path});
        showSheetOnFailure_ = showSheetOnFailure;
        reverting_ = false;
    });
    return true;
}

bool QuickEditDocument::validateMenuItem(int tag, bool inherited) const
{
    // Items 101 and 102 need something unsaved, in the panel or in the metadata table. Item 103
    // needs a panel and otherwise falls back on the inherited answer, as other tags do.
    switch (tag) {
    case 101:
    case 102:
        return (currentSubView_ && currentSubView_->isFileDirty()) || metaDataChanged_;
    case 103:
        return currentSubView_ ? true : inherited;
    default:
        return inherited;
    }
}

// ---- window ----

DocumentWindow* QuickEditDocument::makeWindow()
{
    // Builds the window without a file. The controls disabled at the end stay so until
    // loadSubPanel has a panel for them to act on.
    auto* window = new DocumentWindow(this);
    ui_ = std::make_unique<Ui::QuickEditDocument>();
    ui_->setupUi(window);
    ui_->picture->setPixmap(window->style()->standardIcon(QStyle::SP_FileIcon).pixmap(64, 64));

    metaDataSource_ = new ObjectTableDataSource(this);
    metaDataSource_->setColumnIdentifiers({QStringLiteral("name"), QStringLiteral("data")});
    metaDataSource_->setColumnTitle(QStringLiteral("name"), tr("Name"));
    metaDataSource_->setColumnTitle(QStringLiteral("data"), tr("Value"));
    ui_->tableViewFileSystemMetaData->setModel(metaDataSource_);
    ui_->tableViewFileSystemMetaData->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui_->tableViewFileSystemMetaData->setSelectionMode(QAbstractItemView::SingleSelection);
    ui_->tableViewFileSystemMetaData->horizontalHeader()->setStretchLastSection(true);
    // The table shows its rows through this source, so sorting on a header click is left to the
    // document's own handler.
    connect(ui_->tableViewFileSystemMetaData->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &QuickEditDocument::tableViewDidClickTableColumn);

    QFont fixed(QStringLiteral("DejaVu Sans Mono"));
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPointSize(9);
    ui_->textViewDataDump->setFont(fixed);

    connect(ui_->buttonSave, &QPushButton::clicked, this, &QuickEditDocument::saveButtonClicked);
    connect(ui_->buttonRevert, &QPushButton::clicked, this, &QuickEditDocument::revertButtonClicked);
    connect(ui_->buttonPlay, &QPushButton::clicked, this, &QuickEditDocument::playButtonClicked);
    connect(ui_->buttonReveal, &QPushButton::clicked, this, &QuickEditDocument::revealButtonClicked);
    connect(ui_->buttonImportData, &QPushButton::clicked, this, &QuickEditDocument::importDataButtonClicked);
    connect(ui_->buttonExportData, &QPushButton::clicked, this, &QuickEditDocument::exportDataButtonClicked);
    connect(ui_->buttonEditMetaData, &QPushButton::clicked, this, &QuickEditDocument::editMetaDataButtonClicked);
    connect(ui_->buttonShowDataDump, &QPushButton::clicked, this, &QuickEditDocument::showDataDumpButtonClicked);
    connect(ui_->buttonAddMetaData, &QPushButton::clicked, this, &QuickEditDocument::addMetaDataItemButtonClicked);
    connect(ui_->buttonRemoveMetaData, &QPushButton::clicked, this,
            &QuickEditDocument::removeMetaDataItemButtonClicked);
    connect(ui_->popUpButtonChangeCase, &QComboBox::activated, this, &QuickEditDocument::changeCasePopupChanged);
    connect(ui_->popUpButtonSwapFields, &QComboBox::activated, this, &QuickEditDocument::swapFieldsPopupChanged);
    connect(ui_->popUpButtonMiscTools, &QComboBox::activated, this, &QuickEditDocument::miscPopupChanged);
    for (QWidget* control :
         {static_cast<QWidget*>(ui_->buttonSave), static_cast<QWidget*>(ui_->buttonPlay),
          static_cast<QWidget*>(ui_->buttonRevert), static_cast<QWidget*>(ui_->buttonReveal),
          static_cast<QWidget*>(ui_->popUpButtonChangeCase), static_cast<QWidget*>(ui_->popUpButtonSwapFields),
          static_cast<QWidget*>(ui_->popUpButtonMiscTools), static_cast<QWidget*>(ui_->buttonImportData),
          static_cast<QWidget*>(ui_->buttonExportData)})
        control->setEnabled(false);
    return window;
}

void QuickEditDocument::windowControllerDidLoadNib()
{
    // Runs once the window exists, and carries out the load that readFromFile put off. A folder
    // was already handed to the multi-file editor there, so this window just closes.
    QWidget* theWindow = window();
    if (PathIsFolder(fileName())) {
        close();
        return;
    }
    theWindow->setAcceptDrops(true);
    // This routes the window's drag and drop events to eventFilter below.
    theWindow->installEventFilter(this);
    if (!deferredArray_.isEmpty()) {
        // deferredFileLoad keeps quiet about a failed open here, because the dialog below reports
        // it; with the flag set the user would get two messages for one file.
        showSheetOnFailure_ = false;
        const QStringList paths = deferredArray_;
        deferredArray_.clear();
        if (!deferredFileLoad(paths)) {
            presentErrorDialog(nullptr, LocalizedString("kOpeningFileErrorTitleKey"),
                               LocalizedString("kOpeningFileErrorExplanationKey"));
            // A single space stands for no file, so that fileName() is not empty; the same is done
            // below for a new document without a path.
            setFileName(QStringLiteral(" "));
            updateChangeCount(kChangeCleared);
        }
    }
    if (fileName().isEmpty())
        setFileName(QStringLiteral(" "));
    // The toggle waits until the triangle's own click handling has returned, and reads the
    // drawer's state only then, so it acts on the state of that moment.
    ui_->disclosureTriangle->setAction([this](DisclosureTriangle*) {
        schedule(0, [this]() { setDrawerState(ui_->drawer, ui_->drawer->isHidden()); });
    });
    setResizable(mediaFileWrapper_ != nullptr);
}

void QuickEditDocument::windowWillClose()
{
    // The panel is told first, while its window and file wrapper are still there. Clearing the
    // movie view's path makes it let go of its movie.
    if (currentSubView_)
        currentSubView_->panelWillUnload();
    storeDrawerStates();
    if (ui_)
        ui_->movieView->setMovie(QString());
}

void QuickEditDocument::setResizable(bool resizable)
{
    // Without a file the content is frozen at its minimum size, which leaves applyWindowLimits no
    // growth to pass on to the window.
    if (!ui_)
        return;
    QWidget* content = ui_->subPanelContent;
    if (!resizable)
        content->setFixedSize(content->minimumSize());
    // A loaded panel sets the content's limits itself (fitWindowToPanel).
    applyWindowLimits();
}

// Works out the scroll area's and the window's size limits from the content's limits, the room on
// the screen and the dump drawer. It has to run again whenever one of these changes. The layout is
// measured twice: first with the panel at full size to see whether it fits, then with the reduced
// size to get the real window minimum.
void QuickEditDocument::applyWindowLimits()
{
    QWidget* theWindow = window();
    if (!ui_ || !theWindow)
        return;
    // The window is as small as its content allows; it grows only where the panel may grow and
    // by the dump drawer's width beyond its least.
    QScrollArea* scroll = ui_->subPanelScrollArea;
    const QSize whole = ui_->subPanelContent->minimumSize();
    // Content limited to one fixed size gives zero here, and the clamp keeps a maximum below the
    // minimum from turning into negative growth.
    const QSize growth = (ui_->subPanelContent->maximumSize() - whole).expandedTo(QSize(0, 0));
    const QSize bars(scroll->verticalScrollBar()->sizeHint().width(),
                     scroll->horizontalScrollBar()->sizeHint().height());
    // The panel shows whole where its screen has room for the window; where it has not, the
    // scroll area takes the room there is, with a scroll bar beside the panel, and the panel
    // scrolls in that direction (in the other too when the bar leaves too little room there).
    scroll->setMinimumSize(whole);
    // The layout caches its sizes, so without this totalMinimumSize would still answer for the
    // previous panel.
    ui_->windowLayout->invalidate();
    ui_->windowLayout->activate();
    QSize least = whole;
    bool vertical = false, horizontal = false;
    if (const QSize room = WindowRoomOnScreen(theWindow); room.isValid()) {
        // A positive part is the number of pixels the window would stick out of the screen.
        // Example: a 600x500 panel in a window needing 640x700, with room for 1000x650, gives
        // -360x50. Only the height is over, so a vertical bar of, say, 15 pixels is added and the
        // width becomes -345, which still fits.
        const QSize over = ui_->windowLayout->totalMinimumSize() - room;
        int overWidth = over.width(), overHeight = over.height();
        vertical = overHeight > 0;
        if (vertical)
            overWidth += bars.width();
        horizontal = overWidth > 0;
        if (horizontal) {
            overHeight += bars.height();
            // The horizontal bar takes height, which can push a window that just fitted over the
            // edge; then a vertical bar is needed as well, and its width counts in turn.
            if (!vertical && overHeight > 0) {
                vertical = true;
                overWidth += bars.width();
            }
        }
        // In the example above this gives 615x450: 15 pixels more width for the bar and 50 less
        // height. The result is not allowed below the scroll area's own smallest usable size, even
        // if the window then exceeds the screen.
        least = QSize(whole.width() + (vertical ? bars.width() : 0) - std::max(0, overWidth),
                      whole.height() + (horizontal ? bars.height() : 0) - std::max(0, overHeight))
                    .expandedTo(scroll->minimumSizeHint());
    }
    scroll->setMinimumSize(least);
    // The maximum is the whole panel plus its growth and the bars, so the user can still enlarge
    // the window until the panel shows without scrolling.
    scroll->setMaximumSize(whole + growth + QSize(vertical ? bars.width() : 0, horizontal ? bars.height() : 0));
    ui_->windowLayout->invalidate();
    ui_->windowLayout->activate();
    // The total: the menu bar the layout keeps above the content counts too, else the button bar
    // would be laid over the panel's last row.
    const QSize minimum = ui_->windowLayout->totalMinimumSize();
    QWidget* dump = ui_->drawerDataDump;
    // A hidden drawer adds nothing. An open one that may be 200 to 500 pixels wide lets the window
    // grow by 300 more, as its least width is already part of the layout's minimum.
    const int dumpGrowth = dump->isHidden() ? 0 : std::max(0, dump->maximumWidth() - dump->minimumWidth());
    theWindow->setMinimumSize(minimum);
    theWindow->setMaximumSize(minimum + growth + QSize(dumpGrowth, 0));
    // A shown window that grew (a drawer opened) past its screen's edge comes back inside.
    if (theWindow->isVisible())
        MoveWindowOntoScreen(theWindow);
}

bool QuickEditDocument::dataDumpDrawerFits() const
{
    // Tells whether the drawer could open at its full width beside the main row. When the screen's
    // room is unknown the answer is yes, so that the drawer is not withheld without cause.
    QWidget* theWindow = window();
    if (!ui_ || !theWindow)
        return false;
    const QSize room = WindowRoomOnScreen(theWindow);
    return !room.isValid() || ui_->mainRow->minimumSize().width() + ui_->drawerDataDump->maximumWidth() <= room.width();
}

bool QuickEditDocument::eventFilter(QObject* watched, QEvent* event)
{
    // The filter takes over the drags of the document window alone; events of other objects, and
    // other kinds of event, go on to the base class.
    if (watched != window())
        return Document::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const Qt::DropAction action = draggingUpdated(drag->mimeData(), drag->source());
        if (action == Qt::IgnoreAction) {
            drag->ignore();
        } else {
            drag->setDropAction(action);
            drag->accept();
        }
        window()->update();
        return true;
    }
    case QEvent::DragLeave:
        window()->update();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!performDragOperation(drop->mimeData(), drop->source())) {
            drop->ignore();
            return true;
        }
        // The drop is reported as a copy even if the source proposed a move, so that the source
        // does not remove its file afterwards.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        concludeDragOperation(drop->mimeData());
        return true;
    }
    default:
        return Document::eventFilter(watched, event);
    }
}

// Accepts a drag from elsewhere without looking at its contents; concludeDragOperation sorts out
// drops that carry no file paths. DragEnter, DragMove and Drop share this rule, so a drop is not
// refused after the pointer promised a copy.
Qt::DropAction QuickEditDocument::draggingUpdated(const QMimeData* data, QObject* source) const
{
    // A drag out of this window's own controls (its artwork view, say) is not a file to load.
    const QWidget* from = DragSourceWidget(data, source);
    if (from && window() && from->window() == window())
        return Qt::IgnoreAction;
    return Qt::CopyAction;
}

bool QuickEditDocument::performDragOperation(const QMimeData* data, QObject* source) const
{
    return draggingUpdated(data, source) != Qt::IgnoreAction;
}

void QuickEditDocument::concludeDragOperation(const QMimeData* data)
{
    // The load may ask the save question and so run a modal alert. It is therefore scheduled,
    // which lets the drop event finish and release the program the file was dragged from.
    const QStringList paths = DroppedFilePaths(data);
    if (paths.isEmpty())
        return;
    showSheetOnFailure_ = true;
    schedule(kDeferredLoadMilliseconds, [this, paths]() { deferredFileLoad(paths); });
}

// ---- loading ----

bool QuickEditDocument::deferredFileLoad(const QStringList& paths)
{
    // True means that a media file was loaded into this window. Handing paths to the multi-file
    // editor, importing a property list and a cancelled question give false, although nothing has
    // failed.
    if (paths.isEmpty())
        return false;
    const QString& first = paths.first();
    if (paths.size() > 1 || PathIsFolder(first)) {
        // Several files or a folder go to the multi-file editor; this window keeps its file.
        if (Hooks().openMultipleFileQuickEditWindow)
            Hooks().openMultipleFileQuickEditWindow(paths);
        return false;
    }
    // A property list is not opened as a document: its values go into the panel now showing, and
    // the current file stays open.
    if (QFileInfo(first).suffix() == QLatin1String("plist")) {
        QVariantMap dictionary;
        if (!ReadImportDictionary(className(), first, &dictionary))
            return false;
        if (currentSubView_)
            currentSubView_->setDataFromDictionary(dictionary);
        return false;
    }
    // The question is asked before the new file is touched. The answer -1 is Cancel and stops the
    // load, 1 saves first, and the remaining one goes on without saving.
    if (currentSubView_ && mediaFileWrapper_ && isDocumentEdited() && !reverting_) {
        resultFromSaveDontSaveSheet_ = Prompter::sharedPrompter()->runAlert(
            window(), LocalizedString("kSaveChangesTitleKey"), LocalizedString("kSaveChangesExplanationKey"),
            LocalizedString("kSaveKey"), LocalizedString("kDontSaveKey"), LocalizedString("kCancelKey"));
        if (resultFromSaveDontSaveSheet_ == -1)
            return false;
        // A save can also end in a revert. Then saveDeclined_ is set but a successful reload has
        // cleared the edited mark, so the new file is loaded without a saving error.
        if (resultFromSaveDontSaveSheet_ == 1 && !saveChangesToCurrentDocument()) {
            // Cancel in the changed-on-disk question keeps this file and its edits.
            if (saveDeclined_ && isDocumentEdited())
                return false;
            if (!saveDeclined_)
                presentSavingError();
        }
    }
    if (loadMediaFileForDocument(first))
        return true;
    if (showSheetOnFailure_)
        presentErrorDialog(window(), LocalizedString("kOpeningFileErrorTitleKey"),
                           LocalizedString("kOpeningFileErrorExplanationKey"));
    return false;
}

// The path is taken by value on purpose: callers pass currentFilePath_ itself, which
// closeMediaFileForDocument clears halfway through, and a reference would be empty by the time it
// is stored again.
bool QuickEditDocument::loadMediaFileForDocument(QString path)
{
    if (path.isEmpty())
        return false;
    OSStatus status = noErr;
    std::shared_ptr<MediaFileWrapper> wrapper = MediaFileWrapper::mediaFileWithFileAtPath(path, true, &status);
    if (status != noErr) {
        LogOpeningError(className(), status, path);
        return false;
    }
    if (!wrapper)
        return false;
    // The old file is let go only after the new one has opened, so a file that cannot be read
    // leaves the current one and its edits in place.
    closeMediaFileForDocument();
    mediaFileWrapper_ = wrapper;
    saveLeft_ = FailedChangeLeft::kFileAsItWas;
    if (ui_) {
        ui_->infoText->hide();
        ui_->picture->hide();
    }
    if (!loadSubPanel() || !currentSubView_ || !currentSubView_->loadFile(mediaFileWrapper_.get()))
        return false;
    // Set only once the panel has taken the file. The change count is cleared after the panel was
    // filled, so a change mark made during the filling does not survive.
    currentFilePath_ = path;
    updateChangeCount(kChangeCleared);
    setFileName(path);
    setResizable(true);
    loadToolsDrawer();
    loadFileSystemMetadataTable();
    return true;
}

void QuickEditDocument::closeMediaFileForDocument()
{
    // Drops the document's path and its hold on the wrapper. The panel is left alone, as
    // loadSubPanel may use it again for the next file.
    currentFilePath_.clear();
    mediaFileWrapper_.reset();
}

bool QuickEditDocument::loadSubPanel()
{
    if (!mediaFileWrapper_ || !ui_)
        return false;
    // A QPointer turns null by itself if the panel is destroyed elsewhere, so the test below
    // catches a panel that is gone as well as one that was never made.
    QPointer<QuickEditDocumentSubView> previous = currentSubView_;
    const int previousCode = currentSubViewType_;
    const PanelChoice choice = PanelForFile(mediaFileWrapper_.get());
    currentSubViewType_ = choice.code;
    // Two files of the same panel code, such as one MP3 after another, keep the panel and with it
    // the window's size. Only a new panel goes through panelWillLoad and the fitting.
    if (choice.code != previousCode || !previous) {
        QuickEditDocumentSubView* panel =
            choice.className ? QuickEditPanelRegistry::makePanel(QString::fromLatin1(choice.className)) : nullptr;
        if (previous) {
            // The old panel is hidden at once but deleted from the event loop, because this load
            // may have been started by code that is still running in it.
            previous->panelWillUnload();
            previous->hide();
            previous->deleteLater();
        }
        currentSubView_ = panel;
        // A file type without a panel ends here. The old panel has already been dismissed by then,
        // so the window stays without one.
        if (!panel) {
            Beep();
            return false;
        }
        panel->panelWillLoad();
        fitWindowToPanel();
    }
    QuickEditDocumentSubView* panel = currentSubView_;
    // The dump is made from the file wrapper. It has to be refreshed for a reused panel too, which
    // is why it stands outside the branch above.
    ui_->textViewDataDump->setPlainText(panel->getStringRepresentationOfMediaFileData(mediaFileWrapper_.get()));
    ui_->buttonEditMetaData->setEnabled(MetaDataAPIsAvailable());
    // EXIF and QuickTime files are only shown, so saving, reverting, playing and the text tools
    // are off for them, while reveal, import and export stay on.
    const bool readOnly = choice.code == kQuickEditPanelEXIF || choice.code == kQuickEditPanelQuickTime;
    for (QWidget* control :
         {static_cast<QWidget*>(ui_->buttonSave), static_cast<QWidget*>(ui_->buttonPlay),
          static_cast<QWidget*>(ui_->buttonRevert), static_cast<QWidget*>(ui_->popUpButtonChangeCase),
          static_cast<QWidget*>(ui_->popUpButtonSwapFields), static_cast<QWidget*>(ui_->popUpButtonMiscTools)})
        control->setEnabled(!readOnly);
    for (QWidget* control : {static_cast<QWidget*>(ui_->buttonReveal), static_cast<QWidget*>(ui_->buttonImportData),
                             static_cast<QWidget*>(ui_->buttonExportData)})
        control->setEnabled(true);
    const MediaFileType type = mediaFileWrapper_->type();
    const char* commentsKey = nullptr;
    const char* detailsKey = nullptr;
    // The titles are set on each load because Ogg and FLAC files can share one panel object, which
    // would otherwise keep the titles of the file before.
    if (type == kMediaFileTypeOgg) {
        commentsKey = "kOggVorbisComments";
        detailsKey = "kOggVorbisFileDetails";
    } else if (type == kMediaFileTypeFLAC) {
        commentsKey = "kFLACComments";
        detailsKey = "kFLACFileDetails";
    }
    if (commentsKey) {
        if (QGroupBox* box = panel->groupBoxComments())
            box->setTitle(LocalizedString(commentsKey));
        if (QGroupBox* box = panel->groupBoxDetails())
            box->setTitle(LocalizedString(detailsKey));
    }
    panel->setDocument(this);
    return true;
}

// Needs both the window's controls and a current panel. For a panel of 700x400 that allows only
// its width to change, the content gets a minimum of 700x400 and a maximum of 5000x400.
void QuickEditDocument::fitWindowToPanel()
{
    QuickEditDocumentSubView* panel = currentSubView_;
    QWidget* content = ui_->subPanelContent;
    // Read before the panel goes into the layout, which will resize it to the room there is.
    const QSize size = panel->size();
    // The panel's own size is the content's; the window grows only where the panel allows.
    content->setMinimumSize(size);
    content->setMaximumSize(panel->allowWidthChange() ? kPanelSizeLimit : size.width(),
                            panel->allowHeightChange() ? kPanelSizeLimit : size.height());
    ui_->subPanelLayout->addWidget(panel);
    panel->show();
    // The top-left corner stays where it is; the window takes its new smallest size.
    QWidget* theWindow = window();
    const QPoint topLeft = theWindow->pos();
    applyWindowLimits();
    // The window keeps its former size if that lies within the new limits, so it is shrunk to the
    // new minimum explicitly.
    theWindow->resize(theWindow->minimumSize());
    theWindow->move(topLeft);
}

// ---- saving ----

void QuickEditDocument::saveDocument(QObject*)
{
    // The metadata table is saved first and does not depend on the panel's consent, which is asked
    // for below.
    if (metaDataChanged_)
        saveFileSystemMetadataTable();
    // The flag holds for one save. It is cleared before anything can return, so that a save
    // stopped here does not let the next one skip the question.
    const bool skipQuestion = skipSubViewOKToSaveVerification_;
    skipSubViewOKToSaveVerification_ = false;
    if (!skipQuestion && (!currentSubView_ || !currentSubView_->OKToSaveFile()))
        return;
    if (!saveChangesToCurrentDocument() && !saveDeclined_)
        presentSavingError();
}

void QuickEditDocument::presentSavingError()
{
    // The message describes this failure on top of the state the earlier ones left, so title and
    // text get the old value, while the new one is kept for the next failure. A successful save
    // sets it back to kFileAsItWas.
    const FailedChangeLeft before = saveLeft_;
    saveLeft_ = WhatFailedChangeLeft(lastSaveStatus_, before);
    presentErrorDialog(window(), SavingFileChangesErrorTitle(lastSaveStatus_, before),
                       SavingFileChangesErrorText(lastSaveStatus_, currentFilePath_, before));
}

bool QuickEditDocument::saveChangesToCurrentDocument()
{
    // Both results are reset first, so a caller that gets false reads the outcome of this attempt
    // and not of an earlier one. With nothing changed the save counts as done and the file is not
    // touched.
    lastSaveStatus_ = noErr;
    saveDeclined_ = false;
    QuickEditDocumentSubView* panel = currentSubView_;
    if ((!panel || !panel->isFileDirty()) && !metaDataChanged_)
        return true;
    if (!panel || !mediaFileWrapper_)
        return false;
    if (writeAndReload(panel, true))
        return true;
    if (!SaveRefusalAsksAboutChange(lastSaveStatus_, currentFilePath_, &lastSaveStatus_))
        return false;
    // Another program changed the file after it was read, and nothing was written: the user
    // decides what becomes of the edits.
    switch (AskAboutFileChangedOnDisk(window(), currentFilePath_)) {
    case FileChangedOnDiskAnswer::kSaveAnyway: {
        // The edits go over the file as it is now, through a handle that knows it so.
        OSStatus status = noErr;
        std::shared_ptr<MediaFileWrapper> now =
            MediaFileWrapper::mediaFileWithFileAtPath(currentFilePath_, true, &status);
        if (status != noErr || !now) {
            LogOpeningError(className(), status, currentFilePath_);
            // An open that gives no wrapper but reports no error still needs a status for the
            // message, so it counts as file not found.
            lastSaveStatus_ = status != noErr ? status : OSStatus(fnfErr);
            return false;
        }
        mediaFileWrapper_ = now;
        // The panel already agreed to the save in the first attempt and is not asked a second
        // time.
        return writeAndReload(panel, false);
    }
    case FileChangedOnDiskAnswer::kRevert:
        // False is returned because nothing was saved, and the flag tells the callers to leave out
        // the saving error. It is set before the reload, whose own failure gets the opening error
        // instead.
        saveDeclined_ = true;
        if (!loadMediaFileForDocument(currentFilePath_))
            presentErrorDialog(window(), LocalizedString("kOpeningFileErrorTitleKey"),
                               LocalizedString("kOpeningFileErrorExplanationKey"));
        return false;
    case FileChangedOnDiskAnswer::kCancel:
        saveDeclined_ = true;
        return false;
    }
    return false;
}

// Writes the panel's edits, opens the file afresh and fills the panel from it, so that the window
// shows what is really on disk. True requires the write, the reopening and the panel's load all to
// succeed. The steps fall through to one exit, so the busy dialog is taken down after a failure
// too.
bool QuickEditDocument::writeAndReload(QuickEditDocumentSubView* panel, bool askPanel)
{
    std::unique_ptr<QProgressDialog> busy;
    if (GetMediaFileSize(mediaFileWrapper_->mediaFileRef()) >= kQuickEditBusyDialogFileSize) {
        busy = std::make_unique<QProgressDialog>(window());
        busy->setWindowModality(Qt::WindowModal);
        // A range of 0 to 0 shows a bar without a percentage, as the write reports no progress
        // here.
        busy->setRange(0, 0);
        busy->setCancelButton(nullptr);
        busy->setMinimumDuration(0);
        busy->show();
        // The write blocks the event loop, so the dialog has to be painted now. User input is kept
        // out, or a click could start a second save in the middle of this one.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (Hooks().busyDialogShown)
            Hooks().busyDialogShown(true);
    }
    bool result = false;
    bool written = true;
    if (askPanel && !panel->OKToSaveFile()) {
        // Nothing is written; the reload below drops the panel's edits.
        metaDataChanged_ = false;
    } else if (!panel->saveFile(mediaFileWrapper_.get())) {
        written = false;
        // The status belongs to the wrapper that did the writing, so it is fetched before that
        // wrapper can be replaced.
        lastSaveStatus_ = mediaFileWrapper_->lastUpdateStatus();
    }
    if (written) {
        // The document gives up its own hold on the old wrapper before the path is opened again.
        mediaFileWrapper_.reset();
        OSStatus status = noErr;
        std::shared_ptr<MediaFileWrapper> reopened =
            MediaFileWrapper::mediaFileWithFileAtPath(currentFilePath_, true, &status);
        if (status != noErr) {
            LogOpeningError(className(), status, currentFilePath_);
            lastSaveStatus_ = status;
        } else if (reopened) {
            mediaFileWrapper_ = reopened;
            if (panel->loadFile(mediaFileWrapper_.get())) {
                FSSpec spec{};
                if (NSStringPathToFSSpec(currentFilePath_, &spec) == noErr)
                    FSpRefreshFinderDisplay(&spec, true);
                ui_->textViewDataDump->setPlainText(
                    panel->getStringRepresentationOfMediaFileData(mediaFileWrapper_.get()));
                // The edited mark goes only after the file was read back into the panel; if that
                // fails, the document still counts as edited.
                updateChangeCount(kChangeCleared);
                panel->getCurrentControlValues();
                // A preference never set counts as 1, so the track is refreshed by default; values
                // other than 1 and 2 leave iTunes alone.
                const qint64 refresh =
                    NSUserDefaultsExtensions::integerForKeyWithDefault(QString::fromLatin1(kRefreshiTunesKey), 1);
                if (refresh == 1 || refresh == 2) {
                    RefreshiTunesInfoCache(false);
                    ITunesRefreshTrackAtPath(NativePathBytes(currentFilePath_).constData());
                }
                // Tells observers elsewhere in the program which file changed, with its path in
                // the user info. It comes after the reload, so this document is up to date when
                // they react.
                NotificationCenter::defaultCenter()->postNotificationName(
                    QString::fromLatin1(kNotification_FileAtPathUpdatedKey), this,
                    {{QString::fromLatin1(kNotificationPathKey), currentFilePath_}});
                saveLeft_ = FailedChangeLeft::kFileAsItWas;
                result = true;
            }
        }
    }
    if (busy) {
        busy->hide();
        busy.reset();
        if (Hooks().busyDialogShown)
            Hooks().busyDialogShown(false);
    }
    return result;
}

void QuickEditDocument::presentErrorDialog(QWidget* theWindow, const QString& title, const QString& text)
{
    Prompter::sharedPrompter()->runAlert(theWindow, title, text, LocalizedString("kOKKey"), QString(), QString());
}

// ---- actions ----

void QuickEditDocument::saveButtonClicked()
{
    // The save can replace the panel and open dialogs, so it is scheduled and does not run inside
    // the button's click signal. Reverting is handled alike.
    schedule(0, [this]() { saveDocument(this); });
}

void QuickEditDocument::revertButtonClicked()
{
    schedule(0, [this]() { revertDocumentToSaved(this); });
}

void QuickEditDocument::playButtonClicked()
{
    if (Hooks().playFileInPlayerWindow)
        Hooks().playFileInPlayerWindow(currentFilePath_);
}

void QuickEditDocument::play()
{
    if (Hooks().openPlayerWindow)
        Hooks().openPlayerWindow({currentFilePath_});
}

void QuickEditDocument::revealButtonClicked()
{
    RevealPathItemInFinder(currentFilePath_);
}

void QuickEditDocument::changeCasePopupChanged(int index)
{
    // The pop-up's item 0 is not a case type, so item 1 becomes type 0. The swap pop-up below
    // passes its index on unchanged.
    if (currentSubView_)
        currentSubView_->changeCaseForAllFieldsWithType(index - 1);
}

void QuickEditDocument::swapFieldsPopupChanged(int index)
{
    if (currentSubView_)
        currentSubView_->swapFieldsWithType(index);
    // Goes back to the first item so that the same swap can be chosen again. QComboBox emits
    // activated for user choices only, so this does not call the handler once more.
    ui_->popUpButtonSwapFields->setCurrentIndex(0);
}

void QuickEditDocument::miscPopupChanged(int index)
{
    if (index == 1)
        askToDeleteTags();
    else if (index == 2 && currentSubView_)
        currentSubView_->rearrangeArticlesForAllFields();
    ui_->popUpButtonMiscTools->setCurrentIndex(0);
}

void QuickEditDocument::askToDeleteTags()
{
    // Deletes nothing itself: after a yes it sets the panel's tag-version pop-ups to their first
    // item and schedules an ordinary save, which writes the file accordingly.
    const int answer = Prompter::sharedPrompter()->runAlert(
        window(), LocalizedString("kDeletingTagsTitleKey"), LocalizedString("kDeletingTagsExplanationKey"),
        LocalizedString("kOKKey"), LocalizedString("kCancelKey"), QString());
    if (answer == 1 && currentSubView_) {
        skipSubViewOKToSaveVerification_ = true;
        // The first item of each tag-version pop-up writes no tag of that kind.
        for (QComboBox* popUp : {currentSubView_->popupButtonIDv1(), currentSubView_->popupButtonIDv2()}) {
            // A panel without this kind of tag has no such pop-up and returns null for it.
            if (!popUp)
                continue;
            popUp->setCurrentIndex(0);
            // The index was set from code and not by the user, so the panel is told of the change
            // directly.
            currentSubView_->miscControlChanged(popUp);
        }
        schedule(0, [this]() { saveDocument(this); });
    }
    ui_->popUpButtonMiscTools->setCurrentIndex(0);
}

void QuickEditDocument::importDataButtonClicked()
{
    const QString folder = QFileInfo(currentFilePath_).absolutePath();
    const QStringList chosen = FileChooser::sharedChooser()->chooseFiles(
        window(), LocalizedString("kQuickEditImportTitleKey"), folder, {}, false);
    // Covers a cancelled chooser, which leaves the list without the one file expected.
    if (chosen.size() != 1)
        return;
    QVariantMap dictionary;
    // A file that is not a dictionary property list is passed over without a message.
    if (!ReadImportDictionary(className(), chosen.first(), &dictionary))
        return;
    // The values go to the panel and not to the file; they reach the disk with the next save.
    if (currentSubView_)
        currentSubView_->setDataFromDictionary(dictionary);
}

void QuickEditDocument::exportDataButtonClicked()
{
    const QFileInfo info(currentFilePath_);
    // completeBaseName cuts only the last suffix, so song.live.mp3 suggests song.live.plist.
    const QString chosen = FileChooser::sharedChooser()->chooseSaveFile(
        window(), LocalizedString("kQuickEditExportTitleKey"), info.absolutePath(), info.completeBaseName() + ".plist");
    if (chosen.isEmpty())
        return;
    // What is on disk is exported, not the unsaved edits.
    OSStatus status = noErr;
    // A second wrapper is opened for this, so the document's own wrapper and the panel's edits are
    // not involved.
    std::shared_ptr<MediaFileWrapper> onDisk =
        MediaFileWrapper::mediaFileWithFileAtPath(currentFilePath_, true, &status);
    if (onDisk)
        onDisk->saveDictionaryRepresentationToFile(chosen, true, true);
}

// ---- installation ----

namespace
{
// The shell's way to the Quick Edit documents: the shared document controller.
class QuickEditDocumentOpener : public DocumentOpener
{
  public:
    QObject* openDocumentWithContentsOfFile(const QString& path, bool display) override
    {
        std::shared_ptr<Document> document =
            DocumentController::sharedDocumentController()->openDocumentWithContentsOfFile(path, display);
        // A document can close itself while opening, as it does for a folder, and is then reported
        // as null. The raw pointer carries no ownership.
        return document && !document->isClosed() ? document.get() : nullptr;
    }
    void newDocument(QObject*) override { DocumentController::sharedDocumentController()->openUntitledDocument(true); }
    bool reviewUnsavedDocumentsBeforeQuit() override
    {
        return DocumentController::sharedDocumentController()->reviewUnsavedDocumentsBeforeQuit();
    }
    void closeAllDocuments() override
    {
        // Each window closes now and its document leaves the list once the event has ended, so
        // that a Quit chosen in a document window's own menu does not free that window under it.
        const auto documents = DocumentController::sharedDocumentController()->documents();
        for (const auto& document : documents)
            document->close();
    }
    bool hasVisibleDocuments() const override
    {
        return DocumentController::sharedDocumentController()->hasVisibleDocuments();
    }
};
} // namespace

// Has to run before the shell opens a document, since the controller gets its factory here. The
// schedule and busyDialogShown hooks stay empty, so timers do the scheduling.
void InstallQuickEditDocuments()
{
    DocumentController::sharedDocumentController()->setDocumentFactory(
        []() -> std::shared_ptr<Document> { return QuickEditDocument::create(); });
    // Static because the shell keeps the address of the opener beyond this call.
    static QuickEditDocumentOpener opener;
    DocumentOpener::setSharedDocumentOpener(&opener);
    QuickEditDocumentHooks hooks;
    hooks.openMultipleFileQuickEditWindow = [](const QStringList& paths) {
        WindowControllerPtr window = OpenMultipleFileQuickEditWindow(nullptr, paths, false, false);
        // Brought to the front once the event that opened it has ended.
        if (window)
            QTimer::singleShot(0, window.get(), [window]() { window->showWindow(nullptr); });
    };
    hooks.playFileInPlayerWindow = [](const QString& path) { PlayFileInPlayerWindow(nullptr, path); };
    // The player opened on the file starts playing it.
    hooks.openPlayerWindow = [](const QStringList& paths) {
        WindowControllerPtr made = OpenPlayerWindow(nullptr, paths);
        // The cast gives null both when no window was made and when it is of another class, and
        // then nothing is played.
        if (auto* player = dynamic_cast<PlayerWindow*>(made.get()))
            player->playNextFile();
    };
    QuickEditDocument::setHooks(std::move(hooks));
}
