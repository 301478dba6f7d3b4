// The tool chain window: editing the chain, keeping it, the preflight summary and runs of several
// tools under one progress sheet over copies of the sample files.
#include "app/toolwindows/ToolChainWindowController.h"
#include "desktop/AlternatingTableView.h"
#include "desktop/Beep.h"
#include "engine/EventLog.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/UserDefaults.h"
#include "engine/widgets/EventLogWindow.h"
#include "toolwindows/FileToolWindowsSupport.h"
#include "toolwindows/ToolEditorTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

namespace korvane::test
{
namespace
{

using namespace ToolChainColumns;

// Drives one open tool chain window through its table, buttons and status line, with each row
// holding a live settings object that the tests also change directly. Helpers add rows, click
// cells and run the chain; a test then compares the table cells, the stored defaults, the
// preflight log or the files on disk. A setting changed directly on a row's object does not redraw
// the row, so a test that reads the summary afterwards has to touch the row first. Runs go through
// RunChain, which waits on the status text.
class ToolChainWindowTest : public FileToolWindowTest
{
  protected:
    // The base set-up runs before the window is opened. Each test then starts from a window of its
    // own, whose chain is empty until the test adds rows.
    void SetUp() override
    {
        FileToolWindowTest::SetUp();
        window = Open<ToolChainWindowController>();
    }
    ObjectTableDataSource* Table() { return window->tableStorage(); }
    QPushButton* Button(const char* name) { return window->outlet<QPushButton>(name); }
    QLineEdit* SourceField() { return window->sourceField(); }
    QLabel* Status() { return window->statusField(); }
    AlternatingTableView* View() { return window->outlet<AlternatingTableView>("tableViewToolChain"); }
    // The tag is the tool's identifier, a different number from its place in the tool pop-up:
    // index 3 gives tag 70, index 1 gives tag 20.
    int Tag(int row) { return window->getActiveToolTagOfRow(row); }
    QVariant Cell(int row, const char* column) { return Table()->itemObject(row, column); }
    // Adds a row and chooses its tool through the table, as the tool pop-up does.
    std::shared_ptr<MediaFileToolPreferences> AddRow(int toolIndex)
    {
        // New rows go to the end of the table, which is why the row just added is found at count()
        // - 1.
        window->addTableRowButtonClicked();
        const int row = Table()->count() - 1;
        Table()->setData(Table()->index(row, Table()->columnOfIdentifier(kTool)), toolIndex);
        // This is the row's own settings object, not a copy, so callers can go on changing the row
        // through the returned pointer.
        return window->preferencesOfRow(row);
    }
    // Builds one element in the form that stringPropertiesArray() uses, so a test can compare a
    // whole property list with a literal one.
    static QVariantMap Entry(int dataID, const QVariant& value)
    {
        return {{kMediaFileToolPropertyDataIDKey, dataID}, {kMediaFileToolPropertyValueKey, value}};
    }
    // Clicks the centre of a cell.
    void ClickCell(int row, const char* column)
    {
        AlternatingTableView* view = View();
        // visualRect answers in viewport coordinates, so the click has to go to the viewport and
        // not to the view itself.
        const QRect cell = view->visualRect(Table()->index(row, Table()->columnOfIdentifier(column)));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // The entries of a log, split at the entry ends.
    static QStringList Entries(const EventLogWindowController& log)
    {
        // Each log entry ends in a carriage return, so "a\rb\r" splits into "a", "b" and an empty
        // tail. Newlines inside an entry do not split it.
        QStringList entries = log.text().split(QLatin1Char('\r'));
        // Only the one empty piece after the last entry end is dropped; an empty entry further up
        // would stay and show in a comparison.
        if (!entries.isEmpty() && entries.last().isEmpty())
            entries.removeLast();
        return entries;
    }
    // The seven entries that open every preflight log. The total counts all rows, switched off or
    // not. The path is read from the source field at the time of the call, so the field must be
    // set before this is called.
    QStringList PreflightHeader(int total)
    {
        return {QStringLiteral("Tool Chain Preflight Summary"),
                QStringLiteral("Total Tools: %1").arg(total),
                QStringLiteral("Starting Path: \n\t") + SourceField()->text(),
                QStringLiteral("Show List of Processed Files: ") + LocalizedString("kNoKey"),
                QStringLiteral("\n"),
                QStringLiteral("*Note that not all values listed below may be relevant for each tool.\n"),
                QStringLiteral("\n")};
    }
    // A chain of a Data Changer (artist "X") and a File Renamer ("%a - %t").
    std::pair<std::shared_ptr<MediaFileToolPreferences>, std::shared_ptr<MediaFileToolPreferences>> ChangerThenRenamer()
    {
        // Index 2 is the Data Changer and index 3 the File Renamer. Their settings are given after
        // the rows were filled, so the summary cells do not show them until the rows are written
        // again.
        auto changer = AddRow(2);
        changer->addStringPropertyToChange(QStringLiteral("X"), kMediaFileDataIDArtist);
        auto renamer = AddRow(3);
        renamer->setSearchExpressionString(QStringLiteral("%a - %t"));
        return {changer, renamer};
    }
    // A row's summary and tool tip hold its own tool's settings only: every piece is one of the
    // preferences' pieces, the naming settings only for the File Renamer, the overwrite flag only
    // for the tools that write files of their own, the merge flags (a setting of no chain tool) never.
    void ExpectSummaryOfItsOwnTool(int row)
    {
        SCOPED_TRACE(QStringLiteral("row %1, tool %2").arg(row).arg(Tag(row)).toStdString());
        const auto preferences = window->preferencesOfRow(row);
        // A failed assertion leaves only this helper; the calling test goes on with its next
        // statement.
        ASSERT_NE(nullptr, preferences);
        const QString summary = Cell(row, kPreference).toString();
        const QString tip = window->tableViewToolTipForCellRectTableColumnRowMouseLocation(kPreference, row);
        // The tool tip must be the summary with each "; " turned into a line break, so "a: 1; b:
        // 2; " becomes two lines. Comparing them this way keeps the two texts from drifting apart.
        EXPECT_EQ(QString(summary).replace(QLatin1String("; "), QLatin1String("\n")), tip);
        EXPECT_EQ(Tag(row), preferences->toolIdentifier());
        // Pieces end in "; ", so a plain split would leave an empty last piece; it is skipped here
        // and in the summary below.
        const QStringList all = preferences->description().split(QLatin1String("; "), Qt::SkipEmptyParts);
        for (const QString& piece : summary.split(QLatin1String("; "), Qt::SkipEmptyParts))
            EXPECT_TRUE(all.contains(piece)) << piece.toStdString();
        EXPECT_TRUE(summary.startsWith(QLatin1String("enabled: "))) << summary.toStdString();
        const bool renamer = Tag(row) == kMediaFileToolIdentifierRenamer;
        // Comparing with the flag checks both directions at once: the label must be there for the
        // File Renamer and must be absent for the other tools.
        for (const char* label : {"extension: ", "filename compat: ", "max name len: "})
            EXPECT_EQ(renamer, summary.contains(QLatin1String(label))) << label << summary.toStdString();
        EXPECT_FALSE(summary.contains(QLatin1String("media info merge flags: "))) << summary.toStdString();
        // The Catalog Creator and the Music Converter are the two tools whose summary must carry
        // the overwrite flag.
        const bool writesFiles =
            Tag(row) == kMediaFileToolIdentifierCatalogCreator || Tag(row) == kMediaFileToolIdentifierMusicConverter;
        EXPECT_EQ(writesFiles, summary.contains(QLatin1String("overwrite existing files: "))) << summary.toStdString();
    }
    void RunChain()
    {
        // The wait below ends as soon as the status has text, so a message left from an earlier
        // run would end it at once. Clearing the field first ties the wait to this run, including
        // one that fails early.
        Status()->clear();
        window->processButtonClicked();
        EXPECT_TRUE(WaitUntil([&] { return !Status()->text().isEmpty(); }));
    }

    // The test that reopens the window assigns this again, so settings pointers taken from the old
    // window then belong to rows that are no longer shown.
    std::shared_ptr<ToolChainWindowController> window;
};

TEST_F(ToolChainWindowTest, AnEmptyChainShowsItsHintCannotStartAndPreflightsItsHeaderOnly)
{
    EXPECT_EQ(LocalizedString("kNoToolsInTheChainOverlayTextKey"), View()->overlayText());
    EXPECT_EQ(0, Table()->count());
    for (QPushButton* button : {Button("buttonStart"), Button("buttonEditToolPreferences"), Button("buttonRemoveRow"),
                                Button("buttonMoveUp"), Button("buttonMoveDown")})
        EXPECT_FALSE(button->isEnabled()) << button->objectName();
    // The beep count is compared with its value before the call, so earlier beeps do not matter.
    const int beeps = BeepCount();
    // The button is disabled and would ignore a click, so the handler is called directly to reach
    // its own check for a missing row.
    window->buttonClickedEditToolPreferences();
    EXPECT_EQ(beeps + 1, BeepCount());

    SourceField()->setText(files.path());
    Button("buttonPreflight")->click();
    ASSERT_NE(nullptr, window->preFlightLog());
    EXPECT_EQ(LocalizedString("kPreflightTitleStringKey"), window->preFlightLog()->windowTitle());
    EXPECT_TRUE(window->preFlightLog()->isStatusAreaHidden());
    // Preflight works without any row; the log then ends after the header, which gives a total of
    // 0.
    EXPECT_EQ(PreflightHeader(0), Entries(*window->preFlightLog()));
}

TEST_F(ToolChainWindowTest, RowsAreAddedMovedRetooledAndRemovedKeepingTheirSettings)
{
    // Add: a Folders and Icons row with default settings, selected as the only row.
    window->addTableRowButtonClicked();
    // The row is read by index from here on, so the test stops if it was not added.
    ASSERT_EQ(1, Table()->count());
    EXPECT_EQ(0, Cell(0, kTool).toInt());
    EXPECT_EQ(kMediaFileToolIdentifierFoldersAndIcons, Tag(0));
    EXPECT_EQ(1, Cell(0, kOn).toInt());
    EXPECT_EQ(0, Cell(0, kUsePath).toInt());
    ExpectSummaryOfItsOwnTool(0);
    EXPECT_EQ(0, window->selectedRow());
    for (QPushButton* button : {Button("buttonStart"), Button("buttonEditToolPreferences"), Button("buttonRemoveRow"),
                                Button("buttonMoveUp"), Button("buttonMoveDown")})
        EXPECT_TRUE(button->isEnabled()) << button->objectName();

    // A tool change keeps the settings and changes the identifier and summary.
    auto first = window->preferencesOfRow(0);
    // The length is set while the row is still a Folders and Icons row, whose summary does not
    // show it. It has to appear once the row becomes a File Renamer.
    first->setMaxFileNameLength(40);
    const QString summary = Cell(0, kPreference).toString();
    Table()->setData(Table()->index(0, Table()->columnOfIdentifier(kTool)), 3);
    // The same pointer shows that changing the tool writes the new identifier into the existing
    // settings object and does not make a new one.
    EXPECT_EQ(first, window->preferencesOfRow(0));
    EXPECT_EQ(kMediaFileToolIdentifierRenamer, first->toolIdentifier());
    EXPECT_EQ(40, first->maxFileNameLength());
    EXPECT_NE(summary, Cell(0, kPreference).toString());
    EXPECT_TRUE(Cell(0, kPreference).toString().contains(QLatin1String("max name len: 40; ")));
    ExpectSummaryOfItsOwnTool(0);

    // The tool pop-up of the cell hands its choice to the row.
    const QModelIndex toolCell = Table()->index(0, Table()->columnOfIdentifier(kTool));
    // Opening the cell for editing puts a combo box into the viewport, where it can be found as a
    // child widget.
    View()->edit(toolCell);
    auto* popUp = View()->viewport()->findChild<QComboBox*>();
    ASSERT_NE(nullptr, popUp);
    EXPECT_EQ(3, popUp->currentIndex());
    EXPECT_EQ(window->toolMenu()->count(), popUp->count());
    popUp->setCurrentIndex(4);
    // A combo box sends activated only for a choice made by the user, not for setCurrentIndex, so
    // the test sends the signal itself.
    emit popUp->activated(4);
    EXPECT_EQ(kMediaFileToolIdentifierMusicConverter, first->toolIdentifier());
    // Puts the row back to the File Renamer, because the move checks below expect tag 70 for it.
    Table()->setData(toolCell, 3);

    // The check boxes of the table pass to the preferences at once.
    ClickCell(0, kUsePath);
    EXPECT_EQ(1, Cell(0, kUsePath).toInt());
    EXPECT_TRUE(first->usePreviousToolOutputPathAsSource());
    ClickCell(0, kOn);
    EXPECT_EQ(0, Cell(0, kOn).toInt());
    EXPECT_FALSE(first->enabled());
    ExpectSummaryOfItsOwnTool(0);

    // The settings tool tip lists one setting per line; other columns have none.
    const QString tip = window->tableViewToolTipForCellRectTableColumnRowMouseLocation(kPreference, 0);
    // More than three line breaks means at least five lines, enough to show that the text was
    // split and not passed on as one line.
    EXPECT_GT(tip.count(QLatin1Char('\n')), 3);
    EXPECT_TRUE(window->tableViewToolTipForCellRectTableColumnRowMouseLocation(kTool, 0).isNull());

    // Moving wraps round at both ends; the row keeps its cells and stays selected.
    AddRow(1);
    AddRow(2);
    // The tool indices 3, 1 and 2 give the tags 70, 20 and 40, which serve as row names in the
    // moves that follow.
    EXPECT_EQ((QList<int>{70, 20, 40}), (QList<int>{Tag(0), Tag(1), Tag(2)}));
    window->selectRow(0);
    // Moving the top row up sends it to the end, and the others close up: 70, 20, 40 becomes 20,
    // 40, 70. It is not a swap with the last row, which would give 40, 20, 70.
    Button("buttonMoveUp")->click();
    EXPECT_EQ((QList<int>{20, 40, 70}), (QList<int>{Tag(0), Tag(1), Tag(2)}));
    EXPECT_EQ(2, window->selectedRow());
    // The settings object travels with the row, as do its two check boxes, which were set to 0 and
    // 1 before the move.
    EXPECT_EQ(first, window->preferencesOfRow(2));
    EXPECT_EQ(0, Cell(2, kOn).toInt());
    EXPECT_EQ(1, Cell(2, kUsePath).toInt());
    // The row is still selected at the bottom, so moving it down wraps it to the top and restores
    // the first order.
    Button("buttonMoveDown")->click();
    EXPECT_EQ((QList<int>{70, 20, 40}), (QList<int>{Tag(0), Tag(1), Tag(2)}));
    EXPECT_EQ(0, window->selectedRow());
    window->selectRow(1);
    // Away from the ends a move changes places with the neighbour: 20 goes from row 1 to row 2,
    // and 40 moves up.
    Button("buttonMoveDown")->click();
    EXPECT_EQ((QList<int>{70, 40, 20}), (QList<int>{Tag(0), Tag(1), Tag(2)}));
    EXPECT_EQ(2, window->selectedRow());
    SaveScreenshot(window->window(), QStringLiteral("ToolChainWindowController"));

    // Without a selection the row commands are off; Start needs a row.
    View()->clearSelection();
    for (QPushButton* button : {Button("buttonEditToolPreferences"), Button("buttonRemoveRow"), Button("buttonMoveUp"),
                                Button("buttonMoveDown")})
        EXPECT_FALSE(button->isEnabled()) << button->objectName();
    EXPECT_TRUE(Button("buttonStart")->isEnabled());
    for (int left = 2; left >= 0; --left) {
        // Each round selects the top row explicitly, so the check does not depend on what is
        // selected after a removal. The count goes 2, 1, 0.
        window->selectRow(0);
        Button("buttonRemoveRow")->click();
        EXPECT_EQ(left, Table()->count());
    }
    EXPECT_FALSE(Button("buttonStart")->isEnabled());
}

TEST_F(ToolChainWindowTest, EditingARowReplacesItsSettingsOnOKAndKeepsThemOnCancel)
{
    // The pointer is kept so that the test can tell an untouched row from one whose settings
    // object was replaced.
    auto original = AddRow(2);
    original->addStringPropertyToChange(QStringLiteral("X"), kMediaFileDataIDArtist);
    // This switch belongs to the row and not to the editor's fields. It is turned on here to check
    // later that replacing the settings carries it over.
    ClickCell(0, kUsePath);
    QStringList shown;
    // Each run: what the editor shows, then the artist "Y" and the given button.
    const auto editArtist = [&](void (*press)(ToolEditorContainerWindowController&)) {
        // The click below does not return until the dialog is closed, so the runner that will
        // operate the dialog must exist before it.
        ScopedModalRunner runner([&](ToolEditorContainerWindowController& container) {
            auto* artist = container.toolView()->findChild<QLineEdit*>(QStringLiteral("textFieldArtist"));
            shown += artist->text();
            artist->setText(QStringLiteral("Y"));
            press(container);
        });
        Button("buttonEditToolPreferences")->click();
    };

    editArtist(&ScopedModalRunner::PressCancel);
    editArtist(&ScopedModalRunner::CloseWindow);
    EXPECT_EQ(original, window->preferencesOfRow(0));
    // Neither adding and changing the row nor the two abandoned edits have stored anything so far.
    EXPECT_TRUE(NSUserDefaultsExtensions::arrayForKey(kToolChainPreferenceDictionariesKey).isEmpty());

    editArtist(&ScopedModalRunner::PressOK);
    // Every run opened with "X", so the "Y" typed in the two abandoned runs never reached the row.
    EXPECT_EQ((QStringList{"X", "X", "X"}), shown);
    const auto edited = window->preferencesOfRow(0);
    // OK puts a new settings object into the row, so a pointer taken before the edit no longer
    // describes it.
    ASSERT_NE(original, edited);
    EXPECT_EQ(kMediaFileToolIdentifierDataChanger, edited->toolIdentifier());
    // The list must hold the one entry with "Y"; an edit that added to the old list would leave
    // "X" in it as well.
    EXPECT_EQ(QVariantList{Entry(kMediaFileDataIDArtist, QStringLiteral("Y"))}, edited->stringPropertiesArray());
    EXPECT_TRUE(edited->usePreviousToolOutputPathAsSource());
    ExpectSummaryOfItsOwnTool(0);
    EXPECT_TRUE(Cell(0, kPreference).toString().contains(QLatin1String(" to: Y; "))) << "the edited artist";
    // Saved at once.
    const QVariantList stored = NSUserDefaultsExtensions::arrayForKey(kToolChainPreferenceDictionariesKey);
    ASSERT_EQ(1, stored.size());
    const auto restored = MediaFileToolPreferences::mediaFileToolPreferences();
    // A return of 0 means that the dictionary was read, so the stored form can be turned back into
    // settings.
    ASSERT_EQ(0, restored->setValuesFromDictionaryRepresentation(stored[0].toMap()));
    EXPECT_EQ(edited->stringPropertiesArray(), restored->stringPropertiesArray());

    // A double click on the row edits it too.
    ScopedModalRunner runner([&](ToolEditorContainerWindowController& container) {
        shown += container.toolView()->findChild<QLineEdit*>(QStringLiteral("textFieldArtist"))->text();
        ScopedModalRunner::PressCancel(container);
    });
    emit View()->doubleClicked(Table()->index(0, Table()->columnOfIdentifier(kPreference)));
    // value(3) gives an empty string if the editor never opened, so the check fails cleanly
    // instead of reading past the list.
    EXPECT_EQ(QStringLiteral("Y"), shown.value(3));
}

// Every row's summary and tool tip come from its own tool's settings: a Data Changer row next to a
// File Renamer row shows its changes, not the renamer's naming settings.
TEST_F(ToolChainWindowTest, EachRowSummarisesItsOwnToolsSettings)
{
    auto [changer, renamer] = ChangerThenRenamer();
    renamer->setMaxFileNameLength(64);
    // The rows now hold the tool indices 2, 3, 0, 1 and 4, so each of the five tools has exactly
    // one row.
    for (int tool : {0, 1, 4})
        AddRow(tool);
    ASSERT_EQ(5, Table()->count());
    // Settings given after the rows were filled reach the summaries when the rows are redrawn.
    for (int row = 0; row < Table()->count(); ++row)
        Table()->setData(Table()->index(row, Table()->columnOfIdentifier(kTool)), Cell(row, kTool));
    for (int row = 0; row < Table()->count(); ++row)
        ExpectSummaryOfItsOwnTool(row);

    const QString changerSummary = Cell(0, kPreference).toString();
    EXPECT_TRUE(changerSummary.contains(QLatin1String(" to: X; "))) << changerSummary.toStdString();
    for (const char* renamerPiece : {"extension: leave as is", "filename compat: Mac", "max name len: "})
        EXPECT_FALSE(changerSummary.contains(QLatin1String(renamerPiece))) << renamerPiece;
    const QString renamerSummary = Cell(1, kPreference).toString();
    EXPECT_TRUE(renamerSummary.contains(QLatin1String("search expr: %a - %t; "))) << renamerSummary.toStdString();
    EXPECT_TRUE(renamerSummary.contains(QLatin1String("max name len: 64; "))) << renamerSummary.toStdString();
    EXPECT_FALSE(renamerSummary.contains(QLatin1String(" to: X; "))) << "the changer's setting is not the renamer's";

    // The tool tip the table shows over a row's settings is that row's.
    AlternatingTableView* view = View();
    for (int row : {0, 1}) {
        const QRect cell = view->visualRect(Table()->index(row, Table()->columnOfIdentifier(kPreference)));
        // The event carries the position twice, in viewport and in screen coordinates, as a real
        // pointer resting over the cell would give it.
        QHelpEvent help(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(view->viewport(), &help);
        EXPECT_TRUE(WaitUntil([&] { return QToolTip::isVisible(); })) << row;
        EXPECT_EQ(window->tableViewToolTipForCellRectTableColumnRowMouseLocation(kPreference, row), QToolTip::text())
            << row;
        // Row 0 is the Data Changer and row 1 the File Renamer, so the naming setting may appear
        // only in the second tip.
        EXPECT_EQ(row == 1, QToolTip::text().contains(QLatin1String("filename compat: Mac"))) << row;
        // Asks for this tip to go before the next row sends its own event.
        QToolTip::hideText();
    }
    SaveScreenshot(window->window(), QStringLiteral("ToolChainWindowController-summaries"));
}

TEST_F(ToolChainWindowTest, TheChainIsKeptAndUnreadableEntriesAreSkipped)
{
    // The three rows differ on purpose: the first has both switches at their defaults, the second
    // uses the previous output, and the third is switched off.
    auto changer = AddRow(2);
    changer->addStringPropertyToChange(QStringLiteral("X"), kMediaFileDataIDArtist);
    AddRow(3);
    ClickCell(1, kUsePath);
    AddRow(4);
    ClickCell(2, kOn);
    // Changes made through the table are not stored by themselves, so the chain is saved
    // explicitly before the stored list is read.
    window->saveTableItems();
    QVariantList stored = NSUserDefaultsExtensions::arrayForKey(kToolChainPreferenceDictionariesKey);
    ASSERT_EQ(3, stored.size());

    // An unreadable second entry and an entry without a tool are passed over.
    QVariantMap noTool = stored[0].toMap();
    noTool[QStringLiteral("_toolIdentifier")] = 0;
    // The key is written out by hand above. Reading the changed dictionary back proves that this
    // key really holds the identifier; with a wrong key the entry would still name the Data
    // Changer.
    const auto probe = MediaFileToolPreferences::mediaFileToolPreferences();
    ASSERT_EQ(0, probe->setValuesFromDictionaryRepresentation(noTool));
    ASSERT_EQ(0, probe->toolIdentifier()) << "the identifier's export key";
    stored.insert(1, QVariantMap{{QStringLiteral("something"), 1}});
    stored.append(noTool);
    NSUserDefaultsExtensions::setObject(stored, kToolChainPreferenceDictionariesKey);

    CloseAndForget(window);
    window = Open<ToolChainWindowController>();
    ASSERT_EQ(3, Table()->count());
    // The tags 40, 70 and 81 and the pop-up indices 2, 3 and 4 are two numberings of the same
    // tools, and both have to come back in row order.
    EXPECT_EQ((QList<int>{40, 70, 81}), (QList<int>{Tag(0), Tag(1), Tag(2)}));
    EXPECT_EQ((QList<int>{2, 3, 4}),
              (QList<int>{Cell(0, kTool).toInt(), Cell(1, kTool).toInt(), Cell(2, kTool).toInt()}));
    EXPECT_EQ((QList<int>{1, 1, 0}), (QList<int>{Cell(0, kOn).toInt(), Cell(1, kOn).toInt(), Cell(2, kOn).toInt()}));
    EXPECT_EQ((QList<int>{0, 1, 0}),
              (QList<int>{Cell(0, kUsePath).toInt(), Cell(1, kUsePath).toInt(), Cell(2, kUsePath).toInt()}));
    // The reopened window has settings objects of its own, so the contents are compared here and
    // not the pointers.
    EXPECT_EQ(changer->stringPropertiesArray(), window->preferencesOfRow(0)->stringPropertiesArray());
    for (int row = 0; row < 3; ++row)
        ExpectSummaryOfItsOwnTool(row);
    EXPECT_EQ(0, window->selectedRow());

    // Closing saves the chain as it now stands.
    CloseAndForget(window);
    EXPECT_EQ(3, NSUserDefaultsExtensions::arrayForKey(kToolChainPreferenceDictionariesKey).size());
}

TEST_F(ToolChainWindowTest, PreflightListsTheSwitchedOnToolsNumberedWithoutGaps)
{
    // Every row shares one source, so the tests on rows, order and numbering can use this pair
    // with a third tool after it.
    ChangerThenRenamer();
    AddRow(1);
    window->selectRow(0);
    Button("buttonMoveDown")->click(); // Renamer, Data Changer, Catalog Creator
    // Switches off the middle row, so that a number taken from the row position would show a gap:
    // 1 and 3 instead of 1 and 2.
    ClickCell(1, kOn);
    SourceField()->setText(files.path());
    Button("buttonPreflight")->click();

    // The header still says 3, because it counts the switched-off row too; only the numbered list
    // leaves that row out.
    QStringList expected = PreflightHeader(3);
    // Each listed tool gives three entries: its number and name, its full description, and a blank
    // one. With the seven header entries, two tools make thirteen.
    expected << QStringLiteral("[1] ") + LocalizedString("kFileRenamerNameKey") + QStringLiteral("\n")
             << window->preferencesOfRow(0)->description(true) << QStringLiteral("\n")
             << QStringLiteral("[2] ") + LocalizedString("kCatalogerNameKey") + QStringLiteral("\n")
             << window->preferencesOfRow(2)->description(true) << QStringLiteral("\n");
    EXPECT_EQ(expected, Entries(*window->preFlightLog()));
    SaveScreenshot(window->preFlightWindow(), QStringLiteral("ToolChainPreflight"));

    // A new preflight replaces the window of the last one.
    QPointer<EventLogWindow> last = window->preFlightWindow();
    window->buttonClickedPreflight();
    EXPECT_TRUE(last.isNull());
    EXPECT_NE(nullptr, window->preFlightWindow());
}

TEST_F(ToolChainWindowTest, OneSheetRunsEveryEnabledToolInOrder)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = Folder(QStringLiteral("album"));
    const QString copy = CopySample(QStringLiteral("01 First Light.mp3"), folder);
    // The title and album are read before the run, because the expected file name and the check
    // for an unchanged album depend on them.
    const QString title = Mutagen(copy, QStringLiteral("TIT2"));
    const QString album = Mutagen(copy, QStringLiteral("TALB"));
    ASSERT_FALSE(title.isEmpty());

    // A missing source and a chain without a switched-on tool both fail before anything runs.
    ChangerThenRenamer();
    auto off = AddRow(2);
    // This row would set the album to "Z". It is switched off next, so an unchanged album later
    // proves that it was passed over.
    off->addStringPropertyToChange(QStringLiteral("Z"), kMediaFileDataIDAlbum);
    ClickCell(2, kOn);
    SourceField()->setText(files.filePath(QStringLiteral("missing")));
    RunChain();
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), Status()->text());
    // A bad source marks the field red, which tells this failure apart from the one below that
    // shows the same status text.
    EXPECT_TRUE(IsRed(SourceField()));

