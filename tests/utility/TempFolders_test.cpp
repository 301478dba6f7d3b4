// The test programs' temporary folders: a tree is removed by its names' bytes without following a
// link out of it, and a program's private folder is gone however the program ends.
#include "support/Fixtures.h"
#include "support/TempFolders.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

extern char** environ;

using namespace korvane::test;

namespace
{

// This program run again by the case below, before any test (KORVANE_TEST_TEMP_CHILD names how it
// ends): it fills its private folder with names that are not UTF-8, prints the folder, and ends
// without exit(). With "fork" it first forks a process that calls exit(), and prints after the
// folder whether the folder outlived that process.
[[maybe_unused]] const bool kRunAsChild = [] {
    const char* end = std::getenv("KORVANE_TEST_TEMP_CHILD");
    if (!end)
        return false;
    const std::string folder = ProgramTempFolder();
    mkdir((folder + "/d\xe9").c_str(), 0700);
    std::ofstream(folder + "/d\xe9/f\xe9") << "song";
    mkfifo((folder + "/pipe\xe9").c_str(), 0600);
    std::string printed = folder + "\n";
    if (std::string(end) == "fork") {
        fflush(nullptr);
        const pid_t forked = fork();
        if (forked == 0)
            exit(0);
        waitpid(forked, nullptr, 0);
        struct stat st;
        printed += stat(folder.c_str(), &st) == 0 ? "kept\n" : "removed\n";
    }
    if (write(STDOUT_FILENO, printed.data(), printed.size()) != ssize_t(printed.size()))
        _exit(1);
    if (std::string(end) == "kill")
        raise(SIGKILL);
    _exit(0);
}();

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ChildRun {
    int status = -1;
    std::string out, err;
};

// Runs this program again with `variables` set over its environment ("NAME=value"), in `folder`
// when one is given; how it ended and what it printed, once it is gone (its output goes to files,
// which no process it leaves behind keeps the reading of open).
ChildRun RunThisProgram(const std::vector<std::string>& variables, const char* folder = nullptr)
{
    TempDir outputs;
    const std::string out = (outputs / "out").string(), err = (outputs / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (folder)
        posix_spawn_file_actions_addchdir_np(&actions, folder);
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& variable : variables)
            replaced = replaced || strncmp(*e, variable.c_str(), variable.find('=') + 1) == 0;
        if (!replaced)
            environment.push_back(*e);
    }
    for (const std::string& variable : variables)
        environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run;
    if (spawned != 0 || waitpid(child, &run.status, 0) != child)
        return {};
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

// Every entry below `folder` with its kind and bytes.
std::map<std::string, std::string> Listing(const fs::path& folder)
{
    std::map<std::string, std::string> listing;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        listing[fs::relative(entry.path(), folder).string()] =
            entry.is_directory() ? std::string("folder") : "file " + ReadFile(entry.path());
    return listing;
}

} // namespace

TEST(TempFolders, RemoveTreeRemovesEveryNameByItsBytesAndNoLinkedFile)
{
    TempDir outside;
    WriteFile(outside / "kept", "kept");
    fs::create_directory(outside / "folder");
    WriteFile(outside / "folder" / "kept", "kept too");

    TempDir base;
    const std::string tree = (base / "tree").string();
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/d\xe9").c_str(), 0700), 0);
    WriteFile(tree + "/d\xe9/f\xe9", "x");
    WriteFile(tree + "/f\xff", "x");
    ASSERT_EQ(mkfifo((tree + "/pipe\xe9").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((tree + "/read-only").c_str(), 0700), 0);
    WriteFile(tree + "/read-only/f", "x");
    ASSERT_EQ(chmod((tree + "/read-only").c_str(), 0500), 0);
    ASSERT_EQ(mkdir((tree + "/closed").c_str(), 0700), 0);
    WriteFile(tree + "/closed/f", "x");
    ASSERT_EQ(chmod((tree + "/closed").c_str(), 0), 0);
    ASSERT_EQ(symlink((outside / "kept").c_str(), (tree + "/link").c_str()), 0);
    ASSERT_EQ(symlink((outside / "folder").c_str(), (tree + "/folder link").c_str()), 0);

    EXPECT_TRUE(RemoveTree(tree));
    struct stat st;
    EXPECT_NE(lstat(tree.c_str(), &st), 0);
    EXPECT_TRUE(fs::is_empty(base.path()));
    EXPECT_EQ(ReadFile(outside / "kept"), "kept");
    EXPECT_EQ(ReadFile(outside / "folder" / "kept"), "kept too");
    EXPECT_TRUE(RemoveTree(tree)) << "a missing tree is nothing left";
}

// A program's folder lies in TMPDIR and is TMPDIR; a program that ends by _exit or by a signal has
// its folder removed once it is gone (the case waits for the removal, seen by inotify); a process
// forked from it that calls exit() leaves the folder to it.
TEST(TempFolders, ProgramFolderIsRemovedHoweverTheProgramEnds)
{
    EXPECT_EQ(std::string(std::getenv("TMPDIR")), ProgramTempFolder());
    for (const char* end : {"_exit", "kill", "fork"}) {
        SCOPED_TRACE(end);
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, ProgramTempFolder().c_str(), IN_DELETE), 0);

        const ChildRun run = RunThisProgram({std::string("KORVANE_TEST_TEMP_CHILD=") + end});
        ASSERT_NE(run.status, -1) << "not started";
        const std::string& printed = run.out;
        ASSERT_FALSE(printed.empty());
        const std::string childFolder = printed.substr(0, printed.find('\n'));
        if (std::string(end) == "fork") {
            EXPECT_EQ(printed.substr(childFolder.size() + 1), "kept\n");
        }
        ASSERT_EQ(childFolder.rfind(ProgramTempFolder() + "/", 0), 0U) << childFolder;
        const std::string name = childFolder.substr(ProgramTempFolder().size() + 1);

        bool removed = false;
        while (!removed) {
            // A net against a hang, not a measure: the removal comes at once.
            pollfd ready{watch, POLLIN, 0};
            ASSERT_EQ(poll(&ready, 1, 60'000), 1) << "the folder was not removed in a minute";
            alignas(inotify_event) char events[4096];
            const ssize_t got = read(watch, events, sizeof events);
            ASSERT_GT(got, 0);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                removed = removed || (event->len && name == event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        close(watch);
        struct stat st;
        EXPECT_NE(lstat(childFolder.c_str(), &st), 0);
    }
}

// A program that cannot make its private folder (TMPDIR names a missing folder) stops before any
// test, with a line, and leaves the folder it was started in as it was.
TEST(TempFolders, ProgramThatCannotMakeItsFolderStopsBeforeAnyTest)
{
    TempDir started;
    fs::create_directory(started / "music");
    WriteFile(started / "music" / "keep.txt", "kept");
    const auto before = Listing(started.path());
    const fs::path missing = started / "missing";

    const ChildRun run = RunThisProgram({"TMPDIR=" + missing.string()}, started.path().c_str());
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_NE(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.out, "") << "no test runs";
    EXPECT_NE(run.err.find(missing.string()), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(Listing(started.path()), before);
}
