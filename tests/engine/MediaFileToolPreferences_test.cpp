/*
 * Checks how a settings object for media file tools is exported to a dictionary, written to a
 * property list file, read back and turned into text. A default object is compared with a table
 * and a golden file, and an object filled with other values goes through a file into a fresh
 * object. Both helper objects and the minimal import dictionary come from the anonymous namespace,
 * so the tests share no state and can run in any order. The import tests build small dictionaries
 * to pin what is refused, converted, kept, cleared or dropped. The remaining tests call setters
 * and adders directly and look at getters, the description text and the sample file name.
 */
#include "engine/MediaFileToolPreferences.h"

#include "engine/MediaFileWrapper.h"
#include "engine/PropertyList.h"
#include "engine/StringRules.h"
#include "support/Environment.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "support/QtPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace korvane::test;
namespace fs = std::filesystem;

namespace
{

// The default export, setting by setting, in the order of the format: key, kind, value.
enum Kind { kBool, kUnsigned, kInt };
// One expected entry of the default export. The kind is kept next to the value because 0 alone
// cannot tell false, signed zero and unsigned zero apart.
struct DefaultEntry {
    const char* key;
    Kind kind;
    // Wide enough for both the signed and the unsigned 32-bit settings; booleans are held as 0 or
    // 1.
    long long value;
};
// The order of the rows matters: the test joins the keys in this order and expects the same order
// in the written file. A new exported scalar needs a row at its place in the format, and the
// golden file has to change with it.
const DefaultEntry kDefaults[] = {
    {"_toolIdentifier", kUnsigned, 0},
    {"_autoResolveAliases", kBool, 0},
    {"_enabled", kBool, 1},
    {"_usePreviousToolOutputPathAsSource", kBool, 0},
    {"_showResultsInWindow", kBool, 0},
    {"_options", kUnsigned, 1024},
    {"_maxNameLength", kInt, 255},
    {"_extensionHandlingType", kUnsigned, 2},
    {"_filenameCompatibilityType", kUnsigned, 0},
    {"_leadingZeroType", kUnsigned, 1},
    {"_fileMergeFlags", kUnsigned, 0},
    {"_ID3TagVersionOption", kUnsigned, 4096},
    {"_changeID3TagVersion", kBool, 0},
    {"_createSeparateImageFileForMediaFiles", kBool, 0},
    {"_onlyCreateOneImageFilePerFolder", kBool, 0},
    {"_addArtworkToFilesInFolderFromFirstImageFile", kBool, 0},
    {"_mediaFileToolCustomIconAction", kUnsigned, 0},
    {"_changeCustomIcon", kBool, 0},
    {"_addOrRemoveIconToParentsParentDirectory", kBool, 0},
    {"_overwriteExistingCustomIcons", kBool, 1},
    {"_giveImageFilesCustomIconsToo", kBool, 0},
    {"_giveImageFilesCustomIconsAction", kUnsigned, 0},
    {"_renameAliasesNotOriginals", kBool, 0},
    {"_searchNumbers", kBool, 0},
    {"_searchText", kBool, 0},
    {"_ignoreCase", kBool, 0},
    {"_formatIDs0", kUnsigned, 0},
    {"_formatIDs1", kUnsigned, 0},
    {"_formatIDs2", kUnsigned, 0},
    {"_formatIDs3", kUnsigned, 0},
    {"_formatIDs4", kUnsigned, 0},
    {"_lineEndingsType", kUnsigned, 0},
    {"_formatType", kUnsigned, 0},
    {"_openCatalogWhenFinished", kBool, 0},
    {"_useBOM", kBool, 0},
    {"_useSeparatorsToShowStructure", kBool, 0},
    {"_addHeaderDescriptionLine", kBool, 0},
    {"_eliminateDuplicates", kBool, 0},
    {"_overwriteExistingFiles", kBool, 0},
    {"_artistArticlesAction", kUnsigned, 0},
    {"_ignoreNonMediaFiles", kBool, 1},
    {"_changeCaseInFields", kBool, 0},
    {"_changeCaseType", kUnsigned, 0},
    {"_swapDataInFields", kBool, 0},
    {"_swapDataType", kUnsigned, 0},
    {"_removeSpaceInFields", kBool, 0},
    {"_removeSpaceType", kUnsigned, 0},
    {"_copyMetaDataIntoExportedFile", kBool, 0},
    {"_adjustVolumes", kBool, 0},
    {"_outputFileType", kUnsigned, 0x41494646},
};

// The smallest dictionary with both a matching header and a version. Tests add single entries to
// it, so the outcome can be traced to that entry and not to a refusal.
QVariantMap Header()
{
    return QVariantMap{{kMediaFileToolPreferencesExportKey, kMediaFileToolPreferencesExportValue},
                       {kKorvaneVersionKey, QStringLiteral("1.0")}};
}

// Settings that differ from the defaults everywhere.
std::shared_ptr<MediaFileToolPreferences> FilledPreferences()
{
    // Several tests rely on single values set here, such as the name, the source folder and the
    // two source paths. Changing one means changing the expectations in those tests too.
    auto p = MediaFileToolPreferences::mediaFileToolPreferences();
    p->setToolIdentifier(kMediaFileToolIdentifierDataChanger);
    p->setName(QStringLiteral("My settings"));
    p->setAutoResolveAliases(true);
    p->setEnabled(false);
    p->setUsePreviousToolOutputPathAsSource(true);
    p->setShowResultsInWindow(true);
    // Replaces the default of 1024 as a whole: 0x30009 has bits 0, 3, 16 and 17 set and does not
    // contain 0x400, so a leftover default bit would show up in the comparison.
    p->setOptions(0x30009);
    p->setSourceFolderPath(QStringLiteral("/music/in"));
    p->setSourcePathArray(QVariantList{QStringLiteral("/a"), QStringLiteral("/b")});
    p->setOutputFolderPath(QStringLiteral("/music/out"));
    p->setOutputFilePath(QStringLiteral("/music/out/list.txt"));
    // A negative length proves that the setting stays signed through export and import.
    p->setMaxFileNameLength(-1);
    p->setSearchExpressionString(QStringLiteral("%a - %t"));
    p->setReplaceExpressionString(QStringLiteral("%t"));
    p->setMissingDataString(QStringLiteral("?"));
    p->setStripCharactersString(QStringLiteral("!@"));
    p->setExtensionHandlingType(1);
    p->setFilenameCompatibilityType(2);
    p->setLeadingZeroType(0);
    p->setFileMergeFlags(1);
    // One call sets both the change flag and the option. The getter gives 0x88 back because the
    // flag is true; with false it would give 4096.
    p->setMP3TagVersion(true, 0x88);
    p->setCreateSeparateImageFileForMediaFiles(true, true);
    p->setAddArtworkToFilesInFolderFromFirstImageFile(true);
    p->setFolderChangeCustomIcon(true, 3, true);
    p->setOverwriteExistingCustomIcons(false);
    p->setGiveImageFilesCustomIcons(true, 1);
    p->setRenameAliasesNotOriginals(true);
    p->setParentFolderExpression(QStringLiteral("%l"));
    p->setFolderHierarchyExpressionString(QStringLiteral("%a/%l"));
    p->setFolderExpressions(QVariantList{QStringLiteral("%a"), QStringLiteral("%l")});
    p->setFindString(QStringLiteral("find"));
    // This makes an empty string that is not null. A plain QString() would be null, and the round
    // trip is meant to show that the two are kept apart.
    p->setReplaceString(QString(QLatin1String("")));
    p->setSearchNumbers(true, true);
    p->setIgnoreCase(true);
    p->setCatalogExpressionString(QStringLiteral("%f"));
    // The five elements match the keys _formatIDs0 to _formatIDs4. These are exported as unsigned,
    // so -7 has to travel as 4294967289 and come back as -7.
    const int32_t ids[5] = {1, 2, 22, -7, 400};
    p->setFormatIDs(ids);
    p->setLineEndingsType(2);
    p->setFormatType(1);
    p->setOpenCatalogWhenFinished(true);
    p->setUseUTF8BOM(true);
    p->setUseSeparatorsToShowStructure(true);
    p->setValueSeparator(QStringLiteral("\t"));
    p->setAddHeaderDescriptionLine(true);
    p->setEliminateDuplicates(true);
    p->setOverwriteExisting(true);
    // Each of the four typed adders gets one value, so each property list has one entry to carry
    // through the file.
    p->addFloatPropertyToChange(1.5, kMediaFileDataIDVolume);
    p->addIntegerPropertyToChange(1999, kMediaFileDataIDYear);
    p->addStringPropertyToChange(QStringLiteral("Artist"), kMediaFileDataIDArtist);
    // The length is given explicitly, and the bytes include 0xFF, which cannot occur in UTF-8. A
    // path that treated the data as text would not return the same bytes.
    p->addDataPropertyToChange(QByteArray("\xFF\xD8\xFF", 3), kMediaFileDataIDArtwork);
    // The name has no namespace prefix that the import filter drops, so the edit is still there
    // after the round trip.
    QVariantMap edit{{"add", true}, {"name", QStringLiteral("com.example.tag")}, {"data", QStringLiteral("x")}};
    p->setMetaData(QVariantList{edit});
    p->setArtistArrayToChange(QVariantList{QStringLiteral("A1"), QStringLiteral("A2")});
    p->setTitleArrayToChange(QVariantList{QStringLiteral("T1")});
    p->setArtistArticlesAction(3);
    p->setIgnoreNonMediaFiles(false);
    // The type is signed in the object but unsigned in the export: -1 becomes 4294967295 there and
    // must be turned back into -1 on import.
    p->setChangeCaseOfFields(true, -1);
    p->setSwapDataInFields(true, 2);
    p->setRemoveSpaceInFields(true, 1);
    p->setCopyMetaDataIntoExportedFile(true);
    p->setAdjustVolumes(true);
    p->setOutputFileType(0x4D344120); // 'M4A '
    return p;
}

} // namespace

