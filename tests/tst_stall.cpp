// A database server that stops answering in the middle of a statement (the
// test MariaDB server under SIGSTOP): the poll tick gives up after the
// statement timeout instead of hanging the window, the ticks that follow give
// up connecting at the connect bound and report it, and the monitor recovers
// once the server answers again.
// Against the real MariaDB server, keyring and audio sink.

#include "core/wording.h"
#include "monitor/Unit2.h"
#include "monitor/connection.h"
#include "platform/credentialstore.h"
#include "testsupport.h"
#include "ui_Unit2.h"

#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace TestSupport;

namespace {

// Only against a hang: the driver's own limits are far below it.
constexpr qint64 hangGuardMs = 4 * Connection::statementTimeoutSeconds * 1000;
// The connect bound, with room for a loaded machine.
constexpr qint64 connectBoundMs = 20000;

// The server stalled by fixtures/db/stall.sh; let go when this ends, whatever
// the test's outcome, so the tests after it find a working server.
class Stall
{
public:
    Stall(const QString& database, const QString& releaseFile)
        : m_release(releaseFile)
    {
        m_script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_script.start(QStringLiteral("bash"), { QStringLiteral(FIXTURES_DIR "/db/stall.sh"), database, releaseFile });
    }
    ~Stall() { release(); }

    // Waits for a line the script prints.
    bool said(const QByteArray& line)
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_output.contains(line + '\n') && waited.elapsed() < 60000) {
            m_script.waitForReadyRead(1000);
            m_output += m_script.readAllStandardOutput();
        }
        return m_output.contains(line + '\n');
    }

    void release()
    {
        QFile(m_release).open(QIODevice::WriteOnly);
        m_script.waitForFinished(60000);
        QFile pidFile(requireEnv("TAVRIX_RUN") + QStringLiteral("/mariadb/mysqld.pid"));
        if (pidFile.open(QIODevice::ReadOnly))
            ::kill(pid_t(pidFile.readAll().trimmed().toLongLong()), SIGCONT);
    }

private:
    QProcess m_script;
    QString m_release;
    QByteArray m_output;
};

} // namespace

class TestStall : public QObject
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
        CredentialStore::writePassword(readerPassword);
        copySound(m_dir.path());
    }

    void serverStallsInTheMiddleOfAStatement()
    {
        BoxWatcher reports;
        writeConfig(m_dir.path(), QStringLiteral("60"), dbHost(), m_database);
        TMAIN window(m_dir.path());
        window.show();
        QCOMPARE(dengdai, 3);
        QCOMPARE(reports.texts, QStringList());

        Stall stall(m_database, m_dir.filePath(QStringLiteral("release")));
        QVERIFY(stall.said("locked"));

        // The tick connects, its first statement waits for the lock, and the
        // server stops under it: the statement gives up, the refresh drops the
        // error (a refresh never reports) and keeps the last counts.
        dengdai = 7;
        QElapsedTimer blocked;
        blocked.start();
        window.tmr1Timer();
        const qint64 statementMs = blocked.elapsed();
        qInfo("the tick with the stalled statement held the window for %lld ms", statementMs);
        QVERIFY(stall.said("stopped"));
        QVERIFY2(statementMs < hangGuardMs, qPrintable(QString::number(statementMs)));
        QCOMPARE(dengdai, 7);
        QCOMPARE(gridRows(window.ui->dbgrd2), 0);

        // Still stopped: the next tick cannot connect (the server's greeting
        // never comes) and reports that the connect timed out.
        blocked.restart();
        window.tmr1Timer();
        const qint64 connectMs = blocked.elapsed();
        qInfo("the tick that could not connect held the window for %lld ms", connectMs);
        QVERIFY2(connectMs < connectBoundMs, qPrintable(QString::number(connectMs)));
        QTRY_COMPARE(reports.texts.size(), 1);
        QCOMPARE(reports.texts.first(), Wording::connectTimedOut(Connection::connectTimeoutSeconds) + u'.');

        // Going on again: the next tick recovers by itself.
        stall.release();
        window.tmr1Timer();
        QCOMPARE(dengdai, 3);
        QCOMPARE(gridRows(window.ui->dbgrd2), 3);
        QCOMPARE(gridRows(window.ui->dbgrd1), 2);
        QTest::qWait(200);
        QCOMPARE(reports.texts.size(), 1);
    }
};

TAVRIX_TEST_MAIN(TestStall, QApplication)
#include "tst_stall.moc"
