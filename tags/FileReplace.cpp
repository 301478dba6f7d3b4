#include "tags/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace korvane::tags
{

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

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

int ResolveOpenFilePath(const char* path, int fd, const struct stat& opened, std::string* outReal)
{
    if (!path || !*path)
        return EINVAL;
    if (fd >= 0) {
        char name[PATH_MAX];
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(self.c_str(), name, sizeof name);
        // An absolute name (a file removed since has one ending in " (deleted)", one outside this
        // process's root none), not cut short.
        const std::string_view kept(name, n > 0 ? size_t(n) : 0);
        if (n > 0 && size_t(n) < sizeof name && name[0] == '/' && !kept.ends_with(" (deleted)")) {
            struct stat named;
            if (kept == path || (stat(path, &named) == 0 && SameFile(named, opened))) {
                // Where it names the file as `path` does, the file is there under that name now;
                // else `path` leads to it, and the stamp's check of the name found here tells
                // whether the name leads to it too.
                outReal->assign(kept);
                return 0;
            }
        }
    }
    return ResolveFilePath(path, outReal);
}

namespace
{

// This boot's id, as the kernel gives it ("" when it does not).
const std::string& BootId()
{
    static const std::string id = [] {
        std::string text;
        if (FILE* f = fopen("/proc/sys/kernel/random/boot_id", "re")) {
            char line[64] = {};
            if (fgets(line, sizeof line, f))
                text = line;
            fclose(f);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }();
    return id;
}

// What /proc says of process `pid`: false when it has no entry (gone); otherwise whether it
// has ended (a zombie) and, in *start, its start time in clock ticks after boot.
bool ReadProcessStart(pid_t pid, bool* ended, unsigned long long* start)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = fopen(path.c_str(), "re");
    if (!f)
        return false;
    char text[1024] = {};
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    // The name in parentheses may hold anything; the fields behind the last ')' are plain.
    const char* p = strrchr(text, ')');
    if (!p)
        return false;
    char state = '?';
    unsigned long long value = 0;
    // state (3rd field) ... starttime (22nd): 19 fields after the state.
    std::string rest(p + 1);
    size_t field = 0;
    for (size_t at = 0; at < rest.size();) {
        while (at < rest.size() && rest[at] == ' ')
            ++at;
        const size_t stop = rest.find(' ', at);
        const std::string token = rest.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
        if (field == 0 && !token.empty())
            state = token[0];
        if (field == 19) {
            value = strtoull(token.c_str(), nullptr, 10);
            break;
        }
        ++field;
        if (stop == std::string::npos)
            break;
        at = stop;
    }
    *ended = state == 'Z' || state == 'X';
    *start = value;
    return true;
}

} // namespace

std::string OwnTempMark()
{
    // The same for every temporary of the process: /proc is read once a thread (again in a child
    // that a fork made, whose process id differs), and again while it could not be read.
    thread_local pid_t markedProcess = 0;
    thread_local std::string mark;
    const pid_t pid = getpid();
    if (pid == markedProcess)
        return mark;
    bool ended = false;
    unsigned long long start = 0;
    const bool read = ReadProcessStart(pid, &ended, &start);
    std::string text = BootId() + ":" + std::to_string(pid) + ":" + std::to_string(start);
    if (read) {
        markedProcess = pid;
        mark = text;
    }
    return text;
}

namespace
{

// What a temporary's mark tells of the process that made it: that it may still live (or the mark
// cannot be read), that it is gone (a process of this boot: no such process, one that has ended,
// or another process under its id), or that it is of no process this machine can look at now
// (another boot id, the machine's earlier start or another machine; or the "1" of earlier
// versions, which names none).
enum class MarkedWriter { MayLive, GoneHere, OfAnotherBoot };

MarkedWriter WriterOfMark(const std::string& mark)
{
    if (mark == "1")
        return MarkedWriter::OfAnotherBoot;
    const size_t first = mark.find(':');
    const size_t second = first == std::string::npos ? std::string::npos : mark.find(':', first + 1);
    if (second == std::string::npos)
        return MarkedWriter::MayLive;
    if (BootId().empty())
        return MarkedWriter::MayLive;
    if (mark.compare(0, first, BootId()) != 0)
        return MarkedWriter::OfAnotherBoot;
    char* end = nullptr;
    const std::string pidText = mark.substr(first + 1, second - first - 1);
    const long pid = strtol(pidText.c_str(), &end, 10);
    if (pidText.empty() || *end != '\0' || pid <= 0)
        return MarkedWriter::MayLive;
    const unsigned long long start = strtoull(mark.c_str() + second + 1, &end, 10);
    bool ended = false;
    unsigned long long now = 0;
    if (!ReadProcessStart(pid_t(pid), &ended, &now)) {
        // No entry in /proc: gone, unless /proc cannot tell.
        if (access("/proc/self/stat", R_OK) == 0)
            return MarkedWriter::GoneHere;
        return kill(pid_t(pid), 0) != 0 && errno == ESRCH ? MarkedWriter::GoneHere : MarkedWriter::MayLive;
    }
    return ended || (start != 0 && now != start) ? MarkedWriter::GoneHere : MarkedWriter::MayLive;
}

} // namespace

namespace
{

// The name of the file a temporary's name belongs to: the name less its leading "." (none in
// the names of earlier versions) and its "-", digits, "-" and hex digits (or "-" and digits);
// empty when the name has no such shape.
std::string_view TempOwnerName(std::string_view name)
{
    size_t end = name.size();
    size_t hex = end;
    while (hex > 0 && std::string_view("0123456789abcdef").find(name[hex - 1]) != std::string_view::npos)
        --hex;
    if (hex == end)
        return {};
    size_t cut = std::string_view::npos;
    if (hex > 1 && name[hex - 1] == '-') {
        size_t digits = hex - 1;
        while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
            --digits;
        if (digits < hex - 1 && digits > 0 && name[digits - 1] == '-')
            cut = digits - 1; // "-" digits "-" hex
    }
    if (cut == std::string_view::npos) {
        // "-" and digits alone (earlier versions).
        if (name.find_first_not_of("0123456789", hex) != std::string_view::npos || hex == 0 || name[hex - 1] != '-')
            return {};
        cut = hex - 1;
    }
    std::string_view owner = name.substr(0, cut);
    if (!owner.empty() && owner[0] == '.')
        owner.remove_prefix(1);
    return owner;
}

} // namespace

namespace
{

// A name for a temporary of `stem`: the stem and a random part.
std::string TempCandidate(const std::string& stem)
{
    static std::atomic<uint32_t> sequence{0};
    uint32_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
        random = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    random ^= sequence.fetch_add(1) * 0x9E3779B9u;
    char part[16];
    snprintf(part, sizeof part, "%08x", random);
    return stem + part;
}

// The name of the file at `path` as the names of its temporaries hold it: cut short where the
// process id and random part behind it would make a name longer than a folder entry may be (a
// file whose name is already that long gets temporaries too).
std::string TempOwnerOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    constexpr size_t kRoom = NAME_MAX - 25; // ".", "-", a process id, "-", 8 hex digits
    if (name.size() > kRoom)
        name.resize(kRoom);
    return name;
}

// What the names of a file's temporaries begin with: ".", the file's name as TempOwnerOf cuts it,
// and "-". The leading "." makes a temporary invisible: no folder walk and no file manager lists
// it as the user's file.
std::string TempNamePrefix(const std::string& path)
{
    return "." + TempOwnerOf(path) + "-";
}

// Whether the writer of the file `name` of the folder open at `dfd` (lstat-like `st` of it), an
// update's temporary, is gone (TempWriterIsGone).
bool WriterOfTempIsGone(int dfd, const char* name, const struct stat& st)
{
    const int fd = openat(dfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    int lockFd = -1;
    const bool gone =
        fstat(fd, &opened) == 0 && SameFile(opened, st) && TempWriterIsGone(fd, kUpdateTempAttribute, &lockFd);
    if (lockFd >= 0)
        close(lockFd);
    close(fd); // lets go of the lock
    return gone;
}

enum class FlockAnswer { Taken, Held, NotThisDescriptor, NoLocks };

// flock's answer to a try for the exclusive lock on `fd`, without waiting.
FlockAnswer TryExclusiveFlock(int fd)
{
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return FlockAnswer::Taken;
        switch (errno) {
        case EINTR:
            continue;
        case EWOULDBLOCK:
            return FlockAnswer::Held;
        case EBADF:
            return FlockAnswer::NotThisDescriptor;
        default: // ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL, ...
            return FlockAnswer::NoLocks;
        }
    }
}

// A descriptor of the regular file open at `fd`, for reading and writing, with an open file
// description of its own (close-on-exec, non-blocking), reached through `fd` rather than a name, so
// that it is the same file whatever its name leads to now. The open never waits on another
// program's lease (EWOULDBLOCK). -1 with errno where the file cannot be opened so (EACCES for a
// file the caller may not write, EISDIR for a folder).
int ReopenForWriting(int fd)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int writer = open(self.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (writer < 0)
        return -1;
    struct stat a, b;
    if (fstat(fd, &a) != 0 || fstat(writer, &b) != 0 || !SameFile(a, b) || !S_ISREG(b.st_mode)) {
        close(writer);
        errno = ESTALE;
        return -1;
    }
    return writer;
}

} // namespace

