#include "app/tools/AudioConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "tags/MediaFile.h"
#include "utility/StdioFiles.h"
#include "utility/plat/Files.h"

namespace
{

struct OutputFormat {
    OSType type;
    const char* extension;
    const char* muxer;
    AVCodecID codec;
    bool sizeLimited; // the file's sizes are 32-bit fields: it may not pass kLimitedFormatMaxSize
};

// The largest file whose FORM (AIFF) or RIFF (WAVE) size field still holds its true size.
constexpr int64_t kLimitedFormatMaxSize = 0xFFFFFFFFLL;
std::atomic<int64_t> sizeLimitForTesting{0};

constexpr OutputFormat kOutputFormats[] = {
    {kAudioConverterTypeAIFF, ".aiff", "aiff", AV_CODEC_ID_PCM_S16BE, true},
    {kAudioConverterTypeWAVE, ".wav", "wav", AV_CODEC_ID_PCM_S16LE, true},
    {kAudioConverterTypeULAW, ".ulaw", "au", AV_CODEC_ID_PCM_MULAW, false},
    {kAudioConverterTypeMPEG4, ".mp4", "mp4", AV_CODEC_ID_AAC, false},
    {kAudioConverterTypeMovie, ".mov", "mov", AV_CODEC_ID_PCM_S16BE, false},
    {kAudioConverterTypeAVI, ".avi", "avi", AV_CODEC_ID_PCM_S16LE, false},
};

// The only demuxers a source may be read with, one per audio kind of the tag library.
constexpr char kDemuxerWhitelist[] = "mp3,mov,aiff,ogg,flac,wav";

const OutputFormat* FindOutputFormat(OSType type)
{
    for (const OutputFormat& format : kOutputFormats)
        if (format.type == type)
            return &format;
    return nullptr;
}

const char* DemuxerForKind(MediaFileType kind)
{
    switch (kind) {
    case kMediaFileTypeMP3:
        return "mp3";
    case kMediaFileTypeMP4:
        return "mov";
    case kMediaFileTypeAIFF:
        return "aiff";
    case kMediaFileTypeOgg:
        return "ogg";
    case kMediaFileTypeFLAC:
        return "flac";
    case kMediaFileTypeWAVE:
        return "wav";
    default:
        return nullptr;
    }
}

// FFmpeg's own messages: errors only.
void QuietLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

// Plain descriptors under FFmpeg's I/O: reads of the source, writes of the output. The errno of
// the first failure is kept, because the libraries may report it later or under another code. An
// output with a size limit refuses the write that would pass it.
struct DescriptorIO {
    int fd = -1;
    int failedErrno = 0;
    int64_t position = 0;  // of the output
    int64_t sizeLimit = 0; // 0: none
    bool tooLarge = false;
};

// Reads through korvane::ReadAtMost at the descriptor's offset, so that a read the disk failed is
// the source's error whatever its number, and one that meets the end before the source's size (a
// share passing a failed read on as the end) is EIO: the demuxer is never told the audio ended
// there.
int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* io = static_cast<DescriptorIO*>(opaque);
    const off_t at = ::lseek(io->fd, 0, SEEK_CUR);
    const int64_t n = at < 0 ? -1 : korvane::ReadAtMost(io->fd, buffer, size_t(size), int64_t(at));
    if (n < 0) {
        io->failedErrno = errno;
        return AVERROR(errno);
    }
    if (n == 0)
        return AVERROR_EOF;
    if (::lseek(io->fd, off_t(at + n), SEEK_SET) < 0) {
        io->failedErrno = errno;
        return AVERROR(errno);
    }
    return int(n);
}

// Writes the whole buffer (a short write is continued; the one after it reports the errno).
int WritePacket(void* opaque, uint8_t* buffer, int size)
{
    auto* io = static_cast<DescriptorIO*>(opaque);
    if (io->sizeLimit > 0 && io->position + size > io->sizeLimit) {
        io->tooLarge = true;
        if (!io->failedErrno)
            io->failedErrno = EFBIG;
        return AVERROR(EFBIG);
    }
    if (const int err = korvane::WriteAll(io->fd, buffer, size_t(size)); err != 0) {
        if (!io->failedErrno)
            io->failedErrno = err;
        return AVERROR(err);
    }
    io->position += size;
    return size;
}

