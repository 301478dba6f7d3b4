// The three drawers of the Quick Edit window: tools with the movie preview, the file's extended
// attributes, and the tag-data dump. Drawers are side panels that are either closed (0) or open
// (2); their states are remembered when a window closes and applied once in the next window.
#include "app/quickedit/QuickEditDocument.h"

#include "desktop/Geometry.h"
#include "desktop/MovieView.h"
#include "desktop/ObjectTableDataSource.h"
#include "engine/ExtendedAttributes.h"
#include "engine/NativePaths.h"
#include "engine/UserDefaults.h"

#include "ui_QuickEditDocument.h"

#include <QFile>
#include <QStringDecoder>

namespace
{
constexpr int kDrawerClosed = 0;
constexpr int kDrawerOpen = 2;
constexpr int kToolsDrawerHeightWithPreview = 150;
constexpr int kToolsDrawerHeightWithoutPreview = 115;
constexpr int kDataDumpDrawerExtraWidth = 50;
constexpr float kPreviewVolume = 0.2f;

const QString kNameColumn = QStringLiteral("name");
const QString kDataColumn = QStringLiteral("data");

int StoredState(const char* key)
{
    return static_cast<int>(NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(key)));
}

// Attributes of the old platform's own files are never shown or written.
bool IsHiddenAttribute(const QString& name)
{
    return name.compare(QLatin1String("com.apple.FinderInfo"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("com.apple.ResourceFork"), Qt::CaseInsensitive) == 0;
}

bool DecodeUTF8(const char* bytes, qsizetype length, QString* out)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *out = decoder(QByteArrayView(bytes, length));
    return !decoder.hasError();
}
} // namespace

int QuickEditDocument::toolsDrawerState() const
{
    return ui_ && !ui_->drawer->isHidden() ? kDrawerOpen : kDrawerClosed;
}

int QuickEditDocument::metaDataDrawerState() const
{
    return ui_ && !ui_->drawerMetaData->isHidden() ? kDrawerOpen : kDrawerClosed;
}

int QuickEditDocument::dataDumpDrawerState() const
{
    return ui_ && !ui_->drawerDataDump->isHidden() ? kDrawerOpen : kDrawerClosed;
}

void QuickEditDocument::setDrawerState(QWidget* drawer, bool open)
{
    drawer->setVisible(open);
    // Along a fixed side the window follows the drawer (its limits move with it).
    applyWindowLimits();
    // The dump drawer opens at its full width, as far as the screen has room for it.
    if (open && drawer == ui_->drawerDataDump) {
        QWidget* theWindow = window();
        theWindow->resize(theWindow->minimumWidth() + drawer->maximumWidth() - drawer->minimumWidth(),
                          theWindow->height());
        if (theWindow->isVisible())
            MoveWindowOntoScreen(theWindow);
    }
    if (drawer == ui_->drawer && ui_->disclosureTriangle->disclosed() != open)
        ui_->disclosureTriangle->toggle();
}

void QuickEditDocument::storeDrawerStates()
{
    if (!ui_)
        return;
    NSUserDefaultsExtensions::setObject(toolsDrawerState(), QString::fromLatin1(kQuickEditQuickToolsDrawerStateKey));
    NSUserDefaultsExtensions::setObject(dataDumpDrawerState(), QString::fromLatin1(kQuickEditDataDumpDrawerStateKey));
    NSUserDefaultsExtensions::setObject(metaDataDrawerState(),
                                        QString::fromLatin1(kQuickEditQuickMetaDataDrawerStateKey));
}

void QuickEditDocument::loadToolsDrawer()
{
    if (!ui_)
        return;
    const bool picturesOnly =
        currentSubViewType_ == kQuickEditPanelEXIF || currentSubViewType_ == kQuickEditPanelQuickTime;
    // Pictures and movies get no preview; a sound file plays quietly in the drawer.
    MovieView* movie = ui_->movieView;
    const bool preview = !picturesOnly && movie->setMovie(currentFilePath_);
    if (preview)
        movie->setVolume(kPreviewVolume);
    else
        movie->setMovie(QString());
    movie->showController(true, true);
    ui_->drawer->setFixedHeight(preview ? kToolsDrawerHeightWithPreview : kToolsDrawerHeightWithoutPreview);
    ui_->movieView->setVisible(preview);
    ui_->separatorLine->setVisible(preview);
    ui_->disclosureTriangle->show();
    if (StoredState(kQuickEditQuickToolsDrawerStateKey) == kDrawerOpen && !toolsDrawerOpenedOnce_) {
        toolsDrawerOpenedOnce_ = true;
        schedule(0, [this]() { setDrawerState(ui_->drawer, true); });
    }
    // The dump drawer's full width is widened once per window, at its first load; it can still
    // shrink to its least width where the screen is small.
    if (!dataDumpDrawerSized_) {
        dataDumpDrawerSized_ = true;
        ui_->drawerDataDump->setMaximumWidth(ui_->drawerDataDump->maximumWidth() + kDataDumpDrawerExtraWidth);
    }
}

