// MediaFileImageView: the artwork well of the tag editors. It shows the cover art of a media file
// or an image file and stands for the exact bytes to be written back as artwork
// (representedRawImageData); image files dropped on it are taken as JPEG, and its picture can be
// dragged out as a file in the per-user temporary folder.
#pragma once

#include "desktop/ImageView.h"

#include <QByteArray>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

class MediaFileWrapper;
class QMimeData;

// The MIME type that marks a drag with the address of the widget it started from, so that a drop
// target can tell a drag out of its own window (QDropEvent::source is only known for drags of this
// process that run through QDrag).
inline constexpr char kDragSourceWidgetMimeType[] = "application/x-korvane-drag-source-widget";
// Marks the data with the widget.
void MarkDragSourceWidget(QMimeData* data, const QWidget* source);
// The widget a drag came from: the event's source when it is a widget, else the widget the data's
// mark names while that widget still exists; nullptr when neither is known.
QWidget* DragSourceWidget(const QMimeData* data, QObject* eventSource);

class MediaFileImageView : public ImageView
{
    Q_OBJECT

  public:
    explicit MediaFileImageView(QWidget* parent = nullptr);
    ~MediaFileImageView() override;

    // Shows the file's artwork (data ID 100); a media file that is itself a picture (a photo) is
    // shown as the represented image file. Without artwork the picture stays.
    void setImageForMediaFile(const MediaFileWrapper* wrapper);
    // Shows an image file as its JPEG bytes; true when it did. A null path or a file that is no
    // image only forgets the represented path; a file whose read failed is told to the user
    // (tellUnreadImageFile) and changes nothing.
    bool setImageForFileAtPath(const QString& path);
    // The JPEG bytes of an image file (a JPEG file's bytes unchanged, another image encoded at the
    // writer's default quality) and its pixel size; null on any failure, and where a read of the
    // file failed (or ended before its size) the system's error number in `*outReadError` (0
    // otherwise): never the bytes or the picture of part of the file.
    static QByteArray getJPEGImageDataFromImageFile(const QString& path, QSize* outSize, int* outReadError = nullptr);
    // The picture of an image file, decoded from the whole file's bytes (turned as its orientation
    // says where `autoTransform`); a null image for a file that is no image. A read that failed is
    // told to the user over `window` and gives a null image with `*outReadFailed` set.
    static QImage readImageFile(const QString& path, QWidget* window, bool autoTransform,
                                bool* outReadFailed = nullptr);
    // Tells the user, in an alert over `window`, that the image file at `path` could not be read
    // (`err`, the system's error number): its name, the cause in words, and that nothing changed.
    static void tellUnreadImageFile(QWidget* window, const QString& path, int err);

    // The represented bytes when set, else getArtworkDataFromImage().
    QByteArray representedRawImageData() const;
    void setRepresentedRawImageData(const QByteArray& data, const QString& name);
    // The shown picture as JPEG (quality 100); empty without a picture.
    QByteArray getArtworkDataFromImage() const;
    QString representedFilePath() const { return representedFilePath_; }
    bool representsImageFile() const { return representsImageFile_; }
    QString imageName() const { return imageName_; }

    // A null image also clears the represented data and name and forgets the represented path; any
    // other image leaves them as they are.
    void setImage(const QImage& image) override;

    void setDelegate(QObject* delegate) { delegate_ = delegate; }
    QObject* delegate() const { return delegate_; }

    // The file a drag of the picture offers: the represented image file while it exists, else the
    // represented bytes written to the temporary folder under the drag name ("artwork.jpg" without
    // one), else the picture as "artwork.png"; empty (after a beep) when nothing can be written.
    QString prepareDragFile();
    // The data of a drag of the picture (the file as a URL, marked with this view); null when no
    // file can be offered.
    QMimeData* dragMimeData();
    // The drag picture, as every artwork view makes it: 128 x 128, the image at half opacity under
    // the label "(w x h)" in white on black at the top left.
    static QImage getImageForDrag(const QImage& image);
    // The drag name of a text: "/" and NUL become "-", a leading "." becomes "_", cut to 255 bytes
    // of UTF-8 on a character boundary.
    static QString SafeDragFileName(const QString& name);

  signals:
    void representedDataChanged();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // Drags the picture out from the press position.
    void mouseDragged();
    bool dragIsFromThisView(const QDropEvent* event) const;
    QString writeDragFile(const QString& name, const QByteArray& bytes) const;

    QPointer<QObject> delegate_;
    QPoint pressPosition_;
    bool pressed_ = false;
    QString imageName_;
    bool representsImageFile_ = false;
    QString representedFilePath_;
    QByteArray representedRawImageData_; // null: none set
};
