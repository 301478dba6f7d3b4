/*
 * Keeps typed settings in memory and writes the whole property-list file again when a value is
 * stored or an existing key removed. The constructor reads the file, and what that read found
 * decides whether a later write may replace it, must first move it aside, or is refused. Typed
 * getters fetch a copy through objectForKey and convert it outside the lock, while setters funnel
 * into storeLocked and then writeFileLocked. Methods ending in Locked expect mutex_ to be held; it
 * is not recursive, so they must not call the public methods that take it. One process-wide store,
 * created on first use, sits behind a separate mutex.
 */
#include "engine/UserDefaults.h"

#include "engine/NativePaths.h"
#include "engine/PropertyList.h"
#include "utility/plat/Files.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A defaults file larger than this is not read (it cannot be a settings file).
constexpr off_t kMaxDefaultsFileSize = 64 * 1024 * 1024;

// Guards both the shared store and its name. standardUserDefaults builds the store while holding
// this, and the constructor then takes the store's mutex_, so the order is this one first; code
// holding a mutex_ must not ask for the standard store.
std::mutex gStandardMutex;
std::shared_ptr<UserDefaults> gStandard;
QString gStandardName = QStringLiteral("Korvane");

// The first of <path>.unreadable, <path>.unreadable-2, ... at which nothing is; empty when
// none of them is free.
QString FreeSetAsidePath(const QString& path)
{
    // The first try has no number, so the names run .unreadable, .unreadable-2, .unreadable-3 and
    // so on up to -100.
    for (int n = 1; n <= 100; ++n) {
        QString candidate = path + QStringLiteral(".unreadable");
        if (n > 1)
            candidate += QLatin1Char('-') + QString::number(n);
        struct stat st;
        // lstat does not follow links, so a dangling symbolic link still counts as taken. Only
        // ENOENT shows that a name is free; other errors, such as a denied permission, count as
        // taken too.
        if (lstat(NativePathBytes(candidate).constData(), &st) != 0 && errno == ENOENT)
            return candidate;
    }
    // An empty result makes setAsideLocked fail with EEXIST, so the unusable file stays where it
    // is and is not written over.
    return {};
}

bool IsNumber(const QVariant& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Bool || id == QMetaType::Double || id == QMetaType::Float || PropertyListIsIntegerType(id);
}

} // namespace

// ---- the process-wide store ----

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults()
{
    std::lock_guard<std::mutex> lock(gStandardMutex);
    if (!gStandard)
        gStandard = std::shared_ptr<UserDefaults>(new UserDefaults(defaultsFilePath(gStandardName)));
    return gStandard;
}

void UserDefaults::setStandardApplicationName(const QString& name)
{
    std::lock_guard<std::mutex> lock(gStandardMutex);
    // Setting the same name again keeps the current store, including changes that have not reached
    // the disk.
    if (name == gStandardName)
        return;
    gStandardName = name;
    // Callers that still hold the old shared_ptr keep a working store on the old file; only later
    // calls to standardUserDefaults see the new name.
    gStandard.reset();
}

QString UserDefaults::standardApplicationName()
{
    std::lock_guard<std::mutex> lock(gStandardMutex);
    return gStandardName;
}

void UserDefaults::resetStandardUserDefaults()
{
    std::lock_guard<std::mutex> lock(gStandardMutex);
    gStandard.reset();
}

QString UserDefaults::defaultsFilePath(const QString& applicationName)
{
    QString base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        base = PathFromNativeBytes(config);
    } else {
        const char* home = std::getenv("HOME");
        // The empty path returned here becomes kPathErr in readFileLocked and again on each write,
        // so such a store lives in memory only.
        if (!home || home[0] != '/')
            return {};
        base = PathFromNativeBytes(home) + QStringLiteral("/.config");
    }
    QString name = applicationName;
    // Slashes are replaced so that the name stays a single path component: "a/b" gives a_b.plist
    // and not a file in a subfolder.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("Korvane");
    return base + QStringLiteral("/Korvane/") + name + QStringLiteral(".plist");
}

std::shared_ptr<UserDefaults> UserDefaults::userDefaultsWithFile(const QString& path)
{
    return std::shared_ptr<UserDefaults>(new UserDefaults(path));
}

