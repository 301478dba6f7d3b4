// MediaFileToolDataChanger: the batch tool that writes tag fields into every file of a run: fixed
// values from the run's settings (integer, float, string and data properties), per-track values
// from ordered lists of artists and titles, and text clean-ups (swapping two fields, removing
// leading or trailing blanks, changing case, moving articles), then optional extended attributes.
// processFile gives 0 when the file was updated, kSkipErr for a folder, kNumberNotHeldErr for a
// file left as it was because its tag cannot hold a number asked for, kReadOnlyKindErr for a
// picture or a movie (left as it was, taking no entry of the lists), or the failing status.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/MediaFileTool.h"
#include "tags/MediaFile.h"
#include "utility/plat/CoreFoundation.h"

// The status of a file the Data Changer left as it was because its tag cannot hold an integer or
// float value asked for (the tag library refused it with kRangeErr: a year below 0 in an ID3 tag).
inline constexpr OSStatus kNumberNotHeldErr = kValueErr;

// The entry of an artist or title list that marks a track position no file takes.
inline constexpr char kMediaFileToolSkipMarker[] = "<<<<<SKIP>>>>>";

class MediaFileToolDataChanger : public MediaFileTool
{
  public:
    // Fields swapped by swapDataType: 0 artist and album, 1 artist and title, 2 album and title.
    enum : int32_t {
        kSwapArtistAlbum = 0,
        kSwapArtistTitle = 1,
        kSwapAlbumTitle = 2,
    };
    // Blanks removed by removeSpaceType.
    enum : int32_t {
        kRemoveSpaceLeading = 0,
        kRemoveSpaceTrailing = 1,
        kRemoveSpaceBoth = 2,
    };

    // A new tool with these settings and this delegate (not owned).
    static std::shared_ptr<MediaFileToolDataChanger>
    mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                 MediaFileToolDelegateProtocol* delegate);

    QString className() const override { return QStringLiteral("MediaFileToolDataChanger"); }
    QString friendlyName() const override;

    // Resets both list positions.
    bool prepTool() override;
    int processFile(QString* path) override;
    bool opensListedFileFirst() const override { return true; }
    // The fields whose numbers the last file's tag could not hold (its status kNumberNotHeldErr),
    // in the order they were asked for; empty for any other outcome.
    const std::vector<MediaFileDataID>& numbersNotHeld() const { return numbersNotHeld_; }

    // The extended-attribute edits of the settings on one file (a file-system path).
    void processFileMetaData(const char* path);

    // Writers: the tag library's status, or 0 without writing when the file or value is missing.
    OSStatus saveIntegerForDataID(MediaFileDataID dataID, MediaFileRef ref, int32_t value);
    OSStatus saveFloatForDataID(MediaFileDataID dataID, MediaFileRef ref, float value);
    OSStatus saveDataForDataID(MediaFileDataID dataID, MediaFileRef ref, const QByteArray& data);
    // Data IDs up to 502 are tag fields; a larger number is an ID3v2 frame's four-character code,
    // written into MP3 files only (other files: nothing written, 0).
    OSStatus saveStringForDataID(MediaFileDataID dataID, MediaFileRef ref, const QString& string);

    // Text clean-ups of the artist, album and title (in memory); each gives 0.
    OSStatus changeCaseInFieldsForRef(MediaFileRef ref);
    OSStatus removeSpaceInFieldsForRef(MediaFileRef ref);
    OSStatus swapDataInFieldsForRef(MediaFileRef ref);

    // A new mutable string (the caller releases it) with the change applied; NULL for NULL or for
    // text that is not UTF-8.
    static CFMutableStringRef getStringRefByChangingCase(const char* text, int32_t type);
    static CFMutableStringRef getStringRefByRemovingSpaces(const char* text, int32_t type);

    uint32_t artistArrayChangeIndex() const { return artistArrayChangeIndex_; }
    uint32_t titleArrayChangeIndex() const { return titleArrayChangeIndex_; }

  protected:
    MediaFileToolDataChanger() = default;

  private:
    // Takes the next entry of a per-track list (skip markers passed over) and writes it with its
    // track number; a file that finds no entry left gets nothing.
    void applyListEntry(const QVariantList& list, uint32_t* position, MediaFileDataID dataID, MediaFileRef ref);
    // Rewrites a text field through `change` when the field exists.
    using TextChange = CFMutableStringRef (*)(const char* text, int32_t type);
    void rewriteField(MediaFileRef ref, MediaFileDataID dataID, TextChange change, int32_t type);

    std::vector<MediaFileDataID> numbersNotHeld_;
    uint32_t artistArrayChangeIndex_ = 0;
    uint32_t titleArrayChangeIndex_ = 0;
};
