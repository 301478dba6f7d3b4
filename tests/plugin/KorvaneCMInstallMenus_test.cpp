// `korvane-cm --install-menus` run as a program, as a user runs it from a terminal without a
// display, from wherever the program was copied or linked to.
#include "support/GuiHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <filesystem>

namespace korvane::test
{
namespace
{

QByteArray InstallMenusBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool InstallMenusWrite(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The actions of a Thunar action file as Thunar reads them: each one's name and command.
struct InstalledAction {
    QString name, command;
};
std::vector<InstalledAction> InstalledActions(const QByteArray& uca, QString* error)
{
    std::vector<InstalledAction> actions;
    QXmlStreamReader xml(uca);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("action"))
            actions.push_back({});
        else if (xml.name() == QLatin1String("name") && !actions.empty())
            actions.back().name = xml.readElementText();
        else if (xml.name() == QLatin1String("command") && !actions.empty())
            actions.back().command = xml.readElementText();
    }
    *error = xml.errorString();
    return actions;
}

// Python's reading of an entry's command line, in a working folder: "script" splits a line into
// words as the shell does (without expanding anything); "thunar" first replaces the %-codes of a
// Thunar command as Thunar does (%f by the file, quoted, %% by %); "run" then runs it with sh.
QByteArray CommandLine(const char* how, const QString& line, const QString& file, const QString& folder,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(env);
    process.start("/usr/bin/python3", {"-c",
                                       "import re, shlex, subprocess, sys\n"
                                       "how, line, file = sys.argv[1:]\n"
                                       "if how != 'script':\n"
                                       "    codes = {'%': '%', 'f': shlex.quote(file)}\n"
                                       "    line = re.sub('%(.)', lambda m: codes.get(m[1], m[0]), line, flags=re.S)\n"
                                       "if how == 'run':\n"
                                       "    sys.exit(subprocess.run(['/bin/sh', '-c', line]).returncode)\n"
                                       "sys.stdout.write('\\0'.join(shlex.split(line)))\n",
                                       how, line, file});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return "failed: " + process.readAllStandardError();
    return process.readAllStandardOutput();
}

QByteArray Words(const QStringList& words)
{
    return words.join(QChar(0)).toUtf8();
}

// The Nautilus script's line that starts the program.
QString ExecLine(const QByteArray& script)
{
    for (const QString& line : QString::fromUtf8(script).split('\n'))
        if (line.startsWith("exec "))
            return line;
    return {};
}

TEST(KorvaneCMInstallMenus, NeedsNoDisplayAndNamesTheProgramRun)
{
    QTemporaryDir root(PrivateRoot() + "/install-menus-XXXXXX");
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath("home"), config = root.filePath("config"), data = root.filePath("data");
    const QString ucaPath = config + "/Thunar/uca.xml";

    // The program copied into a folder whose name needs quoting and escaping, and linked into another.
    const QString copyDir = root.filePath("R&B copy"), linkDir = root.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(copyDir) && QDir().mkpath(linkDir));
    const QString copy = copyDir + "/korvane-cm", link = linkDir + "/korvane-cm";
    ASSERT_TRUE(QFile::copy(KORVANE_CM_PATH, copy));
    ASSERT_TRUE(QFile::link(KORVANE_CM_PATH, link));
    // And into a folder whose name the shell would run, were it not quoted whole (its quotes
    // pair up, so that a path put in double quotes parses, and runs the commands).
    const QString oddDir = root.filePath("odd \"q\" $(touch pwned) `touch pwned` \\ 'it''s' %f %% $HOME");
    const QString odd = oddDir + "/korvane-cm";
    ASSERT_TRUE(QDir().mkpath(oddDir) && QFile::copy(KORVANE_CM_PATH, odd));
    const QString song = root.filePath("a song.mp3");

    // The user's action file: actions of their own around one an earlier install wrote for a
    // program that has moved since, with Windows line ends and a byte-order mark.
    const QByteArray oldCommand = "<command>\"/old/place/korvane-cm\" %f</command>";
    const QByteArray original = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<actions>\r\n"
                                "<action><name>Mine</name><unique-id>1-2</unique-id>"
                                "<command>echo &amp; true</command></action>\r\n<!-- <action> -->\r\n"
                                "<action>\r\n\t<name>Edit Media File Tags…</name>\r\n"
                                "\t<unique-id>org.korvane.korvane-cm.edit-media-file</unique-id>\r\n\t" +
                                oldCommand +
                                "\r\n\t<patterns>*</patterns>\r\n\t<audio-files/>\r\n</action>\r\n"
                                "<action><name>After</name><command>true</command></action>\r\n</actions>\r\n";
    const qsizetype at = original.indexOf(oldCommand);
    const QByteArray before = original.left(at), after = original.mid(at + oldCommand.size());
    ASSERT_TRUE(InstallMenusWrite(ucaPath, original));
    const auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read | std::filesystem::perms::others_read;
    std::filesystem::permissions(ucaPath.toStdString(), mode);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(variable);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("XDG_DATA_HOME", data);

