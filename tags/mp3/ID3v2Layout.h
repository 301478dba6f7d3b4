// The layout of an ID3v2 tag's body: where its frames lie, where they must end, and which
// reading of their sizes is taken.
//
// An ID3v2.4 tag's frame sizes can be read four ways: sync-safe (seven bits a byte, as the
// standard writes them), as plain 32-bit numbers (as some writers wrote them), frame by frame (a
// size read plain only where one of its own bytes has its top bit set), and by landing (frame by
// frame, and a size over 127 read plain where the other reading lands on no frame ID and this one
// lands on a frame ID, the padding or the bound: a plain size among sync-safe ones whose bytes
// have no top bit). ID3v2.2 and 2.3 have one reading. Each reading is a walk over the frame
// headers up to the bound (the declared end of the tag, or the first audio frame where that
// provably begins inside it); a frame ID is what FrameIDForm says. The walk stops at the bound
// (what follows is clean), at a zero byte (the padding: clean where it holds only zeros, or zeros
// and a last 0xFF right before the audio, else junk unless it holds an MPEG sync), at a byte that
// begins no frame (a leftover: junk unless it holds an MPEG sync, or anywhere up to the bound what
// may be a frame header: an ID the walks take, with a size of at least 1 ending by the bound read
// sync-safe or plain), or at a frame that runs past the bound (damaged where its ID is one of the
// frame table's, else a leftover). A reading is whole where the walk did not end damaged. What a
// reading takes are its frames and, where a frame of the table's IDs runs past the bound, that
// frame up to the bound (readers take it cut).
//
// The rule, once (Choose): the sync-safe reading comes first. Where other readers take it and
// none of its frames runs past the bound, it is the tag: what follows its frames is never taken
// into a frame, whatever it holds, and the tag is whole unless an MPEG sync stands there (then it
// is shown and never rewritten).
//  - Other readers take the sync-safe reading (OthersReadSyncSafe) where, walked as readers that
//    count frames walk a body (from the start, over any header but one of zero bytes,
//    CountFrames), it counts its own frames of the table's IDs and no more; and, for ID3v2.4,
//    no size of its frames has a byte with its top bit set, no frame of it over 127 bytes whose
//    end lands on no frame ID of capitals and digits has its plain size land on one, and the
//    plain walk counts no more frames, nor as many with the sync-safe walk running past the
//    bound and the plain one not.
// Elsewhere the tag is read with the first reading, in the order sync-safe, frame by frame, by
// landing, plain, that is whole, is not refuted and keeps what it must keep of every other
// reading; where none does, the tag is ambiguous (a reading is whole: the first whole one is
// shown) or damaged (the frame-by-frame reading is shown), and never rewritten.
//  - A reading not read frame by frame is in step up to the end of its first frame whose size
//    says plain (a byte with its top bit set) but which it read with another size; its evidence
//    are the frames it read whole that begin in step and in front of the end of its first frame
//    that takes into its data the header of a frame with a well-formed ID another reading read
//    whole (that frame included). It is refuted where a frame it takes holds in its data the
//    header of a frame with a well-formed ID that is another reading's evidence.
//  - The counted reading is the sync-safe or the plain one, whichever takes more frames with
//    well-formed IDs in step (the sync-safe one where they take as many; any well-formed ID, not
//    only the frame table's that OthersReadSyncSafe counts): readers that choose between the two
//    by counting frames take it, whole, refuted or cut.
//  - To keep a frame is to hold one that begins where it begins and ends no earlier. The frames
//    with well-formed IDs another reading takes are kept so where that reading is whole and not
//    refuted, or is the counted reading and the frame begins in step; of every other frame it
//    takes, the non-zero bytes in front of where the keeping reading's walk stopped must lie in
//    the keeping reading's frames (what follows them, padding or junk, may hold stale bytes).
//
// An MPEG sync inside a frame's data is frame data: only audio that provably begins (the bound)
// or a sync behind a reading's frames decides against a reading.
#pragma once

#include <cstdint>
#include <vector>

#include "tags/mp3/MP3Input.h"

namespace korvane::mp3::layout
{

constexpr uint64_t kNone = UINT64_MAX;

// The bytes of the file (or block) a tag was read from, by their offset from its start.
class TagSource
{
  public:
    TagSource(MP3Input* file, uint64_t fileSize, const uint8_t* block, uint64_t blockSize)
        : file_(file), block_(block), size_(file ? fileSize : blockSize)
    {
    }
    uint64_t size() const { return size_; }
    bool read(uint64_t offset, void* out, size_t count) const;
    // The byte at `offset`, -1 past the end or on a failed read.
    int byteAt(uint64_t offset) const;

