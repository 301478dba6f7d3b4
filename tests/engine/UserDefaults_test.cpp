#include "engine/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSize>
#include <QTimeZone>
#include <QtNumeric>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "support/Fixtures.h"

namespace
{

using korvane::test::TempDir;
namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME and HOME at a temporary folder for one test.
class UserDefaultsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        save("HOME", &oldHome_);
        save("XDG_CONFIG_HOME", &oldConfig_);
        setenv("HOME", (dir_.path() / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        UserDefaults::setStandardApplicationName(QStringLiteral("Korvane"));
        UserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override
    {
        restore("HOME", &oldHome_);
        restore("XDG_CONFIG_HOME", &oldConfig_);
        UserDefaults::setStandardApplicationName(QStringLiteral("Korvane"));
        UserDefaults::resetStandardUserDefaults();
    }
    static void save(const char* name, std::string* out)
    {
        const char* v = getenv(name);
        *out = v ? v : "\x01";
    }
    static void restore(const char* name, const std::string* value)
    {
        if (*value == "\x01")
            unsetenv(name);
        else
            setenv(name, value->c_str(), 1);
    }
    QString file(const char* name) const { return QString::fromStdString((dir_.path() / name).string()); }

    TempDir dir_;
    std::string oldHome_, oldConfig_;
};

TEST_F(UserDefaultsTest, FilePathFollowsTheEnvironment)
{
    const std::string base = dir_.path().string();
    EXPECT_EQ(UserDefaults::defaultsFilePath("Korvane").toStdString(), base + "/config/Korvane/Korvane.plist");
    EXPECT_EQ(UserDefaults::defaultsFilePath("Larkspin").toStdString(), base + "/config/Korvane/Larkspin.plist");

    // A relative or empty XDG_CONFIG_HOME is not used.
    for (const char* config : {"relative/dir", ""}) {
        setenv("XDG_CONFIG_HOME", config, 1);
        EXPECT_EQ(UserDefaults::defaultsFilePath("Korvane").toStdString(), base + "/home/.config/Korvane/Korvane.plist")
            << "XDG_CONFIG_HOME=" << config;
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDefaults::defaultsFilePath("Korvane").toStdString(), base + "/home/.config/Korvane/Korvane.plist");
    // A name cannot leave the folder.
    EXPECT_EQ(UserDefaults::defaultsFilePath("../x").toStdString(), base + "/home/.config/Korvane/.._x.plist");
}

TEST_F(UserDefaultsTest, ValuesKeepTheirTypesThroughTheFile)
{
    const QDateTime when = QDateTime(QDate(2024, 2, 29), QTime(12, 30, 15), QTimeZone::utc());
    QVariantMap nested{{"n", 7}, {"s", "x"}};
    struct Case {
        const char* key;
        QVariant value;
        QMetaType::Type type;
    } cases[] = {
        {"int", QVariant(42), QMetaType::LongLong},
        {"negative", QVariant(qlonglong(-5)), QMetaType::LongLong},
        {"big", QVariant(qlonglong(1) << 40), QMetaType::LongLong},
        {"real", QVariant(2.0), QMetaType::Double},
        {"fraction", QVariant(0.25), QMetaType::Double},
        {"yes", QVariant(true), QMetaType::Bool},
        {"no", QVariant(false), QMetaType::Bool},
        {"text", QVariant(QStringLiteral("Ünïcode – ok")), QMetaType::QString},
        {"empty text", QVariant(QString("")), QMetaType::QString},
        {"data", QVariant(QByteArray("\x00\x01\xFF", 3)), QMetaType::QByteArray},
        {"date", QVariant(when), QMetaType::QDateTime},
        {"list", QVariant(QVariantList{1, "two", 3.5}), QMetaType::QVariantList},
        {"dict", QVariant(nested), QMetaType::QVariantMap},
    };
    const QString path = file("store.plist");
    {
        auto store = UserDefaults::userDefaultsWithFile(path);
        for (const Case& c : cases)
            ASSERT_EQ(store->setObject(c.value, c.key), 0) << c.key;
    }
    auto reread = UserDefaults::userDefaultsWithFile(path);
    EXPECT_EQ(reread->loadStatus(), 0);
    for (const Case& c : cases) {
        QVariant v = reread->objectForKey(c.key);
        EXPECT_EQ(v.metaType().id(), int(c.type)) << c.key;
        if (c.type == QMetaType::QVariantList || c.type == QMetaType::QVariantMap)
            EXPECT_EQ(v.toString(), c.value.toString()) << c.key;
        else if (c.type == QMetaType::QDateTime)
            EXPECT_EQ(v.toDateTime(), when);
        else
            EXPECT_EQ(v, c.value) << c.key;
    }
    EXPECT_EQ(reread->arrayForKey("list").size(), 3);
    EXPECT_EQ(reread->arrayForKey("list").at(1).toString(), "two");
    EXPECT_EQ(reread->dictionaryForKey("dict").value("n").toLongLong(), 7);
}

TEST_F(UserDefaultsTest, TypedReadsConvertLikeThePlatform)
{
    auto store = UserDefaults::userDefaultsWithFile(file("typed.plist"));
    store->setObject(QVariant(QStringLiteral("12")), "numeric text");
    store->setObject(QVariant(QStringLiteral("YES")), "yes text");
    store->setObject(QVariant(QStringLiteral("abc")), "word");
    store->setDouble(3.75, "real");
    store->setBool(true, "flag");
    store->setInteger(0, "zero");

    struct Case {
        const char* key;
        qint64 integer;
        bool boolean;
        bool isString;
    } cases[] = {
        {"numeric text", 12, true, true}, {"yes text", 0, true, true}, {"word", 0, false, true},
        {"real", 3, true, false},         {"flag", 1, true, false},    {"zero", 0, false, false},
        {"absent", 0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store->integerForKey(c.key), c.integer) << c.key;
        EXPECT_EQ(store->boolForKey(c.key), c.boolean) << c.key;
        EXPECT_EQ(!store->stringForKey(c.key).isNull(), c.isString) << c.key;
    }
    EXPECT_DOUBLE_EQ(store->doubleForKey("real"), 3.75);
    EXPECT_TRUE(store->hasKey("zero"));
    EXPECT_FALSE(store->hasKey("absent"));
    EXPECT_TRUE(store->dataForKey("word").isNull());
}

TEST_F(UserDefaultsTest, RemovingAndRefusingValues)
{
    const QString path = file("remove.plist");
    auto store = UserDefaults::userDefaultsWithFile(path);
    store->setInteger(5, "a");
    store->setInteger(6, "b");
    EXPECT_EQ(store->removeObjectForKey("a"), 0);
    EXPECT_EQ(store->setObject(QVariant(), "b"), 0); // an invalid value removes too
    // Values no property list holds are refused and leave the store as it was.
    store->setInteger(7, "c");
    EXPECT_EQ(store->setObject(QVariant(QSize(1, 2)), "c"), kTypeErr);
    EXPECT_EQ(store->setObject(QVariant(qQNaN()), "c"), kTypeErr);
    EXPECT_EQ(store->integerForKey("c"), 7);

    auto reread = UserDefaults::userDefaultsWithFile(path);
    EXPECT_FALSE(reread->hasKey("a"));
    EXPECT_FALSE(reread->hasKey("b"));
    EXPECT_EQ(reread->integerForKey("c"), 7);
}

TEST_F(UserDefaultsTest, StandardStoreAndClassLevelAccessors)
{
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey("EventsLogOptions"), 0);
    NSUserDefaultsExtensions::setInteger(6, "EventsLogOptions");
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey("EventsLogOptions"), 6);

