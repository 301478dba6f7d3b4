// Every file of the shared corpus through the media file handle, on copies: a file that
// opens takes new values for the common fields (and a front cover where its format holds
// artwork), is saved, and reads them back here and in an independent reader (mutagen) with
// its audio untouched; a save without changes leaves the bytes alone; a file that is
// refused, at open or at update, is left byte for byte as it was. The inputs that once broke
// a fuzz target are replayed through the same steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fuzz/FuzzHarness.h"
#include "tags/MediaFile.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Peers.h"

namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using korvane::test::CopyFixture;
using korvane::test::FixturesDir;
using korvane::test::TempDir;

const char* const kPython = "/usr/bin/python3";
const char* const kFFmpeg = "/usr/bin/ffmpeg";

// The values every writable file takes. The title holds a character outside ISO-8859-1.
const char* const kTitle = "T\xC3\xADtulo \xE2\x82\xAC";
// The accented letter here exists in ISO-8859-1, unlike the title's euro sign, so the two fields
// cover both cases. In both strings the letter after \xAD is no hex digit; one from a to f would
// be taken into the escape.
const char* const kArtist = "Art\xC3\xADst";
const char* const kAlbum = "An Album";
const char* const kGenre = "Jazz";
const char* const kComment = "A comment";
const int32_t kYear = 1999;
// Track and total differ, so a reader or writer that swaps the two fields shows up in the
// comparison.
const int32_t kTrack = 4;
const int32_t kTotal = 12;

// The MP3 writer needs a tag version; other writers ignore the options.
const MediaFileUpdateOptions kUpdateOptions = kMediaFileUpdateID3v23 | kMediaFileUpdateID3v11;

// A file that cannot be opened gives an empty result, just as an empty file does; a caller to whom
// that matters has to check for it.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes the path one shell word in single quotes. A quote inside closes the word, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const fs::path& path)
{
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command; its standard output, and whether it exited with 0.
bool Run(const std::string& command, std::string* output)
{
    // Cleared first, so that a command that cannot be started leaves no text of an earlier one
    // behind.
    output->clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[4096];
    size_t n;
    // The output is read to its end before pclose, so a command that prints more than the pipe
    // holds can finish. Chunks are appended by length, which keeps zero bytes.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output->append(buffer, n);
    // pclose gives a wait status, not an exit code: -1 means it could not be had, and an end by a
    // signal has no exit code, so both count as failure.
    int status = pclose(pipe);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveTools()
{
    return korvane::test::HavePeers(korvane::test::kMutagen) && access(kFFmpeg, X_OK) == 0;
}

// Gives bare file names, not paths, and does not go into subfolders. A folder that cannot be
// opened gives an empty list rather than an exception, so the tests keep a lower bound on what
// they handled.
std::vector<std::string> CorpusFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(FixturesDir() / folder, ec))
        if (entry.is_regular_file())
            files.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order; sorting makes runs and their reports comparable.
    std::sort(files.begin(), files.end());
    return files;
}

// ---------------------------------------------------------------------------
// The audio payload of each kind, found without the library's help.

