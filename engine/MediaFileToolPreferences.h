// MediaFileToolPreferences: every setting of one batch run. A front end fills one object and gives
// it to a tool, which reads it. The object writes its settings into a property-list dictionary
// and sets them again from one (the tool-preferences export), renders a summary of itself
// (description) and a preview of the renamer's naming expression (getRenamedFileSample).
//
// Object-valued settings can be unset: strings are unset when null (QString()), lists when
// std::nullopt. Unset settings are left out of the export.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

#include "tags/MediaFile.h"
#include "utility/plat/Status.h"

// Header entry of the tool-preferences export (the version entry is kKorvaneVersionKey).
inline constexpr char kMediaFileToolPreferencesExportKey[] = "kMediaFileToolPreferencesExportKey";
// Part of the saved format. The import answers kIDErr for a foreign header, so a changed text here
// would cut off exports written with the old one.
inline constexpr char kMediaFileToolPreferencesExportValue[] = "KORVANE MEDIA FILE TOOL PREFERENCES EXPORT";

// Keys of the property dictionaries (the float, integer, string and data lists).
inline constexpr char kMediaFileToolPropertyDataIDKey[] = "MediaFileDataID";
// The type stored under this key depends on which list holds the dictionary: a double, an int32_t,
// a QString or a QByteArray. Nothing in the dictionary itself says which, so an entry must stay in
// the list of its kind.
inline constexpr char kMediaFileToolPropertyValueKey[] = "value";

// Keys of the extended-attribute edit dictionaries (the metadata list).
inline constexpr char kMediaFileToolMetaDataAddKey[] = "add";
inline constexpr char kMediaFileToolMetaDataNameKey[] = "name";
// Holds a string, unlike the entries of the data property list, whose values are QByteArray.
inline constexpr char kMediaFileToolMetaDataDataKey[] = "data";

// A plain integer and not an enum type, so the compiler accepts any int32_t as an identifier and
// setToolIdentifier stores it unchecked. Code that switches on it needs a branch for unknown
// values.
typedef int32_t MediaFileToolIdentifier;
// Each value is written out because the identifier is a setting like the others and travels in the
// export as a number. Give a new tool an unused number; renumbering an old one would change which
// tool a saved export refers to.
enum : int32_t {
    kMediaFileToolIdentifierNone = 0,
    kMediaFileToolIdentifierFoldersAndIcons = 10,
    kMediaFileToolIdentifierCatalogCreator = 20,
    kMediaFileToolIdentifierConvertFilenamesToData = 30,
    kMediaFileToolIdentifierCopier = 31,
    kMediaFileToolIdentifierDataChanger = 40,
    kMediaFileToolIdentifierImportExport = 50,
    kMediaFileToolIdentifierDataMover = 60,
    kMediaFileToolIdentifierRenamer = 70,
    kMediaFileToolIdentifierFindAndReplace = 80,
    kMediaFileToolIdentifierMusicConverter = 81,
    kMediaFileToolIdentifierOrganizer = 90,
    kMediaFileToolIdentifierTrackNumberer = 100,
};

// Bits of options().
enum : uint32_t {
    // The options combine with a bitwise OR: 0x01 | 0x02 | 0x08 gives 0x0B, and 0x20002 means
    // strip characters plus leave non-audio files unopened. Because this bit has two uses, a
    // change to it for the renamer also affects what the summary says about mp3 padding.
    kMediaFileToolOptionSpacesToUnderscores = 0x01, // renamer; also "mp3 tag: use padding" in the summary
    kMediaFileToolOptionStripCharacters = 0x02,
    kMediaFileToolOptionRemoveArticles = 0x08,
    kMediaFileToolOptionDontChangeModDate = 0x10000,
    kMediaFileToolOptionDontOpenNonAudioFiles = 0x20000,
};

// Mostly a plain store: the inline setters check nothing and do not adjust other settings, so
// combinations that make no sense together are kept as given and the tool has to cope with them. A
// new setting needs more than a field and accessors: the export writer, the import and
// exportKeyOrder have to agree on its key. exportKeyOrder is separate because a QVariantMap sorts
// its entries by key and so loses the order in which they were added. There is no locking, so
// finish filling the object before another thread reads it.
class MediaFileToolPreferences
{
  public:
    // The general defaults (a tool's own defaults: mediaFileToolPreferencesWithSmartDefaultsForToolOfClass
    // in app/toolwindows/ToolPreferencesDefaults.h).
    static std::shared_ptr<MediaFileToolPreferences> mediaFileToolPreferences();

