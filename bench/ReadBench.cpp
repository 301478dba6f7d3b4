// Reading a folder of tagged files: the I/O floor (open, read 64 KiB, close), the common fields and
// audio facts through the MediaFile calls, and the same job through TagLib when it was found at
// build time. Every iteration is one pass over the whole folder, with a warm page cache.
//
//   korvane_read_bench [benchmark flags] FOLDER

#include "bench/BenchSupport.h"
#include "bench/MedianReporter.h"
#include "tags/MediaFile.h"

#include <benchmark/benchmark.h>

#include <map>

#ifdef KORVANE_BENCH_TAGLIB
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#endif

namespace
{

// Times several readers over one list of files and prints how their medians compare. Main fills
// the two global path lists, registers a pass function per reader, warms the page cache and runs
// the benchmarks, after which the reporter holds the medians for the ratio lines. The passes take
// no arguments and find their paths in the globals, so the lists must be complete before the
// benchmarks run. The per-format table comes last and calls the list-taking readers directly,
// outside Google Benchmark.
std::vector<std::string> gFiles;

// What one pass saw, so a reader that silently reads nothing shows up.
struct PassFacts {
    // Counts of files, not fields: opened, with a non-empty title, and with a play time above
    // zero. The floor sets only the first.
    size_t opened = 0, titled = 0, timed = 0;
};

const MediaFileDataID kStringFields[] = {kMediaFileDataIDTitle, kMediaFileDataIDArtist, kMediaFileDataIDAlbum,
                                         kMediaFileDataIDGenre, kMediaFileDataIDComment};
const MediaFileDataID kIntegerFields[] = {
    kMediaFileDataIDYear,       kMediaFileDataIDTrackNumber, kMediaFileDataIDTotalTracks, kMediaFileDataIDBitRate,
    kMediaFileDataIDSampleRate, kMediaFileDataIDChannels,    kMediaFileDataIDPlayTime};

PassFacts MediaFileRead(const std::vector<std::string>& files)
{
    PassFacts facts;
    for (const std::string& path : files) {
        MediaFileRef ref = nullptr;
        // A file that fails to open is skipped and stays out of the count, yet the time per file
        // still divides by the whole list: with 97 of 100 opened, the divisor is 100.
        if (MediaFileOpen(path.c_str(), &ref) != noErr || !ref)
            continue;
        ++facts.opened;
        for (MediaFileDataID id : kStringFields) {
            char* text = nullptr;
            // The string belongs to the caller once returned, hence the free below. An empty title
            // is still freed but does not count as titled.
            if (MediaFileCopyString(ref, id, &text) == noErr && text) {
                if (id == kMediaFileDataIDTitle && *text)
                    ++facts.titled;
                benchmark::DoNotOptimize(text[0]);
                free(text);
            }
        }
        for (MediaFileDataID id : kIntegerFields) {
            // Reset for each field, because the result code is ignored and a value left from the
            // previous field must not pass for a play time.
            int32_t value = 0;
            MediaFileGetInteger(ref, id, &value);
            if (id == kMediaFileDataIDPlayTime && value > 0)
                ++facts.timed;
            benchmark::DoNotOptimize(value);
        }
        MediaFileClose(ref);
    }
    return facts;
}

#ifdef KORVANE_BENCH_TAGLIB
PassFacts TagLibRead(const std::vector<std::string>& files)
{
    PassFacts facts;
    for (const std::string& path : files) {
        // Lives for one turn of the loop, so closing the file falls inside the timed pass, as
        // MediaFileClose does in the other reader.
        TagLib::FileRef file(path.c_str());
        if (file.isNull() || !file.tag())
            continue;
        ++facts.opened;
        TagLib::Tag* tag = file.tag();
        for (const TagLib::String& text : {tag->title(), tag->artist(), tag->album(), tag->genre(), tag->comment()}) {
            // Converting to UTF-8 makes an owned string per field, which keeps the work comparable
            // with the copies MediaFileCopyString hands out.
            std::string utf8 = text.to8Bit(true);
            benchmark::DoNotOptimize(utf8.data());
        }
        if (!tag->title().isEmpty())
            ++facts.titled;
        // Six numbers are read here against seven in the MediaFile pass: the total track count is
        // not asked for.
        benchmark::DoNotOptimize(tag->year());
        benchmark::DoNotOptimize(tag->track());
        if (TagLib::AudioProperties* audio = file.audioProperties()) {
            benchmark::DoNotOptimize(audio->bitrate());
            benchmark::DoNotOptimize(audio->sampleRate());
            benchmark::DoNotOptimize(audio->channels());
            if (audio->lengthInMilliseconds() > 0)
                ++facts.timed;
        }
    }
    return facts;
}
#endif

PassFacts FloorRead(const std::vector<std::string>& files)
{
    PassFacts facts;
    // Wraps the shared floor pass in the signature of the other readers, so that the per-format
    // table can call them all through one pointer type.
    facts.opened = bench::FloorPass(files);
    return facts;
}

// Without parameters, so that it can be a template argument of RunPasses.
PassFacts FloorPass()
{
    return FloorRead(gFiles);
}
PassFacts MediaFilePass()
{
    return MediaFileRead(gFiles);
}
#ifdef KORVANE_BENCH_TAGLIB
PassFacts TagLibPass()
{
    return TagLibRead(gFiles);
}
#endif

// Opening and closing the Ogg Vorbis files of the folder, nothing read: the cost of reading the
// three Vorbis headers.
std::vector<std::string> gOggFiles;

PassFacts OggOpenPass()
{
    PassFacts facts;
    for (const std::string& path : gOggFiles) {
        MediaFileRef ref = nullptr;
        if (MediaFileOpen(path.c_str(), &ref) != noErr || !ref)
            continue;
        ++facts.opened;
        MediaFileClose(ref);
    }
    return facts;
}

// Time and reads per file of each reader, format by format (medians of a few passes).
void PrintByFormat()
{
    std::map<std::string, std::vector<std::string>> groups;
    // Grouped by the extension exactly as spelled, so .mp3 and .MP3 would form two rows.
    for (const std::string& path : gFiles)
        groups[std::filesystem::path(path).extension().string()].push_back(path);
    std::printf(
        "\nBy format (median of 5 passes; us/file, KiB read/file, read calls/file, files whose play time was read):\n");
    using Reader = PassFacts (*)(const std::vector<std::string>&);
    std::vector<std::pair<const char*, Reader>> readers = {{"floor", FloorRead}, {"MediaFile", MediaFileRead}};
#ifdef KORVANE_BENCH_TAGLIB
    readers.push_back({"TagLib", TagLibRead});
#endif
    for (const auto& [extension, files] : groups) {
        std::printf("  %-6s %5zu files:", extension.c_str(), files.size());
        for (const auto& [name, reader] : readers) {
            // An untimed pass ahead of the counter snapshot, so that its reads are not charged to
            // the timed ones.
            reader(files);
            bench::IoCounters before = bench::ReadIo();
            PassFacts facts;
            double seconds = bench::MedianTime(5, [&] { facts = reader(files); });
            bench::IoCounters used = bench::ReadIo() - before;
            // The counters span all the timed passes, so the divisor carries the same 5 as the
            // MedianTime call: 100 files give 500 file reads. The time is already that of one pass
            // and is divided by the file count alone.
            double n = double(files.size()) * 5;
            std::printf("  %s %6.1f us %5.1f KiB %4.1f calls", name, seconds * 1e6 / double(files.size()),
                        double(used.rchar) / 1024.0 / n, double(used.syscr) / n);
            if (reader != FloorRead)
                std::printf(" %4zu timed", facts.timed);
            std::printf(" |");
        }
        std::printf("\n");
    }
}

// Runs one reader per iteration and reports its time and I/O per file.
template <PassFacts (*Pass)()> void RunPasses(benchmark::State& state)
{
    // Snapshots around the whole loop keep the counter reading itself out of the timed iterations.
    bench::IoCounters before = bench::ReadIo();
    PassFacts facts;
    for (auto _ : state)
        facts = Pass();
    bench::IoCounters used = bench::ReadIo() - before;
    // The Ogg pass touches only its own list, so its figures are divided by that list's size.
    const size_t count = Pass == OggOpenPass ? gOggFiles.size() : gFiles.size();
    double files = double(count) * double(state.iterations());
    // The rate flag gives files per second over all iterations and the invert flag turns it into
    // seconds per file: 2,000 files, 10 iterations and 4 s give 4 / 20,000 = 200 us.
    state.counters["per_file"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["KiB_read/file"] = double(used.rchar) / 1024.0 / files;
    state.counters["reads/file"] = double(used.syscr) / files;
    // Taken from the last pass, not summed over the iterations.
    state.counters["opened"] = double(facts.opened);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the benchmark flags it knows from argv, so only the program
    // name and the folder may remain.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [benchmark flags] FOLDER\n", argv[0]);
        return 2;
    }
    gFiles = bench::ListFiles(argv[1]);
    if (gFiles.empty()) {
        std::fprintf(stderr, "%s: no files in %s\n", argv[0], argv[1]);
        return 1;
    }
    MediaFileUtilitiesInitialize();

    bench::RegisterRepeated("1_floor_open_read64k_close", RunPasses<FloorPass>);
    bench::RegisterRepeated("2_MediaFile_read", RunPasses<MediaFilePass>);
#ifdef KORVANE_BENCH_TAGLIB
    bench::RegisterRepeated("3_TagLib_read", RunPasses<TagLibPass>);
#endif
    // Must come before the benchmarks run, since the Ogg pass reads this list; with no Ogg file
    // its benchmark is not registered, which also avoids dividing by zero.
    for (const std::string& path : gFiles)
        if (std::filesystem::path(path).extension() == ".ogg")
            gOggFiles.push_back(path);
    if (!gOggFiles.empty())
        bench::RegisterRepeated("4_Ogg_open_close", RunPasses<OggOpenPass>);

    std::printf("Reading %zu files of %s (warm cache: one untimed pass of each reader first)\n", gFiles.size(),
                argv[1]);
    bench::FloorPass(gFiles);
    MediaFilePass();
#ifdef KORVANE_BENCH_TAGLIB
    TagLibPass();
#endif
    std::fflush(stdout);

    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& m = reporter.medians;
    // Checked with count because indexing a map would insert an empty entry, whose missing
    // counters would make at() throw below. The names must match the registered ones.
    if (!m.count("1_floor_open_read64k_close") || !m.count("2_MediaFile_read"))
        return 0; // a filter left them out
    const double files = double(gFiles.size());
    const auto& floor = m["1_floor_open_read64k_close"];
    const auto& ours = m["2_MediaFile_read"];
    std::printf("\nMedians per pass over %zu files:\n", gFiles.size());
    // Figures are per whole pass: 0.4 s over 2,000 files prints as 400.0 ms and 200.0 us/file.
    auto line = [&](const char* label, const bench::MedianReporter::Figures& f) {
        std::printf("  %-34s %8.1f ms  %7.1f us/file  %7.1f KiB read/file  %5.1f reads/file\n", label, f.seconds * 1e3,
                    f.seconds * 1e6 / files, f.counters.at("KiB_read/file"), f.counters.at("reads/file"));
    };
    line("(1) floor: open, read 64 KiB, close", floor);
    line("(2) MediaFile read", ours);
    // Below 1 would mean faster than the floor; 600 ms against 240 ms gives 2.50 and meets the
    // target of 3.
    double ratio21 = ours.seconds / floor.seconds;
    std::printf("  ratio 2/1 (MediaFile / floor)  = %.2f\n", ratio21);
    char detail[128];
    std::snprintf(detail, sizeof detail, "2/1 = %.2f", ratio21);
    bench::PrintTarget("read: MediaFile within 3x the I/O floor", ratio21 <= 3.0, detail);
#ifdef KORVANE_BENCH_TAGLIB
    if (m.count("3_TagLib_read")) {
        const auto& taglib = m["3_TagLib_read"];
        line("(3) TagLib read", taglib);
        // MediaFile's time is on top, so smaller is better: 0.50 means half of TagLib's time and
        // still meets the target.
        double ratio23 = ours.seconds / taglib.seconds;
        std::printf("  ratio 2/3 (MediaFile / TagLib) = %.2f\n", ratio23);
        std::snprintf(detail, sizeof detail, "2/3 = %.2f", ratio23);
        bench::PrintTarget("read: MediaFile at most half of TagLib's time", ratio23 <= 0.5, detail);
    }
#else
    std::printf("  (3) TagLib read: skipped, TagLib was not found at build time (Debian libtag1-dev)\n");
#endif
    if (m.count("4_Ogg_open_close")) {
        const auto& ogg = m["4_Ogg_open_close"];
        std::printf("  (4) Ogg Vorbis open and close: %.1f us/file over %zu files, %.1f KiB read/file\n",
                    ogg.seconds * 1e6 / double(gOggFiles.size()), gOggFiles.size(), ogg.counters.at("KiB_read/file"));
    }
    // Reached only when both the floor and the MediaFile benchmark ran, because of the early
    // return above.
    PrintByFormat();
    return 0;
}
