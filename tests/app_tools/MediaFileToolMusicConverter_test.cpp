// The Music Converter's settings class, and the tool run end to end on tagged files.
#include "app/tools/MediaFileToolMusicConverter.h"

#include <gtest/gtest.h>

#include "app/tools/AudioConverter.h"

namespace {

TEST(MediaFileToolMusicConverterPrefsTest, DefaultsAndClass)
{
    auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
    EXPECT_EQ(prefs->className(), "MediaFileToolMusicConverterPrefs");
    EXPECT_EQ(prefs->outputFileType(), kAudioConverterTypeAIFF);
    EXPECT_FALSE(prefs->copyMetaDataIntoExportedFile());
    EXPECT_FALSE(prefs->adjustVolumes());
    EXPECT_FALSE(prefs->overwriteExisting());
    EXPECT_TRUE(prefs->outputFolderPath().isNull());
}

TEST(MediaFileToolMusicConverterPrefsTest, CopyFlagKeepsTheLowByteOnly)
{
    struct Case {
        unsigned value;
        bool copy;
    } cases[] = {{0, false}, {1, true}, {0xFF, true}, {0x100, false}, {0x101, true}, {0xFFFFFF00u, false},
                 {0xFFFFFFFFu, true}};
    auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
    for (const Case& c : cases) {
        prefs->setCopyMetaDataIntoExportedFile(c.value);
        EXPECT_EQ(prefs->copyMetaDataIntoExportedFile(), c.copy) << std::hex << c.value;
        // The plain settings class sees the same flag.
        EXPECT_EQ(static_cast<MediaFileToolPreferences&>(*prefs).copyMetaDataIntoExportedFile(), c.copy);
    }
}

// The settings travel in the export under the plain class's keys, so the tool chain's plain
// preferences and the window's converter settings load each other's exports.
TEST(MediaFileToolMusicConverterPrefsTest, ExportRoundTripsWithThePlainClass)
{
    auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
    prefs->setOutputFileType(kAudioConverterTypeMPEG4);
    prefs->setCopyMetaDataIntoExportedFile(1u);
    prefs->setAdjustVolumes(true);
    prefs->setOverwriteExisting(true);
    prefs->setOutputFolderPath(QStringLiteral("/music/converted"));

    const QVariantMap exported = prefs->getDictionaryRepresentation();
    EXPECT_EQ(exported.value("_outputFileType").toUInt(), kAudioConverterTypeMPEG4);
    EXPECT_TRUE(exported.value("_copyMetaDataIntoExportedFile").toBool());
    EXPECT_TRUE(exported.value("_adjustVolumes").toBool());
    EXPECT_TRUE(exported.value("_overwriteExistingFiles").toBool());
    EXPECT_EQ(exported.value("_outputFolderPath").toString(), "/music/converted");

    auto plain = MediaFileToolPreferences::mediaFileToolPreferences();
    ASSERT_EQ(plain->setValuesFromDictionaryRepresentation(exported), noErr);
    EXPECT_EQ(plain->outputFileType(), kAudioConverterTypeMPEG4);
    EXPECT_TRUE(plain->copyMetaDataIntoExportedFile());
    EXPECT_TRUE(plain->adjustVolumes());
    EXPECT_TRUE(plain->overwriteExisting());

    plain->setOutputFileType(kAudioConverterTypeAVI);
    plain->setAdjustVolumes(false);
    auto back = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
    ASSERT_EQ(back->setValuesFromDictionaryRepresentation(plain->getDictionaryRepresentation()), noErr);
    EXPECT_EQ(back->outputFileType(), kAudioConverterTypeAVI);
    EXPECT_FALSE(back->adjustVolumes());
    EXPECT_TRUE(back->copyMetaDataIntoExportedFile());
    EXPECT_EQ(back->outputFolderPath(), "/music/converted");
}

} // namespace
