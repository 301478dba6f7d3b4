// The small controls: drop box and button, the formatter, the disclosure triangle, fading and
// rotating fields, hiding and showing views, the genre list; and one picture of them together.
#include "desktop/AlternatingTableView.h"
#include "desktop/Beep.h"
#include "desktop/DisclosureTriangle.h"
#include "desktop/DragAndDropBox.h"
#include "desktop/EnhancedButton.h"
#include "desktop/FadeOutTextField.h"
#include "desktop/FileListingTableView.h"
#include "desktop/FormScrollArea.h"
#include "desktop/GenreComboBox.h"
#include "desktop/GenreComboBoxDataSource.h"
#include "desktop/HiddenViewRepository.h"
#include "desktop/LimitedInputFormatter.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/NotificationCenter.h"
#include "desktop/RotatingTextField.h"
#include "desktop/WrappingRowLayout.h"
#include "engine/UserDefaults.h"
#include "support/GuiHarness.h"
#include "tags/mp3/ID3v1.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

using korvane::test::SaveScreenshot;

namespace
{

// Keeps one list for each call, so a test can check both how often the delegate was told and which
// files it got each time.
class DropRecorder : public FilesDroppedDelegate
{
  public:
    void filesDropped(QObject*, const QStringList& paths) override { drops.append(paths); }
    QList<QStringList> drops;
};

// The caller owns the result and must keep it alive while events built on it are in use, because a
// Qt drop event stores only the pointer.
QMimeData* FileDrag(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// Creates an empty file and returns its full path. The check is an EXPECT because gtest's ASSERT
// macros return without a value and can't be used in a function that returns one. The file closes
// when the local QFile goes.
QString MakeFile(const QTemporaryDir& dir, const QString& name)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
}

TEST(DragAndDropBox, SeveralFilesEnterWithNoActionThenCopyAndShowTheFirst)
{
    QTemporaryDir dir;
    const QString one = MakeFile(dir, "one.mp3"), two = MakeFile(dir, "two.mp3");
    DragAndDropBox box;
    QLineEdit field;
    DropRecorder recorder;
    box.setTextField(&field);
    box.setDelegate(&recorder);
    box.resize(200, 80);
    std::unique_ptr<QMimeData> data(FileDrag({one, two}));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&box, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // Being accepted and having an action are separate: two files are welcome, yet the enter event
    // reports no action and only the following move reports a copy. The single file further down
    // gets CopyAction on entering.
    EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
    EXPECT_TRUE(box.isHilited());
    QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&box, &move);
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(12, 12), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&box, &drop);
    EXPECT_EQ(box.path(), one);
    ASSERT_EQ(recorder.drops.size(), 1);
    EXPECT_EQ(recorder.drops[0], (QStringList{one, two}));
    EXPECT_FALSE(box.isHilited());

    // With use-parent the box shows and stores the folder; the delegate still gets the file.
    box.setUseParentForDraggedFiles(true);
    // Only the third argument, the defaults key, is given. The box then stores its path under that
    // key, which is read back below.
    box.setNotificationName({}, {}, "DropBoxTestPath");
    std::unique_ptr<QMimeData> single(FileDrag({one}));
    QDragEnterEvent enter2(QPoint(10, 10), Qt::CopyAction, single.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&box, &enter2);
    EXPECT_EQ(enter2.dropAction(), Qt::CopyAction);
    QDropEvent drop2(QPointF(12, 12), Qt::CopyAction, single.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&box, &drop2);
    EXPECT_EQ(box.path(), QFileInfo(one).absolutePath());
    EXPECT_EQ(NSUserDefaultsExtensions::stringForKey("DropBoxTestPath"), QFileInfo(one).absolutePath());
    EXPECT_EQ(recorder.drops.last(), QStringList{one});
}

