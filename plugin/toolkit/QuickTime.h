// Movies, pictures from image files and image data, the image-compression settings dialog, the
// MIME type of an atom container, the format of a movie's audio track, and handle and alias
// data references.
//
// On this platform:
// - A movie is its movie atom ('moov'), read through the tag library's MP4 atom tree from the
//   file's data fork, else from the file's first 'moov' resource. Saving a movie writes a copy
//   of the file it came from; a movie without a source file cannot be saved (kUnsupportedErr).
// - Pictures come from the image readers of Qt; data they cannot read (QuickDraw opcode
//   pictures among them) gives kUnsupportedErr.
// - There is no image-compression settings component: the dialog answers -9405.
// - A handle data reference names its data handle by a 32-bit token (a handle does not fit in
//   the layout's 4 bytes here); DataRefHandle gives the handle back.
// - Atom containers and data references keep their byte layouts (big-endian sizes and types).
#pragma once

#include "plugin/toolkit/Toolbox.h"

#include <string>
#include <vector>

enum : OSErr {
    noMediaHandler = -2006,
    invalidMedia = -2008,
    invalidTrack = -2009,
    invalidSampleDescription = -2041,
    cannotFindAtomErr = -2101,
    noComponentErr = -9405,
};
enum : OSType {
    kQTFileTypeMovie = 0x4D6F6F56,         // 'MooV'
    AudioMediaCharacteristic = 0x65617273, // 'ears'
    SoundMediaType = 0x736F756E,           // 'soun'
    HandleDataHandlerSubType = 0x686E646C, // 'hndl'
    kDataRefExtensionFileName = 0x666E616D,
    kDataRefExtensionMacOSFileType = 0x66747970,      // 'ftyp'
    kDataRefExtensionMIMEType = 0x6D696D65,           // 'mime'
    kDataRefExtensionInitializationData = 0x64617461, // 'data'
};

struct MovieTrackRecord {
    bool enabled = true;
    OSType handlerType = 0;
    std::vector<uint8_t> sampleDescription; // the first entry of the sample-description table
};
struct OpaqueMovie {
    std::vector<MovieTrackRecord> tracks;
    std::string sourcePath;
};
typedef OpaqueMovie* Movie;
typedef MovieTrackRecord* Track;
typedef MovieTrackRecord* Media;
typedef Handle SampleDescriptionHandle;

// The audio format record filled from a sound sample description.
struct SoundComponentData {
    int32_t flags;
    OSType format;
    int16_t numChannels;
    int16_t sampleSize;
    uint32_t sampleRate; // 16.16
    int32_t sampleCount;
    uint8_t* buffer;
    int32_t reserved;
};

OSErr GetMovieFromFile(const FSSpec* file, Movie* movie);
void DisposeMovie(Movie movie);
OSErr SaveMovieToFile(Movie movie, const FSSpec* file, OSType creator);
OSErr GetPictureFromFile(const FSSpec* file, PicHandle* picture);
OSErr GetPictureFromFSRef(const FSRef* file, PicHandle* picture);
OSErr ConvertGraphicsImageToPicture(Handle imageData, PicHandle* picture);
OSErr QTDisplayCompressionSettingsDialog(void* filterProc, void* hookProc, long refCon, const unsigned char* buttonName,
                                         PicHandle testPicture, const Rect* testRect, int16_t testFlags,
                                         void* settings);
// The data of the first 'mime' atom at the container's top level, at most 255 bytes.
OSErr ExtractMIMETypeFromAtomContainer(Handle atomContainer, unsigned char* mimeType);
// A container of top-level leaf atoms (type, data), in the container byte layout.
Handle NewAtomContainerForTesting(const std::vector<std::pair<OSType, std::string>>& atoms);
OSErr GetMovieTrackAudioInfo(Movie movie, int32_t index, Track* track, Media* media,
                             SampleDescriptionHandle* description, SoundComponentData* format);
OSErr CreateHandleDataRef(Handle dataHandle, const unsigned char* fileName, OSType fileType,
                          const unsigned char* mimeType, const void* initialData, Size initialDataSize,
                          Handle* dataRef);
OSErr CreateAliasDataRef(const FSSpec* file, OSType fileType, const unsigned char* mimeType, Handle* dataRef);
// The data handle a handle data reference names (NULL when none).
Handle DataRefHandle(Handle dataRef);
