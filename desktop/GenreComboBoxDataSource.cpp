/*
 * Builds the list of genre names in the constructor: the stored custom genres, sorted, then the
 * standard table, sorted by the same comparison. Lookups scan that one list in order.
 */
#include "desktop/GenreComboBoxDataSource.h"

#include "desktop/LocalizedStrings.h"
#include "engine/UserDefaults.h"
#include "tags/mp3/ID3v1.h"

#include <algorithm>

bool GenreNameLess(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; }

GenreComboBoxDataSource::GenreComboBoxDataSource(bool withCustomGenres)
{
    items_.reserve(kMP3GenreTableSize + 2);
    // addCustomGenres appends its own header and genres; the standard header follows only when it
    // added some, so a list without custom genres has no headers at all.
    if (withCustomGenres &&
        addCustomGenres(NSUserDefaultsExtensions::stringForKey(QString::fromLatin1(kCustomGenresStringKey))) > 0)
        items_.append(LocalizedString("kStandardGenreSeparatorKey"));
    QStringList standard;
    for (uint32_t i = 0; i < kMP3GenreTableSize; ++i)
        standard.append(QString::fromUtf8(kMP3GenreTable[i]));
    // Stable, so names that differ only in capitals keep the table's order.
    std::stable_sort(standard.begin(), standard.end(), GenreNameLess);
    items_.append(standard);
}

int GenreComboBoxDataSource::addCustomGenres(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QString normalised = text;
    normalised.replace(QLatin1String(", "), QLatin1String(","));
    normalised.replace(QLatin1String(" , "), QLatin1String(","));
    normalised.replace(QLatin1String(", "), QLatin1String(","));
    QStringList parts = normalised.split(QLatin1Char(','));
    std::stable_sort(parts.begin(), parts.end(), GenreNameLess);
    items_.append(LocalizedString("kCustomGenreSeparatorKey"));
    items_.append(parts);
    // The header is not counted.
    return static_cast<int>(parts.size());
}

QString GenreComboBoxDataSource::completedString(const QString& text) const
{
    for (const QString& item : items_)
        if (item.startsWith(text, Qt::CaseInsensitive))
            return item;
    return QString(QLatin1String(""));
}
