// A file system for tests that lacks what some FUSE, network and foreign file systems lack: a FUSE
// pass-through to a folder, served by a child process for the life of a `PassThroughMount`
// object, whose options make flock fail with ENOLCK (or, as NFS's, with EBADF where the descriptor
// is not open for writing for an exclusive lock, or for reading for a shared one), refuse rename's
// RENAME_NOREPLACE (EINVAL, as NFS, 9p and ntfs-3g do), refuse hard links, keep no extended
// attributes (EOPNOTSUPP, as vfat, exFAT and NFSv3), find names by a folded form (a
// case-insensitive volume), or fail reads, writes, fsync, close or rename of some or all files (a
// failing disk, a USB stick or share that goes away). No FUSE file
// system here makes files without a name (O_TMPFILE), and it can interrupt a read once (EINTR, as a
// FUSE or network file system passes on a request that a signal interrupted), or every read of a
// file (a share that hangs, interrupted at each signal that reaches the reader), telling the test
// each read it interrupted (PassThroughMount::waitForInterruptedReads). Built only where
// libfuse 3 is (KORVANE_TEST_FUSE3); elsewhere, and where /dev/fuse or the mount is refused,
// `mounted()` is false and the test skips, or fails where the pass-through is required
// (KORVANE_REQUIRE_FUSE=1, which CI sets).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if KORVANE_TEST_FUSE3
#define FUSE_USE_VERSION 31
#include <cstring>
#include <dirent.h>
#include <fuse.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#endif

namespace passthroughfs
{

// What the file system refuses or folds.
struct Options {
    bool refuseFlock = false;     // flock fails with ENOLCK
    bool flockByAccess = false;   // flock needs the access its lock's kind does (EBADF), as on NFS
    bool refuseNoReplace = false; // rename with flags fails with EINVAL
    bool refuseLinks = false;     // link fails with EPERM
    bool refuseXattrs = false;    // every extended-attribute call fails with EOPNOTSUPP
    // A read that reaches past this offset of a file fails with `readError` (EIO unless set), as on
    // a failing disk or a share (-1: none); its files are then read without the page cache, each
    // read as the program made it.
    int64_t failReadsPast = -1;
    int readError = EIO;
    // A read that reaches past this offset of a file gives the bytes before it and then none, as at
    // the end of the file, while the file keeps its full size: a share (sshfs) that passes a read
    // its server failed on as the end of the file (-1: none).
    int64_t endReadsPast = -1;
    // The first read of each open of a file that reaches past this offset fails with EINTR, the
    // request interrupted; the reads after it are served (-1: none).
    int64_t interruptReadsPast = -1;
    // Every such read fails with EINTR, not the first of each open only.
    bool interruptEveryRead = false;
    // A write that reaches past this offset of a file writes the bytes before it and no more (the
    // caller sees a short write); one that begins there fails with EIO (-1: none).
    int64_t failWritesPast = -1;
    // fsync, the close of a file written through its descriptor (its flush), and rename fail with
    // EIO.
    bool failFsync = false;
    bool failClose = false;
    bool failRename = false;
    // Once a write or an fsync has failed, every later read, write, fsync, close and rename of any
    // file fails with EIO: the disk has gone away.
    bool goneAfterFailure = false;
    // Whether a disk that went away is back (asked in the server at each call; empty: never), as a
    // share that comes back once its connection is made again.
    std::function<bool()> backAgain;
    // Which files the failures above are for, by name (empty: every file); a rename fails where
    // either name is one.
    std::function<bool(const std::string&)> failing;
    // Where the reads of each file, by name, begin to fail or end, in the place of the one offset
    // of failReadsPast and endReadsPast (empty: that offset for every file; negative: the file's
    // reads are whole), so that one mount serves files failing at places of their own. Asked when
    // the file is opened.
    std::function<int64_t(const std::string&)> readsPastOf;
    // The folded form of a name: a name that is not in a folder is found there by it (empty: names
    // are exact).
    std::function<std::string(const std::string&)> fold;
    // The names whose removal fails with EPERM (empty: none), as an entry that another user's
    // program or the server holds on to may.
    std::function<bool(const std::string&)> refuseUnlink;
    // The name whose first open finds the share gone, as sshfs's when its connection dies (empty:
    // none): that open fails with EIO, and the folder is unmounted before the caller hears of it,
    // the server serving nothing more.
    std::function<bool(const std::string&)> goneAtOpenOf;

