/*
 * Runs the tag remover on real media files and checks the result from outside: mutagen and the
 * project's own reader must agree on what is left, and a hash of the audio must not change. Most
 * of the behaviour is covered by one table of cases, where each row describes a file, the fields
 * or frames to take away and the outcome, and one loop builds the file, runs the tool and
 * compares. Separate tests cover the written ID3 version, a tag that cannot be saved, a file that
 * is not media, and the tool's lists and defaults without a run.
 */
#include "app/tools/MediaFileToolDataRemover.h"
#include "engine/NativePaths.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>

#include <functional>
#include <sys/time.h>
#include <vector>

#include "DataToolsTestSupport.h"
#include "desktop/LocalizedStrings.h"

using namespace korvane::test;

namespace
{

// Frame identifiers are the four letters of the frame name as ASCII bytes, the first letter in the
// highest byte: 0x43, 0x4F, 0x4D, 0x4D spell C, O, M, M.
constexpr uint32_t kCOMM = 0x434F4D4D;
constexpr uint32_t kTXXX = 0x54585858;
constexpr uint32_t kTIT2 = 0x54495432;

// Sets the file's modification time a day back, so that a later write shows.
void AgeFile(const QString& path)
{
    const time_t past = time(nullptr) - 86400;
    // utimes takes the access time first and the modification time second; both get the same
    // second, with no microseconds.
    struct timeval times[2] = {{past, 0}, {past, 0}};
    utimes(NativePathBytes(path).constData(), times);
}

// The second of slack is for file systems that keep coarser times than the clock. With a start at
// 12:00:00.700, a file stamped 12:00:00 still counts, as the limit is 11:59:59.700. A file left as
// AgeFile stamped it is a day too old to pass.
bool WrittenSince(const QString& path, const QDateTime& before)
{
    return QFileInfo(path).lastModified() >= before.addSecs(-1);
}

// An MP3 file whose ID3v2.3 tag cannot be read whole: its second frame claims more bytes than the
// tag holds. The audio is that of a file ffmpeg made.
bool MakeMalformedMP3(const QString& path, const QString& scratch)
{
    // The scratch file is made only for its audio, so its own tag is cut off below and the title
    // given here does not reach the finished file.
    if (!MakeFile(MediaKind::MP3v23, scratch, {{QStringLiteral("title"), QStringLiteral("x")}}))
        return false;
    const QByteArray made = FileBytes(scratch);
    // An ID3v2 header is ten bytes long, so this check also makes the reads of bytes 6 to 9 below
    // valid.
    if (made.size() < 10 || !made.startsWith("ID3"))
        return false;
    // The step through uint8_t matters where char is signed: a byte above 0x7F would otherwise
    // widen with its upper bits set and spoil the number put together from it.
    auto b = [&](int i) { return uint32_t(uint8_t(made[i])); };
    // The tag size is stored with seven bits to a byte and leaves out the ten header bytes. Size
    // bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio would start at offset 267.
    const uint32_t tagSize = (b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9);
    const QByteArray audio = made.mid(int(10 + tagSize));

    QByteArray frames;
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end. That byte is the frame's encoding mark and "ok" is the title.
    const QByteArray title = QByteArray("\x00ok", 3);
    frames += "TIT2";
    // A version 2.3 frame header has four plain size bytes, here 0, 0, 0, 3, and then two flag
    // bytes. This first frame is well formed, so the title can be found and removed.
    frames += QByteArray("\x00\x00\x00", 3) + char(title.size()) + QByteArray("\x00\x00", 2) + title;
    // Just the ten header bytes of this frame are written, with no content behind them.
    frames += QByteArray("TALB\x00\x00\x09\x00\x00\x00", 10); // 2304 bytes, far past the tag's end
    QByteArray tag("ID3\x03\x00\x00", 6);
    // The size in the tag header is true, so the audio still starts where the header says and only
    // the inner frame size is wrong. The frames take 13 + 10 = 23 bytes, written below as 0, 0, 0,
    // 23 in groups of seven bits.
    const uint32_t size = uint32_t(frames.size());
    tag += char((size >> 21) & 0x7F);
    tag += char((size >> 14) & 0x7F);
    tag += char((size >> 7) & 0x7F);
    tag += char(size & 0x7F);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The QFile is closed, and so flushed, when it goes out of scope, which lets the caller read
    // the finished file straight after the return.
    out.write(tag + frames + audio);
    return true;
}

// One row of the removal table. Both lists may be filled or empty independently, and the fields
// left out at the end of a row take their defaults.
struct RemoverCase {
    const char* what;
    MediaKind kind;
    QMap<QString, QString> tags;
    // The loop looks at the first character without a null test, so a row without setup needs ""
    // and not nullptr.
    const char* mutagenSetup; // statements run on the made file; empty for none
    std::vector<uint32_t> dataIDs;
    std::vector<uint32_t> frames;
    // True takes away every match of a field or frame; false is the single mode, where one match
    // goes and an absent field is reported as not found.
    bool allInstances;
    const char* failure; // the status name the file is reported with; nullptr for success
    // Called after the run with the tags mutagen read before it, so a row can prove that something
    // was there first. The loop calls it without a test, so each row must supply one.
    std::function<void(const QString& path, const QVariantMap& before)> check;
    // The key of the sentence that tells why the file failed (its Why line); nullptr for none.
    const char* why = nullptr;
};

// The line that tells why a file failed, with the sentence of `key`.
QString WhyEntry(const QString& className, const QString& path, const char* key)
{
    // Passing the three texts to one arg call replaces the markers in a single pass, so a percent
    // sign with a digit in the path is not taken for another marker.
    return QStringLiteral("[%1] Why %2 failed: %3").arg(className, path, LocalizedString(key));
}

} // namespace

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class DataRemoverTest : public MediaToolTest
{
};

