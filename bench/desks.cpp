// Many desks polling one MariaDB server: N desks, each on its own thread with
// its own connection, run the monitor's online tick (DeskTick) every period
// seconds, their ticks spread evenly over the period or all at the same second.
// Prints what the server spent (CPU from /proc, counters from SHOW GLOBAL
// STATUS) and what the desks saw (tick times, failures).
// Needs the MariaDB service of scripts/services/mariadb.sh; run it with bench/desks.sh.
//
// Desks are threads of one process: each makes, uses and destroys its DeskTick
// (and so its Qt SQL connection) on its own thread. The ODBC driver manager
// takes no process-wide lock for a driver entry without a Threading level, so
// the desks' calls, network waits included, run side by side; a thread mostly
// sleeps, so 1 000 of them cost the client side a few per cent of a core.
//
// desks N [--seconds S] [--period P] [--lockstep] [--waiting W] [--accepted A]
//       [--history H] [--index] [--keywords "K=V;..."] [--log-tick]

#include "desktick.h"
#include "generallog.h"
#include "platform/error.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
        else if (!a.startsWith(QLatin1String("--")))
            o.desks = a.toInt();
        else
            qFatal("unknown option %s", qPrintable(a));
    }
    if (o.desks < 1 || o.period <= 0 || o.seconds <= 0)
        qFatal("usage: desks N [--seconds S] [--period P] [--lockstep] ...");
    return o;
}

// Runs SQL as the administrator and returns the output, tab-separated, no headings.
QString rootQuery(const QString& sql)
{
    QStringList args = requireEnv("TAVRIX_DB_ROOT").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    args << QStringLiteral("--batch") << QStringLiteral("--skip-column-names") << QStringLiteral("-e") << sql;
    QProcess client;
    client.start(QStringLiteral("mariadb"), args);
    client.waitForFinished(60000);
    if (client.exitCode() != 0)
        qFatal("mariadb: %s", client.readAllStandardError().constData());
    return QString::fromUtf8(client.readAllStandardOutput());
}

QMap<QString, double> pairs(const QString& sql)
{
    QMap<QString, double> values;
    for (const QString& line : rootQuery(sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (cells.size() == 2)
            values[cells[0]] = cells[1].toDouble();
    }
    return values;
}

QMap<QString, double> serverStatus()
{
    return pairs(QStringLiteral("SHOW GLOBAL STATUS"));
}

QString serverProc(const QString& entry)
{
    const QString pid = readFile(requireEnv("TAVRIX_RUN") + QStringLiteral("/mariadb/mysqld.pid")).trimmed();
    return QStringLiteral("/proc/%1/%2").arg(pid, entry);
}

// The server's resident memory, in MiB.
double serverRssMiB()
{
    for (const QString& line : readFile(serverProc(QStringLiteral("status"))).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("VmRSS:")))
            return line.section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char(' '), 0, 0).toDouble() / 1024;
    return 0;
}

