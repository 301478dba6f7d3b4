/*
 * Runs the tag dialog program inside the test process on copies of sample media files and checks
 * what the user sees and what reaches the file. A test hands RunKorvaneCM the arguments and a
 * function that plays the user on the open dialog; the run comes back with the exit code, the
 * error text and the alerts shown. A ScriptedAlertPresenter answers alerts and may act on the
 * dialog afterwards, which is how a failed OK is followed by Cancel. Files are then read back with
 * the program's own reader and with mutagen, and the audio's checksum is compared with the one
 * taken before the run.
 */
#include "PlugInTestSupport.h"

#include "plugin/KorvaneCMPlugIn.h"
#include "support/Files.h"
#include "support/PicturesAndMovies.h"
#include "support/SaveRefusals.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>

namespace korvane::test
{
namespace
{

// Looks a field up by object name and by type, so a number whose widget is of another type, such
// as the genre popup item6, gives null. The tests use the result without a check and have to pass
// the number of a line edit.
QLineEdit* Field(QDialog* d, int item)
{
    return d->findChild<QLineEdit*>(QString("item%1").arg(item));
}
QPushButton* Button(QDialog* d, int item)
{
    return d->findChild<QPushButton*>(QString("item%1").arg(item));
}

// Sends key events instead of calling setText, so the edit goes through the dialog's key handling
// and counts as the user's own. The old text is selected and deleted first, which makes the result
// independent of the cursor.
void Retype(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

class KorvaneCMDialogTest : public KorvaneCMTest
{
  protected:
    // Reads the path as UTF-8. A name with other bytes would lose them here, which is why the test
    // of such a name goes through KorvaneCMArguments.
    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
};

TEST_F(KorvaneCMDialogTest, ShowsSevenFieldsAndWritesTheYearOnOK)
{
    fs::path file = CopySample("01 First Light.mp3", dir.path());
    // Taken before the run, as the same path is rewritten by OK. A tag edit may change the size of
    // the file but not this checksum.
    QString audio = AudioMD5(file);
    ASSERT_FALSE(audio.isEmpty());
    // The function runs while the dialog is open and has to end it, here by the OK button; the
    // checks after the call see the finished file.
    CMRun run = RunKorvaneCM({Q(file)}, [](QDialog* d) {
        EXPECT_EQ(Field(d, 1)->text(), "Korvane Ensemble");
        EXPECT_EQ(Field(d, 1)->selectedText(), "Korvane Ensemble") << "the artist is selected";
        EXPECT_EQ(d->focusWidget(), Field(d, 1)) << "the artist has the keyboard focus";
        EXPECT_EQ(Field(d, 2)->text(), "The Samples");
        EXPECT_EQ(Field(d, 3)->text(), "First Light");
        EXPECT_FALSE(Field(d, 4)->text().isEmpty());
        EXPECT_EQ(Field(d, 5)->text(), "Rock");
        EXPECT_EQ(Field(d, 7)->text(), "1");
        EXPECT_EQ(Field(d, 8)->text(), "4");
        Retype(Field(d, 4), "1999");
        QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton);
    });
    EXPECT_TRUE(run.dialogShown);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Read with the program's own reader first and then with mutagen, so a mistake shared by its
    // writer and reader would still show.
    EXPECT_EQ(OurNumber(file, kMediaFileDataIDYear), 1999);
    QVariantMap tags = ReadTagsWithMutagen(Q(file));
    EXPECT_EQ(tags["id3version"].toList().value(1).toInt(), 3) << "ID3v2.3";
    // The tag is ID3v2.3, where the year is a TYER frame; mutagen turns that into TDRC when it
    // loads the tag.
    EXPECT_EQ(MutagenText(tags, "TDRC"), "1999");
    EXPECT_EQ(MutagenText(tags, "TIT2"), "First Light");
    QJsonObject v1 = ID3Layers(file)["v1"].toObject();
    EXPECT_EQ(v1["year"].toString(), "1999");
    EXPECT_EQ(v1["title"].toString(), "First Light");
    EXPECT_EQ(v1["artist"].toString(), "Korvane Ensemble");
    EXPECT_EQ(v1["track"].toInt(), 1) << "ID3v1.1 keeps the track";
    EXPECT_EQ(AudioMD5(file), audio);
}

TEST_F(KorvaneCMDialogTest, OtherFormatsTakeTheEditToo)
{
    for (const char* name : {"02 Second Wind.m4a", "03 Third Rail.flac", "04 Fourth Wall.ogg"}) {
        fs::path file = CopySample(name, dir.path());
        QString audio = AudioMD5(file);
        CMRun run = RunKorvaneCM({Q(file)}, [](QDialog* d) {
            // Two fields are changed in one run, one of them with a letter outside ASCII, and
            // Return in a field takes the place of the OK button.
            Retype(Field(d, 4), "1987");
            Retype(Field(d, 2), "Ändrad");
            QTest::keyClick(Field(d, 2), Qt::Key_Return);
        });
        EXPECT_EQ(run.exitCode, 0) << name << run.errors.toStdString();
        QVariantMap tags = ReadTagsWithMutagen(Q(file));
        // MP4 files name their items ©day and ©alb, while FLAC and Ogg files share the Vorbis
        // comment names, so one switch is enough for the three formats.
        bool mp4 = QString(name).endsWith(".m4a");
        EXPECT_EQ(MutagenText(tags, mp4 ? "©day" : "YEAR"), "1987") << name;
        EXPECT_EQ(MutagenText(tags, mp4 ? "©alb" : "ALBUM"), "Ändrad") << name;
        EXPECT_EQ(OurText(file, kMediaFileDataIDAlbum), "Ändrad") << name;
        EXPECT_EQ(AudioMD5(file), audio) << name;
    }
}

TEST_F(KorvaneCMDialogTest, LongTextsShowTheirFirst255BytesAndStayWholeUnlessChanged)
{
    fs::path file = CopySample("01 First Light.mp3", dir.path());
    // One ASCII letter first, so that byte 255 falls inside a three-byte character.
    std::string title = "A";
    // Each repeat adds six characters of three bytes, 18 bytes; 17 of them after the "A" make 307
    // bytes.
    while (title.size() < 300)
        title += "夜明けの光と";
    // Set through the program's own writer and read back at once, so that a failure below points
    // to the dialog and not to the preparation.
    SetOurText(file, kMediaFileDataIDTitle, title);
    SetOurText(file, kMediaFileDataIDArtist, "コルヴァーネ合奏団");
    SetOurText(file, kMediaFileDataIDAlbum, "見本の歌");
    SetOurText(file, kMediaFileDataIDGenre, "アンビエント");
    ASSERT_EQ(OurText(file, kMediaFileDataIDTitle), title);
    // One byte for the "A" and 84 characters of three bytes make 253; the next character would end
    // at byte 256, over the limit of 255.
    const std::string shown = title.substr(0, 253);
    CMRun run = RunKorvaneCM({Q(file)}, [&](QDialog* d) {
        EXPECT_EQ(Field(d, 3)->text().toStdString(), shown) << "whole characters, 255 bytes at most";
        EXPECT_FALSE(SaveScreenshot(d, "KorvaneCMDialog").isEmpty());
        Field(d, 2)->setText("別のアルバム"); // typed through an input method
        // setText doesn't emit textEdited, the signal of an edit by the user, so it is sent by
        // hand. Key clicks are not used for these characters.
        emit Field(d, 2)->textEdited(Field(d, 2)->text());
        QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton);
    });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // The field held 253 bytes of the 307. Writing every field back as shown would shorten the
    // title, so an unchanged field has to be left out of the write.
    EXPECT_EQ(OurText(file, kMediaFileDataIDTitle), title) << "an untouched text is not cut";
    EXPECT_EQ(MutagenValue(file, "TIT2").toStdString(), title);
    EXPECT_EQ(MutagenValue(file, "TALB"), "別のアルバム");
    EXPECT_EQ(MutagenValue(file, "TPE1"), "コルヴァーネ合奏団");

