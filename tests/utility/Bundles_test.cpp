/*
 * Checks string conversion and replacement, UUID objects, and loading functions out of libraries
 * and bundle folders. The string and UUID tests need no set-up. The bundle tests share a fixture
 * that finds the zlib this process already runs with, lists its folder and a temporary folder as
 * loadable, and clears that list afterwards. A bundle is then made from a path, its code is loaded
 * by the first function look-up, and the pointer found is called and compared with zlib itself.
 * Objects from Create calls are released by the test that made them, while constant UUIDs stay
 * usable after a release.
 */
#include "utility/Bundles.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <dlfcn.h>
#include <zlib.h>

namespace fs = std::filesystem;
using korvane::test::TempDir;

namespace
{

// The text must fit in 512 bytes with its terminating zero. The string is only read, so the caller
// still has to release it.
std::string Utf8(CFStringRef s)
{
    char buffer[512];
    EXPECT_TRUE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8));
    return buffer;
}

// The caller owns the result and must release it, as with any Create function.
CFStringRef Make(const char* utf8)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, utf8, kCFStringEncodingUTF8);
}

// The shared zlib this test program runs with: a real library to load functions from.
std::string ZlibPath()
{
    // dladdr returns 0 when no loaded object holds the address. With a statically linked zlib it
    // would name the test program itself, which the ".so" check in SetUp turns into a skip.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&zlibVersion), &info) || !info.dli_fname)
        return std::string();
    // Links are resolved because SetUp takes the parent folder of this path, and that must be the
    // folder of the real file. With an error code the call returns an empty path instead of
    // throwing, so a failure also ends as a skip.
    std::error_code ec;
    return fs::canonical(info.dli_fname, ec).string();
}

class BundleTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        zlib_ = ZlibPath();
        // GTEST_SKIP returns from SetUp, so the folder list is not set for a skipped test.
        // TearDown still runs.
        if (zlib_.empty() || zlib_.find(".so") == std::string::npos)
            GTEST_SKIP() << "zlib is not a shared library in this build";
        folder_ = fs::path(zlib_).parent_path().string();
        const char* folders[] = {folder_.c_str(), dir_.path().c_str()};
        CFBundleSetLoadableFoldersForTesting(folders, 2);
    }
    // The list is set through a free function and outlives the fixture object, so it is emptied
    // after each test to keep it from reaching the next one.
    void TearDown() override { CFBundleSetLoadableFoldersForTesting(nullptr, 0); }

    TempDir dir_;
    std::string zlib_;
    std::string folder_;
};

} // namespace

TEST(BundleStringsTest, ASCIICopyReplacesWhatASCIILacksAndCutsToTheBuffer)
{
    // The size counts the terminating zero: size 10 leaves room for 9 of the 20 letters, and size
    // 1 gives an empty string.
    struct Case {
        const char* utf8;
        uint32_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"café", 8, "caf^"},
        {"abcdefghijklmnopqrst", 10, "abcdefghi"},
        {"a\xF0\x9F\x98\x80"
         "b",
         8, "a^b"}, // one character outside the BMP is one '^'
        {"", 4, ""},
        {"xyz", 1, ""},
    };
    for (const Case& c : cases) {
        CFStringRef s = Make(c.utf8);
        char buffer[32];
        // The filler shows any write beyond the size passed in. The largest size is 10, so
        // buffer[c.size] stays inside the 32 bytes.
        std::memset(buffer, 'Z', sizeof buffer);
        // Starts at a value no case expects, so the empty results also prove that the length is
        // written.
        uint32_t length = 99;
        const uint32_t written = CFStringToASCIICString(s, c.size, buffer, &length);
        EXPECT_STREQ(buffer, c.expected) << c.utf8;
        EXPECT_EQ(written, std::strlen(c.expected)) << c.utf8;
        EXPECT_EQ(length, written);
        EXPECT_EQ(buffer[c.size], 'Z') << "wrote past the buffer for " << c.utf8;
        CFRelease(s);
    }
    // With size 0 the buffer may be null: nothing is copied and the length is still set, to 0.
    uint32_t length = 7;
    EXPECT_EQ(CFStringToASCIICString(CFSTR("abc"), 0, nullptr, &length), 0u);
    EXPECT_EQ(length, 0u);
}

