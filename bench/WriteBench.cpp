// The Data Changer's batch write as a whole process: `korvane FOLDER -changer -t TITLE` setting a
// title on every file of a folder of small MP3s whose tags have room for it (each change written in
// place), against TagLib's writer (bench/TagLibProcess.cpp given a title) setting the same title on
// a copy of the same files; with BEFORE, another build of korvane (an earlier commit) on a third
// copy. Each round flips the title between two values, so that every run writes every file; the
// programs take turns within each round, each after a sync() (not timed) that writes out what the
// run before it left, so that none pays for another's write-back. Medians of the rounds.
//
//   korvane_write_bench KORVANE FOLDER WORKDIR TAGLIB [BEFORE]

#include "bench/ProcessRuns.h"

namespace fs = std::filesystem;

namespace
{

constexpr int kRounds = 9;
const char* const kTitles[2] = {"Bench Title A", "Bench Title B"};

struct Writer {
    const char* label;
    std::string program;
    std::string folder;
    bool korvane;
    std::vector<bench::ProcessRun> runs;
};

std::vector<std::string> Arguments(const Writer& w, const char* title)
{
    if (w.korvane)
        return {w.program, w.folder, "-changer", "-t", title};
    return {w.program, w.folder, title};
}

// Whether the run wrote every one of `files`: korvane says "] changed: " once a file, TagLib's
// writer "N files written".
bool WroteAll(const Writer& w, const bench::ProcessRun& run, size_t files)
{
    if (!run.ok)
        return false;
    if (w.korvane)
        return bench::CountLines(run.output, "] changed: ") == files && bench::CountLines(run.output, "] error: ") == 0;
    return run.output.rfind(std::to_string(files) + " files written, 0 not saved", 0) == 0;
}

void PrintWriter(const Writer& w, const bench::ProcessRun& median, size_t files)
{
    const double n = double(files);
    const int64_t fileWrites = median.io.wchar - median.stdoutBytes;
    std::printf("  %-34s %8.1f ms (cpu %7.1f ms)  %6.1f us/file  written %5.2f KiB/file in %4.1f calls\n", w.label,
                median.seconds * 1e3, median.cpuSeconds * 1e3, median.seconds * 1e6 / n,
                double(fileWrites) / 1024.0 / n, double(median.io.syscw) / n);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s KORVANE FOLDER WORKDIR TAGLIB [BEFORE]\n", argv[0]);
        return 2;
    }
    const std::string source = argv[2];
    const std::string work = argv[3];
    const std::string output = work + "/write-output.txt";
    fs::create_directories(work);
    std::vector<Writer> writers = {
        {"korvane DIR -changer -t TITLE", fs::absolute(argv[1]).string(), work + "/write-korvane", true, {}},
        {"TagLib writer", fs::absolute(argv[4]).string(), work + "/write-taglib", false, {}},
    };
    if (argc == 6)
        writers.push_back(
            {"korvane before (BEFORE)", fs::absolute(argv[5]).string(), work + "/write-before", true, {}});
    size_t files = 0;
    for (const Writer& w : writers)
        files = bench::CopyTree(source, w.folder, [](const fs::path&) { return true; });
    std::printf("The batch write: %zu MP3s from %s, a title set on each in place, medians of %d rounds\n", files,
                source.c_str(), kRounds);

    // One untimed run each sets the first title; each round then sets the other one.
    for (int round = -1; round < kRounds; ++round) {
        const char* title = kTitles[(round + 1) % 2];
        for (Writer& w : writers) {
            ::sync();
            bench::ProcessRun run = bench::Run(Arguments(w, title), output);
            if (!WroteAll(w, run, files)) {
                std::fprintf(stderr, "%s did not write every file:\n%.2000s\n", w.label, run.output.c_str());
                return 1;
            }
            if (round >= 0)
                w.runs.push_back(run);
        }
    }
    for (const Writer& w : writers)
        fs::remove_all(w.folder);

    std::vector<bench::ProcessRun> medians;
    for (const Writer& w : writers) {
        medians.push_back(bench::MedianRun(w.runs));
        PrintWriter(w, medians.back(), files);
    }
    const double taglibRatio = medians[0].seconds / medians[1].seconds;
    std::printf("  ratio korvane / TagLib = %.2f\n", taglibRatio);
    if (medians.size() == 3)
        std::printf("  ratio korvane / before = %.2f\n", medians[0].seconds / medians[2].seconds);
    char what[96], detail[96];
    std::snprintf(what, sizeof what, "Data Changer write within 2x TagLib's, %zu files", files);
    std::snprintf(detail, sizeof detail, "%.2f (%.1f / %.1f ms)", taglibRatio, medians[0].seconds * 1e3,
                  medians[1].seconds * 1e3);
    bench::PrintTarget(what, taglibRatio <= 2.0, detail);
    return 0;
}
