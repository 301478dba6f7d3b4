/*
 * Builds the inspector and the quick-change sheet from their forms, sets their localized texts and
 * ties their controls to tag data. The inspector marks its controls with a data ID in a dynamic
 * property, so one callback can serve them all and find out with InspectorControlTag() what was
 * edited. The sheet stores a number with each pop-up entry, which QuickChangeColumnForTag() turns
 * into a column name. Neither panel reads or writes a file; the edited control or the chosen tag
 * is all they report.
 */
#include "app/browsers/MediaListPanels.h"

#include "desktop/GenreComboBox.h"
#include "desktop/ImageView.h"
#include "desktop/LocalizedStrings.h"

#include "ui_MediaListWindowControllerInspector.h"
#include "ui_MediaListWindowControllerQuickChange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{

const char kTagProperty[] = "tag";

struct InspectorField {
    MediaFileDataID dataID;
    const char* name;
    const char* labelKey;
};

// Each name must be the object name of a QLineEdit in the form, because the constructor looks the
// field up by it and uses the result directly. The order here is also the order of fields().
constexpr InspectorField kInspectorFields[] = {
    {kMediaFileDataIDArtist, "inspector_artist", "kMediaListColumn_artist"},
    {kMediaFileDataIDAlbum, "inspector_album", "kMediaListColumn_album"},
    {kMediaFileDataIDTitle, "inspector_title", "kMediaListColumn_title"},
    {kMediaFileDataIDComposer, "inspector_composer", "kMediaListColumn_composer"},
    {kMediaFileDataIDGrouping, "inspector_grouping", "kMediaListColumn_grouping"},
    {kMediaFileDataIDEncodedBy, "inspector_encoder", "kMediaListInspectorEncoderKey"},
    {kMediaFileDataIDBPM, "inspector_BPM", "kMediaListColumn_bpm"},
    {kMediaFileDataIDComment, "inspector_comment", "kMediaListColumn_comment"},
    {kMediaFileDataIDTVSeason, "inspector_season", "kMediaListColumn_season"},
    {kMediaFileDataIDTrackNumber, "inspector_track", "kMediaListColumn_track"},
    {kMediaFileDataIDTotalTracks, "inspector_totalTracks", "kMediaListColumn_total_tracks"},
    {kMediaFileDataIDDiskNumber, "inspector_diskNumber", "kMediaListInspectorDiskKey"},
    {kMediaFileDataIDTotalDisks, "inspector_totalDisks", "kMediaListInspectorDisksKey"},
    {kMediaFileDataIDYear, "inspector_year", "kMediaListColumn_year"},
};

} // namespace

MediaFileDataID InspectorControlTag(const QObject* control)
{
    // A control without the property gives an invalid variant, which converts to 0, the same
    // answer as for a null control.
    return control ? control->property(kTagProperty).toUInt() : 0;
}

MediaListInspector::MediaListInspector(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    Ui::MediaListWindowControllerInspector form;
    form.setupUi(this);
    setWindowTitle(LocalizedString("kMediaListInspectorTitleKey"));

    imageView_ = form.inspector_imageView;
    imageView_->setProperty(kTagProperty, kMediaFileDataIDArtwork);
    // Pairs each member with the button the form made. The member is held by reference, so the
    // loop below fills the member itself and not a copy.
    const struct {
        QPushButton*& button;
        QPushButton* made;
        const char* titleKey;
    } buttons[] = {
        {findArtwork_, form.inspector_findArtwork, "kMediaListFindArtworkKey"},
        {updateArtwork_, form.inspector_updateArtwork, "kMediaListUpdateArtworkKey"},
        {addArtwork_, form.inspector_addArtwork, "kMediaListAddArtworkKey"},
        {clearArtwork_, form.inspector_clearArtwork, "kMediaListClearArtworkKey"},
    };
    for (const auto& entry : buttons) {
        entry.button = entry.made;
        entry.button->setText(LocalizedString(entry.titleKey));
    }
    compilation_ = form.inspector_compilation;
    compilation_->setText(LocalizedString("kMediaListColumn_compilation"));
    compilation_->setProperty(kTagProperty, kMediaFileDataIDCompilation);

    for (const InspectorField& entry : kInspectorFields) {
        auto* field = findChild<QLineEdit*>(QLatin1String(entry.name));
        field->setProperty(kTagProperty, entry.dataID);
        if (auto* label = qobject_cast<QLabel*>(form.fieldsLayout->labelForField(field)))
            label->setText(LocalizedString(entry.labelKey));
        fields_ << field;
        // Sent on Return or when the field loses focus, not for text set by code, so loading a
        // file's values does not call the handler. The handler is looked up at that moment, so it
        // may be set after construction.
        QObject::connect(field, &QLineEdit::editingFinished, this, [this, field] {
            if (editingEnded_)
                editingEnded_(field);
        });
    }
    genre_ = form.inspector_genre;
    form.inspector_genreLabel->setText(LocalizedString("kMediaListColumn_genre"));
    genre_->setProperty(kTagProperty, kMediaFileDataIDGenre);
    // Only an editable combo box has a line edit. It carries the same data ID as the box, so
    // either object answers InspectorControlTag() alike, but the handler is given the box.
    if (QLineEdit* edit = genre_->lineEdit()) {
        edit->setProperty(kTagProperty, kMediaFileDataIDGenre);
        QObject::connect(edit, &QLineEdit::editingFinished, this, [this] {
            if (editingEnded_)
                editingEnded_(genre_);
        });
    }
    // clicked comes from the user's action and not from setChecked(), so showing another file's
    // state does not count as an edit.
    QObject::connect(compilation_, &QCheckBox::clicked, this, [this] {
        if (editingEnded_)
            editingEnded_(compilation_);
    });
}

