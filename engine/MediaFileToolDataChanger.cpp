/*
 * Applies one set of batch edits to one media file at a time. processFile opens the file, puts the
 * requested edits into the open reference through the save and clean-up methods, and commits them
 * together with a single MediaFileUpdate, so a return before that call leaves the file on disk as
 * it was. Two list positions live on between files, which makes the outcome depend on the order of
 * the files and calls for prepTool at the start of a run. Extended attributes go by path, after
 * the update.
 */
#include "engine/MediaFileToolDataChanger.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <cstdlib>
#include <vector>

#include "engine/ExtendedAttributes.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/MediaFileWrapper.h"
#include "engine/MediaFileWrites.h"
#include "engine/NativePaths.h"
#include "engine/StringRules.h"
#include "tags/mp3/MP3Fields.h"
#include "utility/PascalStrings.h"

namespace
{

// Data IDs above this are ID3v2 frame codes.
constexpr MediaFileDataID kLastTagDataID = kMediaFileDataIDModel;

const QString kDataIDKey = QString::fromLatin1(kMediaFileToolPropertyDataIDKey);
const QString kValueKey = QString::fromLatin1(kMediaFileToolPropertyValueKey);

// The text of a CoreFoundation string as UTF-8, in a buffer of the encoding's largest size for
// its length plus two bytes; false when the conversion fails.
bool StringToUTF8(CFStringRef string, std::vector<char>* out)
{
    // The maximum size leaves out the terminating zero that CFStringGetCString writes, so the
    // added bytes make room for it.
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 2;
    if (size <= 0)
        return false;
    out->assign(size_t(size), '\0');
    return CFStringGetCString(string, out->data(), size, kCFStringEncodingUTF8);
}

CFMutableStringRef MutableStringFromUTF8(const char* text)
{
    if (!text)
        return nullptr;
    CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    if (!string)
        return nullptr;
    // The case and trim calls work in place and need a mutable string. The length limit 0 means no
    // limit, and only this copy outlives the call, for the caller to release.
    CFMutableStringRef copy = CFStringCreateMutableCopy(nullptr, 0, string);
    CFRelease(string);
    return copy;
}

} // namespace

std::shared_ptr<MediaFileToolDataChanger>
MediaFileToolDataChanger::mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                                       MediaFileToolDelegateProtocol* delegate)
{
    // The constructor is protected, which std::make_shared could not reach, so the object is made
    // with new.
    std::shared_ptr<MediaFileToolDataChanger> tool(new MediaFileToolDataChanger());
    tool->setPreferences(std::move(preferences));
    tool->setDelegate(delegate);
    return tool;
}

QString MediaFileToolDataChanger::friendlyName() const
{
    return QCoreApplication::translate("MediaFileToolDataChanger", "kDataChangerNameKey");
}

bool MediaFileToolDataChanger::prepTool()
{
    // The positions run on from file to file; without this reset a second run would go on in the
    // lists where the first one stopped.
    artistArrayChangeIndex_ = 0;
    titleArrayChangeIndex_ = 0;
    return true;
}

// ---- writers ----

OSStatus MediaFileToolDataChanger::saveIntegerForDataID(MediaFileDataID dataID, MediaFileRef ref, int32_t value)
{
    if (!ref)
        return noErr;
    return MediaFileSetInteger(ref, dataID, value);
}

OSStatus MediaFileToolDataChanger::saveFloatForDataID(MediaFileDataID dataID, MediaFileRef ref, float value)
{
    if (!ref)
        return noErr;
    return MediaFileSetFloat(ref, dataID, value);
}

OSStatus MediaFileToolDataChanger::saveDataForDataID(MediaFileDataID dataID, MediaFileRef ref, const QByteArray& data)
{
    // Only a null array means no value: an empty one that is not null goes on to the library with
    // length 0.
    if (!ref || data.isNull())
        return noErr;
    return MediaFileSetData(ref, dataID, data.constData(), uint32_t(data.size()));
}

