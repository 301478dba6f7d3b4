/*
 * Keeps several pseudo-random generators in file-level state: an init function stores a seed or
 * fills a table, and draw functions advance it. The mix and R250 tables get their starting words
 * from another generator passed as a function pointer, where NULL picks the standard one. Block
 * filling and shuffling draw from R250 and seed it if needed, while the direct R250 draws expect
 * R250RandomInit to have run.
 */
#include "utility/Random.h"

#include "utility/Memory.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

uint32_t gStandardSeed = 0;
uint32_t gShiftRegister = 0;

// Each register is stored twice in a row (2 x 32, 2 x 31 and 2 x 29 words), so a full-length
// window can be read without wrapping.
uint32_t gMix1[64], gMix2[62], gMix3[58];
uint32_t gMixK1 = 0, gMixK2 = 0, gMixK3 = 0;

uint32_t gHashSeed = 0, gHashIndex = 0, gHashRounds = 0;

uint32_t gR250Table[250];
uint32_t gR250Index1 = 0, gR250Index2 = 0;
bool gR250Initialized = false;
std::mutex gR250Lock;

int32_t gParkMillerSeed = 0;

const uint32_t xorMix1[20] = {0xBAA96887, 0x1E17D32C, 0x03BCDC3C, 0x0F33D1B2, 0x76A6491D, 0xC570D85D, 0xE382B1E3,
                               0x78DB4362, 0x7439A9D4, 0x9CEA8AC5, 0x89537C5C, 0x2588F55D, 0x415B5E1D, 0x216E3D95,
                               0x85C662E7, 0x5E8AB368, 0x3EA5CC8C, 0xD26A0F74, 0xF3A9222B, 0x48AAD7E4};
const uint32_t xorMix2[20] = {0x4B0F3B58, 0xE874F0C3, 0x6955C5A6, 0x55A7CA46, 0x4D9A9D86, 0xFE28A195, 0xB1CA7865,
                               0x6B235751, 0x9A997A61, 0xAA6E95C8, 0xAAA98EE1, 0x5AF9154C, 0xFC8E2263, 0x390F5E8C,
                               0x58FFD802, 0xAC0A5EBA, 0xAC4874F6, 0xA9DF0913, 0x86BE4C74, 0xED2C123B};

// A NULL procedure means: the standard generator, seeded from the clock.
RandomNumberGeneratorProc ClockSeeded(RandomNumberGeneratorProc generator)
{
    if (generator)
        return generator;
    StandardRandomInit(static_cast<uint32_t>(std::time(nullptr)));
    return StandardRandom;
}

// Reads the words as 32 bit columns and refuses them if a column is all zeros or two columns are
// equal. MixRandom joins words by XOR alone, so such a pattern would last through that register's
// later words.
bool MixRandomCheckBitColumns(const uint32_t* words, uint32_t count)
{
    uint32_t all = 0;
    for (uint32_t i = 0; i < count; ++i)
        all |= words[i];
    if (all != 0xFFFFFFFFu)
        return false;
    for (int b = 0; b < 32; ++b)
        for (int c = b + 1; c < 32; ++c) {
            bool same = true;
            for (uint32_t i = 0; i < count && same; ++i)
                same = ((words[i] >> b) & 1) == ((words[i] >> c) & 1);
            if (same)
                return false;
        }
    return true;
}

void FillRegister(uint32_t* reg, uint32_t length, RandomNumberGeneratorProc generator)
{
    do {
        for (uint32_t i = 0; i < length; ++i)
            reg[i] = reg[i + length] = generator();
    } while (!MixRandomCheckBitColumns(reg, length));
}

void EnsureR250()
{
    if (!gR250Initialized)
        R250RandomInit(nullptr);
}

}  // namespace

void StandardRandomInit(uint32_t seed) { gStandardSeed = seed; }

uint32_t StandardRandom()
{
    // The low 32 bits become the next state, while bits 16 to 47 are returned. From seed 0 the
    // state becomes 12345 and the result is 0.
    uint64_t product = static_cast<uint64_t>(gStandardSeed) * 1103515245u + 12345u;
    gStandardSeed = static_cast<uint32_t>(product);
    return static_cast<uint32_t>(product >> 16);
}

uint32_t StandardRandomGetSeed() { return gStandardSeed; }

