/*
 * Finds the first name not taken in a folder: the wanted name itself, else its lowest numbered
 * form. For each folder and wanted name it remembers how far the numbers were found taken, so a
 * later search resumes there instead of at 1. That memory is dropped when the folder's
 * modification time differs from the one last recorded, and lowered when inotify reports a name
 * deleted or moved away. Callers pass a fresh Folder to find, and to changedByUs after their own
 * change, or the next search starts over.
 */
#include "app/tools/FreeNames.h"

#include "engine/NativePaths.h"
#include "utility/StopRequests.h"

#include <QHashFunctions>

#include <cerrno>
#include <cstdio>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

bool FreeNames::folderAtPath(const QString& path, Folder* out)
{
    struct stat st;
    // A symbolic link is not followed: the identity and time are the link's own.
    if (lstat(NativePathBytes(path).constData(), &st) != 0)
        return false;
    *out = Folder{st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    return true;
}

bool FreeNames::folderOfDescriptor(int fd, Folder* out)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    *out = Folder{st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    return true;
}

size_t FreeNames::KeyHash::operator()(const Key& key) const
{
    return qHashMulti(0, static_cast<quint64>(key.folder.device), static_cast<quint64>(key.folder.inode), key.name);
}

size_t FreeNames::FolderHash::operator()(const Folder& folder) const
{
    // The times stay out of the hash, so a folder read again after a change still finds its
    // earlier entries.
    return qHashMulti(0, static_cast<quint64>(folder.device), static_cast<quint64>(folder.inode));
}

FreeNames::~FreeNames()
{
    if (watcher_ >= 0)
        close(watcher_);
}

void FreeNames::forget(const Folder& folder)
{
    std::erase_if(takenUpTo_, [&](const auto& entry) { return entry.first.folder == folder; });
    std::erase_if(takenNames_, [&](const auto& entry) { return entry.first.folder == folder; });
}

void FreeNames::forgetIfChangedElsewhere(const Folder& folder)
{
    const std::pair<int64_t, int64_t> now{folder.modifiedSeconds, folder.modifiedNanoseconds};
    const auto known = known_.find(folder);
    if (known != known_.end() && known->second == now)
        return;
    if (known != known_.end())
        forget(folder);
    known_[folder] = now;
}

void FreeNames::watch(const Folder& folder, int fd)
{
    // -2 means inotify was not started yet, -1 that starting it failed, which is not tried again.
    if (watcher_ == -1 || fd < 0 || watched_.count(folder) || watched_.size() >= kMaxWatchedFolders)
        return;
    if (watcher_ == -2) {
        watcher_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watcher_ < 0) {
            watcher_ = -1;
            return;
        }
    }
    // The folder open at `fd` itself, whatever its path has become.
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // Only names that go away matter here: a name that appears is noticed when find asks `taken`.
    const int wd = inotify_add_watch(watcher_, path, IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR);
    if (wd < 0)
        return;
    const auto earlier = watchedByDescriptor_.find(wd);
    if (earlier != watchedByDescriptor_.end()) {
        // The same folder under another identity (it cannot be): watched as the new one.
        watched_.erase(earlier->second);
    }
    watchedByDescriptor_[wd] = folder;
    watched_[folder] = wd;
}

void FreeNames::takeWatchedChanges()
{
    if (watcher_ < 0)
        return;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(watcher_, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && korvane::AskAgainAfter(errno))
                continue;
            return; // nothing more for now
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            // Advanced before the checks below, since each `continue` must already stand at the
            // next event.
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            // Tested before the lookup, because an overflow event carries the descriptor -1 and
            // belongs to no folder.
            if (event->mask & IN_Q_OVERFLOW) {
                // Changes were lost: nothing found taken in a watched folder holds.
                for (const auto& [folder, wd] : watched_)
                    forget(folder);
                continue;
            }
            const auto found = watchedByDescriptor_.find(event->wd);
            if (found == watchedByDescriptor_.end())
                continue;
            if (event->mask & IN_IGNORED) {
                // The folder is gone (or its file system): no longer watched.
                forget(found->second);
                watched_.erase(found->second);
                // Erased last: the two calls above still read the folder through `found`.
                watchedByDescriptor_.erase(found);
                continue;
            }
            if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) && event->len > 0)
                nameFreed(found->second, PathFromNativeBytes(QByteArray(event->name)));
        }
    }
}

void FreeNames::changedByUs(const Folder& now)
{
    // Recording the new time keeps what is remembered through our own change.
    known_[now] = {now.modifiedSeconds, now.modifiedNanoseconds};
}

QString FreeNames::find(const Folder& folder, const QString& name, const std::function<QString(uint32_t)>& numbered,
                        const std::function<bool(const QString&)>& taken, uint32_t maxNumber)
{
    if (name.isEmpty())
        return {};
    // Needed beside the time check, as changedByUs may have recorded a time that also covers
    // someone else's deletion.
    takeWatchedChanges();
    forgetIfChangedElsewhere(folder);
    ++namesTried_;
    if (!taken(name))
        return name;
    uint32_t& upTo = takenUpTo_[Key{folder, name}];
    // With 1 and 2 taken, upTo becomes 2 and 3 is returned but not recorded; the next search asks
    // about 3 first.
    while (upTo < maxNumber) {
        const uint32_t n = upTo + 1;
        const QString candidate = numbered(n);
        ++namesTried_;
        if (!taken(candidate))
            return candidate;
        upTo = n;
        takenNames_[Key{folder, candidate}] = Numbered{name, n};
    }
    return {};
}

void FreeNames::nameFreed(const Folder& folder, const QString& name)
{
    const auto found = takenNames_.find(Key{folder, name});
    if (found == takenNames_.end())
        return;
    const auto upTo = takenUpTo_.find(Key{folder, found->second.name});
    // With upTo 5, freeing 2 gives 1, so 2 is tried next; freeing 4 afterwards must not raise it
    // to 3. Numbers start at 1, so the subtraction cannot wrap.
    if (upTo != takenUpTo_.end() && upTo->second >= found->second.number)
        upTo->second = found->second.number - 1;
    takenNames_.erase(found);
}
