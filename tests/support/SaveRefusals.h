// The ways a save of a file the editor has read is refused for real, each with the string-table key
// of the sentence that must say why: no permission (the save runs as the user nobody), a file that
// cannot be read (the same, the file open to others for writing only), a read-only file system (the
// file's folder bound read-only over itself), an immutable file (chattr +i), a file that is gone,
// a FLAC file cut short after its first metadata block (a damaged file), and a file that may be
// written in a folder that takes no new file, for a change that needs the file written anew (a
// grown tag). Each is armed after the editor read the file and before its save, and undone (the
// user, the modes, the mount, the flag) when the scene ends. Where the machine does not allow one
// (not root, no mounts, a file system without the immutable flag) arming it says why, for a skip.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

enum class SaveRefusalKind {
    kNoPermission,
    kNotReadable,
    kReadOnlyFileSystem,
    kImmutableFile,
    kFileGone,
    kFileCutShort,
    kFolderTakesNoNewFile
};

// The bytes a FLAC file is cut to: its signature and its first block, the STREAMINFO block.
constexpr size_t kFLACCutLength = 4 + 4 + 34;

// The kind of file a case is made as. A FLAC file without padding is written anew by a save (its
// tag no longer fits in place), one with padding in place.
enum class SaveRefusalFormat { kMP3, kMP4, kOgg, kFLAC, kFLACWithoutPadding };

struct SaveRefusalCase {
    SaveRefusalKind kind;
    const char* what;
    const char* causeKey; // the sentence the message must hold
    SaveRefusalFormat format;
    const char* folder; // the case's own folder (a read-only mount takes the whole folder)
    // The sentence where the save opens the file anew instead of through the handle that read it
    // (null: the same): what that open meets, not the change since the read.
    const char* causeKeyOpenedAnew = nullptr;

    bool ogg() const { return format == SaveRefusalFormat::kOgg; }
    bool mp4() const { return format == SaveRefusalFormat::kMP4; }
    bool flac() const { return format == SaveRefusalFormat::kFLAC || format == SaveRefusalFormat::kFLACWithoutPadding; }
    // The file's name below the test's folder, and its kind's extension.
    std::string fileName() const
    {
        return std::string(folder) + (ogg() ? "/song.ogg" : mp4() ? "/song.m4a" : flac() ? "/song.flac" : "/song.mp3");
    }
    // The text an editor types into a field for the case: `usual`, made longer where the case
    // needs the tag to outgrow its room (a file written anew), within the 255 bytes the
    // context-menu editor keeps of a field.
    std::string typed(const std::string& usual) const
    {
        if (kind != SaveRefusalKind::kFolderTakesNoNewFile)
            return usual;
        std::string text = usual;
        while (text.size() < 240)
            text += ", and longer";
        return text;
    }
    // Readies the file the test made for the case before the editor reads it: a FLAC file loses
    // its padding where the case asks (metaflac); a file that the case's save writes as the user
    // nobody is opened to others for reading and writing (a change of its mode after the editor
    // read it would be a change by another program). Empty, else what went wrong.
    std::string ready(const std::filesystem::path& file) const
    {
        if (format == SaveRefusalFormat::kFLACWithoutPadding) {
            const std::string command = "/usr/bin/metaflac --remove --block-type=PADDING --dont-use-padding '" +
                                        file.string() + "' >/dev/null 2>&1";
            if (file.string().find('\'') != std::string::npos || std::system(command.c_str()) != 0)
                return "metaflac could not remove the padding of " + file.string();
        }
        if (kind == SaveRefusalKind::kFolderTakesNoNewFile) {
            std::error_code error;
            std::filesystem::permissions(file,
                                         std::filesystem::perms::others_read | std::filesystem::perms::others_write,
                                         std::filesystem::perm_options::add, error);
            if (error)
                return "the file could not be opened to others: " + error.message();
        }
        return {};
    }
    // What the file holds once the case is armed, from what it held before (a std::string or a
    // QByteArray): the same, or the part a cut leaves.
    template <typename Bytes> Bytes armed(const Bytes& before) const
    {
        return kind == SaveRefusalKind::kFileCutShort ? Bytes(before.data(), kFLACCutLength) : before;
    }
};

