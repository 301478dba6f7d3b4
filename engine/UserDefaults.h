// The per-user defaults store: one typed property-list file per application,
// $XDG_CONFIG_HOME/Korvane/<Application>.plist (XDG_CONFIG_HOME falling back to ~/.config).
//
// Values keep their types across a round trip: booleans, integers, reals, strings, data, dates,
// arrays and dictionaries (QVariant of bool, the integer types, double, QString, QByteArray,
// QDateTime, QVariantList/QStringList, QVariantMap). Every change is written through at once,
// atomically (a temporary file in the same folder, then rename). All members are thread-safe.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>

#include "utility/plat/Status.h"

class UserDefaults
{
  public:
    // The store of the running application. The application name is "Korvane" until
    // setStandardApplicationName is called (the companion application uses "Larkspin").
    static std::shared_ptr<UserDefaults> standardUserDefaults();
    static void setStandardApplicationName(const QString& name);
    static QString standardApplicationName();
    // Forgets the process-wide store, so that the next standardUserDefaults() reads the file
    // again from the path the environment gives then (tests point XDG_CONFIG_HOME elsewhere).
    static void resetStandardUserDefaults();

    // The file an application's store lives in: $XDG_CONFIG_HOME/Korvane/<name>.plist; a relative
    // or empty XDG_CONFIG_HOME is ignored in favour of $HOME/.config. Empty when neither is known.
    static QString defaultsFilePath(const QString& applicationName);

    // A store on the given property-list file, read at once (a missing file is an empty store).
    static std::shared_ptr<UserDefaults> userDefaultsWithFile(const QString& path);

    virtual ~UserDefaults() = default;
    virtual QString className() const { return QStringLiteral("UserDefaults"); }

    QString filePath() const;
    // Status of the last read of the file: 0, or why its contents could not be used
    // (kMalformedErr for a file that is no property list with a dictionary at its root,
    // kSizeErr for an implausibly large one, an errno value for a read failure).
    OSStatus loadStatus() const;
    // Status of the last write: 0, or why the file could not be written.
    OSStatus writeStatus() const;

    // What the last read found at the file's path. The store starts empty for every outcome but
    // kRead, and keeps the user's file in each:
    //   kMissing  nothing there (or no path): the first change makes the file;
    //   kUnusable a file that holds no settings (kMalformedErr or kSizeErr in loadStatus()): before
    //             the first change is written it is moved, unread, to setAsidePath(), and where it
    //             cannot be moved it is not written over (the write answers why);
    //   kUnread   a file that could not be read (the read's error number in loadStatus()): it is
    //             never written over by this store. Changes are kept in memory, and every write
    //             answers loadStatus() without touching the file, until a reload reads it.
    enum class FileFound { kRead, kMissing, kUnusable, kUnread };
    FileFound fileFound() const;
    // Where a kUnusable file is kept: the first of <file>.unreadable, <file>.unreadable-2, ... that
    // no other item held when it was read, or that it was moved to. Empty for the other outcomes.
    QString setAsidePath() const;

    QVariant objectForKey(const QString& key) const; // invalid QVariant when absent
    // Stores a value (an invalid QVariant removes the key). kTypeErr for a value that no property
    // list can hold (nothing is stored); else the status of writing the file.
    OSStatus setObject(const QVariant& value, const QString& key);
    OSStatus removeObjectForKey(const QString& key);
    bool hasKey(const QString& key) const;
    QVariantMap dictionaryRepresentation() const;

    // Typed reads in the manner of the platform's defaults: numbers and booleans convert into
    // each other and strings holding a number are read as that number; anything else gives 0.
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    // Null string / empty container when absent or of another type.
    QString stringForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;

    OSStatus setInteger(qint64 value, const QString& key);
    OSStatus setDouble(double value, const QString& key);
    OSStatus setBool(bool value, const QString& key);

    // Writes the store when a change is not yet on disk (after a failed write), and
    // returns the status of that write (0 when nothing was pending).
    OSStatus synchronize();
    // Reads the file again, replacing what the store holds.
    OSStatus reload();

  protected:
    explicit UserDefaults(const QString& path);

  private:
    OSStatus readFileLocked();
    OSStatus writeFileLocked();
    OSStatus setAsideLocked();
    OSStatus storeLocked(const QString& key, const QVariant& value);

    mutable std::mutex mutex_;
    QString path_;
    QVariantMap values_;
    QStringList order_; // keys in the order they were first stored, for a stable file
    bool dirty_ = false;
    FileFound found_ = FileFound::kMissing;
    bool setAsidePending_ = false; // a kUnusable file still at the path, to move before writing
    QString setAsidePath_;
    OSStatus loadStatus_ = 0;
    OSStatus writeStatus_ = 0;
};

// Class-level accessors of the standard store, so that callers never fetch the store themselves,
// with typed getters that take an explicit default for an absent key.
class NSUserDefaultsExtensions
{
  public:
    static QVariant objectForKey(const QString& key); // invalid when absent
    static QVariant objectForKeyWithDefault(const QString& key, const QVariant& defaultValue);
    static void setObject(const QVariant& value, const QString& key);
    static void removeObjectForKey(const QString& key);

    // The typed getter's result: null / empty when absent or of another type (a number is not a
    // string); the forms with a default give the default whenever that result is null.
    static QString stringForKey(const QString& key);
    static QVariantList arrayForKey(const QString& key);
    static QVariantMap dictionaryForKey(const QString& key);
    static QByteArray dataForKey(const QString& key);
    static QString stringForKeyWithDefault(const QString& key, const QString& defaultValue);
    static QVariantList arrayForKeyWithDefault(const QString& key, const QVariantList& defaultValue);
    static QVariantMap dictionaryForKeyWithDefault(const QString& key, const QVariantMap& defaultValue);
    static QByteArray dataForKeyWithDefault(const QString& key, const QByteArray& defaultValue);

    // 0, 0.0, false when absent.
    static qint64 integerForKey(const QString& key);
    static double floatForKey(const QString& key);
    static bool boolForKey(const QString& key);
    // The default only when nothing is stored under the key; a stored 0 is 0.
    static qint64 integerForKeyWithDefault(const QString& key, qint64 defaultValue);
    static double floatForKeyWithDefault(const QString& key, double defaultValue);
    static bool boolForKeyWithDefault(const QString& key, bool defaultValue);

    static void setInteger(qint64 value, const QString& key);
    static void setFloat(double value, const QString& key);
    static void setBool(bool value, const QString& key);
    static void synchronize();
};
