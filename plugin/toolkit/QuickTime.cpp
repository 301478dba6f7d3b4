// The atom record has a member named like Qt's "slots" keyword macro.
#pragma push_macro("slots")
#undef slots
#include "tags/mp4/MP4File.h"
#pragma pop_macro("slots")

#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"
#include "engine/StatusNames.h"
#include "plugin/toolkit/QuickTime.h"
#include "utility/Aliases.h"
#include "utility/plat/Resources.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryFile>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace
{

// Reads four big-endian bytes whatever the host's byte order. The caller must have checked that
// they exist.
uint32_t BE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t BE16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
void PutBE32(std::string& out, uint32_t v)
{
    for (int shift : {24, 16, 8, 0})
        out.push_back(char((v >> shift) & 0xFF));
}

// Maps the 4-byte token at the start of a data reference to the handle it stands for. The handles
// still belong to whoever passed them in.
std::map<uint32_t, Handle> gDataHandles;
// Starts at 1 because token 0 marks a data reference without a handle.
uint32_t gNextToken = 1;

// Finds the first direct child of a type. A null parent gives null, so lookups can be chained and
// a missing level simply ends the chain.
const MP4Atom* Child(const MP4Atom* parent, uint32_t type)
{
    for (const MP4Atom* a = parent ? parent->firstChild : nullptr; a; a = a->next)
        if (a->type == type)
            return a;
    return nullptr;
}

// The movie of an MP4 atom tree: each track's enabled flag, handler type and first sample
// description.
void ReadTracks(const MP4Atom* moov, OpaqueMovie* movie)
{
    for (const MP4Atom* trak = moov->firstChild; trak; trak = trak->next) {
        if (trak->type != MP4FourCC("trak"))
            continue;
        MovieTrackRecord track;
        const MP4Atom* tkhd = Child(trak, MP4FourCC("tkhd"));
        // The atom's data starts with a version byte and three flag bytes; the lowest bit of the
        // last one means enabled.
        if (tkhd && tkhd->data && tkhd->dataLength >= 4)
            track.enabled = (tkhd->data[3] & 1) != 0;
        const MP4Atom* mdia = Child(trak, MP4FourCC("mdia"));
        const MP4Atom* hdlr = Child(mdia, MP4FourCC("hdlr"));
        // The handler type follows the version and flags and one other 4-byte field, so it sits at
        // offset 8.
        if (hdlr && hdlr->data && hdlr->dataLength >= 12)
            track.handlerType = BE32(hdlr->data + 8);
        const MP4Atom* stsd = Child(Child(Child(mdia, MP4FourCC("minf")), MP4FourCC("stbl")), MP4FourCC("stsd"));
        // Version and flags, then the entry count, then the entries. 16 bytes are the least that
        // hold the size and format of a first entry.
        if (stsd && stsd->data && stsd->dataLength >= 16 && BE32(stsd->data + 4) >= 1) {
            uint32_t size = BE32(stsd->data + 8);
            // The size counts its own 8-byte header and must fit into what follows offset 8.
            // Otherwise the description stays empty, which GetMovieTrackAudioInfo reports as
            // invalid.
            if (size >= 8 && size <= stsd->dataLength - 8)
                track.sampleDescription.assign(stsd->data + 8, stsd->data + 8 + size);
        }
        movie->tracks.push_back(std::move(track));
    }
}

OSErr MovieFromPath(const std::string& path, OpaqueMovie* movie)
{
    MP4File* file = nullptr;
    OSStatus err = MP4FileOpen(path.c_str(), &file);
    if (err != noErr)
        return OSErr(err);
    // An MP4 tree without a movie atom counts as an error, which sends GetMovieFromFile on to the
    // resource fork.
    if (!file->moov) {
        MP4FileClose(file);
        return OSErr(resNotFound);
    }
    // The tracks copy what they need, so the atom tree can be closed right after.
    ReadTracks(file->moov, movie);
    MP4FileClose(file);
    return noErr;
}

// Gives an empty string when the path cannot be had; the functions that load files turn that into
// fnfErr.
std::string SpecPath(const FSSpec* spec)
{
    char path[1024];
    return FSpGetPOSIXPath(spec, path, sizeof path) == noErr ? std::string(path) : std::string();
}

// The largest movie SaveMovieToFile copies (it reads the whole file first).
constexpr int64_t kMovieFileReadLimit = 512LL * 1024 * 1024;

// A null image, which is also what a failed decode gives, becomes kUnsupportedErr and leaves the
// picture untouched.
OSErr PictureFromImage(const QImage& image, PicHandle* picture)
{
    if (image.isNull())
        return OSErr(kUnsupportedErr);
    *picture = NewPicture(MakeRect(0, 0, int16_t(image.width()), int16_t(image.height())), image);
    return noErr;
}

} // namespace

