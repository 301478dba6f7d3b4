// Block codecs writing into handles: PackBits run-length packing, LZSS, Base85 decoding,
// Base64, the line-oriented Base64 variant "UU", and zlib compression into a handle.
#pragma once

#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

#include <cstdint>

// PackBits of one run of bytes: advances *src by srcBytes and *dst by the bytes written.
void PackBits(Ptr* srcPtr, Ptr* dstPtr, int16_t srcBytes);
// Unpacks until dstBytes bytes were written (or the source pattern ends the run).
void UnpackBits(Ptr* srcPtr, Ptr* dstPtr, int16_t dstBytes);

uint32_t GetMaxPackBitsExpandedSize(uint32_t length);
void BigPackBits(const void* source, void* destination, uint32_t* ioLength);
// Unpacks `unpackedLength` bytes; sourceLength bounds the reads (0 trusts the data, as the
// platform routine did).
void BigUnpackBits(const void* source, void* destination, uint32_t unpackedLength, uint32_t sourceLength = 0);

OSStatus LZSSCompress(const void* source, uint32_t length, Handle handle);
OSStatus LZSSExpand(const void* source, uint32_t length, Handle handle);
OSStatus LZSSGetExpandedSize(const void* source, uint32_t length, uint32_t* outSize);

uint32_t CalcBase85DecodedLength(const char* text, uint32_t length);
// Decodes whole groups; a short final group is decoded as if padded with 'u' and gives only
// the bytes it stands for, so nothing past the text is read.
void Base85Decode(const char* text, uint32_t length, uint32_t* outWords, uint32_t* outByteCount);

extern const char kBase64EncodingTable[64];
extern const char kUUBinaryToASCIITable[128];
extern const uint8_t kUUASCIIToBinaryTable[256];

OSStatus Base64Encode(const void* source, int32_t length, uint32_t lineLength, Handle handle);
OSStatus Base64Decode(const char* text, uint32_t length, Handle handle);
OSStatus UUEncode(const void* source, uint32_t length, Handle handle);
OSStatus UUDecode(const char* text, uint32_t length, Handle handle);

OSStatus ZLibCompressHandle(const void* source, uint32_t length, Handle handle);
OSStatus ZLibExpandHandle(const void* source, uint32_t length, uint32_t expandedLength, Handle handle);
