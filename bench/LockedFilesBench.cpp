// Files that another program holds locked: the Finder (`korvane DIR -finder -a zzz`, a whole
// process) over 200 files of which 20 are held with `flock -x`, each by a process of its own,
// against the same Finder over them unlocked; then one update of a locked file, which waits for
// the lock and gives up with fBsyErr.
//
//   korvane_locked_files_bench [benchmark flags] KORVANE WORKDIR
//
// The 200 files are copies of the four samples (MP3, M4A, FLAC, Ogg Vorbis) in WORKDIR/files;
// every tenth is locked.

#include "bench/BenchSupport.h"
#include "bench/MedianReporter.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>

#include "tags/MediaFile.h"
#include "utility/plat/Status.h"

// Measures how much the Finder process slows down when other processes hold some of its files
// locked, and how an update of one locked file ends. main fills the globals with the command path
// and a fresh folder of copies before the benchmarks run, since their functions read them. Child
// processes hold the locks for as long as a Lockers object lives. Afterwards main turns the
// collected medians and the last update's status into target lines.
extern char** environ;

namespace fs = std::filesystem;

namespace
{

constexpr int kFiles = 200;
// Should divide kFiles evenly: the quotient, 200 / 20 = 10, is the step between locked files.
constexpr int kLocked = 20;

std::string gKorvane;
std::string gFolder;
std::vector<std::string> gFiles;

// Starts args[0], a path that is not looked up in PATH, with its output discarded. An input of 0
// or more becomes the child's standard input; -1 leaves it inherited. Returns -1 if the spawn
// fails.
pid_t Spawn(const std::vector<std::string>& args, int input)
{
    std::vector<char*> argv = bench::ArgvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? pid : -1;
}

// Reaps the child, retrying when a signal interrupts the wait. Death by a signal counts as
// failure, like a nonzero exit.
bool WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `flock -x FILE cat` per file, each holding its lock until its input is closed.
class Lockers
{
  public:
    explicit Lockers(const std::vector<std::string>& files)
    {
        for (const std::string& file : files) {
            int fds[2];
            // Close-on-exec keeps the write end out of lockers spawned later. If one inherited it,
            // closing it here would not end the earlier cat's input, and the destructor would wait
            // forever.
            if (pipe2(fds, O_CLOEXEC) != 0)
                continue;
            const pid_t pid = Spawn({"/usr/bin/flock", "-x", file, "/usr/bin/cat"}, fds[0]);
            close(fds[0]);
            held_.push_back({pid, fds[1]});
            // Held once a shared lock can no longer be had.
            const int probe = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            // Spawn returns before flock has the lock, so poll up to 5000 times, 200 microseconds
            // apart, roughly a second or more of sleeping.
            for (int i = 0; pid > 0 && probe >= 0 && i < 5000; ++i) {
                if (flock(probe, LOCK_SH | LOCK_NB) != 0)
                    break;
                // The probe got the lock, so the child does not hold it yet; let go at once or the
                // probe itself would keep the child out.
                flock(probe, LOCK_UN);
                usleep(200);
            }
            if (probe >= 0)
                close(probe);
        }
    }
    ~Lockers()
    {
        for (const auto& [pid, input] : held_) {
            // End of input makes cat exit and flock with it, which frees the lock; the wait then
            // ensures this before the destructor returns.
            close(input);
            if (pid > 0)
                WaitFor(pid);
        }
    }

