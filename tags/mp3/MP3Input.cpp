#include "tags/mp3/MP3Input.h"

#include <cerrno>
#include <stdio_ext.h>

namespace korvane::mp3
{

void MP3Input::noteFailure(int err)
{
    if (!readFailure_ && korvane::IsFailedRead(err))
        readFailure_ = err;
}

size_t MP3Input::read(void* out, size_t count)
{
    // A read that fails sets the stream's error (or the reader's) and errno; one that ends early
    // sets neither. Only the read that sets it tells its errno.
    const bool before = failed();
    errno = 0;
    const size_t got = stream_ ? fread(out, 1, count, stream_) : reader_->read(out, count);
    if (got < count && !before)
        noteFailure(stream_ ? korvane::ShortStreamReadFailure(stream_, errno) : failed() ? (errno ? errno : EIO) : 0);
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
    bool done;
    if (!stream_ || readOnly()) {
        // ReadFully (and the reader's readAside) give ENODATA where the file merely ends.
        done =
            stream_ ? korvane::ReadFully(fileno(stream_), out, count, offset) : reader_->readAside(offset, out, count);
        if (!done)
            noteFailure(errno);
        return done;
    }
    if (fseeko(stream_, off_t(offset), SEEK_SET) != 0)
        return false;
    const bool before = ferror(stream_) != 0;
    errno = 0;
    done = fread(out, 1, count, stream_) == count;
    if (!done && !before)
        noteFailure(korvane::ShortStreamReadFailure(stream_, errno));
    return done;
}

bool MP3Input::failed() const
{
    return stream_ ? ferror(stream_) != 0 : reader_->failed();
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
