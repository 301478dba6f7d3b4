// Helpers shared by the benchmark programs: the file list of a folder, the I/O counters of a
// process, the I/O floor pass, medians and a small results file the summary reads.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace bench
{

// Every regular file below `folder`, sorted by path so runs see the same order.
inline std::vector<std::string> ListFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec))
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The kernel's I/O accounting of a process ("self" or a pid): bytes passed through read and
// write calls, the number of those calls, and bytes that reached or came from the device.
struct IoCounters {
    int64_t rchar = 0, wchar = 0, syscr = 0, syscw = 0, readBytes = 0, writeBytes = 0;

    IoCounters operator-(const IoCounters& o) const
    {
        return {rchar - o.rchar, wchar - o.wchar,         syscr - o.syscr,
                syscw - o.syscw, readBytes - o.readBytes, writeBytes - o.writeBytes};
    }
};

inline IoCounters ReadIo(const std::string& who = "self")
{
    IoCounters io;
    std::string path = "/proc/" + who + "/io";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return io;
    char name[64];
    long long value;
    while (std::fscanf(f, "%63[^:]: %lld\n", name, &value) == 2) {
        if (!std::strcmp(name, "rchar"))
            io.rchar = value;
        else if (!std::strcmp(name, "wchar"))
            io.wchar = value;
        else if (!std::strcmp(name, "syscr"))
            io.syscr = value;
        else if (!std::strcmp(name, "syscw"))
            io.syscw = value;
        else if (!std::strcmp(name, "read_bytes"))
            io.readBytes = value;
        else if (!std::strcmp(name, "write_bytes"))
            io.writeBytes = value;
    }
    std::fclose(f);
    return io;
}

inline double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The floor: open each file, read its first 64 KiB, close it. Returns the files that opened.
inline size_t FloorPass(const std::vector<std::string>& files)
{
    static std::vector<char> buffer(64 * 1024);
    size_t opened = 0;
    for (const std::string& path : files) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ++opened;
        size_t got = 0;
        while (got < buffer.size()) {
            ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        ::close(fd);
    }
    return opened;
}

// `args` as the argument vector of a new process (pointing into `args`, ended by NULL).
inline std::vector<char*> ArgvOf(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Median wall time of `rounds` runs of `pass`.
template <typename Pass> double MedianTime(int rounds, Pass&& pass)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        double start = Now();
        pass();
        times.push_back(Now() - start);
    }
    return Median(times);
}

inline const char* Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// A target line: the summary of `make bench` collects every line that starts with "target".
inline void PrintTarget(const char* what, bool met, const char* detail)
{
    std::printf("target  %-58s %-7s %s\n", what, Verdict(met), detail);
}

} // namespace bench
