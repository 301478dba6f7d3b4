// Small operations on Apple-event descriptors and events: file references out of
// descriptor lists, CFStrings into events, the addresses of processes, the required
// parameters of a received event, the user's attention, events to our own process, quit
// requests, and an application's global properties through the get-data and set-data
// events.
//
// The descriptors, events and their delivery are those of utility/plat/AppleEvents.h. The
// Finder is addressed by its signature 'MACS'; its events are carried to the desktop's
// file manager by utility/FinderEvents.h (see AEInstallFinderTransport).
//
// File-reference arrays handed back are handles in temporary memory holding consecutive
// 70-byte FSSpecs or 80-byte FSRefs; the caller disposes them. Out-parameters given as
// NULL are not written; descriptors and handles made inside an operation are disposed on
// every path.
#pragma once

#include "utility/plat/AppleEvents.h"
#include "utility/plat/CoreFoundation.h"
#include "utility/plat/Files.h"
#include "utility/plat/Handles.h"
#include "utility/plat/Processes.h"
#include "utility/plat/Status.h"

#include <cstdint>

// Codes of the events and properties used here.
enum : uint32_t {
    kAESaveOption = 0x7361766F,         // 'savo'
    cObject = 0x636F626A,               // 'cobj'
    kFinderSignature = 0x4D414353,      // 'MACS'
    kAEFinderEvents = 0x464E4452,       // 'FNDR'
    kAEUpdate = 0x66757064,             // 'fupd'
    kAEShutDown = 0x73687574,           // 'shut'
    kAERestart = 0x72657374,            // 'rest'
    kAESleep = 0x736C6570,              // 'slep'
    kAEQuitAll = 0x71756961,            // 'quia'
    kAEMiscStandards = 0x6D697363,      // 'misc'
    kAEMakeObjectsVisible = 0x6D766973, // 'mvis'
    cProcess = 0x70726373,              // 'prcs'
    pVisible = 0x70766973,              // 'pvis'
    formName = 0x6E616D65,              // 'name'
};

enum : int32_t { userCanceledErr = -128 };

// ---------------------------------------------------------------------------------------
// Reading descriptors

// The index-th item (from 1) coerced to 'fss '. On failure spec is left as it was.
OSErr AEGetNthFSSpec(const AEDescList* list, int32_t index, FSSpec* spec);
// The index-th item coerced to 'alis' and resolved (no reference point). paramErr for a
// NULL list or out.
OSErr AEGetNthFSRef(const AEDescList* list, int32_t index, FSRef* ref);
// Every item as an FSSpec (FSRef) in a new temporary handle of count × 70 (80) bytes;
// count may be NULL. An empty list gives an empty handle and count 0. On the first failing
// item the handle is disposed and the status returned (*specs and *count untouched).
// paramErr for a NULL list or out; memFullErr when the handle cannot be made.
OSErr AEGetFSSpecArray(const AEDescList* list, Handle* specs, uint32_t* count);
OSErr AEGetFSRefArray(const AEDescList* list, Handle* refs, uint32_t* count);
// A new handle holding the descriptor's data; memFullErr when it cannot be made.
OSErr AEGetDescDataHandle(const AEDesc* desc, Handle* data);
OSErr AEGetDescDataCompat(const AEDesc* desc, void* buffer, Size size);
// The 'from' attribute of a received event as a serial number. psn may be NULL.
OSErr AEGetSenderProcess(const AppleEvent* event, ProcessSerialNumber* psn);
// errAEParamMissed (-1715) when a parameter of the event was not read (and 'optk' does
// not excuse it); 0 when every one was; other errors of the 'miss' look-up are returned.
OSErr AEHasRequiredParameters(const AppleEvent* event);

// ---------------------------------------------------------------------------------------
// Building descriptors

