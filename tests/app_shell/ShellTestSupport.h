// Helpers of the application-shell tests: a window controller that records what the openers and
// the tool-window base ask of it (and serves as a results window), and a fixture that gives each
// test fresh user defaults, recording factories for every window class, a recording workspace
// and a fresh event log.
#pragma once

#include "app/InstallWindowFactories.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/KorvaneToolWindowController.h"
#include "app/shell/MainMenu.h"
#include "app/shell/ResultsWindow.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/Workspace.h"
#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "engine/UserDefaults.h"
#include "support/GuiHarness.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace korvane::test
{

// Every call the openers and the bases make, as "Class:call" or "Class:call:argument".
inline QStringList& WindowCalls()
{
    // A static inside an inline function is one list for the whole program, so calls made on
    // different windows land in it in the order they happen. SetUp empties it before each test.
    static QStringList calls;
    return calls;
}

// One class implements all the window interfaces, so the same type can stand in for whatever class
// name a factory is asked for. The name given at construction is what tells the windows apart in
// WindowCalls().
class RecordingWindow : public KorvaneToolWindowController,
                        public ResultsWindow,
                        public ArtworkSearchWindow,
                        public PlayerWindow,
                        public MultipleFileQuickEditWindow,
                        public FreeDBQueryWindow
{
  public:
    static std::shared_ptr<RecordingWindow> make(const QString& className)
    {
        // The constructor is protected, which std::make_shared could not reach, so the object is
        // made with new and handed to its shared_ptr at once.
        return std::shared_ptr<RecordingWindow>(new RecordingWindow(className));
    }
    // The count runs on across tests and SetUp leaves it alone. A test therefore reads it first
    // and compares the difference, as in destroyed + 1.
    ~RecordingWindow() override { ++destroyed(); }
    static int& destroyed()
    {
        static int count = 0;
        return count;
    }

    QString className() const override { return _className; }
    QString windowNibName() const override { return _className; }

    void record(const QString& call, const QString& argument = QString())
    {
        // A null argument leaves the last part out, while an empty but non-null one still adds its
        // colon: "PlayerWindowController:playNextFile" against
        // "DataMoverWindowController:setSourceFolder:".
        WindowCalls() += argument.isNull() ? _className + ":" + call : _className + ":" + call + ":" + argument;
    }

    void showWindow(QObject* sender) override
    {
        // Loading before recording fixes the order "load", "show" that the expected lists spell
        // out. If the load were left to the base's showWindow, "show" would be recorded first.
        loadWindow();
        record(QStringLiteral("show"));
        KorvaneToolWindowController::showWindow(sender);
    }
    // The delegate is moved into a local before it is called, so the member is already empty if
    // the delegate sets a new one or closes this window again. Returning true lets the close go
    // on.
    bool windowShouldClose() override
    {
        // As the media list window does: tell the close delegate once, then forget it.
        if (CloseDelegate told = std::exchange(closeDelegate, {}))
            told(this);
        return true;
    }

    void setSourceFolder(const QString& path) override { record(QStringLiteral("setSourceFolder"), path); }
    bool toolSupportsSavingAsPreferenceObject() const override { return supportsSaving; }
    bool saveCurrentSettingsAsPreferenceObject() override { return saveAnswer; }

    // ResultsWindow
    void setWindowTitle(const QString& title) override { this->title = title; }
    void setCloseDelegate(CloseDelegate delegate) override { closeDelegate = std::move(delegate); }
    void clearTable() override
    {
        record(QStringLiteral("clearTable"));
        rows.clear();
    }
    int getNumberOfEntries() const override { return int(rows.size()); }
    void refreshTableViewData() override { record(QStringLiteral("refresh")); }
    // Fills rows without recording a call, so tests read the rows instead. With allowDupes false,
    // adding "/a" twice leaves one row; the unnamed flag has no effect here.
    void addFileResultToTableWithPath(const QString& path, bool, bool allowDupes) override
    {
        if (allowDupes || !rows.contains(path))
            rows += path;
    }
    // Records the paths and the duplicates flag but leaves rows as they are. Three paths give
    // "/a,/b,/c;dupes" and an empty list gives just ";dupes".
    void processFileArray(const QStringList& paths, const QString&, bool allowDupes) override
    {
        record(QStringLiteral("processFileArray"),
               paths.join(QLatin1Char(',')) + (allowDupes ? QStringLiteral(";dupes") : QStringLiteral(";nodupes")));
    }

    // ArtworkSearchWindow
    void setTargetFolder(const QString& path) override { record(QStringLiteral("setTargetFolder"), path); }
    void setSearchString(const QString& text) override { record(QStringLiteral("setSearchString"), text); }
    void setSearchType(int type) override { record(QStringLiteral("setSearchType"), QString::number(type)); }
    void startButtonClicked(QObject*) override { record(QStringLiteral("startButtonClicked")); }
    // PlayerWindow
    void addFileArrayToTable(const QStringList& paths) override
    {
        record(QStringLiteral("addFileArrayToTable"), paths.join(QLatin1Char(',')));
    }
    void playThisFile(const QString& path, bool) override { record(QStringLiteral("playThisFile"), path); }
    void playNextFile() override { record(QStringLiteral("playNextFile")); }
    // MultipleFileQuickEditWindow
    void addFilesArray(const QStringList& paths) override
    {
        record(QStringLiteral("addFilesArray"), paths.join(QLatin1Char(',')));
    }
    void openLyricsDrawer(bool lyrics, bool artwork) override
    {
        // Recorded as "openDrawers", not under the method's own name, with each flag printed as 0
        // or 1.
        record(QStringLiteral("openDrawers"), QStringLiteral("lyrics=%1,artwork=%2").arg(lyrics).arg(artwork));
    }
    // FreeDBQueryWindow
    void addFilesArrayToTable(const QStringList& paths) override
    {
        // Records how many paths came, not which: three paths give "addFilesArrayToTable:3".
        record(QStringLiteral("addFilesArrayToTable"), QString::number(paths.size()));
    }

    QString title;
    QStringList rows;
    // Public so that a test can check whether the tool window has detached itself from its
    // results.
    CloseDelegate closeDelegate;
    bool supportsSaving = false;
    bool saveAnswer = false;

  protected:
    explicit RecordingWindow(const QString& className) : _className(className) {}
    void awakeFromNib() override
    {
        // The base goes first, then the load is recorded. The fixed size gives a window without
        // any layout of its own a definite extent.
        KorvaneToolWindowController::awakeFromNib();
        record(QStringLiteral("load"));
        window()->resize(320, 200);
    }

  private:
    QString _className;
};

// Installs recording factories for every window class.
inline void InstallRecordingFactories()
{
    // The lambda copies the name because the factory outlives the loop variable. Each call builds
    // a new window, so opening the same class twice gives two controllers.
    for (const QString& name : WindowFactories::windowClassNames())
        WindowFactories::setFactory(name, [name] { return RecordingWindow::make(name); });
}

class ShellTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, so nothing runs against defaults outside the
        // temporary folder.
        ASSERT_TRUE(config.isValid());
        // Must come before the defaults are reset, so that the fresh ones are looked up under the
        // temporary folder.
        setenv("XDG_CONFIG_HOME", NativePathBytes(config.path()).constData(), 1);
        UserDefaults::resetStandardUserDefaults();
        WindowCalls().clear();
        WindowFactories::resetToStubs();
        InstallRecordingFactories();
        ResetFirstRunOfApplicationForTesting();
        ResetApplicationEventLogForTesting();
        InstallApplicationEventLog();
        // The shared pointer refers to a member of this fixture, so TearDown has to clear it
        // before the fixture is destroyed.
        Workspace::setSharedWorkspace(&workspace);
    }

    void TearDown() override
    {
        // Windows are closed the ordinary way first and pending events get a turn;
        // releaseAllControllers then drops whatever is still held. This comes before the
        // factories, workspace and log are taken away, so closing windows still find them.
        QApplication::closeAllWindows();
        QCoreApplication::processEvents();
        KorvaneWindowController::releaseAllControllers();
        WindowFactories::resetToStubs();
        Workspace::setSharedWorkspace(nullptr);
        SetSharedAppDelegate(nullptr);
        MainMenu::setApplicationTarget(nullptr);
        ResetApplicationEventLogForTesting();
        SetGlobalEventLogAccessor({});
        UserDefaults::resetStandardUserDefaults();
    }

    static QString LogText()
    {
        const auto log = GetGlobalEventLog();
        // Without a current log the text is empty, so a test that searches it fails with a
        // mismatch instead of dereferencing null.
        return log ? log->text() : QString();
    }

    QTemporaryDir config;
    RecordingWorkspace workspace;
};

} // namespace korvane::test
