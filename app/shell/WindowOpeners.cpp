/*
 * Turns a request to open a window, made directly, by button name or by menu tag, into a
 * controller from WindowFactories that is then shown and given its input. The two lookup tables
 * only adapt arguments and call the same opener functions, so a window's setup order is written
 * once, in its opener. That order differs by window: some are loaded or filled before they are
 * shown, others receive their paths afterwards. Input is passed through dynamic casts to the
 * interfaces a controller may implement; when a cast fails, the window still opens and the input
 * is dropped. Quick Edit documents go through the shared DocumentOpener instead of the factories.
 */
#include "app/shell/WindowOpeners.h"

#include "app/shell/KorvaneToolWindowController.h"
#include "app/shell/ResultsWindow.h"
#include "app/shell/WindowFactories.h"
#include "desktop/AboutBoxWindowController.h"
#include "engine/EventLog.h"
#include "engine/UserDefaults.h"

#include <functional>

namespace
{

// Shared path of the tool windows. The folder is set after showWindow, so a tool's setSourceFolder
// can count on the window having been shown. A controller that isn't a KorvaneToolWindowController
// is still shown and returned, just without a folder.
WindowControllerPtr OpenToolWindow(const char* className, QObject* sender, const QString& sourceFolder,
                                   bool loadFirst = false)
{
    WindowControllerPtr made = WindowFactories::make(QString::fromLatin1(className));
    if (!made)
        return nullptr;
    // Has to come before showWindow to have any effect on the order; with loadFirst false, loading
    // is left to the controller.
    if (loadFirst)
        made->loadWindow();
    made->showWindow(sender);
    // Tests for null, not for empty: QString() skips the call, while a non-null empty string is
    // still passed to the tool.
    if (!sourceFolder.isNull()) {
        if (auto* tool = dynamic_cast<KorvaneToolWindowController*>(made.get()))
            tool->setSourceFolder(sourceFolder);
    }
    return made;
}

// For windows that take no input. Centring comes before showing, so the window doesn't appear in
// one place and then jump to another; with center false its position is left alone.
WindowControllerPtr OpenCentred(const char* className, QObject* sender, bool center)
{
    WindowControllerPtr made = WindowFactories::make(QString::fromLatin1(className));
    if (!made)
        return nullptr;
    if (center)
        made->center();
    made->showWindow(sender);
    return made;
}

} // namespace

// Defines one complete opener per use, each differing only in its name and class string. The class
// string must match a name registered with WindowFactories exactly, because the lookup compares
// whole strings; a misspelt one compiles and then gives null at run time. A window that needs
// other steps gets a handwritten function instead, as the track numberer does below.
#define KORVANE_TOOL_OPENER(Opener, ClassName)                                                                         \
    WindowControllerPtr Opener(QObject* sender, const QString& sourceFolder)                                           \
    {                                                                                                                  \
        return OpenToolWindow(ClassName, sender, sourceFolder);                                                        \
    }

KORVANE_TOOL_OPENER(OpenAlbumRolodexWindow, "AlbumRolodexWindowController")
KORVANE_TOOL_OPENER(OpenArtworkFoldersIconsAndMoreWindow, "ArtworkFoldersIconsAndMoreWindowController")
KORVANE_TOOL_OPENER(OpenCatalogCreatorWindow, "CatalogCreatorWindowController")
KORVANE_TOOL_OPENER(OpenDataMoverWindow, "DataMoverWindowController")
KORVANE_TOOL_OPENER(OpenDataImportExportWindow, "DataImportExportWindowController")
KORVANE_TOOL_OPENER(OpenDataChangerWindow, "DataChangerWindowController")
KORVANE_TOOL_OPENER(OpenConvertFilenamesToDataWindow, "ConvertFilenamesToDataWindowController")
KORVANE_TOOL_OPENER(OpenOrganizerWindow, "OrganizerWindowController")
KORVANE_TOOL_OPENER(OpenDuplicateFinderWindow, "DuplicateFinderWindowController")
KORVANE_TOOL_OPENER(OpenFileRenamerWindow, "FileRenamerWindowController")
KORVANE_TOOL_OPENER(OpenFinderWindow, "FinderWindowController")
KORVANE_TOOL_OPENER(OpenFindAndReplaceWindow, "FindAndReplaceWindowController")
KORVANE_TOOL_OPENER(OpenDataRemoverWindow, "DataRemoverWindowController")
KORVANE_TOOL_OPENER(OpenToolChainWindow, "ToolChainWindowController")
KORVANE_TOOL_OPENER(OpenMusicConverterWindow, "MusicConverterWindowController")

