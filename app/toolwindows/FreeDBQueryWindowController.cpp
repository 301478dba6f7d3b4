/*
 * Looks up discs in a freedb database and writes the chosen disc's data into the tags of the
 * listed files. A search fills the album table through the query's callbacks; selecting a hit
 * starts a lookup, whose answer fills the track table and the disc fields. The checked tracks
 * decide which row numbers the files may take, and smartSort puts the files in track order by
 * name. makeTool finally gathers fields, tracks and paths into one preference object. One query is
 * kept at a time, and replaceQuery cuts off the former one so that its late answers go nowhere.
 */
#include "app/toolwindows/FreeDBQueryWindowController.h"

#include "app/common/MediaFileImageView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/AlternatingTableView.h"
#include "desktop/FileChooser.h"
#include "desktop/GenreComboBox.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/ObjectTableDataSource.h"
#include "desktop/ProgressIndicator.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/StatusNames.h"
#include "engine/UserDefaults.h"

#include "ui_FreeDBQueryWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace
{
// These identifiers name the columns and are also the keys of the values in each row's map, so
// code that reads rows directly depends on them too.
const QString kCheckColumn = QStringLiteral("->");
const QString kNumberColumn = QStringLiteral("number");
const QString kTrackColumn = QStringLiteral("track");
const QString kArtistColumn = QStringLiteral("artist");
constexpr double kOverlayFontSize = 14.0;

// The name of a status constant, as the status line shows it.
QString StatusName(long status)
{
    return QString::fromLatin1(GetErrorString(static_cast<OSStatus>(status), nullptr, 0));
}

// A file or track name without its extension (the part after the last ".").
QString WithoutExtension(const QString& name)
{
    // The test is for a dot after the first character: "Song.mp3" becomes "Song" and "a.b.mp3"
    // becomes "a.b", while ".mp3" stays whole instead of becoming empty.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// The track list: its "->" column is a check box holding 1 (checked) or 0.
class TrackListDataSource : public ObjectTableDataSource
{
  public:
    using ObjectTableDataSource::ObjectTableDataSource;

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!isCheckColumn(index))
            return ObjectTableDataSource::data(index, role);
        if (role == Qt::CheckStateRole)
            return itemObject(index.row(), kCheckColumn).toInt() != 0 ? Qt::Checked : Qt::Unchecked;
        // Other roles get an empty value, so that the stored 1 or 0 is not drawn as text beside
        // the box.
        return QVariant();
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!isCheckColumn(index) || role != Qt::CheckStateRole)
            return ObjectTableDataSource::setData(index, value, role);
        // Qt::Checked has the value 2, so the state is turned into the stored 1 or 0 here; a
        // partially checked state counts as 0.
        setItemObject(value.toInt() == Qt::Checked ? 1 : 0, index.row(), kCheckColumn);
        // The window listens to this signal to renumber the files after a click into the check
        // column.
        emit dataChanged(index, index);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The editable flag is left out, so a click toggles the box and no text editor opens over
        // it.
        if (isCheckColumn(index))
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
        return ObjectTableDataSource::flags(index);
    }

  private:
    bool isCheckColumn(const QModelIndex& index) const
    {
        // The column is found by its identifier, so the check box follows when the columns are put
        // in another order.
        return index.isValid() && index.column() == columnOfIdentifier(kCheckColumn);
    }
};
} // namespace

std::shared_ptr<FreeDBQueryWindowController> FreeDBQueryWindowController::make()
{
    return std::shared_ptr<FreeDBQueryWindowController>(new FreeDBQueryWindowController);
}

FreeDBQueryWindowController::FreeDBQueryWindowController() = default;

FreeDBQueryWindowController::~FreeDBQueryWindowController()
{
    // The query holds this object as its delegate. Taking it out keeps an answer that arrives
    // later from reaching a destroyed window controller.
    if (_freeDBQuery)
        _freeDBQuery->setDelegate(nullptr);
}

