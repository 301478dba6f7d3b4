// MediaFileToolOrganizer: files every audio file of a run into a folder hierarchy below a
// destination folder, built from up to five tiers of its tags (album, artist, genre, file type,
// year, composer), optionally under a one-letter folder, and copies, moves, links or aliases the
// file into the last folder under its cleaned name. The non-media items beside a file (cover
// images, notes, sub-folders) can follow the first file of their folder.
//
// Every folder name comes from a tag value and is cleaned ("/" and, for Mac OS compatibility,
// ":" become "-") and cut to 255 UTF-8 bytes; a value that would still name no folder ("", ".",
// "..") counts as missing, so nothing is ever made outside the destination. Files are placed
// through ItemTransfer: nothing is replaced, and a move that fails part-way never loses the
// source. A file whose place is where it already lies stays as it is.
//
// Every folder below the destination is entered or made beneath the destination's descriptor
// without following a link: a folder name taken by a link, a file or a folder that may not be
// entered is passed over for a unique name beside it, so that a link planted in the tree (or
// placed there by this tool) never takes a file elsewhere. Carried items are placed as they are:
// a link stays a link.
#pragma once

#include <QSet>
#include <QString>

#include <memory>

#include "app/tools/FreeNames.h"
#include "app/tools/ItemTransfer.h"
#include "engine/MediaFileTool.h"
#include "tags/MediaFile.h"

class MediaFileToolOrganizer : public MediaFileTool
{
  public:
    enum OrganizerTierType : uint32_t {
        kOrganizerTierNone = 0,
        kOrganizerTierAlbum = 1,
        kOrganizerTierArtist = 2,
        kOrganizerTierGenre = 3,
        kOrganizerTierFileType = 4,
        kOrganizerTierYear = 5,
        kOrganizerTierComposer = 6,
    };
    enum OrganizerFileHandlingType : uint32_t {
        kOrganizerCopy = 0,
        kOrganizerMove = 1,
        kOrganizerAlias = 2,
        kOrganizerSymbolicLink = 3,
    };
    enum OrganizerOptions : uint32_t {
        kOrganizerSpacesToUnderscores = 0x01,
        kOrganizerStripCharacters = 0x02,
        kOrganizerSkipExisting = 0x10,
        kOrganizerRearrangeArtistArticles = 0x20,
        kOrganizerSaveRearrangedArtist = 0x40,
    };

    // A tool for `source` filing into `destination`; nullptr when the source cannot be added (no
    // path, or a path that names no item).
    static std::shared_ptr<MediaFileToolOrganizer>
    mediaFileToolOrganizer(const QString& source, const QString& destination, uint32_t options,
                           uint32_t fileHandlingType, uint32_t filenameCompatibilityType,
                           int32_t maxFolderNameCharacters, int32_t maxFilenameCharacters,
                           MediaFileToolDelegateProtocol* delegate);
    ~MediaFileToolOrganizer() override;

    QString className() const override { return QStringLiteral("MediaFileToolOrganizer"); }
    QString friendlyName() const override;

    // Carries the non-media items of `from` into `to` (nothing for a null or unlistable folder).
    void organizeAllNonMediaFilesFromDirectory(const QString& from, const QString& to);
    // Places `original` into `directory` as `name` by the file handling type; 0 or the failure.
    OSStatus organizeFileNamed(const QString& name, const QString& directory, const QString& original,
                               bool rememberIt);
    // The source's file name cleaned for the destination; the destination is not used.
    QString buildFileNameForSourceFile(const QString& source, const QString& destination) const;
    // Appends "/" and the tier's folder name to *path; false when the value is missing and
    // missing data is off.
    bool appendPathComponent(QString* path, MediaFileRef ref, uint32_t type, bool alphabetizing);
    // The destination folder of an open file; null when a tier fails.
    QString buildFolderHierarchyForMediaFile(MediaFileRef ref);
    void clearOutData();

    bool prepTool() override;
    int processFile(QString* path) override;

