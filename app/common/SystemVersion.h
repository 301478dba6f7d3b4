// The version of the running system as the application's version checks see it. The checks
// were written against numbered releases of the old desktop system; this build counts as release
// 10.4.0 of it, so that every branch meant for 10.3 and later runs.
#pragma once

// The release the application counts as running on.
inline constexpr int kRunningSystemVersionMajor = 10;
inline constexpr int kRunningSystemVersionMinor = 4;
inline constexpr int kRunningSystemVersionBugFix = 0;

// True when the running release is at least major.minor.bugFix (major first, then minor, then
// the bug-fix number).
bool IsRunningSystemVersionOrLater(int major, int minor, int bugFix);
