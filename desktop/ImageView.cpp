/*
 * Stores one image, repaints when it is replaced, and draws it centred within the widget.
 */
#include "desktop/ImageView.h"

#include <QPainter>

ImageView::ImageView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(16, 16);
}

void ImageView::setImage(const QImage& image)
{
    image_ = image;
    update();
    emit imageChanged();
}

QSize ImageView::sizeHint() const
{
    return QSize(128, 128);
}

void ImageView::paintEvent(QPaintEvent*)
{
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize size = image_.size();
    // Only an overflowing image is scaled: 400 x 200 in a 100 x 100 view becomes 100 x 50, drawn
    // at (0, 25).
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawImage(target, image_);
}
