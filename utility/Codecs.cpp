/*
 * Converts byte data to and from PackBits, LZSS, Base85, Base64, UU text and zlib streams.
 * PackBits and Base85 work on memory the caller supplies, while the others deliver into a Handle:
 * LZSS replaces its contents, and the Base64, UU and zlib routines append after what it holds.
 * Base64 and UU share one group encoder, one run decoder and one alphabet. The two LZSS readers
 * share a single stream walker, which has to start from the same ring contents and position as the
 * compressor. Handle routines return a status, whereas the PackBits and Base85 routines return
 * none.
 */
#include "utility/Codecs.h"

#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

// ---------------------------------------------------------------------------------------
// PackBits
// ---------------------------------------------------------------------------------------

void PackBits(Ptr* srcPtr, Ptr* dstPtr, int16_t srcBytes)
{
    // Work is done on local pointers and the caller's are moved only at the end, past the bytes
    // read and written. BigPackBits relies on this to chain calls.
    auto* src = reinterpret_cast<const uint8_t*>(*srcPtr);
    auto* dst = reinterpret_cast<uint8_t*>(*dstPtr);
    int n = srcBytes > 0 ? srcBytes : 0;
    int i = 0;
    while (i < n) {
        // A run of at least 3 equal bytes is coded as a repeat.
        int run = 1;
        // The limit of 128 keeps the repeat header 257 - run between 129 (run of 128) and 254 (run
        // of 3). Header 128 is never written; the unpacker takes it as a no-op.
        while (i + run < n && run < 128 && src[i + run] == src[i])
            ++run;
        // A pair is left to the literal branch, because a repeat would also cost two bytes and
        // could split a literal.
        if (run >= 3) {
            *dst++ = static_cast<uint8_t>(257 - run);
            *dst++ = src[i];
            i += run;
            continue;
        }
        // Literal stretch up to the next run of 3 or 128 bytes.
        int start = i;
        int count = 0;
        while (i < n && count < 128) {
            // The bytes A B B B C become 0 A, 254 B, 0 C. This test cannot succeed on the first
            // pass, since the run found above was shorter than 3, so count is at least 1 and count
            // - 1 below is a valid header.
            if (i + 2 < n && src[i] == src[i + 1] && src[i] == src[i + 2])
                break;
            ++i;
            ++count;
        }
        *dst++ = static_cast<uint8_t>(count - 1);
        std::memcpy(dst, src + start, static_cast<size_t>(count));
        dst += count;
    }
    *srcPtr += n;
    *dstPtr = reinterpret_cast<Ptr>(dst);
}

// Unpacks into dst until dstBytes were produced, reading no further than srcEnd.
static void UnpackBounded(const uint8_t*& src, const uint8_t* srcEnd, uint8_t*& dst, uint32_t dstBytes)
{
    uint8_t* end = dst + dstBytes;
    while (dst < end && src < srcEnd) {
        // Read as signed, a header of 0 to 127 means header + 1 literal bytes, and -1 to -127
        // means 1 - header copies of the next byte. So 254 is -2 and gives 3 copies. -128 produces
        // nothing.
        int8_t header = static_cast<int8_t>(*src++);
        if (header >= 0) {
            size_t want = static_cast<size_t>(header) + 1;
            size_t available = static_cast<size_t>(srcEnd - src);
            size_t count = want < available ? want : available;
            // The literal is cut to the room left in the output, after the cut to the source bytes
            // available.
            if (count > static_cast<size_t>(end - dst))
                count = static_cast<size_t>(end - dst);
            std::memcpy(dst, src, count);
            dst += count;
            // The source moves past the whole literal even when the output took only part of it,
            // so leftover literal bytes are not read as headers. The same holds for a repeat: its
            // uncopied rest is gone for the next call.
            src += want < available ? want : available;
        } else if (header != -128) {
            if (src >= srcEnd)
                break;
            uint32_t count = static_cast<uint32_t>(1 - header);
            if (count > static_cast<uint32_t>(end - dst))
                count = static_cast<uint32_t>(end - dst);
            std::memset(dst, *src++, count);
            dst += count;
        }
    }
}

