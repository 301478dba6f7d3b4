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
    // Forgets the links found so far (at the start of a run).
    void reset();
    // Whether `real` (a path with every link resolved) is a listed source file or lies in a
    // source folder of `processor`.
    static bool isInsideSources(const FileProcessor* processor, const QString& real);
    // A link inside the source folders that leads to `real` or to a folder holding it; empty
    // when none does. The links are found on the first call and kept until reset().
    QString linkLeadingTo(const FileProcessor* processor, const QString& real);

  private:
    // Adds the links below `folder` (mutex_ held).
    void collectLinks(const QString& folder);

    std::mutex mutex_;
    std::optional<QHash<QString, QString>> links_; // link path -> its resolved target
};
