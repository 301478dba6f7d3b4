/*
 * Serves bytes from a stdio stream when one is set, and otherwise from a descriptor through
 * `reader_`, which then holds the current position. Bytes held by `kept_` are tried before the
 * descriptor, and descriptor reads may be noted in `keep_` for later use. Sequential and
 * positioned reads pass their results to noteFailure, so a short count can be told from a system
 * failure afterwards.
 */
#include "tags/mp3/MP3Input.h"

#include <algorithm>
#include <cerrno>
#include <stdio_ext.h>

#include "tags/FileUpdate.h"

namespace korvane::mp3
{

MP3Input::MP3Input(const korvane::tags::KeptRead& kept) : kept_(&kept)
{
    reader_.emplace(kept.fd(), kept.size(), size_t(4096));
}

void MP3Input::noteFailure(const korvane::ReadResult& read)
{
    if (!readFailure_.failed() && read.failed())
        readFailure_ = read;
}

size_t MP3Input::read(void* out, size_t count)
{
    if (stream_) {
        const korvane::ReadResult got = korvane::ReadStream(stream_, out, count);
        noteFailure(got);
        return got.count();
    }
    const int64_t at = reader_->position();
    if (kept_ && at >= 0 && at < reader_->size()) {
        const size_t whole = size_t(std::min<int64_t>(int64_t(count), reader_->size() - at));
        if (kept_->bytesAt(at, out, whole)) {
            // The bytes came from memory, so the reader has not moved by itself; without this seek
            // the next read would return the same bytes again.
            reader_->seek(at + int64_t(whole));
            return whole;
        }
    }
    const size_t got = reader_->read(out, count);
    noteFailure(reader_->failure());
    if (keep_ && got)
        keep_->note(at, out, got);
    return got;
}

int MP3Input::seekTo(int64_t offset, int64_t at)
{
    if (stream_)
        return fseekto(stream_, offset, at);
    if (offset < 0)
        return -1;
    reader_->seek(offset);
    return 0;
}

bool MP3Input::readAt(int64_t offset, void* out, size_t count)
{
    if (offset < 0)
        return false;
    korvane::ReadResult got;
    if (!stream_ && kept_ && kept_->bytesAt(offset, out, count))
        return true;
    // A read-only stream is read through its descriptor, which leaves the stdio position alone. A
    // stream that can write is sought and read through stdio instead, so its position ends after
    // these bytes.
    if (!stream_)
        got = reader_->readAside(offset, out, count);
    else if (readOnly())
        got = korvane::ReadFully(fileno(stream_), out, count, offset);
    else if (fseeko(stream_, off_t(offset), SEEK_SET) != 0)
        return false;
    else
        got = korvane::ReadStream(stream_, out, count);
    noteFailure(got);
    if (keep_ && got)
        keep_->note(offset, out, count);
    return bool(got);
}

OSStatus MP3Input::size(int64_t* out) const
{
    if (stream_)
        return fgetsize(stream_, out);
    *out = reader_->size();
    return kNoErr;
}

bool MP3Input::readOnly() const
{
    if (stream_)
        return fileno(stream_) >= 0 && __freadable(stream_) && !__fwritable(stream_);
    return true;
}

} // namespace korvane::mp3