void UnpackBits(Ptr* srcPtr, Ptr* dstPtr, int16_t dstBytes)
{
    auto* src = reinterpret_cast<const uint8_t*>(*srcPtr);
    auto* dst = reinterpret_cast<uint8_t*>(*dstPtr);
    // The platform routine trusts its source; bound the reads by the most a run can take.
    const uint8_t* srcEnd = src + 2 * static_cast<uint32_t>(dstBytes > 0 ? dstBytes : 0) + 2;
    UnpackBounded(src, srcEnd, dst, dstBytes > 0 ? static_cast<uint32_t>(dstBytes) : 0);
    *srcPtr = reinterpret_cast<Ptr>(const_cast<uint8_t*>(src));
    *dstPtr = reinterpret_cast<Ptr>(dst);
}

// Allows one header per 127 bytes, rounded up, although a literal can hold 128. For 254 bytes this
// gives 256, and for 0 it gives 0.
uint32_t GetMaxPackBitsExpandedSize(uint32_t length) { return length + (length + 126) / 127; }

// On entry *ioLength is the unpacked length, on return the packed one. The destination must have
// room for GetMaxPackBitsExpandedSize bytes.
void BigPackBits(const void* source, void* destination, uint32_t* ioLength)
{
    if (!ioLength)
        return;
    Ptr src = static_cast<Ptr>(const_cast<void*>(source));
    Ptr dst = static_cast<Ptr>(destination);
    uint32_t left = *ioLength;
    while (left > 0) {
        // A piece must fit the int16_t count of PackBits; 70000 bytes go as 32000, 32000 and 6000.
        // Since each call starts afresh, no run crosses a piece border. BigUnpackBits cuts at the
        // same places and would lose the rest of a run that did, so the two sizes must stay equal.
        uint32_t piece = left < 32000 ? left : 32000;
        PackBits(&src, &dst, static_cast<int16_t>(piece));
        left -= piece;
    }
    *ioLength = static_cast<uint32_t>(dst - static_cast<Ptr>(destination));
}

void BigUnpackBits(const void* source, void* destination, uint32_t unpackedLength, uint32_t sourceLength)
{
    auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(destination);
    // A sourceLength of 0 means that the length is not known, and the reads are then bounded by
    // the unpacked length as in UnpackBits.
    const uint8_t* srcEnd = sourceLength ? src + sourceLength : src + 2 * static_cast<size_t>(unpackedLength) + 2;
    uint32_t left = unpackedLength;
    while (left > 0 && src < srcEnd) {
        uint32_t piece = left < 32000 ? left : 32000;
        uint8_t* before = dst;
        UnpackBounded(src, srcEnd, dst, piece);
        uint32_t made = static_cast<uint32_t>(dst - before);
        // If the source ends early, the rest of the destination stays as it was and the caller is
        // not told.
        if (made == 0)
            break;
        left -= made;
    }
}

// ---------------------------------------------------------------------------------------
// LZSS (ring of 4096, matches of 3 to 18 bytes, binary search trees for the longest match)
// ---------------------------------------------------------------------------------------

namespace {

// A match is stored as 12 bits of ring position and 4 bits of length, which ties the ring to 4096
// bytes and the longest match to 15 + 3 = 18.
constexpr int kRingSize = 4096;
constexpr int kMaxMatch = 18;
// Matches up to this length are written as literals, since a coded match takes two bytes itself.
// The stored length is therefore the real one minus 3.
constexpr int kThreshold = 2;
// The null link is a real index one past the ring. Each link array has a slot for it, so the tree
// code can write parent[left[p]] without first testing for an absent child.
constexpr int kNil = kRingSize;

// Holds the window and one binary search tree per first byte, whose nodes are ring positions. The
// 17 extra ring bytes repeat the start, so an 18-byte comparison from position 4095 needs no wrap.
// The 256 extra entries of right are the tree roots: the tree for byte c hangs from right[4097 +
// c].
struct LZSSState {
    uint8_t ring[kRingSize + kMaxMatch - 1];
    int left[kRingSize + 1];
    int right[kRingSize + 257];
    int parent[kRingSize + 1];
    int matchPosition = 0;
    int matchLength = 0;

    void InitTree()
    {
        // Only the roots and the parent links need a start value; InsertNode sets the child links
        // of a node when it goes in. A parent of kNil means that the position is in no tree.
        for (int i = kRingSize + 1; i <= kRingSize + 256; ++i)
            right[i] = kNil;
        for (int i = 0; i < kRingSize; ++i)
            parent[i] = kNil;
    }

