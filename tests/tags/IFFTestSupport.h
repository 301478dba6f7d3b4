// Helpers for AIFF and WAVE tests: building small, playable files chunk by chunk,
// walking the chunks of a file on disk, ID3 chunk bodies made with the ID3 module, and
// running the independent readers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tags/mp3/ID3v2.h"
#include "tags/mp3/MP3Fields.h"
#include "tags/mp3/MP3Tag.h"

namespace ifftest
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline void PutSize(Bytes& out, uint32_t v, bool le)
{
    if (le) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    } else {
        for (int i = 3; i >= 0; --i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
}

inline uint32_t GetSize(const uint8_t* p, bool le)
{
    if (le)
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline Bytes Str(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A chunk as the builder writes it. `declaredSize` (when >= 0) replaces the body's size in
// the header; `pad` false leaves out the pad byte of an odd body.
struct Chunk {
    std::string id;
    Bytes body;
    int64_t declaredSize = -1;
    bool pad = true;
};

// PCM sample bytes that differ from each other, so a moved or changed byte shows.
inline Bytes Samples(size_t count, uint32_t seed = 1)
{
    Bytes out(count);
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& b : out) {
        x = x * 1103515245u + 12345;
        b = uint8_t(x >> 16);
    }
    return out;
}

// The format chunk and the sound chunk of a 16-bit mono 8000 Hz file.
inline Chunk FormatChunk(bool wave)
{
    Bytes body;
    if (wave) {
        const uint8_t fmt[16] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
        body.assign(fmt, fmt + 16);
        return {"fmt ", body};
    }
    return {"COMM", body};
}

inline Chunk SoundChunk(bool wave, size_t bytes, uint32_t seed = 1)
{
    Bytes samples = Samples(bytes, seed);
    if (wave)
        return {"data", samples};
    Bytes body(8, 0); // offset and block size
    body.insert(body.end(), samples.begin(), samples.end());
    return {"SSND", body};
}

// An AIFF COMM body for `frames` 16-bit mono frames at 8000 Hz.
inline Bytes AiffComm(uint32_t frames)
{
    Bytes body = {0, 1};
    PutSize(body, frames, false);
    body.push_back(0);
    body.push_back(16);
    const uint8_t rate[10] = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}; // 8000 as 80-bit extended
    body.insert(body.end(), rate, rate + 10);
    return body;
}

// A whole file: container header, then the chunks in order. containerSize < 0: the
// correct size.
inline Bytes BuildFile(bool wave, std::vector<Chunk> chunks, int64_t containerSize = -1)
{
    const bool le = wave;
    for (Chunk& c : chunks)
        if (c.id == "COMM" && c.body.empty()) {
            size_t frames = 0;
            for (const Chunk& s : chunks)
                if (s.id == "SSND")
                    frames = (s.body.size() - 8) / 2;
            c.body = AiffComm(uint32_t(frames));
        }
    Bytes body;
    for (const Chunk& c : chunks) {
        body.insert(body.end(), c.id.begin(), c.id.end());
        PutSize(body, c.declaredSize >= 0 ? uint32_t(c.declaredSize) : uint32_t(c.body.size()), le);
        body.insert(body.end(), c.body.begin(), c.body.end());
        if ((c.body.size() & 1) && c.pad)
            body.push_back(0);
    }
    Bytes out = Str(wave ? "RIFF" : "FORM");
    PutSize(out, containerSize >= 0 ? uint32_t(containerSize) : uint32_t(body.size() + 4), le);
    const std::string form = wave ? "WAVE" : "AIFF";
    out.insert(out.end(), form.begin(), form.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A plain file of the two kinds: format chunk and sound chunk, then `extra`.
inline Bytes PlainFile(bool wave, std::vector<Chunk> extra = {}, size_t soundBytes = 4000)
{
    std::vector<Chunk> chunks = {FormatChunk(wave), SoundChunk(wave, soundBytes)};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return BuildFile(wave, chunks);
}

struct FoundChunk {
    std::string id;
    uint32_t size;
    size_t offset; // of the header
};

// The chunks of a file, walked strictly: every chunk (with its pad byte) must lie inside
// the file and the last one end exactly at its end. Returns false when the walk fails.
inline bool Walk(const Bytes& file, std::vector<FoundChunk>* out, uint32_t* containerSize = nullptr)
{
    if (file.size() < 12)
        return false;
    const bool le = memcmp(file.data(), "RIFF", 4) == 0;
    if (containerSize)
        *containerSize = GetSize(file.data() + 4, le);
    out->clear();
    size_t pos = 12;
    while (pos < file.size()) {
        if (file.size() - pos < 8)
            return false;
        FoundChunk c{std::string(reinterpret_cast<const char*>(file.data() + pos), 4),
                     GetSize(file.data() + pos + 4, le), pos};
        const uint64_t end = uint64_t(pos) + 8 + c.size + (c.size & 1);
        if (end > file.size())
            return false;
        out->push_back(c);
        pos = size_t(end);
    }
    return true;
}

inline const FoundChunk* FindChunk(const std::vector<FoundChunk>& chunks, const std::string& id)
{
    for (const FoundChunk& c : chunks)
        if (c.id == id)
            return &c;
    return nullptr;
}

// The body of a chunk of the file (empty when it is not there).
inline Bytes ChunkBody(const Bytes& file, const std::string& id)
{
    std::vector<FoundChunk> chunks;
    if (!Walk(file, &chunks))
        return {};
    const FoundChunk* c = FindChunk(chunks, id);
    if (!c)
        return {};
    return Bytes(file.begin() + long(c->offset + 8), file.begin() + long(c->offset + 8 + c->size));
}

inline Bytes ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& p, const Bytes& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline OSType Code(const char* s)
{
    return OSType(uint8_t(s[0])) << 24 | OSType(uint8_t(s[1])) << 16 | OSType(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// An ID3v2 tag of `version` (2, 3 or 4) holding the text frames given as (code, text),
// unpadded, built with the ID3 module.
inline Bytes ID3Block(uint32_t version, const std::vector<std::pair<const char*, std::string>>& frames)
{
    MP3Tag* tag = nullptr;
    if (MP3NewTag(0, &tag) != 0)
        return {};
    for (const auto& [code, text] : frames)
        MP3SetString(tag, Code(code), text.c_str(), -1);
    std::vector<uint8_t> out;
    korvane::mp3::BuildID3v2(tag, version, 0x4000, 0, out);
    MP3FreeTag(tag);
    return out;
}

inline bool HaveProgram(const char* path)
{
    return access(path, X_OK) == 0;
}

inline std::string Quote(const fs::path& p)
{
    std::string s = "'";
    for (char c : p.string())
        s += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// Runs a shell command line as it is; what it writes to standard output, and its exit status
// through *status.
inline std::string CommandOutput(const std::string& line, int* status)
{
    std::string out;
    FILE* p = popen(line.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Runs a shell command; its standard output, and its exit status through *status.
inline std::string RunCommand(const std::string& command, int* status = nullptr)
{
    return CommandOutput(command + " 2>/dev/null", status);
}

// The same with its standard error after its output (what a tool says of a failure).
inline std::string RunCommandWithErrors(const std::string& command, int* status = nullptr)
{
    return CommandOutput(command + " 2>&1", status);
}

// The MD5 of the decoded audio as ffmpeg computes it ("MD5=..."), empty on failure.
inline std::string AudioMD5(const fs::path& p)
{
    int status = 0;
    std::string out = RunCommand("/usr/bin/ffmpeg -v error -i " + Quote(p) + " -map 0:a -f md5 -", &status);
    if (status != 0)
        return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// What mutagen reads from the file's ID3 chunk: "KEY=value" lines of the frames named.
inline std::string MutagenFrames(const fs::path& p, const std::string& keys)
{
    const std::string script = "import sys\n"
                               "from mutagen import File\n"
                               "f = File(sys.argv[1])\n"
                               "t = f.tags if f is not None else None\n"
                               "for k in sys.argv[2].split(','):\n"
                               "    if t is not None and k in t:\n"
                               "        print(k + '=' + str(t[k]))\n";
    std::string quoted;
    for (char c : script)
        quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return RunCommand("/usr/bin/python3 -c '" + quoted + "' " + Quote(p) + " " + keys);
}

} // namespace ifftest
