/*
 * Turns a list of media files into a text catalogue, one file at a time. prepTool copies the
 * settings, builds the optional header and opens the output; processFile then either stores a
 * five-value entry in memory or expands an expression and writes its line at once. processingEnded
 * sorts and writes the stored entries, then finishes the output, and finalizeTool does the
 * finishing for a run that never got that far. Body text goes out through writeBytes, which first
 * sends a start still held back for a pipe. Stored entries live in memZone_ and are reached
 * through ptrArray_, so both are emptied together.
 */
#include "app/tools/MediaFileToolCatalogCreator.h"

#include "app/common/TextArtworkFileFunctions.h"
#include "app/tools/ToolTextOutput.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "tags/MediaFile.h"
#include "tags/MediaFileExpression.h"
#include "utility/Strings.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace
{

// The three bytes of the UTF-8 byte-order mark, put before the header and only at the beginning of
// a fresh file.
constexpr char kUTF8BOM[] = "\xEF\xBB\xBF";

// Type 0 is CR, 1 is CR LF and 2 is LF. Any other number gives an empty string rather than null,
// because prepTool assigns the result straight to a std::string.
const char* EndOfLineForType(uint32_t type)
{
    switch (type) {
    case 0:
        return "\r";
    case 1:
        return "\r\n";
    case 2:
        return "\n";
    default:
        return "";
    }
}

// A copy of the text in the zone; NULL when the zone has no room.
const char* ZoneCopy(MemZone* zone, const char* text, size_t length)
{
    void* bytes = nullptr;
    // One byte more than the text is asked for to hold the terminator, so an empty value still
    // gets a zone string of its own and a null return can only mean a failed allocation.
    if (MemZoneAlloc(zone, static_cast<uint32_t>(length + 1), &bytes) != noErr)
        return nullptr;
    memcpy(bytes, text, length);
    static_cast<char*>(bytes)[length] = '\0';
    return static_cast<const char*>(bytes);
}

} // namespace

// qsort passes the addresses of array slots, hence the double indirection. writeSortedEntries
// drops repeats by comparing neighbours with the same stricmp on the same key; if the two
// comparisons differed, equal entries could end up apart and be written twice.
int CompareCatalogLines(const void* a, const void* b)
{
    const CatalogEntry* first = *static_cast<const CatalogEntry* const*>(a);
    const CatalogEntry* second = *static_cast<const CatalogEntry* const*>(b);
    return korvane::stricmp(first->key, second->key);
}

// The result is never null: headerLine reads its first character unchecked and takes an empty name
// as the sign of an unused column.
const char* CatalogHeaderTextForDataID(int32_t dataID)
{
    switch (dataID) {
    case 0:
        return "";
    case 1:
        return "Album";
    case 2:
        return "Artist";
    case 8:
        return "Composer";
    case 12:
        return "Filename";
    case 13:
        return "File Path";
    case 15:
        return "Genre";
    case 22:
        return "Title";
    case 29:
        return "Year";
    case 101:
        return "Grouping";
    case 203:
        return "Date";
    default:
        return "<ERROR>";
    }
}

std::shared_ptr<MediaFileToolCatalogCreator>
MediaFileToolCatalogCreator::mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                                          MediaFileToolDelegateProtocol* delegate)
{
    // The constructor is protected, so std::make_shared cannot reach it and the object is made
    // with new here.
    std::shared_ptr<MediaFileToolCatalogCreator> tool(new MediaFileToolCatalogCreator());
    tool->setPreferences(std::move(preferences));
    tool->setDelegate(delegate);
    return tool;
}

// The same string is expanded once for the header line and once for each file, so header and rows
// keep the same column order. The tabs between the codes are part of the expression and stay,
// while tabs inside tag values become blanks.
QString MediaFileToolCatalogCreator::listExportExpression()
{
    return QStringLiteral("%a\t%l\t%t\t%#\t%$\t%d\t%D\t%g\t%y\t%b\t%c\t%B\t%p");
}

