// What the plug-in needs of CFPlugIn and CFBundle: the count of live instances per factory, a
// UUID made from its 16 bytes, and the plug-in's bundle, which is a resource folder.
//
// The bundle of the identifier kKorvaneCMBundleIdentifier is the folder named by
// $KORVANE_CM_RESOURCES, else share/korvane/korvane-cm beside the program's folder (the
// installed layout), else the folder the program was built from. It holds:
//   <language>.lproj/Localizable.plist   the string table of a language (a dictionary of
//                                        texts by key); English when the user's language has none
//   KorvaneCMDialog.ui                   dialog 1000
// Opening the bundle's resource map makes its dialogs the ones GetNewDialog finds and reads the
// string tables of the user's languages; a missing folder cannot be opened (-1). A string table
// is read once and kept with its bundle: a message shown later (after a failed save, say) needs
// no file, nor access to the folder, at that moment.
#pragma once

#include "utility/Bundles.h"
#include "utility/plat/CoreFoundation.h"

#include <QVariantMap>

#include <map>
#include <string>

inline constexpr const char* kKorvaneCMBundleIdentifier = "org.korvane.korvane-cm";
enum : int16_t { kKorvaneCMDialogID = 1000 };

struct PlugInBundle {
    std::string identifier;
    std::string folder;
    std::map<QString, QVariantMap> stringTables; // the tables read, by path
};
typedef PlugInBundle* PlugInBundleRef;
typedef int16_t CFBundleRefNum;

// The bundle registered under the identifier (the plug-in's own is registered on first use);
// NULL when there is none. Not owned by the caller.
PlugInBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier);
// The resource folder of the plug-in's own bundle, as described above.
std::string KorvaneCMResourceFolder();
// The text of key in the table (NULL: "Localizable") of the user's language, else English,
// else value (else the key itself). NULL for a NULL bundle or key. The caller releases it.
CFStringRef CFBundleCopyLocalizedString(PlugInBundleRef bundle, CFStringRef key, CFStringRef value,
                                        CFStringRef tableName);
// A reference number (1 and up), or -1 when the bundle's folder cannot be opened.
CFBundleRefNum CFBundleOpenBundleResourceMap(PlugInBundleRef bundle);
void CFBundleCloseBundleResourceMap(PlugInBundleRef bundle, CFBundleRefNum refNum);

// The count of live instances a factory has made.
void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID);
void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID);
int32_t CFPlugInInstanceCountForFactory(CFUUIDRef factoryID);

// A new UUID object for the bytes (the caller releases it).
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef allocator, CFUUIDBytes bytes);

// For tests: forget the registered bundles, so that the resource folder is looked up again.
void PlugInBundleResetForTesting();
