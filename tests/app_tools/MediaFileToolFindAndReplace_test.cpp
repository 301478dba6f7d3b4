// Find and Replace: text replaced inside text fields, whole number values replaced, files without a
// match skipped and untouched, every text field of every format, and the ID3 versions kept.
#include "app/tools/MediaFileToolFindAndReplace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <vector>

#include "engine/MediaFileToolPreferences.h"
#include "support/Fixtures.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "tags/MediaFile.h"
#include "TagToolTestSupport.h"

namespace
{

using namespace korvane::test;
using Replacer = MediaFileToolFindAndReplace;

// Rows fill this by position: find, replace, then the three switches. A row that gives just the
// two strings, such as {"the", "The"}, therefore searches text fields with the case respected and
// leaves numbers alone.
struct Settings {
    const char* find;
    const char* replace;
    bool text = true;
    bool numbers = false;
    bool ignoreCase = false;
};

// The name is relative to the folder of the case, and the tags are written onto a copy of the MP3
// template before the run.
struct Song {
    const char* name;
    TagValues tags;
};

// A value read back after the run: a text field, or an integer field as decimal text.
struct Check {
    const char* file;
    MediaFileDataID dataID;
    const char* value;
};

// A frame's text as mutagen reads it after the run.
struct MutagenCheck {
    const char* file;
    const char* key;
    const char* value;
};

// The label is used twice: as the trace text of a failure and as the stem of the folder the case
// works in, so two rows must not share one.
struct Case {
    const char* label;
    Settings settings;
    std::vector<Song> songs;
    std::map<QString, int> statuses; // every file: 0 saved, kSkipErr left alone (byte-identical)
    std::vector<Check> checks;
    // The default lets a row leave out the last list when there is nothing for mutagen to confirm,
    // as the rows without a saved file do.
    std::vector<MutagenCheck> mutagen = {};
};

Song Titled(const char* name, const char* title, const char* album = "")
{
    Song song{name, {}};
    song.tags.strings[kMediaFileDataIDTitle] = QString::fromUtf8(title);
    // An empty album is not put into the tags at all, so a search sees a missing field and not a
    // field holding an empty string.
    if (*album)
        song.tags.strings[kMediaFileDataIDAlbum] = QString::fromUtf8(album);
    return song;
}

Song WithNumbers(const char* name, std::map<MediaFileDataID, int32_t> integers)
{
    Song song{name, {}};
    song.tags.integers = std::move(integers);
    return song;
}

std::vector<Case> Cases()
{
    // Some rows hinge on one detail. In "ignore-case", "the" is found twice in one title and both
    // places change. In "whole-numbers", 3 matches the track number 3 but not the digit inside 13,
    // and the total of 12 stays, so mutagen reads "4/12". In "replace-by-word", "Four" has the
    // numeric value 0, so track 3 becomes 0. In "empty-find", nothing matches although every
    // switch is on.
    return {
        {"ignore-case",
         {"the", "The", true, false, true},
         {Titled("a.mp3", "the end of the line")},
         {{"a.mp3", 0}},
         {{"a.mp3", kMediaFileDataIDTitle, "The end of The line"}},
         {{"a.mp3", "TIT2", "The end of The line"}}},
        {"case-kept",
         {"the", "The"},
         {Titled("a.mp3", "The End")},
         {{"a.mp3", kSkipErr}},
         {{"a.mp3", kMediaFileDataIDTitle, "The End"}}},
        {"word-removed",
         {"Live", ""},
         {Titled("a.mp3", "Night Live", "Live at Home"), Titled("b.mp3", "Day", "Studio")},
         {{"a.mp3", 0}, {"b.mp3", kSkipErr}},
         {{"a.mp3", kMediaFileDataIDTitle, "Night "}, {"a.mp3", kMediaFileDataIDAlbum, " at Home"}},
         {{"a.mp3", "TIT2", "Night "}, {"a.mp3", "TALB", " at Home"}}},
        {"year",
         {"1999", "2000", false, true},
         {WithNumbers("a.mp3", {{kMediaFileDataIDYear, 1999}}), WithNumbers("b.mp3", {{kMediaFileDataIDYear, 2001}})},
         {{"a.mp3", 0}, {"b.mp3", kSkipErr}},
         {{"a.mp3", kMediaFileDataIDYear, "2000"}, {"b.mp3", kMediaFileDataIDYear, "2001"}},
         {{"a.mp3", "TDRC", "2000"}}},
        {"empty-find",
         {"", "x", true, true, true},
         {Titled("a.mp3", "abc"), WithNumbers("b.mp3", {{kMediaFileDataIDYear, 2001}}), Song{"c.mp3", {}}},
         {{"a.mp3", kSkipErr}, {"b.mp3", kSkipErr}, {"c.mp3", kSkipErr}},
         {{"a.mp3", kMediaFileDataIDTitle, "abc"}}},
        {"whole-numbers",
         {"3", "4", false, true},
         {WithNumbers("a.mp3", {{kMediaFileDataIDTrackNumber, 3}, {kMediaFileDataIDTotalTracks, 12}}),
          WithNumbers("b.mp3", {{kMediaFileDataIDTrackNumber, 13}})},
         {{"a.mp3", 0}, {"b.mp3", kSkipErr}},
         {{"a.mp3", kMediaFileDataIDTrackNumber, "4"},
          {"a.mp3", kMediaFileDataIDTotalTracks, "12"},
          {"b.mp3", kMediaFileDataIDTrackNumber, "13"}},
         {{"a.mp3", "TRCK", "4/12"}}},
        {"replace-by-word",
         {"3", "Four", false, true},
         {WithNumbers("a.mp3", {{kMediaFileDataIDTrackNumber, 3}, {kMediaFileDataIDTotalTracks, 12}})},
         {{"a.mp3", 0}},
         {{"a.mp3", kMediaFileDataIDTrackNumber, "0"}}},
        {"text-off-numbers-off",
         {"Night", "Day", false, false},
         {Titled("a.mp3", "Night")},
         {{"a.mp3", kSkipErr}},
         {}},
    };
}

// Builds new settings for one run; the tool reads its folder, strings and switches from the object
// returned here.
std::shared_ptr<MediaFileToolPreferences> Preferences(const QString& folder, const Settings& s)
{
    std::shared_ptr<MediaFileToolPreferences> prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(folder);
    prefs->setFindString(QString::fromUtf8(s.find));
    prefs->setReplaceString(QString::fromUtf8(s.replace));
    // The number switch goes first and the text switch second, the reverse of their order in
    // Settings. Both are bool, so a swap would compile without a word.
    prefs->setSearchNumbers(s.numbers, s.text);
    prefs->setIgnoreCase(s.ignoreCase);
    return prefs;
}

QString ReadValue(const QString& path, MediaFileDataID id)
{
    // These are the integer fields that the checks name. Another integer field used in a check has
    // to be added here, or it would be read as a string.
    if (id == kMediaFileDataIDYear || id == kMediaFileDataIDTrackNumber || id == kMediaFileDataIDTotalTracks) {
        // Starts at 0, so a read that leaves the variable alone gives "0" as well.
        int32_t value = 0;
        ReadInteger(path, id, &value);
        return QString::number(value);
    }
    return ReadString(path, id);
}

using FindAndReplaceTest = TagToolTest;

// Runs each row twice, once synchronous and once threaded, and expects the same statuses, the same
// result list and the same field values from both.
TEST_F(FindAndReplaceTest, EdgeCasesBothWays)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        for (bool threaded : {false, true}) {
            SCOPED_TRACE(threaded ? "threaded" : "synchronous");
            // The suffix gives each round its own folder, so the threaded round starts from fresh
            // copies and not from files the synchronous round has already changed.
            const QString folder = folderFor(std::string(c.label) + (threaded ? "-t" : "-s"));
            std::map<QString, QByteArray> before;
            for (const Song& song : c.songs) {
                const QString path = folder + QLatin1Char('/') + QString::fromUtf8(song.name);
                ASSERT_TRUE(CopyTemplate(MediaKind::MP3v24, path));
                ASSERT_EQ(SetTags(path, song.tags), noErr);
                // Taken after the tags are written, because a skipped file must equal the tagged
                // file and not the bare template.
                before[QString::fromUtf8(song.name)] = FileDigest(path);
            }
            // A cover picture saved without EXIF data has nothing to match: skipped, no error.
            const QString cover = folder + QStringLiteral("/cover.jpg");
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::blue);
            ASSERT_TRUE(picture.save(cover, "JPEG"));
            const QByteArray coverBefore = FileDigest(cover);
            std::shared_ptr<Replacer> tool = Replacer::mediaFileToolWithPreferences(Preferences(folder, c.settings), nullptr);
            ASSERT_TRUE(tool);
            // Has to exist before the run starts, so that an error logged at any point of the run
            // is counted.
            CapturedEventLog log;
            StatusRun run;
            ASSERT_TRUE(run.run(tool, threaded));
            EXPECT_EQ(run.errors, 0);
            EXPECT_EQ(log.errors(), 0u);
            EXPECT_EQ(run.statuses[QStringLiteral("cover.jpg")], kSkipErr);
            EXPECT_EQ(FileDigest(cover), coverBefore);

