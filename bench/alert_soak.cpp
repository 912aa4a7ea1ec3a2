// Soak test of the alert player as the poll cycle drives it: every tick re-opens
// tishi.mp3 and plays it. Prints resident memory and open file descriptors at the
// start, middle and end, and whether the main loop kept turning throughout.
//
//   alert_soak [cycles] [tick-ms]      (defaults: 2000 cycles, a tick every 10 ms)
//
// Needs an audio output device, e.g. the PulseAudio null sink of
// scripts/services/pulse.sh.

#include "platform/alertplayer.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

long openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

long threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

void report(const char* when, int cycle)
{
    std::printf("%-6s cycle %5d  rss %7ld KiB  fds %4ld  threads %3ld\n", when, cycle, residentKiB(), openDescriptors(),
        threadCount());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    const int tickMs = argc > 2 ? QByteArray(argv[2]).toInt() : 10;

    AlertPlayer player;
    player.setFileName(QStringLiteral(RESOURCES_DIR "/tishi.mp3"));

    // The main loop's pulse: a 5 ms heartbeat whose longest gap is reported,
    // and a watchdog thread that gives up when the heartbeat stops for 30 s.
    std::atomic<long> beats { 0 };
    std::atomic<bool> done { false };
    QElapsedTimer sinceBeat;
    qint64 longestGapMs = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (sinceBeat.isValid())
            longestGapMs = std::max(longestGapMs, sinceBeat.elapsed());
        sinceBeat.start();
        ++beats;
    });
    heartbeat.start(5);
    std::thread watchdog([&] {
        long last = -1;
        int still = 0;
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            still = beats == last ? still + 1 : 0;
            last = beats;
            if (still >= 300) {
                std::printf("UNRESPONSIVE: the main loop stopped turning for 30 s\n");
                std::fflush(stdout);
                std::_Exit(2);
            }
        }
    });

    int cycle = 0;
    int openErrors = 0;
    int playErrors = 0;
    qint64 slowestOpenMs = 0;
    QElapsedTimer total;
    total.start();
    report("before", 0);

    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        QElapsedTimer opening;
        opening.start();
        try {
            player.open();
            slowestOpenMs = std::max(slowestOpenMs, opening.elapsed());
            player.play();
        } catch (const Error& e) {
            if (++openErrors <= 5)
                std::printf("open error at cycle %d: %s\n", cycle, e.what());
        }
        if (!player.lastError().isEmpty())
            ++playErrors;
        ++cycle;
        if (cycle == 1)
            report("start", cycle); // the multimedia backend is loaded now
        if (cycle == cycles / 2)
            report("middle", cycle);
        if (cycle == cycles) {
            tick.stop();
            player.close();
            // Let the player thread wind down the last playback before the final figures.
            QTimer::singleShot(1000, &app, [&] {
                report("end", cycle);
                app.quit();
            });
        }
    });
    tick.start(tickMs);
    app.exec();

    done = true;
    watchdog.join();
    std::printf("%d cycles in %.1f s (tick %d ms); slowest open %lld ms; open errors %d; play errors %d\n", cycle,
        total.elapsed() / 1000.0, tickMs, slowestOpenMs, openErrors, playErrors);
    std::printf("main loop: %ld heartbeats, longest gap %lld ms -> %s\n", beats.load(), longestGapMs,
        longestGapMs < 1000 ? "responsive" : "STALLED");
    return openErrors == 0 && longestGapMs < 1000 ? 0 : 1;
}
