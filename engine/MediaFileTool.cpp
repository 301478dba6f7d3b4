#include "engine/MediaFileTool.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/stat.h>

#include "engine/EventLog.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "engine/PathUtilities.h"
#include "engine/StatusNames.h"
#include "tags/FileUpdate.h"
#include "tags/MediaFile.h"
#include "utility/StopRequests.h"

namespace
{

// The path `ref` was listed under, as bytes; empty where it cannot be made.
QByteArray ListedPathBytes(const FSRef* ref)
{
    char buffer[PATH_MAX];
    if (!ref || FSRefMakeListedPath(ref, reinterpret_cast<uint8_t*>(buffer), uint32_t(sizeof buffer)) != noErr)
        return {};
    return QByteArray(buffer);
}

} // namespace

// ---- creation and set-up ----

MediaFileTool::MediaFileTool() : fileProcessor_(FileProcessor::fileProcessorWithDelegate(this)) {}

MediaFileTool::~MediaFileTool()
{
    // A processor still held (the tool never ran) must not call a tool that is gone.
    if (fileProcessor_)
        fileProcessor_->reset();
}

std::shared_ptr<MediaFileTool> MediaFileTool::mediaFileTool()
{
    return std::shared_ptr<MediaFileTool>(new MediaFileTool());
}

QString MediaFileTool::friendlyName() const
{
    return className();
}

QString MediaFileTool::description() const
{
    return QStringLiteral("[%1] Status: %2, Processing: %3, Skip Folders: %4, Autoresolve Aliases: %5")
        .arg(className())
        .arg(status())
        .arg(processingInProgress() ? 1 : 0)
        .arg(skipFoldersDuringProcessing() ? 1 : 0)
        .arg(resolvesAliases() ? 1 : 0);
}

void MediaFileTool::setDelegate(MediaFileToolDelegateProtocol* delegate)
{
    uint32_t calls = delegate ? delegate->mediaFileToolDelegateCalls() & MediaFileToolDelegateProtocol::kAllCalls : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
    delegateCalls_ = calls;
}

MediaFileToolDelegateProtocol* MediaFileTool::delegate() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_;
}

void MediaFileTool::setPreferences(std::shared_ptr<MediaFileToolPreferences> preferences)
{
    std::lock_guard<std::mutex> lock(mutex_);
    preferences_ = std::move(preferences);
}

std::shared_ptr<MediaFileToolPreferences> MediaFileTool::preferences() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return preferences_;
}

bool MediaFileTool::resolvesAliases() const
{
    if (autoResolveAliases_)
        return true;
    std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    return prefs && prefs->autoResolveAliases();
}

void MediaFileTool::setMainThreadInvoker(MainThreadInvoker invoker)
{
    std::shared_ptr<FileProcessor> processor;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        invoker_ = invoker;
        processor = fileProcessor_;
    }
    if (processor)
        processor->setMainThreadInvoker(std::move(invoker));
}

// ---- sources and the processor's state ----

OSStatus MediaFileTool::addSourcePath(const QString& path)
{
    std::shared_ptr<FileProcessor> processor = fileProcessor();
    if (!processor)
        return paramErr;
    const OSStatus status = processor->addSourcePath(path);
    if (status != noErr && !path.isNull())
        noteSourceNotFound(path);
    return status;
}

OSStatus MediaFileTool::addSourcePathArray(const QVariantList& paths)
{
    std::shared_ptr<FileProcessor> processor = fileProcessor();
    if (!processor)
        return paramErr;
    // The processor stops at the first path it cannot add: that one is named.
    const int before = processor->getSourceCount();
    const OSStatus status = processor->addSourcePathArray(paths);
    const qsizetype failed = processor->getSourceCount() - before;
    if (status != noErr && failed >= 0 && failed < paths.size() &&
        paths[failed].metaType().id() == QMetaType::QString && !paths[failed].toString().isNull())
        noteSourceNotFound(paths[failed].toString());
    return status;
}