// CPU seconds the server process has used, user and system.
double serverCpuSeconds()
{
    QFile stat(serverProc(QStringLiteral("stat")));
    if (!stat.open(QIODevice::ReadOnly))
        qFatal("cannot read the server's /proc entry");
    const QString line = QString::fromLatin1(stat.readAll());
    // Fields after the command name, which is in parentheses: state is field 3, utime 14, stime 15.
    const QStringList fields = line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const Options o = parse(app.arguments());

    const QString database = createDatabase(QStringLiteral("requests.sql"));
    if (!rootSql(fillSql(o), database))
        qFatal("cannot fill the table");
    if (o.index && !rootSql(readFile(QStringLiteral(SOURCE_DIR "/scripts/dba/static-index.sql")), database))
        qFatal("cannot add the index");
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

    const QMap<QString, double> variables = pairs(QStringLiteral(
        "SHOW GLOBAL VARIABLES WHERE Variable_name IN ('max_connections', 'thread_cache_size', 'back_log', "
        "'thread_handling', 'general_log')"));
    warmStart = Clock::now() + std::chrono::milliseconds(200);
    start = warmStart + std::chrono::seconds(11);
    ready.arrive_and_wait();
    // What the server spends with every desk connected and idle (its own
    // background work), over the 4 s before the counters are read.
    std::this_thread::sleep_until(start - std::chrono::milliseconds(4500));
    const double idleBefore = serverCpuSeconds();
    std::this_thread::sleep_until(start - std::chrono::milliseconds(500));
    const double idleRate = (serverCpuSeconds() - idleBefore) / 4.0;
    rootQuery(QStringLiteral("FLUSH STATUS")); // Max_used_connections counts from here
    const QMap<QString, double> before = serverStatus();
    const double cpuBefore = serverCpuSeconds(), clientBefore = clientCpuSeconds();
    QElapsedTimer span;
    span.start();
    measured.wait();
    const double seconds = span.nsecsElapsed() / 1e9;
    const double cpuAfter = serverCpuSeconds(), clientAfter = clientCpuSeconds();
    const QMap<QString, double> after = serverStatus();
    const double serverRss = serverRssMiB();
    release.count_down();
    for (std::thread& t : threads)
        t.join();

    // The administrator's status query adds one connect and one statement.
    const auto delta = [&](const char* name, double own = 0) {
        return after.value(QString::fromLatin1(name)) - before.value(QString::fromLatin1(name)) - own;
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

    std::printf("%d desks, %s, period %.0f s, %.0f s of ticks (%.1f s counted, to the last tick's end); "
                "table: %d waiting, %d accepted, %d other%s%s%s\n",
        o.desks, o.lockstep ? "lock-step" : "spread", o.period, o.seconds, seconds, o.waiting, o.accepted, o.history,
        o.index ? ", index on static" : "", o.keywords.isEmpty() ? "" : ", keywords ", qPrintable(o.keywords));
    std::printf("server: max_connections %.0f, thread_cache_size %.0f, back_log %.0f\n",
        variables.value(QStringLiteral("max_connections")), variables.value(QStringLiteral("thread_cache_size")),
        variables.value(QStringLiteral("back_log")));
    std::printf("desk-ticks: %.0f (%.1f/s), failed %d; warm-up connects failed %d\n", ticks, ticks / seconds, failed,
        warmFailures.load());
    // The ticks' own share: less what the server would have spent idle.
    const double tickCpu = std::max(0.0, cpuAfter - cpuBefore - idleRate * seconds);
    std::printf("server CPU: %.2f s = %.1f%% of one core; idle with the desks connected %.1f%%; "
                "%.2f ms per desk-tick net of idle (%.2f ms gross)\n",
        cpuAfter - cpuBefore, 100 * (cpuAfter - cpuBefore) / seconds, 100 * idleRate,
        1000 * tickCpu / std::max(1.0, ticks), 1000 * (cpuAfter - cpuBefore) / std::max(1.0, ticks));
    std::printf("served: connects %.1f/s, Com_select %.1f/s, Questions %.1f/s; per desk-tick %.2f connects, "
                "%.2f selects, %.2f questions, %.0f bytes sent\n",
        delta("Connections", 1) / seconds, delta("Com_select") / seconds, delta("Questions", 1) / seconds,
        delta("Connections", 1) / std::max(1.0, ticks), delta("Com_select") / std::max(1.0, ticks),
        delta("Questions", 1) / std::max(1.0, ticks), delta("Bytes_sent") / std::max(1.0, ticks));
    const double perTick = 1 / std::max(1.0, ticks);
    std::printf("per desk-tick: Com_stmt_prepare %.2f, Com_stmt_execute %.2f, Com_stmt_close %.2f, Com_set_option "
                "%.2f, rows sent %.0f, rows read %.0f\n",
        delta("Com_stmt_prepare") * perTick, delta("Com_stmt_execute") * perTick, delta("Com_stmt_close") * perTick,
        delta("Com_set_option") * perTick, delta("Rows_sent") * perTick, delta("Rows_read") * perTick);
    std::printf("server threads: created %.0f, max used connections %.0f, aborted connects %.0f, "
                "refused for max_connections %.0f; server RSS %.0f MiB\n",
        delta("Threads_created"), after.value(QStringLiteral("Max_used_connections")), delta("Aborted_connects"),
        delta("Connection_errors_max_connections"), serverRss);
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
    std::printf("ROW|%d|%s|%d+%d+%d%s|%.0f|%.1f|%.2f|%.1f|%.1f|%.1f|%.1f|%.1f|%.1f|%d|%.0f\n", o.desks,
        o.lockstep ? "lock-step" : "spread", o.waiting, o.accepted, o.history, o.index ? " idx" : "", o.period,
        ticks / seconds, 1000 * tickCpu / std::max(1.0, ticks), delta("Connections", 1) / seconds,
        delta("Com_select") / seconds, delta("Questions", 1) / seconds, percentile(times, 0.5), percentile(times, 0.99),
        times.empty() ? 0 : times.back(), failed, 100 * (clientAfter - clientBefore) / seconds);
    return 0;
}
