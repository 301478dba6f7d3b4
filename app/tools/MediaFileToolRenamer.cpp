/*
 * Gives one media file at a time a name spelled from its tags, working through a file reference
 * that still finds the item after it or its folder changes name. processFile guards renameFile,
 * which resolves links, expands the expression, cleans the text, fits extension and length,
 * renames, and then lets processParentFolderRename treat the folder. prepTool must run first,
 * since it sets the link handling and resets links_. links_ and freeNames_ are shared by the files
 * of a run, so a name one file gives up can serve a later one. After a rename the caller's path is
 * rewritten to the file's present place.
 */
#include "app/tools/MediaFileToolRenamer.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <cstdlib>
#include <exception>

#include <sys/stat.h>

#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/tools/ItemTransfer.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/MediaFileWrapper.h"
#include "engine/NativePaths.h"
#include "engine/PathUtilities.h"
#include "tags/MediaFile.h"
#include "tags/MediaFileExpression.h"

namespace
{

// Longest file name in UTF-8 bytes.
constexpr int kMaxRenamedNameBytes = 255;

// A text or path for the event log (a byte of a name that is not UTF-8 shows as U+FFFD).
QByteArray RenamerUtf8(const QString& text)
{
    return PathDisplayText(text).toUtf8();
}

// Uses lstat, so a link counts as an item of its own: a dangling link still occupies its name and
// must not be taken for a free one. A path that cannot be examined reads as absent.
bool Exists(const QString& path)
{
    struct stat st;
    return lstat(NativePathBytes(path).constData(), &st) == 0;
}

// Drops the last character (a whole surrogate pair).
void ChopCharacter(QString* text)
{
    // The size test comes first so that at(n - 2) is not read on a text of one unit. Removing half
    // a pair would leave a lone surrogate, which has no valid UTF-8 form.
    const qsizetype n = text->size();
    text->chop(n >= 2 && text->at(n - 1).isLowSurrogate() && text->at(n - 2).isHighSurrogate() ? 2 : 1);
}

} // namespace

std::shared_ptr<MediaFileToolRenamer>
MediaFileToolRenamer::mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                                   MediaFileToolDelegateProtocol* delegate)
{
    std::shared_ptr<MediaFileToolRenamer> tool(new MediaFileToolRenamer());
    tool->setPreferences(std::move(preferences));
    tool->setDelegate(delegate);
    return tool;
}

QString MediaFileToolRenamer::friendlyName() const
{
    return LocalizedString("kFileRenamerNameKey");
}

QByteArray MediaFileToolRenamer::getExpressionDataForFilePath(const QString& path, const QString& expression,
                                                              OSStatus* error) const
{
    // Without preferences there is no expression to expand, so this gives null bytes and
    // kParamErr; error itself may be null.
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    if (!prefs) {
        if (error)
            *error = kParamErr;
        return QByteArray();
    }
    uint32_t options = 0;
    // The two padding flags exclude each other, and a leadingZeroType other than 0 or 1 sets
    // neither.
    if (prefs->leadingZeroType() == 0)
        options |= kMediaFileExpressionTrackTwoDigits;
    else if (prefs->leadingZeroType() == 1)
        options |= kMediaFileExpressionTrackPadToTotal;
    if (prefs->options() & kRenamerRemoveArticles)
        options |= kMediaFileExpressionRemoveArticles;
    if (prefs->options() & kRenamerSmartMissingValues)
        options |= kMediaFileExpressionDropEmptyFields;
    // Null and empty differ here: a null expression falls back to the naming expression, while an
    // empty one that is not null is expanded as it stands.
    return ExpandExpressionForFile(path, expression.isNull() ? prefs->searchExpressionString() : expression,
                                   prefs->missingDataString(), options, false, error);
}

bool MediaFileToolRenamer::prepTool()
{
    // Alias resolution is the reverse of renameAliasesNotOriginals: when links themselves are to
    // be renamed, the run must hand them over unresolved. Without preferences it is off.
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    setAutoResolveAliases(prefs && !prefs->renameAliasesNotOriginals());
    setSkipFoldersDuringProcessing(true);
    links_.reset();
    return true;
}

