/*
 * Exercises the handle, allocator, block, checksum and bit helpers of Memory.h against known
 * results. The MemoryTest cases can simulate allocation failures per handle origin and a fixed
 * amount of free memory; that state lives outside the fixture, so a test sets it before the calls
 * it should affect and the fixture resets it afterwards. Two small helpers build a handle from
 * text and read it back, which turns most handle checks into string comparisons. The block,
 * checksum and bit tests need none of this and use plain TEST.
 */
#include "utility/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct MemoryTest : ::testing::Test {
    // Runs even when an ASSERT ends the test early, so a simulated failure or memory limit cannot
    // reach the next test.
    void TearDown() override { MemoryResetForTesting(); }
};

Handle MakeHandle(const char* text)
{
    Handle h = nullptr;
    // The NUL is not copied, so "abcd" gives a handle of 4 bytes. ASSERT_EQ is only allowed in
    // functions returning void, so a failure here is recorded and the function still returns.
    EXPECT_EQ(PtrToAnyHand(text, &h, static_cast<Size>(std::strlen(text))), noErr);
    return h;
}

// The length comes from the handle size, not from a NUL, so zero bytes inside the block take part
// in comparisons. The handle is dereferenced unchecked and must not be null.
std::string Contents(Handle h) { return std::string(*h, static_cast<size_t>(GetHandleSize(h))); }

TEST_F(MemoryTest, AdjustHandleSize)
{
    Handle h = MakeHandle("abcd");
    Size old = -1;
    // The second argument is a change in size, not a new size. With 0 the bytes stay as they are
    // and the old size is still reported.
    EXPECT_EQ(AdjustHandleSize(h, 0, true, &old), noErr);
    EXPECT_EQ(old, 4);
    EXPECT_EQ(Contents(h), "abcd");

    EXPECT_EQ(AdjustHandleSize(h, -2, true, &old), noErr);
    EXPECT_EQ(Contents(h), "ab");

    EXPECT_EQ(AdjustHandleSize(h, 3, true, &old), noErr);
    EXPECT_EQ(old, 2);
    // Growing from 2 to 5 bytes adds three zero bytes. The explicit length of 5 is needed because
    // a string built from the bare literal would end at the first NUL.
    EXPECT_EQ(Contents(h), std::string("ab\0\0\0", 5));

    // A failed resize keeps size and bytes.
    MemorySetFailureForTesting(GetHandleOrigin(h), true);
    // The failure was set for whatever origin this handle has, so the resize fails wherever the
    // handle was allocated.
    EXPECT_EQ(AdjustHandleSize(h, 100, false, &old), memFullErr);
    EXPECT_EQ(Contents(h), std::string("ab\0\0\0", 5));
    MemorySetFailureForTesting(GetHandleOrigin(h), false);
    DisposeHandle(h);
}

TEST_F(MemoryTest, AddAndRemoveItems)
{
    Handle h = MakeHandle("aabbcc");
    // The item size is 2 and the index counts items from 0, so index 1 means byte offset 2.
    EXPECT_EQ(AddItemsToHandle(h, 2, 1, 1, "XX"), noErr);
    EXPECT_EQ(Contents(h), "aaXXbbcc");
    EXPECT_EQ(AddItemsToHandle(h, 2, 99, 1, "ZZ"), noErr);  // past the end: appended
    EXPECT_EQ(Contents(h), "aaXXbbccZZ");
    // The handle now holds five 2-byte items, so index 4 covers bytes 8 and 9, the "ZZ" just
    // appended.
    EXPECT_EQ(RemoveItemsFromHandle(h, 2, 4, 1), noErr);  // the last item
    EXPECT_EQ(Contents(h), "aaXXbbcc");
    EXPECT_EQ(RemoveItemsFromHandle(h, 2, 1, 1), noErr);
    EXPECT_EQ(Contents(h), "aabbcc");
    DisposeHandle(h);
}

