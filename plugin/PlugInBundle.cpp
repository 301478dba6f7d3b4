/*
 * Stands in for the bundle and factory-count calls of Core Foundation, with a plain folder as the
 * bundle. Looking up the plug-in's identifier registers the bundle once and fixes its folder;
 * opening the resource map then hands the dialog forms to the toolbox and fills the string tables
 * that later text lookups read. Instance counts are kept apart from this, by factory. The state
 * lives in unlocked process-wide maps, so the calls belong on one thread.
 */
#include "plugin/PlugInBundle.h"

#include "engine/CFStringBridge.h"
#include "engine/PropertyList.h"
#include "plugin/toolkit/Managers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <map>
#include <memory>

#ifndef KORVANE_CM_SOURCE_RESOURCES
#define KORVANE_CM_SOURCE_RESOURCES ""
#endif

namespace
{

// Owns the bundles. The raw references handed out stay valid as more are added, until the map is
// cleared.
std::map<std::string, std::unique_ptr<PlugInBundle>> gBundles;
// An entry exists only while its count is above zero; a missing one means no instances.
std::map<std::string, int32_t> gInstances; // by factory UUID text
CFBundleRefNum gNextRefNum = 1;

// The text serves as map key, so two UUID objects with the same bytes count for the same factory.
std::string UUIDText(CFUUIDRef uuid)
{
    CFStringRef text = CFUUIDCreateString(nullptr, uuid);
    std::string out = QStringFromCFString(text).toStdString();
    CFRelease(text);
    return out;
}

// The user's languages, most wanted first, then English.
QStringList Languages()
{
    // The first usable variable decides alone. LANG=de_AT.UTF-8 gives de_AT, de, en; with
    // en_US.UTF-8 the second "en" is dropped as a duplicate.
    QStringList out;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString value = QString::fromLocal8Bit(qgetenv(name));
        if (!value.isEmpty() && value != "C" && value != "POSIX") {
            out << value.section('.', 0, 0) << value.left(2);
            break;
        }
    }
    out << QStringLiteral("en");
    out.removeDuplicates();
    return out;
}

// The string table of a language, read on first use and kept; NULL when the bundle has none
// that can be read (asked again next time).
const QVariantMap* StringTable(PlugInBundle* bundle, const QString& language, const QString& table)
{
    const QString path = QString::fromStdString(bundle->folder) + "/" + language + ".lproj/" + table + ".plist";
    auto kept = bundle->stringTables.find(path);
    if (kept != bundle->stringTables.end())
        return &kept->second;
    QVariantMap strings;
    if (!QFileInfo::exists(path) ||
        PropertyListReadDictionaryFile(path, kPropertyListImportMaxFileSize, &strings) != noErr)
        return nullptr;
    // Adding further tables to a std::map moves none of its entries, so the returned pointer stays
    // good as long as the bundle does.
    return &bundle->stringTables.emplace(path, std::move(strings)).first->second;
}

} // namespace

std::string KorvaneCMResourceFolder()
{
    QByteArray env = qgetenv("KORVANE_CM_RESOURCES");
    // Taken without looking whether the folder exists; a wrong one shows up as -1 when the
    // resource map is opened.
    if (!env.isEmpty())
        return env.toStdString();
    // applicationDirPath needs a running application object, so without one the installed layout
    // is not tried.
    if (QCoreApplication::instance()) {
        QString installed =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/korvane/korvane-cm"));
        if (QFileInfo(installed).isDir())
            return QDir::cleanPath(installed).toStdString();
    }
    return KORVANE_CM_SOURCE_RESOURCES;
}

PlugInBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier)
{
    if (!identifier)
        return nullptr;
    std::string id = QStringFromCFString(identifier).toStdString();
    auto it = gBundles.find(id);
    if (it != gBundles.end())
        return it->second.get();
    if (id != kKorvaneCMBundleIdentifier)
        return nullptr;
    // The folder is settled here: a later change of the environment has no effect on a bundle
    // already registered.
    auto bundle = std::make_unique<PlugInBundle>(PlugInBundle{id, KorvaneCMResourceFolder(), {}});
    PlugInBundleRef ref = bundle.get();
    gBundles[id] = std::move(bundle);
    return ref;
}

CFStringRef CFBundleCopyLocalizedString(PlugInBundleRef bundle, CFStringRef key, CFStringRef value,
                                        CFStringRef tableName)
{
    if (!bundle || !key)
        return nullptr;
    QString table = tableName ? QStringFromCFString(tableName) : QStringLiteral("Localizable");
    QString wanted = QStringFromCFString(key);
    // The fallback works per key, not per table: a text missing from de_AT is still looked for in
    // de, then en. An entry that is not a string counts as missing.
    for (const QString& language : Languages()) {
        const QVariantMap* strings = StringTable(bundle, language, table);
        if (!strings)
            continue;
        auto it = strings->find(wanted);
        if (it != strings->end() && it->typeId() == QMetaType::QString)
            return CFStringCreateWithQString(it->toString());
    }
    return CFStringCreateCopy(nullptr, value ? value : key);
}

CFBundleRefNum CFBundleOpenBundleResourceMap(PlugInBundleRef bundle)
{
    if (!bundle || !QFileInfo(QString::fromStdString(bundle->folder)).isDir())
        return -1;
    ToolboxSetDialogForms(bundle->folder, {{kKorvaneCMDialogID, "KorvaneCMDialog"}});
    // Called only to fill the cache; a language without a table does not make the opening fail.
    for (const QString& language : Languages())
        StringTable(bundle, language, QStringLiteral("Localizable"));
    return gNextRefNum++;
}

void CFBundleCloseBundleResourceMap(PlugInBundleRef bundle, CFBundleRefNum refNum)
{
    // The number is only checked for being positive, not matched to an opening, so openings do not
    // nest: one close takes the forms away.
    if (bundle && refNum > 0)
        ToolboxSetDialogForms(std::string(), {});
}

void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID)
{
    if (factoryID)
        ++gInstances[UUIDText(factoryID)];
}

void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID)
{
    if (!factoryID)
        return;
    auto it = gInstances.find(UUIDText(factoryID));
    // The count drops inside the condition, and the entry goes when it reaches zero. Removing an
    // unknown factory does nothing.
    if (it != gInstances.end() && --it->second <= 0)
        gInstances.erase(it);
}

int32_t CFPlugInInstanceCountForFactory(CFUUIDRef factoryID)
{
    auto it = factoryID ? gInstances.find(UUIDText(factoryID)) : gInstances.end();
    return it == gInstances.end() ? 0 : it->second;
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef allocator, CFUUIDBytes b)
{
    // The text takes 32 hex digits, 4 hyphens and the closing null, 37 bytes in all.
    char text[40];
    snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b.byte0,
             b.byte1, b.byte2, b.byte3, b.byte4, b.byte5, b.byte6, b.byte7, b.byte8, b.byte9, b.byte10, b.byte11,
             b.byte12, b.byte13, b.byte14, b.byte15);
    CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingASCII);
    CFUUIDRef uuid = CFUUIDCreateFromString(allocator, string);
    CFRelease(string);
    return uuid;
}

void PlugInBundleResetForTesting()
{
    // This frees the bundles, so references obtained earlier must not be used afterwards.
    gBundles.clear();
    gInstances.clear();
}
