/*
 * Finds a volume's temporary-items folder through the File Manager, and creates folders and files
 * by name relative to an open directory descriptor. Because the parent stays open, creation and
 * removal act on the same directory even if its path is renamed meanwhile. Writing and copying
 * share one creation routine and differ in the callback that fills the new descriptor. Failures
 * come back as an empty string, which the creating functions refuse as a folder, so calls can be
 * chained and tested at the end.
 */
#include "desktop/TemporaryFiles.h"

#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"
#include "utility/FileRefs.h"
#include "utility/StdioFiles.h"
#include "utility/UniqueNames.h"
#include "utility/plat/Files.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

// Goes from path to FSRef, to volume number, to that volume's temporary folder and back to a path,
// since FSFindTemporaryFolder takes a volume and not a path.
QString PerUserTemporaryFolder(const QString& volumePath, bool create)
{
    const QByteArray base = NativePathBytes(volumePath.isEmpty() ? QDir::tempPath() : volumePath);
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(base.constData()), &ref, nullptr) != noErr)
        return {};
    FSCatalogInfo info{};
    if (FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) != noErr)
        return {};
    int16_t folderVolume = 0;
    int32_t folderID = 0;
    if (FSFindTemporaryFolder(info.volume, create, &folderVolume, &folderID) != noErr)
        return {};
    FSRef folder;
    if (HMakeFSRef(folderVolume, folderID, nullptr, &folder) != noErr)
        return {};
    char path[PATH_MAX];
    if (FSRefMakePath(&folder, reinterpret_cast<uint8_t*>(path), sizeof path) != noErr)
        return {};
    return PathFromNativeBytes(QByteArray(path));
}

namespace
{

// Creates `name` afresh in `folder` and lets `fill` write it; removes it again when that fails.
QString CreateFileInFolder(const QString& folder, const QString& name, const std::function<bool(int)>& fill)
{
    if (folder.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        name == QLatin1String("."))
        return {};
    const QByteArray folderPath = NativePathBytes(folder);
    const QByteArray fileName = NativePathBytes(name);
    const int dirFd = open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return {};
    // The result is not checked: a missing item is fine, and if one cannot be removed, a directory
    // for instance, O_EXCL makes the openat below fail.
    unlinkat(dirFd, fileName.constData(), 0);
    const int fd = openat(dirFd, fileName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        close(dirFd);
        return {};
    }
    const bool filled = fill(fd);
    // A write error may surface as late as close, so its result counts as much as the callback's.
    const bool closed = close(fd) == 0;
    if (!filled || !closed)
        unlinkat(dirFd, fileName.constData(), 0);
    close(dirFd);
    return filled && closed ? folder + QLatin1Char('/') + name : QString();
}

} // namespace

QString MakePrivateSubfolder(const QString& parent, const QString& name)
{
    if (parent.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        name == QLatin1String("."))
        return {};
    const QByteArray parentPath = NativePathBytes(parent);
    const QByteArray folderName = NativePathBytes(name);
    const int dirFd = open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return {};
    // EEXIST is accepted because the open and the owner check below decide whether what stands
    // there will do.
    if (mkdirat(dirFd, folderName.constData(), 0700) != 0 && errno != EEXIST) {
        close(dirFd);
        return {};
    }
    // Never a link, never someone else's folder.
    const int fd = openat(dirFd, folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dirFd);
    if (fd < 0)
        return {};
    struct stat st {
    };
    // Asked of the open descriptor, so the answer is about the folder just opened. An existing
    // 0755 folder differs from 0700 and is narrowed by fchmod, which also restores owner bits the
    // umask took from mkdirat.
    const bool ours =
        fstat(fd, &st) == 0 && st.st_uid == geteuid() && ((st.st_mode & 0777) == 0700 || fchmod(fd, 0700) == 0);
    close(fd);
    return ours ? parent + QLatin1Char('/') + name : QString();
}

QString WriteFileInFolder(const QString& folder, const QString& name, const QByteArray& bytes)
{
    return CreateFileInFolder(
        folder, name, [&](int fd) { return korvane::WriteAll(fd, bytes.constData(), size_t(bytes.size())) == 0; });
}

QString CopyFileIntoFolder(const QString& source, const QString& folder, const QString& name)
{
    // Opened before the target is touched, so a source that cannot be opened leaves an existing
    // file of that name in place.
    const RegularFileOpen opened = OpenRegularFile(source);
    if (opened.outcome != RegularFileOpen::Outcome::kOpened)
        return {};
    // Read as every read is (korvane::ReadAtMost): a read that fails, or ends before the file's
    // size, fails the copy, which is then removed; never a copy cut short.
    const QString copy = CreateFileInFolder(folder, name, [&](int fd) {
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int64_t at = 0;;) {
            const int64_t n = korvane::ReadAtMost(opened.fd, chunk.data(), size_t(chunk.size()), at);
            if (n < 0 || korvane::WriteAll(fd, chunk.constData(), size_t(n)) != 0)
                return false;
            // A short chunk ends the copy: 2.5 MiB arrives as 1, 1 and 0.5 MiB, while a full last
            // chunk leads to one more read.
            if (n < chunk.size())
                return true;
            at += n;
        }
    });
    close(opened.fd);
    return copy;
}
