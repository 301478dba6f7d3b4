// The Catalog Creator's settings editor for the tool chain: the Catalog Creator window's output,
// format and option controls (the chain supplies the source), with the open-when-done and
// show-results choices kept in the settings. The same-folder box copies the source of the
// settings last loaded, when they had one.
#pragma once

#include "app/toolwindows/ToolPreferencesEditorViewController.h"

namespace Ui
{
class CatalogCreatorPreferencesEditorViewController;
}

class ExpressionDesignerWindowController;
class CatalogCreatorPreferencesEditorViewController : public ToolPreferencesEditorViewController
{
  public:
    static std::shared_ptr<CatalogCreatorPreferencesEditorViewController> make();
    ~CatalogCreatorPreferencesEditorViewController() override;
    QString className() const override { return QStringLiteral("CatalogCreatorPreferencesEditorViewController"); }

    QString nibName() const override { return QStringLiteral("CatalogCreatorPreferencesEditorViewController"); }
    QString toolIconName() const override { return QStringLiteral("Icon_Cataloger"); }
    QString toolName() const override { return QStringLiteral("MediaFileToolCatalogCreator"); }
    bool allowResize() const override { return false; }
    QSize getFullViewMaximumSize() const override { return QSize(1000, viewSize().height()); }
    QSize getFullViewMinimumSize() const override { return viewSize(); }
    // Whether the output field ("~" expanded) names an existing folder; red text when not.
    bool isToolSetupValid() override;
    void loadMediaFileToolPreferencesIntoUI(const std::shared_ptr<MediaFileToolPreferences>& preferences) override;
    std::shared_ptr<MediaFileToolPreferences> getMediaFileToolPreferencesObjectForUI() override;

    void useSameOutputFolderAsSourceButtonClicked();
    // Asks for the output folder; a chosen one goes to the output field and is checked.
    void changeOutputDirectoryButtonClicked();
    void expressionDesignerButtonClicked();
    void expressionDesignerDone(ExpressionDesignerWindowController* designer, const QString& expression);
    // Shows the column or the expression settings for the chosen format.
    void formatPopupChanged();

    QString cachedSourceFolder() const { return _cachedSourceFolderString; }

  protected:
    CatalogCreatorPreferencesEditorViewController();
    QWidget* makeView() override;
    void awakeFromNib() override;

  private:
    std::unique_ptr<Ui::CatalogCreatorPreferencesEditorViewController> _ui;
    std::shared_ptr<ExpressionDesignerWindowController> _designer;
    QString _cachedSourceFolderString;
};
