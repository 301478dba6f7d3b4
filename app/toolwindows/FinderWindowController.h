// The Finder's window: a source folder (or file) and the tests a file must pass (tag values, ID3
// tag versions, file type, bit rate, sample rate, channels, cover art), every test switched on by
// its own check box. A run lists the files found in a results window; files that fail the tests
// are passed over, not counted as errors.
//
// Unlike the other tool windows its source drop box neither tells nor follows the others, and the
// encoder test starts afresh each time the window opens (it is not kept).
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"
// The frame's outlet accessors need the full types.
#include "desktop/DragAndDropBox.h"

#include <QLabel>
#include <QLineEdit>

namespace Ui
{
class FinderWindowController;
}
class MediaFileToolFinder;

class FinderWindowController : public ToolWindowFrame
{
  public:
    static std::shared_ptr<FinderWindowController> make();
    ~FinderWindowController() override;
    QString className() const override { return QStringLiteral("FinderWindowController"); }
    QString windowNibName() const override { return QStringLiteral("FinderWindowController"); }

    // Enables the bit-rate field and its label unless the comparison is "variable" or "constant".
    void bitRatePopupChanged();
    // The source must exist (file or folder); no event-log entry.
    bool isToolSetupValid() override;
    // Gives the tool the tag values whose check boxes are on; nothing for a null tool.
    void prepToolWithItemsToFind(MediaFileToolFinder* tool) const;
    // Gives the tool the search type and the fixed tests of the controls.
    void configureTool(MediaFileToolFinder* tool) const;
    void adjustUIForProcessingStop(bool stopped);

  protected:
    FinderWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool resultsWindowWanted() const override { return true; }
    QString resultsWindowTitle() const override;
    std::shared_ptr<MediaFileTool> makeTool() override;
    void operationDidEnd(MediaFileToolSheetWindowController* sheet) override;

  private:
    std::unique_ptr<Ui::FinderWindowController> _ui;
};
