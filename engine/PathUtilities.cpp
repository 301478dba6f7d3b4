/*
 * Joins the program's names and paths (CFString, UTF-8 and QString) to the catalogue's FSRef
 * calls, for renaming, creating, finding free names, making links, testing items and showing them
 * in the file manager. A POSIX-form name from a caller is checked by CheckName and has its
 * separators swapped before a catalogue call gets it; a name read back is swapped the other way.
 * QString paths travel as native bytes and are refused when they hold a NUL. The only state kept
 * between calls is the beep procedure, which is atomic.
 */
#include "engine/PathUtilities.h"

#include "engine/NativePaths.h"
#include "utility/FileOps.h"
#include "utility/Numbers.h"
#include "utility/Unicode.h"
#include "utility/plat/DBus.h"
#include "utility/plat/TextEncoding.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// A name has to keep both the unit and the byte limit: 200 characters of three bytes each pass the
// first but need 600 bytes.
constexpr uint32_t kMaxNameUnits = 255;
constexpr uint32_t kMaxNameBytes = 255;
// One byte of the buffer is kept back for the closing NUL that FSRefGetNameUTF8 writes.
constexpr uint32_t kMaxNameUTF8Bytes = kFSRefNameUTF8BufferSize - 1;
// Text-encoding hint handed with names to the catalogue: unknown.
constexpr uint32_t kUnknownTextEncodingHint = 0xFFFF;

// ---------------------------------------------------------------------------------------
// Names

// The bytes a name in Unicode or POSIX text form takes on disk: a lone unit U+DC80..U+DCFF
// stands for one byte that was not UTF-8.
uint32_t NameByteCount(const UniChar* units, size_t count)
{
    uint32_t bytes = 0;
    // Example: "a", U+00E9, U+20AC and a lone U+DCFF count 1 + 2 + 3 + 1 = 7 bytes.
    for (size_t i = 0; i < count; ++i) {
        const UniChar u = units[i];
        if (u < 0x80)
            bytes += 1;
        else if (u < 0x800)
            bytes += 2;
        else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Both halves are used up here, so U+1F600 counts four bytes once and not three for
            // each half.
            bytes += 4;
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF)
            bytes += 1;
        else
            bytes += 3;
    }
    return bytes;
}

// ':' and '/' trade places between POSIX text and the catalogue's Unicode form.
void SwapSeparators(std::u16string* name)
{
    // The swap undoes itself, so one function serves both directions: "a:b" becomes "a/b", and a
    // second call gives "a:b" again.
    for (char16_t& u : *name) {
        if (u == u':')
            u = u'/';
        else if (u == u'/')
            u = u':';
    }
}

// Checks a POSIX-form name taken from a caller.
OSStatus CheckName(const std::u16string& name)
{
    if (name == u"." || name == u"..")
        return bdNamErr;
    // This has to run before SwapSeparators. In POSIX form a '/' would split the name, while a ':'
    // is allowed and becomes the '/' of the catalogue form.
    for (char16_t u : name)
        if (u == u'/' || u == 0)
            return bdNamErr;
    if (name.size() > kMaxNameUnits || NameByteCount(name.data(), name.size()) > kMaxNameBytes)
        return kSizeErr;
    return noErr;
}

// A caller's POSIX-form name, checked and turned into the catalogue's Unicode form.
OSStatus CatalogueName(std::u16string name, std::u16string* out)
{
    OSStatus status = CheckName(name);
    if (status != noErr)
        return status;
    // The name is this function's own copy, so the swap does not reach the caller's text, and a
    // refused name leaves *out as it was.
    SwapSeparators(&name);
    *out = std::move(name);
    return noErr;
}

// The units are copied, so the result stays valid after the CFString is released. An empty string
// returns before its characters are asked for.
std::u16string CFStringUnits(CFStringRef string)
{
    const CFIndex length = CFStringGetLength(string);
    if (length <= 0)
        return std::u16string();
    return std::u16string(CFStringGetCharactersPtr(string), static_cast<size_t>(length));
}

// UTF-8 to UTF-16, strictly.
OSStatus UTF8Units(const char* text, size_t bytes, std::u16string* out)
{
    std::string converted;
    OSStatus status = TextEncodingConvertToString(kTextEncodingUTF8, kTextEncodingUTF16, text, bytes, 0, &converted);
    if (status != noErr)
        return status;
    // The converter hands back UTF-16 as raw bytes, so the size is divided by two: 10 bytes are 5
    // units.
    out->assign(reinterpret_cast<const char16_t*>(converted.data()), converted.size() / sizeof(char16_t));
    return noErr;
}

// UTF-16 to UTF-8, strictly.
OSStatus UnitsUTF8(const std::u16string& units, std::string* out)
{
    return TextEncodingConvertToString(kTextEncodingUTF16, kTextEncodingUTF8, units.data(),
                                       units.size() * sizeof(char16_t), 0, out);
}

// The catalogue name of an item in POSIX text form.
OSStatus ItemName(const FSRef* ref, std::u16string* out)
{
    HFSUniStr255 name;
    OSErr err = FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr);
    if (err != noErr)
        return err;
    out->assign(name.unicode, name.length);
    SwapSeparators(out);
    return noErr;
}

