/*
 * Turns the Data Mover form into a tool and previews its naming expression on the way. Making the
 * window tags the pop-up items with data IDs; waking it ties favourites, auto-saving and signals
 * to the controls. After that, a change to the expression, the leading-zero choice or the article
 * box expands the expression again over the example tags, and the expression designer feeds its
 * result back through the same text field. makeTool() reads the controls afresh, so the class
 * holds no copy of the choices.
 */
#include "app/toolwindows/DataMoverWindowController.h"

#include "ui_DataMoverWindowController.h"

#include "app/tools/MediaFileToolDataMover.h"
#include "app/toolwindows/ExpressionDesignerWindowController.h"
#include "desktop/Categories.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileWrapper.h"
#include "tags/MediaFile.h"
#include "tags/MediaFileExpression.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <iterator>

namespace
{

// The fields offered, in the order of the pop-ups' items (the swap pop-up has "None" first).
constexpr MediaFileDataID kDestinationDataIDs[] = {
    kMediaFileDataIDTitle,      kMediaFileDataIDArtist,      kMediaFileDataIDAlbum,       kMediaFileDataIDComposer,
    kMediaFileDataIDGenre,      kMediaFileDataIDGrouping,    kMediaFileDataIDComment,     kMediaFileDataIDLyrics,
    kMediaFileDataIDYear,       kMediaFileDataIDTrackNumber, kMediaFileDataIDTotalTracks, kMediaFileDataIDDiskNumber,
    kMediaFileDataIDTotalDisks, kMediaFileDataIDBPM,
};

// Item firstItem + i gets the ID in row i of the table, so the table must keep the order of the
// items in the form. With firstItem 1 the title lands on item 1 and BPM, the last of 14 rows, on
// item 14; with 0 they land on items 0 and 13.
void SetDataIDTags(QComboBox* popUp, int firstItem)
{
    for (int index = 0; index < int(std::size(kDestinationDataIDs)); ++index)
        NSPopUpButtonExtensions::setTagOfItem(popUp, firstItem + index, int(kDestinationDataIDs[index]));
}

} // namespace

std::shared_ptr<DataMoverWindowController> DataMoverWindowController::make()
{
    // std::make_shared cannot reach the protected constructor, hence the plain new.
    return std::shared_ptr<DataMoverWindowController>(new DataMoverWindowController);
}

DataMoverWindowController::DataMoverWindowController() = default;
// Defaulted here, where the generated Ui class is complete: the unique_ptr needs the full type to
// delete the form, and the header merely declares it.
DataMoverWindowController::~DataMoverWindowController() = default;

QWidget* DataMoverWindowController::makeWindow()
{
    QWidget* window = makeFormWindow(_ui);
    SetDataIDTags(_ui->popUpButtonDataDestination, 0);
    // "None" has no row in the table, so item 0 is tagged by hand and the fields start at item 1.
    NSPopUpButtonExtensions::setTagOfItem(_ui->popUpButtonSwapDestination, 0, kMediaFileDataIDNone);
    SetDataIDTags(_ui->popUpButtonSwapDestination, 1);
    return window;
}

void DataMoverWindowController::awakeFromNib()
{
    addFavoritesPopUp(_ui->popUpButtonSourcePathFavorites, QStringLiteral("PathFavorites_DataMover_SourcePath"),
                      _ui->textFieldSourceFolderPath);
    setUpAutoSaveControls(
        {_ui->checkBoxShowResultsWindow, _ui->checkBoxRemoveArticles, _ui->checkBoxOverwriteExistingData,
         _ui->popUpButtonDataDestination, _ui->popUpButtonSwapDestination, _ui->popUpButtonLeadingZeros,
         _ui->popUpButtonSourcePathFavorites, _ui->textFieldExpression, _ui->textFieldSourceFolderPath});
    ToolWindowFrame::awakeFromNib();
    // The signals are connected further down, so the sample for the starting text is made by hand.
    updateSampleTextField(_ui->textFieldExpression->text());
    observeSourceFolderChanges();

    // Three signals with different arguments share this lambda, so it reads the field itself.
    const auto refresh = [this] { updateSampleTextField(_ui->textFieldExpression->text()); };
    QObject::connect(_ui->textFieldExpression, &QLineEdit::textChanged, this, refresh);
    QObject::connect(_ui->popUpButtonLeadingZeros, &QComboBox::currentIndexChanged, this, refresh);
    QObject::connect(_ui->checkBoxRemoveArticles, &QCheckBox::toggled, this, refresh);
    QObject::connect(_ui->buttonExpressionDesigner, &QPushButton::clicked, this,
                     [this] { expressionDesignerButtonClicked(); });
    connectFrameButtons(_ui->buttonStart, _ui->buttonChangeSourceFolder);
}