// Works in two stages. The map is checked for its exact keys, types and values; the order of the
// format can only be checked on the written file, since a QVariantMap sorts its keys.
TEST(MediaFileToolPreferences, DefaultExportHoldsExactlyTheSettingsInOrder)
{
    auto p = MediaFileToolPreferences::mediaFileToolPreferences();
    const QVariantMap d = p->getDictionaryRepresentation();

    // The two header keys come first in the file, followed by the table rows. This unsorted list
    // is used again below for the file order.
    QStringList expectedKeys{kMediaFileToolPreferencesExportKey, kKorvaneVersionKey};
    for (const DefaultEntry& e : kDefaults)
        expectedKeys << e.key;
    // QVariantMap returns its keys in ascending order, where capitals come before small letters:
    // _ID3TagVersionOption stands before _addHeaderDescriptionLine.
    QStringList sortedExpected = expectedKeys;
    sortedExpected.sort();
    // Comparing the full list also catches extra keys, so an unset string or list must leave out
    // its key instead of writing an empty value.
    EXPECT_EQ(d.keys(), sortedExpected) << "no string or array entries by default";

    EXPECT_EQ(d.value(kMediaFileToolPreferencesExportKey).toString(),
              QStringLiteral("KORVANE MEDIA FILE TOOL PREFERENCES EXPORT"));
    EXPECT_FALSE(d.value(kKorvaneVersionKey).toString().isEmpty());
    for (const DefaultEntry& e : kDefaults) {
        SCOPED_TRACE(e.key);
        const QVariant v = d.value(e.key);
        switch (e.kind) {
        case kBool:
            // The type is checked separately because QVariant converts freely: an int 0 would pass
            // the toBool() comparison below just as a real false does.
            EXPECT_EQ(v.metaType().id(), QMetaType::Bool);
            EXPECT_EQ(v.toBool(), e.value != 0);
            break;
        case kUnsigned:
            EXPECT_EQ(v.metaType().id(), QMetaType::UInt);
            EXPECT_EQ(v.toLongLong(), e.value);
            break;
        case kInt:
            EXPECT_EQ(v.metaType().id(), QMetaType::Int);
            EXPECT_EQ(v.toLongLong(), e.value);
            break;
        }
    }

    // Written to a file, the keys stand in the format's order and an independent reader agrees.
    TempDir dir;
    fs::path file = dir / "settings.plist";
    // The order is passed in because the map has lost it; without this argument's help the check
    // of the root keys below would have nothing to rely on.
    ASSERT_EQ(PropertyListWriteFile(Q(file), d, MediaFileToolPreferences::exportKeyOrder()), noErr);
    QVariant back;
    QStringList rootKeys;
    // Must succeed before the root keys are compared, as they are filled by this call.
    ASSERT_EQ(PropertyListReadFile(Q(file), kPropertyListImportMaxFileSize, &back, &rootKeys), noErr);
    EXPECT_EQ(rootKeys, expectedKeys);
    // These checks run only where the Python reader is available; the rest of the test does not
    // depend on it.
    if (HavePeers(kPlistlib)) {
        // The size covers the two header keys as well as the table rows. 1095321158 is 0x41494646
        // in decimal, and True shows that the flag was written as a boolean and not as the number
        // 1.
        EXPECT_EQ(Plistlib(file, "len(d), d['_outputFileType'], d['_enabled'], d['_maxNameLength']"),
                  std::to_string(expectedKeys.size()) + " 1095321158 True 255");
        // Joining a Python dictionary walks its keys in insertion order, which here is the order
        // in which they stand in the file.
        EXPECT_EQ(Plistlib(file, "','.join(d)"), expectedKeys.join(',').toStdString());
    }
}

