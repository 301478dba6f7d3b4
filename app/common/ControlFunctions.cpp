/*
 * Moves single values between media files and edit controls, and holds helpers for unique file
 * names, file comments, the track cache refresh and save failure messages. Each load function
 * fills a control and hands back the text it put there. The caller keeps that text and passes it
 * to the save and highlight functions, which compare it with the control's present text to find
 * what the user changed. In that comparison a null text means nothing was loaded, while an empty
 * one means the value was absent.
 */
#include "app/common/ControlFunctions.h"

#include "desktop/ControlValues.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/Prompter.h"
#include "engine/CFStringBridge.h"
#include "engine/ITunesRefresh.h"
#include "engine/MainThread.h"
#include "engine/MediaFileWrites.h"
#include "engine/NativePaths.h"
#include "engine/StatusNames.h"
#include "engine/UserDefaults.h"
#include "utility/FileRefs.h"
#include "utility/plat/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace
{

// The loaded text of an absent value: empty, but not "none".
QString EmptyLoadedText()
{
    // A null string here would make SaveControl write without comparing and
    // HighlightControlIfChanged ignore the control.
    return QStringLiteral("");
}

void HandOut(QString* out, const QString& text)
{
    if (out)
        *out = text;
}

std::mutex gHooksMutex;
ITunesCacheHooks gHooks;

ITunesCacheHooks CurrentHooks()
{
    // The hooks are copied so that they run with the mutex free; the panel hook can last as long
    // as a whole cache build.
    std::lock_guard<std::mutex> lock(gHooksMutex);
    return gHooks;
}

bool IsValidUtf8(const char* text)
{
    // Stateless makes a sequence cut off at the end of the text an error, instead of holding it
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(QByteArrayView(text));
    return !decoder.hasError();
}

} // namespace

QColor DirtyControlColor()
{
    return QColor::fromRgbF(1.0f, 1.0f, 0.5f, 1.0f);
}

QColor CleanControlColor()
{
    return QColor(Qt::white);
}

// A null file or a failed read empties the control and still returns noErr; only text that is not
// valid UTF-8 gives kParamErr. The integer and float loaders return the read's own status instead.
OSStatus LoadControlFromMediaFileString(MediaFileDataID dataID, MediaFileRef file, QObject* control,
                                        QString* outLoadedText)
{
    char* text = nullptr;
    const OSStatus err = file ? MediaFileCopyString(file, dataID, &text) : OSStatus(kParamErr);
    QString value = EmptyLoadedText();
    OSStatus status = noErr;
    if (err == noErr && text) {
        if (IsValidUtf8(text))
            value = QString::fromUtf8(text);
        else
            status = kParamErr;
    }
    // Runs on every path, as the copied text belongs to this function and freeing null does
    // nothing.
    free(text);
    SetControlStringValue(control, value);
    HandOut(outLoadedText, value);
    return status;
}

OSStatus LoadControlFromMediaFileInteger(MediaFileDataID dataID, MediaFileRef file, QObject* control,
                                         QString* outLoadedText)
{
    int32_t value = 0;
    const OSStatus err = MediaFileGetInteger(file, dataID, &value);
    // Zero and negative numbers count as absent, so a track number of 0 shows as an empty control
    // and not as "0".
    if (err == noErr && value > 0) {
        const QString text = QString::number(value);
        SetControlIntValue(control, value);
        HandOut(outLoadedText, text);
    } else {
        SetControlStringValue(control, EmptyLoadedText());
        HandOut(outLoadedText, EmptyLoadedText());
    }
    return err;
}