    // A changed text is written as the field holds it, cut to 255 bytes.
    std::string typed;
    // Each repeat is four bytes, one for the "x" and three for the other character, 400 in all.
    while (typed.size() < 400)
        typed += "x光";
    run = RunKorvaneCM({Q(file)}, [&](QDialog* d) {
        Field(d, 3)->setText(QString::fromStdString(typed));
        emit Field(d, 3)->textEdited(Field(d, 3)->text());
        QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton);
    });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    std::string written = OurText(file, kMediaFileDataIDTitle);
    EXPECT_LE(written.size(), 255u);
    // 63 repeats take 252 bytes and the next "x" makes 253; the character after it would need 256.
    // A shorter result would mean that more was cut than the limit asks for.
    EXPECT_GE(written.size(), 253u);
    EXPECT_EQ(written, typed.substr(0, written.size()));
    EXPECT_EQ(MutagenValue(file, "TIT2").toStdString(), written) << "no broken character";
}

// OK with nothing changed writes nothing; a changed field is written as ID3v2.3 plus ID3v1.1.
TEST_F(KorvaneCMDialogTest, OKOnAnUntouchedFileWritesNothing)
{
    fs::path file = CopySample("01 First Light.mp3", dir.path());
    int code = 0;
    // Prepares values that the dialog can't show in full: a title of 40000 characters, a whole
    // date where the field holds a year, and an artist with a line break and a tab. The tag is
    // ID3v2.4 without an ID3v1 block, so any write by the program would show in the bytes.
    RunProgram("/usr/bin/python3",
               {"-c",
                "import sys; from mutagen.id3 import ID3, TIT2, TDRC, TPE1; t = ID3(sys.argv[1]); "
                "t.setall('TIT2', [TIT2(encoding=3, text='t' * 39999 + 'Z')]); "
                "t.delall('TYER'); t.setall('TDRC', [TDRC(encoding=3, text='1999-05-01')]); "
                "t.setall('TPE1', [TPE1(encoding=3, text='Two\\nLines\\tand a tab')]); "
                "t.save(v2_version=4, v1=0)",
                Q(file)},
               &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(ReadTagsWithMutagen(Q(file))["id3version"].toList().value(1).toInt(), 4);
    ASSERT_EQ(MutagenValue(file, "TDRC"), "1999-05-01");
    // Read after the script has saved, as its result is the state that an OK without changes has
    // to leave.
    const QByteArray before = FileBytes(file);
    const QString audio = AudioMD5(file);

    struct Case {
        const char* name;
        std::function<void(QDialog*)> act;
    };
    // The third case types in a field and then restores its text: what counts is whether the value
    // differs at OK, not whether keys were pressed.
    const Case cases[] = {
        {"OK at once", [](QDialog* d) { QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton); }},
        {"Return at once", [](QDialog* d) { QTest::keyClick(Field(d, 1), Qt::Key_Return); }},
        {"a field changed and changed back",
         [](QDialog* d) {
             QString album = Field(d, 2)->text();
             Retype(Field(d, 2), "Another Album");
             Retype(Field(d, 2), album);
             QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton);
         }},
    };
    for (const Case& c : cases) {
        CMRun run = RunKorvaneCM({Q(file)}, [&](QDialog* d) {
            EXPECT_EQ(Field(d, 4)->text(), "1999") << c.name;
            // The title is plain ASCII, one byte a character, so the 255-byte limit shows exactly
            // 255 characters.
            EXPECT_EQ(Field(d, 3)->text().size(), 255) << c.name;
            c.act(d);
        });
        EXPECT_TRUE(run.dialogShown) << c.name;
        EXPECT_EQ(run.exitCode, 0) << c.name << run.errors.toStdString();
        // Compared inside EXPECT_TRUE, so that a failure does not print two whole files.
        EXPECT_TRUE(FileBytes(file) == before) << c.name << ": the file is byte-identical";
    }

    // A changed field is written, with the option word 10; the others keep their values.
    CMRun run = RunKorvaneCM({Q(file)}, [](QDialog* d) {
        Retype(Field(d, 7), "3");
        QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton);
    });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QVariantMap tags = ReadTagsWithMutagen(Q(file));
    // Writing one field turns the ID3v2.4 tag into ID3v2.3, so the untouched fields are carried
    // over to a new tag and are checked one by one below.
    EXPECT_EQ(tags["id3version"].toList().value(1).toInt(), 3) << "ID3v2.3";
    EXPECT_EQ(OurNumber(file, kMediaFileDataIDTrackNumber), 3);
    QString title = MutagenText(tags, "TIT2");
    // 39999 times "t" and the final "Z"; a title taken from the field would have 255 characters.
    EXPECT_EQ(title.size(), 40000) << "the untouched title keeps all its characters";
    EXPECT_TRUE(title.endsWith('Z'));
    EXPECT_EQ(OurNumber(file, kMediaFileDataIDYear), 1999);
    QJsonObject v1 = ID3Layers(file)["v1"].toObject();
    EXPECT_EQ(v1["track"].toInt(), 3) << "an ID3v1.1 block is written";
    EXPECT_EQ(v1["year"].toString(), "1999");
    EXPECT_EQ(AudioMD5(file), audio);
}

