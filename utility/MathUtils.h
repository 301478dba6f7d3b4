// Small numeric helpers.
#pragma once

#include "utility/plat/Status.h"

#include <cstdint>

void PinValueInRangePtr(int32_t* value, int32_t minimum, int32_t maximum);
double TranslateFloatValue(double inputLow, double inputHigh, double value, double outputLow, double outputHigh);
int32_t TranslateFloatValueToIntegerValue(double inputLow, double inputHigh, double value, int32_t outputLow,
                                          int32_t outputHigh);
int32_t Round(double value);
int32_t GreatestCommonDenominator(int32_t a, int32_t b);
void OptimizeRatio(int32_t a, int32_t b, int32_t* outA, int32_t* outB, int32_t* outShiftA, int32_t* outShiftB);
uint32_t IntegerPower(uint32_t base, uint32_t n);
int32_t Mod(int32_t a, int32_t b);
uint32_t PowerOf2(uint32_t value);
uint32_t NextPowerOf2(uint32_t value);
uint32_t QuantizeValueUp(uint32_t value, uint32_t quantum);
uint32_t QuantizeValueDown(uint32_t value, uint32_t quantum);
uint32_t IntegerSquareRoot(uint32_t n);
uint32_t CollapseArray(uint32_t count, uint32_t* array);
uint32_t GetNextPrime(uint32_t n);
uint64_t GetNextPrime64(uint64_t n);
double CelsiusToFahrenheit(double celsius);
double FahrenheitToCelsius(double fahrenheit);
// Best filling of `capacity` with unlimited copies of the items (capacity entries in `sizes`).
// The best fill is written to outBestFill when given. Returns 0, or -108.
OSStatus Knapsack(uint32_t capacity, const uint32_t* sizes, uint32_t* outBestFill = nullptr);
