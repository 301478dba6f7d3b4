/*
 * Tests media files against a set of search conditions and tells through processFile's status
 * whether a file is a hit: 0 for found, kSkipErr for not. The setters store the conditions,
 * runFixedTests runs the built-in tests that are switched on, and processFile adds the integer and
 * string conditions and joins the counts by the search type. While one file is tested,
 * takeOpenedAhead has later files of the list opened on the thread pool. Batches in flight and
 * opens already collected are state shared between calls, which dropOpenedAhead has to empty, or
 * their files would stay open.
 */
#include "engine/MediaFileToolFinder.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <QVariantMap>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "engine/FileProcessor.h"
#include "engine/NativePaths.h"
#include "tags/FileUpdate.h"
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

// A true result also means that ref and ref->mp3 are not null, so callers may go on to use
// ref->mp3.
bool IsMP3(MediaFileRef ref)
{
    return ref && ref->type == kMediaFileTypeMP3 && ref->mp3;
}

constexpr int32_t kMPEGChannelModeSingle = 3;

// A match is 0, so results have to be compared with kMatch; used as a bare condition they would
// read the wrong way round.
constexpr int kMatch = 0;
constexpr int kNoMatch = -1;

// How many files of the list are opened ahead of the one the run is at, and how many one
// thread of the pool opens at a time.
constexpr int kFilesOpenedAhead = 64;
constexpr int kFilesPerBatch = 16;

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
    // The two variable-bit-rate comparison types do not use the number stored here.
    bitRateCompare_ = compare;
    bitRateComparisonType_ = comparisonType;
    bitRate_ = bitRate;
}