QString MediaFileToolRenamer::extensionOfName(const QString& name)
{
    // Keeps tails that merely follow a dot from passing as extensions. "song.mp3" gives "mp3";
    // "Vol.2" gives nothing because "2" has no letter; "Mr. Blue" gives nothing because the tail
    // starts with a space; ".mp3" gives nothing because its dot is at index 0.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QString();
    const QString extension = name.mid(dot + 1);
    if (extension.isEmpty() || extension.size() > 16)
        return QString();
    bool letter = false;
    for (const QChar c : extension) {
        if (!c.isLetterOrNumber())
            return QString();
        letter = letter || c.isLetter();
    }
    return letter ? extension : QString();
}

QString MediaFileToolRenamer::defaultExtensionForPath(const QString& path)
{
    QString extension;
    MediaFileType type;
    // The kind is asked of the file at the path, not read from its name, since this is called for
    // names without a usable extension. If the kind or its list cannot be had, extension stays
    // empty and the fallback at the end applies.
    if (MediaFileDetermineType(NativePathBytes(path).constData(), &type) == noErr) {
        char* list = nullptr;
        if (MediaFileCopyFilenameExtensionList(type, &list) == noErr && list) {
            // ".ext, .ext": the first one.
            extension = QString::fromUtf8(list).section(QLatin1Char(','), 0, 0).trimmed();
            // The leading dot goes because fileNameForName puts its own in front: a list of ".m4a,
            // .m4b" ends as "m4a".
            while (extension.startsWith(QLatin1Char('.')))
                extension.remove(0, 1);
        }
        // The list is a copy that belongs to this method; free accepts the null left when the copy
        // failed.
        free(list);
    }
    return extension.isEmpty() ? QStringLiteral("mp3") : extension;
}

QString MediaFileToolRenamer::fileNameForName(const QString& name, int maxLength, const QString& extension)
{
    // The length limit is applied before the extension is looked at, so an extension added
    // afterwards comes on top of maxLength. With a limit of 5, "Midnight" and "mp3" give
    // "Midni.mp3", nine units in all.
    QString base = name;
    if (maxLength > 0 && base.size() > maxLength) {
        qsizetype n = maxLength;
        // If the last unit kept is the first half of a surrogate pair, its partner has just been
        // cut off, so it goes too and the name ends one unit shorter.
        if (base.at(n - 1).isHighSurrogate())
            --n;
        base.truncate(n);
    }
    // The extension counts as present only as a real ending ".ext"; the letters alone do not.
    QString suffix = QLatin1Char('.') + extension;
    // Takes an ending already there out of base, in its own letter case, so the byte cut below
    // cannot damage it. "Song.MP3" with "mp3" splits into "Song" and ".MP3" and is put together
    // unchanged, whereas "Songmp3" becomes "Songmp3.mp3". The strict size test keeps a name that
    // is nothing but ".mp3" from losing its whole base.
    if (base.size() > suffix.size() && base.endsWith(suffix, Qt::CaseInsensitive)) {
        suffix = base.right(suffix.size());
        base.chop(suffix.size());
    }
    // Only the base is shortened. With ".mp3" taking 4 bytes it may use 251, so 200 two-byte
    // characters (400 bytes) are chopped down to 125 (250 bytes), and the name ends at 254 bytes.
    const int suffixBytes = int(NativePathBytes(suffix).size());
    while (!base.isEmpty() && NativePathBytes(base).size() + suffixBytes > kMaxRenamedNameBytes)
        ChopCharacter(&base);
    return base + suffix;
}

