/*
 * Paints one image over a black ground; the setters store their value and ask for a repaint, and
 * imageRect() decides the place afresh each time.
 */
#include "desktop/ScaledImageView.h"

#include <QPainter>

ScaledImageView::ScaledImageView(QWidget* parent) : QWidget(parent) {}

void ScaledImageView::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void ScaledImageView::setKeepsProportions(bool keeps)
{
    keepsProportions_ = keeps;
    update();
}

QRect ScaledImageView::imageRect() const
{
    if (image_.isNull())
        return {};
    if (!keepsProportions_)
        return rect();
    // A 100 x 100 image in a 300 x 200 view becomes 200 x 200 at x 50, y 0.
    const QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void ScaledImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), image_);
}