std::shared_ptr<MediaFileToolPreferences>
MediaFileToolCatalogCreator::listExportPreferences(const QString& outputFilePath, const QStringList& filePaths)
{
    std::shared_ptr<MediaFileToolPreferences> preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    preferences->setSourceFolderPath(QString());
    QVariantList paths;
    for (const QString& path : filePaths)
        paths.append(path);
    preferences->setSourcePathArray(paths);
    preferences->setOptions(0);
    preferences->setOutputFilePath(outputFilePath);
    preferences->setOverwriteExisting(true);
    preferences->setCatalogExpressionString(listExportExpression());
    preferences->setMissingDataString(QStringLiteral("-"));
    // Any format type other than 0 selects the expression format in prepTool.
    preferences->setFormatType(1);
    preferences->setLineEndingsType(0);
    preferences->setAddHeaderDescriptionLine(true);
    // Two files with identical tags must each keep their line, since the export promises one line
    // per path.
    preferences->setEliminateDuplicates(false);
    preferences->setUseUTF8BOM(false);
    return preferences;
}

// Both buffers are initialised here rather than in prepTool because the destructor frees them even
// when the tool was never prepared.
MediaFileToolCatalogCreator::MediaFileToolCatalogCreator()
{
    MemZoneInit(&memZone_, kMemZoneMinimumChunkSize);
    PtrArrayInit(&ptrArray_);
}

MediaFileToolCatalogCreator::~MediaFileToolCatalogCreator()
{
    releaseRunMemory();
}

QString MediaFileToolCatalogCreator::friendlyName() const
{
    return LocalizedString("kCatalogerNameKey");
}

// The array's pointers lead into the zone, so neither may outlive the other. The buffers are
// filled again after this without a new MemZoneInit or PtrArrayInit. pendingStart_ is deliberately
// not touched: prepTool has already filled it when it calls this.
void MediaFileToolCatalogCreator::releaseRunMemory()
{
    entries_.clear();
    tempLineData_.clear();
    MemZoneFree(&memZone_);
    PtrArrayFree(&ptrArray_);
}

OSStatus MediaFileToolCatalogCreator::writeBytes(const char* bytes, size_t length)
{
    if (!pendingStart_.isEmpty()) {
        // The start is taken out of the member before it is written, so a failed write does not
        // lead to a second attempt by the next line or by publishCatalogue.
        const QByteArray start = std::exchange(pendingStart_, QByteArray());
        if (const OSStatus status = catalog_.write(start); status != noErr)
            return status;
    }
    return catalog_.write(bytes, length);
}

// Column format joins the fixed names of the chosen IDs; the expression format expands the
// expression itself with names in place of a file's values. On failure the returned text is of no
// use and the caller must look at *outStatus first.
QByteArray MediaFileToolCatalogCreator::headerLine(uint32_t formatType, const QString& valueSeparator,
                                                   OSStatus* outStatus) const
{
    *outStatus = noErr;
    QByteArray line;
    if (formatType == 0) {
        // The separator as it was typed: its escapes stay two characters in the header.
        const QByteArray separator = valueSeparator.toUtf8();
        for (int32_t dataID : formatIDs_) {
            const char* name = CatalogHeaderTextForDataID(dataID);
            if (!name[0])
                continue;
            line.append(name);
            line.append(separator);
        }
    } else {
        MediaFileExpressionData named;
        MediaFileExpressionDataInitNamed(&named);
        const QByteArray replacement = missingData_.toUtf8();
        // A null replacement tells the parser that no missing-data text was set, which differs
        // from an empty one. The pointer borrows the bytes of the local array, so that array must
        // live until the parse is done.
        named.replacement = missingData_.isNull() ? nullptr : replacement.constData();
        char* expanded = nullptr;
        const QByteArray expression = expression_.toUtf8();
        *outStatus = expression_.isNull() ? OSStatus(kParamErr)
                                          : MediaFileExpressionParse(expression.constData(), &named, &expanded);
        if (*outStatus == noErr && expanded)
            line = QByteArray(expanded);
        free(expanded);
        // The borrowed pointer is taken back before the release, which therefore never sees memory
        // that belongs to the local QByteArray.
        named.replacement = nullptr;
        MediaFileExpressionDataRelease(&named);
    }
    line.append(endOfLineUTF8_.c_str());
    return line;
}

