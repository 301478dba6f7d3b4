// MediaFileToolFinder: the batch tool that tests every file of a run against a set of conditions
// (ID3 tag versions, file type, channel count, artwork, sample rate, bit rate, integer and string
// tag values) and reports a file as found when all of them, or any one, are met. It changes
// nothing: processFile gives 0 for a match and kSkipErr for a non-match, so a delegate shows only
// the files found and non-matches are neither logged nor counted as errors. A file that cannot be
// opened is an error.
#pragma once

#include <deque>
#include <future>
#include <utility>
#include <vector>

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>

#include "engine/MediaFileTool.h"
#include "tags/MediaFile.h"

class MediaFileToolFinder : public MediaFileTool
{
  public:
    // How the conditions combine.
    enum : int32_t {
        kSearchTypeAll = 0, // every enabled test must match
        kSearchTypeAny = 1, // one matching test is enough
    };
    // Bit-rate and sample-rate comparisons: the file's value against the wanted one.
    enum : int32_t {
        kCompareEqual = 0,
        kCompareLess = 1,
        kCompareLessOrEqual = 2,
        kCompareGreater = 3,
        kCompareGreaterOrEqual = 4,
        kCompareVariableBitRate = 5,    // bit rate only: an MP3 file with a Xing header
        kCompareNotVariableBitRate = 6, // bit rate only: any other file whose bit rate can be read
    };
    // File types of the file-type test.
    enum : int32_t {
        kFileTypeMP3 = 0,
        kFileTypeMP4 = 1,
        kFileTypeOggVorbis = 2,
        kFileTypeFLAC = 3,
    };
    // ID3v1: 0 no tag, 1 any, 2 ID3v1.0, 3 ID3v1.1. ID3v2: 0 no tag, 1 any, 2, 3, 4 that version.
    enum : int32_t {
        kTagOptionNone = 0,
        kTagOptionAny = 1,
    };

    // A new Finder with `sourcePath` (when not null) as its source; `options` is not used.
    static std::shared_ptr<MediaFileToolFinder> mediaFileToolFinder(const QString& sourcePath, uint32_t options,
                                                                    MediaFileToolDelegateProtocol* delegate);

    QString className() const override { return QStringLiteral("MediaFileToolFinder"); }
    QString friendlyName() const override;

    // Adds the path as a source when it is not null; 0.
    int setSourcePath(const QString& path);

    void setSearchType(int32_t searchType, bool exactMatch);
    void setCompareMP3v1Tag(bool compareV1, int32_t v1TagVersion, bool compareV2, int32_t v2TagVersion);
    void setCompareBitRate(bool compare, int32_t comparisonType, int32_t bitRate);
    void setCompareSampleRate(bool compare, int32_t comparisonType, int32_t sampleRateIndex);
    void setCompareFileType(bool compare, int32_t fileComparisonType);
    void setCompareChannels(bool compare, int32_t channels);
    void setArtworkCompare(bool compare, int32_t hasArtwork);

    // Appends {"MediaFileDataID": dataID, "value": value}.
    void addIntegerPropertyToFind(int32_t value, MediaFileDataID dataID);
    void addStringPropertyToFind(const QString& value, MediaFileDataID dataID);
    const QVariantList& integerPropertiesArray() const { return integerPropertiesArray_; }
    const QVariantList& stringPropertiesArray() const { return stringPropertiesArray_; }

    int32_t searchType() const { return searchType_; }
    bool exactMatch() const { return exactMatch_; }

    // The rate in hertz of a sample-rate index (0 8000, 1 16000, 2 22000, 3 24000, 4 32000,
    // 5 44100, 6 48000); 0 for any other index.
    static int32_t sampleRateForIndex(int32_t index);

    // Each test takes an open file and gives 0 for a match, -1 otherwise; a test that is not
    // enabled matches.
    int matchesID3v1Tag(MediaFileRef ref) const;
    int matchesID3v2Tag(MediaFileRef ref) const;
    int matchesFileType(MediaFileRef ref) const;
    int matchesChannels(MediaFileRef ref) const;
    int matchesArtwork(MediaFileRef ref) const;
    int matchesSampleRate(MediaFileRef ref) const;
    int matchesBitRate(MediaFileRef ref) const;
    int matchesIntegerForDataID(MediaFileDataID dataID, MediaFileRef ref, int32_t value) const;
    int matchesStringForDataID(MediaFileDataID dataID, MediaFileRef ref, const QString& value) const;

    bool prepTool() override;
    // 0 match, kSkipErr no match, kPathErr without a path, or the tag library's open status.
    int processFile(QString* path) override;
    bool opensFilesOnlyToReadTags() const override { return true; }
    int processingEnded() override;
    ~MediaFileToolFinder() override;

  protected:
    MediaFileToolFinder() = default;

  private:
    // A file of the list opened on the thread pool ahead of its turn.
    struct OpenedAhead {
        int index = 0; // in the list
        QByteArray path;
        uint64_t device = 0, inode = 0; // as the walk listed it
        MediaFileRef ref = nullptr;
        OSStatus status = 0;
        bool mismatched = false; // the file at the path was not the one listed
    };
    // The open of the file the run is at, when it was made ahead (true); opens the next files of
    // the list on the thread pool meanwhile.
    bool takeOpenedAhead(const QByteArray& path, MediaFileRef* ref, OSStatus* status);
    // Waits for the opens under way and closes what they opened.
    void dropOpenedAhead();
    // Closes the opens of the files before `index` in the list and takes them out.
    static void CloseOpenedBefore(std::vector<OpenedAhead>* results, int index);

    // Batches being opened, by the list index of their first file, in order; the batch taken last.
    std::deque<std::pair<int, std::future<std::vector<OpenedAhead>>>> openedAhead_;
    std::vector<OpenedAhead> openedNow_;
    int nextAhead_ = 0; // the next index to open ahead

    // Counts the matches among the enabled fixed tests; false when search type "all" met a
    // failing test.
    bool runFixedTests(MediaFileRef ref, int* matches) const;

    QVariantList integerPropertiesArray_;
    QVariantList stringPropertiesArray_;
    int32_t searchType_ = kSearchTypeAll;
    bool exactMatch_ = false;
    bool artworkCompare_ = false;
    int32_t artworkCompareValue_ = 0;
    bool bitRateCompare_ = false;
    int32_t bitRateComparisonType_ = 0;
    int32_t bitRate_ = 0;
    bool sampleRateCompare_ = false;
    int32_t sampleRateComparisonType_ = 0;
    int32_t sampleRate_ = 0;
    bool fileCompare_ = false;
    int32_t fileComparisonType_ = 0;
    bool channelsCompare_ = false;
    int32_t channelsComparisonType_ = 0;
    bool compareID3v1Tag_ = false;
    bool compareID3v2Tag_ = false;
    int32_t v1TagOptionType_ = 0;
    int32_t v2TagOptionType_ = 0;
};
