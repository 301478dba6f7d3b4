/*
 * Maps window class names to the functions that make their controllers, in one process-wide table
 * that starts with empty factories. Registration fills or clears an entry's factory, and making,
 * availability and the stub list then read that same state, so a window must be registered before
 * it can be opened. A separate pointer holds the shared document opener, which is independent of
 * the table.
 */
#include "app/shell/WindowFactories.h"

#include "app/shell/ResultsWindow.h"
#include "engine/EventLog.h"

#include <vector>

namespace
{

struct Entry {
    QString className;
    WindowFactory factory;
};

// Every window class the openers make, in the openers' order.
const char* const kWindowClassNames[] = {
    "AlbumRolodexWindowController",
    "ArtworkFoldersIconsAndMoreWindowController",
    "CatalogCreatorWindowController",
    "DataMoverWindowController",
    "DataImportExportWindowController",
    "DataChangerWindowController",
    "ConvertFilenamesToDataWindowController",
    "OrganizerWindowController",
    "DuplicateFinderWindowController",
    "FileRenamerWindowController",
    "FinderWindowController",
    "FindAndReplaceWindowController",
    "TrackNumbererWindowController",
    "DataRemoverWindowController",
    "ToolChainWindowController",
    "MusicConverterWindowController",
    "MediaListWindowController",
    "ArtworkSearchWindowController",
    "PlayerWindowController",
    "MDIWindowController",
    "MultipleFileQuickEditWindowController",
    "FreeDBQueryWindowController",
    "DashboardWindowController",
    "ToolbarWindowController",
    "QuickTourAssistant",
    "PreferencesWindowController",
};

// Built on the first call, so a registration made during static initialisation still finds a
// complete table.
std::vector<Entry>& FactoryTable()
{
    static std::vector<Entry> table = [] {
        std::vector<Entry> made;
        for (const char* name : kWindowClassNames)
            made.push_back(Entry{QString::fromLatin1(name), {}});
        return made;
    }();
    return table;
}

// The result points into the vector: setFactory with a new name may reallocate it, so don't keep
// the pointer across such a call.
Entry* Find(const QString& className)
{
    for (Entry& entry : FactoryTable()) {
        if (entry.className == className)
            return &entry;
    }
    return nullptr;
}

// Null until one is installed, so callers must test it; remove or replace it before destroying the
// object.
DocumentOpener* gDocumentOpener = nullptr;

} // namespace

void WindowFactories::setFactory(const QString& className, WindowFactory factory)
{
    if (Entry* entry = Find(className))
        entry->factory = std::move(factory);
    else
        FactoryTable().push_back(Entry{className, std::move(factory)});
}

std::shared_ptr<WindowController> WindowFactories::make(const QString& className)
{
    Entry* entry = Find(className);
    // An unknown name and a stub take the same path; calling an empty std::function would throw.
    if (!entry || !entry->factory) {
        AddWarningLogEntry(nullptr, "[WindowOpeners] %s is not available yet.", qUtf8Printable(className));
        return nullptr;
    }
    return entry->factory();
}

bool WindowFactories::isAvailable(const QString& className)
{
    const Entry* entry = Find(className);
    return entry && entry->factory;
}

QStringList WindowFactories::windowClassNames()
{
    QStringList names;
    for (const Entry& entry : FactoryTable())
        names += entry.className;
    return names;
}

QStringList WindowFactories::stubClassNames()
{
    QStringList names;
    for (const Entry& entry : FactoryTable()) {
        if (!entry.factory)
            names += entry.className;
    }
    return names;
}

// Clears factories but keeps the names, including those setFactory added.
void WindowFactories::resetToStubs()
{
    for (Entry& entry : FactoryTable())
        entry.factory = {};
}

std::shared_ptr<ResultsWindow> WindowFactories::makeResultsWindow()
{
    std::shared_ptr<WindowController> made = make(QStringLiteral("MediaListWindowController"));
    // Null passes through the cast, and a controller that doesn't implement ResultsWindow also
    // gives null.
    return std::dynamic_pointer_cast<ResultsWindow>(made);
}

DocumentOpener* DocumentOpener::sharedDocumentOpener() { return gDocumentOpener; }

void DocumentOpener::setSharedDocumentOpener(DocumentOpener* opener) { gDocumentOpener = opener; }
