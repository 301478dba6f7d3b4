/*
 * Reads, writes, removes and lists extended attributes through the Linux xattr calls. Calls that
 * take an attribute name first pass it through LinuxName, so a bad or foreign name gives kParamErr
 * before the file is touched. A failed system call comes back as its errno value in an OSStatus.
 * Listing collects the names first, then fetches each value with MetaDataCopyValue, so one failed
 * read discards the whole list. The xattr calls used here follow symbolic links.
 */
#include "engine/ExtendedAttributes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/xattr.h>

namespace {

constexpr char kUserPrefix[] = "user.";
// sizeof counts the closing NUL, hence the minus one: "user." gives 5.
constexpr size_t kUserPrefixLength = sizeof kUserPrefix - 1;

// The Linux name of an attribute, or false when the name is empty or names another namespace.
bool LinuxName(const char* name, std::string* out)
{
    if (!name || !*name)
        return false;
    // A name that already has the prefix is kept, so "color" and "user.color" both reach
    // "user.color". The bare prefix is refused.
    if (std::strncmp(name, kUserPrefix, kUserPrefixLength) == 0) {
        if (!name[kUserPrefixLength])
            return false;
        *out = name;
        return true;
    }
    // The dot is part of the match: "system.x" is refused, but "system" becomes "user.system".
    for (const char* other : {"trusted.", "security.", "system."})
        if (std::strncmp(name, other, std::strlen(other)) == 0)
            return false;
    *out = std::string(kUserPrefix) + name;
    return true;
}

// Callers set errno to 0 before the system call, so a stale value is not reported; a failure that
// leaves it 0 becomes kUnknownErr.
OSStatus ErrnoStatus() { return errno ? static_cast<OSStatus>(errno) : static_cast<OSStatus>(kUnknownErr); }

}  // namespace

// The calls are part of the C library here, so they are always present.
OSStatus MetaDataInitialize() { return noErr; }

OSStatus MetaDataFinalize() { return noErr; }

bool MetaDataAPIsAvailable() { return true; }

OSStatus MetaDataCopyValue(const char* path, const char* name, char** outValue, int32_t* outLength)
{
    std::string linuxName;
    if (!path || !LinuxName(name, &linuxName))
        return kParamErr;
    errno = 0;
    ssize_t size = getxattr(path, linuxName.c_str(), nullptr, 0);
    if (size < 0)
        return ErrnoStatus();
    // The value can change between the two calls; retry while it keeps growing.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The extra byte is for the NUL and keeps the request above zero for an empty value.
        char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
        if (!buffer)
            return kNoMemoryErr;
        errno = 0;
        ssize_t read = getxattr(path, linuxName.c_str(), buffer, static_cast<size_t>(size));
        // ERANGE means the value outgrew the buffer, so the size is asked again for the next
        // attempt.
        if (read < 0 && errno == ERANGE) {
            std::free(buffer);
            size = getxattr(path, linuxName.c_str(), nullptr, 0);
            if (size < 0)
                return ErrnoStatus();
            continue;
        }
        if (read < 0) {
            // The status is taken before free(), which may change errno.
            OSStatus err = ErrnoStatus();
            std::free(buffer);
            return err;
        }
        buffer[read] = 0;
        if (outLength)
            *outLength = static_cast<int32_t>(read);
        if (outValue)
            *outValue = buffer;
        else
            std::free(buffer);
        return noErr;
    }
    return kUnknownErr;
}

OSStatus MetaDataSetValue(const char* path, const char* name, const void* bytes, int32_t length)
{
    std::string linuxName;
    // Null bytes are accepted only with length 0, which stores an empty value.
    if (!path || !LinuxName(name, &linuxName) || length < 0 || (!bytes && length))
        return kParamErr;
    errno = 0;
    // Flags of 0 create the attribute or replace an existing one.
    if (setxattr(path, linuxName.c_str(), bytes ? bytes : "", static_cast<size_t>(length), 0) != 0)
        return ErrnoStatus();
    return noErr;
}

OSStatus MetaDataRemoveValue(const char* path, const char* name)
{
    std::string linuxName;
    if (!path || !LinuxName(name, &linuxName))
        return kParamErr;
    errno = 0;
    if (removexattr(path, linuxName.c_str()) != 0)
        return ErrnoStatus();
    return noErr;
}

OSStatus MetaDataNameValueListFree(MetaDataNameValueList* list)
{
    while (list) {
        MetaDataNameValueList* next = list->next;
        std::free(list->name);
        std::free(list->value);
        std::free(list);
        list = next;
    }
    return noErr;
}

OSStatus MetaDataNameValueListCopy(const char* path, MetaDataNameValueList** outList)
{
    // Cleared before anything can fail, so the caller never sees a stale pointer; a file without
    // attributes returns noErr with null.
    if (outList)
        *outList = nullptr;
    if (!path)
        return kParamErr;
    std::string names;
    for (int attempt = 0;; ++attempt) {
        errno = 0;
        ssize_t size = listxattr(path, nullptr, 0);
        if (size < 0)
            return ErrnoStatus();
        if (size == 0)
            return noErr;
        names.resize(static_cast<size_t>(size));
        errno = 0;
        ssize_t got = listxattr(path, names.data(), names.size());
        if (got >= 0) {
            // The list may have shrunk since it was measured; the unused tail must not be parsed
            // as names.
            names.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE || attempt >= 4)
            return ErrnoStatus();
    }
    MetaDataNameValueList* head = nullptr;
    MetaDataNameValueList** tail = &head;
    // The names lie end to end, each closed by a NUL: after "user.a" at 0, the next starts at 7.
    for (size_t at = 0; at < names.size();) {
        const char* linuxName = names.c_str() + at;
        size_t length = std::strlen(linuxName);
        at += length + 1;
        if (std::strncmp(linuxName, kUserPrefix, kUserPrefixLength) != 0 || length == kUserPrefixLength)
            continue;
        auto* node = static_cast<MetaDataNameValueList*>(std::calloc(1, sizeof(MetaDataNameValueList)));
        // The node is not linked yet, so it is freed apart from the list.
        if (!node || !(node->name = strdup(linuxName + kUserPrefixLength))) {
            std::free(node);
            MetaDataNameValueListFree(head);
            return kNoMemoryErr;
        }
        *tail = node;
        // Linked before its value is read, so a failure below frees it with the list; calloc left
        // its value null, which free() accepts.
        tail = &node->next;
        OSStatus err = MetaDataCopyValue(path, linuxName, &node->value, &node->length);
        if (err != noErr) {
            MetaDataNameValueListFree(head);
            return err;
        }
    }
    if (outList)
        *outList = head;
    else
        MetaDataNameValueListFree(head);
    return noErr;
}
