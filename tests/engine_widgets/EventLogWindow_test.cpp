/*
 * Follows log entries from the Add functions to the window's text, its counters and the mirror
 * file, and checks the RTF export. The mirror path and the clock are static settings of the
 * controller, so the fixture sets them for each test and clears them afterwards. A window is built
 * on an existing log and shows what is added to it later. The file has its own main because
 * widgets need a QApplication.
 */
#include "engine/widgets/EventLogWindow.h"

#include "support/Fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTextEdit>

#include <cstdlib>

using namespace korvane::test;

namespace {

class EventLogWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        mirror_ = QString::fromStdString((dir_ / "events.log").string());
        EventLogWindowController::setMirrorFilePath(mirror_);
        // A fixed time makes the stamp in the mirror file predictable.
        EventLogWindowController::setClock([] { return time_t(1700000000); });
    }
    void TearDown() override
    {
        EventLogWindowController::setMirrorFilePath(QString());
        EventLogWindowController::setClock(nullptr);
    }
    TempDir dir_;
    QString mirror_;
};

TEST_F(EventLogWindowTest, EntriesShowInTheWindowAndTheMirror)
{
    auto log = EventLogWindowController::eventLogWithName(QStringLiteral("Tool Log"), 6);
    EventLogWindow window(log);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tool Log"));
    EXPECT_TRUE(window.mirrorCheckBox()->isChecked());

    // The percent sign in the path arrives as an argument. It must come through unchanged, so the
    // finished text may not be used as a format again.
    AddErrorLogEntry(log.get(), "[%s] Error (%s) processing: %s", "Tool", "kParamErr", "/music/100% pure.mp3");
    AddStandardLogEntry(log.get(), "plain");
    QString shown = window.textView()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("] [Tool] Error (kParamErr) processing: /music/100% pure.mp3")));
    EXPECT_TRUE(shown.startsWith(QLatin1Char('[')));
    EXPECT_EQ(window.errorCountField()->text(), QStringLiteral("1"));
    EXPECT_EQ(window.warningCountField()->text(), QStringLiteral("0"));

    QFile file(mirror_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("]: [Tool] Error (kParamErr) processing: /music/100% pure.mp3"));
    // The expected stamp is computed with ctime because it depends on the local time zone. ctime
    // ends its text with a newline, which trimmed removes.
    time_t when = 1700000000;
    EXPECT_TRUE(lines[0].startsWith(QByteArray(ctime(&when)).trimmed() + " ["));
}

TEST_F(EventLogWindowTest, ClearThenWarningAndTheMirrorBox)
{
    auto log = EventLogWindowController::eventLogWithName(QStringLiteral("Log"), 0);
    EventLogWindow window(log);
    AddErrorLogEntry(log.get(), "bad");
    AddErrorLogEntry(log.get(), "worse");
    EXPECT_EQ(window.errorCountField()->text(), QStringLiteral("2"));
    // Clearing resets the counters as well as the text: the two errors are gone from both.
    log->buttonClearClicked();
    AddWarningLogEntry(log.get(), "careful");
    EXPECT_EQ(window.warningCountField()->text(), QStringLiteral("1"));
    EXPECT_EQ(window.errorCountField()->text(), QStringLiteral("0"));
    EXPECT_EQ(window.textView()->toPlainText(), QStringLiteral("careful\n"));

    // The log starts with options 0, so the first click sets the mirror bit and the second clears
    // it.
    window.mirrorCheckBox()->click();
    EXPECT_TRUE(log->options() & kEventLogOptionMirrorToFile);
    window.mirrorCheckBox()->click();
    EXPECT_FALSE(log->options() & kEventLogOptionMirrorToFile);

    // With this option a new entry brings a hidden window back.
    log->setOptions(kEventLogOptionBringToFront);
    log->hideLogWindow();
    EXPECT_FALSE(window.isVisible());
    AddStandardLogEntry(log.get(), "wake up");
    EXPECT_TRUE(window.isVisible());
}

TEST(EventLogRTF, PlainTextDocument)
{
    // The carriage return ends a line and becomes \par. Braces and backslashes are escaped, and é
    // and € are written as their decimal codes 233 and 8364, each followed by a question mark for
    // readers without Unicode.
    QByteArray rtf = EventLogRTFDocument(QStringLiteral("a{b}\\c\r\u00e9\u20ac\r"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtf.contains("a\\{b\\}\\\\c\\par\n\\u233?\\u8364?\\par\n"));
    EXPECT_TRUE(rtf.endsWith("}\n"));
    TempDir dir;
    QString path = QString::fromStdString((dir / "log.rtf").string());
    EXPECT_TRUE(EventLogWriteRTF(path, QStringLiteral("x\r")));
    EXPECT_FALSE(EventLogWriteRTF(QString::fromStdString((dir / "missing" / "log.rtf").string()), QStringLiteral("x")));
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when QApplication is constructed, so this has to come first. The
    // offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
