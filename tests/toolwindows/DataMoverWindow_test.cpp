// The Data Mover window: an expression written into the comment, the sample and what changes it,
// a file that lacks a field of the expression, and a missing source.
#include "app/toolwindows/DataMoverWindowController.h"

#include "ToolWindowTestSupport.h"

#include "app/tools/MediaFileToolDataMover.h"
#include "desktop/Categories.h"
#include "engine/StatusNames.h"
#include "tags/MediaFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>

namespace korvane::test
{
namespace
{

using DataMoverWindowTest = ToolWindowTest;

// The comment texts of a file. Mutagen's keys for comment frames carry description and language
// after "COMM", so they are matched by prefix and the texts of all such frames are gathered. A
// file without a comment gives an empty list.
QStringList Comments(const QString& path)
{
    QStringList comments;
    const QVariantMap tags = ReadTagsWithMutagen(path).value(QStringLiteral("tags")).toMap();
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().startsWith(QLatin1String("COMM")))
            comments += it.value().toStringList();
    return comments;
}

TEST_F(DataMoverWindowTest, SampleFollowsLeadingZerosAndArticlesOnly)
{
    auto window = Open<DataMoverWindowController>();
    auto* zeros = window->outlet<QComboBox>("popUpButtonLeadingZeros");
    auto* articles = window->outlet<QCheckBox>("checkBoxRemoveArticles");
    // Both options are set outright, so the first sample does not depend on what the window starts
    // with.
    zeros->setCurrentIndex(0);
    articles->setChecked(false);
    window->expressionField()->setText(QStringLiteral("%# %a"));
    EXPECT_EQ(QStringLiteral("01 The Example Band"), window->sampleField()->text());
    // Index 0 showed the track number as "01"; index 2 drops the zero.
    zeros->setCurrentIndex(2);
    EXPECT_EQ(QStringLiteral("1 The Example Band"), window->sampleField()->text());
    articles->setChecked(true);
    EXPECT_EQ(QStringLiteral("1 Example Band"), window->sampleField()->text());

    // Destination, swap and overwrite leave it alone.
    window->sampleField()->setText(QStringLiteral("unchanged"));
    window->outlet<QComboBox>("popUpButtonDataDestination")->setCurrentIndex(3);
    window->outlet<QComboBox>("popUpButtonSwapDestination")->setCurrentIndex(2);
    // toggle() changes the box whatever its state, so the change signal is sure to be sent;
    // setChecked() with the present value would send none.
    window->outlet<QCheckBox>("checkBoxOverwriteExistingData")->toggle();
    EXPECT_EQ(QStringLiteral("unchanged"), window->sampleField()->text());

    // An unknown code keeps the last good sample, in red; a good one is black again.
    window->expressionField()->setText(QStringLiteral("%a"));
    EXPECT_EQ(QStringLiteral("Example Band"), window->sampleField()->text());
    // One unknown code spoils the whole expression: the valid %a is not shown with a gap after it,
    // the former sample stays.
    window->expressionField()->setText(QStringLiteral("%a %Q"));
    EXPECT_EQ(QStringLiteral("Example Band"), window->sampleField()->text());
    EXPECT_EQ(QColor(Qt::red), TextColor(window->sampleField()));
    window->expressionField()->setText(QStringLiteral("%t"));
    // The example title is "An Example Song"; "An" goes as an article just as "The" did.
    EXPECT_EQ(QStringLiteral("Example Song"), window->sampleField()->text());
    EXPECT_NE(QColor(Qt::red), TextColor(window->sampleField()));
}

TEST_F(DataMoverWindowTest, ExpressionGoesIntoTheCommentAndAFileLackingAFieldFails)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = Folder(QStringLiteral("music"));
    ASSERT_TRUE(MakeMP3(folder + "/full.mp3", {{"artist", "Band"}, {"title", "Song"}}));
    // The empty artist is what makes "%a - %t" impossible for this file, while its title shows
    // later that the existing tags survive.
    ASSERT_TRUE(MakeMP3(folder + "/lacking.mp3", {{"artist", ""}, {"title", "Alone"}}));

    auto window = Open<DataMoverWindowController>();
    Drop(window->sourceDropBox(), {folder});
    window->expressionField()->setText(QStringLiteral("%a - %t"));
    auto* destination = window->outlet<QComboBox>("popUpButtonDataDestination");
    // Entries are picked by tag, here the data ID, so the test does not depend on their order in
    // the pop-up; an unknown tag would fail the assertion.
    ASSERT_TRUE(NSPopUpButtonExtensions::selectItemWithTag(destination, kMediaFileDataIDComment));
    ASSERT_TRUE(NSPopUpButtonExtensions::selectItemWithTag(window->outlet<QComboBox>("popUpButtonSwapDestination"), 0));
    window->outlet<QCheckBox>("checkBoxOverwriteExistingData")->setChecked(true);
    window->outlet<QCheckBox>("checkBoxShowResultsWindow")->setChecked(true);

