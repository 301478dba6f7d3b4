#include "plugin/KorvaneCMPlugIn.h"

#include "engine/CFStringBridge.h"
#include "engine/MediaFileWrites.h"
#include "engine/NativePaths.h"
#include "engine/StatusNames.h"
#include "plugin/ContextualMenuCommands.h"
#include "plugin/toolkit/DialogItems.h"
#include "plugin/toolkit/MenusAndControls.h"
#include "utility/AppleEventUtilities.h"
#include "utility/FileRefs.h"

#include <QFileInfo>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <string>

const ContextualMenuInterfaceStruct gTestInterfaceFunctionTable = {
    nullptr,
    KorvaneCMPlugInQueryInterface,
    KorvaneCMPlugInAddRef,
    KorvaneCMPlugInRelease,
    KorvaneCMPlugInExamineContext,
    KorvaneCMPlugInHandleSelection,
    KorvaneCMPlugInPostMenuCleanup,
};

namespace
{

CFUUIDRef ConstantUUID(const char* text)
{
    CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingASCII);
    CFUUIDRef uuid = CFUUIDGetConstantUUIDWithString(nullptr, string);
    CFRelease(string);
    return uuid;
}

// Two UUIDs are the same identifier when their bytes are.
bool SameUUID(CFUUIDRef a, CFUUIDRef b)
{
    if (!a || !b)
        return false;
    CFUUIDBytes x = CFUUIDGetUUIDBytes(a), y = CFUUIDGetUUIDBytes(b);
    return std::memcmp(&x, &y, sizeof x) == 0;
}

CMPlugInInstance* Instance(void* thisInstance)
{
    return static_cast<CMPlugInInstance*>(thisInstance);
}

// The tag fields of the dialog: texts by item and data ID, numbers likewise.
struct TextField {
    int16_t item;
    MediaFileDataID dataID;
};
constexpr TextField kTextFields[] = {
    {kItemArtist, kMediaFileDataIDArtist},
    {kItemAlbum, kMediaFileDataIDAlbum},
    {kItemTitle, kMediaFileDataIDTitle},
    {kItemGenre, kMediaFileDataIDGenre},
};
constexpr TextField kNumberFields[] = {
    {kItemTrack, kMediaFileDataIDTrackNumber},
    {kItemTotalTracks, kMediaFileDataIDTotalTracks},
    {kItemYear, kMediaFileDataIDYear},
};

// The longest text a field shows and writes, in bytes.
constexpr size_t kMaxTextBytes = 255;

