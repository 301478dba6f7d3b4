/*
 * Drives an editing panel's controls from an open media file and back. bindOutlets finds the
 * widgets by object name and connects them, loadFile fills them and remembers what they show, and
 * saveFile hands the values to the wrapper and updates the file. In between, user edits arrive
 * through the connected signals, are compared with the remembered contents and end in four dirty
 * flags, which updateDocumentDirtyState reports to the document. bindOutlets has to come before
 * loadFile, because the loading, saving and tracking code works on the pointers it collects. A
 * registry at the end creates panels by class name.
 */
#include "app/quickedit/QuickEditDocumentSubView.h"

#include "app/common/ControlFunctions.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/quickedit/QuickEditDocument.h"
#include "desktop/Beep.h"
#include "desktop/Categories.h"
#include "desktop/ControlValues.h"
#include "desktop/FileChooser.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/ObjectTableDataSource.h"
#include "engine/EventLog.h"
#include "engine/MediaFileWrapper.h"
#include "engine/NativePaths.h"
#include "engine/StatusNames.h"
#include "engine/UserDefaults.h"
#include "utility/Buffers.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>

#include <cstdlib>
#include <cstring>

namespace
{
// The table is a local static, built on the first call, so a panel registered from another unit's
// static initializer finds it ready whatever the order of initialization.
QHash<QString, QuickEditPanelRegistry::Factory>& Factories()
{
    static QHash<QString, QuickEditPanelRegistry::Factory> factories;
    return factories;
}

// The value kind of a text control. It picks the load and the save helper, and on import it
// separates texts, skipped when empty, from numbers, skipped when 0.
enum { kString = 0, kInteger = 1, kFloat = 2 };

// One row ties a widget name to its data ID and drives binding, loading, saving and import alike,
// so a new text field needs just a row here and a widget of that name. A data ID should stand in
// one row only, since textControl stops at the first match.
struct TextControlSpec {
    const char* outlet;
    MediaFileDataID dataID;
    int kind;
    const char* exportKey; // nullptr: the import has no key for it
};

// Every text control a panel may have, with its data ID, value kind and tag-data export key.
constexpr TextControlSpec kTextControls[] = {
    {"textFieldTitle", kMediaFileDataIDTitle, kString, "kMediaFileDataIDTitle"},
    {"textFieldArtist", kMediaFileDataIDArtist, kString, "kMediaFileDataIDArtist"},
    {"textFieldAlbum", kMediaFileDataIDAlbum, kString, "kMediaFileDataIDAlbum"},
    {"textFieldComposer", kMediaFileDataIDComposer, kString, "kMediaFileDataIDComposer"},
    {"textFieldPeople", kMediaFileDataIDInvolvedPeople, kString, "kMediaFileDataIDInvolvedPeople"},
    {"textFieldComment", kMediaFileDataIDComment, kString, "kMediaFileDataIDComment"},
    {"textFieldGrouping", kMediaFileDataIDGrouping, kString, "kMediaFileDataIDGrouping"},
    {"textFieldPublisher", kMediaFileDataIDPublisher, kString, "kMediaFileDataIDPublisher"},
    {"textFieldOrchestra", kMediaFileDataIDBandOrOrchestra, kString, "kMediaFileDataIDBandOrOrchestra"},
    {"textFieldEncoder", kMediaFileDataIDEncodedBy, kString, "kMediaFileDataIDEncodedBy"},
    {"textFieldSortBy", kMediaFileDataIDSortOrder, kString, "kMediaFileDataIDSortOrder"},
    {"comboBoxGenre", kMediaFileDataIDGenre, kString, "kMediaFileDataIDGenre"},
    {"textFieldLyricist", kMediaFileDataIDLyricist, kString, "kMediaFileDataIDLyricist"},
    {"textFieldArranger", kMediaFileDataIDArranger, kString, "kMediaFileDataIDArranger"},
    {"textFieldAuthor", kMediaFileDataIDAuthor, kString, nullptr},
    {"textFieldEnsemble", kMediaFileDataIDEnsemble, kString, "kMediaFileDataIDEnsemble"},
    {"textFieldPerformer", kMediaFileDataIDPerformer, kString, "kMediaFileDataIDPerformer"},
    {"textFieldCopyright", kMediaFileDataIDCopyright, kString, "kMediaFileDataIDCopyright"},
    {"textFieldDescription", kMediaFileDataIDDescription, kString, "kMediaFileDataIDDescription"},
    {"textFieldLicense", kMediaFileDataIDLicense, kString, "kMediaFileDataIDLicense"},
    {"textFieldDate", kMediaFileDataIDDate, kString, "kMediaFileDataIDDate"},
    {"textFieldLocation", kMediaFileDataIDLocation, kString, "kMediaFileDataIDLocation"},
    {"textFieldContact", kMediaFileDataIDContact, kString, "kMediaFileDataIDContact"},
    {"textFieldISRC", kMediaFileDataIDISRC, kString, "kMediaFileDataIDISRC"},
    {"textFieldSortName", kMediaFileDataIDSortName, kString, "kMediaFileDataIDSortName"},
    {"textFieldSortAlbum", kMediaFileDataIDSortAlbum, kString, "kMediaFileDataIDSortAlbum"},
    {"textFieldSortArtist", kMediaFileDataIDSortArtist, kString, "kMediaFileDataIDSortArtist"},
    {"textFieldSortComposer", kMediaFileDataIDSortComposer, kString, "kMediaFileDataIDSortComposer"},
    {"textFieldSortAlbumArtist", kMediaFileDataIDSortAlbumArtist, kString, "kMediaFileDataIDSortAlbumArtist"},
    {"textFieldSortShow", kMediaFileDataIDSortShow, kString, "kMediaFileDataIDSortShow"},
    {"textFieldBWFDescription", kMediaFileDataIDBWFDescription, kString, "kMediaFileDataIDBWFDescription"},
    {"textFieldBWFOriginator", kMediaFileDataIDBWFOriginator, kString, "kMediaFileDataIDBWFOriginator"},
    {"textFieldBWFOriginatorRef", kMediaFileDataIDBWFOriginatorReference, kString,
     "kMediaFileDataIDBWFOriginatorReference"},
    {"textFieldBWFOriginatorDate", kMediaFileDataIDBWFOriginatorDate, kString, "kMediaFileDataIDBWFOriginatorDate"},
    {"textFieldBWFOriginatorTime", kMediaFileDataIDBWFOriginatorTime, kString, "kMediaFileDataIDBWFOriginatorTime"},
    {"textFieldBWFCodingHistory", kMediaFileDataIDBWFCodingHistory, kString, "kMediaFileDataIDBWFCodingHistory"},
    {"textFieldTVNetwork", kMediaFileDataIDTVNetwork, kString, "kMediaFileDataIDTVNetwork"},
    {"textFieldTVShow", kMediaFileDataIDTVShow, kString, "kMediaFileDataIDTVShow"},
    {"textFieldTVEpisode", kMediaFileDataIDTVEpisode, kString, "kMediaFileDataIDTVEpisode"},
    {"textFieldTVSeason", kMediaFileDataIDTVSeason, kInteger, "kMediaFileDataIDTVSeason"},
    {"textFieldTrackNumber", kMediaFileDataIDTrackNumber, kInteger, "kMediaFileDataIDTrackNumber"},
    {"textFieldTotalTracks", kMediaFileDataIDTotalTracks, kInteger, "kMediaFileDataIDTotalTracks"},
    {"textFieldDiskNumber", kMediaFileDataIDDiskNumber, kInteger, "kMediaFileDataIDDiskNumber"},
    {"textFieldTotalDisks", kMediaFileDataIDTotalDisks, kInteger, "kMediaFileDataIDTotalDisks"},
    {"textFieldYear", kMediaFileDataIDYear, kInteger, "kMediaFileDataIDYear"},
    {"textFieldBPM", kMediaFileDataIDBPM, kFloat, "kMediaFileDataIDBPM"},
};

// The read-only information fields, which show "-" until the file fills them.
constexpr const char* kInfoFields[] = {
    "textFieldMetaDataSize", "textFieldTagInfoFrames", "textFieldTagInfoKind", "textFieldBitRate",
    "textFieldFileSize",     "textFieldChannels",      "textFieldSampleRate",  "textFieldPlayTime",
};

// The slider range every relative-volume change is translated from and to.
constexpr int32_t kVolumeChangeLimit = 65535;

// Takes over text the library allocated: it is copied into the result and then freed, on success
// and on failure alike. An error, or success without text, gives "-", the same mark
// clearAllControls puts into the information fields. Freeing a null pointer does nothing.
QString TakeLibraryText(OSStatus err, char* text)
{
    QString result = err == noErr && text ? QString::fromUtf8(text) : QStringLiteral("-");
    std::free(text);
    return result;
}
} // namespace

