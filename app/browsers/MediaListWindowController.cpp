/*
 * Drives a window that lists media files in a table, edits their tags and starts file tools on the
 * selection. Dropped, chosen or volume paths go through startListing to a FileProcessor; its
 * delegate, MediaListListing, reads rows on the thread pool and posts them to the main thread,
 * where appendRow puts them into MediaListTableModel. A cell edit is stored in the row first, then
 * written by saveChangesToFileAtRow, and the row is read again from disk. _pathCounts mirrors the
 * paths in the rows, and _listingGeneration rejects rows posted for a list that was since cleared.
 */
#include "app/browsers/MediaListWindowController.h"

#include "app/browsers/CustomizableToolbar.h"
#include "app/browsers/MediaListPanels.h"
#include "app/common/ControlFunctions.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/common/VolumesPopUpButton.h"
#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"
#include "app/tools/MediaFileToolCatalogCreator.h"
#include "app/tools/MediaFileToolCopier.h"
#include "desktop/AlternatingTableView.h"
#include "desktop/Beep.h"
#include "desktop/ControlValues.h"
#include "desktop/FileChooser.h"
#include "desktop/GenreComboBox.h"
#include "desktop/Geometry.h"
#include "desktop/ImageView.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/NotificationCenter.h"
#include "desktop/ProgressIndicator.h"
#include "desktop/Prompter.h"
#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "engine/PathUtilities.h"
#include "engine/SmallFiles.h"
#include "engine/StatusNames.h"
#include "engine/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <vector>
#include <cstdlib>

#include "utility/FileOps.h"

#include "ui_MediaListWindowController.h"

using namespace MediaListKeys;

namespace
{

// Its info carries "path" and, for a file that was moved or renamed, "oldPath" as well;
// awakeFromNib observes it.
const QString kFileUpdatedNotification = QStringLiteral("kNotification_FileAtPathUpdatedKey");

// The user defaults that hide a column, in the order they are read.
struct HidingKey {
    const char* key;
    // Compared by text with MediaListColumnIdentifiers(), so an identifier that is not in that
    // list hides nothing.
    const char* column;
};
// The loop in awakeFromNib skips the "image" entry and reads that default on its own. "number" and
// "filetype" have no entry, so none of these defaults hides them.
constexpr HidingKey kHidingKeys[] = {
    {"kDontShowColumnTitleKey", "title"},
    {"kDontShowColumnAlbumKey", "album"},
    {"kDontShowColumnArtistKey", "artist"},
    {"kDontShowColumnHasLyricsKey", "lyrics"},
    {"kDontShowColumnHasArtworkKey", "artwork"},
    {"kDontShowColumnArtworkImageKey", "image"},
    {"kDontShowColumnIsCompilationKey", "compilation"},
    {"kDontShowColumnTrackNumberKey", "track"},
    {"kDontShowColumnTotalTracksKey", "total_tracks"},
    {"kDontShowColumnComposerKey", "composer"},
    {"kDontShowColumnFilenameKey", "filenameonly"},
    {"kDontShowColumnLocationOnDiskKey", "filename"},
    {"kDontShowColumnID3v1TagKey", "ID3v1"},
    {"kDontShowColumnID3v2TagKey", "ID3v2"},
    {"kDontShowColumnBitRateKey", "bitrate"},
    {"kDontShowColumnSeasonKey", "season"},
    {"kDontShowColumnGenreKey", "genre"},
    {"kDontShowColumnYearKey", "year"},
    {"kDontShowColumnBPMKey", "bpm"},
    {"kDontShowColumnCommentKey", "comment"},
    {"kDontShowColumnGroupingKey", "grouping"},
};

QString PresentMarker() { return LocalizedString("kObjectPresentIdentifier"); }

// An item's position is the index stored in the row, as MediaListTagVersionIndices gives it, so
// the order must not change: 2 means "1.1" in the cell, in the pop-up and when the file is
// written.
QStringList ID3v1Items() { return {LocalizedString("kNoneKey"), QStringLiteral("1.0"), QStringLiteral("1.1")}; }
// The position is stored here too: items 1, 2 and 3 become the update bits 0x04, 0x08 and 0x80 in
// MediaListTagBitsForRow, so another order would write another version.
QStringList ID3v2Items()
{
    return {LocalizedString("kNoneKey"), QStringLiteral("2.2.0"), QStringLiteral("2.3.0"), QStringLiteral("2.4.0")};
}
// A column other than kID3v1 gets the ID3v2 items, so callers first check that the column is one
// of the two.
QStringList TagVersionItems(const QString& column) { return column == kID3v1 ? ID3v1Items() : ID3v2Items(); }

bool IsType(const QVariantMap& row, const char* type)
{
    return row.value(kFiletype).toString().compare(QLatin1String(type), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- the table's model: the rows, shown with check boxes, pop-up texts and pictures ----

class MediaListTableModel : public ObjectTableDataSource
{
  public:
    explicit MediaListTableModel(QObject* parent) : ObjectTableDataSource(parent) {}

    using ObjectTableDataSource::data;
    // Set by applyRowHeight from the row height; listPictureSide multiplies it by the screen's
    // pixel ratio to choose the size at which pictures are decoded.
    int pictureHeight = 32;
    // The pictures scaled to pictureHeight, by the image's cache key (a row's picture keeps its
    // key while it is unchanged).
    mutable QHash<qint64, QPixmap> scaledPictures_;
    // The pictureHeight the cached pictures were scaled for. 0 matches no height that
    // applyRowHeight sets, so the first picture asked for starts the cache afresh.
    mutable int scaledHeight_ = 0;

    // Turns a stored value into what each role shows. The picture column answers the decoration
    // role, the compilation column the check state and the edit value, and the others the display
    // and edit roles, with the path also as the tooltip of its own column.
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The lists below are indexed without a check of their own, so an index past the current
        // rows or columns must stop here.
        if (!index.isValid() || index.row() >= count() || index.column() >= columnIdentifiers().size())
            return {};
        const QString& column = columnIdentifiers()[index.column()];
        const QVariantMap& row = ObjectTableDataSource::data()[index.row()];
        const QVariant value = row.value(column);
        if (column == kImage) {
            if (role == Qt::DecorationRole && value.typeId() == QMetaType::QImage) {
                // Scaled once per picture and height: every repaint asks again.
                const QImage image = value.value<QImage>();
                // Pictures of rows gone or re-read stay behind: the cache starts again when it
                // holds far more than the rows.
                if (scaledHeight_ != pictureHeight || scaledPictures_.size() > 2 * count() + 64) {
                    // With 100 rows the cache is emptied once it holds more than 264 pictures. A
                    // new height empties it too, because the key says nothing about the size a
                    // picture was scaled to.
                    scaledPictures_.clear();
                    scaledHeight_ = pictureHeight;
                }
                auto found = scaledPictures_.constFind(image.cacheKey());
                if (found == scaledPictures_.constEnd())
                    found = scaledPictures_.insert(image.cacheKey(),
                                                   QPixmap::fromImage(image.scaled(pictureHeight, pictureHeight,
                                                                                   Qt::KeepAspectRatio,
                                                                                   Qt::SmoothTransformation)));
                return *found;
            }
            return {};
        }
        if (column == QLatin1String("compilation")) {
            if (role == Qt::CheckStateRole)
                return value.toDouble() > 0 ? Qt::Checked : Qt::Unchecked;
            return role == Qt::EditRole ? value : QVariant();
        }
        if (role == Qt::ToolTipRole && column == kFilename)
            return value;
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        // The stored value is an index: 2 in the ID3v1 column shows "1.1", and an index outside
        // the items shows an empty text. The edit role falls through to the index itself, which
        // the pop-up editor needs.
        if ((column == kID3v1 || column == kID3v2) && role == Qt::DisplayRole)
            return TagVersionItems(column).value(value.toInt());
        // Up to twelve significant digits without trailing zeros: 3.0 shows as "3" and 120.5 as
        // "120.5".
        if (role == Qt::DisplayRole && value.typeId() == QMetaType::Double)
            return QString::number(value.toDouble(), 'g', 12);
        return value;
    }

    // The cell an edit is for and the value it had before, which the row shows again when the
    // edit could not reach a file that is still there.
    int editedRow = -1;
    QString editedColumn;
    // Invalid when the row had no such key; showValueBeforeEdit then stores "" instead.
    QVariant valueBeforeEdit;

    // The old value has to be kept before anything is stored: saveChangesToFileAtRow finds the new
    // value in the row and can get the old one only from here.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (index.isValid() && index.row() < count()) {
            editedRow = index.row();
            editedColumn = columnIdentifiers().value(index.column());
            valueBeforeEdit = ObjectTableDataSource::data()[index.row()].value(editedColumn);
        }
        // Qt sends a click on the box as a Qt::CheckState, in which checked is 2. It is mapped to
        // 1 or 0, the number that the row and the file hold.
        if (index.isValid() && role == Qt::CheckStateRole &&
            columnIdentifiers().value(index.column()) == QLatin1String("compilation")) {
            tableViewSetObjectValue(value.toInt() == Qt::Checked ? 1 : 0, QStringLiteral("compilation"), index.row());
            return true;
        }
        return ObjectTableDataSource::setData(index, value, role);
    }

    // The value the cell had before the edit now being saved (invalid when no edit of it came
    // through setData).
    QVariant takeValueBeforeEdit(int row, const QString& column)
    {
        // Row and column must both match, so the old value of one cell is not handed out for
        // another.
        QVariant before = row == editedRow && column == editedColumn ? valueBeforeEdit : QVariant();
        // Forgotten after one use; otherwise a later save of the same cell that did not come
        // through setData could bring back an outdated value.
        editedRow = -1;
        editedColumn.clear();
        valueBeforeEdit = QVariant();
        return before;
    }

