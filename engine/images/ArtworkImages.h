// Artwork images over QtGui: the decoder and JPEG encoder behind the engine's artwork codec
// (engine/ArtworkCodec.h). Programs that take artwork from image files link engine_images
// and call ArtworkImagesInstall() once at start-up (a program that links the library whole, as
// the desktop library does, has it installed before main); MediaFileWrapper::setMediaFileArtworkImage
// and GetNSDataFromArtworkImage (declared in engine/MediaFileWrapper.h) are defined here.
#pragma once

// Installs the QtGui codec for the engine's artwork work; safe to call more than once.
void ArtworkImagesInstall();