// A parent reference of zero bytes is how the root of a volume shows that it has no enclosing
// folder; FSRefMakeUniqueName and FSIsInTrash stop on it.
bool IsZeroRef(const FSRef& ref)
{
    for (uint8_t b : ref.hidden)
        if (b)
            return false;
    return true;
}

// This compares the opaque bytes, so it relies on the catalogue giving the same bytes for the same
// item each time. The climb in FSIsInTrash depends on that.
bool SameRef(const FSRef& a, const FSRef& b)
{
    return std::memcmp(a.hidden, b.hidden, sizeof a.hidden) == 0;
}

// 0 when the folder holds an item of that (Unicode-form) name, fnfErr when it holds none.
OSStatus LookUp(const FSRef* folder, const std::u16string& name, FSRef* out)
{
    // Any other status is a real failure. Callers must keep it apart from fnfErr, or an unreadable
    // folder would seem to have the name free.
    return FSMakeFSRefUnicode(folder, static_cast<uint32_t>(name.size()), name.data(), kUnknownTextEncodingHint, out);
}

// The first candidate of the unique-name rule (the name itself, then base#N.ext from N = 2)
// that no item in the folder has. Names are in Unicode form.
OSStatus UniqueNameInFolder(const FSRef* folder, const std::u16string& name, std::u16string* out)
{
    FSRef found;
    OSStatus status = LookUp(folder, name, &found);
    if (status == fnfErr) {
        *out = name;
        return noErr;
    }
    if (status != noErr)
        return status;

    // Both pointers refer into name, so name must stay unchanged while candidates are built from
    // them.
    const UniChar* base = nullptr;
    const UniChar* extension = nullptr;
    uint32_t baseCount = 0, extensionCount = 0;
    UTF16ParseFilename(name.data(), static_cast<uint32_t>(name.size()), &base, &baseCount, &extension, &extensionCount);
    // The base is shorter than the name only when something follows it. The extension may still be
    // empty, so e.empty() is tested as well before a dot is added.
    const bool hasExtension = baseCount < name.size();

    // With "a.txt" and "a#2.txt" taken, the result is "a#3.txt". Base and extension are copied
    // afresh for each number, so a cut made for one candidate does not carry over to the next. The
    // loop would end when the counter wraps to 0, which leads to dupFNErr.
    for (uint32_t counter = 2; counter != 0; ++counter) {
        // The largest 32-bit number has ten digits, so twelve units are enough.
        UniChar digits[12];
        uint32_t digitCount = 0;
        UInt32ToUTF16String(counter, digits, &digitCount);

        std::u16string b(base, baseCount);
        std::u16string e(extension, extensionCount);
        // Gives the candidate's size on disk: base, '#', digits, then a dot and the extension if
        // there is one. A base of 250 ASCII letters with "txt" and counter 2 needs 250 + 1 + 1 + 4
        // = 256 bytes, one too many, so one letter is cut from the base. The unit limit needs no
        // test of its own, since each unit counts for at least one byte.
        auto bytes = [&] {
            return NameByteCount(b.data(), b.size()) + 1 + digitCount +
                   (hasExtension && !e.empty() ? 1 + NameByteCount(e.data(), e.size()) : 0);
        };
        // Cut whole characters: first from the end of the base (one unit stays), then from
        // the end of the extension.
        auto cutLast = [](std::u16string& s) {
            // A surrogate pair goes as a whole; half of one left at the end would be no valid
            // character.
            size_t n = 1;
            if (s.size() >= 2 && s.back() >= 0xDC00 && s.back() <= 0xDFFF && s[s.size() - 2] >= 0xD800 &&
                s[s.size() - 2] <= 0xDBFF)
                n = 2;
            s.resize(s.size() - n);
        };
        while (bytes() > kMaxNameBytes && b.size() > 1)
            cutLast(b);
        while (bytes() > kMaxNameBytes && !e.empty())
            cutLast(e);

        std::u16string candidate = b + u'#' + std::u16string(digits, digitCount);
        if (hasExtension && !e.empty())
            candidate += u'.' + e;
        status = LookUp(folder, candidate, &found);
        if (status == fnfErr) {
            *out = std::move(candidate);
            return noErr;
        }
        if (status != noErr)
            return status;
    }
    return dupFNErr;
}

// ---------------------------------------------------------------------------------------
// Paths

