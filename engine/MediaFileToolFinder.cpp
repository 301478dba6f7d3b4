#include "engine/MediaFileToolFinder.h"

#include <QCoreApplication>
#include <QFile>
#include <QVariantMap>

#include <cstdlib>
#include <cstring>

#include "engine/NativePaths.h"
#include "tags/mp3/MP3Tag.h"

namespace
{

const QString kDataIDKey = QStringLiteral("MediaFileDataID");
const QString kValueKey = QStringLiteral("value");

// The file's value against the wanted one by comparison type 0 to 4; other types never match.
bool CompareValues(int64_t fileValue, int64_t wanted, int32_t type)
{
    switch (type) {
    case MediaFileToolFinder::kCompareEqual:
        return fileValue == wanted;
    case MediaFileToolFinder::kCompareLess:
        return fileValue < wanted;
    case MediaFileToolFinder::kCompareLessOrEqual:
        return fileValue <= wanted;
    case MediaFileToolFinder::kCompareGreater:
        return fileValue > wanted;
    case MediaFileToolFinder::kCompareGreaterOrEqual:
        return fileValue >= wanted;
    default:
        return false;
    }
}

bool IsMP3(MediaFileRef ref)
{
    return ref && ref->type == kMediaFileTypeMP3 && ref->mp3;
}

constexpr int32_t kMPEGChannelModeSingle = 3;

constexpr int kMatch = 0;
constexpr int kNoMatch = -1;

} // namespace

std::shared_ptr<MediaFileToolFinder> MediaFileToolFinder::mediaFileToolFinder(const QString& sourcePath, uint32_t,
                                                                              MediaFileToolDelegateProtocol* delegate)
{
    std::shared_ptr<MediaFileToolFinder> finder(new MediaFileToolFinder());
    finder->setDelegate(delegate);
    finder->setSourcePath(sourcePath); // a path that cannot be added is ignored
    return finder;
}

QString MediaFileToolFinder::friendlyName() const
{
    return QCoreApplication::translate("MediaFileToolFinder", "kFinderNameKey");
}

int MediaFileToolFinder::setSourcePath(const QString& path)
{
    if (!path.isNull())
        addSourcePath(path);
    return noErr;
}

void MediaFileToolFinder::setSearchType(int32_t searchType, bool exactMatch)
{
    searchType_ = searchType;
    exactMatch_ = exactMatch;
}

void MediaFileToolFinder::setCompareMP3v1Tag(bool compareV1, int32_t v1TagVersion, bool compareV2, int32_t v2TagVersion)
{
    compareID3v1Tag_ = compareV1;
    v1TagOptionType_ = v1TagVersion;
    compareID3v2Tag_ = compareV2;
    v2TagOptionType_ = v2TagVersion;
}

void MediaFileToolFinder::setCompareBitRate(bool compare, int32_t comparisonType, int32_t bitRate)
{
    bitRateCompare_ = compare;
    bitRateComparisonType_ = comparisonType;
    bitRate_ = bitRate;
}

void MediaFileToolFinder::setCompareSampleRate(bool compare, int32_t comparisonType, int32_t sampleRateIndex)
{
    sampleRateCompare_ = compare;
    sampleRateComparisonType_ = comparisonType;
    sampleRate_ = sampleRateIndex;
}

void MediaFileToolFinder::setCompareFileType(bool compare, int32_t fileComparisonType)
{
    fileCompare_ = compare;
    fileComparisonType_ = fileComparisonType;
}

void MediaFileToolFinder::setCompareChannels(bool compare, int32_t channels)
{
    channelsCompare_ = compare;
    channelsComparisonType_ = channels;
}

void MediaFileToolFinder::setArtworkCompare(bool compare, int32_t hasArtwork)
{
    artworkCompare_ = compare;
    artworkCompareValue_ = hasArtwork;
}

void MediaFileToolFinder::addIntegerPropertyToFind(int32_t value, MediaFileDataID dataID)
{
    integerPropertiesArray_.append(QVariantMap{{kDataIDKey, QVariant::fromValue(dataID)}, {kValueKey, value}});
}

void MediaFileToolFinder::addStringPropertyToFind(const QString& value, MediaFileDataID dataID)
{
    stringPropertiesArray_.append(QVariantMap{{kDataIDKey, QVariant::fromValue(dataID)}, {kValueKey, value}});
}