    // A cell keeps its selection, drag and drop flags even when the row disables it. The row's
    // type decides whether the cell is enabled and the column whether it can be edited: a season
    // cell is enabled in an MP4 row and not in an MP3 row.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        if (!index.isValid() || index.row() >= count())
            return result;
        const QString& column = columnIdentifiers().value(index.column());
        const QVariantMap& row = ObjectTableDataSource::data()[index.row()];
        if (!MediaListWindowController::cellEnabledForRow(row, column))
            return result;
        result |= Qt::ItemIsEnabled;
        // Checkable instead of editable, so a click toggles the flag and no text editor opens over
        // the box.
        if (column == QLatin1String("compilation"))
            result |= Qt::ItemIsUserCheckable;
        else if (MediaListWindowController::columnIsEditable(column))
            result |= Qt::ItemIsEditable;
        return result;
    }
};

// ---- the cell editors: pop-ups for the tag versions, the genre box ----

namespace
{

// Gives each cell an editor that fits what it stores: the tag-version pop-ups exchange an index
// with the model, the genre box exchanges its text, and other cells use Qt's own editor. Creating,
// filling and reading an editor test the same columns and must agree.
class MediaListItemDelegate : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Empty for an index of another kind of model, such as a proxy; the cell then gets Qt's
    // default editor.
    static QString columnOf(const QModelIndex& index)
    {
        auto* model = qobject_cast<const ObjectTableDataSource*>(index.model());
        return model ? model->columnIdentifiers().value(index.column()) : QString();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString column = columnOf(index);
        if (column == kID3v1 || column == kID3v2) {
            auto* popUp = new QComboBox(parent);
            popUp->addItems(TagVersionItems(column));
            QFont font = popUp->font();
            font.setPointSizeF(10);
            popUp->setFont(font);
            return popUp;
        }
        if (column == QLatin1String("genre")) {
            auto* box = new GenreComboBox(parent);
            // A genre outside the box's list can be typed, which is why setModelData stores the
            // text and not a position.
            box->setEditable(true);
            box->setMaxVisibleItems(10);
            QFont font = box->font();
            font.setPointSizeF(11);
            box->setFont(font);
            return box;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const QString column = columnOf(index);
        auto* box = qobject_cast<QComboBox*>(editor);
        // The edit role gives the index, and "" converts to 0, so a row without a tag version
        // selects the first item, none.
        if (box && (column == kID3v1 || column == kID3v2))
            box->setCurrentIndex(index.data(Qt::EditRole).toInt());
        else if (box)
            box->setCurrentText(index.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        const QString column = columnOf(index);
        auto* box = qobject_cast<QComboBox*>(editor);
        // The index and not the text: "2.3.0" does not convert to a whole number, so data() would
        // read it back as 0 and show none.
        if (box && (column == kID3v1 || column == kID3v2))
            model->setData(index, box->currentIndex(), Qt::EditRole);
        else if (box)
            model->setData(index, box->currentText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

// ---- the listing's delegate: reads rows on the worker, hands them to the window ----

class MediaListListing : public FileProcessorDelegateProtocol
{
  public:
    // Runs on the main thread in startListing and copies what the reading tasks need, the marker
    // text and the picture side, so the tasks do not have to ask the window.
    MediaListListing(MediaListWindowController* owner, quint64 generation, bool allowDupes)
        : owner_(owner), context_(owner), generation_(generation), allowDupes_(allowDupes), marker_(PresentMarker()),
          pictureSide_(owner->listPictureSide())
    {
    }

    // The bits choose the callbacks the processor makes. The one before each file is left out, as
    // this class does not override it.
    uint32_t fileProcessorDelegateCalls() const override { return kAllCalls & ~kCallPreProcessFile; }

    void fileProcessorStarting(FileProcessor*) override { owner_->listingStarted(); }
    int fileProcessorBuildListStarting(FileProcessor*) override
    {
        owner_->listingStatus(LocalizedString("kBuildingFileListStartedKey"));
        return 0;
    }
    int fileProcessorBuildListUpdated(FileProcessor* processor) override
    {
        owner_->listingStatus(LocalizedString("kBuildingFileListKey").arg(processor->totalFiles()));
        return 0;
    }
    void fileProcessorBuildListEnded(FileProcessor* processor) override
    {
        owner_->listingStatus(LocalizedString("kBuildingFileListCompleteKey").arg(processor->totalFiles()));
    }
    int fileProcessorProcessListStarting(FileProcessor*) override
    {
        owner_->listingStatus(LocalizedString("kProcessingFilesStartedKey"));
        return 0;
    }
    void fileProcessorProcessListEnded(FileProcessor*) override
    {
        // Hands over what is left when the run ends before its last file, as after a stop, so that
        // rows already read still reach the table.
        postPending();
        owner_->listingStatus(QString());
        owner_->refreshTableViewData();
    }
    void fileProcessorEnded(FileProcessor*) override
    {
        // Must come before listingEnded(), which gives this listing up for deletion. With nothing
        // pending and no progress line due it posts nothing, so calling it a second time does no
        // harm.
        postPending();
        owner_->listingEnded();
    }

    // The worker's call: the file's row is read, its picture decoded with it, on the thread pool,
    // beside the rows of the files listed just before and after it, and handed to the window with
    // them in the order of the list, a few dozen at a time (the first at once), which the window
    // appends: one hand-over per row would wake the window and repaint it for every file.
    int fileProcessorProcessFile(FileProcessor* processor) override
    {
        const int index = processor->currentIndex();
        const int total = processor->totalFiles();
        const QString path = FSRefToNSStringPath(processor->currentFSRef());
        // Shared, so that the task can be copied and can still fulfil its promise when this
        // listing is gone. For the same reason the task captures copies and not this.
        auto promise = std::make_shared<std::promise<std::optional<QVariantMap>>>();
        // Kept in the order of the list. postPending waits for them in that order, so rows stay in
        // sequence whichever task finishes first.
        pending_.push_back(promise->get_future());
        QThreadPool::globalInstance()->start([promise, path, marker = marker_, side = pictureSide_] {
            std::optional<QVariantMap> read;
            try {
                QVariantMap row;
                if (ReadMediaListRow(path, &row, marker, side))
                    read = std::move(row);
            } catch (...) {
                read.reset(); // out of memory: the file is left out, as one that cannot be read
            }
            // Reached after a failure as well: a promise dropped without a value would make get()
            // in postPending throw.
            promise->set_value(std::move(read));
        });
        // Files 0, 20, 40 and so on renew the progress line; only the latest of them goes out with
        // the next hand-over.
        if (index % 20 == 0) {
            statusIndex_ = index;
            statusTotal_ = total;
        }
        constexpr size_t kRowsPerHandOver = 64;
        constexpr qint64 kHandOverMilliseconds = 25;
        // Hands over at the last file, at 64 pending rows, at the first file (the timer has not
        // started yet) or when 25 ms have passed. As postPending waits for the reads, it also
        // keeps this listing from having more than 64 of them under way.
        if (index + 1 >= total || pending_.size() >= kRowsPerHandOver || !sinceHandOver_.isValid() ||
            sinceHandOver_.elapsed() >= kHandOverMilliseconds)
            postPending();
        return 0;
    }

  private:
    // Hands the rows read since the last hand-over to the window, with the progress line when
    // one is due. Called on the worker, or on the main thread while the worker waits for it.
    void postPending()
    {
        // Started before the waiting below, so the time spent on slow reads counts towards the
        // next 25 ms.
        sinceHandOver_.start();
        if (pending_.empty() && statusIndex_ < 0)
            return;
        std::vector<QVariantMap> rows;
        rows.reserve(pending_.size());
        for (std::future<std::optional<QVariantMap>>& pending : pending_) {
            // Blocks until that file's task is done. An empty result is a file that gets no row,
            // and it is simply passed over.
            std::optional<QVariantMap> read = pending.get();
            if (read)
                rows.push_back(std::move(*read));
        }
        pending_.clear();
        // The posted function may run after this listing is deleted, so it takes copies of the
        // members and not this.
        MediaListWindowController* owner = owner_;
        const quint64 generation = generation_;
        const bool allowDupes = allowDupes_;
        // Taken and reset in one step, so a progress line is sent once.
        const int index = std::exchange(statusIndex_, -1);
        const int total = statusTotal_;
        // Queued, so the worker goes on while the main thread appends. Qt delivers queued calls to
        // one object in the order they were posted, which keeps the batches in list order.
        QMetaObject::invokeMethod(
            context_.data(),
            [owner, generation, allowDupes, index, total, rows = std::move(rows)] {
                // Tested on delivery and not when posting, because clearTable or closing the
                // window can raise the generation in between.
                if (generation != owner->_listingGeneration)
                    return;
                if (index >= 0)
                    owner->listingStatus(LocalizedString("kProcessingFilesXofXCompleteKey").arg(index).arg(total));
                // The rows are added without a repaint each; the single refresh after the loop
                // serves the whole batch.
                for (const QVariantMap& row : rows)
                    owner->listingRowRead(generation, row, allowDupes, false);
                owner->refreshTableViewData();
            },
            Qt::QueuedConnection);
    }

    MediaListWindowController* owner_;
    QPointer<QObject> context_; // the posted rows die with the window
    quint64 generation_;
    bool allowDupes_;
    QString marker_;
    int pictureSide_;
    // The rows being read or read, not yet handed over; none for a file that is left out.
    std::vector<std::future<std::optional<QVariantMap>>> pending_;
    QElapsedTimer sinceHandOver_;
    int statusIndex_ = -1; // the progress line due with the next hand-over; -1 for none
    int statusTotal_ = 0;
};

// ---- the controller ----

std::shared_ptr<MediaListWindowController> MediaListWindowController::make()
{
    return std::shared_ptr<MediaListWindowController>(new MediaListWindowController());
}

MediaListWindowController::MediaListWindowController() = default;

MediaListWindowController::~MediaListWindowController()
{
    // The observer's function and the running listing both hold a pointer to this window, so they
    // are cut off before its members go.
    NotificationCenter::defaultCenter()->removeObserver(this);
    detachListing();
    if (isWindowLoaded())
        saveHeaderState();
}

// Builds the widgets and connects buttons and panels; columns, saved settings and the observer
// follow in awakeFromNib. The form object may be local, since setupUi makes the widgets children
// of the window.
QWidget* MediaListWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    Ui::MediaListWindowController form;
    form.setupUi(window);
    window->setWindowTitle(LocalizedString("kMediaListWindowTitleKey"));

    _tableViewStorage = new MediaListTableModel(this);
    _tableView = form.tableView;
    // setModel gives the view a new selection model, so it has to come before awakeFromNib
    // connects to selectionModel().
    _tableView->setModel(_tableViewStorage);
    // A view does not take ownership of its delegate; the table as parent does.
    _tableView->setItemDelegate(new MediaListItemDelegate(_tableView));
    _tableView->horizontalHeader()->setSectionsMovable(true);
    // A header whose sections are not clickable sends no sectionClicked, and sorting starts from
    // that signal.
    _tableView->horizontalHeader()->setSectionsClickable(true);
    _progressIndicator = form.progressIndicator;
    _progressText = form.progressText;
    _buttonStop = form.buttonStop;
    _volumesPopup = form.volumesPopup;

    const struct {
        QPushButton* button;
        const char* titleKey;
        void (MediaListWindowController::*action)();
    } buttons[] = {
        {form.addFilesButton, "kAddFilesButtonKey", &MediaListWindowController::addFilesButtonClicked},
        {form.quickChangeButton, "kMediaListQuickChangeButtonKey", &MediaListWindowController::doQuickChangeButtonClicked},
        {form.inspectorButton, "kMediaListInspectorButtonKey", &MediaListWindowController::showInspector},
        {form.listiPodButton, "kListiPodKey", &MediaListWindowController::browseiPod},
        {form.buttonStop, "kStopButtonKey", &MediaListWindowController::stopCurrentOperation},
    };
    for (const auto& entry : buttons) {
        entry.button->setText(LocalizedString(entry.titleKey));
        // The method pointer is copied into the lambda because the table of buttons is local and
        // gone by the time of a click.
        QObject::connect(entry.button, &QPushButton::clicked, this, [this, method = entry.action] { (this->*method)(); });
    }
    // activated is sent when the user chooses and not when populateVolumesPopUp sets an index, so
    // refilling the pop-up starts no listing.
    QObject::connect(_volumesPopup, &QComboBox::activated, this, [this] { volumesPopupChanged(); });

    _inspector = new MediaListInspector(window);
    // One function takes the end of an edit in the inspector's controls; it tells them apart by
    // the tag each control carries.
    _inspector->setEditingEnded([this](QObject* control) { controlTextDidEndEditing(control); });
    QObject::connect(_inspector->updateArtwork(), &QPushButton::clicked, this, [this] { inspectorUpdateArtworkClicked(); });
    QObject::connect(_inspector->addArtwork(), &QPushButton::clicked, this, [this] { inspectorAddArtworkClicked(); });
    QObject::connect(_inspector->clearArtwork(), &QPushButton::clicked, this, [this] { inspectorClearArtworkClicked(); });
    QObject::connect(_inspector->findArtwork(), &QPushButton::clicked, this, [this] { inspectorFindArtworkOnInternet(); });
    _quickChangePanel = new MediaListQuickChangeSheet(window);
    QObject::connect(_quickChangePanel->popUp(), &QComboBox::activated, this, [this] { fillInTextFieldForQuickChangePopUp(); });
    QObject::connect(_quickChangePanel->changeButton(), &QPushButton::clicked, this,
                     [this] { quickChangePanelChangeFilesClicked(); });
    QObject::connect(_quickChangePanel->cancelButton(), &QPushButton::clicked, this,
                     [this] { quickChangePanelCancelClicked(); });
    return window;
}

// Finishes the window once its widgets exist. The columns are set before the saved header state is
// restored, and the signals that save the header are connected after it, so setting up does not
// overwrite the user's layout.
void MediaListWindowController::awakeFromNib()
{
    QWidget* window = this->window();
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // Drops over the rows arrive at the table's viewport and not at the window, while the copy key
    // arrives at the table itself, so each has its own filter.
    _tableView->viewport()->installEventFilter(this);
    _tableView->installEventFilter(this);
    _tableView->setAcceptDrops(true);

    _tableView->setOverlayText(LocalizedString("kNoFilesToEditOverlayTextKey"));
    _tableView->setOverlayFontSize(14.0);
    _tableViewStorage->setDelegate(this);
    _tableView->setDeleteAction([this] { removeAllSelectedItemsFromList(); });

    QStringList columns = MediaListColumnIdentifiers();
    for (const HidingKey& hiding : kHidingKeys) {
        if (QLatin1String(hiding.column) == kImage)
            continue; // read with its own default below
        if (NSUserDefaultsExtensions::boolForKey(QString::fromLatin1(hiding.key)))
            columns.removeAll(QString::fromLatin1(hiding.column));
    }
    // Without a stored choice the picture column is hidden; rows are then 18 high and pictures are
    // kept at no more than 64 pixels.
    _imageColumnShown =
        !NSUserDefaultsExtensions::boolForKeyWithDefault(QString::fromLatin1(kDontShowColumnArtworkImageKey), true);
    if (!_imageColumnShown)
        columns.removeAll(kImage);
    _tableViewStorage->setColumnIdentifiers(columns);
    for (const QString& column : columns)
        _tableViewStorage->setColumnTitle(column, LocalizedString(QStringLiteral("kMediaListColumn_") + column));
    // Has to follow the choice above, as the height depends on _imageColumnShown.
    applyRowHeight();

    QHeaderView* header = _tableView->horizontalHeader();
    const QByteArray saved =
        NSUserDefaultsExtensions::dataForKey(QString::fromLatin1(kMediaListHeaderAutosaveName));
    // Widths are worked out only when no saved state could be restored; a restored header brings
    // its own widths and order.
    if (saved.isEmpty() || !header->restoreState(saved)) {
        // Texts get room for their values; the other columns for their titles.
        static const QStringList wide = {"artist", "album", "title", "genre", "composer", "grouping", "comment",
                                         "filenameonly"};
        for (int section = 0; section < header->count(); ++section) {
            const QString column = columns.value(section);
            const int title = header->sectionSizeHint(section);
            // A title that needs 90 gives a text column 140 and another column 90; one that needs
            // 30 gives the other column 44. The path column gets 320 whatever its title needs.
            header->resizeSection(section, column == kFilename ? 320 : wide.contains(column) ? std::max(title, 140)
                                                                                             : std::max(title, 44));
        }
    }
    header->setSortIndicatorShown(false);
    // The header reports the logical section, which stays the model's column number wherever the
    // user has moved the column.
    QObject::connect(header, &QHeaderView::sectionClicked, this, [this](int logical) {
        tableViewDidClickTableColumn(_tableViewStorage->columnIdentifiers().value(logical));
    });
    QObject::connect(header, &QHeaderView::sectionMoved, this, [this] { saveHeaderState(); });
    QObject::connect(header, &QHeaderView::sectionResized, this, [this] { saveHeaderState(); });
    QObject::connect(_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { _tableViewStorage->tableViewSelectionDidChange(); });

    _buttonStop->hide();
    _progressIndicator->hide();
    _volumesPopup->installEventFilter(this);
    populateVolumesPopUp();
    setupToolbar();
    KorvaneWindowController::awakeFromNib();
    NotificationCenter::defaultCenter()->addObserver(
        this, kFileUpdatedNotification, nullptr, [this](const QString&, QObject*, const QVariantMap& info) {
            const QString path = info.value(QStringLiteral("path")).toString();
            const QString oldPath = info.value(QStringLiteral("oldPath")).toString();
            // Two different paths mean a move. Without "oldPath", or with the same path twice, the
            // file changed in place and its row is only read again.
            if (!path.isEmpty() && !oldPath.isEmpty() && oldPath != path)
                followMovedFile(oldPath, path);
            else if (!path.isEmpty())
                reloadMediaFileDataFromDiskAtPath(path);
        });
}

// Gives all rows one fixed height: the stored artwork height, or 32 without one, while the picture
// column is shown, and 18 otherwise. At a height of 32 the pictures are scaled to fit 30, and they
// never go below 8.
void MediaListWindowController::applyRowHeight()
{
    const double height =
        _imageColumnShown ? NSUserDefaultsExtensions::floatForKeyWithDefault(QString::fromLatin1(kArtworkRowHeightKey), 32.0)
                          : 18.0;
    _tableViewStorage->pictureHeight = std::max(8, int(height) - 2);
    // Lowered along with the height: a stored height of 12 would otherwise lie below a minimum of
    // 18.
    _tableView->verticalHeader()->setMinimumSectionSize(std::min(int(height), 18));
    _tableView->verticalHeader()->setDefaultSectionSize(int(height));
    _tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

int MediaListWindowController::listPictureSide() const
{
    // Rows keep a picture as large as the window shows it: at row height on the screen's pixels
    // when the picture column is shown (the row height is set once, with the window); a small
    // one otherwise, which the row only needs to hold.
    constexpr int kHiddenPictureSide = 64;
    if (!_imageColumnShown || !_tableViewStorage)
        return kHiddenPictureSide;
    const qreal ratio = _tableView ? _tableView->devicePixelRatioF() : qreal(1);
    // A picture height of 30 at a pixel ratio of 1.25 gives 37.5, rounded up to 38 so that the
    // picture is not a pixel short. The upper bound keeps very tall rows from holding huge
    // pictures.
    return std::clamp(int(std::ceil(_tableViewStorage->pictureHeight * std::max(ratio, qreal(1)))), 1,
                      kLargestListPicture);
}

// Runs at each move or resize of a column, on closing and in the destructor. Before the window is
// made there is no table and nothing is stored.
void MediaListWindowController::saveHeaderState() const
{
    if (_tableView)
        NSUserDefaultsExtensions::setObject(_tableView->horizontalHeader()->saveState(),
                                            QString::fromLatin1(kMediaListHeaderAutosaveName));
}

// Serves the volumes pop-up, the table and, in the switch, both the window and the table's
// viewport. Returning true ends the event here; otherwise the base class decides.
bool MediaListWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _volumesPopup) {
        // Refilled before the press reaches the pop-up, so it opens with the volumes mounted now;
        // the press then takes its usual course.
        if (event->type() == QEvent::MouseButtonPress)
            populateVolumesPopUp();
        return KorvaneWindowController::eventFilter(watched, event);
    }
    if (watched == _tableView) {
        // The copy key of the table copies the selected rows' paths, not the current cell's text
        // (an open cell editor takes its own keys).
        const auto isCopy = [event] {
            return (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
                   static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy);
        };
        if (isCopy()) {
            // Qt asks with ShortcutOverride before it sends the key. Accepting that makes the key
            // arrive as a KeyPress instead of triggering a shortcut, and copying only on the
            // KeyPress keeps it from happening twice.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                copy();
            return true;
        }
        return KorvaneWindowController::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData()->hasUrls()) {
            // Tells the drag's source that this is a copy, whatever it proposed; after a move the
            // source would be free to delete its files.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasUrls()) {
            QStringList paths;
            for (const QUrl& url : drop->mimeData()->urls()) {
                // URLs that are not local files are passed over. A drop of nothing else is still
                // accepted but lists nothing, since filesDropped ignores an empty list.
                if (url.isLocalFile())
                    paths << PathFromFileUrl(url);
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            filesDropped(paths);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return KorvaneWindowController::eventFilter(watched, event);
}

// ---- results window ----

void MediaListWindowController::setWindowTitle(const QString& title) { window()->setWindowTitle(title); }

// Told once, by windowShouldClose, which forgets it before the call.
void MediaListWindowController::setCloseDelegate(CloseDelegate closeDelegate) { _closeDelegate = std::move(closeDelegate); }

void MediaListWindowController::showWindow(QObject* sender)
{
    QList<QWidget*> lists;
    // The cast gives null for a window with another kind of controller or with none, so only media
    // lists take part in the cascade.
    for (QWidget* other : QApplication::topLevelWidgets())
        if (dynamic_cast<MediaListWindowController*>(controllerForWindow(other)))
            lists << other;
    CascadeWindowForShowing(window(), lists, false);
    KorvaneWindowController::showWindow(sender);
}

void MediaListWindowController::clearTable()
{
    // Called for its side effect: the widgets used below do not exist until the window has been
    // made.
    window();
    ++_listingGeneration; // rows still on their way belong to the old list
    _progressText->clear();
    _tableViewStorage->removeAllItems();
    _pathCounts.clear();
    refreshTableViewData();
}

// Unlike clearTable it leaves the generation alone, so the rows of a running listing still arrive
// in the emptied table.
void MediaListWindowController::removeAllRowsKeepingListing()
{
    window();
    _tableViewStorage->removeAllItems();
    _pathCounts.clear();
}

int MediaListWindowController::getNumberOfEntries() const { return _tableViewStorage ? _tableViewStorage->count() : 0; }

// Only asks for a repaint. Changes to the rows are announced elsewhere, by rowChanged or the
// model's own calls.
void MediaListWindowController::refreshTableViewData()
{
    if (_tableView)
        _tableView->viewport()->update();
}

ObjectTableDataSource* MediaListWindowController::tableStorage() const { return _tableViewStorage; }

QString MediaListWindowController::statusText() const { return _progressText ? _progressText->text() : QString(); }

// Reads one file at once on the calling thread, where a listing uses the pool. Duplicates are
// tested before the read, which saves opening a file that appendRow would turn away.
void MediaListWindowController::addFileResultToTableWithPath(const QString& path, bool reload, bool allowDupes)
{
    window();
    if (!path.isEmpty() && (allowDupes || !_pathCounts.contains(path))) {
        QVariantMap row;
        if (ReadMediaListRow(path, &row, PresentMarker(), listPictureSide()))
            appendRow(std::move(row), allowDupes);
    }
    if (reload)
        refreshTableViewData();
}

// Adds a row at the end, numbers it and counts its path. False means the path is listed already
// and duplicates are not allowed; a listing relies on this test, as it reads its files without
// asking first.
bool MediaListWindowController::appendRow(QVariantMap row, bool allowDupes)
{
    const QString path = row.value(kFilename).toString();
    if (!allowDupes && _pathCounts.contains(path))
        return false;
    // Taken before the insertion: with 5 rows in the table the new one lands at index 5 and gets
    // number 6.
    const int index = _tableViewStorage->count();
    row.insert(kNumber, index + 1);
    // The row goes in whole, so that the view sees it once.
    _tableViewStorage->insertItem(-1);
    _tableViewStorage->data()[index] = std::move(row);
    // A new path starts from 0. When duplicates are allowed, the count of a path can go above 1.
    _pathCounts[path] += 1;
    return true;
}

// The hash answers at once for a path that is not listed, which is common for update
// notifications; only a listed path costs a pass over the rows. If a path is listed more than
// once, the first row is found.
int MediaListWindowController::findRowOfPath(const QString& path) const
{
    if (!_pathCounts.contains(path))
        return -1;
    const QList<QVariantMap>& rows = _tableViewStorage->data();
    for (int index = 0; index < rows.size(); ++index) {
        if (rows[index].value(kFilename).toString() == path)
            return index;
    }
    return -1;
}

// Needed whenever paths leave the rows or change within them; a stale count would turn away a file
// as a duplicate or send findRowOfPath searching in vain.
void MediaListWindowController::rebuildPathIndex()
{
    _pathCounts.clear();
    for (const QVariantMap& row : _tableViewStorage->data())
        _pathCounts[row.value(kFilename).toString()] += 1;
}

// ---- listing ----

void MediaListWindowController::processFileArray(const QStringList& paths, const QString& sourcePath, bool allowDupes)
{
    startListing(paths, sourcePath, allowDupes);
}

// False means only that no processor could be made. A request refused with a beep returns true, so
// the result does not tell whether a listing began.
bool MediaListWindowController::startListing(const QStringList& paths, const QString& sourcePath, bool allowDupes)
{
    window();
    // One run at a time; _busy is also set while the copy tool works in its sheet.
    if (_fileProcessor || _busy) {
        Beep();
        return true;
    }
    _allowDupes = allowDupes;
    std::shared_ptr<FileProcessor> processor = FileProcessor::fileProcessor();
    if (!processor)
        return false;
    // The listing keeps the generation of this moment, so a table cleared before this call does
    // not affect it, while one cleared later voids its rows.
    _listing = new MediaListListing(this, _listingGeneration, allowDupes);
    processor->setDelegate(_listing);
    QVariantList sources;
    for (const QString& path : paths)
        sources << path;
    if (!sources.isEmpty())
        processor->addSourcePathArray(sources);
    if (!sourcePath.isNull())
        processor->addSourcePath(sourcePath);
    // Set before the worker starts, as the run may end at any time after that, and listingEnded
    // must find the processor to let it go.
    _fileProcessor = processor;
    _busy = true;
    _buttonStop->show();
    processor->processThreaded();
    return true;
}

void MediaListWindowController::listingStarted()
{
    _progressIndicator->show();
    ProgressIndicatorStartAnimation(_progressIndicator);
}

void MediaListWindowController::listingStatus(const QString& text) { _progressText->setText(text); }

void MediaListWindowController::listingRowRead(quint64 generation, const QVariantMap& row, bool allowDupes, bool redisplay)
{
    if (generation != _listingGeneration)
        return;
    appendRow(row, allowDupes);
    if (redisplay)
        refreshTableViewData();
}

void MediaListWindowController::listingEnded()
{
    refreshTableViewData();
    // The rows posted before the end are appended first; the default sort waits for them.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (_iPodModeStartup)
                doDefaultSorting();
        },
        Qt::QueuedConnection);
    _progressText->clear();
    ProgressIndicatorStopAnimation(_progressIndicator);
    _progressIndicator->hide();
    // The processor has to be released along with _busy, since startListing refuses while either
    // is set.
    detachListing();
    _buttonStop->hide();
    _busy = false;
}

// Cuts the window off from its listing for good. Moving the processor out of the member first
// makes a second call, or one that comes back during the reset, return at once.
void MediaListWindowController::detachListing()
{
    if (!_fileProcessor)
        return;
    std::shared_ptr<FileProcessor> processor = std::move(_fileProcessor);
    MediaListListing* listing = std::exchange(_listing, nullptr);
    // The listing is still the processor's delegate here, so its deletion is left to the function
    // given to reset.
    processor->reset([listing] { delete listing; });
    processor->abort(kCanceledErr);
}

// Asks the run to end but detaches nothing, so rows that were already read still reach the table.
void MediaListWindowController::stopCurrentOperation()
{
    if (!_fileProcessor)
        return;
    // The worker stops before its next file; its end hides the stop button.
    _fileProcessor->abort(kCanceledErr);
}

// Duplicates are allowed, so a file dropped twice gets two rows.
void MediaListWindowController::filesDropped(const QStringList& paths)
{
    if (!paths.isEmpty())
        startListing(paths, QString(), true);
}

void MediaListWindowController::addFilesButtonClicked()
{
    // Files and folders, several at once, in one panel; a folder is listed as a drop of it is.
    const QStringList paths = FileChooser::sharedChooser()->chooseFilesAndFolders(
        window(), LocalizedString("kAddFilesButtonKey"), QString(), true, true, true);
    if (!paths.isEmpty())
        startListing(paths, QString(), true);
}

// ---- rows ----

bool MediaListWindowController::reloadMediaFileDataFromDiskAtPath(const QString& path)
{
    // False means the path is not listed or its file did not open, and the row is unchanged.
    // saveChangesToFileAtRow uses that to decide whether to bring back the old value.
    const int row = findRowOfPath(path);
    if (row < 0)
        return false;
    MediaFileRef file = nullptr;
    if (MediaFileOpen(NativePathBytes(path).constData(), &file) != noErr || !file)
        return false;
    // Loaded into the existing row and not a new one, because this read leaves the number and the
    // file names alone.
    LoadMediaFileIntoRow(file, &_tableViewStorage->data()[row], PresentMarker(), listPictureSide());
    clearInspectorControls();
    loadMediaFileIntoInspector(file);
    MediaFileClose(file);
    rowChanged(row);
    refreshTableViewData();
    return true;
}

// Moves each row with the old path to the new one. If the file at the new path gives no row, the
// old tag values stay under the new name.
void MediaListWindowController::followMovedFile(const QString& oldPath, const QString& newPath)
{
    if (!_pathCounts.contains(oldPath))
        return;
    QList<QVariantMap>& rows = _tableViewStorage->data();
    for (int index = 0; index < rows.size(); ++index) {
        if (rows[index].value(kFilename).toString() != oldPath)
            continue;
        // The names are set before the reread so that they are right even when it fails; when it
        // succeeds it replaces them with the rest of the row.
        rows[index].insert(kFilename, newPath);
        rows[index].insert(kFilenameOnly, PathDisplayText(QFileInfo(newPath).fileName()));
        rereadRow(index, newPath);
        rowChanged(index);
    }
    rebuildPathIndex();
    clearInspectorControls();
    refreshTableViewData();
}

// Values come in row order. A row without the key, such as one with no picture under "image", is
// left out, so a position in the result is not a row number.
QVariantList MediaListWindowController::getArrayOfObjectsFromColumnIdentifier(const QString& key, bool mustBeSelected) const
{
    QVariantList values;
    const QList<QVariantMap>& rows = _tableViewStorage->data();
    const QList<int> rowsWanted = mustBeSelected ? selectedRows() : QList<int>();
    for (int index = 0; index < rows.size(); ++index) {
        if (mustBeSelected && !rowsWanted.contains(index))
            continue;
        const QVariant value = rows[index].value(key);
        if (value.isValid())
            values << value;
    }
    return values;
}

// Ascending, whatever the order of the clicks. Removing from the end and the choice of the last
// row in selectedRow depend on it.
QList<int> MediaListWindowController::selectedRows() const
{
    QList<int> rows;
    if (!_tableView || !_tableView->selectionModel())
        return rows;
    for (const QModelIndex& index : _tableView->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Selects from the first column to the last, because Qt's selectedRows() reports a row only when
// all its columns are selected. An empty list clears the selection.
void MediaListWindowController::selectRows(const QList<int>& rows)
{
    window();
    QItemSelection selection;
    for (int row : rows)
        selection.select(_tableViewStorage->index(row, 0),
                         _tableViewStorage->index(row, _tableViewStorage->columnCount() - 1));
    _tableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Moves the current cell without changing the selection, so selectedRow() returns the last row
    // given here and not an older current one.
    if (!rows.isEmpty())
        _tableView->selectionModel()->setCurrentIndex(_tableViewStorage->index(rows.last(), 0),
                                                      QItemSelectionModel::NoUpdate);
}

void MediaListWindowController::removeAllSelectedItemsFromList()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // Cleared before the removals, so that a selection shifting with each removed row does not
    // load one file after another into the inspector. The row numbers were copied above.
    _tableView->selectionModel()->clearSelection();
    // From the last row up: removing row 2 first would turn row 5 into what was row 6.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        _tableViewStorage->removeItem(*it);
    rebuildPathIndex();
    updateRowNumbers();
}

// Numbers the rows from 1 in their present order. The rows are written directly, so reload() has
// to tell the view.
void MediaListWindowController::updateRowNumbers()
{
    QList<QVariantMap>& rows = _tableViewStorage->data();
    for (int index = 0; index < rows.size(); ++index)
        rows[index].insert(kNumber, index + 1);
    _tableViewStorage->reload();
}

void MediaListWindowController::removeColumnWithIdentifier(const QString& key)
{
    QStringList columns = _tableViewStorage->columnIdentifiers();
    if (columns.removeAll(key))
        _tableViewStorage->setColumnIdentifiers(columns);
}

// From left to right as the user has arranged the columns, which can differ from the model's
// order. doDefaultSorting depends on it.
QStringList MediaListWindowController::shownColumnIdentifiers() const
{
    QStringList shown;
    QHeaderView* header = _tableView->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        shown << _tableViewStorage->columnIdentifiers().value(header->logicalIndex(visual));
    return shown;
}

// ---- sorting ----

void MediaListWindowController::tableViewDidClickTableColumn(const QString& identifier)
{
    if (getNumberOfEntries() == 0 || identifier.isEmpty())
        return;
    // Another click on the main column turns the direction; a new column pushes the earlier ones
    // down. Clicking artist, then album, then title gives title as main, album as sub1 and artist
    // as sub2.
    if (identifier == _sort.main)
        _sort.descending = !_sort.descending;
    else if (!_sort.main.isEmpty()) {
        _sort.sub2 = _sort.sub1;
        _sort.sub1 = _sort.main;
    }
    _sort.main = identifier;
    sortRows();
}

void MediaListWindowController::sortRows()
{
    QList<QVariantMap>& rows = _tableViewStorage->data();
    // Stable, so rows that are equal in the main and subordinate columns keep the order they had.
    std::stable_sort(rows.begin(), rows.end(), [this](const QVariantMap& a, const QVariantMap& b) {
        return CompareMediaListRows(a, b, _sort) < 0;
    });
    // The selection holds row numbers, which stand for other files after the sort, so it is
    // dropped before the view is told.
    _tableView->selectionModel()->clearSelection();
    _tableViewStorage->reload();
}

// Acts as a click on the type and artist columns from left to right. With type left of artist and
// no earlier sort, artist becomes the main column and type sub1.
void MediaListWindowController::doDefaultSorting()
{
    for (const QString& column : shownColumnIdentifiers()) {
        if (column == kFiletype || column == QLatin1String("artist"))
            tableViewDidClickTableColumn(column);
    }
}

// ---- editing ----

bool MediaListWindowController::columnIsEditable(const QString& column)
{
    return MediaListColumnWriteKind(column) != MediaListColumnWrite::kNone;
}

// Tag versions need an MP3 row, season an MP4 row and grouping either of them.
// loadMediaFileIntoInspector applies the same rule to its season and grouping fields, so a change
// here belongs there as well.
bool MediaListWindowController::cellEnabledForRow(const QVariantMap& row, const QString& column)
{
    if (column == kID3v1 || column == kID3v2)
        return IsType(row, "MP3");
    if (column == QLatin1String("season"))
        return IsType(row, "MP4");
    if (column == QLatin1String("grouping"))
        return IsType(row, "MP3") || IsType(row, "MP4");
    return true;
}

// The value argument is not used: saveChangesToFileAtRow reads the new value from the row, so the
// model must have stored it by now.
void MediaListWindowController::tableSetObjectValue(ObjectTableDataSource*, const QVariant&, const QString& column, int row)
{
    saveChangesToFileAtRow(row, column, _tableViewStorage->takeValueBeforeEdit(row, column));
}

namespace
{

// An edit that did not reach its file: a beep, and the step and its cause in the event log (the
// status's name, then the cause in words where the status or the file tells it).
void ReportUnwrittenEdit(const char* step, OSStatus status, const QString& path)
{
    Beep();
    const QString line = MessageWithSaveRefusalCause(
        QStringLiteral("[MediaListWindowController] Error (%1) %2: %3")
            .arg(QString::fromStdString(StatusNameForMessage(status)), QString::fromUtf8(step), PathDisplayText(path)),
        status, path);
    // Passed through "%s", so a percent sign in a path is not taken for a format.
    AddErrorLogEntry(nullptr, "%s", qUtf8Printable(line));
}

// A text field: set unless the file holds the same bytes. The status marks the file for writing.
OSStatus SaveRowString(const QVariant& value, MediaFileDataID dataID, MediaFileRef file)
{
    // The row has no such key, so there is nothing to set; noErr still lets the caller go on and
    // write the file.
    if (!value.isValid())
        return noErr;
    const QByteArray bytes = value.toString().toUtf8();
    char* stored = nullptr;
    OSStatus status = MediaFileCopyString(file, dataID, &stored);
    // An absent text is set even when the new one is empty. Another error is returned untouched,
    // which keeps the caller from writing the file.
    if (status == kNotFoundErr)
        status = MediaFileSetString(file, dataID, bytes.constData());
    else if (status == noErr && stored && bytes != QByteArray(stored))
        status = MediaFileSetString(file, dataID, bytes.constData());
    // The copy is this function's to release; free() accepts null when there was none.
    free(stored);
    return status;
}

// A number field: set unless the file holds the same value (an absent field differs).
OSStatus SaveRowNumber(const QVariant& value, MediaFileDataID dataID, MediaFileRef file)
{
    if (!value.isValid())
        return noErr;
    double stored = 0;
    const OSStatus status = MediaFileGetFloat(file, dataID, &stored);
    // A field that is there but cannot be read is not overwritten.
    if (status != noErr && status != kNotFoundErr)
        return status;
    // Read by way of text, since the cell may hold a number or typed text: " 12.5 " gives 12.5,
    // and text that is no number gives 0.
    const double wanted = value.toString().trimmed().toDouble();
    if (status == noErr && stored == wanted)
        return noErr;
    return MediaFileSetFloat(file, dataID, wanted);
}

} // namespace

// Writes one edited cell of a row to its file, then reads the row back. `before` is what the cell
// shows again if the edit did not get through. The result is true on every path; a failure is told
// by the beep, the log and the row.
bool MediaListWindowController::saveChangesToFileAtRow(int row, const QString& column, const QVariant& before)
{
    if (column.isEmpty() || row < 0 || row >= getNumberOfEntries())
        return true;
    // A copy, so that the values written stay those of the edit even if the row is read again
    // meanwhile.
    const QVariantMap values = _tableViewStorage->data()[row];
    const QString path = values.value(kFilename).toString();
    if (path.isEmpty())
        return true;
    MediaFileRef file = nullptr;
    const OSStatus openStatus = MediaFileOpen(NativePathBytes(path).constData(), &file);
    if (openStatus != noErr || !file) {
        // An open that reports no error but gives no file is treated as a file not found.
        refuseEditOfUnopenedFile(row, path, openStatus != noErr ? openStatus : OSStatus(fnfErr), column, before);
        return true;
    }
    // Whether to write the file: true when the field was set or already held the value. A
    // tag-version edit sets no field at all; it works through the tag bits below.
    bool marked = false;
    const MediaFileDataID dataID = MediaListColumnDataID(column);
    switch (MediaListColumnWriteKind(column)) {
    case MediaListColumnWrite::kText:
        marked = SaveRowString(values.value(column), dataID, file) == noErr;
        break;
    case MediaListColumnWrite::kNumber:
        marked = SaveRowNumber(values.value(column), dataID, file) == noErr;
        break;
    case MediaListColumnWrite::kTagKind:
        marked = true;
        break;
    case MediaListColumnWrite::kNone:
        break;
    }
    MediaFileType type = kMediaFileTypeUnsupported;
    MediaFileGetType(file, &type);
    // Other types get 0, as the bits stand for ID3 versions. An MP3 row with ID3v1 at 2 and ID3v2
    // at 3 gives 0x02 and 0x80, together 0x82.
    const uint32_t tagBits = type == kMediaFileTypeMP3 ? MediaListTagBitsForRow(values) : 0;
    // Whether the edit reached the file (in part where its write did not finish).
    bool reached = false;
    if (marked) {
        // The row's tag-version cells choose the tag kinds; the preferred version only when they
        // name none. A failed write is logged and the row re-read once, never retried.
        const OSStatus status = UpdateMediaFileAndRefreshiTunes(file, GetMediaFileUpdateOptions(nullptr, nullptr, tagBits));
        if (status != noErr)
            ReportUnwrittenEdit("saving", status, path);
        // A write that failed halfway counts as well: the value from before the edit may then no
        // longer be what the file holds.
        reached = status == noErr || WhatFailedChangeLeft(status) != FailedChangeLeft::kFileAsItWas;
    }
    // Closed first, because the reload below opens the same path again.
    MediaFileClose(file);
    clearInspectorControls();
    // The reload is tried in any case, as the file itself is the best source for the cell. The old
    // value returns only when the reload fails and the file was left as it was.
    if (!reloadMediaFileDataFromDiskAtPath(path) && !reached) {
        showValueBeforeEdit(row, column, before);
        rowChanged(row);
        refreshTableViewData();
    }
    return true;
}

// The row ends in one of three states: read anew, emptied and marked missing, or with the old
// value back in the edited cell. The inspector passes an empty column, because its edits are not
// in the row.
void MediaListWindowController::refuseEditOfUnopenedFile(int row, const QString& path, OSStatus status,
                                                         const QString& column, const QVariant& before)
{
    // Nothing was written: the user hears it, the log says why, and the row shows what can be
    // read of the file now, never the value that did not reach it.
    ReportUnwrittenEdit("opening to save", status, path);
    clearInspectorControls();
    // Tested after the report, so the failure is told even when no row goes with it.
    if (row < 0 || row >= getNumberOfEntries())
        return;
    if (!rereadRow(row, path)) {
        QVariantMap& values = _tableViewStorage->data()[row];
        // The status is looked at again together with the path, to tell a missing file from one
        // that is there but cannot be opened.
        if (SaveRefusalStatus(status, NativePathBytes(path).constData()) == fnfErr) {
            // The file is gone: its tag cells empty, its kind marked missing.
            for (const QString& key : MediaListColumnIdentifiers())
                if (key != kNumber && key != kFilename && key != kFilenameOnly)
                    values.insert(key, QString());
            // The loop stored "" here too, but a row without a picture has no "image" key at all.
            values.remove(kImage);
            values.insert(kFiletype, LocalizedString("kMediaListFileMissingKey"));
        } else {
            showValueBeforeEdit(row, column, before);
        }
    }
    rowChanged(row);
    refreshTableViewData();
}

// Does nothing for an empty column. An invalid old value becomes "", the form in which rows keep
// an absent value.
void MediaListWindowController::showValueBeforeEdit(int row, const QString& column, const QVariant& before)
{
    if (column.isEmpty() || row < 0 || row >= getNumberOfEntries())
        return;
    _tableViewStorage->data()[row].insert(column, before.isValid() ? before : QVariant(QString()));
}

// Reads into a separate map, so a failed read leaves the row untouched. The number is carried over
// because the read does not supply one.
bool MediaListWindowController::rereadRow(int row, const QString& path)
{
    QVariantMap reread;
    if (!ReadMediaListRow(path, &reread, PresentMarker(), listPictureSide()))
        return false;
    QVariantMap& values = _tableViewStorage->data()[row];
    reread.insert(kNumber, values.value(kNumber));
    values = std::move(reread);
    return true;
}

// Writing through data() sends no signal, so the view learns of the change here. The whole row is
// named, since a reread can alter any cell.
void MediaListWindowController::rowChanged(int row)
{
    emit _tableViewStorage->dataChanged(_tableViewStorage->index(row, 0),
                                        _tableViewStorage->index(row, _tableViewStorage->columnCount() - 1));
}

// The one row the inspector and the single-file actions use. With rows 2, 4 and 7 selected it is 4
// if the current cell is in row 4, and 7 if the current cell is in row 5; without a selection it
// is -1.
int MediaListWindowController::selectedRow() const
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return -1;
    const QModelIndex current = _tableView->selectionModel()->currentIndex();
    return current.isValid() && rows.contains(current.row()) ? current.row() : rows.last();
}

void MediaListWindowController::tableSelectionDidChange(ObjectTableDataSource*)
{
    // While a listing or a copy runs, the line belongs to its progress, so the path is neither
    // cleared nor shown.
    if (!_busy)
        _progressText->clear();
    // Cleared before the early returns below, so that a file that does not open leaves an empty
    // inspector and not the values of the one before.
    clearInspectorControls();
    const int row = selectedRow();
    if (row < 0)
        return;
    const QString path = _tableViewStorage->itemObject(row, kFilename).toString();
    if (path.isEmpty())
        return;
    if (!_busy)
        _progressText->setText(path);
    MediaFileRef file = nullptr;
    if (MediaFileOpen(NativePathBytes(path).constData(), &file) != noErr || !file)
        return;
    loadMediaFileIntoInspector(file);
    MediaFileClose(file);
}

// ---- inspector ----

void MediaListWindowController::showInspector()
{
    window();
    _inspector->show();
    _inspector->raise();
}

// Runs before each load of a file, as a tag the new file lacks could otherwise go on showing the
// last file's value.
void MediaListWindowController::clearInspectorControls()
{
    if (!_inspector)
        return;
    for (QLineEdit* field : _inspector->fields())
        field->clear();
    _inspector->genre()->setCurrentText(QString());
    _inspector->compilation()->setChecked(false);
    _inspector->imageView()->setImage(QImage());
}

// Fills the controls from an open file, which the caller keeps and closes, and then enables those
// that suit the file's type.
void MediaListWindowController::loadMediaFileIntoInspector(MediaFileRef file)
{
    if (!file || !_inspector)
        return;
    // BPM is loaded as text here, while controlTextDidEndEditing saves it as a decimal number.
    for (MediaFileDataID text : {kMediaFileDataIDArtist, kMediaFileDataIDAlbum, kMediaFileDataIDTitle,
                                 kMediaFileDataIDComposer, kMediaFileDataIDGrouping, kMediaFileDataIDEncodedBy,
                                 kMediaFileDataIDBPM, kMediaFileDataIDComment})
        LoadControlFromMediaFileString(text, file, _inspector->field(text), nullptr);
    for (MediaFileDataID number : {kMediaFileDataIDTVSeason, kMediaFileDataIDTrackNumber, kMediaFileDataIDTotalTracks,
                                   kMediaFileDataIDDiskNumber, kMediaFileDataIDTotalDisks, kMediaFileDataIDYear})
        LoadControlFromMediaFileInteger(number, file, _inspector->field(number), nullptr);
    int32_t compilation = 0;
    // The status is tested first, so a flag that is absent or cannot be read shows unchecked.
    _inspector->compilation()->setChecked(MediaFileGetInteger(file, kMediaFileDataIDCompilation, &compilation) == noErr &&
                                          compilation != 0);
    LoadControlFromMediaFileString(kMediaFileDataIDGenre, file, _inspector->genre(), nullptr);
    LoadImageViewFromMediaFileArtwork(file, kMediaFileDataIDArtwork, _inspector->imageView(), nullptr, nullptr);

    MediaFileType type = kMediaFileTypeUnsupported;
    MediaFileGetType(file, &type);
    _inspector->field(kMediaFileDataIDTVSeason)->setEnabled(type == kMediaFileTypeMP4);
    _inspector->field(kMediaFileDataIDGrouping)->setEnabled(type == kMediaFileTypeMP3 || type == kMediaFileTypeMP4);
    const bool artwork = type == kMediaFileTypeMP3 || type == kMediaFileTypeMP4 || type == kMediaFileTypeAIFF ||
                         type == kMediaFileTypeWAVE;
    // These two types keep the compilation box but turn off the encoded-by field and the artwork
    // controls.
    const bool vorbis = type == kMediaFileTypeOgg || type == kMediaFileTypeFLAC;
    if (artwork || vorbis) {
        _inspector->compilation()->setEnabled(true);
        _inspector->field(kMediaFileDataIDEncodedBy)->setEnabled(artwork);
        _inspector->imageView()->setEnabled(artwork);
        for (QPushButton* button : {_inspector->findArtwork(), _inspector->updateArtwork(), _inspector->addArtwork(),
                                    _inspector->clearArtwork()})
            button->setEnabled(artwork);
    }
}

// Saves one inspector control to the file of selectedRow(); other selected rows are not touched.
// Afterwards the row and the inspector are read back from the file, so they show what it holds and
// not what was typed.
void MediaListWindowController::controlTextDidEndEditing(QObject* control)
{
    const int row = selectedRow();
    const QString path = row < 0 ? QString() : _tableViewStorage->itemObject(row, kFilename).toString();
    MediaFileRef file = nullptr;
    if (!control || path.isEmpty()) {
        refreshTableViewData();
        return;
    }
    if (const OSStatus openStatus = MediaFileOpen(NativePathBytes(path).constData(), &file);
        openStatus != noErr || !file) {
        // The inspector's edit is not in the row: the row stays as read last.
        refuseEditOfUnopenedFile(row, path, openStatus != noErr ? openStatus : OSStatus(fnfErr), QString(), QVariant());
        return;
    }
    // The tag names the field a control stands for. The cases are grouped by how the value is
    // stored: text, decimal number, whole number, flag or picture.
    const MediaFileDataID tag = InspectorControlTag(control);
    switch (tag) {
    case kMediaFileDataIDAlbum:
    case kMediaFileDataIDArtist:
    case kMediaFileDataIDComment:
    case kMediaFileDataIDComposer:
    case kMediaFileDataIDEncodedBy:
    case kMediaFileDataIDGenre:
    case kMediaFileDataIDTitle:
    case kMediaFileDataIDGrouping:
        SaveControlStringToMediaFile(tag, file, control, QString());
        break;
    case kMediaFileDataIDBPM:
        SaveControlFloatToMediaFile(tag, file, control, QString());
        break;
    case kMediaFileDataIDDiskNumber:
    case kMediaFileDataIDTotalDisks:
    case kMediaFileDataIDTotalTracks:
    case kMediaFileDataIDTrackNumber:
    case kMediaFileDataIDYear:
    case kMediaFileDataIDTVSeason:
        SaveControlIntegerToMediaFile(tag, file, control, QString());
        break;
    case kMediaFileDataIDCompilation:
        if (auto* box = qobject_cast<QCheckBox*>(control))
            MediaFileSetInteger(file, tag, box->isChecked() ? 1 : 0);
        break;
    case kMediaFileDataIDArtwork:
        SaveImageViewArtworkToMediaFile(file, tag, _inspector->imageView());
        break;
    default:
        break;
    }
    // The file's own tag kinds, plus the preferred version.
    const OSStatus status =
        UpdateMediaFileAndRefreshiTunes(file, GetMediaFileUpdateOptions(nullptr, nullptr, kMediaFileUpdateKeepTagVersions));
    if (status != noErr)
        ReportUnwrittenEdit("saving", status, path);
    MediaFileClose(file);
    reloadMediaFileDataFromDiskAtPath(path);
    refreshTableViewData();
}

// Passes the image view as the edited control, so the picture it shows now is written to the file.
// Adding and clearing only set the picture in the view.
void MediaListWindowController::inspectorUpdateArtworkClicked() { controlTextDidEndEditing(_inspector->imageView()); }

void MediaListWindowController::inspectorAddArtworkClicked()
{
    const QStringList chosen = FileChooser::sharedChooser()->chooseFiles(_inspector, LocalizedString("kMediaListAddArtworkKey"),
                                                                         QString(), {}, false);
    if (chosen.isEmpty())
        return;
    // A file whose read failed is told, and changes nothing.
    const QImage image = MediaFileImageView::readImageFile(chosen.first(), _inspector, false);
    if (!image.isNull())
        _inspector->imageView()->setImage(image);
}

void MediaListWindowController::inspectorClearArtworkClicked() { _inspector->imageView()->setImage(QImage()); }

void MediaListWindowController::inspectorFindArtworkOnInternet()
{
    WindowControllerPtr made =
        OpenArtworkSearchWindow(this, QString(), _inspector->field(kMediaFileDataIDAlbum)->text(), 1);
    if (auto* search = dynamic_cast<ArtworkSearchWindow*>(made.get()))
        search->startButtonClicked(this);
}

// ---- quick change ----

void MediaListWindowController::doQuickChangeButtonClicked()
{
    window();
    // Filled before the sheet opens, since the pop-up's signal comes only when the user picks
    // another tag.
    fillInTextFieldForQuickChangePopUp();
    _quickChangePanel->open();
    _quickChangePanel->raise();
}

// Offers the value of selectedRow() for editing, or an empty field without a selection. A double
// is written with twelve digits, as in the table, so the field matches the cell.
void MediaListWindowController::fillInTextFieldForQuickChangePopUp()
{
    const QString column = QuickChangeColumnForTag(_quickChangePanel->selectedTag());
    if (column.isEmpty())
        return;
    const int row = selectedRow();
    const QVariant value = row < 0 ? QVariant() : _tableViewStorage->itemObject(row, column);
    _quickChangePanel->textField()->setText(
        value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'g', 12) : value.toString());
}

void MediaListWindowController::quickChangePanelChangeFilesClicked()
{
    _quickChangePanel->hide();
    const QString column = QuickChangeColumnForTag(_quickChangePanel->selectedTag());
    if (column.isEmpty())
        return;
    const QString text = _quickChangePanel->textField()->text();
    // Only the selected rows: rows between them that are not selected are left alone.
    for (int row : selectedRows()) {
        // Read before the next line overwrites it and passed on directly, as this change does not
        // go through the model's setData. The new text must be in the row before the save, which
        // takes it from there.
        const QVariant before = _tableViewStorage->itemObject(row, column);
        _tableViewStorage->setItemObject(text, row, column);
        saveChangesToFileAtRow(row, column, before);
    }
}

void MediaListWindowController::quickChangePanelCancelClicked() { _quickChangePanel->hide(); }

// ---- closing ----

bool MediaListWindowController::windowShouldClose()
{
    // The header is saved while the table is intact, and raising the generation makes rows still
    // on their way worthless. The delegate is told last, when the list is empty and the listing
    // detached.
    saveHeaderState();
    ++_listingGeneration;
    _tableViewStorage->removeAllItems();
    _pathCounts.clear();
    detachListing();
    _busy = false;
    if (_closeDelegate) {
        // Moved to a local first, so the function being called stays alive even if the call
        // replaces the delegate or lets go of this controller.
        CloseDelegate told = std::move(_closeDelegate);
        _closeDelegate = {};
        told(this);
    }
    return true;
}

// ---- file actions ----

QStringList MediaListWindowController::selectedPaths() const
{
    QStringList paths;
    for (int row : selectedRows())
        paths << _tableViewStorage->itemObject(row, kFilename).toString();
    return paths;
}

// Each path is followed by a carriage return, the last one too: files a and b give "a\rb\r".
void MediaListWindowController::copy()
{
    QString text;
    for (const QString& path : selectedPaths())
        text += path + QLatin1Char('\r');
    QGuiApplication::clipboard()->setText(text);
}

void MediaListWindowController::play()
{
    // A new player window at each Play, with the selected files, playing the first of them.
    const QStringList paths = selectedPaths();
    const WindowControllerPtr made = OpenPlayerWindow(this, paths);
    if (auto* player = dynamic_cast<PlayerWindow*>(made.get()))
        player->playNextFile();
}

void MediaListWindowController::openInQuickEditButtonClicked()
{
    const QStringList paths = selectedPaths();
    if (paths.isEmpty())
        _progressText->setText(LocalizedString("kNoFilesSelectedToView"));
    else if (paths.size() == 1)
        OpenFilesInQuickEdit(this, paths.first());
    else
        OpenMultipleFileQuickEditWindow(this, paths, false, false);
}

void MediaListWindowController::revealInFinderButtonClicked()
{
    // With several rows selected, only the one that selectedRow() picks is revealed.
    const int row = selectedRow();
    if (row < 0) {
        _progressText->setText(LocalizedString("kNoFilesSelectedToReveal"));
        return;
    }
    RevealPathItemInFinder(_tableViewStorage->itemObject(row, kFilename).toString());
}

void MediaListWindowController::showToolCompletion(MediaFileToolSheetWindowController* sheet)
{
    _progressText->setText(sheet->completionText());
}

void MediaListWindowController::copyToButtonClicked()
{
    const QStringList paths = selectedPaths();
    if (paths.isEmpty()) {
        _progressText->setText(LocalizedString("kNoFilesSelectedToCopy"));
        return;
    }
    const QString target = FileChooser::sharedChooser()->chooseFolder(window(), LocalizedString("kCopyToKey"), QString());
    if (target.isEmpty())
        return;
    std::shared_ptr<MediaFileToolCopier> copier = MediaFileToolCopier::mediaFileToolCopier(QString(), 0, target, nullptr);
    if (!copier)
        return;
    QVariantList sources;
    for (const QString& path : paths)
        sources << path;
    copier->addSourcePathArray(sources);
    // Until the sheet ends, startListing refuses with a beep and a change of selection leaves the
    // progress line alone.
    _busy = true;
    MediaFileToolSheetWindowController::sheet()->beginSheetModalForWindow(
        window(), copier, nullptr, this, [this](MediaFileToolSheetWindowController* sheet) {
            _busy = false;
            showToolCompletion(sheet);
        });
}

void MediaListWindowController::moveToTrashButtonClicked()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        _progressText->setText(LocalizedString("kNoFilesSelectedToMoveToTrash"));
        return;
    }
    // Any answer but 1 leaves the files and the list as they are.
    if (Prompter::sharedPrompter()->runAlert(window(), LocalizedString("kMovingFilesToTrashWarningTitle"),
                                             LocalizedString("kMovingFilesToTrashWarningExplanation"),
                                             LocalizedString("kOKKey"), LocalizedString("kCancelKey"), QString()) != 1)
        return;
    // Rows are only noted in the loop and removed after it, so the row numbers stay valid. A file
    // that fails is logged and the rest are still tried.
    QList<int> moved;
    for (int row : rows) {
        const QString path = _tableViewStorage->itemObject(row, kFilename).toString();
        FSSpec spec;
        OSStatus status = NSStringPathToFSSpec(path, &spec);
        if (status == noErr)
            status = FSpMoveToTrash(&spec);
        if (status == noErr)
            moved << row;
        else
            AddErrorLogEntry(nullptr, "[MediaListWindowController] Error (%s) moving to the Trash: %s",
                             GetErrorString(status, nullptr, 0), qUtf8Printable(path));
    }
    // Rows of files the Trash refused stay in the list.
    selectRows(moved);
    // Works on the selection, which now holds just the moved files; if none was moved it is empty
    // and nothing is removed.
    removeAllSelectedItemsFromList();
}

