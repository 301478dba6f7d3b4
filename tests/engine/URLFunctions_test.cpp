/*
 * Checks percent coding, scheme recognition, the splitting of URLs and their mapping to file specs
 * and folders. The functions take text as a pointer and a length, and a length of 0 makes them use
 * the whole terminated string. Many results are also a pointer with a length and not a terminated
 * string, so the tests build a std::string from both before comparing. The last test works on real
 * folders below a temporary directory.
 */
#include "engine/URLFunctions.h"

#include "support/Fixtures.h"

#include <cstring>
#include <string>

using namespace korvane::test;

namespace {

// A null start marks a part the URL does not have. It gets its own text so that it differs from a
// part that is present but empty.
std::string S(const URLPart& p) { return p.start ? std::string(p.start, p.length) : std::string("<none>"); }

TEST(URLFunctions, EncodingAndDecoding)
{
    char out[64];
    // The slash and question mark stay, while the space and the colon are coded. Each coded
    // character adds two, so 9 characters become 9 + 4 = 13.
    uint32_t n = URLEncode("a b/c?d:e", 9, out);
    EXPECT_EQ(std::string(out, n), "a%20b/c?d%3Ae");
    EXPECT_EQ(URLEncodedSize("a b/c?d:e", 9), 13u);
    // URLDecode leaves the plus sign alone, whereas DecodeURL further down turns it into a space.
    n = static_cast<uint32_t>(URLDecode("a+b%41", 6, out));
    EXPECT_EQ(std::string(out, n), "a+bA");
    // An escape cut short gives -1 from both the sizing and the decoding call, so a caller must
    // test the result before using it as a length.
    EXPECT_EQ(URLDecodedSize("ab%4", 4), -1);
    EXPECT_EQ(URLDecode("ab%4", 4, out), -1);
    char* copy = nullptr;
    EXPECT_EQ(URLDecodeCopy("x%4", 3, &copy, nullptr), -8739);
    ASSERT_EQ(URLEncodeCopy("~", 1, &copy, &n), noErr);
    EXPECT_STREQ(copy, "%7E");
    // The copy is allocated for the caller, who releases it with free.
    free(copy);

    char buffer[16];
    // Filling the buffer with letters means the string comparison passes only if EncodeURL writes
    // the terminator itself.
    memset(buffer, 'Z', sizeof buffer);
    ASSERT_NE(EncodeURL("a b", 3, 10, buffer, nullptr), nullptr);
    EXPECT_STREQ(buffer, "a%20b");
    // "a%20b" has 5 characters and needs a sixth byte for the terminator, so a size of 5 is
    // refused. GetEncodedURLLength counts without the terminator.
    EXPECT_EQ(EncodeURL("a b", 3, 5, buffer, nullptr), nullptr);
    EXPECT_EQ(GetEncodedURLLength("a b", 0), 5u);
    uint32_t length = 0;
    ASSERT_NE(DecodeURL("a+b%41", 6, 16, buffer, &length), nullptr);
    EXPECT_EQ(std::string(buffer, length), "a bA");
    EXPECT_EQ(DecodeURL("a%4", 3, 16, buffer, &length), nullptr);
}

TEST(URLFunctions, Schemes)
{
    OSType type = 0;
    const char* scheme = nullptr;
    const char* rest = nullptr;
    uint32_t schemeLength = 0, restLength = 0;
    // Leading spaces are skipped. The type is found regardless of case, but the scheme is returned
    // as it was written.
    EXPECT_TRUE(GetURLScheme("  HTTP://host/x", 0, false, &type, &scheme, &schemeLength, &rest, &restLength));
    EXPECT_EQ(type, kURLSchemeHTTP);
    EXPECT_EQ(std::string(scheme, schemeLength), "HTTP");
    EXPECT_EQ(std::string(rest, restLength), "host/x");
    // False says that the text names no scheme, yet with the guessing argument set the type is
    // still filled in from the host name.
    EXPECT_FALSE(GetURLScheme("www.example.com/x", 0, true, &type, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(type, kURLSchemeHTTP);
    EXPECT_FALSE(GetURLScheme("zzz://x", 0, false, &type, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(type, kURLSchemeUnknown);
    // All three slashes are skipped, so the rest of a file URL has no leading slash.
    EXPECT_TRUE(GetURLScheme("file:///a/b", 0, false, &type, nullptr, nullptr, &rest, &restLength));
    EXPECT_EQ(std::string(rest, restLength), "a/b");
    EXPECT_EQ(GetDefaultPortFromURLSchemeType(kURLSchemeMailto), -1);
    EXPECT_EQ(GetDefaultPortFromURLSchemeType(kURLSchemeHTTPS), 443);
    EXPECT_TRUE(IsHTTPURL("HTTPS://x", 0));
    EXPECT_TRUE(IsNewsURL("snew:x", 0));
    EXPECT_FALSE(IsMailURL("mail:x", 0));
    uint32_t n = 0;
    EXPECT_STREQ(GetURLSchemeFromType(kURLSchemeHTTPS, &n), "https:");
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(GuessURLSchemeType("ftp.x.org", 0), kURLSchemeFTP);
}

TEST(URLFunctions, Parts)
{
    URLPart scheme, host, path, user, password, anchor, query;
    OSType type = 0;
    int32_t port = 0;
    const char* url = "ftp://joe:pw@files.example.com:2121/pub/a.txt?x=1#top";
    TokenizeURL(url, 0, 0, &scheme, &host, &path, &user, &password, &anchor, &query, &type, &port);
    EXPECT_EQ(S(scheme), "ftp");
    EXPECT_EQ(S(user), "joe");
    EXPECT_EQ(S(password), "pw");
    EXPECT_EQ(S(host), "files.example.com");
    EXPECT_EQ(S(path), "/pub/a.txt");
    EXPECT_EQ(S(query), "x=1");
    EXPECT_EQ(S(anchor), "top");
    EXPECT_EQ(port, 2121);
    // No port is given, so the default of the scheme, 21, is filled in. Null may be passed for
    // parts that are not wanted.
    TokenizeURL("ftp://files.example.com/pub", 0, 0, nullptr, &host, &path, &user, nullptr, nullptr, nullptr, &type,
                &port);
    EXPECT_EQ(port, 21);
    EXPECT_EQ(S(user), "<none>");

    uint32_t n = 0;
    // A URL ending in a slash names no resource, so a default name is returned that is not part of
    // the URL text.
    EXPECT_STREQ(GetURLResourceName("http://h/dir/", 0, &n), "index.html");
    EXPECT_EQ(n, 10u);
    const char* name = GetURLResourceName("http://h/dir/page.html", 0, &n);
    EXPECT_EQ(std::string(name, n), "page.html");
    const char* start = nullptr;
    uint32_t length = 0;
    GetURLDirectory("http://h/dir/page.html?q#a", 0, &start, &length);
    EXPECT_EQ(std::string(start, length), "http://h/dir/");
    // The cut is made at the last hash: "a#b" with 3 characters is kept and "#c" with 2 is taken
    // off.
    EXPECT_EQ(StripURLAnchor("a#b#c", 5, &n), 3u);
    EXPECT_EQ(n, 2u);

    uint32_t levels = 0;
    const char* base = "http://h/a/b/page";
    const char* target = "http://h/a/c/x";
    const char* rest = RelativizeURL(base, static_cast<uint32_t>(strlen(base)), target,
                                     static_cast<uint32_t>(strlen(target)), &n, &levels);
    EXPECT_EQ(std::string(rest, n), "c/x");
    EXPECT_EQ(levels, 1u);
}

TEST(URLFunctions, FileURLsAndFolders)
{
    TempDir dir;
    std::string posix = dir.path().string();
    Str255 name;
    // A Str255 keeps its length in the first byte, so the temporary path must not exceed 255
    // bytes.
    name[0] = static_cast<unsigned char>(posix.size());
    memcpy(name + 1, posix.data(), posix.size());
    FSSpec folder{};
    ASSERT_EQ(FSMakeFSSpec(0, 0, name, &folder), noErr);

    char text[1024];
    uint32_t n = 0;
    ASSERT_EQ(FSSpecToFileURLText(&folder, true, sizeof text, text, &n), noErr);
    std::string url(text, n);
    EXPECT_EQ(url.rfind("file:///", 0), 0u);
    FSSpec back{};
    ASSERT_EQ(FileURLtoFSSpec(url.data(), static_cast<uint32_t>(url.size()), 0, &back), noErr);
    // FSSpec is packed: copy its fields out before comparing them.
    int32_t backParent = back.parID, folderParent = folder.parID;
    EXPECT_EQ(backParent, folderParent);
    // Only the length byte and the characters it counts are compared, as the bytes after them need
    // not match.
    EXPECT_EQ(memcmp(back.name, folder.name, folder.name[0] + 1u), 0);
    // Decoded, %00 would put a zero byte inside the name, so the URL is refused.
    std::string withNul = url + "%00x";
    EXPECT_EQ(FileURLtoFSSpec(withNul.data(), static_cast<uint32_t>(withNul.size()), 0, &back), bdNamErr);
    std::string bad = url + "/%zz";
    EXPECT_EQ(FileURLtoFSSpec(bad.data(), static_cast<uint32_t>(bad.size()), 0, &back), bdNamErr);

    FSSpec last{};
    // The host becomes the first folder. Text after the last slash is taken as a file name and not
    // created, so the last folder reported is "b".
    const char* hierarchy = "http://host/a/b/file.html";
    ASSERT_EQ(CreateFolderHierarchyFromURL(hierarchy, static_cast<uint32_t>(strlen(hierarchy)), &folder, &last),
              noErr);
    EXPECT_TRUE(fs::is_directory(dir.path() / "host" / "a" / "b"));
    EXPECT_FALSE(fs::exists(dir.path() / "host" / "a" / "b" / "file.html"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(last.name + 1), last.name[0]), "b");
    // A ".." in the path is refused with bdNamErr and not followed upwards.
    const char* climb = "http://host/../x/";
    EXPECT_EQ(CreateFolderHierarchyFromURL(climb, static_cast<uint32_t>(strlen(climb)), &folder, &last), bdNamErr);
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "x"));
}

}  // namespace
