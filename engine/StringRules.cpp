/*
 * Edits mutable CFStrings by reading the text into a QString, working on that copy and writing the
 * whole result back, so an early error return leaves the string as it was. The rules share one
 * table set and two character-test pointers, which CFStringUtilitiesInitialize fills. Smart
 * capitalisation, the article rules, trimming and the file-name rules return kParamErr until it
 * has run. The plain case changes, the version functions and the number formatting need no such
 * call. Number text is built in stack buffers, and the CFString versions wrap the one that fills a
 * UniChar buffer.
 */
#include "engine/StringRules.h"

#include "engine/CFStringBridge.h"
#include "utility/Numbers.h"

#include <QString>
#include <QStringList>

#include <cstring>
#include <mutex>

#ifndef KORVANE_VERSION
// Fallback for a build that defines no version. Any replacement must be a string literal, because
// CFSTR is applied to it below.
#define KORVANE_VERSION "0.0.0"
#endif

namespace {

bool IsWhiteSpaceCharacter(UniChar c) { return QChar(c).isSpace(); }

bool IsLetterCharacter(UniChar c) { return QChar(c).isLetter(); }

// The sets and lists of the rules below, built once by CFStringUtilitiesInitialize.
struct Tables {
    QString romanNumerals;
    QString iso9660;
    QString iso9660Letters;
    QString windowsExclusions;
    // A readiness flag only: word characters are decided by IsWordChar, not by a stored set.
    bool wordSet = false;
    bool wordLists = false;  // kCFArticles, kCFProperCaps and kCFProperCapsExclusionList
    QChar decimalPoint = u'.';
    QChar thousandsSeparator = u',';
    QChar timeSeparator = u':';
};

Tables gTables;

// Falls back to the built-in test while the pointer is still NULL, so calling this before
// initialisation does not crash.
bool IsWhite(QChar c)
{
    return kCFWhiteSpaceCharSet ? kCFWhiteSpaceCharSet(c.unicode()) : IsWhiteSpaceCharacter(c.unicode());
}

// The apostrophe counts as part of a word, so "don't" is capitalised once, as "Don't", and not
// again after the apostrophe.
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'\''; }

