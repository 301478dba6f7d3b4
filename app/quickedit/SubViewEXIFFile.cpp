/*
 * Shows a photo and its EXIF entries in a read-only table. A load runs through the base class
 * first, then decodes the picture from the file's bytes, then rebuilds the table from the parsed
 * EXIF data, with the picture's size standing in when no entry gave a row. Sorting and copying
 * work on the same data source, by the row numbers of the view, so copied lines come in the order
 * shown.
 */
#include "app/quickedit/SubViewEXIFFile.h"

#include "app/common/MediaFileImageView.h"
#include "desktop/AlternatingTableView.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/ObjectTableDataSource.h"
#include "engine/MediaFileWrapper.h"
#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"
#include "tags/exif/EXIFFile.h"

#include "ui_SubViewEXIFFile.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageReader>

#include <algorithm>

namespace
{
const QString kEXIFTagColumn = QStringLiteral("tag");
const QString kEXIFDataColumn = QStringLiteral("data");
} // namespace

SubViewEXIFFile::SubViewEXIFFile(QWidget* parent) : QuickEditDocumentSubView(parent), ui_(new Ui::SubViewEXIFFile)
{
    ui_->setupUi(this);
    AlternatingTableView* table = ui_->tableViewEXIFData;
    // The data source is held as a plain pointer that this class does not delete. The two column
    // identifiers are also the keys under which each row's cells are stored.
    objectTableDataSourceEXIF_ =
        attachReadOnlyTable(table, {kEXIFTagColumn, kEXIFDataColumn}, {QStringLiteral("Tag"), QStringLiteral("Data")},
                            [this](int column) { tableViewDidClickTableColumn(column); });
    auto* copyAction = new QAction(table);
    copyAction->setShortcut(QKeySequence::Copy);
    // The shortcut acts only while the table or a child of it has the focus, so other widgets of
    // the panel keep their own copy key.
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copyAction, &QAction::triggered, this, [this, table]() { copy(table); });
    table->addAction(copyAction);
    bindOutlets();
}

// Defined here, where the Ui class is complete, because the unique_ptr in the header needs the
// full type to delete it.
SubViewEXIFFile::~SubViewEXIFFile() = default;

AlternatingTableView* SubViewEXIFFile::tableViewEXIFData() const
{
    return ui_->tableViewEXIFData;
}

bool SubViewEXIFFile::loadFile(MediaFileWrapper* wrapper)
{
    if (!QuickEditDocumentSubView::loadFile(wrapper))
        return false;
    if (const char* path = wrapper->path(); path && imageViewArtwork1()) {
        Quiet quiet(this);
        // Decoded from the whole file's bytes: a decoder that met a failed read could give part of it.
        SmallFileRead read = ReadSmallFile(PathFromNativeBytes(QByteArray(path)), kPictureFileReadLimit);
        QImage image;
        if (read.read()) {
            QBuffer buffer(&read.bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // Applies the orientation stored with the picture, so that a photo taken with the
            // camera turned appears upright.
            reader.setAutoTransform(true);
            image = reader.read();
        }
        // Reached after a failed read or decoding too: the null image is then handed to the view
        // in place of an earlier file's picture.
        imageViewArtwork1()->setImage(image);
    }
    // The status is not passed on: when the entries cannot be read the table stays empty, but the
    // panel still loads.
    EXIFDataDump(wrapper->mediaFileRef());
    return true;
}

OSStatus SubViewEXIFFile::EXIFDataDump(MediaFileRef file)
{
    ObjectTableDataSource* source = objectTableDataSourceEXIF_;
    source->removeAllItems();
    source->setReadOnly(true);
    EXIFNameValueList* list = nullptr;
    // A null file or one of another type gives kParamErr, and the table cleared above stays empty.
    const OSStatus err =
        file && file->type == kMediaFileTypeEXIF ? EXIFNameValueListCopy(file->exif, &list) : kParamErr;
    if (err == noErr) {
        for (const EXIFNameValueList* entry = list; entry; entry = entry->next) {
            const QByteArray name(entry->name ? entry->name : "");
            const QByteArray value(entry->value ? entry->value : "");
            // An entry whose texts are not UTF-8 is left out.
            if (!entry->name || !entry->value || !QUtf8StringView(name).isValidUtf8() ||
                !QUtf8StringView(value).isValidUtf8())
                continue;
            const int row = source->insertItem(-1);
            if (row >= 0) {
                source->setItemObject(QString::fromUtf8(name), row, kEXIFTagColumn);
                source->setItemObject(QString::fromUtf8(value), row, kEXIFDataColumn);
            }
        }
        // Counts the rows kept, not the entries read, so a file whose entries were all left out
        // gets the size rows too.
        if (source->count() == 0)
            loadExtraQuickTimeDataForFileAtPath(MediaFileGetPath(file));
    }
    source->reload();
    EXIFNameValueListFree(list);
    return err;
}

// Only appends rows; EXIFDataDump reloads the table afterwards, and any other caller has to do the
// same.
void SubViewEXIFFile::loadExtraQuickTimeDataForFileAtPath(const char* path)
{
    if (!path)
        return;
    SmallFileRead read = ReadSmallFile(PathFromNativeBytes(QByteArray(path)), kPictureFileReadLimit);
    if (!read.read())
        return;
    QBuffer buffer(&read.bytes);
    buffer.open(QIODevice::ReadOnly);
    // Asks for the size alone, without decoding the picture. It is invalid, and no row is added,
    // when the reader does not know the format.
    const QSize size = QImageReader(&buffer).size();
    if (!size.isValid())
        return;
    ObjectTableDataSource* source = objectTableDataSourceEXIF_;
    for (const auto& [key, value] : {std::pair{"kWidthKey", size.width()}, std::pair{"kHeightKey", size.height()}}) {
        const int row = source->insertItem(-1);
        if (row >= 0) {
            source->setItemObject(LocalizedString(key), row, kEXIFTagColumn);
            source->setItemObject(QString::number(value), row, kEXIFDataColumn);
        }
    }
}

void SubViewEXIFFile::tableViewDidClickTableColumn(int column)
{
    sortTableByClickedColumn(objectTableDataSourceEXIF_, column);
}

// The argument is not used: the rows come from this panel's table whoever asks. An empty selection
// leaves the clipboard as it was.
void SubViewEXIFFile::copy(QObject*)
{
    QModelIndexList rows = ui_->tableViewEXIFData->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The selection does not promise row order, so rows picked as 5, then 2 are put back to 2, 5.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& index : rows) {
        text += objectTableDataSourceEXIF_->itemObject(index.row(), kEXIFTagColumn).toString() + QStringLiteral(": ") +
                objectTableDataSourceEXIF_->itemObject(index.row(), kEXIFDataColumn).toString() + QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}