QWidget* FreeDBQueryWindowController::makeWindow()
{
    auto* window = new QWidget;
    _ui = std::make_unique<Ui::FreeDBQueryWindowController>();
    _ui->setupUi(window);
    // These are plain pointers to widgets that belong to the window; they are valid only as long
    // as it lives.
    _textFieldAlbum = _ui->textFieldAlbum;
    _textFieldYear = _ui->textFieldYear;
    _textFieldBPM = _ui->textFieldBPM;
    _comboBoxGenre = _ui->comboBoxGenre;
    _tabViewDiscInformation = _ui->tabViewDiscInformation;
    _textFieldSearchExpression = _ui->textFieldSearchExpression;
    _textFieldStatus = _ui->textFieldStatus;
    _searchButton = _ui->searchButton;
    _progressIndicator = _ui->progressIndicator;
    _fileListingTableView = _ui->fileListingTableView;
    _diskDetailTableView = _ui->diskDetailTableView;
    _albumTableView = _ui->albumTableView;
    _popUpButtonCriteria = _ui->popUpButtonCriteria;
    _popUpButtonCompilation = _ui->popUpButtonCompilation;
    _popUpButtonID3v1 = _ui->popUpButtonID3v1;
    _popUpButtonID3v2 = _ui->popUpButtonID3v2;
    _popUpButtonServer = _ui->popUpButtonServer;
    _textFieldDiscNumber = _ui->textFieldDiscNumber;
    _textFieldTotalDiscs = _ui->textFieldTotalDiscs;
    _imageViewArtwork = _ui->imageViewArtwork;
    _popUpButtonChangeCase = _ui->popUpButtonChangeCase;
    _popUpButtonRemoveSpace = _ui->popUpButtonRemoveSpace;
    _checkBoxChangeCase = _ui->checkBoxChangeCase;
    _checkBoxRemoveSpace = _ui->checkBoxRemoveSpace;
    _checkBoxUpdateTotalTrackCount = _ui->checkBoxUpdateTotalTrackCount;

    // With the window as parent, both data sources are deleted along with it, so nothing here has
    // to free them.
    _albumTableViewDataSource = new ObjectTableDataSource(window);
    _albumTableViewDataSource->setColumnIdentifiers({QString::fromLatin1(kFreeDBHitNumberKey),
                                                     QString::fromLatin1(kDiscTitleStringKey),
                                                     QString::fromLatin1(kDiscGenreStringKey),
                                                     QString::fromLatin1(kDiscIDStringKey)});
    _albumTableViewDataSource->setColumnTitle(QString::fromLatin1(kFreeDBHitNumberKey), QStringLiteral("#"));
    _albumTableViewDataSource->setColumnTitle(QString::fromLatin1(kDiscTitleStringKey), QStringLiteral("Title"));
    _albumTableViewDataSource->setColumnTitle(QString::fromLatin1(kDiscGenreStringKey), QStringLiteral("Genre"));
    _albumTableViewDataSource->setColumnTitle(QString::fromLatin1(kDiscIDStringKey), QStringLiteral("Disc ID"));
    _albumTableViewDataSource->setReadOnly(true);
    _albumTableView->setModel(_albumTableViewDataSource);

    _diskDetailTableViewDataSource = new TrackListDataSource(window);
    // The order matters beyond the display: awakeFromNib sets the widths of these columns by
    // position, not by identifier.
    _diskDetailTableViewDataSource->setColumnIdentifiers({kCheckColumn, kNumberColumn, kTrackColumn, kArtistColumn});
    _diskDetailTableViewDataSource->setColumnTitle(kCheckColumn, QString());
    _diskDetailTableViewDataSource->setColumnTitle(kNumberColumn, QStringLiteral("#"));
    _diskDetailTableViewDataSource->setColumnTitle(kTrackColumn, QStringLiteral("Track"));
    _diskDetailTableViewDataSource->setColumnTitle(kArtistColumn, QStringLiteral("Artist"));
    _diskDetailTableView->setModel(_diskDetailTableViewDataSource);

    // The tagger has no source folder; its status line is the frame's.
    setFrameOutlets(nullptr, nullptr, _textFieldStatus);
    return window;
}

