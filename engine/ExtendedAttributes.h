// A file's extended attributes: read one, set one, remove one, list all with their values.
// An attribute name N is stored as "user.N"; listings show the names without that prefix
// and leave out attributes of other namespaces.
#pragma once

#include "utility/plat/Status.h"

#include <cstdint>

struct MetaDataNameValueList {
    MetaDataNameValueList* next;
    char* name;      // owned, NUL-terminated
    char* value;     // owned: the value's bytes followed by one NUL
    int32_t length;  // number of value bytes without the NUL
};

OSStatus MetaDataInitialize();
OSStatus MetaDataFinalize();
bool MetaDataAPIsAvailable();

// The value as a new buffer (free it with free()) with a NUL after the bytes.
OSStatus MetaDataCopyValue(const char* path, const char* name, char** outValue, int32_t* outLength);
OSStatus MetaDataSetValue(const char* path, const char* name, const void* bytes, int32_t length);
OSStatus MetaDataRemoveValue(const char* path, const char* name);
OSStatus MetaDataNameValueListCopy(const char* path, MetaDataNameValueList** outList);
OSStatus MetaDataNameValueListFree(MetaDataNameValueList* list);
