// How two other readers, mutagen and TagLib, read the ID3v2 tag of a file (an MP3 file, or the
// ID3 chunk of a WAVE or AIFF file, by its extension ".wav", ".aif"): one line per file,
// "2.N" and then, in the tag's order, each frame's ID and a checksum of its value (every field
// the peer reads of it, but the text encoding: texts, descriptions, languages, MIME types, file
// names, URLs, ratings, times, binary data, and a chapter's or table of contents' frames inside
// it), so that the two readings of one tag compare as strings, and beside it each frame's value
// itself. mutagen merges text frames of one ID into the first one; the TagLib reading does the
// same. Beside these, every frame the peer read stands on its own (Reading::each), so that a
// frame written twice shows. Many files are read by one python process. Whether the two are
// here: HavePeers (support/Peers.h). And how an update of a file is judged by these readings
// and by the bytes: JudgeUpdate. For the frames whose value is a text and then binary data
// (kTextThenData), the reading holds each one's body too.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <zlib.h>

#include "support/Environment.h"
#include "support/Peers.h"

#if KORVANE_TEST_TAGLIB
#include <memory>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/privateframe.h>
#include <taglib/relativevolumeframe.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/unknownframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>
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

// The frames whose value is a text (an owner, a description) and then binary data. Their value
// (the fields joined by 0x1E) of a frame read short ends its text where the longer reading's
// text goes on, so that it is no beginning of it: for these, a reading holds the frame's body
// as well, the bytes the peer parsed (mutagen's), or its fields rendered as the tag holds them
// (TagLib's, which keeps no body).
inline const std::vector<std::string> kTextThenData = {"PRIV", "UFID", "APIC", "GEOB"};

// One reader's reading of a tag: "2.N|ID:crc32:length|…" ("error" where it read none), and
// each frame's ID and value in the tag's order.
struct Reading {
    std::string text;
    std::vector<std::pair<std::string, std::string>> frames;
    // The bodies of the frames of kTextThenData, by their place in `frames`.
    std::map<size_t, std::string> bodies = {};
    // mutagen's reading only: an MPEG sync (0xFF, then 0xE0 or more) stands behind the last
    // frame it reads; that frame runs past the tag's declared end; it reads the ID3v2.4 frame
    // sizes as plain numbers (counting frames both ways, it found more, or as many, so).
    bool syncInPadding = false;
    bool pastDeclaredEnd = false;
    bool plainSizes = false;
    // mutagen's reading only: the IDs of its frames that have no ID3v2.2 ID in mutagen's table.
    std::vector<std::string> without22 = {};
    // Every frame the peer read, one by one in the tag's order, unmerged: its ID and the length
    // of its value. TagLib's as its frameList() holds them, under the IDs it gives them (TYER of
    // an ID3v2.3 or 2.2 tag as TDRC, TDAT and TIME of 2.2 as TDA and TIM); mutagen's as its walk
    // of the tag's bytes finds them, before it merges repeated text frames and takes TYER, TDAT
    // and TIME into TDRC (an ID3v2.2 ID as its ID3v2.3 one).
    std::vector<std::pair<std::string, size_t>> each = {};
};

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

