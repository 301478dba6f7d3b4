// korvane-cm on a file whose reads the disk fails: a message that says so, and no editor.
#include "PlugInTestSupport.h"

#include "support/Files.h"
#include "support/PassThroughMount.h"

#include <cstring>

namespace korvane::test
{
namespace
{

QString UnreadTestPath(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

using KorvaneCMUnreadFileTest = KorvaneCMTest;

// The disk fails every read of the song, from its first byte on, and from 4 KiB on; a share fails
// them with its generic EPERM: the message names the file and says why in words (the disk's
// failure, or the system's own words for its number); no editor opens and the song keeps every
// byte; a song beside it on the same disk still opens in the editor.
TEST_F(KorvaneCMUnreadFileTest, AFileTheDiskCannotReadIsToldAndNotEdited)
{
    const struct {
        int error;
        int64_t from;
    } cases[] = {{EIO, 0}, {EIO, 4096}, {EPERM, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reads fail with " << c.error << " from byte " << c.from);
        const fs::path here = dir / (std::to_string(c.error) + "-" + std::to_string(c.from));
        fs::create_directories(here);
        const fs::path mountPoint = passthroughfs::MakeMountFolders(here);
        const fs::path song = CopySample("02 Second Wind.m4a", here / "root");
        CopySample("03 Third Rail.flac", here / "root");
        const std::string before = ReadFile(song);
        passthroughfs::Options options = passthroughfs::Options::FailingReadsOf(song.filename().string(), c.from);
        options.readError = c.error;
        passthroughfs::PassThroughMount mount(here / "root", mountPoint, options);
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
        ForgetCataloguedItems();

        CMRun unread = RunKorvaneCM({UnreadTestPath(mountPoint / song.filename())});
        EXPECT_EQ(unread.exitCode, 1);
        EXPECT_FALSE(unread.dialogShown);
        ASSERT_EQ(unread.alerts.size(), 1u);
        EXPECT_EQ(QString::fromStdString(unread.alerts[0].error),
                  PlugInText("kOpeningFileErrorTitleKey").arg(UnreadTestPath(song.filename())));
        const QString sentence =
            c.error == EIO
                ? PlugInText("kStatusCauseReadFailedKey")
                : PlugInText("kStatusCauseSystemReadFailedKey").arg(QString::fromLocal8Bit(std::strerror(c.error)));
        EXPECT_TRUE(QString::fromStdString(unread.alerts[0].explanation).endsWith(QLatin1Char(' ') + sentence))
            << unread.alerts[0].explanation;
        EXPECT_TRUE(ReadFile(song) == before) << "the song keeps every byte";

        CMRun readable = RunKorvaneCM({UnreadTestPath(mountPoint / "03 Third Rail.flac")});
        EXPECT_EQ(readable.exitCode, 0) << readable.errors.toStdString();
        EXPECT_TRUE(readable.dialogShown);
        EXPECT_TRUE(readable.alerts.empty());
    }
}

// A song cut short on a disk that reads is told as cut short, not as the disk's failure, though its
// reader's status is the same as for a read the disk failed.
TEST_F(KorvaneCMUnreadFileTest, ASongCutShortIsNotToldAsTheDisksFailure)
{
    const fs::path song = CopySample("02 Second Wind.m4a", dir.path());
    fs::resize_file(song, fs::file_size(song) - 100);
    const std::string before = ReadFile(song);
    CMRun cut = RunKorvaneCM({UnreadTestPath(song)});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_FALSE(cut.dialogShown);
    ASSERT_EQ(cut.alerts.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(cut.alerts[0].explanation).endsWith(PlugInText("kStatusCauseUnreadableKey")))
        << cut.alerts[0].explanation;
    EXPECT_TRUE(ReadFile(song) == before);
}

} // namespace
} // namespace korvane::test