// The POSIX path of an item as bytes.
OSStatus RefPath(const FSRef* ref, std::string* out)
{
    // The needed size is not reported, so the buffer doubles from 1 KiB after each pathTooLongErr.
    // Once 1 MiB has proved too small as well, the error is returned.
    std::vector<uint8_t> buffer(1024);
    for (;;) {
        OSStatus status = FSRefMakePath(ref, buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (status == noErr) {
            out->assign(reinterpret_cast<const char*>(buffer.data()));
            return noErr;
        }
        if (status != pathTooLongErr || buffer.size() >= (1u << 20))
            return status;
        buffer.resize(buffer.size() * 2);
    }
}

// A path string as the bytes handed to the file system; false when it holds a NUL.
bool PathBytes(const QString& path, QByteArray* out)
{
    *out = NativePathBytes(path);
    // The file system reads up to the first NUL, so "a\0b" would quietly name the file "a"
    // instead.
    return !out->contains('\0');
}

std::string HomeFolder()
{
    // HOME, when set and not empty, wins over the account's entry. The text is copied into the
    // returned string, because pw_dir points into the local buffer. An empty result means that no
    // home is known.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    struct passwd pw, *result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return std::string();
}

// "~" and "~/..." become the home folder, "~name/..." that user's home folder.
QString ExpandTilde(const QString& path)
{
    if (!path.startsWith(u'~'))
        return path;
    // The slash ends the user name: in "~guest/x" it is at 6 and the name is "guest", while in
    // "~/x" it is at 1 and there is no name. Without a slash the whole rest is the name, and "~"
    // alone also gives 1.
    qsizetype slash = path.indexOf(u'/');
    if (slash < 0)
        slash = path.size();
    std::string home;
    if (slash == 1) {
        home = HomeFolder();
    } else {
        const QByteArray user = NativePathBytes(path.mid(1, slash - 1));
        struct passwd pw, *result = nullptr;
        char buffer[4096];
        if (getpwnam_r(user.constData(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
            home = result->pw_dir;
    }
    // An unknown user leaves the path as it was given, so a file whose own name starts with '~'
    // can still be reached.
    if (home.empty())
        return path;
    QString expanded = PathFromNativeBytes(home.data(), static_cast<qsizetype>(home.size()));
    // A home folder stored as "/home/guest/" would otherwise turn "~/x" into "/home/guest//x".
    if (expanded.size() > 1 && expanded.endsWith(u'/') && slash < path.size())
        expanded.chop(1);
    return expanded + path.mid(slash);
}

// The path with every symbolic link resolved, or the path itself when that fails.
QString ResolveLinks(const QString& path)
{
    QByteArray bytes;
    // An unusable path comes back unchanged, so callers cannot tell from the result whether
    // anything was resolved.
    if (!PathBytes(path, &bytes) || bytes.isEmpty())
        return path;
    char* resolved = realpath(bytes.constData(), nullptr);
    if (!resolved)
        return path;
    QString result = PathFromNativeBytes(resolved, static_cast<qsizetype>(strlen(resolved)));
    free(resolved);
    return result;
}

// ---------------------------------------------------------------------------------------
// Trash

// The trash folder that takes the volume's items (the one FSMoveToTrash uses; the parent
// of its "files" folder). fnfErr when the volume has none.
OSStatus TrashFolder(FSVolumeRefNum volume, FSRef* outTrash)
{
    char files[PATH_MAX];
    OSStatus status = FSFindTrashPaths(volume, false, files, nullptr, nullptr, sizeof files);
    if (status != noErr)
        return status;
    std::string trash = files;
    // Cuts off the last component, so that ".../Trash/files" becomes ".../Trash"; the path must
    // hold a slash.
    trash.erase(trash.rfind('/'));
    return FSPathMakeRef(reinterpret_cast<const uint8_t*>(trash.c_str()), outTrash, nullptr);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Names

OSStatus FSRefCopyName(const FSRef* ref, CFMutableStringRef* outName)
{
    if (!ref || !outName)
        return kParamErr;
    std::u16string name;
    OSStatus status = ItemName(ref, &name);
    if (status != noErr)
        return status;
    // A maximum length of 0 means no limit. The string passes to the caller, who has to release
    // it.
    CFMutableStringRef string = CFStringCreateMutable(kCFAllocatorDefault, 0);
    if (!string)
        return kNoMemoryErr;
    CFStringAppendCharacters(string, name.data(), static_cast<CFIndex>(name.size()));
    *outName = string;
    return noErr;
}

// The size of the buffer is not passed in, so it must have kFSRefNameUTF8BufferSize bytes. The
// name is written in POSIX form with a closing NUL, which *outLength does not count.
OSStatus FSRefGetNameUTF8(const FSRef* ref, char* buffer, uint32_t* outLength)
{
    if (!ref || !buffer)
        return kParamErr;
    std::u16string name;
    OSStatus status = ItemName(ref, &name);
    if (status != noErr)
        return status;
    std::string utf8;
    status = UnitsUTF8(name, &utf8);
    if (status != noErr)
        return status;
    // Tested before the copy, so a name that is too long is refused whole and leaves the buffer
    // untouched.
    if (utf8.size() > kMaxNameUTF8Bytes)
        return kSizeErr;
    std::memcpy(buffer, utf8.data(), utf8.size());
    buffer[utf8.size()] = '\0';
    if (outLength)
        *outLength = static_cast<uint32_t>(utf8.size());
    return noErr;
}

namespace
{

OSStatus UTF8Name(const char* name, uint32_t length, std::u16string* out)
{
    // A length of UINT32_MAX means that the name ends in a NUL. Any other length is the byte
    // count, and the text then needs no NUL.
    const size_t bytes = length == UINT32_MAX ? std::strlen(name) : length;
    std::u16string units;
    OSStatus status = UTF8Units(name, bytes, &units);
    if (status != noErr)
        return status;
    return CatalogueName(std::move(units), out);
}

OSStatus Rename(const FSRef* ref, const std::u16string& name, FSRef* outNewRef)
{
    // The new reference is received in a local and handed over only on success. A failed rename
    // therefore leaves *outNewRef alone, and ref and outNewRef may be the same object.
    FSRef newRef;
    OSErr err =
        FSRenameUnicode(ref, static_cast<uint32_t>(name.size()), name.data(), kUnknownTextEncodingHint, &newRef);
    if (err == noErr && outNewRef)
        *outNewRef = newRef;
    return err;
}

} // namespace

OSStatus FSRefSetNameUTF8(const FSRef* ref, const char* name, uint32_t length, FSRef* outNewRef)
{
    if (!ref || !name)
        return kParamErr;
    std::u16string units;
    OSStatus status = UTF8Name(name, length, &units);
    if (status != noErr)
        return status;
    return Rename(ref, units, outNewRef);
}

OSStatus FSRefMakeFSRefUTF8(const FSRef* parentRef, const char* name, uint32_t length, FSRef* outRef)
{
    if (!parentRef || !name)
        return kParamErr;
    std::u16string units;
    OSStatus status = UTF8Name(name, length, &units);
    if (status != noErr)
        return status;
    // With a null outRef this is a plain test for the name: noErr when the folder holds it, fnfErr
    // when it does not.
    FSRef found;
    status = LookUp(parentRef, units, &found);
    if (status == noErr && outRef)
        *outRef = found;
    return status;
}

OSStatus FSRefSetName(const FSRef* ref, CFStringRef name, FSRef* outNewRef)
{
    if (!ref || !name)
        return kParamErr;
    std::u16string units;
    // The name is taken in POSIX form, so a ':' in it reaches the catalogue as '/'.
    OSStatus status = CatalogueName(CFStringUnits(name), &units);
    if (status != noErr)
        return status;
    return Rename(ref, units, outNewRef);
}

// Finds a free name in the folder that holds ref, not inside ref. The names going in and coming
// out are both in the catalogue's Unicode form, so nothing is swapped here, and nothing is created
// or reserved either.
OSStatus FSRefMakeUniqueName(const FSRef* ref, ConstHFSUniStr255Param proposedName, HFSUniStr255* outName)
{
    if (!ref || !outName)
        return kParamErr;
    if (proposedName && proposedName->length > kMaxNameUnits)
        return paramErr;
    HFSUniStr255 ownName;
    FSRef parent;
    // The item's own name is read only when none is proposed. The item itself then holds that
    // name, so the result is a numbered one, such as "a#2.txt" for "a.txt".
    OSErr err = FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, proposedName ? nullptr : &ownName, nullptr, &parent);
    if (err != noErr)
        return err;
    if (IsZeroRef(parent))
        return errFSNotAFolder; // a volume's root folder has no enclosing folder
    const HFSUniStr255* source = proposedName ? proposedName : &ownName;
    std::u16string unique;
    OSStatus status = UniqueNameInFolder(&parent, std::u16string(source->unicode, source->length), &unique);
    if (status != noErr)
        return status;
    outName->length = static_cast<uint16_t>(unique.size());
    // The name fits the 255 units of outName: it is either the source name, whose length is
    // limited, or a candidate cut to 255 bytes, which has no more units than bytes.
    std::memcpy(outName->unicode, unique.data(), unique.size() * sizeof(UniChar));
    return noErr;
}

// ---------------------------------------------------------------------------------------
// Creating

OSStatus FSRefCreateFile(const FSRef* parentRef, CFStringRef name, FSCatalogInfoBitmap whichInfo,
                         const FSCatalogInfo* catalogInfo, FSRef* outRef)
{
    if (!parentRef || !name)
        return kParamErr;
    std::u16string units;
    OSStatus status = CatalogueName(CFStringUnits(name), &units);
    if (status != noErr)
        return status;
    FSRef newRef;
    OSErr err = FSCreateFileUnicode(parentRef, static_cast<uint32_t>(units.size()), units.data(), whichInfo,
                                    catalogInfo, &newRef, nullptr);
    if (err == noErr && outRef)
        *outRef = newRef;
    return err;
}

OSStatus FSRefCreateFolder(const FSRef* parentRef, CFStringRef name, FSCatalogInfoBitmap whichInfo,
                           const FSCatalogInfo* catalogInfo, FSRef* outRef, uint32_t* outFolderID)
{
    if (!parentRef || !name)
        return kParamErr;
    std::u16string units;
    OSStatus status = CatalogueName(CFStringUnits(name), &units);
    if (status != noErr)
        return status;
    FSRef newRef;
    uint32_t folderID = 0;
    OSErr err = FSCreateDirectoryUnicode(parentRef, static_cast<uint32_t>(units.size()), units.data(), whichInfo,
                                         catalogInfo, &newRef, nullptr, &folderID);
    if (err != noErr)
        return err;
    if (outRef)
        *outRef = newRef;
    if (outFolderID)
        *outFolderID = folderID;
    return noErr;
}

// Walks the path one component at a time from parentRef, or from the root folder when that is
// null, and creates the folders that are missing. With "/a" present, "/a/b/c" enters a, then
// creates b and c; *outRef gets the last folder. When a later step fails, the folders already made
// stay in place.
OSStatus FSRefCreateFolderPath(const FSRef* parentRef, CFStringRef path, FSCatalogInfoBitmap whichInfo,
                               const FSCatalogInfo* catalogInfo, FSRef* outRef)
{
    if (!path)
        return kParamErr;
    const std::u16string text = CFStringUnits(path);
    // Only an empty text is an error. The path "/" has no components and gives back the starting
    // folder itself.
    if (text.empty())
        return kPathErr;

    FSRef current;
    if (parentRef) {
        current = *parentRef;
    } else {
        OSStatus status = FSPathMakeRef(reinterpret_cast<const uint8_t*>("/"), &current, nullptr);
        if (status != noErr)
            return status;
    }

    // Check every component before anything is created.
    std::vector<std::u16string> components;
    // A leading slash is dropped, so when parentRef is given even "/a" is looked up inside it.
    size_t start = text[0] == u'/' ? 1 : 0;
    while (start <= text.size()) {
        size_t end = text.find(u'/', start);
        if (end == std::u16string::npos)
            end = text.size();
        // Empty stretches between slashes are skipped: "a//b/" gives a at 0..1, nothing at 2, b at
        // 3..4 and nothing at 5.
        if (end > start) {
            std::u16string component;
            // The check in CatalogueName also refuses "." and "..", so a component cannot be used
            // to step upwards.
            OSStatus status = CatalogueName(text.substr(start, end - start), &component);
            if (status != noErr)
                return status;
            components.push_back(std::move(component));
        }
        start = end + 1;
    }

    for (const std::u16string& component : components) {
        FSRef next;
        OSStatus status = LookUp(&current, component, &next);
        if (status == fnfErr) {
            status = FSCreateDirectoryUnicode(&current, static_cast<uint32_t>(component.size()), component.data(),
                                              whichInfo, catalogInfo, &next, nullptr, nullptr);
            if (status == dupFNErr) // made by someone else meanwhile: use it as an existing item
                status = LookUp(&current, component, &next);
            else if (status == noErr) {
                // A folder made just now is no alias, so the resolving below is passed over.
                current = next;
                continue;
            }
        }
        if (status != noErr)
            return status;
        // An item that was already there may be a link to a folder. It is resolved so that the
        // next component is looked up in the target, and so that a link to a folder counts as one.
        Boolean isFolder = false, wasAliased = false;
        status = FSResolveAliasFile(&next, true, &isFolder, &wasAliased);
        if (status != noErr)
            return status;
        if (!isFolder)
            return errFSNotAFolder;
        current = next;
    }
    if (outRef)
        *outRef = current;
    return noErr;
}

OSStatus FSRefCreateFileWithUniqueName(const FSRef* parentRef, CFStringRef name, FSCatalogInfoBitmap whichInfo,
                                       const FSCatalogInfo* catalogInfo, FSRef* outRef, CFStringRef* outName)
{
    if (!parentRef || !name)
        return kParamErr;
    std::u16string units;
    OSStatus status = CatalogueName(CFStringUnits(name), &units);
    if (status != noErr)
        return status;
    // Another process may take the name between the look-up and the create; the create never
    // replaces, so then the next free name is tried.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::u16string unique;
        status = UniqueNameInFolder(parentRef, units, &unique);
        // A dupFNErr from the search ends the call, since it means that no number is left. Only a
        // dupFNErr from the create below leads to another attempt.
        if (status != noErr)
            return status;
        FSRef newRef;
        status = FSCreateFileUnicode(parentRef, static_cast<uint32_t>(unique.size()), unique.data(), whichInfo,
                                     catalogInfo, &newRef, nullptr);
        if (status == dupFNErr)
            continue;
        if (status != noErr)
            return status;
        if (outRef)
            *outRef = newRef;
        if (outName) {
            // The file exists by now and the catalogue form is no longer needed, so the name is
            // swapped in place. The caller gets it in POSIX form and has to release the string.
            SwapSeparators(&unique);
            *outName =
                CFStringCreateWithCharacters(kCFAllocatorDefault, unique.data(), static_cast<CFIndex>(unique.size()));
        }
        return noErr;
    }
    // After 1000 attempts lost to other creators the call gives up, with the same code as for a
    // taken name.
    return dupFNErr;
}

// The alias is a symbolic link that stores the target's path as text, so it does not follow a
// target that is moved later. The name is needed in two forms: POSIX bytes for symlink, and the
// catalogue form for looking up the new item's reference.
OSStatus FSRefCreateFinderAliasFile(const FSRef* targetRef, const FSRef* folderRef, CFStringRef name, FSRef* outRef)
{
    if (!targetRef || !folderRef || !name)
        return kParamErr;
    FSCatalogInfo info;
    // A target that the catalogue cannot read ends the call here, before anything is created.
    OSStatus status = FSGetCatalogInfo(targetRef, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
    if (status != noErr)
        return status;
    std::u16string posixName = CFStringUnits(name);
    status = CheckName(posixName);
    if (status != noErr)
        return status;
    std::string nameBytes;
    status = UnitsUTF8(posixName, &nameBytes);
    if (status != noErr)
        return status;

    std::string targetPath, folderPath;
    status = RefPath(targetRef, &targetPath);
    if (status == noErr)
        status = RefPath(folderRef, &folderPath);
    if (status != noErr)
        return status;
    // The slash is added only where it is missing, so the root folder gives "/name" and not
    // "//name".
    if (folderPath.empty() || folderPath.back() != '/')
        folderPath += '/';
    const std::string aliasPath = folderPath + nameBytes;
    // symlink never replaces an existing item (EEXIST).
    if (symlink(targetPath.c_str(), aliasPath.c_str()) != 0)
        return FSStatusFromErrno(errno);

    std::u16string units = posixName;
    SwapSeparators(&units);
    FSRef aliasRef;
    // The link is already on disk at this point, so an error from here on does not mean that
    // nothing was made.
    status = LookUp(folderRef, units, &aliasRef);
    if (status != noErr)
        return status;
    if (outRef)
        *outRef = aliasRef;
    return noErr;
}

OSStatus MakeFinderAliasAtPathFromSourcePath(const QString& aliasName, const QString& sourcePath,
                                             const QString& folderPath, FSRef* outRef)
{
    // Null strings are refused here with kParamErr. An empty path passes, and NSStringPathToFSRef
    // then answers paramErr.
    if (aliasName.isNull() || sourcePath.isNull() || folderPath.isNull())
        return kParamErr;
    FSRef folder, source;
    // This conversion follows aliases, for the source below as well. The link is made in the real
    // folder and points at the final item instead of at another alias.
    OSStatus status = NSStringPathToFSRef(folderPath, &folder);
    if (status != noErr)
        return status;
    status = NSStringPathToFSRef(sourcePath, &source);
    if (status != noErr)
        return status;
    CFStringRef name =
        CFStringCreateWithCharacters(kCFAllocatorDefault, reinterpret_cast<const UniChar*>(aliasName.utf16()),
                                     static_cast<CFIndex>(aliasName.size()));
    if (!name)
        return kNoMemoryErr;
    status = FSRefCreateFinderAliasFile(&source, &folder, name, outRef);
    CFRelease(name);
    return status;
}

// ---------------------------------------------------------------------------------------
// Tests

OSStatus FSIsInTrash(FSVolumeRefNum volume, uint32_t folderID, bool* outInTrash)
{
    if (!outInTrash)
        return kParamErr;
    // The root folder and its nominal parent cannot lie in the trash, so the volume's trash need
    // not be found for them.
    if (folderID == fsRtParID || folderID == fsRtDirID) {
        *outInTrash = false;
        return noErr;
    }
    FSRef trash;
    // A volume without a trash gives an error and not the answer false, so callers must look at
    // the status before they read the result.
    OSStatus status = TrashFolder(volume, &trash);
    if (status != noErr)
        return status;

    // A folder ID with an empty name stands for that folder itself; the braces clear the name
    // field.
    FSSpec spec{};
    spec.vRefNum = volume;
    spec.parID = static_cast<int32_t>(folderID);
    FSRef ref;
    status = FSpMakeFSRef(&spec, &ref);
    if (status != noErr)
        return status;
    // A folder chain is never deeper than the longest path allows; the bound only guards
    // against a catalogue that loops.
    for (int depth = 0; depth < PATH_MAX; ++depth) {
        // The folder is compared before the climb moves on, so the trash folder itself counts as
        // being in the trash.
        if (SameRef(ref, trash)) {
            *outInTrash = true;
            return noErr;
        }
        FSCatalogInfo info;
        FSRef parent;
        status = FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, &parent);
        if (status != noErr)
            return status;
        if (info.nodeID == fsRtDirID || IsZeroRef(parent))
            break;
        // One step up; the next turn compares this parent with the trash.
        ref = parent;
    }
    *outInTrash = false;
    return noErr;
}

OSStatus FSRefIsInTrash(const FSRef* ref, bool* outInTrash)
{
    if (!ref || !outInTrash)
        return kParamErr;
    FSCatalogInfo info;
    OSStatus status = FSGetCatalogInfo(ref, kFSCatInfoVolume | kFSCatInfoParentDirID, &info, nullptr, nullptr, nullptr);
    if (status != noErr)
        return status;
    // The question is put for the item's parent folder. An item lying directly in the trash is
    // therefore found, but the trash folder as an item is not, although FSIsInTrash says true for
    // its own ID.
    return FSIsInTrash(info.volume, info.parentDirID, outInTrash);
}

// One non-zero code of the two is enough for true. False stands for a plain "no" and also for a
// folder, an unusable path and an item that cannot be read.
bool FileHasTypeAndCreator(const QString& path)
{
    QByteArray bytes;
    if (path.isEmpty() || !PathBytes(path, &bytes))
        return false;
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(bytes.constData()), &ref, nullptr) != noErr)
        return false;
    FSCatalogInfo info;
    if (FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) != noErr)
        return false;
    // For a folder the same bytes have the layout of folder information, so they must not be read
    // as a type and a creator.
    if (info.nodeFlags & kFSNodeIsDirectoryMask)
        return false;
    FileInfo finderInfo;
    // The record is copied out of the byte array instead of being read through a cast pointer, so
    // alignment does not matter.
    std::memcpy(&finderInfo, info.finderInfo, sizeof finderInfo);
    return finderInfo.fileType != 0 || finderInfo.fileCreator != 0;
}

