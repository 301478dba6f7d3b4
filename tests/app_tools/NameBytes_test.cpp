// Every batch tool in a folder whose name is not UTF-8, holding a file whose name is not UTF-8 beside
// the names a wrong conversion makes of it ("?" for the byte, or U+FFFD's three bytes): each file is
// opened, named, listed and moved by its own bytes, the decoy folders stay as they were, and each
// file's status says what happened to it.
#include "ToolTestSupport.h"

#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/ControlFunctions.h"
#include "app/tools/AudioConverter.h"
#include "app/tools/FreeNames.h"
#include "app/tools/MediaFileToolCatalogCreator.h"
#include "app/tools/MediaFileToolConvertFilenamesToData.h"
#include "app/tools/MediaFileToolCopier.h"
#include "app/tools/MediaFileToolDataMover.h"
#include "app/tools/MediaFileToolDataRemover.h"
#include "app/tools/MediaFileToolFindAndReplace.h"
#include "app/tools/MediaFileToolFoldersAndIcons.h"
#include "app/tools/MediaFileToolImportExport.h"
#include "app/tools/MediaFileToolMusicConverter.h"
#include "app/tools/MediaFileToolOrganizer.h"
#include "app/tools/MediaFileToolRenamer.h"
#include "app/tools/MediaFileToolTrackNumberer.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolFinder.h"
#include "engine/MediaFileToolPreferences.h"

using namespace korvane::test;

namespace
{

// The folder the tools work in and the folders a wrong conversion of its name would name.
const QByteArray kFolder = "d\xe9";
// Adding a name here is not enough: makeTree creates the folders by index, [0] and [1], before it
// places a file in each decoy, so its list must grow too.
const QByteArray kDecoyFolders[] = {"d?", "d\xef\xbf\xbd"};

// The title marks the content and the name says where it lies. After a run the two are read back
// as a pair, so a tool that opened one file and wrote another shows up as a title under the wrong
// name.
struct NamedFile {
    QByteArray name;
    const char* title;
};
// The file under test first, then its decoys.
const NamedFile kFiles[] = {{"f\xff.mp3", "BAD-BYTES"}, {"f?.mp3", "QUESTION"}, {"f\xef\xbf\xbd.mp3", "REPLACEMENT"}};

const QString kReplacement = QString(QChar(QChar::ReplacementCharacter));

// The regular files in a folder by their name bytes, with their bytes.
QMap<QByteArray, QByteArray> FilesIn(const QByteArray& folder)
{
    // QMap keeps its keys sorted, and QByteArray compares bytes as unsigned values, so keys()
    // gives f?.mp3 (0x3F), then f\xef\xbf\xbd.mp3, then f\xff.mp3. The checks that compare keys()
    // with a list depend on that order.
    QMap<QByteArray, QByteArray> files;
    // The folder is read with opendir and readdir so that the names arrive as the bytes on disk,
    // with no conversion to text that could hide the difference under test.
    DIR* dir = opendir(folder.constData());
    // A folder that cannot be opened gives an empty map and no failure. The main test relies on
    // this when it lists out/Album for every case, though only some runs make that folder.
    if (!dir)
        return files;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray path = folder + '/' + entry->d_name;
        // lstat does not follow symbolic links, so links are left out along with subfolders, "."
        // and "..".
        struct stat st;
        if (lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // The file is opened by its bytes and the descriptor handed to QFile, which closes it when
        // it goes out of scope. A file that cannot be opened is left out of the map, so a
        // comparison with an expected map then fails.
        QFile file;
        const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            files.insert(entry->d_name, file.readAll());
    }
    closedir(dir);
    return files;
}

// What mutagen read of every file of the runs, by path bytes (read once, after all the runs).
QMap<QByteArray, QVariantMap> gRead;

// Reads every regular file in the folders with one run of the independent reader.
void ReadAllWithMutagen(const QList<QByteArray>& folders)
{
    // The byte paths stay in a list beside the texts made from them, because they become the keys
    // of gRead and a result can be matched to its file only by position.
    QList<QByteArray> paths;
    for (const QByteArray& folder : folders)
        for (const QByteArray& name : FilesIn(folder).keys())
            paths << folder + '/' + name;
    QStringList texts;
    for (const QByteArray& path : paths)
        texts << PathFromNativeBytes(path);
    // One call reads the whole batch, and read[i] belongs to paths[i]. If the list comes back
    // short, value(i) gives an invalid QVariant and the file gets an empty map, which reads as a
    // file without tags.
    const QVariantList read = ReadTagsWithMutagen(texts);
    for (int i = 0; i < paths.size(); ++i)
        gRead.insert(paths[i], read.value(i).toMap());
}

// One case's tree: root/d\xe9 with the three files, and each decoy folder with a file named as
// the file under test; `out` is the folder for what the run makes.
struct Where {
    QByteArray root;
    // The same folder as source, held as bytes. The tools are given the text form, while the
    // checks list the folder by these bytes, so they do not depend on how a tool converts the
    // name.
    QByteArray sourceBytes;
    QString source;
    QString out;
    QMap<QByteArray, QByteArray> before; // the folder's files before the run