  private:
    std::vector<std::pair<pid_t, int>> held_;
};

std::vector<std::string> LockedFiles()
{
    std::vector<std::string> locked;
    // Picks indexes 0, 10, 20 and so on up to 190.
    for (int i = 0; i < kLocked; ++i)
        locked.push_back(gFiles[size_t(i * (kFiles / kLocked))]);
    return locked;
}

void RunFinder(benchmark::State& state)
{
    for (auto _ : state) {
        const pid_t pid = Spawn({gKorvane, gFolder, "-finder", "-a", "zzz"}, -1);
        if (pid < 0 || !WaitFor(pid)) {
            state.SkipWithError("korvane -finder failed");
            return;
        }
    }
}

void FinderNoneLocked(benchmark::State& state)
{
    RunFinder(state);
}

void FinderTwentyLocked(benchmark::State& state)
{
    // Built before the timing loop, so taking the locks is not measured.
    Lockers lockers(LockedFiles());
    RunFinder(state);
}

// Carries the status out of the benchmark function to main.
OSStatus gUpdateStatus = 0;

// Opening a locked file and setting its album; the update waits for the lock, then gives up.
void UpdateOfALockedFile(benchmark::State& state)
{
    const std::string file = LockedFiles().front();
    Lockers lockers({file});
    for (auto _ : state) {
        MediaFileRef ref = nullptr;
        OSStatus err = MediaFileOpen(file.c_str(), &ref);
        // Each step runs only if the one before succeeded, so err keeps the first failure.
        if (!err)
            err = MediaFileSetString(ref, kMediaFileDataIDAlbum, "Another Album");
        if (!err)
            err = MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions);
        if (ref)
            MediaFileClose(ref);
        gUpdateStatus = err;
    }
}

bool MakeFolder(const std::string& work)
{
    const fs::path samples = fs::path(KORVANE_SOURCE_DIR) / "samples";
    std::vector<fs::path> sources;
    for (const char* name : {"01 First Light.mp3", "02 Second Wind.m4a", "03 Third Rail.flac", "04 Fourth Wall.ogg"})
        sources.push_back(samples / name);
    gFolder = (fs::path(work) / "files").string();
    std::error_code ec;
    // Leftovers must go first, because copy_file fails on a target that exists.
    fs::remove_all(gFolder, ec);
    fs::create_directories(gFolder, ec);
    for (int i = 0; i < kFiles; ++i) {
        // Cycles through the four samples: file 10 takes source 10 % 4 = 2 and becomes 010.flac.
        const fs::path& source = sources[size_t(i) % sources.size()];
        char name[32];
        std::snprintf(name, sizeof name, "%03d", i);
        const fs::path target = fs::path(gFolder) / (name + source.extension().string());
        if (!fs::copy_file(source, target, ec))
            return false;
        gFiles.push_back(target.string());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Removes the benchmark flags it knows from argv, so the count below sees just the two
    // operands.
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s [benchmark flags] KORVANE WORKDIR\n", argv[0]);
        return 2;
    }
    gKorvane = argv[1];
    if (!MakeFolder(argv[2])) {
        std::fprintf(stderr, "%s: cannot make the files in %s\n", argv[0], argv[2]);
        return 1;
    }
    MediaFileUtilitiesInitialize();
    bench::RegisterRepeated("finder_200_files_none_locked", FinderNoneLocked);
    bench::RegisterRepeated("finder_200_files_20_locked_by_another_process", FinderTwentyLocked);
    benchmark::RegisterBenchmark("update_of_a_locked_file", UpdateOfALockedFile)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(1)
        ->UseRealTime();

    std::printf("The Finder over %d files (MP3, M4A, FLAC, Ogg Vorbis), %d of them held by `flock -x`\n", kFiles,
                kLocked);
    std::fflush(stdout);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& s = reporter.medians;
    char detail[160];
    // A benchmark filter can leave runs out, so the ratio needs both medians.
    if (s.count("finder_200_files_none_locked") && s.count("finder_200_files_20_locked_by_another_process")) {
        const double plain = s["finder_200_files_none_locked"].seconds;
        const double locked = s["finder_200_files_20_locked_by_another_process"].seconds;
        std::snprintf(detail, sizeof detail, "%.1f / %.1f ms = %.2f", locked * 1e3, plain * 1e3, locked / plain);
        bench::PrintTarget("Finder, 20 of 200 files locked / none locked, at most 1.2", locked / plain <= 1.2, detail);
    }
    if (s.count("update_of_a_locked_file")) {
        const double took = s["update_of_a_locked_file"].seconds;
        std::snprintf(detail, sizeof detail, "%.2f s, status %d (fBsyErr is %d)", took, int(gUpdateStatus),
                      int(fBsyErr));
        // Compared with 5.1 s, so 5.05 s still counts as met.
        bench::PrintTarget("update of a locked file: fBsyErr within 5 s", gUpdateStatus == fBsyErr && took <= 5.1,
                           detail);
    }
    MediaFileUtilitiesFinalize();
    return 0;
}
