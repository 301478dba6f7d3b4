// Saves that the disk does not finish, for the editors' tests: on the FUSE pass-through, while a
// marker file is there, the song's close fails (the file holds the change, not known kept), or a
// write of it fails midway and the disk is gone, so that nothing can be put back (part-written);
// once the marker is removed the disk is sound again, and a save tried again finishes.
#pragma once

#include "support/PassThroughMount.h"
#include "tags/MediaFile.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace korvane::test
{

struct UnfinishedSaveCase {
    const char* what;
    bool partWritten;     // else the close fails
    const char* causeKey; // the cause sentence of the first failed save, in the string tables
};

inline constexpr UnfinishedSaveCase kUnfinishedSaveCases[] = {
    {"the close fails", false, "kStatusCauseWriteUnconfirmedKey"},
    {"left part-written", true, "kStatusCausePartWrittenKey"},
};

// The first byte at which a sound disk's save (`written`) differs from the file before it.
inline int64_t FirstChangedByte(const std::string& before, const std::string& written)
{
    const size_t common = std::min(before.size(), written.size());
    return std::mismatch(before.begin(), before.begin() + ptrdiff_t(common), written.begin()).first - before.begin();
}

// The options of the mount: the file named `name` fails as `c` says while `marker` is there; a
// part-written save is made by a write that fails just past `firstChange`.
inline passthroughfs::Options FailingWhileMarked(const UnfinishedSaveCase& c, const std::string& name,
                                                 const std::filesystem::path& marker, int64_t firstChange)
{
    passthroughfs::Options options;
    options.failing = [name, marker](const std::string& n) { return n == name && std::filesystem::exists(marker); };
    options.backAgain = [marker] { return !std::filesystem::exists(marker); };
    options.failClose = !c.partWritten;
    options.failWritesPast = c.partWritten ? firstChange + 1 : -1;
    options.goneAfterFailure = c.partWritten;
    return options;
}

// Writes the file once with `options`, as this program's editors write it, so that a later change
// of a title to one as long fits in place (an MP3 made by another program may have no room for a
// tag rewritten by this one); false when it cannot.
inline bool WrittenOnceInOurLayout(const std::string& path, MediaFileUpdateOptions options)
{
    MediaFileRef ref = nullptr;
    if (MediaFileOpen(path.c_str(), &ref) != noErr)
        return false;
    const OSStatus status = MediaFileUpdate(ref, options);
    MediaFileClose(ref);
    return status == noErr;
}

} // namespace korvane::test
