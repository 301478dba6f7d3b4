// SubViewQuickTimeFile: the Quick Edit panel of QuickTime movies, read only: the movie plays in a
// movie view (the volume chosen for the movie before carries over), and a table lists the movie's
// user-data items ("attribute", "data"), then its width, height and duration.
#pragma once

#include "app/quickedit/QuickEditDocumentSubView.h"
#include "utility/plat/Status.h"

#include <memory>

class AlternatingTableView;
class MovieView;
class ObjectTableDataSource;

namespace Ui
{
class SubViewQuickTimeFile;
}

class SubViewQuickTimeFile : public QuickEditDocumentSubView
{
    Q_OBJECT

  public:
    explicit SubViewQuickTimeFile(QWidget* parent = nullptr);
    ~SubViewQuickTimeFile() override;
    QString className() const override { return QStringLiteral("SubViewQuickTimeFile"); }

    bool allowHeightChange() const override { return true; }
    bool OKToSaveFile() override { return false; }
    bool loadFile(MediaFileWrapper* wrapper) override;

    // Fills the table: the user-data items, then the extra rows; kNotFoundErr without a user-data
    // record, else the status of listing the items.
    OSStatus loadAttributeTableForMediaFile(MediaFileRef file);
    // Appends width and height (the first track's, rounded) and duration (hours, minutes,
    // seconds; "-" for a movie without a time scale) read from the movie's atoms.
    void loadExtraQuickTimeDataForFileAtPath(const char* path);
    void tableViewDidClickTableColumn(int column);

    MovieView* movieView() const;
    AlternatingTableView* tableViewAttributeData() const;
    ObjectTableDataSource* objectTableDataSourceAttribute() const { return objectTableDataSourceAttribute_; }

  private:
    void appendRow(const QString& attribute, const QString& data);

    std::unique_ptr<Ui::SubViewQuickTimeFile> ui_;
    ObjectTableDataSource* objectTableDataSourceAttribute_ = nullptr;
};
