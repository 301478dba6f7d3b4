// FileProcessor: builds a flat list of files from source files and folders, then offers every
// listed file to its delegate, on the calling thread (process) or on a worker thread of its own
// (processThreaded). Every stage is reported through the ten calls of
// FileProcessorDelegateProtocol: the two per-file calls run on the run's own thread, the other
// eight are handed to the main thread through the processor's main-thread invoker while the run
// waits (made directly when the run is on the main thread).
#pragma once

#include <QString>
#include <QUrl>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/FSRefList.h"
#include "engine/MainThread.h"
#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

class FileProcessor;

// Statuses of the source calls.
enum : int32_t {
    kFileProcessorNoURLErr = -2550, // no file URL can be made from the path
};

// The delegate of a FileProcessor. Every call takes the processor; the int results are not
// consulted. A delegate answers fileProcessorProcessFile always, and the other nine when its
// fileProcessorDelegateCalls() mask says so (read once, when the delegate is set); a call the
// delegate does not answer is not made at all.
class FileProcessorDelegateProtocol
{
  public:
    enum Call : uint32_t {
        kCallStarting = 1u << 0,
        kCallBuildListStarting = 1u << 1,
        kCallPreProcessFile = 1u << 2,
        kCallBuildListUpdated = 1u << 3,
        kCallBuildListEnded = 1u << 4,
        kCallProcessListStarting = 1u << 5,
        kCallProcessFile = 1u << 6,
        kCallProcessListUpdated = 1u << 7,
        kCallProcessListEnded = 1u << 8,
        kCallEnded = 1u << 9,
        kAllCalls = (1u << 10) - 1,
        // Not among kAllCalls: answered only by a delegate that asks for it by name.
        kCallProcessListFinishing = 1u << 10,
    };

    virtual ~FileProcessorDelegateProtocol() = default;
    virtual uint32_t fileProcessorDelegateCalls() const { return kAllCalls; }

    virtual void fileProcessorStarting(FileProcessor*) {}                      // main thread, once, first
    virtual int fileProcessorBuildListStarting(FileProcessor*) { return 0; }   // main thread
    virtual int fileProcessorPreProcessFile(FileProcessor*) { return 0; }      // run's thread, per file listed
    virtual int fileProcessorBuildListUpdated(FileProcessor*) { return 0; }    // main thread, at most every 0.4 s
    virtual void fileProcessorBuildListEnded(FileProcessor*) {}                // main thread
    virtual int fileProcessorProcessListStarting(FileProcessor*) { return 0; } // main thread
    virtual int fileProcessorProcessFile(FileProcessor*) = 0;                  // run's thread, per listed file
    virtual int fileProcessorProcessListUpdated(FileProcessor*) { return 0; }  // main thread, at most every 0.4 s
    // Run's thread, once, after the last file and before fileProcessorProcessListEnded: work that
    // may wait (an output written to a pipe) is done here, where the main thread stays free to
    // take a stop.
    virtual void fileProcessorProcessListFinishing(FileProcessor*) {}
    virtual void fileProcessorProcessListEnded(FileProcessor*) {} // main thread
    virtual void fileProcessorEnded(FileProcessor*) {}            // main thread, once, last
};

class FileProcessor : public std::enable_shared_from_this<FileProcessor>
{
  public:
    // Seconds on a monotonic clock; the progress reports are spaced by it.
    using Clock = std::function<double()>;
    static constexpr double kProgressInterval = 0.4;
    // The walker flags after creation: report files, resolve aliases.
    static constexpr uint32_t kDefaultOptions = 17;

    static std::shared_ptr<FileProcessor> fileProcessor();
    // A processor with a delegate and, when `path` is not null, that path as its first source
    // (its status is not reported).
    static std::shared_ptr<FileProcessor> fileProcessorWithDelegate(FileProcessorDelegateProtocol* delegate,
                                                                    const QString& path = QString());

    virtual ~FileProcessor();
    virtual QString className() const { return QStringLiteral("FileProcessor"); }

    // The delegate is not owned and must outlive the run, or be removed with reset() first.
    FileProcessorDelegateProtocol* delegate() const;
    void setDelegate(FileProcessorDelegateProtocol* delegate);
    // Forgets the delegate: from now on no delegate call is made, also by a run under way, which
    // finishes its list silently. Never waits and never frees what a run uses. `release`, when
    // given, runs once no delegate call is in progress: at once when none is, else through the
    // main-thread invoker right after the current call has returned (so an owner may free the
    // delegate there).
    void reset(std::function<void()> release = {});

    void setOnlyBuildFileList(bool only) { buildListOfFilesOnly_ = only; }
    bool onlyBuildFileList() const { return buildListOfFilesOnly_; }
    uint32_t options() const { return options_; }
    void setOptions(uint32_t options) { options_ = options; }

    // Where the eight main-thread calls go; empty means the process-wide invoker.
    void setMainThreadInvoker(MainThreadInvoker invoker);
    // The clock of the progress reports; empty means std::chrono::steady_clock.
    void setClock(Clock clock);

