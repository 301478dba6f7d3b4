// The support library's frame: the main-thread invoker, the notification centre, the ports, the
// string table's fallback, control values and the harness itself.
#include "desktop/ControlValues.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/NotificationCenter.h"
#include "desktop/QtMainThread.h"
#include "engine/EventLog.h"
#include "engine/MainThread.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolPreferences.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace korvane::test;

// Every location the process writes to has to lie under one private root, so a test run can't
// touch the settings or files of the person running it.
TEST(GuiHarness, ProcessRunsInAPrivateOffscreenEnvironment)
{
    const QString root = PrivateRoot();
    // An empty root must stop the test here, because startsWith with an empty string is true for
    // any path and the checks below would then prove nothing.
    ASSERT_FALSE(root.isEmpty());
    // An unset variable makes getenv return null, which fromUtf8 turns into a null string. That
    // does not start with the root, so the check fails and prints the variable's name.
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"})
        EXPECT_TRUE(QString::fromUtf8(std::getenv(variable)).startsWith(root)) << variable;
    EXPECT_TRUE(EventLogWindowController::mirrorFilePath().startsWith(root));
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation).startsWith(root));
    EXPECT_EQ(QStringLiteral("offscreen"), QGuiApplication::platformName());
}

TEST(GuiHarness, ScreenshotShowsLatinAndJapaneseGlyphs)
{
    QLabel label(QStringLiteral("Caf\u00e9 \u65e5\u672c\u8a9e"));
    QFont font = label.font();
    font.setPointSize(28);
    label.setFont(font);
    label.setAlignment(Qt::AlignCenter);
    label.resize(360, 90);
    const QString path = SaveScreenshot(&label, QStringLiteral("HarnessCheck"));
    ASSERT_FALSE(path.isEmpty());
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    // Every character has a glyph of its own in the fonts the programs rely on.
    QFontMetrics metrics(font);
    // The loop walks UTF-16 units and passes each as a code point. This works because all these
    // characters lie in the Basic Multilingual Plane; one beyond it would arrive as two surrogate
    // halves.
    for (QChar c : QStringLiteral("Caf\u00e9\u65e5\u672c\u8a9e"))
        EXPECT_TRUE(metrics.inFontUcs4(c.unicode())) << int(c.unicode());
    // Something dark was drawn in the right half, where the Japanese text stands.
    int dark = 0;
    // Each pixel with a grey value under 100 adds one. A blank picture stays at zero, but a
    // placeholder box for a missing glyph would also be dark, which is why the font is asked about
    // each character first.
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 2; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 50);
}

TEST(GuiHarness, ScriptedPrompterAnswersInOrderAndRecordsQuestions)
{
    ScriptedPrompter prompter({0, -1});
    Prompter* shared = Prompter::sharedPrompter();
    // Constructing the scripted prompter is enough to make it the shared one. The test stops if it
    // isn't, since another prompter might open a real alert and wait for an answer.
    ASSERT_EQ(&prompter, shared);
    EXPECT_EQ(0, shared->runAlert(nullptr, QStringLiteral("Save?"), QStringLiteral("Changes"), QStringLiteral("Save"),
                                  QStringLiteral("Don't Save"), QStringLiteral("Cancel")));
    EXPECT_EQ(-1, shared->runAlert(nullptr, QStringLiteral("Again?"), {}, QStringLiteral("OK"), {}, {}));
    // Both scripted answers, 0 and -1, are used up by now, so a further question gets 1, the
    // answer of the default button.
    EXPECT_EQ(1, shared->runAlert(nullptr, QStringLiteral("Third"), {}, QStringLiteral("OK"), {}, {}));
    // The size must hold before the list is indexed below; the question that had no scripted
    // answer is recorded too.
    ASSERT_EQ(3, prompter.questions().size());
    EXPECT_EQ(QStringLiteral("Save?"), prompter.questions()[0].title);
    EXPECT_EQ(QStringLiteral("Don't Save"), prompter.questions()[0].alternateButton);
}