    const fs::path written = dir_.path() / "config" / "Korvane" / "Korvane.plist";
    ASSERT_TRUE(fs::exists(written));
    struct stat st;
    ASSERT_EQ(stat(written.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A fresh process (here: a fresh store) reads the value back from the file.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey("EventsLogOptions"), 6);

    // The companion application keeps its own file.
    UserDefaults::setStandardApplicationName("Larkspin");
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey("EventsLogOptions"), 0);
    NSUserDefaultsExtensions::setInteger(1, "x");
    EXPECT_TRUE(fs::exists(dir_.path() / "config" / "Korvane" / "Larkspin.plist"));
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsReportedAndSetAside)
{
    const fs::path path = dir_.path() / "bad.plist";
    {
        std::ofstream out(path);
        out << "this is not a property list";
    }
    auto store = UserDefaults::userDefaultsWithFile(QString::fromStdString(path.string()));
    EXPECT_EQ(store->loadStatus(), kMalformedErr);
    EXPECT_EQ(store->integerForKey("anything"), 0);
    // The first write keeps the unreadable file beside the new one instead of losing it.
    EXPECT_EQ(store->setInteger(3, "k"), 0);
    EXPECT_TRUE(fs::exists(path.string() + ".unreadable"));
    EXPECT_EQ(UserDefaults::userDefaultsWithFile(QString::fromStdString(path.string()))->integerForKey("k"), 3);

    // A property list whose root is not a dictionary is no defaults file either.
    const fs::path array = dir_.path() / "array.plist";
    {
        std::ofstream out(array);
        out << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>";
    }
    EXPECT_EQ(UserDefaults::userDefaultsWithFile(QString::fromStdString(array.string()))->loadStatus(), kMalformedErr);
    // A folder in the file's place.
    fs::create_directory(dir_.path() / "folder.plist");
    EXPECT_EQ(UserDefaults::userDefaultsWithFile(file("folder.plist"))->loadStatus(), kMalformedErr);
}

TEST_F(UserDefaultsTest, AFailedWriteIsReportedAndRetriedBySynchronize)
{
    // The store's folder is a file, so nothing can be written below it.
    const fs::path blocker = dir_.path() / "blocker";
    {
        std::ofstream out(blocker);
        out << "x";
    }
    auto store = UserDefaults::userDefaultsWithFile(QString::fromStdString((blocker / "s.plist").string()));
    EXPECT_NE(store->setInteger(1, "k"), 0);
    EXPECT_NE(store->writeStatus(), 0);
    EXPECT_EQ(store->integerForKey("k"), 1); // the value is kept in memory
    fs::remove(blocker);
    EXPECT_EQ(store->synchronize(), 0);
    EXPECT_EQ(
        UserDefaults::userDefaultsWithFile(QString::fromStdString((blocker / "s.plist").string()))->integerForKey("k"),
        1);
    // No temporary files are left behind.
    int entries = 0;
    for (auto& e : fs::directory_iterator(blocker)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

} // namespace
