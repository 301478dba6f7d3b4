// The korvane Data Changer converting ID3v2 tags between the versions with -v: the date, the
// involved people and the iTunes sort frames come through, every frame ID written is one of
// capitals and digits, and mutagen reads the converted tag as it read the one before.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "cli/KorvaneRuns.h"
#include "support/Environment.h"

namespace tagconversions
{

namespace fs = std::filesystem;
using ifftest::Quote;

// Makes the files in argv[1] from the untagged MP3 argv[2]: mutagen's 2.4 tag with the year
// only in TDRC and a TIPL; mutagen's 2.3 tag of TYER 2003 and TDAT 0504, twice; an
// iTunes 2.2 tag (title, sort name, comment, cover) of raw bytes, twice; 2.4 tags of raw bytes
// whose TDRC (the date other readers read) and TYER or TDAT disagree, and one of TDRC alone.
constexpr char kMakeFiles[] = R"PY(
import sys, shutil
from mutagen.id3 import ID3, TIT2, TDRC, TIPL, TYER, TDAT
top, base = sys.argv[1:3]
audio = open(base, 'rb').read()

t = ID3()
t.add(TIT2(encoding=3, text='Title'))
t.add(TDRC(encoding=3, text='2001'))
t.add(TIPL(encoding=3, people=[['producer', 'X']]))
shutil.copy(base, top + '/v24-to-v22.mp3')
t.save(top + '/v24-to-v22.mp3', v2_version=4)

t = ID3()
t.add(TIT2(encoding=3, text='Title'))
t.add(TYER(encoding=3, text='2003'))
t.add(TDAT(encoding=3, text='0504'))
for name in ('v23-to-v24', 'v23-to-v23'):
    shutil.copy(base, top + '/' + name + '.mp3')
    t.save(top + '/' + name + '.mp3', v2_version=3)

def frame(fid, body):
    return fid + len(body).to_bytes(3, 'big') + body
cover = bytes((i * 13 + 5) & 0xff for i in range(500))
frames = (frame(b'TT2', b'\x00Title') + frame(b'TST', b'\x00Title, The') +
          frame(b'COM', b'\x00eng\x00Nice') + frame(b'PIC', b'\x00JPG\x03\x00' + cover))
size = len(frames)
header = b'ID3\x02\x00\x00' + bytes([(size >> 21) & 0x7f, (size >> 14) & 0x7f, (size >> 7) & 0x7f, size & 0x7f])
for name in ('v22-to-v23', 'v22-to-v24'):
    open(top + '/' + name + '.mp3', 'wb').write(header + frames + audio)

def frame4(fid, body):
    n = len(body)
    return fid + bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f]) + b'\x00\x00' + body
def tag4(name, *texts):
    frames = frame4(b'TIT2', b'\x00Title')
    for fid, text in texts:
        frames += frame4(fid, b'\x00' + text)
    size = len(frames) + 100
    header = b'ID3\x04\x00\x00' + bytes([(size >> 21) & 0x7f, (size >> 14) & 0x7f, (size >> 7) & 0x7f, size & 0x7f])
    open(top + '/' + name + '.mp3', 'wb').write(header + frames + bytes(100) + audio)
for to in ('v22', 'v23'):
    tag4('v24-two-years-to-' + to, (b'TDRC', b'2005-06-07'), (b'TYER', b'2003'))
    tag4('v24-old-date-to-' + to, (b'TDRC', b'2005'), (b'TYER', b'2003'), (b'TDAT', b'0102'))
    tag4('v24-old-month-to-' + to, (b'TDRC', b'2005-06'), (b'TDAT', b'0102'))
tag4('v24-date-to-v23', (b'TDRC', b'2005-06-07'))
tag4('v24-old-date-to-v24', (b'TDRC', b'2005'), (b'TYER', b'2003'), (b'TDAT', b'0102'))
print('ok')
)PY";

// For each file: the tag's version, its frame IDs as written (any byte other than a capital or
// a digit shown as '.'), what mutagen reads of the frames that matter, with the size of the
// cover, and the Year exiftool reads; then whether the audio behind the tag is that of argv[2].
constexpr char kReadFiles[] = R"PY(
import sys, json, subprocess
from mutagen.id3 import ID3
base = open(sys.argv[2], 'rb').read()
exif = subprocess.run(['/usr/bin/exiftool', '-j', '-Year'] + sys.argv[3:], capture_output=True).stdout
years = {e['SourceFile']: str(e['Year']) for e in json.loads(exif) if 'Year' in e}
for path in sys.argv[3:]:
    data = open(path, 'rb').read()
    major = data[3]
    size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
    ids, at, wide = [], 10, major >= 3
    while at < 10 + size and data[at] != 0:
        fid = data[at:at + (4 if wide else 3)]
        ids.append(''.join(chr(c) if chr(c).isupper() or chr(c).isdigit() else '.' for c in fid))
        if wide:
            n = int.from_bytes(data[at + 4:at + 8], 'big')
            if major == 4:
                n = (data[at + 4] << 21) | (data[at + 5] << 14) | (data[at + 6] << 7) | data[at + 7]
            at += 10 + n
        else:
            at += 6 + int.from_bytes(data[at + 3:at + 6], 'big')
    t = ID3(path)
    read = []
    for key in ('TDRC', 'TSOT'):
        if key in t:
            read.append(key + '=' + str(t[key]))
    if 'TIPL' in t:
        read.append('TIPL=' + repr(t['TIPL'].people))
    for f in t.getall('COMM'):
        read.append('COMM=' + str(f))
    for f in t.getall('APIC'):
        read.append('APIC=' + str(len(f.data)))
    if path in years:
        read.append('Year=' + years[path])
    print('2.%d' % major, ' '.join(ids), '|', ' '.join(read), '|', data[10 + size:] == base)
)PY";

