/*
 * Edits the tags of listed files, one at a time: loading opens the selected row's file, fills the
 * form and keeps the values read as baselines, and whatever differs from them is an unsaved edit.
 * Button moves, selection changes and closing go through handleSavingChangesForCurrentFile, which
 * asks, saves or discards before it moves on. A pinned control keeps its value across loads while
 * its baseline comes from the new file. A null _currentFilePath means no file is loaded, and a
 * _fillingForm above zero marks changes made by the program. A save writes tags, then renames,
 * then takes new baselines.
 */
#include "app/browsers/MultipleFileQuickEditWindowController.h"

#include "app/browsers/ListingColumns.h"
#include "engine/NativePaths.h"

#include "app/common/ControlFunctions.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/MediaFileListingTableView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/AutoSave.h"
#include "desktop/Beep.h"
#include "desktop/ControlValues.h"
#include "desktop/Geometry.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/NotificationCenter.h"
#include "desktop/Prompter.h"
#include "engine/EventLog.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/PathUtilities.h"
#include "engine/StatusNames.h"
#include "engine/UserDefaults.h"
#include "tags/mp3/MP3Tag.h"
#include "utility/plat/Files.h"

#include "ui_MultipleFileQuickEditWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
constexpr MediaFileUpdateOptions kSaveBaseOptions = kMediaFileUpdateRemoveUnwritten;
// Posted by saveCurrentFileChanges after a save that wrote the file, once a rename is done, so
// that "path" is where the file is now.
constexpr char kFileUpdatedNotificationName[] = "kNotification_FileAtPathUpdatedKey";

// The pins remembered in the auto-save set and switched together, in the order they register.
constexpr const char* kGroupedPins[] = {
    "buttonPinAlbumArtist", "buttonPinAlbum",       "buttonPinArtist",      "buttonPinEncoder",  "buttonPinArtwork",
    "buttonPinLyrics",      "buttonPinBPM",         "buttonPinComment",     "buttonPinComposer", "buttonPinDiskNumber",
    "buttonPinTotalDisks",  "buttonPinGenre",       "buttonPinCompilation", "buttonPinTitle",    "buttonPinGrouping",
    "buttonPinTrackNumber", "buttonPinTotalTracks", "buttonPinYear",        "buttonPinID3v1",    "buttonPinID3v2",
};

// The video kinds of the pop-up: the stored value is each item's data.
struct VideoKind {
    const char* title;
    int value;
};
// The values have gaps, so a position in the pop-up is not a kind: "Music Video" is item 3 but
// stores 6. Code that reads the pop-up therefore takes the item's data. "None" has to stay first,
// because clearAllControls selects item 0 to empty the pop-up.
constexpr VideoKind kVideoKinds[] = {
    {"None", 0},     {"Music", 1},    {"Audiobook", 2}, {"Music Video", 6}, {"Movie", 9},
    {"TV Show", 10}, {"Booklet", 11}, {"Ringtone", 14}, {"Podcast", 21},    {"iTunes U", 23},
};

// A push-pin, drawn for the pin buttons.
QIcon PinIcon()
{
    // A new pixmap holds undefined pixels, hence the transparent fill. The needle is drawn first,
    // from y 8 to 15, and the head after it: centred on y 5.5 with a radius of 4.5 it reaches down
    // to y 10 and covers the needle's top.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 90, 90), 1.5));
    painter.drawLine(QPointF(8, 8), QPointF(8, 15));
    painter.setBrush(QColor(200, 40, 40));
    painter.setPen(QPen(QColor(120, 20, 20), 1));
    painter.drawEllipse(QPointF(8, 5.5), 4.5, 4.5);
    return QIcon(pixmap);
}

// Gives the first entry of the list's selection, or -1 for a null list or an empty selection.
// Callers test for -1 before they use the answer as a row, or let it mean "before the first row".
int SelectedRow(const FileListingTableView* list)
{
    const QList<int> rows = list ? list->getSelectedRowArray() : QList<int>();
    return rows.isEmpty() ? -1 : rows.first();
}

// The extension as the platform's pathExtension gives it: after the last ".", none for a leading
// dot alone.
QString PathExtension(const QString& name)
{
    // "song.mp3" has its dot at 4 and gives "mp3", and "a.b.mp3" gives the same. ".mp3" (dot at
    // 0), "song" (no dot, -1) and "song." give an empty string.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString(QLatin1String(""));
}

// A name that would leave the folder or name a folder entry of its own cannot become a file name.
bool IsUsableFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

// Whether an entry of that name exists (a link counts, wherever it leads).
bool EntryExists(const QString& path)
{
    struct stat st {
    };
    // lstat does not follow a link, so one that leads nowhere still counts as taken. A failure for
    // some other reason also reads as "no entry"; the rename in moveLoadedFileToName refuses to
    // replace a file, so it does not depend on this answer being right.
    return lstat(NativePathBytes(path).constData(), &st) == 0;
}

// Fills the form without counting the fills as the user's edits.
class FillingForm
{
  public:
    // A depth and not a flag, because the scopes nest: loadFile holds one while clearAllControls
    // opens another. The count goes 1, 2, 1, and the rest of loadFile is still taken as filling; a
    // flag would be switched off by the inner scope's end.
    explicit FillingForm(int& depth) : depth_(depth) { ++depth_; }
    ~FillingForm() { --depth_; }

  private:
    int& depth_;
};

// An empty view gives 0 by 0 and not Qt's default invalid size of -1 by -1. loadFile stores the
// same 0 by 0 for a file without artwork, so an empty view and a file without a picture compare as
// equal.
QSize ViewImageSize(const ImageView* view)
{
    return view && view->hasImage() ? view->image().size() : QSize(0, 0);
}
} // namespace

std::shared_ptr<MultipleFileQuickEditWindowController> MultipleFileQuickEditWindowController::make()
{
    return std::shared_ptr<MultipleFileQuickEditWindowController>(new MultipleFileQuickEditWindowController);
}

MultipleFileQuickEditWindowController::MultipleFileQuickEditWindowController()
{
    _fields = {
        {"textFieldTitle", "buttonPinTitle", kMediaFileDataIDTitle, false},
        {"textFieldArtist", "buttonPinArtist", kMediaFileDataIDArtist, false},
        {"textFieldAlbumArtist", "buttonPinAlbumArtist", kMediaFileDataIDBandOrOrchestra, false},
        {"textFieldAlbum", "buttonPinAlbum", kMediaFileDataIDAlbum, false},
        {"textFieldGrouping", "buttonPinGrouping", kMediaFileDataIDGrouping, false},
        {"textFieldComposer", "buttonPinComposer", kMediaFileDataIDComposer, false},
        {"textFieldComment", "buttonPinComment", kMediaFileDataIDComment, false},
        {"comboBoxGenre", "buttonPinGenre", kMediaFileDataIDGenre, false},
        {"textFieldEncoder", "buttonPinEncoder", kMediaFileDataIDEncodedBy, false},
        {"textFieldTrackNumber", "buttonPinTrackNumber", kMediaFileDataIDTrackNumber, true},
        {"textFieldTotalTracks", "buttonPinTotalTracks", kMediaFileDataIDTotalTracks, true},
        {"textFieldDiskNumber", "buttonPinDiskNumber", kMediaFileDataIDDiskNumber, true},
        {"textFieldTotalDisks", "buttonPinTotalDisks", kMediaFileDataIDTotalDisks, true},
        {"textFieldYear", "buttonPinYear", kMediaFileDataIDYear, true},
        {"textFieldBPM", "buttonPinBPM", kMediaFileDataIDBPM, true},
        {"textFieldTVShow", "buttonPinTVShow", kMediaFileDataIDTVShow, false},
        {"textFieldTVNetwork", "buttonPinTVNetwork", kMediaFileDataIDTVNetwork, false},
        {"textFieldTVEpisodeID", "buttonPinTVEpisodeID", kMediaFileDataIDTVEpisode, false},
        {"textFieldTVSeason", "buttonPinTVSeason", kMediaFileDataIDTVSeason, true},
        {"textFieldDescription", "buttonPinDescription", kMediaFileDataIDDescription, false},
        {"textFieldCopyright", "buttonPinCopyright", kMediaFileDataIDCopyright, false},
    };
}

MultipleFileQuickEditWindowController::~MultipleFileQuickEditWindowController()
{
    // The list is told to forget this object before the rest is torn down, so that it cannot call
    // back into a controller that is half destroyed.
    if (_fileListTable)
        _fileListTable->setMessageTarget(nullptr);
    closeCurrentFile();
}

QWidget* MultipleFileQuickEditWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    Ui::MultipleFileQuickEditWindowController ui;
    ui.setupUi(window);
    // The kinds have to be in the pop-up before awakeFromNib restores its remembered choice, and
    // the number goes in as item data because loadFile finds an item by findData.
    for (const VideoKind& kind : kVideoKinds)
        ui.popUpButtonVideoKind->addItem(QString::fromLatin1(kind.title), kind.value);
    return window;
}

