// Finding and controlling running processes: look-ups by file type and creator or by
// name, a process's creator, program file, folder and name, bringing a process (or the
// Finder) to the front, hiding, and waiting for a process to appear or to quit.
//
// The processes, their serial numbers and what may be done to them are those of
// utility/plat/Processes.h: our user's processes in PID order; only our own windows can
// be brought forward or hidden (through the desktop application's hook), the same
// request for another process gives errAEEventNotHandled (-1708).
//
// A NULL serial number means the current process wherever an operation takes one. Time is
// counted in ticks (1/60 second).
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Processes.h"
#include "utility/plat/Status.h"

#include <cstdint>

// Time-out of WaitForTypeCreatorProcess.
enum : int32_t { kWaitForProcessTimeoutErr = -2415 };

// The first process whose type and creator equal the given non-zero ones (with both 0,
// the first process). procNotFound (-600) when none matches. psn may be NULL.
OSStatus FindTypeCreatorProcess(OSType fileType, OSType creator, ProcessSerialNumber* psn);

// The same search as a flag: procNotFound gives false and noErr; other errors are returned.
OSStatus IsTypeCreatorProcessRunning(OSType fileType, OSType creator, Boolean* running);

// The first process whose name equals name (a Pascal string) under EqualString's rules:
// caseSensitive 0 ignores case, diacriticalSensitive 0 ignores diacritical marks (Mac OS
// Roman letters). paramErr for a NULL name or out; procNotFound when none matches.
OSStatus FindNamedProcess(ConstStr255Param name, Boolean caseSensitive, Boolean diacriticalSensitive,
                          ProcessSerialNumber* psn);

OSStatus GetFirstProcess(ProcessSerialNumber* psn);

// The process's signature. creator may be NULL.
OSStatus GetProcessCreator(const ProcessSerialNumber* psn, OSType* creator);
// The FSSpec of the process's program file.
OSStatus GetProcessFile(const ProcessSerialNumber* psn, FSSpec* spec);
// The volume and folder that hold the program file. Each out may be NULL.
OSStatus GetProcessFolder(const ProcessSerialNumber* psn, int16_t* vRefNum, int32_t* dirID);
// The process's name as a Pascal string; name points at a buffer of at least 32 bytes.
OSStatus GetProcessName(const ProcessSerialNumber* psn, StringPtr name);

// True when the process is the front one; false on any failure.
Boolean IsProcessInFront(const ProcessSerialNumber* psn);

// With previous, the current front process is recorded first (its error is returned);
// then the process is brought to the front.
OSStatus SwitchToProcess(const ProcessSerialNumber* psn, ProcessSerialNumber* previous);

// Brings the process of type 'FNDR' and creator 'MACS' to the front: procNotFound when no
// file manager owns the Finder's bus name, errAEEventNotHandled when one does (it is
// another program; the file manager raises its own window when it shows an item).
OSStatus SwitchToFinderProcess();

// Reads the process's name (its error is returned), then hides it: our own process through
// the hook, another process errAEEventNotHandled.
OSStatus HideProcess(const ProcessSerialNumber* psn);

// Hides our windows when they are in front (through the hook). Always noErr: the result
// of the hiding is not reported.
OSStatus HideFrontApplication();

// Waits until the process is gone: noErr (at once when it is gone already), errAETimeout
// (-1712) when ticks (negative: no limit) pass first. Blocks the calling thread.
OSStatus WaitForProcessToQuit(const ProcessSerialNumber* psn, int32_t ticks);

// Searches as FindTypeCreatorProcess every 10 ticks until a process is found (noErr, psn
// set; psn may be NULL) or ticks (negative: no limit) have passed since the call
// (kWaitForProcessTimeoutErr, -2415); with 0 ticks after one search. Other errors of the
// search are returned. Blocks the calling thread.
OSStatus WaitForTypeCreatorProcess(OSType fileType, OSType creator, int32_t ticks, ProcessSerialNumber* psn);

// Sleeps until ticks have passed since the call and returns TickCount() then. No event is
// taken from any queue.
uint32_t YieldToAnyProcess(uint32_t ticks);