    // Virtual so that a subclass object can be deleted through a base pointer. Declaring it also
    // suppresses the implicit move operations, so std::move on such an object makes a copy.
    virtual ~MediaFileToolPreferences() = default;
    // A subclass that does not override this reports the base name.
    virtual QString className() const { return QStringLiteral("MediaFileToolPreferences"); }

    // ---- export ----

    // The export dictionary: the two header entries and every setting under its export key.
    QVariantMap getDictionaryRepresentation() const;
    // The export keys in the order the writer adds them (header entries first).
    static QStringList exportKeyOrder();
    // 0, kIDErr for a foreign header, kVersionErr without a version entry (nothing changed then).
    OSStatus setValuesFromDictionaryRepresentation(const QVariantMap& dictionary);

    QString description() const;
    QString description(bool oneEntryPerLine) const;
    // The renamer's naming expression expanded with example values; null when there is none.
    QString getRenamedFileSample() const;
    // Update options for the media library: the stored tag option when the tag version is changed,
    // else 4096 (keep the file's tag kinds and versions).
    uint32_t getMP3TagOption() const;

    // ---- settings ----

    void setToolIdentifier(MediaFileToolIdentifier value) { toolIdentifier_ = value; }
    MediaFileToolIdentifier toolIdentifier() const { return toolIdentifier_; }
    // Null and empty differ for the string settings: QString() means unset and is left out of the
    // export, while "" counts as a set value. Qt's operator== treats the two as equal, so test
    // with isNull() when the difference matters.
    void setName(const QString& value) { name_ = value; }
    QString name() const { return name_; }
    void setAutoResolveAliases(bool value) { autoResolveAliases_ = value; }
    bool autoResolveAliases() const { return autoResolveAliases_; }
    void setEnabled(bool value) { enabled_ = value; }
    bool enabled() const { return enabled_; }
    // Only records the choice. The source folder and source list keep their values, so turning
    // this off again brings them back into use without setting them anew.
    void setUsePreviousToolOutputPathAsSource(bool value) { usePreviousToolOutputPathAsSource_ = value; }
    bool usePreviousToolOutputPathAsSource() const { return usePreviousToolOutputPathAsSource_; }
    void setShowResultsInWindow(bool value) { showResultsInWindow_ = value; }
    bool showResultsInWindow() const { return showResultsInWindow_; }
    // Replaces the whole word. To change one option, read options(), set or clear the bit and
    // store the result, or the other bits are lost.
    void setOptions(uint32_t value) { options_ = value; }
    uint32_t options() const { return options_; }

    // Stored exactly as given, like the output folder path. Only setOutputFilePath expands a
    // leading "~", so pass a full path here.
    void setSourceFolderPath(const QString& value) { sourceFolderPath_ = value; }
    QString sourceFolderPath() const { return sourceFolderPath_; }
    // Passing nullopt unsets the list and so drops it from the export, whereas an empty list stays
    // set.
    void setSourcePathArray(const std::optional<QVariantList>& value) { sourcePathArray_ = value; }
    // An unset list and a set but empty one both come back as an empty list; hasSourcePathArray
    // tells them apart. The same holds for the other list getters.
    QVariantList sourcePathArray() const { return sourcePathArray_.value_or(QVariantList()); }
    bool hasSourcePathArray() const { return sourcePathArray_.has_value(); }
    void setOutputFolderPath(const QString& value) { outputFolderPath_ = value; }
    QString outputFolderPath() const { return outputFolderPath_; }
    // Stores the path with a leading "~" expanded.
    void setOutputFilePath(const QString& value);
    // Can differ from the text given to the setter: "~/list.txt" comes back with the home folder
    // in place of "~".
    QString outputFilePath() const { return outputFilePath_; }
    // Signed and without a range check, so zero and negative lengths are stored too.
    void setMaxFileNameLength(int32_t value) { maxNameLength_ = value; }
    int32_t maxFileNameLength() const { return maxNameLength_; }

    void setSearchExpressionString(const QString& value) { searchExpressionString_ = value; }
    QString searchExpressionString() const { return searchExpressionString_; }
    void setReplaceExpressionString(const QString& value) { replaceExpressionString_ = value; }
    QString replaceExpressionString() const { return replaceExpressionString_; }
    void setMissingDataString(const QString& value) { missingDataString_ = value; }
    QString missingDataString() const { return missingDataString_; }
    void setStripCharactersString(const QString& value) { stripCharactersString_ = value; }
    QString stripCharactersString() const { return stripCharactersString_; }