void FreeDBQueryWindowController::awakeFromNib()
{
    ToolWindowFrame::awakeFromNib();
    // Search settings and writing options are registered here, but the data of the disc is not:
    // album, genre, year, BPM, disc numbers and compilation are missing from the list.
    setUpAutoSaveControls({_textFieldSearchExpression, _popUpButtonCriteria, _checkBoxChangeCase,
                           _popUpButtonChangeCase, _checkBoxRemoveSpace, _popUpButtonRemoveSpace, _popUpButtonID3v1,
                           _popUpButtonID3v2, _checkBoxUpdateTotalTrackCount, _tabViewDiscInformation,
                           _popUpButtonServer});

    _fileListingTableView->setAcceptsFolders(true, true);
    _fileListingTableView->setMessageTarget(this);
    const std::pair<AlternatingTableView*, const char*> overlays[] = {
        {_fileListingTableView, "kNoFilesToEditOverlayTextKey"},
        {_albumTableView, "kNoSearchResultsOverlayTextKey"},
        {_diskDetailTableView, "kNoTrackInforOverlayTextKey"}};
    for (const auto& [table, key] : overlays) {
        table->setOverlayText(LocalizedString(key));
        table->setOverlayFontSize(kOverlayFontSize);
    }
    QHeaderView* trackHeader = _diskDetailTableView->horizontalHeader();
    // Sections 0 and 1 are the check box and the number. Section 2, the track title, takes the
    // room left over, and section 3, the artist, keeps its default width.
    trackHeader->resizeSection(0, 28);
    trackHeader->resizeSection(1, 36);
    trackHeader->setSectionResizeMode(2, QHeaderView::Stretch);
    QHeaderView* hitsHeader = _albumTableView->horizontalHeader();
    hitsHeader->resizeSection(0, 36);
    hitsHeader->setSectionResizeMode(1, QHeaderView::Stretch);
    hitsHeader->resizeSection(2, 64);
    hitsHeader->resizeSection(3, 84);
    // Whole rows must be selected, because albumSelectionDidChange asks for selectedRows(), which
    // leaves out a row with only some of its cells selected.
    _albumTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _albumTableView->setSelectionMode(QAbstractItemView::SingleSelection);

    QObject::connect(_fileListingTableView, &QAbstractItemView::doubleClicked, this, [this] {
        const QString path = _fileListingTableView->getFirstSelectedItemPath();
        if (!path.isEmpty())
            OpenFilesInQuickEdit(this, path);
    });
    // A click on a header of the file table sorts the files by that column and numbers them anew.
    _fileListingTableView->horizontalHeader()->setSectionsClickable(true);
    QObject::connect(_fileListingTableView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // value() gives an empty identifier for a column number out of range, where plain indexing
        // would not be allowed.
        _fileListingTableView->sortByColumn(_fileListingTableView->dataSource()->columnIdentifiers().value(column));
        _fileListingTableView->updateRowNumbers();
    });
    QObject::connect(_albumTableView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        _albumTableViewDataSource->sortDataByColumnIdentifier(_albumTableViewDataSource->columnIdentifiers().value(column));
        _albumTableViewDataSource->reload();
    });
    // The selection model comes into being with setModel, which makeWindow has already called.
    // Setting another model later would bring a new selection model without this connection.
    QObject::connect(_albumTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { albumSelectionDidChange(); });
    // A click into the check column (or an edit) changes the data; the numbering follows on the
    // next pass of the event loop, after the table has stored the change.
    QObject::connect(_diskDetailTableViewDataSource, &QAbstractItemModel::dataChanged, this,
                     [this](const QModelIndex& topLeft) {
                         // Edits of a title or an artist also send dataChanged, but they do not
                         // alter which tracks are checked, so they cause no renumbering.
                         if (topLeft.column() == _diskDetailTableViewDataSource->columnOfIdentifier(kCheckColumn))
                             trackListingCheckBoxChanged();
                     });
    QObject::connect(_searchButton, &QPushButton::clicked, this, [this] { performQueryButtonClicked(); });
    // The Return key does not pass through the button, so its state is tested here; otherwise
    // Return could start a second search while one is running.
    QObject::connect(_textFieldSearchExpression, &QLineEdit::returnPressed, this, [this] {
        if (_searchButton->isEnabled())
            performQueryButtonClicked();
    });
    QObject::connect(_ui->buttonUpdateFiles, &QPushButton::clicked, this,
                     [this] { buttonClickedUpdateFilesWithCurrentTitleInfo(); });
    QObject::connect(_ui->buttonSmartSort, &QPushButton::clicked, this, [this] { smartSort(); });
    QObject::connect(_ui->buttonFindArtwork, &QPushButton::clicked, this, [this] { buttonClickedFindArtworkOnInternet(); });
    QObject::connect(_ui->buttonAddArtwork, &QPushButton::clicked, this, [this] { buttonClickedAddArtworkClicked(); });
    QObject::connect(_ui->buttonClearArtwork, &QPushButton::clicked, this, [this] { buttonClickedClearArtworkClicked(); });
    QObject::connect(_ui->buttonHelp, &QPushButton::clicked, this, [] { OpenHelpFile(); });
    // activated comes only when the user picks an entry, whereas toggled also comes when code
    // changes the check box.
    QObject::connect(_popUpButtonChangeCase, &QComboBox::activated, this, [this] { popUpChangedCase(); });
    QObject::connect(_checkBoxChangeCase, &QCheckBox::toggled, this, [this] { popUpChangedCase(); });
    QObject::connect(_popUpButtonRemoveSpace, &QComboBox::activated, this, [this] { popUpChangedRemoveSpace(); });
    QObject::connect(_checkBoxRemoveSpace, &QCheckBox::toggled, this, [this] { popUpChangedRemoveSpace(); });
}

