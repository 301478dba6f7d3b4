/*
 * Exercises the byte buffer, temporary buffer, pack and unpack, pointer array, memory zone and
 * small number helpers, mainly through returned status codes and the public fields of their
 * records. Expected values are written out by hand, so these tests also pin down edge behaviour
 * such as rounding, wrap-around and refused input. ASSERT stops a test where later lines depend on
 * the result, while EXPECT lets it go on. Growth failures are forced through one replaceable
 * reallocation hook, which the buffer and pointer array tests share, so it has to be put back
 * before later code allocates.
 */
#include "utility/Buffers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Copies only the bytes within length, not the whole capacity, so one vector comparison checks
// both length and content.
std::vector<uint8_t> Bytes(const DataBuffer* b)
{
    return std::vector<uint8_t>(b->data, b->data + b->length);
}

// Leaves out the terminating NUL and stops at the first one. Expected bytes that contain zeros
// therefore have to be spelled out as a vector instead.
std::vector<uint8_t> Bytes(const char* text)
{
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// Owns a DataBuffer for the length of a test.
struct BufferHolder {
    // Stays null until a create call fills it in. The destructor may still run on null, because
    // DataBufferRelease accepts it.
    DataBuffer* buffer = nullptr;
    ~BufferHolder() { DataBufferRelease(buffer); }
};

// Makes every reallocation fail while alive.
struct FailingRealloc {
    FailingRealloc()
    {
        korvane::SetBufferReallocForTesting([](void*, size_t) -> void* { return nullptr; });
    }
    // Passing nullptr brings working reallocation back. FailedShrinkKeepsLargerBlockAndNewLength
    // relies on this when it shrinks its buffer after the guard's scope has closed.
    ~FailingRealloc() { korvane::SetBufferReallocForTesting(nullptr); }
};

// ---------------------------------------------------------------------------
// DataBuffer
// ---------------------------------------------------------------------------

TEST(DataBuffer, CapacityRule)
{
    // Pairs sit on both sides of each step. Lengths below 256 get 256, those below 4096 get 4096,
    // and larger ones round up to a multiple of 32768, so 4096 gives 32768 and 32769 gives 65536.
    // Rounding up 0xFFFF8001 would need 2^32, which does not fit in 32 bits, so 0 reports that no
    // capacity exists.
    struct {
        uint32_t length, capacity;
    } cases[] = {{0, 256},        {255, 256},     {256, 4096},    {4095, 4096},
                 {4096, 32768},   {32768, 32768}, {32769, 65536}, {0xFFFF8000u, 0xFFFF8000u},
                 {0xFFFF8001u, 0}};
    for (auto& c : cases)
        EXPECT_EQ(DataBufferCapacityFor(c.length), c.capacity) << c.length;

    // Creation must apply the same rule. The content is not compared here, since a null source
    // supplies no bytes.
    for (uint32_t length : {0u, 255u, 256u, 4095u, 4096u, 32769u}) {
        BufferHolder h;
        ASSERT_EQ(DataBufferCreate(nullptr, length, &h.buffer), kNoErr);
        EXPECT_EQ(h.buffer->length, length);
        EXPECT_EQ(h.buffer->capacity, DataBufferCapacityFor(length));
    }
}

TEST(DataBuffer, CreateFollowsSourceConvention)
{
    BufferHolder copied, zeroed;
    // The source argument has three meanings: a real pointer is copied from, the zero-fill marker
    // asks for zeros, and null gives no content. The marker is recognised by its pointer value and
    // is not read as data.
    ASSERT_EQ(DataBufferCreate("abc", 3, &copied.buffer), kNoErr);
    EXPECT_EQ(Bytes(copied.buffer), Bytes("abc"));

    ASSERT_EQ(DataBufferCreate(kDataBufferZeroFill, 300, &zeroed.buffer), kNoErr);
    EXPECT_EQ(Bytes(zeroed.buffer), std::vector<uint8_t>(300, 0));

    // With no place to return the new buffer, the call is refused as a parameter error.
    EXPECT_EQ(DataBufferCreate("abc", 3, nullptr), kParamErr);
}

TEST(DataBuffer, ResizeSetsCapacityAndFills)
{
    BufferHolder h;
    // 5000 lies between 4096 and 32768, hence the 32768 capacity. Starting large lets the next
    // resize show a real shrink.
    ASSERT_EQ(DataBufferCreate(nullptr, 5000, &h.buffer), kNoErr);
    EXPECT_EQ(h.buffer->capacity, 32768u);
    std::memcpy(h.buffer->data, "0123456789", 10);

    // NULL keeps the bytes; the block shrinks to the rule's value.
    ASSERT_EQ(DataBufferResize(h.buffer, nullptr, 10), kNoErr);
    EXPECT_EQ(h.buffer->capacity, 256u);
    EXPECT_EQ(Bytes(h.buffer), Bytes("0123456789"));

    // A source given to resize replaces the content from the first byte; it is not appended.
    ASSERT_EQ(DataBufferResize(h.buffer, "xyz", 3), kNoErr);
    EXPECT_EQ(Bytes(h.buffer), Bytes("xyz"));

    // The zero fill covers the whole new length, including the three bytes that held "xyz", not
    // just the added part.
    ASSERT_EQ(DataBufferResize(h.buffer, kDataBufferZeroFill, 4096), kNoErr);
    EXPECT_EQ(h.buffer->capacity, 32768u);
    EXPECT_EQ(Bytes(h.buffer), std::vector<uint8_t>(4096, 0));

    // No capacity exists for this length, so the call fails before changing the record, and the
    // length stays at 4096.
    EXPECT_EQ(DataBufferResize(h.buffer, nullptr, 0xFFFFFFFFu), kNoMemoryErr);
    EXPECT_EQ(h.buffer->length, 4096u);
}

TEST(DataBuffer, AdjustSize)
{
    BufferHolder h;
    ASSERT_EQ(DataBufferCreate("abc", 3, &h.buffer), kNoErr);

    // The size argument is a signed change, and the source describes only the bytes added at the
    // end.
    ASSERT_EQ(DataBufferAdjustSize(h.buffer, "de", 2), kNoErr);
    EXPECT_EQ(Bytes(h.buffer), Bytes("abcde"));
    ASSERT_EQ(DataBufferAdjustSize(h.buffer, kDataBufferZeroFill, 2), kNoErr);
    EXPECT_EQ(Bytes(h.buffer), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 0, 0}));
    // The length goes from 7 to 4107, which needs a 32768 block. Taking 4105 away leaves 2 bytes,
    // and the capacity falls back to 256.
    ASSERT_EQ(DataBufferAdjustSize(h.buffer, nullptr, 4100), kNoErr);
    EXPECT_EQ(h.buffer->capacity, 32768u);
    ASSERT_EQ(DataBufferAdjustSize(h.buffer, nullptr, -4105), kNoErr);
    EXPECT_EQ(Bytes(h.buffer), Bytes("ab"));
    EXPECT_EQ(h.buffer->capacity, 256u);

    // Below zero is refused and changes nothing.
    uint8_t* data = h.buffer->data;
    EXPECT_EQ(DataBufferAdjustSize(h.buffer, nullptr, -3), kRangeErr);
    EXPECT_EQ(h.buffer->data, data);
    EXPECT_EQ(Bytes(h.buffer), Bytes("ab"));
    EXPECT_EQ(h.buffer->capacity, 256u);
}