    void setExtensionHandlingType(uint32_t value) { extensionHandlingType_ = value; }
    uint32_t extensionHandlingType() const { return extensionHandlingType_; }
    void setFilenameCompatibilityType(uint32_t value) { filenameCompatibilityType_ = value; }
    uint32_t filenameCompatibilityType() const { return filenameCompatibilityType_; }
    void setLeadingZeroType(uint32_t value) { leadingZeroType_ = value; }
    uint32_t leadingZeroType() const { return leadingZeroType_; }
    void setFileMergeFlags(uint32_t value) { fileMergeFlags_ = value; }
    uint32_t fileMergeFlags() const { return fileMergeFlags_; }

    void setMP3TagVersion(bool changeVersion, uint32_t tagOption)
    {
        // The option is kept even when changeVersion is false, but then has no effect on
        // getMP3TagOption: after setMP3TagVersion(false, 3) that method returns 4096, while
        // ID3TagVersionOption still returns 3. After setMP3TagVersion(true, 3) both return 3.
        changeID3TagVersion_ = changeVersion;
        ID3TagVersionOption_ = tagOption;
    }
    bool changeID3TagVersion() const { return changeID3TagVersion_; }
    // The raw stored number, regardless of the switch. For update options to hand to the media
    // library use getMP3TagOption, which takes the switch into account.
    uint32_t ID3TagVersionOption() const { return ID3TagVersionOption_; }

    void setCreateSeparateImageFileForMediaFiles(bool create, bool onlyOnePerFolder)
    {
        // Both flags are bool, so swapped arguments compile without complaint. The second is
        // stored even when the first is false, so a reader has to test the first one before
        // relying on it.
        createSeparateImageFileForMediaFiles_ = create;
        onlyCreateOneImageFilePerFolder_ = onlyOnePerFolder;
    }
    bool createSeparateImageFileForMediaFiles() const { return createSeparateImageFileForMediaFiles_; }
    bool onlyCreateOneImageFilePerFolder() const { return onlyCreateOneImageFilePerFolder_; }
    void setAddArtworkToFilesInFolderFromFirstImageFile(bool value) { addArtworkFromFirstImageFile_ = value; }
    bool addArtworkToFilesInFolderFromFirstImageFile() const { return addArtworkFromFirstImageFile_; }

    void setFolderChangeCustomIcon(bool change, uint32_t action, bool parentsParent)
    {
        // The three values are replaced together, so a caller who wants to change one must pass
        // the current values of the other two. The overwrite flag has its own setter and is not
        // touched here.
        changeCustomIcon_ = change;
        customIconAction_ = action;
        addOrRemoveIconToParentsParentDirectory_ = parentsParent;
    }
    bool changeCustomIcon() const { return changeCustomIcon_; }
    uint32_t mediaFileToolCustomIconAction() const { return customIconAction_; }
    bool addOrRemoveIconToParentsParentDirectory() const { return addOrRemoveIconToParentsParentDirectory_; }
    void setOverwriteExistingCustomIcons(bool value) { overwriteExistingCustomIcons_ = value; }
    bool overwriteExistingCustomIcons() const { return overwriteExistingCustomIcons_; }
    void setGiveImageFilesCustomIcons(bool give, uint32_t action)
    {
        giveImageFilesCustomIconsToo_ = give;
        giveImageFilesCustomIconsAction_ = action;
    }
    bool giveImageFilesCustomIconsToo() const { return giveImageFilesCustomIconsToo_; }
    uint32_t giveImageFilesCustomIconsAction() const { return giveImageFilesCustomIconsAction_; }

    void setRenameAliasesNotOriginals(bool value) { renameAliasesNotOriginals_ = value; }
    bool renameAliasesNotOriginals() const { return renameAliasesNotOriginals_; }
    void setParentFolderExpression(const QString& value) { parentFolderExpression_ = value; }
    QString parentFolderExpression() const { return parentFolderExpression_; }
    void setFolderHierarchyExpressionString(const QString& value) { folderHierarchyExpressionString_ = value; }
    QString folderHierarchyExpressionString() const { return folderHierarchyExpressionString_; }
    // Keeps nullopt as unset, in the same way as the source path list.
    void setFolderExpressions(const std::optional<QVariantList>& value) { folderExpressions_ = value; }
    QVariantList folderExpressions() const { return folderExpressions_.value_or(QVariantList()); }
    bool hasFolderExpressions() const { return folderExpressions_.has_value(); }

