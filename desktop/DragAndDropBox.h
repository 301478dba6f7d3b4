// A drop target for one file or folder: it shows the path in a text field, stores it under a
// user-defaults key, reports it to a delegate and shares it with other boxes through a
// notification (the tool windows keep their source folders in step this way).
#pragma once

#include "desktop/FilesDroppedDelegate.h"

#include <QFrame>
#include <QPointer>

#include <QLineEdit>

class DragAndDropBox : public QFrame
{
    Q_OBJECT
  public:
    explicit DragAndDropBox(QWidget* parent = nullptr);
    ~DragAndDropBox() override;

    // The accepted MIME types ("text/uri-list" unless set).
    void setDragTypes(const QStringList& types) { dragTypes_ = types; }
    void setUseParentForDraggedFiles(bool useParent) { useParentForDraggedFiles_ = useParent; }
    void setTextField(QLineEdit* field) { textField_ = field; }
    void setDelegate(FilesDroppedDelegate* delegate) { delegate_ = delegate; }
    // The name and key must be both given or both empty; otherwise nothing changes.
    void setNotificationName(const QString& name, const QString& key, const QString& prefKey);
    void setPath(const QString& path, bool notify = true);
    QString path() const;
    bool isHilited() const { return hilited_; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void hilite(bool on);
    void pathDidChange(QObject* sender, const QVariantMap& userInfo);
    void showAndStore(const QString& path);
    void post(const QString& path);

    QPointer<QLineEdit> textField_;
    FilesDroppedDelegate* delegate_ = nullptr;
    QStringList dragTypes_;
    QStringList draggedPaths_;
    bool hilited_ = false;
    bool useParentForDraggedFiles_ = false;
    QString notificationName_, notificationKey_, prefKey_;
};