TEST_F(MemoryTest, TemporaryFirstFallbacks)
{
    MemorySetFailureForTesting(kHandleOriginTemporary, true);
    Handle h = nullptr;
    // NewHandleTemp has no fallback and fails, while NewAnyHandle below gets its block from the
    // heap instead.
    EXPECT_EQ(NewHandleTemp(16, &h), memFullErr);
    EXPECT_EQ(h, nullptr);
    h = NewAnyHandle(16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetHandleOrigin(h), kHandleOriginHeap);
    DisposeHandle(h);
    EXPECT_EQ(MemAllocHandle(16, nullptr), paramErr);
    EXPECT_EQ(MemAllocHandle(16, &h), noErr);
    DisposeHandle(h);

    // Temporary memory is still failing from the start of the test, so from here on neither source
    // can serve a request.
    MemorySetFailureForTesting(kHandleOriginHeap, true);
    EXPECT_EQ(NewAnyHandle(16), nullptr);
    EXPECT_EQ(MemAllocHandle(16, &h), memFullErr);
    EXPECT_EQ(NewTempOrRegularHandle(16, true, &h), memFullErr);
    // The variable last held a handle that has been disposed, so null here shows that failure
    // clears the output instead of leaving a stale handle.
    EXPECT_EQ(h, nullptr);
}

TEST_F(MemoryTest, NewHandleTempOrLess)
{
    MemorySetAvailableForTesting(512);
    Handle h = nullptr;
    Size got = 0;
    // A zero among the sizes is a parameter error, not a request for an empty handle.
    EXPECT_EQ(NewHandleTempOrLess(&h, &got, 3, Size(4096), Size(1024), Size(0)), paramErr);
    EXPECT_EQ(NewHandleTempOrLess(&h, &got, 2, Size(4096), Size(1024)), memFullErr);
    EXPECT_EQ(NewHandleTempOrLess(&h, &got, 0), paramErr);
    // With 512 bytes available, 4096 and 1024 do not fit and 256 does, so the third size is the
    // one reported.
    EXPECT_EQ(NewHandleTempOrLess(&h, &got, 3, Size(4096), Size(1024), Size(256)), noErr);
    EXPECT_EQ(got, 256);
    EXPECT_EQ(GetHandleSize(h), 256);
    DisposeHandle(h);
}

TEST_F(MemoryTest, CopiesLeaveTheOriginal)
{
    Handle original = MakeHandle("hello");
    Handle h = original;
    // The variable is replaced with a new handle and the source is not disposed, so the caller
    // owns both afterwards. That is why the original is kept in its own variable.
    EXPECT_EQ(HandToTempHand(&h), noErr);
    EXPECT_NE(h, original);
    EXPECT_EQ(GetHandleOrigin(h), kHandleOriginTemporary);
    EXPECT_EQ(Contents(h), "hello");
    EXPECT_EQ(Contents(original), "hello");
    Handle nullHandle = nullptr;
    EXPECT_EQ(HandToTempHand(&nullHandle), paramErr);

    Handle dest = MakeHandle("x");
    // The destination handle is kept and its content replaced, growing from 1 byte to 5.
    EXPECT_EQ(HandToXHand(original, dest), noErr);
    EXPECT_EQ(Contents(dest), "hello");
    EXPECT_EQ(PtrAndHandCString(dest, " world"), noErr);
    // The text is appended without its NUL: 5 + 6 gives 11 bytes, and Contents would show an extra
    // one.
    EXPECT_EQ(Contents(dest), "hello world");
    DisposeHandle(h);
    DisposeHandle(dest);
    DisposeHandle(original);
}

TEST_F(MemoryTest, MaximalHandles)
{
    Handle h = nullptr;
    // The count goes in as the number of items wanted and comes out as the number that fitted.
    uint32_t count = 100;
    EXPECT_EQ(NewMaximumQuantizedHandle(&h, 16, &count, 0, false, false), noErr);
    EXPECT_EQ(GetHandleSize(h), 1600);
    EXPECT_EQ(count, 100u);
    DisposeHandle(h);

    MemorySetAvailableForTesting(1000);
    count = 100;
    EXPECT_EQ(NewMaximumQuantizedHandle(&h, 16, &count, 0, true, false), noErr);
    // Only whole items are allocated: 1000 / 16 gives 62, and 62 * 16 is 992.
    EXPECT_EQ(GetHandleSize(h), 992);
    EXPECT_EQ(count, 62u);
    DisposeHandle(h);

    Size size = 5000;
    // The third argument is held back from what is available: 1000 - 100 leaves 900, and the size
    // variable is lowered to match.
    EXPECT_EQ(NewMaximumHandle(&h, &size, 100, true, true), noErr);
    EXPECT_EQ(size, 900);
    DisposeHandle(h);
    EXPECT_EQ(GetMaximumHandleSize(5000, 100, true, false), 900);

    Size tried = 0;
    h = NewHandleMax(200, 100, &tried);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(tried, 200);
    DisposeHandle(h);
    h = NewHandleMax(2000, 0, &tried);
    // A request beyond the limit is cut down to it, 2000 to 1000, whereas the 200 above fitted
    // unchanged.
    EXPECT_EQ(tried, 1000);
    DisposeHandle(h);

    EXPECT_TRUE(IsMemoryAvailable(1000));
    EXPECT_FALSE(IsMemoryAvailable(1001));
    MemorySetFailureForTesting(kHandleOriginTemporary, true);
    // The two calls differ only in the third argument. With true the failing temporary memory
    // makes the answer no; with false the same request is still possible.
    EXPECT_FALSE(IsMemoryAvailableAfterTryingHard(10, false, true, true));
    EXPECT_TRUE(IsMemoryAvailableAfterTryingHard(10, false, false, true));
}

