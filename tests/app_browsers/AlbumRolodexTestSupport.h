// The album browser's test fixture: fresh defaults for the window, a window opened, a scan
// waited for, and the pop-up's titles.
#pragma once

#include "BrowsersTestSupport.h"

#include "app/browsers/AlbumRolodexWindowController.h"
#include "desktop/AutoSave.h"

#include <QComboBox>

namespace korvane::test
{

// Empties the defaults that the window keeps between runs, so that a window from openRolodex
// starts without a catalogue. A test then passes paths to scan and reads the pop-up back through
// titles and chosen.
class AlbumRolodexTest : public MediaListTest
{
  protected:
    void SetUp() override
    {
        MediaListTest::SetUp();
        NSUserDefaultsExtensions::removeObjectForKey(kAlbumRolodexEntriesKey);
        NSUserDefaultsExtensions::removeObjectForKey("NSWindow Frame AlbumRolodex");
        UserDefaults::standardUserDefaults()->removeObjectForKey("AlbumRolodex");
    }

    std::shared_ptr<AlbumRolodexWindowController> openRolodex()
    {
        auto window = AlbumRolodexWindowController::make();
        window->showWindow(nullptr);
        return window;
    }

    // The result is that of the wait for the window to become idle; what processFileArray returns
    // is dropped.
    static bool scan(AlbumRolodexWindowController* window, const QStringList& paths)
    {
        window->processFileArray(paths);
        return WaitUntil([window] { return !window->isBusy(); });
    }

    // Artist headings and albums share one flat list, so an index into it is also a pop-up index.
    static QStringList titles(AlbumRolodexWindowController* window)
    {
        QStringList list;
        for (int i = 0; i < window->albumPopUp()->count(); ++i)
            list << window->albumPopUp()->itemText(i).trimmed();
        return list;
    }

    static QString chosen(AlbumRolodexWindowController* window) { return window->albumPopUp()->currentText().trimmed(); }
};

} // namespace korvane::test
