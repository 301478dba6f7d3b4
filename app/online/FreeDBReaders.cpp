// The readers of the CD-database replies: the three kinds of search page, their hit builders
// and the xmcd disc record. They need nothing but QtCore, so that the fuzz targets can run them
// without the network layer.
#include "app/online/FreeDBQuery.h"

#include <QHash>
#include <QStringDecoder>
#include <QUrl>

namespace
{

// Replies are read with CR LF line ends taken as LF, so that no value keeps a CR and markers
// that hold a line feed match pages sent either way.
QString WithPlainLineFeeds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Strict UTF-8: a reply with an invalid or cut-off sequence is not text.
std::optional<QString> DecodeUTF8(const QByteArray& data)
{
    // Stateless makes a sequence cut off at the end of the data an error. Without it the decoder
    // would hold the partial bytes for a next call and hasError() would stay false.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return WithPlainLineFeeds(std::move(text));
}

// A search reply as strict UTF-8: no text when it is not UTF-8, and none with kUnderrunErr in the
// response when it is empty.
std::optional<QString> DecodeSearchReply(const QByteArray& data, FreeDBQueryResponse& response)
{
    std::optional<QString> text = DecodeUTF8(data);
    // A reply that is not UTF-8 also ends as no text, but leaves _databaseMessage at 0, so only
    // the message tells the two cases apart.
    if (text && text->isEmpty()) {
        response._databaseMessage = kUnderrunErr;
        return std::nullopt;
    }
    return text;
}

// Works on the UTF-8 bytes, so a character outside ASCII becomes several escapes: "AC/DC é" gives
// "AC%2FDC+%C3%A9" with blankAsPlus and "AC%2FDC%20%C3%A9" without it.
QString PercentEncode(const QString& text, bool blankAsPlus)
{
    static const char kHex[] = "0123456789ABCDEF";
    QString result;
    const QByteArray bytes = text.toUtf8();
    result.reserve(bytes.size());
    for (char c : bytes) {
        // The cast matters where char is signed: byte C3 would be negative there, and shifted
        // right by 4 it would index before the start of kHex.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            result += QChar(byte);
        } else if (byte == ' ' && blankAsPlus) {
            result += QLatin1Char('+');
        } else {
            result += QLatin1Char('%');
            result += QLatin1Char(kHex[byte >> 4]);
            result += QLatin1Char(kHex[byte & 15]);
        }
    }
    return result;
}

// The first position after the text, which is where its end marker starts; the hit builders go on
// searching from there.
qsizetype EndOf(const FreeDBTextRange& range)
{
    return range.location + range.length;
}

QVariantMap Hit(int number, const QString& title, const QString& genre, const QString& discID)
{
    return QVariantMap{{QString::fromLatin1(kFreeDBHitNumberKey), number},
                       {QString::fromLatin1(kDiscTitleStringKey), title},
                       {QString::fromLatin1(kDiscGenreStringKey), genre},
                       {QString::fromLatin1(kDiscIDStringKey), discID}};
}

const QString kNotAvailable = QStringLiteral("n/a");

} // namespace

QString FreeDBQuery::encodeSearchWords(const QString& words)
{
    return PercentEncode(words, true);
}

QString FreeDBQuery::encodeComponent(const QString& text)
{
    return PercentEncode(text, false);
}