void MediaFileTool::noteSourceNotFound(const QString& path)
{
    // Why the path gave no item: not there (also a component that is no folder, or a link that
    // reaches nothing), or the look the system refused.
    OSStatus status = fnfErr;
    struct stat st;
    const QByteArray native = NativePathBytes(path);
    if (!native.isEmpty() && lstat(native.constData(), &st) != 0 && errno != ENOENT && errno != ENOTDIR &&
        errno != ELOOP)
        status = FSStatusFromErrno(errno);
    std::lock_guard<std::mutex> lock(mutex_);
    sourcesMissing_.emplace_back(path, status);
}

void MediaFileTool::clearSources()
{
    if (std::shared_ptr<FileProcessor> processor = fileProcessor())
        processor->clearSources();
    std::lock_guard<std::mutex> lock(mutex_);
    sourcesMissing_.clear();
}

std::shared_ptr<FileProcessor> MediaFileTool::fileProcessor() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fileProcessor_;
}

int MediaFileTool::totalFiles() const
{
    std::shared_ptr<FileProcessor> processor = fileProcessor();
    return processor ? processor->totalFiles() : 0;
}

int MediaFileTool::currentFileIndex() const
{
    std::shared_ptr<FileProcessor> processor = fileProcessor();
    return processor ? processor->currentIndex() : 0;
}

FSRef* MediaFileTool::currentFSRef() const
{
    std::shared_ptr<FileProcessor> processor = fileProcessor();
    return processor ? processor->currentFSRef() : nullptr;
}

QString MediaFileTool::getPathForFSRef(const FSRef* ref, uint32_t* outMode) const
{
    if (outMode)
        *outMode = 0;
    if (!ref)
        return QString();
    // Linux paths are at most PATH_MAX bytes; FSRefMakePath refuses what does not fit.
    char buffer[PATH_MAX];
    if (FSRefMakePathAndMode(ref, reinterpret_cast<uint8_t*>(buffer), uint32_t(sizeof buffer), outMode) != noErr)
        return QString();
    return PathFromNativeBytes(buffer, qsizetype(strlen(buffer)));
}

QString MediaFileTool::currentFilepath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return currentFilepath_;
}

void MediaFileTool::setCurrentFilepath(const QString& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    currentFilepath_ = path;
}

bool MediaFileTool::isFolderItem(const QString& path) const
{
    const uint32_t mode = currentItemMode_.load();
    if (mode && !S_ISLNK(mode) && path == currentFilepath())
        return S_ISDIR(mode);
    return PathIsFolder(path);
}

QString MediaFileTool::listedFilepath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return listedFilepath_;
}

