#include "app/InstallWindowFactories.h"

#include "app/browsers/MediaListWindowController.h"
#include "app/browsers/MultipleFileQuickEditWindowController.h"
#include "app/browsers/PlayerWindowController.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/quickedit/QuickEditDocument.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"

void InstallWindowFactories()
{
    // Each window adds its line here: WindowFactories::setFactory("<class>", [] { return <class>::make(); });
    // Until then its entry stays a stub and its menu items are disabled.
    WindowFactories::setFactory(QStringLiteral("MediaListWindowController"),
                                [] { return MediaListWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("MultipleFileQuickEditWindowController"),
                                [] { return MultipleFileQuickEditWindowController::make(); });
    WindowFactories::setFactory(QStringLiteral("PlayerWindowController"), [] { return PlayerWindowController::make(); });

    // The single-file Quick Edit documents.
    InstallQuickEditDocuments();

    // The artwork search the Quick Edit panels open when they have no text to search for.
    SetArtworkSearchWindowOpener([](QObject* sender) {
        WindowControllerPtr made = OpenArtworkSearchWindow(sender, QString(), QString(QLatin1String("")), 1);
        if (auto* search = dynamic_cast<ArtworkSearchWindow*>(made.get()))
            search->startButtonClicked(sender);
    });
}
