// The alert player against a real audio path: a PulseAudio daemon with a null
// sink (scripts/services/pulse.sh), reached through PULSE_SERVER.

#include "platform/alertplayer.h"
#include "platform/error.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString tone = QStringLiteral(RESOURCES_DIR "/tishi.mp3");
const QString sounds = QStringLiteral(FIXTURES_DIR "/sound");
constexpr int endTimeoutMs = 10000; // the tone lasts about 1.2 s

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
    void secondPlayContinues();
    void openBetweenPlaysRestarts();
    void playAfterEndRewinds();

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
    QTest::newRow("missing") << temp.filePath(u"missing.mp3"_s);
    // Root reads past any file mode, so the unreadable file is one whose reads
    // fail for everybody: process memory at address 0, behind a link.
    QTest::newRow("unreadable") << temp.filePath(u"unreadable.mp3"_s);
    QTest::newRow("directory") << temp.filePath(u"folder.mp3"_s);
    QTest::newRow("empty") << sounds + u"/empty.mp3"_s;
    QTest::newRow("not decodable") << sounds + u"/not-audio.mp3"_s;
}

void tst_AlertPlayer::openFails()
{
    QFETCH(QString, path);
    AlertPlayer player;
    player.setFileName(path);
    const QString error = errorOf([&] { player.open(); });
    QVERIFY2(!error.isEmpty(), "open() did not fail");
    QVERIFY(!player.isOpen());
    QCOMPARE(errorOf([&] { player.play(); }), u"No MCI device open"_s);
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
    QVERIFY(!errorOf([&] { player.open(); }).isEmpty());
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
    QTRY_VERIFY(player.isPlaying());
    QCOMPARE(playingSeen(playing), QList<bool> { true });
    QVERIFY(player.lastError().isEmpty());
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
    player.play();
    QTRY_VERIFY(player.isPlaying());
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), endTimeoutMs);
    QTest::qWait(300);
    QCOMPARE(playingSeen(playing), (QList<bool> { true, false }));
    QCOMPARE(finished.size(), 1);
}

// An open between two plays stops the first playback; the second starts anew.
void tst_AlertPlayer::openBetweenPlaysRestarts()
{
    AlertPlayer player;
    player.setFileName(tone);
    player.open();
    QSignalSpy playing(&player, &AlertPlayer::playingChanged);
    QSignalSpy finished(&player, &AlertPlayer::finished);
    player.play();
    QTRY_VERIFY(player.isPlaying());
    player.open();
    player.play();
    QTRY_COMPARE(playingSeen(playing), (QList<bool> { true, false, true }));
    QVERIFY(finished.isEmpty()); // the first playback was cut off, not played out
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), endTimeoutMs);
    QTest::qWait(300);
    QCOMPARE(finished.size(), 1);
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

QTEST_GUILESS_MAIN(tst_AlertPlayer)
#include "tst_alertplayer.moc"