OSStatus MediaFileTool::goneFileStatus(const QString& path) const
{
    const QByteArray native = NativePathBytes(path);
    struct stat st;
    if (native.isEmpty() || lstat(native.constData(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR))
        return noErr;
    // A file this run moved away itself, with a folder it carried along, is not gone.
    if (movedByThisRun(path))
        return fnfErr;
    // The folder as the walk listed it, for the file it listed.
    std::shared_ptr<FileProcessor> processor = fileProcessor();
    if (FSRef* ref = processor ? processor->currentFSRef() : nullptr; ref && path == listedFilepath())
        return FSRefListedFolderIsGone(ref) ? OSStatus(kFolderGoneErr) : OSStatus(fnfErr);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? native.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    if (stat(folder.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? OSStatus(fnfErr) : OSStatus(kFolderGoneErr);
    return errno == ENOENT || errno == ENOTDIR ? OSStatus(kFolderGoneErr) : OSStatus(fnfErr);
}

QString MediaFileTool::pathOfCurrentItem(FileProcessor* processor, uint32_t* outMode) const
{
    if (outMode)
        *outMode = 0;
    FSRef* ref = processor ? processor->currentFSRef() : nullptr;
    if (!ref)
        return QString();
    // Resolving in place makes the list entry itself the alias's target.
    if (resolvesAliases())
        return FSRefToNSStringPath(ref);
    return getPathForFSRef(ref, outMode);
}

// ---- running ----

bool MediaFileTool::start(bool threaded)
{
    return startLoadPathsFromPreferences(threaded, true);
}

bool MediaFileTool::startLoadPathsFromPreferences(bool threaded, bool loadPaths)
{
    userWantsStop_ = false;
    walkFailure_ = noErr;
    filesDone_ = 0;
    firstEntryFailure_ = noErr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listFailureEntry_.clear();
    }
    processingInProgress_ = false;
    std::shared_ptr<FileProcessor> processor = fileProcessor();
    // A tool whose run has ended has no processor; a run under way is not started twice.
    if (!processor || processor->isRunning())
        return false;
    std::shared_ptr<MediaFileTool> keep = weak_from_this().lock();

    if (loadPaths) {
        if (std::shared_ptr<MediaFileToolPreferences> prefs = preferences()) {
            const QString folder = prefs->sourceFolderPath();
            if (!folder.isNull())
                addSourcePath(folder);
            const QVariantList paths = prefs->sourcePathArray();
            if (!paths.isEmpty())
                addSourcePathArray(paths);
        }
    }
    // Each source that is not there is named; it makes the run a failure. A run none of whose
    // sources is there does nothing at all: it still starts and ends (its delegate sees it), but
    // the tool is not prepared, so no output is created, emptied or replaced.
    std::vector<std::pair<QString, OSStatus>> missing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        missing = sourcesMissing_;
    }
    sourceFailure_ = noErr;
    const QByteArray toolName = className().toUtf8();
    for (const auto& [path, status] : missing) {
        const QByteArray shown = NativePathBytes(path);
        AddErrorLogEntry(nullptr, "[%s] Error (%s) the source is not there: %s", toolName.constData(),
                         GetErrorString(status, nullptr, 0), shown.isEmpty() ? "(no path)" : shown.constData());
        if (sourceFailure_ == noErr)
            sourceFailure_ = status;
    }
    sourcesNotFound_ = !missing.empty() && processor->getSourceCount() == 0;
    processingEndedResult_ = noErr;
    if (!sourcesNotFound_ && !prepTool())
        return false;
    processor->setOptions(resolvesAliases() ? kWalkFlagsResolvingAliases : kWalkFlags);

    if (threaded) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            keepWhileRunning_ = keep;
        }
        processor->processThreaded();
    } else {
        processor->process();
    }
    processingInProgress_ = true;
    return true;
}

bool MediaFileTool::stop()
{
    if (!processingInProgress_)
        return false;
    userWantsStop_ = true;
    return true;
}

bool MediaFileTool::stopOrAbortAsked() const
{
    if (userWantsStop())
        return true;
    std::shared_ptr<FileProcessor> processor = fileProcessor();
    return processor && processor->abortReason() != noErr;
}

bool MediaFileTool::abort()
{
    std::shared_ptr<FileProcessor> processor = fileProcessor();
    if (!processor)
        return false;
    processor->abort(kCanceledErr);
    return true;
}

// ---- hooks ----

bool MediaFileTool::prepTool()
{
    return true;
}

int MediaFileTool::buildingListFile(const QString&)
{
    return noErr;
}

int MediaFileTool::preProcessFile(const QString&)
{
    return noErr;
}

int MediaFileTool::processFile(QString*)
{
    const QByteArray name = className().toUtf8();
    AddWarningLogEntry(nullptr, "[%s] Tool does not implement processFile method.", name.constData());
    return noErr;
}

int MediaFileTool::processingEnded()
{
    return noErr;
}

bool MediaFileTool::finalizeTool()
{
    std::shared_ptr<FileProcessor> processor;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        processor = std::move(fileProcessor_);
        fileProcessor_.reset();
    }
    // The processor's run still holds its own reference until `process` returns.
    return true;
}

// ---- delegate calls ----

bool MediaFileTool::callDelegate(uint32_t which, bool onMain,
                                 const std::function<void(MediaFileToolDelegateProtocol*)>& call)
{
    MediaFileToolDelegateProtocol* target = nullptr;
    MainThreadInvoker invoker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!delegate_ || !(delegateCalls_ & which))
            return false;
        target = delegate_;
        invoker = invoker_;
    }
    // The delegate may let this tool go inside the call.
    std::shared_ptr<MediaFileTool> keep = weak_from_this().lock();
    if (onMain)
        PerformOnMainThreadAndWait([&] { call(target); }, invoker);
    else
        call(target);
    return true;
}

