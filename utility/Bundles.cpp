/*
 * Loads shared libraries as bundles and finds functions in them, keeps one shared object per
 * constant UUID, and converts or edits strings. A path travels from Mac OS Roman text to a string,
 * a URL and then a bundle; symbolic links are resolved and the folder check is made when the
 * bundle is created, while dlopen waits for the first function lookup. UUID text is parsed into 16
 * bytes, which then key the table of constant objects. The test folders, the UUID table and the
 * code handle of each bundle have separate mutexes, and no function here holds two of them at
 * once.
 */
#include "utility/Bundles.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <climits>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// These values tag the objects through the __CFBase constructor and are what the GetTypeID
// functions return, so they must stay distinct.
constexpr CFTypeID kTypeURL = 110;
constexpr CFTypeID kTypeBundle = 111;
constexpr CFTypeID kTypeUUID = 112;

} // namespace

// Holds the path exactly as it was given; links are resolved only when a bundle is made from it.
struct __CFURL : __CFBase {
    __CFURL() : __CFBase(kTypeURL) {}
    std::string path; // UTF-8
    bool isDirectory = false;
};

// The path is fixed at creation, after the folder check has passed. Only the handle changes later,
// from null to loaded.
struct __CFBundle : __CFBase {
    __CFBundle() : __CFBase(kTypeBundle) {}
    std::string codePath; // the resolved path of the shared library
    void* code = nullptr; // the dlopen handle once loaded; never closed
    // Guards code, so that two threads looking up their first function do not both run the load.
    std::mutex lock;
};

struct __CFUUID : __CFBase {
    __CFUUID() : __CFBase(kTypeUUID) {}
    CFUUIDBytes bytes{};
    // Two UUID objects are equal when their 16 bytes are.
    bool EqualTo(const __CFBase* other) const override
    {
        // The cast requires other to be a __CFUUID as well. The 16 one-byte fields leave no
        // padding, so comparing memory compares exactly the UUID.
        return memcmp(&bytes, &static_cast<const __CFUUID*>(other)->bytes, sizeof bytes) == 0;
    }
    // Covers the same 16 bytes as EqualTo, so equal UUIDs hash alike; a change to one must be
    // matched in the other.
    CFHashCode Hash() const override
    {
        CFHashCode h = 0;
        const auto* p = reinterpret_cast<const uint8_t*>(&bytes);
        for (size_t i = 0; i < sizeof bytes; ++i)
            h = h * 31 + p[i];
        return h;
    }
};

namespace
{

// Guards the two variables below.
std::mutex gFoldersLock;
// Kept apart from the list because an override with an empty list is meaningful: it makes every
// folder unloadable, whereas no override means the install folders.
bool gFoldersOverridden = false;
std::vector<std::string> gTestFolders;

// Gives the absolute path with links and dot segments removed. realpath needs the file to exist,
// so the empty string stands for a path that is missing or cannot be resolved.
std::string Resolved(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return std::string();
    return resolved;
}

// The install folders of the running program, resolved.
std::vector<std::string> InstallFolders()
{
    std::vector<std::string> folders;
    // On Linux this is a link to the running executable. If it cannot be resolved, the folder list
    // stays empty and no bundle can be made.
    const std::string program = Resolved("/proc/self/exe");
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos)
        return folders;
    // A program directly in the root has nothing before its slash, so the folder becomes "/"
    // instead of an empty string.
    const std::string binFolder = program.substr(0, slash).empty() ? "/" : program.substr(0, slash);
    folders.push_back(binFolder);
    const size_t up = binFolder.rfind('/');
    if (up != std::string::npos) {
        // For /usr/bin the prefix is /usr; for /bin it is empty, which gives /lib and
        // /lib/korvane. Folders that do not exist resolve to an empty string and are left out.
        const std::string prefix = binFolder.substr(0, up);
        for (const char* lib : {"/lib", "/lib/korvane"}) {
            const std::string folder = Resolved(prefix + lib);
            if (!folder.empty())
                folders.push_back(folder);
        }
    }
    return folders;
}

