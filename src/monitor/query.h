#pragma once

#include "monitor/connection.h"
#include "monitor/rows.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <optional>

// A read-only query: SQL text run on a connection, its whole result fetched
// when opened so the row count is exact. As a table model it feeds a grid;
// columns are titled with the result column names. Nothing can be edited.
class Query : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit Query(QObject* parent = nullptr);

    void setConnection(Connection* connection);
    void setSql(const QString& sql);

    // Connects the connection first when it is not connected. Throws Error with
    // the driver's message when the statement fails; the query then stays closed.
    void open();
    void close();
    // Closes, takes sql and opens: one of the poll's statements run again.
    void reopen(const QString& sql);
    bool isActive() const { return m_result.active; }

    // Holds the query's closes and opens from the grid for as long as the
    // caller keeps it: the model goes on answering from the result the grid
    // was last told of, so a grid that reads while held (a dialog's event loop
    // inside a pass) sees only what it has been told. release() tells the
    // grid of a close and an open, as they would have, but only once each
    // however many there were; with quietWhenSame it is not told at all when
    // the result is the one it shows (the caller knows when a reset would leave
    // the grid as it is). A hold not released is released, not quiet, when it
    // goes. Holds may nest: the last one out releases.
    class Hold
    {
    public:
        explicit Hold(Query* query); // null: holds nothing
        ~Hold() { release(false); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        void release(bool quietWhenSame);

    private:
        QPointer<Query> m_query;
        bool m_held = false;
    };

    // The rows of the query's own result, held or not (the model's rowCount()
    // answers for the grid and may still show the one before).
    int recordCount() const { return int(m_result.rows.rowCount()); }
    QStringList fieldNames() const { return m_result.fields; }
    // The declared length of a result column in characters (a VARCHAR(500)
    // field: 500), as the driver reports it; 0 for a long text field, which
    // declares no useful length, and where the driver reports none.
    int fieldLength(int column) const
    {
        return column >= 0 && column < m_result.lengths.size() ? m_result.lengths.at(column) : 0;
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Result
    {
        bool active = false;
        QStringList fields;
        QList<int> lengths;
        Rows rows;
    };

    // The result the model answers from: while changes are held and one has
    // come, the one the grid was last told of; otherwise the query's own.
    const Result& shown() const { return m_shown ? *m_shown : m_result; }
    void beginChange();
    void endChange();
    void releaseChanges(bool quietWhenSame);

    QPointer<Connection> m_connection;
    QMetaObject::Connection m_closeLink;
    QString m_sql;
    int m_holds = 0;
    Result m_result;
    std::optional<Result> m_shown; // set by the first change while held
};