void Shift32RandomInit(uint32_t seed) { gShiftRegister = seed; }

uint32_t Shift32Random()
{
    uint32_t reg = gShiftRegister;
    for (int i = 0; i < 32; ++i) {
        // The rotation moves old bit 1 to bit 0, where the feedback bit replaces it. Bit 1 is one
        // of the bits fed back, so the step loses nothing and a non-zero register never becomes
        // zero; a zero seed gives only zeros.
        uint32_t bit = (reg ^ (reg >> 1) ^ (reg >> 2) ^ (reg >> 3) ^ (reg >> 5) ^ (reg >> 7)) & 1;
        reg = (reg >> 1) | (reg << 31);
        reg = (reg & ~1u) | bit;
    }
    gShiftRegister = reg;
    return reg;
}

void MixRandomInit(RandomNumberGeneratorProc generator)
{
    generator = ClockSeeded(generator);
    gMixK1 = gMixK2 = gMixK3 = 0;
    FillRegister(gMix1, 32, generator);
    FillRegister(gMix2, 31, generator);
    FillRegister(gMix3, 29, generator);
}

uint32_t MixRandom()
{
    // After the step the index points at the oldest word, which the new word replaces in both
    // copies.
    gMixK1 = (gMixK1 + 1) % 32;
    uint32_t* r1 = gMix1 + gMixK1;
    uint32_t x = r1[0] ^ r1[1] ^ r1[2] ^ r1[4] ^ r1[6] ^ r1[31];
    gMix1[gMixK1] = gMix1[gMixK1 + 32] = x;
    gMixK2 = (gMixK2 + 1) % 31;
    uint32_t y = gMix2[gMixK2 + 30] ^ gMix2[gMixK2 + 2];
    gMix2[gMixK2] = gMix2[gMixK2 + 31] = y;
    gMixK3 = (gMixK3 + 1) % 29;
    uint32_t z = gMix3[gMixK3 + 28] ^ gMix3[gMixK3 + 1];
    gMix3[gMixK3] = gMix3[gMixK3 + 29] = z;
    return x ^ y ^ z;
}

void HashRandomInit(uint32_t seed, uint32_t index, uint32_t rounds)
{
    gHashSeed = seed;
    gHashIndex = index;
    // The round tables have 20 entries, so a larger count would read past them. With 0 rounds
    // HashRandom returns the index itself.
    gHashRounds = rounds > 20 ? 20 : rounds;
}

uint32_t HashRandom()
{
    uint32_t left = gHashSeed;
    uint32_t right = gHashIndex++;
    for (uint32_t k = 0; k < gHashRounds; ++k) {
        uint32_t a = right ^ xorMix1[k];
        uint32_t lo = a & 0xFFFF;
        uint32_t hi = a >> 16;
        uint32_t t = lo * lo + ~(hi * hi);
        t = ((t >> 16) | (t << 16)) ^ xorMix2[k];
        uint32_t newRight = left ^ (t + lo * hi);
        left = right;
        right = newRight;
    }
    return right;
}

void R250RandomInit(RandomNumberGeneratorProc generator)
{
    // Seeding happens once per process, even when two threads ask at the same time.
    std::lock_guard<std::mutex> guard(gR250Lock);
    if (gR250Initialized)
        return;
    generator = ClockSeeded(generator);
    gR250Index1 = 0;
    // The indexes stay 103 apart modulo 250, so a new word is the XOR of the words from 250 and
    // 147 draws earlier.
    gR250Index2 = 103;
    for (int i = 249; i >= 0; --i)
        gR250Table[i] = generator();
    // Gives word 3 + 7k a set bit 31 - k with zeros above it; for k = 2, word 17 is masked with
    // 0x3FFFFFFF and gets 0x20000000. These 32 words are then independent under XOR, whatever the
    // generator returned.
    for (uint32_t k = 0; k < 32; ++k) {
        uint32_t& word = gR250Table[3 + 7 * k];
        word = (word & (0xFFFFFFFFu >> k)) | (0x80000000u >> k);
    }
    gR250Initialized = true;
}

uint32_t R250Random()
{
    uint32_t r = gR250Table[gR250Index1] ^ gR250Table[gR250Index2];
    gR250Table[gR250Index1] = r;
    gR250Index1 = (gR250Index1 + 1) % 250;
    gR250Index2 = (gR250Index2 + 1) % 250;
    return r;
}

