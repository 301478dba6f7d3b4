#include "support/TempFolders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvane::test
{

namespace
{

// Removes every entry of the folder open on `fd`, which lies on `device`, and closes `fd`. The
// folder is made the owner's to list and change first: a test may leave it read-only.
bool EmptyFolder(int fd, dev_t device)
{
    fchmod(fd, S_IRWXU);
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    const int at = dirfd(dir);
    bool emptied = true;
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            emptied = emptied && errno == ENOENT;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT)
                emptied = false;
            continue;
        }
        if (st.st_dev != device) { // a file system mounted here: never entered
            emptied = false;
            continue;
        }
        int sub = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0 && errno == EACCES && fchmodat(at, name.c_str(), S_IRWXU, 0) == 0)
            sub = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            emptied = emptied && errno == ENOENT;
            continue;
        }
        if (!EmptyFolder(sub, device) || (unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT))
            emptied = false;
    }
    closedir(dir);
    return emptied;
}

// This program's private folder, set before any other initialisation of the program runs, and the
// process that made it (a process forked from it that calls exit() leaves the folder to it).
char gFolder[PATH_MAX];
pid_t gFolderOwner = 0;

void RemoveFolderAtExit()
{
    if (getpid() == gFolderOwner)
        RemoveTree(gFolder);
}

// Starts the process that removes the folder once no process holds the writing end of a pipe:
// this program and the processes it forked without exec (the end is closed on exec). It is this
// program's grandchild in a session of its own, so that no wait of the program's collects it and
// no signal to the program's process group (a timeout, ^C) stops it; it holds none of the
// program's other descriptors (ctest waits for its output's end).
void StartWatcher()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    // A program started without its standard descriptors keeps them free of the pipe.
    for (int& end : ends)
        if (end >= 0 && end <= 2) {
            const int moved = fcntl(end, F_DUPFD_CLOEXEC, 3);
            close(end);
            end = moved;
        }
    if (ends[0] < 0 || ends[1] < 0) {
        close(ends[0]);
        close(ends[1]);
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (fork() != 0)
            _exit(0);
        setsid();
        [[maybe_unused]] const int moved = chdir("/"); // keeps no folder of the program's busy
        const int watched = fcntl(ends[0], F_DUPFD_CLOEXEC, 3);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd = 0; fd <= 2; ++fd)
            dup2(null, fd);
        for (const auto& [from, to] : {std::pair{3U, unsigned(watched) - 1}, std::pair{unsigned(watched) + 1, ~0U}})
            if (from <= to && close_range(from, to, 0) != 0)
                for (unsigned fd = from; fd <= to && fd < 65536; ++fd)
                    close(int(fd));
        char bytes[64];
        ssize_t got;
        do
            got = read(watched, bytes, sizeof bytes);
        while (got > 0 || (got < 0 && errno == EINTR));
        if (got == 0)
            RemoveTree(gFolder);
        _exit(0);
    }
    close(ends[0]);
    if (child > 0)
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    // ends[1] stays open for the program's life.
}

// Before any other initialisation: the program's folder below $TMPDIR (an absolute one, else /tmp),
// which TMPDIR then names. A program that cannot make it stops here, before any test: its tests
// would otherwise make and remove their files in whatever folder it was started in.
__attribute__((constructor(101))) void MakeProgramFolder()
{
    const char* variable = std::getenv("TMPDIR");
    const std::string base = variable && variable[0] == '/' ? variable : "/tmp";
    const std::string made = MakeTempFolder(base, std::string("korvane-") + program_invocation_short_name);
    const int err = made.empty() ? errno : ENAMETOOLONG;
    if (made.empty() || made.size() >= sizeof gFolder) {
        if (!made.empty())
            rmdir(made.c_str());
        fprintf(stderr, "%s: cannot make a private temporary folder in %s (%s); no test was run\n",
                program_invocation_short_name, base.c_str(), strerror(err));
        _exit(2);
    }
    memcpy(gFolder, made.c_str(), made.size() + 1);
    gFolderOwner = getpid();
    StartWatcher();
    atexit(RemoveFolderAtExit);
    setenv("TMPDIR", gFolder, 1);
}

} // namespace

bool RemoveTree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlink(path.c_str()) == 0 || errno == ENOENT;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && chmod(path.c_str(), S_IRWXU) == 0)
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    return EmptyFolder(fd, st.st_dev) && (rmdir(path.c_str()) == 0 || errno == ENOENT);
}

const std::string& ProgramTempFolder()
{
    static const std::string folder = gFolder;
    return folder;
}

std::string MakeTempFolder(const std::string& base, const std::string& prefix)
{
    std::string path = base + "/" + prefix + "-XXXXXX";
    return mkdtemp(path.data()) ? path : std::string();
}

} // namespace korvane::test