    // Sources, in the order added (set them up while no run is under way). A run walks a source
    // that is a folder, or a link that reaches a folder (as that folder, whatever the walker
    // flags say; the link stays the source its failures are named by), and lists every other
    // source as given, a link to a file included.
    OSStatus addSourceFSRef(const FSRef& ref);
    OSStatus addSourceFSRefs(const FSRef* refs, int count);
    OSStatus addSourcePath(const QString& path); // paramErr for a null string
    OSStatus addSourcePathArray(const QVariantList& paths);
    // kFSURLNoRefErr (-2113) when it names no item, as a link that reaches nothing does.
    OSStatus addSourceURL(const QUrl& url);
    OSStatus addSourceURLArray(const QList<QUrl>& urls);
    void clearSources();
    int getSourceCount() const;
    OSStatus setRootFolderFSRef(const FSRef& ref);
    OSStatus setRootFolderPath(const QString& path);
    OSStatus setRootFolderURL(const QUrl& url);

    // A whole run on the calling thread; returns its status. An abort asked for before the
    // call is forgotten.
    OSStatus process();
    // Starts a run on a new detached thread, which keeps the processor alive until it ends. An
    // abort asked for after this call stops that run, even before its thread has started.
    void processThreaded();
    void processThread();

    // The run stops at its next check with `reason` as its status.
    void abort(OSStatus reason);
    // The same, then waits until no run is under way: 0 then, kTimeoutErr (-6722) when `seconds`
    // passed first.
    OSStatus abortWithTimeout(OSStatus reason, double seconds);
    // The reason of an abort asked for during the current run; 0 when none was.
    OSStatus abortReason() const { return abortReason_.load(); }

    // What the delegate reads while it handles a call.
    FSRef* currentFSRef() const { return currentFSRef_.load(); }
    int currentIndex() const { return currentIndex_.load(); }
    int totalFiles() const { return totalFiles_.load(); }
    OSStatus status() const { return status_.load(); }
    // The source at which building the list stopped on a failure (one that could not be looked
    // at or walked), valid until the sources change; null when none did.
    FSRef* failedSource() const { return failedSource_.load(); }
    // Why the current entry could not be walked (a folder that cannot be listed, a link that
    // cannot be resolved, or with kDuplicateErr a link to a folder already walked, is an entry of
    // the list with this status, so that it is reported once while the run goes on); 0 for an
    // ordinary entry.
    OSStatus currentItemError() const;
    // The same for the entry at `index` of the list.
    OSStatus itemErrorAt(int index) const;
    bool isRunning() const;

    // The lists; read them while no run is under way, or from a delegate call.
    const FSRefArray& sourceFileSet() const { return sourceFileSet_; }
    const FSRefArray& fileArray() const { return array_; }

  protected:
    FileProcessor();

  private:
    friend struct FileProcessorWalk;

    // One step per delegate call; each returns the run's status.
    void starting();
    OSStatus buildListStarting();
    OSStatus preProcessFile();
    OSStatus buildListUpdated();
    void buildListEnded();
    OSStatus processListStarting();
    OSStatus processFile();
    OSStatus processListUpdated();
    void processListFinishing();
    void processListEnded();
    void ended();

    // Makes a delegate call when the delegate answers it: `onMain` hands it to the main thread.
    void callDelegate(uint32_t call, bool onMain, const std::function<void(FileProcessorDelegateProtocol*)>& work);
    double now() const;
    bool progressDue(std::optional<double>* last, double* when) const;
    // The run of process() and processThread(); `forgetAbort` clears an earlier abort request.
    OSStatus run(bool forgetAbort);
    static OSStatus walkerCallBack(FSRef* ref, const FSCatalogInfo* info, void* context);
    static OSStatus walkerErrorCallBack(FSRef* folder, OSStatus error, void* context);
    OSStatus urlForPath(const QString& path, QUrl* url) const;

    FSRefArray sourceFileSet_;
    std::vector<bool> sourceIsRegularFile_; // per source: a regular file (no link) when it was added
    FSRefArray array_;
    std::vector<std::pair<int, OSStatus>> walkErrors_; // list index and failure, in list order
    std::optional<double> lastBuildUpdateTime_;
    std::optional<double> lastProcessUpdateTime_;
    std::atomic<FSRef*> currentFSRef_{nullptr};
    std::atomic<FSRef*> failedSource_{nullptr};
    std::atomic<int> currentIndex_{0};
    std::atomic<int> totalFiles_{0};
    std::atomic<OSStatus> status_{0};
    std::atomic<OSStatus> abortReason_{0};
    std::atomic<bool> buildListOfFilesOnly_{false};
    std::atomic<uint32_t> options_{kDefaultOptions};

    // The run state: 0 idle, 1 running.
    mutable std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    int state_ = 0;

    // The delegate, the calls it answers, and the calls in progress.
    mutable std::mutex delegateMutex_;
    FileProcessorDelegateProtocol* delegate_ = nullptr;
    uint32_t delegateCalls_ = 0;
    int callsInProgress_ = 0;
    std::function<void()> pendingRelease_;

    mutable std::mutex settingsMutex_;
    MainThreadInvoker invoker_;
    Clock clock_;
};