WriterLock TakeWriterLock(int fd, int* lockFd)
{
    if (lockFd)
        *lockFd = -1;
    switch (TryExclusiveFlock(fd)) {
    case FlockAnswer::Taken:
        return WriterLock::Taken;
    case FlockAnswer::Held:
        return WriterLock::Held;
    case FlockAnswer::NoLocks:
        return WriterLock::NoLocks;
    case FlockAnswer::NotThisDescriptor:
        break;
    }
    if (!lockFd)
        return WriterLock::CannotTell;
    (void)flock(fd, LOCK_UN); // a look's shared lock would stand in the way
    const int writer = ReopenForWriting(fd);
    if (writer < 0)
        return errno == EWOULDBLOCK ? WriterLock::Held : WriterLock::CannotTell;
    switch (TryExclusiveFlock(writer)) {
    case FlockAnswer::Taken:
        *lockFd = writer;
        return WriterLock::Taken;
    case FlockAnswer::Held:
        close(writer);
        return WriterLock::Held;
    case FlockAnswer::NoLocks:
        close(writer);
        return WriterLock::NoLocks;
    case FlockAnswer::NotThisDescriptor:
        break;
    }
    close(writer);
    return WriterLock::CannotTell;
}

bool TempWriterIsGone(int fd, const char* attribute, int* lockFd)
{
    *lockFd = -1;
    char mark[128];
    const ssize_t length = fgetxattr(fd, attribute, mark, sizeof mark);
    if (length < 0)
        return false; // unmarked (or a mark too long to be one of ours): the user's
    const MarkedWriter writer = WriterOfMark(std::string(mark, size_t(length)));
    if (writer == MarkedWriter::MayLive)
        return false;
    switch (TakeWriterLock(fd, lockFd)) {
    case WriterLock::Taken:
        return true;
    case WriterLock::Held:
        return false;
    case WriterLock::NoLocks:
    case WriterLock::CannotTell:
        break;
    }
    return writer == MarkedWriter::GoneHere;
}

