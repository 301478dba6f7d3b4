// MediaFileToolDataMover: the batch tool that sets one tag field of every media file from a naming
// expression over that file's own data (for example the title from "%a - %t", or the track number
// from the number at the start of the file name), optionally moving the field's previous value
// into a second field (the swap field). Fields that already hold a value are kept unless
// overwriting is on.
//
// Integer destinations (BPM, disk number, disks, total tracks, track number, year) take the
// leading whole number of the expanded text; every other destination takes the text.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "engine/MediaFileTool.h"
#include "tags/MediaFile.h"

class MediaFileToolDataMover : public MediaFileTool
{
  public:
    // Bits of setOptions that reach the expansion; other bits are not used.
    static constexpr uint32_t kRemoveArticlesOption = 0x08;   // leading articles removed from the values
    static constexpr uint32_t kDropEmptyFieldsOption = 0x100; // an empty field goes with its separators

    // A tool for `sourcePath` with these settings; null when the source cannot be added.
    static std::shared_ptr<MediaFileToolDataMover>
    mediaFileToolDataMover(const QString& sourcePath, uint32_t options, uint32_t leadingZeroType,
                           const QString& expressionString, const QString& missingDataString,
                           int mediaFileDataIDDestination, int swapDestination, bool overwriteExistingData,
                           MediaFileToolDelegateProtocol* delegate);

    ~MediaFileToolDataMover() override;

    QString className() const override { return QStringLiteral("MediaFileToolDataMover"); }
    QString friendlyName() const override;

    // Accepts every setting, a null expression too (every file then fails with kParamErr).
    bool prepTool() override;
    int processFile(QString* path) override;
    bool finalizeTool() override;

    void setOptions(uint32_t options) { options_ = options; }
    uint32_t options() const { return options_; }
    void setOverwriteExistingData(bool overwrite) { overwriteExistingData_ = overwrite; }
    bool overwriteExistingData() const { return overwriteExistingData_; }
    // 0: track numbers of at least two digits; 1: as wide as the total tracks; other: as they are.
    void setLeadingZeroType(uint32_t type) { leadingZeroType_ = type; }
    uint32_t leadingZeroType() const { return leadingZeroType_; }
    void setMediaFileDataIDDestination(int dataID) { mediaFileDataIDDestination_ = dataID; }
    int mediaFileDataIDDestination() const { return mediaFileDataIDDestination_; }
    // 0 for none.
    void setSwapDestination(int dataID) { swapDestination_ = dataID; }
    int swapDestination() const { return swapDestination_; }
    // Null strings stand for none.
    void setMissingDataString(const QString& text) { missingDataString_ = text; }
    QString missingDataString() const { return missingDataString_; }
    void setExpressionString(const QString& text) { expressionString_ = text; }
    QString expressionString() const { return expressionString_; }
    // Kept with the other texts; a run does not use it.
    void setStripCharactersString(const QString& text) { stripCharactersString_ = text; }
    QString stripCharactersString() const { return stripCharactersString_; }
    // Drops the expression, the strip characters and the missing-data text.
    void clearOutData();

    // Whether a data ID is written as a number.
    static bool isIntegerDestination(int dataID);
    // The leading whole number of a text: blanks skipped, an optional sign, then digits, clamped to
    // the 32-bit range; 0 without digits.
    static int32_t leadingIntegerValue(const QString& text);
    // The expansion's option bits for a leading-zero type and the tool's options.
    static uint32_t expressionOptions(uint32_t leadingZeroType, uint32_t options);

  protected:
    MediaFileToolDataMover() = default;

  private:
    // The per-file steps after the open; `status` is kept up to date for the exception path.
    void processOpenFile(MediaFileRef ref, const QString& path, int* status);
    void writeDestination(MediaFileRef ref, const QString& value, const QString& path);
    void writeSwap(MediaFileRef ref, const char* previousValue, const QString& path);

    QString expressionString_;
    QString missingDataString_;
    QString stripCharactersString_;
    uint32_t leadingZeroType_ = 0;
    uint32_t options_ = 0;
    int mediaFileDataIDDestination_ = 0;
    int swapDestination_ = 0;
    bool overwriteExistingData_ = false;
};
