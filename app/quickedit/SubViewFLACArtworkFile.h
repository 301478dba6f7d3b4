// SubViewFLACArtworkFile: the Quick Edit panel of FLAC files with cover art: the shared fields and
// the cover, which it can change or remove.
#pragma once

#include "app/quickedit/QuickEditDocumentSubView.h"

#include <memory>

namespace Ui
{
class SubViewFLACArtworkFile;
}

class SubViewFLACArtworkFile : public QuickEditDocumentSubView
{
    Q_OBJECT

  public:
    explicit SubViewFLACArtworkFile(QWidget* parent = nullptr);
    ~SubViewFLACArtworkFile() override;
    QString className() const override { return QStringLiteral("SubViewFLACArtworkFile"); }

  private:
    std::unique_ptr<Ui::SubViewFLACArtworkFile> ui_;
};