OSStatus MediaFileToolDataChanger::saveStringForDataID(MediaFileDataID dataID, MediaFileRef ref, const QString& string)
{
    // Likewise, a null string is skipped while an empty one is still written.
    if (!ref || string.isNull())
        return noErr;
    const QByteArray text = string.toUtf8();
    if (dataID <= kLastTagDataID)
        return MediaFileSetString(ref, dataID, text.constData());
    // A frame code: only an MP3 file has frames to put it in.
    if (ref->type != kMediaFileTypeMP3 || !ref->mp3)
        return noErr;
    char idText[5];
    OSTypeToCStringCompat(dataID, idText);
    return MP3SetStringWithFrameID(ref->mp3, dataID, idText, text.constData(), int32_t(text.size()));
}

// ---- text clean-ups ----

CFMutableStringRef MediaFileToolDataChanger::getStringRefByChangingCase(const char* text, int32_t type)
{
    CFMutableStringRef string = MutableStringFromUTF8(text);
    if (!string)
        return nullptr;
    // An unknown type such as 9 ends in the default case and gives back an unchanged copy, not
    // null, so rewriteField still writes the field.
    switch (type) {
    case 0:
        CFStringChangeCase(string, kCFStringChangeCaseUpper, 0);
        break;
    case 1:
        CFStringChangeCase(string, kCFStringChangeCaseLower, 0);
        break;
    case 2:
        CFStringSmartCapitalize(string, 0);
        break;
    case 3:
        CFStringSmartCapitalize(string, kCFStringSmartCapitalizeRomanNumerals);
        break;
    case 4:
        CFStringChangeCase(string, kCFStringChangeCaseFirstUpper, 0);
        break;
    case 5:
        CFStringChangeCase(string, kCFStringChangeCaseSentence, 0);
        break;
    case 6:
        CFStringSmartCapitalize(string, kCFStringSmartCapitalizeProperCaps);
        break;
    case 7:
        CFStringSmartCapitalize(string, kCFStringSmartCapitalizeProperCaps | kCFStringSmartCapitalizeRomanNumerals);
        break;
    default:
        break; // the text stays as it is
    }
    return string;
}

CFMutableStringRef MediaFileToolDataChanger::getStringRefByRemovingSpaces(const char* text, int32_t type)
{
    CFMutableStringRef string = MutableStringFromUTF8(text);
    if (!string)
        return nullptr;
    // Type 2 passes both tests: " abc " becomes "abc", where type 0 leaves "abc " and type 1
    // leaves " abc". Any other type trims nothing.
    if (type == kRemoveSpaceLeading || type == kRemoveSpaceBoth)
        CFStringTrimLeadingWhiteSpace(string);
    if (type == kRemoveSpaceTrailing || type == kRemoveSpaceBoth)
        CFStringTrimTrailingWhiteSpace(string);
    return string;
}

// Reads the field, runs change over it and writes the result back to the open reference. Both
// texts belong to this method: the one from MediaFileCopyString goes to free, the changed one to
// CFRelease. When change gives null, or its result cannot be turned into UTF-8, the field keeps
// its old text.
void MediaFileToolDataChanger::rewriteField(MediaFileRef ref, MediaFileDataID dataID, TextChange change, int32_t type)
{
    char* text = nullptr;
    if (MediaFileCopyString(ref, dataID, &text) != noErr || !text) {
        free(text);
        return; // an absent field is left alone
    }
    CFMutableStringRef changed = change(text, type);
    free(text);
    if (!changed)
        return;
    std::vector<char> utf8;
    if (StringToUTF8(changed, &utf8))
        MediaFileSetString(ref, dataID, utf8.data());
    CFRelease(changed);
}

OSStatus MediaFileToolDataChanger::changeCaseInFieldsForRef(MediaFileRef ref)
{
    std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    const int32_t type = prefs ? prefs->changeCaseType() : 0;
    for (MediaFileDataID dataID : {kMediaFileDataIDArtist, kMediaFileDataIDAlbum, kMediaFileDataIDTitle})
        rewriteField(ref, dataID, &getStringRefByChangingCase, type);
    return noErr;
}

