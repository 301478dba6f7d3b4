/*
 * Builds the panel from its form and turns an Ogg Vorbis file's comments into the text of the data
 * dump.
 */
#include "app/quickedit/SubViewOggVorbisFile.h"

#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileWrapper.h"
#include "tags/ogg/OggVorbis.h"

#include "ui_SubViewOggVorbisFile.h"

#include <cstdlib>

SubViewOggVorbisFile::SubViewOggVorbisFile(QWidget* parent)
    : QuickEditDocumentSubView(parent), ui_(new Ui::SubViewOggVorbisFile)
{
    ui_->setupUi(this);
    bindOutlets();
}

SubViewOggVorbisFile::~SubViewOggVorbisFile() = default;

QString SubViewOggVorbisFile::getStringRepresentationOfMediaFileData(MediaFileWrapper* wrapper)
{
    QString answer = LocalizedString(kNoDataDumpForFileTypeKey);
    if (!wrapper || !wrapper->mediaFileRef() || wrapper->type() != kMediaFileTypeOgg)
        return answer;
    char* text = nullptr;
    const int count = OggVorbisGetAllCommentStrings(wrapper->mediaFileRef()->oggVorbis, &text);
    // A count of 0 keeps the no-dump text set at the start.
    if (count != 0 && text)
        answer = QString::fromUtf8(text);
    // The string was allocated for this method, and fromUtf8 has made its own copy by now.
    std::free(text);
    return answer;
}
