// The korvane Data Changer over ID3v2.4 tags as other programs write them every day: mutagen's
// sync-safe tags with a title, an artist and a last frame of every common size (a long
// comment, a cover, a long TXXX, a frame with a data-length indicator or a group byte), with
// every amount of padding, in MP3 files and in the ID3 chunk of WAVE and AIFF files. Every
// file is changed in every mode; mutagen reads every other frame as before, and the audio
// (or every other chunk) is byte for byte what it was.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <unistd.h>

#include "cli/KorvaneRuns.h"
#include "support/Environment.h"

namespace ordinarytags
{

namespace fs = std::filesystem;
using ifftest::Quote;

// Makes the files: argv[1] is the folder, argv[2..4] the base MP3, WAVE and AIFF files. Each
// mode gets a folder of its own with every case in it.
constexpr char kMakeFiles[] = R"PY(
import sys, os, shutil, struct
from mutagen.id3 import ID3, TIT2, TPE1, COMM, APIC, TXXX
from mutagen.wave import WAVE
from mutagen.aiff import AIFF
top, mp3, wav, aif = sys.argv[1:5]

lasts = {
    'comm200': lambda: COMM(encoding=3, lang='eng', desc='', text='c' * 200),
    'comm800': lambda: COMM(encoding=3, lang='eng', desc='', text='d' * 800),
    'apic300': lambda: APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=cover(300, 99)),
    'apic1000': lambda: APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=cover(1000, 99)),
    'apic70000': lambda: APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=cover(70000, 99)),
    'txxx5000': lambda: TXXX(encoding=3, desc='long', text='t' * 5000),
}
paddings = [0, 1, 127, 128, 1024]

def syncsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])

def frame(fid, body, fmt=0):
    return fid + syncsafe(len(body)) + bytes([0, fmt]) + body

# A 2.4 tag with a comment of 200 characters last, whose frame has a data-length indicator
# or a group byte (which mutagen does not write).
def flagged(kind, padding):
    comm = b'\x03eng\x00' + b'c' * 200
    if kind == 'dli':
        last = frame(b'COMM', syncsafe(len(comm)) + comm, 0x01)
    else:
        last = frame(b'COMM', b'\x07' + comm, 0x40)
    frames = frame(b'TIT2', b'\x00Title') + frame(b'TPE1', b'\x00Artist') + last
    return b'ID3\x04\x00\x00' + syncsafe(len(frames) + padding) + frames + b'\x00' * padding

def tag_with_mutagen(tags, last):
    tags.add(TIT2(encoding=0, text='Title'))
    tags.add(TPE1(encoding=0, text='Artist'))
    tags.add(last)

for mode in ['keep', 'v23', 'v24', 'v22', 'wave', 'aiff']:
    folder = os.path.join(top, mode)
    os.makedirs(folder)
    for padding in paddings:
        for name in list(lasts) + ['dli', 'group']:
            base = {'wave': wav, 'aiff': aif}.get(mode, mp3)
            path = os.path.join(folder, '%s-%d.%s' % (name, padding, base.rsplit('.', 1)[1]))
            if name in ('dli', 'group'):
                tag = flagged(name, padding)
                if mode in ('wave', 'aiff'):
                    shutil.copy(base, path)
                    f = WAVE(path) if mode == 'wave' else AIFF(path)
                    f.add_tags()
                    tag_with_mutagen(f.tags, lasts['comm200']())
                    f.save(v2_version=4, padding=lambda info, p=padding: p + 8)
                    # The chunk's tag becomes the hand-made one, of the same length (its
                    # padding takes up the difference), so that no chunk size changes.
                    data = bytearray(open(path, 'rb').read())
                    at = data.find(b'ID3\x04')
                    old = 10 + sum(b << (7 * (3 - i)) for i, b in enumerate(data[at + 6:at + 10]))
                    new = flagged(name, old - len(flagged(name, 0)))
                    data[at:at + old] = new
                    open(path, 'wb').write(data)
                else:
                    open(path, 'wb').write(tag + open(base, 'rb').read())
                continue
            shutil.copy(base, path)
            if mode in ('wave', 'aiff'):
                f = WAVE(path) if mode == 'wave' else AIFF(path)
                f.add_tags()
                tag_with_mutagen(f.tags, lasts[name]())
                f.save(v2_version=4, padding=lambda info, p=padding: p)
            else:
                tags = ID3()
                tag_with_mutagen(tags, lasts[name]())
                tags.save(path, v2_version=4, padding=lambda info, p=padding: p)
print('made')
)PY";

// What a folder's files hold, as JSON: for each file its frames as mutagen reads them (texts,
// or the md5 of binary data), and the md5 of its audio (MP3: every byte behind the ID3v2
// tag) or of each chunk other than the ID3 chunk (WAVE, AIFF).
constexpr char kDump[] = R"PY(
import sys, os, json, hashlib, struct
from mutagen.id3 import ID3
from mutagen.wave import WAVE
from mutagen.aiff import AIFF
folder = sys.argv[1]

