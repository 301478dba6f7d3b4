// The korvane command line as a whole process over a folder: the Finder and the Data Changer
// runs timed against the I/O floor of the same folder, with the bytes each run read and wrote
// per file (the child's /proc/PID/io, read before it is reaped). Every run works on a copy of
// the folder; the Data Changer gets a fresh copy each time.
//
// With FLOOR (a plain C program that walks a folder and reads the first 64 KiB of each file,
// bench/FloorProcess.c) the empty-folder start-up and the Finder run are also set against that
// program run as a whole process over the same folders, on the folder's copy and on a folder of
// ten such copies; with TAGLIB (bench/TagLibProcess.cpp) against TagLib's reading of them too.
//
//   korvane_process_bench KORVANE FOLDER WORKDIR [FLOOR [TAGLIB]]

#include "bench/ProcessRuns.h"

namespace fs = std::filesystem;

namespace
{

using bench::CopyTree;
using bench::CountLines;
using bench::MedianRun;
using bench::ProcessRun;
using bench::Run;

void PrintRun(const char* label, const ProcessRun& run, const ProcessRun& empty, size_t files)
{
    double n = double(files);
    bench::IoCounters io = run.io - empty.io;
    int64_t fileWrites = io.wchar - (run.stdoutBytes - empty.stdoutBytes);
    std::printf("  %-40s %8.1f ms (cpu %7.1f ms)  %7.1f us/file  read %7.1f KiB/file in %5.1f calls  "
                "written %7.2f KiB/file\n",
                label, run.seconds * 1e3, run.cpuSeconds * 1e3, (run.seconds - empty.seconds) * 1e6 / n,
                double(io.rchar) / 1024.0 / n, double(io.syscr) / n, double(fileWrites) / 1024.0 / n);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: %s KORVANE FOLDER WORKDIR [FLOOR [TAGLIB]]\n", argv[0]);
        return 2;
    }
    const std::string floorProgram = argc >= 5 ? fs::absolute(argv[4]).string() : std::string();
    const std::string taglibProgram = argc == 6 ? fs::absolute(argv[5]).string() : std::string();
    const std::string korvane = fs::absolute(argv[1]).string();
    const std::string source = argv[2];
    const std::string work = argv[3];
    fs::create_directories(work);
    const std::string copy = work + "/folder";
    const std::string empty = work + "/empty";
    const std::string output = work + "/output.txt";
    fs::remove_all(empty);
    fs::create_directories(empty);

    auto all = [](const fs::path&) { return true; };
    auto isOgg = [](const fs::path& p) { return p.extension() == ".ogg"; };
    auto notOgg = [](const fs::path& p) { return p.extension() != ".ogg"; };
    const size_t files = CopyTree(source, copy, all);
    const std::vector<std::string> list = bench::ListFiles(copy);
    std::printf("The korvane command line over a copy of %s (%zu files)\n", source.c_str(), files);

    // The floor of the same folder, warm.
    bench::FloorPass(list);
    double floor = bench::MedianTime(7, [&] { bench::FloorPass(list); });
    std::printf("  %-40s %8.1f ms                  %7.1f us/file\n", "(1) floor: open, read 64 KiB, close", floor * 1e3,
                floor * 1e6 / double(files));

    // What starting and ending the program costs, on an empty folder.
    std::vector<ProcessRun> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(Run({korvane, empty, "-finder", "-a", "X"}, output));
    ProcessRun startup = MedianRun(runs);
    if (!startup.ok) {
        std::fprintf(stderr, "korvane failed on an empty folder\n");
        return 1;
    }
    std::printf("  %-40s %8.1f ms (cpu %7.1f ms)\n", "program start and end (empty folder)", startup.seconds * 1e3,
                startup.cpuSeconds * 1e3);

    // (4) Finder: one untimed run, then the median of five.
    const std::vector<std::string> finder = {korvane, copy, "-finder", "-a", "Artist 03"};
    Run(finder, output);
    runs.clear();
    for (int i = 0; i < 5; ++i)
        runs.push_back(Run(finder, output));
    ProcessRun found = MedianRun(runs);
    PrintRun("(4) korvane DIR -finder -a X", found, startup, files);
    std::printf("      %zu found, %zu errors\n", CountLines(found.output, "] found: "),
                CountLines(found.output, "] error: "));

    // (4) Data Changer on a fresh copy each time.
    runs.clear();
    for (int i = 0; i < 3; ++i) {
        CopyTree(source, copy, all);
        runs.push_back(Run({korvane, copy, "-changer", "-a", "Bench Artist", "-v", "2.3"}, output));
    }
    ProcessRun changed = MedianRun(runs);
    PrintRun("(4) korvane DIR -changer -a X -v 2.3", changed, startup, files);
    std::printf("      %zu changed, %zu errors\n", CountLines(changed.output, "] changed: "),
                CountLines(changed.output, "] error: "));

    // The same change split by format: Ogg files are written anew by design.
    std::printf("  Data Changer by format group (one run each):\n");
    for (int group = 0; group < 2; ++group) {
        size_t n = CopyTree(source, copy, group ? std::function<bool(const fs::path&)>(isOgg) : notOgg);
        ProcessRun run = Run({korvane, copy, "-changer", "-a", "Bench Artist", "-v", "2.3"}, output);
        PrintRun(group ? "    Ogg Vorbis (rewritten whole)" : "    MP3, M4A, FLAC (in place)", run, startup, n);
    }
    fs::remove_all(copy);

