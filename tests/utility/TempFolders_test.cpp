// The test programs' temporary folders: a tree is removed by its names' bytes without following a
// link out of it, and a program's private folder is gone however the program ends.
#include "support/Fixtures.h"
#include "support/TempFolders.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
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

        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string variable = std::string("KORVANE_TEST_TEMP_CHILD=") + end;
        std::vector<char*> environment;
        for (char** e = environ; *e; ++e)
            environment.push_back(*e);
        environment.push_back(const_cast<char*>(variable.c_str()));
        environment.push_back(nullptr);
        char program[] = "/proc/self/exe";
        char* arguments[] = {program, nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, program, &actions, nullptr, arguments, environment.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string printed;
        char buffer[4096];
        for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
            printed.append(buffer, size_t(got));
        close(out[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_FALSE(printed.empty());
        const std::string childFolder = printed.substr(0, printed.find('\n'));
        if (std::string(end) == "fork") {
            EXPECT_EQ(printed.substr(childFolder.size() + 1), "kept\n");
        }
        ASSERT_EQ(childFolder.rfind(ProgramTempFolder() + "/", 0), 0U) << childFolder;
        const std::string name = childFolder.substr(ProgramTempFolder().size() + 1);

        bool removed = false;
        while (!removed) {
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
