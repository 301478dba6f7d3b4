// How two other readers, mutagen and TagLib, read the ID3v2 tag of a file (an MP3 file, or the
// ID3 chunk of a WAVE or AIFF file, by its extension ".wav", ".aif"): one line per file,
// "2.N" and then, in the tag's order, each frame's ID and a checksum of its value (texts,
// descriptions, languages, MIME types, picture and private data), so that the two readings
// of one tag compare as strings. mutagen merges text frames of one ID into the first one; the
// TagLib reading does the same. Many files are read by one python process. Whether the two are
// here: HavePeers (support/Peers.h).
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <zlib.h>

#include "support/Environment.h"
#include "support/Peers.h"

#if KORVANE_TEST_TAGLIB
#include <memory>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>
#endif

namespace korvane::test::peers
{

using korvane::test::HavePeers;
using korvane::test::kMutagen;
using korvane::test::kTagLib;

// One frame's entry: "ID:crc32:length" of its value's bytes.
inline std::string Entry(const std::string& id, const std::string& value)
{
    char text[64];
    snprintf(text, sizeof text, ":%08lx:%zu",
             crc32(0, reinterpret_cast<const Bytef*>(value.data()), uInt(value.size())), value.size());
    return id + text;
}

// The entries of a reading without those of one frame ID.
inline std::string Without(const std::string& reading, const std::string& id)
{
    std::string out;
    std::istringstream in(reading);
    for (std::string part; std::getline(in, part, '|');)
        if (part.compare(0, id.size() + 1, id + ":") != 0)
            out += (out.empty() ? "" : "|") + part;
    return out;
}

// TagLib's reading of a file: "error" without a tag.
inline std::string TagLibReading(const std::filesystem::path& path)
{
#if KORVANE_TEST_TAGLIB
    const std::string extension = path.extension().string();
    std::unique_ptr<TagLib::File> file;
    TagLib::ID3v2::Tag* tag = nullptr;
    bool has = false;
    if (extension == ".wav") {
        auto* wave = new TagLib::RIFF::WAV::File(path.c_str(), false);
        file.reset(wave);
        tag = wave->ID3v2Tag();
        has = wave->hasID3v2Tag();
    } else if (extension == ".aif" || extension == ".aiff") {
        auto* aiff = new TagLib::RIFF::AIFF::File(path.c_str(), false);
        file.reset(aiff);
        tag = aiff->tag();
        has = aiff->hasID3v2Tag();
    } else {
        auto* mpeg = new TagLib::MPEG::File(path.c_str(), false);
        file.reset(mpeg);
        tag = mpeg->ID3v2Tag();
        has = mpeg->hasID3v2Tag();
    }
    if (!tag || !has)
        return "error";
    auto utf8 = [](const TagLib::String& s) { return s.to8Bit(true); };
    auto bytes = [](const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); };
    const std::string sep = "\x1e";
    std::vector<std::string> ids;
    std::vector<std::string> values;
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        const std::string id = bytes(frame->frameID());
        std::string value;
        if (auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
            TagLib::StringList fields = user->fieldList();
            value = utf8(user->description());
            for (unsigned i = 1; i < fields.size(); ++i)
                value += sep + utf8(fields[i]);
        } else if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
            for (const TagLib::String& field : text->fieldList())
                value += sep + utf8(field);
            // mutagen takes the texts of a repeated text frame into its first one.
            bool merged = false;
            for (size_t i = 0; i < ids.size() && !merged; ++i)
                if (ids[i] == id) {
                    values[i] += value;
                    merged = true;
                }
            if (merged)
                continue;
        } else if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame)) {
            value = bytes(comment->language()) + sep + utf8(comment->description()) + sep + utf8(comment->text());
        } else if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
            value = utf8(picture->mimeType()) + sep + std::to_string(int(picture->type())) + sep +
                    utf8(picture->description()) + sep + bytes(picture->picture());
        } else if (auto* priv = dynamic_cast<TagLib::ID3v2::PrivateFrame*>(frame)) {
            value = utf8(priv->owner()) + sep + bytes(priv->data());
        }
        ids.push_back(id);
        values.push_back(value);
    }
    std::string out = "2." + std::to_string(tag->header()->majorVersion());
    for (size_t i = 0; i < ids.size(); ++i)
        out += "|" + Entry(ids[i], values[i]);
    return out;
#else
    (void)path;
    return "-";
#endif
}

// mutagen's readings of the files, by path ("error" where it cannot read the tag).
inline std::map<std::string, std::string> MutagenReadings(const std::vector<std::filesystem::path>& files)
{
    static const char kScript[] = R"PY(
import sys, zlib
from mutagen.id3 import ID3
from mutagen.wave import WAVE
from mutagen.aiff import AIFF
SEP = b'\x1e'
def utf8(s):
    return str(s).encode('utf-8', 'surrogateescape')
def value(f):
    i = f.FrameID
    if i == 'TXXX':
        return SEP.join([utf8(f.desc)] + [utf8(x) for x in f.text])
    if i.startswith('T') and hasattr(f, 'text'):
        return b''.join(SEP + utf8(x) for x in f.text)
    if i == 'COMM':
        return SEP.join([f.lang.encode('latin-1'), utf8(f.desc), b'/'.join(utf8(x) for x in f.text)])
    if i == 'APIC':
        return SEP.join([utf8(f.mime), str(int(f.type)).encode(), utf8(f.desc), f.data])
    if i == 'PRIV':
        return SEP.join([utf8(f.owner), f.data])
    return b''
out = []
for path in sys.stdin.read().split('\0')[:-1]:
    try:
        t = WAVE(path).tags if path.endswith('.wav') else AIFF(path).tags if path.endswith(('.aif', '.aiff')) else ID3(path)
        parts = ['2.%d' % t.version[1]]
        for f in t.values():
            v = value(f)
            parts.append('%s:%08x:%d' % (f.FrameID, zlib.crc32(v) & 0xffffffff, len(v)))
        out.append(path + '\0' + '|'.join(parts))
    except Exception:
        out.append(path + '\0error')
sys.stdout.write('\n'.join(out) + '\n')
)PY";
    std::string list;
    for (const std::filesystem::path& f : files)
        list += f.string() + '\0';
    // The script and the list of paths go to the process as files: no quoting of either.
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("korvane-peers-" + std::to_string(getpid()));
    auto put = [](const std::filesystem::path& path, const std::string& text) {
        FILE* out = fopen(path.c_str(), "wb");
        const bool written = out && fwrite(text.data(), 1, text.size(), out) == text.size();
        return out && fclose(out) == 0 && written;
    };
    const std::filesystem::path script = base.string() + ".py", listFile = base.string() + ".list";
    std::string output;
    if (put(script, kScript) && put(listFile, list))
        output = RunCommand("/usr/bin/python3 " + script.string() + " < " + listFile.string() + " 2>&1");
    std::filesystem::remove(script);
    std::filesystem::remove(listFile);
    std::map<std::string, std::string> readings;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const size_t zero = line.find('\0');
        if (zero != std::string::npos)
            readings[line.substr(0, zero)] = line.substr(zero + 1);
    }
    return readings;
}

} // namespace korvane::test::peers
