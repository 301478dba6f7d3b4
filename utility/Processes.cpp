// Process look-ups, the front process, hiding and waiting.
#include "utility/Processes.h"

#include "utility/plat/TextEncoding.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace
{

// Ticks to milliseconds, rounded up so that a wait is never shorter than asked.
int32_t TicksToMilliseconds(int32_t ticks)
{
    // Adding 59 before dividing by 60 rounds up: 1 tick gives 1059 / 60 = 17 ms, and 60 ticks give
    // exactly 1000. The product is formed in 64 bits because ticks * 1000 can exceed 32.
    int64_t ms = (static_cast<int64_t>(ticks) * 1000 + 59) / 60;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

// Sleeps until the CLOCK_BOOTTIME tick count reaches the target.
void SleepUntilTick(uint32_t target)
{
    // nanosleep can return early when a signal arrives, so the time left is worked out again after
    // each sleep.
    for (;;) {
        // Reading the unsigned difference as signed keeps this right when the tick count wraps:
        // target 5 at count 0xFFFFFFFB leaves 10. It holds for spans below 2^31 ticks.
        int32_t left = static_cast<int32_t>(target - TickCount());
        if (left <= 0)
            return;
        // Whole seconds and the remaining ticks are split because nanosleep requires tv_nsec below
        // one second. 90 ticks become 1 s and 30 * 16666666 ns; the slight shortfall from the
        // division is made up by another pass of the loop.
        struct timespec pause = {left / 60, static_cast<long>(left % 60) * (1000000000L / 60)};
        if (pause.tv_sec == 0 && pause.tv_nsec == 0)
            return;
        nanosleep(&pause, nullptr);
    }
}

// A Mac OS Roman character without its diacritical mark.
char16_t StripDiacritical(char16_t c)
{
    // Covers U+00C0 to U+00FF in order. Characters without a plain base letter, such as U+00C6 and
    // U+00DF, map to themselves.
    static const char16_t kLatin1Base[64] = {
        u'A',   u'A', u'A', u'A', u'A', u'A', 0x00C6, u'C',   u'E', u'E', u'E', u'E', u'I', u'I', u'I',   u'I',
        0x00D0, u'N', u'O', u'O', u'O', u'O', u'O',   0x00D7, u'O', u'U', u'U', u'U', u'U', u'Y', 0x00DE, 0x00DF,
        u'a',   u'a', u'a', u'a', u'a', u'a', 0x00E6, u'c',   u'e', u'e', u'e', u'e', u'i', u'i', u'i',   u'i',
        0x00F0, u'n', u'o', u'o', u'o', u'o', u'o',   0x00F7, u'o', u'u', u'u', u'u', u'u', u'y', 0x00FE, u'y',
    };
    if (c >= 0x00C0 && c <= 0x00FF)
        return kLatin1Base[c - 0x00C0];
    // Y with diaeresis lies outside the table's range, although its lower-case form, U+00FF, is
    // inside it.
    if (c == 0x0178)
        return u'Y';
    return c;
}

char16_t UpperCase(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 0x20);
    // In this range the capital is 0x20 below the small letter, except at U+00F7, the division
    // sign, which would turn into the multiplication sign.
    if (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7)
        return static_cast<char16_t>(c - 0x20);
    // The capital of U+00FF is not 0x20 below it, and neither is that of U+0153, so both are
    // mapped one by one.
    if (c == 0x00FF)
        return 0x0178;
    if (c == 0x0153)
        return 0x0152;
    return c;
}

// EqualString: two Mac OS Roman Pascal strings, optionally ignoring case and diacritical
// marks.
bool EqualNames(const unsigned char* a, const unsigned char* b, bool caseSensitive, bool diacriticalSensitive)
{
    // Mac OS Roman uses one byte per character and folding never changes the count, so names of
    // different length cannot match.
    if (a[0] != b[0])
        return false;
    for (unsigned i = 1; i <= a[0]; ++i) {
        if (a[i] == b[i])
            continue;
        // Bytes that differ are compared as Unicode because both folding functions work on Unicode
        // values.
        char16_t x = MacRomanToUnicode(a[i]), y = MacRomanToUnicode(b[i]);
        // With both flags off, a small e with acute, U+00E9, becomes 'e' and then 'E', matching a
        // plain 'E'. With diacritical marks kept and case ignored it becomes U+00C9, matching just
        // the accented capital or small letter.
        if (!diacriticalSensitive) {
            x = StripDiacritical(x);
            y = StripDiacritical(y);
        }
        if (!caseSensitive) {
            x = UpperCase(x);
            y = UpperCase(y);
        }
        if (x != y)
            return false;
    }
    return true;
}

// Shared by the look-ups below. The record carries input as well as output: its length and the two
// pointers must be set before GetProcessInformation is called. Callers pass null for a name or
// file they do not want.
OSStatus ReadInfo(const ProcessSerialNumber* psn, ProcessInfoRec* info, StringPtr name, FSSpec* spec)
{
    *info = ProcessInfoRec();
    info->processInfoLength = sizeof(ProcessInfoRec);
    info->processName = name;
    info->processAppSpec = spec;
    return GetProcessInformation(psn, info);
}

} // namespace

