// The Data Changer's settings editor of the tool chain: the form filled from preferences and built
// back, its sort fields, the reset, and preferences it must not misread.
#include "app/common/MediaFileImageView.h"
#include "app/toolwindows/DataChangerPreferencesEditorViewController.h"
#include "desktop/ControlValues.h"
#include "engine/UserDefaults.h"
#include "toolwindows/ToolEditorTestSupport.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

namespace korvane::test
{
namespace
{

using Prefs = std::shared_ptr<MediaFileToolPreferences>;
using Editor = DataChangerPreferencesEditorViewController;

// Checks that the editor's form and a preferences object can be turned into each other. The
// fixture puts an empty editor into its container, and the tests fill controls by hand or from the
// row tables, build settings with preferences and load them with setPreferences. Loading works on
// the controls as they stand: an entry that cannot be read leaves its control alone, so tests that
// load twice depend on what came before.
class DataChangerEditorTest : public ToolWindowTest
{
  protected:
    void SetUp() override
    {
        ToolWindowTest::SetUp();
        editor = Editor::make();
        // The null argument means that there are no preferences to load. The round trip below
        // passes a built object in its place.
        container =
            ToolEditorContainerWindowController::toolEditorContainerWindowControllerWithToolView(editor, nullptr);
        ASSERT_TRUE(container);
    }
    QCheckBox* Box(const char* name) { return editor->outlet<QCheckBox>(name); }
    QLineEdit* Field(const char* name) { return editor->outlet<QLineEdit>(name); }
    QAbstractSlider* Volume() { return editor->outlet<QAbstractSlider>("sliderRelativeVolume"); }
    // Keeps the order of the list and any repeated ID, because the tests check order as well as
    // content.
    static QList<int> DataIDs(const QVariantList& list)
    {
        QList<int> ids;
        for (const QVariant& entry : list)
            ids += entry.toMap().value(kMediaFileToolPropertyDataIDKey).toInt();
        return ids;
    }
    // Takes a value of any type, so a test can put a text where the editor expects a number.
    static QVariantMap Entry(int dataID, const QVariant& value)
    {
        return {{kMediaFileToolPropertyDataIDKey, dataID}, {kMediaFileToolPropertyValueKey, value}};
    }
    // Turns every row of the form on with a value of its kind.
    void FillEveryRow()
    {
        // The sort fields have a table of their own, so both tables are joined to reach the whole
        // form.
        std::vector<DataChangerFieldRow> rows(DataChangerFieldForm::kRows.begin(), DataChangerFieldForm::kRows.end());
        rows.insert(rows.end(), Editor::kSortRows.begin(), Editor::kSortRows.end());
        // What a row gets depends on its control. Text rows get "text" and their ID, which the
        // reset test looks for again. Other typed rows get the ID modulo 50 plus 1, so an ID of
        // 120 would give 21 and no row gets 0.
        for (const DataChangerFieldRow& row : rows) {
            // Not each row of the shared table has a control in this editor. Such a row is passed
            // over before its box is used, since that box can be missing too.
            QObject* control = editor->view()->findChild<QObject*>(row.valueControl);
            if (!control)
                continue;
            Box(row.checkBox)->setChecked(true);
            // An editable pop-up is left to the last branch and filled as text. The others take
            // their last item.
            if (auto* popUp = qobject_cast<QComboBox*>(control); popUp && !popUp->isEditable())
                popUp->setCurrentIndex(popUp->count() - 1);
            else if (auto* slider = qobject_cast<QAbstractSlider*>(control))
                slider->setValue(50);
            else if (auto* image = qobject_cast<MediaFileImageView*>(control)) {
                QImage red(8, 8, QImage::Format_RGB32);
                // A new QImage has undefined pixels until it is filled.
                red.fill(Qt::red);
                image->setImage(red);
            } else
                SetControlStringValue(control, row.kind == DataChangerFieldKind::String
                                                   ? QStringLiteral("text %1").arg(row.dataID)
                                                   : QString::number(row.dataID % 50 + 1));
        }
    }

