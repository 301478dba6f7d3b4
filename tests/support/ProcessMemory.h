// The memory of the test's own process, for the tests that bound what a hostile input may
// make a program take.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace korvane::test
{

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine and shadows all of it: the peak says nothing
// about the program's own use there.
constexpr bool kCanMeasurePeakMemory = false;
#else
constexpr bool kCanMeasurePeakMemory = true;
#endif

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
inline long ProcessStatusKiB(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace korvane::test
