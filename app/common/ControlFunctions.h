// The shared rules of every tag editor: moving values between an open media file and the controls
// that edit them, marking the controls the user changed, writing a file back with the music
// player refresh the preferences ask for, finding a free file name and reading a Finder comment.
//
// A control remembers the text it was loaded with (its loaded text): a value is written back only
// when the control's text differs from it, and a changed control has a pale yellow background.
// A loaded text is a QString; a null QString stands for "no loaded text" (the value is then always
// written), while an absent value loads as the empty, non-null string.
//
// Controls are any object with a text value (desktop/ControlValues.h). Everything here that
// touches a control runs on the GUI thread; UpdateMediaFileAndRefreshiTunes may run on a worker.
#pragma once

#include <QColor>
#include <QString>

#include <functional>

#include "engine/StatusNames.h"
#include "tags/MediaFile.h"
#include "utility/plat/Status.h"

class QObject;
class QWidget;

// User defaults read here.
inline constexpr char kDontHighlightDirtyControlsKey[] = "kDontHighlightDirtyControlsKey"; // bool, default NO
inline constexpr char kRefreshiTunesKey[] = "kRefreshiTunesKey"; // 0 never, 1 Quick Edit only (default), 2 every save

// The background of a changed control, and of an unchanged one.
QColor DirtyControlColor();
QColor CleanControlColor();

// Loading: the control (may be nullptr) shows the value; the loaded text (may be NULL) gets it.
// String: 0, or kParamErr when the stored text is not UTF-8 (the control then shows nothing).
OSStatus LoadControlFromMediaFileString(MediaFileDataID dataID, MediaFileRef file, QObject* control,
                                        QString* outLoadedText);
// Integer: a value above 0 shows in decimal; anything else (absent, 0, negative, an error) shows
// empty. Returns MediaFileGetInteger's status.
OSStatus LoadControlFromMediaFileInteger(MediaFileDataID dataID, MediaFileRef file, QObject* control,
                                         QString* outLoadedText);
// Float: a value above 0 as "%.2f" without trailing zeros or point (120.00 -> 120, 3.50 -> 3.5).
// Returns MediaFileGetFloat's status.
OSStatus LoadControlFromMediaFileFloat(MediaFileDataID dataID, MediaFileRef file, QObject* control,
                                       QString* outLoadedText);

// Saving: nothing (0) without a file or control, for a control without a text value, or when the
// text equals the loaded text; otherwise the setter's status. The change stays in memory until the
// file is updated. The integer form writes the text's integer value (an emptied control writes 0),
// the float form its floating-point value.
OSStatus SaveControlStringToMediaFile(MediaFileDataID dataID, MediaFileRef file, QObject* control,
                                      const QString& loadedText);
OSStatus SaveControlIntegerToMediaFile(MediaFileDataID dataID, MediaFileRef file, QObject* control,
                                       const QString& loadedText);
OSStatus SaveControlFloatToMediaFile(MediaFileDataID dataID, MediaFileRef file, QObject* control,
                                     const QString& loadedText);

// Whether the control's text differs from its loaded text; colours it (dirty or white) unless
// kDontHighlightDirtyControlsKey keeps the colour of a changed control. False, colours untouched,
// without a control or a loaded text.
bool HighlightControlIfChanged(QWidget* control, const QString& loadedText);

// The music player side of a refresh. The player bridge sets `isRunning` and `isCacheLoaded`, the
// cache panel `runCachePanel` (modal: shows the title and subtitle while it loads the cache, and
// returns when done). Unset hooks count as "not running", "not loaded" and "no panel".
struct ITunesCacheHooks {
    std::function<bool()> isRunning;
    std::function<bool()> isCacheLoaded;
    std::function<void(const QString& title, const QString& subtitle)> runCachePanel;
};
void SetITunesCacheHooks(ITunesCacheHooks hooks);

// Loads the player's track cache (through the panel) when the preferences ask for refreshes or
// `force` is set, the player runs and the cache is not loaded yet. Always 0.
OSStatus RefreshiTunesInfoCache(bool force);

// MediaFileUpdateWritten (kReadOnlyKindErr, nothing written, for a picture or a movie); then,
// when kRefreshiTunesKey is 2 and the file has a path, whatever the update's status,
// RefreshiTunesInfoCache(false) and ITunesRefreshTrackAtPath with the path, on the GUI thread (a
// worker hands them over and waits). Returns the update's status.
OSStatus UpdateMediaFileAndRefreshiTunes(MediaFileRef file, MediaFileUpdateOptions options);

// Asked when a save was refused because another program changed the file after the editor read
// it (nothing was written): Save Anyway (write the edits over the file as it is now), Revert (read
// the file again, dropping the edits) or Cancel (keep the edits; also Escape).
enum class FileChangedOnDiskAnswer { kSaveAnyway, kRevert, kCancel };
FileChangedOnDiskAnswer AskAboutFileChangedOnDisk(QWidget* window, const QString& path);
// Whether a save refused with `status` asks that question: kMismatchErr for a file that is still
// at `path`. A file that is gone leaves nothing to save over or revert to: its refusal is told as
// fnfErr (*outStatus, as SaveRefusalStatus gives it).
bool SaveRefusalAsksAboutChange(OSStatus status, const QString& path, OSStatus* outStatus);

// The explanation of a failed save of the file at `path` with its cause added (none for 0): the
// status's name and, for the statuses users meet and the causes the file shows (read-only, locked,
// no permission, gone), a sentence that says it in words. `before` is what the editor's failed save
// before this one left (WhatFailedChangeLeft).
QString SavingFileChangesErrorText(OSStatus status, const QString& path,
                                   FailedChangeLeft before = FailedChangeLeft::kFileAsItWas);
// The title of that message: a save that changed the file without finishing (a change the disk
// may not keep, or one left part-written), or one tried again over such a file, is not told as
// changes that could not be saved.
QString SavingFileChangesErrorTitle(OSStatus status, FailedChangeLeft before = FailedChangeLeft::kFileAsItWas);

// A name that nothing (not even a dangling link) takes in the folder: the name itself, else
// "base#n.ext" (or "name#n" without an extension) with n from 1, the base cut so that the name
// fits in 255 bytes of UTF-8. The result is a file name, not a path; null for a null or empty name
// or folder.
QString MakeUniqueFilePath(const QString& name, const QString& folder);
// The name MakeUniqueFilePath tries with the number `number` (from 1): "base#n.ext" or "name#n".
QString NumberedFileName(const QString& name, uint32_t number);

// The item's Finder comment: the user.xdg.comment attribute as UTF-8 text, else the desktop
// database's comment. *outComment gets a null string when there is none. The status of making the
// file reference or of the reads; kTextMalformedInputErr (-8739) for bytes that are not UTF-8.
OSStatus CopyFinderCommentForPath(const char* path, QString* outComment);