TEST(DragAndDropBox, BoxesSharingANotificationStayInStepWithOnePost)
{
    DragAndDropBox first, second;
    QLineEdit firstField, secondField;
    first.setTextField(&firstField);
    second.setTextField(&secondField);
    first.setNotificationName("sourceFolderDidChange", "path", {});
    second.setNotificationName("sourceFolderDidChange", "path", {});
    // Were this call to replace the full registration above, second would no longer follow first
    // and the path check below would fail.
    second.setNotificationName("sourceFolderDidChange", {}, {}); // half given: ignored
    int posts = 0;
    QObject counter;
    // The counter listens beside the two boxes, so it sees every post under the name, including
    // one that second might send in reply.
    NotificationCenter::defaultCenter()->addObserver(&counter, "sourceFolderDidChange", nullptr,
                                                     [&](const QString&, QObject*, const QVariantMap&) { ++posts; });
    first.setPath("/music/albums");
    EXPECT_EQ(second.path(), "/music/albums");
    // second takes the new path without posting again. If it did post, the count would be 2 or
    // more and the boxes could keep answering each other.
    EXPECT_EQ(posts, 1);
}

TEST(EnhancedButton, TakesFileDropsAndRefusesDropsWithoutFiles)
{
    EnhancedButton button;
    QLineEdit field;
    DropRecorder recorder;
    button.setTextField(&field);
    button.setDelegate(&recorder);
    // The paths need not exist: what the test checks comes from the URLs in the drag alone.
    std::unique_ptr<QMimeData> files(FileDrag({"/a/one.mp3", "/a/two.mp3"}));
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, files.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHilited());
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, files.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&button, &drop);
    EXPECT_EQ(field.text(), "/a/one.mp3");
    // value(0) gives an empty list when no drop was recorded, so a failure shows up as a wrong
    // size and not as a crash.
    EXPECT_EQ(recorder.drops.value(0).size(), 2);
    EXPECT_FALSE(button.isHilited());

    QMimeData text;
    text.setText("not files");
    QDragEnterEvent refused(QPoint(2, 2), Qt::CopyAction, &text, Qt::LeftButton, {});
    // The event starts out refused, so only the button accepting it could make the check below
    // fail.
    refused.setAccepted(false);
    QApplication::sendEvent(&button, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST(LimitedInputFormatter, LengthAndCharacters)
{
    LimitedInputFormatter formatter;
    formatter.setMaxCharacters(4);
    formatter.setAllowCharacters(false);
    // Length and characters are handled differently. Text that is too long is refused and left as
    // it was; text with a forbidden character is cut there and then accepted. "12a4" becomes "12"
    // and not "124", since all that follows the letter goes too. Both cases beep.
    struct Case {
        const char* input;
        QValidator::State state;
        const char* result;
        bool beeps;
    } cases[] = {
        {"1234", QValidator::Acceptable, "1234", false},
        {"12345", QValidator::Invalid, "12345", true},
        {"12a4", QValidator::Acceptable, "12", true},
    };
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.input);
        int position = static_cast<int>(text.size());
        // BeepCount is a running total, so each case compares it with the value just before its
        // own call.
        const int beeps = BeepCount();
        // validate takes text and position by reference and may change the text, which is why the
        // result is read from the variable passed in.
        EXPECT_EQ(formatter.validate(text, position), c.state) << c.input;
        EXPECT_EQ(text, QString::fromLatin1(c.result)) << c.input;
        EXPECT_EQ(BeepCount() > beeps, c.beeps) << c.input;
    }
    QLineEdit field;
    field.setValidator(&formatter);
    field.insert("12a4");
    EXPECT_EQ(field.text(), "12");
    // This would make "1299999", seven characters against a maximum of four. The validator calls
    // it invalid and the line edit goes back to "12".
    field.insert("99999");
    EXPECT_EQ(field.text(), "12");
    // Unlike validate, this conversion does not cut at the letter: a string with a forbidden
    // character gives nothing at all.
    EXPECT_EQ(formatter.stringForObjectValue(QString("12a")), "");
    EXPECT_EQ(formatter.getObjectValue("123"), "123");

    // No limit is set here, so the formatter keeps its initial maximum of 0, and one character is
    // already too many.
    LimitedInputFormatter none;
    QString text("a");
    int position = 1;
    EXPECT_EQ(none.validate(text, position), QValidator::Invalid) << "a maximum of 0 refuses all";
}

