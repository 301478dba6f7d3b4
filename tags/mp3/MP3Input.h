// Where the MP3 readers take a file's bytes from: a stdio stream the caller opened, or a
// descriptor read through a window of the caller's (the tag's own open: no stdio stream to set
// up for a file that is only read once from its start).
//
// The input keeps the first read the system failed (whatever its number), apart from one that
// merely met the file's end: a reader that took a short or failed read for "no tag here" or
// "the file ends" asks `readFailure` before it trusts what it concluded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "utility/StdioFiles.h"
#include "utility/plat/Status.h"

namespace korvane::tags
{
class KeptRead;
}

namespace korvane::mp3
{

class MP3Input
{
  public:
    // A stdio stream; its size is asked when needed.
    explicit MP3Input(FILE* stream) : stream_(stream) {}
    // A descriptor open for reading only, of `size` bytes (its fstat), read from its start
    // through `window`.
    MP3Input(int fd, int64_t size, uint8_t* window, size_t windowSize)
    {
        reader_.emplace(fd, size, window, windowSize);
    }
    // The descriptor and the bytes a handle's read kept for its update: what was kept is served
    // from memory, the rest read through the descriptor.
    explicit MP3Input(const korvane::tags::KeptRead& kept);
    MP3Input(const MP3Input&) = delete;
    MP3Input& operator=(const MP3Input&) = delete;

    // Up to `count` bytes from the current position on (fewer at the end or on an error), as
    // fread reads them.
    size_t read(void* out, size_t count);
    // Moves the current position; `at` is where the caller knows the position to be (-1: not
    // known), so that a stream there already is not sought. 0 or -1.
    int seekTo(int64_t offset, int64_t at);
    // Exactly `count` bytes at `offset`, beside the current position: a read-only stream's
    // buffer and a descriptor's window are kept for the reads that follow (a look at the end
    // does not cost the start of the file a second read).
    bool readAt(int64_t offset, void* out, size_t count);
    // Whether a read through this input failed.
    bool failed() const { return readFailure_.failed(); }
    // The first read through this input that failed, with the system's number, whatever it is (a
    // read that met the end before the file's size among them, EIO); a result that did not fail
    // while none did. A read that met the end of the file is none.
    const korvane::ReadResult& readFailure() const { return readFailure_; }
    // The file's size.
    OSStatus size(int64_t* out) const;
    // True for a read-only descriptor or stream, whose size is that of the open's fstat.
    bool readOnly() const;
    // Every read of a descriptor through this input from now on is noted in `keep` (KeptRead::note).
    void keepInto(korvane::tags::KeptRead* keep) { keep_ = keep; }

  private:
    FILE* stream_ = nullptr;
    std::optional<korvane::WindowedReader> reader_;
    korvane::ReadResult readFailure_;
    const korvane::tags::KeptRead* kept_ = nullptr;
    korvane::tags::KeptRead* keep_ = nullptr;

    // Keeps `read` where it is the first read that failed.
    void noteFailure(const korvane::ReadResult& read);
};

} // namespace korvane::mp3