void MediaListWindowController::exportListButtonClicked()
{
    const QString path = FileChooser::sharedChooser()->chooseSaveFile(window(), LocalizedString("kExportListKey"), QString(),
                                                                     window()->windowTitle() + QStringLiteral(".txt"));
    if (path.isEmpty())
        return;
    // Queued, so this call has returned to the event loop, with the save panel done, before the
    // sheet opens.
    QMetaObject::invokeMethod(this, [this, path] { doExport(path); }, Qt::QueuedConnection);
}

// Exports all rows in their present order, whatever is selected.
void MediaListWindowController::doExport(const QString& path)
{
    QStringList paths;
    for (const QVariantMap& row : _tableViewStorage->data())
        paths << row.value(kFilename).toString();
    std::shared_ptr<MediaFileToolCatalogCreator> cataloger = MediaFileToolCatalogCreator::mediaFileToolWithPreferences(
        MediaFileToolCatalogCreator::listExportPreferences(path, paths), nullptr);
    std::shared_ptr<MediaFileToolSheetWindowController> sheet = MediaFileToolSheetWindowController::sheet();
    if (!cataloger || !sheet) {
        _progressText->setText(LocalizedString("kFileProcessingFailedKey"));
        return;
    }
    sheet->beginSheetModalForWindow(window(), cataloger, nullptr, this,
                                    [this](MediaFileToolSheetWindowController* ended) { showToolCompletion(ended); });
}

