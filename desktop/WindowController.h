// The controller of one window: the desktop programs' form of a window controller. A subclass
// names its layout (windowNibName, which is also the name its frame is saved under) and builds
// its window in makeWindow, as a rule from the Designer form of that name; loadWindow does that
// once and then runs awakeFromNib. The controller watches its window's close: windowShouldClose
// may refuse it, windowWillClose follows when the window really closes.
//
// A controller owns its window (deleted with the controller). Controllers are made through
// static factories returning std::shared_ptr, so that a window's closing can hand the last
// reference to the event loop (see KorvaneWindowController in the application).
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

class WindowController : public QObject, public std::enable_shared_from_this<WindowController>
{
  public:
    ~WindowController() override;
    virtual QString className() const { return QStringLiteral("WindowController"); }

    // The name of the window's layout, and of the frame the window saves.
    virtual QString windowNibName() const = 0;

    // The window, loaded on first use (loadWindow). Never null once loaded.
    QWidget* window();
    bool isWindowLoaded() const { return _window != nullptr; }
    // Builds the window (makeWindow), installs the close watch and calls awakeFromNib; nothing
    // when it is loaded already.
    void loadWindow();
    // Loads the window, shows it and brings it to the front; a window that was not visible is
    // first put inside the screen it opens on (PlaceWindowOnScreenForShowing). `sender` is the object that
    // asked (a menu item, another window), which the base does not use.
    virtual void showWindow(QObject* sender);
    // Closes the window as its close button does (windowShouldClose may refuse).
    bool close();
    // Centres the window on its screen (the primary screen while it has none).
    void center();

    // A child of the window by object name (the outlet's name without its leading underscore);
    // null when the window has none of that name and type.
    template <class T> T* outlet(const char* name) { return window()->findChild<T*>(QLatin1String(name)); }

    // The close hooks. windowShouldClose answers whether the window may close (yes unless a
    // subclass says otherwise); windowWillClose runs once the close is accepted, before the
    // window hides.
    virtual bool windowShouldClose() { return true; }
    virtual void windowWillClose() {}

  protected:
    WindowController();
    // Makes the (top-level) window; the base gives a plain empty widget.
    virtual QWidget* makeWindow();
    // After the window is made: subclasses find their outlets and load their values here.
    virtual void awakeFromNib() {}

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> _window;
};

// The user-default key a window's frame is saved under: "NSWindow Frame <name>".
QString WindowFrameDefaultsKey(const QString& name);
// Saves the window's frame (title bar included, y up, as "x y width height") under the name;
// nothing for an empty name.
void SaveWindowFrameUsingName(QWidget* window, const QString& name);
// Gives the window the frame saved under the name; false (window unchanged) when none is saved
// or the saved text is not a frame.
bool SetWindowFrameUsingName(QWidget* window, const QString& name);