TEST(GuiHarness, ScriptedChooserAnswersAndCancels)
{
    ScriptedFileChooser chooser;
    chooser.addFolderAnswer(QStringLiteral("/music"));
    FileChooser* shared = FileChooser::sharedChooser();
    ASSERT_EQ(&chooser, shared);
    EXPECT_EQ(QStringLiteral("/music"), shared->chooseFolder(nullptr, QStringLiteral("Pick"), {}));
    // Only one folder answer was queued, so this second request behaves like a cancelled dialog
    // and returns an empty path.
    EXPECT_TRUE(shared->chooseFolder(nullptr, QStringLiteral("Again"), {}).isEmpty());
    EXPECT_TRUE(shared->chooseFiles(nullptr, QStringLiteral("Files"), {}, {}, true).isEmpty());
    // Cancelled requests leave their titles in the list as well, in the order asked. The extra
    // parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ((QStringList{QStringLiteral("Pick"), QStringLiteral("Again"), QStringLiteral("Files")}),
              chooser.titlesAsked());
}

TEST(QtMainThread, WorkRunsOnTheGuiThreadFromAnyThread)
{
    QThread* gui = QCoreApplication::instance()->thread();
    QThread* ranOn = nullptr;
    // Called on the GUI thread itself, the work has to run directly: queueing it and then waiting
    // would block the very thread that should run it.
    PerformOnMainThreadAndWait([&] { ranOn = QThread::currentThread(); });
    EXPECT_EQ(gui, ranOn);
    EXPECT_TRUE(IsOnMainThread());

    // These are atomic because the worker and the GUI thread share them. workerSawMain starts as
    // true, so the final check fails unless the worker really stored false.
    std::atomic<bool> done{false};
    std::atomic<QThread*> workerRanOn{nullptr};
    std::atomic<bool> workerSawMain{true};
    std::thread worker([&] {
        workerSawMain = IsOnMainThread();
        PerformOnMainThreadAndWait([&] { workerRanOn = QThread::currentThread(); });
        done = true;
    });
    // The worker waits for the GUI thread, which serves it from its event loop.
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    // The join must come after the wait above. Joining first would stop the GUI thread's event
    // loop while the worker is still waiting for that loop to run its work, and neither would go
    // on.
    worker.join();
    EXPECT_EQ(gui, workerRanOn.load());
    EXPECT_FALSE(workerSawMain.load());
}

TEST(NotificationCenter, ObserversGetPostsByNameAndSenderAlsoFromAWorker)
{
    NotificationCenter* center = NotificationCenter::defaultCenter();
    // Handlers are expected on the GUI thread, so the centre itself must live there; seenOn is
    // compared with the same thread further down.
    ASSERT_EQ(QCoreApplication::instance()->thread(), center->thread());
    QObject observer, sender, otherSender;
    QStringList seen;
    QThread* seenOn = nullptr;
    // A null sender in a registration means any sender: this handler gets the post from sender and
    // later the worker's post, which names no sender.
    center->addObserver(&observer, QStringLiteral("kNotification_FileAtPathUpdatedKey"), nullptr,
                        [&](const QString& name, QObject*, const QVariantMap& info) {
                            seen << name + QLatin1Char(':') + info.value(QStringLiteral("path")).toString();
                            seenOn = QThread::currentThread();
                        });
    int fromSender = 0;
    // An empty name is the other wildcard, taking any notification as long as it comes from this
    // sender.
    center->addObserver(&observer, QString(), &sender,
                        [&](const QString&, QObject*, const QVariantMap&) { ++fromSender; });

    // This post matches both registrations, the next one neither, as it differs in name and in
    // sender. The results are checked with no event loop in between, so a post made on the GUI
    // thread must be delivered before it returns.
    center->postNotificationName(QStringLiteral("kNotification_FileAtPathUpdatedKey"), &sender,
                                 {{QStringLiteral("path"), QStringLiteral("/a.mp3")}});
    center->postNotificationName(QStringLiteral("somethingElse"), &otherSender);
    EXPECT_EQ(QStringList{QStringLiteral("kNotification_FileAtPathUpdatedKey:/a.mp3")}, seen);
    EXPECT_EQ(1, fromSender);

    std::thread worker([&] {
        center->postNotificationName(QStringLiteral("kNotification_FileAtPathUpdatedKey"), nullptr,
                                     {{QStringLiteral("path"), QStringLiteral("/b.mp3")}});
    });
    // Unlike the main-thread invoker, a post from a worker must not wait for the GUI thread, or
    // this join would never end. The handler runs later, when WaitUntil lets events through.
    worker.join();
    EXPECT_TRUE(WaitUntil([&] { return seen.size() == 2; }));
    // value(1) gives an empty string if the second post never came, where an index out of range
    // would end the whole test program.
    EXPECT_EQ(QStringLiteral("kNotification_FileAtPathUpdatedKey:/b.mp3"), seen.value(1));
    EXPECT_EQ(QCoreApplication::instance()->thread(), seenOn);

    // One call drops both registrations of this observer, and the next post, which would match
    // both, changes neither count. The handlers hold references to local variables, so they must
    // be gone from the shared centre before the test returns.
    center->removeObserver(&observer);
    center->postNotificationName(QStringLiteral("kNotification_FileAtPathUpdatedKey"), &sender);
    EXPECT_EQ(2, seen.size());
    EXPECT_EQ(1, fromSender);
}