TEST(DisclosureTriangle, TogglesOnlyWhenReleasedInside)
{
    QWidget parent;
    parent.resize(100, 100);
    DisclosureTriangle triangle(&parent);
    int actions = 0;
    triangle.setAction([&](DisclosureTriangle*) { ++actions; });
    QTest::mousePress(&triangle, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(triangle.highlighted());
    // The release is built by hand to land at (60, 60), outside the triangle, and is still sent to
    // the triangle. This is what Qt does in real use: the widget that was pressed keeps receiving
    // the mouse until the button is let go.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(60, 60), triangle.mapToGlobal(QPointF(60, 60)),
                        Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(&triangle, &release);
    EXPECT_FALSE(triangle.disclosed());
    EXPECT_FALSE(triangle.highlighted());
    EXPECT_EQ(actions, 0);
    QTest::mouseClick(&triangle, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(triangle.disclosed());
    EXPECT_EQ(actions, 1);
    triangle.toggle();
    EXPECT_FALSE(triangle.disclosed());
    // toggle() changes the state without running the action, so code can open or close the
    // triangle without being told about it as if the user had clicked.
    EXPECT_EQ(actions, 1);
}

TEST(FadeOutTextField, DarkensEveryTenthAndClearsAfterTheDuration)
{
    FadeOutTextField field;
    qint64 now = 1000;
    // The clock counts in whole seconds and reads now by reference, so assigning to now moves
    // time. Together with the direct calls of temporaryMessageTick this runs a two-second fade
    // without waiting.
    field.setClock([&] { return now; });
    field.setFadingMessage("Saved", 2.0, QColor(255, 255, 255), QColor(0, 0, 250));
    EXPECT_EQ(field.text(), "Saved");
    // The duration is split into ten ticks: 2.0 seconds make 200 milliseconds each.
    EXPECT_EQ(field.tickInterval(), 200);
    EXPECT_TRUE(field.isFading());
    field.temporaryMessageTick();
    // A tick keeps four fifths of each colour component: 255 becomes 204 and 250 becomes 200. It
    // does so although the clock has not moved, because the clock only decides when the message
    // ends.
    EXPECT_EQ(field.currentTextColor().red(), 204);
    EXPECT_EQ(field.currentBackgroundColor().blue(), 200);
    now = 1001;
    field.temporaryMessageTick();
    // The steps compound: four fifths of 200 is 160, where an even step of 50 would have given
    // 150.
    EXPECT_EQ(field.currentBackgroundColor().blue(), 160);
    EXPECT_EQ(field.text(), "Saved");
    // 1002 is the start at 1000 plus the duration of 2, and the tick that finds this time reached
    // clears the text and stops the fade.
    now = 1002;
    field.temporaryMessageTick();
    EXPECT_EQ(field.text(), "");
    EXPECT_FALSE(field.isFading());
    // One more step would have left the blue at 128, so the end is checked against plain black.
    EXPECT_EQ(field.palette().color(QPalette::Window), QColor(Qt::black));
}

TEST(RotatingTextField, ClicksCycleThroughTheStrings)
{
    RotatingTextField field;
    field.setStringValue("first");
    field.addAlternateString("second");
    field.addAlternateString("third");
    QStringList shown;
    // Four clicks on three strings go once round and one further, which shows that the first
    // string is part of the cycle and that the order repeats.
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(&field, Qt::LeftButton);
        shown.append(field.text());
    }
    EXPECT_EQ(shown, (QStringList{"second", "third", "first", "second"}));
}

TEST(HiddenViewRepository, HideTwiceShowOnce)
{
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    auto* top = new QLabel("top");
    auto* view = new QLabel("view");
    layout->addWidget(top);
    layout->addWidget(view);
    HideView(view);
    // The view has no parent by now. Hiding it again must not replace the remembered place with
    // "nowhere", and a single ShowView must be enough to undo both calls.
    HideView(view);
    // Hiding takes the view out of its parent, so until ShowView puts it back the parent would not
    // delete it.
    EXPECT_EQ(view->parentWidget(), nullptr);
    ShowView(view);
    EXPECT_EQ(view->parentWidget(), &parent);
    // The view returns to its old index in the layout as well as to its old parent.
    EXPECT_EQ(layout->indexOf(view), 1);
    ShowView(view); // attached: nothing
    EXPECT_EQ(view->parentWidget(), &parent);
    // This label was never hidden, so there is no remembered place for it and ShowView leaves it
    // without a parent.
    QLabel never("never");
    ShowView(&never);
    EXPECT_EQ(never.parentWidget(), nullptr);
}

TEST(GenreComboBoxDataSource, CustomGenresThenStandardNames)
{
    // The entries are split at the commas and sorted but not trimmed: "Acid " keeps its trailing
    // space in the list.
    NSUserDefaultsExtensions::setObject(QString("Polka,Acid ,Bebop"), kCustomGenresStringKey);
    GenreComboBoxDataSource source;
    const QStringList items = source.items();
    const QString custom = LocalizedString("kCustomGenreSeparatorKey");
    const QString standard = LocalizedString("kStandardGenreSeparatorKey");
    EXPECT_EQ(items.mid(0, 5), (QStringList{custom, "Acid ", "Bebop", "Polka", standard}));
    // The five extra rows are two separators and three custom genres. This has to be an assertion,
    // because the loop below reads the rest of the list as the standard names.
    ASSERT_EQ(items.size(), 5 + static_cast<int>(kMP3GenreTableSize));
    const QStringList names = items.mid(5);
    for (int i = 1; i < names.size(); ++i)
        EXPECT_LE(QString::compare(names[i - 1], names[i], Qt::CaseInsensitive), 0) << names[i];
    // Completion ignores case and gives the first item in list order that starts with the text.
    // "BLU" therefore finds "Bluegrass" ahead of "Blues". The exact lookup below does mind case:
    // "rock" is not found, "Rock" is.
    EXPECT_EQ(source.completedString("bl"), "Black Metal");
    EXPECT_EQ(source.completedString("BLU"), "Bluegrass");
    EXPECT_EQ(source.completedString("qqq"), "");
    EXPECT_EQ(source.indexOfItemWithStringValue("rock"), -1);
    EXPECT_GE(source.indexOfItemWithStringValue("Rock"), 0);

    // With false the source leaves out the custom genres and both separators, even though the
    // custom ones are still stored in the defaults at this point.
    GenreComboBoxDataSource companion(false);
    EXPECT_EQ(companion.numberOfItems(), static_cast<int>(kMP3GenreTableSize));
    EXPECT_FALSE(companion.items().contains(custom));

    // With no custom genres stored the default source drops its separators too and equals the
    // companion list. Removing the key also keeps these genres out of later tests, which share the
    // defaults.
    NSUserDefaultsExtensions::removeObjectForKey(kCustomGenresStringKey);
    GenreComboBoxDataSource plain;
    EXPECT_EQ(plain.items(), companion.items());
    GenreComboBox box;
    EXPECT_EQ(box.maxVisibleItems(), 10);
    EXPECT_TRUE(box.isEditable());
    EXPECT_EQ(box.count(), plain.numberOfItems());
}

// One picture: an empty table with its overlay, a striped file list with accented and Japanese
// names, an open genre box and a highlighted drop box.
TEST(Controls, Screenshot)
{
    QTemporaryDir dir;
    QWidget window;
    window.setWindowTitle("Controls");
    auto* layout = new QHBoxLayout(&window);
    auto* left = new QVBoxLayout;
    layout->addLayout(left);
    auto* empty = new AlternatingTableView;
    // The model is a child of the table and is deleted with it. The other widgets made with new
    // pass to the window through its layouts, or to the box in the case of the field.
    empty->setModel(new ObjectTableDataSource(empty));
    empty->setOverlayText("Drop files here");
    left->addWidget(empty);
    auto* list = new FileListingTableView;
    for (const char* name : {"Café del Mar.mp3", "Élan vital.flac", "日本語の歌.m4a", "さくら.ogg", "Zoë.mp3"})
        list->addPath(MakeFile(dir, QString::fromUtf8(name)));
    list->resizeColumnsToContents();
    left->addWidget(list);
    auto* right = new QVBoxLayout;
    layout->addLayout(right);
    auto* genres = new GenreComboBox;
    auto* box = new DragAndDropBox;
    auto* field = new QLineEdit(box);
    field->setGeometry(10, 30, 220, 24);
    box->setTextField(field);
    box->setMinimumSize(240, 90);
    right->addWidget(box);
    right->addWidget(genres);
    right->addStretch();
    window.resize(760, 420);
    window.show();
    box->setPath("/music/source", false);
    std::unique_ptr<QMimeData> data(FileDrag({dir.filePath("Zoë.mp3")}));
    // No drop or leave follows, so the box stays highlighted for the picture.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(box, &enter);
    genres->showPopup();
    // Lets the window and the popup be laid out and painted before either is grabbed.
    QApplication::processEvents();

    // The open list is a window of its own: draw it over the grab where it sits.
    QPixmap picture = window.grab();
    if (QWidget* popup = genres->view()->window(); popup && popup->isVisible()) {
        QPainter painter(&picture);
        // The popup's corner goes through global coordinates, the only ones that two separate
        // windows share.
        painter.drawPixmap(window.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    }
    // SaveScreenshot takes a widget, so the combined picture is shown in a label of exactly its
    // size.
    QLabel shown;
    shown.setPixmap(picture);
    shown.resize(picture.size());
    EXPECT_FALSE(SaveScreenshot(&shown, "Controls").isEmpty());
    genres->hidePopup();
}

// A row of buttons [Previous][Next] <spacer> [Save][Save and Next] at widths from its one-line
// width down to its least: one line with the trailing group at the right edge while it fits,
// else the trailing group alone on a second line, still at the right edge; a group is never
// split, a hidden button takes no room, and no two buttons share pixels.
TEST(WrappingRowLayout, GroupsWrapWholeAndTheTrailingOnesKeepToTheRight)
{
    QWidget window;
    auto* row = new WrappingRowLayout(&window);
    // No margins and a spacing of 6 are what the sums below count on.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QList<QPushButton*> buttons;
    // The empty string makes the expanding spacer and adds no button. The indexes are therefore 0
    // Previous, 1 Next, 2 Hidden, 3 Save and 4 Save and Next.
    for (const char* text : {"Previous", "Next", "Hidden", "", "Save", "Save and Next"}) {
        if (!*text) {
            row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
            continue;
        }
        buttons << new QPushButton(QString::fromLatin1(text));
        row->addWidget(buttons.last());
    }
    buttons[2]->hide();
    const auto width = [&](int i) { return buttons[i]->sizeHint().width(); };
    const int leading = width(0) + 6 + width(1), trailing = width(3) + 6 + width(4);
    const int line = buttons[0]->sizeHint().height();
    EXPECT_EQ(QSize(leading + 6 + trailing, line), row->sizeHint());
    EXPECT_EQ(QSize(std::max(leading, trailing), 2 * line + 6), row->minimumSize());
    window.show();
    // With those numbers the widths are 398, 358, 357 and 186: room to spare, an exact fit, one
    // pixel short, and the least width. The break has to come at the first missing pixel.
    const struct {
        int width;
        int lines;
    } cases[] = {{leading + 6 + trailing + 40, 1},
                 {leading + 6 + trailing, 1},
                 {leading + 6 + trailing - 1, 2},
                 {std::max(leading, trailing), 2}};
    for (const auto& c : cases) {
        window.resize(c.width, row->heightForWidth(c.width));
        // Setting the geometry directly places the buttons now, without waiting for the resize
        // event to reach the layout.
        row->setGeometry(QRect(0, 0, c.width, row->heightForWidth(c.width)));
        EXPECT_EQ(c.lines, row->lineCount()) << c.width;
        EXPECT_EQ(c.lines * line + (c.lines - 1) * 6, row->heightForWidth(c.width)) << c.width;
        EXPECT_EQ(QPoint(0, 0), buttons[0]->pos()) << c.width;
        // QRect::right() is the last pixel inside the rectangle, so the gap of 6 shows up as 7. A
        // button at 0 that is 80 wide has its right at 79, and the next one starts at 86.
        EXPECT_EQ(buttons[0]->geometry().right() + 7, buttons[1]->x()) << c.width;
        EXPECT_EQ(c.width - 1, buttons[4]->geometry().right()) << c.width;
        EXPECT_EQ(buttons[3]->geometry().right() + 7, buttons[4]->x()) << c.width;
        // On one line this is 0; on two it is the height of a line plus the spacing.
        EXPECT_EQ((c.lines - 1) * (line + 6), buttons[3]->y()) << c.width;
        // The hidden button is left out: the layout gives it no room, so its old geometry may
        // overlap anything.
        const int shown[] = {0, 1, 3, 4};
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                EXPECT_FALSE(buttons[shown[i]]->geometry().intersects(buttons[shown[j]]->geometry()))
                    << c.width << " " << shown[i] << " " << shown[j];
            }
        }
        for (int i : {0, 1, 3, 4})
            EXPECT_EQ(buttons[i]->sizeHint(), buttons[i]->size()) << c.width << i;
    }
    EXPECT_FALSE(SaveScreenshot(&window, "WrappingRowLayout").isEmpty());
}