void MediaListWindowController::makePlaylistButtonClicked() { Beep(); }

namespace
{
// The numbers that menu items carry. The quick-change ones, twelve in all, are also the data of
// the items in the panel's pop-up, where performMenuAction looks them up.
enum : int { kMenuCopy = 100, kMenuExportList = 103, kMenuMoveToTrash = 201, kQuickChangeFirst = 10001, kQuickChangeLast = 10012 };
}

// Only the tag counts, not the action's name. A tag added here also needs its branch in
// performMenuAction and validateMenuItem.
bool MediaListWindowController::respondsToMenuAction(const QString&, int tag) const
{
    return tag == kMenuCopy || tag == kMenuExportList || tag == kMenuMoveToTrash ||
           (tag >= kQuickChangeFirst && tag <= kQuickChangeLast);
}

void MediaListWindowController::performMenuAction(const QString&, int tag)
{
    if (tag == kMenuCopy)
        copy();
    else if (tag == kMenuExportList)
        exportListButtonClicked();
    else if (tag == kMenuMoveToTrash)
        moveToTrashButtonClicked();
    else if (tag >= kQuickChangeFirst && tag <= kQuickChangeLast) {
        // The panel is made together with the window, so the window must exist before the pop-up
        // is used.
        window();
        // Chosen before the sheet opens, because doQuickChangeButtonClicked fills the text field
        // for the tag selected at that moment.
        _quickChangePanel->popUp()->setCurrentIndex(_quickChangePanel->popUp()->findData(tag));
        doQuickChangeButtonClicked();
    }
}

