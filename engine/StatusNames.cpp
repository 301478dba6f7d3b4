#include "engine/StatusNames.h"

#include <cstdint>
#include <cstring>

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
