/*
 * Checks artwork bytes and converts them to JPEG through a replaceable codec. The public calls
 * reject empty input themselves, then go through an atomic pointer that starts at, and falls back
 * to, a codec that knows only file signatures.
 */
#include "engine/ArtworkCodec.h"

#include <atomic>
#include <cstring>

namespace {

bool StartsWith(const QByteArray& bytes, const char* signature, size_t length)
{
    return static_cast<size_t>(bytes.size()) >= length && std::memcmp(bytes.constData(), signature, length) == 0;
}

// Without a decoder: the signatures of the image formats artwork comes in.
OSStatus CheckBySignature(const QByteArray& bytes)
{
    return ArtworkRasterFormat(bytes) ? OSStatus(noErr) : OSStatus(kFormatErr);
}

OSStatus ConvertWithoutDecoder(const QByteArray& bytes, QByteArray* outJPEG)
{
    OSStatus err = CheckBySignature(bytes);
    if (err != noErr)
        return err;
    // Without a decoder only data that already begins as JPEG can be passed on; other recognised
    // formats are refused.
    if (!StartsWith(bytes, "\xFF\xD8\xFF", 3))
        return kUnsupportedErr;
    if (outJPEG)
        *outJPEG = bytes;
    return noErr;
}

const ArtworkCodec kSignatureCodec = {CheckBySignature, ConvertWithoutDecoder};

// Only the pointer is kept, so an installed codec must outlive its use.
std::atomic<const ArtworkCodec*> gCodec{&kSignatureCodec};

}  // namespace

const char* ArtworkRasterFormat(const QByteArray& bytes)
{
    // Lengths are stored explicitly because the TIFF signatures contain a zero byte, at which
    // strlen would stop.
    static const struct {
        const char* bytes;
        size_t length;
        const char* format;
    } kSignatures[] = {
        {"\xFF\xD8\xFF", 3, "jpeg"}, {"\x89PNG\r\n\x1a\n", 8, "png"}, {"GIF87a", 6, "gif"},
        {"GIF89a", 6, "gif"},        {"BM", 2, "bmp"},                  {"II*\0", 4, "tiff"},
        {"MM\0*", 4, "tiff"},
    };
    for (const auto& signature : kSignatures)
        if (StartsWith(bytes, signature.bytes, signature.length))
            return signature.format;
    return nullptr;
}

void ArtworkCodecInstall(const ArtworkCodec* codec) { gCodec.store(codec ? codec : &kSignatureCodec); }

OSStatus ArtworkCheckImage(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return kFormatErr;
    return gCodec.load()->checkImage(bytes);
}

OSStatus ArtworkConvertToJPEG(const QByteArray& bytes, QByteArray* outJPEG)
{
    if (bytes.isEmpty())
        return kFormatErr;
    return gCodec.load()->convertToJPEG(bytes, outJPEG);
}