QLineEdit* DataMoverWindowController::expressionField() const
{
    return _ui ? _ui->textFieldExpression : nullptr;
}

QLineEdit* DataMoverWindowController::sampleField() const
{
    return _ui ? _ui->textFieldExample : nullptr;
}

void DataMoverWindowController::expressionDesignerButtonClicked()
{
    auto designer = ExpressionDesignerWindowController::make();
    designer->disableItemsForToolType(ExpressionDesignerWindowController::kToolTypeCatalogLines);
    // The callback captures this; passing this as the delegate too lets the designer drop the call
    // if the window is gone by then.
    designer->beginSheetModalForWindow(
        window(), _ui->textFieldExpression->text(), this,
        [this](ExpressionDesignerWindowController*, const QString& expression) { expressionDesignerDone(expression); });
}

void DataMoverWindowController::expressionDesignerDone(const QString& expression)
{
    // Null means the designer was cancelled. An empty string that is not null is a real result and
    // clears the field.
    if (!expression.isNull())
        _ui->textFieldExpression->setText(expression);
    updateSampleTextField(_ui->textFieldExpression->text());
}

void DataMoverWindowController::updateSampleTextField(const QString& expression)
{
    // Returns before the example data is set up, so this path has nothing to release.
    if (expression.isEmpty() || !_ui)
        return;
    MediaFileExpressionData data;
    MediaFileExpressionDataInitExamples(&data);
    // Index 0 sets the two-digit option, index 1 the pad-to-total option, and another index
    // neither. makeTool() hands the same index to the tool as a number, so reordering the items
    // affects the run as well as the sample.
    if (_ui->popUpButtonLeadingZeros->currentIndex() == 0)
        data.options |= kMediaFileExpressionTrackTwoDigits;
    if (_ui->popUpButtonLeadingZeros->currentIndex() == 1)
        data.options |= kMediaFileExpressionTrackPadToTotal;
    if (_ui->checkBoxRemoveArticles->isChecked())
        data.options |= kMediaFileExpressionRemoveArticles;
    char* expanded = nullptr;
    if (MediaFileExpressionParse(expression.toUtf8().constData(), &data, &expanded) == noErr) {
        // Compatibility type 3 with no step on: the text as it was expanded.
        _ui->textFieldExample->setText(ModifyStringWithOptions(expanded ? QString::fromUtf8(expanded) : QString(),
                                                               false, false, false, QString(), false, 3));
        // An earlier failure may have left the field red, so success has to restore the normal
        // colour.
        setTextColor(_ui->textFieldExample, QApplication::palette().color(QPalette::Text));
    } else {
        setTextColor(_ui->textFieldExample, Qt::red);
    }
    // Success and failure both come through here; std::free() accepts the null that is left when
    // no text was returned.
    std::free(expanded);
    MediaFileExpressionDataRelease(&data);
}

bool DataMoverWindowController::resultsWindowWanted() const
{
    return _ui && _ui->checkBoxShowResultsWindow->isChecked();
}

QString DataMoverWindowController::resultsWindowTitle() const
{
    return LocalizedString("kDataMoverResultsTitleKey");
}

std::shared_ptr<MediaFileTool> DataMoverWindowController::makeTool()
{
    // Everything below reads the controls, which exist only once the window is loaded.
    loadWindow();
    const bool removeArticles = _ui->checkBoxRemoveArticles->checkState() != Qt::Unchecked;
    return MediaFileToolDataMover::mediaFileToolDataMover(
        sourceField()->text(), removeArticles ? MediaFileToolDataMover::kRemoveArticlesOption : 0,
        uint32_t(_ui->popUpButtonLeadingZeros->currentIndex()), _ui->textFieldExpression->text(), QString(),
        NSPopUpButtonExtensions::tagOfSelectedItem(_ui->popUpButtonDataDestination),
        NSPopUpButtonExtensions::tagOfSelectedItem(_ui->popUpButtonSwapDestination),
        _ui->checkBoxOverwriteExistingData->checkState() != Qt::Unchecked, nullptr);
}
