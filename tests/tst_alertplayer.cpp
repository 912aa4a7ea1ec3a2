// The alert player against a real audio path: a PulseAudio daemon with a null
// sink (scripts/services/pulse.sh), reached through PULSE_SERVER.

#include "components/alertplayer.h"
#include "platform/error.h"
#include "testsupport.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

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

    // True once samples flow: the monitor of the null sink delivers silence
    // from the moment the recording stream is up.
    bool start()
    {
        m_parec.start(u"parec"_s,
            { u"--device=@DEFAULT_MONITOR@"_s, u"--format=s16le"_s, u"--rate=%1"_s.arg(rate), u"--channels=1"_s,
                u"--latency-msec=20"_s });
        return m_parec.waitForStarted() && m_parec.waitForReadyRead(10000);
    }

    // Stops recording; returns the seconds from the first to the last sample
    // that is not near silence, or -1 when every sample is.
    double soundSeconds()
    {
        m_parec.terminate();
        m_parec.waitForFinished();
        const QByteArray data = m_parec.readAllStandardOutput();
        const auto* samples = reinterpret_cast<const qint16*>(data.constData());
        const qsizetype count = data.size() / 2;
        constexpr int quiet = 2000; // the beeps peak near 20 000
        qsizetype first = -1;
        qsizetype last = -1;
        for (qsizetype i = 0; i < count; ++i) {
            if (std::abs(int(samples[i])) > quiet) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        return first < 0 ? -1.0 : double(last - first + 1) / rate;
    }

private:
    QProcess m_parec;
};

// The playback streams this process has open on the sound server.
int ourPlaybackStreams()
{
    QProcess pactl;
    pactl.start(u"pactl"_s, { u"list"_s, u"sink-inputs"_s });
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return -1;
    const QByteArray ours
        = "application.process.id = \"" + QByteArray::number(QCoreApplication::applicationPid()) + '"';
    return int(pactl.readAllStandardOutput().count(ours));
}

} // namespace

class tst_AlertPlayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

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

private:
    QTemporaryDir temp;
};

void tst_AlertPlayer::initTestCase()
{
    if (qEnvironmentVariableIsSet("TST_ALERT_NO_DEVICE"))
        return;
    QVERIFY2(!QMediaDevices::audioOutputs().isEmpty(),
        "no audio output device: run with the PulseAudio service (scripts/services/pulse.sh)");
    QVERIFY(temp.isValid());
    QVERIFY(QDir(temp.path()).mkpath(u"folder.mp3"_s));
    QVERIFY(QFile::link(u"/proc/self/mem"_s, temp.filePath(u"unreadable.mp3"_s)));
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
}

void tst_AlertPlayer::openFails()
{
    QFETCH(QString, path);
    QFETCH(bool, fileError);
    AlertPlayer player;
    player.setFileName(tone);
    player.open();
    player.setFileName(path);
    const QString error = errorOf([&] { player.open(); });
    QVERIFY2(!error.isEmpty(), "open() did not fail");
    if (fileError)
        QCOMPARE(error, readErrorOf(path));
    else
        QVERIFY(readErrorOf(path).isEmpty());
    QVERIFY(!player.isOpen()); // what was open before is closed too
    QCOMPARE(errorOf([&] { player.play(); }), u"No MCI device open"_s);

    // A failed open leaves nothing behind that spoils the next one.
    player.setFileName(tone);
    player.open();
    player.play();
    QVERIFY(player.isPlaying());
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
    QCOMPARE(errorOf([&] { player.open(); }), u"No audio output device is available"_s);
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
    AlertPlayer player;
    player.setFileName(tone);
    player.open();
    QVERIFY(player.isOpen());
    QVERIFY(!player.isPlaying());
    QSignalSpy playing(&player, &AlertPlayer::playingChanged);
    player.play();
    QVERIFY(player.isPlaying());
    QVERIFY(playing.isEmpty()); // told through the event loop, not from inside play()
    QTRY_COMPARE(playingSeen(playing), QList<bool> { true });
    QVERIFY(player.lastError().isEmpty());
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
    AlertPlayer player;
    player.setFileName(path);
    player.open();
    QSignalSpy finished(&player, &AlertPlayer::finished);
    SinkRecording recording;
    QVERIFY(recording.start());
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), endTimeoutMs);
    const double seconds = recording.soundSeconds();
    QVERIFY2(seconds > length - 0.1 && seconds < length + 0.2, QByteArray::number(seconds));
}

