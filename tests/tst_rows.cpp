// Result cells held as raw bytes: every cell must come back exactly as it went
// in, NULL and empty kept apart, whatever its length or where it lies in the buffer.

#include "monitor/rows.h"

#include <QStringEncoder>
#include <QtTest>
#include <optional>

namespace {

using Cell = std::optional<QString>; // nullopt is NULL

// Each row has four cells, and a new one needs four too, since fill() takes the column count from
// the first row. Prefix lengths count bytes: 8191 and 8192 copies of 长 make 16382 and 16384 bytes
// in either encoding, on both sides of 2^14.
QList<QList<Cell>> sampleRows()
{
    const QString chinese = QStringLiteral("打印机无法连接网络，编号 ");
    return {
        { std::nullopt, QString(), QStringLiteral("abc"), QStringLiteral("报修中") },
        { QString(126, QLatin1Char('a')), QString(127, QLatin1Char('b')), QString(128, QLatin1Char('c')),
            std::nullopt },
        // lengths around the two- and three-byte length prefixes
        { QString(8191, u'长'), QString(8192, u'长'), QString(16384, QLatin1Char('d')), chinese },
        { QString(Rows::maxCellChars + 10, QLatin1Char('x')), chinese.repeated(3000), std::nullopt, QString() },
        { QStringLiteral("O'Brien 的电脑"), std::nullopt, std::nullopt, QStringLiteral("\U0001F5A8 x") },
    };
}

QByteArray bytesOf(const QString& text, Rows::Encoding encoding)
{
    // UTF-16 goes out in the machine's own byte order without a byte order mark. size() counts
    // code units, so the emoji, a surrogate pair, takes four bytes.
    if (encoding == Rows::Encoding::Utf16)
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // GB18030 covers all of Unicode, so the emoji survives here as well; GBK has no code for it.
    QStringEncoder gbk("GB18030");
    return gbk.encode(text);
}

// Expects at least one row, because first() may not be called on an empty list.
Rows fill(const QList<QList<Cell>>& cells, Rows::Encoding encoding)
{
    Rows rows(encoding, int(cells.first().size()));
    for (const QList<Cell>& row : cells) {
        rows.beginRow();
        for (const Cell& cell : row) {
            // This tests for nullopt, not for empty text: a cell holding QString() goes on to
            // addCell() with size 0.
            if (!cell) {
                rows.addNull();
                continue;
            }
            const QByteArray bytes = bytesOf(*cell, encoding);
            rows.addCell(bytes.constData(), bytes.size());
        }
    }
    rows.squeeze();
    return rows;
}

} // namespace

class TestRows : public QObject
{
    Q_OBJECT

private slots:
    void cellsRoundTrip_data()
    {
        QTest::addColumn<Rows::Encoding>("encoding");
        QTest::newRow("GBK bytes") << Rows::Encoding::Gb18030;
        QTest::newRow("UTF-16") << Rows::Encoding::Utf16;
    }
    void cellsRoundTrip()
    {
        QFETCH(Rows::Encoding, encoding);
        const QList<QList<Cell>> cells = sampleRows();
        const Rows rows = fill(cells, encoding);
        QCOMPARE(rows.rowCount(), cells.size());
        QCOMPARE(rows.columnCount(), 4);
        for (int r = 0; r < cells.size(); ++r) {
            for (int c = 0; c < cells.at(r).size(); ++c) {
                const Cell& expected = cells.at(r).at(c);
                const QString actual = rows.text(r, c);
                QVERIFY2(rows.isNull(r, c) == !expected, qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(c)));
                // QString's == treats null and empty as equal, so the comparison below can't tell
                // them apart; this check does. An empty cell must come back as a non-null string.
                QCOMPARE(actual.isNull(), !expected);
                // Text past the limit is cut: the cell of maxCellChars + 10 characters comes back
                // without its last 10.
                if (expected)
                    QCOMPARE(actual, expected->left(Rows::maxCellChars));
            }
        }
    }

    // Memory follows the data: about one byte per cell and one index entry per
    // row beside the text.
    void heldBytesFollowTheData()
    {
        Rows rows(Rows::Encoding::Gb18030, 8);
        QStringEncoder gbk("GB18030");
        qsizetype text = 0;
        constexpr int count = 10000;
        for (int r = 0; r < count; ++r) {
            rows.beginRow();
            for (int c = 0; c < 8; ++c) {
                const QByteArray cell = gbk.encode(QStringLiteral("单位%1-%2").arg(r).arg(c));
                rows.addCell(cell.constData(), cell.size());
                text += cell.size();
            }
        }
        rows.squeeze();
        QCOMPARE(rows.rowCount(), count);
        // With an 8-byte qsizetype the allowance is 10000 * (8 + 8) = 160000 bytes beyond the
        // text.
        QVERIFY2(rows.byteSize() <= text + count * (8 + qsizetype(sizeof(qsizetype))),
            qPrintable(QStringLiteral("%1 bytes held for %2 bytes of text").arg(rows.byteSize()).arg(text)));
        QCOMPARE(rows.text(count - 1, 7), QStringLiteral("单位%1-7").arg(count - 1));
    }
};

QTEST_GUILESS_MAIN(TestRows)
#include "tst_rows.moc"