// OK on a file that another program changed since the dialog read it asks first, as Quick Edit
// does; nothing is written without the user's answer, and the dialog stays unless it was written.
TEST_F(KorvaneCMDialogTest, AFileChangedOnDiskIsAskedAboutBeforeOK)
{
    struct Case {
        const char* name;
        DialogItemIndex answer;
        bool written;       // the edit is in the file
        QString afterwards; // the title field when the dialog goes on ("" when it ended)
    };
    const Case cases[] = {
        {"Save Anyway", kAlertStdAlertOKButton, true, QString()},
        {"Revert", kAlertStdAlertOtherButton, false, "First Light"},
        {"Cancel", kAlertStdAlertCancelButton, false, "Changed Title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = CopySample("01 First Light.mp3", dir.path());
        const QString audio = AudioMD5(file);
        QString shownAfterwards;
        bool dialogStayed = false;
        // The function runs after the alert's answer, on a dialog that is still open. With Save
        // Anyway the dialog ends and the function is not called, so dialogStayed keeps its false.
        ScriptedAlertPresenter script({{c.answer, [&](QDialog* d) {
                                            dialogStayed = d->isVisible();
                                            shownAfterwards = Field(d, 3)->text();
                                            EXPECT_EQ(OurText(file, kMediaFileDataIDTitle), "First Light")
                                                << "nothing written yet";
                                            SaveScreenshot(d, "KorvaneCMDialog-AfterChangedOnDisk");
                                            // After Revert or Cancel the dialog waits for the user
                                            // again; without this click the run would not end.
                                            QTest::mouseClick(Button(d, kItemCancel), Qt::LeftButton);
                                        }}});
        const QByteArray artist = QByteArray::fromStdString(OurText(file, kMediaFileDataIDArtist));
        CMRun run = RunKorvaneCM(
            {Q(file)},
            [&](QDialog* d) {
                Retype(Field(d, 3), "Changed Title");
                // Only the file's times change, to a moment in 2001, and its content stays the
                // same. That is enough to count as changed on disk, and the contents can still be
                // compared with the sample's.
                const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
                ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, 0));
                QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton);
            },
            &script);
        ASSERT_EQ(run.alerts.size(), 1u);
        // The texts are compared with the string table, so the test holds whatever the wording is,
        // as long as each button gets its own key.
        EXPECT_EQ(QString::fromStdString(run.alerts[0].error),
                  PlugInText("kFileChangedOnDiskTitleKey").arg("01 First Light.mp3"));
        EXPECT_EQ(QString::fromStdString(run.alerts[0].defaultText), PlugInText("kSaveAnywayKey"));
        EXPECT_EQ(QString::fromStdString(run.alerts[0].otherText), PlugInText("kRevertKey"));
        EXPECT_EQ(QString::fromStdString(run.alerts[0].cancelText), PlugInText("kCancelKey"));
        EXPECT_EQ(MutagenValue(file, "TIT2"), c.written ? "Changed Title" : "First Light");
        EXPECT_EQ(OurText(file, kMediaFileDataIDArtist), artist.toStdString()) << "only the changed field";
        EXPECT_EQ(AudioMD5(file), audio);
        EXPECT_EQ(dialogStayed, !c.written);
        // Revert shows the file's title again and drops the edit, while Cancel keeps what was
        // typed.
        if (!c.written) {
            EXPECT_EQ(shownAfterwards, c.afterwards);
        }
        // Cancel after the refused OK ends with its status.
        EXPECT_EQ(run.exitCode, c.written ? 0 : 1) << run.errors.toStdString();
        if (!c.written) {
            EXPECT_TRUE(run.errors.contains("kMismatchErr")) << run.errors.toStdString();
        }
        // The next round copies the sample to the same path, so the edited copy goes first.
        fs::remove(file);
    }
}

