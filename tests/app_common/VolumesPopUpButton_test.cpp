// The volumes pop-up on a fake mount table of the root and two volumes.
#include "app/common/VolumesPopUpButton.h"
#include "engine/NativePaths.h"
#include "support/GuiHarness.h"
#include "utility/plat/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

TEST(VolumesPopUpButton, ListsMountedVolumesAfterAnEmptyItem)
{
    QTemporaryDir dir;
    const QString media = dir.filePath("mnt/Media"), backup = dir.filePath("mnt/Backup");
    QDir().mkpath(media);
    QDir().mkpath(backup);
    QDir().mkpath(dir.filePath("labels"));
    QFile table(dir.filePath("mountinfo"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n");
    table.write(QString("40 28 8:1 / %1 rw,relatime - ext4 /dev/sdz1 rw\n").arg(media).toUtf8());
    table.write(QString("41 28 8:2 / %1 rw,relatime - ext4 /dev/sdy1 rw\n").arg(backup).toUtf8());
    table.write("42 28 0:5 / /proc rw - proc proc rw\n");
    table.close();
    FSCatalogSetMountTableSourceForTesting(NativePathBytes(table.fileName()).constData(),
                                           NativePathBytes(dir.filePath("labels")).constData());

    VolumesPopUpButton popUp;
    ASSERT_EQ(popUp.count(), 4); // the empty item, "/", and the two volumes
    EXPECT_EQ(popUp.itemText(0), "");
    EXPECT_EQ(popUp.itemData(1).toString(), "/");
    EXPECT_EQ(popUp.itemData(2).toString(), media);
    EXPECT_EQ(popUp.itemData(3).toString(), backup);
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(popUp.itemText(i).isEmpty());

    popUp.setCurrentIndex(0);
    EXPECT_TRUE(popUp.getFullPathOfCurrentItem().isNull());
    popUp.selectVolumeAtFullPath(backup);
    EXPECT_EQ(popUp.getFullPathOfCurrentItem(), backup);
    popUp.selectVolumeAtFullPath(dir.filePath("mnt/Gone"));
    EXPECT_EQ(popUp.getFullPathOfCurrentItem(), backup);
    popUp.selectVolumeAtFullPath(QString());
    EXPECT_EQ(popUp.currentIndex(), 3);
    korvane::test::SaveScreenshot(&popUp, "VolumesPopUpButton");

    FSCatalogSetMountTableSourceForTesting(nullptr, nullptr);
}

} // namespace