    // This tool is made just to read its settings and is not run; Run() below goes through the
    // window.
    auto tool = std::dynamic_pointer_cast<MediaFileToolDataMover>(window->makeTool());
    ASSERT_NE(nullptr, tool);
    EXPECT_EQ(int(kMediaFileDataIDComment), tool->mediaFileDataIDDestination());
    EXPECT_EQ(0, tool->swapDestination());
    // No replacement text is set for missing data, so a file that lacks a field fails with an
    // error and gets no partly filled comment.
    EXPECT_TRUE(tool->missingDataString().isNull());
    EXPECT_EQ(QStringLiteral("%a - %t"), tool->expressionString());

    // Taken before the run, to prove afterwards that the failing file's audio is unchanged.
    const QString lackingBefore = DecodedAudioMD5(folder + "/lacking.mp3");
    Run(*window);
    // Both files are in the first number; the second is the one that failed.
    EXPECT_EQ(Completion(2, 1), window->statusField()->text());
    EXPECT_EQ(QStringList{QStringLiteral("Band - Song")}, Comments(folder + "/full.mp3"));
    const QVariantMap lacking = ReadTagsWithMutagen(folder + "/lacking.mp3");
    EXPECT_EQ(QStringLiteral("Alone"), MutagenText(lacking, QStringLiteral("TIT2")));
    EXPECT_EQ(QStringList{}, Comments(folder + "/lacking.mp3"));
    EXPECT_EQ(lackingBefore, DecodedAudioMD5(folder + "/lacking.mp3"));
    // Giving both texts to a single arg() call fills the markers together, so a percent sign in
    // the error text or path is not taken for a marker.
    EXPECT_TRUE(LogText().contains(QStringLiteral("Error (%1) processing: %2")
                                       .arg(QString::fromUtf8(GetErrorString(kNotHandledErr, nullptr, 0)),
                                            folder + QStringLiteral("/lacking.mp3"))))
        << LogText();
    RecordingWindow* results = Results(*window);
    ASSERT_NE(nullptr, results);
    EXPECT_EQ(LocalizedString("kDataMoverResultsTitleKey"), results->title);
    // The results window lists the successful file, not the failed one. The size is asserted first
    // because first() must not be called on an empty list.
    ASSERT_EQ(1, results->rows.size());
    EXPECT_EQ(QStringLiteral("full.mp3"), QFileInfo(results->rows.first()).fileName());
    EXPECT_TRUE(FavoritePaths(QStringLiteral("PathFavorites_DataMover_SourcePath")).contains(folder));
    SaveScreenshot(window->window(), QStringLiteral("DataMoverWindowController"));
}

TEST_F(DataMoverWindowTest, TheDesignersExpressionReplacesTheFieldOnOKOnly)
{
    auto window = Open<DataMoverWindowController>();
    window->expressionField()->setText(QStringLiteral("%a"));
    // Opens the designer, types an expression and presses the named button. It works step by step
    // because the dialog is open when the call returns and does not block. A failed assertion
    // leaves just the lambda.
    const auto design = [&](const QString& expression, const char* button) {
        window->expressionDesignerButtonClicked();
        auto* designer = window->window()->findChild<QDialog*>(QStringLiteral("ExpressionDesigner"));
        ASSERT_NE(nullptr, designer);
        auto* field = designer->findChild<QLineEdit*>(QStringLiteral("textFieldExpression"));
        // The designer starts from the window's expression. On the second call this must still be
        // "%a", which shows again that Cancel changed nothing.
        EXPECT_EQ(window->expressionField()->text(), field->text());
        field->setText(expression);
        designer->findChild<QPushButton*>(QLatin1String(button))->click();
        // Lets queued events run before the window is examined or the designer is opened again.
        QCoreApplication::processEvents();
    };
    design(QStringLiteral("%t"), "buttonCancel");
    EXPECT_EQ(QStringLiteral("%a"), window->expressionField()->text());
    design(QStringLiteral("%t (%y)"), "buttonOK");
    EXPECT_EQ(QStringLiteral("%t (%y)"), window->expressionField()->text());
    // OK refreshes the sample as typing does. Just the start is compared, so the example's year is
    // not fixed here; "An" stays because article removal is off.
    EXPECT_TRUE(window->sampleField()->text().startsWith(QLatin1String("An Example Song (")));
}

TEST_F(DataMoverWindowTest, MissingSourceIsRedAndLogged)
{
    auto window = Open<DataMoverWindowController>();
    window->sourceField()->setText(files.filePath(QStringLiteral("gone")));
    window->expressionField()->setText(QStringLiteral("%a"));
    // Called directly, since a refused source starts no run to wait for; the marks can be read as
    // soon as it returns.
    window->processButtonClicked();
    EXPECT_EQ(QColor(Qt::red), TextColor(window->sourceField()));
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());
    // Exactly one entry: neither silence nor a repeated message passes.
    EXPECT_EQ(1, LogText().count(QStringLiteral("[DataMoverWindowController] Source path does not exist on disk.")));
    EXPECT_EQ(nullptr, window->mediaTool());
}

} // namespace
} // namespace korvane::test
