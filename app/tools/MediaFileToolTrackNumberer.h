// MediaFileToolTrackNumberer: numbers the tracks of audio files folder by folder. In the two
// numbering modes each file's track number becomes its place among the audio files of its folder
// (in creation-date order or in natural file-name order) and its total tracks the number of those
// files; in the offset mode a fixed offset is added to each file's own track number.
//
// Threads: processFile runs on the run's thread, one item at a time; the folder list it keeps
// between items is touched only there. The setters are called before start.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "engine/MediaFileTool.h"
#include "tags/MediaFile.h"

class MediaFileToolTrackNumberer : public MediaFileTool
{
  public:
    // TrackNumbererOperationType; any other value numbers by file name.
    enum : int32_t {
        kTrackNumbererByCreationDate = 0,
        kTrackNumbererByFileName = 1,
        kTrackNumbererAddOffset = 2,
    };

    // A new tool with these settings and `sourcePath` as its source; null when the path cannot be
    // added (a null path, or one that names no item). `mergeFlags` is kept but has no effect.
    // With `updateMP3Tags` the files are saved with `mp3TagOption` as update options (the tag kinds
    // and versions to write), otherwise with the kinds and versions each file already has.
    static std::shared_ptr<MediaFileToolTrackNumberer>
    mediaFileToolTrackNumberer(const QString& sourcePath, int32_t operationType, uint32_t mergeFlags, int32_t offset,
                               bool onlyAddIfTrackInfoMissing, bool updateMP3Tags, uint32_t mp3TagOption,
                               MediaFileToolDelegateProtocol* delegate);

    QString className() const override { return QStringLiteral("MediaFileToolTrackNumberer"); }
    QString friendlyName() const override;

    void setFileMergeFlags(uint32_t flags) { mediaFileMergeFlags_ = flags; }
    void setOnlyAddIfTrackInfoMissing(bool only) { onlyAddIfTrackInfoMissing_ = only; }
    void setTrackNumbererOperationType(int32_t type) { trackNumbererOperationType_ = type; }
    void setAddOffsetToTrackNumber(int32_t offset) { offset_ = offset; }
    void setMP3TagVersion(bool change, uint32_t tagOption)
    {
        changeID3TagVersion_ = change;
        ID3TagVersionOption_ = tagOption;
    }

    uint32_t fileMergeFlags() const { return mediaFileMergeFlags_; }
    bool onlyAddIfTrackInfoMissing() const { return onlyAddIfTrackInfoMissing_; }
    int32_t trackNumbererOperationType() const { return trackNumbererOperationType_; }
    int32_t addOffsetToTrackNumber() const { return offset_; }
    bool changeID3TagVersion() const { return changeID3TagVersion_; }
    uint32_t ID3TagVersionOption() const { return ID3TagVersionOption_; }

    // The numbering modes on an open file: its place in its folder's sorted list of audio files
    // and the list's length. 0 without change for a file that is not in the list (a file of
    // another kind); a failed write or the save's status otherwise.
    int processFileSort(MediaFileRef ref, const QString& path);
    // The offset mode: the read error of a file without a track number, a failed write, or the
    // save's status.
    int processFileAddOffset(MediaFileRef ref);

    bool prepTool() override;
    // kPathErr without a path; the open error (kUnsupportedErr for a file of no known kind); then
    // the mode's status. An exception is logged as a warning and gives 0.
    int processFile(QString* path) override;

    // Forgets the current folder's list.
    void clearOutData();

    // The folder whose audio files fileArray() holds, in numbering order.
    const QString& previousDirectory() const { return previousDirectory_; }
    const QStringList& fileArray() const { return fileArray_; }

  protected:
    MediaFileToolTrackNumberer() = default;

  private:
    // Lists the audio files of `folder` into fileArray_, sorts them by the mode's order and notes
    // each one's place in places_.
    void buildFileArray(const QString& folder);
    // The update options of a save.
    uint32_t updateOptions() const;

    uint32_t mediaFileMergeFlags_ = 0;
    int32_t trackNumbererOperationType_ = kTrackNumbererByCreationDate;
    int32_t offset_ = 0;
    uint32_t ID3TagVersionOption_ = 0;
    bool changeID3TagVersion_ = false;
    bool onlyAddIfTrackInfoMissing_ = false;
    QString previousDirectory_;
    QStringList fileArray_;
    QHash<QString, qsizetype> places_; // fileArray_'s paths to their index, so that a file's place is no scan
};