bool MediaFileToolCatalogCreator::prepTool()
{
    std::shared_ptr<MediaFileToolPreferences> preferences = this->preferences();
    if (!preferences)
        return false;
    const QByteArray className = this->className().toUtf8();

    // Everything that can refuse the run is settled before the catalogue is created or emptied, so
    // that a refused run leaves an existing file as it was.
    isColumnFormat_ = preferences->formatType() == 0;
    eliminateDuplicates_ = preferences->eliminateDuplicates();
    useStructure_ = preferences->useSeparatorsToShowStructure();
    // The size is that of the member, five 32-bit IDs or 20 bytes, so the preferences must supply
    // at least that many.
    memcpy(formatIDs_, preferences->formatIDs(), sizeof(formatIDs_));
    expression_ = preferences->catalogExpressionString();
    missingData_ = preferences->missingDataString();

    // An unset text becomes an empty string here, which is all the column format needs;
    // missingData_ keeps the null for the expression format.
    missingDataUTF8_ = missingData_.toUtf8().toStdString();
    endOfLineUTF8_ = EndOfLineForType(preferences->lineEndingsType());
    // Cleared first, so that a separator from an earlier run cannot remain when this one fails to
    // convert.
    valueSeparatorUTF8_.clear();
    const QString separatorTyped = preferences->valueSeparator();
    const QByteArray separatorBytes = separatorTyped.toUtf8();
    char* escaped = nullptr;
    // Rows use the separator with its escapes resolved, while headerLine below is given the text
    // as typed. The converted copy is freed on both outcomes.
    const OSStatus escapeStatus = EscapeStringCopy(separatorBytes.constData(), &escaped);
    if (escapeStatus == noErr && escaped)
        valueSeparatorUTF8_ = escaped;
    free(escaped);
    if (escapeStatus != noErr) {
        AddErrorLogEntry(nullptr, "[%s] The value separator '%s' ends in a lone backslash.", className.constData(),
                         separatorBytes.constData());
        setStatus(escapeStatus);
        return false;
    }

    QByteArray header;
    if (preferences->addHeaderDescriptionLine()) {
        OSStatus headerStatus = noErr;
        header = headerLine(preferences->formatType(), separatorTyped, &headerStatus);
        if (headerStatus != noErr) {
            const QByteArray expression = expression_.toUtf8();
            AddErrorLogEntry(nullptr, "[%s] The header of the expression '%s' cannot be made (%d).",
                             className.constData(), expression.constData(), int(headerStatus));
            setStatus(headerStatus);
            return false;
        }
    }

    // The catalogue is written beside its name and takes it at the end, so that an existing one
    // stays whole until the new one is complete; a run that adds to it starts from its content.
    const QByteArray nativePath = NativePathBytes(preferences->outputFilePath());
    bool fresh = false;
    // The callback captures this, which holds because catalog_ is a member of the same object. It
    // is set before open so that it is in force from the first write.
    catalog_.setShouldStop([this] { return stopOrAbortAsked(); });
    const OSStatus openStatus = catalog_.open(nativePath, !preferences->overwriteExisting(), &fresh);
    if (openStatus != noErr) {
        AddErrorLogEntry(nullptr, "[%s] The catalogue file '%s' cannot be opened for writing (%d).",
                         className.constData(), nativePath.constData(), int(openStatus));
        setStatus(openStatus);
        return false;
    }

    QByteArray start;
    // A mark belongs only at the very beginning of a file, so a run that adds to existing content
    // leaves it out. The header does not depend on this and is added in either case.
    if (fresh && preferences->useUTF8BOM())
        start.append(kUTF8BOM);
    start.append(header);
    // Into a pipe the start goes with the first line, on the run's thread, where a stop reaches a
    // write that waits for room; a file or device gets it now, so that a start that cannot be
    // written refuses the run.
    pendingStart_.clear();
    // After this a pipe has an empty start, so the write below sends it no text.
    if (catalog_.isPipe()) {
        pendingStart_ = start;
        start.clear();
    }
    const OSStatus writeStatus = catalog_.write(start);
    if (writeStatus != noErr) {
        AddErrorLogEntry(nullptr, "[%s] Error (%d) writing the start of the catalogue '%s'.", className.constData(),
                         int(writeStatus), nativePath.constData());
        // The unfinished output is dropped before the run is refused, so it cannot take the
        // catalogue's name later.
        catalog_.discard();
        setStatus(writeStatus);
        return false;
    }

    // Clears what an earlier run of the same tool may have left; otherwise its lines would count
    // as repeats and its entries would be sorted in with the new ones.
    releaseRunMemory();
    return true;
}

int MediaFileToolCatalogCreator::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    // The catalogue itself may lie in a source folder: it is no media file to list.
    struct stat st {
    };
    // The comparison uses device and inode, so the catalogue is recognised under another spelling
    // of its path or through a link. When stat fails, the file goes on to normal processing, which
    // reports its own error.
    if (catalog_.isOpen() && ::stat(NativePathBytes(*path).constData(), &st) == 0 &&
        catalog_.isOutput(st.st_dev, st.st_ino))
        return kSkipErr;
    return isColumnFormat_ ? processFileColumns(*path) : processFileExpression(*path);
}

