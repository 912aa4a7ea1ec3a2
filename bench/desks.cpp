// Many desks polling one MariaDB server: N desks, each on its own thread with
// its own connection, run the monitor's online tick (DeskTick) every period
// seconds, their ticks spread evenly over the period or all at the same second.
// Prints what the server spent (CPU from /proc, counters from SHOW GLOBAL
// STATUS) and what the desks saw (tick times, failures).
// Needs the MariaDB service of scripts/services/mariadb.sh, or the replicated bed
// of scripts/replicas.sh (the desks then poll its proxy, and each replica is
// measured); run it with bench/desks.sh.
//
// Desks are threads of one process: each makes, uses and destroys its DeskTick
// (and so its Qt SQL connection) on its own thread. The ODBC driver manager
// takes no process-wide lock for a driver entry without a Threading level, so
// the desks' calls, network waits included, run side by side; a thread mostly
// sleeps, so 1 000 of them cost the client side a few per cent of a core.
//
// desks N [--seconds S] [--period P] [--lockstep] [--waiting W] [--accepted A]
//       [--history H] [--index] [--keywords "K=V;..."] [--log-tick] [--writes R]
//
// --writes R: the help desk's own load on the server it writes to (the
// primary): R requests filed, R accepted and R finished per second, each
// followed on every replica until it has been applied (the replication lag).

#include "core/error.h"
#include "desktick.h"
#include "generallog.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <latch>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace TestSupport;
using Clock = std::chrono::steady_clock;

namespace {

struct Options
{
    int desks = 50;
    double seconds = 60;
    double period = 30;
    bool lockstep = false;
    int waiting = 30;
    int accepted = 200;
    int history = 0; // requests in other states, which no statement returns
    bool index = false;
    QString keywords;
    bool logTick = false;
    double writes = 0; // requests filed (and as many accepted and finished) per second
};

struct TickResult
{
    double ms = 0;
    double lateMs = 0; // started this much after its time
    QString error; // empty when the tick went through
};

QString argValue(const QStringList& args, int& i)
{
    if (i + 1 >= args.size())
        qFatal("%s needs a value", qPrintable(args.at(i)));
    return args.at(++i);
}

Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--seconds"))
            o.seconds = argValue(args, i).toDouble();
        else if (a == QLatin1String("--period"))
            o.period = argValue(args, i).toDouble();
        else if (a == QLatin1String("--lockstep"))
            o.lockstep = true;
        else if (a == QLatin1String("--waiting"))
            o.waiting = argValue(args, i).toInt();
        else if (a == QLatin1String("--accepted"))
            o.accepted = argValue(args, i).toInt();
        else if (a == QLatin1String("--history"))
            o.history = argValue(args, i).toInt();
        else if (a == QLatin1String("--index"))
            o.index = true;
        else if (a == QLatin1String("--keywords"))
            o.keywords = argValue(args, i);
        else if (a == QLatin1String("--log-tick"))
            o.logTick = true;
        else if (a == QLatin1String("--writes"))
            o.writes = argValue(args, i).toDouble();
        else if (!a.startsWith(QLatin1String("--")))
            o.desks = a.toInt();
        else
            qFatal("unknown option %s", qPrintable(a));
    }
    if (o.desks < 1 || o.period <= 0 || o.seconds <= 0)
        qFatal("usage: desks N [--seconds S] [--period P] [--lockstep] ...");
    return o;
}

// A server whose work is measured: the one server of scripts/services/mariadb.sh,
// or each replica of scripts/replicas.sh.
struct Server
{
    QString name;
    QStringList root; // mariadb client arguments as root there
    QString pidFile;
};

