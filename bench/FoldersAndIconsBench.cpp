// The Folders and Icons tool over one folder of many tracks without artwork and without images:
// one cover file per folder and artwork from the folder's first image are asked for, so the
// folder is searched for an image again before every file (listed again only where it changed
// since the search before). Each entry of the folder should be probed as an image once, whatever
// the number of tracks, and the time per file should not grow with the folder.
//
//   korvane_folders_icons_bench WORKDIR [COUNT]
//
// WORKDIR receives a one-second MP3 made by /usr/bin/ffmpeg and COUNT copies of it (2000 unless
// given) in WORKDIR/tracks, which is emptied first.

#include "app/tools/MediaFileToolFoldersAndIcons.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "tags/MediaFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s WORKDIR [COUNT]\n", argv[0]);
        return 2;
    }
    const QString work = PathFromNativeBytes(argv[1]);
    const int count = argc == 3 ? std::atoi(argv[2]) : 2000;
    MediaFileUtilitiesInitialize();

    const QString source = work + QStringLiteral("/tone.mp3");
    if (!QFile::exists(source)) {
        const int status = QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"),
                                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                              QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                              QStringLiteral("sine=frequency=440:duration=1"),
                                              QStringLiteral("-metadata"), QStringLiteral("title=Bench"), source});
        if (status != 0) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", qPrintable(source));
            return 1;
        }
    }
    const QString tracks = work + QStringLiteral("/tracks");
    QDir(tracks).removeRecursively();
    QDir().mkpath(tracks);
    for (int i = 0; i < count; ++i)
        QFile::copy(source, tracks + QStringLiteral("/%1.mp3").arg(i, 5, 10, QLatin1Char('0')));

    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(tracks);
    prefs->setCreateSeparateImageFileForMediaFiles(true, true);
    prefs->setAddArtworkToFilesInFolderFromFirstImageFile(true);
    auto tool = MediaFileToolFoldersAndIcons::mediaFileToolWithPreferences(prefs, nullptr);
    long probes = 0;
    tool->setImageProbeObserver([&](const QString&) { ++probes; });
    QElapsedTimer timer;
    timer.start();
    if (!tool->start(false)) {
        std::fprintf(stderr, "the tool did not start\n");
        return 1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("Folders and Icons, %d tracks in one folder without images:\n", count);
    std::printf("  %.2f s in all, %.3f ms per file, %ld image probes (%.2f per entry), status %d\n", seconds,
                seconds * 1000 / count, probes, double(probes) / count, tool->status());
    return probes == count ? 0 : 1;
}
