/*
 * Exercises the toolkit's movie, data reference and picture calls on files made in a temporary
 * folder. ffmpeg makes the sound file and ffprobe's reading of it is the yardstick for the track
 * information, so that test needs both programs under /usr/bin. The data reference test checks
 * exact byte layouts, and the picture test feeds one image in both by file and by handle. The
 * fixture turns a path into the FSSpec these calls take, which works for files that already exist.
 */
#include "PlugInTestSupport.h"
#include "ToolkitTestSupport.h"

#include "plugin/toolkit/QuickTime.h"

#include <QImage>
#include <QJsonArray>

namespace korvane::test
{
namespace
{

class QuickTimeTest : public ToolkitTest
{
  protected:
    // Goes from path to FSRef to FSSpec. The checks are EXPECT because gtest's ASSERT macros need
    // a function returning void; a failed step therefore reports and still returns a spec, zeroed
    // if nothing filled it.
    FSSpec Spec(const fs::path& path)
    {
        FSRef ref;
        FSSpec spec{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr), noErr);
        EXPECT_EQ(FSGetCatalogInfo(&ref, 0, nullptr, nullptr, &spec, nullptr), noErr);
        return spec;
    }
};

TEST_F(QuickTimeTest, AudioTrackFormatAgreesWithFFprobe)
{
    fs::path mov = dir / "tone.mov";
    // Starts at -1 so that a run that reports no exit status fails the check below.
    int code = -1;
    RunProgram("/usr/bin/ffmpeg",
               {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=0.2", "-ac", "2",
                "-c:a", "pcm_s16be", QString::fromStdString(mov.string())},
               &code);
    ASSERT_EQ(code, 0);
    QByteArray probe = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                       "stream=codec_tag_string,channels,sample_rate,bits_per_sample",
                                                       "-of", "json", QString::fromStdString(mov.string())});
    QJsonObject stream = QJsonDocument::fromJson(probe).object()["streams"].toArray()[0].toObject();

    FSSpec spec = Spec(mov);
    Movie movie = nullptr;
    ASSERT_EQ(GetMovieFromFile(&spec, &movie), noErr);
    Track track = nullptr;
    Media media = nullptr;
    SampleDescriptionHandle description = nullptr;
    SoundComponentData format{};
    ASSERT_EQ(GetMovieTrackAudioInfo(movie, 1, &track, &media, &description, &format), noErr);
    EXPECT_NE(track, nullptr);
    EXPECT_EQ(media, track);
    // Unpacks the 32-bit code from the top byte down and ends it with a zero: 0x74776F73 becomes
    // "twos".
    char fourcc[5] = {char(format.format >> 24), char(format.format >> 16), char(format.format >> 8),
                      char(format.format), 0};
    EXPECT_EQ(QString(fourcc), stream["codec_tag_string"].toString());
    EXPECT_EQ(format.numChannels, stream["channels"].toInt());
    EXPECT_EQ(format.sampleSize, stream["bits_per_sample"].toInt());
    // The rate is 16.16 fixed point, so 22050 is held as 22050 * 65536 = 1445068800 and the shift
    // drops the fraction. ffprobe writes this field as a JSON string, hence toString() before
    // toUInt().
    EXPECT_EQ(format.sampleRate >> 16, stream["sample_rate"].toString().toUInt());
    EXPECT_GT(GetHandleSize(description), 36);
    DisposeHandle(description);
    // Track numbers count from 1 and the file has a single track, so 2 is refused. The line after
    // shows that a caller may pass null for each result it does not want.
    EXPECT_EQ(GetMovieTrackAudioInfo(movie, 2, &track, nullptr, nullptr, nullptr), invalidTrack);
    EXPECT_EQ(GetMovieTrackAudioInfo(movie, 1, nullptr, nullptr, nullptr, nullptr), noErr);

    // Saving writes a copy of the movie's file with the creator.
    FSSpec copy;
    std::string copyName = "copy.mov";
    Str255 name;
    SetPascal(name, copyName);
    // copy.mov does not exist yet; the spec just names it in the source file's own folder by
    // reusing its volume and parent.
    FSMakeFSSpec(spec.vRefNum, spec.parID, name, &copy);
    ASSERT_EQ(SaveMovieToFile(movie, &copy, 0x4B6F7276), noErr);
    EXPECT_EQ(FileBytes(dir / "copy.mov"), FileBytes(mov));
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(&copy, &info), noErr);
    EXPECT_EQ(info.fdCreator, 0x4B6F7276u);
    EXPECT_EQ(info.fdType, kQTFileTypeMovie);
    // A movie object that was not read from a file has nothing to copy, so saving it is refused.
    OpaqueMovie made;
    EXPECT_EQ(SaveMovieToFile(&made, &copy, 0), kUnsupportedErr);
    EXPECT_EQ(SaveMovieToFile(movie, nullptr, 0), paramErr);
    DisposeMovie(movie);
}

