// ExtendedImageView: an image view that keeps a dropped image file as a private temporary copy
// and lets its image be dragged out as a file - that copy, or else the image written as
// "artwork.png" - with a drag image that shows the picture's pixel size. The copies live in the
// per-user temporary-items folder; a view removes its copy when it takes another, when it goes
// and when the program quits.
#pragma once

#include "desktop/ImageView.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QDrag;
class QMouseEvent;

class ExtendedImageView : public ImageView
{
    Q_OBJECT

  public:
    explicit ExtendedImageView(QWidget* parent = nullptr);
    ~ExtendedImageView() override;

    void awakeFromNib();
    void setTextField(QLineEdit* field) { textField_ = field; }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }
    // The temporary copy of the dropped file; empty when there is none.
    QString representedImageFilePath() const { return representedImageFilePath_; }

    // The 128 x 128 drag image: the image scaled to fill it at half opacity, its pixel size
    // "(W x H)" white on black at the top left.
    static QImage getImageForDrag(const QImage& image);

    // Starts the drag of a file out of the view; the application runs it with QDrag::exec.
    // Tests replace it to see the drag without running one.
    using DragRunner = std::function<void(QDrag*)>;
    static void setDragRunnerForTesting(DragRunner runner);

    bool acceptsFirstMouse() const { return true; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    // Takes the drop: the previous copy goes; a single dropped file is copied; the view shows the
    // dropped image.
    void concludeDragOperation(QDropEvent* event);
    void mouseDragged(QMouseEvent* event);
    void removeRepresentedCopy();
    bool isOwnDrag(const QDropEvent* event) const;

    QPointer<QObject> delegate_;
    QPointer<QLineEdit> textField_;
    bool dragging_ = false;
    std::unique_ptr<QMouseEvent> downEvent_;
    QString representedImageFilePath_;
};
