// Small catalogue helpers for the code that changes folders (unique names, the Trash,
// temporary files): the Unicode form the catalogue gives a POSIX name.
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

#include <cstdint>

// The Unicode form (':' and '/' swapped, bytes that are not UTF-8 as U+DC80..U+DCFF) of
// the POSIX name of length bytes, as FSGetCatalogInfo hands names out. bdNamErr for an
// empty name, one holding '/' or NUL, or one longer than 255 units; paramErr for NULLs.
OSErr FSPosixNameToUnicode(const char* name, uint32_t length, HFSUniStr255* out);