bool FileHasResourceFork(const QString& path, bool* outIsFolder)
{
    QByteArray bytes;
    if (path.isEmpty() || !PathBytes(path, &bytes))
        return false;
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(bytes.constData()), &ref, nullptr) != noErr)
        return false;
    FSCatalogInfo info;
    if (FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoRsrcSizes, &info, nullptr, nullptr, nullptr) != noErr)
        return false;
    // Written only once the item has been read. After an early false it still holds the caller's
    // value, so callers should set it beforehand.
    if (outIsFolder)
        *outIsFolder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
    return info.rsrcLogicalSize > 0;
}

// ---------------------------------------------------------------------------------------
// Paths and references

QString FSRefToNSStringPath(FSRef* ref)
{
    if (!ref)
        return QString();
    // An item that is no link is its own target: one look gives its path.
    char listed[PATH_MAX];
    // A path too long for the buffer, a mode of 0 or a symbolic link leaves this short way and
    // goes on to the resolving below, where RefPath can enlarge its buffer.
    uint32_t mode = 0;
    if (FSRefMakePathAndMode(ref, reinterpret_cast<uint8_t*>(listed), uint32_t(sizeof listed), &mode) == noErr &&
        mode != 0 && !S_ISLNK(mode))
        return PathFromNativeBytes(listed, static_cast<qsizetype>(strlen(listed)));
    // The resolving rewrites the caller's FSRef in place: after this call it names the target and
    // no longer the link.
    Boolean isFolder = false, wasAliased = false;
    (void)FSResolveAliasFile(ref, true, &isFolder, &wasAliased); // on failure ref stays as it was
    std::string path;
    if (RefPath(ref, &path) != noErr)
        return QString();
    return PathFromNativeBytes(path.data(), static_cast<qsizetype>(path.size()));
}

