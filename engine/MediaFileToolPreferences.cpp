/*
 * Holds the settings that tools are run with, saves them to and restores them from a keyed
 * dictionary, describes them as text and previews a renamed file. The constructor sets the
 * defaults. getDictionaryRepresentation() and setValuesFromDictionaryRepresentation() are mirror
 * images and have to use the same keys and compatible types, with exportKeyOrder() giving the
 * order in which the keys are written. The Read helpers decide how each imported entry is
 * converted and what a missing one means. A null string or a disengaged optional list stands for a
 * setting that was not given, and both the export and the summary leave it out.
 */
#include "engine/PropertyList.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"

#include "engine/ExtendedAttributes.h"
#include "engine/MediaFileWrapper.h"
#include "tags/MediaFileExpression.h"

#include <QFile>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace
{

constexpr OSType kDefaultOutputFileType = 0x41494646; // 'AIFF'
// getMP3TagOption() returns this value for as long as changing the tag version is switched off,
// whatever version is stored.
constexpr uint32_t kKeepTagVersionsOption = 4096;

// Export keys in the writer's order.
const char* const kExportKeys[] = {
    kMediaFileToolPreferencesExportKey,
    kKorvaneVersionKey,
    "_toolIdentifier",
    "_name",
    "_autoResolveAliases",
    "_enabled",
    "_usePreviousToolOutputPathAsSource",
    "_showResultsInWindow",
    "_options",
    "_sourceFolderPath",
    "_sourcePathArray",
    "_outputFolderPath",
    "_outputFilePath",
    "_maxNameLength",
    "_searchExpressionString",
    "_replaceExpressionString",
    "_missingDataString",
    "_stripCharactersString",
    "_extensionHandlingType",
    "_filenameCompatibilityType",
    "_leadingZeroType",
    "_fileMergeFlags",
    "_ID3TagVersionOption",
    "_changeID3TagVersion",
    "_createSeparateImageFileForMediaFiles",
    "_onlyCreateOneImageFilePerFolder",
    "_addArtworkToFilesInFolderFromFirstImageFile",
    "_mediaFileToolCustomIconAction",
    "_changeCustomIcon",
    "_addOrRemoveIconToParentsParentDirectory",
    "_overwriteExistingCustomIcons",
    "_giveImageFilesCustomIconsToo",
    "_giveImageFilesCustomIconsAction",
    "_renameAliasesNotOriginals",
    "_parentFolderExpression",
    "_folderHierarchyExpressionString",
    "_folderExpressions",
    "_findString",
    "_replaceString",
    "_searchNumbers",
    "_searchText",
    "_ignoreCase",
    "_catalogExpressionString",
    "_formatIDs0",
    "_formatIDs1",
    "_formatIDs2",
    "_formatIDs3",
    "_formatIDs4",
    "_lineEndingsType",
    "_formatType",
    "_openCatalogWhenFinished",
    "_useBOM",
    "_useSeparatorsToShowStructure",
    "_valueSeparator",
    "_addHeaderDescriptionLine",
    "_eliminateDuplicates",
    "_overwriteExistingFiles",
    "_floatPropertiesArray",
    "_integerPropertiesArray",
    "_stringPropertiesArray",
    "_dataPropertiesArray",
    "_metaData",
    "_artistArray",
    "_titleArray",
    "_artistArticlesAction",
    "_ignoreNonMediaFiles",
    "_changeCaseInFields",
    "_changeCaseType",
    "_swapDataInFields",
    "_swapDataType",
    "_removeSpaceInFields",
    "_removeSpaceType",
    "_copyMetaDataIntoExportedFile",
    "_adjustVolumes",
    "_outputFileType",
};

QString K(const char* key)
{
    return QString::fromLatin1(key);
}

// The leading integer of a text in the manner of intValue (0 when there is none), as 64 bits.
int64_t LeadingInteger(const QString& text)
{
    // For "  -12px" the spaces are skipped, the sign is noted, 1 and then 12 are built up, and the
    // p ends the loop, which gives -12. A text without digits, or with a sign alone, gives 0.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    int64_t n = 0;
    while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        n = n * 10 + (text[i].unicode() - '0');
        // The cap is applied after each digit, so n * 10 never exceeds 42949672950 and cannot
        // overflow 64 bits, however long the text is. "5000000000" ends as 4294967295, the largest
        // value ReadUnsigned() can return.
        if (n > 4294967295LL)
            n = 4294967295LL;
        ++i;
    }
    return negative ? -n : n;
}

