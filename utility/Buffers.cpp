/*
 * Manages byte storage in memory and converts values to and from packed bytes. A DataBuffer keeps
 * its block at a stepped capacity: the calls that edit it work out a capacity for the new length,
 * move the block if needed, then fill bytes from a source pointer, where NULL leaves the bytes
 * alone and kDataBufferZeroFill writes zeros. The pack and unpack calls walk a format string in
 * step with the variable arguments and keep numbers high byte first. PtrArray grows by doubling,
 * and MemZone cuts pieces from larger chunks that are released together. Blocks live on the C heap
 * and are released with std::free.
 */
#include "utility/Buffers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr uint32_t kSmallCapacity = 256;
constexpr uint32_t kMediumCapacity = 4096;
constexpr uint32_t kCapacityStep = 32768;
// The largest length that can still be rounded up in 32 bits: 0xFFFF8000 + 32767 is exactly
// 0xFFFFFFFF, and one more would wrap to 0.
constexpr uint32_t kLargestCapacity = 0xFFFFFFFFu - (kCapacityStep - 1); // 0xFFFF8000

// Stands in for std::realloc while set. The blocks it returns are later given to std::free, so it
// must hand out memory that std::free accepts. First blocks of a DataBuffer come from std::calloc
// and bypass it; a PtrArray's first block does go through it.
korvane::BufferReallocFunc gRealloc = nullptr;

void* Reallocate(void* block, size_t size)
{
    return gRealloc ? gRealloc(block, size) : std::realloc(block, size);
}

// Compares the address, not the bytes behind it: kDataBufferZeroFill is a marker, so this test has
// to come before any copy from source.
bool IsZeroFill(const void* source)
{
    return source == kDataBufferZeroFill;
}

// Fills count bytes at dest following the source convention.
void FillFromSource(uint8_t* dest, const void* source, uint32_t count)
{
    // A NULL source means the caller wants the bytes as they are, or will write them itself; the
    // callers still set the new length.
    if (count == 0 || source == nullptr)
        return;
    if (IsZeroFill(source))
        std::memset(dest, 0, count);
    else
        std::memmove(dest, source, count);
}

// Moves the block to newCapacity bytes. When a shrink cannot be done the larger block
// is kept, which is harmless; only a failed growth is an error.
OSStatus SetCapacity(DataBuffer* buffer, uint32_t newCapacity)
{
    if (newCapacity == buffer->capacity)
        return kNoErr;
    // A failed realloc leaves the old block valid, so data and capacity change only once the new
    // block is in hand.
    void* block = Reallocate(buffer->data, newCapacity);
    if (block == nullptr) {
        // The capacity field keeps the real size of the retained block, so later comparisons
        // against it stay right.
        if (newCapacity < buffer->capacity)
            return kNoErr;
        return kNoMemoryErr;
    }
    buffer->data = static_cast<uint8_t*>(block);
    buffer->capacity = newCapacity;
    return kNoErr;
}

} // namespace

// The setting is shared by all buffers and arrays; nullptr goes back to std::realloc.
void korvane::SetBufferReallocForTesting(BufferReallocFunc func)
{
    gRealloc = func;
}

// ---------------------------------------------------------------------------
// DataBuffer
// ---------------------------------------------------------------------------

uint32_t DataBufferCapacityFor(uint32_t length)
{
    // The limits are exclusive, so a length equal to a step moves to the next one: 255 gives 256,
    // 256 gives 4096, 4096 gives 32768. Even length 0 gets a block, so data is not NULL in a
    // created buffer.
    if (length < kSmallCapacity)
        return kSmallCapacity;
    if (length < kMediumCapacity)
        return kMediumCapacity;
    // 0 is the "too large" answer, which callers turn into kNoMemoryErr before it can reach the
    // allocator as a size.
    if (length > kLargestCapacity)
        return 0;
    // Rounds up to a multiple of 32768: 32768 stays as it is, 32769 becomes 65536.
    return (length + (kCapacityStep - 1)) / kCapacityStep * kCapacityStep;
}