TEST(DataBuffer, AppendGrowsOnlyWhenNeeded)
{
    BufferHolder h;
    // 250 + 10 = 260 no longer fits in 256, so this append has to move up to the 4096 step.
    ASSERT_EQ(DataBufferCreate(kDataBufferZeroFill, 250, &h.buffer), kNoErr);
    ASSERT_EQ(DataBufferAppendData(h.buffer, "0123456789", 10), kNoErr);
    EXPECT_EQ(h.buffer->capacity, 4096u);
    EXPECT_EQ(h.buffer->length, 260u);
    EXPECT_EQ(std::memcmp(h.buffer->data + 250, "0123456789", 10), 0);

    // Capacity suffices: left alone; the zero-fill marker appends zeros.
    ASSERT_EQ(DataBufferAppendData(h.buffer, kDataBufferZeroFill, 3), kNoErr);
    EXPECT_EQ(h.buffer->capacity, 4096u);
    EXPECT_EQ(h.buffer->length, 263u);
    EXPECT_EQ(h.buffer->data[260] | h.buffer->data[261] | h.buffer->data[262], 0);

    // Shrinking to a small length then appending never shrinks the block.
    ASSERT_EQ(DataBufferResize(h.buffer, nullptr, 0), kNoErr);
    EXPECT_EQ(h.buffer->capacity, 256u);
    ASSERT_EQ(DataBufferAppendData(h.buffer, "x", 1), kNoErr);
    EXPECT_EQ(h.buffer->capacity, 256u);
}

