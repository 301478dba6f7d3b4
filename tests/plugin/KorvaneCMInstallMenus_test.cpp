// `korvane-cm --install-menus` run as a program, as a user runs it from a terminal without a
// display, from wherever the program was copied or linked to.
#include "engine/PropertyList.h"
#include "support/GuiHarness.h"
#include "support/PassThroughMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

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

// Python's reading of an entry's command line, in a working folder, by its bytes: "script" splits
// the line of the script `file` that starts the program into words as the shell does (without
// expanding anything); "thunar" first replaces the %-codes of a Thunar command as Thunar does (%f
// by the file, quoted, %% by %); "run" then runs it with sh.
QByteArray CommandLine(const char* how, const QString& line, const QString& file, const QString& folder,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(env);
    process.start("/usr/bin/python3",
                  {"-c",
                   "import os, re, shlex, subprocess, sys\n"
                   "how, line, file = sys.argv[1:]\n"
                   "if how == 'script':\n"
                   "    text = open(file, 'rb').read().decode('utf-8', 'surrogateescape')\n"
                   "    line = next(l for l in text.split('\\n') if l.startswith('exec '))\n"
                   "else:\n"
                   "    codes = {'%': '%', 'f': shlex.quote(file)}\n"
                   "    line = re.sub('%(.)', lambda m: codes.get(m[1], m[0]), line, flags=re.S)\n"
                   "if how == 'run':\n"
                   "    sys.exit(subprocess.run(['/bin/sh', '-c', line]).returncode)\n"
                   "sys.stdout.buffer.write(b'\\0'.join(os.fsencode(w) for w in shlex.split(line)))\n",
                   how, line, file});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return "failed: " + process.readAllStandardError();
    return process.readAllStandardOutput();
}

// Words as a command's arguments are: their bytes, each ended by a NUL but the last.
QByteArray Words(const QList<QByteArray>& words)
{
    return words.join('\0');
}

