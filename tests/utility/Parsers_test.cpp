/*
 * Runs the text parsers over small texts and checks the value each call gives and, in most tests,
 * where it stopped. A parser takes a start and a byte count and reports the stop position and the
 * bytes left through out-parameters, so many tables store the stop as one offset from which both
 * outputs are checked. A caller feeds those two outputs into the next call, as the walking test
 * does. Several tests start their outputs at values the table does not expect, so that an output
 * left unwritten shows up. The last test covers null and zero-length texts.
 */
#include "utility/Parsers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Gives the byte count without the closing NUL, so a stop offset equal to Len means that the whole
// text was consumed.
uint32_t Len(const char* s)
{
    return uint32_t(strlen(s));
}

// A token is a pointer with a length, so it is copied by length and not read up to a NUL. A null
// pointer becomes "<null>", so a row that expects an empty token passes only if the parser gave a
// non-null pointer with length 0.
std::string Token(const char* start, uint32_t length)
{
    return start ? std::string(start, length) : std::string("<null>");
}

// White space and one minus sign may come before the digits, and the first other character ends
// the number. In the first text two blanks, the sign and two digits make five bytes, which leaves
// the three of "abc".
TEST(ParsersIntegers, SignedDecimalAndWhereItStops)
{
    const char* text = "  -42abc";
    char* next = nullptr;
    uint32_t remaining = 0;
    EXPECT_EQ(ParseDecimalInteger(text, Len(text), &next, &remaining), -42);
    EXPECT_EQ(next, text + 5);
    EXPECT_EQ(remaining, 3u);

    // A text without digits gives 0, and only the stop tells it from a real zero: 3 after three
    // blanks, 1 after a lone minus. A plus sign is not accepted, so "+5" stops at 0 with the 5
    // unread. In "\t\r\n7;" three white-space bytes and one digit give 4.
    struct Case {
        const char* text;
        int64_t value;
        uint32_t stop;
    } cases[] = {
        {"", 0, 0},       {"   ", 0, 3},      {"+5", 0, 0},    {"-", 0, 1},
        {"12 34", 12, 2}, {"\t\r\n7;", 7, 4}, {"0042", 42, 4}, {"-0", 0, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDecimalInteger(c.text, Len(c.text), &next, &remaining), c.value) << c.text;
        EXPECT_EQ(next, c.text + c.stop) << c.text;
        EXPECT_EQ(remaining, Len(c.text) - c.stop) << c.text;
    }
    // The count bounds the text: digits after it are not read.
    EXPECT_EQ(ParseDecimalInteger("1234", 2, nullptr, nullptr), 12);
    // The 11 counts the sign and ten digits. The value needs more than 32 bits, so it would come
    // out wrong if the 64-bit form narrowed it on the way.
    EXPECT_EQ(ParseDecimalInteger64("-9000000000", 11, nullptr, nullptr), -9000000000LL);
    // Wraps without an overflow check.
    EXPECT_EQ(ParseDecimalInteger("4294967297", 10, nullptr, nullptr), 1);
}

TEST(ParsersIntegers, OtherBases)
{
    char* next = nullptr;
    const char* hex = " fF1g";
    EXPECT_EQ(ParseHexInteger(hex, Len(hex), &next, nullptr), 0xFF1u);
    EXPECT_EQ(*next, 'g');
    EXPECT_EQ(ParseHexInteger("0x10", 4, &next, nullptr), 0u); // no prefix: stops at 'x'
    // Sixteen hex digits of four bits each fill the 64-bit result completely.
    EXPECT_EQ(ParseHexInteger64("123456789abcdef0", 16, nullptr, nullptr), 0x123456789ABCDEF0ull);
    // Binary 101 is 5. The '2' is no binary digit, so it ends the number and is left unread.
    EXPECT_EQ(ParseBinaryInteger(" 1012", 5, &next, nullptr), 5u);
    EXPECT_EQ(*next, '2');
    // A one followed by 32 zeros sets bit 32, the first bit that a 32-bit result would lose. The
    // count is 1 + 4 * 8 = 33.
    EXPECT_EQ(ParseBinaryInteger64("1"
                                   "00000000"
                                   "00000000"
                                   "00000000"
                                   "00000000",
                                   33, nullptr, nullptr),
              0x100000000ull);
    // Octal 77 is 7 * 8 + 7 = 63, and the '8' is outside the base.
    EXPECT_EQ(ParseOctalInteger("778", 3, &next, nullptr), 63u);
    EXPECT_EQ(*next, '8');
    EXPECT_EQ(ParseOctalInteger64("-7", 2, nullptr, nullptr), 0u); // no sign
}

