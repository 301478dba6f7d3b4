// MPEG audio frame header and Xing header of the first audio frame.
#include "tags/mp3/MPEGHeader.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "tags/mp3/ID3v2.h"
#include "utility/StdioFiles.h"

const uint32_t kMPEG1Layer1BitRateTable[16] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0};
const uint32_t kMPEG1Layer2BitRateTable[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
const uint32_t kMPEG1Layer3BitRateTable[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const uint32_t kMPEG2Layer1BitRateTable[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0};
const uint32_t kMPEG2Layer2And3BitRateTable[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
const uint32_t kMPEG1SamplingRateTable[4] = {44100, 48000, 32000, 0};
const uint32_t kMPEG2SamplingRateTable[4] = {22050, 24000, 16000, 0};
const uint32_t kMPEG2Pt5SamplingRateTable[4] = {11025, 12000, 8000, 0};

namespace
{

enum : uint32_t {
    kVersion25 = 0,
    kVersion2 = 2,
    kVersion1 = 3,
    kLayer3 = 1,
    kLayer2 = 2,
    kLayer1 = 3,
};

uint32_t ReadBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

template <typename T, typename V> OSStatus GetField(const MP3Tag* tag, T* out, V value)
{
    if (!tag || !tag->mpegValid)
        return kNotFoundErr;
    if (out)
        *out = T(value);
    return kNoErr;
}

} // namespace

namespace korvane::mp3
{

bool IsMPEGFrameHeader(const uint8_t h[4])
{
    return h[0] == 0xFF && h[1] >= 0xE0 && ((h[1] >> 3) & 3) != 1 && ((h[1] >> 1) & 3) != 0 && (h[2] >> 4) != 0 &&
           (h[2] >> 4) != 15 && ((h[2] >> 2) & 3) != 3 && (h[3] & 3) != 2;
}

// The bit rate (kbit/s) and sampling rate (Hz) a header's indexes stand for.
static uint32_t BitRateOf(uint32_t version, uint32_t layer, uint32_t index)
{
    if (version == kVersion1)
        return layer == kLayer1   ? kMPEG1Layer1BitRateTable[index]
               : layer == kLayer2 ? kMPEG1Layer2BitRateTable[index]
                                  : kMPEG1Layer3BitRateTable[index];
    return layer == kLayer1 ? kMPEG2Layer1BitRateTable[index] : kMPEG2Layer2And3BitRateTable[index];
}

static uint32_t SamplingRateOf(uint32_t version, uint32_t index)
{
    return version == kVersion1   ? kMPEG1SamplingRateTable[index]
           : version == kVersion2 ? kMPEG2SamplingRateTable[index]
                                  : kMPEG2Pt5SamplingRateTable[index];
}

uint32_t MPEGFrameLength(const uint8_t h[4])
{
    if (!IsMPEGFrameHeader(h))
        return 0;
    const uint32_t header = ReadBE32(h);
    const uint32_t version = (header >> 19) & 3;
    const uint32_t layer = (header >> 17) & 3;
    const uint32_t padding = (header >> 9) & 1;
    const uint32_t bitRate = BitRateOf(version, layer, (header >> 12) & 0xF);
    const uint32_t samplingRate = SamplingRateOf(version, (header >> 10) & 3);
    if (!bitRate || !samplingRate)
        return 0;
    if (layer == kLayer1)
        return (12 * bitRate * 1000 / samplingRate + padding) * 4;
    const uint32_t factor = (layer == kLayer3 && version != kVersion1) ? 72 : 144;
    return factor * bitRate * 1000 / samplingRate + padding;
}

bool DecodeMPEGFrame(MP3Tag* tag, const uint8_t* frame, uint32_t available)
{
    const uint32_t header = ReadBE32(frame);
    const uint32_t version = (header >> 19) & 3;
    const uint32_t layer = (header >> 17) & 3;
    const uint32_t bitRateIndex = (header >> 12) & 0xF;
    const uint32_t samplingIndex = (header >> 10) & 3;
    const uint32_t channelMode = (header >> 6) & 3;

    tag->mpegValid = 1;
    tag->mpegHeader = header;
    tag->mpegVersion = version;
    tag->mpegLayer = layer;
    tag->bitRate = BitRateOf(version, layer, bitRateIndex);
    tag->samplingRate = SamplingRateOf(version, samplingIndex);
    tag->channelMode = channelMode;
    tag->modeExtension = (header >> 4) & 3;
    tag->copyright = (header >> 3) & 1;
    tag->original = (header >> 2) & 1;
    tag->emphasis = header & 3;

    tag->hasXing = 0;
    memset(&tag->xing, 0, sizeof tag->xing);
    tag->streamFrameCount = 0;

    // A header frame carries the stream's frame count in place of audio: "Xing" in a
    // variable-bit-rate stream, "Info" (the same layout) in a constant one, or VBRI 32 bytes
    // behind the header.
    bool headerFrame = false;
    const bool mono = channelMode == 3;
    const uint32_t xingOffset = version == kVersion1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    const uint32_t kVBRIOffset = 36;
    if (available >= xingOffset + 4 &&
        (memcmp(frame + xingOffset, "Xing", 4) == 0 || memcmp(frame + xingOffset, "Info", 4) == 0)) {
        headerFrame = true;
        MP3XingHeader record{};
        record.samplingRate = tag->samplingRate;
        uint32_t pos = xingOffset + 4;
        if (available >= pos + 4) {
            record.flags = ReadBE32(frame + pos);
            pos += 4;
            if ((record.flags & 1) && available >= pos + 4) {
                record.frameCount = ReadBE32(frame + pos);
                pos += 4;
            }
            if ((record.flags & 2) && available >= pos + 4)
                record.byteCount = ReadBE32(frame + pos);
        }
        tag->streamFrameCount = record.frameCount;
        if (frame[xingOffset] == 'X') {
            tag->hasXing = 1;
            tag->xing = record;
        }
    } else if (available >= kVBRIOffset + 18 && memcmp(frame + kVBRIOffset, "VBRI", 4) == 0) {
        headerFrame = true;
        const uint32_t bytes = ReadBE32(frame + kVBRIOffset + 10);
        const uint32_t frames = ReadBE32(frame + kVBRIOffset + 14);
        tag->streamFrameCount = frames;
        // The mean over the bytes and the time the header gives.
        const uint64_t samples = uint64_t(frames) * MPEGSamplesPerFrame(version, layer);
        if (bytes && samples && tag->samplingRate) {
            tag->bitRate = uint32_t(uint64_t(bytes) * 8 * tag->samplingRate / (samples * 1000));
            return false;
        }
    }

    if (tag->hasXing && (tag->xing.flags & 1) && tag->xing.frameCount) {
        // Bytes per frame times frames per second; a frame holds 384 samples in Layer I,
        // 1152 in Layer II and MPEG-1 Layer III, 576 in MPEG-2 and 2.5 Layer III.
        const float bytesPerSampleDivisor = layer == kLayer1                             ? 48.0f
                                            : (layer == kLayer3 && version != kVersion1) ? 72.0f
                                                                                         : 144.0f;
        float mean = float(tag->audioSize) / float(tag->xing.frameCount) * float(tag->samplingRate) / 1000.0f /
                     bytesPerSampleDivisor;
        tag->bitRate = mean > 0 ? uint32_t(mean) : 0;
        return false;
    }
    // The header frame's own bit rate is only what its encoder needed to hold the header.
    return headerFrame;
}

uint32_t MPEGSamplesPerFrame(uint32_t version, uint32_t layer)
{
    if (layer == kLayer1)
        return 384;
    return layer == kLayer3 && version != kVersion1 ? 576 : 1152;
}

// Takes the bit rate of the frame that follows the header frame at `at` (the first frame of
// audio), when there is one. The bytes the scan holds already (`have` bytes of the file from
// `bufferStart`) are used where they reach; the file is read only beyond them (the stream is
// at `streamAt`).
static void TakeBitRateOfFollowingFrame(MP3Input* file, int64_t at, const uint8_t* buffer, int64_t bufferStart,
                                        size_t have, int64_t streamAt, MP3Tag* tag)
{
    uint8_t header[4];
    header[0] = uint8_t(tag->mpegHeader >> 24);
    header[1] = uint8_t(tag->mpegHeader >> 16);
    header[2] = uint8_t(tag->mpegHeader >> 8);
    header[3] = uint8_t(tag->mpegHeader);
    const uint32_t length = MPEGFrameLength(header);
    if (!length)
        return;
    const int64_t following = at + int64_t(length);
    if (following >= bufferStart && following + 4 <= bufferStart + int64_t(have))
        memcpy(header, buffer + (following - bufferStart), 4);
    else if (file->seekTo(following, streamAt) != 0 || file->read(header, 4) != 4)
        return;
    if (!IsMPEGFrameHeader(header))
        return;
    const uint32_t next = ReadBE32(header);
    // Only a frame of the same stream (version, layer and sampling rate) counts.
    if ((next & 0xFFFE0C00) != (tag->mpegHeader & 0xFFFE0C00))
        return;
    tag->bitRate = BitRateOf(tag->mpegVersion, tag->mpegLayer, (next >> 12) & 0xF);
}

OSStatus ScanMPEGAudio(MP3Input* file, int64_t start, uint32_t /*options*/, MP3Tag* tag, int64_t streamAt)
{
    tag->mpegValid = 0;
    if (!file || start < 0)
        return kParamErr;
    // A stream just read up to the audio is there already: no seek.
    if (file->seekTo(start, streamAt) != 0)
        return -1;

    // Read through a buffer; the last three bytes of each fill are kept in front of the
    // next, so a header across two fills is seen. The first fill is small, as the first
    // frame nearly always begins where the audio does.
    const size_t kFirstChunk = 4096;
    const size_t kChunk = 64 * 1024;
    // Each thread keeps its buffer for the next file: a block this size given back at once
    // would shrink and grow the heap, two system calls, for every file.
    thread_local std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk + 3]);
    size_t kept = 0;
    size_t chunk = kFirstChunk;
    int64_t bufferStart = start; // file offset of buffer[0]
    for (;;) {
        size_t got = file->read(buffer.get() + kept, chunk);
        size_t have = kept + got;
        streamAt = bufferStart + int64_t(have);
        chunk = kChunk;
        if (have < 4) {
            if (file->failed())
                return kReadErr;
            return kUnderrunErr;
        }
        for (size_t i = 0; i + 4 <= have; ++i) {
            if (!IsMPEGFrameHeader(buffer.get() + i))
                continue;
            const int64_t at = bufferStart + int64_t(i);
            bool headerFrame;
            if (have - i >= 128) {
                // The frame's first bytes are in the buffer already.
                headerFrame = DecodeMPEGFrame(tag, buffer.get() + i, 128);
            } else {
                // The buffer's bytes of the frame, then the rest from where the stream is (the
                // end of the buffer).
                uint8_t frame[128];
                const size_t held = have - i;
                memcpy(frame, buffer.get() + i, held);
                const size_t n = held + file->read(frame + held, sizeof frame - held);
                headerFrame = DecodeMPEGFrame(tag, frame, uint32_t(n));
                streamAt = at + int64_t(n);
            }
            if (headerFrame)
                TakeBitRateOfFollowingFrame(file, at, buffer.get(), bufferStart, have, streamAt, tag);
            // The frame, or the one after it, the system failed to read: what was decoded of it
            // is not known to be the file's.
            if (file->failed()) {
                tag->mpegValid = 0;
                return kReadErr;
            }
            return kNoErr;
        }
        if (got == 0) {
            if (file->failed())
                return kReadErr;
            return kUnderrunErr;
        }
        kept = have >= 3 ? 3 : have;
        memmove(buffer.get(), buffer.get() + have - kept, kept);
        bufferStart += int64_t(have - kept);
    }
}

} // namespace korvane::mp3

using namespace korvane::mp3;

OSStatus MP3GetBitRate(const MP3Tag* tag, uint32_t* out)
{
    return GetField(tag, out, tag ? tag->bitRate : 0);
}
OSStatus MP3GetChannelMode(const MP3Tag* tag, uint32_t* out)
{
    return GetField(tag, out, tag ? tag->channelMode : 0);
}
OSStatus MP3GetSamplingRate(const MP3Tag* tag, uint32_t* out)
{
    return GetField(tag, out, tag ? tag->samplingRate : 0);
}
OSStatus MP3GetAudioVersion(const MP3Tag* tag, uint32_t* out)
{
    return GetField(tag, out, tag ? tag->mpegVersion : 0);
}
OSStatus MP3GetLayerDescription(const MP3Tag* tag, uint32_t* out)
{
    return GetField(tag, out, tag ? tag->mpegLayer : 0);
}
OSStatus MP3GetModeExtension(const MP3Tag* tag, uint32_t* out)
{
    return GetField(tag, out, tag ? tag->modeExtension : 0);
}
OSStatus MP3GetEmphasis(const MP3Tag* tag, uint32_t* out)
{
    return GetField(tag, out, tag ? uint32_t(tag->emphasis) : 0);
}
OSStatus MP3IsCopyrighted(const MP3Tag* tag, uint8_t* out)
{
    return GetField(tag, out, tag ? tag->copyright : 0);
}
OSStatus MP3IsOriginal(const MP3Tag* tag, uint8_t* out)
{
    return GetField(tag, out, tag ? tag->original : 0);
}

OSStatus MP3GetMusicPlayTime(const MP3Tag* tag, uint32_t* outSeconds)
{
    if (!tag || !tag->mpegValid)
        return kNotFoundErr;
    // The frame count of a header frame gives the time exactly; without one, the audio size
    // at the bit rate does (a kbit is 1000 bits: 125 bytes).
    uint64_t seconds = 0;
    if (tag->streamFrameCount && tag->samplingRate)
        seconds =
            uint64_t(tag->streamFrameCount) * MPEGSamplesPerFrame(tag->mpegVersion, tag->mpegLayer) / tag->samplingRate;
    else if (tag->bitRate)
        seconds = tag->audioSize / (uint64_t(tag->bitRate) * 125);
    if (outSeconds)
        *outSeconds = seconds > UINT32_MAX ? UINT32_MAX : uint32_t(seconds);
    return kNoErr;
}