int64_t SeekDescriptor(void* opaque, int64_t offset, int whence)
{
    auto* io = static_cast<DescriptorIO*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        if (fstat(io->fd, &st) != 0)
            return AVERROR(errno);
        return st.st_size;
    }
    off_t at = ::lseek(io->fd, off_t(offset), whence & ~AVSEEK_FORCE);
    if (at < 0)
        return AVERROR(errno);
    io->position = at;
    return at;
}

// A nested open (playlists, external references, image sequences) is refused: a source never
// makes the program read another file.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

constexpr int kIOBufferSize = 64 * 1024;

AVIOContext* NewDescriptorContext(DescriptorIO* io, bool writable)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
    if (!buffer)
        return nullptr;
    AVIOContext* context =
        avio_alloc_context(buffer, kIOBufferSize, writable ? 1 : 0, io, writable ? nullptr : ReadPacket,
                           writable ? WritePacket : nullptr, SeekDescriptor);
    if (!context)
        av_free(buffer);
    return context;
}

void FreeDescriptorContext(AVIOContext** context)
{
    if (!*context)
        return;
    av_freep(&(*context)->buffer);
    avio_context_free(context);
}

// Everything one conversion holds; released in one place whatever happens.
struct Conversion {
    DescriptorIO input;
    DescriptorIO output;
    AVIOContext* inputIO = nullptr;
    AVIOContext* outputIO = nullptr;
    AVFormatContext* demuxer = nullptr;
    AVFormatContext* muxer = nullptr;
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* encoded = nullptr;
    int streamIndex = -1;
    AVStream* outputStream = nullptr;
    int64_t nextPts = 0;
    int64_t samplesDecoded = 0;

    ~Conversion()
    {
        av_frame_free(&encoded);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        if (fifo)
            av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
        if (demuxer)
            avformat_close_input(&demuxer);
        if (muxer)
            avformat_free_context(muxer);
        FreeDescriptorContext(&inputIO);
        FreeDescriptorContext(&outputIO);
        if (input.fd >= 0)
            ::close(input.fd);
    }

    // The status of a library result, a read or write failure taking precedence.
    OSStatus statusOf(int result) const
    {
        if (output.tooLarge)
            return kSizeErr;
        // A read or write given up for a stop (korvane::AskAgainAfter): the conversion was stopped.
        if (korvane::GivenUpForStop(output.failedErrno) || korvane::GivenUpForStop(input.failedErrno))
            return kCanceledErr;
        if (output.failedErrno)
            return FSStatusFromErrno(output.failedErrno);
        if (input.failedErrno)
            return FSStatusFromErrno(input.failedErrno);
        switch (result) {
        case AVERROR_INVALIDDATA:
        case AVERROR_EOF:
            return kMalformedErr;
        case AVERROR_DECODER_NOT_FOUND:
        case AVERROR_ENCODER_NOT_FOUND:
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_MUXER_NOT_FOUND:
        case AVERROR_PATCHWELCOME:
            return kUnsupportedErr;
        case AVERROR_STREAM_NOT_FOUND:
            return kTypeErr;
        case AVERROR_EXIT:
            return kCanceledErr;
        default:
            break;
        }
        // AVERROR(e) is -e for every errno.
        if (result < 0 && result > -4096)
            return FSStatusFromErrno(-result);
        return kUnknownErr;
    }

    // The same for a failure while the source is read: the libraries also report damaged or
    // short data as EINVAL or EIO, which is the data's fault, not the disk's (a real read error
    // was caught by the read callback).
    OSStatus sourceStatusOf(int result) const
    {
        if (!input.failedErrno && !output.failedErrno && (result == AVERROR(EINVAL) || result == AVERROR(EIO)))
            return kMalformedErr;
        return statusOf(result);
    }

    OSStatus openSource(const char* path);
    OSStatus openDecoder();
    OSStatus openOutput(int fd, const OutputFormat& format);
    OSStatus run(const AudioConverterStopCheck& shouldStop);
    OSStatus decodePacket(const AVPacket* packet);
    OSStatus queueDecodedFrame();
    OSStatus encodeFromFifo(bool flushing);
    OSStatus encodeFrame(AVFrame* frame);
};

