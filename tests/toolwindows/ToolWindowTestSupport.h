// The fixture of the tool-window tests (one for every window: see FileToolWindowsSupport.h).
#pragma once

#include "toolwindows/FileToolWindowsSupport.h"

namespace korvane::test
{
using ToolWindowTest = FileToolWindowTest;
} // namespace korvane::test