TEST(DataBuffer, LengthOverflowIsRefusedWithoutChange)
{
    // A record whose length is near the 32-bit limit; the checks come before any
    // byte is touched, so a small block stands in for the large one.
    uint8_t block[16] = {};
    // The fields are data, length and capacity. These records are kept out of BufferHolder because
    // their block lives on the stack and must not be released.
    DataBuffer fake{block, 0xFFFFFFF0u, 0xFFFFFFF0u};
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits. Without a check the buffer would seem to need
    // only 16 bytes, so append, adjust and replace each have to refuse it.
    EXPECT_EQ(DataBufferAppendData(&fake, nullptr, 0x20), kRangeErr);
    EXPECT_EQ(DataBufferAdjustSize(&fake, nullptr, 0x20), kRangeErr);
    EXPECT_EQ(DataBufferReplaceData(&fake, 0, 0, nullptr, 0x20), kRangeErr);
    EXPECT_EQ(fake.data, block);
    EXPECT_EQ(fake.length, 0xFFFFFFF0u);
    EXPECT_EQ(fake.capacity, 0xFFFFFFF0u);

    // A length that fits 32 bits but whose capacity would not.
    DataBuffer near{block, 0xFFFF7FF0u, 0xFFFF8000u};
    // The new length would be 0xFFFF8010, a valid 32-bit number but above 0xFFFF8000, the largest
    // capacity the rule can give. That is why the error is about memory and not range.
    EXPECT_EQ(DataBufferAppendData(&near, nullptr, 0x20), kNoMemoryErr);
    EXPECT_EQ(near.length, 0xFFFF7FF0u);
    EXPECT_EQ(near.data, block);

    // An offset + count that wraps around 32 bits is out of range.
    DataBuffer small{block, 16, 16};
    // 8 + 0xFFFFFFFC wraps to 4, which would pass a plain comparison with the length of 16.
    EXPECT_EQ(DataBufferReplaceData(&small, 8, 0xFFFFFFFCu, nullptr, 0), kRangeErr);
    EXPECT_EQ(small.length, 16u);
}

TEST(DataBuffer, ReplaceData)
{
    // An offset equal to the length is allowed and acts as an append, as in the case with offset
    // 6. Offset 7 is out of range even with nothing to remove, and 5 + 2 reaches past the 6 bytes.
    // Refused cases must leave "abcdef" as it was.
    struct {
        uint32_t offset, oldCount;
        const char* source;
        uint32_t newCount;
        OSStatus status;
        const char* result;
    } cases[] = {
        {2, 2, "XYZ", 3, kNoErr, "abXYZef"}, {2, 3, nullptr, 0, kNoErr, "abf"}, {1, 2, "QR", 2, kNoErr, "aQRdef"},
        {6, 0, "gh", 2, kNoErr, "abcdefgh"}, {0, 6, "", 0, kNoErr, ""},         {5, 2, "X", 1, kRangeErr, "abcdef"},
        {7, 0, "X", 1, kRangeErr, "abcdef"},
    };
    for (auto& c : cases) {
        BufferHolder h;
        ASSERT_EQ(DataBufferCreate("abcdef", 6, &h.buffer), kNoErr);
        EXPECT_EQ(DataBufferReplaceData(h.buffer, c.offset, c.oldCount, c.source, c.newCount), c.status)
            << c.offset << "/" << c.oldCount;
        EXPECT_EQ(Bytes(h.buffer), Bytes(c.result)) << c.offset << "/" << c.oldCount;
    }
}

TEST(DataBuffer, ReplaceDataResizesAcrossSteps)
{
    BufferHolder h;
    ASSERT_EQ(DataBufferCreate("abcdef", 6, &h.buffer), kNoErr);
    // Inserting 5000 zeros at offset 3 puts them at 3 to 5002 and moves "def" to 5003. The block
    // must grow before the tail is moved, since the old one holds only 256 bytes.
    ASSERT_EQ(DataBufferReplaceData(h.buffer, 3, 0, kDataBufferZeroFill, 5000), kNoErr);
    EXPECT_EQ(h.buffer->length, 5006u);
    EXPECT_EQ(h.buffer->capacity, 32768u);
    EXPECT_EQ(std::memcmp(h.buffer->data, "abc", 3), 0);
    EXPECT_EQ(std::memcmp(h.buffer->data + 5003, "def", 3), 0);
    EXPECT_EQ(h.buffer->data[3] | h.buffer->data[5002], 0);

    // Removing the same span closes the gap and lets the capacity drop back to 256, so replacing
    // can shrink the block too.
    ASSERT_EQ(DataBufferReplaceData(h.buffer, 3, 5000, nullptr, 0), kNoErr);
    EXPECT_EQ(Bytes(h.buffer), Bytes("abcdef"));
    EXPECT_EQ(h.buffer->capacity, 256u);
}

TEST(DataBuffer, FailedGrowthLeavesBufferAsItWas)
{
    BufferHolder h;
    ASSERT_EQ(DataBufferCreate("abcdef", 6, &h.buffer), kNoErr);
    // Installed after the buffer exists, so the failures below come from growing it. Being
    // declared later than the holder, it is also destroyed first, and the hook is back to normal
    // when the buffer is released.
    FailingRealloc failing;
    std::vector<uint8_t> big(5000, 'x');
    EXPECT_EQ(DataBufferAppendData(h.buffer, big.data(), 5000), kNoMemoryErr);
    EXPECT_EQ(DataBufferAdjustSize(h.buffer, nullptr, 5000), kNoMemoryErr);
    EXPECT_EQ(DataBufferResize(h.buffer, big.data(), 5000), kNoMemoryErr);
    // Replace must get its memory before it moves the tail or writes anything, or a failure would
    // leave the text half edited.
    EXPECT_EQ(DataBufferReplaceData(h.buffer, 1, 1, big.data(), 5000), kNoMemoryErr);
    EXPECT_EQ(Bytes(h.buffer), Bytes("abcdef"));
    EXPECT_EQ(h.buffer->capacity, 256u);
}