#undef KORVANE_TOOL_OPENER

WindowControllerPtr OpenTrackNumbererWindow(QObject* sender, const QString& sourceFolder)
{
    // The final true is loadFirst, the one difference from the openers made by the macro.
    return OpenToolWindow("TrackNumbererWindowController", sender, sourceFolder, true);
}

WindowControllerPtr OpenMediaListWindow(QObject* sender, const PathList& paths)
{
    WindowControllerPtr made = WindowFactories::make(QStringLiteral("MediaListWindowController"));
    if (!made)
        return nullptr;
    made->showWindow(sender);
    // Tests whether there is a list, not whether it has elements: std::nullopt leaves the window
    // as it opened, while an empty list still reaches processFileArray.
    if (paths) {
        // A cross-cast: the controller is held as a WindowController, and ResultsWindow is a
        // separate interface that its class may also implement.
        if (auto* list = dynamic_cast<ResultsWindow*>(made.get()))
            list->processFileArray(*paths, QString(), true);
    }
    return made;
}

WindowControllerPtr OpenArtworkSearchWindow(QObject* sender, const QString& targetFolder, const QString& searchText,
                                            int searchType)
{
    WindowControllerPtr made = WindowFactories::make(QStringLiteral("ArtworkSearchWindowController"));
    if (!made)
        return nullptr;
    made->showWindow(sender);
    // The three settings are independent, so a caller can give a search text without a folder.
    // They are applied after the window is shown, and none of them starts the search.
    if (auto* search = dynamic_cast<ArtworkSearchWindow*>(made.get())) {
        if (!targetFolder.isNull())
            search->setTargetFolder(targetFolder);
        if (!searchText.isNull())
            search->setSearchString(searchText);
        // The cast folds both range checks into one: -1 becomes the largest unsigned value and
        // fails the test just as 4 does, while 0 to 3 pass.
        if (unsigned(searchType) <= 3)
            search->setSearchType(searchType);
    }
    return made;
}

WindowControllerPtr OpenPlayerWindow(QObject* sender, const PathList& paths)
{
    WindowControllerPtr made = WindowFactories::make(QStringLiteral("PlayerWindowController"));
    if (!made)
        return nullptr;
    made->showWindow(sender);
    // Files are only added to the table here; starting playback is left to PlayFileInPlayerWindow.
    if (paths) {
        if (auto* player = dynamic_cast<PlayerWindow*>(made.get()))
            player->addFileArrayToTable(*paths);
    }
    return made;
}

WindowControllerPtr PlayFileInPlayerWindow(QObject* sender, const QString& path)
{
    WindowControllerPtr made = WindowFactories::make(QStringLiteral("PlayerWindowController"));
    if (!made)
        return nullptr;
    made->showWindow(sender);
    // With a null path this does the same as OpenPlayerWindow without a list: an empty player is
    // shown and nothing plays. Menu tag 14 relies on that.
    if (!path.isNull()) {
        if (auto* player = dynamic_cast<PlayerWindow*>(made.get()))
            player->playThisFile(path, true);
    }
    return made;
}

WindowControllerPtr OpenMDIWindow(QObject* sender) { return OpenCentred("MDIWindowController", sender, false); }

