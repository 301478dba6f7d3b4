// Whole programs run and timed as processes by the benchmarks: one run (wall and CPU time, the
// child's I/O counters, its standard output), the median of several, and the sample folder's copy
// they work on.
#pragma once

#include "bench/BenchSupport.h"

#include <cerrno>
#include <functional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace bench
{

struct ProcessRun {
    bool ok = false;
    double seconds = 0, cpuSeconds = 0;
    IoCounters io;
    int64_t stdoutBytes = 0;
    std::string output;
};

// Runs `args` with its output in `outputPath`; waits without reaping first, so that the
// finished child's I/O counters can still be read.
inline ProcessRun Run(const std::vector<std::string>& args, const std::string& outputPath)
{
    ProcessRun run;
    std::vector<char*> argv = ArgvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    double start = Now();
    int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(err));
        return run;
    }
    siginfo_t info{};
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    run.seconds = Now() - start;
    run.io = ReadIo(std::to_string(pid));
    int status = 0;
    struct rusage usage {
    };
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    struct stat st {
    };
    if (stat(outputPath.c_str(), &st) == 0)
        run.stdoutBytes = st.st_size;
    if (FILE* f = std::fopen(outputPath.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            run.output.append(buffer, n);
        std::fclose(f);
    }
    return run;
}

inline size_t CountLines(const std::string& text, const char* needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// Copies the files of `from` that `keep` accepts into `to`, keeping the sub-folders.
inline size_t CopyTree(const std::string& from, const std::string& to,
                       const std::function<bool(const std::filesystem::path&)>& keep)
{
    namespace fs = std::filesystem;
    fs::remove_all(to);
    size_t copied = 0;
    for (const std::string& file : ListFiles(from)) {
        fs::path source(file);
        if (!keep(source))
            continue;
        fs::path target = fs::path(to) / fs::relative(source, from);
        fs::create_directories(target.parent_path());
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
        ++copied;
    }
    // Written out before anything is timed: an update that syncs its file must not pay for
    // writing back a fresh copy.
    ::sync();
    return copied;
}

// The median run of several, by wall time.
inline ProcessRun MedianRun(std::vector<ProcessRun> runs)
{
    std::sort(runs.begin(), runs.end(), [](const ProcessRun& a, const ProcessRun& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

} // namespace bench