TEST(DataBuffer, FailedShrinkKeepsLargerBlockAndNewLength)
{
    BufferHolder h;
    std::vector<uint8_t> bytes(5000);
    // Each byte holds the low 8 bits of its index, so a byte that has moved shows where it came
    // from.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(DataBufferCreate(bytes.data(), 5000, &h.buffer), kNoErr);
    {
        FailingRealloc failing;
        // The result keeps bytes 0 and 1, then 'Z', then the 8 bytes from index 4992 on: 5000 -
        // 4990 + 1 = 11. Index 4992 is 0x1380, so the tail starts with 0x80. Failing to get a
        // smaller block is no error, because the data still fits in the old one.
        ASSERT_EQ(DataBufferReplaceData(h.buffer, 2, 4990, "Z", 1), kNoErr);
        EXPECT_EQ(h.buffer->capacity, 32768u);
        EXPECT_EQ(h.buffer->length, 11u);
        EXPECT_EQ(Bytes(h.buffer), (std::vector<uint8_t>{0, 1, 'Z', 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}));

        // Both lengths call for a 256 block that cannot be had here, yet the calls succeed and
        // keep 32768.
        ASSERT_EQ(DataBufferAdjustSize(h.buffer, nullptr, -1), kNoErr);
        ASSERT_EQ(DataBufferResize(h.buffer, nullptr, 3), kNoErr);
        EXPECT_EQ(h.buffer->length, 3u);
        EXPECT_EQ(h.buffer->capacity, 32768u);
    }
    // Later growth within the kept block needs no allocation, and a later shrink succeeds.
    ASSERT_EQ(DataBufferAppendData(h.buffer, "q", 1), kNoErr);
    EXPECT_EQ(Bytes(h.buffer), (std::vector<uint8_t>{0, 1, 'Z', 'q'}));
    ASSERT_EQ(DataBufferResize(h.buffer, nullptr, 4), kNoErr);
    EXPECT_EQ(h.buffer->capacity, 256u);
}

TEST(DataBuffer, ReleaseContainerHandsOverTheBlock)
{
    // A plain pointer is used instead of BufferHolder because DataBufferReleaseContainer uses up
    // the record, and the holder would release it a second time.
    DataBuffer* b = nullptr;
    ASSERT_EQ(DataBufferCreate("text", 4, &b), kNoErr);
    // Appends the one NUL byte of the empty literal, so the block can be compared as a C string
    // below and the length becomes 5.
    ASSERT_EQ(DataBufferAppendData(b, "", 1), kNoErr);
    void* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(DataBufferReleaseContainer(b, &data, &length), kNoErr);
    EXPECT_EQ(length, 5u);
    EXPECT_STREQ(static_cast<char*>(data), "text");
    // The block now belongs to the caller and is given back with std::free.
    std::free(data);

    // Without a place for the block it is freed, not leaked (the sanitizer build checks).
    ASSERT_EQ(DataBufferCreate("text", 4, &b), kNoErr);
    EXPECT_EQ(DataBufferReleaseContainer(b, nullptr, &length), kNoErr);
    EXPECT_EQ(DataBufferRelease(nullptr), kNoErr);
}

// ---------------------------------------------------------------------------
// TempBuffer
// ---------------------------------------------------------------------------

TEST(TempBuffer, ChoosesCallerBufferOrBoundedBlock)
{
    // When the request fits, the caller's buffer is used and its full size is reported, so 100 out
    // of 512 gives 512. Otherwise a block is allocated: 513 gives 1024, and a huge request is cut
    // to 16777216. Callers must therefore go by the returned size, which can be less than they
    // wanted.
    char stack[512];
    struct {
        uint32_t wanted, callerSize;
        bool usesCaller;
        uint32_t size;
    } cases[] = {
        {100, 512, true, 512},
        {512, 512, true, 512},
        {1000, 512, false, 1024},
        {513, 512, false, 1024},
        {0x7FFFFFFF, 512, false, 16777216},
        {1, 0, false, 512},
    };
    for (auto& c : cases) {
        void* allocation = nullptr;
        void* buffer = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(TempBufferCreate(c.wanted, stack, c.callerSize, &allocation, &buffer, &size), kNoErr) << c.wanted;
        EXPECT_EQ(size, c.size) << c.wanted;
        if (c.usesCaller) {
            EXPECT_EQ(allocation, kTempBufferNoAllocation);
            EXPECT_EQ(buffer, stack);
        } else {
            EXPECT_NE(allocation, kTempBufferNoAllocation);
            EXPECT_EQ(buffer, allocation);
            std::memset(buffer, 0xA5, size); // the whole block is usable
        }
        // Release is called in both cases, so callers need not remember which buffer they got; the
        // no-allocation marker is accepted here.
        EXPECT_EQ(TempBufferRelease(allocation), kNoErr);
    }
    EXPECT_EQ(TempBufferRelease(nullptr), kNoErr);
}

