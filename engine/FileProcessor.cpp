#include "engine/FileProcessor.h"
#include "engine/NativePaths.h"
#include "tags/FileUpdate.h"
#include "utility/StopRequests.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

// ---- creation and set-up ----

FileProcessor::FileProcessor()
{
    FSRefArrayInit(&sourceFileSet_);
    FSRefArrayInit(&array_);
}

FileProcessor::~FileProcessor()
{
    FSRefArrayClear(&sourceFileSet_);
    FSRefArrayClear(&array_);
}

std::shared_ptr<FileProcessor> FileProcessor::fileProcessor()
{
    return std::shared_ptr<FileProcessor>(new FileProcessor());
}

std::shared_ptr<FileProcessor> FileProcessor::fileProcessorWithDelegate(FileProcessorDelegateProtocol* delegate,
                                                                        const QString& path)
{
    std::shared_ptr<FileProcessor> processor = fileProcessor();
    processor->setDelegate(delegate);
    if (!path.isNull())
        processor->addSourcePath(path);
    return processor;
}

FileProcessorDelegateProtocol* FileProcessor::delegate() const
{
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return delegate_;
}

void FileProcessor::setDelegate(FileProcessorDelegateProtocol* delegate)
{
    // Which calls the delegate answers is asked once, here.
    uint32_t calls = delegate ? delegate->fileProcessorDelegateCalls() : 0;
    std::lock_guard<std::mutex> lock(delegateMutex_);
    delegate_ = delegate;
    delegateCalls_ =
        calls & (FileProcessorDelegateProtocol::kAllCalls | FileProcessorDelegateProtocol::kCallProcessListFinishing);
}

void FileProcessor::reset(std::function<void()> release)
{
    {
        std::lock_guard<std::mutex> lock(delegateMutex_);
        delegate_ = nullptr;
        delegateCalls_ = 0;
        if (release && callsInProgress_ > 0) {
            // A delegate call is still running: the release waits until it has returned.
            if (pendingRelease_) {
                std::function<void()> first = std::move(pendingRelease_);
                pendingRelease_ = [first, release] {
                    first();
                    release();
                };
            } else {
                pendingRelease_ = std::move(release);
            }
            return;
        }
    }
    if (release)
        release();
}

void FileProcessor::setMainThreadInvoker(MainThreadInvoker invoker)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    invoker_ = std::move(invoker);
}

void FileProcessor::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    clock_ = std::move(clock);
}

double FileProcessor::now() const
{
    Clock clock;
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        clock = clock_;
    }
    if (clock)
        return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool FileProcessor::progressDue(std::optional<double>* last, double* when) const
{
    // The first report of a phase comes at its first opportunity.
    double t = now();
    *when = t;
    return !last->has_value() || t - **last >= kProgressInterval;
}

bool FileProcessor::isRunning() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return state_ != 0;
}

// ---- sources ----

OSStatus FileProcessor::addSourceFSRef(const FSRef& ref)
{
    // What the source is now (by lstat: a link is a link), so that a run can tell a file written
    // anew under its name from anything else put there since.
    char path[PATH_MAX];
    uint32_t mode = 0;
    const bool regularFile =
        FSRefMakePathAndMode(&ref, reinterpret_cast<uint8_t*>(path), uint32_t(sizeof path), &mode) == noErr &&
        S_ISREG(mode);
    try {
        sourceIsRegularFile_.push_back(regularFile);
    } catch (const std::bad_alloc&) {
        return kNoMemoryErr;
    }
    if (FSRefArrayAppend(&sourceFileSet_, &ref) != noErr) {
        sourceIsRegularFile_.pop_back();
        return kNoMemoryErr;
    }
    return noErr;
}

OSStatus FileProcessor::addSourceFSRefs(const FSRef* refs, int count)
{
    if (count > 0 && !refs)
        return kParamErr;
    for (int i = 0; i < count; ++i) {
        OSStatus err = addSourceFSRef(refs[i]);
        if (err)
            return err;
    }
    return noErr;
}

