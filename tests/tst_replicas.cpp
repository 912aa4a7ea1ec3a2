// Desks on MariaDB read replicas behind HAProxy, configured as the shipped
// scripts/dba files say. The test runs inside the replicated bed of
// scripts/replicas.sh (see tests/CMakeLists.txt): TAVRIX_DB_HOST is the proxy,
// TAVRIX_DB_ROOT the primary. Desks poll the proxy with the monitor's own tick
// (DeskTick) while the bed's servers are killed and started again under them.

#include "core/error.h"
#include "desktick.h"
#include "monitor/query.h"
#include "testsupport.h"

#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace TestSupport;
using Clock = std::chrono::steady_clock;

namespace {

const int deskCount = 4;
const int periodMs = 1000; // 时间=1: many passes in a few seconds

// Runs scripts/replicas.sh with arguments against the running bed; its output.
QString bed(const QStringList& args)
{
    QProcess script;
    script.start(QStringLiteral("bash"), QStringList { QStringLiteral(SOURCE_DIR "/scripts/replicas.sh") } + args);
    if (!script.waitForFinished(180000) || script.exitCode() != 0)
        qFatal("replicas.sh %s: %s", qPrintable(args.join(u' ')), script.readAllStandardError().constData());
    return QString::fromUtf8(script.readAllStandardOutput());
}

struct ProxyView
{
    QString status; // UP, DOWN, ...
    int connections = 0; // handed to the replica so far
    int retried = 0; // connects to it tried again
    int redispatched = 0; // connects meant for it that went to another replica
};

QMap<QString, ProxyView> proxyState()
{
    QMap<QString, ProxyView> state;
    for (const QString& line : bed({ QStringLiteral("state") }).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u' ');
        if (f.size() == 5)
            state[f[0]] = { f[1], f[2].toInt(), f[3].toInt(), f[4].toInt() };
    }
    return state;
}

struct Pass
{
    double start = 0; // ms since the desks started
    int waiting = -1;
    QString error; // empty when the pass went through
};

// Desks polling every period, their ticks spread over it, each on a thread of
// its own with its own connection (as bench/desks does); every pass is kept.
class Desks
{
public:
    explicit Desks(const RequestDatabase::Settings& settings)
        : m_start(Clock::now())
        , m_passes(deskCount)
    {
        for (int i = 0; i < deskCount; ++i)
            m_threads.emplace_back([this, settings, i] { poll(settings, i); });
    }

    ~Desks()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    double now() const { return std::chrono::duration<double, std::milli>(Clock::now() - m_start).count(); }

    std::vector<std::vector<Pass>> passes() const
    {
        std::lock_guard lock(m_mutex);
        return m_passes;
    }

private:
    void poll(const RequestDatabase::Settings& settings, int desk)
    {
        DeskTick tick(settings);
        auto due = m_start + std::chrono::milliseconds(periodMs * desk / deskCount);
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_until(lock, due, [this] { return m_stopping; })) {
            lock.unlock();
            Pass pass;
            pass.start = now();
            try {
                tick.run();
                pass.waiting = tick.waiting;
            } catch (const Error& error) {
                pass.error = error.message();
            }
            lock.lock();
            m_passes[size_t(desk)].push_back(pass);
            due = std::max(due + std::chrono::milliseconds(periodMs), Clock::now());
        }
    }

    const Clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::vector<std::vector<Pass>> m_passes;
    std::vector<std::thread> m_threads;
};

// Every row of the three statements, cell by cell, read through the monitor's
// connection and query from the given server.
QStringList statementRows(RequestDatabase::Settings settings, const QString& server)
{
    settings.server = server;
    Connection connection;
    connection.setConnectionString(RequestDatabase::connectionString(settings));
    Query query;
    query.setConnection(&connection);
    QStringList rows;
    for (const QString& sql :
        { RequestDatabase::waitingCountSql(), RequestDatabase::acceptedListSql(), RequestDatabase::waitingListSql() }) {
        query.close();
        query.setSql(sql);
        query.open();
        rows << query.fieldNames().join(u'|');
        for (int r = 0; r < query.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < query.columnCount(); ++c)
                cells << query.data(query.index(r, c)).toString();
            rows << cells.join(u'|');
        }
    }
    return rows;
}

QString serverAddress(const QString& name)
{
    return readFile(requireEnv("TAVRIX_REPLICAS_DIR") + u'/' + name + QStringLiteral("/address")).trimmed();
}

} // namespace

class TestReplicas : public QObject
{
    Q_OBJECT

private:
    RequestDatabase::Settings m_settings; // through the proxy
    int m_waiting = 3; // waiting requests on the primary: requests.sql's, then those filed here

    // Waits, polling the proxy's view, until ready says so; false after 60 s.
    static bool waitForProxy(const std::function<bool(const QMap<QString, ProxyView>&)>& ready)
    {
        return QTest::qWaitFor([&] { return ready(proxyState()); }, 60000);
    }

private slots:
    void initTestCase()
    {
        requireTestBed();
        m_settings.server = dbHost();
        m_settings.database = createDatabase(QStringLiteral("requests.sql"));
        m_settings.user = readerUser;
        m_settings.password = readerPassword;
        bed({ QStringLiteral("sync") });
    }

    // The three statements return the same rows, GBK text and all, from the
    // proxy and from each replica as from the primary.
    void proxyServesWhatThePrimaryHolds()
    {
        const QStringList primary = statementRows(m_settings, serverAddress(QStringLiteral("primary")));
        QCOMPARE(primary.size(), 3 + 3 + 2 + 3); // a heading and the rows of each statement
        QVERIFY(primary.join(u'\n').contains(QStringLiteral("O'Brien 的电脑无法开机")));
        QStringList servers { dbHost() };
        for (const QString& replica : requireEnv("TAVRIX_REPLICAS").split(u' '))
            servers << serverAddress(replica);
        for (const QString& server : servers)
            QCOMPARE(statementRows(m_settings, server), primary);
    }