// Makes container and block as two allocations. *outBuffer is written only on success, and the
// result is to be given back through DataBufferRelease or DataBufferReleaseContainer.
OSStatus DataBufferCreate(const void* source, uint32_t length, DataBuffer** outBuffer)
{
    if (outBuffer == nullptr)
        return kParamErr;
    uint32_t capacity = DataBufferCapacityFor(length);
    if (capacity == 0)
        return kNoMemoryErr;
    auto* buffer = static_cast<DataBuffer*>(std::calloc(1, sizeof(DataBuffer)));
    if (buffer == nullptr)
        return kNoMemoryErr;
    // Zero-filled in every case: bytes a caller leaves unfilled never carry stale heap
    // contents into a file.
    buffer->data = static_cast<uint8_t*>(std::calloc(capacity, 1));
    // The container already exists here and nobody else knows of it, so it must go before
    // returning.
    if (buffer->data == nullptr) {
        std::free(buffer);
        return kNoMemoryErr;
    }
    buffer->capacity = capacity;
    buffer->length = length;
    // The block is already zero from calloc, so a zero-fill request needs no second pass.
    if (!IsZeroFill(source))
        FillFromSource(buffer->data, source, length);
    *outBuffer = buffer;
    return kNoErr;
}

OSStatus DataBufferRelease(DataBuffer* buffer)
{
    if (buffer != nullptr) {
        std::free(buffer->data);
        std::free(buffer);
    }
    return kNoErr;
}

// Dissolves the container but passes its block on: the caller then owns *outData and frees it with
// std::free. The block may be larger than *outLength, since it has the stepped capacity. A NULL
// buffer yields NULL and 0.
OSStatus DataBufferReleaseContainer(DataBuffer* buffer, void** outData, uint32_t* outLength)
{
    if (buffer == nullptr) {
        if (outData)
            *outData = nullptr;
        if (outLength)
            *outLength = 0;
        return kNoErr;
    }
    if (outLength)
        *outLength = buffer->length;
    if (outData)
        *outData = buffer->data;
    else
        std::free(buffer->data); // nobody takes the block: don't leak it
    std::free(buffer);
    return kNoErr;
}

// Sets an absolute length and fills from offset 0, so a source replaces the whole contents; with a
// NULL source the old bytes up to the shorter of the two lengths survive. If the block cannot
// grow, buffer and length are unchanged.
OSStatus DataBufferResize(DataBuffer* buffer, const void* source, uint32_t newLength)
{
    if (buffer == nullptr)
        return kParamErr;
    uint32_t capacity = DataBufferCapacityFor(newLength);
    if (capacity == 0)
        return kNoMemoryErr;
    OSStatus err = SetCapacity(buffer, capacity);
    if (err != kNoErr)
        return err;
    FillFromSource(buffer->data, source, newLength);
    buffer->length = newLength;
    return kNoErr;
}

// Changes the length relative to the present one and touches only the end: a positive delta fills
// the added bytes, a negative one cuts bytes off and ignores source.
OSStatus DataBufferAdjustSize(DataBuffer* buffer, const void* source, int32_t delta)
{
    if (buffer == nullptr)
        return kParamErr;
    // The sum is taken in 64 bits so that both ends can be checked: length 5 with delta -10 gives
    // -5 and kRangeErr instead of wrapping to a huge length.
    int64_t newLength = static_cast<int64_t>(buffer->length) + delta;
    if (newLength < 0 || newLength > static_cast<int64_t>(UINT32_MAX))
        return kRangeErr;
    uint32_t capacity = DataBufferCapacityFor(static_cast<uint32_t>(newLength));
    if (capacity == 0)
        return kNoMemoryErr;
    OSStatus err = SetCapacity(buffer, capacity);
    if (err != kNoErr)
        return err;
    // buffer->length is still the old length here, which is where the new bytes start; it must not
    // be updated before this fill.
    if (delta > 0)
        FillFromSource(buffer->data + buffer->length, source, static_cast<uint32_t>(delta));
    buffer->length = static_cast<uint32_t>(newLength);
    return kNoErr;
}

// Adds count bytes at the end. Unlike DataBufferResize and DataBufferAdjustSize it never asks for
// a smaller block.
OSStatus DataBufferAppendData(DataBuffer* buffer, const void* source, uint32_t count)
{
    if (buffer == nullptr)
        return kParamErr;
    uint64_t newLength = static_cast<uint64_t>(buffer->length) + count;
    if (newLength > UINT32_MAX)
        return kRangeErr;
    // Repeated small appends reuse the spare room and move the block only when it is full: 250 + 5
    // bytes stay within 256, while 250 + 10 need 260 and move to 4096.
    if (newLength > buffer->capacity) {
        uint32_t capacity = DataBufferCapacityFor(static_cast<uint32_t>(newLength));
        if (capacity == 0)
            return kNoMemoryErr;
        OSStatus err = SetCapacity(buffer, capacity);
        if (err != kNoErr)
            return err;
    }
    FillFromSource(buffer->data + buffer->length, source, count);
    buffer->length = static_cast<uint32_t>(newLength);
    return kNoErr;
}

