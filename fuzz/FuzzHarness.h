// What the fuzz targets do with one input, kept in one header so that the regression
// tests replay a finding through exactly the same steps.
//
// Each step returns NULL when the library behaved, else a short description of the broken
// promise (a reader that changed the file, a refused update that changed it, a successful
// update that does not read back, a stray temporary file). Crashes, leaks and undefined
// behaviour are left to the sanitizers.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tags/MediaFile.h"
#include "tags/MediaFileExpression.h"
#include "tags/exif/EXIFFile.h"
#include "tags/mp3/ID3Frames.h"
#include "tags/mp3/ID3v2.h"
#include "tags/mp3/MP3Fields.h"
#include "tags/mp3/MP3Tag.h"
#include "tags/quicktime/QTMetaData.h"
#include "utility/Regex.h"

namespace korvane::fuzz
{

using Bytes = std::vector<uint8_t>;

// A private folder below $TMPDIR (or /tmp) for the files the harness writes; made on
// first use, removed with its contents when the process ends normally.
class Scratch
{
  public:
    static Scratch& Get()
    {
        static Scratch scratch;
        return scratch;
    }
    const std::string& path() const { return path_; }

    // Removes every file of the folder; true when there was nothing but `keep`.
    bool Clear(const std::string& keep = std::string())
    {
        bool onlyKept = true;
        if (DIR* dir = opendir(path_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                    continue;
                if (keep != entry->d_name)
                    onlyKept = false;
                unlink((path_ + "/" + entry->d_name).c_str());
            }
            closedir(dir);
        }
        return onlyKept;
    }

  private:
    Scratch()
    {
        const char* base = getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/korvane-fuzz-XXXXXX";
        if (char* made = mkdtemp(templ.data()))
            path_ = made;
        else
            abort(); // nowhere to write: every later step would be meaningless
    }
    ~Scratch()
    {
        Clear();
        rmdir(path_.c_str());
    }
    std::string path_;
};

inline bool WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

inline Bytes ReadBytes(const std::string& path)
{
    Bytes bytes;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8_t chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(f);
    }
    return bytes;
}

inline bool SameBytes(const Bytes& bytes, const uint8_t* data, size_t size)
{
    return bytes.size() == size && (size == 0 || memcmp(bytes.data(), data, size) == 0);
}

// Every data ID the handle layer names, and a few numbers it does not.
inline const std::vector<MediaFileDataID>& AllDataIDs()
{
    static const std::vector<MediaFileDataID> ids = [] {
        std::vector<MediaFileDataID> v;
        for (MediaFileDataID id = 0; id <= 42; ++id)
            v.push_back(id);
        for (MediaFileDataID id = 100; id <= 106; ++id)
            v.push_back(id);
        for (MediaFileDataID id = 150; id <= 165; ++id)
            v.push_back(id);
        for (MediaFileDataID id = 200; id <= 212; ++id)
            v.push_back(id);
        for (MediaFileDataID id = 300; id <= 306; ++id)
            v.push_back(id);
        for (MediaFileDataID id : {43u, 99u, 213u, 400u, 501u, 502u, 999u, 0x54495432u /* TIT2 */})
            v.push_back(id);
        return v;
    }();
    return ids;
}