TEST_F(MemoryTest, MiscShims)
{
    uint8_t bytes[5];
    MemTrash(5, bytes);
    // A two-byte pattern is repeated, and an odd count ends halfway through it.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{0xF1, 0x68, 0xF1, 0x68, 0xF1}));
    uint32_t pages[] = {0x1000, 0x2000, 0x2010, 0x4000};
    EXPECT_TRUE(IsNextPageContiguous(pages, 0, 0x1000));
    // Contiguous means exactly one page size apart: 0x2000 + 0x1000 is 0x3000, not 0x2010.
    EXPECT_FALSE(IsNextPageContiguous(pages, 1, 0x1000));
    EXPECT_TRUE(IsPreviousPageContiguous(pages, 1, 0x1000));
    EXPECT_FALSE(IsPreviousPageContiguous(pages, 3, 0x1000));
    EXPECT_EQ(GetPageableSystemZone(), nullptr);
    EXPECT_EQ(CalculateCacheLineSize(), -2053);

    Ptr p = NewPtrTemp(32);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(RecoverHandle(p), nullptr);
    DisposePtrTemp(p);
    Handle h = NewHandle(4);
    // The state returned is the one from before the lock, so passing it to HSetState undoes the
    // lock.
    SignedByte state = HGetStateAndLock(h);
    EXPECT_EQ(state & kHandleLockedMask, 0);
    EXPECT_NE(HGetState(h) & kHandleLockedMask, 0);
    HSetState(h, state);
    EXPECT_EQ(HGetState(h) & kHandleLockedMask, 0);
    DisposeHandle(h);
}

// --- allocators ---

TEST_F(MemoryTest, BuiltInAllocators)
{
    // Each built-in allocator: what allocating 16 bytes answers, and what freeing a heap
    // pointer answers (the system and pageable ones dispose of it; resident and physically
    // contiguous memory cannot be had at all).
    struct Case {
        MemAllocatorRef allocator;
        OSStatus allocateStatus;
        OSStatus freeStatus;
    };
    const Case cases[] = {
        {kMemAllocatorDefault, noErr, noErr},
        {kMemAllocatorTemporary, noErr, noErr},
        {kMemAllocatorSystem, -2053, noErr},
        {kMemAllocatorPageableSystem, -2053, noErr},
        {kMemAllocatorResident, -2053, -2053},
        {kMemAllocatorPhysicallyContiguous, -2053, -2053},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allocator);
        // A non-null start value makes the later null check meaningful: a failed allocation must
        // overwrite it.
        void* block = reinterpret_cast<void*>(1);
        EXPECT_EQ(MemAllocate(c.allocator, kMemAllocatorFlagClear, 16, &block), c.allocateStatus);
        if (c.allocateStatus == noErr) {
            ASSERT_NE(block, nullptr);
            // The last of the 16 bytes is checked because the clear flag has to cover the whole
            // block.
            EXPECT_EQ(static_cast<uint8_t*>(block)[15], 0);
            EXPECT_EQ(MemFree(c.allocator, 0, block), c.freeStatus);
            continue;
        }
        EXPECT_EQ(block, nullptr);
        // This allocator gave no block, so an ordinary heap block is used to see how its free call
        // answers.
        void* heapBlock = NewPtr(16);
        EXPECT_EQ(MemFree(c.allocator, 0, heapBlock), c.freeStatus);
        // When MemFree refused the block the test still owns it. Disposing it after a successful
        // MemFree would free it twice.
        if (c.freeStatus != noErr)
            DisposePtr(static_cast<Ptr>(heapBlock));
    }
}