OSStatus LoadControlFromMediaFileFloat(MediaFileDataID dataID, MediaFileRef file, QObject* control,
                                       QString* outLoadedText)
{
    double value = 0.0;
    const OSStatus err = MediaFileGetFloat(file, dataID, &value);
    QString text = EmptyLoadedText();
    if (err == noErr && value > 0.0) {
        char buffer[64];
        // At most two decimals are shown, without trailing zeros: 120 gives "120.00" and ends as
        // "120", 98.504 gives "98.50" and ends as "98.5".
        snprintf(buffer, sizeof buffer, "%.2f", value);
        std::string s(buffer);
        if (s.find('.') != std::string::npos) {
            while (!s.empty() && s.back() == '0')
                s.pop_back();
            if (!s.empty() && s.back() == '.')
                s.pop_back();
        }
        text = QString::fromStdString(s);
    }
    SetControlStringValue(control, text);
    HandOut(outLoadedText, text);
    return err;
}

namespace
{

enum class SaveKind { String, Integer, Float };

// The one save path behind the three public functions. A null file or control, a null control text
// and an unchanged text all return noErr without writing. An empty text is not null, so a field
// the user cleared is still written.
OSStatus SaveControl(SaveKind kind, MediaFileDataID dataID, MediaFileRef file, QObject* control,
                     const QString& loadedText)
{
    if (!file || !control)
        return noErr;
    const QString text = ControlStringValue(control);
    if (text.isNull())
        return noErr;
    // Comparing texts, not numbers, protects precision: a stored 98.504 shown as "98.5" is not
    // rewritten as 98.5 unless the user edits it. A null loaded text skips the comparison and
    // forces the write.
    if (!loadedText.isNull() && text == loadedText)
        return noErr;
    switch (kind) {
    case SaveKind::String:
        return MediaFileSetString(file, dataID, text.toUtf8().constData());
    case SaveKind::Integer:
        return MediaFileSetInteger(file, dataID, StringIntValue(text));
    case SaveKind::Float:
        return MediaFileSetFloat(file, dataID, StringDoubleValue(text));
    }
    return noErr;
}

} // namespace

OSStatus SaveControlStringToMediaFile(MediaFileDataID dataID, MediaFileRef file, QObject* control,
                                      const QString& loadedText)
{
    return SaveControl(SaveKind::String, dataID, file, control, loadedText);
}

OSStatus SaveControlIntegerToMediaFile(MediaFileDataID dataID, MediaFileRef file, QObject* control,
                                       const QString& loadedText)
{
    return SaveControl(SaveKind::Integer, dataID, file, control, loadedText);
}

OSStatus SaveControlFloatToMediaFile(MediaFileDataID dataID, MediaFileRef file, QObject* control,
                                     const QString& loadedText)
{
    return SaveControl(SaveKind::Float, dataID, file, control, loadedText);
}

bool HighlightControlIfChanged(QWidget* control, const QString& loadedText)
{
    // With no loaded text there is nothing to compare with, so the control keeps its colour and
    // counts as unchanged.
    if (!control || loadedText.isNull())
        return false;
    if (ControlStringValue(control) == loadedText) {
        SetControlBackgroundColor(control, CleanControlColor());
        return false;
    }
    // The preference suppresses only the colour; the change is still reported to the caller.
    if (!NSUserDefaultsExtensions::boolForKey(QString::fromLatin1(kDontHighlightDirtyControlsKey)))
        SetControlBackgroundColor(control, DirtyControlColor());
    return true;
}

void SetITunesCacheHooks(ITunesCacheHooks hooks)
{
    std::lock_guard<std::mutex> lock(gHooksMutex);
    gHooks = std::move(hooks);
}

// Forcing overrides the preference and the already loaded check, but not the need for a running
// player. Without an isRunning hook the player counts as not running; without an isCacheLoaded
// hook the cache counts as not loaded. Every path returns noErr.
OSStatus RefreshiTunesInfoCache(bool force)
{
    if (NSUserDefaultsExtensions::integerForKeyWithDefault(QString::fromLatin1(kRefreshiTunesKey), 1) == 0 && !force)
        return noErr;
    const ITunesCacheHooks hooks = CurrentHooks();
    if (!hooks.isRunning || !hooks.isRunning())
        return noErr;
    if (hooks.isCacheLoaded && hooks.isCacheLoaded() && !force)
        return noErr;
    if (hooks.runCachePanel)
        hooks.runCachePanel(LocalizedString("kRefreshingiTunesInfoCacheTitleKey"),
                            LocalizedString("kRefreshingiTunesInfoCacheExplanationKey"));
    return noErr;
}

