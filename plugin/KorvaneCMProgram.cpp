#include "plugin/KorvaneCMProgram.h"

#include "engine/CFStringBridge.h"
#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"
#include "engine/StatusNames.h"
#include "plugin/KorvaneCMPlugIn.h"
#include "plugin/QtDialogPresenter.h"
#include "utility/plat/Files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KORVANE_CM_BUILD_MENUS
#define KORVANE_CM_BUILD_MENUS ""
#endif

QStringList KorvaneCMArguments(int argc, char* const* argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << PathFromNativeBytes(QByteArray(argv[i]));
    return arguments;
}

OSStatus KorvaneCMMakeSelection(const QStringList& paths, AEDescList* context)
{
    OSStatus err = AECreateList(nullptr, 0, false, context);
    for (const QString& path : paths) {
        if (err != noErr)
            break;
        FSRef ref;
        QByteArray bytes = NativePathBytes(path);
        if ((err = FSPathMakeRef(reinterpret_cast<const uint8_t*>(bytes.constData()), &ref, nullptr)) != noErr)
            break;
        AliasHandle alias = nullptr;
        if ((err = FSNewAlias(nullptr, &ref, &alias)) != noErr)
            break;
        err = AEPutPtr(context, 0, typeAlias, *reinterpret_cast<Handle>(alias),
                       GetHandleSize(reinterpret_cast<Handle>(alias)));
        DisposeHandle(reinterpret_cast<Handle>(alias));
    }
    return err;
}

namespace
{

QString HomeFolder(const char* variable, const char* fallback)
{
    QString value = QString::fromLocal8Bit(qgetenv(variable));
    if (value.isEmpty() || !QDir::isAbsolutePath(value))
        value = QDir::homePath() + "/" + fallback;
    return value;
}

QString MenuTitle()
{
    CFStringRef id = CFStringCreateWithCString(nullptr, kKorvaneCMBundleIdentifier, kCFStringEncodingASCII);
    CFStringRef key = CFStringCreateWithCString(nullptr, kEditMediaFileMenuItemKey, kCFStringEncodingASCII);
    CFStringRef title = CFBundleCopyLocalizedString(CFBundleGetBundleWithIdentifier(id), key, key, nullptr);
    QString text = title ? QStringFromCFString(title) : QString::fromLatin1(kEditMediaFileMenuItemKey);
    for (CFStringRef s : {id, key, title})
        if (s)
            CFRelease(s);
    return text;
}

// A word that the shell, and GLib's command-line parser, take literally whatever it holds: in
// single quotes, each single quote of its own closing them, escaped, and opening them again.
QByteArray ShellWord(QByteArray bytes)
{
    return "'" + bytes.replace('\'', "'\\''") + "'";
}

// Why Thunar's action file cannot hold the program's path (a sentence's end), or empty where it
// can: the file is UTF-8 XML 1.0 text, which holds no other bytes and no control character but
// the tab, the line end and the carriage return.
QString ThunarCannotHold(const QByteArray& path)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(path);
    if (utf8.hasError())
        return QStringLiteral("is not UTF-8 text, and Thunar's action file holds only UTF-8 text");
    for (QChar c : text)
        if ((c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c.unicode() == 0xFFFE ||
            c.unicode() == 0xFFFF)
            return QStringLiteral("holds a control character or a noncharacter, which Thunar's action file (XML) "
                                  "cannot hold");
    return {};
}

enum class Entry { kNautilusScript, kThunarAction };

// The template filled for its file: the program (by its bytes) as one shell word (the script is
// run by sh; Thunar hands its command to sh after replacing its %-codes, where %% stands for %),
// and in Thunar's XML file every text escaped, a carriage return as a character reference (the
// XML reader would read it as a line end).
QByteArray Fill(const QString& text, Entry entry, const QByteArray& programPath)
{
    QString title = MenuTitle();
    QByteArray program = ShellWord(programPath);
    if (entry == Entry::kThunarAction) {
        title = title.toHtmlEscaped();
        program = QString::fromUtf8(program.replace('%', "%%")).toHtmlEscaped().replace(u'\r', "&#13;").toUtf8();
    }
    return QString(text).replace("@KORVANE_CM_TITLE@", title).toUtf8().replace("@KORVANE_CM_PROGRAM@", program);
}

// A line of bytes on the error stream: a name that is not UTF-8 keeps its bytes on a device (the
// program's standard error), and in a string is carried as the engine's paths carry it.
void SayBytes(QTextStream& errors, const QByteArray& line)
{
    if (QIODevice* device = errors.device()) {
        errors.flush();
        device->write(line);
        if (auto* file = qobject_cast<QFileDevice*>(device))
            file->flush();
    } else {
        errors << PathFromNativeBytes(line);
    }
}

// The largest menu template, and Thunar action file, read.
constexpr int64_t kMenuFileReadLimit = 16 * 1024 * 1024;

bool ReadTemplate(const QString& name, QString* text)
{
    const SmallFileRead read = ReadSmallFile(KorvaneCMMenuTemplateFolder() + "/" + name, kMenuFileReadLimit);
    if (!read.read())
        return false;
    *text = QString::fromUtf8(read.bytes);
    return true;
}

// Writes a new copy and renames it over the file (a link's target); without permissions, the
// file's own are kept.
bool WriteAtomically(const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    if (permissions)
        file.setPermissions(*permissions);
    return file.commit();
}

// An action of a Thunar action file, by its positions in the file's text.
struct ThunarAction {
    QString uniqueID;
    qsizetype begin = 0, end = 0;                    // the element
    QList<std::pair<qsizetype, qsizetype>> commands; // its <command> elements
};

// Where the element whose start tag ends at tagEnd begins: a tag holds no '<' of its own.
qsizetype TagStart(const QString& text, qsizetype tagEnd)
{
    return text.lastIndexOf(u'<', tagEnd - 1);
}

// The actions of a Thunar action file (the <action> children of its root); false when the text
// is not XML. The reader's offset is taken at the ends of tags only: after text, it has read the
// next tag's '<' too.
bool ReadThunarActions(const QString& text, QList<ThunarAction>* actions)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    bool inAction = false;
    ThunarAction action;
    qsizetype commandBegin = -1;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const qsizetype offset = reader.characterOffset();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && reader.name() == QLatin1String("action")) {
                inAction = true;
                action = ThunarAction{{}, TagStart(text, offset), 0, {}};
            } else if (depth == 3 && inAction && reader.name() == QLatin1String("command")) {
                commandBegin = TagStart(text, offset);
            } else if (depth == 3 && inAction && reader.name() == QLatin1String("unique-id")) {
                action.uniqueID = reader.readElementText().trimmed();
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 3 && commandBegin >= 0) {
                action.commands.append({commandBegin, offset});
                commandBegin = -1;
            } else if (depth == 2 && inAction) {
                action.end = offset;
                actions->append(action);
                inAction = false;
            }
            --depth;
        }
    }
    return !reader.hasError();
}

