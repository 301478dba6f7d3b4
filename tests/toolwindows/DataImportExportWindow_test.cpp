// The Import/Export window on real media: exports and playlists it writes, the names it refuses,
// its live samples, its enabling rules and the controls it keeps.
#include "app/toolwindows/DataImportExportWindowController.h"

#include "WindowRunFixture.h"
#include "app/toolwindows/ToolWindowFields.h"
#include "desktop/ControlValues.h"
#include "tags/MediaFileExpression.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

namespace korvane::test
{
namespace
{

// Drives the window through its named widgets, on top of WindowRunFixture. Controls are looked up
// by object name, so a control renamed in the window must be renamed in these tests too.
class DataImportExportWindowTest : public WindowRunFixture
{
  protected:
    std::shared_ptr<DataImportExportWindowController> Open()
    {
        auto window = DataImportExportWindowController::make();
        window->showWindow(nullptr);
        return window;
    }
    // Selects the tab page whose object name is `identifier`. The assertion leaves this helper but
    // not the calling test; it catches an identifier without a page, where the current tab would
    // simply stay as it was.
    static void ShowTab(DataImportExportWindowController& window, const char* identifier)
    {
        auto* tabs = window.outlet<QTabWidget>("tabView");
        tabs->setCurrentWidget(tabs->findChild<QWidget*>(QLatin1String(identifier)));
        ASSERT_EQ(QLatin1String(identifier), tabs->currentWidget()->objectName());
    }
    // Clicks the row of a matrix as the user does.
    static void ChooseRow(DataImportExportWindowController& window, const char* matrix, int row)
    {
        // The row is the button's id in its group, and an unknown id gives null. click() is used
        // because it emits the clicked signal, which setChecked() does not; on a disabled button
        // it does nothing.
        QAbstractButton* button = window.window()->findChild<QButtonGroup*>(QLatin1String(matrix))->button(row);
        ASSERT_NE(nullptr, button);
        button->click();
    }
    static QLineEdit* Field(DataImportExportWindowController& window, const char* name)
    {
        return window.outlet<QLineEdit>(name);
    }
    // The keys of the property list at `path` as Python's plistlib reads them.
    static QStringList PlistKeys(const QString& path)
    {
        // Starts as a failure, so a status that is never filled in is not taken for success.
        int status = -1;
        const QByteArray out = RunProgram(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import plistlib,sys\nd=plistlib.load(open(sys.argv[1],'rb'))\nprint('\\n'.join(sorted(d)))"),
             path},
            &status);
        // A failed read gives the single entry "?", while a readable but empty list gives no
        // entries, so the two can be told apart. Neither can pass for the two keys the export test
        // expects.
        return status == 0 ? QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList{"?"};
    }
    QString TwoSongs()
    {
        // Two files whose artists and titles all differ, so a line or key can be traced to one
        // song. Callers check HaveMediaTools() first.
        return MediaFolder(QStringLiteral("songs"), {{"one.mp3", {{"artist", "Ann"}, {"title", "First"}}},
                                                     {"two.mp3", {{"artist", "Bob"}, {"title", "Second"}}}});
    }
};

TEST_F(DataImportExportWindowTest, PerFolderExportWritesOneArchiveBesideTheFiles)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = TwoSongs();
    auto window = Open();
    ScriptedFileChooser chooser;
    // The answer must be queued before the button is clicked, because the click asks the chooser
    // for a folder.
    chooser.addFolderAnswer(folder);
    window->changeSourceFolderButtonClicked();
    ASSERT_EQ(folder, window->sourceField()->text());
    ShowTab(*window, "1");
    // Row 2 is export, and row 1 of the next matrix asks for one archive per folder; row 0 there
    // would give one property list per file.
    ChooseRow(*window, "matrixImportExport", 2);
    ChooseRow(*window, "matrixCreatePlistFilesOption", 1);
    Field(*window, "textFieldFolderExportArchiveName")->setText(QStringLiteral("MediaFileData.plist"));

