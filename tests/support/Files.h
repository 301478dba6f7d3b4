// Test helpers for small files: writing, touching and reading whole files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace korvane::test {

namespace fs = std::filesystem;

// Writes the bytes as the whole file (made with its missing folders).
inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::error_code ec;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void Touch(const fs::path& path, const std::string& content = "x") { WriteFile(path, content); }

// The whole file ("" when it cannot be read).
inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The whole file as bytes (none when it cannot be read).
inline std::vector<uint8_t> ReadFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What another program may do to the songs a run has listed before it processes them: a.mp3
// renamed where it stands (to moved.mp3), `replacement` moved into b.mp3's place, c.mp3 removed,
// and a pipe in d.mp3's place.
inline void ChangeListedSongs(const fs::path& folder, const fs::path& replacement)
{
    fs::rename(folder / "a.mp3", folder / "moved.mp3");
    fs::rename(replacement, folder / "b.mp3");
    fs::remove(folder / "c.mp3");
    fs::remove(folder / "d.mp3");
    mkfifo((folder / "d.mp3").c_str(), 0644);
}

}  // namespace korvane::test
