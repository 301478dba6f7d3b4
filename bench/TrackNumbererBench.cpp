// The Track Numberer's growth with the size of a folder: the tool numbering by file name (a track
// number and a total set on each file, written in place) over COUNT small MP3s in one folder and
// over the same number in folders of 100, at two sizes. Each round numbers both layouts in turn
// (each round beginning with the other one), each after a sync() (not timed) that writes out what
// the run before it left; the growth is the median of the rounds' ratios (one folder / folders of
// 100), so that both sides of a ratio ran under the same load. Before each timed run an untimed
// run of the tool's offset mode moves every track number on by one, so that every timed run writes
// every file. A time per file that does not grow from the smaller size to the larger one and is
// the same in one folder as in folders of 100 is a tool that stays linear in the files of a folder.
//
//   korvane_track_numberer_bench FOLDER WORKDIR [SMALL LARGE]
//
// The first file of FOLDER (by path) is the one copied: an MP3 with room in its tag for the
// numbers, as those of the benchmark's `small` sample folder; WORKDIR receives the copies (2,000
// and 20,000 unless given), removed at the end.

#include "app/tools/MediaFileToolTrackNumberer.h"
#include "bench/BenchSupport.h"
#include "engine/NativePaths.h"
#include "tags/MediaFile.h"

#include <QString>

#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

struct Layout {
    const char* label = "";
    std::string folder;
    size_t files = 0;
    // µs a file of each timed round, wall and CPU.
    std::vector<double> wall, cpu;
};

double CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// `count` copies of `mp3` under names of their own: in one folder, or in sub-folders of 100.
size_t MakeCopies(const std::string& mp3, const std::string& folder, size_t count, bool oneFolder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (size_t i = 0; i < count; ++i) {
        char name[64];
        if (oneFolder)
            std::snprintf(name, sizeof name, "%06zu.mp3", i);
        else
            std::snprintf(name, sizeof name, "%04zu/%06zu.mp3", i / 100, i);
        const fs::path target = fs::path(folder) / name;
        if (!oneFolder && i % 100 == 0)
            fs::create_directories(target.parent_path());
        fs::copy_file(mp3, target, fs::copy_options::overwrite_existing);
    }
    ::sync();
    return count;
}

// One run of the tool over `folder`; false when it did not run to its end without a failure.
bool Run(const std::string& folder, int32_t type, int32_t offset)
{
    auto tool = MediaFileToolTrackNumberer::mediaFileToolTrackNumberer(PathFromNativeBytes(folder.c_str()), type, 0,
                                                                       offset, false, false, 0, nullptr);
    return tool && tool->start(false) && tool->status() == noErr;
}

int32_t ReadTrack(const std::string& path, MediaFileDataID field)
{
    MediaFileRef ref = nullptr;
    int32_t value = -1;
    if (MediaFileOpen(path.c_str(), &ref) == noErr) {
        if (MediaFileGetInteger(ref, field, &value) != noErr)
            value = -1;
        MediaFileClose(ref);
    }
    return value;
}

// The last file of the layout is numbered as the last of its folder.
bool NumberedAsExpected(const Layout& layout, bool oneFolder)
{
    const std::vector<std::string> files = bench::ListFiles(layout.folder);
    if (files.size() != layout.files)
        return false;
    const int32_t total = oneFolder ? int32_t(layout.files) : 100;
    return ReadTrack(files.back(), kMediaFileDataIDTrackNumber) == total &&
           ReadTrack(files.back(), kMediaFileDataIDTotalTracks) == total;
}

