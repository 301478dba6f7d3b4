/*
 * Builds a fresh settings object for each call, starting from the general defaults and overwriting
 * chosen fields for two tool classes. Callers may change the result freely, as no copy is kept
 * here.
 */
#include "app/toolwindows/ToolPreferencesDefaults.h"

#include "app/tools/MediaFileToolCatalogCreator.h"
#include "app/tools/MediaFileToolRenamer.h"
#include "engine/MediaFileToolPreferences.h"

std::shared_ptr<MediaFileToolPreferences> mediaFileToolPreferencesWithSmartDefaultsForToolOfClass(
    const QString& toolClassName)
{
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    // Compared with the class name as text, case included. A name that matches neither branch is
    // no error: it falls through and the general defaults are returned unchanged.
    if (toolClassName == QLatin1String("MediaFileToolRenamer")) {
        preferences->setSearchExpressionString(QStringLiteral("%#. %t"));
        preferences->setMaxFileNameLength(255);
        preferences->setRenameAliasesNotOriginals(false);
        preferences->setParentFolderExpression(QString());
        preferences->setOptions(MediaFileToolRenamer::kRenamerOnlyAudioFiles);
        preferences->setLeadingZeroType(1);
        preferences->setFilenameCompatibilityType(0);
        preferences->setExtensionHandlingType(2);
        preferences->setIgnoreNonMediaFiles(true);
    } else if (toolClassName == QLatin1String("MediaFileToolCatalogCreator")) {
        // "\\t" is the expression language's tab, kept as a backslash and a "t".
        preferences->setCatalogExpressionString(QStringLiteral("%g\\t%a\\t%l\\t%t\\t%p"));
    }
    return preferences;
}