// Export needs at least one row, copying and trashing need a selection, and quick change is on
// even without one. Other tags are off.
bool MediaListWindowController::validateMenuItem(const QString&, int tag) const
{
    if (tag >= kQuickChangeFirst && tag <= kQuickChangeLast)
        return true;
    if (tag == kMenuExportList)
        return getNumberOfEntries() > 0;
    if (tag == kMenuCopy || tag == kMenuMoveToTrash)
        return !selectedRows().isEmpty();
    return false;
}

// ---- volumes ----

namespace
{

// The volumes a list can be made of: every mounted one but the root.
QList<QPair<QString, QString>> ListableVolumes()
{
    QList<QPair<QString, QString>> volumes = VolumesPopUpButton::mountedVolumes();
    volumes.removeIf([](const QPair<QString, QString>& volume) { return volume.second == QLatin1String("/"); });
    return volumes;
}

} // namespace

void MediaListWindowController::populateVolumesPopUp()
{
    window();
    // Remembered by its text, because positions shift when a volume comes or goes.
    const QString chosen = _volumesPopup->currentText();
    _volumesPopup->clear();
    // The blank first item stands for no volume; choosing it clears the table.
    _volumesPopup->addItem(QString(), QString());
    for (const auto& [title, path] : ListableVolumes())
        _volumesPopup->addItem(title, path);
    // findText gives -1 for a volume that is gone, and max turns that into 0, the blank item.
    _volumesPopup->setCurrentIndex(std::max(0, _volumesPopup->findText(chosen)));
}

