/*
 * Runs the string and path helpers on fixed inputs and compares the results with exact expected
 * values. Failure shows up as a null QString or QByteArray, a false return, an invalid URL or
 * paramErr, so several tests tell null apart from empty. Where a conversion has an inverse, such
 * as text to address data and back, the round trip is checked as well. The string tests are plain
 * in-memory comparisons, while the file reference test first builds its own temporary tree of a
 * file and links and takes its expected values directly from the File Manager calls.
 */
#include "engine/StringExtensions.h"

#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace NSStringExtensions;
using namespace MoreNSStringPathExtensions;
using korvane::test::TempDir;

namespace
{

// The explicit length keeps embedded zero bytes: "a\0b" with length 3 gives three bytes, where the
// plain const char* constructor would stop after "a".
QByteArray Bytes(const char* text, size_t length)
{
    return QByteArray(text, static_cast<qsizetype>(length));
}

// Copies the four bytes as they lie in memory, so a little-endian machine yields 01 00 A8 C0 for
// 0xC0A80001. Expectations built this way hold for either byte order.
QByteArray HostOrder(uint32_t address)
{
    return QByteArray(reinterpret_cast<const char*>(&address), 4);
}

} // namespace

TEST(StringExtensions, IPv4AddressesToText)
{
    // The highest byte is printed first: C0, A8, 00, 01 become 192, 168, 0, 1.
    EXPECT_EQ(stringWithIPv4Address(0xC0A80001), "192.168.0.1");
    EXPECT_EQ(stringWithIPv4Address(0), "0.0.0.0");
    EXPECT_EQ(stringWithIPv4Address(0xFFFFFFFF), "255.255.255.255");
    EXPECT_EQ(stringWithIPv4AddressWithPort(0xC0A80001, 8080), "192.168.0.1:8080");
    EXPECT_EQ(stringWithIPv4AddressWithPort(0x7F000001, 65535), "127.0.0.1:65535");

    // Data holds the address in this machine's byte order.
    EXPECT_EQ(stringWithIPv4AddressData(HostOrder(0xC0A80001)), "192.168.0.1");
    // Data longer than four bytes is accepted and the tail ignored; three bytes or none give null.
    EXPECT_EQ(stringWithIPv4AddressData(HostOrder(0x0A000001) + "extra"), "10.0.0.1");
    EXPECT_TRUE(stringWithIPv4AddressData(QByteArray("abc")).isNull());
    EXPECT_TRUE(stringWithIPv4AddressData(QByteArray()).isNull());
}

TEST(StringExtensions, IPv4TextToAddresses)
{
    // The start value differs from the expected addresses, so a parse that wrote nothing would be
    // noticed.
    uint32_t address = 0x12345678;
    EXPECT_TRUE(getIPv4Value("10.1.2.3", &address));
    EXPECT_EQ(address, 0x0A010203u);
    // A port after the address is accepted but does not reach the result.
    EXPECT_TRUE(getIPv4Value("192.168.0.1:8080", &address));
    EXPECT_EQ(address, 0xC0A80001u);
    // A null out pointer is allowed, which makes the call a pure validity check.
    EXPECT_TRUE(getIPv4Value("127.0.0.1", nullptr));

    address = 0x12345678;
    EXPECT_FALSE(getIPv4Value("none", &address));
    EXPECT_EQ(address, 0x12345678u) << "a failed parse leaves the out alone";
    EXPECT_FALSE(getIPv4Value("", &address));
    EXPECT_FALSE(getIPv4Value("300.1.1.1", &address));
    EXPECT_FALSE(getIPv4Value("1.2.3", &address));
    EXPECT_FALSE(getIPv4Value("x", &address));
    // Leading spaces are skipped, and 4294967295 is 2^32 - 1, the largest value that fits the out
    // parameter.
    EXPECT_TRUE(getIPv4Value("  4294967295", &address)) << "digits without a dot are one number";
    EXPECT_EQ(address, 0xFFFFFFFFu);

    EXPECT_EQ(dataWithIPv4String("192.168.0.1"), HostOrder(0xC0A80001));
    EXPECT_TRUE(dataWithIPv4String("not an address").isNull());
    // The default comes back as host-order data too, and is used when the text does not parse; the
    // next case shows a valid address winning over it.
    EXPECT_EQ(dataWithIPv4StringWithDefault("not an address", 0x7F000001), HostOrder(0x7F000001));
    EXPECT_EQ(dataWithIPv4StringWithDefault("8.8.4.4", 0x7F000001), HostOrder(0x08080404));
    // Round trip through data.
    EXPECT_EQ(stringWithIPv4AddressData(dataWithIPv4String("172.16.254.3")), "172.16.254.3");
}

