// The korvane Data Changer over tags as mutagen and TagLib write them with their defaults
// (ID3v2.3 and 2.4; texts in every encoding, a comment, a rating, lyrics, a private frame, an
// encapsulated object, chapters with a table of contents, and a cover of a megabyte of noise
// made by ffmpeg, whose JPEG header holds the comment marker FF FE), and one tagger over the
// other, changed through -t, -a, -g and -# with one and two digits, keeping the version and
// with each -v. No file may be refused; mutagen and TagLib judge the frames (peers::JudgeUpdate;
// written as 2.2, the frames without a 2.2 ID are dropped), the bytes the audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/KorvaneRuns.h"
#include "support/Environment.h"
#include "support/Files.h"
#include "tags/PeerReadings.h"

#if KORVANE_TEST_TAGLIB
#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#endif

namespace taggertags
{

namespace fs = std::filesystem;
namespace peers = korvane::test::peers;
using Bytes = std::vector<uint8_t>;
using ifftest::Quote;
using korvane::test::ReadFileBytes;

// mutagen's tags: argv[1] the folder, argv[2] the audio, argv[3] the cover. "mutagen-v24" is the
// tag of a user's report, without padding; "mutagen-v23" the same as 2.3 with mutagen's
// padding. With argv[4] ("over"), every MP3 file of the folder gets a user text added by
// mutagen, keeping its version.
constexpr char kMutagen[] = R"PY(
import sys, os
from mutagen.id3 import (ID3, TIT2, TPE1, TRCK, TALB, TCON, COMM, POPM, CTOC, CHAP, CTOCFlags, APIC, GEOB,
                         PRIV, USLT, TXXX)
top, audio, cover = sys.argv[1:4]
if len(sys.argv) > 4:
    for name in sorted(os.listdir(top)):
        path = os.path.join(top, name)
        t = ID3(path)
        t.add(TXXX(encoding=1, desc='mutagen', text=['over']))
        t.save(path, v2_version=t.version[1])
    print('made')
    sys.exit()
for version in (4, 3):
    path = os.path.join(top, 'mutagen-v2%d.mp3' % version)
    open(path, 'wb').write(open(audio, 'rb').read())
    t = ID3()
    t.add(TIT2(encoding=3, text=['L' * 300]))
    t.add(TPE1(encoding=2, text=['Hello World', 'Some Artist1']))
    t.add(TRCK(encoding=2, text=['3/12']))
    t.add(TALB(encoding=0, text=['Track Title']))
    t.add(TCON(encoding=2, text=['Rock']))
    t.add(COMM(encoding=3, lang='jpn', desc='', text=['e\u0301 combining']))
    t.add(POPM(email='rater@example.org', rating=1, count=0))
    t.add(CTOC(element_id='toc', flags=CTOCFlags.TOP_LEVEL | CTOCFlags.ORDERED, child_element_ids=['ch0', 'ch1'],
               sub_frames=[TIT2(encoding=3, text=['Chapters'])]))
    for n in range(2):
        t.add(CHAP(element_id='ch%d' % n, start_time=n * 100, end_time=n * 100 + 100,
                   sub_frames=[TIT2(encoding=1, text=['Chapter %d' % n])]))
    t.add(GEOB(encoding=1, mime='application/octet-stream', filename='data.bin', desc='blob', data=bytes(range(256)) * 3))
    t.add(PRIV(owner='org.example', data=b'\xff\xfe\x00\x01' * 40))
    t.add(USLT(encoding=1, lang='eng', desc='', text='La la la\nLa la'))
    t.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=open(cover, 'rb').read()))
    if version == 4:
        t.save(path, v2_version=4, padding=lambda info: 0)
    else:
        t.save(path, v2_version=3)
print('made')
)PY";

