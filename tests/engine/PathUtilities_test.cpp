/*
 * Runs renaming, unique naming, creation, alias, trash, path conversion and file manager calls
 * against real files in a temporary folder. The fixture builds that folder, points HOME and
 * XDG_DATA_HOME into it and takes rootRef, which tests pass as the parent for new items. A test
 * typically makes files with Touch, turns their paths into records with Ref, makes the call, then
 * compares the status, the bytes on disk and the records through SameRef. CF strings made or
 * received here belong to the test and go into a CF holder or are released by hand. Checks that
 * depend on a session bus, extended attributes or a volume without a trash folder skip themselves
 * where the machine cannot offer that.
 */
#include "engine/PathUtilities.h"

#include "support/SessionBus.h"

#include <gtest/gtest.h>

#include <QString>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using korvane::test::FakeBusService;
using korvane::test::NoSessionBus;
using korvane::test::PrivateSessionBus;
using korvane::test::ScopedEnv;
using korvane::test::TempDir;

namespace
{

// Owns one CoreFoundation value.
struct CF {
    CFTypeRef ref = nullptr;
    // Takes over the caller's reference without retaining it, so a value passed in must not be
    // released again elsewhere.
    explicit CF(CFTypeRef r = nullptr) : ref(r) {}
    ~CF()
    {
        // CFRelease does not accept null, and a holder may be empty.
        if (ref)
            CFRelease(ref);
    }
    // A copy would hold the same reference, and the two destructors would release it twice.
    CF(const CF&) = delete;
    CF& operator=(const CF&) = delete;
    // The result is borrowed: it stays valid while this holder lives. The cast does not check that
    // the value really is a string.
    CFStringRef str() const { return static_cast<CFStringRef>(ref); }
};

// Builds the string from a byte count rather than up to a terminator, so a name with a nul inside
// it reaches the tested call whole. The caller owns the result, and the tests wrap it in CF.
CFStringRef MakeString(const std::string& utf8)
{
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const uint8_t*>(utf8.data()),
                                   static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
}

// Reads the UTF-16 text by pointer and length and gives back UTF-8, so results can be compared
// with plain literals. It does not release the string.
std::string StringOf(CFStringRef s)
{
    return QString(reinterpret_cast<const QChar*>(CFStringGetCharactersPtr(s)), CFStringGetLength(s)).toStdString();
}

std::string StringOf(const HFSUniStr255& name)
{
    // The record's length counts UTF-16 units, and it decides where the name ends; the array is
    // not searched for a terminator.
    return QString(reinterpret_cast<const QChar*>(name.unicode), name.length).toStdString();
}

// Fills a catalogue name record from UTF-8. There is no length check, so the text must fit the
// record's 255 units; "free.mp3", for one, is 8 units.
HFSUniStr255 UniName(const std::string& utf8)
{
    const QString s = QString::fromStdString(utf8);
    // Zeroes the units after the name, which the copy below leaves alone.
    HFSUniStr255 name{};
    name.length = static_cast<uint16_t>(s.size());
    // UTF-16 units are two bytes wide, so the 8 units of "free.mp3" are 16 bytes.
    std::memcpy(name.unicode, s.utf16(), static_cast<size_t>(s.size()) * 2);
    return name;
}

// Makes the record for an existing item and returns false if that fails, which is why callers
// assert on it before using the record. For a symbolic link the tests rely on getting the link's
// own record, not its target's.
bool Ref(const fs::path& path, FSRef* ref)
{
    return FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), ref, nullptr) == noErr;
}