class TagConversions : public korvane::test::cli::KorvaneFolderTest
{
};

} // namespace tagconversions

using namespace tagconversions;

TEST_F(TagConversions, VersionsKeepTheDateThePeopleAndTheSortsUnderValidIDs)
{
    if (access("/usr/bin/ffmpeg", X_OK) != 0 || access("/usr/bin/exiftool", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/ffmpeg or /usr/bin/exiftool is missing";
    const fs::path base = dir / "base.mp3";
    ASSERT_TRUE(korvane::test::cli::MakeMP3(base));
    ASSERT_EQ(korvane::test::RunCommand("/usr/bin/python3 -c " + Quote(kMakeFiles) + " " + Quote(folder) + " " +
                                        Quote(base) + " 2>&1"),
              "ok");
    const struct {
        const char* name;
        const char* version;
        const char* read; // the file afterwards
    } cases[] = {
        {"v24-to-v22", "2.2", "2.2 TT2 TYE IPL | TDRC=2001 TIPL=[['producer', 'X']] Year=2001 | True"},
        {"v23-to-v24", "2.4", "2.4 TIT2 TDRC TYER | TDRC=2003-04-05 Year=2003 | True"},
        {"v22-to-v23", "2.3", "2.3 TIT2 TSOT COMM APIC | TSOT=Title, The COMM=Nice APIC=500 | True"},
        {"v22-to-v24", "2.4", "2.4 TIT2 TSOT COMM APIC | TSOT=Title, The COMM=Nice APIC=500 | True"},
        // The date other readers read, not a year of TYER with a date of TDRC; and no date of
        // TDAT that belonged to another year (or month) beside TDRC's year.
        {"v24-two-years-to-v22", "2.2", "2.2 TT2 TYE TDA | TDRC=2005-06-07 Year=2005 | True"},
        {"v24-two-years-to-v23", "2.3", "2.3 TIT2 TYER TDAT TDRC | TDRC=2005-06-07 Year=2005 | True"},
        {"v24-old-date-to-v22", "2.2", "2.2 TT2 TYE | TDRC=2005 Year=2005 | True"},
        {"v24-old-date-to-v23", "2.3", "2.3 TIT2 TYER TDRC | TDRC=2005 Year=2005 | True"},
        {"v24-old-month-to-v22", "2.2", "2.2 TT2 TYE | TDRC=2005 Year=2005 | True"},
        {"v24-old-month-to-v23", "2.3", "2.3 TIT2 TYER TDRC | TDRC=2005-06 Year=2005 | True"},
        // 2.3 readers read the year and date of TYER and TDAT, which a 2.4 tag does not have.
        {"v24-date-to-v23", "2.3", "2.3 TIT2 TYER TDAT TDRC | TDRC=2005-06-07 Year=2005 | True"},
        {"v23-to-v23", "2.3", "2.3 TIT2 TDAT TYER | TDRC=2003-04-05 Year=2003 | True"}, // as it was
        // TDAT belongs to TYER's year: it is not folded into a TDRC of another year.
        {"v24-old-date-to-v24", "2.4", "2.4 TIT2 TDRC TYER TDAT | TDRC=2005 Year=2003 | True"},
    };
    std::string paths;
    for (const auto& c : cases) {
        const fs::path file = folder / (std::string(c.name) + ".mp3");
        const std::string out = korvane::test::cli::RunKorvaneOver(file, home, std::string("-changer -v ") + c.version);
        EXPECT_NE(out.find("changed: "), std::string::npos) << c.name << "\n" << out;
        paths += " " + Quote(file);
    }
    const std::vector<std::string> lines = korvane::test::cli::LinesOf(korvane::test::RunCommand(
        "/usr/bin/python3 -c " + Quote(kReadFiles) + " " + Quote(folder) + " " + Quote(base) + paths + " 2>&1"));
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], cases[i].read) << cases[i].name;
}