// The whole handle is compared by its size, so a terminating zero would fail the test. "café"
// takes 4 bytes in Mac OS Roman and 5 in UTF-8. A character that ASCII lacks becomes '^' and is
// not an error.
TEST(BundleStringsTest, HandleHoldsExactlyTheEncodedBytes)
{
    CFStringRef s = Make("café");
    struct Case {
        CFStringEncoding encoding;
        std::string bytes;
    };
    const Case cases[] = {
        {kCFStringEncodingMacRoman, std::string("caf\x8E")},
        {kCFStringEncodingASCII, std::string("caf^")},
        {kCFStringEncodingUTF8, std::string("caf\xC3\xA9")},
    };
    for (const Case& c : cases) {
        Handle h = nullptr;
        ASSERT_EQ(CFStringCreateHandle(s, c.encoding, &h), noErr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(std::string(*h, static_cast<size_t>(GetHandleSize(h))), c.bytes);
        // Each successful call gives a new handle that the caller disposes of.
        DisposeHandle(h);
    }
    // A null string and a null place for the result are both refused with paramErr.
    Handle h = nullptr;
    EXPECT_EQ(CFStringCreateHandle(nullptr, kCFStringEncodingUTF8, &h), paramErr);
    EXPECT_EQ(CFStringCreateHandle(s, kCFStringEncodingUTF8, nullptr), paramErr);
    CFRelease(s);

    // The failure switch stays on until it is turned off, so it must be reset before other tests
    // allocate. EXPECT rather than ASSERT in between makes sure the reset is reached.
    MemorySetFailureForTesting(kHandleOriginHeap, true);
    EXPECT_EQ(CFStringCreateHandle(CFSTR("x"), kCFStringEncodingUTF8, &h), memFullErr);
    MemorySetFailureForTesting(kHandleOriginHeap, false);
}

// The search goes on behind the text just inserted. In "banana" with "a" to "aa", each of the
// three original letters is doubled once, giving "baanaanaa". If inserted text were searched, that
// case and "ab" to "ab" would never end.
TEST(BundleStringsTest, ReplaceNeverSearchesInsertedText)
{
    struct Case {
        const char* text;
        const char* find;
        const char* replacement;
        CFStringCompareFlags options;
        const char* expected;
    };
    // The third row ignores case, so both "NA" and "na" become "-". An empty search text matches
    // nothing and leaves the string as it was.
    const Case cases[] = {
        {"banana", "a", "aa", 0, "baanaanaa"},
        {"aaaa", "a", "", 0, ""},
        {"BaNAna", "na", "-", kCFCompareCaseInsensitive, "Ba--"},
        {"banana", "x", "y", 0, "banana"},
        {"banana", "", "y", 0, "banana"},
        {"abab", "ab", "ab", 0, "abab"},
    };
    for (const Case& c : cases) {
        CFStringRef source = Make(c.text);
        CFMutableStringRef s = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, source);
        CFStringRef find = Make(c.find);
        CFStringRef replacement = Make(c.replacement);
        // The result is false for each row, whether or not anything was replaced, so it does not
        // tell if a match was found.
        EXPECT_FALSE(CFStringReplaceCharacters(s, find, replacement, c.options));
        EXPECT_EQ(Utf8(s), c.expected) << c.text << " / " << c.find;
        CFRelease(source);
        CFRelease(s);
        CFRelease(find);
        CFRelease(replacement);
    }
}

TEST(BundleStringsTest, ConstantUUIDsAreOneObjectPerValue)
{
    CFUUIDRef a = CFUUIDGetConstantUUIDWithString(kCFAllocatorDefault, CFSTR("2F6522E9-3E66-11D5-80A7-003065B300BC"));
    ASSERT_NE(a, nullptr);
    // Braces and lower case are accepted and lead to the same object, so the comparison below is
    // of pointers, not of contents.
    CFUUIDRef b = CFUUIDGetConstantUUIDWithString(kCFAllocatorDefault, CFSTR("{2f6522e9-3e66-11d5-80a7-003065b300bc}"));
    EXPECT_EQ(a, b);
    CFRelease(a); // constants are never freed
    // Reads through the pointer after the release above, which works only because a constant
    // outlives it. Bytes follow the order of the text: the group 11D5 is bytes 6 and 7, so byte7
    // is 0xD5.
    const CFUUIDBytes bytes = CFUUIDGetUUIDBytes(a);
    EXPECT_EQ(bytes.byte0, 0x2F);
    EXPECT_EQ(bytes.byte7, 0xD5);
    EXPECT_EQ(bytes.byte15, 0xBC);
    EXPECT_EQ(CFUUIDGetConstantUUIDWithBytes(kCFAllocatorDefault, 0x2F, 0x65, 0x22, 0xE9, 0x3E, 0x66, 0x11, 0xD5, 0x80,
                                             0xA7, 0x00, 0x30, 0x65, 0xB3, 0x00, 0xBC),
              a);
    // The text comes out in upper case and without braces, however the UUID was given. The string
    // is new and must be released.
    CFStringRef text = CFUUIDCreateString(kCFAllocatorDefault, a);
    EXPECT_EQ(Utf8(text), "2F6522E9-3E66-11D5-80A7-003065B300BC");
    CFRelease(text);

    // In order: empty, one digit short, one digit too many, '+' in place of a hyphen, 'G' as a
    // digit, and an opening brace without its closing one. Each gives null rather than a partly
    // read value.
    for (const char* bad : {"", "2F6522E9-3E66-11D5-80A7-003065B300B", "2F6522E9-3E66-11D5-80A7-003065B300BCD",
                            "2F6522E9+3E66-11D5-80A7-003065B300BC", "2F6522E9-3E66-11D5-80A7-003065B300BG",
                            "{2F6522E9-3E66-11D5-80A7-003065B300BC"}) {
        CFStringRef s = Make(bad);
        EXPECT_EQ(CFUUIDGetConstantUUIDWithString(kCFAllocatorDefault, s), nullptr) << bad;
        CFRelease(s);
    }
}