// The first 255 bytes of a text at most, never ending inside a UTF-8 sequence.
std::string CutText(const std::string& text)
{
    if (text.size() <= kMaxTextBytes)
        return text;
    size_t end = kMaxTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The working record of one edit: the texts (cut as shown) and the numbers, and what each field
// showed when the dialog opened, so that OK sets only the fields the user changed.
struct TagRecord {
    std::string texts[4];
    int32_t numbers[3] = {0, 0, 0};
    std::string shownTexts[4];
    std::string shownNumbers[3];
    std::string closingNumbers[3];
};

std::string NumberText(int32_t number)
{
    return number > 0 ? std::to_string(number) : std::string();
}

std::string ItemText(DialogRef dialog, int16_t item)
{
    Handle text = nullptr;
    if (GetDialogItemEditTextControlText(dialog, item, 0, &text) != noErr || !text)
        return {};
    std::string bytes(*text, size_t(GetHandleSize(text)));
    DisposeHandle(text);
    return bytes;
}

void FillDialog(DialogRef dialog, const TagRecord& tags)
{
    for (size_t i = 0; i < 4; ++i)
        SetDialogItemEditTextControlText(dialog, kTextFields[i].item, Size(tags.texts[i].size()), tags.texts[i].data());
    for (size_t i = 0; i < 3; ++i) {
        const std::string& text = tags.shownNumbers[i];
        SetDialogItemEditTextControlText(dialog, kNumberFields[i].item, Size(text.size()), text.data());
    }
    SelectDialogItemText(dialog, kItemArtist, 0, kArtistSelectionEnd);
}

void ReadDialog(DialogRef dialog, TagRecord* tags)
{
    for (size_t i = 0; i < 4; ++i)
        tags->texts[i] = ItemText(dialog, kTextFields[i].item);
    for (size_t i = 0; i < 3; ++i) {
        std::string text = ItemText(dialog, kNumberFields[i].item);
        Str255 p;
        SetPascal(p, text);
        StringToNum(p, &tags->numbers[i]);
        tags->closingNumbers[i] = text;
    }
}

// The chosen genre of the pop-up goes into the genre field.
void TakeChosenGenre(DialogRef dialog)
{
    int16_t value = GetDialogPopupControlValue(dialog, kItemGenrePopup);
    Handle handle = nullptr;
    GetDialogItemHandle(dialog, kItemGenrePopup, &handle);
    auto control = reinterpret_cast<ControlRef>(handle);
    MenuRef menu = control ? GetPopupMenuHandle(control, nullptr) : nullptr;
    if (!control || !menu)
        return;
    Str255 genre;
    GetMenuItemText(menu, value, genre);
    SetDialogItemEditTextControlTextString(dialog, kItemGenre, genre);
    DrawDialog(dialog);
}

// The file's seven fields into the record, as the dialog shows them.
void ReadTags(MediaFileRef file, TagRecord* tags)
{
    for (size_t i = 0; i < 4; ++i) {
        char* text = nullptr;
        tags->texts[i].clear();
        if (MediaFileCopyString(file, kTextFields[i].dataID, &text) == noErr && text)
            tags->texts[i] = CutText(text);
        std::free(text);
        tags->shownTexts[i] = tags->texts[i];
    }
    for (size_t i = 0; i < 3; ++i) {
        tags->numbers[i] = 0;
        MediaFileGetInteger(file, kNumberFields[i].dataID, &tags->numbers[i]);
        tags->shownNumbers[i] = NumberText(tags->numbers[i]);
    }
}

// Sets the fields the user changed (texts cut to 255 bytes, numbers as numbers) and writes the
// file with the option word 10. With no field changed nothing is written: the file keeps every
// byte, its tag version too. A picture or a movie is never written (kReadOnlyKindErr).
OSStatus WriteTags(MediaFileRef file, const TagRecord& tags)
{
    bool changed = false;
    for (size_t i = 0; i < 4; ++i) {
        if (tags.texts[i] == tags.shownTexts[i])
            continue;
        MediaFileSetString(file, kTextFields[i].dataID, CutText(tags.texts[i]).c_str());
        changed = true;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (tags.closingNumbers[i] == tags.shownNumbers[i])
            continue;
        MediaFileSetInteger(file, kNumberFields[i].dataID, tags.numbers[i]);
        changed = true;
    }
    return changed ? MediaFileUpdateWritten(file, kKorvaneCMUpdateOptions) : OSStatus(noErr);
}

// The text of `key` in the plug-in's string table (the key itself when the table has none).
QString BundleText(PlugInBundleRef bundle, const char* key)
{
    CFStringRef keyString = CFStringCreateWithCString(nullptr, key, kCFStringEncodingASCII);
    CFStringRef text = CFBundleCopyLocalizedString(bundle, keyString, keyString, nullptr);
    CFRelease(keyString);
    if (!text)
        return QString::fromLatin1(key);
    QString result = QStringFromCFString(text);
    CFRelease(text);
    return result;
}

std::string FileNameOf(const char* path)
{
    // Shown: a byte that is not UTF-8 is U+FFFD.
    return PathDisplayText(QFileInfo(PathFromNativeBytes(QByteArray(path))).fileName()).toStdString();
}

// `explanationKey` with the status's name, followed by the status's cause in words: that of the
// cause the file at `path` shows or the tag library noted beside the status (FileFailureWords) where
// the status does not say it itself; a folder that would not take the file's new copy is named.
QString ExplanationWithCause(PlugInBundleRef bundle, const char* explanationKey, OSStatus status, const char* path)
{
    QString text = BundleText(bundle, explanationKey).arg(QString::fromStdString(StatusNameForMessage(status)));
    const FailureWords failure = FileFailureWords(status, path, StatusCauseUse::kFile);
    if (failure.key)
        if (const QString sentence = SentenceNaming(BundleText(bundle, failure.key), failure.subject);
            !sentence.isEmpty())
            text += QLatin1Char(' ') + sentence;
    return text;
}

void AlertOpeningFailed(PlugInBundleRef bundle, const char* path, OSStatus status)
{
    StandardAlertTexts texts;
    texts.error =
        BundleText(bundle, "kOpeningFileErrorTitleKey").arg(QString::fromStdString(FileNameOf(path))).toStdString();
    // The cause the file shows: a status such as kReadErr is given both for a file cut short and for
    // a read the disk failed, and only what the reader noted for the path tells them apart.
    texts.explanation = ExplanationWithCause(bundle, "kOpeningFileErrorExplanationKey", status, path).toStdString();
    texts.defaultText = BundleText(bundle, "kOKKey").toStdString();
    DialogItemIndex hit = 0;
    StandardAlert(kAlertStopAlert, texts, &hit);
}

// A failed OK: the edits stay in the dialog. Most failures leave the file as it was; a change
// the disk may not keep, or one it left part-written, is told as what the file now holds, also
// where an OK after it failed with the file as it found it (*left: what the failed OKs before it
// left, updated).
void AlertSavingFailed(PlugInBundleRef bundle, const char* path, OSStatus status, FailedChangeLeft* left)
{
    *left = WhatFailedChangeLeft(status, *left);
    const bool asItWas = *left == FailedChangeLeft::kFileAsItWas;
    StandardAlertTexts texts;
    texts.error =
        BundleText(bundle, asItWas ? "kSavingFileChangesDetailedErrorTitleKey" : "kSavingFileChangesUnfinishedTitleKey")
            .arg(QString::fromStdString(FileNameOf(path)))
            .toStdString();
    texts.explanation =
        (ExplanationWithCause(bundle,
                              asItWas ? "kSavingFileChangesDetailedErrorExplanationKey"
                                      : "kSavingFileChangesUnfinishedExplanationKey",
                              status, path) +
         QLatin1Char(' ') + BundleText(bundle, asItWas ? "kEditsKeptInDialogKey" : "kEditsStillInDialogKey"))
            .toStdString();
    texts.defaultText = BundleText(bundle, "kOKKey").toStdString();
    DialogItemIndex hit = 0;
    StandardAlert(kAlertStopAlert, texts, &hit);
}

// The question of a save refused because another program changed the file after it was read.
enum class ChangedOnDiskAnswer { kSaveAnyway, kRevert, kCancel };
ChangedOnDiskAnswer AskAboutFileChangedOnDisk(PlugInBundleRef bundle, const char* path)
{
    StandardAlertTexts texts;
    texts.error =
        BundleText(bundle, "kFileChangedOnDiskTitleKey").arg(QString::fromStdString(FileNameOf(path))).toStdString();
    texts.explanation = BundleText(bundle, "kFileChangedOnDiskExplanationKey").toStdString();
    texts.defaultText = BundleText(bundle, "kSaveAnywayKey").toStdString();
    texts.cancelText = BundleText(bundle, "kCancelKey").toStdString();
    texts.otherText = BundleText(bundle, "kRevertKey").toStdString();
    DialogItemIndex hit = 0;
    StandardAlert(kAlertCautionAlert, texts, &hit);
    return hit == kAlertStdAlertOKButton      ? ChangedOnDiskAnswer::kSaveAnyway
           : hit == kAlertStdAlertOtherButton ? ChangedOnDiskAnswer::kRevert
                                              : ChangedOnDiskAnswer::kCancel;
}

// Runs dialog 1000 on the open file until the user cancels or OK has written the file. A failed
// write keeps the dialog and its edits after a message that names the cause. When another
// program changed the file since it was read, the user chooses first: Save Anyway (the edits go
// over the file as it is now), Revert (the dialog shows the file as it is now) or Cancel (back to
// the edits). 0 after a written OK or a Cancel before any OK failed; else the status of the last
// failed OK.
OSStatus RunTagDialog(DialogRef dialog, PlugInBundleRef bundle, const char* path, MediaFileRef* file, TagRecord* tags)
{
    SetPort(GetDialogPort(dialog));
    SetDialogDefaultItem(dialog, kItemOK);
    SetDialogCancelItem(dialog, kItemCancel);
    FillDialog(dialog, *tags);
    ShowWindow(GetDialogWindow(dialog));
    OSStatus lastFailure = noErr;
    FailedChangeLeft left = FailedChangeLeft::kFileAsItWas;
    for (;;) {
        DialogItemIndex hit = 0;
        ModalDialog(nullptr, &hit);
        if (hit == kItemCancel)
            return lastFailure;
        if (hit == kItemGenrePopup)
            TakeChosenGenre(dialog);
        if (hit != kItemOK)
            continue;
        ReadDialog(dialog, tags);
        OSStatus err = SaveRefusalStatus(WriteTags(*file, *tags), path);
        if (err == noErr)
            return noErr;
        lastFailure = err;
        if (err == kMismatchErr) {
            const ChangedOnDiskAnswer answer = AskAboutFileChangedOnDisk(bundle, path);
            if (answer == ChangedOnDiskAnswer::kCancel)
                continue;
            // Both other answers go on with the file as it is now, through a new handle.
            MediaFileRef now = nullptr;
            err = MediaFileOpen(path, &now);
            if (err == noErr) {
                MediaFileClose(*file);
                *file = now;
                if (answer == ChangedOnDiskAnswer::kRevert) {
                    ReadTags(now, tags);
                    FillDialog(dialog, *tags);
                    continue;
                }
                err = SaveRefusalStatus(WriteTags(now, *tags), path);
                if (err == noErr)
                    return noErr;
            }
            lastFailure = err;
        }
        AlertSavingFailed(bundle, path, err, &left);
    }
}

} // namespace

