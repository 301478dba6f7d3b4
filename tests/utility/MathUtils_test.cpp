/*
 * Compares the rounding, integer and array helpers of MathUtils.h with worked values, many at
 * edges such as zero, negative input and exact powers of two. Each test keeps its data in locals.
 * Helpers that answer through pointers or edit an array in place are checked by reading those
 * locals back.
 */
#include "utility/MathUtils.h"

#include <gtest/gtest.h>

#include <vector>

TEST(MathUtils, Rounding)
{
    EXPECT_EQ(Round(1.49), 1);
    EXPECT_EQ(Round(1.5), 2);
    EXPECT_EQ(Round(-1.5), -2);
    EXPECT_EQ(Round(-1.49), -1);
    // Halves go away from zero, not to the even neighbour: 2.5 gives 3 and -1.5 gives -2.
    EXPECT_EQ(Round(2.5), 3);
    int32_t v = 50;
    PinValueInRangePtr(&v, 0, 10);
    EXPECT_EQ(v, 10);
    v = -5;
    PinValueInRangePtr(&v, 0, 10);
    EXPECT_EQ(v, 0);
    EXPECT_DOUBLE_EQ(TranslateFloatValue(0, 10, 5, 100, 200), 150);
    // 3 of 10 maps to 1.5 of 5, and the fraction is dropped.
    EXPECT_EQ(TranslateFloatValueToIntegerValue(0, 10, 3, 0, 5), 1);
    EXPECT_DOUBLE_EQ(CelsiusToFahrenheit(100), 212);
    EXPECT_DOUBLE_EQ(FahrenheitToCelsius(32), 0);
}

TEST(MathUtils, IntegerFunctions)
{
    EXPECT_EQ(Mod(-7, 3), 2);
    EXPECT_EQ(Mod(7, -3), 1);
    EXPECT_EQ(Mod(7, 0), 0);
    EXPECT_EQ(PowerOf2(8), 3u);
    EXPECT_EQ(PowerOf2(1), 0u);
    // 0 is the answer both for 1, which is 2 to the 0, and for 6, which is no power of two, so
    // callers cannot tell them apart.
    EXPECT_EQ(PowerOf2(6), 0u);
    // The result is strictly greater than the input, even when that is already a power of two.
    EXPECT_EQ(NextPowerOf2(4), 8u);
    EXPECT_EQ(NextPowerOf2(5), 8u);
    EXPECT_EQ(NextPowerOf2(1), 2u);
    EXPECT_EQ(QuantizeValueUp(13, 8), 16u);
    EXPECT_EQ(QuantizeValueUp(16, 8), 16u);
    EXPECT_EQ(QuantizeValueDown(13, 8), 8u);
    EXPECT_EQ(IntegerSquareRoot(15), 3u);
    EXPECT_EQ(IntegerSquareRoot(16), 4u);
    EXPECT_EQ(IntegerSquareRoot(2147483648u), 46340u);
    EXPECT_EQ(IntegerSquareRoot(0), 0u);
    EXPECT_EQ(IntegerSquareRoot(2147483649u), 0u);
    // The second argument counts squarings: 3 becomes 9, then 81. With none, 3 stays 3.
    EXPECT_EQ(IntegerPower(3, 2), 81u);
    EXPECT_EQ(IntegerPower(3, 0), 3u);
    EXPECT_EQ(GreatestCommonDenominator(640, 480), 160);
    EXPECT_EQ(GreatestCommonDenominator(0, 7), 7);
    EXPECT_EQ(GreatestCommonDenominator(7, 0), 0);
    EXPECT_EQ(GreatestCommonDenominator(7, -3), 0);
}

TEST(MathUtils, PrimesRatiosArrays)
{
    const std::pair<uint32_t, uint32_t> primes[] = {{0, 1}, {2, 3}, {3, 3}, {4, 5}, {24, 29}, {25, 29}, {49, 53}};
    for (auto [n, p] : primes)
        EXPECT_EQ(GetNextPrime(n), p) << n;
    EXPECT_EQ(GetNextPrime64(1000000000000ull), 1000000000039ull);

    int32_t a, b, sa, sb;
    OptimizeRatio(640, 480, &a, &b, &sa, &sb);
    // The last two values are base-2 logarithms, or -1 when there is none: 4 gives 2 and 3 gives
    // -1.
    EXPECT_EQ(std::vector<int32_t>({a, b, sa, sb}), std::vector<int32_t>({4, 3, 2, -1}));
    OptimizeRatio(1024, 1, &a, &b, &sa, &sb);
    EXPECT_EQ(std::vector<int32_t>({a, b, sa, sb}), std::vector<int32_t>({1024, 1, 10, 0}));

    uint32_t words[] = {0, 5, 0, 7};
    EXPECT_EQ(CollapseArray(4, words), 2u);
    EXPECT_EQ(std::vector<uint32_t>(words, words + 4), std::vector<uint32_t>({5, 7, 0, 0}));
}

TEST(MathUtils, Knapsack)
{
    std::vector<uint32_t> sizes(10, 0);
    sizes[0] = 4;
    sizes[1] = 7;
    uint32_t best = 0;
    EXPECT_EQ(Knapsack(10, sizes.data(), &best), noErr);
    // A size may be used more than once: 4 + 4 makes 8, which beats 7 alone, while 4 + 7 exceeds
    // 10.
    EXPECT_EQ(best, 8u);
    // A large capacity works without deep recursion.
    std::vector<uint32_t> many(200000, 0);
    many[0] = 3;
    EXPECT_EQ(Knapsack(200000, many.data(), &best), noErr);
    EXPECT_EQ(best, 199998u);
}