    // Adds the string at r to the tree of its first byte and, on the way down, records the longest
    // earlier match in matchPosition and matchLength. All 18 bytes from r on are compared, so the
    // ring must be filled before the call.
    void InsertNode(int r)
    {
        // Starting with a positive result sends the first step to the right, the only link a root
        // has.
        int cmp = 1;
        const uint8_t* key = &ring[r];
        int p = kRingSize + 1 + key[0];
        right[r] = left[r] = kNil;
        matchLength = 0;
        for (;;) {
            if (cmp >= 0) {
                if (right[p] != kNil)
                    p = right[p];
                else {
                    right[p] = r;
                    parent[r] = p;
                    return;
                }
            } else {
                if (left[p] != kNil)
                    p = left[p];
                else {
                    left[p] = r;
                    parent[r] = p;
                    return;
                }
            }
            int i;
            // Comparison starts at 1 because all strings in this tree share their first byte.
            for (i = 1; i < kMaxMatch; ++i)
                if ((cmp = key[i] - ring[p + i]) != 0)
                    break;
            if (i > matchLength) {
                matchPosition = p;
                if ((matchLength = i) >= kMaxMatch)
                    break;
            }
        }
        // All 18 bytes are equal, so r takes over p's place and links and p leaves the tree. The
        // newer position stays in the window longer.
        parent[r] = parent[p];
        left[r] = left[p];
        right[r] = right[p];
        parent[left[p]] = r;
        parent[right[p]] = r;
        // right has to be the side tested: the parent may be a root, and left has no entry for
        // root indexes.
        if (right[parent[p]] == p)
            right[parent[p]] = r;
        else
            left[parent[p]] = r;
        parent[p] = kNil;
    }

    // Takes position p out of its tree and keeps the sort order. A position that is in no tree is
    // left alone, which covers ring places not yet inserted and nodes replaced by an equal string.
    void DeleteNode(int p)
    {
        int q;
        if (parent[p] == kNil)
            return;
        if (right[p] == kNil)
            q = left[p];
        else if (left[p] == kNil)
            q = right[p];
        else {
            // With two children, the replacement is the largest node of the left subtree. If the
            // left child has no right child, it is that node itself and keeps its own left
            // subtree.
            q = left[p];
            if (right[q] != kNil) {
                do {
                    q = right[q];
                } while (right[q] != kNil);
                // q is lifted out by giving its left child to its parent; only then may it take
                // over p's left subtree.
                right[parent[q]] = left[q];
                parent[left[q]] = parent[q];
                left[q] = left[p];
                parent[left[p]] = q;
            }
            right[q] = right[p];
            parent[right[p]] = q;
        }
        parent[q] = parent[p];
        if (right[parent[p]] == p)
            right[parent[p]] = q;
        else
            left[parent[p]] = q;
        parent[p] = kNil;
    }
};

// Collects output bytes and stores them in a handle from `base` on.
struct HandleWriter {
    Handle handle;
    Size base;
    std::vector<uint8_t> pending;

    explicit HandleWriter(Handle h, Size start) : handle(h), base(start) {}
    void Put(uint8_t b) { pending.push_back(b); }
    OSStatus Finish()
    {
        // The handle is resized once, when the final size is known, and whatever it held beyond
        // base is replaced or cut off. *handle is read only after that, as resizing can move the
        // block.
        SetHandleSize(handle, base + static_cast<Size>(pending.size()));
        if (MemError() != noErr)
            return MemError();
        if (!pending.empty())
            std::memcpy(*handle + base, pending.data(), pending.size());
        return noErr;
    }
};

}  // namespace

