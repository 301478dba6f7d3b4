// Test helpers of the audio conversions: commands run without a shell, ffprobe's view of a
// file, the md5 of its decoded samples, and tone files made with ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/MediaMakers.h"

namespace korvane::test
{

inline constexpr char kFFmpeg[] = "/usr/bin/ffmpeg";
inline constexpr char kFFprobe[] = "/usr/bin/ffprobe";

// Runs `argv` (no shell; argv[0] an absolute path) and hands back its standard output; the exit
// code through *exitCode.
inline std::string RunProgram(const std::vector<std::string>& argv, int* exitCode = nullptr)
{
    QStringList arguments;
    for (size_t i = 1; i < argv.size(); ++i)
        arguments << QString::fromStdString(argv[i]);
    return RunProgram(QString::fromStdString(argv[0]), arguments, exitCode).toStdString();
}

// ffprobe's key=value lines of the format and the first audio stream, keys prefixed "format."
// and "stream.".
inline std::map<std::string, std::string> Probe(const std::filesystem::path& file)
{
    std::map<std::string, std::string> values;
    int code = 0;
    std::string text = RunProgram(
        {kFFprobe, "-v", "error", "-select_streams", "a:0", "-show_entries",
         "format=format_name,duration:format_tags=major_brand:stream=codec_name,sample_rate,channels,duration", "-of",
         "flat", file.string()},
        &code);
    if (code != 0)
        return values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // format.format_name="wav" / streams.stream.0.codec_name="pcm_s16le"
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        if (key.rfind("streams.stream.0.", 0) == 0)
            key = "stream." + key.substr(17);
        values[key] = value;
    }
    return values;
}

// The md5 of the file's audio decoded to 16-bit samples; empty when it does not decode.
inline std::string DecodedMD5(const std::filesystem::path& file)
{
    return DecodedAudioMD5(QString::fromStdString(file.string())).toStdString();
}

// `seconds` of a 440 Hz tone written by ffmpeg with the extra arguments (codec, format) given.
inline bool MakeTone(const std::filesystem::path& file, double seconds, int rate, int channels,
                     const std::vector<std::string>& encodeArgs)
{
    std::vector<std::string> argv = {
        kFFmpeg, "-v",
        "error", "-y",
        "-f",    "lavfi",
        "-i",    "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds),
        "-ac",   std::to_string(channels)};
    argv.insert(argv.end(), encodeArgs.begin(), encodeArgs.end());
    argv.push_back(file.string());
    int code = 0;
    RunProgram(argv, &code);
    return code == 0;
}

inline std::string FileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Bytes and modification time of a file, to show that it was left alone.
struct FileSnapshot {
    std::string bytes;
    struct timespec modified {
    };
    bool operator==(const FileSnapshot& other) const
    {
        return bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

inline FileSnapshot Snapshot(const std::filesystem::path& file)
{
    FileSnapshot snapshot;
    snapshot.bytes = FileBytes(file);
    struct stat st;
    if (stat(file.c_str(), &st) == 0)
        snapshot.modified = st.st_mtim;
    return snapshot;
}

// The names in a folder, hidden ones included.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace korvane::test