QuickEditDocumentSubView::QuickEditDocumentSubView(QWidget* parent) : QWidget(parent) {}

QuickEditDocumentSubView::~QuickEditDocumentSubView() = default;

// The document may be null. The dialogs then use the panel's own window, the error log takes the
// path from the wrapper, and changes of the dirty state are told to nobody.
void QuickEditDocumentSubView::setDocument(QuickEditDocument* document)
{
    document_ = document;
}

QuickEditDocument* QuickEditDocumentSubView::document() const
{
    return document_;
}

// The base answer says that there is no dump for this type of file. It does not look at the
// wrapper, so a null one will do.
QString QuickEditDocumentSubView::getStringRepresentationOfMediaFileData(MediaFileWrapper*)
{
    return LocalizedString(kNoDataDumpForFileTypeKey);
}

// Collects the panel's widgets once its layout exists. Panels differ in the controls they have:
// one that is missing stays null and is passed over later, which lets the same code serve them
// all. Call it once for a panel, because the lists are rebuilt on a second call but the signals
// would be connected twice.
void QuickEditDocumentSubView::bindOutlets()
{
    textControls_.clear();
    for (const TextControlSpec& spec : kTextControls) {
        QWidget* control = findChild<QWidget*>(QLatin1String(spec.outlet));
        // The entry is added even when the panel lacks the widget, so the list keeps the same rows
        // and order as the table. Code that walks it has to expect a null control.
        textControls_.push_back({spec.outlet, spec.dataID, spec.kind, control, QString()});
        // textEdited comes from typing only, not from setText, so loading a field does not count
        // as an edit and needs no quiet test here. The genre combo box is no QLineEdit, so the
        // cast skips it; it is connected further down.
        if (auto* field = qobject_cast<QLineEdit*>(control))
            connect(field, &QLineEdit::textEdited, this, [this, field]() { textFieldDidChange(field); });
    }
    comboBoxGenre_ = findChild<QComboBox*>(QStringLiteral("comboBoxGenre"));
    checkBoxCompilation_ = findChild<QAbstractButton*>(QStringLiteral("checkBoxCompilation"));
    checkBoxPodcast_ = findChild<QAbstractButton*>(QStringLiteral("checkBoxPodcast"));
    imageViewArtwork1_ = findChild<MediaFileImageView*>(QStringLiteral("imageViewArtwork1"));
    imageViewArtwork2_ = findChild<MediaFileImageView*>(QStringLiteral("imageViewArtwork2"));
    imageViewArtwork3_ = findChild<MediaFileImageView*>(QStringLiteral("imageViewArtwork3"));
    popUpButtonVideoKind_ = findChild<QComboBox*>(QStringLiteral("popUpButtonVideoKind"));
    textViewLyrics_ = findChild<QPlainTextEdit*>(QStringLiteral("textViewLyrics"));
    sliderRelativeVolume_ = findChild<QSlider*>(QStringLiteral("sliderRelativeVolume"));
    popupButtonIDv1_ = popupButtonIDv1();
    popupButtonIDv2_ = popupButtonIDv2();
    infoFields_.clear();
    for (const char* name : kInfoFields)
        infoFields_.emplace_back(findChild<QWidget*>(QLatin1String(name)));

    // Only the user's own changes reach the tracking: programmatic ones run quietly.
    for (QComboBox* popUp : {popupButtonIDv1_.data(), popupButtonIDv2_.data(), popUpButtonVideoKind_.data()}) {
        if (popUp)
            connect(popUp, &QComboBox::activated, this, [this, popUp]() { miscControlChanged(popUp); });
    }
    for (QAbstractButton* box : {checkBoxCompilation_.data(), checkBoxPodcast_.data()}) {
        if (box)
            connect(box, &QAbstractButton::clicked, this, [this, box]() { miscControlChanged(box); });
    }
    // valueChanged also comes when code moves the slider, unlike activated and clicked above, so
    // the quiet flag has to hold back the changes made by loading, clearing and importing.
    if (QSlider* slider = sliderRelativeVolume_) {
        connect(slider, &QSlider::valueChanged, this, [this, slider]() {
            if (!quiet_)
                miscControlChanged(slider);
        });
    }
    // The genre can be picked from the list or typed. Both ways lead to miscControlChanged, and a
    // combo box that is not editable has no line edit to connect.
    if (QComboBox* genre = comboBoxGenre_) {
        connect(genre, &QComboBox::activated, this, [this, genre]() {
            comboBoxSelectionDidChange(genre);
            miscControlChanged(genre);
        });
        if (genre->lineEdit())
            connect(genre->lineEdit(), &QLineEdit::textEdited, this, [this, genre]() { miscControlChanged(genre); });
    }
    // The editor emits textChanged for setPlainText and clear as well, so without the quiet test
    // loading a file's lyrics would be tracked as an edit.
    if (QPlainTextEdit* lyrics = textViewLyrics_) {
        connect(lyrics, &QPlainTextEdit::textChanged, this, [this, lyrics]() {
            if (!quiet_)
                textDidChange(lyrics);
        });
    }
    // The artwork buttons of the panels that edit artwork.
    const auto wire = [this](const char* name, void (QuickEditDocumentSubView::*action)(QObject*)) {
        if (auto* button = findChild<QAbstractButton*>(QLatin1String(name)))
            connect(button, &QAbstractButton::clicked, this, [this, button, action]() { (this->*action)(button); });
    };
    wire("buttonChangeArtwork", &QuickEditDocumentSubView::changeImage);
    wire("buttonDeleteArtwork", &QuickEditDocumentSubView::deleteArtwork);
    wire("buttonFindArtwork", &QuickEditDocumentSubView::findArtworkOnInternet);
    // This reports changes made in the image view itself. The methods below that set the image run
    // quietly and then call imageChangedAction on their own, so such a change is counted once.
    if (MediaFileImageView* artwork = imageViewArtwork1_) {
        connect(artwork, &ImageView::imageChanged, this, [this, artwork]() {
            if (!quiet_)
                imageChangedAction(artwork);
        });
    }
}