// ---------------------------------------------------------------------------
// Pack / unpack
// ---------------------------------------------------------------------------

TEST(Pack, WritesFieldsBigEndian)
{
    uint8_t out[32];
    // Starts at a value no call here produces, so a count that was not stored would show up.
    uint32_t packed = 99;

    ASSERT_EQ(Pack(out, sizeof(out), &packed, "hh", 0x1234, 0x5678), kNoErr);
    EXPECT_EQ(packed, 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));

    // "i" takes a byte count before its value and writes that many low bytes, so 3 and 0xAABBCCDD
    // give BB CC DD.
    ASSERT_EQ(Pack(out, sizeof(out), &packed, "wi", 0xDEADBEEFu, 3u, 0xAABBCCDDu), kNoErr);
    EXPECT_EQ(packed, 7u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 7), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0xBB, 0xCC, 0xDD}));

    // Blanks are nothing; "b" keeps the low 8 bits.
    ASSERT_EQ(
        Pack(out, sizeof(out), &packed, "n nnnnn bbb", 1u, "A", 1u, "B", 1u, "C", 1u, "D", 1u, "E", 1u, "F", 1, 2, 3),
        kNoErr);
    EXPECT_EQ(packed, 9u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9), (std::vector<uint8_t>{'A', 'B', 'C', 'D', 'E', 'F', 1, 2, 3}));

    // 0x1FF is cut to 0xFF. "n" takes a count and a pointer, and a count of 0 adds nothing but
    // still uses up both arguments, giving 1 + 2 + 1 + 1 + 0 = 5.
    ASSERT_EQ(Pack(out, sizeof(out), &packed, "bnbbn", 0x1FF, 2u, "xy", 7, 8, 0u, "ignored"), kNoErr);
    EXPECT_EQ(packed, 5u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0xFF, 'x', 'y', 7, 8}));

    ASSERT_EQ(Pack(out, sizeof(out), &packed, "s", "ab"), kNoErr);
    EXPECT_EQ(packed, 3u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x61, 0x62, 0x00}));

    // "i" outside 1..4 writes nothing; an empty format packs 0 bytes.
    ASSERT_EQ(Pack(out, sizeof(out), &packed, "ii", 0u, 0x11u, 6u, 0x22u), kNoErr);
    EXPECT_EQ(packed, 0u);
    ASSERT_EQ(Pack(out, sizeof(out), &packed, ""), kNoErr);
    EXPECT_EQ(packed, 0u);
}

TEST(Pack, UnknownLetterStopsAfterEarlierFields)
{
    uint8_t out[8] = {};
    uint32_t packed = 77;
    // The first "h" is already written when "Q" is met, and nothing after it is. The packed count
    // is stored only on success, so it keeps 77.
    EXPECT_EQ(Pack(out, sizeof(out), &packed, "hQh", 0x0102, 0x0304), kUnsupportedErr);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 0x02);
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(packed, 77u);

    uint32_t size = 0;
    EXPECT_EQ(PackedSize(&size, "bZ", 1), kUnsupportedErr);
    EXPECT_EQ(Unpack(out, sizeof(out), "bZ", nullptr), kUnsupportedErr);
}

TEST(Pack, RefusesFieldsPastDestSize)
{
    uint8_t out[6] = {};
    uint32_t packed = 55;
    // The second "w" needs 4 bytes and only one is left. A field is written whole or not at all,
    // so out[4] stays 0.
    EXPECT_EQ(Pack(out, 5, &packed, "ww", 0x01020304u, 0x05060708u), kSizeErr);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(packed, 55u);
    // The string takes 4 bytes with its NUL, one more than there is room for.
    EXPECT_EQ(Pack(out, 3, &packed, "s", "abc"), kSizeErr);
    EXPECT_EQ(Pack(nullptr, 0, &packed, "b", 1), kSizeErr);
    // A null destination is fine as long as the format writes nothing.
    EXPECT_EQ(Pack(nullptr, 0, &packed, " "), kNoErr);
}

TEST(Pack, PackedSizeMatchesFields)
{
    uint32_t size = 0;
    // 1 + 2 + 4 + 4 for "abc" with its NUL + 5 = 16.
    ASSERT_EQ(PackedSize(&size, "bhwsn", 1, 2, 3u, "abc", 5u, "12345"), kNoErr);
    EXPECT_EQ(size, 16u);
    // "i" counts its n whatever n is.
    ASSERT_EQ(PackedSize(&size, "i i", 6u, 0u, 2u, 0u), kNoErr);
    EXPECT_EQ(size, 8u);
    // The two counts add up to 2^32, which a 32-bit size cannot hold, so the sum is refused
    // instead of wrapping to 0.
    ASSERT_EQ(PackedSize(&size, "nn", 0xFFFFFFFFu, "", 1u, ""), kRangeErr);
}