    ASSERT_TRUE(Run(*window));
    // Two files handled, none failed.
    EXPECT_EQ(Completion(2, 0), window->statusField()->text());
    const QStringList keys = PlistKeys(folder + "/MediaFileData.plist");
    // The archive holds one top-level key per song. A failed read would give one key, the "?"
    // marker, and its text is printed with the failure.
    EXPECT_EQ(2, keys.size()) << keys.join(QLatin1Char(','));
    EXPECT_EQ(nullptr, window->completedFilesResultsWindow());
    // The window lets go of its tool once the run is over; the refusal tests below look for the
    // same null to show that no tool remains.
    EXPECT_EQ(nullptr, window->mediaTool());
    EXPECT_FALSE(SaveScreenshot(window->window(), QStringLiteral("DataImportExportWindowController")).isEmpty());
}

TEST_F(DataImportExportWindowTest, ExtendedPlaylistIsWrittenIntoTheSourceFolder)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = TwoSongs();
    auto window = Open();
    // This run takes its source from a drop, where the archive test goes through the folder
    // chooser.
    Drop(window->sourceDropBox(), {folder});
    ASSERT_EQ(folder, window->sourceField()->text());
    ShowTab(*window, "2");
    // Row 1 is the extended M3U format, which reads its own name field, filled in below. Location
    // row 0 asks for relative paths, so songs lying beside the playlist are listed by bare file
    // name.
    ChooseRow(*window, "matrixCreatePlaylist", 1);
    ChooseRow(*window, "matrixFileLocationOptions", 0);
    ChooseRow(*window, "matrixPathSeparatorStyle", 1);
    Field(*window, "textFieldFolderExportArchiveNameM3UExtended")->setText(QStringLiteral("mix.m3u"));
    // The playlist keeps the colon of this expression, giving "Ann: First". The sample field of
    // the window shows the same expression with "- " in its place, as the sample test checks.
    Field(*window, "textFieldExpression")->setText(QStringLiteral("%a: %t"));

    ASSERT_TRUE(Run(*window));
    // The playlist exists before the folder is listed and is passed over as one more file.
    EXPECT_EQ(Completion(3, 0), window->statusField()->text());
    QFile playlist(folder + "/mix.m3u");
    ASSERT_TRUE(playlist.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(playlist.readAll());
    EXPECT_TRUE(text.startsWith(QLatin1String("#EXTM3U"))) << text;
    EXPECT_TRUE(text.contains(QLatin1String("Ann: First"))) << text;
    // The line ends on both sides prove that the entry is the whole line, with no folder in front
    // of it, and that lines end in CR LF.
    EXPECT_TRUE(text.contains(QLatin1String("\r\none.mp3\r\n"))) << text;
    EXPECT_TRUE(text.contains(QLatin1String("\r\ntwo.mp3\r\n"))) << text;
    // Although the playlist is counted in the status line, it must not list itself.
    EXPECT_FALSE(text.contains(QLatin1String("mix.m3u"))) << text;
}