// Writes nothing itself: it stores one entry for writeSortedEntries. On failure the pieces already
// taken stay in the zone until releaseRunMemory, but no entry is added to the array.
int MediaFileToolCatalogCreator::processFileColumns(const QString& path)
{
    const QByteArray nativePath = NativePathBytes(path);
    MediaFileRef file = nullptr;
    OSStatus status = MediaFileOpen(nativePath.constData(), &file);
    if (status != noErr) {
        // A failed open may still have set the handle, so it is closed here too.
        if (file)
            MediaFileClose(file);
        return status;
    }

    // Zone pieces follow one another byte for byte (the strings are unaligned), so the entry
    // takes a little more and starts at its own alignment.
    void* bytes = nullptr;
    // With 8-byte pointers an entry takes 64 or more bytes at alignment 8, and 7 spare bytes are
    // added. If the piece starts 3 bytes past a boundary, std::align skips 5 of them and the entry
    // still fits; since it never skips more than 7, the result cannot be null.
    status = MemZoneAlloc(&memZone_, sizeof(CatalogEntry) + alignof(CatalogEntry) - 1, &bytes);
    if (status != noErr) {
        MediaFileClose(file);
        return status;
    }
    size_t room = sizeof(CatalogEntry) + alignof(CatalogEntry) - 1;
    CatalogEntry* entry =
        static_cast<CatalogEntry*>(std::align(alignof(CatalogEntry), sizeof(CatalogEntry), bytes, room));
    size_t keyLength = 0;
    for (int column = 0; status == noErr && column < 5; ++column) {
        entry->dataIDs[column] = formatIDs_[column];
        std::string value;
        // An unused column keeps an empty value and does not get the missing-data text. For a used
        // column a failed read, a null result and an empty tag all count as missing.
        if (formatIDs_[column] != 0) {
            char* copied = nullptr;
            if (MediaFileCopyString(file, formatIDs_[column], &copied) == noErr && copied && copied[0])
                value = LineSafeText(copied);
            else
                value = missingDataUTF8_;
            free(copied);
        }
        entry->values[column] = ZoneCopy(&memZone_, value.data(), value.size());
        if (!entry->values[column])
            status = kNoMemoryErr;
        keyLength += value.size();
    }
    if (status == noErr) {
        void* keyBytes = nullptr;
        // Reached only when all five values were copied, so none of them is null below. The values
        // "Abba", "Gold" and three empty ones need 8 bytes plus the terminator and give the key
        // "AbbaGold".
        status = MemZoneAlloc(&memZone_, static_cast<uint32_t>(keyLength + 1), &keyBytes);
        if (status == noErr) {
            char* key = static_cast<char*>(keyBytes);
            for (const char* value : entry->values) {
                const size_t length = strlen(value);
                memcpy(key, value, length);
                key += length;
            }
            *key = '\0';
            entry->key = static_cast<const char*>(keyBytes);
            // The entry is added last, once its values and key are complete, so the sort never
            // meets a half-filled one.
            status = PtrArrayAppend(&ptrArray_, entry);
        }
    }
    MediaFileClose(file);
    return status;
}

// Expands the expression for one file and writes the line straight away, so the catalogue follows
// processing order. LineSafeText is handed in as a callback for the values, which leaves
// separators typed in the expression alone.
int MediaFileToolCatalogCreator::processFileExpression(const QString& path)
{
    OSStatus status = noErr;
    tempLineData_ = ExpandExpressionForFile(path, expression_, missingData_, 0, false, &status,
                                            [](const char* text) { return LineSafeText(text); });
    // Only a successful expansion is a produced line (an empty one included).
    if (status != noErr)
        return status;
    // Lines are compared byte for byte, so two that differ only in case are both kept, unlike in
    // the column format. The test comes before the check for an empty line: the first empty
    // expansion counts as processed, a second one as skipped.
    if (eliminateDuplicates_) {
        std::string line(tempLineData_.constData(), size_t(tempLineData_.size()));
        if (!entries_.insert(std::move(line)).second)
            return kSkipErr;
    }
    // An empty expansion adds nothing to the catalogue, not even a line end, yet the file counts
    // as done.
    if (tempLineData_.isEmpty())
        return noErr;
    QByteArray line = tempLineData_;
    line.append(endOfLineUTF8_.c_str());
    return writeBytes(line);
}

