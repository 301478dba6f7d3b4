/*
 * Stateless numeric helpers: pinning and linear mapping, ratio reduction, power-of-two arithmetic,
 * roots, primes, and an unlimited-copies knapsack. Several build on one another: the integer
 * mapping pins the result of the floating one, OptimizeRatio divides by the common divisor and
 * then looks for shifts, and both prime functions share one template. Many inputs without a usable
 * answer give a fixed value such as 0, -1 or an integer limit. Knapsack alone allocates memory,
 * and it alone reports an error status.
 */
#include "utility/MathUtils.h"

#include "utility/Memory.h"

#include <cmath>
#include <vector>

// The minimum is applied last and wins when the limits are crossed: 5 with minimum 10 and maximum
// 3 becomes 3, then 10.
void PinValueInRangePtr(int32_t* value, int32_t minimum, int32_t maximum)
{
    if (!value)
        return;
    if (*value > maximum)
        *value = maximum;
    if (*value < minimum)
        *value = minimum;
}

double TranslateFloatValue(double inputLow, double inputHigh, double value, double outputLow, double outputHigh)
{
    if (inputHigh == inputLow)
        return outputLow;
    return outputLow + (value - inputLow) / (inputHigh - inputLow) * (outputHigh - outputLow);
}

int32_t TranslateFloatValueToIntegerValue(double inputLow, double inputHigh, double value, int32_t outputLow,
                                          int32_t outputHigh)
{
    double mapped = TranslateFloatValue(inputLow, inputHigh, value, outputLow, outputHigh);
    // Written as a negated comparison so that NaN also lands here. Both limits must be handled
    // before the cast, which is undefined for values outside the range; the cast itself truncates
    // toward zero, 2.9 to 2.
    if (!(mapped > INT32_MIN))
        return INT32_MIN;
    if (!(mapped < INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(mapped);
}

int32_t Round(double value)
{
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    double r = value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(r);
}

int32_t GreatestCommonDenominator(int32_t a, int32_t b)
{
    if (a < 1)
        return b;
    // The subtraction below never ends for b < 1.
    if (b < 1)
        return 0;
    // Euclid's remainder form of the repeated subtraction.
    uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
    while (x) {
        // The swap keeps x at least as large as y, so the remainder makes progress and y is never
        // 0. For 12 and 18, x runs 18, 6, 12, 0 and y ends at 6.
        if (x < y) {
            uint32_t t = x;
            x = y;
            y = t;
        }
        x %= y;
    }
    return static_cast<int32_t>(y);
}

// The exponent when value is a power of two (8 gives 3), otherwise -1. The test for values below 1
// also keeps 0 away from __builtin_ctz, which is undefined there.
static int32_t ShiftOf(int32_t value)
{
    if (value < 1)
        return -1;
    uint32_t v = static_cast<uint32_t>(value);
    if (v & (v - 1))
        return -1;
    return static_cast<int32_t>(__builtin_ctz(v));
}

// 12 and 18 become 2 and 3 with shifts 1 and -1; a shift of -1 means that term cannot be replaced
// by a bit shift.
void OptimizeRatio(int32_t a, int32_t b, int32_t* outA, int32_t* outB, int32_t* outShiftA, int32_t* outShiftB)
{
    int32_t g = GreatestCommonDenominator(a, b);
    int32_t ra = g > 0 ? a / g : a;
    int32_t rb = g > 0 ? b / g : b;
    if (outA)
        *outA = ra;
    if (outB)
        *outB = rb;
    if (outShiftA)
        *outShiftA = ShiftOf(ra);
    if (outShiftB)
        *outShiftB = ShiftOf(rb);
}

// Squares base n times, giving base to the power 2^n modulo 2^32: 3 with n = 2 gives 81.
uint32_t IntegerPower(uint32_t base, uint32_t n)
{
    // Squaring 32 times leaves only 0 or 1 bits behind; stop once the value is fixed.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t next = base * base;
        if (next == base)
            break;
        base = next;
    }
    return base;
}

int32_t Mod(int32_t a, int32_t b)
{
    if (b == 0)
        return 0;
    // 64 bits let INT32_MIN be negated. The result lies in 0..|b|-1 whatever the signs: -7 and 3
    // give remainder -1, raised to 2.
    int64_t m = static_cast<int64_t>(b) < 0 ? -static_cast<int64_t>(b) : b;
    int64_t r = static_cast<int64_t>(a) % m;
    if (r < 0)
        r += m;
    return static_cast<int32_t>(r);
}

// Returns the exponent, 8 giving 3. A 0 stands both for 1 and for values that are not powers of
// two.
uint32_t PowerOf2(uint32_t value)
{
    if (value < 2 || (value & (value - 1)))
        return 0;
    return static_cast<uint32_t>(__builtin_ctz(value));
}

// Strictly greater than value: 5 gives 8, but 8 gives 16. From 2^31 up the answer would not fit,
// hence 0.
uint32_t NextPowerOf2(uint32_t value)
{
    if (value < 2)
        return 2;
    if (value >= 0x80000000u)
        return 0;
    return 1u << (32 - __builtin_clz(value));
}

// The mask works only when quantum is a power of two, and value + quantum - 1 must fit in 32 bits.
// With quantum 8, 13 goes up to 16, or down to 8 in QuantizeValueDown.
uint32_t QuantizeValueUp(uint32_t value, uint32_t quantum) { return (value + quantum - 1) & ~(quantum - 1); }

uint32_t QuantizeValueDown(uint32_t value, uint32_t quantum) { return value & ~(quantum - 1); }

uint32_t IntegerSquareRoot(uint32_t n)
{
    if (n == 0 || n > 0x80000000u)
        return 0;
    uint32_t r = static_cast<uint32_t>(std::sqrt(static_cast<double>(n)));
    // The two loops correct any rounding of the floating root, with 64-bit products so the squares
    // cannot overflow.
    while (static_cast<uint64_t>(r) * r > n)
        --r;
    while (static_cast<uint64_t>(r + 1) * (r + 1) <= n)
        ++r;
    return r;
}

// Moves the nonzero entries forward in their order and clears the tail: 5, 0, 7, 0 becomes 5, 7,
// 0, 0 and returns 2. kept never passes i, so no unread entry is overwritten.
uint32_t CollapseArray(uint32_t count, uint32_t* array)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (array[i])
            array[kept++] = array[i];
    for (uint32_t i = kept; i < count; ++i)
        array[i] = 0;
    return kept;
}

