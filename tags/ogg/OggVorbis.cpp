#include "tags/ogg/OggVorbis.h"

#include "tags/mp3/ID3v1.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "tags/FailureCause.h"
#include "tags/FileReplace.h"
#include "tags/FileUpdate.h"
#include "utility/StdioFiles.h"

using korvane::tags::CopyFileAttributes;
using korvane::tags::ResolveFilePath;
using korvane::tags::WriteAll;

// ---------------------------------------------------------------------------
// Constants

const char* const kOggCommentAlbum = "ALBUM";
const char* const kOggCommentArranger = "ARRANGER";
const char* const kOggCommentArtist = "ARTIST";
const char* const kOggCommentAuthor = "AUTHOR";
const char* const kOggCommentBPM = "BPM";
const char* const kOggCommentComment = "COMMENT";
const char* const kOggCommentCompilation = "COMPILATION";
const char* const kOggCommentComposer = "COMPOSER";
const char* const kOggCommentContact = "CONTACT";
const char* const kOggCommentCopyright = "COPYRIGHT";
const char* const kOggCommentDate = "DATE";
const char* const kOggCommentDescription = "DESCRIPTION";
const char* const kOggCommentDiscNumber = "DISC";
const char* const kOggCommentDiscNumberOld = "DISCNUMBER";
const char* const kOggCommentEnsemble = "ENSEMBLE";
const char* const kOggCommentGenre = "GENRE";
const char* const kOggCommentISRC = "ISRC";
const char* const kOggCommentLicense = "LICENSE";
const char* const kOggCommentLocation = "LOCATION";
const char* const kOggCommentLyricist = "LYRICIST";
const char* const kOggCommentOrganization = "ORGANIZATION";
const char* const kOggCommentPerformer = "PERFORMER";
const char* const kOggCommentTitle = "TITLE";
const char* const kOggCommentTotalDiscs = "DISCC";
const char* const kOggCommentTotalTracks = "TOTALTRACKS";
const char* const kOggCommentTrackNumber = "TRACKNUMBER";
const char* const kOggCommentTrackTotal = "TRACKTOTAL";
const char* const kOggCommentVersion = "VERSION";
const char* const kOggCommentYear = "YEAR";

const unsigned char kVorbisIdentifier[6] = {'v', 'o', 'r', 'b', 'i', 's'};

const char* const kCommentIdentifiers[] = {
    "Album",   "Artist",   "Composer",     "Contact",   "Copyright", "Date",        "Description", "Genre", "ISRC",
    "License", "Location", "Organization", "Performer", "Title",     "TotalTracks", "Track",       "Year",
};
const char* const kCommentIdentifiersUppercase[] = {
    "ALBUM",   "ARTIST",   "COMPOSER",     "CONTACT",   "COPYRIGHT", "DATE",        "DESCRIPTION", "GENRE", "ISRC",
    "LICENSE", "LOCATION", "ORGANIZATION", "PERFORMER", "TITLE",     "TOTALTRACKS", "TRACK",       "YEAR",
};
const int kCommentIdentifiersArraySize = 17;

// The genre names of Vorbis comments are the first 126 names of the ID3 genre table.
const char* const* const kOggGenreTable = kMP3GenreTable;
const int kOggGenreTableSize = 126;
static_assert(kMP3GenreTableSize >= 126);
static_assert(sizeof(kCommentIdentifiers) / sizeof(kCommentIdentifiers[0]) == 17);

// Last-error texts.
static const char* const kErrTruncated = "Input truncated or empty.";
static const char* const kErrNotOgg = "Input is not an Ogg bitstream.";
static const char* const kErrFirstPage = "Error reading first page of Ogg bitstream.";
static const char* const kErrInitialHeader = "Error reading initial header packet.";
static const char* const kErrNotVorbis = "Ogg bitstream does not contain vorbis data.";
static const char* const kErrSecondaryHeader = "Corrupt secondary header.";
static const char* const kErrHeadersEOF = "EOF before end of vorbis headers.";
static const char* const kErrCorruptData = "Corrupt or missing data, continuing...";
static const char* const kErrWrite = "Error writing stream to output. Output stream may be corrupted or truncated.";

static const size_t kReadChunk = 4096;
// The first read of a file: the three headers of most files (the setup header is a few KiB).
static const size_t kFirstRead = 16384;

// Process-wide: the test hook.
static OggVorbisSaveStepHook gSaveStepHook = nullptr;
static void* gSaveStepContext = nullptr;

void OggVorbisSetSaveStepHook(OggVorbisSaveStepHook hook, void* context)
{
    gSaveStepHook = hook;
    gSaveStepContext = context;
}

// ---------------------------------------------------------------------------
// Reading pages

namespace
{

// Pulls pages out of a file from its start through a sync state, 4096 bytes at a time. Bytes that
// are no page (junk, a page whose checksum fails, a tag another program appended) and the bytes at
// the end that make no whole page (a page cut short) go to the sink, when one is set, in their
// place among the pages: a copy through the reader loses no byte of the file.
class PageReader
{
  public:
    // Takes bytes that are no page; a non-zero answer stops the reading as a failure.
    using Sink = std::function<int(const unsigned char* bytes, size_t length)>;

    // With `kept`, the bytes the handle's read kept are taken from there rather than read again (the
    // update has found the file as the handle read it).
    explicit PageReader(int in, OggVorbisFile* owner = nullptr, const korvane::tags::KeptRead* kept = nullptr)
        : in_(in), owner_(owner), kept_(kept)
    {
        ogg_sync_init(&sync_);
    }
    ~PageReader() { ogg_sync_clear(&sync_); }
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    void setSink(Sink sink) { sink_ = std::move(sink); }