TEST(BundleStringsTest, UUIDObjectsCompareByTheirBytes)
{
    // Each Create call makes its own object, so parsed and again differ as pointers although their
    // bytes are equal. The three created objects are released at the end; the constant is not.
    CFUUIDRef parsed = CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("6BA1E4B2-0C3D-4E5F-8A9B-0C1D2E3F4A5B"));
    CFUUIDRef again = CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("{6ba1e4b2-0c3d-4e5f-8a9b-0c1d2e3f4a5b}"));
    CFUUIDRef other = CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("6BA1E4B2-0C3D-4E5F-8A9B-0C1D2E3F4A5C"));
    CFUUIDRef constant =
        CFUUIDGetConstantUUIDWithString(kCFAllocatorDefault, CFSTR("6BA1E4B2-0C3D-4E5F-8A9B-0C1D2E3F4A5B"));
    ASSERT_TRUE(parsed && again && other && constant);
    EXPECT_NE(parsed, again);
    EXPECT_TRUE(CFEqual(parsed, again));
    EXPECT_TRUE(CFEqual(parsed, constant));
    EXPECT_FALSE(CFEqual(parsed, other));
    // A string with the same digits is another type and so never equal to a UUID.
    EXPECT_FALSE(CFEqual(parsed, CFSTR("6BA1E4B2-0C3D-4E5F-8A9B-0C1D2E3F4A5B")));
    // Equal objects must have equal hashes, or the dictionary look-up below could miss the entry.
    EXPECT_EQ(CFHash(parsed), CFHash(again));
    // Equal UUIDs find each other as dictionary keys.
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(dict, parsed, CFSTR("found"));
    // Compares pointers, so it also relies on both CFSTR("found") being one object.
    EXPECT_EQ(CFDictionaryGetValue(dict, again), CFSTR("found"));
    CFRelease(dict);
    CFRelease(parsed);
    CFRelease(again);
    CFRelease(other);
}

TEST_F(BundleTest, FunctionsAreFoundByNameInALibrary)
{
    CFBundleRef bundle = nullptr;
    ASSERT_EQ(CFGetBundleFromPath(zlib_.c_str(), &bundle), noErr);
    // Making a bundle does not load its code. The first function look-up does, which is why the
    // same question is asked again after it.
    EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
    void* function = nullptr;
    ASSERT_EQ(CFGetBundleFunctionPtr(bundle, "zlibVersion", &function), noErr);
    EXPECT_TRUE(CFBundleIsExecutableLoaded(bundle));
    // The pointer comes back untyped, so the cast has to match the real signature of zlibVersion
    // before it may be called.
    auto version = reinterpret_cast<const char* (*)()>(function);
    EXPECT_STREQ(version(), zlibVersion());
    EXPECT_EQ(CFGetBundleFunctionPtr(bundle, "noSuchFunctionAnywhere", &function), kCFBundleNoSuchFunctionErr);
    EXPECT_EQ(CFGetBundleFunctionPtr(bundle, nullptr, &function), paramErr);
    CFRelease(bundle);
    // The code stays loaded after its bundle is gone.
    EXPECT_STREQ(version(), zlibVersion());
}

