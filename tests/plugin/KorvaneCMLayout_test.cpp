// korvane-cm's dialog lays out its controls without overlap, and none is cut by its parent.
#include "PlugInTestSupport.h"

#include "plugin/KorvaneCMPlugIn.h"
#include "plugin/PlugInBundle.h"
#include "support/LayoutChecks.h"

#include <QPushButton>

using namespace korvane::test;

namespace
{

TEST(KorvaneCMLayout, TheDialogHasNoOverlappingOrCutControls)
{
    // The folder is named before the reset, so that the dialog opened below takes its resources
    // from there; the cleanup at the end keeps the same order.
    setenv("KORVANE_CM_RESOURCES", KORVANE_CM_RESOURCES_DIR, 1);
    PlugInBundleResetForTesting();
    TempDir dir;
    const fs::path file = CopySample("01 First Light.mp3", dir.path());
    QStringList problems;
    CMRun run = RunKorvaneCM({QString::fromStdString(file.string())}, [&](QDialog* d) {
        // The layout is measured while the dialog exists, and Cancel then ends it so that the run
        // returns.
        problems = LayoutProblems(d, QStringLiteral("KorvaneCMDialog"));
        if (auto* cancel = d->findChild<QPushButton*>(QStringLiteral("item%1").arg(kItemCancel)))
            cancel->click();
    });
    unsetenv("KORVANE_CM_RESOURCES");
    PlugInBundleResetForTesting();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

} // namespace
