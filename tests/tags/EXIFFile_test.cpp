// EXIF reader: camera photos checked against exiftool, images built here byte by byte,
// damaged files, and EXIF images opened through the media file handle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/Fixtures.h"
#include "tags/MediaFile.h"
#include "tags/exif/EXIFFile.h"

// posix_spawn takes the child's environment as an argument instead of inheriting it, and POSIX
// leaves it to the program to declare this variable. RunCapture passes it on unchanged.
extern char** environ;

using korvane::test::CopyFixture;
using korvane::test::FixturesDir;
using korvane::test::TempDir;
namespace fs = std::filesystem;

namespace
{

using Bytes = std::vector<uint8_t>;

const char kExiftool[] = "/usr/bin/exiftool";

// Replaces whatever the path held. DamagedPhotosNeverCrash relies on this when it writes variants
// of different lengths to one path: no tail of a longer variant may stay behind a shorter one. The
// stream closes on return, so a reader opened next finds the bytes in the file.
void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes over a string handed out by a copy call: the text is duplicated and the C buffer released
// with free, so the caller's pointer must not be used again before it is reassigned. Null becomes
// "<null>", which shows up as a text mismatch; building a std::string from null would be
// undefined.
std::string Take(char* text)
{
    std::string s = text ? text : "<null>";
    free(text);
    return s;
}

// Runs a program without a shell and returns what it printed on standard output.
bool RunCapture(const std::vector<std::string>& args, std::string* out)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end and the inherited read end is
    // closed. Standard error goes to /dev/null, so warnings cannot mix with the fields parsed from
    // the output.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn wants an array of char* closed by a null pointer. The pointers refer into args,
    // which outlives the call; the const_cast only satisfies the signature.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // argv[0] is used as a path, without a search through PATH, so args must be non-empty and
    // start with a path such as kExiftool.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end before reading: read reports the end only once every
    // write end is closed, and the loop below would otherwise wait forever.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return false;
    }
    char buffer[4096];
    ssize_t got;
    out->clear();
    // The pipe is drained before waitpid. A child with more output than the pipe holds blocks
    // until someone reads, so waiting first could deadlock.
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out->append(buffer, size_t(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // True for any normal exit, whatever the exit code; a child killed by a signal gives false.
    return WIFEXITED(status);
}

// exiftool's reading of the EXIF fields of a file, keyed by tag name.
std::map<std::string, std::string> ExiftoolFields(const fs::path& path)
{
    // With -S exiftool prints one "Tag: value" line for each field it finds, so a field the file
    // lacks has no key in the map. ExifByteOrder is asked for as the sign that there is EXIF data
    // at all. If the program cannot be run, the map is empty.
    std::string out;
    std::map<std::string, std::string> fields;
    if (!RunCapture({kExiftool, "-S", "-EXIF:Make", "-EXIF:Model", "-EXIF:DateTimeOriginal", "-File:ExifByteOrder",
                     path.string()},
                    &out))
        return fields;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(start, end - start);
        // The first colon followed by a blank separates name and value, so later colons stay in
        // the value: "DateTimeOriginal: 2001:02:03 04:05:06" gives the key DateTimeOriginal and
        // the whole date.
        size_t colon = line.find(": ");
        if (colon != std::string::npos)
            fields[line.substr(0, colon)] = line.substr(colon + 2);
        start = end + 1;
    }
    return fields;
}

// ---------------------------------------------------------------------------
// Images built here: a little-endian TIFF block with IFD0 and an EXIF directory.

struct Entry {
    // An entry before it is laid out. The value holds raw bytes already in file order, and count
    // is the number of values of the type, not of bytes; for ASCII the two agree. PutDirectory
    // writes count as given and does not compare it with the value.
    uint16_t tag;
    uint16_t type; // 2 ASCII, 3 SHORT, 4 LONG
    uint32_t count;
    Bytes value;
};

