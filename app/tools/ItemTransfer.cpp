#include "app/tools/ItemTransfer.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "engine/StatusNames.h"
#include "tags/FileReplace.h"
#include "utility/StdioFiles.h"
#include "utility/plat/Files.h"

namespace
{

// Every temporary item of a transfer carries this extended attribute (where the file system has
// them) and, where the file system gives it, an exclusive lock on an open descriptor while its
// transfer runs, so that one a killed run left behind is known as such and one still being written
// is never taken for it (as far as the lock or the mark can tell: korvane::tags::TempWriterIsGone).
constexpr const char* kTransferTempAttribute = ItemTransfer::kTemporaryAttribute;
constexpr char kTransferTempPrefix[] = ".korvane-transfer-";
constexpr char kTransferTempSuffix[] = ".tmp";

// How an item looked when it was copied: by it, the source side of a move across volumes tells
// what it copied from what appeared or changed afterwards.
struct CopiedLook {
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t type = 0;
    off_t size = 0;
    struct timespec mtime {
    }, ctime{};
};
// The looks of everything copied, by source path.
using CopiedLooks = std::map<std::string, CopiedLook>;

void Remember(CopiedLooks* copied, const std::string& path, const struct stat& st)
{
    if (copied)
        (*copied)[path] =
            CopiedLook{st.st_dev, st.st_ino, mode_t(st.st_mode & S_IFMT), st.st_size, st.st_mtim, st.st_ctim};
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the item looks as it did when copied (a folder: is the same folder; its contents are
// looked at one by one).
bool LooksAsCopied(const CopiedLook& was, const struct stat& now)
{
    if (was.dev != now.st_dev || was.ino != now.st_ino || was.type != (now.st_mode & S_IFMT))
        return false;
    return S_ISDIR(now.st_mode) ||
           (was.size == now.st_size && SameTime(was.mtime, now.st_mtim) && SameTime(was.ctime, now.st_ctim));
}

std::mutex& HookMutex()
{
    static std::mutex mutex;
    return mutex;
}

ItemTransfer::FailureHook& Hook()
{
    static ItemTransfer::FailureHook hook;
    return hook;
}

// The injected error of a step, 0 without one.
int Injected(ItemTransfer::Step step, const std::string& path)
{
    ItemTransfer::FailureHook hook;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        hook = Hook();
    }
    return hook ? hook(step, PathFromNativeBytes(path.data(), qsizetype(path.size()))) : 0;
}

// Closes a descriptor on every way out.
struct Fd {
    int fd = -1;
    explicit Fd(int value = -1) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Splits a path into its folder and last name ("/a" gives "/" and "a").
bool Split(const std::string& path, std::string* folder, std::string* name)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        folder->assign(1, '.');
        *name = p;
    } else {
        *folder = slash == 0 ? std::string(1, '/') : p.substr(0, slash);
        *name = p.substr(slash + 1);
    }
    return !name->empty() && *name != "." && *name != "..";
}

int OpenFolder(const std::string& path)
{
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The entries of a folder opened at `fd` (a duplicate is read), without "." and "..", sorted.
int ListFolder(int fd, std::vector<std::string>* names)
{
    const int copy = dup(fd);
    if (copy < 0)
        return errno;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        const int e = errno;
        close(copy);
        return e;
    }
    rewinddir(dir);
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names->push_back(entry->d_name);
    }
    const int e = errno;
    closedir(dir);
    std::sort(names->begin(), names->end());
    return e;
}

// Copies the user.* extended attributes (other namespaces are the system's own).
int CopyUserAttributes(int from, int to)
{
    const ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? 0 : errno;
    std::vector<char> list(size_t(size) + 1, '\0');
    const ssize_t got = flistxattr(from, list.data(), list.size());
    if (got < 0)
        return errno;
    for (ssize_t at = 0; at < got; at += ssize_t(strlen(list.data() + at)) + 1) {
        const char* name = list.data() + at;
        if (strncmp(name, "user.", 5) != 0 || strcmp(name, kTransferTempAttribute) == 0)
            continue;
        const ssize_t length = fgetxattr(from, name, nullptr, 0);
        if (length < 0)
            return errno;
        std::vector<char> value(size_t(length) + 1);
        const ssize_t read = fgetxattr(from, name, value.data(), value.size());
        if (read < 0)
            return errno;
        if (fsetxattr(to, name, value.data(), size_t(read), 0) != 0)
            return errno;
    }
    return 0;
}