// Takes the array by reference so that its size N is deduced; a plain pointer would not compile.
// Empty entries are skipped, otherwise an empty word would match them.
template <size_t N>
bool InList(const char* const (&list)[N], const QString& word)
{
    for (const char* entry : list)
        if (*entry && word.compare(QLatin1String(entry), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool IsArticle(const QString& word) { return InList(kCFArticles, word); }

bool ArticleTablesReady() { return kCFWhiteSpaceCharSet && gTables.wordLists; }

// The last word of the text (back to a comma or white space) after trailing white space.
bool LastWord(const QString& text, int* outStart, int* outEnd)
{
    // For "Beatles, The " (13 characters) the trailing blank moves end to 12, and start stops at
    // 9, just after the blank that follows the comma.
    int end = static_cast<int>(text.size());
    while (end > 0 && IsWhite(text[end - 1]))
        --end;
    if (end == 0)
        return false;
    int start = end;
    while (start > 0 && !IsWhite(text[start - 1]) && text[start - 1] != u',')
        --start;
    *outStart = start;
    *outEnd = end;
    // False when the text ends in a comma, as in "Beatles,": there start and end are both 8 and no
    // word lies between them.
    return start < end;
}

}  // namespace

CFCharacterSetTest kCFWhiteSpaceCharSet = nullptr;
CFCharacterSetTest kCFLetterCharSet = nullptr;

const char* const kCFArticles[3] = {"a", "an", "the"};
const char* const kCFProperCaps[28] = {"a",  "an", "the", "and", "but", "or",   "for",  "nor",  "yet",  "as",
                                       "at", "by", "in",  "is",  "of",  "on",   "to",   "up",   "for",  "per",
                                       "from", "with", "into", "onto", "over", "till", "unto", "upon"};
const char* const kCFProperCapsExclusionList[55] = {
    "LP", "EP", "CD", "DJ", "MC", "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "",   "FL", "GA", "HI", "ID", "IL", "in",
    "IA", "KS", "KY", "",   "",   "MD", "MA", "",   "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC",
    "ND", "OH", "OK", "",   "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY"};

// Starts again from a default Tables, so it can be called repeatedly, also after
// CFStringUtilitiesFinalize.
OSStatus CFStringUtilitiesInitialize()
{
    gTables = Tables();
    kCFWhiteSpaceCharSet = IsWhiteSpaceCharacter;
    kCFLetterCharSet = IsLetterCharacter;
    gTables.romanNumerals = QStringLiteral("ivxlcdmIVXLCDM");
    gTables.iso9660 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
    gTables.iso9660Letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    gTables.windowsExclusions = QStringLiteral("/\\:*?\"<>|");
    gTables.wordSet = true;
    gTables.wordLists = true;
    // The separators stay at their defaults: no system number format is consulted.
    return noErr;
}

// Afterwards smart capitalisation and both file-name rules return kParamErr again, because they
// test the strings cleared here. The character-test pointers and wordLists keep their values, so
// trimming and the article rules go on working.
OSStatus CFStringUtilitiesFinalize()
{
    gTables.romanNumerals.clear();
    gTables.iso9660.clear();
    gTables.iso9660Letters.clear();
    gTables.windowsExclusions.clear();
    gTables.wordSet = false;
    return noErr;
}

// Flags above 1 are refused for every type, so of the smart options only the Roman numeral one can
// be passed through here; the proper-caps option needs a direct call to CFStringSmartCapitalize.
OSStatus CFStringChangeCase(CFMutableStringRef string, uint32_t type, uint32_t flags)
{
    if (!string)
        return kParamErr;
    if (flags > 1)
        return kFlagErr;
    QString text = QStringFromCFString(string);
    switch (type) {
    case kCFStringChangeCaseUpper:
        CFStringReplaceAllWithQString(string, text.toUpper());
        return noErr;
    case kCFStringChangeCaseLower:
        CFStringReplaceAllWithQString(string, text.toLower());
        return noErr;
    case kCFStringChangeCaseSmart:
        CFStringSmartCapitalize(string, flags);
        return noErr;
    case kCFStringChangeCaseFirstUpper:
        // An empty string is a success, not an error; without this test the range 0, 1 would
        // exceed its length and give kParamErr.
        if (!text.isEmpty())
            return CFStringUppercaseRange(string, 0, 1);
        return noErr;
    case kCFStringChangeCaseSentence:
        if (text.isEmpty())
            return noErr;
        // Lower-cases everything first, then raises the first character of the string only; later
        // sentences in the same string stay lower case.
        CFStringReplaceAllWithQString(string, text.toLower());
        return CFStringUppercaseRange(string, 0, 1);
    default:
        return kTypeErr;
    }
}

// Lower-cases the text and rebuilds it word by word, copying everything between words unchanged.
// Capitals inside a word are therefore lost: "McCartney" becomes "Mccartney". With the proper-caps
// flag, "the lord of the rings" becomes "The Lord of the Rings": the first "the" is forced, while
// "of" and the second "the" are found in the list.
OSStatus CFStringSmartCapitalize(CFMutableStringRef string, uint32_t flags)
{
    if (!string || gTables.romanNumerals.isEmpty() || !gTables.wordSet)
        return kParamErr;
    if (flags > 3)
        return kFlagErr;
    QString text = QStringFromCFString(string).toLower();
    QString out;
    out.reserve(text.size());
    bool firstWord = true;
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n) {
        if (!IsWordChar(text[i])) {
            out.append(text[i++]);
            continue;
        }
        int start = i;
        while (i < n && IsWordChar(text[i]))
            ++i;
        QString word = text.mid(start, i - start);
        QChar before = start > 0 ? text[start - 1] : QChar();
        // A forced word skips the lower-case list, so an article that opens the title or directly
        // follows a bracket or double quote still gets its capital, as in "(The".
        bool forced = firstWord || QStringLiteral("\"'()[]{}").contains(before);
        firstWord = false;
        if (!forced && (flags & kCFStringSmartCapitalizeProperCaps) && InList(kCFProperCaps, word)) {
            out.append(word);
            continue;
        }
        // Tested for forced words as well, so "ep" becomes "EP" even at the start of a title.
        if ((flags & kCFStringSmartCapitalizeProperCaps) && InList(kCFProperCapsExclusionList, word)) {
            out.append(word.toUpper());
            continue;
        }
        // Looks only at which letters occur, not at their order: "iv" becomes "IV", and so does
        // "mix" become "MIX". The word has at least one character here, so the loop does test
        // something.
        bool roman = (flags & kCFStringSmartCapitalizeRomanNumerals);
        for (int k = 0; roman && k < word.size(); ++k)
            roman = gTables.romanNumerals.contains(word[k]);
        if (roman)
            out.append(word.toUpper());
        else
            out.append(word.left(1).toUpper() + word.mid(1));
    }
    CFStringReplaceAllWithQString(string, out);
    return noErr;
}

// Upper-casing can lengthen the text (one "ß" becomes "SS"), so the range is replaced as a whole
// instead of character by character.
OSStatus CFStringUppercaseRange(CFMutableStringRef string, CFIndex location, CFIndex length)
{
    if (!string || location < 0 || length < 0 || location + length > CFStringGetLength(string))
        return kParamErr;
    if (length == 0)
        return noErr;
    QString text = QStringFromCFString(string);
    QString part = text.mid(static_cast<int>(location), static_cast<int>(length)).toUpper();
    text.replace(static_cast<int>(location), static_cast<int>(length), part);
    CFStringReplaceAllWithQString(string, text);
    return noErr;
}

// The result is a new string that the caller must release. *outString is written only on success;
// a length of 0 gives an empty string.
OSStatus CFStringCreateMutableWithSubstring(CFAllocatorRef allocator, CFStringRef string, CFIndex location,
                                            CFIndex length, CFMutableStringRef* outString)
{
    if (!string || !outString || location < 0 || length < 0 || location + length > CFStringGetLength(string))
        return kParamErr;
    // A maximum length of 0 means no limit, so the caller can go on appending.
    CFMutableStringRef result = CFStringCreateMutable(allocator, 0);
    if (!result)
        return kNoMemoryErr;
    if (length > 0)
        CFStringAppendCharacters(result, CFStringGetCharactersPtr(string) + location, length);
    *outString = result;
    return noErr;
}

// Turns "The Beatles" into "Beatles, The": end is 3, second is 4, and the article is appended in
// its original case. White space around the text is dropped only when something is moved;
// otherwise the string stays untouched and the result is still noErr.
OSStatus CFStringRearrangeArticle(CFMutableStringRef string)
{
    if (!string || !ArticleTablesReady())
        return kParamErr;
    QString text = QStringFromCFString(string);
    const int n = static_cast<int>(text.size());
    int start = 0;
    while (start < n && IsWhite(text[start]))
        ++start;
    int end = start;
    while (end < n && !IsWhite(text[end]))
        ++end;
    int second = end;
    while (second < n && IsWhite(text[second]))
        ++second;
    // Nothing follows the first word, so a title that is just "The" is left alone.
    if (second >= n || end == start)
        return noErr;
    QString article = text.mid(start, end - start);
    if (!IsArticle(article))
        return noErr;
    int trimmed = n;
    while (trimmed > 0 && IsWhite(text[trimmed - 1]))
        --trimmed;
    CFStringReplaceAllWithQString(string, text.mid(second, trimmed - second) + QStringLiteral(", ") + article);
    return noErr;
}

// Removes an ending article first and then a leading one, so "The Beatles, The" becomes "Beatles".
OSStatus CFStringRemoveArticles(CFMutableStringRef string)
{
    if (!string || !ArticleTablesReady())
        return kParamErr;
    QString text = QStringFromCFString(string);
    int start = 0, end = 0;
    if (LastWord(text, &start, &end) && IsArticle(text.mid(start, end - start))) {
        int p = start - 1;
        while (p >= 0 && IsWhite(text[p]))
            --p;
        // The comma is required, which keeps the last word of "Vitamin A". In "Beatles, The" p
        // lands on the comma at 7 and the text is cut to "Beatles".
        if (p >= 0 && text[p] == u',') {
            int cut = p;
            while (cut > 0 && IsWhite(text[cut - 1]))
                --cut;
            text.truncate(cut);
        }
    }
    const int n = static_cast<int>(text.size());
    int wordEnd = 0;
    while (wordEnd < n && !IsWhite(text[wordEnd]))
        ++wordEnd;
    int next = wordEnd;
    while (next < n && IsWhite(text[next]))
        ++next;
    // A leading article goes only when text follows it, so a lone "The" is not emptied. Text that
    // begins with white space has wordEnd 0 and keeps its first word.
    if (wordEnd > 0 && next < n && IsArticle(text.left(wordEnd)))
        text.remove(0, next);
    CFStringReplaceAllWithQString(string, text);
    return noErr;
}

// The output is cleared before the other checks, so a caller sees null after any failure. On
// success the caller releases the new string. No comma is needed here: "Vitamin A" yields "A".
OSStatus CFStringCopyEndingArticle(CFStringRef string, CFStringRef* outArticle)
{
    if (outArticle)
        *outArticle = nullptr;
    if (!string || !outArticle || !ArticleTablesReady())
        return kParamErr;
    QString text = QStringFromCFString(string);
    int start = 0, end = 0;
    if (!LastWord(text, &start, &end))
        return kNotFoundErr;
    QString word = text.mid(start, end - start);
    if (!IsArticle(word))
        return kNotFoundErr;
    *outArticle = CFStringCreateWithQString(word);
    return noErr;
}

OSStatus CFStringTrimLeadingWhiteSpace(CFMutableStringRef string)
{
    if (!string || !kCFWhiteSpaceCharSet)
        return kParamErr;
    QString text = QStringFromCFString(string);
    int i = 0;
    while (i < text.size() && IsWhite(text[i]))
        ++i;
    // Writes back only when something was trimmed, so an unaffected string is not modified.
    if (i)
        CFStringReplaceAllWithQString(string, text.mid(i));
    return noErr;
}

OSStatus CFStringTrimTrailingWhiteSpace(CFMutableStringRef string)
{
    if (!string || !kCFWhiteSpaceCharSet)
        return kParamErr;
    QString text = QStringFromCFString(string);
    int end = static_cast<int>(text.size());
    while (end > 0 && IsWhite(text[end - 1]))
        --end;
    if (end != text.size())
        CFStringReplaceAllWithQString(string, text.left(end));
    return noErr;
}

OSStatus CFStringSpacesToUnderscores(CFMutableStringRef string)
{
    if (!string)
        return kParamErr;
    QString text = QStringFromCFString(string);
    text.replace(u' ', u'_');
    CFStringReplaceAllWithQString(string, text);
    return noErr;
}

// Builds a name of at most 8 characters plus an extension of at most 3. "My Song.mp3" with the
// blank-replacing and upper-case flags becomes "MY_SONG.MP3"; without the upper-case flag the
// result is all lower case.
OSStatus CFStringRestrictFilenameToISO9600(CFMutableStringRef string, uint32_t flags)
{
    if (!string || gTables.iso9660.isEmpty() || gTables.iso9660Letters.isEmpty())
        return kParamErr;
    if (flags >= 32)
        return kFlagErr;
    QString text = QStringFromCFString(string);
    QString name = text;
    QString extension;
    if (!(flags & kISO9660DropExtension)) {
        int dot = static_cast<int>(text.lastIndexOf(u'.'));
        // What follows the last dot is an extension only if it begins with a letter. In "Track.01"
        // it does not, so the dot is treated as an ordinary invalid character and the result is
        // "track01".
        if (dot >= 0 && dot + 1 < text.size() && gTables.iso9660Letters.contains(text[dot + 1])) {
            extension.append(text[dot + 1]);
            for (int k = dot + 2; k < text.size() && extension.size() < 3; ++k)
                if (gTables.iso9660.contains(text[k]))
                    extension.append(text[k]);
            name = text.left(dot);
        }
    }
    int i = 0;
    while (i < name.size() && IsWhite(name[i]))
        ++i;
    if (flags & kISO9660MustBeginWithLetter)
        while (i < name.size() && !gTables.iso9660Letters.contains(name[i]))
            ++i;
    QString kept;
    // The limit counts kept characters, not those read, so dropped ones leave room for later ones.
    for (; i < name.size() && kept.size() < 8; ++i) {
        QChar c = name[i];
        if (gTables.iso9660.contains(c))
            kept.append(c);
        else if ((flags & kISO9660ReplaceInvalid) || ((flags & kISO9660ReplaceBlanks) && c == u' '))
            kept.append(u'_');
    }
    if (!extension.isEmpty())
        kept += u'.' + extension;
    CFStringReplaceAllWithQString(string, (flags & kISO9660UpperCase) ? kept.toUpper() : kept.toLower());
    return noErr;
}

// Limits the whole name to 250 characters and removes the reserved ones; nothing is put in their
// place.
OSStatus CFStringRestrictFilenameToWindows(CFMutableStringRef string, uint32_t flags)
{
    if (!string || !kCFLetterCharSet || gTables.windowsExclusions.isEmpty())
        return kParamErr;
    if (flags > 1)
        return kFlagErr;
    QString text = QStringFromCFString(string);
    QString name = text;
    QString extension;
    int nameLimit = 250;
    if (!(flags & kWindowsFilenameDropExtension)) {
        int dot = static_cast<int>(text.lastIndexOf(u'.'));
        if (dot >= 0 && dot + 1 < text.size() && kCFLetterCharSet(text[dot + 1].unicode())) {
            for (int k = dot + 1; k < text.size() && extension.size() < 249; ++k)
                if (!gTables.windowsExclusions.contains(text[k]))
                    extension.append(text[k]);
            name = text.left(dot);
            // Reserves room for the extension and its dot: "txt" leaves 246 for the name, and 246
            // + 1 + 3 is 250. The extension stops at 249, so the limit cannot become negative.
            nameLimit = 249 - static_cast<int>(extension.size());
        }
    }
    QString kept;
    for (int i = 0; i < name.size() && kept.size() < nameLimit; ++i)
        if (!gTables.windowsExclusions.contains(name[i]))
            kept.append(name[i]);
    if (!extension.isEmpty())
        kept += u'.' + extension;
    CFStringReplaceAllWithQString(string, kept);
    return noErr;
}

OSStatus CFBundleGetShortVersionString(CFStringRef* outString)
{
    if (!outString)
        return kParamErr;
    // The program's own version stands for the main bundle's short version string.
    *outString = CFSTR(KORVANE_VERSION);
    return noErr;
}

OSStatus CFBundleGetShortVersion(NumVersion* outVersion)
{
    CFStringRef version = nullptr;
    OSStatus err = CFBundleGetShortVersionString(&version);
    if (err != noErr)
        return err;
    return CFStringToNumVersion(version, outVersion);
}

// The text must be ASCII and fit in 31 characters plus the terminator; otherwise the conversion
// fails with kFormatErr.
OSStatus CFStringToNumVersion(CFStringRef string, NumVersion* outVersion)
{
    if (!string || !outVersion)
        return kParamErr;
    char buffer[32];
    if (!CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingASCII))
        return kFormatErr;
    return TextToNumVersion(buffer, static_cast<uint32_t>(std::strlen(buffer)), outVersion);
}