// Expects a path already passed through Resolved, because the test is a plain text comparison and
// would misjudge links or ".." segments.
bool IsBelowLoadableFolder(const std::string& resolvedPath)
{
    std::vector<std::string> folders;
    bool overridden;
    {
        // The list is copied under the lock, so the comparisons below run without holding it.
        std::lock_guard<std::mutex> lock(gFoldersLock);
        overridden = gFoldersOverridden;
        if (overridden)
            folders = gTestFolders;
    }
    if (!overridden)
        folders = InstallFolders();
    for (const std::string& folder : folders) {
        // A test folder that could not be resolved is stored as an empty string; without this skip
        // its prefix would become "/" and match every absolute path.
        if (folder.empty())
            continue;
        // The closing slash keeps the match on whole folder names: /usr/lib accepts /usr/lib/a.so
        // but not /usr/library/a.so. The root already ends in a slash and gets no second one.
        const std::string prefix = folder == "/" ? folder : folder + "/";
        if (resolvedPath.compare(0, prefix.size(), prefix) == 0 && resolvedPath.size() > prefix.size())
            return true;
    }
    return false;
}

// The UTF-8 bytes of a string; false when it cannot be converted.
bool Utf8Of(CFStringRef string, std::string* out)
{
    if (!string)
        return false;
    const CFIndex length = CFStringGetLength(string);
    // One byte more than the largest possible encoding, for the terminating NUL.
    const CFIndex maxSize = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(static_cast<size_t>(maxSize));
    if (!CFStringGetCString(string, buffer.data(), maxSize, kCFStringEncodingUTF8))
        return false;
    out->assign(buffer.data());
    return true;
}

