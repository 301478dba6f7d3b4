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

// The working record of one edit: the texts whole, the numbers and whether each number field
// was empty when the dialog opened.
struct TagRecord {
    std::string texts[4];
    int32_t numbers[3] = {0, 0, 0};
    bool emptyAtOpening[3] = {true, true, true};
    bool emptyAtClose[3] = {true, true, true};
};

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
        if (tags.numbers[i] > 0) {
            Str255 text;
            NumToString(tags.numbers[i], text);
            SetDialogItemEditTextControlText(dialog, kNumberFields[i].item, text[0], text + 1);
        }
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
        tags->emptyAtClose[i] = text.empty();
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

OSStatus WriteTags(MediaFileRef file, const TagRecord& tags)
{
    for (size_t i = 0; i < 4; ++i)
        MediaFileSetString(file, kTextFields[i].dataID, tags.texts[i].c_str());
    for (size_t i = 0; i < 3; ++i) {
        // A number nobody gave stays absent rather than becoming 0.
        if (tags.emptyAtOpening[i] && tags.emptyAtClose[i])
            continue;
        MediaFileSetInteger(file, kNumberFields[i].dataID, tags.numbers[i]);
    }
    return MediaFileUpdate(file, kKorvaneCMUpdateOptions);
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
                tags.texts[i] = text;
            std::free(text);
        }
        for (size_t i = 0; i < 3; ++i) {
            MediaFileGetInteger(file, kNumberFields[i].dataID, &tags.numbers[i]);
            tags.emptyAtOpening[i] = tags.numbers[i] <= 0;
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