OSStatus FindTypeCreatorProcess(OSType fileType, OSType creator, ProcessSerialNumber* psn)
{
    // kNoProcess is the starting point of the walk; GetNextProcess then advances walk in place.
    // Its procNotFound at the end of the list is returned as the "no match" result.
    ProcessSerialNumber walk = {0, kNoProcess};
    for (;;) {
        OSStatus err = GetNextProcess(&walk);
        if (err != noErr)
            return err;
        ProcessInfoRec info;
        err = ReadInfo(&walk, &info, nullptr, nullptr);
        if (err == procNotFound)
            continue; // ended between the two calls
        if (err != noErr)
            return err;
        // A 0 accepts whatever value the process has, so type 0 with a given creator matches on
        // the creator alone.
        if ((fileType == 0 || info.processType == fileType) && (creator == 0 || info.processSignature == creator)) {
            if (psn)
                *psn = walk;
            return noErr;
        }
    }
}

OSStatus IsTypeCreatorProcessRunning(OSType fileType, OSType creator, Boolean* running)
{
    if (!running)
        return paramErr;
    // The flag is written even when an error is returned, and is false then.
    OSStatus err = FindTypeCreatorProcess(fileType, creator, nullptr);
    *running = err == noErr;
    return err == procNotFound ? static_cast<OSStatus>(noErr) : err;
}

OSStatus FindNamedProcess(ConstStr255Param name, Boolean caseSensitive, Boolean diacriticalSensitive,
                          ProcessSerialNumber* psn)
{
    if (!name || !psn)
        return paramErr;
    ProcessSerialNumber walk = {0, kNoProcess};
    for (;;) {
        OSStatus err = GetNextProcess(&walk);
        if (err != noErr)
            return err;
        // Room for a length byte and 31 characters, zeroed so that it starts as an empty name.
        unsigned char processName[32] = {0};
        ProcessInfoRec info;
        err = ReadInfo(&walk, &info, processName, nullptr);
        if (err == procNotFound)
            continue;
        if (err != noErr)
            return err;
        if (EqualNames(processName, name, caseSensitive != 0, diacriticalSensitive != 0)) {
            *psn = walk;
            return noErr;
        }
    }
}

OSStatus GetFirstProcess(ProcessSerialNumber* psn)
{
    if (!psn)
        return paramErr;
    *psn = ProcessSerialNumber{0, kNoProcess};
    // GetNextProcess works in place on the caller's number, so after an error *psn no longer holds
    // its former value.
    return GetNextProcess(psn);
}

OSStatus GetProcessCreator(const ProcessSerialNumber* psn, OSType* creator)
{
    ProcessInfoRec info;
    OSStatus err = ReadInfo(psn, &info, nullptr, nullptr);
    if (err == noErr && creator)
        *creator = info.processSignature;
    return err;
}

OSStatus GetProcessFile(const ProcessSerialNumber* psn, FSSpec* spec)
{
    if (!spec)
        return paramErr;
    // Read into a local first, so the caller's spec stays unchanged when the look-up fails.
    FSSpec found;
    ProcessInfoRec info;
    OSStatus err = ReadInfo(psn, &info, nullptr, &found);
    if (err == noErr)
        *spec = found;
    return err;
}

OSStatus GetProcessFolder(const ProcessSerialNumber* psn, int16_t* vRefNum, int32_t* dirID)
{
    FSSpec spec;
    OSStatus err = GetProcessFile(psn, &spec);
    if (err != noErr)
        return err;
    if (vRefNum)
        *vRefNum = spec.vRefNum;
    // An FSSpec's parID is the directory that contains the file, so it is already the folder asked
    // for.
    if (dirID)
        *dirID = spec.parID;
    return noErr;
}

OSStatus GetProcessName(const ProcessSerialNumber* psn, StringPtr name)
{
    if (!name)
        return paramErr;
    ProcessInfoRec info;
    return ReadInfo(psn, &info, name, nullptr);
}

