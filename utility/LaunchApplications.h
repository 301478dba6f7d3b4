// Handing documents to an application: to a running one as an open-documents event, to
// one that is not running by starting it with that event as its launch parameters, and to
// the application with a given creator code, found among the running processes or else
// among our own installed programs.
//
// The open-documents event: 'aevt'/'odoc' with a new return ID and transaction 0,
// addressed to the target's serial number ('psn '); '----' a list with one alias record
// ('alis') per document in the caller's order; 'prms' ('sign', the extra value) only when
// the extra value is not 0.
//
// How an event reaches another program, and how a program is started with documents, is
// described in utility/plat/AppleEvents.h (AESend, LaunchApplication): a program takes its
// documents as absolute paths on its command line, started without a shell.
//
// Applications by creator: the running process with that creator, else the installed
// program of that creator among our own programs ('KRVN' Korvane, 'LKSP' Larkspin),
// looked for in the application folders (by default the folder of the running program,
// then /usr/local/bin and /usr/bin). Any other creator, or none installed: nsvErr (-35).
#pragma once

#include "utility/plat/AppleEvents.h"
#include "utility/plat/Files.h"
#include "utility/plat/Processes.h"
#include "utility/plat/Status.h"

#include <cstdint>

// The open-documents event for the process. paramErr when psn, documents, count or out is
// missing; on failure nothing is left behind and *event is untouched.
OSErr BuildOpenDocumentEvent(const ProcessSerialNumber* psn, const FSSpec* documents, uint32_t count, OSType extraValue,
                             AppleEvent* event);

// Sends the documents to the running process (no reply, no time-out). paramErr when an
// argument is missing.
OSErr OpenDocumentsWithRunningApplication(const ProcessSerialNumber* psn, const FSSpec* documents, uint32_t count);
OSErr OpenDocumentsWithRunningApplicationCustom(const ProcessSerialNumber* psn, const FSSpec* documents, uint32_t count,
                                                OSType extraValue);

// 'aevt'/'odoc' to our own process with the FSSpec itself as '----' ('fss '), no reply.
OSErr AESendOpenDocumentToSelf(const FSSpec* document);

// Starts the application without documents.
OSErr SimpleLaunchApplication(const FSSpec* application, Boolean bringToFront);

// Sends the documents to the application when it runs (found by its type and creator),
// else starts it with them. paramErr for a missing application, array or count; fnfErr
// for a folder. A program file without Finder information counts as type 'APPL' with the
// creator of its name in the table of our own programs; a program without a known
// creator is never taken for a running one and is started. Bringing a running process to
// the front is asked for when bringToFront is set; the desktop may refuse that, which does
// not make the opening fail.
OSErr SimpleLaunchApplicationWithDocumentsCustom(const FSSpec* application, const FSSpec* documents, uint32_t count,
                                                 Boolean bringToFront, OSType extraValue);
OSErr SimpleLaunchApplicationWithDocuments(const FSSpec* application, const FSSpec* documents, uint32_t count,
                                           Boolean bringToFront);

// Opens the documents in the application with the creator (note: count before the array).
// Running: paramErr without documents, else the event is sent. Not running: each
// installed program of that creator in turn is started with the documents until one
// starts; none: nsvErr (-35).
OSErr OpenApplicationWithDocumentsByCreatorCustom(OSType creator, uint32_t count, const FSSpec* documents,
                                                  Boolean bringToFront, OSType extraValue);
OSErr OpenApplicationWithFilesByCreator(OSType creator, uint32_t count, const FSSpec* documents, Boolean bringToFront);

// The index-th (from 1) installed program with the creator: nsvErr past the last (and for
// a creator none of our programs has).
OSErr GetIndexedApplicationForCreator(OSType creator, uint32_t index, FSSpec* application);

// Replaces the application folders (absolute paths, searched in order); NULL or count 0
// restores the defaults. Not thread-safe: set at start-up (tests point it at a folder of
// their own).
void SetApplicationFolders(const char* const* folders, uint32_t count);