    // 1: a page; 0: end of input; -1: read or allocation failure, or the sink's.
    int next(ogg_page* page)
    {
        for (;;) {
            const unsigned char* unread = sync_.data ? sync_.data + sync_.returned : nullptr;
            const long r = ogg_sync_pageseek(&sync_, page);
            if (r > 0)
                return 1;
            if (r < 0) {
                gap_ = true; // bytes skipped: not a page, or a page with a bad checksum
                if (sink_ && sink_(unread, static_cast<size_t>(-r)) != 0)
                    return -1;
                continue;
            }
            char* buffer = ended_ ? nullptr : ogg_sync_buffer(&sync_, kReadChunk);
            if (!buffer && !ended_)
                return -1;
            int64_t n = 0;
            if (ended_) {
                // The read before met the file's end: it is not asked again.
            } else if (kept_ && kept_->bytesAt(at_, buffer, kReadChunk)) {
                n = int64_t(kReadChunk);
            } else {
                const korvane::ReadResult read = korvane::ReadFully(in_, buffer, kReadChunk, at_);
                if (read.failed()) {
                    readFailure_ = read;
                    return -1;
                }
                n = int64_t(read.count());
                // A read gives fewer bytes than it asked only at the file's end.
                ended_ = n < int64_t(kReadChunk);
            }
            if (n == 0) {
                // What is left makes no whole page.
                const long left = sync_.fill - sync_.returned;
                gap_ = gap_ || left > 0;
                if (left > 0 && sink_ && sink_(sync_.data + sync_.returned, static_cast<size_t>(left)) != 0)
                    return -1;
                ogg_sync_reset(&sync_);
                return 0;
            }
            at_ += n;
            if (ogg_sync_wrote(&sync_, static_cast<long>(n)) != 0)
                return -1;
            if (owner_ && owner_->progressCallback)
                owner_->progressCallback(static_cast<int64_t>(n), owner_->progressContext);
        }
    }
    bool sawGap() const { return gap_; }
    // Where the next read begins: after the end of input, how many bytes were read in all.
    int64_t position() const { return at_; }
    // The read that failed, where one did (a result that did not fail: none).
    const korvane::ReadResult& readFailure() const { return readFailure_; }

