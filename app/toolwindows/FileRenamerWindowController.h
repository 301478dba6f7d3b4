// The File Renamer's window: a source folder, a naming expression (typed, chosen among the named
// file-naming expressions or composed in the expression designer) with a live sample of the name
// it gives, the handling of missing tag values and the name rules; a run renames the files with
// the Renamer tool and lists the new paths in a results window when asked.
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace Ui
{
class FileRenamerWindowController;
}

class ExpressionDesignerWindowController;
class MediaFileToolPreferences;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The renamer's controls, which the window and the tool chain's settings editor both have.
struct RenamerControls {
    QComboBox* extensionHandling = nullptr;
    QCheckBox* convertWhitespaceToUnderscores = nullptr;
    QCheckBox* removeArticles = nullptr;
    QCheckBox* renameAliasesAndSymlinks = nullptr;
    QCheckBox* onlyProcessAudioFiles = nullptr;
    QLineEdit* missingData = nullptr;
    QLineEdit* expression = nullptr;
    QCheckBox* smartMissingItemHandling = nullptr;
    QLineEdit* sampleText = nullptr;
    QLineEdit* stripCharacters = nullptr;
    QLineEdit* maxCharacters = nullptr;
    QCheckBox* stripCharactersBox = nullptr;
    QComboBox* filenameCompatibility = nullptr;
    QComboBox* leadingZeros = nullptr;
    QButtonGroup* missingExpressionDataDisposition = nullptr;
    QCheckBox* renameParentFolder = nullptr;
    QLineEdit* parentFolderExpression = nullptr;
};

// The renamer's settings from its controls (no source): the option bits, names rules and
// expressions; row 1 of the missing-data matrix gives its text (an empty one too), the other rows
// none.
std::shared_ptr<MediaFileToolPreferences> RenamerPreferencesFromControls(const RenamerControls& controls);
// The missing-data matrix and text are usable only while smart handling is off.
void EnableRenamerMissingDataControls(const RenamerControls& controls);
// The naming expression applied to the example tags; an expression that gives no sample leaves
// the last one, in red.
void ShowRenamerSample(const RenamerControls& controls);
// Every control that goes into the settings calls `changed` when it changes; the smart-handling
// box also enables the missing-data controls.
void ConnectRenamerControls(const RenamerControls& controls, QObject* context, const std::function<void()>& changed);
// The expression designer as a sheet on `window`, restricted to file naming, with the controls'
// expression and smart-handling state; `done` ends it.
std::shared_ptr<ExpressionDesignerWindowController> BeginRenamerExpressionDesigner(
    const RenamerControls& controls, QWidget* window, QObject* delegate,
    std::function<void(ExpressionDesignerWindowController* designer, const QString& expression)> done);
// The designer's end: its smart-handling state comes back (OK or Cancel) and an expression (OK)
// replaces the naming expression.
void TakeRenamerExpressionDesignerResult(const RenamerControls& controls,
                                         ExpressionDesignerWindowController* designer, const QString& expression);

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
    RenamerControls controls() const;

    std::unique_ptr<Ui::FileRenamerWindowController> _ui;
    std::shared_ptr<ExpressionDesignerWindowController> _designer;
};
