// Pseudo-random generators with process-wide state: the standard linear congruential,
// shift-register, mix, hash, R250 and Park-Miller generators; a chi-square test; random
// blocks and shuffles.
#pragma once

#include <cstdint>

typedef uint32_t (*RandomNumberGeneratorProc)();

void StandardRandomInit(uint32_t seed);
uint32_t StandardRandom();
uint32_t StandardRandomGetSeed();

void Shift32RandomInit(uint32_t seed);
uint32_t Shift32Random();

void MixRandomInit(RandomNumberGeneratorProc generator);
uint32_t MixRandom();

void HashRandomInit(uint32_t seed, uint32_t index, uint32_t rounds);
uint32_t HashRandom();

void R250RandomInit(RandomNumberGeneratorProc generator);
uint32_t R250Random();
uint16_t R250Random16();
uint8_t R250Random8();
uint64_t R250Random64();
uint32_t R250RandomRange(uint32_t minimum, uint32_t maximum);

void ParkMillerRandomInit(int32_t seed);
int32_t ParkMillerRandomInteger();
int32_t ParkMillerRandomFloat();

double RandomNumberChiSquareTest(RandomNumberGeneratorProc generator);
void RandomizeBlock(uint32_t length, void* block);
void Shuffle(void* base, uint32_t elementSize, uint32_t count);