// Searches by tag ID, not by position in the table. The pointer leads into _fields, so it holds as
// long as the table is not changed; an ID without a row gives null.
MultipleFileQuickEditWindowController::Field* MultipleFileQuickEditWindowController::field(MediaFileDataID dataID)
{
    for (Field& each : _fields)
        if (each.dataID == dataID)
            return &each;
    return nullptr;
}

// A missing pin counts as off, so a control without one is loaded and cleared with each file.
bool MultipleFileQuickEditWindowController::pinOn(QAbstractButton* pin) const
{
    return pin && pin->isChecked();
}

// Looks the widgets up once and keeps the pointers, which the rest of the class then uses. It has
// to run first in awakeFromNib: the settings, the list setup and connectControls there work on
// these pointers.
void MultipleFileQuickEditWindowController::findOutlets()
{
    for (Field& each : _fields) {
        each.widget = outlet<QWidget>(each.control);
        each.pinButton = outlet<QAbstractButton>(each.pin);
    }
    _fileListTable = outlet<MediaFileListingTableView>("fileListTable");
    _tabViewDataFields = outlet<QTabWidget>("tabViewDataFields");
    _checkBoxKeepListSorted = outlet<QCheckBox>("checkBoxKeepListSorted");
    _popUpButtonVideoKind = outlet<QComboBox>("popUpButtonVideoKind");
    _popUpButtonID3v1 = outlet<QComboBox>("popUpButtonID3v1");
    _popUpButtonID3v2 = outlet<QComboBox>("popUpButtonID3v2");
    _checkboxCompilation = outlet<QCheckBox>("checkboxCompilation");
    _textViewLyrics = outlet<QTextEdit>("textViewLyrics");
    _imageViewArtwork = outlet<MediaFileImageView>("imageViewArtwork");
    _textFieldFileName = outlet<QWidget>("textFieldFileName");
    _textFieldBitRate = outlet<QLabel>("textFieldBitRate");
    _buttonPinTVKind = outlet<QAbstractButton>("buttonPinTVKind");
    _buttonPinCompilation = outlet<QAbstractButton>("buttonPinCompilation");
    _buttonPinLyrics = outlet<QAbstractButton>("buttonPinLyrics");
    _buttonPinArtwork = outlet<QAbstractButton>("buttonPinArtwork");
    _buttonPinID3v1 = outlet<QAbstractButton>("buttonPinID3v1");
    _buttonPinID3v2 = outlet<QAbstractButton>("buttonPinID3v2");
    _buttonNext = outlet<QAbstractButton>("buttonNext");
    _buttonPrevious = outlet<QAbstractButton>("buttonPrevious");
    _buttonPlay = outlet<QAbstractButton>("buttonPlay");
    _buttonRemove = outlet<QAbstractButton>("buttonRemove");
    _buttonRemoveAll = outlet<QAbstractButton>("buttonRemoveAll");
    _buttonSave = outlet<QAbstractButton>("buttonSave");
    _buttonSaveAndNext = outlet<QAbstractButton>("buttonSaveAndNext");
    _buttonRevealInFinder = outlet<QAbstractButton>("buttonRevealInFinder");
    _buttonFindArtwork = outlet<QAbstractButton>("buttonFindArtwork");
    _buttonApplyArtworkToAllFiles = outlet<QAbstractButton>("buttonApplyArtworkToAllFiles");
    _buttonClearArtwork = outlet<QAbstractButton>("buttonClearArtwork");
    _buttonClearLyrics = outlet<QAbstractButton>("buttonClearLyrics");
    _drawerLyrics = outlet<QWidget>("drawerLyrics");
    _drawerArtwork = outlet<QWidget>("drawerArtwork");
    _progressSheet = outlet<QWidget>("progressSheet");
    _sheetProgressIndicator = outlet<QWidget>("sheetProgressIndicator");
}

void MultipleFileQuickEditWindowController::connectControls()
{
    // Joins a button, found by name, to a method without arguments; the lambda drops the checked
    // state that the signal carries. A name not found in the form is passed over.
    auto onClick = [this](const char* name, void (MultipleFileQuickEditWindowController::*action)()) {
        if (auto* button = outlet<QAbstractButton>(name))
            QObject::connect(button, &QAbstractButton::clicked, this, [this, action] { (this->*action)(); });
    };
    // togglePins takes an argument, so these two buttons cannot go through onClick.
    QObject::connect(outlet<QAbstractButton>("buttonEnablePins"), &QAbstractButton::clicked, this,
                     [this] { togglePins(true); });
    QObject::connect(outlet<QAbstractButton>("buttonDisablePins"), &QAbstractButton::clicked, this,
                     [this] { togglePins(false); });
    onClick("buttonResetControls", &MultipleFileQuickEditWindowController::buttonClickedResetControls);
    onClick("checkBoxKeepListSorted", &MultipleFileQuickEditWindowController::buttonClickedKeepListSorted);
    onClick("buttonEditArtwork", &MultipleFileQuickEditWindowController::buttonClickedEditArtwork);
    onClick("buttonEditLyrics", &MultipleFileQuickEditWindowController::buttonClickedEditLyrics);
    onClick("buttonFindArtwork", &MultipleFileQuickEditWindowController::buttonClickedFindArtwork);
    onClick("buttonClearArtwork", &MultipleFileQuickEditWindowController::buttonClickedClearArtwork);
    onClick("buttonAddFiles", &MultipleFileQuickEditWindowController::buttonClickedAddFiles);
    onClick("buttonNext", &MultipleFileQuickEditWindowController::buttonClickedNext);
    onClick("buttonPrevious", &MultipleFileQuickEditWindowController::buttonClickedPrevious);
    onClick("buttonRemove", &MultipleFileQuickEditWindowController::buttonClickedRemove);
    onClick("buttonRemoveAll", &MultipleFileQuickEditWindowController::buttonClickedRemoveAll);
    onClick("buttonSave", &MultipleFileQuickEditWindowController::buttonClickedSave);
    onClick("buttonSaveAndNext", &MultipleFileQuickEditWindowController::buttonClickedSaveAndNext);
    onClick("buttonPlay", &MultipleFileQuickEditWindowController::buttonClickedPlay);
    onClick("buttonRevealInFinder", &MultipleFileQuickEditWindowController::buttonClickedRevealInFinder);
    onClick("buttonApplyArtworkToAllFiles",
            &MultipleFileQuickEditWindowController::buttonClickedApplyArtworkToAllFiles);
    if (_buttonClearLyrics && _textViewLyrics)
        QObject::connect(_buttonClearLyrics, &QAbstractButton::clicked, this, [this] {
            _textViewLyrics->clear();
            textDidChange();
        });

    for (Field& each : _fields) {
        QWidget* control = each.widget;
        // textEdited comes from the user's typing and not from setText, so a line edit needs no
        // test for filling. A combo box's editTextChanged also comes when the program sets the
        // text, so there _fillingForm must be tested, or loading a file would run the change
        // handler before its baselines are complete.
        if (auto* line = qobject_cast<QLineEdit*>(control))
            QObject::connect(line, &QLineEdit::textEdited, this, [this, control] { controlTextDidChange(control); });
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            QObject::connect(combo, &QComboBox::editTextChanged, this, [this, control] {
                if (!_fillingForm)
                    controlTextDidChange(control);
            });
        if (each.pinButton)
            each.pinButton->setIcon(PinIcon());
    }
    for (const char* name : {"buttonPinLyrics", "buttonPinArtwork", "buttonPinTVKind", "buttonPinCompilation",
                             "buttonPinID3v1", "buttonPinID3v2"})
        if (auto* pin = outlet<QAbstractButton>(name))
            pin->setIcon(PinIcon());
    if (auto* name = qobject_cast<QLineEdit*>(_textFieldFileName))
        QObject::connect(name, &QLineEdit::textEdited, this, [this] { controlTextDidChange(_textFieldFileName); });
    // activated is sent for a choice by the user and not for setCurrentIndex, just as clicked
    // below is not sent for setChecked. loadFile can therefore set these controls without a test
    // here.
    for (QComboBox* popUp : {_popUpButtonID3v1, _popUpButtonID3v2, _popUpButtonVideoKind})
        if (popUp)
            QObject::connect(popUp, &QComboBox::activated, this, [this] { isLoadedFileDirty(); });
    if (_checkboxCompilation)
        QObject::connect(_checkboxCompilation, &QAbstractButton::clicked, this, [this] { isLoadedFileDirty(); });
    // textChanged comes for program changes too, so without the test loading lyrics would mark
    // them as an edit.
    if (_textViewLyrics)
        QObject::connect(_textViewLyrics, &QTextEdit::textChanged, this, [this] {
            if (!_fillingForm)
                textDidChange();
        });
    if (_imageViewArtwork)
        QObject::connect(_imageViewArtwork, &ImageView::imageChanged, this, [this] {
            // loadFile sets its own state for the picture it shows, so a change made while it
            // fills the form is not an edit.
            if (_fillingForm)
                return;
            // The flag is needed because isLoadedFileDirty otherwise compares sizes: a 600 by 600
            // cover replaced by another of 600 by 600 would look unchanged.
            _artworkReplaced = true;
            isLoadedFileDirty();
        });
}