QStringList primaryRoot()
{
    return requireEnv("TAVRIX_DB_ROOT").split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

std::vector<Server> measuredServers()
{
    const QString replicas = qEnvironmentVariable("TAVRIX_REPLICAS");
    if (replicas.isEmpty())
        return { { QStringLiteral("server"), primaryRoot(),
            requireEnv("TAVRIX_RUN") + QStringLiteral("/mariadb/mysqld.pid") } };
    std::vector<Server> servers;
    for (const QString& name : replicas.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString dir = requireEnv("TAVRIX_REPLICAS_DIR") + QLatin1Char('/') + name;
        QStringList root = primaryRoot(); // the same login, on the replica's socket
        for (QString& arg : root)
            if (arg.startsWith(QLatin1String("--socket=")))
                arg = QStringLiteral("--socket=") + dir + QStringLiteral("/mysqld.sock");
        servers.push_back({ name, root, dir + QStringLiteral("/mysqld.pid") });
    }
    return servers;
}

// Runs SQL as the administrator and returns the output, tab-separated, no headings.
QString rootQuery(const QStringList& root, const QString& sql)
{
    QStringList args = root;
    args << QStringLiteral("--batch") << QStringLiteral("--skip-column-names") << QStringLiteral("-e") << sql;
    QProcess client;
    client.start(QStringLiteral("mariadb"), args);
    client.waitForFinished(180000);
    if (client.exitCode() != 0)
        qFatal("mariadb: %s", client.readAllStandardError().constData());
    return QString::fromUtf8(client.readAllStandardOutput());
}

QString rootQuery(const QString& sql)
{
    return rootQuery(primaryRoot(), sql);
}

QMap<QString, double> pairs(const QStringList& root, const QString& sql)
{
    QMap<QString, double> values;
    for (const QString& line : rootQuery(root, sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (cells.size() == 2)
            values[cells[0]] = cells[1].toDouble();
    }
    return values;
}

QMap<QString, double> serverStatus(const Server& server)
{
    return pairs(server.root, QStringLiteral("SHOW GLOBAL STATUS"));
}

QString processEntry(const QString& pidFile, const QString& entry)
{
    return QStringLiteral("/proc/%1/%2").arg(readFile(pidFile).trimmed(), entry);
}

// A process's resident memory, in MiB.
double rssMiB(const QString& pidFile)
{
    for (const QString& line : readFile(processEntry(pidFile, QStringLiteral("status"))).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("VmRSS:")))
            return line.section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char(' '), 0, 0).toDouble() / 1024;
    return 0;
}

// CPU seconds a process has used, user and system.
double cpuSeconds(const QString& pidFile)
{
    QFile stat(processEntry(pidFile, QStringLiteral("stat")));
    if (!stat.open(QIODevice::ReadOnly))
        qFatal("cannot read the /proc entry of %s", qPrintable(pidFile));
    const QString line = QString::fromLatin1(stat.readAll());
    // Fields after the command name, which is in parentheses: state is field 3, utime 14, stime 15.
    const QStringList fields = line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The mariadb client kept running on one server, fed one statement at a time:
// one connection for the whole run, so following each write costs a round trip,
// not a process. Use it on the thread that made it.
class Session
{
public:
    Session(const QStringList& root, const QString& database)
    {
        m_client.start(QStringLiteral("mariadb"),
            QStringList(root) << QStringLiteral("--batch") << QStringLiteral("--skip-column-names")
                              << QStringLiteral("--unbuffered") << QStringLiteral("--default-character-set=utf8mb4")
                              << database);
        if (!m_client.waitForStarted())
            qFatal("cannot start the mariadb client");
    }
    ~Session()
    {
        m_client.closeWriteChannel();
        m_client.waitForFinished();
    }

    // Runs statements whose last one returns one value; that value.
    QString ask(const QString& sql)
    {
        m_client.write(sql.toUtf8() + '\n');
        while (!m_client.canReadLine())
            if (!m_client.waitForReadyRead(60000))
                qFatal("mariadb: no answer to %s: %s", qPrintable(sql), m_client.readAllStandardError().constData());
        return QString::fromUtf8(m_client.readLine()).trimmed();
    }

private:
    QProcess m_client;
};

double clientCpuSeconds()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size())));
    return sorted[i];
}

QString fillSql(const Options& o)
{
    const int total = o.waiting + o.accepted + o.history;
    return QStringLiteral("SET SESSION max_recursive_iterations = 10000000;\nDELETE FROM tavrix;\n"
                          "INSERT INTO tavrix (danwei, name, tel, static, addtime, jiedantime, fuwuren, conten)\n"
                          "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < %1)\n"
                          "SELECT CONCAT('单位', n), CONCAT('客户', n), LPAD(n, 11, '1'),\n"
                          "       CASE WHEN n <= %2 THEN '报修中' WHEN n <= %3 THEN '已接单' ELSE '已完成' END,\n"
                          "       NOW() - INTERVAL n MINUTE, IF(n <= %2, NULL, NOW()), IF(n <= %2, NULL, '小刘'),\n"
                          "       CONCAT('故障描述：打印机无法连接网络，编号 ', n) FROM seq;\n")
        .arg(total)
        .arg(o.waiting)
        .arg(o.waiting + o.accepted);
}

