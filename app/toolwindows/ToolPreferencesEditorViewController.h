// ToolPreferencesEditorViewController: the base of the tools' settings editors. An editor owns
// one view (currentToolView), made from the Designer form named by nibName, whose controls show a
// MediaFileToolPreferences (loadMediaFileToolPreferencesIntoUI) and build a new one from what the
// user set (getMediaFileToolPreferencesObjectForUI). ToolEditorContainerWindowController hosts
// the view in a dialog.
//
// A subclass answers nibName, toolIconName and toolName, the sizes and the two settings calls,
// and makes its view in makeView (the form set up on a new widget). The base's answers write
// "<call> not implemented" to the system log and give empty names, no settings and zero sizes.
//
// The view is the editor's until a container takes it into its window; an editor deleted before
// that deletes the view with it. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class MediaFileToolPreferences;

class ToolPreferencesEditorViewController : public QObject
{
  public:
    static std::shared_ptr<ToolPreferencesEditorViewController> make();
    ~ToolPreferencesEditorViewController() override;
    virtual QString className() const { return QStringLiteral("ToolPreferencesEditorViewController"); }

    // The editor's view; null until loadNib made it.
    QWidget* view() const { return _currentToolView; }
    // A control of the view by object name (the outlet's name without its leading underscore);
    // null when the view has none of that name and type.
    template <class T> T* outlet(const char* name) const
    {
        return _currentToolView ? _currentToolView->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    // Makes the view from the editor's form and runs awakeFromNib; false (and no view) when the
    // editor has no form. Nothing when the view exists already.
    bool loadNib();

    void setPreferences(const std::shared_ptr<MediaFileToolPreferences>& preferences);
    std::shared_ptr<MediaFileToolPreferences> preferences();

    virtual QString nibName() const;
    virtual QString toolIconName() const;
    virtual QString toolName() const;
    // Whether the controls form a usable setting.
    virtual bool isToolSetupValid() { return true; }
    virtual void loadMediaFileToolPreferencesIntoUI(const std::shared_ptr<MediaFileToolPreferences>& preferences);
    // A new settings object built from the controls.
    virtual std::shared_ptr<MediaFileToolPreferences> getMediaFileToolPreferencesObjectForUI();
    // Whether the container may be resized.
    virtual bool allowResize() const { return false; }
    // A maximum of width 0 keeps the container at the size the editor gives it.
    virtual QSize getFullViewMaximumSize() const;
    virtual QSize getFullViewMinimumSize() const;
    // The size of the view (zero without one).
    QSize getDefaultSize() const;

  protected:
    ToolPreferencesEditorViewController();
    // The view with the editor's form set up on it (outlets kept by the subclass); the base has
    // no form and gives null.
    virtual QWidget* makeView() { return nullptr; }
    // makeView of an editor built from a Designer form: a new widget with the form set up on it.
    template <class Form> static QWidget* makeFormView(std::unique_ptr<Form>& form)
    {
        auto* view = new QWidget;
        form = std::make_unique<Form>();
        form->setupUi(view);
        return view;
    }
    // After the view is made: the subclass sets up its controls.
    virtual void awakeFromNib() {}
    // The current size of the view, which the editors give as their fixed sizes.
    QSize viewSize() const { return getDefaultSize(); }

  private:
    QPointer<QWidget> _currentToolView;
};
