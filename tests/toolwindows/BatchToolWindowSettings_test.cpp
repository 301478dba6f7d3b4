// What the Duplicate Finder, Track Numberer, Find and Replace, Music Converter and Data Mover
// windows keep between openings: exactly their auto-saved controls under their nib names (the
// source field only while the source folders are not kept in step), their favourites, and
// whether they offer saving their settings; and that the application opens each of them.
#include "app/toolwindows/DataMoverWindowController.h"
#include "app/toolwindows/DuplicateFinderWindowController.h"
#include "app/toolwindows/FindAndReplaceWindowController.h"
#include "app/toolwindows/MusicConverterWindowController.h"
#include "app/toolwindows/TrackNumbererWindowController.h"

#include "ToolWindowTestSupport.h"

#include "desktop/AutoSave.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>

namespace korvane::test
{
namespace
{

// One row of the table that the three tests walk through. A row holds what differs between the
// windows, so a new window is covered by adding a row and the test bodies stay as they are.
struct WindowCase {
    const char* nibName;
    std::function<std::shared_ptr<ToolWindowFrame>()> make;
    QStringList keys; // without the source field's
    // Null for a window whose favourites are not checked, as for the Music Converter. It has to be
    // tested before use, since a QLatin1String made from it would carry no key.
    const char* favoritesKey;
};

const std::vector<WindowCase>& Cases()
{
    // Built on the first call and then shared. The order of the keys within a row is free, because
    // the tests sort their expected list before comparing it.
    static const std::vector<WindowCase> cases = {
        {"DuplicateFinderWindowController",
         [] { return DuplicateFinderWindowController::make(); },
         {"_checkboxSkipFilesWithoutData", "_checkboxArtist", "_checkboxAlbum", "_checkboxTitle", "_checkboxGenre",
          "_checkboxFilename", "_checkboxYear", "_checkboxFileSize", "_checkboxExactMatch", "_checkboxExcludeNumbers",
          "_checkboxTrackNumber", "_checkboxTotalTracks", "_checkboxDiscNumber", "_checkboxTotalDiscs"},
         "PathFavorites_DuplicateFinder_SourcePath"},
        {"TrackNumbererWindowController",
         [] { return TrackNumbererWindowController::make(); },
         {"_checkBoxOnlyAddDataIfMissing", "_checkBoxShowResultsInWindow", "_checkBoxUpdateMP3Tags",
          "_matrixProcessingType", "_popupButtonID3v1", "_popupButtonID3v2", "_textFieldOffsetNumber"},
         "PathFavorites_TrackNumberer_SourcePath"},
        {"FindAndReplaceWindowController",
         [] { return FindAndReplaceWindowController::make(); },
         {"_textFieldFind", "_textFieldReplace", "_checkBoxIgnoreCase", "_checkBoxSearchNumbers",
          "_checkBoxSearchText"},
         "PathFavorites_FindAndReplace_SourcePath"},
        {"MusicConverterWindowController",
         [] { return MusicConverterWindowController::make(); },
         {"_checkBoxOverwriteExistingFiles", "_checkBoxRetainMetaData", "_checkboxShowResultsInWindow",
          "_popUpButtonFileFormat", "_textFieldDestinationFolderPath"},
         nullptr},
        {"DataMoverWindowController",
         [] { return DataMoverWindowController::make(); },
         {"_checkBoxShowResultsWindow", "_checkBoxRemoveArticles", "_checkBoxOverwriteExistingData",
          "_popUpButtonDataDestination", "_popUpButtonSwapDestination", "_popUpButtonLeadingZeros",
          "_popUpButtonSourcePathFavorites", "_textFieldExpression"},
         "PathFavorites_DataMover_SourcePath"},
    };
    return cases;
}

// The control saved under an auto-save key.
QObject* Control(ToolWindowFrame& window, const QString& key)
{
    // The saved keys carry a leading underscore that the object names lack, so "_checkboxArtist"
    // is looked up as "checkboxArtist". The search goes through nested children and gives null
    // when no name fits. It asks for a QObject because a button group is not a widget.
    return window.window()->findChild<QObject*>(key.mid(1));
}

// Gives the control a value other than the one it has.
void Change(QObject* control, const QString& text)
{
    // The casts are tried in turn, and a control of none of these four types is left as it was.
    if (auto* box = qobject_cast<QCheckBox*>(control))
        box->toggle();
    else if (auto* field = qobject_cast<QLineEdit*>(control))
        field->setText(text);
    else if (auto* popUp = qobject_cast<QComboBox*>(control))
        popUp->setCurrentIndex(popUp->currentIndex() == 1 ? 0 : 1);
    else if (auto* matrix = qobject_cast<QButtonGroup*>(control))
        matrix->button(matrix->checkedId() == 0 ? 2 : 0)->setChecked(true);
}

QStringList SavedKeys(const char* nibName)
{
    // A name with nothing saved gives an empty map and so an empty list, which then fails the
    // caller's comparison.
    QStringList keys = NSUserDefaultsExtensions::objectForKey(QLatin1String(nibName)).toMap().keys();
    keys.sort();
    return keys;
}

using BatchToolWindowSettingsTest = ToolWindowTest;

TEST_F(BatchToolWindowSettingsTest, ControlsComeBackUnderTheNibNameAndFavoritesAreKept)
{
    const QString folder = Folder(QStringLiteral("source"));
    for (const WindowCase& entry : Cases()) {
        SCOPED_TRACE(entry.nibName);
        std::shared_ptr<ToolWindowFrame> window = entry.make();
        window->showWindow(nullptr);
        EXPECT_EQ(QLatin1String(entry.nibName), window->windowNibName());
        EXPECT_EQ(QLatin1String(entry.nibName), window->className());
        const ToolWindowDescription* description = ToolWindowDescriptionForClass(window->className());
        // The description is dereferenced on the next line, so a missing one has to end the test
        // here.
        ASSERT_NE(nullptr, description);
        EXPECT_EQ(description->savesAsPreferenceObject, window->toolSupportsSavingAsPreferenceObject());

        const QStringList keys = entry.keys + QStringList{QStringLiteral("_textFieldSourceFolderPath")};
        QMap<QString, QVariant> changed;
        for (const QString& key : keys) {
            QObject* control = Control(*window, key);
            ASSERT_NE(nullptr, control) << key;
            Change(control, key == QLatin1String("_textFieldSourceFolderPath") ? folder : QStringLiteral("typed 12"));
            // The expected value is read back from the control after the change, so one comparison
            // serves boxes, fields, pop-ups and button groups, whatever the control made of the
            // text it was given.
            changed[key] = NSUserDefaultsAutoSave::saveAutoSaveObject(control);
        }
        // This is the folder already typed into the source field, so the value recorded for that
        // field still holds.
        if (entry.favoritesKey)
            window->sourceDropBox()->setPath(folder);
        window->close();
        QStringList expected = keys;
        expected.sort();
        // Comparing whole lists catches a control that is saved without being listed as well as
        // one that is missing.
        EXPECT_EQ(expected, SavedKeys(entry.nibName));
        if (entry.favoritesKey) {
            EXPECT_FALSE(FavoritePaths(QLatin1String(entry.favoritesKey)).isEmpty());
        }

        // A second window is built while the first object still exists, so the values compared
        // below must have come through the saved settings and not from the old controls.
        std::shared_ptr<ToolWindowFrame> reopened = entry.make();
        reopened->showWindow(nullptr);
        for (const QString& key : keys)
            EXPECT_EQ(changed[key], NSUserDefaultsAutoSave::saveAutoSaveObject(Control(*reopened, key))) << key;
        reopened->close();
    }
}

TEST_F(BatchToolWindowSettingsTest, InStepTheSourceComesFromTheSharedFolderAndIsNotSaved)
{
    const QString shared = Folder(QStringLiteral("shared"));
    // Both settings are in place before any window is made, and they hold for the whole loop.
    NSUserDefaultsExtensions::setBool(true, QLatin1String(kKeepSourceFoldersInSyncKey));
    NSUserDefaultsExtensions::setObject(shared, QLatin1String(kSourceFolderKey));
    for (const WindowCase& entry : Cases()) {
        SCOPED_TRACE(entry.nibName);
        std::shared_ptr<ToolWindowFrame> window = entry.make();
        window->showWindow(nullptr);
        // Nothing in this test types a source, so the text can only have been filled in by the
        // window itself.
        EXPECT_EQ(shared, window->sourceField()->text());
        window->close();
        // The row's keys are used without adding the source field, unlike in the test above.
        QStringList expected = entry.keys;
        expected.sort();
        EXPECT_EQ(expected, SavedKeys(entry.nibName));
    }
}

TEST_F(BatchToolWindowSettingsTest, TheApplicationOpensEachWindow)
{
    // Resetting comes before installing, so that the lookups below depend on what
    // InstallWindowFactories registers and not on what an earlier test left behind.
    WindowFactories::resetToStubs();
    InstallWindowFactories();
    for (const WindowCase& entry : Cases()) {
        std::shared_ptr<WindowController> made = WindowFactories::make(QLatin1String(entry.nibName));
        ASSERT_NE(nullptr, made) << entry.nibName;
        // Getting some window is not enough; the class name shows that the nib name leads to the
        // right one.
        EXPECT_EQ(QLatin1String(entry.nibName), made->className());
    }
}

} // namespace
} // namespace korvane::test