OSErr GetMovieFromFile(const FSSpec* file, Movie* movie)
{
    if (!file || !movie)
        return paramErr;
    *movie = nullptr;
    std::string path = SpecPath(file);
    if (path.empty())
        return fnfErr;
    auto* m = new OpaqueMovie;
    // This fails only before any track is added, so the same movie object can be filled by the
    // second attempt below.
    OSErr err = MovieFromPath(path, m);
    if (err != noErr) {
        // No movie atom in the data fork: the first 'moov' resource of the resource fork.
        ResFileRefNum ref = FSpOpenResFile(file, 1);
        Handle resource = ref != -1 ? Get1IndResource(0x6D6F6F76, 1) : nullptr;
        if (resource) {
            // The MP4 reader takes only a path, so the resource's bytes go through a temporary
            // file, which lives until the end of this block.
            QTemporaryFile temp;
            if (temp.open()) {
                temp.write(*resource, GetHandleSize(resource));
                // The reader opens the file by name on its own, so buffered bytes must be written
                // out first.
                temp.flush();
                err = MovieFromPath(temp.fileName().toStdString(), m);
            }
        }
        // Closed only now because the resource belongs to the open file. If nothing was found
        // there, err still holds the error from the data fork.
        if (ref != -1)
            CloseResFile(ref);
    }
    if (err != noErr) {
        delete m;
        return err;
    }
    // SaveMovieToFile copies from this path, and refuses a movie that has none.
    m->sourcePath = path;
    *movie = m;
    return noErr;
}

void DisposeMovie(Movie movie)
{
    delete movie;
}

