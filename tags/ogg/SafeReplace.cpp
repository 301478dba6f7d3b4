/*
 * Carries out the file-system steps of replacing a file with a rewritten copy: resolve the path,
 * create the temporary, fill it, copy the old file's attributes, sync, rename. Functions return 0
 * or a positive errno value, except the two creators, which return an open descriptor or a negated
 * errno, and the void cleanup. An extended attribute set on numbered temporaries lets a later
 * cleanup recognise leftovers, and it is taken off just before the rename. Data must be synced
 * before ReplaceWithTemp, which syncs only the folder.
 */
#include "tags/ogg/SafeReplace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace korvane::tags
{

// Symbolic links are followed, so a later rename replaces the link's target and not the link
// itself. The file must exist; on failure outReal is left unchanged.
int ResolveFilePath(const char* path, std::string* outReal)
{
    if (!path || !*path)
        return EINVAL;
    char* real = realpath(path, nullptr); // allocated: no fixed path buffer
    if (!real)
        return errno ? errno : ENOENT;
    outReal->assign(real);
    free(real);
    return 0;
}

// O_EXCL makes the existence test and the creation one step. The counter moves on with each
// attempt: with counter 7 and base-7 taken, base-8 is created and the counter ends at 9. The
// caller owns the returned descriptor and the file.
int CreateNumberedTempFile(const std::string& base, uint32_t* counter, std::string* outPath, uint32_t* usedCounter)
{
    // Names that already exist are never overwritten; the next number is tried.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        uint32_t n = (*counter)++;
        std::string candidate = base + "-" + std::to_string(n);
        int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)fsetxattr(fd, kUpdateTempAttribute, "1", 1, 0); // best effort
            *outPath = candidate;
            if (usedCounter)
                *usedCounter = n;
            return fd;
        }
        if (errno != EEXIST)
            return -errno;
    }
    return -EEXIST;
}

// No mark is set here, so RemoveStaleUpdateTemps leaves these files alone.
int CreateUniqueTempFile(const std::string& base, std::string* outPath)
{
    std::string templ = base + ".XXXXXX";
    // mkostemp overwrites the X characters in place, so it needs a writable, terminated buffer.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC); // O_EXCL, mode 0600
    if (fd < 0)
        return -errno;
    outPath->assign(name.data());
    return fd;
}

// Extended attributes outside the user namespace may be refused to an ordinary user
// (security labels, trusted attributes); only a refused user attribute fails the copy.
static bool MustCopyAttribute(std::string_view name)
{
    return name.substr(0, 5) == "user.";
}

static int CopyExtendedAttributes(int src, int dst)
{
    ssize_t size = flistxattr(src, nullptr, 0);
    if (size < 0)
        return (errno == ENOTSUP) ? 0 : errno;
    if (size == 0)
        return 0;
    std::vector<char> names(static_cast<size_t>(size));
    size = flistxattr(src, names.data(), names.size());
    if (size < 0)
        return errno;
    std::vector<char> value;
    for (size_t pos = 0; pos < static_cast<size_t>(size);) {
        const char* name = names.data() + pos;
        size_t len = strnlen(name, static_cast<size_t>(size) - pos);
        // The list holds NUL-terminated names back to back: for user.a and user.bc, pos goes 0, 7,
        // 15.
        pos += len + 1;
        ssize_t vlen = fgetxattr(src, name, nullptr, 0);
        if (vlen < 0) {
            if (errno == ENODATA)
                continue; // removed meanwhile
            if (!MustCopyAttribute(name))
                continue;
            return errno;
        }
        value.resize(static_cast<size_t>(vlen));
        vlen = fgetxattr(src, name, value.data(), value.size());
        if (vlen < 0) {
            if (errno == ENODATA || !MustCopyAttribute(name))
                continue;
            return errno;
        }
        if (fsetxattr(dst, name, value.data(), static_cast<size_t>(vlen), 0) != 0) {
            // Only a refusal is forgiven; another error, such as a full disk, fails the copy for
            // any name.
            if (!MustCopyAttribute(name) && (errno == EPERM || errno == ENOTSUP || errno == EACCES))
                continue;
            return errno;
        }
    }
    return 0;
}

// For song.ogg, the name song.ogg-12 is a candidate, while song.ogg- and song.ogg-1a are not. A
// candidate must also be a regular file of the effective user that carries the mark. Call this
// before creating a temporary from the same path, which would match too.
void RemoveStaleUpdateTemps(const std::string& realPath)
{
    const size_t slash = realPath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : realPath.substr(0, slash));
    const std::string prefix = (slash == std::string::npos ? realPath : realPath.substr(slash + 1)) + "-";
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return;
    DIR* dir = fdopendir(dfd);
    if (!dir) {
        close(dfd);
        return;
    }
    // Names are gathered first and unlinked afterwards, so the folder is not changed while readdir
    // walks it.
    std::vector<std::string> stale;
    while (struct dirent* entry = readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string_view::npos)
            continue;
        struct stat st;
        if (fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        const std::string full = folder + "/" + entry->d_name;
        char mark[4];
        if (lgetxattr(full.c_str(), kUpdateTempAttribute, mark, sizeof mark) < 0)
            continue; // not one of ours (or no extended attributes here): left alone
        stale.push_back(entry->d_name);
    }
    for (const std::string& name : stale)
        (void)unlinkat(dfd, name.c_str(), 0);
    closedir(dir); // closes dfd
}

// An id that already matches is passed as -1, which leaves it alone: going from 1000:1000 to
// 1000:50 asks only for the group change.
int GiveOwnerAndGroup(const struct stat& old, int dst)
{
    struct stat now;
    if (fstat(dst, &now) != 0)
        return errno;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return 0;
    // A change of owner clears set-id bits: the mode is set afterwards.
    if (fchown(dst, now.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid,
               now.st_gid == old.st_gid ? static_cast<gid_t>(-1) : old.st_gid) != 0)
        return errno == EINVAL ? EPERM : errno;
    return 0;
}

int CopyFileAttributes(int src, int dst)
{
    struct stat st;
    if (fstat(src, &st) != 0)
        return errno;
    if (int err = GiveOwnerAndGroup(st, dst); err != 0)
        return err;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    if (fchmod(dst, st.st_mode & 07777) != 0)
        return errno;
    return CopyExtendedAttributes(src, dst);
}

// The descriptor is closed even when the sync fails, and the first error is the one returned.
int SyncAndClose(int fd)
{
    int err = 0;
    if (fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && !err)
        err = errno;
    return err;
}

int ReplaceWithTemp(const std::string& tempPath, const std::string& realPath)
{
    // The mark must go before the rename, or the finished file would keep it. ENODATA and ENOTSUP
    // mean there is none to remove.
    if (lremovexattr(tempPath.c_str(), kUpdateTempAttribute) != 0 && errno != ENODATA && errno != ENOTSUP)
        return errno;
    if (rename(tempPath.c_str(), realPath.c_str()) != 0)
        return errno;
    // Make the rename itself durable; a failure here no longer affects the result.
    std::string folder = realPath;
    size_t slash = folder.rfind('/');
    folder = (slash == std::string::npos) ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)fsync(dfd);
        close(dfd);
    }
    return 0;
}

int WriteAll(int fd, const void* bytes, size_t length)
{
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Without this check, a write that accepts nothing would loop forever.
        if (n == 0)
            return EIO;
        // A short write continues where it stopped: if 60 of 100 bytes were taken, the next call
        // offers the remaining 40.
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

} // namespace korvane::tags