// A file whose name is given by its bytes, which QFile would take as UTF-8.
bool WriteByBytes(const QByteArray& path, const QByteArray& bytes)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    return out.write(bytes.constData(), bytes.size()) && out.flush();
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
    // pair up, so that a path put in double quotes parses, and runs the commands), with a tab and
    // a carriage return (which an XML reader takes as a line end unless it is written as a
    // reference).
    const QString oddDir = root.filePath("odd \"q\" $(touch pwned) `touch pwned` \\ 'it''s' %f %% $HOME\t\r");
    const QString odd = oddDir + "/korvane-cm";
    ASSERT_TRUE(QDir().mkpath(oddDir) && QFile::copy(KORVANE_CM_PATH, odd));
    const QString song = root.filePath("a song.mp3");
    // And into folders whose names the Nautilus script holds but Thunar's XML cannot: one named
    // with the byte 0xE9 (not UTF-8), one with the control character 0x01. A process's arguments
    // and environment are taken as text here, so the shell makes these names from printf's escapes.
    const QByteArray rootBytes = root.path().toUtf8();
    const QByteArray latin = rootBytes + "/caf\xE9", control = rootBytes + "/ctl\x01";
    const QByteArray latinCM = latin + "/korvane-cm", controlCM = control + "/korvane-cm";
    // QTemporaryDir would look for these names as UTF-8, and leave them.
    struct RemovedByBytes {
        std::vector<std::string> folders;
        ~RemovedByBytes()
        {
            for (const std::string& folder : folders)
                std::filesystem::remove_all(folder);
        }
    } removed{{latin.toStdString(), control.toStdString()}};
    for (const QByteArray& folder : {latin, control}) {
        ASSERT_TRUE(std::filesystem::create_directory(folder.toStdString()));
        std::filesystem::copy_file(KORVANE_CM_PATH, (folder + "/korvane-cm").toStdString());
    }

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
        QByteArray path;         // hence the path the entries name, by its bytes
        QByteArray thunarCannot; // where Thunar's action file cannot hold that path: the path as
                                 // the line that says so writes it
    };
    const QString sh = "/bin/sh";
    const std::vector<Run> runs = {
        {"the build's program", KORVANE_CM_PATH, {"--install-menus"}, KORVANE_CM_PATH, {}},
        {"a copy elsewhere", copy, {"--install-menus"}, copy.toUtf8(), {}},
        {"a link elsewhere", link, {"--install-menus"}, link.toUtf8(), {}},
        {"the link by its name in PATH",
         sh,
         {"-c", "PATH=\"$0:$PATH\" exec korvane-cm --install-menus", linkDir},
         link.toUtf8(),
         {}},
        {"the copy by a relative name",
         sh,
         {"-c", "cd \"$0\" && exec ./korvane-cm --install-menus", copyDir},
         copy.toUtf8(),
         {}},
        {"a copy in an oddly named folder (its Thunar action is run below)",
         odd,
         {"--install-menus"},
         odd.toUtf8(),
         {}},
        // From here on the action file keeps the odd copy's action.
        {"a copy in a folder named with a control character",
         sh,
         {"-c", "exec \"$0/$(printf 'ctl\\001')/korvane-cm\" --install-menus", root.path()},
         controlCM,
         rootBytes + "/ctl\\x01/korvane-cm"},
        {"a copy in a folder whose name is not UTF-8, by its path",
         sh,
         {"-c", "exec \"$0/$(printf 'caf\\351')/korvane-cm\" --install-menus", root.path()},
         latinCM,
         latinCM},
        {"that copy by its name in PATH",
         sh,
         {"-c", "PATH=\"$0/$(printf 'caf\\351'):$PATH\" exec korvane-cm --install-menus", root.path()},
         latinCM,
         latinCM},
        {"that copy by a relative name in its folder (last: its Nautilus script is run below)",
         sh,
         {"-c", "cd \"$0/$(printf 'caf\\351')\" && exec ./korvane-cm --install-menus", root.path()},
         latinCM,
         latinCM},
    };
    QString script;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.how);
        const QByteArray ucaBefore = InstallMenusBytes(ucaPath);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(run.program, run.arguments);
        ASSERT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        const QByteArray errors = process.readAllStandardError();
        if (run.thunarCannot.isEmpty()) {
            EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
            EXPECT_EQ(errors.toStdString(), "");
        } else {
            // One line that names the program's path and the action file left as it was.
            EXPECT_EQ(process.exitCode(), 1);
            EXPECT_TRUE(errors.endsWith('\n') && errors.count('\n') == 1) << errors.toStdString();
            EXPECT_TRUE(errors.contains(" " + run.thunarCannot + " ")) << errors.toStdString();
            EXPECT_TRUE(errors.contains("Thunar") && errors.contains(ucaPath.toUtf8() + " is left as it was"))
                << errors.toStdString();
            EXPECT_EQ(InstallMenusBytes(ucaPath), ucaBefore);
        }

        const QByteArray uca = InstallMenusBytes(ucaPath);
        QString error;
        const std::vector<InstalledAction> actions = InstalledActions(uca, &error);
        EXPECT_TRUE(error.isEmpty()) << error;
        ASSERT_EQ(actions.size(), 3u) << uca.toStdString();
        EXPECT_EQ(actions[0].command.toStdString(), "echo & true");
        const QByteArray thunarPath = run.thunarCannot.isEmpty() ? run.path : odd.toUtf8();
        EXPECT_EQ(CommandLine("thunar", actions[1].command, song, root.path()), Words({thunarPath, song.toUtf8()}))
            << actions[1].command.toStdString();
        EXPECT_EQ(actions[2].name.toStdString(), "After");
        // Only the command of our action changed, to the byte; the file keeps its permissions.
        EXPECT_TRUE(uca.startsWith(before) && uca.endsWith(after)) << uca.toStdString();
        EXPECT_EQ(std::filesystem::status(ucaPath.toStdString()).permissions(), mode);

        // The Nautilus script names the program by its bytes, whatever they are.
        const QStringList scripts = QDir(data + "/nautilus/scripts").entryList(QDir::Files);
        ASSERT_EQ(scripts.size(), 1) << scripts.join(", ");
        script = data + "/nautilus/scripts/" + scripts[0];
        EXPECT_TRUE(QFileInfo(script).isExecutable());
        EXPECT_EQ(CommandLine("script", {}, script, root.path()), Words({"exec", run.path, "$1"}))
            << InstallMenusBytes(script).toStdString();
    }

    // The entries run for real, with stand-ins in the copies' places that tell what they were
    // started as: each starts exactly that file on the song, and nothing in its name is run.
    const QString told = root.filePath("told");
    const QByteArray standIn = "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$KORVANE_TOLD\"\n";
    for (const QByteArray& program : {odd.toUtf8(), latinCM}) {
        ASSERT_TRUE(std::filesystem::remove(program.toStdString()));
        ASSERT_TRUE(WriteByBytes(program, standIn));
        std::filesystem::permissions(program.toStdString(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    env.insert("KORVANE_TOLD", told);
    env.insert("KORVANE_SCRIPT", script);
    env.insert("KORVANE_SONG", song);
    QString error;
    const std::vector<InstalledAction> actions = InstalledActions(InstallMenusBytes(ucaPath), &error);
    ASSERT_EQ(actions.size(), 3u);
    struct Entry {
        const char* how;
        QString line;
        QByteArray program;
    };
    const std::vector<Entry> entries = {
        {"the Nautilus script", "exec /bin/sh \"$KORVANE_SCRIPT\" \"$KORVANE_SONG\"", latinCM},
        {"the Thunar action", actions[1].command, odd.toUtf8()},
    };
    for (const auto& [how, line, program] : entries) {
        SCOPED_TRACE(how);
        EXPECT_EQ(CommandLine("run", line, song, root.path(), env), "");
        EXPECT_EQ(InstallMenusBytes(told), Words({program, song.toUtf8()}) + '\0');
        EXPECT_FALSE(QFileInfo::exists(root.filePath("pwned")));
        ASSERT_TRUE(!QFile::exists(told) || QFile::remove(told));
        ASSERT_TRUE(!QFile::exists(root.filePath("pwned")) || QFile::remove(root.filePath("pwned")));
    }
}

// The sentence of `key` in korvane-cm's English string table, read from its file.
QString StringTableText(const char* key)
{
    QVariantMap table;
    EXPECT_EQ(PropertyListReadDictionaryFile(QStringLiteral(KORVANE_CM_RESOURCES_DIR "/en.lproj/Localizable.plist"),
                                             kPropertyListImportMaxFileSize, &table),
              noErr);
    return table.value(QLatin1String(key)).toString();
}

// The user's Thunar action file on a disk that does not read it whole: reads failing with EIO, or a
// share's own EPERM, from its first byte, or ending before its size (at once, or after 100 bytes)
// as a share passes a failed read on. The action file keeps every byte, the run fails, and its one
// line says which file could not be read and why in words; the Nautilus script is installed.
TEST(KorvaneCMInstallMenus, AnActionFileTheDiskDoesNotReadWholeIsLeftAsItWas)
{
    const QByteArray uca = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n"
                           "\t<icon>utilities-terminal</icon>\n\t<name>Open Terminal Here</name>\n"
                           "\t<unique-id>1700000000000000-1</unique-id>\n"
                           "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
                           "\t<description>My own terminal action</description>\n\t<patterns>*</patterns>\n"
                           "\t<startup-notify/>\n\t<directories/>\n</action>\n</actions>\n";
    struct Case {
        const char* what;
        int error; // 0: the reads end early instead
        int64_t from;
        const char* cause;
    };
    const Case cases[] = {
        {"reads failing with EIO from byte 0", EIO, 0, "kStatusCauseReadFailedKey"},
        {"reads failing with EPERM from byte 0", EPERM, 0, "kStatusCauseSystemReadFailedKey"},
        {"reads ending at once", 0, 0, "kStatusCauseReadFailedKey"},
        {"reads ending after 100 bytes", 0, 100, "kStatusCauseReadFailedKey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root(PrivateRoot() + "/install-menus-XXXXXX");
        ASSERT_TRUE(root.isValid());
        const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(root.path().toStdString());
        const QString backing = root.filePath("root"), data = root.filePath("data");
        ASSERT_TRUE(InstallMenusWrite(backing + "/Thunar/uca.xml", uca));
        passthroughfs::Options options = passthroughfs::Options::FailingOrEndingReadsPast(c.error, c.from);
        options.failing = [](const std::string& name) { return name == "uca.xml"; };
        passthroughfs::PassThroughMount mount(root.filePath("root").toStdString(), mountPoint, options);
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(variable);
        env.insert("HOME", root.filePath("home"));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(mountPoint.string()));
        env.insert("XDG_DATA_HOME", data);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(KORVANE_CM_PATH, {"--install-menus"});
        ASSERT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        const QString sentence = c.error == EPERM
                                     ? StringTableText(c.cause).arg(QString::fromLocal8Bit(strerror(EPERM)))
                                     : StringTableText(c.cause);
        ASSERT_FALSE(sentence.isEmpty());
        const QString ucaPath = QString::fromStdString(mountPoint.string()) + "/Thunar/uca.xml";
        EXPECT_EQ(errors, "korvane-cm: the Nautilus script is installed; the Thunar action is not: " + ucaPath +
                              " cannot be read: " + sentence + " It is left as it was.\n");
        EXPECT_EQ(InstallMenusBytes(backing + "/Thunar/uca.xml"), uca);
        EXPECT_EQ(QDir(backing + "/Thunar").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"uca.xml"});
        EXPECT_EQ(QDir(data + "/nautilus/scripts").entryList(QDir::Files).size(), 1);
    }
}

} // namespace
} // namespace korvane::test