OSStatus Conversion::openSource(const char* path)
{
    // Only a regular file is a source: a pipe or a device would block the conversion.
    struct stat st;
    if (stat(path, &st) != 0)
        return FSStatusFromErrno(errno);
    if (!S_ISREG(st.st_mode))
        return kUnsupportedErr;
    MediaFileType kind = kMediaFileTypeUnsupported;
    if (MediaFileDetermineType(path, &kind) != 0)
        return kTypeErr;
    const char* demuxerName = DemuxerForKind(kind);
    if (!demuxerName)
        return kTypeErr;
    const AVInputFormat* demuxerFormat = av_find_input_format(demuxerName);
    if (!demuxerFormat)
        return kUnsupportedErr;

    // Opened without waiting, and checked on the descriptor, in case the name changed meanwhile.
    input.fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (input.fd < 0)
        return FSStatusFromErrno(errno);
    if (fstat(input.fd, &st) != 0)
        return FSStatusFromErrno(errno);
    if (!S_ISREG(st.st_mode))
        return kUnsupportedErr;
    fcntl(input.fd, F_SETFL, fcntl(input.fd, F_GETFL) & ~O_NONBLOCK);
    inputIO = NewDescriptorContext(&input, false);
    demuxer = avformat_alloc_context();
    if (!inputIO || !demuxer)
        return kNoMemoryErr;
    demuxer->pb = inputIO;
    demuxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    demuxer->io_open = RefuseNestedOpen;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kDemuxerWhitelist, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = avformat_open_input(&demuxer, nullptr, demuxerFormat, &options);
    av_dict_free(&options);
    if (result < 0) {
        demuxer = nullptr; // freed by the failed open
        return sourceStatusOf(result);
    }
    result = avformat_find_stream_info(demuxer, nullptr);
    if (result < 0)
        return sourceStatusOf(result);
    result = av_find_best_stream(demuxer, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (result < 0)
        return sourceStatusOf(result);
    streamIndex = result;
    // Only the chosen stream is read at all.
    for (unsigned i = 0; i < demuxer->nb_streams; ++i)
        if (int(i) != streamIndex)
            demuxer->streams[i]->discard = AVDISCARD_ALL;
    return noErr;
}

OSStatus Conversion::openDecoder()
{
    const AVCodecParameters* parameters = demuxer->streams[streamIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return kUnsupportedErr;
    decoder = avcodec_alloc_context3(codec);
    if (!decoder)
        return kNoMemoryErr;
    int result = avcodec_parameters_to_context(decoder, parameters);
    if (result < 0)
        return statusOf(result);
    decoder->pkt_timebase = demuxer->streams[streamIndex]->time_base;
    result = avcodec_open2(decoder, codec, nullptr);
    if (result < 0)
        return statusOf(result);
    if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0)
        return kMalformedErr;
    return noErr;
}

// The encoder's rate: the source's, or 44100 Hz when the encoder lists rates without it.
int EncoderSampleRate(const AVCodec* codec, int sourceRate)
{
    if (!codec->supported_samplerates)
        return sourceRate;
    for (const int* rate = codec->supported_samplerates; *rate; ++rate)
        if (*rate == sourceRate)
            return sourceRate;
    return 44100;
}

OSStatus Conversion::openOutput(int fd, const OutputFormat& format)
{
    const AVOutputFormat* muxerFormat = av_guess_format(format.muxer, nullptr, nullptr);
    const AVCodec* codec = avcodec_find_encoder(format.codec);
    if (!muxerFormat || !codec)
        return kUnsupportedErr;
    int result = avformat_alloc_output_context2(&muxer, muxerFormat, nullptr, nullptr);
    if (result < 0 || !muxer)
        return result < 0 ? statusOf(result) : kNoMemoryErr;
    // No text of the library's own (encoder names, dates) goes into the file.
    muxer->flags |= AVFMT_FLAG_BITEXACT;

    output.fd = fd;
    if (format.sizeLimited) {
        const int64_t standIn = sizeLimitForTesting.load();
        output.sizeLimit = standIn > 0 ? standIn : kLimitedFormatMaxSize;
    }
    outputIO = NewDescriptorContext(&output, true);
    if (!outputIO)
        return kNoMemoryErr;
    muxer->pb = outputIO;
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;

    encoder = avcodec_alloc_context3(codec);
    outputStream = avformat_new_stream(muxer, nullptr);
    if (!encoder || !outputStream)
        return kNoMemoryErr;
    encoder->sample_rate = EncoderSampleRate(codec, decoder->sample_rate);
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&encoder->ch_layout, decoder->ch_layout.nb_channels);
    else if ((result = av_channel_layout_copy(&encoder->ch_layout, &decoder->ch_layout)) < 0)
        return statusOf(result);
    encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    encoder->time_base = AVRational{1, encoder->sample_rate};
    if (format.codec == AV_CODEC_ID_AAC) {
        encoder->bit_rate = 128000;
        encoder->profile = FF_PROFILE_AAC_LOW;
    }
    encoder->flags |= AV_CODEC_FLAG_BITEXACT;
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(encoder, codec, nullptr);
    if (result < 0)
        return statusOf(result);
    result = avcodec_parameters_from_context(outputStream->codecpar, encoder);
    if (result < 0)
        return statusOf(result);
    outputStream->time_base = encoder->time_base;

    // A source without a channel order gets the usual one of its channel count.
    AVChannelLayout* sourceLayout =
        decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ? &encoder->ch_layout : &decoder->ch_layout;
    result = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                 sourceLayout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    if (result < 0)
        return statusOf(result);
    result = swr_init(resampler);
    if (result < 0)
        return statusOf(result);
    fifo = av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 4096);
    packet = av_packet_alloc();
    decoded = av_frame_alloc();
    encoded = av_frame_alloc();
    if (!fifo || !packet || !decoded || !encoded)
        return kNoMemoryErr;

    result = avformat_write_header(muxer, nullptr);
    if (result < 0)
        return statusOf(result);
    return noErr;
}

