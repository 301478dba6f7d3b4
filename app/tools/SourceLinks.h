// SourceLinks: where the files of a run really lie, for the tools that write to the files they
// are given. With links resolved, the walk can reach a file through a link that leads out of the
// source folders; such a file is not the user's to change through this run, and the tools leave
// it alone and name the link that led there.
#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

#include "engine/FileProcessor.h"

class SourceLinks
{
  public:
    // Forgets the sources and the links found so far (at the start of a run).
    void reset();
    // Whether `real` (a path with every link resolved) is a listed source file or lies in a
    // source folder of `processor`, the sources as they resolve now. What they resolved to is kept
    // until reset(), so that a run over many listed files does not resolve every one of them again
    // for each file: only the source that `real` matches is resolved again to confirm it (a source
    // the run renamed or moved, or one replaced meanwhile, no longer does), and where none matches,
    // or the one that matched has moved, all of them are resolved afresh and decide.
    bool isInsideSources(const FileProcessor* processor, const QString& real);
    // A link inside the source folders that leads to `real` or to a folder holding it; empty
    // when none does. The links are found on the first call and kept until reset().
    QString linkLeadingTo(const FileProcessor* processor, const QString& real);

  private:
    // Adds the links below `folder` (mutex_ held).
    void collectLinks(const QString& folder);

    struct Sources {
        int count = 0;               // of the sources when they were resolved
        QHash<QString, int> items;   // every source, resolved, to its index in the source set
        QHash<QString, int> folders; // those of them that are folders
    };
    // Resolves every source of `processor` into sources_ (mutex_ held).
    void resolveSources(const FileProcessor* processor);
    // The index of the source that `real` is or lies in by sources_, -1 for none; `resolved`
    // receives what the source resolved to and `folder` whether it matched as a folder.
    int sourceMatching(const QString& real, QString* resolved, bool* folder) const;

    std::mutex mutex_;
    std::optional<Sources> sources_;
    std::optional<QHash<QString, QString>> links_; // link path -> its resolved target
};
