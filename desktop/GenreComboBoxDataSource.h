// The items of every genre combo box: the user's custom genres under a header item, then the
// standard genre names under a second header item, each group sorted without regard to case.
// The companion's flavour lists the standard names alone.
#pragma once

#include <QStringList>

inline constexpr char kCustomGenresStringKey[] = "kCustomGenresStringKey";

class GenreComboBoxDataSource
{
  public:
    // With custom genres, those stored under kCustomGenresStringKey come first.
    explicit GenreComboBoxDataSource(bool withCustomGenres = true);

    // Appends the header and the sorted genres of a comma-separated list; how many it added.
    int addCustomGenres(const QString& text);

    int numberOfItems() const { return static_cast<int>(items_.size()); }
    QString objectValueForItemAtIndex(int index) const { return items_.value(index); }
    // The first item equal to the text (case-sensitive); -1 when none is.
    int indexOfItemWithStringValue(const QString& text) const { return static_cast<int>(items_.indexOf(text)); }
    // The first item, in list order, that begins with the text in any capitals; "" when none.
    QString completedString(const QString& text) const;
    const QStringList& items() const { return items_; }

  private:
    QStringList items_;
};

// The order of genre names: case-insensitive.
bool GenreNameLess(const QString& a, const QString& b);