// Asks the handle for every data ID in every form, and for its descriptive texts and
// lists; what comes back is only freed.
inline void ReadEveryDataID(MediaFileRef ref)
{
    for (MediaFileDataID id : AllDataIDs()) {
        char* text = nullptr;
        if (MediaFileCopyString(ref, id, &text) == 0)
            free(text);
        MediaFileCopyString(ref, id, nullptr);
        int32_t value = 0;
        MediaFileGetInteger(ref, id, &value);
        MediaFileGetInteger(ref, id, nullptr);
        double number = 0;
        MediaFileGetFloat(ref, id, &number);
        if (id == kMediaFileDataIDVolume) {
            // The caller's record is filled in place.
            MP3RelativeVolumeAdjustment record{};
            uint32_t length = 0;
            MediaFileCopyData(ref, id, reinterpret_cast<void**>(&record), &length);
        } else {
            void* data = nullptr;
            uint32_t length = 0;
            if (MediaFileCopyData(ref, id, &data, &length) == 0)
                free(data);
        }
    }
    char* text = nullptr;
    uint32_t length = 0;
    for (auto copy : {MediaFileCopyKindString, MediaFileCopyDataVersionString, MediaFileCopyBitRateString,
                      MediaFileCopySampleRateString}) {
        text = nullptr;
        if (copy(ref, &text, &length) == 0)
            free(text);
    }
    MediaFileType type = 0;
    MediaFileGetType(ref, &type);
    MediaFileGetTypeShortString(ref);
    if (type == kMediaFileTypeEXIF && ref->exif) {
        EXIFNameValueList* list = nullptr;
        if (EXIFNameValueListCopy(ref->exif, &list) == 0)
            EXIFNameValueListFree(list);
    }
    if (type == kMediaFileTypeQuickTime && ref->qtMetaData) {
        QTMetaDataNameValueList* list = nullptr;
        if (QTMetaDataNameValueListCopy(ref->qtMetaData, &list) == 0)
            QTMetaDataNameValueListFree(list);
    }
    // A naming expression over the file's own fields.
    MediaFileExpressionData data;
    if (MediaFileExpressionDataInitForFile(&data, ref) == 0) {
        data.options |= kMediaFileExpressionDropEmptyFields;
        char* expanded = nullptr;
        if (MediaFileExpressionParse("%a - %l - %# of %$ %t (%y) [%g %c %d/%D %e %B %S %C %T %K %V %Z %@ %i %o %P]",
                                     &data, &expanded) == 0)
            free(expanded);
    }
    MediaFileExpressionDataRelease(&data);
}

// Writes the input as a file with the given extension (which decides its kind), opens it,
// reads everything and closes it. The file must come out as it went in.
inline const char* OpenAndRead(const uint8_t* input, size_t size, const char* extension)
{
    Scratch& scratch = Scratch::Get();
    const std::string name = std::string("input.") + extension;
    const std::string path = scratch.path() + "/" + name;
    if (!WriteBytes(path, input, size))
        return nullptr; // the disk, not the library
    const char* problem = nullptr;
    MediaFileType type = 0;
    MediaFileDetermineType(path.c_str(), &type);
    for (MediaFileOpenOptions options : {kMediaFileOpenAllowUntagged, MediaFileOpenOptions(0),
                                         kMediaFileOpenAllowUntagged | kMediaFileOpenSkipMPEGInfo}) {
        MediaFileRef ref = nullptr;
        if (MediaFileOpenWithOptions(path.c_str(), &ref, options) == 0) {
            ReadEveryDataID(ref);
            if (MediaFileClose(ref) != 0)
                problem = "a handle did not close";
        }
        if (type != kMediaFileTypeMP3)
            break; // the other options matter to the MP3 reader only
    }
    if (!problem && !SameBytes(ReadBytes(path), input, size))
        problem = "reading changed the file";
    if (!scratch.Clear(name) && !problem)
        problem = "reading left a file behind";
    return problem;
}

