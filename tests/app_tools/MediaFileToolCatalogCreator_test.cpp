// The Catalog Creator writing real MP3 files' tags (set by mutagen) into catalogues, compared
// bytewise; the list export read back by Python's csv module; write failures on a full device.
#include "app/common/TextArtworkFileFunctions.h"
#include "app/tools/MediaFileToolCatalogCreator.h"
#include "tags/MediaFile.h"
#include "tests/app_tools/ToolFileSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using namespace korvane::test;

namespace
{

// The tagged files are made once for the suite and kept in a shared store. Tests work on copies of
// them, so a run can't alter what later tests read.
class CatalogCreatorTest : public TaggedFileStoreTest
{
  protected:
    // f1 and f2 differ only in ASCII case; f3 has no album; f5 and f6 no artist.
    static void SetUpTestSuite()
    {
        // f1 and f4 share artist and title and differ in album, which makes them repeats or
        // separate lines depending on the fields a catalogue uses.
        MakeStore({{"f1.mp3", {{"artist", "Band"}, {"album", "Alpha"}, {"title", "One"}}},
                   {"f2.mp3", {{"artist", "band"}, {"album", "alpha"}, {"title", "Two"}}},
                   {"f3.mp3", {{"artist", "Zed"}, {"title", "Three"}}},
                   {"f4.mp3", {{"artist", "Band"}, {"album", "Beta"}, {"title", "One"}}},
                   {"f5.mp3", {{"title", "Five"}}},
                   {"f6.mp3", {{"title", "Six"}}}});
    }
    // Copies the named shared files into a folder of the work area and gives their paths.
    QStringList copies(const QStringList& names, const QString& folder = QStringLiteral("src"))
    {
        QDir().mkpath(work_.filePath(folder));
        QStringList paths;
        for (const QString& name : names) {
            const QString target = work_.filePath(folder + QLatin1Char('/') + name);
            QFile::copy(store_->filePath(name), target);
            paths << target;
        }
        return paths;
    }
    // The common starting point of the tests: an explicit source list, overwriting, and line type
    // 2, which the expected texts show as a plain "\n". Tests change single settings afterwards.
    std::shared_ptr<MediaFileToolPreferences> preferences(const QStringList& sources, const QString& output)
    {
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        QVariantList list;
        for (const QString& path : sources)
            list << path;
        prefs->setSourcePathArray(list);
        prefs->setOutputFilePath(output);
        prefs->setOverwriteExisting(true);
        prefs->setLineEndingsType(2);
        return prefs;
    }
};

// One run of the table test. configure is applied after the defaults of preferences(), so it can
// override them. expectedAnyOf has two entries where lines differ only in case, since either may
// be the one that survives. stopAfter 0 stands for a run that is not stopped.
struct CatalogCase {
    const char* title;
    QStringList files;
    std::function<void(MediaFileToolPreferences&)> configure;
    QByteArray before;                 // the catalogue's content before the run (none when null)
    QList<QByteArray> expectedAnyOf;   // the catalogue after the run: one of these
    QMap<QString, int> statuses;       // expected status per file name
    int stopAfter = 0;
};

void Columns(MediaFileToolPreferences& prefs, std::initializer_list<int32_t> ids, const QString& separator)
{
    // Columns that aren't named keep ID 0 and stay empty. Callers pass at most five IDs, because
    // index runs straight into this array.
    int32_t formatIDs[5] = {0, 0, 0, 0, 0};
    int index = 0;
    for (int32_t id : ids)
        formatIDs[index++] = id;
    prefs.setFormatIDs(formatIDs);
    // Format type 0 builds lines from the column IDs; the cases that set 1 build them from the
    // expression string instead.
    prefs.setFormatType(0);
    prefs.setValueSeparator(separator);
    prefs.setMissingDataString(QStringLiteral("?"));
}

TEST_F(CatalogCreatorTest, CataloguesAreWrittenByteForByte)
{
    const QList<CatalogCase> cases = {
        {"empty source: mark and header only", {},
         [](MediaFileToolPreferences& p) {
             Columns(p, {2, 1}, ",");
             p.setUseUTF8BOM(true);
             // The header has a separator after each of its two columns only, while data lines
             // have four. The expected literal is split after the mark because the A of Artist
             // would otherwise be read as another hex digit of the escape.
             p.setAddHeaderDescriptionLine(true);
         },
         {}, {"\xEF\xBB\xBF" "Artist,Album,\n"}, {}},
        {"artist and album with a comma, line type 2", {"f1.mp3", "f3.mp3"},
         [](MediaFileToolPreferences& p) {
             // ID 2 is the artist and 1 the album. f1 gives "Band,Alpha,,,": two fields, then
             // separators for the empty columns. f3 has no album and gets the missing text, hence
             // "Zed,?,,,".
             Columns(p, {2, 1}, ",");
             p.setAddHeaderDescriptionLine(true);
         },
         {}, {"Artist,Album,\nBand,Alpha,,,\nZed,?,,,\n"}, {{"f1.mp3", 0}, {"f3.mp3", 0}}},
        {"appending: no mark, a second header", {"f3.mp3"},
         [](MediaFileToolPreferences& p) {
             Columns(p, {2, 1}, ",");
             p.setAddHeaderDescriptionLine(true);
             p.setUseUTF8BOM(true);
             // Since the file already has content, the requested mark is left out, as it belongs
             // only at the start of a file. The header is written again all the same.
             p.setOverwriteExisting(false);
         },
         "Artist,Album,\nold,line,,,\n", {"Artist,Album,\nold,line,,,\nArtist,Album,\nZed,?,,,\n"}, {}},
        {"emptying: the mark again", {"f3.mp3"},
         [](MediaFileToolPreferences& p) {
             // The old content is longer than the new, so any of it that survived would show up
             // behind the new line.
             Columns(p, {2}, ",");
             p.setUseUTF8BOM(true);
         },
         "a much longer earlier catalogue\n", {"\xEF\xBB\xBFZed,,,,\n"}, {}},
        {"five IDs 0: one line of four separators", {"f1.mp3", "f3.mp3", "f5.mp3"},
         [](MediaFileToolPreferences& p) { Columns(p, {}, "|"); }, {}, {"||||\n"}, {}},
        {"case variants give one line", {"f1.mp3", "f2.mp3"},
         [](MediaFileToolPreferences& p) { Columns(p, {2, 1}, ","); }, {},
         {"Band,Alpha,,,\n", "band,alpha,,,\n"}, {}},
        {"typed backslash-t separates by tabs; the header keeps it typed", {"f1.mp3"},
         [](MediaFileToolPreferences& p) {
             // The C++ literal is a backslash followed by t, two characters as a user types them.
             // Data lines turn them into one tab, the header copies them unchanged.
             Columns(p, {2, 22}, "\\t");
             p.setAddHeaderDescriptionLine(true);
         },
         {}, {"Artist\\tTitle\\t\nBand\tOne\t\t\t\n"}, {}},
        {"the outline", {"f4.mp3", "f3.mp3", "f1.mp3"},
         [](MediaFileToolPreferences& p) {
             // The lines are sorted first, and the number of separators gives the level. A field
             // equal to the one in the same column of the line before is not repeated: after Band,
             // Alpha, One the record Band, Beta, One adds only ">Beta". The empty fourth and fifth
             // levels therefore appear once.
             Columns(p, {2, 1, 22}, ">");
             p.setUseSeparatorsToShowStructure(true);
         },
         {}, {"Band\n>Alpha\n>>One\n>>>\n>>>>\n>Beta\nZed\n>?\n>>Three\n"}, {}},
        {"eliminated duplicates: case variants kept, repeats and later empty lines skipped",
         {"f1.mp3", "f2.mp3", "f4.mp3", "f5.mp3", "f6.mp3"},
         [](MediaFileToolPreferences& p) {
             // f4 repeats Band and is skipped, while band counts as different, unlike in a column
             // catalogue. f5 has no artist, so its line is empty: it succeeds without adding to
             // the file, and f6 is then skipped as a repeat of it.
             p.setFormatType(1);
             p.setCatalogExpressionString(QStringLiteral("%a"));
             p.setMissingDataString(QStringLiteral(""));
             p.setEliminateDuplicates(true);
         },
         {}, {"Band\nband\n"},
         {{"f1.mp3", 0}, {"f2.mp3", 0}, {"f4.mp3", kSkipErr}, {"f5.mp3", 0}, {"f6.mp3", kSkipErr}}},
        {"expression lines keep repeats without elimination", {"f1.mp3", "f4.mp3"},
         [](MediaFileToolPreferences& p) {
             // f1 and f4 both expand to "Band - One", so the same pair of lines would be a
             // duplicate if elimination were on.
             p.setFormatType(1);
             p.setCatalogExpressionString(QStringLiteral("%a - %t"));
         },
         {}, {"Band - One\nBand - One\n"}, {{"f4.mp3", 0}}},
        {"line type 3: no line ends", {"f1.mp3", "f3.mp3"},
         [](MediaFileToolPreferences& p) {
             // Expression lines appear in the order of the sources, and with no line ends they run
             // together.
             p.setFormatType(1);
             p.setCatalogExpressionString(QStringLiteral("%t"));
             p.setLineEndingsType(3);
         },
         {}, {"OneThree"}, {}},
        {"an empty field without missing text fails that file only", {"f1.mp3", "f3.mp3"},
         [](MediaFileToolPreferences& p) {
             // No missing text is set here, so f3 without an album can't be expanded. The empty
             // text set in the elimination case is different: there the file succeeds with an
             // empty line.
             p.setFormatType(1);
             p.setCatalogExpressionString(QStringLiteral("%l"));
         },
         {}, {"Alpha\n"}, {{"f1.mp3", 0}, {"f3.mp3", kNotHandledErr}}},
        {"a stopped column run writes its sorted lines", {"f3.mp3", "f1.mp3", "f4.mp3"},
         [](MediaFileToolPreferences& p) { Columns(p, {2, 1}, ","); }, {}, {"Band,Alpha,,,\nZed,?,,,\n"}, {}, 2},
    };

    for (const CatalogCase& c : cases) {
        SCOPED_TRACE(c.title);
        QTemporaryDir area;
        const QString folder = area.path();
        QStringList sources;
        for (const QString& name : c.files) {
            QFile::copy(store_->filePath(name), folder + QLatin1Char('/') + name);
            sources << folder + QLatin1Char('/') + name;
        }
        // A source list without entries would be another case, so the run is given a folder that
        // holds nothing.
        if (c.files.isEmpty()) {
            QDir().mkpath(folder + QStringLiteral("/empty"));
            sources << folder + QStringLiteral("/empty");
        }
        const QString output = work_.filePath(QStringLiteral("catalogue.txt"));
        // The output lies in the fixture's work area and is shared by the cases, so the previous
        // catalogue has to be removed.
        QFile::remove(output);
        // Null means that no file exists beforehand; an empty but non-null value would create an
        // empty one.
        if (!c.before.isNull()) {
            ASSERT_TRUE(WriteWholeFile(output, c.before));
        }
        auto prefs = preferences(sources, output);
        c.configure(*prefs);
        auto tool = MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr);
        RecordingRun run;
        run.stopAfter = c.stopAfter;
        ASSERT_TRUE(run.run(tool, true));
        const QByteArray written = ReadWholeFile(output);
        EXPECT_TRUE(c.expectedAnyOf.contains(written)) << written.toStdString();
        // Only the files named in the case are checked, so an empty map leaves the statuses open.
        for (auto it = c.statuses.cbegin(); it != c.statuses.cend(); ++it)
            EXPECT_EQ(run.statusOf(it.key()), it.value()) << it.key();
        // In the stopped case f3 and f1 are handled and f4 is not reached. The two lines collected
        // so far are still sorted, so Band comes before Zed.
        if (c.stopAfter) {
            EXPECT_EQ(run.statuses.size(), c.stopAfter);
        }
    }
}

