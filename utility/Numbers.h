// Numbers, byte counts, IPv4 and MAC addresses and version records to and from
// text. A counted length of UINT32_MAX ((uint32_t)-1) means that the text runs
// up to its NUL.
#pragma once

#include <cstdint>

#include "utility/Versions.h"
#include "utility/plat/Status.h"

// Decimal digits with "," between groups of three; returns dest (room for 27
// bytes is always enough).
char* UInt32ToSeparatedString(uint32_t value, char* dest);
char* SInt32ToSeparatedString(int32_t value, char* dest);
char* UInt64ToSeparatedString(uint64_t value, char* dest);
char* SInt64ToSeparatedString(int64_t value, char* dest);

// Decimal digits as UTF-16 units and a 0 unit; outCount gets the digit count.
UniChar* UInt32ToUTF16String(uint32_t value, UniChar* dest, uint32_t* outCount);

// "1.5 KB", "1023 Bytes", "5 GB"...; returns dest (32 bytes suffice).
char* SizeToFormattedString(uint64_t size, char* dest);

// The four bytes of address in memory order, "%u.%u.%u.%u" (16 bytes suffice).
char* IPv4AddressToString(uint32_t address, char* dest);

// "%02X:%02X:%02X:%02X:%02X:%02X" (18 bytes suffice).
char* MACAddressToString(const uint8_t* sixBytes, char* dest);

// "1.2.3b4", "10.4", "2.0f1" (20 bytes suffice).
char* NumVersionToString(NumVersion version, char* dest);

// "%d" in a new string (free with free).
OSStatus SInt32ToStringCopy(int32_t value, char** outText, uint32_t* outLength);

// Integer in base 0, 2, 8, 10 or 16 ("0x"/"0b" prefixes win); 0 when unreadable.
int32_t TextToInt32(const char* text, uint32_t length, int32_t base);

// "a.b.c.d[/prefix][:port]" or a number form. The address is host order with
// the first part most significant. Out-parameters may be NULL and are written
// only on success.
OSStatus TextToIPv4Address(const char* text, uint32_t length, uint16_t defaultPort, uint32_t* outAddress,
                           uint16_t* outPort, uint32_t* outMask, uint32_t* outRouter);

// Six hexadecimal groups separated by ':', '-' or a blank. outSixBytes may be
// NULL (the text is only checked).
OSStatus TextToMACAddress(const char* text, uint32_t length, uint8_t* outSixBytes);

// "1.2.3b4" and the like. outVersion is written only on success.
OSStatus TextToNumVersion(const char* text, uint32_t length, NumVersion* outVersion);
