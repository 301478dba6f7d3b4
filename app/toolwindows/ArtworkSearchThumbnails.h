// What the artwork search window and the artwork search sheet share: the folder the downloaded
// images are kept in, the file each image is stored as, and the thumbnail cell each one becomes
// in an image browser grid.
#pragma once

#include "desktop/ImageBrowserButtonCell.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class ArtworkDownloader;
class ImageBrowserMatrix;

// The thumbnails: 128 x 128 cells whose images fit in 110 x 110.
inline constexpr int kArtworkThumbnailImageSize = 110;
// Images this many pixels high or wide, or fewer, are not shown.
inline constexpr int kArtworkThumbnailMinimumSide = 15;

// The folder "Artwork" (mode 0700) inside the application's temporary-files folder, made when
// missing; null when it cannot be made. It goes with the temporary-files folder at quit.
QString ArtworkSearchTemporaryFolder();

// The file name an image of the web address is stored under: the address's last path component
// with "/", control characters and leading points taken out and cut to 255 bytes of UTF-8;
// "image" when nothing usable is left.
QString ArtworkFileNameForURL(const QString& url);

// Stores the bytes in the folder under the address's file name, created without following links.
// A file of that name holding the same bytes is used as it is; one holding other bytes keeps them,
// and the bytes go to a free name beside it. The stored file's path; null when nothing could be
// stored.
QString StoreArtworkData(const QByteArray& data, const QString& url, const QString& folder);

// The size filter of the search window: images must be higher than `minimumHeight` and wider than
// `minimumWidth`.
struct ArtworkSizeFilter {
    bool active = false;
    int minimumHeight = 0;
    int minimumWidth = 0;
};

// Adds a downloaded image to the grid: data that makes no JPEG, PNG, GIF, BMP or TIFF image (told
// by its bytes alone), images of 15 pixels or less in either direction and images the filter
// refuses are left out (null). Otherwise the image is stored in the folder (StoreArtworkData), and
// the next cell gets it scaled to fit 110 x 110, the title "{W, H} - <size of the data>", the
// properties "filepath" and "URL" and the action.
ImageBrowserButtonCell* AddArtworkThumbnail(ImageBrowserMatrix* matrix, const QByteArray& data, const QString& url,
                                            const QString& folder, const ArtworkSizeFilter& filter,
                                            ImageBrowserButtonCell::Action action);

// Prepares a grid for thumbnails: emptied, with `columns` cells of 128 x 128 per row.
void PrepareArtworkGrid(ImageBrowserMatrix* matrix, int columns);

// Stops the downloader's search. True when no download was running, so that none reports the end
// and the caller ends the search itself.
bool StopArtworkSearch(ArtworkDownloader& downloader);

// The report of a finished search: its counts and, when a download failed for a cause that can be
// said in words (the server could not be reached), that cause of the last failure.
QString ArtworkSearchCompleteText(uint32_t totalURLs, uint32_t images, uint32_t errorCount, int32_t lastErrorStatus);

// The report of a search that could not be started: for a site without a usable address, which
// setting of the Preferences' Sites section wants one; else the status with its cause in words.
QString ArtworkSearchStartErrorText(const ArtworkDownloader& downloader, int32_t status);