#if KORVANE_TEST_TAGLIB
// TagLib's tag of the same kinds of frames, saved with its defaults as `version` (3 or 4).
// Over a file already tagged, TagLib adds a user text and keeps what is there.
bool TagWithTagLib(const fs::path& path, const Bytes& cover, int version, bool over)
{
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    if (!file.isValid() || !tag)
        return false;
    using namespace TagLib::ID3v2;
    if (over) {
        auto* user = new UserTextIdentificationFrame(TagLib::String::UTF16);
        user->setDescription("taglib");
        user->setText("over");
        tag->addFrame(user);
    } else {
        tag->setTitle(TagLib::String(std::string(300, 'L')));
        auto* artist = new TextIdentificationFrame("TPE1", TagLib::String::UTF16BE);
        artist->setText(TagLib::StringList(TagLib::String("Hello World")).append(TagLib::String("Some Artist1")));
        tag->addFrame(artist);
        auto* track = new TextIdentificationFrame("TRCK", TagLib::String::UTF16);
        track->setText("3/12");
        tag->addFrame(track);
        tag->setAlbum("Track Title");
        tag->setGenre("Rock");
        auto* comment = new CommentsFrame(TagLib::String::UTF8);
        comment->setLanguage("jpn");
        comment->setText(TagLib::String("e\xcc\x81 combining", TagLib::String::UTF8));
        tag->addFrame(comment);
        auto* toc = new TableOfContentsFrame("toc", TagLib::ByteVectorList());
        toc->setIsTopLevel(true);
        toc->setIsOrdered(true);
        for (int n = 0; n < 2; ++n) {
            const std::string id = "ch" + std::to_string(n);
            toc->addChildElement(id.c_str());
            auto* title = new TextIdentificationFrame("TIT2", TagLib::String::UTF16);
            title->setText(("Chapter " + std::to_string(n)).c_str());
            FrameList inside;
            inside.append(title);
            tag->addFrame(new ChapterFrame(id.c_str(), unsigned(n * 100), unsigned(n * 100 + 100), 0xFFFFFFFF,
                                           0xFFFFFFFF, inside));
        }
        tag->addFrame(toc);
        auto* object = new GeneralEncapsulatedObjectFrame();
        object->setMimeType("application/octet-stream");
        object->setFileName("data.bin");
        object->setDescription("blob");
        TagLib::ByteVector blob;
        for (int i = 0; i < 768; ++i)
            blob.append(char(i));
        object->setObject(blob);
        tag->addFrame(object);
        auto* priv = new PrivateFrame();
        priv->setOwner("org.example");
        priv->setData(TagLib::ByteVector("\xff\xfe\x00\x01", 4));
        tag->addFrame(priv);
        auto* lyrics = new UnsynchronizedLyricsFrame(TagLib::String::UTF16);
        lyrics->setLanguage("eng");
        lyrics->setText("La la la\nLa la");
        tag->addFrame(lyrics);
        auto* picture = new AttachedPictureFrame();
        picture->setMimeType("image/jpeg");
        picture->setType(AttachedPictureFrame::FrontCover);
        picture->setPicture(TagLib::ByteVector(reinterpret_cast<const char*>(cover.data()), unsigned(cover.size())));
        tag->addFrame(picture);
    }
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                     version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
}
#endif

// The ID3v2 version of an MP3 file's tag (0 without one).
int VersionOf(const Bytes& file)
{
    return file.size() > 10 && file[0] == 'I' && file[1] == 'D' && file[2] == '3' ? file[3] : 0;
}

