// The Organizer's window: a source folder and a destination folder (each with favourites), five
// folder levels, the folder names for missing tag values, the file handling and the name rules.
// A run files the source's audio files into the hierarchy below the destination with the
// Organizer tool; it lists nothing in a results window. Before it starts, a missing source or
// destination folder is refused: the field turns red, the event log gets one entry and no run starts.
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"

#include <memory>

namespace Ui
{
class OrganizerWindowController;
}

class MediaFileToolOrganizer;

inline constexpr char kOrganizerSourceFavoritesKey[] = "PathFavorites_Organizer_SourcePath";
inline constexpr char kOrganizerOutputFavoritesKey[] = "PathFavorites_Organizer_OutputPath";

class OrganizerWindowController : public ToolWindowFrame
{
  public:
    static std::shared_ptr<OrganizerWindowController> make();
    ~OrganizerWindowController() override;
    QString className() const override { return QStringLiteral("OrganizerWindowController"); }
    QString windowNibName() const override { return QStringLiteral("OrganizerWindowController"); }
    bool toolSupportsSavingAsPreferenceObject() const override { return true; }

    // An existing folder becomes the source (drop box: field, default, notification); anything
    // else beeps and shows the bad-path text in the source field.
    void setSourceFolder(const QString& path) override;
    // Asks for the destination folder; a chosen one goes into the destination field unchecked.
    void changeOutputFolderButtonClicked();
    // The start of a run: the set-up check, the length check, the tool, the favourites, the
    // progress sheet.
    void processButtonClicked() override;
    // The source exists and the destination is an existing folder; each missing one is shown red
    // and logged once.
    bool isToolSetupValid() override;
    void adjustUIForProcessingStop();

    // The Organizer tool of the current settings (options, factory values and setters); null
    // when the source cannot be added.
    std::shared_ptr<MediaFileToolOrganizer> makeOrganizer();

  protected:
    OrganizerWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    void operationDidEnd(MediaFileToolSheetWindowController* sheet) override;

  private:
    std::unique_ptr<Ui::OrganizerWindowController> _ui;
};
