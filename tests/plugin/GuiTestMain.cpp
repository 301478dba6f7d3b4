// The test program's entry: an offscreen QApplication, and HOME, XDG folders and TMPDIR pointed
// at a temporary folder so that no test touches the user's own.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home(QDir::tempPath() + "/korvane-plugin-test-XXXXXX");
    QByteArray base = home.path().toLocal8Bit();
    for (const char* sub : {"home", "config", "data", "cache", "tmp", "runtime"})
        QDir(home.path()).mkpath(sub);
    setenv("HOME", (base + "/home").constData(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (base + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/runtime").constData(), 1);
    setenv("TMPDIR", (base + "/tmp").constData(), 1);
    QFile::setPermissions(QString::fromLocal8Bit(base + "/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