OSStatus FileProcessor::urlForPath(const QString& path, QUrl* url) const
{
    if (path.isNull())
        return paramErr;
    if (path.isEmpty() || path.contains(QChar(0)))
        return kFileProcessorNoURLErr;
    QString absolute = path;
    if (!QDir::isAbsolutePath(path)) {
        char folder[PATH_MAX];
        if (!getcwd(folder, sizeof folder))
            return kFileProcessorNoURLErr;
        absolute = PathFromNativeBytes(QByteArray(folder)) + QLatin1Char('/') + path;
    }
    QUrl made = UrlFromNativePath(absolute);
    if (!made.isValid() || !made.isLocalFile())
        return kFileProcessorNoURLErr;
    *url = made;
    return noErr;
}

OSStatus FileProcessor::addSourcePath(const QString& path)
{
    QUrl url;
    OSStatus err = urlForPath(path, &url);
    if (err)
        return err;
    return addSourceURL(url);
}

OSStatus FileProcessor::addSourcePathArray(const QVariantList& paths)
{
    for (const QVariant& path : paths) {
        OSStatus err = addSourcePath(path.metaType().id() == QMetaType::QString ? path.toString() : QString());
        if (err)
            return err;
    }
    return noErr;
}

namespace
{

// Where a source that is a link leads. *outIsLink tells whether `ref` is a link at all. For a
// link: fnfErr when it reaches nothing (its target, or a link on its way, is gone, or the links
// go round in a loop), the status of the refusal when its target cannot be looked at, else 0 with
// *outFolder telling whether it reaches a folder.
OSStatus LinkTarget(const FSRef* ref, bool* outIsLink, bool* outFolder)
{
    *outIsLink = false;
    *outFolder = false;
    char path[PATH_MAX];
    uint32_t mode = 0;
    if (FSRefMakePathAndMode(ref, reinterpret_cast<uint8_t*>(path), uint32_t(sizeof path), &mode) != noErr ||
        !S_ISLNK(mode))
        return noErr;
    *outIsLink = true;
    struct stat st;
    if (stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? OSStatus(fnfErr) : FSStatusFromErrno(errno);
    *outFolder = S_ISDIR(st.st_mode);
    return noErr;
}

// A link that reaches nothing names no item: as a source it is not there. A link that reaches an
// item (or one it may not look at), and every item that is no link, are there.
bool LinkReachesNothing(const FSRef* ref)
{
    bool isLink = false, folder = false;
    return LinkTarget(ref, &isLink, &folder) == fnfErr;
}

// What the run does with a source it has looked at (`info`): a folder is walked, and so is a link
// that reaches a folder, as that folder (*outWalkFrom is then the folder); every other item, a
// link to a file included, is listed as given. A link that reaches nothing (gone since it was
// added) gives fnfErr, one whose target cannot be looked at the status of that refusal, as the
// folder itself would.
OSStatus SourceToWalk(const FSRef* item, const FSCatalogInfo& info, FSRef* outWalkFrom, bool* outWalk)
{
    *outWalkFrom = *item;
    *outWalk = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
    if (*outWalk)
        return noErr;
    bool isLink = false, folder = false;
    OSStatus err = LinkTarget(item, &isLink, &folder);
    if (err || !folder)
        return err;
    Boolean isFolder = false, wasAliased = false;
    err = FSResolveAliasFileWithMountFlags(outWalkFrom, true, &isFolder, &wasAliased, kResolveAliasFileNoUI);
    if (err)
        return err == kNoMemoryErr ? err : OSStatus(fnfErr);
    *outWalk = isFolder;
    return noErr;
}

// A source file that another program replaced since it was added (a song another update wrote
// anew under its name) is the file now at the path it was added by: true where `item` now names
// it. Only a regular file (no link) put in place of one that was a regular file when it was added
// is taken; a folder, a link, or anything else now there is not the song that was given.
bool RefindSource(FSRef* item, bool wasRegularFile)
{
    if (!wasRegularFile)
        return false;
    char path[PATH_MAX];
    FSRef now;
    uint32_t type = 0;
    if (FSRefMakeListedPath(item, reinterpret_cast<uint8_t*>(path), uint32_t(sizeof path)) != noErr ||
        FSPathMakeRef(reinterpret_cast<const uint8_t*>(path), &now, nullptr) != noErr ||
        FSRefMakeListedPathAndIdentity(&now, reinterpret_cast<uint8_t*>(path), uint32_t(sizeof path), &type, nullptr,
                                       nullptr) != noErr ||
        type != S_IFREG)
        return false;
    *item = now;
    return true;
}

OSStatus RefForURL(const QUrl& url, FSRef* ref)
{
    if (!url.isValid() || !url.isLocalFile())
        return kFSURLNoRefErr;
    const QString path = PathFromFileUrl(url);
    if (path.isEmpty())
        return kFSURLNoRefErr;
    const QByteArray native = NativePathBytes(path);
    if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(native.constData()), ref, nullptr) != noErr ||
        LinkReachesNothing(ref))
        return kFSURLNoRefErr;
    return noErr;
}

} // namespace

