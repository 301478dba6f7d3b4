// A file system for tests whose flock always fails with ENOLCK, as some FUSE and network file
// systems do: a FUSE pass-through to a folder, served by a child process for the life of a
// `NoLockMount` object. Built only where libfuse 3 is (KORVANE_TEST_FUSE3); elsewhere, and
// where /dev/fuse or the mount is refused, `mounted()` is false and the test skips.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if KORVANE_TEST_FUSE3
// Must come before fuse.h is included: the header picks the callback signatures from it, and the
// handlers below are written to that interface.
#define FUSE_USE_VERSION 31
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#endif

namespace nolockfs
{

#if KORVANE_TEST_FUSE3
// Kept inside a function so that every handler shares one string. Serve sets it in the child
// before the loop starts; the parent's copy stays empty, since the two processes share no memory
// after the fork.
inline std::string& Root()
{
    static std::string root;
    return root;
}
// FUSE paths begin with a slash, so plain joining is enough: root "/tmp/a" and "/song.flac" give
// "/tmp/a/song.flac". The path must not be null.
inline std::string Real(const char* path)
{
    return Root() + path;
}
// Turns the -1 of a system call into the negative errno libfuse expects and passes counts through,
// so a pread of 512 bytes stays 512. Call it in the same expression as the system call, before
// anything else can change errno.
inline int Result(int r)
{
    return r < 0 ? -errno : r;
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
    // Calls on an open file may now come with a null path, so those handlers work from fi->fh
    // alone.
    config->nullpath_ok = 1;
    return nullptr;
}
inline int GetAttr(const char* path, struct stat* st, fuse_file_info* fi)
{
    // The descriptor still answers once the name has been removed, which hard_remove makes
    // possible. By path, lstat describes a symbolic link itself, not its target.
    return Result(fi ? fstat(int(fi->fh), st) : lstat(Real(path).c_str(), st));
}
// A folder's listing is read by the path its open gave (the later calls may get none).
inline int OpenDir(const char* path, fuse_file_info* fi)
{
    // The handle carries a pointer to a heap string, owned by the open folder until ReleaseDir
    // deletes it. Nothing is checked here; a folder that cannot be read gives its error in
    // ReadDir.
    fi->fh = uint64_t(reinterpret_cast<uintptr_t>(new std::string(Real(path))));
    return 0;
}
inline int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags)
{
    DIR* dir = opendir(reinterpret_cast<std::string*>(uintptr_t(fi->fh))->c_str());
    if (!dir)
        return -errno;
    // Passing offset 0 to fill hands over the whole listing in one call, which is why the offset
    // argument is ignored.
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
inline int Open(const char* path, fuse_file_info* fi)
{
    const int fd = open(Real(path).c_str(), fi->flags);
    if (fd < 0)
        return -errno;
    // For files the handle is the descriptor itself, unlike the string pointer of OpenDir; Release
    // closes it.
    fi->fh = uint64_t(fd);
    return 0;
}
inline int Create(const char* path, mode_t mode, fuse_file_info* fi)
{
    const int fd = open(Real(path).c_str(), fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}
inline int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    // Reading at an explicit offset leaves the descriptor's own position out of it, so requests
    // may come in any order.
    return int(Result(int(pread(int(fi->fh), buffer, size, offset))));
}
inline int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    return int(Result(int(pwrite(int(fi->fh), buffer, size, offset))));
}
inline int Release(const char*, fuse_file_info* fi)
{
    close(int(fi->fh));
    return 0;
}
inline int Fsync(const char*, int, fuse_file_info* fi)
{
    return Result(fsync(int(fi->fh)));
}
inline int Truncate(const char* path, off_t size, fuse_file_info* fi)
{
    return Result(fi ? ftruncate(int(fi->fh), size) : truncate(Real(path).c_str(), size));
}
inline int Unlink(const char* path)
{
    return Result(unlink(Real(path).c_str()));
}
inline int Rename(const char* from, const char* to, unsigned int flags)
{
    // The flags go through, so a rename that must not replace an existing file keeps that promise
    // in the folder.
    return Result(renameat2(AT_FDCWD, Real(from).c_str(), AT_FDCWD, Real(to).c_str(), flags));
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
    return Result(fi ? futimens(int(fi->fh), times) : utimensat(AT_FDCWD, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}
inline int SetXattr(const char* path, const char* name, const char* value, size_t size, int flags)
{
    return Result(lsetxattr(Real(path).c_str(), name, value, size, flags));
}
inline int GetXattr(const char* path, const char* name, char* value, size_t size)
{
    // A size of 0 asks only for the length needed, and that answer passes through as a count.
    return int(Result(int(lgetxattr(Real(path).c_str(), name, value, size))));
}
inline int ListXattr(const char* path, char* list, size_t size)
{
    return int(Result(int(llistxattr(Real(path).c_str(), list, size))));
}
inline int RemoveXattr(const char* path, const char* name)
{
    return Result(lremovexattr(Real(path).c_str(), name));
}
inline int Flock(const char*, fuse_file_info*, int)
{
    return -ENOLCK; // the point of this file system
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
    // Not passed through Result, whose int would cut large offsets: 3 GiB would come out negative
    // and look like an error.
    const off_t at = lseek(int(fi->fh), offset, whence);
    return at < 0 ? -errno : at;
}

// Serves `mountPoint` from `root` until unmounted (in the child process).
inline int Serve(const std::string& root, const std::string& mountPoint)
{
    Root() = root;
    // Static storage starts zeroed, so operations not set below, such as mkdir, fail as not
    // implemented.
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
    ops.release = Release;
    ops.fsync = Fsync;
    ops.truncate = Truncate;
    ops.unlink = Unlink;
    ops.rename = Rename;
    ops.chmod = Chmod;
    ops.chown = Chown;
    ops.utimens = Utimens;
    ops.setxattr = SetXattr;
    ops.getxattr = GetXattr;
    ops.listxattr = ListXattr;
    ops.removexattr = RemoveXattr;
    // Has to be registered: without a flock handler the kernel would keep the locks itself and
    // they would succeed.
    ops.flock = Flock;
    ops.fallocate = Fallocate;
    ops.statfs = Statfs;
    ops.lseek = Lseek;
    char name[] = "korvane-nolock";
    char* argv[] = {name, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    fuse* f = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!f)
        return 1;
    if (fuse_mount(f, mountPoint.c_str()) != 0) {
        fuse_destroy(f);
        return 1;
    }
    // Blocks here answering requests until the file system is unmounted or fails.
    const int r = fuse_loop(f);
    fuse_unmount(f);
    fuse_destroy(f);
    return r == 0 ? 0 : 1;
}
#endif

// The mount, from the constructor to the destructor.
class NoLockMount
{
  public:
    NoLockMount(const std::filesystem::path& root, const std::filesystem::path& mountPoint) : mountPoint_(mountPoint)
    {
#if KORVANE_TEST_FUSE3
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            return;
        // Taken before the fork; afterwards the child might already have mounted, and the device
        // number would never appear to change.
        struct stat before;
        if (stat(mountPoint.c_str(), &before) != 0)
            return;
        server_ = fork();
        if (server_ < 0)
            return;
        // The child leaves by _exit so that it runs none of the test program's exit handlers and
        // does not flush its copied output buffers.
        if (server_ == 0)
            _exit(Serve(root.string(), mountPoint.string()));
        // Mounted once the mount point is on another device; a server that ends has failed.
        for (int i = 0; i < 2000; ++i) {
            struct stat now;
            if (stat(mountPoint.c_str(), &now) == 0 && now.st_dev != before.st_dev) {
                mounted_ = true;
                return;
            }
            int status = 0;
            if (waitpid(server_, &status, WNOHANG) == server_) {
                // The child is already reaped, so its number may be reused; -1 keeps the
                // destructor from killing a stranger.
                server_ = -1;
                return;
            }
            // 2000 rounds of 5 ms wait about ten seconds. After that mounted_ stays false, but
            // server_ is still set, so the destructor ends the child.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
#else
        (void)root;
#endif
    }
    ~NoLockMount()
    {
        // Detaching works even while files are still open there, where a plain unmount would be
        // refused as busy.
        if (mounted_)
            (void)umount2(mountPoint_.c_str(), MNT_DETACH);
        if (server_ > 0) {
            kill(server_, SIGKILL);
            int status = 0;
            // Reaps the killed child, so that no zombie is left behind.
            waitpid(server_, &status, 0);
        }
    }
    // A copy would unmount and kill the same server a second time.
    NoLockMount(const NoLockMount&) = delete;
    NoLockMount& operator=(const NoLockMount&) = delete;

    bool mounted() const { return mounted_; }

  private:
    std::filesystem::path mountPoint_;
    // Positive only while there is a child to kill and reap.
    pid_t server_ = -1;
    bool mounted_ = false;
};

} // namespace nolockfs
