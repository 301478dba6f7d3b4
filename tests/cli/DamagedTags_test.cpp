// The korvane Data Changer over ID3v2 tags whose declared size is wrong or whose padding holds
// what does not belong there. Each file is either refused and left byte for byte as it was, or
// written with every frame mutagen read before, no frame that no reader saw before, and
// directly behind the new tag exactly the audio bytes the test wrote.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <string>
#include <unistd.h>

#include "cli/KorvaneRuns.h"
#include "support/Environment.h"
#include "support/Files.h"

namespace damagedtags
{

namespace fs = std::filesystem;
using ifftest::Quote;

// Makes one file for each case: argv[1] the folder, argv[2] the base MP3 (2 seconds of CBR),
// argv[3] the folder for the same files with their tags as they were before the damage.
// Each file gets a mutagen tag (a title, an artist, a TXXX, a comment and what the case adds
// last), saved with the case's padding; then the case damages it. The audio each file holds
// is written as NAME.audio into the folder of the undamaged files.
constexpr char kMakeFiles[] = R"PY(
import sys, os
from mutagen.id3 import ID3, TIT2, TPE1, TXXX, COMM, APIC
top, base, whole = sys.argv[1:4]
os.makedirs(whole)
audio = open(base, 'rb').read()

def free_format(data):
    # Every frame header of the stream gets the free-format bit-rate index 0.
    data = bytearray(data)
    at = data.find(b'\xff\xfb')
    while 0 <= at < len(data) - 4:
        data[at + 2] &= 0x0f
        at = data.find(b'\xff\xfb', at + 4)
    return bytes(data)

def tag(version, padding, last=None):
    path = os.path.join(top, 'tag.tmp')
    open(path, 'wb').close()
    t = ID3()
    t.add(TIT2(encoding=0, text='Title'))
    t.add(TPE1(encoding=0, text='Artist'))
    t.add(TXXX(encoding=0, desc='note', text='a note'))
    t.add(COMM(encoding=0, lang='eng', desc='', text='A comment'))
    if last:
        t.add(last)
    t.save(path, v2_version=version, padding=lambda info: padding)
    data = bytearray(open(path, 'rb').read())
    os.remove(path)
    return data

def size(data):
    return sum(b << (7 * (3 - i)) for i, b in enumerate(data[6:10]))

def declare(data, n):
    global undamaged
    undamaged = bytes(data)
    data = bytearray(data)
    data[6:10] = bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])
    return data

undamaged = None

def save(name, data, sound=audio):
    open(os.path.join(top, name + '.mp3'), 'wb').write(bytes(data) + sound)
    open(os.path.join(whole, name + '.audio'), 'wb').write(sound)
    open(os.path.join(whole, name + '.mp3'), 'wb').write(bytes(undamaged) + sound)

big = APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=cover(3000))
t = tag(4, 0, big); save('cover-declared-1-short', declare(t, size(t) - 1))
t = tag(4, 0); save('declared-4-into-audio', declare(t, size(t) + 4))
t = tag(4, 5); save('declared-3-into-audio-padding-5', declare(t, size(t) + 3))
ff = free_format(audio)
t = tag(3, 100); save('free-format-declared-1000-into-audio', declare(t, size(t) + 1000), ff)
t = tag(3, 64); t[5] |= 0x80; undamaged = bytes(t); save('unsynchronised-free-format-declared-500-into-audio', declare(t, size(t) + 500), ff)
t = tag(4, 600, APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=cover(900)))
save('declared-over-the-info-frame', declare(t, size(t) + 417))
t = tag(3, 300); undamaged = bytes(t); t[len(t) - 104:len(t) - 100] = b'\xff\xfb\x90\x64'
save('stray-header-in-padding', t)
t = tag(4, 200); undamaged = bytes(t); stale = b'TIT2\x00\x00\x00\x0c\x00\x00\x00Stale Title'
t[len(t) - 190:len(t) - 190 + len(stale)] = stale; save('stale-title-in-padding', t)
for version in (3, 4):
    for padding in (0, 100):
        for delta in (-9, -3, -1, 1, 3, 9):
            t = tag(version, padding)
            save('v2%d-padding-%d-declared%+d' % (version, padding, delta), declare(t, size(t) + delta))