// Exchanges oldCount bytes at offset for newCount bytes and shifts what follows. oldCount 0
// inserts, newCount 0 deletes. With a NULL source the tail still moves, but the replaced range is
// not written.
OSStatus DataBufferReplaceData(DataBuffer* buffer, uint32_t offset, uint32_t oldCount, const void* source,
                               uint32_t newCount)
{
    if (buffer == nullptr)
        return kParamErr;
    // Summed in 64 bits so that a large offset plus oldCount cannot wrap round and pass the range
    // check.
    uint64_t oldEnd = static_cast<uint64_t>(offset) + oldCount;
    if (oldEnd > buffer->length)
        return kRangeErr;
    uint64_t newLength64 = static_cast<uint64_t>(buffer->length) - oldCount + newCount;
    if (newLength64 > UINT32_MAX)
        return kRangeErr;
    uint32_t newLength = static_cast<uint32_t>(newLength64);
    // Bytes behind the replaced range. With length 10, offset 2, oldCount 3 and newCount 5, the
    // tail is 5 bytes, moves from 5 to 7, and the new length is 12.
    uint32_t tail = buffer->length - static_cast<uint32_t>(oldEnd);

    // When growing, the room must be there before the tail moves up; this is also the last point
    // of failure, so an error leaves the contents as they were.
    if (newCount > oldCount) {
        uint32_t capacity = DataBufferCapacityFor(newLength);
        if (capacity == 0)
            return kNoMemoryErr;
        OSStatus err = SetCapacity(buffer, capacity);
        if (err != kNoErr)
            return err;
        std::memmove(buffer->data + offset + newCount, buffer->data + oldEnd, tail);
        buffer->length = newLength;
    } else if (newCount < oldCount) {
        // When shrinking, the tail moves down first, because cutting the block earlier could drop
        // the bytes still to be moved.
        std::memmove(buffer->data + offset + newCount, buffer->data + oldEnd, tail);
        // A failed shrink keeps the larger block; the bytes and the new length are right either way.
        (void)SetCapacity(buffer, DataBufferCapacityFor(newLength));
        buffer->length = newLength;
    }

    // Written after the shift, so that the old tail bytes have left the range before it is
    // overwritten.
    if (source != nullptr && newCount > 0) {
        if (IsZeroFill(source))
            std::memset(buffer->data + offset, 0, newCount);
        else
            std::memmove(buffer->data + offset, source, newCount);
    }
    return kNoErr;
}

// ---------------------------------------------------------------------------
// TempBuffer
// ---------------------------------------------------------------------------

OSStatus TempBufferCreate(uint32_t wanted, void* callerBuffer, uint32_t callerSize, void** outAllocation,
                          void** outBuffer, uint32_t* outSize)
{
    // Without a place to return the allocation to, nothing could release it: use the
    // caller's buffer then.
    if (wanted > callerSize && outAllocation != nullptr) {
        // Rounds up to 512-byte units (513 becomes 1024) but stops at kTempBufferMaxSize. The
        // caller can therefore get less than it wanted and has to work with *outSize.
        uint32_t size = wanted >= kTempBufferMaxSize ? kTempBufferMaxSize : (wanted + 511u) / 512u * 512u;
        size = std::max<uint32_t>(size, 512u);
        void* block = std::malloc(size);
        // A failed malloc is not an error yet: control falls through to the caller's own buffer,
        // even though it is smaller than wanted.
        if (block != nullptr) {
            if (outAllocation)
                *outAllocation = block;
            if (outBuffer)
                *outBuffer = block;
            if (outSize)
                *outSize = size;
            return kNoErr;
        }
    }
    // There is no caller buffer to fall back on. The status tells a failed allocation from a call
    // that gave no place to return one.
    if (wanted > callerSize && callerSize == 0)
        return outAllocation ? kNoMemoryErr : kParamErr;
    // The marker tells TempBufferRelease that nothing was allocated, so callers can release on all
    // paths without asking which buffer they got.
    if (outAllocation)
        *outAllocation = kTempBufferNoAllocation;
    if (outBuffer)
        *outBuffer = callerBuffer;
    if (outSize)
        *outSize = callerSize;
    return kNoErr;
}

