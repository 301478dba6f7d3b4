// The artwork image codec the engine's artwork work goes through: whether bytes are an image
// that can be read, and their re-encoding as JPEG. Decoding needs QtGui, which lives in the
// engine_images library (engine/images/ArtworkImages.h): a program that takes artwork from
// image files calls ArtworkImagesInstall() once at start-up. Without it (the command-line
// tool, which handles no artwork images) bytes count as an image by their signature alone,
// JPEG data is used as it is and other images cannot be converted (kUnsupportedErr).
#pragma once

#include <QByteArray>

#include "utility/plat/Status.h"

struct ArtworkCodec {
    // noErr when the bytes decode as an image, else kFormatErr.
    OSStatus (*checkImage)(const QByteArray& bytes);
    // The image re-encoded as JPEG (quality 100, transparency over white); kFormatErr for
    // bytes that are no image, kWriteErr when it cannot be encoded.
    OSStatus (*convertToJPEG)(const QByteArray& bytes, QByteArray* outJPEG);
};

// Installs the codec (NULL: back to the signature-only one). Call before any artwork work.
void ArtworkCodecInstall(const ArtworkCodec* codec);

// The raster format the bytes begin as, by its signature and in the name Qt's image readers
// take: "jpeg", "png", "gif", "bmp" or "tiff"; null for anything else (vector images among them).
const char* ArtworkRasterFormat(const QByteArray& bytes);

OSStatus ArtworkCheckImage(const QByteArray& bytes);
OSStatus ArtworkConvertToJPEG(const QByteArray& bytes, QByteArray* outJPEG);
