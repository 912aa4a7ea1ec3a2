// Which part of a poll tick makes the program grow: each part of the tick run
// on its own many times, with the resident memory measured after a warm-up.
// Prints KiB of growth per 1 000 runs of each part. Needs the services of
// scripts/run-tests.sh; run it with bench/growth.sh.
//
//   growth_bench [runs [part]]   (default 1000 runs after 100 warm-up; only the
//                                 parts whose name contains `part`, e.g. under heaptrack)

#include "components/alertplayer.h"
#include "components/integertext.h"
#include "monitor/Unit2.h"
#include "monitor/configfile.h"
#include "monitor/connection.h"
#include "monitor/query.h"
#include "monitor/requestdatabase.h"
#include "platform/connectivity.h"
#include "platform/credentialstore.h"
#include "testsupport.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <malloc.h>

using namespace TestSupport;

namespace {

long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Heap bytes in use, as malloc counts them: growth here is memory never freed
// (or held in a cache), not pages the allocator keeps.
long heapKiB()
{
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
}

QString only; // run only the parts whose name contains this

void measure(const char* part, int runs, const std::function<void()>& work)
{
    if (!QString::fromUtf8(part).contains(only))
        return;
    for (int i = 0; i < 100; ++i)
        work();
    QCoreApplication::processEvents();
    const long rss = rssKiB(), heap = heapKiB();
    for (int i = 0; i < runs; ++i) {
        work();
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    std::printf("  %-34s RSS %+8.1f KiB, heap in use %+8.1f KiB per 1000\n", part, (rssKiB() - rss) * 1000.0 / runs,
        (heapKiB() - heap) * 1000.0 / runs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString database = createDatabase(QStringLiteral("requests.sql"));
    const QString fill = QStringLiteral(
        "SET SESSION max_recursive_iterations = 100000;\n"
        "INSERT INTO tavrix (danwei, name, tel, static, addtime, conten)\n"
        "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 1000)\n"
        "SELECT CONCAT('单位', n), CONCAT('客户', n), LPAD(n, 11, '1'), '报修中', NOW() - INTERVAL n MINUTE,\n"
        "       CONCAT('故障描述：打印机无法连接网络，编号 ', n) FROM seq;\n");
    if (!rootSql(fill, database))
        qFatal("cannot fill the table");
    QTemporaryDir dir;
    deployProgram(dir.path(), database, QStringLiteral("3600"));
    const QString connectionString
        = RequestDatabase::connectionString({ dbHost(), database, readerUser, readerPassword });

    std::printf("growth per 1000 runs of each part of a tick (1000 waiting rows), after 100 warm-up runs:\n");
    measure("config read", runs, [&] {
        const IniFile config = ConfigFile::open(dir.path());
        IntegerText::toInt(config.readString(ConfigFile::section, ConfigFile::intervalKey, QString()));
        config.readString(ConfigFile::section, ConfigFile::serverKey, QString());
        config.readString(ConfigFile::section, ConfigFile::databaseKey, QString());
        config.readString(ConfigFile::section, ConfigFile::userKey, QString());
    });
    measure("network check (cewang)", runs, [] { Connectivity::isConnected(); });
    measure("keyring read", runs, [] { CredentialStore::readPassword(); });
    Connection connection;
    connection.setConnectionString(connectionString);
    measure("connect + disconnect", runs, [&] {
        connection.open();
        connection.close();
    });
    measure("QSqlDatabase add + remove", runs, [] {
        QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("growth"));
        QSqlDatabase::removeDatabase(QStringLiteral("growth"));
    });
    Query qry1, qery2;
    qry1.setConnection(&connection);
    qery2.setConnection(&connection);
    measure("the three queries", runs, [&] {
        qry1.setSql(RequestDatabase::waitingCountSql());
        qry1.open();
        qry1.setSql(RequestDatabase::acceptedListSql());
        qry1.open();
        qery2.setSql(RequestDatabase::waitingListSql());
        qery2.open();
    });
    AlertPlayer player;
    player.setFileName(QDir(dir.path()).filePath(QStringLiteral("tishi.mp3")));
    measure("sound open + play", runs, [&] {
        player.open();
        player.play();
    });
    if (!only.isEmpty() && !QStringLiteral("whole tick, painted (tmr1Timer)").contains(only))
        return 0;
    TMAIN window(dir.path());
    window.show();
    measure("whole tick, painted (tmr1Timer)", runs, [&] {
        window.tmr1Timer();
        window.repaint();
    });
    return 0;
}