void MultipleFileQuickEditWindowController::awakeFromNib()
{
    findOutlets();
    const QString name = windowNibName();
    // The order matters from here on: the controls are registered, then their saved states are
    // restored, and the signals are connected further down. A restored state thus runs no handler,
    // which is why buttonClickedKeepListSorted is called by hand to pass the restored checkbox on
    // to the list.
    NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(_tabViewDataFields, name,
                                                            QStringLiteral("_tabViewDataFields"));
    NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(_checkBoxKeepListSorted, name,
                                                            QStringLiteral("_checkBoxKeepListSorted"));
    // The key is the pin's name behind an underscore, so "buttonPinAlbum" is stored as
    // "_buttonPinAlbum". Renaming a pin in the form would lose its saved state.
    for (const char* pin : kGroupedPins)
        NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(outlet<QAbstractButton>(pin), name,
                                                                QStringLiteral("_") + QLatin1String(pin));
    NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(_popUpButtonID3v1, name,
                                                            QStringLiteral("_popUpButtonID3v1"));
    NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(_popUpButtonID3v2, name,
                                                            QStringLiteral("_popUpButtonID3v2"));
    NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(_popUpButtonVideoKind, name,
                                                            QStringLiteral("_popUpButtonVideoKind"));
    NSUserDefaultsAutoSave::restoreAutoSaveObjectsForName(name);

    if (_fileListTable) {
        _fileListTable->setAcceptsFolders(true, true);
        ShowListingColumns(_fileListTable, {"number", "filename", "title", "artist", "album", "track"});
        _fileListTable->setMessageTarget(this);
        _fileListTable->setOverlayText(LocalizedString("kNoFilesToEditOverlayTextKey"));
        _fileListTable->setOverlayFontSize(14.0);
        _fileListTable->installEventFilter(this);
        QObject::connect(_fileListTable, &QAbstractItemView::doubleClicked, this, [this] { rowDoubleClicked(); });
        QHeaderView* header = _fileListTable->horizontalHeader();
        header->setSectionsClickable(true);
        // The signal gives the logical section, which stays the same when the user drags columns
        // about, and it is used as the index into the column identifiers. The rows are renumbered
        // afterwards, since sorting moves them away from their old numbers.
        QObject::connect(header, &QHeaderView::sectionClicked, this, [this](int logical) {
            _fileListTable->sortByColumn(_fileListTable->dataSource()->columnIdentifiers().value(logical));
            _fileListTable->updateRowNumbers();
        });
    }
    connectControls();
    buttonClickedKeepListSorted();
    updateButtonStates();
    // Pins are remembered unless this default is set. They have been restored by now, so
    // forgetting them means switching them off; togglePins covers the same set, kGroupedPins, that
    // was registered above.
    if (NSUserDefaultsExtensions::boolForKeyWithDefault(QString::fromLatin1(kMultipleQuickEditDontRememberPinStates),
                                                        false))
        togglePins(false);
    KorvaneWindowController::awakeFromNib();
}

bool MultipleFileQuickEditWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The delete key removes the selected files as the Remove button does, asking first about
    // unsaved changes of the loaded file.
    if (watched == _fileListTable && event->type() == QEvent::KeyPress) {
        // Both keys are swallowed even while the Remove button is disabled, so they do not reach
        // the table's own key handling. With the button enabled they take its path, including the
        // question about unsaved changes.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            if (_buttonRemove && _buttonRemove->isEnabled())
                buttonClickedRemove();
            return true;
        }
    }
    return KorvaneWindowController::eventFilter(watched, event);
}

// ---- MultipleFileQuickEditWindow ----

void MultipleFileQuickEditWindowController::addFilesArray(const QStringList& paths)
{
    if (_fileListTable)
        _fileListTable->addPathsArray(paths);
}

void MultipleFileQuickEditWindowController::openLyricsDrawer(bool lyrics, bool artwork)
{
    // Sets both drawers to the states asked for, unlike the Edit buttons, which toggle one drawer
    // and close the other.
    if (_drawerLyrics)
        _drawerLyrics->setVisible(lyrics);
    if (_drawerArtwork)
        _drawerArtwork->setVisible(artwork);
    fitWindowToDrawers();
}

void MultipleFileQuickEditWindowController::fitWindowToDrawers()
{
    // An opened drawer widens the window to the width its list, form and drawer ask for, instead
    // of squeezing the form; where the screen is narrower, the list and the form make do with their
    // least widths (the rows of buttons wrap).
    QWidget* window = this->window();
    // Showing or hiding a drawer marks the layout as outdated without computing it at once.
    // Activating it here makes the size hints below include the drawer just opened.
    if (window->layout())
        window->layout()->activate();
    const int wanted = std::max(window->minimumSizeHint().width(), window->sizeHint().width());
    // The window grows but does not shrink: closing a drawer leaves the width as it is, and a
    // window the user made wider is left alone.
    if (window->width() < wanted)
        window->resize(wanted, window->height());
    // A shown window that grew past its screen's edge comes back inside.
    if (window->isVisible())
        MoveWindowOntoScreen(window);
}

// ---- the form ----

