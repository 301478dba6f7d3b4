// The Folders and Icons tool's settings editor for the tool chain: the artwork and icon options of
// the Artwork, Icons and Folders window, with the same enabling rules (the chain supplies the
// source). Its container cannot be resized.
#pragma once

#include "app/toolwindows/ToolPreferencesEditorViewController.h"

namespace Ui
{
class ArtworkIconsAndMorePreferencesEditorViewController;
}

class ArtworkIconsAndMorePreferencesEditorViewController : public ToolPreferencesEditorViewController
{
  public:
    static std::shared_ptr<ArtworkIconsAndMorePreferencesEditorViewController> make();
    ~ArtworkIconsAndMorePreferencesEditorViewController() override;
    QString className() const override { return QStringLiteral("ArtworkIconsAndMorePreferencesEditorViewController"); }

    QString nibName() const override { return QStringLiteral("ArtworkIconsAndMorePreferencesEditorViewController"); }
    QString toolIconName() const override { return QStringLiteral("64x64_Blue_ArtworkIconsFolders"); }
    QString toolName() const override { return QStringLiteral("MediaFileToolFoldersAndIcons"); }
    bool allowResize() const override { return false; }
    QSize getFullViewMaximumSize() const override { return QSize(0, 0); }
    QSize getFullViewMinimumSize() const override { return viewSize(); }
    bool isToolSetupValid() override { return true; }
    // Folder action 1 selects remove; 2, 3 and 4 the icon sources 0, 1 and 2 (the handling
    // pop-up keeps its item); image action 1 selects remove, any other add.
    void loadMediaFileToolPreferencesIntoUI(const std::shared_ptr<MediaFileToolPreferences>& preferences) override;
    // The general defaults with the options of the controls.
    std::shared_ptr<MediaFileToolPreferences> getMediaFileToolPreferencesObjectForUI() override;

    void enableAndDisableControlsAsConfigured();

  protected:
    ArtworkIconsAndMorePreferencesEditorViewController();
    QWidget* makeView() override;
    void awakeFromNib() override;

  private:
    std::unique_ptr<Ui::ArtworkIconsAndMorePreferencesEditorViewController> _ui;
};
