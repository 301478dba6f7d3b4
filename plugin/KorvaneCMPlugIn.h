// The context-menu plug-in: a factory that makes instances for the Contextual Menu type, the
// COM-style entry points (reference counting, interface look-up), and the three menu
// callbacks. ExamineContext offers "edit-media-file-menu-item" for a selection whose first item
// is a file; HandleSelection opens dialog 1000 on that file's seven common tags and writes them
// back on OK.
//
// Texts pass between the file and the dialog as the tag library's UTF-8 bytes, the first 255 at
// most (never a broken character). OK sets only the fields the user changed (a number field the
// user emptied writes 0) and writes with the option word 10 (ID3v2.3 plus ID3v1.1 for MP3
// files); OK with nothing changed writes nothing, so the file keeps every byte.
//
// A file manager shows nothing of the status HandleSelection returns, so the user is told every
// failure in a standard alert: a file that cannot be opened before the command ends; a failed OK
// with its cause in words, after which the dialog stays with the edits to try again or cancel;
// and a file that another program changed since the dialog read it is asked about first (Save
// Anyway, Revert, Cancel). The status is 0 after a written OK or a Cancel before any OK failed,
// else that of the last failed OK.
#pragma once

#include "plugin/PlugInBundle.h"
#include "tags/MediaFile.h"
#include "utility/plat/AppleEvents.h"

#include <QString>

#include <cstdint>

typedef int32_t HRESULT;
typedef void* LPVOID;
typedef uint32_t ULONG;
enum : HRESULT { S_OK = 0 };
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80000004u);

struct ContextualMenuInterfaceStruct {
    void* reserved;
    HRESULT (*QueryInterface)(void* thisInstance, CFUUIDBytes iid, LPVOID* ppv);
    ULONG (*AddRef)(void* thisInstance);
    ULONG (*Release)(void* thisInstance);
    OSStatus (*ExamineContext)(void* thisInstance, const AEDesc* context, AEDescList* commandList);
    OSStatus (*HandleSelection)(void* thisInstance, AEDesc* context, int32_t commandID);
    void (*PostMenuCleanup)(void* thisInstance);
};

struct CMPlugInInstance {
    const ContextualMenuInterfaceStruct* interfaceTable;
    CFUUIDRef factoryID;
    uint32_t refCount;
    PlugInBundleRef bundle;
};

extern const ContextualMenuInterfaceStruct gTestInterfaceFunctionTable;

// Identifiers.
inline constexpr const char* kContextualMenuTypeIDString = "2F6522E9-3E66-11D5-80A7-003065B300BC";
inline constexpr const char* kContextualMenuInterfaceIDString = "32997B62-3E66-11D5-BEAB-003065B300BC";
inline constexpr const char* kIUnknownIDString = "00000000-0000-0000-C000-000000000046";
inline constexpr const char* kKorvaneCMFactoryIDString = "E61CC40E-0D0D-4242-9FD7-042FAC6A0725";
CFUUIDRef ContextualMenuTypeID();
CFUUIDRef ContextualMenuInterfaceID();
CFUUIDRef IUnknownID();
CFUUIDRef KorvaneCMFactoryID();

// The one command and its title's key.
enum : int32_t { kEditMediaFileCommandID = 0x454D5033 }; // 'EMP3'
inline constexpr const char* kEditMediaFileMenuItemKey = "edit-media-file-menu-item";
// The items of dialog 1000.
enum : int16_t {
    kItemArtist = 1,
    kItemAlbum = 2,
    kItemTitle = 3,
    kItemYear = 4,
    kItemGenre = 5,
    kItemGenrePopup = 6,
    kItemTrack = 7,
    kItemTotalTracks = 8,
    kItemCancel = 9,
    kItemOK = 10,
};
inline constexpr int16_t kArtistSelectionEnd = 32000;
// ID3v2.3 plus ID3v1.1.
inline constexpr MediaFileUpdateOptions kKorvaneCMUpdateOptions = 10;

void* KorvaneCMPlugInFactory(CFAllocatorRef allocator, CFUUIDRef typeID);
HRESULT KorvaneCMPlugInQueryInterface(void* thisInstance, CFUUIDBytes iid, LPVOID* ppv);
ULONG KorvaneCMPlugInAddRef(void* thisInstance);
ULONG KorvaneCMPlugInRelease(void* thisInstance);
OSStatus KorvaneCMPlugInExamineContext(void* thisInstance, const AEDesc* context, AEDescList* commandList);
OSStatus KorvaneCMPlugInHandleSelection(void* thisInstance, AEDesc* context, int32_t commandID);
void KorvaneCMPlugInPostMenuCleanup(void* thisInstance);

// Tells the user that the file at `path` cannot be edited: its name, the status's name and its
// cause in words, in a standard alert (a file manager shows nothing of a status).
void KorvaneCMAlertOpeningFailed(const char* path, OSStatus status);

// The sentence, in the plug-in's string table, that tells a read the system failed with the error
// number `err`: the disk's failure for the disk's numbers, else the system's words for the number.
QString KorvaneCMReadFailureSentence(int err);