// The terminating zero belongs to an ASCII value and is counted: "M1  " has four characters but a
// count of 5, which already makes it too large to be stored inside its entry.
Entry Ascii(uint16_t tag, const std::string& text)
{
    Bytes value(text.begin(), text.end());
    value.push_back(0);
    return {tag, 2, uint32_t(value.size()), value};
}

// Low byte first, to match the "II" mark that BuildTIFF writes. The bytes are overwritten in
// place, so the block must already reach past at + 1.
void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Low byte first as in Put16: 0x8769 is stored as 69 87 00 00. All four bytes must already exist.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Lays out one directory at `at`; large values go to the end of the block.
void PutDirectory(Bytes& block, size_t at, const std::vector<Entry>& entries)
{
    Put16(block, at, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entries are 12 bytes each and follow the 2-byte count. For the directory at 8, the
        // second entry starts at 8 + 2 + 12 = 22, with its type at 24, its count at 26 and its
        // value or offset at 30.
        size_t e = at + 2 + 12 * i;
        const Entry& entry = entries[i];
        Put16(block, e, entry.tag);
        Put16(block, e + 2, entry.type);
        Put32(block, e + 4, entry.count);
        // A value of up to four bytes sits in the entry itself, from the left; bytes it does not
        // fill keep the zeros BuildTIFF started with.
        if (entry.value.size() <= 4) {
            std::copy(entry.value.begin(), entry.value.end(), block.begin() + long(e + 8));
        } else {
            // The offset has to be taken before the insert, while the block's size is still the
            // place where the value will begin. The insert may move the storage, which is why
            // positions are kept as indices.
            Put32(block, e + 8, uint32_t(block.size()));
            block.insert(block.end(), entry.value.begin(), entry.value.end());
        }
    }
    // The offset of the next directory follows the last entry; zero ends the chain.
    Put32(block, at + 2 + 12 * entries.size(), 0);
}

// Fixes the place of both directories first, then fills them. For SampleTIFF, IFD0 has three
// entries and the pointer: 2 + 12 * 4 + 4 = 54 bytes, so the EXIF directory starts at 62 and, with
// 18 bytes, ends at 80. The values follow at 80, 90, 95 and 103, and the block is 123 bytes long.
Bytes BuildTIFF(std::vector<Entry> ifd0, const std::vector<Entry>& exif)
{
    size_t ifd0Size = 2 + 12 * (ifd0.size() + (exif.empty() ? 0 : 1)) + 4;
    size_t exifAt = 8 + ifd0Size;
    size_t exifSize = exif.empty() ? 0 : 2 + 12 * exif.size() + 4;
    if (!exif.empty()) {
        // Tag 0x8769 is the LONG by which IFD0 points to the EXIF directory. It is added last,
        // which keeps the ascending tag order TIFF asks for as long as the caller's tags are
        // sorted and smaller.
        Entry pointer{0x8769, 4, 1, Bytes(4)};
        Put32(pointer.value, 0, uint32_t(exifAt));
        ifd0.push_back(pointer);
    }
    // Room for both directories is reserved before either is written. PutDirectory appends large
    // values at the end, so those of IFD0 would otherwise land where the EXIF directory has to be.
    Bytes block(8 + ifd0Size + exifSize, 0);
    // The TIFF header: "II" for little-endian, the number 42, whose high byte is already zero, and
    // the offset 8 of IFD0.
    block[0] = 'I', block[1] = 'I', block[2] = 42;
    Put32(block, 4, 8);
    PutDirectory(block, 8, ifd0);
    if (!exif.empty())
        PutDirectory(block, exifAt, exif);
    return block;
}

// A JPEG whose APP1 segment holds the block (no image data: readers of tags do not need it).
Bytes BuildJPEG(const Bytes& tiff)
{
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE1};
    // The segment length counts its own two bytes and the six of the Exif header, but not the
    // marker. It is big-endian, unlike the block: for the 123 bytes of SampleTIFF it is 131,
    // written as 00 83. The block must be small enough for the sum to fit 16 bits.
    size_t length = 2 + 6 + tiff.size();
    jpeg.push_back(uint8_t(length >> 8));
    jpeg.push_back(uint8_t(length));
    const char header[] = {'E', 'x', 'i', 'f', 0, 0};
    jpeg.insert(jpeg.end(), header, header + 6);
    jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}

