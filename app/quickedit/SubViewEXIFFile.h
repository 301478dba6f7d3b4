// SubViewEXIFFile: the Quick Edit panel of photos with EXIF data, read only: the picture itself and
// every EXIF entry as a row ("tag", "data") of a table that sorts by a click on a column header and
// copies its selected rows as "name: value" lines. An image without entries shows its width and
// height instead.
#pragma once

#include "app/quickedit/QuickEditDocumentSubView.h"
#include "utility/plat/Status.h"

#include <memory>

class AlternatingTableView;
class ObjectTableDataSource;

namespace Ui
{
class SubViewEXIFFile;
}

class SubViewEXIFFile : public QuickEditDocumentSubView
{
    Q_OBJECT

  public:
    explicit SubViewEXIFFile(QWidget* parent = nullptr);
    ~SubViewEXIFFile() override;
    QString className() const override { return QStringLiteral("SubViewEXIFFile"); }

    bool allowHeightChange() const override { return true; }
    bool OKToSaveFile() override { return false; }
    bool loadFile(MediaFileWrapper* wrapper) override;

    // Fills the table from the file's entries; the status of reading them.
    OSStatus EXIFDataDump(MediaFileRef file);
    // Appends the width and height rows of the picture at the path (UTF-8; nothing for NULL).
    void loadExtraQuickTimeDataForFileAtPath(const char* path);
    void tableViewDidClickTableColumn(int column);
    // The selected rows, in row order, as "tag: data" lines on the clipboard.
    void copy(QObject* sender);

    AlternatingTableView* tableViewEXIFData() const;
    ObjectTableDataSource* objectTableDataSourceEXIF() const { return objectTableDataSourceEXIF_; }

  private:
    std::unique_ptr<Ui::SubViewEXIFFile> ui_;
    ObjectTableDataSource* objectTableDataSourceEXIF_ = nullptr;
};
