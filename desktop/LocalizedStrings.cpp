/*
 * Loads a key-to-text dictionary once from the embedded property list and serves it two ways:
 * directly through LocalizedString(), and to Qt through a translator installed on the application.
 * Both read the same shared table, which is filled on first access and not changed afterwards, so
 * lookups need no lock. The message functions build on those lookups: they turn a status or error
 * number into a key, fetch its sentence, fill in a subject and, where a message is given, append
 * the sentence to it.
 */
#include "desktop/LocalizedStrings.h"

#include "engine/NativePaths.h"
#include "engine/PropertyList.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTranslator>
#include <QVariantMap>

#include <algorithm>
#include <mutex>

namespace
{

class Table
{
  public:
    static Table& shared()
    {
        static Table table;
        return table;
    }

    const QHash<QString, QString>& texts()
    {
        // Threads that ask at the same time wait here until load() has returned, so none sees a
        // half-filled hash. A load that fails also returns normally and counts as done: it is not
        // tried again and the table stays empty.
        std::call_once(loaded_, [this] { load(); });
        return texts_;
    }

    bool found()
    {
        // Forces the load first; before any lookup found_ would still hold its initial false.
        texts();
        return found_;
    }

  private:
    void load()
    {
        QFile file(QString::fromLatin1(kLocalizedStringTablePath));
        if (!file.open(QIODevice::ReadOnly))
            return;
        QVariant root;
        if (PropertyListFromBytes(file.readAll(), &root) != 0)
            return;
        const QVariantMap map = root.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            texts_.insert(it.key(), it.value().toString());
        found_ = true;
    }

    std::once_flag loaded_;
    QHash<QString, QString> texts_;
    bool found_ = false;
};

// Answers every context from the table; an empty answer lets Qt show the key.
class TableTranslator : public QTranslator
{
  public:
    QString translate(const char*, const char* sourceText, const char*, int) const override
    {
        if (!sourceText)
            return {};
        return Table::shared().texts().value(QString::fromUtf8(sourceText));
    }
    // The base class would report empty, since no translation file is loaded into it, and
    // installTranslator() would then return false and send no LanguageChange event.
    bool isEmpty() const override { return false; }
};

} // namespace

QString LocalizedString(const QString& key)
{
    const auto& texts = Table::shared().texts();
    auto it = texts.constFind(key);
    return it == texts.cend() ? key : it.value();
}

QString LocalizedString(const char* key)
{
    return LocalizedString(QString::fromUtf8(key));
}

bool InstallLocalizedStrings()
{
    const bool found = Table::shared().found();
    static std::mutex mutex;
    static bool installed = false;
    std::lock_guard<std::mutex> lock(mutex);
    // A call made before the application object exists installs nothing and leaves `installed`
    // false, so a later call can still do it.
    if (found && !installed && QCoreApplication::instance()) {
        auto* translator = new TableTranslator();
        // The move has to come before setParent(): Qt refuses to move an object that has a parent,
        // and parent and child must live in the same thread.
        translator->moveToThread(QCoreApplication::instance()->thread());
        translator->setParent(QCoreApplication::instance());
        QCoreApplication::installTranslator(translator);
        installed = true;
    }
    return found;
}

QStringList LocalizedStringKeys()
{
    QStringList keys = Table::shared().texts().keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool HasLocalizedString(const QString& key)
{
    return Table::shared().texts().contains(key);
}

namespace
{

// `message` and the sentence of `key`, a blank between; a sentence that names a folder or a user
// takes `subject` (native bytes), and is left out where none is known.
QString MessageWithCauseSentence(const QString& message, const char* key, const std::string& subject)
{
    // A null key gives an empty sentence, and the message then comes back unchanged, without a
    // trailing blank.
    const QString sentence = key ? SentenceNaming(LocalizedString(key), subject) : QString();
    return sentence.isEmpty() ? message : message + QLatin1Char(' ') + sentence;
}

} // namespace

QString MessageWithStatusCause(const QString& message, OSStatus status, StatusCauseUse use)
{
    return MessageWithCauseSentence(message, StatusCauseKey(status, use), std::string());
}

QString MessageWithSaveRefusalCause(const QString& message, OSStatus status, const QString& path)
{
    const QByteArray native = NativePathBytes(path);
    const FailureWords failure = FileFailureWords(status, native.constData(), StatusCauseUse::kFile);
    return MessageWithCauseSentence(message, failure.key, failure.subject);
}

QString ReadFailureSentence(int err)
{
    return SentenceNaming(LocalizedString(StatusCauseKey(ReadFailureStatus(err), StatusCauseUse::kRead)),
                          ReadFailureWords(err));
}

QString OtherFileWords(const char* key, const QString& path, const QString& detail)
{
    const QString text = LocalizedString(key);
    // The test is for null, so an empty but non-null detail still fills %2. The two-argument arg()
    // replaces both markers in one pass, which keeps a "%2" inside the path from being taken for
    // the marker.
    return detail.isNull() ? text.arg(PathDisplayText(path)) : text.arg(PathDisplayText(path), detail);
}

QString OtherFileReadFailureWords(const char* key, const QString& path, int err)
{
    return OtherFileWords(key, path, ReadFailureSentence(err));
}
