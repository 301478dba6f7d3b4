/*
 * Exercises the property list reader and writer through real files in temporary folders and
 * through byte arrays held in memory. One sample dictionary is written, read back and compared
 * with its normalized form, and where Python is installed its plistlib reads the same file as a
 * second opinion. Further tests pin down key order, file replacement and modes, and the status
 * given for each kind of unusable input, mostly with a pre-filled output that must survive a
 * failure. The last part compares reading in pieces with reading whole, and bounds its work by the
 * step counts it reports. Each test makes its own folder where it needs one, so no test relies on
 * another.
 */
#include "engine/PropertyList.h"

#include "support/Environment.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/NestedPropertyLists.h"
#include "support/Peers.h"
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

// Gives one value of each kind the tests cover. The table of expected values in the round trip
// test and the Python expressions repeat these literals, so a change here has to be made there
// too.
QVariantMap SampleDictionary()
{
    QVariantMap nested;
    nested.insert("z", 1);
    nested.insert("a", QStringLiteral("x"));
    QVariantMap d;
    d.insert("bool", true);
    d.insert("int", 42);
    d.insert("negative", -1);
    // The largest 32-bit unsigned value does not fit a signed 32-bit integer: a writer that
    // narrowed it would produce -1, which the readers below would notice.
    d.insert("unsigned", QVariant(static_cast<uint>(4294967295u)));
    d.insert("real", 2.5);
    d.insert("text", QStringLiteral("Grüße & <tags> \"quoted\""));
    d.insert("empty", QString(QLatin1String("")));
    // The length is passed because the first byte is zero; taken as a C string the array would
    // come out empty.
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
    // The expected types are those of the reader, not those put in. Integers of either width and
    // sign come back as qlonglong, and a QStringList comes back as a QVariantList of strings,
    // since the file does not record the original C++ type.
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
        // The type is compared on its own because QVariant equality converts between numeric
        // types: an int 42 equals a qlonglong 42, so the next check alone would accept the wrong
        // width.
        EXPECT_EQ(got.metaType(), c.expected.metaType());
        EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(back.value("dict").toMap().value("a").toString(), QStringLiteral("x"));
    // Normalizing must predict in memory exactly what a trip through a file gives. This also
    // covers the whole nested dictionary, of which only one key is looked at above.
    EXPECT_EQ(PropertyListNormalized(d), QVariant(back));
}

TEST(PropertyList, AnIndependentReaderReadsWhatIsWritten)
{
    if (!HavePeers(kPlistlib))
        GTEST_SKIP() << "/usr/bin/python3 not installed";
    TempDir dir;
    fs::path file = dir / "values.plist";
    ASSERT_EQ(PropertyListWriteFile(Q(file), SampleDictionary()), noErr);
    // Reading with a separate implementation catches a mistake that the writer and reader here
    // might share, such as both treating the unsigned value as signed.
    EXPECT_EQ(Plistlib(file, "d['negative'], d['unsigned'], d['real'], d['bool'], d['data'].hex(), d['dict']['z']"),
              "-1 4294967295 2.5 True 0001ff 1");
    // Text is compared as the hex of its UTF-8 bytes, so that the umlauts, markup characters and
    // quotes do not depend on how Python's output is encoded.
    EXPECT_EQ(Plistlib(file, "d['text'].encode().hex()"),
              QStringLiteral("Grüße & <tags> \"quoted\"").toUtf8().toHex().toStdString());
    // plistlib gives a date without a time zone, so isoformat() prints no offset; the clock time
    // must be the UTC one that was stored.
    EXPECT_EQ(Plistlib(file, "d['date'].isoformat()"), "2020-05-17T12:30:15");
}

