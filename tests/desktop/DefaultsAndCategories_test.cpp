// Typed defaults, the control auto-save registry across a restart, screen and view geometry and
// the small helpers on Qt classes.
#include "desktop/AutoSave.h"
#include "desktop/Categories.h"
#include "desktop/Geometry.h"
#include "desktop/ImageView.h"
#include "engine/UserDefaults.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QTextEdit>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <set>
#include <unistd.h>

using namespace korvane::test;

namespace
{

// Collects what is written to stderr while it lives.
class StderrCapture
{
  public:
    // Works on descriptor 2 itself, so it catches whatever this process writes there, whether
    // through stdio or not. The flush comes first so that text buffered earlier goes to the real
    // stderr and not into the file.
    StderrCapture()
    {
        fflush(stderr);
        file_.open();
        saved_ = dup(2);
        dup2(file_.handle(), 2);
    }
    // Puts stderr back even when a failed assertion leaves the test before text() is called.
    ~StderrCapture() { restore(); }
    // Ends the capture: what is written after this call is no longer collected. The file is opened
    // anew by name because file_'s own descriptor shares its position with descriptor 2 and stands
    // at the end of what was written.
    QString text()
    {
        restore();
        QFile read(file_.fileName());
        read.open(QIODevice::ReadOnly);
        return QString::fromUtf8(read.readAll());
    }

