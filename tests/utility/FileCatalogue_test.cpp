/*
 * Checks the catalogue calls against a real temporary folder: each test makes items with
 * std::filesystem or POSIX calls, acts through the catalogue and compares the result with what the
 * disk shows. Small helpers turn a path into a reference and a reference into its path, name,
 * FSSpec or node ID, and most tests are built from them. References are compared byte by byte,
 * which works because one item gives the same bytes each time. The mount table test points the
 * catalogue at a table of its own and must put the normal source back at its end.
 */
#include "utility/plat/Files.h"

#include "support/FileRefHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using korvane::test::P;
using korvane::test::Pascal;
using korvane::test::TempDir;

namespace
{

// Takes all 80 bytes by explicit length, so zero bytes inside do not cut the string short and two
// references can be compared with EXPECT_EQ.
std::string RefBytes(const FSRef& ref)
{
    return std::string(reinterpret_cast<const char*>(ref.hidden), 80);
}

// With a status pointer the caller judges the error; without one any error fails the test, though
// the function still returns and the test goes on.
FSRef RefOf(const fs::path& path, OSStatus* status = nullptr)
{
    FSRef ref{};
    const OSStatus err = FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr);
    if (status)
        *status = err;
    else
        EXPECT_EQ(err, noErr) << path;
    return ref;
}

// Gives an empty string on failure and does not fail the test itself. A caller that passes no
// status notices the error because the empty string differs from the path it expects.
std::string PathOf(const FSRef& ref, OSStatus* status = nullptr)
{
    uint8_t buf[4096];
    const OSStatus err = FSRefMakePath(&ref, buf, sizeof buf);
    if (status)
        *status = err;
    return err == noErr ? std::string(reinterpret_cast<char*>(buf)) : std::string();
}

// Writing to a file that exists truncates it in place, so it stays the same item and its
// references stay good. Only a rename over it makes another item.
void Touch(const fs::path& path, const std::string& content = "x")
{
    std::ofstream(path) << content;
}

// The length counts UTF-16 units, not characters or bytes: an emoji takes two. The string is built
// from that count and needs no terminator.
std::u16string NameOf(const FSRef& ref)
{
    HFSUniStr255 name{};
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr), noErr);
    return std::u16string(reinterpret_cast<const char16_t*>(name.unicode), name.length);
}

FSSpec SpecOf(const FSRef& ref)
{
    FSSpec spec{};
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
    return spec;
}

// The ID also serves as the folder ID in the classic calls, where it is cast to a signed 32-bit
// value.
uint32_t NodeIDOf(const FSRef& ref)
{
    FSCatalogInfo info{};
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    return info.nodeID;
}

// Finds out by trying, since support depends on the file system that holds the temporary folder.
// The probe file is removed again so that it does not turn up in listings or item counts.
bool UserXattrsWork(const fs::path& dir)
{
    const fs::path probe = dir / "xattr-probe";
    Touch(probe);
    const bool ok = setxattr(probe.c_str(), "user.korvane.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return ok;
}

} // namespace

TEST(FileCatalogue, ReferencesAreStableAndCheckIdentity)
{
    TempDir dir;
    Touch(dir / "song.mp3");
    fs::create_directory(dir / "real");
    Touch(dir / "real" / "inner.mp3");
    fs::create_directory_symlink(dir / "real", dir / "linkdir");
    fs::create_symlink(dir / "song.mp3", dir / "alias.mp3");

    const FSRef direct = RefOf(dir / "song.mp3");
    EXPECT_EQ(RefBytes(direct), RefBytes(RefOf(dir / "song.mp3")));
    // Bytes past the identity are zero, so equal items give equal bytes.
    for (int i = 44; i < 80; ++i)
        EXPECT_EQ(direct.hidden[i], 0);

    // A symbolic link is an item of its own until resolved.
    FSRef viaLink = RefOf(dir / "alias.mp3");
    EXPECT_NE(RefBytes(viaLink), RefBytes(direct));
    // Both flags start as the opposite of what is expected, so a call that leaves them unwritten
    // fails the checks below.
    Boolean isFolder = true, wasAliased = false;
    ASSERT_EQ(FSResolveAliasFileWithMountFlags(&viaLink, true, &isFolder, &wasAliased, kResolveAliasFileNoUI), noErr);
    EXPECT_TRUE(wasAliased);
    EXPECT_FALSE(isFolder);
    EXPECT_EQ(RefBytes(viaLink), RefBytes(direct));
    EXPECT_EQ(FSCompareFSRefs(&viaLink, &direct), noErr);

    // Links in the folders of a path are followed.
    EXPECT_EQ(RefBytes(RefOf(dir / "linkdir" / "inner.mp3")), RefBytes(RefOf(dir / "real" / "inner.mp3")));

    // Resolving something that is no link changes nothing.
    FSRef plain = direct;
    // wasAliased is still true from the link above, so the false expected next shows that the call
    // writes it for plain items too.
    ASSERT_EQ(FSResolveAliasFile(&plain, true, &isFolder, &wasAliased), noErr);
    EXPECT_FALSE(wasAliased);
    EXPECT_EQ(RefBytes(plain), RefBytes(direct));

    // A file replaced by writing a temporary and renaming it over is another item.
    Touch(dir / "song.tmp", "new");
    // The path is the same but now belongs to the temporary's inode. The old reference must report
    // a missing file and not silently lead to the new one.
    fs::rename(dir / "song.tmp", dir / "song.mp3");
    OSStatus status;
    PathOf(direct, &status);
    EXPECT_EQ(status, fnfErr);
    FSCatalogInfo info{};
    EXPECT_EQ(FSGetCatalogInfo(&direct, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr), fnfErr);
    EXPECT_NE(RefBytes(RefOf(dir / "song.mp3")), RefBytes(direct));

    // Deleted items are gone too; garbage is refused.
    const FSRef inner = RefOf(dir / "real" / "inner.mp3");
    // Nothing takes the removed file's place here, unlike the replaced song above; the status is
    // the same.
    fs::remove(dir / "real" / "inner.mp3");
    PathOf(inner, &status);
    EXPECT_EQ(status, fnfErr);
    // A reference of zeros names no item at all, which is told apart from a well-formed reference
    // whose item has gone.
    FSRef junk{};
    PathOf(junk, &status);
    EXPECT_EQ(status, errFSBadFSRef);
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>((dir / "missing").c_str()), &junk, nullptr), fnfErr);
    // A missing folder on the way gives the same status as a missing last item. FSMakeFSSpec
    // differs: it reports dirNFErr for the folder.
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>((dir / "missing" / "x").c_str()), &junk, nullptr), fnfErr);
}