OSStatus LZSSCompress(const void* source, uint32_t length, Handle handle)
{
    if (!handle)
        return nilHandleErr;
    auto* state = new (std::nothrow) LZSSState();
    if (!state)
        return memFullErr;
    auto* in = static_cast<const uint8_t*>(source);
    uint32_t inPos = 0;
    HandleWriter out(handle, 0);
    state->InitTree();
    // One flag byte and up to eight items of two bytes each make 17.
    uint8_t codeBuffer[17];
    codeBuffer[0] = 0;
    int codePtr = 1;
    uint8_t mask = 1;
    // r is the string being coded and s the place the next input byte overwrites. s starts 18
    // places ahead of r, since 4078 + 18 wraps to 0, and both advance together.
    int s = 0, r = kRingSize - kMaxMatch;
    // The window starts as spaces because WalkLZSS starts the same way, and matches may point into
    // this area.
    std::memset(state->ring, ' ', static_cast<size_t>(r));
    int len;
    for (len = 0; len < kMaxMatch && inPos < length; ++len)
        state->ring[r + len] = in[inPos++];
    if (len == 0) {
        delete state;
        return out.Finish();
    }
    // These strings begin in the spaces, so input that opens with spaces finds matches at once. r
    // is inserted last, because matchLength and matchPosition must describe r when the loop
    // starts.
    for (int i = 1; i <= kMaxMatch; ++i)
        state->InsertNode(r - i);
    state->InsertNode(r);
    do {
        // Near the end of the input a match can run on into bytes that are not input; len is the
        // number of real bytes left.
        if (state->matchLength > len)
            state->matchLength = len;
        if (state->matchLength <= kThreshold) {
            // The length of 1 makes the loop below advance by just the literal byte. The set flag
            // bit marks the item as a literal.
            state->matchLength = 1;
            codeBuffer[0] |= mask;
            codeBuffer[codePtr++] = state->ring[r];
        } else {
            // The low 8 bits of the position come first, then its high 4 bits together with length
            // - 3. Position 0x123 with length 5 gives the bytes 23 12.
            codeBuffer[codePtr++] = static_cast<uint8_t>(state->matchPosition);
            codeBuffer[codePtr++] = static_cast<uint8_t>(((state->matchPosition >> 4) & 0xF0) |
                                                         (state->matchLength - (kThreshold + 1)));
        }
        // After eight items the bit is shifted out of the uint8_t and mask becomes 0, so the flag
        // byte and its items are complete and go out.
        if ((mask <<= 1) == 0) {
            for (int i = 0; i < codePtr; ++i)
                out.Put(codeBuffer[i]);
            codeBuffer[0] = 0;
            codePtr = mask = 1;
        }
        int lastMatchLength = state->matchLength;
        int i;
        for (i = 0; i < lastMatchLength && inPos < length; ++i) {
            uint8_t c = in[inPos++];
            // The old string at s must leave its tree before its bytes are overwritten, since the
            // tree order depends on them.
            state->DeleteNode(s);
            state->ring[s] = c;
            if (s < kMaxMatch - 1)
                state->ring[s + kRingSize] = c;
            s = (s + 1) & (kRingSize - 1);
            r = (r + 1) & (kRingSize - 1);
            state->InsertNode(r);
        }
        // The input is used up but the coded bytes must still be passed. i carries on from the
        // loop above, and len shrinks until no string is left to insert.
        while (i++ < lastMatchLength) {
            state->DeleteNode(s);
            s = (s + 1) & (kRingSize - 1);
            r = (r + 1) & (kRingSize - 1);
            if (--len)
                state->InsertNode(r);
        }
    } while (len > 0);
    // Writes the last, incomplete group; a codePtr of 1 would mean a flag byte without items.
    if (codePtr > 1)
        for (int i = 0; i < codePtr; ++i)
            out.Put(codeBuffer[i]);
    delete state;
    return out.Finish();
}

// Walks an LZSS stream; `emit` receives each output byte.
template <typename Emit> static OSStatus WalkLZSS(const void* source, uint32_t length, Emit emit)
{
    std::vector<uint8_t> ring;
    try {
        ring.assign(kRingSize + kMaxMatch - 1, ' ');
    } catch (...) {
        return memFullErr;
    }
    auto* in = static_cast<const uint8_t*>(source);
    uint32_t pos = 0;
    int r = kRingSize - kMaxMatch;
    unsigned flags = 0;
    for (;;) {
        // The ones placed above the flag byte count the items: after eight shifts bit 8 is 0 and
        // the next flag byte is read.
        if (((flags >>= 1) & 0x100) == 0) {
            if (pos >= length)
                break;
            flags = in[pos++] | 0xFF00u;
        }
        if (flags & 1) {
            if (pos >= length)
                break;
            uint8_t c = in[pos++];
            if (!emit(c))
                return memFullErr;
            ring[static_cast<size_t>(r)] = c;
            r = (r + 1) & (kRingSize - 1);
        } else {
            // A stream that ends inside an item ends the walk with noErr, and the output emitted
            // so far stands.
            if (pos + 1 >= length)
                break;
            int b1 = in[pos++];
            int b2 = in[pos++];
            int position = b1 | ((b2 & 0xF0) << 4);
            int count = (b2 & 0x0F) + kThreshold + 1;
            // Copying byte by byte lets a match overlap its own output: a position one before r
            // with a count of 5 repeats the last byte five times.
            for (int k = 0; k < count; ++k) {
                uint8_t c = ring[static_cast<size_t>((position + k) & (kRingSize - 1))];
                if (!emit(c))
                    return memFullErr;
                ring[static_cast<size_t>(r)] = c;
                r = (r + 1) & (kRingSize - 1);
            }
        }
    }
    return noErr;
}

