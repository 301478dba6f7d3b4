// A small tmpfs mounted for a test (root with the right to mount only), unmounted again at the end,
// and a filler that takes its free space: the way to meet a full disk for real.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::test {

class SmallDisk
{
  public:
    SmallDisk(const std::filesystem::path& at, size_t bytes) : path_(at)
    {
        std::filesystem::create_directories(at);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = geteuid() == 0 && mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

    // Takes every free block but `leave` bytes with a filler file.
    void Fill(size_t leave)
    {
        const std::filesystem::path filler = path_ / "filler";
        unlink(filler.c_str());
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        static const std::vector<char> block(64 * 1024, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 4096) > 0) {
        }
        struct stat st;
        fstat(fd, &st);
        EXPECT_EQ(ftruncate(fd, st.st_size > off_t(leave) ? st.st_size - off_t(leave) : 0), 0);
        close(fd);
    }

  private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

} // namespace korvane::test
