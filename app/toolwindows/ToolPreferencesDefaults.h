// The settings a tool starts from when a tool chain adds it or a window builds its run: the
// general defaults, plus the naming settings of the Renamer and the catalogue line of the
// Catalog Creator.
#pragma once

#include <QString>

#include <memory>

class MediaFileToolPreferences;

// Default settings for the tool whose className() is `toolClassName`. The name must match exactly:
// a subclass of the Renamer or the Catalog Creator answers another name and gets the general
// defaults.
std::shared_ptr<MediaFileToolPreferences> mediaFileToolPreferencesWithSmartDefaultsForToolOfClass(
    const QString& toolClassName);
