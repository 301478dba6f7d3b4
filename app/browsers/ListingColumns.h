// The columns the player and the multi-file editor show of their file lists.
#pragma once

#include <QStringList>

class MediaFileListingTableView;

// Shows the columns (identifiers of MediaFileListingTableView's rows: "indicator", "number",
// "filename", "title", "artist", "album", "track", "time", ...) in this order, with their titles
// and widths that fit their usual contents.
void ShowListingColumns(MediaFileListingTableView* table, const QStringList& identifiers);
