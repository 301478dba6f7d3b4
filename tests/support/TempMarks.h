// The mark an update's temporary carries, as a process that has since ended left it.
#pragma once

#include <atomic>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tags/FileReplace.h"
#include "tags/FileUpdate.h"

namespace korvane::test
{

// The mark of a process of this boot that has ended (empty where none could be made); its process
// id in *outPid when asked.
inline std::string MarkOfGoneProcess(pid_t* outPid = nullptr)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        const std::string mark = korvane::tags::OwnTempMark();
        (void)!write(fds[1], mark.data(), mark.size());
        _exit(0);
    }
    close(fds[1]);
    std::string mark;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        mark.append(buffer, size_t(n));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    if (outPid)
        *outPid = child;
    return mark;
}

// Counts, while it lives, the listings of a folder for what killed updates left there (the update
// step "temps-look"), on whatever thread the updates run.
class StaleTempLooks
{
  public:
    StaleTempLooks()
    {
        korvane::tags::SetFileUpdateStepHook(
            [](const char* step, void* context) {
                if (std::strcmp(step, "temps-look") == 0)
                    ++*static_cast<std::atomic<int>*>(context);
            },
            &count_);
    }
    ~StaleTempLooks() { korvane::tags::SetFileUpdateStepHook(nullptr, nullptr); }
    StaleTempLooks(const StaleTempLooks&) = delete;
    StaleTempLooks& operator=(const StaleTempLooks&) = delete;
    int count() const { return count_.load(); }

  private:
    std::atomic<int> count_{0};
};

} // namespace korvane::test