// The Thunar action file uca with our action (the filled template) in it: an action of ours
// already there gets the template's command (or, having none, the whole template); else the
// template is added at the end of the list. The rest of the file stays as it was, to the byte.
OSStatus WithThunarAction(QByteArray uca, const QString& ours, QByteArray* out, QString* problem)
{
    const QString wrapped = "<actions>" + ours + "</actions>";
    QList<ThunarAction> own;
    if (!ReadThunarActions(wrapped, &own) || own.size() != 1 || own[0].commands.size() != 1) {
        *problem = QStringLiteral("cannot take our action: its template is damaged");
        return kMalformedErr;
    }
    const QString element = wrapped.mid(own[0].begin, own[0].end - own[0].begin);
    const QString command = wrapped.mid(own[0].commands[0].first, own[0].commands[0].second - own[0].commands[0].first);

    if (uca.trimmed().isEmpty())
        uca = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
    // Thunar writes UTF-8. The decoder drops a byte-order mark, which the bytes keep.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(uca);
    QList<ThunarAction> actions;
    if (utf8.hasError() || !ReadThunarActions(text, &actions)) {
        *problem = QStringLiteral("is not a Thunar action file");
        return kMalformedErr;
    }
    struct Edit {
        qsizetype begin, end;
        QString replacement;
    };
    QList<Edit> edits; // in the order of the text
    for (const ThunarAction& action : actions) {
        if (action.uniqueID != own[0].uniqueID)
            continue;
        if (action.commands.isEmpty())
            edits.append({action.begin, action.end, element});
        for (const auto& [begin, end] : action.commands)
            edits.append({begin, end, command});
    }
    if (edits.isEmpty()) {
        const qsizetype end = text.lastIndexOf(QLatin1String("</actions>"));
        if (end < 0) {
            *problem = QStringLiteral("has no action list");
            return kMalformedErr;
        }
        edits.append({end, end, ours});
    }
    const qsizetype bom = uca.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (qsizetype i = edits.size() - 1; i >= 0; --i) {
        const Edit& edit = edits[i];
        uca.replace(bom + text.left(edit.begin).toUtf8().size(),
                    text.mid(edit.begin, edit.end - edit.begin).toUtf8().size(), edit.replacement.toUtf8());
    }
    *out = uca;
    return noErr;
}

} // namespace

KorvaneCMCommand KorvaneCMCommandOf(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return KorvaneCMCommand::kUsage;
    if (arguments == QStringList{QString::fromLatin1(kKorvaneCMInstallMenusOption)})
        return KorvaneCMCommand::kInstallMenus;
    return KorvaneCMCommand::kEditPaths;
}