// Compares whole records byte for byte, so two records of one item count as the same only if no
// byte of them differs.
bool SameRef(const FSRef& a, const FSRef& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void Touch(const fs::path& path, const std::string& content = "data")
{
    // Opening this way empties a file that is already there, so Touch also replaces content. The
    // temporary stream closes at the end of the statement, so the bytes are written before the
    // next line runs.
    std::ofstream(path) << content;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own folder tree and environment. The home folder and the data folder lie
// inside the temporary one, so "~" paths and the home trash resolve there and not in the real
// user's files.
class PathUtilitiesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the bodies can take root
        // and rootRef as set.
        ASSERT_FALSE(dir.path().empty());
        // The expected paths are compared as text with resolved ones. If the temporary folder were
        // itself reached through a link, an unresolved root would make those comparisons fail.
        root = fs::canonical(dir.path());
        fs::create_directories(root / "home");
        fs::create_directories(root / "data");
        home.emplace("HOME", (root / "home").c_str());
        dataHome.emplace("XDG_DATA_HOME", (root / "data").c_str());
        // Taken last, once the folder exists; creation tests use it as the parent record.
        ASSERT_TRUE(Ref(root, &rootRef));
    }

    // Members are destroyed in reverse order, so the two environment settings go before the folder
    // they point into.
    TempDir dir;
    fs::path root;
    FSRef rootRef;
    // Optional because their values depend on root, which is known only once SetUp runs.
    std::optional<ScopedEnv> home, dataHome;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Names

TEST_F(PathUtilitiesTest, NamesAreReadAsPOSIXText)
{
    // A colon is the telling character here: the catalogue's record holds it as '/', and these
    // calls must give it back as ':'.
    Touch(root / "Artist: Title.mp3");
    Touch(root / "Caf\xC3\xA9.mp3");
    FSRef colon, cafe;
    ASSERT_TRUE(Ref(root / "Artist: Title.mp3", &colon));
    ASSERT_TRUE(Ref(root / "Caf\xC3\xA9.mp3", &cafe));

    // The call hands over a string that the caller must release, done by hand below.
    CFMutableStringRef name = nullptr;
    ASSERT_EQ(FSRefCopyName(&colon, &name), noErr);
    EXPECT_EQ(StringOf(name), "Artist: Title.mp3");
    CFRelease(name);

    char buffer[kFSRefNameUTF8BufferSize];
    uint32_t length = 0;
    // The length counts bytes without the terminator: "Caf" is 3, the accented letter 2 and ".mp3"
    // 4, which makes 9. The string comparison shows that the buffer is terminated as well.
    ASSERT_EQ(FSRefGetNameUTF8(&cafe, buffer, &length), noErr);
    EXPECT_STREQ(buffer, "Caf\xC3\xA9.mp3");
    EXPECT_EQ(length, 9u);
    // The length out is optional, unlike the record and the buffer, whose absence is refused
    // below.
    EXPECT_EQ(FSRefGetNameUTF8(&colon, buffer, nullptr), noErr);
    EXPECT_STREQ(buffer, "Artist: Title.mp3");

    EXPECT_EQ(FSRefCopyName(nullptr, &name), kParamErr);
    EXPECT_EQ(FSRefCopyName(&cafe, nullptr), kParamErr);
    EXPECT_EQ(FSRefGetNameUTF8(nullptr, buffer, &length), kParamErr);
    EXPECT_EQ(FSRefGetNameUTF8(&cafe, nullptr, &length), kParamErr);

    // The record was taken while the file existed and outlives it, so the failure has to come from
    // reading the catalogue and not from making the record.
    fs::remove(root / "Caf\xC3\xA9.mp3");
    EXPECT_EQ(FSRefCopyName(&cafe, &name), fnfErr) << "the catalogue read's failure";
}

// Tries the bad names through both the UTF-8 and the CFString call, which must agree on the
// status, then renames the file three times through one unchanged record. That works because the
// record follows the file and not its name.
TEST_F(PathUtilitiesTest, RenamingRefusesBadNamesAndNeverReplaces)
{
    Touch(root / "old.mp3", "old");
    Touch(root / "other.mp3", "other");
    FSRef ref;
    ASSERT_TRUE(Ref(root / "old.mp3", &ref));

    struct Case {
        std::string name;
        OSStatus status;
    };
    // The name with a nul inside is built with an explicit length of 8. Without it the literal
    // would end at "nul", a valid name, and the rename would go through.
    const Case refused[] = {
        {".", bdNamErr},
        {"..", bdNamErr},
        {"../escaped.mp3", bdNamErr},
        {"sub/name.mp3", bdNamErr},
        {std::string("nul\0name", 8), bdNamErr},
        {"other.mp3", dupFNErr},
        {std::string(256, 'a'), kSizeErr},
        // 128 characters but 256 bytes: Linux counts bytes.
        {[] {
             std::string s;
             for (int i = 0; i < 128; ++i)
                 s += "\xC3\xA9";
             return s;
         }(),
         kSizeErr},
    };
    for (const Case& c : refused) {
        // The length is passed separately, so the UTF-8 call sees the bytes after an embedded nul
        // too.
        EXPECT_EQ(FSRefSetNameUTF8(&ref, c.name.data(), static_cast<uint32_t>(c.name.size()), nullptr), c.status)
            << c.name;
        CF name(MakeString(c.name));
        EXPECT_EQ(FSRefSetName(&ref, name.str(), nullptr), c.status) << c.name;
    }
    // UINT32_MAX as the length means that the text runs up to its terminator. The check fixes only
    // that the call fails, not with which code.
    EXPECT_NE(FSRefSetNameUTF8(&ref, "bad\xFF.mp3", UINT32_MAX, nullptr), noErr) << "not UTF-8";
    // Both contents are read back to show that the refused renames, above all the one to the taken
    // name "other.mp3", moved and replaced nothing.
    EXPECT_EQ(ReadFile(root / "old.mp3"), "old");
    EXPECT_EQ(ReadFile(root / "other.mp3"), "other");
    // The place "../escaped.mp3" would have reached: one level above root.
    EXPECT_FALSE(fs::exists(root.parent_path() / "escaped.mp3"));

    // A name of exactly 255 bytes is fine; the length may cut a longer text.
    const std::string longest(255, 'b');
    FSRef renamed;
    // The text is 259 bytes long, but the length of 255 leaves out "tail", so the name is exactly
    // at the limit.
    EXPECT_EQ(FSRefSetNameUTF8(&ref, (longest + "tail").c_str(), 255, &renamed), noErr);
    EXPECT_TRUE(fs::exists(root / longest));
    // The record given back after the rename is byte for byte the old one, which is why ref can be
    // used for the next rename.
    EXPECT_TRUE(SameRef(renamed, ref));

    // A colon is accepted and lands on disk as a colon.
    EXPECT_EQ(FSRefSetNameUTF8(&ref, "new: name.mp3", UINT32_MAX, nullptr), noErr);
    EXPECT_EQ(ReadFile(root / "new: name.mp3"), "old");
    CF name(MakeString("final.mp3"));
    EXPECT_EQ(FSRefSetName(&ref, name.str(), &renamed), noErr);
    EXPECT_EQ(ReadFile(root / "final.mp3"), "old");

    // The record and the new name are required; the out for the renamed record may be null, as in
    // the calls above.
    EXPECT_EQ(FSRefSetName(nullptr, name.str(), nullptr), kParamErr);
    EXPECT_EQ(FSRefSetName(&ref, nullptr, nullptr), kParamErr);
    EXPECT_EQ(FSRefSetNameUTF8(&ref, nullptr, 0, nullptr), kParamErr);
}

// A looked-up name must be a single component. Parent steps and slashes are refused as bad names,
// which is a different answer from a name that is simply not there.
TEST_F(PathUtilitiesTest, LookUpByUTF8NameStaysInTheFolder)
{
    fs::create_directories(root / "folder");
    Touch(root / "folder" / "a:b.mp3");
    // This file exists, so if "../outside.mp3" were followed the lookup would succeed.
    Touch(root / "outside.mp3");
    FSRef folder, item, expected;
    ASSERT_TRUE(Ref(root / "folder", &folder));
    ASSERT_TRUE(Ref(root / "folder" / "a:b.mp3", &expected));

    // The colon in the name is matched as it stands on disk.
    EXPECT_EQ(FSRefMakeFSRefUTF8(&folder, "a:b.mp3", UINT32_MAX, &item), noErr);
    EXPECT_TRUE(SameRef(item, expected));
    EXPECT_EQ(FSRefMakeFSRefUTF8(&folder, "missing", UINT32_MAX, &item), fnfErr);
    EXPECT_EQ(FSRefMakeFSRefUTF8(&folder, "..", UINT32_MAX, &item), bdNamErr);
    EXPECT_EQ(FSRefMakeFSRefUTF8(&folder, "../outside.mp3", UINT32_MAX, &item), bdNamErr);

    // The out may be the parent's own record.
    FSRef same = folder;
    // Only the first 7 bytes count, giving "a:b.mp3". As the same record is parent and out, the
    // parent must be fully read before the result is written.
    EXPECT_EQ(FSRefMakeFSRefUTF8(&same, "a:b.mp3xyz", 7, &same), noErr);
    EXPECT_TRUE(SameRef(same, expected));
}

// ---------------------------------------------------------------------------------------
// Unique names

TEST_F(PathUtilitiesTest, UniqueNames)
{
    // 125 letters of two bytes each, 250 bytes in all, to show that the limit is counted in bytes
    // and the cut falls between letters.
    std::string e250;
    for (int i = 0; i < 125; ++i)
        e250 += "\xC3\xA9";
    struct Case {
        std::vector<std::string> existing; // the first is the item asked about
        std::optional<std::string> proposed;
        std::string expected;
    };
    // The counter goes before the extension and rises from 2 past taken names, within 255 bytes.
    // With 250 letters and ".mp3" the name has 254 bytes; "#2" would make 256, so one letter goes
    // and 249 + 2 + 4 is 255. With two-byte letters a whole one must go, leaving 248 + 2 + 4 =
    // 254. In the last case "a", "#2" and "." take 4 bytes, so 251 of the 253 extension letters
    // stay.
    const Case cases[] = {
        {{"Song.mp3"}, std::nullopt, "Song#2.mp3"},
        {{"Song.mp3", "Song#2.mp3"}, std::nullopt, "Song#3.mp3"},
        {{"Notes"}, std::nullopt, "Notes#2"},
        {{"Notes", "Notes#2", "Notes#3"}, std::nullopt, "Notes#4"},
        {{"x.mp3"}, std::string("free.mp3"), "free.mp3"},
        {{"x.mp3", "taken.mp3"}, std::string("taken.mp3"), "taken#2.mp3"},
        {{"Track 1.5"}, std::nullopt, "Track 1.5#2"}, // a digit after the dot is no extension
        // The catalogue's Unicode form: ':' on disk is '/' in the record.
        {{"A:B.mp3"}, std::nullopt, "A/B#2.mp3"},
        // Too long with the counter: cut from the end of the base, by whole characters.
        {{std::string(250, 'a') + ".mp3"}, std::nullopt, std::string(249, 'a') + "#2.mp3"},
        {{e250 + ".mp3"}, std::nullopt, e250.substr(0, 248) + "#2.mp3"},
        // The base keeps one character; then the extension is cut.
        {{"a." + std::string(253, 'x')}, std::nullopt, "a#2." + std::string(251, 'x')},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so names made for one are not taken in the next.
        TempDir caseDir;
        for (const std::string& name : c.existing) {
            std::string onDisk = name;
            Touch(caseDir.path() / onDisk);
        }
        FSRef item;
        ASSERT_TRUE(Ref(caseDir.path() / c.existing[0], &item)) << c.existing[0];
        HFSUniStr255 proposed{}, result{};
        // Without a proposal the call gets null and starts from the item's own name; with one, the
        // item serves to say which folder to look in.
        if (c.proposed)
            proposed = UniName(*c.proposed);
        ASSERT_EQ(FSRefMakeUniqueName(&item, c.proposed ? &proposed : nullptr, &result), noErr) << c.expected;
        // The result is read in the record's form, so a colon on disk shows up here as a slash.
        EXPECT_EQ(StringOf(result), c.expected);
    }

    FSRef item;
    Touch(root / "x");
    ASSERT_TRUE(Ref(root / "x", &item));
    HFSUniStr255 result;
    // The item and the result are required; the proposal alone may be null, as the table shows.
    EXPECT_EQ(FSRefMakeUniqueName(nullptr, nullptr, &result), kParamErr);
    EXPECT_EQ(FSRefMakeUniqueName(&item, nullptr, nullptr), kParamErr);
}

// Unlike the test above, the unique name is also used to create a file. "Song.mp3" and
// "Song#2.mp3" are taken, so "Song#3.mp3" is made and the two older files keep their content.
TEST_F(PathUtilitiesTest, UniqueFilesAreCreatedWithoutReplacing)
{
    Touch(root / "Song.mp3", "first");
    Touch(root / "Song#2.mp3", "second");
    CF name(MakeString("Song.mp3"));
    FSRef created;
    CFStringRef usedName = nullptr;
    ASSERT_EQ(FSRefCreateFileWithUniqueName(&rootRef, name.str(), 0, nullptr, &created, &usedName), noErr);
    // The name handed back belongs to the caller, so the holder takes it at once.
    CF used(usedName);
    EXPECT_EQ(StringOf(usedName), "Song#3.mp3");
    // The new file is empty.
    EXPECT_EQ(fs::file_size(root / "Song#3.mp3"), 0u);
    EXPECT_EQ(ReadFile(root / "Song.mp3"), "first");
    EXPECT_EQ(ReadFile(root / "Song#2.mp3"), "second");
    FSRef expected;
    ASSERT_TRUE(Ref(root / "Song#3.mp3", &expected));
    // The record handed back is that of the new file, not of the one whose name was asked for.
    EXPECT_TRUE(SameRef(created, expected));

    CF colon(MakeString("a:b"));
    // The three outs may be left out. This first call finds "a:b" free and takes it, so that the
    // next one has to count.
    ASSERT_EQ(FSRefCreateFileWithUniqueName(&rootRef, colon.str(), 0, nullptr, nullptr, nullptr), noErr);
    ASSERT_EQ(FSRefCreateFileWithUniqueName(&rootRef, colon.str(), 0, nullptr, nullptr, &usedName), noErr);
    CF used2(usedName);
    // The used name comes back as on disk, with its colon, whereas FSRefMakeUniqueName gives the
    // record's slash. With no extension the counter goes at the end.
    EXPECT_EQ(StringOf(usedName), "a:b#2");
    EXPECT_TRUE(fs::exists(root / "a:b#2"));

    CF dots(MakeString(".."));
    // A bad name is refused outright; adding a counter does not rescue it.
    EXPECT_EQ(FSRefCreateFileWithUniqueName(&rootRef, dots.str(), 0, nullptr, nullptr, nullptr), bdNamErr);
}

// ---------------------------------------------------------------------------------------
// Creating

TEST_F(PathUtilitiesTest, CreatingFilesAndFolders)
{
    CF file(MakeString("new: file.txt"));
    // A copy, because the call overwrites it and rootRef is still needed.
    FSRef out = rootRef;
    ASSERT_EQ(FSRefCreateFile(&out, file.str(), 0, nullptr, &out), noErr) << "the out may be the parent's record";
    EXPECT_TRUE(fs::is_regular_file(root / "new: file.txt"));
    FSRef expected;
    ASSERT_TRUE(Ref(root / "new: file.txt", &expected));
    EXPECT_TRUE(SameRef(out, expected));
    // The file was created empty, so content is put in first; a second create that opened and
    // emptied it would then be noticed.
    Touch(root / "new: file.txt", "kept");
    EXPECT_EQ(FSRefCreateFile(&rootRef, file.str(), 0, nullptr, nullptr), dupFNErr);
    EXPECT_EQ(ReadFile(root / "new: file.txt"), "kept");

    CF folder(MakeString("Folder"));
    uint32_t folderID = 0;
    ASSERT_EQ(FSRefCreateFolder(&rootRef, folder.str(), 0, nullptr, &out, &folderID), noErr);
    EXPECT_TRUE(fs::is_directory(root / "Folder"));
    FSCatalogInfo info;
    ASSERT_EQ(FSGetCatalogInfo(&out, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    // The folder number given out at creation must match the one a separate catalogue read
    // reports.
    EXPECT_EQ(folderID, info.nodeID);
    // A folder that exists is an error here, whereas FSRefCreateFolderPath passes through existing
    // ones.
    EXPECT_EQ(FSRefCreateFolder(&rootRef, folder.str(), 0, nullptr, nullptr, nullptr), dupFNErr);

    // A slash is not taken as a path: "a/b" is a bad name for both calls and makes no nested item.
    for (const char* bad : {".", "..", "a/b"}) {
        CF name(MakeString(bad));
        EXPECT_EQ(FSRefCreateFile(&rootRef, name.str(), 0, nullptr, nullptr), bdNamErr) << bad;
        EXPECT_EQ(FSRefCreateFolder(&rootRef, name.str(), 0, nullptr, nullptr, nullptr), bdNamErr) << bad;
    }
    // One byte over the limit of 255.
    CF tooLong(MakeString(std::string(256, 'n')));
    EXPECT_EQ(FSRefCreateFile(&rootRef, tooLong.str(), 0, nullptr, nullptr), kSizeErr);
    EXPECT_EQ(FSRefCreateFolder(&rootRef, tooLong.str(), 0, nullptr, nullptr, nullptr), kSizeErr);
    EXPECT_EQ(FSRefCreateFile(nullptr, file.str(), 0, nullptr, nullptr), kParamErr);
    EXPECT_EQ(FSRefCreateFile(&rootRef, nullptr, 0, nullptr, nullptr), kParamErr);
    EXPECT_EQ(FSRefCreateFolder(nullptr, folder.str(), 0, nullptr, nullptr, nullptr), kParamErr);
}

// Creates a path's folders below a parent, reusing those that exist. Empty components are dropped,
// so "e//f/" means "e/f" and a leading slash still counts from the parent. "." and ".." are
// refused.
TEST_F(PathUtilitiesTest, FolderPaths)
{
    fs::create_directories(root / "exists");
    Touch(root / "exists" / "plain");
    fs::create_directories(root / "target");
    fs::create_symlink(root / "target", root / "alias");

    struct Case {
        const char* path;
        OSStatus status;
        const char* result; // the folder given back, relative to root
    };
    // The cases share one tree and run in order: the first makes "a/b", and the second must then
    // add "d" to that existing folder. "/" has no components, so the parent itself comes back,
    // while an empty path is an error.
    const Case cases[] = {
        {"a/b/c", noErr, "a/b/c"},
        {"/a/b/d", noErr, "a/b/d"},
        {"exists/new/deeper", noErr, "exists/new/deeper"},
        {"exists/plain/never", errFSNotAFolder, nullptr},
        {"alias/x/y", noErr, "target/x/y"},
        {"e//f/", noErr, "e/f"},
        {"/", noErr, ""},
        {"g/../h", bdNamErr, nullptr},
        {"./i", bdNamErr, nullptr},
        {"", kPathErr, nullptr},
    };
    for (const Case& c : cases) {
        CF path(MakeString(c.path));
        FSRef out;
        EXPECT_EQ(FSRefCreateFolderPath(&rootRef, path.str(), 0, nullptr, &out), c.status) << c.path;
        // Refused cases have a null result, which must not be joined to a path.
        if (c.status == noErr) {
            FSRef expected;
            ASSERT_TRUE(Ref(root / c.result, &expected)) << c.path;
            EXPECT_TRUE(SameRef(out, expected)) << c.path;
            EXPECT_TRUE(fs::is_directory(root / c.result)) << c.path;
        }
    }
    EXPECT_FALSE(fs::exists(root / "exists" / "plain" / "never"));
    // "g" comes before the refused ".." in its path, so its absence shows that the path is checked
    // before the first folder is made.
    EXPECT_FALSE(fs::exists(root / "g")) << "a refused path creates nothing";
    EXPECT_FALSE(fs::exists(root / "h"));
    EXPECT_FALSE(fs::exists(root / "alias" / "x") && fs::is_symlink(root / "alias" / "x"));
    // Going through the link must not replace it by a real folder; the new folders land in its
    // target.
    EXPECT_TRUE(fs::is_symlink(root / "alias"));

    // Without a parent the path starts at the root folder.
    CF absolute(MakeString((root / "abs" / "path").string()));
    FSRef out;
    // A null parent is allowed, a null path is not.
    ASSERT_EQ(FSRefCreateFolderPath(nullptr, absolute.str(), 0, nullptr, &out), noErr);
    EXPECT_TRUE(fs::is_directory(root / "abs" / "path"));
    EXPECT_EQ(FSRefCreateFolderPath(&rootRef, nullptr, 0, nullptr, &out), kParamErr);
}

// An alias file is a symbolic link to the target's path. Creating one gives the link's own record,
// while turning its path into a record gives the target's, and the test keeps the two apart.
TEST_F(PathUtilitiesTest, AliasFiles)
{
    Touch(root / "song.mp3");
    fs::create_directories(root / "aliases");
    FSRef target, folder, alias;
    ASSERT_TRUE(Ref(root / "song.mp3", &target));
    ASSERT_TRUE(Ref(root / "aliases", &folder));

    CF name(MakeString("song alias"));
    ASSERT_EQ(FSRefCreateFinderAliasFile(&target, &folder, name.str(), &alias), noErr);
    const fs::path aliasPath = root / "aliases" / "song alias";
    ASSERT_TRUE(fs::is_symlink(aliasPath));
    // The link holds the full path, so it does not depend on the folder it lies in.
    EXPECT_EQ(fs::read_symlink(aliasPath), root / "song.mp3");
    FSRef expected;
    ASSERT_TRUE(Ref(aliasPath, &expected));
    EXPECT_TRUE(SameRef(alias, expected)) << "the alias file's own reference";
    // Taken names are refused here; no counter is added.
    EXPECT_EQ(FSRefCreateFinderAliasFile(&target, &folder, name.str(), nullptr), dupFNErr);

    // The path of an alias file gives its target.
    FSRef resolved;
    EXPECT_EQ(NSStringPathToFSRef(QString::fromStdString(aliasPath.string()), &resolved), noErr);
    EXPECT_TRUE(SameRef(resolved, target));

    // An alias made from an alias points at the first alias's target.
    FSRef made;
    // The arguments are the new name, the source path and the destination folder. The source is
    // resolved first, so "second" points straight at the song and not at the first alias.
    ASSERT_EQ(MakeFinderAliasAtPathFromSourcePath("second", QString::fromStdString(aliasPath.string()),
                                                  QString::fromStdString(root.string()), &made),
              noErr);
    EXPECT_EQ(fs::read_symlink(root / "second"), root / "song.mp3");

    for (const char* bad : {"..", "a/b", "."}) {
        CF badName(MakeString(bad));
        EXPECT_EQ(FSRefCreateFinderAliasFile(&target, &folder, badName.str(), nullptr), bdNamErr) << bad;
    }
    CF tooLong(MakeString(std::string(256, 'l')));
    EXPECT_EQ(FSRefCreateFinderAliasFile(&target, &folder, tooLong.str(), nullptr), kSizeErr);
    EXPECT_EQ(FSRefCreateFinderAliasFile(nullptr, &folder, name.str(), nullptr), kParamErr);
    EXPECT_EQ(FSRefCreateFinderAliasFile(&target, nullptr, name.str(), nullptr), kParamErr);
    EXPECT_EQ(FSRefCreateFinderAliasFile(&target, &folder, nullptr, nullptr), kParamErr);

    // Null strings give kParamErr; below, paths that are set but name nothing give paramErr, first
    // for the source and then for the destination folder.
    EXPECT_EQ(MakeFinderAliasAtPathFromSourcePath(QString(), "/", "/", nullptr), kParamErr);
    EXPECT_EQ(MakeFinderAliasAtPathFromSourcePath("x", QString(), "/", nullptr), kParamErr);
    EXPECT_EQ(MakeFinderAliasAtPathFromSourcePath("x", "/", QString(), nullptr), kParamErr);
    EXPECT_EQ(MakeFinderAliasAtPathFromSourcePath("x", QString::fromStdString((root / "missing").string()),
                                                  QString::fromStdString(root.string()), nullptr),
              paramErr);
    EXPECT_EQ(MakeFinderAliasAtPathFromSourcePath("x", QString::fromStdString((root / "song.mp3").string()),
                                                  QString::fromStdString((root / "nowhere").string()), nullptr),
              paramErr);
    EXPECT_FALSE(fs::exists(root / "x"));

    // A target that is gone gives the catalogue read's failure, and nothing is made.
    fs::remove(root / "song.mp3");
    CF other(MakeString("other"));
    // The target's record is still held though its file is gone; the call reads the catalogue
    // before making a link.
    EXPECT_EQ(FSRefCreateFinderAliasFile(&target, &folder, other.str(), nullptr), fnfErr);
    EXPECT_FALSE(fs::exists(root / "aliases" / "other"));
}

// ---------------------------------------------------------------------------------------
// Tests

TEST_F(PathUtilitiesTest, Trash)
{
    // With XDG_DATA_HOME set by the fixture, this is the home trash of the freedesktop layout,
    // with its "files" and "info" folders.
    const fs::path trash = root / "data" / "Trash";
    fs::create_directories(trash / "files" / "album");
    fs::create_directories(trash / "info");
    Touch(trash / "files" / "album" / "song.mp3");
    Touch(trash / "files" / "loose.mp3");
    fs::create_directories(root / "music");
    Touch(root / "music" / "song.mp3");

    struct Case {
        fs::path item;
        bool inTrash;
    };
    // The comparison is with the trash folder itself and not with "files", so "files" counts as in
    // the trash because its parent is the trash folder.
    const Case cases[] = {
        {trash / "files" / "album" / "song.mp3", true},
        {trash / "files" / "album", true},
        {trash / "files" / "loose.mp3", true},
        {trash / "files", true},
        {trash, false}, // the item itself is not compared, only its enclosing folders
        {root / "music" / "song.mp3", false},
        {root / "music", false},
    };
    for (const Case& c : cases) {
        FSRef ref;
        ASSERT_TRUE(Ref(c.item, &ref)) << c.item;
        // Starts as the opposite of the expected answer, so a call that left the out untouched
        // would fail the check.
        bool inTrash = !c.inTrash;
        EXPECT_EQ(FSRefIsInTrash(&ref, &inTrash), noErr) << c.item;
        EXPECT_EQ(inTrash, c.inTrash) << c.item;
    }

    FSCatalogInfo info;
    FSRef ref;
    ASSERT_TRUE(Ref(trash / "files" / "album", &ref));
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    bool inTrash = false;
    // The lower-level call takes a volume and a folder number in place of a record, so both are
    // read from the catalogue first.
    EXPECT_EQ(FSIsInTrash(info.volume, info.nodeID, &inTrash), noErr);
    EXPECT_TRUE(inTrash);
    for (uint32_t folderID : {1u, 2u}) {
        // Set to true before each call, so the false below must have been written by it.
        inTrash = true;
        EXPECT_EQ(FSIsInTrash(info.volume, folderID, &inTrash), noErr);
        EXPECT_FALSE(inTrash);
    }
    // The volume and number are valid here, so the missing out is what gets refused.
    EXPECT_EQ(FSIsInTrash(info.volume, info.nodeID, nullptr), kParamErr);
    EXPECT_EQ(FSRefIsInTrash(nullptr, &inTrash), kParamErr);
    EXPECT_EQ(FSRefIsInTrash(&ref, nullptr), kParamErr);
}

// Where no trash folder can be found, the answer is an error and not a plain false. The fixture's
// data folder has no "Trash" in this test, so the volume's own folders decide.
TEST_F(PathUtilitiesTest, VolumeWithoutTrash)
{
    FSRef ref;
    Touch(root / "music.mp3");
    ASSERT_TRUE(Ref(root / "music.mp3", &ref));
    FSCatalogInfo info;
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr), noErr);
    char mountPoint[PATH_MAX];
    ASSERT_EQ(FSGetVolumeMountPoint(info.volume, mountPoint, sizeof mountPoint), noErr);
    // The mount point "/" becomes an empty string, so the joined paths start with one slash, as in
    // "/.Trash/1000" for user 1000.
    const std::string top = std::string(mountPoint) == "/" ? "" : mountPoint;
    const std::string uid = std::to_string(getuid());
    // The two places the freedesktop layout allows at the top of a volume: a shared folder with
    // one per user inside, or a folder per user.
    if (fs::exists(top + "/.Trash/" + uid) || fs::exists(top + "/.Trash-" + uid))
        GTEST_SKIP() << "the test volume has a trash folder of its own";
    bool inTrash = true;
    EXPECT_EQ(FSRefIsInTrash(&ref, &inTrash), fnfErr) << "no trash folder on the volume";
}

// A type or a creator alone is enough, and a file that has neither, a folder or a missing path
// gives false. The attribute is written by hand, so the first checks run before it exists.
TEST_F(PathUtilitiesTest, TypeCreatorAndResourceFork)
{
    Touch(root / "plain.mp3");
    Touch(root / "typed.mp3");
    fs::create_directories(root / "folder");

    EXPECT_FALSE(FileHasTypeAndCreator(QString::fromStdString((root / "plain.mp3").string())));
    EXPECT_FALSE(FileHasTypeAndCreator(QString()));
    EXPECT_FALSE(FileHasTypeAndCreator(QString::fromStdString((root / "missing").string())));
    EXPECT_FALSE(FileHasTypeAndCreator(QString::fromStdString((root / "folder").string())));

    // Starts as true, so the false below shows that the folder flag is written even when the
    // answer is no.
    bool isFolder = true;
    EXPECT_FALSE(FileHasResourceFork(QString::fromStdString((root / "plain.mp3").string()), &isFolder));
    EXPECT_FALSE(isFolder);
    EXPECT_FALSE(FileHasResourceFork(QString::fromStdString((root / "folder").string()), &isFolder));
    EXPECT_TRUE(isFolder);
    // The folder flag may be null.
    EXPECT_FALSE(FileHasResourceFork(QString(), nullptr));
    EXPECT_FALSE(FileHasResourceFork(QString::fromStdString((root / "missing").string()), nullptr));

    // Finder information and resource forks live in user extended attributes.
    uint8_t finderInfo[32] = {'M', 'P', '3', ' ', 0, 0, 0, 0};
    // Not every file system allows user attributes, so a failure skips the rest; the checks above
    // have already run.
    if (setxattr((root / "typed.mp3").c_str(), kFinderInfoXattrName, finderInfo, sizeof finderInfo, 0) != 0)
        GTEST_SKIP() << "the file system keeps no user extended attributes";
    // Here the first four bytes, the type, are set and the creator is zero.
    EXPECT_TRUE(FileHasTypeAndCreator(QString::fromStdString((root / "typed.mp3").string())));
    // The reverse: the type is zero and bytes 4 to 7, the creator, are set.
    uint8_t creatorOnly[32] = {0, 0, 0, 0, 'h', 'o', 'o', 'k'};
    ASSERT_EQ(setxattr((root / "plain.mp3").c_str(), kFinderInfoXattrName, creatorOnly, sizeof creatorOnly, 0), 0);
    EXPECT_TRUE(FileHasTypeAndCreator(QString::fromStdString((root / "plain.mp3").string())));

    const char fork[300] = {1};
    ASSERT_EQ(setxattr((root / "typed.mp3").c_str(), "user.com.apple.ResourceFork", fork, sizeof fork, 0), 0);
    // Asked once without and once with the folder flag, and the answer must not depend on it.
    EXPECT_TRUE(FileHasResourceFork(QString::fromStdString((root / "typed.mp3").string()), nullptr));
    EXPECT_TRUE(FileHasResourceFork(QString::fromStdString((root / "typed.mp3").string()), &isFolder));
    EXPECT_FALSE(isFolder);
}

// ---------------------------------------------------------------------------------------
// Paths and references

TEST_F(PathUtilitiesTest, PathsAndReferences)
{
    Touch(root / "song.mp3");
    fs::create_symlink(root / "song.mp3", root / "link");
    // Two links in a row, so resolving a single step would stop at "link" and fail the comparisons
    // below.
    fs::create_symlink(root / "link", root / "link2");
    FSRef song, link;
    ASSERT_TRUE(Ref(root / "song.mp3", &song));
    ASSERT_TRUE(Ref(root / "link2", &link));

    // Works on a copy, since the call may rewrite the record it is given.
    FSRef ref = song;
    EXPECT_EQ(FSRefToNSStringPath(&ref).toStdString(), (root / "song.mp3").string());
    // An alias reference is resolved in place.
    ref = link;
    EXPECT_EQ(FSRefToNSStringPath(&ref).toStdString(), (root / "song.mp3").string());
    // The call changed the caller's record from the link to the song; a caller that still needs
    // the link must keep a copy.
    EXPECT_TRUE(SameRef(ref, song));
    EXPECT_TRUE(FSRefToNSStringPath(nullptr).isNull());

    FSSpec spec;
    ASSERT_EQ(FSRefMakeFSSpecPriv(&song, &spec), noErr);
    EXPECT_EQ(FSSpecToNSStringPath(&spec).toStdString(), (root / "song.mp3").string());
    EXPECT_TRUE(FSSpecToNSStringPath(nullptr).isNull());
    EXPECT_EQ(FSRefMakeFSSpecPriv(nullptr, &spec), kParamErr);
    EXPECT_EQ(FSRefMakeFSSpecPriv(&song, nullptr), kParamErr);

    FSSpec viaPath;
    EXPECT_EQ(NSStringPathToFSSpec(QString::fromStdString((root / "link2").string()), &viaPath), noErr);
    // A spec made through both links must match, byte for byte, the one made from the song's
    // record.
    EXPECT_EQ(std::memcmp(&viaPath, &spec, sizeof spec), 0);
    EXPECT_EQ(NSStringPathToFSSpec(QString(), &viaPath), paramErr);
    EXPECT_EQ(NSStringPathToFSSpec(QString::fromStdString((root / "missing").string()), &viaPath), paramErr);
    EXPECT_EQ(NSStringPathToFSSpec(QString::fromStdString((root / "song.mp3").string()), nullptr), paramErr);

    FSRef fromPath;
    EXPECT_EQ(NSStringPathToFSRef(QString::fromStdString((root / "missing").string()), &fromPath), paramErr);
    EXPECT_EQ(NSStringPathToFSRef(QString(), &fromPath), paramErr);
    EXPECT_EQ(NSStringPathToFSRef(QString::fromStdString((root / "song.mp3").string()), nullptr), paramErr);
    // The part before the nul names an existing file. If the path were cut there the call would
    // succeed, so the nul itself must be refused.
    EXPECT_EQ(NSStringPathToFSRef(QString::fromStdString((root / "song.mp3").string()) + QChar(0), &fromPath),
              paramErr);

    // The CF-string form does not resolve aliases.
    CF linkPath(MakeString((root / "link2").string()));
    EXPECT_EQ(FSPathCFStringToFSRef(linkPath.str(), &fromPath), noErr);
    // The result is the record of "link2" itself, in contrast to NSStringPathToFSRef, which goes
    // on to the target.
    EXPECT_TRUE(SameRef(fromPath, link));
    CF missing(MakeString((root / "missing").string()));
    // This call reports a missing item, a null path and an empty one with the same code, not with
    // the paramErr of the QString calls.
    EXPECT_EQ(FSPathCFStringToFSRef(missing.str(), &fromPath), kNotFoundErr);
    EXPECT_EQ(FSPathCFStringToFSRef(nullptr, &fromPath), kNotFoundErr);
    CF empty(MakeString(""));
    EXPECT_EQ(FSPathCFStringToFSRef(empty.str(), &fromPath), kNotFoundErr);

    const QUrl url = NSStringPathToCFURL("/a b/c");
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), "file:///a%20b/c");
    // A null path gives an invalid URL, not one for an empty path.
    EXPECT_FALSE(NSStringPathToCFURL(QString()).isValid());

    // An item that is gone has no path.
    fs::remove(root / "song.mp3");
    // Copied again from the record taken at the start; it still holds its bytes, but its file is
    // gone.
    ref = song;
    EXPECT_TRUE(FSRefToNSStringPath(&ref).isNull());
}

