/*
 * Turns an MP3 file's tag versions into two popup choices, and those choices back into update
 * options before a save. A load fills the shared fields first, then the frame count, the kind, the
 * volume and the popups, and calls getCurrentControlValues once they are all set. The check before
 * a save reads the controls as they stand, not the file, so it takes unsaved edits into account.
 */
#include "app/quickedit/SubViewMP3File.h"

#include "app/common/MediaFileImageView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/quickedit/DataDump.h"
#include "desktop/ControlValues.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/Prompter.h"
#include "engine/MediaFileWrapper.h"
#include "tags/mp3/MP3Tag.h"

#include "ui_SubViewMP3File.h"

#include <cstdlib>

SubViewMP3File::SubViewMP3File(QWidget* parent) : QuickEditDocumentSubView(parent), ui_(new Ui::SubViewMP3File)
{
    ui_->setupUi(this);
    bindOutlets();
}

SubViewMP3File::~SubViewMP3File() = default;

void SubViewMP3File::panelWillLoad()
{
    restoreTabSelection(ui_->mp3InfoTabView, kMP3InfoTabViewKey);
}

void SubViewMP3File::panelWillUnload()
{
    storeTabSelection(ui_->mp3InfoTabView, kMP3InfoTabViewKey);
}

QString SubViewMP3File::getStringRepresentationOfMediaFileData(MediaFileWrapper* wrapper)
{
    // The mp3 member is read only after the type check; any other file gives an empty string.
    if (!wrapper || !wrapper->mediaFileRef() || wrapper->type() != kMediaFileTypeMP3)
        return {};
    return DumpMP3TagToString(wrapper->mediaFileRef()->mp3);
}

bool SubViewMP3File::loadFile(MediaFileWrapper* wrapper)
{
    if (!QuickEditDocumentSubView::loadFile(wrapper))
        return false;
    MediaFileRef file = wrapper->mediaFileRef();
    int32_t frames = 0;
    if (MediaFileGetInteger(file, kMediaFileDataIDTagFrameCount, &frames) == noErr)
        SetControlIntValue(ui_->textFieldTagInfoFrames, frames);
    char* kind = nullptr;
    if (MediaFileCopyKindString(file, &kind, nullptr) == noErr && kind)
        ui_->textFieldTagInfoKind->setText(QString::fromUtf8(kind));
    else
        ui_->textFieldTagInfoKind->setText(QStringLiteral("-"));
    // The kind is an allocated copy that this method has to release; free accepts null, so a
    // failed call needs no test.
    std::free(kind);
    loadRelativeVolume(file);

    const MP3Tag* tag = file && wrapper->type() == kMediaFileTypeMP3 ? file->mp3 : nullptr;
    uint32_t major = 0, minor = 0;
    int v1Index = 0;
    // Index 0 means no ID3v1 tag, and stays for a failed query or a minor version above 1.
    // Otherwise the index is the minor version plus one: 1.0 gives 1 and 1.1 gives 2.
    if (tag && MP3GetTagVersion(tag, 0, &major, &minor) == noErr && minor <= 1)
        v1Index = static_cast<int>(minor) + 1;
    ui_->popupButtonIDv1->setCurrentIndex(v1Index);
    // Index 0 stays for a missing tag or a major version other than 2, 3 or 4; a 2.3 tag gives 2.
    int v2Index = 0;
    if (tag && MP3GetTagVersion(tag, 1, &major, &minor) == noErr) {
        // Every revision of a version selects the version: a tag read is a tag written back.
        if (major == 2)
            v2Index = 1;
        else if (major == 3)
            v2Index = 2;
        else if (major == 4)
            v2Index = 3;
    }
    ui_->popupButtonIDv2->setCurrentIndex(v2Index);
    getCurrentControlValues();
    return true;
}

bool SubViewMP3File::OKToSaveFile()
{
    const uint32_t options =
        GetMediaFileUpdateOptions(ui_->popupButtonIDv1, ui_->popupButtonIDv2, kMediaFileUpdateRemoveUnwritten);
    // Only the result 1 lets the save go on; any other answer makes OKToSaveFile return false.
    const auto ask = [](const char* title, const char* text) {
        return Prompter::sharedPrompter()->runAlert(nullptr, LocalizedString(title), LocalizedString(text),
                                                    LocalizedString("kContinueKey"), LocalizedString("kChangeSetupKey"),
                                                    QString()) == 1;
    };
    constexpr uint32_t kID3v2 = kMediaFileUpdateID3v22 | kMediaFileUpdateID3v23 | kMediaFileUpdateID3v24;
    constexpr uint32_t kID3v1 = kMediaFileUpdateID3v1 | kMediaFileUpdateID3v11;
    if (!(options & (kID3v1 | kID3v2)))
        return ask("kMsgTitleNoTagsSpecifiedKey", "kMsgExplanationNoTagsSpecifiedKey");
    if (options & kID3v2)
        return true;
    // Only ID3v1 is chosen from here on, and it has no field for lyrics or pictures. The answer to
    // this question is final: the track check below is then not made.
    if (!ui_->textViewLyrics->toPlainText().isEmpty() || ui_->imageViewArtwork1->hasImage())
        return ask("kMsgTitleLyricsNotSupportedKey", "kMsgExplanationLyricsNotSupportedKey");
    const int track = StringIntValue(ui_->textFieldTrackNumber->text());
    const int total = StringIntValue(ui_->textFieldTotalTracks->text());
    // ID3v1.1 holds a track number but no total, and plain ID3v1 holds neither. Track 3 without a
    // total passes for 1.1 and asks for 1.0; track 3 of 12 asks for both.
    const bool trackFits = (options & kMediaFileUpdateID3v11) ? total <= 0 : track <= 0 && total <= 0;
    return trackFits || ask("kMsgTitleTrackNotSupportedKey", "kMsgExplanationTrackNotSupportedKey");
}