    // Lists the decoy folders as they are now, keyed by folder and name, such as "d?/f\xff.mp3".
    // Comparing a map from before a run with one from after it shows changed bytes as well as
    // added, removed or renamed files.
    QMap<QByteArray, QByteArray> decoys() const
    {
        QMap<QByteArray, QByteArray> all;
        for (const QByteArray& decoy : kDecoyFolders)
            for (auto [name, bytes] : FilesIn(root + '/' + decoy).asKeyValueRange())
                all.insert(decoy + '/' + name, bytes);
        return all;
    }
    // Each file of the folder under its own name, with what mutagen read from it.
    static QMap<QByteArray, QVariantMap> texts(const QByteArray& folderBytes)
    {
        // The names come from the disk at the time of the call but the tags come from gRead, so
        // this is of use only after ReadAllWithMutagen has covered the folder. A file outside that
        // batch gets an empty map.
        QMap<QByteArray, QVariantMap> byName;
        for (const QByteArray& name : FilesIn(folderBytes).keys())
            byName.insert(name, gRead.value(folderBytes + '/' + name));
        return byName;
    }
};

} // namespace

// Builds one tree for each case, so a run that renames, moves or rewrites files cannot disturb the
// next case, and all the trees are still there when the checks run at the end.
class NameBytesTest : public ToolTest
{
  protected:
    // Returns the tree in its state before the run. The checks in here are EXPECT and not ASSERT,
    // since a gtest ASSERT returns without a value and cannot be used in a function that returns
    // one.
    Where makeTree(int index)
    {
        Where t;
        t.root = NativePathBytes(folder(QStringLiteral("case%1/tree").arg(index)));
        t.out = folder(QStringLiteral("case%1/out").arg(index));
        for (const QByteArray& name : {kFolder, kDecoyFolders[0], kDecoyFolders[1]})
            EXPECT_EQ(mkdir((t.root + '/' + name).constData(), 0755), 0);
        // Media files are made under a plain ASCII name outside the tree and then moved into
        // place, so the code that makes them never handles the odd names, and no half-made file
        // lies in the source folder.
        const QString made = folder(QStringLiteral("case%1/made").arg(index)) + QStringLiteral("/made.mp3");
        // rename takes the made file away, which leaves the same path free for the next one. It
        // works on bytes, so the target gets exactly the name given.
        auto place = [&](const QByteArray& path, const char* title) {
            EXPECT_TRUE(MakeMedia(
                MediaKind::MP3v24, made,
                {{QStringLiteral("title"), QLatin1String(title)}, {QStringLiteral("album"), QStringLiteral("Album")}}));
            EXPECT_EQ(rename(NativePathBytes(made).constData(), path.constData()), 0);
        };
        for (const NamedFile& file : kFiles)
            place(t.root + '/' + kFolder + '/' + file.name, file.title);
        // The decoy folders hold a file under the same bytes as the file under test. A tool that
        // converts only the folder's name wrongly would therefore find a file there and act on it,
        // and decoys() would show the change.
        for (const QByteArray& decoy : kDecoyFolders)
            place(t.root + '/' + decoy + '/' + kFiles[0].name, "DECOY-FOLDER");
        t.sourceBytes = t.root + '/' + kFolder;
        t.source = PathFromNativeBytes(t.sourceBytes);
        // Taken once all three files are in place. The Finder and Music Converter cases compare
        // the folder with it to show that the sources kept every byte.
        t.before = FilesIn(t.sourceBytes);
        return t;
    }
};