#if KORVANE_TEST_TAGLIB
namespace taglibvalues
{

inline std::string Utf8(const TagLib::String& s)
{
    return s.to8Bit(true);
}

inline std::string Bytes(const TagLib::ByteVector& v)
{
    return std::string(v.data(), v.size());
}

inline const std::string kSep = "\x1e";

inline std::vector<std::pair<std::string, std::string>> Frames(const TagLib::ID3v2::FrameList& list,
                                                               std::map<size_t, std::string>* bodies = nullptr);

// The frames inside a chapter or a table of contents: "{ID=value…}".
inline std::string Inside(const TagLib::ID3v2::FrameList& list)
{
    std::string out;
    for (const auto& [id, value] : Frames(list))
        out += (out.empty() ? "" : kSep) + id + "=" + value;
    return "{" + out + "}";
}

// A relative volume's peak as mutagen gives it: the peak's bits scaled to 31 bits, over 2^31 - 1.
inline std::string Peak(const TagLib::ID3v2::RelativeVolumeFrame::PeakVolume& peak)
{
    const unsigned bits = peak.bitsRepresentingPeak;
    const unsigned count = std::min(4u, (bits + 7) >> 3);
    double value = 0;
    for (unsigned i = 0; i < count && i < peak.peakVolume.size(); ++i)
        value = value * 256 + uint8_t(peak.peakVolume[i]);
    value *= double(1u << (((8 - (bits & 7)) & 7) + (4 - count) * 8));
    char text[32];
    snprintf(text, sizeof text, "%.6f", value / 2147483647.0);
    return text;
}

// One frame's value in the form of the mutagen script's value(): its fields but the encoding,
// joined by 0x1E.
inline std::string Value(TagLib::ID3v2::Frame* frame)
{
    using namespace TagLib::ID3v2;
    const std::string& sep = kSep;
    if (auto* user = dynamic_cast<UserTextIdentificationFrame*>(frame)) {
        TagLib::StringList fields = user->fieldList();
        std::string value = Utf8(user->description());
        for (unsigned i = 1; i < fields.size(); ++i)
            value += sep + Utf8(fields[i]);
        return value;
    }
    if (auto* text = dynamic_cast<TextIdentificationFrame*>(frame)) {
        std::string value;
        for (const TagLib::String& field : text->fieldList())
            value += sep + Utf8(field);
        return value;
    }
    if (auto* comment = dynamic_cast<CommentsFrame*>(frame))
        return Bytes(comment->language()) + sep + Utf8(comment->description()) + sep + Utf8(comment->text());
    if (auto* picture = dynamic_cast<AttachedPictureFrame*>(frame))
        return Utf8(picture->mimeType()) + sep + std::to_string(int(picture->type())) + sep +
               Utf8(picture->description()) + sep + Bytes(picture->picture());
    if (auto* priv = dynamic_cast<PrivateFrame*>(frame))
        return Utf8(priv->owner()) + sep + Bytes(priv->data());
    if (auto* lyrics = dynamic_cast<UnsynchronizedLyricsFrame*>(frame))
        return Bytes(lyrics->language()) + sep + Utf8(lyrics->description()) + sep + Utf8(lyrics->text());
    if (auto* synced = dynamic_cast<SynchronizedLyricsFrame*>(frame)) {
        std::string value = Bytes(synced->language()) + sep + std::to_string(int(synced->timestampFormat())) + sep +
                            std::to_string(int(synced->type())) + sep + Utf8(synced->description()) + sep + "[";
        bool first = true;
        for (const auto& line : synced->synchedText()) {
            value += (first ? "" : sep) + "(" + Utf8(line.text) + sep + std::to_string(line.time) + ")";
            first = false;
        }
        return value + "]";
    }
    if (auto* object = dynamic_cast<GeneralEncapsulatedObjectFrame*>(frame))
        return Utf8(object->mimeType()) + sep + Utf8(object->fileName()) + sep + Utf8(object->description()) + sep +
               Bytes(object->object());
    if (auto* rating = dynamic_cast<PopularimeterFrame*>(frame))
        return Utf8(rating->email()) + sep + std::to_string(rating->rating()) + sep + std::to_string(rating->counter());
    if (auto* ufid = dynamic_cast<UniqueFileIdentifierFrame*>(frame))
        return Utf8(ufid->owner()) + sep + Bytes(ufid->identifier());
    if (auto* userURL = dynamic_cast<UserUrlLinkFrame*>(frame))
        return Utf8(userURL->description()) + sep + Utf8(userURL->url());
    if (auto* url = dynamic_cast<UrlLinkFrame*>(frame))
        return Utf8(url->url());
    if (auto* volume = dynamic_cast<RelativeVolumeFrame*>(frame)) {
        std::string value = Utf8(volume->identification());
        const auto channels = volume->channels();
        if (!channels.isEmpty()) {
            const auto channel = channels.front();
            value += sep + std::to_string(int(channel)) + sep + std::to_string(volume->volumeAdjustmentIndex(channel)) +
                     sep + Peak(volume->peakVolume(channel));
        }
        return value;
    }
    if (auto* chapter = dynamic_cast<ChapterFrame*>(frame)) {
        std::string id = Bytes(chapter->elementID());
        id.erase(id.find_last_not_of('\0') + 1);
        return id + sep + std::to_string(chapter->startTime()) + sep + std::to_string(chapter->endTime()) + sep +
               std::to_string(chapter->startOffset()) + sep + std::to_string(chapter->endOffset()) + sep +
               Inside(chapter->embeddedFrameList());
    }
    if (auto* toc = dynamic_cast<TableOfContentsFrame*>(frame)) {
        std::string id = Bytes(toc->elementID());
        id.erase(id.find_last_not_of('\0') + 1);
        std::string children;
        for (const TagLib::ByteVector& child : toc->childElements()) {
            std::string c = Bytes(child);
            c.erase(c.find_last_not_of('\0') + 1);
            children += (children.empty() ? "" : sep) + c;
        }
        return id + sep + std::to_string(int(toc->isTopLevel()) << 1 | int(toc->isOrdered())) + sep + "[" + children +
               "]" + sep + Inside(toc->embeddedFrameList());
    }
    if (auto* unknown = dynamic_cast<UnknownFrame*>(frame))
        return Bytes(unknown->data());
    // Any other kind: its body as TagLib renders it.
    const TagLib::ByteVector rendered = frame->render();
    return Bytes(rendered.mid(rendered.size() - frame->size()));
}

// The IDs and values of a list of frames, the texts of a repeated text frame merged into its
// first one (as mutagen takes them); and in `*bodies` the bodies of the frames of kTextThenData.
inline std::vector<std::pair<std::string, std::string>> Frames(const TagLib::ID3v2::FrameList& list,
                                                               std::map<size_t, std::string>* bodies)
{
    std::vector<std::pair<std::string, std::string>> frames;
    for (TagLib::ID3v2::Frame* frame : list) {
        const std::string id = Bytes(frame->frameID());
        std::string value = Value(frame);
        if (dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame) &&
            !dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
            auto first = std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.first == id; });
            if (first != frames.end()) {
                first->second += value;
                continue;
            }
        }
        if (bodies && std::find(kTextThenData.begin(), kTextThenData.end(), id) != kTextThenData.end()) {
            const TagLib::ByteVector rendered = frame->render();
            (*bodies)[frames.size()] = Bytes(rendered.mid(rendered.size() - frame->size()));
        }
        frames.emplace_back(id, std::move(value));
    }
    return frames;
}

} // namespace taglibvalues
#endif