    struct Run {
        const char* how;
        QString program;
        QStringList arguments;
        QString path; // hence the path the entries name
    };
    const QString sh = "/bin/sh";
    const std::vector<Run> runs = {
        {"the build's program", KORVANE_CM_PATH, {"--install-menus"}, KORVANE_CM_PATH},
        {"a copy elsewhere", copy, {"--install-menus"}, copy},
        {"a link elsewhere", link, {"--install-menus"}, link},
        {"the link by its name in PATH",
         sh,
         {"-c", "PATH=\"$0:$PATH\" exec korvane-cm --install-menus", linkDir},
         link},
        {"the copy by a relative name", sh, {"-c", "cd \"$0\" && exec ./korvane-cm --install-menus", copyDir}, copy},
        {"a copy in an oddly named folder (last: it is run below)", odd, {"--install-menus"}, odd},
    };
    QString script;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.how);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(run.program, run.arguments);
        ASSERT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

        const QByteArray uca = InstallMenusBytes(ucaPath);
        QString error;
        const std::vector<InstalledAction> actions = InstalledActions(uca, &error);
        EXPECT_TRUE(error.isEmpty()) << error;
        ASSERT_EQ(actions.size(), 3u) << uca.toStdString();
        EXPECT_EQ(actions[0].command.toStdString(), "echo & true");
        EXPECT_EQ(CommandLine("thunar", actions[1].command, song, root.path()), Words({run.path, song}))
            << actions[1].command.toStdString();
        EXPECT_EQ(actions[2].name.toStdString(), "After");
        // Only the command of our action changed, to the byte; the file keeps its permissions.
        EXPECT_TRUE(uca.startsWith(before) && uca.endsWith(after)) << uca.toStdString();
        EXPECT_EQ(std::filesystem::status(ucaPath.toStdString()).permissions(), mode);

        const QStringList scripts = QDir(data + "/nautilus/scripts").entryList(QDir::Files);
        ASSERT_EQ(scripts.size(), 1) << scripts.join(", ");
        script = data + "/nautilus/scripts/" + scripts[0];
        EXPECT_TRUE(QFileInfo(script).isExecutable());
        const QString exec = ExecLine(InstallMenusBytes(script));
        EXPECT_EQ(CommandLine("script", exec, {}, root.path()), Words({"exec", run.path, "$1"})) << exec.toStdString();
    }

    // The entries run for real, with a stand-in in the odd copy's place that tells what it was
    // started as: each starts exactly that file on the song, and nothing in its name is run.
    const QString told = root.filePath("told");
    ASSERT_TRUE(QFile::remove(odd));
    ASSERT_TRUE(InstallMenusWrite(odd, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$KORVANE_TOLD\"\n"));
    ASSERT_TRUE(QFile::setPermissions(odd, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    env.insert("KORVANE_TOLD", told);
    env.insert("KORVANE_SCRIPT", script);
    env.insert("KORVANE_SONG", song);
    QString error;
    const std::vector<InstalledAction> actions = InstalledActions(InstallMenusBytes(ucaPath), &error);
    ASSERT_EQ(actions.size(), 3u);
    const std::vector<std::pair<const char*, QString>> entries = {
        {"the Nautilus script", "exec /bin/sh \"$KORVANE_SCRIPT\" \"$KORVANE_SONG\""},
        {"the Thunar action", actions[1].command},
    };
    for (const auto& [how, line] : entries) {
        SCOPED_TRACE(how);
        EXPECT_EQ(CommandLine("run", line, song, root.path(), env), "");
        EXPECT_EQ(InstallMenusBytes(told), Words({odd, song}) + '\0');
        EXPECT_FALSE(QFileInfo::exists(root.filePath("pwned")));
        ASSERT_TRUE(!QFile::exists(told) || QFile::remove(told));
        ASSERT_TRUE(!QFile::exists(root.filePath("pwned")) || QFile::remove(root.filePath("pwned")));
    }
}

} // namespace
} // namespace korvane::test
