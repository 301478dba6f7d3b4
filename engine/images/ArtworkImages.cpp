/*
 * Checks artwork bytes and turns them into JPEG through Qt's image readers and writers, and
 * encodes a QImage for storing in a media file. The installed codec is a table of two functions
 * that share one decoder. Its conversion and the media file setter share one encoder, which
 * reports a failure as a null byte array.
 */
#include "engine/images/ArtworkImages.h"

#include "engine/ArtworkCodec.h"
#include "engine/MediaFileWrapper.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace {

bool IsJPEG(const QByteArray& bytes)
{
    // The size test comes first so that the indexing stays in range; the casts matter because a
    // signed char holding 0xFF is -1 and would not equal 0xFF.
    return bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8 &&
           static_cast<uint8_t>(bytes[2]) == 0xFF;
}

// Decodes image bytes; kFormatErr when they are no image Qt can read.
OSStatus DecodeImage(const QByteArray& bytes, QImage* outImage)
{
    if (bytes.isEmpty())
        return kFormatErr;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return kFormatErr;
    QImageReader reader(&buffer);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return kFormatErr;
    if (outImage)
        *outImage = image;
    return noErr;
}

OSStatus CheckImage(const QByteArray& bytes) { return DecodeImage(bytes, nullptr); }

// JPEG data as it is, anything else re-encoded as JPEG.
OSStatus ConvertToJPEG(const QByteArray& bytes, QByteArray* outJPEG)
{
    QImage image;
    // Decoding comes before the signature test, so bytes that merely start like a JPEG but cannot
    // be read are refused, not passed through.
    OSStatus err = DecodeImage(bytes, &image);
    if (err)
        return err;
    if (IsJPEG(bytes)) {
        if (outJPEG)
            *outJPEG = bytes;
        return noErr;
    }
    QByteArray jpeg = GetNSDataFromArtworkImage(image, kBitmapImageFileTypeJPEG);
    if (jpeg.isNull())
        return kWriteErr;
    if (outJPEG)
        *outJPEG = jpeg;
    return noErr;
}

const ArtworkCodec kQtCodec = {CheckImage, ConvertToJPEG};

// A program that links this library whole (the desktop programs do) has the codec from the
// start; others call ArtworkImagesInstall().
[[maybe_unused]] const bool kInstalledAtStart = (ArtworkImagesInstall(), true);

}  // namespace

void ArtworkImagesInstall() { ArtworkCodecInstall(&kQtCodec); }

OSStatus MediaFileWrapper::setMediaFileArtworkImage(const QImage& image, MediaFileDataID dataID,
                                                    bool deleteExistingIfCantOpenImage)
{
    // Without the delete flag a null image leaves the stored artwork alone and still reports
    // success.
    if (image.isNull())
        return deleteExistingIfCantOpenImage ? setMediaFileData(QByteArray(), dataID) : noErr;
    // Data that cannot be made removes the existing value, as storing no data does.
    return setMediaFileData(GetNSDataFromArtworkImage(image, kBitmapImageFileTypeJPEG), dataID);
}

QByteArray GetNSDataFromArtworkImage(const QImage& image, BitmapImageFileType fileType)
{
    // A null image gives an empty but non-null array, which isNull() tells apart from the null
    // array of a failure.
    if (image.isNull())
        return QByteArray("");
    const char* format = nullptr;
    switch (fileType) {
    case kBitmapImageFileTypeTIFF:
        format = "tiff";
        break;
    case kBitmapImageFileTypeBMP:
        format = "bmp";
        break;
    case kBitmapImageFileTypeGIF:
        format = "gif";
        break;
    case kBitmapImageFileTypeJPEG:
        format = "jpeg";
        break;
    case kBitmapImageFileTypePNG:
        format = "png";
        break;
    }
    if (!format)
        return QByteArray();
    QImage source = image;
    if (fileType == kBitmapImageFileTypeJPEG && source.hasAlphaChannel()) {
        // JPEG has no transparency: put the image on white rather than on black.
        QImage flat(source.size(), QImage::Format_RGB32);
        // In this format each row can be read as QRgb, with colours not yet multiplied by alpha,
        // as the blend expects.
        QImage argb = source.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            QRgb* out = reinterpret_cast<QRgb*>(flat.scanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                int a = qAlpha(in[x]);
                // Weighted mean of the colour and white, with 127 added to round: c = 0 at a = 128
                // gives (0 + 32385 + 127) / 255 = 127, while a = 255 returns c and a = 0 gives
                // 255.
                auto blend = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
                out[x] = qRgb(blend(qRed(in[x])), blend(qGreen(in[x])), blend(qBlue(in[x])));
            }
        }
        source = flat;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return QByteArray();
    QImageWriter writer(&buffer, format);
    if (fileType == kBitmapImageFileTypeJPEG)
        writer.setQuality(100);
    if (!writer.write(source))
        return QByteArray();
    buffer.close();
    return bytes;
}
