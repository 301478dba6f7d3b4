// Test helpers for small files: writing, touching and reading whole files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <iterator>
#include <string>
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

}  // namespace korvane::test
