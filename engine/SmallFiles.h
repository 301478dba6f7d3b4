// Whole small files read in one go for the Qt code (settings and property lists, a folder's
// .directory, a picture): through korvane::ReadAtMost, as every other read of this program, so
// that a read the system failed, or one that met the end before the size the file still has, is a
// failure with the system's error number, never a shorter file taken for the whole one. Only
// regular files are read (a pipe or a device would block a reader or never end), and none larger
// than the limit the caller gives.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The largest picture file read whole: a cover chosen from a file, the picture of an icon, a
// thumbnail, a photo shown.
inline constexpr int64_t kPictureFileReadLimit = 64LL * 1024 * 1024;

// Options of OpenRegularFile and ReadSmallFile.
enum : uint32_t {
    kSmallFileNoFollow = 0x01, // a path that is a symbolic link is not followed (not opened, ELOOP)
};

// An open of the regular file a path names, by its bytes, for reading: without blocking on a pipe
// or a device put at its name, and with a descriptor that is not inherited.
struct RegularFileOpen {
    enum class Outcome { kOpened, kNotOpened, kNotRegularFile };
    Outcome outcome = Outcome::kNotOpened;
    int fd = -1;   // kOpened: the descriptor, which the caller closes
    int error = 0; // kNotOpened: the system's error number (ENOENT or ENOTDIR where nothing is
                   // at the path)
};
RegularFileOpen OpenRegularFile(const QString& path, uint32_t options = 0);

// What a read of a whole file gave.
struct SmallFileRead {
    enum class Outcome {
        kRead,           // `bytes` holds every byte of the file
        kNotOpened,      // `error` says why (ENOENT or ENOTDIR where nothing is at the path)
        kNotRegularFile, // a folder, a pipe, a device: not read
        kTooLarge,       // larger than the caller's limit: not read
        kReadFailed,     // a read failed with `error`, or ended before the file's size (EIO)
    };
    Outcome outcome = Outcome::kNotOpened;
    QByteArray bytes;
    int error = 0;

    bool read() const { return outcome == Outcome::kRead; }
    // Nothing is at the path: no item has its name, or one of its folders is a file.
    bool missing() const;
    // The file is there, but its bytes could not be read: a failed open (not for a missing file)
    // or a failed read. `error` holds the system's number.
    bool failed() const;
};

// The bytes of the regular file at `path`, at most `maxSize` of them (a larger file is refused
// before anything is read; one that grows past it while it is read is refused too).
SmallFileRead ReadSmallFile(const QString& path, int64_t maxSize, uint32_t options = 0);
// The same from an open descriptor (read from byte 0 whatever its position; left open).
SmallFileRead ReadSmallFile(int fd, int64_t maxSize);
