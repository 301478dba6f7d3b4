#include "tags/FailureCause.h"

#include <deque>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace korvane::tags
{
namespace
{

struct Note {
    FailureKind kind = FailureKind::kNone;
    int64_t limit = 0;
    bool readWhileLocked = false;
};
thread_local Note tNote;
thread_local FailureCauseScope* tScope = nullptr;

struct Kept {
    std::string path;
    FailureCause cause;
};
// The causes kept, newest last; a path has one entry at most.
constexpr size_t kKeptCauses = 256;
std::mutex gKeptMutex;
std::deque<Kept> gKept;

void Keep(const char* path, const FailureCause* cause)
{
    std::lock_guard<std::mutex> lock(gKeptMutex);
    for (auto it = gKept.begin(); it != gKept.end(); ++it)
        if (it->path == path) {
            gKept.erase(it);
            break;
        }
    if (!cause)
        return;
    if (gKept.size() >= kKeptCauses)
        gKept.pop_front();
    gKept.push_back({path, *cause});
}

} // namespace

void NoteFailureCause(FailureKind kind, int64_t limit)
{
    tNote.kind = kind;
    tNote.limit = limit;
}

void NoteReadWhileLocked()
{
    tNote.readWhileLocked = true;
}

FailureCauseScope::Stamp FailureCauseScope::StampOf(const char* path)
{
    Stamp stamp;
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return stamp;
    stamp.valid = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = st.st_mtim.tv_nsec;
    stamp.changed = st.st_ctim.tv_sec;
    stamp.changedNanoseconds = st.st_ctim.tv_nsec;
    return stamp;
}

FailureCauseScope::FailureCauseScope(const char* path, bool watchChange)
    : path_(path), watchChange_(watchChange), outer_(tScope)
{
    if (watchChange_)
        before_ = StampOf(path);
    tScope = this;
    tNote = Note();
}

FailureCauseScope::~FailureCauseScope()
{
    if (!ended_) {
        tScope = outer_;
        tNote = Note();
    }
}

OSStatus FailureCauseScope::end(OSStatus status)
{
    if (ended_)
        return status;
    ended_ = true;
    const Note note = tNote;
    tScope = outer_;
    tNote = Note();
    if (!path_)
        return status;
    if (status == noErr) {
        Keep(path_, nullptr);
        return status;
    }
    FailureCause cause;
    cause.status = status;
    cause.kind = note.kind;
    cause.limit = note.limit;
    cause.changedSinceRead = changedSinceRead_;
    if (watchChange_) {
        const Stamp after = StampOf(path_);
        const bool moved = before_.valid != after.valid || before_.device != after.device ||
                           before_.inode != after.inode || before_.size != after.size ||
                           before_.modified != after.modified ||
                           before_.modifiedNanoseconds != after.modifiedNanoseconds ||
                           before_.changed != after.changed || before_.changedNanoseconds != after.changedNanoseconds;
        cause.changedWhileRead = moved || note.readWhileLocked;
    }
    Keep(path_, &cause);
    return status;
}

FailureCause FailureCauseOf(const char* path)
{
    if (!path)
        return {};
    std::lock_guard<std::mutex> lock(gKeptMutex);
    for (auto it = gKept.rbegin(); it != gKept.rend(); ++it)
        if (it->path == path)
            return it->cause;
    return {};
}

} // namespace korvane::tags
