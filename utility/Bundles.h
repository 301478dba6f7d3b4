// Bundles, UUIDs and string conveniences over the CoreFoundation stand-ins: load a bundle
// from a path and find a function in it by name, turn UUID text into a constant UUID
// object, copy a string into ASCII text or into a handle, and replace every occurrence of
// a substring.
//
// Bundles on this platform:
// - A bundle is either a shared library file or a folder whose code is the shared
//   library "Contents/Linux/<folder name without its extension>" (Sample.bundle ->
//   Sample.bundle/Contents/Linux/Sample). No property list is read: the name of the
//   folder is all a bundle needs here.
// - Code is only ever loaded from below the program's install folders: the folder of the
//   running program, and the "lib" and "lib/korvane" folders beside that folder (for
//   /usr/bin/korvane: /usr/bin, /usr/lib, /usr/lib/korvane). The path is checked after
//   symbolic links are resolved; a bundle anywhere else cannot be made.
// - The code is loaded (dlopen) when the first function is looked up, and stays loaded for
//   the life of the process, so a function pointer stays valid after its bundle is
//   released.
#pragma once

#include "utility/plat/CoreFoundation.h"
#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

#include <cstdint>

// Statuses of the bundle calls.
enum : OSStatus {
    kCFBundleNotMadeErr = -2550,        // no bundle can be made from the path
    kCFBundleNoSuchFunctionErr = -2539, // the bundle has no function of that name
};

// ---------------------------------------------------------------------------------------
// The stand-in types

struct __CFURL;
struct __CFBundle;
struct __CFUUID;
typedef const __CFURL* CFURLRef;
typedef __CFBundle* CFBundleRef;
typedef const __CFUUID* CFUUIDRef;

struct CFUUIDBytes {
    uint8_t byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7;
    uint8_t byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15;
};

typedef int CFURLPathStyle;
enum : int { kCFURLPOSIXPathStyle = 0 };

CFTypeID CFURLGetTypeID();
CFTypeID CFBundleGetTypeID();
CFTypeID CFUUIDGetTypeID();

// A file URL for a POSIX path (NULL for an empty path or another path style).
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       bool isDirectory);
// The URL's path as NUL-terminated UTF-8; false when it does not fit.
bool CFURLGetFileSystemRepresentation(CFURLRef url, bool resolveAgainstBase, uint8_t* buffer, CFIndex maxBufLen);

// The bundle at a file URL, or NULL when the path names no library or folder below the
// install folders.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
// Loads the bundle's code when needed; NULL when it cannot be loaded or has no such
// function.
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
bool CFBundleIsExecutableLoaded(CFBundleRef bundle);

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (hexadecimal digits in either case,
// optionally inside braces); NULL for any other text. The caller releases the result.
CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef allocator, CFStringRef uuidString);
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);
// The one process-wide UUID object for these bytes; it is never freed (CFRelease on it
// does nothing).
CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef allocator, uint8_t byte0, uint8_t byte1, uint8_t byte2,
                                         uint8_t byte3, uint8_t byte4, uint8_t byte5, uint8_t byte6, uint8_t byte7,
                                         uint8_t byte8, uint8_t byte9, uint8_t byte10, uint8_t byte11, uint8_t byte12,
                                         uint8_t byte13, uint8_t byte14, uint8_t byte15);
// The upper-case text form.
CFStringRef CFUUIDCreateString(CFAllocatorRef allocator, CFUUIDRef uuid);

// For tests: the folders code may be loaded from (count paths; NULL restores the install
// folders).
void CFBundleSetLoadableFoldersForTesting(const char* const* folders, uint32_t count);

// ---------------------------------------------------------------------------------------
// Bundles

// The bundle of a POSIX path given as NUL-terminated Mac OS Roman text. memFullErr (-108)
// when the string or URL cannot be made, kCFBundleNotMadeErr when no bundle can be made.
// The caller releases the bundle.
OSStatus CFGetBundleFromPath(const char* path, CFBundleRef* outBundle);

// The function of that name (NUL-terminated Mac OS Roman) in the bundle. memFullErr when
// the name cannot be made into a string, kCFBundleNoSuchFunctionErr when there is no
// such function, paramErr for a NULL bundle or name. outFunction may be NULL.
OSStatus CFGetBundleFunctionPtr(CFBundleRef bundle, const char* functionName, void** outFunction);

// A cached bundle and a function in it. The bundle in *ioBundleCache is used when there
// is one (the path is then ignored); otherwise the bundle is made from the path and kept
// in the cache. With a function name the function is looked up. At the end the bundle
// stays in the cache when a cache is given and release is false; otherwise it is
// released and the cache set to NULL. paramErr when there is neither a cached bundle nor
// a path. ioBundleCache, path, functionName and outFunction may each be NULL.
OSStatus CFGetBundleFunctionPtrFromPath(CFBundleRef* ioBundleCache, const char* path, const char* functionName,
                                        Boolean release, void** outFunction);

// ---------------------------------------------------------------------------------------
// UUIDs and strings

// The constant UUID object for the UUID text, or NULL when the text is no UUID.
CFUUIDRef CFUUIDGetConstantUUIDWithString(CFAllocatorRef allocator, CFStringRef uuidString);

// Converts the whole string to ASCII, '^' for every character ASCII lacks, into at most
// bufferSize - 1 bytes and a NUL. Returns the number of bytes before the NUL, also stored
// in outLength (may be NULL). 0 (and nothing written) for a NULL buffer or size 0; a NULL
// string gives the empty text.
uint32_t CFStringToASCIICString(CFStringRef string, uint32_t bufferSize, char* buffer, uint32_t* outLength);

// A new handle holding exactly the string's bytes in that encoding ('^' for characters
// the encoding lacks), without a terminator. memFullErr when no handle can be made,
// paramErr for a NULL string or out. The caller disposes the handle.
OSStatus CFStringCreateHandle(CFStringRef string, CFStringEncoding encoding, Handle* outHandle);

// Replaces every occurrence of find by replacement, searching on after each inserted
// replacement, so that inserted text is never searched again. An empty find text changes
// nothing. Always returns false.
Boolean CFStringReplaceCharacters(CFMutableStringRef string, CFStringRef find, CFStringRef replacement,
                                  CFStringCompareFlags options);