    static Options WithoutFlock()
    {
        Options options;
        options.refuseFlock = true;
        return options;
    }
    static Options WithNFSFlock()
    {
        Options options;
        options.flockByAccess = true;
        return options;
    }
    static Options WithoutNoReplace(bool links)
    {
        Options options;
        options.refuseNoReplace = true;
        options.refuseLinks = !links;
        return options;
    }
    static Options WithoutXattrs()
    {
        Options options;
        options.refuseXattrs = true;
        return options;
    }
    static Options FailingReadsPast(int64_t offset)
    {
        Options options;
        options.failReadsPast = offset;
        return options;
    }
    // Reads of the files named `name` alone failing past `offset`.
    static Options FailingReadsOf(const std::string& name, int64_t offset)
    {
        Options options;
        options.failReadsPast = offset;
        options.failing = [name](const std::string& n) { return n == name; };
        return options;
    }
    // Reads of every file failing past `offset` with `error`.
    static Options FailingReadsWith(int error, int64_t offset)
    {
        Options options;
        options.failReadsPast = offset;
        options.readError = error;
        return options;
    }
    // Reads of every file ending past `offset`, the files keeping their size.
    static Options EndingReadsPast(int64_t offset)
    {
        Options options;
        options.endReadsPast = offset;
        return options;
    }
    // The first read of each open of every file that reaches past `offset` interrupted.
    static Options InterruptingReadsPast(int64_t offset)
    {
        Options options;
        options.interruptReadsPast = offset;
        return options;
    }
    // Every read of the files named `name` interrupted, however often it is asked again.
    static Options InterruptingEveryReadOf(const std::string& name)
    {
        Options options = InterruptingReadsPast(int64_t(0));
        options.interruptEveryRead = true;
        options.failing = [name](const std::string& n) { return n == name; };
        return options;
    }
    // The same past the offset `past` gives for each file's name.
    static Options InterruptingReadsPast(std::function<int64_t(const std::string&)> past)
    {
        Options options = InterruptingReadsPast(int64_t(0));
        options.readsPastOf = std::move(past);
        return options;
    }
    // Reads of every file failing past `offset` with `error`, or ending there (the files keeping
    // their size) where `error` is 0.
    static Options FailingOrEndingReadsPast(int error, int64_t offset)
    {
        return error ? FailingReadsWith(error, offset) : EndingReadsPast(offset);
    }
    // Reads of each file failing with `error` past the offset `past` gives for its name.
    static Options FailingReadsWith(int error, std::function<int64_t(const std::string&)> past)
    {
        Options options = FailingReadsWith(error, int64_t(0));
        options.readsPastOf = std::move(past);
        return options;
    }
    // Reads of each file ending past the offset `past` gives for its name, the files keeping
    // their size.
    static Options EndingReadsPast(std::function<int64_t(const std::string&)> past)
    {
        Options options = EndingReadsPast(int64_t(0));
        options.readsPastOf = std::move(past);
        return options;
    }
    bool failsAny() const
    {
        return failReadsPast >= 0 || endReadsPast >= 0 || interruptReadsPast >= 0 || failWritesPast >= 0 || failFsync ||
               failClose || failRename;
    }
    static Options Folding(std::function<std::string(const std::string&)> fold)
    {
        Options options;
        options.fold = std::move(fold);
        return options;
    }
};

#if KORVANE_TEST_FUSE3
inline std::string& Root()
{
    static std::string root;
    return root;
}
inline std::string& MountPoint()
{
    static std::string mountPoint;
    return mountPoint;
}
inline Options& Served()
{
    static Options options;
    return options;
}
// Where the server tells the test of each read it interrupted, one byte a read (-1: nowhere).
inline int& InterruptionsTold()
{
    static int fd = -1;
    return fd;
}
// The backing path of `path`; with folding, each name missing from its folder is replaced by the
// folder's entry of the same folded form, if there is one.
inline std::string Real(const char* path)
{
    if (!Served().fold)
        return Root() + path;
    std::string real = Root();
    const std::string rest(path);
    for (size_t at = 1; at <= rest.size();) {
        size_t end = rest.find('/', at);
        if (end == std::string::npos)
            end = rest.size();
        std::string name = rest.substr(at, end - at);
        at = end + 1;
        if (name.empty())
            continue;
        struct stat st;
        if (lstat((real + "/" + name).c_str(), &st) != 0) {
            const std::string folded = Served().fold(name);
            if (DIR* dir = opendir(real.c_str())) {
                while (dirent* entry = readdir(dir)) {
                    if (Served().fold(entry->d_name) == folded) {
                        name = entry->d_name;
                        break;
                    }
                }
                closedir(dir);
            }
        }
        real += "/" + name;
    }
    return real;
}
inline int Result(int r)
{
    return r < 0 ? -errno : r;
}
// The failing files' descriptors, by the descriptor the server holds, and whether the disk has
// gone away.
inline std::vector<bool>& FailingFds()
{
    static std::vector<bool> fds;
    return fds;
}
// Where the reads of each open file begin to fail or end, by the descriptor the server holds (-1:
// whole), where the offset is the file's own (Options::readsPastOf).
inline std::vector<int64_t>& FdReadsPast()
{
    static std::vector<int64_t> past;
    return past;
}
// Whether the open file's read past Options::interruptReadsPast has been interrupted, by the
// descriptor the server holds.
inline std::vector<bool>& InterruptedFds()
{
    static std::vector<bool> fds;
    return fds;
}
inline bool& Gone()
{
    static bool gone = false;
    if (gone && Served().backAgain && Served().backAgain())
        gone = false;
    return gone;
}
inline bool NameFails(const char* path)
{
    if (!Served().failing)
        return true;
    const char* slash = strrchr(path, '/');
    return Served().failing(slash ? slash + 1 : path);
}
inline void MarkFd(int fd, const char* path)
{
    if (fd < 0)
        return;
    if (FailingFds().size() <= size_t(fd))
        FailingFds().resize(size_t(fd) + 1, false);
    FailingFds()[size_t(fd)] = path && NameFails(path);
    if (InterruptedFds().size() <= size_t(fd))
        InterruptedFds().resize(size_t(fd) + 1, false);
    InterruptedFds()[size_t(fd)] = false;
    if (Served().readsPastOf) {
        if (FdReadsPast().size() <= size_t(fd))
            FdReadsPast().resize(size_t(fd) + 1, -1);
        const char* slash = path ? strrchr(path, '/') : nullptr;
        FdReadsPast()[size_t(fd)] = path ? Served().readsPastOf(slash ? slash + 1 : path) : -1;
    }
}
inline bool FdFails(int fd)
{
    return fd >= 0 && size_t(fd) < FailingFds().size() && FailingFds()[size_t(fd)];
}
// Where the reads of the open file begin to fail or end, given the options' one offset for that
// (-1: its reads are whole).
inline int64_t ReadsPast(int fd, int64_t offset)
{
    if (offset < 0 || !FdFails(fd))
        return -1;
    if (!Served().readsPastOf)
        return offset;
    return size_t(fd) < FdReadsPast().size() ? FdReadsPast()[size_t(fd)] : -1;
}
// A failure that may take the disk away with it.
inline int Failed()
{
    if (Served().goneAfterFailure)
        Gone() = true;
    return -EIO;
}

inline void* Init(fuse_conn_info*, fuse_config* config)
{
    // Every look goes to the folder, so that another process's change shows at once; an open
    // file that is removed goes at once (no hidden names in the folder).
    config->use_ino = 1;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->hard_remove = 1;
    config->nullpath_ok = 1;
    return nullptr;
}
inline int GetAttr(const char* path, struct stat* st, fuse_file_info* fi)
{
    return Result(fi ? fstat(int(fi->fh), st) : lstat(Real(path).c_str(), st));
}
// A folder's listing is read by the path its open gave (the later calls may get none).
inline int OpenDir(const char* path, fuse_file_info* fi)
{
    fi->fh = uint64_t(reinterpret_cast<uintptr_t>(new std::string(Real(path))));
    return 0;
}
inline int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags)
{
    DIR* dir = opendir(reinterpret_cast<std::string*>(uintptr_t(fi->fh))->c_str());
    if (!dir)
        return -errno;
    while (dirent* entry = readdir(dir))
        fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags(0));
    closedir(dir);
    return 0;
}
inline int ReleaseDir(const char*, fuse_file_info* fi)
{
    delete reinterpret_cast<std::string*>(uintptr_t(fi->fh));
    return 0;
}
// The share goes away at the first open of a file Options::goneAtOpenOf names: the folder is
// unmounted (lazily, as the server of a connection that died does on its way out), and the server
// ends once that open is answered.
inline bool& WentAway()
{
    static bool wentAway = false;
    return wentAway;
}
inline bool GoesAwayAt(const char* path)
{
    const char* slash = strrchr(path, '/');
    if (!Served().goneAtOpenOf || !Served().goneAtOpenOf(slash ? slash + 1 : path))
        return false;
    (void)umount2(MountPoint().c_str(), MNT_DETACH);
    WentAway() = true;
    fuse_exit(fuse_get_context()->fuse);
    return true;
}
inline int Open(const char* path, fuse_file_info* fi)
{
    if (GoesAwayAt(path))
        return -EIO;
    const int fd = open(Real(path).c_str(), fi->flags);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    MarkFd(fd, path);
    fi->direct_io = Served().failsAny();
    return 0;
}
inline int Create(const char* path, mode_t mode, fuse_file_info* fi)
{
    const int fd = open(Real(path).c_str(), fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    MarkFd(fd, path);
    fi->direct_io = Served().failsAny();
    return 0;
}
inline int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    if (Gone())
        return -EIO;
    if (const int64_t past = ReadsPast(int(fi->fh), Served().failReadsPast);
        past >= 0 && int64_t(offset) + int64_t(size) > past)
        return -Served().readError;
    if (const int64_t past = ReadsPast(int(fi->fh), Served().interruptReadsPast);
        past >= 0 && int64_t(offset) + int64_t(size) > past && size_t(fi->fh) < InterruptedFds().size() &&
        (Served().interruptEveryRead || !InterruptedFds()[size_t(fi->fh)])) {
        InterruptedFds()[size_t(fi->fh)] = true;
        if (InterruptionsTold() >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t told = write(InterruptionsTold(), &byte, 1); // a full pipe drops it
        }
        return -EINTR;
    }
    if (const int64_t end = ReadsPast(int(fi->fh), Served().endReadsPast);
        end >= 0 && int64_t(offset) + int64_t(size) > end)
        size = int64_t(offset) >= end ? 0 : size_t(end - int64_t(offset));
    return int(Result(int(pread(int(fi->fh), buffer, size, offset))));
}
inline int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    if (Gone())
        return -EIO;
    const int64_t past = Served().failWritesPast;
    if (past >= 0 && FdFails(int(fi->fh)) && int64_t(offset) + int64_t(size) > past) {
        if (int64_t(offset) >= past)
            return Failed();
        size = size_t(past - int64_t(offset)); // the part before the failing place is taken
    }
    return int(Result(int(pwrite(int(fi->fh), buffer, size, offset))));
}
inline int Flush(const char*, fuse_file_info* fi)
{
    if (Gone() || (Served().failClose && FdFails(int(fi->fh)) && (fcntl(int(fi->fh), F_GETFL) & O_ACCMODE) != O_RDONLY))
        return -EIO;
    return 0;
}
inline int Release(const char*, fuse_file_info* fi)
{
    close(int(fi->fh));
    return 0;
}
inline int Fsync(const char*, int, fuse_file_info* fi)
{
    if (Gone())
        return -EIO;
    if (Served().failFsync && FdFails(int(fi->fh)))
        return Failed();
    return Result(fsync(int(fi->fh)));
}
inline int Truncate(const char* path, off_t size, fuse_file_info* fi)
{
    return Result(fi ? ftruncate(int(fi->fh), size) : truncate(Real(path).c_str(), size));
}
inline int Unlink(const char* path)
{
    const char* slash = strrchr(path, '/');
    if (Served().refuseUnlink && Served().refuseUnlink(slash ? slash + 1 : path))
        return -EPERM;
    return Result(unlink(Real(path).c_str()));
}
inline int Rename(const char* from, const char* to, unsigned int flags)
{
    if (flags != 0 && Served().refuseNoReplace)
        return -EINVAL;
    if (Gone() || (Served().failRename && (NameFails(from) || NameFails(to))))
        return -EIO;
    return Result(renameat2(AT_FDCWD, Real(from).c_str(), AT_FDCWD, Real(to).c_str(), flags));
}
inline int Link(const char* from, const char* to)
{
    if (Served().refuseLinks)
        return -EPERM;
    return Result(link(Real(from).c_str(), Real(to).c_str()));
}
inline int Mkdir(const char* path, mode_t mode)
{
    return Result(mkdir(Real(path).c_str(), mode));
}
inline int Rmdir(const char* path)
{
    return Result(rmdir(Real(path).c_str()));
}
inline int Symlink(const char* target, const char* path)
{
    return Result(symlink(target, Real(path).c_str()));
}
inline int Readlink(const char* path, char* buffer, size_t size)
{
    const ssize_t n = readlink(Real(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}
inline int Chmod(const char* path, mode_t mode, fuse_file_info* fi)
{
    return Result(fi ? fchmod(int(fi->fh), mode) : chmod(Real(path).c_str(), mode));
}
inline int Chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi)
{
    return Result(fi ? fchown(int(fi->fh), uid, gid) : lchown(Real(path).c_str(), uid, gid));
}
inline int Utimens(const char* path, const timespec times[2], fuse_file_info* fi)
{
    return Result(fi ? futimens(int(fi->fh), times)
                     : utimensat(AT_FDCWD, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}
inline int SetXattr(const char* path, const char* name, const char* value, size_t size, int flags)
{
    if (Served().refuseXattrs)
        return -EOPNOTSUPP;
    return Result(lsetxattr(Real(path).c_str(), name, value, size, flags));
}
inline int GetXattr(const char* path, const char* name, char* value, size_t size)
{
    if (Served().refuseXattrs)
        return -EOPNOTSUPP;
    return int(Result(int(lgetxattr(Real(path).c_str(), name, value, size))));
}
inline int ListXattr(const char* path, char* list, size_t size)
{
    if (Served().refuseXattrs)
        return -EOPNOTSUPP;
    return int(Result(int(llistxattr(Real(path).c_str(), list, size))));
}
inline int RemoveXattr(const char* path, const char* name)
{
    if (Served().refuseXattrs)
        return -EOPNOTSUPP;
    return Result(lremovexattr(Real(path).c_str(), name));
}
inline int Flock(const char*, fuse_file_info* fi, int op)
{
    if (Served().refuseFlock)
        return -ENOLCK;
    if (Served().flockByAccess && (op & (LOCK_EX | LOCK_SH))) {
        // NFS emulates flock with a whole-file byte-range lock: a write lock needs a descriptor
        // open for writing, a read lock one open for reading. The descriptor served has the
        // access mode of the open it serves.
        const int mode = fcntl(int(fi->fh), F_GETFL) & O_ACCMODE;
        if ((op & LOCK_EX) ? mode == O_RDONLY : mode == O_WRONLY)
            return -EBADF;
    }
    return Result(flock(int(fi->fh), op));
}
inline int Fallocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* fi)
{
    return Result(fallocate(int(fi->fh), mode, offset, length));
}
inline int Statfs(const char* path, struct statvfs* st)
{
    return Result(statvfs(Real(path).c_str(), st));
}
inline off_t Lseek(const char*, off_t offset, int whence, fuse_file_info* fi)
{
    const off_t at = lseek(int(fi->fh), offset, whence);
    return at < 0 ? -errno : at;
}

// Serves `mountPoint` from `root` until unmounted (in the child process), telling each read it
// interrupts through `told` (-1: nowhere).
inline int Serve(const std::string& root, const std::string& mountPoint, const Options& options, int told = -1)
{
    Root() = root;
    MountPoint() = mountPoint;
    Served() = options;
    InterruptionsTold() = told;
    static fuse_operations ops = {};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.releasedir = ReleaseDir;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.flush = Flush;
    ops.release = Release;
    ops.fsync = Fsync;
    ops.truncate = Truncate;
    ops.unlink = Unlink;
    ops.rename = Rename;
    ops.link = Link;
    ops.mkdir = Mkdir;
    ops.rmdir = Rmdir;
    ops.symlink = Symlink;
    ops.readlink = Readlink;
    ops.chmod = Chmod;
    ops.chown = Chown;
    ops.utimens = Utimens;
    ops.setxattr = SetXattr;
    ops.getxattr = GetXattr;
    ops.listxattr = ListXattr;
    ops.removexattr = RemoveXattr;
    ops.flock = Flock;
    ops.fallocate = Fallocate;
    ops.statfs = Statfs;
    ops.lseek = Lseek;
    char name[] = "korvane-passthrough";
    char* argv[] = {name, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    fuse* f = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!f)
        return 1;
    if (fuse_mount(f, mountPoint.c_str()) != 0) {
        fuse_destroy(f);
        return 1;
    }
    (void)fuse_set_signal_handlers(fuse_get_session(f));
    const int r = fuse_loop(f);
    fuse_remove_signal_handlers(fuse_get_session(f));
    if (!WentAway()) // else unmounted already
        fuse_unmount(f);
    fuse_destroy(f);
    return r == 0 ? 0 : 1;
}
#endif

// Whether a test that needs the pass-through fails where it cannot mount one, rather than skip
// (KORVANE_REQUIRE_FUSE=1, which CI sets).
inline bool FuseRequired()
{
    const char* env = std::getenv("KORVANE_REQUIRE_FUSE");
    return env && *env && std::string(env) != "0";
}

// Tells that a pass-through could not be mounted: a failure of the test where the pass-through is
// required, else nothing (the test then skips, saying "no FUSE mount here").
inline void NoteNoMount()
{
    if (FuseRequired())
        ADD_FAILURE() << "no FUSE mount here, and KORVANE_REQUIRE_FUSE requires one";
}

// Makes `folder`/root (the folder served) and `folder`/mount (where it is served); the mount point.
inline std::filesystem::path MakeMountFolders(const std::filesystem::path& folder)
{
    std::filesystem::create_directory(folder / "root");
    std::filesystem::create_directory(folder / "mount");
    return folder / "mount";
}

// The mount, from the constructor to the destructor.
class PassThroughMount
{
  public:
    PassThroughMount(const std::filesystem::path& root, const std::filesystem::path& mountPoint, const Options& options)
        : mountPoint_(mountPoint)
    {
#if KORVANE_TEST_FUSE3
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            return;
        struct stat before;
        if (stat(mountPoint.c_str(), &before) != 0)
            return;
        const pid_t parent = getpid();
        // The server's word of each read it interrupted; no program the test starts inherits it.
        int told[2] = {-1, -1};
        if (pipe2(told, O_CLOEXEC) != 0)
            return;
        (void)fcntl(told[1], F_SETFL, O_NONBLOCK);
        server_ = fork();
        if (server_ < 0) {
            close(told[0]);
            close(told[1]);
            return;
        }
        if (server_ == 0) {
            // A test program that is killed takes its server with it, which unmounts first
            // (libfuse's handler of SIGTERM ends the loop): no mount is left behind.
            (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            close(told[0]);
            _exit(Serve(root.string(), mountPoint.string(), options, told[1]));
        }
        close(told[1]);
        told_ = told[0];
        // Mounted once the mount point is on another device; a server that ends has failed.
        for (int i = 0; i < 2000; ++i) {
            struct stat now;
            if (stat(mountPoint.c_str(), &now) == 0 && now.st_dev != before.st_dev) {
                mounted_ = true;
                return;
            }
            int status = 0;
            if (waitpid(server_, &status, WNOHANG) == server_) {
                server_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
#else
        (void)root;
        (void)options;
#endif
    }
    ~PassThroughMount()
    {
        if (mounted_)
            (void)umount2(mountPoint_.c_str(), MNT_DETACH);
        if (server_ > 0) {
            kill(server_, SIGKILL);
            int status = 0;
            waitpid(server_, &status, 0);
        }
        if (told_ >= 0)
            close(told_);
    }
    PassThroughMount(const PassThroughMount&) = delete;
    PassThroughMount& operator=(const PassThroughMount&) = delete;

    // The share goes away: the folder is unmounted and its server ends, as sshfs's when its
    // connection dies. The mount point is the plain folder it was mounted on again.
    void stop()
    {
        if (mounted_)
            (void)umount2(mountPoint_.c_str(), MNT_DETACH);
        mounted_ = false;
        stopped_ = true;
        if (server_ > 0) {
            kill(server_, SIGKILL);
            int status = 0;
            waitpid(server_, &status, 0);
            server_ = -1;
        }
    }

    // Whether the folder is served; where it is not, the test that asks skips, or fails where the
    // pass-through is required (NoteNoMount).
    bool mounted() const
    {
        if (!mounted_ && !stopped_)
            NoteNoMount();
        return mounted_;
    }

    // The reads the server has interrupted so far (Options::interruptReadsPast), as it has told
    // them; never waits.
    int interruptedReads()
    {
        while (told_ >= 0) {
            pollfd ready = {told_, POLLIN, 0};
            if (poll(&ready, 1, 0) <= 0 || !takeTold())
                break;
        }
        return interrupted_;
    }
    // Waits until the server has interrupted `count` reads in all: true then; false where the
    // server ended first.
    bool waitForInterruptedReads(int count)
    {
        while (interrupted_ < count)
            if (!takeTold())
                return false;
        return true;
    }

  private:
    // One read of what the server told (waits for it): false where it has ended.
    bool takeTold()
    {
        char bytes[4096];
        for (;;) {
            const ssize_t n = told_ >= 0 ? read(told_, bytes, sizeof bytes) : 0;
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            interrupted_ += int(n);
            return true;
        }
    }

    std::filesystem::path mountPoint_;
    pid_t server_ = -1;
    bool mounted_ = false;
    int told_ = -1;
    int interrupted_ = 0;
    bool stopped_ = false;
};

} // namespace passthroughfs