TEST_F(DataRemoverTest, RemovesChosenFieldsAndFramesAndWritesEveryFile)
{
    // The title is the witness in most rows: it is not asked to go, so finding it afterwards shows
    // that the removal did not take the whole tag.
    const QMap<QString, QString> titled{{QStringLiteral("title"), QStringLiteral("Keep Me")},
                                        {QStringLiteral("artist"), QStringLiteral("An Artist")}};
    const std::vector<RemoverCase> cases = {
        {"every instance of the comment goes from an MP3",
         MediaKind::MP3v23,
         titled,
         "t = ID3(path)\n"
         "t.add(COMM(encoding=3, lang='eng', desc='a', text='one'))\n"
         "t.add(COMM(encoding=3, lang='eng', desc='b', text='two'))\n"
         "t.add(COMM(encoding=3, lang='fra', desc='c', text='three'))\n"
         "t.save(v2_version=3)",
         {kMediaFileDataIDComment},
         {},
         true,
         nullptr,
         [](const QString& path, const QVariantMap& before) {
             EXPECT_EQ(MutagenTexts(path, QStringLiteral("COMM")).size(), 0);
             // Without this count the zero above could also mean that the setup added nothing. The
             // three comments differ in description, so mutagen keeps them as separate frames.
             EXPECT_EQ(before.value(QStringLiteral("COMM")).toList().size(), 3);
             EXPECT_EQ(MutagenText(ReadTagsWithMutagen(path), QStringLiteral("TIT2")), QStringLiteral("Keep Me"));
             EXPECT_EQ(OurText(path, kMediaFileDataIDTitle), QStringLiteral("Keep Me"));
             EXPECT_TRUE(OurText(path, kMediaFileDataIDComment).isEmpty());
         }},
        {"single mode: the album goes, the absent title is reported",
         MediaKind::MP3v23,
         {{QStringLiteral("album"), QStringLiteral("Only Album")}, {QStringLiteral("artist"), QStringLiteral("A")}},
         "",
         {kMediaFileDataIDAlbum, kMediaFileDataIDTitle},
         {},
         false,
         "kNotFoundErr",
         [](const QString& path, const QVariantMap& before) {
             // The album stands before the title in the list, and its removal is kept although the
             // title then fails: an error on one field does not undo the others or stop the save.
             EXPECT_TRUE(before.contains(QStringLiteral("TALB")));
             EXPECT_FALSE(MutagenTags(path).contains(QStringLiteral("TALB")));
             EXPECT_TRUE(OurText(path, kMediaFileDataIDAlbum).isEmpty());
             EXPECT_EQ(MutagenTexts(path, QStringLiteral("TPE1")), QStringList{QStringLiteral("A")});
         },
         "kStatusCauseNotThereKey"},
        {"single mode: an MP3 without the year is told so, never as damaged",
         MediaKind::MP3v23,
         titled,
         "",
         {kMediaFileDataIDYear},
         {},
         false,
         "kNotFoundErr",
         [](const QString& path, const QVariantMap& before) {
             EXPECT_FALSE(before.contains(QStringLiteral("TDRC")));
             // The file is rewritten here too, as the loop checks its time, but the tags must read
             // exactly as before.
             EXPECT_EQ(MutagenTags(path), before);
         },
         "kStatusCauseNotThereKey"},
        // The year takes two frame kinds away and answers for the second, which ffmpeg does not write.
        {"single mode: the year goes from a tag with only the older year frame, the newer told absent",
         MediaKind::MP3v23,
         {{QStringLiteral("title"), QStringLiteral("Keep Me")}, {QStringLiteral("date"), QStringLiteral("2001")}},
         "",
         {kMediaFileDataIDYear},
         {},
         false,
         "kNotFoundErr",
         [](const QString& path, const QVariantMap& before) {
             EXPECT_TRUE(before.contains(QStringLiteral("TDRC"))); // mutagen reads TYER as TDRC
             const QVariantMap after = MutagenTags(path);
             EXPECT_FALSE(after.contains(QStringLiteral("TDRC")));
             EXPECT_FALSE(after.contains(QStringLiteral("TYER")));
             EXPECT_EQ(MutagenText(ReadTagsWithMutagen(path), QStringLiteral("TIT2")), QStringLiteral("Keep Me"));
         },
         "kStatusCauseNotThereKey"},
        {"an MP4 file answers unsupported and is still written",
         MediaKind::M4A,
         titled,
         "",
         {kMediaFileDataIDAlbum},
         {},
         true,
         "kUnsupportedErr",
         [](const QString& path, const QVariantMap& before) {
             // The refused change must not cost the file anything, so the whole set of tags is
             // compared and not just the album.
             EXPECT_EQ(MutagenTags(path), before);
             EXPECT_EQ(OurText(path, kMediaFileDataIDTitle), QStringLiteral("Keep Me"));
         },
         "kStatusCauseUnsupportedChangeKey"},
        {"the year goes from a tag with only the older year frame",
         MediaKind::MP3v23,
         {{QStringLiteral("title"), QStringLiteral("Keep Me")}, {QStringLiteral("date"), QStringLiteral("2001")}},
         "",
         {kMediaFileDataIDYear},
         {},
         true,
         nullptr,
         [](const QString& path, const QVariantMap& before) {
             EXPECT_TRUE(before.contains(QStringLiteral("TDRC"))); // mutagen reads TYER as TDRC
             const QVariantMap after = MutagenTags(path);
             EXPECT_FALSE(after.contains(QStringLiteral("TDRC")));
             // Both names are checked, so the year frame cannot stay behind under either of them.
             EXPECT_FALSE(after.contains(QStringLiteral("TYER")));
             EXPECT_EQ(OurInteger(path, kMediaFileDataIDYear), 0);
             EXPECT_EQ(OurText(path, kMediaFileDataIDTitle), QStringLiteral("Keep Me"));
         }},
        {"every TXXX frame goes from an MP3",
         MediaKind::MP3v23,
         titled,
         "t = ID3(path)\n"
         "t.add(TXXX(encoding=3, desc='one', text='1'))\n"
         "t.add(TXXX(encoding=3, desc='two', text='2'))\n"
         "t.save(v2_version=3)",
         {},
         {kTXXX},
         true,
         nullptr,
         [](const QString& path, const QVariantMap& before) {
             // mutagen keys these frames by identifier and description, which is why two TXXX
             // frames can be told apart as "TXXX:one" and "TXXX:two".
             EXPECT_TRUE(before.contains(QStringLiteral("TXXX:one")));
             EXPECT_TRUE(before.contains(QStringLiteral("TXXX:two")));
             const QVariantMap after = MutagenTags(path);
             EXPECT_FALSE(after.contains(QStringLiteral("TXXX:one")));
             EXPECT_FALSE(after.contains(QStringLiteral("TXXX:two")));
             EXPECT_EQ(MutagenText(ReadTagsWithMutagen(path), QStringLiteral("TIT2")), QStringLiteral("Keep Me"));
         }},
        {"single mode takes only the first TXXX frame",
         MediaKind::MP3v23,
         titled,
         "t = ID3(path)\n"
         "t.add(TXXX(encoding=3, desc='one', text='1'))\n"
         "t.add(TXXX(encoding=3, desc='two', text='2'))\n"
         "t.save(v2_version=3)",
         {},
         {kTXXX},
         false,
         nullptr,
         [](const QString& path, const QVariantMap&) {
             const QVariantMap after = MutagenTags(path);
             // The sum counts the survivors, 1 + 0 or 0 + 1. Which of the two frames comes first
             // in the tag is left open, so the check holds for either order.
             EXPECT_EQ(
                 int(after.contains(QStringLiteral("TXXX:one"))) + int(after.contains(QStringLiteral("TXXX:two"))), 1);
         }},
        {"a FLAC file passes the frame list over",
         MediaKind::FLAC,
         titled,
         "",
         {},
         {kTXXX, kTIT2},
         true,
         nullptr,
         [](const QString& path, const QVariantMap& before) {
             // FLAC keeps its title as a TITLE comment and not as a TIT2 frame, so asking for TIT2
             // must leave it alone. The row expects success: frames that do not apply are no
             // error.
             EXPECT_EQ(MutagenTags(path), before);
             EXPECT_EQ(MutagenTexts(path, QStringLiteral("TITLE")), QStringList{QStringLiteral("Keep Me")});
         }},
    };

    for (const RemoverCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The tool is given the whole folder, so each case gets a new one that holds a single
        // file; the counts below rely on that.
        CaseFolder folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.file(QStringLiteral("track.") + MediaKindExtension(c.kind));
        ASSERT_TRUE(MakeFile(c.kind, path, c.tags));
        if (c.mutagenSetup[0]) {
            ASSERT_TRUE(MutagenEdit(path, QString::fromUtf8(c.mutagenSetup)));
        }
        // The snapshots come after the setup edit and before the tool runs. Taken earlier, they
        // would lack the added frames; taken later, they would show the tool's own work.
        const QVariantMap before = MutagenTags(path);
        const QString audio = AudioHash(path);
        // Ageing has to be the last step before the run, because a write after it would make the
        // file look new whether or not the tool saved it.
        AgeFile(path);
        const QDateTime started = QDateTime::currentDateTime();

        // The capture starts before the tool exists and lasts to the end of the case, so the lines
        // of the run are there for the checks.
        EventLogCapture log;
        std::shared_ptr<MediaFileToolDataRemover> tool =
            MediaFileToolDataRemover::mediaFileToolWithPreferences(nullptr, nullptr);
        ASSERT_TRUE(tool->addSourcePath(folder.path()) == noErr);
        for (uint32_t dataID : c.dataIDs)
            tool->addMediaFileDataToRemove(dataID);
        for (uint32_t code : c.frames)
            tool->addID3FrameToRemove(code);
        tool->setRemoveAllInstancesOfAnAttribute(c.allInstances);
        ToolRun run;
        // The run itself completes even in the rows that expect a failure; a failing file shows in
        // the error count and the log, not in this result.
        ASSERT_TRUE(run.run(tool, true));

        if (c.failure) {
            // One error per file is expected, and a file that fails is not listed as processed
            // even when part of the removal was done and saved.
            EXPECT_EQ(run.errors, 1);
            EXPECT_TRUE(run.processedPaths.isEmpty());
            EXPECT_TRUE(log.contains(ErrorEntry(tool->className(), c.failure, path))) << log.text();
            // Told by what happened: an absent field as absent, never as a file damaged.
            if (c.why)
                EXPECT_TRUE(log.contains(WhyEntry(tool->className(), path, c.why))) << log.text();
            else
                EXPECT_FALSE(log.contains(QStringLiteral("] Why "))) << log.text();
        } else {
            EXPECT_EQ(run.errors, 0) << log.text();
            EXPECT_EQ(run.processedPaths, QStringList{path});
        }
        // Every file that opens is written back, and its audio stays as it was.
        EXPECT_TRUE(WrittenSince(path, started));
        // Comparing a hash of the audio catches a rewrite that moves the tag but damages what
        // follows it.
        EXPECT_EQ(AudioHash(path), audio);
        c.check(path, before);
    }
}