TEST_F(CatalogCreatorTest, TheCatalogueInsideTheSourceFolderIsPassedOverAndOpenedWhenAsked)
{
    copies({"f1.mp3", "f3.mp3"});
    const QString output = work_.filePath(QStringLiteral("src/catalogue.txt"));
    auto prefs = preferences({}, output);
    // preferences() has set an empty list; clearing it altogether makes the source folder path the
    // source of this run.
    prefs->setSourcePathArray(std::nullopt);
    prefs->setSourceFolderPath(work_.filePath(QStringLiteral("src")));
    Columns(*prefs, {22}, ",");
    prefs->setOpenCatalogWhenFinished(true);
    QStringList opened;
    // Records the path instead of starting a program. The lambda refers to the local list, so the
    // opener is reset once the run is over.
    SetDefaultApplicationOpener([&](const QString& path) { opened << path; });
    auto tool = MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr);
    RecordingRun run;
    ASSERT_TRUE(run.run(tool, true));
    SetDefaultApplicationOpener({});
    EXPECT_EQ(run.errors, 0);
    // The catalogue is met as an item of its own source folder. It gets the skip status, which is
    // not counted among the errors.
    EXPECT_EQ(run.statusOf(QStringLiteral("catalogue.txt")), kSkipErr);
    EXPECT_EQ(ReadWholeFile(output), QByteArray("One,,,,\nThree,,,,\n"));
    EXPECT_EQ(opened, QStringList{output});
    EXPECT_EQ(tool->friendlyName(), QStringLiteral("Catalog Creator"));
}

