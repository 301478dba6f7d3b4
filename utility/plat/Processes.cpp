// Processes from /proc, pidfd-based signals and waits, and the spawn helper.
#include "utility/plat/Processes.h"

#include "utility/StopRequests.h"
#include "utility/plat/DBus.h"
#include "utility/plat/TextEncoding.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Turns /proc entries into process records and serial numbers, and signals, waits for and starts
// programs on that basis. Most calls that take a serial number go through Resolve, which uses
// ReadListed to read /proc afresh, so a process can vanish between two calls. Signals and waits
// add OpenCheckedPidfd, which ties a descriptor to the process that was checked. The state shared
// between calls is the signature table, guarded by a mutex, and the front hook, an atomic pointer
// that has an effect on the front and visibility calls only once it is installed.
extern char** environ;

namespace
{

// What /proc tells about one process.
struct ProcEntry {
    // A default entry has PID 0, which ReadListed refuses, so it cannot be taken for a listed
    // process.
    pid_t pid = 0;
    pid_t ppid = 0;
    uint64_t startTime = 0; // clock ticks since boot
    uint64_t residentPages = 0;
    std::string exePath;
};

// Reads until end of file, because /proc files report no useful size to allocate from. The size
// test comes after each append, so the text can pass 64 KiB by up to one buffer. A file that
// yields no bytes counts as a failure, so callers may rely on non-empty text.
bool ReadWholeSmallFile(const char* path, std::string* out)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[1024];
    out->clear();
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && korvane::AskAgainAfter(errno))
            continue;
        if (n <= 0)
            break;
        out->append(buffer, static_cast<size_t>(n));
        if (out->size() > 64 * 1024)
            break;
    }
    close(fd);
    return !out->empty();
}

// Parent, state, start time and resident size from /proc/PID/stat. The command name in
// parentheses may hold anything, so the fields are counted from its last ')'.
bool ReadStat(pid_t pid, ProcEntry* e, char* state)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::string text;
    if (!ReadWholeSmallFile(path, &text))
        return false;
    // Searching from the end matters when the command name itself holds a parenthesis: "7 (a) b) S
    // 1" must split after the second one, giving "S" and "1" as the first fields.
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    // The index here is the file's field number minus 3, since the PID and the name are skipped:
    // start time is field 22, so fields[19], and resident pages are field 24, so fields[21].
    // Reading stops at 22 entries because nothing later is used.
    std::vector<std::string> fields;
    size_t pos = close + 1;
    while (pos < text.size() && fields.size() < 22) {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        size_t end = text.find(' ', pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            fields.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    // fields[0] is field 3 of the file (state), [1] the parent, [19] the start time,
    // [21] the resident set in pages.
    if (fields.size() < 22)
        return false;
    *state = fields[0].empty() ? '?' : fields[0][0];
    e->pid = pid;
    e->ppid = static_cast<pid_t>(strtol(fields[1].c_str(), nullptr, 10));
    e->startTime = strtoull(fields[19].c_str(), nullptr, 10);
    e->residentPages = strtoull(fields[21].c_str(), nullptr, 10);
    return true;
}

bool ReadExePath(pid_t pid, std::string* out)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(pid));
    // readlink neither terminates the text nor reports truncation. A result that fills the whole
    // buffer may therefore be cut short and is refused below, and the length is passed on
    // explicitly.
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = readlink(path, buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
        return false;
    out->assign(buffer.data(), static_cast<size_t>(n));
    // Linux appends this suffix to the link once the program file has been unlinked, for example
    // when it is replaced during an update. Removing it keeps the base name, and so the signature
    // lookup, the same: "/usr/bin/korvane (deleted)" still gives "korvane".
    static const char kDeleted[] = " (deleted)";
    const size_t kDeletedLength = sizeof kDeleted - 1;
    if (out->size() > kDeletedLength && out->compare(out->size() - kDeletedLength, kDeletedLength, kDeleted) == 0)
        out->resize(out->size() - kDeletedLength);
    return true;
}

