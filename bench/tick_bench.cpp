// One online poll tick (init + jiance) on a table of waiting requests (10 000 by
// default) and 200 accepted ones, against the MariaDB command-line client
// running the same three statements. Prints both times, their ratio, a
// breakdown of the tick, and the memory the held rows take.
// Needs the services of scripts/run-tests.sh; run it with bench/tick.sh.
//
//   tick_bench [waiting-rows]

#include "components/alertplayer.h"
#include "components/integertext.h"
#include "monitor/Unit2.h"
#include "monitor/configfile.h"
#include "monitor/connection.h"
#include "monitor/datasource.h"
#include "monitor/programfiles.h"
#include "monitor/query.h"
#include "monitor/requestdatabase.h"
#include "monitor/requestgrids.h"
#include "platform/credentialstore.h"
#include "processstatus.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>

using namespace TestSupport;

namespace {

constexpr int rounds = 7;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double clientMs(const QString& database)
{
    const QString sql = RequestDatabase::waitingCountSql() + ";\n" + RequestDatabase::acceptedListSql() + ";\n"
        + RequestDatabase::waitingListSql() + ";\n";
    QElapsedTimer clock;
    clock.start();
    QProcess client;
    client.start(QStringLiteral("mariadb"),
        { QStringLiteral("--no-defaults"), QStringLiteral("--protocol=TCP"), QStringLiteral("--host=") + dbHost(),
            QStringLiteral("--port=3306"), QStringLiteral("--user=") + readerUser,
            QStringLiteral("--password=") + readerPassword, QStringLiteral("--default-character-set=gbk"),
            QStringLiteral("--batch"), database });
    QStringEncoder gbk("GB18030"); // the client speaks GBK, as the monitor does
    client.write(QByteArray(gbk.encode(sql)));
    client.closeWriteChannel();
    client.waitForFinished(600000);
    client.readAllStandardOutput();
    if (client.exitCode() != 0)
        qFatal("mariadb client failed: %s", client.readAllStandardError().constData());
    return clock.nsecsElapsed() / 1e6;
}

// Heap bytes in use, as malloc counts them.
qint64 heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// The bytes of text a model holds, as the server sends it (GBK).
qint64 textBytes(const QAbstractItemModel& model)
{
    QStringEncoder gbk("GB18030");
    qint64 bytes = 0;
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            bytes += QByteArray(gbk.encode(model.data(model.index(r, c)).toString())).size();
    return bytes;
}

// The steps of one tick, driven one by one with the library's own parts and
// wired as the main window wires them, each timed.
class SteppedTick
{
public:
    static inline const QStringList steps = { "config read", "sound open", "keyring", "connect", "waiting count",
        "accepted list", "waiting list", "model/grid update" };

    explicit SteppedTick(const QString& directory)
        : m_directory(directory)
    {
        qry1.setConnection(&con1);
        qery2.setConnection(&con1);
        RequestGrids::setUp(&dbgrd1);
        RequestGrids::setUp(&dbgrd2);
        // The grids' share of a query's open: from the model's reset signal to
        // the views having taken it in (connected before and after the views).
        for (Query* query : { &qry1, &qery2 })
            QObject::connect(query, &QAbstractItemModel::modelReset, [this] { m_resetStart.start(); });
        ds1.setDataSet(&qry1);
        ds2.setDataSet(&qery2);
        dbgrd1.setModel(&ds1);
        dbgrd2.setModel(&ds2);
        for (Query* query : { &qry1, &qery2 })
            QObject::connect(
                query, &QAbstractItemModel::modelReset, [this] { m_gridNs += m_resetStart.nsecsElapsed(); });
        for (QTableView* grid : { &dbgrd1, &dbgrd2 }) {
            grid->resize(900, 300);
            grid->show();
        }
    }

    // Milliseconds per step.
    QList<double> run()
    {
        QList<double> ms;
        m_gridNs = 0;
        QElapsedTimer clock;
        // The grids' share of a step is taken out of it and shown on its own.
        const auto step = [&](const std::function<void()>& work) {
            const qint64 grid = m_gridNs;
            clock.start();
            work();
            ms << (clock.nsecsElapsed() - (m_gridNs - grid)) / 1e6;
        };
        RequestDatabase::Settings settings;
        step([&] {
            IntegerText::toInt(ConfigFile::intervalText(ConfigFile::open(m_directory)));
            settings = ConfigFile::databaseSettings(ConfigFile::open(m_directory));
        });
        step([&] {
            mp1.setFileName(ProgramFiles::soundPath(m_directory));
            mp1.open();
        });
        step([&] { settings.password = CredentialStore::readPassword(); });
        step([&] {
            con1.close();
            con1.setConnectionString(RequestDatabase::connectionString(settings));
            con1.open();
        });
        step([&] {
            qry1.reopen(RequestDatabase::waitingCountSql());
            if (qry1.recordCount() > 0)
                mp1.play();
        });
        step([&] { qry1.reopen(RequestDatabase::acceptedListSql()); });
        step([&] { qery2.reopen(RequestDatabase::waitingListSql()); });
        clock.start();
        RequestGrids::setColumnWidths(&dbgrd1, &qry1, RequestGrids::List::Accepted);
        RequestGrids::setColumnWidths(&dbgrd2, &qery2, RequestGrids::List::Waiting);
        ms << (clock.nsecsElapsed() + m_gridNs) / 1e6;
        return ms;
    }