OSStatus LZSSExpand(const void* source, uint32_t length, Handle handle)
{
    if (!handle)
        return nilHandleErr;
    // Output is collected apart from the handle, which therefore keeps its contents if the walk
    // fails. The limit in the lambda keeps the size within a positive 32-bit value.
    std::vector<uint8_t> out;
    OSStatus err = WalkLZSS(source, length, [&](uint8_t c) {
        out.push_back(c);
        return out.size() < 0x7FFFFFFF;
    });
    if (err != noErr)
        return err;
    SetHandleSize(handle, static_cast<Size>(out.size()));
    if (MemError() != noErr)
        return MemError();
    if (!out.empty())
        std::memcpy(*handle, out.data(), out.size());
    return noErr;
}

OSStatus LZSSGetExpandedSize(const void* source, uint32_t length, uint32_t* outSize)
{
    // Runs the full walk and only counts, so it costs about as much as expanding. The 64-bit count
    // is tested against the limit before it is narrowed.
    uint64_t size = 0;
    OSStatus err = WalkLZSS(source, length, [&](uint8_t) { return ++size < UINT32_MAX; });
    if (err == noErr && outSize)
        *outSize = static_cast<uint32_t>(size);
    return err;
}

// ---------------------------------------------------------------------------------------
// Base85
// ---------------------------------------------------------------------------------------

uint32_t CalcBase85DecodedLength(const char* text, uint32_t length)
{
    if (!text || length == 0)
        return 0;
    uint32_t bytes = 0, group = 0;
    for (uint32_t i = 0; i < length; ++i) {
        // 'z' and 'y' each stand for four whole bytes. Other characters count in fives and a short
        // final group adds nothing, so a 'z', five digits and two more give 8.
        if (text[i] == 'z' || text[i] == 'y') {
            bytes += 4;
            continue;
        }
        if (++group == 5) {
            bytes += 4;
            group = 0;
        }
    }
    return bytes;
}

// Writes 32-bit values in the machine's own byte order. With a null outWords it only counts, so
// the size can be asked for first.
void Base85Decode(const char* text, uint32_t length, uint32_t* outWords, uint32_t* outByteCount)
{
    uint32_t words = 0;
    uint32_t i = 0;
    while (text && i < length) {
        char c = text[i];
        if (c == 'z' || c == 'y') {
            if (outWords)
                outWords[words] = c == 'z' ? 0 : 0xFFFFFFFFu;
            ++words;
            ++i;
            continue;
        }
        // A short final group is not decoded: nothing past the text is read.
        if (length - i < 5)
            break;
        uint32_t value = 0;
        // Each character is a base 85 digit counted from '!' (33), highest first: four '!' and a
        // '"' give 1. Characters are not checked, and the sum wraps at 32 bits.
        for (int k = 0; k < 5; ++k)
            value = value * 85 + static_cast<uint32_t>(static_cast<uint8_t>(text[i + k]) - 33);
        if (outWords)
            outWords[words] = value;
        ++words;
        i += 5;
    }
    if (outByteCount)
        *outByteCount = words * 4;
}

// ---------------------------------------------------------------------------------------
// Base64 and UU
// ---------------------------------------------------------------------------------------

const char kBase64EncodingTable[64] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                                       'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f',
                                       'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
                                       'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '/'};

