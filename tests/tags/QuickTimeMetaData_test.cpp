// QuickTime user-data reader: movies built here atom by atom, movies made by ffmpeg,
// damaged files and files that are no movies, and movies opened through the media file
// handle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/Fixtures.h"
#include "tags/MediaFile.h"
#include "tags/quicktime/QTMetaData.h"

// Checks the order, the names and the error codes of the QuickTime user-data reader, first through
// its own C calls and then through MediaFileRef. The byte-vector builders nest: an outer atom
// measures the finished bytes of its children, so sizes come out right unless a case spoils them
// on purpose. The fixture writes the result into its temporary directory, and List or OpenStatus
// opens it, copies the name/value list, frees the list and closes the file. A derived fixture puts
// the library's finalize and initialize calls around each test. Tests that depend on ffmpeg skip
// themselves when it yields no movie.
extern char** environ;

using korvane::test::TempDir;
namespace fs = std::filesystem;

namespace
{

using Bytes = std::vector<uint8_t>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// An absolute path is needed: access() and posix_spawn() both take it as it stands and search no
// PATH.
const char kFFmpeg[] = "/usr/bin/ffmpeg";

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    // Truncation matters because tests reuse file names: without it a short variant written over a
    // longer one would keep the old tail.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a program without a shell, its output thrown away; true when it exits with 0.
bool Run(const std::vector<std::string>& args)
{
    // The three file actions run in the child only, so the test's own standard streams stay as
    // they are.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // argv only borrows the characters of args, which outlives the spawn call. The const_cast is
    // there because posix_spawn takes char* const[]; it does not modify the strings.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The null pointer ends the argument list; without it the spawn would read past the vector.
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. When it is not zero there is no child, so
    // waitpid must not be reached.
    if (rc != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so WIFEXITED has to be checked before
    // WEXITSTATUS is trusted to mean anything.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------------------
// Atoms

void PutBE32(Bytes& b, uint32_t v)
{
    // Highest byte first: 0x00000074 is appended as 00 00 00 74. The shift must be signed, as the
    // loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(uint8_t(v >> shift));
}

void PutBE16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// Reads four bytes with no bounds check: the caller guarantees that at + 3 lies inside b. The
// casts come before the shifts so that a top byte of 0x80 or more does not overflow a signed int.
uint32_t GetBE32(const Bytes& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Overwrites four existing bytes and never grows the vector, so offsets found earlier stay valid.
void SetBE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// An atom: its type (four bytes, "\xA9nam" for (c)nam) and payload.
Bytes Atom(const std::string& type, const Bytes& payload)
{
    Bytes atom;
    // The size counts its own four bytes and the four of the type: a payload of 12 bytes gives 20.
    PutBE32(atom, uint32_t(8 + payload.size()));
    // Copying by iterator keeps zero bytes inside a type such as "xyz\0". The type must hold at
    // least four characters; further ones are ignored.
    atom.insert(atom.end(), type.begin(), type.begin() + 4);
    atom.insert(atom.end(), payload.begin(), payload.end());
    return atom;
}

// Works on its own copy and leaves the headers alone, so the last atom still claims its full
// length and now runs past the end. count must not exceed the size, or the subtraction wraps.
Bytes DropTail(Bytes bytes, size_t count)
{
    bytes.resize(bytes.size() - count);
    return bytes;
}

Bytes Concat(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Children are plain bytes and need not be whole atoms. Tests use this to put in a bare four-byte
// terminator or a header with a wrong size.
Bytes Container(const std::string& type, const std::vector<Bytes>& children)
{
    return Atom(type, Concat(children));
}

// A text item of user data: international-text entries of (language, text).
Bytes TextItem(const std::string& type, const std::vector<std::pair<uint16_t, std::string>>& entries)
{
    Bytes payload;
    for (const auto& [language, text] : entries) {
        // The length covers the text alone, not the four bytes of length and language. "First" and
        // "Other" make entries of 9 bytes each, so the payload is 18 and the atom 26. The field
        // has 16 bits, so a text must stay below 65536 bytes.
        PutBE16(payload, uint16_t(text.size()));
        PutBE16(payload, language);
        payload.insert(payload.end(), text.begin(), text.end());
    }
    return Atom(type, payload);
}

// One entry in language 0. Callers split literals such as "\xA9" "cmt" because a hex escape
// swallows each hex digit that follows it, and c would be taken as one.
Bytes Text(const std::string& type, const std::string& text)
{
    return TextItem(type, {{0, text}});
}

// Each letter takes five bits, counted from a = 1: u = 21, n = 14, d = 4, and 21 * 1024 + 14 * 32
// + 4 = 0x55C4.
constexpr uint16_t kUndetermined = 0x55C4; // "und" packed as ISO 639-2

// A movie file: ftyp, mdat, then moov with the given children.
Bytes Movie(const std::vector<Bytes>& moovChildren)
{
    // ftyp takes 20 bytes and mdat 72, so moov starts at offset 92. The reader has to step over
    // both to reach it, and cutting bytes from the end of the file always damages moov first.
    Bytes ftyp = Atom("ftyp", {'q', 't', ' ', ' ', 0, 0, 2, 0, 'q', 't', ' ', ' '});
    Bytes mdat = Atom("mdat", Bytes(64, 0x55));
    Bytes mvhd = Atom("mvhd", Bytes(100, 0));
    std::vector<Bytes> children = {mvhd};
    children.insert(children.end(), moovChildren.begin(), moovChildren.end());
    return Concat({ftyp, mdat, Container("moov", children)});
}

Bytes Track(const std::vector<Bytes>& udtaItems, const std::vector<Bytes>& mediaUdtaItems = {})
{
    std::vector<Bytes> children = {Atom("tkhd", Bytes(84, 0))};
    // An empty list leaves the udta atom out altogether instead of writing an empty one, so
    // Track({}) is a track without user data.
    if (!udtaItems.empty())
        children.push_back(Container("udta", udtaItems));
    // The media's user data sits inside mdia, between hdlr and minf, one level deeper than the
    // track's own.
    std::vector<Bytes> media = {Atom("mdhd", Bytes(24, 0)), Atom("hdlr", Bytes(25, 0))};
    if (!mediaUdtaItems.empty())
        media.push_back(Container("udta", mediaUdtaItems));
    media.push_back(Container("minf", {Atom("vmhd", Bytes(12, 0))}));
    children.push_back(Container("mdia", media));
    return Container("trak", children);
}

class QuickTimeMetaDataTest : public ::testing::Test
{
  protected:
    // A second call with the same name replaces the file, so a test that needs two movies at once
    // must pass different names.
    fs::path Write(const Bytes& bytes, const std::string& name = "clip.mov")
    {
        fs::path path = dir / name;
        WriteFile(path, bytes);
        return path;
    }

    // The list of the file at path; the open status must be 0.
    Pairs List(const fs::path& path)
    {
        Pairs pairs;
        QTMetaDataFile* file = nullptr;
        OSStatus err = QTMetaDataOpen(path.c_str(), &file);
        // EXPECT is used because ASSERT would need a function returning void. The early return
        // below then keeps a null file out of the calls that follow.
        EXPECT_EQ(0, err) << path;
        if (err)
            return pairs;
        QTMetaDataNameValueList* list = nullptr;
        EXPECT_EQ(0, QTMetaDataNameValueListCopy(file, &list));
        // Names and values are copied into std::string here, since the nodes are gone once the
        // list is freed.
        for (QTMetaDataNameValueList* node = list; node; node = node->next)
            pairs.emplace_back(node->name, node->value);
        EXPECT_EQ(0, QTMetaDataNameValueListFree(list));
        EXPECT_EQ(0, QTMetaDataClose(file));
        return pairs;
    }

    // Returns the status instead of expecting success. When the file opens, the list is copied
    // too, so damaged input also runs through the listing code; when it does not, the out-pointer
    // must still be null.
    OSStatus OpenStatus(const Bytes& bytes)
    {
        fs::path path = Write(bytes, "probe.mov");
        QTMetaDataFile* file = nullptr;
        OSStatus err = QTMetaDataOpen(path.c_str(), &file);
        if (!err) {
            QTMetaDataNameValueList* list = nullptr;
            EXPECT_EQ(0, QTMetaDataNameValueListCopy(file, &list));
            QTMetaDataNameValueListFree(list);
            QTMetaDataClose(file);
        } else {
            EXPECT_EQ(nullptr, file);
        }
        return err;
    }

    // GoogleTest creates a new fixture object for each test, so no two tests share this member.
    TempDir dir;
};

// ---------------------------------------------------------------------------
// Movies built here

TEST_F(QuickTimeMetaDataTest, MovieFirstThenEachTrackAndItsMedia)
{
    // The movie's user data stands behind the tracks in the file and still comes first.
    Bytes movie = Movie({
        Track({Text("\xA9"
                    "cmt",
                    "Note")},
              {Text("\xA9"
                    "inf",
                    "Media 1")}),
        Track({Text("\xA9"
                    "des",
                    "Track 2")}),
        Container("udta", {Text("\xA9"
                                "nam",
                                "Clip")}),
    });
    // In the file the texts stand as Note, Media 1, Track 2, Clip. Only the movie's own item moves
    // to the front; each track is followed by its media before the next track begins.
    Pairs expected = {
        {"Full Name", "Clip"}, {"Comment", "Note"}, {"Information", "Media 1"}, {"Description", "Track 2"}};
    EXPECT_EQ(expected, List(Write(movie)));
}

TEST_F(QuickTimeMetaDataTest, ItemsComeTypeByTypeInFileOrder)
{
    Bytes movie = Movie({Container("udta", {
                                               Text("\xA9"
                                                    "ART",
                                                    "A1"),
                                               Text("\xA9"
                                                    "nam",
                                                    "N1"),
                                               Text("\xA9"
                                                    "ART",
                                                    "A2"),
                                               Text("\xA9"
                                                    "cpy",
                                                    "C1"),
                                               Text("\xA9"
                                                    "nam",
                                                    "N2"),
                                           })});
    // Types are ranked by their first appearance, here ART, nam, cpy, and the items of one type
    // keep their file order. A2 therefore moves ahead of N1, though it stands behind it in the
    // file.
    Pairs expected = {
        {"Artist", "A1"}, {"Artist", "A2"}, {"Full Name", "N1"}, {"Full Name", "N2"}, {"Copyright", "C1"}};
    EXPECT_EQ(expected, List(Write(movie)));
}

TEST_F(QuickTimeMetaDataTest, LanguagesAndItemsThatAreNoText)
{
    // Read as text entries, this payload would start with an empty text in language 0 and break
    // only further on, where the letters of hdlr give a length far beyond the atom. Accepting an
    // item at its first good entry would list it by mistake.
    Bytes meta = Atom("meta", Concat({Bytes(4, 0), Atom("hdlr", Bytes(25, 0))}));
    Bytes movie =
        Movie({Container("udta", {
                                     // language 0 wins over an earlier entry in another language
                                     TextItem("\xA9"
                                              "nam",
                                              {{kUndetermined, "Undetermined"}, {0, "English"}, {0, "Second English"}}),
                                     // without language 0 the first entry is taken
                                     TextItem("\xA9"
                                              "ART",
                                              {{kUndetermined, "First"}, {0x15C7, "Other"}}),
                                     TextItem("\xA9"
                                              "alb",
                                              {{0, ""}}), // an empty text is listed
                                     meta,                // not international text: passed over
                                     Atom("\xA9"
                                          "gen",
                                          {0, 9, 0, 0, 'x'}), // entry longer than the item: passed over
                                     Atom("\xA9"
                                          "key",
                                          {0, 1, 0, 0, 'x', 'y'}), // bytes left over: passed over
                                     Atom("\xA9"
                                          "dir",
                                          {}), // empty item: passed over
                                     Text("\xA9"
                                          "cmt",
                                          std::string("caf\x8E", 4)), // value bytes are not converted
                                 })});
    // Eight items go in and four come out. An empty text still counts as a value, while the meta
    // atom and the three malformed or empty items leave no trace.
    Pairs expected = {
        {"Full Name", "English"}, {"Artist", "First"}, {"Album", ""}, {"Comment", std::string("caf\x8E", 4)}};
    EXPECT_EQ(expected, List(Write(movie)));
}

TEST_F(QuickTimeMetaDataTest, TypeNames)
{
    // type is a std::string built with an explicit length where it holds zero bytes, because the
    // plain constructor would stop at the first one. The expected names show such bytes turned
    // into spaces.
    struct Case {
        std::string type;
        const char* name;
    } cases[] = {
        {"name", "Name"},
        {"\xA9nam", "Full Name"},
        {"\xA9req", "Special Playback Requirements"},
        {"\xA9"
         "ed1",
         "Edit Date 1"},
        {"\xA9url", "URL Link"},
        {"\xA9wrt", "Writer"},
        {std::string("xyz\0", 4), "xyz "},
        {std::string("\0\0\0\0", 4), "    "},
        {"\x8E\xA9nm", "\xC3\xA9\xC2\xA9nm"}, // Mac Roman e-acute and (c) in UTF-8
        {"ABCD", "ABCD"},
    };
    for (const Case& c : cases) {
        // Packs the four characters as they would be read from a file, first character in the
        // highest byte.
        uint32_t type = GetBE32(Bytes(c.type.begin(), c.type.end()), 0);
        char* name = QTMetaDataCopyTypeName(type);
        // Fatal on purpose: the string comparison and its message are of no use without a name.
        // The returned string belongs to the caller, who releases it with free().
        ASSERT_NE(nullptr, name);
        EXPECT_STREQ(c.name, name) << c.type;
        free(name);
    }
    // A type outside the table names its item in the list.
    Bytes movie = Movie({Container("udta", {Text(std::string("xyz\0", 4), "V")})});
    EXPECT_EQ((Pairs{{"xyz ", "V"}}), List(Write(movie)));
}

TEST_F(QuickTimeMetaDataTest, AtomSizeForms)
{
    // User data closed by four zero bytes, as older files have it.
    Bytes udta = Container("udta", {Text("\xA9"
                                         "nam",
                                         "Clip"),
                                    Bytes(4, 0)});
    // The terminator is only four bytes, too short for an atom header, so a reader that insists on
    // eight more bytes would refuse this file.
    EXPECT_EQ((Pairs{{"Full Name", "Clip"}}), List(Write(Movie({udta}))));

    // A movie atom with a 64-bit size, and one whose size 0 runs to the end of the file.
    Bytes inner = Concat({Atom("mvhd", Bytes(100, 0)), Container("udta", {Text("\xA9"
                                                                               "nam",
                                                                               "Big")})});
    // A 32-bit size of 1 says that the true size follows the type as 64 bits, which makes the
    // header 16 bytes long. inner is 108 bytes of mvhd and 23 of udta, so the low word is 16 + 131
    // = 147 and the high word 0.
    Bytes large;
    PutBE32(large, 1);
    large.insert(large.end(), {'m', 'o', 'o', 'v'});
    PutBE32(large, 0);
    PutBE32(large, uint32_t(16 + inner.size()));
    large.insert(large.end(), inner.begin(), inner.end());
    EXPECT_EQ((Pairs{{"Full Name", "Big"}}), List(Write(Concat({Atom("ftyp", Bytes(8, 0)), large}))));

    // Size 0 is only meaningful for the last atom of the file, so nothing may be appended after
    // toEnd.
    Bytes toEnd;
    PutBE32(toEnd, 0);
    toEnd.insert(toEnd.end(), {'m', 'o', 'o', 'v'});
    toEnd.insert(toEnd.end(), inner.begin(), inner.end());
    EXPECT_EQ((Pairs{{"Full Name", "Big"}}), List(Write(Concat({Atom("ftyp", Bytes(8, 0)), toEnd}))));

    // A movie without user data lists nothing.
    QTMetaDataFile* file = nullptr;
    ASSERT_EQ(0, QTMetaDataOpen(Write(Movie({Track({})})).c_str(), &file));
    // Starts as a bogus non-null pointer, so the check below proves that the call itself stores
    // null for an empty list.
    QTMetaDataNameValueList* list = reinterpret_cast<QTMetaDataNameValueList*>(1);
    EXPECT_EQ(0, QTMetaDataNameValueListCopy(file, &list));
    EXPECT_EQ(nullptr, list);
    // A null out-pointer is accepted with an open file; the same call with a null file is expected
    // to give kParamErr in a later test.
    EXPECT_EQ(0, QTMetaDataNameValueListCopy(file, nullptr));
    EXPECT_EQ(0, QTMetaDataClose(file));
    EXPECT_EQ(0, QTMetaDataClose(nullptr));
    EXPECT_EQ(0, QTMetaDataNameValueListFree(nullptr));
}

TEST_F(QuickTimeMetaDataTest, LargeItemsArePassedOver)
{
    // Two MiB of zeros would also parse as 524288 empty entries in language 0, which would list as
    // an empty "Information". Its absence therefore comes from the size, and "After" shows that
    // reading goes on behind it.
    Bytes big(2u << 20, 0);
    Bytes movie = Movie({Container("udta", {Atom("\xA9"
                                                 "inf",
                                                 big),
                                            Text("\xA9"
                                                 "nam",
                                                 "After")})});
    EXPECT_EQ((Pairs{{"Full Name", "After"}}), List(Write(movie)));
}

// ---------------------------------------------------------------------------
// Damaged files and files that are no movies

TEST_F(QuickTimeMetaDataTest, FilesWithoutMovieAreRefused)
{
    // None of these four starts with a sensible atom. The MPEG bytes, for one, would read as an
    // atom of 0x1BA = 442 bytes in an 18-byte file, yet the expected status is "unsupported", not
    // "malformed".
    Bytes riff = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'};
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    Bytes mpeg = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8, 0, 0, 1, 0xB9};
    Bytes swf = {'F', 'W', 'S', 9, 20, 0, 0, 0, 0x78, 0, 5, 0x5F, 0, 0, 0x0F, 0xA0, 0, 0, 0x18, 1};
    // The statuses follow one rule: kUnsupportedErr when no moov is found, kMalformedErr when moov
    // is there but it or something inside has a bad size. Examples are a child of 256 bytes in a
    // 16-byte moov, an item of size 5 where the header takes 8, and a 64-bit size of 8 where the
    // header takes 16.
    struct Case {
        const char* what;
        Bytes bytes;
        OSStatus status;
    } cases[] = {
        {"AVI", riff, kUnsupportedErr},
        {"GIF", gif, kUnsupportedErr},
        {"MPEG", mpeg, kUnsupportedErr},
        {"SWF", swf, kUnsupportedErr},
        {"empty", {}, kUnsupportedErr},
        {"short", {0, 0, 0}, kUnsupportedErr},
        {"atoms without moov", Concat({Atom("ftyp", Bytes(8, 0)), Atom("mdat", Bytes(16, 0))}), kUnsupportedErr},
        {"moov cut short", DropTail(Movie({}), 10), kMalformedErr},
        {"child larger than moov",
         Concat({Atom("ftyp", Bytes(8, 0)), Container("moov", {Bytes{0, 0, 1, 0, 'u', 'd', 't', 'a'}})}),
         kMalformedErr},
        {"item smaller than its header",
         Movie({Container("udta", {Bytes{0, 0, 0, 5, 0xA9, 'n', 'a', 'm', 0, 0, 0, 0}})}), kMalformedErr},
        {"64-bit size smaller than its header",
         Concat({Atom("ftyp", Bytes(8, 0)), Bytes{0, 0, 0, 1, 'm', 'o', 'o', 'v', 0, 0, 0, 0, 0, 0, 0, 8}}),
         kMalformedErr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, OpenStatus(c.bytes)) << c.what;

    // One variable serves the three failing calls, and the null check after them covers them
    // together. A directory exists but cannot be read as a file, hence kOpenErr and not fnfErr.
    QTMetaDataFile* file = nullptr;
    EXPECT_EQ(fnfErr, QTMetaDataOpen((dir / "absent.mov").c_str(), &file));
    EXPECT_EQ(kOpenErr, QTMetaDataOpen(dir.path().c_str(), &file));
    EXPECT_EQ(kParamErr, QTMetaDataOpen(nullptr, &file));
    EXPECT_EQ(nullptr, file);
    EXPECT_EQ(kParamErr, QTMetaDataNameValueListCopy(nullptr, nullptr));
    // Without an out-pointer: only whether it opens.
    EXPECT_EQ(0, QTMetaDataOpen(Write(Movie({})).c_str(), nullptr));
}

TEST_F(QuickTimeMetaDataTest, DamagedMoviesNeverCrash)
{
    Bytes movie = Movie({
        Track({Text("\xA9"
                    "cmt",
                    "Note")},
              {Text("\xA9"
                    "inf",
                    "Media")}),
        Container("udta", {TextItem("\xA9"
                                    "nam",
                                    {{kUndetermined, "Clip"}, {0, "Clip"}}),
                           Bytes(4, 0)}),
    });
    // The fixed seed gives the same damaged files on each run, so a failure can be repeated.
    std::mt19937 random(7);
    int opened = 0, refused = 0;
    std::vector<Bytes> variants;
    // The movie has 494 bytes, so this makes 71 files of 0, 7, 14 and so on up to 490 bytes. Those
    // cut at 91 bytes or less end before moov starts.
    for (size_t cut = 0; cut < movie.size(); cut += 7)
        variants.emplace_back(movie.begin(), movie.begin() + long(cut));
    // Three random bytes are overwritten per round. A position may repeat or receive the value it
    // already had, so some variants carry less damage, or none.
    for (int round = 0; round < 300; ++round) {
        Bytes copy = movie;
        for (int flips = 0; flips < 3; ++flips)
            copy[random() % copy.size()] = uint8_t(random());
        variants.push_back(std::move(copy));
    }
    for (const Bytes& variant : variants) {
        OSStatus err = OpenStatus(variant);
        // Damage may be harmless or refused, but it must not surface as another error such as
        // kParamErr.
        EXPECT_TRUE(err == 0 || err == kUnsupportedErr || err == kMalformedErr) << err;
        (err ? refused : opened)++;
    }
    // Both counts must be above zero; otherwise the variants would have exercised only one of the
    // two outcomes and the loop would prove little.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(QuickTimeMetaDataTest, UnreadableFileIsRefused)
{
    // Root reads a file whatever its mode, so the chmod below would have no effect and the open
    // would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: permissions do not stop reading";
    fs::path path = Write(Movie({}));
    chmod(path.c_str(), 0);
    QTMetaDataFile* file = nullptr;
    EXPECT_EQ(permErr, QTMetaDataOpen(path.c_str(), &file));
}

// ---------------------------------------------------------------------------
// Movies made by ffmpeg

// Makes a one-second movie with ffmpeg; false when ffmpeg is missing or fails.
bool MakeMovie(const fs::path& path, const std::vector<std::string>& metadata)
{
    if (access(kFFmpeg, X_OK) != 0)
        return false;
    // The input is a generated sine tone, so no sample file is needed. -nostdin and -y keep ffmpeg
    // from waiting for an answer, such as whether to overwrite the file.
    std::vector<std::string> args = {kFFmpeg, "-nostdin", "-loglevel", "error",          "-y",
                                     "-f",    "lavfi",    "-i",        "sine=duration=1"};
    // ffmpeg applies options to the next file named, so the metadata pairs must stand before the
    // output path. Each pair needs its own -metadata.
    for (const std::string& m : metadata) {
        args.push_back("-metadata");
        args.push_back(m);
    }
    args.push_back(path.string());
    return Run(args);
}

// Finds the first atom of a type in [begin, end); its offset, or npos.
size_t FindAtom(const Bytes& b, size_t begin, size_t end, const char* type)
{
    // Walks siblings only and never descends. To search inside a container, pass the offset just
    // behind its 8-byte header as begin.
    while (begin + 8 <= end) {
        uint32_t size = GetBE32(b, begin);
        // Stopping at sizes below 8 keeps a zero size from looping forever. It also means that the
        // special sizes 0 and 1 count as not found here.
        if (size < 8 || begin + size > end)
            return std::string::npos;
        if (memcmp(&b[begin + 4], type, 4) == 0)
            return begin;
        begin += size;
    }
    return std::string::npos;
}

TEST_F(QuickTimeMetaDataTest, FFmpegMovie)
{
    fs::path path = dir / "made.mov";
    if (!MakeMovie(path, {"title=Clip", "artist=Someone", "comment=Hi"}))
        GTEST_SKIP() << "ffmpeg is not available";
    Pairs list = List(path);
    // Looks for a pair anywhere in the list, so the test depends neither on the order nor on items
    // that ffmpeg adds itself.
    auto has = [&](const std::string& name, const std::string& value) {
        return std::find(list.begin(), list.end(), std::make_pair(name, value)) != list.end();
    };
    EXPECT_TRUE(has("Full Name", "Clip"));
    EXPECT_TRUE(has("Artist", "Someone"));
    EXPECT_TRUE(has("Comment", "Hi"));

    // Give the first track a comment of its own: it comes after the movie's texts. The
    // movie atom is behind the media data, so no chunk offset moves.
    Bytes bytes = ReadFile(path);
    size_t moov = FindAtom(bytes, 0, bytes.size(), "moov");
    ASSERT_NE(std::string::npos, moov);
    ASSERT_EQ(bytes.size(), moov + GetBE32(bytes, moov)) << "ffmpeg put the movie atom last";
    // moov + 8 skips the header of moov, so that the search runs over its children.
    size_t trak = FindAtom(bytes, moov + 8, bytes.size(), "trak");
    ASSERT_NE(std::string::npos, trak);
    Bytes udta = Container("udta", {Text("\xA9"
                                         "cmt",
                                         "Track note")});
    // Must be computed before the size of trak is raised, or the insertion point would lie 30
    // bytes too far.
    size_t trakEnd = trak + GetBE32(bytes, trak);
    bytes.insert(bytes.begin() + long(trakEnd), udta.begin(), udta.end());
    // Both enclosing atoms grow by the 30 bytes of the new udta: 8 for its header and 22 for the
    // item. Their headers stand before the insertion point, so trak and moov are still the right
    // offsets.
    SetBE32(bytes, trak, GetBE32(bytes, trak) + uint32_t(udta.size()));
    SetBE32(bytes, moov, GetBE32(bytes, moov) + uint32_t(udta.size()));
    WriteFile(path, bytes);
    Pairs withTrack = List(path);
    // Fatal, so that back() below is reached only with a list that has at least one entry.
    ASSERT_EQ(list.size() + 1, withTrack.size());
    EXPECT_EQ(std::make_pair(std::string("Comment"), std::string("Track note")), withTrack.back());
}

// ---------------------------------------------------------------------------
// Through the media file handle

class QuickTimeMediaFileTest : public QuickTimeMetaDataTest
{
  protected:
    void SetUp() override
    {
        // Finalizing first means that each test starts from a fresh initialization, even if
        // something earlier in the process left the library initialized.
        MediaFileUtilitiesFinalize();
        ASSERT_EQ(0, MediaFileUtilitiesInitialize());
    }
    void TearDown() override { MediaFileUtilitiesFinalize(); }

    // Checks a handle for which only the file name and the name without extension are available.
    // Other IDs must report kUnsupportedErr, even when the movie carries a "Full Name": user data
    // is reached through qtMetaData, not through the title ID.
    static void ExpectOnlyPathIDs(MediaFileRef ref, const fs::path& path)
    {
        char* text = nullptr;
        EXPECT_EQ(0, MediaFileCopyString(ref, kMediaFileDataIDFilename, &text));
        // The fallback to "" turns a missing string into a normal test failure; comparing a
        // std::string with a null char pointer is undefined.
        EXPECT_EQ(path.filename().string(), text ? text : "");
        free(text);
        text = nullptr;
        EXPECT_EQ(0, MediaFileCopyString(ref, kMediaFileDataIDFilenameClean, &text));
        EXPECT_EQ(path.stem().string(), text ? text : "");
        free(text);
        for (MediaFileDataID id : {kMediaFileDataIDTitle, kMediaFileDataIDArtist, kMediaFileDataIDComment,
                                   kMediaFileDataIDDate, kMediaFileDataIDMake, kMediaFileDataIDYear}) {
            text = nullptr;
            EXPECT_EQ(kUnsupportedErr, MediaFileCopyString(ref, id, &text)) << id;
            EXPECT_EQ(nullptr, text);
        }
        int32_t value = 0;
        EXPECT_EQ(kUnsupportedErr, MediaFileGetInteger(ref, kMediaFileDataIDTrackNumber, &value));
        EXPECT_EQ(kUnsupportedErr, MediaFileSetString(ref, kMediaFileDataIDTitle, "x"));
        // Both out-pointers are null, and the expected answer is still kUnsupportedErr and not a
        // parameter error.
        EXPECT_EQ(kUnsupportedErr, MediaFileCopyData(ref, kMediaFileDataIDArtwork, nullptr, nullptr));
    }
};

TEST_F(QuickTimeMediaFileTest, MovieOpensWithItsUserData)
{
    fs::path path = Write(Movie({Container("udta", {Text("\xA9"
                                                         "nam",
                                                         "Clip")})}),
                          "Clip.mov");
    MediaFileRef ref = nullptr;
    ASSERT_EQ(0, MediaFileOpen(path.c_str(), &ref));
    EXPECT_EQ(kMediaFileTypeQuickTime, ref->type);
    // Fatal because the handle is used next. The test never closes qtMetaData itself; it closes
    // only ref.
    ASSERT_NE(nullptr, ref->qtMetaData);
    QTMetaDataNameValueList* list = nullptr;
    ASSERT_EQ(0, QTMetaDataNameValueListCopy(ref->qtMetaData, &list));
    ASSERT_NE(nullptr, list);
    EXPECT_STREQ("Full Name", list->name);
    EXPECT_STREQ("Clip", list->value);
    QTMetaDataNameValueListFree(list);
    ExpectOnlyPathIDs(ref, path);

    // Read only: an update writes nothing.
    Bytes before = ReadFile(path);
    EXPECT_EQ(0, MediaFileUpdate(ref, kMediaFileUpdateID3v23 | kMediaFileUpdateKeepDates));
    EXPECT_EQ(before, ReadFile(path));
    EXPECT_EQ(0, MediaFileClose(ref));

    // Cleared because the handle was just closed; the null check after the refused open would
    // otherwise see the old pointer.
    ref = nullptr;
    EXPECT_EQ(kUnsupportedErr, MediaFileOpenWithOptions(path.c_str(), &ref, kMediaFileOpenAudioOnly));
    EXPECT_EQ(nullptr, ref);
}

TEST_F(QuickTimeMediaFileTest, FilesWithoutMovieOpenWithPathIDsOnly)
{
    // The same kinds of bytes that QTMetaDataOpen refuses must still open here. The handle then
    // has the QuickTime type and a null qtMetaData, whether the movie is broken, the format is
    // another one or the file is empty.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"broken.mov", DropTail(Movie({}), 10)},
        {"video.avi", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'A', 'V', 'I', ' '}},
        {"image.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}},
        {"video.mpg", {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8}},
        {"movie.swf", {'F', 'W', 'S', 9, 20, 0, 0, 0}},
        {"empty.mpeg", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = Write(c.bytes, c.name);
        MediaFileRef ref = nullptr;
        ASSERT_EQ(0, MediaFileOpen(path.c_str(), &ref));
        EXPECT_EQ(kMediaFileTypeQuickTime, ref->type);
        EXPECT_EQ(nullptr, ref->qtMetaData);
        ExpectOnlyPathIDs(ref, path);
        EXPECT_EQ(0, MediaFileUpdate(ref, 0));
        // The update reports success yet must leave even a damaged or empty file byte for byte as
        // it was.
        EXPECT_EQ(c.bytes, ReadFile(path));
        EXPECT_EQ(0, MediaFileClose(ref));
    }
}

TEST_F(QuickTimeMediaFileTest, FFmpegMovieThroughTheHandle)
{
    fs::path path = dir / "made.mov";
    if (!MakeMovie(path, {"title=Clip"}))
        GTEST_SKIP() << "ffmpeg is not available";
    MediaFileRef ref = nullptr;
    ASSERT_EQ(0, MediaFileOpen(path.c_str(), &ref));
    ASSERT_NE(nullptr, ref->qtMetaData);
    QTMetaDataNameValueList* list = nullptr;
    ASSERT_EQ(0, QTMetaDataNameValueListCopy(ref->qtMetaData, &list));
    bool found = false;
    // Searches the whole list instead of checking the first node, since ffmpeg may write items of
    // its own beside the title.
    for (QTMetaDataNameValueList* node = list; node; node = node->next)
        found = found || (strcmp(node->name, "Full Name") == 0 && strcmp(node->value, "Clip") == 0);
    EXPECT_TRUE(found);
    QTMetaDataNameValueListFree(list);
    EXPECT_EQ(0, MediaFileClose(ref));
}

} // namespace
