/*
 * Drives the AEFinder calls with an FSSpec made by SpecOf and checks both the returned status and
 * what reached the outside world. Reveal and update talk to a fake file manager on a private
 * session bus, whose log is read back; open requests run a fake opener script that reports its
 * arguments through a pipe. The bus, file manager or script has to be in place before the call
 * under test.
 */
#include "utility/FinderEvents.h"
#include "utility/plat/Processes.h"

#include "support/Fixtures.h"
#include "support/SessionBus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using korvane::test::FakeBusService;
using korvane::test::NoSessionBus;
using korvane::test::PrivateSessionBus;
using korvane::test::ScopedEnv;
using korvane::test::TempDir;
namespace fs = std::filesystem;

namespace
{

// Builds the Pascal path, a length byte and then the characters, so "/tmp/f" becomes 6 and six
// bytes. One byte holds the length, so the path must fit in 255 bytes.
FSSpec SpecOf(const fs::path& path)
{
    std::string p = path.string();
    std::vector<unsigned char> name(p.size() + 1);
    name[0] = static_cast<unsigned char>(p.size());
    memcpy(name.data() + 1, p.data(), p.size());
    FSSpec spec = {};
    EXPECT_EQ(FSMakeFSSpec(0, 0, name.data(), &spec), noErr) << p;
    return spec;
}

void Touch(const fs::path& path)
{
    std::ofstream(path) << "x";
}

// The file URL of a path, escaped byte by byte (letters, digits, "-._~/" stay).
std::string FileURL(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Unsigned keeps bytes above 0x7F positive for the table index: 0xC3 gives kHex[12] and
    // kHex[3], "%C3".
    for (unsigned char c : path) {
        if (isalnum(c) || strchr("-._~/", c))
            url += static_cast<char>(c);
        else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

} // namespace

TEST(FinderEvents, RequestsThatAreNeverCarriedOut)
{
    OSStatus (*requests[])() = {AEFinderShutDown, AEFinderRestart, AEFinderSleep, AEFinderQuitAll};
    for (auto request : requests)
        EXPECT_EQ(request(), errAEEventNotHandled);
}

TEST(FinderEvents, NullItemsAreRefused)
{
    OSStatus (*requests[])(const FSSpec*) = {AEFinderUpdateItem, AEFinderOpenFSSpec, AEFinderOpenSelection,
                                             AEFinderRevealSelection};
    for (auto request : requests)
        EXPECT_EQ(request(nullptr), paramErr);
}

TEST(FinderEvents, RevealAsksTheFileManagerToShowTheItem)
{
    PrivateSessionBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "dbus-run-session is not available";
    TempDir dir;
    // A space and two-byte UTF-8 letters, so both sorts of escaping are exercised.
    fs::path file = dir / "a song \xC3\xA9t\xC3\xA9.mp3";
    Touch(file);
    fs::create_directory(dir / "folder");
    FSSpec fileSpec = SpecOf(file);
    FSSpec folderSpec = SpecOf(dir / "folder");

    // A bus, but no file manager on it.
    EXPECT_EQ(AEFinderRevealSelection(&fileSpec), procNotFound);

    // Made only after the check above, which needs the name to have no owner.
    FakeBusService fileManager(bus.address(), kFileManagerBusName, dir / "log");
    ASSERT_TRUE(fileManager.ok());
    EXPECT_EQ(AEFinderRevealSelection(&fileSpec), noErr);
    EXPECT_EQ(AEFinderRevealSelection(&folderSpec), noErr);
    std::vector<std::string> lines = fileManager.ShowItemsLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ShowItems\t\t" + FileURL(file.string()));
    // A folder's URL ends in a slash, which FileURL does not add.
    EXPECT_EQ(lines[1], "ShowItems\t\t" + FileURL((dir / "folder").string()) + "/");
    // Spelled out by hand, so an error shared with FileURL would still show.
    EXPECT_NE(lines[0].find("a%20song%20%C3%A9t%C3%A9.mp3"), std::string::npos);

    // A missing item is reported and nothing is sent.
    fs::remove(file);
    EXPECT_EQ(AEFinderRevealSelection(&fileSpec), fnfErr);
    EXPECT_EQ(fileManager.ShowItemsLines().size(), 2u);
}

TEST(FinderEvents, RevealWithoutSessionBus)
{
    NoSessionBus noBus;
    TempDir dir;
    Touch(dir / "f");
    // The file exists, so the status can come only from the bus.
    FSSpec spec = SpecOf(dir / "f");
    EXPECT_EQ(AEFinderRevealSelection(&spec), procNotFound);
}

TEST(FinderEvents, UpdateItemLooksUpTheFolderAndSendsNothing)
{
    PrivateSessionBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "dbus-run-session is not available";
    TempDir dir;
    FakeBusService fileManager(bus.address(), kFileManagerBusName, dir / "log");
    ASSERT_TRUE(fileManager.ok());
    fs::create_directory(dir / "sub");
    Touch(dir / "sub" / "f");
    FSSpec file = SpecOf(dir / "sub" / "f");
    FSSpec folder = SpecOf(dir / "sub");
    EXPECT_EQ(AEFinderUpdateItem(&file), noErr);
    EXPECT_EQ(AEFinderUpdateItem(&folder), noErr);
    // An item not yet made, in an existing folder, is fine too.
    FSSpec missing = file;
    // Shortens the Pascal name to "z" and keeps the parent, giving sub/z, which is never created.
    missing.name[0] = 1;
    missing.name[1] = 'z';
    EXPECT_EQ(AEFinderUpdateItem(&missing), noErr);
    // Its folder gone: the look-up fails.
    fs::remove_all(dir / "sub");
    EXPECT_NE(AEFinderUpdateItem(&file), noErr);
    EXPECT_TRUE(fileManager.LogLines().empty());
}

class FinderOpen : public ::testing::Test
{
  protected:
    // Puts a fake opener named `program` on PATH; it writes its arguments, one per line and
    // then "end", into a pipe the test reads.
    void InstallOpener(const std::string& program)
    {
        fs::create_directories(bin_);
        fs::path script = bin_ / program;
        // printf repeats its format for each argument, so "open" and "/x/f" give the lines open,
        // /x/f, end. One redirection around the group opens the pipe once.
        std::ofstream(script) << "#!/bin/sh\n{ printf '%s\\n' \"$@\" end; } > '" << fifo_.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    // Reads the opener's lines (30 seconds at most, so a broken run fails instead of hanging).
    std::vector<std::string> OpenerArguments()
    {
        // On Linux a pipe opened for both directions does not wait for a writer, and reads see no
        // end of file when the script closes; hence the "end" line.
        int fd = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
        std::vector<std::string> lines;
        if (fd < 0)
            return lines;
        std::string text;
        while (text.find("end\n") == std::string::npos) {
            struct pollfd p = {fd, POLLIN, 0};
            // 0 is a timeout and -1 an error; both return what has arrived so far.
            if (poll(&p, 1, 30000) <= 0)
                break;
            char buffer[512];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        if (!lines.empty() && lines.back() == "end")
            lines.pop_back();
        return lines;
    }

    // Without the pipe in place the script's redirection would create a plain file.
    void SetUp() override { ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0); }

    // Declared first, because bin_ and fifo_ are initialised from it.
    TempDir dir_;
    fs::path bin_ = dir_ / "bin";
    fs::path fifo_ = dir_ / "fifo";
};

TEST_F(FinderOpen, OpensWithXdgOpenElseGio)
{
    fs::path doc = dir_ / "-dash first.txt";
    Touch(doc);
    FSSpec spec = SpecOf(doc);

    {
        ScopedEnv path("PATH", bin_.c_str()); // an empty folder: no opener at all
        EXPECT_EQ(AEFinderOpenFSSpec(&spec), procNotFound);
    }

    InstallOpener("gio");
    {
        ScopedEnv path("PATH", bin_.c_str());
        // Asserted, since OpenerArguments would otherwise wait out its limit for a script that
        // never ran.
        ASSERT_EQ(AEFinderOpenFSSpec(&spec), noErr);
        EXPECT_EQ(OpenerArguments(), (std::vector<std::string>{"open", doc.string()}));
    }

    // gio stays installed, so a lone path without "open" shows that xdg-open is preferred.
    InstallOpener("xdg-open");
    {
        ScopedEnv path("PATH", bin_.c_str());
        ASSERT_EQ(AEFinderOpenSelection(&spec), noErr);
        EXPECT_EQ(OpenerArguments(), (std::vector<std::string>{doc.string()}));
    }

    fs::remove(doc);
    ScopedEnv path("PATH", bin_.c_str());
    EXPECT_EQ(AEFinderOpenFSSpec(&spec), fnfErr);
}