void FreeDBQueryWindowController::windowWillClose()
{
    // The query is dropped before the frame closes the window, so an answer still on its way
    // cannot write into controls of a closed window.
    if (_freeDBQuery) {
        _freeDBQuery->setDelegate(nullptr);
        _freeDBQuery.reset();
    }
    ToolWindowFrame::windowWillClose();
}

QString FreeDBQueryWindowController::resultsWindowTitle() const
{
    return LocalizedString("kArtworkChangerResultsTitleKey");
}

void FreeDBQueryWindowController::setStatus(const QString& text)
{
    _textFieldStatus->setText(text);
}

void FreeDBQueryWindowController::showFailure(long status)
{
    // The text from the string table carries a placeholder, which arg() replaces with the name of
    // the status.
    setStatus(LocalizedString("kFreeDBSearchFailedKey").arg(StatusName(status)));
}

// The Search button and the progress indicator change together. Each start of a query that
// succeeds sets this, and the matching complete callback has to take it back, or the button would
// stay disabled.
void FreeDBQueryWindowController::setBusy(bool busy)
{
    _searchButton->setEnabled(!busy);
    if (busy)
        ProgressIndicatorStartAnimation(_progressIndicator);
    else
        ProgressIndicatorStopAnimation(_progressIndicator);
}

// Used for searches and lookups alike. The former query loses its delegate before it is let go, so
// its late answers cannot mix with those of the new one. _freeDBQuery may be null afterwards,
// which the callers test.
void FreeDBQueryWindowController::replaceQuery()
{
    if (_freeDBQuery)
        _freeDBQuery->setDelegate(nullptr);
    _freeDBQuery = FreeDBQuery::initWithDelegate(this);
    // An entry of the pop-up that carries data is identified by that number; one without data is
    // identified by its place in the list.
    if (_freeDBQuery)
        _freeDBQuery->setServer(_popUpButtonServer->currentData().isValid() ? _popUpButtonServer->currentData().toInt()
                                                                            : _popUpButtonServer->currentIndex());
}

// ---- searching ----

void FreeDBQueryWindowController::performQueryButtonClicked()
{
    // Hits and tracks of the former search go at once, even if the new search then fails to start.
    for (ObjectTableDataSource* table : {_diskDetailTableViewDataSource, _albumTableViewDataSource}) {
        table->removeAllItems();
        table->reload();
    }
    _searchButton->setEnabled(false);
    replaceQuery();
    // This value stays when no query object could be made, so that case is reported like a failed
    // start.
    OSStatus status = kCommandErr;
    // currentIndex() is -1 when nothing is selected; the limit of 0 keeps that from turning into a
    // huge unsigned number.
    if (_freeDBQuery)
        status = _freeDBQuery->startSearchWithString(_textFieldSearchExpression->text(),
                                                     static_cast<unsigned>(std::max(0, _popUpButtonCriteria->currentIndex())));
    if (status != 0) {
        _searchButton->setEnabled(true);
        showFailure(status);
        return;
    }
    // The status can be 0 only if a query existed and started, so the pointer is not tested again
    // here.
    setStatus(LocalizedString("kSearchingKey").arg(_freeDBQuery->getFreeDBServerName()));
    setBusy(true);
}

void FreeDBQueryWindowController::appendHits(const FreeDBQueryResponseRef& response)
{
    // The array is used without a test, so callers have to make sure that the response and its
    // _albumsArray exist, as both search callbacks do.
    _albumTableViewDataSource->importFromArray(*response->_albumsArray);
    _albumTableViewDataSource->reload();
}

void FreeDBQueryWindowController::freeDBQuerySearchResults(FreeDBQuery*, long status, FreeDBQueryResponseRef response)
{
    // An empty or failed partial answer is passed over silently. The final result is reported by
    // freeDBQuerySearchComplete, which also ends the busy state.
    if (status != 0 || !response || !response->_albumsArray || response->_albumsArray->isEmpty())
        return;
    appendHits(response);
    setStatus(LocalizedString("kFreeDBRetrievalStatusKey").arg(_albumTableViewDataSource->count()));
}

