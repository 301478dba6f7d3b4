/*
 * Converts numbers to and from text, mostly as Pascal strings, whose first byte is the length.
 * Floating-point output runs from ReadFormat, which reduces a format string to digit counts and a
 * grouping flag, through Format, which builds the text, to ToPascal, which stores it. Input takes
 * the shorter path through FromPascal and Parse. The address, version, ordinal, Roman numeral and
 * amount routines stand apart and work from small constant tables or bit fields. Callers supply
 * the output buffers, and the routines that take no capacity rely on them being large enough.
 */
#include "utility/NumberText.h"

#include "utility/Parsers.h"
#include "utility/Random.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Indexed by the result of NumberToOrdinalIndex, which stays within 0 to 3.
const char* const kOrdinalSuffixes[4] = {"th", "st", "nd", "rd"};
const char* const kUnitWords[20] = {"Zero",    "One",     "Two",       "Three",    "Four",     "Five",    "Six",
                                    "Seven",   "Eight",   "Nine",      "Ten",      "Eleven",   "Twelve",  "Thirteen",
                                    "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
// Starts at twenty, so the index is the tens digit minus 2.
const char* const kTensWords[8] = {"Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
// Holds 36 characters; the closing NUL sits at index 36, which a remainder by 36 never reaches.
const char kRandomAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

struct RomanRow {
    uint32_t value;
    const char* letters;
};
// Values must stay in descending order, because the converter takes the largest row that fits. The
// subtractive pairs are rows of their own, so 4 becomes "IV" before the "I" row is reached.
const RomanRow kRomanTable[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
                                {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};

// A NULL string reads as empty, which lets callers pass NULL for a default format.
std::string FromPascal(const unsigned char* pstr) { return pstr ? std::string(reinterpret_cast<const char*>(pstr + 1), pstr[0]) : std::string(); }

// Text beyond 255 bytes is cut, since the length has to fit in one byte. The destination needs
// room for the text plus that length byte.
void ToPascal(const std::string& text, unsigned char* pstr)
{
    size_t n = text.size() > 255 ? 255 : text.size();
    pstr[0] = static_cast<unsigned char>(n);
    std::memcpy(pstr + 1, text.data(), n);
}

// What a format string asks for.
struct NumberFormat {
    int minIntegerDigits = 1;
    int minFractionDigits = 0;
    int maxFractionDigits = 6;
    bool grouping = false;
    bool valid = true;
};

// Counts digit placeholders on each side of the point. "#,##0.00" gives one required integer
// digit, grouping, and exactly two fraction digits. Characters with no case here are ignored, and
// a second point in the section marks the format invalid.
NumberFormat ReadFormat(const std::string& format)
{
    NumberFormat f;
    if (format.empty())
        return f;
    // A format that is present starts from zero counts, so only its own placeholders ask for
    // digits.
    f.minIntegerDigits = 0;
    f.maxFractionDigits = 0;
    bool afterPoint = false;
    for (char c : format) {
        if (c == '.') {
            if (afterPoint) {
                f.valid = false;
                return f;
            }
            afterPoint = true;
        } else if (c == '0') {
            if (afterPoint) {
                ++f.minFractionDigits;
                ++f.maxFractionDigits;
            } else {
                ++f.minIntegerDigits;
            }
        } else if (c == '#') {
            if (afterPoint)
                ++f.maxFractionDigits;
        } else if (c == ',') {
            f.grouping = !afterPoint;
        } else if (c == ';') {
            break;  // only the positive section is read
        }
    }
    return f;
}

// Rounds once through snprintf and then edits the digits as text. For 1234.5 with "#,##0.00" the
// buffer holds "1234.50", the two required fraction digits survive trimming, and one comma gives
// "1,234.50".
std::string Format(double value, const NumberFormat& f)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", f.maxFractionDigits, std::fabs(value));
    std::string text = buffer;
    std::string integer = text, fraction;
    size_t point = text.find('.');
    if (point != std::string::npos) {
        integer = text.substr(0, point);
        fraction = text.substr(point + 1);
    }
    // Optional digits ('#') lose their trailing zeros; trimming stops at the required count.
    while (static_cast<int>(fraction.size()) > f.minFractionDigits && !fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    // With no '0' before the point, 0.5 under "#.##" comes out as ".5".
    if (integer == "0" && f.minIntegerDigits == 0 && !fraction.empty())
        integer.clear();
    while (static_cast<int>(integer.size()) < f.minIntegerDigits)
        integer.insert(0, 1, '0');
    // Working from the right keeps the remaining insert positions valid. This follows the zero
    // padding, so padded zeros are grouped too.
    if (f.grouping)
        for (int i = static_cast<int>(integer.size()) - 3; i > 0; i -= 3)
            integer.insert(static_cast<size_t>(i), 1, ',');
    // The sign is judged on the rounded digits, so -0.001 with two decimals prints as "0.00" and
    // not "-0.00". The comma is in the set because grouping has already run.
    bool negative = value < 0 && (integer.find_first_not_of("0,") != std::string::npos ||
                                  fraction.find_first_not_of('0') != std::string::npos);
    std::string result = negative ? "-" + integer : integer;
    if (!fraction.empty())
        result += "." + fraction;
    if (result.empty())
        result = "0";
    return result;
}

// Drops every comma, then requires the whole remainder to be one number with optional blanks
// around it. The output is left alone on failure.
bool Parse(const std::string& text, double* out)
{
    std::string cleaned;
    for (char c : text)
        if (c != ',')
            cleaned += c;
    size_t start = cleaned.find_first_not_of(" \t");
    if (start == std::string::npos)
        return false;
    const char* begin = cleaned.c_str() + start;
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    if (end == begin)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // Trailing characters fail here, as do infinities, NaN and values too large for a double.
    if (*end != 0 || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// Builds a format with one required integer digit and only optional fraction digits. A request of
// 3 gives "######0.###", so 2.5 prints as "2.5"; 0 and anything above 12 both allow 12 digits.
std::string FixedFormat(uint32_t fractionDigits)
{
    uint32_t d = fractionDigits == 0 ? 18 : fractionDigits;
    if (d > 12)
        d = 12;
    return "######0." + std::string(d, '#');
}

}  // namespace

OSStatus StringToFloatingPointValue(const unsigned char* pstr, double* outValue, const unsigned char* format)
{
    if (!pstr || !outValue)
        return paramErr;
    // The format is only checked for validity; it does not change how the number is read.
    if (!ReadFormat(FromPascal(format)).valid)
        return paramErr;
    double v = 0;
    if (!Parse(FromPascal(pstr), &v))
        return paramErr;
    *outValue = v;
    return noErr;
}

OSStatus FloatingPointValueToString(double value, unsigned char* outPstr, const unsigned char* format)
{
    if (!outPstr)
        return paramErr;
    NumberFormat f = ReadFormat(FromPascal(format));
    if (!f.valid || !std::isfinite(value))
        return paramErr;
    ToPascal(Format(value, f), outPstr);
    return noErr;
}

// Unreadable text gives 0.0, which a caller cannot tell from a real zero. The second argument is
// ignored.
double ConvertStringToDouble(const unsigned char* pstr, uint32_t)
{
    double v = 0;
    return Parse(FromPascal(pstr), &v) ? v : 0.0;
}

unsigned char* ConvertDoubleToString(double value, uint32_t fractionDigits, unsigned char* outPstr)
{
    if (!outPstr)
        return nullptr;
    // Infinities and NaN become an empty Pascal string.
    if (!std::isfinite(value)) {
        outPstr[0] = 0;
        return outPstr;
    }
    ToPascal(Format(value, ReadFormat(FixedFormat(fractionDigits))), outPstr);
    return outPstr;
}

char* IPAddressToCString(uint32_t address, char* cstr)
{
    std::snprintf(cstr, 16, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return cstr;
}

unsigned char* IPAddressToString(uint32_t address, unsigned char* pstr)
{
    char text[16];
    ToPascal(IPAddressToCString(address, text), pstr);
    return pstr;
}

bool StringToIPAddress(const unsigned char* pstr, uint32_t* outAddress, uint16_t* outPort)
{
    if (!pstr)
        return false;
    return TextToIPAddress(pstr + 1, pstr[0], outAddress, outPort);
}

char* MACAddressToCString(const uint8_t* b, char* cstr)
{
    std::snprintf(cstr, 18, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return cstr;
}

// Formats into a local buffer first because the formatter adds a NUL, while the destination
// receives exactly 17 characters. The count is reported even when destination is NULL.
void IEEE802AddressToText(const uint8_t* sixBytes, char* destination, uint32_t* outCount)
{
    if (destination) {
        char text[18];
        MACAddressToCString(sixBytes, text);
        std::memcpy(destination, text, 17);
    }
    if (outCount)
        *outCount = 17;
}

void MACAddressToText(const uint8_t* sixBytes, char* destination, uint32_t* outCount)
{
    IEEE802AddressToText(sixBytes, destination, outCount);
}

// Unpacks eight bits of major, four each of minor and bug fix, then eight each of stage and
// release number. 0x01238005 gives "1.2.3f5". A zero bug fix is omitted, and an unlisted stage
// adds no suffix.
unsigned char* NumVersionToPascalString(NumVersion version, unsigned char* pstr)
{
    unsigned major = version >> 24;
    unsigned minor = (version >> 20) & 0x0F;
    unsigned bugFix = (version >> 16) & 0x0F;
    unsigned stage = (version >> 8) & 0xFF;
    unsigned nonRelease = version & 0xFF;
    std::string text = std::to_string(major) + "." + std::to_string(minor);
    if (bugFix)
        text += "." + std::to_string(bugFix);
    switch (stage) {
    case 0x20:
        text += "d" + std::to_string(nonRelease);
        break;
    case 0x40:
        text += "a" + std::to_string(nonRelease);
        break;
    case 0x60:
        text += "b" + std::to_string(nonRelease);
        break;
    case 0x80:
        if (nonRelease)
            text += "f" + std::to_string(nonRelease);
        break;
    default:
        break;
    }
    ToPascal(text, pstr);
    return pstr;
}

uint32_t NumberToOrdinalIndex(uint32_t n)
{
    // Numbers ending in 10 to 19 always take "th": 112 leaves 12 and gives index 0, while 22 gives
    // index 2, "nd".
    uint32_t hundred = n % 100;
    if (hundred >= 10 && hundred <= 19)
        return 0;
    uint32_t unit = n % 10;
    return unit < 4 ? unit : 0;
}

const char* NumberToOrdinalCString(uint32_t n) { return kOrdinalSuffixes[NumberToOrdinalIndex(n)]; }

// Adds each letter and corrects when a larger one follows a smaller one. Any other character makes
// the whole result 0.
uint32_t RomanNumeralToInteger(const char* text, uint32_t count)
{
    if (!text || count == 0)
        return 0;
    uint32_t total = 0, previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value;
        switch (text[i]) {
        case 'I': case 'i': value = 1; break;
        case 'V': case 'v': value = 5; break;
        case 'X': case 'x': value = 10; break;
        case 'L': case 'l': value = 50; break;
        case 'C': case 'c': value = 100; break;
        case 'D': case 'd': value = 500; break;
        case 'M': case 'm': value = 1000; break;
        default: return 0;
        }
        total += value;
        // The smaller letter was already added once, so twice its value comes off: "XIV" runs 10,
        // 11, then 16 - 2 = 14.
        if (value > previous)
            total -= 2 * previous;
        previous = value;
    }
    return total;
}

// Subtracts rows greedily: 1994 gives "M", "CM", "XC", "IV". No terminator is written, and a NULL
// destination only counts.
void IntegerToRomanNumberal(uint32_t n, uint32_t maxCount, char* destination, uint32_t* outCount)
{
    uint32_t written = 0;
    for (const RomanRow& row : kRomanTable) {
        while (n >= row.value) {
            for (const char* p = row.letters; *p; ++p) {
                // Reaching the limit can stop between the letters of a pair, and the count then
                // covers just the letters that fitted. The goto leaves all three loops at once.
                if (written >= maxCount)
                    goto done;
                if (destination)
                    destination[written] = *p;
                ++written;
            }
            n -= row.value;
        }
    }
done:
    if (outCount)
        *outCount = written;
}

void NumberToLiteralFormGroup(uint32_t group, const char* scaleWord, char* text)
{
    std::string out;
    if (text[0])
        out += ' ';
    // The trillions group can reach 1999, so hundreds can run to 19 and read as "Nineteen
    // Hundred".
    uint32_t hundreds = group / 100;
    uint32_t rest = group % 100;
    if (hundreds)
        out += std::string(kUnitWords[hundreds < 20 ? hundreds : 19]) + " Hundred ";
    if (rest >= 20) {
        out += kTensWords[rest / 10 - 2];
        if (rest % 10)
            out += std::string("-") + kUnitWords[rest % 10] + " ";
        else
            out += " ";
    } else if (rest > 0) {
        out += std::string(kUnitWords[rest]) + " ";
    }
    out += scaleWord;
    std::strcat(text, out.c_str());
}

// Splits the amount into groups of thousands and appends the cents as a fraction. The sign is
// dropped. Infinities, NaN and amounts of 2e15 or more produce no text and a count of 0.
void NumberToLiteral(double amount, uint32_t maxCount, char* destination, uint32_t* outCount)
{
    double magnitude = std::fabs(amount);
    std::string text;
    // Whole cents, rounded first, so 12.999 is thirteen and never "100/100".
    if (std::isfinite(magnitude) && magnitude < 2e15) {
        uint64_t cents = static_cast<uint64_t>(std::llround(magnitude * 100.0));
        uint64_t whole = cents / 100;
        if (whole < 2000000000000000ull) {
            const uint64_t scales[] = {1000000000000ull, 1000000000ull, 1000000ull, 1000ull, 1ull};
            const char* words[] = {"Trillion", "Billion", "Million", "Thousand", ""};
            char buffer[512] = {0};
            for (int i = 0; i < 5; ++i) {
                uint64_t group = whole / scales[i];
                whole %= scales[i];
                // The last group is processed even when it is 0, because its leading space
                // separates "One Thousand" from "& 00/100".
                if (group || i == 4)
                    NumberToLiteralFormGroup(static_cast<uint32_t>(group), words[i], buffer);
            }
            text = buffer;
            if (text.empty())
                text = "Zero ";
            char tail[16];
            std::snprintf(tail, sizeof tail, "& %02u/100", static_cast<unsigned>(cents % 100));
            text += tail;
        }
    }
    uint32_t n = static_cast<uint32_t>(text.size());
    if (destination)
        std::memcpy(destination, text.data(), n < maxCount ? n : maxCount);
    // This is the full length of the text, even when maxCount shortened the copy.
    if (outCount)
        *outCount = n;
}

void GenerateRandomText(uint32_t count, char* destination)
{
    if (!destination)
        return;
    // The generator is seeded before its first use (once per process).
    R250RandomInit(nullptr);
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = kRandomAlphabet[R250Random() % 36];
}
