// Whole small files read for the Qt code: every byte of a file that reads, a clear outcome for
// one that is missing, no regular file or too large, and a failure with the system's number, never
// a shorter file, where the disk fails a read or ends it before the file's size.
#include <gtest/gtest.h>

#include "engine/PropertyList.h"
#include "engine/SmallFiles.h"
#include "engine/StatusNames.h"
#include "support/PassThroughMount.h"

#include <QTemporaryDir>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using Outcome = SmallFileRead::Outcome;

QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7) % 26);
    return bytes;
}

void Write(const std::string& path, const QByteArray& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
}

QString Q(const std::string& path)
{
    return QString::fromStdString(path);
}

TEST(SmallFiles, AFileOnADiskThatReadsIsReadWholeOrToldWhyNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    const QByteArray large = Pattern(200000);
    Write(root + "/large", large);
    Write(root + "/empty", {});
    std::filesystem::create_directory(root + "/folder");
    ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(root + "/large", root + "/link");

    struct Case {
        const char* what;
        std::string path;
        int64_t limit;
        uint32_t options;
        Outcome outcome;
        int error;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"a file larger than a read's first guess", root + "/large", 1 << 20, 0, Outcome::kRead, 0, large},
        {"a file of exactly the limit", root + "/large", large.size(), 0, Outcome::kRead, 0, large},
        {"a file one byte over the limit", root + "/large", large.size() - 1, 0, Outcome::kTooLarge, 0, {}},
        {"an empty file", root + "/empty", 100, 0, Outcome::kRead, 0, QByteArray("")},
        {"nothing at the path", root + "/absent", 100, 0, Outcome::kNotOpened, ENOENT, {}},
        {"a folder", root + "/folder", 100, 0, Outcome::kNotRegularFile, 0, {}},
        {"a pipe (no wait for a writer)", root + "/pipe", 100, 0, Outcome::kNotRegularFile, 0, {}},
        {"a link, followed", root + "/link", 1 << 20, 0, Outcome::kRead, 0, large},
        {"a link, not followed", root + "/link", 1 << 20, kSmallFileNoFollow, Outcome::kNotOpened, ELOOP, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SmallFileRead read = ReadSmallFile(Q(c.path), c.limit, c.options);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.bytes, c.bytes);
        EXPECT_EQ(read.missing(), c.error == ENOENT);
        EXPECT_EQ(read.failed(), c.error != 0 && c.error != ENOENT);
    }
}

// The disk fails the reads of the file with EIO, or a share with its own EPERM, from its first byte
// or from 4 KiB on; or ends them there while the file keeps its size (a share that passes a failed
// read on as the end of the file): the read is a failure with the system's number (EIO for an
// end before the size), never the bytes before the failing place; a property list read from such
// a file is that failure, not a list cut short.
TEST(SmallFiles, AReadTheDiskFailsOrEndsEarlyIsAFailureWithTheSystemsNumber)
{
    struct Case {
        const char* what;
        int error; // 0: the reads end early instead
        int64_t from;
        int expected; // the read's error number
        const char* cause;
    };
    const Case cases[] = {
        {"EIO from byte 0", EIO, 0, EIO, "kStatusCauseReadFailedKey"},
        {"EIO from 4 KiB", EIO, 4096, EIO, "kStatusCauseReadFailedKey"},
        {"EPERM from byte 0", EPERM, 0, EPERM, "kStatusCauseSystemReadFailedKey"},
        {"ending at byte 0", 0, 0, EIO, "kStatusCauseReadFailedKey"},
        {"ending at 4 KiB", 0, 4096, EIO, "kStatusCauseReadFailedKey"},
    };
    const QByteArray plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key><string>" +
        Pattern(10000) + "</string></dict></plist>\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(dir.path().toStdString());
        const std::string backing = dir.path().toStdString() + "/root";
        Write(backing + "/file", Pattern(10000));
        Write(backing + "/list.plist", plist);
        passthroughfs::Options options = passthroughfs::Options::FailingOrEndingReadsPast(c.error, c.from);
        passthroughfs::PassThroughMount mount(backing, mountPoint, options);
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";

        const SmallFileRead read = ReadSmallFile(Q(mountPoint.string() + "/file"), 1 << 20);
        EXPECT_EQ(read.outcome, Outcome::kReadFailed);
        EXPECT_EQ(read.error, c.expected);
        EXPECT_TRUE(read.failed());
        EXPECT_TRUE(read.bytes.isEmpty());
        EXPECT_STREQ(StatusCauseKey(ReadFailureStatus(read.error), StatusCauseUse::kRead), c.cause);

        QVariant value;
        EXPECT_EQ(PropertyListReadFile(Q(mountPoint.string() + "/list.plist"), kPropertyListImportMaxFileSize, &value),
                  OSStatus(c.expected));
        EXPECT_FALSE(value.isValid());
    }
}

} // namespace
