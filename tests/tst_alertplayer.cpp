// The alert player against a real audio path: a PulseAudio daemon with a null
// sink (scripts/services/pulse.sh), reached through PULSE_SERVER.

#include "components/alertplayer.h"
#include "core/error.h"
#include "platform/audiooutput.h"
#include "processstatus.h"
#include "soundserver.h"
#include "testsupport.h"

#include <QAudioDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString tone = QStringLiteral(RESOURCES_DIR "/tishi.mp3");
const QString sounds = QStringLiteral(FIXTURES_DIR "/sound");
constexpr int endTimeoutMs = 10000; // the tone lasts about 1.2 s
// From the start of the first beep to the end of the second (scripts/make-tishi.sh):
// 0.35 s beep, 0.1 s pause, 0.5 s beep; a silent tail follows.
constexpr double toneSeconds = 0.95;
// A sound that ends without a silent tail, whose end a player may cut off:
//   sox -n -r 22050 -c 1 -b 16 beep.wav synth 0.6 sine 660 vol 0.6
//   lame -b 32 -m m --resample 22.05 beep.wav beep.mp3
const QString beep = sounds + u"/beep.mp3"_s;
constexpr double beepSeconds = 0.6;

// The message of the Error that f throws; an empty string when it throws none.
template <typename F>
QString errorOf(F f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return QString();
}

QList<bool> playingSeen(const QSignalSpy& spy)
{
    QList<bool> seen;
    for (const auto& args : spy)
        seen << args.at(0).toBool();
    return seen;
}

// The text the file system gives for reading path; empty when it reads fine.
QString readErrorOf(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        file.read(4096);
    return file.error() == QFileDevice::NoError ? QString() : file.errorString();
}

// Records what the default sink plays, from its monitor, as 16-bit mono samples.
class SinkRecording
{
public:
    static constexpr int rate = 22050;
    static constexpr int quiet = 2000; // the beeps peak near 20 000

    // True once samples flow: the monitor of the null sink delivers silence
    // from the moment the recording stream is up.
    bool start()
    {
        m_parec.start(u"parec"_s,
            { u"--device=@DEFAULT_MONITOR@"_s, u"--format=s16le"_s, u"--rate=%1"_s.arg(rate), u"--channels=1"_s,
                u"--latency-msec=20"_s });
        return m_parec.waitForStarted() && m_parec.waitForReadyRead(10000);
    }

    // For QTRY_VERIFY while the event loop runs: true once a sound has been
    // recorded and ms of silence after it.
    bool quietAfterSound(int ms)
    {
        take();
        const QList<Span> found = sounds();
        return !found.isEmpty() && m_samples.size() - found.last().end >= qsizetype(ms) * rate / 1000;
    }

    // Stops recording; returns the seconds from the first to the last sample
    // that is not near silence, or -1 when every sample is.
    double soundSeconds()
    {
        stop();
        const QList<Span> found = sounds();
        return found.isEmpty() ? -1.0 : double(found.last().end - found.first().begin) / rate;
    }

    // Stops recording; returns the length in seconds of each sound recorded,
    // sounds being apart where at least 50 ms of near silence lie between them.
    QList<double> soundLengths()
    {
        stop();
        QList<double> lengths;
        for (const Span& span : sounds())
            lengths << double(span.end - span.begin) / rate;
        return lengths;
    }

private:
    struct Span
    {
        qsizetype begin;
        qsizetype end; // one past the last loud sample
    };

    void take()
    {
        const QByteArray data = m_parec.readAllStandardOutput();
        const auto* samples = reinterpret_cast<const qint16*>(data.constData());
        for (qsizetype i = 0; i < data.size() / 2; ++i)
            m_samples << samples[i];
    }

    void stop()
    {
        m_parec.terminate();
        m_parec.waitForFinished();
        take();
    }

    QList<Span> sounds() const
    {
        const qsizetype gap = rate / 20;
        QList<Span> found;
        for (qsizetype i = 0; i < m_samples.size(); ++i) {
            if (std::abs(int(m_samples[i])) <= quiet)
                continue;
            if (found.isEmpty() || i - found.last().end >= gap)
                found << Span { i, i + 1 };
            else
                found.last().end = i + 1;
        }
        return found;
    }

    QProcess m_parec;
    QList<qint16> m_samples;
};

// A player opened on a sound, with spies on its signals and a recording of the
// sink to start when a case listens.
struct Playback
{
    explicit Playback(const QString& path = tone)
    {
        player.setFileName(path);
        player.open();
    }