            // Only saved files are results; skipped ones are untouched.
            QStringList saved;
            // The map is walked in name order, a.mp3 before b.mp3, so the saved list is built in
            // that order too.
            for (const auto& [name, status] : c.statuses) {
                SCOPED_TRACE(name.toStdString());
                const QString path = folder + QLatin1Char('/') + name;
                EXPECT_EQ(run.statuses[name], status);
                if (status == 0) {
                    saved << path;
                    // The audio is checked in the synchronous round.
                    if (!threaded) {
                        // Compares the decoded sound and not the file's bytes, since a saved file
                        // differs from the template in its tags.
                        EXPECT_EQ(DecodedAudioMD5(path), TemplateAudioMD5(MediaKind::MP3v24));
                    }
                } else {
                    EXPECT_EQ(FileDigest(path), before[name]);
                }
            }
            // Lists are compared with their order, so the tool must report saved files in name
            // order, in the threaded round too.
            EXPECT_EQ(run.processedPaths, saved);
            for (const Check& check : c.checks)
                EXPECT_EQ(ReadValue(folder + QLatin1Char('/') + check.file, check.dataID).toStdString(), check.value)
                    << check.file << " " << check.dataID;
            for (const MutagenCheck& check : c.mutagen) {
                if (threaded)
                    break; // the independent reader is asked in the synchronous round
                const QVariantMap read = ReadTagsWithMutagen(folder + QLatin1Char('/') + check.file);
                EXPECT_EQ(MutagenText(read, QString::fromLatin1(check.key)).toStdString(), check.value)
                    << check.file << " " << check.key;
            }
        }
    }
}