TEST_F(MemoryTest, FixedSizeBlocks)
{
    MemAllocatorRef pool = 0;
    ASSERT_EQ(FixedSizeBlockMemAllocatorNew(24, 0, 0, &pool), noErr);
    // The allocator reference of a pool is the address of its record, which lets the test read the
    // fields. The pointer is dead once the pool is disposed.
    auto* record = reinterpret_cast<FixedSizeBlockMemAllocator*>(pool);
    // A chunk count of 0 selects 1024 blocks. No chunk exists until the first allocation.
    EXPECT_EQ(record->blocksPerChunk, 1024u);
    EXPECT_EQ(record->chunkList, nullptr);

    void* a = nullptr;
    void* b = nullptr;
    // The request must equal the block size; a smaller one is refused too.
    EXPECT_EQ(MemAllocate(pool, 0, 16, &a), kMemAllocatorWrongSizeErr);
    ASSERT_EQ(MemAllocate(pool, 0, 24, &a), noErr);
    ASSERT_EQ(MemAllocate(pool, kMemAllocatorFlagClear, 24, &b), noErr);
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 24);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(void*), 0u);

    // Last freed, first reused.
    EXPECT_EQ(MemFree(pool, 0, b), noErr);
    void* c = nullptr;
    EXPECT_EQ(MemAllocate(pool, 0, 24, &c), noErr);
    EXPECT_EQ(c, b);
    EXPECT_EQ(MemFree(pool, 0, nullptr), noErr);

    // 1022 more fill the first chunk; the 1025th allocation adds a second chunk.
    void* firstChunk = record->chunkList;
    // Two blocks are in use at this point, a and the reused b, so 1022 more make 1024 and the
    // chunk is exactly full.
    for (int i = 0; i < 1022; ++i)
        ASSERT_EQ(MemAllocate(pool, 0, 24, &c), noErr);
    EXPECT_EQ(record->chunkList, firstChunk);
    ASSERT_EQ(MemAllocate(pool, 0, 24, &c), noErr);
    EXPECT_NE(record->chunkList, firstChunk);
    // Disposing succeeds with 1025 blocks still handed out, so none of them may be used
    // afterwards.
    EXPECT_EQ(FixedSizeBlockMemAllocatorDispose(pool), noErr);

    // Tiny blocks still hold a pointer-sized link.
    ASSERT_EQ(FixedSizeBlockMemAllocatorNew(2, 4, 0, &pool), noErr);
    ASSERT_EQ(MemAllocate(pool, 0, 4, &a), noErr);
    ASSERT_EQ(MemAllocate(pool, 0, 4, &b), noErr);
    // The pool serves 4-byte requests, yet neighbouring blocks lie a pointer apart, 8 bytes on a
    // 64-bit build.
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), static_cast<ptrdiff_t>(sizeof(void*)));
    EXPECT_EQ(FixedSizeBlockMemAllocatorDispose(pool), noErr);
}

// --- blocks, checksums, bits ---

TEST(Blocks, FillReverseSwapSearch)
{
    char out[8] = {};
    // The 3-byte pattern repeats and is cut at 7 bytes. The eighth byte of the array stays 0 and
    // ends the string.
    MemFill(3, "ABC", 7, out);
    EXPECT_STREQ(out, "ABCABCA");
    char out2[3] = {};
    BlockFill("ABCDE", 5, out2, 2);
    EXPECT_EQ(std::string(out2, 2), "AB");

    char elements[] = "abcdefghijklmno";
    // The order of the five 3-byte elements is reversed while the bytes inside each keep theirs,
    // unlike BlockReverse below, which turns single bytes.
    BlockReverseIndexed(elements, 3, 5);
    EXPECT_STREQ(elements, "mnojklghidefabc");
    BlockSwapIndexed(elements, 3, 0, 4);
    EXPECT_STREQ(elements, "abcjklghidefmno");
    char r[] = "abc";
    BlockReverse(r, 3);
    EXPECT_STREQ(r, "cba");

    EXPECT_TRUE(MemEqual("", 0, "x", 0));
    EXPECT_FALSE(MemEqual("ab", 2, "ab", 1));
    // True means equal, the opposite sense of memcmp, and a count of 0 is equal whatever the
    // pointers hold.
    EXPECT_TRUE(BlockCompare(0, "a", "b"));
    EXPECT_TRUE(BlockCompare(7, "abcdefg", "abcdefg"));
    EXPECT_FALSE(BlockCompare(7, "abcdefg", "abcdefh"));

    int32_t values[] = {1, 3, 5, 7};
    // The sign must describe the key relative to the element; swapping the two would send the
    // search the wrong way.
    auto compare = [](void*, const void* key, const void*, const void* element, uint32_t) -> int32_t {
        int32_t k = *static_cast<const int32_t*>(key), e = *static_cast<const int32_t*>(element);
        return k < e ? -1 : (k > e ? 1 : 0);
    };
    for (int32_t key : {1, 3, 5, 7}) {
        auto* found = static_cast<int32_t*>(BinarySearch(values, 4, 4, &key, nullptr, compare, nullptr));
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(*found, key);
    }
    // These keys lie below, between and above the elements, the three ways a search can miss.
    for (int32_t key : {0, 4, 8})
        EXPECT_EQ(BinarySearch(values, 4, 4, &key, nullptr, compare, nullptr), nullptr) << key;
}

