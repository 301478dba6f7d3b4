// The layout of an ID3v2 tag's body: the bound, the walks, what follows their frames, and
// the choice between the readings of ID3v2.4 frame sizes.
#include "tags/mp3/ID3v2Layout.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "tags/mp3/ID3v2.h"
#include "tags/mp3/MPEGHeader.h"

namespace korvane::mp3::layout
{

namespace
{

uint32_t ReadBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool IsFrameIDChar(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool AllZero(const uint8_t* d, uint64_t from, uint64_t to)
{
    for (uint64_t i = from; i < to; ++i)
        if (d[i])
            return false;
    return true;
}

// The first MPEG sync (a byte 0xFF followed by one of 0xE0 or more) in d[from, to); `after`
// is the byte that follows d[to - 1] (-1 when there is none). kNone when there is none.
uint64_t FirstSync(const uint8_t* d, uint64_t from, uint64_t to, int after)
{
    for (uint64_t i = from; i < to; ++i) {
        if (d[i] != 0xFF)
            continue;
        const int next = i + 1 < to ? d[i + 1] : after;
        if (next >= 0xE0)
            return i;
    }
    return kNone;
}

uint64_t HeaderSize(const Body& b)
{
    return b.major >= 3 ? 10 : 6;
}

// Whether a frame ID as the walks take one begins at `h`.
bool IsFrameID(const Body& b, const uint8_t* h)
{
    return b.major >= 3 ? IsWellFormedID4(h) || IsPrintableID(h, 4) : IsPrintableID(h, 3);
}

bool IsWellFormedID(const Body& b, const uint8_t* h)
{
    return b.major >= 3 ? IsWellFormedID4(h) : IsFrameIDChar(h[0]) && IsFrameIDChar(h[1]) && IsFrameIDChar(h[2]);
}

uint64_t FrameSize(const Body& b, const uint8_t* h, SizeRule rule)
{
    if (b.major < 3)
        return uint32_t(h[3]) << 16 | uint32_t(h[4]) << 8 | h[5];
    if (b.major == 3 || rule == SizeRule::Plain)
        return ReadBE32(h + 4);
    return rule == SizeRule::PerFrame ? DecodeSizeField(h + 4) : DecodeSyncSafe(h + 4);
}

// Whether what may be a frame header begins anywhere in d[from, bound): an ID as the walks
// take one, and a size of at least 1 under some reading whose frame ends by the bound.
bool HoldsFrameHeader(const Body& b, uint64_t from)
{
    const uint64_t hs = HeaderSize(b);
    for (uint64_t at = from; at + hs <= b.bound; ++at) {
        const uint8_t* h = b.d + at;
        if (!IsFrameID(b, h))
            continue;
        const uint64_t room = b.bound - at - hs;
        for (SizeRule rule : {SizeRule::SyncSafe, SizeRule::Plain}) {
            const uint64_t size = FrameSize(b, h, rule);
            if (size >= 1 && size <= room)
                return true;
        }
    }
    return false;
}

// What follows a walk's frames from a zero byte at `from`: padding (zeros, or zeros and the
// 0xFF `after` says ends them), bytes without an MPEG sync, or a sync. Stale frames and
// leftovers behind the first zero are padding to every reader.
Rest PaddingFrom(const Body& b, uint64_t from)
{
    const bool lastIsPadding = b.after == kPaddingEndsInFFBeforeAudio && from < b.bound && b.d[b.bound - 1] == 0xFF;
    if (AllZero(b.d, from, lastIsPadding ? b.bound - 1 : b.bound))
        return Rest::Clean;
    return FirstSync(b.d, from, b.bound, b.after) == kNone ? Rest::Junk : Rest::Damaged;
}

// What follows a walk's frames from a byte at `from` that begins no frame: junk only where it
// holds neither an MPEG sync nor a frame header (a leftover text followed by zeros).
Rest LeftoverFrom(const Body& b, uint64_t from)
{
    if (FirstSync(b.d, from, b.bound, b.after) != kNone || HoldsFrameHeader(b, from))
        return Rest::Damaged;
    return Rest::Junk;
}

// Whether a frame's ID3v2.4 size has a byte with its top bit set: it was written as a plain
// number, whatever reading took it.
bool WrittenPlain(const Body& b, const Span& f)
{
    return b.major == 4 && ((b.d[f.start + 4] | b.d[f.start + 5] | b.d[f.start + 6] | b.d[f.start + 7]) & 0x80);
}

// Whether every non-zero byte of d[from, to) lies in a frame of `cover` (sorted by start).
bool KeepsNonZero(const uint8_t* d, const std::vector<Span>& cover, uint64_t from, uint64_t to)
{
    auto it = std::upper_bound(cover.begin(), cover.end(), from, [](uint64_t at, const Span& s) { return at < s.end; });
    uint64_t at = from;
    for (; it != cover.end() && at < to && it->start < to; ++it) {
        if (it->start > at && !AllZero(d, at, it->start))
            return false;
        at = std::max(at, it->end);
    }
    return at >= to || AllZero(d, at, to);
}

// Whether `r` keeps every non-zero byte that another whole reading holds in its frames. What `r`
// takes for padding (behind the zero byte where it stopped) may hold stale bytes: a frame of
// another reading that runs on into it and ends in ten zeros (a frame of `r` read with another
// size, running into the padding) is taken only up to there, and a frame of a refuted reading
// (one that takes a frame header of another reading into its data) that lies wholly in it is a
// stale frame.
bool KeepsAll(const Body& b, const Reading& r, const std::vector<const Reading*>& whole,
              const std::vector<bool>& refuted)
{
    const uint64_t padding = r.stop < b.bound && b.d[r.stop] == 0 ? r.stop : b.bound;
    for (size_t k = 0; k < whole.size(); ++k) {
        if (whole[k] == &r)
            continue;
        for (const Span& f : whole[k]->frames) {
            if (refuted[k] && f.start >= padding)
                continue;
            const bool runsOn =
                f.start < padding && padding + 10 <= f.end && !WrittenPlain(b, f) && AllZero(b.d, f.end - 10, f.end);
            if (!KeepsNonZero(b.d, r.frames, f.start, runsOn ? padding : f.end))
                return false;
        }
    }
    return true;
}

// Whether a frame header at `at` is read by the sync-safe and by the frame-by-frame reading: the
// frame that a reader of either kind takes.
bool Agreed(const std::vector<Reading>& readings, uint64_t at)
{
    uint8_t rules = 0;
    for (const Reading& q : readings)
        if (std::binary_search(q.frames.begin(), q.frames.end(), Span{at, 0, 0},
                               [](const Span& x, const Span& y) { return x.start < y.start; }))
            rules |= q.rules;
    const uint8_t both = 1 << uint8_t(SizeRule::SyncSafe) | 1 << uint8_t(SizeRule::PerFrame);
    return (rules & both) == both;
}

// Whether `r` takes into a frame's bytes the header of a frame with a well-formed ID that `q`
// holds, whole or not (a reader takes the frames it passes before it stops); with `agreed`, only
// a frame both the sync-safe and the frame-by-frame reading take.
bool SwallowsFrameOf(const Body& b, const Reading& r, const Reading& q, const std::vector<Reading>& readings,
                     bool agreed)
{
    for (const Span& f : q.frames) {
        if (!IsWellFormedID(b, b.d + f.start))
            continue;
        auto it = std::upper_bound(r.frames.begin(), r.frames.end(), f.start,
                                   [](uint64_t at, const Span& s) { return at < s.end; });
        if (it != r.frames.end() && it->start < f.start && (!agreed || Agreed(readings, f.start)))
            return true;
    }
    return false;
}

bool Swallows(const Body& b, const Reading& r, const std::vector<Reading>& readings, bool agreed)
{
    for (const Reading& q : readings)
        if (&q != &r && SwallowsFrameOf(b, r, q, readings, agreed))
            return true;
    return false;
}

// Whether the audio provably begins at `pos` (AudioProvenAt). `broken` holds the frame starts
// of streams already found to break off before the proof: a stream through one of them breaks
// off the same way, so a search over a body of short frames follows each place once.
//
// Headers that lie inside `held` (bytes of the source already in memory, from `heldAt` on) are
// taken from there.
bool ProvenChain(const TagSource& source, uint64_t pos, uint64_t reach, std::unordered_set<uint64_t>* broken,
                 const uint8_t* held = nullptr, uint64_t heldSize = 0, uint64_t heldAt = 0)
{
    uint32_t first = 0;
    uint32_t frames = 0;
    bool reached = false;
    std::vector<uint64_t> chain;
    auto breaks = [&]() {
        if (broken)
            broken->insert(chain.begin(), chain.end());
        return false;
    };
    for (uint64_t at = pos;; ++frames) {
        if (broken && broken->count(at))
            return breaks();
        uint8_t h[4];
        if (held && at >= heldAt && at - heldAt + 4 <= heldSize)
            memcpy(h, held + (at - heldAt), 4);
        else if (!source.read(at, h, 4))
            return breaks();
        const uint32_t length = MPEGFrameLength(h);
        const uint32_t word = ReadBE32(h);
        if (!length || (frames && (word & 0xFFFE0C00) != (first & 0xFFFE0C00)))
            return breaks();
        if (broken)
            chain.push_back(at);
        first = frames ? first : word;
        reached = reached || at >= reach;
        if (frames >= 2 && reached)
            return true;
        at += length;
    }
}

// Whether `r`, read with other sizes than sync-safe, holds in a frame an MPEG sync where the
// sync-safe reading's frames end: at the byte where it stops, or behind the zero byte where its
// padding begins. Whether that is the audio cannot be told, unless a frame with a well-formed ID
// follows in `r` (the audio is followed by no frame), or the frame's size has a byte with its
// top bit set (it was written plain, and the sync-safe reading's stop lies in its data).
bool HoldsSyncWhereAnotherEnds(const Body& b, const Reading& r, const std::vector<Reading>& others)
{
    size_t last = 0; // frames before the last one with a well-formed ID are followed by it
    for (size_t i = 0; i < r.frames.size(); ++i)
        if (IsWellFormedID(b, b.d + r.frames[i].start))
            last = i;
    for (const Reading& q : others) {
        if (&q == &r || q.rule != SizeRule::SyncSafe || q.stop >= b.bound || (b.d[q.stop] != 0 && b.d[q.stop] != 0xFF))
            continue;
        const uint64_t to = b.d[q.stop] ? q.stop + 1 : b.bound;
        for (size_t i = last; i < r.frames.size(); ++i) {
            const Span& f = r.frames[i];
            const uint64_t from = std::max(f.start, q.stop), end = std::min(f.end, to);
            if (from >= end || (f.start < q.stop && WrittenPlain(b, f)))
                continue;
            if (FirstSync(b.d, from, end, end < b.bound ? b.d[end] : b.after) != kNone)
                return true;
        }
    }
    return false;
}

bool SameWalk(const Reading& a, const Reading& b)
{
    return a.frames == b.frames && a.stop == b.stop && a.rest == b.rest;
}

} // namespace

bool TagSource::read(uint64_t offset, void* out, size_t count) const
{
    if (offset > size_ || count > size_ - offset)
        return false;
    if (file_)
        return file_->readAt(int64_t(offset), out, count);
    memcpy(out, block_ + offset, count);
    return true;
}

int TagSource::byteAt(uint64_t offset) const
{
    uint8_t b = 0;
    return read(offset, &b, 1) ? b : -1;
}

bool AudioProvenAt(const TagSource& source, uint64_t pos, uint64_t reach)
{
    return ProvenChain(source, pos, reach, nullptr);
}

uint64_t FirstAudioIn(const TagSource& source, const uint8_t* d, uint64_t size, uint64_t offset, uint64_t from,
                      uint64_t reach)
{
    std::unordered_set<uint64_t> broken;
    for (uint64_t i = from; i < size; ++i) {
        const auto* p = static_cast<const uint8_t*>(memchr(d + i, 0xFF, size_t(size - i)));
        if (!p)
            break;
        i = uint64_t(p - d);
        const int next = i + 1 < size ? d[i + 1] : source.byteAt(offset + size);
        if (next >= 0xE0 && ProvenChain(source, offset + i, reach, &broken, d, size, offset))
            return offset + i;
    }
    return kNone;
}

uint64_t ProvenAudioIn(const TagSource& source, uint64_t from, uint64_t to)
{
    to = std::min(to, source.size());
    uint8_t chunk[4096];
    for (uint64_t at = from; at < to; at += sizeof chunk) {
        const size_t n = size_t(std::min<uint64_t>(sizeof chunk, to - at));
        if (!source.read(at, chunk, n))
            return kNone;
        if (const uint64_t audio = FirstAudioIn(source, chunk, n, at, 0, 0); audio != kNone)
            return audio;
    }
    return kNone;
}

uint64_t AudioBehindZeros(const TagSource& source, uint64_t from)
{
    uint8_t chunk[512];
    for (uint64_t at = from; at < from + 65536;) {
        const size_t n = size_t(std::min<uint64_t>(sizeof chunk, source.size() > at ? source.size() - at : 0));
        if (!n || !source.read(at, chunk, n))
            return kNone;
        size_t zeros = 0;
        while (zeros < n && chunk[zeros] == 0)
            ++zeros;
        at += zeros;
        if (zeros < n)
            return AudioProvenAt(source, at, at) ? at : kNone;
    }
    return kNone;
}

uint64_t AudioBehindOverrun(const TagSource& source, const std::vector<Reading>& readings, uint64_t bodyAt,
                            uint64_t declaredEnd)
{
    for (const Reading& r : readings) {
        if (!r.overrunEnd)
            continue;
        const uint64_t frameEnd = bodyAt + r.overrunEnd;
        if (frameEnd > source.size() || ProvenAudioIn(source, declaredEnd, frameEnd) != kNone)
            continue;
        if (const uint64_t audio = AudioBehindZeros(source, frameEnd); audio != kNone)
            return audio;
    }
    return kNone;
}

bool IsWellFormedID4(const uint8_t* c)
{
    return IsFrameIDChar(c[0]) && IsFrameIDChar(c[1]) && IsFrameIDChar(c[2]) && (IsFrameIDChar(c[3]) || c[3] == 0);
}

bool IsPrintableID(const uint8_t* c, int n)
{
    for (int i = 0; i < n; ++i)
        if (c[i] < 0x20 || c[i] > 0x7E)
            return false;
    return c[0] != ' ';
}

Reading Walk(const Body& b, SizeRule rule)
{
    Reading r;
    r.rule = rule;
    r.rules = uint8_t(1 << uint8_t(rule));
    const uint64_t hs = HeaderSize(b);
    uint64_t o = b.start;
    for (;;) {
        r.stop = o;
        if (o >= b.bound) {
            r.rest = Rest::Clean;
            return r;
        }
        if (b.d[o] == 0) {
            r.rest = PaddingFrom(b, o);
            return r;
        }
        const uint8_t* h = b.d + o;
        if (b.bound - o < hs || !IsFrameID(b, h)) {
            r.rest = LeftoverFrom(b, o);
            return r;
        }
        const uint64_t size = FrameSize(b, h, rule);
        if (size > b.bound - o - hs) {
            // A frame with a well-formed ID that runs past the bound is a damaged tag (or one
            // whose declared size is too small); printable bytes that would make a frame past
            // the tag are a leftover, no frame.
            if (IsWellFormedID(b, h)) {
                r.overrunEnd = o + hs + size;
                r.rest = Rest::Damaged;
            } else {
                r.rest = LeftoverFrom(b, o);
            }
            return r;
        }
        r.frames.push_back({o, uint32_t(size), o + hs + size});
        o += hs + size;
    }
}

std::vector<Reading> Readings(const Body& b)
{
    std::vector<Reading> readings;
    readings.push_back(Walk(b, SizeRule::SyncSafe));
    if (b.major != 4)
        return readings;
    for (SizeRule rule : {SizeRule::PerFrame, SizeRule::Plain}) {
        Reading r = Walk(b, rule);
        auto same = std::find_if(readings.begin(), readings.end(), [&](const Reading& q) { return SameWalk(q, r); });
        if (same != readings.end())
            same->rules |= r.rules;
        else
            readings.push_back(std::move(r));
    }
    return readings;
}

Choice Choose(const Body& b, const std::vector<Reading>& readings)
{
    Choice choice;
    std::vector<const Reading*> whole;
    for (const Reading& r : readings)
        if (r.whole())
            whole.push_back(&r);
    if (whole.empty()) {
        // Damaged: the frames shown are those of the frame-by-frame reading, which takes a
        // size plain only where its own bytes say so.
        choice.index = 0;
        for (size_t i = 0; i < readings.size(); ++i)
            if (readings[i].rule == SizeRule::PerFrame)
                choice.index = int(i);
        return choice;
    }
    choice.whole = true;
    // A reading that takes a frame header of another into its data is refuted; where the frame
    // it takes in is one that a reader of either kind reads, the other reading stands against it
    // no more: it wins where it keeps every byte (a title read plain over the frames behind it).
    // Otherwise a reading whose frame another takes in, whole, stands against that one too (each
    // reads a frame the other takes for data), and the tag is ambiguous.
    std::vector<bool> refuted, refutedByAgreed;
    for (const Reading* r : whole) {
        refuted.push_back(Swallows(b, *r, readings, false));
        refutedByAgreed.push_back(Swallows(b, *r, readings, true));
    }
    auto contested = [&](const Reading& r) {
        for (size_t k = 0; k < whole.size(); ++k)
            if (whole[k] != &r && !refutedByAgreed[k] && SwallowsFrameOf(b, *whole[k], r, readings, false))
                return true;
        return false;
    };
    for (size_t k = 0; k < whole.size(); ++k) {
        const Reading& r = *whole[k];
        if (!refuted[k] && !contested(r) && KeepsAll(b, r, whole, refuted) &&
            !HoldsSyncWhereAnotherEnds(b, r, readings)) {
            choice.index = int(&r - readings.data());
            return choice;
        }
    }
    choice.index = int(whole.front() - readings.data());
    choice.ambiguous = true;
    return choice;
}

} // namespace korvane::mp3::layout