// What one copy needs besides its places: where the looks of the copied items go (NULL: nowhere)
// and, for the item at the top, the descriptor that holds the temporary's lock.
struct CopyContext {
    CopiedLooks* copied = nullptr;
    int* hold = nullptr;
    ItemTransfer::Failure* failure = nullptr;
};

// Notes where the step that failed with `err` was (the transfer's first failure: what undoing it
// meets is not noted), and gives `err`.
int NoteFailure(ItemTransfer::Failure* failure, ItemTransfer::Failure::Where where, int err)
{
    if (failure && err != 0 && failure->where == ItemTransfer::Failure::kNone) {
        failure->where = where;
        failure->err = err;
    }
    return err;
}

int CopyAny(int sdir, const std::string& sname, const std::string& spath, int ddir, const std::string& dname,
            const std::string& dpath, const CopyContext& context);

// Marks the item just made at the top of a temporary copy as a transfer's own, locked while the
// transfer runs (where the file system gives the lock); the lock's descriptor goes to *hold.
void MarkTemporary(int item, int* hold)
{
    if (!hold)
        return;
    *hold = fcntl(item, F_DUPFD_CLOEXEC, 0);
    if (*hold >= 0) // else unmarked: a later transfer leaves it alone
        ItemTransfer::markTemporary(*hold, kTransferTempAttribute);
}

// Gives a written file or folder its source's permission bits, user attributes and dates, then
// flushes it.
int FinishCopy(int src, const struct stat& st, int dst, const std::string& dpath)
{
    if (fchmod(dst, st.st_mode & 07777) != 0)
        return errno;
    if (const int e = CopyUserAttributes(src, dst))
        return e;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(dst, times) != 0)
        return errno;
    if (const int e = Injected(ItemTransfer::kStepSync, dpath))
        return e;
    return fsync(dst) == 0 ? 0 : errno;
}