TEST_F(DataImportExportWindowTest, RefusedNamesAreMarkedAndNothingIsWritten)
{
    // An empty folder is enough, since these runs must stop before a file is touched; that is also
    // why no media tools are needed.
    const QString folder = Folder(QStringLiteral("plain"));
    auto window = Open();
    window->sourceField()->setText(folder);
    // The background of a refused name field; an accepted one is white.
    const QColor pale = QColor::fromRgbF(1, 1, 0.5);
    // One row per refusal: the tab and matrix row that make the field count, the bad name, and the
    // key of the message expected. Archive names fail on a wrong or absent extension, playlist
    // names on being empty.
    const struct
    {
        const char* tab;
        const char* matrix;
        int row;
        const char* field;
        const char* name;
        const char* key;
    } cases[] = {
        {"1", "matrixImportExport", 2, "textFieldFolderExportArchiveName", "MediaFileData.txt",
         "kArchiveMustEndWithPListExtensionKey"},
        {"1", "matrixImportExport", 1, "textFieldFolderImportArchiveName", "archive", "kArchiveMustEndWithPListExtensionKey"},
        {"2", "matrixCreatePlaylist", 0, "textFieldFolderExportArchiveNameM3USimple", "", "kNoPlaylistFileNameHasBeenProvidedKey"},
        {"2", "matrixCreatePlaylist", 1, "textFieldFolderExportArchiveNameM3UExtended", "",
         "kNoPlaylistFileNameHasBeenProvidedKey"},
        {"2", "matrixCreatePlaylist", 2, "textFieldFolderExportArchiveNamePLS", "", "kNoPlaylistFileNameHasBeenProvidedKey"},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.field);
        ShowTab(*window, entry.tab);
        ChooseRow(*window, entry.matrix, entry.row);
        QLineEdit* field = Field(*window, entry.field);
        field->setText(QLatin1String(entry.name));
        // Also with one property list per file, the export name must be a property list's.
        ChooseRow(*window, "matrixCreatePlistFilesOption", 0);
        // Run() returns true for a refused run as well, so the refusal is read from the status
        // line, the field colour and the absent tool.
        ASSERT_TRUE(Run(*window));
        EXPECT_EQ(LocalizedString(entry.key), window->statusField()->text());
        EXPECT_EQ(pale, ControlBackgroundColor(field));
        EXPECT_EQ(nullptr, window->mediaTool());
        // The name satisfies the archive rows through its extension and the playlist rows by not
        // being empty; a playlist name is accepted here whatever its extension.
        field->setText(QStringLiteral("fine.plist"));
        // Once the name is corrected and the setup is checked again, the refusal must leave no
        // trace: white field, empty status line. The next case therefore starts clean.
        EXPECT_TRUE(window->isToolSetupValid());
        EXPECT_EQ(QColor(Qt::white), ControlBackgroundColor(field));
        EXPECT_TRUE(window->statusField()->text().isEmpty());
    }
    // Covers all the cases at once, the accepted setups included: checking a setup creates no
    // file.
    EXPECT_TRUE(QDir(folder).isEmpty());

    // A missing source: red text, the failure line, no log entry.
    window->sourceField()->setText(files.filePath(QStringLiteral("missing")));
    ASSERT_TRUE(Run(*window));
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());
    EXPECT_EQ(QColor(Qt::red), FieldTextColor(window->sourceField()));
    EXPECT_FALSE(LogText().contains(QStringLiteral("Source path does not exist")));
}

