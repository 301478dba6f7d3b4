// Conversions between the procedural layers' CF strings and Qt strings (both UTF-16).
#pragma once

#include "utility/plat/CoreFoundation.h"

#include <QString>

// A null QString for NULL, else the string's text (an empty text stays a non-null QString).
QString QStringFromCFString(CFStringRef string);
// New strings holding the text; the caller releases them.
CFStringRef CFStringCreateWithQString(const QString& text);
CFMutableStringRef CFStringCreateMutableWithQString(const QString& text);
// Replaces the whole contents of `target` by the text.
void CFStringReplaceAllWithQString(CFMutableStringRef target, const QString& text);