TEST_F(FindAndReplaceTest, NumberValuesAndFractions)
{
    // The longest number at the start counts, after blanks and a sign, and text without one gives
    // 0. "1e" gives 1, as the exponent has no digits, and "1,5" stops at the comma. "0x10" and
    // "inf" give 0, where the C function strtod would give 16 and infinity.
    const struct {
        const char* text;
        double value;
    } numbers[] = {
        {"3", 3},       {" \t 12.5abc", 12.5}, {"-4", -4},  {"+4", 4},     {"1e3", 1000}, {"1e", 1},
        {".5", 0.5},    {"5.", 5},             {"", 0},     {"Four", 0},   {"0x10", 0},   {"inf", 0},
        {"nan", 0},     {"1,5", 1},            {"- 3", 0},  {"12/20", 12},
    };
    // Exact comparison of doubles works because the expected values, 12.5 and 0.5 among them, have
    // an exact binary form. A value such as 0.1 added to the table would need more care.
    for (const auto& n : numbers)
        EXPECT_EQ(Replacer::numberValue(QString::fromUtf8(n.text)), n.value) << n.text;

    // An MP3 BPM keeps its fraction and is found by it.
    const QString folder = folderFor("bpm");
    const QString path = folder + QStringLiteral("/a.mp3");
    ASSERT_TRUE(CopyTemplate(MediaKind::MP3v24, path));
    TagValues tags;
    // 120.5 also has an exact binary form, so storing it and searching for the text "120.5" can
    // meet on equal values.
    tags.floats[kMediaFileDataIDBPM] = 120.5;
    ASSERT_EQ(SetTags(path, tags), noErr);
    std::shared_ptr<Replacer> tool =
        Replacer::mediaFileToolWithPreferences(Preferences(folder, {"120.5", "128", false, true}), nullptr);
    StatusRun run;
    ASSERT_TRUE(run.run(tool, false));
    EXPECT_EQ(run.statuses[QStringLiteral("a.mp3")], 0);
    double bpm = 0;
    EXPECT_EQ(ReadFloat(path, kMediaFileDataIDBPM, &bpm), noErr);
    EXPECT_EQ(bpm, 128.0);
    EXPECT_EQ(MutagenText(ReadTagsWithMutagen(path), QStringLiteral("TBPM")).toStdString(), "128");

    // A null pointer and a null string are both refused with a path error before any file is
    // touched.
    QString none;
    EXPECT_EQ(tool->processFile(nullptr), kPathErr);
    EXPECT_EQ(tool->processFile(&none), kPathErr);
    EXPECT_FALSE(tool->friendlyName().isEmpty());
}

// The title key of each format as mutagen names it.
QString MutagenTitleKey(MediaKind kind)
{
    // MP3, AIFF and WAV share the default branch, since their tags are ID3 frames and the title is
    // TIT2 in each of them.
    switch (kind) {
    case MediaKind::M4A:
        return QStringLiteral("\u00a9nam");
    case MediaKind::FLAC:
    case MediaKind::Ogg:
        return QStringLiteral("TITLE");
    default:
        return QStringLiteral("TIT2");
    }
}

