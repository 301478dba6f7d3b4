/*
 * Arranges controls in rows that wrap between groups, with spacers as the break points. The flat
 * item list is cut into groups afresh for each measurement or placement, and one line-breaking
 * routine serves both, so the measured height and the applied geometry agree. The height for the
 * last width asked about is cached until the layout is invalidated, which adding or taking an item
 * does. The layout owns its items and deletes those still in it when it is destroyed.
 */
#include "desktop/WrappingRowLayout.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace
{

// The size a control takes: its size hint within its least and largest sizes.
QSize RowItemSize(const QLayoutItem* item)
{
    // The maximum is applied last and so wins a conflict: a hint of 80 with minimum 100 and
    // maximum 90 gives 90.
    return item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
}

// The controls between two spacers, and whether a spacer that pushes them right (one that grows
// sideways) stands before them.
struct RowGroup {
    QList<QLayoutItem*> items;
    bool afterSpacer = false;
    int width = 0;
};

// Builds the groups in item order. A group's width includes the gaps inside it but none around it:
// controls 50 and 30 wide with a gap of 6 make 86. Spacers at the end of the row produce no group.
QList<RowGroup> RowGroups(const QList<QLayoutItem*>& items, int gap)
{
    QList<RowGroup> groups;
    bool spacer = false;
    RowGroup current;
    for (QLayoutItem* item : items) {
        // This test has to come before the isEmpty() one, because a QSpacerItem reports itself as
        // empty and would be skipped as if hidden.
        if (item->spacerItem()) {
            if (!current.items.isEmpty())
                groups << std::exchange(current, RowGroup{});
            // The flag stays set until the next visible control, so a fixed spacer or a hidden
            // control after a growing spacer does not cancel the push.
            spacer = spacer || (item->expandingDirections() & Qt::Horizontal);
            continue;
        }
        if (item->isEmpty()) // a hidden control
            continue;
        if (current.items.isEmpty())
            current.afterSpacer = std::exchange(spacer, false);
        else
            current.width += gap;
        current.width += RowItemSize(item).width();
        current.items << item;
    }
    if (!current.items.isEmpty())
        groups << current;
    return groups;
}

} // namespace

WrappingRowLayout::WrappingRowLayout(QWidget* parent) : QLayout(parent) {}

WrappingRowLayout::~WrappingRowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrappingRowLayout::addItem(QLayoutItem* item)
{
    _items << item;
    invalidate();
}

int WrappingRowLayout::count() const
{
    return int(_items.size());
}

QLayoutItem* WrappingRowLayout::itemAt(int index) const
{
    return index >= 0 && index < _items.size() ? _items[index] : nullptr;
}

QLayoutItem* WrappingRowLayout::takeAt(int index)
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    QLayoutItem* item = _items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations WrappingRowLayout::expandingDirections() const
{
    for (QLayoutItem* item : _items)
        if (item->spacerItem() && (item->expandingDirections() & Qt::Horizontal))
            return Qt::Horizontal;
    return {};
}

int WrappingRowLayout::gap() const
{
    // A negative value here or from the style metric means there is no single spacing to use; the
    // style is then asked for the distance between two push buttons.
    const int spacing = QLayout::spacing();
    if (spacing >= 0)
        return spacing;
    const QWidget* owner = parentWidget();
    const QStyle* style = owner ? owner->style() : QApplication::style();
    const int metric = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner);
    if (metric >= 0)
        return metric;
    return std::max(
        0, style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal, nullptr, owner));
}

int WrappingRowLayout::layOut(const QRect& area, bool apply) const
{
    const int gap = this->gap();
    // The lines below point into this list, so it must stay alive and unchanged until the end of
    // the method.
    const QList<RowGroup> groups = RowGroups(_items, gap);
    // The groups of each line: as many as fit, at least one.
    QList<QList<const RowGroup*>> lines;
    int used = 0;
    for (const RowGroup& group : groups) {
        // With width 200 and gap 6, groups of 90 and 100 share a line (196), and one of 50 would
        // need 252 and starts the next. A group wider than the area still gets a line of its own.
        if (lines.isEmpty() || used + gap + group.width > area.width()) {
            lines.append(QList<const RowGroup*>());
            used = group.width;
        } else {
            used += gap + group.width;
        }
        lines.last() << &group;
    }
    int y = area.top();
    for (const QList<const RowGroup*>& line : lines) {
        int width = 0, height = 0, pushes = 0;
        for (const RowGroup* group : line) {
            width += (width ? gap : 0) + group->width;
            pushes += group->afterSpacer ? 1 : 0;
            for (const QLayoutItem* item : group->items)
                height = std::max(height, RowItemSize(item).height());
        }
        if (apply) {
            // The free width of the line goes to its spacers, shared out evenly.
            const int free = std::max(0, area.width() - width);
            int natural = 0, pushed = 0;
            for (const RowGroup* group : line) {
                natural += natural ? gap : 0;
                pushed += group->afterSpacer ? 1 : 0;
                // Multiplying before dividing keeps rounding from adding up: 100 free pixels over
                // three pushes give offsets 33, 66 and 100, so the last group ends exactly at the
                // right edge.
                int x = area.left() + natural + (pushes ? free * pushed / pushes : 0);
                for (QLayoutItem* item : group->items) {
                    const QSize size = RowItemSize(item);
                    item->setGeometry(QRect(QPoint(x, y + (height - size.height()) / 2), size));
                    x += size.width() + gap;
                }
                natural += group->width;
            }
        }
        y += height + gap;
    }
    // Measuring leaves the line count alone, so it describes the last geometry applied and not a
    // width that was merely tried.
    if (apply)
        _lines = int(lines.size());
    return lines.isEmpty() ? 0 : y - gap - area.top();
}

int WrappingRowLayout::heightForWidth(int width) const
{
    if (width != _cachedWidth) {
        int left = 0, top = 0, right = 0, bottom = 0;
        getContentsMargins(&left, &top, &right, &bottom);
        _cachedHeight = layOut(QRect(0, 0, width - left - right, 0), false) + top + bottom;
        _cachedWidth = width;
    }
    return _cachedHeight;
}

QSize WrappingRowLayout::minimumSize() const
{
    int left = 0, top = 0, right = 0, bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    int widest = 0;
    for (const RowGroup& group : RowGroups(_items, gap()))
        widest = std::max(widest, group.width);
    const int width = widest + left + right;
    return QSize(width, heightForWidth(width));
}

// Measures all groups side by side on one line, the width at which nothing wraps.
QSize WrappingRowLayout::sizeHint() const
{
    int left = 0, top = 0, right = 0, bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    const int gap = this->gap();
    int width = 0, height = 0;
    for (const RowGroup& group : RowGroups(_items, gap)) {
        width += (width ? gap : 0) + group.width;
        for (const QLayoutItem* item : group.items)
            height = std::max(height, RowItemSize(item).height());
    }
    return QSize(width + left + right, height + top + bottom);
}

void WrappingRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    int left = 0, top = 0, right = 0, bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    layOut(rect.adjusted(left, top, -right, -bottom), true);
}

void WrappingRowLayout::invalidate()
{
    // -1 marks the cached height as stale, so the next query measures again.
    _cachedWidth = -1;
    QLayout::invalidate();
}
