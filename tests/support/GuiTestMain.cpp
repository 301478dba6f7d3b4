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

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

void PointInto(const std::string& root, const char* variable, const char* folder)
{
    const std::string path = root + "/" + folder;
    mkdir(path.c_str(), 0700);
    setenv(variable, path.c_str(), 1);
}

// True where a process other than this one has a file below `folder` (on `device`) open or mapped,
// or where that cannot be told of a process of this user (whose descriptors it may read).
bool UsedByAnotherProcess(const std::string& folder, dev_t device)
{
    const std::string inside = folder + "/";
    DIR* processes = opendir("/proc");
    if (!processes)
        return true;
    bool used = false;
    const std::string self = std::to_string(getpid());
    while (const dirent* entry = used ? nullptr : readdir(processes)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        const std::string base = "/proc/" + pid;
        struct stat owner;
        if (stat(base.c_str(), &owner) != 0)
            continue; // gone
        const bool mine = owner.st_uid == getuid();
        if (DIR* fds = opendir((base + "/fd").c_str())) {
            while (const dirent* fd = used ? nullptr : readdir(fds)) {
                char target[PATH_MAX];
                const ssize_t length = readlinkat(dirfd(fds), fd->d_name, target, sizeof target - 1);
                struct stat st;
                used = length > 0 ? (std::string(target, size_t(length)) + "/").rfind(inside, 0) == 0 &&
                                        fstatat(dirfd(fds), fd->d_name, &st, 0) == 0 && st.st_dev == device
                                  : errno == EACCES && mine;
            }
            closedir(fds);
        } else if (errno != ENOENT && mine) {
            used = true;
        }
        std::ifstream maps(base + "/maps");
        if (!maps && mine && access(base.c_str(), F_OK) == 0)
            used = true;
        for (std::string line; !used && std::getline(maps, line);) {
            unsigned major = 0, minor = 0;
            used = line.find(inside) != std::string::npos &&
                   sscanf(line.c_str(), "%*s %*s %*s %x:%x", &major, &minor) == 2 && makedev(major, minor) == device;
        }
    }
    closedir(processes);
    return used;
}

// JACK's folder of this user in /dev/shm. GStreamer's automatic audio output tries a JACK server
// where no PulseAudio server answers, and JACK's library then leaves the folder behind (ranking
// JACK's output out instead makes GStreamer choose one whose threads the leak check of the
// sanitizer build cannot stop at exit). Where there is none at the start, this program makes it
// itself (as JACK's library does), so that it knows the folder is its own; at the end it removes
// the folder where it is still that one and no other process (a JACK server, another program
// started meanwhile) uses it. A folder there before, one another program made first, or one kept
// while a process of this user cannot be looked into (one that keeps others from reading its
// memory map), is left.
class JackFolder
{
  public:
    JackFolder() : path_("/dev/shm/jack_db-" + std::to_string(getuid()))
    {
        struct stat st;
        made_ = mkdir(path_.c_str(), 0770) == 0 && lstat(path_.c_str(), &st) == 0;
        if (made_) {
            device_ = st.st_dev;
            inode_ = st.st_ino;
        }
    }

    JackFolder(const JackFolder&) = delete;
    JackFolder& operator=(const JackFolder&) = delete;
    ~JackFolder()
    {
        struct stat st;
        if (made_ && lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == device_ &&
            st.st_ino == inode_ && !UsedByAnotherProcess(path_, device_))
            korvane::test::RemoveTree(path_);
    }

  private:
    std::string path_;
    bool made_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string root = korvane::test::ProgramTempFolder();
    setenv("KORVANE_TEST_PRIVATE_ROOT", root.c_str(), 1);
    PointInto(root, "HOME", "home");
    PointInto(root, "XDG_CONFIG_HOME", "config");
    PointInto(root, "XDG_DATA_HOME", "data");
    PointInto(root, "XDG_CACHE_HOME", "cache");
    PointInto(root, "XDG_STATE_HOME", "state");
    PointInto(root, "XDG_RUNTIME_DIR", "runtime");
    PointInto(root, "TMPDIR", "tmp");
    const JackFolder jackFolder; // removed, where it may be, when main returns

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
    return status;
}
