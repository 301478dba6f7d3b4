// The class-level accessors of the standard store beyond the integer ones in UserDefaults.cpp.
#include "engine/UserDefaults.h"

namespace
{

// The store is asked for anew on each call and nothing is kept here, so an accessor that first
// checks a key and then reads it makes two separate lookups.
std::shared_ptr<UserDefaults> Standard()
{
    return UserDefaults::standardUserDefaults();
}

} // namespace

QVariant NSUserDefaultsExtensions::objectForKey(const QString& key)
{
    return Standard()->objectForKey(key);
}

QVariant NSUserDefaultsExtensions::objectForKeyWithDefault(const QString& key, const QVariant& defaultValue)
{
    const QVariant value = Standard()->objectForKey(key);
    // Only an invalid QVariant gives way to the default; a stored 0, false or empty string is
    // valid and is returned as it is.
    return value.isValid() ? value : defaultValue;
}

void NSUserDefaultsExtensions::setObject(const QVariant& value, const QString& key)
{
    Standard()->setObject(value, key);
}

void NSUserDefaultsExtensions::removeObjectForKey(const QString& key)
{
    Standard()->removeObjectForKey(key);
}

QString NSUserDefaultsExtensions::stringForKey(const QString& key)
{
    return Standard()->stringForKey(key);
}

QVariantList NSUserDefaultsExtensions::arrayForKey(const QString& key)
{
    return Standard()->arrayForKey(key);
}

QVariantMap NSUserDefaultsExtensions::dictionaryForKey(const QString& key)
{
    return Standard()->dictionaryForKey(key);
}

QByteArray NSUserDefaultsExtensions::dataForKey(const QString& key)
{
    return Standard()->dataForKey(key);
}

// The typed getters answer an empty container both for "absent" and for "another type"; whether
// a value of the right type is stored decides between it and the default.
namespace
{

// Compares the exact type id and converts nothing: text stored under a key asked for as QByteArray
// gives false, so the caller falls back to its default.
bool StoredAs(const QString& key, int typeId)
{
    const QVariant value = Standard()->objectForKey(key);
    if (!value.isValid())
        return false;
    const int stored = value.metaType().id();
    // A QStringList has a type id of its own; without this case a stored list of strings would
    // count as another type and lose to the default.
    if (typeId == QMetaType::QVariantList)
        return stored == QMetaType::QVariantList || stored == QMetaType::QStringList;
    return stored == typeId;
}

} // namespace

QString NSUserDefaultsExtensions::stringForKeyWithDefault(const QString& key, const QString& defaultValue)
{
    const QString value = Standard()->stringForKey(key);
    // The test is isNull, not isEmpty: an empty but non-null string counts as a value and is
    // returned in place of the default.
    return value.isNull() ? defaultValue : value;
}

QVariantList NSUserDefaultsExtensions::arrayForKeyWithDefault(const QString& key, const QVariantList& defaultValue)
{
    return StoredAs(key, QMetaType::QVariantList) ? Standard()->arrayForKey(key) : defaultValue;
}

QVariantMap NSUserDefaultsExtensions::dictionaryForKeyWithDefault(const QString& key, const QVariantMap& defaultValue)
{
    return StoredAs(key, QMetaType::QVariantMap) ? Standard()->dictionaryForKey(key) : defaultValue;
}

QByteArray NSUserDefaultsExtensions::dataForKeyWithDefault(const QString& key, const QByteArray& defaultValue)
{
    return StoredAs(key, QMetaType::QByteArray) ? Standard()->dataForKey(key) : defaultValue;
}

double NSUserDefaultsExtensions::floatForKey(const QString& key)
{
    return Standard()->doubleForKey(key);
}

bool NSUserDefaultsExtensions::boolForKey(const QString& key)
{
    return Standard()->boolForKey(key);
}

qint64 NSUserDefaultsExtensions::integerForKeyWithDefault(const QString& key, qint64 defaultValue)
{
    // Here presence alone decides, not type: a stored 0 beats a default of 5, and a value of
    // another type still goes to integerForKey rather than giving the default.
    return Standard()->hasKey(key) ? Standard()->integerForKey(key) : defaultValue;
}

double NSUserDefaultsExtensions::floatForKeyWithDefault(const QString& key, double defaultValue)
{
    return Standard()->hasKey(key) ? Standard()->doubleForKey(key) : defaultValue;
}

bool NSUserDefaultsExtensions::boolForKeyWithDefault(const QString& key, bool defaultValue)
{
    // A stored false is kept even when the default is true, because the key's presence is tested
    // and not the value.
    return Standard()->hasKey(key) ? Standard()->boolForKey(key) : defaultValue;
}

void NSUserDefaultsExtensions::setFloat(double value, const QString& key)
{
    Standard()->setDouble(value, key);
}

void NSUserDefaultsExtensions::setBool(bool value, const QString& key)
{
    Standard()->setBool(value, key);
}

void NSUserDefaultsExtensions::synchronize()
{
    Standard()->synchronize();
}
