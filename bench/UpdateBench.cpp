// Data Changer updates of files of about 1 MB against files of about 100 MB, format by format:
// the time of one file's update and the bytes it read and wrote. A change whose new tag fits
// the old tag's space should write about the tag and never the audio, so its time must not grow
// with the file. Ogg Vorbis files are written anew by design and reported on their own.
//
//   korvane_update_bench SIZES
//
// SIZES holds 1mb/FORMAT/* and 100mb/FORMAT/*; the files are changed in place, the artist
// alternating between two texts of one length so every update has the same work.

#include "bench/BenchSupport.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/StringRules.h"
#include "tags/MediaFile.h"

#include <sys/stat.h>

namespace
{

struct Sample {
    double seconds = 0;
    bench::IoCounters io;
};

struct SetFigures {
    std::vector<Sample> samples;
    int errors = 0;
    int64_t fileSize = 0;
    int32_t tagSize = 0;

    double MedianSeconds() const
    {
        std::vector<double> v;
        for (const Sample& s : samples)
            v.push_back(s.seconds);
        return bench::Median(v);
    }
    double Median(int64_t bench::IoCounters::*field) const
    {
        std::vector<double> v;
        for (const Sample& s : samples)
            v.push_back(double(s.io.*field));
        return bench::Median(v);
    }
};

std::shared_ptr<MediaFileToolDataChanger> MakeChanger(const char* artist)
{
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    preferences->setMP3TagVersion(true, kMediaFileUpdateID3v23); // as "-v 2.3" on the command line
    preferences->addStringPropertyToChange(QString::fromUtf8(artist), kMediaFileDataIDArtist);
    return MediaFileToolDataChanger::mediaFileToolWithPreferences(preferences, nullptr);
}

void UpdateAll(MediaFileToolDataChanger* tool, const std::vector<std::string>& files, SetFigures* figures)
{
    for (const std::string& file : files) {
        QString path = QString::fromStdString(file);
        bench::IoCounters before = bench::ReadIo();
        double start = bench::Now();
        int status = tool->processFile(&path);
        Sample sample;
        sample.seconds = bench::Now() - start;
        sample.io = bench::ReadIo() - before;
        if (!figures)
            continue;
        if (status != 0)
            ++figures->errors;
        figures->samples.push_back(sample);
    }
}

void FileFacts(const std::string& path, SetFigures* figures)
{
    struct stat st {
    };
    if (stat(path.c_str(), &st) == 0)
        figures->fileSize = st.st_size;
    MediaFileRef ref = nullptr;
    if (MediaFileOpen(path.c_str(), &ref) == noErr && ref) {
        MediaFileGetInteger(ref, kMediaFileDataIDMetaDataSize, &figures->tagSize);
        MediaFileClose(ref);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SIZES\n", argv[0]);
        return 2;
    }
    const std::string sizes = argv[1];
    MediaFileUtilitiesInitialize();
    CFStringUtilitiesInitialize();
    auto toolA = MakeChanger("Bench Artist A");
    auto toolB = MakeChanger("Bench Artist B");

    std::printf("Data Changer update of one file (artist changed, ID3v2.3 for MP3), medians per update:\n");
    std::printf("  %-6s %-6s %9s %7s %11s %13s %15s %14s %9s\n", "format", "size", "file MiB", "updates", "ms/update",
                "tag KiB", "KiB written", "KiB read", "errors");
    struct Verdict {
        std::string format;
        double ratio;
        double written1, written100;
        int64_t size100;
    };
    std::vector<Verdict> verdicts;
    for (const char* format : {"mp3", "m4a", "flac", "aiff", "wav", "ogg"}) {
        const bool ogg = !std::strcmp(format, "ogg");
        std::vector<std::string> small = bench::ListFiles(sizes + "/1mb/" + format);
        std::vector<std::string> large = bench::ListFiles(sizes + "/100mb/" + format);
        if (small.empty() || large.empty()) {
            std::printf("  %-6s no files\n", format);
            continue;
        }
        // One untimed round settles each file in the layout the library writes.
        UpdateAll(toolB.get(), small, nullptr);
        UpdateAll(toolB.get(), large, nullptr);
        SetFigures figSmall, figLarge;
        const int rounds = ogg ? 2 : 10;
        for (int round = 0; round < rounds; ++round) {
            MediaFileToolDataChanger* tool = round % 2 ? toolB.get() : toolA.get();
            UpdateAll(tool, small, &figSmall);
            UpdateAll(tool, large, &figLarge);
        }
        FileFacts(small.front(), &figSmall);
        FileFacts(large.front(), &figLarge);
        for (auto [label, fig] : {std::pair<const char*, SetFigures*>{"1mb", &figSmall}, {"100mb", &figLarge}}) {
            char tag[32] = "-"; // the library gives a tag size for MP3 only
            if (fig->tagSize > 0)
                std::snprintf(tag, sizeof tag, "%.1f", double(fig->tagSize) / 1024.0);
            std::printf("  %-6s %-6s %9.1f %7zu %11.3f %13s %15.1f %14.1f %9d\n", format, label,
                        double(fig->fileSize) / 1048576.0, fig->samples.size(), fig->MedianSeconds() * 1e3, tag,
                        fig->Median(&bench::IoCounters::wchar) / 1024.0,
                        fig->Median(&bench::IoCounters::rchar) / 1024.0, fig->errors);
        }
        verdicts.push_back({format, figLarge.MedianSeconds() / figSmall.MedianSeconds(),
                            figSmall.Median(&bench::IoCounters::wchar), figLarge.Median(&bench::IoCounters::wchar),
                            figLarge.fileSize});
    }

    std::printf("  ratio 100 MB / 1 MB time per update:");
    for (const Verdict& v : verdicts)
        std::printf("  %s %.2f", v.format.c_str(), v.ratio);
    std::printf("\n");
    for (const Verdict& v : verdicts) {
        char what[96], detail[160];
        if (v.format == "ogg") {
            std::printf("  Ogg Vorbis is written anew by design: %.1f MiB written per 100 MB file (%.0f%% of it)\n",
                        v.written100 / 1048576.0, 100.0 * v.written100 / double(v.size100));
            continue;
        }
        // The audio is untouched when a 100 MB file's update writes no more than a 1 MB file's
        // (a few KiB of slack) and a small part of the file.
        bool tagOnly = v.written100 <= v.written1 * 1.1 + 4096 && v.written100 < double(v.size100) / 100;
        std::snprintf(what, sizeof what, "update %s: writes the tag, not the audio", v.format.c_str());
        std::snprintf(detail, sizeof detail, "%.1f KiB written per 100 MB file", v.written100 / 1024.0);
        bench::PrintTarget(what, tagOnly, detail);
        std::snprintf(what, sizeof what, "update %s: 100 MB file as fast as 1 MB (within 20%%)", v.format.c_str());
        std::snprintf(detail, sizeof detail, "100 MB / 1 MB = %.2f", v.ratio);
        bench::PrintTarget(what, v.ratio <= 1.2, detail);
    }
    MediaFileUtilitiesFinalize();
    return 0;
}