  private:
    ogg_sync_state sync_;
    int in_;
    int64_t at_ = 0; // where the next read begins
    OggVorbisFile* owner_;
    const korvane::tags::KeptRead* kept_;
    bool ended_ = false; // a read met the file's end
    bool gap_ = false;
    korvane::ReadResult readFailure_;
    Sink sink_;
};

bool SameBytes(const ogg_packet& packet, const unsigned char* bytes, uint32_t length)
{
    return packet.bytes >= 0 && static_cast<uint64_t>(packet.bytes) == length &&
           (length == 0 || memcmp(packet.packet, bytes, length) == 0);
}

unsigned char* CopyBytes(const unsigned char* bytes, long length)
{
    if (length < 0)
        return nullptr;
    auto* copy = static_cast<unsigned char*>(malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (copy && length > 0)
        memcpy(copy, bytes, static_cast<size_t>(length));
    return copy;
}

// The last lacing value of a page is 255 when a packet continues on the next page.
bool PageEndsInsidePacket(const ogg_page& page)
{
    if (page.header_len < 27)
        return false;
    int segments = page.header[26];
    if (segments == 0 || page.header_len < 27 + segments)
        return false;
    return page.header[27 + segments - 1] == 255;
}

// Checks the first page of the file, whose first `n` bytes (at most kReadChunk) are `data`,
// for a Vorbis identification header.
bool StartsVorbis(const char* data, size_t n)
{
    bool result = false;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The first page is all the check needs.
    n = std::min(n, kReadChunk);
    char* buffer = ogg_sync_buffer(&sync, kReadChunk);
    if (!buffer)
        n = 0;
    else if (n)
        memcpy(buffer, data, n);
    ogg_sync_wrote(&sync, static_cast<long>(n));
    ogg_page page;
    int r;
    while ((r = ogg_sync_pageout(&sync, &page)) < 0) {
    }
    // A file that is not Ogg Vorbis is told by the result alone: the library prints nothing.
    if (r == 1) {
        ogg_stream_state stream;
        ogg_stream_init(&stream, ogg_page_serialno(&page));
        ogg_packet packet;
        if (ogg_stream_pagein(&stream, &page) >= 0 && ogg_stream_packetout(&stream, &packet) == 1) {
            vorbis_info info;
            vorbis_comment comments;
            vorbis_info_init(&info);
            vorbis_comment_init(&comments);
            result = vorbis_synthesis_headerin(&info, &comments, &packet) >= 0;
            vorbis_comment_clear(&comments);
            vorbis_info_clear(&info);
        }
        ogg_stream_clear(&stream);
    }
    ogg_sync_clear(&sync);
    return result;
}

// The same for the first bytes of a file.
bool FileStartsVorbis(int in)
{
    char first[kReadChunk];
    const int64_t n = korvane::ReadAtMost(in, first, kReadChunk, 0);
    return n > 0 && StartsVorbis(first, size_t(n));
}

void ReleaseStates(OggVorbisFile* file)
{
    if (file->sync) {
        ogg_sync_clear(file->sync);
        delete file->sync;
        file->sync = nullptr;
    }
    if (file->stream) {
        ogg_stream_clear(file->stream);
        delete file->stream;
        file->stream = nullptr;
    }
}

// Reads the three header packets: the file's first `n` bytes (at most kFirstRead) are `first`,
// the rest is read after them. On failure the states are released, the comments emptied and
// the last error set; the object stays usable for the values read. Returns the read that failed
// before the headers were complete (one that did not fail where none did).
korvane::ReadResult ReadHeaders(OggVorbisFile* file, const char* first, size_t n)
{
    auto fail = [file](const char* text, korvane::ReadResult readFailure = korvane::ReadResult()) {
        file->lastError = text;
        ReleaseStates(file);
        vorbis_comment_clear(&file->comments);
        vorbis_comment_init(&file->comments);
        return readFailure;
    };

    file->sync = new (std::nothrow) ogg_sync_state;
    if (!file->sync)
        return fail(kErrTruncated);
    ogg_sync_init(file->sync);

    char* buffer = ogg_sync_buffer(file->sync, long(std::max(n, kReadChunk)));
    if (!buffer)
        n = 0;
    else if (n)
        memcpy(buffer, first, n);
    ogg_sync_wrote(file->sync, static_cast<long>(n));
    int64_t at = int64_t(n); // where the next read begins
    ogg_page page;
    int r;
    while ((r = ogg_sync_pageout(file->sync, &page)) < 0) {
    }
    if (r != 1)
        return fail(n < kFirstRead ? kErrTruncated : kErrNotOgg);

    file->serialNumber = static_cast<uint32_t>(ogg_page_serialno(&page));
    file->stream = new (std::nothrow) ogg_stream_state;
    if (!file->stream)
        return fail(kErrFirstPage);
    ogg_stream_init(file->stream, static_cast<int>(file->serialNumber));

    if (ogg_stream_pagein(file->stream, &page) < 0)
        return fail(kErrFirstPage);
    ogg_packet packet;
    if (ogg_stream_packetout(file->stream, &packet) != 1)
        return fail(kErrInitialHeader);
    if (vorbis_synthesis_headerin(&file->info, &file->comments, &packet) < 0)
        return fail(kErrNotVorbis);
    file->identificationPacket = CopyBytes(packet.packet, packet.bytes);
    if (!file->identificationPacket)
        return fail(kErrInitialHeader);
    file->identificationLength = static_cast<uint32_t>(packet.bytes);

    int got = 0; // 0: expecting the comment header, 1: the setup header
    while (got < 2) {
        r = ogg_stream_packetout(file->stream, &packet);
        if (r < 0)
            return fail(kErrSecondaryHeader); // a packet lost in a gap
        if (r > 0) {
            // The comment header is read (a file whose comments cannot be read must never
            // be saved: they would be lost). The setup header is only kept as bytes: reading
            // needs none of its codebooks, whose unpacking is the costliest step of an open;
            // a save checks them first (SetupHeaderUnpacks), so that a file libvorbis
            // refuses still reads its comments but is never rewritten.
            if (got == 0 && vorbis_synthesis_headerin(&file->info, &file->comments, &packet) < 0)
                return fail(kErrSecondaryHeader);
            if (got == 1) {
                file->setupPacket = CopyBytes(packet.packet, packet.bytes);
                if (!file->setupPacket)
                    return fail(kErrSecondaryHeader);
                file->setupLength = static_cast<uint32_t>(packet.bytes);
            }
            ++got;
            continue;
        }
        r = ogg_sync_pageout(file->sync, &page);
        if (r > 0) {
            if (static_cast<uint32_t>(ogg_page_serialno(&page)) == file->serialNumber &&
                ogg_stream_pagein(file->stream, &page) < 0)
                return fail(kErrSecondaryHeader);
            continue;
        }
        if (r < 0)
            continue;
        buffer = ogg_sync_buffer(file->sync, kReadChunk);
        if (!buffer)
            return fail(kErrHeadersEOF);
        const korvane::ReadResult read = korvane::ReadFully(file->input, buffer, kReadChunk, at);
        const int64_t got = int64_t(read.count());
        if (read.failed() || got == 0)
            return fail(kErrHeadersEOF, read);
        at += got;
        ogg_sync_wrote(file->sync, static_cast<long>(got));
    }
    file->headersComplete = true;
    return korvane::ReadResult();
}

// Whether libvorbis accepts the kept setup header (its codebooks, floors, residues and
// modes), after the identification header and a comment header of the comments in memory.
bool SetupHeaderUnpacks(OggVorbisFile* file)
{
    vorbis_info info;
    vorbis_comment comments;
    vorbis_info_init(&info);
    vorbis_comment_init(&comments);
    ogg_packet commentPacket = {};
    bool ok = vorbis_commentheader_out(&file->comments, &commentPacket) == 0;
    ogg_packet packet = {};
    packet.packet = file->identificationPacket;
    packet.bytes = file->identificationLength;
    packet.b_o_s = 1;
    ok = ok && vorbis_synthesis_headerin(&info, &comments, &packet) == 0;
    ok = ok && vorbis_synthesis_headerin(&info, &comments, &commentPacket) == 0;
    packet = {};
    packet.packet = file->setupPacket;
    packet.bytes = file->setupLength;
    packet.packetno = 2;
    ok = ok && vorbis_synthesis_headerin(&info, &comments, &packet) == 0;
    ogg_packet_clear(&commentPacket);
    vorbis_comment_clear(&comments);
    vorbis_info_clear(&info);
    return ok;
}

bool IsAliasOf(const char* name, const char* a, const char* b, const char** outOther)
{
    if (strcasecmp(name, a) == 0) {
        *outOther = b;
        return true;
    }
    if (strcasecmp(name, b) == 0) {
        *outOther = a;
        return true;
    }
    return false;
}

// A field name of printable ASCII without "=" (the Vorbis comment rule).
bool IsLegalFieldName(const char* name)
{
    if (!*name)
        return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        if (*p < 0x20 || *p > 0x7D || *p == '=')
            return false;
    return true;
}

char* CopyText(const char* text)
{
    return strdup(text);
}

} // namespace

// ---------------------------------------------------------------------------
// Opening and closing

int OggVorbisFileIsVorbis(const char* path)
{
    if (!path)
        return 0;
    const int in = korvane::tags::OpenRegularFile(path, false, nullptr, nullptr);
    if (in < 0)
        return 0;
    const bool ok = FileStartsVorbis(in);
    close(in);
    return ok ? 1 : 0;
}

OSStatus OggVorbisFileOpen(const char* path, OggVorbisFile** outFile)
{
    if (!path || !outFile)
        return kOggVorbisParamErr;
    auto* file = static_cast<OggVorbisFile*>(calloc(1, sizeof(OggVorbisFile)));
    if (!file)
        return kOggVorbisNoMemoryErr;
    file->input = -1;
    vorbis_info_init(&file->info);
    vorbis_comment_init(&file->comments);
    file->path = strdup(path);
    if (!file->path) {
        OggVorbisFileClose(file);
        return kOggVorbisNoMemoryErr;
    }
    // Opened first, so that an unreadable file answers with its system error number.
    struct stat st;
    OSStatus openErr = noErr;
    file->input = korvane::tags::OpenRegularFileForLook(path, false, &st, &file->stamp, &openErr);
    if (file->input < 0) {
        OggVorbisFileClose(file);
        return openErr == korvane::tags::kNotRegularFileErr ? kOggVorbisNotVorbisErr : openErr;
    }
    // The first bytes are read once, for the check and then for the headers.
    // A read the disk failed leaves the file's kind, or its headers, unknown: the open fails as
    // the disk's failure, where a file that merely ends early opens (or not) by what it holds.
    char first[kFirstRead];
    const korvane::ReadResult firstRead = korvane::ReadFully(file->input, first, kFirstRead, 0);
    const size_t n = firstRead.failed() ? 0 : firstRead.count();
    OSStatus status = korvane::tags::NoteReadFailure(firstRead, noErr);
    if (status == noErr && !StartsVorbis(first, n))
        status = kOggVorbisNotVorbisErr;
    if (status == noErr)
        status = korvane::tags::NoteReadFailure(ReadHeaders(file, first, n), noErr);
    if (status != noErr) {
        korvane::tags::EndLook(file->input, nullptr);
        OggVorbisFileClose(file);
        return status;
    }
    // The look ends here: writers need not wait for the handle. Its descriptor is kept for the update
    // only in a batch of updates and within the budget of kept reads (a look without the lock keeps
    // none), so that a run or a window that holds many handles stays within the limit of open files;
    // else it is closed, and the update opens the file anew.
    korvane::tags::EndLook(file->input, &file->stamp);
    if (!file->stamp.byContent)
        file->keptRead = korvane::tags::KeptRead::Keep(file->input, int64_t(st.st_size), path);
    if (file->keptRead) {
        file->keptRead->note(0, first, n);
    } else {
        close(file->input);
        file->input = -1;
    }
    *outFile = file;
    return noErr;
}

OSStatus OggVorbisFileClose(OggVorbisFile* file)
{
    if (!file)
        return kOggVorbisSaveErr;
    if (file->keptRead)
        delete file->keptRead; // closes `input`
    else if (file->input >= 0)
        close(file->input);
    ReleaseStates(file);
    vorbis_comment_clear(&file->comments);
    vorbis_info_clear(&file->info);
    free(file->identificationPacket);
    free(file->setupPacket);
    free(file->path);
    free(file);
    return noErr;
}

// ---------------------------------------------------------------------------
// Comments

OSStatus OggVorbisFileCopyData(OggVorbisFile* file, const char* name, char** outText)
{
    if (!file || !name || !outText)
        return kOggVorbisParamErr;
    const char* other;
    if (vorbis_comment_query_count(&file->comments, name) < 1 &&
        (IsAliasOf(name, "DISC", "DISCNUMBER", &other) || IsAliasOf(name, "TRACKTOTAL", "TOTALTRACKS", &other)))
        name = other;
    return OggVorbisFileCopyDataAsNamed(file, name, outText);
}

OSStatus OggVorbisFileCopyDataAsNamed(OggVorbisFile* file, const char* name, char** outText)
{
    if (!file || !name || !outText)
        return kOggVorbisParamErr;
    const char* value = vorbis_comment_query(&file->comments, name, 0);
    if (!value)
        return kOggVorbisNoCommentErr;
    char* copy = CopyText(value);
    if (!copy)
        return kOggVorbisNoMemoryErr;
    *outText = copy;
    return noErr;
}

OSStatus OggVorbisFileSetCommentData(OggVorbisFile* file, const char* name, const char* value)
{
    if (name && strcasecmp(name, "DISCNUMBER") == 0)
        name = kOggCommentDiscNumber;
    return OggVorbisFileSetCommentDataAsNamed(file, name, value);
}

OSStatus OggVorbisFileSetCommentDataAsNamed(OggVorbisFile* file, const char* name, const char* value)
{
    if (!file || !name || !value)
        return kOggVorbisParamErr;
    // A name with "=" or control bytes would be read back as another field.
    if (!IsLegalFieldName(name))
        return kOggVorbisParamErr;

    vorbis_comment* vc = &file->comments;
    size_t nameLength = strlen(name);
    for (int i = 0; i < vc->comments; ++i) {
        const char* entry = vc->user_comments ? vc->user_comments[i] : nullptr;
        if (!entry || vc->comment_lengths[i] < 0 || static_cast<size_t>(vc->comment_lengths[i]) <= nameLength)
            continue;
        if (strncasecmp(entry, name, nameLength) != 0 || entry[nameLength] != '=')
            continue;
        size_t length = nameLength + 1 + strlen(value);
        if (length > 0x7FFFFFFF)
            return kOggVorbisNoMemoryErr;
        auto* text = static_cast<char*>(malloc(length + 1));
        if (!text)
            return kOggVorbisNoMemoryErr;
        memcpy(text, name, nameLength);
        text[nameLength] = '=';
        memcpy(text + nameLength + 1, value, length - nameLength - 1);
        text[length] = '\0';
        free(vc->user_comments[i]);
        vc->user_comments[i] = text;
        vc->comment_lengths[i] = static_cast<int>(length);
        return noErr;
    }
    vorbis_comment_add_tag(vc, name, value);
    return noErr;
}

OSStatus OggVorbisFileGetCompilation(OggVorbisFile* file, Boolean* outFlag)
{
    char* text = nullptr;
    OSStatus status = OggVorbisFileCopyData(file, kOggCommentCompilation, &text);
    if (status != noErr)
        return status;
    if (outFlag)
        *outFlag = (text[0] == '1') ? 1 : 0;
    free(text);
    return noErr;
}

OSStatus OggVorbisFileSetCompilation(OggVorbisFile* file, Boolean flag)
{
    return OggVorbisFileSetCommentData(file, kOggCommentCompilation, flag ? "1" : "0");
}

// ---------------------------------------------------------------------------
// Stream information

OSStatus OggVorbisFileGetSampleRate(OggVorbisFile* file, uint32_t* outRate)
{
    if (!file || !outRate)
        return kOggVorbisParamErr;
    *outRate = file->info.rate > 0 ? static_cast<uint32_t>(file->info.rate) : 0;
    return noErr;
}

OSStatus OggVorbisFileGetChannels(OggVorbisFile* file, uint32_t* outChannels)
{
    if (!file || !outChannels)
        return kOggVorbisParamErr;
    *outChannels = file->info.channels > 0 ? static_cast<uint32_t>(file->info.channels) : 0;
    return noErr;
}

OSStatus OggVorbisFileGetBitRate(OggVorbisFile* file, uint32_t* outKbps, char** outText)
{
    if (!file)
        return kOggVorbisParamErr;
    // Unset rates are 0 or -1; a negative rate never becomes a huge unsigned value.
    auto kbps = [](long bitsPerSecond) -> unsigned long {
        return bitsPerSecond > 0 ? static_cast<unsigned long>(bitsPerSecond / 1024) : 0;
    };
    long upper = file->info.bitrate_upper, nominal = file->info.bitrate_nominal, lower = file->info.bitrate_lower;
    unsigned long value;
    char text[64];
    if (upper == nominal && nominal == lower) {
        value = kbps(nominal);
        snprintf(text, sizeof text, "%lu", kbps(upper));
    } else if (upper < 1 && lower < 1) {
        value = nominal < 1 ? 0 : kbps(nominal);
        snprintf(text, sizeof text, "%lu", value);
    } else {
        value = kbps(upper);
        snprintf(text, sizeof text, "VBR (%lu-%lu)", kbps(lower), kbps(upper));
    }
    if (outKbps)
        *outKbps = static_cast<uint32_t>(value);
    if (outText) {
        *outText = CopyText(text);
        if (!*outText)
            return kOggVorbisNoMemoryErr;
    }
    return noErr;
}

OSStatus OggVorbisFileCopyCommentEncoder(OggVorbisFile* file, char** outText)
{
    if (!file || !outText)
        return kOggVorbisParamErr;
    if (!file->comments.vendor) {
        *outText = CopyText("-");
        return kOggVorbisParamErr;
    }
    *outText = CopyText(file->comments.vendor);
    return *outText ? OSStatus(noErr) : OSStatus(kOggVorbisNoMemoryErr);
}

int OggVorbisGetAllCommentStrings(OggVorbisFile* file, char** outText)
{
    if (!file || !outText)
        return 0;
    const vorbis_comment& vc = file->comments;
    size_t vendorLength = vc.vendor ? strlen(vc.vendor) : 0;
    size_t total = vendorLength + 1 + 1;
    for (int i = 0; i < vc.comments; ++i)
        if (vc.user_comments[i])
            total += strlen(vc.user_comments[i]) + 1;
    auto* text = static_cast<char*>(malloc(total));
    if (!text)
        return vc.comments;
    char* p = text;
    if (vendorLength)
        memcpy(p, vc.vendor, vendorLength);
    p += vendorLength;
    *p++ = '\n';
    for (int i = 0; i < vc.comments; ++i) {
        if (!vc.user_comments[i])
            continue;
        size_t length = strlen(vc.user_comments[i]);
        memcpy(p, vc.user_comments[i], length);
        p += length;
        *p++ = '\n';
    }
    *p = '\0';
    *outText = text;
    return vc.comments;
}

int OggVorbisDumpComments(OggVorbisFile* file)
{
    if (!file)
        return 0;
    const vorbis_comment& vc = file->comments;
    printf("vendor:            %s\n", vc.vendor ? vc.vendor : "");
    printf("comment count:     %d\n", vc.comments);
    for (int i = 0; i < vc.comments; ++i)
        printf("comment:            %s\n", vc.user_comments[i] ? vc.user_comments[i] : "");
    return vc.comments;
}

// ---------------------------------------------------------------------------
// Accessors

vorbis_comment* OggVorbisFileGetVorbisCommentsPtr(OggVorbisFile* file)
{
    return file ? &file->comments : nullptr;
}

vorbis_info* OggVorbisFileGetVorbisInfoPtr(OggVorbisFile* file)
{
    return file ? &file->info : nullptr;
}

const char* OggVorbisFileGetLastErrorString(OggVorbisFile* file)
{
    return file ? file->lastError : nullptr;
}

OggVorbisFile* OggVorbisFileSetProgressCallback(OggVorbisFile* file, OggVorbisProgressProc callback, void* context)
{
    if (file) {
        file->progressCallback = callback;
        file->progressContext = context;
    }
    return file;
}

vorbis_comment* OggVorbisFileClearAndInitVorbisComments(OggVorbisFile* file)
{
    if (!file)
        return nullptr;
    vorbis_comment_clear(&file->comments);
    vorbis_comment_init(&file->comments);
    return &file->comments;
}

int GetPathParentDirectory(const char* path, char* outPath)
{
    if (!path || !outPath)
        return -1;
    // Components are the runs between "/" and ":"; all but the last are kept.
    const char* lastStart = nullptr;
    for (const char* p = path; *p;) {
        while (*p == '/' || *p == ':')
            ++p;
        if (!*p)
            break;
        lastStart = p;
        while (*p && *p != '/' && *p != ':')
            ++p;
    }
    char* out = outPath;
    *out++ = '/';
    for (const char* p = path; *p && lastStart;) {
        while (*p == '/' || *p == ':')
            ++p;
        if (!*p || p == lastStart)
            break;
        while (*p && *p != '/' && *p != ':')
            *out++ = *p++;
        *out++ = '/';
    }
    *out = '\0';
    return 0;
}

// ---------------------------------------------------------------------------
// Saving

namespace
{

struct SaveContext {
    OggVorbisFile* file;
    int fd;
    const std::string& tempPath;
    int64_t written = 0;
    unsigned char* commentPacket = nullptr; // the comment header written, for the check
    long commentLength = 0;
    korvane::ReadResult readFailure = {}; // a read of the input that failed, if one did
    int writeFailure = 0;                 // the system's error number of a write of the new file that failed
    int64_t sourceSize = 0;               // the size of the file read, as its descriptor gave it before the copy
    const korvane::tags::KeptRead* kept = nullptr; // what the handle's read kept of the file, where it kept it
    ~SaveContext() { free(commentPacket); }

