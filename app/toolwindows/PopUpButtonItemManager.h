// Turns a pop-up (QComboBox) into a list of favourite folders: item 0 is blank, item i + 1 is
// described by record i; folders are titled with their name (the tool tip is the path), stored
// under a user-defaults key as an array of records, and at most a maximum of them is kept (the
// newest on top once the list is full). The user's choice reaches the owner's action on the next
// pass of the event loop, after the pop-up has finished handling it.
//
// A record (QVariantMap): "kTitleDataKey" the title, "kMetaData1Key" the first datum (a folder's
// path), "kMetaData2Key" the second; a datum only when given.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

#include <QComboBox>

inline constexpr char kTitleDataKey[] = "kTitleDataKey";
inline constexpr char kMetaData1Key[] = "kMetaData1Key";
inline constexpr char kMetaData2Key[] = "kMetaData2Key";

class PopUpButtonItemManager : public QObject
{
    Q_OBJECT
  public:
    // Told with the pop-up when the user chose an item.
    using Action = std::function<void(QComboBox* popUp)>;

    PopUpButtonItemManager();
    // Takes the pop-up over (its items removed, the blank item added).
    PopUpButtonItemManager(QComboBox* popUp, Action action);
    ~PopUpButtonItemManager() override;

    // Lets go of an earlier pop-up (its choices no longer reach the action) and takes this one
    // over; null only lets go.
    void setPopUpButton(QComboBox* popUp);
    QComboBox* popUpButton() const { return _popUpButton; }
    void setAction(Action action) { _action = std::move(action); }
    // The most records kept; 0 (the start) keeps any number.
    void setMaximumNumberOfItems(unsigned maximum) { _maxItemsBeforePush = maximum; }

    // The selected item's data; null when no item (or the blank one) is selected.
    QString getFullpathForSelectedItem() const { return getSelectedItemDataForKey(QLatin1String(kMetaData1Key)); }
    QString getSelectedItemMetaData1() const { return getFullpathForSelectedItem(); }
    QString getSelectedItemMetaData2() const { return getSelectedItemDataForKey(QLatin1String(kMetaData2Key)); }
    QString getSelectedItemDataForKey(const QString& key) const;
    QVariantMap getSelectedItemDictionary() const;
    // The first record of the title; empty when none.
    QVariantMap getItemDictionaryWithTitle(const QString& title) const;
    const QList<QVariantMap>& records() const { return _menuItemDictionaries; }

    // Empties the list, leaving the blank item.
    void removeAllItems();
    void addItemWithTitle(const QString& title, const QString& metaData1, const QString& metaData2);
    // Adds the user's Documents and Music folders and the home folder.
    void addDefaultPathItems();
    // Adds a folder: titled with its name ("/" for the root), its icon, the path as tool tip and
    // first datum, the path normalised first. A folder already listed is not added again.
    void addPathItem(const QString& path);
    void saveCurrentItemsAsPathsWithKey(const QString& key) const;
    // Adds the folders stored under the key, in stored order.
    void restoreItemsAsPathsWithKey(const QString& key);

    // The pop-up's action while managed: the owner's action on the next pass of the event loop.
    void popUpButtonChanged();

    // A folder's path as listed and stored: "~" expanded, trailing separators removed ("/" stays).
    static QString normalizedPath(const QString& path);
    // The title a folder is listed under.
    static QString titleForPath(const QString& path);

  private:
    void addItem(const QString& title, const QString& metaData1, const QString& metaData2, bool isPath);

    QPointer<QComboBox> _popUpButton;
    QList<QVariantMap> _menuItemDictionaries;
    Action _action;
    unsigned _maxItemsBeforePush = 0;
    QMetaObject::Connection _connection;
};
