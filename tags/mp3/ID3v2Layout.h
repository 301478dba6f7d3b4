// The layout of an ID3v2 tag's body: where its frames lie, where they must end, and which
// reading of their sizes is taken.
//
// An ID3v2.4 tag's frame sizes can be read four ways: sync-safe (seven bits a byte, as the
// standard writes them), as plain 32-bit numbers (as some writers wrote them), frame by frame
// (a size read plain only where one of its own bytes has its top bit set), and by landing (frame
// by frame, and a size over 127 read plain where the other reading lands on no frame ID and
// this one lands on a frame ID, the padding or the bound: a plain size among sync-safe ones
// whose bytes have no top bit). Each reading is a walk over the frame headers; none reaches
// past the bound (the declared end of the tag, or the first audio frame where that provably
// begins inside it). A reading is whole where what follows its frames is nothing, zeros or junk
// (no MPEG sync, and right behind a frame no frame header). What a reading takes are its frames
// and, where a frame of a known ID runs past the bound, that frame up to the bound (readers take
// it cut).
//
// The rule, once: the sync-safe reading comes first. Where other readers take it (see
// OthersReadSyncSafe below) and none of its frames runs past the bound, it is the tag: whole
// unless an MPEG sync stands behind its frames; what follows its frames is never taken into a
// frame. Elsewhere the tag is read with the first reading, in the order sync-safe, frame by
// frame, by landing, plain, that is whole, is not refuted and keeps what it must keep of every
// other reading; where none does, the tag is ambiguous (a reading is whole) or damaged, shown
// and never rewritten.
//  - Other readers take the sync-safe reading where, walked as readers that count frames walk a
//    body (from the start, over any header but one of zero bytes), it counts its own frames of
//    the table's IDs and no more; and, for ID3v2.4, no size of its frames has a byte with its
//    top bit set, no frame of it over 127 bytes whose end lands on no frame ID (four capitals or
//    digits) has its plain size land on one, and the plain walk counts no more frames, nor as
//    many with the sync-safe walk running past the bound and the plain one not. ID3v2.2 and 2.3
//    have one reading.
//  - A reading is in step up to the end of a frame whose size says plain (a byte with its top
//    bit set) but which it took sync-safe; its evidence are the frames it read whole in step,
//    in front of its first frame that takes another reading's frame header into its data. It
//    is refuted where it takes into a frame's data the header of a frame with a well-formed ID
//    that is another reading's evidence.
//  - The counted reading is the sync-safe or the plain one, whichever takes more frames with
//    well-formed IDs in step (the sync-safe one where they take as many): readers that choose
//    between the two by counting frames take it, whole, refuted or cut.
//  - To keep a frame is to hold one that begins where it begins and ends no earlier. Frames
//    with well-formed IDs are kept so where they belong to a whole reading not refuted, or to
//    the counted reading in step; of every other frame, the non-zero bytes in front of where
//    the keeping reading's frames end must lie in its frames (what follows them, padding or
//    junk, may hold stale bytes). A frame that runs on over the keeping reading's frames into
//    padding beginning and ending with ten zeros (or only zeros), its size not saying plain, is
//    that frame read with the other size rule over the padding and is kept as far as the
//    keeping reading's frames go, unless it is the counted reading's.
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
    Junk,   // bytes no reader takes for frames: no MPEG sync, and (right behind a frame) no header
    Damaged // a frame past the bound, a header or a sync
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

// Whether a 4-character ID is well-formed: capitals and digits, or three and a zero byte.
bool IsWellFormedID4(const uint8_t* id);
// Whether an ID of `n` bytes consists of printable characters (a frame unknown to every table).
bool IsPrintableID(const uint8_t* id, int n);

} // namespace korvane::mp3::layout
