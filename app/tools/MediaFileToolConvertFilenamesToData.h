// MediaFileToolConvertFilenamesToData: the batch tool that fills tag fields from text a file carries
// outside its tags: the names of the folders above it (one code letter per level), a regular
// expression per parent folder, the file's own name (or, on request, its Finder comment) parsed by
// a regular expression and a replace expression such as "%a=$1 %t=$2", and optionally the number of
// audio files in its folder as the total track count. Every setting comes from the tool's
// MediaFileToolPreferences; folders met while processing are passed over. A file reached through a
// link that leads out of the source folders is left as it is and reported.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "app/tools/SourceLinks.h"
#include "engine/MediaFileTool.h"
#include "tags/MediaFile.h"

class MediaFileToolConvertFilenamesToData : public MediaFileTool
{
  public:
    // Bits of the preferences' options word read here.
    static constexpr uint32_t kCountTotalTracksOption = 0x80;  // total tracks from the folder's audio files
    static constexpr uint32_t kUseFinderCommentOption = 0x200; // parse the Finder comment when there is one
    // Keys of a folderExpressions entry.
    static constexpr char kFolderExpressionIndexKey[] = "index";
    static constexpr char kFolderExpressionSearchKey[] = "search";
    static constexpr char kFolderExpressionReplaceKey[] = "replace";

    // A new tool with these settings and this delegate (not owned).
    static std::shared_ptr<MediaFileToolConvertFilenamesToData>
    mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                 MediaFileToolDelegateProtocol* delegate);

    QString className() const override { return QStringLiteral("MediaFileToolConvertFilenamesToData"); }
    QString friendlyName() const override;

    bool prepTool() override;
    // The update's status; the first failing step's status (the file unchanged) otherwise.
    int processFile(QString* path) override;
    bool finalizeTool() override;

  protected:
    MediaFileToolConvertFilenamesToData();

  private:
    // The steps on an open file; each answers the status that ends the file, or 0 to go on.
    OSStatus populateFromFolderNames(MediaFileRef ref, const MediaFileToolPreferences& prefs, const QString& path);
    void populateFromFolderExpressions(MediaFileRef ref, const MediaFileToolPreferences& prefs, const QString& path);
    OSStatus populateFromFileName(MediaFileRef ref, const MediaFileToolPreferences& prefs, const QString& path);
    void setTotalTracks(MediaFileRef ref, const MediaFileToolPreferences& prefs, const QString& path);
    static uint32_t updateOptionsForFile(MediaFileRef ref);

    SourceLinks links_;
};