QString KorvaneCMProgramPath()
{
    // All by bytes: Qt's arguments(), current folder and PATH look-up would make U+FFFD of a byte
    // that is not UTF-8, and name no file.
    QByteArray started; // the first argument: /proc/self/cmdline up to its first NUL
    if (const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC); fd >= 0) {
        char buffer[4096];
        ssize_t n;
        while (!started.contains('\0') && (n = read(fd, buffer, sizeof buffer)) > 0)
            started.append(buffer, n);
        close(fd);
    }
    started.truncate(started.indexOf('\0'));
    if (!started.isEmpty() && !started.contains('/')) {
        // Looked up in PATH as the shell does (an empty folder is the current one); relative when
        // PATH holds a relative folder.
        const QByteArray name = started;
        started.clear();
        for (const QByteArray& folder : qgetenv("PATH").split(':')) {
            const QByteArray candidate = (folder.isEmpty() ? QByteArray(".") : folder) + "/" + name;
            struct stat found;
            if (stat(candidate.constData(), &found) == 0 && S_ISREG(found.st_mode) &&
                access(candidate.constData(), X_OK) == 0) {
                started = candidate;
                break;
            }
        }
    }
    if (!started.isEmpty() && !started.startsWith('/')) {
        QByteArray folder(PATH_MAX + 1, '\0');
        started = getcwd(folder.data(), size_t(folder.size()))
                      ? folder.left(qsizetype(strlen(folder.constData()))) + "/" + started
                      : QByteArray();
    }
    started = NativePathBytes(QDir::cleanPath(PathFromNativeBytes(started)));
    // The same file as the one running (not a name that exec was given in its place).
    struct stat named, running;
    if (!started.isEmpty() && stat(started.constData(), &named) == 0 && stat("/proc/self/exe", &running) == 0 &&
        named.st_dev == running.st_dev && named.st_ino == running.st_ino)
        return PathFromNativeBytes(started);
    QByteArray exe(PATH_MAX + 1, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), size_t(exe.size()));
    return n > 0 && n < exe.size() ? PathFromNativeBytes(exe.left(n)) : QString();
}

QString KorvaneCMMenuTemplateFolder()
{
    QString installed = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/korvane"));
    if (QFileInfo::exists(installed + "/korvane-cm-thunar-action.xml.in"))
        return QDir::cleanPath(installed);
    return QString::fromUtf8(KORVANE_CM_BUILD_MENUS);
}

OSStatus KorvaneCMInstallMenus(QTextStream& errors)
{
    QString script, action;
    if (!ReadTemplate("korvane-cm-nautilus-script.in", &script) ||
        !ReadTemplate("korvane-cm-thunar-action.xml.in", &action)) {
        errors << "korvane-cm: the menu templates are missing in " << KorvaneCMMenuTemplateFolder() << "\n";
        return fnfErr;
    }
    // The script is named by the menu title, which must not lead out of the scripts folder.
    QString name = MenuTitle().replace('/', '-');
    if (name.startsWith('.'))
        name.prepend('_');
    // The entries start the program by its path's bytes.
    const QByteArray program = NativePathBytes(KorvaneCMProgramPath());
    if (program.isEmpty()) {
        errors << "korvane-cm: the menus are not installed: the program cannot find its own file\n";
        return fnfErr;
    }
    QString scriptPath = HomeFolder("XDG_DATA_HOME", ".local/share") + "/nautilus/scripts/" + name;
    if (!WriteAtomically(scriptPath, Fill(script, Entry::kNautilusScript, program),
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                             QFileDevice::ExeOther)) {
        errors << "korvane-cm: cannot write " << scriptPath << "\n";
        return ioErr;
    }

    QString ucaPath = HomeFolder("XDG_CONFIG_HOME", ".config") + "/Thunar/uca.xml";
    // A file that cannot be read whole is not replaced by one that holds our action alone, nor
    // by what a failed read gave of it.
    const SmallFileRead existing = ReadSmallFile(ucaPath, kMenuFileReadLimit);
    const bool exists = !existing.missing();
    if (existing.failed()) {
        SayBytes(errors,
                 "korvane-cm: the Nautilus script is installed; the Thunar action is not: " + EscapedName(ucaPath) +
                     " cannot be read: " + KorvaneCMReadFailureSentence(existing.error).toUtf8() +
                     " It is left as it was.\n");
        return ReadFailureStatus(existing.error);
    }
    if (exists && !existing.read()) {
        SayBytes(errors,
                 "korvane-cm: the Nautilus script is installed; the Thunar action is not: " + EscapedName(ucaPath) +
                     (existing.outcome == SmallFileRead::Outcome::kTooLarge
                          ? " is larger than " + QByteArray::number(kMenuFileReadLimit) + " bytes"
                          : QByteArray(" is not a regular file")) +
                     "; it is left as it was\n");
        return existing.outcome == SmallFileRead::Outcome::kTooLarge ? OSStatus(kFileTooLargeErr) : OSStatus(ioErr);
    }
    const QByteArray& uca = existing.bytes;
    // Thunar's action file cannot hold every path the script can: then it stays as it is.
    if (const QString why = ThunarCannotHold(program); !why.isEmpty()) {
        SayBytes(errors,
                 "korvane-cm: the Nautilus script is installed; the Thunar action is not: this program's path " +
                     EscapedName(PathFromNativeBytes(program)) + " " + why.toUtf8() + "; " + EscapedName(ucaPath) +
                     (exists ? " is left as it was\n" : " is not made\n"));
        return bdNamErr;
    }
    QByteArray updated;
    QString problem;
    if (OSStatus err =
            WithThunarAction(uca, QString::fromUtf8(Fill(action, Entry::kThunarAction, program)), &updated, &problem);
        err != noErr) {
        errors << "korvane-cm: " << ucaPath << " " << problem << "; it is left as it is\n";
        return err;
    }
    if (exists && updated == uca)
        return noErr;
    if (!WriteAtomically(ucaPath, updated,
                         exists ? std::nullopt : std::optional(QFileDevice::ReadOwner | QFileDevice::WriteOwner))) {
        errors << "korvane-cm: cannot write " << ucaPath << "\n";
        return ioErr;
    }
    return noErr;
}

