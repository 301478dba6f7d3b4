// Helpers for MP4 tests: building small atom files in memory, walking the atoms of a
// file on disk, and calling the independent readers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mp4test
{

using Bytes = std::vector<uint8_t>;

inline void PutBE32(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

inline void PutBE64(Bytes& out, uint64_t v)
{
    PutBE32(out, uint32_t(v >> 32));
    PutBE32(out, uint32_t(v));
}

inline uint32_t GetBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline uint64_t GetBE64(const uint8_t* p)
{
    return (uint64_t(GetBE32(p)) << 32) | GetBE32(p + 4);
}

inline Bytes Str(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// An atom: type (4 bytes, "\xA9nam" for (c)nam), payload, children after the payload.
struct Atom {
    std::string type;
    Bytes payload;
    std::vector<Atom> children;

    Bytes Serialize() const
    {
        Bytes body = payload;
        for (const Atom& child : children) {
            Bytes b = child.Serialize();
            body.insert(body.end(), b.begin(), b.end());
        }
        Bytes out;
        PutBE32(out, uint32_t(body.size() + 8));
        out.insert(out.end(), type.begin(), type.end());
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

inline Atom Leaf(const std::string& type, Bytes payload = {})
{
    return Atom{type, std::move(payload), {}};
}

inline Atom Box(const std::string& type, std::vector<Atom> children, Bytes payload = {})
{
    return Atom{type, std::move(payload), std::move(children)};
}

// A `data` atom with a type code and value.
inline Atom Data(uint32_t typeCode, const Bytes& value)
{
    Bytes p;
    PutBE32(p, typeCode);
    PutBE32(p, 0);
    p.insert(p.end(), value.begin(), value.end());
    return Leaf("data", p);
}

inline Atom TextItem(const std::string& type, const std::string& text)
{
    return Box(type, {Data(1, Str(text))});
}

inline Atom MetadataHandler()
{
    Bytes p(8, 0);
    for (char c : std::string("mdirappl"))
        p.push_back(uint8_t(c));
    p.resize(25, 0);
    return Leaf("hdlr", p);
}

inline Atom ChunkOffsets(bool wide, const std::vector<uint64_t>& offsets)
{
    Bytes p;
    PutBE32(p, 0);
    PutBE32(p, uint32_t(offsets.size()));
    for (uint64_t o : offsets) {
        if (wide)
            PutBE64(p, o);
        else
            PutBE32(p, uint32_t(o));
    }
    return Leaf(wide ? "co64" : "stco", p);
}

// The shape of a synthetic file.
struct Layout {
    bool moovFirst = true;    // moov before mdat
    int freeAfterIlst = -1;   // payload bytes of a free atom after ilst; -1: none
    bool withUdta = true;     // udta.meta.ilst present
    std::vector<Atom> items;  // ilst children
    bool withCo64 = true;     // a second track with a co64 table
    bool fragmented = false;  // an mvex inside moov
    uint32_t mdatSize = 4096; // payload bytes of mdat
};

// The media payload: a byte pattern that tells every position apart.
inline Bytes MediaPayload(uint32_t size)
{
    Bytes b(size);
    for (uint32_t i = 0; i < size; ++i)
        b[i] = uint8_t((i * 7 + i / 251) & 0xFF);
    return b;
}

// Chunk positions inside the mdat payload that the tables point to.
inline std::vector<uint32_t> ChunkPositions()
{
    return {0, 100, 1000, 2000, 4000};
}

inline Atom Track(bool wide, const std::vector<uint64_t>& offsets)
{
    return Box("trak",
               {Leaf("tkhd", Bytes(84, 0)),
                Box("mdia", {Leaf("mdhd", Bytes(24, 0)),
                             Box("minf", {Box("stbl", {Leaf("stsd", Bytes(8, 0)), ChunkOffsets(wide, offsets)})})})});
}

// Builds the file; the chunk tables point at ChunkPositions() inside mdat.
inline Bytes BuildFile(const Layout& layout)
{
    Atom ftyp = Leaf("ftyp", Str("M4A \0\0\0\0M4A mp42isom"));
    auto buildMoov = [&](uint64_t mdatPayloadStart) {
        std::vector<uint64_t> offsets;
        for (uint32_t p : ChunkPositions())
            offsets.push_back(mdatPayloadStart + p);
        Atom moov = Box("moov", {Leaf("mvhd", Bytes(100, 0)), Track(false, offsets)});
        if (layout.withCo64)
            moov.children.push_back(Track(true, offsets));
        if (layout.fragmented)
            moov.children.push_back(Box("mvex", {Leaf("trex", Bytes(24, 0))}));
        if (layout.withUdta) {
            std::vector<Atom> metaChildren = {MetadataHandler(), Box("ilst", layout.items)};
            if (layout.freeAfterIlst >= 0)
                metaChildren.push_back(Leaf("free", Bytes(size_t(layout.freeAfterIlst), 0)));
            moov.children.push_back(Box("udta", {Box("meta", metaChildren, Bytes(4, 0))}));
        }
        return moov;
    };
    Bytes ftypBytes = ftyp.Serialize();
    Atom mdat = Leaf("mdat", MediaPayload(layout.mdatSize));
    Bytes out = ftypBytes;
    if (layout.moovFirst) {
        uint64_t moovSize = buildMoov(0).Serialize().size();
        Bytes moov = buildMoov(ftypBytes.size() + moovSize + 8).Serialize();
        out.insert(out.end(), moov.begin(), moov.end());
        Bytes m = mdat.Serialize();
        out.insert(out.end(), m.begin(), m.end());
    } else {
        Bytes m = mdat.Serialize();
        uint64_t mdatPayload = ftypBytes.size() + 8;
        out.insert(out.end(), m.begin(), m.end());
        Bytes moov = buildMoov(mdatPayload).Serialize();
        out.insert(out.end(), moov.begin(), moov.end());
    }
    return out;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An atom found in a file: its offset, size and type.
struct Found {
    uint64_t offset;
    uint64_t size;
    std::string type;
    std::string path; // dotted path from the top, "moov.udta.meta"
};

// Walks the known containers of a file image (no checks beyond staying inside).
inline void Walk(const Bytes& file, uint64_t start, uint64_t end, const std::string& prefix, std::vector<Found>& out)
{
    static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "udta", "ilst"};
    uint64_t pos = start;
    while (pos + 8 <= end) {
        uint64_t size = GetBE32(&file[pos]);
        std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        if (size < 8 || pos + size > end)
            return;
        std::string path = prefix.empty() ? type : prefix + "." + type;
        out.push_back({pos, size, type, path});
        bool container = false;
        for (const char* c : kContainers)
            container = container || type == c;
        bool item = prefix.size() >= 4 && prefix.substr(prefix.size() - 4) == "ilst";
        if (container || item)
            Walk(file, pos + 8, pos + size, path, out);
        else if (type == "meta")
            Walk(file, pos + 12, pos + size, path, out);
        pos += size;
    }
}

inline std::vector<Found> WalkFile(const Bytes& file)
{
    std::vector<Found> out;
    Walk(file, 0, file.size(), "", out);
    return out;
}

inline std::optional<Found> FindAtom(const std::vector<Found>& atoms, const std::string& path)
{
    for (const Found& f : atoms)
        if (f.path == path)
            return f;
    return std::nullopt;
}

// The chunk offsets of every stco/co64 table in a file image, in file order.
inline std::vector<uint64_t> ChunkOffsetsIn(const Bytes& file)
{
    std::vector<uint64_t> out;
    for (const Found& f : WalkFile(file)) {
        if (f.type != "stco" && f.type != "co64")
            continue;
        bool wide = f.type == "co64";
        uint32_t count = GetBE32(&file[f.offset + 12]);
        const uint8_t* p = &file[f.offset + 16];
        for (uint32_t i = 0; i < count; ++i, p += wide ? 8 : 4)
            out.push_back(wide ? GetBE64(p) : GetBE32(p));
    }
    return out;
}

// Runs a program without a shell; its standard output through out. The exit status,
// or -1 when it could not run.
inline int Run(const std::vector<std::string>& argv, std::string* out = nullptr)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0)
            dup2(devNull, 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveProgram(const char* path)
{
    return access(path, X_OK) == 0;
}

// The md5 of the decoded audio, as ffmpeg computes it; empty on failure.
inline std::string DecodedAudioMD5(const std::string& path)
{
    std::string out;
    if (Run({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"}, &out) != 0)
        return {};
    return out;
}

// Reads the tags of an MP4 file with mutagen: "key=value" lines, values joined by "|".
inline std::string MutagenTags(const std::string& path)
{
    static const char* const kScript = "import sys\n"
                                       "from mutagen.mp4 import MP4\n"
                                       "f = MP4(sys.argv[1])\n"
                                       "for k in sorted((f.tags or {}).keys()):\n"
                                       "    v = f.tags[k]\n"
                                       "    if not isinstance(v, list):\n"
                                       "        v = [v]\n"
                                       "    if k == 'covr':\n"
                                       "        v = ['%d:%d' % (c.imageformat, len(c)) for c in v]\n"
                                       "    print('%s=%s' % (k, '|'.join(str(x) for x in v)))\n";
    std::string out;
    if (Run({"/usr/bin/python3", "-c", kScript, path}, &out) != 0)
        return "ERROR";
    return out;
}

} // namespace mp4test