inline const std::vector<SaveRefusalCase>& SaveRefusalCases()
{
    static const std::vector<SaveRefusalCase> cases = {
        {SaveRefusalKind::kNoPermission, "no permission (as nobody)", "kStatusCauseNoPermissionKey",
         SaveRefusalFormat::kMP3, "no-permission"},
        {SaveRefusalKind::kReadOnlyFileSystem, "read-only file system", "kStatusCauseReadOnlyKey",
         SaveRefusalFormat::kMP3, "read-only"},
        {SaveRefusalKind::kImmutableFile, "immutable file", "kStatusCauseFileLockedKey", SaveRefusalFormat::kMP3,
         "immutable"},
        {SaveRefusalKind::kFileGone, "Ogg file removed", "kStatusCauseFileGoneKey", SaveRefusalFormat::kOgg, "gone"},
        // libFLAC's statuses for these (4, not writable; 2, error opening) are no system error numbers.
        {SaveRefusalKind::kNoPermission, "FLAC, no permission (as nobody)", "kStatusCauseNoPermissionKey",
         SaveRefusalFormat::kFLAC, "flac-no-permission"},
        {SaveRefusalKind::kNotReadable, "FLAC written anew, cannot be read (as nobody)", "kStatusCauseNoPermissionKey",
         SaveRefusalFormat::kFLACWithoutPadding, "flac-not-readable"},
        // Cut by another program after it was read: the save meets that program's file, which an
        // open anew finds cut short.
        {SaveRefusalKind::kFileCutShort, "FLAC cut after its first metadata block",
         "kStatusCauseChangedByAnotherProgramKey", SaveRefusalFormat::kFLAC, "flac-cut", "kStatusCauseUnreadableKey"},
        // The file may be written, its folder takes no new file, and the grown tag needs one.
        {SaveRefusalKind::kFolderTakesNoNewFile, "MP3 tag grown, folder takes no new file",
         "kStatusCauseFolderRefusedNewFileKey", SaveRefusalFormat::kMP3, "folder-mp3"},
        {SaveRefusalKind::kFolderTakesNoNewFile, "MP4 tag grown, folder takes no new file",
         "kStatusCauseFolderRefusedNewFileKey", SaveRefusalFormat::kMP4, "folder-mp4"},
        {SaveRefusalKind::kFolderTakesNoNewFile, "FLAC without padding, folder takes no new file",
         "kStatusCauseFolderRefusedNewFileKey", SaveRefusalFormat::kFLACWithoutPadding, "folder-flac"},
        {SaveRefusalKind::kFolderTakesNoNewFile, "Ogg, folder takes no new file", "kStatusCauseFolderRefusedNewFileKey",
         SaveRefusalFormat::kOgg, "folder-ogg"},
    };
    return cases;
}

// The sentence of the case's cause as a string table has it (`text` gives a key's text, a QString):
// one that names the file's folder (its %1) names the folder the test made `file` in.
template <typename Text>
auto CauseSentence(const SaveRefusalCase& c, const std::filesystem::path& file, Text text, bool openedAnew = false)
{
    auto sentence = text(openedAnew && c.causeKeyOpenedAnew ? c.causeKeyOpenedAnew : c.causeKey);
    using String = decltype(sentence);
    if (sentence.contains(String::fromLatin1("%1")))
        sentence = sentence.arg(String::fromStdString(std::filesystem::canonical(file.parent_path()).string()));
    return sentence;
}

