// SubViewMP4File: the Quick Edit panel of MP4 files: the shared fields, two tab views (artwork and
// lyrics; MP4 information) whose tabs are remembered, a split view whose divider stays 125 points
// from the left edge and 150 from the right, a window that may grow in height, and the atom dump
// of the data-dump drawer.
#pragma once

#include "app/quickedit/QuickEditDocumentSubView.h"

#include <memory>

class QSplitter;

namespace Ui
{
class SubViewMP4File;
}

// User defaults: the object names of the tab pages selected when the last MP4 panel went away.
inline constexpr char kTabViewArtworkLyricsKey[] = "_tabViewArtworkLyrics";
inline constexpr char kTabViewMP4InformationKey[] = "_tabViewMP4Information";

class SubViewMP4File : public QuickEditDocumentSubView
{
    Q_OBJECT

  public:
    explicit SubViewMP4File(QWidget* parent = nullptr);
    ~SubViewMP4File() override;
    QString className() const override { return QStringLiteral("SubViewMP4File"); }

    // The restore stops at the first stored tab that no longer exists.
    void panelWillLoad() override;
    void panelWillUnload() override;
    bool allowHeightChange() const override { return true; }
    QString getStringRepresentationOfMediaFileData(MediaFileWrapper* wrapper) override;

    // The divider limits, whatever the proposal and the divider.
    double splitViewConstrainMinCoordinate(double proposed, int dividerIndex) const;
    double splitViewConstrainMaxCoordinate(double proposed, int dividerIndex) const;
    QSplitter* splitView() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void applyDividerLimits();

    std::unique_ptr<Ui::SubViewMP4File> ui_;
};