OSStatus FileProcessor::addSourceURL(const QUrl& url)
{
    FSRef ref;
    OSStatus err = RefForURL(url, &ref);
    if (err)
        return err;
    return addSourceFSRef(ref);
}

OSStatus FileProcessor::addSourceURLArray(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        OSStatus err = addSourceURL(url);
        if (err)
            return err;
    }
    return noErr;
}

void FileProcessor::clearSources()
{
    FSRefArrayClear(&sourceFileSet_);
    sourceIsRegularFile_.clear();
}

int FileProcessor::getSourceCount() const
{
    return FSRefArrayGetCount(&sourceFileSet_);
}

OSStatus FileProcessor::setRootFolderFSRef(const FSRef& ref)
{
    clearSources();
    return addSourceFSRef(ref);
}

OSStatus FileProcessor::setRootFolderPath(const QString& path)
{
    QUrl url;
    OSStatus err = urlForPath(path, &url);
    if (err)
        return err;
    return setRootFolderURL(url);
}

OSStatus FileProcessor::setRootFolderURL(const QUrl& url)
{
    FSRef ref;
    OSStatus err = RefForURL(url, &ref);
    if (err)
        return err;
    return setRootFolderFSRef(ref);
}

// ---- delegate calls ----

void FileProcessor::callDelegate(uint32_t call, bool onMain,
                                 const std::function<void(FileProcessorDelegateProtocol*)>& work)
{
    FileProcessorDelegateProtocol* target = nullptr;
    {
        std::lock_guard<std::mutex> lock(delegateMutex_);
        if (!delegate_)
            return;
        if (call != FileProcessorDelegateProtocol::kCallProcessFile && !(delegateCalls_ & call))
            return;
        target = delegate_;
        ++callsInProgress_;
    }
    // The delegate may let this processor go inside the call.
    std::shared_ptr<FileProcessor> keep = weak_from_this().lock();
    MainThreadInvoker invoker;
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        invoker = invoker_;
    }
    if (onMain) {
        PerformOnMainThreadAndWait(
            [&] {
                // A reset while the call waited for the main thread cancels it.
                {
                    std::lock_guard<std::mutex> lock(delegateMutex_);
                    if (delegate_ != target)
                        return;
                }
                work(target);
            },
            invoker);
    } else {
        work(target);
    }
    std::function<void()> release;
    {
        std::lock_guard<std::mutex> lock(delegateMutex_);
        if (--callsInProgress_ == 0 && pendingRelease_) {
            release = std::move(pendingRelease_);
            pendingRelease_ = nullptr;
        }
    }
    if (release)
        PerformOnMainThreadAndWait(release, invoker);
}

void FileProcessor::starting()
{
    callDelegate(FileProcessorDelegateProtocol::kCallStarting, true,
                 [this](FileProcessorDelegateProtocol* d) { d->fileProcessorStarting(this); });
}

OSStatus FileProcessor::buildListStarting()
{
    callDelegate(FileProcessorDelegateProtocol::kCallBuildListStarting, true,
                 [this](FileProcessorDelegateProtocol* d) { d->fileProcessorBuildListStarting(this); });
    return status_;
}

OSStatus FileProcessor::preProcessFile()
{
    callDelegate(FileProcessorDelegateProtocol::kCallPreProcessFile, false,
                 [this](FileProcessorDelegateProtocol* d) { d->fileProcessorPreProcessFile(this); });
    return status_;
}

