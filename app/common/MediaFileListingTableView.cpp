/*
 * Fills a list of audio files with their tag values and keeps a marker on one row. A path is
 * checked and opened before its row is inserted, and one routine then writes the tag cells both
 * for a new row and for a row read again after a save. Each added row also gets a number of its
 * own, by which sorting finds the file again once row indexes have changed. Adding leaves the
 * reload to the caller, while rereading a row or moving the marker reloads the data source.
 */
#include "app/common/MediaFileListingTableView.h"

#include "engine/MediaFileWrapper.h"
#include "engine/NativePaths.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdlib>

namespace
{
const QString kIndicator = QStringLiteral("indicator");
const QString kUniqueID = QStringLiteral("uniqueID");

// Closes the reference when it goes out of scope.
struct ScopedMediaFile {
    // Null until an open stores a reference, so an early return closes nothing. A copy of this
    // struct would close the same reference twice.
    MediaFileRef ref = nullptr;
    ~ScopedMediaFile()
    {
        if (ref)
            MediaFileClose(ref);
    }
};
} // namespace

MediaFileListingTableView::MediaFileListingTableView(QWidget* parent) : FileListingTableView(parent) {}

void MediaFileListingTableView::addStringItemObjectForMediaFile(MediaFileRef file, MediaFileDataID dataID, int row,
                                                                const QString& columnIdentifier)
{
    char* text = nullptr;
    QString value = QStringLiteral("");
    if (MediaFileCopyString(file, dataID, &text) == noErr && text) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        value = decoder(QByteArray(text));
        // The decoder knows of an error only once the bytes were converted, so the test follows
        // the assignment.
        if (decoder.hasError())
            value = QStringLiteral("?");
    }
    free(text);
    dataSource()->setItemObject(value, row, columnIdentifier);
}

void MediaFileListingTableView::addNumberItemObjectForMediaFile(MediaFileRef file, MediaFileDataID dataID, int row,
                                                                const QString& columnIdentifier)
{
    int32_t number = 0;
    if (MediaFileGetInteger(file, dataID, &number) == noErr && number > 0)
        dataSource()->setItemObject(static_cast<int>(number), row, columnIdentifier);
    else
        dataSource()->setItemObject(QStringLiteral(""), row, columnIdentifier);
}

int MediaFileListingTableView::addPathNoReload(const QString& path, int row)
{
    if (path.isEmpty())
        return -1;
    const QByteArray native = NativePathBytes(path);
    if (!IsMediaFile(native.constData(), kMediaFileOpenAudioOnly))
        return -1;
    ScopedMediaFile file;
    if (MediaFileOpenWithOptions(native.constData(), &file.ref,
                                 kMediaFileOpenAllowUntagged | kMediaFileOpenAudioOnly) != noErr ||
        !file.ref)
        return -1;
    // Starts at 0 because the status of the call is not looked at: a type that cannot be told
    // stays 0, and the path is refused before a row exists.
    MediaFileType type = 0;
    MediaFileGetType(file.ref, &type);
    if (type == 0)
        return -1;
    const int index = dataSource()->insertItem(row < 0 ? -1 : row);
    if (index < 0)
        return -1;
    const QFileInfo info(path);
    ObjectTableDataSource* rows = dataSource();
    rows->setItemObject(index + 1, index, QStringLiteral("number"));
    rows->setItemObject(PathDisplayText(info.fileName()), index, QStringLiteral("filename"));
    rows->setItemObject(info.suffix(), index, QStringLiteral("type"));
    rows->setItemObject(path, index, QStringLiteral("fullpath"));
    // The counter only goes up, so removing rows does not make a number come back.
    rows->setItemObject(uniqueCounter_++, index, kUniqueID);
    setTagColumns(file.ref, index);
    return index;
}

void MediaFileListingTableView::setTagColumns(MediaFileRef file, int row)
{
    addStringItemObjectForMediaFile(file, kMediaFileDataIDArtist, row, QStringLiteral("artist"));
    addStringItemObjectForMediaFile(file, kMediaFileDataIDAlbum, row, QStringLiteral("album"));
    addStringItemObjectForMediaFile(file, kMediaFileDataIDTitle, row, QStringLiteral("title"));
    addNumberItemObjectForMediaFile(file, kMediaFileDataIDYear, row, QStringLiteral("year"));
    addNumberItemObjectForMediaFile(file, kMediaFileDataIDBPM, row, QStringLiteral("bpm"));
    dataSource()->setItemObject(NSStringMediaFileExtensions::stringRepresentationOfTrackNumberForMediaFile(file), row,
                                QStringLiteral("track"));
    dataSource()->setItemObject(NSStringMediaFileExtensions::stringRepresentationOfTimeForMediaFile(file), row,
                                QStringLiteral("time"));
}

bool MediaFileListingTableView::reloadTagColumnsOfRow(int row)
{
    if (row < 0 || row >= itemCount())
        return false;
    const QString path = getFilePathAtRow(row);
    if (path.isEmpty())
        return false;
    ScopedMediaFile file;
    if (MediaFileOpenWithOptions(NativePathBytes(path).constData(), &file.ref,
                                 kMediaFileOpenAllowUntagged | kMediaFileOpenAudioOnly) != noErr ||
        !file.ref)
        return false;
    setTagColumns(file.ref, row);
    dataSource()->reload();
    return true;
}

void MediaFileListingTableView::setIndicatedRow(int row)
{
    // The old row is tested against the current count because the list may have become shorter
    // since the marker was set.
    if (indicatedRow_ >= 0 && indicatedRow_ < itemCount())
        dataSource()->setItemObject(QStringLiteral(""), indicatedRow_, kIndicator);
    indicatedRow_ = row;
    if (row > -1 && row < itemCount())
        dataSource()->setItemObject(QStringLiteral("*"), row, kIndicator);
    dataSource()->reload();
}

// Row indexes mean other files after the sort, so the first selected row's number is read before
// it and looked up after it. If number 9 moves from row 4 to row 1, marker and selection both go
// to row 1. Without a selection the list is only sorted.
void MediaFileListingTableView::sortByColumn(const QString& identifier)
{
    const QList<int> selected = getSelectedRowArray();
    QVariant uniqueID;
    if (!selected.isEmpty() && selected.first() < itemCount())
        uniqueID = dataSource()->itemObject(selected.first(), kUniqueID);
    FileListingTableView::sortByColumn(identifier);
    if (!uniqueID.isValid())
        return;
    const int row = std::max(dataSource()->findItemObjectRow(uniqueID, kUniqueID), 0);
    setIndicatedRow(row);
    selectRowsFromArray({row});
}