    const QAbstractItemModel& waitingModel() const { return qery2; }
    const QAbstractItemModel& acceptedModel() const { return qry1; }

private:
    QString m_directory;
    Connection con1;
    Query qry1;
    Query qery2;
    DataSource ds1;
    DataSource ds2;
    QTableView dbgrd1;
    QTableView dbgrd2;
    AlertPlayer mp1;
    QElapsedTimer m_resetStart;
    qint64 m_gridNs = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int waiting = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    if (waiting < 1)
        qFatal("usage: tick_bench [waiting-rows]");
    const QString database = createDatabase(QStringLiteral("requests.sql"));
    const QString fill = QStringLiteral(
        "SET SESSION max_recursive_iterations = 1000000;\nDELETE FROM tavrix;\n"
        "INSERT INTO tavrix (danwei, name, tel, static, addtime, jiedantime, fuwuren, conten)\n"
        "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < %1)\n"
        "SELECT CONCAT('单位', n), CONCAT('客户', n), LPAD(n, 11, '1'), IF(n <= %2, '报修中', '已接单'),\n"
        "       NOW() - INTERVAL n MINUTE, IF(n <= %2, NULL, NOW()), IF(n <= %2, NULL, '小刘'),\n"
        "       CONCAT('故障描述：打印机无法连接网络，编号 ', n) FROM seq;\n")
                             .arg(waiting + 200)
                             .arg(waiting);
    if (!rootSql(fill, database))
        qFatal("cannot fill the table");
    QTemporaryDir dir;
    deployProgram(dir.path(), database, QStringLiteral("3600"));

    const long rssBefore = ProcessStatus::statusKiB("VmRSS");
    QList<double> tickMs, cliMs;
    qint64 heldText = 0, heldHeap = 0;
    long rssHeld = 0;
    {
        TMAIN window(dir.path()); // the first pass, as at start-up
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer clock;
            clock.start();
            window.init();
            window.jiance();
            tickMs << clock.nsecsElapsed() / 1e6;
            if (dengdai != waiting || fuwuzhong != 200)
                qFatal("wrong counts: %d waiting, %d served", dengdai, fuwuzhong);
            cliMs << clientMs(database);
        }
        rssHeld = ProcessStatus::statusKiB("VmRSS");
        heldText = textBytes(*window.ds1) + textBytes(*window.ds2);
        // What the two lists cost: the heap they give back when closed.
        heldHeap = heapBytes();
        window.qry1->close();
        qery2->close();
        heldHeap -= heapBytes();
    }

    SteppedTick stepped(dir.path());
    QList<QList<double>> stepMs(SteppedTick::steps.size());
    for (int i = 0; i < rounds; ++i) {
        const QList<double> ms = stepped.run();
        for (int s = 0; s < ms.size(); ++s)
            stepMs[s] << ms.at(s);
    }

    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    const double tick = median(tickMs), cli = median(cliMs);
    std::printf("rows: %d waiting, 200 accepted; median of %d rounds; load %s\n", waiting, rounds,
        readFile(QStringLiteral("/proc/loadavg")).section(' ', 0, 2).toUtf8().constData());
    std::printf("online tick (init + jiance): %8.1f ms\n", tick);
    std::printf("mariadb client, same SELECTs: %8.1f ms\n", cli);
    std::printf("ratio tick / client: %.2fx (target <= 1.0x)\n", tick / cli);
    std::printf("breakdown, the same steps driven one by one (medians):\n");
    double sum = 0;
    for (int s = 0; s < stepMs.size(); ++s) {
        const double ms = median(stepMs.at(s));
        sum += ms;
        std::printf("  %-18s %8.2f ms\n", SteppedTick::steps.at(s).toUtf8().constData(), ms);
    }
    std::printf("  %-18s %8.2f ms\n", "sum", sum);
    std::printf("rows held after a tick: %lld bytes of text (GBK) in the two lists\n", heldText);
    std::printf("heap they take (given back when closed): %lld bytes = %.2fx the text (target <= 3x)\n", heldHeap,
        heldHeap / double(heldText));
    std::printf("RSS: %.1f MiB before the window, %.1f MiB with the window holding them; peak %.1f MiB\n",
        rssBefore / 1024.0, rssHeld / 1024.0, usage.ru_maxrss / 1024.0);
    return 0;
}