Boolean IsProcessInFront(const ProcessSerialNumber* psn)
{
    ProcessSerialNumber front;
    if (GetFrontProcess(&front) != noErr)
        return false;
    // A successful call can still report that no process is in front.
    if (front.highLongOfPSN == 0 && front.lowLongOfPSN == kNoProcess)
        return false;
    ProcessSerialNumber current = {0, kCurrentProcess};
    Boolean same = false;
    // SameProcess is used rather than comparing the two numbers, since kCurrentProcess is a
    // placeholder that differs from the process's real serial number.
    return SameProcess(&front, psn ? psn : &current, &same) == noErr && same;
}

OSStatus SwitchToProcess(const ProcessSerialNumber* psn, ProcessSerialNumber* previous)
{
    // Must come before the switch, after which the former front process could no longer be read.
    // If reading it fails, nothing is switched.
    if (previous) {
        OSStatus err = GetFrontProcess(previous);
        if (err != noErr)
            return err;
    }
    ProcessSerialNumber current = {0, kCurrentProcess};
    return SetFrontProcess(psn ? psn : &current);
}

OSStatus SwitchToFinderProcess()
{
    ProcessSerialNumber finder;
    OSStatus err = FindTypeCreatorProcess(kFinderProcessType, kFinderCreator, &finder);
    if (err != noErr)
        return err;
    return SetFrontProcess(&finder);
}

OSStatus HideProcess(const ProcessSerialNumber* psn)
{
    // The name is not used further; reading it serves to report an error for a process that cannot
    // be looked up before hiding is tried.
    unsigned char name[32];
    OSStatus err = GetProcessName(psn, name);
    if (err != noErr)
        return err;
    ProcessSerialNumber current = {0, kCurrentProcess};
    return ShowHideProcess(psn ? psn : &current, false);
}

OSStatus HideFrontApplication()
{
    ProcessSerialNumber current = {0, kCurrentProcess};
    if (IsProcessInFront(&current))
        ShowHideProcess(&current, false);
    return noErr;
}

OSStatus WaitForProcessToQuit(const ProcessSerialNumber* psn, int32_t ticks)
{
    ProcessInfoRec info;
    // Whatever error the look-up gives counts as gone, not just procNotFound.
    if (ReadInfo(psn, &info, nullptr, nullptr) != noErr)
        return noErr; // gone
    ProcessSerialNumber current = {0, kCurrentProcess};
    // Negative ticks become -1, meaning no limit, and never reach the conversion, whose rounding
    // is meant for non-negative counts.
    return WaitForProcessExit(psn ? psn : &current, ticks < 0 ? -1 : TicksToMilliseconds(ticks));
}

OSStatus WaitForTypeCreatorProcess(OSType fileType, OSType creator, int32_t ticks, ProcessSerialNumber* psn)
{
    // Both the pause and the time-out are measured from this one reading, so time spent searching
    // counts towards the limit.
    const uint32_t start = TickCount();
    for (;;) {
        // Sleep up to 10 ticks, never past the end of the wait.
        uint32_t pause = 10;
        if (ticks >= 0) {
            // Each pass sleeps first and searches afterwards. If searching took no time, 25 ticks
            // would give pauses of 10, 10 and 5. With 0 ticks the pause is 0 and the search runs
            // at once.
            int32_t left = static_cast<int32_t>(start + static_cast<uint32_t>(ticks) - TickCount());
            pause = left <= 0 ? 0 : (left < 10 ? static_cast<uint32_t>(left) : 10);
        }
        if (pause > 0)
            SleepUntilTick(TickCount() + pause);
        ProcessSerialNumber found;
        OSStatus err = FindTypeCreatorProcess(fileType, creator, &found);
        if (err == noErr) {
            if (psn)
                *psn = found;
            return noErr;
        }
        // procNotFound alone keeps the wait going.
        if (err != procNotFound)
            return err;
        // Tested after the search, so there is a last look once the time is up. The unsigned
        // difference stays correct when the tick count wraps.
        if (ticks >= 0 && static_cast<uint32_t>(TickCount() - start) >= static_cast<uint32_t>(ticks))
            return kWaitForProcessTimeoutErr;
    }
}

uint32_t YieldToAnyProcess(uint32_t ticks)
{
    // The sum may wrap past the largest tick count; SleepUntilTick compares by difference and
    // copes with that.
    SleepUntilTick(TickCount() + ticks);
    return TickCount();
}