UserDefaults::UserDefaults(const QString& path) : path_(path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    readFileLocked();
}

QString UserDefaults::filePath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

OSStatus UserDefaults::loadStatus() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loadStatus_;
}

OSStatus UserDefaults::writeStatus() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writeStatus_;
}

UserDefaults::FileFound UserDefaults::fileFound() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return found_;
}

QString UserDefaults::setAsidePath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return setAsidePath_;
}

// Resets everything learned from an earlier read before trying again, so each early return leaves
// an empty store. It leaves dirty_ and writeStatus_ alone; reload clears dirty_ itself.
OSStatus UserDefaults::readFileLocked()
{
    values_.clear();
    order_.clear();
    found_ = FileFound::kMissing;
    setAsidePending_ = false;
    setAsidePath_.clear();
    if (path_.isEmpty()) {
        loadStatus_ = kPathErr;
        return loadStatus_;
    }
    // Read into locals and copied to the members only on success, so contents from a failed read
    // cannot end up in the store.
    QVariantMap values;
    QStringList order;
    OSStatus err = PropertyListReadDictionaryFile(path_, kMaxDefaultsFileSize, &values, &order);
    // A missing file is a normal first run and reports success; found_ stays kMissing from the
    // reset above.
    loadStatus_ = err == fnfErr ? OSStatus(noErr) : err;
    if (err == fnfErr)
        return noErr;
    if (err == kMalformedErr || err == kSizeErr) {
        // Bytes that hold no settings: kept whole under another name before the first write.
        found_ = FileFound::kUnusable;
        setAsidePending_ = true;
        // This only picks the name. The file is not moved until the first write, so merely reading
        // settings changes nothing on disk.
        setAsidePath_ = FreeSetAsidePath(path_);
        return err;
    }
    if (err) {
        // A file there whose bytes did not come: nothing says what it holds, so it is never
        // written over from an empty store.
        found_ = FileFound::kUnread;
        return err;
    }
    found_ = FileFound::kRead;
    values_ = values;
    order_ = order;
    return noErr;
}

OSStatus UserDefaults::setAsideLocked()
{
    // The pending flag, not found_, says whether a move is still due: found_ stays kUnusable after
    // the move, and later writes then pass straight through here.
    if (!setAsidePending_)
        return noErr;
    const QByteArray from = NativePathBytes(path_);
    // A name taken since the file was read is passed over for the next free one.
    for (int attempt = 0; attempt < 8 && !setAsidePath_.isEmpty(); ++attempt) {
        // The error number is the return value itself, not errno. The rename must refuse to
        // replace an existing item, since another process may have taken the chosen name after it
        // was picked.
        const int err =
            RenameNoReplaceAt(AT_FDCWD, from.constData(), AT_FDCWD, NativePathBytes(setAsidePath_).constData());
        if (err == 0 || err == ENOENT) {
            // Moved, or gone from the path already: nothing is left there to write over.
            setAsidePending_ = false;
            return noErr;
        }
        // The pending flag stays set, so the next write tries the move again and the file is not
        // overwritten in between.
        if (err != EEXIST)
            return err;
        setAsidePath_ = FreeSetAsidePath(path_);
    }
    // Reached when no free name was found or when eight attempts in a row lost their name to
    // something else.
    return EEXIST;
}

OSStatus UserDefaults::writeFileLocked()
{
    if (path_.isEmpty()) {
        writeStatus_ = kPathErr;
        return writeStatus_;
    }
    // A file that could not be read is left as it is; one that holds no settings is moved aside
    // first, and left as it is where it cannot be.
    OSStatus err = found_ == FileFound::kUnread ? loadStatus_ : setAsideLocked();
    // For kUnread, err is the nonzero status of the failed read, so this test is what keeps the
    // file untouched.
    if (err == noErr)
        err =
            PropertyListWriteFile(path_, values_, order_, kPropertyListWriteCreateFolders | kPropertyListWritePrivate);
    writeStatus_ = err;
    // After a failure the change stays in memory and is marked as unwritten, so synchronize or the
    // next change writes the whole store again.
    dirty_ = (err != noErr);
    return err;
}

