// DragForwardImageView: a picture that is a drop target: files dropped on it go to its delegate in
// one call, and a double click sends its action. With the bezel option it shows a grey bezel while
// a drag is over it or the mouse is down.
#pragma once

#include "desktop/FilesDroppedDelegate.h"
#include "desktop/ImageView.h"

#include <QStringList>

class DragForwardImageView : public ImageView
{
    Q_OBJECT

  public:
    explicit DragForwardImageView(QWidget* parent = nullptr);
    ~DragForwardImageView() override;

    // The MIME types read from a drop ("text/uri-list" unless set).
    void setDragTypes(const QStringList& types) { dragTypes_ = types; }
    const QStringList& dragTypes() const { return dragTypes_; }
    void setDelegate(FilesDroppedDelegate* delegate) { delegate_ = delegate; }
    void setShowBezelWhenDragEntered(bool show) { showBezelWhenDragEntered_ = show; }
    void setUseParentForDraggedFiles(bool useParent) { useParentForDraggedFiles_ = useParent; }

    bool isHilited() const { return hilited_; }
    bool bezelShown() const { return bezelShown_; }

  signals:
    // The double click's action, with the view as sender.
    void action(QObject* sender);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void showBezel(bool show);

    FilesDroppedDelegate* delegate_ = nullptr;
    QStringList dragTypes_;
    bool hilited_ = false;
    bool bezelShown_ = false;
    bool showBezelWhenDragEntered_ = false;
    bool useParentForDraggedFiles_ = false;
};
