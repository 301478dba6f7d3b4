// The File Renamer's window: a source folder, a naming expression (typed, chosen among the named
// file-naming expressions or composed in the expression designer) with a live sample of the name
// it gives, the handling of missing tag values and the name rules; a run renames the files with
// the Renamer tool and lists the new paths in a results window when asked.
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"

#include <QPointer>

#include <memory>

namespace Ui
{
class FileRenamerWindowController;
}

class ExpressionDesignerWindowController;
class MediaFileToolPreferences;

class FileRenamerWindowController : public ToolWindowFrame
{
  public:
    static std::shared_ptr<FileRenamerWindowController> make();
    ~FileRenamerWindowController() override;
    QString className() const override { return QStringLiteral("FileRenamerWindowController"); }
    QString windowNibName() const override { return QStringLiteral("FileRenamerWindowController"); }
    bool toolSupportsSavingAsPreferenceObject() const override { return true; }

    // Opens the expression designer as a sheet, restricted to file naming, with the expression
    // and the smart-handling state of this window.
    void expressionDesignerButtonClicked();
    // The designer's end: its smart-handling state comes back (OK or Cancel); an expression (OK)
    // replaces the naming expression; the sample follows.
    void expressionDesignerDone(ExpressionDesignerWindowController* designer, const QString& expression);
    // A named expression was chosen (its expression already in the expression field).
    void menuItemSelected(const QString& title, const QVariantMap& record);
    // The missing-data matrix and text are usable only while smart handling is off.
    void smartMissingItemHandlingClicked();
    // The renamer's settings from the controls.
    std::shared_ptr<MediaFileToolPreferences> getPrefObjectForControls() const;
    // The naming expression applied to the example tags; an expression that gives no sample
    // leaves the last one, in red.
    void updateSampleTextField();

    // The designer while its sheet is up, else null.
    ExpressionDesignerWindowController* expressionDesigner() const { return _designer.get(); }

  protected:
    FileRenamerWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool resultsWindowWanted() const override;
    QString resultsWindowTitle() const override;
    std::shared_ptr<MediaFileTool> makeTool() override;

  private:
    std::unique_ptr<Ui::FileRenamerWindowController> _ui;
    std::shared_ptr<ExpressionDesignerWindowController> _designer;
};