void MediaListWindowController::volumesPopupChanged()
{
    const int index = _volumesPopup->currentIndex();
    // No index becomes no name, which starts the search for an iPod; the blank item becomes an
    // empty name, which clears the table.
    fillBrowserForVolumeNamed(index < 0 ? std::nullopt : std::optional<QString>(_volumesPopup->itemText(index)));
}

// Without a name it takes the first volume that has an iPod_Control folder; an empty name clears
// the table; another name picks the first volume with that title. True means a source was found
// and handed to startListing, even if that refused it.
bool MediaListWindowController::fillBrowserForVolumeNamed(const std::optional<QString>& name)
{
    window();
    const QList<QPair<QString, QString>> volumes = ListableVolumes();
    QString title, source;
    if (!name) {
        for (const auto& [volume, path] : volumes) {
            const QString iPod = path + QStringLiteral("/iPod_Control");
            if (PathIsFolder(iPod)) {
                title = volume;
                // Only this folder is listed and not the whole volume.
                source = iPod;
                break;
            }
        }
        if (source.isEmpty()) {
            _volumesPopup->setCurrentIndex(0);
            return false;
        }
        // Makes listingEnded apply the default sort once the rows are in.
        _iPodModeStartup = true;
    } else if (name->isEmpty()) {
        clearTable();
        return false;
    } else {
        for (const auto& [volume, path] : volumes) {
            if (volume == *name) {
                title = volume;
                source = path;
                break;
            }
        }
        if (source.isEmpty())
            return false; // no longer mounted
    }
    // Cleared first: while a listing runs the request is then refused with a beep.
    clearTable();
    setWindowTitle(LocalizedString("kVolumeMediaList").arg(title));
    startListing({}, source, true);
    return true;
}

