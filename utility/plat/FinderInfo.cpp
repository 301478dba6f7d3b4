// Finder information kept in the user.com.apple.FinderInfo extended attribute, and the
// date conversions of the catalogue records.
#include "utility/plat/FileCatalogueInternal.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <sys/xattr.h>

namespace korvane::catalogue
{

namespace
{

const char kResourceForkXattrName[] = "user.com.apple.ResourceFork";

// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kMacEpochOffset = 2082844800;

uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Field widths of the four 16-byte records, in order (1, 2 or 4 bytes each).
const uint8_t kFileInfoLayout[] = {4, 4, 2, 2, 2, 2, 0};
const uint8_t kFolderInfoLayout[] = {2, 2, 2, 2, 2, 2, 2, 2, 0};
const uint8_t kFileXInfoLayout[] = {2, 2, 2, 2, 1, 1, 2, 4, 0};
const uint8_t kFolderXInfoLayout[] = {2, 2, 4, 1, 1, 2, 4, 0};

// Swaps each field between big-endian and host order (the same operation both ways).
void Convert(const uint8_t in[16], const uint8_t* layout, bool toHost, uint8_t out[16])
{
    size_t off = 0;
    for (; *layout; ++layout) {
        const uint8_t w = *layout;
        if (w == 1) {
            out[off] = in[off];
        } else if (w == 2) {
            uint16_t v;
            if (toHost) {
                v = Get16(in + off);
                std::memcpy(out + off, &v, 2);
            } else {
                std::memcpy(&v, in + off, 2);
                Put16(out + off, v);
            }
        } else {
            uint32_t v;
            if (toHost) {
                v = Get32(in + off);
                std::memcpy(out + off, &v, 4);
            } else {
                std::memcpy(&v, in + off, 4);
                Put32(out + off, v);
            }
        }
        off += w;
    }
}

} // namespace

void ReadFinderInfoRaw(const std::string& path, uint8_t raw[32])
{
    std::memset(raw, 0, 32);
    uint8_t buf[32];
    const ssize_t n = lgetxattr(path.c_str(), kFinderInfoXattrName, buf, sizeof buf);
    // Only a well-formed 32-byte attribute counts; anything else reads as absent.
    if (n == 32)
        std::memcpy(raw, buf, 32);
}

int WriteFinderInfoRaw(const std::string& path, const uint8_t raw[32])
{
    static const uint8_t zeros[32] = {};
    if (std::memcmp(raw, zeros, 32) == 0) {
        if (lremovexattr(path.c_str(), kFinderInfoXattrName) == 0)
            return 0;
        // Nothing stored, or a file system without user attributes: zeros are what it reads.
        if (errno == ENODATA || errno == ENOTSUP)
            return 0;
        return errno;
    }
    if (lsetxattr(path.c_str(), kFinderInfoXattrName, raw, 32, 0) != 0)
        return errno;
    return 0;
}

void FinderInfoToHost(const uint8_t disk[16], bool folder, uint8_t host[16])
{
    Convert(disk, folder ? kFolderInfoLayout : kFileInfoLayout, true, host);
}
void FinderInfoToDisk(const uint8_t host[16], bool folder, uint8_t disk[16])
{
    Convert(host, folder ? kFolderInfoLayout : kFileInfoLayout, false, disk);
}
void ExtFinderInfoToHost(const uint8_t disk[16], bool folder, uint8_t host[16])
{
    Convert(disk, folder ? kFolderXInfoLayout : kFileXInfoLayout, true, host);
}
void ExtFinderInfoToDisk(const uint8_t host[16], bool folder, uint8_t disk[16])
{
    Convert(host, folder ? kFolderXInfoLayout : kFileXInfoLayout, false, disk);
}

uint64_t ResourceForkSize(const std::string& path)
{
    const ssize_t n = lgetxattr(path.c_str(), kResourceForkXattrName, nullptr, 0);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

void UnixToUTCDateTime(const struct timespec& ts, UTCDateTime* out)
{
    int64_t secs = static_cast<int64_t>(ts.tv_sec) + kMacEpochOffset;
    if (secs < 0)
        secs = 0;
    if (secs > 0xFFFFFFFFFFFFll)
        secs = 0xFFFFFFFFFFFFll;
    out->highSeconds = static_cast<uint16_t>(secs >> 32);
    out->lowSeconds = static_cast<uint32_t>(secs);
    out->fraction = static_cast<uint16_t>((static_cast<uint64_t>(ts.tv_nsec) << 16) / 1000000000u);
}

struct timespec UTCDateTimeToUnix(const UTCDateTime& dt)
{
    const int64_t secs = (static_cast<int64_t>(dt.highSeconds) << 32 | dt.lowSeconds) - kMacEpochOffset;
    struct timespec ts {
    };
    ts.tv_sec = static_cast<time_t>(secs);
    // Round up so that a time read back and written again keeps its fraction.
    ts.tv_nsec = static_cast<long>((static_cast<uint64_t>(dt.fraction) * 1000000000u + 65535) >> 16);
    if (ts.tv_nsec >= 1000000000)
        ts.tv_nsec = 999999999;
    return ts;
}

uint32_t UnixToLocalMacSeconds(time_t t)
{
    struct tm local {
    };
    localtime_r(&t, &local);
    int64_t secs = static_cast<int64_t>(t) + local.tm_gmtoff + kMacEpochOffset;
    if (secs < 0)
        secs = 0;
    if (secs > 0xFFFFFFFFll)
        secs = 0xFFFFFFFFll;
    return static_cast<uint32_t>(secs);
}

time_t LocalMacSecondsToUnix(uint32_t secs)
{
    // The local wall-clock time as if it were UTC, then back through the time zone rules.
    const time_t wall = static_cast<time_t>(static_cast<int64_t>(secs) - kMacEpochOffset);
    struct tm broken {
    };
    gmtime_r(&wall, &broken);
    broken.tm_isdst = -1;
    return mktime(&broken);
}

} // namespace korvane::catalogue
