// A disclosure triangle: pressed while the mouse is down over it; released inside, it flips
// and runs its action; released outside, nothing happens.
#pragma once

#include <QWidget>

#include <functional>

class DisclosureTriangle : public QWidget
{
    Q_OBJECT
  public:
    explicit DisclosureTriangle(QWidget* parent = nullptr);

    bool disclosed() const { return disclosed_; }
    bool highlighted() const { return highlighted_; }
    // Flips without running the action.
    void toggle();
    void setAction(std::function<void(DisclosureTriangle*)> action) { action_ = std::move(action); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool highlighted_ = false;
    bool disclosed_ = false;
    std::function<void(DisclosureTriangle*)> action_;
};