void MediaListWindowController::browseiPod()
{
    if (!fillBrowserForVolumeNamed(std::nullopt))
        _progressText->setText(LocalizedString("kNoiPodFound"));
}

// ---- toolbar ----

namespace
{

struct ToolbarItem {
    // The text by which the toolbar asks for the button; it also has to be in
    // toolbarAllowedItemIdentifiers().
    const char* identifier;
    const char* labelKey;
    const char* toolTipKey;
    void (MediaListWindowController::*action)();
    // Without folder and ending: "32x32_Blue_Pencil" is loaded from
    // ":/korvane/32x32_Blue_Pencil.svg".
    const char* image;
};

const ToolbarItem kToolbarItems[] = {
    {"quickedit", "kQuickEditNameKey", "kQuickEditToolTipKey", &MediaListWindowController::openInQuickEditButtonClicked,
     "32x32_Blue_Quickedit"},
    {"quickchange", "kQuickChangeNameKey", "kQuickChangeToolTipKey",
     &MediaListWindowController::doQuickChangeButtonClicked, "32x32_Blue_Pencil"},
    {"copyto", "kCopyToKey", "kCopyToToolTipKey", &MediaListWindowController::copyToButtonClicked, "32x32_Blue_CopyTo"},
    {"add-files", "kAddFilesNameKey", "kAddFilesToolTipKey", &MediaListWindowController::addFilesButtonClicked,
     "32x32_Blue_AddFiles"},
    {"trash", "kTrashNameKey", "kTrashToolTipKey", &MediaListWindowController::moveToTrashButtonClicked,
     "32x32_Blue_Trash"},
    {"reveal", "kRevealNameKey", "kRevealToolTipKey", &MediaListWindowController::revealInFinderButtonClicked,
     "32x32_Blue_Desktop"},
    {"play", "kPlayNameKey", "kPlayToolTipKey", &MediaListWindowController::play, "32x32_Blue_Headphones"},
};

} // namespace