// A failed OK names its cause in words and keeps the dialog with the edits, to try again or
// cancel.
TEST_F(KorvaneCMDialogTest, AFailedOKSaysWhyAndKeepsTheEdits)
{
    fs::path file = CopySample("01 First Light.mp3", dir.path());
    QString kept;
    // The answer OK closes the alert alone. The function then finds the dialog still there, notes
    // the field's text and cancels, which ends the run.
    ScriptedAlertPresenter script({{kAlertStdAlertOKButton, [&](QDialog* d) {
                                        kept = Field(d, 3)->text();
                                        SaveScreenshot(d, "KorvaneCMDialog-AfterFailedOK");
                                        QTest::mouseClick(Button(d, kItemCancel), Qt::LeftButton);
                                    }}});
    CMRun run = RunKorvaneCM(
        {Q(file)},
        [&](QDialog* d) {
            Retype(Field(d, 3), "Changed Title");
            // The file goes after the dialog has read it and before OK, so opening works and
            // saving is what fails.
            fs::remove(file);
            QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton);
        },
        &script);
    ASSERT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(QString::fromStdString(run.alerts[0].error),
              PlugInText("kSavingFileChangesDetailedErrorTitleKey").arg("01 First Light.mp3"));
    const QString explanation = QString::fromStdString(run.alerts[0].explanation);
    // The explanation starts with the sentence that names the error and has the cause in words
    // further on.
    EXPECT_TRUE(explanation.startsWith(PlugInText("kSavingFileChangesDetailedErrorExplanationKey").arg("fnfErr")))
        << explanation;
    EXPECT_TRUE(explanation.contains(PlugInText("kStatusCauseFileGoneKey"))) << explanation;
    EXPECT_EQ(kept, "Changed Title");
    EXPECT_FALSE(fs::exists(file)) << "nothing is written in the removed file's place";
    // The run ended by Cancel, but the status of the refused OK is what it reports; a Cancel
    // without a failed OK gives 0.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains("fnfErr")) << run.errors.toStdString();
}

