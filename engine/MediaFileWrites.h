// Which files the tag tools write. The tag library reads pictures (by their camera data) and
// movies, but writes neither: its update of such a file writes nothing and answers 0. Every caller
// that reports what it wrote asks here, so that such a file is told as not written, never as
// changed.
#pragma once

#include "tags/MediaFile.h"

// kReadOnlyKindErr when `ref` is open on a file of a kind only read (a picture read by its EXIF
// data, a QuickTime or other movie, or any file under such a name that opened as one); noErr for
// a file of a kind that is written, and without a handle.
OSStatus MediaFileWriteRefusal(MediaFileRef ref);

// MediaFileUpdate of a file of a kind that is written; kReadOnlyKindErr, with nothing asked of the
// tag library, for a file of a kind only read.
OSStatus MediaFileUpdateWritten(MediaFileRef ref, MediaFileUpdateOptions options);