OSStatus TempBufferRelease(void* allocation)
{
    if (allocation != nullptr && allocation != kTempBufferNoAllocation)
        std::free(allocation);
    return kNoErr;
}

// ---------------------------------------------------------------------------
// Pack / unpack
// ---------------------------------------------------------------------------

uint32_t PackN(void* dest, uint32_t count, uint32_t value)
{
    // High byte first: value 0x123456 with count 3 gives 12 34 56, and with count 2 gives 34 56,
    // the upper bits being dropped. For other counts nothing is written, yet count is still
    // returned.
    if (count >= 1 && count <= 4) {
        auto* p = static_cast<uint8_t*>(dest);
        for (uint32_t i = 0; i < count; ++i)
            p[i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
    }
    return count;
}

uint32_t UnpackN(const void* source, uint32_t count)
{
    // Other counts give 0 without reading source. Otherwise the inverse of PackN: bytes 12 34 with
    // count 2 give 0x1234.
    if (count < 1 || count > 4)
        return 0;
    const auto* p = static_cast<const uint8_t*>(source);
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Writes fields until the format ends or one fails. After an error the earlier fields stay in dest
// and *outPackedSize is not written. The arguments are used up by the call, so a caller must not
// read on from args.
OSStatus PackVAList(void* dest, uint32_t destSize, uint32_t* outPackedSize, const char* format, va_list args)
{
    if (format == nullptr)
        return kParamErr;
    auto* out = static_cast<uint8_t*>(dest);
    // Held in 64 bits so that pos plus a field's size cannot wrap in the fit check; as each
    // advance is checked against destSize, the final narrowing loses nothing.
    uint64_t pos = 0;
    // Checks that a field of `need` bytes fits; a NULL destination holds nothing.
    auto fits = [&](uint64_t need) { return need == 0 || (out != nullptr && pos + need <= destSize); };

    for (const char* f = format; *f != '\0'; ++f) {
        switch (*f) {
        case 'b': {
            // Read as int because char and short arguments are promoted to int when passed through
            // "...".
            int v = va_arg(args, int);
            if (!fits(1))
                return kSizeErr;
            out[pos++] = static_cast<uint8_t>(v);
            break;
        }
        case 'h': {
            int v = va_arg(args, int);
            if (!fits(2))
                return kSizeErr;
            pos += PackN(out + pos, 2, static_cast<uint32_t>(v));
            break;
        }
        case 'w': {
            uint32_t v = va_arg(args, uint32_t);
            if (!fits(4))
                return kSizeErr;
            pos += PackN(out + pos, 4, v);
            break;
        }
        case 'i': {
            // Takes two arguments, the byte count and then the value. Both are read before the
            // count is judged, which keeps later fields in step with their arguments.
            uint32_t n = va_arg(args, uint32_t);
            uint32_t v = va_arg(args, uint32_t);
            if (n >= 1 && n <= 4) {
                if (!fits(n))
                    return kSizeErr;
                pos += PackN(out + pos, n, v);
            }
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            // A NULL string packs like an empty one, as a single zero byte; "ab" takes 3 bytes
            // with its terminator.
            size_t len = s ? std::strlen(s) : 0;
            if (!fits(static_cast<uint64_t>(len) + 1))
                return kSizeErr;
            if (len)
                std::memcpy(out + pos, s, len);
            out[pos + len] = 0;
            pos += len + 1;
            break;
        }
        case 'n': {
            uint32_t n = va_arg(args, uint32_t);
            const void* bytes = va_arg(args, const void*);
            if (!fits(n))
                return kSizeErr;
            if (n) {
                if (bytes)
                    std::memcpy(out + pos, bytes, n);
                else
                    std::memset(out + pos, 0, n); // no bytes given: reserve the room as zeros
            }
            pos += n;
            break;
        }
        case ' ':
            break;
        default:
            return kUnsupportedErr;
        }
    }
    if (outPackedSize)
        *outPackedSize = static_cast<uint32_t>(pos);
    return kNoErr;
}

OSStatus Pack(void* dest, uint32_t destSize, uint32_t* outPackedSize, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OSStatus err = PackVAList(dest, destSize, outPackedSize, format, args);
    va_end(args);
    return err;
}

// Adds up field sizes without writing. It must read arguments of the same types and order as
// PackVAList, even those whose value does not matter, or a later count or string would be taken
// from the wrong argument.
OSStatus PackedSizeVAList(uint32_t* outSize, const char* format, va_list args)
{
    if (format == nullptr)
        return kParamErr;
    uint64_t total = 0;
    for (const char* f = format; *f != '\0'; ++f) {
        switch (*f) {
        case 'b':
            (void)va_arg(args, int);
            total += 1;
            break;
        case 'h':
            (void)va_arg(args, int);
            total += 2;
            break;
        case 'w':
            (void)va_arg(args, uint32_t);
            total += 4;
            break;
        case 'i': {
            uint32_t n = va_arg(args, uint32_t);
            (void)va_arg(args, uint32_t);
            total += n;
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            total += (s ? std::strlen(s) : 0) + 1;
            break;
        }
        case 'n': {
            uint32_t n = va_arg(args, uint32_t);
            (void)va_arg(args, const void*);
            total += n;
            break;
        }
        case ' ':
            break;
        default:
            return kUnsupportedErr;
        }
        // Checked after each field, so the 64-bit total is stopped soon after passing the 32-bit
        // limit.
        if (total > UINT32_MAX)
            return kRangeErr;
    }
    if (outSize)
        *outSize = static_cast<uint32_t>(total);
    return kNoErr;
}

OSStatus PackedSize(uint32_t* outSize, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OSStatus err = PackedSizeVAList(outSize, format, args);
    va_end(args);
    return err;
}

// Reads fields in order into the given pointers; a NULL pointer skips its field but still
// advances. On an error the outputs already written stay written.
OSStatus UnpackVAList(const void* source, uint32_t sourceLength, const char* format, va_list args)
{
    if (format == nullptr || (source == nullptr && sourceLength != 0))
        return kParamErr;
    const auto* p = static_cast<const uint8_t*>(source);
    uint32_t pos = 0;
    // Cannot go below zero, because pos moves only after a field was checked against this value.
    auto remaining = [&]() { return sourceLength - pos; };

    for (const char* f = format; *f != '\0'; ++f) {
        switch (*f) {
        case 'b': {
            auto* out = va_arg(args, uint8_t*);
            if (remaining() < 1)
                return kSizeErr;
            if (out)
                *out = p[pos];
            pos += 1;
            break;
        }
        case 'h': {
            auto* out = va_arg(args, uint16_t*);
            if (remaining() < 2)
                return kSizeErr;
            if (out)
                *out = static_cast<uint16_t>(UnpackN(p + pos, 2));
            pos += 2;
            break;
        }
        case 'w': {
            auto* out = va_arg(args, uint32_t*);
            if (remaining() < 4)
                return kSizeErr;
            if (out)
                *out = UnpackN(p + pos, 4);
            pos += 4;
            break;
        }
        case 'i': {
            // The count is passed by value, ahead of the pointer that receives the number.
            uint32_t n = va_arg(args, uint32_t);
            auto* out = va_arg(args, uint32_t*);
            if (n > remaining())
                return kSizeErr;
            if (out)
                *out = UnpackN(p + pos, n);
            pos += n;
            break;
        }
        case 's': {
            auto* outText = va_arg(args, const char**);
            auto* outLength = va_arg(args, uint32_t*);
            // Tested before the search, since an empty source may be a NULL pointer that memchr
            // must not be given.
            if (remaining() == 0)
                return kSizeErr;
            // The search is bounded by the bytes left, so a string without a terminator ends in
            // kSizeErr rather than reading past the source.
            const void* nul = std::memchr(p + pos, 0, remaining());
            if (nul == nullptr)
                return kSizeErr;
            uint32_t len = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (p + pos));
            // Points into source, no copy is made: the text is valid only as long as the source
            // block. The length leaves out the terminator, which pos then steps over.
            if (outText)
                *outText = reinterpret_cast<const char*>(p + pos);
            if (outLength)
                *outLength = len;
            pos += len + 1;
            break;
        }
        case 'n': {
            uint32_t n = va_arg(args, uint32_t);
            auto* out = va_arg(args, const uint8_t**);
            if (n > remaining())
                return kSizeErr;
            // Also a pointer into source, with the same lifetime as the strings of 's'.
            if (out)
                *out = p + pos;
            pos += n;
            break;
        }
        case ' ':
            break;
        default:
            return kUnsupportedErr;
        }
    }
    return kNoErr;
}

OSStatus Unpack(const void* source, uint32_t sourceLength, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OSStatus err = UnpackVAList(source, sourceLength, format, args);
    va_end(args);
    return err;
}

// ---------------------------------------------------------------------------
// PtrArray
// ---------------------------------------------------------------------------

PtrArray* PtrArrayInit(PtrArray* array)
{
    // Overwrites the fields without freeing, so it is for a new array or one whose storage is
    // already gone.
    if (array) {
        array->storage = nullptr;
        array->nUsed = 0;
        array->nReserved = 0;
    }
    return array;
}

OSStatus PtrArrayAppend(PtrArray* array, void* pointer)
{
    if (array == nullptr)
        return kParamErr;
    if (array->nUsed >= array->nReserved) {
        uint32_t reserve;
        // The first block holds 4096 pointers, then 8192, 16384 and so on, which keeps moves rare
        // in long runs of appends. Past half the 32-bit range doubling would wrap, so growth is
        // refused.
        if (array->nReserved < 4096)
            reserve = 4096;
        else if (array->nReserved > UINT32_MAX / 2)
            return kNoMemoryErr;
        else
            reserve = array->nReserved * 2;
        void* storage = Reallocate(array->storage, static_cast<size_t>(reserve) * sizeof(void*));
        // The old storage is still valid and still recorded in the array, so the entries added so
        // far remain usable.
        if (storage == nullptr)
            return kNoMemoryErr;
        array->storage = static_cast<void**>(storage);
        array->nReserved = reserve;
    }
    array->storage[array->nUsed++] = pointer;
    return kNoErr;
}

void PtrArrayFree(PtrArray* array)
{
    if (array == nullptr)
        return;
    // Frees the table of pointers, not what they point to. The array is then empty and can be
    // appended to again.
    std::free(array->storage);
    PtrArrayInit(array);
}

// ---------------------------------------------------------------------------
// MemZone
// ---------------------------------------------------------------------------

void MemZoneInit(MemZone* zone, uint32_t minSize)
{
    if (zone == nullptr)
        return;
    zone->currentChunk = nullptr;
    zone->chunkList = nullptr;
    zone->minSize = minSize ? minSize : 4096;
}

namespace
{
bool ChunkHasRoom(const MemZoneChunk* chunk, uint32_t size)
{
    // Compares the space left with size rather than adding size to nextFree, which could go past
    // the end of the block.
    return static_cast<size_t>(chunk->end - chunk->nextFree) >= size;
}

void* TakePiece(MemZoneChunk* chunk, uint32_t size)
{
    void* piece = chunk->nextFree;
    chunk->nextFree += size;
    return piece;
}
} // namespace

// Tries the current chunk, then the list from its oldest chunk, then makes a new one. Pieces
// cannot be freed singly; they last until MemZoneFree. They start zeroed, as chunks come from
// calloc and space is not handed out twice.
OSStatus MemZoneAlloc(MemZone* zone, uint32_t size, void** outPointer)
{
    if (zone == nullptr)
        return kParamErr;
    void* piece = nullptr;
    if (zone->currentChunk && ChunkHasRoom(zone->currentChunk, size)) {
        piece = TakePiece(zone->currentChunk, size);
    } else {
        // Follows the search so that, if no chunk has room, it ends on the tail where the new
        // chunk is linked.
        MemZoneChunk* last = nullptr;
        for (MemZoneChunk* c = zone->chunkList; c; c = c->next) {
            if (ChunkHasRoom(c, size)) {
                piece = TakePiece(c, size);
                break;
            }
            last = c;
        }
        if (piece == nullptr) {
            // A request above the minimum gets a chunk of its own size: with minSize 4096, asking
            // for 5000 makes 5000 usable bytes.
            size_t usable = std::max(zone->minSize, size);
            auto* chunk = static_cast<MemZoneChunk*>(std::calloc(1, sizeof(MemZoneChunk) + usable));
            if (chunk == nullptr)
                return kNoMemoryErr;
            // The usable bytes follow the header in the same allocation, so one free per chunk
            // releases both.
            uint8_t* start = reinterpret_cast<uint8_t*>(chunk) + sizeof(MemZoneChunk);
            chunk->nextFree = start;
            chunk->end = start + usable;
            chunk->next = nullptr;
            if (last)
                last->next = chunk;
            else
                zone->chunkList = chunk;
            zone->currentChunk = chunk;
            piece = TakePiece(chunk, size);
        }
    }
    if (outPointer)
        *outPointer = piece;
    return kNoErr;
}

void MemZoneFree(MemZone* zone)
{
    if (zone == nullptr)
        return;
    MemZoneChunk* c = zone->chunkList;
    while (c) {
        // Read before the free, because the link lives inside the chunk being released.
        MemZoneChunk* next = c->next;
        std::free(c);
        c = next;
    }
    // minSize is kept, so the zone can be used again without another MemZoneInit; pointers taken
    // from it earlier are no longer valid.
    zone->currentChunk = nullptr;
    zone->chunkList = nullptr;
}

// ---------------------------------------------------------------------------
// Byte and number helpers
// ---------------------------------------------------------------------------

void MemReverse(void* data, uint32_t count)
{
    if (count < 2)
        return;
    auto* p = static_cast<uint8_t*>(data);
    std::reverse(p, p + count);
}

void MemReverseCopy(const void* source, uint32_t count, void* dest)
{
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(dest);
    // The ranges must not overlap: in place, the first half would be overwritten before it is
    // read. MemReverse does the in-place case.
    for (uint32_t i = 0; i < count; ++i)
        d[i] = s[count - 1 - i];
}

void EndianSwapData16Bit(void* data, uint32_t byteCount)
{
    auto* p = static_cast<uint8_t*>(data);
    // An odd last byte has no partner and stays where it is.
    for (uint32_t i = 0; i + 1 < byteCount; i += 2)
        std::swap(p[i], p[i + 1]);
}

void EndianSwapData16BitCopy(const void* source, uint32_t byteCount, void* dest)
{
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(dest);
    for (uint32_t i = 0; i + 1 < byteCount; i += 2) {
        // Both bytes are read before either is written, so source and dest may be the same block.
        // An odd last byte is not copied.
        uint8_t a = s[i], b = s[i + 1];
        d[i] = b;
        d[i + 1] = a;
    }
}

uint32_t BCDToInteger(const void* bytes, uint32_t count)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t value = 0;
    // Each byte holds two decimal digits, high half first: 12 34 gives 1234. Halves above 9 are
    // not rejected, and results beyond 32 bits wrap; four bytes of valid digits always fit.
    for (uint32_t i = 0; i < count; ++i) {
        value = value * 10 + (p[i] >> 4);
        value = value * 10 + (p[i] & 0x0F);
    }
    return value;
}

