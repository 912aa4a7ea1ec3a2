// The block reader against MariaDB's real driver, in both encodings it can ask
// for: every cell whole, characters in U+xxD8..U+xxDB (for which the driver
// reports UTF-16 lengths short) and cells that fill their declared length
// included, over more rows than one block holds.

#include "monitor/blockfetch.h"
#include "monitor/connection.h"
#include "monitor/requestdatabase.h"
#include "testsupport.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace TestSupport;

namespace {

// Cells for 单位 (100), 姓名 (50), 电话 (30) and 内容 (500 characters declared).
QStringList cellsOf(int row)
{
    const QString mix = QStringLiteral("付仙盘键点款林");
    // Makes one copy more than the division gives, then cuts: the 7 characters of mix for 500 are
    // repeated 500 / 7 + 1 = 72 times, 504 characters, and trimmed to 500.
    auto repeat = [](const QString& text, int length) { return text.repeated(length / text.size() + 1).left(length); };
    // The cells depend on the row number alone, so the check can work out again what was inserted;
    // 2500 rows give 625 of each kind.
    switch (row % 4) {
    case 0:
        return { QStringLiteral("付款处"), QStringLiteral("仙林"), QStringLiteral("盘%1").arg(row),
            QStringLiteral("键盘坏了") };
    case 1:
        return { QStringLiteral("盘点组"), QStringLiteral("付仙"), QString::number(row),
            QStringLiteral("盘点系统报错仙林校区") };
    case 2: // every cell at its declared length
        return { repeat(QStringLiteral("盘"), 100), repeat(QStringLiteral("付仙"), 50),
            repeat(QStringLiteral("仙"), 30), repeat(mix, 500) };
    default:
        // One character short of the declared 500, the near side of the limit that case 2 reaches.
        return { QStringLiteral("财务处"), QStringLiteral("张三"), QString::number(row), repeat(mix, 499) };
    }
}

} // namespace

// The table is filled once through rootSql, then read as readerUser once per encoding; neither
// read changes it, so both check the same rows.
class TestBlockFetchDriver : public QObject
{
    Q_OBJECT

    QString m_database;
    // With blocks of 1024 that is two full ones and a last one of 452 rows.
    static constexpr int rowCount = 2500; // more than one block of 1024

private slots:
    void initTestCase()
    {
        requireTestBed();
        m_database = createDatabase(QStringLiteral("requests.sql"));
        // Rows already in the table would upset the exact row count checked later.
        QString sql = QStringLiteral("DELETE FROM tavrix;\n");
        for (int row = 0; row < rowCount; ++row) {
            const QStringList cells = cellsOf(row);
            // No id is given: the check relies on ids rising in insertion order. The cells hold no
            // quotes or backslashes, so they go in unescaped.
            sql += QStringLiteral("INSERT INTO tavrix (danwei, name, tel, static, conten) VALUES "
                                  "('%1', '%2', '%3', '报修中', '%4');\n")
                       .arg(cells[0], cells[1], cells[2], cells[3]);
        }
        QVERIFY(rootSql(sql, m_database));
    }

    void cellsWhole_data()
    {
        QTest::addColumn<Rows::Encoding>("encoding");
        QTest::newRow("GBK bytes") << Rows::Encoding::Gb18030;
        QTest::newRow("UTF-16 from the driver") << Rows::Encoding::Utf16;
    }

    void cellsWhole()
    {
        QFETCH(Rows::Encoding, encoding);
        // Declared before the query, so it is destroyed after it.
        Connection connection;
        connection.setConnectionString(
            RequestDatabase::connectionString({ dbHost(), m_database, readerUser, readerPassword }));
        connection.open();
        QSqlQuery query(connection.database());
        // Has to be set before exec to take effect.
        query.setForwardOnly(true);
        QVERIFY2(query.exec(QStringLiteral("select danwei, name, tel, conten from tavrix order by id")),
            qPrintable(query.lastError().text()));
        const Rows rows = BlockFetch::readAll(query, 4, encoding);
        // A wrong count ends the test here, before the loop asks for rows that were not read.
        QCOMPARE(rows.rowCount(), rowCount);
        for (int row = 0; row < rowCount; ++row) {
            const QStringList expected = cellsOf(row);
            for (int column = 0; column < 4; ++column) {
                if (rows.text(row, column) != expected[column])
                    QFAIL(qPrintable(QStringLiteral("row %1 column %2: \"%3\", not \"%4\"")
                                         .arg(row)
                                         .arg(column)
                                         .arg(rows.text(row, column), expected[column])));
            }
        }
    }
};

QTEST_MAIN(TestBlockFetchDriver)
#include "tst_blockfetchdriver.moc"
