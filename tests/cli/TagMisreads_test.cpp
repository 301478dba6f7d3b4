// The korvane Data Changer on tags that a careless frame walk misreads: a byte 0xFF inside a
// picture where the other reading of an ID3v2.4 frame size lands, a stray 0xFF in a tag's
// padding, a 0xFF where a frame header belongs, and frames with unusual IDs. Each file is
// changed with every frame and the audio whole, or refused and left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/KorvaneRuns.h"
#include "support/Environment.h"
#include "support/Files.h"
#include "tags/MediaFile.h"
#include "tags/mp3/MP3Tag.h"

namespace tagmisreads
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using ifftest::Quote;
using korvane::test::ReadFileBytes;
using korvane::test::cli::RunKorvaneOver;

void WriteAll(const fs::path& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

std::string Python(const std::string& script, const fs::path& file)
{
    return korvane::test::RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(file.string()) + " 2>&1");
}

size_t TagEnd(const Bytes& data)
{
    if (data.size() < 10 || memcmp(data.data(), "ID3", 3) != 0)
        return 0;
    return 10 + (size_t(data[6]) << 21 | size_t(data[7]) << 14 | size_t(data[8]) << 7 | data[9]);
}

// The audio of a file: from the first MPEG frame header on.
Bytes AudioOf(const Bytes& data, size_t from)
{
    for (size_t i = from; i + 1 < data.size(); ++i)
        if (data[i] == 0xFF && data[i + 1] >= 0xE0)
            return Bytes(data.begin() + long(i), data.end());
    return {};
}

size_t Find(const Bytes& data, const std::string& what)
{
    const auto it = std::search(data.begin(), data.end(), what.begin(), what.end());
    return it == data.end() ? std::string::npos : size_t(it - data.begin());
}

class TagMisreads : public korvane::test::cli::KorvaneFolderTest
{
  protected:
    void SetUp() override
    {
        KorvaneFolderTest::SetUp();
        if (IsSkipped())
            return;
        if (access("/usr/bin/ffmpeg", X_OK) != 0)
            GTEST_SKIP() << "/usr/bin/ffmpeg is missing";
        ASSERT_TRUE(korvane::test::cli::MakeMP3(dir / "base.mp3"));
        audio = ReadFileBytes(dir / "base.mp3");
    }

    fs::path Song(const std::string& name)
    {
        const fs::path path = folder / name;
        fs::copy_file(dir / "base.mp3", path);
        return path;
    }

    // Gives a song a tag made by mutagen: a title, an artist and the frame `extra` (a Python
    // expression, or none), saved as ID3v2.`version` with the further save arguments `save`.
    // True when mutagen saved it.
    bool TagWithMutagen(const fs::path& file, int version, const std::string& extra, const std::string& save = {})
    {
        return Python("import sys\nfrom mutagen.id3 import ID3, TIT2, TPE1, TCON, TXXX\nt = ID3()\n"
                      "t.add(TIT2(encoding=0, text='Title'))\nt.add(TPE1(encoding=0, text='Artist'))\n" +
                          (extra.empty() ? std::string() : "t.add(" + extra + ")\n") +
                          "t.save(sys.argv[1], v2_version=" + std::to_string(version) + save + ")\nprint('ok')\n",
                      file) == "ok";
    }

    Bytes audio;
};

// An ID3v2.4 tag written with plain frame sizes, its cover last: the sync-safe reading of the
// cover's size lands on a byte 0xFF inside the picture. The cover and the audio stay whole.
TEST_F(TagMisreads, PlainSizedCoverWithAByte0xFFWhereTheOtherReadingLands)
{
    const fs::path file = Song("cover.mp3");
    Bytes cover = korvane::test::cli::NoiseCover(65842 - 14, 7);
    ASSERT_TRUE(korvane::test::cli::WriteWithPlainSizes(file, cover));

    // Where the sync-safe reading of the picture frame's size lands: a 0xFF there.
    Bytes data = ReadFileBytes(file);
    const size_t apic = Find(data, "APIC");
    ASSERT_NE(apic, std::string::npos);
    const uint8_t* s = &data[apic + 4];
    ASSERT_EQ((s[0] | s[1] | s[2] | s[3]) & 0x80, 0) << "the size must read two ways";
    const size_t syncSafe = size_t(s[0]) << 21 | size_t(s[1]) << 14 | size_t(s[2]) << 7 | s[3];
    const size_t landing = apic + 10 + syncSafe;
    const size_t dataStart = apic + 10 + 14; // encoding, "image/jpeg", type, description
    ASSERT_GT(landing, dataStart);
    ASSERT_LT(landing, apic + 10 + 65842);
    data[landing] = 0xFF;
    cover[landing - dataStart] = 0xFF;
    WriteAll(file, data);

    const std::string out = RunKorvaneOver(file, home, "-changer -l NewAlbum");
    EXPECT_NE(out.find("changed: "), std::string::npos) << out;
    const Bytes after = ReadFileBytes(file);
    EXPECT_TRUE(Bytes(after.begin() + long(TagEnd(after)), after.end()) == AudioOf(audio, 0))
        << "the audio does not follow the new tag directly";
    const std::string read = Python("import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                                    "open(sys.argv[1] + '.cover', 'wb').write(t.getall('APIC')[0].data)\n"
                                    "print(t['TALB'], t['TIT2'], t['TPE1'])\n",
                                    file);
    EXPECT_EQ(read, "NewAlbum Title Artist");
    EXPECT_TRUE(ReadFileBytes(file.string() + ".cover") == cover) << "the cover changed";
}

