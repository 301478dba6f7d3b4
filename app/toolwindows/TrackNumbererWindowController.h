// TrackNumbererWindowController: the window of the Track Numberer. The user picks a source folder,
// the numbering (row 0 creation date, 1 file name, 2 add the offset), whether only missing values
// are filled in, and whether MP3 tags are written with the ID3 versions of the two pop-ups.
//
// The settings go straight to the tool's factory; a run starts without a set-up check (a source
// the tool cannot take gives "kFileProcessingFailedKey"), and the results window is shown at the
// end only while the show-results box is on.
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"

#include <cstdint>
#include <memory>

class MediaFileToolTrackNumberer;
class QButtonGroup;
class QCheckBox;

namespace Ui
{
class TrackNumbererWindowController;
}

class TrackNumbererWindowController : public ToolWindowFrame
{
  public:
    static std::shared_ptr<TrackNumbererWindowController> make();
    ~TrackNumbererWindowController() override;

    QString className() const override { return QStringLiteral("TrackNumbererWindowController"); }
    QString windowNibName() const override { return QStringLiteral("TrackNumbererWindowController"); }

    // The option word handed to the tool: the ID3 pop-ups' bits over kMediaFileUpdateRemoveUnwritten,
    // plus kMediaFileUpdateKeepDates when file dates are to be kept.
    uint32_t mp3TagOption() const;
    // The tool the controls describe, with no delegate; null when the source cannot be added.
    std::shared_ptr<MediaFileTool> makeTool() override;
    void processButtonClicked() override;

    QButtonGroup* processingTypeMatrix() const;

  protected:
    TrackNumbererWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    // The standard end, the results window shown only while the show-results box is on.
    void operationDidEnd(MediaFileToolSheetWindowController* sheet) override;

  private:
    std::unique_ptr<Ui::TrackNumbererWindowController> _ui;
};