// Three entries in IFD0 and one in the EXIF directory; the tests that expect a list of four depend
// on this. The blanks after M1 are there to see them trimmed when the model is read.
Bytes SampleTIFF()
{
    return BuildTIFF({Ascii(0x010F, "Camera Co"), Ascii(0x0110, "M1  "), Ascii(0x8298, "Someone")},
                     {Ascii(0x9003, "2001:02:03 04:05:06")});
}

// Copies the library's linked list into pairs and frees it, so the result can be used after the
// file is closed.
std::vector<std::pair<std::string, std::string>> ListOf(EXIFFile* file)
{
    std::vector<std::pair<std::string, std::string>> list;
    EXIFNameValueList* head = nullptr;
    EXPECT_EQ(0, EXIFNameValueListCopy(file, &head));
    for (EXIFNameValueList* node = head; node; node = node->next)
        list.emplace_back(node->name, node->value);
    EXPECT_EQ(0, EXIFNameValueListFree(head));
    return list;
}

// With the error code a missing folder gives an empty list instead of an exception. Sorting
// matters because directory order is unspecified: DamagedPhotosNeverCrash draws from one random
// sequence, and each photo must get the same share of it on every run.
std::vector<std::string> CameraFixtures()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(FixturesDir() / "exif", ec))
        if (item.path().extension() == ".jpg")
            names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class EXIFFileTest : public ::testing::Test
{
  protected:
    TempDir dir;
};

// ---------------------------------------------------------------------------
// Images built here

TEST_F(EXIFFileTest, BuiltImageAnswersItsFourDataIDs)
{
    // The same block as a JPEG segment and as a TIFF file.
    for (const char* name : {"photo.jpg", "scan.tif"}) {
        fs::path path = dir / name;
        WriteFile(path, std::string(name).ends_with(".jpg") ? BuildJPEG(SampleTIFF()) : SampleTIFF());
        EXIFFile* file = nullptr;
        ASSERT_EQ(0, EXIFOpen(path.c_str(), &file)) << name;
        ASSERT_NE(nullptr, file);
        char* text = nullptr;
        EXPECT_EQ(0, EXIFCopyString(file, kMediaFileDataIDMake, &text));
        EXPECT_EQ("Camera Co", Take(text));
        EXPECT_EQ(0, EXIFCopyString(file, kMediaFileDataIDModel, &text));
        EXPECT_EQ("M1", Take(text)) << "padding blanks are not part of the model";
        EXPECT_EQ(0, EXIFCopyString(file, kMediaFileDataIDDate, &text));
        EXPECT_EQ("2001:02:03 04:05:06", Take(text));
        EXPECT_EQ(0, EXIFCopyString(file, kMediaFileDataIDCopyright, &text));
        EXPECT_NE(std::string::npos, Take(text).find("Someone"));
        // A null out-pointer asks only whether the value can be had.
        EXPECT_EQ(0, EXIFCopyString(file, kMediaFileDataIDMake, nullptr));
        // IDs this format does not answer. The text is reset each time, so the null check shows
        // that the refused call wrote nothing.
        for (uint32_t id : {kMediaFileDataIDAlbum, kMediaFileDataIDTitle, kMediaFileDataIDYear, 0u, 500u, 503u}) {
            text = nullptr;
            EXPECT_EQ(kUnsupportedErr, EXIFCopyString(file, id, &text)) << id;
            EXPECT_EQ(nullptr, text);
        }
        EXPECT_EQ(0, EXIFClose(file));
    }
}

