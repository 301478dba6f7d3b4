/*
 * Fills the media-kind popup, carries two tab choices from one panel to the next and keeps the
 * split view's divider within limits. The limits take effect as minimum widths of the two panes,
 * set in the constructor and again after each resize. Loading is left to the base class.
 */
#include "app/quickedit/SubViewMP4File.h"

#include "app/quickedit/DataDump.h"
#include "engine/MediaFileWrapper.h"

#include "ui_SubViewMP4File.h"

#include <QSplitter>

#include <algorithm>

namespace
{
constexpr double kDividerMinimum = 125.0;
constexpr double kDividerRightMargin = 150.0;

// The media kinds an MP4 file names, by their stored value.
const struct {
    const char* name;
    int kind;
} kMediaKinds[] = {
    {"Normal", 0}, {"Music", 1},    {"Audiobook", 2}, {"Music Video", 6},
    {"Movie", 9},  {"TV Show", 10}, {"Booklet", 11},  {"Ringtone", 14},
};
} // namespace

SubViewMP4File::SubViewMP4File(QWidget* parent) : QuickEditDocumentSubView(parent), ui_(new Ui::SubViewMP4File)
{
    ui_->setupUi(this);
    // The stored value goes in as item data because it differs from the popup's position: "TV
    // Show" is at index 5 but holds 10.
    for (const auto& kind : kMediaKinds)
        ui_->popUpButtonVideoKind->addItem(QString::fromLatin1(kind.name), kind.kind);
    bindOutlets();
    applyDividerLimits();
}

SubViewMP4File::~SubViewMP4File() = default;

QSplitter* SubViewMP4File::splitView() const
{
    return ui_->splitView;
}

void SubViewMP4File::panelWillLoad()
{
    if (restoreTabSelection(ui_->tabViewArtworkLyrics, kTabViewArtworkLyricsKey))
        restoreTabSelection(ui_->tabViewMP4Information, kTabViewMP4InformationKey);
}

void SubViewMP4File::panelWillUnload()
{
    storeTabSelection(ui_->tabViewArtworkLyrics, kTabViewArtworkLyricsKey);
    storeTabSelection(ui_->tabViewMP4Information, kTabViewMP4InformationKey);
}

QString SubViewMP4File::getStringRepresentationOfMediaFileData(MediaFileWrapper* wrapper)
{
    if (!wrapper || !wrapper->mediaFileRef() || wrapper->type() != kMediaFileTypeMP4)
        return {};
    return DumpMP4AtomsToString(wrapper->mediaFileRef()->mp4);
}

double SubViewMP4File::splitViewConstrainMinCoordinate(double, int) const
{
    return kDividerMinimum;
}

double SubViewMP4File::splitViewConstrainMaxCoordinate(double, int) const
{
    // Depends on the current width: a panel 600 wide gives 450.
    return width() - kDividerRightMargin;
}

void SubViewMP4File::resizeEvent(QResizeEvent* event)
{
    QuickEditDocumentSubView::resizeEvent(event);
    applyDividerLimits();
}

void SubViewMP4File::applyDividerLimits()
{
    // The split view fills the panel, so that its divider positions are the panel's coordinates:
    // the left pane is at least as wide as the minimum, the right one keeps the right margin.
    QSplitter* split = ui_->splitView;
    // Both panes are used below, and a splitter with fewer than two has no widget at index 1.
    if (split->count() < 2)
        return;
    split->widget(0)->setMinimumWidth(static_cast<int>(splitViewConstrainMinCoordinate(0, 0)));
    // The handle lies to the right of the divider position, so its width comes off the margin: 600
    // wide with a handle of 5 leaves 600 - 450 - 5 = 145 for the right pane. A handle wider than
    // the margin gives 0.
    const int rightMinimum = width() - static_cast<int>(splitViewConstrainMaxCoordinate(0, 0)) - split->handleWidth();
    split->widget(1)->setMinimumWidth(std::max(0, rightMinimum));
}
