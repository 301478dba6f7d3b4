// The Renamer's settings editor for the tool chain: the File Renamer window's naming controls
// (without the source, which the chain supplies) and the show-results box, with the live sample.
#pragma once

#include "app/toolwindows/FileRenamerWindowController.h"
#include "app/toolwindows/ToolPreferencesEditorViewController.h"

namespace Ui
{
class FileRenamerPreferencesViewController;
}

class ExpressionDesignerWindowController;

class FileRenamerPreferencesViewController : public ToolPreferencesEditorViewController
{
  public:
    static std::shared_ptr<FileRenamerPreferencesViewController> make();
    ~FileRenamerPreferencesViewController() override;
    QString className() const override { return QStringLiteral("FileRenamerPreferencesViewController"); }

    QString nibName() const override { return QStringLiteral("FileRenamerPreferencesViewController"); }
    QString toolIconName() const override { return QStringLiteral("Icon_Renamer"); }
    QString toolName() const override { return QStringLiteral("MediaFileToolRenamer"); }
    bool allowResize() const override { return true; }
    QSize getFullViewMaximumSize() const override { return viewSize(); }
    QSize getFullViewMinimumSize() const override { return viewSize(); }
    bool isToolSetupValid() override { return true; }
    void loadMediaFileToolPreferencesIntoUI(const std::shared_ptr<MediaFileToolPreferences>& preferences) override;
    // The Renamer's settings as the window builds them, without a source, with the show-results
    // box, and a missing-data text only from row 1 with a text.
    std::shared_ptr<MediaFileToolPreferences> getMediaFileToolPreferencesObjectForUI() override;

    void expressionDesignerButtonClicked();
    void expressionDesignerDone(ExpressionDesignerWindowController* designer, const QString& expression);
    // A named expression was chosen: it goes to the expression field and the pop-up returns to
    // its first item.
    void expressionSampleChanged();
    void smartMissingItemHandlingClicked();
    void updateSampleTextField();

    RenamerControls controls() const;
    ExpressionDesignerWindowController* expressionDesigner() const { return _designer.get(); }

  protected:
    FileRenamerPreferencesViewController();
    QWidget* makeView() override;
    void awakeFromNib() override;

  private:
    std::unique_ptr<Ui::FileRenamerPreferencesViewController> _ui;
    std::shared_ptr<ExpressionDesignerWindowController> _designer;
};
