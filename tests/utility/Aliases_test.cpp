/*
 * Checks the file utilities against a real temporary folder: the lookup of special folders, alias
 * files and alias records, version resources, and files built from resources. The fixture points
 * HOME, the XDG variables and TMPDIR into that folder, so the lookups under test land there and
 * not in the user's own folders. Tests prepare files on disk, make an FSSpec or FSRef for them,
 * call the utilities and then compare error codes with what is really on disk. The current
 * resource file and the give-time hook are shared by the whole process, so a test that opens a
 * resource file has to close it again, and the fixture checks this at the end.
 */
#include "utility/Aliases.h"

#include "utility/FileRefs.h"
#include "utility/ForkIO.h"
#include "utility/ResourceUtilities.h"
#include "utility/UniqueNames.h"
#include "utility/plat/Forks.h"

#include "support/FileRefHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace korvane::test;

namespace
{

// SetUp saves and TearDown restores exactly the names listed here. A variable that SetUp changes
// must be in this list, or its value leaks into the tests that run later.
const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"};

// Every test runs with HOME, the XDG folders and TMPDIR inside its own temporary folder.
class AliasTest : public ::testing::Test
{
  protected:
    // The old values are saved before the first setenv overwrites them. A variable that was unset
    // gets no entry in saved_, which lets TearDown tell "unset" from "set but empty". The home and
    // tmp folders are made here, but config, data and cache are merely named, so tests can watch
    // them being created.
    void SetUp() override
    {
        for (const char* name : kVariables)
            if (const char* value = std::getenv(name))
                saved_[name] = value;
        home_ = dir_.path() / "home";
        fs::create_directories(home_);
        fs::create_directories(dir_.path() / "tmp");
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir_.path() / "cache").c_str(), 1);
        setenv("TMPDIR", (dir_.path() / "tmp").c_str(), 1);
    }
    // Puts the environment back, removing variables that had no value before, and clears the hook
    // in case a test stopped early with it set. The last check fails a test that left a resource
    // file open, since CurResFile gives -1 when there is none.
    void TearDown() override
    {
        for (const char* name : kVariables) {
            auto it = saved_.find(name);
            if (it != saved_.end())
                setenv(name, it->second.c_str(), 1);
            else
                unsetenv(name);
        }
        gFSGiveTimeProc = nullptr;
        EXPECT_EQ(CurResFile(), -1);
    }

    // Turns a volume and folder ID into a path by way of an FSRef; the null name stands for the
    // folder itself. A failed step is recorded as a test failure, and the text returned then
    // matches no expected path.
    static std::string PathOf(int16_t vRefNum, int32_t dirID)
    {
        FSRef ref;
        EXPECT_EQ(HMakeFSRef(vRefNum, dirID, nullptr, &ref), noErr);
        char path[4096] = {};
        EXPECT_EQ(FSRefMakePath(&ref, reinterpret_cast<uint8_t*>(path), sizeof path), noErr);
        return path;
    }

    // Resolves symbolic links in the expected path, as the temporary folder may itself lie behind
    // one. The weak form also accepts a path whose last parts do not exist.
    static std::string Canonical(const fs::path& path) { return fs::weakly_canonical(path).string(); }

    TempDir dir_;
    fs::path home_;
    std::map<std::string, std::string> saved_;
};

// Reads the Finder info first and changes just type and creator, so the other fields keep their
// values. The ASSERT macros return from this helper alone: the calling test goes on after a
// failure here.
void SetFinderInfo(const fs::path& path, const char* type, const char* creator)
{
    const FSSpec spec = SpecOf(path);
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
    info.fdType = FourCC(type);
    info.fdCreator = FourCC(creator);
    ASSERT_EQ(FSpSetFInfo(&spec, &info), noErr);
}