// A process we list: one of our user's, alive, running a program.
bool ReadListed(pid_t pid, ProcEntry* e)
{
    // Also covers a parent PID of 0, which GetProcessInformation passes on for a process without a
    // visible parent.
    if (pid <= 0)
        return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
    struct stat st;
    if (stat(path, &st) != 0 || st.st_uid != geteuid())
        return false;
    char state = 0;
    // Z is a zombie, X and x are dead. A zombie still has its /proc directory until its parent
    // reaps it, so without this test an ended child would still look alive, and the polling loop
    // in WaitForProcessExit would go on waiting for it.
    if (!ReadStat(pid, e, &state) || state == 'Z' || state == 'X' || state == 'x')
        return false;
    // Kernel threads have no program link, so they drop out here. On failure the entry may already
    // be partly filled, so its contents count only when the result is true.
    return ReadExePath(pid, &e->exePath);
}

// Keeps only the low 32 bits of the start time. Any comparison with a serial number must cut the
// start time the same way, as Resolve does.
ProcessSerialNumber SerialNumberOf(const ProcEntry& e)
{
    return ProcessSerialNumber{static_cast<uint32_t>(e.pid), static_cast<uint32_t>(e.startTime)};
}

bool IsCurrentConstant(const ProcessSerialNumber* psn)
{
    return !psn || (psn->highLongOfPSN == 0 && psn->lowLongOfPSN == kCurrentProcess);
}

// The listed process a serial number names, checked against its start time.
OSErr Resolve(const ProcessSerialNumber* psn, ProcEntry* e)
{
    if (IsCurrentConstant(psn))
        return ReadListed(getpid(), e) ? static_cast<OSErr>(noErr) : static_cast<OSErr>(procNotFound);
    // A high word of 0 is no PID, so {0, 0} and {0, 1} end here, while {0, 2} was handled above.
    // Values over INT_MAX would not fit pid_t.
    if (psn->highLongOfPSN == 0 || psn->highLongOfPSN > static_cast<uint32_t>(INT_MAX))
        return procNotFound;
    if (!ReadListed(static_cast<pid_t>(psn->highLongOfPSN), e) ||
        static_cast<uint32_t>(e->startTime) != psn->lowLongOfPSN)
        return procNotFound;
    return noErr;
}

// Returns a snapshot in ascending order. GetNextProcess depends on the sorting, since it takes the
// first listed PID above the previous one and readdir promises no order. If /proc cannot be opened
// the list is empty, which ends a walk.
std::vector<pid_t> ListPids()
{
    std::vector<pid_t> pids;
    DIR* dir = opendir("/proc");
    if (!dir)
        return pids;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        char* end = nullptr;
        long value = strtol(name, &end, 10);
        // The whole name must be digits: a name such as "12ab" leaves end on the "a" and is
        // skipped.
        if (*end == '\0' && value > 0 && value <= INT_MAX)
            pids.push_back(static_cast<pid_t>(value));
    }
    closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process name as a Pascal string of at most 31 bytes: Mac OS Roman when the whole
// name maps, else the name's own bytes, never cut inside a UTF-8 sequence.
void MakeProcessName(const std::string& name, unsigned char* out)
{
    std::string bytes;
    bool roman = TextEncodingConvertToString(kTextEncodingUTF8, kTextEncodingMacRoman, name.data(), name.size(), 0,
                                             &bytes) == noErr;
    if (!roman)
        bytes = name;
    size_t length = std::min<size_t>(bytes.size(), 31);
    // Steps back while the first byte left out is a UTF-8 continuation byte. With 30 ASCII bytes
    // and then a three-byte character, length starts at 31, byte 31 is a continuation, and length
    // becomes 30, dropping the character whole. Mac OS Roman has one byte per character and can be
    // cut anywhere.
    if (!roman && length < bytes.size())
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
            --length;
    out[0] = static_cast<unsigned char>(length);
    memcpy(out + 1, bytes.data(), length);
}