    void setFindString(const QString& value) { findString_ = value; }
    QString findString() const { return findString_; }
    void setReplaceString(const QString& value) { replaceString_ = value; }
    QString replaceString() const { return replaceString_; }
    void setSearchNumbers(bool numbers, bool text)
    {
        // Numbers come first, text second. The flags are independent: both may be true, and both
        // false is stored as well, which selects neither kind of field.
        searchNumbers_ = numbers;
        searchText_ = text;
    }
    bool searchNumbers() const { return searchNumbers_; }
    bool searchText() const { return searchText_; }
    void setIgnoreCase(bool value) { ignoreCase_ = value; }
    bool ignoreCase() const { return ignoreCase_; }

    void setCatalogExpressionString(const QString& value) { catalogExpressionString_ = value; }
    QString catalogExpressionString() const { return catalogExpressionString_; }
    // Copies five data IDs from `ids` (NULL sets all five to 0).
    void setFormatIDs(const int32_t* ids);
    // The five stored data IDs.
    const int32_t* formatIDs() const { return formatIDs_; }
    void setLineEndingsType(uint32_t value) { lineEndingsType_ = value; }
    uint32_t lineEndingsType() const { return lineEndingsType_; }
    void setFormatType(uint32_t value) { formatType_ = value; }
    uint32_t formatType() const { return formatType_; }
    void setOpenCatalogWhenFinished(bool value) { openCatalogWhenFinished_ = value; }
    bool openCatalogWhenFinished() const { return openCatalogWhenFinished_; }
    void setUseUTF8BOM(bool value) { useBOM_ = value; }
    bool useUTF8BOM() const { return useBOM_; }
    void setUseSeparatorsToShowStructure(bool value) { useSeparatorsToShowStructure_ = value; }
    bool useSeparatorsToShowStructure() const { return useSeparatorsToShowStructure_; }
    // An empty separator is a set value and is exported; a null one is unset and is not.
    void setValueSeparator(const QString& value) { valueSeparator_ = value; }
    QString valueSeparator() const { return valueSeparator_; }
    void setAddHeaderDescriptionLine(bool value) { addHeaderDescriptionLine_ = value; }
    bool addHeaderDescriptionLine() const { return addHeaderDescriptionLine_; }
    void setEliminateDuplicates(bool value) { eliminateDuplicates_ = value; }
    bool eliminateDuplicates() const { return eliminateDuplicates_; }
    void setOverwriteExisting(bool value) { overwriteExistingFiles_ = value; }
    bool overwriteExisting() const { return overwriteExistingFiles_; }

    // Property lists: each element a dictionary {"MediaFileDataID": number, "value": value}. The
    // add operations create the list when needed and append one element; a null string or null
    // data is ignored (the list is still created). The list setters store a copy (an empty list
    // for nullopt).
    void addFloatPropertyToChange(double value, MediaFileDataID dataID);
    // Appending does not look for an earlier entry with the same data ID. Adding 5 and then 7 for
    // one ID leaves two dictionaries in that order, so a caller who wants to replace a value has
    // to rebuild the list and set it.
    void addIntegerPropertyToChange(int32_t value, MediaFileDataID dataID);
    // A null string adds no element but still creates the list, so hasStringPropertiesArray can be
    // true while the list is empty. An empty non-null string is appended.
    void addStringPropertyToChange(const QString& value, MediaFileDataID dataID);
    // As with strings, it is null and not emptiness that is ignored: QByteArray() is skipped,
    // while QByteArray("") is non-null and is appended.
    void addDataPropertyToChange(const QByteArray& value, MediaFileDataID dataID);
    void setFloatPropertiesArray(const std::optional<QVariantList>& value)
    {
        // value_or turns nullopt into an empty list, so after this call the optional holds a value
        // in every case and hasFloatPropertiesArray returns true. Unlike setSourcePathArray, the
        // four property setters therefore cannot return a list to the unset state.
        floatProperties_ = value.value_or(QVariantList());
    }
    void setIntegerPropertiesArray(const std::optional<QVariantList>& value)
    {
        integerProperties_ = value.value_or(QVariantList());
    }
    void setStringPropertiesArray(const std::optional<QVariantList>& value)
    {
        stringProperties_ = value.value_or(QVariantList());
    }
    void setDataPropertiesArray(const std::optional<QVariantList>& value)
    {
        dataProperties_ = value.value_or(QVariantList());
    }
    // Returns a copy, so appending to the result does not change the settings; use the add
    // operation or the setter for that.
    QVariantList floatPropertiesArray() const { return floatProperties_.value_or(QVariantList()); }
    QVariantList integerPropertiesArray() const { return integerProperties_.value_or(QVariantList()); }
    QVariantList stringPropertiesArray() const { return stringProperties_.value_or(QVariantList()); }
    QVariantList dataPropertiesArray() const { return dataProperties_.value_or(QVariantList()); }
    // True once the setter or an add operation has run, even if the list is empty. Check the
    // list's size to learn whether there is anything to change.
    bool hasFloatPropertiesArray() const { return floatProperties_.has_value(); }
    bool hasIntegerPropertiesArray() const { return integerProperties_.has_value(); }
    bool hasStringPropertiesArray() const { return stringProperties_.has_value(); }
    bool hasDataPropertiesArray() const { return dataProperties_.has_value(); }