OSStatus FileProcessor::buildListUpdated()
{
    callDelegate(FileProcessorDelegateProtocol::kCallBuildListUpdated, true,
                 [this](FileProcessorDelegateProtocol* d) { d->fileProcessorBuildListUpdated(this); });
    return status_;
}

void FileProcessor::buildListEnded()
{
    callDelegate(FileProcessorDelegateProtocol::kCallBuildListEnded, true,
                 [this](FileProcessorDelegateProtocol* d) { d->fileProcessorBuildListEnded(this); });
}

OSStatus FileProcessor::processListStarting()
{
    callDelegate(FileProcessorDelegateProtocol::kCallProcessListStarting, true,
                 [this](FileProcessorDelegateProtocol* d) { d->fileProcessorProcessListStarting(this); });
    return status_;
}

OSStatus FileProcessor::processFile()
{
    callDelegate(FileProcessorDelegateProtocol::kCallProcessFile, false,
                 [this](FileProcessorDelegateProtocol* d) { d->fileProcessorProcessFile(this); });
    return status_;
}

OSStatus FileProcessor::processListUpdated()
{
    callDelegate(FileProcessorDelegateProtocol::kCallProcessListUpdated, true,
                 [this](FileProcessorDelegateProtocol* d) { d->fileProcessorProcessListUpdated(this); });
    return status_;
}

void FileProcessor::processListFinishing()
{
    callDelegate(FileProcessorDelegateProtocol::kCallProcessListFinishing, false,
                 [this](FileProcessorDelegateProtocol* d) { d->fileProcessorProcessListFinishing(this); });
}

void FileProcessor::processListEnded()
{
    callDelegate(FileProcessorDelegateProtocol::kCallProcessListEnded, true,
                 [this](FileProcessorDelegateProtocol* d) { d->fileProcessorProcessListEnded(this); });
}

void FileProcessor::ended()
{
    callDelegate(FileProcessorDelegateProtocol::kCallEnded, true,
                 [this](FileProcessorDelegateProtocol* d) { d->fileProcessorEnded(this); });
}

// ---- running ----

OSStatus FileProcessor::walkerCallBack(FSRef* ref, const FSCatalogInfo*, void* context)
{
    auto* self = static_cast<FileProcessor*>(context);
    OSStatus reason = self->abortReason_;
    if (reason)
        return reason;
    self->currentFSRef_ = ref;
    OSStatus err = self->preProcessFile();
    if (err)
        return err;
    if (FSRefArrayAppend(&self->array_, ref))
        return kNoMemoryErr;
    self->totalFiles_ += 1;
    double when = 0;
    if (self->progressDue(&self->lastBuildUpdateTime_, &when)) {
        err = self->buildListUpdated();
        if (err == noErr)
            self->lastBuildUpdateTime_ = when;
        return err;
    }
    return noErr;
}

OSStatus FileProcessor::walkerErrorCallBack(FSRef* folder, OSStatus error, void* context)
{
    auto* self = static_cast<FileProcessor*>(context);
    if (OSStatus reason = self->abortReason_)
        return reason;
    if (FSRefArrayAppend(&self->array_, folder))
        return kNoMemoryErr;
    self->walkErrors_.emplace_back(self->totalFiles_.load(), error);
    self->totalFiles_ += 1;
    return noErr;
}

OSStatus FileProcessor::currentItemError() const
{
    return itemErrorAt(currentIndex_.load());
}

OSStatus FileProcessor::itemErrorAt(int index) const
{
    for (const auto& [at, error] : walkErrors_)
        if (at == index)
            return error;
    return noErr;
}

OSStatus FileProcessor::process()
{
    return run(true);
}