// The folder an item was listed in is gone once nothing, or another item, is at its path; an item
// removed from a folder that stays leaves its folder there.
TEST(FileCatalogue, AListedItemsFolderIsGoneOnlyWhereItWentAway)
{
    struct Case {
        const char* what;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer.
        void (*change)(const fs::path& folder);
        bool gone;
    };
    const Case cases[] = {
        {"nothing changed", [](const fs::path&) {}, false},
        {"the file removed", [](const fs::path& folder) { fs::remove(folder / "song.mp3"); }, false},
        {"the folder removed", [](const fs::path& folder) { fs::remove_all(folder); }, true},
        {"another folder at its path",
         [](const fs::path& folder) {
             // The original folder and its song still exist under the .old name. The answer is
             // still "gone", because a different folder now stands where the song was listed.
             fs::rename(folder, folder.string() + ".old");
             fs::create_directory(folder);
         },
         true},
        {"a file at its path",
         [](const fs::path& folder) {
             fs::remove_all(folder);
             Touch(folder);
         },
         true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's description is also the folder's name, so descriptions must differ from each
        // other and be valid file names.
        const fs::path folder = dir / c.what;
        fs::create_directory(folder);
        Touch(folder / "song.mp3");
        // Taken before the change, since the reference has to carry what it knew about its folder
        // at listing time.
        const FSRef song = RefOf(folder / "song.mp3");
        c.change(folder);
        EXPECT_EQ(FSRefListedFolderIsGone(&song), c.gone);
    }
    // The root has no folder above it that could vanish, so the answer is no. An empty reference
    // and a null pointer also give no instead of an error.
    const FSRef top = RefOf("/");
    EXPECT_FALSE(FSRefListedFolderIsGone(&top));
    FSRef junk{};
    EXPECT_FALSE(FSRefListedFolderIsGone(&junk));
    EXPECT_FALSE(FSRefListedFolderIsGone(nullptr));
}

// One file is renamed and moved step by step while the reference taken at the start stays in use
// throughout. A rename within a file system keeps the inode, so the bytes of that reference need
// no update.
TEST(FileCatalogue, RenamesAndMovesKeepReferences)
{
    TempDir dir;
    Touch(dir / "a.mp3");
    fs::create_directory(dir / "sub");
    const FSRef file = RefOf(dir / "a.mp3");
    const FSRef sub = RefOf(dir / "sub");
    const uint32_t id = NodeIDOf(file);

    const std::u16string newName = u"b.mp3";
    FSRef renamed{};
    ASSERT_EQ(FSRenameUnicode(&file, static_cast<uint32_t>(newName.size()),
                              reinterpret_cast<const UniChar*>(newName.data()), 0xFFFF, &renamed),
              noErr);
    EXPECT_EQ(RefBytes(renamed), RefBytes(file));
    EXPECT_EQ(PathOf(file), (dir / "b.mp3").string());

    // Through the classic call as well.
    FSSpec spec = SpecOf(file);
    // The FSSpec holds the old name b.mp3, so after this call it no longer names the file; the
    // reference still does.
    ASSERT_EQ(FSpRename(&spec, P("c.mp3").data()), noErr);
    EXPECT_EQ(PathOf(file), (dir / "c.mp3").string());

    // Renamed by someone else in the same folder: found again by its inode.
    fs::rename(dir / "c.mp3", dir / "d.mp3");
    EXPECT_EQ(PathOf(file), (dir / "d.mp3").string());
    EXPECT_EQ(NodeIDOf(file), id);

    FSRef moved{};
    ASSERT_EQ(FSMoveObject(&file, &sub, &moved), noErr);
    // The original reference follows the move into another folder, and the parent ID read next
    // must be that of the new folder.
    EXPECT_EQ(PathOf(file), (dir / "sub" / "d.mp3").string());
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoParentDirID, &info, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(info.parentDirID, NodeIDOf(sub));

    // Clashes and impossible moves.
    Touch(dir / "e.mp3");
    const FSRef other = RefOf(dir / "e.mp3");
    const std::u16string taken = u"e.mp3";
    // Gives the file in sub the name that the other file has in the top folder, so that moving it
    // up has to clash. The length 5 counts the UTF-16 units of "e.mp3".
    EXPECT_EQ(FSRenameUnicode(&moved, 5, reinterpret_cast<const UniChar*>(taken.data()), 0, nullptr), noErr);
    const FSRef top = RefOf(dir.path());
    EXPECT_EQ(FSMoveObject(&moved, &top, nullptr), dupFNErr);
    // A plain POSIX rename would replace the file at the target, so this checks that the refused
    // move left the other item in place.
    EXPECT_EQ(PathOf(other), (dir / "e.mp3").string());
    fs::create_directory(dir / "sub" / "deeper");
    const FSRef deeper = RefOf(dir / "sub" / "deeper");
    // A folder cannot go into its own descendant, as that would cut the branch off from the tree.
    EXPECT_EQ(FSMoveObject(&sub, &deeper, nullptr), badMovErr);
    EXPECT_EQ(FSMoveObject(&sub, &other, nullptr), errFSNotAFolder);
}

// Takes each name through the whole circle: path, reference, Unicode name, FSSpec, parameter
// block, rename, delete and create. Every form must lead back to the same item, also when the name
// is too long for an FSSpec or cannot be expressed in its character set.
TEST(FileCatalogue, LongAndNonLatinNamesThroughEveryCall)
{
    TempDir dir;
    const FSRef folder = RefOf(dir.path());
    struct Case {
        const char* label;
        std::string posix;
    };
    const std::vector<Case> cases = {
        {"32 bytes", std::string(28, 'n') + ".mp3"},
        {"100 bytes", std::string(96, 'l') + ".mp3"},
        {"255 bytes", std::string(251, 'x') + ".mp3"},
        {"Greek and Japanese", "\xCE\xA4\xCF\x81\xCE\xB1\xCE\xB3\xCE\xBF\xCF\x8D\xCE\xB4\xCE\xB9 \xE6\x9B\xB2.flac"},
        {"Mac Roman accents", "Caf\xC3\xA9 cr\xC3\xA8me.mp3"},
        {"emoji", "\xF0\x9F\x8E\xB5 tune.ogg"},
        {"not UTF-8", "bad\xFF\xFE name.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Touch(dir / c.posix);
        const FSRef ref = RefOf(dir / c.posix);
        EXPECT_EQ(PathOf(ref), (dir / c.posix).string());

        // Unicode name out and back in.
        const std::u16string u = NameOf(ref);
        FSRef again{};
        ASSERT_EQ(FSMakeFSRefUnicode(&folder, static_cast<uint32_t>(u.size()),
                                     reinterpret_cast<const UniChar*>(u.data()), 0xFFFF, &again),
                  noErr);
        EXPECT_EQ(RefBytes(again), RefBytes(ref));

        // The FSSpec fits 63 bytes and leads back to the same item.
        const FSSpec spec = SpecOf(ref);
        EXPECT_LE(spec.name[0], 63);
        FSRef fromSpec{};
        ASSERT_EQ(FSpMakeFSRef(&spec, &fromSpec), noErr);
        EXPECT_EQ(RefBytes(fromSpec), RefBytes(ref));
        FSSpec made{};
        ASSERT_EQ(FSMakeFSSpec(spec.vRefNum, spec.parID, spec.name, &made), noErr);
        // Compares all bytes, including those after the name, so both calls must fill the unused
        // end of the name field alike.
        EXPECT_EQ(std::memcmp(&made, &spec, sizeof spec), 0);
        CInfoPBRec pb{};
        pb.hFileInfo.ioVRefNum = spec.vRefNum;
        pb.hFileInfo.ioDirID = spec.parID;
        Str255 name;
        // Copies the length byte and the characters, hence the + 1. The call gets its own buffer,
        // so the FSSpec cannot be changed through the name pointer.
        std::memcpy(name, spec.name, spec.name[0] + 1);
        pb.hFileInfo.ioNamePtr = name;
        ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
        // The field has two roles: going in it holds the parent folder's ID, coming out the ID of
        // the item itself.
        EXPECT_EQ(static_cast<uint32_t>(pb.hFileInfo.ioDirID), NodeIDOf(ref));

        // Rename away and back through the Unicode call.
        const std::u16string tmp = u"tmp-name";
        ASSERT_EQ(FSRenameUnicode(&ref, static_cast<uint32_t>(tmp.size()), reinterpret_cast<const UniChar*>(tmp.data()),
                                  0, nullptr),
                  noErr);
        // Renames back with the Unicode name read earlier. The existence check that follows then
        // proves that the exact original bytes are on disk again, not a lookalike.
        ASSERT_EQ(FSRenameUnicode(&ref, static_cast<uint32_t>(u.size()), reinterpret_cast<const UniChar*>(u.data()), 0,
                                  nullptr),
                  noErr);
        EXPECT_TRUE(fs::exists(dir / c.posix));
        // Clears the name, so that the create below has to make a new file from the Unicode form
        // alone.
        ASSERT_EQ(FSDeleteObject(&ref), noErr);

        // And create it anew under the same Unicode name.
        FSRef created{};
        FSSpec createdSpec{};
        ASSERT_EQ(FSCreateFileUnicode(&folder, static_cast<uint32_t>(u.size()),
                                      reinterpret_cast<const UniChar*>(u.data()), kFSCatInfoNone, nullptr, &created,
                                      &createdSpec),
                  noErr);
        EXPECT_TRUE(fs::exists(dir / c.posix));
        // The second create must refuse an existing name. It also shows that both output pointers
        // may be null.
        EXPECT_EQ(FSCreateFileUnicode(&folder, static_cast<uint32_t>(u.size()),
                                      reinterpret_cast<const UniChar*>(u.data()), kFSCatInfoNone, nullptr, nullptr,
                                      nullptr),
                  dupFNErr);
    }

    // Short Mac Roman names are kept as they are; long ones are mangled with the node ID.
    const FSRef cafe = RefOf(dir / "Caf\xC3\xA9 cr\xC3\xA8me.mp3");
    EXPECT_EQ(Pascal(SpecOf(cafe).name), "Caf\x8E cr\x8Fme.mp3");
    const FSRef longOne = RefOf(dir / (std::string(96, 'l') + ".mp3"));
    char idText[16];
    // The ID is written in upper-case hexadecimal without leading zeros: 0x1A2B would give
    // "#1A2B.mp3". At most that is 1 + 8 + 4 characters and a terminator, 14 in all, which fits
    // the buffer.
    std::snprintf(idText, sizeof idText, "#%X.mp3", NodeIDOf(longOne));
    const std::string mangled = Pascal(SpecOf(longOne).name);
    // The ID and the suffix are kept whole and the start of the name is cut to fit: with the 9
    // characters of "#1A2B.mp3", at most 22 letters l remain.
    EXPECT_LE(mangled.size(), 31u);
    EXPECT_EQ(mangled.substr(mangled.size() - std::strlen(idText)), idText);
    EXPECT_EQ(mangled.substr(0, 3), "lll");
}

// The separator of one form is an ordinary character in the other: POSIX splits paths at '/', the
// classic calls at ':'. Swapping the two keeps a name from being read as a path.
TEST(FileCatalogue, ColonAndSlashSwapBetweenForms)
{
    TempDir dir;
    Touch(dir / "a:b");
    const FSRef ref = RefOf(dir / "a:b");
    EXPECT_EQ(NameOf(ref), u"a/b");
    EXPECT_EQ(Pascal(SpecOf(ref).name), "a/b");

    const FSRef folder = RefOf(dir.path());
    const std::u16string name = u"x/y";
    FSRef made{};
    ASSERT_EQ(
        FSCreateFileUnicode(&folder, 3, reinterpret_cast<const UniChar*>(name.data()), 0, nullptr, &made, nullptr),
        noErr);
    EXPECT_TRUE(fs::exists(dir / "x:y"));

    // A ':' in the Unicode form would be a '/' on disk: no such name.
    const std::u16string bad = u"x:y";
    EXPECT_EQ(FSMakeFSRefUnicode(&folder, 3, reinterpret_cast<const UniChar*>(bad.data()), 0, &made), bdNamErr);
    // A length of zero counts as no name, whatever the pointer holds, and has a status of its own.
    EXPECT_EQ(FSMakeFSRefUnicode(&folder, 0, reinterpret_cast<const UniChar*>(bad.data()), 0, &made), errFSMissingName);
    const std::u16string dots = u"..";
    // On disk ".." means the parent folder, so it is refused as a bad name and not looked up.
    EXPECT_EQ(FSMakeFSRefUnicode(&folder, 2, reinterpret_cast<const UniChar*>(dots.data()), 0, &made), bdNamErr);
    // Look-ups are byte-exact.
    const std::u16string upper = u"A/B";
    // The only similar item is "a:b" on disk, shown as "a/b"; a look-up that ignored case would
    // find it.
    EXPECT_EQ(FSMakeFSRefUnicode(&folder, 3, reinterpret_cast<const UniChar*>(upper.data()), 0, &made), fnfErr);
}

TEST(FileCatalogue, FinderInformationLivesInExtendedAttribute)
{
    TempDir dir;
    if (!UserXattrsWork(dir.path()))
        GTEST_SKIP() << "the file system of " << dir.path() << " has no user extended attributes";
    const fs::path track = dir / "track";
    Touch(track);
    const FSRef ref = RefOf(track);

    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
    FileInfo fi;
    std::memcpy(&fi, info.finderInfo, sizeof fi);
    // With no attribute set the read still succeeds and gives a type of zero, so callers need no
    // special case.
    EXPECT_EQ(fi.fileType, 0u);

    // Written by another program in the big-endian on-disk layout.
    uint8_t raw[32] = {'M', 'P', 'G', '3', 'h', 'o', 'o', 'k', 0x41, 0x00};
    ASSERT_EQ(setxattr(track.c_str(), kFinderInfoXattrName, raw, 32, 0), 0);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
    std::memcpy(&fi, info.finderInfo, sizeof fi);
    // The values come back in host order, so a caller can compare them with four-character
    // constants on any machine.
    EXPECT_EQ(fi.fileType, 0x4D504733u); // 'MPG3'
    EXPECT_EQ(fi.fileCreator, 0x686F6F6Bu);
    EXPECT_EQ(fi.finderFlags, 0x4100);

    FSSpec spec = SpecOf(ref);
    FInfo finfo{};
    ASSERT_EQ(FSpGetFInfo(&spec, &finfo), noErr);
    EXPECT_EQ(finfo.fdType, 0x4D504733u);
    CInfoPBRec pb{};
    pb.hFileInfo.ioVRefNum = spec.vRefNum;
    pb.hFileInfo.ioDirID = spec.parID;
    pb.hFileInfo.ioNamePtr = spec.name;
    ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
    EXPECT_EQ(pb.hFileInfo.ioFlFndrInfo.fdType, 0x4D504733u);

    // Our writes go out big-endian and leave the extended half alone.
    raw[20] = 0x77;
    ASSERT_EQ(setxattr(track.c_str(), kFinderInfoXattrName, raw, 32, 0), 0);
    // The record still holds what FSpGetFInfo read above, so the creator 'hook' is written back
    // unchanged and the first eight bytes become "M4A hook".
    finfo.fdType = 0x4D344120; // 'M4A '
    finfo.fdFlags = kIsInvisible;
    ASSERT_EQ(FSpSetFInfo(&spec, &finfo), noErr);
    uint8_t back[32] = {};
    ASSERT_EQ(getxattr(track.c_str(), kFinderInfoXattrName, back, 32), 32);
    EXPECT_EQ(std::memcmp(back, "M4A hook", 8), 0);
    // The flags are replaced, not merged: the old 0x4100 becomes 0x4000, so the first flag byte
    // goes from 0x41 to 0x40.
    EXPECT_EQ(back[8], 0x40);
    EXPECT_EQ(back[9], 0x00);
    EXPECT_EQ(back[20], 0x77);

    // All zeros removes the attribute.
    FSCatalogInfo zero{};
    // Both halves have to be named. Byte 20 is still set in the extended half, so clearing the
    // first half alone would not leave all zeros.
    ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo, &zero), noErr);
    EXPECT_EQ(getxattr(track.c_str(), kFinderInfoXattrName, back, 32), -1);
    EXPECT_EQ(errno, ENODATA);

    // A malformed attribute reads as absent.
    ASSERT_EQ(setxattr(track.c_str(), kFinderInfoXattrName, "MPG3", 4, 0), 0);
    ASSERT_EQ(FSpGetFInfo(&spec, &finfo), noErr);
    EXPECT_EQ(finfo.fdType, 0u);

    // Folders have no FInfo through the file calls.
    fs::create_directory(dir / "folder");
    FSSpec folderSpec = SpecOf(RefOf(dir / "folder"));
    EXPECT_EQ(FSpGetFInfo(&folderSpec, &finfo), fnfErr);
}

