// Under a private X server: display control through RandR, and the real program's global hot key
// toggling its window (larkspin with the xcb platform, the key pressed with xdotool, the window's
// opacity property watched).
#include "desktop/DKDisplay.h"
#include "engine/UserDefaults.h"
#include "support/FakeMprisPlayer.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvane::test;

namespace
{

// An X server of our own on a display number it picks; stopped with the object.
class PrivateXServer
{
  public:
    // A failed step leaves pid_ at -1 or number_ empty. Either one makes ok() false, so the tests
    // skip on a machine without a usable Xvfb instead of failing.
    PrivateXServer()
    {
        int fds[2];
        // Both pipe ends are close-on-exec, so the server inherits only the copy that the spawn
        // actions put at descriptor 3, the number passed to -displayfd.
        if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Clients reach it through its abstract socket alone: a socket in /tmp/.X11-unix would leave
        // that folder behind.
        const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-nolisten", "unix",
                              "-screen", "0", "800x600x24", nullptr};
        // posix_spawn returns its error number and does not set errno. The file actions are needed
        // only for this call and are destroyed whether or not it worked.
        int err = posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its write end. While it held one, the read loop below would
        // never see end of file if the server died before writing its number.
        close(fds[1]);
        if (err != 0) {
            // After a failed spawn the value of pid_ can't be relied on, and the destructor would
            // signal whatever process it named.
            pid_ = -1;
            close(fds[0]);
            return;
        }
        // Xvfb writes its display number and a newline once it accepts clients, so this loop also
        // waits for the server to be ready. "7" and a newline give number_ "7" and display() ":7";
        // a server that exits early gives end of file and an empty number_.
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number_ += c;
        close(fds[0]);
    }
    ~PrivateXServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting reaps the child, so no zombie stays behind and the server is gone when the
            // object is.
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return pid_ > 0 && !number_.empty(); }
    QString display() const { return QStringLiteral(":") + QString::fromStdString(number_); }

  private:
    pid_t pid_ = -1;
    std::string number_;
};

TEST(LarkspinUnderXvfb, TheHotKeyTogglesTheWindow)
{
    if (access("/usr/bin/xdotool", X_OK) != 0 || access("/usr/bin/xprop", X_OK) != 0)
        GTEST_SKIP() << "xdotool and xprop are needed to press the key and read the window";
    // Declared before the bus and the process, so it is destroyed after both and its clients never
    // outlive it.
    PrivateXServer x;
    if (!x.ok())
        GTEST_SKIP() << "Xvfb is not available";
    PrivateSessionBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "dbus-run-session is not available";

    // Settings of a second launch: Super+Escape, the window kept visible.
    const QString config = PrivateRoot() + QStringLiteral("/larkspin-config");
    QDir().mkpath(config + QStringLiteral("/Korvane"));
    auto defaults = UserDefaults::userDefaultsWithFile(config + QStringLiteral("/Korvane/Larkspin.plist"));
    defaults->setInteger(0, QStringLiteral("kWindowShowStyle"));
    defaults->setDouble(8.0, QStringLiteral("kSecondsToShowWindow"));
    defaults->setInteger(53, QStringLiteral("kShowWindowKeyCode"));
    defaults->setInteger(8, QStringLiteral("kShowWindowKeyModifierKeyCode1"));
    defaults->setInteger(0, QStringLiteral("kShowWindowKeyModifierKeyCode2"));
    defaults->setBool(true, QStringLiteral("kDontCheckForUpdatesKey"));
    // larkspin is another process and sees only the file, so the settings must be on disk before
    // it starts. XDG_CONFIG_HOME below points it at the same folder.
    ASSERT_EQ(0, defaults->synchronize());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    // With this gone, nothing started from env finds the Wayland session of the machine running
    // the tests.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess larkspin;
    larkspin.setProcessEnvironment(env);
    larkspin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    larkspin.start(QStringLiteral(KORVANE_LARKSPIN_PATH), {});
    ASSERT_TRUE(larkspin.waitForStarted());

    // Each call starts a fresh process and waits at most five seconds. A program that fails or
    // hangs yields whatever it printed, perhaps nothing, so the callers poll and compare text
    // instead of checking an exit code.
    auto run = [&](const QString& program, const QStringList& arguments) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    QString window;
    // An expectation, not an assertion: a return here would skip the orderly stop of larkspin at
    // the end. Only the first line is kept, because the search prints one window id per line.
    EXPECT_TRUE(WaitUntil([&] {
        window = run(QStringLiteral("/usr/bin/xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QStringLiteral("^Larkspin$")})
                     .section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty();
    }));
    auto opacity = [&] {
        return run(QStringLiteral("/usr/bin/xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_OPACITY")});
    };
    if (!window.isEmpty()) {
        run(QStringLiteral("/usr/bin/xdotool"), {QStringLiteral("key"), QStringLiteral("super+Escape")});
        // The property is a 32-bit number in which 0 is fully transparent and 4294967295 (all bits
        // set) fully opaque. Waiting for 0 before the second press keeps the two toggles from
        // running into each other.
        EXPECT_TRUE(WaitUntil([&] { return opacity().endsWith(QStringLiteral("= 0")); })) << opacity().toStdString();
        run(QStringLiteral("/usr/bin/xdotool"), {QStringLiteral("key"), QStringLiteral("super+Escape")});
        EXPECT_TRUE(WaitUntil([&] { return opacity().endsWith(QStringLiteral("= 4294967295")); }))
            << opacity().toStdString();
    }
    larkspin.terminate();
    larkspin.waitForFinished(5000);
}

TEST(DisplayUnderXvfb, DisplaysModesAndGammaComeFromRandR)
{
    PrivateXServer x;
    if (!x.ok())
        GTEST_SKIP() << "Xvfb is not available";
    ScopedEnv display("DISPLAY", x.display().toStdString());
    // The backend is asked for only after DISPLAY names the private server, so the modes and gamma
    // changed below are not those of the real screen.
    DKDisplay::setBackend(DisplayBackendForSystem());
    auto displays = DKDisplay::displays();
    ASSERT_EQ(1u, displays.size());
    auto main = DKDisplay::mainDisplay();
    EXPECT_EQ(displays[0]->displayID(), main->displayID());
    // Size and depth are those given to Xvfb with -screen, 800x600x24.
    EXPECT_EQ(QRectF(0, 0, 800, 600), main->frame());
    EXPECT_EQ(24, main->colors());
    EXPECT_TRUE(main->hasResolutionWidth(800, 600, 24));
    main->capture();
    EXPECT_TRUE(main->isCaptured());
    main->uncapture();
    EXPECT_FALSE(main->isCaptured());
    try {
        _DKGammaTable before = main->gamma();
        main->fadeToBlackInSeconds(0.05f);
        EXPECT_FLOAT_EQ(0.0f, main->gamma().red[255]);
        main->fadeInInSeconds(0.05f);
        // RandR ramps hold 16-bit values, one step being about 0.000015, so 1e-4 forgives rounding
        // on the way there and back but not a fade that stops short.
        EXPECT_NEAR(before.red[255], main->gamma().red[255], 1e-4);
    } catch (const DKDisplayException& e) {
        EXPECT_EQ(kDisplayNotImplemented, e.code()) << e.what(); // a server without gamma ramps
    }
    // The backend is shared by the whole test program. It is dropped here while the server still
    // runs, since x goes only at the end of the scope.
    DKDisplay::setBackend(nullptr);
}

} // namespace
