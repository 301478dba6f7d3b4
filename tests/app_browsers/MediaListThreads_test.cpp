// The media list's listing, whose rows are read on a worker and whose pictures are decoded on the
// thread pool meanwhile: every row arrives, in order, with its own picture.
#include "BrowsersTestSupport.h"

#include <QDir>
#include <QImage>

namespace korvane::test
{
namespace
{

TEST_F(MediaListTest, AListingDecodesEachRowsPictureForThatRow)
{
    QDir(dir_.path()).mkdir(QStringLiteral("folder"));
    // Every third file has no picture; the others a colour of their own.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    constexpr int kFiles = 9;
    for (int i = 0; i < kFiles; ++i) {
        const QString file = make(MediaKind::MP3v23, QStringLiteral("folder/%1.mp3").arg(i));
        if (file.isEmpty())
            GTEST_SKIP() << "ffmpeg is needed";
        if (i % 3 == 2)
            continue;
        const QByteArray jpeg = JPEGOf(colours[i % 3], 120, 60);
        ASSERT_TRUE(change(file, [&](MediaFileRef f) {
            MediaFileSetData(f, kMediaFileDataIDArtwork, jpeg.constData(), uint32_t(jpeg.size()));
        }, kMediaFileUpdateID3v23));
    }

    auto window = open();
    for (int round = 0; round < 2; ++round) {
        window->clearTable();
        ASSERT_TRUE(list(window.get(), {path(QStringLiteral("folder"))}));
        ASSERT_EQ(kFiles, window->getNumberOfEntries());
        for (int row = 0; row < kFiles; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(row + 1, cell(window.get(), row, "number").toInt());
            const int file = cell(window.get(), row, "filenameonly").toString().section(u'.', 0, 0).toInt();
            const QVariant image = cell(window.get(), row, "image");
            if (file % 3 == 2) {
                EXPECT_FALSE(image.isValid());
                EXPECT_EQ(QString(), cell(window.get(), row, "artwork").toString());
                continue;
            }
            ASSERT_EQ(QMetaType::QImage, image.typeId());
            const QImage picture = image.value<QImage>();
            EXPECT_EQ(picture.width(), 2 * picture.height());
            const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
            const QColor expected = colours[file % 3];
            EXPECT_NEAR(expected.red(), middle.red(), 40);
            EXPECT_NEAR(expected.green(), middle.green(), 40);
            EXPECT_NEAR(expected.blue(), middle.blue(), 40);
            EXPECT_FALSE(cell(window.get(), row, "artwork").toString().isEmpty());
        }
    }
    window->close();
}

} // namespace
} // namespace korvane::test
