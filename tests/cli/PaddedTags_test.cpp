// The korvane Data Changer over tags laid out as mutagen (ID3v2.3 and 2.4) and TagLib (2.3 and
// 2.4) write them with their default padding: a title, an artist and a last frame of 128 to 700
// bytes (an album, a cover, an encapsulated object, lyrics), the padding holding at its start
// nothing, an old frame a byte in, the tail of an old text, junk, ten zeros and an old frame, or
// ten zeros and an MPEG header (as an editor that shrinks a tag in place without clearing leaves
// them). Changed through -t, -a, -# 1, and -t with -v 2.3 and -v 2.4. mutagen and TagLib judge the
// frames (peers::JudgeUpdate: where both read a tag alike, every frame not set byte for byte);
// where both read it alike, no byte of what stood in the padding is left in the new tag; the
// audio follows the new tag byte for byte. A tag holding an MPEG header in its padding may be
// refused, the file unchanged.
#include <gtest/gtest.h>

#include <algorithm>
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
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#endif

namespace paddedtags
{

namespace fs = std::filesystem;
namespace peers = korvane::test::peers;
using Bytes = std::vector<uint8_t>;
using ifftest::Quote;
using korvane::test::ReadFileBytes;

// The last frames by kind, the sizes of their bodies, and what is planted in the padding (the
// bytes, and where), shared by the scripts and the test.
constexpr const char* kLasts[] = {"album", "cover", "object", "lyrics"};
constexpr int kSizes[] = {128, 300, 700};

// argv[1] the folder, argv[2] the audio, argv[3] "make" or "plant". make: mutagen's tags
// "mutagen-v2N-LAST-SIZE.mp3". plant: each file of the folder becomes "NAME-PLANT.mp3", one for
// each plant, its padding found by walking its frames.
constexpr char kScript[] = R"PY(
import sys, os
from mutagen.id3 import ID3, TIT2, TPE1, TALB, APIC, GEOB, USLT
top, audio, mode = sys.argv[1:4]
def syncsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])
old = b'TIT2' + syncsafe(12) + b'\x00\x00\x00Stale Title'
plants = {
    'none': (b'', 0),
    'old-frame': (old, 1),
    'leftover': (b'rtist leftover\x00', 0),
    'junk': (b'\x9c\x01\x5a\x33\xc4\x7e\x10\x2b', 0),
    'zeros-old-frame': (old, 10),
    'zeros-mpeg': (b'\xff\xfb\x90\x64', 10),
}
def last(kind, n):
    if kind == 'album':
        return TALB(encoding=0, text='A' * (n - 1))
    if kind == 'cover':
        return APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=cover(n - 14, n))
    if kind == 'object':
        return GEOB(encoding=0, mime='application/octet-stream', filename='data.bin', desc='blob',
                    data=bytes(range(1, 251)) * (n // 250) + bytes(range(1, n % 250 - 35)))
    return USLT(encoding=0, lang='eng', desc='', text='La la la ' * (n // 9))
if mode == 'make':
    for version in (3, 4):
        for kind in ('album', 'cover', 'object', 'lyrics'):
            for n in (128, 300, 700):
                path = os.path.join(top, 'mutagen-v2%d-%s-%d.mp3' % (version, kind, n))
                open(path, 'wb').write(open(audio, 'rb').read())
                t = ID3()
                t.add(TIT2(encoding=0, text='Title'))
                t.add(TPE1(encoding=0, text='Artist'))
                t.add(last(kind, n))
                t.save(path, v2_version=version)
else:
    made = 0
    for name in sorted(os.listdir(top)):
        path = os.path.join(top, name)
        d = open(path, 'rb').read()
        end = 10
        while d[end]:
            s = d[end + 4:end + 8]
            end += 10 + (sum(b << (7 * (3 - i)) for i, b in enumerate(s)) if d[3] == 4 else int.from_bytes(s, 'big'))
        for plant, (data, at) in plants.items():
            e = bytearray(d)
            e[end + at:end + at + len(data)] = data
            open(path[:-4] + '-' + plant + '.mp3', 'wb').write(e)
            made += 1
        os.remove(path)
    print(made)
)PY";

#if KORVANE_TEST_TAGLIB
// TagLib's tag of the same frames, saved with its defaults as `version` (3 or 4).
bool TagWithTagLib(const fs::path& path, const std::string& kind, int n, int version)
{
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    if (!file.isValid() || !tag)
        return false;
    using namespace TagLib::ID3v2;
    tag->setTitle("Title");
    tag->setArtist("Artist");
    if (kind == "album") {
        tag->setAlbum(std::string(size_t(n - 1), 'A'));
    } else if (kind == "cover") {
        auto* picture = new AttachedPictureFrame();
        picture->setMimeType("image/jpeg");
        picture->setType(AttachedPictureFrame::FrontCover);
        const Bytes data = korvane::test::cli::NoiseCover(size_t(n - 14), uint32_t(n));
        picture->setPicture(TagLib::ByteVector(reinterpret_cast<const char*>(data.data()), unsigned(data.size())));
        tag->addFrame(picture);
    } else if (kind == "object") {
        auto* object = new GeneralEncapsulatedObjectFrame();
        object->setMimeType("application/octet-stream");
        object->setFileName("data.bin");
        object->setDescription("blob");
        TagLib::ByteVector blob;
        for (int i = 0; i < n - 36; ++i)
            blob.append(char(1 + i % 250));
        object->setObject(blob);
        tag->addFrame(object);
    } else {
        auto* lyrics = new UnsynchronizedLyricsFrame(TagLib::String::Latin1);
        lyrics->setLanguage("eng");
        std::string text;
        while (text.size() + 9 <= size_t(n - 5))
            text += "La la la ";
        lyrics->setText(text);
        tag->addFrame(lyrics);
    }
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                     version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
}
#endif

// The plants' bytes, by the name's last part: none of them may stand in a tag written from a
// file whose tag both peers read alike.
const std::map<std::string, std::string> kPlanted = {
    {"old-frame", "Stale Title"},
    {"leftover", "rtist leftover"},
    {"junk", "\x9c\x01\x5a\x33\xc4\x7e\x10\x2b"},
    {"zeros-old-frame", "Stale Title"},
    {"zeros-mpeg", "\xff\xfb\x90\x64"},
};

// The fault of an album mutagen read with empty texts at its end (0x1E separators in its
// reading) and reads without them from an ID3v2.3 tag: "cut" to the texts that are not empty, as
// JudgeUpdate names a frame.
std::string AlbumWithoutEmptyTexts(const peers::Reading& before)
{
    for (const auto& [id, value] : before.frames)
        if (id == "TALB")
            return " TALB of " + std::to_string(value.size()) + " bytes now cut to " +
                   std::to_string(value.find_last_not_of('\x1e') + 1) + ";";
    return " TALB, which mutagen did not read;";
}

// A verdict without one expected fault of mutagen's reading: "" where it names that fault and
// nothing else; else the verdict, or that the expected fault is not in it.
std::string WithoutFault(const std::string& verdict, const std::string& fault)
{
    std::string faults = verdict.substr(0, verdict.find('\n'));
    const size_t clause = faults.find("mutagen reads ");
    const size_t at = clause == std::string::npos ? clause : faults.find(fault, clause);
    if (at == std::string::npos || at > faults.find("TagLib reads ", clause))
        return "mutagen does not read" + fault + " " + verdict;
    faults.erase(at, fault.size());
    if (at == clause + 13 && (at == faults.size() || faults[at] == ';'))
        faults.erase(clause, 13); // "mutagen reads" named no other frame
    return faults.find_first_not_of("; ") == std::string::npos ? "" : verdict;
}

TEST(PaddedTags, TagsOfMutagenAndTagLibWithBytesInTheirPaddingAreWrittenAsBothReadThem)
{
#if !KORVANE_TEST_TAGLIB
    GTEST_SKIP() << "TagLib (libtag1-dev) is missing";
#else
    if (!peers::HavePeers(peers::kMutagen | peers::kTagLib) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/ffmpeg, /usr/bin/python3 with mutagen or TagLib is missing";
    korvane::test::TempDir dir;
    const fs::path home = dir / "home", made = dir / "made", audioFile = dir / "audio.mp3";
    fs::create_directories(home);
    fs::create_directories(made);
    ASSERT_TRUE(korvane::test::cli::MakeMP3(audioFile, "0.3"));
    const Bytes audio = ReadFileBytes(audioFile);
    const std::string script = "/usr/bin/python3 -c " + Quote(std::string(korvane::test::cli::kPythonCover) + kScript) +
                               " " + Quote(made) + " " + Quote(audioFile) + " ";
    ASSERT_EQ(korvane::test::RunCommand(script + "make 2>&1"), "");
    for (int version : {3, 4})
        for (const char* kind : kLasts)
            for (int n : kSizes) {
                const fs::path file =
                    made / ("taglib-v2" + std::to_string(version) + "-" + kind + "-" + std::to_string(n) + ".mp3");
                fs::copy_file(audioFile, file);
                ASSERT_TRUE(TagWithTagLib(file, kind, n, version)) << file;
            }
    ASSERT_EQ(korvane::test::RunCommand(script + "plant 2>&1"), "288");

    const struct {
        const char* name;
        const char* arguments;
        const char* frame;
        const char* value; // as the peers read it
    } runs[] = {
        {"title", "-t X", "TIT2", "\x1eX"},
        {"artist", "-a 'New Artist'", "TPE1", "\x1eNew Artist"},
        {"track", "-# 1", "TRCK",
         "\x1e"
         "1"},
        {"v23", "-t X -v 2.3", "TIT2", "\x1eX"},
        {"v24", "-t X -v 2.4", "TIT2", "\x1eX"},
    };
    size_t alike = 0, refused = 0;
    bool misledChecked = false;
    for (const auto& run : runs) {
        const fs::path songs = dir / run.name;
        fs::create_directories(songs);
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(made)) {
            files.push_back(songs / entry.path().filename());
            fs::copy_file(entry.path(), files.back());
        }
        std::sort(files.begin(), files.end());
        std::vector<Bytes> before;
        std::vector<peers::Reading> taglibBefore;
        for (const fs::path& file : files) {
            before.push_back(ReadFileBytes(file));
            taglibBefore.push_back(peers::TagLibReading(file));
        }
        auto mutagenBefore = peers::MutagenReadings(files);
        const std::string out =
            korvane::test::cli::RunKorvaneOver(songs, home, std::string("-changer ") + run.arguments);
        auto mutagenAfter = peers::MutagenReadings(files);
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string name = files[i].filename().string();
            SCOPED_TRACE(std::string(run.name) + " " + name);
            peers::Update u;
            u.mutagenBefore = mutagenBefore[files[i].string()];
            u.taglibBefore = taglibBefore[i];
            u.written = out.find("changed: " + name) != std::string::npos;
            const Bytes now = ReadFileBytes(files[i]);
            u.unchanged = now == before[i];
            u.audioKept = peers::AudioBehindTag(now, audio);
            if (u.written) {
                u.mutagenAfter = mutagenAfter[files[i].string()];
                u.taglibAfter = peers::TagLibReading(files[i]);
            }
            // Bytes in the first ten of an ID3v2.4 padding mislead mutagen's count of frames: it
            // reads the sizes as plain numbers, its last frame taking in the padding (an album as
            // more texts: the bytes, then empty ones), where TagLib does not. The peers read the
            // tag otherwise: the frame is kept as long as mutagen read it. Written as 2.3, mutagen
            // drops an album's empty texts, so that no tag reads to it as before: that one fault
            // is expected, and every other one the verdict names stands.
            const bool mutagenMisled = std::string(run.name) == "v23" && u.mutagenBefore.plainSizes &&
                                       name.find("-album-") != std::string::npos && u.written;
            std::string verdict = peers::JudgeUpdate(u, run.frame, run.value);
            if (mutagenMisled) {
                const std::string fault = AlbumWithoutEmptyTexts(u.mutagenBefore);
                verdict = WithoutFault(verdict, fault);
                // The expected fault hides no other: a file whose audio, or another frame, changed
                // besides, and a refused update that changed the file, fail.
                if (!misledChecked) {
                    misledChecked = true;
                    peers::Update audioChanged = u, artistLost = u, refusedChanged = u;
                    Bytes changedAudio = now;
                    changedAudio.back() ^= 0x55;
                    audioChanged.audioKept = peers::AudioBehindTag(changedAudio, audio);
                    auto& frames = artistLost.mutagenAfter.frames;
                    frames.erase(
                        std::remove_if(frames.begin(), frames.end(), [](const auto& f) { return f.first == "TPE1"; }),
                        frames.end());
                    refusedChanged.written = refusedChanged.unchanged = false;
                    for (const peers::Update* simulated : {&audioChanged, &artistLost, &refusedChanged})
                        EXPECT_NE(WithoutFault(peers::JudgeUpdate(*simulated, run.frame, run.value), fault), "");
                }
            }
            const bool readAlike = u.mutagenBefore.text == u.taglibBefore.text && !u.mutagenBefore.plainSizes;
            alike += readAlike;
            refused += !u.written;
            // Only a tag holding an MPEG header in its padding may be refused.
            if (!u.written && name.find("-zeros-mpeg.") == std::string::npos)
                verdict += "; refused";
            // Nothing of what the padding held is in the new tag.
            std::string planted, plant;
            for (const auto& [kind, bytes] : kPlanted) {
                const std::string ending = "-" + kind + ".mp3";
                if (name.size() > ending.size() &&
                    name.compare(name.size() - ending.size(), ending.size(), ending) == 0 &&
                    kind.size() > plant.size()) {
                    plant = kind;
                    planted = bytes;
                }
            }
            if (u.written && readAlike && !planted.empty() && now.size() >= audio.size() &&
                std::string(now.begin(), now.end() - long(audio.size())).find(planted) != std::string::npos)
                verdict += "; the padding's bytes are in the new tag";
            EXPECT_EQ(verdict, "") << out;
        }
    }
    EXPECT_TRUE(misledChecked) << "no file misled mutagen: the expected fault was not checked";
    printf("%zu runs of %zu files, %zu read alike by mutagen and TagLib, %zu refused\n", std::size(runs), size_t(288),
           alike, refused);
#endif
}

} // namespace paddedtags