TEST(FileCatalogue, VisibilityLockAndKinds)
{
    TempDir dir;
    Touch(dir / ".hidden");
    Touch(dir / "plain.mp3");
    fs::create_directory(dir / "folder");
    fs::create_symlink("plain.mp3", dir / "link");

    // Bits in set must all be present and bits in clear all absent; any other bit is left
    // unchecked.
    struct Case {
        const char* name;
        uint32_t set;
        uint32_t clear;
    };
    const Case cases[] = {
        {".hidden", kLSItemInfoIsInvisible | kLSItemInfoIsPlainFile, kLSItemInfoIsContainer},
        {"plain.mp3", kLSItemInfoIsPlainFile, kLSItemInfoIsInvisible | kLSItemInfoIsAliasFile},
        {"folder", kLSItemInfoIsContainer, kLSItemInfoIsPlainFile | kLSItemInfoIsInvisible | kLSItemInfoIsVolume},
        {"link", kLSItemInfoIsAliasFile | kLSItemInfoIsSymlink, kLSItemInfoIsContainer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FSRef ref = RefOf(dir / c.name);
        LSItemInfoRecord rec{};
        ASSERT_EQ(LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &rec), noErr);
        EXPECT_EQ(rec.flags & c.set, c.set);
        EXPECT_EQ(rec.flags & c.clear, 0u);
    }
    // A link reads as an alias file; catalogue reads do not follow it.
    const FSRef link = RefOf(dir / "link");
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&link, kFSCatInfoFinderInfo | kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr),
              noErr);
    FileInfo fi;
    std::memcpy(&fi, info.finderInfo, sizeof fi);
    EXPECT_EQ(fi.finderFlags & kIsAlias, kIsAlias);
    EXPECT_EQ(fi.fileType, 0x736C6E6Bu); // 'slnk'
    EXPECT_EQ(info.nodeFlags & kFSNodeIsDirectoryMask, 0);

    if (UserXattrsWork(dir.path())) {
        const FSRef plain = RefOf(dir / "plain.mp3");
        FSCatalogInfo set{};
        // Invisibility through the Finder flag, for a name without a leading dot. The 16 bytes
        // copied are the first half of the Finder information, the part the mask below names.
        FileInfo invisible{};
        invisible.finderFlags = kIsInvisible;
        std::memcpy(set.finderInfo, &invisible, 16);
        ASSERT_EQ(FSSetCatalogInfo(&plain, kFSCatInfoFinderInfo, &set), noErr);
        LSItemInfoRecord rec{};
        ASSERT_EQ(LSCopyItemInfoForRef(&plain, kLSRequestAllFlags, &rec), noErr);
        EXPECT_TRUE(rec.flags & kLSItemInfoIsInvisible);
    }

    // Locked means no write permission.
    FSSpec spec = SpecOf(RefOf(dir / "plain.mp3"));
    // All three write bits go, not just the owner's, as the check below requires.
    ASSERT_EQ(FSpSetFLock(&spec), noErr);
    EXPECT_EQ(fs::status(dir / "plain.mp3").permissions() & fs::perms::all &
                  (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
    CInfoPBRec pb{};
    pb.hFileInfo.ioVRefNum = spec.vRefNum;
    pb.hFileInfo.ioDirID = spec.parID;
    pb.hFileInfo.ioNamePtr = spec.name;
    ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
    EXPECT_EQ(pb.hFileInfo.ioFlAttrib & kioFlAttribLockedMask, kioFlAttribLockedMask);
    // POSIX would allow both calls, since deleting and renaming need write permission on the
    // folder and not on the file. The refusal therefore has to come from the calls looking at the
    // lock.
    EXPECT_EQ(FSpDelete(&spec), fLckdErr);
    EXPECT_EQ(FSpRename(&spec, P("other").data()), fLckdErr);
    // The same FSSpec is used again, so this also shows that the refused rename left the file
    // under its name.
    ASSERT_EQ(FSpRstFLock(&spec), noErr);
    EXPECT_EQ(FSpDelete(&spec), noErr);
    EXPECT_FALSE(fs::exists(dir / "plain.mp3"));
}

// A listing looks at its items a good number at a time; another listing read in between (a walk
// going into a folder) makes those looks stale, so that a change meanwhile is seen.
TEST(FileCatalogue, BulkListingLooksAheadAndLooksAgainAfterAnotherListing)
{
    TempDir dir;
    if (!UserXattrsWork(dir.path()))
        GTEST_SKIP() << "the file system of " << dir.path() << " has no user extended attributes";
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    // Writes a full 32-byte attribute, because a shorter one would be read as absent. Going round
    // the catalogue imitates a change made by another program.
    auto setType = [](const fs::path& file, const char type[4]) {
        uint8_t raw[32] = {};
        std::memcpy(raw, type, 4);
        return setxattr(file.c_str(), kFinderInfoXattrName, raw, 32, 0) == 0;
    };
    for (int i = 0; i < 40; ++i) {
        char name[16];
        // Two digits make the name order equal the number order, so the first batch of eight is
        // f00 to f07 and the changes below hit the items right after it.
        std::snprintf(name, sizeof name, "f%02d", i);
        Touch(dir / "a" / name);
        if (i % 5 == 0) {
            ASSERT_TRUE(setType(dir / "a" / name, "MPG3"));
        }
    }
    for (int i = 0; i < 10; ++i)
        Touch(dir / "b" / ("g" + std::to_string(i)));
    const FSRef a = RefOf(dir / "a"), b = RefOf(dir / "b");

    FSIterator inA = nullptr, inB = nullptr;
    ASSERT_EQ(FSOpenIterator(&a, kFSIterateFlat, &inA), noErr);
    ASSERT_EQ(FSOpenIterator(&b, kFSIterateFlat, &inB), noErr);
    // Appends what the call delivered before returning its status, so items that come with the end
    // status are kept. max must not exceed 16, the size of the arrays.
    auto next = [](FSIterator it, ItemCount max, std::vector<std::pair<std::string, uint32_t>>* out) {
        FSCatalogInfo infos[16];
        HFSUniStr255 names[16];
        ItemCount count = 0;
        const OSErr err = FSGetCatalogInfoBulk(it, max, &count, nullptr, kFSCatInfoFinderInfo, infos, nullptr,
                                               nullptr, names);
        for (ItemCount i = 0; i < count; ++i) {
            FileInfo fi;
            std::memcpy(&fi, infos[i].finderInfo, sizeof fi);
            out->emplace_back(std::string(names[i].unicode, names[i].unicode + names[i].length), fi.fileType);
        }
        return err;
    };
    std::vector<std::pair<std::string, uint32_t>> seen, other;
    ASSERT_EQ(next(inA, 8, &seen), noErr);
    // This read of another folder is what makes the look-ahead of the first listing stale. Without
    // it the test would not cover the case.
    ASSERT_EQ(next(inB, 8, &other), noErr);
    // Changed after a's first look and after b was read: a's next items are looked at again.
    fs::remove(dir / "a" / "f08");
    ASSERT_TRUE(setType(dir / "a" / "f09", "XXXX"));
    ASSERT_TRUE(setType(dir / "a" / "f10", "YYYY"));
    // The work is done in the condition: the final call still appends its items although its
    // status ends the loop.
    while (next(inA, 8, &seen) == noErr) {
    }
    EXPECT_EQ(FSCloseIterator(inA), noErr);
    EXPECT_EQ(FSCloseIterator(inB), noErr);

    // 40 files less the removed f08.
    ASSERT_EQ(seen.size(), 39u);
    for (const auto& [name, type] : seen) {
        const int i = std::stoi(name.substr(1));
        EXPECT_NE(i, 8) << "a removed item is not listed";
        // The order of the tests matters: 10 is a multiple of 5, so f10 would be expected to have
        // its first type if its own case did not come earlier. 0x58 is 'X' and 0x59 is 'Y'.
        const uint32_t expected = i == 9 ? 0x58585858u : i == 10 ? 0x59595959u : i % 5 == 0 ? 0x4D504733u : 0u;
        EXPECT_EQ(type, expected) << name;
    }
}

// Lists 100 items in batches and then one by one through the classic index. Both ways must give
// the same byte order, since index callers count on positions that match a listing.
TEST(FileCatalogue, BulkIterationInNameOrder)
{
    TempDir dir;
    std::vector<std::string> expected;
    for (int i = 99; i >= 0; --i) {
        char name[32];
        // Files are made from 99 down to 00 with mixed prefixes, so creation order differs from
        // name order. By bytes '.' comes before 'B' and 'B' before 'a', so an order that ignores
        // case would fail.
        std::snprintf(name, sizeof name, "%s%02d", i % 3 == 0 ? "B" : (i % 3 == 1 ? "a" : ".z"), i);
        Touch(dir / name);
        expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    const FSRef folder = RefOf(dir.path());

    FSIterator it = nullptr;
    ASSERT_EQ(FSOpenIterator(&folder, kFSIterateFlat, &it), noErr);
    std::vector<std::string> seen;
    std::vector<ItemCount> batches;
    OSErr err = noErr;
    while (err == noErr) {
        FSCatalogInfo infos[32];
        FSRef refs[32];
        HFSUniStr255 names[32];
        // Starts at a value the call cannot deliver for 32 places, so an unwritten count would
        // show in the batch sizes.
        ItemCount count = 99;
        err = FSGetCatalogInfoBulk(it, 32, &count, nullptr, kFSCatInfoNodeFlags | kFSCatInfoParentDirID, infos, refs,
                                   nullptr, names);
        batches.push_back(count);
        for (ItemCount i = 0; i < count; ++i) {
            seen.emplace_back(names[i].unicode, names[i].unicode + names[i].length);
            EXPECT_EQ(infos[i].parentDirID, NodeIDOf(folder));
            // Every reference must belong to the name in the same place of the other array.
            EXPECT_EQ(PathOf(refs[i]), (dir / seen.back()).string());
        }
    }
    EXPECT_EQ(err, errFSNoMoreItems);
    // 100 = 3 × 32 + 4. The last four items come with the end status, so there is no empty batch
    // after them.
    EXPECT_EQ(batches, (std::vector<ItemCount>{32, 32, 32, 4}));
    EXPECT_EQ(seen, expected);
    ItemCount count = 7;
    // Reading on after the end repeats the end status and sets the count to zero, so a loop that
    // trusts the count handles no item twice.
    EXPECT_EQ(FSGetCatalogInfoBulk(it, 32, &count, nullptr, 0, nullptr, nullptr, nullptr, nullptr), errFSNoMoreItems);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(FSCloseIterator(it), noErr);
    // A closed iterator is recognised and refused with a status, so the value must no longer be
    // known after the first close.
    EXPECT_EQ(FSCloseIterator(it), errFSIteratorNotFound);

    // The classic index look-up walks the same order.
    FSSpec folderSpec = SpecOf(folder);
    for (int index : {1, 50, 100}) {
        CInfoPBRec pb{};
        Str63 name{};
        pb.hFileInfo.ioVRefNum = folderSpec.vRefNum;
        pb.hFileInfo.ioDirID = static_cast<int32_t>(NodeIDOf(folder));
        // The index starts at 1 while the vector starts at 0, so index 50 is expected[49]. The
        // name buffer is filled by the call.
        pb.hFileInfo.ioFDirIndex = static_cast<int16_t>(index);
        pb.hFileInfo.ioNamePtr = name;
        ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
        EXPECT_EQ(Pascal(name), expected[index - 1]);
        EXPECT_EQ(static_cast<uint32_t>(pb.hFileInfo.ioFlParID), NodeIDOf(folder));
    }
    CInfoPBRec past{};
    past.hFileInfo.ioVRefNum = folderSpec.vRefNum;
    past.hFileInfo.ioDirID = static_cast<int32_t>(NodeIDOf(folder));
    past.hFileInfo.ioFDirIndex = 101;
    EXPECT_EQ(PBGetCatInfoSync(&past), fnfErr);
    // The index sees a deletion at once.
    fs::remove(dir / expected[0]);
    Str63 name{};
    // Only the index and the name are set anew. The folder ID is still the one from above, so this
    // relies on the failed call having left it alone.
    past.hFileInfo.ioFDirIndex = 1;
    past.hFileInfo.ioNamePtr = name;
    ASSERT_EQ(PBGetCatInfoSync(&past), noErr);
    // Index 1 now gives what was index 2: ".z02" was removed and ".z05" moves up.
    EXPECT_EQ(Pascal(name), expected[1]);

    // Index -1 is the folder itself, with its item count.
    CInfoPBRec self{};
    self.dirInfo.ioVRefNum = folderSpec.vRefNum;
    self.dirInfo.ioDrDirID = static_cast<int32_t>(NodeIDOf(folder));
    self.dirInfo.ioFDirIndex = -1;
    ASSERT_EQ(PBGetCatInfoSync(&self), noErr);
    EXPECT_EQ(self.dirInfo.ioFlAttrib & kioFlAttribDirMask, kioFlAttribDirMask);
    // 100 files less the one just removed.
    EXPECT_EQ(self.dirInfo.ioDrNmFls, 99);
    EXPECT_EQ(static_cast<uint32_t>(self.dirInfo.ioDrParID), static_cast<uint32_t>(folderSpec.parID));

    // Iterators want folders.
    const FSRef file = RefOf(dir / expected[5]);
    EXPECT_EQ(FSOpenIterator(&file, kFSIterateFlat, &it), errFSNotAFolder);
    EXPECT_EQ(FSOpenIterator(&folder, kFSIterateSubtree, &it), errFSIteratorNotSupported);
}

// Follows links one step at a time and as a chain, then does the same for alias records. A failed
// resolve must come back with an error in finite time and leave the caller's reference as it was.
TEST(FileCatalogue, LinkChainsLoopsAndAliasRecords)
{
    TempDir dir;
    Touch(dir / "target.mp3");
    fs::create_symlink("target.mp3", dir / "one");
    fs::create_symlink("one", dir / "two");
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    fs::create_symlink("self", dir / "self");
    fs::create_symlink("nowhere", dir / "dangling");
    // The link points to the folder that contains it. This is no loop: its target is a real
    // folder, so one step ends the chain.
    fs::create_directory_symlink(dir.path(), dir / "up");

    FSRef ref = RefOf(dir / "two");
    Boolean isFolder, wasAliased;
    // With false a single step is taken: "two" leads to "one", itself still a link. The next call
    // goes on from there to the end.
    ASSERT_EQ(FSResolveAliasFile(&ref, false, &isFolder, &wasAliased), noErr);
    EXPECT_EQ(PathOf(ref), (dir / "one").string());
    ASSERT_EQ(FSResolveAliasFile(&ref, true, &isFolder, &wasAliased), noErr);
    EXPECT_EQ(PathOf(ref), (dir / "target.mp3").string());

    // One loop passes through two links, the other is a link to itself. Which error comes is left
    // open; only the failure and the untouched reference are fixed.
    for (const char* name : {"loop-a", "self"}) {
        FSRef loop = RefOf(dir / name);
        const std::string before = RefBytes(loop);
        const OSErr err = FSResolveAliasFile(&loop, true, &isFolder, &wasAliased);
        EXPECT_NE(err, noErr) << name;
        EXPECT_EQ(RefBytes(loop), before);
    }
    FSRef dangling = RefOf(dir / "dangling");
    EXPECT_EQ(FSResolveAliasFile(&dangling, true, &isFolder, &wasAliased), fnfErr);

    FSRef up = RefOf(dir / "up");
    ASSERT_EQ(FSResolveAliasFile(&up, true, &isFolder, &wasAliased), noErr);
    EXPECT_TRUE(isFolder);
    EXPECT_EQ(RefBytes(up), RefBytes(RefOf(dir.path())));

    // A chain longer than the limit is refused.
    Touch(dir / "c0");
    // Each link points to the one before, so resolving the link with number n takes n steps to
    // reach the file c0.
    for (int i = 1; i <= kFSAliasChainLimit + 1; ++i)
        fs::create_symlink("c" + std::to_string(i - 1), dir / ("c" + std::to_string(i)));
    FSRef longChain = RefOf(dir / ("c" + std::to_string(kFSAliasChainLimit + 1)));
    // One step over the limit. The status is the plain errno value, which agrees with the table in
    // the errno test, where ELOOP has no code of its own.
    EXPECT_EQ(FSResolveAliasFile(&longChain, true, &isFolder, &wasAliased), ELOOP);
    FSRef shortEnough = RefOf(dir / ("c" + std::to_string(kFSAliasChainLimit)));
    // Exactly at the limit still works, which pins the boundary from both sides.
    EXPECT_EQ(FSResolveAliasFile(&shortEnough, true, &isFolder, &wasAliased), noErr);

    // Alias records: by reference first, by path when the item was replaced.
    const FSRef target = RefOf(dir / "target.mp3");
    AliasHandle alias = nullptr;
    ASSERT_EQ(FSNewAlias(nullptr, &target, &alias), noErr);
    FSRef found{};
    // Starts as true, so that the false expected below has to come from the call.
    Boolean changed = true;
    ASSERT_EQ(FSResolveAliasWithMountFlags(nullptr, alias, &found, &changed, kResolveAliasFileNoUI), noErr);
    EXPECT_FALSE(changed);
    EXPECT_EQ(RefBytes(found), RefBytes(target));
    fs::rename(dir / "target.mp3", dir / "renamed.mp3");
    // Nothing is at the recorded path now, so only the reference stored in the record can lead to
    // the renamed file.
    ASSERT_EQ(FSResolveAlias(nullptr, alias, &found, &changed), noErr);
    EXPECT_EQ(PathOf(found), (dir / "renamed.mp3").string());
    fs::remove(dir / "renamed.mp3");
    // Gone: whatever now stands at the recorded path is taken.
    Touch(dir / "target.mp3");
    ASSERT_EQ(FSResolveAlias(nullptr, alias, &found, &changed), noErr);
    // The flag tells the caller that the record no longer matches the item and that another one
    // was taken by path.
    EXPECT_TRUE(changed);
    EXPECT_EQ(PathOf(found), (dir / "target.mp3").string());
    fs::remove(dir / "target.mp3");
    EXPECT_EQ(FSResolveAlias(nullptr, alias, &found, &changed), fnfErr);
    // The record is a handle owned by the caller, so it has to be disposed of here; the calls that
    // resolve it do not release it.
    DisposeHandle(reinterpret_cast<Handle>(alias));

    // A record that is no alias of ours is refused, not read past its end.
    Handle junk = NewHandleClear(40);
    EXPECT_EQ(FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(junk), &found, &changed), paramErr);
    DisposeHandle(junk);
}

// Addresses items by volume number, folder ID and Pascal name, as classic callers do. A missing
// last item gives fnfErr together with a usable FSSpec, while a missing folder on the way gives
// dirNFErr and a missing volume nsvErr.
TEST(FileCatalogue, ClassicAddressesAndPaths)
{
    TempDir dir;
    fs::create_directory(dir / "Music");
    Touch(dir / "Music" / "Song.mp3");
    const FSRef music = RefOf(dir / "Music");
    const FSSpec musicSpec = SpecOf(music);
    // musicSpec names the folder from outside, through its parent's ID. This is the folder's own
    // ID, used to name items inside it.
    const int32_t musicID = static_cast<int32_t>(NodeIDOf(music));

    FSSpec spec{};
    ASSERT_EQ(FSMakeFSSpec(musicSpec.vRefNum, musicID, P("Song.mp3").data(), &spec), noErr);
    EXPECT_EQ(int32_t{spec.parID}, musicID);
    EXPECT_EQ(Pascal(spec.name), "Song.mp3");
    // Lookups are byte-exact.
    EXPECT_EQ(FSMakeFSSpec(musicSpec.vRefNum, musicID, P("song.MP3").data(), &spec), fnfErr);

    // A missing item in an existing folder still gives its FSSpec, which can make it.
    ASSERT_EQ(FSMakeFSSpec(musicSpec.vRefNum, musicID, P("New.mp3").data(), &spec), fnfErr);
    EXPECT_EQ(int32_t{spec.parID}, musicID);
    EXPECT_EQ(Pascal(spec.name), "New.mp3");
    // The creator comes before the type in this call; the read below checks that 'MPG3' arrived as
    // the type.
    ASSERT_EQ(FSpCreate(&spec, 0x686F6F6B, 0x4D504733, 0), noErr);
    EXPECT_TRUE(fs::exists(dir / "Music" / "New.mp3"));
    EXPECT_EQ(FSpCreate(&spec, 0, 0, 0), dupFNErr);
    FInfo fi{};
    if (UserXattrsWork(dir.path())) {
        ASSERT_EQ(FSpGetFInfo(&spec, &fi), noErr);
        EXPECT_EQ(fi.fdType, 0x4D504733u);
    }

    // Partial paths from a folder, and a folder addressed by itself.
    ASSERT_EQ(FSMakeFSSpec(musicSpec.vRefNum, musicSpec.parID, P(":Music:Song.mp3").data(), &spec), noErr);
    EXPECT_EQ(int32_t{spec.parID}, musicID);
    // The first colon marks a relative path and the second goes up one level: from Music to its
    // parent, then down into Music again. The colon at the end adds nothing to the name.
    ASSERT_EQ(FSMakeFSSpec(musicSpec.vRefNum, musicID, P("::Music:").data(), &spec), noErr);
    EXPECT_EQ(std::memcmp(&spec, &musicSpec, sizeof spec), 0);
    // A null name means the folder itself. The result is its outside address, not an FSSpec with
    // an empty name.
    ASSERT_EQ(FSMakeFSSpec(musicSpec.vRefNum, musicID, nullptr, &spec), noErr);
    EXPECT_EQ(std::memcmp(&spec, &musicSpec, sizeof spec), 0);
    EXPECT_EQ(FSMakeFSSpec(musicSpec.vRefNum, musicID, P(":Nope:Song.mp3").data(), &spec), dirNFErr);
    EXPECT_EQ(FSMakeFSSpec(musicSpec.vRefNum, 0x7FFFFFF0, P("Song.mp3").data(), &spec), dirNFErr);
    EXPECT_EQ(FSMakeFSSpec(-32000, musicID, P("Song.mp3").data(), &spec), nsvErr);

    // The volume: parent ID 1 and its name; a full path from it.
    HParamBlockRec vpb{};
    Str255 volName{};
    vpb.volumeParam.ioVRefNum = musicSpec.vRefNum;
    vpb.volumeParam.ioNamePtr = volName;
    ASSERT_EQ(PBHGetVInfoSync(&vpb), noErr);
    FSSpec volSpec{};
    ASSERT_EQ(FSMakeFSSpec(musicSpec.vRefNum, fsRtDirID, nullptr, &volSpec), noErr);
    EXPECT_EQ(int32_t{volSpec.parID}, static_cast<int32_t>(fsRtParID));
    EXPECT_EQ(Pascal(volSpec.name), Pascal(volName));
    FSRef volRef{};
    ASSERT_EQ(FSpMakeFSRef(&volSpec, &volRef), noErr);
    FSCatalogInfo info{};
    FSRef parentOfRoot;
    // Filled with a pattern first, because the root has no parent and the call must write zeros
    // there. A reference left untouched would keep the 0xAA bytes.
    std::memset(&parentOfRoot, 0xAA, sizeof parentOfRoot);
    ASSERT_EQ(
        FSGetCatalogInfo(&volRef, kFSCatInfoNodeID | kFSCatInfoParentDirID, &info, nullptr, nullptr, &parentOfRoot),
        noErr);
    EXPECT_EQ(info.nodeID, static_cast<uint32_t>(fsRtDirID));
    EXPECT_EQ(info.parentDirID, static_cast<uint32_t>(fsRtParID));
    EXPECT_EQ(RefBytes(parentOfRoot), std::string(80, '\0'));

    char mountPoint[4096];
    ASSERT_EQ(FSGetVolumeMountPoint(musicSpec.vRefNum, mountPoint, sizeof mountPoint), noErr);
    // The path below the mount point becomes a classic full path: on a volume named Root,
    // tmp/x/Music/Song.mp3 turns into "Root:tmp:x:Music:Song.mp3".
    const fs::path relative = fs::relative(dir / "Music" / "Song.mp3", mountPoint);
    std::string fullPath = Pascal(volName);
    for (const auto& part : relative)
        fullPath += ":" + part.string();
    // The length of a Pascal string is a single byte, so a longer path cannot be passed at all and
    // the check is left out.
    if (fullPath.size() <= 255) {
        ASSERT_EQ(FSMakeFSSpec(0, 0, P(fullPath).data(), &spec), noErr) << fullPath;
        EXPECT_EQ(int32_t{spec.parID}, musicID);
    }

    // With no volume and folder, a name beginning with '/' is a POSIX path.
    const std::string posixSong = (dir / "Music" / "Song.mp3").string();
    ASSERT_EQ(FSMakeFSSpec(0, 0, P(posixSong).data(), &spec), noErr);
    EXPECT_EQ(int32_t{spec.parID}, musicID);
    EXPECT_EQ(Pascal(spec.name), "Song.mp3");
    // The path is given in UTF-8, but the name in the FSSpec is Mac Roman: the two bytes C3 A9
    // become the single byte 8E.
    ASSERT_EQ(FSMakeFSSpec(0, 0, P((dir / "Music" / "Caf\xC3\xA9.mp3").string()).data(), &spec), fnfErr);
    EXPECT_EQ(int32_t{spec.parID}, musicID);
    EXPECT_EQ(Pascal(spec.name), "Caf\x8E.mp3");
    EXPECT_EQ(FSMakeFSSpec(0, 0, P((dir / "Nope" / "x").string()).data(), &spec), dirNFErr);

    // The POSIX path of an FSSpec, also of one still to be made.
    char path[4096];
    ASSERT_EQ(FSMakeFSSpec(musicSpec.vRefNum, musicID, P("Later.mp3").data(), &spec), fnfErr);
    // Here fnfErr is not a failure to give a path: the buffer is filled all the same, so a caller
    // can make the file with POSIX calls.
    EXPECT_EQ(FSpGetPOSIXPath(&spec, path, sizeof path), fnfErr);
    EXPECT_EQ(std::string(path), (dir / "Music" / "Later.mp3").string());
    EXPECT_EQ(FSpGetPOSIXPath(&spec, path, 5), pathTooLongErr);

    // Folders: create, count, delete only when empty.
    int32_t newID = 0;
    ASSERT_EQ(DirCreate(musicSpec.vRefNum, musicID, P("Album").data(), &newID), noErr);
    EXPECT_GE(newID, static_cast<int32_t>(kFSFirstNodeID));
    EXPECT_EQ(DirCreate(musicSpec.vRefNum, musicID, P("Album").data(), &newID), dupFNErr);
    // Uses the ID returned by DirCreate, which proves that it belongs to the new folder, and gives
    // the folder an item so that the delete below must refuse.
    ASSERT_EQ(HCreate(musicSpec.vRefNum, newID, P("t.mp3").data(), 0, 0), noErr);
    EXPECT_EQ(HDelete(musicSpec.vRefNum, musicID, P("Album").data()), fBsyErr);
    ASSERT_EQ(HDelete(musicSpec.vRefNum, newID, P("t.mp3").data()), noErr);
    ASSERT_EQ(HDelete(musicSpec.vRefNum, musicID, P("Album").data()), noErr);
    EXPECT_FALSE(fs::exists(dir / "Music" / "Album"));

    // Moves by classic address.
    ASSERT_EQ(DirCreate(musicSpec.vRefNum, musicID, P("Box").data(), &newID), noErr);
    // The destination is given by its folder ID alone; the null stands in place of a destination
    // name.
    ASSERT_EQ(CatMove(musicSpec.vRefNum, musicID, P("Song.mp3").data(), newID, nullptr), noErr);
    EXPECT_TRUE(fs::exists(dir / "Music" / "Box" / "Song.mp3"));
    EXPECT_EQ(CatMove(musicSpec.vRefNum, musicID, P("Gone.mp3").data(), newID, nullptr), fnfErr);
}

TEST(FileCatalogue, DatesRoundTrip)
{
    TempDir dir;
    Touch(dir / "f");
    const FSRef ref = RefOf(dir / "f");
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoAllDates, &info, nullptr, nullptr, nullptr), noErr);
    // 2001-09-09 01:46:40 UTC is 1000000000 Unix seconds.
    const uint64_t mac = 1000000000ull + 2082844800ull;
    // The fraction counts 1/65536 of a second: 0x8000 is one half, hence the 500000000 nanoseconds
    // expected below.
    info.contentModDate = {static_cast<uint16_t>(mac >> 32), static_cast<uint32_t>(mac), 0x8000};
    // Only the modification date is named in the mask, so the other dates read into info are not
    // written.
    ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoContentMod, &info), noErr);
    struct stat st {
    };
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_NEAR(st.st_mtim.tv_nsec, 500000000, 20);
    FSCatalogInfo back{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoContentMod, &back, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(back.contentModDate.lowSeconds, info.contentModDate.lowSeconds);
    EXPECT_EQ(back.contentModDate.fraction, 0x8000);

    // A classic record written back unchanged keeps the finer time stamp.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1200000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
    FSSpec spec = SpecOf(ref);
    CInfoPBRec pb{};
    pb.hFileInfo.ioVRefNum = spec.vRefNum;
    pb.hFileInfo.ioDirID = spec.parID;
    pb.hFileInfo.ioNamePtr = spec.name;
    ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
    // The read replaced this field with the file's own ID. It must hold the parent's ID again, or
    // the write would address the name in the wrong place.
    pb.hFileInfo.ioDirID = spec.parID;
    ASSERT_EQ(PBSetCatInfoSync(&pb), noErr);
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    // A changed one is written in whole seconds of local time.
    pb.hFileInfo.ioFlMdDat += 60;
    // The date now differs from the file's, so it is written: 1200000000 + 60. Classic dates have
    // no fraction, so only the seconds are compared.
    ASSERT_EQ(PBSetCatInfoSync(&pb), noErr);
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000060);

    // Dates read and written back after a change restore the exact time stamp.
    FSCatalogInfo kept{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoAllDates, &kept, nullptr, nullptr, nullptr), noErr);
    struct stat before {
    };
    ASSERT_EQ(stat((dir / "f").c_str(), &before), 0);
    // Rewrites the file in place, which moves its time stamp but keeps the inode, so ref still
    // names it.
    Touch(dir / "f", "changed");
    ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoAllDates, &kept), noErr);
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // Facts that cannot be set are refused as a whole.
    EXPECT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoNodeID, &info), errFSBadInfoBitmap);
}