uint16_t R250Random16()
{
    uint32_t v = R250Random();
    return static_cast<uint16_t>(v ^ (v >> 16));
}

uint8_t R250Random8()
{
    uint32_t v = R250Random();
    return static_cast<uint8_t>(v ^ (v >> 8) ^ (v >> 16) ^ (v >> 24));
}

uint64_t R250Random64()
{
    uint64_t high = R250Random();
    return (high << 32) | R250Random();
}

uint32_t R250RandomRange(uint32_t minimum, uint32_t maximum)
{
    // The full 32-bit range makes span wrap to 0, which must not reach the division. For 10 to 19
    // span is 10, and v = 27 gives 17.
    uint32_t span = maximum - minimum + 1;
    uint32_t v = R250Random();
    return span == 0 ? v : minimum + v % span;
}

void ParkMillerRandomInit(int32_t seed) { gParkMillerSeed = seed; }

int32_t ParkMillerRandomInteger()
{
    gParkMillerSeed = static_cast<int32_t>((static_cast<int64_t>(gParkMillerSeed) * 16807) % 2147483647);
    return gParkMillerSeed;
}

int32_t ParkMillerRandomFloat()
{
    // The product stays below 2^46, so a double holds it exactly and a non-negative seed gives the
    // same value as ParkMillerRandomInteger. Seed 1 gives 16807; seed 0 stays 0.
    double x = static_cast<double>(gParkMillerSeed) * 16807.0;
    gParkMillerSeed = static_cast<int32_t>(x - std::floor(x / 2147483647.0) * 2147483647.0);
    return gParkMillerSeed;
}

double RandomNumberChiSquareTest(RandomNumberGeneratorProc generator)
{
    constexpr uint32_t kValues = 655360;
    constexpr uint32_t kBuckets = 131072;
    constexpr double kSamples = 1310720.0;
    std::vector<uint8_t> small;
    std::vector<uint32_t> counts;
    try {
        small.assign(kBuckets, 0);
        counts.assign(kBuckets, 0);
    } catch (...) {
        return 999999.0;
    }
    if (!generator)
        return 999999.0;
    for (uint32_t i = 0; i < kValues; ++i) {
        uint32_t v = generator();
        uint32_t low = v & 0xFFFF;
        uint32_t high = 65536 + (v >> 16);
        // The byte counter wraps to 0 at 256 and the wide counter takes over those 256, so 300
        // hits are kept as 256 and 44.
        if (++small[low] == 0)
            counts[low] += 256;
        if (++small[high] == 0)
            counts[high] += 256;
    }
    double sum = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
        double c = counts[b] + small[b];
        sum += c * c;
    }
    // Short form of the sum of (c - 10)^2 / 10, as 10 hits are expected in a bucket. If every
    // bucket has 10, sum is 13107200 and chi is 0.
    double chi = sum * kBuckets / kSamples - kSamples;
    return (chi - kBuckets) / 724.0773439350247;
}

void RandomizeBlock(uint32_t length, void* block)
{
    if (length == 0 || !block)
        return;
    EnsureR250();
    auto* p = static_cast<uint8_t*>(block);
    // Single bytes bring p to a multiple of 32 or use up a short block; the last loop has fewer
    // than 32 bytes left.
    while (length && (reinterpret_cast<uintptr_t>(p) & 31)) {
        *p++ = R250Random8();
        --length;
    }
    while (length >= 32) {
        for (int k = 0; k < 8; ++k) {
            uint32_t v = R250Random();
            std::memcpy(p + 4 * k, &v, 4);
        }
        p += 32;
        length -= 32;
    }
    while (length--)
        *p++ = R250Random8();
}

void Shuffle(void* base, uint32_t elementSize, uint32_t count)
{
    if (count == 0 || !base)
        return;
    EnsureR250();
    for (uint32_t i = 0; i < count; ++i) {
        // j comes from the slots not yet settled, i to count - 1. In the last pass count - i is 1,
        // so the element is paired with itself.
        uint32_t j = i + R250Random() % (count - i);
        BlockSwapIndexed(base, elementSize, i, j);
    }
}