// A fixed spacer only marks where the row may break: [Add][Remove][Remove All] with a fixed spacer
// after Add, then an expanding one before [Sorted]. On one line Remove follows Add at the usual
// gap; narrower, the group after the fixed spacer starts the next line at the left edge, while the
// group after the expanding spacer keeps to the right. The least width is the widest group's.
TEST(WrappingRowLayout, AFixedSpacerMarksABreakWithoutPushing)
{
    QWidget window;
    auto* row = new WrappingRowLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QList<QPushButton*> buttons;
    const auto add = [&](const char* text) {
        buttons << new QPushButton(QString::fromLatin1(text));
        row->addWidget(buttons.last());
    };
    // The indexes run over the buttons alone: 0 is the first group, 1 and 2 the group after the
    // fixed spacer, and 3 the group after the expanding one.
    add("Add Files");
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    add("Remove");
    add("Remove All");
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    add("Keep list sorted");
    const auto width = [&](int i) { return buttons[i]->sizeHint().width(); };
    const int first = width(0), middle = width(1) + 6 + width(2), last = width(3);
    const int line = buttons[0]->sizeHint().height();
    // Neither spacer adds width of its own; between two groups there is just the ordinary gap of
    // 6.
    EXPECT_EQ(QSize(first + 6 + middle + 6 + last, line), row->sizeHint());
    EXPECT_EQ(std::max({first, middle, last}), row->minimumSize().width());
    window.show();
    // Take groups of 80, 170 and 130. At 432 all stand on one line with Remove at 86. At 256 the
    // first two groups still fit exactly, and the last one wraps. At 255 each group has its own
    // line, and Remove starts the second at the left edge.
    const struct {
        int width;
        int lines;
        QPoint remove; // where Remove goes
    } cases[] = {{first + 6 + middle + 6 + last + 40, 1, QPoint(first + 6, 0)},
                 {first + 6 + middle, 2, QPoint(first + 6, 0)},
                 {first + 6 + middle - 1, 3, QPoint(0, line + 6)}};
    for (const auto& c : cases) {
        row->setGeometry(QRect(0, 0, c.width, row->heightForWidth(c.width)));
        EXPECT_EQ(c.lines, row->lineCount()) << c.width;
        EXPECT_EQ(c.remove, buttons[1]->pos()) << c.width;
        // Remove and Remove All have no spacer between them, so they stay side by side in each
        // case.
        EXPECT_EQ(buttons[1]->geometry().right() + 7, buttons[2]->x()) << c.width;
        EXPECT_EQ(c.width - 1, buttons[3]->geometry().right()) << c.width;
    }
}

