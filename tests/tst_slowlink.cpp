// A slow or lossy link between the desk and the database server, made by the
// delaying proxy tests/fixtures/db/slowlink.py on a loopback address of its
// own: a poll tick waits no longer than the connect bound for the whole
// connection set-up (network, login, the first statements), reports the
// timed-out connect, and the attempt it left behind cleans up after itself.
// Against the real MariaDB server, keyring and audio sink.

#include "core/wording.h"
#include "monitor/Unit2.h"
#include "monitor/connection.h"
#include "testsupport.h"
#include "ui_Unit2.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

const QString linkAddress = QStringLiteral("127.0.0.6");

// The bound checked, with room for a loaded machine: a tick must never wait
// for the drivers' own limits (30 s per network wait), which is what it did.
constexpr qint64 boundMs = 20000;

// The proxy, from start to the end of this object.
class SlowLink
{
public:
    // delaySeconds: added to every chunk either way; passedChunks: how many get
    // through before everything is held (-1: all of them).
    SlowLink(double delaySeconds, int passedChunks)
    {
        QStringList args { QStringLiteral(FIXTURES_DIR "/db/slowlink.py"), linkAddress, QStringLiteral("3306"),
            dbHost(), QString::number(delaySeconds) };
        if (passedChunks >= 0)
            args << QString::number(passedChunks);
        m_proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proxy.start(QStringLiteral("/usr/bin/python3"), args);
        m_proxy.waitForReadyRead(30000);
        if (!m_proxy.readAllStandardOutput().startsWith("listening"))
            qFatal("the slow link did not start");
    }
    ~SlowLink() { stop(); }

    void stop()
    {
        m_proxy.terminate();
        m_proxy.waitForFinished(10000);
    }

private:
    QProcess m_proxy;
};

} // namespace

class TestSlowLink : public QObject
{
    Q_OBJECT

private:
    QString m_database;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        requireTestBed();
        m_database = createDatabase(QStringLiteral("requests.sql"));
        deployProgram(m_dir.path(), m_database, QStringLiteral("60"));
    }

    void init() { resetProgramWideValues(); }

    void tickThroughTheLink_data()
    {
        QTest::addColumn<double>("delay");
        QTest::addColumn<int>("passed");
        QTest::addColumn<bool>("connects");
        // Slow but within the bound: the whole poll goes through.
        QTest::newRow("0.2 s latency") << 0.2 << -1 << true;
        // Set-up alone took about 18 s here, 90 s at 10 s.
        QTest::newRow("3 s latency") << 3.0 << -1 << false;
        QTest::newRow("10 s latency") << 10.0 << -1 << false;
        // The server's greeting gets through, then nothing: the driver would
        // wait for its read timeout.
        QTest::newRow("held after the greeting") << 0.0 << 1 << false;
        QTest::newRow("held after the login") << 0.0 << 3 << false;
    }

    void tickThroughTheLink()
    {
        QFETCH(double, delay);
        QFETCH(int, passed);
        QFETCH(bool, connects);
        BoxWatcher reports;
        writeConfig(m_dir.path(), QStringLiteral("60"), dbHost(), m_database);
        TMAIN window(m_dir.path());
        window.show();
        QTRY_COMPARE(dengdai, 3); // the first pass may wait for the keyring
        const int connections = QSqlDatabase::connectionNames().size();

        SlowLink link(delay, passed);
        writeConfig(m_dir.path(), QStringLiteral("60"), linkAddress, m_database);
        dengdai = 7;
        QElapsedTimer held;
        held.start();
        window.tmr1Timer();
        const qint64 heldMs = held.elapsed();
        qInfo("the tick held the window for %lld ms", heldMs);
        QVERIFY2(heldMs < boundMs, qPrintable(QString::number(heldMs)));

        if (connects) {
            QCOMPARE(dengdai, 3);
            QCOMPARE(gridRows(window.ui->dbgrd2), 3);
            QTest::qWait(200);
            QCOMPARE(reports.texts, QStringList());
            return;
        }
        QTRY_COMPARE(reports.texts.size(), 1);
        QCOMPARE(reports.texts.first(), Wording::connectTimedOut(Connection::connectTimeoutSeconds) + u'.');
        QVERIFY2(window.listsOutOfDateNote().endsWith(Wording::connectTimedOut(Connection::connectTimeoutSeconds)),
            qPrintable(window.listsOutOfDateNote()));
        QCOMPARE(dengdai, 7);
        QCOMPARE(gridRows(window.ui->dbgrd2), 0);

        // The attempt the window stopped waiting for ends with the link and
        // takes its connection with it; the next tick over a sound link works.
        link.stop();
        QTRY_COMPARE_WITH_TIMEOUT(QSqlDatabase::connectionNames().size(), connections - 1, 10000);
        writeConfig(m_dir.path(), QStringLiteral("60"), dbHost(), m_database);
        window.tmr1Timer();
        QCOMPARE(dengdai, 3);
        QCOMPARE(gridRows(window.ui->dbgrd2), 3);
        QCOMPARE(window.listsOutOfDateNote(), QString());
        QCOMPARE(reports.texts.size(), 1);
    }
};

TAVRIX_TEST_MAIN(TestSlowLink, QApplication)
#include "tst_slowlink.moc"