RequestDatabase::Settings settingsFor(const QString& database)
{
    RequestDatabase::Settings settings;
    settings.server = dbHost();
    settings.database = database;
    settings.user = readerUser;
    settings.password = readerPassword; // as the keyring would hand it over; never printed
    return settings;
}

// One tick with the general log on: every entry the server logged for it.
int logTick(const Options& o, const QString& database)
{
    const QString log = requireEnv("TAVRIX_RUN") + QStringLiteral("/mariadb/general.log");
    rootQuery(QStringLiteral("SET GLOBAL general_log = ON"));
    const qint64 offset = GeneralLog::size(log);
    {
        DeskTick desk(settingsFor(database), o.keywords);
        desk.run();
        desk.disconnect();
    }
    rootQuery(QStringLiteral("SET GLOBAL general_log = OFF"));
    const QList<QStringList> sessions = GeneralLog::sessionsSince(log, offset, readerUser);
    if (sessions.size() != 1)
        qFatal("expected one session in the general log, found %d", int(sessions.size()));
    QMap<QString, int> kinds;
    std::printf(
        "one tick as the server logged it%s%s:\n", o.keywords.isEmpty() ? "" : ", keywords ", qPrintable(o.keywords));
    for (const QString& entry : sessions.first()) {
        ++kinds[entry.section(QLatin1Char('\t'), 0, 0)];
        std::printf("  %s\n", qPrintable(entry.left(160).replace(QLatin1Char('\t'), QLatin1Char(' '))));
    }
    std::printf("entries:");
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        std::printf(" %s %d;", qPrintable(it.key()), it.value());
    std::printf(" (the monitor's own: 3 statements)\n");
    return 0;
}

// The help desk's writes on the primary: every step files a request, accepts
// the oldest waiting one and finishes the oldest accepted one, so the counts
// stay as filled. Answers the GTID of the step's last write.
QString writeStepSql(int n)
{
    return QStringLiteral("INSERT INTO tavrix (danwei, name, tel, static, addtime, conten) VALUES "
                          "('单位新%1', '客户新%1', '13900000000', '报修中', NOW(), '新的报修 %1');\n"
                          "UPDATE tavrix SET static = '已接单', jiedantime = NOW(), fuwuren = '小王' "
                          "WHERE static = '报修中' ORDER BY id LIMIT 1;\n"
                          "UPDATE tavrix SET static = '已完成' WHERE static = '已接单' ORDER BY id LIMIT 1;\n"
                          "SELECT @@last_gtid;")
        .arg(n);
}

// Follows the primary's writes on one replica: how long after the primary
// answered each write the replica had applied it (MASTER_GTID_WAIT returns
// then). Waits one write at a time, so a write that queued behind a slow one
// counts its wait too: an upper bound.
class LagProbe
{
public:
    LagProbe(const Server& server, const QString& database)
        : m_thread([this, server, database] { run(server, database); })
    {
    }

    void follow(const QString& gtid, Clock::time_point written)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back({ gtid, written });
        }
        m_wake.notify_one();
    }

    // Waits for the writes followed so far; their lags in ms, sorted.
    std::vector<double> finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
        std::sort(m_lags.begin(), m_lags.end());
        return m_lags;
    }

private:
    void run(const Server& server, const QString& database)
    {
        Session session(server.root, database);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_done || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            const auto [gtid, written] = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            if (session.ask(QStringLiteral("SELECT MASTER_GTID_WAIT('%1', 60);").arg(gtid)) != QLatin1String("0"))
                qFatal("%s did not apply %s within 60 s", qPrintable(server.name), qPrintable(gtid));
            const double lag = std::chrono::duration<double, std::milli>(Clock::now() - written).count();
            lock.lock();
            m_lags.push_back(lag);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<QString, Clock::time_point>> m_queue;
    bool m_done = false;
    std::vector<double> m_lags;
    std::thread m_thread; // last: starts once the rest is there
};

