// Structured ID3 frames: involved-people lists (IPLS and TIPL, kept together),
// attached pictures (APIC, ID3v2.3 or ID3v2.2 body layout) and the relative volume
// adjustment (RVAD).
#pragma once

#include <cstdint>

#include "tags/mp3/MP3Tag.h"

// One entry of an involved-people list; texts are UTF-8 and owned by the entry.
struct MP3InvolvedPerson {
    MP3InvolvedPerson* next;
    char* involvement;
    char* involvee;
};

// Relative volume per channel group, values on a scale of 0 to 65535 (changes negative
// for a decrement). 13 32-bit words.
struct MP3RelativeVolumeAdjustment {
    uint32_t selectorBits; // 1 front pair, 2 rear pair, 4 centre, 8 bass
    int32_t rightFrontVolumeChange;
    int32_t leftFrontVolumeChange;
    uint32_t rightFrontPeekVolume;
    uint32_t leftFrontPeekVolume;
    int32_t rightRearVolumeChange;
    int32_t leftRearVolumeChange;
    uint32_t rightRearPeekVolume;
    uint32_t leftRearPeekVolume;
    int32_t centerVolumeChange;
    uint32_t centerPeekVolume;
    int32_t bassVolumeChange;
    uint32_t bassPeekVolume;
};
static_assert(sizeof(MP3RelativeVolumeAdjustment) == 52);

// Picture types.
enum : uint32_t {
    kMP3PictureTypeFrontCover = 3,
    kMP3PictureTypeBackCover = 4,
    kMP3PictureTypeArtistLogo = 19,
    kMP3PictureAnyTypeFallback = 0x80000000u, // or'ed in: the first picture when the type is absent
};

// Appends the pairs of the first frame of `code` to *inOutList (pairs equal, ignoring
// case, to an entry already there are dropped). On failure the list stays as it was.
OSStatus MP3CopyInvolvedPeopleFrame(const MP3Tag* tag, OSType code, MP3InvolvedPerson** inOutList);
// The pairs of IPLS and then TIPL in one new list.
OSStatus MP3CopyInvolvedPeople(const MP3Tag* tag, MP3InvolvedPerson** outList);
// The list as text: "involvement=involvee" (or the involvee alone) joined by the line
// ending of mode (1 CR, 2 CRLF, 3 LF).
OSStatus MP3CopyInvolvedPeopleText(const MP3Tag* tag, int32_t mode, char** outText);
// Sets IPLS and TIPL to the list (both removed when every text is empty).
OSStatus MP3SetInvolvedPeople(MP3Tag* tag, const MP3InvolvedPerson* list);
// Parses lines of "involvement=involvee" and sets them.
OSStatus MP3SetInvolvedPeopleText(MP3Tag* tag, const char* text);
void MP3ReleaseInvolvedPeopleList(MP3InvolvedPerson* list);

// The picture of wantedType (kMP3PictureAnyTypeFallback or'ed in: else the first one).
// outMIME (UTF-8, none for the ID3v2.2 layout) and outData are freed with free().
OSStatus MP3CopyPicture(const MP3Tag* tag, uint32_t wantedType, char** outMIME, uint32_t* outType, void** outData,
                        uint32_t* outSize);
// Replaces the picture of that type, or adds one; no data removes the first picture.
OSStatus MP3SetPicture(MP3Tag* tag, uint32_t pictureType, const char* mimeType, const void* data, uint32_t size);

OSStatus MP3GetRelativeVolumeAdjustment(const MP3Tag* tag, MP3RelativeVolumeAdjustment* outRecord);
OSStatus MP3SetRelativeVolumeAdjustment(MP3Tag* tag, const MP3RelativeVolumeAdjustment* record);

namespace korvane::mp3
{

// APIC bodies between the ID3v2.3 layout (MIME type) and the ID3v2.2 layout (3-character
// image format). *outBody is freed with free().
OSStatus PictureBodyToV22(const uint8_t* body, uint32_t size, uint8_t** outBody, uint32_t* outSize);
OSStatus PictureBodyToV23(const uint8_t* body, uint32_t size, uint8_t** outBody, uint32_t* outSize);

} // namespace korvane::mp3