std::mutex gSignatureMutex;
// Returns a reference to the one table, so the caller must hold gSignatureMutex for as long as it
// uses the reference or an iterator into it.
std::vector<std::pair<std::string, OSType>>& SignatureTable()
{
    static std::vector<std::pair<std::string, OSType>> table = {
        {"korvane", 0x4B52564E},  // 'KRVN'
        {"Korvane", 0x4B52564E},  // 'KRVN'
        {"Larkspin", 0x4C4B5350}, // 'LKSP'
    };
    return table;
}

// Holds only the address. The hook structure belongs to the caller and must stay valid as long as
// it is installed or a call may still be using it.
std::atomic<const ProcessFrontHook*> gFrontHook{nullptr};

// The PID of the file manager that owns the Finder's bus name, or 0.
pid_t FinderPID()
{
    int32_t pid = 0;
    // A failed lookup gives 0, which cannot equal the PID of a resolved entry, so without a file
    // manager on the bus no process is reported as the Finder.
    if (korvane::DBusGetNameOwnerProcessID(kFileManagerBusName, &pid) != noErr)
        return 0;
    return static_cast<pid_t>(pid);
}

int PidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    // Reports the same errno as a kernel that lacks the call, so callers need one fallback path
    // for both cases.
    errno = ENOSYS;
    return -1;
#endif
}

int PidfdSendSignal(int fd, int signalNumber)
{
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, signalNumber, nullptr, 0));
#else
    (void)fd;
    (void)signalNumber;
    errno = ENOSYS;
    return -1;
#endif
}

// A pidfd for the process the serial number names: opened by PID, then checked against the
// start time, so that it cannot refer to a process that reused the PID. -1 with errno
// ESRCH when the process is gone, or another errno (ENOSYS without pidfds).
int OpenCheckedPidfd(const ProcessSerialNumber* psn, ProcEntry* e)
{
    if (Resolve(psn, e) != noErr) {
        errno = ESRCH;
        return -1;
    }
    // The order of check, open and check again is what makes the descriptor reliable. If the PID
    // was reused after Resolve, the descriptor belongs to the newcomer, and the second reading
    // shows a different start time. When opening fails, e is already filled, and the ENOSYS
    // fallbacks in the callers use its PID and start time.
    int fd = PidfdOpen(e->pid);
    if (fd < 0)
        return -1;
    ProcEntry again;
    if (!ReadListed(e->pid, &again) || again.startTime != e->startTime) {
        close(fd);
        errno = ESRCH;
        return -1;
    }
    return fd;
}

// Serves deadlines only: the monotonic clock does not jump when the wall clock is set.
int64_t MonotonicMilliseconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

uint32_t TickCount()
{
    struct timespec ts;
    // This clock also counts time spent suspended, in line with the start times in /proc. 2.5
    // seconds give 120 + 30 = 150 ticks. The result wraps to 0 after 2^32 ticks, about 828 days.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    uint64_t ticks = static_cast<uint64_t>(ts.tv_sec) * 60 + static_cast<uint64_t>(ts.tv_nsec) * 60 / 1000000000;
    return static_cast<uint32_t>(ticks);
}

OSErr GetNextProcess(ProcessSerialNumber* psn)
{
    if (!psn)
        return paramErr;
    pid_t after = 0;
    // Only the PID part places the walk; the start time is not compared, so the process may have
    // ended meanwhile. With a zero high word, {0, 2} continues after our own PID, {0, 0} starts at
    // the beginning, and other low words are refused.
    if (psn->highLongOfPSN != 0) {
        if (psn->highLongOfPSN > static_cast<uint32_t>(INT_MAX))
            return paramErr;
        after = static_cast<pid_t>(psn->highLongOfPSN);
    } else if (psn->lowLongOfPSN == kCurrentProcess) {
        after = getpid();
    } else if (psn->lowLongOfPSN != kNoProcess) {
        return paramErr;
    }
    for (pid_t pid : ListPids()) {
        if (pid <= after)
            continue;
        ProcEntry e;
        // A process that ended after the PIDs were listed, or that is not one of ours, is passed
        // over rather than ending the walk.
        if (ReadListed(pid, &e)) {
            *psn = SerialNumberOf(e);
            return noErr;
        }
    }
    *psn = ProcessSerialNumber{0, kNoProcess};
    return procNotFound;
}