TEST(StringExtensions, MACAddresses)
{
    const uint8_t mac[6] = {0x00, 0x1B, 0x63, 0x84, 0x45, 0xE6};
    EXPECT_EQ(stringWithMACAddress(mac), "00:1B:63:84:45:E6");
    EXPECT_TRUE(stringWithMACAddress(nullptr).isNull());

    EXPECT_EQ(dataWithMACString("00:1b:63:84:45:e6"), Bytes(reinterpret_cast<const char*>(mac), 6));
    // Input may use colons or dashes and either letter case, while output uses colons and
    // capitals.
    EXPECT_EQ(dataWithMACString("00-1B-63-84-45-E6"), Bytes(reinterpret_cast<const char*>(mac), 6));
    EXPECT_TRUE(dataWithMACString("none").isNull());
    // Five bytes are one short, and the result is null rather than partial data.
    EXPECT_TRUE(dataWithMACString("00:1b:63:84:45").isNull());
    EXPECT_TRUE(dataWithMACString("").isNull());
}

TEST(StringExtensions, EscapedLiterals)
{
    struct Case {
        QByteArray data;
        QString c;
        QString java;
    };
    // After a line feed the literal is closed and reopened: C joins the pieces with a tab, a
    // backslash and a real line break, Java with a plus sign. A carriage return comes out as \n as
    // well, and the tab here becomes four spaces. In the last case the length 5 counts two quotes
    // and three characters, since the zero byte passes through unescaped.
    const Case cases[] = {
        {QByteArray(), "\"\"", "\"\""},
        {"plain", "\"plain\"", "\"plain\""},
        // a, line feed, b: the literal goes on on a new line.
        {"a\nb", "\"a\\n\"\t\\\n\"b\"", "\"a\\n\" + \n\"b\""},
        {"a\rb", "\"a\\n\"\t\\\n\"b\"", "\"a\\n\" + \n\"b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir", "\"C:\\\\dir\"", "\"C:\\\\dir\""},
        {"x\ty", "\"x    y\"", "\"x    y\""},
        {"caf\xC3\xA9", QString::fromUtf8("\"caf\xC3\xA9\""), QString::fromUtf8("\"caf\xC3\xA9\"")},
        // Bytes that are not UTF-8 stand as ISO 8859-1 characters.
        {"\xFF", QString::fromLatin1("\"\xFF\""), QString::fromLatin1("\"\xFF\"")},
        {Bytes("a\0b", 3), QString::fromLatin1("\"a\0b\"", 5), QString::fromLatin1("\"a\0b\"", 5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cEscapedString(c.data), c.c) << c.data.constData();
        EXPECT_EQ(javaEscapedString(c.data), c.java) << c.data.constData();
    }
}

TEST(StringExtensions, UnescapedData)
{
    struct Case {
        const char* text;
        QByteArray data;
    };
    // One expected value serves both languages. The last text is three backslashes: the first two
    // give one, and the third has nothing after it and is dropped.
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a\\nb", "anb"}, // no mapping of letters
        {"\\\"quoted\\\"", "\"quoted\""},
        {"back\\\\slash", "back\\slash"},
        {"end\\", "end"}, // a backslash at the very end is dropped
        {"\\\\\\", "\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cUnescapedData(QString::fromUtf8(c.text)), c.data) << c.text;
        EXPECT_EQ(javaUnescapedData(QString::fromUtf8(c.text)), c.data) << c.text;
    }
    EXPECT_EQ(cUnescapedData(QString::fromUtf8("\\\xC3\xA9")), QByteArray("\xC3\xA9"))
        << "the byte after a backslash is kept, the rest of the character follows";
}

TEST(StringExtensions, FourCharacterCodes)
{
    // The high byte is the first character: 54 45 58 54 reads T, E, X, T.
    EXPECT_EQ(stringWithOSType(0x54455854), "TEXT");
    EXPECT_EQ(stringWithOSType(0x4D503320), "MP3 ");
    EXPECT_TRUE(stringWithOSType(0x54A95854).isNull()) << "a byte above 0x7F is no ASCII";
    // Zero bytes count as characters, so code 0 gives a string of length 4, not an empty one.
    EXPECT_EQ(stringWithOSType(0).size(), 4);

    EXPECT_EQ(osType("TEXT"), 0x54455854u);
    EXPECT_EQ(osType("ab"), 0x6162u) << "a two-character string fills the low 16 bits";
    EXPECT_EQ(osType(""), 0u);
    // Characters after the fourth are ignored; shifting in the E would have given 0x42434445.
    EXPECT_EQ(osType("ABCDE"), 0x41424344u);
    EXPECT_EQ(osType(QString(QChar(0x0141))), 0x41u) << "the low byte of each character";
    // Each byte of these codes is at most 0x7F, so the text form exists and can be converted back.
    for (OSType code : {0x54455854u, 0x20202020u, 0x00000001u, 0x7F7F7F7Fu})
        EXPECT_EQ(osType(stringWithOSType(code)), code);
}

TEST(StringExtensions, UTF8Bytes)
{
    struct Case {
        QByteArray bytes;
        bool valid;
        QString text;
    };
    // One bad sequence makes the whole result null instead of inserting replacement characters.
    // The byte-order mark literal is split before "A" because a hex escape would otherwise take
    // the A as another digit.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"caf\xC3\xA9", true, QString::fromUtf8("caf\xC3\xA9")},
        {"\xF0\x9F\x8E\xB5", true, QString::fromUtf8("\xF0\x9F\x8E\xB5")},
        // A byte-order mark stays a character.
        {"\xEF\xBB\xBF"
         "A",
         true, QString(QChar(0xFEFF)) + "A"},
        {"\xC3\x28", false, QString()},
        {"\xC0\x80", false, QString()},     // overlong
        {"\xED\xA0\x80", false, QString()}, // encoded surrogate
        {"\xC3", false, QString()},         // cut short
        {"\xFF", false, QString()},
    };
    for (const Case& c : cases) {
        const QString result = stringWithUTF8Bytes(c.bytes.constData(), static_cast<uint32_t>(c.bytes.size()));
        // Nullness is compared separately because QString treats null and empty as equal.
        EXPECT_EQ(result.isNull(), !c.valid) << c.bytes.toHex().constData();
        if (c.valid) {
            EXPECT_EQ(result, c.text) << c.bytes.toHex().constData();
        }
    }
    EXPECT_EQ(stringWithUTF8Bytes("a\0b", 3).size(), 3);
    EXPECT_FALSE(stringWithUTF8Bytes(nullptr, 0).isNull());
    // A null pointer with length 0 is a valid empty string; with a non-zero length it is a failure
    // and gives null.
    EXPECT_TRUE(stringWithUTF8Bytes(nullptr, 0).isEmpty());
    EXPECT_TRUE(stringWithUTF8Bytes(nullptr, 4).isNull());
}

