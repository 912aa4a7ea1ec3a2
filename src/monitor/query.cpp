#include "monitor/query.h"

#include "core/error.h"
#include "monitor/blockfetch.h"
#include "monitor/connection.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <iterator>

namespace {

// ODBC's long types (sql.h): TEXT and the like, whose column size (up to 4 GB)
// says nothing about their texts.
constexpr int longTypes[] = {
    -1, // SQL_LONGVARCHAR
    -10, // SQL_WLONGVARCHAR
    -4, // SQL_LONGVARBINARY
};

// The column size the driver reports (Qt's ODBC driver keeps the ODBC type and
// size), or 0 for a long type and where it reports none.
int declaredLength(const QSqlField& field)
{
    if (std::find(std::begin(longTypes), std::end(longTypes), field.typeID()) != std::end(longTypes))
        return 0;
    return qMax(0, field.length());
}

} // namespace

Query::Query(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void Query::setConnection(Connection* connection)
{
    if (m_connection == connection)
        return;
    close();
    disconnect(m_closeLink);
    m_connection = connection;
    if (connection)
        m_closeLink = QObject::connect(connection, &Connection::aboutToDisconnect, this, &Query::close);
}

void Query::setSql(const QString& sql)
{
    close();
    m_sql = sql;
}

void Query::open()
{
    close();
    if (!m_connection)
        throw Error(QStringLiteral("Missing Connection or ConnectionString"));
    m_connection->open();

    QSqlQuery query(m_connection->database());
    query.setForwardOnly(true);
    if (!query.exec(m_sql))
        throw Error(Connection::driverMessage(query.lastError()));

    QStringList fields;
    QList<int> lengths;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        fields << record.fieldName(i);
        lengths << declaredLength(record.field(i));
    }
    Rows rows = BlockFetch::readAll(query, int(fields.size()));

    beginChange();
    m_result = Result { true, std::move(fields), std::move(lengths), std::move(rows) };
    endChange();
}

void Query::close()
{
    if (!m_result.active)
        return;
    beginChange();
    m_result = Result();
    endChange();
}

void Query::reopen(const QString& sql)
{
    close();
    setSql(sql);
    open();
}

Query::Hold::Hold(Query* query)
    : m_query(query)
    , m_held(query)
{
    if (query)
        ++query->m_holds;
}

void Query::Hold::release(bool quietWhenSame)
{
    if (!m_held)
        return;
    m_held = false;
    if (m_query && --m_query->m_holds == 0)
        m_query->releaseChanges(quietWhenSame);
}

void Query::releaseChanges(bool quietWhenSame)
{
    if (!m_shown)
        return;
    const Result& told = *m_shown;
    if (quietWhenSame && told.active == m_result.active && told.fields == m_result.fields
        && told.lengths == m_result.lengths && told.rows.sameCells(m_result.rows)) {
        m_shown.reset();
        return;
    }
    // Told as the query went: closed (the grid drops its columns and comes
    // back to its start), then open with the new result.
    if (told.active) {
        beginResetModel();
        m_shown = Result();
        endResetModel();
    }
    if (m_result.active) {
        beginResetModel();
        m_shown.reset();
        endResetModel();
    }
    m_shown.reset();
}

void Query::beginChange()
{
    if (m_holds == 0)
        beginResetModel();
    else if (!m_shown)
        m_shown = Result { m_result.active, m_result.fields, m_result.lengths,
            std::move(m_result.rows) }; // the change replaces the rows
}

void Query::endChange()
{
    if (m_holds == 0)
        endResetModel();
}

int Query::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown().rows.rowCount());
}

int Query::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown().fields.size());
}

QVariant Query::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const Rows& rows = shown().rows;
    if (index.row() >= rows.rowCount() || index.column() >= rows.columnCount())
        return {};
    const QString text = rows.text(index.row(), index.column());
    return text.isNull() ? QVariant() : QVariant(text);
}

QVariant Query::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < shown().fields.size() ? QVariant(shown().fields.at(section)) : QVariant();
    return QVariant(); // the indicator column carries no numbers
}

Qt::ItemFlags Query::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