// An OK refused for each cause the file shows (no permission, a file that cannot be read, a
// read-only file system, an immutable file, an Ogg file removed, a folder that takes no new file
// for a grown tag in MP3, MP4, FLAC and Ogg files; FLAC files among them) names the cause in words,
// never a system error's text; the file is as it was and the edit stays in the dialog.
TEST_F(KorvaneCMDialogTest, ARefusedOKSaysItsCauseInWords)
{
    for (const SaveRefusalCase& c : SaveRefusalCases()) {
        SCOPED_TRACE(c.what);
        // Each case has a folder of its own, since the same sample names come up again and some
        // cases act on the folder itself.
        const fs::path folder = dir / c.folder;
        fs::create_directories(folder);
        const fs::path file = CopySample(c.ogg()    ? "04 Fourth Wall.ogg"
                                         : c.mp4()  ? "02 Second Wind.m4a"
                                         : c.flac() ? "03 Third Rail.flac"
                                                    : "01 First Light.mp3",
                                         folder);
        // The calls that prepare a case return an empty string on success and otherwise the
        // reason.
        ASSERT_EQ("", c.ready(file));
        const std::string before = ReadFile(file);
        // Declared out here because the function on the open dialog makes it and the one after the
        // alert drops it. It has to last through the OK, and the lambdas share it by reference.
        std::unique_ptr<SaveRefusalScene> scene;
        std::string why;
        QString typed, kept;
        ScriptedAlertPresenter script({{kAlertStdAlertOKButton, [&](QDialog* d) {
                                            // The scene is dropped as soon as the refusal has been
                                            // seen, before the dialog is used any further.
                                            scene.reset();
                                            kept = Field(d, 3)->text();
                                            QTest::mouseClick(Button(d, kItemCancel), Qt::LeftButton);
                                        }}});
        CMRun run = RunKorvaneCM(
            {Q(file)},
            [&](QDialog* d) {
                // The case decides how the title looks, as some need an edit that makes the tag
                // grow; kept is compared with this text and not with the plain title.
                typed = QString::fromStdString(c.typed("Changed Title"));
                Retype(Field(d, 3), typed);
                scene = std::make_unique<SaveRefusalScene>(dir.path(), file);
                why = scene->arm(c.kind);
                // A reason here means that this machine can't produce the case. The scene is
                // dropped and the dialog cancelled, so that the run still ends.
                if (!why.empty()) {
                    scene.reset();
                    QTest::mouseClick(Button(d, kItemCancel), Qt::LeftButton);
                    return;
                }
                QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton);
            },
            &script);
        // Covers the runs in which no alert came. After the alert's function has run the pointer
        // is already null and this does nothing.
        scene.reset();
        if (!why.empty()) {
            // Printed by hand, since GTEST_SKIP would leave the test and drop the cases that
            // follow.
            std::cout << "[  SKIPPED ] " << c.what << ": " << why << std::endl;
            continue;
        }
        ASSERT_EQ(run.alerts.size(), 1u);
        const QString explanation = QString::fromStdString(run.alerts[0].explanation);
        // The spaces on both sides make sure that the cause stands as a sentence of its own,
        // directly before the one saying that the edits are kept.
        EXPECT_TRUE(explanation.contains(QLatin1Char(' ') +
                                         CauseSentence(c, file, [](const char* key) { return PlugInText(key); }) +
                                         QLatin1Char(' ') + PlugInText("kEditsKeptInDialogKey")))
            << explanation.toStdString();
        EXPECT_EQ(typed, kept) << "the edit stays in the dialog";
        EXPECT_FALSE(explanation.contains(QLatin1String("Unknown error"))) << explanation.toStdString();
        if (c.flac()) {
            EXPECT_EQ("", ChainStatusReadAsSystemError(explanation.toStdString())) << explanation.toStdString();
        }
        EXPECT_EQ(run.exitCode, 1);
        // The expected bytes come from armed(before), as setting up a case may itself alter the
        // file. For a removed file there is nothing to compare, so its absence is checked.
        if (c.kind != SaveRefusalKind::kFileGone)
            EXPECT_EQ(c.armed(before), ReadFile(file)) << "the file is as it was";
        else
            EXPECT_FALSE(fs::exists(file)) << "nothing is written in the removed file's place";
    }
}

// A picture and a movie are read, never written: an OK over an edit of either says so in words,
// keeps the edit in the dialog and leaves the file as it was.
TEST_F(KorvaneCMDialogTest, AnOKOnAPictureOrAMovieSaysItIsNeverWritten)
{
    if (!HavePictureTools())
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and /usr/bin/exiftool (scripts/install-deps)";
    ASSERT_TRUE(MakePicturesAndMovies(dir.path()));
    for (const char* name : {"photo.jpg", "clip.mov"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        const std::string before = ReadFile(file);
        QString kept;
        ScriptedAlertPresenter script({{kAlertStdAlertOKButton, [&](QDialog* d) {
                                            kept = Field(d, 3)->text();
                                            QTest::mouseClick(Button(d, kItemCancel), Qt::LeftButton);
                                        }}});
        CMRun run = RunKorvaneCM(
            {Q(file)},
            [&](QDialog* d) {
                // The dialog opens for these kinds too and takes the typing; it is the OK that
                // refuses.
                Retype(Field(d, 3), "Changed Title");
                QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton);
            },
            &script);
        ASSERT_EQ(run.alerts.size(), 1u);
        const QString explanation = QString::fromStdString(run.alerts[0].explanation);
        EXPECT_TRUE(explanation.contains(PlugInText("kStatusCauseReadOnlyKindKey") + QLatin1Char(' ') +
                                         PlugInText("kEditsKeptInDialogKey")))
            << explanation.toStdString();
        EXPECT_EQ(kept, "Changed Title");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(ReadFile(file), before);
    }
}