TEST(FileCatalogue, FileURLs)
{
    TempDir dir;
    // A space, a two-byte UTF-8 letter and a percent sign, which become %20, %C3%A9 and %25. Were
    // the percent sign left bare, the URL could not be read back.
    const std::string name = "My Song \xC3\xA9%.mp3";
    Touch(dir / name);
    fs::create_directory(dir / "folder");
    const FSRef ref = RefOf(dir / name);
    char url[4096];
    ASSERT_EQ(FSRefMakeFileURL(&ref, url, sizeof url), noErr);
    const std::string text = url;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(text.rfind("file:///", 0), 0u);
    EXPECT_NE(text.find("My%20Song%20%C3%A9%25.mp3"), std::string::npos) << text;
    FSRef back{};
    Boolean isDir = true;
    ASSERT_EQ(FSFileURLMakeRef(url, &back, &isDir), noErr);
    EXPECT_FALSE(isDir);
    EXPECT_EQ(RefBytes(back), RefBytes(ref));

    const FSRef folder = RefOf(dir / "folder");
    ASSERT_EQ(FSRefMakeFileURL(&folder, url, sizeof url), noErr);
    // The slash at the end marks a folder, so a reader can tell from the URL alone. It must not
    // hinder the way back to a reference.
    EXPECT_EQ(std::string(url).back(), '/');
    ASSERT_EQ(FSFileURLMakeRef(url, &back, &isDir), noErr);
    EXPECT_TRUE(isDir);
    EXPECT_EQ(FSRefMakeFileURL(&folder, url, 10), pathTooLongErr);

    ASSERT_EQ(FSRefMakeFileURL(&ref, url, sizeof url), noErr);
    const std::string localhost = "file://localhost" + std::string(url + 7);
    EXPECT_EQ(FSFileURLMakeRef(localhost.c_str(), &back, nullptr), noErr);
    EXPECT_EQ(RefBytes(back), RefBytes(ref));
    // Unescaped blanks are taken as they are.
    Touch(dir / "a b");
    const std::string blank = "file://" + (dir / "a b").string();
    EXPECT_EQ(FSFileURLMakeRef(blank.c_str(), &back, nullptr), noErr);
    // In turn: no such item, another scheme, a foreign host, an escape that is not hexadecimal, an
    // escaped NUL, and no scheme at all. They share one status, so callers cannot tell them apart.
    for (const std::string& bad :
         {std::string("file://") + (dir / "missing").string(), std::string("http://example.com/x"),
          std::string("file://otherhost/tmp"), std::string("file:///tmp/%zz"), std::string("file:///tmp/a%00b"),
          std::string("relative/path")})
        EXPECT_EQ(FSFileURLMakeRef(bad.c_str(), &back, nullptr), kFSURLNoRefErr) << bad;
}