TEST_F(DataImportExportWindowTest, SamplesFollowTheExpressionAndThePathOptions)
{
    // The samples are built from these example values, so the expected texts are taken from them
    // and not written out here.
    MediaFileExpressionData data;
    MediaFileExpressionDataInitExamples(&data);
    // The strings are copied into QStrings before the release below, after which the C strings of
    // `data` must not be read.
    const QString artist = QString::fromUtf8(data.artist), title = QString::fromUtf8(data.title),
                  examplePath = QString::fromUtf8(data.filePath);
    MediaFileExpressionDataRelease(&data);
    // Guards the mid(8) further down: "/Volumes" is eight characters, so cutting them leaves a
    // path that still starts with its slash.
    ASSERT_TRUE(examplePath.startsWith(QLatin1String("/Volumes/")));

    auto window = Open();
    // The example file does not lie under this source, so the path samples checked below owe
    // nothing to it.
    window->sourceField()->setText(QStringLiteral("/elsewhere"));
    QLineEdit* expression = Field(*window, "textFieldExpression");
    QLineEdit* name = Field(*window, "textFieldSampleTextItemName");
    QLineEdit* location = Field(*window, "textFieldSampleTextItemLocation");
    QCheckBox* volumes = window->outlet<QCheckBox>("checkBoxIncludeVolumePathComponent");

    expression->setText(QStringLiteral("%a: %t"));
    // The colon of the expression comes out as "-", so "%a: %t" reads "artist- title" in the
    // sample.
    EXPECT_EQ(artist + "- " + title, name->text());
    EXPECT_NE(QColor(Qt::red), FieldTextColor(name));

    // An empty expression keeps the old name in red; the path sample still follows.
    expression->clear();
    EXPECT_EQ(artist + "- " + title, name->text());
    EXPECT_EQ(QColor(Qt::red), FieldTextColor(name));
    // Row 2 gives the file name alone. The name sample is still red from the empty expression,
    // which must not hold back the path sample.
    ChooseRow(*window, "matrixFileLocationOptions", 2);
    EXPECT_EQ(title + ".mp3", location->text());
    ChooseRow(*window, "matrixFileLocationOptions", 1);
    EXPECT_TRUE(volumes->isEnabled());
    // Full paths with the volumes box off: "/Volumes/x/y.mp3" would be shown as "/x/y.mp3".
    EXPECT_EQ(examplePath.mid(8), location->text());
    volumes->click();
    EXPECT_EQ(examplePath, location->text());
    ChooseRow(*window, "matrixPathSeparatorStyle", 2);
    // replace() changes the string it is called on, so it works on a copy and `examplePath` stays
    // intact.
    EXPECT_EQ(QString(examplePath).replace(QLatin1Char('/'), QLatin1Char('\\')), location->text());
    // The prefix is entered first, so that ticking the box has a text to insert. "X:" is put
    // directly before the converted path, which begins with a backslash, giving "X:\Volumes\".
    window->outlet<QComboBox>("comboBoxInsertPathPrefixForEachFile")->setCurrentText(QStringLiteral("X:"));
    window->outlet<QCheckBox>("checkBoxInsertPathPrefixForEachFile")->click();
    EXPECT_TRUE(location->text().startsWith(QLatin1String("X:\\Volumes\\"))) << location->text();
    // None of the path options has cleared the mark of the empty expression.
    EXPECT_EQ(QColor(Qt::red), FieldTextColor(name));

    // Relative paths: the volumes box is off limits.
    ChooseRow(*window, "matrixFileLocationOptions", 0);
    EXPECT_FALSE(volumes->isEnabled());
}

TEST_F(DataImportExportWindowTest, EachChoiceEnablesOnlyItsOwnControls)
{
    auto window = Open();
    // isEnabled() also reports false when a parent is disabled, but does not depend on the page
    // being shown, so no tab has to be selected here.
    const auto enabled = [&](const char* name) { return window->window()->findChild<QWidget*>(name)->isEnabled(); };
    // Expected states by matrix row: 0 imports a single file, 1 imports from named archives, 2
    // exports. The rows are clicked in turn in one window, so controls enabled by one choice must
    // be disabled again by the next.
    const struct
    {
        int row;
        bool single, multiple, importName, exportControls;
    } rows[] = {{0, true, false, false, false}, {1, false, true, true, false}, {2, false, false, false, true}};
    for (const auto& entry : rows)
    {
        ChooseRow(*window, "matrixImportExport", entry.row);
        EXPECT_EQ(entry.single, enabled("checkBoxOverwriteExistingMetaDataImportSingle")) << entry.row;
        EXPECT_EQ(entry.multiple, enabled("checkBoxOverwriteExistingMetaDataImportMultiple")) << entry.row;
        EXPECT_EQ(entry.importName, enabled("textFieldFolderImportArchiveName")) << entry.row;
        for (const char* control : {"checkBoxExportArtwork", "checkBoxOverwriteExistingFiles",
                                    "textFieldFolderExportArchiveName", "radioPlistPerFile", "radioPlistPerFolder"})
            EXPECT_EQ(entry.exportControls, enabled(control)) << entry.row << control;
    }
    // The order matches the rows of matrixCreatePlaylist: format 1, for example, must enable the
    // extended M3U name and disable the other two.
    const char* names[] = {"textFieldFolderExportArchiveNameM3USimple", "textFieldFolderExportArchiveNameM3UExtended",
                           "textFieldFolderExportArchiveNamePLS"};
    for (int format = 0; format < 3; ++format)
    {
        ChooseRow(*window, "matrixCreatePlaylist", format);
        for (int other = 0; other < 3; ++other)
            EXPECT_EQ(format == other, enabled(names[other])) << format;
    }
}