int CreateUpdateTempFile(const std::string& base, std::string* outPath)
{
    const std::string mark = OwnTempMark();
    const size_t slash = base.rfind('/');
    const std::string stem = (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) +
                             TempNamePrefix(base) + std::to_string(getpid()) + "-";
    // Where the file system can, the file is made without a name, marked, and only then
    // given its name: a writer killed at any moment leaves either nothing or a marked file
    // that a later update knows for stale.
    int unnamed = open(FolderOf(base).c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (unnamed >= 0 && fsetxattr(unnamed, kUpdateTempAttribute, mark.data(), mark.size(), 0) == 0) {
        (void)TakeWriterLock(unnamed, nullptr); // held until the descriptor closes (best effort)
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = TempCandidate(stem);
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                *outPath = candidate;
                return unnamed;
            }
            if (errno != EEXIST)
                break;
        }
    }
    if (unnamed >= 0)
        close(unnamed);
    // Elsewhere the file is made under its name and marked at once (a file system without
    // O_TMPFILE: FUSE, NFS, vfat; where it keeps no marks either, nothing can tell the file from
    // one of the user's, and it is never removed for its name alone).
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = TempCandidate(stem);
        int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)TakeWriterLock(fd, nullptr);                                      // best effort
            (void)fsetxattr(fd, kUpdateTempAttribute, mark.data(), mark.size(), 0); // best effort
            *outPath = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -errno;
    }
    return -EEXIST;
}