// The order matters: the window is loaded so that files can be added before it appears, and the
// drawers are opened last, once there is a visible window to attach them to.
WindowControllerPtr OpenMultipleFileQuickEditWindow(QObject* sender, const PathList& paths, bool openArtworkDrawer,
                                                    bool openLyricsDrawer)
{
    WindowControllerPtr made = WindowFactories::make(QStringLiteral("MultipleFileQuickEditWindowController"));
    if (!made)
        return nullptr;
    made->loadWindow();
    // Cast once and used on both sides of showWindow; null means the window opens without files or
    // drawers.
    auto* edit = dynamic_cast<MultipleFileQuickEditWindow*>(made.get());
    if (edit && paths)
        edit->addFilesArray(*paths);
    made->showWindow(sender);
    if (edit)
        edit->openLyricsDrawer(openLyricsDrawer, openArtworkDrawer);
    return made;
}

WindowControllerPtr OpenFreeDBQueryWindow(QObject* sender, const PathList& paths)
{
    WindowControllerPtr made = WindowFactories::make(QStringLiteral("FreeDBQueryWindowController"));
    if (!made)
        return nullptr;
    made->loadWindow();
    // Unlike the other list openers, this one makes the call even without a list: std::nullopt
    // becomes an empty list. The files are in the table before the window is shown.
    if (auto* tagger = dynamic_cast<FreeDBQueryWindow*>(made.get()))
        tagger->addFilesArrayToTable(paths.value_or(QStringList()));
    made->showWindow(sender);
    return made;
}

WindowControllerPtr OpenDashboardWindow(QObject* sender, bool center)
{
    return OpenCentred("DashboardWindowController", sender, center);
}

WindowControllerPtr OpenToolbarWindow(QObject* sender)
{
    WindowControllerPtr made = WindowFactories::make(QStringLiteral("ToolbarWindowController"));
    if (!made)
        return nullptr;
    // Loaded explicitly so that the window and its views exist before showWindow runs.
    made->loadWindow();
    made->showWindow(sender);
    return made;
}

WindowControllerPtr OpenQuickTourWindow(QObject* sender, bool center)
{
    return OpenCentred("QuickTourAssistant", sender, center);
}

WindowControllerPtr OpenPreferencesWindow(QObject* sender)
{
    // The factory hands back the shared controller, so this may run on a window that is already
    // open; passing false keeps it from being moved to the centre again.
    return OpenCentred("PreferencesWindowController", sender, false);
}

// ---- by name ----

