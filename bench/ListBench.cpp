// The media list window listing a folder, on the offscreen Qt platform: how soon its first rows
// show, how long the whole listing takes, the longest the GUI thread is kept from its events
// while the listing runs (the worst lateness of a 5 ms timer), the process's peak memory, and
// the listing's time against the korvane command line's Finder over the same folder.
//
//   korvane_list_bench KORVANE FOLDER [ROUNDS]
//
// The Finder runs first (one untimed run warms the cache); then each of ROUNDS (default 5) lists
// FOLDER in a new window. The figures are medians of the rounds, the stall the worst of all; the
// first round, which also pays for the program's first window, is shown apart as well.
// HOME, the XDG folders and TMPDIR point into a private folder removed at the end, so the
// window's saved frames and column layouts never reach the user's own settings.

#include "bench/BenchSupport.h"
#include "engine/NativePaths.h"

#include "app/browsers/MediaListWindowController.h"
#include "desktop/QtMainThread.h"
#include "engine/StringRules.h"
#include "engine/UserDefaults.h"
#include "tags/MediaFile.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

namespace
{

constexpr int kTickMs = 5;

struct Round {
    double firstRows = -1; // seconds from the request to the first row in the table
    double whole = 0;      // seconds until the listing has ended
    double worstStall = 0; // seconds: the worst lateness of the 5 ms timer
    int rows = 0;
};

Round ListOnce(const QString& folder)
{
    Round round;
    auto window = MediaListWindowController::make();
    window->showWindow(nullptr);
    QApplication::processEvents();

    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QEventLoop loop;
    qint64 lastTick = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        round.worstStall = std::max(round.worstStall, double(now - lastTick) / 1e9 - kTickMs / 1e3);
        lastTick = now;
        if (!window->isBusy())
            loop.quit();
    });
    QObject::connect(window->tableStorage(), &QAbstractItemModel::rowsInserted, [&] {
        if (round.firstRows < 0)
            round.firstRows = double(clock.nsecsElapsed()) / 1e9;
    });

    clock.start();
    window->processFileArray({folder}, QString(), true);
    tick.start();
    loop.exec();
    round.whole = double(clock.nsecsElapsed()) / 1e9;
    tick.stop();
    round.rows = window->getNumberOfEntries();
    window->window()->close();
    window.reset();
    QApplication::processEvents();
    return round;
}

// Median seconds of `rounds` runs of `korvane FOLDER -finder -a X` after one untimed run.
double FinderSeconds(const QString& korvane, const QString& folder, int rounds)
{
    const QStringList arguments = {folder, QStringLiteral("-finder"), QStringLiteral("-a"), QStringLiteral("Artist 03")};
    std::vector<double> times;
    for (int i = 0; i <= rounds; ++i) {
        QProcess finder;
        finder.setStandardOutputFile(QProcess::nullDevice());
        finder.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        finder.start(korvane, arguments);
        if (!finder.waitForFinished(-1) || finder.exitStatus() != QProcess::NormalExit)
            return -1;
        if (i > 0)
            times.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    return bench::Median(times);
}

double PeakMemoryMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s KORVANE FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir privateRoot;
    if (!privateRoot.isValid())
        return 2;
    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString folder = privateRoot.filePath(QString::fromLatin1(variable));
        std::filesystem::create_directory(folder.toStdString());
        std::filesystem::permissions(folder.toStdString(), std::filesystem::perms::owner_all);
        setenv(variable, folder.toUtf8().constData(), 1);
    }
    const QString korvane = PathFromNativeBytes(argv[1]);
    const QString folder = PathFromNativeBytes(argv[2]);
    const int rounds = argc == 4 ? std::max(1, std::atoi(argv[3])) : 5;

    QApplication app(argc, argv);
    InstallQtMainThreadInvoker();
    UserDefaults::resetStandardUserDefaults();
    MediaFileUtilitiesInitialize();
    CFStringUtilitiesInitialize();

    const size_t files = bench::ListFiles(folder.toStdString()).size();
    const double finder = FinderSeconds(korvane, folder, rounds);
    const double before = PeakMemoryMB();
    std::vector<double> firstRows, whole;
    double worstStall = 0;
    int rows = 0;
    Round firstRound;
    for (int i = 0; i < rounds; ++i) {
        const Round round = ListOnce(folder);
        if (i == 0)
            firstRound = round;
        firstRows.push_back(round.firstRows);
        whole.push_back(round.whole);
        worstStall = std::max(worstStall, round.worstStall);
        rows = round.rows;
    }
    const double first = bench::Median(firstRows), all = bench::Median(whole), peak = PeakMemoryMB();
    const double ratio = finder > 0 ? all / finder : 0;
    SetMainThreadInvoker({});

    std::printf("The media list window listing %s (%zu files, %d rows), %d rounds:\n", qPrintable(folder), files, rows,
                rounds);
    std::printf("  first round         %8.1f ms to the first rows, %.1f ms in all, longest stall %.1f ms (the "
                "program's first window)\n",
                firstRound.firstRows * 1e3, firstRound.whole * 1e3, firstRound.worstStall * 1e3);
    std::printf("  first rows          %8.1f ms\n", first * 1e3);
    std::printf("  whole listing       %8.1f ms   (%.1f us per file)\n", all * 1e3, all * 1e6 / double(files));
    std::printf("  longest stall       %8.1f ms   (worst lateness of a %d ms timer)\n", worstStall * 1e3, kTickMs);
    std::printf("  peak memory         %8.1f MB   (%.1f MB before the first listing)\n", peak, before);
    std::printf("  korvane -finder     %8.1f ms   (process, median)\n", finder * 1e3);
    std::printf("  listing / Finder    %8.2f\n", ratio);
    char detail[96];
    std::snprintf(detail, sizeof detail, "%.0f ms", first * 1e3);
    bench::PrintTarget("list window: first rows by 250 ms", first >= 0 && first <= 0.25, detail);
    std::snprintf(detail, sizeof detail, "%.1f ms", worstStall * 1e3);
    bench::PrintTarget("list window: no GUI stall over 50 ms", worstStall <= 0.05, detail);
    std::snprintf(detail, sizeof detail, "%.2f", ratio);
    bench::PrintTarget("list window: whole listing at most 2x korvane -finder", ratio > 0 && ratio <= 2, detail);
    return rows == int(files) ? 0 : 1;
}
