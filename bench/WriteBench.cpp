// The Data Changer's batch write as a whole process: `korvane FOLDER -changer -t TITLE` setting a
// title on every file of a folder of small MP3s whose tags have room for it (each change written in
// place), against TagLib's writer (bench/TagLibProcess.cpp given a title) setting the same title on
// a copy of the same files; with BEFORE, another build of korvane (an earlier commit) on a third
// copy. Three layouts of the files: FOLDER as it is (its files in sub-folders of 100), its files
// copied ten times into sub-folders of 100, and the same number copied into one folder, so that
// what a batch pays for the size of a folder shows beside what it pays for a file, with the same
// number of files on both sides. Each round flips the title between two values, so that every run
// writes every file; the programs take turns within each round (over both large layouts in the
// same round; each round begins with the next program), each after a sync() (not timed) that
// writes out what the run before it left, so that none pays for another's write-back. The times
// are medians of the rounds; a ratio is the median of the rounds' ratios, each of two runs of the
// same round, so that both sides of a ratio ran under the same load. The large layouts take fewer
// rounds, and BEFORE a single one in the one folder (an earlier build may take minutes over it).
//
//   korvane_write_bench KORVANE FOLDER WORKDIR TAGLIB [BEFORE]

#include "bench/ProcessRuns.h"

namespace fs = std::filesystem;

