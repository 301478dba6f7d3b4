/*
 * Checks the random generators by fixed sequences, by repeating a seed and by loose statistics.
 * Each generator is seeded before use, and its state carries over from one call to the next. The
 * shuffle, block and chi-square checks come after the R250 seeding.
 */
#include "utility/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(Random, KnownSequences)
{
    StandardRandomInit(1);
    // The new seed is 1 * 1103515245 + 12345 = 1103527590, and dividing it by 65536 gives 16838.
    EXPECT_EQ(StandardRandom(), 16838u);
    EXPECT_EQ(StandardRandomGetSeed(), 1103527590u);

    ParkMillerRandomInit(1);
    EXPECT_EQ(ParkMillerRandomInteger(), 16807);
    // 16807 * 16807 = 282475249, still below the modulus 2^31 - 1.
    EXPECT_EQ(ParkMillerRandomInteger(), 282475249);
    ParkMillerRandomInit(1);
    EXPECT_EQ(ParkMillerRandomFloat(), 16807);
    EXPECT_EQ(ParkMillerRandomFloat(), 282475249);

    HashRandomInit(99, 0, 0);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(HashRandom(), i);
    HashRandomInit(99, 5, 4);
    uint32_t a = HashRandom();
    HashRandomInit(99, 5, 4);
    EXPECT_EQ(HashRandom(), a);

    Shift32RandomInit(0x12345678);
    uint32_t s1 = Shift32Random();
    Shift32RandomInit(0x12345678);
    EXPECT_EQ(Shift32Random(), s1);
}

static uint32_t Counter()
{
    static uint32_t n = 0;
    // An odd multiplier keeps the results distinct until n wraps.
    return ++n * 2654435761u;
}

TEST(Random, R250SeedsOnceAndShuffles)
{
    R250RandomInit(Counter);
    uint32_t first = R250Random();
    R250RandomInit(nullptr);  // ignored: already seeded
    EXPECT_NE(R250Random(), first);
    for (int i = 0; i < 100; ++i) {
        uint32_t v = R250RandomRange(10, 20);
        EXPECT_GE(v, 10u);
        EXPECT_LE(v, 20u);
    }

    std::vector<int> values(100);
    for (int i = 0; i < 100; ++i)
        values[static_cast<size_t>(i)] = i;
    std::vector<int> shuffled = values;
    Shuffle(shuffled.data(), sizeof(int), 100);
    EXPECT_NE(shuffled, values);
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, values);
    int one = 42;
    Shuffle(&one, sizeof one, 1);
    EXPECT_EQ(one, 42);

    std::vector<uint8_t> block(100, 0);
    RandomizeBlock(0, block.data());
    EXPECT_EQ(std::count(block.begin(), block.end(), 0), 100);
    // Starts one byte in, so block[0] reveals a write before the given address. About 99/256
    // random zeros are expected besides it.
    RandomizeBlock(99, block.data() + 1);
    EXPECT_EQ(block[0], 0);
    EXPECT_LT(std::count(block.begin(), block.end(), 0), 10);

    double chi = RandomNumberChiSquareTest(R250Random);
    EXPECT_LT(std::abs(chi), 10.0);
}