// Compares the XML text character by character, so formatting, key order and number types are
// pinned as well as the values. Any change of the export format or of a default needs a new golden
// file.
TEST(MediaFileToolPreferences, DefaultExportMatchesTheGoldenFile)
{
    fs::path golden = fs::path(KORVANE_SOURCE_DIR) / "tests" / "engine" / "golden" / "MediaFileToolPreferences-default.plist";
    ASSERT_TRUE(fs::exists(golden)) << golden;
    QVariantMap d = MediaFileToolPreferences::mediaFileToolPreferences()->getDictionaryRepresentation();
    // Overwrites the real version with a fixed word, so that a new program version does not change
    // the text.
    d.insert(kKorvaneVersionKey, QStringLiteral("GOLDEN"));
    QByteArray xml;
    ASSERT_EQ(PropertyListCopyXML(d, MediaFileToolPreferences::exportKeyOrder(), &xml), noErr);
    EXPECT_EQ(xml.toStdString(), ReadFile(golden));
}

// The values go from one object to a dictionary, a file, a second dictionary and a second object.
// Comparing the two exports covers the exported settings in one step; the getters that follow are
// needed because a setting missing from the export would be missing on both sides and go
// unnoticed.
TEST(MediaFileToolPreferences, EverySettingSurvivesAFileRoundTrip)
{
    auto p = FilledPreferences();
    const QVariantMap exported = p->getDictionaryRepresentation();
    TempDir dir;
    fs::path file = dir / "settings.plist";
    ASSERT_EQ(PropertyListWriteFile(Q(file), exported, MediaFileToolPreferences::exportKeyOrder()), noErr);
    QVariantMap read;
    ASSERT_EQ(PropertyListReadDictionaryFile(Q(file), kPropertyListImportMaxFileSize, &read), noErr);

    // Starts from the defaults, so a value that the import fails to restore does not match the
    // filled object by accident.
    auto q = MediaFileToolPreferences::mediaFileToolPreferences();
    ASSERT_EQ(q->setValuesFromDictionaryRepresentation(read), noErr);
    EXPECT_EQ(PropertyListNormalized(q->getDictionaryRepresentation()), PropertyListNormalized(exported));

    // Written as a number, this also fails if the constant is renumbered, which would change the
    // meaning of files saved earlier.
    EXPECT_EQ(q->toolIdentifier(), 40);
    EXPECT_EQ(q->name(), QStringLiteral("My settings"));
    EXPECT_FALSE(q->enabled());
    EXPECT_EQ(q->options(), 0x30009u);
    EXPECT_EQ(q->maxFileNameLength(), -1);
    EXPECT_EQ(q->lineEndingsType(), 2u);
    EXPECT_EQ(q->formatType(), 1u);
    EXPECT_EQ(q->changeCaseType(), -1);
    EXPECT_EQ(q->swapDataType(), 2);
    EXPECT_EQ(q->removeSpaceType(), 1);
    EXPECT_EQ(q->formatIDs()[3], -7);
    EXPECT_EQ(q->formatIDs()[4], 400);
    EXPECT_EQ(q->outputFileType(), 0x4D344120u);
    EXPECT_TRUE(q->changeID3TagVersion());
    EXPECT_EQ(q->getMP3TagOption(), 0x88u);
    EXPECT_EQ(q->mediaFileToolCustomIconAction(), 3u);
    EXPECT_TRUE(q->copyMetaDataIntoExportedFile());
    EXPECT_TRUE(q->adjustVolumes());
    EXPECT_FALSE(q->ignoreNonMediaFiles());
    EXPECT_EQ(q->replaceString(), QStringLiteral(""));
    // The comparison above cannot tell the two apart, since QString treats a null and an empty
    // string as equal.
    EXPECT_FALSE(q->replaceString().isNull()) << "an empty string is a set string";
    EXPECT_EQ(q->valueSeparator(), QStringLiteral("\t"));
    EXPECT_EQ(q->sourcePathArray(), (QVariantList{QStringLiteral("/a"), QStringLiteral("/b")}));
    // The size is asserted first because the next line indexes the list, and an empty one would be
    // read out of bounds.
    ASSERT_EQ(q->dataPropertiesArray().size(), 1);
    EXPECT_EQ(q->dataPropertiesArray()[0].toMap().value("value").toByteArray(), QByteArray("\xFF\xD8\xFF", 3));
    ASSERT_EQ(q->floatPropertiesArray().size(), 1);
    EXPECT_EQ(q->floatPropertiesArray()[0].toMap().value("value").toDouble(), 1.5);
    EXPECT_EQ(q->metaData().size(), 1);
}