// Expands "~" from the fixture's HOME and follows links both within a path and at its end.
TEST_F(PathUtilitiesTest, ResolvingAliasesAndLinks)
{
    fs::create_directories(root / "real");
    Touch(root / "real" / "song.mp3");
    fs::create_symlink(root / "real", root / "home" / "music");
    // This link's own target runs through the "music" link, so "~/fav" needs two links resolved to
    // reach "real/song.mp3".
    fs::create_symlink(root / "home" / "music" / "song.mp3", root / "home" / "fav");

    struct Case {
        QString path;
        std::string expected;
    };
    const Case cases[] = {
        {"~/music/song.mp3", (root / "real" / "song.mp3").string()},
        {"~/fav", (root / "real" / "song.mp3").string()},
        {"~", (root / "home").string()},
        {QString::fromStdString((root / "home" / "music").string()), (root / "real").string()},
        // A path that names nothing comes back expanded.
        {"~/none/x", (root / "home" / "none" / "x").string()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NSStringPathResolveAliasesAndLinks(c.path).toStdString(), c.expected) << c.path.toStdString();
    // Null stays null and does not turn into an empty or a home path.
    EXPECT_TRUE(NSStringPathResolveAliasesAndLinks(QString()).isNull());
}

// ---------------------------------------------------------------------------------------
// The file manager

TEST_F(PathUtilitiesTest, RevealAsksTheFileManagerToShowTheItem)
{
    // A bus of the test's own, so a file manager running on the desktop neither answers nor opens
    // a window.
    PrivateSessionBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "dbus-run-session is not available";
    Touch(root / "a song.mp3");
    fs::create_directories(root / "folder");
    FSRef file, folder;
    ASSERT_TRUE(Ref(root / "a song.mp3", &file));
    ASSERT_TRUE(Ref(root / "folder", &folder));

    // A bus without a file manager.
    EXPECT_EQ(FSRefRevealInFinder(&file), procNotFound);
    EXPECT_EQ(FindProcessBySignature(kFinderCreator, nullptr), procNotFound);
    EXPECT_EQ(BringFinderToFront(), procNotFound);

    FakeBusService fileManager(bus.address(), kFileManagerBusName, root / "log");
    ASSERT_TRUE(fileManager.ok());
    EXPECT_EQ(FSRefRevealInFinder(&file), noErr);
    EXPECT_EQ(RevealPathItemInFinder(QString::fromStdString((root / "folder").string())), noErr);
    // Percent-encodes the temporary folder's path but keeps its slashes, so the expected text
    // holds whatever characters that path contains.
    const std::string base =
        "file://" + QUrl::toPercentEncoding(QString::fromStdString(root.string()), "/").toStdString();
    const std::vector<std::string> lines = fileManager.ShowItemsLines();
    ASSERT_EQ(lines.size(), 2u);
    // A logged line is the method, an empty field and the URI, parted by tabs. The space in the
    // name arrives as %20, and the folder's URI below ends in a slash.
    EXPECT_EQ(lines[0], "ShowItems\t\t" + base + "/a%20song.mp3");
    EXPECT_EQ(lines[1], "ShowItems\t\t" + base + "/folder/");

    // The file manager is found among the processes; it cannot be raised from here.
    ProcessSerialNumber psn;
    ASSERT_EQ(FindProcessBySignature(kFinderCreator, &psn), noErr);
    pid_t pid = 0;
    ASSERT_EQ(GetProcessPID(&psn, &pid), noErr);
    // The serial number must lead to the process that owns the bus name.
    EXPECT_EQ(pid, fileManager.pid());
    EXPECT_EQ(FindProcessBySignature(0x7A7A7A7A, &psn), procNotFound); // 'zzzz'
    // A different code from the procNotFound above: the process is found this time, but raising it
    // is not handled.
    EXPECT_EQ(BringFinderToFront(), errAEEventNotHandled);

    // A path that names nothing beeps and sends nothing.
    static int beeps;
    // Set back by hand, since a static keeps its value if the test runs again in the same process.
    beeps = 0;
    PathUtilitiesSetBeepProc([] { ++beeps; });
    EXPECT_EQ(RevealPathItemInFinder(QString::fromStdString((root / "missing").string())), paramErr);
    EXPECT_EQ(RevealPathItemInFinder(QString()), paramErr);
    // Takes the counting hook off again, so later calls in this process do not add to it.
    PathUtilitiesSetBeepProc(nullptr);
    EXPECT_EQ(beeps, 2);
    fs::remove(root / "a song.mp3");
    EXPECT_EQ(FSRefRevealInFinder(&file), fnfErr);
    EXPECT_EQ(FSRefRevealInFinder(nullptr), paramErr);
    // Still the two lines from the successful calls, so none of the four failures sent a message.
    EXPECT_EQ(fileManager.ShowItemsLines().size(), 2u);
}

// Without a session bus the calls must report that no file manager was found. The file exists, so
// the code cannot come from a bad path.
TEST_F(PathUtilitiesTest, RevealWithoutSessionBus)
{
    NoSessionBus noBus;
    Touch(root / "f");
    FSRef ref;
    ASSERT_TRUE(Ref(root / "f", &ref));
    EXPECT_EQ(FSRefRevealInFinder(&ref), procNotFound);
    EXPECT_EQ(RevealPathItemInFinder(QString::fromStdString((root / "f").string())), procNotFound);
    EXPECT_EQ(BringFinderToFront(), procNotFound);
}

// Needs no files, so it runs without the fixture. Of the two event codes tried, the first is
// accepted and the other reported as not handled; a null alias is refused even with the accepted
// code.
TEST(PathUtilities, FinderEvents)
{
    // A plain 16-byte handle cast to the alias type takes the place of a real alias record.
    Handle alias = NewHandle(16);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(SendFinderAppleEvent(reinterpret_cast<AliasHandle>(alias), 0x66757064), noErr); // 'fupd'
    EXPECT_EQ(SendFinderAppleEvent(reinterpret_cast<AliasHandle>(alias), 0x736C6570), errAEEventNotHandled);
    EXPECT_EQ(SendFinderAppleEvent(nullptr, 0x66757064), paramErr);
    // The calls do not take over the handle, so the test disposes of it.
    DisposeHandle(alias);
}