namespace
{

// One row of the by-name table. The open function takes the sender, the first path and the whole
// list, and each row passes on just what its opener accepts. It returns nothing, so the controller
// pointer is dropped here and the window must keep itself alive.
struct NamedWindow {
    const char* name;
    const char* className; // null: not a factory-made window
    std::function<void(QObject*, const QString&, const PathList&)> open;
};

const std::vector<NamedWindow>& NamedWindows()
{
    using P = const PathList&;
    // Names are button titles and needn't resemble the class: "Database" makes the
    // FreeDBQueryWindowController and "MediaScrubber" the media list. Two names lead to
    // ArtworkFoldersIconsAndMoreWindowController, but "ArtworkIconsFolders" discards a dropped
    // path while "ArtworkFoldersIconsAndMore" uses it. "ArtworkSearch" passes search type 0, which
    // is in range and so is set, whereas menu tag 20 passes -1 and leaves the type alone.
    static const std::vector<NamedWindow> table = {
        {"AlbumRolodex", "AlbumRolodexWindowController",
         [](QObject* s, const QString& f, P) { OpenAlbumRolodexWindow(s, f); }},
        {"ArtworkFoldersIconsAndMore", "ArtworkFoldersIconsAndMoreWindowController",
         [](QObject* s, const QString& f, P) { OpenArtworkFoldersIconsAndMoreWindow(s, f); }},
        {"Catalog", "CatalogCreatorWindowController",
         [](QObject* s, const QString& f, P) { OpenCatalogCreatorWindow(s, f); }},
        {"DataMover", "DataMoverWindowController",
         [](QObject* s, const QString& f, P) { OpenDataMoverWindow(s, f); }},
        {"DataImportExport", "DataImportExportWindowController",
         [](QObject* s, const QString& f, P) { OpenDataImportExportWindow(s, f); }},
        {"MediaScrubber", "MediaListWindowController",
         [](QObject* s, const QString&, P p) { OpenMediaListWindow(s, p); }},
        {"DataChanger", "DataChangerWindowController",
         [](QObject* s, const QString& f, P) { OpenDataChangerWindow(s, f); }},
        {"ConvertFilenamesToData", "ConvertFilenamesToDataWindowController",
         [](QObject* s, const QString& f, P) { OpenConvertFilenamesToDataWindow(s, f); }},
        {"Organizer", "OrganizerWindowController",
         [](QObject* s, const QString& f, P) { OpenOrganizerWindow(s, f); }},
        {"DuplicateFinder", "DuplicateFinderWindowController",
         [](QObject* s, const QString& f, P) { OpenDuplicateFinderWindow(s, f); }},
        {"AboutBox", nullptr, [](QObject* s, const QString&, P) { ShowAboutBoxWindow(s); }},
        {"ArtworkSearch", "ArtworkSearchWindowController",
         [](QObject* s, const QString& f, P) { OpenArtworkSearchWindow(s, f, QString(), 0); }},
        {"Player", "PlayerWindowController",
         [](QObject* s, const QString&, P p) { OpenPlayerWindow(s, p); }},
        {"MDI", "MDIWindowController", [](QObject* s, const QString&, P) { OpenMDIWindow(s); }},
        {"MultipleQuickEdit", "MultipleFileQuickEditWindowController",
         [](QObject* s, const QString&, P p) { OpenMultipleFileQuickEditWindow(s, p, false, false); }},
        {"QuickEdit", nullptr, [](QObject* s, const QString& f, P) { OpenFilesInQuickEdit(s, f); }},
        {"FileRenamer", "FileRenamerWindowController",
         [](QObject* s, const QString& f, P) { OpenFileRenamerWindow(s, f); }},
        {"Finder", "FinderWindowController",
         [](QObject* s, const QString& f, P) { OpenFinderWindow(s, f); }},
        {"FindAndReplaceData", "FindAndReplaceWindowController",
         [](QObject* s, const QString& f, P) { OpenFindAndReplaceWindow(s, f); }},
        {"TrackNumberer", "TrackNumbererWindowController",
         [](QObject* s, const QString& f, P) { OpenTrackNumbererWindow(s, f); }},
        {"Database", "FreeDBQueryWindowController",
         [](QObject* s, const QString&, P p) { OpenFreeDBQueryWindow(s, p); }},
        {"ArtworkIconsFolders", "ArtworkFoldersIconsAndMoreWindowController",
         [](QObject* s, const QString&, P) { OpenArtworkFoldersIconsAndMoreWindow(s, QString()); }},
        {"DataRemover", "DataRemoverWindowController",
         [](QObject* s, const QString& f, P) { OpenDataRemoverWindow(s, f); }},
        {"ToolChain", "ToolChainWindowController",
         [](QObject* s, const QString& f, P) { OpenToolChainWindow(s, f); }},
        {"MediaConverter", "MusicConverterWindowController",
         [](QObject* s, const QString& f, P) { OpenMusicConverterWindow(s, f); }},
    };
    return table;
}

} // namespace

