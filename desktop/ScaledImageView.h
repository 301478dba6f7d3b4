// A view that shows one image scaled to fill it - up or down - either keeping the image's
// proportions (centred, the rest black) or stretched to the view's shape. Movie views show still
// pictures with it.
#pragma once

#include <QImage>
#include <QWidget>

class ScaledImageView : public QWidget
{
    Q_OBJECT

  public:
    explicit ScaledImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image); // a null image empties the view
    QImage image() const { return image_; }
    void setKeepsProportions(bool keeps);
    bool keepsProportions() const { return keepsProportions_; }
    // Where the image is drawn in the view.
    QRect imageRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    bool keepsProportions_ = true;
};