bool MultipleFileQuickEditWindowController::loadFile(QString path)
{
    // Opens the file, fills every unpinned control and records the file's own values as baselines,
    // so that the dirty check that ends it starts from a true comparison. The scope lasts for the
    // whole method, since controls are set right up to the version pop-ups. False means that
    // nothing new was loaded.
    FillingForm filling(_fillingForm);
    // What earlier failed saves left behind belongs to the file loaded before, so a load starts
    // again from "as it was".
    _saveLeft = FailedChangeLeft::kFileAsItWas;
    // Puts the lyrics, artwork, compilation and version controls into a state without a file. The
    // version pop-ups go to item 0 together with their baselines, so the two agree. It also takes
    // the artwork pin off, because the picture it was holding is removed.
    auto failure = [this] {
        for (QWidget* control :
             {static_cast<QWidget*>(_buttonPinLyrics), static_cast<QWidget*>(_textViewLyrics),
              static_cast<QWidget*>(_buttonClearLyrics), static_cast<QWidget*>(_checkboxCompilation),
              static_cast<QWidget*>(_buttonFindArtwork), static_cast<QWidget*>(_buttonApplyArtworkToAllFiles),
              static_cast<QWidget*>(_buttonClearArtwork), static_cast<QWidget*>(_imageViewArtwork),
              static_cast<QWidget*>(_buttonPinArtwork), static_cast<QWidget*>(_popUpButtonID3v1),
              static_cast<QWidget*>(_popUpButtonID3v2)})
            if (control)
                control->setEnabled(false);
        if (_textViewLyrics)
            _textViewLyrics->setReadOnly(true);
        if (_imageViewArtwork)
            _imageViewArtwork->setImage(QImage());
        if (_buttonPinArtwork)
            _buttonPinArtwork->setChecked(false);
        if (_popUpButtonID3v1)
            _popUpButtonID3v1->setCurrentIndex(0);
        if (_popUpButtonID3v2)
            _popUpButtonID3v2->setCurrentIndex(0);
        _lastContentsID3v1PopUp = 0;
        _lastContentsID3v2PopUp = 0;
        _lastContentsIsCompilation = 0;
        return false;
    };
    // A null path gives up before the file loaded until now is closed; a path that does not open
    // gives up after it. In the second case _currentFilePath stays null, so the form counts as
    // empty and not as edited.
    if (path.isNull())
        return failure();

    // The path is taken by value because of this call, which empties _currentFilePath. The revert
    // in saveCurrentFileChanges passes that very member, and a reference to it would be null by
    // the time the file is opened.
    closeCurrentFile();
    clearLastContentStrings();
    // Pinned controls keep what they show and become the values offered for the new file.
    clearAllControls(true);
    MediaFileRef file = nullptr;
    if (MediaFileOpen(NativePathBytes(path).constData(), &file) != noErr || !file) {
        // An open that fails may still have given a handle, which has to be closed here because
        // nobody else knows of it.
        if (file)
            MediaFileClose(file);
        return failure();
    }
    _mediaFileRef = file;
    // Kept as a fallback for later, when a row has to be redrawn but the list no longer finds it
    // by path.
    _currentSelectionRow = SelectedRow(_fileListTable);
    // Shown with the bytes of a name that is not UTF-8 marked; the file is renamed only when the
    // name is changed here.
    _lastContentsFileName = PathDisplayText(QFileInfo(path).fileName());
    SetControlStringValue(_textFieldFileName, _lastContentsFileName);

    for (Field& each : _fields) {
        // A pinned control is passed as null, so the file's value goes to the baseline alone. With
        // Album pinned at "Live" and a file that has "Studio", the field goes on showing "Live"
        // against the baseline "Studio": the form is dirty at once and a save writes "Live".
        QObject* control = pinOn(each.pinButton) ? nullptr : each.widget;
        if (each.integer)
            LoadControlFromMediaFileInteger(each.dataID, file, control, &each.baseline);
        else
            LoadControlFromMediaFileString(each.dataID, file, control, &each.baseline);
        if (each.baseline.isNull())
            each.baseline = QLatin1String("");
    }

    int32_t videoKind = 0;
    // A file without a kind reads as 0, the value of "None".
    if (MediaFileGetInteger(file, kMediaFileDataIDFileKind, &videoKind) != noErr)
        videoKind = 0;
    if (_popUpButtonVideoKind && !pinOn(_buttonPinTVKind)) {
        int index = _popUpButtonVideoKind->findData(int(videoKind));
        // A kind the pop-up does not list gets an item, so that the save writes it back unchanged.
        if (index < 0) {
            // With the ten built-in items, a first unlisted kind of 5 becomes "Kind 5" at index
            // 10. The item stays in the pop-up, so the next file of that kind finds it through
            // findData.
            _popUpButtonVideoKind->addItem(QStringLiteral("Kind %1").arg(videoKind), int(videoKind));
            index = _popUpButtonVideoKind->count() - 1;
        }
        _popUpButtonVideoKind->setCurrentIndex(index);
    }
    // The baseline is the file's kind even when a pin kept another one in the pop-up, so the
    // difference counts as an edit.
    _lastContentsVideoKind = videoKind;

    // The type starts as unsupported, so that a file whose type cannot be read gets none of the
    // controls that depend on the type.
    MediaFileType type = kMediaFileTypeUnsupported;
    MediaFileGetType(file, &type);
    const bool mp3 = type == kMediaFileTypeMP3;
    const bool mp4 = type == kMediaFileTypeMP4;
    // Disables the pop-ups for other types; an MP3 has them enabled again further down, where its
    // versions are read.
    if (!mp3) {
        if (_popUpButtonID3v1)
            _popUpButtonID3v1->setEnabled(false);
        if (_popUpButtonID3v2)
            _popUpButtonID3v2->setEnabled(false);
    }
    for (const char* name : {"popUpButtonVideoKind", "textFieldTVNetwork", "textFieldTVShow", "textFieldTVEpisodeID",
                             "textFieldTVSeason", "buttonPinTVKind", "buttonPinTVNetwork", "buttonPinTVShow",
                             "buttonPinTVEpisodeID", "buttonPinTVSeason", "buttonPinCopyright"})
        if (auto* control = outlet<QWidget>(name))
            control->setEnabled(mp4);

    if (_textFieldBitRate) {
        char* text = nullptr;
        // The string is allocated for the caller and released below with free, which accepts null
        // and so needs no test when there was no bit rate.
        if (MediaFileCopyBitRateString(file, &text, nullptr) == noErr && text)
            _textFieldBitRate->setText(QString::fromUtf8(text));
        else
            _textFieldBitRate->setText(QStringLiteral("-"));
        free(text);
    }

    // For other types the lyrics baseline stays null, as clearLastContentStrings left it. Both the
    // dirty check and the save take null as "no lyrics here", so pinned lyrics are not written
    // into a file of such a type.
    for (QWidget* control : {static_cast<QWidget*>(_buttonPinLyrics), static_cast<QWidget*>(_buttonClearLyrics),
                             static_cast<QWidget*>(_textViewLyrics)})
        if (control)
            control->setEnabled(mp3);
    if (_textViewLyrics)
        _textViewLyrics->setReadOnly(!mp3);
    if (mp3) {
        LoadControlFromMediaFileString(kMediaFileDataIDLyrics, file, nullptr, &_lastContentsLyrics);
        // An MP3 without lyrics gets an empty baseline and not a null one; left null, lyrics typed
        // for it would neither count as a change nor be saved.
        if (_lastContentsLyrics.isNull())
            _lastContentsLyrics = QLatin1String("");
        // Appending gives exactly the file's lyrics, because clearAllControls emptied the view
        // above unless it was pinned, and a pinned view is skipped here.
        if (_textViewLyrics && !pinOn(_buttonPinLyrics))
            AppendTextToTextView(_lastContentsLyrics, _textViewLyrics, _textViewLyrics);
    }

    const bool compilation = mp3 || mp4 || type == kMediaFileTypeOgg || type == kMediaFileTypeFLAC;
    if (_checkboxCompilation) {
        _checkboxCompilation->setEnabled(compilation);
        if (compilation) {
            int32_t value = 0;
            if (MediaFileGetInteger(file, kMediaFileDataIDCompilation, &value) != noErr)
                value = 0;
            if (!pinOn(_buttonPinCompilation))
                _checkboxCompilation->setChecked(value != 0);
            // A stored value other than 0 becomes 1, the same form in which the dirty check and
            // the save read the checkbox; a stored 2 would otherwise look like an edit.
            _lastContentsIsCompilation = value != 0 ? 1 : 0;
        }
    }

    const bool artwork = mp3 || mp4;
    for (const char* name : {"buttonPinArtwork", "imageViewArtwork", "buttonFindArtwork", "buttonClearArtwork",
                             "buttonApplyArtworkToAllFiles", "buttonPinEncoder", "textFieldEncoder"})
        if (auto* control = outlet<QWidget>(name))
            control->setEnabled(artwork);
    if (artwork) {
        QSize size(0, 0);
        // With the pin on, the view is not touched and the file's picture is read for its size
        // alone, so the kept picture is compared with what this file holds.
        if (pinOn(_buttonPinArtwork)) {
            LoadImageViewFromMediaFileArtwork(file, kMediaFileDataIDArtwork, nullptr, nullptr, &size);
        } else if (_imageViewArtwork && LoadImageViewFromMediaFileArtwork(file, kMediaFileDataIDArtwork,
                                                                          _imageViewArtwork, nullptr, &size) != noErr) {
            _imageViewArtwork->setImage(QImage());
        }
        _lastContentsArtworkSize = size.isValid() ? size : QSize(0, 0);
    } else if (_imageViewArtwork) {
        _imageViewArtwork->setImage(QImage());
    }
    // The view holds this file's own picture unless a pin kept another one.
    _artworkReplaced = false;
    // False while a pin holds a picture from elsewhere. writeFormToFile then writes that picture,
    // although nobody replaced it since this file was loaded.
    _artworkFromLoadedFile = !pinOn(_buttonPinArtwork);

    if (mp3) {
        uint32_t major = 0, minor = 0;
        const bool hasV1 = MP3GetTagVersion(file->mp3, 0, &major, &minor) == noErr;
        // Item 0 stands for no tag or an unlisted version, so minor 0, 1 and 2 become items 1, 2
        // and 3. A minor of 3 or more falls back to item 0.
        const int v1 = hasV1 && minor <= 2 ? int(minor) + 1 : 0;
        major = minor = 0;
        const bool hasV2 = MP3GetTagVersion(file->mp3, 1, &major, &minor) == noErr;
        // Every revision of a version selects that version.
        const int v2 = !hasV2 ? 0 : major == 2 ? 1 : major == 3 ? 2 : major == 4 ? 3 : 0;
        struct Version {
            QComboBox* popUp;
            QAbstractButton* pin;
            bool found;
            int index;
            int* baseline;
        };
        for (const Version& version :
             {Version{_popUpButtonID3v1, _buttonPinID3v1, hasV1, v1, &_lastContentsID3v1PopUp},
              Version{_popUpButtonID3v2, _buttonPinID3v2, hasV2, v2, &_lastContentsID3v2PopUp}}) {
            if (!version.popUp)
                continue;
            version.popUp->setEnabled(true);
            // Unpinned, the pop-up shows the file's version and the baseline is what it then
            // shows. Pinned, it keeps its choice and is compared with the file: pinned at item 3,
            // an ID3v2.3 file (item 2) is dirty. If the file has no such tag, the baseline is the
            // pinned choice itself, so the pin alone does not make the file dirty.
            if (!pinOn(version.pin)) {
                version.popUp->setCurrentIndex(version.index);
                *version.baseline = version.popUp->currentIndex();
            } else {
                *version.baseline = version.found ? version.index : version.popUp->currentIndex();
            }
        }
    }

    // Set last, because isLoadedFileDirty takes a null path as "nothing loaded" and would skip the
    // comparison.
    _currentFilePath = path;
    isLoadedFileDirty();
    return true;
}

