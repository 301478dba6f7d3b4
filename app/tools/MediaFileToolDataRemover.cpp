#include "app/tools/MediaFileToolDataRemover.h"

#include <QFile>

#include <algorithm>
#include <functional>

#include "app/common/ControlFunctions.h"
#include "desktop/LocalizedStrings.h"
#include "engine/NativePaths.h"
#include "tags/mp3/MP3Tag.h"

namespace
{

// Runs one removal once, or in the all-instances mode again and again while it takes frames away,
// counting in *removed each call that did. A removal is judged by the tag's frame count rather than
// by its answer alone: the year takes two frame kinds away and answers for the second, so a tag
// holding only the older kind answers "not found" although its year went. A call that takes
// nothing away ends the repetition, so it ends even if a removal ever answered 0 for nothing.
OSStatus RemoveInstances(const std::function<OSStatus()>& remove, bool all, const MP3Tag* mp3, uint32_t* removed)
{
    if (!all)
        return remove();
    for (;;) {
        const uint32_t before = mp3 ? mp3->frameCount : 0;
        const OSStatus status = remove();
        const bool tookFrames = mp3 && mp3->frameCount < before;
        if (tookFrames)
            *removed += 1;
        if (!tookFrames)
            return status;
    }
}

void RemoveEvery(std::vector<uint32_t>* list, uint32_t value)
{
    list->erase(std::remove(list->begin(), list->end(), value), list->end());
}

} // namespace

MediaFileToolDataRemover::MediaFileToolDataRemover()
{
    dataIDsToRemove_.reserve(2);
    ID3FrameIDsToRemove_.reserve(2);
}

std::shared_ptr<MediaFileToolDataRemover>
MediaFileToolDataRemover::mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                                       MediaFileToolDelegateProtocol* delegate)
{
    std::shared_ptr<MediaFileToolDataRemover> tool(new MediaFileToolDataRemover());
    tool->setPreferences(std::move(preferences));
    tool->setDelegate(delegate);
    return tool;
}

QString MediaFileToolDataRemover::friendlyName() const
{
    return LocalizedString("kDataRemoverNameKey");
}

bool MediaFileToolDataRemover::prepTool()
{
    return true;
}

int MediaFileToolDataRemover::processingEnded()
{
    return 0;
}

bool MediaFileToolDataRemover::finalizeTool()
{
    return MediaFileTool::finalizeTool();
}

void MediaFileToolDataRemover::setMP3TagVersion(bool change, uint32_t option)
{
    changeID3TagVersion_ = change;
    ID3TagVersionOption_ = option;
}

void MediaFileToolDataRemover::clearID3FrameToRemove(uint32_t code)
{
    RemoveEvery(&ID3FrameIDsToRemove_, code);
}

void MediaFileToolDataRemover::addID3FrameToRemove(uint32_t code)
{
    if (code != 0)
        ID3FrameIDsToRemove_.push_back(code);
}

void MediaFileToolDataRemover::clearMediaFileDataToRemove(MediaFileDataID dataID)
{
    RemoveEvery(&dataIDsToRemove_, dataID);
}

void MediaFileToolDataRemover::addMediaFileDataToRemove(MediaFileDataID dataID)
{
    // Data ID 0 names nothing, and its removal answers 0 without removing anything.
    if (dataID != 0)
        dataIDsToRemove_.push_back(dataID);
}

int MediaFileToolDataRemover::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    const QByteArray native = NativePathBytes(*path);
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileOpen(native.constData(), &ref);
    if (err != noErr)
        return err;
    if (!ref)
        return kOpenErr;

    MediaFileType type = kMediaFileTypeUnsupported;
    MediaFileGetType(ref, &type);
    MP3Tag* mp3 = type == kMediaFileTypeMP3 ? ref->mp3 : nullptr;

    OSStatus status = noErr;
    uint32_t removed = 0;
    for (uint32_t dataID : dataIDsToRemove_)
        status = RemoveInstances([&] { return MediaFileRemoveData(ref, dataID); }, removeAllInstancesOfAttributes_, mp3,
                                 &removed);
    if (mp3) {
        for (uint32_t code : ID3FrameIDsToRemove_)
            status = RemoveInstances([&] { return MP3RemoveTagFrame(mp3, code); }, removeAllInstancesOfAttributes_, mp3,
                                     &removed);
    }
    if (removed > 0)
        status = noErr;

    const uint32_t options = changeID3TagVersion_ ? ID3TagVersionOption_ : kMediaFileUpdateKeepTagVersions;
    const OSStatus written = UpdateMediaFileAndRefreshiTunes(ref, options);
    MediaFileClose(ref);
    // A file is reported as done only when it was written: a failed write is its status.
    return written != noErr ? written : status;
}