  private:
    void restore()
    {
        // A negative saved_ means stderr is already back, so text() followed by the destructor
        // restores only once.
        if (saved_ < 0)
            return;
        // Text still in the buffer belongs to the capture and must reach the file before
        // descriptor 2 is switched back.
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    // The file is deleted with this object, so text() is the only way to keep its contents.
    QTemporaryFile file_;
    int saved_ = -1;
};

TEST(UserDefaultsExtensions, TypedGettersAndDefaults)
{
    using D = NSUserDefaultsExtensions;
    // The defaults are shared by the tests of this program, so leftovers are cleared first.
    // "absent" is never set afterwards and serves as the missing key.
    for (const char* key : {"zero", "number", "text", "list", "map", "data", "absent"})
        D::removeObjectForKey(QString::fromLatin1(key));
    D::setInteger(0, QStringLiteral("zero"));
    D::setFloat(2.5, QStringLiteral("number"));
    D::setObject(QStringLiteral("12 apples"), QStringLiteral("text"));
    D::setObject(QVariantList{1, QStringLiteral("two")}, QStringLiteral("list"));
    D::setObject(QVariantMap{{QStringLiteral("k"), 1}}, QStringLiteral("map"));
    D::setObject(QByteArray("\x01\x02", 2), QStringLiteral("data"));

    // A stored 0 is a value and wins over the default of 7; only a missing key brings the default.
    // The same holds for the stored 0 read as false further down.
    EXPECT_EQ(0, D::integerForKeyWithDefault(QStringLiteral("zero"), 7));
    EXPECT_EQ(7, D::integerForKeyWithDefault(QStringLiteral("absent"), 7));
    // The stored 2.5 is truncated to 2. A number of the other kind is converted and does not count
    // as a wrong type.
    EXPECT_EQ(2, D::integerForKeyWithDefault(QStringLiteral("number"), 7));
    EXPECT_DOUBLE_EQ(2.5, D::floatForKeyWithDefault(QStringLiteral("number"), 1.0));
    EXPECT_DOUBLE_EQ(1.0, D::floatForKeyWithDefault(QStringLiteral("absent"), 1.0));
    EXPECT_FALSE(D::boolForKeyWithDefault(QStringLiteral("zero"), true));
    EXPECT_TRUE(D::boolForKeyWithDefault(QStringLiteral("absent"), true));
    EXPECT_EQ(0, D::integerForKey(QStringLiteral("absent")));
    EXPECT_FALSE(D::boolForKey(QStringLiteral("absent")));

    // A number is no string.
    EXPECT_EQ(QStringLiteral("fallback"),
              D::stringForKeyWithDefault(QStringLiteral("number"), QStringLiteral("fallback")));
    // Without a default, a wrong type gives a null string, which the caller can tell from a stored
    // empty one.
    EXPECT_TRUE(D::stringForKey(QStringLiteral("number")).isNull());
    EXPECT_EQ(QStringLiteral("12 apples"), D::stringForKeyWithDefault(QStringLiteral("text"), QStringLiteral("x")));
    EXPECT_EQ((QVariantList{1, QStringLiteral("two")}), D::arrayForKeyWithDefault(QStringLiteral("list"), {}));
    // A value of the wrong type is treated like a missing one: a string where a list is asked for
    // gives the default, as does the list read as data below.
    EXPECT_EQ(QVariantList{3}, D::arrayForKeyWithDefault(QStringLiteral("text"), QVariantList{3}));
    EXPECT_EQ(1, D::dictionaryForKeyWithDefault(QStringLiteral("map"), {}).value(QStringLiteral("k")).toInt());
    EXPECT_EQ(QByteArray("\x01\x02", 2), D::dataForKeyWithDefault(QStringLiteral("data"), "d"));
    EXPECT_EQ(QByteArray("d"), D::dataForKeyWithDefault(QStringLiteral("list"), "d"));
    EXPECT_EQ(QVariant(5), D::objectForKeyWithDefault(QStringLiteral("absent"), 5));
    D::synchronize();
}

// One window's worth of controls of every kind.
struct Controls {
    // Sets up only what a program would set up before restoring. Both the window that saves and
    // the one that restores are built this way, so any difference between them comes from the
    // defaults.
    Controls()
    {
        history.setEditable(true);
        dataSource.setEditable(true);
        // This property makes auto-save store the box's text alone. The other editable box is
        // stored as a list, its history.
        dataSource.setProperty("usesDataSource", true);
        popUp.addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        // Without this a user's click could not bring about the third state that the test saves.
        check.setTristate(true);
        for (int row = 0; row < 3; ++row) {
            // The buttons belong to tabs, and matrix only groups them. tabs is declared later and
            // so destroyed earlier, which means the buttons leave the group while it still exists.
            // The row is the id, so checkedId() gives the row back.
            auto* radio = new QRadioButton(QStringLiteral("row %1").arg(row), &tabs);
            matrixButtons.emplace_back(radio);
            matrix.addButton(radio, row);
        }
        matrixButtons[0]->setChecked(true);
        slider.setRange(0, 100);
        for (const char* name : {"general", "advanced"}) {
            auto* page = new QWidget();
            // The current tab is saved as a string and not as an index, and the restored page is
            // checked by this name.
            page->setObjectName(QString::fromLatin1(name));
            tabs.addTab(page, QString::fromLatin1(name));
        }
    }
    void registerAll(const QString& name)
    {
        // The plain QObject at the end is no control that auto-save can read, and the expected
        // types further down have no entry for it.
        const std::pair<QObject*, const char*> all[] = {
            {&history, "_history"}, {&dataSource, "_dataSource"}, {&edit, "_edit"},
            {&popUp, "_popUp"},     {&check, "_check"},           {&matrix, "_matrix"},
            {&image, "_image"},     {&slider, "_slider"},         {&text, "_text"},
            {&tabs, "_tabs"},       {&other, "_other"},
        };
        // The keys are the same for every instance. That is what lets a second set of controls
        // pick up the values a first set stored under the same name.
        for (const auto& [control, key] : all)
            NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(control, name, QString::fromLatin1(key));
    }
    QComboBox history, dataSource, popUp;
    QLineEdit edit;
    QCheckBox check;
    QButtonGroup matrix;
    std::vector<QRadioButton*> matrixButtons;
    ImageView image;
    QSlider slider;
    QTextEdit text;
    QTabWidget tabs;
    QObject other;
};

TEST(AutoSave, ValuesKeepTheirTypesAcrossARestart)
{
    const QString name = QStringLiteral("RestartWindow");
    {
        // Lives only in this block, so these controls are gone before the second set is registered
        // under the same name.
        Controls before;
        before.registerAll(name);
        before.history.addItems({QStringLiteral("old"), QStringLiteral("older")});
        // This text is not among the items, so the history is saved as "new", "old", "older". That
        // explains the count of 3 and "old" at index 1 after the restore.
        before.history.setEditText(QStringLiteral("new"));
        before.dataSource.setEditText(QStringLiteral("Rock"));
        before.edit.setText(QStringLiteral("Caf\u00e9"));
        before.popUp.setCurrentIndex(2);
        before.check.setCheckState(Qt::PartiallyChecked);
        before.matrixButtons[2]->setChecked(true);
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        before.image.setImage(picture);
        before.slider.setValue(42);
        before.text.setPlainText(QStringLiteral("notes"));
        before.tabs.setCurrentIndex(1);
        NSUserDefaultsAutoSave::saveAutoSaveObjectsForName(name);
    }

    // What another reader finds in the file.
    const QString file = UserDefaults::standardUserDefaults()->filePath();
    // Python's plistlib is a separate reader, so an error shared by the program's own writer and
    // reader would not hide here. The script prints the type name of each stored value as JSON.
    int status = 0;
    const QByteArray json = RunProgram(QStringLiteral("/usr/bin/python3"),
                                       {QStringLiteral("-c"),
                                        QStringLiteral("import plistlib,sys,json\n"
                                                       "d=plistlib.load(open(sys.argv[1],'rb'))[sys.argv[2]]\n"
                                                       "print(json.dumps({k:type(v).__name__ for k,v in d.items()}))"),
                                        file, name},
                                       &status);
    ASSERT_EQ(0, status);
    const QVariantMap types = QJsonDocument::fromJson(json).toVariant().toMap();
    // The types are part of the file format: the pop-up and the check box are integers, while the
    // matrix row and the slider are floating-point numbers. The comparison covers the whole map,
    // so an extra or a missing key fails too.
    const QVariantMap expectedTypes{
        {QStringLiteral("_history"), QStringLiteral("list")}, {QStringLiteral("_dataSource"), QStringLiteral("str")},
        {QStringLiteral("_edit"), QStringLiteral("str")},     {QStringLiteral("_popUp"), QStringLiteral("int")},
        {QStringLiteral("_check"), QStringLiteral("int")},    {QStringLiteral("_matrix"), QStringLiteral("float")},
        {QStringLiteral("_image"), QStringLiteral("bytes")},  {QStringLiteral("_slider"), QStringLiteral("float")},
        {QStringLiteral("_text"), QStringLiteral("str")},     {QStringLiteral("_tabs"), QStringLiteral("str")},
    };
    EXPECT_EQ(expectedTypes, types);

    UserDefaults::resetStandardUserDefaults(); // a new process reads the file again
    Controls after;
    after.registerAll(name);
    NSUserDefaultsAutoSave::restoreAutoSaveObjectsForName(name);
    EXPECT_EQ(QStringLiteral("new"), after.history.currentText());
    ASSERT_EQ(3, after.history.count());
    EXPECT_EQ(QStringLiteral("old"), after.history.itemText(1));
    EXPECT_EQ(QStringLiteral("Rock"), after.dataSource.currentText());
    EXPECT_EQ(QStringLiteral("Caf\u00e9"), after.edit.text());
    EXPECT_EQ(2, after.popUp.currentIndex());
    EXPECT_EQ(Qt::PartiallyChecked, after.check.checkState());
    EXPECT_EQ(2, after.matrix.checkedId());
    // The picture is compared by size and by one pixel, which is enough to show that its bytes
    // were decoded again.
    EXPECT_EQ(QSize(8, 6), after.image.image().size());
    EXPECT_EQ(QColor(Qt::blue), after.image.image().pixelColor(0, 0));
    EXPECT_EQ(42, after.slider.value());
    EXPECT_EQ(QStringLiteral("notes"), after.text.toPlainText());
    EXPECT_EQ(QStringLiteral("advanced"), after.tabs.currentWidget()->objectName());
}

TEST(AutoSave, ComboBoxHistoryKeepsTenNewestFirst)
{
    struct Case {
        QStringList items;
        QString text;
        QStringList stored;
    };
    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << QStringLiteral("item%1").arg(i);
    // "b" is already in the list, so it moves to the front and is not repeated. With twelve items
    // "fresh" comes first and item1 to item9 follow, ten in all, so item10 to item12 fall off. An
    // empty list stores just the text.
    const Case cases[] = {
        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         QStringLiteral("b"),
         {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}},
        {twelve, QStringLiteral("fresh"), QStringList{QStringLiteral("fresh")} + twelve.mid(0, 9)},
        {{}, QStringLiteral("only"), {QStringLiteral("only")}},
    };
    for (const Case& c : cases) {
        QComboBox combo;
        combo.setEditable(true);
        combo.addItems(c.items);
        combo.setEditText(c.text);
        EXPECT_EQ(c.stored, NSUserDefaultsAutoSave::saveAutoSaveObject(&combo).toStringList()) << c.text;
    }
    // An empty history leaves the combo box alone.
    QComboBox combo;
    combo.setEditable(true);
    combo.addItem(QStringLiteral("keep"));
    // The return value tells whether the control was changed; here it is false and the text stays.
    EXPECT_FALSE(NSUserDefaultsAutoSave::restoreAutoSaveObject(&combo, QVariantList{}));
    EXPECT_EQ(QStringLiteral("keep"), combo.currentText());
}

TEST(AutoSave, ValuesThatDoNotFitLeaveTheControlAlone)
{
    QComboBox popUp, emptyPopUp;
    popUp.addItems({QStringLiteral("A"), QStringLiteral("B")});
    QButtonGroup matrix;
    QRadioButton r0, r1;
    matrix.addButton(&r0, 0);
    matrix.addButton(&r1, 1);
    r0.setChecked(true);
    ImageView image;
    QLineEdit edit;
    edit.setText(QStringLiteral("nib text"));

    StderrCapture capture;
    // Checked first, not raised: no log line.
    EXPECT_FALSE(NSUserDefaultsAutoSave::restoreAutoSaveObject(&popUp, 2));
    EXPECT_FALSE(NSUserDefaultsAutoSave::restoreAutoSaveObject(&emptyPopUp, 0));
    EXPECT_EQ(0, popUp.currentIndex());
    // A view without a picture is saved as empty data and not left out. Restoring empty data
    // changes nothing, so the two fit together.
    EXPECT_EQ(QByteArray(""), NSUserDefaultsAutoSave::saveAutoSaveObject(&image).toByteArray());
    EXPECT_FALSE(NSUserDefaultsAutoSave::restoreAutoSaveObject(&image, QByteArray()));
    EXPECT_FALSE(image.hasImage());
    // A matrix row is stored as a floating-point number and truncated back.
    EXPECT_EQ(QMetaType::Double, NSUserDefaultsAutoSave::saveAutoSaveObject(&matrix).metaType().id());
    // 1.7 becomes row 1; rounding would have asked for row 2, which does not exist.
    EXPECT_TRUE(NSUserDefaultsAutoSave::restoreAutoSaveObject(&matrix, 1.7));
    EXPECT_EQ(1, matrix.checkedId());
    // Nothing registered or stored under a name: nothing happens.
    NSUserDefaultsAutoSave::restoreAutoSaveObjectsForName(QStringLiteral("NeverSaved"));
    NSUserDefaultsAutoSave::restoreAutoSaveObjectsForName(QString());
    NSUserDefaultsAutoSave::saveAutoSaveObjectsForName(QString());
    // Covers every call since the capture began, and puts stderr back so that the next capture
    // starts from the real one.
    EXPECT_TRUE(capture.text().isEmpty());

    // One bad value among good ones: one line, the others restore.
    const QString name = QStringLiteral("BadValueWindow");
    QLineEdit good;
    QSlider slider;
    slider.setRange(0, 10);
    NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(&edit, name, QStringLiteral("_edit"));
    NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(&good, name, QStringLiteral("_good"));
    NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(&matrix, name, QStringLiteral("_matrix"));
    NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(&slider, name, QStringLiteral("_slider"));
    // Only "_edit" is wrong in itself, a list where text is needed. "_matrix" is registered but
    // has no stored value, and "_unknown" is stored but has no control. Neither of these adds a
    // line to the log, which must hold exactly one.
    NSUserDefaultsExtensions::setObject(QVariantMap{{QStringLiteral("_edit"), QVariantList{1, 2}},
                                                    {QStringLiteral("_good"), QStringLiteral("restored")},
                                                    {QStringLiteral("_slider"), 7.0},
                                                    {QStringLiteral("_unknown"), 1}},
                                        name);
    StderrCapture second;
    NSUserDefaultsAutoSave::restoreAutoSaveObjectsForName(name);
    EXPECT_EQ(QStringLiteral("Exception throwing restoring auto-save preferences. Resetting to defaults.\n"),
              second.text());
    EXPECT_EQ(QStringLiteral("nib text"), edit.text());
    // "_good" was registered after "_edit", so a restore that stopped at the bad value would be
    // noticed here and at the slider.
    EXPECT_EQ(QStringLiteral("restored"), good.text());
    EXPECT_EQ(7, slider.value());

    StderrCapture third;
    // Called for one control, the restore does not let the error out: it logs one line and returns
    // false. Row 1 is still checked from the 1.7 above.
    EXPECT_FALSE(NSUserDefaultsAutoSave::restoreAutoSaveObject(&matrix, 5.0)); // a row outside the matrix
    EXPECT_EQ(1, matrix.checkedId());
    EXPECT_EQ(1, third.text().count(QLatin1Char('\n')));
}

TEST(AutoSave, WindowsSaveUnderTheirAutosaveNameAndControlsMayGo)
{
    QWidget window;
    SetFrameAutosaveName(&window, QStringLiteral("PreferencesWindowController"));
    // Held by a pointer so that the control can be destroyed between registering and saving; kept
    // shows that the other entries are still written.
    auto edit = std::make_unique<QLineEdit>();
    QLineEdit kept;
    NSUserDefaultsAutoSave::addAutoSaveObjectForWindowWithKey(edit.get(), &window, QStringLiteral("_gone"));
    NSUserDefaultsAutoSave::addAutoSaveObjectForWindowWithKey(&kept, &window, QStringLiteral("_kept"));
    kept.setText(QStringLiteral("value"));
    edit.reset(); // a destroyed control is passed over, not touched
    NSUserDefaultsAutoSave::saveAutoSaveObjectsForWindow(&window);
    const QVariantMap stored =
        NSUserDefaultsExtensions::dictionaryForKey(QStringLiteral("PreferencesWindowController"));
    // The destroyed control leaves no entry at all, not even an empty one.
    EXPECT_EQ((QVariantMap{{QStringLiteral("_kept"), QStringLiteral("value")}}), stored);
    // Emptied first, so the text checked below can only have come from the stored value.
    kept.clear();
    NSUserDefaultsAutoSave::restoreAutoSaveObjectsForWindow(&window);
    EXPECT_EQ(QStringLiteral("value"), kept.text());
}

TEST(Geometry, ScreenExtentsOverFakeScreens)
{
    struct Case {
        QList<QRectF> frames;
        double leftAll, leftMain, rightAll, bottomAll, bottomMain, width, height;
    };
    // Width and height are sums over the screens and not a bounding box: 1440 and 1280 make 2720,
    // and 900 and 1024 make 1924. The extremes over all screens start from 0, so the lone screen
    // at (100, 50) gives 0 for left and bottom, while the functions for the main screen give 100
    // and 50.
    const Case cases[] = {
        {{}, 0, 0, 0, 0, 0, 0, 0},
        {{QRectF(0, 0, 1024, 768)}, 0, 0, 1024, 0, 0, 1024, 768},
        {{QRectF(0, 0, 1024, 768), QRectF(1024, 0, 1024, 768)}, 0, 0, 2048, 0, 0, 2048, 1536},
        {{QRectF(0, 0, 1440, 900), QRectF(-1280, -124, 1280, 1024)}, -1280, 0, 1440, -124, 0, 2720, 1924},
        {{QRectF(100, 50, 800, 600)}, 0, 100, 900, 0, 50, 800, 600},
    };
    for (const Case& c : cases) {
        // An empty list is a valid fake and means no screens at all, which must give zeros
        // throughout.
        NSScreenExtensions::setScreenFramesForTesting(c.frames);
        EXPECT_EQ(c.leftAll, NSScreenExtensions::getLeftmostPointOfAllScreens());
        EXPECT_EQ(c.leftMain, NSScreenExtensions::getLeftmostPointOfMainScreen());
        EXPECT_EQ(c.rightAll, NSScreenExtensions::getRightmostPointOfAllScreens());
        EXPECT_EQ(c.bottomAll, NSScreenExtensions::getBottommostPointOfAllScreens());
        EXPECT_EQ(c.bottomMain, NSScreenExtensions::getBottommostPointOfMainScreen());
        EXPECT_EQ(c.width, NSScreenExtensions::getWidthOfAllScreens());
        EXPECT_EQ(c.height, NSScreenExtensions::getHeightOfAllScreens());
        EXPECT_EQ(QRectF(c.leftAll, c.bottomAll, c.width, c.height), NSScreenExtensions::getAllScreensRect());
    }
    // nullopt ends the faking. The override is shared, so leaving it in place would affect later
    // tests.
    NSScreenExtensions::setScreenFramesForTesting(std::nullopt);
    EXPECT_FALSE(NSScreenExtensions::screenFrames().isEmpty()); // the offscreen platform's screen
}

TEST(Geometry, FramesConvertBetweenTheSystemsTermsAndQts)
{
    // A window whose frame starts 100 points above the bottom of an 800-point screen.
    const QRectF frame(40, 100, 300, 222);
    // The system's frame counts y upwards from the bottom and includes a title bar of 22; Qt's
    // geometry counts down from the top and leaves the bar out. The top edge is at 100 + 222 =
    // 322, so the content starts at 800 - 322 + 22 = 500 and is 222 - 22 = 200 high.
    const QRectF geometry = QtWindowGeometryFromFrame(frame, 800);
    EXPECT_EQ(QRectF(40, 800 - 322 + 22, 300, 200), geometry);
    EXPECT_EQ(frame, WindowFrameFromQtGeometry(geometry, 800));
    // The new y is 100 - 20 - 10 = 70, the distance of the far edge from the other side. Doing it
    // twice gives the first rectangle again, so the one function serves both directions.
    EXPECT_EQ(QRectF(10, 70, 20, 10), FlipRectInContainer(QRectF(10, 20, 20, 10), 100));
    EXPECT_EQ(QRectF(10, 20, 20, 10), FlipRectInContainer(FlipRectInContainer(QRectF(10, 20, 20, 10), 100), 100));

    NSScreenExtensions::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 1024, 768)});
    QWidget other, window;
    other.setGeometry(QtWindowGeometryFromFrame(QRectF(500, 300, 400, 322), 768).toRect());
    window.setGeometry(QtWindowGeometryFromFrame(QRectF(0, 0, 200, 122), 768).toRect());
    // Half the other's size minus half its own, the other's origin not added.
    const QRectF centred = NSWindowGeometryExtensions::centerWindowOnWindow(&window, &other);
    EXPECT_EQ(QRectF(100, 100, 200, 122), centred);
    EXPECT_EQ(centred, WindowFrameFromQtGeometry(window.geometry(), 768));
    // Nothing is checked after this call; it only has to run without a failure.
    NSWindowGeometryExtensions::fadeIntoView(&window, 0.5f);
    NSScreenExtensions::setScreenFramesForTesting(std::nullopt);
}