    // Extended-attribute edits: dictionaries {"add": bool, "name": string, "data": string}.
    void setMetaData(const std::optional<QVariantList>& value) { metaData_ = value; }
    QVariantList metaData() const { return metaData_.value_or(QVariantList()); }
    bool hasMetaData() const { return metaData_.has_value(); }
    // Read-only from outside: the class offers no setter for this flag.
    bool metaDataAPIsAvailable() const { return metaDataAPIsAvailable_; }

    // Per-file artists and titles, applied in processing order. The add operations replace the
    // list; given nullopt they log "[MediaFileToolPreferences] Attempt to add a nil ... array"
    // and change nothing.
    void setArtistArrayToChange(const std::optional<QVariantList>& value) { artistArray_ = value; }
    // Replaces rather than extends, despite its name: adding [A, B] and then [C] leaves [C]. The
    // difference from the setter is nullopt, which unsets the list there and leaves it alone here.
    void addArtistArrayToChange(const std::optional<QVariantList>& value);
    QVariantList artistArrayToChange() const { return artistArray_.value_or(QVariantList()); }
    bool hasArtistArrayToChange() const { return artistArray_.has_value(); }
    // Not checked against the artist list. The two may differ in length, and either can be set
    // without the other, so code that walks both must bound each index separately.
    void setTitleArrayToChange(const std::optional<QVariantList>& value) { titleArray_ = value; }
    void addTitleArrayToChange(const std::optional<QVariantList>& value);
    QVariantList titleArrayToChange() const { return titleArray_.value_or(QVariantList()); }
    bool hasTitleArrayToChange() const { return titleArray_.has_value(); }

    void setArtistArticlesAction(uint32_t value) { artistArticlesAction_ = value; }
    uint32_t artistArticlesAction() const { return artistArticlesAction_; }
    void setIgnoreNonMediaFiles(bool value) { ignoreNonMediaFiles_ = value; }
    // No getter in the original interface; tools read the setting through this one.
    bool ignoreNonMediaFiles() const { return ignoreNonMediaFiles_; }

    void setChangeCaseOfFields(bool change, int32_t type)
    {
        // The type is stored even when the switch is false, so changeCaseType alone does not show
        // that a change is wanted; test changeCaseInFields first. The swap and remove-space pairs
        // below follow the same rule.
        changeCaseInFields_ = change;
        changeCaseType_ = type;
    }
    bool changeCaseInFields() const { return changeCaseInFields_; }
    int32_t changeCaseType() const { return changeCaseType_; }
    void setSwapDataInFields(bool swap, int32_t type)
    {
        swapDataInFields_ = swap;
        swapDataType_ = type;
    }
    bool swapDataInFields() const { return swapDataInFields_; }
    int32_t swapDataType() const { return swapDataType_; }
    void setRemoveSpaceInFields(bool remove, int32_t type)
    {
        removeSpaceInFields_ = remove;
        removeSpaceType_ = type;
    }
    bool removeSpaceInFields() const { return removeSpaceInFields_; }
    int32_t removeSpaceType() const { return removeSpaceType_; }

    void setCopyMetaDataIntoExportedFile(bool value) { copyMetaDataIntoExportedFile_ = value; }
    bool copyMetaDataIntoExportedFile() const { return copyMetaDataIntoExportedFile_; }
    void setAdjustVolumes(bool value) { adjustVolumes_ = value; }
    bool adjustVolumes() const { return adjustVolumes_; }
    // An OSType packs four characters into 32 bits, first character highest: 'TEXT' is 0x54455854.
    // Compare it as a number, not as a string.
    void setOutputFileType(OSType value) { outputFileType_ = value; }
    OSType outputFileType() const { return outputFileType_; }

