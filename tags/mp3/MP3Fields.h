// The fields of an MP3Tag: text frames, numbers kept in text frames, flags kept as the
// presence of a frame, the play counter, artist, comment and lyrics, and the
// dispatchers by data ID. Changes stay in memory until the tag is saved.
//
// A field lives in the first frame of its code; a setter replaces that frame's body or
// appends a new frame. A missing field gives kNotFoundErr and leaves the outputs alone.
// Every output may be NULL: a reader then only reports whether the field exists.
// Texts in and out are UTF-8; texts handed out are freed with free().
#pragma once

#include <cstdint>

#include "tags/mp3/MP3Tag.h"
#include "utility/plat/CoreFoundation.h"

// Text frames. length -1: up to the NUL.
OSStatus MP3SetString(MP3Tag* tag, OSType code, const char* text, int32_t length);
OSStatus MP3CopyString(const MP3Tag* tag, OSType code, char** outText);

// A text frame of any code; a new frame takes its IDs from the first four and three
// bytes of idText instead of the frame table.
OSStatus MP3SetStringWithFrameID(MP3Tag* tag, OSType code, const char* idText, const char* text, int32_t length);

// A decimal number in a text frame ("%d" written; leading digits read).
OSStatus MP3SetTextFrameNumber(MP3Tag* tag, OSType code, int32_t value);
OSStatus MP3GetTextFrameNumber(const MP3Tag* tag, OSType code, int32_t* outValue);

// Text frames through CoreFoundation strings: ISO Latin-1 when the string fits, else
// UTF-16 with a byte-order mark. -8739 when no string can be made.
OSStatus MP3SetTextFrameCFString(MP3Tag* tag, OSType code, CFStringRef string);
OSStatus MP3CopyTextFrameCFString(const MP3Tag* tag, OSType code, CFStringRef* outString);

// Year: written into TDRC and TYER (kRangeErr, nothing written, for a year below 0); read from TDRC,
// else TYER.
OSStatus MP3SetYear(MP3Tag* tag, int32_t year);
OSStatus MP3GetYear(const MP3Tag* tag, int32_t* outYear);

// Track and disk: "n" or "n/total". A negative argument keeps the current value.
OSStatus MP3SetTrackInfo(MP3Tag* tag, int32_t track, int32_t total);
OSStatus MP3GetTrackInfo(const MP3Tag* tag, int32_t* outTrack, int32_t* outTotal);
OSStatus MP3SetDiskInfo(MP3Tag* tag, int32_t number, int32_t total);
OSStatus MP3GetDiskInfo(const MP3Tag* tag, int32_t* outNumber, int32_t* outTotal);

// Tempo (TBPM).
OSStatus MP3SetBPM(MP3Tag* tag, int32_t bpm);
OSStatus MP3SetBPMFloat(MP3Tag* tag, double bpm);
OSStatus MP3GetBPM(const MP3Tag* tag, int32_t* outBPM);
OSStatus MP3GetBPMFloat(const MP3Tag* tag, double* outBPM);

// Flags kept as frames: compilation (TCMP "1"), podcast (PCST present).
OSStatus MP3SetCompilation(MP3Tag* tag, Boolean flag);
OSStatus MP3GetCompilation(const MP3Tag* tag, Boolean* outFlag);
OSStatus MP3SetPodcast(MP3Tag* tag, Boolean flag);
OSStatus MP3GetPodcast(const MP3Tag* tag, Boolean* outFlag);

// Play counter (PCNT, 4 bytes big-endian).
OSStatus MP3SetPlayCount(MP3Tag* tag, uint32_t count);
OSStatus MP3GetPlayCount(const MP3Tag* tag, uint32_t* outCount);

// TPE1 when it holds more than white space, else TPE2, else the blank TPE1.
OSStatus MP3CopyArtist(const MP3Tag* tag, char** outText);

// Comment and lyrics. Both use the first COMM/USLT frame whose description does not
// begin with "iTun" (players keep their own data in such frames). A NULL or empty
// comment removes that frame. Lyrics come out with the line endings of `mode`
// (1 CR, 2 CRLF, 3 LF).
OSStatus MP3SetComment(MP3Tag* tag, const char* text);
OSStatus MP3CopyComment(const MP3Tag* tag, char** outText);
OSStatus MP3SetLyrics(MP3Tag* tag, const char* text);
OSStatus MP3CopyLyrics(const MP3Tag* tag, int32_t mode, char** outText);

// Dispatch by data ID (MediaFileDataID numbers). For kMediaFileDataIDVolume, `outData`
// of MP3CopyDataByID is the address of the caller's MP3RelativeVolumeAdjustment record.
OSStatus MP3CopyStringByID(const MP3Tag* tag, uint32_t dataID, char** outText);
OSStatus MP3SetStringByID(MP3Tag* tag, uint32_t dataID, const char* text);
OSStatus MP3GetIntegerByID(const MP3Tag* tag, uint32_t dataID, int32_t* outValue);
OSStatus MP3SetIntegerByID(MP3Tag* tag, uint32_t dataID, int32_t value);
OSStatus MP3CopyDataByID(const MP3Tag* tag, uint32_t dataID, void** outData, uint32_t* outSize);
OSStatus MP3SetDataByID(MP3Tag* tag, uint32_t dataID, const void* data, uint32_t size);

namespace korvane::mp3
{

// The integer fields that also read and write as text, and the integer fields that are
// only read (audio properties and tag measures).
bool IsIntegerTextID(uint32_t dataID);
bool IsReadOnlyIntegerID(uint32_t dataID);
// The COMM or USLT frame the comment and lyrics accessors use, or NULL.
ID3Frame* FindUserTextFrame(const MP3Tag* tag, OSType code);
} // namespace korvane::mp3