// The value 0 to 15 of a hexadecimal digit, or -1 for any other character, which is how ParseUUID
// notices bad input.
int HexValue(UniChar c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads the text two digits at a time into bytes. On failure the array may already be partly
// filled, so the caller must discard it.
bool ParseUUID(CFStringRef text, uint8_t bytes[16])
{
    if (!text)
        return false;
    CFIndex length = CFStringGetLength(text);
    const UniChar* chars = CFStringGetCharactersPtr(text);
    if (!chars)
        return false;
    // Braces are accepted only as a pair around exactly 36 characters; stepping past the first one
    // lets the fixed positions below serve both forms.
    if (length == 38 && chars[0] == u'{' && chars[37] == u'}') {
        ++chars;
        length = 36;
    }
    if (length != 36)
        return false;
    int out = 0;
    for (CFIndex i = 0; i < 36;) {
        // Hyphens belong at these four positions only. The groups between them have 8, 4, 4, 4 and
        // 12 digits, all even, so a digit pair never straddles a hyphen and the last pair, at 34
        // and 35, stays inside the text. A hyphen elsewhere fails in HexValue.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (chars[i] != u'-')
                return false;
            ++i;
            continue;
        }
        const int high = HexValue(chars[i]);
        const int low = HexValue(chars[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // For example, '7' and 'f' give 7 << 4 | 15, which is 0x7F.
        bytes[out++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    return out == 16;
}

// Must be held for every use of the table from ConstantUUIDs, including the step from finding no
// entry to filling it.
std::mutex gConstantUUIDsLock;
// Never destroyed: the constant UUIDs it holds live as long as the process.
std::map<std::array<uint8_t, 16>, __CFUUID*>& ConstantUUIDs()
{
    static auto* table = new std::map<std::array<uint8_t, 16>, __CFUUID*>;
    return *table;
}

// A string from NUL-terminated Mac OS Roman text.
CFStringRef MacRomanString(const char* text)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingMacRoman);
}

} // namespace

// ---------------------------------------------------------------------------------------
// The stand-in types

CFTypeID CFURLGetTypeID()
{
    return kTypeURL;
}

CFTypeID CFBundleGetTypeID()
{
    return kTypeBundle;
}

CFTypeID CFUUIDGetTypeID()
{
    return kTypeUUID;
}

// The path is only converted, not checked against the file system, so a URL for a missing file can
// be made. The caller owns the result.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle, bool isDirectory)
{
    std::string path;
    if (pathStyle != kCFURLPOSIXPathStyle || !Utf8Of(filePath, &path) || path.empty())
        return nullptr;
    auto* url = new __CFURL;
    url->path = path;
    url->isDirectory = isDirectory;
    return url;
}

bool CFURLGetFileSystemRepresentation(CFURLRef url, bool, uint8_t* buffer, CFIndex maxBufLen)
{
    // The size needed includes the NUL: a path of 9 bytes needs a buffer of 10. The test for a
    // positive maxBufLen must come before the cast, which would turn a negative size into a huge
    // one.
    if (!url || !buffer || maxBufLen <= 0 || url->path.size() + 1 > static_cast<size_t>(maxBufLen))
        return false;
    std::memcpy(buffer, url->path.c_str(), url->path.size() + 1);
    return true;
}

// Finds the library file first and then applies the folder check to that file, not to the bundle
// folder. What the path names is decided by stat; the directory flag of the URL plays no part.
CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL)
{
    if (!bundleURL)
        return nullptr;
    const std::string resolved = Resolved(bundleURL->path);
    if (resolved.empty())
        return nullptr;
    struct stat st {
    };
    if (stat(resolved.c_str(), &st) != 0)
        return nullptr;
    std::string code;
    if (S_ISREG(st.st_mode)) {
        code = resolved;
    } else if (S_ISDIR(st.st_mode)) {
        // The name comes from the resolved folder, so a link called Other.bundle to Sample.bundle
        // looks for Sample. Only the last extension is dropped (a.b.bundle gives a.b), and a name
        // whose only dot comes first is kept whole.
        std::string name = resolved.substr(resolved.rfind('/') + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            name.erase(dot);
        // Happens for the root folder, which has nothing after its slash.
        if (name.empty())
            return nullptr;
        // Resolved a second time because the library inside the folder may itself be a link
        // leading elsewhere; the check below has to see its real location.
        code = Resolved(resolved + "/Contents/Linux/" + name);
        struct stat codeStat {
        };
        if (code.empty() || stat(code.c_str(), &codeStat) != 0 || !S_ISREG(codeStat.st_mode))
            return nullptr;
    } else {
        return nullptr;
    }
    if (!IsBelowLoadableFolder(code))
        return nullptr;
    auto* bundle = new __CFBundle;
    bundle->codePath = code;
    return bundle;
}

// The lock is held from the handle test through dlsym. A failed load leaves the handle null, so
// the next lookup tries again.
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName)
{
    std::string name;
    if (!bundle || !Utf8Of(functionName, &name) || name.empty())
        return nullptr;
    std::lock_guard<std::mutex> lock(bundle->lock);
    if (!bundle->code) {
        // RTLD_NOW binds all undefined symbols at once, so a library with unmet dependencies fails
        // here and not in the middle of a later call. RTLD_LOCAL keeps its symbols from satisfying
        // references in libraries loaded afterwards.
        bundle->code = dlopen(bundle->codePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!bundle->code)
            return nullptr;
    }
    return dlsym(bundle->code, name.c_str());
}

