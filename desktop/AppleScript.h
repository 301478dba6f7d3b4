// The script runner of the desktop programs. Linux has no scripting component, so the runner
// behaves as the platform did when none could be opened: nothing runs, the result descriptor is
// left alone, and the functions that report a status say why (paramErr for a text type other
// than 'TEXT' or 'utxt', errOSACantOpenComponent otherwise). The music player is reached through
// the player bridge (ITunesBridge.h) instead.
#pragma once

#include "utility/plat/AppleEvents.h"
#include "utility/plat/Handles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

inline constexpr OSStatus errOSACantOpenComponent = -6736;

// Runs a script text of the given type ('TEXT' or 'utxt'); the value, if any, goes into
// `result` (may be NULL). Nothing happens without a component.
void AppleScriptExecute(const QString& script, AEDesc* result, DescType textType);

// As AppleScriptExecute, with a status: paramErr for an unknown text type, else
// errOSACantOpenComponent.
OSStatus AppleScriptExecuteWithResult(const QString& script, AEDesc* result, DescType textType, DescType resultType);

// The script's value as bytes after headerSize zero bytes; a null QByteArray for no value.
QByteArray AppleScriptCopyResultData(const char* script, uint32_t headerSize);
// The script's list of texts, in order; an empty list when the script gives none.
QStringList AppleScriptCopyResultStringList(const char* script);
// The script's value as an alias handle (the caller disposes it); NULL for none.
Handle AppleScriptCopyResultAlias(const QString& script, DescType textType);
// The script's value as text (at most 1024 UTF-16 units); a null QString for none.
QString AppleScriptCopyResultString(const QString& script, DescType textType);
// The script's value as a four-character code / a 32-bit integer; 0 for none.
uint32_t AppleScriptGetResultEnum(const char* script);
int32_t AppleScriptGetResultLong(const char* script);
// AppleScriptExecuteWithResult without a result, for a 'TEXT' script.
OSStatus AppleScriptRun(const char* script);