OSStatus MediaFileToolDataChanger::removeSpaceInFieldsForRef(MediaFileRef ref)
{
    std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    const int32_t type = prefs ? prefs->removeSpaceType() : 0;
    for (MediaFileDataID dataID : {kMediaFileDataIDArtist, kMediaFileDataIDAlbum, kMediaFileDataIDTitle})
        rewriteField(ref, dataID, &getStringRefByRemovingSpaces, type);
    return noErr;
}

OSStatus MediaFileToolDataChanger::swapDataInFieldsForRef(MediaFileRef ref)
{
    std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    MediaFileDataID first = 0, second = 0;
    // Without settings the value is -1, which matches no case; 0 would mean artist and album.
    switch (prefs ? prefs->swapDataType() : -1) {
    case kSwapArtistAlbum:
        first = kMediaFileDataIDArtist;
        second = kMediaFileDataIDAlbum;
        break;
    case kSwapArtistTitle:
        first = kMediaFileDataIDArtist;
        second = kMediaFileDataIDTitle;
        break;
    case kSwapAlbumTitle:
        first = kMediaFileDataIDAlbum;
        second = kMediaFileDataIDTitle;
        break;
    default:
        return noErr;
    }
    // Both texts are read before either is written, or one of them would be lost. With artist "A"
    // and title "B", the two writes give artist "B" and title "A". constData is not null even for
    // an empty text, which is therefore written as an empty string.
    const QByteArray firstText = NSStringMediaFileExtensions::stringFromMediaFileRef(ref, first).toUtf8();
    const QByteArray secondText = NSStringMediaFileExtensions::stringFromMediaFileRef(ref, second).toUtf8();
    MediaFileSetString(ref, first, secondText.constData());
    MediaFileSetString(ref, second, firstText.constData());
    return noErr;
}

// ---- one file ----

void MediaFileToolDataChanger::applyListEntry(const QVariantList& list, uint32_t* position, MediaFileDataID dataID,
                                              MediaFileRef ref)
{
    // With the list "A", skip marker, "B", the first file takes "A" as track 1 and leaves the
    // position at 1. The second steps over the marker, takes "B" as track 3 and leaves the
    // position at 3. The third finds 3 >= 3 and gets nothing.
    const uint32_t length = uint32_t(list.size());
    if (*position >= length)
        return;
    const QString skip = QString::fromLatin1(kMediaFileToolSkipMarker);
    while (*position < length && list.at(int(*position)).toString() == skip)
        *position += 1;
    if (*position >= length)
        return; // only skip markers were left: this file takes nothing from the list
    saveStringForDataID(dataID, ref, list.at(int(*position)).toString());
    // The track number is the place in the list, markers counted, and replaces one set from the
    // integer properties. The title list is applied after the artist list, so when both have an
    // entry the title's place is the one that stays.
    saveIntegerForDataID(kMediaFileDataIDTrackNumber, ref, int32_t(*position + 1));
    *position += 1;
}

void MediaFileToolDataChanger::processFileMetaData(const char* path)
{
    std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    if (!prefs || !path)
        return;
    // Edits run in the order of the settings. One without the add key reads as false and so
    // removes the attribute.
    for (const QVariant& item : prefs->metaData()) {
        const QVariantMap edit = item.toMap();
        const QByteArray name = edit.value(QString::fromLatin1(kMediaFileToolMetaDataNameKey)).toString().toUtf8();
        if (edit.value(QString::fromLatin1(kMediaFileToolMetaDataAddKey)).toBool()) {
            const QByteArray data = edit.value(QString::fromLatin1(kMediaFileToolMetaDataDataKey)).toString().toUtf8();
            MetaDataSetValue(path, name.constData(), data.constData(), int32_t(data.size()));
        } else {
            MetaDataRemoveValue(path, name.constData());
        }
    }
}

