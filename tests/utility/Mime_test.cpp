/*
 * Checks the header field lookup, the date and content-length readers, the extension-to-type table
 * and the address test of Mime.h, mostly through local tables of cases run in a loop. The lookup
 * test fixes what counts as a field, and the date and length tests build on the same rule. Outputs
 * are often preset to odd values, so that a call that leaves them alone can be told from one that
 * writes.
 */
#include "utility/Mime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// An empty string gives 0, which the header functions take as NUL-terminated; the text is empty
// either way.
uint32_t Len(const char* s)
{
    return uint32_t(strlen(s));
}

// The value comes back as a pointer and a count, and the string is built from both without relying
// on a NUL. A missing field and an empty value both return an empty string, so callers must look
// at the flag.
std::string Field(const char* header, const char* name, bool* found)
{
    char* value = nullptr;
    uint32_t length = 99;
    *found = FindMIMEHeaderField(header, Len(header), name, 0, &value, &length);
    return *found ? std::string(value, length) : std::string();
}

TEST(MimeHeader, FindField)
{
    // The rows spell out the match rule. Case is ignored, a line may end in CR, LF or both, the
    // colon must follow the name directly, and exactly one blank after it is required and skipped.
    // So "Expires: " is found with an empty value, "Expires:" is not found, and a second blank
    // becomes part of the value.
    struct Case {
        const char* header;
        const char* name;
        bool found;
        const char* value;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nServer: x\r\nContent-Type: text/html\r\n\r\n", "Content-Type", true, "text/html"},
        {"content-length: 1234", "Content-Length", true, "1234"},
        {"Date: today\nServer: x", "server", true, "x"},
        {"Date: today\rServer: x\r", "Server", true, "x"},
        {"Last-Modified:Sun, 06 Nov 1994", "Last-Modified", false, ""},
        {"Last-Modified : x", "Last-Modified", false, ""},
        {"Expires: \r\nDate: x", "Expires", true, ""},
        {"Expires: ", "Expires", true, ""},
        {"Expires:", "Expires", false, ""},
        {"Server: x", "Date", false, ""},
        {"", "Date", false, ""},
        // The first line with the name decides; later ones are not tried.
        {"Date:x\r\nDate: y", "Date", false, ""},
        {"Date: x\r\nDate: y", "Date", true, "x"},
        // The name inside another field's name or value is no match.
        {"X-Original-Content-Length: 5\r\nContent-Length: 1234", "Content-Length", true, "1234"},
        {"Subject: Date: tomorrow\r\nDate: today", "Date", true, "today"},
        {"Update: x", "Date", false, ""},
        {"Value:  two blanks", "Value", true, " two blanks"},
    };
    for (const Case& c : cases) {
        bool found = false;
        EXPECT_EQ(Field(c.header, c.name, &found), c.value) << c.header;
        EXPECT_EQ(found, c.found) << c.header;
    }

    // Counted header and name: the counts are honoured, 0 means NUL-terminated.
    const char* header = "Server: abc\r\nDate: x";
    char* value = nullptr;
    uint32_t length = 0;
    // Only the first 6 characters of the name count, so this looks for "Server".
    EXPECT_TRUE(FindMIMEHeaderField(header, 0, "Server-Name", 6, &value, &length));
    EXPECT_EQ(std::string(value, length), "abc");
    // Nine characters end the header at "Server: a", which cuts the value to one letter.
    EXPECT_TRUE(FindMIMEHeaderField(header, 9, "Server", 0, &value, &length));
    EXPECT_EQ(std::string(value, length), "a");
    // Seven characters stop after the colon, so the required blank is missing and there is no
    // match.
    EXPECT_FALSE(FindMIMEHeaderField(header, 7, "Server", 0, &value, &length));
    EXPECT_FALSE(FindMIMEHeaderField(header, 0, "", 0, &value, &length));
    EXPECT_FALSE(FindMIMEHeaderField(nullptr, 10, "Date", 0, &value, &length));
    // Both outputs are optional, which allows a plain test for presence.
    EXPECT_TRUE(FindMIMEHeaderField(header, 0, "Date", 0, nullptr, nullptr));
}

