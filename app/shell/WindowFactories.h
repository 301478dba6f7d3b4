// The registry through which the openers make window controllers, by class name. Every window
// class the openers know starts as a stub: making one gives null and writes
// "[WindowOpeners] <class> is not available yet." to the event log. Each window registers its
// real factory in app/InstallWindowFactories.cpp, the one file that names every window class;
// tests register recording factories instead.
//
// The openers talk to what they make through the interfaces below, which the window classes
// implement besides their window-controller base (tool windows: KorvaneToolWindowController's
// setSourceFolder; the media list window: ResultsWindow).
#pragma once

#include "desktop/WindowController.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ResultsWindow;

using WindowFactory = std::function<std::shared_ptr<WindowController>()>;

class WindowFactories
{
  public:
    // Installs the factory of a window class (an empty factory makes it a stub again). A name the
    // table does not hold yet is added.
    static void setFactory(const QString& className, WindowFactory factory);
    // A new controller of the class (for the Preferences window, the shared one); null for a stub,
    // an unknown class, or when the factory gave none.
    static std::shared_ptr<WindowController> make(const QString& className);
    static bool isAvailable(const QString& className);
    // Every window class of the table, and those of them that are still stubs.
    static QStringList windowClassNames();
    static QStringList stubClassNames();
    // Turns every entry back into a stub (tests).
    static void resetToStubs();

    // A new, unshown results window (a "MediaListWindowController"); null when none can be made.
    static std::shared_ptr<ResultsWindow> makeResultsWindow();
};

// ---- what the openers call on the windows they make ----

class ArtworkSearchWindow
{
  public:
    virtual ~ArtworkSearchWindow() = default;
    virtual void setTargetFolder(const QString& path) = 0;
    virtual void setSearchString(const QString& text) = 0;
    virtual void setSearchType(int type) = 0;
    virtual void startButtonClicked(QObject* sender) = 0;
};

class PlayerWindow
{
  public:
    virtual ~PlayerWindow() = default;
    virtual void addFileArrayToTable(const QStringList& paths) = 0;
    virtual void playThisFile(const QString& path, bool addToFileList) = 0;
    // Plays the file after the current one (the first when none plays).
    virtual void playNextFile() = 0;
};

class MultipleFileQuickEditWindow
{
  public:
    virtual ~MultipleFileQuickEditWindow() = default;
    virtual void addFilesArray(const QStringList& paths) = 0;
    virtual void openLyricsDrawer(bool lyrics, bool artwork) = 0;
    // Asks about the loaded file's unsaved changes before the program quits (its window then
    // closes without asking again); false when the user cancels the quit.
    virtual bool reviewUnsavedChangesBeforeQuit() { return true; }
};

class FreeDBQueryWindow
{
  public:
    virtual ~FreeDBQueryWindow() = default;
    // Accepts an empty list (the menu opens the window with no files).
    virtual void addFilesArrayToTable(const QStringList& paths) = 0;
};

// The Quick Edit documents, as the openers and the quit path need them. Installed by the Quick
// Edit document's code; without one, opening a document does nothing.
class DocumentOpener
{
  public:
    virtual ~DocumentOpener() = default;
    // Opens (or brings forward) the document of the file and displays it; the document's object,
    // or null when it could not be opened.
    virtual QObject* openDocumentWithContentsOfFile(const QString& path, bool display) = 0;
    // A new, untitled document.
    virtual void newDocument(QObject* sender) = 0;
    // Asks about unsaved documents before quitting; false when the user cancels the quit.
    virtual bool reviewUnsavedDocumentsBeforeQuit() { return true; }
    // Closes every document without a question (the quit has asked about each already).
    virtual void closeAllDocuments() {}
    // Whether any document window is open (re-opening the application with none may open one).
    virtual bool hasVisibleDocuments() const { return false; }

    static DocumentOpener* sharedDocumentOpener();
    static void setSharedDocumentOpener(DocumentOpener* opener); // not owned; null removes it
};