TEST(Unpack, ReadsFieldsAndChecksRoom)
{
    const uint8_t data[] = {0, 1, 2, 3, 4, 5, 6, 7, 0x12, 0x34};

    const uint8_t* bytes = nullptr;
    uint16_t h = 0;
    // "n" hands back a pointer into the source without copying, so it is valid only as long as the
    // source is. 8 bytes and a 2-byte "h" use up exactly 10.
    ASSERT_EQ(Unpack(data, 10, "nh", 8u, &bytes, &h), kNoErr);
    EXPECT_EQ(bytes, data);
    EXPECT_EQ(h, 0x1234);
    // A count of 11 already exceeds the 10 bytes, while 9 passes but leaves one byte for an "h"
    // that needs two.
    EXPECT_EQ(Unpack(data, 10, "nh", 11u, &bytes, &h), kSizeErr);
    EXPECT_EQ(Unpack(data, 10, "nh", 9u, &bytes, &h), kSizeErr);

    uint32_t w = 0;
    EXPECT_EQ(Unpack(data, 3, "w", &w), kSizeErr);

    uint8_t b = 0;
    uint32_t i = 99;
    // The fields take 1 + 3 + 4 = 8 of the 9 bytes; bytes left over at the end are no error.
    ASSERT_EQ(Unpack(data + 1, 9, "bi w", &b, 3u, &i, &w), kNoErr);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(i, 0x020304u);
    EXPECT_EQ(w, 0x05060712u);

    // "i" with n outside 1..4 consumes n bytes and stores 0.
    i = 99;
    ASSERT_EQ(Unpack(data, 6, "i", 6u, &i), kNoErr);
    EXPECT_EQ(i, 0u);
    EXPECT_EQ(Unpack(data, 6, "ib", 6u, &i, &b), kSizeErr);

    // NULL outputs skip their fields.
    ASSERT_EQ(Unpack(data, 10, "bhwib", nullptr, nullptr, nullptr, 2u, nullptr, &b), kNoErr);
    EXPECT_EQ(b, 0x34);

    // Fields before a failing one are stored.
    b = 0;
    EXPECT_EQ(Unpack(data + 7, 3, "bw", &b, &w), kSizeErr);
    EXPECT_EQ(b, 7);

    EXPECT_EQ(Unpack(nullptr, 0, ""), kNoErr);
    EXPECT_EQ(Unpack(nullptr, 4, "b", &b), kParamErr);
}

TEST(Unpack, StringsPointIntoSource)
{
    const uint8_t data[] = {0x61, 0x62, 0x00, 0x7A};
    const char* text = nullptr;
    uint32_t length = 99;
    uint8_t next = 0;
    // The length leaves out the NUL, but reading moves past it, so "b" gets the byte at index 3.
    ASSERT_EQ(Unpack(data, 4, "sb", &text, &length, &next), kNoErr);
    EXPECT_EQ(text, reinterpret_cast<const char*>(data));
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(next, 0x7A);

    EXPECT_EQ(Unpack(data, 2, "s", &text, &length), kSizeErr);                  // no NUL
    EXPECT_EQ(Unpack(data, 3, "ss", &text, &length, &text, &length), kSizeErr); // empty remainder
    // The range starts at the NUL, which reads as an empty string; the length is stored even when
    // the text output is null.
    ASSERT_EQ(Unpack(data + 2, 2, "s", nullptr, &length), kNoErr);
    EXPECT_EQ(length, 0u);
}

TEST(Pack, RoundTripThroughVAListForms)
{
    uint8_t out[64];
    uint32_t size = 0, packed = 0;
    ASSERT_EQ(PackedSize(&size, "bhwisn", 0xAB, 0xCDEF, 0x01234567u, 2u, 0xFFFFu, "tag", 3u, "xyz"), kNoErr);
    // The destination size is exactly what PackedSize gave for the same arguments, so the two must
    // agree for Pack to succeed.
    ASSERT_EQ(Pack(out, size, &packed, "bhwisn", 0xAB, 0xCDEF, 0x01234567u, 2u, 0xFFFFu, "tag", 3u, "xyz"), kNoErr);
    EXPECT_EQ(packed, size);

    uint8_t b = 0;
    uint16_t h = 0;
    uint32_t w = 0, i = 0, slen = 0;
    const char* s = nullptr;
    const uint8_t* n = nullptr;
    ASSERT_EQ(Unpack(out, packed, "bhwisn", &b, &h, &w, 2u, &i, &s, &slen, 3u, &n), kNoErr);
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(h, 0xCDEF);
    EXPECT_EQ(w, 0x01234567u);
    EXPECT_EQ(i, 0xFFFFu);
    EXPECT_EQ(std::string(s, slen), "tag");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(n), 3), "xyz");
}