    const int beeps = BeepCount();
    window->setSourceFolder(copy); // a file is no source folder
    EXPECT_EQ(beeps + 1, BeepCount());
    window->setSourceFolder(folder);
    EXPECT_EQ(folder, SourceField()->text());
    // The third row is already off, so turning these two off leaves no tool to run.
    ClickCell(0, kOn);
    ClickCell(1, kOn);
    RunChain();
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), Status()->text());
    EXPECT_FALSE(IsRed(SourceField()));
    // The file still has its first name, so the refused run renamed nothing.
    EXPECT_TRUE(QFile::exists(copy));

    ClickCell(0, kOn);
    ClickCell(1, kOn);
    window->outlet<QCheckBox>("checkBoxShowResultsInWindow")->setChecked(true);
    RunChain();
    // The new name starts with "X", the artist that the first tool writes. The renamer must
    // therefore run after the changer and read the tag again from the file.
    const QString renamed = folder + QStringLiteral("/X - ") + title + QStringLiteral(".mp3");
    // The whole folder listing is compared, so a leftover file under the old name would fail the
    // check too.
    EXPECT_EQ(QStringList{QFileInfo(renamed).fileName()}, QDir(folder).entryList(QDir::Files));
    EXPECT_EQ(QStringLiteral("X"), Mutagen(renamed, QStringLiteral("TPE1")));
    EXPECT_EQ(album, Mutagen(renamed, QStringLiteral("TALB"))) << "the switched-off row ran";
    // Two tools handled the file, yet the expected text is that of Completion(1, 0) and not a sum
    // over the tools.
    EXPECT_EQ(Completion(1, 0), Status()->text());
    // The list of tools for the run is empty again once the run has finished.
    EXPECT_TRUE(window->mediaToolAndPreferencesArray().isEmpty());
    ASSERT_NE(nullptr, Results(*window));
    // The run gives one results window, titled after the Data Changer, the first tool in the
    // chain.
    EXPECT_EQ(LocalizedString("kDataChangerResultsTitleKey"), Results(*window)->title);
    // The result rows must name the file by its path after the rename.
    EXPECT_TRUE(Results(*window)->rows.contains(renamed)) << Results(*window)->rows.join(", ");
}