  private:
    MP3Input* file_;
    const uint8_t* block_;
    uint64_t size_;
};

// Whether the MPEG audio provably begins at `pos`: at least three frames of one stream, each
// beginning where the one before ends, one of them at `reach` or later. A LAME Info or Xing
// frame counts as the first.
bool AudioProvenAt(const TagSource& source, uint64_t pos, uint64_t reach);

// The first place where the audio provably begins among the source bytes d[0, size) that lie
// at `offset` in the source (a tag's raw body), from d[from] on, with a frame at `reach` or
// later. kNone where there is none.
uint64_t FirstAudioIn(const TagSource& source, const uint8_t* d, uint64_t size, uint64_t offset, uint64_t from,
                      uint64_t reach);

// The first place in [from, to) of the source where the audio provably begins, or kNone.
uint64_t ProvenAudioIn(const TagSource& source, uint64_t from, uint64_t to);

// Where the audio provably begins at `from` or behind zero bytes that follow it there (at most
// 64 KiB of them), or kNone.
uint64_t AudioBehindZeros(const TagSource& source, uint64_t from);

// `after` for a body whose last byte is a 0xFF with the audio provably beginning right behind
// it: that byte ends the padding (some writers pad so) and makes no sync with the audio.
constexpr int kPaddingEndsInFFBeforeAudio = -2;

// The frames area of a decoded tag body.
struct Body {
    const uint8_t* d;
    uint64_t start; // where the frames begin (behind an extended header)
    uint64_t bound; // where they must end
    uint32_t major; // 2, 3 or 4
    int after;      // the byte behind the bound (-1: none), or kPaddingEndsInFFBeforeAudio
};

enum class SizeRule : uint8_t {
    SyncSafe, // ID3v2.4 as the standard writes it (also the only rule of 2.2 and 2.3)
    PerFrame, // ID3v2.4, a size with a top bit set read plain
    Landing,  // PerFrame, and a size over 127 read plain where the other reading lands on no
              // frame ID and this one on a frame ID, the padding or the bound (plain sizes whose
              // bytes have no top bit set)
    Plain,    // ID3v2.4 with plain 32-bit sizes
};

// What follows a walk's frames up to the bound.
enum class Rest : uint8_t {
    Clean,  // nothing, or zeros
    Junk,   // padding holding other bytes than zeros but no MPEG sync, or a leftover holding
            // neither an MPEG sync nor (up to the bound) what may be a frame header
    Damaged // a frame of the table's IDs past the bound, or otherwise
};

struct Span {
    uint64_t start; // of the header
    uint32_t size;  // of the body as stored
    uint64_t end;   // behind the body
    bool operator==(const Span&) const = default;
};

struct Reading {
    SizeRule rule = SizeRule::SyncSafe;
    uint8_t rules = 0; // the rules that read it so (1 << SizeRule), where several read alike
    std::vector<Span> frames;
    uint64_t stop = 0;       // where a frame was expected and none begins
    uint64_t overrunEnd = 0; // a frame of a known ID running past the bound: its end
    Rest rest = Rest::Damaged;
    bool whole() const { return rest != Rest::Damaged; }
};

// One walk over the frame headers with one rule.
Reading Walk(const Body& body, SizeRule rule);

// The distinct readings of a body: one for ID3v2.2 and 2.3; for 2.4 sync-safe, frame by frame,
// by landing and plain, in that order, each where it differs from those before.
std::vector<Reading> Readings(const Body& body);

// A declared size too small: where a frame of a reading runs past the declared end (the body
// lies at `bodyAt` of the source) and ends where the audio provably begins, after zeros if any,
// with no audio beginning before its end (the zeros of an Info or Xing frame are no frame's
// data), where the audio begins; else kNone. The first such reading counts.
uint64_t AudioBehindOverrun(const TagSource& source, const std::vector<Reading>& readings, uint64_t bodyAt,
                            uint64_t declaredEnd);

struct Choice {
    int index = -1;         // the reading taken (for a damaged tag, the one whose frames are shown)
    bool whole = false;     // it explains every byte of the body
    bool ambiguous = false; // whole readings disagree and none may be taken
};

// The reading a tag is taken from, by the rule at the top of this file.
Choice Choose(const Body& body, const std::vector<Reading>& readings);

// What the bytes of a frame ID are, four (`wide`: ID3v2.3 and 2.4) or three.
enum class IDForm : uint8_t {
    None,      // no ID: a byte that is no printable character, or a space first
    Printable, // printable characters, not all capitals and digits (a frame unknown to every table)
    ShortForm, // wide: three capitals or digits and a zero byte (a 3-character ID in four bytes)
    Standard,  // capitals and digits
};
// The one test of what a frame ID is: the walks take a frame under any ID but None; an ID is
// well-formed from ShortForm on; a size lands on a frame ID where a Standard one stands there.
IDForm FrameIDForm(const uint8_t* id, bool wide);

} // namespace korvane::mp3::layout
