// TagLib's reading of a folder as a whole process, the comparison for the korvane Finder run as a
// process: it walks the folder tree as the plain C floor does (entries in directory order,
// symbolic links not followed), opens every regular file with TagLib's FileRef, takes title,
// artist, album, genre and comment as UTF-8 and the bit rate, sample rate, channels and length,
// then prints how many files it read.
//
// With TITLE it is instead the comparison for the Data Changer run as a process (`korvane FOLDER
// -changer -t TITLE`): it sets that title on every file and saves it; an MP3's ID3v2 tag in its
// version 2.4, and an ID3v1 block only where the file carries one (updated as korvane updates it,
// none made where there is none). Without audio properties: a tagger that only writes has no use
// for them. Then it prints how many files it wrote; a file it cannot save makes it end with
// status 1.
//
//   korvane_taglib_process FOLDER [TITLE]

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

namespace
{

size_t gChars = 0;
const char* gTitle = nullptr; // the title to write, or none to read
long gUnsaved = 0;

// Sets gTitle on the file and saves it.
void Write(TagLib::FileRef& file)
{
    file.tag()->setTitle(TagLib::String(gTitle, TagLib::String::UTF8));
    bool saved;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.file())) {
        // korvane's change rewrites an ID3v1 block the file carries along with its ID3v2 tag, so
        // such a block is saved here too rather than left with the old title.
        const int tags = TagLib::MPEG::File::ID3v2 | (mpeg->hasID3v1Tag() ? TagLib::MPEG::File::ID3v1 : 0);
        saved = mpeg->save(tags, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
    } else
        saved = file.save();
    if (!saved)
        ++gUnsaved;
}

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
        TagLib::FileRef file(path.c_str(), !gTitle);
        if (file.isNull() || !file.tag())
            continue;
        ++files;
        if (gTitle) {
            Write(file);
            continue;
        }
        TagLib::Tag* tag = file.tag();
        for (const TagLib::String& text : {tag->title(), tag->artist(), tag->album(), tag->genre(), tag->comment()})
            gChars += text.to8Bit(true).size();
        if (TagLib::AudioProperties* audio = file.audioProperties())
            gChars += size_t(audio->bitrate() + audio->sampleRate() + audio->channels() + audio->lengthInSeconds());
    }
    closedir(dir);
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER [TITLE]\n", argv[0]);
        return 2;
    }
    gTitle = argc == 3 ? argv[2] : nullptr;
    long files = Walk(argv[1]);
    if (gTitle) {
        std::printf("%ld files written, %ld not saved\n", files - gUnsaved, gUnsaved);
        return gUnsaved ? 1 : 0;
    }
    std::printf("%ld files (%zu)\n", files, gChars);
    return 0;
}
