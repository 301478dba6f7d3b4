// Parsers that read one item from the front of counted text and report where
// they stopped, so that a caller can walk a text item by item.
//
// Every parser takes a pointer and a 32-bit byte count; the text need not be
// NUL-terminated and a count of 0 (or a NULL pointer) is an empty text. White
// space is blank, tab, LF, VT, FF and CR; digits and letters are the ASCII
// ones; bytes 0x80 to 0xFF belong to no class. Out-parameters are optional
// (NULL when not wanted): outNext is the position where parsing stopped and
// outRemaining the number of bytes from there to the end of the text. The token
// parsers return the token's start and give its length. Nothing here allocates
// memory or keeps state.
#pragma once

#include <cstdint>

#include "utility/Versions.h"
#include "utility/plat/Status.h"

// ---------------------------------------------------------------------------
// Integers. Each skips leading white space and stops at the first byte that is
// not part of the number; no digit gives 0. Values wrap without overflow check.
// ---------------------------------------------------------------------------

// An optional '-' (no '+'), then decimal digits.
int32_t ParseDecimalInteger(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining);
int64_t ParseDecimalInteger64(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining);
// Hexadecimal digits of either case; no prefix and no sign.
uint32_t ParseHexInteger(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining);
uint64_t ParseHexInteger64(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining);
// The digits 0 and 1.
uint32_t ParseBinaryInteger(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining);
uint64_t ParseBinaryInteger64(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining);
// The digits 0 to 7.
uint32_t ParseOctalInteger(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining);
uint64_t ParseOctalInteger64(const void* text, uint32_t length, char** outNext, uint32_t* outRemaining);

// After white space, with at least two bytes left, a prefix names the base:
// "0x"/"0X" and '$' hexadecimal, "0b"/"0B" binary, '#' decimal with an optional
// '-'. Without a prefix (or with fewer than two bytes left) defaultBase decides:
// 10 (optional '-'), 16, 2 or 8. Any other default base, when it decides, gives
// 0 and writes no out-parameter.
int32_t ParseFormattedInteger(const void* text, uint32_t length, int32_t defaultBase, char** outNext,
                              uint32_t* outRemaining);
int64_t ParseFormattedInteger64(const void* text, uint32_t length, int32_t defaultBase, char** outNext,
                                uint32_t* outRemaining);

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

// After white space, the word runs to the next white-space byte or the end;
// next is that white-space byte. No word gives the end and a length of 0.
char* ParseWord(const void* text, uint32_t length, uint32_t* outLength, char** outNext, uint32_t* outRemaining);
// As ParseWord, but a word beginning with '"' or '\'' runs to the next
// occurrence of the same quote: the token is the text between the quotes and
// next the byte after the closing one. Without a closing quote the token runs
// to the end.
char* ParseQuotedWord(const void* text, uint32_t length, uint32_t* outLength, char** outNext, uint32_t* outRemaining);
// After white space (empty lines are passed over), the line runs to the next
// CR or LF; next is the byte after that one line-end byte.
char* ParseLine(const void* text, uint32_t length, uint32_t* outLength, char** outNext, uint32_t* outRemaining);
// After white space, the phrase runs to the delimiter (not part of it); next
// is the byte after the delimiter. Without a delimiter the phrase runs to the end.
char* ParsePhrase(const void* text, uint32_t length, uint8_t delimiter, uint32_t* outLength, char** outNext,
                  uint32_t* outRemaining);

// One "name: data" line. After white space the name runs to ':' (blanks before
// the ':' stay in it); blanks and tabs after the ':' are skipped and the data
// runs to the next CR or LF; next is past the white space that follows (line
// end included). An empty value never takes the next line as its data. Without
// a ':' the name runs to the end and the data is empty. True when the data is
// not empty.
Boolean ParseNameDataField(const void* text, uint32_t length, char** outName, uint32_t* outNameLength, char** outData,
                           uint32_t* outDataLength, char** outNext, uint32_t* outRemaining);

// "host[:port]". Returns the host's start (after white space); the host runs
// to ':' or the end. When outPort is given and the ':' is followed by at least
// one byte, the port is read as ParseDecimalInteger reads and next is after
// its digits; otherwise the port is 0xFFFF and next is the ':' (or the end).
char* ParseServer(const void* text, uint32_t length, char** outHost, uint32_t* outHostLength, uint16_t* outPort,
                  char** outNext, uint32_t* outRemaining);

// ---------------------------------------------------------------------------
// Structured values
// ---------------------------------------------------------------------------

// "major[.minor[.bugfix]][stage[nonrelease]]" with stage letters d, a, b, f of
// either case; a missing part is 0 and a missing stage final. Minor and bug-fix
// go into one byte as minor * 16 | bugfix without range checks (TextToNumVersion
// is the checking reader). outVersion may be NULL.
void ParseNumVersion(const void* text, uint32_t length, NumVersion* outVersion, char** outNext, uint32_t* outRemaining);

// Pairs of hexadecimal digits (either case, high nibble first) after white
// space, up to the first byte that is not a digit. The first capacity bytes go
// to outBytes (none when it is NULL); *outCount is the number stored. True when
// the rest of the text was nothing but complete pairs (an empty rest included);
// false at a stray byte, with next at it, or when the text ends inside a pair.
Boolean ParseHexEncodedData(const void* text, uint32_t length, uint32_t capacity, void* outBytes, uint32_t* outCount,
                            char** outNext, uint32_t* outRemaining);

// A MAC address: after white space, 12 hexadecimal digits, with ':', '-' and
// blanks allowed between them. Fewer digits give false and leave outSixBytes
// alone; next is after the twelfth digit (or at the byte that stopped it).
Boolean ParseIEEE802Address(const void* text, uint32_t length, uint8_t* outSixBytes, char** outNext,
                            uint32_t* outRemaining);

// An IPv4 address "a.b.c.d" (each group 0 to 255) or a number with a "0x",
// "0b", '$' or '#' prefix, or a plain decimal number when the text holds no
// '.'; then an optional "/prefix" (0 to 32) and an optional ":port" after the
// last ':'. The address has its first group in the most significant byte. The
// mask has the prefix's top bits set and the gateway is the network's first
// host address; both are 0 without a valid prefix. The port is 0 without one.
// Returns true and writes every given out-parameter, or false and writes none.
Boolean TextToIPv4Info(const void* text, uint32_t length, uint32_t* outAddress, uint16_t* outPort, uint32_t* outMask,
                       uint32_t* outGateway);
// TextToIPv4Info without mask and gateway.
Boolean TextToIPAddress(const void* text, uint32_t length, uint32_t* outAddress, uint16_t* outPort);

// Track number, track total and title from a song's file name (without its
// extension): leading forms "03 Title", "03/12 Title", "01 - Title" and
// trailing forms "Title 7", "Title 7/12". A missing total is -1. True when a
// track number was found; false gives track and total -1 and leaves the title
// alone.
Boolean ParseSongTrackInfo(const void* text, uint32_t length, int32_t* outTrack, int32_t* outTotal, char** outTitle,
                           uint32_t* outTitleLength);