    int writeBytes(const unsigned char* bytes, size_t length)
    {
        const int err = WriteAll(fd, bytes, length);
        if (!err)
            written += int64_t(length);
        else if (!writeFailure)
            writeFailure = err;
        return err;
    }
    int writePage(const ogg_page& page)
    {
        int err = writeBytes(page.header, static_cast<size_t>(page.header_len));
        if (!err)
            err = writeBytes(page.body, static_cast<size_t>(page.body_len));
        return err;
    }
};

void SetPageNumber(ogg_page* page, uint32_t number)
{
    page->header[18] = static_cast<unsigned char>(number);
    page->header[19] = static_cast<unsigned char>(number >> 8);
    page->header[20] = static_cast<unsigned char>(number >> 16);
    page->header[21] = static_cast<unsigned char>(number >> 24);
    ogg_page_checksum_set(page);
}

// Writes the new header pages and everything of the input after its header pages. The audio
// pages are copied as they are (only their sequence numbers follow the new header page count),
// so every audio packet, page boundary and granule position stays intact; the bytes that are no
// page, among the pages or after the last (a page cut short, junk, a tag another program
// appended), are copied as they are, in their place: the file loses no byte after its headers.
// Bytes before the first page stay in front of the new header pages.
OSStatus WriteNewStream(SaveContext& ctx)
{
    OggVorbisFile* file = ctx.file;
    const int serial = static_cast<int>(file->serialNumber);

    // The input's header pages, checked to still hold the headers read at open.
    PageReader reader(file->input, file, ctx.kept);
    std::string leading;  // bytes before the first page
    bool between = false; // bytes that are no page among the header pages
    bool paged = false;
    bool farFirstPage = false;
    reader.setSink([&](const unsigned char* bytes, size_t length) {
        if (paged) {
            between = true;
        } else {
            // The open found the first page within the file's first bytes.
            if (leading.size() + length > kFirstRead) {
                farFirstPage = true;
                return 1;
            }
            leading.append(reinterpret_cast<const char*>(bytes), length);
        }
        return 0;
    });
    ogg_stream_state in;
    ogg_stream_init(&in, serial);
    long inHeaderPages = 0;
    int packetsCompleted = 0, packetsChecked = 0;
    bool streamEnded = false;
    OSStatus status = noErr;
    ogg_page page;
    while (packetsCompleted < 3) {
        int r = reader.next(&page);
        if (r <= 0) {
            status = (r < 0) ? kOggVorbisSaveErr : kOggVorbisNotVorbisErr;
            if (reader.readFailure().failed()) {
                ctx.readFailure = reader.readFailure();
                status = kReadErr;
            }
            if (farFirstPage)
                status = kMismatchErr; // no page where the open found one: the file changed
            break;
        }
        paged = true;
        if (ogg_page_serialno(&page) != serial) {
            status = kUnsupportedErr; // another logical stream interleaved with the headers
            break;
        }
        if (ogg_stream_pagein(&in, &page) != 0) {
            status = kOggVorbisNotVorbisErr;
            break;
        }
        ++inHeaderPages;
        packetsCompleted += ogg_page_packets(&page);
        if (ogg_page_eos(&page))
            streamEnded = true;
        ogg_packet packet;
        int got;
        while (packetsChecked < 3 && (got = ogg_stream_packetout(&in, &packet)) != 0) {
            if (got < 0 ||
                (packetsChecked == 0 && !SameBytes(packet, file->identificationPacket, file->identificationLength)) ||
                (packetsChecked == 2 && !SameBytes(packet, file->setupPacket, file->setupLength))) {
                status = kMismatchErr; // the file changed since it was opened
                break;
            }
            ++packetsChecked;
        }
        if (status != noErr)
            break;
    }
    ogg_stream_clear(&in);
    if (status != noErr)
        return status;
    // The first audio packet must begin on a page of its own; a stream that puts audio
    // on the setup header's last page cannot be rewritten page by page.
    if (packetsCompleted != 3 || packetsChecked != 3 || PageEndsInsidePacket(page))
        return kUnsupportedErr;
    // Junk among the header pages has no place among the new ones: the file is damaged there.
    if (between)
        return kOverrunErr;

    // The new header pages, after whatever came before the first page.
    if (!leading.empty() && ctx.writeBytes(reinterpret_cast<const unsigned char*>(leading.data()), leading.size()) != 0)
        return kOggVorbisSaveErr;
    ogg_stream_state out;
    if (ogg_stream_init(&out, serial) != 0)
        return kOggVorbisSaveErr;
    ogg_packet comment;
    if (vorbis_commentheader_out(&file->comments, &comment) != 0) {
        ogg_stream_clear(&out);
        return kOggVorbisSaveErr;
    }
    ctx.commentPacket = CopyBytes(comment.packet, comment.bytes);
    ctx.commentLength = comment.bytes;
    ogg_packet identification = {};
    identification.packet = file->identificationPacket;
    identification.bytes = file->identificationLength;
    identification.b_o_s = 1;
    identification.granulepos = 0;
    identification.packetno = 0;
    ogg_packet setup = {};
    setup.packet = file->setupPacket;
    setup.bytes = file->setupLength;
    setup.granulepos = 0;
    setup.packetno = 2;
    comment.granulepos = 0;
    comment.packetno = 1;
    int failed = ogg_stream_packetin(&out, &identification) | ogg_stream_packetin(&out, &comment) |
                 ogg_stream_packetin(&out, &setup);
    ogg_packet_clear(&comment);
    if (failed || !ctx.commentPacket) {
        ogg_stream_clear(&out);
        return kOggVorbisSaveErr;
    }
    long outHeaderPages = 0;
    ogg_page header;
    while (ogg_stream_flush(&out, &header) != 0) {
        if (ctx.writePage(header) != 0) {
            ogg_stream_clear(&out);
            return kOggVorbisSaveErr;
        }
        ++outHeaderPages;
    }
    ogg_stream_clear(&out);

    int err = gSaveStepHook ? gSaveStepHook(kOggSaveStepHeadersWritten, ctx.tempPath.c_str(), gSaveStepContext) : 0;
    if (err)
        return kOggVorbisSaveErr;

    // The audio pages of the first stream, then whatever follows its end as it is; bytes that
    // are no page are written where they stood.
    reader.setSink([&ctx](const unsigned char* bytes, size_t length) { return ctx.writeBytes(bytes, length); });
    const long delta = outHeaderPages - inHeaderPages;
    for (;;) {
        int r = reader.next(&page);
        if (r == 0)
            break;
        if (r < 0 && reader.readFailure().failed()) {
            ctx.readFailure = reader.readFailure();
            return kReadErr;
        }
        if (r < 0)
            return kOggVorbisSaveErr;
        if (!streamEnded) {
            if (ogg_page_serialno(&page) != serial)
                return kUnsupportedErr; // multiplexed stream (video, skeleton): not dropped, refused
            if (delta != 0)
                SetPageNumber(&page, static_cast<uint32_t>(ogg_page_pageno(&page) + delta));
            if (ogg_page_eos(&page))
                streamEnded = true;
        }
        if (ctx.writePage(page) != 0)
            return kOggVorbisSaveErr;
    }
    // Every byte of the file read went into the new one: an end before its size is the file's
    // change (a read the system gave short is a failed one).
    if (reader.position() != ctx.sourceSize)
        return kMismatchErr;
    if (reader.sawGap())
        file->lastError = kErrCorruptData;
    return noErr;
}

// Reads the written file back: the same three headers and the expected length.
bool VerifyWrittenFile(SaveContext& ctx, int in)
{
    OggVorbisFile* file = ctx.file;
    struct stat st;
    if (fstat(in, &st) != 0 || st.st_size != ctx.written)
        return false;
    PageReader reader(in);
    ogg_page page;
    if (reader.next(&page) != 1 || !ogg_page_bos(&page) ||
        static_cast<uint32_t>(ogg_page_serialno(&page)) != file->serialNumber)
        return false;
    ogg_stream_state stream;
    ogg_stream_init(&stream, ogg_page_serialno(&page));
    vorbis_info info;
    vorbis_comment comments;
    vorbis_info_init(&info);
    vorbis_comment_init(&comments);
    bool ok = ogg_stream_pagein(&stream, &page) == 0;
    int count = 0;
    while (ok && count < 3) {
        ogg_packet packet;
        int r = ogg_stream_packetout(&stream, &packet);
        if (r < 0) {
            ok = false;
        } else if (r == 0) {
            ok = reader.next(&page) == 1 && static_cast<uint32_t>(ogg_page_serialno(&page)) == file->serialNumber &&
                 ogg_stream_pagein(&stream, &page) == 0;
        } else {
            const unsigned char* expected = count == 0   ? file->identificationPacket
                                            : count == 1 ? ctx.commentPacket
                                                         : file->setupPacket;
            uint32_t length = count == 0   ? file->identificationLength
                              : count == 1 ? static_cast<uint32_t>(ctx.commentLength)
                                           : file->setupLength;
            ok = SameBytes(packet, expected, length) && vorbis_synthesis_headerin(&info, &comments, &packet) == 0;
            ++count;
        }
    }
    vorbis_comment_clear(&comments);
    vorbis_info_clear(&info);
    ogg_stream_clear(&stream);
    return ok && count == 3;
}

int RunHook(int step, const std::string& tempPath)
{
    return gSaveStepHook ? gSaveStepHook(step, tempPath.c_str(), gSaveStepContext) : 0;
}

} // namespace

OSStatus OggVorbisFileSaveChanges(OggVorbisFile* file)
{
    if (!file)
        return kOggVorbisParamErr;
    // Without all three headers the comments are unknown and a save would lose them.
    if (!file->headersComplete || !file->identificationPacket || !file->setupPacket)
        return kOggVorbisNotVorbisErr;
    // A setup header libvorbis refuses: its audio could not be decoded from the new file
    // either, so the file is left as it is.
    if (!file->setupAccepted) {
        if (!SetupHeaderUnpacks(file))
            return kOggVorbisNotVorbisErr;
        file->setupAccepted = true;
    }

    // The file is read through the descriptor the handle's read kept, which serves this save alone
    // whatever its end, else opened anew; either way the stamp's check under the lock finds whether
    // it is still the file read. It is the handle's `input` until the save ends.
    std::unique_ptr<korvane::tags::KeptRead> kept(std::exchange(file->keptRead, nullptr));
    if (!kept) {
        OSStatus openErr = noErr;
        file->input = korvane::tags::OpenRegularFile(file->path, false, nullptr, &openErr);
        if (file->input < 0)
            return openErr == korvane::tags::kNotRegularFileErr ? OSStatus(kMismatchErr) : openErr;
    }
    struct InputOfSave {
        OggVorbisFile* file;
        bool kept;
        ~InputOfSave()
        {
            if (!kept)
                close(file->input);
            file->input = -1;
        }
    } const inputOfSave{file, kept != nullptr};
    // One writer of the file at a time, holding the lock from the check to the rename;
    // another program's change since the file was read is never overwritten. The lock is taken on
    // the descriptor the save reads (and let go before that is closed).
    korvane::tags::FileUpdateLock lock;
    // A handle that read the file while another held its lock finds its bytes here first.
    if (OSStatus err = lock.acquire(file->input, &file->stamp); err != noErr)
        return err > 0 ? korvane::tags::NoteReadFailure(korvane::ReadResult::Failed(err), err) : err;
    // The file as the lock found it; one whose descriptor tells nothing is no longer the one read
    // (a file system may refuse the fstat of a file another program replaced).
    struct stat old;
    if (!lock.lockedStat(&old) && fstat(file->input, &old) != 0)
        return kMismatchErr;
    // A symbolic link is resolved, so that it keeps pointing at the new file; what killed updates
    // left in the folder goes once that is known.
    std::string realPath;
    if (korvane::tags::ResolveOpenFilePath(file->path, file->input, old, &realPath) != 0)
        return kOggVorbisTempFileErr;
    korvane::tags::LookForStaleUpdateTemps(realPath);
    if (korvane::tags::CheckFileStamp(file->stamp, realPath.c_str(), old) != noErr)
        return kMismatchErr;
    // The file is replaced by a new one through its folder: only when the caller may write
    // the file itself, and only when the new file can keep its owner and group.
    if (int err = korvane::tags::CheckFileWritable(realPath.c_str()); err != 0)
        return err;
    std::string tempPath;
    int fd = korvane::tags::CreateUpdateTempFile(realPath, &tempPath);
    if (fd < 0) {
        const OSStatus status = korvane::tags::NewFileRefusalStatus(fd, kOggVorbisTempFileErr);
        if (status == kOggVorbisTempFileErr)
            korvane::tags::NoteWriteFailure(korvane::tags::UpdateWriteFailure(-fd));
        return status;
    }
    // From here on every failure removes the temporary file; the original is untouched.
    int input = -1; // the object's input once the new file has the song's name, where not `fd`
    SaveContext ctx{file, fd, tempPath};
    ctx.sourceSize = int64_t(old.st_size);
    ctx.kept = kept.get();
    auto abandon = [&](OSStatus status) {
        korvane::tags::RemoveOwnTemp(fd, tempPath);
        close(fd);
        if (input >= 0)
            close(input);
        status = korvane::tags::FailureOfUpdate(status, file->stamp, realPath.c_str(), file->input);
        // A read the disk failed says nothing of the file: the disk is told (unless the file changed).
        if (status == kReadErr)
            status = korvane::tags::NoteReadFailure(ctx.readFailure, status);
        if (status == kOggVorbisSaveErr) {
            file->lastError = kErrWrite;
            // The status stays the module's; what failed goes beside it, as another writer says it.
            if (ctx.writeFailure)
                korvane::tags::NoteWriteFailure(korvane::tags::UpdateWriteFailure(ctx.writeFailure));
        }
        return status;
    };
    // A step of the new file's that failed with the system's error number in errno.
    auto failedStep = [&]() {
        if (!ctx.writeFailure)
            ctx.writeFailure = errno ? errno : EIO;
        return abandon(kOggVorbisSaveErr);
    };
    if (int err = korvane::tags::GiveOwnerAndGroup(old, fd); err != 0)
        return abandon(err);
    if (RunHook(kOggSaveStepTempCreated, tempPath) != 0)
        return abandon(kOggVorbisTempFileErr);
    korvane::tags::FileUpdateStep("temp-created");

    OSStatus status = WriteNewStream(ctx);
    if (status != noErr)
        return abandon(status);
    if (RunHook(kOggSaveStepAudioCopied, tempPath) != 0)
        return abandon(kOggVorbisSaveErr);
    korvane::tags::FileUpdateStep("temp-written");

    if (const int err = CopyFileAttributes(file->input, fd); err != 0) {
        errno = err;
        return failedStep();
    }
    if (RunHook(kOggSaveStepAttributesCopied, tempPath) != 0)
        return abandon(kOggVorbisSaveErr);

    errno = 0;
    if (fsync(fd) != 0)
        return failedStep();
    if (RunHook(kOggSaveStepSynced, tempPath) != 0)
        return abandon(kOggVorbisSaveErr);
    korvane::tags::FileUpdateStep("temp-synced");

    // The temporary held for reading from here on, as every writer's is (KeepTempForReading), and
    // checked through that descriptor before it takes the original's place; it then serves as the
    // object's input for the next save. Where the temporary's lock keeps the descriptor that wrote
    // it (a file system that locks only through one open for writing: NFS), the object reads the
    // file through a descriptor for reading of its own.
    if (korvane::tags::KeepTempForReading(&fd, tempPath) != 0)
        return abandon(kOggVorbisSaveErr);
    if (const int mode = fcntl(fd, F_GETFL); mode < 0 || (mode & O_ACCMODE) != O_RDONLY) {
        input = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
        if (input < 0)
            return abandon(kOggVorbisSaveErr);
    }
    if (!VerifyWrittenFile(ctx, input >= 0 ? input : fd) || RunHook(kOggSaveStepVerified, tempPath) != 0)
        return abandon(kOggVorbisSaveErr);
    if (OSStatus err = korvane::tags::ReplaceFileWithTemp(fd, tempPath, realPath, file->input, file->stamp, lock);
        err != noErr) {
        if (err == kMismatchErr || err == kBeingWrittenErr)
            return abandon(err);
        const OSStatus status = abandon(kOggVorbisSaveErr);
        if (status == kOggVorbisSaveErr)
            korvane::tags::NoteWriteFailure(err); // the status another writer gives the failed swap
        return status;
    }
    file->stamp = korvane::tags::StampOfReplacement(fd);
    // The temporary's lock goes before the song's lock does, so that the next writer finds no
    // writer of the song left. The handle keeps no descriptor of the new file: its next save opens
    // it, checked against this stamp.
    close(fd); // flushed and synced before: nothing is left to fail here
    if (input >= 0)
        close(input);
    fd = -1;
    lock.release();
    return noErr;
}