// Gives the entry only when its widget exists, so a caller that gets a pointer may use the control
// without testing it again.
QuickEditDocumentSubView::TextControl* QuickEditDocumentSubView::textControl(MediaFileDataID dataID)
{
    for (TextControl& control : textControls_) {
        if (control.dataID == dataID)
            return control.control ? &control : nullptr;
    }
    return nullptr;
}

// A panel without this field ignores the text, which lets the import go through the whole table.
void QuickEditDocumentSubView::setText(MediaFileDataID dataID, const QString& text)
{
    if (QWidget* control = textWidget(dataID))
        SetControlStringValue(control, text);
}

// Gives the text as it shows now, unsaved edits included, and a null string when the panel has no
// such field.
QString QuickEditDocumentSubView::text(MediaFileDataID dataID)
{
    QWidget* control = textWidget(dataID);
    return control ? ControlStringValue(control) : QString();
}

// Looks up by widget name, not by data ID. An unknown name gives a null string, as does a field
// whose contents have not been remembered yet.
QString QuickEditDocumentSubView::lastContentsOf(const QString& objectName) const
{
    for (const TextControl& control : textControls_) {
        if (objectName == QLatin1String(control.outlet))
            return control.lastContents;
    }
    return {};
}

MediaFileImageView* QuickEditDocumentSubView::imageViewArtwork1() const
{
    return imageViewArtwork1_;
}

// The artist field takes the focus first; a panel without one gives null.
QWidget* QuickEditDocumentSubView::getFirstResponder() const
{
    return findChild<QWidget*>(QStringLiteral("textFieldArtist"));
}

// ---- load ----

bool QuickEditDocumentSubView::loadFile(MediaFileWrapper* wrapper)
{
    // The whole load runs quietly, because the slider, the lyrics and the artwork view signal
    // changes made by code too, and the freshly opened file would otherwise show as edited.
    Quiet quiet(this);
    // lyricsDirty_ has to be reset here: getCurrentControlValues at the end resets the other three
    // flags but not this one.
    lyricsDirty_ = artwork1IsDirty_ = textFieldDirty_ = miscControlDirty_ = false;
    // Everything is emptied first, so that a value the new file lacks does not leave the previous
    // file's text on show.
    clearAllControls();
    clearLastContentStrings();
    MediaFileRef file = wrapper ? wrapper->mediaFileRef() : nullptr;

    for (TextControl& control : textControls_) {
        if (!control.control)
            continue;
        if (control.kind == kString)
            LoadControlFromMediaFileString(control.dataID, file, control.control, nullptr);
        else if (control.kind == kInteger)
            LoadControlFromMediaFileInteger(control.dataID, file, control.control, nullptr);
        else
            LoadControlFromMediaFileFloat(control.dataID, file, control.control, nullptr);
    }
    // The status is not looked at: kind starts at 0, so a read that leaves it alone selects the
    // item tagged 0.
    int32_t kind = 0;
    MediaFileGetInteger(file, kMediaFileDataIDFileKind, &kind);
    if (QComboBox* popUp = popUpButtonVideoKind_) {
        // A kind the list does not name gets an item of its own, so that a save keeps it.
        if (!NSPopUpButtonExtensions::selectItemWithTag(popUp, kind)) {
            // For example, a kind of 300 that the list does not name becomes an item with the text
            // "300" and the tag 300. The item is then selected, and saveFile reads 300 back from
            // it.
            popUp->addItem(QString::number(kind), kind);
            NSPopUpButtonExtensions::selectItemWithTag(popUp, kind);
        }
    }
    lastContentsVideoKind_ = kind;

    // Any value but 0 counts as set, so a stored 5 checks the box and a save writes 1. A failed
    // read remembers false and need not touch the box, because clearAllControls has already
    // unchecked it.
    const auto loadFlag = [file](MediaFileDataID dataID, QAbstractButton* box, bool* remembered) {
        int32_t value = 0;
        if (MediaFileGetInteger(file, dataID, &value) == noErr) {
            *remembered = value != 0;
            if (box)
                box->setChecked(*remembered);
        } else {
            *remembered = false;
        }
    };
    loadFlag(kMediaFileDataIDCompilation, checkBoxCompilation_, &lastContentsIsCompilation_);
    loadFlag(kMediaFileDataIDPodcast, checkBoxPodcast_, &lastContentsIsPodcast_);

    char* lyrics = nullptr;
    if (MediaFileCopyString(file, kMediaFileDataIDLyrics, &lyrics) == noErr && lyrics)
        lastContentsLyrics_ = QString::fromUtf8(lyrics);
    // Freed outside the test, so the text is released whatever the status was.
    std::free(lyrics);
    if (!lastContentsLyrics_.isEmpty() && textViewLyrics_)
        textViewLyrics_->setPlainText(lastContentsLyrics_);

    // Only the first artwork view is filled here; the second and third were just emptied by
    // clearAllControls.
    if (imageViewArtwork1_)
        imageViewArtwork1_->setImageForMediaFile(wrapper);

    // Sets a field by its widget name and does nothing when the panel has none, so the calls below
    // need no tests of their own.
    const auto show = [this](const char* name, const QString& text) {
        if (QWidget* field = findChild<QWidget*>(QLatin1String(name)))
            SetControlStringValue(field, text);
    };
    // The field is looked for before the library is asked, which saves building a text that
    // nothing would show.
    if (findChild<QWidget*>(QStringLiteral("textFieldSampleRate"))) {
        // The call fills `text`; it must run before `text` is read.
        char* text = nullptr;
        const OSStatus err = MediaFileCopySampleRateString(file, &text, nullptr);
        show("textFieldSampleRate", TakeLibraryText(err, text));
    }
    if (findChild<QWidget*>(QStringLiteral("textFieldBitRate"))) {
        // The order matters here as well: with the call written as an argument beside text, C++
        // would not fix which of the two is evaluated first.
        char* text = nullptr;
        const OSStatus err = MediaFileCopyBitRateString(file, &text, nullptr);
        show("textFieldBitRate", TakeLibraryText(err, text));
    }
    show("textFieldPlayTime", DurationStringForMediaFile(file));
    show("textFieldChannels", StringForMPEGChannelMode(file));
    show("textFieldMetaDataSize", MetaDataSizeStringForMediaFile(file));
    show("textFieldFileSize", FileSizeStringForMediaFile(file));

    // This comes after the controls are filled, since what they show now becomes the clean state
    // that edits are compared with. A control changed by code later than this would differ from
    // its remembered value.
    getCurrentControlValues();
    // Runs last in the load, so a control that should stay disabled for this file has to be
    // disabled after loadFile returns.
    enableAllControls();
    return true;
}

