// Processes on Linux, in the shape of the old Process Manager.
//
// - The processes are those of /proc that belong to this process's effective user and run
//   a program (kernel threads and zombies have none), in PID order.
// - A process serial number carries the PID in its high word and the low 32 bits of the
//   process's start time (clock ticks since boot, from /proc/PID/stat) in its low word, so
//   a serial number never names a later process that reuses the PID. {0, 0} is no process
//   (the start of a walk), {0, 2} the current process; every call that takes a serial
//   number accepts {0, 2} and NULL for the current process.
// - Name: the program file's base name (Mac OS Roman where it maps, else its bytes),
//   clipped to 31 bytes. Type 'APPL'; creator from the table of our own programs'
//   signatures (by name), else '????'. The file manager that owns
//   org.freedesktop.FileManager1 on the session bus stands for the Finder: type 'FNDR',
//   creator 'MACS'.
// - Front process, bringing to the front and hiding: only our own windows can be moved,
//   through a hook that a desktop application fills. The same requests for any other
//   process return errAEEventNotHandled (-1708): the desktop gives no program the right to
//   raise or hide another program's windows.
// - Signals and waits use a pidfd opened by PID and checked against the serial number's
//   start time, so no request reaches a process that took over a PID.
//
// Statuses: procNotFound (-600) for a serial number that names no listed process (and at
// the end of a walk), paramErr (-50) for missing arguments.
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

#include <csignal>
#include <cstdint>
#include <sys/types.h>

struct ProcessSerialNumber {
    uint32_t highLongOfPSN;
    uint32_t lowLongOfPSN;
};
typedef ProcessSerialNumber* ProcessSerialNumberPtr;

enum : uint32_t {
    kNoProcess = 0,
    kSystemProcess = 1,
    kCurrentProcess = 2,
};

// Four-character codes of the process records.
enum : uint32_t {
    kApplicationProcessType = 0x4150504C, // 'APPL'
    kFinderProcessType = 0x464E4452,      // 'FNDR'
    kFinderCreator = 0x4D414353,          // 'MACS'
    kUnknownProcessCreator = 0x3F3F3F3F,  // '????'
};

// The bus name whose owner is the Finder.
#define kFileManagerBusName "org.freedesktop.FileManager1"

// The process information record. processInfoLength is not checked (callers set it to
// the record's size). processName, when not NULL, points at a buffer of at least 32 bytes
// (a Str31); processAppSpec, when not NULL, receives the program file's FSSpec.
struct ProcessInfoRec {
    uint32_t processInfoLength;
    StringPtr processName;
    ProcessSerialNumber processNumber;
    uint32_t processType;
    OSType processSignature;
    uint32_t processMode;                // 0
    Ptr processLocation;                 // NULL
    uint32_t processSize;                // resident memory in bytes (clipped to 32 bits)
    uint32_t processFreeMem;             // 0
    ProcessSerialNumber processLauncher; // the parent when it is listed, else {0, 0}
    uint32_t processLaunchDate;          // TickCount() at the start of the process
    uint32_t processActiveTime;          // 0
    FSSpecPtr processAppSpec;
};
typedef ProcessInfoRec* ProcessInfoRecPtr;

// Ticks (1/60 second) since the system started.
uint32_t TickCount();

// The next process after *psn in PID order ({0, 0}: the first). At the end *psn becomes
// {0, 0} and the result is procNotFound. A serial number whose process is gone still
// continues the walk from its PID.
OSErr GetNextProcess(ProcessSerialNumber* psn);

// Fills the record for the process. Reading the program file's FSSpec can fail on its
// own (fnfErr when the program file was replaced or lies outside our mount namespace);
// the other fields are then filled already.
OSErr GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info);

// The current process's own serial number (never the {0, 2} constant).
OSErr GetCurrentProcess(ProcessSerialNumber* psn);

// Our process when the hook says one of our windows is active; otherwise {0, 0} and noErr
// (the desktop does not say which other program is in front).
OSErr GetFrontProcess(ProcessSerialNumber* psn);

// Whether two serial numbers name the same process ({0, 2} equals our own number).
OSErr SameProcess(const ProcessSerialNumber* psn1, const ProcessSerialNumber* psn2, Boolean* result);

// Our process: the hook's bringToFront (noErr without a hook: we have no windows).
// Another listed process: errAEEventNotHandled. Unknown: procNotFound.
OSErr SetFrontProcess(const ProcessSerialNumber* psn);

// Our process: the hook's setVisible (noErr without a hook). Another listed process:
// errAEEventNotHandled. Unknown: procNotFound.
OSErr ShowHideProcess(const ProcessSerialNumber* psn, Boolean visible);

// The PID of a listed process.
OSStatus GetProcessPID(const ProcessSerialNumber* psn, pid_t* pid);
// The serial number of a listed process by PID.
OSStatus GetProcessForPID(pid_t pid, ProcessSerialNumber* psn);

// Sends a signal to a listed process through a pidfd. procNotFound when the process is
// gone (or was never one of ours).
OSStatus SendSignalToProcess(const ProcessSerialNumber* psn, int signalNumber);

// Waits until the process has ended: noErr at once when it is gone already, errAETimeout
// when milliseconds (negative: no limit) pass first.
OSStatus WaitForProcessExit(const ProcessSerialNumber* psn, int32_t milliseconds);

// Starts a program without a shell (argv[0] is looked up in PATH), with the environment
// of this process, and does not wait for it; the child is reaped when it ends. fnfErr
// when the program does not exist, a positive errno for other failures. psn may be NULL.
OSStatus SpawnProcess(const char* const argv[], ProcessSerialNumber* psn);

// The table of our own programs' signatures, by program file name ("korvane" and
// "Korvane" are 'KRVN', "Larkspin" is 'LKSP'). Setting a name adds or replaces its entry;
// creator 0 removes it.
void SetProcessSignatureForName(const char* name, OSType creator);
// The signature for a program name, or '????'.
OSType GetProcessSignatureForName(const char* name);

// What a desktop application tells this layer about its own windows.
struct ProcessFrontHook {
    bool (*isFront)();                    // one of our windows is the active one
    OSStatus (*bringToFront)();           // activate our windows
    OSStatus (*setVisible)(bool visible); // show or hide all our windows
};
// Installs (or, with NULL, removes) the hook. Set it at start-up.
void SetProcessFrontHook(const ProcessFrontHook* hook);

// Installs `handler` for `signal` (with `flags` as its sa_flags, SA_RESTART unless others are
// given, and an empty mask) unless the signal is ignored now, as `nohup` leaves SIGHUP and a shell
// leaves SIGINT and SIGQUIT for a job it starts with `&`: an ignored signal stays ignored, so that
// the user's choice keeps its meaning. Returns whether the handler was installed; `old`, when
// given, receives the disposition it replaced (or found ignored).
bool HandleSignalUnlessIgnored(int signal, void (*handler)(int), int flags = SA_RESTART,
                               struct sigaction* old = nullptr);