// TagLib's reading of a file: "error" without a tag.
inline Reading TagLibReading(const std::filesystem::path& path)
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
        return {"error", {}};
    Reading reading = {"2." + std::to_string(tag->header()->majorVersion()), {}};
    reading.frames = taglibvalues::Frames(tag->frameList(), &reading.bodies);
    for (TagLib::ID3v2::Frame* frame : tag->frameList())
        reading.each.emplace_back(taglibvalues::Bytes(frame->frameID()), taglibvalues::Value(frame).size());
    for (const auto& [id, value] : reading.frames)
        reading.text += "|" + Entry(id, value);
    return reading;
#else
    (void)path;
    return {"-", {}};
#endif
}

// mutagen's readings of the files, by path ("error" where it cannot read the tag).
inline std::map<std::string, Reading> MutagenReadings(const std::vector<std::filesystem::path>& files)
{
    static const char kScript[] = R"PY(
import sys, zlib, struct
from mutagen.id3 import ID3, Frames, Frames_2_2
from mutagen.id3 import _frames, _tags
from mutagen.id3._tags import determine_bpi
from mutagen.wave import WAVE
from mutagen.aiff import AIFF
SEP = b'\x1e'
# Each frame keeps the body it is parsed from.
parse = _frames.Frame._readData
def keep_body(frame, id3, data):
    frame.body = data
    return parse(frame, id3, data)
_frames.Frame._readData = keep_body
# The tag keeps the frames its walk of the bytes finds, before they are merged and converted
# (a walk inside a chapter's frames ends before the walk of the tag does).
walk = _tags.read_frames
def keep_walk(id3, data, frames):
    found = walk(id3, data, frames)
    keep_walk.found = found[0]
    return found
_tags.read_frames = keep_walk
read_tag = _tags.ID3Tags._read
def keep_each(self, header, data):
    keep_walk.found = []
    rest = read_tag(self, header, data)
    self.each = keep_walk.found
    return rest
_tags.ID3Tags._read = keep_each
def each(f):
    # An ID3v2.2 frame as its ID3v2.3 one.
    f = f._upgrade_frame() or f
    try:
        return '%s:%d' % (f.FrameID, len(value(f)))
    except Exception:
        return '%s:0' % f.FrameID
def utf8(s):
    return str(s).encode('utf-8', 'surrogateescape')
def inside(frames):
    parts, merged = [], {}
    for f in frames.values():
        v = value(f)
        if f.FrameID.startswith('T') and f.FrameID != 'TXXX' and hasattr(f, 'text') and f.FrameID in merged:
            parts[merged[f.FrameID]][1] += v
            continue
        merged[f.FrameID] = len(parts)
        parts.append([f.FrameID, v])
    return b'{' + SEP.join(i.encode() + b'=' + v for i, v in parts) + b'}'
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
    if i == 'USLT':
        return SEP.join([f.lang.encode('latin-1'), utf8(f.desc), utf8(f.text)])
    if i == 'SYLT':
        lines = SEP.join(b'(' + utf8(t) + SEP + str(time).encode() + b')' for t, time in f.text)
        return SEP.join([f.lang.encode('latin-1'), str(int(f.format)).encode(), str(int(f.type)).encode(),
                         utf8(f.desc), b'[' + lines + b']'])
    if i == 'GEOB':
        return SEP.join([utf8(f.mime), utf8(f.filename), utf8(f.desc), f.data])
    if i == 'POPM':
        return SEP.join([utf8(f.email), str(f.rating).encode(), str(getattr(f, 'count', 0)).encode()])
    if i == 'UFID':
        return SEP.join([utf8(f.owner), f.data])
    if i == 'WXXX':
        return SEP.join([utf8(f.desc), utf8(f.url)])
    if i.startswith('W'):
        return utf8(f.url)
    if i == 'RVA2':
        return SEP.join([utf8(f.desc), str(int(f.channel)).encode(), str(int(round(f.gain * 512))).encode(),
                         ('%.6f' % f.peak).encode()])
    if i == 'CHAP':
        return SEP.join([utf8(f.element_id)] + [str(x).encode() for x in
                        (f.start_time, f.end_time, f.start_offset, f.end_offset)] + [inside(f.sub_frames)])
    if i == 'CTOC':
        return SEP.join([utf8(f.element_id), str(int(f.flags)).encode(),
                         b'[' + SEP.join(utf8(c) for c in f.child_element_ids) + b']', inside(f.sub_frames)])
    if i == 'MCDI':
        return f.data
    return f._writeData()
def tag_bytes(path):
    d = open(path, 'rb').read()
    at = 0
    if path.endswith(('.wav', '.aif', '.aiff')):
        at = max(d.find(b'id3 '), d.find(b'ID3 ')) + 8
    if d[at:at + 3] != b'ID3':
        return b''
    s = d[at + 6:at + 10]
    return d[at:at + 10 + (s[0] << 21 | s[1] << 14 | s[2] << 7 | s[3])]
def marks(path, t):
    # Whether an MPEG sync stands behind the last frame mutagen reads (with the sizes it chose),
    # whether that frame runs past the declared end, and whether mutagen reads the ID3v2.4 sizes
    # as plain numbers.
    d = tag_bytes(path)
    body = d[10:]
    if t.version[1] < 3 or d[5] & 0xc0:
        return ''
    bpi = determine_bpi(body, Frames) if t.version[1] == 4 else int
    o = end = 0
    while o + 10 <= len(body) and body[o:o + 4].strip(b'\0'):
        size = bpi(struct.unpack('>I', body[o + 4:o + 8])[0])
        if size and body[o:o + 4].decode('latin-1') in Frames:
            end = o + 10 + size
        o += 10 + size
    rest = body[end:]
    sync = any(rest[i] == 0xff and rest[i + 1] >= 0xe0 for i in range(len(rest) - 1))
    return ('s' if sync else '') + ('p' if end > len(body) else '') + ('i' if bpi is int and t.version[1] == 4 else '')
# The frames that have an ID3v2.2 frame.
HAS22 = {c.__base__.__name__ for c in Frames_2_2.values()}
out = []
for path in sys.stdin.read().split('\0')[:-1]:
    try:
        t = WAVE(path).tags if path.endswith('.wav') else AIFF(path).tags if path.endswith(('.aif', '.aiff')) else ID3(path)
        parts, values = ['2.%d' % t.version[1]], []
        for f in t.values():
            v = value(f)
            parts.append('%s:%08x:%d' % (f.FrameID, zlib.crc32(v) & 0xffffffff, len(v)))
            values.append('x' + v.hex())
        no22 = ' '.join(sorted({f.FrameID for f in t.values() if f.FrameID not in HAS22}))
        bodies = ' '.join('x' + f.body.hex() if f.FrameID in BODIES and hasattr(f, 'body') else '-' for f in t.values())
        walked = ' '.join(each(f) for f in getattr(t, 'each', []))
        out.append(path + '\0' + '|'.join(parts) + '\0' + ' '.join(values) + '\0' + marks(path, t) + '\0' + no22 +
                   '\0' + bodies + '\0' + walked)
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
    std::string bodyIDs = "BODIES = {";
    for (const std::string& id : kTextThenData)
        bodyIDs += "'" + id + "', ";
    std::string output;
    if (put(script, bodyIDs + "}" + kScript) && put(listFile, list))
        output = RunCommand("/usr/bin/python3 " + script.string() + " < " + listFile.string() + " 2>&1");
    std::filesystem::remove(script);
    std::filesystem::remove(listFile);
    // Each line: the path, the reading, the values in hexadecimal, the marks, the IDs without an
    // ID3v2.2 ID, the bodies of the frames of kTextThenData in hexadecimal ("-" for each other
    // frame) and every frame of the walk ("ID:length"), separated by zero bytes.
    std::map<std::string, Reading> readings;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const size_t zero = line.find('\0');
        if (zero == std::string::npos)
            continue;
        const size_t second = line.find('\0', zero + 1);
        const size_t third = second == std::string::npos ? second : line.find('\0', second + 1);
        Reading& reading = readings[line.substr(0, zero)];
        reading.text = line.substr(zero + 1, second == std::string::npos ? std::string::npos : second - zero - 1);
        const size_t fourth = third == std::string::npos ? third : line.find('\0', third + 1);
        const size_t fifth = fourth == std::string::npos ? fourth : line.find('\0', fourth + 1);
        const std::string marks = third == std::string::npos ? "" : line.substr(third + 1, fourth - third - 1);
        std::istringstream no22(fourth == std::string::npos ? "" : line.substr(fourth + 1, fifth - fourth - 1));
        for (std::string id; no22 >> id;)
            reading.without22.push_back(id);
        reading.syncInPadding = marks.find('s') != std::string::npos;
        reading.pastDeclaredEnd = marks.find('p') != std::string::npos;
        reading.plainSizes = marks.find('i') != std::string::npos;
        std::istringstream entries(reading.text),
            hex(second == std::string::npos ? "" : line.substr(second + 1, third - second - 1));
        std::string id;
        std::getline(entries, id, '|');
        const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        // "x" and the hexadecimal digits of bytes.
        const auto unhex = [&nibble](const std::string& word) {
            std::string bytes(word.empty() ? 0 : (word.size() - 1) / 2, '\0');
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = char(nibble(word[1 + 2 * i]) << 4 | nibble(word[2 + 2 * i]));
            return bytes;
        };
        const size_t sixth = fifth == std::string::npos ? fifth : line.find('\0', fifth + 1);
        std::istringstream bodies(fifth == std::string::npos ? "" : line.substr(fifth + 1, sixth - fifth - 1));
        std::istringstream walked(sixth == std::string::npos ? "" : line.substr(sixth + 1));
        for (std::string frame; walked >> frame;)
            reading.each.emplace_back(frame.substr(0, frame.find(':')), std::stoul(frame.substr(frame.find(':') + 1)));
        for (std::string value, body; std::getline(entries, id, '|');) {
            value.clear();
            body.clear();
            hex >> value;
            bodies >> body;
            if (body.size() && body[0] == 'x')
                reading.bodies[reading.frames.size()] = unhex(body);
            reading.frames.emplace_back(id.substr(0, id.find(':')), unhex(value));
        }
    }
    return readings;
}