// Reads the volume record and sets the slider from it. loadFile does not call this, so a panel
// with the slider has to do so itself. The record is kept whole, because saveFile changes a few of
// its fields and writes it back.
void QuickEditDocumentSubView::loadRelativeVolume(MediaFileRef file)
{
    Quiet quiet(this);
    std::memset(&relativeVolume_, 0, sizeof relativeVolume_);
    // Goes in as the room there is in the record, since the call fills existing memory here and
    // must not write past its end.
    uint32_t length = sizeof relativeVolume_;
    // The record is filled in place: its address stands where new bytes would be returned.
    const OSStatus err =
        MediaFileCopyData(file, kMediaFileDataIDVolume, reinterpret_cast<void**>(&relativeVolume_), &length);
    QSlider* slider = sliderRelativeVolume_;
    // The record is zeroed again, because a failed call may have filled part of it. A later save
    // then starts from an empty record and the slider from 0.
    if (err != noErr) {
        std::memset(&relativeVolume_, 0, sizeof relativeVolume_);
        lastContentsRelativeVolume_ = 0;
        if (slider)
            slider->setValue(0);
        return;
    }
    // The slider shows the right front channel only. The position is remembered, not the file's
    // exact value, so the rounding between the two ranges does not make an untouched slider look
    // moved.
    lastContentsRelativeVolume_ =
        slider ? TranslateValue(-kVolumeChangeLimit, kVolumeChangeLimit, relativeVolume_.rightFrontVolumeChange,
                                slider->minimum(), slider->maximum())
               : 0;
    if (slider)
        slider->setValue(lastContentsRelativeVolume_);
}

// Makes what the controls show the new clean state. It leaves lyricsDirty_ and the remembered
// video kind, check boxes and volume alone; loadFile and loadRelativeVolume set those from the
// file.
void QuickEditDocumentSubView::getCurrentControlValues()
{
    textFieldDirty_ = artwork1IsDirty_ = miscControlDirty_ = false;
    for (TextControl& control : textControls_) {
        if (!control.control)
            continue;
        SetControlBackgroundColor(control.control, CleanControlColor());
        control.lastContents = ControlStringValue(control.control);
    }
    // Taken from the editor, not from the file, because the editor may hold the text in another
    // form, such as line ends turned into plain newlines. Compared with the file's own text,
    // untouched lyrics could then look edited.
    if (textViewLyrics_)
        lastContentsLyrics_ = textViewLyrics_->toPlainText();
    // The index may be -1 when nothing is selected. The 0 for a missing pop-up has no effect, as
    // miscControlChanged tests the pop-up before it compares.
    originalVers1TagPopupIndex_ = popupButtonIDv1_ ? popupButtonIDv1_->currentIndex() : 0;
    originalVers2TagPopupIndex_ = popupButtonIDv2_ ? popupButtonIDv2_->currentIndex() : 0;
}

// The strings become null, not merely empty. saveFile writes no lyrics while the remembered lyrics
// are null, so nothing is written against contents that were never taken.
void QuickEditDocumentSubView::clearLastContentStrings()
{
    for (TextControl& control : textControls_)
        control.lastContents = QString();
    lastContentsLyrics_ = QString();
    lastContentsVideoKind_ = 0;
    lastContentsIsPodcast_ = false;
    lastContentsIsCompilation_ = false;
}

// Empties the controls but not the remembered contents, so a caller has to clear or retake those
// as well. The video kind and tag version pop-ups keep their selection.
void QuickEditDocumentSubView::clearAllControls()
{
    Quiet quiet(this);
    for (const QPointer<QWidget>& field : infoFields_) {
        if (field)
            SetControlStringValue(field, QStringLiteral("-"));
    }
    for (TextControl& control : textControls_) {
        if (control.control)
            SetControlStringValue(control.control, QString());
    }
    for (QAbstractButton* box : {checkBoxCompilation_.data(), checkBoxPodcast_.data()}) {
        if (box)
            box->setChecked(false);
    }
    if (sliderRelativeVolume_)
        sliderRelativeVolume_->setValue(0);
    if (textViewLyrics_)
        textViewLyrics_->clear();
    for (MediaFileImageView* view : {imageViewArtwork1_.data(), imageViewArtwork2_.data(), imageViewArtwork3_.data()}) {
        if (view)
            view->setImage(QImage());
    }
}