// Brings whatever type a dictionary entry has to one integer, so that an import accepts numbers,
// booleans and texts alike. A missing entry arrives as an invalid variant, matches no branch and
// gives 0, as does an array or a map.
int64_t Integer64(const QVariant& v)
{
    const int id = v.metaType().id();
    if (id == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (PropertyListIsIntegerType(id))
        return v.toLongLong();
    if (id == QMetaType::Double || id == QMetaType::Float) {
        double d = v.toDouble();
        // NaN and the infinities have no integer value, and converting them would be undefined
        // behaviour.
        if (!std::isfinite(d))
            return 0;
        // The limits lie just inside the 64-bit range, because converting a double outside that
        // range is undefined. The fraction is cut off, so 3.9 gives 3 and -3.9 gives -3.
        return static_cast<int64_t>(std::fmax(-9.2e18, std::fmin(9.2e18, d)));
    }
    if (id == QMetaType::QString)
        return LeadingInteger(v.toString());
    return 0;
}

// Entries read as booleans: numbers are true when not 0; texts in the manner of boolValue.
bool ReadBool(const QVariantMap& dict, const char* key)
{
    // A missing key gives an invalid variant, which falls through to the final false. An import
    // therefore switches off each flag read this way that the dictionary does not mention.
    QVariant v = dict.value(K(key));
    const int id = v.metaType().id();
    if (id == QMetaType::Bool)
        return v.toBool();
    if (id == QMetaType::Double || id == QMetaType::Float)
        return v.toDouble() != 0.0;
    if (PropertyListIsIntegerType(id))
        return v.toLongLong() != 0;
    if (id == QMetaType::QString) {
        const QString text = v.toString();
        // Leading spaces are skipped, then a first letter of Y or T in either case means true,
        // whatever follows it: "yes" and "True" are true, "no" and "false" are not.
        qsizetype i = 0;
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i < text.size() && QStringLiteral("YyTt").contains(text[i]))
            return true;
        if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
            ++i;
        // Past the sign and the leading zeros, the first character decides. "007" stops at 7 and
        // is true, "-3" is true, while "0" runs to the end and "0.5" stops at the point, so both
        // are false.
        while (i < text.size() && text[i] == QLatin1Char('0'))
            ++i;
        return i < text.size() && text[i] >= QLatin1Char('1') && text[i] <= QLatin1Char('9');
    }
    return false;
}

// Keeps the low 32 bits. A stored -1 becomes 4294967295, which lets signed settings pass through
// an unsigned entry and return to -1 when the caller casts the result to int32_t.
uint32_t ReadUnsigned(const QVariantMap& dict, const char* key)
{
    return static_cast<uint32_t>(Integer64(dict.value(K(key))));
}

// The signed counterpart of ReadUnsigned(), for entries that are exported as signed numbers, such
// as a name length of -1.
int32_t ReadInt(const QVariantMap& dict, const char* key)
{
    return static_cast<int32_t>(Integer64(dict.value(K(key))));
}

// A string entry; false (the setting keeps its value) when it is missing or no string.
bool ReadString(const QVariantMap& dict, const char* key, QString* out)
{
    // There is no conversion here: a number stored under a string's key counts as missing, in
    // contrast to the lenient numeric readers above.
    QVariant v = dict.value(K(key));
    if (v.metaType().id() != QMetaType::QString)
        return false;
    *out = v.toString();
    // Null means "not set" to the export and the summary, so an entry that is present must not
    // come back as null, or it would vanish at the next export.
    if (out->isNull())
        *out = QString(QLatin1String(""));
    return true;
}

// An array entry; nullopt when it is missing or no array.
std::optional<QVariantList> ReadArray(const QVariantMap& dict, const char* key)
{
    // Both list types are accepted because an array made up only of strings may be held as a
    // QStringList. toList() turns either into a QVariantList, so callers handle one type.
    QVariant v = dict.value(K(key));
    const int id = v.metaType().id();
    if (id != QMetaType::QVariantList && id != QMetaType::QStringList)
        return std::nullopt;
    return v.toList();
}

// Extended-attribute edits keep only those whose name the attribute layer accepts: a non-empty
// name that does not name another namespace than the user one.
QVariantList AcceptableMetaDataEdits(const QVariantList& edits)
{
    // Entries that pass are copied unchanged and in their order. An edit that is not a map, or
    // whose name is not a string, is dropped without an error, so one bad entry does not stop the
    // import.
    QVariantList kept;
    for (const QVariant& edit : edits) {
        if (edit.metaType().id() != QMetaType::QVariantMap)
            continue;
        QVariant name = edit.toMap().value(K(kMediaFileToolMetaDataNameKey));
        if (name.metaType().id() != QMetaType::QString)
            continue;
        const QString text = name.toString();
        // The bare prefix "user." is refused because no name follows it, while "user.comment" and
        // a plain "comment" are kept. The comparisons are case sensitive.
        if (text.isEmpty() || text == QLatin1String("user.") || text.startsWith(QLatin1String("trusted.")) ||
            text.startsWith(QLatin1String("security.")) || text.startsWith(QLatin1String("system.")))
            continue;
        kept.append(edit);
    }
    return kept;
}

