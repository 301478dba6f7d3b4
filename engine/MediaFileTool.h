// MediaFileTool: the base class of every batch tool. A tool owns one FileProcessor and is its
// delegate: it turns the processor's ten calls into its own per-file work, done by hooks that
// subclasses override (processFile at least), and relays every stage to its own delegate through
// the ten calls of MediaFileToolDelegateProtocol. It holds the run's settings
// (MediaFileToolPreferences), passes over Finder bookkeeping files (names beginning with
// ".DS_Store" and the custom-icon file "Icon\r"), logs each file it processes and each failure to
// the event log, and supports a soft stop (the remaining files are passed over without work) and
// a hard abort (the processor itself stops).
//
// A tool runs once: when its run ends it releases its processor (finalizeTool, inside the
// processor's last call), and a second start returns false.
//
// Threads: preProcessFile, processFile and processingEnded run on the run's thread (a worker for
// a threaded run, the caller's thread otherwise); every delegate call is made on the main thread
// through the tool's main-thread invoker, the per-file ones by a hand-off with waiting, so the
// delegate never runs at the same time as the tool's hooks.
#pragma once

#include <QString>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/FileProcessor.h"
#include "engine/MainThread.h"
#include "tags/FailureCause.h"
#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

class MediaFileTool;
class MediaFileToolPreferences;

// The delegate of a MediaFileTool. Every call takes the tool and is made on the main thread. A
// delegate answers the calls its mediaFileToolDelegateCalls() mask names (read once, in
// setDelegate); a call it does not answer is not made, and then leaves the tool's status alone.
// The int results only end up in the tool's status(); no result stops a run.
//
// While it handles a call the delegate may read the tool's status() and currentFilepath() (for
// toolProcessFile: the status and path of the file just handled), totalFiles(),
// currentFileIndex() and currentFSRef().
class MediaFileToolDelegateProtocol
{
  public:
    enum Call : uint32_t {
        kCallToolStarting = 1u << 0,
        kCallToolEnded = 1u << 1,
        kCallToolBuildListStarting = 1u << 2,
        kCallToolBuildListUpdated = 1u << 3,
        kCallToolBuildListEnded = 1u << 4,
        kCallToolProcessListStarting = 1u << 5,
        kCallToolProcessListUpdated = 1u << 6,
        kCallToolProcessListEnded = 1u << 7,
        kCallToolPreProcessFile = 1u << 8,
        kCallToolProcessFile = 1u << 9,
        kAllCalls = (1u << 10) - 1,
    };

    virtual ~MediaFileToolDelegateProtocol() = default;
    virtual uint32_t mediaFileToolDelegateCalls() const { return kAllCalls; }

    virtual void toolStarting(MediaFileTool*) {}
    virtual int toolBuildListStarting(MediaFileTool*) { return 0; }
    virtual int toolPreProcessFile(MediaFileTool*) { return 0; }   // after each listed file's preProcessFile gave 0
    virtual int toolBuildListUpdated(MediaFileTool*) { return 0; } // at most every 0.4 s while folders are walked
    virtual void toolBuildListEnded(MediaFileTool*) {}
    virtual int toolProcessListStarting(MediaFileTool*) { return 0; }
    virtual int toolProcessFile(MediaFileTool*) { return 0; } // after each processed file, not after a passed-over one
    virtual int toolProcessListUpdated(MediaFileTool*) { return 0; }
    virtual void toolProcessListEnded(MediaFileTool*) {}
    virtual void toolEnded(MediaFileTool*) {} // last; the tool finalizes right after it
};

class MediaFileTool : public FileProcessorDelegateProtocol, public std::enable_shared_from_this<MediaFileTool>
{
  public:
    // True when `openStatus` is the refusal of a picture the tag library reads by its EXIF data
    // (kTypeErr) and the file at `path` is such a picture that holds none: a cover image saved
    // without camera data. Tools that pass over what they cannot change treat it as a file with
    // nothing in it rather than a failure.
    static bool isPictureWithoutData(const QString& path, OSStatus openStatus);
    // True when the regular file at `path`, which a tool could not handle (`status`), is no media
    // file: the tag library knows no type for it (notes, a cue sheet), it is a picture without
    // data (isPictureWithoutData), or a tool that writes tags refused it as a picture or a movie,
    // which are never written (kReadOnlyKindErr; a tool that only reads them never gives it). A
    // run whose settings ask to ignore non-media files passes over such a file.
    static bool isNonMediaFile(const QString& path, OSStatus status);

    // The walker flags of a run: files at any depth, invisible items left out; with alias
    // resolution also aliases resolved and every item listed once.
    static constexpr uint32_t kWalkFlags = 16;
    static constexpr uint32_t kWalkFlagsResolvingAliases = 17;

