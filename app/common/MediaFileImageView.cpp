/*
 * Shows the picture of a media file or an image file, takes a new one by drop and lets it be
 * dragged out as a file. Beside the shown image the view can hold its source: the path of a
 * picture file, or raw bytes with a name. The loading methods set these, and setImage with a null
 * image clears them. A drag out runs from the mouse press through mouseMoveEvent and mouseDragged
 * to prepareDragFile, which picks among these forms. A dropped file goes through
 * setImageForFileAtPath, while dropped image data is shown directly.
 */
#include "app/common/MediaFileImageView.h"

#include "app/common/TextArtworkFileFunctions.h"
#include "desktop/Beep.h"
#include "desktop/ExtendedImageView.h"
#include "desktop/FilesDroppedDelegate.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/Prompter.h"
#include "engine/MediaFileWrapper.h"
#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"
#include "utility/StdioFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int kDragImageSide = 128; // the drag picture's side
constexpr int kMaximumFileNameBytes = 255;

// Readers that recognise their format by content alone; a format that guesses (Targa has no
// signature) could take a media file for a picture.
bool IsSignedImageFormat(const QByteArray& format)
{
    return !format.isEmpty() && format != "tga";
}

QImage ReadImage(QImageReader& reader)
{
    // Content detection must be on before format() is asked, because that call already picks the
    // reader. A refused format gives a null image, just as a failed decode does.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!IsSignedImageFormat(reader.format()))
        return {};
    return reader.read();
}

// Returns empty bytes when the writer fails, so callers test the result for emptiness rather than
// asking for an error.
QByteArray EncodeImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return {};
    return bytes;
}

// The picture without transparency (over white), as JPEG holds it.
QImage OverWhite(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image;
    // The target has no alpha channel, so painting blends each pixel with the white: a fully
    // transparent pixel comes out white, a half opaque black one mid-grey.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}
} // namespace

void MarkDragSourceWidget(QMimeData* data, const QWidget* source)
{
    // The address travels as decimal text and serves only as an identity: DragSourceWidget
    // compares it with live widgets and does not follow it.
    if (data && source)
        data->setData(QString::fromLatin1(kDragSourceWidgetMimeType),
                      QByteArray::number(reinterpret_cast<quintptr>(source)));
}

QWidget* DragSourceWidget(const QMimeData* data, QObject* eventSource)
{
    // Qt names a source object only for a drag begun in this application; the number in the MIME
    // data is the fallback when the event has none.
    if (auto* widget = qobject_cast<QWidget*>(eventSource))
        return widget;
    const QString type = QString::fromLatin1(kDragSourceWidgetMimeType);
    if (!data || !data->hasFormat(type))
        return nullptr;
    bool ok = false;
    const quintptr address = data->data(type).toULongLong(&ok);
    if (!ok)
        return nullptr;
    // Only a widget that still exists is answered, never a stale address.
    for (QWidget* widget : QApplication::allWidgets())
        if (reinterpret_cast<quintptr>(widget) == address)
            return widget;
    return nullptr;
}

MediaFileImageView::MediaFileImageView(QWidget* parent) : ImageView(parent)
{
    setAcceptDrops(true);
}

MediaFileImageView::~MediaFileImageView() = default;

