#include "app/InstallWindowFactories.h"

#include "app/browsers/AlbumRolodexWindowController.h"
#include "app/browsers/MediaListWindowController.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/quickedit/QuickEditDocument.h"
#include "app/quickedit/QuickEditDocumentSubView.h"
#include "app/shell/DashboardWindowController.h"
#include "app/shell/PreferencesWindowController.h"
#include "app/shell/QuickTourAssistant.h"
#include "app/shell/ToolbarWindowController.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"
#include "app/toolwindows/ArtworkSearchSheetWindowController.h"
#include "app/toolwindows/ArtworkSearchWindowController.h"

void InstallWindowFactories()
{
    // Each window adds its line here: WindowFactories::setFactory("<class>", [] { return <class>::make(); });
    // Until then its entry stays a stub and its menu items are disabled.
    WindowFactories::setFactory(QStringLiteral("MediaListWindowController"),
                                [] { return MediaListWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("AlbumRolodexWindowController"),
                                [] { return AlbumRolodexWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("PreferencesWindowController"),
                                [] { return PreferencesWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("DashboardWindowController"),
                                [] { return DashboardWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("ToolbarWindowController"),
                                [] { return ToolbarWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("QuickTourAssistant"), [] { return QuickTourAssistant::make(); });

    // The single-file Quick Edit documents and their format panels.
    InstallQuickEditDocuments();
    InstallQuickEditPanels();

    // The artwork search the Quick Edit panels open when they have no text to search for.
    SetArtworkSearchWindowOpener([](QObject* sender) {
        WindowControllerPtr made = OpenArtworkSearchWindow(sender, QString(), QString(QLatin1String("")), 1);
        if (auto* search = dynamic_cast<ArtworkSearchWindow*>(made.get()))
            search->startButtonClicked(sender);
    });

    // The artwork search window and the shared artwork search sheet.
    WindowFactories::setFactory(QStringLiteral("ArtworkSearchWindowController"),
                                [] { return ArtworkSearchWindowController::make(); });
    SetArtworkSearchSheetFactory([] { return ArtworkSearchSheetWindowController::make(); });
}
