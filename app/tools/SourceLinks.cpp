#include "app/tools/SourceLinks.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include "engine/NativePaths.h"

namespace
{

QString PathOf(const FSRef* ref)
{
    QByteArray buffer(4096, '\0');
    if (FSRefMakePath(ref, reinterpret_cast<uint8_t*>(buffer.data()), uint32_t(buffer.size())) != noErr)
        return QString();
    return PathFromNativeBytes(buffer.constData(), qsizetype(strlen(buffer.constData())));
}

} // namespace

void SourceLinks::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    links_.reset();
}

bool SourceLinks::isInsideSources(const FileProcessor* processor, const QString& real)
{
    if (!processor)
        return false;
    const FSRefArray& sources = processor->sourceFileSet();
    for (int i = 0; i < sources.nUsed; ++i) {
        const QString source = PathOf(&sources.storage[i]);
        if (source.isEmpty())
            continue;
        const QString resolved = RealPathOf(source);
        if (resolved.isEmpty())
            continue;
        if (real == resolved)
            return true;
        if (QFileInfo(resolved).isDir() &&
            real.startsWith(resolved == QLatin1String("/") ? resolved : resolved + QLatin1Char('/')))
            return true;
    }
    return false;
}

QString SourceLinks::linkLeadingTo(const FileProcessor* processor, const QString& real)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!links_) {
        links_.emplace();
        const FSRefArray* sources = processor ? &processor->sourceFileSet() : nullptr;
        for (int i = 0; sources && i < sources->nUsed; ++i) {
            const QString source = PathOf(&sources->storage[i]);
            if (source.isEmpty() || !QFileInfo(source).isDir())
                continue;
            QDirIterator it(source, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString entry = it.next();
                const QFileInfo info(entry);
                if (info.isSymLink())
                    links_->insert(entry, info.canonicalFilePath());
            }
        }
    }
    for (auto it = links_->constBegin(); it != links_->constEnd(); ++it) {
        if (!it.value().isEmpty() && (real == it.value() || real.startsWith(it.value() + QLatin1Char('/'))))
            return it.key();
    }
    return QString();
}