    // Declared before the container, so that the container is released first.
    std::shared_ptr<Editor> editor;
    std::shared_ptr<ToolEditorContainerWindowController> container;
};

// Builds settings from a full form, loads them into a second editor and builds again. Both objects
// must agree.
TEST_F(DataChangerEditorTest, WhatItBuildsItLoadsAgainUnchanged)
{
    // An outlet that does not exist comes back as null. The editor has no podcast row, no box for
    // ignoring files and no source folder.
    EXPECT_EQ(nullptr, Box("checkboxChangePodcast"));
    EXPECT_EQ(nullptr, Box("checkboxIgnoreNonMediaFiles"));
    EXPECT_EQ(nullptr, Field("textFieldSourceFolderPath"));
    // Equal smallest and largest sizes mean that the container cannot be resized.
    EXPECT_EQ(container->minimumSize(), container->maximumSize());
    // Taken before the form is touched, so the last check covers filling, building and loading
    // together.
    const QVariantMap defaultsBefore = UserDefaults::standardUserDefaults()->dictionaryRepresentation();

    FillEveryRow();
    Box("checkboxChangeIDv2")->setChecked(true);
    editor->outlet<QComboBox>("popupButtonIDv2")->setCurrentIndex(2);
    Box("checkboxChangeCase")->setChecked(true);
    editor->outlet<QComboBox>("popupButtonChangeCase")->setCurrentIndex(1);
    // The table rows do not cover the attribute list. One added row gives it something to carry
    // over.
    editor->metaDataAddButtonClicked();
    auto* tabs = editor->outlet<QTabWidget>("tabView");
    SaveScreenshot(container.get(), editor->nibName());
    tabs->setCurrentWidget(editor->outlet<QWidget>("SortFields"));
    SaveScreenshot(container.get(), QStringLiteral("DataChangerPreferencesEditorSorting"));
    tabs->setCurrentWidget(editor->outlet<QWidget>("Options"));
    SaveScreenshot(container.get(), QStringLiteral("DataChangerPreferencesEditorOptions"));
    tabs->setCurrentIndex(0);
    const Prefs built = editor->preferences();

    // The sort fields follow the network field, in their own order; nothing podcast is written.
    const QList<int> strings = DataIDs(built->stringPropertiesArray());
    ASSERT_GE(strings.size(), 6);
    // The IDs do not rise: 162 stands before 161 and 164 before 163. A list sorted by ID would
    // fail here.
    EXPECT_EQ((QList<int>{102, 160, 162, 161, 164, 163}), strings.mid(strings.size() - 6));
    EXPECT_FALSE(DataIDs(built->integerPropertiesArray()).contains(kMediaFileDataIDPodcast));
    EXPECT_EQ((QList<int>{kMediaFileDataIDArtwork, kMediaFileDataIDVolume}), DataIDs(built->dataPropertiesArray()));
    EXPECT_EQ(1, built->metaData().size());
    EXPECT_TRUE(built->changeCaseInFields());

    auto again = Editor::make();
    auto second = ToolEditorContainerWindowController::toolEditorContainerWindowControllerWithToolView(again, built);
    ASSERT_TRUE(second);
    const Prefs rebuilt = again->preferences();
    EXPECT_EQ(built->stringPropertiesArray(), rebuilt->stringPropertiesArray());
    EXPECT_EQ(built->integerPropertiesArray(), rebuilt->integerPropertiesArray());
    // Floats and data are compared by ID alone. A float need not keep its fraction: the next test
    // shows a BPM of 98.6 beside an integer 98 loading as 98.
    EXPECT_EQ(DataIDs(built->floatPropertiesArray()), DataIDs(rebuilt->floatPropertiesArray()));
    EXPECT_EQ(DataIDs(built->dataPropertiesArray()), DataIDs(rebuilt->dataPropertiesArray()));
    EXPECT_EQ(built->metaData(), rebuilt->metaData());
    EXPECT_EQ(built->getMP3TagOption(), rebuilt->getMP3TagOption());
    EXPECT_EQ(built->changeCaseType(), rebuilt->changeCaseType());
    EXPECT_EQ(defaultsBefore, UserDefaults::standardUserDefaults()->dictionaryRepresentation())
        << "the editor keeps nothing in the user defaults";
}

TEST_F(DataChangerEditorTest, LoadingShowsEachEntryAndSkipsWhatItCannotRead)
{
    // Values are set first, so that a control left alone can be told from one that was emptied.
    Volume()->setValue(40);
    Field("textFieldArtist")->setText(QStringLiteral("kept"));
    Field("textFieldYear")->setText(QStringLiteral("1990"));

    // Short volume data and entries of the wrong kind change nothing.
    auto wrong = MediaFileToolPreferences::mediaFileToolPreferences();
    wrong->addDataPropertyToChange(QByteArray(10, '\x7f'), kMediaFileDataIDVolume);
    wrong->setStringPropertiesArray(QVariantList{Entry(kMediaFileDataIDArtist, 5)});
    // QVariant would gladly turn the text 2001 into a number and 1.5 into an integer. The fields
    // stay as they were, so the editor has to look at the stored type before it reads the value.
    wrong->setIntegerPropertiesArray(
        QVariantList{Entry(kMediaFileDataIDYear, QStringLiteral("2001")), Entry(kMediaFileDataIDBPM, 1.5)});
    // A text is no volume record, and neither are 51 bytes: the full record has 52.
    wrong->setDataPropertiesArray(QVariantList{Entry(kMediaFileDataIDVolume, QStringLiteral("x")),
                                               Entry(kMediaFileDataIDVolume, QByteArray(51, 0))});
    editor->setPreferences(wrong);
    EXPECT_EQ(40, Volume()->value());
    EXPECT_EQ(QStringLiteral("kept"), Field("textFieldArtist")->text());
    EXPECT_EQ(QStringLiteral("1990"), Field("textFieldYear")->text());
    // An entry that is skipped must not turn its box on either, or the next build would write the
    // old text of the field.
    for (const char* box :
         {"checkboxChangeRelativeVolume", "checkboxChangeArtist", "checkboxChangeYear", "checkboxChangeBPM"})
        EXPECT_FALSE(Box(box)->isChecked()) << box;

    // A float and an integer BPM show the integer; a volume change of 0 centres the slider; a
    // composer turns its box on; the last entry of a data ID counts.
    auto p = MediaFileToolPreferences::mediaFileToolPreferences();
    p->addFloatPropertyToChange(98.6, kMediaFileDataIDBPM);
    p->addIntegerPropertyToChange(98, kMediaFileDataIDBPM);
    // The slider still stands at 40 from above, so reading 0 afterwards proves that the record was
    // loaded.
    p->addDataPropertyToChange(DataChangerFieldForm::volumeRecordForSliderValue(0, -100, 100), kMediaFileDataIDVolume);
    p->addStringPropertyToChange(QStringLiteral("Bach"), kMediaFileDataIDComposer);
    p->addStringPropertyToChange(QStringLiteral("first"), kMediaFileDataIDSortArtist);
    p->addStringPropertyToChange(QStringLiteral("last"), kMediaFileDataIDSortArtist);
    p->addIntegerPropertyToChange(10, kMediaFileDataIDFileKind);
    p->addIntegerPropertyToChange(1, kMediaFileDataIDCompilation);
    editor->setPreferences(p);
    EXPECT_EQ(QStringLiteral("98"), Field("textFieldBPM")->text());
    EXPECT_EQ(0, Volume()->value());
    EXPECT_EQ(QStringLiteral("Bach"), Field("textFieldComposer")->text());
    EXPECT_EQ(QStringLiteral("last"), Field("textFieldSortArtist")->text());
    // The kind is found by the number stored with the item and not by its position, while the
    // compilation value 1 is checked as an index.
    EXPECT_EQ(10, editor->outlet<QComboBox>("popupButtonAACKind")->currentData().toInt());
    EXPECT_EQ(1, editor->outlet<QComboBox>("popupButtonPartOfCompilation")->currentIndex());
    for (const char* box : {"checkboxChangeBPM", "checkboxChangeRelativeVolume", "checkboxChangeComposer",
                            "checkboxChangeSortArtist", "checkboxChangeAACKind", "checkboxChangePartOfCompilation"})
        EXPECT_TRUE(Box(box)->isChecked()) << box;
    // These settings name no artist, so that row stays off.
    EXPECT_FALSE(Box("checkboxChangeArtist")->isChecked());
}

TEST_F(DataChangerEditorTest, TheTagVersionBoxesFollowTheChangeFlag)
{
    // The first row has the bit 0x08, which turns the v2 box on in the second row, but with the
    // change flag off it counts for nothing. 0x82 turns both boxes on.
    const struct {
        bool change;
        uint32_t option;
        bool v1, v2;
    } cases[] = {
        {false, 0x0C, false, false}, {true, 0x08, false, true},  {true, 0x01, true, false},
        {true, 0x82, true, true},    {true, 0x00, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        auto p = MediaFileToolPreferences::mediaFileToolPreferences();
        p->setMP3TagVersion(c.change, c.option);
        // The same editor is loaded again for each row, so a load must also clear boxes. The last
        // row follows one that turned both on.
        editor->setPreferences(p);
        EXPECT_EQ(c.v1, Box("checkboxChangeIDv1")->isChecked());
        EXPECT_EQ(c.v2, Box("checkboxChangeIDv2")->isChecked());
    }
}

TEST_F(DataChangerEditorTest, ResetTurnsTheBoxesOffAndKeepsTheSortTexts)
{
    FillEveryRow();
    // The answers are used in order: 0 cancels the first question and 1 confirms the second.
    ScriptedPrompter prompter({0, 1});
    editor->resetControlsClicked(); // Cancel: nothing changes
    EXPECT_TRUE(Box("checkboxChangeTitle")->isChecked());
    editor->resetControlsClicked();
    ASSERT_EQ(2, prompter.questions().size());
    EXPECT_EQ(LocalizedString("kMsgTitleResetControlsTitleKey"), prompter.questions()[1].title);
    EXPECT_TRUE(Field("textFieldTitle")->text().isEmpty());
    for (const DataChangerFieldRow& row : Editor::kSortRows) {
        EXPECT_FALSE(Box(row.checkBox)->isChecked()) << row.checkBox;
        // The text is the one that FillEveryRow wrote. Reset turns the box off and leaves the text
        // in place.
        EXPECT_EQ(QStringLiteral("text %1").arg(row.dataID), Field(row.valueControl)->text());
    }
    EXPECT_EQ(QStringLiteral("text %1").arg(kMediaFileDataIDGrouping), Field("textFieldGrouping")->text());
    // Texts are still in the sort fields and in the grouping field. With the boxes off, none of
    // them becomes an entry.
    const Prefs built = editor->preferences();
    EXPECT_TRUE(built->stringPropertiesArray().isEmpty());
    EXPECT_TRUE(built->dataPropertiesArray().isEmpty());
}

} // namespace
} // namespace korvane::test
