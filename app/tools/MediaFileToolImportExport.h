// MediaFileToolImportExport: the batch tool that moves tag data between media files and files
// beside them, or writes a playlist of the listed files. One action per run:
//   1 import the property list beside each media file (Song.mp3 <- Song.plist);
//   2 import from one archive per folder (a dictionary of exports keyed by clean file names);
//   3 export (one property list per file, or one archive per folder);
//   4/5/6 one playlist of every listed media file: simple M3U, extended M3U, PLS (UTF-8, CR LF);
//   0 (or a tool made with a source path only): every audio file is opened and left unchanged.
//
// Playlist values are line-safe (CR, LF and TAB in a display text or title become blanks); a file
// whose path holds a line end cannot be listed and reports kPathErr. The playlist is written beside
// its name and renamed over it when the list has been processed (also after a stop), before the
// run's end is reported; archives are written whole beside theirs the same way. Playlist writes and
// archive writes are checked: a failure is the file's status, or at the end the run's status and an
// entry in the event log, and the file at the output's name is then left as it was. A run whose
// list never ended (an abort) puts its playlist in place in finalizeTool.
//
// A run that found none of its sources leaves the playlist at the name as it was.
//
// A folder archive that the disk failed to read (a read that failed, or ended before the file's
// size) says nothing of what it holds: the file that met it fails with the read's status and the
// disk's words naming the archive, the folder's other files are left as they were, and the run
// ends with that failure. A missing archive changes nothing and is no failure.
//
// Threads: prepTool on the starting thread, processFile and processingEnded on the run's thread,
// finalizeTool on the main thread after the last file; the playlist descriptor, the entry count and
// the caches are touched by one thread at a time in that order.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <sys/types.h>

#include "app/tools/ToolTextOutput.h"
#include "engine/MediaFileTool.h"
#include "engine/MediaFileWrapper.h"

class MediaFileToolImportExport : public MediaFileTool
{
  public:
    enum Action : uint32_t {
        kActionNone = 0,
        kActionImportPerFile = 1,
        kActionImportPerFolder = 2,
        kActionExport = 3,
        kActionSimpleM3U = 4,
        kActionExtendedM3U = 5,
        kActionPLS = 6,
    };
    // Path forms of playlist lines.
    enum : uint32_t {
        kPathAbsolute = 0,
        kPathRelativeToOutputFolder = 1,
        kPathFileNameOnly = 3,
    };
    // Separators of playlist lines: 1 ":", 2 "/" (the path's own bytes), any other value "\".
    enum : int8_t {
        kSeparatorBackslash = 0,
        kSeparatorColon = 1,
        kSeparatorSlash = 2,
    };
    static constexpr char kDefaultArchiveName[] = "MediaFileData.plist";
    static constexpr char kDefaultPlaylistName[] = "MyPlaylist.m3u";
    static constexpr uint32_t kKeepTagKindsOption = 0x1000;

    // A new tool with the delegate (not owned), the tag-version choice and `sourcePath` as its
    // source; nullptr when the source cannot be added.
    static std::shared_ptr<MediaFileToolImportExport> mediaFileToolImportExport(const QString& sourcePath,
                                                                               bool updateMP3Tags,
                                                                               uint32_t mp3TagOption,
                                                                               MediaFileToolDelegateProtocol* delegate);

    // The playlist line of one file, as bytes: the wrapper's path (or `fakePath` without a
    // wrapper) made relative (1: only when it lies inside `outputDirectory`, compared by whole
    // components) or cut to its name (3), a leading "/Volumes" component removed unless kept, the
    // prefix put in front as typed, and "/" replaced by the chosen separator. A line that would
    // begin with "#" (a comment to playlist readers) gets the current-folder form in front.
    static QByteArray getProperPathLocationForMediaWrapper(const MediaFileWrapper* wrapper, const QString& fakePath,
                                                           uint32_t pathRelativityOption,
                                                           const QString& pathPrefixForEachFile,
                                                           int8_t pathSeparatorOption,
                                                           const QString& exportArchiveOutputDirectory,
                                                           bool includeVolumesPathComponent);

    ~MediaFileToolImportExport() override;

