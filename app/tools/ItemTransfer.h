// ItemTransfer: copying and moving one item (a file, a symbolic link or a whole folder) to a new
// path without ever replacing or half-writing anything, for the batch tools that place files.
//
// Copy: the item is written under a temporary name in the target folder (created exclusively, no
// link followed), with its data, permission bits, modification time and user.* extended
// attributes; a link is copied as a link, a folder whole. Once complete and flushed it is renamed
// to the target name with a rename that never replaces: an existing name fails with dupFNErr and
// the temporary item is removed. A failed copy leaves nothing behind.
//
// Move: on one volume, one no-replace rename through the file catalogue, so that references to
// the item (the entries of a tool's file list) follow it to its new place and name. Across
// volumes the item is copied as above, flushed, compared byte for byte with the source, put in
// place, and only then is the source deleted. A failure before the delete removes the copy and
// leaves the source as it was; a failure while deleting keeps the whole copy and is reported.
// The delete takes only what was copied and still looks as it did then (the same item, size and
// dates): an item that appeared in a moved folder, or changed, after it was copied stays in the
// source, is named in the event log, and the move ends with kMismatchErr (the copy in place).
//
// A temporary item is named ".korvane-transfer-*.tmp", marked with an extended attribute and
// locked while its transfer runs; a transfer into a folder first removes the marked, unlocked
// temporaries of this user that killed transfers left there, and nothing else. The transfers of
// one tool run share a `Run`, so that each folder is cleared once per run rather than once per
// item (a listing per item made copying n files into one folder cost n * n looks).
//
// No folder is copied or moved into itself (badMovErr). Statuses are 0 or platform codes
// (FSStatusFromErrno for the system's errors).
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include <sys/types.h>

#include "tags/FailureCause.h"
#include "utility/plat/Status.h"

class ItemTransfer
{
  public:
    // The steps at which a transfer can fail, in the order they happen.
    enum Step : int {
        kStepCopyData = 1,     // writing one file's data (also for each file inside a folder)
        kStepSync = 2,         // flushing one written file or folder
        kStepVerify = 3,       // comparing the copy with the source (moves across volumes)
        kStepPublish = 4,      // renaming the complete copy to its target name
        kStepRemoveSource = 5, // deleting the source after a move across volumes
    };
    // The extended attribute that marks a transfer's temporary item.
    static constexpr char kTemporaryAttribute[] = "user.org.korvane.transfer-temp";

    // Called before each step with the path the step acts on; a non-zero errno makes the step
    // fail with that error. Process-wide; for tests. An empty function removes it.
    using FailureHook = std::function<int(Step step, const QString& path)>;
    static void setFailureHook(FailureHook hook);

    // What the transfers of one tool run share: the folders already cleared of stale temporaries
    // (by identity). Owned by the tool, so that a later run clears them again.
    class Run
    {
      public:
        // The names looked at while clearing, for measuring the work.
        uint64_t namesLooked() const;
        // For the transfers: true the first time a folder is asked for; names looked at.
        bool firstVisit(dev_t device, ino_t inode);
        void looked(uint64_t names);

      private:
        mutable std::mutex mutex_;
        std::set<std::pair<dev_t, ino_t>> cleared_;
        uint64_t namesLooked_ = 0;
    };

    // Where a transfer that failed met its failure, for the words that tell it: a read of a file's
    // data from the source (a read the system failed, or one that ended before the file's size), or
    // the making, writing, flushing, closing or putting in place of the copy; with the system's
    // number. Nothing (kNone) for a failure of any other step.
    struct Failure {
        enum Where : uint8_t { kNone, kSourceRead, kCopyWrite };
        Where where = kNone;
        int err = 0;
        // What a tool notes beside its status for the failed item (MediaFileTool's
        // noteFileFailureCause): a source read as the disk's failed read (told by its number), a
        // full disk as such, any other failure of the copy as kCopyNotWrittenErr with the
        // system's number; an empty cause for kNone.
        korvane::tags::FailureCause cause() const;
    };

    // Copies the item at `source` (a link itself, not its target) to the path `target`. Where it
    // fails, *failure (when given) says where.
    static OSStatus copyItem(const QString& source, const QString& target, Run* run = nullptr,
                             Failure* failure = nullptr);
    // Moves the item at `source` to the path `target` (see above).
    static OSStatus moveItem(const QString& source, const QString& target, Run* run = nullptr,
                             Failure* failure = nullptr);
    // The same into a folder held open at `folder` (its path `folderPath` is used for messages
    // and, for a move on one volume, by the catalogue once it is seen to name that same folder),
    // under `name`: no link on the way to the folder is ever followed again.
    static OSStatus copyItemInto(const QString& source, int folder, const QString& folderPath, const QString& name,
                                 Run* run = nullptr, Failure* failure = nullptr);
    static OSStatus moveItemInto(const QString& source, int folder, const QString& folderPath, const QString& name,
                                 Run* run = nullptr, Failure* failure = nullptr);
    // True when both paths lie on one volume (the source itself, the target's folder).
    static bool onSameVolume(const QString& source, const QString& targetFolder);

    // The temporaries of the tools (a transfer's, a text output's, a conversion's) are marked with
    // an extended attribute naming the process that made them and locked while their run works on
    // them; these remove, from the folder open at `folder`, the ones killed runs left: named
    // `prefix`...`suffix`, owned by this user, and whose writer is gone by the rule the tag
    // writers' own temporaries are told by (korvane::tags::TempWriterIsGone, of `attribute`:
    // where the lock cannot tell, a mark of another boot or of an earlier version is kept).
    // Nothing else is touched (an unmarked item may be the user's own). The number of names
    // looked at.
    static uint64_t removeStaleTemporaries(int folder, const char* prefix, const char* suffix, const char* attribute);
    // Marks the item just made and open at `fd` as such a temporary: locked while `fd` stays open
    // where the file system gives the lock through it (korvane::tags::TakeWriterLock, best effort,
    // as an update's temporary is locked), and marked. False when it could not be marked (a file
    // system without extended attributes: it is then never taken for stale).
    static bool markTemporary(int fd, const char* attribute);
};