TEST_F(CatalogCreatorTest, ListExportReadsBackWithPythonsCsvModule)
{
    const QString folder = work_.filePath(QStringLiteral("odd"));
    QDir().mkpath(folder);
    const QString odd = folder + QStringLiteral("/odd.mp3");
    // Tabs and line ends inside tags would break the export's columns and rows if they were
    // written as they are.
    ASSERT_TRUE(MakeMP3TaggedByMutagen(odd, {{"title", "A\tB\rC\nD"},
                                             {"artist", "Line\r\nEnd"},
                                             {"album", "Tab\tAlbum"},
                                             {"genre", "Rock"}}));
    QStringList paths = copies({"f1.mp3", "f5.mp3"});
    paths.prepend(odd);
    const QString output = work_.filePath(QStringLiteral("export.txt"));
    auto prefs = MediaFileToolCatalogCreator::listExportPreferences(output, paths);
    auto tool = MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr);
    RecordingRun run;
    ASSERT_TRUE(run.run(tool, true));
    EXPECT_EQ(run.errors, 0);

    // newline='' hands the line ends to the csv module untouched, and QUOTE_NONE makes quote marks
    // ordinary text, so the rows are split by tabs and line ends alone.
    const QByteArray script =
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    rows = list(csv.reader(f, delimiter='\\t', quoting=csv.QUOTE_NONE))\n"
        "print(json.dumps(rows))\n";
    // Starts at a failure value, so a status that is not filled in can't pass for success.
    int status = -1;
    const QByteArray out =
        RunProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), output}, &status);
    ASSERT_EQ(status, 0);
    const QJsonArray rows = QJsonDocument::fromJson(out).array();
    // One header row and one row for each of the three files, in the order of the list, so rows[1]
    // is the odd file.
    ASSERT_EQ(rows.size(), 4) << out.toStdString();
    for (const QJsonValue& row : rows)
        EXPECT_EQ(row.toArray().size(), 13) << out.toStdString();
    const QJsonArray first = rows[1].toArray();
    // Each control character becomes one space, so the pair "\r\n" leaves two.
    EXPECT_EQ(first[0].toString(), QStringLiteral("Line  End"));
    EXPECT_EQ(first[1].toString(), QStringLiteral("Tab Album"));
    EXPECT_EQ(first[2].toString(), QStringLiteral("A B C D"));
    EXPECT_EQ(first[12].toString(), odd);
    EXPECT_EQ(rows[2].toArray()[0].toString(), QStringLiteral("Band"));
    EXPECT_EQ(rows[3].toArray()[0].toString(), QStringLiteral("-")); // f5 has no artist
    const QByteArray bytes = ReadWholeFile(output);
    EXPECT_FALSE(bytes.contains('\n'));
    // Rows end in a carriage return, the last one too: four rows, four returns. One that slipped
    // through from a tag would raise the count.
    EXPECT_EQ(bytes.count('\r'), 4);
}