// A prefix in the text chooses the base: 0x and $ mean hex, # decimal and 0b binary. The default
// base counts only when there is no prefix. Both widths run the same table, so they must agree on
// every row.
TEST(ParsersIntegers, FormattedWithPrefixesAndDefaultBase)
{
    // "0b1" with base 16 gives 1 and not 0xB1, because the prefix is looked for before the default
    // base is used. For the same reason "#5" works with base 99, while "5" with base 3 gives 0.
    // White space may follow a prefix, as in "0B 11", and a prefix without digits gives 0.
    struct Case {
        const char* text;
        int32_t base;
        int64_t value;
    } cases[] = {
        {"0x1F", 10, 31}, {"0X1f", 2, 31}, {"$ff", 10, 255}, {"#-12", 16, -12}, {"0b101", 10, 5}, {"0B 11", 16, 3},
        {"17", 8, 15},    {"7", 16, 7},    {"5", 3, 0},      {"-5", 10, -5},    {"ff", 16, 255},  {"101", 2, 5},
        {"  $", 16, 0},   {"10", 16, 16},  {"0b1", 16, 1},   {"#5", 99, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseFormattedInteger(c.text, Len(c.text), c.base, nullptr, nullptr), c.value)
            << c.text << " base " << c.base;
        EXPECT_EQ(ParseFormattedInteger64(c.text, Len(c.text), c.base, nullptr, nullptr), c.value) << c.text;
    }
    // An unknown default base that decides writes no out-parameter.
    char* next = reinterpret_cast<char*>(0x1);
    // Neither start value is a result that a one-byte text could give, so finding both unchanged
    // shows that the call wrote neither. The odd pointer is only compared, never dereferenced.
    uint32_t remaining = 77;
    EXPECT_EQ(ParseFormattedInteger("5", 1, 3, &next, &remaining), 0);
    EXPECT_EQ(next, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(remaining, 77u);
    // The stop counts the prefix too: 0x and two digits are four bytes, and only the 'z' remains.
    const char* text = "0x1Fz";
    EXPECT_EQ(ParseFormattedInteger(text, Len(text), 10, &next, &remaining), 31);
    EXPECT_EQ(next, text + 4);
    EXPECT_EQ(remaining, 1u);
}

// The four parsers differ in what they leave behind. A word stops right after its last character
// and leaves the blank, a quoted word passes its closing quote, a line passes one line-end byte,
// and a phrase passes its delimiter.
TEST(ParsersTokens, WordsQuotedWordsLinesAndPhrases)
{
    struct Case {
        const char* name;
        // One pointer type lets a single loop drive all four parsers. Lambdas without captures
        // convert to it, and the extra delimiter that ParsePhrase takes is fixed to a comma inside
        // its lambda.
        char* (*parse)(const char*, uint32_t, uint32_t*, char**, uint32_t*);
        const char* text;
        const char* token;
        uint32_t next;
    };
    auto word = [](const char* t, uint32_t n, uint32_t* l, char** x, uint32_t* r) { return ParseWord(t, n, l, x, r); };
    auto quoted = [](const char* t, uint32_t n, uint32_t* l, char** x, uint32_t* r) {
        return ParseQuotedWord(t, n, l, x, r);
    };
    auto line = [](const char* t, uint32_t n, uint32_t* l, char** x, uint32_t* r) { return ParseLine(t, n, l, x, r); };
    auto comma = [](const char* t, uint32_t n, uint32_t* l, char** x, uint32_t* r) {
        return ParsePhrase(t, n, ',', l, x, r);
    };
    // In "line CR LF" four leading line-end bytes are skipped, ten characters are taken and the CR
    // is passed, which gives 15; the LF stays for the next call. An unclosed quote takes the rest
    // of the text. Inside double quotes a single quote is ordinary text, and without an opening
    // quote the parser stops at a blank, as for a word. A phrase drops the blanks before it but
    // keeps those before the delimiter.
    const Case cases[] = {
        {"word", word, "  hello world", "hello", 7},
        {"word to end", word, "hello", "hello", 5},
        {"word empty", word, " \t ", "", 3},
        {"word keeps quotes", word, "'a b'", "'a", 2},
        {"quoted single", quoted, "  'a b' c", "a b", 7},
        {"quoted double", quoted, "\"x y\"z", "x y", 5},
        {"quoted unclosed", quoted, "'abc", "abc", 4},
        {"quoted empty", quoted, "''x", "", 2},
        {"quoted other quote inside", quoted, "\"it's\" ok", "it's", 6},
        {"quoted plain word", quoted, " abc def", "abc", 4},
        {"line CR LF", line, "\r\n\r\nfirst line\r\nsecond", "first line", 15},
        {"line LF", line, "one\ntwo", "one", 4},
        {"line to end", line, "  only", "only", 6},
        {"phrase", comma, "a,b", "a", 2},
        {"phrase keeps inner blanks", comma, "  a b , c", "a b ", 7},
        {"phrase without delimiter", comma, "abc", "abc", 3},
        {"phrase empty", comma, ",x", "", 1},
    };
    for (const Case& c : cases) {
        // 99 is longer than every text in the table, so an output that was not set cannot match by
        // accident.
        uint32_t length = 99, remaining = 99;
        char* next = nullptr;
        char* token = c.parse(c.text, Len(c.text), &length, &next, &remaining);
        EXPECT_EQ(Token(token, length), c.token) << c.name;
        EXPECT_EQ(next, c.text + c.next) << c.name;
        EXPECT_EQ(remaining, Len(c.text) - c.next) << c.name;
    }
}

// Shows the loop a caller writes: next becomes the new start, while remaining goes in by value and
// is overwritten through its pointer in the same call. Both must move together, or the count would
// reach past the end of the text.
TEST(ParsersTokens, WalkingATextItemByItem)
{
    const char* text = "alpha  beta\tgamma\n";
    const char* at = text;
    uint32_t remaining = Len(text);
    std::string words;
    for (;;) {
        uint32_t length = 0;
        char* next = nullptr;
        char* word = ParseWord(at, remaining, &length, &next, &remaining);
        // The end signal is a zero length, not a zero count. After "gamma" the newline is still
        // left, so one more call skips it, finds no word and brings remaining to 0.
        if (length == 0)
            break;
        words += std::string(word, length) + "|";
        at = next;
    }
    EXPECT_EQ(words, "alpha|beta|gamma|");
    EXPECT_EQ(remaining, 0u);

    // Lines: the LF of a CR LF pair is passed over as white space by the next call.
    const char* lines = "a\r\n\r\nb\rc";
    at = lines;
    remaining = Len(lines);
    std::string seen;
    // This loop can run on remaining because the last line reaches the end of the text. Blank
    // lines give no item: after "a" the bytes LF CR LF are skipped before "b". A lone CR ends a
    // line too.
    while (remaining) {
        uint32_t length = 0;
        char* next = nullptr;
        char* l = ParseLine(at, remaining, &length, &next, &remaining);
        seen += std::string(l, length) + "|";
        at = next;
    }
    EXPECT_EQ(seen, "a|b|c|");
}

// Splits one line at its first colon into a name and a value. The result says whether a value was
// found; the name is given either way, and the stop lies behind the whole line end.
TEST(ParsersFields, NameDataField)
{
    // "Title: Song\r\nNext" stops at 13: six bytes for the name and colon, one blank, four for the
    // value, then both CR and LF. ParseLine would leave the LF. Later colons belong to the value,
    // as in "A: B ". Blanks before the value are dropped, but those before the colon or the line
    // end are kept. Without a colon the whole text is the name.
    struct Case {
        const char* text;
        const char* name;
        const char* data;
        uint32_t next;
        bool result;
    } cases[] = {
        {"Title: Song\r\nNext", "Title", "Song", 13, true},
        {"Title:\r\n", "Title", "", 8, false},
        {"  Name :value", "Name ", "value", 13, true},
        {"Title:\r\nArtist: Someone", "Title", "", 8, false}, // an empty value keeps to its line
        {"Title:  \tA: B \nx", "Title", "A: B ", 15, true},
        {"no colon here", "no colon here", "", 13, false},
        {"", "", "", 0, false},
    };
    for (const Case& c : cases) {
        char *name = nullptr, *data = nullptr, *next = nullptr;
        uint32_t nameLength = 99, dataLength = 99, remaining = 99;
        Boolean result =
            ParseNameDataField(c.text, Len(c.text), &name, &nameLength, &data, &dataLength, &next, &remaining);
        EXPECT_EQ(result != 0, c.result) << c.text;
        EXPECT_EQ(Token(name, nameLength), c.name) << c.text;
        EXPECT_EQ(Token(data, dataLength), c.data) << c.text;
        EXPECT_EQ(next, c.text + c.next) << c.text;
        EXPECT_EQ(remaining, Len(c.text) - c.next) << c.text;
    }
    // All out-parameters may be NULL.
    EXPECT_TRUE(ParseNameDataField("a: b", 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// A port of 0xFFFF means that the text names none, which differs from 0, the result when something
// other than a number follows the colon. The return value is the same pointer as the host output.
TEST(ParsersFields, Server)
{
    // "host:" stops at 4, before the colon, but "h:x" stops at 2, behind it. The port keeps 16
    // bits, so 70000 becomes 70000 - 65536 = 4464. Blanks after the colon are skipped.
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
        uint32_t next;
    } cases[] = {
        {"host:80", "host", 80, 7},      {"host", "host", 0xFFFF, 4}, {"host:", "host", 0xFFFF, 4},
        {" a.b:8080/x", "a.b", 8080, 9}, {"h: 21", "h", 21, 5},       {"h:x", "h", 0, 2},
        {"h:70000", "h", 4464, 7},
    };
    for (const Case& c : cases) {
        char *host = nullptr, *next = nullptr;
        uint32_t hostLength = 0, remaining = 0;
        // No row expects port 1, so a port that was not written fails the comparison.
        uint16_t port = 1;
        char* result = ParseServer(c.text, Len(c.text), &host, &hostLength, &port, &next, &remaining);
        EXPECT_EQ(result, host) << c.text;
        EXPECT_EQ(Token(host, hostLength), c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_EQ(next, c.text + c.next) << c.text;
        EXPECT_EQ(remaining, Len(c.text) - c.next) << c.text;
    }
    // Without a port wanted, next stays at the colon.
    const char* text = "host:80";
    char* next = nullptr;
    ParseServer(text, Len(text), nullptr, nullptr, nullptr, &next, nullptr);
    EXPECT_EQ(next, text + 4);
}

// The expected values read from the top as one byte for the major number, four bits each for the
// second and third, one byte for the stage and one for the release. The stage is 0x20 for d, 0x40
// for a, 0x60 for b, and 0x80 for f or when none is given, so an empty text still yields
// 0x00008000.
TEST(ParsersValues, NumVersion)
{
    // "1.2.3b4" packs as 01, 2, 3, 60, 04. The major number is plain binary, so 10 is 0x0A, and
    // 300 (0x12C) keeps only 0x2C. The second number 20 (0x14) leaves 4 in its four bits. A blank
    // before the stage is passed after a dotted version, as in "1.2.3 D7x", but ends a bare major
    // number, as in "2 b3".
    struct Case {
        const char* text;
        NumVersion version;
        uint32_t next;
    } cases[] = {
        {"1.2.3b4", 0x01236004, 7}, {"2", 0x02008000, 1},         {"1.0 x", 0x01008000, 5}, {"  10.4", 0x0A408000, 6},
        {"1.2a", 0x01204000, 4},    {"1.2.3 D7x", 0x01232007, 8}, {"3.1F2", 0x03108002, 5}, {"1.20.3", 0x01438000, 6},
        {"", 0x00008000, 0},        {"1.", 0x01008000, 2},        {"2 b3", 0x02008000, 1},  {"300.1", 0x2C108000, 5},
    };
    for (const Case& c : cases) {
        NumVersion version = 0xDEADBEEF;
        char* next = nullptr;
        uint32_t remaining = 0;
        ParseNumVersion(c.text, Len(c.text), &version, &next, &remaining);
        EXPECT_EQ(version, c.version) << c.text;
        EXPECT_EQ(next, c.text + c.next) << c.text;
        EXPECT_EQ(remaining, Len(c.text) - c.next) << c.text;
    }
}

// Two hex digits make a byte. The capacity limits what is stored, not what is read: "0a0B" with
// room for one byte is still consumed to offset 4 and succeeds. An odd digit or a bad character
// fails the call, but the bytes stored before it stay and are counted.
TEST(ParsersValues, HexEncodedData)
{
    struct Case {
        const char* text;
        uint32_t capacity;
        bool result;
        std::string bytes;
        uint32_t next;
    } cases[] = {
        {"0a0B", 1, true, "\x0a", 4},
        {"0a0B", 8, true, "\x0a\x0b", 4},
        {"0a0", 8, false, "\x0a", 3},
        {"  ", 8, true, "", 2},
        {" ff zz", 8, false, "\xff", 3},
        {"fz", 8, false, "", 1},
        {"DEADbeef", 4, true, "\xde\xad\xbe\xef", 8},
    };
    for (const Case& c : cases) {
        uint8_t bytes[8] = {};
        uint32_t count = 99, remaining = 99;
        char* next = nullptr;
        Boolean result = ParseHexEncodedData(c.text, Len(c.text), c.capacity, bytes, &count, &next, &remaining);
        EXPECT_EQ(result != 0, c.result) << c.text;
        // Building the string from count checks the number of bytes and their values in one
        // comparison.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), count), c.bytes) << c.text;
        EXPECT_EQ(next, c.text + c.next) << c.text;
        EXPECT_EQ(remaining, Len(c.text) - c.next) << c.text;
    }
    // Capacity is honoured exactly: the byte after it is never written.
    uint8_t guard[3] = {0x11, 0x22, 0x33};
    uint32_t count = 0;
    EXPECT_TRUE(ParseHexEncodedData("aabbccdd", 8, 2, guard, &count, nullptr, nullptr));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(guard[2], 0x33);
    // No buffer: nothing stored, the text still checked.
    EXPECT_TRUE(ParseHexEncodedData("aabb", 4, 8, nullptr, &count, nullptr, nullptr));
    EXPECT_EQ(count, 0u);
}

TEST(ParsersValues, IEEE802Address)
{
    const char* text = "00:1a-2B 3c:4D:5e rest";
    uint8_t mac[6] = {};
    char* next = nullptr;
    EXPECT_TRUE(ParseIEEE802Address(text, Len(text), mac, &next, nullptr));
    const uint8_t expected[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(memcmp(mac, expected, 6), 0);
    // Six pairs and five separators make 17 bytes. A colon, a dash and a blank all serve as
    // separators, even mixed in one address.
    EXPECT_EQ(next, text + 17);

    // The second text fails only at its last digit, so the address may be written out only after
    // all six pairs have been read.
    uint8_t untouched[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(ParseIEEE802Address("00:1a:2b", 8, untouched, nullptr, nullptr));
    EXPECT_FALSE(ParseIEEE802Address("00:1a:2b:3c:4d:5x", 17, untouched, nullptr, nullptr));
    for (uint8_t b : untouched)
        EXPECT_EQ(b, 9);
    // Separators may be left out. Twelve digits complete the address, and the two that follow do
    // not make the call fail.
    EXPECT_TRUE(ParseIEEE802Address("001A2B3C4D5E77", 14, mac, &next, nullptr));
    EXPECT_EQ(mac[5], 0x5E);
}

TEST(ParsersValues, IPv4Info)
{
    // A /32 is the exception to the plus-one rule: the gateway is the address itself. With /0 the
    // network is 0 and the gateway 1. A bad prefix does not reject the address but leaves mask and
    // gateway 0. A whole address may also be one number, with or without a base prefix, yet a
    // plain "1" is refused.
    struct Case {
        const char* text;
        bool result;
        uint32_t address;
        uint16_t port;
        uint32_t mask, gateway;
    } cases[] = {
        {"192.168.1.20/24:8080", true, 0xC0A80114, 8080, 0xFFFFFF00, 0xC0A80101},
        {"10.0.0.1", true, 0x0A000001, 0, 0, 0},
        {"  10.0.0.1:21", true, 0x0A000001, 21, 0, 0},
        {"256.0.0.1", false, 0, 0, 0, 0},
        {"1.2.3", false, 0, 0, 0, 0},
        {"1..2.3", false, 0, 0, 0, 0},
        {"1.2.3.", false, 0, 0, 0, 0},
        {".1.2.3", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"0x0A000001", true, 0x0A000001, 0, 0, 0},
        {"$0a000001:80", true, 0x0A000001, 80, 0, 0},
        {"0b1", true, 1, 0, 0, 0},
        {"#167772161", true, 0x0A000001, 0, 0, 0},
        {"167772161", true, 0x0A000001, 0, 0, 0},
        {"10.0.0.0/0", true, 0x0A000000, 0, 0, 1},
        {"10.1.2.3/32", true, 0x0A010203, 0, 0xFFFFFFFF, 0x0A010203},
        {"10.1.2.3/8", true, 0x0A010203, 0, 0xFF000000, 0x0A000001},
        {"10.1.2.3/33", true, 0x0A010203, 0, 0, 0}, // no such prefix: not /3
        {"10.1.2.3/x", true, 0x0A010203, 0, 0, 0},
        {"localhost", false, 0, 0, 0, 0}, // a number form needs a digit
        {"1", false, 0, 0, 0, 0},
        {"001.002.003.004", true, 0x01020304, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // On success all four outputs are written, with 0 for parts the text lacks, so the 7 must
        // disappear. On failure it must survive in all four.
        uint32_t address = 7, mask = 7, gateway = 7;
        uint16_t port = 7;
        Boolean result = TextToIPv4Info(c.text, Len(c.text), &address, &port, &mask, &gateway);
        EXPECT_EQ(result != 0, c.result) << c.text;
        if (c.result) {
            EXPECT_EQ(address, c.address) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
            EXPECT_EQ(mask, c.mask) << c.text;
            EXPECT_EQ(gateway, c.gateway) << c.text;
        } else {
            // A failure writes nothing.
            EXPECT_EQ(address, 7u) << c.text;
            EXPECT_EQ(port, 7) << c.text;
            EXPECT_EQ(mask, 7u) << c.text;
            EXPECT_EQ(gateway, 7u) << c.text;
        }
    }
    uint32_t address = 0;
    uint16_t port = 0;
    EXPECT_TRUE(TextToIPAddress("127.0.0.1:631", 13, &address, &port));
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(port, 631);
    EXPECT_FALSE(TextToIPAddress("1.2.3", 5, &address, &port));
}

// The track number may stand at the start or at the end of the text, and the title is what
// remains. A number in the middle, as in "Best of 1999 mix", does not count. A total of -1 means
// none was given.
TEST(ParsersValues, SongTrackInfo)
{
    // Blanks around the slash and after the number are accepted, as in "Live at 9 / 10  ". In
    // "Track -3" the minus belongs to the number, while in "01-2" it separates number and title.
    // "01 - Intro" yields a total of 0, not -1.
    struct Case {
        const char* text;
        bool result;
        int32_t track, total;
        const char* title;
    } cases[] = {
        {"03 Song", true, 3, -1, "Song"},
        {"03/12 - Song", true, 3, 12, "- Song"},
        {"01 - Intro", true, 1, 0, "Intro"},
        {"Song 7/12", true, 7, 12, "Song"},
        {"Song 7", true, 7, -1, "Song"},
        {"Song", false, -1, -1, "<untouched>"},
        {"", false, -1, -1, "<untouched>"},
        {"   ", false, -1, -1, "<untouched>"},
        {"_ 05", true, 5, -1, ""},
        {"05", true, 5, -1, ""},
        {"05 ", true, 5, -1, ""},
        {"05._Title", true, 5, -1, "Title"},
        {"01-2", true, 1, -1, "2"},
        {"Live at 9 / 10  ", true, 9, 10, "Live at"},
        {"Track -3", true, -3, -1, "Track"},
        {"Best of 1999 mix", false, -1, -1, "<untouched>"},
    };
    for (const Case& c : cases) {
        // Unlike TextToIPv4Info, a failing call does write: track and total become -1 instead of
        // keeping 77. Only the title pointer stays as it was, which the table shows as
        // "<untouched>".
        int32_t track = 77, total = 77;
        char* title = nullptr;
        uint32_t titleLength = 0;
        Boolean result = ParseSongTrackInfo(c.text, Len(c.text), &track, &total, &title, &titleLength);
        EXPECT_EQ(result != 0, c.result) << c.text;
        EXPECT_EQ(track, c.track) << c.text;
        EXPECT_EQ(total, c.total) << c.text;
        EXPECT_EQ(title ? std::string(title, titleLength) : std::string("<untouched>"), c.title) << c.text;
    }
    // The title of the leading form with nothing after the number starts at the end of the text.
    const char* text = "12";
    char* title = nullptr;
    uint32_t titleLength = 9;
    EXPECT_TRUE(ParseSongTrackInfo(text, 2, nullptr, nullptr, &title, &titleLength));
    EXPECT_EQ(title, text + 2);
    EXPECT_EQ(titleLength, 0u);
}

// A null text counts as length 0 whatever count comes with it, so remaining becomes 0 and not 10.
// The calls that follow pass null outputs as well.
TEST(ParsersInput, NullAndEmptyTextsAreEmpty)
{
    char* next = reinterpret_cast<char*>(0x1);
    uint32_t remaining = 5, length = 5;
    EXPECT_EQ(ParseDecimalInteger(nullptr, 10, &next, &remaining), 0);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(ParseWord(nullptr, 10, &length, &next, &remaining), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(TextToIPv4Info(nullptr, 10, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(ParseSongTrackInfo(nullptr, 10, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(ParseIEEE802Address(nullptr, 10, nullptr, nullptr, nullptr));
    // A zero count is an empty text, not a NUL-terminated one.
    EXPECT_EQ(ParseDecimalInteger("42", 0, nullptr, nullptr), 0);
}

} // namespace