void MultipleFileQuickEditWindowController::loadSelectedFile()
{
    // Brings the form in line with the list: the first selected file is loaded, or, with nothing
    // selected, the old one is closed and the unpinned controls are emptied. The buttons follow
    // the selection, so they are updated in both cases, whether or not the file opened.
    const QString path = _fileListTable ? _fileListTable->getFirstSelectedItemPath() : QString();
    if (!path.isEmpty()) {
        loadFile(path);
    } else {
        closeCurrentFile();
        clearLastContentStrings();
        FillingForm filling(_fillingForm);
        clearAllControls(true);
    }
    updateButtonStates();
}

// Lets go of the handle and nulls the path, which by itself makes the form count as clean. Control
// values and baselines stay; callers that want them gone clear them as well. It can be called
// twice, and also from the destructor before a window exists, hence the test before the colours
// are touched.
void MultipleFileQuickEditWindowController::closeCurrentFile()
{
    _currentFilePath = QString();
    if (isWindowLoaded())
        clearAllBackgroundColors();
    if (_mediaFileRef)
        MediaFileClose(_mediaFileRef);
    _mediaFileRef = nullptr;
}

void MultipleFileQuickEditWindowController::clearLastContentStrings()
{
    // Clears the text baselines; those for artwork, compilation, video kind and the version
    // pop-ups keep their old values. That does no harm while the path is null, and loadFile sets
    // the ones that apply to the next file.
    for (Field& each : _fields)
        each.baseline = QString();
    _lastContentsFileName = QString();
    _lastContentsLyrics = QString();
}

void MultipleFileQuickEditWindowController::clearAllControls(bool respectPins)
{
    FillingForm filling(_fillingForm);
    // Without respectPins the pins are ignored and their controls are emptied too. The version
    // pop-ups are not touched by this method in either case.
    auto keep = [respectPins, this](QAbstractButton* pin) { return respectPins && pinOn(pin); };
    for (Field& each : _fields)
        if (!keep(each.pinButton))
            SetControlStringValue(each.widget, QLatin1String(""));
    if (_popUpButtonVideoKind && !keep(_buttonPinTVKind))
        _popUpButtonVideoKind->setCurrentIndex(0);
    if (_checkboxCompilation && !keep(_buttonPinCompilation))
        _checkboxCompilation->setChecked(false);
    if (_imageViewArtwork && !keep(_buttonPinArtwork))
        _imageViewArtwork->setImage(QImage());
    if (_textViewLyrics && !keep(_buttonPinLyrics))
        _textViewLyrics->clear();
    // The file name has no pin: carried over to another file, it would rename that file on the
    // next save.
    SetControlStringValue(_textFieldFileName, QLatin1String(""));
}

void MultipleFileQuickEditWindowController::clearAllBackgroundColors()
{
    for (Field& each : _fields)
        if (each.widget)
            SetControlBackgroundColor(each.widget, CleanControlColor());
    if (_textFieldFileName)
        SetControlBackgroundColor(_textFieldFileName, CleanControlColor());
    if (_textViewLyrics)
        SetControlBackgroundColor(_textViewLyrics, CleanControlColor());
}

void MultipleFileQuickEditWindowController::getCurrentControlValues()
{
    // Declares whatever the form shows to be what the file holds. It must follow a successful
    // write, because called earlier it would make pending edits count as saved. Dropping
    // _artworkReplaced does the same for the picture.
    clearLastContentStrings();
    for (Field& each : _fields)
        each.baseline = ControlStringValue(each.widget);
    _lastContentsFileName = ControlStringValue(_textFieldFileName);
    _lastContentsArtworkSize = ViewImageSize(_imageViewArtwork);
    _artworkReplaced = false;
    if (_textViewLyrics)
        _lastContentsLyrics = _textViewLyrics->toPlainText();
    if (_checkboxCompilation)
        _lastContentsIsCompilation = _checkboxCompilation->isChecked() ? 1 : 0;
    if (_popUpButtonID3v1)
        _lastContentsID3v1PopUp = _popUpButtonID3v1->currentIndex();
    if (_popUpButtonID3v2)
        _lastContentsID3v2PopUp = _popUpButtonID3v2->currentIndex();
    if (_popUpButtonVideoKind)
        _lastContentsVideoKind = _popUpButtonVideoKind->currentData().toInt();
}

bool MultipleFileQuickEditWindowController::isLoadedFileDirty()
{
    if (_currentFilePath.isNull()) {
        updateWindowTitle(false);
        return false;
    }
    // Besides answering, this refreshes the field colours and the title. The |= is not a short
    // cut: its right side runs even when dirty is already true, so each field gets its highlight,
    // which || would stop at the first change. Disabled picture, lyrics, compilation and pop-up
    // controls are skipped, since the loaded file's type has no use for them.
    bool dirty = false;
    if (_imageViewArtwork && _imageViewArtwork->isEnabled())
        dirty |= _artworkReplaced || ViewImageSize(_imageViewArtwork) != _lastContentsArtworkSize;
    if (_textViewLyrics && _textViewLyrics->isEnabled() && !_lastContentsLyrics.isNull())
        dirty |= _textViewLyrics->toPlainText() != _lastContentsLyrics;
    if (_checkboxCompilation && _checkboxCompilation->isEnabled())
        dirty |= (_checkboxCompilation->isChecked() ? 1 : 0) != _lastContentsIsCompilation;
    if (_popUpButtonID3v1 && _popUpButtonID3v1->isEnabled())
        dirty |= _popUpButtonID3v1->currentIndex() != _lastContentsID3v1PopUp;
    if (_popUpButtonID3v2 && _popUpButtonID3v2->isEnabled())
        dirty |= _popUpButtonID3v2->currentIndex() != _lastContentsID3v2PopUp;
    // Compares the stored kinds and not the positions in the pop-up, because
    // _lastContentsVideoKind holds the value read from the file.
    if (_popUpButtonVideoKind && _popUpButtonVideoKind->isEnabled())
        dirty |= _popUpButtonVideoKind->currentData().toInt() != _lastContentsVideoKind;
    for (Field& each : _fields)
        dirty |= HighlightControlIfChanged(each.widget, each.baseline);
    dirty |= HighlightControlIfChanged(_textFieldFileName, _lastContentsFileName);
    updateWindowTitle(dirty);
    return dirty;
}

void MultipleFileQuickEditWindowController::updateWindowTitle(bool dirty)
{
    if (_currentFilePath.isNull() || !isWindowLoaded())
        return;
    const QString name = PathDisplayText(QFileInfo(_currentFilePath).fileName());
    window()->setWindowTitle(dirty ? QStringLiteral("QuickEdit [%1]*").arg(name)
                                   : QStringLiteral("QuickEdit [%1]").arg(name));
}

void MultipleFileQuickEditWindowController::togglePins(bool on)
{
    for (const char* name : kGroupedPins)
        if (auto* pin = outlet<QAbstractButton>(name))
            pin->setChecked(on);
}

void MultipleFileQuickEditWindowController::buttonClickedResetControls()
{
    closeCurrentFile();
    clearLastContentStrings();
    togglePins(false);
}

void MultipleFileQuickEditWindowController::buttonClickedKeepListSorted()
{
    if (_fileListTable && _checkBoxKeepListSorted)
        _fileListTable->setKeepSortedWhenFileAdding(_checkBoxKeepListSorted->isChecked());
}

void MultipleFileQuickEditWindowController::buttonClickedEditArtwork()
{
    // The other drawer is closed first, so these buttons show one drawer at a time and the window
    // needs room for one.
    if (_drawerLyrics)
        _drawerLyrics->hide();
    if (_drawerArtwork)
        _drawerArtwork->setVisible(!_drawerArtwork->isVisible());
    fitWindowToDrawers();
}

void MultipleFileQuickEditWindowController::buttonClickedEditLyrics()
{
    if (_drawerArtwork)
        _drawerArtwork->hide();
    if (_drawerLyrics)
        _drawerLyrics->setVisible(!_drawerLyrics->isVisible());
    fitWindowToDrawers();
}

void MultipleFileQuickEditWindowController::buttonClickedFindArtwork()
{
    // The arguments of field are tag IDs, not positions in _fields, and its answer is used without
    // a test, so both IDs must keep a row in the table. The method to call back is given by name
    // as a string: renaming artworkSelectionDidEndSelector means changing the string too.
    BeginArtworkSearchSheet(window(), this, "artworkSelectionDidEndSelector", ControlStringValue(field(2)->widget),
                            ControlStringValue(field(1)->widget));
}

void MultipleFileQuickEditWindowController::artworkSelectionDidEndSelector(QObject*, const QString& imagePath)
{
    if (_imageViewArtwork)
        _imageViewArtwork->setImageForFileAtPath(imagePath);
}

void MultipleFileQuickEditWindowController::buttonClickedClearArtwork()
{
    if (_imageViewArtwork)
        _imageViewArtwork->setImage(QImage());
    isLoadedFileDirty();
}

