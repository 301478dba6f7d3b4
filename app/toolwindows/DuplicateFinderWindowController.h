// DuplicateFinderWindowController: the window of the Duplicate Finder. The user picks a source
// folder and the fields that make up each file's description; a run lists the files whose
// descriptions are equal, group by group, in the results window once the search has ended.
//
// The options go straight to the tool's factory (no preferences object), the tool is made without
// a set-up check (a source it cannot take gives "kFileProcessingFailedKey"), and the progress sheet
// adds no file to the results window while the list is built: the list comes from the tool at the
// end of the run.
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"

#include <cstdint>
#include <memory>

class QCheckBox;

namespace Ui
{
class DuplicateFinderWindowController;
}

class DuplicateFinderWindowController : public ToolWindowFrame
{
  public:
    static std::shared_ptr<DuplicateFinderWindowController> make();
    ~DuplicateFinderWindowController() override;

    QString className() const override { return QStringLiteral("DuplicateFinderWindowController"); }
    QString windowNibName() const override { return QStringLiteral("DuplicateFinderWindowController"); }

    // The tool's option word: the bit of every check box that is on.
    uint32_t options() const;
    void processButtonClicked() override;

    // A check box by its outlet name ("checkboxArtist", ...); null for other names.
    QCheckBox* checkBox(const char* name) const;

  protected:
    DuplicateFinderWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    // The duplicates listed and counted, or the completion line when there are none.
    void operationDidEnd(MediaFileToolSheetWindowController* sheet) override;

  private:
    std::unique_ptr<Ui::DuplicateFinderWindowController> _ui;
};
