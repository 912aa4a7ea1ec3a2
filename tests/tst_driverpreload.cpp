// The database driver loaded ahead of the first connect, in a process of its
// own so nothing else has loaded it before: the driver registered under the
// program's driver name is in the process afterwards, a connect through it
// works, and it stays loaded once that connection is gone, so the next poll's
// connect does not load it again.

#include "monitor/connection.h"
#include "monitor/query.h"
#include "monitor/requestdatabase.h"
#include "platform/driverpreload.h"
#include "testsupport.h"

#include <QFile>
#include <QtTest>

using namespace TestSupport;

namespace {

bool mapped(const char* library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

class TestDriverPreload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requireTestBed(); }

    void loadsTheRegisteredDriverAndKeepsIt()
    {
        QVERIFY(!mapped("libmaodbc.so"));
        DriverPreload::load("No Such ODBC Driver");
        QVERIFY(!mapped("libmaodbc.so"));

        DriverPreload::load(RequestDatabase::driverName.toUtf8().constData());
        QVERIFY(mapped("libmaodbc.so"));
        QVERIFY(mapped("libmariadb.so"));

        const QString database = createDatabase(QStringLiteral("requests.sql"));
        {
            Connection connection;
            connection.setConnectionString(
                RequestDatabase::connectionString({ dbHost(), database, readerUser, readerPassword }));
            Query query;
            query.setConnection(&connection);
            query.setSql(RequestDatabase::waitingCountSql());
            query.open();
            QVERIFY(query.recordCount() > 0);
        }
        QVERIFY(mapped("libmaodbc.so"));
    }
};

QTEST_MAIN(TestDriverPreload)
#include "tst_driverpreload.moc"