// Undoes what an earlier file left disabled, such as the compilation box that miscControlChanged
// turns off for some tag versions. The lyrics are switched through their read-only state, in which
// the text can still be scrolled.
void QuickEditDocumentSubView::enableAllControls()
{
    for (TextControl& control : textControls_) {
        if (control.control)
            control.control->setEnabled(true);
    }
    // The casts give the braced list one element type, without which the loop over these different
    // widget classes would not compile.
    for (QWidget* widget :
         {static_cast<QWidget*>(sliderRelativeVolume_.data()), static_cast<QWidget*>(checkBoxCompilation_.data()),
          static_cast<QWidget*>(checkBoxPodcast_.data()), static_cast<QWidget*>(imageViewArtwork1_.data()),
          static_cast<QWidget*>(imageViewArtwork2_.data()), static_cast<QWidget*>(imageViewArtwork3_.data()),
          static_cast<QWidget*>(popupButtonIDv1_.data()), static_cast<QWidget*>(popupButtonIDv2_.data())}) {
        if (widget)
            widget->setEnabled(true);
    }
    if (textViewLyrics_)
        textViewLyrics_->setReadOnly(false);
}

// ---- change tracking ----

bool QuickEditDocumentSubView::isFileDirty() const
{
    // Three of the flags are worked out anew by comparing contents when their controls change. The
    // artwork flag, once set, stays until the next load or getCurrentControlValues.
    return miscControlDirty_ || textFieldDirty_ || artwork1IsDirty_ || lyricsDirty_;
}

// Reports both ways, so an edit taken back by hand also clears the document's mark: typing a
// letter into the title and deleting it again ends with kChangeCleared.
void QuickEditDocumentSubView::updateDocumentDirtyState()
{
    if (document_)
        document_->updateChangeCount(isFileDirty() ? Document::kChangeDone : Document::kChangeCleared);
}

// Besides the answer, this recolours the fields. The genre combo box is part of the list and
// counts here too, although its own signals go to miscControlChanged.
bool QuickEditDocumentSubView::isATextFieldDirty()
{
    bool dirty = false;
    for (TextControl& control : textControls_) {
        // Every field is looked at, so that each one's highlight is brought up to date.
        if (HighlightControlIfChanged(control.control, control.lastContents))
            dirty = true;
    }
    return dirty;
}

void QuickEditDocumentSubView::textFieldDidChange(QObject* field)
{
    for (TextControl& control : textControls_) {
        if (control.control && control.control == field)
            HighlightControlIfChanged(control.control, control.lastContents);
    }
    // Worked out from all fields and not just the sender: with title and album both edited,
    // putting the title back must leave the flag set for the album.
    textFieldDirty_ = isATextFieldDirty();
    updateDocumentDirtyState();
}

void QuickEditDocumentSubView::textDidChange(QObject* textView)
{
    if (!textView)
        return;
    // Compared with the remembered lyrics, so typing a line and removing it again makes the flag
    // false.
    lyricsDirty_ = textViewLyrics_ && textView == textViewLyrics_.data() &&
                   lastContentsLyrics_.compare(textViewLyrics_->toPlainText()) != 0;
    updateDocumentDirtyState();
}

void QuickEditDocumentSubView::comboBoxSelectionDidChange(QObject* comboBox)
{
    // The null test matters because a panel without a genre box also holds a null pointer here,
    // and a null sender would match it.
    if (comboBox && comboBox == comboBoxGenre_.data())
        HighlightControlIfChanged(comboBoxGenre_, lastContentsOf(QStringLiteral("comboBoxGenre")));
}

// Sets the flag for the controls other than plain text fields. The sender matters only for the
// compilation box; a null sender, as the import passes, just has the controls compared.
void QuickEditDocumentSubView::miscControlChanged(QObject* sender)
{
    if (sender && (sender == popupButtonIDv1_.data() || sender == popupButtonIDv2_.data()) && checkBoxCompilation_) {
        // The compilation box can be used only while the chosen tags include ID3v2.3 or ID3v2.4.
        // The options come from the same call with the same arguments as in saveFile, so the box
        // follows what a save would write.
        const uint32_t options =
            GetMediaFileUpdateOptions(popupButtonIDv1_, popupButtonIDv2_, kMediaFileUpdateRemoveUnwritten);
        checkBoxCompilation_->setEnabled((options & (kMediaFileUpdateID3v23 | kMediaFileUpdateID3v24)) != 0);
    }
    // Each control is compared with its own loaded state, so that the flag reflects every control
    // and not only the one that sent the change.
    bool dirty = false;
    if (sliderRelativeVolume_ && sliderRelativeVolume_->value() != lastContentsRelativeVolume_)
        dirty = true;
    if (popupButtonIDv1_ && popupButtonIDv1_->currentIndex() != originalVers1TagPopupIndex_)
        dirty = true;
    if (popupButtonIDv2_ && popupButtonIDv2_->currentIndex() != originalVers2TagPopupIndex_)
        dirty = true;
    // Compared by tag and not by index, as the remembered value is the file's kind itself and
    // loadFile may have added an item for it.
    if (popUpButtonVideoKind_ &&
        NSPopUpButtonExtensions::tagOfSelectedItem(popUpButtonVideoKind_) != lastContentsVideoKind_)
        dirty = true;
    if (checkBoxPodcast_ && checkBoxPodcast_->isChecked() != lastContentsIsPodcast_)
        dirty = true;
    if (checkBoxCompilation_ && checkBoxCompilation_->isChecked() != lastContentsIsCompilation_)
        dirty = true;
    // The comparison also colours the combo box, so it stands in an if of its own; joined to the
    // tests above by a short-circuiting or, it would be skipped once another control had changed.
    if (comboBoxGenre_ && HighlightControlIfChanged(comboBoxGenre_, lastContentsOf(QStringLiteral("comboBoxGenre"))))
        dirty = true;
    miscControlDirty_ = dirty;
    updateDocumentDirtyState();
}