TEST(Geometry, ViewCentring)
{
    EXPECT_EQ(QRectF(5, 10, 10, 20),
              NSViewGeometryExtensions::centerRectOnPoint(QRectF(0, 0, 10, 20), QPointF(10, 20)));
    QWidget superview;
    superview.resize(300, 200);
    auto* view = new QWidget(&superview);
    view->setGeometry(7, 9, 100, 50);
    // The spare room is halved: (300 - 100) / 2 = 100 and (200 - 50) / 2 = 75. With false the
    // result is only returned and the view stays where it is, as the next check shows.
    EXPECT_EQ(QRectF(100, 75, 100, 50), NSViewGeometryExtensions::centerViewInSuperView(view, false));
    EXPECT_EQ(QRect(7, 9, 100, 50), view->geometry());
    NSViewGeometryExtensions::centerViewInSuperView(view, true);
    EXPECT_EQ(QRect(100, 75, 100, 50), view->geometry());

    NSViewGeometryExtensions::centerOriginInBounds(view);
    // An origin of minus half the size puts the point (0, 0) in the middle of the 100 by 50 view.
    EXPECT_EQ(QPointF(-50, -25), NSViewGeometryExtensions::boundsOrigin(view));
    // Reset between the calls, since the next one is expected to give the same numbers and would
    // pass on the old value even if it did nothing.
    NSViewGeometryExtensions::setBoundsOrigin(view, QPointF());
    NSViewGeometryExtensions::centerOriginInFrame(view);
    EXPECT_EQ(QPointF(-50, -25), NSViewGeometryExtensions::boundsOrigin(view));
    NSViewGeometryExtensions::setBoundsOrigin(view, QPointF());
    NSViewGeometryExtensions::centerOriginInRect(view, QRectF(0, 0, 10, 10));
    // Half of the given 10 by 10 rectangle counts here, not half of the view.
    EXPECT_EQ(QPointF(-5, -5), NSViewGeometryExtensions::boundsOrigin(view));
}

