/*
 * Checks key classification, keyboard state with and without a hook, Latin-1 and Mac text
 * conversion, and packing and unpacking of bytes by format letters. The hand-made key events hold
 * the key code in the message's high byte and the character in its low byte. The hook is shared
 * state, so the test that sets it also clears it. Pack and unpack calls return the bytes written
 * or consumed, or -1.
 */
#include "utility/DataList.h"
#include "utility/Keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Keyboard, EditKeys)
{
    // A plain 'v' is text and becomes an edit key with modifier 0x0100, while 'q' does not; 'X'
    // matches in upper case even with key code 0.
    struct Case {
        uint16_t character, keyCode, modifiers;
        bool edit;
    } cases[] = {
        {0x1C, 0x7B00, 0, true},  {'a', 0, 0, false},          {'v', 0x0900, 0x0100, true}, {'v', 0x0900, 0, false},
        {0x1B, 0x3500, 0, true},  {0x10, 0x7600, 0, true},     {0x11C, 0, 0, false},        {'X', 0, 0x0100, true},
        {0x08, 0, 0, true},       {'q', 0x0C00, 0x0100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsEditKey(c.character, c.keyCode, c.modifiers), c.edit) << c.character;
    EXPECT_EQ(GetHexKeyValue('G'), -1);
    EXPECT_EQ(GetHexKeyValue('F'), 15);
    EXPECT_EQ(GetHexKeyValue('a'), 10);
    EXPECT_EQ(GetHexKeyValue('7'), 7);
}

TEST(Keyboard, EventsWithoutAndWithAHook)
{
    EventRecord escape{keyDown, 0x351B, 0, {0, 0}, 0};
    EventRecord otherEscape{keyDown, 0x221B, 0, {0, 0}, 0};
    EventRecord commandPeriod{keyDown, 0x2F2E, 0, {0, 0}, cmdKey};
    EXPECT_TRUE(IsEscapeKeyEvent(&escape));
    EXPECT_FALSE(IsEscapeKeyEvent(&otherEscape));
    EXPECT_TRUE(IsCancelEvent(&escape));
    EXPECT_TRUE(IsCancelEvent(&commandPeriod));
    EXPECT_FALSE(IsShiftKeyDown());
    EXPECT_FALSE(IsAnyKeyDown());
    EXPECT_FALSE(CheckEventQueueForUserCancelCompat());

    // Bit 58 is byte 7, mask 0x04, of the key map. The modifier word reports Shift instead, so
    // IsShiftKeyDown, false below, and IsModifierKeyDown, true, show which source each one reads.
    static const KeyboardStateHook hook = {
        [](KeyMapByteArray keys) { keys[58 / 8] |= 1 << (58 % 8); },
        []() -> uint16_t { return shiftKey; },
        []() { return true; },
        [](uint16_t, uint32_t*) -> uint32_t { return 'k'; },
    };
    SetKeyboardStateHook(&hook);
    EXPECT_TRUE(IsOptionKeyDown());
    EXPECT_FALSE(IsShiftKeyDown());
    EXPECT_TRUE(IsAnyKeyDown());
    EXPECT_TRUE(IsModifierKeyDown(shiftKey));
    EXPECT_TRUE(CheckEventQueueForUserCancelCompat());
    // The event's own character is 0x0B, so the match with 'k' has to come from the hook's
    // translation.
    EventRecord commandK{keyDown, 0x2800 | 0x0B, 0, {0, 0}, cmdKey};
    EXPECT_TRUE(IsCommandKey('k', &commandK));
    EXPECT_EQ(GetUnmodifiedEventChar(&commandK), 'k');
    SetKeyboardStateHook(nullptr);
}

TEST(Keyboard, Latin1MacRoundTrip)
{
    uint8_t all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    Latin1ToMacText(all, 256);
    EXPECT_EQ(all[0xE9], 0x8E);  // é
    EXPECT_EQ(all[0x80], 0xA5);
    // The way back restores all 256 values only if no two of them share a Mac byte.
    MacToLatin1Text(all, 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(all[i], i);
}

TEST(DataList, PackTable)
{
    uint8_t out[32];
    // Lower-case 'h' writes the high byte first and 'H' the low byte; 't' and 'w' below do the
    // same for three and four bytes.
    EXPECT_EQ(PackData(out, "hH", 0x1234, 0x1234), 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x12, 0x34, 0x34, 0x12}));
    const uint8_t two[] = {1, 2};
    // Given a pointer, '2' stores the two bytes swapped and '@' as they lie; when unpacking, the
    // two letters trade places.
    EXPECT_EQ(PackData(out, "2", two), 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 2), (std::vector<uint8_t>{2, 1}));
    EXPECT_EQ(PackData(out, "@", two), 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(PackData(out, "s", "abc"), 4);
    EXPECT_EQ(PackData(out, "bx", 1), -1);
    EXPECT_EQ(PackData(out, ""), 0);
    EXPECT_EQ(PackData(out, "tTwW", 0x010203u, 0x010203u, 0x01020304u, 0x01020304u), 14);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 14),
              (std::vector<uint8_t>{1, 2, 3, 3, 2, 1, 1, 2, 3, 4, 4, 3, 2, 1}));
    const uint8_t pstr[] = {2, 'h', 'i'};
    const uint8_t mac[] = {0x8E};
    // 'p' writes the length byte and two characters, then 'l' turns one Mac byte into Latin-1,
    // which lands at index 3.
    EXPECT_EQ(PackData(out, "pl", pstr, 1u, mac), 4);
    EXPECT_EQ(out[3], 0xE9);
}

TEST(DataList, UnpackTable)
{
    const uint8_t two[] = {1, 2};
    uint8_t got[2];
    EXPECT_EQ(UnpackData(2, two, "2", got), 2);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(UnpackData(2, two, "@", got), 2);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 2), (std::vector<uint8_t>{2, 1}));
    uint32_t w = 0;
    EXPECT_EQ(UnpackData(3, "\1\2\3", "w", &w), -1);
    EXPECT_EQ(UnpackData(3, "\1\2\3", "t", &w), 3);
    EXPECT_EQ(w, 0x010203u);

    const uint8_t hello[] = {5, 'h', 'e', 'l', 'l', 'o'};
    uint8_t p[4];
    // The four-byte buffer has room for a length byte and three characters, so the length becomes
    // 3, yet all 6 source bytes count as consumed.
    EXPECT_EQ(UnpackData(6, hello, "p", 4u, p), 6);
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(std::memcmp(p + 1, "hel", 3), 0);
    EXPECT_EQ(UnpackData(4, hello, "p", 4u, p), -1);

    char s[16];
    EXPECT_EQ(UnpackData(8, "ab\0\0\0\0\0\0", "S", 8u, 16u, s), 8);
    EXPECT_STREQ(s, "ab");
    EXPECT_EQ(UnpackData(4, "abcd", "S", 8u, 16u, s), -1);  // field past the source
    EXPECT_EQ(UnpackData(3, "abc", "s", 16u, s), -1);       // no NUL
    char small[3];
    EXPECT_EQ(UnpackData(6, "hello", "s", 3u, small), 6);
    EXPECT_STREQ(small, "he");  // clipped to the buffer and terminated
    EXPECT_EQ(UnpackData(0, "", "b", &got[0]), -1);
}
