#include "utility/PascalStrings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(PascalStringsOSType, ToCString)
{
    char buffer[6];
    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(OSTypeToCStringCompat(0x54455854, buffer), buffer);
    EXPECT_STREQ(buffer, "TEXT");
    EXPECT_EQ(buffer[5], 'Z'); // exactly five bytes written

    OSTypeToCStringCompat(0x4D503320, buffer);
    EXPECT_STREQ(buffer, "MP3 ");

    memset(buffer, 'Z', sizeof buffer);
    OSTypeToCStringCompat(0, buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(buffer[1], 'Z');

    OSTypeToCStringCompat(0xA9415254, buffer); // high bytes pass through
    EXPECT_EQ(memcmp(buffer,
                     "\xA9"
                     "ART",
                     5),
              0);
}

} // namespace
