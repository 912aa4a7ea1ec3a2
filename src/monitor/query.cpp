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
    m_fields = std::move(fields);
    m_lengths = std::move(lengths);
    m_rows = std::move(rows);
    m_active = true;
    endChange();
}

void Query::close()
{
    if (!m_active)
        return;
    beginChange();
    m_active = false;
    m_fields.clear();
    m_lengths.clear();
    m_rows = Rows();
    endChange();
}

void Query::releaseChanges(bool quietWhenSame)
{
    m_holding = false;
    if (!m_shown)
        return;
    Shown result = std::move(*m_shown);
    m_shown.reset();
    if (quietWhenSame && result.active == m_active && result.fields == m_fields && result.lengths == m_lengths
        && result.rows.sameCells(m_rows))
        return;
    // Told as the query went: closed (the grid drops its columns and comes
    // back to its start), then open with the new result.
    swapResult(result); // the grid's result is in place while the reset begins
    close();
    if (result.active) {
        beginResetModel();
        swapResult(result);
        endResetModel();
    }
}

void Query::beginChange()
{
    if (!m_holding) {
        beginResetModel();
        return;
    }
    if (!m_shown)
        m_shown = Shown { m_active, m_fields, m_lengths, std::move(m_rows) }; // the change replaces m_rows
}

void Query::endChange()
{
    if (!m_holding)
        endResetModel();
}

void Query::swapResult(Shown& other)
{
    std::swap(m_active, other.active);
    m_fields.swap(other.fields);
    m_lengths.swap(other.lengths);
    std::swap(m_rows, other.rows);
}

int Query::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.rowCount());
}

int Query::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant Query::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const QString text = m_rows.text(index.row(), index.column());
    return text.isNull() ? QVariant() : QVariant(text);
}

QVariant Query::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < m_fields.size() ? QVariant(m_fields.at(section)) : QVariant();
    return QVariant(); // the indicator column carries no numbers
}

Qt::ItemFlags Query::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
