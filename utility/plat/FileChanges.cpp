// Catalogue helpers for the folder-changing code.
#include "utility/plat/FileChanges.h"

#include "utility/plat/FileCatalogueInternal.h"

#include <cstring>
#include <string>

// Validates a POSIX name, converts it through the catalogue and fills out only once every check
// has passed.
OSErr FSPosixNameToUnicode(const char* name, uint32_t length, HFSUniStr255* out)
{
    if (!name || !out)
        return paramErr;
    // Taking length explicitly keeps an embedded NUL in the string, so the check below can reject
    // it.
    const std::string posix(name, length);
    if (posix.empty() || posix.find('/') != std::string::npos || posix.find('\0') != std::string::npos)
        return bdNamErr;
    const std::u16string u = korvane::catalogue::PosixNameToUnicode(posix);
    // The unicode array holds 255 units; a longer result would overrun it in the memcpy.
    if (u.size() > 255)
        return bdNamErr;
    out->length = static_cast<uint16_t>(u.size());
    std::memcpy(out->unicode, u.data(), u.size() * sizeof(UniChar));
    return noErr;
}
