/*
 * Paints a table in three layers: stripes on the viewport, then the cells through QTableView, then
 * the optional overlay text. Only the even rows are filled, because the palette's base colour
 * already makes the background white. The overlay setters store their value and request a repaint,
 * so paintEvent reads the current state each time.
 */
#include "desktop/AlternatingTableView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

AlternatingTableView::AlternatingTableView(QWidget* parent) : QTableView(parent)
{
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->setVisible(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, oddRowColor());
    setPalette(colours);
}

QColor AlternatingTableView::evenRowColor() { return QColor::fromRgbF(0.9294f, 0.9529f, 0.9961f, 1.0f); }

QColor AlternatingTableView::oddRowColor() { return QColor(Qt::white); }

void AlternatingTableView::setOverlayText(const QString& text)
{
    overlayText_ = text;
    viewport()->update();
}

void AlternatingTableView::setAlwaysDrawOverlay(bool always)
{
    alwaysDrawOverlay_ = always;
    viewport()->update();
}

void AlternatingTableView::setOverlayFontSize(double size)
{
    overlayFontSize_ = size;
    viewport()->update();
}

void AlternatingTableView::paintEvent(QPaintEvent* event)
{
    {
        // The stripes go under the cells, so selected rows keep their highlight; below the
        // last row they continue at the default row height.
        QPainter painter(viewport());
        const QRect area = viewport()->rect();
        const int rows = model() ? model()->rowCount(rootIndex()) : 0;
        int y = 0;
        int row = 0;
        if (rows > 0) {
            // rowAt gives -1 where no row lies at that height; the search then starts at row 0.
            const int firstRow = std::max(0, rowAt(0));
            for (row = firstRow; row < rows; ++row) {
                const int top = rowViewportPosition(row);
                if (top > area.bottom())
                    break;
                const int height = rowHeight(row);
                if (row % 2 == 0)
                    painter.fillRect(QRect(area.left(), top, area.width(), height), evenRowColor());
                // y and row carry on into the loop below, so the stripes keep their rhythm. Three
                // unscrolled rows of 20 pixels leave y = 60 and row = 3: the band at 60 stays
                // white and the one at 80, row 4, is blue.
                y = top + height;
            }
        }
        // At least 1, since a height of 0 would keep the loop below from ever ending.
        const int height = std::max(1, verticalHeader()->defaultSectionSize());
        for (; y <= area.bottom(); y += height, ++row)
            if (row % 2 == 0)
                painter.fillRect(QRect(area.left(), y, area.width(), height), evenRowColor());
    }
    // The stripe painter's block has closed by now; the base class opens its own painter on the
    // viewport, and Qt allows only one at a time.
    QTableView::paintEvent(event);
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (!overlayText_.isEmpty() && (alwaysDrawOverlay_ || rows == 0)) {
        QPainter painter(viewport());
        QFont font = painter.font();
        font.setPointSizeF(overlayFontSize_);
        painter.setFont(font);
        painter.setPen(QColor(Qt::darkGray));
        const QRect area = viewport()->rect();
        // A margin of a tenth on each side, then the text starts 40% down the rest. A 400 by 300
        // viewport gives an inset of 320 by 240 at (40, 30) and a text area 144 high from y = 126.
        const QRect inset = area.adjusted(area.width() / 10, area.height() / 10, -area.width() / 10,
                                          -area.height() / 10);
        const QRect textArea(inset.left(), inset.top() + static_cast<int>(inset.height() * 0.4), inset.width(),
                             inset.height() - static_cast<int>(inset.height() * 0.4));
        painter.drawText(textArea, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, overlayText_);
    }
}

void AlternatingTableView::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is ignored, so Delete on the number pad counts as unmodified. Without an
    // action the key goes on to the table.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (isDeleteKey(event->key()) && modifiers == Qt::NoModifier && deleteAction_) {
        deleteAction_();
        return;
    }
    QTableView::keyPressEvent(event);
}