    static std::shared_ptr<MediaFileTool> mediaFileTool();

    ~MediaFileTool() override;
    virtual QString className() const { return QStringLiteral("MediaFileTool"); }

    // Display name of the tool; the base class answers its class name.
    virtual QString friendlyName() const;
    // "[class] Status: s, Processing: p, Skip Folders: f, Autoresolve Aliases: a".
    virtual QString description() const;

    // The delegate is not owned; it must outlive the run.
    void setDelegate(MediaFileToolDelegateProtocol* delegate);
    MediaFileToolDelegateProtocol* delegate() const;

    void setPreferences(std::shared_ptr<MediaFileToolPreferences> preferences);
    std::shared_ptr<MediaFileToolPreferences> preferences() const;

    void setSkipFoldersDuringProcessing(bool skip) { skipFoldersDuringProcessing_ = skip; }
    bool skipFoldersDuringProcessing() const { return skipFoldersDuringProcessing_; }
    // The tool's own alias bit; aliases are resolved when it or the preferences ask for it.
    void setAutoResolveAliases(bool resolve) { autoResolveAliases_ = resolve; }
    bool autoResolveAliases() const { return autoResolveAliases_; }
    bool resolvesAliases() const;
    // Whether the run's settings ask to pass over files that are not media files; a tool without
    // settings does not.
    bool ignoresNonMediaFiles() const;

    // Where the delegate calls go; empty means the process-wide invoker. Also given to the
    // processor.
    void setMainThreadInvoker(MainThreadInvoker invoker);

    // Sources, forwarded to the processor (paramErr without one). A path that names nothing (or
    // nothing that can be looked at) is not added: the run names it in the event log when it
    // starts and ends with its status (fnfErr for an item that is not there). An array stops at
    // the first path that cannot be added, as the processor's does.
    OSStatus addSourcePath(const QString& path);
    OSStatus addSourcePathArray(const QVariantList& paths);
    void clearSources();
    // Why the run produced nothing that may take the place of an earlier output (a catalogue, a
    // playlist), in words; empty when it did. A run produced nothing when it processed no file:
    // none of its sources was there or one of them was missing, its list of files could not be
    // built, it was stopped before its first file, or every file it met failed (refused, or no
    // media file). A run whose list held no file and that ended without a failure (an empty
    // folder) produced an empty output. A tool whose output replaces a file leaves that file as it
    // was when the run produced nothing, and says so with logOutputLeftAsItWas.
    QByteArray runProducedNothingBecause() const;
    bool runProducedOutput() const { return runProducedNothingBecause().isEmpty(); }
    // Logs that `output` (what it is and where: "catalogue '/x/catalog.txt'") is left as it was,
    // and why.
    void logOutputLeftAsItWas(const QByteArray& output) const;
    // The event-log entry that said why the list of files could not be built (the source, the
    // status's name and its cause in words); empty when it was built.
    QByteArray listFailureEntry() const;
    // The status that told why the run's first missing source was not there (fnfErr also for a
    // link that reaches nothing), and its path; 0 and a null string when every source was there.
    OSStatus sourceFailure() const { return sourceFailure_.load(); }
    QString missingSourcePath() const;

    // The owned processor; null once the run has ended.
    std::shared_ptr<FileProcessor> fileProcessor() const;
    int totalFiles() const;
    int currentFileIndex() const;
    FSRef* currentFSRef() const;
    // The item's own path (an alias stays an alias); a null string for NULL or when none can be
    // made. `outMode`, when given, takes the item's mode (as lstat gives it) from the same look;
    // 0 when unknown.
    QString getPathForFSRef(const FSRef* ref, uint32_t* outMode = nullptr) const;

    // Status of the last step: the last hook's or answered delegate call's result.
    int status() const { return status_.load(); }
    // What the tag library noted beside the failure of the file just handled (FailureCauseOf), as
    // the tool handed it on with its status: the cause whose words a message about that failure
    // gives (FileFailureWords), also where the tool's status is its own (the Music Converter's
    // kTypeErr). An empty cause (status noErr) where nothing was noted, or the file did not fail.
    korvane::tags::FailureCause fileFailureCause() const;
    // The file being processed, or the one just handled.
    QString currentFilepath() const;
    // The path the current file was listed under: for a file the tool renamed or moved, the path
    // it had before (currentFilepath() gives the new one).
    QString listedFilepath() const;
    // Why nothing is at `path`, the file the run listed (the current file's listed path), where
    // nothing is: kFolderGoneErr where the folder the walk listed it in went away with it (gone, or
    // another at its path: a share unmounted), fnfErr where that folder stays (another program
    // moved, renamed or deleted the file, or this run moved it: movedByThisRun); for another path,
    // its folder by the path alone. noErr where something is at the path, or it cannot be looked at.
    OSStatus goneFileStatus(const QString& path) const;
    bool processingInProgress() const { return processingInProgress_.load(); }
    bool userWantsStop() const { return userWantsStop_.load(); }
    // Whether a stop or an abort was asked for: long work inside one file ends early then.
    bool stopOrAbortAsked() const;