OSErr GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info)
{
    if (!info)
        return paramErr;
    ProcEntry e;
    OSErr err = Resolve(psn, &e);
    if (err != noErr)
        return err;
    std::string name = BaseName(e.exePath);
    // processName and processAppSpec are inputs as well as outputs: the caller must set each to a
    // buffer or to NULL before the call.
    if (info->processName)
        MakeProcessName(name, info->processName);
    info->processNumber = SerialNumberOf(e);
    if (e.pid == FinderPID()) {
        info->processType = kFinderProcessType;
        info->processSignature = kFinderCreator;
    } else {
        info->processType = kApplicationProcessType;
        info->processSignature = GetProcessSignatureForName(name.c_str());
    }
    info->processMode = 0;
    info->processLocation = nullptr;
    long pageSize = sysconf(_SC_PAGESIZE);
    // Multiplied in 64 bits before clipping: 2560 pages of 4096 bytes give 10485760, while 4 GiB
    // or more is reported as UINT32_MAX instead of wrapping to a small number.
    uint64_t bytes = e.residentPages * static_cast<uint64_t>(pageSize > 0 ? pageSize : 4096);
    info->processSize = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
    info->processFreeMem = 0;
    ProcEntry parent;
    info->processLauncher = ReadListed(e.ppid, &parent) ? SerialNumberOf(parent) : ProcessSerialNumber{0, kNoProcess};
    long clockTicks = sysconf(_SC_CLK_TCK);
    // Converts kernel clock ticks to 1/60 second, multiplying first so that little is lost in the
    // division: 12345 ticks at 100 per second give 740700 / 100 = 7407.
    info->processLaunchDate =
        static_cast<uint32_t>(e.startTime * 60 / static_cast<uint64_t>(clockTicks > 0 ? clockTicks : 100));
    info->processActiveTime = 0;
    // Done last because it can fail on its own, and the rest of the record must be complete by
    // then.
    if (info->processAppSpec) {
        FSRef ref;
        err = FSPathMakeRef(reinterpret_cast<const uint8_t*>(e.exePath.c_str()), &ref, nullptr);
        if (err == noErr)
            err = FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, info->processAppSpec, nullptr);
        return err;
    }
    return noErr;
}

OSErr GetCurrentProcess(ProcessSerialNumber* psn)
{
    if (!psn)
        return paramErr;
    ProcEntry e;
    if (!ReadListed(getpid(), &e))
        return procNotFound;
    *psn = SerialNumberOf(e);
    return noErr;
}

OSErr GetFrontProcess(ProcessSerialNumber* psn)
{
    if (!psn)
        return paramErr;
    const ProcessFrontHook* hook = gFrontHook.load();
    if (hook && hook->isFront && hook->isFront())
        return GetCurrentProcess(psn);
    *psn = ProcessSerialNumber{0, kNoProcess};
    return noErr;
}

OSErr SameProcess(const ProcessSerialNumber* psn1, const ProcessSerialNumber* psn2, Boolean* result)
{
    if (!psn1 || !psn2 || !result)
        return paramErr;
    // Works on copies, so the caller's numbers keep the {0, 2} constant. Two explicit numbers are
    // compared as they stand, without a look at /proc, so numbers of ended processes can still be
    // equal.
    ProcessSerialNumber a = *psn1, b = *psn2;
    if (IsCurrentConstant(&a) || IsCurrentConstant(&b)) {
        ProcessSerialNumber self;
        OSErr err = GetCurrentProcess(&self);
        if (err != noErr)
            return err;
        if (IsCurrentConstant(&a))
            a = self;
        if (IsCurrentConstant(&b))
            b = self;
    }
    *result = a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
    return noErr;
}

