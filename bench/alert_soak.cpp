// Soak test of the alert player as the poll cycle drives it: every tick re-opens
// the sound and plays it. Prints resident memory, open file descriptors and
// threads at the start, middle and end; the time of one open+play, the first
// apart from the rest; whether the main loop kept turning; then, taking turns
// tick by tick, open+play against a bare audio output's stop and start.
//
//   alert_soak [cycles] [tick-ms] [sound]   (defaults: 10000 cycles, a tick every
//                                            10 ms, resources/tishi.mp3)
//
// Needs an audio output device, e.g. the PulseAudio null sink of
// scripts/services/pulse.sh; bench/alert.sh runs it that way.

#include "components/alertplayer.h"
#include "core/error.h"
#include "processstatus.h"

#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

long threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

void report(const char* when, int cycle)
{
    // Private (heap) and shared memory apart.
    std::printf("%-6s cycle %5d  rss %7ld KiB (anon %6ld, shmem %6ld)  fds %4ld  threads %3ld\n", when, cycle,
        ProcessStatus::statusKiB("VmRSS"), ProcessStatus::statusKiB("RssAnon"), ProcessStatus::statusKiB("RssShmem"),
        long(ProcessStatus::openDescriptors()), threadCount());
    std::fflush(stdout);
}

// Runs step(round) every tickMs, rounds times, through the event loop as the
// poll cycle would.
void runTicks(int rounds, int tickMs, const std::function<void(int)>& step)
{
    QEventLoop loop;
    QTimer tick;
    int round = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        step(round);
        if (++round == rounds)
            loop.quit();
    });
    tick.start(tickMs);
    loop.exec();
}

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The reference: what the audio system itself takes to stop an output and
// start it again on a short buffer of silence, as every open+play does at least.
class BareOutput
{
public:
    BareOutput()
        : m_sink(QMediaDevices::defaultAudioOutput(), format())
    {
        m_silence.setData(QByteArray(format().bytesForDuration(100000), '\0'));
        m_silence.open(QIODevice::ReadOnly);
    }
    ~BareOutput() { m_sink.stop(); }

    // Returns its time in milliseconds.
    double cycle()
    {
        QElapsedTimer timer;
        timer.start();
        m_sink.stop();
        m_silence.seek(0);
        m_sink.start(&m_silence);
        return timer.nsecsElapsed() / 1e6;
    }

private:
    static QAudioFormat format()
    {
        QAudioFormat format;
        format.setSampleRate(22050);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        return format;
    }

    QAudioSink m_sink;
    QBuffer m_silence;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int cycles = std::max(2, argc > 1 ? QByteArray(argv[1]).toInt() : 10000);
    const int tickMs = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    const QString sound = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(RESOURCES_DIR "/tishi.mp3");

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

    AlertPlayer player;
    player.setFileName(sound);
    int openErrors = 0;
    int playErrors = 0;
    double openMs = 0; // of the last cycle
    // One open+play as the poll cycle does it; returns its time in milliseconds.
    auto openAndPlay = [&](int cycle) {
        QElapsedTimer timer;
        timer.start();
        try {
            player.open();
            openMs = timer.nsecsElapsed() / 1e6;
            player.play();
        } catch (const Error& e) {
            if (++openErrors <= 5)
                std::printf("open error at cycle %d: %s\n", cycle, e.what());
        }
        if (!player.lastError().isEmpty())
            ++playErrors;
        return timer.nsecsElapsed() / 1e6;
    };

    // The soak: the player alone.
    double firstMs = 0;
    double restMs = 0; // summed over the cycles after the first
    double restOpenMs = 0;
    double slowestMs = 0;
    QElapsedTimer total;
    total.start();
    report("before", 0);
    runTicks(cycles, tickMs, [&](int cycle) {
        const double ms = openAndPlay(cycle);
        if (cycle == 0) {
            firstMs = ms;
            report("start", 1); // the audio output is set up now
        } else {
            restMs += ms;
            restOpenMs += openMs;
            slowestMs = std::max(slowestMs, ms);
        }
        if (cycle + 1 == cycles / 2)
            report("middle", cycle + 1);
    });
    const double seconds = total.elapsed() / 1000.0;
    player.close();
    runEventLoopFor(1000); // the last playback winds down
    report("end", cycles);
    heartbeat.stop();
    done = true;
    watchdog.join();

    // The reference: player and bare output take turns, tick by tick, so that
    // both meet the same load.
    const int rounds = std::min(cycles, 1000);
    double playerMs = 0;
    double referenceMs = 0;
    {
        BareOutput reference;
        runTicks(2 * rounds, tickMs, [&](int round) {
            if (round % 2 == 0)
                playerMs += openAndPlay(cycles + round / 2);
            else
                referenceMs += reference.cycle();
        });
        player.close();
    }

    std::printf("%d cycles in %.1f s (tick %d ms); open errors %d; play errors %d\n", cycles, seconds, tickMs,
        openErrors, playErrors);
    std::printf("open+play: first %.3f ms; after it %.3f ms per cycle, of which open %.3f ms (slowest %.3f ms)\n",
        firstMs, restMs / (cycles - 1), restOpenMs / (cycles - 1), slowestMs);
    std::printf("taking turns over %d ticks each: open+play %.3f ms, bare audio output stop+start %.3f ms -> ratio "
                "%.2f\n",
        rounds, playerMs / rounds, referenceMs / rounds, playerMs / referenceMs);
    std::printf("main loop: %ld heartbeats, longest gap %lld ms -> %s\n", beats.load(), longestGapMs,
        longestGapMs < 1000 ? "responsive" : "STALLED");
    std::fflush(stdout);
    // Qt 6.4 tears its PulseAudio connection down at exit without locking it,
    // which can abort the process when the sound server's thread is busy: the
    // figures are out, leave without that teardown.
    std::_Exit(openErrors == 0 && longestGapMs < 1000 ? 0 : 1);
}