// The order of the cases matters. A cut list is tested first, as it has its own message and may
// come without albums; then follow a list with hits, a good answer without hits, and failure.
void FreeDBQueryWindowController::freeDBQuerySearchComplete(FreeDBQuery*, long status, FreeDBQueryResponseRef response)
{
    if (status == 0 && response && response->_listCut) {
        if (response->_albumsArray)
            appendHits(response);
        setStatus(LocalizedString("kFreeDBRetrievalStatusCutKey").arg(_albumTableViewDataSource->count()));
    } else if (status == 0 && response && response->_albumsArray && !response->_albumsArray->isEmpty()) {
        appendHits(response);
        setStatus(LocalizedString("kFreeDBRetrievalStatusDoneKey").arg(_albumTableViewDataSource->count()));
    } else if (status == 0 && response) {
        // An answer without hits has two possible reasons: the database reports that it has no
        // resources, or nothing matched.
        setStatus(LocalizedString(response->_databaseMessage == kNoResourcesErr ? "kFreeDBNotAvailableKey"
                                                                                : "kFreeDBNoResultsFoundKey"));
    } else {
        // A status of 0 gets here only when the response is missing; it is replaced by
        // kCommandErr, so that no success code is shown as a failure.
        showFailure(status != 0 ? status : long{kCommandErr});
    }
    setBusy(false);
}

// ---- looking up a disc ----

void FreeDBQueryWindowController::albumSelectionDidChange()
{
    // kCommandErr remains if no row is selected or no query object could be made; both cases end
    // in the failure message at the bottom.
    OSStatus status = kCommandErr;
    const QModelIndexList rows = _albumTableView->selectionModel()->selectedRows();
    if (!rows.isEmpty()) {
        const int row = rows.first().row();
        const QString genre = _albumTableViewDataSource->itemObject(row, QString::fromLatin1(kDiscGenreStringKey)).toString();
        const QString discID = _albumTableViewDataSource->itemObject(row, QString::fromLatin1(kDiscIDStringKey)).toString();
        // The button is disabled before the lookup starts. If the start fails, the lines at the
        // end enable it again; if it succeeds, freeDBQueryLookupComplete does so through setBusy.
        _searchButton->setEnabled(false);
        replaceQuery();
        if (_freeDBQuery)
            status = _freeDBQuery->startCDLookup(discID, genre);
        if (status == 0) {
            setStatus(LocalizedString("kGettingTitleInfo"));
            // The old tracks are removed only once the lookup has started, so a failed start
            // leaves them on show.
            _diskDetailTableViewDataSource->removeAllItems();
            _diskDetailTableViewDataSource->reload();
            setBusy(true);
            return;
        }
    }
    _searchButton->setEnabled(true);
    showFailure(status);
}

void FreeDBQueryWindowController::freeDBQueryLookupComplete(FreeDBQuery*, long status, FreeDBQueryResponseRef response)
{
    // Three conditions must hold besides the status: a response, a found disc and its record. A
    // good answer lacking the disc or the record is shown as "no results", and a missing response
    // as a failure.
    if (status == 0 && response && response->_resultFound && response->_albumInfoDictionary) {
        const QVariantMap& record = *response->_albumInfoDictionary;
        const QString artist = record.value(QString::fromLatin1(kDiscArtistStringKey)).toString();
        for (const QVariant& title : record.value(QString::fromLatin1(kDiscTrackTitleArrayKey)).toList()) {
            // Inserting at count() appends. With an empty table, three titles land in rows 0, 1
            // and 2, are numbered 1, 2 and 3, and all start checked.
            const int row = _diskDetailTableViewDataSource->insertItem(_diskDetailTableViewDataSource->count());
            _diskDetailTableViewDataSource->setItemObject(1, row, kCheckColumn);
            _diskDetailTableViewDataSource->setItemObject(row + 1, row, kNumberColumn);
            _diskDetailTableViewDataSource->setItemObject(title.toString(), row, kTrackColumn);
            // Each track gets the artist of the disc, since this code reads only one artist from
            // the record; the user can edit the column afterwards.
            _diskDetailTableViewDataSource->setItemObject(artist, row, kArtistColumn);
        }
        _diskDetailTableViewDataSource->reload();
        // The whole record is kept because smartSort needs the disc's artist later, and no field
        // of the window holds it.
        _currentTitleDictionary = record;
        _comboBoxGenre->setCurrentText(record.value(QString::fromLatin1(kDiscGenreStringKey)).toString());
        _textFieldAlbum->setText(record.value(QString::fromLatin1(kDiscTitleStringKey)).toString());
        _textFieldYear->setText(record.value(QString::fromLatin1(kDiscYearStringKey)).toString());
        setStatus(QString());
        // Case and white space are applied only now, since both work on the texts already shown in
        // the table and the fields. The renumbering is asked for last, because the new rows are
        // all checked.
        popUpChangedCase();
        popUpChangedRemoveSpace();
        trackListingCheckBoxChanged();
    } else if (status == 0 && response) {
        setStatus(LocalizedString("kFreeDBNoResultsFoundKey"));
    } else {
        showFailure(status != 0 ? status : long{kCommandErr});
    }
    setBusy(false);
}

