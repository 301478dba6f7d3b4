// The one read that the tag library's readers and writers share, over a share that gives a failed
// read as the end of the file (0 bytes, the file's size kept, as sshfs does) or fails it with a
// number that is not the disk's: never a file shorter than it is, and never the end of the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/Fixtures.h"
#include "support/PassThroughMount.h"
#include "utility/StdioFiles.h"

namespace fs = std::filesystem;
using korvane::test::TempDir;

namespace
{

constexpr size_t kFileSize = 10000;

// A file of kFileSize bytes in folder/root, served at folder/mount with `options`.
fs::path MakeServedFile(const fs::path& folder)
{
    fs::create_directories(folder);
    const fs::path mountPoint = passthroughfs::MakeMountFolders(folder);
    const std::string bytes(kFileSize, 'x');
    const int fd = open((folder / "root" / "song").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    return mountPoint / "song";
}

TEST(ShortReads, AReadThatEndsBeforeTheFilesSizeIsAFailedOne)
{
    struct Row {
        const char* what;
        passthroughfs::Options options;
        size_t count;    // asked for at byte 0
        int64_t got;     // ReadAtMost's answer
        int error;       // its errno where it fails
        bool failedRead; // IsFailedRead of that errno
    };
    const Row rows[] = {
        {"reads ending early past 4 KiB, the whole file asked", passthroughfs::Options::EndingReadsPast(4096),
         kFileSize, -1, EIO, true},
        {"reads ending early past 4 KiB, more than the file asked", passthroughfs::Options::EndingReadsPast(4096),
         2 * kFileSize, -1, EIO, true},
        {"reads ending early past 4 KiB, the bytes before it asked", passthroughfs::Options::EndingReadsPast(4096),
         4096, 4096, 0, false},
        {"reads ending early from byte 0", passthroughfs::Options::EndingReadsPast(0), 16, -1, EIO, true},
        {"reads failing with EPERM past 4 KiB", passthroughfs::Options::FailingReadsWith(EPERM, 4096), kFileSize, -1,
         EPERM, true},
        {"reads failing with ECONNABORTED from byte 0", passthroughfs::Options::FailingReadsWith(ECONNABORTED, 0), 16,
         -1, ECONNABORTED, true},
        {"a plain file, more than it holds asked", passthroughfs::Options(), 2 * kFileSize, int64_t(kFileSize), 0,
         false},
    };
    TempDir dir;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path folder = dir.path() / std::to_string(n++);
        const fs::path file = MakeServedFile(folder);
        passthroughfs::PassThroughMount mount(folder / "root", folder / "mount", row.options);
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE mount here";
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::vector<char> buffer(row.count);
        errno = 0;
        EXPECT_EQ(korvane::ReadAtMost(fd, buffer.data(), buffer.size(), 0), row.got);
        if (row.got < 0) {
            EXPECT_EQ(errno, row.error);
            EXPECT_EQ(korvane::IsFailedRead(errno), row.failedRead);
        }
        // ReadFully of more than the file holds from near its end: the end of the file (ENODATA) only
        // where it is one.
        errno = 0;
        EXPECT_FALSE(korvane::ReadFully(fd, buffer.data(), buffer.size(), int64_t(kFileSize) - 8));
        EXPECT_EQ(korvane::IsFailedRead(errno), row.options.failsAny()) << errno;
        close(fd);
    }
}

// A test program that is killed takes its pass-through with it: no mount is left behind.
TEST(ShortReads, APassThroughEndsWithTheProgramThatMountedIt)
{
    TempDir dir;
    const fs::path mountPoint = passthroughfs::MakeMountFolders(dir.path());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        close(ready[0]);
        passthroughfs::PassThroughMount mount(dir.path() / "root", mountPoint, passthroughfs::Options());
        const char mounted = mount.mounted() ? 1 : 0;
        (void)write(ready[1], &mounted, 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char mounted = 0;
    ASSERT_EQ(read(ready[0], &mounted, 1), 1);
    close(ready[0]);
    if (!mounted) {
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
        GTEST_SKIP() << "no FUSE mount here";
    }
    struct stat folder;
    ASSERT_EQ(stat(dir.path().c_str(), &folder), 0);
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    // The server unmounts as it ends: the mount point is the folder's own device again. A server
    // that never ends fails the test after a minute rather than hanging it.
    bool unmounted = false;
    for (int i = 0; i < 6000 && !unmounted; ++i) {
        struct stat now;
        unmounted = stat(mountPoint.c_str(), &now) == 0 && now.st_dev == folder.st_dev;
        if (!unmounted)
            usleep(10000);
    }
    EXPECT_TRUE(unmounted) << "the mount outlived the program that made it";
    if (!unmounted)
        (void)umount2(mountPoint.c_str(), MNT_DETACH);
}

} // namespace