// Keys named in the order list come first, in list order, and the others follow in the map's
// sorted order. At the root, zulu and mike precede alpha and bravo; inside mike, z precedes a and
// b. Names absent from a dictionary, like "missing", have no effect.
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
    // The order must be fetched separately: a QVariantMap sorts its keys, so the value read back
    // says nothing about their order in the file.
    QStringList rootKeys;
    ASSERT_EQ(PropertyListReadFile(Q(file), kPropertyListImportMaxFileSize, &value, &rootKeys), noErr);
    EXPECT_EQ(rootKeys, (QStringList{"zulu", "mike", "alpha", "bravo"}));
    // The inner order is visible only to Python here, whose dictionaries keep insertion order. The
    // checks above still run where Python is absent.
    if (HavePeers(kPlistlib)) {
        EXPECT_EQ(Plistlib(file, "list(d), list(d['mike'])"), "['zulu', 'mike', 'alpha', 'bravo'] ['z', 'a', 'b']");
    }
}

TEST(PropertyList, ValuesNoPropertyListCanHoldAreRefusedWithoutTouchingTheFile)
{
    TempDir dir;
    fs::path file = dir / "keep.plist";
    ASSERT_EQ(PropertyListWriteFile(Q(file), QVariantMap{{"kept", 1}}), noErr);
    const std::string before = ReadFile(file);

    // The unsuitable value sits at the top in some cases and inside a dictionary or list in
    // others, so a check of the outermost value alone would not be enough. QPoint stands for a
    // type that QVariant can hold but a property list cannot.
    const QVariant bad[] = {
        QVariant(),
        QVariant(std::nan("")),
        QVariant(QVariantMap{{"x", QVariant()}}),
        QVariant(QVariantList{1, QVariant(INFINITY)}),
        QVariant(QPoint(1, 2)),
    };
    for (const QVariant& value : bad) {
        EXPECT_EQ(PropertyListWriteFile(Q(file), value), kTypeErr);
        // Normalizing reports the same refusal by an invalid QVariant, as it has no status to
        // return.
        EXPECT_FALSE(PropertyListNormalized(value).isValid());
    }
    EXPECT_EQ(ReadFile(file), before);
    // Equal bytes show the old file was left alone; a count of one shows that no half-written
    // temporary stayed beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PropertyList, WritingReplacesAtomicallyAndKeepsTheMode)
{
    TempDir dir;
    fs::path file = dir / "settings.plist";
    ASSERT_EQ(PropertyListWriteFile(Q(file), QVariantMap{{"v", 1}}), noErr);
    // The mode is changed after the first write, so the second write can only arrive at 0640 by
    // carrying it over from the existing file.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    ASSERT_EQ(PropertyListWriteFile(Q(file), QVariantMap{{"v", 2}}), noErr);
    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // A replacement exists beside the old file until it takes its name, so the two must have
    // different inode numbers. Truncating and rewriting would keep the number, and would expose
    // readers to a partial file.
    EXPECT_NE(before.st_ino, after.st_ino) << "the file is replaced, not rewritten in place";
    // The mask drops the file type bits that st_mode also carries, leaving only the permission and
    // special bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    QVariantMap back;
    ASSERT_EQ(PropertyListReadDictionaryFile(Q(file), 1 << 20, &back), noErr);
    EXPECT_EQ(back.value("v").toInt(), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary left";

    fs::path priv = dir / "private.plist";
    // A private file must have 0600 from its own write, there being no earlier file whose mode
    // could be kept.
    ASSERT_EQ(PropertyListWriteFile(Q(priv), QVariantMap{{"v", 1}}, {}, kPropertyListWritePrivate), noErr);
    ASSERT_EQ(stat(priv.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
}

TEST(PropertyList, FoldersAreMadeOnlyWhenAsked)
{
    TempDir dir;
    fs::path file = dir / "a" / "b" / "c.plist";
    EXPECT_EQ(PropertyListWriteFile(Q(file), QVariantMap{{"v", 1}}), dirNFErr);
    // A refused write must not leave part of the folder path behind; the next call then has to
    // make both "a" and "a/b".
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(PropertyListWriteFile(Q(file), QVariantMap{{"v", 1}}, {}, kPropertyListWriteCreateFolders), noErr);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(PropertyListWriteFile(QString(), QVariantMap{{"v", 1}}), kPathErr);
}

TEST(PropertyList, ALongFileNameIsWrittenThroughAShortTemporaryName)
{
    TempDir dir;
    // 249 letters and the six characters of ".plist" make 255 bytes, the usual limit for one file
    // name. A temporary name made by adding a suffix to the full name would exceed it and fail,
    // although the target name itself is allowed.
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
    // The same map is passed to every failing read below, so one that cleared or replaced it would
    // show up in that case or the next.
    out.insert("untouched", 1);

    WriteFile(dir / "garbage.plist", "this is no property list <dict>");
    WriteFile(dir / "empty.plist", "");
    // A well-formed list whose root is an array: the dictionary reader has to refuse it, while the
    // general reader at the end of this test accepts the same file.
    WriteFile(dir / "array.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                   "<array><integer>1</integer></array></plist>\n");
    WriteFile(dir / "big.plist", std::string(2000, ' '));
    fs::create_directory(dir / "folder.plist");

    // The cap is in bytes: the 2000 spaces exceed the 1000 given for "big.plist" and yield the
    // size status, not the malformed one. The other files stay well below their 1 MiB.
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
    // The comparison is with the normalized sample, since integer widths and the string list
    // change type on the way through XML.
    EXPECT_EQ(back, PropertyListNormalized(SampleDictionary()));
    EXPECT_EQ(PropertyListFromBytes(QByteArray("<plist><dict><key>a</key>"), &back), kMalformedErr);
    EXPECT_EQ(PropertyListFromBytes(QByteArray(), &back), kMalformedErr);
}

// Nesting is measured before the bytes are parsed: files far deeper than the limit (which would
// exhaust the stack inside the parser) and files one level too deep are refused as malformed;
// files at the limit read whole.
TEST(PropertyList, NestingBeyondTheLimitIsRefusedBeforeParsing)
{
    TempDir dir;
    const PlistTextEntries entries{{"Title", "Deep"}};
    struct Case {
        const char* name;
        QByteArray bytes;
        OSStatus expected;
    } cases[] = {
        {"binary 100000", NestedBinaryPropertyList(100000, entries), kMalformedErr},
        {"xml 1000000 unclosed", NestedXMLPropertyList(1000000, entries, false), kMalformedErr},
        {"xml 100000", NestedXMLPropertyList(100000, entries), kMalformedErr},
        {"binary 513", NestedBinaryPropertyList(kPropertyListMaxDepth + 1, entries), kMalformedErr},
        {"xml 513", NestedXMLPropertyList(kPropertyListMaxDepth + 1, entries), kMalformedErr},
        {"binary 512", NestedBinaryPropertyList(kPropertyListMaxDepth, entries), noErr},
        {"xml 512", NestedXMLPropertyList(kPropertyListMaxDepth, entries), noErr},
        {"binary 1", NestedBinaryPropertyList(1, entries), noErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The measurement, the parser for bytes and the file reader must agree on each input;
        // otherwise a depth refused by one entry point could be reached through another.
        EXPECT_EQ(PropertyListCheckNesting(c.bytes), c.expected);
        QVariant value;
        EXPECT_EQ(PropertyListFromBytes(c.bytes, &value), c.expected);
        const fs::path file = dir / "archive.plist";
        WriteFile(file, c.bytes.toStdString());
        QVariantMap map;
        map.insert("untouched", 1);
        bool tooDeep = false;
        // A million opening tags take several megabytes, so the cap is 64 MiB; under a small one
        // that case would end with the size status before its nesting mattered. The last argument
        // tells a refusal for depth from other malformed input.
        EXPECT_EQ(PropertyListReadDictionaryFile(Q(file), 64 << 20, &map, nullptr, 0, &tooDeep), c.expected);
        EXPECT_EQ(tooDeep, c.expected != noErr);
        if (c.expected != noErr) {
            EXPECT_EQ(map.value("untouched").toInt(), 1);
            continue;
        }
        EXPECT_EQ(map.value("Title").toString(), QStringLiteral("Deep"));
        // The whole chain came through: as many containers as were written.
        int depth = 1;
        // The root dictionary counts as one and each list below "Nested" adds one, so a limit of
        // 512 means 511 lists. Asking an empty list for item 0 gives an invalid QVariant, which
        // ends the walk.
        for (QVariant level = map.value("Nested"); level.metaType().id() == QMetaType::QVariantList;
             level = level.toList().value(0))
            ++depth;
        // The name is compared as a std::string because comparing two char pointers would compare
        // addresses. With a depth of 1 there is only the root, so the walk adds nothing.
        EXPECT_EQ(depth, c.name == std::string("binary 1") ? 1 : kPropertyListMaxDepth);
    }
}

// The binary object table is a graph: a cycle, a reference out of the table and a table whose
// shared containers would expand into a huge tree are refused; shared leaves are fine.
TEST(PropertyList, BinaryObjectGraphsAreMeasuredOnce)
{
    using O = BinaryPlistObject;
    // Each array holds the next one twice: 60 levels are 2^60 nodes once copied into a tree.
    std::vector<O> doubling;
    // Object i refers twice to object i + 1, and object 59 refers to the integer appended next as
    // object 60. The table is only 60 levels deep, far below the limit, so it must be refused for
    // its expanded size.
    for (uint32_t i = 0; i < 60; ++i)
        doubling.push_back({O::Array, {i + 1, i + 1}, 0, {}});
    doubling.push_back({O::Integer, {}, 7, {}});
    // One text referred to from 3000 places.
    std::vector<O> sharedLeaf{{O::Array, std::vector<uint32_t>(3000, 1), 0, {}}, {O::Text, {}, 0, "same"}};
    // The second argument of BinaryPropertyList is the index of the top object, so 3 points
    // outside a table of one. The truncated case keeps 20 bytes, fewer than the 32 of the trailer
    // that ends a binary property list.
    struct Case {
        const char* name;
        QByteArray bytes;
        OSStatus expected;
    } cases[] = {
        {"cycle", BinaryPropertyList({{O::Array, {1}, 0, {}}, {O::Array, {0}, 0, {}}}, 0), kMalformedErr},
        {"self", BinaryPropertyList({{O::Array, {0}, 0, {}}}, 0), kMalformedErr},
        {"reference out of the table", BinaryPropertyList({{O::Array, {5}, 0, {}}}, 0), kMalformedErr},
        {"top out of the table", BinaryPropertyList({{O::Integer, {}, 1, {}}}, 3), kMalformedErr},
        {"doubling", BinaryPropertyList(doubling, 0), kMalformedErr},
        {"shared leaf", BinaryPropertyList(sharedLeaf, 0), noErr},
        {"truncated", NestedBinaryPropertyList(10).left(20), kMalformedErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyListCheckNesting(c.bytes), c.expected);
        QVariant value;
        EXPECT_EQ(PropertyListFromBytes(c.bytes, &value), c.expected);
    }
    QVariant value;
    ASSERT_EQ(PropertyListFromBytes(BinaryPropertyList(sharedLeaf, 0), &value), noErr);
    EXPECT_EQ(value.toList().size(), 3000);
    // The last of the 3000 references must resolve to the same text as the others, since sharing a
    // leaf costs no extra depth.
    EXPECT_EQ(value.toList().value(2999).toString(), QStringLiteral("same"));
}

// Markup the scan passes over must not hide nesting from the parser: closings in comments, CDATA
// or attribute values are refused; ordinary comments, declarations and attributes are not.
TEST(PropertyList, XMLNestingCannotHideInPassedOverText)
{
    const QByteArray closings = QByteArray("</array>").repeated(600);
    // The numbers are chosen to fool a naive count. With 300 openings before the comment and 300
    // after it, the real depth is 600; if the 600 closings inside the comment were counted,
    // neither half would pass 512.
    const QByteArray openings = QByteArray("<array>").repeated(300);
    const QByteArray head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // An element closed in its own tag adds no level: 2000 side by side pass, and one inside 512
    // open arrays passes too, while 513 open arrays are refused with or without it.
    struct Case {
        const char* name;
        QByteArray bytes;
        OSStatus expected;
    } cases[] = {
        {"closings in a comment", head + openings + "<!--" + closings + "-->" + openings, kMalformedErr},
        {"closings in CDATA", head + "<array><string><![CDATA[" + closings + "]]></string></array></plist>",
         kMalformedErr},
        {"tag end in an attribute", head + "<array a='>'>" + "</array></plist>", kMalformedErr},
        {"plain comment", head + "<!-- a comment --><array><integer>1</integer></array></plist>", noErr},
        {"empty elements", head + QByteArray("<array/>").repeated(2000) + "</plist>", noErr},
        {"deep empty element", head + QByteArray("<array>").repeated(513) + "<array/>", kMalformedErr},
        {"empty element at the limit", head + QByteArray("<array>").repeated(512) + "<array/>", noErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the measurement is asked, not the parser, because an accepted input need not be a
        // complete document: the case at the limit leaves its 512 arrays open.
        EXPECT_EQ(PropertyListCheckNesting(c.bytes), c.expected);
    }
}

// A reader told not to follow links refuses one (the file it leads to is not read).
TEST(PropertyList, LinksAreNotFollowedWhenAsked)
{
    TempDir dir;
    WriteFile(dir / "real.plist", NestedXMLPropertyList(1, {{"Title", "Real"}}).toStdString());
    fs::create_symlink(dir / "real.plist", dir / "link.plist");
    QVariantMap map;
    // ELOOP is the errno value that opening a link gives when following is forbidden, and the
    // reader hands it on as its status. The same link read without the flag succeeds, so the
    // refusal comes from the flag alone.
    EXPECT_EQ(PropertyListReadDictionaryFile(Q(dir / "link.plist"), 1 << 20, &map, nullptr, kPropertyListReadNoFollow),
              ELOOP);
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(PropertyListReadDictionaryFile(Q(dir / "link.plist"), 1 << 20, &map), noErr);
    EXPECT_EQ(map.value("Title").toString(), QStringLiteral("Real"));
}

namespace
{

// An archive of `entries` small dictionaries (keys "k0000000", ...), with a comment between
// entries now and then.
std::string ArchiveXML(int entries)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    char key[16];
    for (int i = 0; i < entries; ++i) {
        // Zero padding gives the keys equal length, so their sorted order is also their numeric
        // order. The letter, seven digits and the terminator need 9 of the 16 bytes.
        snprintf(key, sizeof key, "k%07d", i);
        xml += std::string("\t<key>") + key + "</key>\n\t<dict><key>kMediaFileDataIDTitle</key><string>Title " +
               std::to_string(i) + "</string><key>kMediaFileDataIDTrackNumber</key><integer>" + std::to_string(i) +
               "</integer></dict>\n";
        if (i % 100 == 0)
            xml += "\t<!-- a comment -->\n";
    }
    // The root's closing tag is the last "</dict>" in the text. Callers rely on this when they use
    // rfind to insert further entries at the end of the root dictionary.
    return xml + "</dict>\n</plist>\n";
}

} // namespace

// Dictionaries and arrays of more values than libplist is given at once read in pieces to the
// value the whole file gives, whatever lies between and inside the values; what the whole
// reading refuses the reading in pieces refuses too.
TEST(PropertyList, LargeContainersReadInPiecesAsAWhole)
{
    TempDir dir;
    std::string many = "<array>";
    for (int i = 0; i < 700; ++i)
        many += "<integer>" + std::to_string(i) + "</integer><!-- x -->";
    many += "</array>";
    std::string wide = "<dict>";
    for (int i = 0; i < 600; ++i)
        wide += "<key>w" + std::to_string(i) + "</key>" + (i == 300 ? many : "<true/>");
    wide += "</dict>";
    std::string xml = ArchiveXML(900);
    // The added entries mix entities, CDATA, empty containers and big containers inside big ones.
    // The key "k0000005" already exists among the 900, so it tests that the later value wins.
    xml.insert(xml.rfind("</dict>"),
               "<key>a &amp; b &#x41;</key><string><![CDATA[x < y]]></string>\n<key>many</key>" + many +
                   "<key>wide</key>" + wide + "<key>arrays</key><array>" + many + "<dict/><array/>" + wide +
                   "</array><key>empty</key><dict/><key>k0000005</key><string>again</string>\n");
    WriteFile(dir / "large.plist", xml);
    QVariantMap whole, pieces;
    ASSERT_EQ(PropertyListReadDictionaryFile(Q(dir / "large.plist"), 1 << 26, &whole), noErr);
    uint64_t steps = 0;
    ASSERT_EQ(PropertyListReadDictionaryFileInPieces(Q(dir / "large.plist"), 1 << 26, &pieces, {}, 0, nullptr, &steps),
              noErr);
    EXPECT_GT(steps, 0u);
    // The 900 archive entries plus five new keys make 905; the repeated key replaces a value and
    // adds none.
    EXPECT_EQ(whole.size(), 905);
    EXPECT_EQ(whole.value("wide").toMap().value("w300").toList().size(), 700);
    EXPECT_EQ(whole.value("k0000005").toString(), "again");
    EXPECT_EQ(pieces, whole);
    // A key without a value after many entries: as the whole reading takes it.
    WriteFile(dir / "lone.plist", ArchiveXML(300).insert(ArchiveXML(300).rfind("</dict>"), "<key>lone</key>"));
    // The status is not fixed, only that both readings agree on it. The maps still hold 905
    // entries from before, so a size of 300 shows that they were replaced and that the lone key
    // gained no entry.
    const OSStatus loneWhole = PropertyListReadDictionaryFile(Q(dir / "lone.plist"), 1 << 26, &whole);
    EXPECT_EQ(PropertyListReadDictionaryFileInPieces(Q(dir / "lone.plist"), 1 << 26, &pieces), loneWhole);
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(whole.size(), 300);

    // The third case stops three characters before the root's closing tag, which leaves the last
    // string ending in "</strin". The fourth is complete but has an array at its root, so it
    // cannot fill a dictionary.
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"cut", xml.substr(0, xml.size() / 2)},
        {"a byte order mark", "\xEF\xBB\xBF" + xml},
        {"cut inside the last entry", xml.substr(0, xml.rfind("</dict>") - 3)},
        {"a big array at the root", "<plist>" + many + "</plist>"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "refused.plist", c.bytes);
        QVariantMap out{{"untouched", 1}};
        EXPECT_NE(PropertyListReadDictionaryFile(Q(dir / "refused.plist"), 1 << 26, &out), noErr);
        EXPECT_NE(PropertyListReadDictionaryFileInPieces(Q(dir / "refused.plist"), 1 << 26, &out), noErr);
        // Both readings were given this one map in turn, so a value stored by either would make it
        // differ.
        EXPECT_EQ(out, QVariantMap({{"untouched", 1}}));
    }
}

// The work of reading an archive in pieces grows with its size (libplist's reading of the whole
// file grows with its square), and a stop asked for during the reading ends it there.
// Big containers nested in one another: each is scanned once, not once more for each container
// around it, so that ten times the depth (and the values) is about ten times the work.
TEST(PropertyList, NestedBigContainersAreScannedOnce)
{
    TempDir dir;
    // `depth` dictionaries one in another, each with 300 small values beside the next one.
    const auto nested = [](int depth) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
        // Each integer holds the number of its level, which lets the test tell where it has
        // arrived. Depths of 10 and 100 give 3000 and 30000 integers.
        for (int level = 0; level < depth; ++level) {
            xml += "<dict>\n";
            for (int i = 0; i < 300; ++i)
                xml += "<key>v" + std::to_string(i) + "</key><integer>" + std::to_string(level) + "</integer>\n";
            xml += "<key>deeper</key>\n";
        }
        xml += "<string>bottom</string>\n";
        for (int level = 0; level < depth; ++level)
            xml += "</dict>\n";
        return xml + "</plist>\n";
    };
    uint64_t steps[2] = {};
    const int depths[2] = {10, 100};
    for (int i = 0; i < 2; ++i) {
        WriteFile(dir / "nested.plist", nested(depths[i]));
        QVariantMap archive;
        ASSERT_EQ(PropertyListReadDictionaryFileInPieces(Q(dir / "nested.plist"), 1 << 26, &archive, {}, 0, nullptr,
                                                         &steps[i]),
                  noErr);
        QVariant at = archive;
        // Starting at the root, depth - 1 steps reach the innermost dictionary; for depth 10 its
        // values are 9, and its "deeper" holds the text instead of another dictionary.
        for (int level = 1; level < depths[i]; ++level)
            at = at.toMap().value("deeper");
        EXPECT_EQ(at.toMap().value("v7").toInt(), depths[i] - 1);
        EXPECT_EQ(at.toMap().value("deeper").toString(), "bottom");
    }
    // Work in proportion to the size gives a ratio near 10, whereas scanning each level again for
    // every container around it would tend towards 100. Counting steps instead of time keeps the
    // result independent of the machine.
    EXPECT_LT(steps[1], 20 * steps[0]) << steps[0] << " " << steps[1];
}

TEST(PropertyList, ReadingInPiecesGrowsWithTheSizeAndStops)
{
    TempDir dir;
    uint64_t steps[2] = {};
    const int entries[2] = {2000, 20000};
    for (int i = 0; i < 2; ++i) {
        WriteFile(dir / "archive.plist", ArchiveXML(entries[i]));
        QVariantMap archive;
        ASSERT_EQ(PropertyListReadDictionaryFileInPieces(Q(dir / "archive.plist"), 1 << 26, &archive, {}, 0, nullptr,
                                                         &steps[i]),
                  noErr);
        EXPECT_EQ(archive.size(), entries[i]);
        // Entry 1234 exists in both archives, the smaller having 2000, so one check serves both
        // passes.
        EXPECT_EQ(archive.value("k0001234").toMap().value("kMediaFileDataIDTitle").toString(), "Title 1234");
    }
    EXPECT_LT(steps[1], 20 * steps[0]) << steps[0] << " " << steps[1];

    int asked = 0;
    QVariantMap out{{"untouched", 1}};
    uint64_t stoppedSteps = 0;
    // The file is still the archive of 20000 entries from the last pass, which is why its step
    // count is the one to compare with. The callback answers yes at the third question, and a
    // count of exactly 3 shows it is not asked again afterwards.
    EXPECT_EQ(PropertyListReadDictionaryFileInPieces(
                  Q(dir / "archive.plist"), 1 << 26, &out, [&] { return ++asked == 3; }, 0, nullptr, &stoppedSteps),
              kCanceledErr);
    EXPECT_EQ(asked, 3);
    EXPECT_LT(stoppedSteps, steps[1] / 2);
    // Stopping counts as a failure: the entries read so far are not handed out.
    EXPECT_EQ(out, QVariantMap({{"untouched", 1}}));
}
