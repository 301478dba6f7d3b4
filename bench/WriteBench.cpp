// The Data Changer's batch write as a whole process: `korvane FOLDER -changer -t TITLE` setting a
// title on every file of a folder of small MP3s whose tags have room for it (each change written in
// place), against TagLib's writer (bench/TagLibProcess.cpp given a title) setting the same title on
// a copy of the same files; with BEFORE, another build of korvane (an earlier commit) on a third
// copy. Two layouts of the files: FOLDER as it is (its files in sub-folders of 100), and each of its
// files copied ten times into one folder, so that what a batch pays for the size of a folder shows
// beside what it pays for a file. Each round flips the title between two values, so that every run
// writes every file; the programs take turns within each round, each after a sync() (not timed)
// that writes out what the run before it left, so that none pays for another's write-back. Medians
// of the rounds; the one folder takes fewer rounds, and BEFORE there a single one (an earlier build
// may take minutes over it).
//
//   korvane_write_bench KORVANE FOLDER WORKDIR TAGLIB [BEFORE]

#include "bench/ProcessRuns.h"

namespace fs = std::filesystem;

namespace
{

const char* const kTitles[2] = {"Bench Title A", "Bench Title B"};
constexpr int kCopiesInOneFolder = 10;

struct Writer {
    const char* label;
    std::string program;
    bool korvane;
    bool before;
};

struct Layout {
    const char* label;
    int rounds;
    int beforeRounds;
};

std::vector<std::string> Arguments(const Writer& w, const std::string& folder, const char* title)
{
    if (w.korvane)
        return {w.program, folder, "-changer", "-t", title};
    return {w.program, folder, title};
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

// Copies every file of `from` `copies` times into the one folder `to`, under names of their own.
size_t CopyIntoOneFolder(const std::string& from, const std::string& to, int copies)
{
    fs::remove_all(to);
    fs::create_directories(to);
    const std::vector<std::string> sources = bench::ListFiles(from);
    size_t copied = 0;
    for (int copy = 0; copy < copies; ++copy) {
        for (size_t i = 0; i < sources.size(); ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%02d-%05zu.mp3", copy, i);
            fs::copy_file(sources[i], fs::path(to) / name, fs::copy_options::overwrite_existing);
            ++copied;
        }
    }
    ::sync();
    return copied;
}

// The median run of each writer over `layout`'s copies of the files, in µs a file (0 for a writer
// with no round there); false when a run did not write every file.
bool TimeLayout(const Layout& layout, const std::vector<Writer>& writers, const std::vector<std::string>& folders,
                size_t files, const std::string& output, std::vector<bench::ProcessRun>* medians)
{
    std::vector<std::vector<bench::ProcessRun>> runs(writers.size());
    // The first run of each writer sets a title the files do not have yet; each round then sets the
    // other one. Only where a writer has more than one round is the first one untimed.
    for (int round = 0; round <= layout.rounds; ++round) {
        const char* title = kTitles[round % 2];
        for (size_t i = 0; i < writers.size(); ++i) {
            const int wanted = writers[i].before ? layout.beforeRounds : layout.rounds;
            const bool warm = wanted > 1;
            if (round >= wanted + (warm ? 1 : 0))
                continue;
            ::sync();
            bench::ProcessRun run = bench::Run(Arguments(writers[i], folders[i], title), output);
            if (!WroteAll(writers[i], run, files)) {
                std::fprintf(stderr, "%s did not write every file:\n%.2000s\n", writers[i].label, run.output.c_str());
                return false;
            }
            if (round > 0 || !warm)
                runs[i].push_back(run);
        }
    }
    medians->clear();
    for (size_t i = 0; i < writers.size(); ++i)
        medians->push_back(runs[i].empty() ? bench::ProcessRun{} : bench::MedianRun(runs[i]));
    return true;
}

double PerFile(const bench::ProcessRun& run, size_t files)
{
    return run.seconds * 1e6 / double(files);
}

void PrintWriter(const Writer& w, const bench::ProcessRun& median, size_t files, int rounds)
{
    const double n = double(files);
    const int64_t fileWrites = median.io.wchar - median.stdoutBytes;
    std::printf("  %-34s %9.1f ms (cpu %8.1f ms)  %7.1f us/file  written %5.2f KiB/file in %4.1f calls  (%d %s)\n",
                w.label, median.seconds * 1e3, median.cpuSeconds * 1e3, PerFile(median, files),
                double(fileWrites) / 1024.0 / n, double(median.io.syscw) / n, rounds, rounds == 1 ? "run" : "runs");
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
        {"korvane DIR -changer -t TITLE", fs::absolute(argv[1]).string(), true, false},
        {"TagLib writer", fs::absolute(argv[4]).string(), false, false},
    };
    if (argc == 6)
        writers.push_back({"korvane before (BEFORE)", fs::absolute(argv[5]).string(), true, true});

    const Layout layouts[2] = {{"in folders of 100", 9, 9}, {"in one folder", 3, 1}};
    double perFile[2][3] = {};
    size_t counts[2] = {};
    for (int l = 0; l < 2; ++l) {
        const Layout& layout = layouts[l];
        std::vector<std::string> folders;
        size_t files = 0;
        for (size_t i = 0; i < writers.size(); ++i) {
            folders.push_back(work + "/write-" + std::to_string(l) + "-" + std::to_string(i));
            files = l == 0 ? bench::CopyTree(source, folders.back(), [](const fs::path&) { return true; })
                           : CopyIntoOneFolder(source, folders.back(), kCopiesInOneFolder);
        }
        counts[l] = files;
        std::printf("The batch write, %zu MP3s %s (from %s), a title set on each in place, medians\n", files,
                    layout.label, source.c_str());
        std::fflush(stdout);
        std::vector<bench::ProcessRun> medians;
        const bool ok = TimeLayout(layout, writers, folders, files, output, &medians);
        for (const std::string& folder : folders)
            fs::remove_all(folder);
        if (!ok)
            return 1;
        for (size_t i = 0; i < writers.size(); ++i) {
            PrintWriter(writers[i], medians[i], files, writers[i].before ? layout.beforeRounds : layout.rounds);
            perFile[l][i] = PerFile(medians[i], files);
        }
        std::printf("  ratio korvane / TagLib = %.2f\n", perFile[l][0] / perFile[l][1]);
        if (writers.size() == 3)
            std::printf("  ratio korvane / before = %.2f\n", perFile[l][0] / perFile[l][2]);
        std::fflush(stdout);
    }

    std::printf("Per file, %zu in one folder against %zu in folders of 100:\n", counts[1], counts[0]);
    for (size_t i = 0; i < writers.size(); ++i)
        std::printf("  %-34s %7.1f us against %7.1f us: %.2f\n", writers[i].label, perFile[1][i], perFile[0][i],
                    perFile[1][i] / perFile[0][i]);

    char what[96], detail[96];
    const double growth = perFile[1][0] / perFile[0][0];
    std::snprintf(what, sizeof what, "write, %zu in one folder within 1.2x a file in folders of 100", counts[1]);
    std::snprintf(detail, sizeof detail, "%.2f (%.1f / %.1f us a file)", growth, perFile[1][0], perFile[0][0]);
    bench::PrintTarget(what, growth <= 1.2, detail);
    const double taglib = std::max(perFile[0][0] / perFile[0][1], perFile[1][0] / perFile[1][1]);
    std::snprintf(detail, sizeof detail, "%.2f (folders of 100 %.2f, one folder %.2f)", taglib,
                  perFile[0][0] / perFile[0][1], perFile[1][0] / perFile[1][1]);
    bench::PrintTarget("write no slower than TagLib's writer, both layouts", taglib <= 1.0, detail);
    bench::PrintTarget("write within 1.5x TagLib's writer (the floor), both layouts", taglib <= 1.5, detail);
    return 0;
}
