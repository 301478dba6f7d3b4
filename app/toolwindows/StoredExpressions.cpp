/*
 * Lists named expressions in combo boxes and keeps the saved ones in one user default that the
 * pop-ups share. A pop-up is filled from the built-in table and then from the stored user records;
 * a change in one is saved first and then posted, so that the other pop-ups can follow from the
 * stored state. An addition makes them rebuild, while a removal makes them remove the same title,
 * save and post in turn. Titles are the key throughout, as one list holds a title once.
 */
#include "app/toolwindows/StoredExpressions.h"

#include "desktop/LocalizedStrings.h"
#include "desktop/NotificationCenter.h"
#include "engine/UserDefaults.h"

#include <QSet>

const QList<BuiltInExpression>& BuiltInExpressions()
{
    // The order inside a group is the menu order. The doubled backslashes are C++ escapes:
    // "%a\\t%l" holds a backslash and the letter t, not a tab character.
    static const QList<BuiltInExpression> items = {
        {kExpressionGroupCatalogLines, "kExpressionPopupDefaultString1", "%p\\t%g\\t%a\\t%l\\t%t", nullptr},
        {kExpressionGroupCatalogLines, "kExpressionPopupDefaultString2", "%f\\t%g\\t%a\\t%l\\t%t", nullptr},
        {kExpressionGroupCatalogLines, "kExpressionPopupDefaultString3", "%a\\t%l\\t%t\\t%p", nullptr},
        {kExpressionGroupCatalogLines, "kExpressionPopupDefaultString4", "%a\\t%l\\t%t", nullptr},
        {kExpressionGroupCatalogLines, "kExpressionPopupDefaultString5", "%g\\t%a\\t%l\\t%t", nullptr},
        {kExpressionGroupCatalogLines, "kExpressionPopupDefaultString6", "%g\\t%a\\t%l\\t%t\\t%f", nullptr},
        {kExpressionGroupCatalogLines, "kExpressionPopupDefaultString7", "%g\\t%a\\t%l\\t%t\\t%p", nullptr},
        {kExpressionGroupFileNames, "kExpressionPopupDefaultString8", "%#. %t", nullptr},
        {kExpressionGroupFileNames, "kExpressionPopupDefaultString9", "%#/%$ - %t", nullptr},
        {kExpressionGroupRegularExpressionPairs, "kExpressionPopupDefaultString10", "(.+)\\s*-\\s*(.+)",
         "%a=$1 %t=$2"},
        {kExpressionGroupRegularExpressionPairs, "kExpressionPopupDefaultString11", "(.+)\\s*-\\s*(.+)\\s*-\\s*(.+)",
         "%a=$1 %l=$2 %t=$3"},
        {kExpressionGroupRegularExpressionPairs, "kExpressionPopupDefaultString12",
         "(\\d+)\\s*-\\s*(.+)\\s*-\\s*(.+)", "%#=$1 %a=$2 %t=$3"},
        {kExpressionGroupRegularExpressionPairs, "kExpressionPopupDefaultString13",
         "(\\d+)\\s*-\\s*(.+)\\s*-\\s*(.+)\\s*-\\s*(.+)", "%#=$1 %a=$2 %l=$3 %t=$4"},
        {kExpressionGroupRegularExpressionPairs, "kExpressionPopupDefaultString14", "(\\d+)\\s*-\\s*(.+)",
         "%#=$1 %t=$2"},
        {kExpressionGroupRegularExpressionPairs, "kExpressionPopupDefaultString15", "(\\d+)\\.\\s*(.+)",
         "%#=$1 %t=$2"},
        {kExpressionGroupRegularExpressionPairs, "kExpressionPopupDefaultString16", "d?(?:\\d*)?_?(\\d+)_(.+)",
         "%#=$1 %t=$2"},
        {kExpressionGroupRegularExpressionPairs, "kExpressionPopupDefaultString17", "(\\d.+)\\s*/\\s*(.+)\\.\\s*(.+)",
         "%#=$1 %$=$2 %t=$3"},
    };
    return items;
}

QStringList BuiltInExpressionTitles()
{
    QStringList titles;
    for (const BuiltInExpression& item : BuiltInExpressions())
        titles += LocalizedString(item.titleKey);
    return titles;
}

QVariantMap MakeExpressionRecord(const QString& title, const QString& metaDataString1,
                                 const QString& metaDataString2, bool userDefined)
{
    // Null and empty differ here: a null string leaves its key out, an empty one is stored, and
    // readers that test with contains see the difference.
    QVariantMap record{{QLatin1String(kExpressionTitleKey), title}};
    if (!metaDataString1.isNull())
        record.insert(QLatin1String(kExpressionMetaDataString1Key), metaDataString1);
    if (!metaDataString2.isNull())
        record.insert(QLatin1String(kExpressionMetaDataString2Key), metaDataString2);
    if (userDefined)
        record.insert(QLatin1String(kExpressionUserDefinedKey), 1);
    return record;
}

