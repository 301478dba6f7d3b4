// The korvane-gui program: its version, the quit signals, the run script without a display, the
// desktop entry and the installation.
#include "ShellTestSupport.h"

#include "app/common/TextArtworkFileFunctions.h"
#include "support/MediaMakers.h"

#include <QFile>
#include <QProcess>

#include <csignal>

using namespace korvane::test;

namespace
{

// The path comes in as a compile definition, so the tests start the program of this build and not
// one that happens to be on PATH.
const QString kGui = QStringLiteral(KORVANE_GUI_PATH);

// Whether the process has its handler for the signal installed (its caught-signals mask).
bool Catches(qint64 pid, int signal)
{
    // There is such a file for a live process on Linux. Once the process is gone the open fails
    // and the answer is false, so a program that dies early makes a caller's wait run out.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // Files under /proc report a size of 0, so the text is read whole and then split, with no
    // trust in the size or an early end of file.
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The mask is hexadecimal after the seven characters of "SigCgt:", and signal n has bit n
        // - 1. With a mask of 4002, SIGINT (2) tests bit 1 and SIGTERM (15) tests bit 14, and both
        // are found set.
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

class ProgramTest : public ShellTest
{
};

TEST_F(ProgramTest, VersionIsPrinted)
{
    // Starting at -1 makes the check fail if no exit status is ever stored.
    int status = -1;
    EXPECT_EQ(RunProgram(kGui, {QStringLiteral("--version")}, &status), QByteArray("Korvane " KORVANE_VERSION "\n"));
    EXPECT_EQ(0, status);
}

TEST_F(ProgramTest, QuitSignalsTakeTheQuitPath)
{
    // Each signal ends the program it is sent to, so each gets a process and a temporary folder of
    // its own.
    for (int signal : {SIGTERM, SIGINT}) {
        // The folder is made here, before the program starts. That it is gone after the exit is
        // the sign that the program cleaned up on its way out.
        const QString temp = CreateTempFilesFolder();
        ASSERT_FALSE(temp.isEmpty());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Qt's offscreen platform opens no real window, so the test needs no display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(kGui, {QStringLiteral(KORVANE_SOURCE_DIR "/samples")});
        ASSERT_TRUE(program.waitForStarted());
        // waitForStarted says no more than that the process runs. A signal sent before the handler
        // is in place would kill the program by the default action, so the test waits for the
        // handler first.
        ASSERT_TRUE(WaitUntil([&] { return Catches(program.processId(), signal); }, 30000));
        ::kill(pid_t(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(30000));
        // QProcess reports death by a signal as CrashExit. NormalExit with code 0 therefore means
        // that the signal was turned into an ordinary exit.
        EXPECT_EQ(QProcess::NormalExit, program.exitStatus()) << signal;
        EXPECT_EQ(0, program.exitCode()) << program.readAllStandardError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(temp)) << signal;
    }
}

// A quit signal that was ignored when the program started (nohup, a script's `&`) stays ignored:
// SIGINT then does nothing, and SIGTERM still takes the quit path.
TEST_F(ProgramTest, AQuitSignalIgnoredAtTheStartStaysIgnored)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    // An ignored signal stays ignored across exec, and exec keeps the process id, so processId()
    // is then the program itself. The extra "sh" fills $0, which leaves the program and the
    // samples folder for "$@".
    program.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("trap '' INT; exec \"$@\""),
                                              QStringLiteral("sh"), kGui, QStringLiteral(KORVANE_SOURCE_DIR "/samples")});
    ASSERT_TRUE(program.waitForStarted());
    // A look at SIGINT alone would also pass while the shell or the early startup is still
    // running. The SIGTERM handler shows that the program has got as far as setting up its
    // signals.
    ASSERT_TRUE(WaitUntil([&] { return Catches(program.processId(), SIGTERM); }, 30000));
    // The mask has to be asked before the signals go out: SIGTERM follows SIGINT at once, and the
    // exit code would be 0 whichever of them ended the program.
    EXPECT_FALSE(Catches(program.processId(), SIGINT));
    ::kill(pid_t(program.processId()), SIGINT);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(QProcess::NormalExit, program.exitStatus());
    EXPECT_EQ(0, program.exitCode()) << program.readAllStandardError().toStdString();
}

TEST_F(ProgramTest, WithoutADisplayMakeRunShowsTheCommandLineDemo)
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables have to go, as either can name a display (X11 or Wayland) and the tests may
    // run inside a desktop session.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral(KORVANE_SOURCE_DIR "/scripts/run-korvane"), {QStringLiteral(KORVANE_BINARY_DIR)});
    // This also waits for the start, and returns false if the script could not be started at all.
    ASSERT_TRUE(script.waitForFinished(60000));
    const QString output = QString::fromUtf8(script.readAllStandardOutput());
    EXPECT_EQ(0, script.exitCode());
    // The notice must be the very first output, while the demo's own text may come anywhere after
    // it.
    EXPECT_TRUE(output.startsWith(QStringLiteral("No display: running the command-line demo instead.\n"))) << output;
    EXPECT_TRUE(output.contains(QStringLiteral("Finding the Rock tracks"))) << output;
}

TEST_F(ProgramTest, TheDesktopEntryIsValid)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/desktop-file-validate")))
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    int status = -1;
    const QByteArray output = RunProgram(QStringLiteral("/usr/bin/desktop-file-validate"),
                                         {QStringLiteral(KORVANE_SOURCE_DIR "/app/resources/korvane-gui.desktop")},
                                         &status);
    EXPECT_EQ(0, status) << output.toStdString();
}

TEST_F(ProgramTest, InstallsProgramsEntryIconAndGuide)
{
    // One program stands for the whole tree here, because cmake --install fails on a target that
    // was never built.
    if (!QFile::exists(QStringLiteral(KORVANE_BINARY_DIR "/plugin/korvane-cm")))
        GTEST_SKIP() << "the whole tree is not built (korvane-cm is missing), so it cannot be installed";
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    int status = -1;
    const QByteArray output =
        RunProgram(QStringLiteral("cmake"),
                   {QStringLiteral("--install"), QStringLiteral(KORVANE_BINARY_DIR), QStringLiteral("--prefix"), prefix.path()},
                   &status);
    // This is an assertion because every check below would fail too, and hide the output that
    // tells why.
    ASSERT_EQ(0, status) << output.toStdString();
    for (const char* file : {"bin/korvane", "bin/korvane-gui", "share/applications/korvane-gui.desktop",
                             "share/icons/hicolor/scalable/apps/korvane.svg", "share/korvane/UserGuide.html"})
        EXPECT_TRUE(QFileInfo::exists(prefix.filePath(QString::fromLatin1(file)))) << file;
    // The installed copy is run as well as looked for, since installing can change a binary's
    // library search path and leave it unable to start.
    EXPECT_EQ(RunProgram(prefix.filePath(QStringLiteral("bin/korvane-gui")), {QStringLiteral("--version")}),
              QByteArray("Korvane " KORVANE_VERSION "\n"));
}

} // namespace
