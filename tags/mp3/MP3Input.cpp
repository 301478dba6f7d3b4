#include "tags/mp3/MP3Input.h"

#include <stdio_ext.h>

namespace korvane::mp3
{

size_t MP3Input::read(void* out, size_t count)
{
    return stream_ ? fread(out, 1, count, stream_) : reader_->read(out, count);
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
    if (!stream_)
        return reader_->readAside(offset, out, count);
    if (readOnly())
        return korvane::ReadFully(fileno(stream_), out, count, offset);
    return fseeko(stream_, off_t(offset), SEEK_SET) == 0 && fread(out, 1, count, stream_) == count;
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
