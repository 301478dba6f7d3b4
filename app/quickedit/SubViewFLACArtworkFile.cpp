/*
 * Builds the panel's widgets from its form and leaves everything else to the base class.
 */
#include "app/quickedit/SubViewFLACArtworkFile.h"

#include "ui_SubViewFLACArtworkFile.h"

SubViewFLACArtworkFile::SubViewFLACArtworkFile(QWidget* parent)
    : QuickEditDocumentSubView(parent), ui_(new Ui::SubViewFLACArtworkFile)
{
    ui_->setupUi(this);
    bindOutlets();
}

SubViewFLACArtworkFile::~SubViewFLACArtworkFile() = default;
