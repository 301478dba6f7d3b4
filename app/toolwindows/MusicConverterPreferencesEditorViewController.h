// The Music Converter's settings editor for the tool chain: the destination folder, the output
// format and the three option boxes of the Music Converter window (the chain supplies the source).
// It builds plain MediaFileToolPreferences, which the converter takes like its own settings.
#pragma once

#include "app/toolwindows/ToolPreferencesEditorViewController.h"

namespace Ui
{
class MusicConverterPreferencesEditorViewController;
}

class MusicConverterPreferencesEditorViewController : public ToolPreferencesEditorViewController
{
  public:
    static std::shared_ptr<MusicConverterPreferencesEditorViewController> make();
    ~MusicConverterPreferencesEditorViewController() override;
    QString className() const override { return QStringLiteral("MusicConverterPreferencesEditorViewController"); }

    QString nibName() const override { return QStringLiteral("MusicConverterPreferencesEditorViewController"); }
    QString toolIconName() const override { return QStringLiteral("Icon_Plug"); }
    QString toolName() const override { return QStringLiteral("MediaFileToolMusicConverter"); }
    bool allowResize() const override { return false; }
    QSize getFullViewMaximumSize() const override { return QSize(1000, viewSize().height()); }
    QSize getFullViewMinimumSize() const override { return viewSize(); }
    // The destination is not checked.
    bool isToolSetupValid() override { return true; }
    void loadMediaFileToolPreferencesIntoUI(const std::shared_ptr<MediaFileToolPreferences>& preferences) override;
    std::shared_ptr<MediaFileToolPreferences> getMediaFileToolPreferencesObjectForUI() override;

    // Nothing depends on another control here.
    void enableAndDisableControlsAsConfigured() {}
    // Asks for the destination folder; a chosen one goes to the destination field.
    void changeOutputDirectoryButtonClicked();


  protected:
    MusicConverterPreferencesEditorViewController();
    QWidget* makeView() override;
    void awakeFromNib() override;

  private:
    std::unique_ptr<Ui::MusicConverterPreferencesEditorViewController> _ui;
};
