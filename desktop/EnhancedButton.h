// A button that also accepts file drops: its text field shows the first dropped path and its
// delegate gets the whole list.
#pragma once

#include "desktop/FilesDroppedDelegate.h"

#include <QPointer>
#include <QPushButton>

#include <QLineEdit>

class EnhancedButton : public QPushButton
{
    Q_OBJECT
  public:
    explicit EnhancedButton(QWidget* parent = nullptr);

    void setDragTypes(const QStringList& types) { dragTypes_ = types; }
    void setTextField(QLineEdit* field) { textField_ = field; }
    void setDelegate(FilesDroppedDelegate* delegate) { delegate_ = delegate; }
    bool isHilited() const { return hilited_; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void hilite(bool on);

    QPointer<QLineEdit> textField_;
    FilesDroppedDelegate* delegate_ = nullptr;
    QStringList dragTypes_;
    bool hilited_ = false;
};