// Each case makes its tool, runs it on a tree of its own, and is checked only after the shared
// read. Cases and trees are matched by index, so a failed ASSERT in the run loop ends the whole
// test and leaves no gap between the two lists.
TEST_P(NameBytesTest, EveryToolActsOnEachFileByItsOwnBytes)
{
    using Texts = QMap<QByteArray, QVariantMap>;
    // make sets a tool up but does not run it; check looks at what the run left. The checks that
    // read tags must wait for ReadAllWithMutagen, so check is not called in the run loop.
    struct ToolCase {
        const char* what;
        std::function<std::shared_ptr<MediaFileTool>(const Where& t)> make;
        std::function<void(const Where& t)> check;
        // This order is not that of kFiles: f\xff.mp3 is first there but last here. {kSkipErr,
        // kSkipErr, 0} thus means that both decoys were skipped and the file under test was done.
        QList<int> statuses = {0, 0, 0}; // in the order of the names' bytes
    };
    // The text of frame `key` in each file of the folder, by file name.
    auto frame = [](const Texts& texts, const char* key) {
        // A file without the frame stays in the map with an empty text, so comparing whole maps
        // checks the set of file names as well as the values.
        QMap<QByteArray, QString> values;
        for (auto [name, read] : texts.asKeyValueRange())
            values.insert(name, MutagenText(read, QLatin1String(key)));
        return values;
    };
    auto titles = [&](const Texts& texts) { return frame(texts, "TIT2"); };
    // What the TIT2 frames must still be after a tool that leaves titles alone. Many checks
    // compare with it, as it also proves that the files were really read.
    const QMap<QByteArray, QString> ownTitles = {
        {kFiles[0].name, "BAD-BYTES"}, {kFiles[1].name, "QUESTION"}, {kFiles[2].name, "REPLACEMENT"}};
    auto all = [](const QString& value) {
        QMap<QByteArray, QString> values;
        for (const NamedFile& file : kFiles)
            values.insert(file.name, value);
        return values;
    };
    // The lines of a text file the run wrote, as text.
    auto lines = [](const QString& path) {
        // Splitting at runs of CR and LF accepts either kind of line end, and the sort makes the
        // result independent of the order in which the run wrote its lines.
        QStringList list =
            QString::fromUtf8(ReadAll(path)).split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
        list.sort();
        return list;
    };

    const ToolCase cases[] = {
        {"Data Mover: the title into the composer",
         [](const Where& t) {
             // Each file has a title of its own, so the composer shows which file the value was
             // read from. A mix-up would put QUESTION or REPLACEMENT into f\xff.mp3.
             return MediaFileToolDataMover::mediaFileToolDataMover(t.source, 0, 2, QStringLiteral("%t"), QString(),
                                                                   kMediaFileDataIDComposer, 0, true, nullptr);
         },
         [&](const Where& t) { EXPECT_EQ(frame(Where::texts(t.sourceBytes), "TCOM"), ownTitles); }},
        {"Data Mover: the file name into the composer, each byte that is not UTF-8 as U+FFFD",
         [](const Where& t) {
             return MediaFileToolDataMover::mediaFileToolDataMover(t.source, 0, 2, QStringLiteral("%f"), QString(),
                                                                   kMediaFileDataIDComposer, 0, true, nullptr);
         },
         [&](const Where& t) {
             // The first and third files expect the same composer, since their names are the same
             // as text. This value alone cannot tell them apart, so the names on disk are compared
             // as bytes as well.
             EXPECT_EQ(frame(Where::texts(t.sourceBytes), "TCOM"),
                       (QMap<QByteArray, QString>{{kFiles[0].name, "f" + kReplacement + ".mp3"},
                                                  {kFiles[1].name, "f?.mp3"},
                                                  {kFiles[2].name, "f" + kReplacement + ".mp3"}}));
             EXPECT_EQ(FilesIn(t.sourceBytes).keys(), (QList<QByteArray>{"f?.mp3", "f\xef\xbf\xbd.mp3", "f\xff.mp3"}));
         }},
        {"Catalog Creator, expression format",
         [](const Where& t) {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(t.source);
             // The output goes to the case's out folder, away from the source files that the run
             // goes through.
             prefs->setOutputFilePath(t.out + QStringLiteral("/catalogue.txt"));
             prefs->setOverwriteExisting(true);
             prefs->setFormatType(1);
             prefs->setCatalogExpressionString(QStringLiteral("%t|%f"));
             return MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr);
         },
         [&](const Where& t) {
             // The expected lines are in alphabetical order because lines() sorts them. The titles
             // still tell apart the two files whose names read the same.
             EXPECT_EQ(lines(t.out + QStringLiteral("/catalogue.txt")),
                       (QStringList{"BAD-BYTES|f" + kReplacement + ".mp3", "QUESTION|f?.mp3",
                                    "REPLACEMENT|f" + kReplacement + ".mp3"}));
         }},
        {"Catalog Creator, column format",
         [](const Where& t) {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(t.source);
             prefs->setOutputFilePath(t.out + QStringLiteral("/columns.txt"));
             prefs->setOverwriteExisting(true);
             // Five columns are always passed, and a zero marks one that is not used. With "|"
             // between them that makes four separators, as in "BAD-BYTES|Album|||".
             int32_t ids[5] = {kMediaFileDataIDTitle, kMediaFileDataIDAlbum, 0, 0, 0};
             prefs->setFormatIDs(ids);
             prefs->setFormatType(0);
             prefs->setValueSeparator(QStringLiteral("|"));
             return MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr);
         },
         [&](const Where& t) {
             // The unused columns are empty.
             EXPECT_EQ(lines(t.out + QStringLiteral("/columns.txt")),
                       (QStringList{"BAD-BYTES|Album|||", "QUESTION|Album|||", "REPLACEMENT|Album|||"}));
         }},
        {"Renamer: each file named by its own title",
         [](const Where& t) {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(t.source);
             prefs->setSearchExpressionString(QStringLiteral("%t"));
             prefs->setOptions(0);
             prefs->setExtensionHandlingType(2);
             return MediaFileToolRenamer::mediaFileToolWithPreferences(prefs, nullptr);
         },
         [&](const Where& t) {
             const Texts after = Where::texts(t.sourceBytes);
             // The keys are the new names and the values the titles inside, so each pair has to
             // agree. Since the whole map is compared, a file left under its old name fails too.
             EXPECT_EQ(titles(after), (QMap<QByteArray, QString>{{"BAD-BYTES.mp3", "BAD-BYTES"},
                                                                 {"QUESTION.mp3", "QUESTION"},
                                                                 {"REPLACEMENT.mp3", "REPLACEMENT"}}));
         }},
        {"Convert Filenames to Data: the name into the title, the name left as it is",
         [](const Where& t) {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(t.source);
             prefs->setOptions(0);
             // Every file already has a title from makeTree, so the value made from the name has
             // to take the place of an existing one.
             prefs->setFileMergeFlags(kMediaFileMergeOverwrite);
             prefs->setSearchExpressionString(QStringLiteral("(.*)"));
             prefs->setReplaceExpressionString(QStringLiteral("%t=$1"));
             return MediaFileToolConvertFilenamesToData::mediaFileToolWithPreferences(prefs, nullptr);
         },
         [&](const Where& t) {
             // For f\xff.mp3 the expected title is "f" and U+FFFD: the group (.*) holds the name
             // without its extension, and $1 puts it into %t. The map's keys show that the files
             // themselves kept their names.
             EXPECT_EQ(titles(Where::texts(t.sourceBytes)),
                       (QMap<QByteArray, QString>{{kFiles[0].name, "f" + kReplacement},
                                                  {kFiles[1].name, "f?"},
                                                  {kFiles[2].name, "f" + kReplacement}}));
         }},
        {"Convert Filenames to Data: the folder's name into the album, the byte that is not UTF-8 as U+FFFD",
         [](const Where& t) {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(t.source);
             prefs->setOptions(0);
             prefs->setFileMergeFlags(kMediaFileMergeOverwrite);
             prefs->setFolderHierarchyExpressionString(QStringLiteral("l"));
             return MediaFileToolConvertFilenamesToData::mediaFileToolWithPreferences(prefs, nullptr);
         },
         [&](const Where& t) { EXPECT_EQ(frame(Where::texts(t.sourceBytes), "TALB"), all("d" + kReplacement)); }},
        {"Find and Replace: only the file whose title matches",
         [](const Where& t) {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(t.source);
             // "BAD-" occurs only in the title of f\xff.mp3, so exactly one file may change and
             // the other two report kSkipErr.
             prefs->setFindString(QStringLiteral("BAD-"));
             prefs->setReplaceString(QStringLiteral("OWN-"));
             prefs->setSearchNumbers(false, true);
             return MediaFileToolFindAndReplace::mediaFileToolWithPreferences(prefs, nullptr);
         },
         [&](const Where& t) {
             auto expected = ownTitles;
             expected[kFiles[0].name] = QStringLiteral("OWN-BYTES");
             EXPECT_EQ(titles(Where::texts(t.sourceBytes)), expected);
         },
         {kSkipErr, kSkipErr, 0}},
        {"Data Changer: an artist for every file",
         [](const Where& t) {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(t.source);
             // One entry for each file, in the run's order.
             prefs->setArtistArrayToChange(QVariantList(3, QStringLiteral("Changed")));
             return MediaFileToolDataChanger::mediaFileToolWithPreferences(prefs, nullptr);
         },
         [&](const Where& t) {
             const Texts after = Where::texts(t.sourceBytes);
             EXPECT_EQ(frame(after, "TPE1"), all(QStringLiteral("Changed")));
             // The titles are compared too, so that a tool which wrote the right artist but
             // swapped or lost the other tags does not pass.
             EXPECT_EQ(titles(after), ownTitles);
         }},
        {"Data Remover: the album of every file",
         [](const Where& t) {
             auto tool = MediaFileToolDataRemover::mediaFileToolWithPreferences(nullptr, nullptr);
             tool->addSourcePath(t.source);
             tool->addMediaFileDataToRemove(kMediaFileDataIDAlbum);
             return tool;
         },
         [&](const Where& t) {
             const Texts after = Where::texts(t.sourceBytes);
             // A removed frame reads as an empty text, but so would a file that could not be read
             // at all. The comparison of titles that follows rules out the second case.
             EXPECT_EQ(frame(after, "TALB"), all(QString()));
             EXPECT_EQ(titles(after), ownTitles);
         }},
        {"Track Numberer: by file name",
         [](const Where& t) {
             return MediaFileToolTrackNumberer::mediaFileToolTrackNumberer(
                 t.source, MediaFileToolTrackNumberer::kTrackNumbererByFileName, 0, 0, false, false, 0, nullptr);
         },
         [&](const Where& t) {
             // In the order of the names' bytes: "?" (0x3F), then 0xEF, then 0xFF.
             EXPECT_EQ(frame(Where::texts(t.sourceBytes), "TRCK"),
                       (QMap<QByteArray, QString>{
                           {kFiles[1].name, "1/3"}, {kFiles[2].name, "2/3"}, {kFiles[0].name, "3/3"}}));
         }},
        {"Finder: only the file whose title is looked for, nothing changed",
         [](const Where& t) {
             auto tool = MediaFileToolFinder::mediaFileToolFinder(t.source, 0, nullptr);
             tool->addStringPropertyToFind(QStringLiteral("BAD-BYTES"), kMediaFileDataIDTitle);
             return tool;
         },
         [&](const Where& t) { EXPECT_EQ(FilesIn(t.sourceBytes), t.before); },
         {kSkipErr, kSkipErr, 0}},
        {"Music Converter: each file converted under its own name",
         [](const Where& t) {
             auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
             prefs->setOutputFileType(kAudioConverterTypeWAVE);
             prefs->setOutputFolderPath(t.out);
             auto tool = MediaFileToolMusicConverter::mediaFileToolWithPreferences(prefs, nullptr);
             tool->addSourcePath(t.source);
             return tool;
         },
         [&](const Where& t) {
             // Only the extension may differ from the source names. A wrong conversion of 0xFF
             // would give f\xff.mp3 the output name of one of its decoys, and the list would then
             // no longer hold these three names.
             EXPECT_EQ(FilesIn(NativePathBytes(t.out)).keys(),
                       (QList<QByteArray>{"f?.wav", "f\xef\xbf\xbd.wav", "f\xff.wav"}));
             EXPECT_EQ(FilesIn(t.sourceBytes), t.before);
         }},
        {"Copier: each file copied under its own name",
         [](const Where& t) { return MediaFileToolCopier::mediaFileToolCopier(t.source, 0, t.out, nullptr); },
         [&](const Where& t) { EXPECT_EQ(FilesIn(NativePathBytes(t.out)), FilesIn(t.sourceBytes)); }},
        {"Organizer: each file moved by album under its own name",
         [](const Where& t) {
             auto tool = MediaFileToolOrganizer::mediaFileToolOrganizer(
                 t.source, t.out, 0, MediaFileToolOrganizer::kOrganizerMove, 0, 0, 0, nullptr);
             tool->setOrganizationTypeForTier1(MediaFileToolOrganizer::kOrganizerTierAlbum, 0, 0, 0, 0);
             return tool;
         },
         [&](const Where& t) {
             // The subfolder is named after the album, which makeTree sets to "Album" in every
             // file. All three land in it together, so a name converted wrongly would collide with
             // a decoy's.
             EXPECT_EQ(titles(Where::texts(NativePathBytes(t.out) + "/Album")), ownTitles);
             EXPECT_TRUE(FilesIn(t.sourceBytes).isEmpty());
         }},
        {"Export: each file's archive beside it, under its own name",
         [](const Where& t) {
             auto tool = MediaFileToolImportExport::mediaFileToolImportExport(t.source, false, 0, nullptr);
             tool->setActionType(MediaFileToolImportExport::kActionExport);
             return tool;
         },
         [&](const Where& t) {
             const QMap<QByteArray, QByteArray> files = FilesIn(t.sourceBytes);
             for (const NamedFile& file : kFiles) {
                 // chopped(4) drops ".mp3", so f\xff.mp3 must have the archive f\xff.plist. A
                 // missing archive gives empty bytes, which do not contain the title, so the check
                 // fails for it as well.
                 const QByteArray archive = file.name.chopped(4) + ".plist";
                 EXPECT_TRUE(files.value(archive).contains(file.title)) << archive.toHex().constData();
             }
         }},
        {"Playlist: each entry the file's own bytes",
         [](const Where& t) {
             auto tool = MediaFileToolImportExport::mediaFileToolImportExport(t.source, false, 0, nullptr);
             tool->setActionType(MediaFileToolImportExport::kActionSimpleM3U);
             tool->setExportArchiveOutputDirectory(t.out);
             return tool;
         },
         [&](const Where& t) {
             const QMap<QByteArray, QByteArray> playlists = FilesIn(NativePathBytes(t.out));
             // This also guards the calls to first() further on, which must not be made on an
             // empty map. Inside the lambda a failed ASSERT leaves only this check, and the loop
             // goes on with the next case.
             ASSERT_EQ(playlists.size(), 1);
             // The lines as the playlist's separators and line ends have them.
             const QList<QByteArray> entries =
                 QByteArray(playlists.first()).replace('\\', '/').replace('\r', "").split('\n');
             // The entry has to be the full path in bytes. A playlist written as converted text
             // would hold "?" or EF BF BD in place of 0xE9 and 0xFF, and no line would match.
             for (const NamedFile& file : kFiles)
                 EXPECT_TRUE(entries.contains(t.sourceBytes + '/' + file.name))
                     << playlists.first().toHex().constData();
         }},
    };
    // Every run first, then one read of every file they left, then the checks.
    QList<Where> wheres;
    QList<QByteArray> folders;
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.what);
        // wheres.size() is the index of the case about to run, so each tree gets a number of its
        // own and wheres[i] stays in step with cases[i].
        const Where t = makeTree(int(wheres.size()));
        wheres << t;
        // out/Album is listed because the Organizer moves its files there and FilesIn does not go
        // into subfolders. Where a run made no such folder it adds nothing.
        folders << t.sourceBytes << NativePathBytes(t.out) << NativePathBytes(t.out) + "/Album";
        const QMap<QByteArray, QByteArray> decoysBefore = t.decoys();
        auto tool = c.make(t);
        ASSERT_TRUE(tool);
        RecordingRun run;
        ASSERT_TRUE(run.run(tool, threaded()));
        EXPECT_EQ(run.statuses, c.statuses) << logText().toStdString();
        EXPECT_EQ(t.decoys(), decoysBefore);
    }
    // This must stay after the last run and before the first check: earlier it would miss files
    // that later runs write, and later the checks would find gRead empty.
    ReadAllWithMutagen(folders);
    for (int i = 0; i < wheres.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        cases[i].check(wheres[i]);
    }
}