// With nothing to remove, the run is still a rewrite, so the version setting alone decides what
// changes.
TEST_F(DataRemoverTest, EmptyListsRewriteWithTheChosenOrTheFilesOwnVersions)
{
    const QMap<QString, QString> tags{{QStringLiteral("title"), QStringLiteral("Version Test")},
                                      {QStringLiteral("album"), QStringLiteral("An Album")}};
    struct {
        const char* what;
        bool change;
        // The version as mutagen reports it: {2, 4, 0} stands for ID3v2.4.0.
        QVariantList version;
    } cases[] = {
        {"ID3v2.3 asked for", true, {2, 3, 0}},
        {"the file's versions kept", false, {2, 4, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CaseFolder folder;
        const QString path = folder.file(QStringLiteral("v24.mp3"));
        ASSERT_TRUE(MakeFile(MediaKind::MP3v24, path, tags));
        // The starting version must really be 2.4; otherwise the first row would prove no change
        // and the second no keeping.
        ASSERT_EQ(ReadTagsWithMutagen(path).value(QStringLiteral("id3version")).toList(), (QVariantList{2, 4, 0}));
        const QString audio = AudioHash(path);

        std::shared_ptr<MediaFileToolDataRemover> tool =
            MediaFileToolDataRemover::mediaFileToolWithPreferences(nullptr, nullptr);
        ASSERT_EQ(tool->addSourcePath(folder.path()), noErr);
        // Both rows pass the same version, so only the flag differs. When it is false the version
        // 2.3 given here must have no effect.
        tool->setMP3TagVersion(c.change, kMediaFileUpdateID3v23);
        ToolRun run;
        ASSERT_TRUE(run.run(tool, true));
        EXPECT_EQ(run.errors, 0);
        EXPECT_EQ(run.processedPaths, QStringList{path});

        const QVariantMap read = ReadTagsWithMutagen(path);
        EXPECT_EQ(read.value(QStringLiteral("id3version")).toList(), c.version);
        EXPECT_EQ(MutagenText(read, QStringLiteral("TIT2")), QStringLiteral("Version Test"));
        EXPECT_EQ(MutagenText(read, QStringLiteral("TALB")), QStringLiteral("An Album"));
        EXPECT_EQ(OurText(path, kMediaFileDataIDTitle), QStringLiteral("Version Test"));
        EXPECT_EQ(AudioHash(path), audio);
    }
}

// The title can be removed in memory, but the broken second frame makes the save fail. The status
// of that save must be what is reported, and the file on disk must stay as it was.
TEST_F(DataRemoverTest, AFailedWriteIsTheFilesStatusAndLeavesItAsItWas)
{
    CaseFolder folder;
    const QString path = folder.file(QStringLiteral("broken.mp3"));
    ASSERT_TRUE(MakeMalformedMP3(path, folder.file(QStringLiteral("scratch/made.mp3"))));
    // The folder is the tool's source, so the scratch file has to go before the run or it could be
    // counted as a second file. It goes before its directory because rmdir only removes an empty
    // one.
    QFile::remove(folder.file(QStringLiteral("scratch/made.mp3")));
    QDir(folder.path()).rmdir(QStringLiteral("scratch"));
    // Bytes are compared here instead of tags, because this tag cannot be read whole.
    const QByteArray original = FileBytes(path);

    EventLogCapture log;
    std::shared_ptr<MediaFileToolDataRemover> tool =
        MediaFileToolDataRemover::mediaFileToolWithPreferences(nullptr, nullptr);
    ASSERT_EQ(tool->addSourcePath(folder.path()), noErr);
    tool->addMediaFileDataToRemove(kMediaFileDataIDTitle); // present: the removal itself succeeds
    ToolRun run;
    ASSERT_TRUE(run.run(tool, true));
    EXPECT_EQ(run.errors, 1);
    EXPECT_TRUE(run.processedPaths.isEmpty());
    EXPECT_TRUE(log.contains(ErrorEntry(tool->className(), "kMalformedErr", path))) << log.text();
    EXPECT_EQ(FileBytes(path), original);
}

// The title is asked for, but the run never gets as far as removing it: plain text does not open
// as media, and that status is the one logged.
TEST_F(DataRemoverTest, AFileThatDoesNotOpenIsItsOpenStatusAndUntouched)
{
    CaseFolder folder;
    const QString path = folder.file(QStringLiteral("notes.txt"));
    QFile text(path);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not media");
    // Closing flushes the text to disk before the tool looks at the file.
    text.close();

    EventLogCapture log;
    std::shared_ptr<MediaFileToolDataRemover> tool =
        MediaFileToolDataRemover::mediaFileToolWithPreferences(nullptr, nullptr);
    ASSERT_EQ(tool->addSourcePath(folder.path()), noErr);
    tool->addMediaFileDataToRemove(kMediaFileDataIDTitle);
    ToolRun run;
    ASSERT_TRUE(run.run(tool, false));
    EXPECT_EQ(run.errors, 1);
    EXPECT_TRUE(log.contains(ErrorEntry(tool->className(), "kUnsupportedErr", path))) << log.text();
    EXPECT_EQ(FileBytes(path), QByteArray("not media"));
}

// Works on the tool's settings alone, with no media and no run, so it needs no fixture.
TEST(DataRemover, ListsIgnoreZeroAndClearEveryCopy)
{
    std::shared_ptr<MediaFileToolDataRemover> tool =
        MediaFileToolDataRemover::mediaFileToolWithPreferences(nullptr, nullptr);
    // Zero is not a field or frame identifier, and both lists must refuse it.
    tool->addMediaFileDataToRemove(0);
    tool->addID3FrameToRemove(0);
    EXPECT_TRUE(tool->dataIDsToRemove().empty());
    EXPECT_TRUE(tool->ID3FrameIDsToRemove().empty());

    tool->addID3FrameToRemove(kCOMM);
    tool->addID3FrameToRemove(kTXXX);
    // COMM is added a second time on purpose. One clear must leave TXXX alone in the list, however
    // often COMM was added.
    tool->addID3FrameToRemove(kCOMM);
    tool->clearID3FrameToRemove(kCOMM);
    EXPECT_EQ(tool->ID3FrameIDsToRemove(), std::vector<uint32_t>{kTXXX});
    tool->clearAllID3FrameIDsToRemove();
    EXPECT_TRUE(tool->ID3FrameIDsToRemove().empty());

    tool->addMediaFileDataToRemove(kMediaFileDataIDTitle);
    tool->addMediaFileDataToRemove(kMediaFileDataIDAlbum);
    tool->addMediaFileDataToRemove(kMediaFileDataIDTitle);
    // The same rule for data identifiers, with the copies on either side of the album, so clearing
    // must look past the first match.
    tool->clearMediaFileDataToRemove(kMediaFileDataIDTitle);
    EXPECT_EQ(tool->dataIDsToRemove(), std::vector<uint32_t>{kMediaFileDataIDAlbum});
    tool->clearAllMediaFileDataIDsToRemove();
    EXPECT_TRUE(tool->dataIDsToRemove().empty());

    // Without preferences both options are off, which is why the tests above set them when they
    // need them.
    EXPECT_FALSE(tool->changeID3TagVersion());
    EXPECT_FALSE(tool->removeAllInstancesOfAttributes());
    tool->setMP3TagVersion(true, kMediaFileUpdateID3v24);
    EXPECT_TRUE(tool->changeID3TagVersion());
    EXPECT_EQ(tool->ID3TagVersionOption(), kMediaFileUpdateID3v24);

    EXPECT_EQ(tool->className(), QStringLiteral("MediaFileToolDataRemover"));
    EXPECT_EQ(tool->friendlyName(), LocalizedString("kDataRemoverNameKey"));
    // The comparison above could also hold if both sides fell back on the same text for a missing
    // key, so the key itself is looked up too.
    EXPECT_TRUE(HasLocalizedString(QStringLiteral("kDataRemoverNameKey")));
}