int MediaFileToolDataChanger::processFile(QString* path)
{
    // Cleared before the first return, so the list cannot show fields of an earlier file.
    numbersNotHeld_.clear();
    if (!path || path->isEmpty())
        return kPathErr;
    if (isFolderItem(*path))
        return kSkipErr;
    std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    if (!prefs)
        return kParamErr; // nothing says what to write

    const QByteArray native = NativePathBytes(*path);
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileOpen(native.constData(), &ref);
    if (err != noErr)
        return err;
    if (!ref)
        return kOpenErr;
    // A picture or a movie is read, never written: it is left as it is, its extended attributes
    // too, and told as not written.
    if (const OSStatus refusal = MediaFileWriteRefusal(ref); refusal != noErr) {
        MediaFileClose(ref);
        return refusal;
    }

    // A number asked for that the file's tag cannot hold (a year below 0 in an ID3 tag, a track
    // above 65535 in an MP4 file) leaves the whole file as it was, rather than written without
    // that field while other formats take it.
    for (const QVariant& item : prefs->integerPropertiesArray()) {
        const QVariantMap property = item.toMap();
        const auto dataID = MediaFileDataID(property.value(kDataIDKey).toInt());
        if (saveIntegerForDataID(dataID, ref, property.value(kValueKey).toInt()) == kRangeErr)
            numbersNotHeld_.push_back(dataID);
    }
    for (const QVariant& item : prefs->floatPropertiesArray()) {
        const QVariantMap property = item.toMap();
        const auto dataID = MediaFileDataID(property.value(kDataIDKey).toUInt());
        if (saveFloatForDataID(dataID, ref, property.value(kValueKey).toFloat()) == kRangeErr)
            numbersNotHeld_.push_back(dataID);
    }
    // Both loops run to their end before this test, so the list names each refused field and not
    // just the first. Numbers that were accepted are already set in the reference; closing it
    // without an update drops them.
    if (!numbersNotHeld_.empty()) {
        MediaFileClose(ref);
        return kNumberNotHeldErr;
    }
    for (const QVariant& item : prefs->stringPropertiesArray()) {
        const QVariantMap property = item.toMap();
        saveStringForDataID(property.value(kDataIDKey).toUInt(), ref, property.value(kValueKey).toString());
    }
    for (const QVariant& item : prefs->dataPropertiesArray()) {
        const QVariantMap property = item.toMap();
        saveDataForDataID(property.value(kDataIDKey).toUInt(), ref, property.value(kValueKey).toByteArray());
    }

    // Files that returned above use up no list entry, which goes to the next file instead. An
    // entry replaces an artist or title set from the string properties.
    applyListEntry(prefs->artistArrayToChange(), &artistArrayChangeIndex_, kMediaFileDataIDArtist, ref);
    applyListEntry(prefs->titleArrayToChange(), &titleArrayChangeIndex_, kMediaFileDataIDTitle, ref);

    // Each clean-up works on what the one before it left. With artist "x", title " abc ", swap
    // type 1, blanks type 2 and case type 0, the swap gives artist " abc " and title "x", the trim
    // makes the artist "abc", and the case change ends with "ABC" and "X".
    if (prefs->swapDataInFields())
        swapDataInFieldsForRef(ref);
    if (prefs->removeSpaceInFields())
        removeSpaceInFieldsForRef(ref);
    if (prefs->changeCaseInFields())
        changeCaseInFieldsForRef(ref);
    if (prefs->artistArticlesAction() != 0)
        ModifyArticlesForMediaFileRef(ref, kMediaFileDataIDArtist, prefs->artistArticlesAction());

    // The status is kept until after the attribute edits, which run whatever it was and do not
    // alter it.
    const OSStatus result = MediaFileUpdate(ref, prefs->getMP3TagOption());
    // The update may have put a new file in the old one's place: the attributes go on the path.
    if (prefs->metaDataAPIsAvailable())
        processFileMetaData(native.constData());
    MediaFileClose(ref);
    return result;
}
