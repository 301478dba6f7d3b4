#include "engine/UserDefaults.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <QFile>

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
// Seconds between the Unix epoch and 2001-01-01, the epoch of property-list dates.
constexpr int64_t kPlistEpochOffset = 978307200;

std::mutex gStandardMutex;
std::shared_ptr<UserDefaults> gStandard;
QString gStandardName = QStringLiteral("Korvane");

bool IsIntegerType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// QVariant -> plist node; NULL for a value no property list can hold.
plist_t ToPlist(const QVariant& value)
{
    const int id = value.metaType().id();
    if (id == QMetaType::Bool)
        return plist_new_bool(value.toBool() ? 1 : 0);
    if (IsIntegerType(id)) {
        if (id == QMetaType::ULongLong || id == QMetaType::ULong)
            return plist_new_uint(value.toULongLong());
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    }
    if (id == QMetaType::Double || id == QMetaType::Float) {
        double d = value.toDouble();
        if (!std::isfinite(d))
            return nullptr;
        return plist_new_real(d);
    }
    if (id == QMetaType::QString || id == QMetaType::QChar)
        return plist_new_string(value.toString().toUtf8().constData());
    if (id == QMetaType::QByteArray) {
        QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), static_cast<uint64_t>(data.size()));
    }
    if (id == QMetaType::QDateTime || id == QMetaType::QDate) {
        QDateTime when = value.toDateTime();
        if (!when.isValid())
            return nullptr;
        int64_t ms = when.toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
        int64_t sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        int64_t usec = (ms - sec * 1000) * 1000;
        if (sec < INT32_MIN || sec > INT32_MAX)
            return nullptr;
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(usec));
    }
    if (id == QMetaType::QStringList || id == QMetaType::QVariantList) {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_t node = ToPlist(item);
            if (!node) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, node);
        }
        return array;
    }
    if (id == QMetaType::QVariantMap || id == QMetaType::QVariantHash) {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t node = ToPlist(it.value());
            if (!node) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), node);
        }
        return dict;
    }
    return nullptr;
}

QVariant FromPlist(plist_t node, int depth = 0)
{
    if (!node || depth > 512)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(static_cast<qlonglong>(v));
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariant(static_cast<qlonglong>(v));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* text = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &text);
        else
            plist_get_key_val(node, &text);
        QString s = QString::fromUtf8(text ? text : "");
        free(text);
        return QVariant(s);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray data(bytes ? bytes : "", bytes ? static_cast<qsizetype>(length) : 0);
        free(bytes);
        return QVariant(data);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        qint64 ms = (static_cast<qint64>(sec) + kPlistEpochOffset) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            list.append(FromPlist(plist_array_get_item(node, i), depth + 1));
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            map.insert(QString::fromUtf8(key ? key : ""), FromPlist(value, depth + 1));
            free(key);
        }
        free(iter);
        return QVariant(map);
    }
    default:
        return {};
    }
}

// Reads a property-list file with a dictionary at its root; the keys in file order.
OSStatus ReadPropertyListFile(const QString& path, QVariantMap* outValues, QStringList* outOrder)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return fnfErr;
        return errno;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kMalformedErr;
    }
    if (st.st_size > kMaxDefaultsFileSize) {
        close(fd);
        return kSizeErr;
    }
    std::string bytes;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            return err;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    if (bytes.empty())
        return kMalformedErr;

    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return kMalformedErr;
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return kMalformedErr;
    }
    QVariantMap values;
    QStringList order;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iter, &key, &value);
        if (!value) {
            free(key);
            break;
        }
        QString name = QString::fromUtf8(key ? key : "");
        free(key);
        QVariant v = FromPlist(value);
        if (!v.isValid())
            continue;
        if (!values.contains(name))
            order.append(name);
        values.insert(name, v);
    }
    free(iter);
    plist_free(root);
    *outValues = values;
    *outOrder = order;
    return noErr;
}

OSStatus MakeFolders(const std::string& folder)
{
    if (folder.empty())
        return paramErr;
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? noErr : dirNFErr;
    size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        OSStatus err = MakeFolders(folder.substr(0, slash));
        if (err)
            return err;
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return noErr;
}

