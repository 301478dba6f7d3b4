/*
 * Moves image files into and out of an image view by drag and drop. A drop passes from dropEvent()
 * to concludeDragOperation(), which replaces the temporary copy and shows the decoded picture. In
 * the other direction a press is remembered, a long enough move calls mouseDragged(), and that
 * offers the copy, or a freshly written PNG, as a file URL. Both directions meet in
 * representedImageFilePath_, which is empty whenever the view holds no copy.
 */
#include "desktop/ExtendedImageView.h"

#include "desktop/Beep.h"
#include "desktop/FilesDroppedDelegate.h"
#include "desktop/TemporaryFiles.h"
#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <unistd.h>

namespace
{

// One runner shared by all views. While it is empty it tests false, and mouseDragged() runs the
// drag with QDrag::exec.
ExtendedImageView::DragRunner& InstalledDragRunner()
{
    static ExtendedImageView::DragRunner runner;
    return runner;
}

constexpr int kDragImageSize = 128;
// The drag image's bottom left sits this far left of and below the pointer.
constexpr int kDragImageOffset = 20;

} // namespace

ExtendedImageView::ExtendedImageView(QWidget* parent) : ImageView(parent)
{
    setAcceptDrops(true);
    // A copy left at quit would outlive the program.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ExtendedImageView::removeRepresentedCopy);
}

ExtendedImageView::~ExtendedImageView()
{
    removeRepresentedCopy();
}

void ExtendedImageView::awakeFromNib()
{
    setAcceptDrops(true);
}

void ExtendedImageView::setDragRunnerForTesting(DragRunner runner)
{
    InstalledDragRunner() = std::move(runner);
}

// Clearing the path makes a second call do nothing, so the quit signal and the destructor can both
// come here. The path is forgotten even when unlink fails.
void ExtendedImageView::removeRepresentedCopy()
{
    if (!representedImageFilePath_.isEmpty())
        unlink(NativePathBytes(representedImageFilePath_).constData());
    representedImageFilePath_.clear();
}

bool ExtendedImageView::isOwnDrag(const QDropEvent* event) const
{
    // source() is null for a drag from another program, and another view in this program is a
    // different source, so just this view's own picture is refused.
    return event->source() == this;
}

void ExtendedImageView::dragEnterEvent(QDragEnterEvent* event)
{
    if (isOwnDrag(event) || DroppedFilePaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ExtendedImageView::dragMoveEvent(QDragMoveEvent* event)
{
    // The paths are not checked again here: Qt sends moves only after the enter event was
    // accepted.
    if (isOwnDrag(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ExtendedImageView::dropEvent(QDropEvent* event)
{
    if (isOwnDrag(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    concludeDragOperation(event);
}

void ExtendedImageView::concludeDragOperation(QDropEvent* event)
{
    removeRepresentedCopy();
    const QStringList paths = DroppedFilePaths(event->mimeData());
    // Only a single file is copied. After a drop of several the path stays empty, so dragging the
    // picture out writes a PNG of it instead. A dropped cover.jpg gets a name such as
    // "artwork-1700000000.jpg", its suffix kept.
    if (paths.size() == 1) {
        const QString name = QStringLiteral("artwork-%1.%2")
                                 .arg(QDateTime::currentSecsSinceEpoch())
                                 .arg(QFileInfo(paths.first()).suffix());
        representedImageFilePath_ = CopyFileIntoFolder(paths.first(), PerUserTemporaryFolder(), name);
    }
    if (paths.isEmpty())
        return;
    // Decoded from the whole file's bytes: a decoder that met a failed read could give part of it.
    SmallFileRead read = ReadSmallFile(paths.first(), kPictureFileReadLimit);
    QImage image;
    if (read.read()) {
        // The buffer works on read.bytes in place, so read must outlive the reader.
        QBuffer buffer(&read.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Applies the orientation stored in the file, so a photo taken sideways is shown upright.
        reader.setAutoTransform(true);
        image = reader.read();
    }
    if (!image.isNull())
        setImage(image);
}

void ExtendedImageView::setDownEvent(const QMouseEvent* event)
{
    // Qt's event is valid only during its handler, so a clone is kept for the later moves to
    // measure from.
    downEvent_.reset(event ? event->clone() : nullptr);
}

void ExtendedImageView::mousePressEvent(QMouseEvent* event)
{
    setDownEvent(event);
    dragging_ = false;
    ImageView::mousePressEvent(event);
}

void ExtendedImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !downEvent_) {
        ImageView::mouseMoveEvent(event);
        return;
    }
    // Sideways and downward travel are added: with a start distance of 10, a move of 6 across and
    // 4 down starts the drag, while 6 and 3 does not.
    if ((event->position() - downEvent_->position()).manhattanLength() < QApplication::startDragDistance())
        return;
    mouseDragged(event);
}

void ExtendedImageView::mouseDragged(QMouseEvent* event)
{
    if (!hasImage()) {
        downEvent_.reset();
        return;
    }
    QString path = representedImageFilePath_;
    if (path.isEmpty()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // A failed encoding and a failed write both leave the path empty, and the drag ends in the
        // beep below. The path is kept only locally, so representedImageFilePath_ stays empty.
        if (image().save(&buffer, "PNG"))
            path = WriteFileInFolder(PerUserTemporaryFolder(), QStringLiteral("artwork.png"), png);
        if (path.isEmpty()) {
            Beep();
            return;
        }
    }
    auto* data = new QMimeData;
    data->setUrls({UrlFromNativePath(path)});
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(getImageForDrag(image())));
    // Gives (20, 108), counted from the top left of the drag image.
    drag->setHotSpot(QPoint(kDragImageOffset, kDragImageSize - kDragImageOffset));
    Q_UNUSED(event);
    dragging_ = true;
    if (InstalledDragRunner())
        InstalledDragRunner()(drag);
    else
        drag->exec(Qt::CopyAction);
    dragging_ = false;
    // The QDrag owns the MIME data, so this frees both, and only once control is back in the event
    // loop.
    drag->deleteLater();
}

QImage ExtendedImageView::getImageForDrag(const QImage& image)
{
    QImage dragImage(kDragImageSize, kDragImageSize, QImage::Format_ARGB32_Premultiplied);
    dragImage.fill(Qt::transparent);
    if (image.isNull())
        return dragImage;
    QPainter painter(&dragImage);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(0.5);
    // The picture is stretched to the square without keeping its proportions; the label below
    // gives the real size, such as "(3000 x 2000)".
    painter.drawImage(dragImage.rect(), image);
    painter.setOpacity(1.0);
    const QString size = QStringLiteral("(%1 x %2)").arg(image.width()).arg(image.height());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    const QRect text = painter.fontMetrics().boundingRect(size).adjusted(-2, 0, 2, 0);
    // boundingRect() is placed relative to the text's baseline, so only its size is used and the
    // box is put at the corner. The adjustment above leaves 2 pixels on either side of the text.
    const QRect box(QPoint(0, 0), text.size());
    painter.fillRect(box, Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, size);
    return dragImage;
}
