// Test helper: a file-system path as a QString.
#pragma once

#include <QString>

#include <filesystem>

namespace korvane::test {

inline QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace korvane::test
