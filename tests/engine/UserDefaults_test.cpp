/*
 * Checks that settings keep their values and types through a property list file, and that a file
 * the store cannot use is not lost. Some tests open a store on a file of their own, others use the
 * standard store, whose path follows from HOME, XDG_CONFIG_HOME and the application name.
 * Environment, name and standard store are shared by the whole process, so the fixture redirects
 * them before a test and puts them back after it. To prove that something reached the disk, the
 * tests open a second store on the same file. The test of unusable files also mounts a
 * pass-through file system that makes reads fail or end early.
 */
#include "engine/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSize>
#include <QTimeZone>
#include <QtNumeric>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/PassThroughMount.h"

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
        // The old values have to be saved before setenv replaces them below.
        save("HOME", &oldHome_);
        save("XDG_CONFIG_HOME", &oldConfig_);
        setenv("HOME", (dir_.path() / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        UserDefaults::setStandardApplicationName(QStringLiteral("Korvane"));
        // The reset comes after the variables and the name are set, so that the standard store is
        // next opened in the temporary folder and not on the user's own settings.
        UserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override
    {
        restore("HOME", &oldHome_);
        restore("XDG_CONFIG_HOME", &oldConfig_);
        // One test switches to another application name. Setting it back and dropping the store
        // keeps that from reaching the next test.
        UserDefaults::setStandardApplicationName(QStringLiteral("Korvane"));
        UserDefaults::resetStandardUserDefaults();
    }
    // An unset variable is recorded as a one-character marker, since an empty string is a valid
    // value of its own. restore unsets the variable when it finds the marker. The value is copied
    // because the pointer from getenv may not survive a later setenv.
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
    // Gives a path directly in the test's folder, for stores that are opened by file and do not
    // depend on the environment.
    QString file(const char* name) const { return QString::fromStdString((dir_.path() / name).string()); }

    TempDir dir_;
    std::string oldHome_, oldConfig_;
};

TEST_F(UserDefaultsTest, FilePathFollowsTheEnvironment)
{
    const std::string base = dir_.path().string();
    // The folder stays "Korvane" for both names, and only the file name follows the application.
    EXPECT_EQ(UserDefaults::defaultsFilePath("Korvane").toStdString(), base + "/config/Korvane/Korvane.plist");
    EXPECT_EQ(UserDefaults::defaultsFilePath("Larkspin").toStdString(), base + "/config/Korvane/Larkspin.plist");

    // A relative or empty XDG_CONFIG_HOME is not used.
    for (const char* config : {"relative/dir", ""}) {
        // Both values fall back to .config below HOME, the same result as with the variable unset.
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
    // The time is in UTC and has whole seconds because a property list date holds nothing finer.
    const QDateTime when = QDateTime(QDate(2024, 2, 29), QTime(12, 30, 15), QTimeZone::utc());
    QVariantMap nested{{"n", 7}, {"s", "x"}};
    // The type column is what a fresh read returns, not what was stored: an int comes back as
    // LongLong, as property lists have a single integer type. A whole real such as 2.0 must stay a
    // Double, and a Bool must not turn into a number.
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
        // The first store ends with this block, so the second one can take its values only from
        // the file.
        auto store = UserDefaults::userDefaultsWithFile(path);
        for (const Case& c : cases)
            ASSERT_EQ(store->setObject(c.value, c.key), 0) << c.key;
    }
    auto reread = UserDefaults::userDefaultsWithFile(path);
    EXPECT_EQ(reread->loadStatus(), 0);
    for (const Case& c : cases) {
        QVariant v = reread->objectForKey(c.key);
        // The type is checked apart from the value because QVariant compares numbers of different
        // types by value. An integer 2 in place of 2.0 would pass the comparison below.
        EXPECT_EQ(v.metaType().id(), int(c.type)) << c.key;
        if (c.type == QMetaType::QVariantList || c.type == QMetaType::QVariantMap)
            EXPECT_EQ(v.toString(), c.value.toString()) << c.key;
        else if (c.type == QMetaType::QDateTime)
            EXPECT_EQ(v.toDateTime(), when);
        else
            EXPECT_EQ(v, c.value) << c.key;
    }
    // Looks inside the containers: the size of the list, one of its elements and one entry of the
    // dictionary.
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

    // Number and truth are read from a text by separate rules: "YES" is 0 as an integer but true
    // as a Bool, while "12" is 12 and true. A real is cut, not rounded, so 3.75 gives 3. An absent
    // key reads as 0 and false.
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
        // A null string tells that the value is not text. Numbers and flags are not converted to
        // strings.
        EXPECT_EQ(!store->stringForKey(c.key).isNull(), c.isString) << c.key;
    }
    EXPECT_DOUBLE_EQ(store->doubleForKey("real"), 3.75);
    // A stored 0 and an absent key read the same through integerForKey, so hasKey is the way to
    // tell them apart.
    EXPECT_TRUE(store->hasKey("zero"));
    EXPECT_FALSE(store->hasKey("absent"));
    // Text is not handed out as bytes: asking for data of the wrong type gives a null array.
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
    // NaN is a Double by type, so this refusal depends on the value and not on the type alone.
    EXPECT_EQ(store->setObject(QVariant(qQNaN()), "c"), kTypeErr);
    EXPECT_EQ(store->integerForKey("c"), 7);

    // Repeats the checks on the file: both ways of removing a key are written out, and the refused
    // values did not replace the 7.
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
    // No synchronize was called, so the setter itself has written the file and made its folders.
    ASSERT_TRUE(fs::exists(written));
    struct stat st;
    ASSERT_EQ(stat(written.parent_path().c_str(), &st), 0);
    // The mask leaves only the permission bits. The folder has to be open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A fresh process (here: a fresh store) reads the value back from the file.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey("EventsLogOptions"), 6);

    // The companion application keeps its own file.
    UserDefaults::setStandardApplicationName("Larkspin");
    // The value 6 belongs to the other application's file, so the key is absent here and reads as
    // 0.
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey("EventsLogOptions"), 0);
    NSUserDefaultsExtensions::setInteger(1, "x");
    EXPECT_TRUE(fs::exists(dir_.path() / "config" / "Korvane" / "Larkspin.plist"));
}