// ---- case and white space ----

void FreeDBQueryWindowController::applyToShownTexts(bool enabled, const std::function<OSStatus(QString*)>& apply)
{
    if (!enabled)
        return;
    // This is a reference to the stored rows. Changing them directly bypasses the model's setData,
    // hence the reload at the end.
    auto& rows = _diskDetailTableViewDataSource->data();
    for (QVariantMap& row : rows)
        for (const QString& key : {kTrackColumn, kArtistColumn}) {
            // The change is made on a copy, and the copy is stored only if apply returns 0; a
            // failed change leaves the old text in place.
            QString text = row.value(key).toString();
            if (apply(&text) == 0)
                row.insert(key, text);
        }
    QString album = _textFieldAlbum->text();
    if (apply(&album) == 0)
        _textFieldAlbum->setText(album);
    QString genre = _comboBoxGenre->currentText();
    if (apply(&genre) == 0)
        _comboBoxGenre->setCurrentText(genre);
    _diskDetailTableViewDataSource->reload();
}

void FreeDBQueryWindowController::popUpChangedCase()
{
    // The check box is read at the time of the call, so the same method serves the pop-up, the
    // check box and a finished lookup.
    applyToShownTexts(_checkBoxChangeCase->isChecked(),
                      [this](QString* text) { return ApplyChangeCasePopUpToString(_popUpButtonChangeCase, text); });
}

void FreeDBQueryWindowController::popUpChangedRemoveSpace()
{
    applyToShownTexts(_checkBoxRemoveSpace->isChecked(),
                      [this](QString* text) { return ApplyTrimPopUpToString(_popUpButtonRemoveSpace, text); });
}

// ---- the files and their numbers ----

void FreeDBQueryWindowController::addFilesArrayToTable(const QStringList& paths)
{
    _fileListingTableView->addPathsArray(paths);
    trackListingCheckBoxChanged();
}

void FreeDBQueryWindowController::fileListContentsChanged(FileListingTableView*)
{
    trackListingCheckBoxChanged();
}

void FreeDBQueryWindowController::trackListingCheckBoxChanged()
{
    // A delay of 0 runs the call on the next pass of the event loop. With this object as context,
    // Qt drops the call if the object is destroyed before then.
    QTimer::singleShot(0, this, [this] { trackListingCheckBoxChangedDelayed(); });
}

void FreeDBQueryWindowController::trackListingCheckBoxChangedDelayed()
{
    // The permitted numbers have to be set before updateRowNumbers, which would otherwise number
    // the files by the former choice of tracks.
    _fileListingTableView->setAllowedRowNumbersArray(getRowsWithSelectedCheckBoxes());
    _fileListingTableView->updateRowNumbers();
    _fileListingTableView->dataSource()->reload();
}

QVariantList FreeDBQueryWindowController::getRowsWithSelectedCheckBoxes() const
{
    // The numbers count from 1, as in the track table. With four tracks of which the second is
    // unchecked, the result is 1, 3, 4. An empty track table gives an empty list.
    QVariantList numbers;
    const auto& rows = _diskDetailTableViewDataSource->data();
    for (int row = 0; row < rows.size(); ++row)
        if (rows[row].value(kCheckColumn).toInt() != 0)
            numbers << row + 1;
    return numbers;
}

QString FreeDBQueryWindowController::simplifyName(const QString& string)
{
    // Only letters are kept, in lower case, so numbering and punctuation do not hinder a
    // comparison: "01 - My Song" becomes "mysong". A text of digits alone, such as the year
    // "1999", becomes empty.
    QString simple;
    for (const QChar c : string.toLower())
        if (c.isLetter())
            simple += c;
    return simple;
}