void MediaFileTool::fileProcessorPreProcessFileUIUpdate()
{
    callDelegate(MediaFileToolDelegateProtocol::kCallToolPreProcessFile, true,
                 [this](MediaFileToolDelegateProtocol* d) { status_ = d->toolPreProcessFile(this); });
}

void MediaFileTool::fileProcessorProcessFileUIUpdate()
{
    callDelegate(MediaFileToolDelegateProtocol::kCallToolProcessFile, true,
                 [this](MediaFileToolDelegateProtocol* d) { status_ = d->toolProcessFile(this); });
}

// ---- the processor's calls ----

void MediaFileTool::fileProcessorStarting(FileProcessor*)
{
    callDelegate(MediaFileToolDelegateProtocol::kCallToolStarting, false,
                 [this](MediaFileToolDelegateProtocol* d) { d->toolStarting(this); });
}

int MediaFileTool::fileProcessorBuildListStarting(FileProcessor*)
{
    if (userWantsStop_)
        return kCanceledErr;
    callDelegate(MediaFileToolDelegateProtocol::kCallToolBuildListStarting, false,
                 [this](MediaFileToolDelegateProtocol* d) { status_ = d->toolBuildListStarting(this); });
    return status_;
}

int MediaFileTool::fileProcessorPreProcessFile(FileProcessor* processor)
{
    if (userWantsStop_)
        return kCanceledErr;
    std::shared_ptr<MediaFileTool> keep = weak_from_this().lock();
    // The walk has just listed its current item: its path is taken as listed, without another
    // look (the processing pass looks again before the file is used).
    QString path;
    if (FSRef* ref =
            processor && !resolvesAliases() && !processor->currentItemError() ? processor->currentFSRef() : nullptr) {
        if (const QByteArray listed = ListedPathBytes(ref); !listed.isEmpty())
            path = PathFromNativeBytes(listed);
    } else {
        path = pathOfCurrentItem(processor);
    }
    if (skipFoldersDuringProcessing_ && !path.isNull() && PathIsFolder(path))
        return status_;
    status_ = preProcessFile(path);
    if (status_ == noErr)
        fileProcessorPreProcessFileUIUpdate();
    return status_;
}

int MediaFileTool::fileProcessorBuildListUpdated(FileProcessor* processor)
{
    if (userWantsStop_)
        return kCanceledErr;
    std::shared_ptr<MediaFileTool> keep = weak_from_this().lock();
    status_ = buildingListFile(pathOfCurrentItem(processor));
    if (status_ == noErr)
        callDelegate(MediaFileToolDelegateProtocol::kCallToolBuildListUpdated, false,
                     [this](MediaFileToolDelegateProtocol* d) { status_ = d->toolBuildListUpdated(this); });
    return status_;
}

void MediaFileTool::fileProcessorBuildListEnded(FileProcessor*)
{
    callDelegate(MediaFileToolDelegateProtocol::kCallToolBuildListEnded, false,
                 [this](MediaFileToolDelegateProtocol* d) { d->toolBuildListEnded(this); });
}

int MediaFileTool::fileProcessorProcessListStarting(FileProcessor*)
{
    if (userWantsStop_)
        return kCanceledErr;
    callDelegate(MediaFileToolDelegateProtocol::kCallToolProcessListStarting, false,
                 [this](MediaFileToolDelegateProtocol* d) { status_ = d->toolProcessListStarting(this); });
    return noErr;
}

bool MediaFileTool::ListedRegularFile(const FSRef* ref, QByteArray* path, uint64_t* device, uint64_t* inode)
{
    char buffer[PATH_MAX];
    uint32_t type = 0;
    if (!ref ||
        FSRefMakeListedPathAndIdentity(ref, reinterpret_cast<uint8_t*>(buffer), uint32_t(sizeof buffer), &type, device,
                                       inode) != noErr ||
        type != S_IFREG)
        return false;
    *path = QByteArray(buffer);
    return true;
}