// Both forms of the input go to the row, which picks one. Dropping /a and /b on "Finder" passes /a
// as the source folder, and dropping them on "Player" adds both. With no paths, firstPath is null,
// so tool windows get no folder and "QuickEdit" makes a new document.
void OpenToolWindowByName(const QString& name, QObject* sender, const PathList& paths)
{
    // An empty list has no first path, as no list has none.
    const QString firstPath = paths && !paths->isEmpty() ? paths->first() : QString();
    // The loop doesn't stop at a match, so names must stay unique in the table; a repeated name
    // would open a window for each of its rows.
    for (const NamedWindow& entry : NamedWindows()) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseSensitive) == 0)
            entry.open(sender, firstPath, paths);
    }
}

QString WindowClassForToolName(const QString& name)
{
    for (const NamedWindow& entry : NamedWindows()) {
        // Rows without a class are skipped even when the name matches, so they end in the same
        // null string as an unknown name. Callers can't tell the two apart from the result.
        if (name == QLatin1String(entry.name) && entry.className)
            return QString::fromLatin1(entry.className);
    }
    return QString();
}

QObject* OpenFilesInQuickEdit(QObject* sender, const QString& path)
{
    DocumentOpener* documents = DocumentOpener::sharedDocumentOpener();
    // Checked first because no opener may be installed. The warning has the same wording as the
    // one for a stub window, with the document class as its name.
    if (!documents) {
        AddWarningLogEntry(nullptr, "[WindowOpeners] %s is not available yet.", "QuickEditDocument");
        return nullptr;
    }
    // Null asks for an untitled document. newDocument returns nothing, so this branch gives null
    // even after a document was made; callers shouldn't read null here as failure. An empty but
    // non-null path goes on to be opened as a file.
    if (path.isNull()) {
        documents->newDocument(sender);
        return nullptr;
    }
    return documents->openDocumentWithContentsOfFile(path, true);
}

void OpenHelpFile()
{
    const QString path = HelpFilePath();
    // An empty path means no help file was found, and nothing is opened.
    if (path.isEmpty()) {
        AddWarningLogEntry(nullptr, "Failed to find the help file for this localization.");
        return;
    }
    OpenHelpFileAtPath(path);
}

// ---- menu tags ----

