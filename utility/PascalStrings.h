// Pascal and C string basics and four-character codes.
#pragma once

#include <cstdint>

#include "utility/plat/Status.h"

// Writes the four characters of code (most significant first) and a NUL into
// cstr (five bytes); code 0 gives an empty string. Returns cstr.
char* OSTypeToCStringCompat(OSType code, char* cstr);
