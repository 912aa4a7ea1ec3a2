// The connection string, the statements and the read-only queries, against the
// real MariaDB server through unixODBC and MariaDB's Connector/ODBC.

#include "core/error.h"
#include "core/wording.h"
#include "generallog.h"
#include "monitor/connection.h"
#include "monitor/query.h"
#include "monitor/requestdatabase.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>
#include <memory>
#include <thread>

using namespace TestSupport;

// Checks the connection string builder, the password rules, the fixed statements and the
// Connection and Query classes, mostly against a live MariaDB server. initTestCase fills one
// database from requests.sql, and the row counts expected later (three waiting, two accepted) hold
// only while no slot changes the table tavrix. Slots that need other data add their own accounts
// or table. The outcome of a login is read in two ways: from the error text, which logIn returns
// as a plain string, and from the server's general log, where loginsSince counts from an offset
// taken before the attempt.
class TestRequestDatabase : public QObject
{
    Q_OBJECT

private:
    // Set once by initTestCase. The reader's connection string, the grants and the root statements
    // are all built from it, so no helper that uses it may run earlier.
    QString m_database;

    // The settings are filled by position: server, database, user, password. The default password
    // is the right one; wrongPasswordRaisesTheDriversMessage and connectMadeAheadIsTakenOver pass
    // others.
    QString readerConnectionString(const QString& password = readerPassword) const
    {
        return RequestDatabase::connectionString({ dbHost(), m_database, readerUser, password });
    }

    // A query opened on a fresh connection as the read-only user.
    struct Reader
    {
        // Declared before the query on purpose: members are destroyed in reverse order, so the
        // query goes while the connection it points to still exists.
        Connection connection;
        Query query;
    };
    // Returned by logIn in place of an error text, so that a failed QCOMPARE against it prints
    // what the driver said.
    const QString loggedIn = QStringLiteral("logged in");
    // One account for all rows of driverDropsOnlyAsciiBlanks; createUser replaces it, with a new
    // password, before each login that relies on it.
    const QString blanksUser = QStringLiteral("tavrix_blanks");

    // (Re)creates user with password, readable like the reader. The server is
    // given the password's hash (of its UTF-8 bytes), so no character needs quoting.
    bool createUser(const QString& user, const QString& password) const
    {
        // The server's native password form is an asterisk and the upper-case hex of SHA-1 applied
        // twice. The second round must take the raw 20 bytes of the first, not their hex text, or
        // no login would match.
        const QByteArray once = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1);
        const QByteArray hash = QCryptographicHash::hash(once, QCryptographicHash::Sha1).toHex().toUpper();
        // An account without a password gets no IDENTIFIED clause at all. The hash of zero bytes
        // would be an ordinary hash, not the mark of an empty password.
        const QString identified = password.isEmpty()
            ? QString()
            : QStringLiteral(" IDENTIFIED BY PASSWORD '*") + QString::fromLatin1(hash) + QLatin1Char('\'');
        // Replacing a user drops its old grants, so the GRANT has to follow each time. The
        // three-argument arg() fills all places in one pass, so a percent sign inside one value is
        // not taken for a place of the next.
        return rootSql(QStringLiteral("CREATE OR REPLACE USER '%1'@'%'%2;\nGRANT SELECT ON %3.* TO '%1'@'%';")
                           .arg(user, identified, m_database));
    }

    // Connects as user through the connection string: loggedIn, or the error.
    QString logIn(const QString& user, const QString& password) const
    {
        // The string is built inside the try as well, so a value refused by connectionString comes
        // back as text just like a login refused by the server. The connection is local, so each
        // call is a login of its own.
        try {
            Connection connection;
            connection.setConnectionString(RequestDatabase::connectionString({ dbHost(), m_database, user, password }));
            connection.open();
            return loggedIn;
        } catch (const Error& error) {
            return error.message();
        }
    }

    std::unique_ptr<Reader> openReader(const QString& sql) const
    {
        // Held on the heap because the query keeps the address of the connection beside it; the
        // pair must stay where it is when the helper returns.
        auto reader = std::make_unique<Reader>();
        reader->connection.setConnectionString(readerConnectionString());
        reader->query.setConnection(&reader->connection);
        reader->query.setSql(sql);
        // Nothing has opened the connection yet, so this call both logs in and runs the statement.
        // An Error from either leaves the helper, and the test with it.
        reader->query.open();
        return reader;
    }

