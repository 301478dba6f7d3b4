// The Music Converter's conversion core on a long source: one generated ten-minute stereo FLAC
// tone converted to each output type, each conversion in a child process of its own so that its
// peak resident memory is its own. Reports seconds of work per minute of audio and the peak
// resident set; the memory must not grow with the length of the file (one packet and one frame
// at a time).
//
//   korvane_convert_bench WORKFOLDER

#include "app/tools/AudioConverter.h"
#include "tags/MediaFile.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr int kMinutes = 10;

struct Target {
    OSType type;
    const char* label;
};

const Target kTargets[] = {
    {kAudioConverterTypeAIFF, "AIFF"},       {kAudioConverterTypeWAVE, "WAVE"},
    {kAudioConverterTypeULAW, "mu-law"},     {kAudioConverterTypeMPEG4, "MPEG-4 AAC"},
    {kAudioConverterTypeMovie, "QuickTime"}, {kAudioConverterTypeAVI, "AVI"},
};

bool MakeSource(const std::string& path)
{
    if (std::filesystem::exists(path))
        return true;
    const std::string duration = std::to_string(kMinutes * 60);
    pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/bin/ffmpeg", "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
              ("sine=frequency=440:sample_rate=44100:duration=" + duration).c_str(), "-ac", "2", "-c:a", "flac",
              path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WORKFOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::string source = folder + "/ten-minutes.flac";
    if (!MakeSource(source)) {
        std::fprintf(stderr, "cannot make %s with /usr/bin/ffmpeg\n", source.c_str());
        return 1;
    }
    MediaFileUtilitiesInitialize();
    std::printf("%-12s %10s %14s %12s %8s\n", "output", "seconds", "s per minute", "peak RSS MB", "status");
    int failures = 0;
    for (const Target& target : kTargets) {
        const std::string output = folder + "/out" + AudioConverterExtensionForType(target.type);
        std::filesystem::remove(output);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            OSStatus status = fd < 0 ? OSStatus(-1) : ConvertAudioFile(source.c_str(), fd, target.type, {});
            _exit(status == 0 ? 0 : 1);
        }
        int status = 0;
        struct rusage usage {
        };
        wait4(pid, &status, 0, &usage);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        failures += ok ? 0 : 1;
        std::printf("%-12s %10.2f %14.3f %12.1f %8s\n", target.label, seconds, seconds / kMinutes,
                    double(usage.ru_maxrss) / 1024.0, ok ? "ok" : "FAILED");
        std::filesystem::remove(output);
    }
    return failures == 0 ? 0 : 1;
}
