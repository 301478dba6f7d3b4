// MediaFileToolDuplicateFinder: finds files that look like copies of one recording. While the
// tool's FileProcessor builds its file list, every listed file gets a description key made of the
// tag fields and file properties the user chose; when the list is complete the entries are sorted
// by key and every run of two or more equal keys is kept. The tool changes no file and has no
// per-file processing phase: its processor only builds the list.
//
// Threads: preProcessFile (and so the key building) runs on the run's thread while the list is
// built; the sort runs in fileProcessorBuildListEnded, on the main thread while the run waits;
// getArrayOfDuplicates is for the main thread after the run. The entries are never touched by two
// threads at once, so no lock guards them.
#pragma once

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/MediaFileTool.h"
#include "utility/plat/Files.h"

// One candidate: its key (UTF-8 bytes, may be empty) and a reference to the file.
struct DuplicateEntry {
    std::string description;
    FSRef file;
};

class MediaFileToolDuplicateFinder : public MediaFileTool
{
  public:
    // The option bits (DuplicateFinderOptions); other bits are ignored.
    enum : uint32_t {
        kDuplicateFinderSkipFilesWithoutData = 0x02, // a file whose key is empty gets no entry
        kDuplicateFinderAlbum = 0x04,
        kDuplicateFinderArtist = 0x08,
        kDuplicateFinderTitle = 0x10,
        kDuplicateFinderGenre = 0x20,
        kDuplicateFinderFileSize = 0x40,       // the formatted size ("3.25 MB")
        kDuplicateFinderFilename = 0x80,       // the file name without its extension
        kDuplicateFinderExactMatch = 0x100,    // the text part is not simplified
        kDuplicateFinderExcludeNumbers = 0x200, // digits are removed from the text part
        kDuplicateFinderYear = 0x400,
        kDuplicateFinderTrackNumber = 0x800,
        kDuplicateFinderTotalTracks = 0x1000,
        kDuplicateFinderDiscNumber = 0x2000,
        kDuplicateFinderTotalDiscs = 0x4000,
    };

    // A new tool with these options and `sourcePath` as its source; null when the path cannot be
    // added (a null path, or one that names no item).
    static std::shared_ptr<MediaFileToolDuplicateFinder>
    mediaFileToolDuplicateFinder(const QString& sourcePath, uint32_t options, MediaFileToolDelegateProtocol* delegate);

    QString className() const override { return QStringLiteral("MediaFileToolDuplicateFinder"); }
    QString friendlyName() const override;

    uint32_t options() const { return options_; }

    // Sorts the entries stably by key and keeps every group of two or more equal keys, whole:
    // groups in ascending key order (bytes as unsigned values), each group in list order.
    void isolateDuplicates();
    // The key's text part simplified in place by the options: digits removed with "exclude
    // numbers"; without "exact match" only letters and digits are kept, lower-cased (ASCII ones
    // byte by byte, those of other scripts as whole characters).
    void simplifyString(std::string* text) const;
    // The key of the file at `path` into *description; false when the file gets no entry (an
    // empty key while files without data are skipped).
    bool buildDescriptionStringForFile(const QString& path, std::string* description) const;
    // The current paths of the duplicates (QString values), in the order isolateDuplicates left
    // them; an entry whose file has gone is left out.
    QVariantList getArrayOfDuplicates() const;

    const std::vector<DuplicateEntry>& allFiles() const { return allFiles_; }
    const std::vector<DuplicateEntry>& duplicateFiles() const { return duplicateFiles_; }

    // Empties the entries of an earlier run.
    bool prepTool() override;
    // Every listed item that exists, is not a folder, gives a file reference and whose key is
    // accepted becomes one entry; an item whose reference is already kept (a file listed twice,
    // or a link to a listed file) is not added again. Always 0: no item is reported as failed.
    int preProcessFile(const QString& path) override;
    // isolateDuplicates, then the base class's handling.
    void fileProcessorBuildListEnded(FileProcessor* processor) override;

  protected:
    MediaFileToolDuplicateFinder();

  private:
    uint32_t options_ = 0;
    std::vector<DuplicateEntry> allFiles_;
    std::vector<DuplicateEntry> duplicateFiles_;
    // The references of allFiles_, so that one item gives one entry.
    std::set<std::string> keptFiles_;
};
