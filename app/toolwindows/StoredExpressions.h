// Named expressions offered by pop-ups: the 17 built-in items in three groups, the user's saved
// items in the user default "Expressions", and the base of the two pop-up classes that list them
// (ExpressionPopUpButton, RegularExpressionPopUpButton) and keep every open pop-up in step.
//
// An item record (a QVariantMap, also the item's Qt::UserRole data in a pop-up):
//   "title"            the item's title; one pop-up never lists two items of one title
//   "metaDataString1"  the %-code expression, or the search pattern of a pair (when given)
//   "metaDataString2"  the replace template of a pair (when given)
//   "user-defined"     1 on the items the user saved (absent on built-in items)
// Pop-ups read only the records marked "user-defined", so every pop-up lists every saved item,
// whatever its groups.
#pragma once

#include <QComboBox>
#include <QList>
#include <QString>
#include <QVariantMap>

inline constexpr char kExpressionsDefaultsKey[] = "Expressions";
inline constexpr char kExpressionTitleKey[] = "title";
inline constexpr char kExpressionMetaDataString1Key[] = "metaDataString1";
inline constexpr char kExpressionMetaDataString2Key[] = "metaDataString2";
inline constexpr char kExpressionUserDefinedKey[] = "user-defined";

// Posted (sender: the pop-up) with the user info {"popup": the pop-up as QObject*} after a user
// item was added, and with {"expressionDict": the removed record, "popup": ...} after a removal.
inline constexpr char kNotificationExpressionAdded[] = "kNotification_ExpressionAddedKey";
inline constexpr char kNotificationExpressionRemoved[] = "kNotification_ExpressionRemovedKey";
inline constexpr char kExpressionNotificationPopUpKey[] = "popup";
inline constexpr char kExpressionNotificationRecordKey[] = "expressionDict";

// The groups of built-in items (bits of an expression type).
enum ExpressionGroup : unsigned
{
    kExpressionGroupCatalogLines = 1,
    kExpressionGroupFileNames = 2,
    kExpressionGroupRegularExpressionPairs = 4,
};

struct BuiltInExpression
{
    unsigned group;
    const char* titleKey; // localized for the title
    const char* metaDataString1;
    const char* metaDataString2; // null for a single expression
};

// The 17 built-in items, group by group (catalogue lines 1-7, file names 8-9, pairs 10-17).
const QList<BuiltInExpression>& BuiltInExpressions();
// The localized titles of all 17 (the names the editors refuse for a saved item).
QStringList BuiltInExpressionTitles();

// A record; the strings only when not null.
QVariantMap MakeExpressionRecord(const QString& title, const QString& metaDataString1,
                                 const QString& metaDataString2, bool userDefined);
bool IsUserDefinedExpression(const QVariantMap& record);
// The number of stored records whose "user-defined" is 1.
int StoredUserDefinedExpressionCount();

// The pop-up behaviour both classes share: a QComboBox whose items carry their records; "no item"
// is index -1.
class StoredExpressionPopUp : public QComboBox
{
    Q_OBJECT
  public:
    ~StoredExpressionPopUp() override;

    // Sets the groups shown; with `refresh` rebuilds the items from the built-ins and the default.
    void setDefaultsForExpressionType(unsigned type, bool refresh);
    unsigned defaultExpressionType() const { return _defaultExpressionType; }

    // Appends an item when no item has the title (the first user item after a separator); false
    // otherwise.
    bool addItemWithTitle(const QString& title, const QString& metaDataString1, const QString& metaDataString2,
                          bool userDefined);
    // The editors' save: adds the item (unless its title is listed), saves, posts the addition;
    // the save and the post happen even when nothing was added.
    void addNewItemWithTitle(const QString& title, const QString& metaDataString1, const QString& metaDataString2,
                             bool userDefined);
    // Removes the item of the title, saves and posts the removal; nothing (no post) for an empty
    // or unknown title or the first item.
    void removeExpressionWithTitle(const QString& title);

    void addDefaultItems();
    // Removes every item, adds the built-ins of the groups, then (after a separator) every stored
    // user item whose title is not listed yet.
    void restoreItemsFromPreferences();
    // Writes the default "Expressions" (what each class stores, plus the stored user items this
    // pop-up passed over for their title, so that none is lost) and synchronises.
    void saveItemsToPreferences();

    // The records in menu order (the separator left out).
    QList<QVariantMap> itemRecords() const;
    // The record of the item at `index`; empty for the separator or no item.
    QVariantMap recordAtIndex(int index) const;
    // The index of the item of the title, or -1.
    int indexOfTitle(const QString& title) const;
    // The value under `key` of the item of the title; null when none.
    QString getMetaDataStringForTitle(const QString& title, const QString& key) const;

  protected:
    StoredExpressionPopUp(unsigned defaultType, QWidget* parent);

    // The records the class stores (in menu order).
    virtual QList<QVariantMap> recordsToStore() const = 0;
    // Whether a notification this pop-up posted itself makes it rebuild.
    virtual bool rebuildsOnOwnNotification() const = 0;
    // After a rebuild and after an addition through addNewItemWithTitle.
    virtual void afterRebuild() {}

  private:
    void expressionNotification(const QString& name, const QVariantMap& userInfo);
    void post(const char* name, const QVariantMap& removed);

    unsigned _defaultExpressionType;
};