// Writes the dictionary as an XML property list: a temporary file beside the target, flushed to
// disk, then renamed over it, so that the file is always either the old or the new one.
OSStatus WritePropertyListFile(const QString& path, const QVariantMap& values, const QStringList& order)
{
    plist_t root = plist_new_dict();
    for (const QString& key : order) {
        auto it = values.constFind(key);
        if (it == values.cend())
            continue;
        plist_t node = ToPlist(it.value());
        if (node)
            plist_dict_set_item(root, key.toUtf8().constData(), node);
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    plist_free(root);
    if (!xml)
        return kNoMemoryErr;

    const std::string target = QFile::encodeName(path).toStdString();
    size_t slash = target.find_last_of('/');
    OSStatus err = noErr;
    if (slash != std::string::npos && slash > 0)
        err = MakeFolders(target.substr(0, slash));
    if (err) {
        plist_to_xml_free(xml);
        return err;
    }
    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        err = errno;
        plist_to_xml_free(xml);
        return err;
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, xml + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : kWriteErr;
            break;
        }
        done += static_cast<size_t>(n);
    }
    plist_to_xml_free(xml);
    if (!err && fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err && rename(temp.c_str(), target.c_str()) != 0)
        err = errno;
    if (err)
        unlink(temp.c_str());
    return err;
}

// The stored form of a value: what reading it back from the file gives.
QVariant Normalized(const QVariant& value)
{
    plist_t node = ToPlist(value);
    if (!node)
        return {};
    QVariant result = FromPlist(node);
    plist_free(node);
    return result;
}

bool IsNumber(const QVariant& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Bool || id == QMetaType::Double || id == QMetaType::Float || IsIntegerType(id);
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
    if (name == gStandardName)
        return;
    gStandardName = name;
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
        base = QFile::decodeName(config);
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return {};
        base = QFile::decodeName(home) + QStringLiteral("/.config");
    }
    QString name = applicationName;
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

OSStatus UserDefaults::readFileLocked()
{
    values_.clear();
    order_.clear();
    keepBadFile_ = false;
    if (path_.isEmpty()) {
        loadStatus_ = kPathErr;
        return loadStatus_;
    }
    QVariantMap values;
    QStringList order;
    OSStatus err = ReadPropertyListFile(path_, &values, &order);
    if (err == fnfErr) {
        loadStatus_ = noErr;
        return noErr;
    }
    if (err) {
        // Keep what is on disk: it is set aside before the first write replaces it.
        keepBadFile_ = (err == kMalformedErr || err == kSizeErr);
        loadStatus_ = err;
        return err;
    }
    values_ = values;
    order_ = order;
    loadStatus_ = noErr;
    return noErr;
}

OSStatus UserDefaults::writeFileLocked()
{
    if (path_.isEmpty()) {
        writeStatus_ = kPathErr;
        return writeStatus_;
    }
    if (keepBadFile_) {
        const QByteArray from = QFile::encodeName(path_);
        const QByteArray to = QFile::encodeName(path_ + QStringLiteral(".unreadable"));
        if (rename(from.constData(), to.constData()) == 0 || errno == ENOENT)
            keepBadFile_ = false;
    }
    OSStatus err = WritePropertyListFile(path_, values_, order_);
    writeStatus_ = err;
    dirty_ = (err != noErr);
    return err;
}

OSStatus UserDefaults::storeLocked(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        if (!values_.contains(key))
            return noErr;
        values_.remove(key);
        order_.removeAll(key);
        return writeFileLocked();
    }
    QVariant stored = Normalized(value);
    if (!stored.isValid())
        return kTypeErr;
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
    if (v.metaType().id() == QMetaType::Double)
        return static_cast<qint64>(std::trunc(std::clamp(v.toDouble(), -9.2e18, 9.2e18)));
    if (IsNumber(v))
        return v.toLongLong();
    if (v.metaType().id() == QMetaType::QString) {
        const QString text = v.toString().trimmed();
        bool ok = false;
        qint64 n = text.toLongLong(&ok);
        if (ok)
            return n;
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
    if (IsNumber(v))
        return v.toDouble() != 0.0;
    if (v.metaType().id() == QMetaType::QString) {
        const QString text = v.toString().trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        double d = text.toDouble(&ok);
        return ok && d != 0.0;
    }
    return false;
}

QString UserDefaults::stringForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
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
    dirty_ = false;
    return readFileLocked();
}

// ---- class-level accessors ----

qint64 NSUserDefaultsExtensions::integerForKey(const QString& key)
{
    return UserDefaults::standardUserDefaults()->integerForKey(key);
}

void NSUserDefaultsExtensions::setInteger(qint64 value, const QString& key)
{
    UserDefaults::standardUserDefaults()->setInteger(value, key);
}