TEST_F(DataImportExportWindowTest, KeepsItsControlsButNotTheExpression)
{
    const QString folder = Folder(QStringLiteral("kept"));
    auto window = Open();
    window->sourceField()->setText(folder);
    ShowTab(*window, "2");
    ChooseRow(*window, "matrixCreatePlaylist", 2);
    ChooseRow(*window, "matrixFileLocationOptions", 1);
    // Ticked so that its loss can be seen in the second window; location row 1 must be chosen
    // first, since the box is disabled for relative paths.
    window->outlet<QCheckBox>("checkBoxIncludeVolumePathComponent")->setChecked(true);
    Field(*window, "textFieldFolderExportArchiveNamePLS")->setText(QStringLiteral("all.pls"));
    Field(*window, "textFieldExpression")->setText(QStringLiteral("%t only"));
    // Closing stores the controls, so it must come before the saved keys are read and the second
    // window is opened.
    window->close();

    // Keys are the control names with a leading underscore. The expression field and the volumes
    // box are left out on purpose: the comparison is exact, so saving either of them fails the
    // test just as a lost key does.
    QStringList expected = {"_textFieldSourceFolderPath",
                            "_tabView",
                            "_matrixImportExport",
                            "_matrixCreatePlaylist",
                            "_matrixCreatePlistFilesOption",
                            "_matrixPathSeparatorStyle",
                            "_checkBoxInsertPathPrefixForEachFile",
                            "_comboBoxInsertPathPrefixForEachFile",
                            "_checkBoxExportArtwork",
                            "_checkBoxOverwriteExistingFiles",
                            "_matrixFileLocationOptions",
                            "_checkBoxOverwriteExistingMetaDataImportSingle",
                            "_checkBoxOverwriteExistingMetaDataImportMultiple",
                            "_textFieldFolderImportArchiveName",
                            "_textFieldFolderExportArchiveName",
                            "_textFieldFolderExportArchiveNameM3USimple",
                            "_textFieldFolderExportArchiveNameM3UExtended",
                            "_textFieldFolderExportArchiveNamePLS"};
    // Both lists are sorted because the order of the stored keys does not matter.
    expected.sort();
    QStringList saved = SavedKeys(QStringLiteral("DataImportExportWindowController"));
    saved.sort();
    EXPECT_EQ(expected, saved);
    EXPECT_EQ(QStringLiteral("2"), NSUserDefaultsExtensions::dictionaryForKey(QStringLiteral("DataImportExportWindowController"))
                                       .value(QStringLiteral("_tabView"))
                                       .toString());

    auto again = Open();
    EXPECT_EQ(folder, again->sourceField()->text());
    EXPECT_EQ(QStringLiteral("2"), again->outlet<QTabWidget>("tabView")->currentWidget()->objectName());
    EXPECT_EQ(2, SelectedMatrixRow(again->window()->findChild<QButtonGroup*>("matrixCreatePlaylist")));
    EXPECT_EQ(QStringLiteral("all.pls"), Field(*again, "textFieldFolderExportArchiveNamePLS")->text());
    // Restoring the row must also apply its enabling rule: the PLS name can be edited without
    // another click on the matrix.
    EXPECT_TRUE(Field(*again, "textFieldFolderExportArchiveNamePLS")->isEnabled());
    EXPECT_NE(QStringLiteral("%t only"), Field(*again, "textFieldExpression")->text());
    EXPECT_FALSE(again->outlet<QCheckBox>("checkBoxIncludeVolumePathComponent")->isChecked());
}

} // namespace
} // namespace korvane::test