// Builds an MP4 file from a short recipe, so that a small input stands for a file of very
// many atoms (a long item list, many tracks, deep nesting), and opens and reads it. Each
// 4-byte record of the input adds atoms to the item list: byte 0 picks the item type and
// whether each item gets a data atom, bytes 1-2 the count (times 16 with bit 7 of byte 0),
// byte 3 the data size. At most kMaxBuiltAtoms atoms are made: more than the reader takes,
// which must then refuse the file quickly.
inline const char* OpenBuiltMP4(const uint8_t* input, size_t size)
{
    constexpr size_t kMaxBuiltAtoms = 700000;
    static const char* const kTypes[] = {"\xA9"
                                         "nam",
                                         "\xA9"
                                         "cmt",
                                         "trkn",
                                         "covr",
                                         "free",
                                         "----",
                                         "disk",
                                         "tmpo"};
    auto put32 = [](Bytes& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(v >> shift));
    };
    auto atom = [&](Bytes& out, const char* type, const Bytes& payload) {
        put32(out, uint32_t(8 + payload.size()));
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), payload.begin(), payload.end());
    };
    Bytes ilst;
    size_t atoms = 0;
    for (size_t at = 0; at + 4 <= size && atoms < kMaxBuiltAtoms; at += 4) {
        const uint8_t kind = input[at];
        size_t count = size_t(input[at + 1]) << 8 | input[at + 2];
        if (kind & 0x80)
            count *= 16;
        Bytes data = {0, 0, 0, uint8_t(kind & 0x40 ? 21 : 1), 0, 0, 0, 0};
        data.resize(8 + input[at + 3] % 64, uint8_t('a' + kind % 26));
        Bytes item;
        if (kind & 0x20)
            atom(item, "data", data);
        else
            item = data;
        Bytes wrapped;
        atom(wrapped, kTypes[kind % 8], item);
        for (size_t i = 0; i < count && atoms < kMaxBuiltAtoms; ++i) {
            ilst.insert(ilst.end(), wrapped.begin(), wrapped.end());
            atoms += (kind & 0x20) ? 2 : 1;
        }
    }
    Bytes meta = {0, 0, 0, 0};
    atom(meta, "hdlr", {0, 0, 0, 0, 0, 0, 0, 0, 'm', 'd', 'i', 'r', 'a', 'p', 'p', 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0});
    atom(meta, "ilst", ilst);
    Bytes meta2, udta, moov, file;
    atom(meta2, "meta", meta);
    atom(udta, "udta", meta2);
    atom(moov, "moov", udta);
    atom(file, "ftyp", {'M', '4', 'A', ' ', 0, 0, 2, 0, 'M', '4', 'A', ' '});
    file.insert(file.end(), moov.begin(), moov.end());
    return OpenAndRead(file.data(), file.size(), "m4a");
}

// The picture the update step stores: a minimal JPEG frame.
inline const Bytes& SmallPicture()
{
    static const Bytes picture = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                  0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9};
    return picture;
}