    // start(threaded) is startLoadPathsFromPreferences(threaded, true). Returns whether a run
    // was launched: false once the tool has run, while a run is under way, or when prepTool
    // refused. A synchronous run has ended when this returns.
    bool start(bool threaded);
    bool startLoadPathsFromPreferences(bool threaded, bool loadPaths);
    // Soft stop: from now on the remaining files are passed over without work. True when a run
    // was launched. A stopped run ends with kCanceledErr unless a failure came first.
    bool stop();
    // Hard stop: the processor stops at its next check with kCanceledErr, which is then the run's
    // status unless a failure came first. False without a processor.
    bool abort();

    // Hooks for subclasses, in the order of a run.
    virtual bool prepTool();
    // While folders are walked, at most every 0.4 s, with the path of the file listed last.
    virtual int buildingListFile(const QString& path);
    // For each file as it is listed, on the run's thread; a null path when none could be made.
    virtual int preProcessFile(const QString& path);
    // For each listed file that is not passed over, on the run's thread. The hook may replace the
    // path (a file renamed or moved). 0 handled, kSkipErr passed over or no match, any other
    // status a failure (logged).
    virtual int processFile(QString* path);
    // True for a tool whose processFile only opens the file to read its tags (through the tag
    // library) and changes nothing: its files are taken as the walk listed them, and the open
    // checks that each is still the file listed.
    virtual bool opensFilesOnlyToReadTags() const { return false; }
    // True for a tool whose processFile opens the file through the tag library before it does
    // anything else with it, and may then change it: its files are taken as the walk listed them
    // too, and that first open checks that each is still the file listed (what comes after it is
    // the update's to check).
    virtual bool opensListedFileFirst() const { return false; }
    // Whether the check that a file this tool opens by a path it looked at is still that file
    // (korvane::tags::ExpectedFile) covers the first open of the path only: a tool that may change
    // the file leaves the opens of its update, and of the file the update wrote anew, to the
    // update; one that only reads checks every open. Every such check of a tool asks it here.
    bool checksFirstOpenOnly() const { return !opensFilesOnlyToReadTags(); }
    // True for a path whose item this run has itself moved away, or that lay in a folder the run
    // moved (goneFileStatus takes such an item for one moved away, never for one whose folder
    // went away).
    virtual bool movedByThisRun(const QString&) const { return false; }
    // The path (its bytes) and identity of a list entry as the walk listed it; false unless the
    // walk found a regular file there, the only kind such a tool takes as listed.
    static bool ListedRegularFile(const FSRef* ref, QByteArray* path, uint64_t* device, uint64_t* inode);
    // After the last file, before the list's end and the tool's end are reported: a tool finishes
    // its outputs here. The result becomes the run's status when the last step gave 0; a tool whose
    // failure here must win over the last file's sets its status itself. It runs on the run's
    // thread, so that a stop asked meanwhile on the main thread reaches an output that waits (a
    // pipe without room). Not called for a run that found none of its sources.
    virtual int processingEnded();
    // After toolEnded: releases the processor. Subclasses that override it call the base.
    virtual bool finalizeTool();

    // The processor's calls.
    uint32_t fileProcessorDelegateCalls() const override
    {
        return FileProcessorDelegateProtocol::kAllCalls | FileProcessorDelegateProtocol::kCallProcessListFinishing;
    }
    void fileProcessorStarting(FileProcessor* processor) override;
    int fileProcessorBuildListStarting(FileProcessor* processor) override;
    int fileProcessorPreProcessFile(FileProcessor* processor) override;
    int fileProcessorBuildListUpdated(FileProcessor* processor) override;
    void fileProcessorBuildListEnded(FileProcessor* processor) override;
    int fileProcessorProcessListStarting(FileProcessor* processor) override;
    int fileProcessorProcessFile(FileProcessor* processor) override;
    int fileProcessorProcessListUpdated(FileProcessor* processor) override;
    void fileProcessorProcessListFinishing(FileProcessor* processor) override;
    void fileProcessorProcessListEnded(FileProcessor* processor) override;
    void fileProcessorEnded(FileProcessor* processor) override;

  protected:
    MediaFileTool();

