// The Organizer window: a run on real files, the tool it makes from its controls, the length
// check, the paths it refuses and its two favourites lists.
#include "app/tools/MediaFileToolOrganizer.h"
#include "app/toolwindows/OrganizerWindowController.h"
#include "app/toolwindows/PopUpButtonItemManager.h"
#include "app/toolwindows/ToolWindowControls.h"
#include "app/toolwindows/ToolWindowFields.h"
#include "desktop/Beep.h"
#include "toolwindows/FileToolWindowsSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

namespace korvane::test
{
namespace
{

// Gives each test its own open Organizer window and reaches the controls through their outlet
// names. The tests set controls directly, then either start a run or call makeOrganizer() to see
// what the controls would produce. Stored favourites are read back from the user defaults and not
// from the window, so they show what has really been saved at that moment.
class OrganizerWindowTest : public FileToolWindowTest
{
  protected:
    void SetUp() override
    {
        FileToolWindowTest::SetUp();
        window = Open<OrganizerWindowController>();
    }
    QCheckBox* Box(const char* name) { return window->outlet<QCheckBox>(name); }
    QLineEdit* Field(const char* name) { return window->outlet<QLineEdit>(name); }
    QComboBox* PopUp(const char* name) { return window->outlet<QComboBox>(name); }
    // Fills the tier pop-ups from tier 1 on, taking each type value as the row to select. The
    // tiers not given go back to row 0, so no earlier choice can add a folder level: {artist,
    // album} sets tiers 1 and 2 and resets 3 to 5.
    void SetTiers(std::initializer_list<int> tiers)
    {
        // Shared by both loops: the second goes on at the tier where the first stopped, and does
        // nothing when five types were given.
        int tier = 1;
        for (int type : tiers)
            PopUp(qPrintable(QStringLiteral("popupButtonOrganizeTier%1").arg(tier++)))->setCurrentIndex(type);
        for (; tier <= 5; ++tier)
            PopUp(qPrintable(QStringLiteral("popupButtonOrganizeTier%1").arg(tier)))->setCurrentIndex(0);
    }
    // Keeps the stored order. A record without a path adds an empty string and is not skipped.
    static QStringList StoredPaths(const char* key)
    {
        QStringList paths;
        for (const QVariant& record : NSUserDefaultsExtensions::arrayForKey(QLatin1String(key)))
            paths += record.toMap().value(QLatin1String(kMetaData1Key)).toString();
        return paths;
    }

