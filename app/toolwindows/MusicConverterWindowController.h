// MusicConverterWindowController: the window of the Music Converter. The user names a source and a
// destination folder, the output format, whether converted files that exist may be overwritten,
// whether the tags are copied into the converted files and whether those are listed in a results
// window.
//
// The set-up check replaces the frame's: the source, then the destination, must name an existing
// item (file or folder); the first that does not turns red and nothing is logged.
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"
#include "app/tools/AudioConverter.h"
#include "desktop/Categories.h"
#include "engine/MediaFileToolPreferences.h"
#include "utility/plat/Status.h"

#include <memory>

class DragAndDropBox;
class MediaFileToolMusicConverterPrefs;
class QComboBox;
class QLineEdit;

namespace Ui
{
class MusicConverterWindowController;
}

// The output file types by format pop-up tag, shared with the converter's preference editor:
// 0 'AIFF', 1 'VfW ', 2 'MooV', 3 'ULAW', 4 'WAVE', 5 'mpg4'.
inline constexpr OSType kMusicConverterFileTypesByTag[] = {kAudioConverterTypeAIFF,  kAudioConverterTypeAVI,
                                                           kAudioConverterTypeMovie, kAudioConverterTypeULAW,
                                                           kAudioConverterTypeWAVE,  kAudioConverterTypeMPEG4};
// The type of a tag; any tag outside the table gives 'AIFF'.
OSType MusicConverterFileTypeForTag(int tag);
// The tag (and item index) of a type; 0 ('AIFF') for any type outside the table.
int MusicConverterTagForFileType(OSType type);
// Gives the format pop-up's items their tags, in the order of the table.
void TagMusicConverterFormatItems(QComboBox* popUp);

// The converter's settings of a form with its destination, format and option controls (the
// window's and the tool chain editor's); the source is the caller's.
template <class Form> void FillMusicConverterPreferences(const Form& ui, MediaFileToolPreferences& prefs)
{
    prefs.setOutputFolderPath(ui.textFieldDestinationFolderPath->text());
    prefs.setShowResultsInWindow(ui.checkboxShowResultsInWindow->isChecked());
    prefs.setOptions(0);
    prefs.setOutputFileType(
        MusicConverterFileTypeForTag(NSPopUpButtonExtensions::tagOfSelectedItem(ui.popUpButtonFileFormat)));
    prefs.setCopyMetaDataIntoExportedFile(ui.checkBoxRetainMetaData->checkState() != Qt::Unchecked);
    prefs.setOverwriteExisting(ui.checkBoxOverwriteExistingFiles->checkState() != Qt::Unchecked);
}

class MusicConverterWindowController : public ToolWindowFrame
{
  public:
    static std::shared_ptr<MusicConverterWindowController> make();
    ~MusicConverterWindowController() override;

    QString className() const override { return QStringLiteral("MusicConverterWindowController"); }
    QString windowNibName() const override { return QStringLiteral("MusicConverterWindowController"); }
    bool toolSupportsSavingAsPreferenceObject() const override { return true; }

    bool isToolSetupValid() override;
    // An existing folder goes to the destination drop box; anything else changes nothing.
    void setDestinationFolder(const QString& path);
    // Asks for one folder (starting at the destination field's path); a chosen one goes to
    // setDestinationFolder, a cancel changes nothing.
    void changeDestinationFolderButtonClicked();
    // The settings of the controls, in the order the tool reads them.
    std::shared_ptr<MediaFileToolMusicConverterPrefs> getPrefObjectForControls();

    QLineEdit* destinationField() const;
    DragAndDropBox* destinationDropBox() const;

  protected:
    MusicConverterWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool resultsWindowWanted() const override;
    QString resultsWindowTitle() const override;
    std::shared_ptr<MediaFileTool> makeTool() override;
    void operationDidEnd(MediaFileToolSheetWindowController* sheet) override;

  private:
    std::unique_ptr<Ui::MusicConverterWindowController> _ui;
};