private slots:
    void initTestCase()
    {
        requireTestBed();
        m_database = createDatabase(QStringLiteral("requests.sql"));
    }

    // The frame around the values, as it reaches the driver.
    void connectionStringFrame()
    {
        // The whole string is compared, so the order of the attributes, the fixed port and the
        // closing semicolon are all part of what is checked.
        QCOMPARE(RequestDatabase::connectionString({ "db.example", "repairs", "staff", "secret" }),
            QStringLiteral("Driver={MySQL ODBC 5.3 UNICODE Driver};Server=db.example;Port=3306;Database=repairs;"
                           "User=staff;Password=secret;Option=3;CHARSET=GBK;"));
    }

    // How a value stands in the string, the same in each of the four places:
    // as it is, unless a driver would misread it.
    void valuesInTheConnectionString_data()
    {
        // The rows pair a raw value with its form in the string. Braces appear for a semicolon
        // anywhere, an ASCII space at either end, or an opening brace at the start; an equals sign
        // or a brace further in leaves the value bare.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("standsAs");
        const auto row = [](const char* name, const QString& value, const QString& standsAs) {
            QTest::newRow(name) << value << standsAs;
        };
        row("plain", "secret", "secret");
        row("Chinese with an inner blank", "报修 库", "报修 库");
        row("Chinese", "张三", "张三");
        row("inner blank", "a b", "a b");
        row("empty", "", "");
        row("equals sign", "a=b=", "a=b=");
        row("closing brace", "ab}c", "ab}c");
        row("opening brace inside", "a{b", "a{b");
        // Only the ASCII space calls for braces. These wider spaces stay bare, and
        // driverDropsOnlyAsciiBlanks shows that the driver keeps them at the ends of a password.
        const QString wideSpaces = QStringLiteral("\u00A0pw\u3000");
        row("no-break and ideographic spaces at the ends", wideSpaces, wideSpaces);
        row("tab at the end", "pw\t", "pw\t");
        row("a semicolon cannot add attributes", "d;Option=0", "{d;Option=0}");
        row("leading opening brace", "{ab", "{{ab}");
        // Behind a tab the brace still counts as leading, whereas the one in "a{b" above does not.
        // The tab alone would not call for braces, as the row "tab at the end" shows.
        row("opening brace after a tab", "\t{ab", "{\t{ab}");
        row("leading space", " h", "{ h}");
        row("trailing space", "u ", "{u }");
    }
    void valuesInTheConnectionString()
    {
        QFETCH(QString, value);
        QFETCH(QString, standsAs);
        const QString expected = QStringLiteral("Driver={MySQL ODBC 5.3 UNICODE Driver};Server=%1;Port=3306;"
                                                "Database=%2;User=%3;Password=%4;Option=3;CHARSET=GBK;");
        // Four different letters, so that a value put in the wrong place shows. With "d;Option=0"
        // as the database the string must read Server=h, Database={d;Option=0}, User=u,
        // Password=p.
        const QStringList plain { "h", "d", "u", "p" };
        for (int place = 0; place < 4; ++place) {
            QStringList values = plain;
            values[place] = value;
            QStringList standing = plain;
            standing[place] = standsAs;
            // All four values are filled in by one arg() call, so nothing inside a value can be
            // taken for a later place.
            QCOMPARE(RequestDatabase::connectionString({ values[0], values[1], values[2], values[3] }),
                expected.arg(standing[0], standing[1], standing[2], standing[3]));
        }
    }

    // Values the desks' driver cannot take whole are refused, naming the
    // setting and the character but never the value.
    void unsendableValuesAreRefused_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("fault");
        const auto row = [](const char* name, const QString& value, const QString& fault) {
            QTest::newRow(name) << value << fault;
        };
        // The reason shared by the first four rows: each value needs braces, for a semicolon, a
        // leading brace or a leading space, yet holds a closing brace that would end them early.
        // "ab}c" needs no braces, so it is sent bare and is not refused.
        const QString bracedValueEnds = QStringLiteral("MySQL ODBC 5.3 驱动在第一个“}”处结束用花括号括起的值");
        row("closing brace with a semicolon", "a;b}c", "同时含有“}”和“;”:" + bracedValueEnds);
        // Holds both braces, but the opening one is not at the start, so the semicolon is the
        // cause to be reported.
        row("both braces with a semicolon", "p;w=1}{x", "同时含有“}”和“;”:" + bracedValueEnds);
        row("braced from the start", "{a}b", "以“{”开头并含有“}”:" + bracedValueEnds);
        row("closing brace and a leading space", " a}b", "含有“}”并以空格开头或结尾:" + bracedValueEnds);
        // The NUL is joined in as a QChar to keep the value three characters long; a plain
        // character literal would be converted only up to it.
        row("NUL", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"),
            "含有 NUL 字符(U+0000):数据库驱动读取值时到它为止");
    }
    void unsendableValuesAreRefused()
    {
        QFETCH(QString, value);
        QFETCH(QString, fault);
        // unsendable gives the bare fault. connectionString puts the setting's name before it and
        // the consequence after it, which is how the full message is put together below.
        QCOMPARE(RequestDatabase::unsendable(value), fault);
        // In the order of the settings' fields, so that names[place] belongs to values[place].
        const QStringList names { "“服务器”设置", "“数据库”设置", "“用户”设置", "数据库密码" };
        for (int place = 0; place < 4; ++place) {
            QStringList values { "h", "d", "u", "p" };
            values[place] = value;
            try {
                RequestDatabase::connectionString({ values[0], values[1], values[2], values[3] });
                // Reached only if nothing was thrown. QFAIL records the failure without raising an
                // Error, so the handler below cannot swallow it.
                QFAIL("a value the driver cannot take was put in the connection string");
            } catch (const Error& error) {
                QCOMPARE(error.message(), names[place] + fault + QStringLiteral(",所以无法连接数据库服务器"));
                QVERIFY2(!error.message().contains(value), qPrintable(error.message()));
            }
        }
    }

    // Compared to the letter, down to the blank after the 报修时间 alias that only the waiting list
    // has. The aliases become the column headings that queriesFetchWholeResultsWithAliases
    // expects.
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
        // Each apostrophe is doubled and the whole is put in a pair of them: the one after O
        // becomes two, the two after K become four, and the closing one makes five at the end.
        QCOMPARE(RequestDatabase::statusLiteral(QStringLiteral("O'K''")), QStringLiteral("'O''K'''''"));
    }

    // The password has ; = { and a blank: it only logs in if the string quotes it.
    void logsInWithAQuotedPassword()
    {
        Connection connection;
        connection.setConnectionString(readerConnectionString());
        connection.open();
        QVERIFY(connection.isConnected());
    }

    // What MariaDB's driver makes of blanks and spaces at the ends of a
    // password: the ASCII blanks go, braces or not, so such a password arrives
    // cut and cannot log in; every other character arrives. The password rules
    // refuse exactly the passwords that arrive cut.
    void driverDropsOnlyAsciiBlanks_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("arrivesAs");
        // Tab, line feed, vertical tab, form feed, carriage return and space. The candidates below
        // add the other control characters and the Unicode spaces, which must arrive. U+0000 is
        // left out because connectionString refuses it before a driver is involved.
        const QList<char16_t> dropped { 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20 };
        QList<char16_t> candidates { 0x7F, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF };
        for (char16_t c = 0x01; c <= 0x20; ++c)
            candidates << c;
        for (char16_t c = 0x2000; c <= 0x200B; ++c)
            candidates << c;
        for (const char16_t c : candidates) {
            // The character stands at both ends, so a driver that trimmed only one of them would
            // fail the row. With U+0009 the password must arrive as "pw", with U+00A0 as all four
            // characters.
            const QString password = QChar(c) + QStringLiteral("pw") + QChar(c);
            QTest::addRow("U+%04X", unsigned(c)) << password << (dropped.contains(c) ? QStringLiteral("pw") : password);
        }
        QTest::newRow("blanks at both ends, inner blank") << QStringLiteral("  pa ss  ") << QStringLiteral("pa ss");
    }
    void driverDropsOnlyAsciiBlanks()
    {
        QFETCH(QString, password);
        QFETCH(QString, arrivesAs);
        QVERIFY(createUser(blanksUser, password));
        // A password that arrives whole logs in to its own account, and the rules must find no
        // fault with it.
        if (arrivesAs == password) {
            QCOMPARE(logIn(blanksUser, password), loggedIn);
            QCOMPARE(RequestDatabase::passwordFault(password), QString());
            return;
        }
        // The account has the full password but the driver sends the cut one, so the server turns
        // it away. That alone shows only that something changed on the way.
        const QString refused = logIn(blanksUser, password);
        QVERIFY2(refused.contains(QStringLiteral("Access denied")), qPrintable(refused));
        // Now the account gets the cut password while the client still gives the full one. A login
        // proves exactly what arrived: "  pa ss  " must open an account whose password is "pa ss",
        // with the inner blank kept.
        QVERIFY(createUser(blanksUser, arrivesAs));
        QCOMPARE(logIn(blanksUser, password), loggedIn);
        // The rules have to refuse the same password, and for the blank at its end rather than for
        // some other fault.
        const QString fault = RequestDatabase::passwordFault(password);
        QVERIFY2(fault.startsWith(QStringLiteral("以空白字符(")), qPrintable(fault));
    }

    // Passwords with the characters a connection string treats specially: each
    // logs in as it is, or the password rules refuse it (and the connection
    // string cannot be built with it) when the desks' driver could not take it.
    void specialPasswords_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("fault"); // how the rules refuse it; empty: it logs in
        const auto row = [](const char* name, const QString& password, const QString& fault) {
            QTest::newRow(name) << password << fault;
        };
        row("plain", "plain-password", "");
        row("empty", "", "");
        row("chinese", "报修中已接单", "");
        row("inner blank", "pa ss", "");
        row("the reader's", readerPassword, "");
        row("equals signs and braces", "=a{b}=", "");
        row("closing brace", "ab}c", "");
        row("semicolon", "a;b", "");
        row("leading opening brace", "{ab", "");
        row("connection string syntax, no closing brace", "a;b=c{d{e;Option=3", "");
        row("apostrophe and backslash", "it's\\x", "");
        // The expected text may be just the beginning of the fault, as here, where the explanation
        // after the colon is left off; specialPasswords compares with startsWith.
        row("semicolon and closing brace", "a;b}c", "同时含有“}”和“;”");
        row("connection string syntax", "a;b=c{d}e;Option=3", "同时含有“}”和“;”");
        row("braced from the start", "{ab}", "以“{”开头并含有“}”");
        // Breaks two rules at once, a blank at each end and a closing brace with a semicolon. The
        // fault that keeps it out of the connection string is the one reported.
        row("mixed, blanks at the ends", " p;w=1}{x 密 ", "同时含有“}”和“;”");
        // From here on the connection string can be built; the rules refuse these because the
        // driver would cut them.
        row("trailing carriage return", "pass\r", "以空白字符(回车符)开头或结尾,数据库驱动会丢掉它");
        row("leading tab", "\tpass", "以空白字符(制表符)开头或结尾,数据库驱动会丢掉它");
        row("trailing tab", "pass\t", "以空白字符(制表符)开头或结尾,数据库驱动会丢掉它");
        row("leading blank", " pass", "以空白字符(空格)开头或结尾,数据库驱动会丢掉它");
    }
    void specialPasswords()
    {
        QFETCH(QString, password);
        QFETCH(QString, fault);
        const QString user = QStringLiteral("tavrix_special");
        QVERIFY(createUser(user, password));
        const QString found = RequestDatabase::passwordFault(password);
        if (fault.isEmpty()) {
            QCOMPARE(found, QString());
            QCOMPARE(logIn(user, password), loggedIn);
            return;
        }
        QVERIFY2(found.startsWith(fault), qPrintable(found));
        // Two kinds of refused password part here. One like "a;b}c" cannot be put in a connection
        // string, so building it must throw. One like a "pass" ending in a tab can be sent but
        // arrives cut, so the server must deny it although the account has that very password.
        if (!RequestDatabase::unsendable(password).isEmpty())
            QVERIFY_THROWS_EXCEPTION(
                Error, RequestDatabase::connectionString({ dbHost(), m_database, user, password }));
        else
            QVERIFY(logIn(user, password).contains(QStringLiteral("Access denied")));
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
            // The password given is the word looked for, so this shows that the error text does
            // not repeat it.
            QVERIFY(!error.message().contains(QStringLiteral("wrong")));
        }
        // The failed open must not leave the connection looking usable.
        QVERIFY(!connection.isConnected());
    }

    void queriesFetchWholeResultsWithAliases_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("columns");
        using namespace RequestDatabase;
        // The column names come as one string split at blanks, which works as long as no name has
        // a blank in it.
        const auto row = [](const char* name, const QString& sql, int rows, const QString& columns) {
            QTest::newRow(name) << sql << rows << columns.split(QLatin1Char(' '));
        };
        // The count is taken from the rows of a "select *", so this list is the table's own
        // columns in their order. A column added to requests.sql changes it, and may also move the
        // index 6 used in blockReadingMatchesCellByCell.
        row("waiting count", waitingCountSql(), 3, "id danwei name tel static addtime jiedantime fuwuren conten");
        row("accepted list", acceptedListSql(), 2, "单位 姓名 电话 状态 报修时间 接单时间 服务人 内容");
        row("waiting list", waitingListSql(), 3, "单位 姓名 电话 状态 报修时间 内容");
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
        // The aliases must also come out as the model's horizontal headings, since those are what
        // a view shows.
        for (int i = 0; i < columns.size(); ++i)
            QCOMPARE(query.headerData(i, Qt::Horizontal).toString(), columns.at(i));
    }

    void gbkTextArrivesIntact()
    {
        const auto reader = openReader(RequestDatabase::waitingListSql());
        Query& query = reader->query;
        QStringList contents;
        // Column 5 of the waiting list is 内容, the free text of a request; the accepted list has it
        // at 7, behind two more columns.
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

        // Runs on the connection the query already uses, so both readings share one session and
        // character set, and a difference can come only from the way the rows are read.
        QSqlQuery direct(reader->connection.database());
        QVERIFY(direct.exec(RequestDatabase::waitingCountSql()));
        int row = 0;
        while (direct.next()) {
            for (int column = 0; column < query.columnCount(); ++column) {
                const QVariant expected = direct.value(column);
                const QVariant actual = query.data(query.index(row, column));
                QCOMPARE(actual.isNull(), expected.isNull());
                // Query gives a date and time as text, so the driver's value is put in the same
                // format before comparing. For a type that is neither text nor a date and time,
                // only being NULL or not is compared.
                if (expected.metaType().id() == QMetaType::QString)
                    QCOMPARE(actual.toString(), expected.toString());
                else if (expected.metaType().id() == QMetaType::QDateTime && !expected.isNull())
                    QCOMPARE(actual.toString(), expected.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            }
            ++row;
        }
        // The loop follows the driver's rows, so rows that Query had beyond them would show only
        // here.
        QCOMPARE(row, query.rowCount());
        QVERIFY(query.data(query.index(0, 6)).isNull()); // jiedantime of a waiting request
    }

    // A long text column reports a size of up to 0xFFFFFFFF characters (a
    // single-byte one does). Its cells must still come through whole up to the
    // cut (some here are longer than the bound buffer), NULL and empty apart,
    // over more rows than one block holds.
    void longTextOverSeveralBlocks()
    {
        // The first four ids hold the special cells: 1 a long double-byte text, 2 a long ASCII
        // one, 3 a NULL body beside an empty note and a long latin1 text, 4 an empty body beside a
        // NULL plain. Id 299 puts another long text just before the last row. Every seventh note
        // is NULL. The recursion takes 299 steps, which the session limit of 1000 allows.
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
        // Ordered by id, and the ids run from 1 to 300, so the row index is the id less one in all
        // the checks below.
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
                // Names the cell on failure, in place of a QCOMPARE on texts that can be hundreds
                // of thousands of characters long.
                const QString where = QStringLiteral("row %1 column %2").arg(row).arg(column);
                QVERIFY2(actual.isNull() == expected.isNull(), qPrintable(where));
                // The driver's text is cut to the same length before comparing, so short cells
                // must match whole and long ones up to the limit.
                QVERIFY2(actual.toString() == expected.toString().left(Rows::maxCellChars), qPrintable(where));
            }
            ++row;
        }
        QCOMPARE(row, 300);
        // Expects the cell to be filled right up to the limit, so Rows::maxCellChars may not be
        // raised above the 70000 characters stored for id 1 without lengthening that text too.
        QCOMPARE(query.data(query.index(0, 1)).toString(), QString(Rows::maxCellChars, u'长'));
        QCOMPARE(query.data(query.index(1, 1)).toString(), QString(Rows::maxCellChars, QLatin1Char('x')));
        QVERIFY(query.data(query.index(2, 1)).isNull());
        QCOMPARE(query.data(query.index(2, 2)).toString(), QString(Rows::maxCellChars, QLatin1Char('y')));
        // The same row has a NULL body, so an empty string and a NULL stand side by side and must
        // stay different.
        QCOMPARE(query.data(query.index(2, 3)), QVariant(QString(QLatin1String(""))));
        QVERIFY(query.data(query.index(3, 2)).isNull());
        QCOMPARE(query.data(query.index(299, 2)).toString(), QStringLiteral("row 300"));
        QVERIFY(!query.data(query.index(3, 1)).isNull());
        QCOMPARE(query.data(query.index(3, 1)).toString(), QString());
        // This row follows id 299, whose body is 80001 characters long; what is read after such a
        // cell must not be shifted or mixed with it.
        QCOMPARE(query.data(query.index(299, 1)).toString(), QStringLiteral("第300行：网络时断时续"));
    }

    void cellsCannotBeEdited()
    {
        const auto reader = openReader(RequestDatabase::acceptedListSql());
        Query& query = reader->query;
        const QModelIndex cell = query.index(0, 1);
        // Each way of changing the model is tried by itself: the flag that would let a view start
        // an editor, then direct calls to setData, insertRows and removeRows, which do not depend
        // on that flag.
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
        // The query was opened with rows just before. After the failed open neither the rows nor
        // the columns of that first result may remain.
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
        // Declared after the connection, so they are destroyed before it, as in Reader.
        Query first, second;
        first.setConnection(&connection);
        second.setConnection(&connection);
        first.setSql(RequestDatabase::waitingListSql());
        second.setSql(RequestDatabase::acceptedListSql());
        first.open();
        second.open();
        // Closes the connection, not the queries: it has to reach both queries attached to it, not
        // just the one opened last.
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
        // The query connects on demand, so the missing connection string comes up as an Error from
        // its open().
        QVERIFY_THROWS_EXCEPTION(Error, query.open());
    }

    // The log is read as a file and not through SQL, so these tests need the server's run
    // directory on the machine they run on.
    static QString logPath() { return requireEnv("TAVRIX_RUN") + QStringLiteral("/mariadb/general.log"); }

    // Logins since offset as the reader (the server logs refused ones too), and those refused.
    static std::pair<qsizetype, qsizetype> loginsSince(qint64 offset)
    {
        QFile log(logPath());
        // An unreadable log gives zero logins. The callers expect at least one, so this makes them
        // fail instead of passing unnoticed.
        if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
            return {};
        // Latin-1 turns each byte into one character, so text of another encoding in the log
        // cannot upset the count. The closing apostrophe in the pattern keeps out users whose
        // names merely begin with the reader's.
        const qsizetype refused
            = QString::fromLatin1(log.readAll()).count(QStringLiteral("Access denied for user '%1'").arg(readerUser));
        return { GeneralLog::sessionsSince(logPath(), offset, readerUser).size(), refused };
    }

    // A connect begun ahead, from another thread as the window begins its
    // first one, is the connect of an open() given the same string: one login,
    // its outcome that open()'s. Given another string, open() connects anew
    // and the one made ahead goes.
    void connectMadeAheadIsTakenOver_data()
    {
        QTest::addColumn<QString>("ahead");
        QTest::addColumn<QString>("password");
        QTest::addColumn<qsizetype>("logins");
        QTest::addColumn<qsizetype>("refused");
        QTest::newRow("same string") << "same" << QString(readerPassword) << qsizetype(1) << qsizetype(0);
        // One login, and that one refused: if open() tried again after the refusal of the connect
        // made ahead, the log would show two.
        QTest::newRow("same string, refused") << "same" << QStringLiteral("wrong") << qsizetype(1) << qsizetype(1);
        // The connect made ahead goes to information_schema and open() to the test database, so
        // the log shows two logins, neither refused.
        QTest::newRow("another string") << "other database" << QString(readerPassword) << qsizetype(2) << qsizetype(0);
        QTest::newRow("none") << "" << QString(readerPassword) << qsizetype(1) << qsizetype(0);
    }
    void connectMadeAheadIsTakenOver()
    {
        QFETCH(QString, ahead);
        QFETCH(QString, password);
        QFETCH(qsizetype, logins);
        QFETCH(qsizetype, refused);
        // Qt's list of connection names is shared by the whole process, so the checks compare with
        // this number and not with zero. It and the log offset must be taken before the first
        // connect.
        const qsizetype connections = QSqlDatabase::connectionNames().size();
        const qint64 offset = GeneralLog::size(logPath());
        const QString string = readerConnectionString(password);
        {
            Reader reader;
            if (!ahead.isEmpty()) {
                const QString aheadString = ahead == QLatin1String("same")
                    ? string
                    : RequestDatabase::connectionString(
                        { dbHost(), QStringLiteral("information_schema"), readerUser, readerPassword });
                // The join ends the other thread's use of the connection before this thread goes
                // on with it. It waits for openAhead to return, which need not mean that the login
                // is complete.
                std::thread([&] { reader.connection.openAhead(aheadString); }).join();
            }
            reader.connection.setConnectionString(string);
            QString error;
            try {
                reader.connection.open();
                reader.query.setConnection(&reader.connection);
                reader.query.setSql(RequestDatabase::waitingCountSql());
                reader.query.open();
                // Running a statement shows that a connect taken over works as one that open()
                // made itself, and that it reached the test database.
                QCOMPARE(reader.query.recordCount(), 3);
            } catch (const Error& e) {
                error = e.message();
            }
            QCOMPARE(error.contains(QStringLiteral("Access denied")), refused > 0);
            // Polled because the log and the removal of an unused connect may lag behind open().
            // One connection name more than before is expected after a login, none after a
            // refusal.
            QTRY_COMPARE(loginsSince(offset), std::make_pair(logins, refused));
            // The one made ahead and not taken is gone.
            QTRY_COMPARE(QSqlDatabase::connectionNames().size(), connections + (refused > 0 ? 0 : 1));
        }
        // The Reader went with the block above, so its connection must be gone from Qt's list at
        // once, without polling.
        QCOMPARE(QSqlDatabase::connectionNames().size(), connections);
    }

    // Dropped, a connect made ahead goes, and none is made ahead after it (nor
    // after an open()).
    void connectAheadDropped()
    {
        const qsizetype connections = QSqlDatabase::connectionNames().size();
        const qint64 offset = GeneralLog::size(logPath());
        Connection connection;
        connection.openAhead(readerConnectionString());
        connection.dropAhead();
        QTRY_COMPARE(QSqlDatabase::connectionNames().size(), connections);
        connection.openAhead(readerConnectionString());
        // That nothing happens cannot be polled for, so the test waits a fixed time before it
        // looks.
        QTest::qWait(300); // a connect takes a few milliseconds
        QCOMPARE(QSqlDatabase::connectionNames().size(), connections);
        // The single login is that of the first openAhead, which reaches the server although it is
        // dropped; the second must not have connected at all.
        QCOMPARE(loginsSince(offset).first, qsizetype(1));

        Connection opened;
        opened.setConnectionString(readerConnectionString());
        opened.open();
        opened.close();
        // The connection is closed again by now, yet having been opened once is enough to stop any
        // connect ahead.
        opened.openAhead(readerConnectionString());
        QTest::qWait(300);
        QCOMPARE(QSqlDatabase::connectionNames().size(), connections);
    }

    // A host that accepts the TCP connection and never speaks: the attempt must
    // give up at the connect bound instead of hanging the window (the driver
    // alone waited for its read timeout). tst_slowlink has slow links.
    void silentServerConnectGivesUp()
    {
        // The system completes the TCP handshake for a listening socket by itself, so the client
        // sees a connection although nothing here accepts it.
        QTcpServer silent; // listens, never accepts, never answers
        // The connection string has a fixed port of 3306, so the silent host cannot move to
        // another port; a loopback address of its own keeps it apart from a server listening on
        // 127.0.0.1.
        const QHostAddress address(QStringLiteral("127.0.0.2"));
        QVERIFY2(silent.listen(address, 3306), qPrintable(silent.errorString()));
        const qsizetype connections = QSqlDatabase::connectionNames().size();
        Connection connection;
        connection.setConnectionString(
            RequestDatabase::connectionString({ address.toString(), m_database, readerUser, readerPassword }));
        QElapsedTimer waited;
        waited.start();
        QString message;
        try {
            connection.open();
        } catch (const Error& error) {
            message = error.message();
        }
        // A generous ceiling, so a slow machine does not fail the test. That the connect bound
        // ended the wait is shown by the message compared next; had open() succeeded, the message
        // would be empty.
        QVERIFY2(waited.elapsed() < 20000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(message, Wording::connectTimedOut(Connection::connectTimeoutSeconds));
        QVERIFY(!connection.isConnected());
        // The attempt left waiting ends once the host goes, and takes its
        // connection with it.
        silent.close();
        // The abandoned attempt outlives open() and ends in its own time, so the return to the old
        // number of connections is polled for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(QSqlDatabase::connectionNames().size(), connections, 10000);
    }
};

QTEST_MAIN(TestRequestDatabase)
#include "tst_requestdatabase.moc"