bool IsUserDefinedExpression(const QVariantMap& record)
{
    const QVariant flag = record.value(QLatin1String(kExpressionUserDefinedKey));
    // toInt converts, so a flag that comes back as the text "1" counts as well; a missing flag
    // does not.
    return flag.isValid() && flag.toInt() == 1;
}

namespace
{

QList<QVariantMap> StoredRecords()
{
    QList<QVariantMap> records;
    for (const QVariant& entry : NSUserDefaultsExtensions::arrayForKey(QLatin1String(kExpressionsDefaultsKey)))
        if (entry.typeId() == QMetaType::QVariantMap)
            records += entry.toMap();
    return records;
}

QString RecordTitle(const QVariantMap& record) { return record.value(QLatin1String(kExpressionTitleKey)).toString(); }

} // namespace

int StoredUserDefinedExpressionCount()
{
    int count = 0;
    for (const QVariantMap& record : StoredRecords())
        count += IsUserDefinedExpression(record) ? 1 : 0;
    return count;
}

// ---- StoredExpressionPopUp ----

StoredExpressionPopUp::StoredExpressionPopUp(unsigned defaultType, QWidget* parent)
    : QComboBox(parent), _defaultExpressionType(defaultType)
{
    auto* center = NotificationCenter::defaultCenter();
    // nullptr names no sender: posts from the other pop-ups are wanted too, and
    // expressionNotification tells this pop-up's own posts by the user info.
    for (const char* name : {kNotificationExpressionAdded, kNotificationExpressionRemoved})
        center->addObserver(this, QLatin1String(name), nullptr,
                            [this](const QString& posted, QObject*, const QVariantMap& userInfo) {
                                expressionNotification(posted, userInfo);
                            });
}