TEST(Categories, ListsPopUpsAndTextFields)
{
    // The number in the middle checks that only strings are compared: it keeps its place in the
    // count, so "Rock" is at 2, but looking for "7" does not find it. Case matters as well.
    const QVariantList genres{QStringLiteral("Jazz"), 7, QStringLiteral("Rock")};
    EXPECT_EQ(2, NSArrayExtensions::getIndexOfStringObject(genres, QStringLiteral("Rock")));
    EXPECT_EQ(-1, NSArrayExtensions::getIndexOfStringObject(genres, QStringLiteral("rock")));
    EXPECT_EQ(-1, NSArrayExtensions::getIndexOfStringObject(genres, QStringLiteral("7")));
    EXPECT_EQ(1, NSArrayExtensions::getIndexOfStringObject(QStringList{QStringLiteral("a"), QStringLiteral("Rock")},
                                                           QStringLiteral("Rock")));

    QComboBox popUp;
    EXPECT_EQ(-1, NSPopUpButtonExtensions::tagOfSelectedItem(&popUp));
    popUp.addItem(QStringLiteral("ten"), 10);
    popUp.addItem(QStringLiteral("twenty"), 20);
    popUp.addItem(QStringLiteral("thirty"));
    // "thirty" was added without a tag, so this sets one by index after the fact.
    NSPopUpButtonExtensions::setTagOfItem(&popUp, 2, 30);
    EXPECT_TRUE(NSPopUpButtonExtensions::selectItemWithTag(&popUp, 20));
    EXPECT_EQ(20, NSPopUpButtonExtensions::tagOfSelectedItem(&popUp));
    EXPECT_FALSE(NSPopUpButtonExtensions::selectItemWithTag(&popUp, 99));
    // A tag that is not there leaves the selection as it was.
    EXPECT_EQ(1, popUp.currentIndex());
    // The result is the index the item had, and a negative number once no item carries the tag.
    EXPECT_EQ(2, NSPopUpButtonExtensions::removeItemWithTag(&popUp, 30));
    EXPECT_LT(NSPopUpButtonExtensions::removeItemWithTag(&popUp, 30), 0);
    EXPECT_EQ(2, popUp.count());

    QLineEdit field;
    field.setText(QStringLiteral("Hello World"));
    field.setSelection(6, 5);
    // The range is a start and a length, so (6, 5) is "World". The replacing call returns the
    // length of the text it replaced, which is 5 here and 0 for the plain insertion at the cursor
    // below.
    EXPECT_EQ(std::make_pair(6, 5), NSTextFieldExtensions::getSelectedRange(&field));
    EXPECT_EQ(5, NSTextFieldExtensions::replaceSelectionWithString(&field, QStringLiteral("There")));
    EXPECT_EQ(QStringLiteral("Hello There"), field.text());
    field.setCursorPosition(5);
    EXPECT_EQ(std::make_pair(5, 0), NSTextFieldExtensions::getSelectedRange(&field));
    EXPECT_EQ(0, NSTextFieldExtensions::replaceSelectionWithString(&field, QStringLiteral(",")));
    EXPECT_EQ(QStringLiteral("Hello, There"), field.text());
    field.setReadOnly(true);
    field.selectAll();
    // In a read-only field the range is given as empty although selectAll has just selected the
    // text, and a replacement changes nothing.
    EXPECT_EQ(std::make_pair(0, 0), NSTextFieldExtensions::getSelectedRange(&field));
    EXPECT_EQ(0, NSTextFieldExtensions::replaceSelectionWithString(&field, QStringLiteral("x")));
    EXPECT_EQ(QStringLiteral("Hello, There"), field.text());
}