uint32_t BE32(const uint8_t* p)
{
    // Each byte is widened before its shift, as a byte of 0x80 or more shifted by 24 would not fit
    // a signed int. The bytes 00 00 01 2C give 300.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t LE32(const uint8_t* p)
{
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// MP3: the bytes between the ID3v2 tag at the start (its declared size) and an ID3v1 block.
Bytes MPEGPayload(const Bytes& data)
{
    size_t start = 0;
    if (data.size() >= 10 && memcmp(data.data(), "ID3", 3) == 0) {
        const uint8_t* s = data.data() + 6;
        // The size in an ID3v2 header holds seven bits to a byte, the top bit unused: 00 00 02 01
        // is 2 * 128 + 1 = 257, not 513. It counts neither the ten-byte header nor a footer.
        const size_t body =
            size_t(s[0] & 0x7F) << 21 | size_t(s[1] & 0x7F) << 14 | size_t(s[2] & 0x7F) << 7 | (s[3] & 0x7F);
        // Flag 0x10 announces a ten-byte footer after the tag. A body of 257 puts the audio at
        // 267, or at 277 with a footer. A size that points past the end is clipped, so start never
        // exceeds the data.
        start = std::min(data.size(), 10 + body + ((data[5] & 0x10) ? 10 : 0));
    }
    size_t end = data.size();
    // The ID3v1 block is looked for only where 128 bytes are left after the tag, so the two cannot
    // overlap and end stays at or above start.
    if (end >= start + 128 && memcmp(data.data() + end - 128, "TAG", 3) == 0)
        end -= 128;
    return Bytes(data.begin() + long(start), data.begin() + long(end));
}

// AIFF/AIFC and WAVE: the body of the sound chunk ("SSND" or "data"), clipped to the file.
Bytes SoundChunk(const Bytes& data)
{
    // The form's id, its size and its type take twelve bytes; the first chunk begins right after
    // them.
    if (data.size() < 12)
        return {};
    // RIFF stores its sizes little-endian, AIFF big-endian. Whatever does not begin with RIFF is
    // walked as AIFF.
    const bool riff = memcmp(data.data(), "RIFF", 4) == 0;
    const char* wanted = riff ? "data" : "SSND";
    // The loop goes on only while a whole eight-byte chunk header fits, so the id and size are
    // read inside the data.
    for (size_t pos = 12; pos + 8 <= data.size();) {
        const uint32_t size = riff ? LE32(&data[pos + 4]) : BE32(&data[pos + 4]);
        if (memcmp(&data[pos], wanted, 4) == 0) {
            // A chunk may declare more than the file holds, as in a file cut short; what is there
            // is then the payload.
            const size_t end = std::min(data.size(), pos + 8 + size_t(size));
            return Bytes(data.begin() + long(pos + 8), data.begin() + long(end));
        }
        // Chunks start at even offsets, so an odd body is followed by a pad byte its size leaves
        // out: a body of 5 moves on by 8 + 5 + 1 = 14. The step is at least 8, so the walk ends
        // even on chunks of size 0.
        pos += 8 + size_t(size) + (size & 1);
    }
    return {};
}

// MP4, Ogg, FLAC: the decoded audio's hash; empty when the decoder refuses the file.
std::string DecodedAudio(const fs::path& path)
{
    std::string out;
    // The hash is of decoded samples, so a container laid out anew around the same audio compares
    // equal. Mapping only the audio streams keeps a cover, which ffmpeg shows as a video stream,
    // out of it. A failing exit gives the empty text even if something was printed.
    if (!Run(std::string(kFFmpeg) + " -nostdin -v error -i " + Quote(path) + " -map 0:a -f md5 - 2>/dev/null", &out))
        return {};
    return out;
}

// Chooses how PayloadOf finds the audio: by cutting the tags off the bytes, by walking the chunks,
// or by decoding. None compares as empty.
enum class Payload { None, MPEG, Sound, Decoded };

// What a kind of file is checked for.
struct Kind {
    MediaFileType type;
    const char* name;
    // Where false, setting a title must give kUnsupportedErr, and an update must succeed without
    // touching the file.
    bool writable;
    bool artwork;          // holds a front cover
    bool artworkForOthers; // the independent reader sees it (FLAC keeps it in its own block)
    Payload payload;
    // The prefix that tells the script which mutagen class to open the file with. It may be null
    // for a read-only kind, since only saved files are handed to the script.
    const char* mutagenKind;
};

// A file that opens with a type absent from this table fails the tests, so a newly supported
// format needs a row here first.
const Kind kKinds[] = {
    {kMediaFileTypeMP3, "MP3", true, true, true, Payload::MPEG, "id3"},
    {kMediaFileTypeMP4, "MP4", true, true, true, Payload::Decoded, "mp4"},
    {kMediaFileTypeOgg, "Ogg", true, false, false, Payload::Decoded, "ogg"},
    {kMediaFileTypeFLAC, "FLAC", true, true, false, Payload::Decoded, "flac"},
    {kMediaFileTypeAIFF, "AIFF", true, true, true, Payload::Sound, "aiff"},
    {kMediaFileTypeWAVE, "WAVE", true, true, true, Payload::Sound, "wave"},
    {kMediaFileTypeEXIF, "EXIF", false, false, false, Payload::None, nullptr},
    {kMediaFileTypeQuickTime, "QuickTime", false, false, false, Payload::None, nullptr},
};

// The result points into the constant table, so it can be kept for the whole run; null means an
// unlisted type.
const Kind* KindOf(MediaFileType type)
{
    for (const Kind& kind : kKinds)
        if (kind.type == type)
            return &kind;
    return nullptr;
}

// The payload as a comparable text: the bytes themselves or the decoder's hash.
std::string PayloadOf(const Kind& kind, const fs::path& path)
{
    // The string is built from iterators, not from a C string, so zero bytes in the audio are kept
    // and compared.
    switch (kind.payload) {
    case Payload::MPEG: {
        Bytes b = MPEGPayload(ReadFile(path));
        return std::string(b.begin(), b.end());
    }
    case Payload::Sound: {
        Bytes b = SoundChunk(ReadFile(path));
        return std::string(b.begin(), b.end());
    }
    case Payload::Decoded:
        return DecodedAudio(path);
    // A kind without payload gives the same empty text before and after a save, so the audio
    // comparison holds for it whatever the file contains; its bytes are checked apart from this.
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------
// Reading through the handle

std::string CopyString(MediaFileRef ref, MediaFileDataID id)
{
    char* text = nullptr;
    OSStatus err = MediaFileCopyString(ref, id, &text);
    // A failed read becomes its status in angle brackets, which matches no expected value and
    // shows the status in the test's message. The text is copied before the buffer is freed.
    std::string s = err == 0 && text ? text : "<" + std::to_string(err) + ">";
    free(text);
    return s;
}

int32_t GetInteger(MediaFileRef ref, MediaFileDataID id)
{
    int32_t value = -1;
    // -1 stands for a failed read; none of the expected numbers is negative, so it cannot pass for
    // one.
    if (MediaFileGetInteger(ref, id, &value) != 0)
        return -1;
    return value;
}

Bytes CopyData(MediaFileRef ref, MediaFileDataID id)
{
    void* data = nullptr;
    uint32_t length = 0;
    // A failed read gives an empty result, so a comparison with the cover means something only if
    // the cover itself is not empty.
    if (MediaFileCopyData(ref, id, &data, &length) != 0)
        return {};
    Bytes b(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
    free(data);
    return b;
}

// Sets the common fields; the first failing setter's name, or empty.
std::string SetCommonFields(MediaFileRef ref, const Kind& kind, const Bytes& cover)
{
    // The braces call the setters in the order written while the array is being filled, so all of
    // them run even when an early one fails; the loop after it only picks the first failure to
    // report. A kind without artwork counts its cover step as done.
    struct {
        const char* what;
        OSStatus err;
    } steps[] = {
        {"title", MediaFileSetString(ref, kMediaFileDataIDTitle, kTitle)},
        {"artist", MediaFileSetString(ref, kMediaFileDataIDArtist, kArtist)},
        {"album", MediaFileSetString(ref, kMediaFileDataIDAlbum, kAlbum)},
        {"year", MediaFileSetInteger(ref, kMediaFileDataIDYear, kYear)},
        {"track", MediaFileSetInteger(ref, kMediaFileDataIDTrackNumber, kTrack)},
        {"total", MediaFileSetInteger(ref, kMediaFileDataIDTotalTracks, kTotal)},
        {"genre", MediaFileSetString(ref, kMediaFileDataIDGenre, kGenre)},
        {"comment", MediaFileSetString(ref, kMediaFileDataIDComment, kComment)},
        {"cover", kind.artwork ? MediaFileSetData(ref, kMediaFileDataIDArtwork, cover.data(), uint32_t(cover.size()))
                               : OSStatus(0)},
    };
    for (const auto& step : steps)
        if (step.err != 0)
            return std::string(step.what) + " " + std::to_string(step.err);
    return {};
}

// What our reader finds after the save, in the independent reader's terms.
std::map<std::string, std::string> OurValues(MediaFileRef ref)
{
    // The keys must be those of ExpectedValues, as the two maps are compared whole; a key in only
    // one of them fails every file. The cover is left out and compared by its bytes.
    return {
        {"title", CopyString(ref, kMediaFileDataIDTitle)},
        {"artist", CopyString(ref, kMediaFileDataIDArtist)},
        {"album", CopyString(ref, kMediaFileDataIDAlbum)},
        {"year", std::to_string(GetInteger(ref, kMediaFileDataIDYear))},
        {"track", std::to_string(GetInteger(ref, kMediaFileDataIDTrackNumber))},
        {"total", std::to_string(GetInteger(ref, kMediaFileDataIDTotalTracks))},
        {"genre", CopyString(ref, kMediaFileDataIDGenre)},
        {"comment", CopyString(ref, kMediaFileDataIDComment)},
    };
}

std::map<std::string, std::string> ExpectedValues()
{
    // Numbers are written without padding or a total, as the script splits an ID3 track text such
    // as 4/12 into 4 and 12 before printing it.
    return {
        {"title", kTitle},
        {"artist", kArtist},
        {"album", kAlbum},
        {"year", std::to_string(kYear)},
        {"track", std::to_string(kTrack)},
        {"total", std::to_string(kTotal)},
        {"genre", kGenre},
        {"comment", kComment},
    };
}

// ---------------------------------------------------------------------------
// The independent reader, run once over every written file.

const char kMutagenScript[] = R"PY(
import sys, hashlib
from mutagen.id3 import ID3
from mutagen.mp4 import MP4
from mutagen.oggvorbis import OggVorbis
from mutagen.flac import FLAC
from mutagen.aiff import AIFF
from mutagen.wave import WAVE

def emit(path, key, value):
    value = str(value).replace('\t', ' ').replace('\n', ' ')
    sys.stdout.write(path + '\t' + key + '\t' + value + '\n')

def id3_values(t):
    def text(k):
        f = t.getall(k)
        return str(f[0].text[0]) if f and f[0].text else ''
    number, _, total = text('TRCK').partition('/')
    tcon = t.getall('TCON')
    comms = [c for c in t.getall('COMM') if c.text and c.desc == '']
    covers = [hashlib.sha1(p.data).hexdigest() for p in t.getall('APIC') if p.type == 3]
    return {'title': text('TIT2'), 'artist': text('TPE1'), 'album': text('TALB'),
            'year': text('TDRC'), 'track': number, 'total': total,
            'genre': tcon[0].genres[0] if tcon and tcon[0].genres else '',
            'comment': comms[0].text[0] if comms else '', 'covers': ' '.join(covers)}

def mp4_values(t):
    def text(k):
        v = t.get(k)
        return str(v[0]) if v else ''
    trkn = t.get('trkn')
    covr = t.get('covr')
    return {'title': text('\xa9nam'), 'artist': text('\xa9ART'), 'album': text('\xa9alb'),
            'year': text('\xa9day'), 'track': str(trkn[0][0]) if trkn else '',
            'total': str(trkn[0][1]) if trkn else '', 'genre': text('\xa9gen'),
            'comment': text('\xa9cmt'),
            'covers': ' '.join(hashlib.sha1(bytes(c)).hexdigest() for c in covr or [])}

def vorbis_values(t):
    def text(*keys):
        for k in keys:
            v = t.get(k)
            if v:
                return v[0]
        return ''
    return {'title': text('title'), 'artist': text('artist'), 'album': text('album'),
            'year': text('year', 'date'), 'track': text('tracknumber'),
            'total': text('tracktotal', 'totaltracks'), 'genre': text('genre'),
            'comment': text('comment'), 'covers': ''}

for arg in sys.argv[1:]:
    kind, path = arg.split(':', 1)
    try:
        if kind == 'id3':
            values = id3_values(ID3(path))
        elif kind == 'mp4':
            values = mp4_values(MP4(path).tags or {})
        elif kind == 'ogg':
            values = vorbis_values(OggVorbis(path).tags)
        elif kind == 'flac':
            values = vorbis_values(FLAC(path).tags or {})
        elif kind == 'aiff':
            values = id3_values(AIFF(path).tags)
        else:
            values = id3_values(WAVE(path).tags)
    except Exception as e:
        emit(path, 'error', type(e).__name__ + ': ' + str(e))
        continue
    for k, v in values.items():
        emit(path, k, v)
)PY";

// path -> field -> value (or "error" -> why).
std::map<std::string, std::map<std::string, std::string>>
MutagenValues(const std::vector<std::pair<std::string, fs::path>>& files, const fs::path& scratch)
{
    // All files go to one run of the interpreter, and its lines are sorted back to their files by
    // path. A file the script cannot read has the single field "error"; if the script itself
    // fails, each file gets that field with the output.
    std::map<std::string, std::map<std::string, std::string>> values;
    if (files.empty())
        return values;
    const fs::path script = scratch / "read_tags.py";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before Python is started.
    std::ofstream(script) << kMutagenScript;
    std::string command = std::string(kPython) + " " + Quote(script);
    // Kind and path travel as one quoted argument. The script splits it at the first colon, so
    // colons in the path do no harm.
    for (const auto& [kind, path] : files)
        command += " " + Quote(kind + ":" + path.string());
    std::string output;
    // Error output is joined to the normal output, so that a traceback ends up in the failure
    // text. Warnings of a run that succeeds pass through the parser below as well.
    if (!Run(command + " 2>&1", &output)) {
        for (const auto& file : files)
            values[file.second.string()]["error"] = "the reader failed: " + output;
        return values;
    }
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // A line is path, tab, field, tab, value; lines without two tabs are passed over. The
        // script replaces tabs and newlines in a value by spaces, so a value cannot break the
        // line. For "p\ttitle\tX" the tabs are at 1 and 7, the field is the five characters from
        // 2, and the value starts at 8.
        size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a != std::string::npos && b != std::string::npos)
            values[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
    }
    return values;
}

// Hashed by Python so that the text has the same lowercase hex form as the script's cover hashes.
// Each call overwrites the same scratch file.
std::string Sha1(const Bytes& data, const fs::path& scratch)
{
    const fs::path file = scratch / "sha1.bin";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    std::string out;
    Run(std::string(kPython) +
            " -c 'import hashlib,sys; print(hashlib.sha1(open(sys.argv[1],\"rb\").read()).hexdigest())' " + Quote(file),
        &out);
    // Drops the newline that print adds, which would keep the hash from being found in the covers
    // list.
    return out.substr(0, out.find('\n'));
}

// The figures of a run: printed, and written as `name` into the working folder (beside
// the test programs under ctest, or $KORVANE_REPORT_DIR) for CI to show.
void Report(const std::string& name, const std::string& line)
{
    printf("%s\n", line.c_str());
    const char* folder = getenv("KORVANE_REPORT_DIR");
    // A variable that is unset or set to nothing means the working folder. An earlier report of
    // the same name is replaced.
    std::ofstream(fs::path(folder && *folder ? folder : ".") / name) << line << "\n";
    ::testing::Test::RecordProperty("figures", line);
}

} // namespace

// A file takes one of four ways: refused at open, read-only, refused at update, or saved. The
// first three end with a comparison against the bytes read before the open. A saved file is read
// back, saved again and compared by its audio, then waits in its folder for the one mutagen run
// after the loop.
TEST(CorpusRoundTrip, EveryFileRoundTripsOrIsRefusedUnchanged)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/image.jpg");
    if (!HaveTools())
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and /usr/bin/python3 with mutagen (scripts/install-deps)";
    MediaFileUtilitiesInitialize();
    TempDir dir;
    const Bytes cover = ReadFile(FixturesDir() / "peer-corpus/image.jpg");
    // CopyData gives an empty result on failure, which would equal an empty cover and let the
    // read-back check pass.
    ASSERT_FALSE(cover.empty());
    const std::string coverSha = Sha1(cover, dir.path());

    std::map<std::string, int> roundTripped; // by kind
    int refusedAtOpen = 0, readOnly = 0, files = 0;
    std::vector<std::string> refusedAtUpdate;
    std::vector<std::pair<std::string, fs::path>> forMutagen;
    std::map<std::string, const Kind*> kindOfPath;

    for (const std::string& name : CorpusFiles("peer-corpus")) {
        SCOPED_TRACE(name);
        ++files;
        // A folder for each file lets the check after the save count its entries: one means that
        // the update left nothing beside the file.
        const fs::path folder = dir.path() / std::to_string(files);
        fs::create_directory(folder);
        const fs::path copy = CopyFixture("peer-corpus/" + name, folder);
        ASSERT_FALSE(copy.empty());
        const Bytes original = ReadFile(copy);

        MediaFileRef ref = nullptr;
        OSStatus err = MediaFileOpen(copy.c_str(), &ref);
        if (err != 0) {
            EXPECT_EQ(ref, nullptr);
            EXPECT_TRUE(ReadFile(copy) == original) << "a refused open changed the file";
            ++refusedAtOpen;
            continue;
        }
        // Done before the read-only kinds branch off, so that the comparison with the original
        // covers these reads too.
        korvane::fuzz::ReadEveryDataID(ref);
        MediaFileType type = 0;
        MediaFileGetType(ref, &type);
        const Kind* kind = KindOf(type);
        // Ends the test here, since kind is dereferenced from now on.
        ASSERT_NE(kind, nullptr) << "type " << type;

        if (!kind->writable) {
            EXPECT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, kTitle), kUnsupportedErr);
            EXPECT_EQ(MediaFileUpdate(ref, kUpdateOptions), 0);
            EXPECT_EQ(MediaFileClose(ref), 0);
            EXPECT_TRUE(ReadFile(copy) == original) << kind->name << " is read only";
            ++readOnly;
            continue;
        }

        // Has to be taken before the update, which rewrites this same copy.
        const std::string payload = PayloadOf(*kind, copy);
        const std::string failedSetter = SetCommonFields(ref, *kind, cover);
        EXPECT_EQ(failedSetter, "") << kind->name;
        err = MediaFileUpdate(ref, kUpdateOptions);
        // Closed before the file is looked at, and also after a refused update, so that the
        // comparison sees what the handle finally leaves on disk.
        EXPECT_EQ(MediaFileClose(ref), 0);
        if (err != 0) {
            // A refusal alone is no failure: the file is counted and named in the report, and only
            // a changed byte fails the test.
            EXPECT_TRUE(ReadFile(copy) == original) << "a refused update (" << err << ") changed the file";
            refusedAtUpdate.push_back(name + " (" + std::to_string(err) + ")");
            continue;
        }
        const Bytes written = ReadFile(copy);
        // Nothing but the file itself is left in its folder (no temporary copies).
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

        // Our reader.
        ref = nullptr;
        ASSERT_EQ(MediaFileOpen(copy.c_str(), &ref), 0) << "the saved file does not open again";
        EXPECT_EQ(OurValues(ref), ExpectedValues()) << kind->name;
        if (kind->artwork) {
            EXPECT_TRUE(CopyData(ref, kMediaFileDataIDArtwork) == cover) << "the cover does not read back";
        }
        // A save without changes leaves the saved file as it is.
        EXPECT_EQ(MediaFileUpdate(ref, kUpdateOptions), 0);
        EXPECT_EQ(MediaFileClose(ref), 0);
        EXPECT_TRUE(ReadFile(copy) == written) << "a second save changed the file";

        // The audio.
        if (kind->payload == Payload::Decoded && payload.empty()) {
            // The decoder refuses the file as it came: it must not accept the saved one as
            // different audio either.
            EXPECT_EQ(PayloadOf(*kind, copy), "") << "undecodable audio became decodable";
        } else {
            EXPECT_TRUE(PayloadOf(*kind, copy) == payload) << "the audio changed";
        }

        forMutagen.emplace_back(kind->mutagenKind, copy);
        // Keyed by the same path text that the script prints back, so the two maps can be joined.
        kindOfPath[copy.string()] = kind;
        ++roundTripped[kind->name];
    }

    // The independent reader sees the same values.
    auto theirs = MutagenValues(forMutagen, dir.path());
    // Goes over the files that were saved, not over what the reader printed: a file missing from
    // its output gets empty values here and fails.
    for (const auto& [path, kind] : kindOfPath) {
        SCOPED_TRACE(fs::path(path).filename().string());
        auto& values = theirs[path];
        ASSERT_EQ(values.count("error"), 0u) << values["error"];
        for (const auto& [field, expected] : ExpectedValues()) {
            EXPECT_EQ(values[field], expected) << field;
        }
        // An MP4 cover item may hold several images; ours replaces the last one.
        if (kind->artworkForOthers) {
            // A space on either side of both texts makes the hash match as a whole entry, also as
            // the first or last of the list: "aa bb" becomes " aa bb ", in which " bb " is found.
            EXPECT_NE((" " + values["covers"] + " ").find(" " + coverSha + " "), std::string::npos)
                << "the cover is not among " << values["covers"];
        }
    }

    int total = 0;
    std::string byKind;
    for (const auto& [name, count] : roundTripped) {
        total += count;
        byKind += (byKind.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    std::string refused;
    // The first name follows a colon and the others a comma, as in "2 at update: a (-1), b (-1)";
    // with no refusals nothing is added.
    for (const std::string& r : refusedAtUpdate)
        refused += (refused.empty() ? ": " : ", ") + r;
    Report("corpus-round-trip.txt", "corpus: " + std::to_string(files) + " files; " + std::to_string(total) +
                                        " round-tripped (" + byKind + "); " + std::to_string(refusedAtOpen) +
                                        " refused at open and " + std::to_string(refusedAtUpdate.size()) +
                                        " at update" + refused + ", each unchanged; " + std::to_string(readOnly) +
                                        " read-only, unchanged");
    // Without a lower bound, a corpus that is mostly refused would pass with hardly anything
    // checked.
    EXPECT_GE(total, 30);
    // Indexing adds a zero entry for a kind that is absent, so this comes after the report's text
    // has been built from the map.
    EXPECT_GT(roundTripped["AIFF"] + roundTripped["WAVE"], 0);
}

// A save without changes may bring a file into the writer's form once (an ID3v2.2 tag
// becomes 2.3, padding is added); saving again gives the same bytes, and the audio stays.
TEST(CorpusRoundTrip, SavingWithoutChangesIsStable)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/image.jpg");
    if (!HaveTools())
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and /usr/bin/python3 with mutagen (scripts/install-deps)";
    MediaFileUtilitiesInitialize();
    TempDir dir;
    int checked = 0;
    for (const std::string& name : CorpusFiles("peer-corpus")) {
        SCOPED_TRACE(name);
        const fs::path copy = CopyFixture("peer-corpus/" + name, dir.path());
        const Bytes original = ReadFile(copy);
        MediaFileRef ref = nullptr;
        if (MediaFileOpen(copy.c_str(), &ref) != 0)
            continue;
        MediaFileType type = 0;
        MediaFileGetType(ref, &type);
        const Kind* kind = KindOf(type);
        ASSERT_NE(kind, nullptr);
        // Read-only kinds come through here as well; their payload is empty on both sides, and
        // their repeated saves are compared like the others.
        const std::string payload = PayloadOf(*kind, copy);
        OSStatus err = MediaFileUpdate(ref, kUpdateOptions);
        EXPECT_EQ(MediaFileClose(ref), 0);
        if (err != 0) {
            EXPECT_TRUE(ReadFile(copy) == original) << "a refused update (" << err << ") changed the file";
        } else {
            // The result of the first save, not the original, is what later saves are held to.
            const Bytes first = ReadFile(copy);
            // An empty hash means that the decoder refused the file as it came, so there is no
            // audio to compare. For the other payloads an empty result is still compared.
            if (kind->payload != Payload::Decoded || !payload.empty()) {
                EXPECT_TRUE(PayloadOf(*kind, copy) == payload) << "the audio changed";
            }
            // Each round opens the file afresh, so the save works from what is on disk and not
            // from an older handle. The reference stays the first save, so a small drift in either
            // round shows; rounds 0 and 1 are saves 2 and 3.
            for (int again = 0; again < 2; ++again) {
                ref = nullptr;
                ASSERT_EQ(MediaFileOpen(copy.c_str(), &ref), 0);
                EXPECT_EQ(MediaFileUpdate(ref, kUpdateOptions), 0);
                EXPECT_EQ(MediaFileClose(ref), 0);
                EXPECT_TRUE(ReadFile(copy) == first) << "save " << again + 2 << " changed the file";
            }
            ++checked;
        }
        fs::remove(copy);
    }
    Report("corpus-stable-saves.txt",
           "corpus: saving without changes is stable for " + std::to_string(checked) + " files");
    EXPECT_GE(checked, 30);
}

