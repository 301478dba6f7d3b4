// Big inputs that once took time growing with their square: the per-folder archive import of an
// archive of many keys, the Renamer giving one name to every file of a folder, and the Copier
// copying every file of a folder into one folder (which was cleared of stale temporaries, a whole
// listing, before each file; "before" is not repeated for it). Each is timed
// as the tool runs it now ("after"); "before" repeats the work the way it was done earlier (the
// archive read whole by libplist; every free name found by trying "name#1", "name#2", ... from 1
// with MakeUniqueFilePath), by default only at the smaller size, since at the larger one it takes
// minutes (`--before-large` runs it there too).
//
//   korvane_big_inputs_bench WORKDIR [--before-large]
//
// WORKDIR receives a short MP3 made by /usr/bin/ffmpeg, the archives and the renamed folders.

#include "app/common/ControlFunctions.h"
#include "app/tools/MediaFileToolCopier.h"
#include "app/tools/MediaFileToolImportExport.h"
#include "app/tools/MediaFileToolRenamer.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "engine/PropertyList.h"
#include "tags/MediaFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace
{

double Seconds(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e9; }

bool WriteArchive(const QString& path, int keys)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (int i = 0; i < keys; ++i) {
        chunk += "\t<key>Track " + QByteArray::number(i) +
                 "</key>\n\t<dict>\n\t\t<key>kMediaFileDataIDTitle</key>\n\t\t<string>Title " + QByteArray::number(i) +
                 "</string>\n\t\t<key>kMediaFileDataIDArtist</key>\n\t\t<string>Artist</string>\n\t</dict>\n";
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    chunk += "\t<key>song</key>\n\t<dict>\n\t\t<key>kMediaFileDataIDTitle</key>\n\t\t<string>Imported</string>\n"
             "\t</dict>\n</dict>\n</plist>\n";
    return file.write(chunk) == chunk.size();
}

void ArchiveImport(const QString& work, const QString& tone, int keys, bool before)
{
    const QString folder = work + QStringLiteral("/archive%1").arg(keys);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile::copy(tone, folder + QStringLiteral("/song.mp3"));
    const QString archive = folder + QStringLiteral("/MediaFileData.plist");
    if (!WriteArchive(archive, keys)) {
        std::printf("  %d keys: the archive could not be written\n", keys);
        return;
    }
    const double megabytes = QFileInfo(archive).size() / 1e6;

    auto tool = MediaFileToolImportExport::mediaFileToolImportExport(folder, false, 0, nullptr);
    tool->setActionType(MediaFileToolImportExport::kActionImportPerFolder);
    tool->setOverwriteExistingData(true);
    QElapsedTimer timer;
    timer.start();
    const bool started = tool->start(false);
    const double after = Seconds(timer);
    std::printf("  %7d keys (%.0f MB): import %.2f s (%s, status %d)", keys, megabytes, after,
                started ? "ran" : "did not start", tool->status());
    if (before) {
        QVariantMap values;
        timer.restart();
        const OSStatus err = PropertyListReadDictionaryFile(archive, int64_t(512) << 20, &values);
        std::printf("; before, the archive read whole: %.2f s (status %d)", Seconds(timer), int(err));
    }
    std::printf("\n");
    std::fflush(stdout);
    QDir(folder).removeRecursively();
}

QString MakeFolderOfCopies(const QString& work, const QString& tone, const QString& name, int count)
{
    const QString folder = work + QLatin1Char('/') + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i)
        QFile::copy(tone, folder + QStringLiteral("/%1.mp3").arg(i, 5, 10, QLatin1Char('0')));
    return folder;
}

void Renamer(const QString& work, const QString& tone, int count, bool before)
{
    const QString folder = MakeFolderOfCopies(work, tone, QStringLiteral("rename%1").arg(count), count);
    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(folder);
    prefs->setSearchExpressionString(QStringLiteral("%t"));
    prefs->setOptions(0);
    prefs->setExtensionHandlingType(2);
    auto tool = MediaFileToolRenamer::mediaFileToolWithPreferences(prefs, nullptr);
    QElapsedTimer timer;
    timer.start();
    tool->start(false);
    const double after = Seconds(timer);
    std::printf("  %6d files: Renamer %.2f s (%llu names looked at, status %d)", count, after,
                static_cast<unsigned long long>(tool->freeNamesTried()), tool->status());
    if (before) {
        // The same renames, each free name found from 1 as the Renamer did before.
        const QString again = MakeFolderOfCopies(work, tone, QStringLiteral("before%1").arg(count), count);
        timer.restart();
        for (int i = 0; i < count; ++i) {
            const QString free = MakeUniqueFilePath(QStringLiteral("Bench.mp3"), again);
            QFile::rename(again + QStringLiteral("/%1.mp3").arg(i, 5, 10, QLatin1Char('0')),
                          again + QLatin1Char('/') + free);
        }
        std::printf("; before, the free names alone: %.2f s", Seconds(timer));
        QDir(again).removeRecursively();
    }
    std::printf("\n");
    std::fflush(stdout);
    QDir(folder).removeRecursively();
}

void Copier(const QString& work, const QString& tone, int count)
{
    const QString folder = MakeFolderOfCopies(work, tone, QStringLiteral("copy%1").arg(count), count);
    const QString into = work + QStringLiteral("/copied%1").arg(count);
    QDir(into).removeRecursively();
    QDir().mkpath(into);
    auto tool = MediaFileToolCopier::mediaFileToolCopier(folder, 0, into, nullptr);
    QElapsedTimer timer;
    timer.start();
    tool->start(false);
    std::printf("  %6d files: Copier %.2f s (%llu names looked at for stale temporaries, status %d)\n", count,
                Seconds(timer), static_cast<unsigned long long>(tool->transfers().namesLooked()), tool->status());
    std::fflush(stdout);
    QDir(folder).removeRecursively();
    QDir(into).removeRecursively();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--before-large") != 0)) {
        std::fprintf(stderr, "usage: %s WORKDIR [--before-large]\n", argv[0]);
        return 2;
    }
    const QString work = PathFromNativeBytes(argv[1]);
    const bool beforeLarge = argc == 3;
    QDir().mkpath(work);
    MediaFileUtilitiesInitialize();

    const QString tone = work + QStringLiteral("/bench-tone.mp3");
    if (!QFile::exists(tone)) {
        const int status = QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"),
                                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                              QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                              QStringLiteral("sine=frequency=440:duration=0.1"),
                                              QStringLiteral("-metadata"), QStringLiteral("title=Bench"), tone});
        if (status != 0) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", qPrintable(tone));
            return 1;
        }
    }
    std::printf("Per-folder archive import, one MP3 beside an archive of many keys:\n");
    ArchiveImport(work, tone, 100000, true);
    ArchiveImport(work, tone, 1000000, beforeLarge);
    std::printf("Renamer, every file of one folder named \"Bench\":\n");
    Renamer(work, tone, 1000, true);
    Renamer(work, tone, 10000, beforeLarge);
    std::printf("Copier, every file of a folder copied into one folder:\n");
    Copier(work, tone, 16000);
    return 0;
}
