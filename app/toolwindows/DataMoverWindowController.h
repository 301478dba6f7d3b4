// DataMoverWindowController: the window of the Data Mover. The user names a source folder, types or
// designs a naming expression, picks the field it sets and optionally a field that takes the old
// value, the leading-zero style, the removal of leading articles and overwriting, and watches a
// sample of the expression expanded with the built-in example tags.
//
// The destination and swap pop-ups carry data IDs as their item tags (0 in the swap pop-up: no
// swap). The window gives the tool no missing-data text, so a file that lacks a field the
// expression uses fails and keeps its tags.
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"

#include <memory>

class QLineEdit;

namespace Ui
{
class DataMoverWindowController;
}

class DataMoverWindowController : public ToolWindowFrame
{
  public:
    static std::shared_ptr<DataMoverWindowController> make();
    ~DataMoverWindowController() override;

    QString className() const override { return QStringLiteral("DataMoverWindowController"); }
    QString windowNibName() const override { return QStringLiteral("DataMoverWindowController"); }
    bool toolSupportsSavingAsPreferenceObject() const override { return true; }

    // Opens the expression designer (catalogue-line codes) as a sheet on the expression; OK puts
    // the designed expression into the field.
    void expressionDesignerButtonClicked();
    void expressionDesignerDone(const QString& expression);
    // The sample of `expression` with the leading-zero and article choices: black on success; an
    // expression that does not expand leaves the last sample, in red. Nothing for an empty one.
    void updateSampleTextField(const QString& expression);
    // The tool the controls describe, with no delegate; null when the source cannot be added.
    std::shared_ptr<MediaFileTool> makeTool() override;

    QLineEdit* expressionField() const;
    QLineEdit* sampleField() const;

  protected:
    DataMoverWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool resultsWindowWanted() const override;
    QString resultsWindowTitle() const override;

  private:
    std::unique_ptr<Ui::DataMoverWindowController> _ui;
};