// A new list with one 'fss ' item per FSSpec (count 0: an empty list). On failure the list
// is disposed and *list untouched.
OSErr AEBuildFSSpecListDesc(const FSSpec* specs, uint32_t count, AEDescList* list);
// The string's UTF-16 units as 'utxt' under keyword (an empty string: zero bytes).
// paramErr for a NULL target or string.
OSStatus AEPutCFStringKey(AERecord* target, AEKeyword keyword, CFStringRef string);
// 'psn ' of the current process ({0, 2}).
OSErr AEGetSelfAddress(AEAddressDesc* address);
// 'psn ' of the process. paramErr for a NULL serial number or out.
OSErr AEGetProcessAddressDesc(const ProcessSerialNumber* psn, AEAddressDesc* address);
// 'sign' 'MACS'. Installs the Finder's transport first (AEInstallFinderTransport).
OSErr AEGetFinderAddress(AEAddressDesc* address);

// Lets events addressed to the Finder reach the desktop's file manager (once per process;
// every call here that sends installs it):
//   'FNDR'/'fupd' ('----' a file or folder)  AEFinderUpdateItem
//   'aevt'/'odoc' ('----' a file or a list)  AEFinderOpenFSSpec of each item
//   'misc'/'mvis' ('----' a file or a list)  AEFinderRevealSelection of each item
//   'FNDR'/'shut', 'rest', 'slep', 'quia'    refused (errAEEventNotHandled)
//   'core'/'setd' of 'pvis' of a process by name  shows or hides the named process
//                                            (FindNamedProcess, ShowHideProcess)
//   anything else                            errAEEventNotHandled
void AEInstallFinderTransport();

// ---------------------------------------------------------------------------------------
// Replies in event handlers

OSErr AEReturnEventNotHandled(const AppleEvent* event, AppleEvent* reply, SRefCon refcon); // -1708
OSErr AEReturnUserCanceled(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);    // -128
// The reference value taken as the status.
OSErr AEReturnRefConError(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);

// ---------------------------------------------------------------------------------------
// Sending

// The event to our own process with directObject (may be NULL) as '----'; directObject is
// disposed on every path. reply may be NULL (a local reply is used and disposed). Normal
// priority, default time-out.
OSErr AESendToSelf(AEEventClass eventClass, AEEventID eventID, AEDesc* directObject, AppleEvent* reply,
                   AESendMode sendMode);
// 'aevt'/'quit' with 'savo' ('enum' saveOption), no reply, always interact.
OSErr AESendQuitApplicationToProcess(const ProcessSerialNumber* psn, OSType saveOption);
OSErr AESendQuitApplicationToSelf(OSType saveOption);

// Reads a property of the application at target (NULL: our own process) with a
// 'core'/'getd' event of an object specifier (class 'prop', form 'prop', the property as
// 'type', no container), waiting up to timeout ticks for the reply; the reply's '----'
// coerced to desiredType goes into buffer (at most bufferSize bytes), its whole size into
// actualSize.
OSErr AEGetGlobalProperty(const AEAddressDesc* target, DescType property, DescType desiredType, int32_t timeout,
                          Size bufferSize, void* buffer, Size* actualSize);
OSErr AEGetProcessGlobalProperty(const ProcessSerialNumber* psn, DescType property, DescType desiredType,
                                 int32_t timeout, Size bufferSize, void* buffer, Size* actualSize);
// Sets a property with 'core'/'setd' ('----' the specifier, 'data' the value), no reply.
OSErr AESetGlobalProperty(const AEAddressDesc* target, DescType property, DescType dataType, Size dataSize,
                          const void* data);
OSErr AESetProcessGlobalProperty(const ProcessSerialNumber* psn, DescType property, DescType dataType, Size dataSize,
                                 const void* data);

// ---------------------------------------------------------------------------------------
// User attention

// Posts a notification with the message (a Pascal string) through AEInteractWithUser,
// with the small icon ('ics#') of iconID's low 16 bits from the open resource files (0:
// the application's own icon, FindApplicationIconResourceID); an icon that cannot be
// loaded is left out. idleProc NULL uses StandardAEInteractionIdleProc.
OSErr AENotifyUser(int32_t iconID, Handle sound, ConstStr255Param message, AEIdleUPP idleProc);

// True (stop waiting) for a cancel event; otherwise yields to other threads and returns
// false.
Boolean StandardAEInteractionIdleProc(EventRecord* event, int32_t* sleepTime, RgnHandle* mouseRgn);
