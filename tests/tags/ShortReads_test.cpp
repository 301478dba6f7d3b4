// The one read that the tag library's readers and writers share, through a descriptor and through
// a stdio stream, over a share that gives a failed read as the end of the file (0 bytes, the
// file's size kept, as sshfs does), fails it with any number (ENODATA among them), or interrupts
// it once: never a file shorter than it is, never the end of the file for a failure, and an
// interrupted read asked again; and over a file still being written, read and never failed.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Fixtures.h"
#include "support/PassThroughMount.h"
#include "utility/StdioFiles.h"
#include "utility/StopRequests.h"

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
        size_t count; // asked for at byte 0
        int64_t got;  // ReadAtMost's answer
        int error;    // its errno where it fails
        int nearEnd;  // the number a read of more than the file holds from near its end fails with (0: none)
    };
    const Row rows[] = {
        {"reads ending early past 4 KiB, the whole file asked", passthroughfs::Options::EndingReadsPast(4096),
         kFileSize, -1, EIO, EIO},
        {"reads ending early past 4 KiB, more than the file asked", passthroughfs::Options::EndingReadsPast(4096),
         2 * kFileSize, -1, EIO, EIO},
        {"reads ending early past 4 KiB, the bytes before it asked", passthroughfs::Options::EndingReadsPast(4096),
         4096, 4096, 0, EIO},
        {"reads ending early from byte 0", passthroughfs::Options::EndingReadsPast(0), 16, -1, EIO, EIO},
        {"reads failing with EPERM past 4 KiB", passthroughfs::Options::FailingReadsWith(EPERM, 4096), kFileSize, -1,
         EPERM, EPERM},
        {"reads failing with ECONNABORTED from byte 0", passthroughfs::Options::FailingReadsWith(ECONNABORTED, 0), 16,
         -1, ECONNABORTED, ECONNABORTED},
        {"reads failing with ENODATA from byte 0", passthroughfs::Options::FailingReadsWith(ENODATA, 0), 16, -1,
         ENODATA, ENODATA},
        {"reads failing with ENODATA past 4 KiB", passthroughfs::Options::FailingReadsWith(ENODATA, 4096), kFileSize,
         -1, ENODATA, ENODATA},
        {"a read interrupted once at byte 0", passthroughfs::Options::InterruptingReadsPast(0), kFileSize,
         int64_t(kFileSize), 0, 0},
        {"a read interrupted once past 4 KiB, more than the file asked",
         passthroughfs::Options::InterruptingReadsPast(4096), 2 * kFileSize, int64_t(kFileSize), 0, 0},
        {"a plain file, more than it holds asked", passthroughfs::Options(), 2 * kFileSize, int64_t(kFileSize), 0, 0},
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
        const int64_t got = korvane::ReadAtMost(fd, buffer.data(), buffer.size(), 0);
        EXPECT_EQ(got, row.got);
        // A failure leaves its number; a read that gave its bytes, after an interrupted one too,
        // leaves errno as it was.
        EXPECT_EQ(errno, got < 0 ? row.error : 0);
        if (got > 0) {
            EXPECT_EQ(std::string(buffer.data(), size_t(got)), std::string(size_t(got), 'x'));
        }
        // The same through a stdio stream of its own.
        FILE* stream = fopen(file.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        std::vector<char> streamed(row.count);
        errno = 0;
        const korvane::ReadResult read = korvane::ReadStream(stream, streamed.data(), streamed.size());
        EXPECT_EQ(read.failed(), row.got < 0);
        EXPECT_EQ(read.error(), row.got < 0 ? row.error : 0);
        EXPECT_EQ(errno, row.got < 0 ? row.error : 0);
        if (row.got >= 0) {
            EXPECT_EQ(read.count(), size_t(row.got));
            EXPECT_EQ(read.ended(), size_t(row.got) < row.count);
            EXPECT_EQ(bool(feof(stream)), size_t(row.got) < row.count) << "the end of the file, as fread leaves it";
            EXPECT_EQ(std::string(streamed.data(), read.count()), std::string(read.count(), 'x'));
        }
        fclose(stream);
        // ReadFully of more than the file holds from near its end: the end of the file only where
        // it is one.
        errno = 0;
        const korvane::ReadResult last = korvane::ReadFully(fd, buffer.data(), buffer.size(), int64_t(kFileSize) - 8);
        EXPECT_FALSE(last);
        EXPECT_EQ(last.failed(), row.nearEnd != 0);
        EXPECT_EQ(last.error(), row.nearEnd);
        EXPECT_EQ(last.ended(), row.nearEnd == 0);
        if (last.ended()) {
            EXPECT_EQ(last.count(), 8u);
        }
        close(fd);
    }
}

