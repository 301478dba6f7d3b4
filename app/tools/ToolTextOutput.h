// Text output shared by the catalogue and playlist tools: values made safe to stand on one line of
// a text file, and complete writes to a file descriptor with failures turned into statuses.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

#include "utility/plat/Status.h"

// The text with every CR, LF and TAB turned into one blank, so that a value can neither split a
// line nor shift the columns of a tab-separated line.
std::string LineSafeText(const char* text);
QByteArray LineSafeText(const QByteArray& text);

// Writes all `length` bytes at the descriptor's position, retrying interrupted and short writes.
// 0; dskFulErr when the device is full (ENOSPC, EDQUOT); ioErr for any other failure.
OSStatus WriteAllToDescriptor(int fd, const void* bytes, size_t length);
inline OSStatus WriteAllToDescriptor(int fd, const QByteArray& bytes)
{
    return WriteAllToDescriptor(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The status of a failed file call from errno: dskFulErr for a full device, else ioErr.
OSStatus StatusForWriteErrno(int error);

// Flushes the file to its device (a device that cannot be synchronised, such as a terminal or
// /dev/full, counts as done) and closes it; the first failure's status, else 0. The descriptor is
// closed in every case.
OSStatus SyncAndCloseDescriptor(int fd);

// One text output of a run (a catalogue, a playlist), written to a new hidden file beside its name
// and renamed over the name only once it is complete and flushed: the file at the name is either
// the one that stood there, byte for byte, or the whole new output, which takes the old file's
// owner (where the user may give it) and mode. A file the user may not write is refused (kPathErr),
// untouched. A writable file in a folder the user may not write is written in place, emptied first
// unless added to. A link at the name is replaced, never written through. A device or pipe at the
// name cannot be replaced: it is written in place without blocking, waiting for room in short steps
// that end on the run's stop. The first failed write sticks: later writes return it without
// writing, and the output is then never published (its temporary is removed). Where no file stood
// at the name, the name is taken at the start by an empty file; an output that is discarded or
// cannot be published removes that placeholder again (while it is still the empty file made), so
// that a run that wrote nothing leaves no file behind.
class ToolOutputFile
{
  public:
    ToolOutputFile() = default;
    ToolOutputFile(const ToolOutputFile&) = delete;
    ToolOutputFile& operator=(const ToolOutputFile&) = delete;
    ~ToolOutputFile() { discard(); }

    // Starts the output for `path` (an earlier one not finished is discarded). With `keepContent`
    // the new output begins with the content of the regular file at the name (a run that adds to
    // it). *outFresh tells whether the output begins empty. 0; kPathErr when nothing can be
    // written for the name; else the status of the failed copy.
    OSStatus open(const QByteArray& path, bool keepContent, bool* outFresh);
    bool isOpen() const { return fd_ >= 0; }
    // Whether the output is a pipe, whose writes may wait for room as long as nobody reads it.
    bool isPipe() const { return isPipe_; }

    // Asked while a pipe has no room: true ends the wait and the write with kCanceledErr.
    void setShouldStop(std::function<bool()> shouldStop) { shouldStop_ = std::move(shouldStop); }

    OSStatus write(const void* bytes, size_t length);
    OSStatus write(const QByteArray& bytes) { return write(bytes.constData(), static_cast<size_t>(bytes.size())); }
    // The first failed write's status, else 0.
    OSStatus failure() const { return failure_; }

    // Whether the item with these facts is the output or the file it is to replace.
    bool isOutput(dev_t device, ino_t inode) const;

    // Flushes and closes the output, then renames it over the name: 0, or the status of the failed
    // write, flush or rename, in which case the temporary is removed and the name left as it was.
    OSStatus finish();
    // Closes the output and removes its temporary; the name is left as it was.
    void discard();

  private:
    OSStatus openOutput(const QByteArray& path, bool keepContent, bool* outFresh);
    OSStatus openInPlace(const QByteArray& path, bool keepContent, bool* outFresh);
    // Removes the empty file made at the name when the output began, while it is still that file.
    void removePlaceholder();

    int fd_ = -1;
    bool waitsForRoom_ = false; // a pipe or device, written without blocking
    bool isPipe_ = false;
    std::function<bool()> shouldStop_;
    OSStatus failure_ = noErr;
    QByteArray path_;
    QByteArray temporary_; // empty when written in place
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool haveOld_ = false;
    dev_t oldDevice_ = 0;
    ino_t oldInode_ = 0;
    bool placeholder_ = false; // the file at the name is the empty one made when the output began
    dev_t placeholderDevice_ = 0;
    ino_t placeholderInode_ = 0;
};
