#include "app/tools/MediaFileToolDuplicateFinder.h"

#include <QChar>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "desktop/LocalizedStrings.h"
#include "engine/NativePaths.h"
#include "engine/PathUtilities.h"
#include "tags/MediaFile.h"
#include "utility/Numbers.h"
#include "utility/StdioFiles.h"
#include "utility/Strings.h"

namespace
{

using Finder = MediaFileToolDuplicateFinder;

// The text fields of the key, in the order they are joined.
struct KeyField {
    uint32_t option;
    MediaFileDataID dataID;
};
constexpr KeyField kTextFields[] = {
    {Finder::kDuplicateFinderArtist, kMediaFileDataIDArtist},
    {Finder::kDuplicateFinderAlbum, kMediaFileDataIDAlbum},
    {Finder::kDuplicateFinderTitle, kMediaFileDataIDTitle},
    {Finder::kDuplicateFinderGenre, kMediaFileDataIDGenre},
};
// The number fields, appended after the text part has been simplified.
constexpr KeyField kNumberFields[] = {
    {Finder::kDuplicateFinderYear, kMediaFileDataIDYear},
    {Finder::kDuplicateFinderTrackNumber, kMediaFileDataIDTrackNumber},
    {Finder::kDuplicateFinderTotalTracks, kMediaFileDataIDTotalTracks},
    {Finder::kDuplicateFinderDiscNumber, kMediaFileDataIDDiskNumber},
    {Finder::kDuplicateFinderTotalDiscs, kMediaFileDataIDTotalDisks},
};

bool IsASCIIDigit(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

bool IsASCIIAlphanumeric(unsigned char byte)
{
    return IsASCIIDigit(byte) || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// The last component of the path up to the dot that begins its extension, as the tag library
// gives it for data ID 400 ("Live. 1999" has no extension).
std::string NameWithoutExtension(const QByteArray& path)
{
    const char* name = nullptr;
    uint32_t length = 0;
    if (path.isEmpty() || FilePathGetName(path.constData(), &name, &length) != noErr || !name)
        return std::string();
    std::string whole(name, length);
    const char* extension = StringFileExtension(whole.c_str());
    if (*extension)
        whole.resize(size_t(extension - whole.c_str() - 1));
    return whole;
}

std::string RefKey(const FSRef& ref)
{
    return std::string(reinterpret_cast<const char*>(&ref), sizeof ref);
}

} // namespace

MediaFileToolDuplicateFinder::MediaFileToolDuplicateFinder()
{
    if (std::shared_ptr<FileProcessor> processor = fileProcessor())
        processor->setOnlyBuildFileList(true);
}

std::shared_ptr<MediaFileToolDuplicateFinder>
MediaFileToolDuplicateFinder::mediaFileToolDuplicateFinder(const QString& sourcePath, uint32_t options,
                                                           MediaFileToolDelegateProtocol* delegate)
{
    std::shared_ptr<MediaFileToolDuplicateFinder> tool(new MediaFileToolDuplicateFinder());
    tool->options_ = options;
    if (tool->addSourcePath(sourcePath) != noErr)
        return nullptr;
    tool->setDelegate(delegate);
    return tool;
}

QString MediaFileToolDuplicateFinder::friendlyName() const
{
    return LocalizedString("kDuplicateFinderNameKey");
}

// ---- keys ----

void MediaFileToolDuplicateFinder::simplifyString(std::string* text) const
{
    if (!text)
        return;
    const bool excludeNumbers = options_ & kDuplicateFinderExcludeNumbers;
    if (options_ & kDuplicateFinderExactMatch) {
        if (excludeNumbers)
            text->erase(std::remove_if(text->begin(), text->end(), [](char c) { return IsASCIIDigit(c); }),
                        text->end());
        return;
    }
    // ASCII bytes follow the byte rule; every other character is taken whole, so that a title in
    // another script keeps its letters instead of vanishing (which would make all such files
    // duplicates of one another). Bytes that are not UTF-8 decode to U+FFFD and are dropped.
    const QString decoded = QString::fromUtf8(text->data(), qsizetype(text->size()))
                                .normalized(QString::NormalizationForm_C);
    std::u32string kept;
    kept.reserve(size_t(decoded.size()));
    for (char32_t c : decoded.toUcs4()) {
        if (c < 0x80) {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (excludeNumbers && IsASCIIDigit(byte))
                continue;
            if (IsASCIIAlphanumeric(byte))
                kept.push_back(char32_t(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
            continue;
        }
        // Marks belong to the letters they sit on (vowel signs, voicing marks).
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c))
            kept.push_back(QChar::toLower(c));
    }
    const QByteArray utf8 = QString::fromUcs4(kept.data(), qsizetype(kept.size())).toUtf8();
    text->assign(utf8.constData(), size_t(utf8.size()));
}

bool MediaFileToolDuplicateFinder::buildDescriptionStringForFile(const QString& path, std::string* description) const
{
    if (!description)
        return false;
    description->clear();
    const QByteArray native = NativePathBytes(path);

    MediaFileRef ref = nullptr;
    if (path.isEmpty() || MediaFileOpen(native.constData(), &ref) != noErr) {
        // Files the tag library cannot read are compared by name alone.
        *description = NameWithoutExtension(native);
        simplifyString(description);
    } else {
        std::string text;
        for (const KeyField& field : kTextFields) {
            if (!(options_ & field.option))
                continue;
            char* value = nullptr;
            if (MediaFileCopyString(ref, field.dataID, &value) == noErr && value)
                text += value;
            free(value);
        }
        if (options_ & kDuplicateFinderFilename)
            text += NameWithoutExtension(native);
        if (options_ & kDuplicateFinderFileSize) {
            struct stat info;
            if (::stat(native.constData(), &info) == 0) {
                char size[32];
                text += SizeToFormattedString(uint64_t(info.st_size), size);
            }
        }
        simplifyString(&text);
        for (const KeyField& field : kNumberFields) {
            int32_t value = 0;
            if ((options_ & field.option) && MediaFileGetInteger(ref, field.dataID, &value) == noErr)
                text += std::to_string(value);
        }
        MediaFileClose(ref);
        *description = std::move(text);
    }
    return !(description->empty() && (options_ & kDuplicateFinderSkipFilesWithoutData));
}

// ---- the run ----

bool MediaFileToolDuplicateFinder::prepTool()
{
    allFiles_.clear();
    duplicateFiles_.clear();
    keptFiles_.clear();
    return true;
}

int MediaFileToolDuplicateFinder::preProcessFile(const QString& path)
{
    if (path.isEmpty())
        return noErr;
    if (!PathExists(path) || PathIsFolder(path))
        return noErr;
    DuplicateEntry entry;
    if (NSStringPathToFSRef(path, &entry.file) != noErr)
        return noErr;
    // The reference names the item a link leads to, so a link to a listed file, or a file listed
    // twice, would otherwise be its own duplicate.
    std::string refKey = RefKey(entry.file);
    if (keptFiles_.count(refKey))
        return noErr;
    if (!buildDescriptionStringForFile(path, &entry.description))
        return noErr;
    keptFiles_.insert(std::move(refKey));
    allFiles_.push_back(std::move(entry));
    return noErr;
}

void MediaFileToolDuplicateFinder::isolateDuplicates()
{
    // std::string compares its bytes as unsigned values, a prefix first.
    std::stable_sort(allFiles_.begin(), allFiles_.end(),
                     [](const DuplicateEntry& a, const DuplicateEntry& b) { return a.description < b.description; });
    duplicateFiles_.clear();
    size_t leader = 0;
    bool leaderAdded = false;
    for (size_t i = 1; i < allFiles_.size(); ++i) {
        if (allFiles_[i].description == allFiles_[leader].description) {
            if (!leaderAdded) {
                duplicateFiles_.push_back(allFiles_[leader]);
                leaderAdded = true;
            }
            duplicateFiles_.push_back(allFiles_[i]);
        } else {
            leader = i;
            leaderAdded = false;
        }
    }
}

void MediaFileToolDuplicateFinder::fileProcessorBuildListEnded(FileProcessor* processor)
{
    isolateDuplicates();
    MediaFileTool::fileProcessorBuildListEnded(processor);
}

QVariantList MediaFileToolDuplicateFinder::getArrayOfDuplicates() const
{
    QVariantList paths;
    paths.reserve(qsizetype(duplicateFiles_.size()));
    for (const DuplicateEntry& entry : duplicateFiles_) {
        FSRef ref = entry.file;
        const QString path = FSRefToNSStringPath(&ref);
        if (!path.isNull())
            paths.append(path);
    }
    return paths;
}