CFUUIDRef ContextualMenuTypeID()
{
    return ConstantUUID(kContextualMenuTypeIDString);
}
CFUUIDRef ContextualMenuInterfaceID()
{
    return ConstantUUID(kContextualMenuInterfaceIDString);
}
CFUUIDRef IUnknownID()
{
    return ConstantUUID(kIUnknownIDString);
}
CFUUIDRef KorvaneCMFactoryID()
{
    return ConstantUUID(kKorvaneCMFactoryIDString);
}

void* KorvaneCMPlugInFactory(CFAllocatorRef, CFUUIDRef typeID)
{
    if (!SameUUID(typeID, ContextualMenuTypeID()))
        return nullptr;
    CFUUIDRef factoryID = KorvaneCMFactoryID();
    auto* instance = static_cast<CMPlugInInstance*>(std::malloc(sizeof(CMPlugInInstance)));
    if (!instance)
        return nullptr;
    if (!factoryID) {
        std::free(instance);
        return nullptr;
    }
    instance->interfaceTable = &gTestInterfaceFunctionTable;
    instance->factoryID = static_cast<CFUUIDRef>(CFRetain(factoryID));
    CFPlugInAddInstanceForFactory(factoryID);
    instance->refCount = 1;
    CFStringRef identifier = CFStringCreateWithCString(nullptr, kKorvaneCMBundleIdentifier, kCFStringEncodingASCII);
    instance->bundle = CFBundleGetBundleWithIdentifier(identifier);
    CFRelease(identifier);
    return instance;
}