// Every fixture, of any kind, opens (or not) and reads without a change to the file.
TEST(CorpusRoundTrip, EveryFixtureReadsWithoutChange)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/image.jpg");
    MediaFileUtilitiesInitialize();
    for (const std::string folder : {"peer-corpus", "exif"})
        for (const std::string& name : CorpusFiles(folder)) {
            SCOPED_TRACE(folder + "/" + name);
            // The harness is given the bytes and not the fixture's path.
            const Bytes data = ReadFile(FixturesDir() / folder / name);
            const std::string extension = fs::path(name).extension().string();
            // The harness takes the extension without its dot, ".jpg" as "jpg". The pointer leads
            // into the local string, which has to live until the call returns. A null result means
            // no problem; otherwise it is the text to show.
            const char* problem =
                korvane::fuzz::OpenAndRead(data.data(), data.size(), extension.empty() ? "" : extension.c_str() + 1);
            EXPECT_EQ(problem, nullptr) << problem;
        }
}

// Copies cut short, or with a byte changed inside their tags, are refused unchanged or
// written whole: what was written reads back, and a second save changes nothing.
TEST(CorpusRoundTrip, DamagedCopiesAreRefusedOrWrittenWhole)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/image.jpg");
    MediaFileUtilitiesInitialize();
    int tried = 0;
    for (const std::string& name : CorpusFiles("peer-corpus")) {
        const std::string extension = fs::path(name).extension().string();
        MediaFileType type = 0;
        // The order matters: an empty extension is ruled out before one is added to its pointer
        // further down, and the type is looked up only once it has been determined. The type is
        // asked for with the bare name, not a path to the file.
        if (extension.empty() || MediaFileDetermineType(name.c_str(), &type) != 0 || !KindOf(type) ||
            !KindOf(type)->writable)
            continue;
        const Bytes data = ReadFile(FixturesDir() / "peer-corpus" / name);
        std::vector<std::pair<std::string, Bytes>> variants;
        // A file of 1000 bytes is cut at 12, 100, 125, 500 and 999. Cuts that would not shorten
        // the file are dropped; that also covers an empty file, where size - 1 wraps round to the
        // largest value.
        for (size_t cut : {size_t(12), size_t(100), data.size() / 8, data.size() / 2, data.size() - 1})
            if (cut < data.size())
                variants.emplace_back("cut at " + std::to_string(cut), Bytes(data.begin(), data.begin() + long(cut)));
        for (size_t at : {size_t(5), size_t(9), size_t(40), size_t(70)})
            if (at < data.size()) {
                Bytes changed = data;
                // Flipping all eight bits changes the byte whatever it was: 0x03 becomes 0xFC.
                changed[at] ^= 0xFF;
                variants.emplace_back("byte " + std::to_string(at) + " changed", changed);
            }
        for (const auto& [what, bytes] : variants) {
            SCOPED_TRACE(name + ", " + what);
            const char* problem = korvane::fuzz::UpdateCopy(bytes.data(), bytes.size(), extension.c_str() + 1);
            EXPECT_EQ(problem, nullptr) << problem;
            ++tried;
        }
    }
    // A file gives at most nine variants, five cuts and four changed bytes, so passing takes at
    // least twelve writable files.
    EXPECT_GT(tried, 100);
}