int32_t MediaFileToolFinder::sampleRateForIndex(int32_t index)
{
    // Index 2 stands for 22000 Hz exactly, as the settings have always stored it.
    static const int32_t kRates[] = {8000, 16000, 22000, 24000, 32000, 44100, 48000};
    if (index < 0 || index >= int32_t(sizeof kRates / sizeof kRates[0]))
        return 0;
    return kRates[index];
}

// ---- the tests ----

int MediaFileToolFinder::matchesID3v1Tag(MediaFileRef ref) const
{
    if (!compareID3v1Tag_)
        return kMatch;
    if (!IsMP3(ref))
        return kNoMatch;
    uint32_t major = 0, minor = 0;
    if (MP3GetTagVersion(ref->mp3, 0, &major, &minor) != noErr)
        return v1TagOptionType_ == kTagOptionNone ? kMatch : kNoMatch;
    switch (v1TagOptionType_) {
    case kTagOptionAny:
        return kMatch;
    case 2:
        return minor == 0 ? kMatch : kNoMatch;
    case 3:
        return minor == 1 ? kMatch : kNoMatch;
    default:
        return kNoMatch;
    }
}

int MediaFileToolFinder::matchesID3v2Tag(MediaFileRef ref) const
{
    if (!compareID3v2Tag_)
        return kMatch;
    if (!IsMP3(ref))
        return kNoMatch;
    uint32_t major = 0, revision = 0;
    if (MP3GetTagVersion(ref->mp3, 1, &major, &revision) != noErr)
        return v2TagOptionType_ == kTagOptionNone ? kMatch : kNoMatch;
    switch (v2TagOptionType_) {
    case kTagOptionAny:
        return kMatch;
    case 2:
    case 3:
    case 4:
        return major == uint32_t(v2TagOptionType_) ? kMatch : kNoMatch;
    default:
        return kNoMatch;
    }
}

int MediaFileToolFinder::matchesFileType(MediaFileRef ref) const
{
    if (!fileCompare_)
        return kMatch;
    MediaFileType type = kMediaFileTypeUnsupported;
    if (!ref || MediaFileGetType(ref, &type) != noErr)
        return kNoMatch;
    switch (type) {
    case kMediaFileTypeMP3:
        return fileComparisonType_ == kFileTypeMP3 ? kMatch : kNoMatch;
    case kMediaFileTypeMP4:
        return fileComparisonType_ == kFileTypeMP4 ? kMatch : kNoMatch;
    case kMediaFileTypeOgg:
        return fileComparisonType_ == kFileTypeOggVorbis ? kMatch : kNoMatch;
    case kMediaFileTypeFLAC:
        return fileComparisonType_ == kFileTypeFLAC ? kMatch : kNoMatch;
    default:
        return kNoMatch;
    }
}

int MediaFileToolFinder::matchesChannels(MediaFileRef ref) const
{
    if (!channelsCompare_)
        return kMatch;
    int32_t channels = 0;
    if (MediaFileGetInteger(ref, kMediaFileDataIDChannels, &channels) != noErr)
        return kNoMatch;
    // An MP3 file answers its MPEG channel mode (0 stereo, 1 joint stereo, 2 dual channel,
    // 3 single channel), not a count.
    if (IsMP3(ref))
        channels = channels == kMPEGChannelModeSingle ? 1 : 2;
    return channels == channelsComparisonType_ ? kMatch : kNoMatch;
}

int MediaFileToolFinder::matchesArtwork(MediaFileRef ref) const
{
    if (!artworkCompare_)
        return kMatch;
    void* data = nullptr;
    uint32_t length = 0;
    bool hasArtwork = MediaFileCopyData(ref, kMediaFileDataIDArtwork, &data, &length) == noErr && data && length > 0;
    free(data);
    return hasArtwork == (artworkCompareValue_ != 0) ? kMatch : kNoMatch;
}

int MediaFileToolFinder::matchesSampleRate(MediaFileRef ref) const
{
    if (!sampleRateCompare_)
        return kMatch;
    int32_t rate = 0;
    if (MediaFileGetInteger(ref, kMediaFileDataIDSampleRate, &rate) != noErr)
        return kNoMatch;
    return CompareValues(rate, sampleRateForIndex(sampleRate_), sampleRateComparisonType_) ? kMatch : kNoMatch;
}

