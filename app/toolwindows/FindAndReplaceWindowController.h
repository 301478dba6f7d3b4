// FindAndReplaceWindowController: the window of Find and Replace. The user enters the find and
// replace texts, chooses whether text fields, number fields or both are searched and whether case
// is ignored, and starts the run; every run lists the changed files in a results window.
//
// The set-up check is the frame's without the event-log entry: a missing source only turns red.
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"

#include <memory>

class MediaFileToolPreferences;
class QCheckBox;

namespace Ui
{
class FindAndReplaceWindowController;
}

class FindAndReplaceWindowController : public ToolWindowFrame
{
  public:
    static std::shared_ptr<FindAndReplaceWindowController> make();
    ~FindAndReplaceWindowController() override;

    QString className() const override { return QStringLiteral("FindAndReplaceWindowController"); }
    QString windowNibName() const override { return QStringLiteral("FindAndReplaceWindowController"); }
    bool toolSupportsSavingAsPreferenceObject() const override { return true; }

    // Black text and an empty status line; an existing file or folder passes, anything else turns
    // the source red. Nothing is logged.
    bool isToolSetupValid() override;
    // The settings of the controls: source, options 0, the two search boxes, ignore case, and
    // the find and replace texts (empty texts stay empty).
    std::shared_ptr<MediaFileToolPreferences> getPrefObjectForControls();
    void processButtonClicked() override;

  protected:
    FindAndReplaceWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    void operationDidEnd(MediaFileToolSheetWindowController* sheet) override;

  private:
    std::unique_ptr<Ui::FindAndReplaceWindowController> _ui;
};