int MediaFileTool::fileProcessorProcessFile(FileProcessor* processor)
{
    if (userWantsStop_)
        return kCanceledErr;
    std::shared_ptr<MediaFileTool> keep = weak_from_this().lock();
    // A Stop reaches a read or write of the file in hand that is interrupted again and again (the
    // processor's scope answers for an abort).
    korvane::StopCheckScope stopCheck([this] { return userWantsStop_.load(); });
    const QByteArray toolName = className().toUtf8();
    // Nothing is noted beside this entry's status until its file fails.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fileCause_ = {};
        fileWords_.clear();
    }

    // An entry the walk could not take is named as it stands in the tree (a link as the link):
    // it is not resolved in place.
    const OSStatus walkError = processor ? processor->currentItemError() : noErr;
    // A tool that only reads its files through the tag library, or opens each through it before
    // anything else, takes a file's path as the walk listed it, without looking at the file again:
    // the open itself checks that the file there is still the one listed (a tool that may change
    // the file, its first open only). When it is not (moved or replaced since), the file is found
    // again and processed as any other item.
    const bool readsOnly = opensFilesOnlyToReadTags();
    bool asListed = walkError == noErr && processor && processor->currentFSRef() && !resolvesAliases() &&
                    (readsOnly || opensListedFileFirst());
    for (;;) {
        uint32_t mode = 0; // as lstat gives it; 0 when not known
        uint64_t device = 0, inode = 0;
        QByteArray listedBytes;
        QString path;
        bool notFound = false; // the file listed is no longer anywhere in its folder
        if (asListed && ListedRegularFile(processor->currentFSRef(), &listedBytes, &device, &inode)) {
            mode = S_IFREG;
            path = PathFromNativeBytes(listedBytes);
            asListed = NativePathBytes(path) == listedBytes;
        } else {
            asListed = false;
        }
        if (!asListed) {
            mode = 0;
            path = walkError != noErr && processor->currentFSRef() ? getPathForFSRef(processor->currentFSRef())
                                                                   : pathOfCurrentItem(processor, &mode);
            // The file listed is no longer anywhere in its folder (replaced by another, or
            // removed): whatever now has its name is taken, and looked at afresh below.
            if (path.isEmpty() && walkError == noErr && processor) {
                if (const QByteArray listed = ListedPathBytes(processor->currentFSRef()); !listed.isEmpty()) {
                    path = PathFromNativeBytes(listed);
                    notFound = true;
                }
            }
        }
        currentItemMode_ = mode;
        setCurrentFilepath(path);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listedFilepath_ = path;
        }
        if (path.isEmpty()) {
            // The entry still gets its outcome: a failure.
            status_ = fnfErr;
            noteEntryOutcome(status_);
            AddErrorLogEntry(nullptr, "[%s] Error processing file - path to process is not valid.",
                             toolName.constData());
            fileProcessorProcessFileUIUpdate();
            return status_;
        }
        // A folder the walk could not list, or a link it could not resolve, is reported once, as
        // this entry's failure, which becomes the run's status; a link back to a folder already
        // walked is noted and passed over.
        if (walkError != noErr) {
            const QByteArray shown = NativePathBytes(path);
            struct stat st;
            if (walkError == kDuplicateErr) {
                status_ = kSkipErr;
                AddWarningLogEntry(nullptr, "[%s] Link to a folder already walked, not walked again: %s",
                                   toolName.constData(), shown.constData());
            } else {
                status_ = walkError;
                noteEntryOutcome(status_);
                if (walkFailure_ == noErr)
                    walkFailure_ = walkError;
                const bool link = lstat(shown.constData(), &st) == 0 && S_ISLNK(st.st_mode);
                AddErrorLogEntry(nullptr,
                                 link ? "[%s] Error (%s) resolving link: %s" : "[%s] Error (%s) listing folder: %s",
                                 toolName.constData(), GetErrorString(walkError, nullptr, 0), shown.constData());
            }
            fileProcessorProcessFileUIUpdate();
            return status_;
        }
        // The look that made the path tells a folder from a file; a link is looked at through.
        if (skipFoldersDuringProcessing_ && isFolderItem(path))
            return status_;
        // Finder bookkeeping: desktop-services stores and the custom-icon file "Icon\r".
        const QStringView name = QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.startsWith(QLatin1String(".DS_Store")) || name == QLatin1String("Icon\r"))
            return status_;

        const QByteArray shown = asListed ? listedBytes : NativePathBytes(path);
        // Only regular files are opened as media: a pipe or a device would block the run where no
        // Stop reaches it. Such an item is passed over with its status.
        // The look that made the path gave the item's type; a link (or an unknown type) is looked
        // at through.
        struct stat st;
        st.st_mode = mode;
        if ((mode == 0 || S_ISLNK(mode)) && stat(shown.constData(), &st) != 0)
            st.st_mode = S_IFREG;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            status_ = kUnsupportedErr;
            noteEntryOutcome(status_);
            AddErrorLogEntry(nullptr, "[%s] Error (%s) not a regular file, passed over: %s", toolName.constData(),
                             GetErrorString(kUnsupportedErr, nullptr, 0), shown.constData());
            fileProcessorProcessFileUIUpdate();
            return status_;
        }
        AddStandardLogEntry(nullptr, "[%s] About to process: %s", toolName.constData(), shown.constData());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fileCause_ = {};
            fileWords_.clear();
        }
        QString handled = path;
        int result;
        if (notFound && goneFileStatus(path) == kFolderGoneErr) {
            // Gone with the folder or share that held it: the tool has nothing to work on.
            result = kFolderGoneErr;
        } else if (asListed) {
            korvane::tags::ExpectedFile expected(listedBytes.constData(), dev_t(device), ino_t(inode),
                                                 checksFirstOpenOnly());
            result = processFile(&handled);
            if (expected.mismatched()) {
                asListed = false;
                continue;
            }
        } else {
            result = processFile(&handled);
        }
        // A file no longer at its path, gone with the folder the walk listed it in (a share
        // unmounted, the folder removed), is told so, never as one another program moved away.
        if (result != noErr && result != kSkipErr && result != kFolderGoneErr) {
            korvane::tags::FailureCause noted = fileFailureCause();
            if (noted.status == noErr)
                noted = NotedFailureCause(result, NativePathBytes(path).constData());
            if (TellsFileGone(SaveRefusalCause(result, NativePathBytes(path).constData(), noted)) &&
                goneFileStatus(path) == kFolderGoneErr) {
                result = kFolderGoneErr;
                noteFileFailureCause({});
            }
        }
        // A run told to ignore non-media files passes over one the tool could not handle: it is
        // no failure of the run and gets no error entry (a media file that fails still does).
        if (result != noErr && result != kSkipErr && result != kFolderGoneErr && S_ISREG(st.st_mode) &&
            ignoresNonMediaFiles() && isNonMediaFile(path, result)) {
            AddStandardLogEntry(nullptr,
                                result == kReadOnlyKindErr ? "[%s] A picture or a movie, never written, passed over: %s"
                                                           : "[%s] Not a media file, passed over: %s",
                                toolName.constData(), shown.constData());
            result = kSkipErr;
        }
        // What the tag library noted beside the failure goes with the status: as the tool handed it
        // on, else as the library kept it for the path with that status.
        korvane::tags::FailureCause cause;
        QByteArray toolWords;
        if (result != noErr && result != kSkipErr) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (fileCause_.status == noErr)
                fileCause_ = NotedFailureCause(result, NativePathBytes(path).constData());
            cause = fileCause_;
            toolWords = fileWords_;
        }
        status_ = result;
        noteEntryOutcome(result, cause, NativePathBytes(path));
        if (result == kCanceledErr && stopOrAbortAsked()) {
            // Stopped in the middle of the file (a read given up for the stop): no failure of the file.
            AddStandardLogEntry(nullptr, "[%s] Stopped while processing, left as it was: %s", toolName.constData(),
                                NativePathBytes(handled).constData());
        } else if (result != noErr && result != kSkipErr) {
            const QByteArray handledName = NativePathBytes(handled);
            AddErrorLogEntry(nullptr, "[%s] Error (%s) processing: %s", toolName.constData(),
                             GetErrorString(result, nullptr, 0), handledName.constData());
            // The failure in words, from what the tag library noted (a file cut short is told so,
            // the disk's failure only for a read the disk failed).
            // A failure met in another file the work needed is told in the tool's words, which name
            // that file.
            if (const QByteArray words = failureWords(result, cause, NativePathBytes(path), toolWords);
                !words.isEmpty())
                AddStandardLogEntry(nullptr, "[%s] Why %s failed: %s", toolName.constData(), handledName.constData(),
                                    words.constData());
        } else {
            // A tool that renamed or moved the file hands on the new path.
            setCurrentFilepath(handled);
        }
        fileProcessorProcessFileUIUpdate();
        return status_;
    }
}