int MediaFileToolFinder::matchesBitRate(MediaFileRef ref) const
{
    if (!bitRateCompare_)
        return kMatch;
    int32_t bitRate = 0;
    if (MediaFileGetInteger(ref, kMediaFileDataIDBitRate, &bitRate) != noErr)
        return kNoMatch;
    const bool variable = IsMP3(ref) && ref->mp3->hasXing;
    switch (bitRateComparisonType_) {
    case kCompareVariableBitRate:
        return variable ? kMatch : kNoMatch;
    case kCompareNotVariableBitRate:
        return variable ? kNoMatch : kMatch;
    default:
        return CompareValues(bitRate, bitRate_, bitRateComparisonType_) ? kMatch : kNoMatch;
    }
}

int MediaFileToolFinder::matchesIntegerForDataID(MediaFileDataID dataID, MediaFileRef ref, int32_t value) const
{
    int32_t fieldValue = 0;
    if (MediaFileGetInteger(ref, dataID, &fieldValue) != noErr)
        fieldValue = 0; // an unreadable field counts as 0
    return fieldValue == value ? kMatch : kNoMatch;
}

int MediaFileToolFinder::matchesStringForDataID(MediaFileDataID dataID, MediaFileRef ref, const QString& value) const
{
    char* text = nullptr;
    QString field;
    if (MediaFileCopyString(ref, dataID, &text) == noErr && text)
        field = QString::fromUtf8(text);
    free(text);

    // An empty wanted text finds only empty or absent fields (every text "contains" it).
    if (value.isEmpty())
        return field.isEmpty() ? kMatch : kNoMatch;
    if (exactMatch_)
        return field == value ? kMatch : kNoMatch;
    if (field.contains(value, Qt::CaseSensitive) || field.compare(value, Qt::CaseInsensitive) == 0)
        return kMatch;
    return kNoMatch;
}

// ---- the run ----

bool MediaFileToolFinder::prepTool()
{
    return true;
}

bool MediaFileToolFinder::runFixedTests(MediaFileRef ref, int* matches) const
{
    struct Test {
        bool enabled;
        int (MediaFileToolFinder::*run)(MediaFileRef) const;
    };
    const Test tests[] = {
        {compareID3v1Tag_, &MediaFileToolFinder::matchesID3v1Tag},
        {compareID3v2Tag_, &MediaFileToolFinder::matchesID3v2Tag},
        {fileCompare_, &MediaFileToolFinder::matchesFileType},
        {channelsCompare_, &MediaFileToolFinder::matchesChannels},
        {artworkCompare_, &MediaFileToolFinder::matchesArtwork},
        {sampleRateCompare_, &MediaFileToolFinder::matchesSampleRate},
        {bitRateCompare_, &MediaFileToolFinder::matchesBitRate},
    };
    for (const Test& test : tests) {
        if (!test.enabled)
            continue;
        if ((this->*test.run)(ref) == kMatch)
            *matches += 1;
        else if (searchType_ == kSearchTypeAll)
            return false;
    }
    return true;
}

int MediaFileToolFinder::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    MediaFileRef ref = nullptr;
    const QByteArray native = NativePathBytes(*path);
    OSStatus err = MediaFileOpen(native.constData(), &ref);
    if (err != noErr)
        return err;
    if (!ref)
        return kOpenErr;

    int fixedMatches = 0;
    bool found = runFixedTests(ref, &fixedMatches);
    if (found) {
        int integerMatches = 0, stringMatches = 0;
        for (const QVariant& item : integerPropertiesArray_) {
            const QVariantMap property = item.toMap();
            if (matchesIntegerForDataID(property.value(kDataIDKey).toUInt(), ref, property.value(kValueKey).toInt()) ==
                kMatch)
                integerMatches += 1;
        }
        for (const QVariant& item : stringPropertiesArray_) {
            const QVariantMap property = item.toMap();
            if (matchesStringForDataID(property.value(kDataIDKey).toUInt(), ref,
                                       property.value(kValueKey).toString()) == kMatch)
                stringMatches += 1;
        }
        if (searchType_ == kSearchTypeAll)
            found = integerMatches == integerPropertiesArray_.size() && stringMatches == stringPropertiesArray_.size();
        else if (searchType_ == kSearchTypeAny)
            found = fixedMatches + integerMatches + stringMatches > 0;
        else
            found = true;
    }
    MediaFileClose(ref);
    return found ? int(noErr) : int(kSkipErr);
}