TEST_F(BundleTest, OnlyLibrariesAndBundleFoldersBelowTheLoadableFoldersMakeBundles)
{
    // A bundle folder whose code is a link to the library: allowed, the link resolves
    // into a loadable folder.
    const fs::path bundleFolder = dir_.path() / "Sample.bundle";
    // The code is looked for under Contents/Linux, in a file named like the bundle folder without
    // its ".bundle" ending.
    fs::create_directories(bundleFolder / "Contents" / "Linux");
    fs::create_symlink(zlib_, bundleFolder / "Contents" / "Linux" / "Sample");
    CFBundleRef bundle = nullptr;
    ASSERT_EQ(CFGetBundleFromPath(bundleFolder.c_str(), &bundle), noErr);
    void* function = nullptr;
    EXPECT_EQ(CFGetBundleFunctionPtr(bundle, "zlibVersion", &function), noErr);
    CFRelease(bundle);

    // Missing paths, folders without code, and code outside the loadable folders.
    fs::create_directories(dir_.path() / "Empty.bundle");
    // The missing and the empty bundle are tried while both folders are still loadable, so the
    // refusal comes from the lack of code. Only then is the list cut down to the temporary folder.
    // The link still lies in that folder, but its target does not, and the target decides.
    const char* only[] = {dir_.path().c_str()};
    const std::string missing = (dir_.path() / "missing.so").string();
    const std::string empty = (dir_.path() / "Empty.bundle").string();
    // Reset so that the check for null further down proves that no failing call stored a bundle.
    bundle = nullptr;
    EXPECT_EQ(CFGetBundleFromPath(missing.c_str(), &bundle), kCFBundleNotMadeErr);
    EXPECT_EQ(CFGetBundleFromPath(empty.c_str(), &bundle), kCFBundleNotMadeErr);
    CFBundleSetLoadableFoldersForTesting(only, 1);
    EXPECT_EQ(CFGetBundleFromPath(zlib_.c_str(), &bundle), kCFBundleNotMadeErr);
    EXPECT_EQ(CFGetBundleFromPath(bundleFolder.c_str(), &bundle), kCFBundleNotMadeErr)
        << "a link out of the loadable folders must not load";
    EXPECT_EQ(bundle, nullptr);
    EXPECT_EQ(CFGetBundleFromPath(nullptr, &bundle), paramErr);
}

TEST_F(BundleTest, CachedBundleIsMadeOnceAndReleasedOnRequest)
{
    // A null cache makes the first call create the bundle from the path and store it here. Later
    // calls pass the same variable and must find the same bundle in it.
    CFBundleRef cache = nullptr;
    void* first = nullptr;
    ASSERT_EQ(CFGetBundleFunctionPtrFromPath(&cache, zlib_.c_str(), "zlibVersion", false, &first), noErr);
    ASSERT_NE(cache, nullptr);
    CFBundleRef made = cache;

    // The cached bundle is used and the path ignored.
    void* second = nullptr;
    EXPECT_EQ(CFGetBundleFunctionPtrFromPath(&cache, "/no/such/library.so", "zlibVersion", false, &second), noErr);
    EXPECT_EQ(cache, made);
    EXPECT_EQ(second, first);

    // A failed look-up keeps the bundle in the cache.
    EXPECT_EQ(CFGetBundleFunctionPtrFromPath(&cache, nullptr, "noSuchFunctionAnywhere", false, nullptr),
              kCFBundleNoSuchFunctionErr);
    EXPECT_EQ(cache, made);

    // The release flag lets it go, also after a failed look-up.
    EXPECT_EQ(CFGetBundleFunctionPtrFromPath(&cache, nullptr, "noSuchFunctionAnywhere", true, nullptr),
              kCFBundleNoSuchFunctionErr);
    EXPECT_EQ(cache, nullptr);

    // The release above emptied the cache, so with a null path there is nothing to make a bundle
    // from.
    EXPECT_EQ(CFGetBundleFunctionPtrFromPath(&cache, nullptr, "zlibVersion", false, nullptr), paramErr);
    // The cache is optional: without one the function is still found.
    EXPECT_EQ(CFGetBundleFunctionPtrFromPath(nullptr, zlib_.c_str(), "zlibVersion", false, &second), noErr);
    // The function name is null as well, yet the error is about the bundle, so a path that gives
    // no bundle is reported first. The cache stays null.
    EXPECT_EQ(CFGetBundleFunctionPtrFromPath(&cache, "/no/such/library.so", nullptr, false, nullptr),
              kCFBundleNotMadeErr);
    EXPECT_EQ(cache, nullptr);
}
