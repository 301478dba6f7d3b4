/*
 * Applies a chosen set of columns to a file list, taking the titles and widths from a fixed table.
 */
#include "app/browsers/ListingColumns.h"

#include "app/common/MediaFileListingTableView.h"

#include <QHeaderView>

namespace
{
struct Column {
    const char* identifier;
    const char* title; // null: the file list's own title
    int width;
};
constexpr Column kColumns[] = {
    {"indicator", "", 18},   {"number", nullptr, 32},   {"filename", nullptr, 180}, {"type", nullptr, 44},
    {"title", "Title", 170}, {"artist", "Artist", 130}, {"album", "Album", 130},    {"year", "Year", 48},
    {"bpm", "BPM", 44},      {"track", "Track", 56},    {"time", "Time", 52},
};
} // namespace

void ShowListingColumns(MediaFileListingTableView* table, const QStringList& identifiers)
{
    if (!table)
        return;
    table->dataSource()->setColumnIdentifiers(identifiers);
    // The identifiers are set first because index here is the section that gets resized. An
    // identifier that kColumns lacks keeps its title and width. "indicator" gets an empty title,
    // while "filename" has a null one and so keeps the list's own.
    for (int index = 0; index < identifiers.size(); ++index)
        for (const Column& column : kColumns)
            if (identifiers[index] == QLatin1String(column.identifier)) {
                if (column.title)
                    table->dataSource()->setColumnTitle(identifiers[index], QLatin1String(column.title));
                table->horizontalHeader()->resizeSection(index, column.width);
            }
}
