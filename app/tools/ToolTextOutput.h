// Text output shared by the catalogue and playlist tools: values made safe to stand on one line of
// a text file, and complete writes to a file descriptor with failures turned into statuses.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <string>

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

// Whether the output name `path` is a symbolic link. Such an output is never written through: it
// is written to a new file beside the link (OpenOutputBesideLink) and renamed over the name at the
// end (ReplaceLinkWithOutput), so that the link is replaced and what it leads to stays as it is.
bool OutputNameIsLink(const QByteArray& path);
// A new hidden file in the folder of `path`, made with O_EXCL and without following a link; the
// descriptor, or -1 with errno set; its path through *temporary.
int OpenOutputBesideLink(const QByteArray& path, QByteArray* temporary);
// Renames the finished `temporary` over `path` (the link itself is replaced); 0 or the status.
OSStatus ReplaceLinkWithOutput(const QByteArray& temporary, const QByteArray& path);
