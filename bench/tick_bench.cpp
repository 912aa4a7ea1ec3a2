// One online poll tick (init + jiance) on a table of 10 000 waiting and 200
// accepted requests, against the MariaDB command-line client running the same
// three statements. Prints both times, their ratio and the peak RSS.
// Needs the services of scripts/run-tests.sh; run it with bench/tick.sh.

#include "monitor/Unit2.h"
#include "monitor/requestdatabase.h"
#include "platform/credentialstore.h"
#include "platform/intervaltimer.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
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
    client.waitForFinished(120000);
    client.readAllStandardOutput();
    if (client.exitCode() != 0)
        qFatal("mariadb client failed: %s", client.readAllStandardError().constData());
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString database = createDatabase(QStringLiteral("requests.sql"));
    const QString fill = QStringLiteral(
        "SET SESSION max_recursive_iterations = 100000;\nDELETE FROM tavrix;\n"
        "INSERT INTO tavrix (danwei, name, tel, static, addtime, jiedantime, fuwuren, conten)\n"
        "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 10200)\n"
        "SELECT CONCAT('单位', n), CONCAT('客户', n), LPAD(n, 11, '1'), IF(n <= 10000, '报修中', '已接单'),\n"
        "       NOW() - INTERVAL n MINUTE, IF(n <= 10000, NULL, NOW()), IF(n <= 10000, NULL, '小刘'),\n"
        "       CONCAT('故障描述：打印机无法连接网络，编号 ', n) FROM seq;\n");
    if (!rootSql(fill, database))
        qFatal("cannot fill the table");
    CredentialStore::writePassword(readerPassword);
    QTemporaryDir dir;
    writeConfig(dir.path(), QStringLiteral("3600"), dbHost(), database);
    copySound(dir.path());

    TMAIN window(dir.path()); // the first pass, as at start-up
    QList<double> tickMs, cliMs;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        window.init();
        window.jiance();
        tickMs << clock.nsecsElapsed() / 1e6;
        if (dengdai != 10000 || fuwuzhong != 200)
            qFatal("wrong counts: %d waiting, %d served", dengdai, fuwuzhong);
        cliMs << clientMs(database);
    }
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    const double tick = median(tickMs), cli = median(cliMs);
    std::printf("rows: 10000 waiting, 200 accepted; median of %d rounds\n", rounds);
    std::printf("online tick (init + jiance): %8.1f ms\n", tick);
    std::printf("mariadb client, same SELECTs: %8.1f ms\n", cli);
    std::printf("ratio tick / client: %.2fx (target <= 1.0x)\n", tick / cli);
    std::printf("peak RSS: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