// Artwork is not compared with what was loaded: each change of the first view counts, even one
// that puts the same picture back.
void QuickEditDocumentSubView::imageChangedAction(QObject* sender)
{
    if (sender && sender == imageViewArtwork1_.data())
        artwork1IsDirty_ = true;
    updateDocumentDirtyState();
}

// The choice itself is no edit; the state already known is just reported again.
void QuickEditDocumentSubView::searchForItemPopupChanged(QObject*)
{
    updateDocumentDirtyState();
}

// ---- save ----

bool QuickEditDocumentSubView::saveFile(MediaFileWrapper* wrapper)
{
    // Hands the panel's values to the open file and then updates it once; the result is the status
    // of that update. Apart from the video kind, the remembered contents stay those of the last
    // load, so the file has to be loaded again before further edits are tracked.
    if (!wrapper)
        return false;
    MediaFileRef file = wrapper->mediaFileRef();
    for (const TextControl& control : textControls_) {
        if (control.control && control.kind == kString)
            SaveControlStringToMediaFile(control.dataID, file, control.control, control.lastContents);
    }
    if (popUpButtonVideoKind_) {
        const int kind = NSPopUpButtonExtensions::tagOfSelectedItem(popUpButtonVideoKind_);
        // A negative tag is not written and the file keeps its kind. Any other is set even when it
        // did not change.
        if (kind >= 0) {
            MediaFileSetInteger(file, kMediaFileDataIDFileKind, kind);
            lastContentsVideoKind_ = kind;
        }
    }
    for (const TextControl& control : textControls_) {
        if (control.control && control.kind == kInteger)
            SaveControlIntegerToMediaFile(control.dataID, file, control.control, control.lastContents);
        else if (control.control && control.kind == kFloat)
            SaveControlFloatToMediaFile(control.dataID, file, control.control, control.lastContents);
    }
    // Lyrics are set only when they differ from the remembered ones. Emptying the editor is such a
    // difference and sets an empty string. The temporary UTF-8 bytes live until the call returns,
    // so the pointer stays valid for it.
    if (textViewLyrics_ && !lastContentsLyrics_.isNull() &&
        lastContentsLyrics_.compare(textViewLyrics_->toPlainText()) != 0)
        MediaFileSetString(file, kMediaFileDataIDLyrics, textViewLyrics_->toPlainText().toUtf8().constData());
    // An unmoved slider leaves the record alone, so a file whose channels differ keeps both values
    // until the user moves the slider.
    if (QSlider* slider = sliderRelativeVolume_; slider && slider->value() != lastContentsRelativeVolume_) {
        int value = slider->value();
        // The middle of the slider, a little either side, is no change at all.
        if (value >= -7 && value <= 7)
            value = 0;
        // Translates the other way round from loadRelativeVolume. A slider at 5 has become 0 by
        // now, while one at 8 is translated as it stands.
        const int32_t change =
            TranslateValue(slider->minimum(), slider->maximum(), value, -kVolumeChangeLimit, kVolumeChangeLimit);
        // Both front channels get the same change. The remaining fields go back as
        // loadRelativeVolume read them, which is why the record is kept between loading and
        // saving, and why the bit below is added to the others instead of replacing them.
        relativeVolume_.rightFrontVolumeChange = change;
        relativeVolume_.leftFrontVolumeChange = change;
        relativeVolume_.selectorBits |= 0x1;
        MediaFileSetData(file, kMediaFileDataIDVolume, &relativeVolume_, sizeof relativeVolume_);
    }
    // The two check boxes are handed over at each save, changed or not, so a file without such a
    // flag is given 0 for an unchecked box.
    if (checkBoxCompilation_)
        MediaFileSetInteger(file, kMediaFileDataIDCompilation, checkBoxCompilation_->isChecked() ? 1 : 0);
    if (checkBoxPodcast_)
        MediaFileSetInteger(file, kMediaFileDataIDPodcast, checkBoxPodcast_->isChecked() ? 1 : 0);
    // The flag keeps a save from replacing a cover the user did not touch. What is handed over are
    // the image's original bytes, not the decoded picture encoded again.
    if (imageViewArtwork1_ && artwork1IsDirty_)
        wrapper->setMediaFileData(imageViewArtwork1_->representedRawImageData(), kMediaFileDataIDArtwork);

    const OSStatus status =
        wrapper->update(GetMediaFileUpdateOptions(popupButtonIDv1_, popupButtonIDv2_, kMediaFileUpdateRemoveUnwritten));
    if (status != noErr) {
        // The status's name, then its cause in words where the status or the file tells it.
        char buffer[128];
        // The document's path comes first; the wrapper's serves a panel that has no document.
        const QString path = document_ ? document_->currentFilePath() : wrapper->pathString();
        // The three texts go in through a single arg call, which replaces the places together, so
        // a file named "50%1.mp3" does not have its own %1 filled in.
        const QString line = MessageWithSaveRefusalCause(
            QStringLiteral("[%1] An error (%2) occurred updating media file named '%3'")
                .arg(className(), QString::fromUtf8(GetErrorString(status, buffer, sizeof buffer)),
                     PathDisplayText(QFileInfo(path).fileName())),
            status, path);
        // The message is passed as an argument and not as the format, since a percent sign in a
        // file name would otherwise be read as a conversion.
        AddErrorLogEntry(nullptr, "%s", qUtf8Printable(line));
    }
    return status == noErr;
}

// ---- field tools ----

void QuickEditDocumentSubView::swapFieldsWithType(int swapType)
{
    // Each row is one kind of swap, counted from 1: type 3 takes row 2 and exchanges composer and
    // artist. A new row also needs the upper limit in the test below raised.
    static const MediaFileDataID kPairs[][2] = {
        {kMediaFileDataIDArtist, kMediaFileDataIDAlbum},    {kMediaFileDataIDArtist, kMediaFileDataIDTitle},
        {kMediaFileDataIDComposer, kMediaFileDataIDArtist}, {kMediaFileDataIDBandOrOrchestra, kMediaFileDataIDArtist},
        {kMediaFileDataIDAlbum, kMediaFileDataIDTitle},
    };
    if (swapType < 1 || swapType > 5)
        return;
    QWidget* first = textWidget(kPairs[swapType - 1][0]);
    QWidget* second = textWidget(kPairs[swapType - 1][1]);
    // A panel that lacks either field swaps nothing, so no text can get lost by being copied one
    // way only.
    if (first && second) {
        const QString firstText = ControlStringValue(first);
        SetControlStringValue(first, ControlStringValue(second));
        SetControlStringValue(second, firstText);
    }
    // Setting a control from code sends no textEdited signal, so the highlights and the dirty
    // state are brought up to date by hand.
    if (isATextFieldDirty()) {
        textFieldDirty_ = true;
        updateDocumentDirtyState();
    }
}