int KeepTempForReading(int* tempFd, const std::string& tempPath, FILE** stream)
{
    const int reader = open(tempPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (reader < 0)
        return errno ? errno : EIO;
    struct stat own, opened;
    if (fstat(*tempFd, &own) != 0 || fstat(reader, &opened) != 0 || !SameFile(own, opened)) {
        close(reader);
        return EEXIST; // the name leads to another file now
    }
    // Asked while the writer's descriptor still holds the lock: a file system that locks as others
    // do answers that it is held (or takes it), one that locks only through a descriptor open for
    // writing says so at once.
    if (TakeWriterLock(reader, nullptr) == WriterLock::CannotTell) {
        close(reader);
        return 0;
    }
    // The last flush of the descriptor that wrote the file may still fail (a network file system
    // writes its bytes back at the close): the file is then not known to hold them.
    int closed = 0;
    if (stream && *stream) {
        closed = fclose(*stream) == 0 ? 0 : (errno ? errno : EIO);
        *stream = nullptr;
    } else {
        closed = close(*tempFd) == 0 ? 0 : (errno ? errno : EIO); // lets go of its lock too
    }
    (void)TakeWriterLock(reader, nullptr); // taken again (best effort)
    *tempFd = reader;
    return closed;
}

void RemoveOwnTemp(int tempFd, const std::string& tempPath)
{
    struct stat own, named;
    if (tempPath.empty() || fstat(tempFd, &own) != 0 || lstat(tempPath.c_str(), &named) != 0 || !SameFile(own, named))
        return; // the name leads elsewhere now: not ours to remove
    (void)unlink(tempPath.c_str());
}

// Extended attributes outside the user namespace may be refused to an ordinary user
// (security labels, trusted attributes); only a refused user attribute fails the copy.
static bool MustCopyAttribute(std::string_view name)
{
    return name.substr(0, 5) == "user.";
}

// The access ACL, which CopyFileAttributes copies before the mode and the other attributes.
constexpr char kAccessACL[] = "system.posix_acl_access";

// Gives `dst` exactly the access ACL of `src`: a copy of it, or none when `src` has none (one
// `dst` took from its folder's default ACL when it was made goes, so that the new file never
// lets in a user the old one kept out).
static int CopyAccessACL(int src, int dst)
{
    std::vector<char> value;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t length = fgetxattr(src, kAccessACL, nullptr, 0);
        if (length < 0) {
            if (errno != ENODATA && errno != ENOTSUP)
                return errno;
            if (fremovexattr(dst, kAccessACL) != 0 && errno != ENODATA && errno != ENOTSUP)
                return errno;
            return 0;
        }
        value.resize(static_cast<size_t>(length));
        length = fgetxattr(src, kAccessACL, value.data(), value.size());
        if (length < 0 && errno == ERANGE)
            continue; // changed meanwhile: read again
        if (length < 0 && errno == ENODATA)
            continue; // removed meanwhile
        if (length < 0)
            return errno;
        if (fsetxattr(dst, kAccessACL, value.data(), static_cast<size_t>(length), 0) != 0)
            return errno;
        return 0;
    }
    return EAGAIN;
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
        pos += len + 1;
        if (strcmp(name, kAccessACL) == 0)
            continue; // copied with the mode
        if (strcmp(name, kUpdateTempAttribute) == 0)
            continue; // a mark a killed update left on the file it replaced: no mark of the new one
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
            if (!MustCopyAttribute(name) && (errno == EPERM || errno == ENOTSUP || errno == EACCES))
                continue;
            return errno;
        }
    }
    return 0;
}