void MultipleFileQuickEditWindowController::controlTextDidChange(QObject* control)
{
    if (control && control == _textFieldFileName) {
        // A quick check for a single keystroke: it compares the one control being edited, and the
        // title follows that result alone. The complete comparison is left to isLoadedFileDirty,
        // which handleSavingChangesForCurrentFile calls before the file is left.
        updateWindowTitle(HighlightControlIfChanged(_textFieldFileName, _lastContentsFileName));
        return;
    }
    for (Field& each : _fields)
        if (control && each.widget == control) {
            updateWindowTitle(HighlightControlIfChanged(each.widget, each.baseline));
            return;
        }
    updateWindowTitle(false);
}

void MultipleFileQuickEditWindowController::textDidChange()
{
    if (!_textViewLyrics)
        return;
    if (_textViewLyrics->toPlainText() != _lastContentsLyrics) {
        SetControlBackgroundColor(_textViewLyrics, QColor::fromRgbF(1.0, 1.0, 0.5, 1.0));
        updateWindowTitle(true);
    } else {
        updateWindowTitle(false);
    }
}

// ---- the list workflow ----

void MultipleFileQuickEditWindowController::updateButtonStates()
{
    if (!_fileListTable)
        return;
    const int row = SelectedRow(_fileListTable);
    const int count = _fileListTable->itemCount();
    auto enable = [](QAbstractButton* button, bool on) {
        if (button)
            button->setEnabled(on);
    };
    // Previous needs a row above the selected one, so it is off for row 0 and without a selection.
    enable(_buttonPrevious, row > 0 && count > 0);
    for (QAbstractButton* button : {_buttonSave, _buttonSaveAndNext, _buttonRevealInFinder, _buttonPlay, _buttonRemove})
        enable(button, row != -1);
    enable(_buttonRemoveAll, count > 0);
    // With three files and none selected, -1 differs from 2 and Next is on, leading to row 0. With
    // row 2 selected it is off. In an empty list both sides are -1, so it is off as well.
    enable(_buttonNext, row != count - 1);
}

bool MultipleFileQuickEditWindowController::allowSelectionChange(FileListingTableView*)
{
    // Passing the controller as sender matches no button in doButtonSelectionChange, so nothing is
    // moved there; the list makes its own change according to the answer.
    return handleSavingChangesForCurrentFile(this);
}

void MultipleFileQuickEditWindowController::fileListContentsChanged(FileListingTableView*)
{
    updateButtonStates();
}

void MultipleFileQuickEditWindowController::fileListingOrderChanged(FileListingTableView*)
{
    if (handleSavingChangesForCurrentFile(this)) {
        loadSelectedFile();
        return;
    }
    // Cancelled: the loaded file keeps its edits, and its row is selected again wherever it went.
    const int row = _fileListTable->getRowWithPath(_currentFilePath);
    if (row >= 0) {
        _fileListTable->selectRowsFromArray({row});
        _currentSelectionRow = row;
    }
    updateButtonStates();
}

bool MultipleFileQuickEditWindowController::handleSavingChangesForCurrentFile(QObject* sender)
{
    // The sender tells what is to happen once the edits are settled: a button stands for its move,
    // the window for closing, and something else for no move. True means the caller may go on;
    // false means the file stays loaded with its edits.
    const bool closing = isWindowLoaded() && sender == window();
    // The move comes first and the load after it, so the load picks up the newly selected row.
    // When closing there is no load, since it would open again the file that
    // doButtonSelectionChange has just closed.
    auto goAhead = [this, sender, closing] {
        doButtonSelectionChange(sender);
        if (!closing)
            loadSelectedFile();
        updateButtonStates();
        return true;
    };
    if (!isLoadedFileDirty())
        return goAhead();
    // The check of the name runs before the save question, so a changed extension that the user
    // takes back stops the move before anything else is asked.
    if (!preflightFileChanges())
        return false;
    _resultFromSaveDontSaveSheet = Prompter::sharedPrompter()->runAlert(
        window(), LocalizedString("kSaveChangesTitleKey"), LocalizedString("kSaveChangesExplanationKey"),
        LocalizedString("kSaveKey"), LocalizedString("kDontSaveKey"), LocalizedString("kCancelKey"));
    // 1, 0 and -1 stand for the three buttons in the order they were passed: Save, Don't Save and
    // Cancel.
    switch (_resultFromSaveDontSaveSheet) {
    case 1:
        // A save that failed keeps the file loaded with its edits, as Cancel does: the error
        // sheet has told the user, and moving on would drop the changes.
        if (!saveCurrentFileChanges())
            return false;
        return goAhead();
    case 0:
        // Don't Save needs no undo: goAhead loads the selected file from disk, which replaces the
        // edits in the unpinned controls, or closes the file when the window closes.
        return goAhead();
    case -1:
        return false;
    default:
        updateButtonStates();
        return true;
    }
}

void MultipleFileQuickEditWindowController::doButtonSelectionChange(QObject* sender)
{
    if (!sender)
        return;
    if (sender == _buttonPrevious) {
        selectPreviousRow();
    } else if (sender == _buttonNext) {
        selectNextRow();
    } else if (isWindowLoaded() && sender == window()) {
        // With the path gone, a second question about the same closing finds nothing dirty. The
        // quit check relies on this, as the window is still to close after it.
        closeCurrentFile();
        clearLastContentStrings();
        updateButtonStates();
    } else if (sender == _buttonRemove) {
        // Closed before its row goes: from here on isLoadedFileDirty answers false, so a call back
        // from the list during the removal does not ask about edits already settled.
        closeCurrentFile();
        _fileListTable->removeSelectedFiles();
        clearLastContentStrings();
        clearAllControls(true);
        const QString path = _fileListTable->getFirstSelectedItemPath();
        if (!path.isEmpty())
            loadFile(path);
        updateButtonStates();
    } else if (sender == _buttonRemoveAll) {
        _fileListTable->removeAllFiles();
        closeCurrentFile();
        clearLastContentStrings();
        clearAllControls(true);
    }
    // Read again after the move, because the selection may have changed or vanished; without a
    // selected row there is nothing to scroll to.
    const int row = SelectedRow(_fileListTable);
    if (_fileListTable && row >= 0)
        _fileListTable->scrollTo(_fileListTable->model()->index(row, 0));
}

void MultipleFileQuickEditWindowController::selectNextRow()
{
    const int row = SelectedRow(_fileListTable);
    // No selection leads to row 0. From row 2 of three, next is 3, which is not below the count,
    // so the selection stays.
    const int next = row < 0 ? 0 : row + 1;
    if (next < _fileListTable->itemCount())
        _fileListTable->selectRowsFromArray({next});
}

void MultipleFileQuickEditWindowController::selectPreviousRow()
{
    const int row = SelectedRow(_fileListTable);
    // From row 0 this gives -1 and nothing happens; without a selection it goes to row 0, provided
    // the list is not empty.
    const int previous = row < 0 ? 0 : row - 1;
    if (previous >= 0 && previous < _fileListTable->itemCount())
        _fileListTable->selectRowsFromArray({previous});
}

bool MultipleFileQuickEditWindowController::preflightFileChanges()
{
    if (!_mediaFileRef || _currentFilePath.isNull())
        return true;
    // The question is asked for an edited name whose extension differs: "song.mp3" changed to
    // "song" asks, "song.mp3" changed to "tune.MP3" does not, since case is ignored. An empty name
    // passes because the save then leaves the file's name alone.
    if (!HighlightControlIfChanged(_textFieldFileName, _lastContentsFileName))
        return true;
    const QString name = ControlStringValue(_textFieldFileName);
    if (name.isEmpty())
        return true;
    if (PathExtension(_lastContentsFileName).compare(PathExtension(name), Qt::CaseInsensitive) == 0)
        return true;
    _resultFromBadFileNameSheet = Prompter::sharedPrompter()->runAlert(
        window(), LocalizedString("kMsgTitleNewFileNameHasNoExtensionKey"),
        LocalizedString("kMsgExplanationNewFileNameHasNoExtensionKey"), LocalizedString("kContinueKey"), QString(),
        LocalizedString("kChangeSetupKey"));
    // Continue alone lets the save go on; another answer leaves the form open for correcting the
    // name.
    return _resultFromBadFileNameSheet == 1;
}

QString MultipleFileQuickEditWindowController::moveLoadedFileToName(const QString& name)
{
    // A name with a "/" would move the file into another folder, "." and ".." name folders.
    if (!IsUsableFileName(name))
        return QString();
    const QFileInfo old(_currentFilePath);
    const QString folder = old.absolutePath();
    QString target = name;
    // The look at the folder and the rename are two steps, and a file may appear between them. The
    // rename then reports EEXIST, and the next round sees the new entry and picks another name.
    // Three rounds bound this; another error would not go away by trying again and ends it at
    // once. A null answer means that the file kept its old name.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The free name is made from the name the user typed and not from the last attempt, so
        // each round starts from the same wish.
        if (EntryExists(folder + QLatin1Char('/') + target))
            target = MakeUniqueFilePath(name, folder);
        if (target.isEmpty())
            return QString();
        const QString newPath = folder + QLatin1Char('/') + target;
        // Never replaces a file that appeared in the meantime, also where the file system
        // cannot rename without replacing.
        const int e = RenameNoReplaceAt(AT_FDCWD, NativePathBytes(_currentFilePath).constData(), AT_FDCWD,
                                        NativePathBytes(newPath).constData());
        if (e == 0)
            return newPath;
        if (e != EEXIST)
            return QString();
    }
    return QString();
}

