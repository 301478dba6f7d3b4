// The Catalog Creator's window: a source folder, an output folder and file name, the catalogue's
// format (five columns of values joined by a separator, or a naming expression), the missing-value
// text, the line ends and the options. A run writes the catalogue with MediaFileToolCatalogCreator
// and, when asked, opens it in its default application afterwards (also after a run that wrote
// nothing).
//
// The check before a run wants both the source and the output to be existing folders ("~" is
// expanded); each one that is not turns red, and the status line shows the frame's failure text.
// With "use the same folder" on, a source folder set by a drop, the chooser, an opener or another
// window's drop box becomes the output folder as well.
#pragma once

#include "app/toolwindows/ToolWindowFields.h"
#include "app/toolwindows/ToolWindowFrame.h"
#include "engine/MediaFileToolPreferences.h"
// The frame's outlet accessors need the full types.
#include "desktop/DragAndDropBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "desktop/FilesDroppedDelegate.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Ui
{
class CatalogCreatorWindowController;
}

// The data ID each column pop-up item stands for, by the item's tag (the item's index): none,
// album, artist, composer, date, file path, file name, genre, grouping, a separator, title, year.
inline constexpr std::array<int32_t, 12> kCatalogColumnDataIDs = {0, 1, 2, 8, 203, 13, 12, 15, 101, 0, 22, 29};
// The data ID of a column pop-up tag; 0 (no column) for any tag outside the table.
constexpr int32_t CatalogColumnDataIDForTag(int tag)
{
    return tag >= 0 && tag < int(kCatalogColumnDataIDs.size()) ? kCatalogColumnDataIDs[size_t(tag)] : 0;
}
// The tag of the first item that stands for a data ID; 0 (none) for a data ID outside the table.
constexpr int CatalogColumnTagForDataID(int32_t dataID)
{
    for (size_t tag = 1; tag < kCatalogColumnDataIDs.size(); ++tag)
        if (dataID != 0 && kCatalogColumnDataIDs[tag] == dataID)
            return int(tag);
    return 0;
}
// Fills a column pop-up with the items of the table, each item's index being its tag.
void FillCatalogColumnPopUp(QComboBox* popUp);

// Shows the column or the expression settings of a catalogue form for its chosen format.
template <class Form> void ShowCatalogFormatPage(const Form& ui)
{
    ui.stackedWidgetFormat->setCurrentIndex(ui.formatPopup->currentIndex() == 0 ? 0 : 1);
}
// Connects a catalogue form's output chooser, same-folder box, designer button and format pop-up
// to the controller's actions of those names; a chosen preset fills the expression field.
template <class Form, class Controller> void ConnectCatalogControls(const Form& ui, Controller* controller)
{
    QObject::connect(ui.buttonChangeOutputDirectory, &QPushButton::clicked, controller,
                     [controller] { controller->changeOutputDirectoryButtonClicked(); });
    QObject::connect(ui.checkBoxUseSameOutputFolderAsSourceFolder, &QCheckBox::clicked, controller,
                     [controller] { controller->useSameOutputFolderAsSourceButtonClicked(); });
    QObject::connect(ui.buttonExpressionDesigner, &QPushButton::clicked, controller,
                     [controller] { controller->expressionDesignerButtonClicked(); });
    QObject::connect(ui.formatPopup, &QComboBox::currentIndexChanged, controller,
                     [controller] { controller->formatPopupChanged(); });
    auto* presets = ui.popupButtonCommonExpressions;
    auto* expression = ui.textFieldExpression;
    QObject::connect(presets, &QComboBox::activated, controller, [presets, expression] {
        const QString chosen = presets->getMetaDataStringForCurrentItem();
        if (!chosen.isNull())
            expression->setText(chosen);
    });
}
// Asks for the catalogue's folder, starting at the output field's; true when one was chosen (it
// is then in the field).
bool ChooseCatalogOutputFolder(QWidget* window, QLineEdit* outputField);

// The catalogue settings of a form with the catalogue controls (the window's and the tool chain
// editor's): the output path, options 0, the expression and missing-data texts, the format (the
// five columns, separator and structure box only for the column format), the line ends and the
// header, duplicates and byte-order-mark boxes. The source is the caller's.
template <class Form> void FillCatalogPreferences(const Form& ui, MediaFileToolPreferences& prefs)
{
    prefs.setOutputFilePath(AppendPathComponent(ui.textFieldOutputDirectoryPath->text(), ui.textFieldFilename->text()));
    prefs.setOptions(0);
    prefs.setOverwriteExisting(ui.checkBoxOverwriteExisting->isChecked());
    prefs.setCatalogExpressionString(ui.textFieldExpression->text());
    prefs.setMissingDataString(ui.textFieldReplaceMissingDataWith->text());
    if (ui.formatPopup->currentIndex() == 0) {
        const int32_t ids[5] = {CatalogColumnDataIDForTag(ui.formatValuePopup1->currentIndex()),
                                CatalogColumnDataIDForTag(ui.formatValuePopup2->currentIndex()),
                                CatalogColumnDataIDForTag(ui.formatValuePopup3->currentIndex()),
                                CatalogColumnDataIDForTag(ui.formatValuePopup4->currentIndex()),
                                CatalogColumnDataIDForTag(ui.formatValuePopup5->currentIndex())};
        prefs.setFormatIDs(ids);
        prefs.setFormatType(0);
        prefs.setValueSeparator(ui.formatValueSeparatorTextField->text());
        prefs.setUseSeparatorsToShowStructure(ui.formatSeparatorStructureCheckBox->isChecked());
    } else {
        prefs.setFormatType(1);
    }
    prefs.setLineEndingsType(uint32_t(std::max(0, ui.popupButtonLineEndings->currentIndex())));
    prefs.setAddHeaderDescriptionLine(ui.checkBoxAddHeaderDescriptionLine->isChecked());
    prefs.setEliminateDuplicates(ui.checkBoxEliminateDuplicates->isChecked());
    prefs.setUseUTF8BOM(ui.checkBoxUTF8BOM->isChecked());
}

class CatalogCreatorWindowController : public ToolWindowFrame, public FilesDroppedDelegate
{
  public:
    static std::shared_ptr<CatalogCreatorWindowController> make();
    ~CatalogCreatorWindowController() override;
    QString className() const override { return QStringLiteral("CatalogCreatorWindowController"); }
    QString windowNibName() const override { return QStringLiteral("CatalogCreatorWindowController"); }

    bool isToolSetupValid() override;
    // The run's settings, read from the controls.
    std::shared_ptr<MediaFileToolPreferences> getPrefObjectForControls() const;
    // The path the catalogue is written to: the output folder with the file name appended.
    QString catalogPath() const;

    // Asks for the output folder (starting at the output field's folder); a cancel changes nothing.
    void changeOutputDirectoryButtonClicked();
    void filesDropped(QObject* sender, const QStringList& paths) override;
    void useSameOutputFolderAsSourceButtonClicked();
    void setSourceFolder(const QString& path) override;
    // Shows the column or the expression settings for the chosen format.
    void formatPopupChanged();
    // Opens the expression designer as a sheet on the expression field's text.
    void expressionDesignerButtonClicked();

    bool toolSupportsSavingAsPreferenceObject() const override { return true; }

  protected:
    CatalogCreatorWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool resultsWindowWanted() const override;
    QString resultsWindowTitle() const override;
    std::shared_ptr<MediaFileTool> makeTool() override;
    void operationDidEnd(MediaFileToolSheetWindowController* sheet) override;

  private:
    void copySourceToOutputWhenWanted();

    std::unique_ptr<Ui::CatalogCreatorWindowController> _ui;
};