    AlertPlayer player;
    QSignalSpy playing { &player, &AlertPlayer::playingChanged };
    QSignalSpy finished { &player, &AlertPlayer::finished };
    SinkRecording recording;
};

// How many of what `pactl list <what>` lists belong to this process; -1 when
// the server cannot be asked.
int ours(const QString& what)
{
    QProcess pactl;
    pactl.start(u"pactl"_s, { u"list"_s, what });
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return -1;
    const QByteArray mine
        = "application.process.id = \"" + QByteArray::number(QCoreApplication::applicationPid()) + '"';
    return int(pactl.readAllStandardOutput().count(mine));
}

// The playback streams this process has open on the sound server.
int ourPlaybackStreams()
{
    return ours(u"sink-inputs"_s);
}

// This process's connections to the sound server.
int ourClients()
{
    return ours(u"clients"_s);
}

} // namespace

class tst_AlertPlayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void connectionMadeAhead();
    void openFails_data();
    void openFails();
    void openFailsWithoutAudioDevice();
    void openWithoutAudioDeviceChild();

    void playWhenNotOpen_data();
    void playWhenNotOpen();
    void playStartsPlayback();
    void callsLeaveTheEventLoopAlone();
    void soundReachesTheSink_data();
    void soundReachesTheSink();
    void secondPlayContinues();
    void openBetweenPlaysRestarts();
    void playAfterEndRewinds();
    void noStreamWhileSilent();
    void playRightAfterTheEnd_data();
    void playRightAfterTheEnd();
    void serverStartedLaterIsFound();
    void hungServerCostsAlertsOnly();
    void restartedServerIsFound();

private:
    static bool heardOnce(AlertPlayer& player);

    QTemporaryDir temp;
};

void tst_AlertPlayer::initTestCase()
{
    if (qEnvironmentVariableIsSet("TST_ALERT_NO_DEVICE"))
        return;
    TestSupport::requireTestBed();
    QVERIFY2(!QMediaDevices::audioOutputs().isEmpty(),
        "no audio output device: run with the PulseAudio service (scripts/services/pulse.sh)");
    QVERIFY(temp.isValid());
    QVERIFY(QDir(temp.path()).mkpath(u"folder.mp3"_s));
    QVERIFY(QFile::link(u"/proc/self/mem"_s, temp.filePath(u"unreadable.mp3"_s)));
}

// A connection made ahead on another thread is the one the next open takes;
// dropped, it goes, and none is made after that. First: it is the process's
// first connection.
void tst_AlertPlayer::connectionMadeAhead()
{
    const int before = ourClients(); // Qt's own audio, asked for the devices
    QVERIFY(before >= 0);
    std::thread(AudioOutput::connectAhead).join();
    QCOMPARE(ourClients(), before + 1);
    {
        AlertPlayer player;
        player.setFileName(tone);
        player.open();
        QCOMPARE(ourClients(), before + 1);
        QVERIFY(heardOnce(player));
    }
    QTRY_COMPARE(ourClients(), before);

    std::thread(AudioOutput::connectAhead).join();
    QCOMPARE(ourClients(), before + 1);
    AudioOutput::dropAhead();
    QTRY_COMPARE(ourClients(), before);
    std::thread(AudioOutput::connectAhead).join();
    QCOMPARE(ourClients(), before);
}

void tst_AlertPlayer::openFails_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fileError"); // the file system's text, else the decoder's
    QTest::newRow("missing") << temp.filePath(u"missing.mp3"_s) << true;
    // Root reads past any file mode, so the unreadable file is one whose reads
    // fail for everybody: process memory at address 0, behind a link.
    QTest::newRow("unreadable") << temp.filePath(u"unreadable.mp3"_s) << true;
    QTest::newRow("directory") << temp.filePath(u"folder.mp3"_s) << true;
    QTest::newRow("empty") << sounds + u"/empty.mp3"_s << false;
    QTest::newRow("not decodable") << sounds + u"/not-audio.mp3"_s << false;
    QTest::newRow("text") << QStringLiteral(FIXTURES_DIR "/ini/gbk.ini") << false;
}