TEST(MimeHeader, BestDate)
{
    DateTimeRec r{};
    uint32_t expected = 0;
    DateTimeRec when{1994, 11, 6, 8, 49, 37, 0};
    // The expected seconds are computed from the calendar fields, so the rows below need no
    // hard-coded number.
    DateToSeconds(&when, &expected);

    // Last-Modified and Expires are each preferred to Date, wherever they stand in the header. The
    // choice depends on the field being found, not on its value: an empty or unreadable
    // Last-Modified gives 0 although a good Date follows, while one without the blank after its
    // colon is not found and Date is used.
    struct Case {
        const char* header;
        uint32_t value;
    } cases[] = {
        {"Date: Sun, 06 Nov 1994 08:49:37 GMT", expected},
        {"Expires: Sun, 06 Nov 1994 08:49:37 GMT", expected},
        {"Date: Mon, 07 Nov 1994 08:49:37 GMT\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n", expected},
        {"Date: Mon, 07 Nov 1994 08:49:37 GMT\r\nExpires: Sun, 06 Nov 1994 08:49:37 GMT\r\n", expected},
        {"Last-Modified:Sun, 05 Nov 1994 08:49:37 GMT\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT", expected},
        {"Last-Modified: \r\nDate: Sun, 06 Nov 1994 08:49:37 GMT", 0},
        {"Last-Modified: garbage\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT", 0},
        {"Server: x", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindMIMEHeaderBestDate(c.header, Len(c.header), nullptr), c.value) << c.header;

    const char* header = "Server: x\r\nDate: Sun, 06 Nov 1994 00:49:37 -0800\r\n";
    // 00:49:37 at -0800 is 08:49:37 GMT, so the seconds match the rows above and the record holds
    // the converted hour.
    EXPECT_EQ(FindMIMEHeaderBestDate(header, 0, &r), expected);
    EXPECT_EQ(r.hour, 8);
    // The date is a Sunday, and days of the week count from 1 for Sunday.
    EXPECT_EQ(r.dayOfWeek, 1);

    // An empty value at the very end of a counted header (no NUL after it) is
    // read as empty, not as a NUL-terminated text.
    char counted[] = {'E', 'x', 'p', 'i', 'r', 'e', 's', ':', ' ', 'S', 'u', 'n'};
    EXPECT_EQ(FindMIMEHeaderBestDate(counted, 9, nullptr), 0u);
}

TEST(MimeHeader, ContentLength)
{
    struct Case {
        const char* header;
        bool found;
        int64_t length;
    } cases[] = {
        {"content-length: 1234", true, 1234},
        {"Content-Length: ", true, 0},
        {"Content-Length: 5000000000\r\n", true, 5000000000LL},
        {"Content-Length: -1", true, -1},
        {"Content-Length:12", false, -7},
        {"Content-Type: text/plain", false, -7},
    };
    for (const Case& c : cases) {
        // The preset of -7 must survive when the field is not found, whereas a field with an empty
        // value is found and stores 0. The row with 5000000000 needs more than 32 bits.
        int64_t length = -7;
        EXPECT_EQ(FindMIMEHeaderContentLength(c.header, Len(c.header), &length) != 0, c.found) << c.header;
        EXPECT_EQ(length, c.length) << c.header;
    }
    EXPECT_TRUE(FindMIMEHeaderContentLength("Content-Length: 1", 0, nullptr));
}

TEST(MimeTypes, ExtensionMap)
{
    // Lookups ignore case and need the whole extension: "jpg" is known, but neither "jp" nor
    // "jpgx" matches.
    struct Case {
        const char* extension;
        const char* type;
    } cases[] = {
        {"JPG", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"jpe", "image/jpeg"},
        {"ai", "application/postscript"},
        {"z", "application/x-compress"},
        {"zip", "application/zip"},
        {"texinfo", "application/x-texinfo"},
        {"bin", "application/x-javascript"},
        {"vbs", "video/mpeg"},
        {"Html", "text/html"},
        {"wav", "audio/x-wav"},
        {"qt", "video/quicktime"},
        {"jp", nullptr},
        {"jpgx", nullptr},
        {"mp3", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        char type[64];
        // The filler shows whether a byte was written past the reported length, including a NUL.
        memset(type, '#', sizeof type);
        uint32_t length = 77;
        Boolean found = MapFilenameExtensionToMIMEType(Len(c.extension), c.extension, sizeof type, &length, type);
        if (c.type) {
            EXPECT_TRUE(found) << c.extension;
            EXPECT_EQ(std::string(type, length), c.type) << c.extension;
            EXPECT_EQ(type[length], '#') << "no NUL written";
        } else {
            EXPECT_FALSE(found) << c.extension;
            // A failed lookup leaves both the length and the buffer as they were.
            EXPECT_EQ(length, 77u) << c.extension;
            EXPECT_EQ(type[0], '#') << c.extension;
        }
    }

    char type[8];
    memset(type, '#', sizeof type);
    uint32_t length = 0;
    // The capacity of 5 cuts "image/jpeg" to "image". The call still succeeds and reports the 5
    // characters copied, not the full length, so a caller cannot detect the cut from the result.
    EXPECT_TRUE(MapFilenameExtensionToMIMEType(3, "jpg", 5, &length, type));
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::string(type, 6), "image#");
    EXPECT_TRUE(MapFilenameExtensionToMIMEType(3, "gif", 0, &length, type));
    // With no capacity the call answers only whether the extension is known.
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(MapFilenameExtensionToMIMEType(3, "gif", 8, nullptr, type));
    // Only the given count of the extension is compared.
    EXPECT_TRUE(MapFilenameExtensionToMIMEType(3, "gifs", 8, &length, type));

    // The table: 69 rows sorted by extension, then an empty row.
    for (int i = 1; i < 69; ++i)
        EXPECT_LT(strcmp(kExtensionToMIMETable[i - 1].extension, kExtensionToMIMETable[i].extension), 0) << i;
    // The strict comparison above also rules out duplicate extensions. Adding a row to the table
    // means raising the loop bound and these two indexes, and the new row has to go in sorted
    // position.
    EXPECT_STREQ(kExtensionToMIMETable[68].extension, "zip");
    EXPECT_STREQ(kExtensionToMIMETable[69].extension, "");
    EXPECT_STREQ(kExtensionToMIMETable[69].mimeType, "");
}

TEST(MimeAddresses, Routable)
{
    struct Case {
        uint32_t address;
        bool routable;
    } cases[] = {
        {0x7F000001, false}, // 127.0.0.1
        {0x40010203, false}, // 64.1.2.3
        {0x0A010101, false}, // 10.1.1.1
        {0xAC140001, false}, // 172.20.0.1
        {0xAC100000, false}, // 172.16.0.0
        {0xAC1FFFFF, false}, // 172.31.255.255
        {0xC0A80101, false}, // 192.168.1.1
        {0xE0000001, false}, // 224.0.0.1
        {0x00000001, false}, // 0.0.0.1
        {0xFFFFFFFF, false}, // 255.255.255.255
        {0xAC200001, true},  // 172.32.0.1
        {0xAC0FFFFF, true},  // 172.15.255.255
        {0xC0A90001, true},  // 192.169.0.1
        {0x01020304, true},  // 1.2.3.4
        {0x3FFFFFFF, true},  // 63.255.255.255
        {0x80000001, true},  // 128.0.0.1
        {0xDFFFFFFF, true},  // 223.255.255.255
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsIPRoutable(c.address) != 0, c.routable) << std::hex << c.address;
}

} // namespace
