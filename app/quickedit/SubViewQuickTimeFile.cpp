/*
 * Shows a QuickTime movie in a player and its metadata in a read-only table. A load runs through
 * the base class, rebuilds the table and then hands the path to the movie view. After the metadata
 * rows the file is opened once more as a tree of atoms, from which the width, height and duration
 * rows are worked out. The rows go in through appendRow, and the table is reloaded once, after the
 * last of them.
 */
#include "app/quickedit/SubViewQuickTimeFile.h"

#include "desktop/AlternatingTableView.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/MovieView.h"
#include "desktop/ObjectTableDataSource.h"
#include "engine/MediaFileWrapper.h"
// The atom record has a member named like Qt's "slots" keyword macro.
#pragma push_macro("slots")
#undef slots
#include "tags/mp4/MP4File.h"
#pragma pop_macro("slots")
#include "tags/quicktime/QTMetaData.h"

#include "ui_SubViewQuickTimeFile.h"

namespace
{
const QString kAttributeColumn = QStringLiteral("attribute");
const QString kQuickTimeDataColumn = QStringLiteral("data");

// Packs the letters with the first one highest, so "moov" gives 0x6D6F6F76. The parameter type
// admits only literals of four characters and their closing zero.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

// Searches one level of siblings and returns the first match. It does not descend, so each step of
// a path needs its own call.
const MP4Atom* FindChild(const MP4Atom* first, uint32_t type)
{
    for (const MP4Atom* atom = first; atom; atom = atom->next) {
        if (atom->type == type)
            return atom;
    }
    return nullptr;
}

// A big-endian number of `size` bytes at `offset` of the atom's data; false when it lies outside.
bool ReadNumber(const MP4Atom* atom, uint64_t offset, unsigned size, uint64_t* outValue)
{
    // The whole number must fit: with 84 bytes of data, 4 bytes can be read at offset 80 but not
    // at 81. On failure outValue is left unchanged.
    if (!atom || !atom->data || offset + size > atom->dataLength)
        return false;
    // Each byte moves the earlier ones up by eight bits: 00 00 02 58 gives 600.
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value = value << 8 | atom->data[offset + i];
    *outValue = value;
    return true;
}

// A 16.16 size rounded to the nearest whole number.
int RoundedFixed(uint64_t fixed)
{
    // 0x8000 is one half in 16.16, so dropping the fraction afterwards rounds: 0x02808000 (640.5)
    // gives 641 and 0x02807FFF gives 640.
    return static_cast<int>((static_cast<uint32_t>(fixed) + 0x8000u) >> 16);
}
} // namespace

SubViewQuickTimeFile::SubViewQuickTimeFile(QWidget* parent)
    : QuickEditDocumentSubView(parent), ui_(new Ui::SubViewQuickTimeFile)
{
    ui_->setupUi(this);
    objectTableDataSourceAttribute_ =
        attachReadOnlyTable(ui_->tableViewAttributeData, {kAttributeColumn, kQuickTimeDataColumn},
                            {QStringLiteral("Attribute"), QStringLiteral("Data")},
                            [this](int column) { tableViewDidClickTableColumn(column); });
    bindOutlets();
}

SubViewQuickTimeFile::~SubViewQuickTimeFile() = default;

MovieView* SubViewQuickTimeFile::movieView() const
{
    return ui_->movieView;
}

AlternatingTableView* SubViewQuickTimeFile::tableViewAttributeData() const
{
    return ui_->tableViewAttributeData;
}

bool SubViewQuickTimeFile::loadFile(MediaFileWrapper* wrapper)
{
    if (!QuickEditDocumentSubView::loadFile(wrapper))
        return false;
    const QString path = wrapper->pathString();
    // The status is not looked at: a file without metadata still loads, with an empty table.
    loadAttributeTableForMediaFile(wrapper->mediaFileRef());
    MovieView* view = ui_->movieView;
    // The volume chosen for the movie before carries over to this one.
    const float volume = view->volume();
    view->setMovie(QString());
    view->setMovie(path);
    view->setVolume(volume);
    view->showController(true, true);
    return true;
}

void SubViewQuickTimeFile::appendRow(const QString& attribute, const QString& data)
{
    const int row = objectTableDataSourceAttribute_->insertItem(-1);
    // A negative row means that nothing was inserted, and the pair is dropped.
    if (row < 0)
        return;
    objectTableDataSourceAttribute_->setItemObject(attribute, row, kAttributeColumn);
    objectTableDataSourceAttribute_->setItemObject(data, row, kQuickTimeDataColumn);
}

