// Paths through QString and back: valid UTF-8 as text, every other byte as itself.
#include <gtest/gtest.h>

#include "engine/NativePaths.h"
#include "tags/FileReplace.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/xattr.h>

#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

TEST(NativePaths, EveryByteSequenceComesBackAsItWas)
{
    const QByteArray cases[] = {
        QByteArray("/music/Song.mp3"),
        QByteArray("/music/Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5.mp3"),
        QByteArray("/music/Song\xFF.mp3"),
        QByteArray("/music/\xC3(\xE2\x82 broken \xF0\x9F\x8E.mp3"),
        QByteArray("/music/\xED\xA0\x80 encoded surrogate.mp3"),
        QByteArray("/music/\xC0\xAF overlong.mp3"),
        QByteArray("/music/\xEF\xBF\xBD twin.mp3"),
    };
    for (const QByteArray& bytes : cases) {
        const QString path = PathFromNativeBytes(bytes);
        EXPECT_EQ(NativePathBytes(path), bytes) << bytes.toHex().constData();
    }
}

TEST(NativePaths, ValidNamesAreTheirTextAndInvalidOnesNeverTheirTwin)
{
    EXPECT_EQ(PathFromNativeBytes(QByteArray("Caf\xC3\xA9.mp3")), QString::fromUtf8("Caf\xC3\xA9.mp3"));
    const QString raw = PathFromNativeBytes(QByteArray("Song\xFF.mp3"));
    const QString twin = PathFromNativeBytes(QByteArray("Song\xEF\xBF\xBD.mp3"));
    EXPECT_NE(raw, twin);
    EXPECT_EQ(twin, QString::fromUtf8("Song\xEF\xBF\xBD.mp3"));
}

// Each path as text to show (each byte that is not UTF-8 a U+FFFD), and as a file URL that names its
// own bytes and comes back as the same path.
TEST(NativePaths, DisplayTextMarksTheBytesAndURLsCarryThem)
{
    const QString replacement(QChar(QChar::ReplacementCharacter));
    struct Case {
        QByteArray bytes;
        QString shown;
        QByteArray url;
    };
    const Case cases[] = {
        {"/m/a b.mp3", "/m/a b.mp3", "file:///m/a%20b.mp3"},
        {"/m/d\xe9/f\xff.mp3", "/m/d" + replacement + "/f" + replacement + ".mp3", "file:///m/d%E9/f%FF.mp3"},
        {"/m/f\xef\xbf\xbd.mp3", "/m/f" + replacement + ".mp3", "file:///m/f%EF%BF%BD.mp3"},
        {"/m/\xf0\x90\x82\x80.mp3", QString::fromUtf8("/m/\xf0\x90\x82\x80.mp3"), "file:///m/%F0%90%82%80.mp3"},
        {"/m/c(1)+#?%.mp3", "/m/c(1)+#?%.mp3", "file:///m/c(1)+%23%3F%25.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().constData());
        const QString path = PathFromNativeBytes(c.bytes);
        EXPECT_EQ(PathDisplayText(path), c.shown);
        const QUrl url = UrlFromNativePath(path);
        EXPECT_EQ(url.toEncoded(), c.url);
        EXPECT_EQ(NativePathBytes(PathFromFileUrl(url)), c.bytes);
    }
    EXPECT_TRUE(PathFromFileUrl(QUrl(QStringLiteral("https://example.com/a"))).isNull());
}

// A file is opened, tested and read by its own bytes, never as its twin; a pipe is refused.
TEST(NativePaths, FilesAreOpenedByTheirOwnBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray base = dir.path().toUtf8();
    auto write = [](const QByteArray& path, const QByteArray& bytes) {
        FILE* f = fopen(path.constData(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
        fclose(f);
    };
    write(base + "/f\xff", "own");
    write(base + "/f?", "question");
    write(base + "/f\xef\xbf\xbd", "replacement");
    ASSERT_EQ(mkdir((base + "/d\xe9").constData(), 0755), 0);
    ASSERT_EQ(mkfifo((base + "/pipe\xff").constData(), 0600), 0);

    QFile file;
    ASSERT_TRUE(OpenRegularFileForReading(PathFromNativeBytes(base + "/f\xff"), &file));
    EXPECT_EQ(file.readAll(), "own");
    QFile pipe;
    EXPECT_FALSE(OpenRegularFileForReading(PathFromNativeBytes(base + "/pipe\xff"), &pipe));
    EXPECT_TRUE(PathExists(PathFromNativeBytes(base + "/pipe\xff")));
    EXPECT_TRUE(PathIsFolder(PathFromNativeBytes(base + "/d\xe9")));
    EXPECT_FALSE(PathExists(PathFromNativeBytes(base + "/d?")));
    EXPECT_FALSE(PathIsFolder(PathFromNativeBytes(base + "/f\xff")));
}

} // namespace

namespace
{

// A folder's names leave out the temporaries of tag updates (named and marked as such), whatever
// their name's form, and keep every file of the user's that only looks like one (unmarked, empty or
// not, whatever process its name holds); a name that is not UTF-8 is kept as it is.
TEST(NativePaths, FolderNamesLeaveOutUpdateTemporaries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = NativePathBytes(dir.path()) + '/';
    auto make = [&](const QByteArray& name, const QByteArray& bytes, const char* mark) {
        const int fd = open((folder + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << name.constData();
        EXPECT_EQ(write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        const bool marked = !mark || fsetxattr(fd, korvane::tags::kUpdateTempAttribute, mark, strlen(mark), 0) == 0;
        close(fd);
        return marked;
    };
    for (const QByteArray& name : {QByteArray("a.ogg"), QByteArray("b.flac"), QByteArray("c\xFF.mp3")})
        make(name, "song", nullptr);
    if (!make(".a.ogg-77-0badcafe", "half a song", "1"))
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    make("b.flac-0", "half a song", "1");                // an earlier version's, marked
    make("c\xFF.mp3-12-0123abcd", "half", "boot:12:34"); // a live one's, any name
    make("b.flac-3-00ff", "the user's own", nullptr);    // looks like one, unmarked
    make("a.ogg-999999999-0badcafe", "", nullptr);       // empty, unmarked: the user's too
    EXPECT_EQ(FolderNameBytes(PathFromNativeBytes(folder)),
              (std::vector<QByteArray>{"a.ogg", "a.ogg-999999999-0badcafe", "b.flac", "b.flac-3-00ff", "c\xFF.mp3"}));
}

} // namespace