QString FSSpecToNSStringPath(const FSSpec* spec)
{
    if (!spec)
        return QString();
    // The reference is a local one, so the resolving done on it changes nothing of the caller's.
    FSRef ref;
    if (FSpMakeFSRef(spec, &ref) != noErr)
        return QString();
    return FSRefToNSStringPath(&ref);
}

// Each failure is answered with paramErr, so a caller cannot tell a missing item from an unusable
// path. *outRef is written only on success.
OSStatus NSStringPathToFSRef(const QString& path, FSRef* outRef)
{
    QByteArray bytes;
    if (!outRef || path.isEmpty() || !PathBytes(path, &bytes))
        return paramErr;
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(bytes.constData()), &ref, nullptr) != noErr)
        return paramErr;
    Boolean isFolder = false, wasAliased = false;
    (void)FSResolveAliasFile(&ref, true, &isFolder, &wasAliased); // a broken alias stays itself
    *outRef = ref;
    return noErr;
}

OSStatus NSStringPathToFSSpec(const QString& path, FSSpec* outSpec)
{
    if (path.isNull() || !outSpec)
        return paramErr;
    FSRef ref;
    OSStatus status = NSStringPathToFSRef(path, &ref);
    if (status != noErr)
        return status;
    return FSRefMakeFSSpecPriv(&ref, outSpec);
}

