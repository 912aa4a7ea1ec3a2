#include "monitor/blockfetch.h"

#include "core/error.h"
#include "core/wording.h"
#include "monitor/connection.h"
#include "platform/gbk.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QString>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

namespace BlockFetch {

namespace {

constexpr qint64 bufferBudget = 8 * 1024 * 1024; // bytes of bound buffers per block
constexpr qint64 maxBlockRows = 1024;

// The driver's message for the failure: the first record that is not a warning
// (a cut cell adds one of those), else the first record.
QString diagnostics(SQLHSTMT statement)
{
    QString first;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER nativeError = 0;
        SQLWCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(
                SQL_HANDLE_STMT, statement, record, state, &nativeError, text, SQLSMALLINT(std::size(text)), &length)))
            break;
        const QString message = QString::fromUtf16(reinterpret_cast<const char16_t*>(text),
            qBound(qsizetype(0), qsizetype(length), qsizetype(std::size(text)) - 1));
        const bool warning = state[0] == '0' && state[1] == '1';
        if (!warning)
            return message;
        if (first.isEmpty())
            first = message;
    }
    return first.isEmpty() ? Wording::rowNotFetched() : first;
}

Rows readRowByRow(QSqlQuery& query, int columns)
{
    Rows rows(Rows::Encoding::Utf16, columns);
    while (query.next()) {
        rows.beginRow();
        for (int i = 0; i < columns; ++i) {
            const QVariant value = query.value(i);
            if (value.isNull()) {
                rows.addNull();
                continue;
            }
            const QString text = value.toString();
            rows.addCell(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
        }
    }
    // A failure part-way through leaves the query closed, not half full.
    if (query.lastError().isValid())
        throw Error(Connection::driverMessage(query.lastError()));
    rows.squeeze();
    return rows;
}

// One column's bound buffers: a block of cells, `width` bytes apiece, and their lengths.
struct Column
{
    SQLLEN width = 0; // bytes per cell, terminating NUL included
    std::unique_ptr<char[]> data; // left uninitialised: the driver writes what it delivers
    std::unique_ptr<SQLLEN[]> lengths;
};

// Bound buffers for every column of the result, and the statement attributes
// that make one SQLFetch deliver a block of rows into them.
class Block
{
public:
    Block(SQLHSTMT statement, int columns, bool raw)
        : m_statement(statement)
        , m_raw(raw)
        , m_unit(raw ? 4 : SQLLEN(sizeof(SQLWCHAR)))
        , m_columns(std::size_t(columns))
    {
        qint64 rowBytes = 0;
        for (int i = 0; i < columns; ++i) {
            SQLULEN size = 0;
            SQLDescribeColW(statement, SQLUSMALLINT(i + 1), nullptr, 0, nullptr, nullptr, &size, nullptr, nullptr);
            // Numbers and dates report digits, not characters; leave room for
            // signs and separators. Long text types report up to 0xFFFFFFFF,
            // which must not wrap where SQLULEN has 32 bits.
            const qint64 chars
                = size >= SQLULEN(Rows::maxCellChars - 8) ? Rows::maxCellChars : qMax<qint64>(32, qint64(size) + 8);
            m_columns[i].width = SQLLEN((chars + 1) * m_unit);
            rowBytes += m_columns[i].width;
        }
        m_rows = SQLULEN(qBound<qint64>(1, bufferBudget / rowBytes, maxBlockRows));
        m_status.reset(new SQLUSMALLINT[m_rows]);

        SQLSetStmtAttr(statement, SQL_ATTR_ROW_BIND_TYPE, SQLPOINTER(SQL_BIND_BY_COLUMN), 0);
        SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(m_rows), 0);
        SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0);
        SQLSetStmtAttr(statement, SQL_ATTR_ROW_STATUS_PTR, m_status.get(), 0);
        const SQLSMALLINT target = raw ? SQL_C_CHAR : SQL_C_WCHAR;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            Column& column = m_columns[i];
            column.data.reset(new char[std::size_t(column.width) * m_rows]);
            column.lengths.reset(new SQLLEN[m_rows]);
            SQLBindCol(statement, SQLUSMALLINT(i + 1), target, column.data.get(), column.width, column.lengths.get());
        }
    }

    // Hands the statement back to Qt as it found it.
    ~Block()
    {
        SQLFreeStmt(m_statement, SQL_UNBIND);
        SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(m_statement, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(1), 0);
    }

    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // Fetches the next block; false at the end. Throws on a failed fetch.
    bool fetch()
    {
        const SQLRETURN result = SQLFetch(m_statement);
        if (result == SQL_NO_DATA)
            return false;
        if (!SQL_SUCCEEDED(result))
            throw Error(diagnostics(m_statement));
        return true;
    }

    // Appends the rows of the last block. Throws on a row the driver flags as failed.
    void appendTo(Rows& rows) const
    {
        for (SQLULEN r = 0; r < m_fetched; ++r) {
            if (m_status[r] == SQL_ROW_ERROR)
                throw Error(diagnostics(m_statement));
            rows.beginRow();
            for (const Column& column : m_columns) {
                appendCell(rows, column.data.get() + r * std::size_t(column.width), column.width, column.lengths[r],
                    m_raw ? 1 : int(sizeof(SQLWCHAR)));
            }
        }
    }