TEST_F(EXIFFileTest, ListShowsWhatTheFileHoldsIFD0First)
{
    fs::path path = dir / "photo.jpg";
    WriteFile(path, BuildJPEG(SampleTIFF()));
    EXIFFile* file = nullptr;
    ASSERT_EQ(0, EXIFOpen(path.c_str(), &file));
    // Exactly the file's entries: libexif's default entries are not added.
    auto list = ListOf(file);
    // Three entries of IFD0 and one of the EXIF directory. The pointer entry BuildTIFF adds is not
    // listed.
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ("Manufacturer", list[0].first);
    EXPECT_EQ("Camera Co", list[0].second);
    EXPECT_EQ("Model", list[1].first);
    EXPECT_EQ("Copyright", list[2].first);
    EXPECT_EQ("Date and Time (Original)", list[3].first);
    EXPECT_EQ("2001:02:03 04:05:06", list[3].second);
    EXPECT_EQ(kParamErr, EXIFNameValueListCopy(file, nullptr));
    EXPECT_EQ(0, EXIFClose(file));
    EXPECT_EQ(0, EXIFNameValueListFree(nullptr));
    EXPECT_EQ(0, EXIFClose(nullptr));
}

TEST_F(EXIFFileTest, MissingEntriesAndMissingData)
{
    fs::path path = dir / "bare.jpg";
    WriteFile(path, BuildJPEG(BuildTIFF({Ascii(0x010F, "Camera Co")}, {})));
    EXIFFile* file = nullptr;
    ASSERT_EQ(0, EXIFOpen(path.c_str(), &file));
    // An ID the format knows but the file has no entry for is kNotFoundErr, as distinct from
    // kUnsupportedErr for an ID it does not serve.
    EXPECT_EQ(kNotFoundErr, EXIFCopyString(file, kMediaFileDataIDDate, nullptr));
    EXPECT_EQ(kNotFoundErr, EXIFCopyString(file, kMediaFileDataIDModel, nullptr));
    EXPECT_EQ(0, EXIFCopyString(file, kMediaFileDataIDMake, nullptr));
    EXPECT_EQ(0, EXIFClose(file));

    // Files that exist and can be read but yield no EXIF entries. The last is a well-formed block
    // of 8 + 2 + 4 = 14 bytes whose IFD0 is empty, which counts as no EXIF data too.
    struct Case {
        const char* name;
        Bytes bytes;
        OSStatus status;
    } cases[] = {
        {"plain.jpg", {0xFF, 0xD8, 0xFF, 0xD9}, kTypeErr},
        {"empty.jpg", {}, kTypeErr},
        {"text.jpg", {'h', 'e', 'l', 'l', 'o'}, kTypeErr},
        {"tiff-header-only.tif", {'M', 'M', 0, 42}, kTypeErr},
        {"no-entries.jpg", BuildJPEG(BuildTIFF({}, {})), kTypeErr},
    };
    for (const Case& c : cases) {
        WriteFile(dir / c.name, c.bytes);
        // A marker that is compared but not dereferenced. Starting from null could not tell an
        // untouched pointer from one set to null.
        file = reinterpret_cast<EXIFFile*>(1);
        EXPECT_EQ(c.status, EXIFOpen((dir / c.name).c_str(), &file)) << c.name;
        EXPECT_EQ(reinterpret_cast<EXIFFile*>(1), file) << "nothing is handed out on failure";
    }
    EXPECT_EQ(fnfErr, EXIFOpen((dir / "absent.jpg").c_str(), &file));
    EXPECT_EQ(kOpenErr, EXIFOpen(dir.path().c_str(), &file)); // a folder
    EXPECT_EQ(kParamErr, EXIFOpen(nullptr, &file));
    // Without an out-pointer: only whether it opens.
    EXPECT_EQ(0, EXIFOpen(path.c_str(), nullptr));
}

TEST_F(EXIFFileTest, UnreadableFileIsRefused)
{
    // Root may read a file whatever its mode, so the refusal could not be provoked.
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: permissions do not stop reading";
    fs::path path = dir / "locked.jpg";
    WriteFile(path, BuildJPEG(SampleTIFF()));
    chmod(path.c_str(), 0);
    EXIFFile* file = nullptr;
    EXPECT_EQ(permErr, EXIFOpen(path.c_str(), &file));
}