// A file the store does not use is never lost. One that holds no settings (no property list, a
// list whose root is no dictionary, a folder) is reported and moved whole beside the new file at
// the first write, under a name no earlier such file holds; one whose reads the disk fails, or
// ends early (as sshfs passes on a read its server failed), is reported and never written over:
// every change answers the read's failure, and the file keeps every byte, also once the store is
// gone (the program has quit).
TEST_F(UserDefaultsTest, AFileNotUsedIsReportedAndSetAsideWholeOrLeftAsItIs)
{
    // A valid property list, used where reads fail, so that only the failing read can make the
    // store reject it. The 400-character token makes the file much longer than 100 bytes, so reads
    // that stop there leave it incomplete.
    const std::string settings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>CustomGenres</key><array><string>Gamelan</string><string>Zouk</string></array>"
                                 "<key>ArtworkRetailerAddress</key><string>https://art.example/find?q=%s</string>"
                                 "<key>CatalogueToken</key><string>" +
                                 std::string(400, 't') + "</string></dict></plist>\n";
    enum Kind { kText, kFolder };
    struct Case {
        const char* what;
        Kind kind;
        std::string bytes;
        int readError;     // -1: a file of the local disk; else reads failing with it (0: ending early)
        int64_t from;      // where those reads begin to fail or end
        bool earlierAside; // a file set aside before is at <file>.unreadable
        OSStatus status;
        UserDefaults::FileFound found;
        const char* aside; // the name it is kept under; nullptr: left at its own
    };
    using Found = UserDefaults::FileFound;
    // Well-formed, but with an array at the root it has no keys to look up, so it counts as
    // unusable.
    const std::string array =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>";
    // Rows with -1 use the local disk and end with the file moved aside. The others go through the
    // mount and leave the file in place. An early end gives no error code of its own, so those
    // rows expect EIO, while a real failure such as ENODATA is passed on as it is. With
    // ".unreadable" already taken, the next name tried ends in "-2".
    const Case cases[] = {
        {"not a property list", kText, "this is not a property list", -1, 0, false, kMalformedErr, Found::kUnusable,
         "bad.plist.unreadable"},
        {"an array at the root", kText, array, -1, 0, false, kMalformedErr, Found::kUnusable, "bad.plist.unreadable"},
        {"a folder in its place", kFolder, "", -1, 0, false, kMalformedErr, Found::kUnusable, "bad.plist.unreadable"},
        {"not a property list, beside one set aside before", kText, "still not a property list", -1, 0, true,
         kMalformedErr, Found::kUnusable, "bad.plist.unreadable-2"},
        {"EIO from byte 0", kText, settings, EIO, 0, false, EIO, Found::kUnread, nullptr},
        {"EIO from byte 100", kText, settings, EIO, 100, false, EIO, Found::kUnread, nullptr},
        {"ENODATA from byte 0", kText, settings, ENODATA, 0, false, ENODATA, Found::kUnread, nullptr},
        {"ending at byte 0", kText, settings, 0, 0, false, EIO, Found::kUnread, nullptr},
        {"ending at byte 100", kText, settings, 0, 100, false, EIO, Found::kUnread, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh folder, so names set aside by one row cannot change the name
        // chosen in the next. It is declared before the mount and therefore destroyed after it.
        const TempDir here;
        const fs::path mountPoint = passthroughfs::MakeMountFolders(here.path());
        // This is the real file below the mount. For the rows with failing reads, the store sees
        // the same file through the mount point instead.
        const fs::path backing = here.path() / "root" / "bad.plist";
        if (c.kind == kFolder)
            fs::create_directory(backing);
        else
            korvane::test::WriteFile(backing, c.bytes);
        if (c.earlierAside)
            korvane::test::WriteFile(backing.string() + ".unreadable", "set aside before");
        std::unique_ptr<passthroughfs::PassThroughMount> mount;
        fs::path path = backing;
        if (c.readError >= 0) {
            mount = std::make_unique<passthroughfs::PassThroughMount>(
                here.path() / "root", mountPoint,
                passthroughfs::Options::FailingOrEndingReadsPast(c.readError, c.from));
            // The skip leaves the whole test, not just this row. The local rows come first in the
            // table, so they have run by then.
            if (!mount->mounted())
                GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
            path = mountPoint / "bad.plist";
        }
        const QString file = QString::fromStdString(path.string());
        {
            // The store ends with this block, before the mount is taken down, so anything it
            // writes while being destroyed shows up in the checks of the disk.
            auto store = UserDefaults::userDefaultsWithFile(file);
            EXPECT_EQ(store->loadStatus(), c.status);
            EXPECT_EQ(store->fileFound(), c.found);
            // Until something is set, the store behaves as an empty one, with no keys taken from
            // the part that could be read.
            EXPECT_EQ(store->integerForKey("anything"), 0);
            EXPECT_FALSE(store->hasKey("CatalogueToken"));
            const QString aside = c.aside ? QString::fromStdString((path.parent_path() / c.aside).string()) : QString();
            // The name is already known after loading, although the file moves only at the first
            // write. It is empty when the file is to stay where it is.
            EXPECT_EQ(store->setAsidePath(), aside);

            const OSStatus written = store->setInteger(3, "k");
            EXPECT_EQ(store->integerForKey("k"), 3); // the session keeps its change
            if (c.aside) {
                // The first write keeps the file whole beside the new one instead of losing it.
                EXPECT_EQ(written, 0);
                // The write must use the name announced before, not pick another.
                EXPECT_EQ(store->setAsidePath(), aside);
            } else {
                EXPECT_EQ(written, c.status);
                // Setting, synchronizing and removing all answer with the status of the failed
                // read, so a caller learns of it whichever one it uses.
                EXPECT_EQ(store->writeStatus(), c.status);
                EXPECT_EQ(store->synchronize(), c.status);
                EXPECT_EQ(store->removeObjectForKey("k"), c.status);
            }
        }
        // Unmounting first means that the checks below read the real file, without the injected
        // failures.
        mount.reset();
        // What is on the disk, read past the store and the pass-through.
        if (c.aside) {
            const fs::path kept = backing.parent_path() / c.aside;
            if (c.kind == kFolder)
                EXPECT_TRUE(fs::is_directory(kept));
            else
                EXPECT_EQ(korvane::test::ReadFile(kept), c.bytes);
            if (c.earlierAside) {
                EXPECT_EQ(korvane::test::ReadFile(backing.string() + ".unreadable"), "set aside before");
            }
            // The new file at the old path is an ordinary list that holds the value set above.
            auto reread = UserDefaults::userDefaultsWithFile(QString::fromStdString(backing.string()));
            EXPECT_EQ(reread->fileFound(), Found::kRead);
            EXPECT_EQ(reread->integerForKey("k"), 3);
        } else {
            EXPECT_EQ(korvane::test::ReadFile(backing), c.bytes);
            // Nothing was made beside it: no copy, no temporary.
            EXPECT_EQ(std::distance(fs::directory_iterator(backing.parent_path()), fs::directory_iterator()), 1);
            // The same bytes load normally from the disk, with the token at its full 400
            // characters, so the failure came from the reads and not from the content. The key "k"
            // lived only in the session.
            auto reread = UserDefaults::userDefaultsWithFile(QString::fromStdString(backing.string()));
            EXPECT_EQ(reread->fileFound(), Found::kRead);
            EXPECT_EQ(reread->stringForKey("CatalogueToken").size(), 400);
            EXPECT_FALSE(reread->hasKey("k"));
        }
    }
}

TEST_F(UserDefaultsTest, AFailedWriteIsReportedAndRetriedBySynchronize)
{
    // The store's folder is a file, so nothing can be written below it.
    const fs::path blocker = dir_.path() / "blocker";
    {
        // The block closes the stream, so the file is complete before the store tries its path.
        std::ofstream out(blocker);
        out << "x";
    }
    auto store = UserDefaults::userDefaultsWithFile(QString::fromStdString((blocker / "s.plist").string()));
    // Only a nonzero status is asked for, as the exact error is not part of what is checked.
    EXPECT_NE(store->setInteger(1, "k"), 0);
    EXPECT_NE(store->writeStatus(), 0);
    EXPECT_EQ(store->integerForKey("k"), 1); // the value is kept in memory
    // With the file gone, a folder of that name can be made, so the retry has a chance to succeed.
    fs::remove(blocker);
    // No value is set again: synchronize writes what the store kept in memory and creates the
    // missing folder itself.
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
    // The one entry is s.plist. A leftover from the failed or the successful write would raise the
    // count.
    EXPECT_EQ(entries, 1);
}

} // namespace
