// The first MPEG audio frame behind an ID3v2 tag: its header facts and Xing header.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tags/mp3/MP3Input.h"
#include "tags/mp3/MP3Tag.h"

// Bit rates (kbit/s) by bit-rate index 0 to 15 and sampling rates (Hz) by index 0 to 3;
// index 0 and 15 (and sampling index 3) are 0.
extern const uint32_t kMPEG1Layer1BitRateTable[16];
extern const uint32_t kMPEG1Layer2BitRateTable[16];
extern const uint32_t kMPEG1Layer3BitRateTable[16];
extern const uint32_t kMPEG2Layer1BitRateTable[16];
extern const uint32_t kMPEG2Layer2And3BitRateTable[16];
extern const uint32_t kMPEG1SamplingRateTable[4];
extern const uint32_t kMPEG2SamplingRateTable[4];
extern const uint32_t kMPEG2Pt5SamplingRateTable[4];

// Each gives its field of the first frame, or kNotFoundErr when none was found.
OSStatus MP3GetBitRate(const MP3Tag* tag, uint32_t* outValue);
OSStatus MP3GetChannelMode(const MP3Tag* tag, uint32_t* outValue);
OSStatus MP3GetSamplingRate(const MP3Tag* tag, uint32_t* outValue);
OSStatus MP3GetAudioVersion(const MP3Tag* tag, uint32_t* outValue);
OSStatus MP3GetLayerDescription(const MP3Tag* tag, uint32_t* outValue);
OSStatus MP3GetModeExtension(const MP3Tag* tag, uint32_t* outValue);
OSStatus MP3GetEmphasis(const MP3Tag* tag, uint32_t* outValue);
OSStatus MP3IsCopyrighted(const MP3Tag* tag, uint8_t* outFlag);
OSStatus MP3IsOriginal(const MP3Tag* tag, uint8_t* outFlag);

// Play time in whole seconds: from the frame count of a Xing, "Info" or VBRI header frame when
// the stream has one, else audio size / (bit rate * 125); 0 when the bit rate is 0.
OSStatus MP3GetMusicPlayTime(const MP3Tag* tag, uint32_t* outSeconds);

// A new record (freed with MP3FreeTag) holding only the MPEG facts of an open file: those of the
// first audio frame behind the ID3v2 tag, where the tag's reader says the audio begins.
OSStatus MP3GetMPEGInfoFromANSIFile(FILE* file, uint32_t options, MP3Tag** outTag);

namespace korvane::mp3
{

// True when the four bytes are an MPEG audio frame header we accept.
bool IsMPEGFrameHeader(const uint8_t header[4]);

// The length in bytes of the frame a header begins (padding included); 0 for a header we
// do not accept or one with a free-format bit rate.
uint32_t MPEGFrameLength(const uint8_t header[4]);

// Decodes a frame header and the Xing ("Info") or VBRI header in the bytes that follow it
// (`frame` holds `available` bytes from the header on) into the tag's MPEG fields. True when
// the frame is a header frame that gives no mean bit rate: the stream's bit rate is then that
// of the frame after it.
bool DecodeMPEGFrame(MP3Tag* tag, const uint8_t* frame, uint32_t available);

// Samples in one frame: 384 in Layer I, 576 in MPEG-2 and 2.5 Layer III, else 1152.
uint32_t MPEGSamplesPerFrame(uint32_t version, uint32_t layer);

// Finds the first MPEG audio frame from `start` on and fills the tag's MPEG fields (a header
// frame's bit rate replaced as DecodeMPEGFrame says). `streamAt` is where the caller knows
// the stream to be (-1: not known); a read-only stream there already is not sought.
// kUnderrunErr when the file ends first; the valid flag is cleared on failure.
OSStatus ScanMPEGAudio(MP3Input* file, int64_t start, uint32_t options, MP3Tag* tag, int64_t streamAt = -1);

} // namespace korvane::mp3