QUrl NSStringPathToCFURL(const QString& path)
{
    if (path.isEmpty())
        return QUrl();
    // The item is not looked up, so the path may name something that does not exist, and links in
    // it stay as they are.
    return UrlFromNativePath(path);
}

QString NSStringPathResolveAliasesAndLinks(const QString& path)
{
    if (path.isNull())
        return QString();
    // The tilde has to be expanded first, because realpath would take "~" for an ordinary name.
    QString resolved = ResolveLinks(ExpandTilde(path));
    QByteArray bytes;
    FSRef ref;
    // A path that names no item is no error: it comes back with its tilde expanded where that was
    // possible.
    if (resolved.isEmpty() || !PathBytes(resolved, &bytes) ||
        FSPathMakeRef(reinterpret_cast<const uint8_t*>(bytes.constData()), &ref, nullptr) != noErr)
        return resolved;
    QString again = FSRefToNSStringPath(&ref);
    if (again.isNull())
        return QString();
    // The target of an alias may itself be reached through links, so its path goes through the
    // same steps once more.
    return ResolveLinks(ExpandTilde(again));
}

// Unlike NSStringPathToFSRef, this does not go on to resolve aliases with FSResolveAliasFile.
// Apart from a null outRef, each failure is reported as kNotFoundErr.
OSStatus FSPathCFStringToFSRef(CFStringRef path, FSRef* outRef)
{
    if (!outRef)
        return kParamErr;
    if (!path)
        return kNotFoundErr;
    std::string bytes;
    if (UnitsUTF8(CFStringUnits(path), &bytes) != noErr || bytes.empty() || bytes.find('\0') != std::string::npos)
        return kNotFoundErr;
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(bytes.c_str()), &ref, nullptr) != noErr)
        return kNotFoundErr;
    *outRef = ref;
    return noErr;
}