uint16_t RangedRandom(uint16_t min, uint16_t max)
{
    if (min > max)
        return min;
    uint32_t r = static_cast<uint32_t>(std::rand()) & 0xFFFFu;
    // Both ends are included: 10 to 12 has span 3. In 32 bits the full range 0 to 65535 gives
    // 65536, which would be 0 in 16 bits.
    uint32_t span = static_cast<uint32_t>(max) - min + 1;
    return static_cast<uint16_t>(min + r % span);
}

int32_t TranslateValue(int32_t inMin, int32_t inMax, int32_t value, int32_t outMin, int32_t outMax)
{
    // An empty input range would divide by zero below.
    if (inMin == inMax)
        return outMin;
    // Differences are taken in 64 bits because two int32_t values can lie further apart than
    // int32_t holds. Value 5 in 0 to 10, mapped to 0 to 100, gives 0.5 × 100 = 50. Large values
    // are approximate, as float keeps about 7 digits.
    float scaled = static_cast<float>(static_cast<int64_t>(value) - inMin) /
                   static_cast<float>(static_cast<int64_t>(inMax) - inMin) *
                   static_cast<float>(static_cast<int64_t>(outMax) - outMin);
    // The offset is cut toward zero before outMin is added, so -7.5 becomes -7.
    double t = std::trunc(static_cast<double>(scaled)) + outMin;
    if (!(t == t))
        return outMin;
    // A value outside inMin to inMax is extrapolated, not clamped to the output range; just the
    // int32_t limits are enforced, before the cast.
    if (t > INT32_MAX)
        return INT32_MAX;
    if (t < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(t);
}

double RoundTo(double value, double step)
{
    // With a positive step, halves go up: 7.5 by 5 gives 10, and -7.5 by 5 gives -5. The step must
    // not be 0.
    return step * std::floor(value / step + 0.5);
}