// The samples of one encoder frame: the encoder's fixed size, else a convenient block.
int EncoderFrameSize(const AVCodecContext* encoder)
{
    return encoder->frame_size > 0 ? encoder->frame_size : 4096;
}

OSStatus Conversion::encodeFrame(AVFrame* frame)
{
    int result = avcodec_send_frame(encoder, frame);
    if (result < 0)
        return statusOf(result);
    AVPacket* out = av_packet_alloc();
    if (!out)
        return kNoMemoryErr;
    OSStatus status = noErr;
    for (;;) {
        result = avcodec_receive_packet(encoder, out);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0) {
            status = statusOf(result);
            break;
        }
        out->stream_index = outputStream->index;
        av_packet_rescale_ts(out, encoder->time_base, outputStream->time_base);
        result = av_write_frame(muxer, out);
        av_packet_unref(out);
        if (result < 0 || output.failedErrno) {
            status = statusOf(result);
            break;
        }
    }
    av_packet_free(&out);
    return status;
}

// Encodes whole frames from the queue; when flushing, the rest as a last, shorter frame.
OSStatus Conversion::encodeFromFifo(bool flushing)
{
    const int frameSize = EncoderFrameSize(encoder);
    while (av_audio_fifo_size(fifo) >= frameSize || (flushing && av_audio_fifo_size(fifo) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(fifo));
        av_frame_unref(encoded);
        encoded->nb_samples = count;
        encoded->format = encoder->sample_fmt;
        encoded->sample_rate = encoder->sample_rate;
        int result = av_channel_layout_copy(&encoded->ch_layout, &encoder->ch_layout);
        if (result >= 0)
            result = av_frame_get_buffer(encoded, 0);
        if (result < 0)
            return statusOf(result);
        if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(encoded->data), count) != count)
            return kUnknownErr;
        encoded->pts = nextPts;
        nextPts += count;
        if (OSStatus status = encodeFrame(encoded))
            return status;
    }
    return noErr;
}

