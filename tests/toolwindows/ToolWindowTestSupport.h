// The fixture of the tool-window tests: the shell's test set-up, the media and string tables
// ready, and the progress sheet's delays run at once.
#pragma once

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app_shell/ShellTestSupport.h"
#include "engine/StringRules.h"

#include <QTimer>

namespace korvane::test
{

class ToolWindowTest : public ShellTest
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
