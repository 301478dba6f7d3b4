// What the File Renamer, Organizer and Convert Filenames to Data windows share with every tool
// window: their auto-saved controls, a dropped source folder, the save-as-preferences answer and
// their openers.
#include "app/toolwindows/ConvertFilenamesToDataWindowController.h"
#include "app/toolwindows/FileRenamerWindowController.h"
#include "app/toolwindows/OrganizerWindowController.h"
#include "toolwindows/FileToolWindowsSupport.h"

#include <algorithm>

namespace korvane::test
{
namespace
{

// Puts three tool windows through one set of checks, with a table supplying what differs between
// them: a factory, the stored keys and a text field to type in. The first test takes each window
// through open, drop, type, close and reopen, so what it checks travels from the controls into the
// user defaults and back. The defaults are shared by the passes, so each pass sets the sync switch
// itself and uses a folder of its own. The second test leaves the table aside and reaches the same
// windows through their opener functions.
struct WindowCase {
    const char* nibName;
    std::function<std::shared_ptr<ToolWindowFrame>()> make;
    QStringList keys; // without the source field's
    const char* textField;
};

// The lambdas make a window only when called, so building the table opens nothing. A text field is
// named without the underscore its stored key has: textFieldExpression is stored as
// _textFieldExpression.
const QList<WindowCase>& Cases()
{
    static const QList<WindowCase> cases = {
        {"FileRenamerWindowController",
         [] { return FileRenamerWindowController::make(); },
         {"_popupButtonExtensionHandling", "_checkboxConvertWhitespaceToUnderscores", "_checkboxRemoveArticles",
          "_popupButtonFilenameCompatibility", "_textFieldMaxCharacters", "_textFieldMissingData",
          "_textFieldExpression", "_checkboxOnlyProcessAudioFiles", "_checkboxSmartMissingItemHandling",
          "_popupButtonLeadingZeros", "_checkboxRenameAliasesAndSymlinks", "_textFieldStripCharacters",
          "_checkboxStripCharacters", "_matrixMissingExpressionDataDisposition", "_checkboxRenameParentFolder",
          "_textFieldParentFolderExpression"},
         "textFieldExpression"},
        {"OrganizerWindowController",
         [] { return OrganizerWindowController::make(); },
         {"_textFieldOutputFolderPath",
          "_matrixMissingDataHandling",
          "_textFieldStripCharacters",
          "_textFieldUnknownGenreNamed",
          "_textFieldUnknownArtistNamed",
          "_textFieldUnknownComposerNamed",
          "_textFieldUnknownAlbumNamed",
          "_textFieldUnknownFileTypeNamed",
          "_textFieldUnknownYearNamed",
          "_textFieldMaxFolderCharacters",
          "_textFieldMaxFileCharacters",
          "_popupButtonOrganizeTier1",
          "_popupButtonOrganizeTier2",
          "_popupButtonOrganizeTier3",
          "_popupButtonOrganizeTier4",
          "_popupButtonOrganizeTier5",
          "_popupButtonFilenameCompatibility",
          "_popupButtonFileHandling",
          "_checkBoxSkipDuplicates",
          "_checkBoxStripNonStandardCharacters",
          "_checkBoxRearrangeArtistArticles",
          "_checkBoxRearrangeArtistArticlesAndUpdateTags",
          "_checkBoxConvertSpacesToUnderscores",
          "_checkBoxGroupCompilations",
          "_checkBoxAlphabetize",
          "_checkBoxOrganizeNonMediaFiles"},
         "textFieldUnknownArtistNamed"},
        {"ConvertFilenamesToDataWindowController",
         [] { return ConvertFilenamesToDataWindowController::make(); },
         {"_checkBoxOverwriteExistingInfo", "_checkBoxShowResultsWindow", "_countTotalTracksInDirectory",
          "_textFieldSearchExpression", "_textFieldReplaceExpression", "_popUpButtonFolderHierarchy1",
          "_popUpButtonFolderHierarchy2", "_popUpButtonFolderHierarchy3", "_popUpButtonFolderHierarchy4",
          "_popUpButtonFileName", "_checkBoxTryCommentFirst"},
         "textFieldSearchExpression"},
    };
    return cases;
}

// Takes a copy, so the caller's list keeps its order. Both sides of a key comparison go through
// here, because the table lists keys in its own order and the map returns them sorted.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

class FileToolWindowsTest : public FileToolWindowTest
{
  protected:
    // Each call makes a new controller, so a reopened window has to fetch its texts from the
    // defaults and cannot just still hold them.
    std::shared_ptr<ToolWindowFrame> Open(const WindowCase& entry)
    {
        std::shared_ptr<ToolWindowFrame> window = entry.make();
        window->showWindow(nullptr);
        return window;
    }
};

TEST_F(FileToolWindowsTest, ClosingStoresTheControlsUnderTheNibNameAndReopeningRestoresThem)
{
    for (const WindowCase& entry : Cases()) {
        SCOPED_TRACE(entry.nibName);
        // The end of the loop body turns syncing on. Without this reset the second and third
        // window would start in sync, and their source field would be absent from the stored keys.
        NSUserDefaultsExtensions::setBool(false, kKeepSourceFoldersInSyncKey);
        // Named after the window, because the shared key still holds the previous window's folder
        // and one common name would let a drop that stored nothing pass.
        const QString folder = Folder(QString::fromLatin1(entry.nibName));
        std::shared_ptr<ToolWindowFrame> window = Open(entry);
        EXPECT_EQ(QLatin1String(entry.nibName), window->windowNibName());
        EXPECT_TRUE(window->toolSupportsSavingAsPreferenceObject());
        const auto* description = ToolWindowDescriptionForClass(window->className());
        ASSERT_NE(nullptr, description);
        EXPECT_TRUE(description->savesAsPreferenceObject);

        DropFolder(*window, folder);
        EXPECT_EQ(folder, window->sourceField()->text());
        // The drop reaches the shared key even though syncing is off; the last part of the loop
        // relies on this value.
        EXPECT_EQ(folder, NSUserDefaultsExtensions::stringForKey(kSourceFolderKey));
        window->outlet<QLineEdit>(entry.textField)->setText(QStringLiteral("kept text"));
        CloseAndForget(window);
        const QVariantMap stored = NSUserDefaultsExtensions::dictionaryForKey(QLatin1String(entry.nibName));
        // Compares the whole key set, so a control that stops being stored fails as much as one
        // newly stored. The Convert window, for example, must have its 11 keys plus the source
        // field's.
        EXPECT_EQ(Sorted(entry.keys + QStringList{"_textFieldSourceFolderPath"}), Sorted(stored.keys()));

        window = Open(entry);
        EXPECT_EQ(folder, window->sourceField()->text());
        EXPECT_EQ(QStringLiteral("kept text"), window->outlet<QLineEdit>(entry.textField)->text());
        CloseAndForget(window);

        // In step with the other windows: the shared folder, and the field is not stored.
        NSUserDefaultsExtensions::removeObjectForKey(QLatin1String(entry.nibName));
        // The window's own dictionary is gone by now, so the folder shown next can only come from
        // the shared key. Removing it also keeps the old source field entry out of the key check
        // after the close.
        NSUserDefaultsExtensions::setBool(true, kKeepSourceFoldersInSyncKey);
        window = Open(entry);
        EXPECT_EQ(folder, window->sourceField()->text());
        CloseAndForget(window);
        EXPECT_EQ(Sorted(entry.keys),
                  Sorted(NSUserDefaultsExtensions::dictionaryForKey(QLatin1String(entry.nibName)).keys()));
    }
}

TEST_F(FileToolWindowsTest, TheOpenersMakeTheWindowsOnAFolder)
{
    InstallWindowFactories();
    const QString folder = Folder(QStringLiteral("opened"));
    // Plain function pointers, so an opener fits the table only with this exact signature. The
    // class name tells whether an opener made its own kind of window and not one of the other two.
    const struct {
        WindowControllerPtr (*open)(QObject*, const QString&);
        const char* className;
    } openers[] = {{OpenFileRenamerWindow, "FileRenamerWindowController"},
                   {OpenOrganizerWindow, "OrganizerWindowController"},
                   {OpenConvertFilenamesToDataWindow, "ConvertFilenamesToDataWindowController"}};
    for (const auto& opener : openers) {
        WindowControllerPtr made = opener.open(nullptr, folder);
        // The openers return the general controller type, so the cast shows that a tool window was
        // made. The pointer is borrowed from made and is valid only while made lives.
        auto* window = dynamic_cast<ToolWindowFrame*>(made.get());
        ASSERT_NE(nullptr, window) << opener.className;
        EXPECT_EQ(QLatin1String(opener.className), window->className());
        EXPECT_EQ(folder, window->sourceField()->text());
        EXPECT_TRUE(window->window()->isVisible());
        window->close();
    }
}

} // namespace
} // namespace korvane::test
