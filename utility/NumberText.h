// Numbers with meaning beyond plain digits: floating-point text, IP and MAC addresses,
// version records, English ordinals, Roman numerals, cheque amounts in words and random
// identifiers.
#pragma once

#include "utility/Versions.h"
#include "utility/plat/Status.h"

#include <cstdint>

// Floating point. There is no script system here: the number parts are always those of the C
// locale ('.' decimal point, ',' thousands separator, '-' minus, 'e' exponent), and a format
// string is read for what these routines need of it — digits before the point ('0' always
// shown, '#' when present), digits after it ('0' always, '#' when not zero) and ',' for
// grouping. Literal text, currency, percent and the negative and zero sections of a localized
// format are not carried.
OSStatus StringToFloatingPointValue(const unsigned char* pstr, double* outValue, const unsigned char* format);
OSStatus FloatingPointValueToString(double value, unsigned char* outPstr, const unsigned char* format);
double ConvertStringToDouble(const unsigned char* pstr, uint32_t fractionDigits);
unsigned char* ConvertDoubleToString(double value, uint32_t fractionDigits, unsigned char* outPstr);

// Addresses.
char* IPAddressToCString(uint32_t address, char* cstr);
unsigned char* IPAddressToString(uint32_t address, unsigned char* pstr);
bool StringToIPAddress(const unsigned char* pstr, uint32_t* outAddress, uint16_t* outPort);
char* MACAddressToCString(const uint8_t* sixBytes, char* cstr);
void IEEE802AddressToText(const uint8_t* sixBytes, char* destination, uint32_t* outCount);
void MACAddressToText(const uint8_t* sixBytes, char* destination, uint32_t* outCount);

// Versions.
unsigned char* NumVersionToPascalString(NumVersion version, unsigned char* pstr);

// Ordinals.
uint32_t NumberToOrdinalIndex(uint32_t n);
const char* NumberToOrdinalCString(uint32_t n);

// Roman numerals.
uint32_t RomanNumeralToInteger(const char* text, uint32_t count);
void IntegerToRomanNumberal(uint32_t n, uint32_t maxCount, char* destination, uint32_t* outCount);

// Amounts in words ("One Thousand Two Hundred Thirty-Four & 56/100"); no terminator is written.
void NumberToLiteral(double amount, uint32_t maxCount, char* destination, uint32_t* outCount);
// Appends one group of up to three digits and its scale word to `text` (NUL-terminated, with room).
void NumberToLiteralFormGroup(uint32_t group, const char* scaleWord, char* text);

// count random characters from "abcdefghijklmnopqrstuvwxyz0123456789", no terminator.
void GenerateRandomText(uint32_t count, char* destination);
