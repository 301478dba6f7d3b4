#include "app/InstallWindowFactories.h"

#include "app/browsers/MediaListWindowController.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/quickedit/QuickEditDocument.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"
#include "app/toolwindows/DataMoverWindowController.h"
#include "app/toolwindows/DuplicateFinderWindowController.h"
#include "app/toolwindows/FindAndReplaceWindowController.h"
#include "app/toolwindows/MusicConverterWindowController.h"
#include "app/toolwindows/TrackNumbererWindowController.h"

void InstallWindowFactories()
{
    // Each window adds its line here: WindowFactories::setFactory("<class>", [] { return <class>::make(); });
    // Until then its entry stays a stub and its menu items are disabled.
    WindowFactories::setFactory(QStringLiteral("MediaListWindowController"),
                                [] { return MediaListWindowController::make(); });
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

    // The single-file Quick Edit documents.
    InstallQuickEditDocuments();

    // The artwork search the Quick Edit panels open when they have no text to search for.
    SetArtworkSearchWindowOpener([](QObject* sender) {
        WindowControllerPtr made = OpenArtworkSearchWindow(sender, QString(), QString(QLatin1String("")), 1);
        if (auto* search = dynamic_cast<ArtworkSearchWindow*>(made.get()))
            search->startButtonClicked(sender);
    });
}