    // Desks poll through the proxy while a server is SIGKILLed and started
    // again; then a request filed on the primary must reach every desk once
    // the replicas have it. Passes are lost only on a killed replica, at most
    // one per desk and none once the proxy's check has seen it down; while
    // the primary is down the desks go on counting its last replicated state.
    void desksThroughTheProxy_data()
    {
        QTest::addColumn<QString>("killed");
        QTest::addColumn<int>("lostPerDesk");
        QTest::newRow("all servers up") << QString() << 0;
        QTest::newRow("a replica SIGKILLed") << QStringLiteral("replica1") << 1;
        QTest::newRow("the primary SIGKILLed") << QStringLiteral("primary") << 0;
    }

    void desksThroughTheProxy()
    {
        QFETCH(QString, killed);
        QFETCH(int, lostPerDesk);
        Desks desks(m_settings);
        QTest::qWait(2 * periodMs);

        double killedAt = 0, noticedAt = 0, restartedAt = 0;
        const QMap<QString, ProxyView> before = proxyState();
        if (!killed.isEmpty()) {
            killedAt = desks.now();
            bed({ QStringLiteral("kill"), killed });
            if (killed == QLatin1String("primary")) {
                // The check only logs in: both replicas stay in rotation.
                QTest::qWait(3 * periodMs);
                for (const ProxyView& replica : proxyState())
                    QCOMPARE(replica.status, QStringLiteral("UP"));
            } else {
                QVERIFY(waitForProxy([&](const auto& s) { return s.value(killed).status == QLatin1String("DOWN"); }));
                noticedAt = desks.now();
                QTest::qWait(3 * periodMs);
            }
            const QMap<QString, ProxyView> down = proxyState();
            restartedAt = desks.now();
            bed({ QStringLiteral("start"), killed });
            // Back in rotation: up, and handed desks' connections again.
            const int handed = down.value(killed).connections;
            if (killed != QLatin1String("primary"))
                QVERIFY(waitForProxy([&](const auto& s) {
                    return s.value(killed).status == QLatin1String("UP") && s.value(killed).connections > handed;
                }));
        }

        // A request filed on the primary reaches every desk at its first pass
        // after the replicas have applied it.
        const double filedAt = desks.now();
        QVERIFY(rootSql(QStringLiteral("INSERT INTO tavrix (danwei, name, static, addtime, conten) "
                                       "VALUES ('网络中心', '新来', '报修中', NOW(), '交换机掉线')"),
            m_settings.database));
        bed({ QStringLiteral("sync") });
        const double appliedAt = desks.now();
        ++m_waiting;
        QTest::qWait(2 * periodMs);

        const std::vector<std::vector<Pass>> passes = desks.passes();
        const QMap<QString, ProxyView> after = proxyState();
        int lost = 0, duringOutage = 0;
        QStringList seenAfter, errors;
        for (const std::vector<Pass>& desk : passes) {
            int lostHere = 0;
            double seen = -1;
            for (const Pass& pass : desk) {
                duringOutage += killedAt > 0 && pass.start >= killedAt && pass.start < restartedAt ? 1 : 0;
                if (!pass.error.isEmpty()) {
                    ++lostHere;
                    errors << pass.error;
                    // Lost only when a replica went down under the pass, before the check saw it.
                    QVERIFY2(lostPerDesk > 0 && pass.start >= killedAt - periodMs && pass.start < noticedAt,
                        qPrintable(QStringLiteral("pass at %1 ms failed: %2").arg(pass.start).arg(pass.error)));
                    continue;
                }
                if (pass.start < filedAt)
                    QCOMPARE(
                        pass.waiting, m_waiting - 1); // frozen at the last replicated state while the primary is down
                if (pass.start >= appliedAt)
                    QCOMPARE(pass.waiting, m_waiting);
                if (seen < 0 && pass.waiting == m_waiting)
                    seen = pass.start;
            }
            QVERIFY2(seen >= 0, "a desk never saw the new request");
            QVERIFY(lostHere <= lostPerDesk);
            lost += lostHere;
            seenAfter << QString::number(qRound(seen - filedAt));
        }

        // What happened, for docs/scaling.md.
        QStringList split;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const ProxyView was = before.value(it.key());
            split << QStringLiteral("%1 %2 (retried %3, sent elsewhere %4)")
                         .arg(it.key())
                         .arg(it->connections - was.connections)
                         .arg(it->retried - was.retried)
                         .arg(it->redispatched - was.redispatched);
        }
        QString outage;
        if (!killed.isEmpty())
            outage = QStringLiteral("%1 passes while %2 was down (%3 ms), %4; ")
                         .arg(duringOutage)
                         .arg(killed)
                         .arg(qRound(restartedAt - killedAt))
                         .arg(noticedAt > 0
                                 ? QStringLiteral("the proxy saw it down after %1 ms").arg(qRound(noticedAt - killedAt))
                                 : QStringLiteral("both replicas stayed up"));
        qInfo("%d desks, %d passes lost%s%s; %sthe new request was on every replica within %.0f ms (the sync "
              "script's time included), first seen by the desks after %s ms; connections handed out: %s",
            deskCount, lost, errors.isEmpty() ? "" : ": ", qPrintable(errors.join(QStringLiteral("; "))),
            qPrintable(outage), appliedAt - filedAt, qPrintable(seenAfter.join(QStringLiteral(", "))),
            qPrintable(split.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestReplicas)
#include "tst_replicas.moc"