OSStatus QuickEditDocument::loadFileSystemMetadataTable()
{
    metaDataSource_->removeAllItems();
    metaDataSource_->reload();
    if (!MetaDataAPIsAvailable())
        return noErr;
    MetaDataNameValueList* list = nullptr;
    const QByteArray path = NativePathBytes(currentFilePath_);
    const OSStatus status = MetaDataNameValueListCopy(path.constData(), &list);
    if (status != noErr)
        return status;
    for (const MetaDataNameValueList* item = list; item; item = item->next) {
        QString name, value;
        if (!item->name || !DecodeUTF8(item->name, static_cast<qsizetype>(strlen(item->name)), &name))
            continue;
        if (IsHiddenAttribute(name) || !DecodeUTF8(item->value ? item->value : "", item->length, &value))
            continue;
        const int row = metaDataSource_->insertItem(-1);
        metaDataSource_->setItemObject(name, row, kNameColumn);
        metaDataSource_->setItemObject(value, row, kDataColumn);
    }
    metaDataSource_->reload();
    if (StoredState(kQuickEditQuickMetaDataDrawerStateKey) == kDrawerOpen && !metaDataDrawerOpenedOnce_) {
        metaDataDrawerOpenedOnce_ = true;
        ui_->buttonEditMetaData->click();
    }
    // A remembered dump drawer opens only where the screen has room for it beside the panel.
    if (StoredState(kQuickEditDataDumpDrawerStateKey) == kDrawerOpen && !dataDumpDrawerOpenedOnce_) {
        dataDumpDrawerOpenedOnce_ = true;
        if (dataDumpDrawerFits())
            ui_->buttonShowDataDump->click();
    }
    MetaDataNameValueListFree(list);
    return status;
}

OSStatus QuickEditDocument::saveFileSystemMetadataTable()
{
    if (!MetaDataAPIsAvailable())
        return noErr;
    OSStatus status = noErr;
    const QByteArray path = NativePathBytes(currentFilePath_);
    for (const QVariantMap& row : metaDataSource_->data()) {
        const QString name = row.value(kNameColumn).toString();
        if (name.isEmpty() || IsHiddenAttribute(name))
            continue;
        const QByteArray value = row.value(kDataColumn).toString().toUtf8();
        status = MetaDataSetValue(path.constData(), name.toUtf8().constData(), value.constData(),
                                  static_cast<int32_t>(value.size()));
    }
    // The attributes moved the file's change time; the tags still describe the file.
    if (mediaFileWrapper_)
        MediaFileTakeAttributeChange(mediaFileWrapper_->mediaFileRef());
    return status;
}

void QuickEditDocument::addMetaDataItemButtonClicked()
{
    metaDataChanged_ = true;
    updateChangeCount(kChangeDone);
    const int row = metaDataSource_->insertItem(-1);
    metaDataSource_->setItemObject(QStringLiteral("< Item Name >"), row, kNameColumn);
    metaDataSource_->setItemObject(QStringLiteral("< Item Value >"), row, kDataColumn);
    metaDataSource_->reload();
    ui_->tableViewFileSystemMetaData->selectRow(row);
}

void QuickEditDocument::removeMetaDataItemButtonClicked()
{
    const QModelIndexList selected = ui_->tableViewFileSystemMetaData->selectionModel()
                                         ? ui_->tableViewFileSystemMetaData->selectionModel()->selectedRows()
                                         : QModelIndexList();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    // The attribute leaves the file at once, whether or not the document is saved later.
    const QByteArray name = metaDataSource_->itemObject(row, kNameColumn).toString().toUtf8();
    MetaDataRemoveValue(NativePathBytes(currentFilePath_).constData(), name.constData());
    if (mediaFileWrapper_)
        MediaFileTakeAttributeChange(mediaFileWrapper_->mediaFileRef());
    metaDataSource_->removeItem(row);
    metaDataSource_->reload();
    metaDataChanged_ = true;
    updateChangeCount(kChangeDone);
}

void QuickEditDocument::tableViewDidClickTableColumn(int column)
{
    const QStringList& columns = metaDataSource_->columnIdentifiers();
    if (column < 0 || column >= columns.size())
        return;
    metaDataSource_->sortDataByColumnIdentifier(columns.at(column));
    metaDataSource_->reload();
}

void QuickEditDocument::editMetaDataButtonClicked()
{
    // The attribute and dump drawers are never open together.
    if (dataDumpDrawerState() == kDrawerOpen) {
        schedule(0, [this]() { setDrawerState(ui_->drawerDataDump, false); });
        ui_->buttonShowDataDump->setChecked(false);
    }
    schedule(0, [this]() { setDrawerState(ui_->drawerMetaData, ui_->drawerMetaData->isHidden()); });
}

void QuickEditDocument::showDataDumpButtonClicked()
{
    if (metaDataDrawerState() == kDrawerOpen) {
        schedule(0, [this]() { setDrawerState(ui_->drawerMetaData, false); });
        ui_->buttonEditMetaData->setChecked(false);
    }
    schedule(0, [this]() { setDrawerState(ui_->drawerDataDump, ui_->drawerDataDump->isHidden()); });
}
