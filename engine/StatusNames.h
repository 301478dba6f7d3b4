// Names of status codes for log lines and alerts.
#pragma once

#include <cstddef>

#include "utility/plat/Status.h"

// The constant name of a status code (for example -6757 gives "kSkipErr"). A code
// without a name gives the operating system's error text for that number, or
// "<unknown error code>" when it has none.
//
// Without a buffer, or with size 0, the text is returned directly: a name is static
// text; the system text of an unknown code lives in a per-thread buffer that the
// thread's next such call overwrites. With a buffer and size > 0, at most size - 1
// characters are copied into it, always NUL-terminated, and the buffer is returned.
// Safe to call from any thread.
const char* GetErrorString(OSStatus code, char* buffer, size_t size);

// The constant name of a code, or NULL when the table has none.
const char* GetErrorName(OSStatus code);
