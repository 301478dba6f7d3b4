// SubViewMP3File: the Quick Edit panel of MP3 files. Beside the shared fields it offers the choice
// of the ID3v1 and ID3v2 versions to write (filled from the tags the file has), the frame count and
// MPEG kind, the relative-volume slider, a question before a save whose tag versions cannot hold
// what the panel shows, the ID3 dump of the data-dump drawer and a remembered tab.
#pragma once

#include "app/quickedit/QuickEditDocumentSubView.h"

#include <memory>

namespace Ui
{
class SubViewMP3File;
}

// User default: the object name of the tab page selected when the last MP3 panel went away.
inline constexpr char kMP3InfoTabViewKey[] = "_mp3InfoTabView";

class SubViewMP3File : public QuickEditDocumentSubView
{
    Q_OBJECT

  public:
    explicit SubViewMP3File(QWidget* parent = nullptr);
    ~SubViewMP3File() override;
    QString className() const override { return QStringLiteral("SubViewMP3File"); }

    void panelWillLoad() override;
    void panelWillUnload() override;
    QString getStringRepresentationOfMediaFileData(MediaFileWrapper* wrapper) override;
    bool loadFile(MediaFileWrapper* wrapper) override;
    // Asks (Continue 1, Change Setup 0) when no tag kind is chosen, or only ID3v1 while lyrics,
    // artwork or a track number it cannot hold are shown.
    bool OKToSaveFile() override;

  private:
    std::unique_ptr<Ui::SubViewMP3File> ui_;
};