// Returns n itself when it is an odd prime; 2 gives 3, and 0 or 1 gives 1. From 24 it tries 25
// (divisible by 5), skips 27 and returns 29.
template <typename T> static T NextPrime(T n)
{
    if (n < 2)
        return 1;
    if (n <= 3)
        return 3;
    T candidate = (n & 1) ? n : n + 1;
    for (;; candidate += 2) {
        if (candidate % 3 == 0)
            continue;
        bool prime = true;
        // Dividing instead of squaring the divisor avoids overflow. Starting at 5 is enough
        // because candidates are odd and multiples of 3 were skipped.
        for (T divisor = 5; divisor <= candidate / divisor; divisor += 2) {
            if (candidate % divisor == 0) {
                prime = false;
                break;
            }
        }
        if (prime)
            return candidate;
    }
}

uint32_t GetNextPrime(uint32_t n)
{
    // Above the largest 32-bit prime there is no 32-bit answer.
    uint64_t prime = NextPrime<uint64_t>(n);
    return prime > UINT32_MAX ? 0 : static_cast<uint32_t>(prime);
}

uint64_t GetNextPrime64(uint64_t n) { return NextPrime<uint64_t>(n); }

double CelsiusToFahrenheit(double celsius) { return 1.8 * celsius + 32; }

double FahrenheitToCelsius(double fahrenheit) { return (fahrenheit - 32) / 1.8; }

OSStatus Knapsack(uint32_t capacity, const uint32_t* sizes, uint32_t* outBestFill)
{
    if (capacity == 0 || !sizes) {
        if (outBestFill)
            *outBestFill = 0;
        return noErr;
    }
    Size bytes = static_cast<Size>(static_cast<uint64_t>(capacity) * sizeof(uint32_t));
    // bytes is used only after this check on the full 64-bit product. On memFullErr, outBestFill
    // is left untouched.
    if (static_cast<uint64_t>(capacity) * sizeof(uint32_t) > INT32_MAX)
        return memFullErr;
    Handle best = NewAnyHandle(bytes);
    Handle choice = NewAnyHandle(bytes);
    if (!best || !choice) {
        if (best)
            DisposeHandle(best);
        if (choice)
            DisposeHandle(choice);
        return memFullErr;
    }
    BlockClear(*best, static_cast<uint32_t>(bytes));
    BlockClear(*choice, static_cast<uint32_t>(bytes));
    auto* bestFill = reinterpret_cast<uint32_t*>(*best);
    auto* chosen = reinterpret_cast<uint32_t*>(*choice);
    // The items that can fill anything, in their order.
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < capacity; ++i)
        if (sizes[i] != 0 && sizes[i] <= capacity)
            items.push_back(sizes[i]);
    // Bottom-up over the capacities, so the depth of work never grows with the capacity:
    // best(c) = max over items of best(c - size) + size, best(0) = 0.
    for (uint32_t c = 1; c <= capacity; ++c) {
        uint32_t bestValue = 0, bestSize = 0;
        for (uint32_t size : items) {
            if (size > c)
                continue;
            // Capacity c is stored at index c - 1, so an exact fit has no entry to read and counts
            // as 0. With sizes 3 and 5 and c = 7, 3 + best(4) = 6 beats 5 + best(2) = 5.
            uint32_t value = (c - size == 0 ? 0 : bestFill[c - size - 1]) + size;
            if (value > bestValue) {
                bestValue = value;
                bestSize = size;
            }
        }
        bestFill[c - 1] = bestValue;
        chosen[c - 1] = bestSize;
    }
    if (outBestFill)
        *outBestFill = bestFill[capacity - 1];
    DisposeHandle(best);
    DisposeHandle(choice);
    return noErr;
}
