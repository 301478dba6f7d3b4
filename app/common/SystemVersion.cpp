/*
 * Compares the fixed release 10.4.0 part by part: 10.3.9 passes, 10.4.1 does not.
 */
#include "app/common/SystemVersion.h"

#include <tuple>

bool IsRunningSystemVersionOrLater(int major, int minor, int bugFix)
{
    return std::tie(kRunningSystemVersionMajor, kRunningSystemVersionMinor, kRunningSystemVersionBugFix) >=
           std::tie(major, minor, bugFix);
}
