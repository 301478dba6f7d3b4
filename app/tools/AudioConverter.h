// AudioConverter: one audio file decoded and encoded again into another container and codec, in
// process, with FFmpeg's libraries. This is the only file of the program that includes FFmpeg.
//
// The source is opened read-only by us and handed to the demuxer of the kind the tag library
// gives it (MP3, MPEG-4, AIFF, Ogg, FLAC, WAVE); no other demuxer is allowed, and no demuxer may
// open any further file or URL, so a playlist disguised as an audio file reads nothing else. The
// best audio stream is decoded (pictures and other streams are dropped), converted with
// libswresample and encoded; the muxer writes only through the descriptor it is given. Memory
// stays bounded: one packet and one frame at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "utility/plat/Status.h"

// The output file types of the converter (four-character codes).
inline constexpr OSType kAudioConverterTypeAIFF = 0x41494646;  // 'AIFF'
inline constexpr OSType kAudioConverterTypeWAVE = 0x57415645;  // 'WAVE'
inline constexpr OSType kAudioConverterTypeULAW = 0x554C4157;  // 'ULAW'
inline constexpr OSType kAudioConverterTypeMPEG4 = 0x6D706734; // 'mpg4'
inline constexpr OSType kAudioConverterTypeMovie = 0x4D6F6F56; // 'MooV'
inline constexpr OSType kAudioConverterTypeAVI = 0x56665720;   // 'VfW '

// The file name extension of an output type (".aiff", ".wav", ...); NULL for a type the
// converter does not write.
const char* AudioConverterExtensionForType(OSType outputType);

// Answers true when the conversion should stop; asked between packets.
using AudioConverterStopCheck = std::function<bool()>;

// Converts the audio of the file at `sourcePath` into `outputType`, written from the start of
// `outputDescriptor` (a regular file open for writing; it is neither closed nor synced here).
// Sample rate and channels are the source's (a rate AAC does not take becomes 44100 Hz).
// Returns 0, or:
//   kUnsupportedErr  output type not written, or no decoder, encoder, demuxer or muxer for it;
//   kTypeErr         the source is not of an audio kind, or holds no audio stream;
//   kMalformedErr    damaged data, or not one sample decoded;
//   kSizeErr         the output would pass its format's size limit (AIFF and WAVE hold sizes
//                    in 32-bit fields: 4 GB);
//   kCanceledErr     `shouldStop` answered true;
//   the errno of a failed read or write through FSStatusFromErrno (ENOSPC gives dskFulErr);
//   kUnknownErr      any other failure of the libraries.
// After a failure the descriptor's file holds an incomplete output the caller removes.
OSStatus ConvertAudioFile(const char* sourcePath, int outputDescriptor, OSType outputType,
                          const AudioConverterStopCheck& shouldStop);

// Tests only: a stand-in for the size limit of the formats that have one (AIFF, WAVE), so that a
// small file meets it; 0 restores the formats' own.
void AudioConverterSetSizeLimitForTesting(int64_t bytes);