// Writes the input as a file of the given kind, opens it, sets a few fields, updates it and
// reopens it. A refused open or update must leave the file byte for byte as it was; a
// successful update must read back, leave no stray file, and be stable: a second update
// without changes gives the same bytes.
inline const char* UpdateCopy(const uint8_t* input, size_t size, const char* extension)
{
    Scratch& scratch = Scratch::Get();
    const std::string name = std::string("input.") + extension;
    const std::string path = scratch.path() + "/" + name;
    if (!WriteBytes(path, input, size))
        return nullptr;
    static const char kTitle[] = "Fuzz \xC3\xA9 Title";
    // The MP3 writer takes its tag version from the options; the input's size picks one.
    static const MediaFileUpdateOptions kVersions[] = {kMediaFileUpdateID3v22, kMediaFileUpdateID3v23,
                                                       kMediaFileUpdateID3v24};
    const MediaFileUpdateOptions options = kVersions[size % 3] | (size % 2 ? kMediaFileUpdateID3v11 : 0);

    const char* problem = nullptr;
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileOpen(path.c_str(), &ref);
    if (err == 0) {
        ReadEveryDataID(ref);
        bool titleSet = MediaFileSetString(ref, kMediaFileDataIDTitle, kTitle) == 0;
        MediaFileSetString(ref, kMediaFileDataIDArtist, "Someone");
        MediaFileSetInteger(ref, kMediaFileDataIDTrackNumber, 3);
        MediaFileSetInteger(ref, kMediaFileDataIDTotalTracks, 9);
        MediaFileSetInteger(ref, kMediaFileDataIDYear, 2001);
        MediaFileSetString(ref, kMediaFileDataIDGenre, "Jazz");
        MediaFileSetString(ref, kMediaFileDataIDComment, "c");
        MediaFileSetData(ref, kMediaFileDataIDArtwork, SmallPicture().data(), uint32_t(SmallPicture().size()));
        err = MediaFileUpdate(ref, options);
        if (MediaFileClose(ref) != 0)
            problem = "a handle did not close";
        if (err != 0) {
            if (!problem && !SameBytes(ReadBytes(path), input, size))
                problem = "a refused update changed the file";
        } else if (!problem) {
            const Bytes written = ReadBytes(path);
            ref = nullptr;
            if (MediaFileOpen(path.c_str(), &ref) != 0) {
                problem = "an updated file does not open again";
            } else {
                char* text = nullptr;
                if (titleSet &&
                    (MediaFileCopyString(ref, kMediaFileDataIDTitle, &text) != 0 || !text || strcmp(text, kTitle) != 0))
                    problem = "an updated title does not read back";
                free(text);
                ReadEveryDataID(ref);
                if (MediaFileUpdate(ref, options) != 0)
                    problem = problem ? problem : "a second update of an updated file failed";
                MediaFileClose(ref);
                if (!problem && ReadBytes(path) != written)
                    problem = "a second update without changes changed the file";
            }
        }
    } else if (!SameBytes(ReadBytes(path), input, size)) {
        problem = "a refused open changed the file";
    }
    if (!scratch.Clear(name) && !problem)
        problem = "an update left a file behind";
    return problem;
}

// Reads the input as the frames of an ID3v2.4 tag (the first byte gives the tag's flags),
// whose frame sizes may read sync-safe, plain or both ways, and reads its fields. A tag
// read whole is then written both ways (sync-safe and plain frame sizes), and each written
// tag must read back whole: the reading it was written with always parses. (Which frames it
// reads back is not checked: frame bodies made to hold frame headers can make the other
// reading parse with more frames, the ambiguity the choice of reading settles by count.)
// A cover of 1 to 70,000 bytes made from the input: zeros and noise, with bytes 0xFF at
// places the input chooses (where a reading of a frame size may land).
inline Bytes CoverFromInput(const uint8_t* input, size_t size)
{
    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        seed = (seed ^ input[i]) * 16777619u;
    Bytes cover(1 + seed % 70000, 0);
    const bool noise = (seed >> 20) & 1;
    for (uint8_t& b : cover) {
        seed = seed * 1103515245u + 12345u;
        if (noise)
            b = uint8_t(seed >> 16);
    }
    for (size_t i = 0; i + 1 < size && i < 64; i += 2)
        cover[(size_t(input[i]) << 8 | input[i + 1]) * 7 % cover.size()] = 0xFF;
    return cover;
}

// Writes the tag as ID3v2.4 with sync-safe and with plain frame sizes; every write that is
// not refused must read back whole, with the frame `check` (when given) byte for byte.
inline const char* WriteV24BothWays(MP3Tag* read, const ID3Frame* check)
{
    const char* problem = nullptr;
    const uint32_t saved = MP3GetOptions();
    for (bool syncSafe : {true, false}) {
        MP3SetOptions(syncSafe ? saved | kMP3OptionSyncSafeV24FrameSizes : saved & ~kMP3OptionSyncSafeV24FrameSizes);
        void* block = nullptr;
        uint32_t blockSize = 0;
        const OSStatus err = MP3SetTagToMemory(read, kMediaFileUpdateID3v24, &block, &blockSize);
        MP3SetOptions(saved);
        if (err != 0)
            continue; // not read whole, or a frame too large to write: refused
        MP3Tag* back = nullptr;
        if (MP3GetTagFromMemory(block, blockSize, 0, &back) != 0 || !back || back->id3v2Incomplete)
            problem = problem ? problem : "an ID3v2.4 tag we wrote does not read back whole";
        if (back && check) {
            bool found = false;
            for (const ID3Frame* f = back->firstFrame; f && !found; f = f->next)
                found = memcmp(f->id4, check->id4, 4) == 0 && f->size == check->size &&
                        memcmp(f->data, check->data, f->size) == 0;
            if (!found)
                problem = problem ? problem : "a cover we wrote into an ID3v2.4 tag reads back otherwise";
        }
        MP3FreeTag(back);
        free(block);
    }
    return problem;
}

