// SubViewIFFFile: the Quick Edit panel of AIFF and WAVE files: the shared fields (the Broadcast
// Wave description, originator, reference, date, time and coding history among them), the
// relative-volume slider and a tab remembered apart from the MP3 panel's.
#pragma once

#include "app/quickedit/QuickEditDocumentSubView.h"

#include <memory>

namespace Ui
{
class SubViewIFFFile;
}

// User default: the object name of the tab page selected when the last IFF panel went away.
inline constexpr char kIFFInfoTabViewKey[] = "_iffInfoTabView";

class SubViewIFFFile : public QuickEditDocumentSubView
{
    Q_OBJECT

  public:
    explicit SubViewIFFFile(QWidget* parent = nullptr);
    ~SubViewIFFFile() override;
    QString className() const override { return QStringLiteral("SubViewIFFFile"); }

    void panelWillLoad() override;
    void panelWillUnload() override;
    bool loadFile(MediaFileWrapper* wrapper) override;

  private:
    std::unique_ptr<Ui::SubViewIFFFile> ui_;
};