TEST(TaggerTags, EveryTagOfMutagenAndTagLibIsChangedInEveryModeAndLosesNoFrame)
{
#if !KORVANE_TEST_TAGLIB
    GTEST_SKIP() << "TagLib (libtag1-dev) is missing";
#else
    if (!peers::HavePeers(peers::kMutagen | peers::kTagLib) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/ffmpeg, /usr/bin/python3 with mutagen or TagLib is missing";
    korvane::test::TempDir dir;
    const fs::path home = dir / "home", made = dir / "made", over = dir / "over";
    fs::create_directories(home);
    fs::create_directories(made);
    fs::create_directories(over);
    const fs::path audioFile = dir / "audio.mp3", coverFile = dir / "cover.jpg";
    ASSERT_TRUE(korvane::test::cli::MakeMP3(audioFile));
    int status = -1;
    korvane::test::RunCommand("/usr/bin/ffmpeg -nostdin -v error -f lavfi -i "
                              "\"nullsrc=s=1200x1200,geq=lum='random(1)*255':cb=128:cr=128\" -frames:v 1 -q:v 2 -y " +
                                  Quote(coverFile) + " 2>&1",
                              &status);
    ASSERT_EQ(status, 0);
    const Bytes audio = ReadFileBytes(audioFile), cover = ReadFileBytes(coverFile);
    ASSERT_GT(cover.size(), 500000u);
    const std::string marker = "\xff\xfe";
    ASSERT_NE(std::string(cover.begin(), cover.end()).find(marker), std::string::npos);

    // The taggers' files, then each tagger over the other's.
    const std::string mutagen = "/usr/bin/python3 -c " + Quote(kMutagen) + " ";
    ASSERT_EQ(korvane::test::RunCommand(mutagen + Quote(made) + " " + Quote(audioFile) + " " + Quote(coverFile)),
              "made");
    for (int version : {3, 4}) {
        const fs::path file = made / ("taglib-v2" + std::to_string(version) + ".mp3");
        fs::copy_file(audioFile, file);
        ASSERT_TRUE(TagWithTagLib(file, cover, version, false));
    }
    for (const auto& entry : fs::directory_iterator(made)) {
        const std::string name = entry.path().filename().string();
        fs::copy_file(entry.path(), over / ("over-" + name));
        if (name.rfind("mutagen", 0) == 0) {
            ASSERT_TRUE(TagWithTagLib(over / ("over-" + name), cover, VersionOf(ReadFileBytes(entry.path())), true));
        }
    }
    ASSERT_EQ(
        korvane::test::RunCommand(mutagen + Quote(over) + " " + Quote(audioFile) + " " + Quote(coverFile) + " over"),
        "made");
    for (const auto& entry : fs::directory_iterator(over))
        fs::copy_file(entry.path(), made / entry.path().filename());
    fs::remove_all(over);

    const struct {
        const char* name;
        const char* arguments;
        const char* frame;
        const char* value;       // as the peers read it
        const char* taglibValue; // where TagLib reads it otherwise (a genre by its number)
    } changes[] = {
        {"title", "-t X", "TIT2", "\x1eX", nullptr},
        {"artist", "-a 'New Artist'", "TPE1", "\x1eNew Artist", nullptr},
        {"genre", "-g Rock", "TCON", "\x1eRock",
         "\x1e"
         "17"},
        {"track-1", "-# 1", "TRCK",
         "\x1e"
         "1/12",
         nullptr},
        {"track-10", "-# 10", "TRCK",
         "\x1e"
         "10/12",
         nullptr},
    };
    const struct {
        const char* name;
        const char* option;
        int version; // 0: kept
    } modes[] = {{"keep", "", 0}, {"v24", " -v 2.4", 4}, {"v23", " -v 2.3", 3}, {"v22", " -v 2.2", 2}};
    for (const auto& change : changes)
        for (const auto& mode : modes) {
            const fs::path songs = dir / (std::string(change.name) + "-" + mode.name);
            fs::create_directories(songs);
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(made)) {
                files.push_back(songs / entry.path().filename());
                fs::copy_file(entry.path(), files.back());
            }
            std::sort(files.begin(), files.end());
            ASSERT_EQ(files.size(), 8u);
            auto mutagenBefore = peers::MutagenReadings(files);
            std::vector<peers::Reading> taglibBefore;
            for (const fs::path& file : files) {
                taglibBefore.push_back(peers::TagLibReading(file));
            }
            const std::string out = korvane::test::cli::RunKorvaneOver(
                songs, home, std::string("-changer ") + change.arguments + mode.option);
            auto mutagenAfter = peers::MutagenReadings(files);
            for (size_t i = 0; i < files.size(); ++i) {
                const std::string name = files[i].filename().string();
                SCOPED_TRACE(std::string(change.name) + " " + mode.name + " " + name);
                peers::Update u;
                u.mutagenBefore = mutagenBefore[files[i].string()];
                u.taglibBefore = taglibBefore[i];
                u.mutagenAfter = mutagenAfter[files[i].string()];
                u.taglibAfter = peers::TagLibReading(files[i]);
                u.written = out.find("changed: " + name) != std::string::npos;
                const Bytes now = ReadFileBytes(files[i]);
                u.audioKept = peers::AudioBehindTag(now, audio);
                EXPECT_TRUE(u.written) << out;
                EXPECT_TRUE(u.audioKept);
                EXPECT_NE(u.mutagenAfter.text.find(peers::Entry(change.frame, change.value)), std::string::npos)
                    << u.mutagenAfter.text;
                // Both peers read every other frame as before; 2.2 has no ID for some of them
                // (chapters, private frames), which are named as dropped.
                std::string dropped;
                EXPECT_EQ(
                    peers::JudgeUpdate(u, change.frame, change.value, change.taglibValue, mode.version == 2, &dropped),
                    "")
                    << "dropped as ID3v2.2: " << dropped;
                // The cover stays byte for byte, also in 2.2.
                for (const auto& [id, value] : u.mutagenBefore.frames)
                    if (id == "APIC") {
                        bool kept = false;
                        for (const auto& frame : u.mutagenAfter.frames)
                            kept = kept || (frame.first == "APIC" && frame.second == value);
                        EXPECT_TRUE(kept) << "the cover changed";
                    }
            }
        }
#endif
}