// Copies the movie's source file byte for byte; nothing is rebuilt from the tracks in memory.
OSErr SaveMovieToFile(Movie movie, const FSSpec* file, OSType creator)
{
    if (!file)
        return paramErr;
    if (!movie || movie->sourcePath.empty())
        return OSErr(kUnsupportedErr);
    // The whole movie is read before the file is touched: a read that fails leaves it as it was.
    const SmallFileRead source =
        ReadSmallFile(PathFromNativeBytes(QByteArray::fromStdString(movie->sourcePath)), kMovieFileReadLimit);
    if (source.failed())
        return OSErr(ReadFailureStatus(source.error));
    if (source.outcome == SmallFileRead::Outcome::kTooLarge)
        return OSErr(kFileTooLargeErr);
    // Neither a failure nor too large, yet nothing was read: reported as a missing file.
    if (!source.read())
        return fnfErr;
    const QByteArray& bytes = source.bytes;
    // The old file is deleted so that the new one gets its creator and type afresh. That there was
    // none is no error.
    OSErr err = FSpDelete(file);
    if (err != noErr && err != fnfErr)
        return err;
    if ((err = FSpCreate(file, creator, kQTFileTypeMovie, 0)) != noErr)
        return err;
    // The file just made, by its own bytes, never through a link put in its place.
    const int fd = open(SpecPath(file).c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    QFile target;
    if (fd < 0)
        return ioErr;
    if (!target.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        // QFile closes the descriptor only once it has taken it over, so a failed open must close
        // it here.
        close(fd);
        return ioErr;
    }
    // QFile buffers its writes, so a full disk may show up only in the flush; both results have to
    // be checked.
    if (target.write(bytes) != bytes.size() || !target.flush())
        return ioErr;
    return noErr;
}

OSErr GetPictureFromFile(const FSSpec* file, PicHandle* picture)
{
    if (!file || !picture)
        return paramErr;
    *picture = nullptr;
    std::string path = SpecPath(file);
    if (path.empty())
        return fnfErr;
    // Decoded from the whole file's bytes: a decoder that met a failed read could give part of it.
    SmallFileRead image = ReadSmallFile(PathFromNativeBytes(QByteArray::fromStdString(path)), kPictureFileReadLimit);
    if (image.failed())
        return OSErr(ReadFailureStatus(image.error));
    // No bytes and no read failure: the null image makes this kUnsupportedErr, the same answer as
    // for a file that is no picture.
    if (!image.read())
        return PictureFromImage(QImage(), picture);
    QBuffer buffer(&image.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return PictureFromImage(reader.read(), picture);
}

OSErr GetPictureFromFSRef(const FSRef* file, PicHandle* picture)
{
    if (!file || !picture)
        return paramErr;
    FSSpec spec;
    // No catalogue fields are asked for; the call serves only to turn the reference into an
    // FSSpec.
    OSErr err = FSGetCatalogInfo(file, 0, nullptr, nullptr, &spec, nullptr);
    return err != noErr ? err : GetPictureFromFile(&spec, picture);
}

OSErr ConvertGraphicsImageToPicture(Handle imageData, PicHandle* picture)
{
    if (!imageData || !picture)
        return paramErr;
    *picture = nullptr;
    Handle dataRef = nullptr;
    OSErr err = CreateHandleDataRef(imageData, nullptr, 0, nullptr, nullptr, 0, &dataRef);
    if (err != noErr)
        return err;
    // Looks up the token just registered and so gets imageData back.
    Handle data = DataRefHandle(dataRef);
    // A copy of the bytes, so the decoder does not depend on the handle staying in place.
    QByteArray bytes(*data, GetHandleSize(data));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    err = PictureFromImage(reader.read(), picture);
    // Disposes of the reference record only; imageData remains the caller's.
    DisposeHandle(dataRef);
    return err;
}

OSErr QTDisplayCompressionSettingsDialog(void*, void*, long, const unsigned char*, PicHandle, const Rect*, int16_t,
                                         void*)
{
    // No standard image-compression dialog component exists here.
    return noComponentErr;
}

// Builds a container in the layout that ExtractMIMETypeFromAtomContainer reads: 12 zero bytes, a
// root atom, then its children, each with a 20-byte header. One child with 10 bytes of data has
// size 30, its root 50 and the container 62.
Handle NewAtomContainerForTesting(const std::vector<std::pair<OSType, std::string>>& atoms)
{
    std::string children;
    int32_t id = 1;
    for (auto& [type, data] : atoms) {
        PutBE32(children, uint32_t(20 + data.size()));
        PutBE32(children, type);
        PutBE32(children, uint32_t(id++));
        children.append(4, '\0'); // reserved and child count 0
        PutBE32(children, 0);
        children += data;
    }
    std::string out(12, '\0');
    PutBE32(out, uint32_t(20 + children.size()));
    PutBE32(out, 0x7365616E); // 'sean'
    PutBE32(out, 1);
    out.append(2, '\0');
    out.push_back(char(atoms.size() >> 8));
    out.push_back(char(atoms.size() & 0xFF));
    PutBE32(out, 0);
    out += children;
    Handle h = NewHandle(Size(out.size()));
    if (h)
        std::memcpy(*h, out.data(), out.size());
    return h;
}

// Writes a Pascal string, so mimeType needs room for up to 256 bytes. On failure it is left
// unchanged.
OSErr ExtractMIMETypeFromAtomContainer(Handle container, unsigned char* mimeType)
{
    if (!container || !mimeType)
        return paramErr;
    const auto* p = reinterpret_cast<const uint8_t*>(*container);
    size_t size = size_t(GetHandleSize(container));
    // The container header (12 bytes), then the root atom ('sean') whose children are the
    // top level; every size is checked against what remains.
    size_t at = 12, end = size;
    // Without the root atom the scan starts right after the container header. A root whose size is
    // out of range is still stepped into, but the container's own end then limits the scan.
    if (size >= 12 + 20 && BE32(p + 16) == 0x7365616E) {
        uint32_t rootSize = BE32(p + 12);
        if (rootSize >= 20 && rootSize <= size - 12)
            end = 12 + rootSize;
        at = 12 + 20;
    }
    while (at + 20 <= end) {
        uint32_t atomSize = BE32(p + at);
        // A size below the header's 20 bytes could stop the scan from advancing. Comparing with
        // end - at avoids the overflow that at + atomSize could have.
        if (atomSize < 20 || atomSize > end - at)
            break;
        // Only an atom without children holds data directly after its header; others are skipped
        // whole, nested atoms included.
        if (BE32(p + at + 4) == kDataRefExtensionMIMEType && BE16(p + at + 14) == 0) {
            // The length byte of a Pascal string holds 255 at most, so longer data is cut.
            size_t length = std::min<size_t>(atomSize - 20, 255);
            mimeType[0] = uint8_t(length);
            std::memcpy(mimeType + 1, p + at + 20, length);
            return noErr;
        }
        at += atomSize;
    }
    return cannotFindAtomErr;
}

OSErr GetMovieTrackAudioInfo(Movie movie, int32_t index, Track* track, Media* media,
                             SampleDescriptionHandle* description, SoundComponentData* format)
{
    if (!movie)
        return paramErr;
    MovieTrackRecord* found = nullptr;
    int32_t seen = 0;
    // The index counts from 1 and over enabled sound tracks only: seen is raised only after the
    // two tests before it have passed.
    for (auto& t : movie->tracks)
        if (t.enabled && t.handlerType == SoundMediaType && ++seen == index) {
            found = &t;
            break;
        }
    if (!found)
        return invalidTrack;
    // Track and media are the same record inside the movie, so both become invalid when the movie
    // is disposed of.
    if (track)
        *track = found;
    if (media)
        *media = found;
    if (!description && !format)
        return noErr;
    Handle h = NewHandle(Size(found->sampleDescription.size()));
    if (!h)
        return memFullErr;
    if (found->sampleDescription.empty()) {
        DisposeHandle(h);
        return invalidSampleDescription;
    }
    std::memcpy(*h, found->sampleDescription.data(), found->sampleDescription.size());
    if (format) {
        const uint8_t* d = found->sampleDescription.data();
        size_t n = found->sampleDescription.size();
        *format = SoundComponentData{};
        // 36 bytes reach to the end of the sample rate. A shorter description leaves format zeroed
        // but still returns noErr.
        if (n >= 36) {
            format->format = BE32(d + 4);
            format->numChannels = int16_t(BE16(d + 24));
            format->sampleSize = int16_t(BE16(d + 26));
            // The rate is kept as 16.16 fixed point: 44100 Hz is 0xAC440000.
            format->sampleRate = BE32(d + 32);
        }
    }
    // The new handle passes to the caller if asked for; otherwise it has served its purpose.
    if (description)
        *description = h;
    else
        DisposeHandle(h);
    return noErr;
}

OSErr CreateHandleDataRef(Handle dataHandle, const unsigned char* fileName, OSType fileType,
                          const unsigned char* mimeType, const void* initialData, Size initialDataSize, Handle* dataRef)
{
    if (!dataRef)
        return paramErr;
    *dataRef = nullptr;
    std::string out;
    uint32_t token = 0;
    if (dataHandle) {
        token = gNextToken++;
        gDataHandles[token] = dataHandle;
    }
    PutBE32(out, token);
    // Initial data is stored only when there is no handle, since the handle already stands for the
    // data.
    bool hasInitialData = !dataHandle && initialData && initialDataSize > 0;
    // The name goes before the extensions, and its length byte is written even when it is 0, so a
    // reader knows where they begin. Without an extension the name is not stored.
    if (fileType || mimeType || hasInitialData) {
        size_t nameLength = fileName ? fileName[0] : 0;
        out.push_back(char(nameLength));
        if (nameLength)
            out.append(reinterpret_cast<const char*>(fileName + 1), nameLength);
    }
    if (fileType) {
        PutBE32(out, 12);
        PutBE32(out, kDataRefExtensionMacOSFileType);
        PutBE32(out, fileType);
    }
    if (mimeType) {
        // 8 bytes of size and type, the length byte and the text: a type of 9 characters gives 18.
        PutBE32(out, uint32_t(9 + mimeType[0]));
        PutBE32(out, kDataRefExtensionMIMEType);
        out.append(reinterpret_cast<const char*>(mimeType), size_t(mimeType[0]) + 1);
    }
    if (hasInitialData) {
        PutBE32(out, uint32_t(8 + initialDataSize));
        PutBE32(out, kDataRefExtensionInitializationData);
        out.append(static_cast<const char*>(initialData), size_t(initialDataSize));
    }
    Handle h = NewHandle(Size(out.size()));
    if (!h) {
        // The caller gets no reference, so its token must not stay registered.
        if (token)
            gDataHandles.erase(token);
        return MemError() ? MemError() : OSErr(memFullErr);
    }
    std::memcpy(*h, out.data(), out.size());
    *dataRef = h;
    return noErr;
}

Handle DataRefHandle(Handle dataRef)
{
    // Fewer than 4 bytes cannot hold a token. References made without a handle carry token 0,
    // which is not in the map and so gives null as well.
    if (!dataRef || GetHandleSize(dataRef) < 4)
        return nullptr;
    auto it = gDataHandles.find(BE32(reinterpret_cast<const uint8_t*>(*dataRef)));
    return it == gDataHandles.end() ? nullptr : it->second;
}

OSErr CreateAliasDataRef(const FSSpec* file, OSType fileType, const unsigned char* mimeType, Handle* dataRef)
{
    if (!file || !dataRef)
        return paramErr;
    OSErr err = noErr;
    // A type of 0 means the caller leaves it open, so the file's own type is looked up.
    if (fileType == 0) {
        FInfo info{};
        if ((err = FSpGetFInfo(file, &info)) != noErr)
            return err;
        fileType = info.fdType;
    }
    AliasHandle alias = nullptr;
    if ((err = NewAlias(nullptr, file, &alias)) != noErr)
        return err;
    Handle record = reinterpret_cast<Handle>(alias);
    // The alias record travels as the initial data, with no handle and so token 0. Its bytes are
    // copied into the new reference, which is why it can be disposed of right after, on failure
    // too.
    err = CreateHandleDataRef(nullptr, file->name, fileType, mimeType, *record, GetHandleSize(record), dataRef);
    DisposeHandle(record);
    return err;
}
