// The plain-text picture of tag data shown in the Quick Edit window's data-dump drawer: the
// in-memory ID3 tag of an MP3 file with all its frames, and the hex dump of a block of bytes that
// the frame lines (and the MP4 panel's atom lines) use.
#pragma once

#include <QString>

#include <cstddef>

struct MP3Tag;

// The hex dump of `size` bytes: one line per 16 bytes, the first line indented by `indent`
// spaces and every later one by `indent` + 1; each line holds the offset ("%04X: "), the 16 bytes
// as upper-case hex pairs (a space after every fourth, missing pairs as blanks) and, between " |"
// and "|", the bytes as characters (0x20..0x7E as themselves, others "^", missing ones "`").
// Lines are separated by newlines, with none after the last. The text is cut to 511 characters,
// the room of the 512-byte buffer it was always built in. Empty for no bytes.
QString HexDumpToString(const void* data, size_t size, int indent);

// The whole dump of an ID3 tag record (header values, then each frame with its body as a hex
// dump); empty for no tag.
QString DumpMP3TagToString(const MP3Tag* tag);

struct MP4File;
// The atoms of an MP4 file, parents before their children, one header line each ("type, +position,
// total/content bytes"); an atom with data adds a blank and the hex dump of at most its first 1024
// bytes (indent 1). Starts with "-- MP4 Atoms --" and a blank line; empty for no file.
QString DumpMP4AtomsToString(const MP4File* file);
