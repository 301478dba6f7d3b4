/*
 * Applies one find and replace pair to the tag fields of a media file and saves the file when at
 * least one field took a new value. processFile opens the file and passes the handle to
 * searchAndReplaceMediaFileRef, which walks the two field tables and hands each ID to the text or
 * the number method. Their true answers decide between saving and kSkipErr. The class adds no
 * state of its own between files: the find and replace texts are fetched from the preferences
 * again for every field.
 */
#include "app/tools/MediaFileToolFindAndReplace.h"

#include <QFile>

#include <charconv>
#include <string>

#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"

const MediaFileDataID MediaFileToolFindAndReplace::kTextDataIDs[] = {
    kMediaFileDataIDAlbum,        kMediaFileDataIDArtist,      kMediaFileDataIDComment,
    kMediaFileDataIDComposer,     kMediaFileDataIDEncodedBy,   kMediaFileDataIDGenre,
    kMediaFileDataIDInvolvedPeople, kMediaFileDataIDLyrics,    kMediaFileDataIDTitle,
    kMediaFileDataIDGrouping,     kMediaFileDataIDISRC,        kMediaFileDataIDLocation,
    kMediaFileDataIDContact,      kMediaFileDataIDDate,        kMediaFileDataIDOrganization,
    kMediaFileDataIDPerformer,    kMediaFileDataIDCopyright,   kMediaFileDataIDDescription,
    kMediaFileDataIDLicense,      kMediaFileDataIDEnsemble,    kMediaFileDataIDLyricist,
    kMediaFileDataIDArranger,     kMediaFileDataIDAuthor,
};
// Taken from the table's size, so an ID added above is searched without another edit.
const int MediaFileToolFindAndReplace::kTextDataIDCount = int(sizeof kTextDataIDs / sizeof kTextDataIDs[0]);

const MediaFileDataID MediaFileToolFindAndReplace::kNumberDataIDs[] = {
    kMediaFileDataIDYear,      kMediaFileDataIDTrackNumber, kMediaFileDataIDTotalTracks,
    kMediaFileDataIDBPM,       kMediaFileDataIDDiskNumber,  kMediaFileDataIDTotalDisks,
};
const int MediaFileToolFindAndReplace::kNumberDataIDCount = int(sizeof kNumberDataIDs / sizeof kNumberDataIDs[0]);

std::shared_ptr<MediaFileToolFindAndReplace>
MediaFileToolFindAndReplace::mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                                          MediaFileToolDelegateProtocol* delegate)
{
    // The constructor is protected, so std::make_shared could not call it; a member function can
    // use new.
    std::shared_ptr<MediaFileToolFindAndReplace> tool(new MediaFileToolFindAndReplace());
    tool->setPreferences(std::move(preferences));
    tool->setDelegate(delegate);
    return tool;
}

QString MediaFileToolFindAndReplace::friendlyName() const
{
    return LocalizedString("kFindAndReplaceNameKey");
}

bool MediaFileToolFindAndReplace::prepTool()
{
    return true;
}

// Scans by hand to find where the number ends, then converts just that range. " +12.5e1 kg" gives
// 125 and "7/12" gives 7.
double MediaFileToolFindAndReplace::numberValue(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v'))
        ++p;
    // The longest leading decimal number, in the C locale whatever the user's: a sign, digits, a
    // fraction and an exponent; hexadecimal and the names of infinities are no numbers here.
    const char* start = p;
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-'))
        ++q;
    // Shared by the whole and the fractional part, so "5." and ".5" both count as numbers, while
    // "-" or "." alone gives 0.
    bool digits = false;
    while (q < end && isDigit(*q))
        ++q, digits = true;
    if (q < end && *q == '.') {
        ++q;
        while (q < end && isDigit(*q))
            ++q, digits = true;
    }
    if (!digits)
        return 0.0;
    // The exponent is taken only when a digit follows it; "3e+" therefore reads as 3, with q left
    // before the "e".
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        if (e < end && (*e == '+' || *e == '-'))
            ++e;
        if (e < end && isDigit(*e)) {
            while (e < end && isDigit(*e))
                ++e;
            q = e;
        }
    }
    // from_chars takes no leading plus sign.
    if (*start == '+')
        ++start;
    double value = 0.0;
    // A number outside the range of double, such as "1e999", is reported as an error here and also
    // gives 0.
    const std::from_chars_result result = std::from_chars(start, q, value);
    if (result.ec != std::errc())
        return 0.0;
    return value;
}