// A name that is not UTF-8, given as the program's argument bytes, opens its own file (not the
// file whose name has U+FFFD in its place), is shown with U+FFFD and takes the edit itself.
TEST_F(KorvaneCMDialogTest, ANameThatIsNotUTF8OpensAndSavesItsOwnFile)
{
    // The byte FF can't occur in UTF-8. The decoy's three bytes are U+FFFD in UTF-8, the name that
    // the first file gets when its bytes are converted with replacement.
    const fs::path own = dir / "f\xff.mp3";
    const fs::path decoy = dir / "f\xEF\xBF\xBD.mp3";
    // The copy gets the odd name and the sample is then renamed to the decoy, so both have the
    // same content until the decoy's title is changed. The titles tell which of the two was
    // opened.
    fs::copy_file(CopySample("01 First Light.mp3", dir.path()), own);
    fs::rename(dir / "01 First Light.mp3", decoy);
    SetOurText(decoy, kMediaFileDataIDTitle, "Decoy");
    const std::string decoyBytes = ReadFile(decoy);

    // argv needs writable characters, so the names are kept in strings that outlive the call.
    std::string program = "korvane-cm";
    std::string argument = own.string();
    char* argv[] = {program.data(), argument.data(), nullptr};
    const QStringList arguments = KorvaneCMArguments(2, argv);
    // The program's own name is left out and the file remains.
    ASSERT_EQ(arguments.size(), 1);
    QString shownTitle;
    // No answers are scripted, as this run is expected to save without an alert.
    ScriptedAlertPresenter script;
    CMRun run = RunKorvaneCM(
        arguments,
        [&](QDialog* d) {
            shownTitle = Field(d, 3)->text();
            Retype(Field(d, 3), "Own Title");
            QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton);
        },
        &script);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(shownTitle, "First Light") << "the file's own title, not the decoy's";
    EXPECT_EQ(OurText(own, kMediaFileDataIDTitle), "Own Title");
    EXPECT_TRUE(decoyBytes == ReadFile(decoy)) << "the decoy is untouched";

    // Shown by the name with U+FFFD: the message of a file that cannot be opened.
    const fs::path text = dir / "n\xff.txt";
    WriteFile(text, "not audio");
    char* textArgv[] = {program.data(), const_cast<char*>(text.c_str()), nullptr};
    CMRun notes = RunKorvaneCM(KorvaneCMArguments(2, textArgv));
    ASSERT_EQ(notes.alerts.size(), 1u);
    EXPECT_EQ(QString::fromStdString(notes.alerts[0].error),
              PlugInText("kOpeningFileErrorTitleKey").arg(QString::fromUtf8("n\uFFFD.txt")));
}

// The program's alert is a message box: Return is its default button; Escape and closing it are
// its Cancel button, never Save Anyway or Revert; a message with one button answers OK.
TEST_F(KorvaneCMDialogTest, TheProgramsAlertIsAMessageBoxWithReturnForTheDefaultAndEscapeForCancel)
{
    QtDialogPresenter presenter({});
    ToolboxSetDialogPresenter(&presenter);
    // The texts in order: title, explanation, then the default, cancel and other buttons.
    const StandardAlertTexts question{PlugInText("kFileChangedOnDiskTitleKey").arg("song.mp3").toStdString(),
                                      "Explained", "Save Anyway", "Cancel", "Revert"};
    // Return is the default button.
    QTimer returnKey;
    // StandardAlert doesn't return before the box is answered, so the key has to come from a timer
    // that fires inside the box's own event loop. With an interval of 0 it looks again on each
    // pass until the box is visible.
    returnKey.setInterval(0);
    QObject::connect(&returnKey, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "StandardAlert" && widget->isVisible()) {
                // Stopped before the screenshot and the key, so that one box gets one Return.
                returnKey.stop();
                SaveScreenshot(widget, "KorvaneCMStandardAlert");
                QWidget* focus = QApplication::focusWidget();
                // The key goes to the focused widget if it belongs to this box, and otherwise to
                // the box itself.
                QTest::keyClick(focus && focus->window() == widget ? focus : widget, Qt::Key_Return);
            }
    });
    returnKey.start();
    DialogItemIndex saved = 0;
    EXPECT_EQ(StandardAlert(kAlertCautionAlert, question, &saved), noErr);
    EXPECT_EQ(saved, kAlertStdAlertOKButton);
    // The same two alerts are closed by Escape and by the window's close button; both have to mean
    // Cancel where there is such a button.
    for (const auto action : {MessageBoxAnswerer::kPressEscape, MessageBoxAnswerer::kCloseWindow}) {
        MessageBoxAnswerer answerer(action);
        DialogItemIndex hit = 0;
        EXPECT_EQ(StandardAlert(kAlertCautionAlert, question, &hit), noErr);
        EXPECT_EQ(hit, kAlertStdAlertCancelButton);
        // With the cancel and other texts empty there is one button, so even Escape and closing
        // answer OK.
        EXPECT_EQ(StandardAlert(kAlertStopAlert, {"Failed", "Because", "OK", "", ""}, &hit), noErr);
        EXPECT_EQ(hit, kAlertStdAlertOKButton);
        EXPECT_EQ(
            answerer.questions(),
            (QStringList{PlugInText("kFileChangedOnDiskTitleKey").arg("song.mp3") + "\nExplained", "Failed\nBecause"}));
    }
    // The presenter is a local object, so the toolbox has to let go of it before the test returns.
    ToolboxSetDialogPresenter(nullptr);
}