TEST_F(CatalogCreatorTest, WriteFailuresAreReportedAndARefusedRunLeavesTheFileAlone)
{
    // Writing to this Linux device fails with "no space left", which tests a full disk without
    // filling one.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not writable here";
    const QStringList files = copies({"f1.mp3", "f3.mp3"});

    auto expression = preferences(files, QStringLiteral("/dev/full"));
    expression->setFormatType(1);
    expression->setCatalogExpressionString(QStringLiteral("%t"));
    auto tool = MediaFileToolCatalogCreator::mediaFileToolWithPreferences(expression, nullptr);
    RecordingRun run;
    ASSERT_TRUE(run.run(tool, true));
    ASSERT_EQ(run.statuses.size(), 2);
    // Expression lines are written file by file, so each file reports the full disk itself.
    for (const auto& entry : run.statuses)
        EXPECT_EQ(entry.second, dskFulErr) << entry.first;

    auto columns = preferences(files, QStringLiteral("/dev/full"));
    Columns(*columns, {22}, ",");
    auto columnTool = MediaFileToolCatalogCreator::mediaFileToolWithPreferences(columns, nullptr);
    RecordingRun columnRun;
    ASSERT_TRUE(columnRun.run(columnTool, true));
    // Column lines are collected and sorted before they are written, so the error appears in the
    // final status of the run.
    EXPECT_EQ(columnRun.finalStatus, dskFulErr);

    // A header that cannot be written refuses the run.
    auto header = preferences(files, QStringLiteral("/dev/full"));
    Columns(*header, {22}, ",");
    header->setAddHeaderDescriptionLine(true);
    RecordingRun headerRun;
    EXPECT_FALSE(headerRun.run(MediaFileToolCatalogCreator::mediaFileToolWithPreferences(header, nullptr), true));

    // A separator ending in a lone backslash refuses the run before the file is touched.
    const QString existing = work_.filePath(QStringLiteral("keep.txt"));
    // The content starts with the mark, and the run below asks for overwriting, a mark and a
    // header, so opening or writing the file too early would change these bytes.
    const QByteArray before("\xEF\xBB\xBFkeep me\n");
    ASSERT_TRUE(WriteWholeFile(existing, before));
    auto refused = preferences(files, existing);
    Columns(*refused, {22}, "x\\");
    refused->setUseUTF8BOM(true);
    refused->setAddHeaderDescriptionLine(true);
    RecordingRun refusedRun;
    EXPECT_FALSE(refusedRun.run(MediaFileToolCatalogCreator::mediaFileToolWithPreferences(refused, nullptr), true));
    EXPECT_EQ(ReadWholeFile(existing), before);

    // So does an expression header that cannot be expanded.
    auto badHeader = preferences(files, existing);
    badHeader->setFormatType(1);
    // A lone percent sign names no field, so the header can't be built from it.
    badHeader->setCatalogExpressionString(QStringLiteral("%"));
    badHeader->setAddHeaderDescriptionLine(true);
    RecordingRun badHeaderRun;
    EXPECT_FALSE(badHeaderRun.run(MediaFileToolCatalogCreator::mediaFileToolWithPreferences(badHeader, nullptr), true));
    EXPECT_EQ(ReadWholeFile(existing), before);
}

