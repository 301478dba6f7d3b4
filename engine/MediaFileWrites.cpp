/*
 * Turns away updates of EXIF pictures and QuickTime movies before they reach the tag library.
 */
#include "engine/MediaFileWrites.h"

OSStatus MediaFileWriteRefusal(MediaFileRef ref)
{
    MediaFileType type = kMediaFileTypeUnsupported;
    // A null handle or an unreadable type counts as no refusal, so MediaFileUpdate gives its own
    // answer.
    if (!ref || MediaFileGetType(ref, &type) != noErr)
        return noErr;
    return type == kMediaFileTypeEXIF || type == kMediaFileTypeQuickTime ? OSStatus(kReadOnlyKindErr) : noErr;
}

OSStatus MediaFileUpdateWritten(MediaFileRef ref, MediaFileUpdateOptions options)
{
    if (const OSStatus refusal = MediaFileWriteRefusal(ref); refusal != noErr)
        return refusal;
    return MediaFileUpdate(ref, options);
}