private:
    SQLHSTMT m_statement;
    bool m_raw; // GBK bytes as the server sends them, else UTF-16 from the driver
    SQLLEN m_unit; // bytes per character at most
    std::vector<Column> m_columns;
    SQLULEN m_rows = 1;
    SQLULEN m_fetched = 0;
    std::unique_ptr<SQLUSMALLINT[]> m_status;
};

} // namespace

void appendCell(Rows& rows, const char* cell, qint64 width, qint64 indicator, int unit)
{
    if (indicator == SQL_NULL_DATA) {
        rows.addNull();
        return;
    }
    // The length is not trusted: MariaDB's driver, asked for UTF-16, reports
    // two bytes short for every character in U+xxD8..U+xxDB while the buffer
    // holds the whole text. A driver fills the buffer NUL-terminated, cut to
    // fit when the text is longer (then it reports the full length or none),
    // so the first NUL ends the text; the room for the NUL bounds it.
    const qint64 held = width - unit;
    qint64 bytes = 0;
    if (unit == 1) {
        bytes = qint64(qstrnlen(cell, std::size_t(held)));
    } else {
        const auto* units = reinterpret_cast<const char16_t*>(cell);
        const qint64 count = held / unit;
        qint64 i = 0;
        while (i < count && units[i] != 0)
            ++i;
        bytes = i * unit;
    }
    rows.addCell(cell, qsizetype(bytes));
}

Rows readAll(QSqlQuery& query, int columns)
{
    // The connection asks the server for GBK text. Taking those bytes as they
    // come, and decoding only the cells a grid shows, is far cheaper than
    // letting the driver convert every cell to UTF-16; where GBK is only
    // approximated (Windows' ANSI code page) the driver converts after all.
    static const bool raw = Gbk::isExact();
    return readAll(query, columns, raw ? Rows::Encoding::Gb18030 : Rows::Encoding::Utf16);
}

Rows readAll(QSqlQuery& query, int columns, Rows::Encoding encoding)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    // Qt's ODBC driver hands out its statement handle as a plain pointer.
    if (columns == 0 || handle.metaType() != QMetaType::fromType<SQLHANDLE>())
        return readRowByRow(query, columns);
    SQLHSTMT statement = *static_cast<const SQLHANDLE*>(handle.constData());
    if (!statement)
        return readRowByRow(query, columns);

    const bool raw = encoding == Rows::Encoding::Gb18030;
    Rows rows(encoding, columns);
    Block block(statement, columns, raw);
    while (block.fetch())
        block.appendTo(rows);
    rows.squeeze();
    return rows;
}

} // namespace BlockFetch
