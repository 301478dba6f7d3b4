// The Data Remover window: up to three fields chosen in pop-ups, each with its own remove box, and
// optionally one ID3v2 frame by its four-character ID are deleted from every file below the
// source folder, the first instance or every one, optionally writing new ID3 tag versions.
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"

#include "tags/MediaFile.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class MediaFileToolDataRemover;
class MediaFileToolPreferences;

namespace Ui
{
class DataRemoverWindowController;
}

// The fields the three pop-ups offer: title and data ID (the item's data).
struct DataRemoverFieldItem
{
    const char* title;
    MediaFileDataID dataID;
};
extern const std::array<DataRemoverFieldItem, 23> kDataRemoverFieldItems;

// The first four bytes of the text's UTF-8 as a big-endian number, short texts padded with zero
// bytes ("TIT2" 0x54495432, "TT2" 0x54543200, "" 0).
uint32_t FrameCodeFromText(const QString& text);

class DataRemoverWindowController : public ToolWindowFrame
{
  public:
    static std::shared_ptr<DataRemoverWindowController> make();
    ~DataRemoverWindowController() override;
    QString className() const override { return QStringLiteral("DataRemoverWindowController"); }
    QString windowNibName() const override { return QStringLiteral("DataRemoverWindowController"); }

    // Sets the tool's lists and switches from the controls (nothing for null).
    void prepToolWithItemsToRemove(MediaFileToolDataRemover* tool);
    // A preferences object with the source path and no options.
    std::shared_ptr<MediaFileToolPreferences> getPrefObjectForControls() const;
    void adjustUIForProcessingStop(bool stopped);
    // Always true: the start does not test the source path.
    bool isToolSetupValid() override;
    bool toolSupportsSavingAsPreferenceObject() const override { return true; }

    Ui::DataRemoverWindowController* ui() const { return _ui.get(); }

  protected:
    DataRemoverWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool resultsWindowWanted() const override;
    QString resultsWindowTitle() const override;
    std::shared_ptr<MediaFileTool> makeTool() override;
    void operationDidEnd(MediaFileToolSheetWindowController* sheet) override;

  private:
    std::unique_ptr<Ui::DataRemoverWindowController> _ui;
};
