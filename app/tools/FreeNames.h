// Free names for a tool that asks for many of them in the same folders, by the rule of
// MakeUniqueFilePath: the name itself when free, else the first free of "name#1", "name#2", ...
// Each answer for a name goes on from the numbers an earlier answer found taken (which would
// otherwise all be tried again: n names in one folder cost n * n looks), and a name the tool
// itself gives up is told back, so that the rule's lowest free number is still the one found.
// What was found taken in a folder holds only while nobody else changes it: the tool tells each
// change of its own (`changedByUs`, with the folder as it is after it), and a folder whose
// modification time has moved otherwise is looked at afresh, so that a number another program
// freed meanwhile is found too. A tool whose own changes take long (a copy with its flushes) would
// count another program's change made meanwhile as its own: for a folder it holds open it asks to
// have the folder watched (`watch`), and every name removed from or moved out of a watched folder,
// by anyone, is free again by its name (where the system cannot watch it, the modification time
// alone tells). One run's tool owns one, used from its run's thread only.
#pragma once

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <unordered_map>

class FreeNames
{
  public:
    FreeNames() = default;
    FreeNames(const FreeNames&) = delete;
    FreeNames& operator=(const FreeNames&) = delete;
    ~FreeNames();

    // A folder by its identity, so that a folder renamed during the run stays the same one.
    struct Folder {
        dev_t device = 0;
        ino_t inode = 0;
        // The modification time when it was looked at (not part of its identity).
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;
        bool operator==(const Folder& other) const { return device == other.device && inode == other.inode; }
    };
    // The folder at `path` (its own, not a link's target); false when it cannot be looked at.
    static bool folderAtPath(const QString& path, Folder* out);
    // The open folder `fd`; false when it cannot be looked at.
    static bool folderOfDescriptor(int fd, Folder* out);

    // The free name for `name` in the folder: `name` itself when `taken` says it is free, else
    // `numbered(n)` for the lowest n from 1 that is free; null when none up to `maxNumber` is.
    QString find(const Folder& folder, const QString& name, const std::function<QString(uint32_t)>& numbered,
                 const std::function<bool(const QString&)>& taken, uint32_t maxNumber = UINT32_MAX);
    // The tool moved or renamed the item `name` out of the folder: the name is free again.
    void nameFreed(const Folder& folder, const QString& name);
    // The tool changed the folder itself; `now` is the folder as it is after the change.
    void changedByUs(const Folder& now);
    // Watches the folder open at `fd` (the folder `folder`) for names that leave it, from now on
    // until the object ends; nothing when it is watched already or cannot be.
    void watch(const Folder& folder, int fd);

    // The names looked at so far (each `taken` asked), for measuring the work.
    uint64_t namesTried() const { return namesTried_; }

  private:
    struct Key {
        Folder folder;
        QString name;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    struct Numbered {
        QString name; // the name asked for
        uint32_t number = 0;
    };
    struct FolderHash {
        size_t operator()(const Folder& folder) const;
    };
    // Forgets what was found taken in the folder when it was changed since by someone else.
    void forgetIfChangedElsewhere(const Folder& folder);
    // Forgets what was found taken in the folder.
    void forget(const Folder& folder);
    // Takes the names that left the watched folders since the last look.
    void takeWatchedChanges();
    static constexpr size_t kMaxWatchedFolders = 1024; // a share of the user's inotify watches
    int watcher_ = -2; // the inotify descriptor; -2 before the first watch, -1 when none can be had
    std::unordered_map<int, Folder> watchedByDescriptor_;
    std::unordered_map<Folder, int, FolderHash> watched_;
    // Each folder's modification time after the last change this tool knows of.
    std::unordered_map<Folder, std::pair<int64_t, int64_t>, FolderHash> known_;
    // For each name asked for: the numbers 1 to this were found taken.
    std::unordered_map<Key, uint32_t, KeyHash> takenUpTo_;
    // The numbered names found taken, and what they were found for.
    std::unordered_map<Key, Numbered, KeyHash> takenNames_;
    uint64_t namesTried_ = 0;
};
