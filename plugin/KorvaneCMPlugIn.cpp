#include "plugin/KorvaneCMPlugIn.h"

#include "plugin/ContextualMenuCommands.h"
#include "plugin/toolkit/DialogItems.h"
#include "plugin/toolkit/MenusAndControls.h"
#include "utility/AppleEventUtilities.h"
#include "utility/FileRefs.h"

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
        if (!text.empty())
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

// Runs dialog 1000 on the open file; true when the user accepted it.
bool RunTagDialog(DialogRef dialog, TagRecord* tags)
{
    SetPort(GetDialogPort(dialog));
    SetDialogDefaultItem(dialog, kItemOK);
    SetDialogCancelItem(dialog, kItemCancel);
    FillDialog(dialog, *tags);
    ShowWindow(GetDialogWindow(dialog));
    for (;;) {
        DialogItemIndex hit = 0;
        ModalDialog(nullptr, &hit);
        if (hit == kItemOK) {
            ReadDialog(dialog, tags);
            return true;
        }
        if (hit == kItemCancel)
            return false;
        if (hit == kItemGenrePopup)
            TakeChosenGenre(dialog);
    }
}

// Sets the fields the user changed (texts cut to 255 bytes, numbers as numbers) and writes the
// file with the option word 10. With no field changed nothing is written: the file keeps every
// byte, its tag version too.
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
    return changed ? MediaFileUpdate(file, kKorvaneCMUpdateOptions) : OSStatus(noErr);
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
    err = FSRefMakePath(&ref, path, sizeof path);
    if (err == noErr)
        err = MediaFileOpen(reinterpret_cast<const char*>(path), &file);
    if (err == noErr) {
        for (size_t i = 0; i < 4; ++i) {
            char* text = nullptr;
            if (MediaFileCopyString(file, kTextFields[i].dataID, &text) == noErr && text)
                tags.texts[i] = CutText(text);
            std::free(text);
            tags.shownTexts[i] = tags.texts[i];
        }
        for (size_t i = 0; i < 3; ++i) {
            MediaFileGetInteger(file, kNumberFields[i].dataID, &tags.numbers[i]);
            tags.shownNumbers[i] = NumberText(tags.numbers[i]);
        }
        DialogRef dialog = GetNewDialog(kKorvaneCMDialogID, nullptr, kFirstWindowOfClass);
        if (!dialog) {
            err = resNotFound;
        } else {
            bool accepted = RunTagDialog(dialog, &tags);
            DisposeDialog(dialog);
            err = accepted ? WriteTags(file, tags) : noErr;
        }
        MediaFileClose(file);
    }
    CFBundleCloseBundleResourceMap(bundle, refNum);
    MediaFileUtilitiesFinalize();
    return err;
}

void KorvaneCMPlugInPostMenuCleanup(void*) {}