TEST(Pack, PackNAndUnpackN)
{
    const uint8_t data[] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(UnpackN(data, 3), 66051u);
    EXPECT_EQ(UnpackN(data, 4), 0x01020304u);
    EXPECT_EQ(UnpackN(data, 1), 1u);
    // Counts outside 1 to 4 give 0 without an error, so a caller cannot tell them from a stored
    // zero.
    EXPECT_EQ(UnpackN(data, 0), 0u);
    EXPECT_EQ(UnpackN(data, 5), 0u);

    uint8_t out[5] = {9, 9, 9, 9, 9};
    // The return value is the requested count even when nothing is written, so 5 comes back while
    // the bytes stay 9.
    EXPECT_EQ(PackN(out, 5, 0x11223344u), 5u);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(PackN(out, 0, 0x11223344u), 0u);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(PackN(out, 2, 0x11223344u), 2u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x33, 0x44, 9}));
}

// ---------------------------------------------------------------------------
// PtrArray and MemZone
// ---------------------------------------------------------------------------

TEST(PtrArray, ReservesThenDoubles)
{
    PtrArray a;
    // Filling the record with 0xFF shows that PtrArrayInit sets the fields itself and does not
    // rely on zeroed memory.
    std::memset(&a, 0xFF, sizeof(a));
    EXPECT_EQ(PtrArrayInit(&a), &a);
    EXPECT_EQ(a.storage, nullptr);
    EXPECT_EQ(a.nUsed, 0u);

    // Only the addresses of these items are stored and compared; their values are never read. The
    // 4097th is the first that does not fit the initial 4096 slots.
    int items[4097];
    ASSERT_EQ(PtrArrayAppend(&a, &items[0]), kNoErr);
    EXPECT_EQ(a.nReserved, 4096u);
    for (int k = 1; k < 4096; ++k)
        ASSERT_EQ(PtrArrayAppend(&a, &items[k]), kNoErr);
    EXPECT_EQ(a.nReserved, 4096u);
    ASSERT_EQ(PtrArrayAppend(&a, &items[4096]), kNoErr);
    EXPECT_EQ(a.nReserved, 8192u);
    EXPECT_EQ(a.nUsed, 4097u);
    EXPECT_EQ(a.storage[0], &items[0]);
    EXPECT_EQ(a.storage[4096], &items[4096]);

    PtrArrayFree(&a);
    EXPECT_EQ(a.storage, nullptr);
    EXPECT_EQ(a.nUsed, 0u);
    EXPECT_EQ(a.nReserved, 0u);
}

TEST(PtrArray, FailedGrowthLeavesArrayUnchanged)
{
    PtrArray a;
    PtrArrayInit(&a);
    int x = 0;
    {
        FailingRealloc failing;
        // The array has no storage yet, so this first append must allocate and goes through the
        // same hook as the buffers.
        EXPECT_EQ(PtrArrayAppend(&a, &x), kNoMemoryErr);
    }
    EXPECT_EQ(a.storage, nullptr);
    EXPECT_EQ(a.nReserved, 0u);
    EXPECT_EQ(a.nUsed, 0u);
    PtrArrayFree(&a);
}

TEST(MemZone, PlacesPiecesInChunks)
{
    MemZone zone;
    // A minimum size of 0 selects the default of 4096.
    MemZoneInit(&zone, 0);
    EXPECT_EQ(zone.minSize, 4096u);
    MemZoneInit(&zone, 4096);

    void* big = nullptr;
    // A request above the minimum gets a chunk of exactly its own size, which leaves that chunk
    // full and forces the next piece into a new one.
    ASSERT_EQ(MemZoneAlloc(&zone, 5000, &big), kNoErr);
    MemZoneChunk* first = zone.chunkList;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->end - static_cast<uint8_t*>(big), 5000);
    EXPECT_EQ(first->nextFree, first->end);
    std::memset(big, 1, 5000);

    void* small = nullptr;
    ASSERT_EQ(MemZoneAlloc(&zone, 10, &small), kNoErr);
    MemZoneChunk* second = first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(zone.currentChunk, second);
    EXPECT_EQ(second->end - static_cast<uint8_t*>(small), 4096);
    // Chunks are zero-filled; pieces follow one another byte for byte.
    EXPECT_EQ(static_cast<uint8_t*>(small)[0], 0);
    void* next = nullptr;
    ASSERT_EQ(MemZoneAlloc(&zone, 3, &next), kNoErr);
    EXPECT_EQ(static_cast<uint8_t*>(next), static_cast<uint8_t*>(small) + 10);

    // A piece that fits no chunk gets a third; a small one after it goes back to an earlier chunk.
    void* third = nullptr;
    // The second chunk has 4096 - 13 = 4083 bytes left, too few for 4090. The new chunk keeps only
    // 6, so the 100-byte piece that follows goes behind the 13 bytes already used in the second.
    ASSERT_EQ(MemZoneAlloc(&zone, 4090, &third), kNoErr);
    EXPECT_EQ(zone.currentChunk, second->next);
    EXPECT_EQ(zone.currentChunk->end - zone.currentChunk->nextFree, 6);
    void* back = nullptr;
    ASSERT_EQ(MemZoneAlloc(&zone, 100, &back), kNoErr);
    EXPECT_EQ(static_cast<uint8_t*>(back), static_cast<uint8_t*>(next) + 3);

    // Frees the chunks and with them the pieces inside, so none of the pointers above may be used
    // afterwards. The minimum size is kept.
    MemZoneFree(&zone);
    EXPECT_EQ(zone.chunkList, nullptr);
    EXPECT_EQ(zone.currentChunk, nullptr);
    EXPECT_EQ(zone.minSize, 4096u);
}