void tst_AlertPlayer::openFails()
{
    QFETCH(QString, path);
    QFETCH(bool, fileError);
    Playback p;
    p.player.setFileName(path);
    const QString error = errorOf([&] { p.player.open(); });
    QVERIFY2(!error.isEmpty(), "open() did not fail");
    // Named: the library's text alone does not say which file failed.
    const QString named = u"提示音文件 "_s + path + u" 无法播放:"_s;
    QVERIFY2(error.startsWith(named) && error.size() > named.size(), qPrintable(error));
    if (fileError)
        QCOMPARE(error.mid(named.size()), readErrorOf(path));
    else
        QVERIFY(readErrorOf(path).isEmpty());
    QVERIFY(!p.player.isOpen()); // what was open before is closed too
    QCOMPARE(errorOf([&] { p.player.play(); }), u"No MCI device open"_s);

    // A failed open leaves nothing behind that spoils the next one.
    p.player.setFileName(tone);
    p.player.open();
    p.player.play();
    QVERIFY(p.player.isPlaying());
}

// With no audio device the check has to run in a process that cannot reach a
// sound server: the child below, started with a dead PULSE_SERVER.
void tst_AlertPlayer::openFailsWithoutAudioDevice()
{
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PULSE_SERVER"_s, temp.filePath(u"no-such-server"_s));
    env.insert(u"TST_ALERT_NO_DEVICE"_s, u"1"_s);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), { u"openWithoutAudioDeviceChild"_s });
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : tst_AlertPlayer::openWithoutAudioDeviceChild()"), output.constData());
}

void tst_AlertPlayer::openWithoutAudioDeviceChild()
{
    if (!qEnvironmentVariableIsSet("TST_ALERT_NO_DEVICE"))
        QSKIP("runs as the child of openFailsWithoutAudioDevice");
    QVERIFY(QMediaDevices::audioOutputs().isEmpty());
    AlertPlayer player;
    player.setFileName(tone);
    QCOMPARE(errorOf([&] { player.open(); }), u"没有可用的音频输出设备"_s);
    QVERIFY(!player.isOpen());
}

void tst_AlertPlayer::playWhenNotOpen_data()
{
    QTest::addColumn<bool>("openedAndClosed");
    QTest::newRow("never opened") << false;
    QTest::newRow("closed") << true;
}

void tst_AlertPlayer::playWhenNotOpen()
{
    QFETCH(bool, openedAndClosed);
    AlertPlayer player;
    player.setFileName(tone);
    if (openedAndClosed) {
        player.open();
        player.close();
    }
    QSignalSpy playing(&player, &AlertPlayer::playingChanged);
    QCOMPARE(errorOf([&] { player.play(); }), u"No MCI device open"_s);
    QTest::qWait(300);
    QVERIFY(playing.isEmpty());
}

void tst_AlertPlayer::playStartsPlayback()
{
    Playback p;
    QVERIFY(p.player.isOpen());
    QVERIFY(!p.player.isPlaying());
    p.player.play();
    QVERIFY(p.player.isPlaying());
    QVERIFY(p.playing.isEmpty()); // told through the event loop, not from inside play()
    QTRY_COMPARE(playingSeen(p.playing), QList<bool> { true });
    QVERIFY(p.player.lastError().isEmpty());
    // Straight to the audio output: no media-player plugin is loaded.
    QFile maps(u"/proc/self/maps"_s);
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QVERIFY(!maps.readAll().contains("/plugins/multimedia/"));
}

void tst_AlertPlayer::soundReachesTheSink_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("length");
    QTest::newRow("tone") << tone << toneSeconds;
    QTest::newRow("no silent end") << beep << beepSeconds;
}

// Nothing queued for the caller's thread runs inside the player's calls: the
// poll cycle relies on it.
void tst_AlertPlayer::callsLeaveTheEventLoopAlone()
{
    bool ran = false;
    QMetaObject::invokeMethod(
        this, [&] { ran = true; }, Qt::QueuedConnection);
    {
        AlertPlayer player;
        player.setFileName(tone);
        player.open();
        player.play();
        player.play();
        player.open();
        player.play();
        player.close();
        player.open();
        player.play();
    } // destroyed while playing
    QVERIFY(!ran);
    QTRY_VERIFY(ran);
}

// The whole sound reaches the sound server: not silence, not cut short.
void tst_AlertPlayer::soundReachesTheSink()
{
    QFETCH(QString, path);
    QFETCH(double, length);
    Playback p(path);
    QVERIFY(p.recording.start());
    p.player.play();
    QTRY_VERIFY_WITH_TIMEOUT(!p.finished.isEmpty(), endTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.recording.quietAfterSound(300), endTimeoutMs);
    const double seconds = p.recording.soundSeconds();
    QVERIFY2(seconds > length - 0.1 && seconds < length + 0.2, QByteArray::number(seconds));
}

