// SubViewOggVorbisFile: the Quick Edit panel of Ogg Vorbis files and of FLAC files without cover
// art (the document retitles its two boxes for FLAC); its data dump lists an Ogg Vorbis file's
// vendor string and comments as stored.
#pragma once

#include "app/quickedit/QuickEditDocumentSubView.h"

#include <memory>

namespace Ui
{
class SubViewOggVorbisFile;
}

class SubViewOggVorbisFile : public QuickEditDocumentSubView
{
    Q_OBJECT

  public:
    explicit SubViewOggVorbisFile(QWidget* parent = nullptr);
    ~SubViewOggVorbisFile() override;
    QString className() const override { return QStringLiteral("SubViewOggVorbisFile"); }
    // An Ogg Vorbis file with comments: the vendor string, then NAME=value lines in stored order;
    // otherwise the no-dump text.
    QString getStringRepresentationOfMediaFileData(MediaFileWrapper* wrapper) override;

  private:
    std::unique_ptr<Ui::SubViewOggVorbisFile> ui_;
};