// Copies one file's data. Every read goes through korvane::ReadAtMost, so that a read the disk or
// a share failed is an error whatever its number, and one that meets the end before the size the
// file still has (a share passing a failed read on as the end) is EIO, never the file's end. The
// copy holds exactly as many bytes as fstat gave the source when the copy began, and its close
// must succeed (a file system that writes back on close tells its failure only there): else it is
// no copy.
int CopyFile(int sdir, const std::string& sname, const std::string& spath, const struct stat& st, int ddir,
             const std::string& dname, const std::string& dpath, const CopyContext& context)
{
    Fd src(openat(sdir, sname.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (src.fd < 0)
        return errno;
    struct stat now;
    if (fstat(src.fd, &now) != 0)
        return errno;
    if (now.st_ino != st.st_ino || now.st_dev != st.st_dev || !S_ISREG(now.st_mode))
        return EAGAIN; // replaced while being looked at
    using Where = ItemTransfer::Failure::Where;
    Fd dst(openat(ddir, dname.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (dst.fd < 0)
        return errno == EEXIST ? EEXIST : NoteFailure(context.failure, Where::kCopyWrite, errno);
    MarkTemporary(dst.fd, context.hold);
    Remember(context.copied, spath, now);
    if (const int e = Injected(ItemTransfer::kStepCopyData, spath))
        return e;
    std::vector<char> buffer(1 << 16);
    int64_t copied = 0;
    for (;;) {
        const int64_t n = korvane::ReadAtMost(src.fd, buffer.data(), buffer.size(), copied);
        if (n < 0)
            return NoteFailure(context.failure, Where::kSourceRead, errno);
        if (n == 0)
            break;
        if (!korvane::WriteFully(dst.fd, buffer.data(), size_t(n), copied))
            return NoteFailure(context.failure, Where::kCopyWrite, errno);
        copied += n;
    }
    // A read that ended early; a file still growing.
    if (copied < int64_t(now.st_size))
        return NoteFailure(context.failure, Where::kSourceRead, EIO);
    if (copied != int64_t(now.st_size))
        return EAGAIN;
    if (const int e = FinishCopy(src.fd, now, dst.fd, dpath))
        return NoteFailure(context.failure, Where::kCopyWrite, e);
    const int written = dst.fd;
    dst.fd = -1;
    return close(written) == 0 ? 0 : NoteFailure(context.failure, Where::kCopyWrite, errno);
}

int CopyLink(int sdir, const std::string& sname, const std::string& spath, const struct stat& st, int ddir,
             const std::string& dname, const CopyContext& context)
{
    std::vector<char> target(size_t(std::max<off_t>(st.st_size, 255)) + 2);
    const ssize_t n = readlinkat(sdir, sname.c_str(), target.data(), target.size() - 1);
    if (n < 0)
        return errno;
    target[size_t(n)] = '\0';
    if (symlinkat(target.data(), ddir, dname.c_str()) != 0)
        return errno;
    Remember(context.copied, spath, st);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(ddir, dname.c_str(), times, AT_SYMLINK_NOFOLLOW); // a link's date is kept where possible
    return 0;
}

int CopyFolder(int sdir, const std::string& sname, const std::string& spath, int ddir, const std::string& dname,
               const std::string& dpath, const CopyContext& context)
{
    Fd src(openat(sdir, sname.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (src.fd < 0)
        return errno;
    if (mkdirat(ddir, dname.c_str(), 0700) != 0)
        return errno;
    Fd dst(openat(ddir, dname.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dst.fd < 0)
        return errno;
    MarkTemporary(dst.fd, context.hold);
    struct stat st;
    if (fstat(src.fd, &st) != 0)
        return errno;
    Remember(context.copied, spath, st);
    std::vector<std::string> names;
    if (const int e = ListFolder(src.fd, &names))
        return e;
    const CopyContext inside{context.copied, nullptr, context.failure};
    for (const std::string& name : names) {
        if (const int e = CopyAny(src.fd, name, Join(spath, name), dst.fd, name, Join(dpath, name), inside))
            return e;
    }
    return FinishCopy(src.fd, st, dst.fd, dpath);
}

int CopyAny(int sdir, const std::string& sname, const std::string& spath, int ddir, const std::string& dname,
            const std::string& dpath, const CopyContext& context)
{
    struct stat st;
    if (fstatat(sdir, sname.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISREG(st.st_mode))
        return CopyFile(sdir, sname, spath, st, ddir, dname, dpath, context);
    if (S_ISLNK(st.st_mode))
        return CopyLink(sdir, sname, spath, st, ddir, dname, context);
    if (S_ISDIR(st.st_mode))
        return CopyFolder(sdir, sname, spath, ddir, dname, dpath, context);
    return ENOTSUP; // devices, pipes and sockets are not media
}

// Deletes an item, a folder with everything in it; links are deleted, never followed.
int RemoveAny(int dir, const std::string& name)
{
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(st.st_mode)) {
        Fd folder(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.fd < 0)
            return errno;
        std::vector<std::string> names;
        if (const int e = ListFolder(folder.fd, &names))
            return e;
        for (const std::string& child : names) {
            if (const int e = RemoveAny(folder.fd, child))
                return e;
        }
        return unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
    }
    return unlinkat(dir, name.c_str(), 0) == 0 ? 0 : errno;
}

// Deletes the source of a move: only what was copied and still looks as it did then. Anything
// else (an item that appeared, or changed, since) stays, with the folders holding it, and its
// path goes to *kept.
int RemoveCopied(int dir, const std::string& name, const std::string& path, const CopiedLooks& copied,
                 std::vector<std::string>* kept)
{
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno; // gone already: nothing of it to keep
    const auto look = copied.find(path);
    if (look == copied.end() || !LooksAsCopied(look->second, st)) {
        kept->push_back(path);
        return 0;
    }
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dir, name.c_str(), 0) == 0 ? 0 : errno;
    Fd folder(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0)
        return errno;
    struct stat opened;
    if (fstat(folder.fd, &opened) != 0)
        return errno;
    if (!LooksAsCopied(look->second, opened)) {
        kept->push_back(path);
        return 0;
    }
    std::vector<std::string> names;
    if (const int e = ListFolder(folder.fd, &names))
        return e;
    const size_t before = kept->size();
    for (const std::string& child : names) {
        if (const int e = RemoveCopied(folder.fd, child, Join(path, child), copied, kept))
            return e;
    }
    if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0)
        return 0;
    if (errno != ENOTEMPTY && errno != EEXIST)
        return errno;
    if (kept->size() == before)
        kept->push_back(path); // something appeared in it while it was being emptied
    return 0;
}

int SameBytes(int adir, const std::string& aname, int bdir, const std::string& bname)
{
    Fd a(openat(adir, aname.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    Fd b(openat(bdir, bname.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (a.fd < 0 || b.fd < 0)
        return errno;
    std::vector<char> x(1 << 16), y(1 << 16);
    for (int64_t at = 0;;) {
        const int64_t n = korvane::ReadAtMost(a.fd, x.data(), x.size(), at);
        if (n < 0)
            return errno;
        const int64_t m = korvane::ReadAtMost(b.fd, y.data(), y.size(), at);
        if (m < 0)
            return errno;
        if (m != n || memcmp(x.data(), y.data(), size_t(n)) != 0)
            return EIO;
        if (n == 0)
            return 0;
        at += n;
    }
}

// 0 when the copy holds exactly what the source holds; EIO when they differ.
int CompareAny(int adir, const std::string& aname, int bdir, const std::string& bname)
{
    struct stat a, b;
    if (fstatat(adir, aname.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstatat(bdir, bname.c_str(), &b, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT))
        return EIO;
    if (S_ISREG(a.st_mode))
        return a.st_size == b.st_size ? SameBytes(adir, aname, bdir, bname) : EIO;
    if (S_ISLNK(a.st_mode)) {
        char x[4097], y[4097];
        const ssize_t n = readlinkat(adir, aname.c_str(), x, sizeof x);
        const ssize_t m = readlinkat(bdir, bname.c_str(), y, sizeof y);
        return n >= 0 && n == m && memcmp(x, y, size_t(n)) == 0 ? 0 : EIO;
    }
    Fd fa(openat(adir, aname.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Fd fb(openat(bdir, bname.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fa.fd < 0 || fb.fd < 0)
        return errno;
    std::vector<std::string> na, nb;
    if (const int e = ListFolder(fa.fd, &na))
        return e;
    if (const int e = ListFolder(fb.fd, &nb))
        return e;
    if (na != nb)
        return EIO;
    for (const std::string& name : na) {
        if (const int e = CompareAny(fa.fd, name, fb.fd, name))
            return e;
    }
    return 0;
}

bool IsTemporaryName(const std::string& name, const char* prefixText, const char* suffixText)
{
    const size_t prefix = strlen(prefixText), suffix = strlen(suffixText);
    return name.size() > prefix + suffix && name.compare(0, prefix, prefixText) == 0 &&
           name.compare(name.size() - suffix, suffix, suffixText) == 0;
}

} // namespace

uint64_t ItemTransfer::removeStaleTemporaries(int folder, const char* prefix, const char* suffix, const char* attribute)
{
    std::vector<std::string> names;
    if (ListFolder(folder, &names) != 0)
        return 0;
    for (const std::string& name : names) {
        if (!IsTemporaryName(name, prefix, suffix))
            continue;
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid() ||
            !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            continue;
        Fd item(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened;
        if (item.fd < 0 || fstat(item.fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
            continue;
        Fd lock; // where the lock needs a descriptor open for writing
        if (!korvane::tags::TempWriterIsGone(item.fd, attribute, &lock.fd))
            continue;
        RemoveAny(folder, name);
    }
    return names.size();
}

bool ItemTransfer::markTemporary(int fd, const char* attribute)
{
    (void)korvane::tags::TakeWriterLock(fd, nullptr); // best effort, as an update's temporary is locked
    const std::string mark = korvane::tags::OwnTempMark();
    return fsetxattr(fd, attribute, mark.data(), mark.size(), 0) == 0; // not kept by every file system
}

namespace
{

std::string TemporaryName()
{
    static std::atomic<unsigned> counter{0};
    char name[64];
    snprintf(name, sizeof name, ".korvane-transfer-%ld-%u.tmp", long(getpid()), counter.fetch_add(1));
    return name;
}

// What one transfer works on: both folders open, the names and paths.
struct Places {
    std::string source, sourceFolder, sourceName;
    std::string target, targetFolder, targetName;
    Fd sdir, ddir;
    struct stat st {
    };
    Fd hold;            // the temporary copy's lock, while it is being made and put in place
    CopiedLooks copied; // what was copied (moves across volumes)
    ItemTransfer::Run* run = nullptr;
    ItemTransfer::Failure* failure = nullptr; // where the transfer failed, for its words
};

// Whether `into` resolves to the folder `folder` or to a place below it; `unresolved` answers when
// either path cannot be resolved.
bool ResolvesInside(const std::string& folder, const std::string& into, bool unresolved)
{
    char* real = realpath(folder.c_str(), nullptr);
    char* target = realpath(into.c_str(), nullptr);
    bool inside = unresolved;
    if (real && target) {
        const std::string r(real), i(target);
        inside = i == r || (i.size() > r.size() && i.compare(0, r.size(), r) == 0 && i[r.size()] == '/');
    }
    free(real);
    free(target);
    return inside;
}

// Opens the source's folder and looks at the source itself (a link as the link).
OSStatus LookAtSource(Places* p)
{
    p->sdir.fd = OpenFolder(p->sourceFolder);
    if (p->sdir.fd < 0)
        return FSStatusFromErrno(errno);
    if (fstatat(p->sdir.fd, p->sourceName.c_str(), &p->st, AT_SYMLINK_NOFOLLOW) != 0)
        return FSStatusFromErrno(errno);
    return noErr;
}

// Whether an item (of any kind, a dangling link too) already has the target's name.
bool TargetNameTaken(const Places& p)
{
    struct stat existing;
    return fstatat(p.ddir.fd, p.targetName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
}

OSStatus Prepare(const QString& source, const QString& target, Places* p)
{
    if (source.isEmpty() || target.isEmpty())
        return paramErr;
    p->source = NativePathBytes(source).toStdString();
    p->target = NativePathBytes(target).toStdString();
    if (!Split(p->source, &p->sourceFolder, &p->sourceName) || !Split(p->target, &p->targetFolder, &p->targetName))
        return bdNamErr;
    if (p->targetName.size() > 255)
        return bdNamErr;
    if (const OSStatus err = LookAtSource(p))
        return err;
    p->ddir.fd = OpenFolder(p->targetFolder);
    if (p->ddir.fd < 0)
        return errno == ENOENT ? OSStatus(dirNFErr) : FSStatusFromErrno(errno);
    if (TargetNameTaken(*p))
        return dupFNErr;
    // A folder never goes into itself or below itself.
    if (S_ISDIR(p->st.st_mode)) {
        if (ResolvesInside(p->source, p->targetFolder, false))
            return badMovErr;
    }
    return noErr;
}

// As Prepare, with the target folder given open (its path only for messages and the catalogue).
OSStatus PrepareInto(const QString& source, int folder, const QString& folderPath, const QString& name, Places* p)
{
    if (source.isEmpty() || folder < 0 || name.isEmpty())
        return paramErr;
    p->source = NativePathBytes(source).toStdString();
    p->targetFolder = NativePathBytes(folderPath).toStdString();
    p->targetName = NativePathBytes(name).toStdString();
    p->target = Join(p->targetFolder, p->targetName);
    if (!Split(p->source, &p->sourceFolder, &p->sourceName) || p->targetName.find('/') != std::string::npos ||
        p->targetName == "." || p->targetName == "..")
        return bdNamErr;
    if (p->targetName.size() > 255)
        return bdNamErr;
    if (const OSStatus err = LookAtSource(p))
        return err;
    p->ddir.fd = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (p->ddir.fd < 0)
        return FSStatusFromErrno(errno);
    if (TargetNameTaken(*p))
        return dupFNErr;
    if (S_ISDIR(p->st.st_mode)) {
        // The open folder's real place, through its descriptor.
        const std::string self = "/proc/self/fd/" + std::to_string(p->ddir.fd);
        if (ResolvesInside(p->source, self, true))
            return badMovErr;
    }
    return noErr;
}

// Clears the target folder of stale temporaries, once per run.
void ClearFolderOnce(const Places& p)
{
    struct stat folder;
    if (p.run && (fstat(p.ddir.fd, &folder) != 0 || !p.run->firstVisit(folder.st_dev, folder.st_ino)))
        return;
    const uint64_t looked = ItemTransfer::removeStaleTemporaries(p.ddir.fd, kTransferTempPrefix, kTransferTempSuffix,
                                                                 kTransferTempAttribute);
    if (p.run)
        p.run->looked(looked);
}

// Copies the source under a fresh temporary name in the target folder; its name to *temporary.
int CopyToTemporary(Places& p, std::string* temporary, bool rememberCopied)
{
    ClearFolderOnce(p);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temporary = TemporaryName();
        const CopyContext context{rememberCopied ? &p.copied : nullptr, &p.hold.fd, p.failure};
        const int e = CopyAny(p.sdir.fd, p.sourceName, p.source, p.ddir.fd, *temporary,
                              Join(p.targetFolder, *temporary), context);
        if (e == EEXIST && p.hold.fd < 0) {
            struct stat st;
            if (fstatat(p.ddir.fd, temporary->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                continue; // the temporary name was taken by someone else
        }
        if (e != 0)
            RemoveAny(p.ddir.fd, *temporary);
        return e;
    }
    return EEXIST;
}

// Renames the complete copy to its target name, never over an existing item (also where the file
// system refuses a rename that does not replace).
int Publish(Places& p, const std::string& temporary)
{
    int e = Injected(ItemTransfer::kStepPublish, p.target);
    if (e == 0 && p.hold.fd >= 0)
        fremovexattr(p.hold.fd, kTransferTempAttribute); // the item stops being a temporary
    if (e == 0)
        e = NoteFailure(p.failure, ItemTransfer::Failure::kCopyWrite,
                        RenameNoReplaceAt(p.ddir.fd, temporary.c_str(), p.ddir.fd, p.targetName.c_str()));
    if (e != 0) {
        RemoveAny(p.ddir.fd, temporary);
        return e;
    }
    fsync(p.ddir.fd);
    return 0;
}

} // namespace

korvane::tags::FailureCause ItemTransfer::Failure::cause() const
{
    korvane::tags::FailureCause noted;
    switch (where) {
    case kNone:
        break;
    case kSourceRead:
        noted.status = kReadErr;
        noted.kind = korvane::tags::FailureKind::kDiskFailed;
        noted.systemError = err;
        break;
    case kCopyWrite:
        noted.status = err == ENOSPC || err == EDQUOT ? OSStatus(err) : OSStatus(kCopyNotWrittenErr);
        noted.kind = korvane::tags::FailureKind::kWriteFailed;
        noted.systemError = err;
        break;
    }
    return noted;
}

uint64_t ItemTransfer::Run::namesLooked() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return namesLooked_;
}

bool ItemTransfer::Run::firstVisit(dev_t device, ino_t inode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cleared_.insert({device, inode}).second;
}

void ItemTransfer::Run::looked(uint64_t names)
{
    std::lock_guard<std::mutex> lock(mutex_);
    namesLooked_ += names;
}

void ItemTransfer::setFailureHook(FailureHook hook)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    Hook() = std::move(hook);
}

bool ItemTransfer::onSameVolume(const QString& source, const QString& targetFolder)
{
    struct stat a, b;
    return lstat(NativePathBytes(source).constData(), &a) == 0 &&
           stat(NativePathBytes(targetFolder).constData(), &b) == 0 && a.st_dev == b.st_dev;
}

namespace
{

// The status of a copy's step that failed with `e`: a read or write given up for a stop is the
// run's stop (the copy is removed, the source left as it was), no failure of the item.
OSStatus CopyStatus(int e)
{
    return korvane::GivenUpForStop(e) ? OSStatus(kCanceledErr) : FSStatusFromErrno(e);
}

OSStatus CopyWith(Places& p)
{
    std::string temporary;
    if (const int e = CopyToTemporary(p, &temporary, false))
        return CopyStatus(e);
    return FSStatusFromErrno(Publish(p, temporary));
}

OSStatus MoveWith(Places& p)
{
    struct stat folder;
    if (fstat(p.ddir.fd, &folder) != 0)
        return FSStatusFromErrno(errno);
    if (folder.st_dev == p.st.st_dev) {
        // One rename relative to both open folders (the target folder is the one that was
        // checked, whatever its path names by now), through the catalogue, so that references
        // follow the item.
        const OSStatus err = FSMoveRenameObjectAt(p.sdir.fd, p.sourceName.c_str(), p.ddir.fd, p.targetName.c_str());
        if (err != diffVolErr)
            return err;
    }
    std::string temporary;
    if (const int e = CopyToTemporary(p, &temporary, true))
        return CopyStatus(e);
    int e = Injected(ItemTransfer::kStepVerify, p.source);
    if (e == 0)
        e = CompareAny(p.sdir.fd, p.sourceName, p.ddir.fd, temporary);
    if (e != 0) {
        RemoveAny(p.ddir.fd, temporary);
        return CopyStatus(e);
    }
    if ((e = Publish(p, temporary)) != 0)
        return FSStatusFromErrno(e);
    e = Injected(ItemTransfer::kStepRemoveSource, p.source);
    std::vector<std::string> kept;
    if (e == 0)
        e = RemoveCopied(p.sdir.fd, p.sourceName, p.source, p.copied, &kept);
    for (const std::string& path : kept)
        AddErrorLogEntry(nullptr, "[ItemTransfer] Changed or added during the move, kept where it was: %s",
                         path.c_str());
    if (e == 0 && !kept.empty())
        return kMismatchErr;
    return FSStatusFromErrno(e);
}

} // namespace

OSStatus ItemTransfer::copyItem(const QString& source, const QString& target, Run* run, Failure* failure)
{
    Places p;
    p.run = run;
    p.failure = failure;
    if (const OSStatus err = Prepare(source, target, &p))
        return err;
    return CopyWith(p);
}

OSStatus ItemTransfer::moveItem(const QString& source, const QString& target, Run* run, Failure* failure)
{
    Places p;
    p.run = run;
    p.failure = failure;
    if (const OSStatus err = Prepare(source, target, &p))
        return err;
    return MoveWith(p);
}

OSStatus ItemTransfer::copyItemInto(const QString& source, int folder, const QString& folderPath, const QString& name,
                                    Run* run, Failure* failure)
{
    Places p;
    p.run = run;
    p.failure = failure;
    if (const OSStatus err = PrepareInto(source, folder, folderPath, name, &p))
        return err;
    return CopyWith(p);
}

OSStatus ItemTransfer::moveItemInto(const QString& source, int folder, const QString& folderPath, const QString& name,
                                    Run* run, Failure* failure)
{
    Places p;
    p.run = run;
    p.failure = failure;
    if (const OSStatus err = PrepareInto(source, folder, folderPath, name, &p))
        return err;
    return MoveWith(p);
}
