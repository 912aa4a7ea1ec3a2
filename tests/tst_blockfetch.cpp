// The block reader's view of one bound cell, fed the buffers a driver leaves
// behind: the text is what the buffer holds, whatever length the driver
// reports beside it (MariaDB's, asked for UTF-16, reports two bytes short per
// character in U+xxD8..U+xxDB), never more than the buffer and never the
// leftovers of an earlier row behind the NUL.

#include "monitor/blockfetch.h"
#include "monitor/rows.h"

#include <QStringEncoder>
#include <QtTest>
#include <cstring>
#include <sql.h>
#include <sqlext.h>
#include <vector>

namespace {

// What the driver reports for a cell, given the text's true length in bytes.
enum class Report { Exact, Short, Long, NoTotal };

QByteArray bytesOf(const QString& text, Rows::Encoding encoding)
{
    if (encoding == Rows::Encoding::Utf16)
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return QStringEncoder("GB18030").encode(text);
}

int unitOf(Rows::Encoding encoding)
{
    return encoding == Rows::Encoding::Utf16 ? 2 : 1;
}

// A column block of `count` cells, `width` bytes each, as a driver fills it:
// the buffer starts out as leftovers, each cell gets its text cut to fit and
// a NUL behind it.
struct ColumnBlock
{
    qint64 width;
    int unit;
    std::vector<char> data;
    std::vector<qint64> indicators;

    ColumnBlock(qint64 width, int unit, int count)
        : width(width)
        , unit(unit)
        , data(std::size_t(width * count), char(0x4e)) // 'N', or U+4E4E in UTF-16
        , indicators(std::size_t(count), SQL_NULL_DATA)
    {
    }

    void put(int row, const QByteArray& text, Report report)
    {
        char* cell = data.data() + row * width;
        const qint64 written = qMin<qint64>(text.size(), width - unit) / unit * unit;
        std::memcpy(cell, text.constData(), std::size_t(written));
        std::memset(cell + written, 0, std::size_t(unit));
        qint64& indicator = indicators[std::size_t(row)];
        switch (report) {
        case Report::Exact:
            indicator = text.size();
            break;
        case Report::Short:
            indicator = qMax<qint64>(0, text.size() - 2 * unit);
            break;
        case Report::Long:
            indicator = text.size() + 6 * unit;
            break;
        case Report::NoTotal:
            indicator = SQL_NO_TOTAL;
            break;
        }
    }

    void appendTo(Rows& rows) const
    {
        for (std::size_t r = 0; r < indicators.size(); ++r) {
            rows.beginRow();
            BlockFetch::appendCell(rows, data.data() + r * std::size_t(width), width, indicators[r], unit);
        }
    }
};

} // namespace

class TestBlockFetch : public QObject
{
    Q_OBJECT

private slots:
    void cellIsWhatTheBufferHolds_data()
    {
        QTest::addColumn<Rows::Encoding>("encoding");
        QTest::addColumn<int>("declared"); // the column's declared length in characters
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("report");
        QTest::addColumn<QString>("expected");

        const QString keyboard = QStringLiteral("键盘坏了");
        const QString campus = QStringLiteral("盘点系统报错仙林校区");
        const QString full = QStringLiteral("付仙盘").repeated(167).left(500);
        const QString cut = QStringLiteral("盘点付款仙林").repeated(20);
        const struct
        {
            Rows::Encoding encoding;
            const char* name;
        } encodings[] = { { Rows::Encoding::Utf16, "UTF-16" }, { Rows::Encoding::Gb18030, "GBK" } };
        for (const auto& e : encodings) {
            auto row
                = [&](const char* what) -> QTestData& { return QTest::addRow("%s: %s", e.name, what) << e.encoding; };
            for (const auto& [report, name] : { std::pair { Report::Exact, "exact" }, { Report::Short, "short" },
                     { Report::Long, "long" }, { Report::NoTotal, "no total" } }) {
                row(qPrintable(QStringLiteral("%1 report, room to spare").arg(QLatin1String(name))))
                    << 40 << keyboard << int(report) << keyboard;
                row(qPrintable(QStringLiteral("%1 report, ten characters").arg(QLatin1String(name))))
                    << 10 << campus << int(report) << campus;
                row(qPrintable(QStringLiteral("%1 report, 500 at the declared 500").arg(QLatin1String(name))))
                    << 500 << full << int(report) << full;
                row(qPrintable(QStringLiteral("%1 report, cut to the buffer").arg(QLatin1String(name))))
                    << 20 << cut << int(report) << QString();
            }
            row("empty text, exact report") << 10 << QStringLiteral("") << int(Report::Exact) << QStringLiteral("");
            row("empty text, long report") << 10 << QStringLiteral("") << int(Report::Long) << QStringLiteral("");
        }
    }

    void cellIsWhatTheBufferHolds()
    {
        QFETCH(Rows::Encoding, encoding);
        QFETCH(int, declared);
        QFETCH(QString, text);
        QFETCH(int, report);
        QFETCH(QString, expected);

        const int unit = unitOf(encoding);
        // A buffer that the column's declared length of Chinese characters
        // fills exactly (two bytes each in either encoding), and the NUL.
        const qint64 width = qint64(declared) * 2 + unit;
        const QByteArray bytes = bytesOf(text, encoding);
        ColumnBlock block(width, unit, 3);
        // Leftovers of a longer text behind the NUL, as an earlier block leaves them.
        block.put(0, bytesOf(QString(declared, u'旧'), encoding), Report::Exact);
        block.put(0, bytes, Report(report));
        block.put(1, bytes, Report(report));
        block.indicators[2] = SQL_NULL_DATA;

        Rows rows(encoding, 1);
        block.appendTo(rows);
        QCOMPARE(rows.rowCount(), 3);
        if (expected.isNull()) // cut: as much of the text as the buffer holds
            expected = text.left(declared);
        QCOMPARE(rows.text(0, 0), expected);
        QCOMPARE(rows.text(1, 0), expected);
        QVERIFY(!rows.isNull(0, 0));
        QVERIFY(rows.isNull(2, 0));
        QVERIFY(rows.text(2, 0).isNull());
    }
};

QTEST_GUILESS_MAIN(TestBlockFetch)
#include "tst_blockfetch.moc"
