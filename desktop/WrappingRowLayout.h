// A row of buttons that lays its controls out as a horizontal box does while its width allows,
// and wraps onto further lines where it does not. Its spacers divide it into groups that are
// never split: a group that does not fit on the line goes whole to the next one, and a group that
// follows a spacer that grows sideways (an expanding one) is pushed right on its line by that
// spacer (those spacers of a line share its free width), so that buttons kept at the right edge
// stay there. A spacer that does not grow sideways (a fixed one) only marks where the line may
// break: the group after it follows the one before at the usual gap. Each control takes its size
// hint and is centred in its line's height. Its least width is that of its widest group, and its
// height follows its width (the least height is that at the least width).
#pragma once

#include <QLayout>
#include <QList>

class WrappingRowLayout : public QLayout
{
    Q_OBJECT
  public:
    explicit WrappingRowLayout(QWidget* parent = nullptr);
    ~WrappingRowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

    // The number of lines the row takes at its present width.
    int lineCount() const { return _lines; }

  private:
    // Lays the controls out in `area` (only measuring unless `apply`); answers the height used.
    int layOut(const QRect& area, bool apply) const;
    int gap() const;

    QList<QLayoutItem*> _items;
    mutable int _cachedWidth = -1;
    mutable int _cachedHeight = 0;
    mutable int _lines = 0;
};