// Gives the stored text of a link, one step deep, which is how the tests tell a link to the final
// target from a link to another link. For a path that is no link the error code is swallowed and
// the result is empty.
std::string Link(const fs::path& path)
{
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Special folders

TEST_F(AliasTest, SpecialFoldersFollowTheXdgVariables)
{
    // SetUp does not make the config folder, and the file below needs it.
    fs::create_directories(dir_.path() / "config");
    // The four entries cover the forms the parser must handle: a path under $HOME, an absolute
    // path, a relative path, and a value with escaped quotes inside.
    WriteFile(dir_.path() / "config" / "user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                                         "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
                                                         "XDG_DOCUMENTS_DIR=\"" +
                                                             (dir_.path() / "papers").string() +
                                                             "\"\n"
                                                             "XDG_PICTURES_DIR=\"relative/pictures\"\n"
                                                             "XDG_VIDEOS_DIR=\"$HOME/My \\\"Films\\\"\"\n");
    struct Case {
        OSType type;
        fs::path expected;
    };
    // Desktop and Downloads have no entry in the file, which shows the two fallbacks: Desktop goes
    // to its own folder under HOME, Downloads to HOME itself.
    const Case cases[] = {
        {kMusicDocumentsFolderType, home_ / "Tunes"},
        {kDocumentsFolderType, dir_.path() / "papers"},
        {kPictureDocumentsFolderType, home_}, // a relative entry is no entry
        {kMovieDocumentsFolderType, home_ / "My \"Films\""},
        {kDesktopFolderType, home_ / "Desktop"},
        {kDownloadsFolderType, home_},
        {kPreferencesFolderType, dir_.path() / "config"},
        {kApplicationSupportFolderType, dir_.path() / "data"},
        {kCachedDataFolderType, dir_.path() / "cache"},
    };
    for (const Case& c : cases) {
        // Some expected folders, such as home and config, are there already. The checks for "not
        // found without create" and for the permissions make sense just for folders that this loop
        // causes to be made.
        const bool existed = fs::exists(c.expected);
        int16_t vRefNum = 0;
        int32_t dirID = 0;
        if (!existed) {
            EXPECT_EQ(FindFolder(kOnSystemDisk, c.type, kDontCreateFolder, &vRefNum, &dirID), fnfErr) << c.expected;
        }
        ASSERT_EQ(FindFolder(kOnSystemDisk, c.type, kCreateFolder, &vRefNum, &dirID), noErr) << c.expected;
        EXPECT_EQ(PathOf(vRefNum, dirID), Canonical(c.expected));
        if (!existed) {
            // A folder made by the lookup must be open to its owner alone, mode 0700.
            EXPECT_EQ(fs::status(c.expected).permissions() & fs::perms::all, fs::perms::owner_all);
        }
        FSRef ref;
        // The folder exists by now, so the FSRef variant has to find it without being allowed to
        // create it.
        EXPECT_EQ(FSFindFolder(kUserDomain, c.type, kDontCreateFolder, &ref), noErr);
    }

    // A relative XDG variable counts as unset.
    setenv("XDG_CACHE_HOME", "cache", 1);
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    // The fallback for the cache is .cache under HOME, and not a "cache" folder below the working
    // directory.
    ASSERT_EQ(FindFolder(kOnSystemDisk, kCachedDataFolderType, kCreateFolder, &vRefNum, &dirID), noErr);
    EXPECT_EQ(PathOf(vRefNum, dirID), Canonical(home_ / ".cache"));

    // Something that is no folder, an unknown type.
    WriteFile(home_ / "Desktop2", "x");
    // Rewriting the file changes the answer for Desktop, which was found under HOME/Desktop above,
    // so the entries must be read again for a later lookup. The new entry names a plain file,
    // which even kCreateFolder may not replace.
    WriteFile(dir_.path() / "config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop2\"\n");
    EXPECT_EQ(FindFolder(kOnSystemDisk, kDesktopFolderType, kCreateFolder, &vRefNum, &dirID), dirNFErr);
    EXPECT_EQ(FindFolder(kOnSystemDisk, FourCC("zzzz"), kCreateFolder, &vRefNum, &dirID), fnfErr);

    // The temporary folder and the Trash of the system volume.
    ASSERT_EQ(FindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &vRefNum, &dirID), noErr);
    // rfind with start position 0 is a "starts with" test: the temporary folder may be TMPDIR
    // itself or a folder inside it.
    EXPECT_EQ(PathOf(vRefNum, dirID).rfind(Canonical(dir_.path() / "tmp"), 0), 0u);
    ASSERT_EQ(FindFolder(kOnSystemDisk, kTrashFolderType, kCreateFolder, &vRefNum, &dirID), noErr);
    // The Trash keeps its files in Trash/files below the XDG data folder, as the freedesktop Trash
    // specification lays down.
    EXPECT_EQ(PathOf(vRefNum, dirID), Canonical(dir_.path() / "data" / "Trash" / "files"));
}