    void setStatus(int status) { status_ = status; }
    // For processFile that hands on a failure of the tag library with a status of its own: keeps
    // what the library noted beside its status (NotedFailureCause) with the file's failure, for
    // the words. A tool that returns the library's status needs not call it.
    void noteFileFailureCause(const korvane::tags::FailureCause& cause);
    // For processFile whose file failed for what it met in another file its work needed (its
    // folder's tag archive or picture, a property list beside it): the words of that failure, which
    // the log gives for the file in place of the words of its status.
    void noteFileFailureWords(const QByteArray& words);
    // For a file whose processing fails but that still gave the run's output its entry (a
    // playlist entry written with a stand-in text): the run counts as one that processed a file.
    void noteFileGaveOutput() { ++filesDone_; }
    void setCurrentFilepath(const QString& path);
    // The mode of the item being processed (type and permissions as lstat gives them: a link is
    // a link), from the look that made its path; 0 when not known.
    uint32_t currentItemMode() const { return currentItemMode_.load(); }
    // Whether `path` names a folder: told by the mode of the look that made the item's path where
    // `path` is that item's (a link, or an item whose mode is not known, is looked at through).
    bool isFolderItem(const QString& path) const;

  private:
    // Runs `call` on the delegate when it answers `which`; `onMain` hands it to the main thread
    // and waits. Returns whether the call was made.
    bool callDelegate(uint32_t which, bool onMain, const std::function<void(MediaFileToolDelegateProtocol*)>& call);
    void fileProcessorPreProcessFileUIUpdate();
    void fileProcessorProcessFileUIUpdate();
    // The path of the processor's current item: resolved in place when resolving aliases.
    // `outMode`, when given, takes the item's mode as lstat gives it (0 when unknown).
    QString pathOfCurrentItem(FileProcessor* processor, uint32_t* outMode = nullptr) const;
    // Notes a source path that could not be added, with the status that tells why.
    void noteSourceNotFound(const QString& path);
    // Counts the outcome of one list entry: a file handled, passed over or failed (with what the tag
    // library noted beside its failure and the file's path, for the run's message).
    void noteEntryOutcome(int status, const korvane::tags::FailureCause& cause = {}, const QByteArray& path = {});
    // The words of a file's failure with `status` for the log: `toolWords`, where the tool gave the
    // file words of its own (noteFileFailureWords), else the string table's sentence of its cause,
    // else the system's words for its number; empty where there are none.
    QByteArray failureWords(int status, const korvane::tags::FailureCause& cause, const QByteArray& path,
                            const QByteArray& toolWords) const;
    // The status a run ends with when it has no failure of its own: a source or walk failure,
    // else kCanceledErr when a stop or an abort was asked.
    void settleRunStatus();

    mutable std::mutex mutex_; // guards the processor, delegate, preferences, invoker and path
    std::shared_ptr<FileProcessor> fileProcessor_;
    MediaFileToolDelegateProtocol* delegate_ = nullptr;
    uint32_t delegateCalls_ = 0;
    std::shared_ptr<MediaFileToolPreferences> preferences_;
    MainThreadInvoker invoker_;
    QString currentFilepath_;
    QString listedFilepath_;
    std::atomic<int> status_{0};
    std::atomic<uint32_t> currentItemMode_{0};
    std::atomic<bool> userWantsStop_{false};
    std::atomic<int> walkFailure_{0};                          // the first item of the run the walk could not take
    std::vector<std::pair<QString, OSStatus>> sourcesMissing_; // guarded by mutex_
    std::atomic<int> sourceFailure_{0};                        // the first source of the run that could not be found
    std::atomic<bool> sourcesNotFound_{false};                 // none of the sources was there, or the list failed
    std::atomic<int> filesDone_{0};                            // entries of the run whose processing gave 0
    std::atomic<int> firstEntryFailure_{0};                    // the first failure an entry of the run gave
    QByteArray listFailureEntry_;                              // guarded by mutex_
    korvane::tags::FailureCause fileCause_;                    // guarded by mutex_: fileFailureCause()
    QByteArray fileWords_;                                     // guarded by mutex_: noteFileFailureWords()
    QByteArray firstEntryFailureWords_;                        // guarded by mutex_, beside firstEntryFailure_
    korvane::tags::FailureCause firstEntryFailureCause_;       // guarded by mutex_, beside firstEntryFailure_
    QByteArray firstEntryFailurePath_;                         // guarded by mutex_
    std::atomic<int> processingEndedResult_{0};
    std::atomic<bool> processingInProgress_{false};
    std::atomic<bool> skipFoldersDuringProcessing_{false};
    std::atomic<bool> autoResolveAliases_{false};
    // Keeps the tool alive while a threaded run goes on; let go when the run has ended.
    std::shared_ptr<MediaFileTool> keepWhileRunning_;
};
