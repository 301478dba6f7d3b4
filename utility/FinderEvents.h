// Requests to the file manager that stands for the Finder: redraw a folder, open or reveal
// an item, shut down, restart, sleep or quit all applications.
//
// How each request is carried on Linux:
// - Reveal: org.freedesktop.FileManager1.ShowItems with the item's file URL, on the
//   session bus (utility/plat/DBus.h). No session bus, or no file manager that owns (or
//   can be started for) that name: procNotFound (-600).
// - Update item: file managers watch their folders themselves; nothing is sent, noErr.
// - Open: the desktop's opener, "xdg-open PATH" or else "gio open PATH", started without
//   a shell and not waited for. Neither program: procNotFound.
// - Shut down, restart, sleep and quit all: errAEEventNotHandled (-1708). A library call
//   must never end the user's session or stop the machine.
//
// Every call returns the status of the first failing step (the item's folder or path,
// then the request), noErr on success; paramErr for a NULL item.
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

#include <cstdint>

// How long a reveal waits for the file manager's answer.
enum : int32_t { kFinderRevealTimeoutMilliseconds = 10000 };

// Checks that the folder holding the item exists; then nothing (noErr).
OSStatus AEFinderUpdateItem(const FSSpec* item);

// Opens the item with the desktop's opener. fnfErr when the item does not exist.
OSStatus AEFinderOpenFSSpec(const FSSpec* item);
OSStatus AEFinderOpenSelection(const FSSpec* item);

// Shows the item in a file-manager window (selected). fnfErr when the item does not exist.
OSStatus AEFinderRevealSelection(const FSSpec* item);

OSStatus AEFinderShutDown();
OSStatus AEFinderRestart();
OSStatus AEFinderSleep();
OSStatus AEFinderQuitAll();