// The last four are the toolbar's own kinds and have no entry in kToolbarItems, so toolbar()
// returns null for them.
QStringList MediaListWindowController::toolbarAllowedItemIdentifiers()
{
    return {QStringLiteral("quickedit"),
            QStringLiteral("quickchange"),
            QStringLiteral("copyto"),
            QStringLiteral("trash"),
            QStringLiteral("reveal"),
            QStringLiteral("play"),
            QStringLiteral("add-files"),
            QLatin1String(kToolbarCustomizeItemIdentifier),
            QLatin1String(kToolbarFlexibleSpaceItemIdentifier),
            QLatin1String(kToolbarSpaceItemIdentifier),
            QLatin1String(kToolbarSeparatorItemIdentifier)};
}

// The first arrangement, in this order. Each identifier here is also among the allowed ones, and a
// new one should be added to both.
QStringList MediaListWindowController::toolbarDefaultItemIdentifiers()
{
    return {QStringLiteral("add-files"),   QLatin1String(kToolbarSeparatorItemIdentifier),
            QStringLiteral("copyto"),      QStringLiteral("trash"),
            QStringLiteral("reveal"),      QStringLiteral("quickedit"),
            QStringLiteral("quickchange"), QStringLiteral("play"),
            QLatin1String(kToolbarSeparatorItemIdentifier), QLatin1String(kToolbarCustomizeItemIdentifier)};
}

QAction* MediaListWindowController::toolbar(CustomizableToolbar* toolbar, const QString& identifier, bool)
{
    for (const ToolbarItem& item : kToolbarItems) {
        if (identifier != QLatin1String(item.identifier))
            continue;
        // The bar is the parent and so owns the action.
        auto* action = new QAction(toolbar);
        action->setIcon(QIcon(QStringLiteral(":/korvane/%1.svg").arg(QLatin1String(item.image))));
        QObject::connect(action, &QAction::triggered, this, [this, method = item.action] { (this->*method)(); });
        // Both texts must exist; if either is missing the button is returned with its icon and
        // action but neither text.
        if (HasLocalizedString(QLatin1String(item.labelKey)) && HasLocalizedString(QLatin1String(item.toolTipKey))) {
            action->setText(LocalizedString(item.labelKey));
            action->setToolTip(LocalizedString(item.toolTipKey));
            action->setEnabled(true);
        }
        return action;
    }
    return nullptr;
}

void MediaListWindowController::setupToolbar()
{
    // Keeps a second call from putting a second bar into the window.
    if (_toolbar)
        return;
    _toolbar = new CustomizableToolbar(QStringLiteral("toolbar"), toolbarAllowedItemIdentifiers(),
                                       toolbarDefaultItemIdentifiers(),
                                       [this](CustomizableToolbar* bar, const QString& identifier) { return toolbar(bar, identifier, true); },
                                       window());
    // Position 0 puts the bar above the form's widgets. For a layout of another kind the cast
    // gives null and the bar is not inserted.
    if (auto* layout = qobject_cast<QVBoxLayout*>(window()->layout()))
        layout->insertWidget(0, _toolbar);
}