// Puts a separator wherever the number of digits still to come is a multiple of three: for 1234567
// before indexes 1 and 4, giving "1,234,567". The result leaves out the terminating 0. The longest
// value needs 20 digits, 6 separators and that 0, hence 27 units.
uint32_t UInt64ToFormattedUString(uint64_t value, UniChar* buffer)
{
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    uint32_t written = 0;
    for (int i = 0; i < n; ++i) {
        // Without i > 0, a number such as 123456 would start with a separator.
        if (i > 0 && (n - i) % 3 == 0)
            buffer[written++] = gTables.thousandsSeparator.unicode();
        buffer[written++] = static_cast<UniChar>(digits[i]);
    }
    buffer[written] = 0;
    return written;
}

void UInt64ToFormattedCFString(uint64_t value, CFMutableStringRef string)
{
    if (!string)
        return;
    UniChar buffer[32];
    uint32_t n = UInt64ToFormattedUString(value, buffer);
    CFStringRef text = CFStringCreateWithCharacters(nullptr, buffer, n);
    CFStringReplaceAll(string, text);
    CFRelease(text);
}

void SInt64ToFormattedCFString(int64_t value, CFMutableStringRef string)
{
    if (!string)
        return;
    // Negates in unsigned arithmetic, because the lowest int64_t has no positive counterpart and
    // negating it as signed would overflow.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    UniChar buffer[32];
    uint32_t n = 0;
    if (value < 0)
        buffer[n++] = u'-';
    // Writes behind the sign, if there is one, and adds to n so that the sign is counted.
    n += UInt64ToFormattedUString(magnitude, buffer + n);
    CFStringRef text = CFStringCreateWithCharacters(nullptr, buffer, n);
    CFStringReplaceAll(string, text);
    CFRelease(text);
}
