#include "app/tools/FreeNames.h"

#include "engine/NativePaths.h"

#include <QHashFunctions>

#include <sys/stat.h>

bool FreeNames::folderAtPath(const QString& path, Folder* out)
{
    struct stat st;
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
    return qHashMulti(0, static_cast<quint64>(folder.device), static_cast<quint64>(folder.inode));
}

void FreeNames::forgetIfChangedElsewhere(const Folder& folder)
{
    const std::pair<int64_t, int64_t> now{folder.modifiedSeconds, folder.modifiedNanoseconds};
    const auto known = known_.find(folder);
    if (known != known_.end() && known->second == now)
        return;
    if (known != known_.end()) {
        std::erase_if(takenUpTo_, [&](const auto& entry) { return entry.first.folder == folder; });
        std::erase_if(takenNames_, [&](const auto& entry) { return entry.first.folder == folder; });
    }
    known_[folder] = now;
}

void FreeNames::changedByUs(const Folder& now)
{
    known_[now] = {now.modifiedSeconds, now.modifiedNanoseconds};
}

QString FreeNames::find(const Folder& folder, const QString& name, const std::function<QString(uint32_t)>& numbered,
                        const std::function<bool(const QString&)>& taken, uint32_t maxNumber)
{
    if (name.isEmpty())
        return {};
    forgetIfChangedElsewhere(folder);
    ++namesTried_;
    if (!taken(name))
        return name;
    uint32_t& upTo = takenUpTo_[Key{folder, name}];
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
    if (upTo != takenUpTo_.end() && upTo->second >= found->second.number)
        upTo->second = found->second.number - 1;
    takenNames_.erase(found);
}