// Finds out by trial which text fields a format can hold, runs one replacement over them and
// expects each of those fields to have changed while the sound stays the same.
TEST_F(FindAndReplaceTest, EveryTextFieldOfEveryFormat)
{
    const MediaKind kinds[] = {MediaKind::MP3v24, MediaKind::M4A, MediaKind::FLAC,
                               MediaKind::Ogg,    MediaKind::AIFF, MediaKind::WAV};
    for (MediaKind kind : kinds) {
        SCOPED_TRACE(MediaKindExtension(kind).toStdString());
        // The number of the kind keeps the folders apart even if two kinds have the same
        // extension.
        const QString folder = folderFor("fields-" + MediaKindExtension(kind).toStdString() + std::to_string(int(kind)));
        const QString path = folder + QStringLiteral("/song.") + MediaKindExtension(kind);
        ASSERT_TRUE(CopyTemplate(kind, path));

        // Every field of the list that the format holds gets "<id> Find me"; the others are
        // left out.
        std::vector<MediaFileDataID> held;
        // A field counts as held when it can be set and then reads back unchanged. The fields are
        // set one after another in the same file, so the final check also relies on each SetTags
        // call keeping the fields set before it.
        for (int i = 0; i < Replacer::kTextDataIDCount; ++i) {
            const MediaFileDataID id = Replacer::kTextDataIDs[i];
            TagValues one;
            // The ID in front makes the values differ from field to field, so a value that lands
            // in the wrong field shows up.
            one.strings[id] = QStringLiteral("%1 Find me").arg(id);
            if (SetTags(path, one) == noErr && ReadString(path, id) == one.strings[id])
                held.push_back(id);
        }
        ASSERT_GE(held.size(), 4u); // album, artist, title and genre at least

        // Searching for "find" without regard to case must hit the "Find" in each value. The
        // number search is on as well and must not disturb the text.
        std::shared_ptr<Replacer> tool =
            Replacer::mediaFileToolWithPreferences(Preferences(folder, {"find", "Found", true, true, true}), nullptr);
        StatusRun run;
        ASSERT_TRUE(run.run(tool, true));
        EXPECT_EQ(run.statuses[QFileInfo(path).fileName()], 0);
        for (MediaFileDataID id : held)
            EXPECT_EQ(ReadString(path, id).toStdString(), QStringLiteral("%1 Found me").arg(id).toStdString())
                << "data ID " << id;
        EXPECT_EQ(MutagenText(ReadTagsWithMutagen(path), MutagenTitleKey(kind)).toStdString(),
                  QStringLiteral("%1 Found me").arg(kMediaFileDataIDTitle).toStdString());
        EXPECT_EQ(DecodedAudioMD5(path), TemplateAudioMD5(kind));
    }
}

// The default version decides what a save writes: 0 keeps the version the file has, and with no
// value set a 2.3 file comes out as 2.4.
TEST_F(FindAndReplaceTest, TagVersionsKept)
{
    const struct {
        const char* label;
        QVariant defaultVersion; // invalid: unset
        MediaKind start;
        const char* after;
    } cases[] = {
        {"2.3-kept", 0, MediaKind::MP3v23, "2.3"},
        {"2.4-kept", 0, MediaKind::MP3v24, "2.4"},
        {"unset-writes-2.4", QVariant(), MediaKind::MP3v23, "2.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Has to be set before the run, because the run is what saves the file.
        SetDefaultID3Version(c.defaultVersion);
        const QString folder = folderFor(c.label);
        const QString path = folder + QStringLiteral("/a.mp3");
        ASSERT_TRUE(CopyTemplate(c.start, path, DefaultMediaTags()));
        // The number switch keeps its default of off, so the track stays "3/12" while "Test"
        // becomes "Best" in title and artist.
        std::shared_ptr<Replacer> tool =
            Replacer::mediaFileToolWithPreferences(Preferences(folder, {"Test", "Best"}), nullptr);
        StatusRun run;
        ASSERT_TRUE(run.run(tool, false));
        EXPECT_EQ(run.statuses[QStringLiteral("a.mp3")], 0);
        const QVariantMap read = ReadTagsWithMutagen(path);
        EXPECT_EQ(MutagenID3Version(path).toStdString(), c.after);
        EXPECT_EQ(MutagenText(read, QStringLiteral("TIT2")).toStdString(), "Best Title");
        EXPECT_EQ(MutagenText(read, QStringLiteral("TPE1")).toStdString(), "Best Artist");
        EXPECT_EQ(MutagenText(read, QStringLiteral("TRCK")).toStdString(), "3/12");
    }
}

} // namespace