TEST(LocalizedStrings, AKeyWithoutTextShowsTheKey)
{
    EXPECT_EQ(QStringLiteral("kNoSuchKeyAnywhere"), LocalizedString("kNoSuchKeyAnywhere"));
    // Qt's own lookup must fall back to the key in the same way, whatever context is named.
    EXPECT_EQ(QStringLiteral("kNoSuchKeyAnywhere"), QCoreApplication::translate("AnyContext", "kNoSuchKeyAnywhere"));
}

TEST(ControlValues, TextOfEveryKindOfControl)
{
    QLineEdit edit;
    QComboBox editableCombo;
    // An editable combo box takes free text, so "Rock" works without being in its list. The pop-up
    // is not editable and is therefore given the items it can be set to.
    editableCombo.setEditable(true);
    QComboBox popUp;
    popUp.addItems({QStringLiteral("One"), QStringLiteral("Two")});
    QTextEdit textView;
    QSpinBox spin;
    spin.setRange(0, 1000);
    QSlider slider;
    slider.setRange(0, 100);
    QPushButton button;
    QObject plain;

    struct Case {
        QObject* control;
        QString set;
        QString expected;
    };
    const Case cases[] = {
        {&edit, QStringLiteral("Caf\u00e9"), QStringLiteral("Caf\u00e9")},
        {&editableCombo, QStringLiteral("Rock"), QStringLiteral("Rock")},
        {&popUp, QStringLiteral("Two"), QStringLiteral("Two")},
        {&textView, QStringLiteral("line 1\nline 2"), QStringLiteral("line 1\nline 2")},
        {&spin, QStringLiteral("42"), QStringLiteral("42")},
        {&slider, QStringLiteral("7"), QStringLiteral("7")},
        {&button, QStringLiteral("Go"), QStringLiteral("Go")},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SetControlStringValue(c.control, c.set)) << c.control->metaObject()->className();
        EXPECT_EQ(c.expected, ControlStringValue(c.control)) << c.control->metaObject()->className();
    }
    // An empty text is empty, not "none"; an object without a text value has none.
    edit.clear();
    // A null string means the control has no text value and an empty one means its text is empty,
    // so the check is on isNull; isEmpty would be true for both.
    EXPECT_FALSE(ControlStringValue(&edit).isNull());
    EXPECT_TRUE(ControlStringValue(&plain).isNull());
    EXPECT_FALSE(SetControlStringValue(&plain, QStringLiteral("x")));
    EXPECT_TRUE(ControlStringValue(nullptr).isNull());

    EXPECT_TRUE(SetControlIntValue(&spin, 12));
    EXPECT_EQ(12, spin.value());
    // A text control accepts an integer too and shows it in decimal digits.
    EXPECT_TRUE(SetControlIntValue(&edit, 12));
    EXPECT_EQ(QStringLiteral("12"), edit.text());

    SetControlBackgroundColor(&edit, QColor(255, 255, 128));
    EXPECT_EQ(QColor(255, 255, 128), ControlBackgroundColor(&edit));
}

