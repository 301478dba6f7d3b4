#include "tags/mp3/MP3Input.h"

#include <algorithm>
#include <cstring>
#include <stdio_ext.h>

#include "utility/StdioFiles.h"

namespace korvane::mp3
{

size_t MP3Input::read(void* out, size_t count)
{
    if (stream_)
        return fread(out, 1, count, stream_);
    auto* dest = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < count && position_ < size_) {
        if (position_ >= bufferStart_ && position_ < bufferStart_ + int64_t(bufferLength_)) {
            const size_t take = std::min(count - done, size_t(bufferStart_ + int64_t(bufferLength_) - position_));
            memcpy(dest + done, buffer_ + (position_ - bufferStart_), take);
            done += take;
            position_ += int64_t(take);
            continue;
        }
        const size_t wanted = size_t(std::min<int64_t>(int64_t(count - done), size_ - position_));
        if (wanted >= capacity_) {
            // As large as the buffer: straight into the caller's memory.
            const int64_t got = korvane::ReadAtMost(fd_, dest + done, wanted, position_);
            if (got <= 0) {
                failed_ = got < 0;
                break;
            }
            done += size_t(got);
            position_ += got;
            continue;
        }
        const int64_t got =
            korvane::ReadAtMost(fd_, buffer_, size_t(std::min<int64_t>(int64_t(capacity_), size_ - position_)), position_);
        if (got <= 0) {
            failed_ = got < 0;
            break;
        }
        bufferStart_ = position_;
        bufferLength_ = size_t(got);
    }
    return done;
}

int MP3Input::seekTo(int64_t offset, int64_t at)
{
    if (stream_)
        return fseekto(stream_, offset, at);
    if (offset < 0)
        return -1;
    position_ = offset;
    return 0;
}

bool MP3Input::readAt(int64_t offset, void* out, size_t count)
{
    if (offset < 0)
        return false;
    if (stream_) {
        if (readOnly())
            return korvane::ReadFully(fileno(stream_), out, count, offset);
        return fseeko(stream_, off_t(offset), SEEK_SET) == 0 && fread(out, 1, count, stream_) == count;
    }
    if (offset >= bufferStart_ && offset + int64_t(count) <= bufferStart_ + int64_t(bufferLength_)) {
        memcpy(out, buffer_ + (offset - bufferStart_), count);
        return true;
    }
    return korvane::ReadFully(fd_, out, count, offset);
}

bool MP3Input::failed() const
{
    return stream_ ? ferror(stream_) != 0 : failed_;
}

OSStatus MP3Input::size(int64_t* out) const
{
    if (stream_)
        return fgetsize(stream_, out);
    *out = size_;
    return kNoErr;
}

bool MP3Input::readOnly() const
{
    if (stream_)
        return fileno(stream_) >= 0 && __freadable(stream_) && !__fwritable(stream_);
    return true;
}

} // namespace korvane::mp3