StoredExpressionPopUp::~StoredExpressionPopUp()
{
    // The observer lambdas hold a plain this pointer, so they must be gone before the object is.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void StoredExpressionPopUp::setDefaultsForExpressionType(unsigned type, bool refresh)
{
    // The type is a sum of group bits, for example 1 + 4 = 5 for catalogue lines and pairs.
    // Without refresh the listed items stay as they are until the next rebuild.
    _defaultExpressionType = type;
    if (refresh)
        restoreItemsFromPreferences();
}

int StoredExpressionPopUp::indexOfTitle(const QString& title) const
{
    // The separator has an empty record, whose null title compares equal to an empty search title
    // in QString; the isEmpty test keeps it from being found.
    for (int index = 0; index < count(); ++index)
        if (RecordTitle(recordAtIndex(index)) == title && !recordAtIndex(index).isEmpty())
            return index;
    return -1;
}

QVariantMap StoredExpressionPopUp::recordAtIndex(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return itemData(index, Qt::UserRole).toMap();
}

QList<QVariantMap> StoredExpressionPopUp::itemRecords() const
{
    QList<QVariantMap> records;
    for (int index = 0; index < count(); ++index)
        if (const QVariantMap record = recordAtIndex(index); !record.isEmpty())
            records += record;
    return records;
}

QString StoredExpressionPopUp::getMetaDataStringForTitle(const QString& title, const QString& key) const
{
    const int index = indexOfTitle(title);
    return index < 0 ? QString() : recordAtIndex(index).value(key).toString();
}

bool StoredExpressionPopUp::addItemWithTitle(const QString& title, const QString& metaDataString1,
                                             const QString& metaDataString2, bool userDefined)
{
    // Further down, equal counts mean that the list has no separator yet. With 15 built-in items
    // the first user item puts the separator at index 15 and itself at 16; the second finds 16
    // records against 17 items and goes straight to index 17.
    if (indexOfTitle(title) >= 0)
        return false;
    // User items follow the built-in ones after a separator.
    if (userDefined && itemRecords().size() == count())
        insertSeparator(count());
    addItem(title, MakeExpressionRecord(title, metaDataString1, metaDataString2, userDefined));
    return true;
}

void StoredExpressionPopUp::addNewItemWithTitle(const QString& title, const QString& metaDataString1,
                                                const QString& metaDataString2, bool userDefined)
{
    addItemWithTitle(title, metaDataString1, metaDataString2, userDefined);
    // Saved before the post, because the pop-ups that hear of an addition rebuild from the stored
    // default.
    saveItemsToPreferences();
    post(kNotificationExpressionAdded, {});
    // Covers a pop-up that does not rebuild on its own post, for which nothing else here calls it.
    afterRebuild();
}

void StoredExpressionPopUp::removeExpressionWithTitle(const QString& title)
{
    const int index = title.isEmpty() ? -1 : indexOfTitle(title);
    if (index <= 0)
        return;
    // Taken before the item goes, since the post carries the record to the other pop-ups, which
    // read the title from it.
    const QVariantMap removed = recordAtIndex(index);
    removeItem(index);
    // A separator left with no user item after it goes too.
    if (count() > 0 && recordAtIndex(count() - 1).isEmpty())
        removeItem(count() - 1);
    saveItemsToPreferences();
    post(kNotificationExpressionRemoved, removed);
}

void StoredExpressionPopUp::addDefaultItems()
{
    // For type 5 this offers the 7 catalogue lines and then the 8 pairs; the file names fail the
    // bit test, as 5 & 2 is 0.
    for (unsigned group : {kExpressionGroupCatalogLines, kExpressionGroupFileNames,
                           kExpressionGroupRegularExpressionPairs})
    {
        if (!(_defaultExpressionType & group))
            continue;
        for (const BuiltInExpression& item : BuiltInExpressions())
            if (item.group == group)
                addItemWithTitle(LocalizedString(item.titleKey), QString::fromUtf8(item.metaDataString1),
                                 item.metaDataString2 ? QString::fromUtf8(item.metaDataString2) : QString(), false);
    }
}

void StoredExpressionPopUp::restoreItemsFromPreferences()
{
    // Lives to the end of the method, so neither the emptying nor a selection set in afterRebuild
    // sends the combo box's change signals.
    const QSignalBlocker quiet(this);
    clear();
    addDefaultItems();
    for (const QVariantMap& record : StoredRecords())
    {
        if (!IsUserDefinedExpression(record))
            continue;
        // The record is made anew, so keys other than the title, the two strings and the flag are
        // not carried into the item. A repeated title is refused, and the first stored one stays.
        addItemWithTitle(RecordTitle(record), record.value(QLatin1String(kExpressionMetaDataString1Key)).toString(),
                         record.contains(QLatin1String(kExpressionMetaDataString2Key))
                             ? record.value(QLatin1String(kExpressionMetaDataString2Key)).toString()
                             : QString(),
                         true);
    }
    afterRebuild();
}

void StoredExpressionPopUp::saveItemsToPreferences()
{
    QVariantList records;
    QSet<QString> listedUserTitles;
    for (const QVariantMap& record : recordsToStore())
    {
        records += record;
        if (IsUserDefinedExpression(record))
            listedUserTitles += RecordTitle(record);
    }
    // A stored user item that this pop-up does not list under its own record (its title is one of
    // this pop-up's built-in titles) is kept, so that the save loses no saved expression.
    for (const QVariantMap& record : StoredRecords())
    {
        const QString title = RecordTitle(record);
        if (!IsUserDefinedExpression(record) || listedUserTitles.contains(title))
            continue;
        // A user record whose title is not in the list at all is left out of the new default; that
        // is how a removal reaches the store.
        const int index = indexOfTitle(title);
        if (index >= 0 && !IsUserDefinedExpression(recordAtIndex(index)))
        {
            records += record;
            listedUserTitles += title;
        }
    }
    NSUserDefaultsExtensions::setObject(records, QLatin1String(kExpressionsDefaultsKey));
    NSUserDefaultsExtensions::synchronize();
}

void StoredExpressionPopUp::post(const char* name, const QVariantMap& removed)
{
    // Wrapped as QObject* because expressionNotification reads it back with value<QObject*>() to
    // compare it with itself.
    QVariantMap userInfo{{QLatin1String(kExpressionNotificationPopUpKey), QVariant::fromValue<QObject*>(this)}};
    if (!removed.isEmpty())
        userInfo.insert(QLatin1String(kExpressionNotificationRecordKey), removed);
    NotificationCenter::defaultCenter()->postNotificationName(QLatin1String(name), this, userInfo);
}

void StoredExpressionPopUp::expressionNotification(const QString& name, const QVariantMap& userInfo)
{
    if (name.isEmpty() || userInfo.isEmpty())
        return;
    const bool own = userInfo.value(QLatin1String(kExpressionNotificationPopUpKey)).value<QObject*>() == this;
    if (own)
    {
        if (rebuildsOnOwnNotification())
            restoreItemsFromPreferences();
        return;
    }
    // The removal saves and posts again from here. With pop-ups A and B, A removes and posts, B
    // removes and posts, and A then finds index -1 and returns without a post, which ends the
    // exchange.
    if (name == QLatin1String(kNotificationExpressionRemoved))
        removeExpressionWithTitle(
            RecordTitle(userInfo.value(QLatin1String(kExpressionNotificationRecordKey)).toMap()));
    else
        restoreItemsFromPreferences();
}