// Both readers skip leading spaces, take the longest number at the start and ignore the rest; with
// no number there the result is 0. They don't report failure, so "abc" and "0" read alike.
TEST(ControlValues, NumbersReadFromTextAsThePlatformDoes)
{
    struct Case {
        const char* text;
        int integer;
        double real;
    };
    // The integer reader stops at a point or an exponent, so "1e3" is 1 as an integer and 1000 as
    // a real. Values too large for an int are held at INT_MAX or INT_MIN. "inf" and "0x1A" give 0
    // for both, although strtod would accept them, and "12e" counts as 12 because its exponent has
    // no digits.
    const Case cases[] = {
        {"", 0, 0.0},
        {"12", 12, 12.0},
        {"  7 of 9", 7, 7.0},
        {"-3", -3, -3.0},
        {"+4", 4, 4.0},
        {"3.75", 3, 3.75},
        {"abc", 0, 0.0},
        {".5", 0, 0.5},
        {"1e3", 1, 1000.0},
        {"99999999999", INT_MAX, 99999999999.0},
        {"-99999999999", INT_MIN, -99999999999.0},
        {"inf", 0, 0.0},
        {"0x1A", 0, 0.0},
        {"12e", 12, 12.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.integer, StringIntValue(QString::fromUtf8(c.text))) << c.text;
        EXPECT_DOUBLE_EQ(c.real, StringDoubleValue(QString::fromUtf8(c.text))) << c.text;
    }
}

TEST(GuiHarness, ToolRunRunsTheDataChangerThreadedAndNotAlike)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg or python3 missing";
    MediaFileUtilitiesInitialize();
    // Holds file names, not full paths, because each run works in its own temporary folder and the
    // paths would never compare equal.
    struct Outcome {
        QStringList names;
        int errors = 0;
        int total = 0;
        QStringList artists;
    };
    auto runOnce = [](bool threaded) {
        Outcome outcome;
        // Each run gets new files in a new folder; tags already changed by the threaded run would
        // let the synchronous run pass without doing anything. The folder is deleted when the
        // lambda returns, so all results are gathered before that.
        QTemporaryDir dir;
        EXPECT_TRUE(dir.isValid());
        for (const char* name : {"1.mp3", "2.mp3"})
            EXPECT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v23, dir.filePath(QString::fromLatin1(name))));
        QFile notes(dir.filePath(QStringLiteral("notes.txt")));
        EXPECT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("text");
        // Closing flushes the text to disk before the tool reads the folder.
        notes.close();
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->addStringPropertyToChange(QStringLiteral("Changed Artist"), kMediaFileDataIDArtist);
        prefs->setSourceFolderPath(dir.path());
        prefs->setIgnoreNonMediaFiles(false); // the text file is an error
        ToolRun run;
        EXPECT_TRUE(run.run(MediaFileToolDataChanger::mediaFileToolWithPreferences(prefs, nullptr), threaded));
        for (const QString& path : run.processedPaths)
            outcome.names << QFileInfo(path).fileName();
        // Sorting makes the comparison independent of the order in which the files were processed.
        outcome.names.sort();
        outcome.errors = run.errors;
        outcome.total = run.totalFilesProcessed;
        // The artist is read back from the files with Mutagen, not with the code under test; TPE1
        // is the ID3v2 frame for the lead artist.
        for (const char* name : {"1.mp3", "2.mp3"})
            outcome.artists << MutagenText(ReadTagsWithMutagen(dir.filePath(QString::fromLatin1(name))),
                                           QStringLiteral("TPE1"));
        return outcome;
    };
    const Outcome threaded = runOnce(true);
    const Outcome synchronous = runOnce(false);
    EXPECT_EQ((QStringList{QStringLiteral("1.mp3"), QStringLiteral("2.mp3")}), threaded.names);
    EXPECT_EQ(1, threaded.errors); // the text file
    // The total includes the failed file: two MP3 files and one text file make 3.
    EXPECT_EQ(3, threaded.total);
    EXPECT_EQ((QStringList{QStringLiteral("Changed Artist"), QStringLiteral("Changed Artist")}), threaded.artists);
    EXPECT_EQ(threaded.names, synchronous.names);
    EXPECT_EQ(threaded.errors, synchronous.errors);
    EXPECT_EQ(threaded.total, synchronous.total);
    EXPECT_EQ(threaded.artists, synchronous.artists);
}