namespace
{

const char* const kTitles[2] = {"Bench Title A", "Bench Title B"};
constexpr int kCopies = 10;

struct Writer {
    const char* label;
    std::string program;
    bool korvane;
    bool before;
};

struct Layout {
    const char* label = "";
    int copies = 1;         // of the source's files
    bool oneFolder = false; // else in sub-folders of 100
    int rounds = 1;
    int beforeRounds = 1;
    size_t files = 0;
    std::vector<std::string> folders; // one copy for each writer
    // Each writer's runs, by round (a run with ok false where the writer had no timed run then).
    std::vector<std::vector<bench::ProcessRun>> runs;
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

// Copies every file of `from` `copies` times under names of their own: into the one folder `to`,
// or keeping the sub-folders of 100 (copy k of "A/x.mp3" as "k-A/x.mp3").
size_t CopyFiles(const std::string& from, const std::string& to, int copies, bool oneFolder)
{
    fs::remove_all(to);
    fs::create_directories(to);
    const std::vector<std::string> sources = bench::ListFiles(from);
    size_t copied = 0;
    for (int copy = 0; copy < copies; ++copy) {
        for (size_t i = 0; i < sources.size(); ++i) {
            fs::path target;
            if (oneFolder) {
                char name[64];
                std::snprintf(name, sizeof name, "%02d-%05zu.mp3", copy, i);
                target = fs::path(to) / name;
            } else {
                const fs::path relative = fs::relative(sources[i], from);
                target =
                    fs::path(to) / (std::to_string(copy) + "-" + relative.parent_path().string()) / relative.filename();
                fs::create_directories(target.parent_path());
            }
            fs::copy_file(sources[i], target, fs::copy_options::overwrite_existing);
            ++copied;
        }
    }
    ::sync();
    return copied;
}

// Runs the rounds of `layouts` (all of them in each round), keeping each run; false when a run did
// not write every file.
bool TimeLayouts(const std::vector<Layout*>& layouts, const std::vector<Writer>& writers, const std::string& output)
{
    int rounds = 0;
    for (Layout* layout : layouts) {
        rounds = std::max(rounds, layout->rounds);
        layout->runs.assign(writers.size(), {});
    }
    // Round 0 is untimed: the first run of each writer sets a title the files do not have yet; each
    // round then sets the other one. A writer with a single round runs in round 1 alone, beside the
    // others' first timed runs.
    for (int round = 0; round <= rounds; ++round) {
        const char* title = kTitles[round % 2];
        for (Layout* layout : layouts) {
            // Each round starts with the next writer, so that none always runs first or last.
            for (size_t turn = 0; turn < writers.size(); ++turn) {
                const size_t i = (turn + size_t(round)) % writers.size();
                const int wanted = writers[i].before ? layout->beforeRounds : layout->rounds;
                if (round > wanted || (wanted == 1 && round == 0))
                    continue;
                ::sync();
                bench::ProcessRun run = bench::Run(Arguments(writers[i], layout->folders[i], title), output);
                if (!WroteAll(writers[i], run, layout->files)) {
                    std::fprintf(stderr, "%s did not write every file of %s:\n%.2000s\n", writers[i].label,
                                 layout->folders[i].c_str(), run.output.c_str());
                    return false;
                }
                if (round > 0) {
                    layout->runs[i].resize(std::max(layout->runs[i].size(), size_t(round) + 1));
                    layout->runs[i][size_t(round)] = run;
                }
            }
        }
    }
    return true;
}

double PerFile(const bench::ProcessRun& run, size_t files)
{
    return run.seconds * 1e6 / double(files);
}

// The writer's runs that took place, and their median.
std::vector<bench::ProcessRun> RunsOf(const Layout& layout, size_t writer)
{
    std::vector<bench::ProcessRun> runs;
    for (const bench::ProcessRun& run : layout.runs[writer])
        if (run.ok)
            runs.push_back(run);
    return runs;
}

// The median of the ratios of writer `a`'s run in layout `la` to writer `b`'s run in layout `lb`
// over the rounds where both ran, a time per file each; 0 when no round has both. `count` receives
// the number of pairs.
double PairedRatio(const Layout& la, size_t a, const Layout& lb, size_t b, size_t* count = nullptr)
{
    std::vector<double> ratios;
    for (size_t r = 0; r < la.runs[a].size() && r < lb.runs[b].size(); ++r) {
        const bench::ProcessRun& x = la.runs[a][r];
        const bench::ProcessRun& y = lb.runs[b][r];
        if (x.ok && y.ok)
            ratios.push_back(PerFile(x, la.files) / PerFile(y, lb.files));
    }
    if (count)
        *count = ratios.size();
    return ratios.empty() ? 0 : bench::Median(ratios);
}

double MedianPerFile(const Layout& layout, size_t writer)
{
    const std::vector<bench::ProcessRun> runs = RunsOf(layout, writer);
    return runs.empty() ? 0 : PerFile(bench::MedianRun(runs), layout.files);
}

void PrintWriter(const Writer& w, const Layout& layout, size_t writer)
{
    const std::vector<bench::ProcessRun> runs = RunsOf(layout, writer);
    if (runs.empty())
        return;
    const bench::ProcessRun median = bench::MedianRun(runs);
    const double n = double(layout.files);
    const int64_t fileWrites = median.io.wchar - median.stdoutBytes;
    std::printf("  %-34s %9.1f ms (cpu %8.1f ms)  %7.1f us/file  written %5.2f KiB/file in %4.1f calls  (%zu %s)\n",
                w.label, median.seconds * 1e3, median.cpuSeconds * 1e3, PerFile(median, layout.files),
                double(fileWrites) / 1024.0 / n, double(median.io.syscw) / n, runs.size(),
                runs.size() == 1 ? "run" : "runs");
}

void PrintRatio(const char* what, const Layout& layout, size_t a, size_t b)
{
    size_t pairs = 0;
    const double ratio = PairedRatio(layout, a, layout, b, &pairs);
    if (pairs > 0)
        std::printf("  ratio %s = %.2f (median of %zu paired %s)\n", what, ratio, pairs, pairs == 1 ? "run" : "runs");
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
    const size_t korvane = 0, taglib = 1, before = 2;

    Layout layouts[3];
    const auto set = [](Layout* layout, const char* label, int copies, bool oneFolder, int rounds, int beforeRounds) {
        layout->label = label;
        layout->copies = copies;
        layout->oneFolder = oneFolder;
        layout->rounds = rounds;
        layout->beforeRounds = beforeRounds;
    };
    set(&layouts[0], "in folders of 100", 1, false, 9, 9);
    set(&layouts[1], "in folders of 100", kCopies, false, 3, 3);
    set(&layouts[2], "in one folder", kCopies, true, 3, 1);
    // The small layout alone, then both large ones round by round.
    const std::vector<std::vector<Layout*>> groups = {{&layouts[0]}, {&layouts[1], &layouts[2]}};
    for (const std::vector<Layout*>& group : groups) {
        for (Layout* layout : group) {
            const int l = int(layout - layouts);
            for (size_t i = 0; i < writers.size(); ++i) {
                layout->folders.push_back(work + "/write-" + std::to_string(l) + "-" + std::to_string(i));
                layout->files = CopyFiles(source, layout->folders.back(), layout->copies, layout->oneFolder);
            }
        }
        const bool ok = TimeLayouts(group, writers, output);
        for (Layout* layout : group)
            for (const std::string& folder : layout->folders)
                fs::remove_all(folder);
        if (!ok)
            return 1;
        for (Layout* layout : group) {
            std::printf("The batch write, %zu MP3s %s (from %s), a title set on each in place, medians\n",
                        layout->files, layout->label, source.c_str());
            for (size_t i = 0; i < writers.size(); ++i)
                PrintWriter(writers[i], *layout, i);
            PrintRatio("korvane / TagLib", *layout, korvane, taglib);
            if (writers.size() > before)
                PrintRatio("korvane / before", *layout, korvane, before);
        }
        std::fflush(stdout);
    }

    const Layout &small = layouts[0], &spread = layouts[1], &one = layouts[2];
    std::printf("Per file, %zu in one folder against %zu in folders of 100 (median of the rounds' ratios):\n",
                one.files, spread.files);
    for (size_t i = 0; i < writers.size(); ++i) {
        size_t pairs = 0;
        const double ratio = PairedRatio(one, i, spread, i, &pairs);
        std::printf("  %-34s %7.1f us against %7.1f us: %.2f (%zu %s)\n", writers[i].label, MedianPerFile(one, i),
                    MedianPerFile(spread, i), ratio, pairs, pairs == 1 ? "pair" : "pairs");
    }

    char what[96], detail[96];
    const double growth = PairedRatio(one, korvane, spread, korvane);
    std::snprintf(what, sizeof what, "write, %zu in one folder within 1.2x folders of 100", one.files);
    std::snprintf(detail, sizeof detail, "%.2f (%.1f / %.1f us a file)", growth, MedianPerFile(one, korvane),
                  MedianPerFile(spread, korvane));
    bench::PrintTarget(what, growth <= 1.2, detail);
    const double smallRatio = PairedRatio(small, korvane, small, taglib);
    const double oneRatio = PairedRatio(one, korvane, one, taglib);
    std::snprintf(what, sizeof what, "write no slower than TagLib's writer, %zu in folders of 100", small.files);
    std::snprintf(detail, sizeof detail, "%.2f (%.1f / %.1f us a file)", smallRatio, MedianPerFile(small, korvane),
                  MedianPerFile(small, taglib));
    bench::PrintTarget(what, smallRatio <= 1.0, detail);
    std::snprintf(what, sizeof what, "write no slower than TagLib's writer, %zu in one folder", one.files);
    std::snprintf(detail, sizeof detail, "%.2f (%.1f / %.1f us a file)", oneRatio, MedianPerFile(one, korvane),
                  MedianPerFile(one, taglib));
    bench::PrintTarget(what, oneRatio <= 1.0, detail);
    std::snprintf(detail, sizeof detail, "%.2f (%zu in folders of 100 %.2f, %zu in one folder %.2f)",
                  std::max(smallRatio, oneRatio), small.files, smallRatio, one.files, oneRatio);
    bench::PrintTarget("write within 1.5x TagLib's writer (the floor), both", std::max(smallRatio, oneRatio) <= 1.5,
                       detail);
    return 0;
}
