// The fixture of the tool-window tests: the shell test set-up, the media-file and string
// functions ready, and the progress sheet's delays run on the next pass of the event loop.
#pragma once

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app_shell/ShellTestSupport.h"
#include "engine/StringRules.h"
#include "tags/MediaFile.h"

#include <QTimer>

#include <functional>

namespace korvane::test
{

class ToolWindowShellTest : public ShellTest
{
  protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        MediaFileUtilitiesInitialize();
        CFStringUtilitiesInitialize();
        MediaFileToolSheetWindowController::setDelayScheduler(
            [](int, std::function<void()> work) { QTimer::singleShot(0, std::move(work)); });
    }
    void TearDown() override
    {
        MediaFileToolSheetWindowController::setDelayScheduler({});
        ShellTest::TearDown();
    }
};

} // namespace korvane::test
