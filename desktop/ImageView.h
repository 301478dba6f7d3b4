// ImageView: a view that shows one image, scaled down (never up) to fit, centred, keeping its
// proportions. Views that show artwork derive from it.
#pragma once

#include <QImage>
#include <QWidget>

class ImageView : public QWidget
{
    Q_OBJECT

  public:
    explicit ImageView(QWidget* parent = nullptr);

    // A null image empties the view.
    virtual void setImage(const QImage& image);
    QImage image() const { return image_; }
    bool hasImage() const { return !image_.isNull(); }

    QSize sizeHint() const override;

  signals:
    void imageChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
};
