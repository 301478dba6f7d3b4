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

bool IsCapitalOrDigit(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Every byte zero: the first one zero and each one equal to the one before it, which memcmp
// compares many bytes at a time (the padding of every tag is scanned by every walk).
bool AllZero(const uint8_t* d, uint64_t from, uint64_t to)
{
    if (from >= to)
        return true;
    return d[from] == 0 && std::memcmp(d + from, d + from + 1, size_t(to - from - 1)) == 0;
}

// The first MPEG sync (a byte 0xFF followed by one of 0xE0 or more) in d[from, to); `after`
// is the byte that follows d[to - 1] (-1 when there is none). kNone when there is none.
uint64_t FirstSync(const uint8_t* d, uint64_t from, uint64_t to, int after)
{
    for (uint64_t i = from; i < to; ++i) {
        const void* ff = std::memchr(d + i, 0xFF, size_t(to - i));
        if (!ff)
            return kNone;
        i = uint64_t(static_cast<const uint8_t*>(ff) - d);
        const int next = i + 1 < to ? d[i + 1] : after;
        if (next >= 0xE0)
            return i;
    }
    return kNone;
}

uint8_t RuleBit(SizeRule rule)
{
    return uint8_t(1 << uint8_t(rule));
}

uint64_t HeaderSize(const Body& b)
{
    return b.major >= 3 ? 10 : 6;
}

IDForm FormAt(const Body& b, const uint8_t* h)
{
    return FrameIDForm(h, b.major >= 3);
}

uint64_t FrameSize(const Body& b, const uint8_t* h, SizeRule rule)
{
    if (b.major < 3)
        return uint32_t(h[3]) << 16 | uint32_t(h[4]) << 8 | h[5];
    if (b.major == 3 || rule == SizeRule::Plain)
        return ReadBE32(h + 4);
    return rule == SizeRule::PerFrame ? DecodeSizeField(h + 4) : DecodeSyncSafe(h + 4);
}

// Whether a frame ID of four capitals or digits stands at `at` inside the bound.
bool LandsOnFrameID(const Body& b, uint64_t at)
{
    return at <= b.bound && b.bound - at >= 4 && FrameIDForm(b.d + at, true) == IDForm::Standard;
}

// Whether a frame ID, the padding (a zero byte) or the bound stands at `at`.
bool LandsOnFrameOrPadding(const Body& b, uint64_t at)
{
    return at == b.bound || (at < b.bound && b.d[at] == 0) || LandsOnFrameID(b, at);
}

// Whether what may be a frame header begins anywhere in d[from, bound): an ID as the walks
// take one, and a size of at least 1 under some reading whose frame ends by the bound.
bool HoldsFrameHeader(const Body& b, uint64_t from)
{
    const uint64_t hs = HeaderSize(b);
    for (uint64_t at = from; at + hs <= b.bound; ++at) {
        const uint8_t* h = b.d + at;
        if (FormAt(b, h) == IDForm::None)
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

// The frames a reader takes by a reading: those it read whole and, where a frame of the table's
// IDs runs past the bound (the walk's overrun), that frame up to the bound.
std::vector<Span> TakenFrames(const Body& b, const Reading& r)
{
    std::vector<Span> taken = r.frames;
    if (r.overrunEnd)
        taken.push_back({r.stop, uint32_t(std::min<uint64_t>(r.overrunEnd, b.bound) - r.stop - HeaderSize(b)),
                         std::min<uint64_t>(r.overrunEnd, b.bound)});
    return taken;
}

// Whether `r` keeps the frame `f` of another reading: a frame of `r` begins where `f` begins and
// ends no earlier.
bool Keeps(const Reading& r, const Span& f)
{
    auto it = std::lower_bound(r.frames.begin(), r.frames.end(), f.start,
                               [](const Span& s, uint64_t at) { return s.start < at; });
    return it != r.frames.end() && it->start == f.start && it->end >= f.end;
}

// The end of the first of the frames `taken` of the reading `self` that takes into its data the
// header of a frame with a well-formed ID that another reading read whole (`others`, by
// reading), kNone where none does: a reader takes the frames it passes before it stops.
uint64_t FirstSwallowing(const Body& b, size_t self, const std::vector<Span>& taken,
                         const std::vector<std::vector<Span>>& others)
{
    uint64_t first = kNone;
    for (size_t k = 0; k < others.size(); ++k) {
        if (k == self)
            continue;
        for (const Span& f : others[k]) {
            if (FormAt(b, b.d + f.start) < IDForm::ShortForm)
                continue;
            auto it = std::upper_bound(taken.begin(), taken.end(), f.start,
                                       [](uint64_t at, const Span& s) { return at < s.end; });
            if (it != taken.end() && it->start + HeaderSize(b) <= f.start)
                first = std::min(first, it->end);
        }
    }
    return first;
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

// How readers that count frames walk a body with one size rule: from the start, a header of
// zero bytes ends the walk, any other header's frame is stepped over, counted where its ID is one
// of the frame table's (of capitals and digits). The count, and how far past the bound the walk
// ran (at most 0 where zero bytes ended it).
struct Count {
    uint64_t frames = 0;
    int64_t past = 0;
};

// Whether such readers count the frame whose header is at `h`: its ID is one of the table's
// (this program's table standing in for theirs). Only the count that decides whether they take
// the sync-safe sizes asks it; which reading's frames Choose keeps is counted by well-formed IDs
// (see the counted reading there).
bool Counted(const Body& b, const uint8_t* h)
{
    return FormAt(b, h) == IDForm::Standard && IsKnownFrameID(h, b.major >= 3);
}

Count CountFrames(const Body& b, SizeRule rule)
{
    Count c;
    const uint64_t hs = HeaderSize(b), length = b.bound - b.start;
    uint64_t o = 0;
    while (o + hs < length) {
        const uint8_t* h = b.d + b.start + o;
        if (AllZero(h, 0, hs)) {
            c.past = -int64_t((length - o) % hs);
            return c;
        }
        o += hs + FrameSize(b, h, rule);
        if (Counted(b, h))
            ++c.frames;
    }
    c.past = int64_t(o - length);
    return c;
}

// Whether other readers take the sync-safe reading `s` of a body: walked as readers that count
// frames walk it (CountFrames), it counts its own frames of the table's IDs and no more (none
// behind a byte where its walk stopped). For ID3v2.4, also: no frame size of it says plain (a
// byte with its top bit set); no frame of it over 127 bytes whose end lands on no frame ID has its
// plain size land on one (readers that look where a size lands take the plain one there); and
// the plain walk counts no more frames, nor as many with the sync-safe walk running past the
// bound and the plain one not (readers that choose the sizes by counting take the plain ones
// then).
bool OthersReadSyncSafe(const Body& b, const Reading& s)
{
    const auto known =
        std::count_if(s.frames.begin(), s.frames.end(), [&](const Span& f) { return Counted(b, b.d + f.start); });
    const Count syncSafe = CountFrames(b, SizeRule::SyncSafe);
    if (syncSafe.frames != uint64_t(known))
        return false;
    if (b.major != 4)
        return true;
    for (const Span& f : s.frames) {
        if (WrittenPlain(b, f))
            return false;
        if (f.size > 127 && !LandsOnFrameID(b, f.end) &&
            LandsOnFrameID(b, f.start + HeaderSize(b) + FrameSize(b, b.d + f.start, SizeRule::Plain)))
            return false;
    }
    const Count plain = CountFrames(b, SizeRule::Plain);
    return plain.frames <= syncSafe.frames &&
           !(plain.frames == syncSafe.frames && syncSafe.past >= 1 && plain.past <= 1);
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

IDForm FrameIDForm(const uint8_t* id, bool wide)
{
    const int n = wide ? 4 : 3;
    if (wide && IsCapitalOrDigit(id[0]) && IsCapitalOrDigit(id[1]) && IsCapitalOrDigit(id[2]) && id[3] == 0)
        return IDForm::ShortForm;
    if (id[0] == ' ')
        return IDForm::None;
    bool standard = true;
    for (int i = 0; i < n; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7E)
            return IDForm::None;
        standard = standard && IsCapitalOrDigit(id[i]);
    }
    return standard ? IDForm::Standard : IDForm::Printable;
}

Reading Walk(const Body& b, SizeRule rule)
{
    Reading r;
    r.rule = rule;
    r.rules = RuleBit(rule);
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
        if (b.bound - o < hs || FormAt(b, h) == IDForm::None) {
            r.rest = LeftoverFrom(b, o);
            return r;
        }
        uint64_t size = FrameSize(b, h, rule == SizeRule::Landing ? SizeRule::PerFrame : rule);
        if (rule == SizeRule::Landing && size > 127 && !LandsOnFrameID(b, o + hs + size)) {
            const uint64_t plain = FrameSize(b, h, SizeRule::Plain);
            if (LandsOnFrameOrPadding(b, o + hs + plain))
                size = plain;
        }
        if (size > b.bound - o - hs) {
            // A frame of a known ID that runs past the bound is a damaged tag (or one whose
            // declared size is too small); other bytes that would make a frame past the tag are
            // a leftover, no frame.
            if (IsKnownFrameID(h, b.major >= 3)) {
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
    for (SizeRule rule : {SizeRule::PerFrame, SizeRule::Landing, SizeRule::Plain}) {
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
    // The sync-safe reading first: where other readers take it and no frame of it runs past the
    // bound (a declared size too small), it is the tag, whole unless an MPEG sync stands behind
    // its frames; what follows them is never taken into a frame.
    if (!readings[0].overrunEnd && OthersReadSyncSafe(b, readings[0])) {
        choice.index = 0;
        choice.whole = FirstSync(b.d, readings[0].stop, b.bound, b.after) == kNone;
        return choice;
    }
    const size_t n = readings.size();
    std::vector<std::vector<Span>> taken, read;
    for (const Reading& r : readings) {
        taken.push_back(TakenFrames(b, r));
        read.push_back(r.frames);
    }
    // In step: up to the end of the first frame whose size says plain but which the reading
    // took with another size. Evidence: the frames it read whole that begin in step and in front
    // of the end of its first frame that takes another reading's frame header into its data.
    // Refuted: it takes into a frame's data the header of another reading's evidence.
    std::vector<uint64_t> inStep(n, kNone);
    std::vector<std::vector<Span>> evidence(n);
    for (size_t k = 0; k < n; ++k) {
        if (!(readings[k].rules & RuleBit(SizeRule::PerFrame)))
            for (const Span& f : taken[k])
                if (WrittenPlain(b, f) && f.size != FrameSize(b, b.d + f.start, SizeRule::PerFrame)) {
                    inStep[k] = f.end;
                    break;
                }
        const uint64_t end = std::min(inStep[k], FirstSwallowing(b, k, taken[k], read));
        for (const Span& f : read[k])
            if (f.start < end)
                evidence[k].push_back(f);
    }
    std::vector<bool> refuted(n);
    for (size_t k = 0; k < n; ++k)
        refuted[k] = FirstSwallowing(b, k, taken[k], evidence) != kNone;
    // The counted reading: of the sync-safe and the plain one, the one taking more frames with
    // well-formed IDs in step (the sync-safe one where they take as many). It is not counted by
    // Counted, on purpose. Counted models the count itself, where it must match how readers that
    // count frames walk a body (CountFrames, and the sync-safe reading's frames held against it
    // in OthersReadSyncSafe), this program's frame table standing in for theirs. Here the count
    // only says which reading's frames such a reader shows, so that they are kept: it counts the
    // frames the walks take, of any well-formed ID, so that a frame of an ID this program's table
    // lacks and another reader's table holds weighs as a frame, and what is kept does not hang on
    // this program's table.
    size_t counted = 0, most = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!(readings[k].rules & (RuleBit(SizeRule::SyncSafe) | RuleBit(SizeRule::Plain))))
            continue;
        const size_t count = size_t(std::count_if(taken[k].begin(), taken[k].end(), [&](const Span& f) {
            return f.start < inStep[k] && FormAt(b, b.d + f.start) >= IDForm::ShortForm;
        }));
        if (count > most || (k == 0 && count == most)) {
            counted = k;
            most = count;
        }
    }
    auto keepsAll = [&](size_t r) {
        const Reading& kept = readings[r];
        for (size_t k = 0; k < n; ++k) {
            if (k == r)
                continue;
            for (const Span& f : taken[k]) {
                const bool asFrame = FormAt(b, b.d + f.start) >= IDForm::ShortForm &&
                                     ((readings[k].whole() && !refuted[k]) || (k == counted && f.start < inStep[k]));
                if (asFrame ? !Keeps(kept, f) : !KeepsNonZero(b.d, kept.frames, f.start, std::min(f.end, kept.stop)))
                    return false;
            }
        }
        return true;
    };
    for (size_t r = 0; r < n; ++r)
        if (readings[r].whole() && !refuted[r] && keepsAll(r)) {
            choice.index = int(r);
            choice.whole = true;
            return choice;
        }
    // Ambiguous where a reading is whole (its frames are shown), else damaged: the frames shown
    // are those of the frame-by-frame reading, which takes a size plain only where its own bytes
    // say so.
    for (size_t r = 0; r < n && choice.index < 0; ++r)
        if (readings[r].whole())
            choice.index = int(r);
    choice.whole = choice.ambiguous = choice.index >= 0;
    if (!choice.whole) {
        choice.index = 0;
        for (size_t r = 0; r < n; ++r)
            if (readings[r].rules & RuleBit(SizeRule::PerFrame))
                choice.index = int(r);
    }
    return choice;
}

} // namespace korvane::mp3::layout