// Each refusal is tested on a filled object with a snapshot taken before, so a partial import
// would be seen. An empty dictionary gives the version error, not the header error: a missing
// header is accepted, a wrong one is not.
TEST(MediaFileToolPreferences, RefusedDictionariesChangeNothing)
{
    // The first two cases carry a version, so only the header can cause their error. The third
    // carries _enabled as true while the filled object has false, which would show if entries were
    // applied before the version check.
    struct Case {
        const char* what;
        QVariantMap dictionary;
        OSStatus expected;
    } cases[] = {
        {"foreign header",
         {{kMediaFileToolPreferencesExportKey, "KORVANE MEDIA FILE DATA EXPORT"}, {kKorvaneVersionKey, "1"}},
         kIDErr},
        {"header of another type", {{kMediaFileToolPreferencesExportKey, 5}, {kKorvaneVersionKey, "1"}}, kIDErr},
        {"no version",
         {{kMediaFileToolPreferencesExportKey, kMediaFileToolPreferencesExportValue}, {"_enabled", true}},
         kVersionErr},
        {"nothing at all", {}, kVersionErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case keeps one case from affecting the next.
        auto p = FilledPreferences();
        const QVariantMap before = p->getDictionaryRepresentation();
        EXPECT_EQ(p->setValuesFromDictionaryRepresentation(c.dictionary), c.expected);
        EXPECT_EQ(p->getDictionaryRepresentation(), before);
    }
    // Without a header the version alone suffices.
    auto p = FilledPreferences();
    EXPECT_EQ(p->setValuesFromDictionaryRepresentation(QVariantMap{{kKorvaneVersionKey, "1"}}), noErr);
}

// An import is not a merge. With only the header given, strings stay as they were, while lists and
// scalars are reset by different rules.
TEST(MediaFileToolPreferences, MissingEntriesKeepStringsClearListsAndZeroScalars)
{
    auto p = FilledPreferences();
    ASSERT_EQ(p->setValuesFromDictionaryRepresentation(Header()), noErr);

    EXPECT_EQ(p->name(), QStringLiteral("My settings"));
    EXPECT_EQ(p->sourceFolderPath(), QStringLiteral("/music/in"));
    EXPECT_EQ(p->outputFilePath(), QStringLiteral("/music/out/list.txt"));
    EXPECT_EQ(p->searchExpressionString(), QStringLiteral("%a - %t"));
    EXPECT_EQ(p->valueSeparator(), QStringLiteral("\t"));
    EXPECT_EQ(p->parentFolderExpression(), QStringLiteral("%l"));

    // These lists end up absent, not merely empty, unlike the four property lists below.
    EXPECT_FALSE(p->hasSourcePathArray());
    EXPECT_FALSE(p->hasFolderExpressions());
    EXPECT_FALSE(p->hasMetaData());
    EXPECT_FALSE(p->hasArtistArrayToChange());
    EXPECT_FALSE(p->hasTitleArrayToChange());
    for (bool has : {p->hasFloatPropertiesArray(), p->hasIntegerPropertiesArray(), p->hasStringPropertiesArray(),
                     p->hasDataPropertiesArray()})
        EXPECT_TRUE(has) << "property lists become empty lists";
    EXPECT_TRUE(p->stringPropertiesArray().isEmpty());

    // Missing scalars become zero, not the defaults: the options go from 0x30009 to 0 and not to
    // 1024, the name length from -1 to 0 and not to 255.
    EXPECT_EQ(p->toolIdentifier(), 0);
    EXPECT_FALSE(p->enabled());
    EXPECT_FALSE(p->ignoreNonMediaFiles());
    EXPECT_EQ(p->options(), 0u);
    EXPECT_EQ(p->maxFileNameLength(), 0);
    EXPECT_EQ(p->outputFileType(), 0u);
    EXPECT_EQ(p->formatIDs()[4], 0);
}

// Shows that import converts loosely typed scalars instead of refusing them. Every case starts
// from a default object and adds one entry to the header.
TEST(MediaFileToolPreferences, EntriesAreConvertedToTheSettingsTypes)
{
    // Numbers are cut to 32 bits, so 4294967295 reads as -1 and 4294967294 as -2, and 2.9 loses
    // its fraction to become 2. The format type treats 7 as a flag and gives 1. A byte array is
    // not a number, so the output type becomes 0 even though its bytes spell AIFF, the default.
    struct Case {
        const char* key;
        QVariant entry;
        // Returning long long lets one column hold results from boolean, signed and unsigned
        // getters without losing the sign.
        std::function<long long(const MediaFileToolPreferences&)> read;
        long long expected;
    } cases[] = {
        {"_enabled", QVariant(1), [](auto& p) { return p.enabled(); }, 1},
        {"_enabled", QVariant(0.0), [](auto& p) { return p.enabled(); }, 0},
        {"_enabled", QStringLiteral("YES"), [](auto& p) { return p.enabled(); }, 1},
        {"_ignoreCase", QStringLiteral("0"), [](auto& p) { return p.ignoreCase(); }, 0},
        {"_options", QVariant(true), [](auto& p) { return p.options(); }, 1},
        {"_options", QStringLiteral("12"), [](auto& p) { return p.options(); }, 12},
        {"_options", QVariant(2.9), [](auto& p) { return p.options(); }, 2},
        {"_maxNameLength", QVariant(qlonglong(4294967295LL)), [](auto& p) { return p.maxFileNameLength(); }, -1},
        {"_maxNameLength", QVariant(true), [](auto& p) { return p.maxFileNameLength(); }, 1},
        {"_formatType", QVariant(7), [](auto& p) { return p.formatType(); }, 1},
        {"_lineEndingsType", QVariant(true), [](auto& p) { return p.lineEndingsType(); }, 1},
        {"_copyMetaDataIntoExportedFile", QVariant(2), [](auto& p) { return p.copyMetaDataIntoExportedFile(); }, 1},
        {"_changeCaseType", QVariant(qlonglong(4294967294LL)), [](auto& p) { return p.changeCaseType(); }, -2},
        {"_outputFileType", QVariant(QByteArray("AIFF")), [](auto& p) { return p.outputFileType(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.entry.toString().toStdString());
        auto p = MediaFileToolPreferences::mediaFileToolPreferences();
        QVariantMap d = Header();
        d.insert(c.key, c.entry);
        ASSERT_EQ(p->setValuesFromDictionaryRepresentation(d), noErr);
        EXPECT_EQ(c.read(*p), c.expected);
    }

    // A string setting given as another type keeps its value; a list given as another type is cleared.
    auto p = FilledPreferences();
    QVariantMap d = Header();
    // The number is not turned into the string "5"; an entry of the wrong type counts as missing
    // here.
    d.insert("_name", 5);
    d.insert("_sourcePathArray", QStringLiteral("/not/a/list"));
    ASSERT_EQ(p->setValuesFromDictionaryRepresentation(d), noErr);
    EXPECT_EQ(p->name(), QStringLiteral("My settings"));
    EXPECT_FALSE(p->hasSourcePathArray());
}

// On Linux the part before the first dot can select the namespace of an extended attribute. Of the
// eight entries, those in system, security and trusted are dropped, as are the empty name, the
// numeric name and the entry that is no dictionary. The other two stay in order, with their names
// unchanged.
TEST(MediaFileToolPreferences, ImportedAttributeEditsStayInTheUserNamespace)
{
    // Takes a QVariant instead of a string so that a name of the wrong type can be built as well.
    auto edit = [](const QVariant& name) {
        return QVariant(QVariantMap{{"add", true}, {"name", name}, {"data", QStringLiteral("v")}});
    };
    QVariantMap d = Header();
    d.insert("_metaData",
             QVariantList{edit(QStringLiteral("com.example.ok")), edit(QStringLiteral("system.posix_acl_access")),
                          edit(QStringLiteral("security.selinux")), edit(QStringLiteral("trusted.x")),
                          edit(QStringLiteral("")), edit(QStringLiteral("user.also.ok")), edit(7),
                          QVariant(QStringLiteral("not a dictionary"))});
    auto p = MediaFileToolPreferences::mediaFileToolPreferences();
    ASSERT_EQ(p->setValuesFromDictionaryRepresentation(d), noErr);
    QStringList names;
    for (const QVariant& e : p->metaData())
        names << e.toMap().value("name").toString();
    EXPECT_EQ(names, (QStringList{"com.example.ok", "user.also.ok"}));
}

TEST(MediaFileToolPreferences, OutputFilePathExpandsAHomeFolderTilde)
{
    TempDir home;
    // Points HOME at the temporary folder, so the expected paths do not depend on the user who
    // runs the test.
    ScopedEnv env("HOME", home.path().string());
    auto p = MediaFileToolPreferences::mediaFileToolPreferences();
    p->setOutputFilePath(QStringLiteral("~/catalog.txt"));
    EXPECT_EQ(p->outputFilePath(), Q(home.path()) + "/catalog.txt");
    // A tilde further inside the path is an ordinary character and stays.
    p->setOutputFilePath(QStringLiteral("/abs/~x"));
    EXPECT_EQ(p->outputFilePath(), QStringLiteral("/abs/~x"));

    QVariantMap d = Header();
    // Import expands the path just as the setter does, and a tilde on its own gives the home
    // folder with nothing appended.
    d.insert("_outputFilePath", QStringLiteral("~"));
    ASSERT_EQ(p->setValuesFromDictionaryRepresentation(d), noErr);
    EXPECT_EQ(p->outputFilePath(), Q(home.path()));
}

// Separates three states of a list: absent, present but empty, and filled. Null values and missing
// arguments move between them differently for property lists and for the artist and title lists.
TEST(MediaFileToolPreferences, PropertyListsAndPerFileLists)
{
    auto p = MediaFileToolPreferences::mediaFileToolPreferences();
    EXPECT_FALSE(p->hasStringPropertiesArray());
    // A null string and an empty byte array add no entry.
    p->addStringPropertyToChange(QString(), kMediaFileDataIDTitle);
    p->addDataPropertyToChange(QByteArray(), kMediaFileDataIDArtwork);
    EXPECT_TRUE(p->hasStringPropertiesArray()) << "the list is made even for an ignored value";
    EXPECT_TRUE(p->stringPropertiesArray().isEmpty());
    EXPECT_TRUE(p->dataPropertiesArray().isEmpty());

    p->addStringPropertyToChange(QStringLiteral("Title"), kMediaFileDataIDTitle);
    p->addIntegerPropertyToChange(7, kMediaFileDataIDTrackNumber);
    // Zero is a real value for an integer property, so it is added and the list has two entries.
    p->addIntegerPropertyToChange(0, kMediaFileDataIDYear);
    ASSERT_EQ(p->integerPropertiesArray().size(), 2);
    const QVariantMap first = p->integerPropertiesArray()[0].toMap();
    EXPECT_EQ(first.keys(), (QStringList{"MediaFileDataID", "value"}));
    EXPECT_EQ(first.value("MediaFileDataID").toUInt(), kMediaFileDataIDTrackNumber);
    EXPECT_EQ(first.value("value").toInt(), 7);
    EXPECT_EQ(p->stringPropertiesArray()[0].toMap().value("value").toString(), QStringLiteral("Title"));

    // Setting nothing leaves an empty list in place, not an absent one.
    p->setStringPropertiesArray(std::nullopt);
    EXPECT_TRUE(p->hasStringPropertiesArray());
    EXPECT_TRUE(p->stringPropertiesArray().isEmpty());

    p->setArtistArrayToChange(QVariantList{QStringLiteral("A")});
    // Here a missing argument is ignored: the artist list keeps its one entry, and the title list,
    // never set, stays absent.
    p->addArtistArrayToChange(std::nullopt);
    p->addTitleArrayToChange(std::nullopt);
    EXPECT_EQ(p->artistArrayToChange(), QVariantList{QStringLiteral("A")});
    EXPECT_FALSE(p->hasTitleArrayToChange());
    p->addArtistArrayToChange(QVariantList{QStringLiteral("B"), QStringLiteral("C")});
    EXPECT_EQ(p->artistArrayToChange().size(), 2) << "add replaces the list";
}

TEST(MediaFileToolPreferences, TagOptionDependsOnTheChangeFlag)
{
    auto p = MediaFileToolPreferences::mediaFileToolPreferences();
    EXPECT_EQ(p->getMP3TagOption(), 4096u);
    p->setMP3TagVersion(false, 0x88);
    // With the flag false the getter returns 4096 whatever option was passed along.
    EXPECT_EQ(p->getMP3TagOption(), 4096u);
    p->setMP3TagVersion(true, 0x88);
    EXPECT_EQ(p->getMP3TagOption(), 0x88u);
}

// Compares the whole text, so the wording, the order and the separators of the sections are all
// fixed by this test.
TEST(MediaFileToolPreferences, DescriptionOfADataChanger)
{
    auto p = MediaFileToolPreferences::mediaFileToolPreferences();
    p->setToolIdentifier(kMediaFileToolIdentifierDataChanger);
    // The two bits that are set produce the two option phrases in the expected text.
    p->setOptions(0x10001);
    p->addIntegerPropertyToChange(1999, kMediaFileDataIDYear);
    p->addStringPropertyToChange(QStringLiteral("Foo"), kMediaFileDataIDArtist);
    // Binary data appears by its field name alone, while the artist list below appears as a count.
    p->addDataPropertyToChange(QByteArray("x"), kMediaFileDataIDArtwork);
    p->setArtistArrayToChange(QVariantList{QStringLiteral("A"), QStringLiteral("B")});
    p->setArtistArticlesAction(2);
    p->setChangeCaseOfFields(true, 2);
    p->setCatalogExpressionString(QStringLiteral("%f")); // not shown: another tool's setting

    const QString expected = QStringLiteral(
        "enabled: Yes; show results: No; use last output: No; "
        "option: dont change mod date; mp3 tag: use padding, "
        "max name len: 255; extension: leave as is; filename compat: Mac; media info merge flags: none; "
        "ignore non media files: Yes; overwrite existing files: No; "
        "change 'Year' to: 1999; change 'Artist' to: Foo; change 'Cover Art'; artists change count: 2; "
        "articles: rearrange; change case: Yes; change case: Title Caps; swap data: No; remove spaces: No; ");
    EXPECT_EQ(p->description(), expected);
    EXPECT_EQ(p->description(false), expected);
    QString lines = expected;
    // The options end with a comma instead of a semicolon, so in the multi-line form the padding
    // option and the name length share a line.
    lines.replace(QStringLiteral("; "), QStringLiteral("\n"));
    EXPECT_EQ(p->description(true), lines);
}

// Looks for pieces of the text only, so order and other content are left to the full comparison
// above. Identifier 0, the default, shows sections that the single tools leave out.
TEST(MediaFileToolPreferences, DescriptionSectionsFollowTheToolIdentifier)
{
    struct Case {
        // The absent pieces matter as much as the present ones: they show that a tool's
        // description does not list settings of another tool.
        MediaFileToolIdentifier tool;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    } cases[] = {
        {0,
         {"createSeparateImageFile: ", "rename aliases: ", "search numbers: ", "line endings: Mac; ",
          "swap data: ", "outputFileType: AIFF; ", "image custom icons: add; "},
         {}},
        {kMediaFileToolIdentifierRenamer,
         {"enabled: "},
         {"rename aliases: ", "line endings", "swap data", "outputFileType"}},
        {kMediaFileToolIdentifierCatalogCreator,
         {"rename aliases: No; ", "catalog format type: use data IDs; ", "elim. dupes: No; "},
         {"swap data", "search numbers", "createSeparateImageFile"}},
        {kMediaFileToolIdentifierMusicConverter,
         {"outputFileType: AIFF; copy metadata into export: No; "},
         {"rename aliases"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        auto p = MediaFileToolPreferences::mediaFileToolPreferences();
        p->setToolIdentifier(c.tool);
        const QString text = p->description();
        for (const char* piece : c.present)
            EXPECT_TRUE(text.contains(QString::fromLatin1(piece))) << piece << " in " << text.toStdString();
        for (const char* piece : c.absent)
            EXPECT_FALSE(text.contains(QString::fromLatin1(piece))) << piece << " in " << text.toStdString();
    }
    auto p = MediaFileToolPreferences::mediaFileToolPreferences();
    p->setOptions(0);
    // A length of -1 drops the entry altogether instead of printing a negative number.
    p->setMaxFileNameLength(-1);
    // The description shows just the last part of the path.
    p->setOutputFilePath(QStringLiteral("/out/dir/list.txt"));
    EXPECT_TRUE(p->description().contains(QStringLiteral("options: none; ")));
    EXPECT_TRUE(p->description().contains(QStringLiteral("outputFileName: list.txt; ")));
    EXPECT_FALSE(p->description().contains(QStringLiteral("max name len")));
}

// Expands a naming expression with built-in sample data and then applies the file name options, so
// results can be compared without any media file.
TEST(MediaFileToolPreferences, RenamedFileSample)
{
    ASSERT_EQ(CFStringUtilitiesInitialize(), noErr);
    // Option 0x01 turns spaces into underscores, 0x08 removes the articles "The" and "An", and
    // 0x02 strips the listed characters. Stripping is case-sensitive: with "aeiou" the word
    // Example becomes Exmpl and keeps its capital E. A colon becomes a dash with compatibility 0
    // and disappears with 1.
    struct Case {
        const char* expression;
        uint32_t options;
        uint32_t compatibility;
        const char* strip;
        const char* expected; // nullptr: no sample
    } cases[] = {
        {"%a - %t", 0, 0, "", "The Example Band - An Example Song"},
        {"%a - %t", 0x01, 0, "", "The_Example_Band_-_An_Example_Song"},
        {"%a - %t", 0x08, 0, "", "Example Band - Example Song"},
        {"%a - %t", 0x02, 0, "aeiou", "Th Exmpl Bnd - An Exmpl Sng"},
        {"%a: %t", 0, 0, "", "The Example Band- An Example Song"},
        {"%a: %t", 0, 1, "", "The Example Band An Example Song"},
        {"%# of %$", 0, 0, "", "01 of 11"},
        {"", 0, 0, "", nullptr},
        {"%Q", 0, 0, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        auto p = MediaFileToolPreferences::mediaFileToolPreferences();
        p->setSearchExpressionString(QString::fromUtf8(c.expression));
        p->setOptions(c.options);
        p->setFilenameCompatibilityType(c.compatibility);
        p->setStripCharactersString(QString::fromUtf8(c.strip));
        QString sample = p->getRenamedFileSample();
        // No sample is reported as a null string, which covers both an empty expression and one
        // with an unknown placeholder.
        if (!c.expected)
            EXPECT_TRUE(sample.isNull()) << sample.toStdString();
        else
            EXPECT_EQ(sample, QString::fromUtf8(c.expected));
    }
    auto p = MediaFileToolPreferences::mediaFileToolPreferences();
    EXPECT_TRUE(p->getRenamedFileSample().isNull());
    p->setSearchExpressionString(QStringLiteral("%#"));
    // Type 2 gives the track number without padding, while the default type 1 gave 01 in the table
    // above.
    p->setLeadingZeroType(2);
    EXPECT_EQ(p->getRenamedFileSample(), QStringLiteral("1"));
}