// Only reports the state and never triggers a load, so a new bundle gives false until a function
// lookup has opened its library.
bool CFBundleIsExecutableLoaded(CFBundleRef bundle)
{
    if (!bundle)
        return false;
    std::lock_guard<std::mutex> lock(bundle->lock);
    return bundle->code != nullptr;
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidString)
{
    uint8_t bytes[16];
    if (!ParseUUID(uuidString, bytes))
        return nullptr;
    auto* uuid = new __CFUUID;
    std::memcpy(&uuid->bytes, bytes, 16);
    return uuid;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid)
{
    // A null UUID gives 16 zero bytes, which the caller cannot tell from a UUID that is all zeros.
    return uuid ? uuid->bytes : CFUUIDBytes{};
}

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                                         uint8_t byte4, uint8_t byte5, uint8_t byte6, uint8_t byte7, uint8_t byte8,
                                         uint8_t byte9, uint8_t byte10, uint8_t byte11, uint8_t byte12, uint8_t byte13,
                                         uint8_t byte14, uint8_t byte15)
{
    const std::array<uint8_t, 16> key{byte0, byte1, byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                                      byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15};
    std::lock_guard<std::mutex> lock(gConstantUUIDsLock);
    // The subscript inserts a null pointer for a new key, and the reference lets the code below
    // fill that slot without a second search.
    __CFUUID*& entry = ConstantUUIDs()[key];
    if (!entry) {
        entry = new __CFUUID;
        // Set while the table lock is still held, so no other thread can obtain the object before
        // it is exempt from release.
        entry->immortal = true;
        std::memcpy(&entry->bytes, key.data(), 16);
    }
    return entry;
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid)
{
    if (!uuid)
        return nullptr;
    // Reads the 16 consecutive one-byte fields as an array, in the order the text form needs.
    const uint8_t* b = &uuid->bytes.byte0;
    // The text takes 32 digits, 4 hyphens and a NUL, 37 bytes in all.
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingASCII);
}

// Replaces the whole list on each call. Folders are resolved here because bundle paths are
// compared in resolved form, so they must exist by now; null entries are skipped.
void CFBundleSetLoadableFoldersForTesting(const char* const* folders, uint32_t count)
{
    std::lock_guard<std::mutex> lock(gFoldersLock);
    gTestFolders.clear();
    gFoldersOverridden = folders != nullptr;
    for (uint32_t i = 0; folders && i < count; ++i)
        if (folders[i])
            gTestFolders.push_back(Resolved(folders[i]));
}

// ---------------------------------------------------------------------------------------
// Bundles

OSStatus CFGetBundleFromPath(const char* path, CFBundleRef* outBundle)
{
    if (!path || !outBundle)
        return paramErr;
    CFStringRef pathString = MacRomanString(path);
    if (!pathString)
        return memFullErr;
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, pathString, kCFURLPOSIXPathStyle, true);
    CFRelease(pathString);
    // An empty path also ends here, since no URL is made for it, and so reports memFullErr and not
    // kCFBundleNotMadeErr.
    if (!url)
        return memFullErr;
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    if (!bundle)
        return kCFBundleNotMadeErr;
    *outBundle = bundle;
    return noErr;
}

// Looking up a name loads the library if needed, even when outFunction is null and the call serves
// only to test that the function exists. On failure *outFunction is left untouched.
OSStatus CFGetBundleFunctionPtr(CFBundleRef bundle, const char* functionName, void** outFunction)
{
    if (!bundle || !functionName)
        return paramErr;
    CFStringRef name = MacRomanString(functionName);
    if (!name)
        return memFullErr;
    void* function = CFBundleGetFunctionPointerForName(bundle, name);
    CFRelease(name);
    if (!function)
        return kCFBundleNoSuchFunctionErr;
    if (outFunction)
        *outFunction = function;
    return noErr;
}

OSStatus CFGetBundleFunctionPtrFromPath(CFBundleRef* ioBundleCache, const char* path, const char* functionName,
                                        Boolean release, void** outFunction)
{
    CFBundleRef bundle = ioBundleCache ? *ioBundleCache : nullptr;
    if (!bundle) {
        if (!path)
            return paramErr;
        const OSStatus err = CFGetBundleFromPath(path, &bundle);
        if (err != noErr)
            return err;
        // Stored before the lookup, so a missing function does not discard the bundle: unless
        // release is set, the next call finds it in the cache. The cache takes over the reference
        // from creation.
        if (ioBundleCache)
            *ioBundleCache = bundle;
    }
    // Without a function name the call succeeds once there is a bundle, which allows a cache to be
    // filled or emptied without loading any code.
    OSStatus err = noErr;
    if (functionName)
        err = CFGetBundleFunctionPtr(bundle, functionName, outFunction);
    // Runs after a failed lookup too, so a bundle without a cache to hold it is not leaked. A
    // function pointer already returned stays usable, because the library is never closed.
    if (!ioBundleCache || release) {
        CFRelease(bundle);
        if (ioBundleCache)
            *ioBundleCache = nullptr;
    }
    return err;
}