TEST(Categories, RandomNumbersComeFromOneSeededGenerator)
{
    struct Case {
        uint16_t from, to;
    };
    // The cases are an ordinary range, a single value, the top of the 16-bit range and the whole
    // of it. The last spans 65536 values, one more than 16 bits can hold, so a count kept in that
    // type would wrap to 0.
    for (const Case& c : {Case{1, 6}, Case{0, 0}, Case{65530, 65535}, Case{0, 65535}}) {
        for (int i = 0; i < 200; ++i) {
            const int value = NSNumberExtensions::randomNumberInRangeFrom(c.from, c.to);
            EXPECT_GE(value, c.from);
            EXPECT_LE(value, c.to);
        }
    }
    // With the ends the wrong way round the first one is returned.
    EXPECT_EQ(9, NSNumberExtensions::randomNumberInRangeFrom(9, 3));
    // Numbers asked for one after the other differ (no reseeding by the clock's second).
    std::set<uint32_t> seen;
    for (int i = 0; i < 20; ++i)
        seen.insert(NSNumberExtensions::randomNumber());
    // A generator reseeded from the clock's second would repeat one number nearly all the way
    // through. Asking for more than 15 different ones out of 20 leaves room for a chance repeat.
    EXPECT_GT(seen.size(), 15u);
    std::set<int> faces;
    for (int i = 0; i < 600; ++i)
        faces.insert(NSNumberExtensions::randomNumberInRangeFrom(1, 6));
    // Both ends of the range must turn up as well as the middle. Over 600 throws the chance of
    // missing a face is far below one in a billion, so this does not fail by bad luck.
    EXPECT_EQ(6u, faces.size());
}

} // namespace
