/*
 * Connects the names of the application's window classes to the code that creates them. Each
 * registration pairs a name with a small lambda around that class's make(), so registering a
 * window does not itself call make(), and the call waits until the factory is used. Two things go
 * through setters of their own rather than the name table: the opener that the Quick Edit panels
 * use for an artwork search, and the factory of the artwork search sheet. The Quick Edit documents
 * and panels are installed by helpers called from the same function. Run it before a window is
 * requested by name, because an opener can only use what has been registered by then.
 */
#include "app/InstallWindowFactories.h"

#include "app/browsers/AlbumRolodexWindowController.h"
#include "app/browsers/MDIWindowController.h"
#include "app/browsers/MediaListWindowController.h"
#include "app/browsers/MultipleFileQuickEditWindowController.h"
#include "app/browsers/PlayerWindowController.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/quickedit/QuickEditDocument.h"
#include "app/quickedit/QuickEditDocumentSubView.h"
#include "app/shell/DashboardWindowController.h"
#include "app/shell/PreferencesWindowController.h"
#include "app/shell/QuickTourAssistant.h"
#include "app/shell/ToolbarWindowController.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"
#include "app/toolwindows/ArtworkFoldersIconsAndMoreWindowController.h"
#include "app/toolwindows/ArtworkSearchSheetWindowController.h"
#include "app/toolwindows/ArtworkSearchWindowController.h"
#include "app/toolwindows/ConvertFilenamesToDataWindowController.h"
#include "app/toolwindows/FileRenamerWindowController.h"
#include "app/toolwindows/OrganizerWindowController.h"
#include "app/toolwindows/DataChangerWindowController.h"
#include "app/toolwindows/DataRemoverWindowController.h"
#include "app/toolwindows/DataMoverWindowController.h"
#include "app/toolwindows/DuplicateFinderWindowController.h"
#include "app/toolwindows/FindAndReplaceWindowController.h"
#include "app/toolwindows/MusicConverterWindowController.h"
#include "app/toolwindows/TrackNumbererWindowController.h"
#include "app/toolwindows/CatalogCreatorWindowController.h"
#include "app/toolwindows/DataImportExportWindowController.h"
#include "app/toolwindows/FinderWindowController.h"
#include "app/toolwindows/FreeDBQueryWindowController.h"
#include "app/toolwindows/ToolChainWindowController.h"

// The string and the class inside the lambda are tied together only by being written side by side.
// The compiler checks that the class has a make(), but not that the string is spelled as the code
// asking for the window spells it, so a mistyped key still builds and the window is simply not
// found under its real name. When a class is renamed, change the key, the lambda and every place
// that asks for the key together.
void InstallWindowFactories()
{
    // Each window adds its line here: WindowFactories::setFactory("<class>", [] { return <class>::make(); });
    // Until then its entry stays a stub and its menu items are disabled.
    WindowFactories::setFactory(QStringLiteral("MediaListWindowController"),
                                [] { return MediaListWindowController::make(); });
    // The lambdas capture nothing, so they depend on no object's lifetime and can be kept for as
    // long as the program runs.
    WindowFactories::setFactory(QStringLiteral("MDIWindowController"), [] { return MDIWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("AlbumRolodexWindowController"),
                                [] { return AlbumRolodexWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("PreferencesWindowController"),
                                [] { return PreferencesWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("DashboardWindowController"),
                                [] { return DashboardWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("ToolbarWindowController"),
                                [] { return ToolbarWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("QuickTourAssistant"), [] { return QuickTourAssistant::make(); });
    WindowFactories::setFactory(QStringLiteral("FileRenamerWindowController"),
                                [] { return FileRenamerWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("OrganizerWindowController"),
                                [] { return OrganizerWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("ConvertFilenamesToDataWindowController"),
                                [] { return ConvertFilenamesToDataWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("DataChangerWindowController"),
                                [] { return DataChangerWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("DataRemoverWindowController"),
                                [] { return DataRemoverWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("DuplicateFinderWindowController"),
                                [] { return DuplicateFinderWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("TrackNumbererWindowController"),
                                [] { return TrackNumbererWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("FindAndReplaceWindowController"),
                                [] { return FindAndReplaceWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("MusicConverterWindowController"),
                                [] { return MusicConverterWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("DataMoverWindowController"),
                                [] { return DataMoverWindowController::make(); });
    // A plain literal is converted to the key at run time, while QStringLiteral builds the string
    // data at compile time. For ASCII names such as these both give the same text, so the two
    // forms can be mixed freely.
    WindowFactories::setFactory("CatalogCreatorWindowController", [] { return CatalogCreatorWindowController::make(); });
    WindowFactories::setFactory("FinderWindowController", [] { return FinderWindowController::make(); });
    WindowFactories::setFactory("DataImportExportWindowController",
                                [] { return DataImportExportWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("MultipleFileQuickEditWindowController"),
                                [] { return MultipleFileQuickEditWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("PlayerWindowController"), [] { return PlayerWindowController::make(); });

    // The single-file Quick Edit documents and their format panels.
    InstallQuickEditDocuments();
    // The documents and the panels are installed by two separate calls, so a new format panel
    // belongs behind this one and needs no line of its own here.
    InstallQuickEditPanels();

    // The artwork search the Quick Edit panels open when they have no text to search for.
    SetArtworkSearchWindowOpener([](QObject* sender) {
        // The returned pointer is kept in a local so that the controller stays referenced while
        // the search is started on it. The cast gives null both when no window came back and when
        // the window is of another type, and in either case no search is started. Otherwise the
        // search begins at once, as if the user had pressed its start button, with the original
        // sender passed along.
        WindowControllerPtr made = OpenArtworkSearchWindow(sender, QString(), QString(QLatin1String("")), 1);
        if (auto* search = dynamic_cast<ArtworkSearchWindow*>(made.get()))
            search->startButtonClicked(sender);
    });

    // The artwork search window and the shared artwork search sheet.
    WindowFactories::setFactory(QStringLiteral("ArtworkSearchWindowController"),
                                [] { return ArtworkSearchWindowController::make(); });
    // The sheet has a setter of its own and no name key, so looking it up by class name in
    // WindowFactories will not find what is registered here. The separate search window just above
    // does go by name.
    SetArtworkSearchSheetFactory([] { return ArtworkSearchSheetWindowController::make(); });

    // The CD-database tagger.
    WindowFactories::setFactory(QStringLiteral("FreeDBQueryWindowController"),
                                [] { return FreeDBQueryWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("ArtworkFoldersIconsAndMoreWindowController"),
                                [] { return ArtworkFoldersIconsAndMoreWindowController::make(); });
    // The order of the registrations carries no meaning as long as each key is used once, so a new
    // window can be added at any point in this function.
    WindowFactories::setFactory(QStringLiteral("ToolChainWindowController"),
                                [] { return ToolChainWindowController::make(); });
}