QString MediaFileToolRenamer::cleanedName(const QByteArray& data) const
{
    // Empty data and data that is not valid UTF-8 both give a null string, which the callers take
    // as "keep the present name".
    if (data.isEmpty())
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(data);
    if (decoder.hasError())
        return QString();
    // The preferences are used without a null test: both callers return early when there are none,
    // and a new caller has to do the same.
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    const uint32_t options = prefs->options();
    return ModifyStringWithOptions(text, options & kRenamerSpacesToUnderscores, false,
                                   options & kRenamerStripCharacters, prefs->stripCharactersString(), true,
                                   prefs->filenameCompatibilityType());
}

int MediaFileToolRenamer::processFile(QString* path)
{
    int status = noErr;
    // Exceptions end here as a log entry and do not reach the caller of the tool.
    try {
        status = renameFile(path, &status);
    } catch (...) {
        AddWarningLogEntry(nullptr, "[%s] An exception occurred processing '%s'", RenamerUtf8(className()).constData(),
                           path ? RenamerUtf8(*path).constData() : "");
    }
    return status;
}

int MediaFileToolRenamer::renameFile(QString* path, int* status)
{
    if (!path || path->isEmpty())
        return kPathErr;
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    if (!prefs)
        return kParamErr;
    const QByteArray className8 = RenamerUtf8(className());
    // Runs before any link is resolved or tag is expanded, so a passed-over file costs little;
    // kSkipErr sets it apart from a failure.
    if ((prefs->options() & kRenamerOnlyAudioFiles) && !IsAudioMediaFile(NativePathBytes(*path).constData()))
        return kSkipErr;

    // The tags always come from the original; the link itself is renamed only when asked.
    const QString original = NSStringPathResolveAliasesAndLinks(*path);
    if (original.isEmpty())
        return kPathErr;
    // From here on, original is where the tags are read and item is what gets the new name. They
    // differ only when a link itself is to be renamed.
    const bool renameLinks = prefs->renameAliasesNotOriginals();
    const QString item = renameLinks ? *path : original;
    if (!renameLinks) {
        // The boundary check needs the real path, because a link further up in the folders could
        // make an outside file look as if it lay inside. If no real path can be found, the
        // resolved one is used.
        const QString canonical = RealPathOf(original);
        const std::shared_ptr<FileProcessor> processor = fileProcessor();
        if (!links_.isInsideSources(processor.get(), canonical.isEmpty() ? original : canonical)) {
            const QString link = links_.linkLeadingTo(processor.get(), canonical.isEmpty() ? original : canonical);
            AddWarningLogEntry(nullptr,
                               "[%s] '%s' leads to '%s', which lies outside the folders being renamed: left as it is",
                               className8.constData(), RenamerUtf8(link.isEmpty() ? *path : link).constData(),
                               RenamerUtf8(original).constData());
            return kSkipErr;
        }
    }

    // Captured before the rename: the old file name is needed again below, to tell freeNames_
    // which name was given up.
    const QFileInfo itemInfo(item);
    const QString folder = itemInfo.path();
    // The extension comes from the item's own name, so a renamed link keeps its own; the
    // original's kind is asked only if that name has none.
    QString extension = extensionOfName(itemInfo.fileName());

    OSStatus err = noErr;
    const QByteArray data = getExpressionDataForFilePath(original, QString(), &err);
    if (err != noErr)
        return err;
    const QString cleaned = cleanedName(data);
    // Nothing usable to name the file with is not an error: the file keeps its name, and its
    // folder is not looked at either.
    if (cleaned.isEmpty())
        return noErr;
    if (extension.isEmpty())
        extension = defaultExtensionForPath(original);
    QString newName = fileNameForName(cleaned, prefs->maxFileNameLength(), extension);

    // The reference is made while the old path still holds. The later steps go through it, as the
    // path string goes stale with the first rename.
    FSRef ref;
    const QByteArray itemBytes = NativePathBytes(item);
    if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(itemBytes.constData()), &ref, nullptr) != noErr)
        return kPathErr;

    // A file that already has its name skips the rename, but still goes on to the folder step
    // below.
    if (newName != itemInfo.fileName()) {
        const bool caseOnly = newName.compare(itemInfo.fileName(), Qt::CaseInsensitive) == 0;
        const QString wanted = newName;
        bool throughFreeName = false;
        FreeNames::Folder folderID;
        const bool knownFolder = FreeNames::folderAtPath(folder, &folderID);
        // On a file system that ignores case, changing "Song.mp3" to "song.mp3" finds the file
        // itself here, so it first moves to a free name and takes the wanted one in a second
        // rename. If that second rename fails, the file stays under the free name.
        if (Exists(folder + QLatin1Char('/') + newName)) {
            const QString free =
                knownFolder ? freeNames_.find(
                                  folderID, newName, [&](uint32_t n) { return NumberedFileName(wanted, n); },
                                  [&](const QString& name) { return Exists(folder + QLatin1Char('/') + name); })
                            : MakeUniqueFilePath(newName, folder);
            // With no free name to be had, the file is left as it is and no error is given.
            if (free.isEmpty())
                return noErr;
            AddWarningLogEntry(nullptr, "[%s] '%s' file already exists, renamed to '%s'", className8.constData(),
                               RenamerUtf8(newName).constData(), RenamerUtf8(free).constData());
            newName = free;
            throughFreeName = true;
        }
        const QByteArray name8 = NativePathBytes(newName);
        if (FSRefSetNameUTF8(&ref, name8.constData(), uint32_t(name8.size()), nullptr) != noErr) {
            AddErrorLogEntry(nullptr, "[%s] Failed to move the file at this location: %s\nto this location: %s.",
                             className8.constData(), RenamerUtf8(item).constData(),
                             RenamerUtf8(folder + QLatin1Char('/') + newName).constData());
            *status = kPathErr;
            return kPathErr;
        }
        // The old name is open again, so a later file of this folder may be given it.
        if (knownFolder)
            freeNames_.nameFreed(folderID, itemInfo.fileName());
        // A case-only change that had to pass through a free name takes its wanted name now.
        if (caseOnly && throughFreeName) {
            const QByteArray wanted8 = NativePathBytes(wanted);
            if (FSRefSetNameUTF8(&ref, wanted8.constData(), uint32_t(wanted8.size()), nullptr) == noErr && knownFolder)
                freeNames_.nameFreed(folderID, newName);
        }
        // The renames are changes of the tool's own, not ones that may have freed a name.
        if (knownFolder && FreeNames::folderAtPath(folder, &folderID))
            freeNames_.changedByUs(folderID);
    }

    processParentFolderRename(getPathForFSRef(&ref));
    // Asked for again because the folder step may have changed the path since the call above.
    const QString renamed = getPathForFSRef(&ref);
    if (!renamed.isEmpty())
        *path = renamed;
    // Linux has no per-file "hide extension" flag: the extension handling types change nothing.
    return noErr;
}

OSStatus MediaFileToolRenamer::processParentFolderRename(const QString& path)
{
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    if (!prefs || prefs->parentFolderExpression().isEmpty() || path.isEmpty())
        return noErr;
    OSStatus err = noErr;
    const QByteArray data = getExpressionDataForFilePath(path, prefs->parentFolderExpression(), &err);
    // A failed expansion yields null data, which leaves the folder's name alone and counts as
    // success.
    if (data.isNull())
        return noErr;
    const QString name = cleanedName(data);
    if (name.isEmpty())
        return noErr;
    // The reference is to the folder holding the file, so the rename below changes the last part
    // of the folder's path and leaves the file's own name alone.
    const QByteArray folder = NativePathBytes(QFileInfo(path).path());
    FSRef ref;
    err = FSPathMakeRef(reinterpret_cast<const uint8_t*>(folder.constData()), &ref, nullptr);
    if (err != noErr)
        return err;
    const QByteArray name8 = NativePathBytes(name);
    // Unlike a file name, a folder name gets no extension, no length cut and no search for a free
    // name. A refusal is returned, and renameFile disregards it.
    return FSRefSetNameUTF8(&ref, name8.constData(), uint32_t(name8.size()), nullptr);
}