bool MultipleFileQuickEditWindowController::saveCurrentFileChanges()
{
    const bool showSheet = _mediaFileRef && GetMediaFileSize(_mediaFileRef) >= kProgressSheetFileSize;
    // Hides the sheet when the method ends, whichever of its many returns is taken. shown is true
    // only with a sheet to show, so the pointer is good wherever it is used.
    struct Sheet {
        QWidget* sheet;
        bool shown;
        ~Sheet()
        {
            if (shown)
                sheet->hide();
        }
    } sheet{_progressSheet, showSheet && _progressSheet};
    if (sheet.shown) {
        ++_progressSheetShowCount;
        _progressSheet->show();
        // The save runs on this thread and holds up the event loop, so the sheet has to be painted
        // now; waiting for the usual paint event would leave it blank until the save is over.
        _progressSheet->repaint();
    }

    // Nothing to write counts as success, so that Save and Next still moves on.
    if (!isLoadedFileDirty())
        return true;
    OSStatus status = writeFormToFile(_mediaFileRef);
    if (SaveRefusalAsksAboutChange(status, _currentFilePath, &status)) {
        // Another program changed the file after it was loaded, and nothing was written: the
        // user decides what becomes of the edits. Only a save leaves the file; the selection
        // stays on it otherwise.
        switch (AskAboutFileChangedOnDisk(window(), _currentFilePath)) {
        case FileChangedOnDiskAnswer::kSaveAnyway: {
            // The edits go over the file as it is now, through a handle that knows it so.
            MediaFileRef now = nullptr;
            // The new handle is opened before the old one is closed. If the open fails, the old
            // handle and the edits are both still there and the error is shown below.
            status = MediaFileOpen(NativePathBytes(_currentFilePath).constData(), &now);
            if (status == noErr && now) {
                MediaFileClose(_mediaFileRef);
                _mediaFileRef = now;
                // The baselines are still those of the first load, so lyrics or compilation, for
                // example, are written where the user changed them and otherwise keep what the
                // other program stored.
                status = writeFormToFile(now);
            } else if (status == noErr) {
                // An open that reports success without giving a handle must not pass for a save,
                // so it becomes an error here.
                status = fnfErr;
            }
            break;
        }
        case FileChangedOnDiskAnswer::kRevert: {
            // loadFile sets the remembered row from the current selection, which may already be on
            // another file, so the loaded file's own row is put back afterwards. The answer is
            // false because nothing was saved and the selection is to stay.
            const int row = _currentSelectionRow;
            loadFile(_currentFilePath);
            _currentSelectionRow = row;
            return false;
        }
        case FileChangedOnDiskAnswer::kCancel:
            return false;
        }
    }
    if (status != noErr) {
        // A save that changed the file without finishing: its row shows what can be read of the
        // file now; the form keeps the edits.
        if (WhatFailedChangeLeft(status) != FailedChangeLeft::kFileAsItWas)
            reloadRowOfFile(_currentFilePath);
        // Comes after the row was read again, so the list already shows the file's real state
        // while the sheet is up.
        showSimpleErrorSheet(status);
        return false;
    }
    _saveLeft = FailedChangeLeft::kFileAsItWas;
    // The written values are the baselines now.
    if (_popUpButtonVideoKind)
        _lastContentsVideoKind = _popUpButtonVideoKind->currentData().toInt();
    // The same test as in writeFormToFile: a disabled checkbox was not written, so its baseline
    // does not move.
    if (_checkboxCompilation && _checkboxCompilation->isEnabled())
        _lastContentsIsCompilation = _checkboxCompilation->isChecked() ? 1 : 0;
    // The file now holds the picture in the view, including one a pin had kept, so the next save
    // leaves it as stored.
    _artworkFromLoadedFile = true;

    const QString oldPath = _currentFilePath;
    QString newPath = oldPath;
    const QString name = ControlStringValue(_textFieldFileName);
    // The rename comes after the tags are safely in the file. If it is refused, the tags stay
    // saved, the method still answers true, and the field goes back to the old name below.
    if (!name.isEmpty() && name != _lastContentsFileName) {
        const QString moved = moveLoadedFileToName(name);
        if (!moved.isNull()) {
            newPath = moved;
            // The list still knows the file by its old path at this point. The remembered row
            // serves when the path is not found.
            int row = _fileListTable ? _fileListTable->getRowWithPath(oldPath) : -1;
            if (row < 0)
                row = _currentSelectionRow;
            if (_fileListTable && row >= 0) {
                // The selection is noted and set again around the change, so that replacing the
                // row leaves the user's selection as it was.
                const QList<int> selection = _fileListTable->getSelectedRowArray();
                _fileListTable->updateRow(row, newPath);
                _fileListTable->selectRowsFromArray(selection);
            }
            // The open file follows its new name.
            MediaFileRef reopened = nullptr;
            MediaFileClose(_mediaFileRef);
            _mediaFileRef = nullptr;
            if (MediaFileOpen(NativePathBytes(newPath).constData(), &reopened) == noErr)
                _mediaFileRef = reopened;
            _currentFilePath = newPath;
        }
        // The field shows the name the file really has.
        FillingForm filling(_fillingForm);
        SetControlStringValue(_textFieldFileName, PathDisplayText(QFileInfo(newPath).fileName()));
    }
    // The file's row in the list shows what was saved.
    reloadRowOfFile(newPath);
    QVariantMap info{{QStringLiteral("path"), newPath}};
    // Present after a rename and absent otherwise, so a receiver can tell that rows under the old
    // path have to follow.
    if (newPath != oldPath)
        info.insert(QStringLiteral("oldPath"), oldPath);
    NotificationCenter::defaultCenter()->postNotificationName(QString::fromLatin1(kFileUpdatedNotificationName), this,
                                                              info);
    // Happens when the renamed file could not be opened again. Dropping the path as well keeps the
    // two in step, so the form does not claim a loaded file that has no handle.
    if (!_mediaFileRef)
        closeCurrentFile();
    clearAllBackgroundColors();
    // The order counts: first the new baselines, then the dirty check, which finds no difference
    // and takes the star off the title.
    getCurrentControlValues();
    isLoadedFileDirty();
    return true;
}

void MultipleFileQuickEditWindowController::reloadRowOfFile(const QString& path)
{
    if (!_fileListTable)
        return;
    // Looks for the path first, because the row may have moved through sorting since the load, and
    // falls back on the remembered row. The selection is set again if the row was in fact
    // reloaded.
    int row = _fileListTable->getRowWithPath(path);
    if (row < 0)
        row = _currentSelectionRow;
    const QList<int> selection = _fileListTable->getSelectedRowArray();
    if (_fileListTable->reloadTagColumnsOfRow(row))
        _fileListTable->selectRowsFromArray(selection);
}

OSStatus MultipleFileQuickEditWindowController::writeFormToFile(MediaFileRef file)
{
    // The values go into the open handle, and the update at the end writes them to the file; the
    // answer is that update's status. Each field is passed with its baseline, so that an untouched
    // one can be told from an edited one.
    for (Field& each : _fields) {
        if (each.integer)
            SaveControlIntegerToMediaFile(each.dataID, file, each.widget, each.baseline);
        else
            SaveControlStringToMediaFile(each.dataID, file, each.widget, each.baseline);
    }
    // Set on each save, changed or not. This is why loadFile adds an item for a kind it does not
    // know: without one, saving a title would also replace the kind with whatever the pop-up
    // showed.
    if (_popUpButtonVideoKind)
        MediaFileSetInteger(file, kMediaFileDataIDFileKind, _popUpButtonVideoKind->currentData().toInt());
    if (_checkboxCompilation && _checkboxCompilation->isEnabled()) {
        const int state = _checkboxCompilation->isChecked() ? 1 : 0;
        if (state != _lastContentsIsCompilation)
            MediaFileSetInteger(file, kMediaFileDataIDCompilation, state);
    }
    // A null baseline means the loaded file takes no lyrics, so text kept by a pin is not written
    // to it.
    if (_textViewLyrics && !_lastContentsLyrics.isNull() && _textViewLyrics->toPlainText() != _lastContentsLyrics)
        MediaFileSetString(file, kMediaFileDataIDLyrics, _textViewLyrics->toPlainText().toUtf8().constData());
    // The file's own picture is left as stored (no second JPEG compression); any other picture,
    // or an emptied view, is written.
    if (_imageViewArtwork && _imageViewArtwork->isEnabled() && (_artworkReplaced || !_artworkFromLoadedFile)) {
        if (!_imageViewArtwork->hasImage()) {
            // Null data of length 0 removes the artwork, which is what an emptied view asks for.
            MediaFileSetData(file, kMediaFileDataIDArtwork, nullptr, 0);
        } else {
            const QByteArray data = _imageViewArtwork->representedRawImageData();
            // A picture that yields no bytes is left out, because empty data is how the branch
            // above removes artwork.
            if (!data.isEmpty())
                MediaFileSetData(file, kMediaFileDataIDArtwork, data.constData(), uint32_t(data.size()));
        }
    }
    return UpdateMediaFileAndRefreshiTunes(
        file, GetMediaFileUpdateOptions(_popUpButtonID3v1, _popUpButtonID3v2, kSaveBaseOptions));
}