// Converts the decoded frame (or, with none, what the resampler still holds) into the queue.
OSStatus Conversion::queueDecodedFrame()
{
    const bool draining = decoded->nb_samples == 0;
    const int inputSamples = draining ? 0 : decoded->nb_samples;
    const int room = swr_get_out_samples(resampler, inputSamples);
    if (room < 0)
        return statusOf(room);
    if (room == 0)
        return noErr;
    uint8_t** buffers = nullptr;
    int result = av_samples_alloc_array_and_samples(&buffers, nullptr, encoder->ch_layout.nb_channels, room,
                                                    encoder->sample_fmt, 0);
    if (result < 0)
        return statusOf(result);
    const int converted =
        swr_convert(resampler, buffers, room, draining ? nullptr : const_cast<const uint8_t**>(decoded->extended_data),
                    inputSamples);
    OSStatus status = noErr;
    if (converted < 0)
        status = statusOf(converted);
    else if (converted > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(buffers), converted) != converted)
        status = kNoMemoryErr;
    av_freep(&buffers[0]);
    av_freep(&buffers);
    if (status)
        return status;
    return encodeFromFifo(false);
}

// Sends one packet (NULL drains the decoder) and queues every frame it gives. A packet the
// decoder refuses as damaged is passed over, as players do; the file still fails when nothing
// at all decodes.
OSStatus Conversion::decodePacket(const AVPacket* input)
{
    int result = avcodec_send_packet(decoder, input);
    if (result == AVERROR_INVALIDDATA)
        return noErr;
    if (result < 0 && result != AVERROR_EOF)
        return statusOf(result);
    for (;;) {
        result = avcodec_receive_frame(decoder, decoded);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return noErr;
        if (result == AVERROR_INVALIDDATA)
            continue;
        if (result < 0)
            return statusOf(result);
        if (decoded->nb_samples > 0) {
            samplesDecoded += decoded->nb_samples;
            OSStatus status = queueDecodedFrame();
            av_frame_unref(decoded);
            if (status)
                return status;
        } else {
            av_frame_unref(decoded);
        }
    }
}

OSStatus Conversion::run(const AudioConverterStopCheck& shouldStop)
{
    for (;;) {
        if (shouldStop && shouldStop())
            return kCanceledErr;
        int result = av_read_frame(demuxer, packet);
        // The demuxer may take a failed read for the end of its data: the read's error decides.
        if (result == AVERROR_EOF && !input.failedErrno)
            break;
        if (result < 0) {
            // A read error of the file, or the demuxer losing its way in damaged data after
            // some audio: the first is the file's status; the second ends the audio there.
            if (input.failedErrno || samplesDecoded == 0 || result != AVERROR_INVALIDDATA)
                return sourceStatusOf(result);
            break;
        }
        OSStatus status = noErr;
        if (packet->stream_index == streamIndex)
            status = decodePacket(packet);
        av_packet_unref(packet);
        if (status)
            return status;
    }
    if (OSStatus status = decodePacket(nullptr))
        return status;
    if (samplesDecoded == 0)
        return kMalformedErr;
    av_frame_unref(decoded); // nb_samples 0: drain the resampler
    if (OSStatus status = queueDecodedFrame())
        return status;
    if (OSStatus status = encodeFromFifo(true))
        return status;
    if (OSStatus status = encodeFrame(nullptr))
        return status;
    int result = av_write_trailer(muxer);
    if (result < 0 || output.failedErrno)
        return statusOf(result);
    avio_flush(muxer->pb);
    if (output.failedErrno || muxer->pb->error < 0)
        return statusOf(muxer->pb->error);
    return noErr;
}

} // namespace

void AudioConverterSetSizeLimitForTesting(int64_t bytes)
{
    sizeLimitForTesting = bytes;
}

const char* AudioConverterExtensionForType(OSType outputType)
{
    const OutputFormat* format = FindOutputFormat(outputType);
    return format ? format->extension : nullptr;
}

OSStatus ConvertAudioFile(const char* sourcePath, int outputDescriptor, OSType outputType,
                          const AudioConverterStopCheck& shouldStop)
{
    if (!sourcePath || !*sourcePath)
        return kPathErr;
    const OutputFormat* format = FindOutputFormat(outputType);
    if (!format)
        return kUnsupportedErr;
    if (outputDescriptor < 0)
        return kParamErr;
    QuietLibraryLog();

    Conversion conversion;
    OSStatus status = conversion.openSource(sourcePath);
    if (!status)
        status = conversion.openDecoder();
    if (!status && shouldStop && shouldStop())
        status = kCanceledErr;
    if (!status)
        status = conversion.openOutput(outputDescriptor, *format);
    if (!status)
        status = conversion.run(shouldStop);
    return status;
}
