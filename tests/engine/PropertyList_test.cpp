#include "engine/PropertyList.h"

#include "support/Environment.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/QtPaths.h"

#include <QDateTime>
#include <QPoint>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace korvane::test;
namespace fs = std::filesystem;

namespace
{

QVariantMap SampleDictionary()
{
    QVariantMap nested;
    nested.insert("z", 1);
    nested.insert("a", QStringLiteral("x"));
    QVariantMap d;
    d.insert("bool", true);
    d.insert("int", 42);
    d.insert("negative", -1);
    d.insert("unsigned", QVariant(static_cast<uint>(4294967295u)));
    d.insert("real", 2.5);
    d.insert("text", QStringLiteral("Grüße & <tags> \"quoted\""));
    d.insert("empty", QString(QLatin1String("")));
    d.insert("data", QByteArray("\x00\x01\xFF", 3));
    d.insert("date", QDateTime(QDate(2020, 5, 17), QTime(12, 30, 15), QTimeZone::utc()));
    d.insert("array", QVariantList{1, QStringLiteral("two"), false});
    d.insert("strings", QStringList{"a", "b"});
    d.insert("dict", nested);
    return d;
}

} // namespace

TEST(PropertyList, ValuesSurviveWritingAndReading)
{
    TempDir dir;
    fs::path file = dir / "values.plist";
    const QVariantMap d = SampleDictionary();
    ASSERT_EQ(PropertyListWriteFile(Q(file), d), noErr);

    QVariantMap back;
    ASSERT_EQ(PropertyListReadDictionaryFile(Q(file), kPropertyListImportMaxFileSize, &back), noErr);
    struct Case {
        const char* key;
        QVariant expected;
    } cases[] = {
        {"bool", true},
        {"int", QVariant(qlonglong(42))},
        {"negative", QVariant(qlonglong(-1))},
        {"unsigned", QVariant(qlonglong(4294967295LL))},
        {"real", 2.5},
        {"text", QStringLiteral("Grüße & <tags> \"quoted\"")},
        {"empty", QString(QLatin1String(""))},
        {"data", QByteArray("\x00\x01\xFF", 3)},
        {"date", QDateTime(QDate(2020, 5, 17), QTime(12, 30, 15), QTimeZone::utc())},
        {"array", QVariantList{qlonglong(1), QStringLiteral("two"), false}},
        {"strings", QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QVariant got = back.value(c.key);
        EXPECT_EQ(got.metaType(), c.expected.metaType());
        EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(back.value("dict").toMap().value("a").toString(), QStringLiteral("x"));
    EXPECT_EQ(PropertyListNormalized(d), QVariant(back));
}

TEST(PropertyList, AnIndependentReaderReadsWhatIsWritten)
{
    if (!HavePython())
        GTEST_SKIP() << "/usr/bin/python3 not installed";
    TempDir dir;
    fs::path file = dir / "values.plist";
    ASSERT_EQ(PropertyListWriteFile(Q(file), SampleDictionary()), noErr);
    EXPECT_EQ(Plistlib(file, "d['negative'], d['unsigned'], d['real'], d['bool'], d['data'].hex(), d['dict']['z']"),
              "-1 4294967295 2.5 True 0001ff 1");
    EXPECT_EQ(Plistlib(file, "d['text'].encode().hex()"),
              QStringLiteral("Grüße & <tags> \"quoted\"").toUtf8().toHex().toStdString());
    EXPECT_EQ(Plistlib(file, "d['date'].isoformat()"), "2020-05-17T12:30:15");
}

TEST(PropertyList, KeysFollowTheGivenOrderAtEveryLevel)
{
    TempDir dir;
    QVariantMap inner;
    inner.insert("b", 1);
    inner.insert("z", 2);
    inner.insert("a", 3);
    QVariantMap d;
    d.insert("alpha", 1);
    d.insert("zulu", 2);
    d.insert("mike", inner);
    d.insert("bravo", 4);
    const QStringList order{"zulu", "mike", "missing", "z"};
    fs::path file = dir / "order.plist";
    ASSERT_EQ(PropertyListWriteFile(Q(file), d, order), noErr);

    QVariant value;
    QStringList rootKeys;
    ASSERT_EQ(PropertyListReadFile(Q(file), kPropertyListImportMaxFileSize, &value, &rootKeys), noErr);
    EXPECT_EQ(rootKeys, (QStringList{"zulu", "mike", "alpha", "bravo"}));
    if (HavePython()) {
        EXPECT_EQ(Plistlib(file, "list(d), list(d['mike'])"), "['zulu', 'mike', 'alpha', 'bravo'] ['z', 'a', 'b']");
    }
}

TEST(PropertyList, ValuesNoPropertyListCanHoldAreRefusedWithoutTouchingTheFile)
{
    TempDir dir;
    fs::path file = dir / "keep.plist";
    ASSERT_EQ(PropertyListWriteFile(Q(file), QVariantMap{{"kept", 1}}), noErr);
    const std::string before = ReadFile(file);

    const QVariant bad[] = {
        QVariant(),
        QVariant(std::nan("")),
        QVariant(QVariantMap{{"x", QVariant()}}),
        QVariant(QVariantList{1, QVariant(INFINITY)}),
        QVariant(QPoint(1, 2)),
    };
    for (const QVariant& value : bad) {
        EXPECT_EQ(PropertyListWriteFile(Q(file), value), kTypeErr);
        EXPECT_FALSE(PropertyListNormalized(value).isValid());
    }
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PropertyList, WritingReplacesAtomicallyAndKeepsTheMode)
{
    TempDir dir;
    fs::path file = dir / "settings.plist";
    ASSERT_EQ(PropertyListWriteFile(Q(file), QVariantMap{{"v", 1}}), noErr);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    ASSERT_EQ(PropertyListWriteFile(Q(file), QVariantMap{{"v", 2}}), noErr);
    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "the file is replaced, not rewritten in place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    QVariantMap back;
    ASSERT_EQ(PropertyListReadDictionaryFile(Q(file), 1 << 20, &back), noErr);
    EXPECT_EQ(back.value("v").toInt(), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary left";

    fs::path priv = dir / "private.plist";
    ASSERT_EQ(PropertyListWriteFile(Q(priv), QVariantMap{{"v", 1}}, {}, kPropertyListWritePrivate), noErr);
    ASSERT_EQ(stat(priv.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
}

TEST(PropertyList, FoldersAreMadeOnlyWhenAsked)
{
    TempDir dir;
    fs::path file = dir / "a" / "b" / "c.plist";
    EXPECT_EQ(PropertyListWriteFile(Q(file), QVariantMap{{"v", 1}}), dirNFErr);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(PropertyListWriteFile(Q(file), QVariantMap{{"v", 1}}, {}, kPropertyListWriteCreateFolders), noErr);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(PropertyListWriteFile(QString(), QVariantMap{{"v", 1}}), kPathErr);
}

TEST(PropertyList, ALongFileNameIsWrittenThroughAShortTemporaryName)
{
    TempDir dir;
    std::string name(249, 'n');
    name += ".plist";
    fs::path file = dir / name;
    ASSERT_EQ(PropertyListWriteFile(Q(file), QVariantMap{{"v", 1}}), noErr);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PropertyList, UnusableFilesGiveClearStatuses)
{
    TempDir dir;
    QVariantMap out;
    out.insert("untouched", 1);

    WriteFile(dir / "garbage.plist", "this is no property list <dict>");
    WriteFile(dir / "empty.plist", "");
    WriteFile(dir / "array.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                   "<array><integer>1</integer></array></plist>\n");
    WriteFile(dir / "big.plist", std::string(2000, ' '));
    fs::create_directory(dir / "folder.plist");

    struct Case {
        const char* name;
        int64_t cap;
        OSStatus expected;
    } cases[] = {
        {"missing.plist", 1 << 20, fnfErr},      {"garbage.plist", 1 << 20, kMalformedErr},
        {"empty.plist", 1 << 20, kMalformedErr}, {"array.plist", 1 << 20, kMalformedErr},
        {"big.plist", 1000, kSizeErr},           {"folder.plist", 1 << 20, kMalformedErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyListReadDictionaryFile(Q(dir / c.name), c.cap, &out), c.expected);
        EXPECT_EQ(out.value("untouched").toInt(), 1) << "nothing is stored on failure";
    }
    QVariant array;
    EXPECT_EQ(PropertyListReadFile(Q(dir / "array.plist"), 1 << 20, &array), noErr);
    EXPECT_EQ(array.toList().size(), 1);
}

TEST(PropertyList, XMLTextParsesBack)
{
    QByteArray xml;
    ASSERT_EQ(PropertyListCopyXML(SampleDictionary(), {}, &xml), noErr);
    EXPECT_TRUE(xml.startsWith("<?xml"));
    QVariant back;
    ASSERT_EQ(PropertyListFromBytes(xml, &back), noErr);
    EXPECT_EQ(back, PropertyListNormalized(SampleDictionary()));
    EXPECT_EQ(PropertyListFromBytes(QByteArray("<plist><dict><key>a</key>"), &back), kMalformedErr);
    EXPECT_EQ(PropertyListFromBytes(QByteArray(), &back), kMalformedErr);
}