void MediaFileTool::noteEntryOutcome(int status, const korvane::tags::FailureCause& cause, const QByteArray& path)
{
    if (status == noErr) {
        ++filesDone_;
    } else if (status != kSkipErr && firstEntryFailure_ == noErr) {
        std::lock_guard<std::mutex> lock(mutex_);
        firstEntryFailureCause_ = cause;
        firstEntryFailurePath_ = path;
        firstEntryFailureWords_ = fileWords_;
        firstEntryFailure_ = status;
    }
}

void MediaFileTool::noteFileFailureCause(const korvane::tags::FailureCause& cause)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fileCause_ = cause;
}

void MediaFileTool::noteFileFailureWords(const QByteArray& words)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fileWords_ = words;
}

korvane::tags::FailureCause MediaFileTool::fileFailureCause() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fileCause_;
}

QByteArray MediaFileTool::failureWords(int status, const korvane::tags::FailureCause& cause, const QByteArray& path,
                                       const QByteArray& toolWords) const
{
    if (!toolWords.isEmpty())
        return toolWords;
    const FailureWords words = FileFailureWords(
        status, path.constData(), cause, opensFilesOnlyToReadTags() ? StatusCauseUse::kRead : StatusCauseUse::kFile);
    // The program's string table answers the engine's translations where it is installed.
    if (words.key) {
        const QString sentence = QCoreApplication::translate("StatusNames", words.key);
        if (sentence != QLatin1String(words.key))
            if (const QString named = SentenceNaming(sentence, words.subject); !named.isEmpty())
                return named.toUtf8();
    }
    return QByteArray::fromStdString(StatusSystemWords(words.cause));
}