inline const char* ReadV24BothWays(const uint8_t* input, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return nullptr;
    Bytes tag = {'I', 'D', '3', 4, 0, uint8_t(input[0] & 0xA0)};
    const uint32_t bodySize = uint32_t(size - 1);
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(uint8_t((bodySize >> shift) & 0x7F));
    tag.insert(tag.end(), input + 1, input + size);

    static const OSType kCodes[] = {MP3FrameCode("TIT2"), MP3FrameCode("TPE1"), MP3FrameCode("TALB"),
                                    MP3FrameCode("TCON"), MP3FrameCode("TRCK")};
    auto readFields = [](const MP3Tag* t) {
        for (OSType code : kCodes) {
            char* text = nullptr;
            if (MP3CopyString(t, code, &text) == 0)
                free(text);
        }
    };
    MP3Tag* read = nullptr;
    if (MP3GetTagFromMemory(tag.data(), uint32_t(tag.size()), kMediaFileOpenAllowUntagged, &read) != 0 || !read)
        return nullptr;
    readFields(read);
    const char* problem = WriteV24BothWays(read, nullptr);

    // The same tag with a cover appended last (whose size reads two ways from 128 bytes on),
    // and a new tag of a title and that cover.
    static const char kMime[] = "image/jpeg";
    Bytes body = {0};
    body.insert(body.end(), kMime, kMime + sizeof kMime);
    body.push_back(3);
    body.push_back(0);
    const Bytes cover = CoverFromInput(input, size);
    body.insert(body.end(), cover.begin(), cover.end());
    ID3Frame* frame = nullptr;
    if (ID3SetFrame(read, 1, 0, MP3FrameCode("APIC"), "APIC", "PIC", 0, uint32_t(body.size()), body.data(), &frame) ==
        0) {
        const char* p = WriteV24BothWays(read, frame);
        problem = problem ? problem : p;
    }
    MP3FreeTag(read);

    const uint8_t empty[10] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    MP3Tag* fresh = nullptr;
    if (MP3GetTagFromMemory(empty, sizeof empty, kMediaFileOpenAllowUntagged, &fresh) == 0 && fresh) {
        const Bytes title = {0, 'T', 'i', 't', 'l', 'e'};
        ID3SetFrame(fresh, 1, 0, MP3FrameCode("TIT2"), "TIT2", "TT2", 0, uint32_t(title.size()), title.data(), nullptr);
        if (ID3SetFrame(fresh, 1, 0, MP3FrameCode("APIC"), "APIC", "PIC", 0, uint32_t(body.size()), body.data(),
                        &frame) == 0) {
            const char* p = WriteV24BothWays(fresh, frame);
            problem = problem ? problem : p;
        }
        MP3FreeTag(fresh);
    }
    return problem;
}

// Splits the input at NUL bytes into at most `count` texts (missing ones are empty).
inline std::vector<std::string> SplitInput(const uint8_t* input, size_t size, size_t count)
{
    std::vector<std::string> parts(count);
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (input[i] == 0 && part + 1 < count)
            ++part;
        else
            parts[part].push_back(char(input[i]));
    }
    return parts;
}