void MediaFileToolFinder::setCompareSampleRate(bool compare, int32_t comparisonType, int32_t sampleRateIndex)
{
    // sampleRateIndex is a place in the table of sampleRateForIndex, not a rate in Hz; it is
    // turned into one when a file is tested.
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
    // Index 5 gives 44100. An index outside 0 to 6 gives 0, and the comparison still runs: "equal"
    // then finds only files whose rate reads as 0, while "greater" finds every positive rate.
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
    // A version that cannot be read is taken to mean that the file has no such tag, which is what
    // kTagOptionNone asks for.
    if (MP3GetTagVersion(ref->mp3, 0, &major, &minor) != noErr)
        return v1TagOptionType_ == kTagOptionNone ? kMatch : kNoMatch;
    switch (v1TagOptionType_) {
    case kTagOptionAny:
        return kMatch;
    // Options 2 and 3 stand for ID3v1.0 and ID3v1.1, told apart by the minor number alone.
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
    // Here the option is the major version itself: an ID3v2.3 tag gives major 3 and matches option
    // 3. The revision plays no part.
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
    // The picture is copied out only to see whether there is one, then freed. A failed copy or a
    // length of 0 counts as no artwork, so with artworkCompareValue_ at 0 such a file gives false
    // == false and matches.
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
    // Only an MP3 file with hasXing set counts as variable, so files of other formats match
    // kCompareNotVariableBitRate.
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
    // A wanted value of 0 therefore also finds files where the field cannot be read.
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
    // The search for a part minds case, the comparison of the whole text does not: in "Abbey
    // Road", "Road" is found and "road" is not, while "abbey road" matches as the whole.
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
    // Disabled tests are passed over here because they would answer kMatch, and counting them
    // would let every file through a search for any. In a search for all, the first failure ends
    // the work.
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

MediaFileToolFinder::~MediaFileToolFinder()
{
    // Covers a tool destroyed without processingEnded having been called.
    dropOpenedAhead();
}

int MediaFileToolFinder::processingEnded()
{
    dropOpenedAhead();
    return MediaFileTool::processingEnded();
}

void MediaFileToolFinder::CloseOpenedBefore(std::vector<OpenedAhead>* results, int index)
{
    // Needs the results in rising index order, since the walk stops at the first one not below
    // index. With entries 3, 5 and 8 and index 6, entries 3 and 5 are closed and removed and 8
    // stays. A failed open may have no reference to close but is removed all the same.
    auto end = results->begin();
    for (; end != results->end() && end->index < index; ++end)
        if (end->ref)
            MediaFileClose(end->ref);
    results->erase(results->begin(), end);
}

void MediaFileToolFinder::dropOpenedAhead()
{
    // get waits for a batch that is still at work. Dropping its future instead would lose the
    // references the pool thread opens, with nobody left to close them.
    for (auto& batch : openedAhead_) {
        std::vector<OpenedAhead> results = batch.second.get();
        CloseOpenedBefore(&results, INT_MAX);
    }
    openedAhead_.clear();
    CloseOpenedBefore(&openedNow_, INT_MAX);
    nextAhead_ = 0;
}

// A run reads the list's files one after the other; each open costs a few system calls, whose
// time is mostly the calls' own. While the run tests one file, the next ones are opened on the
// thread pool, a batch at a time (a hand-over between threads costs system calls as well), each
// checked as the walk listed it: a file moved or replaced since is opened again when its turn
// comes, and found as any other. The run takes each open when it gets there.
bool MediaFileToolFinder::takeOpenedAhead(const QByteArray& path, MediaFileRef* ref, OSStatus* status)
{
    // True hands the reference to the caller, who has to close it, together with the status of the
    // open, which may be a failure. False leaves both outputs untouched, and the caller opens the
    // file itself.
    std::shared_ptr<FileProcessor> processor = fileProcessor();
    if (!processor || !processor->isRunning() || resolvesAliases())
        return false;
    const int index = processor->currentIndex();
    // Opens the run has passed (their files were not processed) are closed; what is left at the
    // run's end, processingEnded closes.
    CloseOpenedBefore(&openedNow_, index);
    // A batch is collected once the run reaches the start of its range. One that lies wholly
    // behind the run comes out empty, so the loop goes on: at index 20, with batches starting at 1
    // and 17, the first is closed entirely and the second keeps its files from 20 to 32.
    while (openedNow_.empty() && !openedAhead_.empty() && openedAhead_.front().first <= index) {
        openedNow_ = openedAhead_.front().second.get();
        openedAhead_.pop_front();
        CloseOpenedBefore(&openedNow_, index);
    }
    // The next batches, each file as the walk listed it: a regular file, not an entry the walk
    // failed on.
    const FSRefArray& list = processor->fileArray();
    const int total = std::min(processor->totalFiles(), list.nUsed);
    nextAhead_ = std::max(nextAhead_, index + 1);
    // From index 0 of a long list, batches start at 1, 17, 33 and 49; nextAhead_ is then 65,
    // beyond 0 + 64, and the loop stops. At index 1 the bound becomes 65 and one more batch, 65 to
    // 80, may start.
    while (nextAhead_ < total && nextAhead_ <= index + kFilesOpenedAhead) {
        std::vector<OpenedAhead> batch;
        const int first = nextAhead_;
        for (; nextAhead_ < total && nextAhead_ < first + kFilesPerBatch; ++nextAhead_) {
            FSRef* entry = nullptr;
            OpenedAhead item;
            // An entry passed over leaves a gap in the batch. When the run gets there, the index
            // test further down fails and processFile opens that file itself.
            if (processor->itemErrorAt(nextAhead_) != noErr ||
                FSRefArrayGetIndexedPtr(&list, nextAhead_, &entry) != noErr ||
                !ListedRegularFile(entry, &item.path, &item.device, &item.inode))
                continue;
            item.index = nextAhead_;
            batch.push_back(std::move(item));
        }
        // nextAhead_ has already moved past these entries, so the loop still comes to an end.
        if (batch.empty())
            continue;
        // A std::promise cannot be copied; holding it by shared_ptr keeps the lambda that captures
        // it copyable.
        auto promise = std::make_shared<std::promise<std::vector<OpenedAhead>>>();
        std::future<std::vector<OpenedAhead>> future = promise->get_future();
        // Only on a thread that is free now: the run never waits for a place in the pool.
        const bool firstOpenOnly = checksFirstOpenOnly();
        const bool started = QThreadPool::globalInstance()->tryStart([promise, batch, firstOpenOnly]() mutable {
            for (OpenedAhead& item : batch) {
                // Made before the open and asked after it, so it has to live across the
                // MediaFileOpen call, with a new one for each item.
                korvane::tags::ExpectedFile expected(item.path.constData(), dev_t(item.device), ino_t(item.inode),
                                                     firstOpenOnly);
                item.status = MediaFileOpen(item.path.constData(), &item.ref);
                item.mismatched = expected.mismatched();
            }
            promise->set_value(std::move(batch));
        });
        if (!started) {
            // No thread was free. The range is given back, so the call for the next file can offer
            // it again.
            nextAhead_ = first;
            break;
        }
        openedAhead_.emplace_back(first, std::move(future));
    }
    if (openedNow_.empty() || openedNow_.front().index != index)
        return false;
    // Taken out of openedNow_ at once, so that a later CloseOpenedBefore cannot close the same
    // reference a second time.
    OpenedAhead result = std::move(openedNow_.front());
    openedNow_.erase(openedNow_.begin());
    if (result.path != path || result.mismatched) {
        // Not the file the run is at now: it is opened here, where the run's own check applies.
        if (result.ref)
            MediaFileClose(result.ref);
        return false;
    }
    *ref = result.ref;
    *status = result.status;
    return true;
}

int MediaFileToolFinder::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    MediaFileRef ref = nullptr;
    const QByteArray native = NativePathBytes(*path);
    OSStatus err = noErr;
    if (!takeOpenedAhead(native, &ref, &err))
        err = MediaFileOpen(native.constData(), &ref);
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
        // In a search for all, the fixed tests have passed by now and only the two lists are left
        // to check. With no conditions set, that search finds every file that opens (0 == 0),
        // while a search for any finds none (0 > 0 is false).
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