// Takes the tracks in order, looks for the first file whose name fits each one, and moves that
// file to the next place in the list. Tracks with a file get checked, the others unchecked.
void FreeDBQueryWindowController::smartSort()
{
    const QString year = simplifyName(_textFieldYear->text());
    const QString genre = simplifyName(_comboBoxGenre->currentText());
    const QString artist = simplifyName(_currentTitleDictionary.value(QString::fromLatin1(kDiscArtistStringKey)).toString());
    const QString album = simplifyName(_textFieldAlbum->text());
    auto& tracks = _diskDetailTableViewDataSource->data();
    // Counts the tracks matched so far and is the row for the next match. With the files "02
    // Blue.mp3" and "01 Red.mp3" and the tracks Red and Blue, Red is found in row 1 and moved to
    // row 0; Blue is then already in row 1, its place, and stays.
    int place = 0;
    for (QVariantMap& track : tracks) {
        const QString trackKey = simplifyName(WithoutExtension(track.value(kTrackColumn).toString()));
        int match = -1;
        for (int row = 0; row < _fileListingTableView->itemCount() && match < 0; ++row) {
            QString fileKey = simplifyName(WithoutExtension(QFileInfo(_fileListingTableView->getFilePathAtRow(row)).fileName()));
            // Equal names are tested before the disc's words are taken out. If a track is named
            // like its album, removing the album name would leave nothing of the file name to
            // compare.
            if (fileKey == trackKey) {
                match = row;
                break;
            }
            // Words shared by the whole disc are removed so that they cannot match a title by
            // chance. With artist "Artist" and album "Album", the file "Artist - Album - Song.mp3"
            // shrinks from "artistalbumsong" to "song". Empty words are skipped.
            for (const QString& noise : {year, genre, artist, album})
                if (!noise.isEmpty())
                    fileKey.remove(noise);
            // An empty track key would match every file: such a track takes none.
            if (!trackKey.isEmpty() && fileKey.contains(trackKey))
                match = row;
        }
        if (match >= 0) {
            if (match != place && place < _fileListingTableView->itemCount()) {
                // The path must be read before the row is removed. Adding it without a reload
                // spares a redraw for each file; the table is reloaded once after the loop.
                const QString path = _fileListingTableView->getFilePathAtRow(match);
                _fileListingTableView->removeFileAtRow(match);
                _fileListingTableView->addPathNoReload(path, place);
            }
            ++place;
        }
        // An unchecked track gives up its number, so the files are numbered past it, and makeTool
        // sends the skip marker in place of its title.
        track.insert(kCheckColumn, match >= 0 ? 1 : 0);
    }
    _diskDetailTableViewDataSource->reload();
    _fileListingTableView->dataSource()->reload();
    // Called directly rather than through the timer: the check marks were written straight into
    // the rows here, so there is no edit in progress to wait for.
    trackListingCheckBoxChangedDelayed();
}

// ---- artwork ----

void FreeDBQueryWindowController::buttonClickedFindArtworkOnInternet()
{
    BeginArtworkSearchSheetWithHandler(
        window(), this, [this](const QString& imagePath) { artworkSelectionDidEndSelector(imagePath); }, QString(),
        _textFieldAlbum->text());
}

void FreeDBQueryWindowController::artworkSelectionDidEndSelector(const QString& imagePath)
{
    // Ends at the same image view as a picture chosen from disk; makeTool reads the artwork from
    // that view only when the files are updated.
    _imageViewArtwork->setImageForFileAtPath(imagePath);
}

void FreeDBQueryWindowController::buttonClickedAddArtworkClicked()
{
    const QStringList chosen = FileChooser::sharedChooser()->chooseFiles(window(), QString(), QString(), {}, false);
    // An empty list means that no file was chosen, and the present picture then stays.
    if (!chosen.isEmpty())
        _imageViewArtwork->setImageForFileAtPath(chosen.first());
}

void FreeDBQueryWindowController::buttonClickedClearArtworkClicked()
{
    _imageViewArtwork->setImage(QImage());
}

// ---- writing the files ----

void FreeDBQueryWindowController::buttonClickedUpdateFilesWithCurrentTitleInfo()
{
    // The results window is prepared and the former tool released before makeTool reads the
    // controls, so the new run does not share its tool with the one before.
    manageResultsWindowForProcessingStart(true, resultsWindowTitle());
    releaseMediaTool();
    setStatus(QString());
    beginRun(makeTool());
}