// The system's text of a number libFLAC uses as a chain status (1 to 15) that `text` holds, or
// empty: a message about a FLAC file that shows one took the chain status for an error number
// ("Interrupted system call" for 4, not writable; "No such file or directory" for 2).
inline std::string ChainStatusReadAsSystemError(const std::string& text)
{
    for (int code = 1; code <= 15; ++code)
        if (const std::string system = std::strerror(code); text.find(system) != std::string::npos)
            return system;
    return {};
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
        case SaveRefusalKind::kNotReadable:
            return openForWritingOnly();
        case SaveRefusalKind::kReadOnlyFileSystem:
            return mountReadOnly();
        case SaveRefusalKind::kImmutableFile:
            return setImmutable(true);
        case SaveRefusalKind::kFileGone:
            return unlink(file_.c_str()) == 0 ? std::string() : std::string("the file could not be removed");
        case SaveRefusalKind::kFileCutShort:
            return truncate(file_.c_str(), off_t(kFLACCutLength)) == 0 ? std::string()
                                                                       : std::string("the file could not be cut");
        case SaveRefusalKind::kFolderTakesNoNewFile:
            return keepNewFilesOut();
        }
        return "unknown case";
    }

    // Back to root, the folder writable, the flag cleared; the file's and folders' modes as they were.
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
        if (fileMode_ != 0) {
            chmod(file_.c_str(), fileMode_);
            fileMode_ = 0;
        }
        for (const auto& [folder, mode] : opened_)
            chmod(folder.c_str(), mode);
        opened_.clear();
    }

  private:
    // `reach` is the access to the file that shows nobody reaches it through its folders.
    std::string runAsNobody(int reach = R_OK)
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
        if (faccessat(AT_FDCWD, file_.c_str(), reach, AT_EACCESS) != 0) {
            disarm();
            return "the user nobody cannot reach the test's folder";
        }
        return {};
    }

    // As nobody, who may write the file but not read it (a change of mode alone leaves the file's
    // size and modification time, by which an editor knows it, as they were).
    std::string openForWritingOnly()
    {
        struct stat st;
        if (geteuid() != 0 || stat(file_.c_str(), &st) != 0)
            return "needs root to run the save as the user nobody (and root reads any file)";
        if (chmod(file_.c_str(), (st.st_mode & 07777 & ~mode_t(S_IRWXO)) | S_IWOTH) != 0)
            return std::string("chmod: ") + std::strerror(errno);
        fileMode_ = st.st_mode & 07777;
        if (std::string why = runAsNobody(W_OK); !why.empty())
            return why;
        if (faccessat(AT_FDCWD, file_.c_str(), W_OK, AT_EACCESS) != 0 ||
            faccessat(AT_FDCWD, file_.c_str(), R_OK, AT_EACCESS) == 0) {
            disarm();
            return "the user nobody is not kept from reading the file alone";
        }
        return {};
    }

    // The file may be read and written, its folder takes no new file: as nobody where the test is
    // root (the file opened to others for reading and writing, best before an editor reads it:
    // SaveRefusalCase::ready; its folder not), else with the folder's write permission taken from
    // everyone (its owner, the test, included).
    std::string keepNewFilesOut()
    {
        const std::filesystem::path folder = file_.parent_path();
        struct stat fileStat, folderStat;
        if (stat(file_.c_str(), &fileStat) != 0 || stat(folder.c_str(), &folderStat) != 0)
            return std::string("stat: ") + std::strerror(errno);
        if (geteuid() == 0) {
            const mode_t open = S_IROTH | S_IWOTH;
            if ((fileStat.st_mode & open) != open) {
                if (chmod(file_.c_str(), (fileStat.st_mode & 07777) | open) != 0)
                    return std::string("chmod: ") + std::strerror(errno);
                fileMode_ = fileStat.st_mode & 07777;
            }
            if (std::string why = runAsNobody(R_OK | W_OK); !why.empty())
                return why;
        } else {
            if (chmod(folder.c_str(), folderStat.st_mode & 07777 & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) != 0)
                return std::string("chmod: ") + std::strerror(errno);
            opened_.emplace_back(folder, folderStat.st_mode & 07777);
        }
        if (faccessat(AT_FDCWD, file_.c_str(), R_OK | W_OK, AT_EACCESS) != 0 ||
            faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0) {
            disarm();
            return "the file's folder could not be closed to new files with the file left writable";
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
    mode_t fileMode_ = 0; // the file's mode before the scene, 0 when left as it was
    std::vector<std::pair<std::filesystem::path, mode_t>> opened_; // folders whose modes the scene changed
};

} // namespace korvane::test