// The free names of one folder whose name is not UTF-8: a name taken there is seen as taken, so a
// second file never replaces the first (as it would when the look went to another folder).
TEST_P(NameBytesTest, FreeNamesLookInTheFolderItself)
{
    const QByteArray album = NativePathBytes(folder(QStringLiteral("names"))) + "/alb\xe9";
    ASSERT_EQ(mkdir(album.constData(), 0755), 0);
    // The decoys are made as empty folders that really exist. A look that went to one of them
    // would succeed and find Song.jpg free, which the expected Song#1.jpg then exposes.
    for (const QByteArray& decoy : {QByteArray("names/alb?"), QByteArray("names/alb\xef\xbf\xbd")})
        ASSERT_EQ(mkdir((NativePathBytes(Q(dir.path())) + '/' + decoy).constData(), 0755), 0);
    const QString albumPath = PathFromNativeBytes(album);
    WriteText(albumPath + QStringLiteral("/Song.jpg"), "red");

    EXPECT_EQ(MakeUniqueFilePath(QStringLiteral("Song.jpg"), albumPath), QStringLiteral("Song#1.jpg"));
    // A name that is not taken comes back unchanged, so the number in Song#1.jpg comes from the
    // file found there and is not added to every name.
    EXPECT_EQ(MakeUniqueFilePath(QStringLiteral("Other.jpg"), albumPath), QStringLiteral("Other.jpg"));

    FreeNames names;
    FreeNames::Folder id;
    ASSERT_TRUE(FreeNames::folderAtPath(albumPath, &id));
    struct stat st;
    ASSERT_EQ(stat(album.constData(), &st), 0);
    // The inode identifies the folder whatever its name looks like as text. The decoys are sibling
    // folders with other inodes, so a match shows that folderAtPath reached the real one.
    EXPECT_EQ(id.inode, st.st_ino);
}

