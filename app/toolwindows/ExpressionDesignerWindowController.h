// The expression designer: a sheet in which the user composes a %-code expression by typing or
// with one button per code (each QPushButton of groupBoxButtons inserts its dynamic property
// "alternateTitle" in place of the selection), sees it applied to example tags, and saves it
// under a name or deletes saved ones.
//
// Use:
//   auto designer = ExpressionDesignerWindowController::make();
//   designer->disableItemsForToolType(ExpressionDesignerWindowController::kToolTypeFileNaming);
//   designer->beginSheetModalForWindow(window(), field->text(), this,
//       [](ExpressionDesignerWindowController* d, const QString& expression) { ... });
// The end function gets the expression on OK and a null string on Cancel; the designer's
// controls can still be read there.
#pragma once

#include "app/toolwindows/SavedExpressionSheet.h"

#include <QCheckBox>
#include <QGroupBox>

#include <functional>

namespace Ui
{
class ExpressionDesigner;
}

class ExpressionDesignerWindowController : public SavedExpressionSheet
{
  public:
    using DidEndFunction = std::function<void(ExpressionDesignerWindowController* designer, const QString& expression)>;
    enum : unsigned
    {
        kToolTypeFileNaming = 1,
        kToolTypeCatalogLines = 2,
    };

    static std::shared_ptr<ExpressionDesignerWindowController> make();
    ~ExpressionDesignerWindowController() override;
    QString className() const override { return QStringLiteral("ExpressionDesignerWindowController"); }
    QString windowNibName() const override { return QStringLiteral("ExpressionDesigner"); }

    // Nothing without a parent window. `delegate` must still exist for the end function to run.
    void beginSheetModalForWindow(QWidget* parent, const QString& startingExpression, QObject* delegate,
                                  DidEndFunction didEndSelector);
    void buttonOKClicked();
    void buttonCancelClicked();
    // Inserts the button's code (a button without one: a warning in the event log), then
    // recomputes the sample.
    void expressionItemButtonClicked(QPushButton* button);
    // File naming: the tab, line-end, "%p" and "%f" codes disabled, the naming expressions listed;
    // catalogue lines: every code enabled, the catalogue expressions listed.
    void disableItemsForToolType(unsigned type);
    void enableAllItems();
    // Shows the expression applied to the example tags (red, text kept, when it does not parse).
    void updateSampleTextField(const QString& expression);

    QLineEdit* expressionField() const;
    QLineEdit* sampleField() const;
    QCheckBox* smartMissingItemHandlingCheckBox() const;
    // The code buttons (exactly QPushButtons of the code box).
    QList<QPushButton*> codeButtons() const;

  protected:
    ExpressionDesignerWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    void addUserExpression(const QString& name) override;

  private:
    void end(const QString& expression);

    std::unique_ptr<Ui::ExpressionDesigner> _ui;
    QPointer<QObject> _modalDelegate;
    DidEndFunction _didEndSelector;
};
