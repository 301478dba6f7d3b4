/*
 * Decides whether a fully resolved path belongs to a run's sources, and finds a link below the
 * source folders that leads to a path. Both answers come from caches filled on first use under one
 * mutex and dropped by reset(). The source cache is checked against the disk before a cached match
 * is accepted, while the link cache is used as first collected.
 */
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

// What the source `index` of the set resolves to now; empty when it does not.
QString ResolvedSource(const FSRefArray& sources, int index)
{
    const QString source = PathOf(&sources.storage[index]);
    return source.isEmpty() ? QString() : RealPathOf(source);
}

} // namespace

void SourceLinks::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sources_.reset();
    links_.reset();
}

void SourceLinks::resolveSources(const FileProcessor* processor)
{
    sources_ = Sources{};
    const FSRefArray& sources = processor->sourceFileSet();
    sources_->count = sources.nUsed;
    for (int i = 0; i < sources.nUsed; ++i) {
        const QString resolved = ResolvedSource(sources, i);
        // A source that no longer resolves gets no entry but still counts in `count`, which is
        // compared with the set's own size.
        if (resolved.isEmpty())
            continue;
        // When two sources resolve to the same path, the later index replaces the earlier.
        sources_->items.insert(resolved, i);
        if (PathIsFolder(resolved))
            sources_->folders.insert(resolved, i);
    }
}

int SourceLinks::sourceMatching(const QString& real, QString* resolved, bool* folder) const
{
    *folder = false;
    if (const auto item = sources_->items.constFind(real); item != sources_->items.cend()) {
        *resolved = item.key();
        return item.value();
    }
    // Inside a source folder: one of the folders that hold it, by whole components.
    *folder = true;
    // Goes from the nearest folder upwards, so the innermost source folder wins: for "/a/b/c.mp3"
    // it looks up "/a/b", "/a", then "/". Whole-path lookups keep a source "/a/b" from matching
    // "/a/bc/d.mp3".
    for (qsizetype slash = real.lastIndexOf(QLatin1Char('/')); slash >= 0;
         slash = slash > 0 ? real.lastIndexOf(QLatin1Char('/'), slash - 1) : -1) {
        const QString above = slash > 0 ? real.left(slash) : QStringLiteral("/");
        if (const auto found = sources_->folders.constFind(above); found != sources_->folders.cend()) {
            *resolved = found.key();
            return found.value();
        }
    }
    return -1;
}

bool SourceLinks::isInsideSources(const FileProcessor* processor, const QString& real)
{
    if (!processor)
        return false;
    const FSRefArray& sources = processor->sourceFileSet();
    std::lock_guard<std::mutex> lock(mutex_);
    bool fresh = false;
    if (!sources_ || sources_->count != sources.nUsed) {
        resolveSources(processor);
        fresh = true;
    }
    // Runs at most twice: a pass over fresh data always returns, and a stale one that cannot
    // confirm its match resolves everything again first.
    for (;;) {
        QString resolved;
        bool folder = false;
        const int index = sourceMatching(real, &resolved, &folder);
        if (index >= 0 && index < sources.nUsed) {
            if (fresh)
                return true;
            const QString now = ResolvedSource(sources, index);
            // A folder match must still be a folder, since a file now at the same path could not
            // hold `real`.
            if (now == resolved && (!folder || PathIsFolder(now)))
                return true;
        } else if (fresh) {
            return false;
        }
        resolveSources(processor);
        fresh = true;
    }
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
        // lstat describes the link itself, so a link to a folder is recorded here and not
        // descended into, which also keeps link cycles from recursing endlessly.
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
        // An empty target is a link that did not resolve. The added slash keeps a target "/m/old"
        // from matching "/m/older/x.mp3".
        if (!it.value().isEmpty() && (real == it.value() || real.startsWith(it.value() + QLatin1Char('/'))))
            return it.key();
    }
    return QString();
}
