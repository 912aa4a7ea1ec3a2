#include "monitor/blockfetch.h"

#include "monitor/connection.h"
#include "platform/error.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QString>
#include <QStringDecoder>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

namespace BlockFetch {

namespace {

constexpr qsizetype bufferBudget = 8 * 1024 * 1024; // bytes of bound buffers per block
constexpr SQLULEN maxBlockRows = 1024;

QString diagnostics(SQLHSTMT statement)
{
    SQLWCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLWCHAR text[1024] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(
            SQL_HANDLE_STMT, statement, 1, state, &nativeError, text, SQLSMALLINT(std::size(text)), &length)))
        return QStringLiteral("Unable to fetch row");
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), qMin<int>(length, std::size(text) - 1));
}

Rows readRowByRow(QSqlQuery& query, int columns)
{
    Rows rows;
    while (query.next()) {
        QList<QVariant> row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << query.value(i);
        rows << std::move(row);
    }
    // A failure part-way through leaves the query closed, not half full.
    if (query.lastError().isValid())
        throw Error(Connection::driverMessage(query.lastError()));
    return rows;
}

struct Column
{
    SQLLEN width = 0; // bytes per row, terminating NUL included
    std::vector<char> data;
    std::vector<SQLLEN> lengths;
};

} // namespace

Rows readAll(QSqlQuery& query, int columns)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    // Qt's ODBC driver hands out its statement handle as a plain pointer.
    if (columns == 0 || handle.metaType() != QMetaType::fromType<SQLHANDLE>())
        return readRowByRow(query, columns);
    SQLHSTMT statement = *static_cast<const SQLHANDLE*>(handle.constData());
    if (!statement)
        return readRowByRow(query, columns);

    // The connection asks the server for GBK text. Taking those bytes as they
    // come and decoding them here is several times cheaper than letting the
    // driver convert every cell to UTF-16; where Qt has no GB18030 codec (builds
    // without ICU) the driver converts after all.
    QStringDecoder gbk("GB18030", QStringConverter::Flag::Stateless);
    const bool raw = gbk.isValid();
    const SQLSMALLINT target = raw ? SQL_C_CHAR : SQL_C_WCHAR;
    const SQLLEN unit = raw ? 4 : SQLLEN(sizeof(SQLWCHAR)); // bytes per character at most

    std::vector<Column> bound(columns);
    qsizetype rowBytes = 0;
    for (int i = 0; i < columns; ++i) {
        SQLULEN size = 0;
        SQLDescribeColW(statement, SQLUSMALLINT(i + 1), nullptr, 0, nullptr, nullptr, &size, nullptr, nullptr);
        // Numbers and dates report digits, not characters; leave room for signs and separators.
        const SQLULEN chars = qBound<SQLULEN>(32, size + 8, maxCellChars);
        bound[i].width = SQLLEN(chars) * unit + unit;
        rowBytes += bound[i].width;
    }
    const SQLULEN blockRows = qBound<SQLULEN>(1, SQLULEN(bufferBudget / rowBytes), maxBlockRows);

    SQLULEN fetched = 0;
    SQLSetStmtAttr(statement, SQL_ATTR_ROW_BIND_TYPE, SQLPOINTER(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(blockRows), 0);
    SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (int i = 0; i < columns; ++i) {
        Column& column = bound[i];
        column.data.resize(std::size_t(column.width) * blockRows);
        column.lengths.resize(blockRows);
        SQLBindCol(statement, SQLUSMALLINT(i + 1), target, column.data.data(), column.width, column.lengths.data());
    }

    Rows rows;
    QString failure;
    for (;;) {
        const SQLRETURN result = SQLFetch(statement);
        if (result == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(result)) {
            failure = diagnostics(statement);
            break;
        }
        for (SQLULEN r = 0; r < fetched; ++r) {
            QList<QVariant> row;
            row.reserve(columns);
            for (const Column& column : bound) {
                const SQLLEN length = column.lengths[r];
                if (length == SQL_NULL_DATA) {
                    row << QVariant();
                    continue;
                }
                // A cut cell reports its full length (or none): take what the buffer holds.
                const SQLLEN held = column.width - unit;
                const SQLLEN bytes = (length == SQL_NO_TOTAL || length > held) ? held : length;
                const char* cell = column.data.data() + r * std::size_t(column.width);
                if (raw)
                    row << QString(gbk.decode(QByteArrayView(cell, qstrnlen(cell, bytes))));
                else
                    row << QString::fromUtf16(reinterpret_cast<const char16_t*>(cell), bytes / unit);
            }
            rows << std::move(row);
        }
    }

    // Hand the statement back to Qt as it found it.
    SQLFreeStmt(statement, SQL_UNBIND);
    SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(1), 0);
    if (!failure.isEmpty())
        throw Error(failure);
    return rows;
}

} // namespace BlockFetch