// Every input a fuzz target once broke on is replayed through that target's steps. The file
// name says which: "<target>-<what it showed>", the target being open_<extension>,
// update_<extension>, expression or populate.
TEST(FuzzRegressions, EveryFindingReplaysCleanly)
{
    MediaFileUtilitiesInitialize();
    const fs::path folder = fs::path(KORVANE_SOURCE_DIR) / "tests" / "tags" / "regressions";
    // Checked first, as listing a folder that is not there would throw.
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    int replayed = 0;
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        const std::string name = input.filename().string();
        SCOPED_TRACE(name);
        // "update_mp3-short" gives "update_mp3"; a name without a dash is taken whole.
        const std::string target = name.substr(0, name.find('-'));
        const Bytes data = ReadFile(input);
        const char* problem = nullptr;
        // rfind from position 0 matches only at the beginning, so it is a prefix test. The 5 and 7
        // skip "open_" and "update_", leaving the extension: "update_mp3" gives "mp3".
        if (target.rfind("open_", 0) == 0)
            problem = korvane::fuzz::OpenAndRead(data.data(), data.size(), target.c_str() + 5);
        else if (target.rfind("update_", 0) == 0)
            problem = korvane::fuzz::UpdateCopy(data.data(), data.size(), target.c_str() + 7);
        else if (target == "expression")
            problem = korvane::fuzz::ExpandExpression(data.data(), data.size());
        else if (target == "populate")
            problem = korvane::fuzz::PopulateFromText(data.data(), data.size());
        else
            ADD_FAILURE() << "no target named " << target;
        // For an unknown target problem is still null, so that file fails once, by the message
        // above, and the replay goes on.
        EXPECT_EQ(problem, nullptr) << problem;
        ++replayed;
    }
    // An empty folder would otherwise pass without replaying anything.
    EXPECT_GT(replayed, 0);
}
