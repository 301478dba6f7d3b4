// The scroll area around a window's long form. It asks for the whole form, in height too, so that
// on a screen with the room the window shows all of it and cannot be made smaller than it, as
// without the area; where the screen is too low for the window, the placement of the window
// (MoveWindowOntoScreen) gives the area a height limit (fitFormsOfWindowIntoRoom), and the form
// then scrolls up and down within that height, with the vertical scroll bar beside it in the
// width the area asks for. It has no frame and resizes the form to its width.
#pragma once

#include <QScrollArea>

class FormScrollArea : public QScrollArea
{
    Q_OBJECT
  public:
    explicit FormScrollArea(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The most height the area asks for at least: none (-1, the whole form) unless a placement
    // set one. A limit is never below a scroll area's least height.
    int heightLimit() const { return _heightLimit; }
    void setHeightLimit(int height);

    // Gives the form scroll areas of the window height limits, in their order, so that the
    // window's least size fits `room` in height, as far as they can give up height; where it fits
    // already, they ask for their whole forms. An invalid room gives them their whole forms.
    static void fitFormsOfWindowIntoRoom(QWidget* window, const QSize& room);

  protected:
    // A change of the form's layout is a change of this area's hints.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // uic gives the form its texts after setting it into the area, which measures it then: its
    // combo boxes would keep the least size of items without texts. They measure again, once,
    // before the window is placed or shown.
    void measureFormAgain();
    // The form's least size, with the area's frame.
    QSize formLeastSize() const;
    // The least height of a scroll area (or the form's, when that is less).
    int leastHeight() const;

    int _heightLimit = -1;
    bool _measuredAgain = false;
};