TEST_F(AliasTest, SpecialFolderFilesAreFoundByTypeAndCreator)
{
    const fs::path docs = home_ / "Documents";
    fs::create_directories(dir_.path() / "config");
    WriteFile(dir_.path() / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    FSSpec found{};
    // The entry names a folder that does not exist yet; this search must report that and not
    // create it.
    EXPECT_EQ(FindSpecialFolderFile(kDocumentsFolderType, 0, 0, &found), fnfErr) << "the folder is not made";
    fs::create_directories(docs / "a folder");
    WriteFile(docs / "b.txt", "text");
    WriteFile(docs / "c.app", "program");
    WriteFile(docs / "d.app", "program");
    SetFinderInfo(docs / "b.txt", "TEXT", "ttxt");
    SetFinderInfo(docs / "c.app", "APPL", "KRVN");
    SetFinderInfo(docs / "d.app", "APPL", "LKSP");
    struct Case {
        const char* type;
        const char* creator;
        OSErr expected;
        const char* name;
    };
    // A null type or creator is passed as 0 and matches anything. "APPL" alone fits both programs
    // and gives c.app, the first by name; adding the creator "LKSP" picks d.app. With both left
    // open the first entry is the folder, so folders take part in the search too.
    const Case cases[] = {
        {"APPL", nullptr, noErr, "c.app"},     {nullptr, "ttxt", noErr, "b.txt"}, {"APPL", "LKSP", noErr, "d.app"},
        {nullptr, nullptr, noErr, "a folder"}, {"PICT", nullptr, fnfErr, ""},
    };
    for (const Case& c : cases) {
        // Cleared so that a name left from the previous case cannot pass for a result; the case
        // that finds nothing expects an empty name.
        found = FSSpec{};
        EXPECT_EQ(FindSpecialFolderFile(kDocumentsFolderType, c.type ? FourCC(c.type) : 0,
                                        c.creator ? FourCC(c.creator) : 0, &found),
                  c.expected);
        EXPECT_EQ(Pascal(found.name), c.name);
    }
}

// ---------------------------------------------------------------------------------------
// Alias files and records

TEST_F(AliasTest, AliasFilesAreLinksToTheFinalTarget)
{
    const fs::path target = dir_.path() / "target.mp3";
    WriteFile(target, "audio");
    const fs::path place = dir_.path() / "alias";
    WriteFile(place, "an older file");
    const FSSpec targetSpec = SpecOf(target);
    FSSpec placeSpec = SpecOf(place);
    ASSERT_EQ(FSpCreateFinderAliasFile(&placeSpec, &targetSpec), noErr);
    EXPECT_EQ(Link(place), target.string()) << "the alias replaced the file";
    FInfo info{};
    // The spec is made anew because the file at this place has become a link. The Finder info read
    // through it must be that of the alias itself, with the kIsAlias flag set, and not that of the
    // target.
    placeSpec = SpecOf(place);
    EXPECT_EQ(FSpGetFInfo(&placeSpec, &info), noErr);
    EXPECT_EQ(info.fdFlags & kIsAlias, kIsAlias);

    // An alias of an alias points at the final target.
    const FSSpec second = SpecOf(dir_.path() / "alias of alias");
    ASSERT_EQ(FSpCreateFinderAliasFile(&second, &placeSpec), noErr);
    EXPECT_EQ(Link(dir_.path() / "alias of alias"), target.string());

    // Remaking an alias over an alias of the same target is fine; the target itself is never replaced.
    EXPECT_EQ(FSpCreateFinderAliasFile(&placeSpec, &placeSpec), noErr);
    EXPECT_EQ(Link(place), target.string());
    // The source is an alias that leads back to the place where the new alias should go. Carrying
    // this out would replace the audio file with a link to itself, so the call is refused and the
    // content is checked next.
    EXPECT_EQ(FSpCreateFinderAliasFile(&targetSpec, &placeSpec), paramErr);
    EXPECT_EQ(ReadFile(target), "audio");

    // A folder in the way stays; a missing target makes nothing.
    fs::create_directories(dir_.path() / "folder" / "inside");
    const FSSpec folder = SpecOf(dir_.path() / "folder");
    EXPECT_EQ(FSpCreateFinderAliasFile(&folder, &targetSpec), dupFNErr);
    EXPECT_TRUE(fs::is_directory(dir_.path() / "folder" / "inside"));
    const FSSpec missing = SpecOf(dir_.path() / "missing");
    const FSSpec nowhere = SpecOf(dir_.path() / "nowhere");
    EXPECT_EQ(FSpCreateFinderAliasFile(&nowhere, &missing), fnfErr);
    // symlink_status looks at the link itself. A plain exists would follow a dangling link and
    // report false even though one had been left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_.path() / "nowhere")));
    // A new alias must not leave a file with the working name ".korvane-alias" behind, neither
    // after success nor after the refused calls above.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".korvane-alias"), std::string::npos) << "no leftovers";

    // By volume, folder and name: nothing is replaced.
    const FSSpec dirSpec = SpecOf(dir_.path() / "x");
    // Nothing exists at "x"; its spec merely supplies the volume and parent folder for the calls
    // by name. Unlike FSpCreateFinderAliasFile, which replaced an older file above, this call
    // refuses a name in use, even when the alias there has the same target.
    EXPECT_EQ(HCreateFinderAliasFile(targetSpec.vRefNum, targetSpec.parID, targetSpec.name, dirSpec.vRefNum,
                                     dirSpec.parID, P("by name").data()),
              noErr);
    EXPECT_EQ(Link(dir_.path() / "by name"), target.string());
    EXPECT_EQ(HCreateFinderAliasFile(targetSpec.vRefNum, targetSpec.parID, targetSpec.name, dirSpec.vRefNum,
                                     dirSpec.parID, P("by name").data()),
              dupFNErr);
    const std::string longName = "an alias whose name is longer than thirty-one bytes";
    // The name has 51 bytes, more than the 31 of a classic file name, so this part runs just where
    // the long-name calls are available.
    if (HasHFSPlusAPIs()) {
        EXPECT_EQ(HCreateFinderAliasFile(targetSpec.vRefNum, targetSpec.parID, targetSpec.name, dirSpec.vRefNum,
                                         dirSpec.parID, P(longName).data()),
                  noErr);
        EXPECT_EQ(Link(dir_.path() / longName), target.string());
    }

    // Resolving by name follows the chain.
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    Str63 name;
    // isFolder starts with the opposite of the expected answer, so the check below shows that the
    // call really wrote it.
    Boolean isFolder = true, wasAliased = false;
    EXPECT_EQ(HResolveAliasFile(dirSpec.vRefNum, dirSpec.parID, P("alias of alias").data(), 0, &vRefNum, &dirID, name,
                                &isFolder, &wasAliased),
              noErr);
    EXPECT_EQ(vRefNum, targetSpec.vRefNum);
    EXPECT_EQ(dirID, int32_t{targetSpec.parID});
    EXPECT_EQ(Pascal(name), "target.mp3");
    EXPECT_FALSE(isFolder);
    EXPECT_TRUE(wasAliased);
    // A plain file resolves to itself without error, and wasAliased, still true from the call
    // before, must be reset. Results the caller does not want may be passed as null.
    EXPECT_EQ(HResolveAliasFile(dirSpec.vRefNum, dirSpec.parID, P("target.mp3").data(), 0, nullptr, nullptr, nullptr,
                                nullptr, &wasAliased),
              noErr);
    EXPECT_FALSE(wasAliased);
    // The link stays behind when its target is removed, and resolving it has to report the missing
    // file.
    fs::remove(target);
    EXPECT_EQ(HResolveAliasFile(dirSpec.vRefNum, dirSpec.parID, P("alias").data(), 0, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              fnfErr);
}

TEST_F(AliasTest, AliasRecordsResolveQuietlyAndNoticeADeletedTarget)
{
    const fs::path target = dir_.path() / "song.mp3";
    WriteFile(target, "audio");
    const FSRef targetRef = RefOf(target);
    AliasHandle alias = nullptr;
    EXPECT_EQ(FSNewAliasCompat(nullptr, &targetRef, nullptr), paramErr);
    ASSERT_EQ(FSNewAliasCompat(nullptr, &targetRef, &alias), noErr);
    FSSpec found{};
    // Starts as true so that the false expected below must come from the call.
    Boolean changed = true;
    ASSERT_EQ(ResolveAliasQuietly(nullptr, alias, &found, &changed), noErr);
    EXPECT_EQ(Pascal(found.name), "song.mp3");
    EXPECT_FALSE(changed);

    // The record outlives its file, and resolving it has to fail and not hand back the old
    // location.
    fs::remove(target);
    EXPECT_EQ(ResolveAliasQuietly(nullptr, alias, &found, &changed), fnfErr);

    // A new file at the same path is found, and the record follows it.
    WriteFile(target, "new audio");
    // The path is the same but the file is a new one. The first resolve reports the change and
    // brings the record up to date, so the second reports none.
    changed = false;
    ASSERT_EQ(ResolveAliasQuietly(nullptr, alias, &found, &changed), noErr);
    EXPECT_TRUE(changed);
    EXPECT_EQ(ResolveAliasQuietly(nullptr, alias, &found, &changed), noErr);
    EXPECT_FALSE(changed);
    // The caller owns the record and frees it here, before the same variable takes the next one.
    DisposeHandle(reinterpret_cast<Handle>(alias));

    const FSSpec spec = SpecOf(target);
    ASSERT_EQ(NewAlias(nullptr, &spec, &alias), noErr);
    EXPECT_EQ(ResolveAliasQuietly(&spec, alias, &found, nullptr), noErr);
    DisposeHandle(reinterpret_cast<Handle>(alias));
}

// ---------------------------------------------------------------------------------------
// Version resources

TEST_F(AliasTest, VersionResourcesRoundTripAndIDZeroTakesTheFirst)
{
    const fs::path path = dir_.path() / "versioned";
    WriteFile(path, "program");
    const FSSpec spec = SpecOf(path);
    const NumVersion five = MakeNumVersion(5, 1, 2, betaStage, 3);
    const NumVersion one = MakeNumVersion(1, 0, 0, finalStage, 0);
    // ID 5 is written before ID 1 on purpose: reading with ID 0 must give the first resource in
    // the file, not the one with the lowest ID.
    ASSERT_EQ(FSpSetVersion(&spec, 5, five, 2, P("5.1.2b3").data(), P("5.1.2b3, the fifth").data(), nullptr), noErr);
    ASSERT_EQ(FSpSetVersion(&spec, 1, one, 0, P("1.0").data(), nullptr, P("main").data()), noErr);

    NumVersion version = 0;
    int16_t region = -1;
    Str255 shortText, longText;
    ASSERT_EQ(FSpGetVersion(&spec, 0, &version, &region, shortText, longText), noErr);
    EXPECT_EQ(version, five) << "ID 0 reads the first 'vers' whatever its ID";
    EXPECT_EQ(region, 2);
    EXPECT_EQ(Pascal(shortText), "5.1.2b3");
    EXPECT_EQ(Pascal(longText), "5.1.2b3, the fifth");
    ASSERT_EQ(FSpGetVersion(&spec, 1, &version, nullptr, shortText, longText), noErr);
    EXPECT_EQ(version, one);
    // The long text was passed as null when ID 1 was written and reads back as an empty string. It
    // also replaces the text left in the buffer by the read before.
    EXPECT_EQ(Pascal(longText), "");
    EXPECT_EQ(FSpGetVersion(&spec, 9, &version, nullptr, nullptr, nullptr), resNotFound);
    int32_t size = 0;
    char record[600];
    EXPECT_EQ(FSpReadResourceData(&spec, FourCC("vers"), 1, record, sizeof record, &size), noErr);
    // The record has a fixed size whatever the length of its texts: 4 bytes of version, 2 of
    // region and two strings of 256 bytes each, 4 + 2 + 512 = 518.
    EXPECT_EQ(size, 518);

    // Without a spec, the current resource file.
    const int16_t ref = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(ref, -1);
    // FSpOpenResFile has made the file current, and the null spec reads from there. It must be
    // closed afterwards, as TearDown expects no open resource file.
    ASSERT_EQ(FSpGetVersion(nullptr, 1, &version, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(version, one);
    CloseResFile(ref);

    // A record too short for its strings.
    ASSERT_EQ(FSpWriteResourceData(&spec, FourCC("vers"), 7, nullptr,
                                   "\x01\x00\x80\x00\x00\x00\x09"
                                   "ab",
                                   9, 0),
              noErr);
    // The nine bytes hold 4 of version, 2 of region, a length byte of 9 and just two characters.
    // Trusting the length would read past the record, so the call reports an error. The literal is
    // split before "ab" because those letters would otherwise be read as part of the hex escape.
    EXPECT_EQ(FSpGetVersion(&spec, 7, &version, nullptr, shortText, nullptr), mapReadErr);
    EXPECT_EQ(FSpSetVersion(nullptr, 1, one, 0, nullptr, nullptr, nullptr), paramErr);
    EXPECT_NE(GetProcessVersion(nullptr, &version), noErr) << "the test program has no version resource";
}

// ---------------------------------------------------------------------------------------
// Files built from resources

namespace
{
// The counter is global because the hook is a plain function pointer that cannot carry state of
// its own; the test sets it to 0 before use.
int gGiveTime = 0;
void CountGiveTime(HParmBlkPtr, void*)
{
    ++gGiveTime;
}
} // namespace

TEST_F(AliasTest, FilesAreBuiltFromResourcesOfTheCurrentFile)
{
    const fs::path source = dir_.path() / "resources";
    WriteFile(source, "");
    const FSSpec sourceSpec = SpecOf(source);
    const std::string forkBytes = "resource fork bytes";
    ASSERT_EQ(FSpWriteResourceData(&sourceSpec, FourCC("RSRC"), 128, P("Built.txt").data(), forkBytes.data(),
                                   static_cast<int32_t>(forkBytes.size()), 0),
              noErr);
    ASSERT_EQ(FSpWriteResourceData(&sourceSpec, FourCC("DATA"), 129, P("Data only").data(), "payload", 7, 0), noErr);
    ASSERT_EQ(FSpWriteResourceData(&sourceSpec, FourCC("DATA"), 130, nullptr, "unnamed", 7, 0), noErr);
    // The build calls take no source file: they read from the current resource file, which this
    // open call sets.
    const int16_t ref = FSpOpenResFile(&sourceSpec, fsRdPerm);
    ASSERT_NE(ref, -1);

    const fs::path built = dir_.path() / "built";
    const FSSpec builtSpec = SpecOf(built);
    EXPECT_EQ(FSpBuildFileFromResources(FourCC("RSRC"), 999, 0, 0, 0, FourCC("TEXT"), FourCC("KRVN"), &builtSpec),
              resNotFound);
    EXPECT_FALSE(fs::exists(built)) << "nothing is made for a missing resource";

    gFSGiveTimeProc = CountGiveTime;
    gGiveTime = 0;
    // The first resource supplies the bytes of the new file's resource fork, the second those of
    // its data fork. Type and creator are set as well and read back below.
    ASSERT_EQ(FSpBuildFileFromResources(FourCC("RSRC"), 128, FourCC("DATA"), 129, 0, FourCC("TEXT"), FourCC("KRVN"),
                                        &builtSpec),
              noErr);
    EXPECT_GE(gGiveTime, 2) << "both forks are written through the give-time hook";
    gFSGiveTimeProc = nullptr;
    EXPECT_EQ(ReadFile(built), "payload");
    EXPECT_EQ(ResourceFork(built).value_or(""), forkBytes);
    OSType type = 0, creator = 0;
    const FSSpec builtNow = SpecOf(built);
    EXPECT_EQ(FSpGetTypeAndCreator(&builtNow, &type, &creator), noErr);
    EXPECT_EQ(type, FourCC("TEXT"));
    EXPECT_EQ(creator, FourCC("KRVN"));

    // In a special folder, under the resource's name.
    const fs::path support = dir_.path() / "data";
    struct Case {
        uint32_t options;
        ResType dataType;
        ResID dataID;
        OSErr expected;
        std::string content;
    };
    // The cases depend on their order, as each one meets the file left by the one before. The
    // first creates it; the second, without options, is refused and leaves "payload" in place; the
    // last two change the content by overwriting and by replacing.
    const Case cases[] = {
        {0, FourCC("DATA"), 129, noErr, "payload"},
        {0, FourCC("DATA"), 130, dupFNErr, "payload"},
        {kBuildFileOverwriteOption, FourCC("DATA"), 130, noErr, "unnamed"},
        {kBuildFileReplaceOption, FourCC("DATA"), 129, noErr, "payload"},
    };
    for (const Case& c : cases) {
        // No file name is given, so the name of the RSRC resource is used, "Built.txt". SetUp did
        // not make the data folder, so the first call also has to cope with a folder that may be
        // missing.
        EXPECT_EQ(BuildFileFromResourcesInSpecialFolder(FourCC("RSRC"), 128, c.dataType, c.dataID, c.options,
                                                        FourCC("TEXT"), FourCC("KRVN"), kOnSystemDisk,
                                                        kApplicationSupportFolderType, nullptr),
                  c.expected)
            << c.options;
        EXPECT_EQ(ReadFile(support / "Built.txt"), c.content) << c.options;
    }
    // Without an RSRC resource the name comes from the DATA resource.
    EXPECT_EQ(BuildFileFromResourcesInSpecialFolder(0, 0, FourCC("DATA"), 129, 0, 0, 0, kOnSystemDisk,
                                                    kApplicationSupportFolderType, nullptr),
              noErr);
    EXPECT_EQ(ReadFile(support / "Data only"), "payload");
    // Resource 130 has no name and none is passed, so there is nothing to call the file. The same
    // resource works further down, once a name is given.
    EXPECT_EQ(BuildFileFromResourcesInSpecialFolder(0, 0, FourCC("DATA"), 130, 0, 0, 0, kOnSystemDisk,
                                                    kApplicationSupportFolderType, nullptr),
              bdNamErr);
    EXPECT_EQ(BuildFileFromResourcesInSpecialFolder(0, 0, 0, 0, 0, 0, 0, kOnSystemDisk, kApplicationSupportFolderType,
                                                    nullptr),
              resNotFound);
    EXPECT_EQ(BuildFileFromResourcesInSpecialFolder(0, 0, FourCC("DATA"), 130, 0, 0, 0, kOnSystemDisk,
                                                    kApplicationSupportFolderType, P("Named here").data()),
              noErr);
    EXPECT_EQ(ReadFile(support / "Named here"), "unnamed");
    // Closed last, because the build calls above read from this file.
    CloseResFile(ref);
}