OSStatus SubViewQuickTimeFile::loadAttributeTableForMediaFile(MediaFileRef file)
{
    ObjectTableDataSource* source = objectTableDataSourceAttribute_;
    // This status stays for a null file, a file of another type or one without metadata.
    OSStatus answer = kNotFoundErr;
    source->removeAllItems();
    source->setReadOnly(true);
    QTMetaDataNameValueList* list = nullptr;
    if (file && file->type == kMediaFileTypeQuickTime && file->qtMetaData) {
        answer = QTMetaDataNameValueListCopy(file->qtMetaData, &list);
        if (answer == noErr) {
            for (const QTMetaDataNameValueList* item = list; item; item = item->next) {
                if (!item->name || !item->value)
                    continue;
                const QByteArray name(item->name);
                const QByteArray value(item->value);
                // An item whose texts are not UTF-8 is left out.
                if (!QUtf8StringView(name).isValidUtf8() || !QUtf8StringView(value).isValidUtf8())
                    continue;
                appendRow(QString::fromUtf8(name), QString::fromUtf8(value));
            }
            // Follows the metadata rows even when there were none, but is skipped when the list
            // could not be copied.
            loadExtraQuickTimeDataForFileAtPath(MediaFileGetPath(file));
        }
    }
    // Reached on every path, so after a failure the view shows the cleared table and not an
    // earlier file's rows.
    source->reload();
    QTMetaDataNameValueListFree(list);
    return answer;
}

void SubViewQuickTimeFile::loadExtraQuickTimeDataForFileAtPath(const char* path)
{
    if (!path)
        return;
    MP4File* movie = nullptr;
    // A file that cannot be opened as atoms adds no rows, and the metadata rows stay.
    if (MP4FileOpen(path, &movie) != noErr || !movie)
        return;
    // Goes down to the header of the first track in the file. A missing atom makes the pointers
    // below it null, which the reads further down test for.
    const MP4Atom* moov = FindChild(movie->firstAtom, FourCC("moov"));
    const MP4Atom* trak = moov ? FindChild(moov->firstChild, FourCC("trak")) : nullptr;
    const MP4Atom* tkhd = trak ? FindChild(trak->firstChild, FourCC("tkhd")) : nullptr;
    const MP4Atom* mvhd = moov ? FindChild(moov->firstChild, FourCC("mvhd")) : nullptr;
    uint64_t version = 0, width = 0, height = 0;
    // The track header's size follows its matrix: later in version 1, whose times are 64-bit.
    if (tkhd && ReadNumber(tkhd, 0, 1, &version)) {
        // In version 1 the creation time, modification time and duration take 8 bytes each and not
        // 4, which moves the width by 12: 76 + 12 = 88.
        const uint64_t widthOffset = version == 1 ? 88 : 76;
        // Both numbers must be readable before a row is added; without them the duration row is
        // left out too.
        if (ReadNumber(tkhd, widthOffset, 4, &width) && ReadNumber(tkhd, widthOffset + 4, 4, &height)) {
            appendRow(LocalizedString("kWidthKey"), QString::number(RoundedFixed(width)));
            appendRow(LocalizedString("kHeightKey"), QString::number(RoundedFixed(height)));
            uint64_t timeScale = 0, duration = 0;
            bool known = false;
            if (mvhd && ReadNumber(mvhd, 0, 1, &version)) {
                // The time scale follows the version and flags and two times: 4 + 2 * 4 = 12, or 4
                // + 2 * 8 = 20 in version 1. The version is read anew because the movie header has
                // its own.
                known = version == 1 ? ReadNumber(mvhd, 20, 4, &timeScale) && ReadNumber(mvhd, 24, 8, &duration)
                                     : ReadNumber(mvhd, 12, 4, &timeScale) && ReadNumber(mvhd, 16, 4, &duration);
            }
            QString text = QStringLiteral("-");
            // A time scale of zero would divide by zero, so the dash stays, as it does for an
            // unreadable header.
            if (known && timeScale != 0) {
                // The time scale is in units per second, and the fraction is dropped: 2233800 /
                // 600 = 3723 seconds, which gives 1, 02 and 03 as hours, minutes and seconds.
                const uint64_t seconds = duration / timeScale;
                text = LocalizedString("kFormattedTimeKey")
                           .arg(seconds / 3600)
                           .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                           .arg(seconds % 60, 2, 10, QLatin1Char('0'));
            }
            appendRow(LocalizedString("kDurationKey"), text);
        }
    }
    // The atoms used above belong to the opened movie, so it is closed only after the last read.
    MP4FileClose(movie);
}

void SubViewQuickTimeFile::tableViewDidClickTableColumn(int column)
{
    sortTableByClickedColumn(objectTableDataSourceAttribute_, column);
}
