/*
 * Works out the size hints of a scroll area that asks its window for a whole form, or for a
 * limited height with room for the scroll bar beside it. fitFormsOfWindowIntoRoom drives this:
 * limits are dropped, the window's excess height is measured, and the visible areas give up height
 * in turn. setHeightLimit then drops the sizes cached by the layouts above the area, so that the
 * next question for the window's least size sees the new minimumSizeHint.
 */
#include "desktop/FormScrollArea.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>

#include <algorithm>

namespace
{

// A layout and the layouts inside it drop the sizes they keep.
void InvalidateLayoutTree(QLayout* layout)
{
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout())
            InvalidateLayoutTree(inner);
    layout->invalidate();
}

} // namespace

FormScrollArea::FormScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
}

QSize FormScrollArea::formLeastSize() const
{
    const QWidget* form = widget();
    if (!form)
        return {};
    const int frame = 2 * frameWidth();
    // A widget's hint may be invalid (-1, -1), but its minimum size is never negative, so the
    // result here is valid; an invalid size from this method means that there is no form.
    return form->minimumSizeHint().expandedTo(form->minimumSize()) + QSize(frame, frame);
}

int FormScrollArea::leastHeight() const
{
    const QSize whole = formLeastSize();
    const int base = QScrollArea::minimumSizeHint().height();
    return whole.isValid() ? std::min(whole.height(), base) : base;
}

void FormScrollArea::setHeightLimit(int height)
{
    if (height >= 0)
        height = std::max(height, leastHeight());
    if (height == _heightLimit)
        return;
    _heightLimit = height;
    // The sizes kept on the way up to the window are asked again.
    for (QWidget* up = this; up; up = up->parentWidget()) {
        if (QLayout* layout = up->layout())
            InvalidateLayoutTree(layout);
        if (up->isWindow())
            break;
        up->updateGeometry();
    }
}

QSize FormScrollArea::minimumSizeHint() const
{
    const QSize whole = formLeastSize();
    if (!whole.isValid())
        return QScrollArea::minimumSizeHint();
    if (_heightLimit < 0)
        return whole;
    // Scrolling up and down, the form keeps its width beside the scroll bar.
    const int bar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : verticalScrollBar()->sizeHint().width();
    // A form of 400 x 900 with a limit of 500 and a bar 15 wide gives 415 x 500.
    return QSize(whole.width() + bar, std::min(whole.height(), _heightLimit));
}

QSize FormScrollArea::sizeHint() const
{
    const QWidget* form = widget();
    if (!form)
        return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    const QSize whole = formLeastSize();
    // Zero without a limit, else the bar's width that minimumSizeHint added.
    const int bar = minimumSizeHint().width() - whole.width();
    return (form->sizeHint() + QSize(frame, frame)).expandedTo(whole) + QSize(bar, 0);
}

void FormScrollArea::measureFormAgain()
{
    if (_measuredAgain || !widget())
        return;
    _measuredAgain = true;
    // A change of style is what has a combo box forget the sizes it keeps.
    for (QComboBox* combo : widget()->findChildren<QComboBox*>()) {
        QEvent change(QEvent::StyleChange);
        QCoreApplication::sendEvent(combo, &change);
    }
}

bool FormScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget()) {
        if (event->type() == QEvent::Polish)
            measureFormAgain();
        else if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
    }
    // QScrollArea filters its widget's events itself to follow the form's size, so they are passed
    // on.
    return QScrollArea::eventFilter(watched, event);
}

void FormScrollArea::fitFormsOfWindowIntoRoom(QWidget* window, const QSize& room)
{
    if (!window)
        return;
    const QList<FormScrollArea*> areas = window->findChildren<FormScrollArea*>();
    // The limits go first, so that the excess below is counted against whole forms.
    for (FormScrollArea* area : areas) {
        area->measureFormAgain();
        area->setHeightLimit(-1);
    }
    if (!room.isValid())
        return;
    int over = window->minimumSizeHint().height() - room.height();
    for (FormScrollArea* area : areas) {
        if (over <= 0)
            break;
        // findChildren also reaches areas in child windows and hidden ones; these keep their whole
        // forms.
        if (area->window() != window || !area->isVisibleTo(window))
            continue;
        const int whole = area->formLeastSize().height();
        const int given = std::min(over, whole - area->leastHeight());
        if (given <= 0)
            continue;
        // With 300 over, a form of 200 whose least is 75 gives 125 and is limited to 75; the
        // remaining 175 fall to the next area.
        area->setHeightLimit(whole - given);
        over -= given;
    }
}
