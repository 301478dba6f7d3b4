#include "app/tools/SourceLinks.h"

#include <cstring>

#include <sys/stat.h>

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
        if (PathIsFolder(resolved) &&
            real.startsWith(resolved == QLatin1String("/") ? resolved : resolved + QLatin1Char('/')))
            return true;
    }
    return false;
}

void SourceLinks::collectLinks(const QString& folder)
{
    // By the names' bytes, so that a link in a folder whose name is not UTF-8 is found too;
    // links are not followed into.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QByteArray& name : FolderNameBytes(folder)) {
        const QString entry = prefix + PathFromNativeBytes(name);
        struct stat st;
        if (lstat(NativePathBytes(entry).constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode))
            links_->insert(entry, RealPathOf(entry));
        else if (S_ISDIR(st.st_mode))
            collectLinks(entry);
    }
}

QString SourceLinks::linkLeadingTo(const FileProcessor* processor, const QString& real)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!links_) {
        links_.emplace();
        const FSRefArray* sources = processor ? &processor->sourceFileSet() : nullptr;
        for (int i = 0; sources && i < sources->nUsed; ++i) {
            const QString source = PathOf(&sources->storage[i]);
            if (PathIsFolder(source))
                collectLinks(source);
        }
    }
    for (auto it = links_->constBegin(); it != links_->constEnd(); ++it) {
        if (!it.value().isEmpty() && (real == it.value() || real.startsWith(it.value() + QLatin1Char('/'))))
            return it.key();
    }
    return QString();
}
