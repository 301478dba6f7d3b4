#include "app/browsers/MediaListPanels.h"

#include "desktop/GenreComboBox.h"
#include "desktop/ImageView.h"
#include "desktop/LocalizedStrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

const char kTagProperty[] = "tag";

struct InspectorField {
    MediaFileDataID dataID;
    const char* name;
    const char* labelKey;
};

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

QPushButton* MakeButton(QWidget* parent, const char* name, const char* titleKey)
{
    auto* button = new QPushButton(LocalizedString(titleKey), parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

MediaFileDataID InspectorControlTag(const QObject* control)
{
    return control ? control->property(kTagProperty).toUInt() : 0;
}

MediaListInspector::MediaListInspector(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("inspector_panel"));
    setWindowTitle(LocalizedString("kMediaListInspectorTitleKey"));
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout();
    imageView_ = new ImageView(this);
    imageView_->setObjectName(QStringLiteral("inspector_imageView"));
    imageView_->setProperty(kTagProperty, kMediaFileDataIDArtwork);
    imageView_->setFixedSize(150, 150);
    left->addWidget(imageView_);
    findArtwork_ = MakeButton(this, "inspector_findArtwork", "kMediaListFindArtworkKey");
    updateArtwork_ = MakeButton(this, "inspector_updateArtwork", "kMediaListUpdateArtworkKey");
    addArtwork_ = MakeButton(this, "inspector_addArtwork", "kMediaListAddArtworkKey");
    clearArtwork_ = MakeButton(this, "inspector_clearArtwork", "kMediaListClearArtworkKey");
    for (QPushButton* button : {findArtwork_, addArtwork_, clearArtwork_, updateArtwork_})
        left->addWidget(button);
    compilation_ = new QCheckBox(LocalizedString("kMediaListColumn_compilation"), this);
    compilation_->setObjectName(QStringLiteral("inspector_compilation"));
    compilation_->setProperty(kTagProperty, kMediaFileDataIDCompilation);
    left->addWidget(compilation_);
    left->addStretch(1);
    layout->addLayout(left);

    auto* form = new QFormLayout();
    for (const InspectorField& entry : kInspectorFields) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QLatin1String(entry.name));
        field->setProperty(kTagProperty, entry.dataID);
        field->setMinimumWidth(220);
        fields_ << field;
        form->addRow(LocalizedString(entry.labelKey), field);
        QObject::connect(field, &QLineEdit::editingFinished, this, [this, field] {
            if (editingEnded_)
                editingEnded_(field);
        });
    }
    genre_ = new GenreComboBox(this);
    genre_->setObjectName(QStringLiteral("inspector_genre"));
    genre_->setEditable(true);
    genre_->setProperty(kTagProperty, kMediaFileDataIDGenre);
    if (QLineEdit* edit = genre_->lineEdit()) {
        edit->setProperty(kTagProperty, kMediaFileDataIDGenre);
        QObject::connect(edit, &QLineEdit::editingFinished, this, [this] {
            if (editingEnded_)
                editingEnded_(genre_);
        });
    }
    form->insertRow(8, LocalizedString("kMediaListColumn_genre"), genre_);
    QObject::connect(compilation_, &QCheckBox::clicked, this, [this] {
        if (editingEnded_)
            editingEnded_(compilation_);
    });
    layout->addLayout(form, 1);
}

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
    setObjectName(QStringLiteral("quickChangePanel"));
    setWindowTitle(LocalizedString("kMediaListQuickChangeTitleKey"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QGridLayout(this);
    popUp_ = new QComboBox(this);
    popUp_->setObjectName(QStringLiteral("quickChangePanel_PopUp"));
    for (const QuickChangeItem& item : QuickChangeItems())
        popUp_->addItem(LocalizedString(item.titleKey), item.tag);
    textField_ = new QLineEdit(this);
    textField_->setObjectName(QStringLiteral("quickChangePanel_TextField"));
    textField_->setMinimumWidth(260);
    layout->addWidget(new QLabel(LocalizedString("kMediaListQuickChangeFieldKey"), this), 0, 0);
    layout->addWidget(popUp_, 0, 1);
    layout->addWidget(new QLabel(LocalizedString("kMediaListQuickChangeValueKey"), this), 1, 0);
    layout->addWidget(textField_, 1, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(LocalizedString("kCancelKey"), this);
    change_ = new QPushButton(LocalizedString("kMediaListChangeFilesKey"), this);
    change_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(change_);
    layout->addLayout(buttons, 2, 0, 1, 2);
}

int MediaListQuickChangeSheet::selectedTag() const { return popUp_->currentData().toInt(); }
