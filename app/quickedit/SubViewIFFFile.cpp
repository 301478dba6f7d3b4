/*
 * Adds the relative volume to what the base class loads, and keeps the selected tab from one panel
 * to the next.
 */
#include "app/quickedit/SubViewIFFFile.h"

#include "engine/MediaFileWrapper.h"

#include "ui_SubViewIFFFile.h"

SubViewIFFFile::SubViewIFFFile(QWidget* parent) : QuickEditDocumentSubView(parent), ui_(new Ui::SubViewIFFFile)
{
    ui_->setupUi(this);
    bindOutlets();
}

SubViewIFFFile::~SubViewIFFFile() = default;

void SubViewIFFFile::panelWillLoad()
{
    // The tab view bears the same name as the MP3 panel's, so only the key separates the two
    // stored tabs.
    restoreTabSelection(ui_->mp3InfoTabView, kIFFInfoTabViewKey);
}

void SubViewIFFFile::panelWillUnload()
{
    storeTabSelection(ui_->mp3InfoTabView, kIFFInfoTabViewKey);
}

bool SubViewIFFFile::loadFile(MediaFileWrapper* wrapper)
{
    if (!QuickEditDocumentSubView::loadFile(wrapper))
        return false;
    loadRelativeVolume(wrapper->mediaFileRef());
    return true;
}
