// TagLib's reading of a folder as a whole process, the comparison for the korvane Finder run as a
// process: it walks the folder tree as the plain C floor does (entries in directory order,
// symbolic links not followed), opens every regular file with TagLib's FileRef, takes title,
// artist, album, genre and comment as UTF-8 and the bit rate, sample rate, channels and length,
// then prints how many files it read.
//
//   korvane_taglib_process FOLDER

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace
{

size_t gChars = 0;

long Walk(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    long files = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st {
        };
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            files += Walk(path);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        TagLib::FileRef file(path.c_str());
        if (file.isNull() || !file.tag())
            continue;
        TagLib::Tag* tag = file.tag();
        for (const TagLib::String& text : {tag->title(), tag->artist(), tag->album(), tag->genre(), tag->comment()})
            gChars += text.to8Bit(true).size();
        if (TagLib::AudioProperties* audio = file.audioProperties())
            gChars += size_t(audio->bitrate() + audio->sampleRate() + audio->channels() + audio->lengthInSeconds());
        ++files;
    }
    closedir(dir);
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    long files = Walk(argv[1]);
    std::printf("%ld files (%zu)\n", files, gChars);
    return 0;
}