// Applies the change to the text fields of the table; lyrics are not among them. Each field is
// tracked right after it is set, because no edit signal comes for text set by code.
void QuickEditDocumentSubView::changeCaseForAllFieldsWithType(int caseType)
{
    for (TextControl& control : textControls_) {
        // Numbers and the originator time keep their form.
        if (!control.control || control.kind != kString || control.dataID == kMediaFileDataIDBWFOriginatorTime)
            continue;
        // An encoder field that is disabled cannot be edited by the user, so its text is not
        // changed here either.
        if (control.dataID == kMediaFileDataIDEncodedBy && !control.control->isEnabled())
            continue;
        const QString changed =
            StringWithChangedCase(ControlStringValue(control.control).toUtf8().constData(), caseType);
        // A null result means there is no converted text, and the field keeps what it has.
        if (!changed.isNull())
            SetControlStringValue(control.control, changed);
        // The genre is only coloured at this point; the closing check over all fields counts it
        // for the dirty flag.
        if (control.control == comboBoxGenre_.data())
            HighlightControlIfChanged(control.control, control.lastContents);
        else
            textFieldDidChange(control.control);
    }
    if (isATextFieldDirty()) {
        textFieldDirty_ = true;
        updateDocumentDirtyState();
    }
}

// Works on the artist field alone, whatever its name suggests. A null result leaves the text as it
// is, and a panel without an artist field does nothing.
void QuickEditDocumentSubView::rearrangeArticlesForAllFields()
{
    QWidget* artist = textWidget(kMediaFileDataIDArtist);
    if (!artist)
        return;
    const QString rearranged = StringWithRearrangedArticle(ControlStringValue(artist));
    if (!rearranged.isNull())
        SetControlStringValue(artist, rearranged);
    textFieldDidChange(artist);
}

// Fills the controls from exported tag data. A dictionary whose header names another format is
// ignored whole, while one without any header is accepted.
void QuickEditDocumentSubView::setDataFromDictionary(const QVariantMap& dictionary)
{
    const auto header = dictionary.constFind(QLatin1String(kMediaFileDataExportKey));
    if (header != dictionary.constEnd() && header->toString().compare(QLatin1String(kMediaFileDataExportValue)) != 0)
        return;
    // Holds back the signals of the slider, the lyrics and the artwork while they are set. The
    // quiet flag is tested in the signal connections and not in the tracking methods, so the
    // direct calls at the end still take effect.
    Quiet quiet(this);
    for (const TextControlSpec& spec : kTextControls) {
        if (!spec.exportKey)
            continue;
        const QVariant value = dictionary.value(QLatin1String(spec.exportKey));
        if (spec.kind == kString) {
            const QString text = value.toString();
            // A missing key and an empty text look the same here and leave the field as it is, so
            // an import can replace a text but not empty it.
            if (!text.isEmpty())
                setText(spec.dataID, text);
        } else if (value.isValid() && value.toInt() != 0) {
            // A missing number or a 0 leaves the field alone: a track number of 7 is shown as "7",
            // a total of 0 changes nothing.
            setText(spec.dataID, value.toString());
        }
    }
    // For lyrics the presence of the key decides, not its text, so an empty entry does empty the
    // editor.
    const auto lyrics = dictionary.constFind(QStringLiteral("kMediaFileDataIDLyrics"));
    const bool importsLyrics = lyrics != dictionary.constEnd() && textViewLyrics_;
    if (importsLyrics)
        textViewLyrics_->setPlainText(lyrics->toString());
    // Unlike the texts, a missing key is not passed over: it reads as 0 and unchecks the box. The
    // podcast box and the slider below follow the same rule.
    if (checkBoxCompilation_)
        checkBoxCompilation_->setChecked(dictionary.value(QStringLiteral("kMediaFileDataIDCompilation")).toInt() != 0);
    if (checkBoxPodcast_)
        checkBoxPodcast_->setChecked(dictionary.value(QStringLiteral("kMediaFileDataIDPodcast")).toInt() != 0);
    // The number is taken as a slider position, not as a volume change in the file's range;
    // QSlider limits it to its own minimum and maximum.
    if (sliderRelativeVolume_)
        sliderRelativeVolume_->setValue(dictionary.value(QStringLiteral("kMediaFileDataIDVolume")).toInt());
    setImportedArtwork(dictionary.value(QStringLiteral("kMediaFileDataIDArtwork")).toByteArray());
    // What was imported counts as the user's change, so that a save writes what shows.
    if (importsLyrics)
        textDidChange(textViewLyrics_);
    // No single control sent this, so null is passed and all of them are compared with their
    // loaded state.
    miscControlChanged(nullptr);
    if (isATextFieldDirty()) {
        textFieldDirty_ = true;
        updateDocumentDirtyState();
    }
}

void QuickEditDocumentSubView::setImportedArtwork(const QByteArray& data)
{
    // What shows is what a save writes: readable artwork becomes the view's bytes and counts as a
    // change. Without readable artwork the cover stays as it is, so that an export made without
    // artwork does not remove it.
    if (!imageViewArtwork1_ || data.isEmpty())
        return;
    // Decoding proves that the bytes are an image and gives the picture to show; the bytes
    // themselves are kept unchanged for saving.
    const QImage image = QImage::fromData(data);
    if (image.isNull())
        return;
    imageViewArtwork1_->setImage(image);
    imageViewArtwork1_->setRepresentedRawImageData(data, QString());
    artwork1IsDirty_ = true;
    updateDocumentDirtyState();
}

// ---- artwork ----

void QuickEditDocumentSubView::findArtworkOnInternet(QObject*)
{
    // The search uses the artist and album as they show now, saved or not. The sheet gets the name
    // of the method below as text, which the compiler does not check, so the two have to be
    // renamed together.
    BeginArtworkSearchSheet(document_ ? document_->window() : window(), this, "artworkSelectionDidEndSelector",
                            text(kMediaFileDataIDArtist), text(kMediaFileDataIDAlbum));
}

