// The connection string, the statements and the read-only queries, against the
// real MariaDB server through unixODBC and MariaDB's Connector/ODBC.

#include "monitor/connection.h"
#include "monitor/query.h"
#include "monitor/requestdatabase.h"
#include "platform/error.h"
#include "testsupport.h"

#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>
#include <memory>

using namespace TestSupport;

class TestRequestDatabase : public QObject
{
    Q_OBJECT

private:
    QString m_database;

    QString readerConnectionString(const QString& password = readerPassword) const
    {
        return RequestDatabase::connectionString({ dbHost(), m_database, readerUser, password });
    }

    // A query opened on a fresh connection as the read-only user.
    struct Reader
    {
        Connection connection;
        Query query;
    };
    std::unique_ptr<Reader> openReader(const QString& sql) const
    {
        auto reader = std::make_unique<Reader>();
        reader->connection.setConnectionString(readerConnectionString());
        reader->query.setConnection(&reader->connection);
        reader->query.setSql(sql);
        reader->query.open();
        return reader;
    }

private slots:
    void initTestCase() { m_database = createDatabase(QStringLiteral("requests.sql")); }

    void connectionString_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain values stay as they are")
            << "db.example"
            << "repairs"
            << "staff"
            << "secret"
            << "Driver={MySQL ODBC 5.3 UNICODE Driver};Server=db.example;Port=3306;Database=repairs;"
               "User=staff;Password=secret;Option=3;CHARSET=GBK;";
        QTest::newRow("Chinese and inner blanks stay")
            << "10.0.0.5"
            << "报修 库"
            << "张三"
            << "a b"
            << "Driver={MySQL ODBC 5.3 UNICODE Driver};Server=10.0.0.5;Port=3306;Database=报修 库;"
               "User=张三;Password=a b;Option=3;CHARSET=GBK;";
        QTest::newRow("a value cannot add attributes")
            << "h"
            << "d;Option=0"
            << "u"
            << "p;w=1}{x"
            << "Driver={MySQL ODBC 5.3 UNICODE Driver};Server=h;Port=3306;Database={d;Option=0};"
               "User=u;Password={p;w=1}}{x};Option=3;CHARSET=GBK;";
        QTest::newRow("blanks at the ends are kept by braces")
            << " h"
            << "d"
            << "u "
            << ""
            << "Driver={MySQL ODBC 5.3 UNICODE Driver};Server={ h};Port=3306;Database=d;"
               "User={u };Password=;Option=3;CHARSET=GBK;";
    }
    void connectionString()
    {
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        QCOMPARE(RequestDatabase::connectionString({ server, database, user, password }), expected);
    }

    void statements()
    {
        QCOMPARE(RequestDatabase::waitingCountSql(), QStringLiteral("select * from tavrix where static ='报修中'"));
        QCOMPARE(RequestDatabase::acceptedListSql(),
            QStringLiteral("select danwei as 单位,name as 姓名,tel as 电话,static as 状态,addtime as 报修时间,"
                           "jiedantime as 接单时间,fuwuren as 服务人,conten as 内容 from tavrix where static "
                           "='已接单'"));
        QCOMPARE(RequestDatabase::waitingListSql(),
            QStringLiteral("select danwei as 单位,name as 姓名,tel as 电话,static as 状态,addtime as 报修时间, "
                           "conten as 内容 from tavrix where static ='报修中'"));
        QCOMPARE(RequestDatabase::statusLiteral(QStringLiteral("O'K''")), QStringLiteral("'O''K'''''"));
    }

    // The password has ; = { } and a blank: it only logs in if the string quotes it.
    void logsInWithAQuotedPassword()
    {
        Connection connection;
        connection.setConnectionString(readerConnectionString());
        connection.open();
        QVERIFY(connection.isConnected());
    }

    // MariaDB's driver strips blanks from both ends of every value, braces or
    // not: such a password arrives without them and cannot log in.
    void blanksAtThePasswordEndsAreLost()
    {
        const QString user = QStringLiteral("tavrix_blanks");
        const QString password = QStringLiteral("  pa ss  ");
        const auto createUser = [&](const QString& serverPassword) {
            return rootSql(QStringLiteral("CREATE OR REPLACE USER '%1'@'%' IDENTIFIED BY '%2';\n"
                                          "GRANT SELECT ON %3.* TO '%1'@'%';")
                               .arg(user, serverPassword, m_database));
        };
        const auto login = [&] {
            Connection connection;
            connection.setConnectionString(RequestDatabase::connectionString({ dbHost(), m_database, user, password }));
            try {
                connection.open();
                return QStringLiteral("logged in");
            } catch (const Error& error) {
                return error.message();
            }
        };
        QVERIFY(RequestDatabase::connectionString({ dbHost(), m_database, user, password })
                    .contains(QStringLiteral(";Password={  pa ss  };")));
        QVERIFY(createUser(password));
        const QString refused = login();
        QVERIFY2(refused.contains(QStringLiteral("Access denied")), qPrintable(refused));
        QVERIFY(createUser(password.trimmed()));
        QCOMPARE(login(), QStringLiteral("logged in"));
    }

    void passwordsThatSurviveTheConnectionString_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("survives");
        QTest::newRow("blanks at both ends") << "  pa ss  " << false;
        QTest::newRow("leading blank") << " pass" << false;
        QTest::newRow("trailing tab") << "pass\t" << false;
        QTest::newRow("inner blank") << "pa ss" << true;
        QTest::newRow("quoted characters") << QString(readerPassword) << true;
        QTest::newRow("empty") << "" << true;
    }
    void passwordsThatSurviveTheConnectionString()
    {
        QFETCH(QString, password);
        QFETCH(bool, survives);
        QCOMPARE(RequestDatabase::passwordSurvivesConnectionString(password), survives);
    }

    void wrongPasswordRaisesTheDriversMessage()
    {
        Connection connection;
        connection.setConnectionString(readerConnectionString(QStringLiteral("wrong")));
        try {
            connection.open();
            QFAIL("connected with a wrong password");
        } catch (const Error& error) {
            QVERIFY2(error.message().contains(QStringLiteral("Access denied")), qPrintable(error.message()));
            QVERIFY(!error.message().contains(QStringLiteral("wrong")));
        }
        QVERIFY(!connection.isConnected());
    }

    void queriesFetchWholeResultsWithAliases_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("waiting count") << RequestDatabase::waitingCountSql() << 3
                                       << QStringList { "id", "danwei", "name", "tel", "static", "addtime",
                                              "jiedantime", "fuwuren", "conten" };
        QTest::newRow("accepted list") << RequestDatabase::acceptedListSql() << 2
                                       << QStringList { "单位", "姓名", "电话", "状态", "报修时间", "接单时间",
                                              "服务人", "内容" };
        QTest::newRow("waiting list") << RequestDatabase::waitingListSql() << 3
                                      << QStringList { "单位", "姓名", "电话", "状态", "报修时间", "内容" };
    }
    void queriesFetchWholeResultsWithAliases()
    {
        QFETCH(QString, sql);
        QFETCH(int, rows);
        QFETCH(QStringList, columns);
        Connection connection;
        connection.setConnectionString(readerConnectionString());
        Query query;
        query.setConnection(&connection);
        query.setSql(sql);
        query.open(); // connects on demand
        QVERIFY(connection.isConnected());
        QCOMPARE(query.rowCount(), rows);
        QCOMPARE(query.fieldNames(), columns);
        for (int i = 0; i < columns.size(); ++i)
            QCOMPARE(query.headerData(i, Qt::Horizontal).toString(), columns.at(i));
    }

    void gbkTextArrivesIntact()
    {
        const auto reader = openReader(RequestDatabase::waitingListSql());
        Query& query = reader->query;
        QStringList contents;
        for (int row = 0; row < query.rowCount(); ++row)
            contents << query.data(query.index(row, 5)).toString();
        QVERIFY2(contents.contains(QStringLiteral("O'Brien 的电脑无法开机")), qPrintable(contents.join(" | ")));
        QCOMPARE(query.data(query.index(0, 0)).toString(), QStringLiteral("财务处"));
        QCOMPARE(query.data(query.index(0, 3)).toString(), QStringLiteral("报修中"));
    }

    // Rows are read in blocks and decoded here; they must match what the driver
    // gives cell by cell, NULLs included.
    void blockReadingMatchesCellByCell()
    {
        const auto reader = openReader(RequestDatabase::waitingCountSql());
        Query& query = reader->query;

        QSqlQuery direct(reader->connection.database());
        QVERIFY(direct.exec(RequestDatabase::waitingCountSql()));
        int row = 0;
        while (direct.next()) {
            for (int column = 0; column < query.columnCount(); ++column) {
                const QVariant expected = direct.value(column);
                const QVariant actual = query.data(query.index(row, column));
                QCOMPARE(actual.isNull(), expected.isNull());
                if (expected.metaType().id() == QMetaType::QString)
                    QCOMPARE(actual.toString(), expected.toString());
                else if (expected.metaType().id() == QMetaType::QDateTime && !expected.isNull())
                    QCOMPARE(actual.toString(), expected.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            }
            ++row;
        }
        QCOMPARE(row, query.rowCount());
        QVERIFY(query.data(query.index(0, 6)).isNull()); // jiedantime of a waiting request
    }

    // A long text column reports a size of up to 0xFFFFFFFF characters (a
    // single-byte one does). Its cells must still come through whole up to the
    // cut (some here are longer than the bound buffer), NULL and empty apart,
    // over more rows than one block holds.
    void longTextOverSeveralBlocks()
    {
        QVERIFY(rootSql(
            QStringLiteral(
                "CREATE TABLE notes (id INT PRIMARY KEY, body LONGTEXT, plain LONGTEXT CHARACTER SET latin1,\n"
                "    note VARCHAR(20)) DEFAULT CHARSET = gbk;\n"
                "SET SESSION max_recursive_iterations = 1000;\n"
                "INSERT INTO notes WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 300)\n"
                "SELECT n, CONCAT('第', n, '行：网络时断时续'), CONCAT('row ', n), IF(n % 7 = 0, NULL, CONCAT('备注', "
                "n))\n"
                "FROM seq;\n"
                "UPDATE notes SET body = REPEAT('长', 70000) WHERE id = 1;\n"
                "UPDATE notes SET body = REPEAT('x', 300000) WHERE id = 2;\n"
                "UPDATE notes SET body = NULL, note = '', plain = REPEAT('y', 300000) WHERE id = 3;\n"
                "UPDATE notes SET body = '', plain = NULL WHERE id = 4;\n"
                "UPDATE notes SET body = CONCAT(REPEAT('报修', 40000), 'x') WHERE id = 299;\n"
                // The reader may read only the table tavrix; this one it is given.
                "GRANT SELECT ON notes TO '%1'@'%';\n")
                .arg(readerUser),
            m_database));
        const QString sql = QStringLiteral("select id, body, plain, note from notes order by id");
        const auto reader = openReader(sql);
        Query& query = reader->query;
        QCOMPARE(query.rowCount(), 300);

        QSqlQuery direct(reader->connection.database());
        QVERIFY(direct.exec(sql));
        int row = 0;
        while (direct.next()) {
            for (int column = 0; column < 4; ++column) {
                const QVariant expected = direct.value(column);
                const QVariant actual = query.data(query.index(row, column));
                const QString where = QStringLiteral("row %1 column %2").arg(row).arg(column);
                QVERIFY2(actual.isNull() == expected.isNull(), qPrintable(where));
                QVERIFY2(actual.toString() == expected.toString().left(Rows::maxCellChars), qPrintable(where));
            }
            ++row;
        }
        QCOMPARE(row, 300);
        QCOMPARE(query.data(query.index(0, 1)).toString(), QString(Rows::maxCellChars, u'长'));
        QCOMPARE(query.data(query.index(1, 1)).toString(), QString(Rows::maxCellChars, QLatin1Char('x')));
        QVERIFY(query.data(query.index(2, 1)).isNull());
        QCOMPARE(query.data(query.index(2, 2)).toString(), QString(Rows::maxCellChars, QLatin1Char('y')));
        QCOMPARE(query.data(query.index(2, 3)), QVariant(QString(QLatin1String(""))));
        QVERIFY(query.data(query.index(3, 2)).isNull());
        QCOMPARE(query.data(query.index(299, 2)).toString(), QStringLiteral("row 300"));
        QVERIFY(!query.data(query.index(3, 1)).isNull());
        QCOMPARE(query.data(query.index(3, 1)).toString(), QString());
        QCOMPARE(query.data(query.index(299, 1)).toString(), QStringLiteral("第300行：网络时断时续"));
    }

    void cellsCannotBeEdited()
    {
        const auto reader = openReader(RequestDatabase::acceptedListSql());
        Query& query = reader->query;
        const QModelIndex cell = query.index(0, 1);
        QVERIFY(!(query.flags(cell) & Qt::ItemIsEditable));
        QVERIFY(!query.setData(cell, QStringLiteral("x")));
        QVERIFY(!query.insertRows(0, 1));
        QVERIFY(!query.removeRows(0, 1));
        QCOMPARE(query.rowCount(), 2);
    }

    void failedStatementLeavesQueryClosed()
    {
        const auto reader = openReader(RequestDatabase::waitingListSql());
        Query& query = reader->query;
        query.setSql(QStringLiteral("select nosuchcolumn from tavrix"));
        QVERIFY_THROWS_EXCEPTION(Error, query.open());
        QVERIFY(!query.isActive());
        QCOMPARE(query.rowCount(), 0);
        QCOMPARE(query.columnCount(), 0);
    }

    void disconnectClosesQueries()
    {
        Connection connection;
        connection.setConnectionString(readerConnectionString());
        Query first, second;
        first.setConnection(&connection);
        second.setConnection(&connection);
        first.setSql(RequestDatabase::waitingListSql());
        second.setSql(RequestDatabase::acceptedListSql());
        first.open();
        second.open();
        connection.close();
        QVERIFY(!first.isActive());
        QVERIFY(!second.isActive());
        QCOMPARE(first.rowCount(), 0);
    }

    void openWithoutConnectionStringFails()
    {
        Connection connection;
        Query query;
        query.setConnection(&connection);
        query.setSql(RequestDatabase::waitingCountSql());
        QVERIFY_THROWS_EXCEPTION(Error, query.open());
    }

    // A host that accepts the TCP connection and never speaks: the attempt must
    // give up (after the connect timeout) instead of hanging the window.
    void silentServerConnectGivesUp()
    {
        QTcpServer silent; // listens, never accepts, never answers
        const QHostAddress address(QStringLiteral("127.0.0.2"));
        QVERIFY2(silent.listen(address, 3306), qPrintable(silent.errorString()));
        Connection connection;
        connection.setConnectionString(
            RequestDatabase::connectionString({ address.toString(), m_database, readerUser, readerPassword }));
        QVERIFY_THROWS_EXCEPTION(Error, connection.open());
        QVERIFY(!connection.isConnected());
    }
};

QTEST_MAIN(TestRequestDatabase)
#include "tst_requestdatabase.moc"
