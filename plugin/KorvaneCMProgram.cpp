#include "plugin/KorvaneCMProgram.h"

#include "engine/CFStringBridge.h"
#include "engine/NativePaths.h"
#include "engine/StatusNames.h"
#include "plugin/KorvaneCMPlugIn.h"
#include "plugin/QtDialogPresenter.h"
#include "utility/plat/Files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <memory>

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

QString Fill(QString text, bool xml)
{
    QString title = MenuTitle();
    QString program = QCoreApplication::applicationFilePath();
    if (xml) {
        title = title.toHtmlEscaped();
        program = program.toHtmlEscaped();
    }
    return text.replace("@KORVANE_CM_TITLE@", title).replace("@KORVANE_CM_PROGRAM@", program);
}

bool ReadTemplate(const QString& name, QString* text)
{
    QFile file(KorvaneCMMenuTemplateFolder() + "/" + name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *text = QString::fromUtf8(file.readAll());
    return true;
}

bool WriteAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.setPermissions(permissions);
    return file.commit();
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
    QString scriptPath = HomeFolder("XDG_DATA_HOME", ".local/share") + "/nautilus/scripts/" + name;
    if (!WriteAtomically(scriptPath, Fill(script, false).toUtf8(),
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                             QFileDevice::ExeOther)) {
        errors << "korvane-cm: cannot write " << scriptPath << "\n";
        return ioErr;
    }

    QString ucaPath = HomeFolder("XDG_CONFIG_HOME", ".config") + "/Thunar/uca.xml";
    QByteArray uca;
    QFile existing(ucaPath);
    if (existing.open(QIODevice::ReadOnly))
        uca = existing.readAll();
    existing.close();
    if (uca.trimmed().isEmpty())
        uca = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
    // The action is added once: an action with our unique ID already there is left alone.
    QXmlStreamReader reader(uca);
    bool present = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("unique-id") &&
            reader.readElementText().trimmed() == "org.korvane.korvane-cm.edit-media-file")
            present = true;
    }
    if (reader.hasError()) {
        errors << "korvane-cm: " << ucaPath << " is not a Thunar action file; it is left as it is\n";
        return kMalformedErr;
    }
    if (!present) {
        qsizetype end = uca.lastIndexOf("</actions>");
        if (end < 0) {
            errors << "korvane-cm: " << ucaPath << " has no action list; it is left as it is\n";
            return kMalformedErr;
        }
        uca.insert(end, Fill(action, true).toUtf8());
        if (!WriteAtomically(ucaPath, uca, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            errors << "korvane-cm: cannot write " << ucaPath << "\n";
            return ioErr;
        }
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
