// A table whose rows alternate between a pale blue (row 0 and every even row) and white, the
// stripes continued below the last row; an optional centred overlay text (a hint shown while
// the table is empty); Delete and Backspace without modifiers run the delete action.
#pragma once

#include <QColor>
#include <QTableView>

#include <functional>

class AlternatingTableView : public QTableView
{
    Q_OBJECT
  public:
    explicit AlternatingTableView(QWidget* parent = nullptr);

    static QColor evenRowColor();
    static QColor oddRowColor();

    const std::function<void()>& deleteAction() const { return deleteAction_; }
    void setDeleteAction(std::function<void()> action) { deleteAction_ = std::move(action); }
    const QString& overlayText() const { return overlayText_; }
    void setOverlayText(const QString& text);
    void setAlwaysDrawOverlay(bool always);
    void setOverlayFontSize(double size);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    static bool isDeleteKey(int key) { return key == Qt::Key_Delete || key == Qt::Key_Backspace; }

  private:
    std::function<void()> deleteAction_;
    QString overlayText_;
    bool alwaysDrawOverlay_ = false;
    double overlayFontSize_ = 16.0;
};