    // Whole processes against the plain C floor and TagLib, in one run and on the same folders:
    // start-up on the empty folder, then the Finder on the 2,000-file copy and on a copy ten times
    // its size. The programs take turns within each round, so that a change in the machine's load
    // falls on all of them alike.
    if (!floorProgram.empty()) {
        CopyTree(source, copy, all);
        std::vector<ProcessRun> floorEmptyRuns, finderEmptyRuns;
        for (int i = 0; i < 9; ++i) {
            floorEmptyRuns.push_back(Run({floorProgram, empty}, output));
            finderEmptyRuns.push_back(Run({korvane, empty, "-finder", "-a", "zzz"}, output));
        }
        ProcessRun floorEmpty = MedianRun(floorEmptyRuns), finderEmpty = MedianRun(finderEmptyRuns);
        const double startupRatio = finderEmpty.seconds / floorEmpty.seconds;
        std::printf("  %-40s %8.2f ms\n", "plain C process, empty folder", floorEmpty.seconds * 1e3);
        std::printf("  %-40s %8.2f ms\n", "korvane -finder, empty folder", finderEmpty.seconds * 1e3);
        std::printf("  ratio start-up (korvane / plain C, empty folder) = %.2f\n", startupRatio);
        char startupDetail[64];
        std::snprintf(startupDetail, sizeof startupDetail, "start-up %.2f", startupRatio);
        bench::PrintTarget("start-up within 3x the plain C process", startupRatio <= 3.0, startupDetail);

        const std::string large = work + "/large";
        auto compare = [&](const std::string& folder, size_t count, int rounds) {
            const std::vector<std::string> finderArgs = {korvane, folder, "-finder", "-a", "zzz"};
            std::vector<ProcessRun> finderRuns, floorRuns, taglibRuns;
            Run(finderArgs, output);
            Run({floorProgram, folder}, output);
            if (!taglibProgram.empty())
                Run({taglibProgram, folder}, output);
            for (int i = 0; i < rounds; ++i) {
                finderRuns.push_back(Run(finderArgs, output));
                floorRuns.push_back(Run({floorProgram, folder}, output));
                if (!taglibProgram.empty())
                    taglibRuns.push_back(Run({taglibProgram, folder}, output));
            }
            ProcessRun finderRun = MedianRun(finderRuns), floorRun = MedianRun(floorRuns);
            std::printf("  %zu files, medians of %d:\n", count, rounds);
            std::printf("    %-38s %8.1f ms (cpu %7.1f ms)  %5.1f read calls/file\n", "korvane DIR -finder -a zzz",
                        finderRun.seconds * 1e3, finderRun.cpuSeconds * 1e3,
                        double((finderRun.io - finderEmpty.io).syscr) / double(count));
            std::printf("    %-38s %8.1f ms (cpu %7.1f ms)  %5.1f read calls/file\n", "plain C process (floor)",
                        floorRun.seconds * 1e3, floorRun.cpuSeconds * 1e3,
                        double((floorRun.io - floorEmpty.io).syscr) / double(count));
            const double floorRatio = finderRun.seconds / floorRun.seconds;
            char what[96], detail[96];
            std::printf("    ratio Finder / floor  = %.2f\n", floorRatio);
            std::snprintf(what, sizeof what, "Finder process within 2x the floor process, %zu files", count);
            std::snprintf(detail, sizeof detail, "%.2f", floorRatio);
            bench::PrintTarget(what, floorRatio <= 2.0, detail);
            if (taglibRuns.empty())
                return;
            ProcessRun taglibRun = MedianRun(taglibRuns);
            std::printf("    %-38s %8.1f ms (cpu %7.1f ms)  %5.1f read calls/file\n", "TagLib process",
                        taglibRun.seconds * 1e3, taglibRun.cpuSeconds * 1e3,
                        double((taglibRun.io - floorEmpty.io).syscr) / double(count));
            const double taglibRatio = finderRun.seconds / taglibRun.seconds;
            std::printf("    ratio Finder / TagLib = %.2f\n", taglibRatio);
            std::snprintf(what, sizeof what, "Finder process within 0.35x TagLib's, %zu files", count);
            std::snprintf(detail, sizeof detail, "%.2f", taglibRatio);
            bench::PrintTarget(what, taglibRatio <= 0.35, detail);
        };
        std::printf("  Whole processes on the same folders (Finder, floor, TagLib in turn):\n");
        compare(copy, files, 9);
        // The larger folder: ten copies of the sample folder side by side.
        fs::remove_all(large);
        size_t largeFiles = 0;
        for (int i = 0; i < 10; ++i)
            largeFiles += CopyTree(source, large + "/copy" + std::to_string(i), all);
        compare(large, largeFiles, 5);
        fs::remove_all(large);
        fs::remove_all(copy);
    }

    const double ratio = found.seconds / floor;
    const double ratioWork = (found.seconds - startup.seconds) / floor;
    std::printf("  ratio 4/1 (Finder process / floor)  = %.2f  (without program start and end: %.2f)\n", ratio,
                ratioWork);
    std::printf("  ratio Data Changer process / floor  = %.2f\n", changed.seconds / floor);
    char detail[128];
    std::snprintf(detail, sizeof detail, "4/1 = %.2f (%.2f without start-up)", ratio, ratioWork);
    bench::PrintTarget("Finder run within 4x the I/O floor", ratio <= 4.0, detail);
    return 0;
}