QByteArray MediaFileTool::runProducedNothingBecause() const
{
    if (filesDone_ > 0)
        return {};
    if (sourcesNotFound_) {
        const QByteArray entry = listFailureEntry();
        return entry.isEmpty() ? QByteArrayLiteral("its sources are not there")
                               : QByteArrayLiteral("its list of files could not be built");
    }
    if (sourceFailure_ != noErr)
        return "a source is not there (" + QByteArray(StatusNameForMessage(sourceFailure_).c_str()) + ')';
    if (stopOrAbortAsked())
        return QByteArrayLiteral("it was stopped before its first file");
    if (firstEntryFailure_ != noErr) {
        QByteArray cause = "every file it met failed, refused or not a media file (the first with " +
                           QByteArray(StatusNameForMessage(firstEntryFailure_).c_str());
        korvane::tags::FailureCause noted;
        QByteArray path;
        QByteArray toolWords;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            noted = firstEntryFailureCause_;
            path = firstEntryFailurePath_;
            toolWords = firstEntryFailureWords_;
        }
        if (const QByteArray words = failureWords(firstEntryFailure_, noted, path, toolWords); !words.isEmpty())
            cause += ": " + words;
        return cause + ')';
    }
    return {};
}

void MediaFileTool::logOutputLeftAsItWas(const QByteArray& output) const
{
    const QByteArray toolName = className().toUtf8();
    const QByteArray cause = runProducedNothingBecause();
    AddErrorLogEntry(nullptr, "[%s] No file was processed, %s: the %s is left as it was.", toolName.constData(),
                     cause.constData(), output.constData());
}

QString MediaFileTool::missingSourcePath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sourcesMissing_.empty() ? QString() : sourcesMissing_.front().first;
}

QByteArray MediaFileTool::listFailureEntry() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return listFailureEntry_;
}

bool MediaFileTool::isPictureWithoutData(const QString& path, OSStatus openStatus)
{
    MediaFileType type = kMediaFileTypeUnsupported;
    return openStatus == kTypeErr && !path.isEmpty() &&
           MediaFileDetermineType(NativePathBytes(path).constData(), &type) == noErr && type == kMediaFileTypeEXIF;
}