TEST(StringExtensions, Padding)
{
    struct Case {
        const char* string;
        const char* pad;
        uint32_t minimum;
        const char* result;
    };
    // The pad goes in front, once for each missing unit, even if it is longer than one character:
    // "12" with minimum 4 lacks two, so "ab" is added twice and the result has six. An empty pad
    // leaves the string as it is.
    const Case cases[] = {
        {"7", "0", 3, "007"},      {"42", "0", 2, "42"}, {"1234", "0", 3, "1234"}, {"", "-", 2, "--"},
        {"12", "ab", 4, "abab12"}, {"5", "", 3, "5"},    {"x", " ", 0, "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringbyPaddingString(c.string, c.pad, c.minimum), c.result) << c.string << " " << c.minimum;
    EXPECT_TRUE(stringbyPaddingString("1", "0", 0xFFFFFFFFu).isNull()) << "no result of billions of units";
}

TEST(StringPathExtensions, FileURLs)
{
    const QUrl url = getCFURL("/music/a b/song.mp3");
    ASSERT_TRUE(url.isValid());
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), "/music/a b/song.mp3");
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), "file:///music/a%20b/song.mp3");
    EXPECT_EQ(getCFURL("/music").toString(), "file:///music") << "not marked as a folder";
    EXPECT_FALSE(getCFURL(QString()).isValid());
}