bool MediaFileToolFindAndReplace::doSearchAndReplaceForStringDataID(MediaFileDataID dataID, MediaFileRef ref) const
{
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    if (!prefs || !ref)
        return false;
    const QString find = prefs->findString();
    // QString::replace with an empty pattern would insert the replacement between every character.
    if (find.isEmpty())
        return false;
    const Qt::CaseSensitivity sensitivity = prefs->ignoreCase() ? Qt::CaseInsensitive : Qt::CaseSensitive;

    QString text;
    if (LoadControlFromMediaFileString(dataID, ref, nullptr, &text) != noErr || text.isEmpty())
        return false;
    // Without this test a field lacking the find text would be written back unchanged and reported
    // as a change, and so every file with text would be saved.
    if (!text.contains(find, sensitivity))
        return false;
    text.replace(find, prefs->replaceString(), sensitivity);
    const QByteArray utf8 = text.toUtf8();
    return MediaFileSetString(ref, dataID, utf8.constData()) == noErr;
}

bool MediaFileToolFindAndReplace::doSearchAndReplaceForIntegerDataID(MediaFileDataID dataID, MediaFileRef ref) const
{
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    if (!prefs || !ref)
        return false;
    // An empty find text finds nothing here either (it would read as 0).
    if (prefs->findString().isEmpty())
        return false;
    const double find = numberValue(prefs->findString());
    // An empty replace text reads as 0, so a matching field is then set to 0.
    const double replace = numberValue(prefs->replaceString());
    double value = 0.0;
    if (MediaFileGetFloat(ref, dataID, &value) != noErr)
        return false;
    // The comparison is on whole values: finding 19 leaves 1999 alone. Replacing 5 with "5.0"
    // changes nothing, as both read as the same double.
    if (value != find || value == replace)
        return false;
    return MediaFileSetFloat(ref, dataID, replace) == noErr;
}

bool MediaFileToolFindAndReplace::searchAndReplaceMediaFileRef(MediaFileRef ref) const
{
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    if (!prefs)
        return false;
    // In the loops below the call stands left of ||; the other way round, the first change would
    // short-circuit all later fields.
    bool changed = false;
    // Every field is tried, also after a change.
    if (prefs->searchText())
        for (int i = 0; i < kTextDataIDCount; ++i)
            changed = doSearchAndReplaceForStringDataID(kTextDataIDs[i], ref) || changed;
    if (prefs->searchNumbers())
        for (int i = 0; i < kNumberDataIDCount; ++i)
            changed = doSearchAndReplaceForIntegerDataID(kNumberDataIDs[i], ref) || changed;
    return changed;
}

int MediaFileToolFindAndReplace::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    const QByteArray native = NativePathBytes(*path);
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileOpen(native.constData(), &ref);
    // A picture without EXIF data has no text to match.
    if (err != noErr)
        return isPictureWithoutData(*path, err) ? kSkipErr : err;
    // From here the handle is open, so both branches run on to the single close. err keeps the
    // skip or save status across it.
    if (!searchAndReplaceMediaFileRef(ref))
        err = kSkipErr;
    else
        err = UpdateMediaFileAndRefreshiTunes(ref, GetMediaFileUpdateOptions(nullptr, nullptr,
                                                                             kMediaFileUpdateKeepTagVersions));
    MediaFileClose(ref);
    return err;
}