// Waits until every replica has applied what the primary has written so far.
void waitForReplicas(const std::vector<Server>& replicas)
{
    const QString position = rootQuery(QStringLiteral("SELECT @@gtid_binlog_pos")).trimmed();
    for (const Server& replica : replicas)
        if (rootQuery(replica.root, QStringLiteral("SELECT MASTER_GTID_WAIT('%1', 120)").arg(position)).trimmed()
            != QLatin1String("0"))
            qFatal("%s did not catch up with the primary", qPrintable(replica.name));
}

// The proxy's statistics (scripts/replicas.sh state): connections handed to
// each replica so far.
QMap<QString, double> proxyConnections()
{
    QProcess script;
    script.start(
        QStringLiteral("bash"), { QStringLiteral(SOURCE_DIR "/scripts/replicas.sh"), QStringLiteral("state") });
    script.waitForFinished(60000);
    QMap<QString, double> connections;
    for (const QString& line :
        QString::fromUtf8(script.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        connections[line.section(QLatin1Char(' '), 0, 0)] = line.section(QLatin1Char(' '), 2, 2).toDouble();
    return connections;
}

// What a server spent: CPU (less its idle rate) and its status counters.
struct Spent
{
    double idleBefore = 0, idleRate = 0, cpuBefore = 0, cpuAfter = 0, rss = 0;
    QMap<QString, double> before, after;

    double delta(const char* name, double own = 0) const
    {
        return after.value(QString::fromLatin1(name)) - before.value(QString::fromLatin1(name)) - own;
    }
    double netCpu(double seconds) const { return std::max(0.0, cpuAfter - cpuBefore - idleRate * seconds); }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const Options o = parse(app.arguments());
    const std::vector<Server> servers = measuredServers();
    const bool replicated = !qEnvironmentVariableIsEmpty("TAVRIX_REPLICAS");
    if (o.logTick && replicated)
        qFatal("--log-tick reads the single server's general log");

    const QString database = createDatabase(QStringLiteral("requests.sql"));
    if (!rootSql(fillSql(o), database))
        qFatal("cannot fill the table");
    if (o.index && !rootSql(readFile(QStringLiteral(SOURCE_DIR "/scripts/dba/static-index.sql")), database))
        qFatal("cannot add the index");
    if (replicated)
        waitForReplicas(servers);
    if (o.logTick)
        return logTick(o, database);

    // Each desk's first tick in the measured span, in ms after its start.
    std::vector<double> offsets(size_t(o.desks), 0.0);
    if (!o.lockstep)
        for (int i = 0; i < o.desks; ++i)
            offsets[size_t(i)] = o.period * 1000.0 * i / o.desks;

    std::vector<std::vector<TickResult>> results(size_t(o.desks));
    std::latch ready(o.desks + 1), measured(o.desks), release(1);
    std::atomic<int> warmFailures = 0;
    Clock::time_point warmStart, start;
    const auto at
        = [](Clock::time_point base, double ms) { return base + std::chrono::microseconds(qint64(ms * 1000)); };

    std::vector<std::thread> threads;
    threads.reserve(size_t(o.desks));
    const RequestDatabase::Settings settings = settingsFor(database);
    for (int i = 0; i < o.desks; ++i) {
        threads.emplace_back([&, i] {
            auto desk = std::make_unique<DeskTick>(settings, o.keywords);
            ready.arrive_and_wait();
            // Desks that have been running hold their connection between ticks:
            // connect them all before measuring, within the first seconds.
            std::this_thread::sleep_until(at(warmStart, o.lockstep ? 0 : 5000.0 * i / o.desks));
            try {
                desk->connect();
            } catch (const Error&) {
                ++warmFailures;
            }
            for (double due = offsets[size_t(i)]; due < o.seconds * 1000; due += o.period * 1000) {
                const Clock::time_point scheduled = at(start, due);
                std::this_thread::sleep_until(scheduled);
                TickResult result;
                const Clock::time_point begun = Clock::now();
                result.lateMs = std::chrono::duration<double, std::milli>(begun - scheduled).count();
                try {
                    desk->run();
                } catch (const Error& error) {
                    result.error = error.message();
                }
                result.ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
                results[size_t(i)].push_back(result);
            }
            measured.count_down();
            release.wait();
            desk.reset();
        });
    }

    // The help desk's writes, from the start (so the idle rates include
    // applying them) to the end of the measured span.
    std::vector<std::unique_ptr<LagProbe>> probes;
    if (replicated && o.writes > 0)
        for (const Server& replica : servers)
            probes.push_back(std::make_unique<LagProbe>(replica, database));
    std::atomic<bool> writing = o.writes > 0;
    std::atomic<int> writeSteps = 0;
    std::thread writer([&] {
        if (!writing)
            return;
        Session primary(primaryRoot(), database);
        const auto step = std::chrono::microseconds(qint64(1e6 / o.writes));
        for (auto due = Clock::now(); writing; due += step) {
            std::this_thread::sleep_until(due);
            const QString gtid = primary.ask(writeStepSql(++writeSteps));
            const Clock::time_point written = Clock::now();
            for (const auto& probe : probes)
                probe->follow(gtid, written);
        }
    });

    const QMap<QString, double> variables = pairs(servers.front().root,
        QStringLiteral("SHOW GLOBAL VARIABLES WHERE Variable_name IN ('max_connections', 'thread_cache_size', "
                       "'back_log', 'thread_handling', 'general_log')"));
    const QString proxyPid
        = replicated ? requireEnv("TAVRIX_REPLICAS_DIR") + QStringLiteral("/haproxy.pid") : QString();
    std::vector<Spent> spent(servers.size());
    Spent proxy;
    warmStart = Clock::now() + std::chrono::milliseconds(200);
    start = warmStart + std::chrono::seconds(11);
    ready.arrive_and_wait();
    // What each server spends with every desk connected and idle (its own
    // background work, the proxy's checks, applying the writes), over the 4 s
    // before the counters are read.
    std::this_thread::sleep_until(start - std::chrono::milliseconds(4500));
    for (size_t i = 0; i < servers.size(); ++i)
        spent[i].idleBefore = cpuSeconds(servers[i].pidFile);
    if (replicated)
        proxy.idleBefore = cpuSeconds(proxyPid);
    std::this_thread::sleep_until(start - std::chrono::milliseconds(500));
    for (size_t i = 0; i < servers.size(); ++i) {
        spent[i].idleRate = (cpuSeconds(servers[i].pidFile) - spent[i].idleBefore) / 4.0;
        rootQuery(servers[i].root, QStringLiteral("FLUSH STATUS")); // Max_used_connections counts from here
        spent[i].before = serverStatus(servers[i]);
        spent[i].cpuBefore = cpuSeconds(servers[i].pidFile);
    }
    QMap<QString, double> handedBefore;
    if (replicated) {
        proxy.idleRate = (cpuSeconds(proxyPid) - proxy.idleBefore) / 4.0;
        proxy.cpuBefore = cpuSeconds(proxyPid);
        handedBefore = proxyConnections();
    }
    const int writesBefore = writeSteps;
    const double clientBefore = clientCpuSeconds();
    QElapsedTimer span;
    span.start();
    measured.wait();
    const double seconds = span.nsecsElapsed() / 1e9;
    const int writesDone = writeSteps - writesBefore;
    const double clientAfter = clientCpuSeconds();
    for (size_t i = 0; i < servers.size(); ++i) {
        spent[i].cpuAfter = cpuSeconds(servers[i].pidFile);
        spent[i].after = serverStatus(servers[i]);
        spent[i].rss = rssMiB(servers[i].pidFile);
    }
    QMap<QString, double> handedAfter;
    if (replicated) {
        proxy.cpuAfter = cpuSeconds(proxyPid);
        handedAfter = proxyConnections();
    }
    writing = false;
    writer.join();
    std::vector<double> lags;
    QStringList lagLines;
    for (size_t i = 0; i < probes.size(); ++i) {
        const std::vector<double> own = probes[i]->finish();
        lags.insert(lags.end(), own.begin(), own.end());
        lagLines << QStringLiteral("%1 p50 %2 ms, p99 %3 ms, max %4 ms")
                        .arg(servers[i].name)
                        .arg(percentile(own, 0.5), 0, 'f', 1)
                        .arg(percentile(own, 0.99), 0, 'f', 1)
                        .arg(own.empty() ? 0 : own.back(), 0, 'f', 1);
    }
    std::sort(lags.begin(), lags.end());
    release.count_down();
    for (std::thread& t : threads)
        t.join();

    // Summed over the measured servers; the administrator's status query adds
    // one connect and one statement on each.
    const auto delta = [&](const char* name, double own = 0) {
        double sum = 0;
        for (const Spent& s : spent)
            sum += s.delta(name, own);
        return sum;
    };
    std::vector<double> times;
    double maxLate = 0, lastEnd = 0; // the latest a tick ended after its time
    QMap<QString, int> errors;
    int failed = 0;
    for (const auto& desk : results)
        for (const TickResult& r : desk) {
            times.push_back(r.ms);
            maxLate = std::max(maxLate, r.lateMs);
            lastEnd = std::max(lastEnd, r.lateMs + r.ms);
            if (!r.error.isEmpty()) {
                ++failed;
                ++errors[r.error.left(120)];
            }
        }
    std::sort(times.begin(), times.end());
    const double ticks = double(times.size());
    const double perTick = 1 / std::max(1.0, ticks);

    std::printf("%d desks, %s, period %.0f s, %.0f s of ticks (%.1f s counted, to the last tick's end); "
                "table: %d waiting, %d accepted, %d other%s%s%s\n",
        o.desks, o.lockstep ? "lock-step" : "spread", o.period, o.seconds, seconds, o.waiting, o.accepted, o.history,
        o.index ? ", index on static" : "", o.keywords.isEmpty() ? "" : ", keywords ", qPrintable(o.keywords));
    std::printf("%s: max_connections %.0f, thread_cache_size %.0f, back_log %.0f\n",
        replicated ? "each replica" : "server", variables.value(QStringLiteral("max_connections")),
        variables.value(QStringLiteral("thread_cache_size")), variables.value(QStringLiteral("back_log")));
    std::printf("desk-ticks: %.0f (%.1f/s), failed %d; warm-up connects failed %d\n", ticks, ticks / seconds, failed,
        warmFailures.load());
    if (o.writes > 0)
        std::printf("help-desk writes on %s: %d steps in the counted span (%.1f/s), each filing, accepting and "
                    "finishing one request\n",
            replicated ? "the primary" : "the server", writesDone, writesDone / seconds);
    // The ticks' own share: less what the servers would have spent idle.
    double tickCpu = 0, grossCpu = 0, idleRate = 0;
    for (const Spent& s : spent) {
        tickCpu += s.netCpu(seconds);
        grossCpu += s.cpuAfter - s.cpuBefore;
        idleRate += s.idleRate;
    }
    std::printf("server CPU%s: %.2f s = %.1f%% of one core; idle with the desks connected %.1f%%; "
                "%.2f ms per desk-tick net of idle (%.2f ms gross)\n",
        replicated ? ", all replicas" : "", grossCpu, 100 * grossCpu / seconds, 100 * idleRate,
        1000 * tickCpu * perTick, 1000 * grossCpu * perTick);
    // Each replica: its share of the desks' connections (the proxy's count:
    // its checks are not in it) and what one desk-tick it served cost it.
    QStringList split;
    const double handedTotal = [&] {
        double sum = 0;
        for (const Server& server : servers)
            sum += handedAfter.value(server.name) - handedBefore.value(server.name);
        return sum;
    }();
    for (size_t i = 0; replicated && i < servers.size(); ++i) {
        const Spent& s = spent[i];
        const double handed = handedAfter.value(servers[i].name) - handedBefore.value(servers[i].name);
        const double share = handedTotal > 0 ? handed / handedTotal : 0;
        std::printf("  %s: %.0f desk connections (%.0f%%); CPU %.2f s = %.1f%% of one core, idle %.1f%%; "
                    "%.2f ms per desk-tick it served, net of idle; Com_select %.1f/s; RSS %.0f MiB\n",
            qPrintable(servers[i].name), handed, 100 * share, s.cpuAfter - s.cpuBefore,
            100 * (s.cpuAfter - s.cpuBefore) / seconds, 100 * s.idleRate,
            1000 * s.netCpu(seconds) / std::max(1.0, share * ticks), s.delta("Com_select") / seconds, s.rss);
        split << QStringLiteral("%1 %2 ms × %3%")
                     .arg(servers[i].name)
                     .arg(1000 * s.netCpu(seconds) / std::max(1.0, share * ticks), 0, 'f', 2)
                     .arg(qRound(100 * share));
    }
    const double proxyCpu = proxy.netCpu(seconds);
    if (replicated)
        std::printf("proxy CPU: %.2f s = %.1f%% of one core; %.3f ms per desk-tick net of idle\n",
            proxy.cpuAfter - proxy.cpuBefore, 100 * (proxy.cpuAfter - proxy.cpuBefore) / seconds,
            1000 * proxyCpu * perTick);
    if (!lagLines.isEmpty())
        std::printf("replication lag (primary's answer to the write applied on the replica): %s\n",
            qPrintable(lagLines.join(QStringLiteral("; "))));
    std::printf("served: connects %.1f/s, Com_select %.1f/s, Questions %.1f/s; per desk-tick %.2f connects, "
                "%.2f selects, %.2f questions, %.0f bytes sent%s\n",
        delta("Connections", 1) / seconds, delta("Com_select") / seconds, delta("Questions", 1) / seconds,
        delta("Connections", 1) * perTick, delta("Com_select") * perTick, delta("Questions", 1) * perTick,
        delta("Bytes_sent") * perTick, replicated ? " (connects include the proxy's checks)" : "");
    std::printf("per desk-tick: Com_stmt_prepare %.2f, Com_stmt_execute %.2f, Com_stmt_close %.2f, Com_set_option "
                "%.2f, rows sent %.0f, rows read %.0f\n",
        delta("Com_stmt_prepare") * perTick, delta("Com_stmt_execute") * perTick, delta("Com_stmt_close") * perTick,
        delta("Com_set_option") * perTick, delta("Rows_sent") * perTick, delta("Rows_read") * perTick);
    double maxUsed = 0, rss = 0;
    for (const Spent& s : spent) {
        maxUsed = std::max(maxUsed, s.after.value(QStringLiteral("Max_used_connections")));
        rss += s.rss;
    }
    std::printf("server threads: created %.0f, max used connections %.0f%s, aborted connects %.0f, "
                "refused for max_connections %.0f; server RSS %.0f MiB%s\n",
        delta("Threads_created"), maxUsed, replicated ? " (on the busiest replica)" : "", delta("Aborted_connects"),
        delta("Connection_errors_max_connections"), rss, replicated ? " (all replicas)" : "");
    std::printf("tick time: p50 %.1f ms, p99 %.1f ms, max %.1f ms; latest start %.0f ms after its time\n",
        percentile(times, 0.5), percentile(times, 0.99), times.empty() ? 0 : times.back(), maxLate);
    if (o.lockstep)
        std::printf("burst: the last desk was through %.0f ms after the burst began\n", lastEnd);
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("client CPU: %.0f%% of one core; peak RSS %.0f MiB\n", 100 * (clientAfter - clientBefore) / seconds,
        usage.ru_maxrss / 1024.0);
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        std::printf("  %5d x %s\n", it.value(), qPrintable(it.key()));
    // One line for the summary table.
    const QString where = replicated
        ? QStringLiteral("proxy, %1 replica%2").arg(servers.size()).arg(servers.size() > 1 ? "s" : "")
        : QStringLiteral("one server");
    const QString lag = lags.empty() ? QStringLiteral("—")
                                     : QStringLiteral("%1 / %2 / %3")
                                           .arg(percentile(lags, 0.5), 0, 'f', 1)
                                           .arg(percentile(lags, 0.99), 0, 'f', 1)
                                           .arg(lags.back(), 0, 'f', 1);
    std::printf("ROW|%s|%d|%s|%d+%d+%d%s|%.0f|%.1f|%.1f|%.2f|%s|%s|%.1f|%.1f|%.1f|%.1f|%.1f|%d|%s|%.0f\n",
        qPrintable(where), o.desks, o.lockstep ? "lock-step" : "spread", o.waiting, o.accepted, o.history,
        o.index ? " idx" : "", o.period, writesDone / seconds, ticks / seconds, 1000 * tickCpu * perTick,
        split.isEmpty() ? "—" : qPrintable(split.join(QStringLiteral("; "))),
        replicated ? qPrintable(QString::number(1000 * proxyCpu * perTick, 'f', 3)) : "—",
        delta("Connections", 1) / seconds, delta("Com_select") / seconds, percentile(times, 0.5),
        percentile(times, 0.99), times.empty() ? 0 : times.back(), failed, qPrintable(lag),
        100 * (clientAfter - clientBefore) / seconds);
    return 0;
}
