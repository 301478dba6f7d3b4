// Pascal and C string basics and four-character codes.
#include "utility/PascalStrings.h"

char* OSTypeToCStringCompat(OSType code, char* cstr)
{
    if (code == 0) {
        cstr[0] = '\0';
        return cstr;
    }
    cstr[0] = static_cast<char>((code >> 24) & 0xFF);
    cstr[1] = static_cast<char>((code >> 16) & 0xFF);
    cstr[2] = static_cast<char>((code >> 8) & 0xFF);
    cstr[3] = static_cast<char>(code & 0xFF);
    cstr[4] = '\0';
    return cstr;
}
