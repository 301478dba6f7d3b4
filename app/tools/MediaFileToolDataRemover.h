// MediaFileToolDataRemover: the batch tool that deletes tag data from every file of a run: chosen
// fields by data ID and chosen ID3 frames by their four-character codes, the first instance of
// each or every instance, and that can rewrite each file with other ID3 tag versions at the same
// time. Field removal works on MP3 files only (other kinds answer kUnsupportedErr for every field);
// the frame list is applied to MP3 files only and passed over for the others. Every file that opens
// is written back, whatever was removed.
//
// The lists and switches are set before the run starts and only read while files are processed.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/MediaFileTool.h"
#include "tags/MediaFile.h"

class MediaFileToolDataRemover : public MediaFileTool
{
  public:
    // A new tool with these settings (may be null: the tool reads none) and this delegate (not
    // owned).
    static std::shared_ptr<MediaFileToolDataRemover>
    mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                 MediaFileToolDelegateProtocol* delegate);

    QString className() const override { return QStringLiteral("MediaFileToolDataRemover"); }
    QString friendlyName() const override;

    bool prepTool() override;
    // Removes the chosen data and writes the file back. The status of the removals (in the
    // all-instances mode 0 once anything was removed; in the single mode the last removal's
    // answer), or the write's status when the write fails.
    int processFile(QString* path) override;
    int processingEnded() override;
    bool finalizeTool() override;

    // Removes every instance of each chosen field and frame instead of the first one.
    void setRemoveAllInstancesOfAnAttribute(bool removeAll) { removeAllInstancesOfAttributes_ = removeAll; }
    bool removeAllInstancesOfAttributes() const { return removeAllInstancesOfAttributes_; }
    // With `change` set each file is written with the update option word `option`; otherwise each
    // file keeps its tag kinds and versions.
    void setMP3TagVersion(bool change, uint32_t option);
    bool changeID3TagVersion() const { return changeID3TagVersion_; }
    uint32_t ID3TagVersionOption() const { return ID3TagVersionOption_; }

    // Frame codes are four characters as a big-endian number ('TIT2' = 0x54495432). Adding 0 does
    // nothing; clearing a code removes every copy of it.
    void clearAllID3FrameIDsToRemove() { ID3FrameIDsToRemove_.clear(); }
    void clearID3FrameToRemove(uint32_t code);
    void addID3FrameToRemove(uint32_t code);
    const std::vector<uint32_t>& ID3FrameIDsToRemove() const { return ID3FrameIDsToRemove_; }

    // Data IDs, handled the same way.
    void clearAllMediaFileDataIDsToRemove() { dataIDsToRemove_.clear(); }
    void clearMediaFileDataToRemove(MediaFileDataID dataID);
    void addMediaFileDataToRemove(MediaFileDataID dataID);
    const std::vector<uint32_t>& dataIDsToRemove() const { return dataIDsToRemove_; }

  protected:
    MediaFileToolDataRemover();

  private:
    std::vector<uint32_t> dataIDsToRemove_;
    std::vector<uint32_t> ID3FrameIDsToRemove_;
    uint32_t ID3TagVersionOption_ = 0;
    bool changeID3TagVersion_ = false;
    bool removeAllInstancesOfAttributes_ = false;
};