// Collects what is to be written. Empty texts and numbers that are not above 0 are left out of the
// preferences, so a blank field asks for no change of that tag; the compilation setting is the
// exception and always goes in.
std::shared_ptr<MediaFileTool> FreeDBQueryWindowController::makeTool()
{
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    // With neither ID3 tag chosen each file keeps its tag kinds and versions: writing "none of
    // them" would remove every ID3 tag from the MP3 files.
    if (_popUpButtonID3v1->currentIndex() <= 0 && _popUpButtonID3v2->currentIndex() <= 0)
        preferences->setMP3TagVersion(false, kMediaFileUpdateKeepTagVersions);
    else
        preferences->setMP3TagVersion(true, GetMediaFileUpdateOptions(_popUpButtonID3v1, _popUpButtonID3v2, kMediaFileUpdateRemoveUnwritten));

    const std::pair<QLineEdit*, MediaFileDataID> integers[] = {{_textFieldYear, kMediaFileDataIDYear},
                                                               {_textFieldDiscNumber, kMediaFileDataIDDiskNumber},
                                                               {_textFieldTotalDiscs, kMediaFileDataIDTotalDisks},
                                                               {_textFieldBPM, kMediaFileDataIDBPM}};
    // The limit keeps 0 out: a year of 1999 is added as a change, while a value of 0 is not
    // written into the files.
    for (const auto& [field, dataID] : integers)
        if (const int value = controlIntValue(field); value > 0)
            preferences->addIntegerPropertyToChange(value, dataID);
    if (!_textFieldAlbum->text().isEmpty())
        preferences->addStringPropertyToChange(_textFieldAlbum->text(), kMediaFileDataIDAlbum);
    if (!_comboBoxGenre->currentText().isEmpty())
        preferences->addStringPropertyToChange(_comboBoxGenre->currentText(), kMediaFileDataIDGenre);
    // With nothing selected currentIndex() is -1, which is raised to 0, the first entry.
    preferences->addIntegerPropertyToChange(std::max(0, _popUpButtonCompilation->currentIndex()),
                                            kMediaFileDataIDCompilation);
    // Without image data no artwork change is added, so an empty image view makes no request about
    // the files' pictures.
    const QByteArray jpeg = JPEGDataFromImageView(_imageViewArtwork, kBitmapImageFileTypeJPEG);
    if (!jpeg.isEmpty())
        preferences->addDataPropertyToChange(jpeg, kMediaFileDataIDArtwork);
    // All rows count, unchecked ones included: a disc of 12 tracks with 2 switched off still gives
    // a total of 12.
    if (_checkBoxUpdateTotalTrackCount->isChecked())
        preferences->addIntegerPropertyToChange(_diskDetailTableViewDataSource->count(), kMediaFileDataIDTotalTracks);

    const auto& rows = _diskDetailTableViewDataSource->data();
    // Both lists get one entry per track, so that an entry's position still tells its track. With
    // the second of three tracks unchecked, the titles are the first title, the skip marker and
    // the third title; leaving the second out would shift the third onto the wrong number.
    if (!rows.isEmpty()) {
        QVariantList titles;
        QVariantList artists;
        for (const QVariantMap& row : rows) {
            const bool checked = row.value(kCheckColumn).toInt() != 0;
            titles << (checked ? row.value(kTrackColumn).toString() : QString::fromLatin1(kFreeDBSkipTrackMarker));
            artists << (checked ? row.value(kArtistColumn).toString() : QString::fromLatin1(kFreeDBSkipTrackMarker));
        }
        preferences->addTitleArrayToChange(titles);
        preferences->addArtistArrayToChange(artists);
    }
    QVariantList paths;
    // The paths go over in the order of the file table, as smartSort, a click on a header or the
    // user has left it.
    for (const QString& path : _fileListingTableView->arrayOfFilesInList())
        paths << path;
    preferences->setSourcePathArray(paths);
    // The shown texts have already been changed by applyToShownTexts; the same settings are also
    // passed to the engine with the preferences.
    preferences->setChangeCaseOfFields(_checkBoxChangeCase->isChecked(), _popUpButtonChangeCase->currentIndex());
    preferences->setRemoveSpaceInFields(_checkBoxRemoveSpace->isChecked(), _popUpButtonRemoveSpace->currentIndex());
    return MediaFileToolDataChanger::mediaFileToolWithPreferences(preferences, nullptr);
}