void RemoveStaleUpdateTemps(const std::string& folder)
{
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return;
    DIR* dir = fdopendir(dfd);
    if (!dir) {
        close(dfd);
        return;
    }
    std::vector<std::string> stale;
    const uid_t self = geteuid();
    while (struct dirent* entry = readdir(dir)) {
        // This version's temporaries and those of earlier versions (without the leading "."), of
        // whichever file of the folder: the name tells no more than where to look, the mark decides.
        if (!HasUpdateTempNameShape(entry->d_name))
            continue;
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        struct stat st;
        if (fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != self)
            continue;
        if (WriterOfTempIsGone(dfd, entry->d_name, st))
            stale.push_back(entry->d_name);
    }
    for (const std::string& name : stale)
        (void)unlinkat(dfd, name.c_str(), 0);
    closedir(dir); // closes dfd
}

bool HasUpdateTempNameShape(std::string_view name)
{
    return !TempOwnerName(name).empty();
}

bool IsUpdateTemporary(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (!HasUpdateTempNameShape(std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1)))
        return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char mark[128];
    return lgetxattr(path.c_str(), kUpdateTempAttribute, mark, sizeof mark) >= 0;
}

int MarkAsUpdateTemp(int fd)
{
    const std::string mark = OwnTempMark();
    return fsetxattr(fd, kUpdateTempAttribute, mark.data(), mark.size(), 0) == 0 ? 0 : (errno ? errno : EIO);
}

void UnmarkUpdateTemp(int fd)
{
    (void)fremovexattr(fd, kUpdateTempAttribute);
}

int GiveOwnerAndGroup(const struct stat& old, int dst)
{
    struct stat now;
    if (fstat(dst, &now) != 0)
        return errno;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return 0;
    // The owner first, then the group, so that a refusal names the one the copy cannot keep. A
    // change of owner clears set-id bits: the mode is set afterwards.
    if (now.st_uid != old.st_uid && fchown(dst, old.st_uid, static_cast<gid_t>(-1)) != 0)
        return errno == EINVAL || errno == EPERM ? OSStatus(kOwnerNotKeptErr) : OSStatus(errno);
    if (now.st_gid != old.st_gid && fchown(dst, static_cast<uid_t>(-1), old.st_gid) != 0)
        return errno == EINVAL || errno == EPERM ? OSStatus(kGroupNotKeptErr) : OSStatus(errno);
    return 0;
}

int CopyFileAttributes(int src, int dst)
{
    struct stat st;
    if (fstat(src, &st) != 0)
        return errno;
    if (int err = GiveOwnerAndGroup(st, dst); err != 0)
        return err;
    if (int err = CopyAccessACL(src, dst); err != 0)
        return err;
    if (fchmod(dst, st.st_mode & 07777) != 0)
        return errno;
    return CopyExtendedAttributes(src, dst);
}

void SyncFolderOf(const std::string& path)
{
    int dfd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)fsync(dfd);
        close(dfd);
    }
}

} // namespace korvane::tags