TEST(Checksums, KnownValues)
{
    EXPECT_EQ(kCRC32Table[1], 0x77073096u);
    // 0xCBF43926 is the well-known check value of the common CRC-32 for these nine digits.
    EXPECT_EQ(CRC32(0, "123456789", 9), 0xCBF43926u);
    // A finished checksum can be passed back in as the start value, so data may arrive in pieces.
    EXPECT_EQ(CRC32(CRC32(0, "1234", 4), "56789", 5), 0xCBF43926u);
    // An empty chunk does not reset a running checksum.
    EXPECT_EQ(CRC32(CRC32(CRC32(0, "1234", 4), "", 0), "56789", 5), 0xCBF43926u);
    EXPECT_EQ(CRC32Dynamic(0, "123456789", 9), 0xCBF43926u);
    // The repeat would show any state the first call left behind that changed the result.
    EXPECT_EQ(CRC32Dynamic(0, "123456789", 9), 0xCBF43926u);
    // The low half is 1 + 97 + 98 + 99 = 295 = 0x127, and the high half sums the running values 98
    // + 196 + 295 = 589 = 0x24D.
    EXPECT_EQ(Adler32(1, 0, "abc", 3), 0x024D0127u);
    EXPECT_EQ(Adler32(7, 0, "abc", 0), 7u);
    std::vector<uint8_t> big(100000, 0xFF);
    // So many 0xFF bytes push both sums far past the modulus, so reductions must happen along the
    // way. The differing second arguments must not change the result.
    EXPECT_EQ(Adler32(1, 0, big.data(), 100000), Adler32(Adler32(1, 16, big.data(), 50000), 5552, big.data(), 50000));
    const uint8_t nv[] = {0xFF, 0x01};
    // 0xFF + 0x01 is 0x100, and the carry is added back in to give 0x01.
    EXPECT_EQ(CHRPNVRAMChecksum(nv, 2), 0x01);
    EXPECT_EQ(CHRPNVRAMChecksum(nv, 0), 0);
}

TEST(Bits, Table)
{
    // Bits are numbered from the most significant end, so offset 8 with width 8 is the second
    // byte.
    EXPECT_EQ(GetBits(0x12345678, 8, 8), 0x34u);
    EXPECT_EQ(GetBits(0x12345678, 0, 8), 0x12u);
    EXPECT_EQ(GetBits(0x12345678, 24, 8), 0x78u);
    // The full width is an edge case, since shifting a 32-bit value by 32 is undefined in C++.
    EXPECT_EQ(GetBits(0x12345678, 0, 32), 0x12345678u);
    // The new value must already be shifted into place: 0x00AB0000, not 0xAB.
    EXPECT_EQ(SetBits(0x12345678, 8, 8, 0x00AB0000), 0x12AB5678u);
    EXPECT_EQ(CountBits(0xF0F0), 8u);
    EXPECT_EQ(CountBits2(0xFFFFFFFF), 32u);
    EXPECT_EQ(CountBits64(0xFFFFFFFFFFFFFFFFull), 64u);
    EXPECT_EQ(CountLeadingZeroBits(1), 31u);
    EXPECT_EQ(CountLeadingZeroBits(0x80000000), 0u);
    EXPECT_EQ(CountTrailingZeroBits(0x80000000), 31u);
    EXPECT_EQ(ReverseBits8(0x01), 0x80);
    EXPECT_EQ(ReverseBits16(0x0001), 0x8000);
    EXPECT_EQ(ReverseBits32(0x00000001), 0x80000000u);
    EXPECT_EQ(ReverseBits64(0x3), 0xC000000000000000ull);
}

}  // namespace