// Folders and Icons extracting the covers of Song.MP3 (red) and Song.mp3 (blue) in a folder whose
// name is not UTF-8: the second cover takes a free name beside the first instead of replacing it,
// and nothing is written into the folders a wrong conversion of the name would reach.
TEST_P(NameBytesTest, ExtractedCoversKeepEachOther)
{
    const QByteArray base = NativePathBytes(folder(QStringLiteral("covers")));
    const QByteArray album = base + "/alb\xe9";
    for (const QByteArray& name : {album, base + "/alb?", base + "/alb\xef\xbf\xbd"})
        ASSERT_EQ(mkdir(name.constData(), 0755), 0);
    // The two covers differ in their bytes, so the content of each extracted image tells which
    // song it came from.
    const QByteArray red = ImageBytes(16, 16, Qt::red, "JPEG"), blue = ImageBytes(16, 16, Qt::blue, "JPEG");
    const QString made = folder(QStringLiteral("covers made")) + QStringLiteral("/made.mp3");
    // The names differ only in the case of the extension, so both covers want to be called
    // Song.jpg. This needs a file system that tells upper from lower case; otherwise the second
    // rename would replace the first song.
    for (const auto& [name, cover] :
         {std::pair{QByteArray("Song.MP3"), red}, std::pair{QByteArray("Song.mp3"), blue}}) {
        ASSERT_TRUE(MakeMedia(MediaKind::MP3v24, made, {{QStringLiteral("title"), QStringLiteral("Song")}}));
        MediaFileRef ref = nullptr;
        ASSERT_EQ(MediaFileOpen(NativePathBytes(made).constData(), &ref), noErr);
        ASSERT_EQ(MediaFileSetData(ref, kMediaFileDataIDArtwork, cover.constData(), uint32_t(cover.size())), noErr);
        // The artwork is written to the file by the update, so the update and the close both come
        // before the rename that moves the finished song into the album folder.
        ASSERT_EQ(MediaFileUpdate(ref, kMediaFileUpdateID3v24), noErr);
        MediaFileClose(ref);
        ASSERT_EQ(rename(NativePathBytes(made).constData(), (album + '/' + name).constData()), 0);
    }

    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(PathFromNativeBytes(album));
    prefs->setCreateSeparateImageFileForMediaFiles(true, false);
    RecordingRun run;
    ASSERT_TRUE(run.run(MediaFileToolFoldersAndIcons::mediaFileToolWithPreferences(prefs, nullptr), threaded()));
    EXPECT_EQ(run.statuses, (QList<int>{0, 0})) << logText().toStdString();
    const QMap<QByteArray, QByteArray> files = FilesIn(album);
    // Song.MP3 sorts before Song.mp3, as "M" is 0x4D and "m" is 0x6D, so the red cover gets the
    // plain name and the blue one the numbered name.
    EXPECT_EQ(files.value("Song.jpg"), red);
    EXPECT_EQ(files.value("Song#1.jpg"), blue);
    // Two songs and two covers: no third image or leftover file may lie in the folder.
    EXPECT_EQ(files.size(), 4);
    EXPECT_TRUE(FilesIn(base + "/alb?").isEmpty());
    EXPECT_TRUE(FilesIn(base + "/alb\xef\xbf\xbd").isEmpty());
}

// A TEST_P runs only when its suite is instantiated. With the single value true, each of the tests
// above runs once.
INSTANTIATE_TEST_SUITE_P(Threaded, NameBytesTest, ::testing::Values(true));
