// The expression designer and the regular-expression editor as sheets on a window.
#include "app/toolwindows/ExpressionDesignerWindowController.h"
#include "app/toolwindows/RegularExpressionEditorWindowController.h"

#include "app_shell/ShellTestSupport.h"
#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"

namespace korvane::test
{
namespace
{

// The shown parent window is what the sheets attach to; the last test passes null in its place to
// see the opposite case.
class ExpressionEditorTest : public ShellTest
{
  protected:
    void SetUp() override
    {
        // The base set-up has to run before a widget is shown, since the tests rely on the fresh
        // defaults it provides.
        ShellTest::SetUp();
        parent.resize(640, 480);
        parent.show();
    }
    QWidget parent;
};

// Finds a button by its "alternateTitle" property, which holds the code itself, because the
// visible text may differ from it. Returns null when no button carries the code, so a caller has
// to check the result or know that the code exists.
QPushButton* CodeButton(const ExpressionDesignerWindowController& designer, const QString& code)
{
    for (QPushButton* button : designer.codeButtons())
        if (button->property("alternateTitle").toString() == code)
            return button;
    return nullptr;
}

// Keeps the order of the list, so a comparison with the result also checks the order of the items.
QStringList ItemTitles(const QComboBox* popUp)
{
    QStringList titles;
    for (int index = 0; index < popUp->count(); ++index)
        titles += popUp->itemText(index);
    return titles;
}

TEST_F(ExpressionEditorTest, DesignerInsertsCodesAndShowsTheSample)
{
    auto designer = ExpressionDesignerWindowController::make();
    designer->disableItemsForToolType(ExpressionDesignerWindowController::kToolTypeFileNaming);
    // Each call of the end handler appends one entry, so a second call would show up as a longer
    // list.
    QStringList ended;
    designer->beginSheetModalForWindow(&parent, QStringLiteral("%a - %t"), &parent,
                                       [&](ExpressionDesignerWindowController*, const QString& expression) {
                                           // Qt compares a null string equal to an empty one.
                                           // Turning null into the marker "<nil>" keeps a
                                           // cancelled sheet apart from one that ends with an
                                           // empty expression.
                                           ended += expression.isNull() ? QStringLiteral("<nil>") : expression;
                                       });
    ASSERT_TRUE(designer->window()->isVisible());
    EXPECT_TRUE(designer->window()->isModal() || designer->window()->windowModality() == Qt::WindowModal);

    // File naming: five codes off, the two naming expressions.
    for (const char* code : {"\\t", "\\n", "\\r", "%p", "%f"})
    {
        // The assertion comes before the dereference on the next line; a missing button then ends
        // the test with the code in its message instead of crashing it.
        ASSERT_NE(nullptr, CodeButton(*designer, QLatin1String(code))) << code;
        EXPECT_FALSE(CodeButton(*designer, QLatin1String(code))->isEnabled()) << code;
    }
    EXPECT_TRUE(CodeButton(*designer, QStringLiteral("%l"))->isEnabled());
    EXPECT_EQ(2, designer->expressionPopUp()->count());

    // A code replaces the selection.
    const QString exampleSample = designer->sampleField()->text();
    EXPECT_FALSE(exampleSample.isEmpty());
    // Characters 0 and 1 are the "%a" of "%a - %t". The click puts "%l" in their place and leaves
    // the rest alone, which gives "%l - %t".
    designer->expressionField()->setSelection(0, 2);
    CodeButton(*designer, QStringLiteral("%l"))->click();
    EXPECT_EQ(QStringLiteral("%l - %t"), designer->expressionField()->text());
    EXPECT_NE(exampleSample, designer->sampleField()->text());
    SaveScreenshot(designer->window(), QStringLiteral("ExpressionDesigner"));

    // An unknown code: the sample keeps its text and turns red.
    const QString good = designer->sampleField()->text();
    // No event loop runs between this call and the checks, so the sample has to react within
    // setText itself. "%l" is still valid here; "%w" alone makes the expression fail.
    designer->expressionField()->setText(QStringLiteral("%l - %w"));
    EXPECT_EQ(good, designer->sampleField()->text());
    EXPECT_EQ(QColor(Qt::red), designer->sampleField()->palette().color(QPalette::Text));

    // Catalogue lines: everything on, seven expressions.
    designer->disableItemsForToolType(ExpressionDesignerWindowController::kToolTypeCatalogLines);
    for (QPushButton* button : designer->codeButtons())
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    EXPECT_EQ(7, designer->expressionPopUp()->count());

    // Cancel reports null and not the text in the field, which is how the owner tells it from OK.
    designer->buttonCancelClicked();
    EXPECT_EQ(QStringList{QStringLiteral("<nil>")}, ended);
    EXPECT_FALSE(designer->window()->isVisible());
    designer->buttonOKClicked(); // over: nothing more
    EXPECT_EQ(1, ended.size());
}

TEST_F(ExpressionEditorTest, DesignerSavesAndDeletesNamedExpressions)
{
    auto designer = ExpressionDesignerWindowController::make();
    designer->disableItemsForToolType(ExpressionDesignerWindowController::kToolTypeFileNaming);
    QString ended;
    designer->beginSheetModalForWindow(&parent, QStringLiteral("%# %t"), &parent,
                                       [&](ExpressionDesignerWindowController*, const QString& expression) {
                                           ended = expression;
                                       });
    designer->buttonSaveClicked();
    ASSERT_TRUE(designer->namePanel()->isVisible());

    // The counter may already be above zero, so the checks below work with differences from this
    // value.
    const int beeps = BeepCount();
    // Three names are refused with one beep each, and the panel stays open for another try. Preset
    // 8 is in the file-naming list shown here; preset 10 belongs to another group, so a name is
    // checked against presets that the pop-up does not currently list.
    for (const QString& refused : {QString(), LocalizedString("kExpressionPopupDefaultString8"),
                                   LocalizedString("kExpressionPopupDefaultString10")})
    {
        designer->namePanelField()->setText(refused);
        designer->namePanelButtonOKClicked();
        EXPECT_TRUE(designer->namePanel()->isVisible());
    }
    EXPECT_EQ(beeps + 3, BeepCount());

    designer->namePanelField()->setText(QStringLiteral("Numbered"));
    designer->namePanelButtonOKClicked();
    EXPECT_FALSE(designer->namePanel()->isVisible());
    EXPECT_TRUE(designer->deleteButton()->isEnabled());
    // Index 3 follows from the layout: the two presets take 0 and 1, the separator takes 2, and
    // the first user item comes after it.
    EXPECT_EQ(QStringLiteral("Numbered"), designer->expressionPopUp()->itemText(3));
    designer->buttonSaveClicked();
    designer->namePanelButtonOKClicked(); // the same name again
    EXPECT_EQ(beeps + 4, BeepCount());
    // A refused name leaves the panel open, so it is hidden by hand before the deletion starts.
    designer->namePanel()->hide();

    designer->buttonDeleteClicked();
    ASSERT_TRUE(designer->deletePanel()->isVisible());
    // The delete panel offers user items only; the two presets cannot be chosen for deletion.
    EXPECT_EQ(QStringList{QStringLiteral("Numbered")}, ItemTitles(designer->deletePanelPopUp()));
    designer->panelExpressionDeleteButtonDeleteClicked();
    EXPECT_FALSE(designer->deletePanel()->isVisible());
    EXPECT_FALSE(designer->deleteButton()->isEnabled());
    // The count drops from four to two, because the separator goes together with the last user
    // item.
    EXPECT_EQ(2, designer->expressionPopUp()->count());

    // Saving and deleting a named expression must not touch the text being edited, so OK still
    // returns the expression the sheet was opened with.
    designer->buttonOKClicked();
    EXPECT_EQ(QStringLiteral("%# %t"), ended);
}

TEST_F(ExpressionEditorTest, RegularExpressionEditorShowsWhatThePairGives)
{
    const QString pair14 = LocalizedString("kExpressionPopupDefaultString14");
    auto editor = RegularExpressionEditorWindowController::make();
    QStringList ended;
    editor->beginSheetModalForWindow(&parent, QString(), QString(), &parent,
                                     [&](RegularExpressionEditorWindowController*, bool ok, const QString& search,
                                         const QString& replace) {
                                         // Every call adds three entries, the result word and the
                                         // two strings, so one list comparison checks the values
                                         // and the number of calls together.
                                         ended << (ok ? QStringLiteral("ok") : QStringLiteral("cancel")) << search
                                               << replace;
                                     });
    ASSERT_TRUE(editor->window()->isVisible());
    EXPECT_EQ(8, editor->expressionPopUp()->count());
    EXPECT_FALSE(editor->deleteButton()->isEnabled());

    editor->inputField()->setText(QStringLiteral("01 - Intro.mp3"));
    // Calling the selection handler directly does what a choice from the menu does: it fills the
    // search and replace fields, and the output fields follow from the input set just before.
    editor->expressionPopUp()->menuItemSelected(editor->expressionPopUp()->indexOfTitle(pair14));
    EXPECT_EQ(QStringLiteral("(\\d+)\\s*-\\s*(.+)"), editor->searchField()->text());
    // The extension is dropped first, leaving "01 - Intro". The first group captures "01", which
    // is shown as the number 1, and the second captures "Intro". The pair does not assign an
    // artist, so that field stays empty.
    EXPECT_EQ(QStringLiteral("1"), editor->outputField(QStringLiteral("TrackNumber"))->text());
    EXPECT_EQ(QStringLiteral("Intro"), editor->outputField(QStringLiteral("Title"))->text());
    EXPECT_EQ(QString(), editor->outputField(QStringLiteral("Artist"))->text());
    SaveScreenshot(editor->window(), QStringLiteral("RegularExpressionEditorWindowController"));

    // Only an extension of at most four characters is dropped.
    editor->searchField()->setText(QStringLiteral("(.+) - (.+)"));
    editor->replaceField()->setText(QStringLiteral("%a=$1 %t=$2"));
    const struct
    {
        const char* input;
        // "Home" has four characters and is cut off, leaving "Live.at" as the second group;
        // "Concert" has seven and stays. Only the last dot counts, as "Live.at" keeps its own.
        const char* title;
    } names[] = {{"Band - Live.at.Home", "Live.at"}, {"Band - Live.Concert", "Live.Concert"}};
    for (const auto& name : names)
    {
        editor->inputField()->setText(QLatin1String(name.input));
        EXPECT_EQ(QStringLiteral("Band"), editor->outputField(QStringLiteral("Artist"))->text()) << name.input;
        EXPECT_EQ(QLatin1String(name.title), editor->outputField(QStringLiteral("Title"))->text()) << name.input;
    }

    // A pattern that does not compile empties every output field.
    editor->searchField()->setText(QStringLiteral("(unclosed"));
    for (const char* field : {"Artist", "Album", "Title", "Composer", "Genre", "Year", "TrackNumber", "TotalTracks"})
        EXPECT_TRUE(editor->outputField(QLatin1String(field))->text().isEmpty()) << field;

    editor->buttonCancelClicked();
    EXPECT_EQ((QStringList{"cancel", QString(), QString()}), ended);

    // The sample name comes back, after Cancel and after OK.
    for (bool ok : {true, false})
    {
        auto again = RegularExpressionEditorWindowController::make();
        ended.clear();
        again->beginSheetModalForWindow(&parent, QStringLiteral("(.+)"), QStringLiteral("%t=$1"), &parent,
                                        [&](RegularExpressionEditorWindowController*, bool done, const QString& search,
                                            const QString& replace) {
                                            ended << (done ? QStringLiteral("ok") : QStringLiteral("cancel")) << search
                                                  << replace;
                                        });
        EXPECT_EQ(QStringLiteral("Band - Live.Concert"), again->inputField()->text());
        // "(.+)" captures the whole name, and ".Concert" is too long to count as an extension, so
        // the title equals the input.
        EXPECT_EQ(QStringLiteral("Band - Live.Concert"), again->outputField(QStringLiteral("Title"))->text());
        ok ? again->buttonOKClicked() : again->buttonCancelClicked();
        EXPECT_EQ(ok ? QStringList({"ok", "(.+)", "%t=$1"}) : QStringList({"cancel", QString(), QString()}), ended);
    }
}

// Without a parent the call returns with the sheet not running. The end handler passed here is
// empty, so nothing is there to be told about it.
TEST_F(ExpressionEditorTest, EditorsNeedAParentWindow)
{
    auto designer = ExpressionDesignerWindowController::make();
    designer->beginSheetModalForWindow(nullptr, QStringLiteral("%t"), &parent, {});
    EXPECT_FALSE(designer->isRunning());
    auto editor = RegularExpressionEditorWindowController::make();
    editor->beginSheetModalForWindow(nullptr, QString(), QString(), &parent, {});
    EXPECT_FALSE(editor->isRunning());
}

} // namespace
} // namespace korvane::test