TEST_F(KorvaneCMDialogTest, AnAbsentYearStaysAbsent)
{
    fs::path file = CopySample("01 First Light.mp3", dir.path());
    int code = 0;
    // Both year frames are deleted, and v1=0 removes the ID3v1 block, which could supply a year as
    // well.
    RunProgram("/usr/bin/python3",
               {"-c",
                "import sys; from mutagen.id3 import ID3; t = ID3(sys.argv[1]); t.delall('TDRC'); "
                "t.delall('TYER'); t.save(v2_version=3, v1=0)",
                Q(file)},
               &code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(MutagenValue(file, "TDRC").isNull());
    CMRun run = RunKorvaneCM({Q(file)}, [](QDialog* d) {
        EXPECT_TRUE(Field(d, 4)->text().isEmpty());
        // Another field is changed, since without a change OK writes nothing and the absent year
        // would prove little.
        Retype(Field(d, 3), "Renamed");
        QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(MutagenValue(file, "TIT2"), "Renamed");
    QJsonArray frames = ID3Layers(file)["frames"].toArray();
    EXPECT_FALSE(frames.contains("TYER") || frames.contains("TDRC")) << "no year 0 appears";
    // The reader gives 0 for a year that isn't there, so the frame list above is what tells absent
    // from a written 0.
    EXPECT_EQ(OurNumber(file, kMediaFileDataIDYear), 0);

    // A year the user empties is written as 0.
    fs::path other = CopySample("03 Third Rail.flac", dir.path());
    run = RunKorvaneCM({Q(other)}, [](QDialog* d) {
        Field(d, 4)->setFocus();
        Field(d, 4)->selectAll();
        QTest::keyClick(Field(d, 4), Qt::Key_Backspace);
        QTest::mouseClick(Button(d, kItemOK), Qt::LeftButton);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(OurNumber(other, kMediaFileDataIDYear), 0);
    QString year = MutagenValue(other, "YEAR");
    // Either form is accepted here, an empty value or the text "0"; both read back as the number
    // 0.
    EXPECT_TRUE(year.isEmpty() || year == "0") << year.toStdString();
}

TEST_F(KorvaneCMDialogTest, GenrePopupFillsTheFieldAndCancelLeavesTheFile)
{
    fs::path file = CopySample("01 First Light.mp3", dir.path());
    QByteArray before = FileBytes(file);
    CMRun run = RunKorvaneCM({Q(file)}, [](QDialog* d) {
        auto* popup = d->findChild<QComboBox*>("item6");
        ASSERT_NE(popup, nullptr);
        int blues = popup->findText("Blues");
        ASSERT_GE(blues, 0);
        popup->setCurrentIndex(blues);
        // Setting the index from code doesn't emit activated, which Qt sends for a choice by the
        // user, so the test sends it.
        emit popup->activated(blues);
        // The choice ends this round of the modal loop; the dialog goes on in the next.
        QTimer::singleShot(20, d, [d] {
            EXPECT_EQ(Field(d, 5)->text(), "Blues");
            QTest::keyClicks(Field(d, 5), "y");
            EXPECT_EQ(Field(d, 5)->text(), "Bluesy") << "typing after the choice still works";
            QTest::mouseClick(Button(d, kItemCancel), Qt::LeftButton);
        });
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(FileBytes(file), before) << "Cancel writes nothing";

    run = RunKorvaneCM({Q(file)}, [](QDialog* d) {
        // The field is changed before Escape; an untouched dialog would leave the file alone in
        // any case.
        Retype(Field(d, 1), "Nobody");
        QTest::keyClick(Field(d, 1), Qt::Key_Escape);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(FileBytes(file), before) << "Escape is Cancel";

    run = RunKorvaneCM({Q(file)}, [](QDialog* d) {
        Retype(Field(d, 1), "Somebody");
        // Key_Enter is the keypad's key, which Qt keeps apart from the Key_Return used in the
        // other tests.
        QTest::keyClick(Field(d, 1), Qt::Key_Enter);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(OurText(file, kMediaFileDataIDArtist), "Somebody") << "Enter is OK";
}

TEST_F(KorvaneCMDialogTest, FoldersTextFilesAndUsage)
{
    fs::create_directory(dir / "folder");
    fs::path text = dir / "notes.txt";
    QFile f(Q(text));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just text\n");
    f.close();
    fs::path mp3 = CopySample("01 First Light.mp3", dir.path());
    // A FLAC file cut short after its first metadata block.
    fs::create_directory(dir / "cut");
    // Copied to a folder of its own, so that cutting the file leaves the samples beside it alone.
    const fs::path cut = CopySample("03 Third Rail.flac", dir / "cut");
    fs::resize_file(cut, korvane::test::kFLACCutLength);

    // A folder given first ends the run quietly with status 0; the MP3 file after it doesn't open
    // a dialog either.
    CMRun folder = RunKorvaneCM({Q(dir / "folder"), Q(mp3)});
    EXPECT_EQ(folder.exitCode, 0);
    EXPECT_FALSE(folder.dialogShown);
    EXPECT_TRUE(folder.errors.isEmpty());

    // A file that cannot be opened, a damaged one and a path that names nothing: the user is told,
    // not only standard error.
    for (const fs::path& unopened : {text, cut, dir / "gone.mp3"}) {
        CMRun notes = RunKorvaneCM({Q(unopened)});
        EXPECT_EQ(notes.exitCode, 1);
        EXPECT_FALSE(notes.dialogShown);
        ASSERT_EQ(notes.alerts.size(), 1u) << unopened;
        EXPECT_EQ(QString::fromStdString(notes.alerts[0].error),
                  PlugInText("kOpeningFileErrorTitleKey").arg(Q(unopened.filename())));
        EXPECT_FALSE(notes.alerts[0].explanation.empty());
    }
    CMRun notes = RunKorvaneCM({Q(text)});
    EXPECT_TRUE(notes.errors.contains("kUnsupportedErr")) << notes.errors.toStdString();
    // at(0) throws if no alert was shown, which fails the test in place of reading past the end.
    EXPECT_TRUE(QString::fromStdString(notes.alerts.at(0).explanation).contains("kUnsupportedErr"));
    // Told as every other program part tells a file cut short that is opened (SaveRefusals.h).
    CMRun damaged = RunKorvaneCM({Q(cut)});
    EXPECT_TRUE(QString::fromStdString(damaged.alerts.at(0).explanation)
                    .endsWith(PlugInText("kStatusCauseUnreadableKey")))
        << damaged.alerts.at(0).explanation;
    CMRun gone = RunKorvaneCM({Q(dir / "gone.mp3")});
    EXPECT_TRUE(QString::fromStdString(gone.alerts.at(0).explanation).endsWith(PlugInText("kStatusCauseFileGoneKey")))
        << gone.alerts.at(0).explanation;

    CMRun usage = RunKorvaneCM({});
    // 2 marks a call without arguments, apart from the 1 of a file that could not be opened.
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(usage.errors.startsWith("usage:"));

    // The program itself, as a file manager starts it.
    int code = -1;
    QProcess p;
    // The test's environment is passed on, with its private folders, and the platform is set again
    // so that the child needs no display.
    p.setProcessEnvironment([] {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }());
    p.start(KORVANE_CM_PATH, {Q(dir / "folder")});
    ASSERT_TRUE(p.waitForFinished(30000));
    code = p.exitCode();
    EXPECT_EQ(code, 0);
}

TEST_F(KorvaneCMDialogTest, ServiceMenus)
{
    // The KDE service menu validates.
    int code = -1;
    QByteArray report = RunProgram("/usr/bin/desktop-file-validate",
                                   {QString(KORVANE_CM_MENUS_DIR) + "/korvane-cm-edit-tags.desktop"}, &code);
    EXPECT_EQ(code, 0) << report.toStdString();

    // Installing twice leaves one Thunar action and one Nautilus script.
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    // Stands before the first removal, as the test deletes and writes files below these folders.
    // The check for an empty root is needed because every string starts with the empty one.
    ASSERT_TRUE(!PrivateRoot().isEmpty() && config.startsWith(PrivateRoot())) << "never the user's own folders";
    // An action file left by an earlier run would spoil the count, so the first installation
    // starts without one.
    QFile::remove(config + "/Thunar/uca.xml");
    QString errors;
    QTextStream err(&errors);
    ASSERT_EQ(KorvaneCMRun({kKorvaneCMInstallMenusOption}, err), 0) << errors.toStdString();
    ASSERT_EQ(KorvaneCMRun({kKorvaneCMInstallMenusOption}, err), 0) << errors.toStdString();
    QFile uca(config + "/Thunar/uca.xml");
    ASSERT_TRUE(uca.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(uca.readAll());
    int actions = 0;
    QString name, command;
    while (!xml.atEnd()) {
        // Other tokens are skipped. readElementText reads on to the closing tag, and a later
        // action would overwrite the name and command, which is why the count is checked as well.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("action"))
            ++actions;
        else if (xml.name() == QLatin1String("name"))
            name = xml.readElementText();
        else if (xml.name() == QLatin1String("command"))
            command = xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(name, "Edit Media File Tags…") << "the title comes from the string table";
    // %f is Thunar's placeholder for the selected file; without it the program would be started
    // with no argument.
    EXPECT_TRUE(command.contains("%f"));
    QFileInfo script(data + "/nautilus/scripts/Edit Media File Tags…");
    EXPECT_TRUE(script.isExecutable());
    EXPECT_EQ(QDir(data + "/nautilus/scripts").entryList(QDir::Files).size(), 1);

    // An action file of the user's own keeps its actions.
    QFile::remove(config + "/Thunar/uca.xml");
    QFile own(config + "/Thunar/uca.xml");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action><name>Mine</name>"
              "<unique-id>1</unique-id><command>true</command></action>\n</actions>\n");
    own.close();
    ASSERT_EQ(KorvaneCMRun({kKorvaneCMInstallMenusOption}, err), 0);
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    QByteArray merged = own.readAll();
    EXPECT_TRUE(merged.contains("<name>Mine</name>"));
    // The user's action and the installed one. Replacing the file would leave one, and losing the
    // new action would as well, so the count and the name are checked together.
    EXPECT_EQ(merged.count("<action>"), 2);
}

} // namespace
} // namespace korvane::test