HRESULT KorvaneCMPlugInQueryInterface(void* thisInstance, CFUUIDBytes iid, LPVOID* ppv)
{
    CFUUIDRef asked = CFUUIDCreateFromUUIDBytes(nullptr, iid);
    bool known = SameUUID(asked, ContextualMenuInterfaceID()) || SameUUID(asked, IUnknownID());
    if (asked)
        CFRelease(asked);
    if (known) {
        KorvaneCMPlugInAddRef(thisInstance);
        *ppv = thisInstance;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG KorvaneCMPlugInAddRef(void* thisInstance)
{
    return ++Instance(thisInstance)->refCount;
}

ULONG KorvaneCMPlugInRelease(void* thisInstance)
{
    CMPlugInInstance* instance = Instance(thisInstance);
    ULONG count = --instance->refCount;
    if (count == 0) {
        CFUUIDRef factoryID = instance->factoryID;
        std::free(instance);
        if (factoryID) {
            CFPlugInRemoveInstanceForFactory(factoryID);
            CFRelease(factoryID);
        }
    }
    return count;
}

OSStatus KorvaneCMPlugInExamineContext(void* thisInstance, const AEDesc* context, AEDescList* commandList)
{
    if (!context)
        return paramErr;
    FSRef ref;
    OSStatus err = AEGetNthFSRef(context, 1, &ref);
    if (err != noErr)
        return err;
    Boolean isFolder = false;
    if ((err = FSRefIsFolder(&ref, &isFolder)) != noErr)
        return err;
    if (isFolder)
        return noErr;
    CFStringRef key = CFStringCreateWithCString(nullptr, kEditMediaFileMenuItemKey, kCFStringEncodingASCII);
    CFStringRef title = CFBundleCopyLocalizedString(Instance(thisInstance)->bundle, key, key, nullptr);
    CFRelease(key);
    if (!title)
        return resNotFound;
    err = AddContextualMenuCommandCFString(title, kEditMediaFileCommandID, commandList);
    CFRelease(title);
    return err;
}

OSStatus KorvaneCMPlugInHandleSelection(void* thisInstance, AEDesc* context, int32_t commandID)
{
    // The command is not ours: the Apple Event Manager's "handler not found".
    if (commandID != kEditMediaFileCommandID)
        return errAEHandlerNotFound;
    FSRef ref;
    OSStatus err = AEGetNthFSRef(context, 1, &ref);
    if (err != noErr)
        return err;
    MediaFileUtilitiesInitialize();
    PlugInBundleRef bundle = Instance(thisInstance)->bundle;
    CFBundleRefNum refNum = CFBundleOpenBundleResourceMap(bundle);
    if (refNum == -1) {
        MediaFileUtilitiesFinalize();
        return resFNotFound;
    }
    TagRecord tags;
    uint8_t path[1024] = {};
    MediaFileRef file = nullptr;
    const char* filePath = reinterpret_cast<const char*>(path);
    err = FSRefMakePath(&ref, path, sizeof path);
    if (err == noErr)
        err = MediaFileOpen(filePath, &file);
    if (err != noErr) {
        // A file manager shows nothing of a status: the user is told here.
        AlertOpeningFailed(bundle, filePath, err);
    } else {
        ReadTags(file, &tags);
        DialogRef dialog = GetNewDialog(kKorvaneCMDialogID, nullptr, kFirstWindowOfClass);
        if (!dialog) {
            err = resNotFound;
        } else {
            // The dialog stays until the file is written or the user cancels.
            err = RunTagDialog(dialog, bundle, filePath, &file, &tags);
            DisposeDialog(dialog);
        }
        MediaFileClose(file);
    }
    CFBundleCloseBundleResourceMap(bundle, refNum);
    MediaFileUtilitiesFinalize();
    return err;
}

void KorvaneCMPlugInPostMenuCleanup(void*) {}

namespace
{
PlugInBundleRef KorvaneCMBundle()
{
    CFStringRef identifier = CFStringCreateWithCString(nullptr, kKorvaneCMBundleIdentifier, kCFStringEncodingASCII);
    PlugInBundleRef bundle = CFBundleGetBundleWithIdentifier(identifier);
    CFRelease(identifier);
    return bundle;
}
} // namespace

void KorvaneCMAlertOpeningFailed(const char* path, OSStatus status)
{
    AlertOpeningFailed(KorvaneCMBundle(), path, status);
}

QString KorvaneCMReadFailureSentence(int err)
{
    const OSStatus status = ReadFailureStatus(err);
    return SentenceNaming(BundleText(KorvaneCMBundle(), StatusCauseKey(status, StatusCauseUse::kRead)),
                          ReadFailureWords(err));
}
