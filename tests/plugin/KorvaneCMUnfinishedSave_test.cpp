// korvane-cm over a save the disk does not finish: each OK that fails says what the file holds
// now, never that another program changed it or that it was left as it was, and the OK after the
// disk is back writes the change whole.
#include "PlugInTestSupport.h"

#include "support/Files.h"
#include "support/UnfinishedSaves.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace korvane::test
{
namespace
{

QString CMPath(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

void TypeTitleAndPressOK(QDialog* d, const QString& title)
{
    auto* field = d->findChild<QLineEdit*>(QStringLiteral("item%1").arg(kItemTitle));
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, title);
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("item%1").arg(kItemOK)), Qt::LeftButton);
}

void PressOK(QDialog* d)
{
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("item%1").arg(kItemOK)), Qt::LeftButton);
}

using KorvaneCMUnfinishedSaveTest = KorvaneCMTest;

// The song's writes fail while a marker file is there: its close (the change is written, not known
// kept), or a write midway with the disk then gone, so that nothing can be put back (part-written).
// OK, OK again with the disk still failing, then OK once it is back: two messages, each telling an
// unfinished save with the edits still in the dialog; the song ends as a sound disk's copy does.
TEST_F(KorvaneCMUnfinishedSaveTest, AnOKTheDiskDidNotFinishIsToldAndTheNextOneWritesTheChange)
{
    const struct {
        const char* sample;
        const char* title;    // the sample's own title
        const char* typed;    // as long, so that the change is written in place
        const char* titleKey; // mutagen's
    } songs[] = {
        {"01 First Light.mp3", "First Light", "Other Light", "TIT2"},
        {"03 Third Rail.flac", "Third Rail", "Other Rail", "TITLE"},
    };
    int n = 0;
    for (const auto& s : songs)
        for (const UnfinishedSaveCase& c : kUnfinishedSaveCases) {
            SCOPED_TRACE(testing::Message() << s.sample << ", " << c.what);
            const fs::path here = dir / ("case" + std::to_string(n++));
            fs::create_directories(here / "sound");
            const fs::path mountPoint = passthroughfs::MakeMountFolders(here);
            const fs::path song = CopySample(s.sample, here / "root");
            // Written once by this program, so that the MP3 has the ID3v1 block OK writes and the
            // title's change fits in place.
            SetOurText(song, kMediaFileDataIDTitle, s.title);
            const std::string before = ReadFile(song);
            const QString audio = AudioMD5(song);

            // The same OK on a sound disk: the bytes the change gives, and where they begin.
            const fs::path sound = here / "sound" / song.filename();
            fs::copy_file(song, sound);
            CMRun soundRun = RunKorvaneCM({CMPath(sound)}, [&](QDialog* d) { TypeTitleAndPressOK(d, s.typed); });
            ASSERT_EQ(soundRun.exitCode, 0) << soundRun.errors.toStdString();
            const std::string written = ReadFile(sound);
            ASSERT_EQ(written.size(), before.size()) << "the change is written in place";

            const fs::path marker = here / "disk-failing";
            WriteFile(marker, "");
            passthroughfs::PassThroughMount mount(
                here / "root", mountPoint,
                FailingWhileMarked(c, song.filename().string(), marker, FirstChangedByte(before, written)));
            if (!mount.mounted())
                GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
            ForgetCataloguedItems();

            std::string heldAfterFirst;
            ScriptedAlertPresenter script({{kAlertStdAlertOKButton,
                                            [&](QDialog* d) {
                                                heldAfterFirst = ReadFile(song);
                                                PressOK(d);
                                            }},
                                           {kAlertStdAlertOKButton, [&](QDialog* d) {
                                                fs::remove(marker);
                                                PressOK(d);
                                            }}});
            CMRun run = RunKorvaneCM(
                {CMPath(mountPoint / song.filename())}, [&](QDialog* d) { TypeTitleAndPressOK(d, s.typed); }, &script);
            EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
            ASSERT_EQ(run.alerts.size(), 2u);
            for (const StandardAlertTexts& alert : run.alerts) {
                const QString explanation = QString::fromStdString(alert.explanation);
                EXPECT_EQ(QString::fromStdString(alert.error),
                          PlugInText("kSavingFileChangesUnfinishedTitleKey").arg(CMPath(song.filename())));
                EXPECT_TRUE(explanation.endsWith(QLatin1Char(' ') + PlugInText("kEditsStillInDialogKey")))
                    << alert.explanation;
                EXPECT_FALSE(explanation.contains(PlugInText("kStatusCauseChangedByAnotherProgramKey")))
                    << alert.explanation;
                EXPECT_FALSE(explanation.contains(PlugInText("kEditsKeptInDialogKey"))) << alert.explanation;
            }
            EXPECT_TRUE(QString::fromStdString(run.alerts[0].explanation).contains(PlugInText(c.causeKey)))
                << run.alerts[0].explanation;
            if (c.partWritten)
                EXPECT_TRUE(heldAfterFirst != before && heldAfterFirst != written)
                    << "the first OK left it part-written";
            else
                EXPECT_TRUE(heldAfterFirst == written) << "the first OK's change is in the file";
            EXPECT_TRUE(ReadFile(song) == written) << "the last OK wrote the change whole";
            EXPECT_EQ(MutagenValue(song, s.titleKey), s.typed);
            EXPECT_EQ(AudioMD5(song), audio);
        }
}

} // namespace
} // namespace korvane::test