print('made')
)PY";

// Each file's frames as mutagen reads them ("error" when it cannot), as JSON.
constexpr char kDump[] = R"PY(
import sys, os, json, hashlib
from mutagen.id3 import ID3
result = {}
for name in sorted(os.listdir(sys.argv[1])):
    if not name.endswith('.mp3'):
        continue
    try:
        frames = {}
        for key, f in ID3(os.path.join(sys.argv[1], name)).items():
            frames[key] = [str(x) for x in f.text] if hasattr(f, 'text') else hashlib.md5(f.data).hexdigest()
        result[name] = frames
    except Exception as e:
        result[name] = {'error': str(e)}
print(json.dumps(result))
)PY";

QJsonObject Dump(const fs::path& folder)
{
    return korvane::test::cli::PythonJSON(kDump, folder);
}

size_t TagEnd(const std::string& data)
{
    if (data.size() < 10 || data.compare(0, 3, "ID3") != 0)
        return 0;
    const auto* b = reinterpret_cast<const uint8_t*>(data.data());
    return 10 + (size_t(b[6]) << 21 | size_t(b[7]) << 14 | size_t(b[8]) << 7 | b[9]);
}

TEST(DamagedTags, EachIsRefusedWholeOrWrittenWithItsFramesAndAudio)
{
    if (!korvane::test::HavePeers(korvane::test::kMutagen) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and /usr/bin/python3 with mutagen (scripts/install-deps)";
    korvane::test::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path files = dir / "files";
    fs::create_directory(home);
    fs::create_directory(files);
    ASSERT_TRUE(korvane::test::cli::MakeMP3(dir / "base.mp3", "2", "128k"));
    ASSERT_EQ(korvane::test::RunCommand("/usr/bin/python3 -c " +
                                        Quote(std::string(korvane::test::cli::kPythonCover) + kMakeFiles) + " " +
                                        Quote(files.string()) + " " + Quote((dir / "base.mp3").string()) + " " +
                                        Quote((dir / "undamaged").string()) + " 2>&1"),
              "made");
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(files))
        if (entry.path().extension() == ".mp3")
            before[entry.path().filename().string()] = korvane::test::ReadFile(entry.path());
    ASSERT_EQ(before.size(), 32u);
    const QJsonObject read = Dump(files);
    const QJsonObject undamagedRead = Dump(dir / "undamaged");

    const std::string out = korvane::test::cli::RunKorvaneOver(files, home, "-changer -l NewAlbum");
    const QJsonObject after = Dump(files);
    int written = 0;
    for (const auto& [name, data] : before) {
        SCOPED_TRACE(name);
        const fs::path path = files / name;
        const std::string now = korvane::test::ReadFile(path);
        if (out.find("changed: " + name + "\n") == std::string::npos) {
            EXPECT_NE(out.find("error: " + name), std::string::npos) << out;
            EXPECT_TRUE(now == data) << "a refused update changed the file";
            continue;
        }
        ++written;
        const std::string audio = korvane::test::ReadFile((dir / "undamaged" / name).replace_extension(".audio"));
        EXPECT_TRUE(now.substr(TagEnd(now)) == audio) << "the bytes behind the new tag are not the audio";
        // Every frame mutagen read before is there, each as the test wrote it (mutagen may read
        // a frame that runs past the declared end cut short), and no other frame: the frames
        // are those of the undamaged tag and the new album.
        const QJsonObject was = read.value(QString::fromStdString(name)).toObject();
        QJsonObject expected = undamagedRead.value(QString::fromStdString(name)).toObject();
        expected.insert("TALB", QJsonArray{"NewAlbum"});
        const QJsonObject is = after.value(QString::fromStdString(name)).toObject();
        for (auto it = was.begin(); it != was.end(); ++it)
            EXPECT_TRUE(it.key() == "error" || is.contains(it.key())) << it.key().toStdString() << " is gone";
        EXPECT_EQ(is, expected) << QJsonDocument(is).toJson().toStdString();
    }
    // Refused are only the tags whose audio start is not proven: free-format audio behind a
    // declared size that runs into it (2), and a stray MPEG header in the padding.
    EXPECT_EQ(written, 29) << out;
}

} // namespace damagedtags
