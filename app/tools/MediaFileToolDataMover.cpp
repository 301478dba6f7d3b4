/*
 * Expands an expression for each file and stores the result in one tag field, as a number or as
 * text. processFile opens and closes the file; processOpenFile in between saves the field's old
 * value, expands, writes the destination, then the swap field, and updates the file. That order
 * matters, because the old value is gone once the destination is written. A failed field write is
 * only logged, so the returned status comes from the open, the expansion or the update.
 */
#include "app/tools/MediaFileToolDataMover.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdlib>
#include <exception>
#include <limits>

#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "engine/StatusNames.h"
#include "tags/MediaFileExpression.h"

namespace
{

struct FreeText {
    // The tag library's copied strings are released with free, so the default delete of unique_ptr
    // would not match. The deleter is not called for a null pointer.
    void operator()(char* text) const { free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

} // namespace

std::shared_ptr<MediaFileToolDataMover>
MediaFileToolDataMover::mediaFileToolDataMover(const QString& sourcePath, uint32_t options, uint32_t leadingZeroType,
                                               const QString& expressionString, const QString& missingDataString,
                                               int mediaFileDataIDDestination, int swapDestination,
                                               bool overwriteExistingData, MediaFileToolDelegateProtocol* delegate)
{
    std::shared_ptr<MediaFileToolDataMover> tool(new MediaFileToolDataMover());
    tool->setOptions(options);
    tool->setDelegate(delegate);
    tool->setExpressionString(expressionString);
    tool->setMediaFileDataIDDestination(mediaFileDataIDDestination);
    tool->setSwapDestination(swapDestination);
    tool->setMissingDataString(missingDataString);
    tool->setLeadingZeroType(leadingZeroType);
    tool->setOverwriteExistingData(overwriteExistingData);
    if (tool->addSourcePath(sourcePath) != noErr)
        return nullptr;
    return tool;
}

MediaFileToolDataMover::~MediaFileToolDataMover()
{
    clearOutData();
}

QString MediaFileToolDataMover::friendlyName() const
{
    return LocalizedString("kDataMoverNameKey");
}

bool MediaFileToolDataMover::prepTool()
{
    return true;
}

bool MediaFileToolDataMover::finalizeTool()
{
    return MediaFileTool::finalizeTool();
}

void MediaFileToolDataMover::clearOutData()
{
    expressionString_ = QString();
    stripCharactersString_ = QString();
    missingDataString_ = QString();
}

bool MediaFileToolDataMover::isIntegerDestination(int dataID)
{
    // The answer also decides in writeDestination what counts as an existing value: a number above
    // 0 for these IDs, non-empty text for the others.
    switch (dataID) {
    case kMediaFileDataIDBPM:
    case kMediaFileDataIDDiskNumber:
    case kMediaFileDataIDTotalDisks:
    case kMediaFileDataIDTotalTracks:
    case kMediaFileDataIDTrackNumber:
    case kMediaFileDataIDYear:
        return true;
    default:
        return false;
    }
}

int32_t MediaFileToolDataMover::leadingIntegerValue(const QString& text)
{
    qsizetype at = 0;
    const qsizetype length = text.size();
    while (at < length && text.at(at).isSpace())
        ++at;
    bool negative = false;
    if (at < length && (text.at(at) == u'+' || text.at(at) == u'-')) {
        negative = text.at(at) == u'-';
        ++at;
    }
    // Accumulated as a negative number, whose range holds the smallest 32-bit value.
    constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
    // For "2147483648" value reaches -2147483648, still in range here, and the last line clamps
    // its negation to 2147483647; "-2147483648" comes back exact.
    int64_t value = 0;
    for (; at < length && text.at(at) >= u'0' && text.at(at) <= u'9'; ++at) {
        value = value * 10 - (text.at(at).unicode() - u'0');
        // One below the lowest value marks overflow. A further digit gives about -21474836490,
        // which is reset to the mark, so the 64-bit product cannot overflow.
        if (value < kLowest)
            value = kLowest - 1; // stays out of range however many digits follow
    }
    if (negative)
        return value < kLowest ? std::numeric_limits<int32_t>::min() : int32_t(value);
    return -value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(-value);
}

uint32_t MediaFileToolDataMover::expressionOptions(uint32_t leadingZeroType, uint32_t options)
{
    uint32_t bits = 0;
    if (leadingZeroType == 0)
        bits |= kMediaFileExpressionTrackTwoDigits;
    else if (leadingZeroType == 1)
        bits |= kMediaFileExpressionTrackPadToTotal;
    // The two tool options keep their bit positions and all others are masked off: options 0x0A
    // give 0x08.
    return bits | (options & (kRemoveArticlesOption | kDropEmptyFieldsOption));
}

void MediaFileToolDataMover::writeDestination(MediaFileRef ref, const QString& value, const QString& path)
{
    const MediaFileDataID destination = MediaFileDataID(mediaFileDataIDDestination_);
    OSStatus err = noErr;
    if (isIntegerDestination(mediaFileDataIDDestination_)) {
        int32_t present = 0;
        // A failed read, 0 or a negative number counts as no value, so the field is then written
        // even with overwriting off.
        if (!overwriteExistingData_ && MediaFileGetInteger(ref, destination, &present) == noErr && present > 0)
            return; // a value is there and stays
        // Text without a leading number, such as "Intro", stores 0, while "07 Intro" stores 7.
        err = MediaFileSetInteger(ref, destination, leadingIntegerValue(value));
    } else {
        QString present;
        if (!overwriteExistingData_ && LoadControlFromMediaFileString(destination, ref, nullptr, &present) == noErr &&
            !present.isEmpty())
            return;
        err = MediaFileSetString(ref, destination, value.toUtf8().constData());
    }
    // The error ends here: the caller gets no status and still goes on to the swap field and the
    // update.
    if (err != noErr)
        AddWarningLogEntry(nullptr, "[%s] Error (%s) setting destination data of file: %s",
                           className().toUtf8().constData(), GetErrorString(err, nullptr, 0),
                           PathDisplayText(path).toUtf8().constData());
}

void MediaFileToolDataMover::writeSwap(MediaFileRef ref, const char* previousValue, const QString& path)
{
    const MediaFileDataID swap = MediaFileDataID(swapDestination_);
    if (!overwriteExistingData_) {
        char* present = nullptr;
        MediaFileCopyString(ref, swap, &present);
        // Takes ownership before the test, so the early return frees the copy too. A failed read
        // that leaves present null counts as an empty field.
        const OwnedText owned(present);
        if (present && present[0] != '\0')
            return; // the swap field holds a value and keeps it
    }
    const OSStatus err = MediaFileSetString(ref, swap, previousValue);
    if (err != noErr)
        AddWarningLogEntry(nullptr, "[%s] Error (%s) setting swap destination of file: %s",
                           className().toUtf8().constData(), GetErrorString(err, nullptr, 0),
                           PathDisplayText(path).toUtf8().constData());
}

void MediaFileToolDataMover::processOpenFile(MediaFileRef ref, const QString& path, int* status)
{
    OwnedText previousValue;
    // Must run before writeDestination replaces the field. When the read fails, previousValue
    // stays null and the swap step is passed over.
    if (swapDestination_ != 0) {
        char* text = nullptr;
        if (MediaFileCopyString(ref, MediaFileDataID(mediaFileDataIDDestination_), &text) == noErr)
            previousValue.reset(text);
        else
            free(text);
    }

    OSStatus expandStatus = noErr;
    const QByteArray expanded =
        ExpandExpressionForFile(path, expressionString_, missingDataString_,
                                expressionOptions(leadingZeroType_, options_), false, &expandStatus);
    *status = expandStatus;
    // A null result ends the file without an update, even when the status is noErr. An empty but
    // non-null result goes on and is written as empty text, or as 0 in a number field.
    if (expandStatus != noErr || expanded.isNull())
        return; // nothing is written

    // Stateless makes a sequence cut off at the end an error instead of holding it back for a
    // later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is assigned to a QString, so hasError means something
    // only after this line.
    const QString value = decoder.decode(expanded);
    // Text that is not valid UTF-8 leaves the file unwritten, and this is reported as success.
    if (decoder.hasError()) {
        *status = noErr;
        return;
    }

    writeDestination(ref, value, path);
    if (swapDestination_ != 0 && previousValue)
        writeSwap(ref, previousValue.get(), path);

    *status = UpdateMediaFileAndRefreshiTunes(
        ref, GetMediaFileUpdateOptions(nullptr, nullptr, kMediaFileUpdateKeepTagVersions));
}

int MediaFileToolDataMover::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    MediaFileRef ref = nullptr;
    const OSStatus err = MediaFileOpen(NativePathBytes(*path).constData(), &ref);
    if (err != noErr)
        return err;
    if (!ref)
        return kOpenErr;
    // Declared outside the try block so that the last status stored by processOpenFile is still
    // there after an exception.
    int status = noErr;
    try {
        processOpenFile(ref, *path, &status);
    } catch (const std::exception&) {
        AddWarningLogEntry(nullptr, "[%s] An exception occurred processing '%s'", className().toUtf8().constData(),
                           PathDisplayText(*path).toUtf8().constData());
    }
    // Placed after the catch so that the file is closed on the exception path as well.
    MediaFileClose(ref);
    return status;
}