  protected:
    // Protected, so outside code obtains objects from mediaFileToolPreferences() and subclasses
    // can still build on this one. std::make_shared cannot reach a protected constructor, not even
    // when called from a member function of this class.
    MediaFileToolPreferences(); // the defaults

  private:
    // The value 0 equals kMediaFileToolIdentifierNone. The initialisers here and below apply
    // before the constructor body runs, so look at both to learn a setting's default.
    MediaFileToolIdentifier toolIdentifier_ = 0;
    // A default-constructed QString is null, so the string settings begin unset unless the
    // constructor assigns them.
    QString name_;
    bool autoResolveAliases_ = false;
    bool enabled_ = false;
    bool usePreviousToolOutputPathAsSource_ = false;
    bool showResultsInWindow_ = false;
    uint32_t options_ = 0;
    QString sourceFolderPath_;
    // Kept as std::optional because the export needs to tell an unset list from an empty one; a
    // plain QVariantList could not carry that difference.
    std::optional<QVariantList> sourcePathArray_;
    QString outputFolderPath_;
    QString outputFilePath_;
    int32_t maxNameLength_ = 0;
    QString searchExpressionString_;
    QString replaceExpressionString_;
    QString missingDataString_;
    QString stripCharactersString_;
    uint32_t extensionHandlingType_ = 0;
    uint32_t filenameCompatibilityType_ = 0;
    uint32_t leadingZeroType_ = 0;
    uint32_t fileMergeFlags_ = 0;
    // Takes effect through getMP3TagOption only while changeID3TagVersion_ is true;
    // setMP3TagVersion writes the two together.
    uint32_t ID3TagVersionOption_ = 0;
    bool changeID3TagVersion_ = false;
    bool createSeparateImageFileForMediaFiles_ = false;
    bool onlyCreateOneImageFilePerFolder_ = false;
    bool addArtworkFromFirstImageFile_ = false;
    uint32_t customIconAction_ = 0;
    bool changeCustomIcon_ = false;
    bool addOrRemoveIconToParentsParentDirectory_ = false;
    bool overwriteExistingCustomIcons_ = false;
    bool giveImageFilesCustomIconsToo_ = false;
    uint32_t giveImageFilesCustomIconsAction_ = 0;
    bool renameAliasesNotOriginals_ = false;
    QString parentFolderExpression_;
    QString folderHierarchyExpressionString_;
    std::optional<QVariantList> folderExpressions_;
    QString findString_;
    QString replaceString_;
    bool searchNumbers_ = false;
    bool searchText_ = false;
    bool ignoreCase_ = false;
    QString catalogExpressionString_;
    // The length of five is shared with setFormatIDs, which reads that many elements, so a
    // caller's array must hold at least five. formatIDs() hands out a pointer to this array
    // itself: it shows later changes and is valid only as long as the object lives.
    int32_t formatIDs_[5] = {0, 0, 0, 0, 0};
    uint32_t lineEndingsType_ = 0;
    uint32_t formatType_ = 0;
    bool openCatalogWhenFinished_ = false;
    bool useBOM_ = false;
    bool useSeparatorsToShowStructure_ = false;
    QString valueSeparator_;
    bool addHeaderDescriptionLine_ = false;
    bool eliminateDuplicates_ = false;
    bool overwriteExistingFiles_ = false;
    // One list per value kind. Once engaged by a setter or an add operation, none of the four is
    // reset to nullopt by the inline setters.
    std::optional<QVariantList> floatProperties_;
    std::optional<QVariantList> integerProperties_;
    std::optional<QVariantList> stringProperties_;
    std::optional<QVariantList> dataProperties_;
    std::optional<QVariantList> metaData_;
    // Position carries the meaning, since the entries are applied in processing order; sorting
    // this list or removing duplicates would give files the wrong artist.
    std::optional<QVariantList> artistArray_;
    std::optional<QVariantList> titleArray_;
    uint32_t artistArticlesAction_ = 0;
    bool ignoreNonMediaFiles_ = false;
    bool changeCaseInFields_ = false;
    int32_t changeCaseType_ = 0;
    bool swapDataInFields_ = false;
    int32_t swapDataType_ = 0;
    bool removeSpaceInFields_ = false;
    int32_t removeSpaceType_ = 0;
    bool copyMetaDataIntoExportedFile_ = false;
    bool adjustVolumes_ = false;
    OSType outputFileType_ = 0;
    bool metaDataAPIsAvailable_ = false;
};
