// The Import/Export window: on its first tab ("1") tag data moves between the media files of a
// source folder and property lists (imported from the list beside each file or from one archive
// per folder, or exported); on its second tab ("2") a playlist of the folder's media files is
// written into the folder (simple or extended M3U, or PLS) with the path form, separator and
// prefix chosen. Two live samples show an extended M3U entry's name and a playlist path line.
//
// Before a run the source must exist, a property-list archive name must end in ".plist" and the
// chosen playlist needs a name; a refused field turns pale yellow and the status line says why.
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"
// The frame's outlet accessors need the full types.
#include "desktop/DragAndDropBox.h"

#include <QLabel>
#include <QLineEdit>

#include <QColor>

namespace Ui
{
class DataImportExportWindowController;
}

// The background of a field a run cannot go on with.
inline QColor RefusedFieldColor()
{
    return QColor::fromRgbF(1, 1, 0.5);
}

class DataImportExportWindowController : public ToolWindowFrame
{
  public:
    static std::shared_ptr<DataImportExportWindowController> make();
    ~DataImportExportWindowController() override;
    QString className() const override { return QStringLiteral("DataImportExportWindowController"); }
    QString windowNibName() const override { return QStringLiteral("DataImportExportWindowController"); }

    // Refreshes the path-line sample (red, text kept, when there is no line).
    void updateSampleLocationTextField();
    // Shows the name sample of the expression (red, text kept, when there is none).
    void updateSampleNameTextField(const QString& expression);
    // The expression expanded over the example tags with ":" made "-"; null for an empty
    // expression or one that cannot be expanded.
    QString getPlaylistEntrySample() const;
    // Enables the property-list controls of the chosen import or export.
    void matrixChangedImportExportChoice();
    // Enables the playlist controls of the chosen format and path form, then refreshes the samples.
    void playlistControlChanged();
    bool isToolSetupValid() override;
    // Starts a run when the set-up is valid; a refused set-up keeps its own message.
    void processButtonClicked() override;
    void expressionDesignerButtonClicked();

    bool toolSupportsSavingAsPreferenceObject() const override { return true; }

  protected:
    DataImportExportWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    std::shared_ptr<MediaFileTool> makeTool() override;

  private:
    // Refreshes both samples.
    void controlTextDidChange();

    std::unique_ptr<Ui::DataImportExportWindowController> _ui;
};
