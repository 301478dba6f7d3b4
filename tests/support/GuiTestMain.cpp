// The main of the window tests. Before Qt starts it points HOME, the XDG folders, TMPDIR and the
// event log's mirror file into the program's private temporary folder (support/TempFolders.h,
// removed when the program ends), so that no test touches the user's own files, and selects the
// offscreen platform unless one is chosen. Like the programs, it initialises the tag library and
// the string rules before any test runs.
#include "support/GuiHarness.h"
#include "support/TempFolders.h"

#include "desktop/LocalizedStrings.h"
#include "desktop/QtMainThread.h"
#include "engine/EventLog.h"
#include "engine/StringRules.h"
#include "engine/UserDefaults.h"
#include "tags/MediaFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

void PointInto(const std::string& root, const char* variable, const char* folder)
{
    const std::string path = root + "/" + folder;
    mkdir(path.c_str(), 0700);
    setenv(variable, path.c_str(), 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string root = korvane::test::ProgramTempFolder();
    if (root.empty()) {
        fprintf(stderr, "cannot make a private folder for the test\n");
        return 2;
    }
    setenv("KORVANE_TEST_PRIVATE_ROOT", root.c_str(), 1);
    PointInto(root, "HOME", "home");
    PointInto(root, "XDG_CONFIG_HOME", "config");
    PointInto(root, "XDG_DATA_HOME", "data");
    PointInto(root, "XDG_CACHE_HOME", "cache");
    PointInto(root, "XDG_STATE_HOME", "state");
    PointInto(root, "XDG_RUNTIME_DIR", "runtime");
    PointInto(root, "TMPDIR", "tmp");
    // GStreamer's automatic audio output tries a JACK server where no PulseAudio server answers,
    // and JACK's library then leaves /dev/shm/jack_db-<uid> behind: removed at the end where this
    // program made it. (Ranking JACK's sink out makes GStreamer choose an output whose threads the
    // leak check of the sanitizer build cannot stop at exit.)
    const std::string jackFolder = "/dev/shm/jack_db-" + std::to_string(getuid());
    struct stat jackStat;
    const bool jackFolderBefore = lstat(jackFolder.c_str(), &jackStat) == 0;

    int status = 0;
    {
        QApplication app(argc, argv);
        InstallQtMainThreadInvoker();
        InstallLocalizedStrings();
        EventLogWindowController::setMirrorFilePath(QString::fromStdString(root + "/events.log"));
        UserDefaults::resetStandardUserDefaults();
        if (MediaFileUtilitiesInitialize() != noErr) {
            fprintf(stderr, "the tag library cannot be initialised\n");
            return 2;
        }
        CFStringUtilitiesInitialize();
        testing::InitGoogleMock(&argc, argv);
        status = RUN_ALL_TESTS();
        SetMainThreadInvoker({});
        MediaFileUtilitiesFinalize();
    }
    if (!jackFolderBefore)
        korvane::test::RemoveTree(jackFolder);
    return status;
}