    std::shared_ptr<OrganizerWindowController> window;
};

TEST_F(OrganizerWindowTest, CopiesIntoArtistThenAlbumFoldersWithoutAResultsWindow)
{
    const QString source = Folder(QStringLiteral("incoming"));
    const QString destination = Folder(QStringLiteral("library"));
    // Two formats with the same artist and album, so both files are expected in one folder.
    const QStringList names{"01 First Light.mp3", "03 Third Rail.flac"};
    for (const QString& name : names)
        CopySample(name, source);
    DropFolder(*window, source);
    EXPECT_EQ(source, Field("textFieldSourceFolderPath")->text());
    Field("textFieldOutputFolderPath")->setText(destination);
    // The enum value serves as the row number. Copying must leave the sources where they are,
    // which the loop after the run checks for both files.
    PopUp("popupButtonFileHandling")->setCurrentIndex(MediaFileToolOrganizer::kOrganizerCopy);
    SetTiers({MediaFileToolOrganizer::kOrganizerTierArtist, MediaFileToolOrganizer::kOrganizerTierAlbum});
    Run(*window);

    EXPECT_EQ(Completion(2, 0), window->statusField()->text());
    for (const QString& name : names) {
        // Two tiers give two folder levels, artist then album, and the file name itself stays
        // unchanged.
        EXPECT_TRUE(QFile::exists(destination + "/Korvane Ensemble/The Samples/" + name)) << name;
        EXPECT_TRUE(QFile::exists(source + "/" + name)) << name;
    }
    // Checked from two sides: the controller holds no results window, and no load call of a media
    // list window was recorded.
    EXPECT_EQ(nullptr, window->completedFilesResultsWindow());
    EXPECT_FALSE(WindowCalls().contains(QStringLiteral("MediaListWindowController:load")));
    EXPECT_TRUE(window->outlet<QPushButton>("buttonStart")->isEnabled());

    // The source favourites are saved at the start, the destination ones at closing.
    EXPECT_TRUE(StoredPaths(kOrganizerSourceFavoritesKey).contains(source));
    EXPECT_FALSE(StoredPaths(kOrganizerOutputFavoritesKey).contains(destination));
    SaveScreenshot(window->window(), QStringLiteral("OrganizerWindowController"));
    // Closing in the middle of the test makes the second save visible. The source list is read
    // again afterwards because storing the destinations must not lose it.
    window->close();
    EXPECT_TRUE(StoredPaths(kOrganizerOutputFavoritesKey).contains(destination));
    EXPECT_TRUE(StoredPaths(kOrganizerSourceFavoritesKey).contains(source));
}

TEST_F(OrganizerWindowTest, TheToolTakesEveryControl)
{
    const QString source = Folder(QStringLiteral("in"));
    Field("textFieldSourceFolderPath")->setText(source);
    Field("textFieldOutputFolderPath")->setText(Folder(QStringLiteral("out")));
    // Pairs each box with the one bit it must set in options().
    const struct {
        const char* box;
        uint32_t option;
    } boxes[] = {{"checkBoxSkipDuplicates", 0x10},
                 {"checkBoxStripNonStandardCharacters", 0x02},
                 {"checkBoxRearrangeArtistArticles", 0x20},
                 {"checkBoxRearrangeArtistArticlesAndUpdateTags", 0x40},
                 {"checkBoxConvertSpacesToUnderscores", 0x01}};
    // The window may open with some boxes checked, so all are cleared to get a baseline of 0.
    for (const auto& entry : boxes)
        Box(entry.box)->setChecked(false);
    EXPECT_EQ(0u, window->makeOrganizer()->options());
    // Only one box is on at a time, so equality proves both that its bit is set and that no other
    // is. The box for articles with tag update gives 0x40 alone, without the 0x20 of the plain
    // articles box.
    for (const auto& entry : boxes) {
        SCOPED_TRACE(entry.box);
        Box(entry.box)->setChecked(true);
        // makeOrganizer() reads the controls anew at each call, so a new tool is needed after
        // every change.
        EXPECT_EQ(entry.option, window->makeOrganizer()->options());
        Box(entry.box)->setChecked(false);
    }

    // Emptied on purpose: the tool must take over an empty name as empty, which is checked for all
    // five types below.
    for (const char* name : {"textFieldUnknownGenreNamed", "textFieldUnknownArtistNamed", "textFieldUnknownAlbumNamed",
                             "textFieldUnknownYearNamed", "textFieldUnknownComposerNamed"})
        Field(name)->clear();
    Field("textFieldUnknownFileTypeNamed")->setText(QStringLiteral("Other Kinds"));
    Field("textFieldStripCharacters")->clear();
    // The two lengths differ, so a mix-up of the folder and file fields would show.
    Field("textFieldMaxFolderCharacters")->setText(QStringLiteral("40"));
    Field("textFieldMaxFileCharacters")->setText(QStringLiteral("60"));
    PopUp("popupButtonFileHandling")->setCurrentIndex(3);
    PopUp("popupButtonFilenameCompatibility")->setCurrentIndex(2);
    // Five different types in no sorted order, so a tier read from the wrong pop-up gives a wrong
    // value.
    SetTiers({3, 5, 6, 4, 1});
    Box("checkBoxOrganizeNonMediaFiles")->setChecked(true);
    Box("checkBoxAlphabetize")->setChecked(true);
    Box("checkBoxGroupCompilations")->setChecked(true);
    // Row 0 stands for modifyIfMissingData() false and row 1 for true; the end of the test selects
    // row 1.
    MatrixSelectRow(window->outlet<QButtonGroup>("matrixMissingDataHandling"), 0);

    std::shared_ptr<MediaFileToolOrganizer> tool = window->makeOrganizer();
    ASSERT_NE(nullptr, tool);
    EXPECT_EQ(3u, tool->fileHandlingType());
    EXPECT_EQ(2u, tool->filenameCompatibilityType());
    EXPECT_EQ(40u, tool->maxFolderNameCharacters());
    EXPECT_EQ(60, tool->maxFilenameCharacters());
    EXPECT_FALSE(tool->modifyIfMissingData());
    EXPECT_TRUE(tool->organizeNonMediaFiles());
    EXPECT_TRUE(tool->alphabetizeUsingFirstFolderName());
    EXPECT_TRUE(tool->groupCompilations());
    // A QString can be empty without being null. The cleared field must arrive as an empty string,
    // not as a null one.
    EXPECT_FALSE(tool->stripCharactersString().isNull());
    const uint32_t tiers[] = {3, 5, 6, 4, 1};
    // Tiers count from 1 and the array from 0, hence tier - 1.
    for (int tier = 1; tier <= 5; ++tier)
        EXPECT_EQ(tiers[tier - 1], tool->organizationTypeForTier(tier)) << tier;
    for (uint32_t type : {MediaFileToolOrganizer::kOrganizerTierGenre, MediaFileToolOrganizer::kOrganizerTierArtist,
                          MediaFileToolOrganizer::kOrganizerTierAlbum, MediaFileToolOrganizer::kOrganizerTierYear,
                          MediaFileToolOrganizer::kOrganizerTierComposer}) {
        // Both checks are needed, because isEmpty() is true for a null string as well.
        EXPECT_FALSE(tool->missingDataTextForType(type).isNull()) << type;
        EXPECT_TRUE(tool->missingDataTextForType(type).isEmpty()) << type;
    }
    EXPECT_EQ(QStringLiteral("Other Kinds"),
              tool->missingDataTextForType(MediaFileToolOrganizer::kOrganizerTierFileType));
    MatrixSelectRow(window->outlet<QButtonGroup>("matrixMissingDataHandling"), 1);
    EXPECT_TRUE(window->makeOrganizer()->modifyIfMissingData());
}

TEST_F(OrganizerWindowTest, MaximumLengthsTakeThreeDigitsUpTo255)
{
    const QString source = Folder(QStringLiteral("in"));
    Field("textFieldSourceFolderPath")->setText(source);
    Field("textFieldOutputFolderPath")->setText(Folder(QStringLiteral("out")));
    for (const char* name : {"textFieldMaxFolderCharacters", "textFieldMaxFileCharacters"}) {
        SCOPED_TRACE(name);
        QLineEdit* field = Field(name);
        field->clear();
        // Typed key by key, since setText() would bypass an input validator. The fourth digit is
        // refused, so 2555 stays at 255.
        QTest::keyClicks(field, QStringLiteral("2555"));
        EXPECT_EQ(QStringLiteral("255"), field->text());
        field->clear();
        // The letter is dropped and typing goes on, which leaves 12.
        QTest::keyClicks(field, QStringLiteral("1x2"));
        EXPECT_EQ(QStringLiteral("12"), field->text());

        field->clear();
        // 256 has three digits and so can be typed; it is the check at the start that refuses it,
        // before any tool is made.
        QTest::keyClicks(field, QStringLiteral("256"));
        window->outlet<QPushButton>("buttonStart")->click();
        EXPECT_EQ(LocalizedString("kNumberOfCharactersToLargeForOrganizerKey"), window->statusField()->text());
        EXPECT_EQ(nullptr, window->mediaTool());

        // 255 is the largest length that passes. The source folder is empty, so the run ends with
        // no files handled and none failed.
        field->setText(QStringLiteral("255"));
        Run(*window);
        EXPECT_EQ(Completion(0, 0), window->statusField()->text());
        // Leaves a length that passes the check, so the next round can fail only because of the
        // other field. Its successful run also shows that 0 is accepted.
        field->setText(QStringLiteral("0"));
    }
}

TEST_F(OrganizerWindowTest, MissingPathsAndFilesWithoutAnAlbum)
{
    const QString source = Folder(QStringLiteral("in"));
    CopySample(QStringLiteral("01 First Light.mp3"), source);
    // Never created here, so finding it after the refused runs would mean that the window had made
    // it.
    const QString destination = files.filePath(QStringLiteral("nowhere"));

    // A missing destination or source is refused before a run: the field red, one log entry, the
    // failure line, no tool; nothing is made. A file is no destination folder either.
    QFile file(files.filePath(QStringLiteral("a file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        const char* name;
        QString source, destination;
        bool sourceRed, destinationRed;
        const char* logged;
    } cases[] = {
        {"missing destination", source, destination, false, true, "Destination path does not exist on disk."},
        {"file as destination", source, file.fileName(), false, true, "Destination path does not exist on disk."},
        {"missing source", files.filePath(QStringLiteral("gone")), Folder(QStringLiteral("out")), true, false,
         "Source path does not exist on disk."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Field("textFieldSourceFolderPath")->setText(c.source);
        Field("textFieldOutputFolderPath")->setText(c.destination);
        // The log keeps growing from case to case; its earlier length lets mid() cut out just what
        // this click adds.
        const QString logBefore = LogText();
        // Old text in the field makes sure that the failure line is written afresh in each case.
        window->statusField()->setText(QStringLiteral("old"));
        QTest::mouseClick(window->outlet<QPushButton>("buttonStart"), Qt::LeftButton);
        EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());
        EXPECT_EQ(nullptr, window->mediaTool());
        // Comparing with a flag checks the field that must not be red as well. In the third case
        // the destination has to lose the red left by the second.
        EXPECT_EQ(c.sourceRed, FieldTextColor(Field("textFieldSourceFolderPath")) == QColor(Qt::red));
        EXPECT_EQ(c.destinationRed, FieldTextColor(Field("textFieldOutputFolderPath")) == QColor(Qt::red));
        const QString logged = LogText().mid(logBefore.size());
        // The first count looks for the expected message, the second for the ending both messages
        // share. Together they allow one entry and no second one about the other path.
        EXPECT_EQ(1, logged.count(QLatin1String(c.logged))) << logged.toStdString();
        EXPECT_EQ(1, logged.count(QLatin1String("does not exist on disk"))) << "one entry";
        if (c.destinationRed)
            SaveScreenshot(window->window(), QStringLiteral("OrganizerWindowController-missingDestination"));
    }
    EXPECT_FALSE(QFileInfo::exists(destination));
    // The refused file must still be a file and not have been replaced by a folder.
    EXPECT_TRUE(QFileInfo(file.fileName()).isFile());

    // Both folders there: the red goes.
    Field("textFieldSourceFolderPath")->setText(source);
    Field("textFieldOutputFolderPath")->setText(Folder(QStringLiteral("out")));
    EXPECT_TRUE(window->isToolSetupValid());
    EXPECT_NE(QColor(Qt::red), FieldTextColor(Field("textFieldSourceFolderPath")));
    EXPECT_NE(QColor(Qt::red), FieldTextColor(Field("textFieldOutputFolderPath")));

    // A file is no source folder: a beep and the bad-path text.
    const int beeps = BeepCount();
    window->setSourceFolder(source + "/01 First Light.mp3");
    EXPECT_EQ(beeps + 1, BeepCount());
    EXPECT_EQ(LocalizedString("kBadPathKey"), Field("textFieldSourceFolderPath")->text());

    // Row 0 with an album tier: a file without an album fails.
    if (HaveMediaTools()) {
        // Has an artist but no album, so the second tier finds nothing to name its folder after.
        ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, source + "/single.mp3",
                                        {{"title", "Single"}, {"artist", "Someone"}}));
        // The source field still holds the bad-path text, so a real folder has to be set before
        // the run.
        window->setSourceFolder(source);
        MatrixSelectRow(window->outlet<QButtonGroup>("matrixMissingDataHandling"), 0);
        SetTiers({MediaFileToolOrganizer::kOrganizerTierArtist, MediaFileToolOrganizer::kOrganizerTierAlbum});
        Run(*window);
        // Two files handled, one failed: the file without an album does not stop the complete one
        // from being filed.
        EXPECT_EQ(Completion(2, 1), window->statusField()->text());
        EXPECT_TRUE(QFile::exists(Field("textFieldOutputFolderPath")->text() +
                                  "/Korvane Ensemble/The Samples/01 First Light.mp3"));
        // The failed file leaves nothing behind, not even the folder for its artist.
        EXPECT_FALSE(QFileInfo::exists(Field("textFieldOutputFolderPath")->text() + "/Someone"));
    }
}

} // namespace
} // namespace korvane::test
