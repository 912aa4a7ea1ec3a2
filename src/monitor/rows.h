#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The cells of a result set, held as the bytes the driver delivered and turned
// into text only when a cell is asked for. Each row's cells lie one after the
// other in one buffer, each behind its length (one byte for a short cell), so a
// row costs little more than its text: a list of QString cells costs over a
// kilobyte for a row of eight short ones.
class Rows
{
public:
    enum class Encoding {
        Gb18030, // the bytes the server sends for a GBK connection
        Utf16, // host-order UTF-16, as the driver converts text
    };

    // Cells longer than this many characters are cut to that length (they only feed a grid).
    static constexpr int maxCellChars = 65535;

    explicit Rows(Encoding encoding = Encoding::Utf16, int columns = 0);

    int columnCount() const { return m_columns; }
    qsizetype rowCount() const { return m_rowStarts.size(); }

    // Filling: begin a row, then add exactly columnCount() cells to it.
    void beginRow();
    void addCell(const char* bytes, qsizetype length);
    void addNull();
    // Gives back what the buffers hold in reserve once the last row is in.
    void squeeze();

    bool isNull(qsizetype row, int column) const;
    // The cell's text; a null QString for NULL.
    QString text(qsizetype row, int column) const;

    // The same cells in the same order, delivered in the same encoding.
    bool sameCells(const Rows& other) const;

    // Bytes held for the cells, their lengths and the row index.
    qsizetype byteSize() const;

private:
    // The cell's bytes; false for NULL.
    bool cell(qsizetype row, int column, QByteArrayView& bytes) const;

    Encoding m_encoding;
    int m_columns;
    QByteArray m_bytes;
    QList<qsizetype> m_rowStarts;
};