// ---------------------------------------------------------------------------
// Camera photos

TEST_F(EXIFFileTest, CameraFieldsAgreeWithExiftool)
{
    SKIP_WITHOUT_FIXTURE("exif/Canon_40D.jpg");
    if (access(kExiftool, X_OK) != 0)
        GTEST_SKIP() << "exiftool is not installed";
    // Counts the photos with a Make, so that a nearly empty fixture folder cannot pass unnoticed.
    int cameras = 0;
    for (const std::string& name : CameraFixtures()) {
        fs::path path = CopyFixture("exif/" + name, dir.path());
        ASSERT_FALSE(path.empty()) << name;
        auto expected = ExiftoolFields(path);
        EXIFFile* file = nullptr;
        OSStatus err = EXIFOpen(path.c_str(), &file);
        // No byte order means exiftool found no EXIF block, and the open must then fail with
        // kTypeErr.
        if (!expected.count("ExifByteOrder")) {
            EXPECT_EQ(kTypeErr, err) << name << ": exiftool finds no EXIF data";
            continue;
        }
        ASSERT_EQ(0, err) << name;
        const std::pair<uint32_t, const char*> fields[] = {{kMediaFileDataIDMake, "Make"},
                                                           {kMediaFileDataIDModel, "Model"},
                                                           {kMediaFileDataIDDate, "DateTimeOriginal"}};
        for (const auto& [id, key] : fields) {
            char* text = nullptr;
            err = EXIFCopyString(file, id, &text);
            if (expected.count(key)) {
                EXPECT_EQ(0, err) << name << " " << key;
                EXPECT_EQ(expected[key], Take(text)) << name << " " << key;
            } else {
                EXPECT_EQ(kNotFoundErr, err) << name << " " << key;
                free(text);
            }
        }
        cameras += expected.count("Make") ? 1 : 0;

        // Directory order: no entry of IFD0 after the first entry of the EXIF directory
        // (entries told apart by tags that live in only one of them).
        static const std::set<std::string> kIFD0Only = {"Manufacturer",  "Model",  "Software",
                                                        "Date and Time", "Artist", "YCbCr Positioning"};
        static const std::set<std::string> kExifOnly = {"Exposure Time", "F-Number", "Exif Version",
                                                        "Date and Time (Original)", "Color Space"};
        auto list = ListOf(file);
        EXPECT_FALSE(list.empty()) << name;
        // firstExif starts at the list's size, meaning none seen yet. With known IFD0 names at 0
        // and 3 and the first known EXIF name at 4, lastIFD0 is 3 and the order holds. Names in
        // neither set are passed over.
        size_t firstExif = list.size(), lastIFD0 = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            if (kIFD0Only.count(list[i].first))
                lastIFD0 = i;
            if (kExifOnly.count(list[i].first))
                firstExif = std::min(firstExif, i);
        }
        if (firstExif < list.size()) {
            EXPECT_LT(lastIFD0, firstExif) << name;
        }
        EXPECT_EQ(0, EXIFClose(file));
    }
    EXPECT_GE(cameras, 10) << "the fixture folder holds photos of many cameras";
}

TEST_F(EXIFFileTest, InvalidPhotosAreRefused)
{
    SKIP_WITHOUT_FIXTURE("exif/image01551.jpg");
    for (const char* name : {"image01551.jpg", "image02206.jpg"}) {
        fs::path path = CopyFixture(std::string("exif/") + name, dir.path());
        Bytes before = ReadFile(path);
        EXIFFile* file = nullptr;
        EXPECT_EQ(kTypeErr, EXIFOpen(path.c_str(), &file)) << name;
        EXPECT_EQ(before, ReadFile(path));
    }
}