// ---------------------------------------------------------------------------------------
// UUIDs and strings

CFUUIDRef CFUUIDGetConstantUUIDWithString(CFAllocatorRef allocator, CFStringRef uuidString)
{
    // The parsed object is only a carrier for the bytes, copied out before it is released. Since
    // the table is keyed by bytes, the same UUID in lower case, upper case or braces gives the
    // same object.
    CFUUIDRef parsed = CFUUIDCreateFromString(allocator, uuidString);
    if (!parsed)
        return nullptr;
    const CFUUIDBytes b = CFUUIDGetUUIDBytes(parsed);
    CFRelease(parsed);
    return CFUUIDGetConstantUUIDWithBytes(allocator, b.byte0, b.byte1, b.byte2, b.byte3, b.byte4, b.byte5, b.byte6,
                                          b.byte7, b.byte8, b.byte9, b.byte10, b.byte11, b.byte12, b.byte13, b.byte14,
                                          b.byte15);
}

uint32_t CFStringToASCIICString(CFStringRef string, uint32_t bufferSize, char* buffer, uint32_t* outLength)
{
    // Size 0 must be handled first, because bufferSize - 1 in the loop is unsigned and would wrap
    // to the largest value.
    if (!buffer || bufferSize == 0) {
        if (outLength)
            *outLength = 0;
        return 0;
    }
    uint32_t used = 0;
    const CFIndex length = string ? CFStringGetLength(string) : 0;
    const UniChar* units = string ? CFStringGetCharactersPtr(string) : nullptr;
    for (CFIndex i = 0; units && i < length && used < bufferSize - 1; ++i) {
        const UniChar c = units[i];
        if (c < 0x80) {
            buffer[used++] = static_cast<char>(c);
            continue;
        }
        // One '^' per character: a surrogate pair is one character.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        buffer[used++] = '^';
    }
    buffer[used] = '\0';
    if (outLength)
        *outLength = static_cast<uint32_t>(used);
    return static_cast<uint32_t>(used);
}

// Works in two passes: the first has no buffer and only measures, the second writes into a handle
// of exactly that size.
OSStatus CFStringCreateHandle(CFStringRef string, CFStringEncoding encoding, Handle* outHandle)
{
    if (!string || !outHandle)
        return paramErr;
    const CFRange all = CFRangeMake(0, CFStringGetLength(string));
    CFIndex size = 0;
    CFStringGetBytes(string, all, encoding, '^', false, nullptr, 0, &size);
    // Checked before the cast to Size, so a longer text reports memFullErr.
    if (size > INT32_MAX)
        return memFullErr;
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h)
        return memFullErr;
    // An empty string still yields a handle, of size 0; there is just nothing to copy.
    if (size > 0) {
        CFIndex written = 0;
        CFStringGetBytes(string, all, encoding, '^', false, reinterpret_cast<uint8_t*>(*h), size, &written);
    }
    *outHandle = h;
    return noErr;
}

Boolean CFStringReplaceCharacters(CFMutableStringRef string, CFStringRef find, CFStringRef replacement,
                                  CFStringCompareFlags options)
{
    if (!string || !find || !replacement || CFStringGetLength(find) == 0)
        return false;
    const CFIndex replacementLength = CFStringGetLength(replacement);
    CFIndex from = 0;
    CFRange found;
    // The length is read anew on each pass because every replacement can change it. Once from
    // reaches the end, the range left to search is empty.
    while (
        from <= CFStringGetLength(string) &&
        CFStringFindWithOptions(string, find, CFRangeMake(from, CFStringGetLength(string) - from), options, &found)) {
        CFStringReplace(string, found, replacement);
        // Continues behind the inserted text. Replacing "a" by "aa" in "aba" gives "aaba" with
        // from 2, then "aabaa" with from 5, and stops; restarting at the match would find the
        // inserted "a" again without end.
        from = found.location + replacementLength;
    }
    return false;
}