TEST_F(QuickTimeTest, DataReferences)
{
    Handle data = NewHandle(3);
    Handle ref = nullptr;
    ASSERT_EQ(CreateHandleDataRef(data, nullptr, 0, nullptr, nullptr, 0, &ref), noErr);
    EXPECT_EQ(GetHandleSize(ref), 4) << "a data handle alone";
    EXPECT_EQ(DataRefHandle(ref), data);
    DisposeHandle(ref);

    const unsigned char mime[] = "\x0A"
                                 "image/jpeg";
    ASSERT_EQ(CreateHandleDataRef(data, nullptr, 0, mime, nullptr, 0, &ref), noErr);
    std::string bytes(*ref, size_t(GetHandleSize(ref)));
    // 4 bytes for the handle, 1 for the empty name's length, 8 for the atom header and 11 for the
    // Pascal string (its length byte and 10 characters): 24 in all.
    EXPECT_EQ(bytes.size(), 4u + 1 + 8 + 11);
    EXPECT_EQ(bytes[4], '\0') << "an empty name before the MIME atom";
    // The atom's size is big-endian and counts its own header: 8 + 11 = 19 = 0x13.
    EXPECT_EQ(bytes.substr(5, 8), std::string("\0\0\0\x13mime", 8));
    EXPECT_EQ(bytes.substr(13), std::string("\x0A"
                                            "image/jpeg"));
    DisposeHandle(ref);

    // The literal is split because 'a' is a hex digit: "\x05a" would be read as one escape, 0x5A.
    const unsigned char fileName[] = "\x05"
                                     "a.jpg";
    ASSERT_EQ(CreateHandleDataRef(nullptr, fileName, 0x4A504547, nullptr, "xyz", 3, &ref), noErr);
    bytes.assign(*ref, size_t(GetHandleSize(ref)));
    // 4 zero bytes for the null handle, 6 for the name, 12 for the ftyp atom and 11 for the data
    // atom make 33. The length is given explicitly because the text holds zero bytes that would
    // otherwise end it.
    EXPECT_EQ(bytes, std::string("\0\0\0\0\x05"
                                 "a.jpg"
                                 "\0\0\0\x0C"
                                 "ftypJPEG"
                                 "\0\0\0\x0B"
                                 "dataxyz",
                                 33));
    DisposeHandle(ref);
    DisposeHandle(data);

    // An empty file is enough here, but it must exist for Spec to resolve it.
    QFile f(QString::fromStdString((dir / "pic.png").string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    FSSpec spec = Spec(dir / "pic.png");
    ASSERT_EQ(CreateAliasDataRef(&spec, 0x504E4720, nullptr, &ref), noErr);
    bytes.assign(*ref, size_t(GetHandleSize(ref)));
    // The name takes 4 + 1 + 7 = 12 bytes. The ftyp atom then runs from 12 to 23, with its size
    // first, so its tag is at 16 and the tag of the data atom is at 24 + 4 = 28.
    EXPECT_EQ(bytes.substr(0, 12), std::string("\0\0\0\0\x07pic.png", 12));
    EXPECT_EQ(bytes.substr(16, 8), "ftypPNG ");
    EXPECT_EQ(bytes.substr(28, 4), "data");
    DisposeHandle(ref);
}

TEST_F(QuickTimeTest, PicturesMimeTypesAndTheCompressionDialog)
{
    // Width and height differ so that swapping them would show in the checks of the picture frame.
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    fs::path png = dir / "red.png";
    ASSERT_TRUE(image.save(QString::fromStdString(png.string())));
    FSSpec spec = Spec(png);
    PicHandle pic = nullptr;
    ASSERT_EQ(GetPictureFromFile(&spec, &pic), noErr);
    EXPECT_EQ(RectWidth(PictureOf(pic).picFrame), 7);
    EXPECT_EQ(PictureOf(pic).image.pixel(3, 3), qRgb(255, 0, 0));
    KillPicture(pic);

    QByteArray bytes = FileBytes(png);
    Handle data = NewHandle(Size(bytes.size()));
    std::memcpy(*data, bytes.constData(), size_t(bytes.size()));
    ASSERT_EQ(ConvertGraphicsImageToPicture(data, &pic), noErr);
    EXPECT_EQ(RectHeight(PictureOf(pic).picFrame), 5);
    KillPicture(pic);
    SetHandleSize(data, 16);
    std::memcpy(*data, "\0\0\0\0\0\0\0\0\0\0\x11\x01\x01\0\x0A\0", 16); // a QuickDraw opcode picture
    EXPECT_EQ(ConvertGraphicsImageToPicture(data, &pic), kUnsupportedErr);
    // pic still held the address of the picture killed above, so this shows that a failed
    // conversion resets the result.
    EXPECT_EQ(pic, nullptr);
    DisposeHandle(data);

    // The wanted atom comes second, so the search has to pass over one of another type.
    Handle container = NewAtomContainerForTesting({{0x6E616D65, "x"}, {kDataRefExtensionMIMEType, "audio/mpeg"}});
    Str255 mime;
    ASSERT_EQ(ExtractMIMETypeFromAtomContainer(container, mime), noErr);
    EXPECT_EQ(Pascal(mime), "audio/mpeg");
    DisposeHandle(container);
    container = NewAtomContainerForTesting({{0x6E616D65, "x"}});
    EXPECT_EQ(ExtractMIMETypeFromAtomContainer(container, mime), cannotFindAtomErr);
    DisposeHandle(container);

    EXPECT_EQ(QTDisplayCompressionSettingsDialog(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr), -9405);
}

} // namespace
} // namespace korvane::test