OSStatus FileProcessor::run(bool forgetAbort)
{
    // Whoever started the run may let the processor go from inside a delegate call.
    std::shared_ptr<FileProcessor> keep = weak_from_this().lock();
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ != 0)
            return kInUseErr; // one run at a time: the lists are not shared
        state_ = 1;
    }
    stateChanged_.notify_all();

    // The run's updates are one batch (part of the caller's, where one is open on this thread).
    korvane::tags::UpdateBatch batch;
    currentFSRef_ = nullptr;
    failedSource_ = nullptr;
    currentIndex_ = 0;
    totalFiles_ = 0;
    walkErrors_.clear();
    status_ = noErr;
    if (forgetAbort)
        abortReason_ = noErr;
    // An abort reaches a read or write of the run's thread that is interrupted again and again.
    korvane::StopCheckScope stopCheck([this] { return abortReason_.load() != noErr; });
    lastBuildUpdateTime_.reset();
    lastProcessUpdateTime_.reset();

    starting();
    bool runEnded = (status_ != noErr);
    if (!runEnded && buildListStarting() == noErr) {
        const int sourceCount = FSRefArrayGetCount(&sourceFileSet_);
        for (int i = 0; i < sourceCount; ++i) {
            OSStatus reason = abortReason_;
            if (reason) {
                status_ = reason;
                break;
            }
            FSRef* item = nullptr;
            OSStatus err = FSRefArrayGetIndexedPtr(&sourceFileSet_, i, &item);
            FSCatalogInfo info;
            memset(&info, 0, sizeof info);
            if (!err)
                err = FSGetCatalogInfo(item, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
            if (err == fnfErr && RefindSource(item, sourceIsRegularFile_[size_t(i)]))
                err = FSGetCatalogInfo(item, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
            FSRef walkFrom;
            bool walk = false;
            if (!err)
                err = SourceToWalk(item, info, &walkFrom, &walk);
            if (err) {
                status_ = err;
                failedSource_ = item;
                break;
            }
            if (walk) {
                err = FSRefIterateReportingErrors(&walkFrom, options_, kFSCatInfoNone, &FileProcessor::walkerCallBack,
                                                  &FileProcessor::walkerErrorCallBack, this);
                if (err) {
                    status_ = err;
                    // An abort ends the walk with its reason: no failure of the source.
                    if (err != abortReason_)
                        failedSource_ = item;
                    break;
                }
            } else {
                currentFSRef_ = item;
                status_ = preProcessFile();
                if (FSRefArrayAppend(&array_, item)) {
                    status_ = kNoMemoryErr;
                    break;
                }
                totalFiles_ += 1;
            }
        }
        buildListEnded();

        if (status_ == noErr && !buildListOfFilesOnly_ && processListStarting() == noErr) {
            currentIndex_ = 0;
            while (currentIndex_ < totalFiles_) {
                OSStatus reason = abortReason_;
                if (reason) {
                    status_ = reason;
                    break;
                }
                FSRef* entry = nullptr;
                OSStatus err = FSRefArrayGetIndexedPtr(&array_, currentIndex_, &entry);
                if (err) {
                    status_ = err;
                    break;
                }
                currentFSRef_ = entry;
                if (processFile() != noErr)
                    break;
                currentIndex_ += 1;
                double when = 0;
                if (progressDue(&lastProcessUpdateTime_, &when)) {
                    if (processListUpdated() != noErr)
                        break;
                    lastProcessUpdateTime_ = when;
                }
            }
            processListFinishing();
            processListEnded();
        }
    }
    if (!runEnded)
        ended();

    OSStatus result = status_;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_ = 0;
    }
    stateChanged_.notify_all();
    return result;
}

void FileProcessor::processThread()
{
    run(false);
}

void FileProcessor::processThreaded()
{
    {
        // The abort request is cleared here, not on the new thread, so that a Cancel pressed
        // before that thread runs is not lost; a run under way keeps its request.
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ == 0)
            abortReason_ = noErr;
    }
    std::shared_ptr<FileProcessor> self = shared_from_this();
    try {
        std::thread([self] { self->processThread(); }).detach();
    } catch (const std::system_error&) {
        status_ = kNoResourcesErr; // no thread could be made: the run never starts
    }
}

void FileProcessor::abort(OSStatus reason)
{
    abortReason_ = reason;
}

OSStatus FileProcessor::abortWithTimeout(OSStatus reason, double seconds)
{
    abort(reason);
    if (!(seconds > 0))
        seconds = 0;
    if (seconds > 1e9)
        seconds = 1e9;
    std::unique_lock<std::mutex> lock(stateMutex_);
    bool idle = stateChanged_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return state_ == 0; });
    if (!idle)
        return kTimeoutErr;
    return noErr;
}
