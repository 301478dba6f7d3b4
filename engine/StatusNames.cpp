#include "engine/StatusNames.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace
{

struct StatusName {
    int32_t code;
    const char* name;
};

constexpr StatusName kStatusNames[] = {
#define KORVANE_STATUS_NAME(code, name) {static_cast<int32_t>(code), name},
#include "utility/plat/StatusNames.inc"
};
static_assert(sizeof(kStatusNames) / sizeof(kStatusNames[0]) == 324, "one entry per named code");

constexpr size_t kSystemTextSize = 256;
constexpr const char kUnknownText[] = "<unknown error code>";

// glibc's GNU strerror_r returns the text (possibly a static one); the XSI form fills
// the buffer and returns 0. Both overloads lead to the same answer.
[[maybe_unused]] const char* StrerrorResult(char* result, char*)
{
    return result;
}
[[maybe_unused]] const char* StrerrorResult(int result, char* buffer)
{
    return result == 0 ? buffer : nullptr;
}

// Writes the system's text for code (or the fallback) into buffer of size > 0.
void SystemText(int32_t code, char* buffer, size_t size)
{
    char scratch[kSystemTextSize];
    scratch[0] = '\0';
    const char* text = StrerrorResult(strerror_r(code, scratch, sizeof(scratch)), scratch);
    if (text == nullptr || text[0] == '\0')
        text = kUnknownText;
    size_t n = std::strlen(text);
    if (n > size - 1)
        n = size - 1;
    std::memmove(buffer, text, n);
    buffer[n] = '\0';
}

} // namespace

const char* GetErrorName(OSStatus code)
{
    for (const StatusName& entry : kStatusNames)
        if (entry.code == code)
            return entry.name;
    return nullptr;
}

const char* GetErrorString(OSStatus code, char* buffer, size_t size)
{
    const char* name = GetErrorName(code);
    if (buffer == nullptr || size == 0) {
        if (name != nullptr)
            return name;
        thread_local char text[kSystemTextSize];
        SystemText(code, text, sizeof(text));
        return text;
    }
    if (name == nullptr) {
        SystemText(code, buffer, size);
        return buffer;
    }
    size_t n = std::strlen(name);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
    return buffer;
}

namespace
{

// The cause sentences' keys.
constexpr const char kCauseFileGone[] = "kStatusCauseFileGoneKey";
constexpr const char kCauseNoPermission[] = "kStatusCauseNoPermissionKey";
constexpr const char kCauseDiskFull[] = "kStatusCauseDiskFullKey";
constexpr const char kCauseReadOnly[] = "kStatusCauseReadOnlyKey";
constexpr const char kCauseChanged[] = "kStatusCauseChangedByAnotherProgramKey";
constexpr const char kCauseUnsafeTag[] = "kStatusCauseTagNotRewritableKey";
constexpr const char kCauseUnreachable[] = "kStatusCauseServerUnreachableKey";
constexpr const char kCauseAddress[] = "kStatusCauseAddressNotValidKey";

// The platform's file-system codes that a user meets, with their constant's names and causes.
struct PlatformCause {
    int32_t code;
    const char* name;
    const char* cause;
};
constexpr PlatformCause kPlatformCauses[] = {
    {dskFulErr, "dskFulErr", kCauseDiskFull},
    {nsvErr, "nsvErr", kCauseFileGone},
    {ioErr, "ioErr", nullptr},
    {fnfErr, "fnfErr", kCauseFileGone},
    {wPrErr, "wPrErr", kCauseReadOnly},
    {fLckdErr, "fLckdErr", kCauseNoPermission},
    {vLckdErr, "vLckdErr", kCauseReadOnly},
    {fBsyErr, "fBsyErr", nullptr},
    {permErr, "permErr", kCauseNoPermission},
    {wrPermErr, "wrPermErr", kCauseNoPermission},
    {dirNFErr, "dirNFErr", kCauseFileGone},
    {afpAccessDenied, "afpAccessDenied", kCauseNoPermission},
};

const PlatformCause* FindPlatformCause(OSStatus status)
{
    for (const PlatformCause& entry : kPlatformCauses)
        if (entry.code == status)
            return &entry;
    return nullptr;
}

} // namespace

std::string StatusNameForMessage(OSStatus status)
{
    if (!GetErrorName(status))
        if (const PlatformCause* entry = FindPlatformCause(status))
            return entry->name;
    char buffer[kSystemTextSize];
    return GetErrorString(status, buffer, sizeof buffer);
}

const char* StatusCauseKey(OSStatus status, StatusCauseUse use)
{
    if (status > 0) {
        switch (status) {
        case ENOENT:
        case ENOTDIR:
            return kCauseFileGone;
        case EACCES:
        case EPERM:
            return kCauseNoPermission;
        case ENOSPC:
        case EDQUOT:
            return kCauseDiskFull;
        case EROFS:
            return kCauseReadOnly;
        case ECONNREFUSED:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ETIMEDOUT:
            return use == StatusCauseUse::kRequest ? kCauseUnreachable : nullptr;
        default:
            return nullptr;
        }
    }
    switch (status) {
    case kMismatchErr:
        return kCauseChanged;
    case kMalformedErr:
    case kIntegrityErr:
        return kCauseUnsafeTag;
    case kNoSpaceErr:
        return kCauseDiskFull;
    case kConnectionErr:
        return kCauseUnreachable;
    case kTimeoutErr:
        return use == StatusCauseUse::kRequest ? kCauseUnreachable : nullptr;
    case kFormatErr:
    case kParamErr:
        return use == StatusCauseUse::kRequest ? kCauseAddress : nullptr;
    default:
        break;
    }
    const PlatformCause* entry = FindPlatformCause(status);
    return entry ? entry->cause : nullptr;
}

OSStatus SaveRefusalStatus(OSStatus status, const char* path)
{
    if (status != kMismatchErr && status != kOpenErr && status != ENOENT)
        return status;
    struct stat st;
    if (path && lstat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return fnfErr;
    return status;
}

std::vector<const char*> StatusCauseKeys()
{
    return {kCauseFileGone, kCauseNoPermission, kCauseDiskFull,    kCauseReadOnly,
            kCauseChanged,  kCauseUnsafeTag,    kCauseUnreachable, kCauseAddress};
}
