// The program's string table: one English text per key, read from the property list that the
// program carries as the resource ":/korvane/Localizable.plist" (a dictionary key -> text; format
// texts take their arguments as %1, %2, ... in order). A key without a text shows the key itself.
//
// The table is also installed as a QTranslator that answers for every context, so that texts the
// engine asks for through QCoreApplication::translate(context, key) come from the same table.
#pragma once

#include "engine/StatusNames.h"

#include <QString>
#include <QStringList>

inline constexpr char kLocalizedStringTablePath[] = ":/korvane/Localizable.plist";

// The text of `key`; the key itself when the table has none (or there is no table).
QString LocalizedString(const QString& key);
QString LocalizedString(const char* key);

// Reads the table (once) and, when an application object exists, installs its translator (once).
// Returns whether a table was found. LocalizedString reads the table by itself on first use.
bool InstallLocalizedStrings();

// Every key of the table, sorted.
QStringList LocalizedStringKeys();
// Whether the table holds a text for `key`.
bool HasLocalizedString(const QString& key);

// `message` followed by the table's sentence that says in words why an operation failed with
// `status` (StatusCauseKey), a blank between; `message` alone for a status without one, and for
// one whose sentence names the file's folder, which only a save's message knows.
QString MessageWithStatusCause(const QString& message, OSStatus status, StatusCauseUse use = StatusCauseUse::kFile);
// MessageWithStatusCause for a save of the file at `path` refused with `status`: the sentence is
// that of the cause the file shows now or the tag library noted beside the status (FileFailureWords:
// gone, read-only, locked, no permission, still being written, empty, cut short) where the status
// does not say it itself; a folder that would not take the file's new copy is named.
QString MessageWithSaveRefusalCause(const QString& message, OSStatus status, const QString& path);
// The table's sentence that tells a read the system failed with the error number `err`
// (ReadFailureStatus): the disk's failure for the disk's numbers, else the system's words for it.
QString ReadFailureSentence(int err);
// The words of the string table's `key` about another file than the one a message is about: %1
// its path as shown, %2 `detail` where it is given.
QString OtherFileWords(const char* key, const QString& path, const QString& detail = QString());
// The same with, as %2, the sentence of a read the system failed with `err` (ReadFailureSentence).
QString OtherFileReadFailureWords(const char* key, const QString& path, int err);