// Times `rounds` rounds over both layouts of `count` files; false when a run failed.
bool TimeSize(const std::string& mp3, const std::string& work, size_t count, int rounds, Layout layouts[2])
{
    for (int l = 0; l < 2; ++l) {
        layouts[l].folder = work + "/numberer-" + std::to_string(count) + "-" + std::to_string(l);
        layouts[l].files = MakeCopies(mp3, layouts[l].folder, count, l == 1);
    }
    for (int round = 0; round < rounds; ++round) {
        // Each round starts with the other layout, so that neither always runs first.
        for (int turn = 0; turn < 2; ++turn) {
            const int l = (turn + round) % 2;
            Layout& layout = layouts[l];
            // Each track number moved on by one (not timed), so that the numbering writes every
            // file again.
            if (round > 0 && !Run(layout.folder, MediaFileToolTrackNumberer::kTrackNumbererAddOffset, 1)) {
                std::fprintf(stderr, "the offset run over %s failed\n", layout.folder.c_str());
                return false;
            }
            ::sync();
            const double start = bench::Now(), cpuStart = CpuNow();
            const bool ok = Run(layout.folder, MediaFileToolTrackNumberer::kTrackNumbererByFileName, 0);
            const double wall = bench::Now() - start, cpu = CpuNow() - cpuStart;
            if (!ok || !NumberedAsExpected(layout, l == 1)) {
                std::fprintf(stderr, "the Track Numberer did not number every file of %s\n", layout.folder.c_str());
                return false;
            }
            layout.wall.push_back(wall * 1e6 / double(layout.files));
            layout.cpu.push_back(cpu * 1e6 / double(layout.files));
        }
    }
    for (int l = 0; l < 2; ++l)
        fs::remove_all(layouts[l].folder);
    return true;
}

// The median of the rounds' ratios of `a` to `b`.
double PairedRatio(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    return bench::Median(ratios);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s FOLDER WORKDIR [SMALL LARGE]\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> samples = bench::ListFiles(argv[1]);
    if (samples.empty()) {
        std::fprintf(stderr, "no file in %s\n", argv[1]);
        return 1;
    }
    const std::string mp3 = samples.front();
    const std::string work = argv[2];
    const size_t sizes[2] = {argc == 5 ? size_t(std::atol(argv[3])) : 2000,
                             argc == 5 ? size_t(std::atol(argv[4])) : 20000};
    const int rounds[2] = {5, 3};
    MediaFileUtilitiesInitialize();
    fs::create_directories(work);

    std::printf("The Track Numberer by file name over small MP3s (a copy of %s), a track number and total set on "
                "each in place; medians of the rounds\n",
                mp3.c_str());
    Layout layouts[2][2];
    for (Layout* size : layouts) {
        size[0].label = "in folders of 100";
        size[1].label = "in one folder";
    }
    double growth[2] = {};
    for (int s = 0; s < 2; ++s) {
        // The first round only makes the numbers the later ones clear and set again: not timed.
        if (!TimeSize(mp3, work, sizes[s], rounds[s] + 1, layouts[s]))
            return 1;
        for (Layout& layout : layouts[s]) {
            layout.wall.erase(layout.wall.begin());
            layout.cpu.erase(layout.cpu.begin());
            std::printf("  %6zu files %-18s %8.1f us/file (cpu %7.1f us/file)  (%d runs)\n", layout.files, layout.label,
                        bench::Median(layout.wall), bench::Median(layout.cpu), rounds[s]);
        }
        growth[s] = PairedRatio(layouts[s][1].wall, layouts[s][0].wall);
        std::printf("  %6zu files: one folder / folders of 100 = %.2f (median of the rounds' ratios; cpu %.2f)\n",
                    sizes[s], growth[s], PairedRatio(layouts[s][1].cpu, layouts[s][0].cpu));
        std::fflush(stdout);
    }
    const double oneSmall = bench::Median(layouts[0][1].wall), oneLarge = bench::Median(layouts[1][1].wall);
    std::printf("  a file in one folder, %zu against %zu files: %.1f against %.1f us = %.2f\n", sizes[1], sizes[0],
                oneLarge, oneSmall, oneLarge / oneSmall);

    char what[96], detail[96];
    std::snprintf(what, sizeof what, "Track Numberer, %zu in one folder within 1.2x folders of 100", sizes[1]);
    std::snprintf(detail, sizeof detail, "%.2f (%.1f / %.1f us a file)", growth[1], oneLarge,
                  bench::Median(layouts[1][0].wall));
    bench::PrintTarget(what, growth[1] <= 1.2, detail);
    return 0;
}
