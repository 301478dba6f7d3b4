/*
 * Keeps a pop-up's items and a list of records in step, so that a selected position leads to the
 * record behind it. Items come in through addItem, which refuses duplicates and applies the
 * maximum, whether they are added one by one, as default folders or from the user defaults. A
 * user's choice travels from the activated signal through popUpButtonChanged to the owner's
 * action. Code that inserts or removes an item must change _menuItemDictionaries as well, or the
 * selection would give another item's data.
 */
#include "app/toolwindows/PopUpButtonItemManager.h"

#include "app/toolwindows/ToolWindowFields.h"

#include "engine/UserDefaults.h"

#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

PopUpButtonItemManager::PopUpButtonItemManager() = default;

PopUpButtonItemManager::PopUpButtonItemManager(QComboBox* popUp, Action action) : _action(std::move(action))
{
    setPopUpButton(popUp);
}

PopUpButtonItemManager::~PopUpButtonItemManager()
{
    setPopUpButton(nullptr);
}

void PopUpButtonItemManager::setPopUpButton(QComboBox* popUp)
{
    // The QPointer becomes null when the pop-up is destroyed, and the connection has gone with it,
    // so there is nothing left to disconnect.
    if (_popUpButton)
        disconnect(_connection);
    _popUpButton = popUp;
    // Letting go leaves the records in place; only taking over a pop-up clears them.
    if (!popUp)
        return;
    // activated is emitted for choices by the user and not for changes made in code, so filling
    // the list does not run the action.
    _connection = connect(popUp, &QComboBox::activated, this, [this](int) { popUpButtonChanged(); });
    removeAllItems();
}

QString PopUpButtonItemManager::getSelectedItemDataForKey(const QString& key) const
{
    const QVariantMap record = getSelectedItemDictionary();
    return record.contains(key) ? record.value(key).toString() : QString();
}

QVariantMap PopUpButtonItemManager::getSelectedItemDictionary() const
{
    // Record i describes item i + 1, so two folders of one name each give their own record.
    const int record = _popUpButton ? _popUpButton->currentIndex() - 1 : -1;
    // Position 3 gives record 2. The blank item gives -1 and no selection -2, and both return an
    // empty map.
    return record >= 0 && record < _menuItemDictionaries.size() ? _menuItemDictionaries[record] : QVariantMap();
}

QVariantMap PopUpButtonItemManager::getItemDictionaryWithTitle(const QString& title) const
{
    if (title.isNull())
        return {};
    for (const QVariantMap& record : _menuItemDictionaries)
        if (record.value(QLatin1String(kTitleDataKey)).toString() == title)
            return record;
    return {};
}

void PopUpButtonItemManager::removeAllItems()
{
    _menuItemDictionaries.clear();
    if (!_popUpButton)
        return;
    _popUpButton->clear();
    // The blank item must be there before others are added, since it makes the offset of one
    // between items and records.
    _popUpButton->addItem(QString());
}

void PopUpButtonItemManager::addItemWithTitle(const QString& title, const QString& metaData1,
                                              const QString& metaData2)
{
    addItem(title, metaData1, metaData2, false);
}

void PopUpButtonItemManager::addDefaultPathItems()
{
    // writableLocation returns an empty string when it finds no location, and addPathItem skips
    // that.
    addPathItem(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    addPathItem(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    addPathItem(QDir::homePath());
}

QString PopUpButtonItemManager::normalizedPath(const QString& path)
{
    QString normalized = ExpandTildeInPath(path);
    // "/Music//" becomes "/Music", while the size test keeps "/" from becoming empty.
    while (normalized.size() > 1 && normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    return normalized;
}

QString PopUpButtonItemManager::titleForPath(const QString& path)
{
    const QString normalized = normalizedPath(path);
    const QString name = QFileInfo(normalized).fileName();
    return name.isEmpty() && QFileInfo(normalized).isRoot() ? QStringLiteral("/") : name;
}

void PopUpButtonItemManager::addPathItem(const QString& path)
{
    // "~/Music/" and "~/Music" are one folder: listed, compared and stored as its full path.
    const QString normalized = normalizedPath(path);
    if (normalized.isEmpty())
        return;
    addItem(titleForPath(normalized), normalized, QString(), true);
}

void PopUpButtonItemManager::addItem(const QString& title, const QString& metaData1, const QString& metaData2,
                                     bool isPath)
{
    if (!_popUpButton)
        return;
    for (const QVariantMap& record : _menuItemDictionaries)
    {
        // Title and one datum must both match. "/a/Rock" and "/b/Rock" are therefore both listed,
        // and an item without data is never taken for a duplicate.
        if (record.value(QLatin1String(kTitleDataKey)).toString() != title)
            continue;
        if ((!metaData1.isNull() && record.value(QLatin1String(kMetaData1Key)).toString() == metaData1) ||
            (!metaData2.isNull() && record.value(QLatin1String(kMetaData2Key)).toString() == metaData2))
            return; // listed already
    }
    QVariantMap record{{QLatin1String(kTitleDataKey), title}};
    if (!metaData1.isNull())
        record.insert(QLatin1String(kMetaData1Key), metaData1);
    if (!metaData2.isNull())
        record.insert(QLatin1String(kMetaData2Key), metaData2);

    int index = _popUpButton->count();
    // With a maximum of 3 and the records A, B, C, adding D leaves D, A, B. Below the maximum the
    // record is appended, and the item goes to the end.
    if (_maxItemsBeforePush > 0 && unsigned(_menuItemDictionaries.size()) >= _maxItemsBeforePush)
    {
        // Full: the new item goes on top and the bottom one is dropped.
        index = 1;
        _menuItemDictionaries.prepend(record);
        _menuItemDictionaries.removeLast();
        _popUpButton->removeItem(_popUpButton->count() - 1);
    }
    else
    {
        _menuItemDictionaries.append(record);
    }
    _popUpButton->insertItem(index, title);
    if (isPath)
    {
        // Created on first use and shared by all managers.
        static QFileIconProvider icons;
        _popUpButton->setItemIcon(index, QIcon(icons.icon(QFileInfo(metaData1)).pixmap(16, 16)));
        _popUpButton->setItemData(index, metaData1, Qt::ToolTipRole);
    }
}

void PopUpButtonItemManager::saveCurrentItemsAsPathsWithKey(const QString& key) const
{
    QVariantList stored;
    for (const QVariantMap& record : _menuItemDictionaries)
        stored += record;
    NSUserDefaultsExtensions::setObject(stored, key);
}

void PopUpButtonItemManager::restoreItemsAsPathsWithKey(const QString& key)
{
    const QVariant stored = NSUserDefaultsExtensions::objectForKey(key);
    // A key that was never stored gives no list and leaves the pop-up unchanged. Restored folders
    // join the items already there.
    if (!_popUpButton || stored.typeId() != QMetaType::QVariantList)
        return;
    // Only the path is read back: addPathItem works out the title and icon again and skips an
    // entry without a path.
    for (const QVariant& entry : stored.toList())
        addPathItem(entry.toMap().value(QLatin1String(kMetaData1Key)).toString());
}

void PopUpButtonItemManager::popUpButtonChanged()
{
    if (!_action)
        return;
    // Passing this as context drops the call if the manager is destroyed first. Both members are
    // tested again because either may have changed by then.
    QTimer::singleShot(0, this, [this] {
        if (_action && _popUpButton)
            _action(_popUpButton);
    });
}