// Without an open in between, a second play lets the first playback run on:
// no stop, and the sound ends once.
void tst_AlertPlayer::secondPlayContinues()
{
    Playback p;
    QVERIFY(p.recording.start());
    p.player.play();
    QTest::qWait(300); // partway into the tone
    QVERIFY(p.player.isPlaying());
    p.player.play();
    QTRY_VERIFY_WITH_TIMEOUT(!p.finished.isEmpty(), endTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.recording.quietAfterSound(300), endTimeoutMs);
    QCOMPARE(playingSeen(p.playing), (QList<bool> { true, false }));
    QCOMPARE(p.finished.size(), 1);
    // Restarted, the sound would last 0.3 s longer.
    const double seconds = p.recording.soundSeconds();
    QVERIFY2(seconds > toneSeconds - 0.1 && seconds < toneSeconds + 0.2, QByteArray::number(seconds));
}

// An open between two plays stops the first playback; the second starts anew.
void tst_AlertPlayer::openBetweenPlaysRestarts()
{
    Playback p;
    QVERIFY(p.recording.start());
    p.player.play();
    QTest::qWait(300);
    p.player.open();
    p.player.play();
    QTRY_COMPARE(playingSeen(p.playing), (QList<bool> { true, false, true }));
    QVERIFY(p.finished.isEmpty()); // the first playback was cut off, not played out
    QTRY_VERIFY_WITH_TIMEOUT(!p.finished.isEmpty(), endTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.recording.quietAfterSound(300), endTimeoutMs);
    QCOMPARE(p.finished.size(), 1);
    // The whole tone after up to 0.3 s of it, not just what was left of it.
    const double seconds = p.recording.soundSeconds();
    QVERIFY2(seconds > toneSeconds + 0.15, QByteArray::number(seconds));
}