    QString className() const override { return QStringLiteral("MediaFileToolImportExport"); }
    QString friendlyName() const override;

    bool prepTool() override;
    int processFile(QString* path) override;
    int processingEnded() override;
    bool finalizeTool() override;

    // One PLS entry for an open file: kParamErr for none, kPathErr for a path holding a line end,
    // else the write's status.
    OSStatus addPLSEntry(MediaFileWrapper* wrapper);
    // One M3U entry (with its "#EXTINF:" line when extended): kParamErr for none, kPathErr for a
    // path holding a line end, a failed write's status, else (extended) the expansion's status.
    OSStatus addM3UEntry(MediaFileWrapper* wrapper, bool extendedFormat);
    // Writes the archive of the folder's audio files (not descending into sub-folders).
    OSStatus exportDataForContentsOfFolder(const QString& folderPath);

    void clearOutData();

    void setIncludeVolumesPathComponent(bool value) { includeVolumesPathComponent_ = value; }
    void setExpressionString(const QString& value) { expressionString_ = value; }
    void setPathPrefixForEachFile(const QString& value) { pathPrefixForEachFile_ = value; }
    void setExportArchiveOutputDirectory(const QString& value) { exportArchiveOutputDirectory_ = value; }
    void setImportFolderArchiveName(const QString& value) { importArchiveName_ = value; }
    void setExportFolderArchiveName(const QString& value) { exportArchiveName_ = value; }
    void setExportArtwork(bool value) { exportArtwork_ = value; }
    void setOverwriteExistingData(bool value) { overwriteExistingData_ = value; }
    void setOverwriteExistingFiles(bool value) { overwriteExistingFiles_ = value; }
    void setActionType(uint32_t value) { action_ = value; }
    void setPathSeparatorOption(uint32_t value) { pathSeparatorOption_ = value; }
    void setPathRelativityOption(uint32_t value) { pathRelativityOption_ = value; }
    void setOnlyCreateOneExportFilePerFolder(bool value) { onlyCreateOneExportFilePerFolder_ = value; }
    void setMP3TagVersion(bool changeTagVersion, uint32_t tagOption);

    // The playlist's path: the output folder joined with the playlist name (default
    // "MyPlaylist.m3u").
    QString playlistPath() const;
    uint32_t action() const { return action_; }

  protected:
    MediaFileToolImportExport() = default;

  private:
    int processOpenFile(const QString& path, MediaFileWrapper* wrapper);
    OSStatus writePlaylist(const QByteArray& bytes);
    // Closes the playlist (a PLS with its closing lines) and renames it over its name, once: 0 or
    // the failure, logged.
    OSStatus publishPlaylist();
    OSStatus writeBack(MediaFileWrapper* wrapper);
    // Saves the file's export beside it: kAlreadyExistsErr for a name this run has exported to.
    OSStatus exportFile(MediaFileWrapper* wrapper);
    QByteArray pathLineFor(const MediaFileWrapper* wrapper) const;

    uint32_t ID3TagVersionOption_ = kKeepTagKindsOption;
    bool changeID3TagVersion_ = false;
    bool onlyCreateOneExportFilePerFolder_ = false;
    uint32_t action_ = kActionNone;
    bool exportArtwork_ = true;
    QString exportArchiveName_;
    QString importArchiveName_;
    QString exportArchiveOutputDirectory_;
    ToolOutputFile playlist_;
    uint32_t pathRelativityOption_ = kPathAbsolute;
    uint32_t pathSeparatorOption_ = 0;
    QString pathPrefixForEachFile_;
    bool includeVolumesPathComponent_ = false;
    QString expressionString_;
    QVariant lastArchiveDictionary_;
    QString lastArchivePath_;
    bool haveLastArchivePath_ = false;
    bool overwriteExistingFiles_ = true;
    bool overwriteExistingData_ = false;
    QString lastParentDirectory_;
    bool haveLastParentDirectory_ = false;
    int32_t count_ = 0;
    std::set<std::pair<dev_t, ino_t>> exportsWritten_; // the exports this run has saved
    // The status of the first folder archive of the run that the disk failed to read: the run's
    // failure, whatever its last file gave.
    OSStatus archiveReadFailure_ = noErr;
};