void MultipleFileQuickEditWindowController::showSimpleErrorSheet(OSStatus status)
{
    const QString name = QString::fromStdString(StatusNameForMessage(status));
    // A change the disk may not keep, or one it left part-written, did change the file; a save
    // tried again that failed with the file as it found it leaves it so still.
    _saveLeft = WhatFailedChangeLeft(status, _saveLeft);
    // One flag picks both the title and the explanation, so the two cannot disagree about whether
    // the file was changed.
    const bool asItWas = _saveLeft == FailedChangeLeft::kFileAsItWas;
    Prompter::sharedPrompter()->runAlert(
        window(),
        LocalizedString(asItWas ? "kSavingFileChangesDetailedErrorTitleKey" : "kSavingFileChangesUnfinishedTitleKey")
            .arg(PathDisplayText(QFileInfo(_currentFilePath).fileName())),
        MessageWithSaveRefusalCause(LocalizedString(asItWas ? "kSavingFileChangesDetailedErrorExplanationKey"
                                                            : "kSavingFileChangesUnfinishedExplanationKey")
                                        .arg(name),
                                    status, _currentFilePath),
        LocalizedString("kOKKey"), QString(), QString());
}

void MultipleFileQuickEditWindowController::rowDoubleClicked()
{
    const QString path = _fileListTable ? _fileListTable->getFirstSelectedItemPath() : QString();
    if (!path.isEmpty())
        OpenFilesInQuickEdit(this, path);
}

void MultipleFileQuickEditWindowController::buttonClickedAddFiles()
{
    if (_fileListTable)
        _fileListTable->addFiles();
}

void MultipleFileQuickEditWindowController::buttonClickedNext()
{
    handleSavingChangesForCurrentFile(_buttonNext);
}

void MultipleFileQuickEditWindowController::buttonClickedPrevious()
{
    handleSavingChangesForCurrentFile(_buttonPrevious);
}

void MultipleFileQuickEditWindowController::buttonClickedRemove()
{
    handleSavingChangesForCurrentFile(_buttonRemove);
}

void MultipleFileQuickEditWindowController::buttonClickedRemoveAll()
{
    handleSavingChangesForCurrentFile(_buttonRemoveAll);
}

void MultipleFileQuickEditWindowController::buttonClickedSave()
{
    // A save that did not happen keeps the loaded file with its edits.
    if (!preflightFileChanges() || !saveCurrentFileChanges())
        return;
    // Reads the saved file back, so the form shows what the file now holds and not merely what was
    // typed.
    loadSelectedFile();
}

void MultipleFileQuickEditWindowController::buttonClickedSaveAndNext()
{
    if (!preflightFileChanges() || !saveCurrentFileChanges())
        return;
    // Nothing is dirty after the save, so moving the selection asks no question. On the last row
    // the selection stays and the same file is loaded again.
    const int row = SelectedRow(_fileListTable);
    if (row < 0)
        return;
    if (row + 1 < _fileListTable->itemCount())
        _fileListTable->selectRowsFromArray({row + 1});
    loadSelectedFile();
}

void MultipleFileQuickEditWindowController::buttonClickedPlay()
{
    const QString path = _fileListTable ? _fileListTable->getFirstSelectedItemPath() : QString();
    if (!path.isEmpty())
        PlayFileInPlayerWindow(this, path);
}

void MultipleFileQuickEditWindowController::buttonClickedRevealInFinder()
{
    // Works on the loaded file and not on the selection, so it beeps if the selected file could
    // not be opened.
    if (_currentFilePath.isEmpty()) {
        Beep();
        return;
    }
    RevealPathItemInFinder(_currentFilePath);
}

void MultipleFileQuickEditWindowController::buttonClickedApplyArtworkToAllFiles()
{
    auto logError = [this] {
        AddErrorLogEntry(nullptr, "[%s] Error occurred attempting to add artwork to all files.",
                         className().toUtf8().constData());
    };
    if (!_imageViewArtwork || !_imageViewArtwork->hasImage()) {
        // An empty view would strip every listed file of its artwork.
        Beep();
        return;
    }
    // The picture the user sees now is the one applied, whatever the save question decides.
    const QByteArray data = _imageViewArtwork->representedRawImageData();
    // This button matches no move in doButtonSelectionChange, so the call settles the edits and
    // loads the selected file again. That load may change the picture in the view, which is why
    // its bytes were taken before.
    if (!handleSavingChangesForCurrentFile(_buttonApplyArtworkToAllFiles)) {
        logError();
        return;
    }
    const QStringList paths = _fileListTable->arrayOfFilesInList();
    if (paths.isEmpty() || data.isEmpty())
        return;
    // A tool from an earlier run is stopped before its pointer is replaced; otherwise it could go
    // on with nothing left here to stop it.
    if (_mediaTool) {
        _mediaTool->stop();
        _mediaTool.reset();
    }
    std::shared_ptr<MediaFileToolSheetWindowController> sheet = MediaFileToolSheetWindowController::sheet();
    std::shared_ptr<MediaFileToolPreferences> preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    if (!sheet || !preferences) {
        logError();
        return;
    }
    preferences->addDataPropertyToChange(data, kMediaFileDataIDArtwork);
    QVariantList sources;
    for (const QString& path : paths)
        sources << path;
    preferences->setSourcePathArray(sources);
    std::shared_ptr<MediaFileToolDataChanger> tool =
        MediaFileToolDataChanger::mediaFileToolWithPreferences(preferences, nullptr);
    if (!tool) {
        logError();
        return;
    }
    // This member keeps the tool within reach while the sheet runs, so that windowWillClose can
    // stop it. It is released there or in operationDidEndSelector, whichever comes first, and both
    // test it for null.
    _mediaTool = tool;
    sheet->beginSheetModalForWindow(window(), tool, nullptr, this, [this](MediaFileToolSheetWindowController* ended) {
        operationDidEndSelector(ended);
    });
}

void MultipleFileQuickEditWindowController::operationDidEndSelector(MediaFileToolSheetWindowController*)
{
    if (_mediaTool)
        _mediaTool->stop();
    _mediaTool.reset();
}

bool MultipleFileQuickEditWindowController::reviewUnsavedChangesBeforeQuit()
{
    // Save or Don't Save leaves no edited file loaded, so that the window's closing at the end
    // does not ask again. The question stands over this window, brought forward first.
    if (!isWindowLoaded() || !isLoadedFileDirty())
        return true;
    BringWindowToFront(window());
    // Passing the window makes this the closing case: the file is closed and not loaded again,
    // even though the window is still open.
    return handleSavingChangesForCurrentFile(window());
}

bool MultipleFileQuickEditWindowController::windowShouldClose()
{
    // Cancel, or a save that failed, keeps the window open with the edits in it.
    if (!handleSavingChangesForCurrentFile(window()))
        return false;
    NSUserDefaultsAutoSave::saveAutoSaveObjectsForName(windowNibName());
    NSUserDefaultsExtensions::synchronize();
    return true;
}

void MultipleFileQuickEditWindowController::windowWillClose()
{
    if (_mediaTool) {
        _mediaTool->stop();
        _mediaTool.reset();
    }
    // The list may outlast this step and still change, so it is cut off before the loaded file is
    // closed.
    if (_fileListTable)
        _fileListTable->setMessageTarget(nullptr);
    NSUserDefaultsAutoSave::saveAutoSaveObjectsForName(windowNibName());
    // Stores 2 for an open artwork drawer and 0 otherwise; an open lyrics drawer is not recorded.
    // It has to be read before the window goes, since isVisible is false for a widget whose window
    // is hidden.
    NSUserDefaultsExtensions::setInteger(_drawerArtwork && _drawerArtwork->isVisible() ? 2 : 0,
                                         QString::fromLatin1(kMultipleQuickEditArtworkDrawerStateKey));
    NSUserDefaultsExtensions::synchronize();
    closeCurrentFile();
    KorvaneWindowController::windowWillClose();
}
