// The Data Changer's settings editor for the tool chain: the Data Changer window's tabbed form
// (fields and their change boxes, options, artwork, extended attributes) without its source,
// status, start, podcast and non-media controls, plus five sort fields. It fills the form from a
// preferences object and builds a new one from it; nothing is kept in the user defaults.
#pragma once

#include "app/toolwindows/DataChangerWindowController.h"
#include "app/toolwindows/ToolPreferencesEditorViewController.h"

#include <QVariantList>

#include <array>
#include <memory>

namespace Ui
{
class DataChangerPreferencesEditorViewController;
}

class DataChangerPreferencesEditorViewController : public ToolPreferencesEditorViewController
{
    Q_OBJECT

  public:
    // The sort fields, added after the form's rows.
    static const std::array<DataChangerFieldRow, 5> kSortRows;

    static std::shared_ptr<DataChangerPreferencesEditorViewController> make();
    ~DataChangerPreferencesEditorViewController() override;
    QString className() const override { return QStringLiteral("DataChangerPreferencesEditorViewController"); }

    // ---- the extended-attribute list ----
    void restoreMetaData(const QVariantList& elements);
    // The list's rows (nothing is stored).
    QVariantList saveMetaData();
    void metaDataRemoveButtonClicked();
    void metaDataAddButtonClicked();

    // ---- artwork, reset ----
    void artworkChoosePanelDidEnd(const QString& chosenPath);
    void addArtworkClicked();
    void resetSheetDidEnd(int returnCode);
    void resetControlsClicked();
    Q_INVOKABLE void artworkSelectionDidEndSelector(QObject* sheet, const QString& imagePath);
    void clearArtworkClicked();
    void findArtworkClicked();
    void enableAndDisableControlsAsConfigured() {}

    // ---- the editor ----
    std::shared_ptr<MediaFileToolPreferences> getMediaFileToolPreferencesObjectForUI() override;
    void loadMediaFileToolPreferencesIntoUI(const std::shared_ptr<MediaFileToolPreferences>& preferences) override;
    bool isToolSetupValid() override { return true; }
    QSize getFullViewMinimumSize() const override { return viewSize(); }
    // Width 0: the container cannot grow beyond the editor's own size.
    QSize getFullViewMaximumSize() const override { return QSize(0, 0); }
    bool allowResize() const override { return false; }
    QString toolName() const override { return QStringLiteral("MediaFileToolDataChanger"); }
    QString toolIconName() const override { return QStringLiteral("Icon_DataChanger"); }
    QString nibName() const override { return QStringLiteral("DataChangerPreferencesEditorViewController"); }

  protected:
    DataChangerPreferencesEditorViewController();
    QWidget* makeView() override;
    void awakeFromNib() override;

  private:
    std::unique_ptr<Ui::DataChangerPreferencesEditorViewController> _ui;
    DataChangerMetaDataList _metaData;
};