// Takes an image file as the cover, both for the artwork search and for changePanelDidEnd. An
// empty path means that nothing was chosen.
void QuickEditDocumentSubView::artworkSelectionDidEndSelector(QObject*, const QString& imagePath)
{
    if (imagePath.isEmpty() || !imageViewArtwork1_)
        return;
    {
        // The block ends the quiet state before the change is reported, and an image that could
        // not be set returns without marking anything as changed.
        Quiet quiet(this);
        // A file whose read failed is told by the view, and changes nothing.
        if (!imageViewArtwork1_->setImageForFileAtPath(imagePath))
            return;
    }
    imageChangedAction(imageViewArtwork1_);
}

// Empties the view and marks the artwork as changed; the file keeps its cover until the next save.
void QuickEditDocumentSubView::deleteArtwork(QObject*)
{
    if (!imageViewArtwork1_)
        return;
    {
        Quiet quiet(this);
        imageViewArtwork1_->setImage(QImage());
    }
    imageChangedAction(imageViewArtwork1_);
}

void QuickEditDocumentSubView::changeImage(QObject*)
{
    const QStringList files = FileChooser::sharedChooser()->chooseFiles(document_ ? document_->window() : window(),
                                                                        QString(), QString(), QStringList(), false);
    // The chooser's list is turned into a return code, 0 when nothing was chosen and 1 otherwise.
    changePanelDidEnd(files, files.isEmpty() ? 0 : 1);
}

void QuickEditDocumentSubView::changePanelDidEnd(const QStringList& fileNames, int returnCode)
{
    if (!returnCode || fileNames.isEmpty())
        return;
    // The chosen file becomes the cover's bytes, as a dropped one does; a file that is no image
    // changes nothing, and one whose read failed is told and changes nothing.
    int readError = 0;
    // The file is tried before the view is touched. A null result has two causes, told apart by
    // readError, which has to start at 0: another value means the read failed and is explained to
    // the user, while 0 means the file was read but holds no usable image and gets a beep.
    if (MediaFileImageView::getJPEGImageDataFromImageFile(fileNames.first(), nullptr, &readError).isNull()) {
        if (readError != 0)
            MediaFileImageView::tellUnreadImageFile(document_ ? document_->window() : window(), fileNames.first(),
                                                    readError);
        else
            Beep();
        return;
    }
    artworkSelectionDidEndSelector(nullptr, fileNames.first());
}

// ---- tabs ----

bool QuickEditDocumentSubView::restoreTabSelection(QTabWidget* tabs, const char* key)
{
    // Tabs are remembered by the object name of their page and not by position, so the choice
    // survives a new order of tabs.
    const QString identifier = NSUserDefaultsExtensions::stringForKey(QLatin1String(key));
    // Having nothing to restore counts as success. False is left for a stored name that matches
    // none of these tabs.
    if (!tabs || identifier.isNull())
        return true;
    for (int index = 0; index < tabs->count(); ++index) {
        if (tabs->widget(index)->objectName() == identifier) {
            tabs->setCurrentIndex(index);
            return true;
        }
    }
    return false;
}

void QuickEditDocumentSubView::storeTabSelection(QTabWidget* tabs, const char* key)
{
    // Without tabs or a current page the earlier stored choice stays as it is.
    if (tabs && tabs->currentWidget())
        NSUserDefaultsExtensions::setObject(tabs->currentWidget()->objectName(), QLatin1String(key));
}

// ---- read-only tables ----

ObjectTableDataSource* QuickEditDocumentSubView::attachReadOnlyTable(QTableView* table, const QStringList& columns,
                                                                     const QStringList& titles,
                                                                     std::function<void(int)> clicked)
{
    // The panel is the model's parent and so deletes it; a table view does not take ownership of
    // the model it is given.
    auto* source = new ObjectTableDataSource(this);
    source->setColumnIdentifiers(columns);
    // Stops at the shorter of the two lists, so a column without a title is allowed.
    for (int column = 0; column < columns.size() && column < titles.size(); ++column)
        source->setColumnTitle(columns.at(column), titles.at(column));
    source->setReadOnly(true);
    // The model is set before the column width, because the header has no sections to size until
    // the model supplies them.
    table->setModel(source);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionsClickable(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setColumnWidth(0, 170);
    // The panel is the context of the connection, so the callback is dropped when the panel goes
    // and may refer to it.
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this, std::move(clicked));
    return source;
}

// Takes the logical index that sectionClicked sends, which stays right when the user has moved
// columns about. An index outside the identifiers is ignored, and the reload then shows the new
// order.
void QuickEditDocumentSubView::sortTableByClickedColumn(ObjectTableDataSource* source, int column)
{
    if (!source || column < 0 || column >= source->columnIdentifiers().size())
        return;
    source->sortDataByColumnIdentifier(source->columnIdentifiers().at(column));
    source->reload();
}

// ---- the four controls of the document ----

QComboBox* QuickEditDocumentSubView::popupButtonIDv1() const
{
    // Looked up at each call, so it also works before bindOutlets, which keeps the result for the
    // tracking. A panel without this pop-up gives null.
    return findChild<QComboBox*>(QStringLiteral("popupButtonIDv1"));
}

QComboBox* QuickEditDocumentSubView::popupButtonIDv2() const
{
    return findChild<QComboBox*>(QStringLiteral("popupButtonIDv2"));
}

QGroupBox* QuickEditDocumentSubView::groupBoxComments() const
{
    return findChild<QGroupBox*>(QStringLiteral("groupBoxComments"));
}

QGroupBox* QuickEditDocumentSubView::groupBoxDetails() const
{
    return findChild<QGroupBox*>(QStringLiteral("groupBoxDetails"));
}

// ---- registry ----

void QuickEditPanelRegistry::registerPanel(const QString& className, Factory factory)
{
    // Registering a name again replaces its factory, and an empty factory takes the name out, so
    // makePanel does not meet one it cannot call.
    if (factory)
        Factories().insert(className, std::move(factory));
    else
        Factories().remove(className);
}

// Runs the factory anew at each call, and an unknown class name gives null, which the caller has
// to expect.
QuickEditDocumentSubView* QuickEditPanelRegistry::makePanel(const QString& className)
{
    const auto it = Factories().constFind(className);
    return it == Factories().constEnd() ? nullptr : (*it)();
}

// Afterwards makePanel gives null for each name until it is registered again; panels already made
// are not touched.
void QuickEditPanelRegistry::removeAllPanels()
{
    Factories().clear();
}
