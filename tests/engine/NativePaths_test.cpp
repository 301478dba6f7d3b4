// Paths through QString and back: valid UTF-8 as text, every other byte as itself.
#include <gtest/gtest.h>

#include "engine/NativePaths.h"

namespace
{

TEST(NativePaths, EveryByteSequenceComesBackAsItWas)
{
    const QByteArray cases[] = {
        QByteArray("/music/Song.mp3"),
        QByteArray("/music/Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5.mp3"),
        QByteArray("/music/Song\xFF.mp3"),
        QByteArray("/music/\xC3(\xE2\x82 broken \xF0\x9F\x8E.mp3"),
        QByteArray("/music/\xED\xA0\x80 encoded surrogate.mp3"),
        QByteArray("/music/\xC0\xAF overlong.mp3"),
        QByteArray("/music/\xEF\xBF\xBD twin.mp3"),
    };
    for (const QByteArray& bytes : cases) {
        const QString path = PathFromNativeBytes(bytes);
        EXPECT_EQ(NativePathBytes(path), bytes) << bytes.toHex().constData();
    }
}

TEST(NativePaths, ValidNamesAreTheirTextAndInvalidOnesNeverTheirTwin)
{
    EXPECT_EQ(PathFromNativeBytes(QByteArray("Caf\xC3\xA9.mp3")), QString::fromUtf8("Caf\xC3\xA9.mp3"));
    const QString raw = PathFromNativeBytes(QByteArray("Song\xFF.mp3"));
    const QString twin = PathFromNativeBytes(QByteArray("Song\xEF\xBF\xBD.mp3"));
    EXPECT_NE(raw, twin);
    EXPECT_EQ(twin, QString::fromUtf8("Song\xEF\xBF\xBD.mp3"));
}

} // namespace
