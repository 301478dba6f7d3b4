// MediaFileToolCatalogCreator: the batch tool that writes a text catalogue of the processed files.
//
// A catalogue is one UTF-8 file (an optional byte-order mark on a new or emptied file, one chosen
// line end, an optional header line). In the column format each file gives one entry of up to five
// tag values; the entries are sorted (ASCII case ignored), written once each when the list has been
// processed, either as lines of values joined by the value separator or as an indented outline. In
// the expression format each file gives the expansion of a naming expression, written at once in
// processing order, repeats dropped on request. Values are made line-safe (CR, LF and TAB become
// blanks) so that a tag text can neither split a line nor shift a column.
//
// The catalogue is written beside its name and renamed over it when the list has been processed
// (also after a stop), before the run's end is reported, so that an existing catalogue is replaced
// only by a whole new one; a run that adds to a catalogue writes its content and the new entries
// beside it the same way. Writes are checked: a failed write becomes the file's status (expression
// format) and, like a failed flush or rename at the end, the run's status, dskFulErr for a full
// device, and the catalogue at the name is then left as it was; a failed start (mark, header) makes
// prepTool refuse. Into a pipe the start is written with the first line instead, on the run's
// thread, where a stop reaches a write that waits for room. A run whose list never ended (an
// abort) puts its catalogue in place in finalizeTool. A run that found none of its sources leaves
// the file at the name as it was (and leaves no file where none stood).
//
// Threads: prepTool on the starting thread; processFile and processingEnded on the run's thread
// (so that a stop reaches a sorted body that waits for room in a pipe); finalizeTool on the main
// thread after the last processFile. The phases never overlap, so nothing is locked.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "app/tools/ToolTextOutput.h"
#include "engine/MediaFileTool.h"
#include "engine/MediaFileToolPreferences.h"
#include "utility/Buffers.h"

// One file's entry of a column-format catalogue; it and its texts live in the tool's MemZone.
struct CatalogEntry {
    int32_t dataIDs[5];
    const char* values[5]; // the value, the missing-data text, or "" for an unused column
    const char* key;       // the five values joined without separators
};

// qsort comparison of two CatalogEntry pointers (given as pointers to them) by key, ASCII letters
// folded to lower case: -1, 0 or 1.
int CompareCatalogLines(const void* a, const void* b);

// The header text of a column's data ID: "" for 0, "<ERROR>" for an ID without a header.
const char* CatalogHeaderTextForDataID(int32_t dataID);

class MediaFileToolCatalogCreator : public MediaFileTool
{
  public:
    static constexpr uint32_t kMemZoneMinimumChunkSize = 1048576;

    // A new tool with the preferences and the delegate (not owned) set.
    static std::shared_ptr<MediaFileToolCatalogCreator>
    mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                 MediaFileToolDelegateProtocol* delegate);

    // The settings of a list export of the media browsers: a tab-separated catalogue with a header
    // line, "-" for empty fields, CR line ends, written to `outputFilePath` (replaced) with one
    // line per path of `filePaths`, in their order.
    static std::shared_ptr<MediaFileToolPreferences> listExportPreferences(const QString& outputFilePath,
                                                                           const QStringList& filePaths);
    // The expression of a list export: thirteen field codes separated by tabs.
    static QString listExportExpression();

    ~MediaFileToolCatalogCreator() override;

    QString className() const override { return QStringLiteral("MediaFileToolCatalogCreator"); }
    QString friendlyName() const override;

    bool prepTool() override;
    int processFile(QString* path) override;
    int processingEnded() override;
    bool finalizeTool() override;

  protected:
    MediaFileToolCatalogCreator();

  private:
    int processFileColumns(const QString& path);
    int processFileExpression(const QString& path);
    // The column format's entries, sorted, at the end of the list.
    OSStatus writeSortedEntries();
    // Flushes the catalogue and renames it over its name (once): 0 or the failure, logged.
    OSStatus publishCatalogue();
    OSStatus writeBytes(const char* bytes, size_t length);
    OSStatus writeBytes(const QByteArray& bytes) { return writeBytes(bytes.constData(), size_t(bytes.size())); }
    QByteArray headerLine(uint32_t formatType, const QString& valueSeparator, OSStatus* outStatus) const;
    void releaseRunMemory();

    // The run's settings, copied in prepTool.
    bool isColumnFormat_ = true;
    bool eliminateDuplicates_ = false;
    bool useStructure_ = false;
    int32_t formatIDs_[5] = {0, 0, 0, 0, 0};
    QString expression_;
    QString missingData_; // null when none was set

    std::string missingDataUTF8_;
    std::string valueSeparatorUTF8_;
    std::string endOfLineUTF8_;
    ToolOutputFile catalog_;
    QByteArray tempLineData_;
    QByteArray pendingStart_; // the mark and header of a catalogue written into a pipe, until its first line
    // Every line of the expression format produced so far while repeats are being dropped.
    std::unordered_set<std::string> entries_;
    PtrArray ptrArray_;
    MemZone memZone_;
};