// A read that the file system interrupts every time (a share that hangs): asked again while no stop
// is asked, and given up as interrupted (ReadResult::stopped, errno EINTR) once the thread's run is
// asked to stop, through the descriptor read and the stdio read alike; each give-up is counted for
// the work that asked for the read.
TEST(ShortReads, AReadInterruptedEveryTimeEndsOnceAStopIsAsked)
{
    TempDir dir;
    const fs::path file = MakeServedFile(dir.path());
    passthroughfs::PassThroughMount mount(dir / "root", dir / "mount",
                                          passthroughfs::Options::InterruptingEveryReadOf("song"));
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE mount here";
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FILE* stream = fopen(file.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::vector<char> buffer(kFileSize);
    // The stop comes once the read has been interrupted, and asked again, a few times more.
    int stopAt = 0;
    korvane::StopCheckScope stop([&] { return mount.interruptedReads() >= stopAt; });
    for (const bool stdio : {false, true}) {
        SCOPED_TRACE(stdio ? "stdio" : "descriptor");
        stopAt = mount.interruptedReads() + 3;
        const uint64_t givenUp = korvane::CallsGivenUpForStop();
        errno = 0;
        const korvane::ReadResult read = stdio ? korvane::ReadStream(stream, buffer.data(), buffer.size())
                                               : korvane::ReadFully(fd, buffer.data(), buffer.size(), 0);
        EXPECT_TRUE(read.failed());
        EXPECT_TRUE(read.stopped());
        EXPECT_EQ(read.error(), EINTR);
        EXPECT_EQ(errno, EINTR);
        EXPECT_EQ(read.count(), 0u);
        EXPECT_GE(mount.interruptedReads(), stopAt) << "the read gave up before the stop";
        EXPECT_EQ(korvane::CallsGivenUpForStop(), givenUp + 1);
    }
    fclose(stream);
    close(fd);
}

// A file that another program is still writing, 512 bytes at a time, read while it grows through
// the descriptor read and the stdio read: every read gives the file's bytes, and none fails (an
// end met before the size, the size still changing, is asked again).
TEST(ShortReads, AFileStillBeingWrittenIsReadNotFailed)
{
    constexpr size_t kPiece = 512;
    constexpr size_t kPieces = 4096;
    // The byte at each place of the file, so that what a read gives can be checked.
    const auto byteAt = [](size_t at) { return char('a' + (at / 7 + at) % 26); };
    for (const bool stdio : {false, true}) {
        for (const size_t step : {size_t(4096), size_t(64 * 1024)}) {
            SCOPED_TRACE(std::string(stdio ? "stdio" : "descriptor") + " reads of " + std::to_string(step));
            TempDir dir;
            const fs::path path = dir.path() / "growing";
            const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(out, 0);
            std::atomic<bool> done{false};
            std::thread writer([&] {
                std::string piece(kPiece, '\0');
                for (size_t i = 0; i < kPieces; ++i) {
                    for (size_t j = 0; j < kPiece; ++j)
                        piece[j] = byteAt(i * kPiece + j);
                    if (write(out, piece.data(), piece.size()) != ssize_t(piece.size()))
                        break;
                }
                done = true;
            });
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            FILE* stream = fdopen(dup(fd), "rb");
            std::vector<char> buffer(step);
            size_t at = 0;
            int failures = 0;
            bool wrong = false;
            // Until the writer is done and every byte it wrote has been read.
            for (;;) {
                const bool finished = done;
                size_t got = 0;
                if (stdio) {
                    const korvane::ReadResult read = korvane::ReadStream(stream, buffer.data(), step);
                    failures += read.failed() ? 1 : 0;
                    got = read.count();
                    clearerr(stream); // the file goes on: the next read looks again
                } else {
                    const int64_t n = korvane::ReadAtMost(fd, buffer.data(), step, int64_t(at));
                    failures += n < 0 ? 1 : 0;
                    got = n > 0 ? size_t(n) : 0;
                }
                for (size_t i = 0; i < got && !wrong; ++i)
                    wrong = buffer[i] != byteAt(at + i);
                at += got;
                if (failures > 0 || wrong || (finished && got == 0))
                    break;
            }
            writer.join();
            EXPECT_EQ(failures, 0) << "a read of the growing file failed at " << at;
            EXPECT_FALSE(wrong) << "a read gave bytes the file does not hold, before " << at;
            if (failures == 0 && !wrong) {
                EXPECT_EQ(at, kPiece * kPieces);
            }
            fclose(stream);
            close(fd);
            close(out);
        }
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
        passthroughfs::NoteNoMount();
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