// Without an open in between, a second play lets the first playback run on:
// no stop, and the sound ends once.
void tst_AlertPlayer::secondPlayContinues()
{
    AlertPlayer player;
    player.setFileName(tone);
    player.open();
    QSignalSpy playing(&player, &AlertPlayer::playingChanged);
    QSignalSpy finished(&player, &AlertPlayer::finished);
    SinkRecording recording;
    QVERIFY(recording.start());
    player.play();
    QTest::qWait(400); // partway into the tone
    QVERIFY(player.isPlaying());
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), endTimeoutMs);
    QTest::qWait(300);
    QCOMPARE(playingSeen(playing), (QList<bool> { true, false }));
    QCOMPARE(finished.size(), 1);
    // Restarted, the sound would last 0.4 s longer.
    const double seconds = recording.soundSeconds();
    QVERIFY2(seconds > toneSeconds - 0.1 && seconds < toneSeconds + 0.2, QByteArray::number(seconds));
}

// An open between two plays stops the first playback; the second starts anew.
void tst_AlertPlayer::openBetweenPlaysRestarts()
{
    AlertPlayer player;
    player.setFileName(tone);
    player.open();
    QSignalSpy playing(&player, &AlertPlayer::playingChanged);
    QSignalSpy finished(&player, &AlertPlayer::finished);
    SinkRecording recording;
    QVERIFY(recording.start());
    player.play();
    QTest::qWait(600);
    player.open();
    player.play();
    QTRY_COMPARE(playingSeen(playing), (QList<bool> { true, false, true }));
    QVERIFY(finished.isEmpty()); // the first playback was cut off, not played out
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), endTimeoutMs);
    QTest::qWait(300);
    QCOMPARE(finished.size(), 1);
    // The whole tone after the first 0.6 s of it (1.55 s), not just what was left of it.
    const double seconds = recording.soundSeconds();
    QVERIFY2(seconds > toneSeconds + 0.3, QByteArray::number(seconds));
}

void tst_AlertPlayer::playAfterEndRewinds()
{
    AlertPlayer player;
    player.setFileName(tone);
    player.open();
    QSignalSpy playing(&player, &AlertPlayer::playingChanged);
    QSignalSpy finished(&player, &AlertPlayer::finished);
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, endTimeoutMs);
    QTRY_VERIFY(!player.isPlaying());
    player.play();
    QTRY_VERIFY(player.isPlaying());
    // Played from the start again, the tone lasts well beyond this; left at its
    // end, it would be over at once.
    QTest::qWait(400);
    QVERIFY(player.isPlaying());
    QCOMPARE(finished.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, endTimeoutMs);
    QCOMPARE(playingSeen(playing), (QList<bool> { true, false, true, false }));
    QVERIFY(player.lastError().isEmpty());
}

// The player holds a stream on the sound server only while it plays.
void tst_AlertPlayer::noStreamWhileSilent()
{
    AlertPlayer player;
    player.setFileName(tone);
    player.open();
    QCOMPARE(ourPlaybackStreams(), 0);
    QSignalSpy finished(&player, &AlertPlayer::finished);
    player.play();
    QCOMPARE(ourPlaybackStreams(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), endTimeoutMs);
    QTRY_COMPARE(ourPlaybackStreams(), 0);

    player.play();
    QCOMPARE(ourPlaybackStreams(), 1);
    player.close();
    QTRY_COMPARE(ourPlaybackStreams(), 0);
}

TAVRIX_TEST_MAIN(tst_AlertPlayer, QCoreApplication)
#include "tst_alertplayer.moc"