OSStatus KorvaneCMEditPaths(const QStringList& paths)
{
    AEDescList context;
    AEInitializeDesc(&context);
    OSStatus err = KorvaneCMMakeSelection(paths, &context);
    if (err != noErr) {
        AEDisposeDesc(&context);
        // Most often a path that names nothing: its name goes into the message.
        KorvaneCMAlertOpeningFailed(NativePathBytes(paths.value(0)).constData(), err);
        return err;
    }
    void* instance = KorvaneCMPlugInFactory(nullptr, ContextualMenuTypeID());
    if (!instance) {
        AEDisposeDesc(&context);
        return memFullErr;
    }
    auto* plugin = static_cast<CMPlugInInstance*>(instance);
    const ContextualMenuInterfaceStruct* table = plugin->interfaceTable;
    void* menu = nullptr;
    CFUUIDBytes iid = CFUUIDGetUUIDBytes(ContextualMenuInterfaceID());
    if (table->QueryInterface(instance, iid, &menu) != S_OK) {
        table->Release(instance);
        AEDisposeDesc(&context);
        return kUnsupportedErr;
    }
    AEDescList commands;
    AEInitializeDesc(&commands);
    AECreateList(nullptr, 0, false, &commands);
    err = table->ExamineContext(menu, &context, &commands);
    int32_t count = 0;
    AECountItems(&commands, &count);
    if (err == noErr && count > 0) {
        err = table->HandleSelection(menu, &context, kEditMediaFileCommandID);
        table->PostMenuCleanup(menu);
    }
    table->Release(menu);
    table->Release(instance);
    AEDisposeDesc(&commands);
    AEDisposeDesc(&context);
    return err;
}

int KorvaneCMRun(const QStringList& arguments, QTextStream& errors)
{
    switch (KorvaneCMCommandOf(arguments)) {
    case KorvaneCMCommand::kUsage:
        errors << "usage: korvane-cm PATH...\n       korvane-cm " << kKorvaneCMInstallMenusOption << "\n";
        return 2;
    case KorvaneCMCommand::kInstallMenus:
        return KorvaneCMInstallMenus(errors) == noErr ? 0 : 1;
    case KorvaneCMCommand::kEditPaths:
        break;
    }
    // The dialogs show as Qt widgets; the pointer and the beep are Qt's.
    std::unique_ptr<QtDialogPresenter> presenter;
    QtEventSource events;
    if (!ToolboxGetDialogPresenter()) {
        presenter = std::make_unique<QtDialogPresenter>(
            std::map<int16_t, QString>{{kKorvaneCMDialogID, QStringLiteral("KorvaneCMDialog")}});
        ToolboxSetDialogPresenter(presenter.get());
        ToolboxSetBeepHook([] { QApplication::beep(); });
        if (!ToolboxGetEventSource())
            ToolboxSetEventSource(&events);
    }
    OSStatus err = KorvaneCMEditPaths(arguments);
    if (presenter)
        ToolboxSetDialogPresenter(nullptr);
    if (ToolboxGetEventSource() == &events)
        ToolboxSetEventSource(nullptr);
    if (err != noErr) {
        errors << "korvane-cm: " << QString::fromStdString(StatusNameForMessage(err)) << "\n";
        return 1;
    }
    return 0;
}
