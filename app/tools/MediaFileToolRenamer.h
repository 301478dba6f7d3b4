// MediaFileToolRenamer: renames every media file of a run from the naming expression of its
// settings (the file's own tags expanded), cleaned by the file-name rules (strip characters,
// spaces to underscores, compatibility, "/" to "-"), cut to the maximum length, with the file's
// extension kept or added, clear of name clashes, and optionally renames each file's folder from
// a second expression.
//
// Renames go through the file catalogue, so the run's list follows them: a file whose folder was
// renamed by an earlier file still resolves. Nothing is ever replaced: a taken name gets a free
// "#n" name, and a name taken at the last moment makes the file fail.
//
// Links: with renameAliasesNotOriginals the link itself is renamed (from its original's tags);
// otherwise the run lists originals, and an original that lies outside every source folder and
// is not itself a listed source is passed over with a warning, so that a run never renames
// anything outside what it was given.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

#include "app/tools/FreeNames.h"
#include "app/tools/SourceLinks.h"
#include "engine/MediaFileTool.h"

class MediaFileToolRenamer : public MediaFileTool
{
  public:
    // Bits of the preferences' options() the renamer reads.
    enum : uint32_t {
        kRenamerSpacesToUnderscores = 0x01,
        kRenamerStripCharacters = 0x02,
        kRenamerRemoveArticles = 0x08,
        kRenamerSmartMissingValues = 0x100,
        kRenamerOnlyAudioFiles = 0x400,
    };

    static std::shared_ptr<MediaFileToolRenamer>
    mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                 MediaFileToolDelegateProtocol* delegate);

    QString className() const override { return QStringLiteral("MediaFileToolRenamer"); }
    QString friendlyName() const override;

    // An expression (the naming expression when null) expanded for one file as UTF-8 bytes; null
    // with *error set when the expansion fails.
    QByteArray getExpressionDataForFilePath(const QString& path, const QString& expression, OSStatus* error) const;

    bool prepTool() override;
    int processFile(QString* path) override;
    // Renames the folder holding `path` from the parent-folder expression; 0 or the catalogue's
    // error (not reported: the file's own rename stands).
    OSStatus processParentFolderRename(const QString& path);

    // The extension of a file name: the text after its last "." when that "." is not the first
    // character and the text is 1 to 16 letters or digits with at least one letter; else empty.
    static QString extensionOfName(const QString& name);
    // The first file-name extension of the file's kind ("mp3" when the kind has none).
    static QString defaultExtensionForPath(const QString& path);
    // The new file name from a cleaned expansion: cut to maxLength UTF-16 units (never inside a
    // surrogate pair; no cut for 0 or less), the extension appended unless the name already ends
    // with "." and the extension, then cut at a character boundary until it fits 255 UTF-8 bytes.
    static QString fileNameForName(const QString& name, int maxLength, const QString& extension);

    // The names looked at to find free ones so far (the work of finding them).
    uint64_t freeNamesTried() const { return freeNames_.namesTried(); }

  protected:
    MediaFileToolRenamer() = default;

  private:
    int renameFile(QString* path, int* status);
    // The expansion cleaned by the file-name rules; empty when nothing usable came out.
    QString cleanedName(const QByteArray& data) const;
    SourceLinks links_;
    FreeNames freeNames_;
};