OSStatus UserDefaults::storeLocked(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        // Removing an absent key succeeds without touching the file, so it neither creates a
        // missing file nor moves an unusable one aside.
        if (!values_.contains(key))
            return noErr;
        values_.remove(key);
        order_.removeAll(key);
        return writeFileLocked();
    }
    // Normalized before anything is changed, so a value that cannot be stored leaves the map, the
    // order and the file as they were.
    QVariant stored = PropertyListNormalized(value);
    if (!stored.isValid())
        return kTypeErr;
    // Overwriting a key keeps its place in the file; removing it and storing it again puts it at
    // the end.
    if (!values_.contains(key))
        order_.append(key);
    values_.insert(key, stored);
    return writeFileLocked();
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.value(key);
}

OSStatus UserDefaults::setObject(const QVariant& value, const QString& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return storeLocked(key, value);
}

OSStatus UserDefaults::removeObjectForKey(const QString& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return storeLocked(key, QVariant());
}

bool UserDefaults::hasKey(const QString& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.contains(key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    // Doubles are handled before the general case because QVariant's toLongLong rounds: 2.7 must
    // give 2, not 3. The clamp keeps large values inside the qint64 range (about 9.22e18), beyond
    // which the cast would be undefined.
    if (v.metaType().id() == QMetaType::Double)
        return static_cast<qint64>(std::trunc(std::clamp(v.toDouble(), -9.2e18, 9.2e18)));
    if (IsNumber(v))
        return v.toLongLong();
    if (v.metaType().id() == QMetaType::QString) {
        const QString text = v.toString().trimmed();
        bool ok = false;
        // Tried as an integer first so that long numbers keep every digit: 9007199254740993 is
        // above 2^53 and would lose its last digit as a double.
        qint64 n = text.toLongLong(&ok);
        if (ok)
            return n;
        // Catches text such as "3.9", which gives 3, and "1e3", which gives 1000. The finite check
        // turns "inf" and "nan" into the final 0.
        double d = text.toDouble(&ok);
        if (ok && std::isfinite(d))
            return static_cast<qint64>(std::trunc(std::clamp(d, -9.2e18, 9.2e18)));
    }
    return 0;
}

double UserDefaults::doubleForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    if (IsNumber(v))
        return v.toDouble();
    if (v.metaType().id() == QMetaType::QString) {
        bool ok = false;
        double d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    return 0.0;
}

bool UserDefaults::boolForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    // Compared as a double, so a stored 0.5 is true here although integerForKey gives 0 for it.
    if (IsNumber(v))
        return v.toDouble() != 0.0;
    if (v.metaType().id() == QMetaType::QString) {
        const QString text = v.toString().trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        // Other text is true only if it is a nonzero number: "2" is true, while "0.0", "no" and an
        // empty string are false.
        bool ok = false;
        double d = text.toDouble(&ok);
        return ok && d != 0.0;
    }
    return false;
}

QString UserDefaults::stringForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    // The type is tested first because toString would convert: a stored 5 would come back as "5"
    // instead of a null string.
    return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    // Without the type test, toByteArray would also turn a stored string into its UTF-8 bytes.
    return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

OSStatus UserDefaults::setInteger(qint64 value, const QString& key)
{
    return setObject(QVariant(static_cast<qlonglong>(value)), key);
}

OSStatus UserDefaults::setDouble(double value, const QString& key)
{
    return setObject(QVariant(value), key);
}

OSStatus UserDefaults::setBool(bool value, const QString& key)
{
    return setObject(QVariant(value), key);
}

OSStatus UserDefaults::synchronize()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dirty_)
        return noErr;
    return writeFileLocked();
}

OSStatus UserDefaults::reload()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Changes that never reached the disk are given up here. If the read then fails, the store is
    // left empty and does not return to its earlier values.
    dirty_ = false;
    return readFileLocked();
}

// ---- class-level accessors ----

qint64 NSUserDefaultsExtensions::integerForKey(const QString& key)
{
    // The store is fetched on each call, so a changed application name or a reset takes effect at
    // the next call.
    return UserDefaults::standardUserDefaults()->integerForKey(key);
}

void NSUserDefaultsExtensions::setInteger(qint64 value, const QString& key)
{
    // The write's status is dropped here; a caller that needs it can ask the standard store for
    // writeStatus().
    UserDefaults::standardUserDefaults()->setInteger(value, key);
}