// The frames of `before` (but those of the ID `changed`, and those of `dropped`) that `after`
// lacks or holds otherwise, and the frames of `after` that were not there before, in words (""
// when none): the k-th frame of an ID in `before` is the k-th of that ID in `after`. Its value
// there is the one read before, byte for byte, or (unless `exactly`) begins with the bytes read
// before, or (a frame of kTextThenData) its body begins with the body read before. A text frame
// whose value goes on past the one read before with another text (a 0x1E separator) holds a
// text it did not: that is allowed only where `alsoBefore` (the other peer's reading before the
// update, whose frames a write that keeps what either peer read may bring out) read a frame of
// that ID as long (its texts that are not empty). The frames of `after` are counted one by one
// (Reading::each, where a text frame written twice stands twice): an ID holds no more frames
// than it did in `before` or in `alsoBefore`, or than one where the ID is `changed` or in
// `made` (a frame the update makes by rule), but for the IDs of `uncounted`.
inline std::string Altered(const Reading& before, const Reading& after, const std::string& changed, bool exactly,
                           const std::vector<std::string>& dropped = {}, const Reading* alsoBefore = nullptr,
                           const std::vector<std::string>& made = {}, const std::vector<std::string>& uncounted = {})
{
    std::string lost;
    std::map<std::string, size_t> seen;
    const auto body = [](const Reading& r, size_t at) {
        const auto found = r.bodies.find(at);
        return found == r.bodies.end() ? nullptr : &found->second;
    };
    const auto has = [](const std::vector<std::string>& ids, const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    for (size_t at = 0; at < before.frames.size(); ++at) {
        const auto& [id, value] = before.frames[at];
        // An empty or blank album artist is dropped on every save, as the tag library's saving
        // is meant to.
        const bool blank = value.find_first_not_of(" \t\x1e") == std::string::npos;
        if (id == changed || (id == "TPE2" && blank) || has(dropped, id))
            continue;
        const std::string *now = nullptr, *wasBody = body(before, at), *nowBody = nullptr;
        size_t k = seen[id]++;
        for (size_t i = 0; i < after.frames.size(); ++i)
            if (after.frames[i].first == id && k-- == 0) {
                now = &after.frames[i].second;
                nowBody = body(after, i);
                break;
            }
        const std::string was = " " + id + " of " + std::to_string(value.size()) + " bytes now ";
        // The texts of a value that are not empty (TagLib leaves out the empty ones mutagen
        // shows).
        const auto texts = [](const std::string& v) {
            std::string out;
            for (size_t at = 0, end; at <= v.size(); at = end + 1) {
                end = std::min(v.find('\x1e', at), v.size());
                if (end > at)
                    out += "\x1e" + v.substr(at, end - at);
            }
            return out;
        };
        const auto readByOther = [&] {
            return alsoBefore && std::any_of(alsoBefore->frames.begin(), alsoBefore->frames.end(), [&](const auto& f) {
                       return f.first == id && texts(f.second).compare(0, texts(*now).size(), texts(*now)) == 0;
                   });
        };
        if (!now)
            lost += " " + id + " missing;";
        else if (now->compare(0, value.size(), value) != 0 &&
                 (exactly || !wasBody || !nowBody || nowBody->compare(0, wasBody->size(), *wasBody) != 0))
            lost += was + (value.compare(0, now->size(), *now) == 0 ? "cut to " : "other, ") +
                    std::to_string(now->size()) + ";";
        else if (exactly && now->size() != value.size())
            lost += was + "longer, " + std::to_string(now->size()) + ";";
        else if (id[0] == 'T' && now->size() > value.size() && (*now)[value.size()] == '\x1e' && !readByOther())
            lost += was + "longer by a text, " + std::to_string(now->size()) + ";";
    }
    std::map<std::string, size_t> had, now;
    for (const Reading* reading : {&before, alsoBefore}) {
        std::map<std::string, size_t> count;
        for (const auto& frame : reading ? reading->each : before.each)
            ++count[frame.first];
        for (const auto& [id, n] : count)
            had[id] = std::max(had[id], n);
    }
    for (const auto& [id, size] : after.each)
        if (!has(uncounted, id) && ++now[id] > std::max<size_t>(had[id], id == changed || has(made, id)))
            lost += " " + id + " of " + std::to_string(size) + " bytes new;";
    return lost;
}

// The date frames a tag holding, or set to, the timestamp `date` ("yyyy-MM-ddTHH:mm", cut after
// any part, as ID3v2.4's TDRC holds it; "" for none) is written with as ID3v2.`version`, under
// the IDs of mutagen's walk of the tag (Reading::each): 2.4 holds the timestamp in TDRC; 2.3
// and 2.2 have no TDRC of their own, and hold the year in TYER (TYE), the day and month in
// TDAT (TDA) and the hour and minute in TIME (TIM), each where the timestamp has that part. A
// year set is kept in both TYER and TDRC, which 2.2 has not.
inline std::vector<std::string> DateFramesMade(int version, const std::string& date, bool set)
{
    const auto digits = [&](std::initializer_list<size_t> at) {
        return std::all_of(at.begin(), at.end(),
                           [&](size_t i) { return i < date.size() && isdigit(uint8_t(date[i])); });
    };
    const auto at = [&](size_t i, char c) { return i < date.size() && date[i] == c; };
    const bool year = digits({0, 1, 2, 3});
    const bool day = year && at(4, '-') && digits({5, 6}) && at(7, '-') && digits({8, 9});
    // mutagen shows the time after a space.
    const bool time = day && (at(10, 'T') || at(10, ' ')) && digits({11, 12}) && at(13, ':') && digits({14, 15});
    std::vector<std::string> made;
    if (year && (version == 4 || (set && version == 3)))
        made.push_back("TDRC");
    if (year && (version < 4 || set))
        made.push_back("TYER");
    if (day && version < 4)
        made.push_back("TDAT");
    if (time && version < 4)
        made.push_back("TIME");
    return made;
}

// True when `file` ends in `audio` byte for byte, and what stands in front of it is an ID3v2 tag
// (its header, the bytes of the size it declares and, for ID3v2.4, a footer where the header's
// flag says one follows and "3DI" begins at the declared end, as the standard lays it out) and
// then nothing but zero bytes.
inline bool AudioBehindTag(const std::vector<uint8_t>& file, const std::vector<uint8_t>& audio)
{
    if (file.size() < 10 + audio.size() || memcmp(file.data(), "ID3", 3) != 0)
        return false;
    const size_t start = file.size() - audio.size();
    size_t end = 10 + (size_t(file[6]) << 21 | size_t(file[7]) << 14 | size_t(file[8]) << 7 | file[9]);
    if (file[3] == 4 && (file[5] & 0x10) && end + 10 <= file.size() && memcmp(file.data() + end, "3DI", 3) == 0)
        end += 10;
    return end <= start && std::equal(audio.begin(), audio.end(), file.begin() + long(start)) &&
           std::all_of(file.begin() + long(end), file.begin() + long(start), [](uint8_t b) { return b == 0; });
}

// One file's update: the peers' readings before and after it, and what became of the file.
struct Update {
    Reading mutagenBefore, taglibBefore, mutagenAfter, taglibAfter;
    bool written = false;   // the writer says it wrote the file
    bool unchanged = false; // the file is byte for byte as it was
    bool audioKept = false; // the audio follows the new tag byte for byte (AudioBehindTag)
};

// What is wrong with an update that set the frame `changed` to `value` (its value as the
// readings hold it; `taglibValue` where TagLib's reading holds it otherwise), "" when nothing.
// A refused update leaves the file as it was; it is wrong where both peers read the file alike,
// unless an MPEG sync stands behind the last frame mutagen reads or that frame runs past the
// declared end. A written one keeps the audio and both peers read the new value. Where both
// peers read the file alike before (and mutagen's last frame does not run past the declared end,
// which both read cut), each reads every other frame byte for byte as before (no frame shorter,
// longer or otherwise); where they read it otherwise, each reads every frame it read before at
// least as long, its value (or, for a frame of kTextThenData, its body) beginning with the bytes
// read before (so that a frame one peer read longer than the other stays as long as the longer
// reading). Each peer is held to its own frames, so that what one of them never shows (an empty
// text, say) is not asked of it. Counted frame by frame, no ID holds more frames than either
// peer read before (an old frame taken from the padding, a frame written twice, a stale copy
// of one), but one of the ID set and one of each date frame the version written holds the
// timestamp held or set in (DateFramesMade). `asV22`: the update wrote ID3v2.2, which has no
// ID for some frames (mutagen's table says which): those are named as dropped in `*dropped`,
// not asked for.
inline std::string JudgeUpdate(const Update& u, const std::string& changed, const std::string& value,
                               const char* taglibValue = nullptr, bool asV22 = false, std::string* dropped = nullptr)
{
    const bool alike = u.mutagenBefore.text == u.taglibBefore.text && u.mutagenBefore.text != "error";
    const bool mayRefuse = u.mutagenBefore.syncInPadding || u.mutagenBefore.pastDeclaredEnd;
    // A last frame that runs past the declared end is read cut by both: the tag is not read whole.
    const bool exactly = alike && !u.mutagenBefore.pastDeclaredEnd;
    const std::vector<std::string> without = asV22 ? u.mutagenBefore.without22 : std::vector<std::string>{};
    // The date frames the update may make, by the version written and the timestamp the tag held
    // (TDRC as either peer reads it: both read TYER, TDAT and TIME into it) or was set to.
    // TagLib names the year frame of an ID3v2.3 or 2.2 tag TDRC, as it does TDRC, and gives the
    // date and time frames of 2.2 their 2.2 IDs: there its date frames are not counted by ID;
    // mutagen's walk counts them.
    static const std::vector<std::string> kDates = {"TDRC", "TYER", "TDAT", "TIME", "TDA", "TIM"};
    const bool dateSet = std::find(kDates.begin(), kDates.end(), changed) != kDates.end();
    std::string date = dateSet ? value : "";
    for (const Reading* r : {&u.mutagenBefore, &u.taglibBefore})
        for (const auto& [id, held] : r->frames)
            if (id == "TDRC" && !dateSet && held.size() > date.size())
                date = held;
    date = date.substr(date.rfind('\x1e', 0) == 0); // the first text, without its separator
    date = date.substr(0, date.find('\x1e'));
    const auto versionOf = [](const Reading& r) { return r.text.compare(0, 2, "2.") == 0 ? r.text[2] - '0' : 0; };
    if (dropped) {
        dropped->clear();
        for (const std::string& id : without)
            *dropped += (dropped->empty() ? "" : " ") + id;
    }
    std::string wrong;
    if (!u.written) {
        if (!u.unchanged)
            wrong = "a refused update changed the file";
        else if (alike && !mayRefuse)
            wrong = "refused, though mutagen and TagLib read it alike";
    } else {
        if (!u.audioKept)
            wrong += "; the audio does not follow the new tag byte for byte";
        const struct {
            const char* who;
            const Reading &before, &after, &other;
            std::string value;
            bool isTagLib;
        } peers[] = {
            {"mutagen", u.mutagenBefore, u.mutagenAfter, u.taglibBefore, value, false},
            {"TagLib", u.taglibBefore, u.taglibAfter, u.mutagenBefore, taglibValue ? taglibValue : value, true}};
        for (const auto& peer : peers) {
            if (peer.after.text.find(Entry(changed, peer.value)) == std::string::npos)
                wrong += std::string("; ") + peer.who + " does not read the new " + changed;
            const int version = versionOf(peer.after);
            std::vector<std::string> made = DateFramesMade(version, date, dateSet), uncounted;
            if (peer.isTagLib && version < 4)
                uncounted = kDates;
            // Written as 2.2, which has no TIPL, the involved people go into IPL (IPLS in
            // mutagen's walk, TIPL in TagLib's reading).
            if (version == 2 && std::any_of(peer.before.frames.begin(), peer.before.frames.end(),
                                            [](const auto& f) { return f.first == "TIPL"; }))
                made.push_back("IPLS");
            const std::string lost =
                Altered(peer.before, peer.after, changed, exactly, without, &peer.other, made, uncounted);
            if (!lost.empty())
                wrong += std::string("; ") + peer.who + " reads" + lost;
        }
        if (!wrong.empty())
            wrong = wrong.substr(2);
    }
    if (wrong.empty())
        return wrong;
    return wrong + "\n mutagen before: " + u.mutagenBefore.text + "\n TagLib before:  " + u.taglibBefore.text +
           (u.written ? "\n mutagen after:  " + u.mutagenAfter.text + "\n TagLib after:   " + u.taglibAfter.text : "");
}

} // namespace korvane::test::peers
