// The desk simulator of bench/desks must send the server what the monitor's
// online tick sends: compared entry by entry in the server's general log.

#include "desktick.h"
#include "generallog.h"
#include "monitor/Unit2.h"
#include "platform/credentialstore.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

class TestDeskTick : public QObject
{
    Q_OBJECT

private:
    QString m_database;
    QTemporaryDir m_dir;

    static QString logPath() { return requireEnv("TAVRIX_RUN") + QStringLiteral("/mariadb/general.log"); }

    // The sessions that logged in after offset, once the server has logged
    // their end: a statement handle is closed without an answer, so the
    // server may log that after the client has gone on.
    static QList<QStringList> endedSessionsSince(qint64 offset)
    {
        QList<QStringList> sessions;
        const auto ended = [&] {
            sessions = GeneralLog::sessionsSince(logPath(), offset, readerUser);
            return !sessions.isEmpty() && std::all_of(sessions.cbegin(), sessions.cend(), [](const QStringList& s) {
                return s.last().startsWith(QLatin1String("Quit"));
            });
        };
        if (!QTest::qWaitFor(ended, 30000))
            qWarning("a session has not ended in the log");
        return sessions;
    }

    // The statements of a session in order; a statement prepared and then
    // executed counts once.
    static QStringList statementTexts(const QStringList& session)
    {
        QStringList texts;
        for (const QString& entry : session) {
            const QString kind = entry.section(QLatin1Char('\t'), 0, 0);
            const QString text = entry.section(QLatin1Char('\t'), 1);
            const bool statement = kind == QLatin1String("Query") || kind == QLatin1String("Prepare")
                || kind == QLatin1String("Execute");
            if (statement && (texts.isEmpty() || texts.last() != text))
                texts << text;
        }
        return texts;
    }

private slots:
    void initTestCase()
    {
        requireTestBed();
        m_database = createDatabase(QStringLiteral("requests.sql"));
        CredentialStore::writePassword(readerPassword);
        writeConfig(m_dir.path(), QStringLiteral("30"), dbHost(), m_database);
        copySound(m_dir.path());
    }

    void deskTickSendsWhatTheMonitorsTickSends()
    {
        qint64 offset = 0;
        {
            TMAIN window(m_dir.path()); // start-up's pass connects; the tick below reconnects
            offset = GeneralLog::size(logPath());
            window.init();
            window.jiance();
            QCOMPARE(dengdai, 3);
        } // closing the window disconnects
        const QList<QStringList> monitor = endedSessionsSince(offset);

        RequestDatabase::Settings settings;
        settings.server = dbHost();
        settings.database = m_database;
        settings.user = readerUser;
        settings.password = readerPassword;
        DeskTick desk(settings);
        offset = GeneralLog::size(logPath());
        desk.run();
        QCOMPARE(desk.waiting, 3);
        QCOMPARE(desk.accepted, 2);
        desk.disconnect();
        const QList<QStringList> simulated = endedSessionsSince(offset);

        // One fresh connection each, and in it the three statements last, in the monitor's order.
        QCOMPARE(monitor.size(), 1);
        QCOMPARE(simulated.size(), 1);
        const QStringList& sent = monitor.first();
        QVERIFY(sent.first().startsWith(QStringLiteral("Connect\t") + readerUser + QLatin1Char('@')));
        const QStringList texts = statementTexts(sent);
        QVERIFY2(texts.size() >= 3, qPrintable(sent.join(QLatin1Char('\n'))));
        QCOMPARE(texts.mid(texts.size() - 3),
            QStringList({ RequestDatabase::waitingCountSql(), RequestDatabase::acceptedListSql(),
                RequestDatabase::waitingListSql() }));

        // Everything else too, the driver's own statements at connect included.
        QCOMPARE(simulated.first(), sent);

        // Two ticks on one desk: the held connection is replaced by a fresh one.
        offset = GeneralLog::size(logPath());
        desk.run();
        desk.run();
        desk.disconnect();
        QCOMPARE(endedSessionsSince(offset), QList<QStringList>({ sent, sent }));
    }
};

TAVRIX_TEST_MAIN(TestDeskTick, QApplication)
#include "tst_desktick.moc"
