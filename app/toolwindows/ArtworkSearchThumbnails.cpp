#include "app/toolwindows/ArtworkSearchThumbnails.h"

#include "app/common/ControlFunctions.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/online/ArtworkDownloader.h"
#include "desktop/ImageBrowserMatrix.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/TemporaryFiles.h"
#include "engine/ArtworkCodec.h"
#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"
#include "utility/Numbers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Whether anything, a dangling link too, takes the path.
bool ItemExists(const QString& path)
{
    struct stat st {
    };
    return lstat(NativePathBytes(path).constData(), &st) == 0;
}

// Cover art is a raster image: the bytes are decoded only as the JPEG, PNG, GIF, BMP or TIFF image
// their signature names, never as whatever the name or the server's type claims. Anything else,
// a vector image above all (which can take minutes to draw), makes no image. The reader's
// allocation limit still refuses huge declared sizes.
QImage ReadRasterImage(const QByteArray& data)
{
    const char* format = ArtworkRasterFormat(data);
    if (!format)
        return {};
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

QString ArtworkSearchTemporaryFolder()
{
    const QString parent = CreateTempFilesFolder();
    return parent.isEmpty() ? QString() : MakePrivateSubfolder(parent, QStringLiteral("Artwork"));
}

QString ArtworkFileNameForURL(const QString& url)
{
    QString name = QUrl(url).fileName();
    QString plain;
    for (const QChar c : name)
        if (c.category() != QChar::Other_Control)
            plain += c;
    while (plain.startsWith(QLatin1Char('.')))
        plain.remove(0, 1);
    plain = MediaFileImageView::SafeDragFileName(plain);
    return plain.isEmpty() ? QStringLiteral("image") : plain;
}

QString StoreArtworkData(const QByteArray& data, const QString& url, const QString& folder)
{
    if (folder.isEmpty() || data.isEmpty())
        return {};
    QString name = ArtworkFileNameForURL(url);
    const QString path = folder + QLatin1Char('/') + name;
    if (ItemExists(path)) {
        // The file there is this picture only where it reads whole, as a regular file (a link is
        // not followed), and no larger than the picture.
        if (const SmallFileRead there = ReadSmallFile(path, data.size(), kSmallFileNoFollow);
            there.read() && there.bytes == data)
            return path;
        name = MakeUniqueFilePath(name, folder);
        if (name.isEmpty())
            return {};
    }
    return WriteFileInFolder(folder, name, data);
}

ImageBrowserButtonCell* AddArtworkThumbnail(ImageBrowserMatrix* matrix, const QByteArray& data, const QString& url,
                                            const QString& folder, const ArtworkSizeFilter& filter,
                                            ImageBrowserButtonCell::Action action)
{
    if (!matrix || data.isEmpty())
        return nullptr;
    const QImage image = ReadRasterImage(data);
    if (image.isNull() || image.height() <= kArtworkThumbnailMinimumSide ||
        image.width() <= kArtworkThumbnailMinimumSide)
        return nullptr;
    if (filter.active && (image.height() <= filter.minimumHeight || image.width() <= filter.minimumWidth))
        return nullptr;
    const QString path = StoreArtworkData(data, url, folder);
    if (path.isEmpty())
        return nullptr;

    char size[32];
    SizeToFormattedString(static_cast<uint64_t>(data.size()), size);
    // The size's number and unit stay together when the caption wraps.
    const QString title = ImageBrowserSizeText(image.size()) + QStringLiteral(" - ") +
                          QString::fromUtf8(size).replace(QLatin1Char(' '), QChar::Nbsp);
    const QImage thumbnail = image.scaled(kArtworkThumbnailImageSize, kArtworkThumbnailImageSize, Qt::KeepAspectRatio,
                                          Qt::SmoothTransformation);
    return matrix->addCell(thumbnail, title, {{QStringLiteral("filepath"), path}, {QStringLiteral("URL"), url}},
                           std::move(action));
}

void PrepareArtworkGrid(ImageBrowserMatrix* matrix, int columns)
{
    if (matrix)
        matrix->setNumberOfColumns(columns);
}

bool StopArtworkSearch(ArtworkDownloader& downloader)
{
    const bool running = downloader.activeSearchDownloads() != 0 || downloader.activeArtworkDownloads() != 0;
    downloader.stopSearch();
    return !running;
}

QString ArtworkSearchCompleteText(uint32_t totalURLs, uint32_t images, uint32_t errorCount, int32_t lastErrorStatus)
{
    const QString text = LocalizedString("kArtworkSearchCompleteKey").arg(totalURLs).arg(images).arg(errorCount);
    return MessageWithStatusCause(text, lastErrorStatus, StatusCauseUse::kRequest);
}

QString ArtworkSearchStartErrorText(const ArtworkDownloader& downloader, int32_t status)
{
    // The setting's name in words is the table's text under the setting's key.
    const QString setting = downloader.missingSiteSetting();
    if (!setting.isEmpty())
        return LocalizedString("kArtworkSearchSiteNotSetKey").arg(status).arg(LocalizedString(setting));
    return MessageWithStatusCause(LocalizedString("kArtworkSearchStartErrorKey").arg(status), status,
                                  StatusCauseUse::kRequest);
}