bool MediaFileTool::isNonMediaFile(const QString& path, OSStatus status)
{
    if (path.isEmpty())
        return false;
    // A picture or a movie that a writer left as it is: no media file for a tool that writes tags.
    if (status == kReadOnlyKindErr)
        return true;
    MediaFileType type = kMediaFileTypeUnsupported;
    if (MediaFileDetermineType(NativePathBytes(path).constData(), &type) != noErr || type == kMediaFileTypeUnsupported)
        return true;
    return isPictureWithoutData(path, status);
}

bool MediaFileTool::ignoresNonMediaFiles() const
{
    std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    return prefs && prefs->ignoreNonMediaFiles();
}

int MediaFileTool::fileProcessorProcessListUpdated(FileProcessor*)
{
    if (userWantsStop_)
        return kCanceledErr;
    callDelegate(MediaFileToolDelegateProtocol::kCallToolProcessListUpdated, false,
                 [this](MediaFileToolDelegateProtocol* d) { status_ = d->toolProcessListUpdated(this); });
    return noErr;
}

void MediaFileTool::fileProcessorProcessListFinishing(FileProcessor*)
{
    std::shared_ptr<MediaFileTool> keep = weak_from_this().lock();
    // A run that found none of its sources has nothing to finish.
    processingEndedResult_ = sourcesNotFound_ ? noErr : processingEnded();
}

void MediaFileTool::settleRunStatus()
{
    // A source or an item the walk could not take is the run's failure, whatever the files after
    // it gave; a run stopped or aborted without a failure ends as stopped; a run none of whose
    // files could be processed ends with the first failure, whatever was passed over after it.
    if (status_ != noErr && status_ != kSkipErr)
        return;
    if (sourceFailure_ != noErr)
        status_ = sourceFailure_.load();
    else if (walkFailure_ != noErr)
        status_ = walkFailure_.load();
    else if (stopOrAbortAsked())
        status_ = kCanceledErr;
    else if (filesDone_ == 0 && firstEntryFailure_ != noErr)
        status_ = firstEntryFailure_.load();
}

void MediaFileTool::fileProcessorProcessListEnded(FileProcessor*)
{
    std::shared_ptr<MediaFileTool> keep = weak_from_this().lock();
    if (status_ == noErr)
        status_ = processingEndedResult_.load();
    settleRunStatus();
    callDelegate(MediaFileToolDelegateProtocol::kCallToolProcessListEnded, false,
                 [this](MediaFileToolDelegateProtocol* d) { d->toolProcessListEnded(this); });
}

void MediaFileTool::fileProcessorEnded(FileProcessor* processor)
{
    std::shared_ptr<MediaFileTool> keep = weak_from_this().lock();
    // A run the processor ended on a failure (a source that could not be looked at, a walk that
    // could not go on) is no success, and processed nothing: its outputs stay as they were.
    const OSStatus failure = processor ? processor->status() : noErr;
    if (failure != noErr && failure != processor->abortReason() && failure != kCanceledErr) {
        sourcesNotFound_ = true;
        // The entry names the source as it was given (a link as the link) and the cause in words.
        QByteArray entry = '[' + className().toUtf8() + "] Error (" + StatusNameForMessage(failure).c_str() +
                           ") building the list of files";
        if (const QByteArray listed = ListedPathBytes(processor->failedSource()); !listed.isEmpty())
            entry += " from: " + listed;
        if (const std::string words = StatusSystemWords(failure); !words.empty())
            entry += " (" + QByteArray::fromStdString(words) + ')';
        AddErrorLogEntry(nullptr, "%s", entry.constData());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listFailureEntry_ = entry;
        }
        if (status_ == noErr || status_ == kSkipErr)
            status_ = failure;
    }
    settleRunStatus();
    callDelegate(MediaFileToolDelegateProtocol::kCallToolEnded, false,
                 [this](MediaFileToolDelegateProtocol* d) { d->toolEnded(this); });
    finalizeTool();
    // A threaded run kept the tool alive until here; `keep` lets go of it on return.
    std::lock_guard<std::mutex> lock(mutex_);
    keepWhileRunning_.reset();
}