namespace {
struct UUTables {
    char toASCII[128];
    uint8_t toBinary[256];
    constexpr UUTables() : toASCII(), toBinary()
    {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // The alphabet is laid out twice, so an index from 64 to 127 gives the same character as
        // its low six bits.
        for (int i = 0; i < 128; ++i)
            toASCII[i] = alphabet[i % 64];
        for (int i = 0; i < 256; ++i)
            toBinary[i] = 64;
        for (int i = 0; i < 64; ++i)
            toBinary[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
    }
};
constexpr UUTables kUUTables;
}  // namespace

// Each R lists eight entries, so sixteen of them fill the table with constants from kUUTables.
const char kUUBinaryToASCIITable[128] = {
#define E(i) kUUTables.toASCII[i]
#define R(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
    R(0), R(8), R(16), R(24), R(32), R(40), R(48), R(56), R(64), R(72), R(80), R(88), R(96), R(104), R(112), R(120),
#undef R
#undef E
};

const uint8_t kUUASCIIToBinaryTable[256] = {
#define E(i) kUUTables.toBinary[i]
#define R(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
    R(0),   R(8),   R(16),  R(24),  R(32),  R(40),  R(48),  R(56),  R(64),  R(72),  R(80),
    R(88),  R(96),  R(104), R(112), R(120), R(128), R(136), R(144), R(152), R(160), R(168),
    R(176), R(184), R(192), R(200), R(208), R(216), R(224), R(232), R(240), R(248),
#undef R
#undef E
};

static void EncodeGroup(const uint8_t* p, uint32_t n, std::string& out)
{
    // n must be 1 to 3, and bytes beyond n are not read. The two bytes "Ma" make 0x4D6100, whose
    // six-bit parts 19, 22 and 4 give "TWE", padded with '='.
    uint32_t v = static_cast<uint32_t>(p[0]) << 16 | (n > 1 ? static_cast<uint32_t>(p[1]) << 8 : 0) |
                 (n > 2 ? p[2] : 0);
    out.push_back(kBase64EncodingTable[(v >> 18) & 63]);
    out.push_back(kBase64EncodingTable[(v >> 12) & 63]);
    out.push_back(n > 1 ? kBase64EncodingTable[(v >> 6) & 63] : '=');
    out.push_back(n > 2 ? kBase64EncodingTable[v & 63] : '=');
}

static OSStatus AppendToHandle(Handle handle, const void* bytes, size_t count)
{
    // The handle is tested before the count, so a nil handle is an error even when there is
    // nothing to append.
    if (!handle)
        return nilHandleErr;
    if (count == 0)
        return noErr;
    Size old = GetHandleSize(handle);
    SetHandleSize(handle, old + static_cast<Size>(count));
    if (MemError() != noErr)
        return MemError();
    std::memcpy(*handle + old, bytes, count);
    return noErr;
}

OSStatus Base64Encode(const void* source, int32_t length, uint32_t lineLength, Handle handle)
{
    // An empty source returns before the handle is looked at, so a nil handle goes unreported
    // here.
    if (length < 1)
        return noErr;
    if (lineLength == 0)
        lineLength = 80;
    auto* p = static_cast<const uint8_t*>(source);
    std::string out;
    uint32_t line = 0;
    for (int32_t i = 0; i < length; i += 3) {
        EncodeGroup(p + i, static_cast<uint32_t>(length - i < 3 ? length - i : 3), out);
        line += 4;
        // Groups of four are not split: a lineLength of 10 gives lines of 12. A last line that
        // reaches the limit also gets its newline.
        if (line >= lineLength) {
            out.push_back('\n');
            line = 0;
        }
    }
    return AppendToHandle(handle, out.data(), out.size());
}

// Decodes one run of alphabet characters; '=' (when stopAtPad) ends it.
static void DecodeRun(const char* text, uint32_t length, bool skipOthers, std::string& out)
{
    uint32_t acc = 0;
    int have = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        // Padding ends the run whatever skipOthers says.
        if (c == '=')
            break;
        uint8_t v = kUUASCIIToBinaryTable[c];
        if (v == 64) {
            if (skipOthers)
                continue;
            break;
        }
        acc = acc << 6 | v;
        if (++have == 4) {
            out.push_back(static_cast<char>(acc >> 16));
            out.push_back(static_cast<char>(acc >> 8));
            out.push_back(static_cast<char>(acc));
            acc = 0;
            have = 0;
        }
    }
    // Two left-over characters hold 12 bits, one byte and 4 spare bits; three hold 18, two bytes
    // and 2 spare. "TWE" gives 0x13584, and from it 4D 61, "Ma". A single left-over character is
    // dropped.
    if (have == 2)
        out.push_back(static_cast<char>(acc >> 4));
    else if (have == 3) {
        out.push_back(static_cast<char>(acc >> 10));
        out.push_back(static_cast<char>(acc >> 2));
    }
}