    void setMissingDataTextForGenre(const QString& genre, const QString& fileType, const QString& year,
                                    const QString& artist, const QString& album, const QString& composer);
    void setOrganizationTypeForTier1(int32_t tier1, int32_t tier2, int32_t tier3, int32_t tier4, int32_t tier5);
    void setStripCharactersString(const QString& characters) { stripCharactersString_ = characters; }
    void setOrganizeNonMediaFiles(bool organize) { organizeNonMediaFiles_ = organize; }
    void setGroupCompilations(bool group) { groupCompilations_ = group; }
    void setAlphabetizeUsingFirstFolderName(bool alphabetize) { alphabetize_ = alphabetize; }
    void setFileHandlingType(uint32_t type) { fileHandlingType_ = type; }
    void setFilenameCompatibilityType(uint32_t type) { filenameCompatibilityType_ = type; }
    void setOptions(uint32_t options) { options_ = options; }
    void setModifyIfMissingData(bool modify) { modifyIfMissingData_ = modify; }
    void setMaxFilenameCharacters(int32_t characters) { maxFilenameCharacters_ = characters; }
    // 0 (or less) means no limit.
    void setMaxFolderNameCharacters(int32_t characters) { maxFolderNameCharacters_ = uint32_t(std::max(characters, 0)); }
    void setDestinationPath(const QString& path);

    QString destinationPath() const { return destinationPath_; }
    uint32_t fileHandlingType() const { return fileHandlingType_; }
    uint32_t filenameCompatibilityType() const { return filenameCompatibilityType_; }
    uint32_t options() const { return options_; }
    uint32_t maxFolderNameCharacters() const { return maxFolderNameCharacters_; }
    int32_t maxFilenameCharacters() const { return maxFilenameCharacters_; }
    bool modifyIfMissingData() const { return modifyIfMissingData_; }
    QString stripCharactersString() const { return stripCharactersString_; }
    bool organizeNonMediaFiles() const { return organizeNonMediaFiles_; }
    bool groupCompilations() const { return groupCompilations_; }
    bool alphabetizeUsingFirstFolderName() const { return alphabetize_; }
    // The tier type of tier 1 to 5 (0 for any other number).
    uint32_t organizationTypeForTier(int tier) const { return tier >= 1 && tier <= 5 ? orgTypeTier_[tier - 1] : 0; }
    // The missing-data text of a tier type (null when none is set).
    QString missingDataTextForType(uint32_t type) const;

    // The names looked at to find free ones so far (the work of finding them).
    uint64_t freeNamesTried() const { return freeNames_.namesTried(); }
    // What this run's transfers share (each folder is cleared of stale temporaries once).
    const ItemTransfer::Run& transfers() const { return transfers_; }

  protected:
    MediaFileToolOrganizer() = default;
    // An item the non-media step placed, or one inside a folder it carried along.
    bool movedByThisRun(const QString& path) const override;

  private:
    // One value made into a folder name (cut, cleaned, a letter when alphabetizing); empty when
    // it names no folder.
    QString folderNameForValue(const QString& value, bool alphabetizing) const;
    bool isRemembered(const QString& path) const;
    // Whether a folder that holds `path` is one the non-media step placed (carried along).
    bool liesInRememberedFolder(const QString& path) const;
    // Places `original` as `name` into the folder open at `folder` (reached as `directory`).
    OSStatus placeItem(const QString& name, int folder, const QString& directory, const QString& original,
                       bool rememberIt);
    // Carries the non-media items of `from` into the folder open at `folder` (reached as `to`).
    void carryNonMediaItems(const QString& from, int folder, const QString& to);
    // Opens (making what is missing) the folders of `folder` below the destination, never
    // through a link: the descriptor and the path of the folder actually used.
    OSStatus openPlacedFolder(const QString& folder, int* fd, QString* opened);

    FreeNames freeNames_;
    ItemTransfer::Run transfers_;
    QString destinationPath_;
    QString stripCharactersString_;
    uint32_t fileHandlingType_ = 0;
    uint32_t filenameCompatibilityType_ = 0;
    uint32_t maxFolderNameCharacters_ = 0;
    int32_t maxFilenameCharacters_ = 0;
    uint32_t options_ = 0;
    bool alphabetize_ = false;
    bool modifyIfMissingData_ = true;
    bool groupCompilations_ = false;
    bool organizeNonMediaFiles_ = false;
    QSet<QString> organizedNonMediaFiles_;
    uint32_t orgTypeTier_[5] = {0, 0, 0, 0, 0};
    QString missingDataTextGenre_, missingDataTextFileType_, missingDataTextYear_, missingDataTextArtist_,
        missingDataTextComposer_, missingDataTextAlbum_;
    QString lastParentDirectory_;
    QString compilationsString_;
};