int MediaFileToolCatalogCreator::processingEnded()
{
    // The catalogue takes its name before the run's end is reported, so that a catalogue that
    // could not be put in place is the run's failure, whatever the last file gave.
    const OSStatus written = writeSortedEntries();
    const OSStatus published = publishCatalogue();
    // Publishing is attempted even after a failed body, and the earlier error wins because it is
    // the cause of what follows.
    const OSStatus status = written != noErr ? written : published;
    if (status != noErr)
        setStatus(status);
    return status;
}

OSStatus MediaFileToolCatalogCreator::writeSortedEntries()
{
    if (!isColumnFormat_ || !catalog_.isOpen())
        return noErr;
    // qsort promises no order among equal keys, so for entries that differ only in letter case it
    // is not fixed which spelling gets written.
    if (ptrArray_.nUsed > 1)
        qsort(ptrArray_.storage, ptrArray_.nUsed, sizeof(void*), CompareCatalogLines);

    const CatalogEntry* previous = nullptr;
    for (uint32_t index = 0; index < ptrArray_.nUsed; ++index) {
        const CatalogEntry* entry = static_cast<const CatalogEntry*>(ptrArray_.storage[index]);
        // Compares with the last entry written, which is enough because sorting has put equal keys
        // side by side. This happens whatever eliminateDuplicates_ says.
        if (previous && korvane::stricmp(previous->key, entry->key) == 0)
            continue;
        QByteArray lines;
        if (useStructure_) {
            for (int column = 0; column < 5; ++column) {
                // In the outline a value equal to the one above it in the same column is not
                // repeated. After Abba/Arrival, the entry Abba/Gold adds only "Gold", indented by
                // one separator.
                if (previous && korvane::stricmp(previous->values[column], entry->values[column]) == 0)
                    continue;
                for (int indent = 0; indent < column; ++indent)
                    lines.append(valueSeparatorUTF8_.c_str());
                lines.append(entry->values[column]);
                lines.append(endOfLineUTF8_.c_str());
            }
        } else {
            for (int column = 0; column < 5; ++column) {
                if (column > 0)
                    lines.append(valueSeparatorUTF8_.c_str());
                lines.append(entry->values[column]);
            }
            lines.append(endOfLineUTF8_.c_str());
        }
        const OSStatus status = writeBytes(lines);
        if (status != noErr) {
            const QByteArray className = this->className().toUtf8();
            AddErrorLogEntry(nullptr, "[%s] Error (%d) writing the catalogue.", className.constData(), int(status));
            return status;
        }
        previous = entry;
    }
    return noErr;
}

// Called from both processingEnded and finalizeTool; the isOpen test makes the second call do
// nothing once the output has been finished or discarded.
OSStatus MediaFileToolCatalogCreator::publishCatalogue()
{
    // What was written so far takes the catalogue's name, also after a stop; after a failed write
    // the file at the name stays as it was.
    if (!catalog_.isOpen())
        return noErr;
    // A run that processed no file produced nothing: the file at the name stays.
    if (!runProducedOutput()) {
        catalog_.discard();
        std::shared_ptr<MediaFileToolPreferences> preferences = this->preferences();
        logOutputLeftAsItWas("catalogue '" +
                             (preferences ? NativePathBytes(preferences->outputFilePath()) : QByteArray()) + '\'');
        return noErr;
    }
    // A start still waiting for the first line is written now.
    if (!pendingStart_.isEmpty())
        writeBytes(nullptr, 0);
    const OSStatus status = catalog_.finish();
    if (status != noErr) {
        const QByteArray className = this->className().toUtf8();
        AddErrorLogEntry(nullptr, "[%s] Error (%d) finishing the catalogue; the file at its name is left as it was.",
                         className.constData(), int(status));
    }
    return status;
}

// Publishing comes first, so that a catalogue opened for the user below is already in place under
// its name.
bool MediaFileToolCatalogCreator::finalizeTool()
{
    // A run whose list was never processed to its end (an abort, a failed walk) still puts what
    // it wrote in place here.
    if (const OSStatus status = publishCatalogue(); status != noErr)
        setStatus(status);
    releaseRunMemory();
    std::shared_ptr<MediaFileToolPreferences> preferences = this->preferences();
    // A run without output is not opened, since the file at that path, if there is one, is not its
    // work.
    if (preferences && preferences->openCatalogWhenFinished() && runProducedOutput())
        OpenFileWithDefaultApplication(preferences->outputFilePath());
    MediaFileTool::finalizeTool();
    return true;
}