// argv[1] the folder, argv[2] the audio. A title, an artist and a recording time of a year, a
// day or a minute ("2024", "2024-05-06", "2024-05-06T10:30"), as mutagen writes them in
// ID3v2.4 (TDRC) and 2.3 (TYER, TDAT, TIME); and in ID3v2.2 (TYE, TDA, TIM) as the standard
// lays the tag out.
constexpr char kDates[] = R"PY(
import sys, os, struct
from mutagen.id3 import ID3, TIT2, TPE1, TDRC
top, audio = sys.argv[1:3]
stamps = {'year': '2024', 'day': '2024-05-06', 'minute': '2024-05-06T10:30'}
for name, stamp in stamps.items():
    for version in (4, 3):
        path = os.path.join(top, 'v2%d-%s.mp3' % (version, name))
        open(path, 'wb').write(open(audio, 'rb').read())
        t = ID3()
        t.add(TIT2(encoding=3, text=['Title']))
        t.add(TPE1(encoding=3, text=['Artist']))
        t.add(TDRC(encoding=3, text=[stamp]))
        t.save(path, v2_version=version)
    frames = b''
    texts = [(b'TT2', 'Title'), (b'TP1', 'Artist'), (b'TYE', stamp[:4])]
    if len(stamp) >= 10:
        texts.append((b'TDA', stamp[8:10] + stamp[5:7]))
    if len(stamp) >= 16:
        texts.append((b'TIM', stamp[11:13] + stamp[14:16]))
    for fid, text in texts:
        body = b'\x00' + text.encode()
        frames += fid + struct.pack('>I', len(body))[1:] + body
    frames += bytes(64)
    size = bytes([(len(frames) >> shift) & 0x7f for shift in (21, 14, 7, 0)])
    with open(os.path.join(top, 'v22-%s.mp3' % name), 'wb') as out:
        out.write(b'ID3\x02\x00\x00' + size + frames + open(audio, 'rb').read())
print('made')
)PY";

// The recording time of each version, written with a new title in each version: counted frame
// by frame (mutagen's walk of the bytes; TagLib's frames where it tells the date frames apart),
// the tag holds no date frame but those the version written holds that time in, and no other
// frame more often than before (peers::JudgeUpdate names none new). The time itself is not
// compared across versions here: TagLib reads TYER of a 2.3 tag as a TDRC, beside a TDRC the tag
// holds, and leaves TDA and TIM of 2.2 out of the time; mutagen gives a time folded from TIME
// seconds.
TEST(TaggerTags, ARecordingTimeIsWrittenInTheDateFramesOfTheVersionWritten)
{
    if (!peers::HavePeers(peers::kMutagen | peers::kTagLib) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/ffmpeg, /usr/bin/python3 with mutagen or TagLib is missing";
    korvane::test::TempDir dir;
    const fs::path home = dir / "home", made = dir / "made", audioFile = dir / "audio.mp3";
    fs::create_directories(home);
    fs::create_directories(made);
    ASSERT_TRUE(korvane::test::cli::MakeMP3(audioFile, "0.3"));
    const Bytes audio = ReadFileBytes(audioFile);
    ASSERT_EQ(korvane::test::RunCommand("/usr/bin/python3 -c " + Quote(kDates) + " " + Quote(made) + " " +
                                        Quote(audioFile) + " 2>&1"),
              "made");
    const struct {
        const char* name;
        const char* option;
    } modes[] = {{"keep", ""}, {"v24", " -v 2.4"}, {"v23", " -v 2.3"}, {"v22", " -v 2.2"}};
    for (const auto& mode : modes) {
        const fs::path songs = dir / mode.name;
        fs::create_directories(songs);
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(made)) {
            files.push_back(songs / entry.path().filename());
            fs::copy_file(entry.path(), files.back());
        }
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files.size(), 9u);
        auto mutagenBefore = peers::MutagenReadings(files);
        std::vector<peers::Reading> taglibBefore;
        for (const fs::path& file : files)
            taglibBefore.push_back(peers::TagLibReading(file));
        const std::string out =
            korvane::test::cli::RunKorvaneOver(songs, home, std::string("-changer -t X") + mode.option);
        auto mutagenAfter = peers::MutagenReadings(files);
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string name = files[i].filename().string();
            SCOPED_TRACE(std::string(mode.name) + " " + name);
            peers::Update u;
            u.mutagenBefore = mutagenBefore[files[i].string()];
            u.taglibBefore = taglibBefore[i];
            u.mutagenAfter = mutagenAfter[files[i].string()];
            u.taglibAfter = peers::TagLibReading(files[i]);
            u.written = out.find("changed: " + name) != std::string::npos;
            u.audioKept = peers::AudioBehindTag(ReadFileBytes(files[i]), audio);
            EXPECT_TRUE(u.written) << out;
            EXPECT_TRUE(u.audioKept);
            const std::string verdict = peers::JudgeUpdate(u, "TIT2", "\x1eX");
            EXPECT_EQ(verdict.substr(0, verdict.find('\n')).find(" new;"), std::string::npos) << verdict;
        }
    }
}

} // namespace taggertags