// A form in a scroll area asks for all of it where the room allows, and scrolls up and down where
// it does not, the window's least size then fitting the room, with the scroll bar beside the
// form's whole width. Combo boxes given their texts after the form went into the area (as uic
// does) are measured with their texts.
TEST(FormScrollArea, AFormScrollsWhereTheRoomIsTooLowAndShowsWholeElsewhere)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* area = new FormScrollArea;
    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    auto* tall = new QWidget;
    tall->setMinimumSize(300, 600);
    auto* combo = new QComboBox;
    combo->addItem(QString());
    formLayout->addWidget(tall);
    formLayout->addWidget(combo);
    area->setWidget(form);
    // Setting the text this late makes the form wider after the area has already taken it. A width
    // remembered from setWidget would be too small, which the comparison with text below would
    // show.
    combo->setItemText(0, QStringLiteral("An item much wider than three hundred pixels, as long as this one is"));
    layout->addWidget(area);
    layout->addWidget(new QPushButton(QStringLiteral("Start")));
    const int text = combo->fontMetrics().horizontalAdvance(combo->itemText(0));
    // The width of the scroll bar comes from the style, so it is measured here and not assumed.
    const int bar = area->verticalScrollBar()->sizeHint().width();

    FormScrollArea::fitFormsOfWindowIntoRoom(&window, QSize(1600, 1200));
    // A limit of -1 means none: the form fits into 1200, so the area asks for the whole of it.
    EXPECT_EQ(-1, area->heightLimit());
    const QSize whole = form->minimumSizeHint();
    EXPECT_GT(whole.width(), text);
    EXPECT_GT(whole.height(), 600);
    EXPECT_EQ(whole, area->minimumSizeHint());
    EXPECT_GE(window.minimumSizeHint().height(), whole.height());

    FormScrollArea::fitFormsOfWindowIntoRoom(&window, QSize(1600, 400));
    // The room is met exactly. The button, the spacing and the margins keep their height, and the
    // area's limit is what remains of the 400.
    EXPECT_EQ(400, window.minimumSizeHint().height());
    // The width grows by the scroll bar. Without that the bar would cover part of the form's width
    // and call up a horizontal bar as well, which the checks below rule out.
    EXPECT_EQ(QSize(whole.width() + bar, area->heightLimit()), area->minimumSizeHint());
    window.resize(window.minimumSizeHint());
    window.show();
    // The scroll bars and the viewport get their real sizes only once the show and layout events
    // have been handled.
    QApplication::processEvents();
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_EQ(area->viewport()->width(), form->width());
    // Too low even for a scroll area: it gives up what it can.
    FormScrollArea::fitFormsOfWindowIntoRoom(&window, QSize(1600, 10));
    // The qualified call goes past the override to Qt's own minimum, which is the lowest the area
    // will go. A room of 10 can't be met, so the window stays higher than that.
    EXPECT_EQ(area->QScrollArea::minimumSizeHint().height(), area->minimumSizeHint().height());
    // A default QSize is invalid, -1 by -1, and lifts the limit set by the calls before.
    FormScrollArea::fitFormsOfWindowIntoRoom(&window, QSize());
    EXPECT_EQ(whole, area->minimumSizeHint());
}

} // namespace