void tst_AlertPlayer::playAfterEndRewinds()
{
    Playback p;
    p.player.play();
    QTRY_COMPARE_WITH_TIMEOUT(p.finished.size(), 1, endTimeoutMs);
    QTRY_VERIFY(!p.player.isPlaying());
    p.player.play();
    QTRY_VERIFY(p.player.isPlaying());
    // Played from the start again, the tone lasts well beyond this; left at its
    // end, it would be over at once.
    QTest::qWait(300);
    QVERIFY(p.player.isPlaying());
    QCOMPARE(p.finished.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(p.finished.size(), 2, endTimeoutMs);
    QCOMPARE(playingSeen(p.playing), (QList<bool> { true, false, true, false }));
    QVERIFY(p.player.lastError().isEmpty());
}

// The player holds a stream on the sound server only while it plays.
void tst_AlertPlayer::noStreamWhileSilent()
{
    Playback p;
    QCOMPARE(ourPlaybackStreams(), 0);
    p.player.play();
    QCOMPARE(ourPlaybackStreams(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!p.finished.isEmpty(), endTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(ourPlaybackStreams(), 0, endTimeoutMs);

    p.player.play();
    QCOMPARE(ourPlaybackStreams(), 1);
    p.player.close();
    QTRY_COMPARE(ourPlaybackStreams(), 0);
}

// Once the last sample has gone to the output, a play() plays the sound again,
// however little time has passed since it was heard to end.
void tst_AlertPlayer::playRightAfterTheEnd_data()
{
    QTest::addColumn<int>("afterMs"); // after the end of the recorded sound
    QTest::newRow("0.1 s") << 100;
    QTest::newRow("0.5 s") << 500;
    QTest::newRow("1.0 s") << 1000;
}

void tst_AlertPlayer::playRightAfterTheEnd()
{
    QFETCH(int, afterMs);
    constexpr int quietMs = 50; // how the end is told from a gap within the sound
    Playback p(beep);
    QVERIFY(p.recording.start());
    p.player.play();
    QTRY_VERIFY_WITH_TIMEOUT(p.recording.quietAfterSound(quietMs), endTimeoutMs);
    QTest::qWait(afterMs - quietMs);
    QVERIFY(!p.player.isPlaying());
    QCOMPARE(p.finished.size(), 1);
    p.player.play();
    QVERIFY(p.player.isPlaying());
    QTRY_COMPARE_WITH_TIMEOUT(p.finished.size(), 2, endTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.recording.quietAfterSound(300), endTimeoutMs);
    const QList<double> lengths = p.recording.soundLengths();
    QCOMPARE(lengths.size(), 2);
    for (double seconds : lengths) // whole sounds, the second from the start
        QVERIFY2(seconds > beepSeconds - 0.1 && seconds < beepSeconds + 0.2, QByteArray::number(seconds));
    QVERIFY(p.player.lastError().isEmpty());
}

// A sound server that starts after the program is found by the next open; the
// opens that found none leave nothing behind.
void tst_AlertPlayer::serverStartedLaterIsFound()
{
    TestSupport::OwnSoundServer server;
    AlertPlayer player;
    player.setFileName(tone);
    const int descriptors = ProcessStatus::openDescriptors();
    for (int i = 0; i < 20; ++i)
        QCOMPARE(errorOf([&] { player.open(); }), u"没有可用的音频输出设备"_s);
    QCOMPARE(ProcessStatus::openDescriptors(), descriptors);
    QVERIFY(!player.isOpen());

    QVERIFY(server.start());
    player.open();
    QVERIFY(heardOnce(player));
}

// A sound server that hangs holds up none of the player's calls for long: a
// heartbeat of the caller's thread keeps beating, and the passes of the poll
// cycle go on, opening and playing; those alerts are lost and the player says
// why. Once the server wakes up the next pass's alert is heard. The stall
// outlasts the sound system's own 30-second timeouts.
void tst_AlertPlayer::hungServerCostsAlertsOnly()
{
    TestSupport::OwnSoundServer server;
    QVERIFY(server.start());
    AlertPlayer player;
    player.setFileName(tone);
    player.open();

    QElapsedTimer sinceBeat;
    qint64 longestGapMs = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, [&] { longestGapMs = std::max(longestGapMs, sinceBeat.restart()); });
    sinceBeat.start();
    heartbeat.start(10);

    QVERIFY(server.signal(SIGSTOP));
    QStringList openErrors;
    int passes = 0;
    QElapsedTimer stall, sincePass;
    stall.start();
    QTimer pass;
    connect(&pass, &QTimer::timeout, [&] {
        ++passes;
        sincePass.start();
        const QString error = errorOf([&] { player.open(); });
        if (!error.isEmpty())
            openErrors << error;
        else
            player.play();
    });
    pass.start(5000);
    QTRY_VERIFY_WITH_TIMEOUT(stall.elapsed() > 60000, 70000);
    pass.stop();
    // The last pass's play has given up by now, whatever the timers' drift:
    // woken earlier, the server would still take that play and it would sound.
    QTRY_VERIFY_WITH_TIMEOUT(sincePass.elapsed() > 3000, 5000);
    QVERIFY(server.signal(SIGCONT));

    qInfo("longest gap of the heartbeat during the stall: %lld ms", longestGapMs);
    QVERIFY2(longestGapMs < 5000, QByteArray::number(longestGapMs)); // the whole stall when stuck
    QVERIFY2(passes >= 10, QByteArray::number(passes)); // one every 5 s
    QCOMPARE(openErrors, QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), endTimeoutMs);
    QCOMPARE(player.lastError(), u"声音系统没有应答"_s);

    player.open();
    QVERIFY(heardOnce(player));
}

// A sound server that goes away and comes back, after longer than a client
// library's own retry, is found by the next open.
void tst_AlertPlayer::restartedServerIsFound()
{
    TestSupport::OwnSoundServer server;
    QVERIFY(server.start());
    AlertPlayer player;
    player.setFileName(tone);
    player.open();
    QVERIFY(heardOnce(player));

    QVERIFY(server.stop());
    QCOMPARE(errorOf([&] { player.open(); }), u"没有可用的音频输出设备"_s);
    QTest::qWait(4000);
    QCOMPARE(errorOf([&] { player.open(); }), u"没有可用的音频输出设备"_s);
    QVERIFY(server.start());
    player.open();
    QVERIFY(heardOnce(player));
}

// Plays the open player's sound and records the default sink: true when the
// whole sound was heard there.
bool tst_AlertPlayer::heardOnce(AlertPlayer& player)
{
    SinkRecording recording;
    if (!recording.start())
        return false;
    QSignalSpy finished(&player, &AlertPlayer::finished);
    player.play();
    if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, endTimeoutMs)
        || !QTest::qWaitFor([&] { return recording.quietAfterSound(300); }, endTimeoutMs))
        return false;
    const double seconds = recording.soundSeconds();
    if (!(seconds > toneSeconds - 0.1 && seconds < toneSeconds + 0.2))
        qWarning("heard %.2f s of sound", seconds);
    return seconds > toneSeconds - 0.1 && seconds < toneSeconds + 0.2 && player.lastError().isEmpty();
}

TAVRIX_TEST_MAIN(tst_AlertPlayer, QCoreApplication)
#include "tst_alertplayer.moc"
