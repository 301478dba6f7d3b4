// Pictures and movies as other programs make them, for the tests of what a tag writer does with a
// file it reads but never writes: a JPEG with camera (EXIF) data, a JPEG without (a cover saved by
// an image editor), a GIF and a QuickTime movie with a title, made by ffmpeg (exiftool adds the
// camera data), and text files under a GIF's and a movie's names. The tools run by absolute path.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/Files.h"

namespace korvane::test
{

// The JPEG without camera data: it does not open at all (the tag library reads a JPEG by its EXIF
// data), and has a cause of its own.
inline constexpr char kPlainPictureName[] = "cover.jpg";

// The files that open as a picture or a movie.
inline const std::vector<std::string>& PictureAndMovieNames()
{
    static const std::vector<std::string> names = {"photo.jpg", "still.gif", "clip.mov", "page.gif", "page.mov"};
    return names;
}

// True when ffmpeg and exiftool are here.
inline bool HavePictureTools()
{
    return access("/usr/bin/ffmpeg", X_OK) == 0 && access("/usr/bin/exiftool", X_OK) == 0;
}

// Makes kPlainPictureName and every file of PictureAndMovieNames in `folder`; false when one
// could not be made.
inline bool MakePicturesAndMovies(const std::filesystem::path& folder)
{
    const auto quoted = [&folder](const char* name) { return " '" + (folder / name).string() + "'"; };
    const std::string ffmpeg = "/usr/bin/ffmpeg -nostdin -v error -y -f lavfi ";
    const std::string still = ffmpeg + "-i color=c=red:s=16x16 -frames:v 1";
    const std::string commands[] = {
        still + quoted("photo.jpg"),
        "/usr/bin/exiftool -q -overwrite_original -Make=Korvane -Model=Test" + quoted("photo.jpg"),
        still + quoted(kPlainPictureName),
        still + quoted("still.gif"),
        ffmpeg + "-i testsrc=d=0.4:s=32x32:r=5 -c:v mpeg4 -metadata title=Clip" + quoted("clip.mov"),
    };
    for (const std::string& command : commands)
        if (std::system(command.c_str()) != 0)
            return false;
    WriteFile(folder / "page.gif", "<html>Not found</html>\n");
    WriteFile(folder / "page.mov", "This movie is not here.\n");
    return true;
}

// Every picture and movie MakePicturesAndMovies made in `folder` (kPlainPictureName included),
// by name, with its bytes.
inline std::map<std::string, std::string> PicturesAndMoviesBytes(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> bytes;
    for (const std::string& name : PictureAndMovieNames())
        bytes[name] = ReadFile(folder / name);
    bytes[kPlainPictureName] = ReadFile(folder / kPlainPictureName);
    return bytes;
}

} // namespace korvane::test
