// What the Quick Edit tests share: the document's deferred work queued and run by the test, made
// media files known to the fake players, opening a document through the document controller, and
// an event log the tests read.
#pragma once

#include "app/quickedit/QuickEditDocument.h"
#include "app/shell/Document.h"
#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "support/FakePlayerBackend.h"
#include "support/MediaMakers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace korvane::test
{

struct Deferred {
    int milliseconds;
    QPointer<QObject> context;
    std::function<void()> work;
};
// The work the document scheduled, and each one's delay.
inline std::vector<Deferred> gDeferred;
inline QList<int> gDelays;

// Runs the scheduled work in order (work scheduled meanwhile too); work whose object is gone is
// dropped.
inline void RunDeferred()
{
    while (!gDeferred.empty()) {
        Deferred next = gDeferred.front();
        gDeferred.erase(gDeferred.begin());
        if (next.context)
            next.work();
    }
}

// The bytes of the file the path names (by the path's own bytes).
inline QByteArray ReadBytes(const QString& path)
{
    QFile file;
    return OpenRegularFileForReading(path, &file) ? file.readAll() : QByteArray();
}

class QuickEditTestBase : public ::testing::Test
{
  protected:
    // Hooks whose deferred work waits for RunDeferred; a test log as the process's event log.
    QuickEditDocumentHooks TestHooks()
    {
        QuickEditDocumentHooks hooks;
        hooks.schedule = [](int milliseconds, QObject* context, std::function<void()> work) {
            gDelays.append(milliseconds);
            gDeferred.push_back({milliseconds, context, std::move(work)});
        };
        log_ = EventLogWindowController::eventLogWithName(QStringLiteral("Test Log"), 0);
        SetGlobalEventLogAccessor([log = log_]() { return log; });
        gDeferred.clear();
        gDelays.clear();
        return hooks;
    }

    void TearDown() override
    {
        DocumentController::sharedDocumentController()->closeAllDocuments();
        gDeferred.clear();
        QApplication::processEvents();
        SetGlobalEventLogAccessor({});
        QuickEditDocument::setHooks({});
    }

    // A tagged one-second tone in the test folder, known to the fake players; empty without ffmpeg.
    QString Make(MediaKind kind, const QString& name, const QMap<QString, QString>& tags = DefaultMediaTags())
    {
        const QString path = dir_.filePath(name);
        if (!HaveMediaTools() || !MakeTaggedMediaFile(kind, path, tags))
            return {};
        players_.addMedia(path, {.durationMs = 1000, .size = QSize()});
        return path;
    }

    std::shared_ptr<QuickEditDocument> Open(const QString& path)
    {
        auto document = std::dynamic_pointer_cast<QuickEditDocument>(
            DocumentController::sharedDocumentController()->openDocumentWithContentsOfFile(path, false));
        RunDeferred();
        return document;
    }

    QTemporaryDir dir_;
    std::shared_ptr<EventLogWindowController> log_;
    ScopedFakePlayerBackends players_;
};

} // namespace korvane::test
