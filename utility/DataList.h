// Byte-oriented packing of fields by one-character format codes, in both byte orders, with
// raw and reversed byte runs, length-prefixed, NUL-terminated and fixed-width text, and text
// converted between Mac OS Roman and ISO 8859-1.
#pragma once

#include <cstdarg>
#include <cstdint>

int32_t PackData(void* destination, const char* format, ...);
int32_t PackDataList(void* destination, const char* format, va_list args);
int32_t UnpackData(uint32_t sourceLength, const void* source, const char* format, ...);
int32_t UnpackDataList(uint32_t sourceLength, const void* source, const char* format, va_list args);