// ---------------------------------------------------------------------------
// Byte and number helpers
// ---------------------------------------------------------------------------

TEST(ByteHelpers, ReverseAndSwap)
{
    uint8_t d[] = {1, 2, 3, 4, 5};
    MemReverse(d, 5);
    EXPECT_EQ(std::vector<uint8_t>(d, d + 5), (std::vector<uint8_t>{5, 4, 3, 2, 1}));
    MemReverse(d, 1);
    MemReverse(d, 0);
    EXPECT_EQ(d[0], 5);

    uint8_t r[4] = {};
    const uint8_t s[] = {1, 2, 3, 4};
    MemReverseCopy(s, 4, r);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 4), (std::vector<uint8_t>{4, 3, 2, 1}));

    uint8_t e[] = {1, 2, 3, 4, 5};
    // An odd last byte has no partner and stays where it is. The copying form does not write it at
    // all, so dst[4] keeps its 9.
    EndianSwapData16Bit(e, 5);
    EXPECT_EQ(std::vector<uint8_t>(e, e + 5), (std::vector<uint8_t>{2, 1, 4, 3, 5}));

    const uint8_t src[] = {1, 2, 3, 4, 5};
    uint8_t dst[5] = {0, 0, 0, 0, 9};
    EndianSwapData16BitCopy(src, 5, dst);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 5), (std::vector<uint8_t>{2, 1, 4, 3, 9}));
}

TEST(NumberHelpers, BCDTranslateRoundRandom)
{
    const uint8_t bcd[] = {0x12, 0x34, 0x1A};
    EXPECT_EQ(BCDToInteger(bcd, 2), 1234u);
    // Digits are not checked: 0x1A counts as 1 * 10 + 10 = 20.
    EXPECT_EQ(BCDToInteger(bcd + 2, 1), 20u);
    EXPECT_EQ(BCDToInteger(bcd, 0), 0u);

    // The arguments are the input range, the value, then the output range. 50 * 255 / 100 = 127.5,
    // and the fraction is dropped.
    EXPECT_EQ(TranslateValue(0, 100, 50, 0, 255), 127);
    EXPECT_EQ(TranslateValue(0, 100, 100, 10, 20), 20);
    EXPECT_EQ(TranslateValue(0, 100, 25, 20, 10), 18); // -2.5 truncates toward zero
    EXPECT_EQ(TranslateValue(5, 5, 5, 7, 9), 7);       // empty range
    // The product is near 2^62, far beyond 32 bits, so it needs wider arithmetic, and the result
    // is held at INT32_MAX.
    EXPECT_EQ(TranslateValue(0, 1, INT32_MAX, 0, INT32_MAX), INT32_MAX);

    EXPECT_DOUBLE_EQ(RoundTo(2.4, 1.0), 2.0);
    // A half rounds up here. In the other cases the value is divided by the step, rounded and
    // multiplied back: 7.3 / 0.5 = 14.6 becomes 15, giving 7.5, and -7.3 / 5 = -1.46 becomes -1,
    // giving -5.
    EXPECT_DOUBLE_EQ(RoundTo(2.5, 1.0), 3.0);
    EXPECT_DOUBLE_EQ(RoundTo(7.3, 0.5), 7.5);
    EXPECT_DOUBLE_EQ(RoundTo(-7.3, 5.0), -5.0);

    std::srand(1);
    for (int k = 0; k < 200; ++k) {
        uint16_t v = RangedRandom(10, 12);
        EXPECT_GE(v, 10);
        EXPECT_LE(v, 12);
    }
    // A range of one value has one answer. The full range after it spans 65536 values, one more
    // than uint16_t can hold, and as any result would be valid the call is simply run.
    EXPECT_EQ(RangedRandom(7, 7), 7);
    (void)RangedRandom(0, 65535);
    // When the minimum is above the maximum, the first argument comes back.
    EXPECT_EQ(RangedRandom(9, 3), 9);
}

} // namespace