TEST(FileCatalogue, ErrnoToStatus)
{
    // The two mappings differ only for EACCES and EPERM, which give -5000 from catalogue calls and
    // -54 from fork calls. Codes with no counterpart, such as ELOOP and EMFILE, pass through as
    // they are.
    const struct {
        int err;
        OSStatus catalogue;
        OSStatus fork;
    } cases[] = {
        {0, noErr, noErr},        {ENOENT, -43, -43},    {ENOTDIR, -120, -120},    {EEXIST, -48, -48},
        {EACCES, -5000, -54},     {EPERM, -5000, -54},   {EROFS, -44, -44},        {ENOSPC, -34, -34},
        {EDQUOT, -34, -34},       {ENOTEMPTY, -47, -47}, {EBUSY, -47, -47},        {EXDEV, -1303, -1303},
        {ENAMETOOLONG, -37, -37}, {EIO, -36, -36},       {ENOMEM, -108, -108},     {EINVAL, -50, -50},
        {ENOTSUP, -1426, -1426},  {ELOOP, ELOOP, ELOOP}, {EMFILE, EMFILE, EMFILE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FSStatusFromErrno(c.err), c.catalogue) << c.err;
        EXPECT_EQ(FSForkStatusFromErrno(c.err), c.fork) << c.err;
    }
}