// A stray 0xFF in the padding of an ID3v2.3 tag (mutagen's, 2,048 bytes of padding): the new
// tag is followed directly by the first MPEG frame, nothing of the old tag left in front of it.
TEST_F(TagMisreads, StrayByteInPaddingLeavesNothingBeforeTheAudio)
{
    const fs::path file = Song("padding.mp3");
    ASSERT_TRUE(TagWithMutagen(file, 3, {}, ", padding=lambda info: 2048"));
    Bytes data = ReadFileBytes(file);
    const size_t end = TagEnd(data);
    ASSERT_GT(end, 2048u);
    ASSERT_EQ(data[end - 1000], 0);
    data[end - 1000] = 0xFF;
    WriteAll(file, data);

    const std::string out = RunKorvaneOver(file, home, "-changer -l NewAlbum");
    const Bytes after = ReadFileBytes(file);
    if (out.find("changed: ") != std::string::npos) {
        EXPECT_TRUE(Bytes(after.begin() + long(TagEnd(after)), after.end()) == AudioOf(audio, 0))
            << "something stands between the new tag and the first MPEG frame";
        EXPECT_EQ(Python("import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                         "print(t['TALB'], t['TIT2'], t['TPE1'])\n",
                         file),
                  "NewAlbum Title Artist");
    } else {
        EXPECT_NE(out.find("error:"), std::string::npos) << out;
        EXPECT_TRUE(after == data) << "a refused update changed the file";
    }
}

// A 0xFF where a frame header belongs (and no MPEG audio there): the tag cannot be read whole,
// so it is not rewritten; the file stays byte for byte as it was.
TEST_F(TagMisreads, ByteFFWhereAFrameBeginsIsRefused)
{
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        const fs::path file = Song("damaged-" + std::to_string(version) + ".mp3");
        ASSERT_TRUE(TagWithMutagen(file, version, "TCON(encoding=0, text='Jazz')"));
        Bytes data = ReadFileBytes(file);
        const size_t tpe1 = Find(data, "TPE1");
        ASSERT_NE(tpe1, std::string::npos);
        data[tpe1] = 0xFF;
        WriteAll(file, data);
        const std::string out = RunKorvaneOver(file, home, "-changer -l NewAlbum");
        EXPECT_NE(out.find("error:"), std::string::npos) << out;
        EXPECT_EQ(out.find("changed: "), std::string::npos) << out;
        EXPECT_TRUE(ReadFileBytes(file) == data) << "a refused update changed the file";
    }
}

// A frame whose ID is printable but not four capitals or digits ("Txyz") is kept with its bytes
// through an update, in ID3v2.3 and ID3v2.4 tags alike (mutagen drops such IDs, so the tag's
// bytes show it).
TEST_F(TagMisreads, FrameWithUnusualIDIsKept)
{
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        const fs::path file = Song("odd-" + std::to_string(version) + ".mp3");
        ASSERT_TRUE(TagWithMutagen(file, version, "TXXX(encoding=0, desc='odd', text='value of an odd frame')"));
        Bytes data = ReadFileBytes(file);
        const size_t txxx = Find(data, "TXXX");
        ASSERT_NE(txxx, std::string::npos);
        memcpy(&data[txxx], "Txyz", 4);
        const Bytes frame(data.begin() + long(txxx), data.begin() + long(txxx) + 10 + data[txxx + 7]);
        WriteAll(file, data);

        const std::string out = RunKorvaneOver(file, home, "-changer -a NewArtist");
        EXPECT_NE(out.find("changed: "), std::string::npos) << out;
        const Bytes after = ReadFileBytes(file);
        const size_t kept = Find(after, "Txyz");
        ASSERT_NE(kept, std::string::npos) << "the frame is gone";
        EXPECT_TRUE(Bytes(after.begin() + long(kept), after.begin() + long(kept + frame.size())) == frame);
        EXPECT_EQ(Python("import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                         "print('2.%d' % t.version[1], t['TPE1'], t['TIT2'])\n",
                         file),
                  "2." + std::to_string(version) + " NewArtist Title");
        // And again: the frame keeps the tag writable.
        const std::string again = RunKorvaneOver(file, home, "-changer -a Third");
        EXPECT_NE(again.find("changed: "), std::string::npos) << again;
    }
}

} // namespace tagmisreads