bool FreeDBServiceBaseURLIsUsable(const QString& baseURL)
{
    if (baseURL.isEmpty())
        return false;
    // StrictMode rejects malformed input that QUrl's default tolerant mode would repair and
    // accept.
    const QUrl url(baseURL, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && url.path().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

QString FreeDBQuery::substringFromString(const QString& text, qsizetype index, const QString& startMarker,
                                         const QString& endMarker, FreeDBTextRange* outRange)
{
    // Example: in "a=1;b=2", start marker "b=" from index 0 and no end marker give begin 6 and end
    // 7, so the result is "2" with range {6, 1}.
    if (text.isEmpty())
        return QString();
    qsizetype begin = 0;
    if (!startMarker.isEmpty()) {
        if (index < 0 || index >= text.size())
            return QString();
        const qsizetype found = text.indexOf(startMarker, index);
        if (found < 0)
            return QString();
        begin = found + startMarker.size();
    }
    qsizetype end = text.size();
    if (!endMarker.isEmpty()) {
        // The search begins right behind the start marker, so an end marker that follows at once
        // is found and the empty text between them is reported as null.
        const qsizetype found = text.indexOf(endMarker, begin);
        if (found < 0)
            return QString();
        end = found;
    }
    // Null therefore means missing or empty alike, and outRange is left untouched on each null
    // return. Callers must test the result before they use the range, or they would read the place
    // of an earlier match.
    if (end <= begin)
        return QString();
    if (outRange)
        *outRange = FreeDBTextRange{begin, end - begin};
    return text.mid(begin, end - begin);
}

// ---- GNUDB ----

FreeDBQueryResponseRef FreeDBQuery::readGNUDBPage(const QByteArray& data, const QString& baseURL, int& resultCount,
                                                  QString* nextPageText)
{
    auto response = std::make_shared<FreeDBQueryResponse>();
    if (nextPageText)
        *nextPageText = QString();
    // Latin-1 decodes every byte sequence.
    const QString text = WithPlainLineFeeds(QString::fromLatin1(data));
    if (text.isEmpty()) {
        response->_databaseMessage = kUnderrunErr;
        return response;
    }
    if (nextPageText)
        *nextPageText = substringFromString(text, 0, QStringLiteral("found:</h2><br>\n<a href=\""),
                                            QStringLiteral("\"><b> Get more search"), nullptr);

    // With the base URL in the marker, links to other hosts are not taken as entries. The captured
    // link text begins right after "/cd/" and still holds the end of the tag and the title behind
    // it.
    const QString linkStart = QStringLiteral("<a href=\"") + baseURL + QStringLiteral("/cd/");
    const QString linkEnd = QStringLiteral("</b></a><br>\n");
    const QString infoEnd = QStringLiteral("</a><br>\n<hr size=\"1\">");
    QStringList entries;
    qsizetype position = 0;
    for (;;) {
        FreeDBTextRange linkRange;
        const QString link = substringFromString(text, position, linkStart, linkEnd, &linkRange);
        if (link.isNull())
            break;
        const qsizetype infoBegin = EndOf(linkRange) + linkEnd.size();
        // Searched directly and not through substringFromString, because null there would also
        // mean an empty info part. Here an empty part only skips its entry and the loop goes on
        // behind it.
        const qsizetype closing = text.indexOf(infoEnd, infoBegin);
        if (closing < 0)
            break;
        position = closing + infoEnd.size();
        if (position >= text.size())
            break;
        const QString info = text.mid(infoBegin, closing - infoBegin);
        // The two "----" are the end markers that hitsFromGNUDBEntries looks for: the first closes
        // the title, the second the disc ID.
        if (!info.isEmpty())
            entries += link + QStringLiteral("----") + info + QStringLiteral("----");
    }
    response->_albumsArray = hitsFromGNUDBEntries(entries, resultCount);
    return response;
}

std::optional<QVariantList> FreeDBQuery::hitsFromGNUDBEntries(const QStringList& entries, int& resultCount)
{
    if (entries.isEmpty())
        return std::nullopt;
    // Each search starts where the one before ended. The entry `rock/1a2b3c4d"><b>Band /
    // Album----Discid: rock / 1a2b3c4d----` gives title "Band / Album", genre "rock" and disc ID
    // "1a2b3c4d".
    QVariantList hits;
    const QString separator = QStringLiteral("----");
    for (const QString& entry : entries) {
        if (entry.isEmpty())
            continue;
        FreeDBTextRange range;
        QString title = substringFromString(entry, 0, QStringLiteral("\"><b>"), separator, &range);
        const qsizetype titleEnd = title.isNull() ? 0 : EndOf(range);
        if (title.isNull())
            title = kNotAvailable;
        QString genre = substringFromString(entry, titleEnd, QStringLiteral("Discid: "), QStringLiteral(" / "), &range);
        // The genre ends exactly at the " / " before the disc ID. Searching for the ID from the
        // start of the entry would instead stop at the " / " inside a title such as "Band /
        // Album".
        const qsizetype genreEnd = genre.isNull() ? titleEnd : EndOf(range);
        if (genre.isNull())
            genre = kNotAvailable;
        const QString discID = substringFromString(entry, genreEnd, QStringLiteral(" / "), separator, nullptr);
        if (discID.isNull())
            continue;
        // The number comes from the hits kept so far, so dropped entries leave no gap: with a
        // resultCount of 100, the first two hits of this page are 101 and 102.
        hits += Hit(resultCount + int(hits.size()) + 1, title, genre, discID);
    }
    // Added once after the loop, since the numbering above already adds hits.size(); raising the
    // count inside the loop would count hits twice.
    resultCount += int(hits.size());
    return hits;
}

// ---- TrackType ----

FreeDBQueryResponseRef FreeDBQuery::readTrackTypeReply(const QByteArray& data, int& resultCount)
{
    auto response = std::make_shared<FreeDBQueryResponse>();
    const std::optional<QString> text = DecodeSearchReply(data, *response);
    if (!text)
        return response;
    // Splitting text that is not empty gives at least one line, so a decoded reply without matches
    // yields an empty list here, not an absent one.
    response->_albumsArray = hitsFromTrackTypeLines(text->split(QLatin1Char('\n')), resultCount);
    return response;
}

std::optional<QVariantList> FreeDBQuery::hitsFromTrackTypeLines(const QStringList& lines, int& resultCount)
{
    if (lines.isEmpty())
        return std::nullopt;
    QVariantList hits;
    const QString blank = QStringLiteral(" ");
    for (const QString& line : lines) {
        // The status line and the closing "." (and empty lines).
        if (line.contains(QLatin1String("matches")) || line.size() <= 7)
            continue;
        // Each blank both ends one part and starts the next. In "rock 1a2b3c4d Band / Album" the
        // genre ends at 4, the disc ID at 13, and the title is the rest of the line with its own
        // blanks.
        FreeDBTextRange range;
        // A line that begins with a blank has an empty genre, which comes back as null. It becomes
        // "n/a", and the disc ID is then searched from that first blank.
        QString genre = substringFromString(line, 0, QString(), blank, &range);
        const qsizetype genreEnd = genre.isNull() ? 0 : EndOf(range);
        if (genre.isNull())
            genre = kNotAvailable;
        const QString discID = substringFromString(line, genreEnd, blank, blank, &range);
        const qsizetype discIDEnd = discID.isNull() ? genreEnd : EndOf(range);
        QString title = substringFromString(line, discIDEnd, blank, QString(), nullptr);
        if (title.isNull())
            title = kNotAvailable;
        // The disc ID needs a blank on both sides, so "rock 1a2b3c4d" gives no hit, while the same
        // line with a trailing blank gives one titled "n/a".
        if (discID.isNull())
            continue;
        hits += Hit(resultCount + int(hits.size()) + 1, title, genre, discID);
    }
    resultCount += int(hits.size());
    return hits;
}

// ---- FreeDB ----

FreeDBQueryResponseRef FreeDBQuery::readFreeDBPage(const QByteArray& data, const QString& baseURL)
{
    auto response = std::make_shared<FreeDBQueryResponse>();
    const std::optional<QString> text = DecodeSearchReply(data, *response);
    if (!text)
        return response;
    // Tested before the items are collected, so that an outage is reported by its own code with no
    // hit list, and not as a search that found nothing.
    if (text->contains(QLatin1String("web-based search is currently down"), Qt::CaseInsensitive)) {
        response->_databaseMessage = kNoResourcesErr;
        return response;
    }
    // An item begins with the genre, as in `rock&id=1a2b3c4d">Band / Album`, because the marker
    // ends at "cat=".
    const QString itemStart = baseURL + QStringLiteral("/freedb_search_fmt.php?cat=");
    const QString itemEnd = QStringLiteral("</a>");
    QStringList items;
    qsizetype position = 0;
    for (;;) {
        FreeDBTextRange range;
        const QString item = substringFromString(*text, position, itemStart, itemEnd, &range);
        if (item.isNull())
            break;
        position = EndOf(range) + itemEnd.size();
        if (position >= text->size())
            break;
        items += item;
    }
    response->_albumsArray = hitsFromFreeDBItems(items);
    return response;
}

std::optional<QVariantList> FreeDBQuery::hitsFromFreeDBItems(const QStringList& items)
{
    if (items.isEmpty())
        return std::nullopt;
    QVariantList hits;
    // Numbers start at 1 for each call; unlike the other two builders, this one takes no running
    // count.
    int number = 1;
    QString lastPlainTitle;
    int repeat = 1;
    const QString idMarker = QStringLiteral("&id=");
    const QString linkClose = QStringLiteral("\">");
    for (const QString& item : items) {
        if (item.isEmpty())
            continue;
        const QString discID = substringFromString(item, 0, idMarker, linkClose, nullptr);
        QString genre = substringFromString(item, 0, QString(), idMarker, nullptr);
        if (genre.isNull())
            genre = kNotAvailable;
        // Further listings of one disc show only a marked-up note instead of the title: they take
        // the title before them with a running count.
        QString title = substringFromString(item, 0, linkClose, QString(), nullptr);
        if (title.isNull()) {
            title = kNotAvailable;
        } else if (title.startsWith(QLatin1String("<font"))) {
            // Example: "Band / Album" followed by two marked-up items gives "Band / Album", "Band
            // / Album (1)" and "Band / Album (2)". The next plain title sets the count back to 1.
            title = QStringLiteral("%1 (%2)").arg(lastPlainTitle).arg(repeat);
            ++repeat;
        } else {
            lastPlainTitle = title;
            repeat = 1;
        }
        // Tested only after the title is handled, so a plain item without a disc ID still supplies
        // the title for the marked-up items behind it.
        if (discID.isNull())
            continue;
        hits += Hit(number, title, genre, discID);
        ++number;
    }
    return hits;
}

// ---- the disc record ----

FreeDBQueryResponseRef FreeDBQuery::readDiscRecord(const QByteArray& data)
{
    auto response = std::make_shared<FreeDBQueryResponse>();
    const std::optional<QString> text = DecodeUTF8(data);
    if (!text)
        return response;
    // Says only that the bytes were valid UTF-8. An empty reply, or text with none of the
    // keywords, also gets here and gives a record of empty strings.
    response->_resultFound = true;
    const QStringList lines = text->split(QLatin1Char('\n'));

    struct Field {
        QLatin1String keyword;
        QString value;
    };
    Field discID{QLatin1String("DISCID="), {}};
    Field title{QLatin1String("DTITLE="), {}};
    Field genre{QLatin1String("DGENRE="), {}};
    Field year{QLatin1String("DYEAR="), {}};
    // Pointers, so that the loop appends to the four locals themselves, which are read again
    // below.
    Field* fields[] = {&discID, &title, &genre, &year};
    for (const QString& line : lines) {
        for (Field* field : fields) {
            if (line.startsWith(field->keyword)) {
                // Continuation lines are joined as they stand.
                field->value += QStringView(line).mid(field->keyword.size());
                break;
            }
        }
    }

    QString artist;
    QString album;
    // Split only after all DTITLE lines are joined, since " / " may itself be cut by a line end.
    // The first one counts: "A / B / C" gives artist "A" and album "B / C".
    const qsizetype split = title.value.indexOf(QLatin1String(" / "));
    if (split >= 0) {
        artist = title.value.left(split);
        album = title.value.mid(split + 3);
    }

    // Track titles in the order their keywords first appear; later lines of a keyword continue it.
    QHash<QString, qsizetype> trackOfKeyword;
    QStringList tracks;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("TTITLE")))
            continue;
        // The first "=" ends the keyword, so a title may contain further ones.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // 6 is the length of "TTITLE", so "TTITLE12=Intro" has the key "12". The key stays text
        // and is not used for sorting.
        const QString keyword = line.mid(6, equals - 6);
        const QString value = line.mid(equals + 1);
        const auto seen = trackOfKeyword.constFind(keyword);
        if (seen == trackOfKeyword.constEnd()) {
            // The size is read before the title is added, which makes it the index of the new
            // title. "TTITLE0=Lo", "TTITLE0=ng", "TTITLE1=B" give "Long" and "B".
            trackOfKeyword.insert(keyword, tracks.size());
            tracks += value;
        } else {
            tracks[*seen] += value;
        }
    }

    QVariantMap record{{QString::fromLatin1(kDiscArtistStringKey), artist},
                       {QString::fromLatin1(kDiscIDStringKey), discID.value},
                       {QString::fromLatin1(kDiscYearStringKey), year.value},
                       {QString::fromLatin1(kDiscGenreStringKey), genre.value},
                       {QString::fromLatin1(kDiscTitleStringKey), album}};
    // The track key is absent when there are no titles, whereas the five keys above are present
    // even with empty values. Users of the record must allow for that.
    if (!tracks.isEmpty())
        record.insert(QString::fromLatin1(kDiscTrackTitleArrayKey), tracks);
    response->_albumInfoDictionary = std::move(record);
    return response;
}
