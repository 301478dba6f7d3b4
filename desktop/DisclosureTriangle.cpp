/*
 * Draws an arrow through the style's tree-branch indicator and lets the left button flip it. Press
 * and move change only the highlight; release inside commits the flip before running the action,
 * so the action reads the new state. Each change ends in update(), which brings paintEvent to
 * redraw from the two flags.
 */
#include "desktop/DisclosureTriangle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace
{
constexpr int kTriangleSize = 13;
}

DisclosureTriangle::DisclosureTriangle(QWidget* parent) : QWidget(parent) { setFixedSize(kTriangleSize, kTriangleSize); }

void DisclosureTriangle::toggle()
{
    disclosed_ = !disclosed_;
    update();
}

void DisclosureTriangle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    option.rect = rect();
    // Styles draw the arrow only for a branch that has children.
    option.state |= QStyle::State_Children;
    if (disclosed_)
        option.state |= QStyle::State_Open;
    if (highlighted_)
        option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, &painter, this);
}

void DisclosureTriangle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    highlighted_ = true;
    update();
}

void DisclosureTriangle::mouseMoveEvent(QMouseEvent* event)
{
    // While pressed, the widget keeps receiving moves from outside its bounds, so leaving drops
    // the highlight and returning restores it.
    highlighted_ = rect().contains(event->position().toPoint());
    update();
}

void DisclosureTriangle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    highlighted_ = false;
    if (rect().contains(event->position().toPoint())) {
        disclosed_ = !disclosed_;
        if (action_)
            action_(this);
    }
    update();
}