// Searches the plain text fields only. The genre box, the check box and the image view carry tags
// too but are not in fields_, so their data IDs give null.
QLineEdit* MediaListInspector::field(MediaFileDataID dataID) const
{
    for (QLineEdit* field : fields_) {
        if (InspectorControlTag(field) == dataID)
            return field;
    }
    return nullptr;
}

const QList<QuickChangeItem>& QuickChangeItems()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The column names are row keys that MediaListColumnDataID() knows too, which lets a chosen
    // item lead to the data ID to write.
    static const QList<QuickChangeItem> items = {
        {10001, "artist", "kMediaListColumn_artist"},         {10002, "album", "kMediaListColumn_album"},
        {10003, "bpm", "kMediaListColumn_bpm"},               {10004, "comment", "kMediaListColumn_comment"},
        {10005, "composer", "kMediaListColumn_composer"},     {10006, "genre", "kMediaListColumn_genre"},
        {10007, "title", "kMediaListColumn_title"},           {10008, "track", "kMediaListColumn_track"},
        {10009, "total_tracks", "kMediaListColumn_total_tracks"}, {10010, "year", "kMediaListColumn_year"},
        {10011, "season", "kMediaListColumn_season"},         {10012, "grouping", "kMediaListColumn_grouping"},
    };
    return items;
}

// 10008 gives "track"; 0 or 10013 gives an empty string.
QString QuickChangeColumnForTag(int tag)
{
    for (const QuickChangeItem& item : QuickChangeItems()) {
        if (item.tag == tag)
            return QLatin1String(item.column);
    }
    return {};
}

MediaListQuickChangeSheet::MediaListQuickChangeSheet(QWidget* parent) : QDialog(parent)
{
    Ui::MediaListWindowControllerQuickChange form;
    form.setupUi(this);
    setWindowTitle(LocalizedString("kMediaListQuickChangeTitleKey"));
    popUp_ = form.quickChangePanel_PopUp;
    // The tag travels as the entry's user data, so selectedTag() depends neither on the entry's
    // position nor on its translated title.
    for (const QuickChangeItem& item : QuickChangeItems())
        popUp_->addItem(LocalizedString(item.titleKey), item.tag);
    textField_ = form.quickChangePanel_TextField;
    form.quickChangePanel_PopUpLabel->setText(LocalizedString("kMediaListQuickChangeFieldKey"));
    form.quickChangePanel_TextFieldLabel->setText(LocalizedString("kMediaListQuickChangeValueKey"));
    cancel_ = form.quickChangePanel_cancelButton;
    cancel_->setText(LocalizedString("kCancelKey"));
    change_ = form.quickChangePanel_changeButton;
    change_->setText(LocalizedString("kMediaListChangeFilesKey"));
}

// With no current entry the data is invalid and the result is 0, for which
// QuickChangeColumnForTag() gives an empty column.
int MediaListQuickChangeSheet::selectedTag() const { return popUp_->currentData().toInt(); }
