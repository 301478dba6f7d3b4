// MediaFileListingTableView: the file list of the player and of the multi-file editor. It takes
// audio media files only and lists their artist, album, title, year, BPM, track and play time; a
// marker "*" shows the current (playing) row and stays on its file, as does the selection, when
// the list is sorted.
#pragma once

#include "desktop/FileListingTableView.h"
#include "tags/MediaFile.h"

class MediaFileListingTableView : public FileListingTableView
{
    Q_OBJECT
  public:
    explicit MediaFileListingTableView(QWidget* parent = nullptr);

    // Adds an audio media file with its tag values; the new row, or -1 when the path is refused.
    int addPathNoReload(const QString& path, int row = -1) override;
    // The string value (data ID) into the row's column: the text ("?" when it is not UTF-8), or
    // "" when it cannot be read.
    void addStringItemObjectForMediaFile(MediaFileRef file, MediaFileDataID dataID, int row,
                                         const QString& columnIdentifier);
    // The integer value above 0 as a number; otherwise "".
    void addNumberItemObjectForMediaFile(MediaFileRef file, MediaFileDataID dataID, int row,
                                         const QString& columnIdentifier);

    // Reads the tag columns of the row again from its file (after a save wrote it); false when
    // the file cannot be read, and the row keeps what it showed.
    bool reloadTagColumnsOfRow(int row);

    int indicatedRow() const { return indicatedRow_; }
    // Moves the marker; -1 only removes it; a row past the end is kept but shows no marker.
    void setIndicatedRow(int row);
    // Sorts, keeping the marker and the selection on the selected file.
    void sortByColumn(const QString& identifier) override;

  private:
    void setTagColumns(MediaFileRef file, int row);
    int indicatedRow_ = -1;
    int uniqueCounter_ = 0;
};
