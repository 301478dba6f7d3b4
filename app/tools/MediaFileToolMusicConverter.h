// MediaFileToolMusicConverter: the batch tool that converts every audio file of its sources into
// another audio or movie format (AIFF, WAVE, mu-law, MPEG-4 AAC, QuickTime movie, AVI), written
// into an output folder under the source's name with the format's extension, and optionally
// copies the source's tags into the converted file.
//
// The source is only ever read. The output is written to a new hidden file in the output folder
// and renamed into place once complete, so a failed or stopped conversion leaves nothing behind
// and an existing file is only ever replaced by a whole one; a converted path that is the source
// itself (also through a link) is refused, and so is one that is another input of the same run or
// an output the run has already written, even with overwriting on (the sources of a run are never
// its outputs, and no output of a run replaces another).
//
// MediaFileToolMusicConverterPrefs: the settings object of the tool's window. It holds nothing of
// its own: its accessors reach the converter settings every MediaFileToolPreferences has, and the
// tool works with either class.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <sys/types.h>

#include "engine/MediaFileTool.h"
#include "engine/MediaFileToolPreferences.h"

class MediaFileToolMusicConverterPrefs : public MediaFileToolPreferences
{
  public:
    static std::shared_ptr<MediaFileToolMusicConverterPrefs> mediaFileToolMusicConverterPrefs()
    {
        return std::shared_ptr<MediaFileToolMusicConverterPrefs>(new MediaFileToolMusicConverterPrefs());
    }

    QString className() const override { return QStringLiteral("MediaFileToolMusicConverterPrefs"); }

    // Stored and exported; no step of a conversion reads it.
    void setAdjustVolumes(bool adjust) { MediaFileToolPreferences::setAdjustVolumes(adjust); }
    // Only the low byte of `copy` counts: 0x100 turns copying off.
    void setCopyMetaDataIntoExportedFile(unsigned copy)
    {
        MediaFileToolPreferences::setCopyMetaDataIntoExportedFile((copy & 0xFFu) != 0);
    }
    bool copyMetaDataIntoExportedFile() const { return MediaFileToolPreferences::copyMetaDataIntoExportedFile(); }
    void setOutputFileType(uint32_t type) { MediaFileToolPreferences::setOutputFileType(type); }
    uint32_t outputFileType() const { return MediaFileToolPreferences::outputFileType(); }

  protected:
    MediaFileToolMusicConverterPrefs() = default;
};

class MediaFileToolMusicConverter : public MediaFileTool
{
  public:
    // A new tool with these settings and this delegate (not owned).
    static std::shared_ptr<MediaFileToolMusicConverter>
    mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                 MediaFileToolDelegateProtocol* delegate);

    QString className() const override { return QStringLiteral("MediaFileToolMusicConverter"); }
    QString friendlyName() const override;

    bool prepTool() override;
    // Converts one file; on success *path becomes the converted file's path. 0, or the failure:
    // kPathErr (no path, no output folder), dirNFErr (output folder missing), kUnsupportedErr
    // (output type), kAlreadyExistsErr (converted file exists, overwriting off, or it is another
    // input of this run, or an output this run wrote), kInUseErr (the converted path is the
    // source), kTypeErr (not an audio file), kSizeErr (the output would pass its format's size
    // limit), kCanceledErr (stopped), or the conversion's or file system's status.
    int processFile(QString* path) override;
    int processingEnded() override { return 0; }
    bool finalizeTool() override { return MediaFileTool::finalizeTool(); }

  protected:
    MediaFileToolMusicConverter() = default;

  private:
    // Converts the file into `name` in `folder` (processFile without its checks of the settings).
    int convertInto(QString* path, const MediaFileToolPreferences& prefs, const QByteArray& folder,
                    const QByteArray& name, const char* extension);
    bool conversionShouldStop() const;
    // Whether the item at `path` (links followed) is one of the files listed for this run.
    bool isInputOfRun(const QByteArray& path);
    // Whether the item at `path` (itself) is a file this run wrote, by device and inode, whatever
    // name led to it.
    bool isOutputOfRun(const QByteArray& path);

    std::mutex runMutex_;
    std::optional<std::set<std::pair<dev_t, ino_t>>> inputs_; // the listed files, found on first need
    std::set<QByteArray> outputNames_; // the names this run has written (or is writing) an output to
    std::set<std::pair<dev_t, ino_t>> outputs_; // the files this run has written
    std::set<QByteArray> clearedFolders_;       // cleared of killed runs' temporaries
};