TEST(FileCatalogue, PermissionRefusalIsAccessDenied)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: permissions are not enforced";
    TempDir dir;
    fs::create_directory(dir / "closed");
    Touch(dir / "closed" / "f");
    // The reference is taken while the folder is open; the permissions are removed only
    // afterwards, so the refusal comes from opening the iterator.
    const FSRef closed = RefOf(dir / "closed");
    fs::permissions(dir / "closed", fs::perms::none);
    FSIterator it = nullptr;
    EXPECT_EQ(FSOpenIterator(&closed, kFSIterateFlat, &it), afpAccessDenied);
    FSRef ref{};
    // Without search permission it cannot be known whether the file exists. The status must
    // therefore be the refusal, not fnfErr as for a missing item.
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>((dir / "closed" / "f").c_str()), &ref, nullptr),
              afpAccessDenied);
    // Gives the permissions back so that the folder's content can be reached and removed again.
    fs::permissions(dir / "closed", fs::perms::owner_all);
}

// Feeds a mount table from a file in the mountinfo format, so the volumes do not depend on the
// machine. The table is rewritten twice during the test, and each change must be noticed by the
// next call.
TEST(FileCatalogue, VolumesFromInjectedMountTable)
{
    TempDir dir;
    fs::create_directories(dir / "mnt" / "share");
    fs::create_directories(dir / "mnt" / "disk");
    fs::create_directories(dir / "mnt" / "later");
    fs::create_directories(dir / "labels");
    Touch(dir / "fake-sdz1");
    // The doubled backslash puts a literal \x20 into the link's name, the way udev writes a space
    // in a label. The volume must appear as "Mixes Disk".
    fs::create_symlink(dir / "fake-sdz1", dir / "labels" / "Mixes\\x20Disk");
    Touch(dir / "mnt" / "share" / "song.mp3");

    const auto esc = [](const fs::path& p) {
        std::string s;
        for (char c : p.string())
            s += c == ' ' ? std::string("\\040") : std::string(1, c);
        return s;
    };
    const fs::path table = dir / "mountinfo";
    // The /proc entry and the line that is no mount must not become volumes. The share stands
    // before the root in the file, yet the root has to come out as the first volume.
    const auto writeTable = [&](bool withShare, bool withLater) {
        std::ofstream out(table);
        out << "22 28 0:21 / /proc rw,relatime - proc proc rw\n";
        if (withShare)
            out << "40 28 0:50 / " << esc(dir / "mnt" / "share") << " rw,relatime - nfs4 server:/export rw,vers=4.2\n";
        out << "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
        out << "41 28 8:33 / " << esc(dir / "mnt" / "disk") << " ro,relatime - ext4 " << (dir / "fake-sdz1").string()
            << " ro\n";
        out << "this line is not a mount\n";
        if (withLater)
            out << "42 28 0:60 / " << esc(dir / "mnt" / "later") << " rw - tmpfs tmpfs rw\n";
    };
    writeTable(true, false);
    FSCatalogSetMountTableSourceForTesting(table.c_str(), (dir / "labels").c_str());

    struct Expect {
        FSVolumeRefNum ref;
        std::string name;
        bool locked;
        bool network;
        std::string device;
    };
    // Three sources of a name: the root has a fixed one, the share takes the last part of its
    // mount point and the disk takes its label. The device loses its /dev/ prefix; other sources
    // stay as written.
    const std::vector<Expect> expected = {
        {-1, "Root", false, false, "vda"},
        {-2, "share", false, true, "server:/export"},
        {-3, "Mixes Disk", true, false, (dir / "fake-sdz1").string()},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        HParamBlockRec pb{};
        Str255 name{};
        // Volume indexes start at 1, so the first entry is asked for as 1.
        pb.volumeParam.ioVolIndex = static_cast<int16_t>(i + 1);
        pb.volumeParam.ioNamePtr = name;
        ASSERT_EQ(PBHGetVInfoSync(&pb), noErr);
        EXPECT_EQ(pb.volumeParam.ioVRefNum, expected[i].ref);
        EXPECT_EQ(Pascal(name), expected[i].name);
        // The disk is mounted ro in the table, which must show as a hardware lock both here and in
        // the FSGetVolumeInfo flags below.
        EXPECT_EQ((pb.volumeParam.ioVAtrb & kHFSVolumeHardwareLockMask) != 0, expected[i].locked);

        GetVolParmsInfoBuffer parms{};
        HParamBlockRec ppb{};
        ppb.ioParam.ioVRefNum = expected[i].ref;
        ppb.ioParam.ioBuffer = reinterpret_cast<char*>(&parms);
        ppb.ioParam.ioReqCount = sizeof parms;
        ASSERT_EQ(PBHGetVolParmsSync(&ppb), noErr);
        EXPECT_EQ(ppb.ioParam.ioActCount, static_cast<int32_t>(sizeof parms));
        EXPECT_EQ(parms.vMVersion, 4);
        // Only whether the address is zero matters: a non-zero one marks a network volume, here
        // the nfs4 mount.
        EXPECT_EQ(parms.vMServerAdr != 0, expected[i].network);
        EXPECT_EQ(std::string(static_cast<const char*>(parms.vMDeviceID)), expected[i].device);

        HFSUniStr255 uname{};
        FSVolumeRefNum actual = 0;
        FSVolumeInfo vinfo{};
        FSRef root{};
        ASSERT_EQ(
            FSGetVolumeInfo(0, static_cast<ItemCount>(i + 1), &actual, kFSVolInfoGettableInfo, &vinfo, &uname, &root),
            noErr);
        EXPECT_EQ(actual, expected[i].ref);
        EXPECT_EQ(std::string(uname.unicode, uname.unicode + uname.length), expected[i].name);
        EXPECT_EQ((vinfo.flags & kFSVolFlagHardwareLockedMask) != 0, expected[i].locked);
        // The root of every volume has the same fixed ID, whatever inode its mount point has.
        EXPECT_EQ(NodeIDOf(root), static_cast<uint32_t>(fsRtDirID));
    }
    // A network volume's mount record names its server and volume.
    {
        // The record is fetched in two steps: the first call writes only its size, the second
        // fills a buffer of that size.
        int16_t size = 0;
        HParamBlockRec mpb{};
        mpb.ioParam.ioVRefNum = -2;
        mpb.ioParam.ioBuffer = reinterpret_cast<char*>(&size);
        ASSERT_EQ(PBGetVolMountInfoSize(&mpb), noErr);
        std::vector<char> rec(static_cast<size_t>(size));
        mpb.ioParam.ioBuffer = rec.data();
        ASSERT_EQ(PBGetVolMountInfo(&mpb), noErr);
        uint16_t length, zone, server, volume;
        uint32_t media;
        // The fields are copied out one by one, since the byte buffer promises no alignment for
        // wider types. The zone, server and volume fields hold offsets from the start of the
        // record.
        std::memcpy(&length, &rec[0], 2);
        std::memcpy(&media, &rec[2], 4);
        std::memcpy(&zone, &rec[12], 2);
        std::memcpy(&server, &rec[14], 2);
        std::memcpy(&volume, &rec[16], 2);
        EXPECT_EQ(length, static_cast<uint16_t>(size));
        EXPECT_EQ(media, 0x6166706Du);
        EXPECT_EQ(zone, 0);
        // The offsets come from the record itself, so they are checked against its size before a
        // string is read through them.
        ASSERT_LT(server, rec.size());
        ASSERT_LT(volume, rec.size());
        // The server is the part of "server:/export" before the colon. The volume is named
        // "share", as the catalogue shows it, not after the exported path.
        EXPECT_EQ(Pascal(reinterpret_cast<unsigned char*>(&rec[server])), "server");
        EXPECT_EQ(Pascal(reinterpret_cast<unsigned char*>(&rec[volume])), "share");
        // The disk is a local volume, so there is no server to describe and the request is
        // refused.
        mpb.ioParam.ioVRefNum = -3;
        EXPECT_EQ(PBGetVolMountInfoSize(&mpb), errFSOperationNotSupported);
    }
    HParamBlockRec past{};
    past.volumeParam.ioVolIndex = 4;
    EXPECT_EQ(PBHGetVInfoSync(&past), nsvErr);

    // By name, with or without the colon.
    HParamBlockRec byName{};
    Str255 wanted;
    // "mixes disk:" has 11 characters, so 12 bytes are copied with the length byte. Volume names
    // match without regard to case, unlike file names.
    std::memcpy(wanted, P("mixes disk:").data(), 12);
    // An index of -1 asks for the volume by the name in the buffer.
    byName.volumeParam.ioVolIndex = -1;
    byName.volumeParam.ioNamePtr = wanted;
    ASSERT_EQ(PBHGetVInfoSync(&byName), noErr);
    EXPECT_EQ(byName.volumeParam.ioVRefNum, -3);

    // Items below a mount point belong to that volume; its root is folder 2.
    const FSRef song = RefOf(dir / "mnt" / "share" / "song.mp3");
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&song, kFSCatInfoVolume | kFSCatInfoParentDirID | kFSCatInfoNodeID, &info, nullptr,
                               nullptr, nullptr),
              noErr);
    EXPECT_EQ(info.volume, -2);
    // The song lies directly in the mount point, so its parent is the volume's root, not the mnt
    // folder above it on the other volume.
    EXPECT_EQ(info.parentDirID, static_cast<uint32_t>(fsRtDirID));
    EXPECT_GE(info.nodeID, static_cast<uint32_t>(kFSFirstNodeID));
    FSSpec spec = SpecOf(song);
    EXPECT_EQ(spec.vRefNum, -2);
    FSSpec full{};
    // With no volume and no folder given, the part before the colon is taken as a volume name. The
    // result must equal the FSSpec read from the reference.
    ASSERT_EQ(FSMakeFSSpec(0, 0, P("share:song.mp3").data(), &full), noErr);
    EXPECT_EQ(std::memcmp(&full, &spec, sizeof spec), 0);

    // Reference numbers are never handed out again.
    writeTable(false, true);
    HParamBlockRec pb{};
    // The share is gone and a new mount has come, so there are three volumes again. The third is
    // the new one with -4; the free number -2 is not given to it.
    pb.volumeParam.ioVolIndex = 3;
    ASSERT_EQ(PBHGetVInfoSync(&pb), noErr);
    EXPECT_EQ(pb.volumeParam.ioVRefNum, -4);
    pb = {};
    // The old number now leads nowhere, so a caller who kept it gets an error and not some other
    // volume.
    pb.volumeParam.ioVRefNum = -2;
    EXPECT_EQ(PBHGetVInfoSync(&pb), nsvErr);
    writeTable(true, true);
    pb = {};
    pb.volumeParam.ioVolIndex = 2;
    ASSERT_EQ(PBHGetVInfoSync(&pb), noErr);
    // A mount that comes back gets its former number, so an FSSpec saved before it went away is
    // good again.
    EXPECT_EQ(pb.volumeParam.ioVRefNum, -2);

    // The source applies to the whole process, so tests that run later would otherwise read a
    // table from this test's folder.
    FSCatalogSetMountTableSourceForTesting(nullptr, nullptr);
}