TEST(CatalogLines, CompareFoldsAsciiCaseOnly)
{
    CatalogEntry a{}, b{};
    // The comparison takes pointers to entry pointers, the form qsort uses for an array of
    // pointers, hence the extra level.
    const CatalogEntry* pa = &a;
    const CatalogEntry* pb = &b;
    struct Row {
        const char* first;
        const char* second;
        int expected;
    };
    // The results are exactly -1, 0 or 1. A prefix sorts before the longer text. The fourth row
    // holds é and É in UTF-8: they are not folded and differ in the second byte, where A9 is
    // greater than 89.
    const Row rows[] = {{"abc", "ABC", 0}, {"ab", "abc", -1}, {"b", "A", 1}, {"\xC3\xA9", "\xC3\x89", 1}, {"", "", 0}};
    for (const Row& row : rows) {
        a.key = row.first;
        b.key = row.second;
        EXPECT_EQ(CompareCatalogLines(&pa, &pb), row.expected) << row.first << " / " << row.second;
    }
    // ID 0, the unused column, has an empty header text. An ID without a header gives a visible
    // marker text.
    EXPECT_STREQ(CatalogHeaderTextForDataID(13), "File Path");
    EXPECT_STREQ(CatalogHeaderTextForDataID(0), "");
    EXPECT_STREQ(CatalogHeaderTextForDataID(7), "<ERROR>");
}

} // namespace
