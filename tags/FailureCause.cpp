#include "tags/FailureCause.h"

#include "utility/StdioFiles.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace korvane::tags
{
namespace
{

struct Note {
    FailureKind kind = FailureKind::kNone;
    int64_t limit = 0;
    int systemError = 0;
    bool readWhileLocked = false;
};
thread_local Note tNote;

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
    tNote.systemError = 0;
}

OSStatus NoteReadFailure(const korvane::ReadResult& read, OSStatus otherwise)
{
    if (!read.failed())
        return otherwise;
    NoteFailureCause(FailureKind::kDiskFailed);
    tNote.systemError = read.error();
    return kReadErr;
}

void NoteWriteFailure(OSStatus cause)
{
    NoteFailureCause(FailureKind::kWriteFailed);
    tNote.systemError = cause;
}

void NoteReadWhileLocked()
{
    tNote.readWhileLocked = true;
}

thread_local FailureCauseScope* tScope = nullptr;

void NoteFileOpened(const char* path, const FileStamp& stamp)
{
    FailureCauseScope* scope = tScope;
    if (scope && scope->path_ && path && !scope->firstOpened_.valid && strcmp(path, scope->path_) == 0)
        scope->firstOpened_ = stamp;
}

FailureCauseScope::FailureCauseScope(const char* path, bool watchChange)
    : path_(path), watchChange_(watchChange), givenUpAtStart_(korvane::CallsGivenUpForStop()), previous_(tScope)
{
    tNote = Note();
    tScope = this;
}

FailureCauseScope::~FailureCauseScope()
{
    tScope = previous_;
    if (!ended_)
        tNote = Note();
}

OSStatus FailureCauseScope::end(OSStatus status)
{
    if (ended_)
        return status;
    ended_ = true;
    const Note note = tNote;
    tNote = Note();
    // A call whose read or write was given up for a stop failed for that stop, whatever its reader
    // made of the bytes it did not get, except where the update had begun to write the file.
    if (status != noErr && status != kPartWrittenErr && status != kWriteUnconfirmedErr &&
        korvane::CallsGivenUpForStop() != givenUpAtStart_) {
        if (path_)
            Keep(path_, nullptr);
        return kCanceledErr;
    }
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
    cause.systemError = note.systemError;
    cause.changedSinceRead = changedSinceRead_;
    if (watchChange_) {
        // Identity, size and dates, as the call's first open found the file and now.
        const bool moved = firstOpened_.valid && !SameStamp(firstOpened_, FileStampOfPath(path_));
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