// Cut and scrambled copies of every photo: each opens or is refused, and what opens can
// be read in full.
TEST_F(EXIFFileTest, DamagedPhotosNeverCrash)
{
    SKIP_WITHOUT_FIXTURE("exif/Canon_40D.jpg");
    std::vector<Bytes> sources;
    for (const std::string& name : CameraFixtures())
        sources.push_back(ReadFile(FixturesDir() / "exif" / name));
    sources.push_back(BuildJPEG(SampleTIFF()));
    sources.push_back(SampleTIFF());
    // The seed is fixed and the generator's sequence is laid down by the standard, so a failing
    // variant comes back on the next run.
    std::mt19937 random(20240601);
    fs::path path = dir / "damaged.jpg";
    int opened = 0, refused = 0;
    for (const Bytes& source : sources) {
        std::vector<Bytes> variants;
        // Prefixes in steps of 61 bytes, starting with the empty file: the 123 bytes of SampleTIFF
        // are cut at 0, 61 and 122.
        for (size_t cut = 0; cut < std::min<size_t>(source.size(), 4096); cut += 61)
            variants.emplace_back(source.begin(), source.begin() + long(cut));
        for (int round = 0; round < 40; ++round) {
            Bytes copy = source;
            size_t span = std::min<size_t>(copy.size(), 16384);
            // Up to six bytes are overwritten within the first 16 KiB. The check on span avoids a
            // remainder by zero for an empty source.
            for (int flips = 0; flips < 6 && span > 0; ++flips)
                copy[random() % span] = uint8_t(random());
            variants.push_back(std::move(copy));
        }
        for (const Bytes& variant : variants) {
            WriteFile(path, variant);
            EXIFFile* file = nullptr;
            OSStatus err = EXIFOpen(path.c_str(), &file);
            if (err) {
                EXPECT_EQ(kTypeErr, err);
                ++refused;
                continue;
            }
            ++opened;
            EXIFNameValueList* list = nullptr;
            EXPECT_EQ(0, EXIFNameValueListCopy(file, &list));
            EXIFNameValueListFree(list);
            for (uint32_t id :
                 {kMediaFileDataIDDate, kMediaFileDataIDCopyright, kMediaFileDataIDMake, kMediaFileDataIDModel}) {
                char* text = nullptr;
                OSStatus status = EXIFCopyString(file, id, &text);
                // Damage may remove an entry or spoil its contents, so these two errors are as
                // acceptable as a value; any other status fails.
                EXPECT_TRUE(status == 0 || status == kNotFoundErr || status == kFormatErr) << status;
                free(text);
            }
            EXPECT_EQ(0, EXIFClose(file));
        }
    }
    // Both outcomes must occur, or the damage was too mild or too heavy to exercise the reader.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

// ---------------------------------------------------------------------------
// Through the media file handle

class EXIFMediaFileTest : public EXIFFileTest
{
  protected:
    // Finalizing first drops whatever an earlier test may have left initialized, so each test
    // starts from a fresh initialization.
    void SetUp() override
    {
        MediaFileUtilitiesFinalize();
        ASSERT_EQ(0, MediaFileUtilitiesInitialize());
    }
    void TearDown() override { MediaFileUtilitiesFinalize(); }
};

TEST_F(EXIFMediaFileTest, HandleAnswersPathAndCameraIDsOnly)
{
    // The capital extension checks that the type is recognized regardless of case, and the folder
    // gives the Parent1 ID a name to return.
    fs::path path = dir / "Holiday" / "IMG_0001.JPG";
    fs::create_directories(path.parent_path());
    WriteFile(path, BuildJPEG(SampleTIFF()));
    MediaFileRef ref = nullptr;
    ASSERT_EQ(0, MediaFileOpen(path.c_str(), &ref));
    ASSERT_NE(nullptr, ref);
    EXPECT_EQ(kMediaFileTypeEXIF, ref->type);
    EXPECT_STREQ("EXIF", MediaFileGetTypeShortString(ref));
    ASSERT_NE(nullptr, ref->exif);

    // A null text means the call must leave the out-pointer null.
    struct Case {
        MediaFileDataID id;
        OSStatus status;
        const char* text;
    } cases[] = {
        {kMediaFileDataIDFilename, 0, "IMG_0001.JPG"},
        {kMediaFileDataIDFilenameClean, 0, "IMG_0001"},
        {kMediaFileDataIDParent1, 0, "Holiday"},
        {kMediaFileDataIDMake, 0, "Camera Co"},
        {kMediaFileDataIDModel, 0, "M1"},
        {kMediaFileDataIDDate, 0, "2001:02:03 04:05:06"},
        {kMediaFileDataIDAlbum, kUnsupportedErr, nullptr},
        {kMediaFileDataIDYear, kUnsupportedErr, nullptr},
        {kMediaFileDataIDComment, kUnsupportedErr, nullptr},
    };
    for (const Case& c : cases) {
        char* text = nullptr;
        EXPECT_EQ(c.status, MediaFileCopyString(ref, c.id, &text)) << c.id;
        if (c.text) {
            EXPECT_EQ(c.text, Take(text)) << c.id;
        } else {
            EXPECT_EQ(nullptr, text) << c.id;
        }
    }
    char* text = nullptr;
    EXPECT_EQ(0, MediaFileCopyString(ref, kMediaFileDataIDFilePath, &text));
    EXPECT_EQ(path.string(), Take(text));

    // Read only: nothing can be set, and an update leaves the file as it was.
    int32_t value = 0;
    EXPECT_EQ(kUnsupportedErr, MediaFileGetInteger(ref, kMediaFileDataIDYear, &value));
    EXPECT_EQ(kUnsupportedErr, MediaFileSetString(ref, kMediaFileDataIDMake, "Other"));
    EXPECT_EQ(kUnsupportedErr, MediaFileSetInteger(ref, kMediaFileDataIDYear, 2001));
    EXPECT_EQ(kUnsupportedErr, MediaFileRemoveData(ref, kMediaFileDataIDMake));
    Bytes before = ReadFile(path);
    // The file gets an old time after its bytes are noted and before the updates, so a save that
    // touched it without restoring the date would show in the modification time below.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old, 0));
    EXPECT_EQ(0, MediaFileUpdate(ref, kMediaFileUpdateKeepDates));
    EXPECT_EQ(0, MediaFileUpdate(ref, kMediaFileUpdateID3v23 | kMediaFileUpdateKeepDates));
    EXPECT_EQ(before, ReadFile(path));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(1000000000, st.st_mtim.tv_sec);

    // The format object serves the list too.
    EXPECT_EQ(4u, ListOf(ref->exif).size());
    EXPECT_EQ(0, MediaFileClose(ref));
}

TEST_F(EXIFMediaFileTest, OpenRefusals)
{
    fs::path photo = dir / "photo.jpeg";
    WriteFile(photo, BuildJPEG(SampleTIFF()));
    fs::path plain = dir / "plain.jpg";
    WriteFile(plain, {0xFF, 0xD8, 0xFF, 0xD9});
    MediaFileRef ref = nullptr;
    // The photo itself is fine; the audio-only option is what rules it out.
    EXPECT_EQ(kUnsupportedErr, MediaFileOpenWithOptions(photo.c_str(), &ref, kMediaFileOpenAudioOnly));
    EXPECT_EQ(nullptr, ref);
    // The name fits but the content has no EXIF data, so the extension alone does not decide.
    EXPECT_EQ(kTypeErr, MediaFileOpen(plain.c_str(), &ref));
    EXPECT_EQ(nullptr, ref);
    EXPECT_EQ(0, MediaFileOpenWithOptions(photo.c_str(), nullptr, 0));
    EXPECT_EQ(fnfErr, MediaFileOpen((dir / "absent.tif").c_str(), &ref));
    EXPECT_EQ(nullptr, ref);
}

} // namespace