def frames(tags):
    out = {}
    for key, f in tags.items():
        if hasattr(f, 'text'):
            out[key] = [str(x) for x in f.text]
        elif hasattr(f, 'data'):
            out[key] = hashlib.md5(f.data).hexdigest()
    return out

def chunks(data, little):
    out, at = [], 12
    while at + 8 <= len(data):
        cid = data[at:at + 4]
        size = struct.unpack('<I' if little else '>I', data[at + 4:at + 8])[0]
        if cid not in (b'ID3 ', b'id3 '):
            out.append(cid.decode('latin-1') + ':' + hashlib.md5(data[at:at + 8 + size]).hexdigest())
        at += 8 + size + (size & 1)
    return out

result = {}
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    data = open(path, 'rb').read()
    try:
        if name.endswith('.mp3'):
            tags = ID3(path)
            end = 10 + sum(b << (7 * (3 - i)) for i, b in enumerate(data[6:10]))
            rest = hashlib.md5(data[end:]).hexdigest()
        else:
            f = WAVE(path) if name.endswith('.wav') else AIFF(path)
            tags = f.tags
            rest = chunks(data, name.endswith('.wav'))
        result[name] = {'frames': frames(tags), 'rest': rest}
    except Exception as e:
        result[name] = {'error': str(e)}
print(json.dumps(result))
)PY";

QJsonObject Dump(const fs::path& folder)
{
    return korvane::test::cli::PythonJSON(kDump, folder);
}

// A WAVE or AIFF file of 0.2 seconds made by ffmpeg.
bool MakePCM(const fs::path& file)
{
    int status = -1;
    korvane::test::RunCommand(
        "/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=d=0.2 -y " + Quote(file.string()) + " 2>&1", &status);
    return status == 0;
}

TEST(OrdinaryTags, EveryCommonV24TagIsWrittenInEveryMode)
{
    if (!korvane::test::HavePeers(korvane::test::kMutagen) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and /usr/bin/python3 with mutagen (scripts/install-deps)";
    korvane::test::TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directory(home);
    ASSERT_TRUE(korvane::test::cli::MakeMP3(dir / "base.mp3", "2", "128k"));
    ASSERT_TRUE(MakePCM(dir / "base.wav"));
    ASSERT_TRUE(MakePCM(dir / "base.aiff"));
    const fs::path files = dir / "files";
    ASSERT_EQ(korvane::test::RunCommand(
                  "/usr/bin/python3 -c " + Quote(std::string(korvane::test::cli::kPythonCover) + kMakeFiles) + " " +
                  Quote(files.string()) + " " + Quote((dir / "base.mp3").string()) + " " +
                  Quote((dir / "base.wav").string()) + " " + Quote((dir / "base.aiff").string()) + " 2>&1"),
              "made");
    const std::string audio = korvane::test::RunCommand("md5sum < " + Quote((dir / "base.mp3").string())).substr(0, 32);

    const struct {
        const char* folder;
        const char* arguments;
    } modes[] = {
        {"keep", "-changer -l NewAlbum"},       {"v23", "-changer -l NewAlbum -v 2.3"},
        {"v24", "-changer -l NewAlbum -v 2.4"}, {"v22", "-changer -l NewAlbum -v 2.2"},
        {"wave", "-changer -l NewAlbum"},       {"aiff", "-changer -l NewAlbum"},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.folder);
        const fs::path folder = files / mode.folder;
        const QJsonObject before = Dump(folder);
        ASSERT_EQ(before.size(), 40);
        const std::string out = korvane::test::cli::RunKorvaneOver(folder, home, mode.arguments);
        const QJsonObject after = Dump(folder);
        for (auto it = before.begin(); it != before.end(); ++it) {
            const std::string name = it.key().toStdString();
            SCOPED_TRACE(name);
            EXPECT_NE(out.find("changed: " + name + "\n"), std::string::npos) << out;
            // The hand-made tags hold what the 200-character comment tag of their padding holds
            // (mutagen does not take a group byte off a frame: its own reading of those is off).
            QString model = it.key();
            if (model.startsWith("dli-") || model.startsWith("group-"))
                model = "comm200-" + model.section('-', 1);
            QJsonObject expected = before.value(model).toObject().value("frames").toObject();
            ASSERT_FALSE(expected.isEmpty()) << it.value().toObject().value("error").toString().toStdString();
            expected.insert("TALB", QJsonArray{"NewAlbum"});
            const QJsonObject now = after.value(it.key()).toObject();
            EXPECT_EQ(now.value("frames").toObject(), expected)
                << QJsonDocument(now).toJson().toStdString() << " before "
                << QJsonDocument(expected).toJson().toStdString();
            if (name.ends_with(".mp3")) {
                EXPECT_EQ(it.value().toObject().value("rest").toString().toStdString(), audio);
                EXPECT_EQ(now.value("rest").toString().toStdString(), audio) << "the audio changed";
            } else {
                EXPECT_EQ(now.value("rest"), it.value().toObject().value("rest")) << "another chunk changed";
            }
        }
    }
}

} // namespace ordinarytags