namespace
{

// One row of the menu table. The class name is used just for the availability check; the open
// function chooses the window by itself, so the two must be kept in agreement or the check will
// answer for a different window.
struct TaggedWindow {
    int tag;
    const char* className; // the class that must be available; null: always available
    std::function<void(QObject*)> open;
};

const std::vector<TaggedWindow>& TaggedWindows()
{
    // Tags are matched by value, so row order is free but each number must stay unique: FindTag
    // stops at the first match. Tags 1, 2 and 18 open the same multi-file window: 1 with the
    // artwork drawer, 2 with the lyrics drawer, and 18 with the artwork drawer only if the stored
    // state says so. Rows pass a null folder or no list, as a menu command has no dropped files.
    static const std::vector<TaggedWindow> table = {
        {1, "MultipleFileQuickEditWindowController",
         [](QObject* s) { OpenMultipleFileQuickEditWindow(s, std::nullopt, true, false); }},
        {2, "MultipleFileQuickEditWindowController",
         [](QObject* s) { OpenMultipleFileQuickEditWindow(s, std::nullopt, false, true); }},
        {3, "CatalogCreatorWindowController", [](QObject* s) { OpenCatalogCreatorWindow(s, QString()); }},
        {4, "MediaListWindowController", [](QObject* s) { OpenMediaListWindow(s, std::nullopt); }},
        {5, "DashboardWindowController", [](QObject* s) { OpenDashboardWindow(s, false); }},
        {6, "DataChangerWindowController", [](QObject* s) { OpenDataChangerWindow(s, QString()); }},
        {7, "DuplicateFinderWindowController", [](QObject* s) { OpenDuplicateFinderWindow(s, QString()); }},
        {8, nullptr, [](QObject* s) { ShowAboutBoxWindow(s); }},
        {9, "FileRenamerWindowController", [](QObject* s) { OpenFileRenamerWindow(s, QString()); }},
        {10, "FinderWindowController", [](QObject* s) { OpenFinderWindow(s, QString()); }},
        {11, "FindAndReplaceWindowController", [](QObject* s) { OpenFindAndReplaceWindow(s, QString()); }},
        {12, "ConvertFilenamesToDataWindowController",
         [](QObject* s) { OpenConvertFilenamesToDataWindow(s, QString()); }},
        {13, "OrganizerWindowController", [](QObject* s) { OpenOrganizerWindow(s, QString()); }},
        {14, "PlayerWindowController", [](QObject* s) { PlayFileInPlayerWindow(s, QString()); }},
        {15, "PreferencesWindowController", [](QObject* s) { OpenPreferencesWindow(s); }},
        {16, "ToolbarWindowController", [](QObject* s) { OpenToolbarWindow(s); }},
        {17, "FreeDBQueryWindowController", [](QObject* s) { OpenFreeDBQueryWindow(s, std::nullopt); }},
        {18, "MultipleFileQuickEditWindowController",
         [](QObject* s) {
             // Read each time the command runs, so a changed setting takes effect at the next
             // opening. A missing key gives 0, which leaves the drawer closed, as does any other
             // value except 2.
             const bool artwork = NSUserDefaultsExtensions::integerForKeyWithDefault(
                                      QString::fromLatin1(kMultipleQuickEditArtworkDrawerStateKey), 0) == 2;
             OpenMultipleFileQuickEditWindow(s, std::nullopt, artwork, false);
         }},
        {19, "TrackNumbererWindowController", [](QObject* s) { OpenTrackNumbererWindow(s, QString()); }},
        {20, "ArtworkSearchWindowController",
         [](QObject* s) { OpenArtworkSearchWindow(s, QString(), QString(), -1); }},
        {21, "AlbumRolodexWindowController", [](QObject* s) { OpenAlbumRolodexWindow(s, QString()); }},
        {22, "ArtworkFoldersIconsAndMoreWindowController",
         [](QObject* s) { OpenArtworkFoldersIconsAndMoreWindow(s, QString()); }},
        {23, "DataMoverWindowController", [](QObject* s) { OpenDataMoverWindow(s, QString()); }},
        {24, "QuickTourAssistant", [](QObject* s) { OpenQuickTourWindow(s, false); }},
        {25, "DataImportExportWindowController", [](QObject* s) { OpenDataImportExportWindow(s, QString()); }},
        {26, "ToolChainWindowController", [](QObject* s) { OpenToolChainWindow(s, QString()); }},
        {28, "DataRemoverWindowController", [](QObject* s) { OpenDataRemoverWindow(s, QString()); }},
        {29, "MusicConverterWindowController", [](QObject* s) { OpenMusicConverterWindow(s, QString()); }},
    };
    return table;
}

// The pointer stays valid because the table is a constant static that is never resized. Null means
// the tag has no row, which both callers treat as a normal case.
const TaggedWindow* FindTag(int tag)
{
    for (const TaggedWindow& entry : TaggedWindows()) {
        if (entry.tag == tag)
            return &entry;
    }
    return nullptr;
}

} // namespace

void CreateWindowForTag(int tag, QObject* sender)
{
    // A tag without a row is ignored without a log entry; a tag whose class is still a stub does
    // reach its opener, and WindowFactories logs the warning.
    if (const TaggedWindow* entry = FindTag(tag))
        entry->open(sender);
}

bool IsWindowTagAvailable(int tag)
{
    const TaggedWindow* entry = FindTag(tag);
    // The order of the tests protects the dereferences: the row is checked before its class name,
    // and the class name before it is converted. Tag 27 has no row and answers true, tag 8 has a
    // null class and answers true, and tag 4 answers true only while MediaListWindowController has
    // a factory. Nothing is made by asking, so this can be called freely.
    return !entry || !entry->className || WindowFactories::isAvailable(QString::fromLatin1(entry->className));
}
