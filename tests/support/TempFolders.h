// The temporary folders of the test programs. Every test program (tests/support/TempFolders.cpp is
// linked into each) makes, before anything else runs, a private folder below $TMPDIR (or /tmp)
// named after the program, and points TMPDIR into it: the folders of its tests (TempDir,
// QTemporaryDir, mkdtemp under TMPDIR), of the processes it starts and of the programs under test
// all land in it; a program that cannot make it ends at once, with a line on standard error and
// status 2, before any test. The folder is removed with everything in it when the program ends: by
// exit(), or else (_exit, a signal, a timeout's kill) by a watcher process that waits for the
// program and for every process it forked without exec to be gone.
#pragma once

#include <string>

namespace korvane::test
{

// Removes `path` and everything below it, each entry by its name's bytes (names that are not UTF-8
// included), folders made unreadable or unwritable included; it never enters another file system
// mounted inside (that mount point, and so the folders above it, are left). True when nothing is
// left; a missing `path` is nothing left.
bool RemoveTree(const std::string& path);

// This program's private temporary folder.
const std::string& ProgramTempFolder();

// Makes a fresh folder `prefix`-XXXXXX below `base`; empty when it cannot be made.
std::string MakeTempFolder(const std::string& base, const std::string& prefix);

} // namespace korvane::test