OSStatus UpdateMediaFileAndRefreshiTunes(MediaFileRef file, MediaFileUpdateOptions options)
{
    const OSStatus status = MediaFileUpdateWritten(file, options);
    // Only a preference of 2 refreshes the player after a write; an unset key reads as 1 and does
    // not. The status of the write is returned either way.
    if (NSUserDefaultsExtensions::integerForKeyWithDefault(QString::fromLatin1(kRefreshiTunesKey), 1) == 2) {
        const char* path = file ? MediaFileGetPath(file) : nullptr;
        if (path) {
            const std::string copy(path);
            // Capturing the copy by reference works because this call waits until the main thread
            // has run the block.
            PerformOnMainThreadAndWait([&copy] {
                RefreshiTunesInfoCache(false);
                ITunesRefreshTrackAtPath(copy.c_str());
            });
        }
    }
    return status;
}

namespace
{

bool ExistsAt(const QString& path)
{
    struct stat st {
    };
    // lstat does not follow links, so a symbolic link whose target is gone still counts as a taken
    // name.
    return lstat(NativePathBytes(path).constData(), &st) == 0;
}

// The longest start of `text` whose UTF-8 form has at most `maxBytes` bytes, cut between
// characters.
QString CutToUtf8Bytes(const QString& text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        // A surrogate pair is taken as one character of two units, so a cut never splits it. With
        // maxBytes 5, characters of 1, 2 and 4 bytes keep the first two: 1 + 2 fits, 3 + 4 does
        // not.
        const qsizetype units = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        const qsizetype size = text.mid(at, units).toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        at += units;
    }
    return text.left(at);
}

} // namespace

QString NumberedFileName(const QString& name, uint32_t number)
{
    // The extension follows the last point that is not the first character.
    const qsizetype point = name.lastIndexOf(QLatin1Char('.'));
    // Both ".profile" and "name." count as having no extension, so the number goes at their end.
    const bool hasExtension = point > 0 && point + 1 < name.size();
    const QString extension = hasExtension ? name.mid(point) : QString();
    const QString base = hasExtension ? name.left(point) : name;
    const QString tail = QStringLiteral("#%1").arg(number) + extension;
    // A file name may have 255 bytes on the usual file systems, so the base gives way and the
    // number and extension stay whole. For "song.mp3" and 2 the tail "#2.mp3" takes 6 bytes, which
    // leaves 249 for the base and gives "song#2.mp3".
    return CutToUtf8Bytes(base, 255 - tail.toUtf8().size()) + tail;
}

// Returns a bare name, not a path: the given name if it is free in the folder, otherwise the first
// free numbered one. An empty name or folder gives a null string.
QString MakeUniqueFilePath(const QString& name, const QString& folder)
{
    if (name.isEmpty() || folder.isEmpty())
        return {};
    const QString folderPrefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!ExistsAt(folderPrefix + name))
        return name;
    // The counter wraps to 0 after the largest 32-bit number, which ends the search.
    for (uint32_t n = 1; n != 0; ++n) {
        const QString candidate = NumberedFileName(name, n);
        if (!ExistsAt(folderPrefix + candidate))
            return candidate;
    }
    return {};
}