OSStatus FSRefMakeFSSpecPriv(const FSRef* ref, FSSpec* outSpec)
{
    if (!ref || !outSpec)
        return kParamErr;
    // The spec is filled in a local, so a failed call leaves *outSpec unchanged.
    FSSpec spec;
    OSErr err = FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr);
    if (err == noErr)
        *outSpec = spec;
    return err;
}

// ---------------------------------------------------------------------------------------
// The file manager

namespace
{

constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// Long enough for the bus to start a file manager that is not running yet.
constexpr int32_t kFileManagerTimeoutMilliseconds = 10000;

// Null until a procedure is set. It is atomic so that one thread may set it while another reveals
// an item.
std::atomic<PathUtilitiesBeepProc> gBeepProc{nullptr};

// The item's file URL as the file manager wants it ("file:///...", escaped).
OSStatus RefFileURL(const FSRef* ref, std::string* out)
{
    // Escaping can turn one byte into three characters, so the buffer starts larger than in
    // RefPath and may double up to 4 MiB.
    std::vector<char> buffer(2048);
    for (;;) {
        OSStatus status = FSRefMakeFileURL(ref, buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (status == noErr) {
            out->assign(buffer.data());
            return noErr;
        }
        if (status != pathTooLongErr || buffer.size() >= (1u << 22))
            return status;
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

void PathUtilitiesSetBeepProc(PathUtilitiesBeepProc proc)
{
    // Setting null turns the beep off, since RevealPathItemInFinder tests for it.
    gBeepProc.store(proc);
}

OSStatus FindProcessBySignature(OSType signature, ProcessSerialNumber* outPSN)
{
    // kNoProcess starts the walk, and each GetNextProcess moves psn on by one. The end of the list
    // comes back as an error from that call, and this is the answer when no process has the
    // signature.
    ProcessSerialNumber psn = {0, kNoProcess};
    for (;;) {
        OSStatus status = GetNextProcess(&psn);
        if (status != noErr)
            return status;
        ProcessInfoRec info{};
        // The process manager needs the size of the record set beforehand. The other fields start
        // at zero, so the name and location pointers are null and those parts are not asked for.
        info.processInfoLength = sizeof info;
        status = GetProcessInformation(&psn, &info);
        if (status == procNotFound)
            continue; // ended meanwhile
        if (status != noErr)
            return status;
        if (info.processSignature == signature) {
            if (outPSN)
                *outPSN = psn;
            return noErr;
        }
    }
}

OSStatus BringFinderToFront()
{
    ProcessSerialNumber psn;
    OSStatus status = FindProcessBySignature(kFinderCreator, &psn);
    if (status != noErr)
        return status;
    // Desktops give the front only to the program the user works in, so this is refused for
    // the file manager; ShowItems raises its window by itself.
    return SetFrontProcess(&psn);
}

OSStatus FSRefRevealInFinder(const FSRef* ref)
{
    if (!ref)
        return paramErr;
    std::string url;
    OSStatus status = RefFileURL(ref, &url);
    if (status != noErr)
        return status;
    korvane::DBusCallOptions options;
    options.timeoutMilliseconds = kFileManagerTimeoutMilliseconds;
    // ShowItems takes an array of file URLs and a startup ID, in this order.
    const std::vector<korvane::DBusValue> args{korvane::DBusValue::StringArray({url}),
                                               korvane::DBusValue::String(std::string())};
    // The same name is passed twice because the file manager's interface is called the same as its
    // bus name.
    return korvane::DBusCallMethod(kFileManagerBusName, kFileManagerPath, kFileManagerBusName, "ShowItems", args,
                                   options, nullptr);
}

OSStatus RevealPathItemInFinder(const QString& path)
{
    FSRef ref;
    // Aliases are followed, so what is shown is the target and not the link at the path.
    OSStatus status = NSStringPathToFSRef(path, &ref);
    if (status != noErr) {
        // The pointer is loaded once, so the test and the call use the same procedure even if
        // another thread changes it. The beep is only for a path that leads to no item; a failed
        // call to the file manager is reported by its status alone.
        if (PathUtilitiesBeepProc beep = gBeepProc.load())
            beep();
        return status;
    }
    return FSRefRevealInFinder(&ref);
}

// Sends nothing: the alias is only tested for null, and the answer then depends on the event ID.
OSStatus SendFinderAppleEvent(AliasHandle alias, OSType eventID)
{
    if (!alias)
        return paramErr;
    // 'fupd' asks the Finder to redraw the item's window; file managers watch their folders
    // and redraw by themselves, so there is nothing to send.
    if (eventID == 0x66757064) // 'fupd'
        return noErr;
    // The other events of this class (open, print, close, select and the like by alias) have
    // no file-manager call on the session bus that means the same thing.
    return errAEEventNotHandled;
}