TEST_F(ToolChainWindowTest, ARowOnThePreviousOutputRunsOverThatFolderOnly)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString source = Folder(QStringLiteral("source"));
    const QString output = Folder(QStringLiteral("output"));
    const QString inSource = CopySample(QStringLiteral("01 First Light.mp3"), source);
    // Both folders get the same sample under the same name, so what differs afterwards shows which
    // tool went where.
    const QString inOutput = CopySample(QStringLiteral("01 First Light.mp3"), output);
    const QString title = Mutagen(inSource, QStringLiteral("TIT2"));
    // The artist is taken from the output copy before the run; it is the name that the renamer
    // should find there.
    const QString artist = Mutagen(inOutput, QStringLiteral("TPE1"));
    ASSERT_FALSE(artist.isEmpty());

    auto [changer, renamer] = ChangerThenRenamer();
    // The changer's output folder is what the second row takes as its source once its path switch
    // is on.
    changer->setOutputFolderPath(output);
    ClickCell(1, kUsePath);
    window->setSourceFolder(source);
    RunChain();
    EXPECT_EQ(Completion(1, 0), Status()->text());
    // The changer ran over the source folder; the renamer only over the changer's output folder.
    EXPECT_TRUE(QFile::exists(inSource));
    // The source copy has the new artist but kept its file name, so the changer ran here and the
    // renamer did not.
    EXPECT_EQ(QStringLiteral("X"), Mutagen(inSource, QStringLiteral("TPE1")));
    // The name is built from the old artist. Had the changer also run over the output folder, the
    // name would begin with "X".
    EXPECT_EQ(QStringList{artist + QStringLiteral(" - ") + title + QStringLiteral(".mp3")},
              QDir(output).entryList(QDir::Files));
}

} // namespace
} // namespace korvane::test
