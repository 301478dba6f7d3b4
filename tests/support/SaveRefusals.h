// The ways a save of a file the editor has read is refused for real, each with the string-table key
// of the sentence that must say why: no permission (the save runs as the user nobody), a read-only
// file system (the file's folder bound read-only over itself), an immutable file (chattr +i) and a
// file that is gone. Each is armed after the editor read the file and before its save, and undone
// (the user, the mount, the flag) when the scene ends. Where the machine does not allow one (not
// root, no mounts, a file system without the immutable flag) arming it says why, for a skip.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::test
{

enum class SaveRefusalKind { kNoPermission, kReadOnlyFileSystem, kImmutableFile, kFileGone };

struct SaveRefusalCase {
    SaveRefusalKind kind;
    const char* what;
    const char* causeKey; // the sentence the message must hold
    bool ogg;             // made as an Ogg Vorbis file (else MP3)
    const char* folder;   // the case's own folder (a read-only mount takes the whole folder)

    // The file's name below the test's folder, and its kind's extension.
    std::string fileName() const { return std::string(folder) + (ogg ? "/song.ogg" : "/song.mp3"); }
};

inline const std::vector<SaveRefusalCase>& SaveRefusalCases()
{
    static const std::vector<SaveRefusalCase> cases = {
        {SaveRefusalKind::kNoPermission, "no permission (as nobody)", "kStatusCauseNoPermissionKey", false,
         "no-permission"},
        {SaveRefusalKind::kReadOnlyFileSystem, "read-only file system", "kStatusCauseReadOnlyKey", false, "read-only"},
        {SaveRefusalKind::kImmutableFile, "immutable file", "kStatusCauseFileLockedKey", false, "immutable"},
        {SaveRefusalKind::kFileGone, "Ogg file removed", "kStatusCauseFileGoneKey", true, "gone"},
    };
    return cases;
}

class SaveRefusalScene
{
  public:
    // `root` is the test's own temporary folder, which holds `file`: its folders may be opened to
    // others for the no-permission case.
    SaveRefusalScene(std::filesystem::path root, std::filesystem::path file)
        : root_(std::move(root)), file_(std::move(file))
    {
    }
    ~SaveRefusalScene() { disarm(); }
    SaveRefusalScene(const SaveRefusalScene&) = delete;
    SaveRefusalScene& operator=(const SaveRefusalScene&) = delete;

    // Makes the next save of the file refused; empty, else why this machine cannot.
    std::string arm(SaveRefusalKind kind)
    {
        switch (kind) {
        case SaveRefusalKind::kNoPermission:
            return runAsNobody();
        case SaveRefusalKind::kReadOnlyFileSystem:
            return mountReadOnly();
        case SaveRefusalKind::kImmutableFile:
            return setImmutable(true);
        case SaveRefusalKind::kFileGone:
            return unlink(file_.c_str()) == 0 ? std::string() : std::string("the file could not be removed");
        }
        return "unknown case";
    }

    // Back to root, the folder writable, the flag cleared; the folders' modes as they were.
    void disarm()
    {
        if (nobody_ && seteuid(0) == 0) {
            nobody_ = false;
            if (setegid(savedGroup_) != 0 || setgroups(groups_.size(), groups_.data()) != 0)
                ADD_FAILURE() << "root's group and groups could not be taken back";
        }
        if (mounted_) {
            umount2(file_.parent_path().c_str(), MNT_DETACH);
            mounted_ = false;
        }
        if (immutable_)
            setImmutable(false);
        for (const auto& [folder, mode] : opened_)
            chmod(folder.c_str(), mode);
        opened_.clear();
    }

  private:
    std::string runAsNobody()
    {
        if (geteuid() != 0)
            return "needs root to run the save as the user nobody (and root writes any file)";
        // Nobody must reach the file to be refused its write (not its folder's search): the test's
        // own temporary folders (the file's folders below /tmp or TMPDIR) are opened for the
        // scene, nothing outside them.
        std::error_code error;
        const std::string temporary = std::filesystem::temp_directory_path(error).string();
        for (std::filesystem::path folder = file_.parent_path(); folder != folder.parent_path();
             folder = folder.parent_path()) {
            const std::string text = folder.string();
            const bool ours = text.rfind(root_.string(), 0) == 0 || text.rfind("/tmp/", 0) == 0 ||
                              (!temporary.empty() && temporary != "/" && text.rfind(temporary, 0) == 0);
            struct stat st;
            if (ours && stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
                opened_.emplace_back(folder, st.st_mode & 07777);
                chmod(folder.c_str(), (st.st_mode & 07777) | S_IXOTH | S_IROTH);
            }
        }
        // The user and group nobody, without root's groups (whose bits would apply instead).
        groups_.resize(size_t(std::max(0, getgroups(0, nullptr))));
        if (!groups_.empty() && getgroups(int(groups_.size()), groups_.data()) < 0)
            groups_.clear();
        savedGroup_ = getegid();
        nobody_ = true;
        if (setgroups(0, nullptr) != 0 || setegid(65534) != 0 || seteuid(65534) != 0) {
            const std::string why = std::string("becoming the user nobody: ") + std::strerror(errno);
            disarm();
            return why;
        }
        if (faccessat(AT_FDCWD, file_.c_str(), R_OK, AT_EACCESS) != 0) {
            disarm();
            return "the user nobody cannot reach the test's folder";
        }
        return {};
    }

    std::string mountReadOnly()
    {
        if (geteuid() != 0)
            return "needs root to mount the folder read-only";
        const std::string folder = file_.parent_path().string();
        if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("bind mount: ") + std::strerror(errno);
        mounted_ = true;
        if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            const std::string why = std::string("read-only remount: ") + std::strerror(errno);
            disarm();
            return why;
        }
        return {};
    }

    std::string setImmutable(bool on)
    {
        const int fd = open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return std::string("open: ") + std::strerror(errno);
        int flags = 0;
        std::string why;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            why = std::string("the file system keeps no file flags: ") + std::strerror(errno);
        } else {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
                why = std::string("chattr +i is not allowed here: ") + std::strerror(errno);
            else
                immutable_ = on;
        }
        close(fd);
        return why;
    }

    std::filesystem::path root_;
    std::filesystem::path file_;
    bool nobody_ = false;
    gid_t savedGroup_ = 0;
    std::vector<gid_t> groups_;
    bool mounted_ = false;
    bool immutable_ = false;
    std::vector<std::pair<std::filesystem::path, mode_t>> opened_;
};

} // namespace korvane::test