OSErr SetFrontProcess(const ProcessSerialNumber* psn)
{
    ProcEntry e;
    OSErr err = Resolve(psn, &e);
    if (err != noErr)
        return err;
    if (e.pid != getpid())
        return errAEEventNotHandled; // no program may raise another program's windows here
    const ProcessFrontHook* hook = gFrontHook.load();
    // Each function in the hook may be NULL independently of the others; a missing one counts as
    // success.
    return hook && hook->bringToFront ? hook->bringToFront() : static_cast<OSStatus>(noErr);
}

OSErr ShowHideProcess(const ProcessSerialNumber* psn, Boolean visible)
{
    ProcEntry e;
    OSErr err = Resolve(psn, &e);
    if (err != noErr)
        return err;
    if (e.pid != getpid())
        return errAEEventNotHandled; // no program may hide another program's windows here
    const ProcessFrontHook* hook = gFrontHook.load();
    return hook && hook->setVisible ? hook->setVisible(visible != 0) : static_cast<OSStatus>(noErr);
}

OSStatus GetProcessPID(const ProcessSerialNumber* psn, pid_t* pid)
{
    if (!pid)
        return paramErr;
    ProcEntry e;
    OSErr err = Resolve(psn, &e);
    if (err != noErr)
        return err;
    *pid = e.pid;
    return noErr;
}

OSStatus GetProcessForPID(pid_t pid, ProcessSerialNumber* psn)
{
    if (!psn)
        return paramErr;
    ProcEntry e;
    if (!ReadListed(pid, &e))
        return procNotFound;
    *psn = SerialNumberOf(e);
    return noErr;
}

OSStatus SendSignalToProcess(const ProcessSerialNumber* psn, int signalNumber)
{
    // Signal 0 is allowed: the kernel then checks existence and permission but delivers nothing.
    if (signalNumber < 0 || signalNumber >= NSIG)
        return paramErr;
    ProcEntry e;
    int fd = OpenCheckedPidfd(psn, &e);
    int result;
    if (fd >= 0) {
        result = PidfdSendSignal(fd, signalNumber);
        // close may overwrite errno, and the switch below still needs the value from the send.
        int saved = errno;
        close(fd);
        errno = saved;
    } else if (errno == ENOSYS) {
        // Kernels without pidfds: the start time was just checked, a small window remains.
        result = kill(e.pid, signalNumber);
    } else {
        result = -1;
    }
    if (result == 0)
        return noErr;
    switch (errno) {
    case ESRCH:
        return procNotFound;
    case EPERM:
    case EACCES:
        return permErr;
    case EINVAL:
        return paramErr;
    default:
        return errno;
    }
}