// Replaces a leading "~" or "~name" by the home folder of the current or the named user. A tilde
// anywhere else is left alone.
QString ExpandTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    // For "~user/x" the slash is at 5, so user is the 4 characters from index 1 and rest is "/x".
    // For "~/x" the slash is at 1 and user is empty. Without a slash, as in "~user", the length -1
    // takes everything after the tilde and rest stays empty.
    qsizetype slash = path.indexOf(QLatin1Char('/'));
    QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    QString rest = slash < 0 ? QString() : path.mid(slash);
    QByteArray home;
    struct passwd pw, *found = nullptr;
    // The lookup functions place the strings that pw points to in this buffer, so pw_dir has to be
    // copied into home before the function returns. An entry too large for the buffer makes the
    // call fail, which counts as no home folder.
    char buffer[4096];
    if (user.isEmpty()) {
        // HOME takes precedence over the password database, which is asked only when the variable
        // is unset or empty. For a named user the database is the only source.
        const char* env = std::getenv("HOME");
        if (env && *env)
            home = env;
        else if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    } else {
        QByteArray name = NativePathBytes(user);
        if (getpwnam_r(name.constData(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (home.isEmpty())
        return path; // kept as given when there is no such home folder
    QString result = PathFromNativeBytes(home);
    // rest brings its own slash, so a home of "/home/user/" is shortened first and gives
    // "/home/user/x" rather than a doubled slash. The size test keeps a home of "/" from being
    // emptied.
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result + rest;
}

// The translation of the yes/no keys in the application's strings.
QString Localized(const char* key)
{
    // Two keys have a text here; any other key is returned as it is and would show up unchanged in
    // the summary.
    if (std::strcmp(key, "kYesKey") == 0)
        return QStringLiteral("Yes");
    if (std::strcmp(key, "kNoKey") == 0)
        return QStringLiteral("No");
    return QString::fromLatin1(key);
}

QString YesNo(bool value)
{
    return Localized(value ? "kYesKey" : "kNoKey");
}

QString FourCharCodeText(OSType code)
{
    // The highest byte comes first: 0x41494646 shifted right by 24 gives 0x41, 'A', and the casts
    // keep the low byte of each further shift, 0x49, 0x46 and 0x46, so the text is "AIFF".
    char text[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                    static_cast<char>(code), 0};
    // The explicit length makes the result four characters long even when the code contains zero
    // bytes.
    return QString::fromLatin1(text, 4);
}

// Builds one entry of the property lists. description() reads the same two keys back, and the
// lists are exported as they stand, so changing a key or a value's type here also changes the
// exported form.
QVariantMap PropertyDictionary(MediaFileDataID dataID, const QVariant& value)
{
    QVariantMap dict;
    dict.insert(K(kMediaFileToolPropertyDataIDKey), QVariant(static_cast<uint>(dataID)));
    dict.insert(K(kMediaFileToolPropertyValueKey), value);
    return dict;
}

} // namespace

// ---- creation ----

std::shared_ptr<MediaFileToolPreferences> MediaFileToolPreferences::mediaFileToolPreferences()
{
    return std::shared_ptr<MediaFileToolPreferences>(new MediaFileToolPreferences());
}

// These defaults apply to a new object only. An import does not fall back on them for missing
// numbers and flags, which become 0 and false.
MediaFileToolPreferences::MediaFileToolPreferences()
{
    setMaxFileNameLength(255);
    setRenameAliasesNotOriginals(false);
    setParentFolderExpression(QString());
    // 1024 is neither 0 nor one of the bits named in description(), so the summary of a new object
    // has no entry about options at all.
    setOptions(1024);
    // In getRenamedFileSample() the value 1 selects padding track numbers to the width of the
    // total.
    setLeadingZeroType(1);
    setFilenameCompatibilityType(0);
    // description() shows 2 as "leave as is".
    setExtensionHandlingType(2);
    setMP3TagVersion(false, kKeepTagVersionsOption);
    setOverwriteExistingCustomIcons(true);
    setOutputFileType(kDefaultOutputFileType);
    setIgnoreNonMediaFiles(true);
    setEnabled(true);
    metaDataAPIsAvailable_ = MetaDataAPIsAvailable();
}

// ---- setters with rules of their own ----

void MediaFileToolPreferences::setOutputFilePath(const QString& value)
{
    // The tilde is expanded when the path is set, so the stored, exported and described path is
    // already the full one. Null stays null and keeps the meaning "not set".
    outputFilePath_ = value.isNull() ? QString() : ExpandTilde(value);
}

// The array must hold at least five values, since no length is passed. A null pointer resets all
// five to 0.
void MediaFileToolPreferences::setFormatIDs(const int32_t* ids)
{
    for (int i = 0; i < 5; ++i)
        formatIDs_[i] = ids ? ids[i] : 0;
}

// The list comes into being with the first property added, so before that the export has no entry
// for it. Adding the same dataID twice keeps both entries, in the order of the calls.
void MediaFileToolPreferences::addFloatPropertyToChange(double value, MediaFileDataID dataID)
{
    if (!floatProperties_)
        floatProperties_.emplace();
    floatProperties_->append(PropertyDictionary(dataID, QVariant(value)));
}

void MediaFileToolPreferences::addIntegerPropertyToChange(int32_t value, MediaFileDataID dataID)
{
    if (!integerProperties_)
        integerProperties_.emplace();
    integerProperties_->append(PropertyDictionary(dataID, QVariant(static_cast<int>(value))));
}

void MediaFileToolPreferences::addStringPropertyToChange(const QString& value, MediaFileDataID dataID)
{
    // The list is created before the value is checked. Adding a null value therefore stores no
    // property but still leaves an empty list, which is exported as an empty array instead of
    // being left out.
    if (!stringProperties_)
        stringProperties_.emplace();
    if (!value.isNull())
        stringProperties_->append(PropertyDictionary(dataID, QVariant(value)));
}

void MediaFileToolPreferences::addDataPropertyToChange(const QByteArray& value, MediaFileDataID dataID)
{
    // As with strings, a null value adds no entry but does bring the list into existence.
    if (!dataProperties_)
        dataProperties_.emplace();
    if (!value.isNull())
        dataProperties_->append(PropertyDictionary(dataID, QVariant(value)));
}

// Replaces the whole list rather than appending to it. A missing list is logged and the present
// one is kept, so this call cannot clear it.
void MediaFileToolPreferences::addArtistArrayToChange(const std::optional<QVariantList>& value)
{
    if (!value) {
        std::fprintf(stderr, "[%s] Attempt to add a nil artist array\n", className().toUtf8().constData());
        return;
    }
    artistArray_ = value;
}

// Follows the same rule as the artist list: a given list replaces the old one, and a missing one
// is logged and ignored.
void MediaFileToolPreferences::addTitleArrayToChange(const std::optional<QVariantList>& value)
{
    if (!value) {
        std::fprintf(stderr, "[%s] Attempt to add a nil title array\n", className().toUtf8().constData());
        return;
    }
    titleArray_ = value;
}

// The stored version counts only while the change flag is on. Callers should use this method
// rather than the field, which may hold a version that is not in force.
uint32_t MediaFileToolPreferences::getMP3TagOption() const
{
    return changeID3TagVersion_ ? ID3TagVersionOption_ : kKeepTagVersionsOption;
}

// ---- export ----

QStringList MediaFileToolPreferences::exportKeyOrder()
{
    // A QVariantMap sorts its keys, so the intended order cannot be recovered from the dictionary
    // and is supplied here. A key added to getDictionaryRepresentation() belongs in kExportKeys as
    // well.
    QStringList keys;
    for (const char* key : kExportKeys)
        keys << K(key);
    return keys;
}

// Numbers and flags are written whatever their value, while null strings and disengaged lists are
// left out. On import, a missing string then leaves the setting as it is.
QVariantMap MediaFileToolPreferences::getDictionaryRepresentation() const
{
    QVariantMap d;
    // Signed settings are cast to unsigned before they get here, so -1 is stored as 4294967295.
    // The import reads it with ReadUnsigned() and casts back, which gives -1 again.
    auto u = [&d](const char* key, uint32_t value) { d.insert(K(key), QVariant(static_cast<uint>(value))); };
    auto b = [&d](const char* key, bool value) { d.insert(K(key), QVariant(value)); };
    auto s = [&d](const char* key, const QString& value) {
        if (!value.isNull())
            d.insert(K(key), QVariant(value));
    };
    auto a = [&d](const char* key, const std::optional<QVariantList>& value) {
        if (value)
            d.insert(K(key), QVariant(*value));
    };

    d.insert(K(kMediaFileToolPreferencesExportKey), K(kMediaFileToolPreferencesExportValue));
    // The import refuses a dictionary without this key, so it has to be written even though its
    // value is not compared there.
    d.insert(K(kKorvaneVersionKey), GetKorvaneVersionString());
    u("_toolIdentifier", static_cast<uint32_t>(toolIdentifier_));
    s("_name", name_);
    b("_autoResolveAliases", autoResolveAliases_);
    b("_enabled", enabled_);
    b("_usePreviousToolOutputPathAsSource", usePreviousToolOutputPathAsSource_);
    b("_showResultsInWindow", showResultsInWindow_);
    u("_options", options_);
    s("_sourceFolderPath", sourceFolderPath_);
    a("_sourcePathArray", sourcePathArray_);
    s("_outputFolderPath", outputFolderPath_);
    s("_outputFilePath", outputFilePath_);
    // Written as a signed number, unlike most of the integers, so that -1, which description()
    // treats as nothing to show, stays readable as -1.
    d.insert(K("_maxNameLength"), QVariant(static_cast<int>(maxNameLength_)));
    s("_searchExpressionString", searchExpressionString_);
    s("_replaceExpressionString", replaceExpressionString_);
    s("_missingDataString", missingDataString_);
    s("_stripCharactersString", stripCharactersString_);
    u("_extensionHandlingType", extensionHandlingType_);
    u("_filenameCompatibilityType", filenameCompatibilityType_);
    u("_leadingZeroType", leadingZeroType_);
    u("_fileMergeFlags", fileMergeFlags_);
    u("_ID3TagVersionOption", ID3TagVersionOption_);
    b("_changeID3TagVersion", changeID3TagVersion_);
    b("_createSeparateImageFileForMediaFiles", createSeparateImageFileForMediaFiles_);
    b("_onlyCreateOneImageFilePerFolder", onlyCreateOneImageFilePerFolder_);
    b("_addArtworkToFilesInFolderFromFirstImageFile", addArtworkFromFirstImageFile_);
    u("_mediaFileToolCustomIconAction", customIconAction_);
    b("_changeCustomIcon", changeCustomIcon_);
    b("_addOrRemoveIconToParentsParentDirectory", addOrRemoveIconToParentsParentDirectory_);
    b("_overwriteExistingCustomIcons", overwriteExistingCustomIcons_);
    b("_giveImageFilesCustomIconsToo", giveImageFilesCustomIconsToo_);
    u("_giveImageFilesCustomIconsAction", giveImageFilesCustomIconsAction_);
    b("_renameAliasesNotOriginals", renameAliasesNotOriginals_);
    s("_parentFolderExpression", parentFolderExpression_);
    s("_folderHierarchyExpressionString", folderHierarchyExpressionString_);
    a("_folderExpressions", folderExpressions_);
    s("_findString", findString_);
    s("_replaceString", replaceString_);
    b("_searchNumbers", searchNumbers_);
    b("_searchText", searchText_);
    b("_ignoreCase", ignoreCase_);
    s("_catalogExpressionString", catalogExpressionString_);
    u("_formatIDs0", static_cast<uint32_t>(formatIDs_[0]));
    u("_formatIDs1", static_cast<uint32_t>(formatIDs_[1]));
    u("_formatIDs2", static_cast<uint32_t>(formatIDs_[2]));
    u("_formatIDs3", static_cast<uint32_t>(formatIDs_[3]));
    u("_formatIDs4", static_cast<uint32_t>(formatIDs_[4]));
    u("_lineEndingsType", lineEndingsType_);
    u("_formatType", formatType_);
    b("_openCatalogWhenFinished", openCatalogWhenFinished_);
    b("_useBOM", useBOM_);
    b("_useSeparatorsToShowStructure", useSeparatorsToShowStructure_);
    s("_valueSeparator", valueSeparator_);
    b("_addHeaderDescriptionLine", addHeaderDescriptionLine_);
    b("_eliminateDuplicates", eliminateDuplicates_);
    b("_overwriteExistingFiles", overwriteExistingFiles_);
    a("_floatPropertiesArray", floatProperties_);
    a("_integerPropertiesArray", integerProperties_);
    a("_stringPropertiesArray", stringProperties_);
    a("_dataPropertiesArray", dataProperties_);
    a("_metaData", metaData_);
    a("_artistArray", artistArray_);
    a("_titleArray", titleArray_);
    u("_artistArticlesAction", artistArticlesAction_);
    b("_ignoreNonMediaFiles", ignoreNonMediaFiles_);
    b("_changeCaseInFields", changeCaseInFields_);
    u("_changeCaseType", static_cast<uint32_t>(changeCaseType_));
    b("_swapDataInFields", swapDataInFields_);
    u("_swapDataType", static_cast<uint32_t>(swapDataType_));
    b("_removeSpaceInFields", removeSpaceInFields_);
    u("_removeSpaceType", static_cast<uint32_t>(removeSpaceType_));
    b("_copyMetaDataIntoExportedFile", copyMetaDataIntoExportedFile_);
    b("_adjustVolumes", adjustVolumes_);
    u("_outputFileType", outputFileType_);
    return d;
}

// Both checks come before the first setter, so a refused dictionary leaves the object unchanged.
// After them nothing fails: entries of an unexpected type are converted, skipped or read as 0 or
// false, and the result is noErr.
OSStatus MediaFileToolPreferences::setValuesFromDictionaryRepresentation(const QVariantMap& d)
{
    // The identifying entry may be absent, but when it is present it must be the expected string,
    // otherwise the dictionary belongs to something else and kIDErr is returned.
    auto header = d.constFind(K(kMediaFileToolPreferencesExportKey));
    if (header != d.cend() && (header.value().metaType().id() != QMetaType::QString ||
                               header.value().toString() != QLatin1String(kMediaFileToolPreferencesExportValue)))
        return kIDErr;
    // Only the presence of the version is required; its value and type are not examined.
    if (!d.contains(K(kKorvaneVersionKey)))
        return kVersionErr;

    QString text;
    // A missing identifier is read as 0, for which description() shows the sections of all tools.
    setToolIdentifier(static_cast<MediaFileToolIdentifier>(ReadUnsigned(d, "_toolIdentifier")));
    // The string settings follow this pattern: the setter runs only when the entry is a string, so
    // a partial dictionary leaves the others as they were. The shared text variable is used only
    // after a successful read and never carries over an earlier value.
    if (ReadString(d, "_name", &text))
        setName(text);
    setShowResultsInWindow(ReadBool(d, "_showResultsInWindow"));
    setEnabled(ReadBool(d, "_enabled"));
    setUsePreviousToolOutputPathAsSource(ReadBool(d, "_usePreviousToolOutputPathAsSource"));
    setAutoResolveAliases(ReadBool(d, "_autoResolveAliases"));
    setOptions(ReadUnsigned(d, "_options"));
    // Lists have no such guard. A missing array is handed to the setter as nullopt rather than
    // being skipped.
    setSourcePathArray(ReadArray(d, "_sourcePathArray"));
    if (ReadString(d, "_sourceFolderPath", &text))
        setSourceFolderPath(text);
    if (ReadString(d, "_outputFolderPath", &text))
        setOutputFolderPath(text);
    if (ReadString(d, "_outputFilePath", &text))
        setOutputFilePath(text);
    setMaxFileNameLength(ReadInt(d, "_maxNameLength"));
    if (ReadString(d, "_searchExpressionString", &text))
        setSearchExpressionString(text);
    if (ReadString(d, "_replaceExpressionString", &text))
        setReplaceExpressionString(text);
    if (ReadString(d, "_missingDataString", &text))
        setMissingDataString(text);
    if (ReadString(d, "_stripCharactersString", &text))
        setStripCharactersString(text);
    setExtensionHandlingType(ReadUnsigned(d, "_extensionHandlingType"));
    setFilenameCompatibilityType(ReadUnsigned(d, "_filenameCompatibilityType"));
    setLeadingZeroType(ReadUnsigned(d, "_leadingZeroType"));
    setFileMergeFlags(ReadUnsigned(d, "_fileMergeFlags"));
    // The flag and the version travel together, so a stored version survives the round trip even
    // while the change is switched off.
    setMP3TagVersion(ReadBool(d, "_changeID3TagVersion"), ReadUnsigned(d, "_ID3TagVersionOption"));
    setOverwriteExisting(ReadBool(d, "_overwriteExistingFiles"));
    setCreateSeparateImageFileForMediaFiles(ReadBool(d, "_createSeparateImageFileForMediaFiles"),
                                            ReadBool(d, "_onlyCreateOneImageFilePerFolder"));
    setAddArtworkToFilesInFolderFromFirstImageFile(ReadBool(d, "_addArtworkToFilesInFolderFromFirstImageFile"));
    setFolderChangeCustomIcon(ReadBool(d, "_changeCustomIcon"), ReadUnsigned(d, "_mediaFileToolCustomIconAction"),
                              ReadBool(d, "_addOrRemoveIconToParentsParentDirectory"));
    setOverwriteExistingCustomIcons(ReadBool(d, "_overwriteExistingCustomIcons"));
    setGiveImageFilesCustomIcons(ReadBool(d, "_giveImageFilesCustomIconsToo"),
                                 ReadUnsigned(d, "_giveImageFilesCustomIconsAction"));
    setRenameAliasesNotOriginals(ReadBool(d, "_renameAliasesNotOriginals"));
    if (ReadString(d, "_parentFolderExpression", &text))
        setParentFolderExpression(text);
    if (ReadString(d, "_folderHierarchyExpressionString", &text))
        setFolderHierarchyExpressionString(text);
    setFolderExpressions(ReadArray(d, "_folderExpressions"));
    if (ReadString(d, "_findString", &text))
        setFindString(text);
    if (ReadString(d, "_replaceString", &text))
        setReplaceString(text);
    setSearchNumbers(ReadBool(d, "_searchNumbers"), ReadBool(d, "_searchText"));
    setIgnoreCase(ReadBool(d, "_ignoreCase"));
    if (ReadString(d, "_catalogExpressionString", &text))
        setCatalogExpressionString(text);
    // The five values are exported under separate keys and put back one by one. The cast restores
    // negative values from their unsigned form, and a missing key gives 0.
    formatIDs_[0] = static_cast<int32_t>(ReadUnsigned(d, "_formatIDs0"));
    formatIDs_[1] = static_cast<int32_t>(ReadUnsigned(d, "_formatIDs1"));
    formatIDs_[2] = static_cast<int32_t>(ReadUnsigned(d, "_formatIDs2"));
    formatIDs_[3] = static_cast<int32_t>(ReadUnsigned(d, "_formatIDs3"));
    formatIDs_[4] = static_cast<int32_t>(ReadUnsigned(d, "_formatIDs4"));
    setLineEndingsType(ReadUnsigned(d, "_lineEndingsType"));
    // The number is narrowed to the two known formats: 0 or a missing entry gives 0, and any other
    // number, such as 2, gives 1.
    setFormatType(ReadBool(d, "_formatType") ? 1 : 0);
    setOpenCatalogWhenFinished(ReadBool(d, "_openCatalogWhenFinished"));
    setUseUTF8BOM(ReadBool(d, "_useBOM"));
    setUseSeparatorsToShowStructure(ReadBool(d, "_useSeparatorsToShowStructure"));
    if (ReadString(d, "_valueSeparator", &text))
        setValueSeparator(text);
    setAddHeaderDescriptionLine(ReadBool(d, "_addHeaderDescriptionLine"));
    setEliminateDuplicates(ReadBool(d, "_eliminateDuplicates"));
    setFloatPropertiesArray(ReadArray(d, "_floatPropertiesArray"));
    setIntegerPropertiesArray(ReadArray(d, "_integerPropertiesArray"));
    setStringPropertiesArray(ReadArray(d, "_stringPropertiesArray"));
    setDataPropertiesArray(ReadArray(d, "_dataPropertiesArray"));
    // The edits are filtered on import because they may come from outside and name attributes that
    // cannot be set. A missing array stays nullopt, whereas an array whose entries are all refused
    // becomes an empty list.
    std::optional<QVariantList> edits = ReadArray(d, "_metaData");
    if (edits)
        edits = AcceptableMetaDataEdits(*edits);
    setMetaData(edits);
    setArtistArrayToChange(ReadArray(d, "_artistArray"));
    setTitleArrayToChange(ReadArray(d, "_titleArray"));
    setArtistArticlesAction(ReadUnsigned(d, "_artistArticlesAction"));
    setIgnoreNonMediaFiles(ReadBool(d, "_ignoreNonMediaFiles"));
    setChangeCaseOfFields(ReadBool(d, "_changeCaseInFields"), static_cast<int32_t>(ReadUnsigned(d, "_changeCaseType")));
    setSwapDataInFields(ReadBool(d, "_swapDataInFields"), static_cast<int32_t>(ReadUnsigned(d, "_swapDataType")));
    setRemoveSpaceInFields(ReadBool(d, "_removeSpaceInFields"),
                           static_cast<int32_t>(ReadUnsigned(d, "_removeSpaceType")));
    setOutputFileType(ReadUnsigned(d, "_outputFileType"));
    // Read as a number: an exported true becomes 1 in Integer64(), and a text counts by its
    // leading digits.
    setCopyMetaDataIntoExportedFile(ReadUnsigned(d, "_copyMetaDataIntoExportedFile") != 0);
    setAdjustVolumes(ReadBool(d, "_adjustVolumes"));
    return noErr;
}

// ---- summary ----

QString MediaFileToolPreferences::description() const
{
    return description(false);
}

// Appends one entry after another to a single string through the small lambdas below. General
// settings come first, then the sections that belong to the tool.
QString MediaFileToolPreferences::description(bool oneEntryPerLine) const
{
    QString t;
    t.reserve(100);
    auto flag = [&t](const char* label, bool value) { t += QString::fromLatin1(label) + YesNo(value) + "; "; };
    auto text = [&t](const char* label, const QString& value) {
        if (!value.isNull())
            t += QString::fromLatin1(label) + value + "; ";
    };
    // The value serves as an index into the texts, so their order is part of the meaning and a new
    // text belongs at the end. A value past the last text adds nothing, which keeps an unknown
    // imported number from reading outside the list.
    auto pick = [&t](uint32_t value, std::initializer_list<const char*> names) {
        if (value < names.size())
            t += QString::fromLatin1(names.begin()[value]);
    };

    flag("enabled: ", enabled_);
    flag("show results: ", showResultsInWindow_);
    flag("use last output: ", usePreviousToolOutputPathAsSource_);

    if (options_ == 0) {
        t += "options: none; ";
    } else {
        static const struct {
            uint32_t bit;
            const char* text;
        } kOptionTexts[] = {
            {0x10000, "option: dont change mod date; "},
            {0x20000, "option: dont open non audio files; "},
            {0x01, "mp3 tag: use padding, "},
            {0x02, "mp3 tag: check unicode endianness; "},
            {0x04, "mp3 tag: preserve unicode; "},
            {0x08, "mp3 tag: force unicode; "},
            {0x10, "mp3 tag: use little endian unicode; "},
            {0x20, "mp3 tag: reverse unicode endianness; "},
            {0x40, "mp3 tag: write sync safe v2.4; "},
        };
        // Bits are tested independently, so 0x05 yields both the padding and the preserve-unicode
        // text. Bits without a text are passed over in silence.
        for (const auto& option : kOptionTexts)
            if (options_ & option.bit)
                t += QString::fromLatin1(option.text);
    }

    text("outputFolderPath: ", outputFolderPath_);
    // Only the last path component is shown: for "/a/b.txt" the last slash is at 2 and the text
    // from 3 on is "b.txt". Without a slash lastIndexOf() gives -1, so the text starts at 0 and is
    // shown whole.
    if (!outputFilePath_.isNull())
        text("outputFileName: ", outputFilePath_.mid(outputFilePath_.lastIndexOf(QLatin1Char('/')) + 1));
    if (maxNameLength_ != -1)
        t += QStringLiteral("max name len: %1; ").arg(maxNameLength_);
    text("search expr: ", searchExpressionString_);
    text("replace expr: ", replaceExpressionString_);
    text("missing data string: ", missingDataString_);
    text("strip chars string: ", stripCharactersString_);

    pick(extensionHandlingType_, {"extension: hide; ", "extension: show; ", "extension: leave as is; "});
    pick(filenameCompatibilityType_,
         {"filename compat: Mac; ", "filename compat: Win; ", "filename compat: ISO9660; "});
    // Only bit 0x01 has a text. Flags that are not 0 but lack this bit, such as 2, add no entry.
    if (fileMergeFlags_ == 0)
        t += "media info merge flags: none; ";
    else if (fileMergeFlags_ & 0x01)
        t += "media info merge flags: overwrite; ";

    flag("ignore non media files: ", ignoreNonMediaFiles_);
    flag("overwrite existing files: ", overwriteExistingFiles_);

    // An identifier of 0 opens every section, so settings that are not tied to a tool are
    // described in full. Otherwise only the sections of that one tool appear.
    auto section = [this](MediaFileToolIdentifier id) { return toolIdentifier_ == 0 || toolIdentifier_ == id; };

    if (section(kMediaFileToolIdentifierFoldersAndIcons)) {
        flag("createSeparateImageFile: ", createSeparateImageFileForMediaFiles_);
        flag("only Create One Image per folder: ", onlyCreateOneImageFilePerFolder_);
        flag("add Artwork To Files From First Image File: ", addArtworkFromFirstImageFile_);
        flag("change folder icon: ", changeCustomIcon_);
        flag("change parent folder icon: ", addOrRemoveIconToParentsParentDirectory_);
        // The first text holds the place of value 0, so that 1 selects "remove". Without it every
        // later text would shift by one.
        pick(customIconAction_, {"", "folder icons: remove; ", "folder icons: from first image; ",
                                 "folder icons: from first media file; ", "folder icons: from anything found; "});
        flag("overwrite existing custom icons: ", overwriteExistingCustomIcons_);
        flag("give image files custom icons: ", giveImageFilesCustomIconsToo_);
        // Only 1 means remove; every other value, unknown ones included, is described as add.
        t += giveImageFilesCustomIconsAction_ == 1 ? "image custom icons: remove; " : "image custom icons: add; ";
    }
    // The catalog creator's entries come in two parts, these two and a longer group after the
    // find-and-replace section. The order of the blocks is the order of the text.
    if (section(kMediaFileToolIdentifierCatalogCreator)) {
        flag("rename aliases: ", renameAliasesNotOriginals_);
        text("parent folder expr: ", parentFolderExpression_);
    }
    if (section(kMediaFileToolIdentifierConvertFilenamesToData)) {
        text("folder hierarchy expr: ", folderHierarchyExpressionString_);
        if (folderExpressions_)
            t += QStringLiteral("folder expr count: %1; ").arg(folderExpressions_->size());
    }
    if (section(kMediaFileToolIdentifierFindAndReplace)) {
        text("find string: ", findString_);
        text("replace string: ", replaceString_);
        flag("search numbers: ", searchNumbers_);
        flag("search text: ", searchText_);
        flag("ignore case: ", ignoreCase_);
    }
    if (section(kMediaFileToolIdentifierCatalogCreator)) {
        text("catalog expr: ", catalogExpressionString_);
        pick(lineEndingsType_, {"line endings: Mac; ", "line endings: DOS; ", "line endings: Unix; "});
        pick(formatType_, {"catalog format type: use data IDs; ", "catalog format type: use expression; "});
        flag("useBOM: ", useBOM_);
        flag("open cat: ", openCatalogWhenFinished_);
        flag("use separators: ", useSeparatorsToShowStructure_);
        text("value separator: ", valueSeparator_);
        flag("add header: ", addHeaderDescriptionLine_);
        flag("elim. dupes: ", eliminateDuplicates_);
    }
    if (section(kMediaFileToolIdentifierDataChanger)) {
        // Lists one kind of property change, looking up a readable name for each dataID. withValue
        // is false for the raw byte lists, whose entries are shown by name alone.
        auto changes = [&t](const std::optional<QVariantList>& list, bool withValue) {
            if (!list)
                return;
            for (const QVariant& item : *list) {
                // Imported lists are not checked entry by entry, so an item may be something other
                // than a map. toMap() then gives an empty map, and the dataID is read as 0.
                const QVariantMap property = item.toMap();
                // Integer64() is used because an imported dataID may have another number type than
                // the unsigned one PropertyDictionary() stores.
                MediaFileDataID dataID =
                    static_cast<MediaFileDataID>(Integer64(property.value(K(kMediaFileToolPropertyDataIDKey))));
                QString name = QString::fromUtf8(MediaFileGetGenericNameForDataID(dataID));
                if (withValue)
                    t += QStringLiteral("change '%1' to: %2; ")
                             .arg(name, property.value(K(kMediaFileToolPropertyValueKey)).toString());
                else
                    t += QStringLiteral("change '%1'; ").arg(name);
            }
        };
        changes(floatProperties_, true);
        changes(integerProperties_, true);
        changes(stringProperties_, true);
        changes(dataProperties_, false);
        if (artistArray_ && !artistArray_->isEmpty())
            t += QStringLiteral("artists change count: %1; ").arg(artistArray_->size());
        if (titleArray_ && !titleArray_->isEmpty())
            t += QStringLiteral("titles change count: %1; ").arg(titleArray_->size());
        if (metaData_ && !metaData_->isEmpty())
            t += QStringLiteral("file system metadata change count: %1; ").arg(metaData_->size());
        pick(artistArticlesAction_, {"", "articles: move to front; ", "articles: rearrange; ", "article: remove; "});
        flag("change case: ", changeCaseInFields_);
        // The kind of change is named only when the change is switched on. The sign is tested
        // first because pick() takes an unsigned index and a negative type has no text.
        if (changeCaseInFields_ && changeCaseType_ >= 0)
            pick(static_cast<uint32_t>(changeCaseType_),
                 {"change case: UPPERCASE; ", "change case: lowercase; ", "change case: Title Caps; ",
                  "change case: Title and Roman Numeral Caps; ", "change case: First upper then ignore the rest; ",
                  "change case: First upper then lowercase the rest; ", "change case: Proper Caps; ",
                  "change case: Proper and Roman Number Caps; ", "change case: WeIrD CaSe; "});
        flag("swap data: ", swapDataInFields_);
        if (swapDataInFields_ && swapDataType_ >= 0)
            pick(static_cast<uint32_t>(swapDataType_),
                 {"swap data: Artist/Album; ", "swap data: Artist/Title; ", "swap data: Album/Title; "});
        flag("remove spaces: ", removeSpaceInFields_);
        if (removeSpaceInFields_ && removeSpaceType_ >= 0)
            pick(static_cast<uint32_t>(removeSpaceType_),
                 {"remove spaces: Leading only; ", "remove spaces: Trailing only; ",
                  "remove spaces: Leading & Trailing; "});
    }
    if (section(kMediaFileToolIdentifierMusicConverter)) {
        t += QStringLiteral("outputFileType: %1; ").arg(FourCharCodeText(outputFileType_));
        flag("copy metadata into export: ", copyMetaDataIntoExportedFile_);
    }

    // Entries are split at "; " once the text is finished, so a new entry needs that ending to get
    // a line of its own.
    if (oneEntryPerLine)
        t.replace(QLatin1String("; "), QLatin1String("\n"));
    return t;
}

// ---- renamer preview ----

QString MediaFileToolPreferences::getRenamedFileSample() const
{
    // Without an expression there is nothing to preview, and a null string is returned, as it is
    // for a failed or empty expansion below. Callers can test for all of these in the same way.
    if (searchExpressionString_.isEmpty())
        return QString();
    MediaFileExpressionData data;
    // The preview uses built-in example data instead of a real file. Whatever this call sets up
    // has to be released after the parse, on every path.
    MediaFileExpressionDataInitExamples(&data);
    // The padding flag follows leadingZeroType_: 0 asks for two digits and 1 for the width of the
    // track total. Any other value sets neither flag.
    if (leadingZeroType_ == 0)
        data.options |= kMediaFileExpressionTrackTwoDigits;
    if (leadingZeroType_ == 1)
        data.options |= kMediaFileExpressionTrackPadToTotal;
    if (options_ & kMediaFileToolOptionRemoveArticles)
        data.options |= kMediaFileExpressionRemoveArticles;
    char* expanded = nullptr;
    OSStatus err = MediaFileExpressionParse(searchExpressionString_.toUtf8().constData(), &data, &expanded);
    // Released right after parsing and before the result is examined, so the early return below
    // needs no release of its own.
    MediaFileExpressionDataRelease(&data);
    // Three cases end here: an error, no text and an empty text. The parser may have allocated a
    // buffer in any of them, and free() accepts null, so one call covers all three.
    if (err != noErr || !expanded || !*expanded) {
        free(expanded);
        return QString();
    }
    // The text is copied into a QString before the C buffer is freed, since expanded must not be
    // used afterwards.
    QString text = QString::fromUtf8(expanded);
    free(expanded);
    // The character options are applied to the expanded name, not to the expression, so they also
    // affect the text that came from the example data.
    return ModifyStringWithOptions(text, (options_ & kMediaFileToolOptionSpacesToUnderscores) != 0, false,
                                   (options_ & kMediaFileToolOptionStripCharacters) != 0, stripCharactersString_, false,
                                   filenameCompatibilityType_);
}
