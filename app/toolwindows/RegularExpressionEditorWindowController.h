// The regular-expression editor: a sheet in which the user edits a search pattern and a replace
// template that turn a file name into tag values, sees what they give for a sample file name
// (remembered in the user default "_textFieldInput"), and saves pairs under a name or deletes
// saved ones.
//
// Use:
//   auto editor = RegularExpressionEditorWindowController::make();
//   editor->beginSheetModalForWindow(window(), search->text(), replace->text(), this,
//       [](RegularExpressionEditorWindowController* e, bool ok, const QString& search,
//          const QString& replace) { ... });
// On Cancel `ok` is false and both strings are null.
#pragma once

#include "app/toolwindows/SavedExpressionSheet.h"

#include <functional>

namespace Ui
{
class RegularExpressionEditorWindowController;
}

inline constexpr char kRegularExpressionSampleInputKey[] = "_textFieldInput";

class RegularExpressionEditorWindowController : public SavedExpressionSheet
{
  public:
    using DidEndFunction = std::function<void(RegularExpressionEditorWindowController* editor, bool ok,
                                              const QString& searchExpression, const QString& replaceExpression)>;

    static std::shared_ptr<RegularExpressionEditorWindowController> make();
    ~RegularExpressionEditorWindowController() override;
    QString className() const override { return QStringLiteral("RegularExpressionEditorWindowController"); }
    QString windowNibName() const override { return QStringLiteral("RegularExpressionEditorWindowController"); }

    // Nothing without a parent window; null strings leave their fields as they are.
    void beginSheetModalForWindow(QWidget* parent, const QString& searchExpression,
                                  const QString& replaceExpression, QObject* delegate, DidEndFunction didEnd);
    void buttonOKClicked();
    void buttonCancelClicked();
    // Shows what the pair gives for the sample name (the eight fields empty on any failure).
    void updateSampleTextField();

    QLineEdit* searchField() const;
    QLineEdit* replaceField() const;
    QLineEdit* inputField() const;
    // The output field of "Artist", "Album", "Title", "Composer", "Genre", "Year", "TrackNumber"
    // or "TotalTracks".
    QLineEdit* outputField(const QString& name) const;

  protected:
    RegularExpressionEditorWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    void addUserExpression(const QString& name) override;

  private:
    void end(bool ok);
    void clearOutputFields();

    std::unique_ptr<Ui::RegularExpressionEditorWindowController> _ui;
    QPointer<QObject> _modalDelegate;
    DidEndFunction _didEnd;
};