TEST(StringPathExtensions, FileReferences)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = (dir / "song.mp3").string();
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before references to it are made.
    std::ofstream(file) << "data";
    // link2 leads to link and from there to song.mp3, a chain of two; dangling points to a name
    // that is not created.
    std::filesystem::create_symlink(file, dir / "link");
    std::filesystem::create_symlink(dir / "link", dir / "link2");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");

    FSRef expected, ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(file.c_str()), &expected, nullptr), noErr);

    EXPECT_EQ(getFSRef(QString::fromStdString(file), &ref), noErr);
    EXPECT_EQ(std::memcmp(&ref, &expected, sizeof ref), 0);
    // An alias at the end of the path is resolved, chains followed.
    EXPECT_EQ(getFSRef(QString::fromStdString((dir / "link2").string()), &ref), noErr);
    EXPECT_EQ(std::memcmp(&ref, &expected, sizeof ref), 0);
    // A broken alias is kept as itself.
    FSRef linkRef;
    const std::string dangling = (dir / "dangling").string();
    // This call succeeds although the target is absent, so linkRef identifies the link itself.
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(dangling.c_str()), &linkRef, nullptr), noErr);
    EXPECT_EQ(getFSRef(QString::fromStdString(dangling), &ref), noErr);
    EXPECT_EQ(std::memcmp(&ref, &linkRef, sizeof ref), 0);

    EXPECT_EQ(getFSRef(QString::fromStdString((dir / "missing").string()), &ref), paramErr);
    EXPECT_EQ(getFSRef(QString(), &ref), paramErr);
    EXPECT_EQ(getFSRef(QString::fromStdString(file), nullptr), paramErr);
    // A NUL inside the string must not cut the path short to another item.
    EXPECT_EQ(getFSRef(QString::fromStdString(file) + QChar(0) + "x", &ref), paramErr);

    FSSpec spec;
    EXPECT_EQ(getFSSpec(QString::fromStdString(file), &spec), noErr);
    // The name is a Pascal string: byte 0 holds the length, 8 for "song.mp3", and the text starts
    // at byte 1.
    EXPECT_EQ(spec.name[0], 8);
    EXPECT_EQ(std::memcmp(spec.name + 1, "song.mp3", 8), 0);
    FSSpec fromRef;
    // Derives the same spec from the reference, so both routes must agree in every byte.
    ASSERT_EQ(FSGetCatalogInfo(&expected, kFSCatInfoNone, nullptr, nullptr, &fromRef, nullptr), noErr);
    EXPECT_EQ(std::memcmp(&spec, &fromRef, sizeof spec), 0);
    EXPECT_EQ(getFSSpec(QString::fromStdString(file), nullptr), paramErr);
    EXPECT_EQ(getFSSpec(QString::fromStdString((dir / "missing").string()), &spec), paramErr);
}