// Escape and the close button are Cancel, wherever the question puts its Cancel button; without
// one they take the least committing button. A save question never answers "Don't Save" to them.
TEST(MessageBoxPrompter, EscapeAndClosingAnswerCancel)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    // cancelAnswer sees only the three button texts, so the cases need the same localized strings
    // to have their Cancel button recognised.
    const QString cancel = LocalizedString("kCancelKey");
    const QString save = LocalizedString("kSaveKey"), dontSave = LocalizedString("kDontSaveKey");
    const QString ok = LocalizedString("kOKKey");
    struct Case {
        QString defaultButton, alternate, other;
        int answer;
    };
    // Cancel is found by its text, not its position: -1 as the other button, 0 as the alternate.
    // Without a Cancel the other button is taken first, then the alternate, and a lone default
    // button gives 1.
    const Case cases[] = {
        {save, dontSave, cancel, -1}, // the save question
        {ok, cancel, QString(), 0},   // OK, Cancel
        {ok, QString(), cancel, -1},  // OK and Cancel as the other button
        {QStringLiteral("Continue"), QString(), QStringLiteral("Change Setup"), -1},
        {QStringLiteral("Continue"), QStringLiteral("Change Setup"), QString(), 0},
        {ok, QString(), QString(), 1}, // a notice
    };
    for (auto action : {MessageBoxAnswerer::kPressEscape, MessageBoxAnswerer::kCloseWindow}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1/%2/%3 by %4")
                             .arg(c.defaultButton, c.alternate, c.other)
                             .arg(action == MessageBoxAnswerer::kPressEscape ? "Escape" : "closing")
                             .toStdString());
            EXPECT_EQ(c.answer, Prompter::cancelAnswer(c.defaultButton, c.alternate, c.other));
            // The answerer has to exist before runAlert, which does not return until the message
            // box has been answered.
            MessageBoxAnswerer answerer(action);
            MessageBoxPrompter prompter;
            EXPECT_EQ(c.answer, prompter.runAlert(&window, QStringLiteral("Question"), QStringLiteral("Text"),
                                                  c.defaultButton, c.alternate, c.other, Prompter::kStyleWarning));
            EXPECT_EQ(answerer.questions(), QStringList{QStringLiteral("Question\nText")});
        }
    }
}

TEST(MessageBoxPrompter, ButtonsAnswerOneZeroAndMinusOne)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    struct Case {
        QString click; // the button text pressed
        QString alternate, other;
        int answer;
    };
    const Case cases[] = {
        {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel"), 1},
        {QStringLiteral("Don't Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel"), 0},
        {QStringLiteral("Cancel"), QStringLiteral("Don't Save"), QStringLiteral("Cancel"), -1},
        {QStringLiteral("Save"), QString(), QString(), 1},
    };
    for (const Case& c : cases) {
        // These keep their initial values unless the timer finds and presses the button, so the
        // checks after the alert also show that the press came from here.
        QString shownText;
        bool windowModal = false;
        // The alert runs its own loop; a timer presses the button once it is up.
        QTimer presser;
        // The timer repeats, so a tick that comes before the box is visible does nothing and the
        // next one tries again.
        presser.setInterval(10);
        QObject::connect(&presser, &QTimer::timeout, [&] {
            // The box is looked up among the window's children, which works only because the
            // prompter makes the given window its parent.
            for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
                if (!box->isVisible())
                    continue;
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == c.click) {
                        // Text and modality are read before the click, since the click ends the
                        // alert and the box may not outlive it.
                        shownText = box->text() + QLatin1Char('|') + box->informativeText();
                        windowModal = box->windowModality() == Qt::WindowModal;
                        SaveScreenshot(box, QStringLiteral("MessageBoxPrompter"));
                        // Stopping first keeps a later tick from pressing the button a second
                        // time.
                        presser.stop();
                        button->click();
                        return;
                    }
                }
            }
        });
        presser.start();
        MessageBoxPrompter prompter;
        EXPECT_EQ(c.answer,
                  prompter.runAlert(&window, QStringLiteral("Save changes?"), QStringLiteral("Caf\u00e9 \u65e5\u672c"),
                                    QStringLiteral("Save"), c.alternate, c.other, Prompter::kStyleWarning))
            << c.click;
        EXPECT_EQ(QStringLiteral("Save changes?|Caf\u00e9 \u65e5\u672c"), shownText);
        EXPECT_TRUE(windowModal);
    }
}