// Looks at the extended attribute first and at the desktop database only when that gives nothing.
// The output is reset before anything can fail, so noErr with a null comment means the file has
// none.
OSStatus CopyFinderCommentForPath(const char* path, QString* outComment)
{
    if (outComment)
        *outComment = QString();
    if (!path || !outComment)
        return kParamErr;
    FSRef ref;
    OSStatus err = FSPathMakeRef(reinterpret_cast<const uint8_t*>(path), &ref, nullptr);
    if (err != noErr)
        return err;

    // The comment as the file managers keep it.
    static const char kAttribute[] = "user.xdg.comment";
    QByteArray bytes;
    // The first getxattr asks for the size and the second reads. If the value grew in between, the
    // read fails with ERANGE and both are repeated, up to four times in all.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = getxattr(path, kAttribute, nullptr, 0);
        if (size <= 0)
            break;
        bytes.resize(size);
        const ssize_t got = getxattr(path, kAttribute, bytes.data(), static_cast<size_t>(size));
        if (got >= 0) {
            // The value may also have shrunk since its size was asked for, so only the bytes
            // really read are kept.
            bytes.resize(got);
            break;
        }
        bytes.clear();
        if (errno != ERANGE)
            break;
    }
    if (!bytes.isEmpty()) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return kTextMalformedInputErr;
        *outComment = text;
        return noErr;
    }

    // The desktop database's comment.
    FSSpec spec;
    err = FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr);
    if (err != noErr)
        return err;
    Str255 comment{};
    err = FSpDTGetComment(&spec, comment);
    if (err != noErr)
        return err;
    if (comment[0] == 0)
        return noErr;
    // A Str255 keeps its length in byte 0 and its text from byte 1 on, so a length of 5 means
    // bytes 1 to 5.
    CFStringRef string = CFStringCreateWithBytes(nullptr, comment + 1, comment[0], kCFStringEncodingMacRoman, false);
    if (!string)
        return kTextMalformedInputErr;
    *outComment = QStringFromCFString(string);
    CFRelease(string);
    return noErr;
}

FileChangedOnDiskAnswer AskAboutFileChangedOnDisk(QWidget* window, const QString& path)
{
    const int answer = Prompter::sharedPrompter()->runAlert(
        window, LocalizedString("kFileChangedOnDiskTitleKey").arg(QFileInfo(path).fileName()),
        LocalizedString("kFileChangedOnDiskExplanationKey"), LocalizedString("kSaveAnywayKey"),
        LocalizedString("kRevertKey"), LocalizedString("kCancelKey"));
    // Anything but 1 or 0 counts as cancel, so an unexpected answer neither overwrites the file
    // nor drops the changes.
    return answer == 1   ? FileChangedOnDiskAnswer::kSaveAnyway
           : answer == 0 ? FileChangedOnDiskAnswer::kRevert
                         : FileChangedOnDiskAnswer::kCancel;
}

// The output must not be null: it receives the refined status on every call, also when the result
// is false. Only kMismatchErr leads to the question about a changed file.
bool SaveRefusalAsksAboutChange(OSStatus status, const QString& path, OSStatus* outStatus)
{
    *outStatus = SaveRefusalStatus(status, NativePathBytes(path).constData());
    return *outStatus == kMismatchErr;
}

// Chooses by the same test as SavingFileChangesErrorText, so both need the same status and
// `before` for the title and text to agree on the file's state.
QString SavingFileChangesErrorTitle(OSStatus status, FailedChangeLeft before)
{
    return LocalizedString(WhatFailedChangeLeft(status, before) == FailedChangeLeft::kFileAsItWas
                               ? "kSavingFileChangesErrorTitleKey"
                               : "kSavingFileChangesUnfinishedErrorTitleKey");
}

QString SavingFileChangesErrorText(OSStatus status, const QString& path, FailedChangeLeft before)
{
    QString text = LocalizedString(WhatFailedChangeLeft(status, before) == FailedChangeLeft::kFileAsItWas
                                       ? "kSavingFileChangesErrorExplanationKey"
                                       : "kSavingFileChangesUnfinishedErrorExplanationKey");
    // With noErr there is no cause to name, so the explanation stands alone.
    if (status != noErr) {
        text += QStringLiteral("\n\n") +
                MessageWithSaveRefusalCause(LocalizedString("kSavingFileChangesErrorCauseKey")
                                                .arg(QString::fromStdString(StatusNameForMessage(status))),
                                            status, path);
    }
    return text;
}