OSStatus WaitForProcessExit(const ProcessSerialNumber* psn, int32_t milliseconds)
{
    // Fixed before the first look at /proc, so the time spent on lookups counts against the limit.
    // -1 stands for no limit.
    int64_t deadline = milliseconds >= 0 ? MonotonicMilliseconds() + milliseconds : -1;
    ProcEntry e;
    int fd = OpenCheckedPidfd(psn, &e);
    if (fd < 0) {
        if (errno == ESRCH)
            return noErr;
        if (errno != ENOSYS)
            return errno;
        // Without pidfds: look again every 1/6 second.
        for (;;) {
            ProcEntry now;
            if (!ReadListed(e.pid, &now) || now.startTime != e.startTime)
                return noErr;
            int64_t left = deadline < 0 ? 166 : deadline - MonotonicMilliseconds();
            if (left <= 0)
                return errAETimeout;
            // The last pause is shortened to the time left: a 400 ms limit sleeps roughly 166, 166
            // and 68 ms. A signal that cuts the sleep short only causes an earlier look.
            struct timespec pause = {0, static_cast<long>(std::min<int64_t>(left, 166)) * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    OSStatus status = errAETimeout;
    for (;;) {
        int timeout = -1;
        if (deadline >= 0) {
            int64_t left = deadline - MonotonicMilliseconds();
            // The lower bound matters: poll takes a negative timeout as no limit, so a deadline
            // that has just passed must become 0.
            timeout = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
        }
        // A pidfd becomes readable when its process ends, even before the parent has reaped it.
        struct pollfd p = {fd, POLLIN, 0};
        int n = poll(&p, 1, timeout);
        if (n > 0) {
            status = noErr;
            break;
        }
        if (n == 0) {
            status = errAETimeout;
            break;
        }
        // After an interrupting signal the loop goes round and works out the remaining time anew,
        // so repeated signals do not extend the wait.
        if (errno != EINTR) {
            status = errno;
            break;
        }
    }
    close(fd);
    return status;
}

OSStatus SpawnProcess(const char* const argv[], ProcessSerialNumber* psn)
{
    if (!argv || !argv[0] || !*argv[0])
        return paramErr;
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return memFullErr;
    // Blocked and ignored signals are inherited by a started program. The empty mask and the
    // default SIGPIPE action keep our own settings from reaching it; both apply only because the
    // matching flags are set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID; // the program outlives a terminal's interrupt to us
#endif
    posix_spawnattr_setflags(&attr, flags);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    pid_t pid = 0;
    // Returns the error number directly instead of setting errno.
    int err = posix_spawnp(&pid, argv[0], nullptr, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0)
        return err == ENOENT ? static_cast<OSStatus>(fnfErr) : static_cast<OSStatus>(err);
    if (psn) {
        // The child cannot be reaped before the reaper below starts, so its PID is still
        // its own here.
        ProcEntry e;
        char state = 0;
        // Uses ReadStat rather than ReadListed because a short-lived child may already be a
        // zombie, which ReadListed would refuse although its start time can still be read.
        if (ReadStat(pid, &e, &state))
            *psn = ProcessSerialNumber{static_cast<uint32_t>(pid), static_cast<uint32_t>(e.startTime)};
        else
            *psn = ProcessSerialNumber{0, kNoProcess};
    }
    // One detached thread per child blocks in waitpid, so the child does not remain a zombie and
    // the caller does not wait. The PID is captured by value because this function returns first.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return noErr;
}

void SetProcessSignatureForName(const char* name, OSType creator)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> lock(gSignatureMutex);
    auto& table = SignatureTable();
    // Names match exactly, including case, which is why the table starts with both spellings of
    // one program. The lock covers search and change together, since adding or erasing an entry
    // can invalidate iterators.
    auto it = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == name; });
    if (creator == 0) {
        if (it != table.end())
            table.erase(it);
    } else if (it != table.end()) {
        it->second = creator;
    } else {
        table.emplace_back(name, creator);
    }
}

OSType GetProcessSignatureForName(const char* name)
{
    if (!name)
        return kUnknownProcessCreator;
    std::lock_guard<std::mutex> lock(gSignatureMutex);
    for (const auto& entry : SignatureTable())
        if (entry.first == name)
            return entry.second;
    return kUnknownProcessCreator;
}

void SetProcessFrontHook(const ProcessFrontHook* hook)
{
    // Replaces the pointer in one step; a call that loaded the previous hook may still be running
    // its functions afterwards.
    gFrontHook.store(hook);
}

bool HandleSignalUnlessIgnored(int signal, void (*handler)(int), int flags, struct sigaction* old)
{
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) != 0)
        return false;
    // Filled before the ignore test, so the caller gets the disposition even when nothing is
    // installed.
    if (old)
        *old = current;
    // sa_handler is meaningful only without SA_SIGINFO; with it, the handler is in sa_sigaction,
    // which may share the same storage.
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
        return false;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // The handler takes only the signal number, so flags must not contain SA_SIGINFO.
    action.sa_flags = flags;
    return sigaction(signal, &action, nullptr) == 0;
}