void MediaFileImageView::setImageForMediaFile(const MediaFileWrapper* wrapper)
{
    // Cleared before anything else, so that a null wrapper or a file with mere embedded artwork
    // leaves no earlier path for prepareDragFile to hand out.
    representsImageFile_ = false;
    representedFilePath_.clear();
    if (!wrapper)
        return;
    // A photo is its own picture, decoded from the whole file's bytes (a decoder that met a failed
    // read could give part of it); its header tells a picture first, so that a song is not read
    // whole for it.
    const QString path = wrapper->pathString();
    QFile file;
    bool picture = false;
    if (OpenRegularFileForReading(path, &file)) {
        QImageReader probe(&file);
        probe.setDecideFormatFromContent(true);
        picture = IsSignedImageFormat(probe.format());
    }
    SmallFileRead read = picture ? ReadSmallFile(path, kPictureFileReadLimit) : SmallFileRead();
    QImage photo;
    if (read.read()) {
        QBuffer buffer(&read.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        photo = ReadImage(reader);
    }
    if (!photo.isNull()) {
        representsImageFile_ = true;
        representedFilePath_ = path;
        setImage(photo);
        return;
    }
    QString name = QStringLiteral("artwork.jpg");
    // The first text that is not null names the dragged file, album before title before artist:
    // the album "Blue" gives "Blue.jpg". The text may hold characters a file name cannot;
    // prepareDragFile cleans it when a file is written.
    for (MediaFileDataID dataID : {kMediaFileDataIDAlbum, kMediaFileDataIDTitle, kMediaFileDataIDArtist}) {
        const QString text = wrapper->mediaFileStringForID(dataID);
        if (!text.isNull()) {
            name = text + QStringLiteral(".jpg");
            break;
        }
    }
    const QByteArray artwork = wrapper->mediaFileDataForID(kMediaFileDataIDArtwork);
    if (artwork.isEmpty())
        return;
    // The picture's pixel size comes from the bytes themselves, whatever resolution they record.
    QByteArray bytes = artwork;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader artworkReader(&buffer);
    const QImage image = ReadImage(artworkReader);
    // The bytes go in before the image: if they did not decode, setImage gets a null image and
    // clears them again, so undecodable artwork is not kept as the represented data.
    setRepresentedRawImageData(artwork, name);
    setImage(image);
}

QByteArray MediaFileImageView::getJPEGImageDataFromImageFile(const QString& path, QSize* outSize, int* outReadError)
{
    if (outReadError)
        *outReadError = 0;
    if (path.isEmpty())
        return {};
    // The whole file, read as every read is: a read that fails or ends early gives no cover cut
    // short (a JPEG passes unchanged below).
    SmallFileRead read = ReadSmallFile(path, kPictureFileReadLimit);
    // Keeps a failed read apart from a file that was read but holds no picture. Both return empty
    // bytes, but only the first sets *outReadError, and setImageForFileAtPath alerts the user only
    // for that one.
    if (read.failed() && outReadError)
        *outReadError = read.error;
    if (!read.read() || read.bytes.isEmpty())
        return {};
    QByteArray bytes = std::move(read.bytes);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Decoded even for a JPEG whose bytes pass unchanged: this turns away bytes that are no
    // picture and gives the size.
    const QImage image = ReadImage(reader);
    if (image.isNull())
        return {};
    QByteArray jpeg;
    // A JPEG file passes unchanged, so that its bytes are never recompressed.
    if (reader.format() == "jpeg")
        jpeg = bytes;
    else
        jpeg = EncodeImage(OverWhite(image), "jpeg");
    if (jpeg.isEmpty())
        return {};
    // Written only on success, and measured after the recorded orientation is applied: a 4000 by
    // 3000 JPEG marked as turned by 90 degrees reports 3000 by 4000.
    if (outSize)
        *outSize = image.size();
    return jpeg;
}

QImage MediaFileImageView::readImageFile(const QString& path, QWidget* window, bool autoTransform, bool* outReadFailed)
{
    if (outReadFailed)
        *outReadFailed = false;
    if (path.isEmpty())
        return {};
    SmallFileRead read = ReadSmallFile(path, kPictureFileReadLimit);
    // Only a failed read is told to the user and flagged. A file that is read but does not decode
    // returns a null image with *outReadFailed false, so the caller must test both.
    if (read.failed()) {
        if (outReadFailed)
            *outReadFailed = true;
        tellUnreadImageFile(window, path, read.error);
        return {};
    }
    if (!read.read())
        return {};
    QBuffer buffer(&read.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Orientation is the caller's choice here, and formats are not filtered by IsSignedImageFormat
    // as they are in ReadImage.
    reader.setAutoTransform(autoTransform);
    return reader.read();
}

void MediaFileImageView::tellUnreadImageFile(QWidget* window, const QString& path, int err)
{
    Prompter::sharedPrompter()->runAlert(
        window, LocalizedString("kImageFileUnreadTitleKey").arg(PathDisplayText(QFileInfo(path).fileName())),
        ReadFailureSentence(err) + QLatin1Char(' ') + LocalizedString("kImageFileUnreadNothingChangedKey"), QString(),
        QString(), QString());
}

bool MediaFileImageView::setImageForFileAtPath(const QString& path)
{
    if (path.isNull()) {
        representedFilePath_.clear();
        return false;
    }
    QSize size;
    int readError = 0;
    const QByteArray jpeg = getJPEGImageDataFromImageFile(path, &size, &readError);
    if (readError != 0) {
        // Nothing of a file that did not read whole is taken; the view stays as it was.
        tellUnreadImageFile(window(), path, readError);
        return false;
    }
    representedFilePath_.clear();
    if (jpeg.isNull())
        return false;
    setImage(QImage::fromData(jpeg));
    // Set after setImage, which resets these fields when it is given a null image.
    representsImageFile_ = true;
    representedFilePath_ = path;
    setRepresentedRawImageData(jpeg, QFileInfo(path).fileName());
    return true;
}

QByteArray MediaFileImageView::representedRawImageData() const
{
    // Tests for null, not for emptiness: the stored original bytes win whenever they were set, and
    // the shown image is encoded to JPEG only when there are none.
    if (!representedRawImageData_.isNull())
        return representedRawImageData_;
    return getArtworkDataFromImage();
}

void MediaFileImageView::setRepresentedRawImageData(const QByteArray& data, const QString& name)
{
    representedRawImageData_ = data;
    imageName_ = name;
    emit representedDataChanged();
}

QByteArray MediaFileImageView::getArtworkDataFromImage() const
{
    // Without a picture the result is empty but not null.
    if (!hasImage())
        return QByteArray("");
    return JPEGDataFromImage(image(), kBitmapImageFileTypeJPEG);
}

void MediaFileImageView::setImage(const QImage& newImage)
{
    // Only a null image resets the represented data. A real picture leaves it alone, so a method
    // that shows a new one has to set the matching bytes or path itself.
    if (newImage.isNull()) {
        representedRawImageData_ = QByteArray();
        imageName_.clear();
        representedFilePath_.clear();
        representsImageFile_ = false;
        emit representedDataChanged();
    }
    ImageView::setImage(newImage);
}

QString MediaFileImageView::SafeDragFileName(const QString& name)
{
    QString safe = name;
    // A slash would make the name a path and a zero character would end it early. Replacing a
    // leading dot keeps the file from being hidden and rules out the names "." and "..": ".."
    // becomes "_.".
    safe.replace(QLatin1Char('/'), QLatin1Char('-'));
    safe.replace(QChar(u'\0'), QLatin1Char('-'));
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('_');
    if (safe.toUtf8().size() <= kMaximumFileNameBytes)
        return safe;
    // Too long: the name is cut on a character boundary, keeping its extension.
    const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
    // An extension counts only when it has something before its dot and is at most 16 UTF-16 units
    // long with the dot; a longer tail is cut like the rest of the name.
    const QString extension = dot > 0 && safe.size() - dot <= 16 ? safe.mid(dot) : QString();
    // The limit is in UTF-8 bytes, not characters. For 300 ASCII letters and ".jpg", room is 255 -
    // 4 = 251, so 251 letters stay and the result is exactly 255 bytes.
    const int room = kMaximumFileNameBytes - static_cast<int>(extension.toUtf8().size());
    QString cut;
    int bytes = 0;
    for (qsizetype i = 0; i < safe.size() - extension.size();) {
        // A surrogate pair is two units but one character, so it is measured and copied whole;
        // half of it would not be valid UTF-8.
        const qsizetype length = safe[i].isHighSurrogate() && i + 1 < safe.size() ? 2 : 1;
        const int characterBytes = static_cast<int>(safe.mid(i, length).toUtf8().size());
        if (bytes + characterBytes > room)
            break;
        cut += safe.mid(i, length);
        bytes += characterBytes;
        i += length;
    }
    return cut + extension;
}

// The name must already be a plain file name: callers pass a fixed one or the result of
// SafeDragFileName. Returns a null path on failure, and a finished file is left in place for the
// receiver of the drag to read.
QString MediaFileImageView::writeDragFile(const QString& name, const QByteArray& bytes) const
{
    const QString folder = CreateTempFilesFolder();
    if (folder.isEmpty() || name.isEmpty())
        return {};
    const QString path = folder + QLatin1Char('/') + name;
    // The folder is private; a link placed at the name is still never followed.
    const int fd =
        ::open(NativePathBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    // The close runs whether or not the write succeeded, so the descriptor is not leaked. Its
    // result counts too, since some file systems report a write error only then; either failure
    // removes the partial file.
    const bool written = korvane::WriteAll(fd, bytes.constData(), size_t(bytes.size())) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(NativePathBytes(path).constData());
        return {};
    }
    return path;
}

QString MediaFileImageView::prepareDragFile()
{
    // Sources are tried from most to least faithful: the picture file itself while it still
    // exists, then the stored bytes, then a PNG of the shown image. A write that fails falls
    // through to the next source.
    if (representsImageFile_ && PathExists(representedFilePath_))
        return representedFilePath_;
    if (!representedRawImageData_.isEmpty()) {
        QString name = SafeDragFileName(imageName_);
        if (name.isEmpty())
            name = QStringLiteral("artwork.jpg");
        const QString path = writeDragFile(name, representedRawImageData_);
        if (!path.isEmpty())
            return path;
    }
    if (hasImage()) {
        const QString path = writeDragFile(QStringLiteral("artwork.png"), EncodeImage(image(), "png"));
        if (!path.isEmpty())
            return path;
    }
    // Reached only when no source gave a file; the null path then stops dragMimeData and the drag.
    Beep();
    return {};
}

QMimeData* MediaFileImageView::dragMimeData()
{
    // The file must exist before the drag begins, because the MIME data carries only its URL. The
    // caller owns the returned object.
    const QString path = prepareDragFile();
    if (path.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setUrls({UrlFromNativePath(path)});
    MarkDragSourceWidget(data, this);
    return data;
}

QImage MediaFileImageView::getImageForDrag(const QImage& source)
{
    return ExtendedImageView::getImageForDrag(source);
}

void MediaFileImageView::mousePressEvent(QMouseEvent* event)
{
    // Only remembered: a press starts a drag once the mouse moves, even in an inactive window.
    pressed_ = event->button() == Qt::LeftButton;
    pressPosition_ = event->position().toPoint();
    event->accept();
}

void MediaFileImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_ || !(event->buttons() & Qt::LeftButton))
        return;
    // With a start distance of 10, a move of 6 across and 4 down (6 + 4 = 10) starts the drag,
    // while 5 and 4 does not.
    if ((event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag starts, so that one press begins at most one drag, even if more
    // moves arrive.
    pressed_ = false;
    mouseDragged();
}

void MediaFileImageView::mouseDragged()
{
    // An empty view returns here quietly, before prepareDragFile could beep.
    if (!hasImage())
        return;
    QMimeData* data = dragMimeData();
    if (!data)
        return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the MIME data here.
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(getImageForDrag(image())));
    // Puts the pointer at (20, 108), near the lower left corner of a drag picture 128 pixels high.
    drag->setHotSpot(QPoint(20, kDragImageSide - 20));
    // Blocks until the drag ends, while events are still handled. Only copying is offered, so a
    // receiver is not invited to move the user's own picture file.
    drag->exec(Qt::CopyAction);
}

bool MediaFileImageView::dragIsFromThisView(const QDropEvent* event) const
{
    return DragSourceWidget(event->mimeData(), event->source()) == this;
}

void MediaFileImageView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    // A drag from this view is refused, so a picture let go where it started is not loaded again.
    // Otherwise any URL or image data is enough to enter; how many files there are is looked at
    // only on drop.
    if (dragIsFromThisView(event) || !data || !(data->hasUrls() || data->hasImage())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void MediaFileImageView::dragMoveEvent(QDragMoveEvent* event)
{
    if (dragIsFromThisView(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void MediaFileImageView::dropEvent(QDropEvent* event)
{
    if (dragIsFromThisView(event)) {
        event->ignore();
        return;
    }
    const QMimeData* data = event->mimeData();
    const QStringList paths = DroppedFilePaths(data);
    // Exactly one file is loaded. Image data is used only when there are no paths at all, so a
    // drag that offers both a file and its image goes by the file; several files change nothing.
    if (paths.size() == 1)
        setImageForFileAtPath(paths.first());
    else if (paths.isEmpty() && data && data->hasImage()) {
        // Image data that holds no picture leaves the view as it was.
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            ImageView::setImage(image);
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
