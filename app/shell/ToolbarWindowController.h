// The floating tool bar: a small fixed-size tool window of launcher buttons in four shapes (0
// large buttons in a row, 1 large in a column, 2 small in a row, 3 small in a column). The zoom
// request (each shape's shape button, or a maximize request from the window manager) changes the
// shape instead of zooming; with Alt held down it switches between row and column. The shape and
// the frame are stored when the window closes ("lastToolbarOrientation", "lastToolbarFrameSize")
// and restored when it opens.
#pragma once

#include "app/shell/KorvaneWindowController.h"
#include "app/shell/ToolLauncher.h"

#include <QPointer>
#include <QRectF>

inline constexpr char kLastToolbarOrientationKey[] = "lastToolbarOrientation";
inline constexpr char kLastToolbarFrameSizeKey[] = "lastToolbarFrameSize";

class ToolbarWindowController : public KorvaneWindowController, public ToolLauncher
{
  public:
    static std::shared_ptr<ToolbarWindowController> make();
    QString className() const override { return QStringLiteral("ToolbarWindowController"); }
    QString windowNibName() const override { return QStringLiteral("Toolbar"); }
    bool wantsMenuBar() const override { return false; }

    // Changes the shape and answers false: the window itself is never zoomed.
    bool windowShouldZoom(const QRectF& toFrame);
    void setToolbarOrientation(unsigned orientation);
    unsigned currentOrientation() const { return _currentOrientation; }
    QWidget* currentView() const { return _currentView; }
    QWidget* viewBigWide() const { return _viewBigWide; }
    QWidget* viewSmallWide() const { return _viewSmallWide; }
    QWidget* viewBigTall() const { return _viewBigTall; }
    QWidget* viewSmallTall() const { return _viewSmallTall; }

    void windowWillClose() override;

  protected:
    ToolbarWindowController() = default;
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> _viewBigWide;
    QPointer<QWidget> _viewSmallWide;
    QPointer<QWidget> _viewBigTall;
    QPointer<QWidget> _viewSmallTall;
    QPointer<QWidget> _currentView;
    unsigned _currentOrientation = 0;
};