// Expands a naming expression. The first input byte picks the options and the record's
// source, the rest (up to a NUL) is the expression; the text after a NUL fills the record's
// fields when the record is built from the input.
inline const char* ExpandExpression(const uint8_t* input, size_t size)
{
    if (size < 2)
        return nullptr;
    const uint8_t selector = input[0];
    const uint32_t optionBits = uint32_t(input[1]) | (uint32_t(selector & 0x80) << 1);
    std::vector<std::string> parts = SplitInput(input + 2, size - 2, 3);
    const std::string& expression = parts[0];

    MediaFileExpressionData data;
    MediaFileRef example = nullptr;
    switch (selector & 3) {
    case 0:
        MediaFileExpressionDataInitNamed(&data);
        break;
    case 1:
        MediaFileExpressionDataInitExamples(&data);
        break;
    case 2:
        if (MediaFileCreateExample(&example) != 0 || MediaFileExpressionDataInitForFile(&data, example) != 0) {
            MediaFileExpressionDataRelease(&data);
            MediaFileClose(example);
            return nullptr;
        }
        break;
    default:
        // Fields from the input, owned by the record: the first text in every other field,
        // the second as the file path (folder codes) and the replacement.
        MediaFileExpressionDataInit(&data);
        data.artist = strdup(parts[1].c_str());
        data.title = strdup(parts[1].c_str());
        data.trackNumber = strdup(parts[1].c_str());
        data.totalTracks = strdup(parts[2].c_str());
        data.filePath = strdup(parts[2].c_str());
        if (selector & 4)
            data.replacement = strdup(parts[2].c_str());
        break;
    }
    // The input chooses every option but the one that says who owns the texts.
    data.options = (data.options & kMediaFileExpressionConstantStrings) |
                   (optionBits & ~uint32_t(kMediaFileExpressionConstantStrings));
    char* text = nullptr;
    if (MediaFileExpressionParse(expression.c_str(), &data, &text) == 0)
        free(text);
    uint32_t mask = data.usedFields;
    data.options |= kMediaFileExpressionMaskOnly;
    data.usedFields = 0;
    text = reinterpret_cast<char*>(&mask); // must be replaced by NULL or left alone
    MediaFileExpressionParse(expression.c_str(), &data, &text);
    const char* problem = nullptr;
    if (text != nullptr && text != reinterpret_cast<char*>(&mask))
        problem = "a mask-only expansion handed out a text";
    MediaFileExpressionDataRelease(&data);
    if (example)
        MediaFileClose(example);
    return problem;
}

// Fills the fields of the in-memory example file from text. The first input byte holds the
// regular-expression options and the merge option; then, separated by NUL bytes, come the
// text, the pattern, the assignment template, the folder codes and a path for the folder codes.
inline const char* PopulateFromText(const uint8_t* input, size_t size)
{
    if (size < 1)
        return nullptr;
    const uint32_t regexOptions = input[0] & 3;
    const MediaFileMergeOptions merge = (input[0] >> 2) & 1;
    std::vector<std::string> parts = SplitInput(input + 1, size - 1, 5);
    MediaFileRef ref = nullptr;
    if (MediaFileCreateExample(&ref) != 0)
        return nullptr;
    MediaFilePopulateFromTextSimple(ref, parts[0].c_str(), int32_t(parts[0].size()), parts[1].c_str(), regexOptions,
                                    parts[2].c_str(), merge);
    MediaFilePopulateFromTextSimple(ref, parts[0].c_str(), -1, parts[1].c_str(), regexOptions, parts[2].c_str(),
                                    merge | ((input[0] >> 3) & 1));
    MediaFilePopulateFromParentFolders(ref, merge, parts[3].c_str());
    if (!parts[4].empty()) {
        // The handle's own path copy, as MediaFileOpen makes it.
        if (char* path = strdup(parts[4].c_str())) {
            free(ref->path);
            ref->path = path;
            MediaFilePopulateFromParentFolders(ref, merge, parts[3].c_str());
        }
    }
    ReadEveryDataID(ref);
    MediaFileClose(ref);
    return nullptr;
}

} // namespace korvane::fuzz