OSStatus Base64Decode(const char* text, uint32_t length, Handle handle)
{
    std::string out;
    // Characters outside the alphabet are skipped, so line breaks and spaces do no harm. A null
    // text appends nothing.
    if (text)
        DecodeRun(text, length, true, out);
    return AppendToHandle(handle, out.data(), out.size());
}

OSStatus UUEncode(const void* source, uint32_t length, Handle handle)
{
    auto* p = static_cast<const uint8_t*>(source);
    std::string out;
    // 48 bytes make 64 characters. As 48 is a multiple of 3, padding can occur only in the last
    // line. Lines carry no length character.
    for (uint32_t i = 0; i < length; i += 48) {
        uint32_t lineBytes = length - i < 48 ? length - i : 48;
        for (uint32_t k = 0; k < lineBytes; k += 3)
            EncodeGroup(p + i + k, lineBytes - k < 3 ? lineBytes - k : 3, out);
        out += "\r\n";
    }
    return AppendToHandle(handle, out.data(), out.size());
}

OSStatus UUDecode(const char* text, uint32_t length, Handle handle)
{
    if (!handle)
        return nilHandleErr;
    Size old = GetHandleSize(handle);
    // Room for the most the text can give, then decode line by line into it.
    SetHandleSize(handle, old + static_cast<Size>(length));
    if (MemError() != noErr)
        return MemError();
    std::string out;
    uint32_t i = 0;
    while (text && i < length) {
        uint32_t start = i;
        while (i < length && text[i] != '\r' && text[i] != '\n')
            ++i;
        uint32_t end = i;
        while (i < length && (text[i] == '\r' || text[i] == '\n'))
            ++i;
        // Leading blanks must go, because DecodeRun is told here to stop at the first character
        // outside the alphabet. Each line is a run of its own, so padding or a stray character
        // ends only that line.
        while (start < end && (text[start] == ' ' || text[start] == '\t'))
            ++start;
        if (start < end)
            DecodeRun(text + start, end - start, false, out);
    }
    SignedByte state = HGetState(handle);
    HLock(handle);
    if (!out.empty())
        std::memcpy(*handle + old, out.data(), out.size());
    HSetState(handle, state);
    // Gives back the room not used; a null text brings the handle back to its old size.
    SetHandleSize(handle, old + static_cast<Size>(out.size()));
    return MemError();
}

// ---------------------------------------------------------------------------------------
// zlib into handles
// ---------------------------------------------------------------------------------------

OSStatus ZLibCompressHandle(const void* source, uint32_t length, Handle handle)
{
    if (!handle)
        return nilHandleErr;
    Size old = GetHandleSize(handle);
    uLongf room = compressBound(length);
    // The larger of zlib's own bound and the length plus a tenth plus 12 is reserved.
    uLongf partRoom = length + length / 10 + 12;
    if (partRoom > room)
        room = partRoom;
    SetHandleSize(handle, old + static_cast<Size>(room));
    if (MemError() != noErr)
        return MemError();
    // The handle is locked while zlib writes through a plain pointer into it, and its earlier
    // state is restored before the next resize.
    SignedByte state = HGetState(handle);
    HLock(handle);
    int z = compress(reinterpret_cast<Bytef*>(*handle + old), &room, static_cast<const Bytef*>(source), length);
    HSetState(handle, state);
    // On failure the handle returns to its old size and the zlib code itself is the status.
    if (z != Z_OK) {
        SetHandleSize(handle, old);
        return z;
    }
    // compress has set room to the bytes really written, so the spare space is cut off.
    SetHandleSize(handle, old + static_cast<Size>(room));
    return MemError();
}

OSStatus ZLibExpandHandle(const void* source, uint32_t length, uint32_t expandedLength, Handle handle)
{
    if (!handle)
        return nilHandleErr;
    // The caller must know the expanded length beforehand; uncompress writes no more than that
    // after the old contents.
    Size old = GetHandleSize(handle);
    SetHandleSize(handle, old + static_cast<Size>(expandedLength));
    if (MemError() != noErr)
        return MemError();
    SignedByte state = HGetState(handle);
    HLock(handle);
    uLongf got = expandedLength;
    int z = uncompress(reinterpret_cast<Bytef*>(*handle + old), &got, static_cast<const Bytef*>(source), length);
    HSetState(handle, state);
    // Z_OK and noErr are both 0, so the zlib result serves directly as the status.
    return z;
}
